// A strike's choice of target over a level of 300 replicated objects: the score walk over the
// entity table (16 entities of the striker's own side, none scoring), the aim ray that meets
// nothing, then the box walk over the object lists in which half of the objects sit out (test a),
// a quarter lie beyond the reach and a quarter reach the box test and lie beside the aim box, so
// that nothing is chosen and every object is looked at. Second, the motion targets of 64 running
// components per frame (the displacement toward the reference, the blended rotation, the
// position and the completion test). Each has a native yardstick of the same shape: host records,
// the same walks (the release of each hold looks for marked entries, the object lists' only when
// the walk could not show there are none), every class method a call through a pointer, the
// matrix-to-quaternion conversion with its branch for each largest diagonal element, and the
// port's own arcsine and sine.
//   ondrel_bench --benchmark_filter=StrikeAcquire
#include <benchmark/benchmark.h>
#include <array>
#include <cmath>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "runtime/core/float_math.h"
#include "tests/entities/components/strike_values.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 DATA = 0x09200000u;
constexpr u32 ETBL = DATA, RTBL = DATA + 0x400, OVT_OUT = DATA + 0x800, OVT_FAR = DATA + 0xC00,
              OVT_SIDE = DATA + 0x1000, COMP_T = DATA + 0x1400;
constexpr u32 ROT = DATA + 0x1800, SHAPE = DATA + 0x1900, STRIKE = DATA + 0x1A00;
// The 16 entities of the target benchmark end at DATA + 0xC000, below the objects. The 64 of the
// motion benchmark end at DATA + 0x24000, past OBJS, which works because that benchmark lays out
// no objects. Using both in one run needs a higher OBJS.
constexpr u32 ENTS = DATA + 0x4000, ESTRIDE = 0x800, OBJS = DATA + 0x20000, OSTRIDE = 0x100;
constexpr u32 ROOT = 0x40, OPOS = 0x80;  // inside each object: its one base, its position
constexpr u32 EPOS = 0x700, EROT = 0x720;  // inside each entity: its position and rotation
// The addresses below are 4 apart and only serve as keys: ready binds each to a host function, and
// the class tables store them as method pointers.
constexpr u32 FN = 0x08A33000u;
constexpr u32 F_ZERO = FN, F_ONE = FN + 4, F_EPOS = FN + 8, F_EROT = FN + 12, F_TEAM1 = FN + 16, F_TEAM2 = FN + 20,
              F_OPOS = FN + 24, F_ROT = FN + 28, F_SHAPE = FN + 32;
constexpr u32 ENTITIES = 16, OBJECTS = 300, COMPONENTS = 64;
constexpr u32 ROTATION_TARGET = 0x10000;
constexpr float RANGE = 10.0f;

// Clears the integer result and the float result, so one function can fill table slots of either
// return type.
void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void one(CpuContext& c, u32) { c.v0() = 1; }
void epos(CpuContext& c, u32) { c.v0() = c.a0() + EPOS; }
void erot(CpuContext& c, u32) { c.v0() = c.a0() + EROT; }
void team1(CpuContext& c, u32) { c.v0() = 1; }
void team2(CpuContext& c, u32) { c.v0() = 2; }
// The call arrives with the address of the base, ROOT bytes into the object, so ROOT is taken off
// before the position's offset is added: for an object at X, a0 is X + 0x40 and the result X +
// 0x80.
void opos(CpuContext& c, u32) { c.v0() = c.a0() - ROOT + OPOS; }
void rot(CpuContext& c, u32) { c.v0() = ROT; }
void shape(CpuContext& c, u32) { c.v0() = SHAPE; }

u32 entity_at(u32 i) { return ENTS + ESTRIDE * i; }
u32 object_at(u32 i) { return OBJS + OSTRIDE * i; }
// Object i: sits out (i % 4 < 2), beyond the reach (3) or beside the aim box (4th of each four).
u32 object_kind(u32 i) { return i % 4 < 2 ? 0u : i % 4 == 2 ? 1u : 2u; }
Vec3 object_place(u32 i) {
    const float a = 0.37f * (float)i;
    return object_kind(i) == 1 ? Vec3{std::cos(a) * 30.0f, 0.0f, std::sin(a) * 30.0f}
                               : Vec3{4.0f + 0.01f * (float)i, 0.0f, 3.0f};
}
float yaw_of(u32 i) { return 0.1f * (float)i; }

void put_identity(u32 m) {
    for (u32 k = 0; k < 9; ++k) wrf(m + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
}
// Row-major rotation about y. The third column (s, 0, c) is the facing direction, so yaw 0 faces
// +z.
void put_yaw(u32 m, float a) {
    const float c = std::cos(a), s = std::sin(a);
    const float v[9] = {c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c};
    for (u32 k = 0; k < 9; ++k) wrf(m + 4 * k, v[k]);
}

void set_constants() {
    strike_values::put(RANGE);
    entry::game_delta.set(1.0f / 60.0f);
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
    entry::component_blend_linear_above.set(0.9995f);
    entry::component_turn_rate_reference.set(1.0f);
    entry::component_reach_full.set(1.0f);
    entry::component_reach_slack.set(0.001f);
    entry::component_pose_full.set(1.0f);
    entry::component_pose_slack.set(0.001f);
    entry::component_approach_slow_within.set(1.0f);
    entry::component_approach_slow_offset.set(0.5f);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{F_ZERO, zero}, {F_ONE, one}, {F_EPOS, epos}, {F_EROT, erot}, {F_TEAM1, team1},
                               {F_TEAM2, team2}, {F_OPOS, opos}, {F_ROT, rot}, {F_SHAPE, shape}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    set_constants();
    // Starts 0x20 below the first table because words are also stored at negative offsets from a
    // table. The range runs to DATA + 0x1BE0 and so covers the tables, ROT, SHAPE and STRIKE; it
    // has to come before any of them is written.
    guest_fill(ETBL - 0x20, 0, 0x1C00);
    // Each slot first gets a harmless default, so a method not named below still lands on a bound
    // function. The specific slots are written afterwards and would be lost if the order were
    // swapped.
    for (u32 s = 0; s < 0x300; s += 4) wr32(ETBL + s, F_ZERO);
    for (u32 s = 0; s < 0x100; s += 4) {
        wr32(RTBL + s, F_ONE), wr32(COMP_T + s, F_ZERO);
        for (u32 vt : {OVT_OUT, OVT_FAR, OVT_SIDE}) wr32(vt + s, F_ZERO), wr32(vt + 0x100 + s, F_ZERO);
    }
    // The words at -16 and -12 give the distance from the object's start to its bases. They must
    // agree with where build_entities stores the second table pointer; for the objects below both
    // words are ROOT, where their single base lies.
    wr32(ETBL - 16, soldier::REPLICATED_AT);
    wr32(ETBL - 12, soldier::MODEL_AT);
    wr32(ETBL + 316, F_EPOS), wr32(ETBL + 312, F_EROT), wr32(ETBL + 104, F_EROT), wr32(ETBL + 88, F_TEAM1);
    wr32(ETBL + 116, F_ONE);
    for (u32 vt : {OVT_OUT, OVT_FAR, OVT_SIDE}) {
        wr32(vt - 16, ROOT), wr32(vt - 12, ROOT);
        wr32(vt + 88, F_TEAM2);
        // This slot is the active test, and it alone tells the sitting-out objects from the rest:
        // OVT_OUT answers 0, the other two answer 1.
        wr32(vt + 0x100 + 56, vt == OVT_OUT ? F_ZERO : F_ONE);
        wr32(vt + 0x100 + 28, F_OPOS), wr32(vt + 0x100 + 32, F_ROT), wr32(vt + 0x100 + 84, F_SHAPE);
    }
    put_identity(ROT);
    wr32(SHAPE + 20, SHAPE + 0x40);
    // Bounds are stored as a minimum and maximum per axis, 8 bytes from one axis to the next,
    // giving a cube of side 1 around the object's position. g_shape repeats these numbers for the
    // native walk.
    for (u32 k = 0; k < 3; ++k) wrf(SHAPE + 0x40 + 100 + 8 * k, -0.5f), wrf(SHAPE + 0x40 + 104 + 8 * k, 0.5f);
    gcall<entry::soldier_file_static_init_ctor>(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    id_table_init(ctx, entry::object_list, 2);
    return true;
}

// The striker and its own side (entity 0 strikes), each with a holder and one running component.
void build_entities(CpuContext& ctx, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const u32 e = entity_at(i);
        guest_fill(e, 0, ESTRIDE);
        wr32(e, ETBL);
        wr32(e + soldier::REPLICATED_AT, RTBL);
        set(e + soldier::REPLICATED_AT, oroot::id, 100 + i);
        set(e + soldier::REPLICATED_AT, oroot::type_id, u16{soldier::TYPE_ID});
        set(e, soldier::health, 50.0f);
        // Entities stand on a grid eight wide, one unit apart: entity 10 is at (2, 0, 1) with a
        // yaw of 1.0.
        vec3_put(e + EPOS, Vec3{(float)(i % 8), 0.0f, (float)(i / 8)});
        put_yaw(e + EROT, yaw_of(i));
        // The holder is allocated on the guest heap, so ready must have set the heap up before
        // this runs.
        const u32 holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
        gcall<entry::component_holder_init>(ctx, holder, e);
        set(e, controllable::components, holder);
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, e);
    }
}

void BM_StrikeAcquireTarget(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_entities(ctx, ENTITIES);
    // The striker must stand at the origin facing +z, since object_place and the expectation that
    // nothing is chosen are worked out from there.
    put_identity(entity_at(0) + EROT);
    vec3_put(entity_at(0) + EPOS, Vec3{0.0f, 0.0f, 0.0f});
    guest_fill(STRIKE, 0, 0x100);
    wrf(STRIKE + 232, 1.0f);
    for (u32 i = 0; i < OBJECTS; ++i) {
        const u32 o = object_at(i), k = object_kind(i);
        guest_fill(o, 0, OSTRIDE);
        wr32(o, k == 0 ? OVT_OUT : k == 1 ? OVT_FAR : OVT_SIDE);
        // The base's table lies 0x100 after the object's own, matching the pairs of tables filled
        // in ready.
        wr32(o + ROOT, (k == 0 ? OVT_OUT : k == 1 ? OVT_FAR : OVT_SIDE) + 0x100);
        set(o + ROOT, oroot::id, 1000 + i);
        set(o + ROOT, oroot::type_id, u16(0x8010 + i % 8));
        vec3_put(o + OPOS, object_place(i));
        id_table_insert(ctx, entry::object_id_table, o, Flavour::id_vbase);
        keyed_lists_insert(ctx, entry::object_keyed_lists, o, Flavour::id_vbase);
    }
    // Routing was on for the set-up calls and goes off only once everything is inserted, so the
    // timed calls run under the other setting.
    dispatch_route_built_calls(false);
    u32 found = 0;
    for (auto _ : st) found += gcall<entry::strike_acquire_target>(ctx, STRIKE, entity_at(0));
    if (found != 0) st.SkipWithError("a target was chosen");
    st.SetItemsProcessed(st.iterations() * OBJECTS);
}
BENCHMARK(BM_StrikeAcquireTarget);

// ---- The yardstick ------------------------------------------------------------------------------
struct Box {
    float half[3], centre[3], axis[3][3];
};
struct NObject;
struct NObjectMethods {
    u32 (*active)(const NObject&);
    u32 (*team)(const NObject&);
    const float* (*position)(const NObject&);
    const float* (*rotation)(const NObject&);
    const float* (*shape)(const NObject&);
};
struct NObject {
    const NObjectMethods* m;
    u32 id;
    u16 type;
    bool removing = false, deleted = false;
    float p[3];
};
struct NEntity;
struct NEntityMethods {
    const float* (*position)(const NEntity&);
    const float* (*rotation)(const NEntity&);
    u32 (*team)(const NEntity&);
};
struct NEntity {
    const NEntityMethods* m;
    u32 id;
    bool removing = false;
    float p[3], r[9];
};
const float g_identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float g_shape[6] = {-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f};

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Half the length the box covers along l. For a cube of half size 0.5 and l = (1, 0, 0) this is
// 0.5. l need not have unit length, because the centre distance it is compared with scales by the
// same factor.
float shadow(const Box& b, const float* l) {
    float s = 0.0f;
    for (u32 i = 0; i < 3; ++i) s += b.half[i] * std::fabs(dot(b.axis[i], l));
    return s;
}
// Separating-axis test: two boxes are apart exactly when some axis among the three of each box and
// the nine cross products shows a gap between their shadows. The six cheap face axes go first, so
// most misses end early.
bool overlap(const Box& a, const Box& b) {
    const float d[3] = {b.centre[0] - a.centre[0], b.centre[1] - a.centre[1], b.centre[2] - a.centre[2]};
    // Boxes that just touch count as overlapping. The negated comparison makes a NaN count as a
    // gap, so broken input gives no overlap.
    auto sep = [&](const float* l) { return !(std::fabs(dot(d, l)) <= shadow(a, l) + shadow(b, l)); };
    for (u32 i = 0; i < 3; ++i)
        if (sep(a.axis[i]) || sep(b.axis[i])) return false;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) {
            const float* u = a.axis[i];
            const float* v = b.axis[j];
            const float l[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            // Nearly parallel edges give a cross product close to zero, whose direction is mostly
            // rounding noise, so it is passed over; the face axes already cover that case. The
            // limit is relative to the edge lengths and corresponds to an angle of about 0.001
            // radians.
            if (!(dot(l, l) <= 1e-6f * dot(u, u) * dot(v, v)) && sep(l)) return false;
        }
    return true;
}
// bounds holds minimum and maximum pairs and k must be 0.5 for half sizes: -0.5 and 0.5 give 0.5.
// The matrix is row-major, so axis i is its column i.
void fill_box(Box& b, const float* bounds, const float* centre, const float* m, float k) {
    for (u32 i = 0; i < 3; ++i) {
        b.half[i] = (bounds[2 * i + 1] - bounds[2 * i]) * k;
        b.centre[i] = centre[i];
        for (u32 r = 0; r < 3; ++r) b.axis[i][r] = m[3 * r + i];
    }
}

void BM_StrikeAcquireTargetNative(benchmark::State& st) {
    static const NObjectMethods out{[](const NObject&) { return 0u; }, [](const NObject&) { return 2u; },
                                    [](const NObject& o) { return (const float*)o.p; },
                                    [](const NObject&) { return g_identity; }, [](const NObject&) { return g_shape; }};
    // Shares every method with out except the active test, so the two kinds differ only in where
    // the walk drops them.
    static const NObjectMethods in{[](const NObject&) { return 1u; }, out.team, out.position, out.rotation, out.shape};
    static const NEntityMethods em{[](const NEntity& e) { return (const float*)e.p; },
                                   [](const NEntity& e) { return (const float*)e.r; }, [](const NEntity&) { return 1u; }};
    // The buckets keep pointers into this vector, so it is sized once here and must not grow
    // later; the same holds for objs and groups.
    std::vector<NEntity> ents(ENTITIES);
    std::vector<std::vector<NEntity*>> buckets(16);
    for (u32 i = 0; i < ENTITIES; ++i) {
        NEntity& e = ents[i];
        e.m = &em, e.id = 100 + i;
        e.p[0] = (float)(i % 8), e.p[1] = 0.0f, e.p[2] = (float)(i / 8);
        for (u32 k = 0; k < 9; ++k) e.r[k] = g_identity[k];
        // The ids 100 to 115 are sixteen consecutive numbers, so each bucket receives exactly one
        // entity.
        buckets[e.id & 15].push_back(&e);
    }
    ents[0].p[0] = ents[0].p[2] = 0.0f;
    std::vector<NObject> objs(OBJECTS);
    std::vector<std::vector<NObject*>> groups(8);
    for (u32 i = 0; i < OBJECTS; ++i) {
        NObject& o = objs[i];
        o.m = object_kind(i) == 0 ? &out : &in, o.id = 1000 + i, o.type = u16(0x8010 + i % 8);
        const Vec3 p = object_place(i);
        o.p[0] = p.x, o.p[1] = p.y, o.p[2] = p.z;
        // Grouping by i % 8 also sorts by kind: groups 0, 1, 4 and 5 sit out, 2 and 6 are beyond
        // the reach, 3 and 7 reach the box test.
        groups[i % 8].push_back(&o);
    }
    std::vector<NObject*> ray_list;  // what the aim ray is tested against: nothing
    // Volatile forces a real read each time; otherwise the comparison with marks_before could be
    // folded away and the walk's last check would cost nothing.
    volatile u32 marks = 0;          // entries marked by removals (none here)
    const NEntity& self = ents[0];
    const float aim_x = 0.0f, aim_z = 1.0f, k = 0.5f;
    u32 found = 0;
    for (auto _ : st) {
        // Scores: another side's entity, ahead and within reach, would score.
        const NEntity* best = nullptr;
        float best_score = 0.0f;
        for (auto& b : buckets)
            for (NEntity* o : b) {
                // Every entity answers team 1, the striker included, so all sixteen stop here and
                // no score is computed.
                if (o->removing || o->m->team(*o) == self.m->team(self)) continue;
                const float* q = o->m->position(*o);
                const float dx = q[0] - self.p[0], dz = q[2] - self.p[2];
                // The score is 3 at no distance and 2 at RANGE. The later limit of 1.75
                // corresponds to a squared distance of 125, about 11.2 units.
                const float v = 3.0f - (dx * dx + dz * dz) / (RANGE * RANGE);
                if (v > best_score) best = o, best_score = v;
            }
        if (best != nullptr && best_score > 1.75f) {
            found += best->id;
            bench::consume(found);
            continue;
        }
        const float* p = self.m->position(self);
        const float* r = self.m->rotation(self);
        const float eye[3] = {p[0], p[1] + 1.5f, p[2]};
        const float d[3] = {r[0] * aim_x + r[2] * aim_z, r[3] * aim_x + r[5] * aim_z, r[6] * aim_x + r[8] * aim_z};
        for (NObject* o : ray_list) benchmark::DoNotOptimize(dot(o->p, d));
        const float* m = self.m->rotation(self);
        // With the striker at the origin the centre is (0, -1.75, 5). The bounds below then give
        // half sizes 1, 2 and 2.5, so the aim box spans x from -1 to 1 and z from 2.5 to 7.5.
        const float c[3] = {p[0] + m[2] * 0.5f * RANGE, p[1] - 1.75f, p[2] + m[8] * 0.5f * RANGE};
        const float local[6] = {-1.0f, 1.0f, 0.0f, 4.0f, 0.0f, k * RANGE};
        Box aim_box, other;
        fill_box(aim_box, local, c, m, k);
        const NObject* chosen = nullptr;
        const u32 marks_before = marks;
        bool met_marked = false;
        for (auto& g : groups) {
            for (NObject* s : g) {
                if (s->deleted) {
                    met_marked = true;
                    continue;
                }
                // The active test comes first, so the 150 objects sitting out cost one indirect
                // call each. The types in use run from 0x8010 to 0x8017, so none is dropped for
                // its type.
                if (s->m->active(*s) == 0 || s->type == 0x8005 || s->m->team(*s) == self.m->team(self)) continue;
                const float* q = s->m->position(*s);
                const float gap[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
                // The 75 far objects leave here, 900 against a limit of 100. Written as a negated
                // less-than, it also drops a NaN distance.
                if (!(dot(gap, gap) < RANGE * RANGE)) continue;
                const float* b = s->m->shape(*s);
                const float* n = s->m->rotation(*s);
                // Middle of the bounds in the object's own frame, turned into the world below. It
                // is zero for this symmetric cube, but the work is kept.
                const float lc[3] = {(b[0] + b[1]) * k, (b[2] + b[3]) * k, (b[4] + b[5]) * k};
                const float w[3] = {q[0] + dot(n, lc), q[1] + dot(n + 3, lc), q[2] + dot(n + 6, lc)};
                fill_box(other, b, w, n, k);
                // Object 3 has its centre at x = 4.03 while the half widths add up to 1.5, so the
                // first axis already separates the boxes.
                if (!overlap(aim_box, other)) continue;
                const float v[3] = {w[0] - eye[0], w[1] - eye[1], w[2] - eye[2]};
                benchmark::DoNotOptimize(std::sqrt(dot(v, v)));
                chosen = s;
                break;
            }
            // The break above only leaves the current group; this one ends the whole walk.
            if (chosen != nullptr) break;
        }
        found += chosen != nullptr ? chosen->id : 0u;
        bench::consume(found);
        // Both holds end: each table's marked entries are looked for and unlinked; the object
        // lists only when the walk stopped early, met a marked entry or something was marked.
        if (chosen != nullptr || met_marked || marks != marks_before)
            for (auto& g : groups)
                for (NObject* s : g) bench::consume(s->deleted);
        for (auto& b : buckets)
            for (NEntity* e : b) bench::consume(e->removing);
        // Makes the compiler assume the records may have changed, so the next iteration reads them
        // again instead of reusing earlier results.
        benchmark::ClobberMemory();
    }
    if (found != 0) st.SkipWithError("a target was chosen");
    st.SetItemsProcessed(st.iterations() * OBJECTS);
}
BENCHMARK(BM_StrikeAcquireTargetNative);

// ---- The motion targets of 64 running components --------------------------------------------------
void BM_StrikeAcquireMotionTargets(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_entities(ctx, COMPONENTS);
    std::vector<u32> comps;
    for (u32 i = 0; i < COMPONENTS; ++i) {
        const u32 e = entity_at(i), holder = get(e, controllable::components);
        const u32 c = gcall<entry::cxx_operator_new>(ctx, acomp::size);
        // The table pointer, flags and reference are written after this call, so nothing the
        // initialiser stores can replace them.
        gcall<entry::component_base_init>(ctx, c, holder, 1000u);
        set(c, acomp::vtable, COMP_T);
        set(c, acomp::flags, ROTATION_TARGET);
        vec3_put(c + acomp::reference_position, Vec3{5.0f, 0.0f, 5.0f});
        // The target is 1.5 radians of yaw ahead of the entity, stored as a quaternion and
        // therefore by half angle. For entity 0, h = 0.75 gives (0, 0.682, 0, 0.732).
        const float h = 0.5f * (yaw_of(i) + 1.5f);
        wrf(c + acomp::reference_rotation, 0.0f), wrf(c + acomp::reference_rotation + 4, std::sin(h));
        wrf(c + acomp::reference_rotation + 8, 0.0f), wrf(c + acomp::reference_rotation + 12, std::cos(h));
        set(holder, compholder::current, c);
        comps.push_back(c);
    }
    const u32 out = DATA + 0x1C00;
    dispatch_route_built_calls(false);
    gcall<entry::component_anim_rotation>(ctx, comps[0], out + 16);
    for (auto _ : st)
        for (const u32 c : comps) {
            gcall<entry::component_move_vector>(ctx, c, out);
            gcall<entry::component_anim_rotation>(ctx, c, out + 16);
            gcall<entry::component_anim_position>(ctx, c, out + 64);
            benchmark::DoNotOptimize(gcall<entry::component_base_is_done>(ctx, c));
        }
    if ((get(comps[0], acomp::flags) & acomp::TURNED) != 0) st.SkipWithError("the turn finished");
    st.SetItemsProcessed(st.iterations() * COMPONENTS);
}
BENCHMARK(BM_StrikeAcquireMotionTargets);

struct Q {
    float x, y, z, w;
};
// Takes a row-major rotation matrix. Each branch divides by four times the component it found to
// be large, which keeps the divisor away from zero. For the identity the trace is 3, s is 4 and
// the result is (0, 0, 0, 1).
Q quat_of(const float* m) {
    const float t = m[0] + m[4] + m[8];
    if (t > 0.0f) {
        const float s = std::sqrt(t + 1.0f) * 2.0f;
        return Q{(m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s, 0.25f * s};
    }
    // Otherwise the largest diagonal element's component comes first (a half turn has trace -1).
    if (m[0] >= m[4] && m[0] >= m[8]) {
        const float s = std::sqrt(1.0f + m[0] - m[4] - m[8]) * 2.0f;
        return Q{0.25f * s, (m[1] + m[3]) / s, (m[2] + m[6]) / s, (m[7] - m[5]) / s};
    }
    // Reached by real input here: a yaw a has trace 1 + 2 cos a, which is not positive for
    // entities 21 to 41 (yaw 2.1 to 4.1). Their m[4] is 1 and the largest, so they end in this
    // branch.
    if (m[4] >= m[8]) {
        const float s = std::sqrt(1.0f + m[4] - m[0] - m[8]) * 2.0f;
        return Q{(m[1] + m[3]) / s, 0.25f * s, (m[5] + m[7]) / s, (m[2] - m[6]) / s};
    }
    const float s = std::sqrt(1.0f + m[8] - m[0] - m[4]) * 2.0f;
    return Q{(m[2] + m[6]) / s, (m[5] + m[7]) / s, 0.25f * s, (m[3] - m[1]) / s};
}
float qd(Q a, Q b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// Spherical blend from a to b along the shorter way. A negative dot product means b is written
// with the opposite sign for the same rotation, so its weight is negated at the end rather than b
// itself.
Q blend(Q a, Q b, float t) {
    float d = qd(a, b);
    const bool opposed = d < 0.0f;
    const float c = std::fabs(d);
    float wa = 1.0f - t, wb = t;
    // Above this limit the sine used as divisor gets close to zero, so the plain linear weights
    // stay. That also keeps a dot product rounded to just over 1 out of the arcsine.
    if (c < 0.9995f) {  // the same arcsine and sines the game's port computes with
        const float half_pi = 1.5707963f;
        // th is the angle between the quaternions as a fraction of a quarter turn. For 0.75
        // radians and t = 1/60 the weights come to about 0.987 and 0.018.
        const float th = 1.0f - FloatMath::float_asin(c) / half_pi, s = FloatMath::float_sin(th * half_pi);
        wa = FloatMath::float_sin(wa * th * half_pi) / s, wb = FloatMath::float_sin(wb * th * half_pi) / s;
    }
    if (opposed) wb = -wb;
    Q q{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    const float l = qd(q, q);
    // Linear weights do not keep unit length, so the result is scaled back. A zero quaternion is
    // returned as it is, to avoid dividing by zero.
    if (l != 0.0f) {
        const float k = 1.0f / std::sqrt(l);
        q = Q{q.x * k, q.y * k, q.z * k, q.w * k};
    }
    return q;
}
// Inverse of quat_of, in the same row-major layout. It does not normalise, so q must have unit
// length.
void mat_of(Q q, float* m) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float v[9] = {1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y,
                        2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x,
                        2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y};
    for (u32 k = 0; k < 9; ++k) m[k] = v[k];
}

struct NComp;
struct NCompMethods {
    u32 (*follows)(const NComp&, u32);
};
struct NComp {
    const NCompMethods* m;
    NEntity* e;
    u32 flags;
    float ref_p[3], entered_p[3], speed;
    Q ref;
};

void BM_StrikeAcquireMotionTargetsNative(benchmark::State& st) {
    static const NCompMethods cm{[](const NComp&, u32) { return 0u; }};
    static const NEntityMethods em{[](const NEntity& e) { return (const float*)e.p; },
                                   [](const NEntity& e) { return (const float*)e.r; }, [](const NEntity&) { return 1u; }};
    std::vector<NEntity> ents(COMPONENTS);
    std::vector<NComp> comps(COMPONENTS);
    for (u32 i = 0; i < COMPONENTS; ++i) {
        NEntity& e = ents[i];
        e.m = &em;
        e.p[0] = (float)(i % 8), e.p[1] = 0.0f, e.p[2] = (float)(i / 8);
        const float c = std::cos(yaw_of(i)), s = std::sin(yaw_of(i));
        const float r[9] = {c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c};
        for (u32 k = 0; k < 9; ++k) e.r[k] = r[k];
        const float h = 0.5f * (yaw_of(i) + 1.5f);
        comps[i] = NComp{&cm, &e, ROTATION_TARGET, {5.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, 0.0f,
                         Q{0.0f, std::sin(h), 0.0f, std::cos(h)}};
    }
    const float dt = 1.0f / 60.0f;
    std::array<float, 32> out{};
    for (auto _ : st) {
        for (NComp& c : comps) {
            // An entity being removed counts as none: displacement and rotation are skipped and
            // the component reports done.
            NEntity* e = c.e->removing ? nullptr : c.e;
            if (e != nullptr) {  // displacement toward the reference
                if (c.m->follows(c, 0) == 0) {
                    const float* p = e->m->position(*e);
                    float dx = c.ref_p[0] - p[0], dz = c.ref_p[2] - p[2];
                    const float len = std::sqrt(dx * dx + dz * dz);
                    // Entity 45 stands at (5, 0, 5), exactly on the reference, so the zero length
                    // does occur; without this guard its direction would be NaN.
                    if (len != 0.0f) dx /= len, dz /= len;
                    float sp = c.speed;
                    if (len < 1.0f) sp *= (len + 0.5f) * (len + 0.5f);
                    out[0] = dx * sp, out[1] = 0.0f, out[2] = dz * sp;
                }
            }
            if ((c.flags & ROTATION_TARGET) != 0 && e != nullptr) {  // the rotation
                const Q q = blend(quat_of(e->m->rotation(*e)), c.ref, dt);
                mat_of(q, &out[4]);
                // The absolute value is needed because q and -q are the same rotation. One step
                // leaves about 1.475 of the 1.5 radians, a dot product near 0.74, so the limit of
                // 0.999 is not met.
                const bool reached = std::fabs(qd(q, c.ref)) >= 1.0f - 0.001f;
                // TURNED is cleared and decided anew each frame. As the blended matrix goes to out
                // and not back into the entity, each frame starts from the same angle and does the
                // same work.
                c.flags = (c.flags & ~acomp::TURNED) | (reached ? acomp::TURNED : 0u);
            }
            benchmark::DoNotOptimize(c.m->follows(c, 1));  // the position (no model) and the completion test
            const bool done = e == nullptr || (c.flags & acomp::FINISHED) != 0 || c.m->follows(c, 1) != 0;
            bench::consume(done);
        }
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * COMPONENTS);
}
BENCHMARK(BM_StrikeAcquireMotionTargetsNative);
}  // namespace
