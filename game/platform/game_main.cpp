// The game's main function and the platform layer's own start-up and shutdown steps, which the
// engine's pre-init and shutdown lists run, with the platform record they share with the
// system-callback thread.
#include <initializer_list>
#include "game/platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"

namespace {
// Callees of the main function, reached through their guest entries.
constexpr u32 ENGINE_PLATFORM_INIT = 0x088496BCu;        // the engine's pre-init list
constexpr u32 GAME_SETUP = 0x089F17BCu;                  // language set-up and start-up text groups
constexpr u32 ENGINE_INIT_SUBSYSTEMS = 0x08849768u;      // the engine's init list
constexpr u32 GAME_FLOW_START = 0x089DF890u;             // the game flow's start
constexpr u32 GAME_FLOW_FRAME = 0x089E0054u;             // one frame; low byte 0: stop
constexpr u32 GAME_FLOW_END = 0x089DF9E0u;               // the game flow's end
constexpr u32 ENGINE_SHUTDOWN_SUBSYSTEMS = 0x0884984Cu;  // the engine's shutdown list

constexpr u32 CALLBACK_THREAD_PRIORITY = 16;
constexpr u32 CALLBACK_THREAD_STACK = 0x1000;
constexpr u32 THREAD_ATTR_VFPU = 0x4000;

constexpr u32 EVENT_ATTR_WAIT_MULTIPLE = 0x200;
constexpr u32 PLATFORM_LOCK_NAME = 0x08C0374Cu;
constexpr u32 PLATFORM_EVENT_NAME = 0x08C03758u;
constexpr u32 STATICS_PRIORITY = 0xFFFF;

constexpr u32 MS_UNREGISTER_CALLBACK = 0x02415822u;  // devctl command

// Utility modules: AV codec, SAS core, ATRAC3+ and MPEG base, whose results are not looked at.
constexpr u32 MEDIA_MODULES[] = {0x300, 0x301, 0x302, 0x303};
// Net common, net ad hoc and net inet: a failure is printed with the image's format line.
struct NetModule {
    u32 id;
    u32 failure_format;
};
constexpr NetModule NET_MODULES[] = {{0x100, 0x08C035F0u}, {0x101, 0x08C0363Cu}, {0x102, 0x08C03684u}};
}  // namespace

// Called by the start-up code (libc_start) after the static constructors; returns 0.
void game_main(CpuContext& ctx, u32) {
    const u32 ra = ctx.ra();
    fcr_write(ctx, 31, 0);
    start_system_callback_thread(ctx, 0);
    ctx.ra() = ra;
    GUEST_CALL(ctx, ENGINE_PLATFORM_INIT);
    ctx.ra() = ra;
    GUEST_CALL(ctx, GAME_SETUP);
    ctx.ra() = ra;
    GUEST_CALL(ctx, ENGINE_INIT_SUBSYSTEMS);
    ctx.ra() = ra;
    GUEST_CALL(ctx, GAME_FLOW_START);
    do {
        ctx.ra() = ra;
        GUEST_CALL(ctx, GAME_FLOW_FRAME);
    } while ((ctx.v0() & 0xFFu) != 0);
    ctx.ra() = ra;
    GUEST_CALL(ctx, GAME_FLOW_END);
    ctx.ra() = ra;
    GUEST_CALL(ctx, ENGINE_SHUTDOWN_SUBSYSTEMS);
    ctx.ra() = ra;
    ctx.v0() = 0;
}

// Neither result is checked: without the thread the game runs without its callbacks.
void start_system_callback_thread(CpuContext& ctx, u32) {
    ctx.a0() = SYSTEM_CALLBACK_THREAD_NAME;
    ctx.a1() = SYSTEM_CALLBACK_THREAD_ENTRY;
    ctx.a2() = CALLBACK_THREAD_PRIORITY;
    ctx.a3() = CALLBACK_THREAD_STACK;
    ctx.t0() = THREAD_ATTR_VFPU;
    ctx.t1() = 0;
    GUEST_SYSCALL_NAME(ctx, "sceKernelCreateThread");
    ctx.a0() = ctx.v0();
    ctx.a1() = 0;
    ctx.a2() = 0;
    GUEST_SYSCALL_NAME(ctx, "sceKernelStartThread");
}

// The platform layer's step in the engine's pre-init list.
GUEST_FUNCTION(platform_preinit, 0x08937190) {
    platform_record_main_thread(ctx, 0);
    platform_start(ctx, 0);
    for (u32 module : MEDIA_MODULES) {
        ctx.a0() = module;
        GUEST_SYSCALL_NAME(ctx, "sceUtilityLoadModule");
    }
    for (const NetModule& m : NET_MODULES) {
        ctx.a0() = m.id;
        GUEST_SYSCALL_NAME(ctx, "sceUtilityLoadModule");
        const u32 r = ctx.v0();
        if ((i32)r < 0) {
            ctx.a0() = m.failure_format;
            ctx.a1() = r;
            GUEST_SYSCALL_NAME(ctx, "sceKernelPrintf");
        }
    }
}

void platform_record_main_thread(CpuContext& ctx, u32) {
    GUEST_SYSCALL_NAME(ctx, "sceKernelGetThreadId");
    wr32(MAIN_THREAD_ID, ctx.v0());
}

// Marks the platform up and releases the system-callback thread, which waits for the event bit.
void platform_start(CpuContext& ctx, u32) {
    wr8(PLATFORM_RUNNING, 1);
    ctx.a0() = rd32(PLATFORM_EVENT_ID);
    ctx.a1() = 1;
    GUEST_SYSCALL_NAME(ctx, "sceKernelSetEventFlag");
    volatile_lock(ctx, 0);
}

// The platform layer's step in the engine's shutdown list.
GUEST_FUNCTION(platform_shutdown, 0x0893724C) { platform_release(ctx, 0); }

// Every result is ignored.
void platform_release(CpuContext& ctx, u32) {
    volatile_release_all(ctx, 0);
    ctx.a0() = MS_DEVICE_NAME;
    ctx.a1() = MS_UNREGISTER_CALLBACK;
    ctx.a2() = MS_CALLBACK_ID;
    ctx.a3() = 4;
    ctx.t0() = 0;
    ctx.t1() = 0;
    GUEST_SYSCALL_NAME(ctx, "sceIoDevctl");
    ctx.a0() = rd32(UMD_CALLBACK_ID);
    GUEST_SYSCALL_NAME(ctx, "sceUmdUnRegisterUMDCallBack");
    ctx.a0() = 0;
    GUEST_SYSCALL_NAME(ctx, "scePowerUnregisterCallback");
    for (u32 word : {MS_CALLBACK_ID, UMD_CALLBACK_ID, POWER_CALLBACK_ID, EXIT_CALLBACK_ID}) {
        ctx.a0() = rd32(word);
        GUEST_SYSCALL_NAME(ctx, "sceKernelDeleteCallback");
    }
    wr32(SUSPEND_REASONS, 0);
}

void is_main_thread(CpuContext& ctx, u32) {
    GUEST_SYSCALL_NAME(ctx, "sceKernelGetThreadId");
    ctx.v0() = ctx.v0() == rd32(MAIN_THREAD_ID) ? 1u : 0u;
}

// Empty hooks of a small engine module (its pre-init, frame, shutdown and one further step).
void module_c_preinit_hook(CpuContext&, u32) {}
void module_c_frame_hook(CpuContext&, u32) {}
void module_c_shutdown_hook(CpuContext&, u32) {}
void module_c_extra_hook(CpuContext&, u32) {}

// The game's debug print in this build: a format and up to seven argument words, no output.
void debug_print_disabled(CpuContext&, u32) {}

// Static construction (1, 0xFFFF) and destruction (0, 0xFFFF) of the platform lock and event
// flag; any other pair does nothing. The image's constructor and destructor tables reach it.
GUEST_FUNCTION_ENTRY_UNKNOWN(platform_statics) {
    const u32 initialize = ctx.a0(), priority = ctx.a1();
    if (priority != STATICS_PRIORITY) return;
    if (initialize == 1) {
        ctx.a0() = PLATFORM_LOCK_NAME;
        ctx.a1() = 0;
        ctx.a2() = 1;
        ctx.a3() = 1;
        ctx.t0() = 0;
        GUEST_SYSCALL_NAME(ctx, "sceKernelCreateSema");
        wr32(PLATFORM_LOCK + RMUTEX_SEMA, ctx.v0());
        wr32(PLATFORM_LOCK + RMUTEX_OWNER, 0xFFFFFFFFu);
        wr32(PLATFORM_LOCK + RMUTEX_COUNT, 0);
        ctx.a0() = PLATFORM_EVENT_NAME;
        ctx.a1() = EVENT_ATTR_WAIT_MULTIPLE;
        ctx.a2() = 0;
        ctx.a3() = 0;
        GUEST_SYSCALL_NAME(ctx, "sceKernelCreateEventFlag");
        wr32(PLATFORM_EVENT_ID, ctx.v0());
        wr8(PLATFORM_RUNNING, 0);
    } else if (initialize == 0) {
        ctx.a0() = rd32(PLATFORM_EVENT_ID);
        GUEST_SYSCALL_NAME(ctx, "sceKernelDeleteEventFlag");
        ctx.a0() = rd32(PLATFORM_LOCK + RMUTEX_SEMA);
        GUEST_SYSCALL_NAME(ctx, "sceKernelDeleteSema");
    }
}
