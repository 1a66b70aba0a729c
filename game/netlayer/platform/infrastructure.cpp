// Starting and stopping the console's network for the session mode. Ad hoc networking has its own
// control; infrastructure mode starts the network, inet, resolver and access-point modules, then
// runs the system's network set-up dialog where the player picks an access point; the start has
// worked when that dialog is gone and the console holds an address. The access-point handler keeps two
// flags current for the start poll and the link check.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"

namespace {
// Access-point control states and events as the handler receives them.
constexpr u32 APCTL_DISCONNECTED = 0, APCTL_GOT_ADDRESS = 4, APCTL_EVENT_ERROR = 5;
constexpr u32 STATUS_ADDRESS = 1u, STATUS_ERROR = 2u;  // bits of apctl_status

// The network set-up dialog: its kind for the dialog driver, and the words of its block.
constexpr u32 NETCONF_KIND = 13;
constexpr u32 NETCONF_BLOCK_SIZE = 68;
constexpr u32 NETCONF_ACTION_AT = 48, NETCONF_CLEARED_AT = 56;
constexpr u32 NETCONF_ACTION = 3;
constexpr u32 DIALOG_REFUSED = 4;
constexpr u32 DIALOG_RUNNING = 1;

// The modules' start parameters.
constexpr u32 START_PRIORITY = 64;
constexpr u32 NET_POOL_SIZE = 0x20000, NET_CALLOUT_PRIORITY = 0x12, NET_NETINTR_PRIORITY = 0x11;
constexpr u32 APCTL_STACK = 0x2000, APCTL_PRIORITY = 0x13;
}  // namespace

// Starts the network of the kind the session asked for. v0 = 1: how it went shows in the polls.
GUEST_FUNCTION_DIRECT(netplat_start) {
    entry::wlan_off.set(gsyscall<sys::sceWlanGetSwitchState>(ctx) == 0 ? 1 : 0);
    entry::start_time.set(entry::unit_count.get());
    if (entry::net_conn_word.get() != 0) {
        gcall<entry::netplat_adhoc_init>(ctx);
        gcall<entry::netplat_adhoc_connect>(ctx, u32{entry::adhoc_group_name});
    } else {
        gcall<entry::netplat_infra_start>(ctx);
    }
    ctx.v0() = 1;
}

// The modules, then the dialog. When a module does not start, nothing more happens here and the
// next poll reports the failure.
GUEST_FUNCTION_DIRECT(netplat_infra_start) {
    if ((i32)gcall<entry::netplat_inet_init>(ctx) != 0) return;
    entry::netconf_running.set(1);
    entry::infra_started.set(1);
    gcall<entry::netplat_netconf_open>(ctx);
}

// v0 = 0 when the four modules started, else the first error (and the started ones are stopped).
GUEST_FUNCTION_DIRECT(netplat_inet_init) {
    gsyscall<sys::sceKernelChangeThreadPriority>(ctx, 0u, START_PRIORITY);
    i32 r = (i32)gsyscall<sys::sceNetInit>(ctx, NET_POOL_SIZE, NET_CALLOUT_PRIORITY, 0u, NET_NETINTR_PRIORITY, 0u);
    if (r < 0) return void(ctx.v0() = (u32)r);
    r = (i32)gsyscall<sys::sceNetInetInit>(ctx);
    if (r >= 0) r = (i32)gsyscall<sys::sceNetResolverInit>(ctx);
    if (r >= 0) r = (i32)gcall<entry::netplat_apctl_init>(ctx);
    if (r >= 0) return void(ctx.v0() = 0);
    gcall<entry::netplat_inet_term>(ctx);
    ctx.v0() = (u32)r;
}

// v0 = the handler's id, or a negative error (access-point control is stopped again when the
// handler could not be added).
GUEST_FUNCTION_DIRECT(netplat_apctl_init) {
    const i32 r = (i32)gsyscall<sys::sceNetApctlInit>(ctx, APCTL_STACK, APCTL_PRIORITY);
    if (r < 0) return void(ctx.v0() = (u32)r);
    entry::apctl_status.set(0u);
    const i32 id = (i32)gsyscall<sys::sceNetApctlAddHandler>(ctx, guest_entry_address(entry::netplat_apctl_handler), 0u);
    if (id < 0) gcall<entry::apctl_shutdown>(ctx);
    else entry::apctl_handler_id.set(id);
    ctx.v0() = (u32)id;
}

// a0 old state, a1 new state, a2 event, a3 error, t0 argument: on the system's callback thread.
GUEST_FUNCTION_ENTRY_UNKNOWN(netplat_apctl_handler) {
    const u32 state = ctx.a1(), event = ctx.a2();
    if (state == APCTL_GOT_ADDRESS) {
        entry::apctl_status.set(entry::apctl_status.get() | STATUS_ADDRESS);
        entry::ap_connected.set(1);
    } else if (state == APCTL_DISCONNECTED) {
        if (event == APCTL_EVENT_ERROR) entry::apctl_status.set(entry::apctl_status.get() | STATUS_ERROR);
        entry::ap_connected.set(0);
        entry::apctl_status.set(entry::apctl_status.get() & ~STATUS_ADDRESS);
    }
}

// v0 = how starting the dialog went (4 when another dialog is open).
GUEST_FUNCTION_DIRECT(netplat_netconf_open) {
    u32 status = DIALOG_REFUSED;
    if (entry::sysdlg_kind.get() == 0) {
        const u32 block = entry::sysdlg_netconf_block;
        gcall<entry::sysdlg_param_header>(ctx, NETCONF_BLOCK_SIZE, block);
        wr32(block + NETCONF_ACTION_AT, NETCONF_ACTION);
        wr32(block + NETCONF_CLEARED_AT, 0u);
        status = gcall<entry::sysdlg_start>(ctx, NETCONF_KIND, block);
    }
    entry::sysdlg_result.set(status);
    ctx.v0() = status;
}

// Runs the open dialogs for a frame; the set-up dialog counts as closed once they stop running.
GUEST_FUNCTION_DIRECT(netplat_netconf_poll) {
    if (gcall<entry::sysdlg_update>(ctx) != DIALOG_RUNNING) entry::netconf_running.set(0);
}

// While the session is starting in infrastructure mode: once the dialog has closed, the start
// succeeded when an address is held; otherwise the modules stop again.
GUEST_FUNCTION_DIRECT(netplat_infra_start_poll) {
    if (entry::net_conn_word.get() != 0) return;
    gcall<entry::netplat_netconf_poll>(ctx);
    if (entry::netconf_running.get() != 0) return;
    const u32 ok = entry::ap_connected.get();
    if (ok == 0) gcall<entry::netplat_infra_stop>(ctx);
    gcall<entry::netsession_start_result>(ctx, ok);
}

// Takes the network of the session's kind down.
GUEST_FUNCTION_DIRECT(netplat_disconnect) {
    switch (entry::net_conn_word.get()) {
    case 0: gcall<entry::netplat_infra_stop>(ctx); break;
    case 1: gcall<entry::netplat_adhoc_disconnect>(ctx); break;
    default: break;
    }
}

GUEST_FUNCTION_DIRECT(netplat_infra_stop) {
    gcall<entry::netplat_inet_term>(ctx);
    entry::infra_started.set(0);
    entry::ap_connected.set(0);
    entry::netconf_running.set(0);
}

GUEST_FUNCTION_DIRECT(netplat_netconf_running) { ctx.v0() = entry::netconf_running.get(); }
GUEST_FUNCTION_DIRECT(netplat_ap_connected) { ctx.v0() = entry::ap_connected.get(); }
