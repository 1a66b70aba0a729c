// The side component status kept for both sides: which of the nine component kinds still stand,
// the state word and the two levels of each side. The host packs the flags into a 16-bit mask for
// the session record; the other machines take the mask and the words back from it.
//
// The mask has room for flags 0 to 15 only: the last two (side 1's kinds 7 and 8) never travel,
// so a receiver keeps its own values of those two instead of clearing them.
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/campaign/entries.h"
#include "game/console/entries.h"
#include "game/events/events.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/sides/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/events/entries.h"

namespace {
constexpr u32 SIDES = 3, MASK_BITS = 16;
constexpr u32 MASK_ALL = 0xFFFF;
constexpr i32 STATE_LOST = 1, STATE_BEATEN = 2;
constexpr u32 BEATEN_EVENT = 0xEF8E72B3u;
constexpr u32 KINDS = 9, FLAG_COUNT = 2 * KINDS;
constexpr u32 KIND_PAIRED = 1, KIND_BASE = 7;
constexpr i32 PAIRED_START = 2, LEVEL_START = 100;
constexpr i32 LEVEL_MAX = 0x7FFFFFFF;
constexpr u32 CONSOLE_SESSION_SCOPED = 1;
constexpr u32 ENEMY_LOSS_EVENT = 0x9D610671u;  // credited to an entity of the other side
constexpr u16 MSG_COMPONENT_LOST = 0x8020;
constexpr u32 PLAYER_SLOT_FIRST = 0;

// What the component's virtual base carries.
constexpr u32 COMPONENT_VBASE_BACK = 16;
// The entity held to account for a loss.
namespace culprit {
constexpr Field<u32, 4> id;
constexpr Field<u32, 132> team;
constexpr Field<u32, 140> flags;
constexpr u32 NO_LOSS_MESSAGE = 1u << 1;
}  // namespace culprit
// The loss message's payload.
namespace lossmsg {
constexpr Field<u32, 0> kind;
constexpr Field<u32, 4> side;
constexpr u32 size = 8;
static_assert(fields_fit(size, kind, side));
}  // namespace lossmsg

// The side part of the replicated session record.
namespace siderec {
constexpr Field<u32, 24> mask;
constexpr u32 LEVEL_MIN = 28, LEVEL = 36, STATE = 44;
}  // namespace siderec

u32 flag_at(u32 i) { return entry::side_component_flags + i; }
u32 state_at(u32 side) { return entry::side_status + 4 * side; }
u32 level_min_at(u32 side) { return entry::side_level_min + 4 * side; }
u32 level_at(u32 side) { return entry::side_presence_words + 4 * side; }

u32 packed_mask() {
    u32 mask = MASK_ALL;
    for (u32 i = 0; i < MASK_BITS; ++i)
        if (rd8(flag_at(i)) == 0) mask &= ~(1u << i);
    return mask;
}

void apply_mask(u32 mask) {
    entry::side_component_mask.set(mask);
    for (u32 i = 0; i < MASK_BITS; ++i) wr8(flag_at(i), (mask >> i & 1u) != 0 ? 1 : 0);
}

u32 kind1_at(u32 side) { return entry::side_kind1_left + 4 * side; }
u32 own_name_at(u32 kind) { return rd32(entry::side_vars_own_names + 4 * kind); }
u32 other_name_at(u32 kind) { return rd32(entry::side_vars_other_names + 4 * kind); }
// The six integer names, in the order of their words.
enum LevelName : u32 { MIN_OWN, MIN_OTHER, LEVEL_OWN, LEVEL_OTHER, STATE_OWN, STATE_OTHER, LEVEL_NAMES };
u32 level_name(LevelName n) { return rd32(entry::side_vars_level_names + 4 * n); }

// Every console variable of the side values goes, by name (a name word of 0 was never added).
void drop_variables(CpuContext& ctx) {
    const auto drop = [&ctx](u32 name) {
        if (name != 0) gcall<entry::console_remove_variables>(ctx, name, 0u);
    };
    drop(entry::side_vars_master_name.get());
    for (u32 k = 0; k < KINDS; ++k) drop(own_name_at(k));
    for (u32 k = 0; k < KINDS; ++k) drop(other_name_at(k));
    for (u32 n = 0; n < LEVEL_NAMES; ++n) drop(level_name((LevelName)n));
}

void add_flag(CpuContext& ctx, u32 name, u32 address) {
    if (name == 0) return;
    gcall<entry::console_add_bool>(ctx, name, address, 1u, 0u);
    gcall<entry::console_set_flag>(ctx, name);
}

void add_level(CpuContext& ctx, u32 name, u32 address) {
    if (name == 0) return;
    gcall<entry::console_add_int>(ctx, name, address, 0u, (u32)LEVEL_MAX, CONSOLE_SESSION_SCOPED, 0u);
    gcall<entry::console_set_flag>(ctx, name);
}

void register_variables(CpuContext& ctx) {
    const u32 master = entry::side_vars_master_name.get();
    const u32 shown = entry::side_vars_side.get();
    if (shown == SIDE_NONE || (master != 0 && gcall<entry::console_has>(ctx, master) != 0)) return;
    add_flag(ctx, master, entry::side_status_enabled.addr);
    const u32 own = gcall<entry::team_to_side>(ctx, shown);
    const u32 other = gcall<entry::team_to_side>(ctx, gcall<entry::opposing_team>(ctx, shown));
    for (u32 k = 0; k < KINDS; ++k) {
        // A side past the two (a team code with no side) has no flags to show.
        if (own < SIDE_NONE) add_flag(ctx, own_name_at(k), flag_at(KINDS * own + k));
        if (other < SIDE_NONE) add_flag(ctx, other_name_at(k), flag_at(KINDS * other + k));
    }
    const struct {
        LevelName name;
        u32 (*at)(u32);
        u32 side;
    } levels[] = {{MIN_OWN, level_min_at, own},  {MIN_OTHER, level_min_at, other}, {STATE_OWN, state_at, own},
                  {STATE_OTHER, state_at, other}, {LEVEL_OWN, level_at, own},       {LEVEL_OTHER, level_at, other}};
    for (const auto& l : levels) add_level(ctx, level_name(l.name), l.at(l.side));
}

void show_side(CpuContext& ctx, u32 side) {
    if (entry::session_game_type.get() != 0 || entry::side_vars_side.get() == side) return;
    const u32 master = entry::side_vars_master_name.get();
    if (master != 0 && gcall<entry::console_has>(ctx, master) != 0) drop_variables(ctx);
    entry::side_vars_side.set(side);
    if (side != SIDE_NONE) register_variables(ctx);
}
}  // namespace

// Level start: every component stands again, both levels full and the states cleared; in game
// type 0 the console variables move to the local side (none without custom rules).
GUEST_FUNCTION(late_lists_create, 0x08B484B4) {
    if (entry::session_game_type.get() == 0) {
        const u32 side = entry::hub_active.get() != 0 ? gcall<entry::turn_player_side>(ctx) : SIDE_NONE;
        show_side(ctx, side);
        entry::side_status_enabled.set(1);
    }
    gcall<entry::vfpu_block_fill>(ctx, u32{entry::side_component_flags}, 1u, FLAG_COUNT);
    entry::side_component_mask.set(MASK_ALL);
    for (u32 s = 0; s < SIDES; ++s) {
        wr32(kind1_at(s), (u32)PAIRED_START);
        wr32(level_min_at(s), (u32)LEVEL_START);
        wr32(level_at(s), (u32)LEVEL_START);
        wr32(state_at(s), 0);
    }
}

// Level end: the cached positions go, and with them the console variables and the switch.
GUEST_REGION(late_lists_destroy, 0x08B48584, 0x08B485B8, 0x08B485C4, 0x08B485D8, 0x08B485E4) {
    using L = late_lists_destroy_label;
    switch (const L at = GUEST_LABEL(late_lists_destroy)) {
    case L::at_08B48584: break;
    case L::at_08B485B8:
    case L::at_08B485C4:
    case L::at_08B485D8:
    case L::at_08B485E4:  // inside the tree walk: nothing says what the registers hold
        label_fatal(ctx, at);
    }
    tree_empty(ctx, entry::late_objects_tree, ktree_left_link(POS_NODE_VALUE), true);
    show_side(ctx, SIDE_NONE);
    entry::side_status_enabled.set(0);
}

// a0 side 0, 1 or 2 (none): the console variables show that side's values from now on.
GUEST_REGION(side_vars_set_side, 0x08B48690, 0x08B486EC) {
    using L = side_vars_set_side_label;
    switch (const L at = GUEST_LABEL(side_vars_set_side)) {
    case L::at_08B48690: break;
    case L::at_08B486EC: label_fatal(ctx, at);
    }
    show_side(ctx, ctx.a0());
}

// The side values' console variables, while a side is shown and they are not registered yet.
// Of the three late-object registrations of the server commands' set-up this is the first.
GUEST_REGION(late_objects_a_register_console, 0x08B487D8, 0x08B488AC, 0x08B488C4) {
    using L = late_objects_a_register_console_label;
    switch (const L at = GUEST_LABEL(late_objects_a_register_console)) {
    case L::at_08B487D8: break;
    case L::at_08B488AC:
    case L::at_08B488C4: label_fatal(ctx, at);
    }
    register_variables(ctx);
}

// The console variables follow the side of the first local player's object, when there is one.
GUEST_FUNCTION(team_side_apply_slot0, 0x08B4865C) {
    constexpr Field<u32, 32> player_team;
    if (const u32 player = gcall<entry::registry_walk_find>(ctx, PLAYER_SLOT_FIRST))
        show_side(ctx, gcall<entry::team_to_side>(ctx, get(player, player_team)));
}

// a0 component, a1 the entity held to account (or 0). The first of a side's two kind-1
// components only counts down; any other loss clears the kind's flag, is announced to both
// sides and credited. Kinds past the nine have no flag and are ignored.
GUEST_REGION(side_component_destroyed, 0x08B48A58, 0x08B48AB0, 0x08B48AE0, 0x08B48B24, 0x08B48BCC, 0x08B48C20) {
    using L = side_component_destroyed_label;
    switch (const L at = GUEST_LABEL(side_component_destroyed)) {
    case L::at_08B48A58: break;
    case L::at_08B48AB0:
    case L::at_08B48AE0:
    case L::at_08B48B24:
    case L::at_08B48BCC:
    case L::at_08B48C20: label_fatal(ctx, at);
    }
    const u32 component = ctx.a0(), entity = ctx.a1();
    constexpr Field<u32, 4> component_team;
    const u32 side = gcall<entry::team_to_side>(ctx, get(component, component_team));
    const u32 kind = gcall<entry::replicated_sim_category>(ctx, component);
    if (side >= SIDE_NONE || kind >= KINDS) return;
    if (kind == KIND_PAIRED) {
        const i32 left = (i32)rd32(kind1_at(side)) - 1;
        wr32(kind1_at(side), (u32)left);
        if (left >= 1) return;
    } else if (kind == KIND_BASE) {
        gcall<entry::side_state_set>(ctx, (u32)STATE_LOST, side);
    }
    wr8(flag_at(KINDS * side + kind), 0);
    entry::side_component_mask.set(packed_mask());
    const u32 base = component + rd32(rd32(component) - COMPONENT_VBASE_BACK);
    const u32 pair = entry::side_component_announce + 8 * kind;
    const u32 losers = rd32(pair), others = rd32(pair + 4);
    const bool first_side = side == 0;
    const u32 id = rd32(base + 4);
    const u32 other = gcall<entry::other_side>(ctx, side);
    gcall<entry::net_msg_8d_send>(ctx, first_side ? losers : others, first_side ? others : losers, id, other, 1u);
    if (entity == 0) return;
    if (gcall<entry::team_to_side>(ctx, get(entity, culprit::team)) != side)
        gcall<entry::gameplay_notice_post>(ctx, ENEMY_LOSS_EVENT, entity, base);
    if ((get(entity, culprit::flags) & culprit::NO_LOSS_MESSAGE) != 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_COMPONENT_LOST, lossmsg::size, 0u, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) {
        set(p, lossmsg::kind, kind);
        set(p, lossmsg::side, side);
    }
    set(m, netmsg::id, get(entity, culprit::id));
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(m, netmsg::route, netmsg::ROUTE_OWNER_MACHINE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 value, a1 side: the side's state word and what a lost or beaten side brings with it.
// Sides past the third name no slot and are ignored.
GUEST_REGION(side_state_set, 0x08B48C54, 0x08B48C8C, 0x08B48C9C) {
    using L = side_state_set_label;
    switch (const L at = GUEST_LABEL(side_state_set)) {
    case L::at_08B48C54: break;
    case L::at_08B48C8C:
    case L::at_08B48C9C: label_fatal(ctx, at);
    }
    const i32 value = (i32)ctx.a0();
    const u32 side = ctx.a1();
    if (side >= SIDES) return;
    wr32(state_at(side), (u32)value);
    if (value == STATE_LOST) {
        entry::option_switch_b.set(0);
        wr32(level_min_at(side), 0);
    } else if (value == STATE_BEATEN) {
        gcall<entry::side_event_for_object>(ctx, BEATEN_EVENT, gcall<entry::other_side>(ctx, side), 0u);
    }
}

// The mask rebuilt from the standing flags.
GUEST_FUNCTION(side_mask_update, 0x08B48EA4) { entry::side_component_mask.set(packed_mask()); }

GUEST_FUNCTION(side_mask_get, 0x08B48DE4) { ctx.v0() = entry::side_component_mask.get(); }

// a0 mask: stored, and the flags it carries set from it.
GUEST_FUNCTION(side_mask_apply, 0x08B48E40) { apply_mask(ctx.a0()); }

// a0 session record: the mask and both sides' levels and states go into it.
GUEST_FUNCTION(side_states_fill, 0x08B48D78) {
    const u32 r = ctx.a0();
    set(r, siderec::mask, entry::side_component_mask.get());
    for (u32 i = 0; i < 2; ++i) {
        wr32(r + siderec::LEVEL_MIN + 4 * i, rd32(level_min_at(i)));
        wr32(r + siderec::LEVEL + 4 * i, rd32(level_at(i)));
        wr32(r + siderec::STATE + 4 * i, rd32(state_at(i)));
    }
}

// a0 session record received: taken over only in game type 0.
GUEST_REGION(side_states_apply, 0x08B48CD8, 0x08B48CF4) {
    using L = side_states_apply_label;
    switch (const L at = GUEST_LABEL(side_states_apply)) {
    case L::at_08B48CD8: break;
    case L::at_08B48CF4: label_fatal(ctx, at);
    }
    if (entry::session_game_type.get() != 0) return;
    const u32 r = ctx.a0();
    if (get(r, siderec::mask) != entry::side_component_mask.get()) apply_mask(get(r, siderec::mask));
    for (u32 i = 0; i < 2; ++i) {
        wr32(level_min_at(i), rd32(r + siderec::LEVEL_MIN + 4 * i));
        wr32(level_at(i), rd32(r + siderec::LEVEL + 4 * i));
        wr32(state_at(i), rd32(r + siderec::STATE + 4 * i));
    }
}

GUEST_FUNCTION(session_type_is_zero, 0x08B48F20) { ctx.v0() = entry::session_game_type.get() == 0 ? 1u : 0u; }

// a0 side: how many of the nine flags of one block stand. The shown side's own values are in the
// first block, every other side's in the second.
GUEST_FUNCTION(side_flags_count, 0x08B48DF0) {
    const u32 block = ctx.a0() == entry::side_vars_side.get() ? 0u : 1u;
    u32 n = 0;
    for (u32 k = 0; k < KINDS; ++k) n += rd8(flag_at(KINDS * block + k)) != 0 ? 1u : 0u;
    ctx.v0() = n;
}
