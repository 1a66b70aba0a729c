// The timed target state: range and cone at their strict boundaries, the flat cone, a zero
// offset; the rest and active phases with their three events (as the host receives them),
// the repeat cap of the configuration, a stored state past the known ones, and deletion.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/gameplay/timed_state.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/weapons/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/weapons/item_readers_image.h"
#include "tests/support/object_message_log.h"

namespace gameplay_timed_state_unit_test {
namespace {
namespace ts = timed_state;
constexpr u32 SUBJECT = 0x09A00000u;
constexpr u32 OBJ = 0x09A00100u;
constexpr u32 FACING = 0x09A00200u, OFFSET = 0x09A00210u;
constexpr u32 ID = 1000007u;
constexpr float DEG = 0.017453292f;

std::vector<std::string> g_events;
// The item events as the host receives them: the amount and the carrier, the carrier and the value
// (whole), the carrier.
void item_event(const object_message_log::ItemEvent& e) {
    const std::string id = std::to_string(e.carrier_id);
    if (e.kind == 0x807E) g_events.push_back("807e " + std::to_string(e.amount) + " " + id);
    if (e.kind == 0x807F) g_events.push_back("807f " + id + " " + std::to_string((int)e.value));
    if (e.kind == 0x8080) g_events.push_back("8080 " + id);
}

class TimedState : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_events.clear();
        object_message_log::host_open(ctx, [this](u32 a, GuestFn f) { register_double(a, f); });
        object_message_log::listen(ctx, ID);
        object_message_log::on_item_event(item_event);
        // The image's constants of the timed states, stood in for: a test has no image for a rule to
        // search (the span factor has one; the others none, so a real run stops at their first read). The
        // degree unit, the rest spans and the 2^-31 scale of a random word, as the image's would be.
        entry::timed_state_angle_unit.set(DEG);
        for (const auto& v : {entry::timed_ex_rest_low, entry::timed_span_rest_low}) v.set(1.0f);
        for (const auto& v : {entry::timed_ex_rest_high, entry::timed_span_rest_high}) v.set(2.0f);
        for (const auto& v : {entry::timed_ex_rest_scale, entry::timed_span_rest_scale}) v.set(1.0f / 2147483648.0f);
        entry::timed_span_factor.set(2.0f);
        put_word(SUBJECT + 4, ID);
        // The item readers' image values for a definition without timing properties: a derived
        // span of 1 / 2 = 0.5 holding 5 steps of 0.1, a period of 3 / 1 and a floored range of 4.
        item_readers_test::constants_put({0.1f, 0.0f, 2147483648.0f, 4.0f, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f,
                                          1.0f, 3.0f});
    }
    void make(bool span, bool flat, float range, float half_angle_deg) {
        if (span) gcall<entry::timed_state_span_ctor>(ctx, OBJ, SUBJECT, flat ? 1u : 0u, range, half_angle_deg);
        else gcall<entry::timed_state_ex_ctor>(ctx, OBJ, SUBJECT, flat ? 1u : 0u, range, half_angle_deg);
        gcall_virtual(ctx, OBJ, ts::CONFIGURE, 0u);
    }
    void step(float dt, Vec3 offset, bool allowed) {
        vec3_put(FACING, Vec3{1, 0, 0});
        vec3_put(OFFSET, offset);
        gcall<entry::timed_state_step>(ctx, OBJ, dt, FACING, OFFSET, allowed ? 1u : 0u);
    }
    std::string events() {
        std::string s;
        for (const auto& e : g_events) s += (s.empty() ? "" : ",") + e;
        g_events.clear();
        return s;
    }
};

TEST_F(TimedState, RangeAndConeAtTheirBoundaries) {
    make(false, false, 10.0f, 45.0f);
    EXPECT_EQ(get(OBJ, ts::state), ts::RESTING);
    EXPECT_EQ(get(OBJ, ts::range_sq), 100.0f);
    const float c = get(OBJ, ts::cone_cos);
    EXPECT_NEAR(c, std::cos(45.0f * DEG), 1e-6f);
    const struct {
        bool flat;
        Vec3 facing, offset;
        u32 inside;
    } cases[] = {
        {false, {1, 0, 0}, {6, 0, 8}, 0},          // exactly at the range
        {false, {1, 0, 0}, {5.9f, 0, 5.8f}, 1},     // inside, within 45 degrees
        {false, {1, 0, 0}, {1, 0, 1.01f}, 0},      // just outside the cone
        {false, {1, 0, 0}, {0, 0, 0}, 0},          // zero offset: in range, dot 0
        {false, {0.5f, 0, 0}, {2, 0, 0}, 0},       // the facing is not normalised in the full test
        {true, {0.5f, 3, 0}, {2, 0, 0.1f}, 1},     // flat: both flattened and normalised
        {true, {1, 0, 0}, {0, 5, 0}, 0},           // flat: straight above gives dot 0
        {false, {1, 0, 0}, {2, 1.9f, 0}, 1},       // full test sees the vertical part
        {true, {1, 0, 0}, {2, 3, 0}, 1},
    };
    for (const auto& k : cases) {
        set(OBJ, ts::flat_cone, (u8)(k.flat ? 1 : 0));
        vec3_put(FACING, k.facing);
        vec3_put(OFFSET, k.offset);
        EXPECT_EQ(gcall<entry::timed_state_target_test>(ctx, OBJ, FACING, OFFSET), k.inside)
            << k.offset.x << "," << k.offset.y << "," << k.offset.z;
    }
    // A direction exactly on the cone's edge is outside.
    set(OBJ, ts::flat_cone, u8{0});
    vec3_put(FACING, Vec3{1, 0, 0});
    vec3_put(OFFSET, Vec3{c, 0.5f, 0});
    EXPECT_EQ(gcall<entry::timed_state_in_cone>(ctx, OBJ, FACING, OFFSET), 0u);
    vec3_put(OFFSET, Vec3{std::nextafter(c, 2.0f), 0.5f, 0});
    EXPECT_EQ(gcall<entry::timed_state_in_cone>(ctx, OBJ, FACING, OFFSET), 1u);
    // Range 0 admits nothing.
    make(false, false, 0.0f, 170.0f);
    vec3_put(OFFSET, Vec3{0, 0, 0});
    EXPECT_EQ(gcall<entry::timed_state_in_range>(ctx, OBJ, OFFSET), 0u);
}

TEST_F(TimedState, PhasesSendEachEventOnce) {
    const Vec3 in{5, 0, 0}, out{50, 0, 0};
    make(false, false, 10.0f, 45.0f);
    EXPECT_EQ(get(OBJ, ts::repeat_count), 5u);
    EXPECT_EQ(get(OBJ, ts::active_span), 0.5f);
    // Not allowed: the timer runs below 0 and nothing is sent; allowed, it starts at once.
    step(0.1f, in, false);
    EXPECT_LT(get(OBJ, ts::timer), 0.0f);
    EXPECT_EQ(events(), "");
    step(0.1f, in, true);
    EXPECT_EQ(get(OBJ, ts::state), ts::ACTIVE);
    EXPECT_EQ(events(), "807e 5 1000007");
    // Active while the span lasts, then one stop event and a rest between 1 and 2 rest bases.
    step(0.2f, in, true);
    EXPECT_EQ(events(), "");
    step(0.4f, in, true);
    EXPECT_EQ(get(OBJ, ts::state), ts::RESTING);
    EXPECT_EQ(events(), "8080 1000007");
    EXPECT_GE(get(OBJ, ts::timer), 3.0f);
    EXPECT_LT(get(OBJ, ts::timer), 6.0f);
    // A target leaving ends the phase early.
    set(OBJ, ts::timer, 0.0f);
    step(0.1f, in, true);
    step(0.1f, out, true);
    EXPECT_EQ(events(), "807e 5 1000007,8080 1000007");
    // A state past the known ones becomes idle, and idle stays.
    set(OBJ, ts::state, 3);
    step(0.1f, in, true);
    step(0.1f, in, true);
    EXPECT_EQ(get(OBJ, ts::state), ts::IDLE);
    EXPECT_EQ(get(OBJ, ts::timer), 0.0f);
    EXPECT_EQ(events(), "");
}

// The rest constants are read only when a rest is drawn: the active, idle and unknown states of
// either class set theirs with the constants still unknown.
TEST_F(TimedState, OnlyARestReadsTheRestConstants) {
    struct Case {
        bool span;
        const GuestVar<float>&low, &high, &scale;
    } cases[] = {
        {false, entry::timed_ex_rest_low, entry::timed_ex_rest_high, entry::timed_ex_rest_scale},
        {true, entry::timed_span_rest_low, entry::timed_span_rest_high, entry::timed_span_rest_scale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.span);
        const u32 o = gcall<entry::cxx_operator_new>(ctx, c.span ? ts::span_size : ts::ex_size);
        if (c.span) gcall<entry::timed_state_span_ctor>(ctx, o, SUBJECT, 0u, 10.0f, 45.0f);
        else gcall<entry::timed_state_ex_ctor>(ctx, o, SUBJECT, 0u, 10.0f, 45.0f);
        gcall_virtual(ctx, o, ts::CONFIGURE, 0u);
        const auto set_state = [&](u32 n) {
            if (c.span) gcall<entry::timed_state_span_set_state>(ctx, o, n);
            else gcall<entry::timed_state_ex_set_state>(ctx, o, n);
        };
        for (const GuestVar<float>* v : {&c.low, &c.high, &c.scale}) guest_constant_mark_unknown(*v);
        for (const u32 n : {2u, 0u, 3u}) {
            set_state(n);
            EXPECT_EQ(get(o, ts::state), (i32)n);
        }
        c.low.set(1.0f), c.high.set(2.0f), c.scale.set(1.0f / 2147483648.0f);
        set_state(1u);
        EXPECT_GE(get(o, ts::timer), get(o, ts::rest_base)) << "a rest of at least one rest base";
        gcall_virtual(ctx, o, ts::DELETE);
        events();
    }
}

TEST_F(TimedState, SpanEventsAndDeletion) {
    for (const bool active : {true, false}) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, ts::span_size);
        gcall<entry::timed_state_span_ctor>(ctx, o, SUBJECT, 0u, 10.0f, 45.0f);
        gcall_virtual(ctx, o, ts::CONFIGURE, 0u);
        EXPECT_EQ(get(o, ts::active_span), 8.0f);
        vec3_put(FACING, Vec3{1, 0, 0});
        vec3_put(OFFSET, Vec3{5, 0, 0});
        gcall<entry::timed_state_step>(ctx, o, 0.1f, FACING, OFFSET, active ? 1u : 0u);
        gcall_virtual(ctx, o, ts::DELETE);
        EXPECT_EQ(events(), active ? "807f 1000007 8,8080 1000007" : "");
    }
}
}  // namespace
}  // namespace gameplay_timed_state_unit_test
