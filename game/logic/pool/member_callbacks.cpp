// The member callback the logic receivers hand to the second timer queue (the method callback's
// code under a class table of its own), the destructor pairs of the receiver and sensor classes
// that the image keeps out of line, and the small fixed methods of their tables.
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"

namespace {
constexpr VOff FORWARD_68 = 0x44_vb;

// Every class here ends the same way: its own table goes back in place, then its base's
// destructor runs; the deleting form frees the object after that.
template <const GuestEntry& base_dtor>
void destroy(CpuContext& ctx, u32 obj, u32 table) {
    wr32(obj, table);
    gcall<base_dtor>(ctx, obj);
}
template <const GuestEntry& base_dtor>
void destroy_and_free(CpuContext& ctx, u32 obj, u32 table) {
    destroy<base_dtor>(ctx, obj, table);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
}  // namespace

// ---- MemberCallback ------------------------------------------------------------------------------

// a0 callback; v0 = a heap copy under the member callback's table.
GUEST_FUNCTION_ENTRY_UNKNOWN(member_callback_clone) {
    const u32 cb = ctx.a0();
    const u32 copy = gcall<entry::cxx_operator_new>(ctx, method_callback::size);
    method_callback_copy(cb, copy, u32{entry::receiver_timer_b_vtable});
    ctx.v0() = copy;
}

// a0 callback, a1 buffer (0 = none); v0 = the buffer, holding a copy when there is one.
GUEST_FUNCTION_ENTRY_UNKNOWN(member_callback_clone_into) {
    const u32 buffer = ctx.a1();
    if (buffer != 0) method_callback_copy(ctx.a0(), buffer, u32{entry::receiver_timer_b_vtable});
    ctx.v0() = buffer;
}

// a0 callback, a1..a3 and f12 handed on: the member function runs on the adjusted target; its
// results stay in the result registers.
GUEST_FUNCTION_ENTRY_UNKNOWN(member_callback_invoke) { method_callback_call(ctx, ctx.a0()); }

// a0 callback; v0 = 1 when it holds no member function.
GUEST_FUNCTION_ENTRY_UNKNOWN(member_callback_is_empty) { ctx.v0() = get(ctx.a0(), method_callback::method_ptr) == 0 ? 1u : 0u; }

// v0 = the callback's size in bytes.
GUEST_FUNCTION_ENTRY_UNKNOWN(member_callback_size) { ctx.v0() = method_callback::size; }

// ---- Destructor pairs ----------------------------------------------------------------------------

// a0 the soldier's receiver.
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_receiver_b_dtor) {
    destroy<entry::logic_receiver_dtor>(ctx, ctx.a0(), u32{entry::logic_receiver_b_vtable});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_receiver_b_delete) {
    destroy_and_free<entry::logic_receiver_dtor>(ctx, ctx.a0(), u32{entry::logic_receiver_b_vtable});
}

// a0 a receiver of one of the six classes over the vehicle receiver base, whose destructors all
// store the base's table (the image has one identical pair per class).
GUEST_FUNCTION_ENTRY_UNKNOWN(receiver_c_dtor) { destroy<entry::logic_receiver_dtor>(ctx, ctx.a0(), u32{entry::receiver_c_vtable}); }
GUEST_FUNCTION_ENTRY_UNKNOWN(receiver_c_delete) {
    destroy_and_free<entry::logic_receiver_dtor>(ctx, ctx.a0(), u32{entry::receiver_c_vtable});
}

// a0 the targeting sensor set: neither form touches its sensors or its target record.
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_set_dtor) {
    destroy<entry::sensor_set_dtor>(ctx, ctx.a0(), u32{entry::receiver_c_sensor_set_vtable});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_set_delete) {
    destroy_and_free<entry::sensor_set_dtor>(ctx, ctx.a0(), u32{entry::receiver_c_sensor_set_vtable});
}

// a0 the contact sensor: the table sensor's destructor returns its records to the pool.
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_sensor_dtor) { destroy<entry::notify_sensor_dtor>(ctx, ctx.a0(), u32{entry::contact_sensor_vtable}); }
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_sensor_delete) {
    destroy_and_free<entry::notify_sensor_dtor>(ctx, ctx.a0(), u32{entry::contact_sensor_vtable});
}

// a0 the attacker sensor.
GUEST_FUNCTION_ENTRY_UNKNOWN(attacker_sensor_dtor) {
    destroy<entry::notify_sensor_dtor>(ctx, ctx.a0(), u32{entry::attacker_sensor_vtable});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(attacker_sensor_delete) {
    destroy_and_free<entry::notify_sensor_dtor>(ctx, ctx.a0(), u32{entry::attacker_sensor_vtable});
}

// a0 the vehicle sight sensor: the sight sensor's destructor releases both tables.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_sensor_dtor) {
    destroy<entry::sight_sensor_dtor>(ctx, ctx.a0(), u32{entry::vehicle_sight_sensor_vtable});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_sensor_delete) {
    destroy_and_free<entry::sight_sensor_dtor>(ctx, ctx.a0(), u32{entry::vehicle_sight_sensor_vtable});
}

// ---- Fixed methods -------------------------------------------------------------------------------

// v0 = 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_method_zero) { ctx.v0() = 0; }

// Nothing to do (the image holds two such methods; both land here until their entries are known).
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_method_nop) {}

// a0 object, a1..a3 and f12 handed on to its slot +68; that call's results are the results.
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_method_forward_68) {
    gcall_virtual(ctx, ctx.a0(), FORWARD_68, ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12));
}
