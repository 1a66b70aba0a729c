// The spinning blade (type 0x8026, registry B): the blade every machine shows while the thrower's
// machine simulates its flight. It is an item visual made from the first state message; at
// creation it borrows the model of the owner's item, stands where that model hangs, faces the
// owner's heading and works out how far out it will reach; the owner's item counts it while it
// lives. The constructor, the two destructors, the factory, the set-up, the two pose answers and
// the file's statics.
#include <algorithm>
#include <cmath>
#include <utility>

#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/blades/entries.h"
#include "game/replicated_physics/blades/spinning_blade.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/item_visual_derived.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/weapons/entries.h"

using namespace sblade;

namespace {
constexpr u32 SKIP_REMOVED = 1;
// The controllable entity's answer naming the item it holds now (0: none).
constexpr VOff CURRENT_ITEM = 468_vb;
constexpr u32 BOUNDS_LOW = 8, BOUNDS_HIGH = 12;  // the floats of a bounds record the reach reads
constexpr u32 TAKE_ALL = 1;

u32 model_of(u32 obj) { return wobj::model_of(obj); }
u32 root_of(u32 obj) { return wobj::root_of(obj); }
u32 instance_of(u32 obj) { return mobj::instance_of(model_of(obj)); }
u32 id_of(u32 obj) { return get(root_of(obj), oroot::id); }
bool blade_kind(u32 item) { return get(item, bitem::kind) == KIND_A || get(item, bitem::kind) == KIND_B; }

u32 owner_of(CpuContext& ctx, u32 obj) {
    return gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(obj, ivis::owner), SKIP_REMOVED);
}
// The owner's item when it is one of the two blade kinds, else 0.
u32 blade_item_of(CpuContext& ctx, u32 owner) {
    if (owner == 0 || gcall_virtual(ctx, owner, CURRENT_ITEM) == 0) return 0;
    const u32 item = gcall_virtual(ctx, owner, CURRENT_ITEM);
    return blade_kind(item) ? item : 0u;
}

constexpr ivis::DerivedClass CLASS{entry::spinning_blade_ctable, entry::spinning_blade_model_vtt, entry::spinning_blade_placed_ctable,
                                   MODEL_AT, ROOT_AT, PLACED_AT};

void build(CpuContext& ctx, u32 obj) {
    ivis::derived_build(ctx, obj, CLASS);
    set(obj, spin_angle, 0.0f);
    set(obj, reach_target, 0.0f);
    set(obj, reach, 0.0f);
    vec3_put(obj + POSITION, vec3_at(entry::vec3_zero));
    mat3_put(obj + ORIENTATION, mat3_at(entry::mat3_identity));
    mat3_put(obj + BASE_ORIENTATION, mat3_at(entry::mat3_identity));
    set(obj, stop_requested, u8{0});
    set(root_of(obj), oroot::type_id, TYPE_ID);
    // The model comes from the item, so state records leave it alone.
    set(model_of(obj), mobj::model_locked, u8{1});
}

void destroy(CpuContext& ctx, u32 obj) {
    ivis::install_tables(obj, CLASS.ctable);
    if (const u32 item = blade_item_of(ctx, owner_of(ctx, obj))) {
        gcall<entry::weapon_model_hold>(ctx, item, 0u);
        if ((get(item, bitem::flags) & bitem::DRAWN) != 0)
            gcall<entry::weapon_play_action>(ctx, item, bitem::ACTION_BLADE_GONE, get(item, bitem::carrier));
    }
    ivis::derived_unbuild(ctx, obj, CLASS);
}

// The blade's model becomes a copy of the one the item hangs on its carrier; false when the item
// has no such model (the blade then keeps its start pose).
bool take_model(CpuContext& ctx, u32 obj, u32 node) {
    const u32 source = node != 0 ? gcall_virtual(ctx, node, anode::vslot::held_model) : 0u;
    const u32 def = source != 0 ? get(source, minst::def) : 0u;
    if (def == 0) return false;
    gcall<entry::model_object_model_create_timed>(ctx, model_of(obj), get(def, mdef::name_hash), 0u, 0u, 0.0f, entry::sync_time.get());
    // No instance could be made (the model time was later): there is nothing to bind, but the
    // blade is still placed and its reach worked out (without probes).
    if (const u32 inst = instance_of(obj)) {
        gcall<entry::model_instance_take_from>(ctx, inst, source, TAKE_ALL, TAKE_ALL, TAKE_ALL);
        set(inst, minst::owner_id, static_cast<i32>(id_of(obj)));
    }
    return true;
}

// The heights the probe tips reach (lowest, highest), starting from the model's bounds; each
// probe is readied for its first sweep on the way.
std::pair<float, float> probe_span(CpuContext& ctx, u32 obj) {
    const u32 inst = instance_of(obj);
    const u32 def = inst != 0 ? get(inst, minst::def) : 0u;
    if (def == 0) {
        const float y = rdf(entry::vec3_zero + 4);
        return {y, y};
    }
    const u32 box = gcall<entry::modeldef_get_box>(ctx, def);
    float lo = rdf(box + BOUNDS_LOW), hi = rdf(box + BOUNDS_HIGH);
    GuestFrame frame(ctx, 12 + 36);
    const u32 bone_pos = frame.at(0), bone_rot = frame.at(12);
    LoopBound bound("blade probe keys", 0x10000u);
    for (u32 k = entry::spinning_blade_probe_keys; rd32(k) != 0; k += 4) {
        bound.step();
        const u32 probe = gcall<entry::model_instance_find_child>(ctx, inst, rd32(k));
        if (probe == 0) continue;
        gcall<entry::model_named_point_transform>(ctx, inst, u32(get(probe, hprobe::bone)), 0u, bone_pos, bone_rot, 0u);
        const Mat3 r = mat3_at(bone_rot);
        const float tip = rdf(bone_pos + 4) + get(probe, hprobe::length) * r.m[5];
        lo = std::min(lo, tip);
        hi = std::max(hi, tip);
        set(probe, hprobe::prepared, u8{1});
        set(probe, hprobe::source, id_of(obj));
        gcall<entry::hit_probe_init>(ctx, probe);
    }
    return {lo, hi};
}

void attach(CpuContext& ctx, u32 obj) {
    const u32 owner = owner_of(ctx, obj);
    const u32 item = blade_item_of(ctx, owner);
    if (item == 0) return;
    const u32 node = get(item, bitem::node);
    if (take_model(ctx, obj, node)) {
        const Mat3 m = mat3_at(gcall_virtual(ctx, owner, controllable::vslot::rotation));
        GuestFrame frame(ctx, 12);
        const u32 where = frame.at(0);
        vec3_put(where, vec3_at(entry::vec3_zero));
        gcall<entry::animnode_get_world_transform>(ctx, node, where, 0u);
        const Vec3 p = vec3_at(where);
        // Only the heading of the owner's turn counts; looking straight up or down gives none.
        const float yaw = euler_from_matrix(m).y;
        const Mat3 b = mat3_mul(matrix_from_euler(0.0f, yaw, 0.0f), matrix_from_euler(0.0f, 0.0f, entry::spinning_blade_tilt.get()));
        vec3_put(obj + POSITION, p);
        mat3_put(obj + ORIENTATION, b);
        mat3_put(obj + BASE_ORIENTATION, b);
        const auto [lo, hi] = probe_span(ctx, obj);
        // The reach: how far the point part-way down the span lies from the top, less the top's
        // own distance from the placement.
        const Vec3 d = vec3_at(entry::vec3_zero);
        const Vec3 top = p + mat3_apply(b, Vec3{d.x, hi, d.z}), bottom = p + mat3_apply(b, Vec3{d.x, lo, d.z});
        const Vec3 mid = top + (bottom - top) * entry::spinning_blade_reach_fraction.get();
        const Vec3 a = mid - top, c = p - top;
        set(obj, reach_target, std::sqrt(dot3(a, a)) - std::sqrt(dot3(c, c)));
        set(obj, reach, 0.0f);
    }
    gcall<entry::weapon_model_hold>(ctx, item, 1u);
}

u32 create(CpuContext& ctx, u32 m) {
    if (m == 0) return 0;
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::spinning_blade_ctor>(ctx, obj);
    ivis::pose_from_state(ctx, obj, m);
    gcall<entry::item_visual_handle_message>(ctx, obj, m);
    gcall<entry::ref_resolve_call>(ctx, root_of(obj));
    gcall<entry::spinning_blade_attach>(ctx, obj);
    return root_of(obj);
}
}  // namespace

// a0 storage: the complete blade (virtual bases first, then the item visual's part and its own).
GUEST_ENTRY_RULE(spinning_blade_ctor, call spinning_blade_create 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(spinning_blade_ctor) { build(ctx, ctx.a0()); }

// a0 blade: the complete destructor (the owner's item counts one blade fewer), and the deleting
// form that gives the storage back.
GUEST_FUNCTION(spinning_blade_dtor, 0x08AAEAB4) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(spinning_blade_delete, 0x08AAEC24) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 the first state message; v0 the new blade's root, 0 for no message.
GUEST_FUNCTION(spinning_blade_create, 0x08AAF538) { ctx.v0() = create(ctx, ctx.a0()); }

// a0 blade: the set-up from the owner's item, run once by the factory.
GUEST_ENTRY_RULE(spinning_blade_attach, call spinning_blade_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(spinning_blade_attach) { attach(ctx, ctx.a0()); }

// a0 blade; v0 its position (three floats) and its rotation (nine floats by rows).
GUEST_FUNCTION_ENTRY_UNKNOWN(spinning_blade_position) { ctx.v0() = ctx.a0() + POSITION; }
GUEST_FUNCTION_ENTRY_UNKNOWN(spinning_blade_rotation) { ctx.v0() = ctx.a0() + ORIENTATION; }

// The file's statics: the registry-B record of type 0x8026 (the factory for the state messages,
// none for the other two words). Nothing to give back at exit.
GUEST_STATIC_INIT(spinning_blade_statics) {
    if (!construct) return;
    gcall<entry::type_id_register4>(ctx, u32{entry::spinning_blade_type_record}, u32{TYPE_ID}, u32{entry::spinning_blade_datum},
                                    guest_entry_address(entry::spinning_blade_create), 0u, 0u);
}
