// Mesh groups of the three families: each family's group table maps a group key to the group's
// mesh table; a group may name a parent group whose meshes it sees. Meshes register by name hash
// into the current table. Removal during a walk of the group table waits in its pending array.
#include "game/toolkit/toolkit.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/render/mesh_tables.h"
#include "runtime/core/log.h"

namespace {
// Our own record per family: the pending array we made and how many keys it holds.
namespace pcap {
constexpr Field<u32, 0> array;
constexpr Field<u32, 4> capacity;
constexpr u32 size = 8;
static_assert(fields_fit(size, array, capacity));
}  // namespace pcap

struct Family {
    const char* name;
    u32 groups;        // the group table
    u32 current;       // the current mesh table word
    u32 mesh_v;        // value size of its meshes
    u32 pending_cap;   // our own record: the pending array we made and how many keys it holds
};

const Family SKINNED{"skinned", entry::skinned_mesh_groups, entry::skinned_mesh_table.addr, ktree::V_SKINNED,
                     entry::mesh_group_pending_caps + 0 * pcap::size};
const Family RIGID{"rigid", entry::rigid_mesh_groups, entry::rigid_mesh_table.addr, ktree::V_RIGID,
                   entry::mesh_group_pending_caps + 1 * pcap::size};
const Family COMPONENT{"component", entry::component_mesh_groups, entry::component_mesh_table.addr,
                       ktree::V_COMPONENT, entry::mesh_group_pending_caps + 2 * pcap::size};

void set_parent(CpuContext& ctx, const Family& f, u32 group, u32 parent_key) {
    u32 found = ktree_find(ctx, f.groups, parent_key, false, ktree::V_GROUP);
    const u32 outer = get(f.groups, ktree::parent);
    if (found == 0 && outer != 0) found = ktree_find(ctx, outer, parent_key, true, ktree::V_GROUP);
    if (found != 0) set(group, ktree::parent, found);
}

u32 group_create(CpuContext& ctx, const Family& f, u32 key, u32 parent_key) {
    const u32 existing = ktree_find(ctx, f.groups, key, true, ktree::V_GROUP);
    if (existing != 0) return existing;
    if (ktree_busy(f.groups)) return 0;
    u32 link = ktree::root.at(f.groups);
    LoopBound bound("mesh group descent", 0x01000000u);
    for (u32 n = rd32(link); n != 0; n = rd32(link), bound.step())
        link = n + (key < rd32(n) ? ktree::left_of(ktree::V_GROUP) : ktree::right_of(ktree::V_GROUP));
    const u32 hook = get(f.groups, ktree::alloc_fn);
    const u32 size = ktree::node_size(ktree::V_GROUP);
    const u32 node = hook != 0 ? gcall_addr(ctx, hook, size) : gcall<entry::cxx_operator_new>(ctx, size);
    if (node == 0) return 0;  // a hook that gives no node: nothing is linked
    const u32 table = node + ktree::VALUE;
    guest_fill(table, 0, ktree::size);
    wr32(node, key);
    wr32(node + ktree::left_of(ktree::V_GROUP), 0);
    wr32(node + ktree::right_of(ktree::V_GROUP), 0);
    wr32(link, node);
    set(f.groups, ktree::count, get(f.groups, ktree::count) + 1);
    set_parent(ctx, f, table, parent_key);
    return table;
}

void group_link(CpuContext& ctx, const Family& f, u32 key, u32 parent_key) {
    const u32 group = ktree_find(ctx, f.groups, key, true, ktree::V_GROUP);
    if (group != 0) set_parent(ctx, f, group, parent_key);
}

void free_group_node(CpuContext& ctx, const Family& f, u32 node) {
    const u32 hook = get(f.groups, ktree::release_fn);
    if (hook != 0)
        gcall_addr(ctx, hook, node);
    else
        gcall<entry::cxx_operator_delete>(ctx, node);
}

void destroy_meshes(CpuContext& ctx, const Family& f, u32 table, u32 root) {
    if (f.mesh_v == ktree::V_SKINNED)
        gcall<entry::keyed_tree_destroy_v20>(ctx, table, root);
    else if (f.mesh_v == ktree::V_RIGID)
        gcall<entry::keyed_tree_destroy_v28>(ctx, table, root);
    else
        gcall<entry::keyed_tree_destroy_v32>(ctx, table, root);
}

void destroy_groups(CpuContext& ctx, const Family& f, u32 root) {
    if (f.mesh_v == ktree::V_SKINNED)
        gcall<entry::keyed_tree_destroy_v36>(ctx, f.groups, root);
    else if (f.mesh_v == ktree::V_RIGID)
        gcall<entry::keyed_tree_destroy_v36_b>(ctx, f.groups, root);
    else
        gcall<entry::keyed_tree_destroy_v36_c>(ctx, f.groups, root);
}

void delete_pending(CpuContext& ctx, u32 table) {
    const u32 p = get(table, ktree::deferred);
    if (p != 0) gcall<entry::cxx_operator_delete_array>(ctx, p);
    set(table, ktree::deferred, 0u);
    set(table, ktree::deferred_count, 0u);
}

u32 group_remove(CpuContext& ctx, const Family& f, u32 key) {
    if (!ktree_busy(f.groups)) {
        const u32 node = ktree_unlink(ctx, f.groups, key, ktree::V_GROUP);
        if (node == 0) return 0;
        const u32 table = node + ktree::VALUE;
        const u32 root = get(table, ktree::root);
        if (root != 0) destroy_meshes(ctx, f, table, root);
        delete_pending(ctx, table);
        free_group_node(ctx, f, node);
        return 1;
    }
    // The table is being walked: the key waits in the pending array. The array holds as many
    // keys as there were groups when it was made; a key beyond that is refused, not written past
    // its end. An array we did not make has no known size and takes nothing.
    u32 array = get(f.groups, ktree::deferred);
    if (array == 0) {
        const u32 cap = get(f.groups, ktree::count);
        array = gcall<entry::cxx_operator_new_array>(ctx, 4 * cap);
        set(f.groups, ktree::deferred, array);
        set(f.pending_cap, pcap::array, array);
        set(f.pending_cap, pcap::capacity, cap);
    }
    const u32 n = get(f.groups, ktree::deferred_count);
    if (get(f.pending_cap, pcap::array) != array || n >= get(f.pending_cap, pcap::capacity)) {
        log_printf("%s mesh groups: no room to defer the removal of group %08X", f.name, key);
        return 0;
    }
    wr32(array + 4 * n, key);
    set(f.groups, ktree::deferred_count, n + 1);
    return 1;
}

void clear_all(CpuContext& ctx, const Family& f) {
    const u32 root = get(f.groups, ktree::root);
    if (root != 0) destroy_groups(ctx, f, root);
    delete_pending(ctx, f.groups);
    set(f.groups, ktree::root, 0u);
    set(f.groups, ktree::count, 0u);
    wr32(f.current, 0);
}

void static_init(CpuContext& ctx, const Family& f, bool construct) {
    if (construct) {
        guest_fill(f.groups, 0, ktree::size);
        return;
    }
    const u32 root = get(f.groups, ktree::root);
    if (root != 0) destroy_groups(ctx, f, root);
    delete_pending(ctx, f.groups);
}

// a0 table, a1 name hash, through the family's find-or-insert: the new record, or 0 when the
// table (or an ancestor) already has the hash or the table is busy.
template <const GuestEntry& Insert>
u32 register_mesh(CpuContext& ctx, u32 table, u32 hash) {
    GuestFrame frame(ctx, 8);
    const u32 existed = frame.at(0);
    wr8(existed, 1);
    const u32 value = gcall<Insert>(ctx, table, hash, existed, 1u);
    return rd8(existed) == 0 ? value : 0;
}

void rigid_state_clear() {
    entry::rigid_draw_ready.set(0);
    entry::rigid_reserved.set(0);
    entry::rigid_special_draw.set(0);
    entry::rigid_current_mesh.set(0);
}
}  // namespace

// ---- Skinned family --------------------------------------------------------------------------------
GUEST_FUNCTION(skinned_mesh_group_create, 0x08940A54) { ctx.v0() = group_create(ctx, SKINNED, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(skinned_mesh_group_set_parent, 0x08940988) { set_parent(ctx, SKINNED, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(skinned_mesh_group_link, 0x08940A08) { group_link(ctx, SKINNED, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(skinned_mesh_group_remove, 0x08940BC0) { ctx.v0() = group_remove(ctx, SKINNED, ctx.a0()); }
GUEST_FUNCTION(skinned_mesh_register, 0x08940780) {
    ctx.v0() = register_mesh<entry::keyed_tree_insert_v20>(ctx, ctx.a0(), ctx.a1());
}
// a0 table, a1 object (mesh key at +60) -> v0 the first batch's material id, -1 for no mesh. A
// mesh without a batch array has no material either (-1).
GUEST_FUNCTION(skinned_mesh_material_of, 0x089407B0) {
    const u32 mesh = gcall<entry::keyed_tree_find_v20_mesh>(ctx, ctx.a0(), get(ctx.a1(), mdef::mesh_key), 1u);
    const u32 batches = mesh != 0 ? get(mesh, skmesh::batches) : 0u;
    ctx.v0() = batches != 0 ? get(batches, skbatch::material) : 0xFFFFFFFFu;
}
GUEST_FUNCTION(skinned_mesh_clear_all, 0x08940834) { clear_all(ctx, SKINNED); }
GUEST_FUNCTION(skinned_mesh_init, 0x0894082C) {}
GUEST_STATIC_INIT(skinned_mesh_static_init, 0x089413A8, 0x08941478, 0x08941498) { static_init(ctx, SKINNED, construct); }

// ---- Rigid family ----------------------------------------------------------------------------------
GUEST_FUNCTION(rigid_mesh_group_create, 0x08944A94) { ctx.v0() = group_create(ctx, RIGID, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(rigid_mesh_group_set_parent, 0x089449C8) { set_parent(ctx, RIGID, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(rigid_mesh_group_link, 0x08944A48) { group_link(ctx, RIGID, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(rigid_mesh_group_remove, 0x08944C00) { ctx.v0() = group_remove(ctx, RIGID, ctx.a0()); }
GUEST_FUNCTION(rigid_mesh_register, 0x08944800) {
    ctx.v0() = register_mesh<entry::keyed_tree_insert_v28>(ctx, ctx.a0(), ctx.a1());
}
// a0 table, a1 object (mesh key at +60) -> v0 the first material id other than -1, or -1. The
// scan stops at the end of guest memory whatever the batch count says.
GUEST_FUNCTION(rigid_mesh_material_of, 0x08944744) {
    const u32 mesh = gcall<entry::keyed_tree_find_v28>(ctx, ctx.a0(), get(ctx.a1(), mdef::mesh_key), 1u);
    ctx.v0() = 0xFFFFFFFFu;
    const u32 batches = mesh != 0 ? get(mesh, rgmesh::batches) : 0u;
    if (batches == 0) return;
    const u32 n = guest_clip_len(batches, (u64)get(mesh, rgmesh::batch_count) * rgbatch::size) / rgbatch::size;
    for (u32 i = 0; i < n; ++i) {
        const u32 id = get(batches + rgbatch::size * i, rgbatch::material);
        if (id != 0xFFFFFFFFu) return void(ctx.v0() = id);
    }
}
GUEST_FUNCTION(rigid_mesh_clear_all, 0x08944854) {
    clear_all(ctx, RIGID);
    rigid_state_clear();
}
GUEST_FUNCTION(rigid_mesh_init, 0x08944830) { rigid_state_clear(); }
GUEST_STATIC_INIT(rigid_mesh_static_init, 0x0894558C, 0x08945644, 0x08945664) { static_init(ctx, RIGID, construct); }

// ---- Component family ------------------------------------------------------------------------------
GUEST_FUNCTION(component_mesh_group_create, 0x08945954) {
    ctx.v0() = group_create(ctx, COMPONENT, ctx.a0(), ctx.a1());
}
GUEST_FUNCTION(component_mesh_group_set_parent, 0x08945888) { set_parent(ctx, COMPONENT, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(component_mesh_group_link, 0x08945908) { group_link(ctx, COMPONENT, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(component_mesh_group_remove, 0x08945AC0) { ctx.v0() = group_remove(ctx, COMPONENT, ctx.a0()); }
GUEST_FUNCTION(component_mesh_register, 0x089456FC) {
    ctx.v0() = register_mesh<entry::keyed_tree_insert_v32>(ctx, ctx.a0(), ctx.a1());
}
// a0 table, a1 object (mesh key at +8) -> v0 the mesh's material id, -1 for no mesh.
GUEST_FUNCTION(component_mesh_material_of, 0x08945684) {
    const u32 mesh = gcall<entry::keyed_tree_find_v32_b>(ctx, ctx.a0(), get(ctx.a1(), cpobj::mesh_key), 1u);
    ctx.v0() = mesh != 0 ? get(mesh, cpmesh::material) : 0xFFFFFFFFu;
}
GUEST_FUNCTION(component_mesh_clear_all, 0x08945734) { clear_all(ctx, COMPONENT); }
GUEST_FUNCTION(component_mesh_init, 0x0894572C) {}
GUEST_STATIC_INIT(component_mesh_static_init, 0x08946084, 0x0894613C, 0x0894615C) {
    static_init(ctx, COMPONENT, construct);
}
