// The simulation object's state in a stream (version 17): its writer and reader, the size it
// takes and the writer into a raw buffer through a cursor stream.
#include <cmath>

#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/transform.h"
#include "game/objects/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 VERSION = 17;
constexpr VOff VT_REFRESH_LINKS = 0x10_vb, VT_POSITION = 0x14_vb, VT_ROTATION = 0x18_vb, VT_SET_ROTATION = 0x30_vb;

// The one writer behind the stream, raw-buffer and size entries, so the three cannot drift apart.
// The field order is the format: sim_object_read_state takes the fields back in this same order,
// and a change here needs one there and a new version number.
void write_state(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::object_base_write>(ctx, sim_object_root(obj), s);
    gcall<entry::stream_write_vec3>(ctx, s, gcall_virtual(ctx, obj, VT_POSITION));
    {
        const u32 rot = gcall_virtual(ctx, obj, VT_ROTATION);
        GuestFrame q(ctx, 16);
        gcall<entry::quat_from_matrix>(ctx, q.base(), rot);
        float c[4];
        float sum = 0.0f;
        for (u32 i = 0; i < 4; ++i) {
            c[i] = rdf(q.at(4 * i));
            sum += c[i] * c[i];
        }
        // A quaternion of length 0 goes out as it came.
        if (sum != 0.0f) {
            // Brings the quaternion to unit length, which matrix_of_quat relies on when reading:
            // (0, 0, 3, 4) has sum 25 and length 5, and goes out as (0, 0, 0.6, 0.8).
            const float len = std::sqrt(sum);
            for (u32 i = 0; i < 4; ++i) wrf(q.at(4 * i), c[i] / len);
        }
        gcall<entry::stream_write_vec4_f32>(ctx, s, q.base());
    }
    gcall<entry::stream_write_f32>(ctx, s, get(obj, simo::health));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, simo::health_max));
    // Flags go last, after the state word; the stream reader takes the first seven in a loop and
    // the flags separately.
    for (const u32 w : {get(obj, simo::def_key), get(obj, simo::def_override), get(obj, simo::timer_on), get(obj, simo::aux),
                        get(obj, simo::timer_mode), get(obj, simo::shape_key), get(obj, simo::state), get(obj, simo::flags)})
        gcall<entry::stream_write_u32>(ctx, s, w);
    gcall<entry::stream_write_f32>(ctx, s, get(obj, simo::timer_elapsed));
    gcall<entry::stream_write_u16>(ctx, s, static_cast<u32>(get(obj, simo::level)));
    gcall<entry::stream_write_u8>(ctx, s, static_cast<u32>(get(obj, simo::level_byte)));
    gcall<entry::stream_write_u8>(ctx, s, static_cast<u32>(get(obj, simo::link_count)));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, simo::timer_length));
    // Bytes missing to the next multiple of four, by the stream's own count: 17 transferred gives
    // 3, 16 gives 0. The fields written here sum to whole words, the u16 and two u8 making one, so
    // padding arises from the base record or from where the stream stood.
    const u32 pad = (0u - get(s, stream_base::transferred)) & 3u;
    gcall<entry::stream_write_bytes>(ctx, s, pad, static_cast<u32>(entry::stream_pad_byte.get()));
    const u32 refs = get(obj, simo::links);
    for (u32 i = 0; i < get(obj, simo::link_count); ++i) {
        // A reference is one word sent as two halves, low half first: 0x00120034 goes out as
        // 0x0034, then 0x0012.
        const u32 r = rd32(refs + 4 * i);
        gcall<entry::stream_write_u16>(ctx, s, r & 0xFFFFu);
        gcall<entry::stream_write_u16>(ctx, s, r >> 16);
    }
}

// The rotation of a quaternion (x, y, z, w) at `q`, row by row, into nine floats at `m`.
void matrix_of_quat(u32 q, u32 m) {
    const auto [x, y, z, w] = quat_at(q);
    // Holds for unit quaternions, as nothing is normalised here. (0, 0, 0.6, 0.8) gives the rows
    // (0.28, -0.96, 0), (0.96, 0.28, 0), (0, 0, 1), a turn about z. A quaternion of four zeros
    // gives the identity, so one written unnormalised still reads back as a valid rotation.
    const float r[9] = {1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y - 2.0f * z * w, 2.0f * x * z + 2.0f * y * w,
                        2.0f * x * y + 2.0f * z * w, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z - 2.0f * x * w,
                        2.0f * x * z - 2.0f * y * w, 2.0f * y * z + 2.0f * x * w, 1.0f - 2.0f * x * x - 2.0f * y * y};
    for (u32 i = 0; i < 9; ++i) wrf(m + 4 * i, r[i]);
}
}  // namespace

// a0 object, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_write_state) { write_state(ctx, ctx.a0(), ctx.a1()); }

// a0 object; v0 the bytes the writer would write now.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_state_size) {
    const u32 obj = ctx.a0();
    // Runs the real writer for its byte count, so the size follows the current number of
    // references, and the virtual position and rotation calls are made here too.
    ctx.v0() = counted_bytes(ctx, [&](u32 s) { write_state(ctx, obj, s); });
}

// a0 object, a1 address of the word holding where to write; the word is left behind the state.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_write_state_buffer) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    // The stream object lives in this guest frame and is gone when the function returns.
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, false);
    write_state(ctx, obj, frame.base());
}

// a0 object, a1 stream. Every version but 17 is taken as the one without maximum health. The
// reference count is a byte, so the array it sizes holds at most 255 references.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_read_state) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    GuestFrame frame(ctx, 96);
    const u32 version = frame.at(0), pos = frame.at(16), quat = frame.at(32), matrix = frame.at(48);
    // Cleared first, so a value the stream fails to deliver is zero and not whatever the guest
    // stack held.
    guest_fill(frame.base(), 0, 96);
    gcall<entry::stream_read_u32>(ctx, s, version);
    gcall<entry::object_base_read>(ctx, sim_object_root(obj), s);
    gcall<entry::stream_read_vec3>(ctx, s, pos);
    gcall<entry::stream_read_vec4>(ctx, s, quat);
    // Health is a float read with the word reader straight into its field: the bits are kept, with
    // no conversion.
    gcall<entry::stream_read_u32>(ctx, s, simo::health.at(obj));
    // Below 17 there is no maximum in the stream, so the health just read serves for both: 80
    // gives 80 of 80. The test is "less than", so a number above 17 also reads a maximum.
    if (rd32(version) < VERSION) set(obj, simo::health_max, get(obj, simo::health));
    else gcall<entry::stream_read_u32>(ctx, s, simo::health_max.at(obj));
    for (const u32 at : {simo::def_key.at(obj), simo::def_override.at(obj), simo::timer_on.at(obj), simo::aux.at(obj),
                         simo::timer_mode.at(obj), simo::shape_key.at(obj), simo::state.at(obj)})
        gcall<entry::stream_read_u32>(ctx, s, at);
    set(obj, simo::state, get(obj, simo::state) & ~simo::LINKS_BLOCKED);
    // Stored directly, not through the flag setter: no body is switched and no bit-7 change
    // announced here. The shape update further down applies the bits that keep a body off.
    gcall<entry::stream_read_u32>(ctx, s, simo::flags.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, simo::timer_elapsed.at(obj));
    gcall<entry::stream_read_u16>(ctx, s, simo::level.at(obj));
    gcall<entry::stream_read_u8>(ctx, s, simo::level_byte.at(obj));
    gcall<entry::stream_read_u8>(ctx, s, simo::link_count.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, simo::timer_length.at(obj));
    // Passes the writer's padding by the same formula, which fits as long as both streams' counts
    // agree modulo four.
    gcall<entry::stream_slot3_if_nonzero>(ctx, s, (0u - get(s, stream_base::transferred)) & 3u);
    if (const u32 old = get(obj, simo::links)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    const u32 n = get(obj, simo::link_count);
    // Runs for a count of 0 as well, so the old array is replaced in any case, unlike in the raw
    // reader.
    const u32 refs = gcall<entry::cxx_operator_new_array>(ctx, n * 4);
    set(obj, simo::links, refs);
    for (u32 i = 0; i < n; ++i) {
        gcall<entry::stream_read_u16>(ctx, s, refs + 4 * i);
        gcall<entry::stream_read_u16>(ctx, s, refs + 4 * i + 2);
    }
    // Stores the key it already has, for the sake of the shape update that follows. That update
    // reads the definition key, override word and flags, so they must be in place by now.
    gcall<entry::sim_object_set_shape_key>(ctx, obj, get(obj, simo::shape_key));
    matrix_of_quat(quat, matrix);
    gcall<entry::sim_object_set_position>(ctx, obj, pos);
    gcall_virtual(ctx, obj, VT_SET_ROTATION, matrix);
    gcall_virtual(ctx, obj, VT_REFRESH_LINKS, 0u);
}

namespace {
// Position 12, quaternion 16, two health floats 8 and 44 bytes from the definition key to the
// timer length make 80; without maximum health it is 76.
constexpr u32 BLOCK_V17 = 80, BLOCK_OLD = 76;
constexpr u32 FIRST_OLD_BLOCK_VERSION = 14, OLD_BLOCK_VERSIONS = 3, FIRST_REF_VERSION = 15, BIT13_VERSION = 15;
constexpr u32 FLAG_SPLIT_BEFORE = 10, OLD_STATE_UP_TO = 6, BODY_BIT_BEFORE = 8;
constexpr u32 STATE_KEPT = 7, TYPE_BIT13 = 19, FLAG_BIT1 = 1u << 1;

// `n` bytes from the address in the word at `cursor`, which moves past them.
u32 take(u32 cursor, u32 n) {
    const u32 at = rd32(cursor);
    wr32(cursor, at + n);
    return at;
}
// Put together from single bytes, low byte first, so the address need not be word-aligned: 78 56
// 34 12 gives 0x12345678.
u32 le32(u32 at) { return rd8(at) | (rd8(at + 1) << 8) | (rd8(at + 2) << 16) | (static_cast<u32>(rd8(at + 3)) << 24); }
float lef(u32 at) { return u2f(le32(at)); }
}  // namespace

// a0 object, a1 address of the word holding where its raw state lies (left behind what was
// read). Versions 14 to 17 carry the state (14 to 16 without maximum health, 14 without the base
// record); other versions bring only the flag fixes below.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_read_state_buffer) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    const u32 v = le32(take(cursor, 4));
    const u32 root = sim_object_root(obj);
    if (v >= FIRST_REF_VERSION) gcall<entry::object_base_read_at>(ctx, root, cursor);
    // The subtraction is unsigned, so one comparison checks both ends: 14 to 16 give 0 to 2 and
    // pass, 17 gives 3, and 13 wraps to a huge number and fails.
    const bool v17 = v == VERSION, old = v - FIRST_OLD_BLOCK_VERSION < OLD_BLOCK_VERSIONS;
    if (v17 || old) {
        // The cursor is now past the whole fixed block, where the references start, while the
        // fields are read relative to b in any order.
        const u32 b = take(cursor, v17 ? BLOCK_V17 : BLOCK_OLD);
        const u32 words = v17 ? 36 : 32;  // where the words after the health floats begin
        set(obj, simo::health, lef(b + 28));
        set(obj, simo::health_max, lef(b + (v17 ? 32 : 28)));
        set(obj, simo::def_key, le32(b + words));
        set(obj, simo::def_override, le32(b + words + 4));
        set(obj, simo::timer_on, le32(b + words + 8));
        set(obj, simo::aux, le32(b + words + 12));
        set(obj, simo::timer_mode, le32(b + words + 16));
        u32 flags = le32(b + words + 28);
        // Version 15 alone gets bit 13 derived, from bit 1 of its flags or from the object's type.
        if (v == BIT13_VERSION && ((flags & FLAG_BIT1) != 0 || (get(root, oroot::flags) & oroot::TYPE_MASK) == TYPE_BIT13))
            flags |= simo::BIT13;
        set(obj, simo::flags, flags);
        set(obj, simo::shape_key, le32(b + words + 20));
        // Needs the definition key, override word, flags and shape key set above, which is why the
        // shape key is taken ahead of its neighbours in the block.
        gcall<entry::sim_object_shape_update>(ctx, obj);
        set(obj, simo::state, le32(b + words + 24) & ~simo::LINKS_BLOCKED);
        set(obj, simo::timer_elapsed, lef(b + words + 32));
        set(obj, simo::timer_length, lef(b + words + 40));
        set(obj, simo::level, static_cast<u16>(rd8(b + words + 36) | (rd8(b + words + 37) << 8)));
        set(obj, simo::level_byte, rd8(b + words + 38));
        const u32 n = rd8(b + words + 39);  // a byte: at most 255 references
        set(obj, simo::link_count, static_cast<u8>(n));
        // With no references the previous array stays allocated and attached; the count of 0 keeps
        // loops over it from touching it.
        if (n != 0) {
            if (const u32 prev = get(obj, simo::links)) gcall<entry::cxx_operator_delete_array>(ctx, prev);
            const u32 refs = gcall<entry::cxx_operator_new_array>(ctx, n * 4);
            set(obj, simo::links, refs);
            const u32 src = take(cursor, n * 4);
            for (u32 i = 0; i < n * 4; ++i) wr8(refs + i, rd8(src + i));
        }
        GuestFrame frame(ctx, 80);
        const u32 pos = frame.at(0), quat = frame.at(16), matrix = frame.at(32);
        for (u32 i = 0; i < 3; ++i) wr32(pos + 4 * i, le32(b + 4 * i));
        for (u32 i = 0; i < 4; ++i) wr32(quat + 4 * i, le32(b + 12 + 4 * i));
        matrix_of_quat(quat, matrix);
        gcall<entry::sim_object_set_position>(ctx, obj, pos);
        gcall_virtual(ctx, obj, VT_SET_ROTATION, matrix);
    }
    set(obj, simo::state, get(obj, simo::state) & STATE_KEPT);
    // From here on the fixes also run for versions that brought no block, and then work on the
    // flags the object already had.
    u32 f = get(obj, simo::flags);
    // Keeps the low byte, moves bits 8 to 23 up to 16 to 31 and leaves 8 to 15 clear: 0x00001234
    // becomes 0x00120034.
    if (v < FLAG_SPLIT_BEFORE) f = (f & 0xFFu) | ((f << 8) & 0xFFFF0000u);
    if (v <= OLD_STATE_UP_TO) f |= simo::OLD_STATE;
    if (v < BODY_BIT_BEFORE) f &= ~simo::BODY_OFF;
    // Bit 10 must mirror the override word, as in the flag setter. It comes after the shift, which
    // clears that bit.
    f = get(obj, simo::def_override) != 0 ? f | simo::OVERRIDE_MIRROR : f & ~simo::OVERRIDE_MIRROR;
    set(obj, simo::flags, f);
    // Comes last, so the derived code sees the final state and flags, whatever the version.
    gcall_virtual(ctx, obj, VT_REFRESH_LINKS, 0u);
}
