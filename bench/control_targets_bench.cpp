// The entity's per-frame target work over 300 active objects, each beside the same loop written
// natively over host records of the game's shape. Soft target: every object is tested against the aim cone and scored (a
// frame transform and an arcsine each). Lock-on selection: 300 objects scanned, 16 candidates
// scored and sorted, and all 16 hidden behind a wall of the world mesh, so 16 rays are cast.
// The native loops take the view, the aim frame and every tunable as runtime data (the game
// reads them from the image and the entity), so no transform or limit folds into a constant.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/skeletal/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
using namespace controllable;

constexpr u32 SELF = 0x08F00000u, SELF_VT = 0x08F01000u, OBJ_VT = 0x08F01800u;
constexpr u32 METHODS = 0x08A32000u;  // 16 bytes apart, in the code range as the methods of a real class are
constexpr u32 OBJS = 0x08F10000u;     // 0x200 apart
constexpr u32 OBJ_ID_AT = 0x40, OBJ_POINT = 0x60;
constexpr u32 COUNT = 300;

u32 obj_of(u32 a) { return OBJS + ((a - OBJS) & ~0x1FFu); }
Vec3 point_of(u32 obj) { return obj == SELF ? Vec3{0, 0, 0} : vec3_at(obj + OBJ_POINT); }
void m_aim(CpuContext& ctx, u32) { vec3_put(ctx.a1(), point_of(ctx.a0() == SELF ? SELF : obj_of(ctx.a0()))); }
void m_measure(CpuContext& ctx, u32) { vec3_put(ctx.a2(), point_of(ctx.a1())); }
void m_one(CpuContext& ctx, u32) { ctx.v0() = 1; }
void m_none(CpuContext& ctx, u32) { ctx.v0() = 999; }
void m_weight(CpuContext& ctx, u32) { ctx.setf(0, 1.0f); }
void m_zero(CpuContext& ctx, u32) { ctx.v0() = 0; }

constexpr float RAY_CONSTS[] = {0.0f, 1.0f / 3.0f, 1e-6f, -1e-6f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f / 127.0f,
                                1.0f / 127.0f, -1.0f, 0.0f, 1.0f, 0.0f};

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{METHODS, m_aim},
                               {METHODS + 16, m_measure},
                               {METHODS + 32, m_one},
                               {METHODS + 48, m_none},
                               {METHODS + 64, m_weight},
                               {METHODS + 80, m_zero}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The image's constants (stand-in values).
    entry::target_cos_high.set(1.0f), entry::target_cos_low.set(-1.0f);
    entry::aim_cos_high.set(1.0f), entry::aim_cos_low.set(-1.0f);
    entry::soft_score_floor.set(-1000.0f);
    const GuestVar<float>* ks[] = {&entry::soft_score_k1, &entry::soft_score_k2, &entry::soft_score_k3, &entry::soft_score_k4,
                                   &entry::soft_score_k5, &entry::soft_score_k6, &entry::soft_score_k7};
    const float kv[] = {10.0f, 2.0f, 0.2f, 1.0f, 0.5f, 0.05f, 2.5f};
    for (u32 i = 0; i < 7; ++i) ks[i]->set(kv[i]);
    const GuestVar<float>* rays[] = {&entry::ray_margin, &entry::tri_centroid_scale, &entry::tri_parallel_hi, &entry::tri_parallel_lo,
                                     &entry::tri_miss_value, &entry::tri_bound, &entry::box_candidate_start, &entry::box_dir_low,
                                     &entry::box_numerator, &entry::box_dir_high, &entry::boxtree_up_y, &entry::boxtree_ray_scale,
                                     &entry::boxtree_up_scale, &entry::boxtest_start, &entry::boxtest_dir_low,
                                     &entry::boxtest_numerator, &entry::boxtest_dir_high};
    for (u32 i = 0; i < 17; ++i) rays[i]->set(RAY_CONSTS[i]);
    for (u32 i = 0; i < 3; ++i) wr32(entry::vec3_zero + 4 * i, 0);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics>(ctx, 1u, 0xFFFFu);  // its start-up step, without the at-exit step
    gcall<entry::controllable_static_init_ctor>(ctx);
    // One view along +x; a wall across it at x = 5.
    entry::view_count.set(1), entry::view_index.set(0), entry::view_current.set(render_ctx_record(0));
    const float rows[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    for (u32 i = 0; i < 9; ++i) wrf(render_ctx_record(0) + rctx::ROTATION + 4 * i, rows[i]);
    plane_world::build(entry::sim_world_mesh, {{5.0f, 1}}, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });

    guest_fill(SELF_VT - 0x20, 0, 0x800);
    wr32(SELF_VT - 16, 0x300);
    wr32(SELF_VT - 12, 0x200);
    wr32(SELF_VT + vslot::aim_point.bytes, METHODS);
    wr32(SELF_VT + vslot::measure_point.bytes, METHODS + 16);
    wr32(SELF_VT + vslot::target_id.bytes, METHODS + 48);
    wr32(SELF_VT + vslot::set_target.bytes, METHODS + 80);
    wr32(SELF_VT + vslot::distance_weight.bytes, METHODS + 64);
    wr32(SELF_VT + vslot::angle_weight.bytes, METHODS + 64);
    wr32(SELF_VT + vslot::cone_link_allowed.bytes, METHODS + 80);
    wr32(SELF_VT + vslot::soft_score.bytes, guest_entry_address(entry::soft_target_score));
    guest_fill(SELF, 0, 0x400);
    wr32(SELF, SELF_VT);
    wr32(SELF + 0x300 + 4, 7);
    wr32(SELF + 0x300 + 8, 0x8005);
    set(SELF, target_range, 100.0f), set(SELF, target_angle_max, 1.5f), set(SELF, target_inner_angle, 0.1f);
    set(SELF, cone_link_id, 999u), set(SELF, soft_target, 999u);
    set(SELF, aim_near, 1.0f), set(SELF, aim_far, 80.0f), set(SELF, aim_angle, 1.2f);
    // The aim frame looks along +x too.
    for (u32 i = 0; i < 9; ++i) wrf(SELF + aim_rotation + 4 * i, rows[i]);

    guest_fill(OBJ_VT - 0x20, 0, 0x200);
    wr32(OBJ_VT - 16, OBJ_ID_AT);
    wr32(OBJ_VT - 12, 0x80);
    wr32(OBJ_VT + vslot::may_target.bytes, METHODS + 32);
    wr32(OBJ_VT + vslot::aim_point.bytes, METHODS);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 o = OBJS + 0x200 * i;
        guest_fill(o, 0, 0x200);
        wr32(o, OBJ_VT);
        wr32(o + OBJ_ID_AT + 4, 100 + i);
        wr32(o + OBJ_ID_AT + 8, 0x8006);
        wr32(o + 0x80 + 256, 999);  // the model base's attachment id
        const float f = u32_to_f32(i);
        vec3_put(o + OBJ_POINT, Vec3{10.0f + 0.2f * f, 0.5f * std::sin(f), 0.5f * std::cos(f)});
        id_table_insert(ctx, entry::active_object_table, o, ID_BASE);
    }
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    return true;
}

// The native loops: the same points on host records, with the same arithmetic (the vector unit's
// arcsine included, as the game's results must match it).
struct Native {
    std::vector<Vec3> p;
    Native() {
        for (u32 i = 0; i < COUNT; ++i) {
            const float f = u32_to_f32(i);
            p.push_back(Vec3{10.0f + 0.2f * f, 0.5f * std::sin(f), 0.5f * std::cos(f)});
        }
    }
};
// The tunables the native loops read, as the game reads its own from the image and the entity:
// runtime data, never constants the compiler could fold into the loops.
struct NativeTunables {
    float k1 = 10.0f, k2 = 2.0f, k3 = 0.2f, k4 = 1.0f, k5 = 0.5f, k6 = 0.05f, k7 = 2.5f;
    float range = 100.0f, angle_max = 1.5f, inner_angle = 0.1f;
    float cos_low = -1.0f, cos_high = 1.0f;  // the clamps of a cosine before its arcsine
    float weight_distance = 1.0f, weight_angle = 1.0f;
};
float native_term(float v, float knee, float span, float k4, float k5, float low_scale) {
    return v > knee ? std::min(std::max((v - knee) / span, 0.0f), k4) * k5 + k5 : v * low_scale;
}
float native_score(const NativeTunables& t, float d, float a) {
    const float u = native_term(d, t.k1, t.range, t.k4, t.k5, t.k6);
    const float w = native_term(a, t.k3, t.angle_max, t.k4, t.k5, t.k7);
    return t.k2 * (t.k4 - w) + t.k1 * (t.k4 - u);
}
// The entity's aim frame natively: its rotation (rows), origin and cone.
struct NativeAim {
    float m[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    Vec3 origin{0, 0, 0};
    float nearest = 1.0f, farthest = 80.0f, angle = 1.2f;
};

void BM_SoftTargetUpdate300(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    for (auto _ : state) {
        gcall<entry::soft_target_update>(ctx, SELF);
        benchmark::ClobberMemory();
    }
    state.counters["soft_target"] = (double)get(SELF, soft_target);
}
BENCHMARK(BM_SoftTargetUpdate300);

// The objects natively, as host records of the game's shape: a chained hash table (64 buckets,
// removal marks, the root's flags behind an offset its class keeps) whose objects answer what
// the game asks through their classes (may it be targeted, its aim point into a caller's
// buffer), here through function pointers.
struct NativeObject {
    const std::ptrdiff_t* cls;  // the root's distance sits in the word before the first slot
    bool (*may_target)(const NativeObject&);
    void (*aim_point)(const NativeObject&, float* out);
    u32 id;
    u32 root_flags;
    Vec3 p;
};
struct NativeNode {
    NativeNode* next;
    u32 marked;
    NativeObject* item;
};
u32 native_root_flags(const NativeObject& o) {
    return *reinterpret_cast<const u32*>(reinterpret_cast<const char*>(&o) + o.cls[-1]);
}

struct NativeObjects {
    std::vector<NativeObject> objects;
    std::vector<NativeNode> nodes;
    std::vector<NativeNode*> buckets;
    u32 walks = 0;
    explicit NativeObjects(const Native& n) : objects(COUNT), nodes(COUNT), buckets(64, nullptr) {
        static const std::ptrdiff_t cls[2] = {offsetof(NativeObject, root_flags), 0};
        for (u32 i = 0; i < COUNT; ++i) {
            objects[i] = {cls + 1, [](const NativeObject&) { return true; },
                          [](const NativeObject& o, float* out) { out[0] = o.p.x, out[1] = o.p.y, out[2] = o.p.z; },
                          100 + i, 0x8006, n.p[i]};
            NativeNode*& head = buckets[(100 + i) & 63];
            nodes[i] = {head, 0, &objects[i]};
            head = &nodes[i];
        }
    }
    // Visits the live objects while `visit` answers true; the pass over marked nodes follows the
    // outermost walk, as the game's guarded walk does.
    template <typename V>
    void walk(V visit) {
        ++walks;
        u32 guard = 0x400000;
        bool go = true;
        for (NativeNode* head : buckets) {
            for (NativeNode* node = head; node && go; node = node->next) {
                if (guard-- == 0) std::abort();
                if (node->marked || (native_root_flags(*node->item) & oroot::REMOVING) != 0) continue;
                go = visit(*node->item);
            }
            if (!go) break;
        }
        if (--walks == 0)
            for (NativeNode*& head : buckets)
                for (NativeNode** link = &head; *link;) {
                    if ((*link)->marked) *link = (*link)->next;
                    else link = &(*link)->next;
                }
    }
};

void BM_SoftTargetNative300(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    const Native n;
    NativeObjects table(n);
    float (*const score)(const NativeTunables&, float, float) = bench::opaque(&native_score);
    NativeTunables tun;
    NativeAim aim;
    benchmark::DoNotOptimize(tun);
    benchmark::DoNotOptimize(aim);
    u32 best_id = 999;
    for (auto _ : state) {
        float best = -1000.0f;
        best_id = 999;
        const float* m = aim.m;
        table.walk([&](const NativeObject& o) {
            if (!o.may_target(o)) return true;
            float at[3];
            o.aim_point(o, at);
            // The point in the aim frame: its offset from the origin against the frame's columns.
            const Vec3 v = Vec3{at[0], at[1], at[2]} - aim.origin;
            const Vec3 l{m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                         m[2] * v.x + m[5] * v.y + m[8] * v.z};
            float len = 0.0f;
            const Vec3 u = vec3_unit_or_zero(l, len, UnitScale::divide);
            const float c = std::min(std::max(u.z, tun.cos_low), tun.cos_high);
            const float a = (1.0f - float_asin(std::min(std::max(c, -1.0f), 1.0f)) / 1.5707964f) * 1.5707964f;
            if (!(a <= aim.angle && aim.nearest <= len && len <= aim.farthest)) return true;
            const float sc = score(tun, len, a);
            if (sc > best) best = sc, best_id = o.id;
            return true;
        });
        bench::consume(best_id);
    }
    state.counters["soft_target"] = (double)best_id;
}
BENCHMARK(BM_SoftTargetNative300);

void BM_TargetSelect300(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    for (auto _ : state) {
        gcall<entry::target_select>(ctx, SELF, 0u);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TargetSelect300);

// The world natively: the wall at x = 5 as one part whose box holds a one-leaf box tree over
// one quad of two triangles, cast as the game casts: the part's box, the tree's box, then the
// quad's surface flags with its material's bits through the query's masks, its corner numbers
// checked against the vertex array, and its triangles with the edge test (a hit on the first,
// from either side, settles the quad; a back face counts only on a two-sided surface). A hit
// answers with the distance, the first triangle's unit normal, the flags, the material and the
// face key, as the game's cast does.
struct NativeMesh {
    struct Box {
        Vec3 lo, hi;
    };
    struct Quad {
        u16 c[4];
    };
    Box part_box, tree_box;
    std::vector<Vec3> vertices;
    std::vector<Quad> quads;
    std::vector<u16> surfaces;        // per quad
    std::vector<i16> materials;       // per quad: material ids
    std::vector<u32> material_words;  // flag words by material id (none known here)

    static bool box_hit(const Box& b, Vec3 o, Vec3 d, float reach) {
        float t0 = 0.0f, t1 = reach;
        for (u32 i = 0; i < 3; ++i) {
            if (d[i] == 0.0f) {
                if (o[i] < b.lo[i] || o[i] > b.hi[i]) return false;
                continue;
            }
            float a = (b.lo[i] - o[i]) / d[i], c = (b.hi[i] - o[i]) / d[i];
            if (a > c) std::swap(a, c);
            t0 = std::max(t0, a), t1 = std::min(t1, c);
            if (t0 > t1) return false;
        }
        return true;
    }
    static float triangle(Vec3 o, Vec3 d, Vec3 a, Vec3 b, Vec3 c, float miss, bool& front) {
        const Vec3 e1 = b - a, e2 = c - a, p = cross3(d, e2);
        const float det = dot3(e1, p);
        if (-1e-6f < det && det < 1e-6f) return miss;
        const float inv = 1.0f / det;
        const Vec3 s = o - a;
        const float u = dot3(s, p) * inv;
        if (u < 0.0f || u > 1.0f) return miss;
        const Vec3 q = cross3(s, e1);
        const float v = dot3(d, q) * inv;
        if (v < 0.0f || u + v > 1.0f) return miss;
        front = det > 0.0f;
        return dot3(e2, q) * inv;
    }
    struct Hit {
        float distance;
        Vec3 normal;
        u16 flags, material;
        u32 key;
        bool hit;
    };
    // The nearest wall hit within `reach` that the masks let through.
    Hit cast(Vec3 o, Vec3 d, float reach, u32 exclude, u32 include, bool two_sided_query) const {
        Hit r{reach, Vec3{0, 0, 0}, 0, 0xFFFF, 0, false};
        if (!box_hit(part_box, o, d, reach) || !box_hit(tree_box, o, d, reach)) return r;
        u32 taken = 0, taken_flags = 0;
        for (u32 j = 0; j < (u32)quads.size(); ++j) {
            u32 f = surfaces[j];
            const i32 id = materials[j];
            if (id >= 0 && (u32)id < material_words.size()) {
                const u32 w = material_words[(u32)id];
                if (w & 0x80000u) f |= 2u;
                if (w & 0x200000u) f |= 4u;
                if (w & 0x400000u) f |= 8u;
            }
            const u32 fs = (u32)(i32)(i16)(u16)f;
            if ((include != 0xFFFFFFFFu && (fs & include) == 0) || (fs & exclude) != 0) continue;
            const bool two_sided = (fs & 1u) != 0 || two_sided_query;
            const Quad& q = quads[j];
            bool in_range = true;
            for (u32 k = 0; k < 3; ++k) in_range = in_range && q.c[k] < vertices.size();
            if (!in_range) continue;
            const u16 tris[2][3] = {{q.c[0], q.c[1], q.c[2]}, {q.c[2], q.c[3], q.c[0]}};
            for (u32 t = 0; t < 2; ++t) {
                if (t == 1 && !(q.c[3] < vertices.size())) break;
                bool front = false;
                const float h = triangle(o, d, vertices[tris[t][0]], vertices[tris[t][1]], vertices[tris[t][2]], -1.0f, front);
                if (!(h >= 0.0f && h < r.distance)) continue;
                if (front || two_sided) r.distance = h, r.hit = true, taken = j, taken_flags = f;
                break;
            }
        }
        if (!r.hit) return r;
        const Quad& q = quads[taken];
        Vec3 n = cross3(vertices[q.c[1]] - vertices[q.c[0]], vertices[q.c[2]] - vertices[q.c[0]]);
        const float len2 = dot3(n, n);
        if (len2 != 0.0f) n = n * (1.0f / std::sqrt(len2));
        r.normal = n;
        r.flags = (u16)taken_flags;
        r.material = (u16)materials[taken];
        r.key = (taken & 0x7FFFu) << 1;
        return r;
    }
};

struct NativeCand {
    float score;
    u32 id;
    const NativeObject* obj;
};
int native_cand_compare(const void* a, const void* b) {
    const float x = static_cast<const NativeCand*>(a)->score, y = static_cast<const NativeCand*>(b)->score;
    return x > y ? -1 : x < y ? 1 : 0;
}

// The view natively: its position and axis (the third column of its rotation), and the
// entity's own aim point the distances are measured from.
struct NativeView {
    Vec3 at{0, 0, 0}, axis{1, 0, 0}, self{0, 0, 0};
};

void BM_TargetSelectNative300(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    const Native n;
    NativeObjects table(n);
    NativeMesh mesh{{{5.0f, -1.0f, -1.0f}, {5.0f, 1.0f, 3.0f}},
                    {{5.0f, -1.0f, -1.0f}, {5.0f, 1.0f, 3.0f}},
                    {{5.0f, -1.0f, -1.0f}, {5.0f, -1.0f, 3.0f}, {5.0f, 1.0f, 3.0f}, {5.0f, 1.0f, -1.0f}},
                    {{{0, 1, 2, 3}}},
                    {0},
                    {1},
                    {}};
    benchmark::DoNotOptimize(mesh);
    // The query's masks and flag as the game's line-of-sight query sets them.
    const u32 exclude = bench::opaque(8u), include = bench::opaque(0xFFFFFFFFu);
    const bool two_sided_query = bench::opaque(false);
    // The objects that take part in queries (none listed, as in the game's run).
    std::vector<const NativeObject*> query_objects;
    benchmark::DoNotOptimize(query_objects);
    NativeTunables tun;
    NativeView view;
    benchmark::DoNotOptimize(tun);
    benchmark::DoNotOptimize(view);
    for (auto _ : state) {
        const float range = tun.range, angle_max = tun.angle_max, k = tun.cos_high;
        const float cone_cos = std::cos(angle_max);
        NativeCand c[16];
        u32 k_n = 0;
        table.walk([&](const NativeObject& o) {
            if (!o.may_target(o)) return true;
            float at[3];
            o.aim_point(o, at);
            const Vec3 p{at[0], at[1], at[2]};
            const Vec3 rel = p - view.self;
            const float dd = dot3(rel, rel);
            if (range * range < dd) return true;
            float len = 0.0f;
            const Vec3 u = vec3_unit_or_zero(p - view.at, len, UnitScale::divide);
            const float cs = std::min(std::max(dot3(u, view.axis), tun.cos_low), k);
            if (cs < cone_cos) return true;
            const float angle = std::fabs((1.0f - float_asin(std::min(std::max(cs, -1.0f), 1.0f)) / 1.5707964f) * 1.5707964f);
            const float ds = (k - std::min(std::max(std::sqrt(dd) / range, 0.0f), k)) * tun.weight_distance;
            const float as = angle < tun.inner_angle ? tun.weight_angle : tun.weight_angle * std::max(0.0f, k - (k / angle_max) * angle);
            c[k_n++] = NativeCand{as + ds, o.id, &o};
            return k_n < 16;
        });
        std::qsort(c, k_n, sizeof c[0], native_cand_compare);
        // Each candidate in turn: a ray from the view to its aim point; the first one the wall
        // does not hide is taken (here the wall hides them all).
        u32 chosen = 999;
        for (u32 j = 0; j < k_n; ++j) {
            float at[3];
            c[j].obj->aim_point(*c[j].obj, at);
            float len = 0.0f;
            const Vec3 u = vec3_unit_or_zero(Vec3{at[0], at[1], at[2]} - view.at, len, UnitScale::divide);
            NativeMesh::Hit hit = mesh.cast(view.at, u, len, exclude, include, two_sided_query);
            u32 hit_object = 0;
            for (const NativeObject* q : query_objects) hit_object = q->id;  // each listed object is offered the ray (none here)
            benchmark::DoNotOptimize(hit);
            // Seen when nothing is hit; a world hit hides an entity (a smaller type would test
            // the hit point against its box; there are none here).
            if (!hit.hit && (hit_object == 0 || hit_object == c[j].id)) {
                chosen = c[j].id;
                break;
            }
            if ((native_root_flags(*c[j].obj) & oroot::TYPE_MASK) >= 0x8001u) continue;
        }
        bench::consume(chosen);
    }
}
BENCHMARK(BM_TargetSelectNative300);
}  // namespace
