// Callback objects that the timer queues copy and run: MethodCallback calls a method of a target
// object, named by the image's two-word method pointer (function or table offset, then twice the
// object adjustment with the low bit marking a virtual method).
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"

using namespace method_callback;

MethodTarget method_ptr_resolve(u32 object, u32 ptr, i32 adj) {
    const u32 self = object + (u32)guest_sra((u32)adj, 1);
    // A virtual method's slot is read as every call through a class table reads it (bound-checked
    // in the test programs' guard mode).
    const u32 function = (adj & 1) != 0 ? guest_table_word(self, rd32(self), ptr) : ptr;
    return {self, function};
}

void method_callback_copy(u32 from, u32 to, u32 table) {
    set(to, vtable, table);
    set(to, target, get(from, target));
    set(to, method_ptr, get(from, method_ptr));
    set(to, method_adj, get(from, method_adj));
}

void method_callback_call(CpuContext& ctx, u32 cb) {
    const MethodTarget t = method_ptr_resolve(get(cb, target), get(cb, method_ptr), get(cb, method_adj));
    gcall_addr(ctx, t.function, t.object, ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12));
}

// a0 callback: both destructors leave the abstract base's table behind.
GUEST_COPIES(method_callback_dtor, 0x08BCA0C8, 0x08BCA0D8) { set(ctx.a0(), vtable, u32{entry::callback_base_vtable}); }

// a0 callback: destroyed, then freed.
GUEST_COPIES(method_callback_delete, 0x08BCA0E8, 0x08BCA0A0) {
    const u32 cb = ctx.a0();
    set(cb, vtable, u32{entry::callback_base_vtable});
    gcall<entry::cxx_operator_delete>(ctx, cb);
}

// a0 callback; v0 = a heap copy.
GUEST_FUNCTION(method_callback_clone, 0x08BCA110) {
    const u32 cb = ctx.a0();
    const u32 copy = gcall<entry::cxx_operator_new>(ctx, size);
    method_callback_copy(cb, copy, u32{entry::method_callback_vtable});
    ctx.v0() = copy;
}

// a0 callback, a1 buffer (0 = none); v0 = the buffer, holding a copy.
GUEST_FUNCTION(method_callback_clone_into, 0x08BCA16C) {
    const u32 buffer = ctx.a1();
    if (buffer != 0) method_callback_copy(ctx.a0(), buffer, u32{entry::method_callback_vtable});
    ctx.v0() = buffer;
}

// a0 callback, a1..a3 and f12 passed on: the method runs with a0 = its object; its results are
// left in the result registers.
GUEST_FUNCTION(method_callback_invoke, 0x08BCA1B8) {
    method_callback_call(ctx, ctx.a0());
}

// a0 callback; v0 = 1 when it names no method.
GUEST_FUNCTION(method_callback_is_empty, 0x08BCA214) { ctx.v0() = get(ctx.a0(), method_ptr) == 0 ? 1u : 0u; }

// v0 = the object's size in bytes.
GUEST_FUNCTION(method_callback_size, 0x08BCA220) { ctx.v0() = size; }
