// ProgressValue: a polymorphic holder of one float that the game flow's progress bar derives
// from.
#include "game/console/services/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace progress {
constexpr Field<u32, 0> vtable;
constexpr Field<float, 4> value;
constexpr u32 size = 8;
static_assert(fields_fit(size, vtable, value));
}  // namespace progress
}  // namespace

// a0 object.
GUEST_FUNCTION(progress_value_construct, 0x088CF47C) {
    set(ctx.a0(), progress::vtable, entry::progress_value_vtable);
    set(ctx.a0(), progress::value, 0.0f);
}
// a0 object: derived destructors end here.
GUEST_FUNCTION(progress_value_destroy, 0x088CF490) { set(ctx.a0(), progress::vtable, entry::progress_value_vtable); }
// The image holds a second, identical body of the destructor that only class tables reach; its
// address is not known yet, so it is listed here until it turns up (then it joins the one above
// as a further copy).
GUEST_FUNCTION_ENTRY_UNKNOWN(progress_value_destroy_copy) { gcall<entry::progress_value_destroy>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(progress_value_delete) {
    set(ctx.a0(), progress::vtable, entry::progress_value_vtable);
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}
// a0 object, f12 value; v0 0.
GUEST_FUNCTION(progress_value_set, 0x088CF4D8) {
    set(ctx.a0(), progress::value, ctx.getf(12));
    ctx.v0() = 0;
}
// a0 object.
GUEST_FUNCTION(progress_value_clear, 0x088CF4E4) { set(ctx.a0(), progress::value, 0.0f); }
