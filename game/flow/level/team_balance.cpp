// The active game-mode bits of a level and the team picked for an object that joins, so that
// the two sides of every mode bit stay even. Only the hosting machine, outside game type 5,
// keeps these lists.
#include "game/flow/level/level.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/late/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/teams/hub/entries.h"

using namespace level;

namespace {
constexpr u32 MODE_BIT_RECORD_BYTES = 4;
constexpr u32 ALL_MODES = 15;
constexpr u32 OBJ_ID = 60;
constexpr u32 OBJ_TEAM = 132;
constexpr u32 OBJ_FLAGS = 140;
constexpr u32 FLAG_FIXED_TEAM = 1u << 1;
constexpr u32 FLAG_MEMBER = 1u << 3;
constexpr VOff ADMITS = 0x3C_vb;
constexpr VOff OWNER_STATE = 0xD0_vb;
constexpr u32 VARIANT_CURRENT = 2;

bool balance_active() {
    return entry::net_host_handler.get() != 0 && entry::session_game_type.get() != GAME_TYPE_STORY;
}

// Two team codes and what one of them counts inside a mode bit.
struct TeamTally {
    u32 in_mode = 0, free = 0;
};

// An owner (found by the object's id) that answers yes to its state query is left out.
bool owned_by_active_owner(CpuContext& ctx, u32 obj) {
    const u32 id = rd32(obj + OBJ_ID);
    if (id == ID_NONE) return false;
    const u32 owner = id_table_find(entry::entity_id_table, id, true, Flavour::shared);
    return owner != 0 && gcall_virtual(ctx, owner, OWNER_STATE) == 1;
}

u32 pick_in_mode(CpuContext& ctx, u32 record, u32 joining) {
    const u32 bit = rd32(record);
    const bool pair_b = entry::global_mode_word.get() == 1;
    const u32 team_a = pair_b ? 2u : 0u, team_b = pair_b ? 3u : 1u;
    TeamTally a, b;
    id_table_walk(ctx, entry::all_objects_table, true, VBASE_BACK_ENTITY, [&](u32 obj) {
        if (obj == joining) return false;
        if (gcall_virtual(ctx, obj, ADMITS) == 0) return false;
        const u32 flags = rd32(obj + OBJ_FLAGS);
        if ((flags & (FLAG_MEMBER | FLAG_FIXED_TEAM)) == 0) return false;
        const u32 team = rd32(obj + OBJ_TEAM);
        if (team == TEAM_NONE || owned_by_active_owner(ctx, obj)) return false;
        TeamTally* t = team == team_b ? &b : team == team_a ? &a : nullptr;
        if (t == nullptr) return false;
        if ((gcall<entry::object_team_get>(ctx, obj, 0u) & bit) != 0) ++t->in_mode;
        if ((flags & FLAG_FIXED_TEAM) == 0) ++t->free;
        return false;
    });
    if ((rd32(joining + OBJ_FLAGS) & FLAG_FIXED_TEAM) == 0 && entry::net_session_networked.get() != 0) {
        if (a.free < b.free) return team_a;
        if (b.free < a.free) return team_b;
    }
    if (entry::hub_active.get() != 0) return b.in_mode < gcall<entry::hub_team_limit>(ctx, 1u) ? team_b : team_a;
    if (b.in_mode < a.in_mode) return team_b;
    if (b.in_mode > a.in_mode) return team_a;
    const bool take_b = entry::team_pick_toggle.get() == 0;
    entry::team_pick_toggle.set(take_b ? 1 : 0);
    return take_b ? team_b : team_a;
}
}  // namespace

GUEST_FUNCTION(mode_balance_active, 0x089DDF70) { ctx.v0() = balance_active() ? 1u : 0u; }

GUEST_REGION(mode_bits_build_if_active, 0x089DDF98, 0x089DDFB4) {
    switch (GUEST_LABEL(mode_bits_build_if_active)) {
    case mode_bits_build_if_active_label::at_089DDF98:
        if (!balance_active()) return;
        break;
    case mode_bits_build_if_active_label::at_089DDFB4:
        break;
    }
    gcall<entry::mode_bits_build>(ctx);
}

// The labels are the bit loop's head, its allocation and its end; entered there the routine
// builds the list from the start.
GUEST_REGION(mode_bits_build, 0x089DE12C, 0x089DE1A0, 0x089DE200, 0x089DE21C) {
    switch (GUEST_LABEL(mode_bits_build)) {
    case mode_bits_build_label::at_089DE12C:
    case mode_bits_build_label::at_089DE1A0:
    case mode_bits_build_label::at_089DE200:
    case mode_bits_build_label::at_089DE21C:
        break;
    }
    u32 mask = gcall<entry::mode_flags_get>(ctx);
    if (mask != 1) mask &= ~1u;
    entry::single_mode_flag.set(((mask - 1u) & (mask | 0xFFFFFFF8u)) == 0 ? 1 : 0);
    for (u32 i = 0; mask != 0 && i < 32; ++i) {
        const u32 bit = 1u << i;
        if ((mask & bit) == 0) continue;
        const u32 record = gcall<entry::cxx_operator_new>(ctx, MODE_BIT_RECORD_BYTES);
        wr32(record, bit);
        dlist_push_front(ctx, entry::mode_bit_list, record);
        mask &= ~bit;
    }
}

GUEST_REGION(mode_bits_balance_all, 0x089DDFCC, 0x089DE004) {
    switch (GUEST_LABEL(mode_bits_balance_all)) {
    case mode_bits_balance_all_label::at_089DDFCC:
    case mode_bits_balance_all_label::at_089DE004:
        break;
    }
    const u32 allow = ctx.a0() & 0xFFu;
    if (!balance_active()) return;
    LoopBound bound("mode bit list", DLIST_WALK_LIMIT);
    for (u32 node = get(entry::mode_bit_list, dlist::head); node != 0;) {
        bound.step();
        gcall<entry::mode_bit_balance>(ctx, get(node, dlist_node::value), allow);
        node = get(node, dlist_node::next);
    }
}

GUEST_REGION(mode_bits_free, 0x089DE038, 0x089DE0EC) {
    switch (GUEST_LABEL(mode_bits_free)) {
    case mode_bits_free_label::at_089DE038:
        if (!balance_active()) return;
        if (entry::single_mode_flag.get() != 1 && entry::level_variant_b.get() != 0) return;
        break;
    case mode_bits_free_label::at_089DE0EC:
        break;
    }
    const u32 list = entry::mode_bit_list;
    LoopBound bound("mode bit list", DLIST_WALK_LIMIT);
    for (u32 node = get(list, dlist::head); node != 0; node = get(node, dlist_node::next)) {
        bound.step();
        gcall<entry::cxx_operator_delete>(ctx, get(node, dlist_node::value));
    }
    dlist_free_all(ctx, list);
}

GUEST_FUNCTION(word_store, 0x089DE358) { wr32(ctx.a0(), ctx.a1()); }

// Labels: the mode-bit search (0x089DE2A0, 0x089DE2A4) and the answer without balancing
// (0x089DE2E8).
GUEST_REGION(team_for_new_object, 0x089DE250, 0x089DE2A0, 0x089DE2A4, 0x089DE2E8) {
    const u32 obj = ctx.a0();
    bool balanced = false;
    switch (GUEST_LABEL(team_for_new_object)) {
    case team_for_new_object_label::at_089DE250:
    case team_for_new_object_label::at_089DE2A0:
    case team_for_new_object_label::at_089DE2A4:
        if (obj == 0) {
            ctx.v0() = TEAM_NONE;
            return;
        }
        balanced = balance_active();
        break;
    case team_for_new_object_label::at_089DE2E8:
        break;
    }
    if (balanced) {
        const u32 t = gcall<entry::object_team_get>(ctx, obj, 0u);
        const u32 wanted = (t == ALL_MODES || t == 1) ? 1u : (t & ~1u);
        LoopBound bound("mode bit list", DLIST_WALK_LIMIT);
        for (u32 node = get(entry::mode_bit_list, dlist::head); node != 0; node = get(node, dlist_node::next)) {
            bound.step();
            const u32 record = get(node, dlist_node::value);
            if (rd32(record) == wanted) {
                ctx.v0() = gcall<entry::team_pick_in_mode>(ctx, record, obj);
                return;
            }
        }
        ctx.v0() = TEAM_NONE;
        return;
    }
    if ((rd32(obj + OBJ_FLAGS) & FLAG_FIXED_TEAM) != 0 || entry::session_game_type.get() != GAME_TYPE_STORY) {
        ctx.v0() = TEAM_NONE;
        return;
    }
    ctx.v0() = gcall<entry::team_code_for_side>(ctx, 0u, VARIANT_CURRENT);
}

// The labels are the tie rules and the end of the walk; entered there the routine counts again.
GUEST_REGION(team_pick_in_mode, 0x089DF3C4, 0x089DF5F4, 0x089DF648, 0x089DF668, 0x089DF670) {
    switch (GUEST_LABEL(team_pick_in_mode)) {
    case team_pick_in_mode_label::at_089DF3C4:
    case team_pick_in_mode_label::at_089DF5F4:
    case team_pick_in_mode_label::at_089DF648:
    case team_pick_in_mode_label::at_089DF668:
    case team_pick_in_mode_label::at_089DF670:
        break;
    }
    ctx.v0() = pick_in_mode(ctx, ctx.a0(), ctx.a1());
}

// Labels: the destruct phase (0x089DF838) and the construct phase (0x089DF850).
GUEST_REGION(team_colours_static, 0x089DF744, 0x089DF838, 0x089DF850) {
    static constexpr float COLOURS[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    constexpr u32 PRIORITY = GUEST_STATICS_PRIORITY;
    bool construct = false;
    switch (GUEST_LABEL(team_colours_static)) {
    case team_colours_static_label::at_089DF744:
        if (ctx.a1() != PRIORITY || ctx.a0() > 1) return;
        construct = ctx.a0() == 1;
        break;
    case team_colours_static_label::at_089DF838:
        break;
    case team_colours_static_label::at_089DF850:
        construct = true;
        break;
    }
    if (!construct) {
        gcall<entry::dlist_clear_c>(ctx, entry::mode_bit_list);
        return;
    }
    for (u32 k = 0; k < dlist::size; k += 4) wr32(entry::mode_bit_list + k, 0);
    const float factor = entry::team_colour_factor.get();
    const u32 dest[3] = {entry::team_colour_blue, entry::team_colour_red, entry::team_colour_white};
    for (u32 c = 0; c < 3; ++c)
        for (u32 k = 0; k < 4; ++k) wrf(dest[c] + 4 * k, COLOURS[c][k] * factor);
}

namespace {
constexpr u32 STATICS_PRIORITY = GUEST_STATICS_PRIORITY;
}
GUEST_FUNCTION(team_colours_static_fini, 0x089DF870) { gcall<entry::team_colours_static>(ctx, 0u, STATICS_PRIORITY); }
