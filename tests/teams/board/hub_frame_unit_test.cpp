// The hub's frame on the real board classes: the view mode the latches step, the view target it
// gives, the pause menu's result and the info overlay's pages. The current team's controller and
// the current phase are of classes not built yet: objects whose slots raise the test's latches
// and answer the test's consents.
#include <gtest/gtest.h>
#include <vector>

#include "game/campaign/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/teams/control/team_controller.h"
#include "game/ui/entries.h"
#include "game/teams/phases/phases.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "game/platform/entries.h"
#include "tests/platform/platform_fixture.h"
#include "tests/teams/board/board_fixture.h"
#include "tests/support/image_table.h"
#include "game/teams/hub/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace teams_board_hub_frame_unit_test {
namespace {
using namespace board_test;
constexpr u32 PHASE_OBJ = S + 0x7000, PHASE_VT = S + 0x7100, CTRL = S + 0x7180, CTRL_VT = S + 0x7200;
constexpr u32 M_LATCHES = FN + 0x40, M_CONSENT = FN + 0x50, M_UPDATE = FN + 0x60, M_VALUE = FN + 0x78;
constexpr u32 TEAM = 6000, HOME = 5000, GROUP = 5500, OWN = 777, GROUP_VIEW = 4242;
constexpr u32 VOICE_CLOSER = 0x260470aeu, VOICE_WIDER = 0x9a89bce5u;
std::vector<u32> g_latches;  // raised by the controller's update
u32 g_forced = 0;            // the view the controller forces (0: none)
bool g_consent = true;
int g_updates = 0;
std::vector<std::string> g_calls;

class HubFrameTest : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::campaign_variant_word); image_data_stand_in(entry::campaign_side_word); image_data_stand_in(entry::snapshot_view_mode_keep); image_data_stand_in(entry::status_view_field_names); image_data_stand_in(entry::team_overview_field_names); image_data_stand_in(entry::location_view_field_names); image_data_stand_in(entry::purchase_view_field_names); image_data_stand_in(entry::hub_status_console_prefix); image_data_stand_in(entry::hub_view_console_format); image_data_stand_in(entry::hub_view_name_format); image_data_stand_in(entry::hub_view_record_names);
        g_latches.clear();
        g_calls.clear();
        g_consent = true;
        g_forced = 0;
        g_updates = 0;
        assumed_c_image_data_stand_in();
        gcall<entry::hub_overlay_statics_ctor>(ctx);
        guest_fill(HUB, 0, hub::size);
        entry::manager_singleton.set(HUB);
        const u32 acc = account(TEAM, 0);
        location(HOME, TEAM);
        set(acc, account::home, HOME);
        set(group(GROUP, {HOME}), lgroup::view_object, GROUP_VIEW);
        put_word(CTRL, CTRL_VT);
        put_word(CTRL_VT + tctrl::UPDATE.bytes, M_LATCHES);
        put_word(CTRL_VT + tctrl::PLANNER_QUERY.bytes, M_VALUE);  // a player's: no planner
        set(acc, account::controller, CTRL);
        register_double(M_LATCHES, [](CpuContext&, u32) {
            for (const u32 l : g_latches) wr8(entry::hub_input + hub_in::latch(l), 1);
            set(u32{entry::hub_input}, hub_in::forced_view, g_forced);
        });
        put_word(PHASE_OBJ, PHASE_VT);
        for (const VOff s : {phase::MENU_QUERY, phase::LIST_QUERY, phase::VIEW_QUERY}) put_word(PHASE_VT + s.bytes, M_CONSENT);
        put_word(PHASE_VT + phase::UPDATE.bytes, M_UPDATE);
        put_word(PHASE_VT + phase::DISPLAY_VALUE.bytes, M_VALUE);
        register_double(M_VALUE, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_CONSENT, [](CpuContext& c, u32) { c.v0() = g_consent ? 1u : 0u; });
        register_double(M_UPDATE, [](CpuContext&, u32) { ++g_updates; });
        // The pause menu's result is read after a pad update: an idle pad.
        import_double("sceCtrlReadBufferPositive", [](CpuContext& c) { c.v0() = 1; });
        import_double("sceKernelPowerTick", [](CpuContext& c) { c.v0() = 0; });
        // A real run: view_target_notify logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("view_target_notify", [](CpuContext&, u32) { g_calls.push_back("notify"); });
        set(u32{HUB}, hub::phase_code, 2);
        set(u32{entry::hub_input}, hub_in::requested_phase, 2);
        set(u32{HUB}, hub::current, PHASE_OBJ);
        set(u32{HUB}, hub::current_team, TEAM);
        set(u32{HUB}, hub::target_location, hub::NO_ID);
        set(u32{HUB}, hub::own_object, OWN);
        set(u32{HUB}, hub::view_mode, 1u);
    }
    void TearDown() override {
        set(gcall<entry::team_account_find>(ctx, TEAM), account::controller, 0u);  // its class would free it
        gcall<entry::hub_overlay_statics_dtor>(ctx);
        BoardFixture::TearDown();
    }
    void frame() { gcall<entry::turn_hub_frame>(ctx, u32{HUB}); }
    std::vector<u32> voices() {
        std::vector<u32> v;
        const u32 q = entry::voice_queue;
        for (u32 k = 0, i = get(q, vqueue::head); k < get(q, vqueue::count); ++k, i = (i + 1) % vqueue::CAPACITY)
            v.push_back(get(vqueue::entry_at(q, i), vline::id));
        return v;
    }
};

// The input file's initialiser clears the record at start: every latch but the kept one, and the
// forced view.
TEST_F(HubFrameTest, StartUpClearsTheInputRecord) {
    const u32 in = entry::hub_input;
    for (u32 i = 0; i < hub_in::LATCHES; ++i) wr8(in + hub_in::latch(i), 1);
    set(in, hub_in::forced_view, 5u);
    gcall<entry::hub_input_init_ctor>(ctx);
    for (u32 i = 0; i < hub_in::LATCHES; ++i) EXPECT_EQ(rd8(in + hub_in::latch(i)), i == hub_in::LATCH_KEPT ? 1u : 0u) << "latch " << i;
    EXPECT_EQ(get(in, hub_in::forced_view), 0u);
}

TEST_F(HubFrameTest, TheViewLatchesStepTheModeAndTheTargetFollowsIt) {
    struct Case {
        u32 mode;
        std::vector<u32> latches;
        u32 forced;
        bool consent;
        u32 mode_after, target;
        std::vector<u32> voice;
    };
    const Case cases[] = {
        {3, {16}, 0, true, 3, OWN, {}},                       // no rise past 3
        {3, {16, 17}, 0, true, 2, GROUP_VIEW, {VOICE_WIDER}}, // then 17 is looked at
        {3, {17}, 0, true, 2, GROUP_VIEW, {VOICE_WIDER}},     // down to the group view
        {1, {17}, 0, true, 1, OWN, {}},                       // nothing below the own view
        {2, {16, 17}, 0, true, 3, OWN, {VOICE_CLOSER}},       // only the rise; the location has no view object
        {1, {16}, 0, true, 2, GROUP_VIEW, {}},                // up to the group view, no line
        {1, {16}, 0, false, 1, OWN, {}},                      // the phase does not let the view move
        {1, {16}, 2, false, 2, GROUP_VIEW, {}},                // a forced view needs no consent and says nothing
    };
    // A real run: location_view_object_id logs once and goes on with 0 here: the location gives view object 0.
    stand_in_placeholder("location_view_object_id", [](CpuContext& c, u32) { c.v0() = hub::NO_ID; });
    for (const Case& c : cases) {
        gcall<entry::voice_queue_flush>(ctx, 1u);
        g_calls.clear();
        set(u32{HUB}, hub::view_mode, c.mode);
        g_latches = c.latches;
        g_consent = c.consent;
        g_forced = c.forced;
        frame();
        EXPECT_EQ(get(u32{HUB}, hub::view_mode), c.mode_after) << c.mode << " " << c.latches.size();
        EXPECT_EQ(get(u32{HUB}, hub::view_target), c.target) << c.mode << " " << c.latches.size();
        EXPECT_EQ(voices(), c.voice) << c.mode << " " << c.latches.size();
        EXPECT_EQ(g_calls, (c.target == GROUP_VIEW ? std::vector<std::string>{"notify"} : std::vector<std::string>{}));
    }
    EXPECT_GT(g_updates, 0);
}

TEST_F(HubFrameTest, ThePauseMenuOpensWithConsentAndItsResultIsApplied) {
    const u32 f = entry::hub_flags;
    // The pause menu is a closed page of the real table: its opening is queued.
    constexpr u32 PAUSE_MENU = 0x4a95db6bu;
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    ui_probe::start_queue(ctx);
    ui_open_probe::page(ctx, PAUSE_MENU);
    g_latches = {19};
    g_consent = false;
    frame();
    EXPECT_EQ(get(f, hub_fl::pause_menu_open), 0) << "the phase says no";
    g_consent = true;
    frame();
    ASSERT_EQ(get(f, hub_fl::pause_menu_open), 1);
    EXPECT_EQ(entry::pause_menu_result.get(), -1);
    // While the menu has no result a frame changes nothing of the board: the phase does not run.
    const int updates = g_updates;
    frame();
    EXPECT_EQ(g_updates, updates);
    EXPECT_EQ(get(f, hub_fl::pause_menu_open), 1);
    // Save and leave: the snapshot goes into the record the select word names (here one without
    // a stream buffer, so only its words), which is then marked valid.
    entry::hub_table_select.set(1);
    const u32 record = entry::save_record + save_rec::queue2;
    set(record, queue_rec::valid, u8{0});
    set(record, queue_rec::blob, 0u);
    set(record, queue_rec::current_team, hub::NO_ID);
    entry::pause_menu_result.set(2);
    frame();
    EXPECT_EQ(ui_open_probe::opened(ctx), std::vector<u32>{PAUSE_MENU});
    EXPECT_EQ(get(record, queue_rec::current_team), TEAM);
    EXPECT_EQ(get(record, queue_rec::valid), 1);
    EXPECT_EQ(rd8(entry::hub_input + hub_in::LATCH_FINISH), 1);
    EXPECT_EQ(rd8(entry::hub_input + hub_in::LATCH_SAVE_PROMPT), 1);
    EXPECT_EQ(get(f, hub_fl::pause_menu_open), 0);
    // A board that does not fit the record's stream buffer is not saved: the record stays unmarked.
    stream_test::put_table(entry::memwriter_vtable,
                           {{2, entry::memwriter_write}, {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
    for (const u32 t : {GVT, GRP_GVT}) put_word(t + 0x30, M_NOOP);  // the location's and group's state writers
    constexpr u32 TINY = S + 0x7800;
    gcall<entry::memwriter_construct>(ctx, TINY, 8u);
    set(record, queue_rec::blob, TINY);
    set(record, queue_rec::valid, u8{0});
    set(f, hub_fl::pause_menu_open, u8{1});
    frame();
    EXPECT_EQ(get(record, queue_rec::valid), 0);
    set(record, queue_rec::blob, 0u);
    gcall<entry::memwriter_destroy>(ctx, TINY);
    // Leave without saving.
    wr8(entry::hub_input + hub_in::LATCH_FINISH, 0);
    set(f, hub_fl::pause_menu_open, u8{1});
    entry::pause_menu_result.set(1);
    frame();
    EXPECT_EQ(rd8(entry::hub_input + hub_in::LATCH_FINISH), 1);
    EXPECT_EQ(get(f, hub_fl::pause_menu_open), 0);
}

TEST_F(HubFrameTest, TheAssetPageFillsOneViewPerPair) {
    constexpr u32 SCREEN = S + 0x7400, SCREEN_VT = S + 0x7700, M_KEY = FN + 0x70, LIST = S + 0x7600;
    put_word(SCREEN, SCREEN_VT);
    put_word(SCREEN_VT + 192, M_KEY);
    register_double(M_KEY, [](CpuContext& c, u32) { c.v0() = 0x8c6e0fe2u; });
    // The screen is a page of the real table, focused in the one entry.
    constexpr u32 SCREEN_KEY = 0x8c6e0fe2u;
    set(SCREEN, widget::type_id, 1u);
    set(SCREEN, widget::key, SCREEN_KEY);
    gcall<entry::ui_entries_create>(ctx);
    gcall<entry::ui_object_register>(ctx, SCREEN);
    gcall<entry::ui_entry_screen_set>(ctx, SCREEN_KEY);
    put_words(LIST, {7001, 7002, 7003});
    set(u32{HUB}, hub::side0_assets, LIST);
    set(u32{HUB}, hub::pair_count, 2u);
    set(u32{entry::hub_flags}, hub_fl::info_overlay_open, u8{1});
    // The asset price's factor and rounding, the image's constants stood in for: no rule can find
    // them (their reader has no known entry).
    entry::asset_cost_factor.set(1.0f);
    entry::asset_cost_round.set(0.5f);
    for (const u32 id : {7001u, 7002u, 7003u}) asset(id, 0);
    for (u32 n = 0; n < 3; ++n) set(HUB + hub::purchase_views + n * purchase_view::size, purchase_view::option, 0xFFu);
    frame();
    // One view per pair: the first two are filled (an asset's view shows option 0), the third is not.
    const u32 acc = gcall<entry::team_account_find>(ctx, TEAM);
    for (u32 n = 0; n < 3; ++n) {
        const u32 v = HUB + hub::purchase_views + n * purchase_view::size;
        EXPECT_EQ(get(v, purchase_view::option), n < 2 ? 0u : 0xFFu) << n;
        if (n < 2) {
            const u32 a = id_table_find(entry::team_asset_table, 7001u + n, true, Flavour::game);
            EXPECT_EQ(get(v, purchase_view::price), gcall<entry::team_account_asset_price>(ctx, acc, a)) << n;
        }
    }
    EXPECT_EQ(rd8(entry::hub_flags + hub_fl::page_kinds + 2), 1) << "the asset page's kind byte";
    EXPECT_EQ(g_updates, 0) << "an overlay frame runs no phase";
}
}  // namespace
}  // namespace teams_board_hub_frame_unit_test
