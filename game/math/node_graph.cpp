// The level's node graph record: construction, the engine's init and shutdown hooks, the reset
// at level end, the search arrays made after loading, counted blocking of links and the
// pass-through query of the node tree.
//
// The inner labels of the reset, the tree query, the link blocking and the static initialiser
// are branch targets of their own code only and get no entry of their own.
#include "game/math/node_graph.h"
#include <initializer_list>
#include "game/engine/entries.h"
#include "game/engine/item_box_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 GRAPH_CONTEXT_ID = 22;

void copy_reference_vector(u32 graph) {
    for (u32 i = 0; i < 3; ++i) wrf(graph + node_graph::vector80 + 4 * i, rdf(entry::vec3_zero + 4 * i));
}

// The ten words from the node array to the tree, which the loader fills.
void clear_loader_words(u32 graph) {
    for (u32 off = node_graph::nodes.offset; off <= node_graph::penalties.offset; off += 4) wr32(graph + off, 0);
}

void free_array(CpuContext& ctx, u32 word_addr) { gcall<entry::mem_free_and_null_t1>(ctx, word_addr); }

void free_tree(CpuContext& ctx, u32 graph) {
    const u32 tree = get(graph, node_graph::tree);
    if (tree == 0) return;
    gcall<entry::free_with_context1>(ctx, tree);
    gcall<entry::cxx_operator_delete>(ctx, tree);
    set(graph, node_graph::tree, 0u);
}
}  // namespace

// a0 = record: an empty graph with the image's penalty weight.
GUEST_FUNCTION(node_graph_construct, 0x08810254) {
    const u32 g = ctx.a0();
    set(g, node_graph::word76, 0u);
    set(g, node_graph::penalty_weight, entry::node_graph_weight_default.get());
    copy_reference_vector(g);
    set(g, node_graph::loaded, u8{0});
    set(g, node_graph::node_count, u16{0});
    clear_loader_words(g);
    set(g, node_graph::search_records, 0u);
    set(g, node_graph::search_states, 0u);
    set(g, node_graph::open_list, 0u);
    set(g, node_graph::open_count, 0);
    set(g, node_graph::goal_group_test, u8{0});
    set(g, node_graph::goal_node, u16{0});
    set(g, node_graph::byte92, u8{0});
    set(g, node_graph::changed, u8{0});
    set(g, node_graph::byte94, u8{0});
    set(g, node_graph::word96, 0u);
}

GUEST_FUNCTION(node_graph_destruct, 0x088102E4) {}

// a0 = record: frees every array and the tree it owns and clears it; the penalty weight and the
// words +92 and +96 stay.
GUEST_FUNCTION(node_graph_reset, 0x08810324) {
    const u32 g = ctx.a0();
    gcall<entry::context_id_push>(ctx, GRAPH_CONTEXT_ID);
    for (const u32 off : {node_graph::nodes.offset, node_graph::loader_array_a.offset, node_graph::loader_array_b.offset,
                          node_graph::loader_array_c.offset, node_graph::loader_array_d.offset})
        free_array(ctx, g + off);
    free_tree(ctx, g);
    for (const u32 off : {node_graph::penalties.offset, node_graph::search_records.offset,
                          node_graph::search_states.offset, node_graph::open_list.offset})
        free_array(ctx, g + off);
    set(g, node_graph::word76, 0u);
    copy_reference_vector(g);
    set(g, node_graph::byte94, u8{0});
    set(g, node_graph::loaded, u8{0});
    set(g, node_graph::node_count, u16{0});
    clear_loader_words(g);
    set(g, node_graph::search_records, 0u);
    set(g, node_graph::search_states, 0u);
    set(g, node_graph::open_list, 0u);
    set(g, node_graph::open_count, 0);
    set(g, node_graph::goal_group_test, u8{0});
    set(g, node_graph::goal_node, u16{0});
    set(g, node_graph::changed, u8{0});
    gcall<entry::context_id_pop>(ctx);
}

GUEST_FUNCTION(node_graph_init, 0x088102EC) { gcall<entry::node_graph_reset>(ctx, ctx.a0()); }
GUEST_FUNCTION(node_graph_shutdown, 0x08810308) { gcall<entry::node_graph_reset>(ctx, ctx.a0()); }

GUEST_FUNCTION(node_graph_module_init, 0x08810060) {
    gcall<entry::node_graph_init>(ctx, entry::node_graph_singleton);
    entry::node_graph_result_index.set(-1);
    entry::node_graph_result_value.set(entry::node_graph_init_value.get());
}

GUEST_FUNCTION(node_graph_module_shutdown, 0x0881009C) { gcall<entry::node_graph_shutdown>(ctx, entry::node_graph_singleton); }

GUEST_FUNCTION(node_graph_level_reset, 0x088100BC) {
    gcall<entry::node_graph_reset>(ctx, entry::node_graph_singleton);
    entry::node_graph_result_index.set(-1);
    entry::node_graph_result_value.set(entry::node_graph_reset_value.get());
}

// a0 = record, once the loader has stored the nodes: fresh search records (each naming its
// node), state pairs and open list for the node count. The node tree came from the level file,
// so it is checked here against the node count; a tree that could lead a walk outside its
// nodes or name a node that does not exist is dropped, and the searches fall back to scanning.
GUEST_FUNCTION(node_graph_prepare_search, 0x08810C8C) {
    const u32 g = ctx.a0();
    const u32 n = get(g, node_graph::node_count);
    gcall<entry::context_id_push>(ctx, GRAPH_CONTEXT_ID);
    free_array(ctx, node_graph::search_records.at(g));
    gcall<entry::array_alloc_into_16>(ctx, node_graph::search_records.at(g), n);
    const u32 records = get(g, node_graph::search_records);
    for (u32 i = 0; i < n; ++i) set(records + i * graph_search_record::size, graph_search_record::node, i);
    free_array(ctx, node_graph::search_states.at(g));
    gcall<entry::array_alloc_into_2>(ctx, node_graph::search_states.at(g), n);
    free_array(ctx, node_graph::open_list.at(g));
    gcall<entry::array_alloc_into_8>(ctx, node_graph::open_list.at(g), n);
    const u32 tree = get(g, node_graph::tree);
    if (tree != 0 && !item_box_tree_valid(tree, n)) {
        log_printf("node graph: node tree does not fit %u nodes, dropped", n);
        free_tree(ctx, g);
    }
    gcall<entry::context_id_pop>(ctx);
}

// a0 = record, a1 = node index (low 16 bits) and link index (high 16 bits), a2 = 1 to hold a
// block, 0 to let one go. The first holder turns the blocked bit on; it goes off again once no
// holder is left. Whenever the bit flips, the graph is flagged as changed.
GUEST_FUNCTION(graph_link_block_ref, 0x08810B80) {
    const u32 g = ctx.a0(), packed = ctx.a1();
    const bool add = (ctx.a2() & 0xFFu) != 0;
    const u32 node = packed & 0xFFFFu, link = packed >> 16;
    if (node >= get(g, node_graph::node_count)) return;
    const u32 n = graph_node_at(g, node);
    if (link >= get(n, graph_node::link_count)) return;
    const u32 l = get(n, graph_node::links) + link * graph_link::size;
    const u16 attr = get(l, graph_link::attributes);
    if (add) {
        set(l, graph_link::block_count, (u16)(get(l, graph_link::block_count) + 1));
        if (attr & graph_link::blocked) return;
        set(l, graph_link::attributes, (u16)(attr | graph_link::blocked));
    } else {
        const u16 count = (u16)(get(l, graph_link::block_count) - 1);
        set(l, graph_link::block_count, count);
        if (!(attr & graph_link::blocked) || count != 0) return;
        set(l, graph_link::attributes, (u16)(attr & ~graph_link::blocked));
    }
    set(g, node_graph::changed, u8{1});
}

// a0 = record, a1 = query box, a2 = item callback: the node tree's query when there is a tree;
// v0 = the module's result index.
GUEST_FUNCTION(node_graph_query_tree, 0x08810B48) {
    const u32 tree = get(ctx.a0(), node_graph::tree);
    if (tree != 0) gcall<entry::bbox_tree_query>(ctx, tree, ctx.a1(), ctx.a2());
    ctx.v0() = (u32)entry::node_graph_result_index.get();
}

// The source file's statics: the singleton and, after it, the vector table. The image's
// start-up and exit lists reach the two wrappers.
GUEST_STATIC_INIT(node_graph_static_init, 0x0881115C, 0x08813334, 0x08813354) {
    if (construct) {
        gcall<entry::node_graph_construct>(ctx, entry::node_graph_singleton);
        node_vector_table_fill();
    } else {
        gcall<entry::node_graph_destruct>(ctx, entry::node_graph_singleton);
    }
}
