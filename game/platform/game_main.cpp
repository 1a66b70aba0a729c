// The game's main function, the steps the platform layer adds to the engine's pre-init and
// shutdown lists, and the platform record those steps share with the system-callback thread.
#include <initializer_list>
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/platform/platform.h"
#include "game/players/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 CALLBACK_THREAD_PRIORITY = 16;
constexpr u32 CALLBACK_THREAD_STACK = 0x1000;
constexpr u32 THREAD_ATTR_VFPU = 0x4000;

constexpr u32 EVENT_ATTR_WAIT_MULTIPLE = 0x200;
constexpr u32 MS_UNREGISTER_CALLBACK = 0x02415822u;  // devctl command

// Utility modules: AV codec, SAS core, ATRAC3+ and MPEG base, whose results are not looked at.
constexpr u32 MEDIA_MODULES[] = {0x300, 0x301, 0x302, 0x303};
// Net common, net ad hoc and net inet: a failure is printed with the image's format line.
struct NetModule {
    u32 id;
    u32 failure_format;
};
constexpr NetModule NET_MODULES[] = {{0x100, entry::net_common_load_failed_format},
                                     {0x101, entry::net_adhoc_load_failed_format},
                                     {0x102, entry::net_inet_load_failed_format}};
}  // namespace

// Called by the start-up code (libc_start) after the static constructors; returns 0.
GUEST_FUNCTION_DIRECT(game_main) {
    fcr_write(ctx, 31, 0);
    gcall<entry::start_system_callback_thread>(ctx);
    gcall<entry::engine_platform_init>(ctx);
    gcall<entry::game_setup>(ctx);
    gcall<entry::engine_init_subsystems>(ctx);
    gcall<entry::game_init>(ctx);
    while ((gcall<entry::game_frame>(ctx) & 0xFFu) != 0) {
    }
    gcall<entry::game_shutdown>(ctx);
    gcall<entry::engine_shutdown_subsystems>(ctx);
    ctx.v0() = 0;
}

// Neither result is checked: without the thread the game runs without its callbacks.
GUEST_FUNCTION_DIRECT(start_system_callback_thread) {
    const u32 id = gsyscall<sys::sceKernelCreateThread>(ctx, entry::system_callback_thread_name,
                                                        entry::system_callback_thread, CALLBACK_THREAD_PRIORITY,
                                                        CALLBACK_THREAD_STACK, THREAD_ATTR_VFPU, 0u);
    gsyscall<sys::sceKernelStartThread>(ctx, id, 0u, 0u);
}

// The platform layer's step in the engine's pre-init list.
GUEST_FUNCTION(platform_preinit, 0x08937190) {
    gcall<entry::platform_record_main_thread>(ctx);
    gcall<entry::platform_start>(ctx);
    for (u32 module : MEDIA_MODULES) gsyscall<sys::sceUtilityLoadModule>(ctx, module);
    for (const NetModule& m : NET_MODULES) {
        const u32 r = gsyscall<sys::sceUtilityLoadModule>(ctx, m.id);
        if ((i32)r < 0) gsyscall<sys::sceKernelPrintf>(ctx, m.failure_format, r);
    }
}

GUEST_FUNCTION_DIRECT(platform_record_main_thread) {
    entry::main_thread_id.set(gsyscall<sys::sceKernelGetThreadId>(ctx));
}

// Marks the platform up and releases the system-callback thread, which waits for the event bit.
GUEST_FUNCTION_DIRECT(platform_start) {
    entry::platform_running.set(1);
    gsyscall<sys::sceKernelSetEventFlag>(ctx, entry::platform_event_id.get(), 1u);
    gcall<entry::volatile_lock>(ctx);
}

// The platform layer's step in the engine's shutdown list.
GUEST_FUNCTION(platform_shutdown, 0x0893724C) { gcall<entry::platform_release>(ctx); }

// Every result is ignored.
GUEST_FUNCTION_DIRECT(platform_release) {
    gcall<entry::volatile_release_all>(ctx);
    gsyscall<sys::sceIoDevctl>(ctx, entry::ms_device_name, MS_UNREGISTER_CALLBACK, entry::ms_callback_id.addr, 4u,
                               0u, 0u);
    gsyscall<sys::sceUmdUnRegisterUMDCallBack>(ctx, entry::umd_callback_id.get());
    gsyscall<sys::scePowerUnregisterCallback>(ctx, 0u);
    for (const GuestVar<u32>& word : {entry::ms_callback_id, entry::umd_callback_id, entry::power_callback_id,
                                      entry::exit_callback_id})
        gsyscall<sys::sceKernelDeleteCallback>(ctx, word.get());
    entry::suspend_reasons.set(0);
}

GUEST_FUNCTION_DIRECT(is_main_thread) {
    const auto id = gsyscall<sys::sceKernelGetThreadId>(ctx);
    ctx.v0() = id == entry::main_thread_id.get() ? 1u : 0u;
}

// A small engine module whose four hooks (pre-init, per frame, shutdown, one extra) do nothing.
GUEST_FUNCTION_DIRECT(module_c_preinit_hook) {}
GUEST_FUNCTION_DIRECT(module_c_frame_hook) {}
GUEST_FUNCTION_DIRECT(module_c_shutdown_hook) {}
GUEST_FUNCTION_DIRECT(module_c_extra_hook) {}

// The game's debug print in this build: a format and up to seven argument words, no output.
GUEST_FUNCTION_DIRECT(debug_print_disabled) {}

// The platform source file's static objects: the platform lock and event flag. The image's
// constructor and destructor lists reach the two wrappers, whose entries are not known yet.
GUEST_STATIC_INIT(platform_statics) {
    if (construct) {
        const u32 sema = gsyscall<sys::sceKernelCreateSema>(ctx, entry::platform_lock_name, 0u, 1u, 1u, 0u);
        set(entry::platform_lock, rmutex::sema, sema);
        set(entry::platform_lock, rmutex::owner, -1);
        set(entry::platform_lock, rmutex::count, 0);
        entry::platform_event_id.set(
            gsyscall<sys::sceKernelCreateEventFlag>(ctx, entry::platform_event_name, EVENT_ATTR_WAIT_MULTIPLE, 0u, 0u));
        entry::platform_running.set(0);
    } else {
        gsyscall<sys::sceKernelDeleteEventFlag>(ctx, entry::platform_event_id.get());
        gsyscall<sys::sceKernelDeleteSema>(ctx, get(entry::platform_lock, rmutex::sema));
    }
}
