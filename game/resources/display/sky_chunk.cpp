// "SKYB": the level's sky in the render effects' sky state: two vectors, a value, up to eight
// texture names and four switches, in a layout that grew over fourteen versions.
#include "game/effects/entries.h"
#include "game/render/shapes.h"
#include "game/resources/display/display_chunks.h"
#include "game/effects/render/entries.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 SKY_SLOTS = 8;
constexpr u32 SKY_VERSIONS = 14;
constexpr u32 V_VALUE_ONLY = 1;
// A record of the skipped block, at its shortest (no flag tail, no version tail).
constexpr u32 SKIPPED_RECORD_MIN = 12 + 36 + 4 + 4;

namespace sky_head {
constexpr u32 vector1 = 16;  // three f32
}  // namespace sky_head

// How many names follow in each version is the image's (`sky_name_counts`), but for version 5,
// whose six names the layout gives, and the value-only version 1, which reads none. What the
// layouts leave open is ours: a slot no name reaches takes our default name
// (`sky_default_texture_name`), which names no texture of the disc, so the sky box draws that face
// without one; a sky without its second vector takes it untinted.
constexpr u32 V5 = 5, V5_NAMES = 6;
constexpr float VECTOR2_DEFAULT = 1.0f;

void set_texture(CpuContext& ctx, u32 name, u32 slot) { gcall<entry::sky_env_set_texture_name>(ctx, name, slot); }
void set_default(CpuContext& ctx, u32 slot) { set_texture(ctx, u32{entry::sky_default_texture_name}, slot); }

u32 name_count(u32 v) {
    if (v >= SKY_VERSIONS) return 0;
    if (v == V5) return V5_NAMES;
    const u32 n = rd32(entry::sky_name_counts + 4 * v);
    if (n != 0 && n != 6 && n != 7 && n != SKY_SLOTS)
        // guard: bound
        runtime_fatal("sky chunk: the image's name count table gives version %u %u names, where only 0, 6, 7 or 8 can be", v, n);
    return n;
}

// The old layouts (up to version 5) wrote the third and fourth names the other way round.
u32 slot_of(u32 v, u32 i) {
    if (v < 6 && i == 2) return 3;
    if (v < 6 && i == 3) return 2;
    return i;
}
}  // namespace

// a0 chunk header, a1 file handle: v0 = 1.
GUEST_ENTRY_RULE(sky_chunk_load, when chunk_dispatch 0x42594B53 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(sky_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const u32 v = get(buf, chunk_head::version);
    const u32 v1 = buf + sky_head::vector1;
    gcall<entry::sky_env_set_colour_a>(ctx, get(v1, rgbf::r), get(v1, rgbf::g), get(v1, rgbf::b));

    if (v == V_VALUE_ONLY) {
        gcall<entry::sky_env_set_value>(ctx, 0.0f);
        for (u32 s = 0; s < SKY_SLOTS; ++s) set_default(ctx, s);
        return void(ctx.v0() = 1);
    }
    HandleReader in(ctx, handle);
    gcall<entry::sky_env_set_value>(ctx, u2f(in.u32v()));
    const u32 n = name_count(v);
    for (u32 i = 0; i < n; ++i) set_texture(ctx, gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u), slot_of(v, i));
    for (u32 s = n; s < SKY_SLOTS; ++s) set_default(ctx, s);
    if (v >= 6) {
        const u32 w = in.u32v();
        entry::sky_flag.set((w & 1u) != 0 ? 1 : 0);
        gcall<entry::sky_env_set_alias_flag_a>(ctx, (w >> 1) & 1u);
        gcall<entry::sky_env_set_alias_flag_b>(ctx, (w >> 2) & 1u);
        gcall<entry::sky_env_set_alias_flag_c>(ctx, (w >> 3) & 1u);
    } else if (v >= 4) {
        entry::sky_flag.set(in.u32v() != 0 ? 1 : 0);
    }
    if (entry::sky_flag.get() == 0) {
        set_default(ctx, 6);
        set_default(ctx, 7);
    }
    if (v >= 7 && v <= 11) {
        const u32 c = in.u32v();
        // Every byte of these records is passed over; a count the chunk cannot hold stops here.
        if (in.room_for(c, SKIPPED_RECORD_MIN)) {
            for (u32 r = 0; r < c; ++r) {
                in.skip(12 + 36 + 4);
                if (in.u32v() != 0) in.skip(4);
                if (v == 9 || v == 10) in.skip(4);
                if (v == 11) in.skip(8);
            }
        } else {
            return void(ctx.v0() = 1);
        }
    }
    float v2[3];
    if (v >= 8) {
        for (float& f : v2) f = u2f(in.u32v());
    } else {
        for (float& f : v2) f = VECTOR2_DEFAULT;
    }
    gcall<entry::sky_env_set_colour_b>(ctx, v2[0], v2[1], v2[2]);
    if (v >= 10) gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u);
    ctx.v0() = 1;
}
