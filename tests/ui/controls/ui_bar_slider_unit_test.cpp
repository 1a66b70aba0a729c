// The bar slider on the real heap, console, event queue and sound manager: its value against a
// bound float variable both ways (and a range of no width, which leaves the variable alone), the
// step count its record gives, the auto-repeat of a held direction, and the preview voice kept
// while it is edited and stopped when the focus leaves, the page closes or the control goes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/ui/controls/ui_bar_slider.h"
#include "game/libcxx/entries.h"
#include "game/ui/entries.h"
#include "game/ui/controls/entries.h"
#include "tests/ui/controls/control_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/ui_sound_bank.h"

namespace frontend_ui_bar_slider_unit_test {
namespace {
using namespace widget_records_test;
namespace ub = ui_bar_slider;

constexpr u32 SLIDER_TABLE = 0x093B0C00u;
constexpr u32 SET_HIDDEN_SLOT = 0xB4, TICK_SLOT = 0xB8, ADD_CHILD_SLOT = 0xBC, SET_NAME_SLOT = 0xC0, SET_ACTIVE_SLOT = 0xC4;
constexpr u32 ACCEPT_SOUND = 71, PREVIEW_SOUND = 72;
constexpr u32 SLIDER_ID = 40;
u32 addr(const GuestEntry& e) { return guest_entry_address(e); }
std::vector<float> g_shown;  // the values the scroll bar was given

class UiBarSliderTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        // The image's class table of the slider and the slot offsets of the widget classes, stood in for:
        // a test has no image for the rules to search (several slots have none at all, so a real run stops
        // at their first use). The table holds the built routines the image's would, at the slots below.
        image_table_put(SLIDER_TABLE + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
        image_table_put(SLIDER_TABLE + SET_HIDDEN_SLOT,
                        {addr(entry::ui_control_set_inactive), addr(entry::widget_op_empty_a), addr(entry::widget_child_add),
                         addr(entry::widget_name_set), addr(entry::control_active_set)});
        entry::widget_set_hidden_slot.set(SET_HIDDEN_SLOT);
        entry::widget_tick_slot.set(TICK_SLOT);
        entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
        entry::widget_set_name_slot.set(SET_NAME_SLOT);
        entry::control_set_active_slot.set(SET_ACTIVE_SLOT);
        entry::widget_vtable.set(SLIDER_TABLE);
        entry::control_vtable.set(SLIDER_TABLE);
        entry::bar_slider_vtable.set(SLIDER_TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        // The slider's constants of the image (stand-ins: their values are not known here).
        ui_start(ub::SOUND_ACCEPT, ACCEPT_SOUND, ub::SOUND_BACK, PREVIEW_SOUND);
        level_ = storage(4);
        wrf(level_, 30.0f);
        ASSERT_NE(gcall<entry::console_add_float>(ctx, wtext(ctx, "level"), level_, 0u, 0u, 20.0f, 60.0f), 0u);
        in_ = heap(ui_input::size);
        g_shown.clear();
    }
    u32 slider(const std::string& variable = "") {
        const u32 b = heap(ub::size);
        gcall<entry::bar_slider_init>(ctx, b);
        set(b, widget::id, SLIDER_ID);
        if (!variable.empty())
            gcall<entry::widget_cvar_binding_read>(ctx, b + ub::binding, stream_of(Bytes().word(0).text(variable)));
        return b;
    }
    u32 input(u32 bits) {
        set(in_, ui_input::code, bits);
        set(in_, ui_input::has_point, u8{0});
        return gcall<entry::bar_slider_handle_input>(ctx, slider_, in_);
    }
    // The preview voices taken.
    static long previews() {
        const std::vector<u32> v = ui_sound_bank::voices_out();
        return std::count(v.begin(), v.end(), PREVIEW_SOUND);
    }
    u32 level_ = 0, in_ = 0, slider_ = 0;
};

// The variable's place in its range becomes the value and goes back unchanged; a change of the
// value reaches the variable across the same range.
TEST_F(UiBarSliderTest, TheValueFollowsTheVariableAcrossItsRange) {
    const u32 b = slider("level");
    gcall<entry::bar_slider_read_variable>(ctx, b);
    EXPECT_EQ(get(b, ub::min_value), 20.0f);
    EXPECT_EQ(get(b, ub::max_value), 60.0f);
    EXPECT_FLOAT_EQ(get(b, ub::value), 0.25f);
    gcall<entry::bar_slider_write_variable>(ctx, b);
    EXPECT_FLOAT_EQ(rdf(level_), 30.0f);
    set(b, ub::value, 0.75f);
    gcall<entry::bar_slider_write_variable>(ctx, b);
    EXPECT_FLOAT_EQ(rdf(level_), 50.0f);
    // A command from another bar slider sets the value (its word times the image's scale).
    const u32 e = heap(ui_event::size);
    gcall<entry::ui_event_set>(ctx, e, SLIDER_ID, 9u, 1u, ub::TYPE, 50u);
    EXPECT_EQ(gcall<entry::bar_slider_command_hook>(ctx, b, e), 1u);
    EXPECT_FLOAT_EQ(rdf(level_), 40.0f);
    gcall<entry::ui_event_set>(ctx, e, SLIDER_ID, SLIDER_ID, 1u, ub::TYPE, 0u);
    EXPECT_EQ(gcall<entry::bar_slider_command_hook>(ctx, b, e), 0u) << "its own event";
    EXPECT_FLOAT_EQ(rdf(level_), 40.0f);
}

// A variable whose limits are equal leaves the slider at 0 and the variable as it was. A place
// that is no finite number still goes to the console, which refuses it (and says so on its
// output): the variable keeps its value.
TEST_F(UiBarSliderTest, ARangeOfNoWidthNeverWritesNoNumber) {
    const u32 flat = storage(4);
    wrf(flat, 5.0f);
    ASSERT_NE(gcall<entry::console_add_float>(ctx, wtext(ctx, "flat"), flat, 0u, 0u, 5.0f, 5.0f), 0u);
    const u32 b = slider("flat");
    gcall<entry::bar_slider_read_variable>(ctx, b);
    EXPECT_EQ(get(b, ub::value), 0.0f);
    gcall<entry::bar_slider_write_variable>(ctx, b);
    EXPECT_EQ(rdf(flat), 5.0f);
    set(b, ub::min_value, -std::numeric_limits<float>::infinity());
    set(b, ub::value, 0.5f);
    const i32 lines = entry::console_line_count.get();
    gcall<entry::bar_slider_write_variable>(ctx, b);
    EXPECT_EQ(rdf(flat), 5.0f) << "a place that is no finite number";
    EXPECT_GT(entry::console_line_count.get(), lines) << "the console was asked and refused the text";
}

// The step size of an old record becomes a count, the constant over the size rounded as every
// conversion here (a size below 0 gives a negative count's word, NaN the largest word, an
// infinite size a count of 0); a size of 0 gives none without a division; a newer record gives
// the count itself.
TEST_F(UiBarSliderTest, TheRecordGivesTheStepCount) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        u32 version;
        float size;
        u32 count;
    };
    const Case cases[] = {{1, 0.25f, 4}, {2, 0.3f, 3}, {2, 0.0f, 0}, {2, -0.0f, 0}, {1, -0.25f, 0xFFFFFFFCu}, {2, nan, 0x7FFFFFFFu}, {2, inf, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " size " + std::to_string(c.size));
        control_fixture::Record r;
        r.id = SLIDER_ID;
        Bytes rec = r.bytes();
        rec.word(0).word(0).f32(c.size).word(PREVIEW_SOUND).word(ub::SOUND_WHILE_EDITING);
        if (c.version >= 2) rec.word(0).text("level");
        const u32 b = slider();
        gcall<entry::bar_slider_load>(ctx, b, stream_of(rec), 0u, c.version);
        EXPECT_EQ(get(b, ub::step_count), c.count);
        EXPECT_EQ(get(b, ub::sound_id), PREVIEW_SOUND);
        EXPECT_EQ(get(b, ub::options), ub::SOUND_WHILE_EDITING);
        EXPECT_EQ(position(STREAM), (u32)rec.v.size());
    }
    control_fixture::Record r;
    Bytes rec = r.bytes();
    rec.word(0).word(0).word(7).word(0).word(0).word(0).text("level");
    const u32 b = slider();
    gcall<entry::bar_slider_load>(ctx, b, stream_of(rec), 0u, 3u);
    EXPECT_EQ(get(b, ub::step_count), 7u);
}

// Holding right in editing with four steps: a change at once, the next once the delay ran out,
// then one each time the interval did; at the top the value stays at the unit; releasing starts
// the count again.
TEST_F(UiBarSliderTest, AHeldDirectionRepeatsAfterTheDelay) {
    slider_ = slider("level");
    gcall<entry::bar_slider_read_variable>(ctx, slider_);
    set(slider_, ub::value, 0.0f);
    set(slider_, ub::step_count, 4u);
    set(slider_, ui_control::state, ub::EDITING);
    set(slider_, ub::frame_time, 0.25f);
    set(slider_, ub::repeat_delay, 0.6f);  // as a record would give them
    set(slider_, ub::repeat_interval, 0.375f);
    const float want[] = {0.25f, 0.25f, 0.25f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f};
    for (const float w : want) {
        EXPECT_EQ(input(ub::RIGHT_HELD), ub::RIGHT_HELD);
        EXPECT_FLOAT_EQ(get(slider_, ub::value), w);
    }
    EXPECT_FLOAT_EQ(rdf(level_), 60.0f) << "written with each change";
    input(0);
    EXPECT_EQ(get(slider_, ub::repeat_state), 0u);
    input(ub::LEFT_HELD);
    EXPECT_FLOAT_EQ(get(slider_, ub::value), 0.75f) << "a change at once again";
    // Accept in a frame without a change leaves editing and writes the variable.
    EXPECT_EQ(input(ub::ACCEPT), ub::ACCEPT);
    EXPECT_EQ(get(slider_, ui_control::state), ui_control::FOCUSED);
}

// The bar shows the value at each update and gives one back for a pointer position, which
// reaches the variable; reading the variable again gives the same value.
TEST_F(UiBarSliderTest, TheBarAndTheVariableAgreeBothWays) {
    // The scroll bar's value operations are not built yet: the bar here maps x 0 to 100 onto the
    // value and records what it is shown.
    register_double(entry::scroll_bar_value_set, [](CpuContext& c, u32) { g_shown.push_back(c.getf(12)); });
    register_double(entry::scroll_bar_value_at, [](CpuContext& c, u32) { c.setf(0, rdf(c.a1()) / 100.0f); });
    image_table_put(SLIDER_TABLE + 0x10, {addr(entry::widget_update)});
    const u32 b = slider("level");
    const u32 bar = heap(widget::size);
    gcall<entry::widget_base_init>(ctx, bar);
    set(bar, widget::type_id, ub::BAR_TYPE);
    set(bar, widget::id, 5u);
    gcall<entry::widget_child_add>(ctx, b, bar);
    gcall<entry::bar_slider_bind_bar>(ctx, b, 5u);
    ASSERT_EQ(get(b, ub::bar), bar);
    gcall<entry::bar_slider_read_variable>(ctx, b);
    gcall<entry::bar_slider_update>(ctx, b, 0.1f);
    EXPECT_EQ(get(b, ub::last_value), 0.25f);
    const u32 point = heap(8);
    wrf(point, 75.0f);
    gcall<entry::bar_slider_set_from_pointer>(ctx, b, point);
    EXPECT_FLOAT_EQ(rdf(level_), 50.0f);
    gcall<entry::bar_slider_update>(ctx, b, 0.1f);
    EXPECT_EQ(g_shown, (std::vector<float>{0.25f, 0.75f}));
    set(b, ub::value, 0.0f);
    gcall<entry::bar_slider_read_variable>(ctx, b);
    EXPECT_FLOAT_EQ(get(b, ub::value), 0.75f);
    // A removed bar is forgotten, and the update then stops before the bar.
    EXPECT_EQ(gcall<entry::bar_slider_child_removed>(ctx, b, bar), 1u);
    EXPECT_EQ(get(b, ub::bar), 0u);
    gcall<entry::bar_slider_update>(ctx, b, 0.1f);
    EXPECT_EQ(g_shown, (std::vector<float>{0.25f, 0.75f})) << "nothing shown without a bar";
}

// With the preview kept while editing: accept starts it, a second start keeps the same voice, and
// the focus leaving, the page closing or the control's end stops it, the handle back to -1.
TEST_F(UiBarSliderTest, ThePreviewVoiceLivesOnlyWhileEditing) {
    enum End { FOCUS_LOST, PAGE_CLOSED, DESTROYED };
    for (const End end : {FOCUS_LOST, PAGE_CLOSED, DESTROYED}) {
        SCOPED_TRACE(end);
        slider_ = slider();
        set(slider_, ub::sound_id, PREVIEW_SOUND);
        set(slider_, ub::options, ub::SOUND_WHILE_EDITING);
        set(slider_, ui_control::state, ui_control::FOCUSED);
        EXPECT_EQ(input(ub::ACCEPT), ub::ACCEPT);
        EXPECT_EQ(get(slider_, ui_control::state), ub::EDITING);
        const i32 voice = get(slider_, ub::voice);
        ASSERT_NE(voice, -1);
        EXPECT_EQ(previews(), 1);
        gcall<entry::bar_slider_sound_start>(ctx, slider_);
        EXPECT_EQ(get(slider_, ub::voice), voice);
        const u32 e = heap(ui_event::size);
        if (end == FOCUS_LOST) gcall<entry::bar_slider_on_lost>(ctx, slider_, e);
        if (end == PAGE_CLOSED) gcall<entry::bar_slider_close_hook>(ctx, slider_, e);
        if (end == DESTROYED) gcall<entry::bar_slider_destroy>(ctx, slider_);
        EXPECT_EQ(get(slider_, ub::voice), -1);
        EXPECT_EQ(previews(), 0) << "the voice is gone";
    }
}

// Without the kept preview, each step plays the sound once and keeps no handle; a step that is
// held at the end plays nothing.
TEST_F(UiBarSliderTest, AStepPlaysTheSoundOnceWithoutKeepingIt) {
    slider_ = slider();
    set(slider_, ub::sound_id, PREVIEW_SOUND);
    set(slider_, ub::step_count, 2u);
    set(slider_, ui_control::state, ub::EDITING);
    input(ub::RIGHT_HELD);
    EXPECT_EQ(get(slider_, ub::voice), -1);
    EXPECT_EQ(ui_sound_bank::voices_out(), (std::vector<u32>{PREVIEW_SOUND}));
    input(0);
    input(ub::LEFT_HELD);
    input(0);
    input(ub::LEFT_HELD);
    EXPECT_EQ(get(slider_, ub::value), 0.0f);
    EXPECT_EQ(ui_sound_bank::voices_out(), (std::vector<u32>{PREVIEW_SOUND, PREVIEW_SOUND})) << "the clamped step is silent";
}
}  // namespace
}  // namespace frontend_ui_bar_slider_unit_test
