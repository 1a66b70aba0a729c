// The item property readers on definitions of a real registry: the step count's byte with its
// saturating conversions and its unsigned path, the floors that also catch values that are not
// numbers, the derived span from its defaults, and the rate's period.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>
#include "game/weapons/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/weapons/item_readers_image.h"

namespace weapons_item_readers_unit_test {
namespace {
constexpr u32 DEF_TYPE = 0xD0CDC21Cu;
constexpr u32 STEP = 0xAAB7656Du, RANGE = 0x8E939053u, BASE = 0x78ED25F0u, RATE = 0x8C23F176u, PERIOD = 0xB5C45FE6u;
using Props = std::vector<std::pair<u32, float>>;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The image's values: a step of 1 (lowest 0.5), the unsigned bound at 2^31; a floored range of 6
// (floor 1); a derived span from range 3, K 2, step 0.5 (lowest 0.25), offset 1 and B 4; a rate
// of 0.5 (also the period's default) over 3.
constexpr item_readers_test::Constants IMAGE{1.0f, 0.5f, 2147483648.0f, 6.0f, 1.0f, 3.0f, 2.0f,
                                            0.5f, 0.25f, 1.0f, 4.0f, 0.5f, 3.0f};

class ItemReaders : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        item_readers_test::constants_put(IMAGE);
    }
    // One definition with the float properties given, found in a freshly loaded registry.
    u32 definition(const Props& props) {
        flow_registry::RegistryFile f;
        f.start(1).type(DEF_TYPE, 1).entry(0x51, (u32)props.size());
        for (const auto& [key, v] : props) f.float_prop(key, v);
        flow_registry::load(ctx, f);
        return flow_registry::find(ctx, DEF_TYPE, 0x51);
    }
    u32 steps(u32 d, float value) { return gcall<entry::prop_step_count>(ctx, d, value); }
};

TEST_F(ItemReaders, StepCountCutsTheSaturatedQuotientToAByte) {
    const u32 d = definition({});
    struct Case {
        float value;
        u32 want;
    };
    const Case cases[] = {
        {300.0f, 44},      // 300 & 0xFF
        {-1.5f, 0xFF},     // -1 cut to eight bits
        {NaN, 0xFF},       // 0x7FFFFFFF
        {-3.0e9f, 0x00},   // below -2^31: 0x80000000
        {2.5f, 2},
    };
    for (const Case& k : cases) EXPECT_EQ(steps(d, k.value), k.want) << k.value;
    // A step below the lowest, or not a number, takes the lowest; one above it is used.
    EXPECT_EQ(steps(definition({{STEP, 0.1f}}), 3.0f), 6u);
    EXPECT_EQ(steps(definition({{STEP, NaN}}), 3.0f), 6u);
    EXPECT_EQ(steps(definition({{STEP, 1.5f}}), 3.0f), 2u);
    // At or above the bound the rest above it is converted with bit 31 set.
    item_readers_test::Constants low_bound = IMAGE;
    low_bound.unsigned_bound = 100.0f;
    item_readers_test::constants_put(low_bound);
    EXPECT_EQ(steps(d, 300.0f), 200u);
    EXPECT_EQ(steps(d, 100.0f), 0u);
    EXPECT_EQ(steps(d, 99.0f), 99u);
}

TEST_F(ItemReaders, FlooredAndDerivedValues) {
    struct Case {
        const char* what;
        Props props;
        float floored, derived;
    };
    // Defaults: 4 × (2 / ((2 / 0.5) × 3 − 1)) + 0.
    const float from_defaults = 4.0f * (2.0f / 11.0f);
    const Case cases[] = {
        {"defaults only", {}, 6.0f, from_defaults},
        {"a range below the floor and K", {{RANGE, 0.5f}, {STEP, 1.0f}, {RATE, 0.0f}, {BASE, 1.5f}}, 1.0f, 3.5f},
        {"a range that is not a number", {{RANGE, NaN}, {STEP, 1.0f}, {RATE, 0.0f}}, 1.0f, 2.0f},
        {"a step below the lowest", {{RANGE, 4.0f}, {STEP, 0.0f}, {RATE, 0.0f}}, 4.0f, 0.25f},
    };
    for (const Case& k : cases) {
        const u32 d = definition(k.props);
        EXPECT_EQ(gcall_f<entry::prop_floored_value>(ctx, d), k.floored) << k.what;
        EXPECT_EQ(gcall_f<entry::prop_derived_value>(ctx, d), k.derived) << k.what;
    }
}

TEST_F(ItemReaders, RatePeriod) {
    struct Case {
        const char* what;
        Props props;
        float want;
    };
    const Case cases[] = {
        {"the default rate", {}, 6.0f},
        {"a rate", {{RATE, 4.0f}}, 0.75f},
        {"no rate: the period", {{RATE, 0.0f}, {PERIOD, 2.5f}}, 2.5f},
        {"no rate, a negative period", {{RATE, 0.0f}, {PERIOD, -1.0f}}, 0.0f},
        {"no rate, a period that is not a number", {{RATE, 0.0f}, {PERIOD, NaN}}, 0.0f},
    };
    for (const Case& k : cases) EXPECT_EQ(gcall_f<entry::prop_rate_period>(ctx, definition(k.props)), k.want) << k.what;
    EXPECT_TRUE(std::isnan(gcall_f<entry::prop_rate_period>(ctx, definition({{RATE, NaN}})))) << "a rate that is not a number";
}
}  // namespace
}  // namespace weapons_item_readers_unit_test
