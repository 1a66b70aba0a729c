// Kind 1154: roams its owner inside the region of the owner's side. At random intervals it picks
// a new flat heading, toward the region's centre (the likelier the farther out the owner is) or
// at random, and keeps the brain moving along it between the brain's two speeds.
#include <cmath>
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/replicated/level/entries.h"
#include "game/toolkit/conv.h"

namespace {
using UL = kind1154_update_label;
constexpr i32 ROAMING = 1;

namespace k1154 {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> timer;
constexpr Field<float, 40> next_turn;
constexpr u32 heading = 44;  // 3 x f32
constexpr u32 size = 56;
static_assert(fields_fit(size, state, timer, next_turn));
}  // namespace k1154

float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)) * entry::kind1154_draw_scale.get(); }

void update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_FAILED)) return;
    set(node, k1154::timer, get(node, k1154::timer) + dt);
    const u32 brain = kind_c_brain(node);
    const u32 owner = gcall<entry::kind_c_owner_get>(ctx, brain);
    const SideRegionPull r =
        side_region_pull(ctx, brain, owner, entry::kind1154_extent_side.get(), entry::kind1154_extent_height.get());
    const Vec3 c = r.centre;
    const float pull = r.pull;
    if (get(node, k1154::state) != ROAMING) {
        set(node, k1154::state, ROAMING);
        set(node, k1154::timer, 0.0f);
        return;
    }
    const float left = get(node, k1154::next_turn) - dt;
    set(node, k1154::next_turn, left);
    const u32 heading = node + k1154::heading;
    if (!(left > 0.0f)) {
        const float u = draw();
        set(node, k1154::next_turn, entry::kind1154_interval.get() + left);  // the overshoot carries
        Vec3 h;
        if (pull > u) {
            const Vec3 o = owner_position(ctx, owner);
            h = Vec3{c.x - o.x, 0.0f, c.z - o.z};
        } else {
            const float k = entry::kind1154_heading_offset.get();
            const float u1 = draw();
            const float u2 = draw();
            h = Vec3{2.0f * u1 + k, 0.0f, 2.0f * u2 + k};
        }
        const float len = std::sqrt(dot3(h, h));
        vec3_put(heading, len != 0.0f ? h * (1.0f / len) : h);
    }
    const float fast = get(brain, node_brain::speed_max), slow = get(brain, node_brain::speed_min);
    const float s = fast - entry::kind1154_speed_fraction.get() * (fast - slow);
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), vec3_at(heading) * s);
    gcall<entry::brain_move_vec>(ctx, brain, frame.at(0), 0u, 0u);
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1154_ctor, 0x0899C4EC) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1154u);
    set(node, k1154::timer, 0.0f);
    set(node, k1154::next_turn, 0.0f);
    vec3_put(node + k1154::heading, vec3_at(entry::vec3_zero));
    set(node, logic_node::vtable, u32{entry::kind1154_vtable});
    set(node, k1154::state, 0);
}

// a0 node, f12 time step.
GUEST_REGION(kind1154_update, 0x0899C550, 0x0899C584, 0x0899C680, 0x0899C794) {
    const UL at = GUEST_LABEL(kind1154_update);
    if (at != UL::at_0899C550) label_fatal(ctx, at);  // the steps hold the region and the pull in registers
    update(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, a1 state.
GUEST_FUNCTION(kind1154_set_state, 0x0899C918) {
    set(ctx.a0(), k1154::state, (i32)ctx.a1());
    set(ctx.a0(), k1154::timer, 0.0f);
}
