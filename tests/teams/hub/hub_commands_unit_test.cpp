// The hub's further console commands on the real board classes: the purchase slots laid out on a
// screen of real widgets, the item descriptions' columns, the report page's steps, the overview
// entries and the turn description's fallback, and the commands' registration once the image
// names them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/teams/phases/entries.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/widget_classes.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/platform/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"
#include "tests/teams/board/board_fixture.h"
#include "tests/ui/widgets/widget_tree.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/teams/hub_console_texts.h"

namespace teams_hub_commands_unit_test {
namespace {
using namespace board_test;
constexpr u32 TEAM = 6000;
constexpr u32 WIDGET_TABLE = S + 0xA000;  // the image's Widget operation table
constexpr u32 IDS = S + 0xA400, TEXTS = S + 0xB000, HOOK = 0x09CF0000u;
constexpr u32 ICON_IDS = IDS, CAPTION_IDS = IDS + 0x10;
constexpr u32 TEXT_GROUP_AT = 0x100;  // where the test's image keeps a text widget's group word
constexpr u32 SCREEN_KEY = 0x5C4EE7A1u;  // the key of the screen page the layout fills
constexpr float CELL = 32.0f;

std::vector<std::pair<u32, u32>> g_captions;  // widget, key
std::vector<u32> g_refreshes;
std::vector<std::u16string> g_written;

std::u16string wide_at(u32 p) {
    std::u16string s;
    for (u32 i = 0; i < 512 && rd16(p + 2 * i) != 0; ++i) s.push_back(rd16(p + 2 * i));
    return s;
}

class HubCommandsTest : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        g_captions.clear();
        g_refreshes.clear();
        g_written.clear();
        assumed_c_image_data_stand_in();
        gcall<entry::hub_overlay_statics_ctor>(ctx);
        guest_fill(HUB, 0, hub::size);
        entry::manager_singleton.set(HUB);
        acc_ = account(TEAM, 0);
        set(u32{HUB}, hub::current_team, TEAM);
        // The widget operations not built yet, and the console's output.
        register_double(entry::widget_text_set, [](CpuContext& c, u32) { g_captions.push_back({c.a0(), c.a1()}); });
        register_double(entry::ui_objects_refresh, [](CpuContext& c, u32) { g_refreshes.push_back(c.a0()); });
        register_double(HOOK, [](CpuContext& c, u32) { g_written.push_back(wide_at(c.a0())); });
        entry::console_output_hook.set(HOOK);
        entry::hub_item_default_text.set(text(0, u"-"));
        entry::hub_query_fallback_text.set(text(1, u"nothing to say"));
    }
    void TearDown() override {
        entry::manager_singleton.set(0);
        BoardFixture::TearDown();
    }
    u32 text(u32 slot, const std::u16string& s) {
        const u32 at = TEXTS + 0x80 * slot;
        image_text_put(at, s);
        return at;
    }
    // A screen of real widgets: slot i's icon has id 10 + i and its caption id 20 + i.
    u32 screen_with_slots() {
        image_table_put(WIDGET_TABLE + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        entry::widget_vtable.set(WIDGET_TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        const auto make = [&](u32 id) {
            // Room for an image widget's points as well as the text group word.
            const u32 bytes = std::max<u32>({image_widget::size, widget::size + TEXT_GROUP_AT + 4, ui_object::size});
            const u32 w = gcall<entry::cxx_operator_new>(ctx, bytes);
            guest_fill(w, 0, bytes);
            gcall<entry::widget_base_init>(ctx, w);
            set(w, widget::id, id);
            return w;
        };
        const u32 screen = make(0);
        std::vector<u32> kids;
        for (u32 i = 0; i < 3; ++i) {
            icons_[i] = make(10 + i);
            captions_[i] = make(20 + i);
            kids.push_back(icons_[i]);
            kids.push_back(captions_[i]);
        }
        give_widget_children(ctx, screen, kids);
        image_table_put(ICON_IDS, {10, 11, 12});
        image_table_put(CAPTION_IDS, {20, 21, 22});
        entry::hub_offer_icon_ids.set(ICON_IDS);
        entry::hub_offer_caption_ids.set(CAPTION_IDS);
        entry::hub_offer_cell_size.set(CELL);
        entry::widget_text_group_offset.set(widget::size);
        return screen;
    }
    // Offers `ids` to side 0 (the team's side).
    void offer(const std::vector<u32>& ids) {
        const u32 list = S + 0x7800;
        for (u32 i = 0; i < ids.size(); ++i) put_word(list + 4 * i, ids[i]);
        set(u32{HUB}, hub::side0_assets, ids.empty() ? 0u : list);
        set(u32{HUB}, hub::pair_count, static_cast<u32>(ids.size()));
    }
    u32 acc_ = 0;
    u32 icons_[3] = {}, captions_[3] = {};
};

TEST_F(HubCommandsTest, LayoutFillsAtMostThreeSlotsFromTheLiveOffers) {
    // The screen is a page of the real table, focused in the one entry.
    const u32 screen = screen_with_slots();
    set(screen, widget::type_id, 1u);
    set(screen, widget::key, SCREEN_KEY);
    gcall<entry::ui_entries_create>(ctx);
    gcall<entry::ui_object_register>(ctx, screen);
    gcall<entry::ui_entry_screen_set>(ctx, SCREEN_KEY);
    const u32 a = asset(7100, TEAM), b = asset(7101, TEAM);
    asset(7102, TEAM);
    asset(7103, TEAM);
    set(a, asset::cue_row, 6u);  // column 2, row 1
    set(a, asset::kind_group, 0x1111u);
    set(a, asset::kind, 0x2222u);
    set(b, asset::cue_row, 0u);
    struct Case {
        std::vector<u32> offered;
        i32 count;
        u32 slots;  // captions set
    };
    const Case cases[] = {
        {{7100, 7101, 7102, 7103}, 3, 3},  // the fourth offer stops the layout with three slots
        {{7100, 4242, 7101}, 3, 2},        // an asset that is gone leaves its slot as it was
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        g_captions.clear();
        entry::hub_offered_count.set(-7);
        offer(c.offered);
        gcall<entry::hub_cmd_offer_layout>(ctx, 0u);
        EXPECT_EQ(entry::hub_offered_count.get(), c.count) << c.offered.size();
        EXPECT_EQ(g_captions.size(), c.slots) << c.offered.size();
    }
    // An offer with nothing to lay out never asks for the slots' id tables.
    guest_constant_mark_unknown(entry::hub_offer_icon_ids);
    guest_constant_mark_unknown(entry::hub_offer_caption_ids);
    for (const std::vector<u32>& offered : {std::vector<u32>{}, std::vector<u32>{4242}}) {
        offer(offered);
        gcall<entry::hub_cmd_offer_layout>(ctx, 0u);
        EXPECT_EQ(entry::hub_offered_count.get(), static_cast<i32>(offered.size()));
    }
    entry::hub_offer_icon_ids.set(ICON_IDS);
    entry::hub_offer_caption_ids.set(CAPTION_IDS);
    // The last full case laid slot 0 out from asset 7100: its cell and its kind's text.
    offer({7100});
    g_captions.clear();
    gcall<entry::hub_cmd_offer_layout>(ctx, 0u);
    // The icon's two points (its image corners) frame its cell.
    EXPECT_EQ(rdf(icons_[0] + image_widget::uv0), 2 * CELL);
    EXPECT_EQ(rdf(icons_[0] + image_widget::uv0 + 4), 1 * CELL);
    EXPECT_EQ(rdf(icons_[0] + image_widget::uv1), 3 * CELL);
    EXPECT_EQ(rdf(icons_[0] + image_widget::uv1 + 4), 2 * CELL);
    ASSERT_EQ(g_captions.size(), 1u);
    EXPECT_EQ(g_captions[0], std::make_pair(captions_[0], 0x2222u));
    EXPECT_EQ(rd32(captions_[0] + widget::size), 0x1111u);
    // Without a screen nothing is laid out and the count stays.
    gcall<entry::ui_entry_screen_set>(ctx, 0u);
    entry::hub_offered_count.set(-7);
    gcall<entry::hub_cmd_offer_layout>(ctx, 0u);
    EXPECT_EQ(entry::hub_offered_count.get(), -7);
}

TEST_F(HubCommandsTest, DescriptionsStartFromTheDefaultAndTakeTheirColumn) {
    entry::tier_upgrade_factor.set(1.0f);
    entry::tier_upgrade_round.set(0.5f);
    image_table_put(IDS + 0x80, {0, 0, 0});  // the image's kind flags: no tier above another
    entry::upgrade_kind_flag_table.set(IDS + 0x80);
    // Without offers only the column changes. A new team owns the first tier of each chain, so
    // the chain items (3 to 5) name it in the first text (it has no name text here); with no tier
    // above it the second text stays the default.
    struct Case {
        u32 n;
        i32 column;
        bool first_default;
    };
    const Case cases[] = {{0, 0, true},  {2, 2, true}, {3, 2, false}, {4, 1, false},
                          {5, 0, false}, {9, 5, true}, {0xFFFFFFFFu, 5, true}};
    for (const Case& c : cases) {
        entry::hub_info_column.set(5);
        put_word(HUB + hub::tail_words, 0x77u);
        put_word(HUB + hub::tail_words + 4, 0x77u);
        EXPECT_EQ(gcall<entry::hub_cmd_item_describe>(ctx, c.n, 0u, 0u), 1u);
        EXPECT_EQ(entry::hub_info_column.get(), c.column) << c.n;
        EXPECT_EQ(rd32(HUB + hub::tail_words) == entry::hub_item_default_text.get(), c.first_default) << c.n;
        EXPECT_EQ(rd32(HUB + hub::tail_words + 4), entry::hub_item_default_text.get()) << c.n;
    }
    // The default text is the image's: without it a description stops naming it.
    guest_constant_mark_unknown(entry::hub_item_default_text);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::hub_cmd_item_describe>(ctx, 6u, 0u, 0u); }),
              "constant: hub_item_default_text is read, but its value in the game image is not known yet");
}

TEST_F(HubCommandsTest, PageCommandsWrapAndRefresh) {
    hub_console_test::hub_console_texts_put();  // the query commands' texts (no usage texts)
    struct Case {
        const GuestEntry* cmd;
        i32 before, after;
        bool refresh;
    };
    const Case cases[] = {
        {&entry::hub_query_page_next, -1, 0, true},     {&entry::hub_query_page_next, 5, 6, true},
        {&entry::hub_query_page_next, 6, 0, true},      {&entry::hub_query_page_previous, 0, 6, true},
        {&entry::hub_query_page_previous, -1, 6, true}, {&entry::hub_query_page_previous, 4, 3, true},
        {&entry::hub_query_page_last, 2, 6, false},     {&entry::hub_query_page_reset, 2, -1, false},
    };
    for (const Case& c : cases) {
        g_refreshes.clear();
        entry::hub_report_page.set(static_cast<u32>(c.before));
        EXPECT_EQ(gcall_addr(ctx, guest_entry_address(*c.cmd), 0u), 1u);
        EXPECT_EQ(static_cast<i32>(entry::hub_report_page.get()), c.after) << c.before;
        EXPECT_EQ(g_refreshes, c.refresh ? std::vector<u32>{0} : std::vector<u32>{}) << c.before;
    }
    // A usage request leaves the page.
    entry::hub_report_page.set(3);
    gcall<entry::hub_query_page_next>(ctx, 1u);
    EXPECT_EQ(entry::hub_report_page.get(), 3u);
    // Closing the sound overlay resets the page.
    gcall<entry::hub_cmd_sound_overlay_close>(ctx, 0u);
    EXPECT_EQ(static_cast<i32>(entry::hub_report_page.get()), -1);
}

TEST_F(HubCommandsTest, OverviewEntriesAndTheTurnCompareTheirNumberUnsigned) {
    for (const u32 v : {u32{hub::current_overview}, u32{hub::other_overview}}) set(HUB + v, team_overview::entry_count, 2u);
    struct Case {
        const GuestEntry* cmd;
        u32 n, answer;
    };
    const Case cases[] = {
        {&entry::hub_query_current_entry, 0, 1},           {&entry::hub_query_current_entry, 1, 1},
        {&entry::hub_query_current_entry, 2, 0},           {&entry::hub_query_current_entry, 0xFFFFFFFFu, 0},
        {&entry::hub_query_other_entry, 1, 1},             {&entry::hub_query_other_entry, 0x80000000u, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gcall_addr(ctx, guest_entry_address(*c.cmd), c.n, 0u, 0u), c.answer) << c.n;
    // The turn's description: a team played by its player has no plan to tell, a turn passed on
    // tells nothing for n = 1 or a negative n, and a reset marker has nothing to tell: each
    // writes the fallback line and answers that it printed.
    struct Turn {
        u32 marker, n;
    };
    for (const Turn t : {Turn{0, 0}, Turn{0, 0xFFFFFFFFu}, Turn{1, 1}, Turn{2, 0xFFFFFFFFu}, Turn{3, 0}}) {
        g_written.clear();
        entry::turn_advance_marker.set(t.marker);
        EXPECT_EQ(gcall<entry::hub_query_turn>(ctx, t.n, 0u, 0u), 1u) << t.marker;
        EXPECT_EQ(g_written, std::vector<std::u16string>{u"nothing to say"}) << t.marker << " " << t.n;
    }
    // The message command falls back the same way for a key without a text.
    g_written.clear();
    entry::hub_message_word.set(0x5150u);
    EXPECT_EQ(gcall<entry::hub_query_message>(ctx, 0u, 0u, 0u), 1u);
    EXPECT_EQ(g_written, std::vector<std::u16string>{u"nothing to say"});
}

TEST_F(HubCommandsTest, QueryCommandsRegisterUnderTheirPrefixedNames) {
    format_tables::put_wide();  // the wide formatter's tables, as the image holds them
    const std::u16string names[] = {u"Fixed", u"Source", u"Target", u"Focus", u"Display", u"Group", u"Turn",
                                    u"Message", u"Mine", u"Theirs", u"Last", u"Reset", u"Next", u"Back"};
    std::vector<u32> table;
    for (u32 i = 0; i < 14; ++i) table.push_back(text(10 + i, names[i]));
    image_table_put(IDS + 0x100, table.data(), static_cast<u32>(table.size()));
    entry::hub_query_names.set(IDS + 0x100);
    entry::hub_query_usages.set(0);
    entry::hub_query_prefix.set(text(2, u"Hub."));
    entry::hub_query_name_format.set(text(3, u"%s%s"));
    entry::hub_query_page_format.set(text(4, u"%sPage"));
    entry::hub_query_fixed_text.set(text(5, u"fixed"));
    gcall<entry::hub_query_register>(ctx, 0u);
    struct Case {
        std::u16string name;
        const GuestEntry* handler;
    };
    const Case cases[] = {{u"Hub.Fixed", &entry::hub_query_fixed},
                          {u"Hub.Turn", &entry::hub_query_turn},
                          {u"Hub.Theirs", &entry::hub_query_other_entry},
                          {u"Hub.Reset", &entry::hub_query_page_reset},
                          {u"Hub.Back", &entry::hub_query_page_previous}};
    for (const Case& c : cases) {
        const u32 cmd = gcall<entry::console_find_command>(ctx, text(40, c.name));
        ASSERT_NE(cmd, 0u) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(get(cmd, ccmd::handler), guest_entry_address(*c.handler));
    }
    EXPECT_EQ(gcall<entry::console_find_command>(ctx, text(40, u"Fixed")), 0u);
    // The page variable is bound to the report page.
    const u32 page = gcall<entry::console_find>(ctx, text(40, u"Hub.Page"));
    ASSERT_NE(page, 0u);
    EXPECT_EQ(get(page, cvar::value), u32{entry::hub_report_page.addr});
}
}  // namespace
}  // namespace teams_hub_commands_unit_test
