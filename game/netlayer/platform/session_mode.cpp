// The network session mode: one word saying whether the console's network is down, starting,
// ready, failed, being left or lost, waiting to be acknowledged, or (infrastructure) reaching the
// online service and with what outcome. The developer console starts and stops networking with
// its commands; two per-frame polls drive the platform's start and stop sequences; the game flow
// and the screens ask whether the network is up. All of it runs on the main thread of the game.
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/online/online.h"
#include "game/netlayer/platform/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// Session modes.
constexpr i32 MODE_IDLE = 0, MODE_STARTING = 1, MODE_READY = 2, MODE_FAILED = 3, MODE_LEAVING = 4,
              MODE_LOST = 5, MODE_ENDED = 6, MODE_ONLINE_CHECK = 7, MODE_ONLINE_A = 8, MODE_ONLINE_B = 9,
              MODE_ONLINE_C = 10;
constexpr i32 NO_CHANGE = -1;

constexpr u32 END_LINK_LOST = 16;
constexpr u32 END_KEPT_ON_RESUME = 21;  // set by the resume handling; a lost link leaves it

// The image's table of the seven console item names, one word per item in registration order.
enum Item : u32 { ITEM_START, ITEM_STOP, ITEM_ACKNOWLEDGE, ITEM_MODE, ITEM_ADHOC, ITEM_WLAN_OFF, ITEM_PERCENT };

i32 mode() { return (i32)entry::net_connection_state.get(); }
void mode_set(i32 m) { entry::net_connection_state.set((u32)m); }
u32 item_name(Item i) { return rd32(entry::netsession_console_names + 4u * i); }
bool use_adhoc() { return entry::net_conn_word.get() != 0; }

bool network_up(i32 m) { return m == MODE_READY || (m >= MODE_ONLINE_CHECK && m <= MODE_ONLINE_C); }

// The mode the online step moves to for an online status: reaching the service makes the session
// ready, the three ways of failing are the three outcome modes in their order, and while the
// service is off or still being checked (and for any status past the failures) the mode stays.
i32 mode_for_online_status(u32 status) {
    switch (status) {
    case online_status::online: return MODE_READY;
    case online_status::refused: return MODE_ONLINE_A;
    case online_status::refused_other: return MODE_ONLINE_B;
    case online_status::failed: return MODE_ONLINE_C;
    default: return NO_CHANGE;  // off, checking, and anything past the failures
    }
}

void print(CpuContext& ctx, u32 text) { gcall<entry::console_printf>(ctx, text); }
}  // namespace

// Registers the start, stop and acknowledge commands and the four variables, in that order.
GUEST_FUNCTION(net_console_register, 0x088D8350) {
    gcall<entry::console_add_command_kind2>(ctx, item_name(ITEM_START), guest_entry_address(entry::netsession_cmd_start), 0u, 0u);
    gcall<entry::console_add_command_kind0>(ctx, item_name(ITEM_STOP), guest_entry_address(entry::netsession_cmd_stop), 0u, 0u);
    gcall<entry::console_add_command_kind0>(ctx, item_name(ITEM_ACKNOWLEDGE),
                                            guest_entry_address(entry::netsession_cmd_acknowledge), 0u, 0u);
    struct IntItem {
        Item item;
        u32 word, lo, hi, help;
    };
    const IntItem ints[] = {
        {ITEM_MODE, entry::net_connection_state.addr, 0, 10, entry::netsession_help_mode},
        {ITEM_ADHOC, entry::net_conn_word.addr, 0, 1, entry::netsession_help_adhoc},
    };
    for (const IntItem& v : ints) {
        gcall<entry::console_add_int>(ctx, item_name(v.item), v.word, v.lo, v.hi, 0u, 0u);
        gcall<entry::console_set_help>(ctx, item_name(v.item), v.help);
        gcall<entry::console_set_flag>(ctx, item_name(v.item));
    }
    gcall<entry::console_add_bool>(ctx, item_name(ITEM_WLAN_OFF), entry::wlan_off.addr, 0u, 0u);
    gcall<entry::console_set_flag>(ctx, item_name(ITEM_WLAN_OFF));
    gcall<entry::console_add_int>(ctx, item_name(ITEM_PERCENT), entry::connect_percent.addr, 0u, 100u, 0u, 0u);
    gcall<entry::console_set_help>(ctx, item_name(ITEM_PERCENT), u32{entry::netsession_help_percent});
    gcall<entry::console_set_flag>(ctx, item_name(ITEM_PERCENT));
}

// Early in every frame: the step the current mode asks for.
GUEST_FUNCTION(net_frame_begin, 0x088D84A8) {
    switch (mode()) {
    case MODE_STARTING: gcall<entry::netplat_adhoc_start_poll>(ctx); break;
    case MODE_READY: gcall<entry::netsession_step_ready>(ctx); break;
    case MODE_LEAVING:
    case MODE_LOST: gcall<entry::netsession_step_stopping>(ctx); break;
    case MODE_ONLINE_CHECK: gcall<entry::netsession_step_online>(ctx); break;
    default: break;  // idle, failed, ended, and anything above the online check
    }
}

// Later in every frame: the infrastructure start's poll while starting.
GUEST_FUNCTION(net_frame_end, 0x088D85A0) {
    if (mode() == MODE_STARTING) gcall<entry::netplat_infra_start_poll>(ctx);
}

GUEST_FUNCTION_DIRECT(netsession_step_ready) {
    gcall<entry::online_update>(ctx);
    gcall<entry::netplat_link_check>(ctx);
}

GUEST_FUNCTION_DIRECT(netsession_step_stopping) { gcall<entry::netplat_stop_step>(ctx); }

// The online service is being reached: its status may settle the mode; the percentage follows the
// check while the mode stays and drops to 0 once it moves on.
GUEST_FUNCTION_DIRECT(netsession_step_online) {
    gcall<entry::online_update>(ctx);
    const i32 next = mode_for_online_status(entry::net_page_word.get());
    if (next != NO_CHANGE) mode_set(next);
    entry::connect_percent.set(mode() == MODE_ONLINE_CHECK ? (i32)entry::check_percent.get() : 0);
}

// a0 value (1 ad hoc, 0 infrastructure), a1 and a2 flags: either flag asks for the usage text.
// v0 = 1 when the start began or the text was shown.
GUEST_FUNCTION_ENTRY_UNKNOWN(netsession_cmd_start) {
    const u32 value = ctx.a0();
    if ((ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0) {
        print(ctx, entry::netsession_start_usage);
        return void(ctx.v0() = 1);
    }
    if (value >= 2) {
        print(ctx, entry::netsession_start_refused);
        return void(ctx.v0() = 0);
    }
    if (gcall<entry::netsession_can_start>(ctx) == 0) return void(ctx.v0() = 0);
    entry::net_conn_word.set(value);
    gcall<entry::netplat_start>(ctx);
    mode_set(MODE_STARTING);
    ctx.v0() = 1;
}

// a0 flag: shows its text instead. v0 = 1 when the network is being taken down (or the text was
// shown), 0 when it was not up.
GUEST_ENTRY_RULE(netsession_cmd_stop, call net_shutdown 2, call net_shutdown -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(netsession_cmd_stop) {
    if ((ctx.a0() & 0xFFu) != 0) {
        print(ctx, entry::netsession_stop_text);
        return void(ctx.v0() = 1);
    }
    if (gcall<entry::net_mode_in_2_or_7_to_10>(ctx) == 0) return void(ctx.v0() = 0);
    if (!use_adhoc()) gcall<entry::online_shutdown>(ctx);
    gcall<entry::netplat_disconnect>(ctx);
    mode_set(MODE_LEAVING);
    ctx.v0() = 1;
}

// a0 flag: shows its text instead. v0 = 1 when an ended session was acknowledged.
GUEST_FUNCTION_ENTRY_UNKNOWN(netsession_cmd_acknowledge) {
    if ((ctx.a0() & 0xFFu) != 0) {
        print(ctx, entry::netsession_ack_text);
        return void(ctx.v0() = 1);
    }
    if (mode() != MODE_ENDED) return void(ctx.v0() = 0);
    mode_set(MODE_IDLE);
    ctx.v0() = 1;
}

// At the game's end: the network goes down when it is up.
GUEST_FUNCTION(net_shutdown, 0x088D85D4) {
    if (gcall<entry::net_mode_in_2_or_7_to_10>(ctx) != 0) gcall<entry::netsession_cmd_stop>(ctx, 0u);
}

// v0 = whether the network is up.
GUEST_FUNCTION(net_mode_in_2_or_7_to_10, 0x088D8788) { ctx.v0() = network_up(mode()) ? 1u : 0u; }

// v0 = whether a start may begin: nothing runs, or the last start failed or ended.
GUEST_FUNCTION_DIRECT(netsession_can_start) {
    const i32 m = mode();
    ctx.v0() = m == MODE_IDLE || m == MODE_FAILED || m == MODE_ENDED ? 1u : 0u;
}

// a0 success byte: how the platform's start ended.
GUEST_FUNCTION_DIRECT(netsession_start_result) {
    if ((ctx.a0() & 0xFFu) == 0) return mode_set(MODE_FAILED);
    if (use_adhoc()) return mode_set(MODE_READY);
    mode_set(MODE_ONLINE_CHECK);
    gcall<entry::online_start>(ctx);
}

// The platform finished taking the network down: a requested stop ends idle, any other waits to
// be acknowledged.
GUEST_FUNCTION_DIRECT(netsession_stop_finished) { mode_set(mode() == MODE_LEAVING ? MODE_IDLE : MODE_ENDED); }

// The link went away: a connected networked session ends with its reason, and the network goes
// down.
GUEST_FUNCTION_DIRECT(netsession_link_lost) {
    if (!use_adhoc()) gcall<entry::online_shutdown>(ctx);
    if (entry::net_msg_pool.get() != 0 && entry::net_session_networked.get() != 0 && entry::net_connected.get() != 0) {
        entry::net_connected.set(0);
        if (entry::net_step_word.get() != END_KEPT_ON_RESUME) entry::net_step_word.set(END_LINK_LOST);
    }
    gcall<entry::netplat_disconnect>(ctx);
    mode_set(MODE_LOST);
}

// Leaves a ready session. v0 = 1 when it did.
GUEST_FUNCTION(net_error_acknowledge, 0x088D88FC) {
    if (mode() != MODE_READY) return void(ctx.v0() = 0);
    gcall<entry::netsession_link_lost>(ctx);
    ctx.v0() = 1;
}
