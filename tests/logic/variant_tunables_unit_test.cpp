// The three-variant logic parameters: the getters follow the session's selector value, and the
// loader takes from the first definition of their registry type only what it holds.
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/logic/sensor_fixture.h"

namespace logic_variant_tunables_unit_test {
namespace {
using namespace logic_test;

constexpr u32 DEF_TYPE = 3112, DEF_KEY = 0x51;

class VariantTunables : public SensorFixture {
protected:
    void SetUp() override {
        SensorFixture::SetUp();
        entry::net_session_networked.set(1);  // the selector then answers the remote value
        entry::net_host_handler.set(0);
        float v = 1.0f;
        for (const auto& g : globals()) {
            g.set(v);
            v += 1.0f;
        }
    }
    static std::vector<GuestVar<float>> globals() {
        return {entry::variant_a_zero, entry::variant_a_other, entry::variant_a_two, entry::variant_b_zero,
                entry::variant_b_other, entry::variant_b_two, entry::variant_g_zero, entry::variant_g_other,
                entry::variant_g_two, entry::chase_limit_first, entry::chase_limit_other, entry::chase_limit_third,
                entry::variant_j_zero, entry::variant_j_other, entry::variant_j_two};
    }
    float get_a() { return gcall_f<entry::variant_tunable_a>(ctx); }
    float get_b() { return gcall_f<entry::variant_tunable_b>(ctx); }
    float get_g() { return gcall_f<entry::variant_tunable_g>(ctx); }
    float get_j() { return gcall_f<entry::variant_tunable_j>(ctx); }
};

TEST_F(VariantTunables, TheGettersFollowTheSelectorAndTheMiddleVariantTakesEveryOtherValue) {
    const struct {
        i32 selector;
        float a, b, g, j;
    } cases[] = {
        {0, 1, 4, 7, 13}, {2, 3, 6, 9, 15}, {1, 2, 5, 8, 14}, {3, 2, 5, 8, 14}, {-1, 2, 5, 8, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        entry::session_value_remote.set((u32)c.selector);
        EXPECT_EQ(get_a(), c.a);
        EXPECT_EQ(get_b(), c.b);
        EXPECT_EQ(get_g(), c.g);
        EXPECT_EQ(get_j(), c.j);
    }
}

TEST_F(VariantTunables, TheLoaderTakesOnlyWhatTheDefinitionHolds) {
    std::vector<float> before;
    for (const auto& g : globals()) before.push_back(g.get());
    wrf(entry::spawn_tunables, 0.25f);
    gcall<entry::variant_tunables_load>(ctx);
    EXPECT_EQ(rdf(entry::spawn_tunables), 0.25f) << "no level configuration: the spawn tunables stay";
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(globals()[i].get(), before[i]) << "no definition: " << i;
    // A definition that holds only the value-2 variant of the second parameter, and one of the
    // ninth (the kind-C brain's chase limit for any other value).
    flow_registry::RegistryFile f;
    f.start(1).type(DEF_TYPE, 1).entry(DEF_KEY, 3).float_prop(0xE8C1FA7Bu, 42.0f).float_prop(0x1FE05E25u, 7.5f).float_prop(0x25F2F545u, 3.5f);
    flow_registry::load(ctx, f);
    // The level configuration in force names the first spawn tunable too (its property table is
    // that definition's): the team loader that runs first takes it.
    const u32 CFG = 0x09380000u;
    guest_fill(CFG, 0, 16);
    wr32(CFG + 8, gcall<entry::registry_entry_at>(ctx, DEF_TYPE, 0u));
    entry::cfg_record_current.set(CFG);
    gcall<entry::variant_tunables_load>(ctx);
    EXPECT_EQ(rdf(entry::spawn_tunables), 3.5f);
    for (size_t i = 0; i < before.size(); ++i) {
        const float want = i == 5 ? 42.0f : i == 10 ? 7.5f : before[i];
        EXPECT_EQ(globals()[i].get(), want) << i;
    }
    entry::session_value_remote.set(2);
    EXPECT_EQ(get_b(), 42.0f);
}
}  // namespace
}  // namespace logic_variant_tunables_unit_test
