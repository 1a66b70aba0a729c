// Team codes and sides. A team code is side + 2 x variant (0 to 3), 4 meaning no team; a side
// is 0 or 1, 2 meaning none. The texts and words kept per team and per side are tables of the
// image; lookups outside them give a null text or the image's default entry.
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/registry/registry.h"

namespace {
constexpr u32 TEAM_NONE = 4;
constexpr u32 SIDE_NONE = 2;
constexpr u32 TEAM_CODES = 5;  // 0 to 3 and the no-team code
constexpr u32 SIDES = 2;
constexpr u32 TEAM_TEXT_GROUP = 0x8F1639D0u;
constexpr u32 VARIANT_CURRENT = 2;

u32 side_of(u32 code) { return code < 4 ? (code & 1u) : SIDE_NONE; }
u32 opposing(u32 code) { return code < 4 ? (code ^ 1u) : TEAM_NONE; }

// The text of a team code takes the key at the code's own place among the five team keys.
u32 team_key_of(u32 code) { return rd32(entry::team_text_keys + 4 * code); }

void side_text(CpuContext& ctx, u32 keys) {
    const u32 side = ctx.a0();
    const u32 key = side < SIDES ? rd32(keys + 4 * side) : 0u;
    ctx.v0() = gcall<entry::named_table_lookup>(ctx, TEAM_TEXT_GROUP, key);
}
}  // namespace

GUEST_FUNCTION(opposing_team, 0x08AD9AFC) { ctx.v0() = opposing(ctx.a0()); }
GUEST_FUNCTION(team_to_side, 0x08AD9B4C) { ctx.v0() = side_of(ctx.a0()); }
GUEST_FUNCTION(opposing_side, 0x08AD9B80) { ctx.v0() = side_of(opposing(ctx.a0())); }
GUEST_FUNCTION(other_side, 0x08AD9B34) { ctx.v0() = ctx.a0() < SIDES ? (ctx.a0() ^ 1u) : SIDE_NONE; }

// a0 side, a1 variant (2 = the session's current one, the global mode word).
GUEST_FUNCTION(team_code_for_side, 0x08AD9BA4) {
    const u32 side = ctx.a0();
    u32 variant = ctx.a1();
    if (variant == VARIANT_CURRENT) variant = (u32)entry::global_mode_word.get();
    ctx.v0() = side < SIDES ? side + (variant != 0 ? 2u : 0u) : TEAM_NONE;
}

// a0 team code, a1 variant.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_valid_for_variant) {
    const u32 code = ctx.a0(), variant = ctx.a1();
    bool ok = code == TEAM_NONE;
    if (variant == 0) ok = ok || code == 0 || code == 1;
    else if (variant == 1) ok = ok || code == 2 || code == 3;
    ctx.v0() = ok ? 1u : 0u;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(team_name_text) {
    const u32 code = ctx.a0();
    const u32 key = code < TEAM_CODES ? team_key_of(code) : 0u;
    ctx.v0() = gcall<entry::named_table_lookup>(ctx, TEAM_TEXT_GROUP, key);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(side_name_text_a) { side_text(ctx, entry::side_text_keys_a); }
GUEST_FUNCTION_ENTRY_UNKNOWN(side_name_text_b) { side_text(ctx, entry::side_text_keys_b); }

GUEST_FUNCTION(team_table_entry, 0x08AD9BE4) {
    const u32 side = ctx.a0();
    ctx.v0() = side < SIDES ? rd32(entry::side_words + 4 * side) : entry::team_default_entry;
}
GUEST_FUNCTION(team_code_table_entry, 0x08AD9C10) {
    const u32 code = ctx.a0();
    ctx.v0() = code < TEAM_CODES ? rd32(entry::team_code_words + 4 * code) : entry::team_default_entry;
}

// a0 side; f0 the damage factor of that side's attackers. The game keeps one factor for both
// sides, so the side does not choose it.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_damage_factor) { ctx.setf(0, entry::side_damage_factor_value.get()); }
