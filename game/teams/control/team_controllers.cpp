// The team controllers' base and the player's controller: construction with the pad actions
// they watch, the poll that turns fresh presses into flags (and the shoulder and start buttons
// into the hub's latches), the map cursor's step along a location's links, and the direction
// byte the links keep per end.
#include "game/teams/control/team_controller.h"
#include "game/console/entries.h"
#include "game/engine/engine.h"
#include "game/engine/input_state.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"

namespace {
// The actions behind flags 0 to 11: up, down, left, right, cross, circle, square, triangle, the
// two shoulders, select (never polled) and start.
constexpr i32 ACTIONS[tctrl::FLAG_COUNT] = {463, 464, 465, 466, 451, 452, 453, 454, 459, 460, 458, 457};
constexpr u32 F_UP = 0, F_DOWN = 1, F_LEFT = 2, F_RIGHT = 3, F_CROSS = 4, F_CIRCLE = 5, F_L = 8, F_R = 9, F_START = 10;
constexpr u32 START_FLAG = 10, START_ACTION = 11;  // flag 10 is the twelfth action's
// The flags a poll asks for, in order; cross and circle only in a full poll.
constexpr u32 POLL_ORDER[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, START_FLAG};
constexpr u32 LATCH_L = 16, LATCH_R = 17, LATCH_START = 19;

u32 flag_at(u32 c, u32 i) { return c + tctrl::FLAGS + i; }
bool flag(u32 c, u32 i) { return rd8(flag_at(c, i)) != 0; }
i32 action(u32 c, u32 i) { return static_cast<i32>(rd32(c + tctrl::ACTIONS + 4 * i)); }
void raise(u32 latch) { wr8(entry::hub_input + hub_in::latch(latch), 1); }

void init_actions(u32 c) {
    for (u32 i = 0; i < tctrl::FLAG_COUNT; ++i) wr32(c + tctrl::ACTIONS + 4 * i, static_cast<u32>(ACTIONS[i]));
    set(c, tctrl::ui_word, 0);
}

void construct(CpuContext& ctx, u32 c, u32 hub_obj, u32 table) {
    set(c, tctrl::vtable, table);
    set(c, tctrl::hub, hub_obj);
    init_actions(c);
}

// Pressed this frame: down now, up in the frame before, its port free and its code in range.
bool pressed(CpuContext& ctx, i32 id) {
    if (gcall<entry::pad_port_index>(ctx, static_cast<u32>(id)) != 0) return false;
    if (id < 0 || static_cast<u32>(id) >= INPUT_CODE_COUNT) return false;
    const u32 code = static_cast<u32>(id);
    return rd8(key_state_addr(code)) != 0 && rd8(key_state_prev_addr(code)) == 0;
}

void poll(CpuContext& ctx, u32 c, bool full) {
    if (static_cast<i32>(gcall<entry::ui_current_selection>(ctx)) != get(c, tctrl::ui_word)) gcall<entry::ui_entries_reset>(ctx);
    for (u32 i = 0; i < tctrl::FLAG_COUNT; ++i) wr8(flag_at(c, i), 0);
    if (gcall<entry::console_is_open>(ctx) & 0xFFu) return;
    for (const u32 f : POLL_ORDER) {
        if (!full && (f == F_CROSS || f == F_CIRCLE)) continue;
        const u32 act = f == START_FLAG ? START_ACTION : f;
        wr8(flag_at(c, f), pressed(ctx, action(c, act)) ? 1 : 0);
    }
    if (flag(c, F_L)) raise(LATCH_L);
    if (flag(c, F_R)) raise(LATCH_R);
    if (flag(c, F_START)) raise(LATCH_START);
}

u8 directions(bool up, bool down, bool left, bool right) {
    return static_cast<u8>((up ? dirflags::UP : 0) | (down ? dirflags::DOWN : 0) | (left ? dirflags::LEFT : 0) |
                           (right ? dirflags::RIGHT : 0));
}

u32 cursor_step(CpuContext& ctx, u32 c, u32 id) {
    if (!flag(c, F_UP) && !flag(c, F_DOWN) && !flag(c, F_LEFT) && !flag(c, F_RIGHT)) return id;
    if (id == OBJECT_ID_NONE) return OBJECT_ID_NONE;
    const u32 loc = id_table_find(entry::link_node_logic_table, id, true, rsim::TABLE_FLAVOUR);
    if (loc == 0) return id;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    wr8(frame.at(0), directions(flag(c, F_UP), flag(c, F_DOWN), flag(c, F_LEFT), flag(c, F_RIGHT)));
    const u32 twin = id_table_find(entry::link_node_replica_table, id, true, wobj::ROOT_PART);
    return gcall<entry::location_neighbour_in_direction>(ctx, twin, frame.at(0));
}
}  // namespace

// a0 controller, a1 hub.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_ctor) { construct(ctx, ctx.a0(), ctx.a1(), entry::team_controller_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_init_actions) { init_actions(ctx.a0()); }
// a0 controller, a1 full poll (low byte): cross and circle are asked only in a full one.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_poll) { poll(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }
// a0 controller, a1 location id; v0 the location the pressed directions lead to.
GUEST_FUNCTION_ENTRY_UNKNOWN(cursor_step) { ctx.v0() = cursor_step(ctx, ctx.a0(), ctx.a1()); }
// a0 controller, a1 hub: a player's controller with its extra word clear.
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_ctor) {
    const u32 c = ctx.a0();
    construct(ctx, c, ctx.a1(), entry::player_controller_vtable);
    set(c, pctrl::extra, 0);
}
// a0 controller: the base's table word goes back; nothing is released.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_dtor) { set(ctx.a0(), tctrl::vtable, u32{entry::team_controller_vtable}); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_delete) {
    const u32 c = ctx.a0();
    team_controller_dtor(ctx, entry);
    gcall<entry::cxx_operator_delete>(ctx, c);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_dtor) {
    set(ctx.a0(), tctrl::vtable, u32{entry::player_controller_vtable});
    team_controller_dtor(ctx, entry);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_delete) {
    const u32 c = ctx.a0();
    player_controller_dtor(ctx, entry);
    gcall<entry::cxx_operator_delete>(ctx, c);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_reset) { set(ctx.a0(), pctrl::extra, 0); }
// The player's controller is never the machine's.
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_planner_query) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_nothing) {}

// a0 byte: cleared, or a1 value kept to its four bits.
GUEST_FUNCTION_ENTRY_UNKNOWN(direction_flags_clear) { wr8(ctx.a0(), 0); }
GUEST_FUNCTION_ENTRY_UNKNOWN(direction_flags_assign) { wr8(ctx.a0(), static_cast<u8>(ctx.a1() & 0xFu)); }
// a0 byte, a1..a3 and t0 up, down, left, right (low bytes).
GUEST_FUNCTION_ENTRY_UNKNOWN(direction_flags_make) {
    const auto on = [](u32 w) { return (w & 0xFFu) != 0; };
    wr8(ctx.a0(), directions(on(ctx.a1()), on(ctx.a2()), on(ctx.a3()), on(ctx.t0())));
}

GUEST_STATIC_INIT(team_controllers_statics) {
    if (construct) store_scaled_colours(entry::team_controllers_colours, entry::team_controllers_colour_scale.get());
}

// The tables: the update (poll and the phase handlers) and the handlers themselves are not
// built yet, so their slots are stubs.
GUEST_TABLE_SLOT(team_controller_vtable, 0x00, team_controller_dtor)
GUEST_TABLE_SLOT(team_controller_vtable, 0x04, team_controller_delete)
GUEST_TABLE_SLOT_UNKNOWN(team_controller_vtable, 0x08)
GUEST_TABLE_SLOT(team_controller_vtable, 0x0C, team_controller_nothing)
GUEST_TABLE_SLOT(team_controller_vtable, 0x10, player_controller_planner_query)
GUEST_TABLE_SLOTS_UNKNOWN(team_controller_vtable, 0x14, 0x3C)
GUEST_TABLE_SLOT(player_controller_vtable, 0x00, player_controller_dtor)
GUEST_TABLE_SLOT(player_controller_vtable, 0x04, player_controller_delete)
GUEST_TABLE_SLOT_UNKNOWN(player_controller_vtable, 0x08)
GUEST_TABLE_SLOT(player_controller_vtable, 0x0C, player_controller_reset)
GUEST_TABLE_SLOT(player_controller_vtable, 0x10, player_controller_planner_query)
GUEST_TABLE_SLOTS_UNKNOWN(player_controller_vtable, 0x14, 0x3C)
