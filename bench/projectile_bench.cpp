// The shot system at its limits: 256 shots in flight, the beam registry full at 512 entries and
// four views. The frame benchmark runs the per-frame driver (the walk of the live set, the flight
// step of every shot, the reap) in an empty world; the system-update benchmark runs it with 200
// objects in the ray-query list, each asked by every shot's sweep (one in four lies on the line
// of fire, beyond the shots' end points, so it is tested and passed over); the spawn benchmark
// spawns into the full pool, which ends the most spent shot and reuses its record and beam slot.
// The objects' two methods are small host doubles at code-range addresses. The native yardsticks
// have the same shape: a chain of 256 records, each finding its beam by serial among the 512 and
// moving along it; a spawn scans the chain for the least remaining life. The system update's
// yardstick does the whole of the game frame's work over the same data shapes (see below).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>
#include "bench/alloc_count.h"
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 POS = 0x08E00000u, DIR = 0x08E00010u, FAR_END = 0x08E00020u;
constexpr u32 DEF = 0x11223344u, TEXTURE = 0x8B4608A7u;
// The world's objects: 0x100 apart, each its own root (id at +4), its position at +0x40.
constexpr u32 OBJS = 0x08E10000u, OBJ_VT = 0x08E00100u, OBJ_POS = 0x40, WORLD_OBJECTS = 200;
constexpr u32 METHODS = 0x08A32000u;  // 16 bytes apart, in the code range as a real class's methods are
constexpr float OBJECT_RADIUS = 0.5f;

void m_one(CpuContext& ctx, u32) { ctx.v0() = 1; }
// The ray test of a sphere at the object's position: nearer than the answer so far, it is the hit.
void m_ray(CpuContext& ctx, u32) {
    const u32 obj = ctx.a0(), q = ctx.a1(), r = ctx.a2();
    const Vec3 o = vec3_at(q + query::origin), d = vec3_at(q + query::direction);
    const Vec3 c = vec3_at(obj + OBJ_POS) - o;
    const float along = dot3(c, d);
    if (along < 0.0f || along > get(q, query::max_distance) || !(along < get(r, qresult::distance))) return;
    const Vec3 off = c - d * along;
    if (dot3(off, off) > OBJECT_RADIUS * OBJECT_RADIUS) return;
    set(r, qresult::distance, along);
    set(r, qresult::object_id, rd32(obj + 4));
}

void put_vec(u32 a, float x, float y, float z) {
    wrf(a, x);
    wrf(a + 4, y);
    wrf(a + 8, z);
}

bool ready(CpuContext& ctx, bool world) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{METHODS, m_one}, {METHODS + 16, m_ray}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    entry::projectile_track_fraction.set(0.5f);
    entry::projectile_unit.set(1.0f);
    entry::projectile_shortest_flight.set(0.1f);
    entry::projectile_life_budget.set(1.0f);
    entry::projectile_range_default.set(500.0f);
    for (const u32 t : {u32{entry::object_list}, u32{entry::render_object_table}, u32{entry::object_id_table}})
        id_table_init(ctx, t, 5);
    if (world) {
        wr32(OBJ_VT - 12, 0);  // each object is its own root
        wr32(OBJ_VT + VT_TAKES_RAY_QUERIES.bytes, METHODS);
        wr32(OBJ_VT + VT_SIM_RAY_TEST.bytes, METHODS + 16);
        for (u32 i = 0; i < WORLD_OBJECTS; ++i) {
            const u32 o = OBJS + 0x100 * i;
            wr32(o, OBJ_VT);
            wr32(o + 4, 1000 + i);
            wr32(o + 8, 0x8011);
            // One in four on the line of fire, past the end point (the aim's range ends at 500).
            const float x = 600.0f + static_cast<float>(i), y = i % 4 == 0 ? 0.0f : 20.0f + static_cast<float>(i);
            put_vec(o + OBJ_POS, x, y, 0.0f);
            id_table_insert(ctx, entry::object_list, o, Flavour::shared);
        }
    }
    dispatch_route_built_calls(false);
    gcall<entry::projectile_statics_ctor>(ctx);
    gcall<entry::fxreg_reset>(ctx);
    entry::fxreg_min_length_sq.set(0.01f);
    entry::fxreg_initial_factor.set(1.0f);
    entry::projectile_speed_default.set(100.0f);
    entry::projectile_spawn_evict_bound.set(1e30f);
    entry::tracer_evict_bound.set(1e30f);
    entry::tracer_style_life_rate.set(1.0f);
    entry::tracer_style_width_default.set(1.0f);
    entry::tracer_style_width_scale.set(1.0f);
    entry::tracer_style_speed_default.set(1.0f);
    entry::tracer_style_speed_scale.set(1.0f);
    entry::tracer_style_tint_scale.set(1.0f / 255.0f);
    entry::projectile_glow_search_start.set(1e30f);
    entry::projectile_glow_cutoff.set(1.0f);
    entry::projectile_light_search_start.set(1e30f);
    entry::projectile_light_cutoff.set(1.0f);
    for (u32 i = 0; i < 2; ++i) wr8(entry::tracer_trail_suffix + i, i == 0 ? 't' : 0);
    for (u32 i = 0; i < 2; ++i) wr8(entry::tracer_glow_suffix + i, i == 0 ? 'g' : 0);
    // The trail texture as a loaded bank.
    gcall<entry::banks_statics_ctor>(ctx);
    gcall<entry::banks_init>(ctx);
    const u32 d = gcall<entry::cxx_operator_new>(ctx, 56u);
    for (u32 off = 0; off < 56; off += 4) wr32(d + off, 0);
    wr32(d + 40, TEXTURE);
    gcall<entry::bank_register>(ctx, d);
    // Four views, all far from the shots' line.
    entry::view_count.set(4);
    entry::view_index.set(0);
    entry::view_current.set(render_ctx_record(0));
    for (u32 v = 0; v < 4; ++v) put_vec(render_ctx_record(v), 0.0f, 1000.0f + 10.0f * static_cast<float>(v), 0.0f);
    put_vec(POS, 0.0f, 0.0f, 0.0f);
    put_vec(DIR, 1.0f, 0.0f, 0.0f);
    put_vec(FAR_END, 10.0f, 0.0f, 0.0f);
    // The level: 256 shots with their trails, and the registry topped up to its 512 entries.
    gcall<entry::sim_pool_create>(ctx);
    for (u32 i = 0; i < 256; ++i) gcall<entry::projectile_spawn>(ctx, POS, DIR, 1u, 2u, 1u, DEF, 0u, 999u, 0u);
    const u32 style = tracer_style_find_trail(ctx, DEF);
    while (style != 0 && entry::fxreg_count.get() < 512) gcall<entry::fxreg_add_segment>(ctx, POS, FAR_END, style);
    return get(entry::projectile_live, idtab::count) == 256 && entry::fxreg_count.get() == 512;
}

void finish(CpuContext& ctx) { gcall<entry::sim_pool_destroy>(ctx); }

// The registry's life count-down is not run here, so every trail stays and every shot flies on.
void frame(benchmark::State& st, bool world) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx, world)) return st.SkipWithError("set-up failed");
    const u64 allocs = bench::host_allocations();
    for (auto _ : st) gcall<entry::sim_objects_frame>(ctx);
    st.counters["shots"] = static_cast<double>(get(entry::projectile_live, idtab::count));
    st.counters["host allocs"] = static_cast<double>(bench::host_allocations() - allocs);
    finish(ctx);
}
void BM_ProjectileFrame(benchmark::State& st) { frame(st, false); }
BENCHMARK(BM_ProjectileFrame);
void BM_projectile_system_update(benchmark::State& st) { frame(st, true); }
BENCHMARK(BM_projectile_system_update);

void BM_ProjectileSpawnEvict(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx, false)) return st.SkipWithError("set-up failed");
    const u64 allocs = bench::host_allocations();
    u64 got = 0;
    for (auto _ : st) got += gcall<entry::projectile_spawn>(ctx, POS, DIR, 1u, 2u, 1u, DEF, 0u, 999u, 0u) != 0 ? 1u : 0u;
    st.counters["spawned"] = static_cast<double>(got) / static_cast<double>(st.iterations());
    st.counters["host allocs"] = static_cast<double>(bench::host_allocations() - allocs);
    finish(ctx);
}
BENCHMARK(BM_ProjectileSpawnEvict);

// ---- The native yardstick -------------------------------------------------------------------

struct NativeBeam {
    unsigned serial;
    float life;
};
struct NativeShot {
    NativeShot* next;
    unsigned serial;
    unsigned flags;
    float prev[3], pos[3];
};
void native_step(NativeShot* s) { bench::consume(s->flags += 1); }

std::vector<NativeShot>& native_shots() {
    static std::vector<NativeShot> shots(256);
    for (size_t i = 0; i < shots.size(); ++i)
        shots[i] = {i + 1 < shots.size() ? &shots[i + 1] : nullptr, static_cast<unsigned>(i + 1), 0, {}, {}};
    return shots;
}
std::vector<NativeBeam>& native_beams() {
    static std::vector<NativeBeam> beams(512);
    for (size_t i = 0; i < beams.size(); ++i) beams[i] = {static_cast<unsigned>(i + 1), 1.0f};
    return beams;
}

void BM_NativeShotFrame(benchmark::State& st) {
    std::vector<NativeShot>& shots = native_shots();
    void (*volatile step)(NativeShot*) = native_step;
    for (auto _ : st) {
        for (NativeShot* s = &shots[0]; s != nullptr; s = s->next)
            if (!(s->flags & 8u)) step(s);
        for (NativeShot* s = &shots[0]; s != nullptr; s = s->next)
            if (s->flags & 8u) s->flags = 0;
    }
}
BENCHMARK(BM_NativeShotFrame);

// ---- The system update's yardstick --------------------------------------------------------
// The same work as the game's frame over the same data shapes, with host pointers and calls: the
// registry's 76-byte entries reached through its slot array, each shot's trail found by serial
// twice (the flight step and the glow step look it up on their own), the move along the trail,
// the trail's widening and the listener test, a fresh answer record per sweep, and the walk of
// the 32-bucket object table that passes over marked nodes, objects being removed and the shot's
// ignored id, asks each object's root (a virtual base, found through the class table) whether it
// takes ray queries and then runs the object's ray test;
// the walk's last step is the pass that unlinks marked nodes. The objects are 0x100 bytes apart
// with their position at +0x40, as the world's objects are.
struct NativeEntry {
    unsigned def, serial;
    float factors[9];
    float origin[3], dir[3], length;
    unsigned flags;
};
static_assert(sizeof(NativeEntry) == 76);
struct NativeRegistry {
    std::vector<NativeEntry> pool = std::vector<NativeEntry>(512);
    std::vector<NativeEntry*> slots = std::vector<NativeEntry*>(512);
    unsigned count = 512;
    NativeEntry* find(unsigned serial) const {
        if (serial == 0) return nullptr;
        for (unsigned i = 0; i < count; ++i)
            if (slots[i]->serial == serial) return slots[i];
        return nullptr;
    }
};
struct NativeQuery {
    float origin[3], dir[3];
    unsigned ignore;
    float max_distance;
};
struct NativeAnswer {
    float distance;
    unsigned object_id, word_a, word_b;
    float normal[3];
    unsigned key;
};
struct NativeObject;
// The shared root sits in a virtual base, as in the game's classes: its distance from the
// object is read through the class table.
struct NativeClass {
    int root_offset;
    int (*takes)(const NativeObject*);
    void (*ray)(const NativeObject*, const NativeQuery&, NativeAnswer&);
};
constexpr unsigned NATIVE_REMOVING = 0x10000;
struct NativeObject {
    const NativeClass* cls;
    unsigned id, flags;
    unsigned char pad0[36];
    unsigned owner;  // +52
    unsigned char pad1[8];
    float pos[3];  // +0x40
    unsigned char pad2[0x100 - 0x4C];
};
static_assert(sizeof(NativeObject) == 0x100 && offsetof(NativeObject, owner) == 52 && offsetof(NativeObject, pos) == OBJ_POS);
struct NativeNode {
    NativeObject* item;
    NativeNode* next;
    bool deleted;
};
int native_takes(const NativeObject*) { return 1; }
void native_ray(const NativeObject* ob, const NativeQuery& q, NativeAnswer& r) {
    const float c[3] = {ob->pos[0] - q.origin[0], ob->pos[1] - q.origin[1], ob->pos[2] - q.origin[2]};
    const float along = c[0] * q.dir[0] + c[1] * q.dir[1] + c[2] * q.dir[2];
    if (along < 0.0f || along > q.max_distance || !(along < r.distance)) return;
    const float off[3] = {c[0] - q.dir[0] * along, c[1] - q.dir[1] * along, c[2] - q.dir[2] * along};
    if (off[0] * off[0] + off[1] * off[1] + off[2] * off[2] > OBJECT_RADIUS * OBJECT_RADIUS) return;
    r.distance = along;
    r.object_id = ob->id;
}
constexpr NativeClass NATIVE_CLASS{0, native_takes, native_ray};
const NativeObject* native_root(const NativeObject* o) {
    return reinterpret_cast<const NativeObject*>(reinterpret_cast<const char*>(o) + o->cls->root_offset);
}
struct NativeWorld {
    std::vector<NativeObject> objs = std::vector<NativeObject>(WORLD_OBJECTS);
    std::vector<NativeNode> nodes = std::vector<NativeNode>(WORLD_OBJECTS);
    NativeNode* buckets[32] = {};
    unsigned walks = 0;
    NativeWorld() {
        // Read through a volatile so the compiler cannot see which class every object has.
        const NativeClass* volatile cls = &NATIVE_CLASS;
        for (unsigned i = 0; i < WORLD_OBJECTS; ++i) {
            NativeObject& o = objs[i];
            o = {};
            o.cls = cls;
            o.id = 1000 + i;
            o.flags = 0x8011;
            o.pos[0] = 600.0f + static_cast<float>(i);
            o.pos[1] = i % 4 == 0 ? 0.0f : 20.0f + static_cast<float>(i);
            NativeNode*& head = buckets[o.id & 31u];
            nodes[i] = {&o, head, false};
            head = &nodes[i];
        }
    }
    void raycast(const NativeQuery& q, NativeAnswer& r) {
        ++walks;
        for (NativeNode* head : buckets)
            for (NativeNode* n = head; n != nullptr; n = n->next) {
                if (n->deleted || (native_root(n->item)->flags & NATIVE_REMOVING) != 0) continue;
                const NativeObject* o = n->item;
                const NativeObject* root = native_root(o);
                if (root->cls->takes(root) == 0) continue;
                if (q.ignore == OBJECT_ID_NONE || (q.ignore != root->id && q.ignore != o->owner)) o->cls->ray(o, q, r);
            }
        if (--walks != 0) return;
        for (NativeNode*& head : buckets)
            for (NativeNode** link = &head; *link != nullptr;) {
                if ((*link)->deleted) *link = (*link)->next;
                else link = &(*link)->next;
            }
    }
};
struct NativeFlyer {
    NativeFlyer* next;
    unsigned shooter, owner, trail, glow, flags;
    float flyby_radius, width_distance, width_scale;
    float pos[3], prev[3], end[3];
    unsigned char hit[32];
};

void BM_NativeSystemUpdate(benchmark::State& st) {
    NativeRegistry reg;
    for (unsigned i = 0; i < 512; ++i) {
        NativeEntry& e = reg.pool[i];
        e = {};
        e.serial = i + 1;
        e.dir[0] = 1.0f;
        e.length = 10.0f;
        reg.slots[i] = &e;
    }
    std::vector<NativeFlyer> shots(256);
    for (unsigned i = 0; i < shots.size(); ++i) {
        shots[i] = {};
        shots[i].next = i + 1 < shots.size() ? &shots[i + 1] : nullptr;
        shots[i].shooter = 1;
        shots[i].owner = 2;
        shots[i].trail = i + 1;
        shots[i].glow = 0;
        shots[i].flyby_radius = 1.0f;
    }
    NativeWorld world;
    const float views[4][3] = {{0.0f, 1000.0f, 0.0f}, {0.0f, 1010.0f, 0.0f}, {0.0f, 1020.0f, 0.0f}, {0.0f, 1030.0f, 0.0f}};
    const float listener[3] = {0.0f, 1000.0f, 0.0f};
    volatile unsigned local_id = 7;
    void (*volatile step)(NativeShot*) = native_step;
    NativeShot dummy{};
    for (auto _ : st) {
        for (NativeFlyer* s = &shots[0]; s != nullptr; s = s->next) {
            if (s->flags & 8u) continue;
            NativeEntry* trail = reg.find(s->trail);
            if (trail == nullptr) continue;
            for (int k = 0; k < 3; ++k) {
                s->prev[k] = s->pos[k];
                s->pos[k] = trail->origin[k] + trail->dir[k] * (trail->length * 0.5f);
            }
            // The trail's width by the distance to the view.
            if (s->width_distance > 0.0f) {
                const float d[3] = {s->pos[0] - views[0][0], s->pos[1] - views[0][1], s->pos[2] - views[0][2]};
                const float ratio = std::min(std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / s->width_distance, 0.0f), 1.0f);
                const float widest = s->width_scale * 0.5f;
                trail->factors[0] = trail->factors[1] = std::min(std::max(ratio * widest, 1.0f), widest);
            }
            // The fly-by sound of someone else's shot: the listener test.
            if (s->owner != local_id) {
                const float d[3] = {s->pos[0] - listener[0], s->pos[1] - listener[1], s->pos[2] - listener[2]};
                benchmark::DoNotOptimize(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= s->flyby_radius * s->flyby_radius);
            }
            // The sweep of the new stretch.
            const float d[3] = {s->pos[0] - s->prev[0], s->pos[1] - s->prev[1], s->pos[2] - s->prev[2]};
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            NativeQuery q{};
            for (int k = 0; k < 3; ++k) {
                q.origin[k] = s->prev[k];
                q.dir[k] = len != 0.0f ? d[k] * (1.0f / len) : 0.0f;
            }
            q.ignore = s->shooter;
            q.max_distance = len;
            NativeAnswer r{len, 0, ~0u, ~0u, {}, 0};
            world.raycast(q, r);
            std::memcpy(s->hit, &r, sizeof s->hit);
            bench::consume(r.object_id);
            // The glow step finds the trail again and measures it against every view.
            if (const NativeEntry* again = reg.find(s->trail)) {
                float best = 1e30f;
                for (const auto& v : views) {
                    float dv[3];
                    for (int k = 0; k < 3; ++k) dv[k] = again->origin[k] + again->dir[k] * again->length * 0.5f - v[k];
                    best = std::min(best, dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
                }
                bench::consume(best);
            }
            step(&dummy);
        }
        for (NativeFlyer* s = &shots[0]; s != nullptr; s = s->next)
            if (s->flags & 8u) s->flags = 0;
    }
}
BENCHMARK(BM_NativeSystemUpdate);

// As the spawn does: each shot's beam found by its serial in the registry's live slots.
void BM_NativeShotSpawnEvict(benchmark::State& st) {
    std::vector<NativeShot>& shots = native_shots();
    std::vector<NativeBeam>& beams = native_beams();
    for (auto _ : st) {
        NativeShot* victim = nullptr;
        float least = 1e30f;
        for (NativeShot* s = &shots[0]; s != nullptr; s = s->next)
            for (const NativeBeam& b : beams)
                if (b.serial == s->serial) {
                    if (b.life < least) least = b.life, victim = s;
                    break;
                }
        bench::consume(victim);
        if (victim != nullptr) beams[victim->serial - 1].life += 1.0f;
    }
}
BENCHMARK(BM_NativeShotSpawnEvict);
}  // namespace
