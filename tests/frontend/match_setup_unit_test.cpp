// The match setup's steps, the rotation-full flag, the buddy request's answer and the local start,
// on the real session words, configuration records with their slot tests, the name registry's
// texts, registry and UI. The list widget's selection, the screen show and the buddy authorisation
// are not built and stand in at their placeholders. A kind-7 local start resumes the campaign turn
// the board kept in the save area.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/setup/entries.h"
#include "game/ui/controls/list/ui_list.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/frontend/k4_start_snapshot.h"
#include "tests/frontend/scene_nodes.h"
#include "tests/support/case_tables_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/ui/objects/ui_probe.h"
#include "game/teams/hub/entries.h"

namespace frontend_match_setup_unit_test {
namespace {
using Strings = std::vector<std::string>;
constexpr u32 MAP = 0x09200000u, MANAGER = 0x09210000u, HUB = 0x09220000u, TEXT = 0x09230000u;
constexpr u32 WAITING = 0xA2881EC3u, ACCEPTED = 0xECEB6E64u, REFUSED = 0xF8A095BCu, FAILED = 0x20C524A9u;
constexpr u32 MODE_AUTHORITY = 5, MODE_ZONED = 2;  // a mode the host decides alone, one with zones
Strings g_log;

std::string hex(u32 v) { return scene_nodes::hex(v); }

class MatchSetupTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::campaign_variant_word); image_data_stand_in(entry::campaign_side_word); image_data_stand_in(entry::snapshot_view_mode_keep); image_data_stand_in(entry::status_view_field_names); image_data_stand_in(entry::team_overview_field_names); image_data_stand_in(entry::location_view_field_names); image_data_stand_in(entry::purchase_view_field_names); image_data_stand_in(entry::hub_status_console_prefix); image_data_stand_in(entry::hub_view_console_format); image_data_stand_in(entry::hub_view_name_format); image_data_stand_in(entry::hub_view_record_names);
        use_real_heap();
        g_log.clear();
        ui_probe::start_queue(ctx);
        gcall<entry::ui_entries_create>(ctx);
        // Offline, no dedicated host: the host decides mode 5 (and mode 0) alone.
        entry::session_authority_flag.set(0);
        entry::net_session_networked.set(0);
        entry::net_connection_state.set(0);
    }
    void TearDown() override {
        gcall<entry::ui_entries_destroy>(ctx);
        ui_probe::stop_queue(ctx);
        GuestFixture::TearDown();
    }
    // The text at `at`, UTF-16 or (for the image's default text) 8-bit.
    static std::string wide_at(u32 at) {
        std::string out;
        const bool narrow = at == entry::match_setup_default_text;
        for (u32 i = 0; i < 64; ++i) {
            const u32 unit = narrow ? rd8(at + i) : rd16(at + 2 * i);
            if (unit == 0) break;
            out += (char)unit;
        }
        return out;
    }
    void step(i32 s, i32 mode = 0, i32 era = 0) {
        entry::match_setup_step.set(s);
        entry::match_setup_mode.set(mode);
        entry::match_setup_era.set(era);
    }
};

TEST_F(MatchSetupTest, EachStepOffersItsItems) {
    image_text_put(entry::match_setup_default_text, "-");
    // The map record: a definition, and only era 1 with mode bit 4 offered, to game types 3 and 4.
    guest_fill(MAP, 0, 64);
    wr32(MAP + 8, TEXT);
    wr32(MAP + 52, (1u << 3) | (1u << 4));
    // Game type 4's first text and zone 4's long name, as the image's tables lead to them.
    const u32 names = gcall<entry::named_table_add_group>(ctx, 0x8F1639D0u, 8u, 0u);
    const u32 zones = gcall<entry::named_table_add_group>(ctx, 0x0033155Fu, 8u, 0u);
    image_text_put(TEXT + 0x100, std::u16string(u"Mode4"));
    image_text_put(TEXT + 0x200, std::u16string(u"Zone4"));
    gcall<entry::named_group_set_value>(ctx, names, 0x70CFE204u, TEXT + 0x100);
    gcall<entry::named_group_set_value>(ctx, zones, 0x831B24E3u, TEXT + 0x200);
    image_table_put(entry::game_type_text_table_a + 4 * 4, {(u32)game_type_text_a_stubs_label::at_089E375C});
    image_table_put(entry::mode_bit_text_table + 4 * 4, {(u32)mode_bit_text_label::at_089E9C74});
    struct Case {
        i32 step;
        u32 item, limit, available;
        std::string name;
    };
    const Case cases[] = {
        {1, 4, 5, 1, "Mode4"}, {1, 2, 5, 0, ""},  // the mode: in any era, with either bit
        {2, 1, 2, 1, ""},      {2, 0, 2, 0, ""},  // the era: either bit of the set mode (3)
        {3, 4, 9, 1, "Zone4"}, {3, 2, 9, 0, ""},  // the zone: the set mode and era's bit
        {0, 4, 0, 0, "-"},     {4, 4, 0, 0, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " " << c.item);
        step(c.step, 3, 1);
        EXPECT_EQ(gcall<entry::match_setup_step_limit>(ctx), c.limit);
        EXPECT_EQ(gcall<entry::match_setup_item_available>(ctx, MAP, c.item), c.available);
        if (!c.name.empty()) {
            EXPECT_EQ(wide_at(gcall<entry::match_setup_item_name>(ctx, c.item)), c.name);
        }
    }
}

TEST_F(MatchSetupTest, CommittingWalksTheStepsAndRefreshesTheList) {
    // The current screen's focused object is the setup list (type 2010).
    const u32 screen = ui_probe::focused_page(ctx, 0x5100, 51);
    const u32 list = 0x09240000u;
    guest_fill(list, 0, ui_list::size);
    wr32(list + 4, 2010);
    wr32(screen + 156, list);
    struct Case {
        i32 step, mode;
        u32 choice, done;
        i32 step_after, mode_after, era_after;
        u32 zone_after;
    };
    const Case cases[] = {
        {1, 0, MODE_ZONED, 0, 2, MODE_ZONED, 0, 0},
        {2, MODE_ZONED, 1, 0, 3, MODE_ZONED, 1, 0},
        {2, MODE_AUTHORITY, 1, 1, 2, MODE_AUTHORITY, 1, 0},  // complete at the era, the step stays
        {3, MODE_ZONED, 8, 1, 3, MODE_ZONED, 0, 8},
        {0, MODE_ZONED, 4, 0, 0, MODE_ZONED, 0, 0},  // back at the start: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        step(c.step, c.mode);
        entry::match_setup_zone.set(0);
        set(list, ui_list::selection, 5u);
        EXPECT_EQ(gcall<entry::match_setup_step_commit>(ctx, c.choice), c.done);
        EXPECT_EQ(entry::match_setup_step.get(), c.step_after);
        EXPECT_EQ(entry::match_setup_mode.get(), c.mode_after);
        EXPECT_EQ(entry::match_setup_era.get(), c.era_after);
        EXPECT_EQ(entry::match_setup_zone.get(), c.zone_after);
        EXPECT_EQ(get(list, ui_list::selection), 0u) << "the list goes back to its first row";
    }
    // Another kind of focused object is left alone.
    wr32(list + 4, 2012);
    set(list, ui_list::selection, 5u);
    gcall<entry::match_setup_widget_refresh>(ctx);
    EXPECT_EQ(get(list, ui_list::selection), 5u);
    for (const auto& [mode, needed] : {std::pair{MODE_ZONED, 1u}, std::pair{MODE_AUTHORITY, 0u}, std::pair{0u, 0u}})
        EXPECT_EQ(gcall<entry::match_setup_zone_needed>(ctx, mode), needed) << mode;
}

TEST_F(MatchSetupTest, TheFullFlagSignalsOnlyWhenRaised) {
    gcall<entry::rotation_full_flag_set>(ctx, 1u);
    EXPECT_EQ(entry::rotation_full.get(), 1);
    EXPECT_EQ(ui_probe::events(ctx), Strings{"4 " + std::to_string((i32)0xE1CF8D42u)});
    gcall<entry::rotation_full_flag_set>(ctx, 0x100u);  // a byte argument: 0
    EXPECT_EQ(entry::rotation_full.get(), 0);
    EXPECT_TRUE(ui_probe::events(ctx).empty());
}

TEST_F(MatchSetupTest, TheBuddyAnswerWaitsForItsScreen) {
    // A real run: where buddy_request_result_show gives way to the image's code at start-up, neither
    // is reached; else ui_screen_show and buddy_request_accept log once and go on with 0 here.
    stand_in_placeholder("ui_screen_show", [](CpuContext& c, u32) { g_log.push_back("show " + hex(c.a0())); });
    stand_in_placeholder("buddy_request_accept", [](CpuContext& c, u32) { g_log.push_back("accept " + hex(c.a0())); });
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    for (const u32 key : {WAITING, ACCEPTED, REFUSED, FAILED}) ui_open_probe::page(ctx, key);
    put_word(TEXT, 0x4242u);
    struct Case {
        u8 waiting;
        i32 result;
        Strings log;
        u32 page;  // the answer page opened, 0 for none
    };
    const Case cases[] = {
        {1, 1, {"show A2881EC3", "accept 00004242"}, ACCEPTED},
        {1, 0, {"show A2881EC3"}, REFUSED},
        {1, -3, {"show A2881EC3"}, REFUSED},
        {1, 2, {"show A2881EC3"}, FAILED},
        {0, 1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        wr8(entry::ui_object_flags, c.waiting);
        for (u32 i = 1; i < 4; ++i) wr8(entry::ui_object_flags + i, 0);
        g_log.clear();
        ui_open_probe::opened(ctx);
        gcall<entry::buddy_request_result_show>(ctx, 0u, (u32)c.result, TEXT);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(ui_open_probe::opened(ctx), c.page ? std::vector<u32>{c.page} : std::vector<u32>{});
    }
}

class LocalStartTest : public MatchSetupTest {
protected:
    void SetUp() override {
        MatchSetupTest::SetUp();
        case_tables_image_load();  // the image's own case code: a local start makes the save record, which prices its loadouts
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::campaign_variant_word); image_data_stand_in(entry::campaign_side_word); image_data_stand_in(entry::snapshot_view_mode_keep); image_data_stand_in(entry::status_view_field_names); image_data_stand_in(entry::team_overview_field_names); image_data_stand_in(entry::location_view_field_names); image_data_stand_in(entry::purchase_view_field_names); image_data_stand_in(entry::hub_status_console_prefix); image_data_stand_in(entry::hub_view_console_format); image_data_stand_in(entry::hub_view_name_format); image_data_stand_in(entry::hub_view_record_names);
        k4_start_snapshot::start(ctx);
        // The board kept a turn on map 0x7777 under select word 1; the front end's table choice
        // is 2, which picks the same snapshot.
        select(1);
        EXPECT_TRUE(k4_start_snapshot::keep(ctx, HUB, 0x7777, 5, 6));
        select(2);
        guest_fill(MANAGER, 0, 512);
        entry::manager_singleton.set(MANAGER);
        entry::session_mode.set(1);
        entry::frontend_leave.set(0);
        gcall<entry::cfg_static_init_fini_ctor>(ctx);  // the configuration records' tree as the start-up makes it
    }
    void TearDown() override {
        k4_start_snapshot::stop(ctx);
        MatchSetupTest::TearDown();
    }
    // The front end's command that chooses the table of records.
    void select(u32 table) { gcall<entry::fe_mode_table_select>(ctx, table, 0u, 0u); }
    // A configuration record under `key`, as the catalogue files one.
    void record(u32 key) { gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, key, 0u, 0u); }
};

TEST_F(LocalStartTest, TheKindChoosesTheRecordAndTheOptions) {
    // No registry table of start keys here: the kinds other than 7 look up key 0.
    record(0);
    record(0x7777);
    image_table_put(entry::local_start_index_low.addr, {3u, 4u});
    struct Case {
        i32 kind;
        u32 param, param_after, a, b;
        u8 indexed;
    };
    const Case cases[] = {
        {6, 4, 0, 0, 0, 1}, {6, 1, 1, 0, 1, 1}, {6, 3, 3, 1, 1, 1}, {6, 5, 5, 1, 2, 1},
        {3, 9, 9, 1, 1, 0}, {0, 9, 9, 0, 1, 0}, {5, 9, 9, 1, 0, 0}, {7, 9, 9, 5, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 10 + (i32)c.param);
        gcall<entry::local_start_set>(ctx, (u32)c.kind, c.param);
        entry::frontend_leave.set(0);
        select(2);
        entry::session_server_flag.set(0);
        entry::networked_switch.set(1);
        gcall<entry::local_start_run>(ctx);
        EXPECT_EQ(entry::local_start_param.get(), c.param_after);
        EXPECT_EQ(entry::local_start_option_a.get(), c.a);
        EXPECT_EQ(entry::local_start_option_b.get(), c.b);
        EXPECT_EQ(rd8(MANAGER + 252), c.kind == 7 ? 0 : 1);
        EXPECT_EQ(rd8(MANAGER + 301), c.indexed);
        EXPECT_EQ(entry::hub_table_select.get(), c.kind == 7 ? 1 : 2) << "a resumed turn brings its own select word";
        EXPECT_EQ(entry::session_server_flag.get(), 1);
        EXPECT_EQ(entry::networked_switch.get(), 0);
        EXPECT_EQ(entry::session_mode.get(), 6);
        EXPECT_EQ(entry::frontend_leave.get(), 1);
    }
    // Under select word 0 the start resumes the other snapshot: the turn kept under 0.
    select(0);
    ASSERT_TRUE(k4_start_snapshot::keep(ctx, HUB, 0x8888, 7, 8));
    record(0x8888);
    gcall<entry::local_start_set>(ctx, 7u, 9u);
    gcall<entry::local_start_run>(ctx);
    EXPECT_EQ(entry::cfg_record_current.get(), gcall<entry::cfg_record_find>(ctx, 0x8888u, 1u));
    EXPECT_EQ(entry::local_start_option_a.get(), 7u);
    EXPECT_EQ(entry::local_start_option_b.get(), 8u);
    EXPECT_EQ(entry::hub_table_select.get(), 0);
}

TEST_F(LocalStartTest, WithoutARecordTheFrontEndStays) {
    // No configuration record at all; and no team manager, which is then left alone.
    entry::manager_singleton.set(0);
    for (const i32 kind : {6, 7, 2}) {
        SCOPED_TRACE(kind);
        gcall<entry::local_start_set>(ctx, (u32)kind, 0u);
        gcall<entry::local_start_run>(ctx);
        EXPECT_EQ(entry::session_mode.get(), 1);
        EXPECT_EQ(entry::frontend_leave.get(), 0);
    }
    EXPECT_EQ(entry::local_start_from_record.get(), 1) << "a kind-7 start marks itself even so";
}
}  // namespace
}  // namespace frontend_match_setup_unit_test
