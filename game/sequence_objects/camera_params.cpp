// The camera-shake record: seven words (rate, three amplitudes, intensity scale and floor, flags
// with bit 0 = shake on), its defaults, copy, blend between two records, the shake rotation it
// applies to a camera matrix, and its 32-byte stream record (with the older 28-byte form read
// too) through a stream, a record cursor or an open file.
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace cparams {
constexpr Field<float, 0> rate;
constexpr Field<float, 4> amp_x;
constexpr Field<float, 8> amp_y;
constexpr Field<float, 12> amp_z;
constexpr Field<float, 16> scale;
constexpr Field<float, 20> floor;
constexpr Field<u32, 24> flags;
constexpr u32 size = 28;
static_assert(fields_fit(size, rate, amp_x, amp_y, amp_z, scale, floor, flags));
constexpr u32 ON = 1u;
constexpr u32 VERSION = 2;
constexpr u32 FLOATS = 6;
}  // namespace cparams

// The six floats in their stored order: rate, x, z, y, scale, floor (z before y).
constexpr u32 STORED[cparams::FLOATS] = {cparams::rate.offset, cparams::amp_x.offset, cparams::amp_z.offset,
                                         cparams::amp_y.offset, cparams::scale.offset, cparams::floor.offset};
// The six floats in the record's own order.
constexpr u32 FIELDS[cparams::FLOATS] = {cparams::rate.offset, cparams::amp_x.offset, cparams::amp_y.offset,
                                         cparams::amp_z.offset, cparams::scale.offset, cparams::floor.offset};

bool on(u32 p) { return (get(p, cparams::flags) & cparams::ON) != 0; }
void set_on(u32 p, bool v) { set(p, cparams::flags, v ? get(p, cparams::flags) | cparams::ON : get(p, cparams::flags) & ~cparams::ON); }

// One side's record carried over alone, its amplitudes weighted by `w`.
void one_side(u32 out, u32 from, float w) {
    set(out, cparams::amp_x, get(from, cparams::amp_x) * w);
    set(out, cparams::amp_y, get(from, cparams::amp_y) * w);
    set(out, cparams::amp_z, get(from, cparams::amp_z) * w);
    set(out, cparams::rate, get(from, cparams::rate));
    set(out, cparams::scale, get(from, cparams::scale));
    set(out, cparams::floor, get(from, cparams::floor));
    set_on(out, true);
}

void write_record(CpuContext& ctx, u32 p, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, cparams::VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(p, cparams::flags));
    for (const u32 off : STORED) gcall<entry::stream_write_f32>(ctx, s, rdf(p + off));
}

void read_record(CpuContext& ctx, u32 p, u32 s) {
    GuestFrame frame(ctx, 8);
    const u32 v = stream_word_in(ctx, s, frame.at(0));
    if (v >= cparams::VERSION)
        gcall<entry::stream_read_u32>(ctx, s, cparams::flags.at(p));
    else
        set_on(p, v != 0);  // the older form: the first word is the on switch itself
    for (const u32 off : STORED) gcall<entry::stream_read_u32>(ctx, s, p + off);
}

float sinf_(CpuContext& ctx, float x) { return gcall_f<entry::libc_sinf>(ctx, x); }
float cosf_(CpuContext& ctx, float x) { return gcall_f<entry::libc_cosf>(ctx, x); }
}  // namespace

// a0 = record: the image's defaults, shake off (amplitude y takes the x default).
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_params_init) {
    const u32 p = ctx.a0();
    set(p, cparams::rate, entry::camera_params_default_rate.get());
    set(p, cparams::amp_x, entry::camera_params_default_amplitude.get());
    set(p, cparams::amp_y, entry::camera_params_default_amplitude.get());
    set(p, cparams::amp_z, entry::camera_params_default_amplitude_z.get());
    set(p, cparams::scale, entry::camera_params_default_scale.get());
    set(p, cparams::floor, entry::camera_params_default_floor.get());
    set(p, cparams::flags, 0u);
}

// a0 = destination, a1 = source: all seven words.
GUEST_ENTRY_RULE(camera_params_copy, call camera_actor_reset -2, call camera_actor_reset -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_params_copy) {
    for (u32 off = 0; off < cparams::size; off += 4) wr32(ctx.a0() + off, rd32(ctx.a1() + off));
}

// a0 = out, a1 = a, a2 = b, f12 = weight. Out's flag bits other than bit 0 stay as they are.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_params_blend) {
    const u32 out = ctx.a0(), a = ctx.a1(), b = ctx.a2();
    const float t = ctx.getf(12), full = entry::camera_params_full_weight.get();
    if (on(a) && !on(b)) return one_side(out, a, full - t);  // fading out; the weight is not clamped
    if (!on(a) && on(b)) return one_side(out, b, t);         // fading in
    if (!on(a)) return set_on(out, false);                   // both off: the floats stay
    for (const u32 off : FIELDS) {
        const float va = rdf(a + off), vb = rdf(b + off);
        wrf(out + off, t <= 0.0f ? va : t >= full ? vb : (full - t) * va + t * vb);
    }
    set_on(out, true);
}

// a0 = record, a1 = nine floats (rows), f12 = time, f13 = intensity: the matrix turned in its own
// frame by the three noise angles of the moment. Nothing changes while the shake is off.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_params_apply_shake) {
    const u32 p = ctx.a0(), m = ctx.a1();
    const float time = ctx.getf(12), intensity = ctx.getf(13);
    if (!on(p)) return;
    float f = get(p, cparams::scale) * intensity;
    if (f > entry::camera_params_max_intensity.get()) f = entry::camera_params_max_intensity.get();
    if (f < get(p, cparams::floor)) f = get(p, cparams::floor);  // the floor is applied last
    const float at = time * get(p, cparams::rate) * f;
    // Each angle's amplitude, then its noise; the angles x, y, z in turn.
    const float amp_x = get(p, cparams::amp_x);
    const float ax = amp_x * f * gcall_f<entry::noise_1d>(ctx, 0u, at);
    const float amp_y = get(p, cparams::amp_y);
    const float ay = amp_y * f * gcall_f<entry::noise_1d>(ctx, 0u, entry::camera_params_phase_b.get() + at);
    const float amp_z = get(p, cparams::amp_z);
    const float az = amp_z * f * gcall_f<entry::noise_1d>(ctx, 0u, entry::camera_params_phase_c.get() + at);
    const float cx = cosf_(ctx, ax), sx = sinf_(ctx, ax), cy = cosf_(ctx, ay), sy = sinf_(ctx, ay), cz = cosf_(ctx, az),
                sz = sinf_(ctx, az);
    // The turn about y, then x, then z.
    const float q[3][3] = {{cy * cz + sy * sx * sz, sy * sx * cz - cy * sz, sy * cx},
                           {cx * sz, cx * cz, -sx},
                           {cy * sx * sz - sy * cz, sy * sz + cy * sx * cz, cx * cy}};
    float r[3][3];
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (u32 k = 0; k < 3; ++k) sum += rdf(m + 4 * (3 * i + k)) * q[k][j];
            r[i][j] = sum;
        }
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) wrf(m + 4 * (3 * i + j), r[i][j]);
}

// a0 = record, a1 = stream: the 32-byte record.
GUEST_ENTRY_RULE(float_param_block_write, call param_block_actor_write 4, call param_block_actor_write -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(float_param_block_write) { write_record(ctx, ctx.a0(), ctx.a1()); }
// a0 = record, a1 = stream: either form.
GUEST_FUNCTION_ENTRY_UNKNOWN(float_param_block_read) { read_record(ctx, ctx.a0(), ctx.a1()); }

// a0 = record, a1 = cursor word: the 32-byte record at the cursor, which moves past it.
GUEST_FUNCTION_ENTRY_UNKNOWN(float_param_block_pack) {
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.at(0), ctx.a1(), false);
    write_record(ctx, ctx.a0(), frame.at(0));
}

// a0 = record, a1 = open file: either form, from the file's position.
GUEST_FUNCTION_ENTRY_UNKNOWN(float_param_block_read_file) {
    const u32 p = ctx.a0(), handle = ctx.a1();
    GuestFrame frame(ctx, filestream::size);
    const u32 s = frame.at(0);
    stream_base_init(s, entry::filestream_vtable);
    set(s, filestream::handle, handle);
    read_record(ctx, p, s);
}
