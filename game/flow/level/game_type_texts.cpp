// Small services around the game type of the round: the team-type test, the type's name and the
// two localised texts per type that the lobby and session screens show, and a forwarder to the
// reader of the game-type limit in force.
//
// The two text routines pick their key through jump tables of the image (one per text): each
// table word names the stub that loads the key, and every stub then does the same look-up.
// The game type is range-checked unsigned before the table is read, as in the guest code.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"

namespace {
constexpr u32 GAME_TYPES = 6;
constexpr u32 GAME_TEXT_GROUP = 0x8F1639D0u;

void text_lookup(CpuContext& ctx, u32 key) { ctx.v0() = gcall<entry::named_table_lookup>(ctx, GAME_TEXT_GROUP, key); }

u32 key_a_of_stub(u32 label) {
    using L = game_type_text_a_stubs_label;
    switch (static_cast<L>(label)) {
    case L::at_089E3738: return 0xBEAD1FA0u;
    case L::at_089E3744: return 0x52F18EA1u;
    case L::at_089E3750: return 0x676E4503u;
    case L::at_089E375C: return 0x70CFE204u;
    case L::at_089E3768: return 0x83F651C3u;
    }
    return 0;
}

u32 key_b_of_stub(u32 label) {
    using L = game_type_text_b_stubs_label;
    switch (static_cast<L>(label)) {
    case L::at_089E37C4: return 0xE2A0CF1Du;
    case L::at_089E37D0: return 0x3C7C395Eu;
    case L::at_089E37DC: return 0xF23B1E40u;
    case L::at_089E37E8: return 0x16193681u;
    case L::at_089E37F4: return 0x00369B00u;
    }
    return 0;
}

bool is_stub_a(u32 label) {
    using L = game_type_text_a_stubs_label;
    return label == (u32)L::at_089E3738 || label == (u32)L::at_089E3744 || label == (u32)L::at_089E3750 ||
           label == (u32)L::at_089E375C || label == (u32)L::at_089E3768;
}

bool is_stub_b(u32 label) {
    using L = game_type_text_b_stubs_label;
    return label == (u32)L::at_089E37C4 || label == (u32)L::at_089E37D0 || label == (u32)L::at_089E37DC ||
           label == (u32)L::at_089E37E8 || label == (u32)L::at_089E37F4;
}
}  // namespace

// v0 = 1 for the team game types 1..3.
GUEST_FUNCTION(game_type_is_team_mode, 0x089E382C) { ctx.v0() = (u32)entry::game_type.get() - 1u < 3u ? 1u : 0u; }

// a0 = game type; v0 = its name text, the image's default name for anything outside 0..5.
GUEST_FUNCTION(game_type_name, 0x089E3800) {
    const u32 type = ctx.a0();
    ctx.v0() = type < GAME_TYPES ? rd32(entry::game_type_name_table + 4 * type) : (u32)entry::game_type_default_name;
}

// a0 = game type; v0 = its first text (0 for a type outside 0..5).
GUEST_REGION(game_type_text_a, 0x089E36E8, 0x089E3718, 0x089E3720) {
    using L = game_type_text_a_label;
    switch (const L at = GUEST_LABEL(game_type_text_a)) {
    case L::at_089E36E8: {
        const u32 type = ctx.a0();
        if (type >= GAME_TYPES) return text_lookup(ctx, 0);
        const u32 label = rd32(entry::game_type_text_table_a + 4 * type);
        if (label == (u32)L::at_089E3718) return text_lookup(ctx, 0x6A598953u);
        if (label == (u32)L::at_089E3720) return text_lookup(ctx, 0);
        if (is_stub_a(label)) return (void)gcall_label<entry::game_type_text_a_stubs>(ctx, label);
        region_label_fatal(ctx, entry::game_type_text_a.addr, label);
    }
    case L::at_089E3718: return text_lookup(ctx, 0x6A598953u);  // the first stub: its own key, then the look-up
    case L::at_089E3720: label_fatal(ctx, at);  // the look-up: the register with the key is not named
    }
}

// Each stub is a routine of its own: its key, then the look-up.
GUEST_REGION(game_type_text_a_stubs, 0x089E3738, 0x089E3744, 0x089E3750, 0x089E375C, 0x089E3768) {
    text_lookup(ctx, key_a_of_stub((u32)GUEST_LABEL(game_type_text_a_stubs)));
}

// a0 = game type; v0 = its second text (0 for a type outside 0..5).
GUEST_REGION(game_type_text_b, 0x089E3774, 0x089E37A4, 0x089E37AC) {
    using L = game_type_text_b_label;
    switch (const L at = GUEST_LABEL(game_type_text_b)) {
    case L::at_089E3774: {
        const u32 type = ctx.a0();
        if (type >= GAME_TYPES) return text_lookup(ctx, 0);
        const u32 label = rd32(entry::game_type_text_table_b + 4 * type);
        if (label == (u32)L::at_089E37A4) return text_lookup(ctx, 0x8895E690u);
        if (label == (u32)L::at_089E37AC) return text_lookup(ctx, 0);
        if (is_stub_b(label)) return (void)gcall_label<entry::game_type_text_b_stubs>(ctx, label);
        region_label_fatal(ctx, entry::game_type_text_b.addr, label);
    }
    case L::at_089E37A4: return text_lookup(ctx, 0x8895E690u);  // the first stub: its own key, then the look-up
    case L::at_089E37AC: label_fatal(ctx, at);  // the look-up: the register with the key is not named
    }
}

GUEST_REGION(game_type_text_b_stubs, 0x089E37C4, 0x089E37D0, 0x089E37DC, 0x089E37E8, 0x089E37F4) {
    text_lookup(ctx, key_b_of_stub((u32)GUEST_LABEL(game_type_text_b_stubs)));
}

// v0 the game-type limit in force (the reader takes no argument).
GUEST_FUNCTION(player_slot_get_fwd, 0x089E3CA4) { ctx.v0() = gcall<entry::player_slot_get>(ctx); }
