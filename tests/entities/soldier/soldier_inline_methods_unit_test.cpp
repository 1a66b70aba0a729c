// The soldier classes' one-line methods at the entries the image's tables reach: the reach test
// on the current target (two asks of the target slot), the drain bit's value, the companion's
// four effect bits, a sample of constants and fields, and the starfighter adjustors whose
// targets are not built yet (their doubles record the moved pointer).
#include <gtest/gtest.h>
#include <vector>
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/starfighter/entries.h"
#include "tests/support/guest_fixture.h"

namespace entities_soldier_inline_methods_unit_test {
namespace {
constexpr u32 OBJ = 0x09600000u, VT = 0x09680000u, D_TARGET = 0x09710000u;
std::vector<u32> g_answers;
size_t g_asked;
u32 g_seen_a0, g_seen_a1;

class SoldierSmallMethods : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_answers.clear();
        g_asked = 0;
        guest_fill(OBJ, 0, soldier::size);
        put_word(OBJ, VT);
        put_word(VT + 348, D_TARGET);
        register_double(D_TARGET, [](CpuContext& c, u32) { c.v0() = g_answers[std::min(g_asked++, g_answers.size() - 1)]; });
    }
};

TEST_F(SoldierSmallMethods, TargetInReachAsksTwiceAndCountsEqualAsInReach) {
    struct Case {
        const char* what;
        std::vector<u32> answers;
        float used, reach;
        u32 want;
        size_t asks;
    };
    const Case cases[] = {
        {"no target", {999, 7}, 1.0f, 5.0f, 0, 1},
        {"same target, well within", {7, 7}, 1.0f, 5.0f, 1, 2},
        {"same target, exactly at the reach", {7, 7}, 5.0f, 5.0f, 1, 2},
        {"same target, beyond", {7, 7}, 5.5f, 5.0f, 0, 2},
        {"the second answer decides", {8, 7}, 1.0f, 5.0f, 1, 2},
        {"the second answer differs", {7, 8}, 1.0f, 5.0f, 0, 2},
    };
    for (const Case& k : cases) {
        g_answers = k.answers;
        g_asked = 0;
        put_word(OBJ + 264, 7);
        wrf(OBJ + 752, k.used);
        set(OBJ, soldier::reset_age, k.reach);
        EXPECT_EQ(gcall<entry::soldier_target_in_reach>(ctx, OBJ), k.want) << k.what;
        EXPECT_EQ(g_asked, k.asks) << k.what;
    }
}

TEST_F(SoldierSmallMethods, FlagsFieldsAndEffectBits) {
    wrf(OBJ + 160, 3.5f);
    set(OBJ, soldier::state_flags, 1u << 7);
    EXPECT_EQ(gcall<entry::soldier_drain_value_get>(ctx, OBJ), 1u);
    EXPECT_EQ(ctx.getf(0), 0.0f) << "the drain bit reads as no value";
    set(OBJ, soldier::state_flags, (1u << 4) | (1u << 8));
    EXPECT_EQ(gcall<entry::soldier_drain_value_get>(ctx, OBJ), 0u);
    EXPECT_EQ(ctx.getf(0), 3.5f);
    EXPECT_EQ(gcall<entry::soldier_flag4_get>(ctx, OBJ), 1u);
    EXPECT_EQ(gcall<entry::soldier_flag8_get>(ctx, OBJ), 1u);
    set(OBJ, soldier::state_flags, 0u);
    EXPECT_EQ(gcall<entry::soldier_flag4_get>(ctx, OBJ) | gcall<entry::soldier_flag8_get>(ctx, OBJ), 0u);
    wrf(OBJ + 760, -2.25f);
    EXPECT_EQ(gcall_f<entry::soldier_float760_get>(ctx, OBJ), -2.25f);
    EXPECT_EQ(gcall<entry::soldier_action_layer_get>(ctx, OBJ), 0xC052BFB6u);
    wr8(OBJ + 164, 0xA5);
    EXPECT_EQ(gcall<entry::soldier_action_byte164_get>(ctx, OBJ), 0xA5u);

    // The companion's four effect entries, in entry order bits 0 to 3, with the mask in v1.
    const u32 entries[] = {0x08BDB26C, 0x08BDB280, 0x08BDB294, 0x08BDB2A8};
    set(OBJ, soldier_companion::effects_on, 0b1010u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(gcall_addr(ctx, entries[i], OBJ), (0b1010u >> i) & 1u) << i;
        EXPECT_EQ(ctx.r[R_V1], 0b1010u) << i;
    }
}

TEST_F(SoldierSmallMethods, StarfighterAdjustorsMoveByTheirWordAndPassTheRestOn) {
    // The message adjustors reach the starfighter's handler: a boost-off message to a craft
    // whose boost runs stops its event voices and answers 1.
    // The post-update's adjustor reaches the real post-update, which asks the craft's class first
    // whether to skip the base's work: this class says so, and the double sees the craft.
    constexpr u32 CRAFT_VT = VT + 0x800, FN_BYPASS = VT + 0xC00;
    put_word(CRAFT_VT + 580, FN_BYPASS);
    register_double(FN_BYPASS, [](CpuContext& c, u32) {
        g_seen_a0 = c.a0();
        g_seen_a1 = 0;
        c.v0() = 1;
    });
    const u32 msg = OBJ + 0x300;
    guest_fill(msg, 0, 32);
    wr16(msg + 16, 0x80B6);
    struct Case {
        u32 entry, k, result, a1;
    };
    const Case cases[] = {{0x08BDB4BC, 20, 1, 0}, {0x08BDB4E0, 84, 1, 0}, {0x08BDB504, 72, 1, 0}};
    for (const Case& k : cases) {
        const u32 sub = OBJ + 0x100, craft = sub - 0x40;
        put_word(sub, VT + 0x200);
        put_word(VT + 0x200 - k.k, (u32)-0x40);  // back to the object 0x40 before the sub-object
        wr32(craft, CRAFT_VT);
        wr32(craft + 1164, 0x4u);
        wr32(craft + 900, 5u);
        g_seen_a0 = g_seen_a1 = 0;
        EXPECT_EQ(gcall_addr(ctx, k.entry, sub, msg), k.result) << std::hex << k.entry;
        const bool message = k.entry != 0x08BDB504;  // the third is the post-update's
        if (message) {
            EXPECT_EQ((i32)rd32(craft + 900), -1) << std::hex << k.entry;
        } else {
            EXPECT_EQ(g_seen_a0, craft) << std::hex << k.entry;
        }
        EXPECT_EQ(g_seen_a1, k.a1) << std::hex << k.entry;
        EXPECT_EQ(rd8(craft + 930), 0u) << "the running mark is down again";
        put_word(VT + 0x200 - k.k, 0);
    }
}
}  // namespace
}  // namespace entities_soldier_inline_methods_unit_test
