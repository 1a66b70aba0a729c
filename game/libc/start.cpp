// The toolchain's start-up code: the main thread's entry. Runs the image's static constructors,
// the game's main function and the program's exit (exit handlers, static destructors,
// sceKernelExitGame).
#include "game/libc/libc.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"

// The game's main function (game/platform), called directly by the start-up code: no guest
// entry of its own is needed.
void game_main(CpuContext& ctx, u32 entry);

namespace {
constexpr u32 MAX_ARGS = 16;

// Calls every function of an image list section (a table of code addresses), skipping the
// 0 and 0xFFFFFFFF markers.
void call_list(CpuContext& ctx, const char* section, bool last_first, u32 ra) {
    u32 addr = 0, size = 0;
    if (!image_find_section(section, &addr, &size)) return;
    const u32 n = size / 4;
    for (u32 k = 0; k < n; ++k) {
        const u32 fn = rd32(addr + 4 * (last_first ? n - 1 - k : k));
        if (fn == 0 || fn == 0xFFFFFFFFu) continue;
        ctx.ra() = ra;
        call_addr(ctx, fn);
    }
}
}  // namespace

namespace libc {

void run_program(CpuContext& ctx, GuestFn main_fn) {
    const u32 ra = ctx.ra();
    const u32 arg_len = ctx.a0(), arg_block = ctx.a1();

    call_list(ctx, ".ctors", true, ra);
    call_list(ctx, ".init_array", false, ra);

    // argc and argv: the zero-terminated strings of the argument block.
    GuestFrame frame(ctx, 4 * (MAX_ARGS + 1));
    u32 argc = 0;
    for (u32 off = 0; arg_block && off < arg_len && argc < MAX_ARGS;) {
        wr32(frame.at(4 * argc++), arg_block + off);
        off += guest_strnlen(arg_block + off, arg_len - off) + 1;
    }
    wr32(frame.at(4 * argc), 0);
    ctx.a0() = argc;
    ctx.a1() = frame.base();
    ctx.ra() = ra;
    main_fn(ctx, 0);
    const u32 status = ctx.v0();

    run_atexit(ctx);
    call_list(ctx, ".dtors", false, ra);
    call_list(ctx, ".fini_array", true, ra);
    GUEST_SYSCALL_NAME(ctx, "sceKernelExitGame");
    ctx.ra() = ra;
    ctx.v0() = status;
}

}  // namespace libc

GUEST_FUNCTION(libc_start, 0x08B7F5B4) {
    libc::run_program(ctx, game_main);
}
