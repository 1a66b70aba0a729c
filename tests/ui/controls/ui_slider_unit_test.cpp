// The slider on the real console, event queue and text printing: its range and step rules, the
// held directions with auto-repeat and the arrows' highlight, editing entered and left, the
// pointer on its arrows, the variable it reads (with its limits) and writes, its value text, its
// record by version, its copy, and its events.
#include "game/entities/ground_vehicle/entries.h"
#include "game/ui/controls/ui_slider.h"
#include "game/ui/controls/ui_panel.h"
#include "game/console/console.h"
#include "game/engine/streams.h"
#include "game/math/idlist.h"
#include "game/ui/widgets/text_widget.h"
#include "game/ui/controls/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/ui/controls/value_control_fixture.h"

namespace frontend_ui_slider_unit_test {
namespace {
using namespace value_control_test;
using namespace widget_records_test;
namespace uc = ui_control;
namespace sl = ui_slider;

// The start-up's constants the cases compare with, and the test image's value of the first bound
// that asks for the replacement (the image's: the disc's records are written against it).
constexpr float UNIT = 1.0f, DELAY = 0.5f, INTERVAL = 0.25f, FLASH = 0.2f;
// ANY_MAX and ANY_MIN are the two ends that lift the step check: a range whose top is 1000 or
// whose bottom is -1000 accepts a step wider than itself, such as 5000.
constexpr float SENTINEL = -7.0f, REPLACEMENT = -100.0f, ANY_MAX = 1000.0f, ANY_MIN = -1000.0f;

// The set-up fills the class table and the formatter's tables; the helpers then build a slider
// with two arrows and drive it one frame or one input at a time through that table.
class UiSliderTest : public ValueControlFixture {
protected:
    void SetUp() override {
        ValueControlFixture::SetUp();
        const u32 no = addr(entry::ui_value_false);
        // The first list is positional: it fills consecutive words from SET_ACTIVE_SLOT (0xC4),
        // the set-active operation and then eight hooks. The sixth word, at 0xD8, is the one
        // answered by ui_value_false. Adding or dropping an entry shifts all those after it.
        install_class({addr(entry::control_active_set), addr(entry::slider_open_hook), addr(entry::slider_close_hook),
                       addr(entry::slider_set_hook), addr(entry::slider_query_hook), no,
                       addr(entry::check_box_focus_gained_hook), addr(entry::check_box_focus_lost_hook),
                       addr(entry::check_box_enable_hook)},
                      {{0x04, addr(entry::slider_destroy_and_free)},
                       {0x08, addr(entry::slider_draw)},
                       {0x10, addr(entry::slider_update)},
                       {HANDLE_INPUT_SLOT, addr(entry::slider_handle_input)}});
        // This has to be in place before a case constructs a slider, so that virtual calls such as
        // the one in frame() reach the table just filled.
        entry::slider_vtable.set(CLASS_TABLE);
        image_table_put(entry::widget_packed_colour_scale.addr, {f2u(1.0f / 255.0f)});
        // The UTF-16 formatter's tables: whole numbers for d, fixed point for f, the general
        // handler for the other letters.
        u32 conv[format_tables::CONV_COUNT], flags[format_tables::FLAG_COUNT];
        // Entry i belongs to the letter CONV_FIRST + i. Only 'd' and 'f' need their own handlers,
        // for texts such as "7" and "0.250".
        for (u32 i = 0; i < format_tables::CONV_COUNT; ++i) {
            const u32 letter = format_tables::CONV_FIRST + i;
            using L = text_format_alt_label;
            conv[i] = (u32)(letter == 'd' ? L::at_0885370C : letter == 'f' ? L::at_088537D0 : L::at_0885385C);
        }
        for (u32& w : flags) w = (u32)format_parse_directive_w_label::at_088542E0;
        image_table_put(entry::wfmt_conv_table, conv, format_tables::CONV_COUNT);
        image_table_put(entry::wfmt_flag_table, flags, format_tables::FLAG_COUNT);
    }
    // A slider made by its constructor, with this id, over [lo, hi] in steps of `step`, with its
    // two arrows (ids id+1 and id+2, side by side) among its children.
    u32 slider(u32 id, float lo, float hi, float step, u32 options = 0) {
        // The order below matters: the slider joins the page, then gets its range, then its step,
        // because the step setter judges a step against the range it finds.
        const u32 c = heap(sl::size);
        gcall<entry::slider_init>(ctx, c);
        set(c, widget::id, id);
        gcall<entry::widget_child_add>(ctx, page_, c);
        gcall<entry::slider_set_range>(ctx, c, lo, hi);
        gcall<entry::slider_set_step>(ctx, c, step);
        // The constructor leaves RANGE_FROM_VARIABLE set. Storing the whole option word here
        // clears it by default, so a slider made with options 0 keeps the range it was given even
        // when it is tied to a variable.
        gcall<entry::slider_options_set>(ctx, c, options);
        // The inner call makes the arrow a child first, which the arrow setter requires. With y
        // fixed at 5 by handle(), x = 5 hits this arrow, x = 25 the increase arrow and x = 80
        // neither.
        gcall<entry::slider_set_dec_arrow>(ctx, c, child(c, id + 1, 0x43F, 0, 0, 10, 10));
        gcall<entry::slider_set_inc_arrow>(ctx, c, child(c, id + 2, 0x43F, 20, 0, 30, 10));
        return c;
    }
    void frame(u32 c, float dt) { gcall_virtual(ctx, c, widget::update, dt); }
    // Returns the bits the slider took for itself; a bit missing from the result was left for
    // others.
    u32 handle(u32 c, u32 bits, bool point = false, float x = 0) {
        return ui_widgets::call_at_slot(ctx, c, HANDLE_INPUT_SLOT, input(bits, point, x, 5));
    }
};

TEST_F(UiSliderTest, StartsFromTheImageDefaults) {
    const u32 c = heap(sl::size);
    gcall<entry::slider_init>(ctx, c);
    EXPECT_EQ(get(c, widget::type_id), sl::TYPE);
    EXPECT_EQ(get(c, sl::max_value), UNIT);
    EXPECT_EQ(get(c, sl::repeat_delay), DELAY);
    EXPECT_EQ(get(c, sl::repeat_interval), INTERVAL);
    EXPECT_EQ(get(c, sl::flash_time), FLASH);
    EXPECT_EQ(get(c, sl::decimals), 3u);
    EXPECT_EQ(get(c, sl::options), sl::RANGE_FROM_VARIABLE);
    EXPECT_EQ(get(c, uc::state), uc::NORMAL);
    gcall_virtual(ctx, c, widget::destroy_and_free);
}

TEST_F(UiSliderTest, SettersKeepTheRangeOrderedTheStepWithinItAndTheArrowsAmongTheChildren) {
    // The bounds are passed as 10 and 2, so the setter has to swap them.
    const u32 c = slider(10, 10, 2, 1);
    EXPECT_EQ(get(c, sl::min_value), 2.0f);
    EXPECT_EQ(get(c, sl::max_value), 10.0f);
    struct StepCase {
        float lo, hi, step, want;
    };
    // A refused step leaves the old one: 2 is wider than [0, 1], so the result 1 is the step put
    // in just before the call and not the width of the range. The last two rows have an unlimited
    // end, so 5000 is kept.
    for (const StepCase& k : {StepCase{0, 1, 0.5f, 0.5f}, StepCase{0, 1, 2, 1}, StepCase{0, ANY_MAX, 5000, 5000},
                              StepCase{ANY_MIN, 0, 5000, 5000}}) {
        SCOPED_TRACE(k.step);
        gcall<entry::slider_set_range>(ctx, c, k.lo, k.hi);
        set(c, sl::step, 1.0f);
        gcall<entry::slider_set_step>(ctx, c, k.step);
        EXPECT_EQ(get(c, sl::step), k.want);
    }
    // Six digits are refused and the constructor's 3 stays; five are accepted.
    gcall<entry::slider_set_decimals>(ctx, c, 6u);
    EXPECT_EQ(get(c, sl::decimals), 3u);
    gcall<entry::slider_set_decimals>(ctx, c, 5u);
    EXPECT_EQ(get(c, sl::decimals), 5u);
    const u32 dec = get(c, sl::dec_arrow);
    gcall<entry::slider_set_dec_arrow>(ctx, c, page_);
    EXPECT_EQ(get(c, sl::dec_arrow), dec) << "not a child";
    // A child taken away is forgotten.
    EXPECT_EQ(gcall<entry::slider_child_removed>(ctx, c, dec), 1u);
    // The slider had both arrows as children. Removing one clears the pointer to it, so no stale
    // address is left behind, and lowers the child count from 2 to 1.
    EXPECT_EQ(get(c, sl::dec_arrow), 0u);
    EXPECT_EQ(get(c, widget::child_count), 1u);
    // The value setter the front end uses keeps the range.
    gcall<entry::slider_set_range>(ctx, c, 2.0f, 10.0f);
    for (const auto& [v, want] : {std::pair{-5.0f, 2.0f}, std::pair{50.0f, 10.0f}, std::pair{4.5f, 4.5f}}) {
        gcall<entry::widget_value_clamp_set>(ctx, c, v);
        EXPECT_EQ(get(c, sl::value), want);
    }
}

TEST_F(UiSliderTest, HeldDirectionsStepWithAutoRepeatWithinTheRangeAndFlashTheArrow) {
    // The variable's own limits, 0 to 100, play no part here: the sliders are made without
    // RANGE_FROM_VARIABLE and stop at their own ends.
    const u32 var = int_variable("volume", 3, 0, 100);
    struct Frame {
        u32 bits;
        float dt;
        float value;
        bool dec_flash, inc_flash;
    };
    struct Case {
        const char* name;
        float lo, hi, step, start;
        std::vector<Frame> frames;
    };
    const u32 R = sl::HELD_INC, L = sl::HELD_DEC;
    // First row, with delay 0.5 and interval 0.25: the press steps 3 to 4 at once; 0.3 later the
    // delay still runs; at 0.6 it has passed and gives 5; 0.1 more is inside the interval; at 0.3
    // more it has passed and gives 6. In the bottom row 4 - 3 = 1 is held at 2. In the last row
    // the 0.2 highlight survives 0.15 but not 0.25.
    const Case cases[] = {
        {"one change at once, the next after the delay, then one per interval", 0, 10, 1, 3,
         {{R, 0.1f, 4, false, true}, {R, 0.3f, 4, false, false}, {R, 0.3f, 5, false, true}, {R, 0.1f, 5, false, true},
          {R, 0.2f, 6, false, true}}},
        {"letting go starts again", 0, 10, 1, 3, {{R, 0.1f, 4, false, true}, {0, 0.1f, 4, false, true}, {R, 0.1f, 5, false, true}}},
        {"the top end holds, the variable is still written and the arrow still flashes", 0, 4, 1, 4,
         {{R, 0.1f, 4, false, true}, {0, 0.3f, 4, false, false}, {R, 0.1f, 4, false, true}}},
        {"the bottom end holds", 2, 10, 3, 4, {{L, 0.1f, 2, true, false}, {0, 0.1f, 2, true, false}, {L, 0.1f, 2, true, false}}},
        {"the highlight lasts the flash time", 0, 10, 1, 3, {{L, 0.1f, 2, true, false}, {0, 0.15f, 2, true, false},
                                                            {0, 0.1f, 2, false, false}}},
    };
    u32 id = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new slider for each case keeps repeat timers and highlights from carrying over. Ids go
        // up by 10 because each slider also uses id + 1 and id + 2 for its arrows.
        const u32 c = slider(id += 10, k.lo, k.hi, k.step);
        // The name goes in before the resolve, which looks the variable up by it.
        padded_put(c + sl::binding + cvar_binding::name, "volume");
        gcall<entry::widget_cvar_binding_resolve>(ctx, c + sl::binding);
        set(c, uc::state, sl::EDITING);
        set(c, sl::value, k.start);
        int n = 0;
        for (const Frame& f : k.frames) {
            SCOPED_TRACE(++n);
            // A frame: the update with its step, then the input.
            frame(c, f.dt);
            // The direction counts as taken even when the value is already at the end of the range
            // and cannot move.
            EXPECT_EQ(handle(c, f.bits), f.bits);
            EXPECT_EQ(get(c, sl::value), f.value);
            // Only frames with a held direction are checked for a write; all the cases share one
            // variable, and each case's first frame writes it anew.
            if (f.bits != 0) {
                EXPECT_EQ((i32)rd32(var), f32_to_i32(f.value)) << "written as a whole number";
            }
            // The flash fields hold the time left, so an arrow is lit while its field is above
            // zero.
            EXPECT_EQ(get(c, sl::dec_flash) > 0.0f, f.dec_flash);
            EXPECT_EQ(get(c, sl::inc_flash) > 0.0f, f.inc_flash);
        }
    }
}

TEST_F(UiSliderTest, EditingIsEnteredByAcceptAndLeftByAcceptOrBack) {
    struct Case {
        const char* name;
        u32 state, options, bits;
        u32 taken, state_after;
    };
    const u32 E = sl::EDITING, F = uc::FOCUSED, D = uc::DISABLED;
    // With accept and back pressed together, accept wins and is the only bit reported as taken. A
    // slider that always edits does not take back, so its owner can still act on it, and it lets
    // directions move the focus because it has no other state to leave from.
    const Case cases[] = {
        {"accept enters editing", F, 0, sl::ACCEPT, sl::ACCEPT, E},
        {"not while disabled", D, 0, sl::ACCEPT, 0, D},
        {"accept leaves it", E, 0, sl::ACCEPT | sl::BACK, sl::ACCEPT, F},
        {"back leaves it", E, 0, sl::BACK, sl::BACK, F},
        {"always editing stays", E, sl::ALWAYS_EDITING, sl::BACK, 0, E},
        {"a direction while editing does not move the focus", E, 0, 0x1, 0, E},
        {"a direction while always editing does", E, sl::ALWAYS_EDITING, 0x1, 0x1, E},
    };
    u32 id = 200;
    // The link set below names this control by id, so it must be on the same page to be found.
    const u32 target = ui_probe::control(ctx, 999);
    gcall<entry::widget_child_add>(ctx, page_, target);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const u32 c = slider(id += 10, 0, 10, 1, k.options);
        // The link gives direction 0x1 somewhere to go. Without it, a result of 0 while editing
        // could simply mean that there was no neighbour.
        gcall<entry::ui_control_set_link>(ctx, c, 2u, 999u);
        set(c, uc::state, k.state);
        EXPECT_EQ(handle(c, k.bits), k.taken);
        EXPECT_EQ(get(c, uc::state), k.state_after);
        // Draining the queue here keeps one case's events from reaching the next.
        taken_events(ctx);
    }
    // Gaining the focus settles into editing at once when it always edits.
    const u32 c = slider(id += 10, 0, 10, 1, sl::ALWAYS_EDITING);
    EXPECT_EQ(deliver(c, uc::EV_FOCUS_GAINED, 1, 0, 0), 1u);
    // The state is read after one update, which follows the focus event.
    frame(c, 0.1f);
    EXPECT_EQ(get(c, uc::state), E);
}

TEST_F(UiSliderTest, ThePointerHoldsAShownArrowUntilLetGo) {
    const u32 c = slider(300, 0, 10, 1);
    set(c, sl::value, 5.0f);
    const u32 down = sl::POINTER_DOWN, click = sl::POINTER_CLICK;
    // The press reports the click bit alone as taken, while the held frames below report the down
    // bit. The step is made at once, 5 to 6, without the slider having been put into editing.
    EXPECT_EQ(handle(c, down | click, true, 25), click) << "on the increase arrow";
    EXPECT_EQ(get(c, sl::value), 6.0f);
    EXPECT_EQ(get(c, sl::pointer_held), sl::HELD_BY_POINTER_INC);
    // 0.6 is past the repeat delay of 0.5, so the next held input steps again, 6 to 7.
    frame(c, 0.6f);
    // x = 80 lies outside both arrows: once pressed, the remembered arrow counts and not the place
    // of the pointer.
    EXPECT_EQ(handle(c, down, true, 80), down) << "held, wherever the pointer went";
    EXPECT_EQ(get(c, sl::value), 7.0f);
    // The pointer is over the increase arrow, but without the down bit this is a release: the hold
    // is cleared and the value stays.
    EXPECT_EQ(handle(c, 0, true, 25), 0u);
    EXPECT_EQ(get(c, sl::pointer_held), 0u);
    // An arrow switched off by its conditions is not pressed.
    ui_widgets::flags_put(get(c, sl::dec_arrow), widget::WF_HIDDEN_BY_CONDITION, true);
    EXPECT_EQ(handle(c, down | click, true, 5), 0u);
    EXPECT_EQ(get(c, sl::pointer_held), 0u);
    EXPECT_EQ(get(c, sl::value), 7.0f);
}

TEST_F(UiSliderTest, ReadsItsVariableWithItsLimitsAndShowsTheValue) {
    const u32 ivar = int_variable("players", 7, 2, 16);
    float_variable("gamma", 0.25f, 0.1f, 2.0f);
    struct Case {
        const char* name;
        bool integer;
        u32 options;
        float lo, hi, value;
        std::u16string text;
    };
    // The second row reads 7 into a slider whose range stays [0, 1]: reading the variable does not
    // clamp the value. The third takes the limits 0.1 and 2 and shows three decimals by default.
    // The last name matches no variable, so value and range stay as they were.
    const Case cases[] = {
        {"players", true, sl::RANGE_FROM_VARIABLE | sl::BOUND_TO_VARIABLE, 2, 16, 7, u"7"},
        {"players", true, sl::BOUND_TO_VARIABLE, 0, 1, 7, u"7"},
        {"gamma", false, sl::RANGE_FROM_VARIABLE, 0.1f, 2.0f, 0.25f, u"0.250"},
        {"nothing_by_this_name", false, sl::RANGE_FROM_VARIABLE, 0, 1, 0.5f, u"0.500"},
    };
    u32 id = 400;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const u32 c = slider(id += 10, 0, 1, 0.1f, k.options);
        set(c, sl::value, 0.5f);
        if (k.integer) gcall<entry::slider_integer_mode_set>(ctx, c);
        // The text is a plain widget in a block with room for own_text, the field in which the
        // slider puts the formatted value.
        const u32 text = heap(0x200);
        gcall<entry::widget_base_init>(ctx, text);
        gcall<entry::widget_child_add>(ctx, c, text);
        gcall<entry::slider_set_value_text>(ctx, c, text);
        padded_put(c + sl::binding + cvar_binding::name, k.name);
        gcall<entry::widget_cvar_binding_resolve>(ctx, c + sl::binding);
        gcall<entry::slider_read_variable>(ctx, c);
        EXPECT_EQ(get(c, sl::min_value), k.lo);
        EXPECT_EQ(get(c, sl::max_value), k.hi);
        EXPECT_EQ(get(c, sl::value), k.value);
        gcall<entry::slider_refresh>(ctx, c);
        EXPECT_EQ(console_test::units_at(get(text, text_widget::own_text)), k.text);
    }
    // Following the variable: a console change shows at the next refresh.
    wr32(ivar, 9);
    // The range [0, 20] is the slider's own and has room for the 9 just written to the variable.
    const u32 c = slider(id += 10, 0, 20, 1, sl::BOUND_TO_VARIABLE);
    gcall<entry::slider_integer_mode_set>(ctx, c);
    padded_put(c + sl::binding + cvar_binding::name, "players");
    gcall<entry::widget_cvar_binding_resolve>(ctx, c + sl::binding);
    const u32 text = heap(0x200);
    gcall<entry::widget_base_init>(ctx, text);
    gcall<entry::widget_child_add>(ctx, c, text);
    gcall<entry::slider_set_value_text>(ctx, c, text);
    // Nothing here calls slider_read_variable directly: for a slider bound to its variable, the
    // update alone brings in the new value.
    frame(c, 0.1f);
    EXPECT_EQ(get(c, sl::value), 9.0f);
}
// A variable registered in the place of an image constant still unknown: the slider's read of
// it stops naming the constant, for an integer variable as for a float one.
TEST_F(UiSliderTest, AVariableInAnUnknownConstantsPlaceStopsTheRead) {
    // The mark belongs to the constant's address. Both variables are then registered with that
    // address as their storage, so reading either one touches the marked place.
    guest_constant_mark_unknown(entry::sway_tune_extra);
    const u32 place = entry::sway_tune_extra.addr;
    EXPECT_NE(gcall<entry::console_add_int>(ctx, wtext(ctx, "marked_int"), place, 0u, 10u, 0u, 0u), 0u);
    EXPECT_NE(gcall<entry::console_add_float>(ctx, wtext(ctx, "marked_float"), place, 0u, 0u, 0.0f, 10.0f), 0u);
    u32 id = 600;
    for (const char* name : {"marked_int", "marked_float"}) {
        SCOPED_TRACE(name);
        const u32 c = slider(id += 10, 0, 1, 0.1f, sl::BOUND_TO_VARIABLE);
        padded_put(c + sl::binding + cvar_binding::name, name);
        gcall<entry::widget_cvar_binding_resolve>(ctx, c + sl::binding);
        // The read is expected to end in a fatal stop; its message is caught here so that it can
        // be searched for the constant's name.
        const std::string m = fatal_message_of([&] { gcall<entry::slider_read_variable>(ctx, c); });
        EXPECT_NE(m.find("constant: sway_tune_extra is read"), std::string::npos) << m;
    }
}
TEST_F(UiSliderTest, AFlashingArrowIsDrawnInTheHighlightAndGetsItsColourBack) {
    const u32 c = slider(900, 0, 10, 1);
    gcall<entry::slider_highlight_set>(ctx, c, 0.9f, 0.8f, 0.7f, 1.0f);
    // All four channels of both arrows start at 0.2, well away from the highlight's 0.9 red, so
    // the recorded red shows which colour was used for each draw.
    for (const u32 arrow : {get(c, sl::dec_arrow), get(c, sl::inc_arrow)})
        for (u32 i = 0; i < 4; ++i) wrf(arrow + widget::colour + 4 * i, 0.2f);
    set(c, sl::dec_flash, 0.1f);
    gcall_virtual(ctx, c, widget::draw, 0u);
    // The slider itself is drawn with 0, yet its children are drawn with 2, in child order.
    EXPECT_EQ(g_drawn, (Strings{"901 with 2", "902 with 2"}));
    EXPECT_EQ(g_drawn_red, (std::vector<float>{0.9f, 0.2f})) << "only the flashing arrow";
    // Afterwards each arrow has its colour back, as its packed bytes hold it.
    const float back = 51.0f * (1.0f / 255.0f);  // 0.2 scaled to a byte and back
    // The colour is saved as bytes: 0.2 * 255 = 51, and 51 * (1/255) need not equal 0.2f to the
    // last bit. The expected value therefore repeats the same calculation. The arrow that did not
    // flash makes the same round trip.
    EXPECT_EQ(rdf(get(c, sl::dec_arrow) + widget::colour), back);
    EXPECT_EQ(rdf(get(c, sl::inc_arrow) + widget::colour + 12), back);
}

TEST_F(UiSliderTest, AnArrowGetsItsColourBackThroughItsOwnClassesSetter) {
    // The decrease arrow is a panel, whose colour setter hands the colour on to its children.
    constexpr u32 PANEL_TABLE = 0x093A1000u;
    // The panel needs a table of its own, with its draw, the child walkers and a colour setter
    // that differs from the plain children's packed one.
    image_table_put(PANEL_TABLE + 0x08, {addr(entry::panel_draw)});
    image_table_put(PANEL_TABLE + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
    image_table_put(PANEL_TABLE + COLOUR_SLOT, {addr(entry::widget_set_colour)});
    entry::control_2006_vtable.set(PANEL_TABLE);
    const u32 c = slider(910, 0, 10, 1);
    const u32 arrow = heap(ui_panel::size);
    gcall<entry::panel_init>(ctx, arrow);
    set(arrow, widget::id, 915u);
    set(arrow, widget::flags, get(arrow, widget::flags) | 0x43Fu);
    // The panel takes over the role from the arrow that slider() made; it must be a child before
    // the setter accepts it.
    gcall<entry::widget_child_add>(ctx, c, arrow);
    gcall<entry::slider_set_dec_arrow>(ctx, c, arrow);
    ASSERT_EQ(get(c, sl::dec_arrow), arrow);
    const u32 inner = child(arrow, 916, 0x43F);
    // The inner child starts at 0.6 and its panel at 0.2, so an inner colour equal to the restored
    // 0.2 can only have been handed down by the panel.
    for (u32 i = 0; i < 4; ++i) {
        wrf(arrow + widget::colour + 4 * i, 0.2f);
        wrf(inner + widget::colour + 4 * i, 0.6f);
    }
    // No flash is started here, so the colour is put back after a draw even when no arrow was
    // highlighted.
    gcall_virtual(ctx, c, widget::draw, 0u);
    const float back = 51.0f * (1.0f / 255.0f);  // the arrow's 0.2 through a byte
    EXPECT_EQ(rdf(arrow + widget::colour), back);
    EXPECT_EQ(rdf(inner + widget::colour), back) << "the panel handed the restored colour on";
    EXPECT_EQ(rdf(inner + widget::colour + 12), back);
}

TEST_F(UiSliderTest, ReadsItsRecordByVersion) {
    // The reader compares a record's first bound with this constant, so it must have a value
    // before any record is loaded.
    entry::slider_range_sentinel.set(SENTINEL);
    struct Case {
        const char* name;
        u32 v;
        float a, b, step;
        u32 integer, decimals, options_word;
        float lo, hi, step_after;
        u32 decimals_after, options_after;
        float delay, interval;
        std::string binding;
    };
    // Version 3 turns option word 1 into 5 by adding the range option, while version 4 leaves 1
    // alone. Below version 3 the constructor's options stay, and below version 2 its delay and
    // interval. In the six-digit row a step of 9 does not fit [0, 5], so the step stays at 0 and
    // the decimals at 3.
    const Case cases[] = {
        {"bounds in either order, version 4 keeps its options", 4, 10, 2, 1, 1, 2, 1, 2, 10, 1, 2, 1, 0.75f, 0.125f, "volume"},
        {"version 3 takes the range from the variable too", 3, 0, 5, 1, 0, 1, 1, 0, 5, 1, 1, 5, 0.75f, 0.125f, "volume"},
        {"six digits keep the default and a step wider than the range the old one", 2, 0, 5, 9, 0, 6, 1, 0, 5, 0, 3,
         sl::RANGE_FROM_VARIABLE, 0.75f, 0.125f, "volume"},
        {"the sentinel stands for its replacement", 1, SENTINEL, 5, 1, 0, 0, 1, REPLACEMENT, 5, 1, 0,
         sl::RANGE_FROM_VARIABLE, DELAY, INTERVAL, "volume"},
        {"version 0 has no variable", 0, 0, 5, 1, 0, 0, 1, 0, 5, 1, 0, sl::RANGE_FROM_VARIABLE, DELAY, INTERVAL, DEFAULT_TEXT},
        {"a first bound of -1 is a bound like any other", 1, -1, 5, 1, 0, 0, 1, -1, 5, 1, 0, sl::RANGE_FROM_VARIABLE, DELAY,
         INTERVAL, "volume"},
    };
    u32 id = 500;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const u32 c = heap(sl::size);
        gcall<entry::slider_init>(ctx, c);
        // Its arrows and text are among the widgets below it before their ids are read.
        const u32 dec = child(c, id + 1, 0x43F), inc = child(c, id + 2, 0x43F), text = heap(0x200);
        gcall<entry::widget_base_init>(ctx, text);
        set(text, widget::id, id + 3);
        gcall<entry::widget_child_add>(ctx, c, text);
        Bytes r = control_record(id);
        r.word(0);  // no children in the record
        // In order: the two bounds, the step, four highlight channels, the flash time, the
        // whole-number flag and the decimals.
        r.f32(k.a).f32(k.b).f32(k.step).f32(0.5f).f32(0.25f).f32(1).f32(1).f32(0.3f).word(k.integer).word(k.decimals);
        r.word(id + 1).word(id + 2).word(id + 3);
        // Each version adds fields at the end, so the tests go upward and a record of version 2
        // also has what version 1 added.
        if (k.v >= 1) text_at(r.word(0), "volume");
        if (k.v >= 2) r.f32(0.75f).f32(0.125f);
        if (k.v >= 3) r.word(k.options_word);
        // This marker follows the record; finding it as the next word after the load shows that
        // the reader took exactly the fields of its version.
        r.word(0xEEEEEEEEu);
        load(entry::slider_load, c, r, k.v);
        EXPECT_EQ(get(c, sl::min_value), k.lo);
        EXPECT_EQ(get(c, sl::max_value), k.hi);
        EXPECT_EQ(get(c, sl::step), k.step_after);
        EXPECT_EQ(rdf(c + sl::highlight + 4), 0.25f);
        EXPECT_EQ(get(c, sl::flash_time), 0.3f);
        EXPECT_EQ(get(c, sl::integer_mode), k.integer);
        EXPECT_EQ(get(c, sl::decimals), k.decimals_after);
        EXPECT_EQ(get(c, sl::options), k.options_after);
        EXPECT_EQ(get(c, sl::repeat_delay), k.delay);
        EXPECT_EQ(get(c, sl::repeat_interval), k.interval);
        EXPECT_EQ(padded(c + sl::binding + cvar_binding::name), k.binding);
        EXPECT_EQ(get(c, sl::dec_arrow), dec);
        EXPECT_EQ(get(c, sl::inc_arrow), inc);
        EXPECT_EQ(get(c, sl::value_text), text);
        EXPECT_NE(get(text, text_widget::own_text), 0u) << "the text is shown once read";
        EXPECT_EQ(stream_word(ctx, STREAM), 0xEEEEEEEEu) << "nothing read past its fields";
        id += 10;
    }
}

// Until the image gives the bound that asks for the replacement, reading a slider's record stops
// naming it, rather than reading the disc's bounds against a value of ours.
TEST_F(UiSliderTest, ARecordReadWithoutTheImagesReplacementMarkStopsNamingIt) {
    // Unlike the case above, this one gives slider_range_sentinel no value before loading.
    const u32 c = heap(sl::size);
    gcall<entry::slider_init>(ctx, c);
    Bytes r = control_record(700);
    r.word(0);
    r.f32(-1).f32(5).f32(1).f32(0.5f).f32(0.25f).f32(1).f32(1).f32(0.3f).word(0).word(0);
    r.word(701).word(702).word(703);
    // Even version 0 compares its first bound with the mark, so the stop does not depend on the
    // fields later versions add.
    const std::string m = fatal_message_of([&] { load(entry::slider_load, c, r, 0u); });
    EXPECT_NE(m.find("constant: slider_range_sentinel is read, but its value in the game image is not known yet"), std::string::npos)
        << m;
}

TEST_F(UiSliderTest, ACopyTakesTheSettingsAndTheChildrenAtTheSamePlaces) {
    const u32 src = slider(600, 1, 9, 2, sl::BOUND_TO_VARIABLE);
    gcall<entry::slider_integer_mode_set>(ctx, src);
    gcall<entry::slider_set_decimals>(ctx, src, 1u);
    gcall<entry::slider_flash_time_set>(ctx, src, 0.7f);
    gcall<entry::slider_highlight_set>(ctx, src, 0.1f, 0.2f, 0.3f, 0.4f);
    padded_put(src + sl::binding + cvar_binding::name, "volume");
    // The source's arrows swapped round: the decrease arrow is its second child.
    const u32 src_dec = get(src, sl::dec_arrow), src_inc = get(src, sl::inc_arrow);
    // Either child may take either role. With the roles crossed, the copy has to go by the child's
    // place and not by a fixed order.
    gcall<entry::slider_set_dec_arrow>(ctx, src, src_inc);
    gcall<entry::slider_set_inc_arrow>(ctx, src, src_dec);
    const u32 dst = heap(sl::size);
    gcall<entry::slider_init>(ctx, dst);
    // The copy's children exist beforehand because the settings copy points at them by position:
    // the source's decrease arrow is its second child, so the copy's becomes 701.
    const u32 first = child(dst, 700, 0x43F), second = child(dst, 701, 0x43F);
    gcall<entry::slider_copy>(ctx, dst, src);
    EXPECT_EQ(get(dst, sl::min_value), 1.0f);
    EXPECT_EQ(get(dst, sl::max_value), 9.0f);
    EXPECT_EQ(get(dst, sl::step), 2.0f);
    EXPECT_EQ(get(dst, sl::integer_mode), 1u);
    EXPECT_EQ(get(dst, sl::decimals), 1u);
    EXPECT_EQ(get(dst, sl::flash_time), 0.7f);
    // Room for four floats; offset 12 is the fourth, 0.4.
    const u32 out = heap(16);
    gcall<entry::slider_highlight_get>(ctx, dst, out);
    EXPECT_EQ(rdf(out + 12), 0.4f);
    EXPECT_EQ(get(dst, sl::options), sl::BOUND_TO_VARIABLE);
    EXPECT_EQ(padded(dst + sl::binding + cvar_binding::name), "volume");
    EXPECT_EQ(get(dst, sl::dec_arrow), second);
    EXPECT_EQ(get(dst, sl::inc_arrow), first);
    // The source has no value text, so the copy has none either.
    EXPECT_EQ(get(dst, sl::value_text), 0u);
}

TEST_F(UiSliderTest, EventsSetAnswerAndCloseIt) {
    const u32 var = float_variable("gain", 0.5f, 0.0f, 100.0f);
    const u32 c = slider(800, 0, 10, 1, sl::RANGE_FROM_VARIABLE);
    padded_put(c + sl::binding + cvar_binding::name, "gain");
    gcall<entry::widget_cvar_binding_resolve>(ctx, c + sl::binding);
    struct Case {
        const char* name;
        u32 kind, sender, type, value;
        u32 result;
        float value_after;
        Strings events;
    };
    // The rows share one slider, so the 40 set in the fourth stays for the last two. It is beyond
    // the slider's [0, 10] and is neither clamped nor refused. The answer to a request carries ten
    // times the value: 40 gives 400.
    const Case cases[] = {
        {"its own is not taken", 0x10001, 800, 2009, 4, 0, 0, {}},
        {"another class's changes nothing", 0x10001, 801, 2002, 4, 1, 0, {}},
        {"another command changes nothing", 0x20001, 801, 2009, 4, 1, 0, {}},
        {"the set command takes the word as it is", 0x10001, 801, 2009, 40, 1, 40, {}},
        {"a request is answered, scaled and rounded", 2, 801, 0, 0, 1, 40, {"1 to 801 from 800 type 2009 = 400"}},
        {"its own request is not", 2, 800, 0, 0, 0, 40, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(deliver(c, k.kind, k.sender, k.type, k.value), k.result);
        EXPECT_EQ(get(c, sl::value), k.value_after);
        // Until the set command arrives the variable keeps its initial 0.5, as the slider still
        // holds 0 and has written nothing; afterwards both hold 40.
        EXPECT_EQ(rdf(var), k.value_after == 0 ? 0.5f : k.value_after);
        EXPECT_EQ(taken_events(ctx), k.events);
    }
    // Closing hands each child a closed event of its own; it writes the value only when asked to.
    set(c, sl::value, 3.0f);
    EXPECT_EQ(deliver(c, uc::EV_CLOSED, 1, 0, 0), 1u);
    EXPECT_EQ(g_heard, (Strings{"8 to 801 from 800", "8 to 802 from 800"}));
    // The slider was moved to 3 but closed without the write flag, so the variable still has the
    // 40 from the set command.
    EXPECT_EQ(rdf(var), 40.0f);
    ui_widgets::flags_put(c, sl::WF_WRITE_ON_CLOSE, true);
    EXPECT_EQ(deliver(c, uc::EV_CLOSED, 1, 0, 0), 1u);
    EXPECT_EQ(rdf(var), 3.0f);
    EXPECT_EQ(taken_events(ctx), Strings{}) << "what it sends to the network stays out of the queue";
    // Opening reads the variable, its limits first.
    wrf(var, 7.5f);
    EXPECT_EQ(deliver(c, uc::EV_OPENED, 1, 0, 0), 1u);
    EXPECT_EQ(get(c, sl::value), 7.5f);
    // The slider was made with a top of 10; opening replaces it with the variable's limit of 100.
    EXPECT_EQ(get(c, sl::max_value), 100.0f);
    // The variable's name is what the slider depends on.
    const u32 list = heap(idlist::size);
    // The list has to be set up as empty before the slider adds to it.
    idlist_init(list);
    gcall<entry::slider_dependencies_collect>(ctx, c, list);
    // An assertion, because the next line follows the head pointer and would read through null if
    // nothing had been collected.
    ASSERT_NE(get(list, idlist::head), 0u);
    EXPECT_EQ(get(get(list, idlist::head), idlist_node::value), gcall<entry::hash_path>(ctx, text8("gain")));
}
}  // namespace
}  // namespace frontend_ui_slider_unit_test
