// Unit classes per side: each side keeps a list of the classes it may field with a use count,
// and a new entity gets the least used one (ties drawn at random); a tree remembers which
// class each entity got so that it can be given back. In the hub the same file tracks which
// entity holds each team's special unit. It also registers the round's console items.
#include "game/flow/level/level.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/engine/property_tables.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/rules/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/math/game_rng.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/campaign/entries.h"
#include "game/teams/turnmode/entries.h"

using namespace level;

namespace {
constexpr u32 SIDES = 2;
constexpr u32 TEAMS_WITH_HOLDER = 2;
constexpr u32 CLASS_TYPE = 0x203E217Du;
// Indexed by the team code that class_set_key looks up for a side, so the order of the four keys
// matters.
constexpr u32 CLASS_SET_KEYS[] = {0xE5A5AA5Cu, 0xA82B802Cu, 0x6B29EBD8u, 0x46683D11u};
constexpr u32 SELECTABLE_PROPERTY = 0xB7C78ABBu;
constexpr u32 SIDE_CODE_VARIANT = 2;

namespace class_use {
// First word of the class entry. It is what pick hands out and what release later matches to find
// this record again.
constexpr Field<u32, 0> key;
// How many picks of this class are outstanding: pick adds one, release takes one off, and the
// lowest value wins the next pick.
constexpr Field<u32, 4> count;
constexpr u32 size = 8;
static_assert(fields_fit(size, key, count));
}  // namespace class_use

constexpr u32 TREE_NODE_SIZE = 16;  // entity id, class key, left, right

// Player records as the hub special unit reads them.
constexpr u32 OBJ_ID = 4;
constexpr u32 OBJ_TEAM = 148;
constexpr u32 OBJ_KIND = 236;
// hub_assign leaves the unit with the present holder only when this reads OFFER_HOLDS and OBJ_KIND
// reads KIND_CAN_HOLD; either one failing lets the unit move on.
constexpr u32 OBJ_OFFER_STATE = 272;
constexpr u32 KIND_CAN_HOLD = 3;
constexpr u32 OFFER_HOLDS = 5;

// The list headers lie back to back and nothing is checked here, so a side that comes from a team
// code has to be compared with SIDES before the call.
u32 list_of(u32 side) { return entry::side_class_lists + dlist::size * side; }
u32 tree() { return entry::entity_class_tree; }

// Hands each record of the list to act until act returns true. The next link is read after act
// returns, so act may delete the record but must leave the list node alone. The bound stops a walk
// over a list that has been linked into a ring.
template <typename Act>
void each_use(u32 list, Act&& act) {
    LoopBound bound("side class list", DLIST_WALK_LIMIT);
    for (u32 n = get(list, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        if (act(get(n, dlist_node::value))) return;
    }
}

// Goes from side to team code to class set. Code 2, for example, gives the third key; a code of 4
// or more gives 0 instead of reading past the table.
u32 class_set_key(CpuContext& ctx, u32 side) {
    const u32 code = gcall<entry::team_code_table_entry>(ctx, side, SIDE_CODE_VARIANT);
    return code < std::size(CLASS_SET_KEYS) ? CLASS_SET_KEYS[code] : 0u;
}

// Appends one record with a zero count for each class of the side's set whose selectable property
// is present and nonzero. When the set is not found the list stays as it was, which lists_build
// then notices by its count.
void fill_side(CpuContext& ctx, u32 side) {
    // One guest stack block serves both lookups: the first word receives the result of
    // registry_find, the rest the property value that table_find writes.
    GuestFrame frame(ctx, 4 + value_node::size);
    const u32 found = frame.at(0), value = frame.at(4);
    if (gcall<entry::registry_find>(ctx, CLASS_TYPE, class_set_key(ctx, side), found) == 0) return;
    const u32 base = rd32(rd32(found));
    // Kept signed so that a negative count skips the loop rather than turning into a huge unsigned
    // bound.
    const i32 n = (i32)gcall<entry::registry_get_entry_short>(ctx, CLASS_TYPE, base, 0u);
    for (i32 h = 0; h < n; ++h) {
        const u32 e = gcall<entry::registry_nth_derived>(ctx, CLASS_TYPE, base, 0u, (u32)h);
        if (e == 0 || gcall<entry::table_find>(ctx, e, SELECTABLE_PROPERTY, value) == 0) continue;
        if (get(value, typed_value::flag) == 0) continue;
        // The record is a separate heap block that the list node merely points to, so freeing it
        // is a step of its own in lists_clear.
        const u32 use = gcall<entry::cxx_operator_new>(ctx, class_use::size);
        set(use, class_use::key, rd32(e));
        set(use, class_use::count, 0u);
        dlist_insert_value(ctx, list_of(side), use, false, DListHookArg::list);  // the game flow's lists hand the list
    }
}

// Returns both sides to the unbuilt state, including the memory of which entity got which class.
// The records are deleted first, while the nodes still lead to them, and the nodes after that.
void lists_clear(CpuContext& ctx) {
    for (u32 s = 0; s < SIDES; ++s) {
        const u32 list = list_of(s);
        each_use(list, [&](u32 use) {
            gcall<entry::cxx_operator_delete>(ctx, use);
            return false;
        });
        dlist_free_all(ctx, list);
    }
    // The nodes are gathered before the first is released, because a walk that freed as it went
    // would have to read links out of freed nodes.
    std::vector<u32> nodes;
    tree_post_order(get(tree(), ktree::root), LINKS_V4, nodes);
    for (u32 node : nodes) tree_release(ctx, tree(), node);
    set(tree(), ktree::root, 0u);
    set(tree(), ktree::count, 0);
    // With the flag down, pick returns 0 and release does nothing until lists_build has succeeded
    // again.
    entry::side_class_lists_ready.set(0);
}

// Does nothing when the lists are already up, which keeps a second call from appending every class
// twice. It is all or nothing: if side 0 finds five classes and side 1 none, both are cleared and
// the flag ends at 0, so a later call tries again.
void lists_build(CpuContext& ctx) {
    if (entry::side_class_lists_ready.get() != 0) return;
    for (u32 s = 0; s < SIDES; ++s) fill_side(ctx, s);
    entry::side_class_lists_ready.set(1);
    for (u32 s = 0; s < SIDES; ++s) {
        if (get(list_of(s), dlist::count) == 0) {
            lists_clear(ctx);
            return;
        }
    }
}

// Works in two passes: the first finds the lowest count and how many records share it, the second
// walks to the drawn one of those. With counts 1, 0, 0, 2 the first pass ends at least 0 and ties
// 2; a draw of 1 then takes the third record and raises its count to 1.
u32 pick(CpuContext& ctx, u32 team, u32 id) {
    if (entry::side_class_lists_ready.get() == 0) return 0;
    const u32 side = gcall<entry::team_to_side>(ctx, team);
    // Only the two sides have a list; the word after them is the entity tree.
    if (side >= SIDES) return 0;
    u32 least = 0xFFFFFFFFu, ties = 0;
    each_use(list_of(side), [&](u32 use) {
        const u32 c = get(use, class_use::count);
        // This test has to come before the next one: the other way round, a new lowest count would
        // be set to one tie and at once counted again as a second.
        if (c == least) ++ties;
        if (c < least) {
            least = c;
            ties = 1;
        }
        return false;
    });
    // The bound is kept at 1 or more, so a single candidate and an empty list both draw from a
    // range of one.
    const u32 r = game_rng_below(entry::rng_main, ties > 1 ? ties : 1u);
    u32 chosen = 0, seen = 0;
    each_use(list_of(side), [&](u32 use) {
        if (get(use, class_use::count) != least) return false;
        // seen advances only on records with the lowest count, so r is a position among the tied
        // ones and not in the whole list.
        if (seen++ != r) return false;
        chosen = use;
        return true;
    });
    // Reached with nothing chosen when the list is empty.
    if (chosen == 0) return 0;
    set(chosen, class_use::count, get(chosen, class_use::count) + 1);
    const u32 key = get(chosen, class_use::key);
    // The node ties the entity id to the key, which is how release knows the class from the id
    // alone. The key is returned whether or not a node was added.
    if (!tree_busy(tree())) {
        const u32 node = tree_add(ctx, tree(), id, TREE_NODE_SIZE, LINKS_V4);
        if (node != 0) set(node, ktnode4::value, key);
    }
    return key;
}

// Undoes a pick. The class comes from the tree, not from the caller, and an id without a node
// changes no count.
void release(CpuContext& ctx, u32 team, u32 id) {
    if (entry::side_class_lists_ready.get() == 0) return;
    const u32 side = gcall<entry::team_to_side>(ctx, team);
    const u32 node = tree_find_indexed(tree(), id, LINKS_V4, true);
    if (node == 0) return;
    const u32 key = get(node, ktnode4::value);
    // A team that maps to neither side skips the count, but the entity's node is still removed
    // below.
    if (side < SIDES) {
        each_use(list_of(side), [&](u32 use) {
            if (get(use, class_use::key) != key) return false;
            set(use, class_use::count, get(use, class_use::count) - 1);
            return true;
        });
    }
    // A busy tree must keep its shape, so the removal is queued by id; otherwise the node is
    // unlinked first and its memory given back after.
    if (tree_busy(tree())) {
        tree_defer(ctx, tree(), id, LINKS_V4);
    } else if (const u32 gone = tree_unlink(tree(), id, LINKS_V4)) {
        tree_release(ctx, tree(), gone);
    }
}

// The team's holder slot, or 0 for a team without one.
u32 holder_slot(u32 team) { return team < TEAMS_WITH_HOLDER ? entry::team_special_holder + 4 * team : 0u; }

bool hub_unit_applies(CpuContext& ctx, u32 p) {
    return entry::hub_active.get() != 0 && gcall<entry::team_byte_property>(ctx, rd32(p + OBJ_TEAM)) != 0;
}

// Gives p the team's special unit unless another player rightly keeps it. That protection needs at
// least two local players and two objects on the side; with one local player the grant goes
// straight to p.
void hub_assign(CpuContext& ctx, u32 p) {
    if (!hub_unit_applies(ctx, p)) return;
    const u32 team = rd32(p + OBJ_TEAM);
    const u32 slot = holder_slot(team);
    if (slot == 0) return;
    if (entry::local_player_count.get() >= 2 && (i32)gcall<entry::object_count_for_side>(ctx, team) >= 2) {
        const u32 holder = rd32(slot);
        if (holder == rd32(p + OBJ_ID)) return;
        // The slot stores an id and not a pointer, so the holder is looked up afresh; an id no
        // longer in the table gives 0 and p takes over.
        const u32 h = gcall<entry::id_table_find_e>(ctx, entry::player_table_e, holder, 1u);
        if (h != 0 && rd32(h + OBJ_OFFER_STATE) == OFFER_HOLDS && rd32(h + OBJ_KIND) == KIND_CAN_HOLD) return;
    }
    gcall<entry::special_unit_grant>(ctx, p);
    wr32(slot, rd32(p + OBJ_ID));
}

// Takes the unit from p, whether or not p is the recorded holder, and passes it on only when p
// was.
void hub_release(CpuContext& ctx, u32 p) {
    if (!hub_unit_applies(ctx, p)) return;
    gcall<entry::special_unit_clear>(ctx, p);
    const u32 team = rd32(p + OBJ_TEAM);
    const u32 slot = holder_slot(team);
    if (slot == 0) return;
    const u32 holder = rd32(slot);
    // With fewer than two objects on the side there is no handover, and the slot keeps the old id.
    if (rd32(p + OBJ_ID) != holder || (i32)gcall<entry::object_count_for_side>(ctx, team) < 2) return;
    id_table_walk(ctx, entry::player_table_e, false, VBASE_BACK_PLAYER, [&](u32 o) {
        if (rd32(o + OBJ_ID) == holder || rd32(o + OBJ_KIND) != KIND_CAN_HOLD) return false;
        gcall<entry::special_unit_grant>(ctx, o);
        wr32(slot, rd32(o + OBJ_ID));
        return true;
    });
}

void register_commands(CpuContext& ctx) {
    gcall<entry::console_add_bool>(ctx, entry::round_switch_won_name, entry::local_team_won.addr, 1u, 0u);
    const struct {
        u32 name, target, help;
    } switches[] = {{entry::round_switch_a_name, entry::session_switch_a.addr, entry::round_switch_a_help},
                    {entry::round_switch_b_name, entry::session_switch_b.addr, entry::round_switch_b_help}};
    // Unlike the item registered above, these two also get a help text and a flag. Both calls find
    // the item by name, so it has to be added first.
    for (const auto& s : switches) {
        gcall<entry::console_add_bool>(ctx, s.name, s.target, 1u, 0u);
        gcall<entry::console_set_help>(ctx, s.name, s.help);
        gcall<entry::console_set_flag>(ctx, s.name);
    }
    // The console is given guest addresses, hence the conversion of each routine by
    // guest_entry_address.
    const struct {
        u32 name;
        u32 handler;
    } commands[] = {{entry::cmd_continue_confirmed_name, guest_entry_address(entry::cmd_continue_confirmed)},
                    {entry::cmd_continue_wanted_name, guest_entry_address(entry::cmd_continue_wanted)},
                    {entry::cmd_continue_name, guest_entry_address(entry::cmd_continue)},
                    {entry::cmd_side0_wins_name, guest_entry_address(entry::cmd_side0_wins)},
                    {entry::cmd_side1_wins_name, guest_entry_address(entry::cmd_side1_wins)},
                    {entry::cmd_objectives_neutral_name, guest_entry_address(entry::cmd_objectives_neutral)}};
    for (const auto& c : commands) gcall<entry::console_add_command_kind0>(ctx, c.name, c.handler, 1u, 0u);
}
}  // namespace

GUEST_FUNCTION(session_commands_register, 0x089E45D8) { register_commands(ctx); }

GUEST_REGION(side_class_lists_build, 0x089E5528, 0x089E5620, 0x089E566C, 0x089E56E4, 0x089E56FC) {
    // Only the routine's first address can be entered; arriving at one of the inner labels is
    // fatal. The other regions below follow the same pattern.
    switch (const side_class_lists_build_label at = GUEST_LABEL(side_class_lists_build)) {
    case side_class_lists_build_label::at_089E5528:
        break;
    case side_class_lists_build_label::at_089E5620:
    case side_class_lists_build_label::at_089E566C:
    case side_class_lists_build_label::at_089E56E4:
    case side_class_lists_build_label::at_089E56FC:
        label_fatal(ctx, at);
    }
    lists_build(ctx);
}

GUEST_FUNCTION(empty_routine_b, 0x089E5728) {}

GUEST_REGION(side_class_lists_clear, 0x089E5730, 0x089E5780, 0x089E57A8, 0x089E57B4, 0x089E57C8, 0x089E57D4, 0x089E5860, 0x089E588C, 0x089E58B4) {
    switch (const side_class_lists_clear_label at = GUEST_LABEL(side_class_lists_clear)) {
    case side_class_lists_clear_label::at_089E5730:
        break;
    case side_class_lists_clear_label::at_089E5780:
    case side_class_lists_clear_label::at_089E57A8:
    case side_class_lists_clear_label::at_089E57B4:
    case side_class_lists_clear_label::at_089E57C8:
    case side_class_lists_clear_label::at_089E57D4:
    case side_class_lists_clear_label::at_089E5860:
    case side_class_lists_clear_label::at_089E588C:
    case side_class_lists_clear_label::at_089E58B4:
        label_fatal(ctx, at);
    }
    lists_clear(ctx);
}

// a0 team code, a1 entity id; v0 the class key handed out.
GUEST_REGION(side_class_pick, 0x089E58E4, 0x089E5910, 0x089E5AF8) {
    switch (const side_class_pick_label at = GUEST_LABEL(side_class_pick)) {
    case side_class_pick_label::at_089E58E4:
        break;
    case side_class_pick_label::at_089E5910:
    case side_class_pick_label::at_089E5AF8:
        label_fatal(ctx, at);
    }
    ctx.v0() = pick(ctx, ctx.a0(), ctx.a1());
}

// a0 team code, a1 entity id.
GUEST_REGION(side_class_release, 0x089E5B30, 0x089E5B58, 0x089E5B5C, 0x089E5BC4, 0x089E5C30, 0x089E5C58) {
    switch (const side_class_release_label at = GUEST_LABEL(side_class_release)) {
    case side_class_release_label::at_089E5B30:
        break;
    case side_class_release_label::at_089E5B58:
    case side_class_release_label::at_089E5B5C:
    case side_class_release_label::at_089E5BC4:
    case side_class_release_label::at_089E5C30:
    case side_class_release_label::at_089E5C58:
        label_fatal(ctx, at);
    }
    release(ctx, ctx.a0(), ctx.a1());
}

GUEST_REGION(hub_special_unit_assign, 0x089E5308, 0x089E5328) {
    switch (const hub_special_unit_assign_label at = GUEST_LABEL(hub_special_unit_assign)) {
    case hub_special_unit_assign_label::at_089E5308:
        break;
    case hub_special_unit_assign_label::at_089E5328:
        label_fatal(ctx, at);
    }
    hub_assign(ctx, ctx.a0());
}

GUEST_REGION(hub_special_unit_release, 0x089E53F0, 0x089E5418, 0x089E54F0) {
    switch (const hub_special_unit_release_label at = GUEST_LABEL(hub_special_unit_release)) {
    case hub_special_unit_release_label::at_089E53F0:
        break;
    case hub_special_unit_release_label::at_089E5418:
    case hub_special_unit_release_label::at_089E54F0:
        label_fatal(ctx, at);
    }
    hub_release(ctx, ctx.a0());
}

GUEST_FUNCTION(special_unit_prefer, 0x089E52E4) { entry::special_unit_preferred.set(ctx.a0()); }

// a0 side; f0 the seconds left on that side's offer (0 for anything but a side).
GUEST_FUNCTION(side_float_get, 0x089E52F0) {
    const u32 side = ctx.a0();
    ctx.setf(0, side < SIDES ? rdf(entry::special_unit_offer_left + 4 * side) : 0.0f);
}

// Runs in two directions: with construct set it fills the colours and empties the lists and the
// tree, otherwise it tears the tree and the lists down.
GUEST_STATIC_INIT(side_file_static_init, 0x089E5CE8, 0x089E5F0C, 0x089E5F2C, 0x089E5E48, 0x089E5E54, 0x089E5E7C, 0x089E5EAC) {
    if (construct) {
        const float scale = entry::side_colour_factor.get();
        const float c[3][4] = {{80.0f, 108.0f, 179.0f, 255.0f}, {179.0f, 47.0f, 47.0f, 255.0f},
                               {255.0f, 255.0f, 255.0f, 255.0f}};
        const u32 at[3] = {entry::side_colour_a, entry::side_colour_b, entry::side_colour_c};
        for (u32 k = 0; k < 3; ++k)
            for (u32 i = 0; i < 4; ++i) wrf(at[k] + 4 * i, c[k][i] * scale);
        // The headers must be in a valid empty state before lists_build appends to them or reads
        // their counts.
        for (u32 s = 0; s < SIDES; ++s) dlist_init(list_of(s), 0u, 0u);
        for (u32 off = 0; off < ktree::size; off += 4) wr32(tree() + off, 0);
        return;
    }
    std::vector<u32> nodes;
    tree_post_order(get(tree(), ktree::root), LINKS_V4, nodes);
    for (u32 node : nodes) tree_release(ctx, tree(), node);
    set(tree(), ktree::root, 0u);
    // The array of queued removals is a block apart from the nodes, allocated only if needed, so
    // it is freed separately and its pointer and count are reset.
    if (const u32 pending = get(tree(), ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, pending);
    set(tree(), ktree::deferred, 0u);
    set(tree(), ktree::deferred_count, 0);
    set(tree(), ktree::count, 0);
    // Visits side 1 and then side 0. The comparison happens before the decrement, so the unsigned
    // counter ends the loop at 0 without wrapping into the body.
    for (u32 s = SIDES; s-- > 0;) dlist_free_all(ctx, list_of(s));
}
