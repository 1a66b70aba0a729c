// "LITE": the scene lighting of a level. The fixed part and the start of the payload set the
// scene colour and two vectors; the lights that follow become the light module's static records,
// from which it builds its light table.
#include <algorithm>
#include "game/console/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "game/resources/display/display_chunks.h"
#include "game/render/lighting/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace lite_head {
constexpr Field<i32, 16> count;
constexpr u32 vector_a = 20;  // three f32
}  // namespace lite_head

// A light on file is 108 bytes; the record keeps the first 84 and adds copies of its position
// and range and a loaded byte.
constexpr u32 LIGHT_FILE_SIZE = 108, LIGHT_KEPT = 84;
namespace light_rec {
constexpr u32 position = 0;  // three f32
constexpr Field<float, 40> range;
constexpr u32 position_copy = 88;  // three f32
constexpr Field<float, 100> range_copy;
constexpr Field<u8, 104> loaded;
constexpr u32 size = 108;
static_assert(fields_fit(size, range, range_copy, loaded));
}  // namespace light_rec
// The light module hands out no more records than this.
constexpr u32 LIGHT_MAX = 2048;
// Bytes of the payload in front of the lights: colour, vector b, flag word.
constexpr u32 LITE_PAYLOAD_HEAD = 28;

void copy_words(u32 dst, u32 src, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) wr32(dst + i, rd32(src + i));
}

// A colour float to its byte code: scaled, rounded half away from zero, truncated (saturating).
i32 colour_code(float f, float scale, float half) {
    const float t = f * scale;
    return f32_to_i32(t > 0.0f ? t + half : t - half);
}
}  // namespace

// a0 fixed part, a1 file handle. v0 = 1 once all lights are in; 0 if the module handed out no
// more records, or if the count does not fit the chunk (then no light is read at all).
GUEST_ENTRY_RULE(lite_chunk_load, when chunk_dispatch 0x4554494C after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(lite_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const i32 n = get(buf, lite_head::count);
    HandleReader in(ctx, handle);
    // A negative count, or one the chunk has no room for, changes nothing.
    if (n < 0 || (u64)(u32)n * LIGHT_FILE_SIZE + LITE_PAYLOAD_HEAD > in.left()) return void(ctx.v0() = 0);
    const u32 count = (u32)n;

    copy_words(entry::scene_light_vector_a, buf + lite_head::vector_a, 12);
    in.into(entry::scene_light_colour_f, 12);
    const float scale = entry::scene_light_colour_scale.get(), half = entry::scene_light_colour_half.get();
    const u32 c1 = (u32)colour_code(rdf(entry::scene_light_colour_f), scale, half);
    const u32 c2 = (u32)colour_code(rdf(entry::scene_light_colour_f + 4), scale, half);
    const u32 c3 = (u32)colour_code(rdf(entry::scene_light_colour_f + 8), scale, half);
    entry::scene_light_colour.set(c3 | guest_sll(c2, 8) | guest_sll(c1, 16));
    for (u32 i = 0; i < 3; ++i) wr32(entry::scene_light_vector_b + 4 * i, in.u32v());
    entry::scene_light_flag.set(in.u32v() != 0 ? 1 : 0);

    // The records of an earlier level go first, so that the new array is filled from its first
    // record and never written past its end.
    if (const u32 old = entry::light_records.get(); old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
    entry::light_records.set(0);
    entry::light_record_count.set(0);
    const u32 records = std::min(count, LIGHT_MAX);
    entry::light_records.set(gcall<entry::cxx_operator_new_array>(ctx, records * light_rec::size));

    GuestFrame frame(ctx, LIGHT_FILE_SIZE);
    const u32 light = frame.at(0);
    for (u32 i = 0; i < count; ++i) {
        const u32 rec = gcall<entry::light_record_alloc>(ctx);
        if (rec == 0) return void(ctx.v0() = 0);
        guest_fill(light, 0, LIGHT_FILE_SIZE);
        in.into(light, LIGHT_FILE_SIZE);
        copy_words(rec, light, LIGHT_KEPT);
        copy_words(rec + light_rec::position_copy, rec + light_rec::position, 12);
        set(rec, light_rec::range_copy, get(rec, light_rec::range));
        set(rec, light_rec::loaded, u8{1});
    }
    gcall<entry::light_table_build>(ctx);
    ctx.v0() = 1;
}
