// Node kind 1008: every so often it sends its owner a target order for a random point of a fixed
// square of the ground. State 2 sends one order and draws how long state 1 then waits.
#include "game/engine/engine.h"
#include "game/logic/behaviour/attack_nodes.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"

namespace {
namespace k8 = kind1008;

float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)); }

}  // namespace

// a0 node, a1 controller.
GUEST_FUNCTION(kind1008_ctor, 0x08987DDC) {
    const u32 node = ctx.a0();
    gcall<entry::kind_b_base_ctor>(ctx, node, ctx.a1(), (u32)k8::KIND);
    set(node, logic_node::vtable, u32{entry::kind1008_vtable});
    set(node, k8::interval, 0.0f);
    set(node, k8::state, 0);
}

GUEST_FUNCTION(kind1008_true, 0x08987E18) { ctx.v0() = gcall<entry::kind_b_base_true>(ctx, ctx.a0()); }
GUEST_FUNCTION(kind1008_teardown, 0x08987E34) { kind_b_teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(kind1008_false, 0x08988070) { ctx.v0() = 0; }

// a0 node, f12 seconds.
GUEST_FUNCTION(kind1008_update, 0x08987EDC) {
    const u32 node = ctx.a0();
    gcall<entry::kind_b_base_tick>(ctx, node, ctx.getf(12));
    if (node_has(node, kind_b::FLAG_HOLD) || get(node, kind_b::controller) == 0) return;
    const i32 state = get(node, k8::state);
    if (state == k8::WAITING) {
        if (get(node, kind_b::elapsed) >= get(node, k8::interval))
            gcall<entry::kind1008_set_state>(ctx, node, (u32)k8::ORDERING);
    } else if (state == k8::ORDERING) {
        gcall<entry::kind1008_set_state>(ctx, node, (u32)k8::WAITING);
    } else {
        gcall<entry::kind1008_set_state>(ctx, node, (u32)k8::ORDERING);
    }
}

// a0 node, a1 new state. Entering the ordering state draws the next wait, then the point.
GUEST_FUNCTION(kind1008_set_state, 0x08987F6C) {
    const u32 node = ctx.a0();
    const i32 next = (i32)ctx.a1();
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    set(node, k8::state, next);
    set(node, kind_b::elapsed, 0.0f);
    if (next != k8::ORDERING) return;
    const float lo = entry::kind1008_interval_min.get();
    set(node, k8::interval, lo + (entry::kind1008_interval_max.get() - lo) * (entry::kind1008_interval_scale.get() * draw()));
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), Vec3{0.0f, 0.0f, 0.0f});
    gcall<entry::kind1008_random_point>(ctx, node, frame.base());
    gcall<entry::node_send_state_msg>(ctx, node, owner, frame.base(), OBJECT_ID_NONE, 0u, 0u);
}

// a0 node, a1 position: x and z are drawn inside the square, y is left as it is.
GUEST_FUNCTION(kind1008_random_point, 0x08988078) {
    const u32 at = ctx.a1();
    const float lo = entry::kind1008_square_low.get(), span = entry::kind1008_square_high.get() - lo;
    const float scale = entry::kind1008_point_scale.get();
    const float r1 = draw();
    const float r2 = draw();
    set(at, vec3f::x, lo + span * (scale * r1));
    set(at, vec3f::z, lo + span * (scale * r2));

}

// The source file's colour constants.
GUEST_STATIC_INIT(kind1008_statics) {
    if (construct) store_scaled_colours(entry::kind1008_colours, entry::kind1008_colour_scale);
}
