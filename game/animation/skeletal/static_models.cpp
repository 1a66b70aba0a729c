// Static (not animated) models: one definition record per model key, kept in per-scope trees.
// The scope registry maps a scope key to such a tree; a scope may name a parent scope that
// lookups fall back to. The engine selects the current scope, the resource loader fills it and
// model components look their keys up in it. The small source files around the registry keep
// their static initialisers here as well.
//
// Later labels of these routines lie inside their bodies, where nothing says which registers
// hold the routine's values, so entering there is fatal.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/simulation/collision_mesh.h"
#include "game/toolkit/toolkit.h"
#include "game/simulation/entries.h"

namespace {
// A definition's fields (the value of a 44-byte node of a scope tree).
namespace smdef {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> state;     // bit 2 hides the model
constexpr Field<u32, 8> key;
constexpr Field<u32, 12> raw;      // four bytes taken from the chunk as they are
constexpr Field<u32, 16> mesh;     // 68-byte mesh object: local box at +4, radius at +28
constexpr Field<u32, 20> mesh2;
constexpr Field<u32, 24> bounds;   // 40-byte bounds object
constexpr Field<u32, 28> extra;    // 4-byte object standing for a skipped block
constexpr u32 size = 32;
static_assert(fields_fit(size, vtable, state, key, raw, mesh, mesh2, bounds, extra));
}  // namespace smdef

constexpr u32 DEF_NODE_LEFT = 36;     // key, 32-byte definition, left, right
constexpr u32 SCOPE_NODE_SIZE = 48;   // key, 36-byte tree header, left, right
constexpr u32 SCOPE_NODE_LEFT = 40;
constexpr u32 NODE_VALUE = 4;
constexpr u32 MESH_OBJECT_SIZE = 68;
constexpr u32 EXTRA_OBJECT_SIZE = 4;
constexpr u32 SKIPPED_BLOCK = 260;    // what the extra object's reader steps over
constexpr u32 BOUNDS_OBJECT_SIZE = 40;
constexpr u32 FLAG_MESH = 0x1, FLAG_EXTRA = 0x2, FLAG_RAW = 0x4, FLAG_MESH2 = 0x8;
constexpr VOff MESH_DELETE = 0x10_vb;
constexpr VOff EXTRA_DELETE = 0x4_vb;

u32 registry() { return entry::model_component_scope_map; }

void fill_colour(u32 at, const float (&rgba)[4], float b) {
    for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, rgba[i] * b);
}

// Reads a mesh object at the read pointer held in `cursor`; 0 (nothing kept) when fewer than a
// word of data is left, when the record's counts ask for more than the bytes before `end` (the
// mesh refuses them before sizing anything) or when the object would end past `end`.
u32 read_mesh(CpuContext& ctx, u32 cursor, u32 end) {
    const u32 p = rd32(cursor);
    if (end - p < 4) return 0;
    const u32 object = gcall<entry::cxx_operator_new>(ctx, MESH_OBJECT_SIZE);
    const bool taken = collision_mesh_construct_within(ctx, object, cursor, end);
    const u32 after = rd32(cursor);
    if (!taken || after < p || after > end) {
        // What was read is not kept: the mesh built here goes again.
        gcall<entry::collision_mesh_destroy_delete>(ctx, object);
        return 0;
    }
    return object;
}

// The definition record's objects go through their own delete operations.
void def_release(CpuContext& ctx, u32 d) {
    set(d, smdef::vtable, entry::static_model_def_vtable);
    for (const u32 off : {smdef::mesh.offset, smdef::mesh2.offset, smdef::bounds.offset})
        if (const u32 o = rd32(d + off)) gcall_virtual(ctx, o, MESH_DELETE);
    if (const u32 o = get(d, smdef::extra)) gcall_virtual(ctx, o, EXTRA_DELETE);
}

void def_set(CpuContext& ctx, u32 d, u32 word, u32 box) {
    set(d, smdef::state, word);
    if (box == 0) return;
    if (const u32 b = get(d, smdef::bounds)) {
        gcall<entry::bounds_box_set>(ctx, b, box);
        return;
    }
    const u32 b = gcall<entry::cxx_operator_new>(ctx, BOUNDS_OBJECT_SIZE);
    gcall<entry::bounds_box_ctor>(ctx, b, box);
    set(d, smdef::bounds, b);
}

// The definition of `key` in `tree` alone; 0 when absent.
u32 def_in(u32 tree, u32 key) {
    const u32 node = tree_find(tree, key, DEF_NODE_LEFT, false);
    return node != 0 ? node + NODE_VALUE : 0u;
}

// The scope registered under `key`, in the registry or the registry's own parents; 0 when none.
u32 scope_of(CpuContext& ctx, u32 key) { return gcall<entry::scope_map_find_b1>(ctx, registry(), key, 1u); }

void link_parent(CpuContext& ctx, u32 scope, u32 parent_key) {
    const u32 r = registry();
    u32 parent = 0;
    if (const u32 node = tree_find(r, parent_key, SCOPE_NODE_LEFT, false)) parent = node + NODE_VALUE;
    else if (const u32 up = get(r, ktree::parent)) parent = gcall<entry::scope_map_find_b1>(ctx, up, parent_key, 1u);
    if (parent != 0) set(scope, ktree::parent, parent);
}

// A scope's own contents: its definitions and its waiting-removal array.
void scope_empty(CpuContext& ctx, u32 scope) {
    if (const u32 root = get(scope, ktree::root)) gcall<entry::static_def_tree_clear>(ctx, scope, root);
    if (const u32 arr = get(scope, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(scope, ktree::deferred_count, 0);
    set(scope, ktree::deferred, 0u);
}

u32 def_create(CpuContext& ctx, u32 tree, u32 key, u32 reader) {
    // With no scope selected there is no tree to hold the definition.
    if (tree == 0) return 0;
    if (gcall<entry::keyed_tree_find_v32>(ctx, tree, key, 1u) != 0) return 0;
    if (gcall<entry::static_def_tree_insert>(ctx, tree, key, reader) == 0) return 0;
    const u32 d = gcall<entry::keyed_tree_find_v32>(ctx, tree, key, 1u);
    if (d != 0) set(d, smdef::key, key);
    return d;
}

u32 scope_acquire(CpuContext& ctx, u32 key, u32 parent_key) {
    if (const u32 found = scope_of(ctx, key)) return found;
    const u32 r = registry();
    if (tree_busy(r)) return 0;
    const u32 node = tree_add(ctx, r, key, SCOPE_NODE_SIZE, SCOPE_NODE_LEFT);
    if (node == 0) return 0;
    gcall<entry::static_model_scope_link_parent>(ctx, node + NODE_VALUE, parent_key);
    return node + NODE_VALUE;
}

void scope_empty(CpuContext& ctx, u32 scope);

u32 scope_remove(CpuContext& ctx, u32 key) {
    const u32 r = registry();
    const u32 scope = scope_of(ctx, key);
    if (entry::model_component_scope_entry.get() == scope) entry::model_component_scope_entry.set(0u);
    if (tree_busy(r)) {
        tree_defer(ctx, r, key, SCOPE_NODE_LEFT);
        return 1;
    }
    const u32 node = gcall<entry::keyed_tree_remove_v36>(ctx, r, key);
    if (node == 0) return 0;
    scope_empty(ctx, node + NODE_VALUE);
    tree_release(ctx, r, node);
    return 1;
}

void drop_deferred(CpuContext& ctx, u32 tree) {
    if (const u32 arr = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
}
// Fills the definition from the chunk bytes; see static_model_def_construct.
void def_construct(CpuContext& ctx, u32 d, u32 key, u32 reader) {
    set(d, smdef::vtable, entry::static_model_def_vtable);
    set(d, smdef::state, 0u);
    set(d, smdef::key, key);
    for (const u32 off : {smdef::raw.offset, smdef::mesh.offset, smdef::mesh2.offset, smdef::bounds.offset, smdef::extra.offset})
        wr32(d + off, 0);
    const u32 base = get(reader, memstream::buffer), pos = get(reader, memstream::position);
    const u32 cap = get(reader, memstream::capacity);
    if (pos > cap || cap - pos < 4) return;
    const u32 start = base + pos, end = base + guest_clip_len(base, cap);
    if (end < start || end - start < 4) return;
    const u32 flags = (u32)rd8(start) | (u32)rd8(start + 1) << 8 | (u32)rd8(start + 2) << 16 | (u32)rd8(start + 3) << 24;
    GuestFrame frame(ctx, 4);
    const u32 cursor = frame.at(0);
    wr32(cursor, start + 4);
    if (flags & FLAG_MESH) {
        const u32 mesh = read_mesh(ctx, cursor, end);
        if (mesh == 0) return;
        set(d, smdef::mesh, mesh);
    }
    if (flags & FLAG_EXTRA) {
        if (end - rd32(cursor) < SKIPPED_BLOCK) return;
        const u32 o = gcall<entry::cxx_operator_new>(ctx, EXTRA_OBJECT_SIZE);
        gcall<entry::object_vtable_place>(ctx, o, cursor);
        set(d, smdef::extra, o);
    }
    if (flags & FLAG_RAW) {
        const u32 p = rd32(cursor);
        if (end - p < 4) return;
        for (u32 i = 0; i < 4; ++i) wr8(d + smdef::raw.offset + i, rd8(p + i));
        wr32(cursor, p + 4);
    }
    if (flags & FLAG_MESH2) {
        if (const u32 mesh = read_mesh(ctx, cursor, end)) set(d, smdef::mesh2, mesh);
    }
}
}  // namespace

// a0 = definition, a1 = key, a2 = chunk reader (a memory stream, read from its position on
// without moving it). The flag word picks which objects follow. Every read stays inside the
// stream's bytes: an object whose data would run past them is not kept, and nothing after it
// is read.
GUEST_REGION(static_model_def_construct, 0x08904FEC, 0x0890507C, 0x08905088, 0x089050CC) {
    using L = static_model_def_construct_label;
    switch (const L at = GUEST_LABEL(static_model_def_construct)) {
    case L::at_08904FEC: {
        const u32 d = ctx.a0();
        def_construct(ctx, d, ctx.a1(), ctx.a2());
        ctx.v0() = d;
        break;
    }
    case L::at_0890507C:
    case L::at_08905088:
    case L::at_089050CC:
        label_fatal(ctx, at);
    }
}

// a0 = definition: its objects are deleted.
GUEST_REGION(static_model_def_destroy, 0x08905148, 0x08905174, 0x08905180, 0x0890518C, 0x08905198) {
    using L = static_model_def_destroy_label;
    switch (const L at = GUEST_LABEL(static_model_def_destroy)) {
    case L::at_08905148: {
        const u32 d = ctx.a0();
        def_release(ctx, d);
        ctx.v0() = d;
        break;
    }
    case L::at_08905174:
    case L::at_08905180:
    case L::at_0890518C:
    case L::at_08905198:
        label_fatal(ctx, at);
    }
}

// a0 = definition: destroyed, then its memory goes back through operator delete.
GUEST_REGION(static_model_def_destroy_delete, 0x08905204, 0x08905230, 0x0890523C, 0x08905248, 0x08905250) {
    using L = static_model_def_destroy_delete_label;
    switch (const L at = GUEST_LABEL(static_model_def_destroy_delete)) {
    case L::at_08905204: {
        const u32 d = ctx.a0();
        def_release(ctx, d);
        gcall<entry::cxx_operator_delete>(ctx, d);
        ctx.v0() = d;
        break;
    }
    case L::at_08905230:
    case L::at_0890523C:
    case L::at_08905248:
    case L::at_08905250:
        label_fatal(ctx, at);
    }
}

// a0 = definition, a1 = state word, a2 = box (six floats, pairs per axis) or 0: the word is
// stored; a box refreshes the bounds object, made on first use.
GUEST_REGION(static_model_def_set, 0x089052C8, 0x0890531C) {
    using L = static_model_def_set_label;
    switch (const L at = GUEST_LABEL(static_model_def_set)) {
    case L::at_089052C8: def_set(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_0890531C: label_fatal(ctx, at);
    }
}

// a0 = scope tree, a1 = key, a2 = state word, a3 = box or 0: sets the key's definition, found in
// the tree or its parents; an unknown key (or no scope) changes nothing.
GUEST_REGION(static_model_def_update, 0x089047C4, 0x08904820) {
    using L = static_model_def_update_label;
    switch (const L at = GUEST_LABEL(static_model_def_update)) {
    case L::at_089047C4: {
        const u32 tree = ctx.a0(), key = ctx.a1(), word = ctx.a2(), box = ctx.a3();
        if (tree == 0) break;
        u32 d = def_in(tree, key);
        if (d == 0) {
            if (const u32 parent = get(tree, ktree::parent)) d = gcall<entry::keyed_tree_find_v32>(ctx, parent, key, 1u);
        }
        if (d != 0) def_set(ctx, d, word, box);
        break;
    }
    case L::at_08904820:
        label_fatal(ctx, at);
    }
}

// a0 = scope tree, a1 = key, a2 = chunk reader; v0 = the new definition, or 0 when the key is
// known already (here or in a parent scope), when the tree refuses the insert, or when there is
// no scope to add to.
GUEST_REGION(static_model_def_create, 0x08904858, 0x089048AC) {
    using L = static_model_def_create_label;
    switch (const L at = GUEST_LABEL(static_model_def_create)) {
    case L::at_08904858:
        ctx.v0() = def_create(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case L::at_089048AC:
        label_fatal(ctx, at);
    }
}

// The registry module's start-up step: nothing to do.
GUEST_FUNCTION(model_component_init, 0x089048E0) {}

// The registry module's shutdown: every scope and its definitions go, and no scope is current.
GUEST_REGION(model_component_shutdown, 0x089048E8, 0x08904928, 0x08904934, 0x08904958, 0x08904964, 0x08904984, 0x08904990, 0x089049A4, 0x089049B0, 0x08904A50, 0x08904A5C) {
    using L = model_component_shutdown_label;
    switch (const L at = GUEST_LABEL(model_component_shutdown)) {
    case L::at_089048E8: {
        const u32 r = registry();
        if (const u32 root = get(r, ktree::root)) {
            for (const u32 off : {SCOPE_NODE_LEFT, SCOPE_NODE_LEFT + 4})
                if (const u32 child = rd32(root + off)) gcall<entry::static_scope_tree_clear>(ctx, r, child);
            scope_empty(ctx, root + NODE_VALUE);
            tree_release(ctx, r, root);
        }
        drop_deferred(ctx, r);
        set(r, ktree::root, 0u);
        set(r, ktree::count, 0);
        entry::model_component_scope_entry.set(0u);
        break;
    }
    case L::at_08904928:
    case L::at_08904934:
    case L::at_08904958:
    case L::at_08904964:
    case L::at_08904984:
    case L::at_08904990:
    case L::at_089049A4:
    case L::at_089049B0:
    case L::at_08904A50:
    case L::at_08904A5C:
        label_fatal(ctx, at);
    }
}

// a0 = scope tree, a1 = parent scope key: the scope falls back to the parent's scope when one is
// registered (in the registry or its own parents); otherwise its link stays as it was.
GUEST_REGION(static_model_scope_link_parent, 0x08904AB0, 0x08904B08) {
    using L = static_model_scope_link_parent_label;
    switch (const L at = GUEST_LABEL(static_model_scope_link_parent)) {
    case L::at_08904AB0: link_parent(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08904B08: label_fatal(ctx, at);
    }
}

// a0 = scope key, a1 = parent scope key: relinks a registered scope.
GUEST_FUNCTION(model_component_scope_slot2, 0x08904B30) {
    const u32 parent_key = ctx.a1();
    if (const u32 scope = scope_of(ctx, ctx.a0())) gcall<entry::static_model_scope_link_parent>(ctx, scope, parent_key);
}

// a0 = scope key, a1 = parent scope key; v0 = the key's scope tree, or 0 while the registry is
// walked (or its node could not be had). An existing scope keeps its parent link. The engine's
// scope-open step passes only the key, so a1 holds whatever it held there: a value that names
// no scope leaves the new scope without a parent.
GUEST_REGION(model_component_scope_open, 0x08904B7C, 0x08904BC4, 0x08904C90) {
    using L = model_component_scope_open_label;
    switch (const L at = GUEST_LABEL(model_component_scope_open)) {
    case L::at_08904B7C:
        ctx.v0() = scope_acquire(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08904BC4:
    case L::at_08904C90:
        label_fatal(ctx, at);
    }
}

// a0 = scope key; v0 = 1 when removed or put off (while the registry is walked the answer is 1
// whatever the key), 0 when there was no such scope to remove. A
// removed scope that was current stops being current, even when the removal waits for the
// registry's walk to end. Waiting keys are recorded once each, only for scopes the registry
// holds, in an array that grows as needed.
GUEST_REGION(model_component_scope_close, 0x08904CE8, 0x08904D4C, 0x08904D68, 0x08904DC4, 0x08904DD0, 0x08904E14, 0x08904E20) {
    using L = model_component_scope_close_label;
    switch (const L at = GUEST_LABEL(model_component_scope_close)) {
    case L::at_08904CE8:
        ctx.v0() = scope_remove(ctx, ctx.a0());
        break;
    case L::at_08904D4C:
    case L::at_08904D68:
    case L::at_08904DC4:
    case L::at_08904DD0:
    case L::at_08904E14:
    case L::at_08904E20:
        label_fatal(ctx, at);
    }
}

// The registry file's statics: its three colours and an empty registry; at exit the scopes
// that are left and the waiting-removal array go.
GUEST_STATIC_INIT(static_model_file_static_init, 0x08904E54, 0x08904FAC, 0x08904FCC) {
    const u32 r = registry();
    if (construct) {
        const float b = entry::static_model_colour_scale.get();
        fill_colour(entry::static_model_colour_blue, {80, 108, 179, 255}, b);
        fill_colour(entry::static_model_colour_red, {179, 47, 47, 255}, b);
        fill_colour(entry::static_model_colour_white, {255, 255, 255, 255}, b);
        guest_fill(r, 0, ktree::size);
        return;
    }
    if (const u32 root = get(r, ktree::root)) gcall<entry::static_scope_tree_clear>(ctx, r, root);
    drop_deferred(ctx, r);
}

namespace {
// The model parameter record: six floats and a byte. Nothing built reads it yet and what each
// field means is not known, so the fields are named by their offsets.
namespace mparams {
constexpr Field<float, 0> f0;
constexpr Field<float, 4> f4;
constexpr Field<float, 8> f8;
constexpr Field<float, 12> f12;
constexpr Field<float, 16> f16;
constexpr Field<float, 20> f20;
constexpr Field<u8, 24> byte24;
constexpr u32 size = 28;
static_assert(fields_fit(size, f0, f4, f8, f12, f16, f20, byte24));
}  // namespace mparams
}  // namespace

// The model parameter file's statics: three colours and the parameter record. Only the pair
// (1, 0xFFFF) acts; the image has a start-up wrapper and no exit wrapper for it.
GUEST_FUNCTION(model_params_static_init, 0x089046A8) {
    if (ctx.a0() != 1 || ctx.a1() != GUEST_STATICS_PRIORITY) return;
    const float b = entry::model_params_colour_scale.get();
    fill_colour(entry::model_params_colour_blue, {80, 108, 179, 255}, b);
    fill_colour(entry::model_params_colour_red, {179, 47, 47, 255}, b);
    fill_colour(entry::model_params_colour_white, {255, 255, 255, 255}, b);
    const u32 rec = entry::model_params_record;
    set(rec, mparams::f0, 0.0f);
    set(rec, mparams::f4, 255.0f * b);
    set(rec, mparams::f8, entry::model_params_value_a.get());
    set(rec, mparams::f12, 255.0f * b);
    set(rec, mparams::f16, entry::model_params_value_b.get());
    set(rec, mparams::f20, entry::model_params_value_c.get());
    set(rec, mparams::byte24, (u8)0);
}
GUEST_FUNCTION(model_params_global_ctor, 0x089047A4) { guest_static_wrapper(ctx, &model_params_static_init, 1u); }

// A source file without statics: its routine and both wrappers do nothing.
GUEST_FUNCTION(stub_file_noop, 0x08904660) {}
GUEST_FUNCTION(stub_file_global_ctor, 0x08904668) {}
GUEST_FUNCTION(stub_file_global_dtor, 0x08904688) {}
