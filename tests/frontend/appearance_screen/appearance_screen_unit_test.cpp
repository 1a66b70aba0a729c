// The appearance screen's commands, reports and preview over the real console, the real UI object
// table and the real content sets: which profiles the registration enters, console values past
// the image's tables, the focus order of the choice list, cancelling, the reports' refusals, the
// palette colour conversion and the preview without a loadout.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/frontend/loadout/entries.h"
#include "game/frontend/appearance/entries.h"
#include "game/console/console.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/appearance/screen/appearance_screen.h"
#include "game/frontend/entries.h"
#include "game/libcxx/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/flow/save_fixture.h"
#include "tests/session/admin_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_appearance_screen_unit_test {
namespace {
using namespace appear;
using Notes = std::vector<std::string>;

constexpr u32 LOCK_RECORDS = 0x09340000u;
// The objects and widgets take the opening probe's page class, with the child walk the searches
// below an object use.
constexpr u32 OBJECT_TABLE = ui_open_probe::TABLE;
constexpr u32 SCREEN_ID = 20, CHOICE_OBJECT_ID = 21;

constexpr u32 PAGE_WORD = 0x09341000u;    // what the test's page variable reads
constexpr u32 FOCUSED_CONTROL_ID = 40;  // the control the choice list last had focused
// Where the first profile's selector 0 finds its choice in entry 0's record.
u32 chosen() { return record_of(0) + 160; }

Notes g_notes;
void note(const std::string& s) { g_notes.push_back(s); }

class AppearanceScreen : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        g_notes.clear();
        // The content sets as the game's start makes them.
        save_test::award_sets_start(ctx, "AppearanceScreen");
        entry::all_unlocked_switch.set(0);
        entry::session_game_type.set(0);
        // The UI: the screen shown in entry 0, the choice-list object with its widgets.
        ui_probe::start_queue(ctx);
        ui_open_probe::install([this](u32 a, GuestFn f) { register_double(a, f); });
        image_table_put(OBJECT_TABLE + 0x78, {guest_entry_address(entry::widget_child_count)});
        image_table_put(OBJECT_TABLE + 0x7C, {guest_entry_address(entry::widget_child_at)});
        screen_ = ui_probe::focused_page(ctx, SCREEN, SCREEN_ID);
        choices_ = ui_probe::object(ctx, CHOICE_OBJECT, CHOICE_OBJECT_ID);
        for (const u32 o : {screen_, choices_}) set(o, widget::vtable, OBJECT_TABLE);
        // The profiles as the game's start leaves them, one of them usable; the first one picks
        // appearance set 0. Its page is the value of an integer variable, as the opening binds it.
        gcall<entry::local_profile_statics_ctor>(ctx);
        image_table_put(entry::local_profile_count.addr, {1u});
        set(entry::local_profiles, profile::selector, 0);
        const u32 page_name = wide("Test.Page");
        gcall<entry::console_add_int>(ctx, page_name, PAGE_WORD, 0u, 0x7FFFFFFFu, 1u, 0u);
        set(entry::local_profiles, profile::page_hash, console::name_hash(ctx, page_name));
        page(0);
        // The choice list had a control focused when the player last left it.
        set(choices_, ui_object::focus_id, (i32)FOCUSED_CONTROL_ID);
        // The screen services not built yet.
        stand_in_placeholder("ui_widget_find_any", [](CpuContext& c, u32) {
            note("item view");
            c.v0() = 0;
        });
        stand_in_placeholder("ui_current_screen_mark_dirty", [](CpuContext&, u32) {});
        image_text_put(entry::customize_yes_text, std::u16string(u"Y"));  // one unit each: the image keeps them 4 bytes apart
        image_text_put(entry::customize_no_text, std::u16string(u"N"));
        image_text_put(entry::customize_default_text, std::u16string(u"?"));
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        AdminFixture::TearDown();
    }
    static void page(u32 n) { wr32(PAGE_WORD, n); }
    // A widget of `key` and `id` inside the choice-list object.
    void choice_widget(u32 key, u32 id) {
        const u32 w = gcall<entry::cxx_operator_new>(ctx, widget::size);
        guest_fill(w, 0, widget::size);
        set(w, widget::vtable, OBJECT_TABLE);
        set(w, widget::key, key);
        set(w, widget::id, id);
        gcall<entry::widget_child_add>(ctx, choices_, w);
    }
    // Puts content id `id` in the set of locked items, as the content conditions do.
    void lock(u32 id) {
        const u32 r = LOCK_RECORDS + 0x40 * locks_++;
        guest_fill(r, 0, 0x40);
        wr32(r + 4, id);
        gcall<entry::obj_hash_set_insert>(ctx, u32{entry::lock_set}, r);
    }
    // A command's handler with value n, as the console calls it with a value given.
    u32 run3(const GuestEntry& e, u32 n) { return gcall_addr(ctx, guest_entry_address(e), n, 0u, 0u); }
    // Runs a line through the console's executor; the handler's answer.
    u32 line(const std::string& text) {
        const u32 result = admin_test::LINE + 0x1000;
        admin_test::put_wide(admin_test::LINE, text);
        wr8(result, 0xEE);
        EXPECT_NE(gcall<entry::console_execute>(ctx, admin_test::LINE, result, 0u), 0u) << text;
        return rd8(result);
    }
    u32 screen_ = 0, choices_ = 0;
    u32 locks_ = 0;
};

TEST_F(AppearanceScreen, RegistrationEntersTheProfilesThatPlay) {
    // A profile's variables take the image's base names completed with its number (none for 0).
    image_text_put(entry::fe_name_format_plain, std::u16string(u"%s"));
    image_text_put(entry::fe_name_format_numbered, std::u16string(u"%s%d"));
    const std::pair<u32, std::string> bases[] = {{entry::profile_var_name_a, "Prof.A"}, {entry::profile_var_name_b, "Prof.B"},
                                                        {entry::profile_var_name_c, "Prof.C"}, {entry::profile_var_name_d, "Prof.D"},
                                                        {entry::profile_var_name_e, "Prof.E"}};
    for (const auto& [at, text] : bases) image_text_put(at, std::u16string(text.begin(), text.end()));
    const auto named = [](const std::string& base, u32 number) { return number == 0 ? base : base + std::to_string(number); };
    // Which profile holds each number's first variable (its first flag is bound there); then the
    // variables go, so the next case starts from an empty console.
    const auto registered = [&] {
        std::vector<std::pair<u32, u32>> out;
        for (u32 number = 0; number < 3; ++number) {
            if (const u32 v = console::find_variable(ctx, wide(named("Prof.A", number))))
                out.push_back({get(v, cvar::value) - profile::option_flag.offset, number});
            for (const auto& base : bases) gcall<entry::console_remove_variables>(ctx, wide(named(base.second, number)), 0u);
        }
        return out;
    };
    const u32 p0 = entry::local_profiles, p1 = p0 + profile::size;
    const struct {
        i32 level_state, players, usable;
        std::vector<std::pair<u32, u32>> registered;  // profile, number
    } cases[] = {
        {0, 2, 2, {{p0, 1}, {p1, 2}}},
        {0, 2, 1, {{p0, 1}}},  // the second record would overlap other data
        {5, 2, 2, {{p0, 0}}},
        {4, 3, 3, {{p0, 0}}},
        {0, 1, 2, {{p0, 0}}},
        {0, 0, 0, {{p0, 0}}},  // a count word of 0 still gives the first profile
    };
    for (const auto& k : cases) {
        entry::top_mode_request.set(k.level_state);
        entry::local_player_count.set(k.players);
        image_table_put(entry::local_profile_count.addr, {(u32)k.usable});
        gcall<entry::register_customize_commands>(ctx);
        EXPECT_EQ(registered(), k.registered) << k.level_state << " " << k.players << " " << k.usable;
    }
    entry::top_mode_request.set(0);
    entry::local_player_count.set(1);
    // The commands answer their console names.
    image_text_put(entry::customize_name_page_nop, std::u16string(u"FE.Nop"));
    gcall<entry::register_customize_commands>(ctx);
    EXPECT_EQ(line("FE.Nop 1"), 1u);
}

// Opening binds a read-only variable to the page list's position (once, however often it opens);
// closing drops it, so nothing reads the list once the screen has let it go.
TEST_F(AppearanceScreen, ClosingDropsThePageVariable) {
    image_text_put(entry::fe_name_format_plain, std::u16string(u"%s"));
    image_text_put(entry::fe_name_format_numbered, std::u16string(u"%s%d"));
    image_text_put(entry::customize_modified_var_base, std::u16string(u"FE.Modified"));
    image_text_put(entry::customize_page_var_base, std::u16string(u"FE.Page"));
    image_text_put(entry::customize_page_var_format, std::string("FE.Page"));
    stand_in_placeholder("item_unlocks_update", [](CpuContext&, u32) {});
    constexpr u32 LIST_BYTES = 0x240;
    const u32 list = gcall<entry::cxx_operator_new>(ctx, LIST_BYTES);
    guest_fill(list, 0, LIST_BYTES);
    set(list, widget::vtable, OBJECT_TABLE);
    set(list, widget::key, PAGE_LIST);
    gcall<entry::widget_child_add>(ctx, screen_, list);
    const u32 page_name = wide("FE.Page"), modified_name = wide("FE.Modified");
    for (u32 round = 0; round < 2; ++round) {
        wr8(record_of(0) + 187, 0x30 + round);
        EXPECT_EQ(run3(entry::fe_customize_open, 0), 1u);
        EXPECT_EQ(get(entry::local_profiles, profile::shown_page), -1);
        // The opening's snapshot holds the record as it was then.
        EXPECT_EQ(rd8(entry::local_profiles + 187), 0x30 + round);
        EXPECT_NE(console::find_variable(ctx, page_name), 0u);
        EXPECT_NE(console::find_variable(ctx, modified_name), 0u);
    }
    EXPECT_EQ(run3(entry::fe_customize_close, 0), 1u);
    EXPECT_EQ(console::find_variable(ctx, page_name), 0u);
    EXPECT_NE(console::find_variable(ctx, modified_name), 0u);
}

// The first name asked for on a page moves the choice list to the stored choice; later names on
// the same page leave the list where the player put it. Names the texts lack print the default.
TEST_F(AppearanceScreen, AChoiceNameMovesTheListOncePerPage) {
    static std::vector<std::pair<u32, u32>> s_selected;
    s_selected.clear();
    stand_in_placeholder("list_widget_select", [](CpuContext& c, u32) { s_selected.push_back({c.a0(), c.a1()}); });
    choice_widget(CHOICE_LIST, 31);
    const u32 list = gcall<entry::ui_widget_find_in_page>(ctx, CHOICE_OBJECT, CHOICE_LIST);
    set(chosen(), choice::model, 2u);
    set(chosen(), choice::variant, 1u);
    set(entry::local_profiles, profile::shown_page, -1);
    printed();
    const struct {
        u32 page;
        std::vector<std::pair<u32, u32>> selected;
    } steps[] = {{0, {{list, 2}}}, {0, {}}, {1, {{list, 1}}}, {1, {}}};
    for (const auto& k : steps) {
        s_selected.clear();
        page(k.page);
        EXPECT_EQ(run3(entry::fe_choice_name, 1), 1u);
        EXPECT_EQ(s_selected, k.selected) << k.page;
        EXPECT_EQ(printed(), Notes{"?"});
    }
    page(2);
    EXPECT_EQ(run3(entry::fe_choice_name, 1), 0u);
    EXPECT_EQ(printed(), Notes{});
}

// Console values index tables of 15 colours, 3 choices and 10 extras: one past the end changes
// nothing; a locked item neither.
TEST_F(AppearanceScreen, ValuesPastTheirTablesOrLockedChangeNothing) {
    constexpr u32 LOCKED_COLOUR = 0x7000 + 4;
    for (u32 i = 0; i < COLOURS; ++i) image_table_put(entry::colour_a_ids + 4 * i, {0x7000 + i});
    lock(LOCKED_COLOUR);
    const u32 c = chosen(), r = record_of(0);
    const struct {
        const GuestEntry* command;
        u32 n;
        bool changes;
        u32 at;     // the word that changes
        u32 after;  // its value then
    } cases[] = {
        {&entry::fe_colour_a_set, 15, false, c + 8, 0},  {&entry::fe_colour_a_set, 4, false, c + 8, 0},
        {&entry::fe_colour_a_set, 14, true, c + 8, 14},  {&entry::fe_colour_b_set, 15, false, c + 8, 0},
        {&entry::fe_colour_b_set, 7, true, c + 8, 7 << 8}, {&entry::fe_choice_set, 3, false, c, 0},
        {&entry::fe_choice_set, 2, true, c, 2},          {&entry::fe_extra_set, 10, false, r + 184, 0},
        {&entry::fe_extra_set, 9, true, r + 184, 9},
        // The extra choice marks the options only when it changes them; a colour always does.
        {&entry::fe_extra_set, 0, false, r + 184, 0},    {&entry::fe_colour_a_set, 0, true, c + 8, 0},
    };
    for (const auto& k : cases) {
        guest_fill(r, 0, record::size);
        wr8(entry::save_record + OPTIONS_CHANGED, 0);
        EXPECT_EQ(run3(*k.command, k.n), 1u);
        EXPECT_EQ(rd8(entry::save_record + OPTIONS_CHANGED), k.changes ? 1u : 0u) << k.n;
        EXPECT_EQ(rd32(k.at) & 0xFFFFu, k.after) << k.n;
    }
}

// On the model page a new model restarts the variant; the same model keeps it.
TEST_F(AppearanceScreen, ANewModelRestartsTheVariant) {
    for (const auto& [n, variant] : {std::pair{1u, 2u}, std::pair{2u, 0u}}) {
        set(chosen(), choice::model, 1u);
        set(chosen(), choice::variant, 2u);
        EXPECT_EQ(run3(entry::fe_choice_set, n), 1u);
        EXPECT_EQ(get(chosen(), choice::model), n);
        EXPECT_EQ(get(chosen(), choice::variant), variant) << n;
    }
}

TEST_F(AppearanceScreen, ChoiceFocusSignalsInTheListedOrder) {
    for (u32 i = 0; i < COLOURS; ++i) image_table_put(entry::colour_a_ids + 4 * i, {0xA000 + i});
    for (u32 i = 0; i < COLOURS; ++i) image_table_put(entry::colour_b_ids + 4 * i, {0xB000 + i});
    for (u32 i = 0; i < EXTRAS; ++i) image_table_put(entry::extra_ids + 4 * i, {0xE000 + i});
    choice_widget(CHOICE_LIST, 31);
    choice_widget(0xA002, 32);
    choice_widget(0xB005, 33);
    choice_widget(0xE007, 34);
    set(chosen(), choice::colour_a, u8{2});
    set(chosen(), choice::colour_b, u8{5});
    set(record_of(0), record::extra, 7u);
    // The list's focused control is told it lost the focus, then the chosen control gains it
    // (events of kind 5 and 4 for their targets); nothing gains it for position 0.
    const std::string lost = "5 " + std::to_string(FOCUSED_CONTROL_ID);
    const Notes expected[5] = {{lost}, {lost, "4 31"}, {lost, "4 32"}, {lost, "4 33"}, {lost, "4 34"}};
    ui_probe::events(ctx);
    for (u32 n = 0; n < 5; ++n) {
        EXPECT_NE(run3(entry::fe_choice_focus, n), 0u);
        EXPECT_EQ(ui_probe::events(ctx), expected[n]) << n;
    }
    // An extra whose control the list lacks: the focus is taken and given to no one.
    set(record_of(0), record::extra, 9u);
    EXPECT_EQ(run3(entry::fe_choice_focus, 4), 1u);
    EXPECT_EQ(ui_probe::events(ctx), Notes{lost});
    EXPECT_EQ(run3(entry::fe_choice_focus, 5), 1u);
    EXPECT_EQ(ui_probe::events(ctx), Notes{});
    set(entry::local_profiles, profile::selector, NO_SELECTOR);
    EXPECT_EQ(run3(entry::fe_choice_focus, 1), 0u);
}

// Cancel writes the snapshot back before it leaves for the screen the game flow is in.
TEST_F(AppearanceScreen, CancelRestoresThenLeavesToTheReturnScreen) {
    for (const u32 key : {RETURN_SCREEN, RETURN_SCREEN_MODE_8, RETURN_SCREEN_OTHER}) ui_open_probe::page(ctx, key);
    const struct {
        u32 play, mode;
        u32 opened;
    } cases[] = {{0, 8, RETURN_SCREEN}, {3, 8, RETURN_SCREEN_MODE_8}, {3, 2, RETURN_SCREEN_OTHER}};
    for (const auto& k : cases) {
        entry::play_word.set(k.play);
        entry::mode_flags.set(k.mode);
        wr8(record_of(0) + 20, 1);
        gcall<entry::local_profile_snapshot_take>(ctx, u32{entry::local_profiles});
        wr8(record_of(0) + 20, 2);  // the player's change
        ui_open_probe::opened(ctx);
        EXPECT_EQ(run3(entry::fe_customize_cancel, 0), 1u);
        EXPECT_EQ(rd8(record_of(0) + 20), 1u);
        EXPECT_EQ(get(entry::local_profiles, profile::modified), 0);
        EXPECT_EQ(ui_open_probe::opened(ctx), std::vector<u32>{k.opened}) << k.play << " " << k.mode;
    }
    entry::play_word.set(0);
    entry::mode_flags.set(0);
}

// The reports refuse values outside their choices and print "no" for a position past a table.
TEST_F(AppearanceScreen, ReportsRefuseOrSayNo) {
    for (u32 i = 0; i < COLOURS; ++i) image_table_put(entry::colour_a_ids + 4 * i, {0x7000 + i});
    lock(0x7003);
    const struct {
        const GuestEntry* command;
        u32 n, page;
        u32 result;
        Notes printed;
    } cases[] = {
        {&entry::fe_choice_locked, 3, 0, 0, {}},      {&entry::fe_choice_locked, 3, 1, 0, {}},
        {&entry::fe_choice_marked, 0, 2, 0, {}},      {&entry::fe_extra_marked, 10, 0, 1, {"N"}},
        {&entry::fe_extra_locked, 10, 0, 1, {"N"}},  {&entry::fe_colour_a_locked, 15, 0, 1, {"N"}},
        {&entry::fe_colour_a_locked, 3, 0, 1, {"Y"}}, {&entry::fe_colour_a_locked, 2, 0, 1, {"N"}},
        {&entry::fe_page_title, 1, 0, 0, {}},         {&entry::fe_option_text, 5, 0, 0, {}},
        {&entry::fe_picture_show, 5, 0, 0, {}},
    };
    printed();
    for (const auto& k : cases) {
        page(k.page);
        EXPECT_EQ(run3(*k.command, k.n), k.result) << k.n;
        EXPECT_EQ(printed(), k.printed) << k.n;
    }
}

// A colour-table word has red in its lowest byte; the palette wants alpha, red, green, blue from
// the top, each channel scaled and rounded half away from zero.
TEST_F(AppearanceScreen, PaletteColoursAreAlphaRedGreenBlue) {
    const struct {
        float k, k2;
        u32 colour, palette;
    } cases[] = {
        {1.0f, 1.0f, 0x80402010u, 0x80102040u},
        {0.5f, 2.0f, 0xFF0000FFu, 0xFFFF0000u},
        {0.5f, 1.0f, 0x40302011u, 0x20091018u},  // 0x11 / 2 = 8.5 goes up to 9
    };
    image_table_put(entry::preview_colour_round.addr, {f2u(0.5f)});
    for (const auto& k : cases) {
        image_table_put(entry::preview_colour_scale.addr, {f2u(k.k)});
        image_table_put(entry::preview_colour_scale_b.addr, {f2u(k.k2)});
        EXPECT_EQ(preview_palette_colour(k.colour), k.palette) << std::hex << k.colour;
    }
}

// Only entry 0 has loadout tables: without one, the item view is not read; a selection past the
// table's entries counts as none. The profile then says whether the record left its snapshot.
TEST_F(AppearanceScreen, ThePreviewReadsTheLoadoutOnlyWhereThereIsOne) {
    // Only the first UI entry has a loadout table in the save record.
    const struct {
        u32 entry, selection;
        bool changed;  // the record differs from the snapshot
        Notes notes;
    } cases[] = {
        {1, 2, false, {}},
        {0, 2, true, {"item view"}},
        {0, 11, false, {}},
    };
    wr8(record_of(0) + 5, 0);
    gcall<entry::local_profile_snapshot_take>(ctx, u32{entry::local_profiles});
    for (const auto& k : cases) {
        entry::ui_entry_index.set(k.entry);
        gcall<entry::loadout_selection_set>(ctx, u32{entry::save_record}, k.selection);
        wr8(record_of(0) + 5, k.changed ? 1 : 0);
        g_notes.clear();
        gcall<entry::local_profile_preview_refresh>(ctx, u32{entry::local_profiles});
        EXPECT_EQ(g_notes, k.notes) << k.entry << " " << k.selection;
        EXPECT_EQ(get(entry::local_profiles, profile::modified), k.changed ? 1 : 0) << k.entry << " " << k.selection;
    }
    entry::ui_entry_index.set(0);
}
}  // namespace
}  // namespace frontend_appearance_screen_unit_test
