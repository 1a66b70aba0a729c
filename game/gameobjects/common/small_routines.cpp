// Small routines of single classes of the first game-object files: the activity test.
// (The slot record's constructor is the group path node's `slot_pair_list_init`, the pair buffer
// is `array_alloc_pair` of the timed path track, and its release the shared `ptr_delete_and_null`.)
#include "game/gameobjects/common/common.h"
#include "game/gameobjects/common/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr VOff VT_ACTIVE_PREDICATE = 0x3C_vb;
constexpr Field<u32, 60> activity_flags;
constexpr u32 INACTIVE = 1u << 1;
}  // namespace

// a0 object; v0 1 when its own predicate (slot +60) answers non-zero and the inactive bit of its
// word +60 is clear, else 0 (the word is not read when the predicate says no).
GUEST_FUNCTION_ENTRY_UNKNOWN(object_active_test) {
    const u32 obj = ctx.a0();
    if (gcall_virtual(ctx, obj, VT_ACTIVE_PREDICATE) == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = (get(obj, activity_flags) & INACTIVE) == 0 ? 1u : 0u;
}
