// Node kind 1003: brings its owner up to an object (a vehicle of table N) and asks to be taken in.
// While the owner's eye is far from the object's collision shape it orders moves there; once
// close it files the request on the object every step. It ends when the object has the owner
// aboard or is gone.
#include "game/entities/companion/entries.h"
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"

namespace {
namespace k = kind1003;

// The object approached, seen from its body base (the table word at -12) and its own table.
namespace boarded {
constexpr Field<u32, 4> shape_holder;  // on the body base: a record whose word +16 is the shape
constexpr Field<u32, 16> shape;         // on that record
constexpr VOff ROTATION = 0x18_vb;      // on the body base: () -> nine floats
constexpr VOff OCCUPANT_INDEX = 0x104_vb;  // (object id, 0) -> its seat index
constexpr VOff OCCUPANT_COUNT = 0x108_vb;  // () -> the seats taken
}  // namespace boarded
constexpr VOff OWNER_EYE = 0x9C_vb;  // on the owner: (out) fills the eye point's three floats

u32 body_of(u32 obj) { return obj + rd32(rd32(obj) - member::FIRST_BASE_BACK); }
u32 find_object(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, id, 1u);
}
void order_move(CpuContext& ctx, u32 node, u32 obj, float reach) {
    gcall<entry::kind_b_base_send_order>(ctx, node, member_position(ctx, obj), 0u, 0u, k::NONE, 0u, 0.0f, reach);
}
// The kind-1001 node that carries this node's move: the first later sibling of that kind.
u32 walk_sibling(CpuContext& ctx, u32 node) {
    return gcall<entry::node_find_sibling>(ctx, node, (u32)kind1001::KIND);
}
}  // namespace

// a0 node, a1 controller.
GUEST_FUNCTION(kind1003_ctor, 0x089927A0) {
    const u32 node = ctx.a0();
    gcall<entry::kind_b_base_ctor>(ctx, node, ctx.a1(), (u32)k::KIND);
    set(node, logic_node::vtable, u32{entry::kind1003_vtable});
    set(node, k::object_id, k::NONE);
    set(node, k::spare, u8{0});
}

GUEST_FUNCTION(kind1003_dtor, 0x089927E0) { set(ctx.a0(), logic_node::vtable, u32{entry::node_base_vtable}); }
GUEST_FUNCTION(kind1003_delete, 0x089927F0) {
    const u32 node = ctx.a0();
    gcall<entry::kind1003_dtor>(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 node, a1 message; v0 = 1 for the object's id (also without a body), else 0. A live object
// gets the first move ordered at once.
GUEST_FUNCTION(kind1003_handle_message, 0x08992818) {
    const u32 node = ctx.a0(), msg = ctx.a1();
    if (get(msg, netmsg::kind) != k::MSG_OBJECT) {
        ctx.v0() = 0;
        return;
    }
    // A body too short for the id is taken as no body at all.
    const u32 body = get(msg, netmsg::payload);
    if (body != 0 && get(msg, netmsg::size) >= 4) {
        const u32 id = rd32(body);
        set(node, k::object_id, id);
        if (id != k::NONE) {
            if (const u32 obj = find_object(ctx, id)) order_move(ctx, node, obj, entry::kind1003_order_radius.get());
        }
    }
    ctx.v0() = 1;
}

// a0 node.
GUEST_FUNCTION(kind1003_step, 0x0899293C) {
    const u32 node = ctx.a0();
    const u32 controller = get(node, kind_b::controller);
    if (controller == 0) return;
    const u32 owner = gcall<entry::node_owner_get>(ctx, controller);
    if (owner == 0) return;
    const u32 obj = find_object(ctx, get(node, k::object_id));
    const u32 owner_id = root_id(owner, Flavour::id_vbase);
    const auto aboard = [&] {
        // The owner's seat index, then the number of occupants.
        const i32 index = (i32)gcall_virtual(ctx, obj, boarded::OCCUPANT_INDEX, owner_id, 0u);
        const i32 count = (i32)gcall_virtual(ctx, obj, boarded::OCCUPANT_COUNT);
        return index < count;
    };
    if (obj == 0 || rdf(body_of(obj) + mover::HEALTH) <= 0.0f || aboard()) {
        if (const u32 walk = walk_sibling(ctx, node)) node_flags_set(walk, logic_node::FLAG_DONE);
        node_flags_set(node, logic_node::FLAG_DONE);
        return;
    }
    const u32 body = body_of(obj);
    GuestFrame eye_frame(ctx, 16);
    const u32 eye = eye_frame.at(0);
    gcall_virtual(ctx, owner, OWNER_EYE, eye, 0u);
    const u32 holder = get(body, boarded::shape_holder);
    const u32 shape = holder != 0 ? get(holder, boarded::shape) : 0u;
    if (shape == 0) return;
    const u32 at = member_position(ctx, obj);
    const Vec3 from = vec3_at(eye);
    const Vec3 d = vec3_at(at) - from;
    float length;
    const Vec3 dir = vec3_unit_or_zero(d, length, UnitScale::divide);
    GuestFrame frame(ctx, query::size + qresult::size + 24);
    const u32 q = frame.at(0), hit = frame.at(query::size), origin = frame.at(query::size + qresult::size),
              direction = origin + 12;
    vec3_put(origin, from);
    vec3_put(direction, dir);
    gcall<entry::query_init_a>(ctx, q, origin, direction, owner_id, length);
    gcall<entry::query_result_reset>(ctx, hit, length);
    const u32 rotation = gcall_virtual(ctx, body, boarded::ROTATION);
    if (gcall<entry::ray_test_sphere_then_box>(ctx, shape, at, rotation, q, hit) == 0) return;
    const float h = get(hit, qresult::distance);
    if (h < entry::kind1003_request_reach.get()) {
        gcall<entry::companion_vehicle_delay_seat_request>(ctx, obj, get(controller, msg_receiver::owner_id),
                                                           entry::kind1003_request_value.get());
        return;
    }
    const u32 walk = walk_sibling(ctx, node);
    if (walk != 0 && !node_has(walk, logic_node::FLAG_DONE)) return;  // a move is still on its way
    if (h >= entry::kind1003_near_radius.get()) order_move(ctx, node, obj, entry::kind1003_near_radius.get());
}

// a0 node, f12 seconds.
GUEST_FUNCTION(kind1003_time_step, 0x08992CC8) { gcall<entry::kind_b_base_tick>(ctx, ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION(kind1003_start, 0x08992CE4) { ctx.v0() = 1; }
// a0 node: each child goes back to the controller.
GUEST_FUNCTION(kind1003_release, 0x08992D00) { kind_b_release_children(ctx, ctx.a0()); }
GUEST_FUNCTION(kind1003_nop_a, 0x08992D70) {}
GUEST_FUNCTION(kind1003_nop_b, 0x08992D8C) {}
