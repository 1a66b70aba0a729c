// The level's static collision geometry chunk ("PHEN"): clusters over a shared vertex array,
// with their quads, surface entries and runs of bound records, read into the simulation
// world's environment mesh.
//
// Before anything is allocated the payload's arrays must fit in what is left of the chunk. After
// reading, every part must name a quad, a vertex, a surface entry and a material of the file,
// every quad corner counted from its part's first vertex must name a vertex, and the
// bound-record runs of the root and of the clusters must fit in the records the file holds. A
// chunk that fails is refused and the mesh keeps what it had; one that loads replaces it, the
// earlier arrays freed.
#include <algorithm>
#include <initializer_list>
#include <vector>
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/resources/world/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_world_mesh.h"

namespace {
namespace phen_head {
constexpr Field<u32, 8> version;
constexpr Field<u32, 12> flags;
constexpr Field<u32, 16> clusters;
constexpr Field<u32, 20> vertices;
constexpr Field<u32, 24> quads;
constexpr Field<u32, 28> surface_indices;
constexpr Field<u32, 32> surface_ids;
constexpr Field<u32, 36> bounds;
}  // namespace phen_head

// The file's part record: the part's first words, its box, then its surface and material
// numbers and flags, 52 bytes in all.
namespace env_cluster {  // a cluster as the file holds it: four words, a box of six, then these
constexpr Field<u32, 40> first_surface;
constexpr Field<u32, 44> first_material;
constexpr Field<u16, 48> flags;
constexpr u32 file_box = 16;
constexpr u32 file_size = 52;
static_assert(fields_fit(file_size, first_surface, first_material, flags));
}  // namespace env_cluster

constexpr u32 ENV_VERSION = 6, ENV_CONTEXT_ID = 3;
constexpr u32 VERTEX_SIZE = 16, VERTEX_FILE_SIZE = 12, QUAD_SIZE = 8, BOUND_SIZE = 12;
constexpr u32 FLAG_DROPPED_BLOCK = 1u;

template <const GuestEntry& Alloc>
u32 alloc_array(CpuContext& ctx, u32 count) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<Alloc>(ctx, frame.at(0), count);
    return rd32(frame.at(0));
}

void new_array(CpuContext& ctx, u32 out, u32 count, u32 size) {
    wr32(out, count != 0 ? gcall<entry::cxx_operator_new_array>(ctx, count * size) : 0u);
}

void read(CpuContext& ctx, u32 h, u32 dst, u32 n) {
    if (n != 0) gcall<entry::file_read>(ctx, h, dst, n);
}
void skip(CpuContext& ctx, u32 h, u32 n) {
    if (n != 0) gcall<entry::file_skip>(ctx, h, n);
}

// Records of a run for n items: one record serves two items.
u64 run_records(u32 items) { return ((u64)items + 1) / 2; }

struct Counts {
    u32 k, v, q, s, t, r;
};

// Bytes the payload takes for these counts.
u64 payload_bytes(const Counts& c, bool dropped_block) {
    return (u64)c.k * env_cluster::file_size + (u64)c.v * VERTEX_FILE_SIZE + (u64)c.q * (QUAD_SIZE + 1) + 3 +
           (u64)c.s * 2 + 2 + (dropped_block ? (u64)c.t * 4 : 0) + (u64)c.t * 2 + 2 + 4 + 24 + (u64)c.r * BOUND_SIZE;
}

// A part is kept only when it names a quad, a vertex, a surface entry and a material that
// exist, and no more parts than a face key can name are taken. Each part owns the quads from
// its first one up to the next higher first quad of any part (or the end); every corner of
// those quads, counted from the part's first vertex, must be a vertex of the file (the fourth
// corner of a triangle aside).
bool parts_fit(u32 clusters, u32 quads, const Counts& c) {
    using namespace simwpart;
    if (c.k > simwmesh::MAX_PARTS) return false;
    std::vector<u32> starts(c.k);
    for (u32 i = 0; i < c.k; ++i) {
        const u32 p = clusters + i * simwpart::size;
        if (get(p, first_quad) >= c.q || get(p, first_vertex) >= c.v || get(p, first_surface) >= c.s ||
            get(p, first_material) >= c.t)
            return false;
        starts[i] = get(p, first_quad);
    }
    std::sort(starts.begin(), starts.end());
    for (u32 i = 0; i < c.k; ++i) {
        const u32 p = clusters + i * simwpart::size, first = get(p, first_quad);
        const auto next = std::upper_bound(starts.begin(), starts.end(), first);
        const u32 end = next == starts.end() ? c.q : *next;
        const u64 base = get(p, first_vertex);
        for (u32 q = first; q < end; ++q)
            for (u32 k = 0; k < 4; ++k) {
                const u16 n = rd16(quads + QUAD_SIZE * q + 2 * k);
                if (k == 3 && n == simwmesh::NO_CORNER) continue;
                if (base + n >= c.v) return false;
            }
    }
    return true;
}

u32 load(CpuContext& ctx, u32 mesh, u32 h, u32 head) {
    const Counts c{get(head, phen_head::clusters), get(head, phen_head::vertices), get(head, phen_head::quads),
                   get(head, phen_head::surface_indices), get(head, phen_head::surface_ids), get(head, phen_head::bounds)};
    const bool dropped_block = (get(head, phen_head::flags) & FLAG_DROPPED_BLOCK) != 0;
    if (c.k == 0) {
        // Nothing is read: the geometry goes, the surface arrays and the root stay.
        for (u32 off : {simwmesh::part_count.offset, simwmesh::vertex_count.offset, simwmesh::quad_count.offset,
                        simwmesh::surface_count.offset, simwmesh::material_count.offset, simwmesh::parts.offset,
                        simwmesh::vertices.offset, simwmesh::quads.offset, simwmesh::quad_features.offset,
                        simwmesh::tree_block.offset})
            wr32(mesh + off, 0);
        return 1;
    }
    // Without its three pads (7 bytes at most) this is the least the payload can take: a file
    // that fits is never refused here, and no count can size an array past the chunk.
    if (payload_bytes(c, dropped_block) - 7 > chunk_bytes_left(ctx, h)) return 0;
    gcall<entry::context_id_push>(ctx, ENV_CONTEXT_ID);
    const u32 clusters = alloc_array<entry::env_cluster_array_alloc>(ctx, c.k);
    {
        GuestFrame frame(ctx, env_cluster::file_size);
        const u32 rec = frame.at(0);
        for (u32 i = 0; i < c.k; ++i) {
            const u32 cl = clusters + i * simwpart::size;
            read(ctx, h, rec, env_cluster::file_size);
            for (u32 w = 0; w < 4; ++w) wr32(cl + 4 * w, rd32(rec + 4 * w));
            for (u32 w = 0; w < 6; ++w) wr32(cl + simwpart::box + 4 * w, rd32(rec + env_cluster::file_box + 4 * w));
            set(cl, simwpart::first_surface, get(rec, env_cluster::first_surface));
            set(cl, simwpart::first_material, get(rec, env_cluster::first_material));
            set(cl, simwpart::flags, u32{get(rec, env_cluster::flags)});

        }
    }
    const u32 vertices = alloc_array<entry::env_vertex_array_alloc>(ctx, c.v);
    for (u32 i = 0; i < c.v; ++i) read(ctx, h, vertices + i * VERTEX_SIZE, VERTEX_FILE_SIZE);
    const u32 quads = alloc_array<entry::env_quad_array_alloc>(ctx, c.q);
    read(ctx, h, quads, c.q * QUAD_SIZE);
    const u32 quad_bytes = alloc_array<entry::env_byte_array_alloc>(ctx, c.q);
    read(ctx, h, quad_bytes, c.q);
    skip(ctx, h, (4 - c.q % 4) % 4);
    const u32 surface_indices = alloc_array<entry::env_u16_array_alloc>(ctx, c.s);
    read(ctx, h, surface_indices, c.s * 2);
    skip(ctx, h, (c.s & 1) * 2);
    if (dropped_block) skip(ctx, h, c.t * 4);
    const u32 surface_ids = alloc_array<entry::array_alloc_u16>(ctx, c.t);
    read(ctx, h, surface_ids, c.t * 2);
    const i32 table_count = entry::idrec_word_count.get();
    for (u32 i = 0; i < c.t; ++i) {
        const i32 v = (i16)rd16(surface_ids + 2 * i);
        wr16(surface_ids + 2 * i, (u16)(v >= 0 && v < table_count ? gcall<entry::idrec_word_at>(ctx, (u32)v) : 0xFFFFu));
    }
    skip(ctx, h, (c.t & 1) * 2);
    const u32 root_items = file_read_word(ctx, h);
    GuestFrame root_box(ctx, 24);
    read(ctx, h, root_box.at(0), 24);
    const u32 bounds = alloc_array<entry::env_bound_array_alloc>(ctx, c.r);
    read(ctx, h, bounds, c.r * BOUND_SIZE);

    // The parts, their quads and the bound-record runs must name only what the file holds.
    bool ok = parts_fit(clusters, quads, c);
    u64 run = run_records(root_items);
    for (u32 i = 0; ok && i < c.k; ++i) {
        const u32 cl = clusters + i * simwpart::size;
        set(cl, simwpart::quad_tree_data, bounds + (u32)run * BOUND_SIZE);
        run += run_records(get(cl, simwpart::quad_tree_nodes));
        ok = run <= c.r;
    }
    ok = ok && run <= c.r;
    gcall<entry::context_id_pop>(ctx);
    if (!ok) {
        for (u32 a : {clusters, vertices, quads, quad_bytes, surface_indices, surface_ids, bounds})
            if (a != 0) gcall<entry::cxx_operator_delete_array>(ctx, a);
        return 0;
    }
    // The game stores the new arrays over the old ones and so loses what an earlier chunk
    // loaded; the mesh gives those back first, as the simulation's own release does.
    gcall<entry::sim_world_mesh_release>(ctx, mesh);
    set(mesh, simwmesh::parts, clusters);
    set(mesh, simwmesh::part_count, c.k);
    set(mesh, simwmesh::part_tree_nodes, root_items);
    for (u32 w = 0; w < 6; ++w) wr32(mesh + simwmesh::part_tree_box + 4 * w, rd32(root_box.at(0) + 4 * w));
    set(mesh, simwmesh::part_tree_data, bounds);
    set(mesh, simwmesh::quad_count, c.q);
    set(mesh, simwmesh::quads, quads);
    set(mesh, simwmesh::quad_features, quad_bytes);
    set(mesh, simwmesh::vertex_count, c.v);
    set(mesh, simwmesh::vertices, vertices);
    set(mesh, simwmesh::surface_count, c.s);
    set(mesh, simwmesh::surfaces, surface_indices);
    set(mesh, simwmesh::material_count, c.t);
    set(mesh, simwmesh::materials, surface_ids);
    set(mesh, simwmesh::shared_tree_data, u8{1});
    set(mesh, simwmesh::tree_block, bounds);
    return 1;
}
}  // namespace

// ---- Element arrays: a0 address of the caller's pointer, a1 count; v0 = 1 -------------------
// Clusters start with no items, no run and an empty box; the rest is left for the reader.
GUEST_FUNCTION_ENTRY_UNKNOWN(env_cluster_array_alloc) {
    // The out pointer and the count stay in locals: the allocation is a guest call, free to change
    // the argument registers.
    const u32 out = ctx.a0(), count = ctx.a1();
    new_array(ctx, out, count, simwpart::size);
    const u32 a = rd32(out);
    for (u32 i = 0; a != 0 && i < count; ++i) {
        const u32 cl = a + i * simwpart::size;
        const float low = entry::env_box_empty_low.get(), high = entry::env_box_empty_high.get();
        set(cl, simwpart::quad_tree_nodes, 0u);
        set(cl, simwpart::quad_tree_data, 0u);
        for (u32 axis = 0; axis < 3; ++axis) {
            wrf(cl + simwpart::box + 8 * axis, low);
            wrf(cl + simwpart::box + 8 * axis + 4, high);
        }
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(env_vertex_array_alloc) { new_array(ctx, ctx.a0(), ctx.a1(), VERTEX_SIZE), ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(env_quad_array_alloc) { new_array(ctx, ctx.a0(), ctx.a1(), QUAD_SIZE), ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(env_byte_array_alloc) { new_array(ctx, ctx.a0(), ctx.a1(), 1), ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(env_u16_array_alloc) { new_array(ctx, ctx.a0(), ctx.a1(), 2), ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(env_bound_array_alloc) { new_array(ctx, ctx.a0(), ctx.a1(), BOUND_SIZE), ctx.v0() = 1; }

// a0 mesh, a1 file handle, a2 chunk head (40 bytes): v0 = 1 when the geometry was taken.
GUEST_FUNCTION(env_chunk_load, 0x0883F8F8) { ctx.v0() = load(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 chunk head, a1 file handle: only payload version 6 is read.
GUEST_FUNCTION(env_chunk_handler, 0x0883FDEC) {
    const u32 head = ctx.a0(), h = ctx.a1();
    ctx.v0() = get(head, phen_head::version) == ENV_VERSION
                   ? gcall<entry::env_chunk_load>(ctx, u32{entry::sim_world_mesh}, h, head)
                   : 0u;
}
