// The level's node graph chunk ("NAV1"): nodes with their runs of weighted edges, per-node
// index lists and extra records, and the box tree over the nodes, read into the one global
// node graph.
//
// The file's counts are checked before they size anything: the node count must fit the graph's
// 16-bit count, each array must fit in what is left of the chunk, the list count must be 0 or
// cover every node, the nodes' edge runs and the lists' entry runs must stay inside their
// arrays, every edge link and list entry must name a node, and the box tree must be well
// formed. A chunk that fails any of these is refused and the graph keeps what it had.
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/item_box_tree.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/resources/resources.h"
#include "game/resources/world/entries.h"

namespace {
namespace nav_head {
constexpr Field<i32, 8> version;
constexpr Field<u32, 12> blocks;
constexpr Field<u32, 16> node_count;
constexpr Field<u32, 20> list_count;
}  // namespace nav_head

namespace graph_list {
constexpr Field<u32, 0> entries;
constexpr Field<u16, 4> count;
constexpr u32 size = 8;
}  // namespace graph_list

namespace graph_info {
constexpr Field<u16, 12> value;
constexpr Field<u8, 14> byte1;
constexpr Field<u8, 15> byte2;
constexpr u32 size = 16;
}  // namespace graph_info

// The node field that the file fills and nothing here interprets.
constexpr Field<u16, 18> node_value1;

constexpr i32 NAV_VERSION_LIMIT = 17;
constexpr u32 NAV_EDGE_LIMIT = 0x200000;
constexpr u32 GRAPH_CONTEXT_ID = 22, TREE_CONTEXT_ID = 1;
constexpr u32 BLOCK_POINTS = 1u, BLOCK_PAIRS = 4u, BLOCK_RECORDS = 2u;

// Skips to the next multiple of 4 bytes moved through the stream since the handler built it.
void pad_to_4(CpuContext& ctx, u32 s) {
    const u32 pad = (0u - get(s, stream_base::transferred)) & 3u;
    if (pad != 0) gcall_virtual(ctx, s, stream_slot::skip, pad);
}

// What the loader has made so far; released when the chunk is refused.
struct Made {
    u32 nodes = 0, edges = 0, marks = 0, lists = 0, indices = 0, infos = 0, tree = 0;
};

void release(CpuContext& ctx, const Made& m) {
    for (u32 a : {m.nodes, m.edges, m.marks, m.lists, m.indices, m.infos})
        if (a != 0) gcall<entry::cxx_operator_delete_array>(ctx, a);
    if (m.tree != 0) {
        gcall<entry::free_with_context1>(ctx, m.tree);
        gcall<entry::cxx_operator_delete>(ctx, m.tree);
    }
}

u32 refuse(CpuContext& ctx, const Made& m) {
    release(ctx, m);
    gcall<entry::context_id_pop>(ctx);
    return 0;
}

// The file's float times the graph scale as an unsigned word: below 2^31 the product is simply
// truncated (so a negative one gives its two's-complement word and a NaN the truncation's
// 0x7FFFFFFF); from 2^31 on the top bit is set and the rest truncated below it, which saturates
// at the largest word.
u32 graph_scaled_word(float value) {
    const float p = value * entry::node_graph_scale.get();
    constexpr float TWO_POW_31 = 2147483648.0f;
    if (p >= TWO_POW_31) return f32_to_word(p - TWO_POW_31) + 0x80000000u;
    return f32_to_word(p);
}

void new_array(CpuContext& ctx, u32 out, u32 count, u32 size, void (*init)(u32)) {
    if (count == 0) return wr32(out, 0);
    const u32 a = gcall<entry::cxx_operator_new_array>(ctx, count * size);
    if (init != nullptr)
        for (u32 i = 0; i < count; ++i) init(a + i * size);
    wr32(out, a);
}
void zero_record(u32 at, u32 size) { guest_fill(at, 0, size); }
void copy_shared_vector(u32 at) {
    for (u32 k = 0; k < 3; ++k) wr32(at + 4 * k, rd32(entry::shared_constant_vector + 4 * k));
}
}  // namespace

// ---- Element arrays: a0 address of the caller's pointer, a1 count; v0 = 1 -------------------

GUEST_FUNCTION_ENTRY_UNKNOWN(graph_node_array_alloc) {
    new_array(ctx, ctx.a0(), ctx.a1(), graph_node::size, [](u32 n) {
        zero_record(n, graph_node::size);
        copy_shared_vector(n);
    });
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(graph_edge_array_alloc) {
    new_array(ctx, ctx.a0(), ctx.a1(), graph_link::size, [](u32 e) { zero_record(e, graph_link::size); });
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(graph_list_array_alloc) {
    new_array(ctx, ctx.a0(), ctx.a1(), graph_list::size, [](u32 l) {
        set(l, graph_list::entries, 0u);
        set(l, graph_list::count, u16{0});
    });
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(graph_info_array_alloc) {
    new_array(ctx, ctx.a0(), ctx.a1(), graph_info::size, [](u32 r) {
        zero_record(r, graph_info::size);
        copy_shared_vector(r);
    });
    ctx.v0() = 1;
}
// The box tree's nodes are left as they come from the heap: the reader fills each one.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_tree_record_array_alloc) {
    new_array(ctx, ctx.a0(), ctx.a1(), item_box_node::size, nullptr);
    ctx.v0() = 1;
}

namespace {
template <const GuestEntry& Alloc>
u32 alloc_array(CpuContext& ctx, u32 count) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<Alloc>(ctx, frame.at(0), count);
    return rd32(frame.at(0));
}

// Bytes of one node record in the file for a payload version.
u32 node_file_size(i32 version) {
    return 12 + 4 + 1 + 2 + (version < 11 ? 4u : 0u) + (version >= 16 ? 1u : 0u) + (version >= 14 ? 1u : 0u);
}

u32 load(CpuContext& ctx, u32 head, u32 s) {
    const u32 graph = entry::node_graph_singleton;
    const i32 version = get(head, nav_head::version);
    const u32 n = get(head, nav_head::node_count), l = get(head, nav_head::list_count);
    if (get(graph, node_graph::nodes) != 0 || version >= NAV_VERSION_LIMIT) return 0;
    const u32 handle = gcall_virtual(ctx, s, stream_slot::handle);
    // Node indices are 16 bits wide, and a list count between 0 and N would leave nodes
    // without their list record.
    if (n > 0xFFFFu || (l != 0 && l < n) || !chunk_room_for(ctx, handle, n, node_file_size(version))) return 0;
    gcall<entry::context_id_push>(ctx, GRAPH_CONTEXT_ID);
    Made m;
    u32 e = 0, index_count = 0;
    if (n != 0) {
        m.nodes = alloc_array<entry::graph_node_array_alloc>(ctx, n);
        for (u32 i = 0; i < n; ++i) {
            const u32 node = m.nodes + i * graph_node::size;
            gcall<entry::stream_read_vec3>(ctx, s, node);
            set(node, graph_node::node_size, (u16)graph_scaled_word(stream_float(ctx, s)));
            if (version < 11) stream_word(ctx, s);
            set(node, graph_node::link_count, (u8)stream_byte(ctx, s));
            set(node, graph_node::group, (u16)(version >= 16 ? stream_half(ctx, s) : stream_byte(ctx, s)));
            set(node, node_value1, (u16)stream_half(ctx, s));
            if (version >= 14) set(node, graph_node::vector_index, (u8)stream_byte(ctx, s));
        }
        e = stream_word(ctx, s);
        if (e >= NAV_EDGE_LIMIT || !chunk_room_for(ctx, handle, e, 8)) return refuse(ctx, m);
        m.edges = alloc_array<entry::graph_edge_array_alloc>(ctx, e);
        for (u32 i = 0; i < e; ++i) {
            const u32 edge = m.edges + i * graph_link::size;
            const u32 link = stream_half(ctx, s), attributes = stream_half(ctx, s);
            const float weight = stream_float(ctx, s);
            if (link >= n) return refuse(ctx, m);
            set(edge, graph_link::target, (u16)link);
            set(edge, graph_link::attributes, (u16)(attributes & ~u32{graph_link::blocked}));
            set(edge, graph_link::length, (u16)graph_scaled_word(weight));
        }
        m.marks = alloc_array<entry::array_alloc_u8>(ctx, n);
        guest_fill(m.marks, 0, n);
    }
    if (l != 0) {
        if (!chunk_room_for(ctx, handle, l, 2 + graph_info::size)) return refuse(ctx, m);
        m.lists = alloc_array<entry::graph_list_array_alloc>(ctx, l);
        for (u32 i = 0; i < l; ++i) {
            if (version < 11) stream_word(ctx, s);
            set(m.lists + i * graph_list::size, graph_list::count, (u16)stream_half(ctx, s));
            pad_to_4(ctx, s);
        }
        index_count = stream_word(ctx, s);
        if (!chunk_room_for(ctx, handle, index_count, 2)) return refuse(ctx, m);
        m.indices = alloc_array<entry::array_alloc_u16>(ctx, index_count);
        if (version >= 11) pad_to_4(ctx, s);
        for (u32 i = 0; i < index_count; ++i) {
            const u32 v = stream_half(ctx, s);
            if (v >= n) return refuse(ctx, m);
            wr16(m.indices + 2 * i, (u16)v);
        }
        m.infos = alloc_array<entry::graph_info_array_alloc>(ctx, l);
        for (u32 i = 0; i < l; ++i) {
            const u32 info = m.infos + i * graph_info::size;
            gcall<entry::stream_read_vec3>(ctx, s, info);
            set(info, graph_info::value, (u16)stream_half(ctx, s));
            set(info, graph_info::byte1, (u8)stream_byte(ctx, s));
            set(info, graph_info::byte2, (u8)stream_byte(ctx, s));
        }
    }
    // Each node takes the next run of edges and, with lists, list i takes the next run of
    // index entries; both runs must stay inside their arrays.
    u64 edge_at = 0, entry_at = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 node = m.nodes + i * graph_node::size;
        const u32 links = get(node, graph_node::link_count);
        if (edge_at + links > e) return refuse(ctx, m);
        set(node, graph_node::links, links != 0 ? m.edges + (u32)edge_at * graph_link::size : 0u);
        edge_at += links;
        if (l == 0) continue;
        const u32 list = m.lists + i * graph_list::size, entries = get(list, graph_list::count);
        if (entry_at + entries > index_count) return refuse(ctx, m);
        set(list, graph_list::entries, entries != 0 ? m.indices + 2 * (u32)entry_at : 0u);
        entry_at += entries;
    }
    if (n != 0) {
        m.tree = gcall<entry::cxx_operator_new>(ctx, item_box_tree::size);
        gcall<entry::bbox_tree_construct>(ctx, m.tree);
        gcall<entry::stream_read_word_loop>(ctx, s, m.tree + item_box_tree::root_box);
        if (n >= 2) {
            if (!chunk_room_for(ctx, handle, n - 1, 11)) return refuse(ctx, m);
            gcall<entry::context_id_push>(ctx, TREE_CONTEXT_ID);
            const u32 records = alloc_array<entry::box_tree_record_array_alloc>(ctx, n - 1);
            gcall<entry::context_id_pop>(ctx);
            set(m.tree, item_box_tree::nodes, records);
            for (u32 i = 0; i + 1 < n; ++i) gcall<entry::bbox_node_read>(ctx, records + i * item_box_node::size, s);
        }
        if (!item_box_tree_valid(m.tree, n)) return refuse(ctx, m);
    }
    // The obsolete blocks carry nothing the game uses; a count that runs past the chunk simply
    // ends the reading (the dispatcher moves on to the next chunk).
    const u32 blocks = get(head, nav_head::blocks);
    const u32 point_size = 12 + (version >= 15 ? 16u : 0u) + (version >= 13 ? 4u : 0u);
    const std::pair<u32, u32> obsolete[] = {{BLOCK_POINTS, point_size}, {BLOCK_PAIRS, 8}, {BLOCK_RECORDS, 24}};
    for (const auto& [bit, size] : obsolete) {
        if (!(blocks & bit)) continue;
        const u32 count = stream_word(ctx, s);
        if (!chunk_room_for(ctx, handle, count, size)) break;
        if (count != 0) gcall_virtual(ctx, s, stream_slot::skip, count * size);
    }
    // Publication: the blocks the chunk held replace the graph's arrays, the others stay; the
    // edge and index counts are those of this chunk (0 for a block it lacks). An empty graph
    // keeps its box tree and its search storage.
    if (m.tree != 0) {
        if (const u32 old = get(graph, node_graph::tree)) {
            gcall<entry::free_with_context1>(ctx, old);
            gcall<entry::cxx_operator_delete>(ctx, old);
        }
        set(graph, node_graph::tree, m.tree);
    }
    if (n != 0) {
        set(graph, node_graph::nodes, m.nodes);
        set(graph, node_graph::loader_array_a, m.edges);
        set(graph, node_graph::penalties, m.marks);
    }
    if (l != 0) {
        set(graph, node_graph::loader_array_b, m.lists);
        set(graph, node_graph::loader_array_c, m.indices);
        set(graph, node_graph::loader_array_d, m.infos);
    }
    set(graph, node_graph::node_count, (u16)n);
    set(graph, node_graph::loader_count_a, e);
    set(graph, node_graph::loader_count_b, index_count);
    set(graph, node_graph::loader_count_c, l);
    if (n != 0) {
        set(graph, node_graph::loaded, u8{1});
        gcall<entry::node_graph_prepare_search>(ctx, graph);
    }
    gcall<entry::context_id_pop>(ctx);
    return 1;
}
}  // namespace

// a0 chunk head (24 bytes), a1 stream: v0 = 1 when the graph was taken, 0 when refused.
GUEST_FUNCTION_ENTRY_UNKNOWN(graph_chunk_load) { ctx.v0() = load(ctx, ctx.a0(), ctx.a1()); }

// a0 chunk head, a1 file handle: the loader runs on a file stream of this frame.
GUEST_FUNCTION(graph_chunk_handler, 0x0883DFA4) {
    const u32 head = ctx.a0();
    LoaderFileStream fs(ctx, ctx.a1());
    ctx.v0() = gcall<entry::graph_chunk_load>(ctx, head, fs.stream());
}
