// Bringing the console's ad hoc networking up and down: three system modules (base networking,
// PDP sockets and group control) start in a fixed order, the game joins its group, a small state word follows the
// control module (polled each frame and told by the control event handler), and the modules go
// down again in reverse order. The word is shared with the system's callback thread, so every
// write outside start and tear-down happens under its semaphore.
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/platform/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 MODULE_PAUSE_US = 30000;  // the sleep around each module call
constexpr u32 START_GIVE_UP_MS = 10000;
constexpr u32 NO_TIMEOUT = 0;
constexpr u32 NET_POOL_SIZE = 0x20000, NET_CALLOUT_PRIO = 0x12, NET_STACK = 0, NET_EVENT_PRIO = 0x11, NET_EVENT_STACK = 0;
constexpr u32 CTL_STACK = 0x2000, CTL_PRIO = 0x13;
constexpr u32 PRIO_WHILE_UP = 64, PRIO_NORMAL = 32;
constexpr u32 CTL_DISCONNECTED = 0, CTL_CONNECTED = 1;
constexpr i32 END_REASON_WLAN_OFF = 20;

void pause(CpuContext& ctx) { gsyscall<sys::sceKernelDelayThread>(ctx, MODULE_PAUSE_US); }

bool wlan_switch_off(CpuContext& ctx) { return gsyscall<sys::sceWlanGetSwitchState>(ctx) == 0; }

// Writes the state word under its semaphore.
void set_state_locked(CpuContext& ctx, i32 v) {
    gcall<entry::netplat_state_lock>(ctx);
    entry::adhoc_state.set(v);
    gcall<entry::netplat_state_unlock>(ctx);
}

u32 semaphore_create(CpuContext& ctx, u32 name) { return gsyscall<sys::sceKernelCreateSema>(ctx, name, 0u, 1u, 1u, 0u); }
}  // namespace

i32 netplat_adhoc_state_get(CpuContext& ctx) {
    if (entry::adhoc_state_sema.get() == -1) return entry::adhoc_state.get();
    gcall<entry::netplat_state_lock>(ctx);
    const i32 v = entry::adhoc_state.get();
    gcall<entry::netplat_state_unlock>(ctx);
    return v;
}

GUEST_FUNCTION_DIRECT(netplat_state_lock) {
    gsyscall<sys::sceKernelWaitSema>(ctx, (u32)entry::adhoc_state_sema.get(), 1u, NO_TIMEOUT);
}
GUEST_FUNCTION_DIRECT(netplat_state_unlock) { gsyscall<sys::sceKernelSignalSema>(ctx, (u32)entry::adhoc_state_sema.get(), 1u); }
// As the lock, but callbacks run while it waits.
GUEST_FUNCTION_DIRECT(netplat_state_lock_cb) {
    gsyscall<sys::sceKernelWaitSemaCB>(ctx, (u32)entry::adhoc_state_sema.get(), 1u, NO_TIMEOUT);
}

// Starts the three modules and registers the control handler. Modules already up (state not 0)
// are left alone. A module that refuses to start stops the sequence with the state at 1; the
// start poll's time-out then tears down what did start.
GUEST_FUNCTION_DIRECT(netplat_adhoc_init) {
    if (netplat_adhoc_state_get(ctx) != ADHOC_DOWN) return;
    entry::adhoc_state.set(ADHOC_UP);
    pause(ctx);
    if ((i32)gsyscall<sys::sceNetInit>(ctx, NET_POOL_SIZE, NET_CALLOUT_PRIO, NET_STACK, NET_EVENT_PRIO, NET_EVENT_STACK) < 0)
        return;
    pause(ctx);
    if ((i32)gsyscall<sys::sceNetAdhocInit>(ctx) < 0) return;
    pause(ctx);
    if ((i32)gsyscall<sys::sceNetAdhocctlInit>(ctx, CTL_STACK, CTL_PRIO, entry::adhocctl_product) < 0) return;
    pause(ctx);
    const i32 id = (i32)gsyscall<sys::sceNetAdhocctlAddHandler>(ctx, guest_entry_address(entry::netplat_adhocctl_handler), 0u);
    if (id < 0) return;
    entry::adhocctl_handler_id.set(id);
    pause(ctx);
    gsyscall<sys::sceKernelChangeThreadPriority>(ctx, entry::main_thread_id.get(), PRIO_WHILE_UP);
    pause(ctx);
    if (entry::adhoc_state_sema.get() < 0) {
        const i32 sema = (i32)semaphore_create(ctx, entry::adhoc_sema_name);
        entry::adhoc_state_sema.set(sema);
        if (sema < 0)
            gsyscall<sys::sceKernelPrintf>(ctx, entry::adhoc_sema_failed_format, entry::adhoc_sema_failed_text, (u32)sema);
    }
}

namespace {
// The 8-byte ad hoc group name, copied as two words.
namespace group_name {
constexpr Field<u32, 0> word0;
constexpr Field<u32, 4> word1;
constexpr u32 size = 8;
static_assert(fields_fit(size, word0, word1));
}  // namespace group_name
}  // namespace

// a0 = the 8-byte group name.
GUEST_FUNCTION_DIRECT(netplat_adhoc_connect) {
    GuestFrame frame(ctx, group_name::size);
    set(frame.base(), group_name::word0, get(ctx.a0(), group_name::word0));
    set(frame.base(), group_name::word1, get(ctx.a0(), group_name::word1));
    if ((i32)gsyscall<sys::sceNetAdhocctlConnect>(ctx, frame.base()) >= 0) set_state_locked(ctx, ADHOC_CONNECTING);
}

GUEST_FUNCTION_DIRECT(netplat_adhoc_disconnect) {
    if ((i32)gsyscall<sys::sceNetAdhocctlDisconnect>(ctx) >= 0) set_state_locked(ctx, ADHOC_DISCONNECTING);
}

// One step of the state word: the switch, then the control module's own state.
GUEST_FUNCTION_DIRECT(netplat_adhoc_step) {
    if (wlan_switch_off(ctx)) {
        set_state_locked(ctx, ADHOC_WLAN_OFF);
        return;
    }
    recursive_lock(ctx, entry::adhoc_step_mutex);
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0u);
    if ((i32)gsyscall<sys::sceNetAdhocctlGetState>(ctx, frame.base()) < 0) {
        recursive_unlock(ctx, entry::adhoc_step_mutex);
        return;
    }
    const u32 control = rd32(frame.base());
    gcall<entry::netplat_state_lock>(ctx);
    switch (entry::adhoc_state.get()) {
    case ADHOC_CONNECTING:  // has the group been joined?
        if (control == CTL_CONNECTED) entry::adhoc_state.set(ADHOC_CONNECTED);
        break;
    case ADHOC_CONNECTED:  // has it been left, on request or not?
    case ADHOC_DISCONNECTING:
        if (control == CTL_DISCONNECTED) entry::adhoc_state.set(ADHOC_UP);
        break;
    default: break;
    }
    gcall<entry::netplat_state_unlock>(ctx);
    recursive_unlock(ctx, entry::adhoc_step_mutex);
}

// a0 event, a1 error, a2 argument. The system calls it from its own callback thread. Only an error while
// the group is being joined changes anything: the join failed.
GUEST_FUNCTION_ENTRY_UNKNOWN(netplat_adhocctl_handler) {
    const u32 event = ctx.a0(), error = ctx.a1();
    if (error == 0) {
        gsyscall<sys::sceKernelPrintf>(ctx, entry::adhocctl_event_format, event);
        return;
    }
    if (entry::adhoc_state.get() == ADHOC_CONNECTING) set_state_locked(ctx, ADHOC_UP);
    gsyscall<sys::sceKernelPrintf>(ctx, entry::adhocctl_error_format, error, event);
}

// Session mode 1 in ad hoc play: waits for the group, giving up with the switch off or after ten
// seconds.
GUEST_FUNCTION_DIRECT(netplat_adhoc_start_poll) {
    if (entry::net_conn_word.get() != 1) return;
    const bool off = wlan_switch_off(ctx);
    entry::wlan_off.set(off ? 1 : 0);
    gcall<entry::netplat_adhoc_step>(ctx);
    if (off || entry::unit_count.get() - entry::start_time.get() > START_GIVE_UP_MS) {
        gcall<entry::netplat_adhoc_term>(ctx);
        gcall<entry::netsession_start_result>(ctx, 0u);
        return;
    }
    if (netplat_adhoc_state_get(ctx) == ADHOC_CONNECTED) gcall<entry::netsession_start_result>(ctx, 1u);
}

// Stops the modules in reverse order, only from state 1 (out of the group) or 8 (switch off). A
// module that refuses to stop ends the sequence and keeps the state.
GUEST_FUNCTION_DIRECT(netplat_adhoc_term) {
    const i32 st = netplat_adhoc_state_get(ctx);
    if (st != ADHOC_UP && st != ADHOC_WLAN_OFF) return;
    pause(ctx);
    if ((i32)gsyscall<sys::sceNetAdhocctlDelHandler>(ctx, (u32)entry::adhocctl_handler_id.get()) < 0) return;
    pause(ctx);
    if ((i32)gsyscall<sys::sceNetAdhocctlTerm>(ctx) < 0) return;
    pause(ctx);
    if ((i32)gsyscall<sys::sceNetAdhocTerm>(ctx) < 0) return;
    pause(ctx);
    if ((i32)gsyscall<sys::sceNetTerm>(ctx) < 0) return;
    pause(ctx);
    gsyscall<sys::sceKernelChangeThreadPriority>(ctx, entry::main_thread_id.get(), PRIO_NORMAL);
    pause(ctx);
    if (entry::adhoc_state_sema.get() >= 0) {
        gcall<entry::netplat_state_lock_cb>(ctx);
        const i32 id = entry::adhoc_state_sema.get();
        entry::adhoc_state_sema.set(-1);
        gsyscall<sys::sceKernelDeleteSema>(ctx, (u32)id);
    }
    entry::adhoc_state.set(ADHOC_DOWN);
}

// Session modes 4 and 5: waits until the group is left (or the switch is off), then tears down.
GUEST_FUNCTION_DIRECT(netplat_stop_step) {
    if (entry::net_conn_word.get() == 0) {  // infrastructure: already stopped
        gcall<entry::netsession_stop_finished>(ctx);
        return;
    }
    gcall<entry::netplat_adhoc_step>(ctx);
    if (netplat_adhoc_state_get(ctx) == ADHOC_UP || netplat_adhoc_state_get(ctx) == ADHOC_WLAN_OFF) {
        gcall<entry::netplat_adhoc_term>(ctx);
        gcall<entry::netsession_stop_finished>(ctx);
    }
}

// Session mode 2: reports a lost link, with its own reason when the switch was turned off.
GUEST_FUNCTION_DIRECT(netplat_link_check) {
    auto switched_off = [&] {
        entry::wlan_off.set(1);
        gcall<entry::netsession_link_lost>(ctx);
        entry::net_step_word.set((u32)END_REASON_WLAN_OFF);
    };
    if (entry::net_conn_word.get() == 0) {
        if (wlan_switch_off(ctx)) switched_off();
        else if (entry::ap_connected.get() == 0) gcall<entry::netsession_link_lost>(ctx);
        return;
    }
    gcall<entry::netplat_adhoc_step>(ctx);
    const i32 st = netplat_adhoc_state_get(ctx);
    if (st == ADHOC_UP) gcall<entry::netsession_link_lost>(ctx);
    else if (st == ADHOC_WLAN_OFF) switched_off();
}

// The platform file's static objects: the step mutex's semaphore.
GUEST_STATIC_INIT(netplat_static_init) {
    const u32 m = entry::adhoc_step_mutex;
    if (construct) {
        set(m, rmutex::sema, semaphore_create(ctx, entry::adhoc_step_sema_name));
        set(m, rmutex::count, 0);
        set(m, rmutex::owner, -1);
    } else {
        gsyscall<sys::sceKernelDeleteSema>(ctx, get(m, rmutex::sema));
    }
}
