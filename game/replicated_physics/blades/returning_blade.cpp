// The returning blade (type 0x8026, registry A): a thrown blade that flies as a physics item
// until its fuse runs out and then comes back to its thrower, aiming for the bone its thrower's
// current item hangs from. Once back it leaves play and tells the thrower, whose item takes the
// blade again. When the thrower dies on the way the blade drops and, after a fresh fuse, goes.
#include <cmath>

#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/animation/skeletal/model_component.h"
#include "game/engine/engine.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/blades/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/item_spawn.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/weapons/weapon_record.h"
#include "game/simulation/entries.h"

using namespace pitem;

namespace {
constexpr u16 TYPE_ID_BLADE = 0x8026;
constexpr u16 MSG_BACK = 0x808D, MSG_STOP = 0x80B9;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 MOTION_FALLING = 2;
constexpr u32 BONE_IN_WORLD = 1, BONE_ANY_NODE = 0xFFFFFFFFu;
// The simulation part's position query.
constexpr VOff VT_SIM_POSITION = 0x14_vb;
// The replicated object's velocity query and position setter, where every physics item of ours
// keeps them. The operation that takes a message sits at a slot the image's tables give
// (`returning_blade_message_slot`).
constexpr VOff VT_VELOCITY = item_vslot::velocity;
constexpr VOff VT_SET_POSITION = item_vslot::set_position;
// The thrower's current item (0: none), a method every steerable entity's table holds at this slot.
constexpr VOff THROWER_CURRENT_ITEM = 472_vb;

u32 handle_of(u32 blade) { return get(item_sim_part(blade), simo::handle); }
u32 fuse_of(u32 blade) { return rot::countdown.at(item_body_part(blade)); }
Vec3 sim_position(CpuContext& ctx, u32 obj) { return vec3_at(gcall_virtual(ctx, rsim_sim_part(obj), VT_SIM_POSITION)); }
void retire(CpuContext& ctx, u32 blade) { gcall<entry::object_msg2_apply_and_post>(ctx, item_object_part(blade)); }
u32 find_thrower(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_u>(ctx, u32{entry::replicated_objects_by_id}, id, SKIP_REMOVED);
}
// At or below 0 only: a life that is no number does not count as dead.
bool dead(u32 obj) { return get(rsim_sim_part(obj), simo::health) <= 0.0f; }

void install_tables(u32 blade) {
    const u32 ctab = entry::returning_blade_ctable;
    set(blade, rsim::vtable, rd32(ctab + 4 * rsim::CTAB_OWN));
    set(item_sim_part(blade), simo::vtable, rd32(ctab + 4 * rsim::CTAB_SIM));
    set(item_object_part(blade), oroot::vtable, rd32(ctab + 4 * rsim::CTAB_OBJECT));
    set(item_body_part(blade), rot::vtable, rd32(ctab + 4 * CTAB_BODY));
}

void construct(CpuContext& ctx, u32 blade, u32 def, u32 kind_hash, u32 id) {
    gcall<entry::object_base_ctor>(ctx, blade + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, blade + SIM_AT, u32{entry::returning_blade_sim_ctable}, 0xFFFFFFFFu);
    gcall<entry::rotating_object_ctor>(ctx, blade + BODY_AT, u32{entry::returning_blade_body_ctable});
    gcall<entry::item_base_ctor>(ctx, blade, u32{entry::returning_blade_ctable}, def, kind_hash);
    install_tables(blade);
    set(item_object_part(blade), oroot::type_id, TYPE_ID_BLADE);
    // A blade's body takes part in what a plain item's leaves out.
    if (const u32 h = handle_of(blade)) {
        gcall<entry::simbody_set_flag23>(ctx, h, 1u);
        gcall<entry::simbody_set_flag22>(ctx, h, 1u);
    }
}

void destroy(CpuContext& ctx, u32 blade) {
    const u32 sim = item_sim_part(blade), root = item_object_part(blade);
    install_tables(blade);
    gcall<entry::item_dtor_body>(ctx, blade, u32{entry::returning_blade_ctable});
    gcall<entry::sim_object_dtor>(ctx, sim, u32{entry::returning_blade_sim_ctable});
    gcall<entry::object_dtor>(ctx, root);
}

// Where on the thrower the blade goes: the bone its current item hangs from, when the entity's
// model has it; `at` keeps the thrower's position otherwise.
void aim_at_hand(CpuContext& ctx, u32 entity, u32 at) {
    const u32 item = gcall_virtual(ctx, entity, THROWER_CURRENT_ITEM);
    if (item == 0) return;
    const u32 node = get(item, weapon::node);  // the node that hangs the item on the carrier's model
    const u32 comp = controllable::model_base_of(entity) + mobj::model;
    const u32 inst = get(comp, mcomp::instance);
    const u32 def = inst != 0 ? get(inst, minst::def) : 0u;
    if (node == 0 || def == 0) return;
    // The node hangs at one of the definition's named points; a point out of range asks for key 0.
    const i32 point = get(node, anode::point);
    u32 key = 0;
    if (point >= 0 && point < get(def, mdef::point_count))
        key = get(get(def, mdef::points) + static_cast<u32>(point) * mdef::point_stride, mpoint::key);
    gcall<entry::modelcomp_query_bone>(ctx, comp, key, at, 0u, BONE_IN_WORLD, BONE_ANY_NODE);
}

void update(CpuContext& ctx, u32 blade) {
    gcall<entry::item_update>(ctx, blade);
    if (rdf(fuse_of(blade)) > 0.0f) return;
    const u32 t = item_thrower(blade);
    const u32 o = t != OBJECT_ID_NONE ? find_thrower(ctx, t) : 0u;
    if (o == 0) {
        retire(ctx, blade);
        return;
    }
    if (dead(o)) {
        wrf(fuse_of(blade), entry::returning_blade_abort_fuse.get());
        if (const u32 h = handle_of(blade)) {
            gcall<entry::simbody_set_flag29>(ctx, h, 1u);
            gcall<entry::simbody_set_motion_type>(ctx, h, MOTION_FALLING);
        }
        return;
    }
    GuestFrame frame(ctx, 48);
    const u32 aim = frame.at(0), lead = frame.at(12), from = frame.at(24), out = frame.at(36);
    vec3_put(aim, sim_position(ctx, o));
    vec3_put(lead, vec3_at(entry::vec3_zero));
    if (const u32 e = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, t, SKIP_REMOVED)) {
        aim_at_hand(ctx, e, aim);
        gcall<entry::entity_lead_vector>(ctx, e, lead);
    }
    const Vec3 v = vec3_at(gcall_virtual(ctx, blade, VT_VELOCITY));
    const float speed = std::sqrt(dot3(v, v));
    const Vec3 p = vec3_at(gcall_virtual(ctx, item_sim_part(blade), VT_SIM_POSITION));
    vec3_put(from, p);
    gcall<entry::extrapolated_point_eval>(ctx, out, from, aim, lead, speed, 0.0f);
    const Vec3 d = vec3_at(out) - p;
    const float n = std::sqrt(dot3(d, d));
    if (n > entry::returning_blade_arrive_distance.get()) {
        // Never past the aim point: the last step ends on it.
        float step = entry::returning_blade_return_speed.get() * entry::game_delta.get();
        if (step > n) step = n;
        vec3_put(out, p + d * (n != 0.0f ? step / n : 0.0f));
        gcall_virtual(ctx, blade, VT_SET_POSITION, out);
        return;
    }
    retire(ctx, blade);
    if (const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_BACK, 0u, 0u, 0u)) {
        gcall_virtual_at(ctx, o, entry::returning_blade_message_slot.get(), m);
        set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
        set(m, netmsg::id, get(rsim_object_part(o), oroot::id));
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    }
}

void expire(CpuContext& ctx, u32 blade) {
    const u32 h = handle_of(blade);
    if (h != 0 && gcall<entry::simbody_test_flag27>(ctx, h) != 0) return;
    wrf(fuse_of(blade), 0.0f);
    const u32 o = find_thrower(ctx, item_thrower(blade));
    if (o == 0 || dead(o)) {
        retire(ctx, blade);
        return;
    }
    if (h != 0) gcall<entry::simbody_set_motion_type>(ctx, h, MOTION_STUCK);
}

u32 handle_message(CpuContext& ctx, u32 blade, u32 m) {
    if (m != 0 && get(m, netmsg::kind) == MSG_STOP) {
        gcall<entry::returning_blade_expire>(ctx, blade);
        return 1;
    }
    return gcall<entry::item_handle_message>(ctx, blade, m);
}
}  // namespace

// a0 storage (388 bytes), a1 definition hash, a2 kind hash, a3 id (999: a new one).
GUEST_FUNCTION_ENTRY_UNKNOWN(returning_blade_ctor) { construct(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

// a0 blade: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION_ENTRY_UNKNOWN(returning_blade_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(returning_blade_delete) {
    const u32 blade = ctx.a0();
    gcall<entry::returning_blade_dtor>(ctx, blade);
    gcall<entry::cxx_operator_delete>(ctx, blade);
}

// a0 blade: a plain item's frame, then, once the fuse is out, the way home.
GUEST_FUNCTION_ENTRY_UNKNOWN(returning_blade_update) { update(ctx, ctx.a0()); }

// a0 blade: a blade that comes to rest arms its fuse (the image's class table picks the call;
// this is the one that gives the blade its life cycle).
GUEST_FUNCTION_ENTRY_UNKNOWN(returning_blade_rest_check) { gcall<entry::item_arm_fuse>(ctx, ctx.a0()); }

// a0 blade: its fuse has run out, or the spinning side asked it to stop.
GUEST_FUNCTION_ENTRY_UNKNOWN(returning_blade_expire) { expire(ctx, ctx.a0()); }

// a0 blade, a1 message or 0; v0 1 when taken. The stop request from the spinning side turns the
// blade home at once (the same call the image's class table is taken to name).
GUEST_FUNCTION_ENTRY_UNKNOWN(returning_blade_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// The file's statics: the colours and the registry-A record of type 0x8026 (no create function:
// only the item spawn makes blades), with the item family's state schema.
GUEST_STATIC_INIT(returning_blade_statics) {
    if (!construct) return;
    store_scaled_colours(entry::returning_blade_colours, entry::returning_blade_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::returning_blade_type_record}, u32{TYPE_ID_BLADE}, u32{entry::returning_blade_datum}, 0u,
                                    guest_entry_address(entry::item_state_schema_build));
}
