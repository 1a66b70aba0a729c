// The proximity sensor's scan, one per sensor per scan period: a walk of the scanned object table
// (256 members in its 4 buckets) with the band, facing and cone tests and, for the members that
// pass them, a world ray cast toward the sensor; a wall stands between half of them and the
// sensor. The members' position and rotation methods are small host doubles. The native loop
// walks the same shape: linked buckets, the members' methods through function pointers, and per
// passing member a cast over a host copy of the same world mesh (part tree, compressed quad
// tree, flags, both triangles of a quad) with the same box and triangle tests.
//   ondrel_bench --benchmark_filter=ProximityScan
#include <benchmark/benchmark.h>
#include <cmath>
#include <utility>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_world_mesh.h"
#include "game/toolkit/toolkit.h"
#include "tests/simulation/plane_world.h"

namespace {
constexpr u32 MEMBERS = 0x0A000000u;  // 0x100 apart
constexpr u32 TABLES = 0x0A100000u;   // the members' table (address point at +0x20) and the placed part's
constexpr u32 SENSOR = 0x0A180000u;
// The members' methods: doubles at a code address of the image, where a real member's methods
// are (a call there takes the dispatch index, as in a run).
constexpr u32 FN = 0x08A32000u;
constexpr u32 ROOT_AT = 0x20, PLACED_AT = 0x40, POS = 0x60, ROT = 0x70;
constexpr u32 COUNT = 256;
constexpr float WALL_X = 6.0f, CENTRE_X = 10.0f;

void position(CpuContext& c, u32) { c.v0() = c.a0() - PLACED_AT + POS; }
void rotation(CpuContext& c, u32) { c.v0() = c.a0() - PLACED_AT + ROT; }
// The replicated layer's constructor is not built: a plain root with the layer's table.
u32 member(u32 i) { return MEMBERS + 0x100 * i; }
// Members in a strip before the sensor: the even ones behind the wall, the odd ones in front.
float member_x(u32 i) { return (i % 2 == 0 ? 4.5f : 7.0f) + 0.004f * (float)i; }
float member_y(u32 i) { return 0.002f * (float)(i % 97) - 0.1f; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}, {FN + 16, rotation}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    entry::proximity_default_a.set(10.0f);
    entry::proximity_default_b.set(-1.0f);
    entry::proximity_default_c.set(1.0f);
    entry::proximity_centre_x.set(CENTRE_X);
    entry::proximity_centre_y.set(0.0f);
    entry::proximity_centre_z.set(0.0f);
    entry::proximity_first_scan_scale.set(0.0f);
    entry::proximity_scan_period.set(1.0f);
    entry::proximity_cone_off.set(1.5f);
    // The box and triangle tests' constants, with the values their roles call for (the native
    // loop's NativeConsts below hold the same).
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::ray_margin, 0.0f},       {&entry::tri_centroid_scale, 1.0f / 3.0f}, {&entry::tri_parallel_hi, 1e-6f},
        {&entry::tri_parallel_lo, -1e-6f}, {&entry::tri_miss_value, -1.0f},           {&entry::tri_bound, 1.0f},
        {&entry::boxtree_up_y, 1.0f},     {&entry::boxtree_ray_scale, 1.0f / 127.0f}, {&entry::boxtree_up_scale, 1.0f / 127.0f},
        {&entry::boxtest_start, -1.0f},   {&entry::boxtest_dir_low, 0.0f},          {&entry::boxtest_numerator, 1.0f},
        {&entry::boxtest_dir_high, 0.0f},
    };
    for (const auto& [var, v] : consts) var->set(v);
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(TABLES, 0, 0x200);
    wr32(TABLES + 0x20 - 16, ROOT_AT);
    wr32(TABLES + 0x20 - 12, PLACED_AT);
    wr32(TABLES + 0x100 + 0x14, FN);
    wr32(TABLES + 0x100 + 0x18, FN + 16);
    const u32 table = entry::shape_lookup_next_table;
    gcall<entry::shape_lookup_next_file_init_ctor>(ctx);  // the table's own statics: 4 buckets
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 m = member(i);
        guest_fill(m, 0, 0x100);
        wr32(m, TABLES + 0x20);
        wr32(m + ROOT_AT + 4, 100000 + i);
        wr32(m + PLACED_AT, TABLES + 0x100);
        wrf(m + PLACED_AT + 40, 1.0f);
        wrf(m + POS, member_x(i));
        wrf(m + POS + 4, member_y(i));
        for (u32 k = 0; k < 9; ++k) wrf(m + ROT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        id_table_insert(ctx, table, m, Flavour::id_vbase);
    }
    plane_world::build(entry::sim_world_mesh, {{WALL_X, 1}}, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    gcall<entry::proximity_sensor_ctor>(ctx, SENSOR, 5000u);
    wr32(SENSOR + 100, 2);       // mode: scans
    wrf(SENSOR + 72, 0.0f);      // min distance
    wrf(SENSOR + 96, -2.0f);     // cone: every direction
    wr32(SENSOR + 108, 100000);  // a threshold never reached: no outcome runs
}

void BM_ProximityScan(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    const bool sight = state.range(0) != 0;
    wr32(SENSOR + 136, sight ? 2u : 0u);  // flags: line of sight or not
    dispatch_route_built_calls(false);
    entry::game_delta.set(2.0f);  // every step is a scan
    u32 count = 0;
    for (auto _ : state) {
        gcall<entry::proximity_sensor_step>(ctx, SENSOR);
        count = rd32(SENSOR + 144);
        benchmark::DoNotOptimize(std::as_const(count));
    }
    if (count != (sight ? COUNT / 2 : COUNT)) state.SkipWithError("not half of the members in sight");
    state.SetItemsProcessed(state.iterations() * COUNT);
}
// Argument 1: with the line-of-sight test (half the members behind the wall); 0: without it.
BENCHMARK(BM_ProximityScan)->Arg(1)->Arg(0);


// ---- The same scan on host records ---------------------------------------------------------------
// The members sit in linked buckets and answer position and rotation through function pointers;
// the line-of-sight ray walks a host copy of the same world mesh (the part tree, each part's
// compressed quad tree, the quads' flags and materials, both triangles of a quad) with the same
// box and triangle tests, the leaves reached through function pointers as the game's are.
struct NativeMember;
using Method = const float* (*)(const NativeMember&);
struct NativeTable {
    Method position, rotation;
};
struct NativeMember {
    const NativeTable* table;
    unsigned id;
    bool removing;
    float activity;
    float pos[3];
    float rot[9];
};
struct NativeNode {
    NativeMember* item;
    NativeNode* next;
    bool deleted;
};
const float* native_position(const NativeMember& m) { return m.pos; }
const float* native_rotation(const NativeMember& m) { return m.rot; }
const NativeTable NATIVE_TABLE{native_position, native_rotation};

struct NativeTree {
    u32 n = 0;
    MinMaxBox root{};
    std::vector<u8> data;  // six bytes a node, as in the guest
};
struct NativePart {
    u32 first_quad, first_vertex, first_surface, first_material, flags;
    NativeTree tree;
};
struct NativeRay;
using Leaf = void (*)(NativeRay&, u32);
struct NativeMesh {
    NativeTree part_tree;
    std::vector<NativePart> parts;
    std::vector<u16> quads;  // four corners a quad
    std::vector<Vec3> vertices;
    std::vector<u16> surfaces;
    std::vector<i16> materials;
    std::vector<u32> record_flags;  // by material id from 1000, 0 = no record
    Leaf part_leaf, quad_leaf;
    u32 exclude, include;
};
struct NativeRay {
    const NativeMesh& mesh;
    Vec3 o, d;
    float best;
    u32 part = 0, hit_part = 0xFFFFFFFFu, hit_quad = 0;
};
struct NativeResult {
    float distance;
    Vec3 normal;
    u16 attr, id;
    u32 key;
    bool hit;
};

NativeTree native_tree(u32 t) {
    NativeTree tr;
    tr.n = rd32(t);
    tr.root = box_at(t + 4);
    const u32 bytes = 12 * ((tr.n + 1) >> 1), data = rd32(t + 28);
    for (u32 i = 0; i < bytes; ++i) tr.data.push_back(rd8(data + i));
    return tr;
}
// A host copy of the guest mesh the cast walks.
NativeMesh native_mesh(u32 m) {
    NativeMesh nm;
    nm.part_tree = native_tree(m + simwmesh::part_tree);
    for (u32 i = 0; i < get(m, simwmesh::part_count); ++i) {
        const u32 p = get(m, simwmesh::parts) + simwpart::size * i;
        nm.parts.push_back(NativePart{get(p, simwpart::first_quad), get(p, simwpart::first_vertex), get(p, simwpart::first_surface),
                                      get(p, simwpart::first_material), get(p, simwpart::flags), native_tree(p + simwpart::quad_tree)});
    }
    for (u32 i = 0; i < 4 * get(m, simwmesh::quad_count); ++i) nm.quads.push_back(rd16(get(m, simwmesh::quads) + 2 * i));
    for (u32 i = 0; i < get(m, simwmesh::vertex_count); ++i) nm.vertices.push_back(vec3_at(get(m, simwmesh::vertices) + 16 * i));
    for (u32 i = 0; i < get(m, simwmesh::surface_count); ++i) nm.surfaces.push_back(rd16(get(m, simwmesh::surfaces) + 2 * i));
    for (u32 i = 0; i < get(m, simwmesh::material_count); ++i) nm.materials.push_back((i16)rd16(get(m, simwmesh::materials) + 2 * i));
    nm.record_flags.assign(600, 0);
    return nm;
}

struct NativeConsts {
    float start = -1.0f, dir_low = 0.0f, k = 1.0f, dir_high = 0.0f, scale = 1.0f / 127.0f;
    float parallel_lo = -1e-6f, parallel_hi = 1e-6f, bound = 1.0f, miss = -1.0f;
};
const NativeConsts NK;

bool native_box(Vec3 o, Vec3 d, const MinMaxBox& b, float& dist) {
    float best = NK.start;
    int axis = -1;
    for (u32 i = 0; i < 3; ++i) {
        float cand;
        if (o[i] < b.lo[i]) {
            if (d[i] <= NK.dir_low) return false;
            cand = (b.lo[i] - o[i]) * (NK.k / d[i]);
        } else if (o[i] > b.hi[i]) {
            if (d[i] >= NK.dir_high) return false;
            cand = (b.hi[i] - o[i]) * (NK.k / d[i]);
        } else {
            continue;
        }
        if (cand > best) best = cand, axis = (int)i;
    }
    if (axis < 0) {
        dist = 0.0f;
        return true;
    }
    if (dist < best) return false;
    for (u32 step = 1; step < 3; ++step) {
        const u32 j = ((u32)axis + step) % 3;
        const float p = o[j] + d[j] * best;
        if (b.lo[j] > p || p > b.hi[j]) return false;
    }
    dist = best;
    return true;
}

void native_children(const NativeTree& tr, u64 t, const MinMaxBox& parent, MinMaxBox& a, MinMaxBox& b) {
    const u8* at = tr.data.data() + 12 * (t >> 1) + 6 * (t & 1);
    a = parent, b = parent;
    for (u32 i = 0; i < 3; ++i) {
        const float e = (parent.hi[i] - parent.lo[i]) * NK.scale;
        const i8 ba = (i8)at[i], bb = (i8)at[3 + i];
        if (ba >= 0) a.lo[i] = parent.lo[i] + (float)ba * e;
        else a.hi[i] = parent.hi[i] + (float)ba * e;
        if (bb >= 0) b.lo[i] = parent.lo[i] + (float)bb * e;
        else b.hi[i] = parent.hi[i] + (float)bb * e;
    }
}

// The game's walk: nearer child first, leaves past the best distance pruned.
void native_walk(NativeRay& r, const NativeTree& tr, Leaf leaf) {
    if (tr.n == 0) {
        float lim = r.best;
        if (native_box(r.o, r.d, tr.root, lim)) leaf(r, 0);
        return;
    }
    struct Entry {
        u64 node;
        MinMaxBox box;
    } stack[32];
    u32 sp = 0;
    stack[sp++] = Entry{0, tr.root};
    const u64 n = tr.n;
    while (sp != 0) {
        const Entry cur = stack[--sp];
        const u64 a = 2 * cur.node + 1, b = a + 1;
        MinMaxBox ba, bb;
        native_children(tr, cur.node, cur.box, ba, bb);
        float ta = r.best, tb = r.best;
        bool ha = native_box(r.o, r.d, ba, ta), hb = native_box(r.o, r.d, bb, tb);
        const bool a_nearer = ha && hb && ta < tb;
        if (a_nearer && a >= n) {
            leaf(r, (u32)(a - n));
            ha = false;
            hb = r.best > tb;
        }
        if (hb && b >= n) {
            leaf(r, (u32)(b - n));
            hb = false;
            ha = ha && r.best > ta;
        }
        if (ha && !a_nearer) {
            if (a >= n) leaf(r, (u32)(a - n));
            else stack[sp++] = Entry{a, ba};
        }
        if (hb) stack[sp++] = Entry{b, bb};
        if (ha && a_nearer) stack[sp++] = Entry{a, ba};
    }
}

// Möller–Trumbore from both sides: the distance (the miss value on a miss), `front` on a hit.
float native_triangle(Vec3 o, Vec3 d, Vec3 v0, Vec3 v1, Vec3 v2, int& front) {
    const Vec3 e1 = v1 - v0, e2 = v2 - v0, p = cross3(d, e2);
    const float det = dot3(e1, p);
    if (NK.parallel_lo < det && det < NK.parallel_hi) return NK.miss;
    const float inv = NK.bound / det;
    const Vec3 s = o - v0;
    const float u = dot3(s, p) * inv;
    if (u < 0.0f || u > NK.bound) return NK.miss;
    const Vec3 q = cross3(s, e1);
    const float v = dot3(d, q) * inv;
    if (v < 0.0f || u + v > NK.bound) return NK.miss;
    front = det > 0.0f ? 1 : 0;
    return dot3(e2, q) * inv;
}

// The quad's surface flags with its material record's bits; false outside the arrays.
bool native_flags(const NativeMesh& m, const NativePart& p, u32 j, u32& flags) {
    const u64 s = u64{p.first_surface} + ((p.flags & 1u) != 0 ? 0 : j), mi = u64{p.first_material} + ((p.flags & 2u) != 0 ? 0 : j);
    if (s >= m.surfaces.size() || mi >= m.materials.size()) return false;
    u32 f = m.surfaces[s];
    const u32 idx = (u32)(i32)m.materials[mi] - 1000u;
    if (idx < m.record_flags.size() && m.record_flags[idx] != 0) {
        const u32 w = m.record_flags[idx];
        if (w & 0x80000u) f |= 2u;
        if (w & 0x200000u) f |= 4u;
        if (w & 0x400000u) f |= 8u;
    }
    flags = f;
    return true;
}
// The corners of one half of a quad; false outside the arrays.
bool native_face(const NativeMesh& m, const NativePart& p, u32 j, u32 half, const Vec3* (&v)[3]) {
    const u64 q = u64{p.first_quad} + j;
    if (j > 0x7FFFu || q >= m.quads.size() / 4) return false;
    static constexpr u32 corner[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (u32 k = 0; k < 3; ++k) {
        const u16 c = m.quads[4 * q + corner[half][k]];
        const u64 i = u64{p.first_vertex} + c;
        if (c == 0xFFFF || i >= m.vertices.size()) return false;
        v[k] = &m.vertices[i];
    }
    return true;
}

void native_quad(NativeRay& r, u32 j) {
    const NativeMesh& m = r.mesh;
    if (r.part >= m.parts.size()) return;
    const NativePart& p = m.parts[r.part];
    u32 flags = 0;
    if (!native_flags(m, p, j, flags)) return;
    const u32 f = (u32)(i32)(i16)(u16)flags;
    if (m.include != 0xFFFFFFFFu && (f & m.include) == 0) return;
    if ((f & m.exclude) != 0) return;
    const bool two_sided = (f & 1u) != 0;
    for (u32 half = 0; half < 2; ++half) {
        const Vec3* v[3];
        if (!native_face(m, p, j, half, v)) return;
        int front = 2;
        const float t = native_triangle(r.o, r.d, *v[0], *v[1], *v[2], front);
        if (front == 2 || !(t >= 0.0f) || !(t < r.best)) continue;
        if (front == 1 || two_sided) {
            r.best = t;
            r.hit_part = r.part, r.hit_quad = j;
        }
        return;
    }
}
void native_part(NativeRay& r, u32 i) {
    if (i >= r.mesh.parts.size()) return;
    r.part = i;
    native_walk(r, r.mesh.parts[i].tree, r.mesh.quad_leaf);
}

// The world cast: a fresh answer, the walk, then the hit quad's normal, flags and material.
using RayCast = void (*)(const NativeMesh&, const float*, const float*, float, NativeResult&);
void native_cast(const NativeMesh& m, const float* p, const float* dir, float len, NativeResult& out) {
    out = NativeResult{len, Vec3{0.0f, 0.0f, 0.0f}, 0, 0xFFFF, 0, false};
    if (m.parts.empty()) return;
    NativeRay r{m, Vec3{p[0], p[1], p[2]}, Vec3{dir[0], dir[1], dir[2]}, len};
    native_walk(r, m.part_tree, m.part_leaf);
    if (r.hit_part == 0xFFFFFFFFu) return;
    const NativePart& part = m.parts[r.hit_part];
    const Vec3* v[3];
    u32 flags = 0;
    if (!native_face(m, part, r.hit_quad, 0, v) || !native_flags(m, part, r.hit_quad, flags)) return;
    Vec3 n = cross3(*v[1] - *v[0], *v[2] - *v[0]);
    const float len2 = dot3(n, n);
    if (len2 != 0.0f) n = n * (1.0f / std::sqrt(len2));
    out.distance = r.best, out.normal = n, out.attr = (u16)flags;
    out.id = (u16)m.materials[part.first_material + ((part.flags & 2u) != 0 ? 0u : r.hit_quad)];
    out.key = (r.hit_part << 16) | (r.hit_quad << 1);
    out.hit = true;
}

void BM_ProximityScanNative(benchmark::State& state) {
    NativeMesh mesh;
    {
        const bench::GuestScope guest_scope;
        CpuContext ctx;
        if (!ready(ctx)) {
            state.SkipWithError("guest memory");
            return;
        }
        build(ctx);
        mesh = native_mesh(entry::sim_world_mesh);
    }
    mesh.part_leaf = native_part, mesh.quad_leaf = native_quad;
    mesh.exclude = 8, mesh.include = 0xFFFFFFFFu;
    std::vector<NativeMember> members(COUNT);
    std::vector<NativeNode> nodes(COUNT);
    NativeNode* buckets[4] = {};
    for (u32 i = 0; i < COUNT; ++i) {
        NativeMember& m = members[i];
        m = NativeMember{&NATIVE_TABLE, 100000 + i, false, 1.0f, {member_x(i), member_y(i), 0.0f}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
        nodes[i] = NativeNode{&m, buckets[m.id & 3], false};
        buckets[m.id & 3] = &nodes[i];
    }
    volatile RayCast ray = native_cast;
    const float centre[3] = {CENTRE_X, 0.0f, 0.0f}, axis[3] = {0.0f, 0.0f, 1.0f};
    const bool sight = state.range(0) != 0;
    const float max_d = 10.0f, min_d = 0.0f, f_min = -1.0f, f_max = 1.0f, cone = -2.0f, cone_off = 1.5f;
    int count = 0;
    NativeResult result{};
    for (auto _ : state) {
        count = 0;
        for (NativeNode* head : buckets) {
            for (NativeNode* n = head; n != nullptr; n = n->next) {
                if (n->deleted || n->item->removing) continue;
                const NativeMember& m = *n->item;
                if (m.id < 100000 || !(m.activity > 0.0f)) continue;
                const float* p = m.table->position(m);
                float d[3] = {centre[0] - p[0], centre[1] - p[1], centre[2] - p[2]};
                const float s = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                float dist = 0.0f;
                if (s != 0.0f) {
                    dist = std::sqrt(s);
                    for (float& c : d) c *= 1.0f / dist;
                }
                bool detected = false;
                if (max_d >= dist && dist >= min_d) {
                    const float* r = m.table->rotation(m);
                    const float f = d[0] * r[2] + d[1] * r[5] + d[2] * r[8];
                    if (f >= f_min && f_max >= f &&
                        !(cone < cone_off && !(-d[0] * axis[0] - d[1] * axis[1] - d[2] * axis[2] >= cone))) {
                        if (sight) ray(mesh, p, d, dist, result);
                        detected = !sight || !result.hit;
                    }
                }
                if (detected) ++count;
            }
        }
        bench::consume(count);
        benchmark::DoNotOptimize(result);
    }
    if (count != (int)(sight ? COUNT / 2 : COUNT)) state.SkipWithError("not half of the members in sight");
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_ProximityScanNative)->Arg(1)->Arg(0);
}  // namespace
