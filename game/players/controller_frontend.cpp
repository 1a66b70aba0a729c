// What the front-end screens ask of a local player controller while the player joins: the direct
// set-up, the team-selection screen, the chosen team (sent to the session as the join message)
// and leaving the game. Every state change is a request the controller's next update carries out.
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/session/online/entries.h"
#include "game/ui/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/objects/entries.h"
#include "game/frontend/entries.h"

namespace {
using namespace lpc;
// The controller's states these requests look at and ask for.
constexpr u32 S_TEAM_CHOICE = 1, S_JOINING = 2, S_FRONT_END = 4, S_SET_UP = 5, S_WAIT_SPAWN = 6, S_SETUP_REQUEST = 7,
              S_LEAVING = 8;
constexpr u16 MSG_JOIN = 0x8047, MSG_LEAVE = 0x804C;
constexpr u32 JOIN_BYTES = 8;
constexpr u32 ALL_MODES = 15;  // the mode flags' value that the join sends as 1
constexpr u32 TEAM_SCREEN_KEY = 0x636B2446u;

u32 state_of(u32 c) { return get(c, state); }
void request(CpuContext& ctx, u32 c, u32 s) { gcall<entry::controller_request_state>(ctx, c, s); }
void make_slot_current(CpuContext& ctx, u32 c) { gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, slot)); }
}  // namespace

// a0 controller; v0 = 1 when the set-up was asked for (only from the front-end state).
GUEST_REGION(controller_fe_request_setup, 0x089F91E4, 0x089F9200) {
    using L = controller_fe_request_setup_label;
    switch (const L at = GUEST_LABEL(controller_fe_request_setup)) {
    case L::at_089F91E4:
        break;
    case L::at_089F9200:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    const bool ok = state_of(c) == S_FRONT_END;
    if (ok) request(ctx, c, S_SETUP_REQUEST);
    ctx.v0() = ok ? 1u : 0u;
}

// a0 controller; v0 = 1 when the team-selection screen was opened. The slot's UI entry is made
// current whatever the answer.
GUEST_REGION(controller_fe_open_team_select, 0x089F9220, 0x089F9250) {
    using L = controller_fe_open_team_select_label;
    switch (const L at = GUEST_LABEL(controller_fe_open_team_select)) {
    case L::at_089F9220:
        break;
    case L::at_089F9250:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    make_slot_current(ctx, c);
    if (state_of(c) != S_FRONT_END) {
        ctx.v0() = 0;
        return;
    }
    request(ctx, c, S_TEAM_CHOICE);
    gcall<entry::ui_entry_pages_close>(ctx);
    gcall<entry::ui_object_open_by_key>(ctx, TEAM_SCREEN_KEY, 1u, 1u);
    ctx.v0() = 1;
}

// a0 controller, a1 team code; v0 = 1 when the team was taken (only while choosing one).
GUEST_REGION(controller_fe_choose_team, 0x089F9290, 0x089F92A8) {
    using L = controller_fe_choose_team_label;
    switch (const L at = GUEST_LABEL(controller_fe_choose_team)) {
    case L::at_089F9290:
        break;
    case L::at_089F92A8:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0(), chosen = ctx.a1();
    if (state_of(c) != S_TEAM_CHOICE) {
        ctx.v0() = 0;
        return;
    }
    set(c, team, chosen);
    gcall<entry::controller_send_join>(ctx, c);
    ctx.v0() = 1;
}

// a0 controller: the join message with the chosen team, then the joining state (also when the
// pool had no message).
GUEST_REGION(controller_send_join, 0x089FD0B0, 0x089FD0EC) {
    using L = controller_send_join_label;
    switch (const L at = GUEST_LABEL(controller_send_join)) {
    case L::at_089FD0B0:
        break;
    case L::at_089FD0EC:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    {
        GuestFrame frame(ctx, JOIN_BYTES);
        const u32 body = frame.at(0);
        const u32 modes = entry::mode_flags.get() | 1u;
        wr32(body, get(c, team));
        wr32(body + 4, modes == ALL_MODES ? 1u : modes);
        const u32 m = object_message_take(ctx, u32{MSG_JOIN}, JOIN_BYTES, 0u, body);
        if (m != 0) {
            set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
            gcall<entry::object_send_message>(ctx, c + ROOT, m, get(c, id));
        }
    }
    request(ctx, c, S_JOINING);
}

// a0 controller; v0 = 1 when the leave message went out (only once set up or waiting to spawn).
GUEST_REGION(controller_fe_leave, 0x089F92C8, 0x089F9300) {
    using L = controller_fe_leave_label;
    switch (const L at = GUEST_LABEL(controller_fe_leave)) {
    case L::at_089F92C8:
        break;
    case L::at_089F9300:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    const u32 s = state_of(c);
    const u32 m = s == S_SET_UP || s == S_WAIT_SPAWN ? gcall<entry::netmsg_acquire>(ctx, u32{MSG_LEAVE}, 0u, 0u, 0u) : 0u;
    if (m == 0) {
        ctx.v0() = 0;
        return;
    }
    request(ctx, c, S_LEAVING);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    const u32 me = gcall<entry::net_local_id>(ctx);
    set(m, netmsg::route, me);
    set(m, netmsg::id, me);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    ctx.v0() = 1;
}
