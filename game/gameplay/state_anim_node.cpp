// The state animation node: a node that carries its own model and keeps it playing what the
// soldier owning the model chain is doing. A soldier aboard a vehicle takes the vehicle's pose,
// one class of soldier plays its own pose key, and every other soldier picks a cell of the
// choice table by its two state numbers. Without a soldier the definition's default plays.
#include "game/animation/controllers/entries.h"
#include "game/entities/vehicle/entries.h"
#include <algorithm>
#include "game/gameplay/held_model_nodes.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/model_object.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 CHOICE_KEY_HASH = 0x171A8A8Du;
constexpr u32 DEFAULT_ANIM_HASH = 0x77431C93u;
constexpr u32 OWN_POSE_CLASS = 0x5B20CC85u;
constexpr u32 NO_OBJECT = 999;
constexpr Field<u32, 740> soldier_pose_key;     // 0 = none
constexpr VOff VT_SOLDIER_STATE_ROW = 376_vb;   // () -> row of the choice table
constexpr VOff VT_SOLDIER_STATE_COLUMN = 380_vb;

// The key of cell [row][column], or 0 when the table has no usable cell there. Only the rows the
// record really holds are read, whatever count it claims.
u32 cell_key(u32 table, u32 row, u32 column) {
    const u32 rows = std::min(get(table, anim_choice::row_count), anim_choice::MAX_ROWS);
    if (row >= rows || get(table, anim_choice::enabled) == 0) return 0;
    const u32 cells = rd32(table + anim_choice::ROWS + 4 * row);
    if (cells == 0 || column >= get(table, anim_choice::column_count)) return 0;
    const u32 cell = rd32(cells + 4 * column);
    return cell == 0 ? 0u : rd32(cell);
}

u32 table_choice(u32 table, u32 row, u32 column) {
    u32 key = cell_key(table, row, column);
    if (key == 0 || key == state_anim::NO_CELL) key = cell_key(table, 0, 0);
    return key == 0 ? state_anim::NO_CELL : key;
}

u32 soldier_choice(CpuContext& ctx, u32 node, u32 soldier, u32 fallback) {
    const u32 vehicle_id = get(object_root_of(soldier, Flavour::shared), mobj::attach_id);
    if (vehicle_id != NO_OBJECT) {
        const u32 vehicle = id_table_find(entry::vehicle_state_table, vehicle_id, true, Flavour::id_vbase);
        return vehicle != 0 ? gcall<entry::linked_object_anim_ref>(ctx, vehicle) : fallback;
    }
    if (gcall<entry::object_class_hash_equals>(ctx, soldier, OWN_POSE_CLASS) != 0) return get(soldier, soldier_pose_key);
    const u32 row = gcall_virtual(ctx, soldier, VT_SOLDIER_STATE_ROW);
    const u32 column = gcall_virtual(ctx, soldier, VT_SOLDIER_STATE_COLUMN);
    return table_choice(get(node, state_anim::choice_table), row, column);
}
}  // namespace

u32 state_anim_pick(CpuContext& ctx, u32 node, u32 m) {
    const u32 parent = get(m, minst::parent);
    const u32 owner = parent != 0 ? gcall<entry::chain_root_word136>(ctx, parent) : (u32)get(m, minst::owner_id);
    const u32 fallback = get(node, state_anim::default_anim);
    const u32 soldier = lod_entity_find(owner);
    return soldier != 0 ? soldier_choice(ctx, node, soldier, fallback) : fallback;
}

StateAnimStart state_anim_start(u32 current, float blend) {
    if (current == 0) return {0x41u, 0.0f};
    return {blend > 0.0f ? 0xC1u : 0x41u, blend};
}

// a0 = node memory (88 bytes), a1 = definition, a2 = model, a3 = owns-model byte.
GUEST_FUNCTION(state_anim_node_ctor, 0x089CF4B0) {
    const u32 node = ctx.a0(), def = ctx.a1(), model = ctx.a2(), owns = (u8)ctx.a3();
    gcall<entry::animnode_construct_a>(ctx, node, model, owns);
    set(node, anode::vtable, entry::state_anim_node_vtable);
    const u32 key = gcall<entry::param_get_ref>(ctx, def, CHOICE_KEY_HASH, 0u);
    set(node, state_anim::choice_table, gcall<entry::keyed_tree_find_v68>(ctx, entry::anim_set_current.get(), key, 1u));
    set(node, state_anim::default_anim, gcall<entry::param_get_ref>(ctx, def, DEFAULT_ANIM_HASH, 0u));
}

// a0 = node: starts the animation the owner's state calls for, unless the model already plays it.
GUEST_FUNCTION_ENTRY_UNKNOWN(state_anim_node_choose) {
    const u32 node = ctx.a0();
    const u32 m = gcall_virtual(ctx, node, anode::vslot::held_model);
    if (m == 0 || get(node, state_anim::choice_table) == 0) return;
    const u32 current = gcall<entry::anim_lookup_word36>(ctx, minst::self.at(m));
    const u32 anim = state_anim_pick(ctx, node, m);
    if (anim == 0 || anim == current) return;
    // From rest the start is immediate: the blend time is the game data's only for a model that
    // plays something now, so it is read only then.
    const float blend = current != 0 ? entry::state_anim_blend_time.get() : 0.0f;
    const StateAnimStart start = state_anim_start(current, blend);
    gcall<entry::anim_play_flags>(ctx, minst::self.at(m), anim, start.flags, start.blend, 0.0f);
}

// a0 = node, a1 = flag byte, f12 = time step: the carried model advances, then the choice runs.
GUEST_FUNCTION_ENTRY_UNKNOWN(state_anim_node_update) {
    const u32 node = ctx.a0();
    const u32 advanced = gcall<entry::model_attach_node_advance>(ctx, node, (u8)ctx.a1(), ctx.getf(12));
    gcall<entry::state_anim_node_choose>(ctx, node);
    ctx.v0() = advanced;
}

// The carrying node's operations, with this class's destructors and update; those of its slots
// whose routine is not built here are taken from the carrying node's table in the image.
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x00, state_anim_node_dtor)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x04, state_anim_node_delete)
GUEST_TABLE_SLOT_FROM_BASE(state_anim_node_vtable, 0x08, model_attach_node_vtable)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x0C, model_attach_node_attach)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x10, model_attach_node_detach)
GUEST_TABLE_SLOT_FROM_BASE(state_anim_node_vtable, 0x14, model_attach_node_vtable)
GUEST_TABLE_SLOT_FROM_BASE(state_anim_node_vtable, 0x18, model_attach_node_vtable)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x1C, model_attach_node_set_flag)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x20, model_attach_node_ray_test)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x24, model_attach_node_clone)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x28, model_attach_node_held)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x2C, state_anim_node_update)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x30, model_attach_node_set_f152)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x34, model_attach_node_set_vec140)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x38, model_attach_node_ray_hit)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x3C, model_attach_node_resolve)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x40, model_attach_node_place)
GUEST_TABLE_SLOT_FROM_BASE(state_anim_node_vtable, 0x44, model_attach_node_vtable)
GUEST_TABLE_SLOT_FROM_BASE(state_anim_node_vtable, 0x48, model_attach_node_vtable)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x4C, model_attach_node_bounds)
GUEST_TABLE_SLOT(state_anim_node_vtable, 0x50, model_attach_node_release)
