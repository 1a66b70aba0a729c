// The static world mesh: its construction and release, the surface flags of a quad with its
// material's bits, the triangle fetch by face key and the checked element reads every reader
// goes through.
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/texture_id_records.h"
#include "game/simulation/sim_world_mesh.h"

namespace {
constexpr u32 CONTEXT_MESH = 3, CONTEXT_TREE = 10;
// Id-record words: the surface property and the animated item that varies it over time.

// Each kind of out-of-range number is logged once; the element is skipped.
void log_once(LogOnce& done, const char* what, u32 a, u32 b) {
    if (done) return;
    done = true;
    log_printf("sim_world_mesh: %s %u is outside its array of %u; skipped", what, a, b);
}

// Gives back the array a pointer word holds and clears the word.
void free_and_clear(CpuContext& ctx, u32 word) {
    if (const u32 a = rd32(word)) gcall<entry::cxx_operator_delete_array>(ctx, a);
    wr32(word, 0);
}
}  // namespace

namespace {
bool g_mesh_query_running = false;
}  // namespace

SimMeshQueryGuard::SimMeshQueryGuard(const char* who) {
    if (g_mesh_query_running) runtime_fatal("%s: entered while a mesh gather or ray cast runs", who);  // guard: link
    g_mesh_query_running = true;
}
SimMeshQueryGuard::~SimMeshQueryGuard() { g_mesh_query_running = false; }

void sim_world_range_fault(SimWorldFault kind, u32 number, u32 count) {
    static LogOnce logged[3];
    static constexpr const char* what[3] = {"part", "quad", "vertex"};
    const u32 k = (u32)kind;
    log_once(logged[k], what[k], number, count);
}

u32 sim_world_vertex_key_at(u32 mesh, u32 key) {
    const u32 p = sim_world_part_at(mesh, wkey::part(key));
    return p == 0 ? 0u : sim_world_vertex_at(mesh, p, key & 0xFFFFu);
}

bool sim_world_element_flags(CpuContext& ctx, u32 mesh, u32 part_rec, u32 j, u32& flags) {
    static LogOnce surface_logged, material_logged;
    const u32 pf = get(part_rec, simwpart::flags);
    const u64 s = u64{get(part_rec, simwpart::first_surface)} + ((pf & simwpart::ONE_SURFACE) != 0 ? 0 : j);
    const u64 m = u64{get(part_rec, simwpart::first_material)} + ((pf & simwpart::ONE_MATERIAL) != 0 ? 0 : j);
    if (s >= get(mesh, simwmesh::surface_count)) {
        log_once(surface_logged, "surface entry", (u32)s, get(mesh, simwmesh::surface_count));
        return false;
    }
    if (m >= get(mesh, simwmesh::material_count)) {
        log_once(material_logged, "material entry", (u32)m, get(mesh, simwmesh::material_count));
        return false;
    }
    u32 f = rd16(get(mesh, simwmesh::surfaces) + 2 * (u32)s);
    const i32 id = (i16)rd16(get(mesh, simwmesh::materials) + 2 * (u32)m);
    if (const u32 r = gcall<entry::idrec_lookup>(ctx, (u32)id)) {
        const u32 w = get(r, idrec::anim_item) != 0 ? gcall<entry::idrec_current_value>(ctx, r) : get(r, idrec::flags);
        if (w & 0x80000u) f |= 2u;
        if (w & 0x200000u) f |= 4u;
        if (w & 0x400000u) f |= 8u;
    }
    flags = f;
    return true;
}

// a0 mesh, a1 part record, a2 quad number within the part; v0 = the quad's surface flags with
// its material's bits. A surface or material number outside its array gives 0 (no flags).
GUEST_FUNCTION(sim_world_mesh_element_flags, 0x08BBAC48) {
    u32 f = 0;
    ctx.v0() = sim_world_element_flags(ctx, ctx.a0(), ctx.a1(), ctx.a2(), f) ? f : 0u;
}

// a0 mesh: empty, with the part tree's box set to the image's empty box.
GUEST_FUNCTION(sim_world_mesh_construct, 0x088ED2B8) {
    const u32 m = ctx.a0();
    for (u32 off = 0; off < simwmesh::size; off += 4) wr32(m + off, 0);
    const float low = entry::sim_world_mesh_box_low.get(), high = entry::sim_world_mesh_box_high.get();
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(m + simwmesh::part_tree_box + 8 * axis, low);
        wrf(m + simwmesh::part_tree_box + 8 * axis + 4, high);
    }
}

// a0 mesh. Every array goes back and its word and count become 0; the trees' node counts, the
// part tree's box and the shared-data byte stay. Safe on a constructed mesh, a released one and
// one an empty chunk has emptied (whose counts and some words are 0 while others still hold
// arrays of the earlier level).
GUEST_FUNCTION(sim_world_mesh_release, 0x088ED344) {
    using namespace simwmesh;
    const u32 m = ctx.a0();
    gcall<entry::context_id_push>(ctx, CONTEXT_MESH);
    if (get(m, shared_tree_data) != 0) {
        free_and_clear(ctx, tree_block.at(m));
    } else if (const u32 p = get(m, parts)) {
        // Per-part node data is freed one part at a time; a count past what a key can name is
        // not walked.
        const u32 n = get(m, part_count) <= MAX_PARTS ? get(m, part_count) : 0u;
        for (u32 k = 0; k < n; ++k) {
            gcall<entry::context_id_push>(ctx, CONTEXT_TREE);
            free_and_clear(ctx, simwpart::quad_tree_data.at(p + simwpart::size * k));
            gcall<entry::context_id_pop>(ctx);
        }
        gcall<entry::context_id_push>(ctx, CONTEXT_TREE);
        free_and_clear(ctx, part_tree_data.at(m));
        gcall<entry::context_id_pop>(ctx);
    }
    set(m, part_count, 0u);
    free_and_clear(ctx, parts.at(m));
    set(m, vertex_count, 0u);
    free_and_clear(ctx, vertices.at(m));
    set(m, quad_count, 0u);
    free_and_clear(ctx, quads.at(m));
    free_and_clear(ctx, quad_features.at(m));
    set(m, surface_count, 0u);
    free_and_clear(ctx, surfaces.at(m));
    set(m, material_count, 0u);
    free_and_clear(ctx, materials.at(m));
    gcall<entry::context_id_pop>(ctx);
}

GUEST_FUNCTION(sim_world_mesh_dtor, 0x088ED328) { gcall<entry::sim_world_mesh_release>(ctx, ctx.a0()); }

// a0 48-byte output, a1 face key: the triangle's three vertices, each copied whole. A key
// naming anything outside the mesh's arrays gives three zero vertices (logged once).
GUEST_FUNCTION(sim_world_tri_fetch, 0x088EA3E4) {
    const u32 out = ctx.a0();
    u32 v[3];
    const bool ok = sim_world_face_vertices(entry::sim_world_mesh, ctx.a1(), v);
    for (u32 k = 0; k < 3; ++k)
        for (u32 w = 0; w < simwmesh::VERTEX_BYTES; w += 4) wr32(out + 16 * k + w, ok ? rd32(v[k] + w) : 0u);
}
