// Set-up shared by the benchmarks that run game code on guest memory with the game's own dispatch
// table, a few of its rows swapped for small host stand-ins.
#pragma once
#include <initializer_list>
#include "runtime/core/dispatch.h"
#include "runtime/core/hle.h"
#include "game/toolkit/guest_global.h"

struct EbootBuilder;  // tests/support/eboot_builder.h

namespace bench {

constexpr u32 ARENA = 0x09000000u;      // where the bump heap starts
constexpr u32 STACK_TOP = 0x08F00000u;  // guest stack of the benchmark context

// A host function that answers for the game function at `addr`.
struct Double {
    u32 addr;
    GuestFn fn;
};

// Heap stand-in: every allocation takes the next 16-byte-rounded block from `next`.
struct BumpArena {
    u32 next = ARENA;
    u64 allocs = 0;
};
extern BumpArena bump;
void bump_alloc(CpuContext& ctx, u32);
// Heap stand-in that hands freed blocks out again by rounded size, falling back to the bump arena,
// so a benchmark that allocates and frees per step does not walk through guest memory.
void recycling_alloc(CpuContext& ctx, u32);
void recycling_free(CpuContext& ctx, u32);
void nothing(CpuContext&, u32);
// Gives the placeholder `name` the stand-in `fn` for this benchmark. Stops the whole run when
// `name` is no placeholder: once the routine is built, a stand-in by name would quietly do
// nothing and the benchmark would run code it never set up.
void stand_in(const char* name, GuestFn fn);

// Every benchmark that changes process-wide state holds one of these for the whole of its run (a
// benchmark body is called several times while its iteration count is found: each call sets up
// and puts back again). Ending the outermost one puts the process back as it starts: guest memory
// zeroed, no dispatch table, bindings or stand-ins, built calls called directly, no kernel-call
// stubs or registrations, the log and fatal sinks unset, the heap stand-ins empty. Nested scopes
// (a helper called from a benchmark holding one) leave the restoring to the outermost.
class GuestScope {
public:
    GuestScope();
    ~GuestScope();
    GuestScope(const GuestScope&) = delete;
    GuestScope& operator=(const GuestScope&) = delete;
};

// Zeroed guest memory as the program's start-up leaves it (start values written, class tables
// filled) with the log discarded; false when the memory can't be had. Call it inside a GuestScope
// on every run: what it builds is gone once the scope ends.
bool guest_memory_ready();
// Installs the game's table with each double in place of any row at its address.
void install_game_table(std::initializer_list<Double> doubles);
// A kernel call the game imports, answered on the host by `fn`.
struct KernelStub {
    const char* name;
    HleHandler fn;
};
// Resets the kernel-call layer and gives each call a stub slot of its own, bound to its handler.
// After use_real_heap the heap's system calls keep their slots too.
void install_kernel_stubs(std::initializer_list<KernelStub> calls);
// The game heap (mem_alloc, mem_free, mem_realloc, mem_alloc_aligned and operator new/delete on
// top of them) as a real run finds it before its first allocation: an empty heap state, the pool
// still to make. The system calls its first allocation makes are answered on the host: the
// pool is HEAP_POOL_BYTES at `pool` (by default ARENA, where the bump arena's blocks go; a
// benchmark whose data sits there puts the pool elsewhere). Call it after guest_memory_ready,
// before the first allocation; any install_kernel_stubs before or after keeps its calls.
constexpr u32 HEAP_POOL_BYTES = 0x00F00000u;
void use_real_heap(u32 pool = ARENA);
// A zeroed context whose stack starts at STACK_TOP.
void fresh_context(CpuContext& ctx);

// Writes the image `b` built to a temporary file and loads it as a run does (its entry where the
// builder put it); true when the loader accepted it.
bool load_built_image(::EbootBuilder& b);

// The image's own data (a row marked `image`) that no rule finds without an image, given by a
// benchmark as the tests give it: placed at its room of the state area. Returns the place.
inline u32 image_data_stand_in(const ImageData& d) {
    guest_global_addresses[d.index] = d.place;
    return d.place;
}

}  // namespace bench
