// Named collision mesh sets: a registry tree keyed by the hash of a set's name, which the level
// loader fills with meshes, and the set it filled last.
#include <vector>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/simulation/entries.h"

namespace {
namespace mreg {
constexpr Field<u32, 0> root;
constexpr Field<i32, 4> count;
constexpr Field<u8, 8> frozen;
constexpr Field<u32, 12> locked_view;
constexpr Field<u32, 16> node_table;
constexpr Field<u32, 20> word;
constexpr Field<u32, 24> parent;
constexpr Field<u32, 28> allocate_node;
constexpr Field<u32, 32> free_node;
constexpr u32 size = 36;
static_assert(fields_fit(size, root, count, frozen, locked_view, node_table, word, parent, allocate_node, free_node));
}  // namespace mreg

// The set as it sits inside its node (offsets from the set itself).
namespace mset {
constexpr Field<u32, 0> name;
constexpr Field<u32, 4> length;
constexpr Field<u32, 8> capacity;
constexpr Field<u32, 12> entry_count;
constexpr Field<u32, 16> entries;
constexpr Field<u32, 20> word;
constexpr Field<u32, 24> extra;
constexpr Field<u8, 28> loaded;
constexpr Field<u32, 32> level_word_1;
constexpr Field<u32, 36> level_word_2;
constexpr u32 size = 40;
static_assert(fields_fit(size, name, length, capacity, entry_count, entries, word, extra, loaded, level_word_1, level_word_2));
}  // namespace mset

namespace mnode {
constexpr Field<u32, 0> key;
constexpr u32 VALUE = 4;
constexpr Field<u32, 44> left;
constexpr Field<u32, 48> right;
constexpr u32 size = 52;
static_assert(fields_fit(size, key, left, right));
}  // namespace mnode

// Nodes and parent links followed from guest data stop here rather than spin on a cycle.
constexpr u32 WALK_LIMIT = 1u << 20;

// The whole subtree below and including `node`, children before their parent.
std::vector<u32> post_order(u32 node) {
    std::vector<u32> out, stack;
    LoopBound bound("mesh set tree", WALK_LIMIT);
    if (node != 0) stack.push_back(node);
    while (!stack.empty()) {
        bound.step();
        const u32 n = stack.back();
        stack.pop_back();
        out.push_back(n);
        if (const u32 l = get(n, mnode::left)) stack.push_back(l);
        if (const u32 r = get(n, mnode::right)) stack.push_back(r);
    }
    // Reversed pre-order with right visited before left is a post-order whose left subtree
    // comes first.
    std::vector<u32> order(out.rbegin(), out.rend());
    return order;
}

// Frees what one node's set owns, then the node (the meshes themselves belong to others).
void free_node(CpuContext& ctx, u32 node) {
    const u32 ms = node + mnode::VALUE;
    // The entries array carries its count in the word in front of it.
    if (const u32 entries = get(ms, mset::entries)) gcall<entry::cxx_operator_delete_array>(ctx, entries - 4u);
    if (const u32 extra = get(ms, mset::extra)) gcall<entry::cxx_operator_delete_array>(ctx, extra);
    if (const u32 name = get(ms, mset::name)) gcall<entry::cxx_operator_delete_array>(ctx, name);
    set(ms, mset::length, 0u);
    set(ms, mset::capacity, 0u);
    const u32 hook = get(entry::mesh_set_registry, mreg::free_node);
    if (hook != 0)
        gcall_addr(ctx, hook, node);
    else
        gcall<entry::cxx_operator_delete>(ctx, node);
}

void empty_registry(CpuContext& ctx) {
    const u32 reg = entry::mesh_set_registry;
    if (const u32 root = get(reg, mreg::root)) gcall<entry::mesh_registry_destroy_subtree>(ctx, root);
    if (const u32 table = get(reg, mreg::node_table)) gcall<entry::cxx_operator_delete_array>(ctx, table);
    set(reg, mreg::root, 0u);
    set(reg, mreg::count, 0);
    set(reg, mreg::node_table, 0u);
    set(reg, mreg::word, 0u);
    entry::mesh_set_current.set(0);
}
}  // namespace

// a0 registry, a1 key, a2 search the parent (low byte); v0 the set, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(mesh_registry_find) {
    u32 reg = ctx.a0();
    const u32 key = ctx.a1();
    bool parent = (ctx.a2() & 0xFFu) != 0;
    LoopBound bound("mesh set lookup", WALK_LIMIT);
    ctx.v0() = 0;
    while (reg != 0) {
        for (u32 n = get(reg, mreg::root); n != 0;) {
            bound.step();
            const u32 k = get(n, mnode::key);
            if (k == key) {
                ctx.v0() = n + mnode::VALUE;
                return;
            }
            n = key < k ? get(n, mnode::left) : get(n, mnode::right);
        }
        if (!parent) return;
        reg = get(reg, mreg::parent);
        parent = true;
    }
}

// a0 node: the node and everything below it are freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(mesh_registry_destroy_subtree) {
    for (const u32 node : post_order(ctx.a0())) free_node(ctx, node);
}

// a0 name; v0 the set of that name, made when it is new and the registry may grow, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(mesh_set_intern) {
    const u32 name = ctx.a0();
    const u32 reg = entry::mesh_set_registry;
    const u32 key = gcall<entry::hash_path>(ctx, name);
    u32 v = gcall<entry::mesh_registry_find>(ctx, reg, key, 1u);
    if (v == 0) {
        if (get(reg, mreg::frozen) != 0 || get(reg, mreg::locked_view) != 0) {
            ctx.v0() = 0;
            return;
        }
        // The link where the new node belongs.
        u32 link = mreg::root.at(reg);
        LoopBound bound("mesh set insert", WALK_LIMIT);
        while (const u32 n = rd32(link)) {
            bound.step();
            link = key < get(n, mnode::key) ? mnode::left.at(n) : mnode::right.at(n);
        }
        const u32 hook = get(reg, mreg::allocate_node);
        const u32 node = hook != 0 ? gcall_addr(ctx, hook, mnode::size) : gcall<entry::cxx_operator_new>(ctx, mnode::size);
        if (node == 0) {  // a node hook that gives nothing adds nothing
            ctx.v0() = 0;
            return;
        }
        for (u32 off = 0; off < mnode::size; off += 4) wr32(node + off, 0);
        set(node, mnode::key, key);
        wr32(link, node);
        set(reg, mreg::count, get(reg, mreg::count) + 1);
        v = node + mnode::VALUE;
        if (name != 0) {
            const u32 len = libc::strlen(name);
            const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1u);
            for (u32 i = 0; i < len; ++i) wr8(copy + i, rd8(name + i));
            wr8(copy + len, 0);
            set(v, mset::name, copy);
            set(v, mset::length, len);
            set(v, mset::capacity, len + 1u);
        }
    }
    if (entry::mesh_set_current.get() == 0) entry::mesh_set_current.set(v);
    ctx.v0() = v;
}

// Clears the two per-level words of the current set.
GUEST_FUNCTION_ENTRY_UNKNOWN(mesh_set_current_reset) {
    if (const u32 v = entry::mesh_set_current.get()) {
        set(v, mset::level_word_1, 0u);
        set(v, mset::level_word_2, 0u);
    }
}

// Engine list hooks: nothing at pre-init; the registry is emptied at the level's end and at
// shutdown.
GUEST_FUNCTION(stream_module_preinit, 0x088D0920) {}
GUEST_FUNCTION(stream_module_level_end, 0x088D093C) { empty_registry(ctx); }
GUEST_FUNCTION(stream_module_shutdown, 0x088D0B08) { empty_registry(ctx); }

GUEST_STATIC_INIT(mesh_sets_static_init) {
    const u32 reg = entry::mesh_set_registry;
    if (construct) {
        for (u32 off = 0; off < mreg::size; off += 4) wr32(reg + off, 0);
    } else {
        empty_registry(ctx);
    }
}
