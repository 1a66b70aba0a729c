// The toolchain's start-up code: the main thread's entry. Runs the image's static constructors,
// the game's main function and the program's exit (exit handlers, static destructors,
// sceKernelExitGame).
#include "game/libc/libc.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 MAX_ARGS = 16;

// Calls every function of an image list section (a table of code addresses), skipping the
// 0 and 0xFFFFFFFF markers. A word whose address runs nothing built here is a source file's
// wrapper whose address is not known (the start-up runs that file's initialiser itself, see
// game_statics_construct) or one of a file not built yet: it is logged and skipped, so the
// other files' statics are still made.
void call_list(CpuContext& ctx, const char* section, bool last_first) {
    u32 addr = 0, size = 0;
    if (!image_find_section(section, &addr, &size)) return;
    const u32 n = size / 4;
    for (u32 k = 0; k < n; ++k) {
        const u32 fn = rd32(addr + 4 * (last_first ? n - 1 - k : k));
        if (fn == 0 || fn == 0xFFFFFFFFu) continue;
        if (dispatch_lookup(fn) == nullptr) {
            log_printf("start: %s word %08X reaches nothing built; skipped", section, fn);
            continue;
        }
        gcall_addr(ctx, fn);
    }
}
}  // namespace

namespace libc {

void run_program(CpuContext& ctx, GuestFn main_fn, bool game_statics) {
    const u32 arg_len = ctx.a0(), arg_block = ctx.a1();

    if (game_statics) game_statics_construct(ctx);
    call_list(ctx, ".ctors", true);
    call_list(ctx, ".init_array", false);

    // argc and argv: the zero-terminated strings of the argument block.
    GuestFrame frame(ctx, 4 * (MAX_ARGS + 1));
    u32 argc = 0;
    for (u32 off = 0; arg_block && off < arg_len && argc < MAX_ARGS;) {
        wr32(frame.at(4 * argc++), arg_block + off);
        off += guest_strnlen(arg_block + off, arg_len - off) + 1;
    }
    wr32(frame.at(4 * argc), 0);
    const u32 status = gcall_fn(ctx, main_fn, 0, argc, frame.base());

    run_atexit(ctx);
    call_list(ctx, ".dtors", false);
    call_list(ctx, ".fini_array", true);
    if (game_statics) game_statics_destroy(ctx);
    gsyscall<sys::sceKernelExitGame>(ctx);
    ctx.v0() = status;
}

}  // namespace libc

GUEST_FUNCTION(libc_start, 0x08B7F5B4) {
    libc::run_program(ctx, entry::game_main.fn, true);
}
