// The active game-mode bits of a level and the team picked for an object that joins, so that
// the two sides of every mode bit stay even. Only the hosting machine, outside game type 5,
// keeps these lists.
#include <algorithm>
#include "game/objects/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/players/records/entries.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/campaign/entries.h"
#include "game/math/game_rng.h"
#include "game/math/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/toolkit/conv.h"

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
constexpr VOff JOIN = 0x88_vb;
constexpr VOff FIXED = 0x90_vb;
// The session count comes from the save record; no session holds more players than this.
constexpr i32 MAX_NEW_COMPANIONS = 16;

bool balance_active() {
    return entry::net_host_handler.get() != 0 && entry::session_game_type.get() != GAME_TYPE_STORY;
}

// Two team codes and what one of them counts inside a mode bit.
struct TeamTally {
    // in_mode counts objects whose mode mask holds the bit, free counts those without
    // FLAG_FIXED_TEAM whatever their modes, so one object may raise both, one or neither.
    u32 in_mode = 0, free = 0;
};

// An owner (found by the object's id) that answers yes to its state query is left out.
bool owned_by_active_owner(CpuContext& ctx, u32 obj) {
    const u32 id = rd32(obj + OBJ_ID);
    if (id == ID_NONE) return false;
    const u32 owner = id_table_find(entry::entity_id_table, id, true, Flavour::id_vbase);
    return owner != 0 && gcall_virtual(ctx, owner, OWNER_STATE) == 1;
}

// What the balance counts of one mode bit: every member or companion in it, and per side those
// that may be moved and those that may not (byte counters, as the game keeps them).
struct Census {
    // The total also takes in objects whose side is neither 0 nor 1, so it can exceed the two side
    // totals: with 5 counted and one of them on no side, total is 5 while the sides add up to 4.
    i32 total = 0;
    u8 fixed[2] = {0, 0}, movable[2] = {0, 0};
    i32 side_total(u32 s) const { return (i32)fixed[s] + (i32)movable[s]; }
};

u32 side_of_team(CpuContext& ctx, u32 obj) { return gcall<entry::team_to_side>(ctx, rd32(obj + OBJ_TEAM)); }
bool in_mode(CpuContext& ctx, u32 obj, u32 bit) { return (gcall<entry::object_team_get>(ctx, obj, 0u) & bit) != 0; }

Census take_census(CpuContext& ctx, u32 bit) {
    Census c;
    id_table_walk(ctx, entry::player_table_e, false, VBASE_BACK_ENTITY, [&](u32 obj) {
        // Players count only with FLAG_MEMBER set, and then as fixed: they weigh on their side but
        // do not add to what it can give away.
        if (!in_mode(ctx, obj, bit) || (rd32(obj + OBJ_FLAGS) & FLAG_MEMBER) == 0) return false;
        ++c.total;
        const u32 side = side_of_team(ctx, obj);
        if (side < 2) ++c.fixed[side];
        return false;
    });
    id_table_walk(ctx, entry::spawner_table, false, VBASE_BACK_ENTITY, [&](u32 obj) {
        if (gcall_virtual(ctx, obj, ADMITS) == 0 || !in_mode(ctx, obj, bit) || owned_by_active_owner(ctx, obj)) return false;
        ++c.total;
        const u32 side = side_of_team(ctx, obj);
        if (side < 2) {
            if (gcall_virtual(ctx, obj, FIXED) != 0) ++c.fixed[side];
            else ++c.movable[side];
        }
        return false;
    });
    return c;
}

// Which side to take the next companion from; false when neither side has one to give.
struct SidePicker {
    bool drawn = false;
    u32 last = 0;
    bool pick(CpuContext& ctx, const Census& c, u32& side) {
        // A side may give when it has someone movable and is not the smaller one. With sides of 5
        // and 3 only side 0 can qualify; with 4 and 4 both can, and the tie is settled below.
        bool allow1 = c.movable[1] > 0 && c.side_total(0) <= c.side_total(1);
        bool allow0 = c.movable[0] > 0 && c.side_total(0) >= c.side_total(1);
        if (entry::hub_active.get() != 0) {
            // In the hub a side above its share gives first, whatever the comparison said. Side 1
            // is tested first, so it wins when both are over. If neither is over its share, the
            // result above stands.
            const i32 lim0 = (i32)gcall<entry::team_share_of_limit>(ctx, 0u), lim1 = (i32)gcall<entry::team_share_of_limit>(ctx, 1u);
            if (c.side_total(1) > lim1) {
                allow1 = c.movable[1] > 0;
                allow0 = false;
            } else if (c.side_total(0) > lim0) {
                allow0 = c.movable[0] > 0;
                allow1 = false;
            }
        }
        if (allow0 && allow1) {
            // The first tie draws one random bit and later ties alternate from it, so a whole run
            // costs one step of the shared generator. A first draw of 1 gives 1, 0, 1.
            // move_companions asks once per spawner it visits, so the choice flips also when that
            // spawner is then passed over.
            if (!drawn) {
                const u32 a = game_rng_step(entry::rng_main);
                last = (a >> 1) & 1u;
                drawn = true;
            } else {
                last ^= 1u;
            }
            side = last;
            return true;
        }
        // With no tie, the larger side gives if it can. If it has nobody movable, the smaller side
        // is used after all: sizes 5 and 3 with 0 and 2 movable give side 1.
        if (allow0) side = 0;
        else if (c.movable[1] > 0) side = 1;
        else if (c.movable[0] > 0) side = 0;
        else return false;
        return true;
    }
};

// Sends companions of the chosen sides away, sweep after sweep, until `moves` are done or a
// sweep finds nobody to move.
void move_companions(CpuContext& ctx, Census& c, u32 bit, i32 moves) {
    // One picker serves all sweeps, so the random draw and the alternation carry over from one
    // sweep to the next.
    SidePicker picker;
    bool out_of_sides = false;
    while (moves > 0 && !out_of_sides) {
        bool moved = false;
        id_table_walk(ctx, entry::spawner_table, false, VBASE_BACK_ENTITY, [&](u32 obj) {
            u32 side = 0;
            if (!picker.pick(ctx, c, side)) {
                out_of_sides = true;
                return true;
            }
            if (side_of_team(ctx, obj) != side || gcall_virtual(ctx, obj, FIXED) != 0 || !in_mode(ctx, obj, bit)) return false;
            gcall<entry::object_msg2_apply_and_post>(ctx, obj);
            --moves;
            // The census is lowered by hand so that the next pick sees the new sizes without
            // another walk. total keeps its old value; the second pass of mode_bit_balance reads
            // just the side counters.
            --c.movable[side];
            moved = true;
            return moves <= 0;
        });
        // If the census promises movable objects that the walk does not find, this stop keeps the
        // loop from running on.
        if (!moved) break;
    }
}

void add_companions(CpuContext& ctx, u32 bit, i32 need) {
    // At most 16 attempts are made in one call, so a need of 20 adds no more than 16. A companion
    // without an id or without a player record uses up its attempt.
    for (i32 k = 0; k < std::min(need, MAX_NEW_COMPANIONS); ++k) {
        const u32 companion = gcall<entry::type800d_find_or_create>(ctx, ID_NONE);
        const u32 id = rd32(companion + OBJ_ID);
        if (id == ID_NONE) continue;
        const u32 member = id_table_find(entry::player_table_e, id, true, Flavour::game);
        if (member == 0) continue;
        gcall<entry::object_team_set>(ctx, member, bit | 1u);
        gcall_virtual(ctx, member, JOIN);
    }
}

u32 pick_in_mode(CpuContext& ctx, u32 record, u32 joining) {
    const u32 bit = rd32(record);
    // Team codes come in two pairs, 0 and 1 or 2 and 3; objects with a code outside the active
    // pair are not counted.
    const bool pair_b = entry::global_mode_word.get() == 1;
    const u32 team_a = pair_b ? 2u : 0u, team_b = pair_b ? 3u : 1u;
    TeamTally a, b;
    id_table_walk(ctx, entry::all_objects_table, true, VBASE_BACK_ENTITY, [&](u32 obj) {
        // The joining object must not weigh on its own placement.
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
    // In a networked session a joining object whose team is not fixed goes to the team with fewer
    // free objects, before modes are looked at: 3 in team_a against 2 in team_b gives team_b.
    // Equal counts fall through to the rules below.
    if ((rd32(joining + OBJ_FLAGS) & FLAG_FIXED_TEAM) == 0 && entry::net_session_networked.get() != 0) {
        if (a.free < b.free) return team_a;
        if (b.free < a.free) return team_b;
    }
    // The hub fills team_b up to its share and sends the rest to team_a: with a share of 4, a
    // count of 3 gives team_b and a count of 4 gives team_a.
    if (entry::hub_active.get() != 0) {
        const u32 share_b = gcall<entry::team_share_of_limit>(ctx, 1u);
        return b.in_mode < share_b ? team_b : team_a;
    }
    if (b.in_mode < a.in_mode) return team_b;
    if (b.in_mode > a.in_mode) return team_a;
    // A full tie alternates: toggle 0 gives team_b and becomes 1, and the next tie gives team_a.
    // The toggle is one global, shared by all mode bits.
    const bool take_b = entry::team_pick_toggle.get() == 0;
    entry::team_pick_toggle.set(take_b ? 1 : 0);
    return take_b ? team_b : team_a;
}
}  // namespace

GUEST_FUNCTION(mode_balance_active, 0x089DDF70) { ctx.v0() = balance_active() ? 1u : 0u; }

GUEST_REGION(mode_bits_build_if_active, 0x089DDF98, 0x089DDFB4) {
    switch (const mode_bits_build_if_active_label at = GUEST_LABEL(mode_bits_build_if_active)) {
    // This case has no break and relies on label_fatal not returning; otherwise control would run
    // into the entry case below.
    case mode_bits_build_if_active_label::at_089DDFB4:
        label_fatal(ctx, at);
    case mode_bits_build_if_active_label::at_089DDF98:
        if (!balance_active()) return;
        break;
    }
    gcall<entry::mode_bits_build>(ctx);
}

GUEST_REGION(mode_bits_build, 0x089DE12C, 0x089DE1A0, 0x089DE200, 0x089DE21C) {
    switch (const mode_bits_build_label at = GUEST_LABEL(mode_bits_build)) {
    case mode_bits_build_label::at_089DE12C:
        break;
    case mode_bits_build_label::at_089DE1A0:
    case mode_bits_build_label::at_089DE200:
    case mode_bits_build_label::at_089DE21C:
        label_fatal(ctx, at);
    }
    u32 mask = gcall<entry::mode_flags_get>(ctx);
    // Bit 0 is kept only when it is the whole mask; beside other bits it gets no record. A mask of
    // 7 becomes 6, hence records for 2 and 4.
    if (mask != 1) mask &= ~1u;
    // The flag is 1 just for the masks 1, 2, 4 and 8. For 4, 3 & 0xFFFFFFFC is 0; for 6, 5 &
    // 0xFFFFFFFE leaves 4. A mask of 0 wraps to all ones in the subtraction and gives 0 as well.
    entry::single_mode_flag.set(((mask - 1u) & (mask | 0xFFFFFFF8u)) == 0 ? 1 : 0);
    for (u32 i = 0; mask != 0 && i < 32; ++i) {
        const u32 bit = 1u << i;
        if ((mask & bit) == 0) continue;
        const u32 record = gcall<entry::cxx_operator_new>(ctx, MODE_BIT_RECORD_BYTES);
        wr32(record, bit);
        // The list holds the record until mode_bits_free deletes it. Pushing at the front puts the
        // highest bit at the head.
        dlist_push_front(ctx, entry::mode_bit_list, record, DListHookArg::list);  // the game flow's lists hand the list
        mask &= ~bit;
    }
}

GUEST_REGION(mode_bits_balance_all, 0x089DDFCC, 0x089DE004) {
    switch (const mode_bits_balance_all_label at = GUEST_LABEL(mode_bits_balance_all)) {
    case mode_bits_balance_all_label::at_089DDFCC:
        break;
    case mode_bits_balance_all_label::at_089DE004:
        label_fatal(ctx, at);
    }
    const u32 allow = ctx.a0() & 0xFFu;
    if (!balance_active()) return;
    LoopBound bound("mode bit list", DLIST_WALK_LIMIT);
    for (u32 node = get(entry::mode_bit_list, dlist::head); node != 0;) {
        bound.step();
        gcall<entry::mode_bit_balance>(ctx, get(node, dlist_node::value), allow);
        // The link is read after the call, so mode_bit_balance must not remove nodes from this
        // list.
        node = get(node, dlist_node::next);
    }
}

GUEST_REGION(mode_bits_free, 0x089DE038, 0x089DE0EC) {
    switch (const mode_bits_free_label at = GUEST_LABEL(mode_bits_free)) {
    case mode_bits_free_label::at_089DE0EC:
        label_fatal(ctx, at);
    case mode_bits_free_label::at_089DE038:
        if (!balance_active()) return;
        if (entry::single_mode_flag.get() != 1 && entry::level_variant_b.get() != 0) return;
        break;
    }
    const u32 list = entry::mode_bit_list;
    LoopBound bound("mode bit list", DLIST_WALK_LIMIT);
    // Records go first and nodes afterwards, because this loop still needs the links in the nodes.
    for (u32 node = get(list, dlist::head); node != 0; node = get(node, dlist_node::next)) {
        bound.step();
        gcall<entry::cxx_operator_delete>(ctx, get(node, dlist_node::value));
    }
    dlist_free_all(ctx, list);
}

GUEST_FUNCTION(word_store, 0x089DE358) { wr32(ctx.a0(), ctx.a1()); }

GUEST_REGION(team_for_new_object, 0x089DE250, 0x089DE2A0, 0x089DE2A4, 0x089DE2E8) {
    switch (const team_for_new_object_label at = GUEST_LABEL(team_for_new_object)) {
    case team_for_new_object_label::at_089DE250:
        break;
    case team_for_new_object_label::at_089DE2A0:
    case team_for_new_object_label::at_089DE2A4:
    case team_for_new_object_label::at_089DE2E8:
        label_fatal(ctx, at);
    }
    const u32 obj = ctx.a0();
    if (obj == 0) {
        ctx.v0() = TEAM_NONE;
        return;
    }
    if (balance_active()) {
        const u32 t = gcall<entry::object_team_get>(ctx, obj, 0u);
        // Masks 15 and 1 both look for the record of bit 1; otherwise bit 0 is dropped, so 5 looks
        // for 4. Records hold one bit each, so a remainder such as 6 matches none and the answer
        // is TEAM_NONE.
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
    // Without the balance, a team comes out only in a session of type GAME_TYPE_STORY, and it is
    // the code for side 0; an object whose team is fixed gets TEAM_NONE.
    if ((rd32(obj + OBJ_FLAGS) & FLAG_FIXED_TEAM) != 0 || entry::session_game_type.get() != GAME_TYPE_STORY) {
        ctx.v0() = TEAM_NONE;
        return;
    }
    ctx.v0() = gcall<entry::team_code_for_side>(ctx, 0u, VARIANT_CURRENT);
}

GUEST_REGION(team_pick_in_mode, 0x089DF3C4, 0x089DF5F4, 0x089DF648, 0x089DF668, 0x089DF670) {
    switch (const team_pick_in_mode_label at = GUEST_LABEL(team_pick_in_mode)) {
    case team_pick_in_mode_label::at_089DF3C4:
        break;
    case team_pick_in_mode_label::at_089DF5F4:
    case team_pick_in_mode_label::at_089DF648:
    case team_pick_in_mode_label::at_089DF668:
    case team_pick_in_mode_label::at_089DF670:
        label_fatal(ctx, at);
    }
    ctx.v0() = pick_in_mode(ctx, ctx.a0(), ctx.a1());
}

// The static initialiser of these routines, written as a region: 0x089DF850 runs the construct
// phase; what the registers hold at 0x089DF838 is not known.
GUEST_REGION(team_colours_static, 0x089DF744, 0x089DF838, 0x089DF850) {
    static constexpr float COLOURS[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    constexpr u32 PRIORITY = GUEST_STATICS_PRIORITY;
    bool construct = false;
    switch (const team_colours_static_label at = GUEST_LABEL(team_colours_static)) {
    case team_colours_static_label::at_089DF838:
        label_fatal(ctx, at);
    case team_colours_static_label::at_089DF744:
        // An a0 of 1 constructs and 0 tears down; any other phase or priority does nothing.
        if (ctx.a1() != PRIORITY || ctx.a0() > 1) return;
        construct = ctx.a0() == 1;
        break;
    case team_colours_static_label::at_089DF850:  // the construct phase, (1, 0xFFFF) whatever a0 and a1 hold
        construct = true;
        break;
    }
    if (!construct) {
        gcall<entry::dlist_clear_c>(ctx, entry::mode_bit_list);
        return;
    }
    // The header is zeroed word by word, because the walks of this list take a head of 0 as its
    // end.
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

// a0 mode-bit record, a1 whether companions may be moved between the sides to even them out.
GUEST_FUNCTION(mode_bit_balance, 0x089DE360) {
    const u32 record = ctx.a0();
    const bool allow = (ctx.a1() & 0xFFu) != 0;
    if (!balance_active() || entry::level_variant_b.get() != 0) return;
    const u32 bit = rd32(record);
    const bool authority = entry::net_session_networked.get() == 0 || entry::net_local_players.get() != 0;
    Census c = take_census(ctx, bit);
    for (u32 pass = 1; pass <= 2; ++pass) {
        i32 need = 0, moves = 0;
        if (pass == 1) {
            // With authority, need is the distance to the limit: limit 8 and total 6 ask for 2
            // more, while total 10 gives -2 and so 2 moves. Without it, need is minus the total,
            // so as many moves are requested as objects were counted, and the picker ends the run
            // when nobody movable is left.
            need = authority ? (i32)gcall<entry::session_count_limit_get>(ctx) - c.total : -c.total;
            moves = need < 0 ? -need : 0;
        } else {
            if (!allow) continue;
            // The second pass evens out the sides. Sizes 6 and 2 give d = -4 and a gap of 4; a
            // factor of 0.5 would ask for 2 moves, taken from side 0 and capped by its movable
            // count. A gap of 1 counts as even.
            const i32 d = c.side_total(1) - c.side_total(0);
            const i32 gap = d < 0 ? -d : d;
            if (gap < 2) continue;
            const i32 n = f32_to_i32(i32_to_f32(gap) * entry::mode_move_factor.get());
            moves = std::min(n, (i32)(d > 0 ? c.movable[1] : c.movable[0]));
        }
        if (need == 0 && moves == 0) continue;
        move_companions(ctx, c, bit, moves);
        if (pass == 1 && need > 0) add_companions(ctx, bit, need);
    }
}
