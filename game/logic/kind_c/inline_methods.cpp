// Out-of-line copies of small node-class methods that the image reaches through class tables: a
// random chance test against an object's threshold, and the kind-1007 destructors. The trivial
// destructor pairs of this stretch are the logic-node base's (game/effects/render).
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/math/game_rng.h"
#include "game/toolkit/conv.h"

namespace {
// The object whose threshold the chance test compares with.
namespace chance_object {
constexpr Field<float, 136> threshold;
}  // namespace chance_object

void kind1007_end(CpuContext& ctx, u32 node) {
    set(node, logic_node::vtable, u32{entry::kind1007_vtable});
    gcall<entry::kind1010_dtor>(ctx, node);
}
}  // namespace

// a0 object; v0 1 when its threshold lies strictly above a fresh draw scaled into range. The
// generator steps once whatever the answer; NaN on either side answers 0.
GUEST_FUNCTION(chance_roll, 0x08BCC92C) {
    const float draw = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::chance_roll_scale.get() *
                       entry::chance_roll_range.get();
    ctx.v0() = get(ctx.a0(), chance_object::threshold) > draw ? 1u : 0u;
}

// a0 node.
GUEST_FUNCTION(kind1007_dtor, 0x08BCC99C) { kind1007_end(ctx, ctx.a0()); }

// a0 node: as the destructor, then the storage goes.
GUEST_FUNCTION(kind1007_deleting_dtor, 0x08BCC9C4) {
    const u32 node = ctx.a0();
    kind1007_end(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}
