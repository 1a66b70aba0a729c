// The loadout editor on the real save record, registry, console and UI object table: stored
// loadouts selected, loaded, stored, compared and found; the shared words spread; item and slot
// costs; the registration with its per-player variables; the editor commands and the value
// list's texts, with positions that give no slot refused before a table is read.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#include "game/ui/controls/list/ui_list.h"
#include "game/frontend/appearance/entries.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/frontend/loadout/loadout_record.h"
#include "game/platform/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/campaign/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/registry_file.h"
#include "game/toolkit/image_rules.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "runtime/core/loader.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_loadout_unit_test {
namespace {
namespace clang_costs {
#include "tests/frontend/loadout/image/loadout_costs_bytes.inc"
}
using namespace clang_costs;  // the places, the same in both builds, and clang's words where a test reads its code's shape
namespace gcc_costs {
#include "tests/frontend/loadout/image/loadout_costs_gcc_bytes.inc"
}
// The three cost routines and their tables as each compiler built them (image/loadout_costs.c).
struct CostsBuild {
    const char* compiler;
    const u32 *slot_text, *value_text, *body_text, *slot_cases, *value_cases, *body_cases;
    u32 slot_words, value_words, body_words, cases_words;
};
#define COSTS_BUILD(name, ns)                                                                                                    \
    CostsBuild {                                                                                                                 \
        name, ns::slot_cost_text, ns::value_cost_text, ns::body_item_cost_text, ns::slot_cost_cases, ns::value_cost_cases,       \
            ns::body_item_cost_cases, (u32)std::size(ns::slot_cost_text), (u32)std::size(ns::value_cost_text),                  \
            (u32)std::size(ns::body_item_cost_text), (u32)std::size(ns::slot_cost_cases)                                         \
    }
const CostsBuild COSTS_BUILDS[] = {COSTS_BUILD("Clang", clang_costs), COSTS_BUILD("Gcc", gcc_costs)};
#undef COSTS_BUILD
static_assert(gcc_costs::slot_cost_text_at == slot_cost_text_at && gcc_costs::value_cost_text_at == value_cost_text_at &&
                  gcc_costs::body_item_cost_text_at == body_item_cost_text_at && gcc_costs::slot_cost_cases_at == slot_cost_cases_at &&
                  gcc_costs::value_cost_cases_at == value_cost_cases_at && gcc_costs::body_item_cost_cases_at == body_item_cost_cases_at,
              "both builds lie at the routines' entries and the tables' places");
namespace ordered {  // the slot cost alone, its cases' code in the order of the items they read
#include "tests/frontend/loadout/image/loadout_slot_cost_ordered_bytes.inc"
}  // namespace ordered
using Lines = std::vector<std::string>;
constexpr u32 ITEMS = 0xD0CDC21Cu, COST = 0x002EAFCDu, TEAMED = 0x10674EB6u, TEAM = 0xBEEB1A1Cu;
constexpr u32 NAME_PROP = 0xE8B162CEu, GROUP = 0x0033155Fu, EMPTY_TEXT = 0xA40C5954u;
constexpr u32 TEXTS = 0x09300000u, LINE = 0x09310000u;
constexpr u32 PANEL = 0x820C81DEu, AFTER = 0x552DB28Fu, DISCARD = 0xC7707E47u;
constexpr u32 A1 = 0x7001, A2 = 0x7002, A3 = 0x7003, KIND = 0x7010, KIND_SIDE1 = 0x7011, NO_DEF = 0x7777;
constexpr u32 POISON = 0xDEADBEEFu;

u32 save() { return entry::save_record; }
u32 block() { return save() + save_rec::mode_block; }
u32 table_a(u32 i) { return block() + mode_block::table(0) + mode_entry::size * i; }
u32 active() { return block() + mode_block::current; }
u32 record() { return loadout_edit::at(0); }
u32 working() { return get(record(), loadout_edit::working); }
u32 points() { return get(record(), loadout_edit::points); }

std::string units_at(u32 p) {
    std::string s;
    for (u32 i = 0; i < 256 && rd16(p + 2 * i) != 0; ++i) s.push_back((char)rd16(p + 2 * i));
    return s;
}
void put_wide(u32 at, const std::string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, (u8)s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}

class Loadout : public GuestFixture {
protected:
    const CostsBuild* build_ = &COSTS_BUILDS[0];  // the compiler whose build load_image loads
    // A test image the loader accepts: the three routines at their entries, and with `tables`
    // their jump tables.
    void load_image(bool tables) {
        const CostsBuild& c = *build_;
        EbootBuilder b;
        const auto add = [&](const char* section, u32 at, const u32* words, u32 count) {
            b.add_words_section(section, at, at + 4 * count, {{at, words, count}});
        };
        // One code section, as an image has: the three routines at their entries (zero words
        // between).
        std::vector<u32> text((body_item_cost_text_at - slot_cost_text_at) / 4 + c.body_words, 0u);
        const auto place = [&](u32 at, const u32* words, std::size_t count) { std::copy(words, words + count, text.begin() + (at - slot_cost_text_at) / 4); };
        place(slot_cost_text_at, c.slot_text, c.slot_words);
        place(value_cost_text_at, c.value_text, c.value_words);
        place(body_item_cost_text_at, c.body_text, c.body_words);
        add(".text", slot_cost_text_at, text.data(), (u32)text.size());
        if (tables) {
            add(".rodata", slot_cost_cases_at, c.slot_cases, c.cases_words);
            add(".rodata", value_cost_cases_at, c.value_cases, c.cases_words);
            add(".rodata", body_item_cost_cases_at, c.body_cases, c.cases_words);
        }
        const std::string path = image_dir_.file("EBOOT.BIN");
        b.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        game_case_tables_mark();  // as the start-up does
    }
    // The test image with its tables' words put in the order of the cases' code, so that slot k
    // takes the k-th case: item k, the k-th value table (slot 5 none, slot 9 the one after the
    // slots'), body item k (slot 8 the body's case that prices nothing).
    void load_kth_image() {
        load_image(true);
        constexpr u32 SLOT[10] = {0, 1, 2, 7, 4, 5, 6, 3, 8, 9}, VALUE[10] = {4, 1, 2, 5, 0, 3, 6, 7, 8, 9},
                      BODY_ITEM[10] = {9, 1, 8, 3, 4, 5, 6, 7, 2, 0};
        for (u32 k = 0; k < 10; ++k) {
            image_table_put(entry::loadout_slot_cost_cases + 4 * k, {build_->slot_cases[SLOT[k]]});
            image_table_put(entry::loadout_value_cost_cases + 4 * k, {build_->value_cases[VALUE[k]]});
            image_table_put(entry::loadout_body_item_cost_cases + 4 * k, {build_->body_cases[BODY_ITEM[k]]});
        }
        game_case_tables_mark();
    }
    TempDir image_dir_;
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        const u32 table = gcall<entry::cxx_operator_new>(ctx, 4 * CONSOLE_RING_LINES);
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i)
            wr32(table + 4 * i, gcall<entry::cxx_operator_new>(ctx, 2 * CONSOLE_RING_UNITS));
        entry::console_line_table.set(table);
        format_tables::put();
        format_tables::put_wide();
        next_ = TEXTS;
        gcall<entry::loadout_static_init_ctor>(ctx);
        registry();
        texts();
        profile();
        slots();
        // The save flow's option store: the image's table (at a known place a real run loads), stood
        // in for as the stores' order plainly reads, option n to the store of word n.
        using L = mode_option_store_label;
        const L stores[10] = {L::at_089EE394, L::at_089EE3D0, L::at_089EE400, L::at_089EE430, L::at_089EE460,
                              L::at_089EE490, L::at_089EE4C0, L::at_089EE4F0, L::at_089EE520, L::at_089EE550};
        for (u32 n = 0; n < 10; ++n) image_table_put(entry::mode_option_jump_table + 4 * n, {(u32)stores[n]});
        ui_probe::start_queue(ctx);
        ui_open_probe::install([this](u32 at, GuestFn fn) { register_double(at, fn); });
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        GuestFixture::TearDown();
    }

    u32 wide(const std::string& s) {
        const u32 at = next_;
        put_wide(at, s);
        next_ += (2 * (u32)s.size() + 16) & ~7u;
        return at;
    }
    Lines printed() {
        Lines out;
        const i32 n = entry::console_line_count.get();
        for (i32 i = 0; i < n; ++i) {
            const u32 slot = (u32)(entry::console_line_oldest.get() + i) % CONSOLE_RING_LINES;
            out.push_back(units_at(rd32(entry::console_line_table.get() + 4 * slot)));
        }
        entry::console_line_count.set(0);
        return out;
    }
    u32 run(const std::string& line) {
        put_wide(LINE, line);
        return gcall<entry::console_execute>(ctx, LINE, 0u, 0u);
    }

    // Items A1..A3 cost 10, 20, 30; KIND costs 5 for no side and its side-1 variant 50.
    void registry() {
        flow_registry::RegistryFile f;
        f.start(1).type(ITEMS, 6);
        f.entry(A1, 3).int_prop(COST, 10).ref_prop(NAME_PROP, 0x501, 0).ref_prop(0xE9772A8Du, 66, 0);
        f.entry(A2, 2).int_prop(COST, 20).bool_prop(0x47676BACu, true);
        f.entry(A3, 1).int_prop(COST, 30);
        f.entry(KIND, 2).bool_prop(TEAMED, true).int_prop(COST, 5);
        f.entry(KIND_SIDE1, 2, KIND).int_prop(TEAM, 1).int_prop(COST, 50);
        f.entry(0x7020, 0);
        flow_registry::load(ctx, f);
    }
    // The one local profile, from the file's statics and the image's count, with its variables;
    // its selector is set through its variable as the menus set it, first to no side.
    void profile() {
        image_table_put(entry::local_profile_count.addr, {1u});
        gcall<entry::local_profile_statics_ctor>(ctx);
        const std::pair<u32, const char16_t*> names[] = {{entry::profile_var_name_a, u"Pf.A"}, {entry::profile_var_name_b, u"Pf.B"},
                                                         {entry::profile_var_name_c, u"Pf.C"}, {entry::profile_var_name_d, u"Pf.Sel"},
                                                         {entry::profile_var_name_e, u"Pf.E"}};
        for (const auto& [at, text] : names) image_text_put(at, std::u16string(text));
        gcall<entry::local_profile_register_variables>(ctx, gcall<entry::local_profile_current>(ctx), 0u);
        selector(4);
    }
    void selector(i32 s) { ASSERT_NE(run("Pf.Sel " + std::to_string(s)), 0u); }
    void texts() {
        const u32 group = gcall<entry::named_table_add_group>(ctx, GROUP, 16u, 0u);
        gcall<entry::named_group_set_value>(ctx, group, EMPTY_TEXT, wide("(empty)"));
        gcall<entry::named_group_set_value>(ctx, group, 0x501u, wide("Rifle"));
        gcall<entry::named_group_set_value>(ctx, group, 0x1DEFE5CCu, wide("Points"));
        image_text_put(entry::fe_name_format_plain, u"%s");
        image_text_put(entry::fe_name_format_numbered, u"%s%d");
        image_text_put(entry::loadout_number_format, u"%d");
        image_text_put(entry::loadout_info_format, u"%d %d %d");
        image_text_put(entry::loadout_points_format, u"%s %d/%d");
        image_text_put(entry::loadout_state_text_a, u"Y");  // the image keeps one unit each
        image_text_put(entry::loadout_state_text_b, u"N");
        image_text_put(entry::loadout_item_fallback_text, u"?item");
        image_text_put(entry::loadout_slot_fallback_text, u"?slot");
        image_text_put(entry::loadout_var_modified_format, u"Lo.Mod");
        image_text_put(entry::loadout_var_menu_format, u"Lo.Menu");
        image_text_put(entry::loadout_var_list_format, u"Lo.List");
        image_text_put(entry::loadout_var_flag_format, u"Lo.Flag");
        image_text_put(entry::loadout_var_points_format, u"Lo.Points");
        image_text_put(entry::loadout_var_slot7_format, u"Lo.S7");
        image_text_put(entry::loadout_var_slot8_format, u"Lo.S8");
        image_text_put(entry::loadout_var_slot6_format, u"Lo.S6");
        image_text_put(entry::loadout_var_slot4_format, u"Lo.S4");
        image_text_put(entry::loadout_var_choice_format, u"Lo.Choice");
        image_text_put(entry::loadout_name_narrow_format, std::string("%S"));
        image_text_put(entry::loadout_usage_commit, std::string("commit usage"));
    }
    // Slots 0 and 4 offer three values each (slot 4: A1, A2 and A1 again); the other slots none.
    // The words past each table are poisoned: no command may read them.
    void slots() {
        image_table_put(entry::loadout_values_slot0, {A1, A2, A3, POISON});
        image_table_put(entry::mode_default_option4, {A1, A2, A1, POISON});
        for (u32 s = 0; s < loadout_slot::EDITABLE; ++s)
            image_table_put(loadout_slot::descriptor(s), {0u, 0u, s == 0 || s == 4 ? 3u : 0u});
        image_table_put(loadout_slot::descriptor(loadout_slot::EDITABLE), {POISON, POISON, POISON});
    }
    // The registration, and the two position variables the editor's opening adds (bound here to
    // words of the test), so the commands find the menu and list positions.
    void registered() {
        gcall<entry::loadout_console_register>(ctx);
        gcall<entry::console_add_int>(ctx, wide("Lo.Menu"), MENU_WORD, 0u, 0x7FFFFFFFu, 1u, 0u);
        gcall<entry::console_add_int>(ctx, wide("Lo.List"), LIST_WORD, 0u, 0x7FFFFFFFu, 1u, 0u);
    }
    static void menu(u32 position) { wr32(MENU_WORD, position); }
    static constexpr u32 MENU_WORD = 0x09330000u, LIST_WORD = 0x09330004u;

    void put_entry(u32 e, std::initializer_list<u32> items) {
        guest_fill(e, 0, loadout_entry::size);
        wr8(e, 1);
        u32 n = 0;
        for (u32 k : items) wr32(e + loadout_entry::item(n++), k);
    }

    // The test's page class (tests/ui/objects/ui_open_probe.h) walks its children too, and the
    // widgets the tests make take it.
    static void pages_walk_children() {
        image_table_put(ui_open_probe::TABLE + widget::child_count_get.bytes,
                        {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        entry::widget_vtable.set(ui_open_probe::TABLE);
        entry::widget_colour_unit.set(1.0f);
    }
    static constexpr u32 LIST_PAGE = 0xB4CDF1EDu;

    u32 next_ = TEXTS;
};

TEST_F(Loadout, StoredLoadoutsAreSelectedLoadedComparedAndStored) {
    put_entry(table_a(3), {A1, A2});
    gcall<entry::loadout_selection_set>(ctx, record(), 3u);
    EXPECT_EQ(rd32(block() + mode_block::index_words), 3u);
    EXPECT_EQ(gcall<entry::loadout_selection_get>(ctx), 3u);
    gcall<entry::loadout_working_load>(ctx, record());
    for (u32 off = 0; off < loadout_entry::size; off += 4) EXPECT_EQ(rd32(working() + off), rd32(table_a(3) + off)) << off;
    gcall<entry::loadout_modified_update>(ctx, record());
    EXPECT_EQ(get(record(), loadout_edit::modified), 0);
    wr32(working() + loadout_entry::item(1), A3);
    gcall<entry::loadout_modified_update>(ctx, record());
    EXPECT_EQ(get(record(), loadout_edit::modified), 1);
    gcall<entry::loadout_working_store>(ctx, record());
    EXPECT_EQ(rd32(table_a(3) + loadout_entry::item(1)), A3);
    gcall<entry::loadout_modified_update>(ctx, record());
    EXPECT_EQ(get(record(), loadout_edit::modified), 0);

    // The second local player owns no stored loadouts: nothing is loaded for it.
    entry::ui_entry_index.set(1);
    wr32(working() + loadout_entry::item(0), 0x55);
    gcall<entry::loadout_working_load>(ctx, record());
    EXPECT_EQ(rd32(working() + loadout_entry::item(0)), 0x55u);
    EXPECT_EQ(loadout_edit::at(1), record()) << "every index stays on the one record the image holds";
}

TEST_F(Loadout, TheActiveCopyFindsTheStoredLoadoutItCameFrom) {
    constexpr u32 SENTINEL = 0x05C2854Du;
    struct Case {
        u32 selection, match_at;
        bool sentinel_in_stored;
        u8 ten_allowed;
        u32 want;
    };
    const Case cases[] = {
        {3, 3, false, 0, 3},   // the selection matches
        {0, 0, false, 0, 0},   // selection 0 searches (and finds 0)
        {2, 6, true, 0, 6},    // a placeholder key equals 0
        {2, 10, false, 0, 9},  // 10 is not offered
        {2, 10, false, 1, 10},
        {2, 99, false, 0, 0},  // no match
    };
    for (const Case& c : cases) {
        for (u32 i = 0; i < 11; ++i) put_entry(table_a(i), {0x100 + i});
        put_entry(active(), {A1, 0, A3});
        if (c.match_at < 11) put_entry(table_a(c.match_at), {A1, c.sentinel_in_stored ? SENTINEL : 0u, A3});
        wr32(block() + mode_block::index_words, c.selection);
        entry::cfg_name_flag.set(c.ten_allowed);
        EXPECT_EQ(gcall<entry::loadout_selection_find>(ctx, record()), c.want) << c.selection << " " << c.match_at;
    }
    entry::ui_entry_index.set(1);
    EXPECT_EQ(gcall<entry::loadout_selection_find>(ctx, record()), 0u) << "another player has none";
}

TEST_F(Loadout, TheSharedWordsSpreadFromTheActiveCopy) {
    struct Case {
        u32 player;
        i32 game_type;
        u8 shown;
        u32 table, want_x, want_y;  // the mode variant's table the stored loadouts are in
    };
    const Case cases[] = {
        {1, 5, 0, 1, 0x11, 0x22},  // another player: nothing changes
        {0, 5, 0, 1, 0x77, 0x88},  // game type 5: the active copy's words
        {0, 2, 0, 0, 0, 0},        // any other game type clears them
        {0, 5, 1, 0, 0, 0},        // while the front end is shown, too (in the table it forces)
    };
    const auto stored = [](u32 t, u32 i) { return block() + mode_block::table(t) + mode_entry::size * i; };
    for (const Case& c : cases) {
        for (u32 i = 0; i < 11; ++i) {
            wr32(stored(c.table, i) + 28, 0x11);
            wr32(stored(c.table, i) + 44, 0x22);
        }
        wr32(active() + 28, 0x77);
        wr32(active() + 44, 0x88);
        entry::session_game_type.set(c.game_type);
        entry::default_table_forced.set(c.shown);
        gcall<entry::choices_apply_to_mode_table>(ctx, c.player);
        for (u32 i = 0; i < 11; ++i) {
            EXPECT_EQ(rd32(stored(c.table, i) + 28), c.want_x) << c.player << " " << c.game_type << " " << i;
            EXPECT_EQ(rd32(stored(c.table, i) + 44), c.want_y) << c.player << " " << c.game_type << " " << i;
        }
    }
}

TEST_F(Loadout, MenuPositionsGiveSlotsAndPositionsFollowTheBody) {
    const std::pair<u32, u32> cases[] = {{9, 11}, {0, 0}, {5, 6}, {4, 4}, {10, 0xFFFFFFFFu}, {8, 9}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (auto [position, slot] : cases) EXPECT_EQ(gcall<entry::loadout_slot_from_menu>(ctx, position), slot) << position;
    // Slot 4 holds A1 at positions 0 and 2: the later one wins; an unknown key keeps the field.
    const u32 body = working() + loadout_entry::body;
    wr32(body + 20, A1);
    gcall<entry::loadout_value_indices_sync>(ctx, body);
    EXPECT_EQ(get(record(), loadout_edit::slot4_position), 2);
    wr32(body + 20, NO_DEF);
    gcall<entry::loadout_value_indices_sync>(ctx, body);
    EXPECT_EQ(get(record(), loadout_edit::slot4_position), 2);
}

TEST_F(Loadout, CostsComeFromTheItemsAndTheProfilesVariant) {
    load_kth_image();
    const u32 body = 0x09400000u;
    guest_fill(body, 0, loadout_entry::body_size);
    const u32 items[10] = {A1, A2, A3, NO_DEF, 0x7020, KIND, 0, A1, 0, A2};
    for (u32 n = 0; n < 10; ++n) wr32(body + loadout_entry::body_item(n), items[n]);
    EXPECT_EQ(gcall<entry::mode_option_set_total>(ctx, 0u), 0u) << "no body";
    EXPECT_EQ(gcall<entry::mode_option_set_total>(ctx, body), 10u + 20 + 30 + 5 + 10 + 20);
    EXPECT_EQ(gcall<entry::item_point_cost>(ctx, NO_DEF), 0u) << "no definition";
    EXPECT_EQ(gcall<entry::item_point_cost>(ctx, 0x7020u), 0u) << "no cost";
    selector(1);
    EXPECT_EQ(gcall<entry::item_point_cost>(ctx, KIND), 50u) << "the selector's variant is priced";

    // The working copy's ten slots, and the recount against a budget of 100.
    EXPECT_EQ(gcall<entry::loadout_points_reset>(ctx, points()), 100u);
    EXPECT_EQ(get(points(), loadout_points::total), 100);
    EXPECT_EQ(get(points(), loadout_points::remaining), 100);
    selector(4);
    for (u32 n = 0; n < 10; ++n) wr32(working() + loadout_entry::item(n), items[n]);
    i32 sum = 0;
    for (u32 s = 0; s < 10; ++s) sum += (i32)gcall<entry::loadout_slot_cost>(ctx, 0u, s);
    EXPECT_EQ(sum, 95);
    EXPECT_EQ(gcall<entry::loadout_slot_cost>(ctx, 0u, 10u), 0u);
    for (u32 n = 0; n < 10; ++n) wr32(working() + loadout_entry::item(n), A3);
    gcall<entry::loadout_points_recount>(ctx, points());
    EXPECT_EQ(get(points(), loadout_points::remaining), -200);
}

// The cost routines with a game image: the image's jump tables pick each slot's case. The test
// image's switches (image/loadout_costs.c) read the working copy's items 0 1 2 7 4 5 6 3 8 9 for
// slots 0 to 9, the value tables of slots 4 1 2 (none) 0 3 6 7 8 and the one after them, and the
// body's items 9 1 (none) 3 4 5 6 7 2 0. A slot whose word does not settle stops with the named
// fatal.
class LoadoutCostCases : public Loadout {
protected:
    void SetUp() override {
        Loadout::SetUp();
        // Working copy and body: items of costs 10 20 30 5 0 10 20 30 0 5.
        for (u32 n = 0; n < 10; ++n) wr32(working() + loadout_entry::item(n), ITEMS_HELD[n]);
        guest_fill(BODY, 0, loadout_entry::body_size);
        for (u32 n = 0; n < 10; ++n) wr32(BODY + loadout_entry::body_item(n), ITEMS_HELD[n]);
        // Slot 3 offers two values; the table after the nine slots' holds three.
        image_table_put(loadout_slot::descriptor(3), {0u, 0u, 2u});
        image_table_put(entry::mode_default_option3, {KIND, A2, POISON});
        image_table_put(entry::mode_default_option9, {A3, KIND, A2});
    }
    // Each routine's cost for every slot, as one line ("slot costs | value costs | body costs"),
    // the value costs at positions 0 to 3 of each slot.
    std::string costs() { return costs_from(true); }
    std::string costs_from(bool slots) {
        const u32 player = gcall<entry::ui_current_entry_get>(ctx);
        std::string out;
        for (u32 slot = 0; slots && slot < 10; ++slot) out += std::to_string(gcall<entry::loadout_slot_cost>(ctx, 0u, slot)) + " ";
        out += "|";
        for (u32 slot = 0; slot < 10; ++slot) {
            out += " ";
            for (u32 v = 0; v < 4; ++v) out += std::to_string(gcall<entry::loadout_value_cost>(ctx, 0u, player, slot, v)) + (v < 3 ? "," : "");
        }
        out += " | ";
        for (u32 slot = 0; slot < 10; ++slot) out += std::to_string(gcall<entry::loadout_body_item_cost>(ctx, BODY, slot)) + " ";
        return out;
    }
    static constexpr u32 BODY = 0x09400000u;
    static constexpr u32 ITEMS_HELD[10] = {A1, A2, A3, KIND, 0x7020u, A1, A2, A3, NO_DEF, KIND};
};

// Each routine's costs when slot k takes the k-th case (the k-th item; the k-th value table, slot
// 5 none and slot 9 the table after the slots', within the slot's count), and as the test image's
// tables pick them: slots 3 and 7 swap items, slots 0 and 4 swap tables (each within its own
// table's count), slot 3 prices nothing and slot 5 reads slot 3's table, the body's slot 2 prices
// nothing, slot 8 reads item 2 and slots 0 and 9 swap items.
const std::string SLOTS_KTH = "10 20 30 5 0 10 20 30 0 5 ", SLOTS_IMAGE = "10 20 30 30 0 10 20 5 0 5 ";
const std::string VALUES_KTH = "| 10,20,30,0 0,0,0,0 0,0,0,0 5,20,0,0 10,20,10,0 0,0,0,0 0,0,0,0 0,0,0,0 0,0,0,0 30,5,20,0 | ";
const std::string VALUES_IMAGE = "| 10,20,10,0 0,0,0,0 0,0,0,0 0,0,0,0 10,20,30,0 5,20,0,0 0,0,0,0 0,0,0,0 0,0,0,0 30,5,20,0 | ";
const std::string BODY_KTH = "10 20 30 5 0 10 20 30 0 5 ", BODY_IMAGE = "5 20 0 5 0 10 20 30 30 10 ";

// The tests over the cost routines' image that hold for any compiler's build run on clang's and
// on GCC's.
class LoadoutCostBuilds : public LoadoutCostCases, public testing::WithParamInterface<const CostsBuild*> {
protected:
    LoadoutCostBuilds() { build_ = GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Compilers, LoadoutCostBuilds, testing::Values(&COSTS_BUILDS[0], &COSTS_BUILDS[1]),
                         [](const testing::TestParamInfo<const CostsBuild*>& i) { return std::string(i.param->compiler); });

TEST_P(LoadoutCostBuilds, TheImagesTablesPickEachSlotsCase) {
    load_image(true);
    log_capture_clear();
    EXPECT_EQ(costs(), SLOTS_IMAGE + VALUES_IMAGE + BODY_IMAGE);
    for (const std::string& l : log_lines()) EXPECT_EQ(l.find("is not read from the image's code"), std::string::npos) << l;
    // The words put in the order of the cases' code (as the other tests of the costs have them).
    load_kth_image();
    EXPECT_EQ(costs(), SLOTS_KTH + VALUES_KTH + BODY_KTH);
}

// The slot cost of an image whose cases' code lies in the order of the items they read, as the
// game's does, and whose table gives slots 3 and 7 each other's case: the case of item 5 is of a
// shape the code reading does not know, so slot 5 takes the case of its body's place among the
// ten (item 5), the log saying why once. Where the table's words do not name each body once, no
// place is known and such a slot stops with the named fatal.
TEST_F(LoadoutCostCases, ASlotWhoseCodeDoesNotSettleTakesTheCaseOfItsBodysPlace) {
    EbootBuilder b;
    const auto add = [&](const char* section, u32 at, const u32* words, u32 count) {
        b.add_words_section(section, at, at + 4 * count, {{at, words, count}});
    };
    add(".text", ordered::slot_cost_text_at, ordered::slot_cost_text, (u32)std::size(ordered::slot_cost_text));
    add(".rodata", ordered::slot_cost_cases_at, ordered::slot_cost_cases, (u32)std::size(ordered::slot_cost_cases));
    const std::string path = image_dir_.file("EBOOT.BIN");
    b.write(path);
    ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
    const u32 table = entry::loadout_slot_cost_cases;
    image_table_put(table + 4 * 3, {ordered::slot_cost_cases[7]});
    image_table_put(table + 4 * 7, {ordered::slot_cost_cases[3]});
    game_case_tables_mark();
    const auto slot_costs = [&] {
        std::string out;
        for (u32 slot = 0; slot < 10; ++slot) out += std::to_string(gcall<entry::loadout_slot_cost>(ctx, 0u, slot)) + " ";
        return out;
    };
    log_capture_clear();
    EXPECT_EQ(slot_costs(), SLOTS_IMAGE);
    EXPECT_TRUE(log_contains("loadout_slot_cost: slot 5 takes the case of its body's place among the cases: word 5 (" +
                             image_hex(ordered::slot_cost_cases[5]) + ") of the table at 0x08C0AF04: a way that prices nothing"))
        << testing::PrintToString(log_lines());
    log_capture_clear();
    EXPECT_EQ(slot_costs(), SLOTS_IMAGE);
    EXPECT_FALSE(log_contains("takes the case of its body's place")) << "said once";

    // Slot 2's word names slot 5's body too: ten words, nine bodies.
    image_table_put(table + 4 * 2, {ordered::slot_cost_cases[5]});
    for (const u32 slot : {2u, 5u}) {
        SCOPED_TRACE(slot);
        const std::string fatal = fatal_message_of([&] { gcall<entry::loadout_slot_cost>(ctx, 0u, slot); });
        EXPECT_EQ(fatal, image_case_fatal(table, "loadout_slot_cost_cases", slot, "loadout_slot_cost"));
    }
    EXPECT_EQ(gcall<entry::loadout_slot_cost>(ctx, 0u, 3u), 30u) << "a word whose code settles still follows its code";
}

// The loads each value case makes: the tracer sees which table a case reads at an index, and
// that the case without one hands back 0.
TEST_P(LoadoutCostBuilds, EachValueCaseReadsItsTableAtAnIndex) {
    load_image(true);
    const u32 tables[10] = {entry::mode_default_option4, entry::mode_default_option1, entry::loadout_values_slot2, 0,
                            entry::loadout_values_slot0, entry::mode_default_option3, entry::loadout_values_slot6,
                            entry::loadout_values_slot7, entry::mode_default_option8, entry::mode_default_option9};
    for (u32 slot = 0; slot < 10; ++slot) {
        SCOPED_TRACE(slot);
        ImageCaseCalls c;
        std::string why;
        ASSERT_TRUE(image_case_calls(entry::loadout_value_cost.addr, entry::loadout_body_item_cost.addr, entry::loadout_value_cost_cases,
                                     build_->value_cases[slot], &c, &why))
            << why;
        if (tables[slot] == 0) {
            EXPECT_TRUE(c.calls.empty());
            EXPECT_TRUE(c.table_loads.empty());
            ASSERT_FALSE(c.returns.empty());
            for (const ImageCaseReturn& r : c.returns) EXPECT_TRUE(r.v0_known && r.v0 == 0) << r.pc;
            continue;
        }
        ASSERT_EQ(c.table_loads.size(), 1u);
        EXPECT_EQ(c.table_loads[0].table, tables[slot]);
        EXPECT_EQ(c.table_loads[0].size, 4u);
        EXPECT_EQ(c.every_way, std::vector<u32>{entry::item_point_cost.addr});
    }
}

// A slot whose word the image's code does not settle stops with the named fatal, the reason in
// the log; no slot takes a case the image does not give it.
TEST_F(LoadoutCostCases, AWordThatDoesNotSettleStopsWithTheNamedFatal) {
    // Code of the routines where no case starts: the slot cost's call of the current record's
    // getter, the value cost's call after its table read, and the body cost's call shared by its
    // cases.
    const u32 slot_record_call = slot_cost_text_at + 12;
    const u32 value_shared_call = value_cost_cases[0] + 12;
    const u32 body_shared_call = body_item_cost_text_at + 4 * ((u32)std::size(body_item_cost_text) - 5);
    const struct {
        const char* what;
        bool image, tables;
        std::vector<std::pair<u32, u32>> words;  // table words the image holds in place of the test image's
        i32 slot[3];                             // the slot asked of each routine (-1: none)
        std::string reason[3];                   // why its word does not settle
    } cases[] = {
        {"no image", false, false, {}, {0, 4, 9},
         {"word 0 of the table at 0x08C0AF04: no image was accepted", "word 4 of the table at 0x08C0AF2C: no image was accepted",
          "word 9 of the table at 0x08C0AF54: no image was accepted"}},
        {"no tables", true, false, {}, {0, 0, 0},
         {"word 0 of the table at 0x08C0AF04: the image holds no table at 0x08C0AF04",
          "word 0 of the table at 0x08C0AF2C: the image holds no table at 0x08C0AF2C",
          "word 0 of the table at 0x08C0AF54: the image holds no table at 0x08C0AF54"}},
        {"words outside the routines or of other shapes", true, true,
         {{entry::loadout_slot_cost_cases + 4 * 3, entry::loadout_value_cost.addr},
          {entry::loadout_value_cost_cases + 4 * 2, value_shared_call},
          {entry::loadout_body_item_cost_cases + 4 * 8, body_shared_call}},
         {3, 2, 8},
         {"word 3 (0x08AF0710) of the table at 0x08C0AF04: it is no label inside the routine",
          "word 2 (0x08AF07E8) of the table at 0x08C0AF2C: no table read", "word 8 (0x08AF0940) of the table at 0x08C0AF54: no item read"}},
        {"a word before the dispatch, whose way calls another routine", true, true, {{entry::loadout_slot_cost_cases + 4 * 7, slot_record_call}},
         {7, -1, -1},
         {"word 7 (0x08AF05FC) of the table at 0x08C0AF04: a way from 0x08AF05FC runs through the dispatch at 0x08AF0630, past which it "
          "may go to any case"}},
    };
    const char* const names[3] = {"loadout_slot_cost", "loadout_value_cost", "loadout_body_item_cost"};
    const char* const tables[3] = {"loadout_slot_cost_cases", "loadout_value_cost_cases", "loadout_body_item_cost_cases"};
    const u32 table_at[3] = {entry::loadout_slot_cost_cases, entry::loadout_value_cost_cases, entry::loadout_body_item_cost_cases};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.image) load_image(k.tables);
        for (const auto& [at, word] : k.words) image_table_put(at, {word});
        const u32 player = gcall<entry::ui_current_entry_get>(ctx);
        for (u32 r = 0; r < 3; ++r) {
            if (k.slot[r] < 0) continue;
            const u32 slot = (u32)k.slot[r];
            log_capture_clear();
            const std::string fatal = fatal_message_of([&] {
                if (r == 0) gcall<entry::loadout_slot_cost>(ctx, 0u, slot);
                if (r == 1) gcall<entry::loadout_value_cost>(ctx, 0u, player, slot, 0u);
                if (r == 2) gcall<entry::loadout_body_item_cost>(ctx, BODY, slot);
            });
            EXPECT_EQ(fatal, image_case_fatal(table_at[r], tables[r], slot, names[r])) << names[r];
            EXPECT_TRUE(log_contains(std::string(names[r]) + ": the case of slot " + std::to_string(slot) + " is not read from the image's code: " +
                                     k.reason[r]))
                << testing::PrintToString(log_lines());
        }
    }
    // The other words still settle: the value and body costs as the image's tables pick them.
    EXPECT_EQ(costs_from(false), VALUES_IMAGE + BODY_IMAGE);
}

TEST_F(Loadout, RegistrationAddsOnePlayersVariablesOnce) {
    entry::local_player_count.set(1);
    gcall<entry::loadout_console_register>(ctx);
    const u32 r = record();
    EXPECT_EQ(get(r, loadout_edit::player_number), 0);
    struct Hash {
        u32 hash;
        const char* name;
    };
    for (const Hash& h : {Hash{get(r, loadout_edit::menu_var_hash), "Lo.Menu"}, Hash{get(r, loadout_edit::list_var_hash), "Lo.List"},
                          Hash{get(r, loadout_edit::flag_var_hash), "Lo.Flag"}}) {
        put_string(LINE, h.name);
        EXPECT_EQ(h.hash, gcall<entry::hash_path>(ctx, LINE)) << h.name;
    }
    EXPECT_NE(console::find_variable_hash(ctx, get(r, loadout_edit::flag_var_hash)), 0u) << "the flag's hash names its variable";
    run("Lo.Choice 7");
    EXPECT_EQ(get(r, loadout_edit::choice), 7);
    EXPECT_EQ(rd8(save() + 6), 1) << "a change marks the save data";
    wr8(save() + 6, 0);
    run("Lo.Choice 7");
    EXPECT_EQ(rd8(save() + 6), 0) << "the same value does not";
    gcall<entry::loadout_console_register>(ctx);
    EXPECT_EQ(get(r, loadout_edit::choice), 7) << "a second run keeps the values";
    const u32 vars = entry::console_variables.get();
    u32 n = 0;
    for (u32 v = vars; v != 0; v = get(v, cvar::next))
        if (units_at(get(v, cvar::name)).rfind("Lo.", 0) == 0) ++n;
    EXPECT_EQ(n, 7u) << "seven variables, each once";

    // Several local players still set up only the one record.
    entry::local_player_count.set(2);
    gcall<entry::loadout_console_register>(ctx);
    EXPECT_EQ(get(r, loadout_edit::player_number), 1);
    EXPECT_EQ(rd32(loadout_edit::at(0) + loadout_edit::size), 0u) << "nothing is written past the table";
    for (const i32 state : {4, 5}) {
        entry::top_mode_request.set(state);
        gcall<entry::loadout_console_register>(ctx);
        EXPECT_EQ(get(r, loadout_edit::player_number), 0) << "level state " << state << ": one record, number 0";
    }
}

TEST_F(Loadout, CommitStoresOnlyWithinTheBudgetAndBackAsksWhenModified) {
    set(ui_probe::object(ctx, PANEL, 11), widget::vtable, ui_open_probe::TABLE);  // a page the searches can walk
    ui_open_probe::page(ctx, AFTER);
    ui_open_probe::page(ctx, DISCARD);
    const std::string opened_after = "opened " + std::to_string((i32)AFTER),
                      opened_discard = "opened " + std::to_string((i32)DISCARD);
    put_entry(table_a(0), {A1});
    gcall<entry::loadout_working_load>(ctx, record());
    // Over budget: nothing is stored, but the panel still closes and the next page opens.
    wr32(working() + loadout_entry::item(0), A2);
    set(points(), loadout_points::remaining, -1);
    EXPECT_EQ(gcall<entry::cmd_loadout_commit>(ctx, 0u), 1u);
    EXPECT_EQ(rd32(table_a(0) + loadout_entry::item(0)), A1);
    EXPECT_EQ(ui_probe::events(ctx), (Lines{"closed 11", opened_after}));
    set(points(), loadout_points::remaining, 0);
    EXPECT_EQ(gcall<entry::cmd_loadout_commit>(ctx, 0u), 1u);
    EXPECT_EQ(rd32(table_a(0) + loadout_entry::item(0)), A2) << "within the budget it is stored";
    ui_probe::events(ctx);
    // Revert: the stored loadout comes back; back with a modified copy asks first.
    wr32(working() + loadout_entry::item(0), A3);
    set(record(), loadout_edit::modified, 1);
    EXPECT_EQ(gcall<entry::cmd_loadout_back>(ctx, 0u), 1u);
    EXPECT_EQ(ui_probe::events(ctx), (Lines{opened_discard}));
    EXPECT_EQ(rd32(working() + loadout_entry::item(0)), A3);
    set(record(), loadout_edit::modified, 0);
    EXPECT_EQ(gcall<entry::cmd_loadout_back>(ctx, 0u), 1u);
    EXPECT_EQ(rd32(working() + loadout_entry::item(0)), A2);
    EXPECT_EQ(get(record(), loadout_edit::reverted), 1);
    const Lines after_revert = ui_probe::events(ctx);
    ASSERT_FALSE(after_revert.empty());
    EXPECT_EQ(after_revert[0], "closed 11");
    // The help flag only prints the usage.
    EXPECT_EQ(gcall<entry::cmd_loadout_commit>(ctx, 1u), 1u);
    EXPECT_EQ(printed(), (Lines{"commit usage"}));
}

TEST_F(Loadout, ValueSetRefusesPositionsWithoutAValue) {
    load_kth_image();
    registered();
    set(ui_probe::object(ctx, PANEL, 11), widget::vtable, ui_open_probe::TABLE);  // a page the searches can walk
    put_entry(table_a(0), {A1});
    gcall<entry::loadout_working_load>(ctx, record());
    struct Case {
        u32 menu, value, result, item0;
    };
    const Case cases[] = {
        {0, 3, 0, A1},  // a position at the slot's count
        {8, 0, 0, A1},  // slot 9: no descriptor
        {9, 0, 0, A1},  // slot 11
        {10, 0, 0, A1}, // no slot
        {0, 2, 1, A3},  // set
    };
    for (const Case& c : cases) {
        menu(c.menu);
        EXPECT_EQ(gcall<entry::cmd_loadout_value_set>(ctx, c.value, 0u, 0u), c.result) << c.menu << " " << c.value;
        EXPECT_EQ(rd32(working() + loadout_entry::item(0)), c.item0) << c.menu << " " << c.value;
    }
    EXPECT_EQ(get(record(), loadout_edit::modified), 1);
    EXPECT_EQ(get(points(), loadout_points::remaining), 100 - 30);
    EXPECT_EQ(rd32(working() + loadout_entry::body + 44), 30u) << "the working copy's cost is derived";
}

TEST_F(Loadout, TheValueListPrintsCostsStatesAndNames) {
    load_kth_image();
    registered();
    menu(0);
    for (u32 v = 0; v < 3; ++v) gcall<entry::cmd_loadout_value_cost_show>(ctx, v, 0u, 0u);
    EXPECT_EQ(printed(), (Lines{"10", "20", "30"}));
    EXPECT_EQ(gcall<entry::cmd_loadout_value_cost_show>(ctx, 3u, 0u, 0u), 0u) << "past the values";
    for (u32 v = 0; v < 3; ++v) {
        gcall<entry::cmd_loadout_value_locked_show>(ctx, v, 0u, 0u);
        gcall<entry::cmd_loadout_value_available_show>(ctx, v, 0u, 0u);
        gcall<entry::cmd_loadout_value_marked_show>(ctx, v, 0u, 0u);
    }
    EXPECT_EQ(printed(), (Lines{"N", "Y", "N", "N", "Y", "N", "N", "Y", "N"}));
    menu(10);
    EXPECT_EQ(gcall<entry::cmd_loadout_value_marked_show>(ctx, 0u, 0u, 0u), 0u) << "no slot: refused";
    EXPECT_EQ(printed(), Lines{});

    // The working copy's items by name, the empty item, and the budget line.
    wr32(working() + loadout_entry::item(0), A1);
    wr32(working() + loadout_entry::item(1), A2);
    for (u32 v : {0u, 1u, 2u}) gcall<entry::cmd_loadout_item_a_name>(ctx, v, 0u, 0u);
    EXPECT_EQ(printed(), (Lines{"Rifle", "(empty)", "(empty)"}));
    set(points(), loadout_points::remaining, 70);
    gcall<entry::cmd_loadout_points_show>(ctx, 0u, 0u, 0u);
    EXPECT_EQ(printed(), (Lines{"Points 30/100"}));
    gcall<entry::cmd_loadout_points_total_show>(ctx, 0u, 0u, 0u);
    EXPECT_EQ(printed(), Lines{}) << "without its format text nothing is printed";
}

TEST_F(Loadout, OpeningLoadsTheSelectionWithinTheSidesBudget) {
    load_kth_image();
    image_table_put(entry::loadout_default_budget.addr, {90u});
    // Stored loadout 2 selected in every mode variant (the hub picks another table).
    for (u32 t = 0; t < 4; ++t) {
        put_entry(block() + mode_block::table(t) + mode_entry::size * 2, {A1, A2});
        wr32(block() + mode_block::index_words + 4 * t, 2);
    }
    static u32 s_side = 0;
    // A real run: side_point_budget logs once and goes on with 0 here: the side's budget is 0 points.
    stand_in_placeholder("side_point_budget", [](CpuContext& c, u32) {
        s_side = c.a0();
        c.v0() = 40;
    });
    struct Case {
        u8 hub;
        i32 side;
        i32 total;
        u32 budget_side;
    };
    const Case cases[] = {{0, 1, 90, 99}, {1, 0, 40, 0}, {1, 2, 40, 0}, {1, 3, 40, 1}, {1, 4, 40, 2}};
    for (const Case& c : cases) {
        s_side = 99;
        entry::hub_active.set(c.hub);
        set(record(), loadout_edit::side, c.side);
        set(record(), loadout_edit::browsed_slot, 5);
        set(record(), loadout_edit::reverted, u8{1});
        EXPECT_EQ(gcall<entry::cmd_loadout_editor_open>(ctx, 0u), 1u);
        EXPECT_EQ(get(points(), loadout_points::total), c.total) << c.side;
        EXPECT_EQ(get(points(), loadout_points::remaining), c.total - 30) << c.side;
        EXPECT_EQ(s_side, c.budget_side) << c.side;
        EXPECT_EQ(rd32(working() + loadout_entry::item(1)), A2) << "the selected stored loadout is loaded";
        EXPECT_EQ(get(record(), loadout_edit::browsed_slot), -1);
        EXPECT_EQ(get(record(), loadout_edit::reverted), 0);
    }
    EXPECT_NE(console::find_variable(ctx, wide("Lo.Mod")), 0u);
    EXPECT_EQ(console::find_variable(ctx, wide("Lo.List")), 0u) << "no list widget, no variable";
}

TEST_F(Loadout, EveryOpeningBindsTheListPositionToTheWidgetItFound) {
    load_kth_image();
    constexpr u32 LIST_WIDGET = 0x13FEAE41u;
    // The list page of the current entry, and the list widgets put in it one after the other.
    pages_walk_children();
    gcall<entry::ui_entries_create>(ctx);
    const u32 page = ui_open_probe::page(ctx, LIST_PAGE);
    const auto list_widget = [&](u32 id, u32 type) {
        const u32 w = ui_probe::control(ctx, id, type, true, ui_open_probe::TABLE);
        set(w, widget::key, LIST_WIDGET);
        return w;
    };
    // A widget of that name but another type is not the list.
    const u32 other = list_widget(30, 2010);
    gcall<entry::widget_child_add>(ctx, page, other);
    gcall<entry::cmd_loadout_editor_open>(ctx, 0u);
    EXPECT_EQ(console::find_variable(ctx, wide("Lo.List")), 0u) << "no list of its type";
    EXPECT_EQ(get(record(), loadout_edit::list_widget), 0u);
    gcall<entry::widget_child_remove>(ctx, page, other);
    for (const u32 w : {list_widget(31, 2012), list_widget(32, 2012)}) {
        gcall<entry::widget_child_add>(ctx, page, w);
        gcall<entry::cmd_loadout_editor_open>(ctx, 0u);
        const u32 v = console::find_variable(ctx, wide("Lo.List"));
        ASSERT_NE(v, 0u);
        EXPECT_EQ(get(v, cvar::value), w + 512) << "bound to this opening's widget";
        EXPECT_EQ(get(record(), loadout_edit::list_widget), w);
        gcall<entry::widget_child_remove>(ctx, page, w);
    }
    gcall<entry::cmd_loadout_editor_close>(ctx, 0u);
    EXPECT_EQ(console::find_variable(ctx, wide("Lo.List")), 0u) << "closing drops the binding";
    EXPECT_EQ(get(record(), loadout_edit::list_widget), 0u);
}

TEST_F(Loadout, IdentifyChoosesTheStoredLoadoutOfTheActiveCopy) {
    for (u32 i = 0; i < 11; ++i) put_entry(table_a(i), {0x100 + i});
    put_entry(table_a(4), {A1, A2});
    put_entry(active(), {A1, A2});
    wr32(table_a(4) + 28, 0x33);
    EXPECT_EQ(gcall<entry::cmd_loadout_identify>(ctx, 0u), 1u);
    EXPECT_EQ(get(record(), loadout_edit::choice), 4);
    EXPECT_EQ(rd32(table_a(4) + 28), 0u) << "the shared words were spread first";

    // The slot menu's focus opens the value list for a slot position only; the list becomes the
    // current screen and the entry it has chosen (its control 77) is given the focus.
    pages_walk_children();
    gcall<entry::ui_entries_create>(ctx);
    const u32 list = ui_open_probe::page(ctx, LIST_PAGE);
    gcall<entry::widget_child_add>(ctx, list, ui_probe::control(ctx, 76, 2001, true, ui_open_probe::TABLE));
    gcall<entry::widget_child_add>(ctx, list, ui_probe::control(ctx, 77, 2001, true, ui_open_probe::TABLE));
    gcall<entry::ui_object_default_focus_set>(ctx, list, 77u);
    ui_open_probe::page(ctx, PANEL);
    gcall<entry::ui_entry_screen_set>(ctx, PANEL);
    ui_probe::events(ctx);
    EXPECT_EQ(gcall<entry::cmd_loadout_slot_focus>(ctx, 9u, 0u, 0u), 1u);
    EXPECT_EQ(ui_probe::events(ctx), Lines{});
    EXPECT_EQ(gcall<entry::cmd_loadout_slot_focus>(ctx, 2u, 0u, 0u), 1u);
    EXPECT_EQ(ui_probe::events(ctx), (Lines{"opened " + std::to_string((i32)LIST_PAGE), std::to_string(ui_object::UEV_FOCUS_GAINED) + " 77"}));

    // With a current screen, the identified loadout's page there takes the focus for the
    // screen's next opening: the page named by the image's format from the choice.
    image_text_put(entry::loadout_page_name_format, std::string("Lo%s%d"));
    constexpr u32 NAME_AT = 0x09380000u;  // the page's name, to hash as the command does
    for (u32 i = 0; i < 4; ++i) wr8(NAME_AT + i, (u8)"Lo4"[i]);
    const u32 named = gcall<entry::hash_path>(ctx, NAME_AT);
    const u32 screen = gcall<entry::screen_current_get>(ctx);
    ASSERT_NE(screen, 0u);
    gcall<entry::widget_child_add>(ctx, screen, ui_probe::control(ctx, named, 2001, true, ui_open_probe::TABLE));
    EXPECT_EQ(gcall<entry::cmd_loadout_identify>(ctx, 0u), 1u);
    EXPECT_EQ(get(screen, ui_object::pending_focus_id), (i32)named);
}

TEST_F(Loadout, TheCursorNamesValuesAndSelectsTheEquippedOneOnEntry) {
    registered();
    // The editor's list is a list record; a row no value names shows whether it was moved.
    constexpr u32 LIST = 0x09500000u, UNMOVED = 9;
    guest_fill(LIST, 0, ui_list::size);
    set(record(), loadout_edit::list_widget, LIST);
    set(record(), loadout_edit::browsed_slot, -1);
    wr32(working() + loadout_entry::item(0), A2);  // slot 0 holds its value 1
    menu(0);
    struct Case {
        u32 v, result;
        const char* text;
        i32 browsed_slot;
        u32 selected;
    };
    const Case cases[] = {
        {0, 1, "Rifle", -1, UNMOVED},  // not the equipped item: the slot is not entered yet
        {1, 1, "(empty)", 0, 1},       // the equipped item: selected; no name, so the slot's text
        {1, 1, "(empty)", 0, UNMOVED}, // once entered, the selection is left alone
        {3, 0, nullptr, 0, UNMOVED},   // past the values
    };
    for (const Case& c : cases) {
        set(LIST, ui_list::selection, UNMOVED);
        EXPECT_EQ(gcall<entry::cmd_loadout_value_browse>(ctx, c.v, 0u, 0u), c.result) << c.v;
        EXPECT_EQ(printed(), c.text != nullptr ? Lines{c.text} : Lines{}) << c.v;
        EXPECT_EQ(get(record(), loadout_edit::browsed_slot), c.browsed_slot) << c.v;
        EXPECT_EQ(get(LIST, ui_list::selection), c.selected) << c.v;
        EXPECT_EQ(get(record(), loadout_edit::browsed_flag), 1) << "the equipped item's flag";
    }
    menu(9);
    EXPECT_EQ(gcall<entry::cmd_loadout_value_browse>(ctx, 0u, 0u, 0u), 0u) << "slot 11 is refused";
    // The reference line: slot 0's first value has one reference, slot 4 none past its values.
    menu(0);
    gcall<entry::cmd_loadout_value_info>(ctx, 0u, 0u, 0u);
    gcall<entry::cmd_loadout_value_info>(ctx, 1u, 0u, 0u);
    EXPECT_EQ(printed(), (Lines{"66 0 1", "0 0 1"}));
}

TEST_F(Loadout, PicturesFallBackToTheDefaultRecord) {
    registered();
    static std::vector<float> s_floats;
    static std::vector<i32> s_heads;
    s_floats.clear();
    s_heads.clear();
    // A real run: where cmd_loadout_slot_marker_draw gives way to the image's code at start-up,
    // screen_picture_add is not reached; else it logs once and goes on with 0 here.
    stand_in_placeholder("screen_picture_add", [](CpuContext& c, u32) {
        s_heads.push_back(rd8(c.a1()));
        s_heads.push_back((i32)rd32(c.a1() + 4));
        for (u32 i = 0; i < 8; ++i) s_floats.push_back(rdf(c.a1() + 8 + 4 * i));
    });
    image_table_put(entry::loadout_picture_default, {f2u(1), f2u(2), f2u(3), f2u(4), f2u(5), f2u(6), f2u(7), f2u(8)});
    image_table_put(entry::loadout_marker_step.addr, {f2u(10.0f), f2u(5.0f)});  // the step, then the start
    // The slot marker: row 2 lies two steps on; row 0 acquires the picture (no name: no picture).
    entry::loadout_marker_image.set(3);
    EXPECT_EQ(gcall<entry::cmd_loadout_slot_marker_draw>(ctx, 2u, 0u, 0u), 1u);
    EXPECT_EQ(gcall<entry::cmd_loadout_slot_marker_draw>(ctx, 0u, 0u, 0u), 1u);
    EXPECT_EQ(gcall<entry::cmd_loadout_slot_marker_draw>(ctx, 9u, 0u, 0u), 0u);
    EXPECT_EQ(s_heads, (std::vector<i32>{0, 3, 0, -1}));
    EXPECT_EQ(s_floats, (std::vector<float>{0, 25, 5, 35, 0, 0, 0, 0, 0, 5, 5, 15, 0, 0, 0, 0}));
    s_heads.clear();
    s_floats.clear();
    // An item without an icon draws the default record (its texture corners in drawing order);
    // the list's picture keeps the image it had.
    wr32(working() + loadout_entry::item(0), A2);
    entry::loadout_list_image.set(7);
    menu(0);
    EXPECT_EQ(gcall<entry::cmd_loadout_item_a_icon>(ctx, 0u, 0u, 0u), 1u);
    EXPECT_EQ(gcall<entry::cmd_loadout_value_icon_draw>(ctx, 1u, 0u, 0u), 1u);
    EXPECT_EQ(gcall<entry::cmd_loadout_value_icon_draw>(ctx, 3u, 0u, 0u), 0u) << "past the values";
    EXPECT_EQ(s_heads, (std::vector<i32>{1, -1, 1, 7}));
    EXPECT_EQ(s_floats, (std::vector<float>{1, 3, 2, 4, 5, 6, 7, 8, 1, 3, 2, 4, 5, 6, 7, 8}));
}
}  // namespace
}  // namespace frontend_loadout_unit_test
