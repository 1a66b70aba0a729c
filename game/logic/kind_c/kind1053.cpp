// Kind 1053: a one-shot condition on the owning entity that posts event 2, or nothing while the
// entity holds an object and its team has bit 3. Its next-kind query is kind 1052's copy.
#include "game/logic/kind_c/kind_c.h"

namespace {
constexpr u32 SKIP_BIT = 4u;  // of the entity's word +676
}  // namespace

// a0 node, a1 brain.
GUEST_FUNCTION(kind1053_ctor, 0x0899AE50) {
    state_child_derived_ctor(ctx, ctx.a0(), ctx.a1(), 1053u, entry::kind1053_vtable);
}

namespace {
// Whether event 2 is due: an entity that is not told to skip, holding nothing or on a team
// without bit 3.
bool posts(CpuContext& ctx, u32 node) {
    const u32 entity = gcall<entry::kind_c_owner_get>(ctx, kind_c_brain(node));
    if (entity == 0 || (get(entity, node_entity::word_676) & SKIP_BIT) != 0) return false;
    return !owner_holds_on_team_bit3(ctx, entity);
}
}  // namespace

// a0 node; v0 = 1.
GUEST_FUNCTION(kind1053_evaluate, 0x0899AE84) {
    const u32 node = ctx.a0();
    if (posts(ctx, node)) set(node, state_base::pending, 2);
    ctx.v0() = 1;
}
