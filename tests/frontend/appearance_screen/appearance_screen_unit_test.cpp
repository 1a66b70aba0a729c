// The appearance screen's commands, reports and preview over the real console, the real UI object
// table and the real content sets: which profiles the registration enters, console values past
// the image's tables, the focus order of the choice list, cancelling, the reports' refusals and
// texts, the selector focus, the pictures, the palette colour conversion, the preview without a
// loadout, and the preview on real model instances: its palette, stance, camera and attachments.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#include "game/frontend/loadout/entries.h"
#include "game/frontend/appearance/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/console/console.h"
#include "game/engine/entries.h"
#include "game/frontend/class_picker/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/appearance/screen/appearance_screen.h"
#include "game/frontend/entries.h"
#include "game/ui/controls/list/ui_list.h"
#include "game/libcxx/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/objects/ui_objects.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/render/entries.h"
#include "game/render/textures.h"
#include "game/ui/widgets/model_view.h"
#include "tests/animation/anim_layer_table.h"
#include "tests/animation/skeletal_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/flow/save_fixture.h"
#include "tests/session/admin_fixture.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/image_table.h"
#include "runtime/core/loader.h"
#include "tests/support/stub_table.h"
#include "game/toolkit/case_table.h"
#include "runtime/core/interpreter.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_appearance_screen_unit_test {
namespace {
// The picture command and the extra queries as each compiler built them (image/picture_show.c,
// image/extra_cases_psp.s).
struct CasesBuild {
    const char* compiler;
    u32 picture_text_at;
    const u32* picture_text;
    u32 picture_text_words;
    u32 extra_text_at;
    const u32* extra_text;
    u32 extra_text_words;
    u32 picture_cases_at;
    const u32* picture_cases;
    u32 picture_cases_words;
    u32 extra_locked_cases_at;
    const u32* extra_locked_cases;
    u32 extra_locked_cases_words;
    u32 extra_marked_cases_at;
    const u32* extra_marked_cases;
    u32 extra_marked_cases_words;
    u32 extra_locked_no_case, extra_marked_no_case;
};
#define PART(ns, name) ns::name##_at, ns::name, (u32)std::size(ns::name)
#define CASES_BUILD(compiler, ns)                                                                                                    \
    CasesBuild {                                                                                                                     \
        compiler, PART(ns, picture_text), PART(ns, extra_text), PART(ns, picture_cases), PART(ns, extra_locked_cases),              \
            PART(ns, extra_marked_cases), ns::fe_extra_locked_no_case, ns::fe_extra_marked_no_case                                  \
    }
namespace clang_cases {
#include "tests/frontend/appearance_screen/image/appearance_cases_bytes.inc"
}
namespace gcc_cases {
#include "tests/frontend/appearance_screen/image/appearance_cases_gcc_bytes.inc"
}
const CasesBuild CASES_BUILDS[] = {CASES_BUILD("Clang", clang_cases), CASES_BUILD("Gcc", gcc_cases)};
#undef CASES_BUILD
#undef PART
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

constexpr u32 ITEM_VIEW_ID = 0x2C12F010u;  // the id the preview finds the screen's item view by

class AppearanceScreen : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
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
        image_text_put(entry::customize_yes_text, std::u16string(u"Y"));  // one unit each: the image keeps them 4 bytes apart
        image_text_put(entry::customize_no_text, std::u16string(u"N"));
        image_text_put(entry::customize_default_text, std::u16string(u"?"));
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        AdminFixture::TearDown();
    }
    static void page(u32 n) { wr32(PAGE_WORD, n); }
    // The widget classes' tables and the model view's start values the image holds where nothing
    // says: the test's own.
    void widget_classes() {
        entry::widget_vtable.set(OBJECT_TABLE);
        entry::content_widget_vtable.set(OBJECT_TABLE);
        entry::model_view_widget_vtable.set(OBJECT_TABLE);
        entry::widget_colour_unit.set(1.0f);
        entry::model_view_fov_numerator.set(3.0f);
        entry::model_view_fov_denominator.set(4.0f);
        entry::model_view_camera_distance.set(-6.0f);
    }
    // The screen's item view: a model view inside the shown screen, under the id the preview
    // looks for.
    u32 item_view() {
        widget_classes();
        const u32 v = gcall<entry::cxx_operator_new>(ctx, model_view::size);
        gcall<entry::model_view_widget_init>(ctx, v);
        set(v, widget::id, ITEM_VIEW_ID);
        gcall<entry::widget_child_add>(ctx, screen_, v);
        return v;
    }
    // A widget of `key` and `id` inside the choice-list object.
    void choice_widget(u32 key, u32 id) {
        // The choice list is a list control, with the list's record; the others are plain widgets.
        const u32 bytes = key == CHOICE_LIST ? ui_list::size : widget::size;
        const u32 w = gcall<entry::cxx_operator_new>(ctx, bytes);
        guest_fill(w, 0, bytes);
        set(w, widget::vtable, OBJECT_TABLE);
        set(w, widget::key, key);
        set(w, widget::id, id);
        gcall<entry::widget_child_add>(ctx, choices_, w);
    }
    // Puts content id `id` in the set of locked items, as the content conditions do (or in one
    // of the sets of new items).
    void lock(u32 id, u32 set = entry::lock_set) {
        const u32 r = LOCK_RECORDS + 0x40 * locks_++;
        guest_fill(r, 0, 0x40);
        wr32(r + 4, id);
        gcall<entry::obj_hash_set_insert>(ctx, set, r);
    }
    // A test image the loader accepts: the picture command and the two extra queries
    // (image/picture_show.c, image/extra_cases_psp.s) as `build`'s compiler made them at their
    // entries, and with `tables` their jump tables.
    void load_cases_image(bool tables, const CasesBuild& build) {
        struct Piece {
            const char* section;
            u32 at;
            const u32* words;
            u32 count;
        };
        // One code section, as an image has: the picture command's code, then the extra
        // queries' at their entries (zero words between).
        std::vector<u32> text((build.extra_text_at - build.picture_text_at) / 4 + build.extra_text_words, 0u);
        std::copy(build.picture_text, build.picture_text + build.picture_text_words, text.begin());
        std::copy(build.extra_text, build.extra_text + build.extra_text_words, text.begin() + (build.extra_text_at - build.picture_text_at) / 4);
        const Piece pieces[] = {
            {".text", build.picture_text_at, text.data(), (u32)text.size()},
            {".rodata", build.picture_cases_at, build.picture_cases, build.picture_cases_words},
            {".rodata", build.extra_locked_cases_at, build.extra_locked_cases, build.extra_locked_cases_words},
            {".rodata", build.extra_marked_cases_at, build.extra_marked_cases, build.extra_marked_cases_words},
        };
        EbootBuilder b;
        for (const Piece& p : pieces) {
            if (!tables && p.section[1] == 'r') continue;
            b.add_words_section(p.section, p.at, p.at + 4 * p.count, {{p.at, p.words, p.count}});
        }
        const std::string path = image_dir_.file("EBOOT.BIN");
        b.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
    }
    TempDir image_dir_;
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

// The tests over the image's picture command and extra queries run on clang's build and on GCC's.
class CasesImage : public AppearanceScreen, public testing::WithParamInterface<const CasesBuild*> {
protected:
    const CasesBuild& build_ = *GetParam();
};
INSTANTIATE_TEST_SUITE_P(Compilers, CasesImage, testing::Values(&CASES_BUILDS[0], &CASES_BUILDS[1]),
                         [](const testing::TestParamInfo<const CasesBuild*>& i) { return std::string(i.param->compiler); });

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
    constexpr u32 UNMOVED = 9;  // a row no choice names: shows whether the list was moved
    choice_widget(CHOICE_LIST, 31);
    const u32 list = gcall<entry::ui_widget_find_in_page>(ctx, CHOICE_OBJECT, CHOICE_LIST);
    set(chosen(), choice::model, 2u);
    set(chosen(), choice::variant, 1u);
    set(entry::local_profiles, profile::shown_page, -1);
    printed();
    const struct {
        u32 page;
        u32 selected;
    } steps[] = {{0, 2}, {0, UNMOVED}, {1, 1}, {1, UNMOVED}};
    for (const auto& k : steps) {
        set(list, ui_list::selection, UNMOVED);
        page(k.page);
        EXPECT_EQ(run3(entry::fe_choice_name, 1), 1u);
        EXPECT_EQ(get(list, ui_list::selection), k.selected) << k.page;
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

// The extra queries with a game image: its jump tables say which values check the extra and
// which answer "no" without a check (every extra here is locked and new, so a check says "yes").
// A value below 10 whose word the image's code does not settle (no image, no table, a word that
// is no case the code shows) is checked, as every value is without the tables, and the log says
// why once; the other values still follow their words, and a value past the table is "no"
// without one.
TEST_P(CasesImage, TheImagesTablesSayWhichExtrasAreChecked) {
    for (u32 i = 0; i < EXTRAS; ++i) {
        image_table_put(entry::extra_ids + 4 * i, {0x7100 + i});
        lock(0x7100 + i);
        lock(0x7100 + i, entry::new_award_set_a);
    }
    // What each value prints.
    const auto answers = [&](const GuestEntry& command) {
        std::string out;
        for (u32 n = 0; n <= EXTRAS; ++n) {
            EXPECT_EQ(run3(command, n), 1u) << n;
            for (const std::string& t : printed()) out += t;
        }
        return out;
    };
    const std::string EVERY = "YYYYYYYYYYN";
    const std::string SAID = "appearance: fe_extra_locked serves value ";
    const struct {
        const char* what;
        bool image, tables;
        std::vector<std::pair<u32, u32>> words;  // table words the image holds in place of the test image's
        std::string locked, marked;
        std::string said;  // what the log says of fe_extra_locked, or empty
    } cases[] = {
        {"no image", false, false, {}, EVERY, EVERY, SAID + "0 as without the image's table: word 0 of the table at 0x08C10850: no image was accepted"},
        {"the tables", true, true, {}, "YNYYNNYNNYN", "NYNNYYNNYNN", ""},
        {"no tables", true, false, {}, EVERY, EVERY,
         SAID + "0 as without the image's table: word 0 of the table at 0x08C10850: the image holds no table at 0x08C10850"},
        {"a word outside the routine", true, true, {{entry::extra_locked_cases + 4, build_.extra_marked_no_case}}, "YYYYNNYNNYN",
         "NYNNYYNNYNN", SAID + "1 as without the image's table: word 1 (0x08B04E30) of the table at 0x08C10850: it is no label inside the routine"},
        {"a word inside a case", true, true, {{entry::extra_locked_cases + 4, build_.extra_locked_no_case + 4}}, "YYYYNNYNNYN",
         "NYNNYYNNYNN",
         SAID + "1 as without the image's table: word 1 (0x08B04DC4) of the table at 0x08C10850: a text other than the no text printed at 0x08B04DC8"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.image) load_cases_image(k.tables, build_);
        for (const auto& [at, word] : k.words) image_table_put(at, {word});
        if (k.image && k.tables && k.words.empty()) {
            // The start-up's step marks the tables' words, labels inside the image's routines: no
            // call from host code starts the image's code at one.
            game_case_tables_mark();
            for (const auto& [table, name] : {std::pair{u32{entry::extra_locked_cases}, "extra_locked_cases"},
                                              std::pair{u32{entry::extra_marked_cases}, "extra_marked_cases"},
                                              std::pair{u32{entry::picture_show_cases}, "picture_show_cases"}}) {
                const char* what = image_code_inside(rd32(table));
                ASSERT_NE(what, nullptr) << name;
                EXPECT_EQ(std::string(what), std::string("case 0 of ") + name);
            }
            image_code_inside_marks_clear();
        }
        printed();
        log_capture_clear();
        log_once_reset();  // each case a run of its own
        EXPECT_EQ(answers(entry::fe_extra_locked), k.locked);
        EXPECT_EQ(answers(entry::fe_extra_marked), k.marked);
        if (k.said.empty()) {
            EXPECT_FALSE(log_contains(SAID));
        } else {
            EXPECT_TRUE(log_contains(k.said));
        }
        log_capture_clear();
        EXPECT_EQ(answers(entry::fe_extra_locked), k.locked);  // read once, said once
        EXPECT_FALSE(log_contains(SAID));
    }
}

// The picture command with a game image: its table picks the picture for each value, or none.
// A value whose word the image's code does not settle (no image, no table, a word that is no case
// the code shows) shows the picture at its own place, as without the table, and the log says why
// once; the other values still follow their words.
TEST_P(CasesImage, TheImagesTablePicksThePictures) {
    static std::vector<u32> s_added;
    s_added.clear();
    // A real run: where fe_picture_show gives way to the image's code at start-up, screen_picture_add
    // is not reached; else it logs once and goes on with 0 here.
    stand_in_placeholder("screen_picture_add", [](CpuContext& c, u32) { s_added.push_back(rd32(c.a1() + 4)); });
    const u32 names[5] = {entry::customize_picture_0, entry::customize_picture_1, entry::customize_picture_2,
                          entry::customize_picture_3, entry::customize_picture_4};
    for (u32 i = 0; i < 5; ++i) image_text_put(names[i], "pic" + std::to_string(i));
    gcall<entry::banks_statics_ctor>(ctx);
    gcall<entry::banks_init>(ctx);
    // Picture k's bank record has the picture id 30 + k.
    const u32 desc = gcall<entry::cxx_operator_new>(ctx, 56u);
    for (u32 k = 0; k < 5; ++k) {
        guest_fill(desc, 0, 56);
        wr32(desc + 12, 30 + k);
        wr32(desc + 40, gcall<entry::hash_path>(ctx, names[k]));
        ASSERT_NE(gcall<entry::bank_register>(ctx, desc), 0xFFFFFFFFu);
    }
    // The picture id each value shows (0: none).
    const auto shown = [&]() {
        std::vector<i32> out;
        for (u32 n = 0; n < 5; ++n) {
            s_added.clear();
            EXPECT_EQ(run3(entry::fe_picture_show, n), 1u) << n;
            out.push_back(s_added.empty() ? 0 : (i32)s_added.at(0));
        }
        return out;
    };
    const std::vector<i32> IN_ORDER = {30, 31, 32, 33, 34};
    const std::string SAID = "appearance: fe_picture_show serves value ";
    // The test image's table: 0 the third picture (its name set before the dispatch), 1 none,
    // 2 the first, 3 the fifth, 4 the second.
    const struct {
        const char* what;
        bool image, table;
        std::vector<std::pair<u32, u32>> words;  // table words the image holds in place of the test image's
        std::vector<i32> shown;
        std::string said;
    } cases[] = {
        {"no image", false, false, {}, IN_ORDER, SAID + "0 as without the image's table: word 0 of the table at 0x08C10718: no image was accepted"},
        {"the table", true, true, {}, {32, 0, 30, 34, 31}, ""},
        {"no table", true, false, {}, IN_ORDER,
         SAID + "0 as without the image's table: word 0 of the table at 0x08C10718: the image holds no table at 0x08C10718"},
        {"a word outside the routine", true, true, {{entry::picture_show_cases + 4, build_.extra_marked_no_case}}, {32, 31, 30, 34, 31},
         SAID + "1 as without the image's table: word 1 (0x08B04E30) of the table at 0x08C10718: it is no label inside the routine"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.image) load_cases_image(k.table, build_);
        for (const auto& [at, word] : k.words) image_table_put(at, {word});
        log_capture_clear();
        log_once_reset();  // each case a run of its own
        EXPECT_EQ(shown(), k.shown);
        if (k.said.empty()) {
            EXPECT_FALSE(log_contains(SAID));
        } else {
            EXPECT_TRUE(log_contains(k.said));
        }
        log_capture_clear();
        EXPECT_EQ(shown(), k.shown);  // read once, said once
        EXPECT_FALSE(log_contains(SAID));
    }
    printed();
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
        bool item_view_read;
    } cases[] = {
        {1, 2, false, false},
        {0, 2, true, true},
        {0, 11, false, false},
    };
    // The item view holds a model from before; reading the loadout gives it the held item's
    // (here none).
    constexpr u32 EARLIER_MODEL = 0x5151u;
    const u32 view = item_view();
    wr8(record_of(0) + 5, 0);
    gcall<entry::local_profile_snapshot_take>(ctx, u32{entry::local_profiles});
    for (const auto& k : cases) {
        entry::ui_entry_index.set(k.entry);
        gcall<entry::loadout_selection_set>(ctx, u32{entry::save_record}, k.selection);
        wr8(record_of(0) + 5, k.changed ? 1 : 0);
        gcall<entry::model_view_set_model>(ctx, view, EARLIER_MODEL);
        gcall<entry::local_profile_preview_refresh>(ctx, u32{entry::local_profiles});
        EXPECT_EQ(get(view, model_view::model_key), k.item_view_read ? 0u : EARLIER_MODEL) << k.entry << " " << k.selection;
        EXPECT_EQ(get(entry::local_profiles, profile::modified), k.changed ? 1 : 0) << k.entry << " " << k.selection;
    }
    entry::ui_entry_index.set(0);
}

// The return screen holds one widget per selector, named by the image's format and the selector's
// number: the current screen's focus for its next opening becomes the current profile's one, when
// the current screen holds a widget of that id too, and stays as it was when the return screen
// lacks the selector's widget.
TEST_F(AppearanceScreen, SelectorFocusFindsTheSelectorsWidget) {
    image_text_put(entry::customize_selector_key_format, std::string("Sel%d"));
    const u32 back = ui_probe::object(ctx, RETURN_SCREEN, 30);
    set(back, widget::vtable, OBJECT_TABLE);
    for (const auto& [name, id] : {std::pair{"Sel0", 50u}, std::pair{"Sel2", 52u}}) {
        const u32 w = gcall<entry::cxx_operator_new>(ctx, widget::size);
        guest_fill(w, 0, widget::size);
        set(w, widget::vtable, OBJECT_TABLE);
        set(w, widget::key, gcall<entry::hash_path>(ctx, text8(name)));
        set(w, widget::id, id);
        gcall<entry::widget_child_add>(ctx, back, w);
    }
    // The current screen holds a widget of each id the return screen's selectors have.
    for (const u32 id : {50u, 52u}) {
        const u32 w = gcall<entry::cxx_operator_new>(ctx, widget::size);
        guest_fill(w, 0, widget::size);
        set(w, widget::vtable, OBJECT_TABLE);
        set(w, widget::id, id);
        gcall<entry::widget_child_add>(ctx, screen_, w);
    }
    const struct {
        i32 selector;
        i32 focus;  // the current screen's focus for its next opening
    } cases[] = {{0, 50}, {2, 52}, {3, 52}};
    set(screen_, ui_object::pending_focus_id, -1);
    for (const auto& k : cases) {
        set(entry::local_profiles, profile::selector, k.selector);
        EXPECT_EQ(run3(entry::fe_selector_focus, 0), 1u);
        EXPECT_EQ(get(screen_, ui_object::pending_focus_id), k.focus) << k.selector;
    }
}

// The option texts come from the screen's text group by the image's keys (the default text where
// the group has none); each marks whether the page has a choice list, and on the appearance
// screen the choice list gives up its focus to be refreshed.
TEST_F(AppearanceScreen, OptionTextsAndTheirFlag) {
    constexpr u32 SCREEN_TEXTS = 0x0033155Fu;
    constexpr u32 KEY_GET = test_entry(72);  // the test page class's key getter
    register_double(KEY_GET, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::key); });
    image_table_put(OBJECT_TABLE + 0xC0, {KEY_GET});
    const u32 group = gcall<entry::named_table_add_group>(ctx, SCREEN_TEXTS, 8u, 0u);
    image_table_put(entry::option_text_keys, {0x501, 0x502, 0x503, 0x504, 0x505});
    for (u32 i = 0; i < 4; ++i) gcall<entry::named_group_set_value>(ctx, group, 0x501 + i, wide("Opt" + std::to_string(i)));
    const std::string lost = "5 " + std::to_string(FOCUSED_CONTROL_ID);
    const struct {
        u32 n, page, screen_key;
        std::string text;
        u8 flag;
        Notes events;
    } cases[] = {
        {0, 0, SCREEN, "Opt0", 1, {lost}}, {3, 1, SCREEN, "Opt3", 1, {lost}},
        {4, 0, SCREEN, "?", 1, {lost}},    {1, 2, 0x1234, "Opt1", 0, {}},
    };
    printed();
    ui_probe::events(ctx);
    for (const auto& k : cases) {
        page(k.page);
        set(screen_, widget::key, k.screen_key);
        EXPECT_EQ(run3(entry::fe_option_text, k.n), 1u);
        EXPECT_EQ(printed(), Notes{k.text}) << k.n;
        EXPECT_EQ(get(entry::local_profiles, profile::option_flag), k.flag) << k.n;
        EXPECT_EQ(ui_probe::events(ctx), k.events) << k.n;
    }
}

// A picture with a bank record goes on the UI layer as a record of its picture id and texture
// rectangle; one without a record shows nothing and still answers 1.
TEST_P(CasesImage, PicturesComeFromTheirBankRecords) {
    // The image's table picks picture 1 for value 4, picture 4 for value 3, picture 0 for value 2
    // and none for value 1 (the test image, image/picture_show.c).
    load_cases_image(true, build_);
    static std::vector<std::vector<u32>> s_added;
    s_added.clear();
    // A real run: where fe_picture_show gives way to the image's code at start-up, screen_picture_add
    // is not reached; else it logs once and goes on with 0 here.
    stand_in_placeholder("screen_picture_add", [](CpuContext& c, u32) {
        std::vector<u32> words{c.a0()};
        for (u32 off = 0; off < 40; off += 4) words.push_back(rd32(c.a1() + off));
        s_added.push_back(words);
    });
    constexpr u32 LAYER = 0x5150;
    entry::ui_layer_object.set(LAYER);
    const u32 names[5] = {entry::customize_picture_0, entry::customize_picture_1, entry::customize_picture_2,
                          entry::customize_picture_3, entry::customize_picture_4};
    for (u32 i = 0; i < 5; ++i) image_text_put(names[i], "pic" + std::to_string(i));
    gcall<entry::banks_statics_ctor>(ctx);
    gcall<entry::banks_init>(ctx);
    // The banks of pictures 1 and 4: picture id +12, rectangle +16..+28, scale +32, key +40.
    const u32 desc = gcall<entry::cxx_operator_new>(ctx, 56u);
    for (const auto& [n, id] : {std::pair{1u, 17u}, std::pair{4u, 23u}}) {
        guest_fill(desc, 0, 56);
        wr32(desc + 12, id);
        const float rect[6] = {0.25f * (float)n, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f};
        for (u32 i = 0; i < 6; ++i) wrf(desc + 16 + 4 * i, rect[i]);
        wr32(desc + 40, gcall<entry::hash_path>(ctx, names[n]));
        ASSERT_NE(gcall<entry::bank_register>(ctx, desc), 0xFFFFFFFFu);
    }
    const auto record = [](u32 id, float left) {
        return std::vector<u32>{LAYER, 0, id, f2u(left), f2u(0.5f), f2u(1.0f), f2u(2.0f), 0, 0, 0, 0};
    };
    const struct {
        u32 n;
        std::vector<std::vector<u32>> added;
    } cases[] = {{4, {record(17, 0.25f)}}, {3, {record(23, 1.0f)}}, {2, {}}, {1, {}}};
    for (const auto& k : cases) {
        s_added.clear();
        EXPECT_EQ(run3(entry::fe_picture_show, k.n), 1u);
        EXPECT_EQ(s_added, k.added) << k.n;
    }
    printed();
}

// The page title: on the model and variant pages the title the model's definition names (from
// the model names' texts), on the other pages the screen's fallback title of the page, the
// default text past the fifth page or where a group lacks the text. The title flag marks the
// pages with a choice list.
TEST_F(AppearanceScreen, PageTitlesComeFromTheModelOrThePage) {
    constexpr u32 MODEL_NAMES = 0x8F1639D0u, SCREEN_TEXTS = 0x0033155Fu;
    constexpr u32 MODEL_PAGE_TITLE = 0x65839733u, VARIANT_PAGE_TITLE = 0x5E0A1001u;
    constexpr u32 BODY = 0x7771u;
    image_table_put(entry::choice_key_table, {BODY, 0, 0});
    image_table_put(entry::variant_title_key.addr, {VARIANT_PAGE_TITLE});
    image_table_put(entry::page_title_keys, {0x601, 0x602, 0x603, 0x604, 0x605});
    flow_registry::RegistryFile f;
    f.start(1).type(MODEL_TYPE, 1).entry(BODY, 2).int_prop(MODEL_PAGE_TITLE, 0x101).int_prop(VARIANT_PAGE_TITLE, 0x102);
    flow_registry::load(ctx, f);
    const u32 names = gcall<entry::named_table_find_group>(ctx, MODEL_NAMES);
    gcall<entry::named_group_set_value>(ctx, names, 0x101u, wide("Bodies"));
    gcall<entry::named_group_set_value>(ctx, names, 0x102u, wide("Variants"));
    const u32 screen_texts = gcall<entry::named_table_add_group>(ctx, SCREEN_TEXTS, 8u, 0u);
    gcall<entry::named_group_set_value>(ctx, screen_texts, 0x603u, wide("Colours"));
    const struct {
        u32 page;
        std::string title;
        u8 flag;
    } cases[] = {{0, "Bodies", 1}, {1, "Variants", 1}, {2, "Colours", 0}, {3, "?", 0}, {5, "?", 0}};
    printed();
    for (const auto& k : cases) {
        page(k.page);
        EXPECT_EQ(run3(entry::fe_page_title, 0), 1u);
        EXPECT_EQ(printed(), Notes{k.title}) << k.page;
        EXPECT_EQ(get(entry::local_profiles, profile::title_flag), k.flag) << k.page;
    }
}

// ---- The preview on a real model ----------------------------------------------------------------

namespace pv {
constexpr u32 PREVIEW_WIDGET = 0x7D21F223u, VIEW_ID = 11;
constexpr u32 OFFSET_KEYS[3] = {0xD382599Fu, 0xD38259A0u, 0xD38259A1u};
constexpr u32 ITEM_MODEL = 0xE9772A8Du, ITEM_KIND = 0xD0A0EA22u;
constexpr u32 KIND_A = 0xC51C7177u, POSE_A = 0x59AF9518u, KIND_B = 0xEC9419D1u, POSE_B = 0xCEAE421Cu;
constexpr u32 POSE_FLAGS = 0x10001u;
// Where each attachment hangs: its node key and the named point of the body it is put on.
constexpr u32 VARIANT_CHILD = 0x0030CDE0u, HELD_CHILD = 0xD0CDC21Cu, BACK_CHILD = 0x13E433E5u, GEAR_CHILD = 0x7E779B80u;
constexpr u32 VARIANT_POINT = 0x0030CDE0u, HELD_POINT = 0x00019140u, BACK_POINT = 0x002E150Bu, GEAR_POINT = 0x7E779B80u;
// The loadout's items (keys of item definitions).
constexpr u32 GUN = 0x4001, RIFLE = 0x4002, PACK = 0x4003, GEAR = 0x4004;
constexpr u32 LOADOUT = 1;  // the stored loadout the player picked
// The colour picks of selector 0 and the colours the image's tables give them.
constexpr u8 PICK_A = 3, PICK_B = 4, PICK_A2 = 6;
constexpr u32 COLOUR_A = 0x00204080u, COLOUR_B = 0x7F10E0C0u, COLOUR_A2 = 0x00FF0102u;
// The body's palette: one entry marked for the first colour, one for the second, one left alone.
constexpr u32 MARK_A = 0x7F0A0AFFu, MARK_B = 0x0500FF00u, PLAIN = 0xC81E140Au;
constexpr u32 TEXTURE_HANDLE = 7;
constexpr u32 SCALE_FN = test_entry(71);  // the colour arrays' channel scale (its routine is not built)
// Record words of a model definition and of the mesh tables the texture lookup reads.
constexpr Field<u32, 8> def_skinned;
constexpr Field<u32, 4> skinned_mesh_batches;
constexpr Field<u32, 0> batch_material;
constexpr Field<u32, 16> palette_entries;  // a colour array's entry buffer
constexpr Field<i32, 8> palette_countdown;
}  // namespace pv

// The appearance screen whose current screen holds the preview's model view, over a resource
// context of real model definitions: two bodies (the first one textured with a palette, the second
// lacking the point the held item hangs on), the variant's and the items' models, their
// definitions in the name registry, and entry 0's stored loadout.
class AppearancePreview : public AppearanceScreen {
protected:
    void SetUp() override {
        AppearanceScreen::SetUp();
        using namespace pv;
        animation_classes();
        widget_classes();
        models();
        texture();
        definitions();
        // Selector 0 offers the two bodies; its colours come from the image's colour tables.
        image_table_put(entry::choice_key_table, {body_a_, body_b_, 0});
        image_table_put(entry::choice_table_a + 4 * PICK_A, {COLOUR_A});
        image_table_put(entry::choice_table_b + 4 * PICK_B, {COLOUR_B});
        image_table_put(entry::choice_table_a + 4 * PICK_A2, {COLOUR_A2});
        image_table_put(entry::preview_colour_scale.addr, {f2u(1.0f)});
        image_table_put(entry::preview_colour_scale_b.addr, {f2u(1.0f)});
        image_table_put(entry::preview_colour_round.addr, {f2u(0.5f)});
        set(chosen(), choice::colour_a, PICK_A);
        set(chosen(), choice::colour_b, PICK_B);
        loadout(GUN, 0, PACK, GEAR);
        gcall<entry::loadout_selection_set>(ctx, u32{entry::save_record}, LOADOUT);
        // The model view the screen's layout made, still without its instance.
        view_ = gcall<entry::cxx_operator_new>(ctx, model_view::size);
        gcall<entry::model_view_widget_init>(ctx, view_);
        set(view_, widget::key, PREVIEW_WIDGET);
        set(view_, widget::id, VIEW_ID);
        gcall<entry::model_view_set_model>(ctx, view_, body_b_);
        gcall<entry::widget_child_add>(ctx, screen_, view_);
    }
    // The image's tables of the layer, the track, the model instance and the colour array.
    void animation_classes() {
        using namespace skel_test;
        register_double(ITEM_WORD, item_word);
        register_double(TRACK_ADDITIVE, track_not_additive);
        anim_layer_table_put();
        image_table_put(entry::anim_track_vtable,
                        {guest_entry_address(entry::anim_track_destroy), guest_entry_address(entry::anim_track_delete), 0, 0,
                         ITEM_WORD, guest_entry_address(entry::anim_track_evaluate_bones),
                         guest_entry_address(entry::anim_track_evaluate_root), guest_entry_address(entry::anim_track_signal),
                         guest_entry_address(entry::anim_track_advance), TRACK_ADDITIVE, 0, 0, 0,
                         guest_entry_address(entry::anim_track_clone)});
        image_table_put(entry::model_instance_vtable + 4, {guest_entry_address(entry::model_instance_destruct_delete)});
        register_double(pv::SCALE_FN, [](CpuContext& c, u32) { c.setf(0, 255.0f); });
        image_table_put(entry::colour_array_vtable,
                        {0, guest_entry_address(entry::colour_array_delete), 0, 0, pv::SCALE_FN,
                         guest_entry_address(entry::colour_array_get_red), guest_entry_address(entry::colour_array_get_green),
                         guest_entry_address(entry::colour_array_get_blue), guest_entry_address(entry::colour_array_get_alpha),
                         guest_entry_address(entry::colour_array_set_red), guest_entry_address(entry::colour_array_set_green),
                         guest_entry_address(entry::colour_array_set_blue), guest_entry_address(entry::colour_array_set_alpha),
                         guest_entry_address(entry::colour_array_copy_from), guest_entry_address(entry::colour_array_copy_entry)});
    }
    // The model definitions of one resource context; each body has its named points.
    void models() {
        using namespace pv;
        gcall<entry::resource_context_begin>(ctx, 1u, 0u);
        const auto def = [&](const char* name, u32& key) {
            GuestFrame f(ctx, 8);
            gcall<entry::model_registry_add_def>(ctx, entry::current_model_registry.get(), text8(name), f.at(0));
            key = gcall<entry::hash_path>(ctx, text8(name));
            return rd32(f.at(0));
        };
        body_a_def_ = def("body_a", body_a_);
        const u32 body_b = def("body_b", body_b_);
        for (const auto& [name, key] : {std::pair{"hat", &hat_}, std::pair{"gun", &gun_model_}, std::pair{"rifle", &rifle_model_},
                                        std::pair{"pack", &pack_model_}, std::pair{"gear", &gear_model_}})
            def(name, *key);
        points(body_a_def_, {VARIANT_POINT, HELD_POINT, BACK_POINT, GEAR_POINT});
        points(body_b, {GEAR_POINT, VARIANT_POINT, BACK_POINT});
    }
    void points(u32 def, const std::vector<u32>& keys) {
        const u32 at = gcall<entry::cxx_operator_new>(ctx, mdef::point_stride * (u32)keys.size());
        guest_fill(at, 0, mdef::point_stride * (u32)keys.size());
        for (u32 i = 0; i < keys.size(); ++i) {
            set(at + mdef::point_stride * i, mpoint::bone, -1);
            set(at + mdef::point_stride * i, mpoint::key, keys[i]);
        }
        set(def, mdef::points, at);
        set(def, mdef::point_count, (i32)keys.size());
    }
    // The first body draws a skinned mesh whose material names a paletted texture.
    void texture() {
        using namespace pv;
        gcall<entry::skinned_mesh_static_init_ctor>(ctx);
        gcall<entry::component_mesh_static_init_ctor>(ctx);
        gcall<entry::rigid_mesh_static_init_ctor>(ctx);
        const u32 step = text8("    ");
        wr32(step, 0);
        while (gcall<entry::model_groups_create_step>(ctx, 0u, step, 1u, 0u, 0u, 0xFFFFu) != 0) {
        }
        gcall<entry::idrec_table_create>(ctx);
        entry::idmap_current_bank.set(1);
        const u32 id = gcall<entry::idrec_alloc>(ctx);
        wr32(entry::idrec_records.get() + 36 * (id - 1000), TEXTURE_HANDLE);
        const u32 mesh = gcall<entry::skinned_mesh_register>(ctx, entry::skinned_mesh_table.get(), body_a_);
        const u32 batches = gcall<entry::cxx_operator_new>(ctx, 16u);
        guest_fill(batches, 0, 16);
        set(batches, batch_material, id);
        set(mesh, skinned_mesh_batches, batches);
        set(body_a_def_, def_skinned, 1u);
        const u32 rec = gcall<entry::cxx_operator_new>(ctx, texrec::size), pal = gcall<entry::cxx_operator_new>(ctx, 64u);
        guest_fill(rec, 0, texrec::size);
        guest_fill(pal, 0, 64);
        put_words(pal, {MARK_A, MARK_B, PLAIN});
        set(rec, texrec::format, u8{4});
        set(rec, texrec::palette, pal);
        wr32(entry::texture_table + 4 * TEXTURE_HANDLE, rec);
    }
    // The bodies' view positions and variants, and the items' models and kinds.
    void definitions() {
        using namespace pv;
        image_text_put(entry::variant_name_0, std::string("VarA"));
        const u32 variant_0 = gcall<entry::hash_path>(ctx, u32{entry::variant_name_0});
        flow_registry::RegistryFile f;
        f.start(2).type(MODEL_TYPE, 2);
        f.entry(body_a_, 4).float_prop(OFFSET_KEYS[0], 1.5f).float_prop(OFFSET_KEYS[1], -2.0f).float_prop(OFFSET_KEYS[2], 9.0f);
        f.ref_prop(variant_0, hat_, 0);
        f.entry(body_b_, 1).float_prop(OFFSET_KEYS[1], 4.0f);
        f.type(ITEM_TYPE, 4);
        f.entry(GUN, 2).ref_prop(ITEM_MODEL, gun_model_, 0).ref_prop(ITEM_KIND, KIND_A, 0);
        f.entry(RIFLE, 3).ref_prop(ITEM_MODEL, rifle_model_, 0).ref_prop(ITEM_KIND, KIND_B, 0).float_prop(OFFSET_KEYS[2], 12.0f);
        f.entry(PACK, 1).ref_prop(ITEM_MODEL, pack_model_, 0);
        f.entry(GEAR, 1).ref_prop(ITEM_MODEL, gear_model_, 0);
        flow_registry::load(ctx, f);
    }
    // Entry 0's stored loadout LOADOUT with its four items.
    void loadout(u32 a, u32 b, u32 c, u32 d) {
        GuestFrame f(ctx, 48);
        guest_fill(f.at(0), 0, 48);
        put_words(f.at(4), {a, b, c, d});
        gcall<entry::mode_table_entry_set>(ctx, u32{entry::save_record}, 0u, pv::LOADOUT, f.at(0));
    }
    u32 instance() const { return get(view_, model_view::model); }
    static u32 bound(u32 mi) { return mi != 0 && get(mi, minst::def) != 0 ? get(get(mi, minst::def), mdef::name_hash) : 0u; }
    // The model hanging under `key`, and the key of the body's point it hangs on (0 for none).
    std::pair<u32, u32> attached(u32 key) {
        const u32 child = gcall<entry::model_instance_find_child>(ctx, instance(), key);
        if (child == 0) return {0, 0};
        const u32 def = get(instance(), minst::def);
        const i32 i = get(child, anode::point);
        const u32 point = i >= 0 && i < get(def, mdef::point_count) ? get(get(def, mdef::points) + mdef::point_stride * (u32)i, mpoint::key) : 0u;
        return {bound(get(child, model_anode::held)), point};
    }
    std::vector<u32> palette() const {
        const u32 a = get(instance(), minst::callback_word);
        if (a == 0) return {};
        const u32 e = get(a, pv::palette_entries);
        return {rd32(e), rd32(e + 4), rd32(e + 8)};
    }
    std::vector<float> camera(u32 view = 0) const {
        const u32 at = (view != 0 ? view : view_) + model_view::camera_pos;
        return {rdf(at), rdf(at + 4), rdf(at + 8)};
    }
    u32 view_ = 0, body_a_def_ = 0;
    u32 body_a_ = 0, body_b_ = 0, hat_ = 0, gun_model_ = 0, rifle_model_ = 0, pack_model_ = 0, gear_model_ = 0;
};

// Picking the selector builds the model: the selector's first body (not the layout's), its
// palette in the two picked colours, the stance for the held gun, the camera from the body's
// definition, and the variant and the three items at their points. A new colour swaps the
// palette; the selector without an appearance set leaves the preview as it is.
TEST_F(AppearancePreview, ThePreviewRecoloursItsModel) {
    using namespace pv;
    EXPECT_EQ(run3(entry::fe_selector_set, 0), 1u);
    ASSERT_NE(instance(), 0u);
    EXPECT_EQ(bound(instance()), body_a_);
    EXPECT_EQ(camera(), (std::vector<float>{1.5f, -2.0f, 9.0f}));
    // The palette holds each picked colour as alpha, red, green, blue where the texture marks it.
    EXPECT_EQ(palette(), (std::vector<u32>{0xFF804020u, 0xFFC0E010u, PLAIN}));
    EXPECT_EQ(get(instance(), minst::callback_release), guest_entry_address(entry::palette_variant_release));
    EXPECT_EQ(get(view_, model_view::anim_key), POSE_A);
    EXPECT_EQ(get(view_, model_view::anim_mode), POSE_FLAGS);
    const std::pair<u32, u32> variant{hat_, VARIANT_POINT}, held{gun_model_, HELD_POINT}, back{pack_model_, BACK_POINT},
        gear{gear_model_, GEAR_POINT};
    EXPECT_EQ(attached(VARIANT_CHILD), variant);
    EXPECT_EQ(attached(HELD_CHILD), held);
    EXPECT_EQ(attached(BACK_CHILD), back);
    EXPECT_EQ(attached(GEAR_CHILD), gear);
    // A new colour gives a new palette; the old one is let go.
    const u32 old_palette = get(instance(), minst::callback_word);
    EXPECT_EQ(run3(entry::fe_colour_a_set, PICK_A2), 1u);
    EXPECT_EQ(palette(), (std::vector<u32>{0xFF0201FFu, 0xFFC0E010u, PLAIN}));
    EXPECT_NE(get(instance(), minst::callback_word), old_palette);
    EXPECT_EQ(get(old_palette, palette_countdown), 1);
    // Without an appearance set the preview keeps what it shows.
    const u32 shown = get(instance(), minst::callback_word);
    EXPECT_EQ(run3(entry::fe_selector_set, NO_SELECTOR), 1u);
    EXPECT_EQ(get(instance(), minst::callback_word), shown);
    EXPECT_EQ(get(shown, palette_countdown), -1);
    EXPECT_EQ(attached(HELD_CHILD), held);
}

// Later refreshes change the attachments in place: the second item taken in hand when the first
// goes (the same node takes the new model, the stance follows it, and the item view shows that
// item from the place its definition gives), an attachment whose item goes is removed, and
// another body without the held item's point or a variant lets those attachments and their
// models go while the gear moves to that body's point. That body has no texture: it keeps no
// palette but still names the release routine.
TEST_F(AppearancePreview, RefreshesChangeTheAttachmentsInPlace) {
    using namespace pv;
    EXPECT_EQ(run3(entry::fe_selector_set, 0), 1u);
    const u32 held_node = gcall<entry::model_instance_find_child>(ctx, instance(), HELD_CHILD);
    ASSERT_NE(held_node, 0u);
    // The screen's item view, found among the UI objects' widgets.
    const u32 item_w = item_view();
    loadout(0, RIFLE, 0, GEAR);
    EXPECT_EQ(run3(entry::fe_selector_set, 0), 1u);
    EXPECT_EQ(bound(get(item_w, model_view::model)), rifle_model_);
    EXPECT_EQ(camera(item_w), (std::vector<float>{0.0f, 0.0f, 12.0f}));
    EXPECT_EQ(gcall<entry::model_instance_find_child>(ctx, instance(), HELD_CHILD), held_node);
    EXPECT_EQ(attached(HELD_CHILD), (std::pair{rifle_model_, HELD_POINT}));
    EXPECT_EQ(get(view_, model_view::anim_key), POSE_B);
    EXPECT_EQ(attached(BACK_CHILD), (std::pair{0u, 0u}));
    // The second body.
    const u32 rifle = get(held_node, model_anode::held);
    const auto live = [](u32 block) {
        const std::vector<u32> blocks = heap_live_blocks();
        return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
    };
    ASSERT_TRUE(live(rifle));
    const u32 old_palette = get(instance(), minst::callback_word);
    EXPECT_EQ(run3(entry::fe_choice_set, 1), 1u);
    EXPECT_EQ(get(old_palette, palette_countdown), 1);
    EXPECT_EQ(bound(instance()), body_b_);
    EXPECT_EQ(camera(), (std::vector<float>{1.5f, 4.0f, 9.0f}));
    EXPECT_EQ(attached(HELD_CHILD), (std::pair{0u, 0u}));
    EXPECT_FALSE(live(rifle));
    EXPECT_EQ(attached(VARIANT_CHILD), (std::pair{0u, 0u}));  // this body has no variant
    EXPECT_EQ(attached(GEAR_CHILD), (std::pair{gear_model_, GEAR_POINT}));
    EXPECT_EQ(get(instance(), minst::callback_word), 0u);
    EXPECT_EQ(get(instance(), minst::callback_release), guest_entry_address(entry::palette_variant_release));
}
}  // namespace
}  // namespace frontend_appearance_screen_unit_test
