// The brain services of the kind-C nodes: the velocity request, the approach speed and region
// pull around the owner's position, the look direction and the hold of a ground vehicle's aim,
// the tracker reset, the owner accessors and the session-dependent tuning values.
#include <cmath>
#include <limits>
#include <tuple>
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/flow/session/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/session/messages/entries.h"
#include "tests/support/guest_fixture.h"

namespace logic_kind_c_brain_unit_test {
namespace {

constexpr u32 AREA = 0x09A20000u;
constexpr u32 BRAIN = AREA, OWNER = AREA + 0x400, OWNER_VT = AREA + 0x800;
constexpr u32 VEC = AREA + 0x940, VEC2 = AREA + 0x950, TRACKER = AREA + 0xA00, ENTRY = AREA + 0xA40;
constexpr u32 VEHICLE = AREA + 0x4000, VEHICLE_VT = AREA + 0x4800, FN = AREA + 0xD00;
constexpr u32 BODY = 0x200, RECORD = 0x40;  // where the owner's two bases lie (+32 is the controller word)
constexpr u32 UNIT_ID = 3300;
// Words of a test entity: relative to its body, position, rotation and velocity; relative to the
// entity, the id it targets.
constexpr u32 E_POS = 0x80, E_ROT = 0xA0, E_VEL = 0x100, E_TARGET = 0x180;
constexpr u32 CANDIDATES = AREA + 0x1000;  // 0x400 apart

class KindCBrainTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        for (u32 i = 0; i < 0x400; i += 4) put_word(BRAIN + i, 0);
        for (u32 i = 0; i < 0x400; i += 4) put_word(OWNER + i, 0);
        set(BRAIN, node_brain::owner, OWNER);
        set(BRAIN, node_brain::unit_id, UNIT_ID);
        set(BRAIN, node_brain::speed_min, 2.0f);
        set(BRAIN, node_brain::speed_max, 10.0f);
        put_word(OWNER, OWNER_VT);
        put_word(OWNER_VT - 12, BODY);
        put_word(OWNER_VT - 16, RECORD);
        put_word(OWNER + BODY, OWNER_VT);
        put_word(OWNER_VT + 0x14, FN);
        // Every entity's body answers its position and rotation from words of its own.
        put_word(OWNER_VT + 0x18, FN + 16);
        put_word(OWNER_VT + 0xBC, FN + 32);
        put_word(OWNER_VT + 0x38, FN + 48);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = c.a0() + E_POS; });
        register_double(FN + 16, [](CpuContext& c, u32) { c.v0() = c.a0() + E_ROT; });
        register_double(FN + 32, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + E_TARGET); });
        register_double(FN + 48, [](CpuContext& c, u32) { c.v0() = c.a0() + E_VEL; });
        vec3_put(OWNER + BODY + E_POS, Vec3{1, 2, 3});
        for (u32 i = 0; i < 9; ++i) put_float(OWNER + BODY + E_ROT + 4 * i, i == 8 ? 1.0f : 0.0f);  // forward +z
        // The ground vehicle of the brain's unit, its turret aimed with the primary pitch; the
        // built getters read its angles.
        for (u32 i = 0; i < 0x800; i += 4) put_word(VEHICLE + i, 0);
        put_word(VEHICLE, VEHICLE_VT);
        put_word(VEHICLE_VT - 16, RECORD);
        set(VEHICLE + RECORD, oroot::id, UNIT_ID);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_vehicle_type_descriptor);
        gcall<entry::vehicle_entity_register_ctor>(ctx);  // the table of every ground vehicle
        set(VEHICLE, gveh::turret_mode, gveh::MODE_NONE);
        set(VEHICLE, gveh::turret_pitch, 0.25f);
        entry::brain_yaw_wrap_above.set(3.0f);
        entry::brain_yaw_wrap_turn.set(6.0f);
    }
    // Candidate i with `id` at (x, 2, 3), targeting `target`, in the high id range or not.
    u32 candidate(u32 i, u32 id, float x, u32 target = UNIT_ID, bool high = true) {
        const u32 e = CANDIDATES + 0x400 * i;
        for (u32 o = 0; o < 0x400; o += 4) put_word(e + o, 0);
        put_word(e, OWNER_VT);
        put_word(e + BODY, OWNER_VT);
        set(e + RECORD, oroot::id, id);
        vec3_put(e + BODY + E_POS, Vec3{x, 2, 3});
        put_word(e + E_TARGET, target);
        put_word(e + 32, high ? 1000u : 999u);  // its controller: a player's or none
        return e;
    }
    Vec3 at(u32 a) { return vec3_at(a); }
    void hold(u32 flag) { gcall<entry::brain_hold_set>(ctx, BRAIN, flag); }
    u32 owner_flags() { return get(OWNER, vehicle_owner::flags); }
};

TEST_F(KindCBrainTest, VelocityRequest) {
    struct Case {
        Vec3 v;
        u32 cruise, unclamped;
        float speed;
        Vec3 dir;
    } cases[] = {
        {{0, 0, 0}, 1, 0, 0.0f, {0, 0, 0}},
        {{0, 3, 4}, 0, 0, 5.0f, {0, 0.6f, 0.8f}},
        {{0, 30, 40}, 0, 0, 10.0f, {0, 0.6f, 0.8f}},
        {{0, 30, 40}, 1, 1, 50.0f, {0, 0.6f, 0.8f}},
    };
    for (const Case& c : cases) {
        set(BRAIN, node_brain::speed, -1.0f);
        vec3_put(VEC, c.v);
        gcall<entry::brain_move_vec>(ctx, BRAIN, VEC, c.cruise, c.unclamped);
        EXPECT_EQ(get(BRAIN, node_brain::speed_wanted), c.speed);
        EXPECT_EQ(get(BRAIN, node_brain::speed), c.cruise ? c.speed : -1.0f);
        const Vec3 d = at(BRAIN + node_brain::move_dir);
        EXPECT_FLOAT_EQ(d.x, c.dir.x);
        EXPECT_FLOAT_EQ(d.y, c.dir.y);
        EXPECT_FLOAT_EQ(d.z, c.dir.z);
    }
}

// The approach speed stays between the lowest and twice the highest speed; the pull is 0 below
// its threshold and the fourth power of the largest scaled distance above it.
TEST_F(KindCBrainTest, ApproachSpeedAndRegionPull) {
    entry::brain_approach_gain.set(0.01f);
    struct Speed {
        Vec3 p, v;
        float want;
    } speeds[] = {
        {{1, 2, 3}, {0, 0, 0}, 2.0f},      // nothing to cover, standing target: the lowest speed
        {{1, 2, 3}, {0, 3, 4}, 5.0f},      // the target's own speed
        {{4, 6, 3}, {0, 3, 4}, 7.5f},      // 5 + 0.01 * 25 * 10
        {{101, 2, 3}, {0, 0, 0}, 20.0f},   // far away: twice the highest
        {{1, 2, 3}, {0, 300, 0}, 20.0f},
    };
    for (const Speed& s : speeds) {
        vec3_put(VEC, s.p);
        vec3_put(VEC2, s.v);
        EXPECT_FLOAT_EQ(gcall_f<entry::brain_approach_speed>(ctx, BRAIN, VEC, VEC2), s.want);
    }
    entry::brain_pull_scale.set(0.5f);
    entry::brain_pull_threshold.set(1.0f);
    vec3_put(VEC2, Vec3{4, 8, 2});  // extents: scaled to 2, 4, 1
    struct Pull {
        Vec3 centre;
        float want;
    } pulls[] = {
        {{1, 2, 3}, 0.0f},     // at the centre
        {{2, 2, 3.9f}, 0.0f},  // inside: the largest ratio 0.9, its fourth power below 1
        {{1, 2, 1}, 16.0f},    // z: 2 / 1
        {{5, 2, 3}, 16.0f},    // x: 4 / 2
        {{1, 14, 3}, 81.0f},   // y: 12 / 4
    };
    for (const Pull& p : pulls) {
        vec3_put(VEC, p.centre);
        EXPECT_FLOAT_EQ(gcall_f<entry::brain_region_pull>(ctx, BRAIN, VEC, VEC2), p.want);
    }
}

// Holding marks the owner's aim as taken; letting go hands the owner the vehicle's angles when
// the unit's vehicle is listed, the yaw wrapped above its limit. The held value again is no change.
TEST_F(KindCBrainTest, HoldAndLook) {
    set(OWNER, vehicle_owner::flags, 0x100u);
    hold(1);
    EXPECT_EQ(owner_flags(), 0x108u);
    EXPECT_EQ(get(BRAIN, node_brain::mode) & node_brain::HOLD, node_brain::HOLD);
    set(OWNER, vehicle_owner::flags, 0x100u);
    hold(1);  // already held: not even the owner's word changes
    EXPECT_EQ(owner_flags(), 0x100u);
    set(OWNER, vehicle_owner::flags, 0x108u);
    hold(0);  // the unit's vehicle is not listed: only the mark goes
    EXPECT_EQ(owner_flags(), 0x100u);
    EXPECT_EQ(get(OWNER, vehicle_owner::aim_pitch), 0.0f);
    EXPECT_EQ(get(BRAIN, node_brain::mode) & node_brain::HOLD, 0u);

    id_table_insert(ctx, entry::ground_vehicle_table, VEHICLE, Flavour::id_vbase);
    for (const auto& [yaw, want] : {std::pair<float, float>{1.0f, 1.0f}, {3.5f, -2.5f}}) {
        set(VEHICLE, gveh::turret_yaw, yaw);
        hold(1);
        hold(0);
        EXPECT_EQ(get(BRAIN, node_brain::hold_pitch), 0.25f);
        EXPECT_EQ(get(BRAIN, node_brain::hold_yaw), want);
        EXPECT_EQ(get(OWNER, vehicle_owner::aim_pitch), 0.25f);
        EXPECT_EQ(get(OWNER, vehicle_owner::aim_yaw), want);
        EXPECT_EQ(owner_flags(), 0x100u);
    }
    // Looking lets go of the hold and keeps the unit direction, or a zero one as it is.
    hold(1);
    vec3_put(VEC, Vec3{0, 0, -2});
    gcall<entry::brain_look_at>(ctx, BRAIN, VEC);
    EXPECT_EQ(get(BRAIN, node_brain::mode), node_brain::LOOK);
    EXPECT_EQ(owner_flags(), 0x100u);
    EXPECT_EQ(at(BRAIN + node_brain::look_dir).z, -1.0f);
    vec3_put(VEC, Vec3{0, 0, 0});
    gcall<entry::brain_look_at>(ctx, BRAIN, VEC);
    EXPECT_EQ(at(BRAIN + node_brain::look_dir).z, 0.0f);
}

// The tracker reset empties the current entry; a tracker without one only takes the value.
TEST_F(KindCBrainTest, TrackerClearWithAndWithoutAnEntry) {
    set(BRAIN, node_brain::tracker, TRACKER);
    EXPECT_EQ(gcall<entry::brain_tracker_get>(ctx, BRAIN), TRACKER);
    vec3_put(entry::vec3_zero, Vec3{7, 8, 9});  // whatever the image holds there
    for (u32 i = 0; i < target_entry::size; i += 4) put_word(ENTRY + i, 0x5555u);
    set(TRACKER, target_tracker::entry, ENTRY);
    ctx.setf(12, 1.5f);
    gcall<entry::tracker_clear>(ctx, TRACKER);
    EXPECT_EQ(get(TRACKER, target_tracker::value), 1.5f);
    EXPECT_EQ(get(ENTRY, target_entry::object_id), 999u);
    EXPECT_EQ(get(ENTRY, target_entry::index), -1);
    for (const u32 a : {target_entry::word_0.at(ENTRY), target_entry::word_8.at(ENTRY), target_entry::word_16.at(ENTRY),
                        target_entry::word_20.at(ENTRY), target_entry::word_24.at(ENTRY), target_entry::word_52.at(ENTRY),
                        target_entry::word_56.at(ENTRY)})
        EXPECT_EQ(rd32(a), 0u) << a - ENTRY;
    for (const u32 p : {ENTRY + target_entry::point_a, ENTRY + target_entry::point_b}) {
        EXPECT_EQ(at(p).x, 7.0f);
        EXPECT_EQ(at(p).z, 9.0f);
    }
    set(TRACKER, target_tracker::entry, 0u);
    ctx.setf(12, -4.0f);
    gcall<entry::tracker_clear>(ctx, TRACKER);
    EXPECT_EQ(get(TRACKER, target_tracker::value), -4.0f);
}

// The tracker's entry for an object is what its view sensor holds of that source, found by the
// walk that leaves the table as it was; a tracker without a view sensor holds nothing.
TEST_F(KindCBrainTest, TrackerFindsItsViewSensorsPercept) {
    constexpr u32 VIEW = AREA + 0xE00, PERCEPTS = AREA + 0x3000;
    gcall<entry::view_sensor_ctor>(ctx, VIEW, 0u);
    const u32 table = VIEW + view_sensor::table;
    for (u32 i = 0; i < 3; ++i) {
        const u32 p = PERCEPTS + 0x40 * i;
        put_word(p + 4, 40 + i);
        id_table_push(ctx, table, p, 40 + i);
    }
    set(TRACKER, target_tracker::view, VIEW);
    for (const auto& [id, want] : {std::pair<u32, u32>{41, PERCEPTS + 0x40}, {42, PERCEPTS + 0x80}, {43, 0}, {999, 0}}) {
        EXPECT_EQ(gcall<entry::tracker_find_entry>(ctx, TRACKER, id), want) << id;
        EXPECT_EQ(get(table, idtab::walks), 0u);
    }
    set(TRACKER, target_tracker::view, 0u);
    EXPECT_EQ(gcall<entry::tracker_find_entry>(ctx, TRACKER, 41u), 0u);
}

TEST_F(KindCBrainTest, OwnerAccessorsAndFlag) {
    EXPECT_EQ(gcall<entry::kind_c_owner_get>(ctx, BRAIN), OWNER);
    set(OWNER, node_entity::word_292, 0xF0u);
    gcall<entry::owner_flag292_set>(ctx, BRAIN, 3u);
    EXPECT_EQ(get(OWNER, node_entity::word_292), 0xF1u);
    gcall<entry::owner_flag292_set>(ctx, BRAIN, 2u);
    EXPECT_EQ(get(OWNER, node_entity::word_292), 0xF0u);
}

// Session value 0 and 2 pick their own values, any other the third.
TEST_F(KindCBrainTest, SessionSelectors) {
    entry::chase_limit_first.set(10.0f);
    entry::chase_limit_third.set(30.0f);
    entry::chase_limit_other.set(99.0f);
    entry::reengage_wait_first.set(1.0f);
    entry::reengage_wait_third.set(3.0f);
    entry::reengage_wait_other.set(9.0f);
    entry::net_session_networked.set(1);
    entry::net_host_handler.set(0);
    struct Case {
        i32 value;
        float chase, wait;
    } cases[] = {{0, 10.0f, 1.0f}, {2, 30.0f, 3.0f}, {1, 99.0f, 9.0f}, {3, 99.0f, 9.0f}, {-1, 99.0f, 9.0f}};
    for (const Case& c : cases) {
        entry::session_value_remote.set((u32)c.value);
        EXPECT_EQ(gcall_f<entry::session_pick_chase_limit>(ctx), c.chase) << c.value;
        EXPECT_EQ(gcall_f<entry::session_pick_reengage_wait>(ctx), c.wait) << c.value;
    }
}

// A known threat is kept within the widened limits; a new one is picked within the plain ones,
// from the objects that target the brain's unit and lie in the high id range.
TEST_F(KindCBrainTest, ThreatSearchWithHysteresis) {
    const u32 table = entry::flyer_companions_by_id;
    id_table_init(ctx, table, 2);
    entry::logic_cvar_e.set(10.0f);     // sight distance
    entry::pilot_cone_cos.set(0.5f);    // the forward cone the test leaves out
    entry::brain_threat_widen.set(1.5f);
    const u32 a = candidate(0, 7001, 9.0f);
    const u32 other = candidate(1, 7002, 2.0f, UNIT_ID + 1);  // targets someone else
    const u32 low = candidate(2, 7003, 2.0f, UNIT_ID, false);
    for (const u32 e : {a, other, low}) id_table_insert(ctx, table, e, Flavour::id_vbase);
    const u32 word = VEC;
    struct Step {
        const char* what;
        u32 id_before;
        float a_x;
        u32 want, id_after;
    } steps[] = {
        {"picked within range", 999, 9.0f, a, 7001},
        {"kept beyond the plain range", 7001, 13.0f, a, 7001},
        {"not picked there", 999, 13.0f, 0, 999},
        {"lost beyond the widened range", 7001, 16.0f, 0, 999},
        {"an unknown id is dropped", 6000, 9.0f, a, 7001},
    };
    for (const Step& st : steps) {
        vec3_put(a + BODY + E_POS, Vec3{1.0f + st.a_x, 2, 3});
        put_word(word, st.id_before);
        EXPECT_EQ(gcall<entry::brain_find_threat>(ctx, BRAIN, word), st.want) << st.what;
        EXPECT_EQ(rd32(word), st.id_after) << st.what;
        EXPECT_EQ(get(table, idtab::walks), 0u) << st.what;
    }
    // Straight ahead the forward cone leaves it out.
    vec3_put(a + BODY + E_POS, Vec3{1, 2, 8});
    put_word(word, 999);
    EXPECT_EQ(gcall<entry::brain_find_threat>(ctx, BRAIN, word), 0u);
}

TEST_F(KindCBrainTest, ChaseSpeedModeAndZone) {
    entry::brain_pursuit_factor.set(1.5f);  // slow 2, fast 10: between 3 and 15
    const u32 t = candidate(0, 7001, 0.0f);
    ctx.setf(0, -1.0f);
    EXPECT_EQ(gcall_f<entry::brain_chase_speed>(ctx, BRAIN, 0u), 10.0f);
    for (const auto& [v, want] : {std::pair<Vec3, float>{{0, 0, 0}, 3.0f}, {{0, 6, 8}, 10.0f}, {{0, 60, 80}, 15.0f}}) {
        vec3_put(t + E_VEL, v);
        EXPECT_EQ(gcall_f<entry::brain_chase_speed>(ctx, BRAIN, t), want);
    }
    set(BRAIN, node_brain::mode_argument, 55u);
    gcall<entry::brain_mode_set>(ctx, BRAIN, 1u);
    EXPECT_EQ(get(BRAIN, node_brain::mode), 1u);
    EXPECT_EQ(get(BRAIN, node_brain::mode_argument), 55u);
    gcall<entry::brain_mode_set>(ctx, BRAIN, 2u);
    EXPECT_EQ(get(BRAIN, node_brain::mode_argument), 0u);
    // The zone test: a point inside an obstacle field other than the brain's own object.
    constexpr u32 FIELD = AREA + 0x8000, OWN_FIELD = AREA + 0x8100;
    id_table_init(ctx, entry::shape_field_table, 2);
    for (const auto& [f, id, at] : {std::tuple<u32, u32, Vec3>{FIELD, 61u, {1, 2, 3}}, {OWN_FIELD, 62u, {50, 2, 3}}}) {
        put_words(f, {0u, id, 0u});
        vec3_put(f + 60, at);
        wrf(f + 72, 4.0f);
        id_table_insert(ctx, entry::shape_field_table, f, Flavour::game);
    }
    put_word(BRAIN + node_brain::zone_skip + 4, 62u);
    vec3_put(VEC, Vec3{1, 3, 3});
    vec3_put(VEC2, Vec3{50, 3, 3});
    EXPECT_EQ(gcall<entry::brain_zone_test>(ctx, BRAIN, VEC), 1u);
    EXPECT_EQ(gcall<entry::brain_zone_test>(ctx, BRAIN, VEC2), 0u);
    put_word(BRAIN + node_brain::zone_skip + 4, 999u);
    EXPECT_EQ(gcall<entry::brain_zone_test>(ctx, BRAIN, VEC2), 1u);
}

// The turn limit: directions within it stay as they are; beyond it the result is the reference
// turned toward the direction by exactly the largest angle, of unit length, in their plane.
TEST_F(KindCBrainTest, DirectionClampToTheLargestTurn) {
    const float c = 0.8f;  // the largest turn: about 36.87 degrees
    entry::pilot_skill_cos.set(c);
    vec3_put(VEC, Vec3{1, 0, 0});
    struct Case {
        Vec3 v;
        bool kept;
    } cases[] = {{{1, 0, 0}, true}, {{0.81f, 0.586f, 0}, true}, {{0.79f, 0.613f, 0}, false}, {{0, 0, 1}, false},
                 {{-1, 0.001f, 0}, false}, {{0.5f, 0.5f, 0}, false}, {{3, 2.9f, 0}, true}};  // a long v passes by its length
    for (const Case& k : cases) {
        vec3_put(VEC2, k.v);
        gcall<entry::dir_clamp_to_axis>(ctx, VEC, VEC2);
        const Vec3 r = at(VEC2);
        if (k.kept) {
            EXPECT_EQ(r.x, k.v.x);
            EXPECT_EQ(r.y, k.v.y);
            continue;
        }
        EXPECT_NEAR(dot3(r, r), 1.0f, 1e-5f);
        EXPECT_NEAR(r.x, c, 1e-5f) << k.v.x << " " << k.v.y << " " << k.v.z;  // cos of the angle to u
        EXPECT_NEAR(dot3(cross3(Vec3{1, 0, 0}, k.v), r), 0.0f, 1e-5f);       // in the plane of u and v
        const Vec3 u{1, 0, 0};
        EXPECT_GT(dot3(r - u * r.x, k.v - u * k.v.x), 0.0f);  // turned toward v's side
    }
}
}  // namespace
}  // namespace logic_kind_c_brain_unit_test
