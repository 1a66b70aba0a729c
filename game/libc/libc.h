// The game toolchain's C library, float math library and start-up code, working on guest memory.
//
// Two faces:
// - translated functions (`libc_*`, guest calling convention: a0..a3, t0..t3, then the stack;
//   results in v0 (v1); float arguments in f12, f13, ..., float result in f0). Those with a
//   guest entry are in the dispatch table; the others (GUEST_FUNCTION_DIRECT) are reached by
//   translated code through gcall<entry::libc_...>. Their prototypes are generated
//   ("game/libc/entries.h", included here). Double results (strtod, atof) come back in v0 (low
//   word) and v1; the variadic ones (sprintf a0 dst, a1 fmt; snprintf a0 dst, a1 size, a2 fmt;
//   printf a0 fmt; sscanf a0 text, a1 fmt) take their further arguments as the convention
//   places them.
// - native helpers (namespace `libc`) on guest addresses for our own code.
//
// Guest memory rules: every address is masked; a string that runs into the end of the 256 MB
// block ends there, and no read or write ever goes past the block end (nothing wraps to 0).
// Returned guest addresses keep the form the caller passed (a mirror address stays a mirror).
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"
#include "game/libc/entries.h"

namespace libc {

// ---- Strings and memory -------------------------------------------------------------------
u32 strlen(u32 s);
u32 strcpy(u32 dst, u32 src);
u32 strncpy(u32 dst, u32 src, u32 n);
u32 strcat(u32 dst, u32 src);
i32 strcmp(u32 a, u32 b);
i32 strncmp(u32 a, u32 b, u32 n);
i32 strcasecmp(u32 a, u32 b);
i32 strncasecmp(u32 a, u32 b, u32 n);
u32 strchr(u32 s, i32 c);    // 0 when not found
u32 strrchr(u32 s, i32 c);   // 0 when not found
u32 strstr(u32 hay, u32 needle);
u32 strtok(u32 s, u32 delim);  // one saved position per process
u32 memcpy(u32 dst, u32 src, u32 n);  // overlap-safe
u32 memmove(u32 dst, u32 src, u32 n);
u32 memset(u32 dst, i32 c, u32 n);
i32 memcmp(u32 a, u32 b, u32 n);

// ---- Character classes ("C" locale) -------------------------------------------------------
i32 isdigit(i32 c);
i32 isspace(i32 c);
i32 isupper(i32 c);
i32 iswdigit(u32 c);
i32 iswspace(u32 c);
i32 tolower(i32 c);
u32 towlower(u32 c);

// ---- Formatting ---------------------------------------------------------------------------
// The argument list is a guest address: 4-byte words; a double or a 64-bit integer ("ll")
// at the next 8-aligned address; each "*" takes one word. Results as the standard functions
// (characters produced, not counting the terminator; -1 when the count exceeds INT_MAX or a
// wide character has no byte). vsprintf writes at most up to the block end.
i32 vsprintf(u32 dst, u32 fmt, u32 args);
i32 vsnprintf(u32 dst, u32 n, u32 fmt, u32 args);
// printf's output goes to descriptor 1 through sceIoWrite, in chunks of at most 512 bytes
// placed on the guest stack of ctx.
i32 vprintf(CpuContext& ctx, u32 fmt, u32 args);
// Arguments are pointer words; -1 (EOF) when the input ends before the first conversion.
i32 vsscanf(u32 str, u32 fmt, u32 args);

// ---- Conversions ----------------------------------------------------------------------------
// endp (0: not stored) receives the guest address after the parsed text (the start when
// nothing was parsed). Out-of-range values saturate.
i32 strtol(u32 s, u32 endp, i32 base);
u32 strtoul(u32 s, u32 endp, i32 base);
double strtod(u32 s, u32 endp);
i32 atoi(u32 s);

// ---- Pseudo-random numbers ------------------------------------------------------------------
// 0 to RAND_MAX (0x7FFFFFFF); one generator state per process, the same sequence every run.
i32 rand();
// Starts rand's sequence again from `seed`.
void srand(u32 seed);

// ---- Sorting and searching; exit handlers ---------------------------------------------------
// The comparator is a guest function (a0, a1 = element addresses; v0 = signed result), called
// through call_addr on ctx. An array that does not fit in the block is left unsorted.
void qsort(CpuContext& ctx, u32 base, u32 count, u32 size, u32 cmp);
u32 bsearch(CpuContext& ctx, u32 key, u32 base, u32 count, u32 size, u32 cmp);
// Registers a guest function run at program exit (last registered first). 0, or -1 when the
// 32 places are taken.
i32 atexit(u32 fn);
// Runs the registered exit handlers (each once) and forgets them.
void run_atexit(CpuContext& ctx);
// Forgets every registered exit handler without running it: a program image that has just been
// put in place has registered nothing yet, whatever an earlier image in this process left.
void atexit_forget_all();

// ---- Start-up --------------------------------------------------------------------------------
// The program's life on the main thread: the static constructors of the image (".ctors" from
// its last entry to its first, then ".init_array" first to last; 0 and 0xFFFFFFFF skipped),
// main_fn with argc/argv built from the start argument block (a0 = its length, a1 = its
// address), the exit handlers, the static destructors (".dtors" first to last, then
// ".fini_array" last to first) and sceKernelExitGame. Returns main's result in v0 only when
// sceKernelExitGame returns. A word of a list that reaches nothing built here is logged and
// skipped. With `game_statics` the game's own part of the static initialisers runs too: those
// the lists cannot reach construct before the lists and destroy after them
// (game_statics_construct, game_statics_destroy); the program's start-up code always passes it.
void run_program(CpuContext& ctx, GuestFn main_fn, bool game_statics);

}  // namespace libc
