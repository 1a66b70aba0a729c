// The object manager's merge of pending set entries, for sets of objects that keep id and type in
// a virtual base (its offset is the word at -12 of the object's table), and the one-line
// member method that shares its block of code.
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 MEMBER_AT = 100;
}  // namespace

// a0 = the set's header. Entries move into their type's group under the object lists' lock; the
// lock is given back only when this call took it.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_lists_merge_pending_vbase) { keyed_lists_merge_pending(ctx, ctx.a0(), Flavour::shared); }

// a0 = object; v0 = the address of its member at +100.
GUEST_FUNCTION_ENTRY_UNKNOWN(object_member_100) { method_member(ctx, MEMBER_AT); }
