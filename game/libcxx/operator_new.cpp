// operator new and delete of the language support library, over the game heap.
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

// The image holds these four routines itself; each entry rule reads them off two small routines
// with a known entry that make one allocation (or release) and whose place among their calls is
// fixed: the only call of each, or the first one where a clearing loop may follow.
GUEST_FUNCTION_ENTRY_UNKNOWN(cxx_operator_new) {
    const u32 size = ctx.a0() != 0 ? ctx.a0() : 1;
    // guard: memory
    if (gcall<entry::mem_alloc>(ctx, size) == 0) runtime_fatal("out of game memory: operator new of %u bytes failed", size);
}
GUEST_ENTRY_RULE(cxx_operator_new, call logic_module_new 1, call logic_module_new -1, call blend_link_clone 1, call blend_link_clone -1)

GUEST_FUNCTION_ENTRY_UNKNOWN(cxx_operator_new_array) { gcall<entry::cxx_operator_new>(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(cxx_operator_new_array, call codec_buffer_alloc 1, call codec_buffer_alloc -1, call string_table_init 1)

GUEST_FUNCTION_ENTRY_UNKNOWN(cxx_operator_delete) { gcall<entry::mem_free>(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(cxx_operator_delete, call manager_delete 1, call manager_delete -1, call hud_element_base_delete 1, call hud_element_base_delete -1)

GUEST_FUNCTION_ENTRY_UNKNOWN(cxx_operator_delete_array) { gcall<entry::cxx_operator_delete>(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(cxx_operator_delete_array, call ptr_table_destroy 1, call ptr_table_destroy -1, call root_table_destroy 1, call root_table_destroy -1)
