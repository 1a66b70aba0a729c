// What hangs on the soldier's model and what follows a change of it: the definition's own model,
// the prop and the held item's model on their skeleton points, the two point transforms that
// fall back to the soldier's own answer,
// the model switch (items put away, the definition model hung again) and the rebuild of the
// soldier's body with the settings every soldier body has.
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/weapons/entries.h"

using namespace soldier;

namespace {
constexpr u32 DEFINITION_MODEL = 0xC4E9594Du;  // the definition's property naming its model
constexpr u32 DEFINITION_POINT = 0x05A3E701u;  // skeleton point of the definition model
constexpr u32 DEFINITION_NODE = 0x05A5DBD0u;   // key its node is filed under
constexpr u32 PROP_POINT = 0x0030CDE0u;
constexpr u32 ITEM_POINT = 0x7E779B80u;         // point and node key of the held item's model
constexpr u32 ITEM_CLASS = 0xD0CDC21Cu;        // registry namespace of item records
constexpr u32 ITEM_MODEL = 0xE9772A8Du;        // an item record's property naming its model
constexpr u32 INSTANCE_SIZE = 320, NODE_SIZE = 88, COMPONENT_NODE_SIZE = 72;
constexpr Field<u32, 648> prop_key;            // 0: no prop
constexpr VOff NODE_DETACH = 16_vb;            // detaches and destroys the node
constexpr VOff NODE_INSTANCE = 40_vb;          // () -> the node's own instance, 0 for a component node
constexpr VOff NODE_REBIND = 84_vb;            // (resource key)
constexpr u32 NODE_ATTACHED = 0x40000000u;     // node word +60 once hung on a model
constexpr VOff NODE_ATTACH = 12_vb;            // (target, point key, 1) -> non-zero on success
constexpr VOff INSTANCE_DESTROY = 4_vb;
constexpr VOff HANG_ON = 84_vb;                // on the model object: () -> the instance to hang on
constexpr VOff BODY_REBUILT = 172_vb;
constexpr VOff OWN_ATTACH_POINT = 132_vb;      // (record): the soldier's own answer for each point
constexpr VOff OWN_PROP_POINT = 124_vb;
constexpr VOff POINT_QUERY = 124_vb;           // (scratch) -> the word the query answers
constexpr u32 POINT_SCRATCH = 64;
constexpr Field<u32, 40> body_handle;
constexpr Field<u32, 236> instance_word236;
constexpr Field<u32, 240> instance_word240;
constexpr u32 BODY_DRIVE_MODE = 2, BODY_CATEGORY = 16, BODY_ID_BIT = 0x1000;
constexpr u32 SWITCHED_236 = 16, SWITCHED_240 = 0x1004;  // what a changed model's instance gets

u32 attach_definition_model(CpuContext& ctx, u32 def, u32 target) {
    const u32 resource = gcall<entry::param_get_ref>(ctx, def, DEFINITION_MODEL, 0u);
    if (resource == 0) return 0;
    const u32 inst = gcall<entry::cxx_operator_new>(ctx, INSTANCE_SIZE);
    gcall<entry::model_instance_construct>(ctx, inst, resource);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, NODE_SIZE);
    gcall<entry::state_anim_node_ctor>(ctx, node, def, inst, 1u);
    if (gcall_virtual(ctx, node, NODE_ATTACH, target, DEFINITION_POINT, 1u) != 0) {
        gcall<entry::animnode_set_key>(ctx, node, DEFINITION_NODE);
        set(node, anode::flags, get(node, anode::flags) & ~anode::RAY_TESTS);
        set(node, anode::place_set, get(node, anode::place_set) | NODE_ATTACHED);
        return node;
    }
    // The node that would not hang anywhere is left as it is (its memory stays taken), as the
    // game leaves it; only the instance goes.
    gcall_virtual(ctx, inst, INSTANCE_DESTROY);
    return 0;
}

u32 soldier_model(u32 s) { return mobj::instance_of(s + MODEL_AT); }
bool is_model_resource(CpuContext& ctx, u32 key) {
    return gcall<entry::keyed_lookup_word>(ctx, entry::current_model_registry.get(), key) != 0;
}
bool is_component_def(CpuContext& ctx, u32 key) {
    return gcall<entry::keyed_tree_find_v32>(ctx, entry::model_component_scope_entry.get(), key, 1u) != 0;
}
// A model instance on `resource` and a plain node over it; the instance comes back in `inst`.
u32 model_node(CpuContext& ctx, u32 resource, u32& inst) {
    inst = gcall<entry::cxx_operator_new>(ctx, INSTANCE_SIZE);
    gcall<entry::model_instance_construct>(ctx, inst, resource);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, NODE_SIZE);
    gcall<entry::anim_node_sub_ctor>(ctx, node, inst, 1u);
    return node;
}
// Hangs `node` on `model` at `point` under the same key; true when it holds. On failure the
// new instance goes and the node is left as the game leaves it.
bool hang(CpuContext& ctx, u32 node, u32 inst, u32 model, u32 point) {
    if (gcall_virtual(ctx, node, NODE_ATTACH, model, point, 1u) != 0) {
        set(node, anode::place_set, get(node, anode::place_set) | NODE_ATTACHED);
        gcall<entry::animnode_set_key>(ctx, node, point);
        return true;
    }
    if (inst != 0) gcall_virtual(ctx, inst, INSTANCE_DESTROY);
    return false;
}
// Marks the node for removal and lets its instance go.
void drop_node(CpuContext& ctx, u32 node) {
    const u32 inst = gcall_virtual(ctx, node, NODE_INSTANCE);
    gcall<entry::animnode_remove>(ctx, node, 1u);
    if (inst != 0) gcall_virtual(ctx, inst, INSTANCE_DESTROY);
}

void set_prop(CpuContext& ctx, u32 s, u32 key) {
    if (key == get(s, prop_key)) return;
    const u32 model = soldier_model(s);
    if (model == 0) return;
    if (const u32 node = gcall<entry::model_instance_find_child>(ctx, model, PROP_POINT)) {
        if (key == 0) {
            drop_node(ctx, node);
            return set(s, prop_key, 0u);
        }
        if (gcall_virtual(ctx, node, NODE_INSTANCE) != 0) {
            if (is_model_resource(ctx, key)) {
                gcall_virtual(ctx, node, NODE_REBIND, key);
                return set(s, prop_key, key);
            }
            drop_node(ctx, node);
        } else {
            if (is_component_def(ctx, key)) {
                gcall<entry::modelcomp_node_set_key>(ctx, node, key);
                return set(s, prop_key, key);
            }
            gcall<entry::animnode_remove>(ctx, node, 1u);
        }
    } else if (key == 0) {
        return set(s, prop_key, 0u);
    }
    u32 node = 0, inst = 0;
    if (is_component_def(ctx, key)) {
        node = gcall<entry::cxx_operator_new>(ctx, COMPONENT_NODE_SIZE);
        gcall<entry::modelcomp_node_construct>(ctx, node, key);
    } else if (is_model_resource(ctx, key)) {
        node = model_node(ctx, key, inst);
    }
    if (node != 0 && hang(ctx, node, inst, model, PROP_POINT)) set(s, prop_key, key);
}

void set_item(CpuContext& ctx, u32 s, u32 key) {
    const u32 model = soldier_model(s);
    if (model == 0) return;
    const u32 node = gcall<entry::model_instance_find_child>(ctx, model, ITEM_POINT);
    u32 ref = 0;
    if (key != 0) {
        GuestFrame frame(ctx, 4);
        wr32(frame.base(), 0);
        gcall<entry::registry_find>(ctx, ITEM_CLASS, key, frame.base());
        ref = gcall<entry::param_get_ref>(ctx, rd32(frame.base()), ITEM_MODEL, 0u);
    }
    if (ref != 0) {
        if (node != 0) return void(gcall_virtual(ctx, node, NODE_REBIND, ref));
        u32 inst = 0;
        const u32 fresh = model_node(ctx, ref, inst);
        hang(ctx, fresh, inst, model, ITEM_POINT);
        return;
    }
    if (node == 0) return;
    const u32 inst = gcall_virtual(ctx, node, NODE_INSTANCE);
    gcall_virtual(ctx, node, NODE_DETACH);
    if (inst != 0) gcall_virtual(ctx, inst, INSTANCE_DESTROY);
}

// The model's transform of `point` into `out`, else the soldier's own operation fills it.
u32 point_transform(CpuContext& ctx, u32 s, u32 out, u32 point, VOff fallback) {
    if (gcall<entry::modelcomp_query_bone>(ctx, s + model_component, point, out, 0u, 1u, 0xFFFFFFFFu) != 0)
        return DEFINITION_POINT;
    gcall_virtual(ctx, s, fallback, out);
    return 0;
}
}  // namespace

// a0 definition, a1 target instance; v0 the node of the definition's model hung on it, or 0.
GUEST_FUNCTION(soldier_attach_definition_model, 0x08A295BC) { ctx.v0() = attach_definition_model(ctx, ctx.a0(), ctx.a1()); }

// a0 soldier, a1 prop key (0: none).
GUEST_FUNCTION(soldier_set_prop_model, 0x08A2B0A8) { set_prop(ctx, ctx.a0(), ctx.a1()); }
// a0 soldier, a1 item key (0: none).
GUEST_FUNCTION(soldier_set_item_model, 0x08A2B38C) { set_item(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 byte and a2 word to fill from its point query.
GUEST_FUNCTION(soldier_point_query_result, 0x08A2B52C) {
    const u32 obj = ctx.a0(), flag = ctx.a1(), word = ctx.a2();
    GuestFrame frame(ctx, POINT_SCRATCH);
    const u32 answer = gcall_virtual(ctx, obj, POINT_QUERY, frame.base());
    wr32(word, answer);
    wr8(flag, 0);
}

// a0 soldier, a1 transform record; v0 the point key when the model gave it, 0 after the fallback.
GUEST_FUNCTION(soldier_attach_point_transform, 0x08A2C9D8) {
    ctx.v0() = point_transform(ctx, ctx.a0(), ctx.a1(), DEFINITION_POINT, OWN_ATTACH_POINT);
}
GUEST_FUNCTION(soldier_prop_point_transform, 0x08A2CA60) {
    ctx.v0() = point_transform(ctx, ctx.a0(), ctx.a1(), PROP_POINT, OWN_PROP_POINT);
}

// a0 soldier, a1 model key.
GUEST_FUNCTION(soldier_set_model, 0x08A293DC) {
    const u32 s = ctx.a0(), key = ctx.a1();
    const u32 old = gcall<entry::modelcomp_get_key>(ctx, s + model_component);
    gcall<entry::controllable_set_model>(ctx, s, key);
    if (old == key) return;
    if (get(s, carried_items) != 0) {
        if (const u32 item = current_items(s).primary) gcall<entry::weapon_draw>(ctx, item, 0u);
        if (const u32 item = current_items(s).secondary) gcall<entry::weapon_draw>(ctx, item, 0u);
    }
    const u32 inst = gcall_virtual(ctx, s + MODEL_AT, HANG_ON);
    if (inst == 0) return;
    set(inst, instance_word236, SWITCHED_236);
    set(inst, instance_word240, SWITCHED_240);
    const u32 def = gcall<entry::ref_resolve>(ctx, s + REPLICATED_AT);
    attach_definition_model(ctx, def, inst);
}

// a0 soldier.
GUEST_FUNCTION(soldier_body_rebuild, 0x08A29308) {
    const u32 s = ctx.a0();
    gcall<entry::world_object_body_rebuild>(ctx, s);
    if (const u32 h = get(s, body_handle)) {
        gcall<entry::simbody_set_drive_mode>(ctx, h, BODY_DRIVE_MODE);
        gcall<entry::simbody_set_flag29>(ctx, h, 1u);
        gcall<entry::simbody_set_id16>(ctx, h, (gcall<entry::simbody_get_u16_324>(ctx, h) | BODY_ID_BIT) & 0xFFFFu);
        gcall<entry::simbody_set_flag8>(ctx, h, 1u);
        gcall<entry::simbody_set_flag13>(ctx, h, 1u);
        gcall<entry::simbody_set_word392>(ctx, h, BODY_CATEGORY);
        gcall<entry::simbody_set_flag10>(ctx, h, 1u);
        gcall<entry::simbody_set_flag12>(ctx, h, 0u);
    }
    const u32 def = gcall<entry::ref_resolve>(ctx, s + REPLICATED_AT);
    set(s, word16, gcall<entry::shape_box_slot_for_size>(ctx, def));
    gcall_virtual(ctx, s, BODY_REBUILT);
}
