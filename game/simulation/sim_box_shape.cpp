// Collision shapes of box bodies: the shape record (half sizes, local centre, a word of the
// source) and its hull, the box as corners, corner directions, edges and faces. The face
// normals come from one shared table that the file's start-up routine fills.
#include <cmath>
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 CORNERS = 8, EDGES = 12, FACES = 12;
constexpr u32 FACE_TABLE_BYTES = FACES * 16, TRIANGLE_BYTES = FACES * 6;
constexpr u32 EDGE_SIZE = 32;
constexpr Field<u16, 16> edge_first;
constexpr Field<u16, 18> edge_second;

// The interleaved source box: min and max of x, then of y, then of z.
float box_min(u32 box, u32 axis) { return rdf(box + 8 * axis); }
float box_max(u32 box, u32 axis) { return rdf(box + 8 * axis + 4); }

LogOnce g_direction_overflow_logged;

// Corner directions: a three-deep loop over the image's start, end and step per axis. The
// array has room for eight; a ninth would run past it (and a step that never reaches the end
// would never stop), so the walk ends there and says so once.
void fill_directions(u32 out) {
    const float from = entry::simhull_dir_start.get(), to = entry::simhull_dir_end.get();
    const float step = entry::simhull_dir_step.get(), scale = entry::simhull_dir_scale.get();
    u32 n = 0;
    for (float x = from; x <= to; x += step)
        for (float y = from; y <= to; y += step)
            for (float z = from; z <= to; z += step) {
                if (n == CORNERS) {
                    if (!g_direction_overflow_logged) {
                        g_direction_overflow_logged = true;
                        log_printf("simhull_build_box: the direction loop gives more than %u entries; the rest are dropped",
                                   CORNERS);
                    }
                    return;
                }
                wrf(out + 16 * n, scale * x);
                wrf(out + 16 * n + 4, scale * y);
                wrf(out + 16 * n + 8, scale * z);
                ++n;
            }
}

u32 new_array(CpuContext& ctx, u32 bytes) { return gcall<entry::cxx_operator_new_array>(ctx, bytes); }
}  // namespace

// a0 box (six interleaved floats); v0 a new hull of that box.
GUEST_FUNCTION_DIRECT(simhull_build_box) {
    const u32 box = ctx.a0();
    const u32 hull = gcall<entry::cxx_operator_new>(ctx, simpoints::size);
    set(hull, simpoints::count, CORNERS);
    const u32 corners = new_array(ctx, CORNERS * 16);
    set(hull, simpoints::points, corners);
    const u32 directions = new_array(ctx, get(hull, simpoints::count) * 16);
    set(hull, simpoints::second, directions);
    fill_directions(directions);
    // Corner i takes the maximum of x, y, z where bit 2, 1, 0 of i is set.
    for (u32 i = 0; i < CORNERS; ++i)
        for (u32 axis = 0; axis < 3; ++axis) {
            const bool high = (i >> (2 - axis) & 1u) != 0;
            wrf(corners + 16 * i + 4 * axis, high ? box_max(box, axis) : box_min(box, axis));
        }
    set(hull, simpoints::face_count, FACES);
    const u32 normals = new_array(ctx, FACE_TABLE_BYTES);
    set(hull, simpoints::array_d, normals);
    const u32 triangles = new_array(ctx, TRIANGLE_BYTES);
    set(hull, simpoints::array_e, triangles);
    gcall<entry::vfpu_block_copy>(ctx, normals, entry::sim_box_face_normals, FACE_TABLE_BYTES);
    gcall<entry::vfpu_block_copy>(ctx, triangles, entry::simhull_triangle_table, TRIANGLE_BYTES);
    set(hull, simpoints::edge_count, EDGES);
    const u32 edges = new_array(ctx, EDGES * EDGE_SIZE);
    set(hull, simpoints::array_c, edges);
    for (u32 e = 0; e < get(hull, simpoints::edge_count); ++e) {
        const u32 rec = edges + EDGE_SIZE * e;
        set(rec, edge_first, (u16)rd8(entry::simhull_edge_vertices + 2 * e));
        set(rec, edge_second, (u16)rd8(entry::simhull_edge_vertices + 2 * e + 1));
        const u32 fa = entry::sim_box_face_normals + 16 * rd8(entry::simhull_edge_faces + 2 * e);
        const u32 fb = entry::sim_box_face_normals + 16 * rd8(entry::simhull_edge_faces + 2 * e + 1);
        for (u32 k = 0; k < 16; k += 4) wrf(rec + k, rdf(fa + k) + rdf(fb + k));
        const float inv = 1.0f / std::sqrt(std::fabs(dot3(vec3_at(rec), vec3_at(rec))));
        vec3_put(rec, vec3_at(rec) * inv);
    }
    ctx.v0() = hull;
}

// a0 shape, a1 box: half sizes and local centre from the box, both scaled by the image's factor.
GUEST_FUNCTION_DIRECT(simshape_set_box_extents) {
    const u32 shape = ctx.a0(), box = ctx.a1();
    const float k = entry::simshape_half_k.get();
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(simshape::extent_x.at(shape) + 4 * axis, k * (box_max(box, axis) - box_min(box, axis)));
        wrf(shape + simshape::centre_offset + 4 * axis, k * (box_min(box, axis) + box_max(box, axis)));
    }
}

// a0 shape record (48 bytes), a1 shape source: the hull, the sizes and the source's word.
GUEST_FUNCTION(sim_shape_record_build, 0x088FEBFC) {
    const u32 shape = ctx.a0(), source = ctx.a1();
    set(shape, simshape::points, gcall<entry::simhull_build_box>(ctx, source + 4));
    gcall<entry::simshape_set_box_extents>(ctx, shape, source + 4);
    set(shape, simshape::mesh_or_word, gcall_virtual(ctx, source, 0x8_vb));
}

// The shared face normals: two triangles per box face, each pair with the same normal. The
// byte tables of the image that the hulls index are checked here once: a face or corner index
// past the tables would make every hull read outside them.
GUEST_STATIC_INIT(sim_box_normals_static_init, -, 0x088FEDE4, -) {
    if (!construct) return;
    const float p = entry::simhull_normal_pos.get(), n = entry::simhull_normal_neg.get();
    const Vec3 faces[6] = {{n, 0.0f, 0.0f}, {0.0f, 0.0f, p}, {p, 0.0f, 0.0f},
                           {0.0f, 0.0f, n}, {0.0f, p, 0.0f}, {0.0f, n, 0.0f}};
    for (u32 i = 0; i < FACES; ++i) vec3_put(entry::sim_box_face_normals + 16 * i, faces[i / 2]);
    for (u32 i = 0; i < 2 * EDGES; ++i) {
        if (rd8(entry::simhull_edge_vertices + i) >= CORNERS)
            // guard: bound
            runtime_fatal("sim_box_normals_static_init: edge corner %u is %u", i, rd8(entry::simhull_edge_vertices + i));
        if (rd8(entry::simhull_edge_faces + i) >= FACES)
            // guard: bound
            runtime_fatal("sim_box_normals_static_init: edge face %u is %u", i, rd8(entry::simhull_edge_faces + i));
    }
    for (u32 i = 0; i < TRIANGLE_BYTES / 2; ++i)
        if (rd16(entry::simhull_triangle_table + 2 * i) >= CORNERS)
            runtime_fatal("sim_box_normals_static_init: triangle corner %u is %u", i,  // guard: bound
                          rd16(entry::simhull_triangle_table + 2 * i));
}
