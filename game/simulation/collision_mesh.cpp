// Collision meshes: polygon shapes (triangles, and quads kept as two triangles) on top of the
// collision shape base. They are read from a versioned stream record, answer the surface flags
// of a face, test rays and hand out their faces as world-space triangles.
//
// A record comes from level data, so its counts are checked before they size anything: the
// arrays must fit the bytes the record can hold, and every face must name existing vertices.
// A record that fails either check leaves the mesh empty.
#include <optional>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include "game/simulation/collision_mesh.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/texture_id_records.h"
#include "game/math/transform.h"
#include "game/gameobjects/model/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/simulation/entries.h"

namespace {
// The ray query and hit record of the shape base's ray tests.
namespace rquery {
constexpr u32 origin = 0, direction = 12;
constexpr Field<u32, 44> precision;
constexpr Field<u32, 48> ignore_mask;
constexpr u32 SPHERE_ONLY = 2u, SPHERE_THEN_BOX = 1u;
}  // namespace rquery
namespace rhit {
constexpr Field<float, 0> distance;
constexpr Field<i32, 8> id_a;
constexpr Field<i32, 12> id_b;
constexpr Field<u16, 16> surface_flags;
constexpr Field<i16, 18> material;
constexpr u32 normal = 20;
}  // namespace rhit

constexpr u32 MESH_CONTEXT_ID = 3;
constexpr i32 MATERIAL_NONE = -1, MATERIAL_FIXED = 1000;
// Most bytes the arrays of one mesh may take when the stream's own length is not known, and
// the longest record that the constructor from bytes reads.
constexpr u64 MESH_MAX_BYTES = 1u << 24;
constexpr u64 MESH_BLOCK_CAP = MESH_MAX_BYTES + 256;
// Surface flag of faces that triangle extraction leaves out.
constexpr u32 NOT_EXTRACTED = 1u << 2;

bool read_bytes(CpuContext& ctx, u32 stream, u32 dst, u32 n) {
    return gcall_virtual(ctx, stream, stream_slot::read, n, dst) == n;
}
void skip_bytes(CpuContext& ctx, u32 stream, u32 n) { gcall_virtual(ctx, stream, stream_slot::skip, n); }

i16 remapped(CpuContext& ctx, i16 m) {
    if (m == MATERIAL_NONE || m >= MATERIAL_FIXED) return m;
    return (i16)gcall<entry::idrec_word_at>(ctx, (u32)(i32)m);
}

// Frees the five arrays and forgets the counts: what a refused record leaves behind.
void free_arrays(CpuContext& ctx, u32 mesh) {
    for (const u32 off : {cmesh::vertices.offset, cmesh::faces.offset, cmesh::face_flags.offset, cmesh::face_words.offset,
                          cmesh::face_materials.offset})
        gcall<entry::mem_free_and_null_t1>(ctx, mesh + off);
}
void empty(CpuContext& ctx, u32 mesh) {
    free_arrays(ctx, mesh);
    set(mesh, cmesh::vertex_count, 0u);
    set(mesh, cmesh::face_count, 0u);
}

// The vertex indices of face k; false when one of them names no vertex.
bool face_corners(u32 mesh, u32 k, u16 idx[4]) {
    const u32 f = get(mesh, cmesh::faces) + 8u * k, nv = get(mesh, cmesh::vertex_count);
    for (u32 j = 0; j < 4; ++j) idx[j] = rd16(f + 2 * j);
    for (u32 j = 0; j < 3; ++j)
        if (idx[j] >= nv) return false;
    return idx[3] == cmesh::NO_CORNER || idx[3] < nv;
}
u32 vertex_at(u32 mesh, u16 i) { return get(mesh, cmesh::vertices) + 12u * i; }

u16 convert_old_flags(u16 f) {
    return (u16)(((f >> 10) & 1u) | (((f >> 9) & 1u) << 1) | (((f >> 5) & 1u) << 2) | (((f >> 6) & 1u) << 3));
}

// Reads one record into `mesh`; `limit` is the most bytes its arrays may take. False when its
// counts ask for more than that (nothing is allocated then); a record cut short or with a face
// that names a missing vertex leaves the mesh empty as well.
bool read_record(CpuContext& ctx, u32 mesh, u32 stream, bool remap, u64 limit) {
    GuestFrame frame(ctx, 16);
    const u32 scratch = frame.at(0);
    const u32 version = stream_word_in(ctx, stream, scratch, 0);
    u32 nf = 0;
    if (version >= 3) {
        const u32 nv = stream_word_in(ctx, stream, scratch, 0);
        nf = stream_word_in(ctx, stream, scratch, 0);
        const bool has_flags = stream_word_in(ctx, stream, scratch, 0) != 0;
        const bool has_materials = stream_word_in(ctx, stream, scratch, 0) != 0;
        const bool has_words = version >= 9 && stream_word_in(ctx, stream, scratch, 0) != 0;
        gcall<entry::stream_read_u16>(ctx, stream, cmesh::shape_flags.at(mesh));
        gcall<entry::stream_read_u16>(ctx, stream, cmesh::material.at(mesh));
        if (remap) set(mesh, cmesh::material, remapped(ctx, get(mesh, cmesh::material)));
        if (version >= 9) gcall<entry::stream_read_u32>(ctx, stream, cmesh::shape_word.at(mesh));
        for (u32 k = 0; k < 7; ++k) gcall<entry::stream_read_u32>(ctx, stream, mesh + cmesh::BOUNDS + 4 * k);
        gcall<entry::bounds_box_widen_degenerate>(ctx, mesh);

        const u64 bytes = (u64)nv * 12 + (u64)nf * (8 + (has_flags ? 2 : 0) + (has_materials ? 2 : 0) + (has_words ? 4 : 0));
        if (bytes > limit) return false;  // more than the record can hold: nothing is allocated
        set(mesh, cmesh::vertex_count, nv);
        set(mesh, cmesh::face_count, nf);
        bool ok = true;
        if (nv != 0) {
            set(mesh, cmesh::vertices, gcall<entry::cxx_operator_new_array>(ctx, nv * 12u));
            ok = read_bytes(ctx, stream, get(mesh, cmesh::vertices), nv * 12u);
        }
        if (ok && nf != 0) {
            gcall<entry::array_alloc_into_8>(ctx, cmesh::faces.at(mesh), nf);
            ok = read_bytes(ctx, stream, get(mesh, cmesh::faces), nf * 8u);
            u16 idx[4];
            for (u32 k = 0; ok && k < nf; ++k) ok = face_corners(mesh, k, idx);
        }
        if (ok && has_flags) {
            set(mesh, cmesh::face_flags, gcall<entry::cxx_operator_new_array>(ctx, nf * 2u));
            ok = read_bytes(ctx, stream, get(mesh, cmesh::face_flags), nf * 2u);
        }
        if (ok && has_materials) {
            const u32 mats = gcall<entry::cxx_operator_new_array>(ctx, nf * 2u);
            set(mesh, cmesh::face_materials, mats);
            for (u32 k = 0; ok && k < nf; ++k) {
                ok = read_bytes(ctx, stream, mats + 2 * k, 2);
                if (remap) wr16(mats + 2 * k, (u16)remapped(ctx, (i16)rd16(mats + 2 * k)));
            }
        }
        if (ok && has_words) {
            set(mesh, cmesh::face_words, gcall<entry::cxx_operator_new_array>(ctx, nf * 4u));
            ok = read_bytes(ctx, stream, get(mesh, cmesh::face_words), nf * 4u);
        }
        if (!ok) {  // cut short, or a face that names a missing vertex
            empty(ctx, mesh);
            return true;
        }
    }
    const u32 flags = get(mesh, cmesh::face_flags);
    if (version < 4) {
        for (u32 k = 0; flags != 0 && k < nf; ++k) wr16(flags + 2 * k, convert_old_flags(rd16(flags + 2 * k)));
        set(mesh, cmesh::shape_flags, convert_old_flags(get(mesh, cmesh::shape_flags)));
    } else if (version == 4) {
        for (u32 k = 0; flags != 0 && k < nf; ++k) {
            const u16 f = rd16(flags + 2 * k);
            wr16(flags + 2 * k, (u16)(f | (((f >> 4) & 0xFu) << 8)));
        }
    } else if (version >= 8) {
        skip_bytes(ctx, stream, 4);
        if (stream_word_in(ctx, stream, scratch, 0) != 0) skip_bytes(ctx, stream, nf * 4u);  // nf * 8 fitted the limit
    }
    return true;
}

bool with_mesh_context(CpuContext& ctx, u32 mesh, u32 stream, bool remap, u64 limit) {
    gcall<entry::context_id_push>(ctx, MESH_CONTEXT_ID);
    const bool taken = read_record(ctx, mesh, stream, remap, limit);
    gcall<entry::context_id_pop>(ctx);
    return taken;
}

// p = R * v, or v itself without a rotation.
Vec3 rotate(u32 r, Vec3 v) {
    if (r == 0) return v;
    return mat3_apply(mat3_at(r), v);
}
// R transposed times v: from the caller's frame into the mesh's.
Vec3 unrotate(u32 r, Vec3 v) {
    if (r == 0) return v;
    return mat3_apply_transposed(mat3_at(r), v);
}
Vec3 face_normal(Vec3 a, Vec3 b, Vec3 c) { return vec3_unit_or_zero(cross3(b - a, c - a)); }

// Whether the test distance at `t` lies before the recorded hit.
bool nearer(u32 t, u32 hit) { return rdf(t) < get(hit, rhit::distance); }
}  // namespace

// a0 object: an empty mesh on a fresh shape base (material -1).
GUEST_FUNCTION_ENTRY_UNKNOWN(collision_mesh_construct) {
    const u32 mesh = ctx.a0();
    gcall<entry::shape_base_ctor>(ctx, mesh, 0xFFFFu);
    set(mesh, cmesh::vtable, entry::collision_mesh_vtable);
    for (u32 off = cmesh::vertex_count.offset; off < cmesh::size; off += 4) wr32(mesh + off, 0);
    ctx.v0() = mesh;
}

bool collision_mesh_construct_within(CpuContext& ctx, u32 mesh, u32 cursor, u32 record_end) {
    gcall<entry::collision_mesh_construct>(ctx, mesh);
    const u32 start = rd32(cursor);
    const u32 length = guest_clip_len(start, MESH_BLOCK_CAP);
    // The arrays are measured against the record's own end; the stream reaches as far as before,
    // so a header that runs past that end still moves the pointer past it for the caller to see.
    const u64 limit = std::min<u64>(length, record_end >= start ? record_end - start : 0u);
    GuestFrame frame(ctx, memstream::size);
    const u32 s = frame.at(0);
    memstream_make(s, start, length, true);
    const bool taken = with_mesh_context(ctx, mesh, s, true, limit);
    wr32(cursor, start + get(s, memstream::position));
    // A read-only stream over a caller's bytes owns nothing, so there is nothing to release.
    return taken;
}

// a0 object, a1 address of the read pointer: the mesh is read from the bytes there, with its
// materials remapped, and the pointer moves past what was read. Only the pointer is known, so
// the record is taken to end at most a fixed distance on (and within guest memory).
GUEST_FUNCTION(collision_mesh_construct_from, 0x088CF620) {
    const u32 mesh = ctx.a0(), start = rd32(ctx.a1());
    collision_mesh_construct_within(ctx, mesh, ctx.a1(), start + guest_clip_len(start, MESH_BLOCK_CAP));
    ctx.v0() = mesh;
}

// a0 mesh, a1 stream, a2 remap the materials (low byte).
GUEST_FUNCTION_ENTRY_UNKNOWN(collision_mesh_read) {
    with_mesh_context(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, MESH_MAX_BYTES);
}

// a0 mesh: its arrays are freed and it is left as a bare shape base.
GUEST_FUNCTION_ENTRY_UNKNOWN(collision_mesh_destroy) {
    const u32 mesh = ctx.a0();
    gcall<entry::context_id_push>(ctx, MESH_CONTEXT_ID);
    free_arrays(ctx, mesh);
    gcall<entry::context_id_pop>(ctx);
    set(mesh, cmesh::vtable, entry::shape_base_vtable);
    ctx.v0() = mesh;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(collision_mesh_destroy_delete) {
    const u32 mesh = ctx.a0();
    gcall<entry::collision_mesh_destroy>(ctx, mesh);
    gcall<entry::cxx_operator_delete>(ctx, mesh);
}

// a0 mesh; v0 the mesh itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(collision_mesh_self) { ctx.v0() = ctx.a0(); }

// a0 mesh, a1 face index; v0 the surface word of that face, 16 bits widened with their sign, with bits 1 to 3
// added from its material's record. An index past the faces takes the whole shape's values.
GUEST_FUNCTION(collision_mesh_surface_flags, 0x08BB905C) {
    const u32 mesh = ctx.a0(), k = ctx.a1();
    const bool face = k < get(mesh, cmesh::face_count);
    const u32 flags = get(mesh, cmesh::face_flags), mats = get(mesh, cmesh::face_materials);
    u32 f = face && flags != 0 ? rd16(flags + 2 * k) : get(mesh, cmesh::shape_flags);
    const i16 m = face && mats != 0 ? (i16)rd16(mats + 2 * k) : get(mesh, cmesh::material);
    if (const u32 rec = gcall<entry::idrec_lookup>(ctx, (u32)(i32)m)) {
        const u32 w = get(rec, idrec::anim_item) != 0 ? gcall<entry::idrec_current_value>(ctx, rec) : get(rec, idrec::flags);
        f |= ((w >> 19) & 1u) << 1 | ((w >> 21) & 1u) << 2 | ((w >> 22) & 1u) << 3;
    }
    ctx.v0() = (u32)(i32)(i16)(u16)f;
}

namespace {
// The exact test against the faces; true when it stored a nearer hit.
bool face_ray_test(CpuContext& ctx, u32 mesh, u32 tr, u32 rot, u32 q, u32 hit) {
    const u32 ignore = get(q, rquery::ignore_mask);
    if ((ignore & get(mesh, cmesh::shape_flags)) != 0) return false;

    GuestFrame frame(ctx, 48);
    const u32 o = frame.at(0), d = frame.at(12), centre = frame.at(24), t = frame.at(36);
    vec3_put(o, unrotate(rot, vec3_at(q + rquery::origin) - vec3_at(tr)));
    vec3_put(d, unrotate(rot, vec3_at(q + rquery::direction)));
    const MinMaxBox b = box_at(mesh + cmesh::BOUNDS);
    const float half = entry::collision_mesh_midpoint_factor.get();
    vec3_put(centre, Vec3{(b.lo[0] + b.hi[0]) * half, (b.lo[1] + b.hi[1]) * half, (b.lo[2] + b.hi[2]) * half});
    const float radius = get(mesh, cmesh::radius);
    if (gcall<entry::ray_sphere_intersect>(ctx, o, d, centre, t, 0u, radius) == 0 || !nearer(t, hit)) return false;
    if (gcall<entry::ray_box_intersect>(ctx, o, d, mesh + cmesh::BOUNDS, t, 0u, 0u, 0u) == 0 || !nearer(t, hit)) return false;

    // The ray limit, read at the first face the ray is tested against.
    std::optional<float> limit;
    const auto bound = [&] {
        if (!limit) limit = entry::collision_mesh_ray_limit.get();
        return *limit;
    };
    float best = 0.0f;
    i32 best_face = -1;
    const u32 nf = get(mesh, cmesh::face_count);
    u16 idx[4];
    for (u32 k = 0; k < nf; ++k) {
        if ((gcall<entry::collision_mesh_surface_flags>(ctx, mesh, k) & ignore) != 0) continue;
        if (!face_corners(mesh, k, idx)) continue;
        const u32 a = vertex_at(mesh, idx[0]);
        float dist = gcall_f<entry::ray_triangle_intersect>(ctx, o, d, a, vertex_at(mesh, idx[1]), vertex_at(mesh, idx[2]), 0u);
        if (dist >= 0.0f && dist < (best_face < 0 ? bound() : best)) best = dist, best_face = (i32)k;
        if (idx[3] == cmesh::NO_CORNER) continue;
        dist = gcall_f<entry::ray_triangle_intersect>(ctx, o, d, a, vertex_at(mesh, idx[2]), vertex_at(mesh, idx[3]), 0u);
        if (dist >= 0.0f && dist < (best_face < 0 ? bound() : best)) best = dist, best_face = (i32)k;
    }
    if (best_face < 0 || !(best < get(hit, rhit::distance))) return false;
    const u32 k = (u32)best_face;
    face_corners(mesh, k, idx);
    set(hit, rhit::distance, best);
    set(hit, rhit::id_a, -1);
    set(hit, rhit::id_b, -1);
    set(hit, rhit::surface_flags, (u16)gcall<entry::collision_mesh_surface_flags>(ctx, mesh, k));
    const u32 mats = get(mesh, cmesh::face_materials);
    set(hit, rhit::material, mats != 0 ? (i16)rd16(mats + 2 * k) : get(mesh, cmesh::material));
    const Vec3 n =
        face_normal(vec3_at(vertex_at(mesh, idx[0])), vec3_at(vertex_at(mesh, idx[1])), vec3_at(vertex_at(mesh, idx[2])));
    vec3_put(hit + rhit::normal, rotate(rot, n));
    return true;
}
}  // namespace

// a0 mesh, a1 translation, a2 rotation (3x3 by rows, 0 for none), a3 query, t0 hit record;
// v0 = 1 when a hit nearer than the recorded one was stored.
GUEST_FUNCTION_ENTRY_UNKNOWN(collision_mesh_ray_test) {
    const u32 mesh = ctx.a0(), tr = ctx.a1(), rot = ctx.a2(), q = ctx.a3(), hit = ctx.t0();
    const u32 precision = get(q, rquery::precision);
    u32 result = 0;
    if (precision & rquery::SPHERE_ONLY)
        result = gcall<entry::ray_test_sphere_only>(ctx, mesh, tr, q, hit);
    else if (precision & rquery::SPHERE_THEN_BOX)
        result = gcall<entry::ray_test_sphere_then_box>(ctx, mesh, tr, rot, q, hit);
    else
        result = face_ray_test(ctx, mesh, tr, rot, q, hit) ? 1u : 0u;
    ctx.v0() = result;
}

// a0 mesh, a1 most triangles, a2 address of the output pointer, a3 translation, t0 rotation
// (3x3 by rows, 0 for none): writes 48-byte triangles (three world-space corners, then the unit
// normal) and moves the output pointer past them; faces with surface flag bit 2 are left out.
// v0 the number of triangles written.
GUEST_FUNCTION_ENTRY_UNKNOWN(collision_mesh_triangles) {
    const u32 mesh = ctx.a0(), cursor = ctx.a2(), tr = ctx.a3(), rot = ctx.t0();
    const i32 most = (i32)ctx.a1();
    const u32 nf = get(mesh, cmesh::face_count);
    i32 written = 0;
    if (most > 0 && cursor != 0 && rd32(cursor) != 0 && nf != 0) {
        const Vec3 t = vec3_at(tr);
        auto world = [&](u16 i) { return rotate(rot, vec3_at(vertex_at(mesh, i))) + t; };
        auto emit = [&](Vec3 a, Vec3 b, Vec3 c) {
            const u32 out = rd32(cursor);
            vec3_put(out, a);
            vec3_put(out + 12, b);
            vec3_put(out + 24, c);
            vec3_put(out + 36, face_normal(a, b, c));
            wr32(cursor, out + 48);
            ++written;
        };
        u16 idx[4];
        for (u32 k = 0; k < nf && written < most; ++k) {
            if ((gcall<entry::collision_mesh_surface_flags>(ctx, mesh, k) & NOT_EXTRACTED) != 0) continue;
            if (!face_corners(mesh, k, idx)) continue;
            const Vec3 a = world(idx[0]), c = world(idx[2]);
            emit(a, world(idx[1]), c);
            if (idx[3] != cmesh::NO_CORNER && written < most) emit(a, c, world(idx[3]));
        }
    }
    ctx.v0() = (u32)written;
}

// The mesh's class table. The mesh overrides the shape base's destructor pair, ray test and
// triangle extraction and adds an operation that answers the object itself, each in the shape
// base's slot for it; those slots are not known, so no word of the table is known yet.
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x00)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x04)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x08)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x0C)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x2C)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(collision_mesh_vtable, 0x3C)
