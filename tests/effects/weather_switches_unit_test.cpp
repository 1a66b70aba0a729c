// The weather flag word's draw steps and the module's lifecycle calls, all through recording
// doubles.
#include <cstdio>
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/resources/world/entries.h"
#include "game/render/entries.h"
#include "tests/platform/services_fixture.h"

namespace effects_weather_switches_unit_test {
namespace {

namespace {
using Calls = std::vector<std::string>;
}  // namespace

class WeatherSwitchesTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        const std::pair<const char*, u32> doubles[] = {
            {"c", entry::fx_debug_hook_c.addr},
            {"a", entry::fx_debug_hook_a.addr},
            {"b", entry::fx_debug_hook_b.addr},
            {"init hook a", entry::fx_module_init_hook_a.addr},
            {"init hook b", entry::fx_module_init_hook_b.addr},
            {"shutdown hook", entry::fx_module_shutdown_hook.addr},
            {"fog init", entry::fog_module_init.addr},
            {"fog free", entry::fog_curve_free.addr},
            {"fog shutdown", entry::fog_module_shutdown.addr},
        };
        for (const auto& [name, addr] : doubles) {
            static std::map<u32, std::string> s_names;
            s_names[addr] = name;
            register_double(addr, [](CpuContext&, u32 e) { services_test::note(s_names[e]); });
        }
    }
};

TEST_F(WeatherSwitchesTest, DrawCallsOneHookPerBitInTheOrderCAB) {
    const std::pair<u32, Calls> cases[] = {
        {0, {}}, {7, {"c", "a", "b"}}, {5, {"c", "a"}}, {2, {"b"}}, {0xFFFFFFF8u, {}},
    };
    for (const auto& [flags, want] : cases) {
        services_test::g_calls.clear();
        entry::weather_value.set(flags);
        gcall<entry::weather_fx_draw>(ctx);
        EXPECT_EQ(calls(), want) << flags;
    }
}

TEST_F(WeatherSwitchesTest, LifecycleClearsTheWordOnlyAtInit) {
    entry::weather_value.set(3);
    gcall<entry::weather_fx_reset>(ctx);
    EXPECT_EQ(entry::weather_value.get(), 3u) << "the reset keeps the level's flags";
    gcall<entry::weather_fx_init>(ctx);
    EXPECT_EQ(entry::weather_value.get(), 0u);
    gcall<entry::weather_fx_shutdown>(ctx);
    EXPECT_EQ(calls(), (Calls{"fog free", "init hook a", "fog free", "init hook a", "fog init", "init hook b", "shutdown hook",
                              "fog shutdown"}));
}

// Every way into the draw, with all three bits set. After the hook c and hook a calls the steps
// left run (the word is read again there, nothing else is needed); after the hook b call only the
// return is left, and an entry there is fatal instead of returning in silence.
TEST_F(WeatherSwitchesTest, EachLabelRunsTheStepsAfterItOrIsFatal) {
    using L = weather_fx_draw_label;
    const struct {
        L label;
        Calls want;
        bool fatal;
    } cases[] = {
        {L::at_0892DDE8, {"c", "a", "b"}, false},
        {L::at_0892DE04, {"a", "b"}, false},
        {L::at_0892DE10, {"b"}, false},
        {L::at_0892DE20, {}, true},
    };
    entry::weather_value.set(7);
    for (const auto& c : cases) {
        services_test::g_calls.clear();
        const u32 at = static_cast<u32>(c.label);
        if (c.fatal) {
            char want[64];
            std::snprintf(want, sizeof want, "region %08X entered at unknown label %08X", entry::weather_fx_draw.addr, at);
            try {
                call_at(at);
                ADD_FAILURE() << "label " << std::hex << at << " returned";
            } catch (const FatalError& e) {
                EXPECT_STREQ(e.what(), want);
            }
        } else {
            call_at(at);
        }
        EXPECT_EQ(calls(), c.want) << std::hex << at;
    }
}

}  // namespace
}  // namespace effects_weather_switches_unit_test
