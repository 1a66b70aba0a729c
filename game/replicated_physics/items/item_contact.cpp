// Where a physics item stands towards other objects: a thrown item starts where the thrower's
// hand can see it (never behind a wall), a contact-triggered item finds the object its body
// touches (never the thrower, nor what the thrower rides), a sticking item finds what it is
// about to hit and sticks to it, once stuck it tells every machine where it hangs, every so
// often, and an item of the following kind keeps to the object it is linked to.
#include <cmath>

#include "game/animation/skeletal/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"

using namespace pitem;

namespace {
constexpr u16 MSG_POSE = 144;
constexpr u32 HAND_BONE = 0x0030CDE0u;
constexpr u32 BONE_IN_WORLD = 1, BONE_ANY_NODE = 0xFFFFFFFFu;
constexpr u32 FAR_STICKING_DEFINITION = 0x29893637u;
constexpr u32 SKIP_REMOVED = 1;
// The simulation part's position query and setter, and the item's own velocity query.
constexpr VOff VT_SIM_POSITION = 0x14_vb, VT_SIM_SET_POSITION = 0x2C_vb, VT_VELOCITY = 0x38_vb;
// A record of the body's list of touching bodies: the other body's id, the id of the object that
// owns it (the word the owner stored in its body), the next record.
namespace bcontact {
constexpr Field<u32, 4> object_id;
constexpr Field<u32, 8> next;
}  // namespace bcontact

u32 body_of(u32 item) { return get(item_sim_part(item), simo::handle); }
u32 position_of(CpuContext& ctx, u32 item) { return gcall_virtual(ctx, item_sim_part(item), VT_SIM_POSITION); }

float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec3 along(const Vec3& from, const Vec3& u, float t) { return {from.x + u.x * t, from.y + u.y * t, from.z + u.z * t}; }

void spawn_aim(CpuContext& ctx, u32 item, u32 thrower) {
    if (thrower == 0) return;
    const u32 root = object_root_of(thrower, Flavour::id_vbase);
    const u32 id = get(root, oroot::id);
    if (get(root, oroot::type_id) != soldier::TYPE_ID || id == OBJECT_ID_NONE) return;
    const u32 s = lod_entity_find(id);
    if (s == 0) return;
    GuestFrame frame(ctx, 24 + query::size);
    const u32 hand = frame.at(0), dir = frame.at(12), q = frame.at(24);
    // The soldier's own position unless the model has the hand bone.
    vec3_put(hand, vec3_at(gcall_virtual(ctx, s, controllable::vslot::position)));
    gcall<entry::modelcomp_query_bone>(ctx, s + soldier::model_component, HAND_BONE, hand, 0u, BONE_IN_WORLD, BONE_ANY_NODE);
    const Vec3 from = vec3_at(hand), p = vec3_at(position_of(ctx, item));
    Vec3 u{p.x - from.x, p.y - from.y, p.z - from.z};
    const float range = length(u);
    if (range != 0.0f) u = {u.x / range, u.y / range, u.z / range};
    vec3_put(dir, u);
    gcall<entry::query_init_b>(ctx, q, hand, dir, item_id(item), range, 0u);
    const u32 r = gcall<entry::raycast_world_and_objects>(ctx, q);
    if (get(r, qresult::object_id) == 0 && get(r, qresult::world_hit) == 0) return;
    vec3_put(hand, along(from, u, get(r, qresult::distance)));
    gcall_virtual(ctx, item_sim_part(item), VT_SIM_SET_POSITION, hand);
}

// Whether `id` is the thrower's companion or one the chain of links from it reaches (what the
// thrower rides or is carried by). The links come from other machines' state: a cycle stops
// once the walk has taken as many steps as the table has companions.
bool in_thrower_chain(CpuContext& ctx, u32 thrower, u32 id) {
    u32 c = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, thrower, SKIP_REMOVED);
    for (u32 steps = 0, most = get(entry::vehicle_table, idtab::count); c != 0 && steps <= most; ++steps) {
        if (get(object_root_of(c, Flavour::id_vbase), oroot::id) == id) return true;
        const u32 link = get(companion::sim_part(c), simo::partner);
        c = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, link, SKIP_REMOVED);
    }
    return false;
}

u32 contact_object(CpuContext& ctx, u32 item) {
    const u32 body = body_of(item);
    if (body == 0 || get(body, simhandle::motion_type) == MOTION_STUCK) return 0;
    const u32 thrower = item_thrower(item);
    LoopBound bound("item contact list", 1u << 16);
    for (u32 c = gcall<entry::simbody_get_word368>(ctx, body); c != 0; c = get(c, bcontact::next)) {
        bound.step();
        const u32 other = get(c, bcontact::object_id);
        if (other == thrower) continue;
        if (thrower != OBJECT_ID_NONE && in_thrower_chain(ctx, thrower, other)) continue;
        return c;
    }
    return 0;
}

void stick(CpuContext& ctx, u32 item, u32 target, u32 point, u32 basis, u32 part) {
    GuestFrame frame(ctx, 16);
    gcall<entry::quat_from_matrix>(ctx, frame.base(), basis);
    gcall<entry::sim_object_link_attach_pose>(ctx, item_sim_part(item), target, point, frame.base(), part);
    const u32 rec = gcall<entry::mem_alloc_checked>(ctx, stickpose::size);
    set(item, pose_record, rec);
    if (rec == 0) return;
    set(rec, stickpose::target, target);
    for (u32 i = 0; i < 12; i += 4) wr32(rec + stickpose::POINT + i, rd32(point + i));
    for (u32 i = 0; i < 36; i += 4) wr32(rec + stickpose::BASIS + i, rd32(basis + i));
    set(rec, stickpose::part, part);
    set(rec, stickpose::report_timer, entry::item_pose_first.get());
}

void surface_check(CpuContext& ctx, u32 item) {
    const Vec3 p = vec3_at(position_of(ctx, item)), v = vec3_at(gcall_virtual(ctx, item, VT_VELOCITY));
    const float speed = length(v);
    if (speed == 0.0f) return;
    const Vec3 u{v.x / speed, v.y / speed, v.z / speed};
    float reach = speed * 2.0f * entry::game_delta.get();
    if (get(item, definition) == FAR_STICKING_DEFINITION) reach *= entry::item_sticky_reach.get();
    GuestFrame frame(ctx, 24 + 12 + 36 + query::size);
    const u32 origin = frame.at(0), dir = frame.at(12), point = frame.at(24), basis = frame.at(36), q = frame.at(72);
    vec3_put(origin, p);
    vec3_put(dir, u);
    gcall<entry::query_init_a>(ctx, q, origin, dir, item_id(item), reach);
    const u32 r = gcall<entry::raycast_objects>(ctx, q);
    const u32 held_by = get(item, holder);
    const u32 id = held_by != OBJECT_ID_NONE ? held_by : get(r, qresult::object_id);
    if (id == 0 || id == item_thrower(item)) {
        set(item, surface_state, SURFACE_NONE);
        return;
    }
    // Not (yet) among the replicated objects: the next frame looks again.
    if (gcall<entry::id_table_find_u>(ctx, u32{entry::replicated_objects_by_id}, id, SKIP_REMOVED) == 0) return;
    if (const u32 body = body_of(item)) gcall<entry::simbody_set_motion_type>(ctx, body, MOTION_STUCK);
    vec3_put(point, along(p, u, get(r, qresult::distance)));
    gcall<entry::basis_from_direction>(ctx, basis, dir);
    u32 part = static_cast<u32>(get(r, qresult::object_word_a));
    if (held_by != OBJECT_ID_NONE) {
        for (u32 i = 0; i < 12; i += 4) wr32(point + i, rd32(item + HOLD_POINT + i));
        part = get(item, hold_part);
    }
    gcall<entry::item_stick>(ctx, item, id, point, basis, part);
    set(item, surface_state, SURFACE_STUCK);
    set(item, flags, get(item, flags) & ~STICKY);
}

void send_pose(CpuContext& ctx, u32 item) {
    const u32 rec = get(item, pose_record);
    if (rec == 0) return;
    const float t = get(rec, stickpose::report_timer) + entry::game_delta.get();
    set(rec, stickpose::report_timer, t);
    if (entry::item_pose_period.get() > t) return;
    set(rec, stickpose::report_timer, 0.0f);
    object_message_send(ctx, MSG_POSE, simmsg_link::SIZE_POSE, 0u, item_object_part(item), netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        set(p, simmsg_link::partner, get(rec, stickpose::target));
        set(p, simmsg_link::word, get(rec, stickpose::part));
        for (u32 i = 0; i < 12; i += 4) wr32(p + simmsg_link::POSE_POSITION + i, rd32(rec + stickpose::POINT + i));
        gcall<entry::quat_from_matrix>(ctx, p + simmsg_link::POSE_ROTATION, rec + stickpose::BASIS);
    });
}

void follow_target(CpuContext& ctx, u32 item) {
    const u32 link = get(item_sim_part(item), simo::partner);
    const u32 target = gcall<entry::id_table_find_u>(ctx, u32{entry::replicated_objects_by_id}, link, SKIP_REMOVED);
    const u32 body = body_of(item);
    if (target == 0 || body == 0) return;
    gcall<entry::simbody_set_position>(ctx, body, gcall_virtual(ctx, rsim_sim_part(target), VT_SIM_POSITION));
}
}  // namespace

// a0 item, a1 the thrower's object or 0: a soldier's item starts no further from the hand than
// the first thing in the way.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_spawn_aim) { spawn_aim(ctx, ctx.a0(), ctx.a1()); }

// a0 item; v0 the first contact of its body with something other than the thrower and what the
// thrower rides, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_contact_object) { ctx.v0() = contact_object(ctx, ctx.a0()); }

// a0 item: a sticking item looks ahead along its flight for an object to stick to.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_surface_check) { surface_check(ctx, ctx.a0()); }

// a0 item, a1 target id, a2 point (three floats), a3 basis (nine floats by rows), t0 part word.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_stick) { stick(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()); }

// a0 item: a stuck item's pose to every machine, once a period.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_send_pose) { send_pose(ctx, ctx.a0()); }

// a0 item: the body goes where the linked object is.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_follow_target) { follow_target(ctx, ctx.a0()); }
