// The class picker over a real name registry, real model definitions, the real UI object table
// and a real model-view widget: the list each mode offers and its order, the entry picked at
// opening, stepping with wrap-around, the hand-over to the player, the eased camera values, and
// the console commands as the menus run them.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/class_picker/class_picker.h"
#include "game/frontend/entries.h"
#include "game/platform/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/model_view.h"
#include "tests/animation/skeletal_fixture.h"
#include "tests/engine/format_tables.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/hud/hud_player.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_class_picker_unit_test {
namespace {
using flow_registry::RegistryFile;
namespace el = entry_list;

constexpr u32 S = 0x09C80000u;
// The test's operation tables for classes whose tables the image holds at unknown places.
constexpr u32 VIEW_TABLE = S, BASE_TABLE = S + 0x100, CONTENT_TABLE = S + 0x200, PAGE_TABLE = S + 0x300;
constexpr u32 PLAYER_TABLE = S + 0x410;
constexpr u32 PLAYER = S + 0x500;
constexpr u32 TICK_SLOT = 0x98, SET_HIDDEN_SLOT = 0x9C;
constexpr u32 TICK = test_entry(61);
constexpr u32 LINE = S + 0x2000, TEXTS = S + 0x3000;

constexpr u32 PAGE_KEY = 0x5A5A0001u;
constexpr u32 VIEW_KEY = 0x9D5EF32Cu;
constexpr u32 TEAM_SCREEN = 0x4142834Cu, SPAWN_SCREEN = 0xBF679E15u;
// The registry's keys of the two kinds of list, and the side record of team 1.
constexpr u32 SHARED_TYPE = 0x05D04860u, SHARED_KEY = 0x002E06D1u;
constexpr u32 TEAM_TYPE = 0x203E217Du, TEAM_1_KEY = 0xA82B802Cu;
constexpr u32 SIDE = 0xBEEB1A1Cu, SHARED_FLAG = 0xE4A7CDD9u, TEAM_FLAG = 0xB7C78ABBu;
constexpr u32 MODEL = 0x0035E57Du, RANK = 0xA25F3BB9u;
// Side codes of the ranks 1, 2 and 3.
constexpr u32 RANK_1 = 0x716F0625u, RANK_2 = 0xCCC4F0BDu, RANK_3 = 0xAD8A26CFu;

struct ClassDef {
    u32 key;
    bool flag;
    bool model;
    u32 side = 1;
    u32 rank = 0;  // 0: no rank property
};

std::vector<u32> list_keys(u32 record) {
    std::vector<u32> keys;
    const u32 l = record + picker::list;
    u32 n = get(l, el::head);
    for (i32 i = 0; n != 0 && i < get(l, el::count); ++i, n = get(n, el::node::next)) keys.push_back(rd32(get(n, el::node::value)));
    return keys;
}

class ClassPickerTest : public SkeletalFixture {
protected:
    void SetUp() override {
        SkeletalFixture::SetUp();
        stream_test::install_stream_tables();
        // Class tables and slot places the image holds where nothing says: the test's own.
        entry::widget_vtable.set(BASE_TABLE);
        entry::content_widget_vtable.set(CONTENT_TABLE);
        entry::model_view_widget_vtable.set(VIEW_TABLE);
        entry::widget_colour_unit.set(1.0f);
        entry::widget_tick_slot.set(TICK_SLOT);
        entry::widget_set_hidden_slot.set(SET_HIDDEN_SLOT);
        entry::model_view_fov_numerator.set(3.0f);
        entry::model_view_fov_denominator.set(4.0f);
        entry::model_view_camera_distance.set(-6.0f);
        register_double(TICK, [](CpuContext&, u32) {});
        for (const u32 t : {VIEW_TABLE, PAGE_TABLE}) {
            image_table_put(t + TICK_SLOT, {TICK});
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        }
        image_table_put(entry::quat_unit.addr, {f2u(1.0f)});
        image_table_put(entry::quat_half.addr, {f2u(0.5f)});
        image_table_put(entry::model_instance_vtable + 4, {guest_entry_address(entry::model_instance_destruct_delete)});
        // Three model definitions of a resource context.
        gcall<entry::resource_context_begin>(ctx, 1u, 0u);
        for (const char* name : {"tank", "walker", "runner"}) {
            GuestFrame f(ctx, 8);
            gcall<entry::model_registry_add_def>(ctx, entry::current_model_registry.get(), guest_text(ctx, name), f.at(0));
            models_.push_back(gcall<entry::hash_path>(ctx, guest_text(ctx, name)));
        }
        // The UI: one entry whose page holds the model view.
        gcall<entry::ui_entries_create>(ctx);
        ui_probe::start_queue(ctx);
        page_ = ui_probe::loaded_object(ctx, PAGE_TABLE, PAGE_KEY, 10);
        wr8(entry::ui_object_flags + 0, ui_objects::UOF_VISIBLE);
        view_ = gcall<entry::cxx_operator_new>(ctx, model_view::size);
        gcall<entry::model_view_widget_init>(ctx, view_);
        set(view_, widget::key, VIEW_KEY);
        set(view_, widget::id, 11u);
        gcall<entry::widget_child_add>(ctx, page_, view_);
        gcall<entry::ui_entry_screen_set>(ctx, PAGE_KEY);
        // The player of UI entry 0, on team 1, and the file's start-up.
        hud_test::hud_player_put(ctx, PLAYER, PLAYER_TABLE, 5, 0);
        set(PLAYER, lpc::team, 1u);
        gcall<entry::class_picker_static_init_ctor>(ctx);
        record_ = picker::record_of(0);
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        SkeletalFixture::TearDown();
    }
    // A registry holding the source record of a kind and the classes derived from it.
    void classes(u32 type, u32 source, const std::vector<ClassDef>& defs) {
        RegistryFile f;
        f.start(1).type(type, 1 + (u32)defs.size()).entry(source, 0);
        for (const ClassDef& d : defs) {
            const u32 props = 2 + (d.model ? 1u : 0u) + (d.rank != 0 ? 1u : 0u);
            f.entry(d.key, props, source);
            f.int_prop(SIDE, d.side);
            f.bool_prop(type == SHARED_TYPE ? SHARED_FLAG : TEAM_FLAG, d.flag);
            if (d.model) f.int_prop(MODEL, models_[d.key % models_.size()]);
            if (d.rank != 0) f.int_prop(RANK, d.rank);
        }
        flow_registry::load(ctx, f);
    }
    // Under mode flag 4 every team may choose, so the picker takes the shared classes.
    void allow_shared() { entry::mode_flags.set(4); }
    i32 position() { return get(record_, picker::position); }
    u32 current_key() { return get(record_, picker::current) != 0 ? rd32(get(record_, picker::current)) : 0u; }

    std::vector<u32> models_;
    u32 page_ = 0, view_ = 0, record_ = 0;
};

TEST_F(ClassPickerTest, TeamModeOffersFlaggedClassesWithModelsNewestFirst) {
    entry::session_game_type.set(4);
    classes(TEAM_TYPE, TEAM_1_KEY, {{0x101, true, true}, {0x102, false, true}, {0x103, true, false}, {0x104, true, true},
                                    {0x105, true, true}});
    set(PLAYER, lpc::choice_word, 0x104u);
    gcall<entry::class_picker_open>(ctx, record_);
    EXPECT_EQ(get(record_, picker::mode), picker::MODE_TEAM);
    EXPECT_EQ(list_keys(record_), (std::vector<u32>{0x105, 0x104, 0x101}));  // each new one at the head
    EXPECT_EQ(position(), 1);  // the player's own class
    EXPECT_EQ(current_key(), 0x104u);
    EXPECT_EQ(get(view_, model_view::scene_flag), 1u);
    EXPECT_NE(get(view_, model_view::model), 0u);  // the class's model is shown
    // Stepping wraps both ways.
    gcall<entry::class_picker_next>(ctx, record_);
    gcall<entry::class_picker_next>(ctx, record_);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(current_key(), 0x105u);
    gcall<entry::class_picker_previous>(ctx, record_);
    EXPECT_EQ(position(), 2);
    EXPECT_EQ(current_key(), 0x101u);
    // The hand-over: the class goes to the player, the team screen closes, the spawn screen opens.
    ui_open_probe::install([this](u32 a, GuestFn f) { register_double(a, f); });
    const u32 team = ui_probe::object(ctx, TEAM_SCREEN, 20);
    ui_open_probe::page(ctx, SPAWN_SCREEN);
    while (gcall<entry::ui_event_next>(ctx) != 0) {
    }
    gcall<entry::class_picker_apply>(ctx, record_);
    EXPECT_EQ(get(PLAYER, lpc::choice_word), 0x101u);
    EXPECT_NE(get(team, ui_object::ui_state), (u32)ui_object::OPEN);
    EXPECT_EQ(ui_open_probe::opened(ctx), (std::vector<u32>{SPAWN_SCREEN}));
    // A reset empties the record and gives the model back.
    gcall<entry::class_picker_reset>(ctx, record_);
    EXPECT_TRUE(list_keys(record_).empty());
    EXPECT_EQ(get(record_, picker::mode), picker::MODE_NONE);
    EXPECT_EQ(get(view_, model_view::model), 0u);
    EXPECT_EQ(get(record_, picker::view), 0u);
}

TEST_F(ClassPickerTest, TheEntryPickedAtOpening) {
    entry::session_game_type.set(4);
    const struct {
        u32 present;
        i32 position;
        u32 key;
    } cases[] = {{0, 0, 0x203}, {0x201, 2, 0x201}, {0x999, 1, 0x202}};
    for (const auto& c : cases) {
        classes(TEAM_TYPE, TEAM_1_KEY, {{0x201, true, true}, {0x202, true, true}, {0x203, true, true}});
        set(PLAYER, lpc::choice_word, c.present);
        gcall<entry::class_picker_open>(ctx, record_);
        EXPECT_EQ(position(), c.position) << std::hex << c.present;
        EXPECT_EQ(current_key(), c.key) << std::hex << c.present;
    }
}

TEST_F(ClassPickerTest, SharedModeSortsBySideRankAndKeepsToThePlayersSide) {
    allow_shared();
    classes(SHARED_TYPE, SHARED_KEY,
            {{0x301, true, true, 1, RANK_2}, {0x302, true, true, 1, RANK_1}, {0x303, true, true, 1, 0},
             {0x304, true, true, 1, RANK_2}, {0x305, true, true, 2, RANK_1}, {0x306, false, true, 1, RANK_1},
             {0x307, true, true, 1, RANK_3}});
    gcall<entry::class_picker_open>(ctx, record_);
    EXPECT_EQ(get(record_, picker::mode), picker::MODE_SHARED);
    // Rank 1 first; the later of two equal ranks before the earlier; no rank last.
    EXPECT_EQ(list_keys(record_), (std::vector<u32>{0x302, 0x304, 0x301, 0x307, 0x303}));
    EXPECT_EQ(get(view_, model_view::scene_flag), 0u);
}

TEST_F(ClassPickerTest, WithoutAPlayerOrAModeTheRecordStaysEmpty) {
    classes(TEAM_TYPE, TEAM_1_KEY, {{0x401, true, true}});
    entry::session_game_type.set(2);  // no mode in this game type
    gcall<entry::class_picker_open>(ctx, record_);
    EXPECT_EQ(get(record_, picker::mode), picker::MODE_NONE);
    EXPECT_EQ(get(record_, picker::active), 1u);
    EXPECT_TRUE(list_keys(record_).empty());
    gcall<entry::class_picker_next>(ctx, record_);  // an empty list stays at 0
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(gcall<entry::class_picker_title_print>(ctx, record_), 0u);
    EXPECT_EQ(gcall<entry::class_picker_slot_name_print>(ctx, record_, 0u), 0u);
    entry::session_game_type.set(4);
    set(PLAYER, lpc::slot, 3u);  // nobody on this entry
    gcall<entry::class_picker_open>(ctx, record_);
    EXPECT_EQ(get(record_, picker::player), 0u);
    EXPECT_TRUE(list_keys(record_).empty());
}

// The console as the menus use it: the ten commands and the record's variables registered
// under the image's names, run by line.
// A slot's icon in its frame: the icon widget of the team screen and its frame child answer the
// addresses of their rectangles, which give the icon's scale and its place in the frame.
TEST_F(ClassPickerTest, TheSlotIconFitsTheFrameOfTheIconWidget) {
    static std::vector<float> s_floats;
    s_floats.clear();
    // A real run: screen_picture_add logs once that it is not built and goes on with 0 here.
    stand_in_placeholder("screen_picture_add", [](CpuContext& c, u32) {
        for (u32 i = 0; i < 8; ++i) s_floats.push_back(rdf(c.a1() + 8 + 4 * i));
    });
    image_table_put(entry::class_icon_scale.addr, {f2u(1.0f)});
    image_table_put(entry::fe_float_at_23670.addr, {f2u(0.5f)});
    // The team screen's icon widget (100 by 100) and its frame (40 by 60, offset 20, 20).
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    const u32 screen = ui_probe::loaded_object(ctx, ui_open_probe::TABLE, TEAM_SCREEN, 40);
    const auto widget_at = [&](u32 key, u32 type, const std::vector<float>& rect) {
        const u32 w = ui_probe::control(ctx, 41, type, false, ui_open_probe::TABLE);
        set(w, widget::key, key);
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, rect[i]);
        return w;
    };
    const u32 icon_widget = widget_at(0x71CED6DFu, 2010, {10.0f, 20.0f, 110.0f, 120.0f});
    const u32 frame = widget_at(0xC8FB5640u, 2001, {30.0f, 40.0f, 70.0f, 100.0f});
    gcall<entry::widget_child_add>(ctx, screen, icon_widget);
    gcall<entry::widget_child_add>(ctx, icon_widget, frame);
    wr32(icon_widget + 248, icon_widget);  // where the frame's search starts
    // Slot 0 shown, with an icon of 32 by 16 texels.
    constexpr u32 BANK = S + 0x4000;
    guest_fill(BANK, 0, 40);
    wr32(BANK + 12, 9);
    const float bank[6] = {0.0f, 0.0f, 0.5f, 0.25f, 64.0f, 64.0f};
    for (u32 i = 0; i < 6; ++i) wrf(BANK + 16 + 4 * i, bank[i]);
    set(record_, picker::active, 1u);
    set(record_, picker::player, PLAYER);
    set(picker::slot_at(record_, 0), picker::slot::icon, BANK);
    set(picker::slot_at(record_, 0), picker::slot::valid, u8{1});
    EXPECT_EQ(gcall<entry::class_picker_slot_icon_draw>(ctx, record_, 0u), 1u);
    // Scale min(60 / 16, 40 / 32) = 1.25: drawn 40 by 20, centred in the frame's free room.
    EXPECT_EQ(s_floats, (std::vector<float>{0.0f, 0.0f, 0.5f, 0.25f, 20.0f, 40.0f, 40.0f, 20.0f}));
}

class ClassPickerCommandsTest : public ClassPickerTest {
protected:
    void SetUp() override {
        ClassPickerTest::SetUp();
        const u32 table = gcall<entry::cxx_operator_new>(ctx, 4 * CONSOLE_RING_LINES);
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i)
            wr32(table + 4 * i, gcall<entry::cxx_operator_new>(ctx, 2 * CONSOLE_RING_UNITS));
        entry::console_line_table.set(table);
        format_tables::put();
        format_tables::put_wide();
        const struct {
            u32 at;
            const char* text;
        } texts[] = {
            {entry::class_picker_name_open, "CP.Open"},         {entry::class_picker_name_reset, "CP.Reset"},
            {entry::class_picker_name_ease, "CP.Ease"},         {entry::class_picker_name_next, "CP.Next"},
            {entry::class_picker_name_previous, "CP.Previous"}, {entry::class_picker_name_apply, "CP.Apply"},
            {entry::class_picker_name_title, "CP.Title"},       {entry::class_picker_name_subtitle, "CP.Subtitle"},
            {entry::class_picker_name_slot_name, "CP.SlotName"}, {entry::class_picker_name_slot_icon, "CP.SlotIcon"},
            {entry::class_picker_mode_var_format, "CP.Mode"},   {entry::class_picker_ease_b_var_format, "CP.EaseB"},
            {entry::class_picker_ease_a_var_format, "CP.EaseA"}, {entry::class_picker_open_usage, "open usage"},
            {entry::fe_name_format_plain, "%s"},                 {entry::fe_name_format_numbered, "%s%d"},
            {entry::class_slot_no_name, "no name"},
        };
        for (const auto& t : texts) image_text_put(t.at, std::u16string(t.text, t.text + std::string(t.text).size()));
    }
    // Runs a line; answers the handler's result byte, or -1 when the line named nothing.
    int run(const std::string& line) {
        image_text_put(LINE, std::u16string(line.begin(), line.end()));
        wr8(LINE + 0x800, 0xEE);
        if (gcall<entry::console_execute>(ctx, LINE, LINE + 0x800, 0u) == 0) return -1;
        return rd8(LINE + 0x800);
    }
    bool known(const char* name) {
        image_text_put(TEXTS, std::u16string(name, name + std::string(name).size()));
        return gcall<entry::console_find>(ctx, TEXTS) != 0;
    }
};

TEST_F(ClassPickerCommandsTest, OnePlayerGetsUnnumberedVariablesAndTheCommandsRun) {
    entry::local_player_count.set(1);
    gcall<entry::class_picker_console_register>(ctx);
    EXPECT_TRUE(known("CP.Mode"));
    EXPECT_TRUE(known("CP.EaseA"));
    EXPECT_TRUE(known("CP.EaseB"));
    EXPECT_FALSE(known("CP.Mode1"));
    entry::session_game_type.set(4);
    classes(TEAM_TYPE, TEAM_1_KEY, {{0x501, true, true}, {0x502, true, true}});
    EXPECT_EQ(run("CP.Open"), 1);
    EXPECT_EQ(list_keys(record_), (std::vector<u32>{0x502, 0x501}));
    EXPECT_EQ(run("CP.Next"), 1);
    EXPECT_EQ(current_key(), 0x501u);
    // Slot commands: no slot is filled, and one past the four is refused before any read.
    EXPECT_EQ(run("CP.SlotName 0"), 0);
    EXPECT_EQ(run("CP.SlotName 4"), 0);
    EXPECT_EQ(run("CP.SlotIcon 4"), 0);
    EXPECT_EQ(run("CP.Title"), 1);  // a valued command without its value does nothing
    // The level's end leaves the record empty.
    gcall<entry::class_picker_level_end>(ctx);
    EXPECT_TRUE(list_keys(record_).empty());
    EXPECT_EQ(get(record_, picker::mode), picker::MODE_NONE);
}

TEST_F(ClassPickerCommandsTest, TwoPlayersNumberTheirVariablesFromOne) {
    entry::local_player_count.set(2);
    gcall<entry::class_picker_console_register>(ctx);
    EXPECT_TRUE(known("CP.Mode1"));
    EXPECT_FALSE(known("CP.Mode"));
    // Only the one record the image builds is registered.
    EXPECT_FALSE(known("CP.Mode2"));
}

class ClassPickerValuesTest : public GuestFixture {};

TEST_F(ClassPickerValuesTest, SideRanksAndItemKeys) {
    const struct {
        u32 hash;
        i32 rank;
    } ranks[] = {{RANK_1, 1}, {RANK_2, 2}, {RANK_3, 3}, {0x3EC2F729u, 4}, {0, 999}, {0x12345678u, 999}};
    for (const auto& r : ranks) EXPECT_EQ((i32)gcall<entry::class_picker_side_rank>(ctx, r.hash), r.rank) << std::hex << r.hash;
    EXPECT_EQ(gcall<entry::class_picker_key_allowed>(ctx, 0x08043D02u), 0u);
    EXPECT_EQ(gcall<entry::class_picker_key_allowed>(ctx, 0x060C91C3u), 0u);
    EXPECT_EQ(gcall<entry::class_picker_key_allowed>(ctx, 0x060C91C4u), 1u);
    EXPECT_EQ(gcall<entry::class_picker_second_argument>(ctx, 7u, 9u), 9u);
}

TEST_F(ClassPickerValuesTest, AnEasedValueFollowsItsCosineToTheLimit) {
    constexpr float D = 0.5f, W = 6.2831855f, A = 0.5f;
    image_table_put(entry::class_ease_duration.addr, {f2u(D)});
    image_table_put(entry::class_ease_angle.addr, {f2u(W)});
    image_table_put(entry::class_ease_amplitude.addr, {f2u(A)});
    const u32 e = S + 0x600;
    guest_fill(e, 0, eased::size);
    gcall<entry::eased_value_limit_set>(ctx, e, 10.0f);
    set(e, eased::current, 2.0f);
    gcall<entry::eased_value_retarget>(ctx, e, 6.0f);
    float t = 0.0f;
    for (const float dt : {0.1f, 0.05f, 0.2f, 0.1f, 0.3f}) {
        gcall<entry::eased_value_step>(ctx, e, dt);
        t = std::min(t + dt, D);
        const float want = 2.0f + 4.0f * A * (1.0f - std::cos(W * t));
        EXPECT_NEAR(get(e, eased::current), want, 1e-5f) << t;
    }
    // Past the duration a step changes nothing.
    set(e, eased::current, 3.5f);
    gcall<entry::eased_value_step>(ctx, e, 0.1f);
    EXPECT_EQ(get(e, eased::current), 3.5f);
    // A target above the limit moves to the limit; the reset keeps the limit.
    gcall<entry::eased_value_retarget>(ctx, e, 25.0f);
    EXPECT_EQ(get(e, eased::target), 10.0f);
    EXPECT_EQ(get(e, eased::start), 3.5f);
    EXPECT_EQ(get(e, eased::elapsed), 0.0f);
    gcall<entry::eased_value_reset>(ctx, e);
    EXPECT_EQ(get(e, eased::current), 0.0f);
    EXPECT_EQ(get(e, eased::target), 0.0f);
    EXPECT_EQ(get(e, eased::limit), 10.0f);
}
}  // namespace
}  // namespace frontend_class_picker_unit_test
