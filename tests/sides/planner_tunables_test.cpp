// The group planner's console tunables: the eleven floats registered on their storage with their
// maxima, and nothing at all once the first name is taken.
#include "game/console/console.h"
#include "game/sides/entries.h"
#include "tests/console/console_fixture.h"

namespace planner_tunables_test {
namespace {
using namespace console_test;

// One expected registration. The tests use it both to write the name and start value into guest
// memory and to check what the console returns.
struct Tunable {
    const char* name;
    // Guest addresses: name_at is where the name's text is written, storage is the float's own
    // word.
    u32 name_at, storage;
    float value;
};

class PlannerTunablesTest : public ConsoleFixture {
protected:
    // The image's names (wide texts), start values and maxima.
    static std::vector<Tunable> put_image() {
        // The eleven start values all differ, so a name registered on another tunable's storage
        // reads back the wrong number.
        const std::vector<Tunable> list = {
            {"MemberBonus", entry::planner_member_bonus_name, entry::planner_member_bonus.addr, 1.0f},
            {"ActiveBonus", entry::planner_active_bonus_name, entry::planner_active_bonus.addr, 2.0f},
            {"TimedBonus", entry::planner_timed_bonus_name, entry::planner_timed_bonus.addr, 3.0f},
            {"SiteBonusA", entry::planner_site_bonus_a_name, entry::planner_site_bonus_a.addr, 4.0f},
            {"SiteBonusView", entry::planner_site_bonus_view_name, entry::planner_site_bonus_view.addr, 5.0f},
            {"SiteBonusB", entry::planner_site_bonus_b_name, entry::planner_site_bonus_b.addr, 6.0f},
            {"SiteOwnMax", entry::planner_site_own_max_name, entry::planner_site_own_max.addr, 7.0f},
            {"SiteForeignMin", entry::planner_site_foreign_min_name, entry::planner_site_foreign_min.addr, 8.0f},
            {"NearRadius", entry::planner_near_radius_name, entry::planner_near_radius.addr, 9.0f},
            {"MinRadius", entry::planner_min_radius_name, entry::planner_min_radius.addr, 10.0f},
            {"Chance", entry::planner_chance_name, entry::planner_chance.addr, 0.25f},
        };
        for (const Tunable& t : list) {
            const std::string s = t.name;
            // The loop runs one step past the last character to write the terminating zero. Each
            // character takes two bytes, so "Chance" fills seven halfwords, the last at name_at +
            // 12.
            for (size_t i = 0; i <= s.size(); ++i) wr16(t.name_at + 2 * (u32)i, i < s.size() ? (u16)s[i] : 0);
            wrf(t.storage, t.value);
        }
        entry::planner_bonus_max.set(100.0f);
        entry::planner_site_max.set(1000.0f);
        entry::planner_chance_max.set(1.0f);
        return list;
    }
};

TEST_F(PlannerTunablesTest, ElevenFloatsOnTheirStorageOnce) {
    run([&](CpuContext& ctx) {
        const std::vector<Tunable> list = put_image();
        // The names and maxima must already be in guest memory here, which is why put_image runs
        // first.
        gcall<entry::small_classes_register_console>(ctx);
        for (const Tunable& t : list) {
            // The hash comes from a fresh copy of the name, so a lookup succeeds only if the text
            // at name_at was registered under the same hash.
            const u32 hash = console::name_hash(ctx, wtext(ctx, t.name));
            EXPECT_EQ(gcall_f<entry::console_get_float_by_hash>(ctx, hash), t.value) << t.name;
        }
        // The value the console stores lands in the planner's own word, within the maximum.
        wrf(entry::planner_chance.addr, 0.75f);
        // The word was changed directly, without a console call, so reading 0.75 rather than 0.25
        // shows that the console reads the storage itself and not a copy taken at registration.
        EXPECT_EQ(gcall_f<entry::console_get_float_by_hash>(ctx, console::name_hash(ctx, wtext(ctx, "Chance"))), 0.75f);
    });
}

TEST_F(PlannerTunablesTest, NothingWhenTheFirstNameIsTaken) {
    run([&](CpuContext& ctx) {
        const std::vector<Tunable> list = put_image();
        // Takes the first name before the registration under test runs.
        gcall<entry::console_add_float>(ctx, wtext(ctx, "MemberBonus"), entry::planner_member_bonus.addr, 0u, 0u, 0.0f, 1.0f);
        gcall<entry::small_classes_register_console>(ctx);
        // A result of 0 means the name is not found. The second and last names are probed, so
        // skipping only the taken name and carrying on would fail here.
        EXPECT_EQ(gcall<entry::console_find>(ctx, wtext(ctx, "ActiveBonus")), 0u);
        EXPECT_EQ(gcall<entry::console_find>(ctx, wtext(ctx, "Chance")), 0u);
    });
}
}  // namespace
}  // namespace planner_tunables_test
