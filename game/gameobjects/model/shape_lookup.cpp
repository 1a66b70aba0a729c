// Finding the collision shape record of a model key or an object: an optional hook the game
// installs, the model-definition registry, the model resource that the body with that id
// carries, and at last a default box this file builds at start. Also the statics of the file after
// it (colour copies and a small id table).
#include "game/gameobjects/common/entries.h"
#include "game/objects/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"

namespace {
constexpr u32 NO_OBJECT = 999;
constexpr u32 NEXT_TABLE_EXPONENT = 2;  // 4 buckets

// The model-definition registry's tree: nodes of a key, a 32-byte value and two children.
namespace mdnode {
constexpr Field<u32, 0> key;
constexpr u32 value = 4;
constexpr Field<u32, 36> left;
constexpr Field<u32, 40> right;
}  // namespace mdnode
namespace mdtree {
constexpr Field<u32, 0> root;
constexpr Field<u32, 24> parent;
}  // namespace mdtree
namespace mdvalue {
constexpr Field<u32, 4> flags;
constexpr Field<u32, 16> shape_a;
constexpr Field<u32, 20> shape_override;
constexpr Field<u32, 24> shape_b;
}  // namespace mdvalue

u32 shape_of_value(u32 value) {
    if (value == 0) return 0;
    if (const u32 s = get(value, mdvalue::shape_override)) return s;
    return (get(value, mdvalue::flags) & 1u) != 0 ? get(value, mdvalue::shape_b) : get(value, mdvalue::shape_a);
}

u32 model_def_shape(CpuContext& ctx, u32 key) {
    if (key == 0) return 0;
    const u32 tree = entry::model_component_scope_entry.get();
    if (tree == 0) return 0;  // no registry in place: nothing to search
    LoopBound bound("model definition tree search", 0x100000);
    for (u32 n = get(tree, mdtree::root); n != 0;) {
        bound.step();
        const u32 k = get(n, mdnode::key);
        if (k == key) return shape_of_value(n + mdnode::value);
        n = key < k ? get(n, mdnode::left) : get(n, mdnode::right);
    }
    const u32 parent = get(tree, mdtree::parent);
    if (parent == 0) return 0;
    return shape_of_value(gcall<entry::keyed_tree_find_v32>(ctx, parent, key, 1u));
}

u32 object_model_shape(CpuContext& ctx, u32 id) {
    if (id == NO_OBJECT) return 0;
    const u32 obj = id_table_find(entry::object_list, id, true, Flavour::shared);
    if (obj == 0) return 0;
    const u32 key = get(obj, oroot::ref_category);  // the model key
    if (key == 0) return 0;
    const u32 resource = gcall<entry::keyed_lookup_word>(ctx, entry::current_model_registry.get(), key);
    return resource != 0 ? gcall<entry::obj_get_word124>(ctx, resource) : 0u;
}
}  // namespace

// a0 context word, a1 model key, a2 object id: v0 the shape record (never 0). After the hook
// nothing says where the key and id are kept; the last label is the epilogue.
GUEST_REGION(lookup_hook_map_default, 0x0887B454, 0x0887B478, 0x0887B494) {
    using L = lookup_hook_map_default_label;
    switch (const L at = GUEST_LABEL(lookup_hook_map_default)) {
    case L::at_0887B454: {
        const u32 context = ctx.a0(), key = ctx.a1(), id = ctx.a2();
        ctx.v0() = [&]() -> u32 {
            if (const u32 hook = entry::shape_lookup_hook.get())
                if (const u32 s = gcall_addr(ctx, hook, context, key, id)) return s;
            if (const u32 s = gcall<entry::model_def_shape_find>(ctx, key)) return s;
            if (const u32 s = gcall<entry::sim_object_model_shape>(ctx, id)) return s;
            return entry::default_shape_box;
        }();
        break;
    }
    case L::at_0887B478:
        label_fatal(ctx, at);
    case L::at_0887B494:  // the epilogue: the record is in v0
        break;
    }
}

// a0 model key: v0 its definition's shape record, or 0.
GUEST_REGION(model_def_shape_find, 0x0887B4E8, 0x0887B548) {
    switch (const model_def_shape_find_label at = GUEST_LABEL(model_def_shape_find)) {
    case model_def_shape_find_label::at_0887B4E8:
        ctx.v0() = model_def_shape(ctx, ctx.a0());
        break;
    case model_def_shape_find_label::at_0887B548:
        label_fatal(ctx, at);
    }
}

// a0 object id: v0 the shape record of the simulation object's model resource, or 0.
GUEST_REGION(sim_object_model_shape, 0x0887B590, 0x0887B60C, 0x0887B63C) {
    using L = sim_object_model_shape_label;
    switch (const L at = GUEST_LABEL(sim_object_model_shape)) {
    case L::at_0887B590:
        ctx.v0() = object_model_shape(ctx, ctx.a0());
        break;
    case L::at_0887B60C:
        label_fatal(ctx, at);
    case L::at_0887B63C:  // the epilogue: the record is in v0
        break;
    }
}

// a0 the hook's function address (0 for none).
GUEST_FUNCTION(replicated_hook_set, 0x0887B4DC) { entry::shape_lookup_hook.set(ctx.a0()); }

// The file's statics: its colour copies and the default box; at exit the box is back to the
// shape base's table.
GUEST_STATIC_INIT(shape_lookup_static_init, 0x0887B668, 0x0887B794, 0x0887B7B4) {
    const u32 box = entry::default_shape_box;
    if (!construct) {
        wr32(box, entry::shape_base_vtable);
        return;
    }
    store_scaled_colours(entry::shape_lookup_colours, entry::shape_lookup_colour_scale);
    const float p = entry::default_shape_p.get(), q = entry::default_shape_q.get(), r = entry::default_shape_r.get();
    gcall<entry::bounds_box_ctor_floats>(ctx, box, p, q, r, 0.0f, p, q);
}

// The statics of the next file, which has no routines of its own: its colour copies and an id
// table of 4 buckets, emptied and freed at exit.
GUEST_STATIC_INIT(shape_lookup_next_file_init, 0x0887B7D4, 0x0887B98C, 0x0887B9AC, 0x0887B918, 0x0887B950) {
    const u32 t = entry::shape_lookup_next_table;
    if (construct) {
        store_scaled_colours(entry::shape_lookup_next_colours, entry::shape_lookup_next_colour_scale);
        gcall<entry::shape_lookup_next_table_init>(ctx, t, NEXT_TABLE_EXPONENT);
        return;
    }
    id_table_clear(ctx, t);
    if (const u32 buckets = get(t, idtab::buckets)) gcall<entry::cxx_operator_delete_array>(ctx, buckets);
}
