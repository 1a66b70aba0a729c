// Lookups in the saved snapshot that restore nothing: the configuration index of its header, and
// the saved position and orientation of a player's entity for the spawners. Both read the region
// in place and never past its end.
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/session/snapshot/snapshot.h"

namespace {
constexpr u32 HEADER_BYTES = 16;
constexpr u32 HEADER_CONFIG_INDEX = 8;
constexpr u32 POSITION_FLOATS = 3, ORIENTATION_FLOATS = 9;
// A present entry after its present byte: u16 type, u32 player id, the floats.
constexpr u32 ENTRY_BYTES = 2 + 4 + 4 * (POSITION_FLOATS + ORIENTATION_FLOATS);

u32 region(CpuContext& ctx) { return gcall<entry::save_buffer_admin_area>(ctx, entry::save_record + save_rec::buffer); }

// Little-endian reads at an offset of the region; the caller keeps them inside it.
u32 u32_at(u32 base, u32 at) {
    return (u32)rd8(base + at) | (u32)rd8(base + at + 1) << 8 | (u32)rd8(base + at + 2) << 16 | (u32)rd8(base + at + 3) << 24;
}
u16 u16_at(u32 base, u32 at) { return (u16)(rd8(base + at) | rd8(base + at + 1) << 8); }
}  // namespace

// a0 where the index goes: v0 1 when the region's header gave it, else 0.
GUEST_FUNCTION_DIRECT(snapshot_saved_config_index) {
    const u32 out = ctx.a0();
    ctx.v0() = 0;
    if (out == 0) return;
    const u32 r = region(ctx);
    if (r == 0) return;
    wr32(out, u32_at(r, HEADER_CONFIG_INDEX));
    ctx.v0() = 1;
}

// a0 player id, a1 the u16 type wanted (replaced by the entry's type where that differs), a2
// three floats, a3 nine floats. The saved entry of that type comes first, then the player's own,
// then the first present one. v0 1 when one was copied out.
GUEST_FUNCTION_DIRECT(snapshot_find_entity) {
    const u32 player_id = ctx.a0(), type_out = ctx.a1(), position = ctx.a2(), orientation = ctx.a3();
    const u32 r = region(ctx);
    ctx.v0() = 0;
    if (r == 0) return;
    const u16 wanted = type_out != 0 ? (u16)rd16(type_out) : u16{0};
    // The chosen entries, by their offsets in the region (0: none yet).
    u32 by_type = 0, by_id = 0, first = 0;
    u32 at = HEADER_BYTES;
    const u32 n = u32_at(r, at);
    at += 4;
    // Every entry takes at least its present byte: the region's size bounds the walk.
    for (u32 i = 0; i < n && at < SNAPSHOT_REGION_BYTES && by_type == 0; ++i) {
        const u8 present = rd8(r + at);
        ++at;
        if (present == 0) continue;
        if (at + ENTRY_BYTES > SNAPSHOT_REGION_BYTES) break;
        if (first == 0) first = at;
        if (u16_at(r, at) == wanted) by_type = at;
        else if (by_id == 0 && u32_at(r, at + 2) == player_id) by_id = at;
        at += ENTRY_BYTES;
    }
    const u32 chosen = by_type != 0 ? by_type : by_id != 0 ? by_id : first;
    if (chosen == 0) return;
    const u32 floats = chosen + 6;
    // Byte copies: the entries sit at any byte offset of the region.
    for (u32 i = 0; i < 4 * POSITION_FLOATS; ++i) wr8(position + i, rd8(r + floats + i));
    for (u32 i = 0; i < 4 * ORIENTATION_FLOATS; ++i) wr8(orientation + i, rd8(r + floats + 4 * POSITION_FLOATS + i));
    if (chosen != by_type && type_out != 0) wr16(type_out, u16_at(r, chosen));
    ctx.v0() = 1;
}
