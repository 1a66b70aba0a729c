// The hosting and local start commands, and the dedicated server's start-up line that ends with
// the hosting command, run through the console's executor. The local start runs for real; a
// kind-7 start resumes the campaign turn the board kept in the save area.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include "game/campaign/entries.h"
#include "game/events/entries.h"
#include "game/session/host/entries.h"
#include "game/console/services/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/session/entries.h"
#include "tests/frontend/k4_start_snapshot.h"
#include "tests/frontend/setup/fe_setup_fixture.h"
#include "tests/teams/turn_console_texts.h"
#include "tests/teams/hub_console_texts.h"
#include "tests/support/case_tables_image.h"
#include "tests/support/image_table.h"
#include "tests/support/session_var_names.h"
#include "game/teams/hub/entries.h"

namespace frontend_host_commands_unit_test {
namespace {
using fe_setup_test::g_seen;
using fe_setup_test::Lines;
using fe_setup_test::u16;

constexpr u32 NET_CONNECTED = 2, NET_DOWN = 0;
constexpr u32 LINK_INTERNET = 0, LINK_ADHOC = 1;
constexpr u32 HUB = 0x09220000u;  // room for the hub whose turn the save area keeps

// The six game types' score limits.
std::vector<u32> limits() {
    std::vector<u32> v;
    for (u32 i = 0; i < 6; ++i) v.push_back(rd16(entry::game_type_limits + 2 * i));
    return v;
}
void limits_fill(u32 v) {
    for (u32 i = 0; i < 6; ++i) wr16(entry::game_type_limits + 2 * i, static_cast<std::uint16_t>(v));
}

class FeHostCommands : public FeSetupFixture {
protected:
    void SetUp() override {
        FeSetupFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"gameplay_helpers_register_console", "properties_register_console"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        case_tables_image_load();  // the image's own case code: hosting makes the save record, which prices its loadouts
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::campaign_variant_word); image_data_stand_in(entry::campaign_side_word); image_data_stand_in(entry::snapshot_view_mode_keep); image_data_stand_in(entry::status_view_field_names); image_data_stand_in(entry::team_overview_field_names); image_data_stand_in(entry::location_view_field_names); image_data_stand_in(entry::purchase_view_field_names); image_data_stand_in(entry::hub_status_console_prefix); image_data_stand_in(entry::hub_view_console_format); image_data_stand_in(entry::hub_view_name_format); image_data_stand_in(entry::hub_view_record_names);
        session_var_names_stand_in();  // the session variables' names: none looked up here
        k4_start_snapshot::start(ctx);
        // The profile's three score limits, which hosting copies into the game types' limits.
        entry::session_score_limit_first.set(static_cast<std::uint16_t>(11));
        entry::session_score_limit_middle.set(static_cast<std::uint16_t>(22));
        entry::session_score_limit_fifth.set(static_cast<std::uint16_t>(33));
        gcall<entry::rotation_clear>(ctx);
        map_ = setup_map("fesk", "Fesk");
        g_seen.clear();
    }
    void TearDown() override {
        k4_start_snapshot::stop(ctx);
        FeSetupFixture::TearDown();
    }
    struct Session {
        u32 server, networked, internet;
        i32 mode;
        u32 leave;
        bool operator==(const Session&) const = default;
    };
    static Session session() {
        return {entry::session_server_flag.get(), entry::networked_switch.get(), entry::networked_variant_b.get(),
                entry::session_mode.get(), entry::frontend_leave.get()};
    }
    u32 map_ = 0;
};

// Hosting takes the network state as it finds it: a local game over the rotation without a
// connection, a networked one with, over the internet on the internet link.
TEST_F(FeHostCommands, HostingTakesTheLinkAsItFindsIt) {
    struct Case {
        u32 net_state, link;
        Session after;
    };
    const Case cases[] = {
        {NET_DOWN, LINK_INTERNET, {1, 0, 0, 4, 1}},
        {NET_CONNECTED, LINK_ADHOC, {1, 1, 0, 4, 1}},
        {NET_CONNECTED, LINK_INTERNET, {1, 1, 1, 4, 1}},
    };
    for (const Case& c : cases) {
        gcall<entry::rotation_clear>(ctx);
        ASSERT_EQ(gcall<entry::rotation_add>(ctx, map_, 1u, 0u, 2u, 0u), 1u);
        ASSERT_EQ(gcall<entry::rotation_add>(ctx, map_, 1u, 1u, 2u, 0u), 1u);
        entry::rotation_index.set(1);
        entry::global_mode_word.set(1);
        entry::session_mode.set(1);
        entry::frontend_leave.set(0);
        entry::networked_switch.set(9);
        entry::networked_variant_b.set(9);
        entry::net_connection_state.set(c.net_state);
        entry::net_conn_word.set(c.link);
        g_seen.clear();
        limits_fill(0xFFFFu);
        EXPECT_EQ(line("TRQ.FE.HostGame"), 1u);
        EXPECT_EQ(session(), c.after) << c.net_state << " " << c.link;
        EXPECT_EQ(entry::rotation_index.get(), 0u) << "the rotation starts at its first entry";
        EXPECT_EQ(entry::global_mode_word.get(), 0) << "the first entry's era is applied";
        EXPECT_EQ(limits(), (std::vector<u32>{11, 22, 22, 22, 33, 0xFFFF})) << "the sixth limit is kept";
    }
    entry::net_connection_state.set(NET_DOWN);
}

// While a save runs nothing happens; with an empty rotation the leave byte goes up but no flag
// and no session mode is changed, and the answer is 0.
TEST_F(FeHostCommands, HostingRefusesWhileSavingOrWithoutARotation) {
    entry::session_mode.set(1);
    entry::session_server_flag.set(0);
    limits_fill(0xFFFFu);
    ASSERT_EQ(gcall<entry::rotation_add>(ctx, map_, 1u, 0u, 2u, 0u), 1u);
    entry::save_op_state.set(1);
    EXPECT_EQ(line("TRQ.FE.HostGame"), 1u);
    EXPECT_EQ(session(), (Session{0, 0, 0, 1, 0}));
    entry::save_op_state.set(0);
    gcall<entry::rotation_clear>(ctx);
    EXPECT_EQ(line("TRQ.FE.HostGame"), 0u);
    EXPECT_EQ(session(), (Session{0, 0, 0, 1, 1}));
    EXPECT_EQ(limits(), std::vector<u32>(6, 0xFFFFu)) << "the limits stay as they were";
    EXPECT_TRUE(printed().empty());
}

TEST_F(FeHostCommands, LocalStartSettings) {
    struct Case {
        const char* line;
        i32 kind, param;
    };
    const Case cases[] = {{"FE.Kind 3", 3, 4}, {"FE.Kind6 2", 6, 2}, {"FE.Kind -1", -1, 4}, {"FE.Kind7", 7, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(line(c.line), 1u) << c.line;
        EXPECT_EQ(entry::local_start_kind.get(), c.kind) << c.line;
        EXPECT_EQ(entry::local_start_param.get(), c.param) << c.line;
    }
    // The board kept a turn on this map under table 1; table 2 picks the same snapshot.
    EXPECT_EQ(line("FE.Table 1"), 1u);
    ASSERT_TRUE(k4_start_snapshot::keep(ctx, HUB, gcall<entry::hash_path>(ctx, text8("fesk")), 5, 6));
    EXPECT_EQ(line("FE.Table 2"), 1u);
    EXPECT_EQ(entry::hub_table_select.get(), 2);
    // The kind-7 start takes the kept turn's map and campaign words and leaves the front end.
    entry::session_mode.set(1);
    entry::frontend_leave.set(0);
    EXPECT_EQ(line("FE.Start"), 1u);
    EXPECT_EQ(entry::local_start_option_a.get(), 5u);
    EXPECT_EQ(entry::local_start_option_b.get(), 6u);
    EXPECT_EQ(entry::hub_table_select.get(), 1) << "the kept turn's table replaces the table chosen";
    EXPECT_EQ(entry::session_mode.get(), 6);
    EXPECT_EQ(entry::frontend_leave.get(), 1u);
    // The kind-6 usage names the parameters with the image's texts.
    image_table_put(entry::team_code_words, {wide("solo"), wide("pair"), wide("duo"), wide("trio")});
    EXPECT_EQ(line("FE.Kind6"), 1u);
    EXPECT_EQ(line("FE.Table"), 1u);
    EXPECT_EQ(printed(), (Lines{"kind6 0 solo 1 pair 2 duo 3 trio", "table 0 1 2"}));
    EXPECT_EQ(entry::local_start_kind.get(), 7);
}

// The per-player records exist once, so the local-player count stays at one at most.
TEST_F(FeHostCommands, TheLocalPlayerCountIsHeldAtOne) {
    const struct {
        const char* line;
        i32 count;
    } cases[] = {{"FE.Locals 0", 0}, {"FE.Locals 1", 1}, {"FE.Locals 2", 1}, {"FE.Locals 4", 1}};
    for (const auto& c : cases) {
        entry::local_player_count.set(7);
        EXPECT_EQ(line(c.line), 1u) << c.line;
        EXPECT_EQ(entry::local_player_count.get(), c.count) << c.line;
    }
}

// ---- The dedicated server's start-up line ---------------------------------------------------

// The server commands are registered as a real start registers them; the maps are added by the
// administration's command and the hosting command starts the session over them.
TEST_F(FeHostCommands, TheStartUpLineHostsOverTheMapsItAdds) {
    turn_console_test::turn_console_texts_put();
    hub_console_test::hub_console_texts_put();
    image_text_put(entry::admin_name_add_map, u16("AddMap"));
    put_string(entry::session_info_format, "%s");
    // In this image "CQST" names game type 0, which plays a map without a zone.
    const auto type_text = [&](u32 type) { return gcall<entry::named_table_lookup>(ctx, admin_test::TEXT_GROUP, admin_test::TYPE_KEYS_A[type]); };
    admin_test::put_wide(type_text(1), "Cnqt");
    admin_test::put_wide(type_text(0), "CQST");
    setup_map("wubo", "Wubo");
    setup_map("dask", "Dask");
    gcall<entry::register_server_commands>(ctx, 1u);
    entry::frontend_leave.set(0);
    for (const char* code : {"fesk", "wubo", "dask"}) EXPECT_EQ(line("AddMap " + std::string(code) + " CQST classic"), 1u) << code;
    EXPECT_EQ(line("TRQ.FE.HostGame"), 1u);
    EXPECT_EQ(entry::rotation_count.get(), 3u);
    EXPECT_EQ(rotation(0), (Entry{map_, 0, 0, 0}));
    EXPECT_EQ(entry::session_mode.get(), 4);
    EXPECT_EQ(entry::frontend_leave.get(), 1);
    EXPECT_EQ(entry::session_server_flag.get(), 1);
    EXPECT_EQ(entry::cfg_record_current.get(), map_);
}
}  // namespace
}  // namespace frontend_host_commands_unit_test
