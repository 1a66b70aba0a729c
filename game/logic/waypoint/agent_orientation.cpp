// The waypoint agent's orientation proposals (three priority levels; the update applies the
// winner once at its end), the ground snap, the search for a free place next to the agent, and
// the file's colour constants.
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/placed.h"
#include "game/gameobjects/model/entries.h"

namespace {
constexpr i32 LEVEL_MATRIX = 1, LEVEL_QUAT = 2, LEVEL_FORCED = 3;
constexpr VOff GROUND_PROVIDER = 0x50_vb;  // of a model object: () -> ground provider or 0
constexpr VOff PLACE_WITH_ROTATION = 0x34_vb;  // of a controlled object: (position, matrix, flag)
constexpr u32 PLACEMENT_TRIES = 3;
constexpr u32 PLACEMENT_ENTRY = 12;
constexpr u32 RAY_LIMIT = 8;

void propose(u32 a, i32 level, u32 source) {
    set(a, wagent::orientation_level, level);
    for (u32 i = 0; i < 9; ++i) wr32(a + wagent::orientation + 4 * i, rd32(source + 4 * i));
}
void propose_matrix(u32 a, u32 source) {
    if (get(a, wagent::orientation_level) < LEVEL_QUAT) propose(a, LEVEL_MATRIX, source);
}
void force_matrix(u32 a, u32 source) {
    if (get(a, wagent::orientation_level) <= LEVEL_FORCED) propose(a, LEVEL_FORCED, source);
}

// Writes the ground height under `pos` into `out` and answers true, or leaves it and answers
// false: through the owner's model (when it has a ground provider), else by a ray down.
bool ground_probe(CpuContext& ctx, u32 pos, u32 out, u32 receiver) {
    u32 provider = 0;
    if (receiver != 0) {
        const u32 model = gcall<entry::model_object_find>(ctx, entry::fx_model_objects, get(receiver, msg_receiver::owner_id), 1u);
        if (model != 0) provider = gcall_virtual(ctx, model, GROUND_PROVIDER);
    }
    if (provider != 0) {
        const float range = entry::ground_probe_range.get();
        gcall<entry::model_instance_probe_ground>(ctx, provider, pos, out, range);
        return rdf(out) < range;
    }
    const float k = entry::ground_ray_length.get();
    GuestFrame frame(ctx, query::size + 16);
    const u32 q = frame.at(0), down = frame.at(query::size);
    vec3_put(down, Vec3{0.0f, k, 0.0f});
    gcall<entry::query_init_c>(ctx, q, pos, down, query::NO_OBJECT, entry::ground_ray_distance.get(), 0u, RAY_LIMIT);
    wrf(q + query::origin + 4, rdf(q + query::origin + 4) - k);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    if (get(r, qresult::world_hit) == 0) return false;
    wrf(out, get(r, qresult::distance) - k);
    return true;
}

void fill_offsets() {
    const u32 t = entry::placement_offsets;
    for (u32 i = 0; i < PLACEMENT_TRIES; ++i) vec3_put(t + PLACEMENT_ENTRY * i, Vec3{0.0f, 0.0f, 0.0f});
    wrf(t + PLACEMENT_ENTRY + 4, entry::placement_offset_up.get());
    wrf(t + 2 * PLACEMENT_ENTRY + 4, entry::placement_offset_down.get());
}
}  // namespace

// a0 agent, a1 nine floats: a level-1 proposal (below level 2 only).
GUEST_FUNCTION(orient_propose_matrix, 0x0895E17C) { propose_matrix(ctx.a0(), ctx.a1()); }

// a0 agent, a1 quaternion x, y, z, w: a level-2 proposal (at level 2 or below).
GUEST_FUNCTION(orient_propose_quat, 0x0895E1E8) {
    const u32 a = ctx.a0();
    if (get(a, wagent::orientation_level) > LEVEL_QUAT) return;
    set(a, wagent::orientation_level, LEVEL_QUAT);
    quat_matrix_put(a + wagent::orientation, quat_at(ctx.a1()));
}

// a0 agent, a1 nine floats: the level-3 proposal.
GUEST_FUNCTION(orient_force_matrix, 0x0895E27C) { force_matrix(ctx.a0(), ctx.a1()); }

// a0 agent, a1 nine floats: proposed at level 1, and forced while a sequence plays.
GUEST_FUNCTION(agent_orient_set_matrix, 0x0895E124) {
    const u32 a = ctx.a0(), m = ctx.a1();
    propose_matrix(a, m);
    const i32 mode = get(a, wagent::motion_mode);
    if (mode == 2 || mode == 3) force_matrix(a, m);
}

// a0 position, a1 out height, a2 receiver or 0; v0 = a height was found.
GUEST_FUNCTION(ground_probe, 0x0895EBB8) { ctx.v0() = ground_probe(ctx, ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; }

// a0 agent: its position put on the ground (or back at its saved height when none is found).
GUEST_FUNCTION(agent_snap_to_ground, 0x0895ECD0) {
    const u32 a = ctx.a0();
    GuestFrame frame(ctx, 16);
    const u32 p = frame.at(0), h = frame.at(12);
    gcall_virtual(ctx, a, wagent::GET_POSITION, p);
    if (ground_probe(ctx, p, h, get(a, logic_node::receiver))) {
        set(p, vec3f::y, (get(h, vec3f::x) + get(p, vec3f::y)) - entry::ground_snap_lift.get());
    } else {
        const float saved = get(a, wagent::saved_height);
        if (saved != entry::saved_height_none.get()) set(p, vec3f::y, saved);

    }
    const u32 block = get(a, wagent::params);
    const u32 flag = block == 0 || (get(block, wparams::flags) & wparams::GROUNDED) == 0 ? 1u : 0u;
    gcall_virtual(ctx, a, wagent::SET_POSITION, p, flag);
}

// a0 agent; v0 = its position, or one just above or below it, was accepted.
GUEST_FUNCTION(agent_place_nearby, 0x0895EE00) {
    const u32 a = ctx.a0();
    if (entry::placement_offsets_ready.get() == 0) {
        fill_offsets();
        entry::placement_offsets_ready.set(1);
    }
    GuestFrame frame(ctx, 32);
    const u32 p = frame.at(0), c = frame.at(16);
    gcall_virtual(ctx, a, wagent::GET_POSITION, p);
    for (u32 i = 0; i < PLACEMENT_TRIES; ++i) {
        vec3_put(c, vec3_at(p) + vec3_at(entry::placement_offsets + PLACEMENT_ENTRY * i));
        if (gcall_virtual(ctx, a, wagent::SET_POSITION, c, 1u) != 0) {
            ctx.v0() = 1;
            return;
        }
    }
    ctx.v0() = 0;
}

// a0 agent, a1 waypoint: the controlled object put at the waypoint, turned by its packed
// rotation.
GUEST_FUNCTION(agent_object_to_waypoint, 0x0896170C) {
    const u32 a = ctx.a0(), w = ctx.a1();
    const u32 o = get(a, wagent::controlled_object);
    if (o == 0) return;
    GuestFrame frame(ctx, 16 + 36);
    const u32 q = frame.at(0), m = frame.at(16);
    packed_rotation_decode(get(w, waypoint::packed_rotation), entry::placement_rotation_scale.get(),
                           entry::placement_rotation_offset.get(), entry::placement_rotation_unit.get(), q);
    quat_matrix_put(m, quat_at(q));
    gcall_virtual(ctx, o, PLACE_WITH_ROTATION, w + waypoint::position, m, 1u);
}

// The file's colour constants.
GUEST_STATIC_INIT(agent_file_static_init, 0x08961958, 0x08961A18, -) {
    if (!construct) return;
    store_scaled_colours(entry::agent_colour_blue, entry::agent_colour_red, entry::agent_colour_white, entry::agent_colour_scale);
}
