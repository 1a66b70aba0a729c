// operator new and delete of the language support library, over the game heap.
#include "game/libcxx/cxx_new.h"
#include "game/platform/platform.h"
#include "runtime/core/log.h"

void cxx_operator_new(CpuContext& ctx, u32) {
    const u32 size = ctx.a0() != 0 ? ctx.a0() : 1;
    ctx.a0() = size;
    mem_alloc(ctx, MEM_ALLOC_ENTRY);
    if (ctx.v0() == 0) runtime_fatal("out of game memory: operator new of %u bytes failed", size);
}

void cxx_operator_new_array(CpuContext& ctx, u32 entry) { cxx_operator_new(ctx, entry); }

void cxx_operator_delete(CpuContext& ctx, u32) { mem_free(ctx, MEM_FREE_ENTRY); }

void cxx_operator_delete_array(CpuContext& ctx, u32 entry) { cxx_operator_delete(ctx, entry); }
