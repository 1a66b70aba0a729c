// The level's static collision geometry chunk ("PHEN"): clusters over a shared vertex array,
// with their quads, surface entries and runs of bound records, read into the simulation
// world's environment mesh.
//
// Before anything is allocated the payload's arrays must fit in what is left of the chunk. After
// reading, every quad corner must name a vertex and the bound-record runs of the root and of
// the clusters must fit in the records the file holds. A chunk that fails is refused and the
// mesh keeps what it had.
#include <initializer_list>
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/resources/world/entries.h"
#include "game/simulation/entries.h"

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

// The environment mesh record inside the simulation world (the fields this chunk sets).
namespace env_mesh {
constexpr Field<u32, 0> clusters;
constexpr Field<u32, 4> cluster_count;
constexpr Field<u32, 8> root_items;
constexpr u32 root_box = 12;  // six floats
constexpr Field<u32, 36> root_bounds;
constexpr Field<u32, 40> quad_count;
constexpr Field<u32, 44> quads;
constexpr Field<u32, 48> quad_bytes;
constexpr Field<u32, 52> vertex_count;
constexpr Field<u32, 56> vertices;
constexpr Field<u32, 60> surface_index_count;
constexpr Field<u32, 64> surface_indices;
constexpr Field<u32, 68> surface_id_count;
constexpr Field<u32, 72> surface_ids;
constexpr Field<u8, 76> loaded;
constexpr Field<u32, 80> bound_records;
}  // namespace env_mesh

namespace env_cluster {
constexpr Field<u32, 0> first_quad;
constexpr Field<u32, 12> items;
constexpr u32 box = 16;  // six floats
constexpr Field<u32, 40> bounds;
constexpr Field<u32, 44> first_surface;
constexpr Field<u32, 48> value3;
constexpr Field<u16, 52> flags;
constexpr u32 size = 56;
constexpr u32 file_size = 52;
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
u32 read_word(CpuContext& ctx, u32 h) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::file_read>(ctx, h, frame.at(0), 4u);
    return rd32(frame.at(0));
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

u32 load(CpuContext& ctx, u32 mesh, u32 h, u32 head) {
    const Counts c{get(head, phen_head::clusters), get(head, phen_head::vertices), get(head, phen_head::quads),
                   get(head, phen_head::surface_indices), get(head, phen_head::surface_ids), get(head, phen_head::bounds)};
    const bool dropped_block = (get(head, phen_head::flags) & FLAG_DROPPED_BLOCK) != 0;
    if (c.k == 0) {
        // Nothing is read: the geometry goes, the surface arrays and the root stay.
        for (u32 off : {env_mesh::cluster_count.offset, env_mesh::vertex_count.offset, env_mesh::quad_count.offset,
                        env_mesh::surface_index_count.offset, env_mesh::surface_id_count.offset, env_mesh::clusters.offset,
                        env_mesh::vertices.offset, env_mesh::quads.offset, env_mesh::quad_bytes.offset,
                        env_mesh::bound_records.offset})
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
            const u32 cl = clusters + i * env_cluster::size;
            read(ctx, h, rec, env_cluster::file_size);
            for (u32 w = 0; w < 4; ++w) wr32(cl + 4 * w, rd32(rec + 4 * w));
            for (u32 w = 0; w < 6; ++w) wr32(cl + env_cluster::box + 4 * w, rd32(rec + 16 + 4 * w));
            set(cl, env_cluster::first_surface, rd32(rec + 40));
            set(cl, env_cluster::value3, rd32(rec + 44));
            set(cl, env_cluster::flags, rd16(rec + 48));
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
    const u32 root_items = read_word(ctx, h);
    GuestFrame root_box(ctx, 24);
    read(ctx, h, root_box.at(0), 24);
    const u32 bounds = alloc_array<entry::env_bound_array_alloc>(ctx, c.r);
    read(ctx, h, bounds, c.r * BOUND_SIZE);

    // Every quad corner names a vertex, and the runs fit in the bound records.
    bool ok = true;
    for (u32 i = 0; ok && i < 4 * c.q; ++i) ok = rd16(quads + 2 * i) < c.v;
    u64 run = run_records(root_items);
    for (u32 i = 0; ok && i < c.k; ++i) {
        const u32 cl = clusters + i * env_cluster::size;
        set(cl, env_cluster::bounds, bounds + (u32)run * BOUND_SIZE);
        run += run_records(get(cl, env_cluster::items));
        ok = run <= c.r;
    }
    ok = ok && run <= c.r;
    gcall<entry::context_id_pop>(ctx);
    if (!ok) {
        for (u32 a : {clusters, vertices, quads, quad_bytes, surface_indices, surface_ids, bounds})
            if (a != 0) gcall<entry::cxx_operator_delete_array>(ctx, a);
        return 0;
    }
    set(mesh, env_mesh::clusters, clusters);
    set(mesh, env_mesh::cluster_count, c.k);
    set(mesh, env_mesh::root_items, root_items);
    for (u32 w = 0; w < 6; ++w) wr32(mesh + env_mesh::root_box + 4 * w, rd32(root_box.at(0) + 4 * w));
    set(mesh, env_mesh::root_bounds, bounds);
    set(mesh, env_mesh::quad_count, c.q);
    set(mesh, env_mesh::quads, quads);
    set(mesh, env_mesh::quad_bytes, quad_bytes);
    set(mesh, env_mesh::vertex_count, c.v);
    set(mesh, env_mesh::vertices, vertices);
    set(mesh, env_mesh::surface_index_count, c.s);
    set(mesh, env_mesh::surface_indices, surface_indices);
    set(mesh, env_mesh::surface_id_count, c.t);
    set(mesh, env_mesh::surface_ids, surface_ids);
    set(mesh, env_mesh::loaded, u8{1});
    set(mesh, env_mesh::bound_records, bounds);
    return 1;
}
}  // namespace

// ---- Element arrays: a0 address of the caller's pointer, a1 count; v0 = 1 -------------------
// Clusters start with no items, no run and an empty box; the rest is left for the reader.
GUEST_FUNCTION_ENTRY_UNKNOWN(env_cluster_array_alloc) {
    new_array(ctx, ctx.a0(), ctx.a1(), env_cluster::size);
    const u32 a = rd32(ctx.a0());
    const float low = entry::env_box_empty_low.get(), high = entry::env_box_empty_high.get();
    for (u32 i = 0; a != 0 && i < ctx.a1(); ++i) {
        const u32 cl = a + i * env_cluster::size;
        set(cl, env_cluster::items, 0u);
        set(cl, env_cluster::bounds, 0u);
        for (u32 axis = 0; axis < 3; ++axis) {
            wrf(cl + env_cluster::box + 8 * axis, low);
            wrf(cl + env_cluster::box + 8 * axis + 4, high);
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
