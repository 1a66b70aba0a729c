// The brain services of the kind-C nodes: the velocity request, the approach speed and region
// pull around the owner's position, the look direction and the hold of a ground vehicle's aim,
// the tracker reset, the owner accessors and the session-dependent tuning values.
#include <cmath>
#include <limits>
#include "game/flow/session/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "tests/support/guest_fixture.h"

namespace logic_kind_c_brain_unit_test {
namespace {

constexpr u32 AREA = 0x09A20000u;
constexpr u32 BRAIN = AREA, OWNER = AREA + 0x400, OWNER_VT = AREA + 0x800, POS = AREA + 0x900;
constexpr u32 VEC = AREA + 0x940, VEC2 = AREA + 0x950, TRACKER = AREA + 0xA00, ENTRY = AREA + 0xA40;
constexpr u32 VEHICLE = AREA + 0xB00, VEHICLE_VT = AREA + 0xC00, FN = AREA + 0xD00;
constexpr u32 BODY = 0x20, RECORD = 0x40;  // where the owner's two bases lie
constexpr u32 UNIT_ID = 3300;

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
        register_double(FN, [](CpuContext& c, u32) { c.v0() = POS; });
        vec3_put(POS, Vec3{1, 2, 3});
        // The ground vehicle of the brain's unit, its aim angles answered by the unbuilt getters.
        for (u32 i = 0; i < 0x100; i += 4) put_word(VEHICLE + i, 0);
        put_word(VEHICLE, VEHICLE_VT);
        put_word(VEHICLE_VT - 16, RECORD);
        set(VEHICLE + RECORD, oroot::id, UNIT_ID);
        id_table_init(ctx, entry::ground_vehicle_table, 2);
        register_double(entry::vehicle_aim_pitch_get.addr, [](CpuContext& c, u32) { c.setf(0, c.a0() == VEHICLE ? 0.25f : -9.0f); });
        register_double(entry::vehicle_aim_yaw_get.addr, [](CpuContext& c, u32) { c.setf(0, c.a0() == VEHICLE ? g_yaw : -9.0f); });
        entry::brain_yaw_wrap_above.set(3.0f);
        entry::brain_yaw_wrap_turn.set(6.0f);
    }
    static inline float g_yaw = 1.0f;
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
        g_yaw = yaw;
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
}  // namespace
}  // namespace logic_kind_c_brain_unit_test
