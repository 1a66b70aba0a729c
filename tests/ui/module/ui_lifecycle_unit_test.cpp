// The UI module's life on the real console, object table, entry array and event queue: its start
// registers the console items and makes the entries and queue, its stop and reset take every page
// away (open ones closed first, the last deleted first), the id map's removals wait while it is
// busy in a list that grows, the page commands open and replace pages, and the text file takes
// the current language for none. The pages' own operations are watched routines of the test.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "tests/console/console_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"

namespace ui_lifecycle_unit_test {
namespace {
constexpr u32 TABLE = 0x09340000u;  // the test's page class
constexpr u32 TEXTS = 0x09348000u;  // the image's texts the module reads
constexpr u32 DESTROY = 0x08901F00u, PREPARE = 0x08901F10u, BOUNDS_SET = 0x08901F30u,
              ENTRY_INDEX = 0x08901F40u;
constexpr u32 ENTRY_SLOT = 0xA0;
constexpr u32 PATH_FORMAT = TEXTS + 0x10, BASE = TEXTS + 0x20, SUFFIX = TEXTS + 0x30;
constexpr u32 CURRENT_LANGUAGE = 3;

std::vector<std::string> g_log;
std::string num(u32 v) { return std::to_string(v); }
// A page key as the queue shows it in an event's target.
std::string target(u32 key) { return std::to_string((i32)key); }
using Strings = std::vector<std::string>;

class UiLifecycleTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        g_log.clear();
        image_table_put(TABLE, {0, DESTROY});
        image_table_put(TABLE + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        image_table_put(TABLE + 0x0C, {PREPARE});
        image_table_put(TABLE + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
        image_table_put(TABLE + 0x30, {BOUNDS_SET});
        image_table_put(TABLE + ENTRY_SLOT, {ENTRY_INDEX});
        register_double(DESTROY, [](CpuContext& c, u32) { g_log.push_back("delete " + num(get(c.a0(), widget::id))); });
        register_double(PREPARE, [](CpuContext&, u32) {});
        register_double(BOUNDS_SET, [](CpuContext&, u32) {});
        register_double(ENTRY_INDEX, [](CpuContext& c, u32) { c.v0() = 0; });
        // Where the image keeps them (not known here).
        entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
        entry::widget_vtable.set(TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        // The image's path format, as its rule finds it in the loader's call of the formatter.
        image_text_put(PATH_FORMAT, std::string("%s%s.res"));
        entry::ui_text_path_format.set(PATH_FORMAT);
        image_text_put(BASE, std::string("ui_texts"));
        entry::ui_text_base_name.set(BASE);
        image_text_put(SUFFIX, std::string("_de"));
        image_table_put(entry::language_suffix_table, {SUFFIX, SUFFIX, SUFFIX, SUFFIX, SUFFIX, SUFFIX});
        image_table_put(entry::language_index.addr, {CURRENT_LANGUAGE});
        const char* names[] = {"ui_focus_control", "ui_focus", "ui_open", "ui_replace", "ui_language", "ui_focus_flag"};
        const GuestVar<u32>* words[] = {&entry::ui_focus_control_name, &entry::ui_focus_name,    &entry::ui_cmd_open_name,
                                        &entry::ui_cmd_replace_name,   &entry::ui_language_name, &entry::ui_focus_flag_name};
        for (u32 i = 0; i < 6; ++i) words[i]->set(wtext(ctx, std::string(names[i])));
    }
    // A page on the game heap of the test's class, registered under `key` (its id too).
    u32 page(u32 key) { return ui_probe::loaded_object(ctx, TABLE, key, key); }
    u32 entry0() { return entry::ui_entries.get(); }
    i32 focused() { return get(entry0(), ui_entry::screen_index); }
    // A command's argument as the console hands it over: an 8-bit text.
    u32 text8(const std::string& s) {
        const u32 at = TEXTS + 0x100 + 0x40 * (texts_++ % 64);
        guest_write_bytes(at, s.c_str(), (u32)s.size() + 1);
        return at;
    }
    u32 key_of(const std::string& s) { return gcall<entry::hash_path>(ctx, text8(s)); }
    u32 texts_ = 0;
};

TEST_F(UiLifecycleTest, StartMakesTheModuleAndRegistersItsConsoleItemsAndStopTakesItAway) {
    gcall<entry::ui_init>(ctx);
    EXPECT_EQ(entry::ui_initialised.get(), 1u);
    ASSERT_NE(entry0(), 0u);
    EXPECT_EQ(entry::ui_entry_count.get(), 1u);
    EXPECT_EQ(focused(), -1);
    EXPECT_NE(rd32(entry::ui_event_queue), 0u) << "the event queue was made";
    EXPECT_EQ(entry::ui_language.get(), CURRENT_LANGUAGE) << "the text file of the current language";
    for (const char* v : {"ui_focus_control", "ui_focus", "ui_language", "ui_focus_flag"})
        EXPECT_NE(console::find_variable(ctx, wtext(ctx, std::string(v))), 0u) << v;
    for (const char* c : {"ui_open", "ui_replace"}) EXPECT_NE(console::find_command(ctx, wtext(ctx, std::string(c))), 0u) << c;
    // The language is bounded 0 to 12 on the console.
    const u32 language = console::find_variable(ctx, wtext(ctx, std::string("ui_language")));
    EXPECT_EQ(get(language, cvar::minimum), 0u);
    EXPECT_EQ(get(language, cvar::maximum), 12u);

    page(0x21);
    gcall<entry::ui_focus_set_by_index>(ctx, 0u);
    gcall<entry::ui_shutdown>(ctx);
    EXPECT_EQ(entry::ui_initialised.get(), 0u);
    EXPECT_EQ(entry0(), 0u);
    EXPECT_EQ(rd32(entry::ui_event_queue), 0u) << "the event queue was released";
    EXPECT_EQ(entry::ui_object_count.get(), 0u);
    EXPECT_EQ(g_log, (Strings{"delete 33"}));
}

TEST_F(UiLifecycleTest, AStartBeforeTheImageGaveSomeNamesGoesOnWithoutThoseItems) {
    // A user's image whose text file name and two item names have not been found yet.
    guest_constant_mark_unknown(entry::ui_text_base_name);
    guest_constant_mark_unknown(entry::ui_focus_name);
    guest_constant_mark_unknown(entry::ui_cmd_replace_name);
    entry::ui_language.set(7);
    gcall<entry::ui_init>(ctx);
    EXPECT_EQ(entry::ui_initialised.get(), 1u);
    ASSERT_NE(entry0(), 0u);
    EXPECT_EQ(entry::ui_language.get(), 7u) << "no text file was loaded";
    for (const char* v : {"ui_focus_control", "ui_language", "ui_focus_flag"})
        EXPECT_NE(console::find_variable(ctx, wtext(ctx, std::string(v))), 0u) << v;
    EXPECT_EQ(console::find_variable(ctx, wtext(ctx, std::string("ui_focus"))), 0u);
    EXPECT_NE(console::find_command(ctx, wtext(ctx, std::string("ui_open"))), 0u);
    EXPECT_EQ(console::find_command(ctx, wtext(ctx, std::string("ui_replace"))), 0u);
    gcall<entry::ui_shutdown>(ctx);
}

TEST_F(UiLifecycleTest, ReleaseClosesTheOpenPagesThenDeletesEveryPageLastFirst) {
    gcall<entry::ui_entries_create>(ctx);
    ui_probe::start_queue(ctx);
    const u32 a = page(0x10);
    page(0x11);
    const u32 c = page(0x12);
    set(a, ui_object::ui_state, ui_object::OPEN);
    set(c, ui_object::ui_state, ui_object::OPEN);
    gcall<entry::ui_object_state_set_by_index>(ctx, 0u, 1u);
    gcall<entry::ui_focus_set_by_index>(ctx, 2u);
    EXPECT_EQ(gcall<entry::screen_current_get>(ctx), c);
    // An id in the map, which goes too.
    gcall<entry::ui_focus_cache_insert>(ctx, ui_probe::control(ctx, 500), a);

    gcall<entry::ui_screens_release>(ctx);
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"closed 16", "closed 18"}));
    EXPECT_EQ(g_log, (Strings{"delete 18", "delete 17", "delete 16"}));
    EXPECT_EQ(entry::ui_object_count.get(), 0u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(rd32(entry::ui_object_table + 4 * i), 0u) << i;
        EXPECT_EQ(rd8(entry::ui_object_flags + i), 0u) << i;
    }
    EXPECT_EQ(focused(), -1);
    EXPECT_EQ(gcall<entry::screen_current_get>(ctx), 0u);
    EXPECT_EQ(get(u32{entry::ui_focus_cache}, focus_cache::root), 0u);
    EXPECT_EQ(get(u32{entry::ui_focus_cache}, focus_cache::count), 0u);
    ui_probe::stop_queue(ctx);
}

TEST_F(UiLifecycleTest, ResetClearsEachEntrysPlaceButKeepsItsInputState) {
    gcall<entry::ui_entries_create>(ctx);
    ui_probe::start_queue(ctx);
    page(0x30);
    gcall<entry::ui_focus_set_by_index>(ctx, 0u);
    const u32 e = entry0();
    for (u32 k = 0; k < 4; ++k) wrf(e + ui_entry::rect + 4 * k, 10.0f + (float)k);
    set(e, ui_entry::rect_changed, u8{1});
    set(e, ui_entry::input_armed, u8{1});
    set(e, ui_entry::input_index, -1);
    set(e, ui_entry::last_buttons, 0x44u);
    set(e, ui_entry::dialog_widget_id, 9u);
    set(e, ui_entry::view_index, 2);
    gcall<entry::ui_event_post_fields>(ctx, 5u, 0u, 1u, 0u, 0u);

    gcall<entry::ui_views_reset>(ctx);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(rdf(e + ui_entry::rect + 4 * k), 0.0f) << k;
    EXPECT_EQ(get(e, ui_entry::rect_changed), 0u);
    EXPECT_EQ(focused(), -1);
    EXPECT_EQ(get(e, ui_entry::input_index), 0);
    EXPECT_EQ(get(e, ui_entry::view_index), -1);
    EXPECT_EQ(get(e, ui_entry::input_armed), 0u) << "the focus dropped with the pages swallows the next input";
    EXPECT_EQ(get(e, ui_entry::last_buttons), 0x44u);
    EXPECT_EQ(get(e, ui_entry::dialog_widget_id), 9u);
    EXPECT_EQ(g_log, (Strings{"delete 48"}));
    // The queue was emptied before the focused page was closed.
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"closed 48"}));
    ui_probe::stop_queue(ctx);
}

TEST_F(UiLifecycleTest, IdMapRemovalsWaitWhileItIsBusyInAListThatGrows) {
    const u32 map = entry::ui_focus_cache;
    const u32 owner = ui_probe::control(ctx, 1);
    const auto add = [&](u32 id) { gcall<entry::ui_focus_cache_insert>(ctx, ui_probe::control(ctx, id), owner); };
    const auto has = [&](u32 id) { return gcall<entry::ui_focus_cache_find>(ctx, id) != 0; };
    for (const u32 id : {20u, 10u, 30u}) add(id);
    gcall<entry::ui_id_map_unregister>(ctx, 10u);
    EXPECT_FALSE(has(10));
    EXPECT_EQ(get(map, focus_cache::count), 2u);
    // Locked with two nodes: the first removal makes the list for two.
    set(map, focus_cache::locked, u8{1});
    gcall<entry::ui_id_map_unregister>(ctx, 20u);
    EXPECT_TRUE(has(20)) << "it waits";
    set(map, focus_cache::locked, u8{0});
    // More nodes while it is free, then a walk holds it: every removal joins the list, which moves
    // to a larger one instead of running past the first.
    for (const u32 id : {40u, 50u, 60u, 70u}) add(id);
    set(map, focus_cache::busy, 1u);
    for (const u32 id : {30u, 40u, 50u, 60u, 70u}) gcall<entry::ui_id_map_unregister>(ctx, id);
    ASSERT_EQ(get(map, focus_cache::waiting_count), 6);
    const u32 waiting = get(map, focus_cache::waiting);
    std::vector<u32> ids;
    for (u32 i = 0; i < 6; ++i) ids.push_back(rd32(waiting + 4 * i));
    EXPECT_EQ(ids, (std::vector<u32>{20, 30, 40, 50, 60, 70}));
    EXPECT_EQ(get(map, focus_cache::count), 6u);
    // Clearing gives back every node and the list; the widget half's reset of its module state
    // (which the module's reset and stop run) does the same.
    set(map, focus_cache::busy, 0u);
    gcall<entry::ui_id_map_clear>(ctx);
    const auto expect_empty = [&](const char* what) {
        EXPECT_EQ(get(map, focus_cache::root), 0u) << what;
        EXPECT_EQ(get(map, focus_cache::count), 0u) << what;
        EXPECT_EQ(get(map, focus_cache::waiting), 0u) << what;
        EXPECT_EQ(get(map, focus_cache::waiting_count), 0) << what;
    };
    expect_empty("the id map's clearing");
    for (const u32 id : {80u, 90u}) add(id);
    set(map, focus_cache::busy, 1u);
    gcall<entry::ui_id_map_unregister>(ctx, 80u);
    ASSERT_EQ(get(map, focus_cache::waiting_count), 1);
    set(map, focus_cache::busy, 0u);
    gcall<entry::ui_module_state_reset>(ctx);
    expect_empty("the module state's reset");
    EXPECT_FALSE(has(90));
}

TEST_F(UiLifecycleTest, TheLoaderRegistersWidgetsWithThePageItReads) {
    const u32 p = page(0x50), w = ui_probe::control(ctx, 77);
    entry::ui_loading_object.set(p);
    gcall<entry::ui_id_map_register_loading>(ctx, w);
    const u32 pair = gcall<entry::ui_focus_cache_find>(ctx, 77u);
    ASSERT_NE(pair, 0u);
    EXPECT_EQ(rd32(pair), p);
    EXPECT_EQ(rd32(pair + 4), w);
}

TEST_F(UiLifecycleTest, PageCommandsOpenAndReplaceTheFocusedPage) {
    gcall<entry::ui_entries_create>(ctx);
    ui_probe::start_queue(ctx);
    make_ring(ctx);
    const u32 first = key_of("menu_main"), second = key_of("menu_options");
    const u32 a = page(first);
    const u32 b = page(second);
    EXPECT_EQ(gcall<entry::ui_cmd_open_page>(ctx, text8("menu_main"), 0u, 0u), 1u);
    EXPECT_EQ(gcall<entry::screen_current_get>(ctx), a);
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"opened " + target(first)}));
    set(a, ui_object::ui_state, ui_object::OPEN);
    EXPECT_EQ(gcall<entry::ui_cmd_replace_page>(ctx, text8("menu_options"), 0u, 0u), 1u);
    EXPECT_EQ(gcall<entry::screen_current_get>(ctx), b);
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"closed " + target(first), "opened " + target(second)}));
    EXPECT_EQ(gcall<entry::ui_screen_flag>(ctx, 0u), 0u) << "the replaced page is shut";
    // Asked for their usage (either flag), they print our usage lines, which the start-up wrote,
    // and change nothing.
    for (const auto& [missing, query] : {std::pair{1u, 0u}, std::pair{0u, 1u}}) {
        EXPECT_EQ(gcall<entry::ui_cmd_replace_page>(ctx, text8("menu_main"), missing, query), 1u);
        EXPECT_EQ(gcall<entry::ui_cmd_open_page>(ctx, text8("menu_main"), missing, query), 1u);
    }
    EXPECT_EQ(gcall<entry::screen_current_get>(ctx), b);
    EXPECT_TRUE(ui_probe::events(ctx).empty());
    const std::string open = "opens and focuses a page: give the page's name",
                      replace = "closes the focused page and opens another: give its name";
    EXPECT_EQ(ring(), (Strings{replace, open, replace, open}));
    ui_probe::stop_queue(ctx);
}

// The text file is found on the disc by the path the image's format makes: while the image has
// not given that format, the start goes on without the text file, and a load asked for (as the
// resource loader's chunk handler does) stops naming the format.
TEST_F(UiLifecycleTest, WithoutTheImagesPathFormatTheTextFileLoadStopsNamingIt) {
    guest_constant_mark_unknown(entry::ui_text_path_format);
    entry::ui_language.set(7);
    gcall<entry::ui_init>(ctx);
    EXPECT_EQ(entry::ui_initialised.get(), 1u);
    EXPECT_EQ(entry::ui_language.get(), 7u) << "no text file was loaded";
    const std::string m = fatal_message_of([&] { gcall<entry::ui_text_pack_load>(ctx, BASE, 0x0033155Fu, 0xFFFFFFFFu); });
    EXPECT_NE(m.find("constant: ui_text_path_format is read, but its value in the game image is not known yet"), std::string::npos) << m;
    gcall<entry::ui_shutdown>(ctx);
}

TEST_F(UiLifecycleTest, TheTextFileTakesTheCurrentLanguageForNoneOrZero) {
    struct Case {
        i32 asked;
        u32 kept;
    };
    for (const Case& c : {Case{-1, CURRENT_LANGUAGE}, Case{0, CURRENT_LANGUAGE}, Case{5, 5}}) {
        gcall<entry::ui_text_pack_load>(ctx, BASE, 0x0033155Fu, (u32)c.asked);
        EXPECT_EQ(entry::ui_language.get(), c.kept) << c.asked;
    }
}
}  // namespace
}  // namespace ui_lifecycle_unit_test
