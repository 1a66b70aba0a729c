// Properties of a vehicle's class definition that other subsystems read on their own: the
// definition is found through the object's id-carrying base, and a missing definition or entry
// gives the default.
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

namespace {
constexpr u32 PRIMARY_WEAPON_DEFINITION = 0x04DE2CA7u;
}

// a0 object; v0 = the reference naming the definition of its first weapon group, 0 for none.
GUEST_FUNCTION(class_ref_query, 0x08A69FA8) {
    const u32 def = gcall<entry::ref_resolve>(ctx, object_root_of(ctx.a0(), Flavour::id_vbase));
    ctx.v0() = gcall<entry::param_get_ref>(ctx, def, PRIMARY_WEAPON_DEFINITION, 0u);
}
