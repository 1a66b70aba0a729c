// The index dispenser's give-back and destruction operations (its class-table slots 0 to 2).
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
// The handed-out part of the values, clipped to the array's own count so that a damaged word
// never walks past it.
i32 handed_out(u32 obj) {
    const i32 count = get(obj, idisp::count);
    const i32 used = get(obj, idisp::used);
    if (count <= 0 || used <= 0) return 0;
    return used < count ? used : count;
}
}  // namespace

// a0 object, a1 index. The index goes back to the first free place, and the index that was
// handed out last takes its old place. Unknown or already free indices change nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(index_table_release) {
    const u32 obj = ctx.a0();
    const i32 index = (i32)ctx.a1();
    const u32 values = get(obj, idisp::values);
    const i32 used = handed_out(obj);
    for (i32 p = 0; p < used; ++p) {
        if ((i32)rd32(values + 4u * (u32)p) != index) continue;
        const i32 last = used - 1;
        set(obj, idisp::used, last);
        wr32(values + 4u * (u32)p, rd32(values + 4u * (u32)last));
        wr32(values + 4u * (u32)last, (u32)index);
        return;
    }
}

// a0 object: back to the base class, the owned values array freed (the word keeps its value).
GUEST_FUNCTION_ENTRY_UNKNOWN(index_table_dtor) {
    const u32 obj = ctx.a0();
    set(obj, idisp::vtable, entry::index_table_base_vtable);
    const u32 values = get(obj, idisp::values);
    if (get(obj, idisp::owns_values) != 0 && values != 0) gcall<entry::cxx_operator_delete_array>(ctx, values);
    ctx.v0() = obj;
}

// a0 object: the destructor, then the object goes back to the heap.
GUEST_FUNCTION_ENTRY_UNKNOWN(index_table_destroy) {
    const u32 obj = ctx.a0();
    gcall<entry::index_table_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
    ctx.v0() = obj;
}

// The dispenser's class table: the three operations above in their order, then a word whose
// function is not known. Its base class's table is stored only while a dispenser is torn down,
// and none of its functions is known.
GUEST_TABLE_SLOT(index_table_vtable, 0x00, index_table_dtor)
GUEST_TABLE_SLOT(index_table_vtable, 0x04, index_table_destroy)
GUEST_TABLE_SLOT(index_table_vtable, 0x08, index_table_release)
GUEST_TABLE_SLOT_UNKNOWN(index_table_vtable, 0x0C)
GUEST_TABLE_SLOT_UNKNOWN(index_table_base_vtable, 0x00)
GUEST_TABLE_SLOT_UNKNOWN(index_table_base_vtable, 0x04)
GUEST_TABLE_SLOT_UNKNOWN(index_table_base_vtable, 0x08)
GUEST_TABLE_SLOT_UNKNOWN(index_table_base_vtable, 0x0C)
