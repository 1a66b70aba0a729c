// The waypoint agent's services over the object it controls: position, rotation, placement
// (optionally tested by sweeping the object's bounds through the simulation first), turning,
// the simulation body's motion type, the distance to another object and a point of the owner's
// model. Without a controlled object each does nothing or gives its value for none.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/geometry.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include <cmath>

namespace {
// The controlled object's class-table slots.
constexpr VOff POSITION = 0x14_vb;  // () -> vec3
constexpr VOff ROTATION = 0x18_vb;  // () -> 9 floats, row-major
constexpr VOff PLACE_AT = 0x2C_vb;  // (vec3)
constexpr VOff SET_ROTATION = 0x30_vb;  // (matrix, word)
constexpr Field<u32, 4> body_handle;     // of the controlled object: its SimBodyHandle or 0
constexpr Field<u32, 104> model_component;  // of the owner's model object
constexpr Field<u32, 116> model_definition;  // of the model component
constexpr u32 DESC_SIZE = 132;
constexpr u32 SHAPE_SIZE = 80;
constexpr u16 NO_ID = 0xFFFF;

u32 object_of(u32 a) { return get(a, wagent::controlled_object); }

void motion(CpuContext& ctx, u32 a, u32 type) {
    const u32 o = object_of(a);
    if (o == 0) return;
    const u32 h = get(o, body_handle);
    if (h != 0) gcall<entry::simbody_set_motion_type>(ctx, h, type);
}

u32 position_addr(CpuContext& ctx, u32 o) { return gcall_virtual(ctx, o, POSITION); }
Vec3 position_of(CpuContext& ctx, u32 o) { return vec3_at(position_addr(ctx, o)); }

float len_sq(Vec3 v) { return dot3(v, v); }

void place_at(CpuContext& ctx, u32 o, u32 target) { gcall_virtual(ctx, o, PLACE_AT, target); }

bool place(CpuContext& ctx, u32 a, u32 target, bool test) {
    const u32 o = object_of(a);
    if (o == 0) return false;
    const u32 pos = position_addr(ctx, o);
    const Vec3 p = vec3_at(pos);
    const Vec3 d = vec3_at(target) - p;
    const float eps = entry::agent_place_epsilon_sq.get();
    if (!test || len_sq(d) < eps) {
        place_at(ctx, o, target);
        return true;
    }
    const u32 h = get(o, body_handle);
    if (h == 0 || get(h, simhandle::shape_source) == 0) return true;  // nothing to test with
    const u32 bounds = get(h, simhandle::shape_source) + 4;  // six floats: the x, y and z ranges, low then high
    GuestFrame frame(ctx, DESC_SIZE + 16 + 16 + SHAPE_SIZE + simhandle::size);
    const u32 desc = frame.at(0), start = frame.at(DESC_SIZE), move = start + 16, shape = move + 16,
              result = shape + SHAPE_SIZE;
    vec3_put(start, p);
    vec3_put(move, d);
    set(move, vec4::w, get(target, vec4::w) - get(pos, vec4::w));

    const float half = entry::agent_bounds_half.get();
    Vec3 extent{}, centre{};
    float* e[3] = {&extent.x, &extent.y, &extent.z};
    float* c[3] = {&centre.x, &centre.y, &centre.z};
    for (u32 i = 0; i < 3; ++i) {
        const float lo = rdf(bounds + 8 * i), hi = rdf(bounds + 8 * i + 4);
        *e[i] = (hi - lo) * half;
        *c[i] = (lo + hi) * half;
    }
    const u32 m = gcall_virtual(ctx, o, ROTATION);
    vec3_put(shape, extent);
    vec3_put(shape + 16, Vec3{dot3(vec3_at(m), centre), dot3(vec3_at(m + 12), centre), dot3(vec3_at(m + 24), centre)});
    for (u32 row = 0; row < 3; ++row)
        for (u32 col = 0; col < 3; ++col) wrf(shape + 32 + 16 * row + 4 * col, rdf(m + 12 * col + 4 * row));
    gcall<entry::simbody_desc_init>(ctx, desc, start, move, shape, 0u, (u32)NO_ID, 1u, 1u, 1u, 1u, 0u, 0u, 0xFFFFFFFFu,
                                    0xFFFFFFFFu);
    gcall<entry::sim_cast_desc_set_ignored_body>(ctx, desc, (u32)get(h, simhandle::body_id));
    gcall<entry::simbody_create>(ctx, result, desc);
    const Vec3 miss = vec3_at(result) - d;
    if (!(len_sq(miss) < eps)) return false;
    place_at(ctx, o, target);
    return true;
}
}  // namespace

// a0 agent: the controlled object's body becomes of motion type 3, respectively 1.
GUEST_FUNCTION(agent_body_motion_3, 0x0895BAC8) { motion(ctx, ctx.a0(), 3u); }
GUEST_FUNCTION(agent_body_motion_1, 0x0895BB08) { motion(ctx, ctx.a0(), 1u); }

// a0 agent, a1 out vec3 (left alone without an object).
GUEST_FUNCTION(agent_object_position, 0x0895BB48) {
    const u32 o = object_of(ctx.a0()), out = ctx.a1();
    if (o != 0) vec3_put(out, position_of(ctx, o));
}

// a0 agent, a1 target vec3, a2 byte: test the way there first; v0 = placed (or nothing to test).
GUEST_FUNCTION(agent_object_place, 0x0895BBA0) { ctx.v0() = place(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0) ? 1u : 0u; }

// a0 agent, a1 out: nine floats.
GUEST_FUNCTION(agent_object_rotation, 0x0895BFD4) {
    const u32 o = object_of(ctx.a0()), out = ctx.a1();
    if (o == 0) return;
    const u32 m = gcall_virtual(ctx, o, ROTATION);
    for (u32 i = 0; i < 9; ++i) wr32(out + 4 * i, rd32(m + 4 * i));
}

// a0 agent, a1 matrix, a2 word: handed on to the object unchanged.
GUEST_FUNCTION(agent_object_set_rotation, 0x0895C05C) {
    const u32 o = object_of(ctx.a0()), m = ctx.a1(), word = ctx.a2();
    if (o != 0) gcall_virtual(ctx, o, SET_ROTATION, m, word);
}

// a0 agent, a1 out vec3: the owner's model definition's point, zeros when there is none.
GUEST_FUNCTION(agent_owner_model_point, 0x0895C094) {
    const u32 a = ctx.a0(), out = ctx.a1();
    vec3_put(out, Vec3{0.0f, 0.0f, 0.0f});
    const u32 id = get(get(a, logic_node::receiver), msg_receiver::owner_id);
    if (id == (u32)wagent::ID_NONE) return;
    const u32 owner = gcall<entry::model_object_find>(ctx, entry::fx_model_objects, id, 1u);
    if (owner == 0) return;
    const u32 comp = get(owner, model_component);
    if (comp == 0) return;
    gcall<entry::slot_apply_value>(ctx, comp);
    gcall<entry::anim_layer_get_motion>(ctx, get(comp, model_definition), out);
}

// a0 agent, a1 object id; f0 = the distance between the two objects, or the image's value for
// none.
GUEST_FUNCTION(agent_distance_to_object, 0x0895C17C) {
    const u32 a = ctx.a0(), id = ctx.a1();
    const u32 other = gcall<entry::id_table_find_b>(ctx, entry::object_list, id, 1u);
    const u32 o = object_of(a);
    if (other == 0 || o == 0) {
        ctx.setf(0, entry::agent_distance_none.get());
        return;
    }
    const Vec3 own_at = position_of(ctx, o);
    const Vec3 other_at = position_of(ctx, other);
    const Vec3 d = own_at - other_at;
    ctx.setf(0, std::sqrt(std::fabs(len_sq(d))));
}
