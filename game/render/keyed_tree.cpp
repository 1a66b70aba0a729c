// Keyed mesh tables: the search trees that hold each mesh family's groups (value: a mesh table)
// and meshes (value: the mesh record). One body per operation serves every node size; each guest
// entry below is the copy the game calls for one family.
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/render/mesh_tables.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 DESCENT_LIMIT = 0x01000000u;  // far beyond any tree the game builds
constexpr u32 PARENT_LIMIT = 0x10000u;
constexpr u32 CTX_SKINNED = 15, CTX_RIGID = 13, CTX_COMPONENT = 12;

u32 key_of(u32 node) { return rd32(node); }
u32 left(u32 node, u32 v) { return rd32(node + ktree::left_of(v)); }
u32 right(u32 node, u32 v) { return rd32(node + ktree::right_of(v)); }

// The value for key in this table alone, or 0.
u32 find_here(u32 table, u32 key, u32 v) {
    LoopBound bound("keyed tree descent", DESCENT_LIMIT);
    for (u32 n = get(table, ktree::root); n != 0;) {
        bound.step();
        const u32 k = key_of(n);
        if (k == key) return n + ktree::VALUE;
        n = key < k ? left(n, v) : right(n, v);
    }
    return 0;
}

// The link word (root word or a child word) where key is or would be.
u32 link_of(u32 table, u32 key, u32 v) {
    LoopBound bound("keyed tree descent", DESCENT_LIMIT);
    u32 link = ktree::root.at(table);
    for (u32 n = rd32(link); n != 0; n = rd32(link)) {
        bound.step();
        const u32 k = key_of(n);
        if (k == key) return link;
        link = n + (key < k ? ktree::left_of(v) : ktree::right_of(v));
    }
    return link;
}

// Clears the value fields a new node starts with; the caller fills the others.
void clear_new_value(u32 value, u32 v) {
    switch (v) {
    case ktree::V_SKINNED:
        set(value, skmesh::batches, 0u);
        set(value, skmesh::coloured, 0);
        set(value, skmesh::vertices, 0u);
        break;
    case ktree::V_RIGID: {
        const u8 padding = get(value, rgmesh::byte_25);
        guest_fill(value, 0, rgmesh::size);
        set(value, rgmesh::byte_25, padding);
        break;
    }
    case ktree::V_COMPONENT:
        set(value, cpmesh::vertices, 0u);
        set(value, cpmesh::indices, 0u);
        break;
    default:
        guest_fill(value, 0, v);
        break;
    }
}

// Result of find-or-insert: the value (0 when the table is busy or no node could be made) and
// what to store in the caller's existed byte (-1: leave it alone).
struct Inserted {
    u32 value;
    int existed;
};

Inserted insert(CpuContext& ctx, u32 table, u32 key, bool follow_parent, u32 v) {
    if (ktree_busy(table)) return {0, -1};
    const u32 link = link_of(table, key, v);
    if (rd32(link) != 0) return {rd32(link) + ktree::VALUE, 1};
    const u32 parent = get(table, ktree::parent);
    if (parent != 0 && follow_parent) {
        const u32 there = ktree_find(ctx, parent, key, true, v);
        if (there != 0) return {there, -1};
    }
    const u32 hook = get(table, ktree::alloc_fn);
    const u32 node = hook != 0 ? gcall_addr(ctx, hook, ktree::node_size(v))
                               : gcall<entry::cxx_operator_new>(ctx, ktree::node_size(v));
    // A hook that gives no node: nothing is linked or counted and the caller gets 0.
    if (node == 0) return {0, -1};
    wr32(node, key);
    wr32(node + ktree::left_of(v), 0);
    wr32(node + ktree::right_of(v), 0);
    clear_new_value(node + ktree::VALUE, v);
    wr32(link, node);
    set(table, ktree::count, get(table, ktree::count) + 1);
    return {node + ktree::VALUE, 0};
}

void insert_entry(CpuContext& ctx, u32 v) {
    const u32 table = ctx.a0(), key = ctx.a1(), existed = ctx.a2();
    const bool follow = (ctx.a3() & 0xFF) != 0;
    const Inserted r = insert(ctx, table, key, follow, v);
    if (existed != 0 && r.existed >= 0) wr8(existed, (u8)r.existed);
    ctx.v0() = r.value;
}

void delete_array_at(CpuContext& ctx, u32 word) {
    const u32 p = rd32(word);
    if (p == 0) return;
    gcall<entry::cxx_operator_delete_array>(ctx, p);
    wr32(word, 0);
}
void mem_free_at(CpuContext& ctx, u32 word) {
    const u32 p = rd32(word);
    if (p == 0) return;
    gcall<entry::mem_free>(ctx, p);
    wr32(word, 0);
}

void release_mesh(CpuContext& ctx, u32 value, u32 v) {
    switch (v) {
    case ktree::V_SKINNED:
        gcall<entry::skinned_mesh_free>(ctx, value);
        return;
    case ktree::V_RIGID:
        gcall<entry::context_id_push>(ctx, CTX_RIGID);
        gcall<entry::array_delete_and_clear>(ctx, rgmesh::batches.at(value));
        mem_free_at(ctx, rgmesh::vertices.at(value));
        mem_free_at(ctx, rgmesh::indices.at(value));
        gcall<entry::context_id_pop>(ctx);
        return;
    case ktree::V_COMPONENT:
        gcall<entry::context_id_push>(ctx, CTX_COMPONENT);
        gcall<entry::array_delete_and_clear_b>(ctx, cpmesh::vertices.at(value));
        mem_free_at(ctx, cpmesh::indices.at(value));
        gcall<entry::context_id_pop>(ctx);
        return;
    default:
        return;
    }
}

void destroy(CpuContext& ctx, u32 table, u32 node, u32 v, u32 mesh_v);

// A group's value is its mesh table: its meshes go with the group's own header as their table.
void release_group(CpuContext& ctx, u32 group, u32 mesh_v) {
    const u32 root = get(group, ktree::root);
    if (root != 0) destroy(ctx, group, root, mesh_v, 0);
    delete_array_at(ctx, ktree::deferred.at(group));
    set(group, ktree::deferred_count, 0u);
}

void free_node(CpuContext& ctx, u32 table, u32 node) {
    const u32 hook = get(table, ktree::release_fn);
    if (hook != 0)
        gcall_addr(ctx, hook, node);
    else
        gcall<entry::cxx_operator_delete>(ctx, node);
}

// Post-order: left subtree, right subtree, the node's value, the node. Kept off the host stack
// so a degenerate (list-shaped) tree cannot run it out.
void destroy(CpuContext& ctx, u32 table, u32 node, u32 v, u32 mesh_v) {
    struct Step {
        u32 node;
        u8 stage;
    };
    std::vector<Step> todo{{node, 0}};
    LoopBound bound("keyed tree destroy", DESCENT_LIMIT);
    while (!todo.empty()) {
        bound.step();
        Step& s = todo.back();
        const u32 n = s.node;
        if (s.stage == 0) {
            s.stage = 1;
            if (const u32 l = left(n, v); l != 0) todo.push_back({l, 0});
            continue;
        }
        if (s.stage == 1) {
            s.stage = 2;
            if (const u32 r = right(n, v); r != 0) todo.push_back({r, 0});
            continue;
        }
        todo.pop_back();
        if (v == ktree::V_GROUP)
            release_group(ctx, n + ktree::VALUE, mesh_v);
        else
            release_mesh(ctx, n + ktree::VALUE, v);
        free_node(ctx, table, n);
    }
}
}  // namespace

bool ktree_busy(u32 table) { return get(table, ktree::busy_flag) != 0 || get(table, ktree::busy_word) != 0; }

u32 ktree_find(CpuContext&, u32 table, u32 key, bool follow_parent, u32 v) {
    LoopBound bound("keyed tree parent chain", PARENT_LIMIT);
    for (;;) {
        bound.step();
        const u32 found = find_here(table, key, v);
        if (found != 0) return found;
        const u32 parent = get(table, ktree::parent);
        if (parent == 0 || !follow_parent) return 0;
        table = parent;
    }
}

u32 ktree_unlink(CpuContext&, u32 table, u32 key, u32 v) {
    const u32 link = link_of(table, key, v);
    const u32 n = rd32(link);
    if (n == 0) return 0;
    const u32 l = left(n, v), r = right(n, v);
    if (l == 0 || r == 0) {
        wr32(link, l != 0 ? l : r);
    } else {
        // Both children: an odd count promotes the left child, an even one the right; the other
        // subtree hangs at the first free link met walking down from the promoted child.
        const bool odd = (get(table, ktree::count) & 1u) != 0;
        const u32 promoted = odd ? l : r, hung = odd ? r : l;
        wr32(link, promoted);
        const u32 hung_key = key_of(hung);
        LoopBound bound("keyed tree re-hang", DESCENT_LIMIT);
        u32 at = promoted;
        for (;;) {
            bound.step();
            const u32 word = at + (key_of(at) < hung_key ? ktree::right_of(v) : ktree::left_of(v));
            if (rd32(word) == 0) {
                wr32(word, hung);
                break;
            }
            at = rd32(word);
        }
    }
    set(table, ktree::count, get(table, ktree::count) - 1);
    wr32(n + ktree::left_of(v), 0);
    wr32(n + ktree::right_of(v), 0);
    return n;
}

// ---- Guest entries ------------------------------------------------------------------------------
// find: a0 table, a1 key, a2 follow-parent byte -> v0 the value or 0.
namespace {
void find_entry(CpuContext& ctx, u32 v) { ctx.v0() = ktree_find(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFF) != 0, v); }
void unlink_entry(CpuContext& ctx, u32 v) { ctx.v0() = ktree_unlink(ctx, ctx.a0(), ctx.a1(), v); }
void destroy_entry(CpuContext& ctx, u32 v, u32 mesh_v) { destroy(ctx, ctx.a0(), ctx.a1(), v, mesh_v); }
}  // namespace

GUEST_FUNCTION(keyed_tree_find_v36, 0x08BC7BDC) { find_entry(ctx, ktree::V_GROUP); }
GUEST_FUNCTION(keyed_tree_find_v36_b, 0x08BC7C54) { find_entry(ctx, ktree::V_GROUP); }
GUEST_FUNCTION(keyed_tree_find_v36_c, 0x08BC7CCC) { find_entry(ctx, ktree::V_GROUP); }
GUEST_FUNCTION(keyed_tree_find_v20_mesh, 0x08BC8098) { find_entry(ctx, ktree::V_SKINNED); }
GUEST_FUNCTION(keyed_tree_find_v28, 0x08BC8994) { find_entry(ctx, ktree::V_RIGID); }
GUEST_FUNCTION(keyed_tree_find_v32_b, 0x08BC8EC0) { find_entry(ctx, ktree::V_COMPONENT); }

// find-or-insert: a0 table, a1 key, a2 existed byte or 0, a3 follow-parent byte -> v0 the value,
// or 0 when the table is busy.
GUEST_FUNCTION(keyed_tree_insert_v20, 0x08BC7DE4) { insert_entry(ctx, ktree::V_SKINNED); }
GUEST_FUNCTION(keyed_tree_insert_v28, 0x08BC86FC) { insert_entry(ctx, ktree::V_RIGID); }
GUEST_FUNCTION(keyed_tree_insert_v32, 0x08BC8C58) { insert_entry(ctx, ktree::V_COMPONENT); }

// unlink: a0 table, a1 key -> v0 the node taken out (not freed), or 0.
GUEST_FUNCTION(keyed_tree_unlink_v36, 0x08BC7F44) { unlink_entry(ctx, ktree::V_GROUP); }
GUEST_FUNCTION(keyed_tree_unlink_v36_b, 0x08BC8884) { unlink_entry(ctx, ktree::V_GROUP); }
GUEST_FUNCTION(keyed_tree_unlink_v36_c, 0x08BC8DB0) { unlink_entry(ctx, ktree::V_GROUP); }

GUEST_FUNCTION(keyed_tree_header_init, 0x08BC8070) { guest_fill(ctx.a0(), 0, ktree::size); }
GUEST_FUNCTION(keyed_tree_header_init_b, 0x08BC896C) { guest_fill(ctx.a0(), 0, ktree::size); }
GUEST_FUNCTION(keyed_tree_header_init_c, 0x08BC8E98) { guest_fill(ctx.a0(), 0, ktree::size); }

// destroy subtree: a0 table, a1 node (not 0). The table's root, count and pending words stay.
GUEST_FUNCTION(keyed_tree_destroy_v20, 0x08BC8110) { destroy_entry(ctx, ktree::V_SKINNED, 0); }
GUEST_FUNCTION(keyed_tree_destroy_v28, 0x08BC8A0C) { destroy_entry(ctx, ktree::V_RIGID, 0); }
GUEST_FUNCTION(keyed_tree_destroy_v32, 0x08BC8F38) { destroy_entry(ctx, ktree::V_COMPONENT, 0); }
GUEST_FUNCTION(keyed_tree_destroy_v36, 0x08BC81B8) { destroy_entry(ctx, ktree::V_GROUP, ktree::V_SKINNED); }
GUEST_FUNCTION(keyed_tree_destroy_v36_b, 0x08BC8B00) { destroy_entry(ctx, ktree::V_GROUP, ktree::V_RIGID); }
GUEST_FUNCTION(keyed_tree_destroy_v36_c, 0x08BC9010) { destroy_entry(ctx, ktree::V_GROUP, ktree::V_COMPONENT); }

// a0 skinned mesh: its batch array and vertex data go back to the heap.
GUEST_FUNCTION(skinned_mesh_free, 0x08BC802C) {
    const u32 mesh = ctx.a0();
    gcall<entry::context_id_push>(ctx, CTX_SKINNED);
    delete_array_at(ctx, skmesh::batches.at(mesh));
    mem_free_at(ctx, skmesh::vertices.at(mesh));
    gcall<entry::context_id_pop>(ctx);
}

// a0 address of an array pointer: deletes the array when there is one and clears the word.
GUEST_FUNCTION(array_delete_and_clear, 0x08BC86BC) {
    delete_array_at(ctx, ctx.a0());
    ctx.v0() = 1;
}
GUEST_FUNCTION(array_delete_and_clear_b, 0x08BC8C18) {
    delete_array_at(ctx, ctx.a0());
    ctx.v0() = 1;
}
