// The vehicle base's targeting: the target history, the visibility check with its ray and box
// rule, the lock timers, the player-aboard chain test, the speed-scaled levels, the target angles
// and the axis follower, steering toward the target, the aim with lead, the view aim point and
// the zoom presets.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "game/projectiles/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/image_table.h"

namespace entities_vehicle_targeting_unit_test {
namespace {

using namespace vehicle;
namespace cb = controllable;

constexpr u32 S = 0x09400000u;
constexpr u32 SPAN = 0x2000;
constexpr u32 MODEL_AT = size, ID_AT = size + 300;
constexpr u32 FN = S + 0x100;  // code addresses of the test class's methods, 0x10 apart
// Per-object answers of the test class, in the spare words past the record.
constexpr u32 A_CONTROLLER = 0x1800, A_MAY = 0x1804, A_WANTED = 0x1808, A_HOLD = 0x180C, A_REF = 0x1810,
              A_WEAPON = 0x1814, A_HI = 0x1818, A_LO = 0x181C, A_POS = 0x1820, A_AIM = 0x1830, A_TEST = 0x1840,
              A_LOOK = 0x1850, A_WAIM = 0x1880, A_FALLBACK = 0x1890;
constexpr u32 MODEL_HEALTH = 84, MODEL_BOX = 124;
constexpr u32 V_ID = 210, T_ID = 220, B_ID = 230, P_ID = 240;
constexpr u32 NO = OBJECT_ID_NONE;

struct AimCall {
    u32 a2, a3;
    Vec3 origin;
    float speed, console;
};
std::vector<AimCall> g_aims;
std::vector<float> g_query_lengths;
std::vector<Vec3> g_query_dirs;
u32 g_fallbacks, g_weapon_aims;
Vec3 g_block_at;     // where the blocker stops the ray (distance in x)
bool g_blocking;

u32 object_at(u32 i) { return S + 0x1000 + SPAN * i; }
u32 table_of(u32 o) { return o + SPAN - 0x400; }
template <u32 Off>
void answer(CpuContext& c, u32) { c.v0() = rd32(c.a0() + Off); }
template <u32 Off>
void answer_f(CpuContext& c, u32) { c.setf(0, rdf(c.a0() + Off)); }
template <u32 Off>
void address(CpuContext& c, u32) { c.v0() = c.a0() + Off; }
template <u32 Off>
void write_point(CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(c.a0() + Off)); }

enum Slot : u32 {
    M_TARGET, M_SET, M_CONTROLLER, M_MAY, M_WANTED, M_HOLD, M_REF, M_WEAPON, M_HI, M_LO, M_POS, M_AIM, M_TEST,
    M_LOOK, M_WAIM, M_FALLBACK, M_YES, M_QTEST, M_MODEL_POS, M_COUNT
};
constexpr u32 fn(Slot s) { return FN + 0x10 * s; }

class VehicleTargeting : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        guest_fill(S, 0, SPAN * 12);
        g_aims.clear();
        g_query_lengths.clear();
        g_query_dirs.clear();
        g_fallbacks = g_weapon_aims = 0;
        g_blocking = false;
        register_double(fn(M_TARGET), answer<cb::id96.offset>);
        register_double(fn(M_SET), [](CpuContext& c, u32) { set(c.a0(), cb::id96, c.a1()); });
        register_double(fn(M_CONTROLLER), answer<A_CONTROLLER>);
        register_double(fn(M_MAY), answer<A_MAY>);
        register_double(fn(M_WANTED), answer<A_WANTED>);
        register_double(fn(M_HOLD), answer<A_HOLD>);
        register_double(fn(M_REF), answer_f<A_REF>);
        register_double(fn(M_WEAPON), answer<A_WEAPON>);
        register_double(fn(M_HI), answer_f<A_HI>);
        register_double(fn(M_LO), answer_f<A_LO>);
        register_double(fn(M_POS), address<A_POS>);
        register_double(fn(M_LOOK), address<A_LOOK>);
        register_double(fn(M_TEST), write_point<A_TEST>);
        register_double(fn(M_AIM), [](CpuContext& c, u32) {
            g_aims.push_back({c.a2(), c.a3(), vec3_at(c.r[R_T0]), c.getf(15), c.getf(16)});
            vec3_put(c.a1(), vec3_at(c.a0() + A_AIM));
        });
        register_double(fn(M_WAIM), [](CpuContext& c, u32) {
            ++g_weapon_aims;
            vec3_put(c.a1(), vec3_at(c.a0() + A_WAIM));
        });
        register_double(fn(M_FALLBACK), [](CpuContext& c, u32) {
            ++g_fallbacks;
            vec3_put(c.a1(), vec3_at(c.a0() + A_FALLBACK));
        });
        register_double(fn(M_YES), [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(fn(M_MODEL_POS), [](CpuContext& c, u32) { c.v0() = c.a0() + 0x40; });
        // The blocker's ray test: it stops every ray at g_block_at.x.
        register_double(fn(M_QTEST), [](CpuContext& c, u32) {
            g_query_lengths.push_back(get(c.a1(), query::max_distance));
            g_query_dirs.push_back(vec3_at(c.a1() + query::direction));
            if (!g_blocking) return;
            set(c.a2(), qresult::distance, g_block_at.x);
            set(c.a2(), qresult::object_id, B_ID);
        });
        // The blocker's body handle, whose body has no flag set.
        put_word(S + 0x800 + 12, S + 0x880);
        for (u32 table : {u32{entry::active_object_table}, u32{entry::object_id_table}, u32{entry::global_id_table},
                          u32{entry::query_object_table}})
            id_table_init(ctx, table, 3);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the table of every vehicle
        entry::game_delta.set(0.25f);
        entry::visibility_retest_base.set(2.0f);
        entry::visibility_retest_spread.set(0.0f);
        // One view, at the origin, looking along +z.
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        guest_fill(render_ctx_record(0), 0, rctx::size * 2);
        for (u32 i = 0; i < 3; ++i) wrf(render_ctx_record(0) + rctx::rot(i, i), 1.0f);
    }

    // An object laid out like a vehicle: its table holds the test class's methods.
    u32 make(u32 i, u32 id, u32 type = 0x8010) {
        const u32 o = object_at(i), t = table_of(o);
        set(o, world_obj::vtable, t);
        put_word(t - 12, MODEL_AT);
        put_word(t - 16, ID_AT);
        const std::pair<u32, Slot> slots[] = {
            {32, M_MAY},   {56, M_CONTROLLER}, {68, M_WAIM},   {72, M_FALLBACK}, {104, M_LOOK}, {120, M_AIM},
            {124, M_TEST}, {284, M_WANTED},    {288, M_HOLD},  {316, M_POS},     {348, M_TARGET}, {352, M_SET},
            {360, M_REF},  {472, M_WEAPON},    {644, M_HI},    {648, M_LO}};
        for (const auto& [off, s] : slots) put_word(t + off, fn(s));
        set(o + ID_AT, oroot::vtable, t);
        set(o + ID_AT, oroot::id, id);
        set(o + ID_AT, oroot::type_id, (u16)type);
        set(o, cb::id96, NO);
        set(o, cb::soft_target, NO);
        set(o, cone_link_id, NO);
        set(o, ring_next, NO);
        put_word(o + A_CONTROLLER, NO);
        put_word(o + A_MAY, 1);
        put_word(o + A_WANTED, 1);
        for (u32 k = 0; k < 9; ++k) {
            const float one = k % 4 == 0 ? 1.0f : 0.0f;
            wrf(o + cb::aim_rotation + 4 * k, one);
            wrf(o + orientation + 4 * k, one);
            wrf(o + A_LOOK + 4 * k, one);
        }
        return o;
    }
    u32 make_local(u32 i, u32 id) {
        const u32 v = make(i, id);
        set(v, cb::control_flags, cb::LOCAL_CONTROL);
        set(v, cb::input_mapping, S + 0x900);
        return v;
    }
    void box(u32 o, float lo, float hi) {
        for (u32 a = 0; a < 3; ++a) {
            wrf(o + MODEL_AT + MODEL_BOX + 8 * a, lo);
            wrf(o + MODEL_AT + MODEL_BOX + 8 * a + 4, hi);
        }
    }
    // An object the ray queries offer themselves to; it stops every ray while g_blocking.
    void blocker() {
        const u32 o = S + 0x600, t = S + 0x700;
        put_word(o, t);
        put_words(t - 16, {0, 0});
        put_word(t + 0x38, fn(M_YES));
        put_word(t + 0xD4, fn(M_QTEST));
        put_word(o + 4, B_ID);
        put_word(o + 28, 0x2);
        put_word(o + 40, S + 0x800);  // the body it drives, as the object query asks for it
        id_table_insert(ctx, entry::query_object_table, o, Flavour::id_vbase);
    }
    std::vector<u32> history(u32 v) {
        std::vector<u32> ids;
        for (u32 n = get(v, cb::target_history_head); n != 0 && ids.size() < 16; n = rd32(n)) ids.push_back(rd32(n + 8));
        return ids;
    }
};

// ---- Targets ------------------------------------------------------------------------------------
TEST_F(VehicleTargeting, TheHistoryKeepsEachNewTargetOnceAndOnlyWhereTheVehicleIsSteered) {
    const u32 v = make_local(0, V_ID);
    for (u32 id : {5u, 6u, 6u, 5u, 7u}) gcall<entry::vehicle_target_set>(ctx, v, id);
    EXPECT_EQ(history(v), (std::vector<u32>{5, 6, 7}));
    EXPECT_EQ(get(v, cb::id96), 7u);
    const u32 head = get(v, cb::target_history_head), tail = get(v, cb::target_history_tail);
    EXPECT_EQ(rd32(head + 4), 0u);  // links both ways
    EXPECT_EQ(rd32(rd32(tail + 4) + 4), head);
    gcall<entry::vehicle_target_set>(ctx, v, NO);  // no target: nothing recorded
    EXPECT_EQ(history(v).size(), 3u);
    // Steered elsewhere: stored, never recorded.
    const u32 r = make(1, V_ID + 1);
    gcall<entry::vehicle_target_set>(ctx, r, 9u);
    EXPECT_EQ(get(r, cb::id96), 9u);
    EXPECT_TRUE(history(r).empty());
    // A class allocator that gives nothing adds nothing.
    const u32 w = make_local(2, V_ID + 2);
    set(w, Field<u32, 376>{}, fn(M_MAY));
    put_word(w + A_MAY, 0);
    gcall<entry::vehicle_target_set>(ctx, w, 9u);
    EXPECT_TRUE(history(w).empty());
}

TEST_F(VehicleTargeting, TheCheckDropsATargetThatIsGoneRefusesOrIsHidden) {
    blocker();
    const u32 v = make_local(0, V_ID);
    const u32 t = make(1, T_ID, 0x8000);
    box(t, -1.0f, 1.0f);
    id_table_insert(ctx, entry::active_object_table, t, Flavour::id_vbase);
    vec3_put(t + A_TEST, Vec3{0.0f, 0.0f, 10.0f});
    auto check = [&](u32 target) {
        set(v, cb::id96, NO);
        gcall<entry::vehicle_target_set>(ctx, v, target);
        set(v, visibility_countdown, 0.0f);
        gcall<entry::vehicle_target_check>(ctx, v);
        return get(v, cb::id96);
    };
    // Not in the active table: cleared, and its history node goes.
    EXPECT_EQ(check(T_ID + 5), NO);
    EXPECT_TRUE(history(v).empty());
    // Nothing in the way: kept, the countdown restarted from the image's delay.
    EXPECT_EQ(check(T_ID), T_ID);
    EXPECT_FLOAT_EQ(get(v, visibility_countdown), 2.0f);
    ASSERT_FALSE(g_query_lengths.empty());
    EXPECT_FLOAT_EQ(g_query_lengths.back(), 10.0f);
    // Hidden by another object: a plain object whose box holds the hit point still counts as seen;
    // past the box, or an entity type, it does not.
    g_blocking = true;
    g_block_at = Vec3{9.5f, 0, 0};
    box(t, -1.0f, 11.0f);
    EXPECT_EQ(check(T_ID), T_ID);
    box(t, 9.8f, 11.0f);
    EXPECT_EQ(check(T_ID), NO);
    box(t, -1.0f, 11.0f);
    set(t + ID_AT, oroot::type_id, u16{0x8001});
    EXPECT_EQ(check(T_ID), NO);
    // While the countdown runs, or with the vehicle's all-visible bit, no ray is cast.
    const size_t casts = g_query_lengths.size();
    set(v, cb::id96, T_ID);
    set(v, visibility_countdown, 1.0f);
    gcall<entry::vehicle_target_check>(ctx, v);
    set(v, flags_c, NO_STARFIGHTER_FACTOR);
    set(v, visibility_countdown, 0.0f);
    gcall<entry::vehicle_target_check>(ctx, v);
    EXPECT_EQ(get(v, cb::id96), T_ID);
    EXPECT_EQ(g_query_lengths.size(), casts);
    // A target that refuses is dropped without a ray.
    put_word(t + A_MAY, 0);
    EXPECT_EQ(check(T_ID), NO);
    // A target at the view itself: a query of length 0.
    put_word(t + A_MAY, 1);
    set(v, flags_c, 0u);
    g_blocking = false;
    vec3_put(t + A_TEST, Vec3{0, 0, 0});
    EXPECT_EQ(check(T_ID), T_ID);
    EXPECT_EQ(g_query_lengths.back(), 0.0f);
    // A vehicle steered elsewhere sees every target.
    const u32 r = make(2, V_ID + 2);
    set(r, cb::input_mapping, S + 0x900);
    set(r, cb::id96, T_ID);
    box(t, 9.8f, 11.0f);
    g_blocking = true;
    gcall<entry::vehicle_target_check>(ctx, r);
    EXPECT_EQ(get(r, cb::id96), T_ID);
}

// The visibility ray's direction is the offset to the target times the reciprocal of its length
// (not the offset divided by the length: for this offset the two differ in the last bit of y).
TEST_F(VehicleTargeting, TheVisibilityRayTakesTheOffsetTimesTheReciprocalLength) {
    blocker();
    const u32 v = make_local(0, V_ID);
    const u32 t = make(1, T_ID, 0x8000);
    const Vec3 offsets[] = {{3.0f, 5.0f, 7.0f}, {0.3f, 0.7f, 1.1f}, {0.0f, 0.0f, 10.0f}};
    for (const Vec3& d : offsets) {
        SCOPED_TRACE(d.x);
        vec3_put(t + A_TEST, d);
        set(v, visibility_countdown, 0.0f);
        g_query_dirs.clear();
        gcall<entry::vehicle_target_visible>(ctx, v, t);
        ASSERT_EQ(g_query_dirs.size(), 1u);
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), inv = 1.0f / len;
        const Vec3 want{d.x * inv, d.y * inv, d.z * inv};
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g_query_dirs[0][i], want[i]) << i;
    }
}

TEST_F(VehicleTargeting, LockTimersRunDownOnTheSoftTargetAndRestartOnAnyOther) {
    const u32 v = make_local(0, V_ID);
    const u32 w = S + 0xA00, t = make(1, T_ID);
    put_word(v + weapons_1, w);
    put_word(w + 520, 1);
    put_float(w + 152, 3.0f);
    put_float(w + 156, 4.0f);
    id_table_insert(ctx, entry::object_id_table, t, Flavour::id_vbase);
    put_float(t + MODEL_AT + MODEL_HEALTH, 5.0f);
    struct Case {
        u32 target, soft, hold;
        float a, b, health;
        float want_a, want_b;
    };
    const Case cases[] = {
        {T_ID, T_ID, 0, 1.0f, 1.0f, 5.0f, 0.75f, 1.0f},   // the soft target: A runs down
        {T_ID, T_ID, 0, 0.0f, 1.0f, 5.0f, 0.0f, 1.0f},    // ... but not below 0 from 0
        {NO, NO, 0, 1.0f, 1.0f, 5.0f, 1.0f, 1.0f},        // no target at all: left alone
        {T_ID, NO, 1, 1.0f, 1.0f, 5.0f, 1.0f, 0.75f},     // another target, held and alive: B runs
        {T_ID, NO, 1, 1.0f, 1.0f, 0.0f, 3.0f, 4.0f},      // dead: both restart
        {T_ID, NO, 0, 1.0f, 1.0f, 5.0f, 3.0f, 4.0f},      // not held: both restart
        {T_ID + 1, NO, 1, 1.0f, 1.0f, 5.0f, 3.0f, 4.0f},  // gone: both restart
    };
    for (const Case& k : cases) {
        set(v, cb::id96, k.target);
        set(v, cb::soft_target, k.soft);
        put_word(v + A_HOLD, k.hold);
        set(v, lock_timer_a, k.a);
        set(v, lock_timer_b, k.b);
        put_float(t + MODEL_AT + MODEL_HEALTH, k.health);
        gcall<entry::vehicle_lock_timers_update>(ctx, v);
        EXPECT_FLOAT_EQ(get(v, lock_timer_a), k.want_a) << k.target << " " << k.hold << " " << k.health;
        EXPECT_FLOAT_EQ(get(v, lock_timer_b), k.want_b) << k.target << " " << k.hold << " " << k.health;
    }
    // The weapon not locking: nothing moves.
    put_word(w + 520, 0);
    gcall<entry::vehicle_lock_timers_update>(ctx, v);
    EXPECT_FLOAT_EQ(get(v, lock_timer_a), 3.0f);
    // Incomplete while the lock time exceeds the class's reference and a target is held.
    put_float(v + A_REF, 2.0f);
    EXPECT_EQ(gcall<entry::vehicle_lock_incomplete>(ctx, v), 1u);
    put_float(v + A_REF, 3.0f);
    EXPECT_EQ(gcall<entry::vehicle_lock_incomplete>(ctx, v), 0u);
    put_float(v + A_REF, 2.0f);
    set(v, cb::id96, NO);
    EXPECT_EQ(gcall<entry::vehicle_lock_incomplete>(ctx, v), 0u);
}

TEST_F(VehicleTargeting, ThePlayerCountsAsAboardAnywhereAlongTheChain) {
    const u32 a = make(0, V_ID), b = make(1, V_ID + 1), c = make(2, V_ID + 2);
    for (u32 v : {a, b, c}) id_table_insert(ctx, entry::vehicle_state_table, v, Flavour::id_vbase);
    set(a, ring_next, V_ID + 1);
    set(b, ring_next, V_ID + 2);
    set(c, ring_next, V_ID);
    const u32 p = S + 0x200, pt = S + 0x300;
    put_word(p, pt);
    put_word(pt - 12, 0x40);
    put_word(p + 0x40 + 4, P_ID);
    id_table_insert(ctx, entry::global_id_table, p, Flavour::shared);
    auto aboard = [&](u32 on) {
        put_word(p + 28, on);
        return gcall<entry::vehicle_chain_player_aboard>(ctx, a);
    };
    EXPECT_EQ(aboard(V_ID), 0u);  // no controlling player yet
    put_word(a + A_CONTROLLER, P_ID);
    EXPECT_EQ(aboard(V_ID), 1u);
    EXPECT_EQ(aboard(V_ID + 2), 1u);
    EXPECT_EQ(aboard(NO), 0u);
    EXPECT_EQ(aboard(V_ID + 7), 0u);
    set(b, ring_next, V_ID + 9);  // the chain breaks before the player's vehicle
    EXPECT_EQ(aboard(V_ID + 2), 0u);
    // A ring that never comes back to the start ends after as many steps as the table holds.
    set(b, ring_next, V_ID + 2);
    set(c, ring_next, V_ID + 1);
    EXPECT_EQ(aboard(V_ID + 7), 0u);
}

// ---- Levels ---------------------------------------------------------------------------------------
TEST_F(VehicleTargeting, LevelsFollowTheSpeedAcrossTheBand) {
    entry::speed_mix_top.set(1.0f);
    entry::speed_mix_band_min.set(0.5f);
    entry::level_a_top.set(1.0f);
    entry::level_a_band_min.set(0.5f);
    entry::level_b_top_value.set(1.0f);
    entry::level_b_band_min.set(0.5f);
    const u32 v = make(0, V_ID);
    wrf(v + 640, 2.0f);  // level a: scale, starfighter factor, top, away factor
    wrf(v + 644, 3.0f);
    wrf(v + 648, 0.5f);
    wrf(v + 652, 1.0f);
    set(v, level_b_scale, 4.0f);
    set(v, level_b_top, 0.25f);
    struct Case {
        float lo, hi, speed, base;
        float mix, a, b;
    };
    const Case cases[] = {
        {2.0f, 6.0f, 4.0f, 0.2f, 0.6f, 1.5f, 2.5f},     // the middle of the band
        {2.0f, 6.0f, -4.0f, 0.2f, 0.6f, 2.0f, 2.5f},    // backwards: level a takes the signed speed
        {2.0f, 6.0f, 9.0f, 0.2f, 1.0f, 1.0f, 1.0f},     // above the band counts as its top
        {2.0f, 6.0f, 1.0f, 0.2f, 0.2f, 2.0f, 4.0f},     // below: the band's low end
        {-3.0f, 4.0f, 0.0f, 0.2f, 0.2f, 2.0f, 4.0f},    // a negative low end counts as 0
        {2.0f, 2.25f, 4.0f, 0.2f, 0.2f, 1.0f, 1.0f},    // too narrow: the fall-backs
        {2.0f, 6.0f, 4.0f, 3.0f, 1.0f, 1.5f, 2.5f},     // a base above the top is clamped
        {2.0f, 6.0f, 4.0f, -1.0f, 0.5f, 1.5f, 2.5f},    // and one below 0
    };
    for (const Case& k : cases) {
        put_float(v + A_LO, k.lo);
        put_float(v + A_HI, k.hi);
        set(v, speed, k.speed);
        set(v, speed_mix_base, k.base);
        EXPECT_FLOAT_EQ(gcall_f<entry::vehicle_speed_mix>(ctx, v), k.mix) << k.lo << " " << k.hi << " " << k.speed;
        // Level a with nobody aboard takes the away factor (1 here).
        gcall<entry::sound_level_by_speed_a>(ctx, v, S + 0x80);
        EXPECT_FLOAT_EQ(rdf(S + 0x80), k.a) << k.lo << " " << k.hi << " " << k.speed;
        gcall<entry::sound_level_by_speed_b>(ctx, v, S + 0x80);
        EXPECT_FLOAT_EQ(rdf(S + 0x80), k.b) << k.lo << " " << k.hi << " " << k.speed;
    }
    // Level a's factors: the starfighter's (unless its bit says no), and the one for a player not aboard.
    put_float(v + A_LO, 2.0f);
    put_float(v + A_HI, 6.0f);
    set(v, speed, 4.0f);
    wrf(v + 652, 0.5f);
    auto level_a = [&] {
        gcall<entry::sound_level_by_speed_a>(ctx, v, S + 0x80);
        return rdf(S + 0x80);
    };
    EXPECT_FLOAT_EQ(level_a(), 0.75f);
    set(v + ID_AT, oroot::type_id, u16{0x8004});
    EXPECT_FLOAT_EQ(level_a(), 2.25f);
    set(v, flags_c, NO_STARFIGHTER_FACTOR);
    EXPECT_FLOAT_EQ(level_a(), 0.75f);
    // Level b of a vehicle steered here measures its local velocity.
    set(v, cb::control_flags, cb::LOCAL_CONTROL);
    vec3_put(v + local_velocity, Vec3{0.0f, 3.0f, 4.0f});  // length 5
    set(v, speed, 0.0f);
    gcall<entry::sound_level_by_speed_b>(ctx, v, S + 0x80);
    EXPECT_FLOAT_EQ(rdf(S + 0x80), 0.25f * 4.0f + 0.75f * 1.0f);
}

// ---- Angles, follower, steering ----------------------------------------------------------------
TEST_F(VehicleTargeting, TheFollowerMovesAtItsTwoRatesAndHoldsItsLimit) {
    struct Case {
        float v, target, limit, out, back, dt, want;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 5.0f, 2.0f, 1.0f, 0.25f, 0.5f},
        {0.9f, 1.0f, 5.0f, 2.0f, 1.0f, 0.25f, 1.0f},     // snaps onto the target
        {0.5f, 0.0f, 5.0f, 2.0f, 1.0f, 0.1f, 0.3f},      // a target of 0 is not positive: outward rate
        {-0.5f, 0.0f, 5.0f, 2.0f, 1.0f, 0.1f, -0.4f},
        {1.5f, 1.0f, 5.0f, 2.0f, 1.0f, 0.25f, 1.25f},    // back toward a positive target
        {0.0f, 3.0f, 0.5f, 8.0f, 1.0f, 0.25f, 0.5f},     // a limit below the target holds it
        {0.0f, -3.0f, 0.5f, 8.0f, 1.0f, 0.25f, -0.5f},
    };
    for (const Case& k : cases) {
        entry::game_delta.set(k.dt);
        put_float(S + 0x80, k.v);
        const float r = gcall_f<entry::axis_follow_clamped>(ctx, 0u, S + 0x80, k.target, k.limit, k.out, k.back);
        EXPECT_FLOAT_EQ(r, k.want) << k.v << " " << k.target;
        EXPECT_FLOAT_EQ(rdf(S + 0x80), k.want);
    }
}

TEST_F(VehicleTargeting, TargetAnglesAreMeasuredInTheAimFrame) {
    const u32 v = make_local(0, V_ID), t = make(1, T_ID);
    id_table_insert(ctx, entry::active_object_table, t, Flavour::id_vbase);
    vec3_put(v + cb::aim_origin, Vec3{1.0f, 0.0f, 0.0f});
    auto angles = [&](Vec3 at) {
        vec3_put(t + A_AIM, at);
        gcall<entry::vehicle_target_angles_update>(ctx, v);
        return std::pair<float, float>{get(v, target_yaw), get(v, target_pitch)};
    };
    set(v, cb::id96, T_ID);
    EXPECT_EQ(angles(Vec3{1, 0, 5}), (std::pair<float, float>{0.0f, 0.0f}));
    const auto behind = angles(Vec3{1, 0, -5});
    EXPECT_FLOAT_EQ(behind.first, 3.14159274f);
    EXPECT_FLOAT_EQ(behind.second, 3.14159274f);
    const auto side = angles(Vec3{2, 1, 1});
    EXPECT_FLOAT_EQ(side.first, std::atan2(1.0f, 1.0f));
    EXPECT_FLOAT_EQ(side.second, std::atan2(1.0f, 1.0f));
    // Remote, or not wanted by the class: the angles stay.
    put_word(v + A_WANTED, 0);
    angles(Vec3{1, 0, 5});
    EXPECT_FLOAT_EQ(get(v, target_yaw), side.first);
    put_word(v + A_WANTED, 1);
    set(v, cb::control_flags, 0u);
    angles(Vec3{1, 0, 5});
    EXPECT_FLOAT_EQ(get(v, target_yaw), side.first);
    // A target that is gone gives 0 for both.
    set(v, cb::control_flags, cb::LOCAL_CONTROL);
    set(v, cb::id96, T_ID + 3);
    gcall<entry::vehicle_target_angles_update>(ctx, v);
    EXPECT_EQ(get(v, target_yaw), 0.0f);
    EXPECT_EQ(get(v, target_pitch), 0.0f);
    // The form with a given target asks nothing of the vehicle.
    set(v, cb::control_flags, 0u);
    vec3_put(t + A_AIM, Vec3{1, 0, -5});
    gcall<entry::vehicle_target_angles_to>(ctx, v, t);
    EXPECT_FLOAT_EQ(get(v, target_yaw), 3.14159274f);
}

TEST_F(VehicleTargeting, SteeringTurnsTowardTheTargetWithOppositeConventionsPerAxis) {
    entry::steer_scale.set(1.0f);
    entry::steer_bound.set(1.0f);
    entry::steer_yaw_forward.set(1.0f);
    entry::steer_yaw_floor.set(-1.0f);
    entry::steer_pitch_forward.set(1.0f);
    entry::steer_pitch_floor.set(-1.0f);
    const u32 v = make(0, V_ID), t = make(1, T_ID);
    id_table_insert(ctx, entry::object_id_table, t, Flavour::id_vbase);
    set(v, cb::id96, T_ID);
    auto steer = [&](Vec3 at) {
        vec3_put(t + A_AIM, at);
        gcall<entry::target_steer_yaw>(ctx, v);
        gcall<entry::target_steer_pitch>(ctx, v);
        return std::pair<float, float>{get(v, steer_yaw), get(v, steer_pitch)};
    };
    EXPECT_EQ(steer(Vec3{0, 0, 5}), (std::pair<float, float>{0.0f, 0.0f}));   // ahead
    EXPECT_EQ(steer(Vec3{0, 0, -5}), (std::pair<float, float>{0.0f, 0.0f}));  // behind
    const auto side = steer(Vec3{0.5f, 0.5f, 5.0f});
    EXPECT_GT(side.first, 0.0f);
    EXPECT_LT(side.second, 0.0f);
    EXPECT_NEAR(side.first, std::atan2(0.5f, 5.0f), 1e-4f);
    const auto far_side = steer(Vec3{5.0f, -5.0f, -1.0f});  // a wide angle meets the bound
    EXPECT_FLOAT_EQ(far_side.first, 1.0f);
    EXPECT_FLOAT_EQ(far_side.second, 1.0f);
    // With a group-0 weapon the class's weapon aim point is used.
    put_word(v + weapons_0, S + 0xA00);
    vec3_put(v + A_WAIM, Vec3{-0.5f, 0.0f, 5.0f});
    const auto weapon = steer(Vec3{0.5f, 0.5f, 5.0f});
    EXPECT_EQ(g_weapon_aims, 2u);
    EXPECT_LT(weapon.first, 0.0f);
    EXPECT_EQ(weapon.second, 0.0f);
    // A target that is gone clears both axes.
    set(v, cb::id96, T_ID + 1);
    EXPECT_EQ(steer(Vec3{0.5f, 0.5f, 5.0f}), (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(gcall_f<entry::steer_angle_scale>(ctx, 3.0f), 1.0f);
}

// ---- Aim and zoom ---------------------------------------------------------------------------------
TEST_F(VehicleTargeting, TheAimLeadsTheTargetAndFallsBackOutsideTheCone) {
    entry::lead_speed_floor.set(1.0f);
    entry::lead_speed_fallback.set(50.0f);
    entry::lead_cone_floor.set(0.5f);
    entry::lead_console_value.set(0.125f);
    float speed = 20.0f;
    image_table_put(entry::tracer_style_speed_scale.addr, {f2u(1.0f)});  // the weapon's shot speed as it is
    const u32 v = make(0, V_ID), t = make(1, T_ID, 0x8005), item = S + 0xA00;
    // The vehicle carries the weapon; without a model the muzzle is the vehicle's position.
    set(item, weapon::carrier, v);
    vec3_put(v + A_POS, Vec3{0.0f, 0.0f, 1.0f});
    vec3_put(v + A_FALLBACK, Vec3{7, 7, 7});
    const u32 out = S + 0x80;
    auto aim = [&](Vec3 at) {
        vec3_put(t + A_AIM, at);
        set(item, weapon::launch_speed, speed);
        gcall<entry::weapon_lead_aim_point>(ctx, v, out, t, item);
        return vec3_at(out);
    };
    const Vec3 a = aim(Vec3{0.0f, 1.0f, 9.0f});
    EXPECT_EQ(a.z, 9.0f);
    EXPECT_EQ(g_fallbacks, 0u);
    ASSERT_EQ(g_aims.size(), 1u);
    EXPECT_EQ(g_aims[0].a3, 1u);
    EXPECT_EQ(g_aims[0].origin.z, 1.0f);
    EXPECT_EQ(g_aims[0].speed, 20.0f);
    EXPECT_EQ(g_aims[0].console, 0.125f);
    // Too slow a projectile: the stand-in speed.
    speed = 0.5f;
    aim(Vec3{0.0f, 1.0f, 9.0f});
    EXPECT_EQ(g_aims.back().speed, 50.0f);
    // Outside the cone, or at the muzzle itself: the class's own point.
    EXPECT_EQ(aim(Vec3{9.0f, 0.0f, 1.0f}).x, 7.0f);
    EXPECT_EQ(aim(Vec3{0.0f, 0.0f, 1.0f}).x, 7.0f);
    EXPECT_EQ(g_fallbacks, 2u);
    // A soldier, with a weapon that says so, is aimed at its model's position.
    put_word(item + 520, 0x8000);
    const u32 model = t + MODEL_AT;
    put_word(model, S + 0xB00);
    put_word(S + 0xB00 + 28, fn(M_MODEL_POS));
    vec3_put(model + 0x40, Vec3{3, 4, 5});
    const size_t asked = g_aims.size();
    EXPECT_EQ(aim(Vec3{0, 0, 9}).y, 4.0f);
    EXPECT_EQ(g_aims.size(), asked);
}

TEST_F(VehicleTargeting, ZoomPresetsWrapBothWaysAndTheZoomEndsOnThePreset) {
    const u32 v = make(0, V_ID), w = S + 0xA00;
    put_word(v + A_WEAPON, w);
    for (u32 i = 0; i < 4; ++i) put_float(w + 316 + 4 * i, 1.0f + (float)i);
    put_word(w + 312, 3);
    auto step = [&](u32 from, i32 by) {
        put_word(w + 332, from);
        gcall<entry::weapon_zoom_step>(ctx, v, (u32)by);
        return rd32(w + 332);
    };
    EXPECT_EQ(step(2, 1), 0u);
    EXPECT_EQ(step(0, -1), 2u);
    EXPECT_EQ(step(1, 1), 2u);
    EXPECT_EQ(step(1, 0), 1u);
    EXPECT_FLOAT_EQ(get(v, zoom_chosen), 2.0f);
    // A count past the four presets the weapon has is held at four.
    put_word(w + 312, 9);
    EXPECT_EQ(step(3, 1), 0u);
    EXPECT_EQ(step(0, -1), 3u);
    EXPECT_FLOAT_EQ(get(v, zoom_chosen), 4.0f);
    // No presets or no weapon: nothing changes.
    put_word(w + 312, 0);
    EXPECT_EQ(step(1, 1), 1u);
    EXPECT_FLOAT_EQ(get(v, zoom_chosen), 4.0f);
    // The approach at the image's rate, ending exactly on the preset.
    entry::zoom_rate.set(4.0f);
    set(v, zoom_current, 1.0f);
    std::vector<float> seen;
    for (int i = 0; i < 4; ++i) {
        gcall<entry::zoom_approach>(ctx, v);
        seen.push_back(get(v, zoom_current));
    }
    EXPECT_EQ(seen, (std::vector<float>{2.0f, 3.0f, 4.0f, 4.0f}));
    set(v, zoom_chosen, 1.5f);
    gcall<entry::zoom_approach>(ctx, v);
    EXPECT_EQ(get(v, zoom_current), 3.0f);
    gcall<entry::zoom_approach>(ctx, v);
    gcall<entry::zoom_approach>(ctx, v);
    EXPECT_EQ(get(v, zoom_current), 1.5f);
    // The view value by views and aspect.
    entry::zoom_view_plain.set(3.0f);
    entry::zoom_view_split.set(6.0f);
    entry::zoom_view_single.set(9.0f);
    EXPECT_FLOAT_EQ(gcall_f<entry::zoomed_view_value>(ctx, v), 2.0f);
    entry::render_aspect_is_unit.set(1);
    EXPECT_FLOAT_EQ(gcall_f<entry::zoomed_view_value>(ctx, v), 6.0f);
    entry::view_count.set(2);
    EXPECT_FLOAT_EQ(gcall_f<entry::zoomed_view_value>(ctx, v), 4.0f);
}

TEST_F(VehicleTargeting, TheViewAimPointCastsFromAheadOfThePlayersView) {
    entry::view_aim_offset.set(1.0f);
    const u32 v = make(0, V_ID), out = S + 0x80;
    vec3_put(v + A_POS, Vec3{0.0f, 3.0f, 4.0f});
    gcall<entry::view_aim_point>(ctx, v, out);
    EXPECT_FLOAT_EQ(vec3_at(out).y, 3.0f);  // no player: the vehicle's own position
    const u32 p = S + 0x200, pt = S + 0x300;
    put_word(p, pt);
    put_word(pt - 12, 0x40);
    put_word(p + 0x40 + 4, P_ID);
    id_table_insert(ctx, entry::global_id_table, p, Flavour::shared);
    put_word(v + A_CONTROLLER, P_ID);
    put_word(p + 92, 1);  // view 1 is not in use: the current view stays
    set(v, cb::aim_far, 20.0f);
    gcall<entry::view_aim_point>(ctx, v, out);
    EXPECT_EQ(entry::view_index.get(), 0u);
    // Nothing in the way: the full range past the start, 5 + 1 ahead of the view.
    EXPECT_FLOAT_EQ(vec3_at(out).z, 26.0f);
    // A second view in use is made current and cast from.
    entry::view_count.set(2);
    const u32 second = render_ctx_record(1);
    for (u32 i = 0; i < 3; ++i) wrf(second + rctx::rot(i, i), 1.0f);
    set(second, rctx::pos_x, 10.0f);
    gcall<entry::view_aim_point>(ctx, v, out);
    EXPECT_EQ(entry::view_index.get(), 1u);
    EXPECT_EQ(entry::view_current.get(), second);
    EXPECT_FLOAT_EQ(vec3_at(out).x, 10.0f);
}

}  // namespace
}  // namespace entities_vehicle_targeting_unit_test
