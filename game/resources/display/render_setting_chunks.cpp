// The level's render and sound settings: "FOG " hands its record to the fog setters of the 2D and
// drawing layer, "PBLR" and "PFLT" set the glow and colour-filter passes of the render device,
// "SDGS" the sound system's default group, "REND" carries a name nobody keeps and "RSFL" is
// passed over whole.
#include "game/render/entries.h"
#include "game/resources/display/display_chunks.h"
#include "game/sound/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 FOG_ON = 1u, FOG_CURVE = 2u;
constexpr u32 FOG_RECORD_SIZE = 40;
constexpr u32 RSFL_FIXED = 20;
constexpr u32 FILTER_PARAMS = 4;
constexpr u32 TOP_BIT = 0x80000000u;
constexpr float TWO_POW_31 = 2147483648.0f;

// The fog record of version 1 (byte offsets).
namespace fog_rec {
constexpr Field<float, 0> red;
constexpr Field<float, 4> green;
constexpr Field<float, 8> blue;
constexpr Field<float, 16> near_distance;
constexpr Field<float, 20> far_distance;
constexpr Field<float, 24> view_value;
constexpr Field<float, 28> view_limit;
constexpr u32 curve_key = 32;  // two 4-byte values
static_assert(fields_fit(FOG_RECORD_SIZE, red, green, blue, near_distance, far_distance, view_value, view_limit));
}  // namespace fog_rec

// Float to unsigned word as the toolchain does it: below 2^31 a plain truncation, from 2^31 up
// the truncation of the part above 2^31 with the top bit set.
u32 float_to_unsigned(float x) { return x >= TWO_POW_31 ? (f32_to_word(x - TWO_POW_31) | TOP_BIT) : f32_to_word(x); }

// Scaled and rounded half away from zero, then truncated (saturating).
i32 filter_param(float p, float scale, float round) {
    const float t = p * scale;
    return f32_to_i32(t > 0.0f ? t + round : t - round);
}

u32 version_of(u32 buf) { return get(buf, chunk_head::version); }
}  // namespace

// a0 chunk buffer, a1 file handle: v0 = 1. The two flag bits count for every version; only
// version 1 carries the fog record.
GUEST_ENTRY_RULE(fog_chunk_load, when chunk_dispatch 0x20474F46 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(fog_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const u32 flags = get(buf, chunk_head::flags);
    const u32 version = version_of(buf);
    gcall<entry::fog_set_enabled>(ctx, (flags & FOG_ON) != 0 ? 1u : 0u);
    gcall<entry::fog_curve_set_enabled>(ctx, (flags & FOG_CURVE) != 0 ? 1u : 0u);
    if (version == 1) {
        GuestFrame frame(ctx, FOG_RECORD_SIZE);
        const u32 r = frame.at(0);
        guest_fill(r, 0, FOG_RECORD_SIZE);
        gcall<entry::file_read>(ctx, handle, r, FOG_RECORD_SIZE);
        gcall<entry::fog_set_colour>(ctx, get(r, fog_rec::red), get(r, fog_rec::green), get(r, fog_rec::blue));
        gcall<entry::fog_set_near>(ctx, get(r, fog_rec::near_distance));
        gcall<entry::fog_set_far>(ctx, get(r, fog_rec::far_distance));
        gcall<entry::fog_set_view_density>(ctx, get(r, fog_rec::view_value));
        gcall<entry::fog_set_view_limit>(ctx, get(r, fog_rec::view_limit));
        gcall<entry::fog_curve_set_extra_key>(ctx, r + fog_rec::curve_key);
    }
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 file handle: v0 = 1 when taken, 0 for a version other than 0.
GUEST_ENTRY_RULE(pblr_chunk_load, when chunk_dispatch 0x524C4250 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(pblr_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    if (version_of(buf) != 0) return void(ctx.v0() = 0);
    LoaderFileStream fs(ctx, handle);
    StreamBytes in(ctx, fs.stream());
    const u32 enable = in.u32v();
    const float strength = u2f(in.u32v());
    entry::glow_enable.set(enable != 0 ? 1 : 0);
    entry::glow_knee_out.set(float_to_unsigned(strength * entry::blur_strength_scale.get()));
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 file handle: v0 = 1 when taken, 0 for a version other than 0.
GUEST_ENTRY_RULE(pflt_chunk_load, when chunk_dispatch 0x544C4650 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(pflt_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    if (version_of(buf) != 0) return void(ctx.v0() = 0);
    LoaderFileStream fs(ctx, handle);
    StreamBytes in(ctx, fs.stream());
    const u32 enable = in.u32v();
    const float scale = entry::colour_filter_scale.get(), round = entry::colour_filter_round.get();
    i32 p[FILTER_PARAMS];
    for (i32& v : p) v = filter_param(u2f(in.u32v()), scale, round);
    gcall<entry::gfx_set_colour_grade>(ctx, enable != 0 ? 1u : 0u, p[0], p[1], p[2], p[3]);
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 file handle: v0 = 1 when taken, 0 for a version other than 0.
GUEST_ENTRY_RULE(sdgs_chunk_load, when chunk_dispatch 0x53474453 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(sdgs_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    if (version_of(buf) != 0) return void(ctx.v0() = 0);
    LoaderFileStream fs(ctx, handle);
    StreamBytes in(ctx, fs.stream());
    entry::default_sound_group_key.set(in.u32v());
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 file handle: v0 = 1 when taken, 0 for a version other than 0. The name is
// read into a string holder of this frame and released at once.
GUEST_ENTRY_RULE(rend_chunk_load, when chunk_dispatch 0x444E4552 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(rend_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    if (version_of(buf) != 0) return void(ctx.v0() = 0);
    LoaderFileStream fs(ctx, handle);
    const u32 s = fs.stream();  // taken before the next frame moves the stack pointer
    GuestFrame frame(ctx, padded_string::record_size);
    const u32 name = frame.at(0);
    guest_fill(name, 0, padded_string::record_size);
    gcall<entry::stream_read_string_copy>(ctx, s, name);
    if (const u32 text = get(name, padded_string::data); text != 0) gcall<entry::cxx_operator_delete_array>(ctx, text);
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 file handle: v0 = 1; the bytes behind the 20 already read are skipped.
GUEST_ENTRY_RULE(rsfl_chunk_load, when chunk_dispatch 0x4C465352 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(rsfl_chunk_load) {
    const u32 length = get(ctx.a0(), chunk_head::length), handle = ctx.a1();
    if (length > RSFL_FIXED) gcall<entry::file_skip>(ctx, handle, length - RSFL_FIXED);
    ctx.v0() = 1;
}
