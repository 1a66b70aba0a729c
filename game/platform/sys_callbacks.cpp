// The system-callback thread and the game's suspend bookkeeping. One thread owns the four PSP
// callbacks (power switch, UMD drive, memory stick, exit request) and spends the run in sleeps
// that deliver them. Suspension is counted by reason bits: only the step from no reason to some
// reason pauses the game's services, and only the step back to no reason restarts them.
#include "game/engine/entries.h"
#include "game/platform/platform.h"
#include "game/sound/device/entries.h"
#include "game/toolkit/toolkit.h"
#include <initializer_list>
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 POWER_SUSPENDING = 0x10000;
constexpr u32 POWER_RESUMING = 0x20000;
constexpr u32 POWER_RESUME_COMPLETE = 0x40000;
constexpr u32 POWER_STANDBY = 0x80000;

constexpr u32 UMD_INITING = 0x08;
constexpr u32 UMD_STATE_BITS = 0x3F;
constexpr u32 UMD_STATE_READY = 0x32;  // present, inited and ready, nothing else

constexpr u32 MS_INSERTED_BIT = 1;
constexpr u32 MS_REGISTER_CALLBACK = 0x02415821u;  // devctl command of the memory-stick device
constexpr u32 SERVICE_SLEEP_US = 20000;
constexpr u32 EXIT_PAUSE_US = 10000;
constexpr u32 SEMA_HELD = 0x800201ADu;  // poll result while another thread holds the semaphore
constexpr i32 SUSPEND_HOLDER_TAG = 1000;

constexpr u32 NET_STEP_RECONNECT = 21;
constexpr u32 NET_STEP_WAITING = 16;
constexpr u32 NET_STATE_IN_GAME = 6;

// The four callbacks in creation order, with their id words and image names.
struct CallbackSpec {
    GuestVar<u32> id;
    u32 name;
    const GuestEntry& fn;
};
const CallbackSpec CALLBACKS[] = {
    {entry::power_callback_id, entry::power_callback_name, entry::power_callback},
    {entry::umd_callback_id, entry::umd_callback_name, entry::umd_callback},
    {entry::ms_callback_id, entry::ms_callback_name, entry::ms_callback},
    {entry::exit_callback_id, entry::exit_callback_name, entry::exit_callback},
};

// The clean-up order shared by the later failures: memory stick, UMD, power, exit.
void delete_all_callbacks(CpuContext& ctx) {
    for (const GuestVar<u32>& w : {entry::ms_callback_id, entry::umd_callback_id, entry::power_callback_id,
                                   entry::exit_callback_id})
        gsyscall<sys::sceKernelDeleteCallback>(ctx, w.get());
}

bool failed(u32 r) { return (i32)r < 0; }
}  // namespace

// ---- The callback thread ------------------------------------------------------------------------
GUEST_FUNCTION(system_callback_thread, 0x08937500) {
    fcr_write(ctx, 31, 0);
    for (u32 i = 0; i < 4; ++i) {
        const CallbackSpec& c = CALLBACKS[i];
        const u32 id = gsyscall<sys::sceKernelCreateCallback>(ctx, c.name, c.fn, 0u);
        c.id.set(id);
        if (failed(id)) {
            for (u32 k = i; k-- > 0;) gsyscall<sys::sceKernelDeleteCallback>(ctx, CALLBACKS[k].id.get());
            return void(ctx.v0() = id);
        }
    }
    u32 r = gsyscall<sys::sceUmdRegisterUMDCallBack>(ctx, entry::umd_callback_id.get());
    if (failed(r)) {
        gsyscall<sys::scePowerUnregisterCallback>(ctx, 0u);
        delete_all_callbacks(ctx);
        return void(ctx.v0() = r);
    }
    // Undoes the two registrations that precede a failed exit registration or devctl.
    auto unregister_and_delete = [&](u32 err) {
        gsyscall<sys::sceUmdUnRegisterUMDCallBack>(ctx, entry::umd_callback_id.get());
        gsyscall<sys::scePowerUnregisterCallback>(ctx, 0u);
        delete_all_callbacks(ctx);
        ctx.v0() = err;
    };
    r = gsyscall<sys::sceKernelRegisterExitCallback>(ctx, entry::exit_callback_id.get());
    if (failed(r)) return unregister_and_delete(r);

    // Held here until the platform has started.
    gcall<entry::event_wait>(ctx, entry::platform_event_id.addr);

    r = gsyscall<sys::scePowerRegisterCallback>(ctx, 0u, entry::power_callback_id.get());
    if (failed(r)) {
        delete_all_callbacks(ctx);
        return void(ctx.v0() = r);
    }
    r = gsyscall<sys::sceIoDevctl>(ctx, entry::ms_device_name, MS_REGISTER_CALLBACK, entry::ms_callback_id.addr, 4u,
                                   0u, 0u);
    if (failed(r)) return unregister_and_delete(r);

    for (;;) gsyscall<sys::sceKernelDelayThreadCB>(ctx, SERVICE_SLEEP_US);
}

// a0 count, a1 power flags. A resume that is still under way changes nothing.
GUEST_FUNCTION(power_callback, 0x0893744C) {
    const u32 flags = ctx.a1();
    if (flags & (POWER_SUSPENDING | POWER_RESUMING)) {
        if (flags & POWER_SUSPENDING) gcall<entry::platform_suspend>(ctx, 0u, 0u);
    } else if (flags & POWER_RESUME_COMPLETE) {
        gcall<entry::platform_resume>(ctx, 0u, 0u);
    } else if (flags & POWER_STANDBY) {
        gcall<entry::platform_suspend>(ctx, 0u, 0u);
    }
    ctx.v0() = 0;
}

// a0 count, a1 drive state. The drive's error code is only printed.
GUEST_FUNCTION(umd_callback, 0x0893729C) {
    const u32 state = ctx.a1();
    entry::umd_ready.set((state & UMD_STATE_BITS) == UMD_STATE_READY ? 1 : 0);
    if ((state & UMD_INITING) && gsyscall<sys::sceUmdCheckMedium>(ctx) != 0) {
        const u32 err = gsyscall<sys::sceUmdGetErrorStat>(ctx);
        gsyscall<sys::sceKernelPrintf>(ctx, entry::umd_error_format, entry::umd_error_text, err);
    }
    ctx.v0() = 0;
}

// a0 count, a1 1 inserted / 2 removed.
GUEST_FUNCTION(ms_callback, 0x089374D0) {
    if (ctx.a1() & MS_INSERTED_BIT) gcall<entry::ms_free_space_check>(ctx);
    ctx.v0() = 0;
}

// Takes the dialog lock and then the platform lock, so a dialog step or a platform section in
// progress on another thread finishes first; then ends the game. Should the exit return, both
// locks are given back.
GUEST_FUNCTION(exit_callback, 0x08937308) {
    gcall<entry::snd_output_close>(ctx);
    gsyscall<sys::sceKernelDelayThread>(ctx, EXIT_PAUSE_US);
    recursive_lock(ctx, entry::sysdlg_lock);
    recursive_lock(ctx, entry::platform_lock);
    gsyscall<sys::sceKernelExitGame>(ctx);
    recursive_unlock(ctx, entry::platform_lock);
    recursive_unlock(ctx, entry::sysdlg_lock);
    gsyscall<sys::sceKernelDelayThread>(ctx, EXIT_PAUSE_US);
    ctx.v0() = 0;
}

// ---- Suspend and resume ---------------------------------------------------------------------------
// The sound module's lock serialises both sequences; both ask the sound device's getter for it.

// a0 reason (0 power switch, 1 system dialogs), a1 quiet byte: a quiet suspension pauses only the
// movie player and the volatile memory.
GUEST_ENTRY_RULE(platform_suspend, call power_callback 1, call power_callback -3, call power_callback -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(platform_suspend) {
    const u32 reason = ctx.a0() & 31u;
    const bool quiet = (ctx.a1() & 0xFFu) != 0;
    const u32 lock = gcall<entry::snd_stream_lock_address>(ctx);
    recursive_lock(ctx, lock);
    const u32 was = entry::suspend_reasons.get();
    entry::suspend_reasons.set(was | (1u << reason));
    if (was != 0) return recursive_unlock(ctx, lock);
    if (!quiet) entry::paused.set(1);
    gcall<entry::movie_suspend>(ctx);
    if (!quiet) {
        gcall<entry::sound_pause_streams>(ctx);
        gcall<entry::device_suspend>(ctx);
    }
    gcall<entry::volatile_suspend>(ctx);
    gcall<entry::suspend_hook>(ctx, quiet ? 1u : 0u);
    recursive_unlock(ctx, lock);
}

GUEST_ENTRY_RULE(platform_resume, call power_callback 2, call power_callback -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(platform_resume) {
    const u32 reason = ctx.a0() & 31u;
    const bool quiet = (ctx.a1() & 0xFFu) != 0;
    const u32 lock = gcall<entry::snd_stream_lock_address>(ctx);
    recursive_lock(ctx, lock);
    entry::suspend_reasons.set(entry::suspend_reasons.get() & ~(1u << reason));
    if (entry::suspend_reasons.get() != 0) return recursive_unlock(ctx, lock);
    gcall<entry::volatile_resume>(ctx);
    gcall<entry::movie_resume>(ctx);
    if (quiet) return recursive_unlock(ctx, lock);
    gcall<entry::device_resume>(ctx);
    gcall<entry::sound_resume_streams>(ctx);
    entry::paused.set(0);
    if (reason == 0) {
        // A network session that was connecting or waiting is sent to its reconnect step.
        const u32 state = entry::net_connection_state.get();
        if (state == 1 || state == 2 || state == 5 ||
            (state == NET_STATE_IN_GAME && entry::net_step_word.get() == NET_STEP_WAITING))
            entry::net_step_word.set(NET_STEP_RECONNECT);
    }
    gcall<entry::resume_hook>(ctx, 0u);
    recursive_unlock(ctx, lock);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(umd_ready_get) { ctx.v0() = entry::umd_ready.get(); }

// Holds the disc device for the whole suspension; reads that finish meanwhile stop at the gate.
// A failed wait is ignored: the gate is set all the same.
GUEST_FUNCTION_ENTRY_UNKNOWN(device_suspend) {
    const u32 sema = (u32)entry::device_sema.get();
    const u32 r = gsyscall<sys::sceKernelPollSema>(ctx, sema, 1u);
    if (r == SEMA_HELD && gsyscall<sys::sceKernelWaitSema>(ctx, sema, 1u, 0u) == 0)
        entry::device_holder.set(SUSPEND_HOLDER_TAG);
    entry::device_suspend_gate.set(1);
}

// Always signals, also when the suspend took the semaphore through its poll.
GUEST_FUNCTION_ENTRY_UNKNOWN(device_resume) {
    entry::device_suspend_gate.set(0);
    entry::device_holder.set(0);
    gsyscall<sys::sceKernelSignalSema>(ctx, (u32)entry::device_sema.get(), 1u);
}
