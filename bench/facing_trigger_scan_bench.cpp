// One frame of 64 facing triggers, each scanning 128 controllers: the walk of the controllers'
// table, the volume test of each controlled object's position, one lookup of the object in the
// entities' table, and the nose test of a starfighter or the heading test of anything else. Every
// object is inside and faces the trigger's way, so every test runs to its end and marks. Beside
// it, the same work as a plain C++ loop over host arrays, for the cost the guest layout adds.
//
// The triggers, controllers and objects are laid out by hand (the trigger's tables with the offset
// of its volume part and its real box test, an object class whose position and rotation queries
// answer from the object).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_guest.h"
#include "game/animation/skeletal/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/math/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/facing.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 OBJ_VT = S + 0x400, FN = S + 0x500, BOX = S + 0x600;
constexpr u32 TRIGGERS = S + 0x1000, TRIGGER_STRIDE = 256, TRIGGER_COUNT = 64;
constexpr u32 CONTROLLERS = TRIGGERS + TRIGGER_STRIDE * TRIGGER_COUNT, CONTROLLER_STRIDE = 256, CONTROLLER_COUNT = 128;
constexpr u32 OBJECTS = CONTROLLERS + CONTROLLER_STRIDE * CONTROLLER_COUNT, OBJECT_STRIDE = 256;
constexpr u32 END = OBJECTS + OBJECT_STRIDE * CONTROLLER_COUNT;
constexpr u32 VB = ftrig::VOLUME_AT;
constexpr u32 O_POS = 0x60, O_ROT = 0x70;
constexpr float TURN = 6.28318548f;

void answer_position(CpuContext& c, u32) { c.v0() = c.a0() + O_POS; }
void answer_rotation(CpuContext& c, u32) { c.v0() = c.a0() + O_ROT; }

float heading_of(u32 i) { return 0.05f * static_cast<float>(i % 7); }
bool starfighter(u32 i) { return i % 2 == 0; }

// The time one trigger's scan takes (shown in seconds with an SI prefix: "2.1u" is 2100 ns).
void per_trigger(benchmark::State& st) {
    st.counters["per_trigger"] = benchmark::Counter(static_cast<double>(st.iterations()) * TRIGGER_COUNT,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, answer_position}, {FN + 4, answer_rotation}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    guest_fill(S, 0, END - S);
    entry::facing_turn.set(TURN);
    entry::facing_fold_at.set(TURN / 2);
    entry::facing_fold_base.set(TURN);
    entry::facing_nose_scale.set(1.0f);
    entry::facing_tolerance_unit.set(1.0f);
    entry::obb_contains_identity_w.set(1.0f);
    image_table_put(entry::facing_trigger_vtable - 12, {VB});
    image_table_put(entry::facing_trigger_volume_vtable + 0x98, {guest_entry_address(entry::saved_box_trigger_point_inside)});
    const float bounds[6] = {-1, 100, -1, 100, -1, 100}, quat[4] = {0, 0, 0, 1};
    for (u32 i = 0; i < 6; ++i) wrf(BOX + 4 * i, bounds[i]);
    for (u32 i = 0; i < 4; ++i) wrf(BOX + 24 + 4 * i, quat[i]);
    for (u32 i = 0; i < TRIGGER_COUNT; ++i) {
        const u32 t = TRIGGERS + TRIGGER_STRIDE * i, vb = t + VB;
        wr32(t, entry::facing_trigger_vtable);
        wr32(vb, entry::facing_trigger_volume_vtable);
        set(vb, oroot::id, 7000 + i);
        set(vb, sbt::value, ftrig::SCAN_CONTROLLERS);
        set(vb, sbt::count, 1);
        set(vb, sbt::boxes, BOX);
        set(t, ftrig::tolerance, 1.0f);
        set(t, ftrig::team_filter, ftrig::EVERY_TEAM);
        mat3_put(t + ftrig::ROTATION, matrix_from_euler(0.0f, 0.1f, 0.0f));
    }
    wr32(OBJ_VT - 16, 0);
    wr32(OBJ_VT - 12, 0);
    wr32(OBJ_VT + 0x14, FN);
    wr32(OBJ_VT + 0x18, FN + 4);
    gcall<entry::session_player_statics_ctor>(ctx);  // the controllers' table
    id_table_init(ctx, entry::entity_id_table, 6);
    for (u32 i = 0; i < CONTROLLER_COUNT; ++i) {
        const u32 c = CONTROLLERS + CONTROLLER_STRIDE * i, o = OBJECTS + OBJECT_STRIDE * i;
        wr32(c + 4, 100 + i);
        set(c, facing_scan::controlled_id, 2000 + i);
        set(c, facing_scan::team, i % 2);
        id_table_insert(ctx, entry::player_table_e, c, Flavour::game);
        wr32(o, OBJ_VT);
        wr32(o + 4, 2000 + i);
        set(o, oroot::type_id, starfighter(i) ? facing_scan::STARFIGHTER : u16{0x10});
        set(o, facing_scan::vitality, 1.0f);
        for (u32 k = 0; k < 3; ++k) wrf(o + O_POS + 4 * k, static_cast<float>(i % 50));
        mat3_put(o + O_ROT, starfighter(i) ? matrix_from_euler(heading_of(i), 0.1f, 0.0f) : matrix_from_euler(0.0f, heading_of(i), 0.0f));
        id_table_insert(ctx, entry::entity_id_table, o, Flavour::id_vbase);
    }
    return true;
}

void BM_FacingTriggerScan(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st)
        for (u32 i = 0; i < TRIGGER_COUNT; ++i) gcall<entry::facing_trigger_scan>(ctx, TRIGGERS + TRIGGER_STRIDE * i);
    per_trigger(st);
    for (u32 i = 0; i < CONTROLLER_COUNT; ++i)
        if (get(OBJECTS + OBJECT_STRIDE * i, ftrig::mark) != 7000 + TRIGGER_COUNT - 1) st.SkipWithError("an object was not marked");
    dispatch_route_built_calls(false);
}
BENCHMARK(BM_FacingTriggerScan);

// The same tests on host arrays: positions, rotations, kinds and vitality side by side.
struct HostObject {
    float pos[3];
    Mat3 rot;
    bool starfighter;
    float life;
    u32 team, mark;
};

void BM_FacingTriggerScanPlain(benchmark::State& st) {
    std::vector<HostObject> objects(CONTROLLER_COUNT);
    for (u32 i = 0; i < CONTROLLER_COUNT; ++i) {
        HostObject& o = objects[i];
        for (float& p : o.pos) p = static_cast<float>(i % 50);
        o.rot = starfighter(i) ? matrix_from_euler(heading_of(i), 0.1f, 0.0f) : matrix_from_euler(0.0f, heading_of(i), 0.0f);
        o.starfighter = starfighter(i);
        o.life = 1.0f;
        o.team = i % 2;
        o.mark = 0;
    }
    const Mat3 r = matrix_from_euler(0.0f, 0.1f, 0.0f);
    const float limit = 1.0f;
    for (auto _ : st) {
        for (u32 t = 0; t < TRIGGER_COUNT; ++t) {
            for (HostObject& o : objects) {
                bool inside = true;
                for (const float p : o.pos) inside = inside && p >= -1.0f && p <= 100.0f;
                if (!inside || !(o.life > 0.0f)) continue;
                bool faces;
                if (o.starfighter) {
                    float d = r.m[2] * o.rot.m[2] + r.m[5] * o.rot.m[5] + r.m[8] * o.rot.m[8];
                    d = d > 1.0f ? 1.0f : d < -1.0f ? -1.0f : d;
                    faces = (1.0f - vq::asin_q(d)) * vq::QUARTER_TURN <= limit;
                } else {
                    float h = facing_wrap(euler_from_matrix(r).y, euler_from_matrix(o.rot).y, TURN);
                    if (h > TURN / 2) h = TURN - h;
                    faces = h < limit;
                }
                if (faces) o.mark = 7000 + t;
            }
        }
        benchmark::DoNotOptimize(objects.data());
    }
    per_trigger(st);
    for (const HostObject& o : objects)
        if (o.mark != 7000 + TRIGGER_COUNT - 1) st.SkipWithError("an object was not marked");
}
BENCHMARK(BM_FacingTriggerScanPlain);
}  // namespace
