// operator new and delete of the language support library, over the game heap.
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

GUEST_FUNCTION_DIRECT(cxx_operator_new) {
    const u32 size = ctx.a0() != 0 ? ctx.a0() : 1;
    if (gcall<entry::mem_alloc>(ctx, size) == 0) runtime_fatal("out of game memory: operator new of %u bytes failed", size);
}

GUEST_FUNCTION_DIRECT(cxx_operator_new_array) { gcall<entry::cxx_operator_new>(ctx, ctx.a0()); }

GUEST_FUNCTION_DIRECT(cxx_operator_delete) { gcall<entry::mem_free>(ctx, ctx.a0()); }

GUEST_FUNCTION_DIRECT(cxx_operator_delete_array) { gcall<entry::cxx_operator_delete>(ctx, ctx.a0()); }
