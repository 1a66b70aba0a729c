// The hub's console handlers on the real board classes: judging the purchase menu's items by
// the image's judging table and their purchase views, the refusals of a purchase, the balance
// command's bounds, the item text printers, the sound overlay, and the registration under the
// image's names, which stops naming a table of them the image does not give. The current phase
// is of a class not built yet: an object whose purchase permission the test sets.
#include <gtest/gtest.h>

#include "game/console/entries.h"
#include "game/teams/phases/phases.h"
#include "game/ui/widgets/entries.h"
#include "tests/support/image_table.h"
#include "tests/teams/board/board_fixture.h"
#include "game/teams/hub/entries.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/teams/hub_console_texts.h"
#include "game/console/console.h"

namespace teams_hub_console_unit_test {
namespace {
using namespace board_test;
constexpr u32 PHASE_OBJ = S + 0x7000, PHASE_VT = S + 0x7100, M_PERMIT = FN + 0x40;
constexpr u32 TEAM = 6000, OTHER = 6001;
constexpr u32 PLANTED_MESSAGE = 0x1234u;
constexpr u32 NO_VIEW = 0xFFFFFFFFu;
bool g_permit = true;

class HubConsoleTest : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::campaign_variant_word); image_data_stand_in(entry::campaign_side_word); image_data_stand_in(entry::snapshot_view_mode_keep); image_data_stand_in(entry::status_view_field_names); image_data_stand_in(entry::team_overview_field_names); image_data_stand_in(entry::location_view_field_names); image_data_stand_in(entry::purchase_view_field_names); image_data_stand_in(entry::hub_status_console_prefix); image_data_stand_in(entry::hub_view_console_format); image_data_stand_in(entry::hub_view_name_format); image_data_stand_in(entry::hub_view_record_names);
        g_permit = true;
        assumed_c_image_data_stand_in();
        gcall<entry::hub_overlay_statics_ctor>(ctx);
        guest_fill(HUB, 0, hub::size);
        entry::manager_singleton.set(HUB);
        acc_ = account(TEAM, 0);
        account(OTHER, 1);
        put_word(PHASE_OBJ, PHASE_VT);
        put_word(PHASE_VT + phase::PURCHASE_PERMISSION.bytes, M_PERMIT);
        register_double(M_PERMIT, [](CpuContext& c, u32) { c.v0() = g_permit ? 1u : 0u; });
        set(u32{HUB}, hub::phase_code, 3);
        set(u32{HUB}, hub::current, PHASE_OBJ);
        set(u32{HUB}, hub::current_team, TEAM);
        // The text a description starts from, which an allowed purchase shows.
        image_text_put(S + 0x8100, std::u16string(u"-"));
        entry::hub_item_default_text.set(S + 0x8100);
    }
    void TearDown() override {
        entry::manager_singleton.set(0);
        BoardFixture::TearDown();
    }
    u8 flag(u32 offset) { return rd8(entry::hub_flags + offset); }
    void view_flags(u32 view, u32 owned, u32 valid, u32 affordable) {
        const u32 v = HUB + hub::purchase_views + view * purchase_view::size;
        put_word(v + 16, owned);
        put_word(v + 12, valid);
        put_word(v + 4, affordable);
    }
    u32 acc_ = 0;
};

// The image's judging table as the test's image holds it: items 0 to 7 through a view (item 3
// through view 0), item 8 always refused with reason 4.
void judging_table_put() {
    image_table_put(entry::hub_judging_table, {0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, NO_VIEW, 4});
}

TEST_F(HubConsoleTest, JudgeReadsTheViewOfEachItem) {
    judging_table_put();
    struct Case {
        i32 phase, item;
        u32 view, owned, valid, affordable;
        i32 reason;
    };
    const Case cases[] = {
        {2, 0, 0, 0, 1, 1, 1},  // outside the purchase phase even a buyable item is refused
        {3, 0, 0, 0, 1, 1, 0}, {3, 1, 1, 1, 1, 1, 2}, {3, 2, 2, 0, 0, 1, 3},
        {3, 3, 0, 1, 1, 1, 2},  // the view the image's table names
        {3, 4, 1, 0, 0, 1, 3}, {3, 5, 0, 0, 1, 0, 4},
        {3, 6, 0, 1, 0, 0, 2},  // owned is told before invalid and price
        {3, 7, 1, 0, 1, 0, 4},
        {3, 8, 2, 0, 1, 1, 4},  // the table's fixed reason, whatever the views hold
        {2, 8, 2, 0, 1, 1, 1},  // outside the purchase phase the table is not read
    };
    for (const Case& c : cases) {
        gcall<entry::hub_cmd_item_clear>(ctx, 0u);
        for (u32 v = 0; v < 3; ++v) view_flags(v, 1, 0, 0);  // every other view would refuse
        view_flags(c.view, c.owned, c.valid, c.affordable);
        set(u32{HUB}, hub::phase_code, c.phase);
        gcall<entry::hub_cmd_item_judge>(ctx, static_cast<u32>(c.item), 0u, 0u);
        const std::string at = "item " + std::to_string(c.item) + " phase " + std::to_string(c.phase);
        EXPECT_EQ(entry::hub_selected_item.get(), c.item) << at;
        EXPECT_EQ(entry::hub_refusal_reason.get(), c.reason) << at;
        EXPECT_EQ(flag(hub_fl::message_c.offset), c.reason != 0 ? 1 : 0) << at;
        EXPECT_EQ(flag(hub_fl::message_b.offset), c.reason == 0 ? 1 : 0) << at;
    }
}

// Judging in the purchase phase reads the image's table: where the image does not give its place
// the judgement stops naming it, and an entry naming a view the hub lacks stops too.
TEST_F(HubConsoleTest, JudgingStopsWithoutTheImagesTable) {
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::hub_cmd_item_judge>(ctx, 0u, 0u, 0u); }),
              "image data: hub_judging_table is used, but where the game image keeps it is not known");
    set(u32{HUB}, hub::phase_code, 2);
    gcall<entry::hub_cmd_item_judge>(ctx, 0u, 0u, 0u);
    EXPECT_EQ(entry::hub_refusal_reason.get(), 1);
    set(u32{HUB}, hub::phase_code, 3);
    image_table_put(entry::hub_judging_table, {3, 0});
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::hub_cmd_item_judge>(ctx, 0u, 0u, 0u); }),
              "hub console: the image's judging table gives item 0 to purchase view 3, and the hub has 3");
}

TEST_F(HubConsoleTest, JudgeWithoutHubAllowsAndClearForgetsTheVerdict) {
    entry::manager_singleton.set(0);
    view_flags(0, 1, 0, 0);
    gcall<entry::hub_cmd_item_judge>(ctx, 0u, 0u, 0u);
    EXPECT_EQ(entry::hub_refusal_reason.get(), 0);
    EXPECT_EQ(flag(hub_fl::message_b.offset), 1);
    gcall<entry::hub_cmd_item_clear>(ctx, 0u);
    EXPECT_EQ(entry::hub_selected_item.get(), 9);
    EXPECT_EQ(flag(hub_fl::message_b.offset), 0);
    EXPECT_EQ(flag(hub_fl::message_c.offset), 0);
}

TEST_F(HubConsoleTest, NumberPastTheMenuIsNotJudgedAndClearedSelectionIsNotBought) {
    set(acc_, account::balance, 5000u);
    for (u32 v = 0; v < 3; ++v) view_flags(v, 1, 0, 0);  // every view would refuse
    // No view judges a number past the menu: it keeps the allowing verdict and shows nothing.
    for (const i32 n : {9, 12, -1}) {
        gcall<entry::hub_cmd_item_clear>(ctx, 0u);
        entry::hub_message_word.set(PLANTED_MESSAGE);
        set(u32{entry::hub_flags}, hub_fl::message_visible, u8{0});
        gcall<entry::hub_cmd_item_judge>(ctx, static_cast<u32>(n), 0u, 0u);
        EXPECT_EQ(entry::hub_selected_item.get(), n);
        EXPECT_EQ(entry::hub_refusal_reason.get(), 0) << n;
        EXPECT_EQ(flag(hub_fl::message_b.offset), 1) << n;
        EXPECT_EQ(flag(hub_fl::message_c.offset), 0) << n;
        EXPECT_EQ(flag(hub_fl::message_visible.offset), 0) << n;
        EXPECT_EQ(entry::hub_message_word.get(), PLANTED_MESSAGE) << n;
    }
    gcall<entry::hub_cmd_item_clear>(ctx, 0u);
    entry::hub_message_word.set(PLANTED_MESSAGE);
    set(u32{entry::hub_flags}, hub_fl::message_visible, u8{0});
    gcall<entry::hub_cmd_item_buy>(ctx, 0u);
    EXPECT_EQ(flag(hub_fl::message_visible.offset), 1);
    EXPECT_EQ(entry::hub_message_word.get(), 0u);
    EXPECT_EQ(get(acc_, account::balance), 5000u);
}

TEST_F(HubConsoleTest, BuyingWhenTheScreensMayNotShowsTheRefusal) {
    // One asset is offered to the team's side; only the last case may go on to buy it.
    constexpr u32 ASSET = 7100, LIST = S + 0x7800;
    asset(ASSET, OTHER);
    put_word(LIST, ASSET);
    set(u32{HUB}, hub::side0_assets, LIST);
    set(u32{HUB}, hub::side1_assets, LIST);
    set(u32{HUB}, hub::pair_count, 1u);
    enum What { OVERLAY_CLOSED, WRONG_PHASE, NOT_PERMITTED, NO_OFFER, ALLOWED };
    for (const What w : {OVERLAY_CLOSED, WRONG_PHASE, NOT_PERMITTED, NO_OFFER, ALLOWED}) {
        set(u32{HUB}, hub::pair_count, w == NO_OFFER ? 0u : 1u);
        set(u32{entry::hub_flags}, hub_fl::overlay_closed, static_cast<u8>(w == OVERLAY_CLOSED ? 1 : 0));
        set(u32{entry::hub_flags}, hub_fl::message_visible, u8{0});
        set(u32{HUB}, hub::phase_code, w == WRONG_PHASE ? 4 : 3);
        g_permit = w != NOT_PERMITTED;
        set(acc_, account::balance, 5000u);
        entry::hub_message_word.set(PLANTED_MESSAGE);
        gcall<entry::hub_item_buy>(ctx, 0u);
        EXPECT_EQ(flag(hub_fl::message_visible.offset), w == ALLOWED ? 0 : 1) << w;
        EXPECT_EQ(entry::hub_message_word.get(), w == ALLOWED ? PLANTED_MESSAGE : 0u) << w;
        if (w != ALLOWED) {
            EXPECT_EQ(get(acc_, account::balance), 5000u) << w;
        }
    }
}

TEST_F(HubConsoleTest, BalanceStaysWithinTheWord) {
    hub_console_test::hub_console_texts_put();  // the usage texts a usage request prints
    struct Case {
        u32 balance;
        i32 n;
        u32 after;
    };
    const Case cases[] = {{200, -500, 0},         {200, 300, 500},         {200, -200, 0},
                          {200, INT32_MIN, 0},    {0xFFFFFF00u, INT32_MAX, 0xFFFFFFFFu},
                          {0xFFFFFFFFu, 1, 0xFFFFFFFFu}, {0xFFFFFFFFu, -1, 0xFFFFFFFEu}};
    for (const Case& c : cases) {
        set(acc_, account::balance, c.balance);
        gcall<entry::hub_cmd_balance_add>(ctx, static_cast<u32>(c.n), 0u, 0u);
        EXPECT_EQ(get(acc_, account::balance), c.after) << c.balance << " + " << c.n;
    }
    // A usage request changes nothing.
    set(acc_, account::balance, 200u);
    gcall<entry::hub_cmd_balance_add>(ctx, 100u, 1u, 0u);
    EXPECT_EQ(get(acc_, account::balance), 200u);
}

TEST_F(HubConsoleTest, CapturingTheNextHomeTakesItsHomeMark) {
    constexpr u32 HOME = 8100;
    const u32 other = gcall<entry::team_account_find>(ctx, OTHER);
    const u32 loc = location(HOME, OTHER);
    gcall<entry::team_account_set_home>(ctx, other, HOME);
    ASSERT_EQ(get(loc, lnlogic::flag_byte), 1);
    set(u32{entry::hub_input}, hub_in::requested_phase, 3);
    gcall<entry::hub_cmd_capture_next_home>(ctx, 0u);
    EXPECT_EQ(get(loc, lnlogic::owner_id), TEAM);
    EXPECT_EQ(get(loc, lnlogic::value), 10);
    EXPECT_EQ(get(loc, lnlogic::flag_byte), 0);
    EXPECT_EQ(get(u32{entry::hub_input}, hub_in::requested_phase), 11);
}

TEST_F(HubConsoleTest, PrintersAnswerWhetherTheyPrinted) {
    hub_console_test::hub_console_texts_put();  // the usage texts a usage request prints
    const u32 text = S + 0x8000;
    image_text_put(text, std::u16string(u"cost %d"));
    put_word(HUB + hub::tail_words, text);  // first text; the second stays unset
    put_word(HUB + hub::tail_words + 8, 5);
    struct Case {
        const char* what;
        const GuestEntry* cmd;
        u32 n, usage;
        u32 answer;
    };
    const Case cases[] = {
        {"name", &entry::hub_cmd_print_name, 1, 0, 0},       {"description", &entry::hub_cmd_print_description, 0, 0, 0},
        {"line", &entry::hub_cmd_print_line, 1, 0, 0},       {"line", &entry::hub_cmd_print_line, 2, 0, 0},
        {"line usage", &entry::hub_cmd_print_line, 2, 1, 1}, {"name usage", &entry::hub_cmd_print_name, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const u32 r = gcall_addr(ctx, guest_entry_address(*c.cmd), c.n, c.usage, 0u);
        EXPECT_EQ(r & 0xFFu, c.answer) << c.what << " " << c.n;
    }
}

TEST_F(HubConsoleTest, SoundOverlayKeepsTheRefusalSound) {
    constexpr u32 SOUND = 77;
    gcall<entry::ui_sound_set>(ctx, 4u, SOUND);
    gcall<entry::hub_cmd_sound_overlay_open>(ctx, 0u);
    EXPECT_EQ(flag(hub_fl::third_overlay_open.offset), 1);
    EXPECT_EQ(gcall<entry::ui_sound_get>(ctx, 4u), 0u);
    gcall<entry::hub_cmd_sound_overlay_close>(ctx, 0u);
    EXPECT_EQ(flag(hub_fl::third_overlay_open.offset), 0);
    EXPECT_EQ(gcall<entry::ui_sound_get>(ctx, 4u), SOUND);
}

// Without the image's tables of names the registration stops naming the first it reads: with a
// hub, the query commands' prefix; without, the items' names. With them, each item is registered
// under its name.
TEST_F(HubConsoleTest, RegistrationStopsUntilTheImageNamesItsItems) {
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::team_managers_a_register_console>(ctx); }),
              "constant: hub_query_prefix is read, but its value in the game image is not known yet");
    entry::manager_singleton.set(0);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::team_managers_a_register_console>(ctx); }),
              "constant: hub_console_names is read, but its value in the game image is not known yet");
    hub_console_test::hub_console_texts_put();
    gcall<entry::team_managers_a_register_console>(ctx);
    const auto wide = [&](u32 item) {
        const u32 at = S + 0x8200;
        image_text_put(at, hub_console_test::item_name(item));
        return at;
    };
    struct Case {
        u32 item;
        const GuestEntry* handler;
    };
    for (const Case c : {Case{1, &entry::hub_cmd_info_open}, Case{6, &entry::hub_cmd_item_judge}, Case{35, &entry::hub_cmd_capture_next_home}}) {
        const u32 cmd = console::find_command(ctx, wide(c.item));
        ASSERT_NE(cmd, 0u) << c.item;
        EXPECT_EQ(get(cmd, ccmd::handler), guest_entry_address(*c.handler)) << c.item;
    }
    const u32 count = console::find_variable(ctx, wide(14));
    ASSERT_NE(count, 0u);
    EXPECT_EQ(get(count, cvar::value), u32{entry::hub_offered_count.addr});
}
}  // namespace
}  // namespace teams_hub_console_unit_test
