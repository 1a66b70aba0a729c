// The receiving side of a destructible object (type 7, registry B): the posed world object's
// plain class. Its complete constructor and destructors, its creation from the first state
// message, the model update and query, the state code the callers read, and the file's statics
// that register the class and build the posed objects' table.
#include "game/events/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/destructible/posed_world_object.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets
// Bit 1 of the state record's simulation word: the receiver drops its placement node.
constexpr u32 DROPS_NODE = 1u << 1;
constexpr u32 PLACE_FLAGS = 0x2000000u;
constexpr u32 STATE_CODE_DROPPED = 0, STATE_CODE_PLACED = 3;

void build(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_base_ctor>(ctx, obj + posed::ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + posed::MODEL_AT, u32{entry::destructible_visual_model_vtt});
    gcall<entry::state_replica_base_ctor>(ctx, obj + posed::RECEIVER_AT, u32{entry::destructible_visual_receiver_vtt});
    gcall<entry::posed_object_ctor>(ctx, obj, u32{entry::destructible_visual_ctable});
}

void destroy(CpuContext& ctx, u32 obj) {
    const u32 model = wobj::model_of(obj), root = wobj::root_of(obj);
    gcall<entry::posed_object_dtor>(ctx, obj, u32{entry::destructible_visual_ctable});
    gcall<entry::model_object_dtor>(ctx, model, u32{entry::destructible_visual_model_vtt});
    gcall<entry::object_base_dtor>(ctx, root);
}

// The placement node goes with its path buffer.
void drop_node(CpuContext& ctx, u32 model) {
    if (const u32 node = get(model, placed::node)) {
        gcall<entry::transform_node_free_path>(ctx, node);
        gcall<entry::cxx_operator_delete>(ctx, node);
    }
    set(model, placed::node, 0u);
}

u32 create(CpuContext& ctx, u32 m) {
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, posed::SIZE);
    gcall<entry::destructible_visual_ctor>(ctx, obj);
    const u32 model = wobj::model_of(obj);
    // The record comes from another machine: its simulation word is read only when the whole
    // pose record is there.
    if (m != 0 && netmsg::payload_holds(m, pose::size) && (get(get(m, netmsg::payload), pose::sim_flags) & DROPS_NODE) != 0)
        drop_node(ctx, model);
    gcall<entry::posed_object_handle_message>(ctx, obj, m);
    gcall<entry::model_object_sync_transform>(ctx, model);
    if (const u32 instance = mobj::instance_of(model))
        gcall<entry::model_instance_set_transform>(ctx, instance, model + placed::position, model + placed::rotation, PLACE_FLAGS, 0.0f);
    if (gcall_virtual_at(ctx, obj, entry::world_object_registers_view_position_slot.get()) != 0) gcall<entry::view_position_record>(ctx, obj);
    return wobj::root_of(obj);
}

void model_update(CpuContext& ctx, u32 obj) {
    const u32 model = wobj::model_of(obj);
    gcall<entry::model_object_play_model_sound>(ctx, model);
    const u32 comp = model + mobj::model;
    if (const u32 def = get(comp, mcomp::def)) {
        gcall<entry::modelcomp_def_apply>(ctx, comp, 0u, entry::destructible_visual_def_value.get());
        if (const u32 list = get(def, simdef::variants)) {
            if (const u32 key = gcall<entry::definition_marked_variant_key>(ctx, list)) {
                gcall<entry::model_object_model_set_key_timed>(ctx, model, key, entry::game_time.get());
                return;
            }
        }
    }
    gcall<entry::model_object_default_update>(ctx, model);
}
}  // namespace

// a0 storage: the complete object (virtual bases first, then the posed base with the class's
// tables); it joins the posed objects' table.
GUEST_ENTRY_RULE(destructible_visual_ctor, call destructible_visual_create 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_visual_ctor) { build(ctx, ctx.a0()); }

// a0 object: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_visual_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_visual_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::destructible_visual_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 the first state message (108 or 109); v0 the new object's root. A full record whose
// simulation word has bit 1 set leaves the object without a placement node.
GUEST_ENTRY_RULE(destructible_visual_create, handed type_id_register4 a1 0x7 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_visual_create) { ctx.v0() = create(ctx, ctx.a0()); }

// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_visual_model_update) { model_update(ctx, ctx.a0()); }

// a0 object, a1 and a2 the query's arguments; v0 the model object's answer.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_visual_model_query) {
    ctx.v0() = gcall<entry::model_object_hit_test>(ctx, wobj::model_of(ctx.a0()), ctx.a1(), ctx.a2());
}

// a0 object; v0 0 when the last state record asked for the node to go, else 3.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_visual_state_code) {
    ctx.v0() = (get(ctx.a0(), wobj::sim_flags) & DROPS_NODE) != 0 ? STATE_CODE_DROPPED : STATE_CODE_PLACED;
}

// The file's statics: the colours, the registry-B record of type 7 (one creator for kinds 108
// and 109) and the posed objects' table of 32 buckets, whose nodes and buckets go back at exit.
GUEST_STATIC_INIT(destructible_visual_statics) {
    const u32 table = entry::posed_world_object_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(entry::destructible_visual_colours, entry::destructible_visual_colour_scale);
    const u32 create_fn = guest_entry_address(entry::destructible_visual_create);
    gcall<entry::type_id_register4>(ctx, u32{entry::destructible_visual_type_record}, u32{posed::TYPE_ID}, u32{entry::destructible_visual_datum},
                                    create_fn, create_fn, 0u);
    id_table_init(ctx, table, TABLE_EXPONENT);
}
