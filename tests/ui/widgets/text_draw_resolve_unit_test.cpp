// The per-draw parameters of the text labels after their real trigger records and their real
// actions on real curves: state bits and order of the triggers, the colour packing and alpha
// scaling, the animations that scale, move and recolour, and the reference size of a relative
// offset.
#include <string>
#include <vector>
#include "tests/ui/widgets/text_widget_fixture.h"

namespace ui_text_draw_resolve_unit_test {
namespace {
using namespace widget_records_test;
using namespace text_widget_test;
using ui_widgets::TextChange;
constexpr u32 SIZES = 0x09311000u;  // the image's table of curve element sizes, in a test area
// The kinds are indices into the size table that SetUp writes: entry 1 is 4 bytes, entry 2 is 8
// and entry 3 is 16, which is one, two and four floats. Changing either side alone would make the
// curve reader take the wrong number of bytes.
constexpr u32 KIND_FLOAT = 1, KIND_PAIR = 2, KIND_QUAD = 3;
// A bit mask, not a state number. The tests use 4 and 8 as further bits that do not overlap it.
constexpr u32 STATE = 2;

// What a resolution hands back, read from the addresses it was given.
struct Params {
    // Left, top, right, bottom: the tests read the horizontal edges from entries 0 and 2.
    float rect[4];
    float speed, ox, oy, scale;
    u32 colour, mode, options, text;
    // Signed, because -1 means that no font has been chosen, while 0 is a valid slot.
    i32 slot;
};

// Gives labels real triggers and actions, then runs the real resolution on a block of parameters
// and compares what comes back. Triggers hold fixed values; actions play curves that are found by
// name.
class TextResolveTest : public TextWidgetFixture {
protected:
    void SetUp() override {
        TextWidgetFixture::SetUp();
        effect_maps_put();
        image_table_put(SIZES, {0, 4, 8, 16, 4, 8});
        entry::anim_curve_element_sizes.set(SIZES);
        entry::widget_anim_one.set(1.0f);
        entry::widget_action_default_speed.set(1.0f);
        entry::widget_anim_colour_default.set(0.0f);
        entry::frame_time.set(0.1f);
        // Sets up the curve registry, and so must run before action_of creates the first curve;
        // the actions look their curves up by name.
        gcall<entry::anim_curve_registry_statics_ctor>(ctx);
    }
    // A trigger of `change` for state bits `mask` holding the floats (as the value kind that fits
    // their count).
    u32 trigger_of(TextChange change, const std::vector<float>& v, u32 mask = STATE) {
        // The value setter follows from the number of floats: one, two or four. With another count
        // no setter runs and the trigger keeps the value from its initialiser, so callers should
        // keep to these three.
        const u32 t = heap(trigger::size);
        gcall<entry::trigger_init>(ctx, t);
        const u32 src = heap(16);
        for (u32 i = 0; i < v.size(); ++i) wrf(src + 4 * i, v[i]);
        if (v.size() == 1) gcall<entry::trigger_set_float>(ctx, t, v[0]);
        if (v.size() == 2) gcall<entry::trigger_set_vec2>(ctx, t, src);
        if (v.size() == 4) gcall<entry::trigger_set_vec4>(ctx, t, src);
        set(t, trigger::state_mask, mask);
        set(t, trigger::effect, (u32)change);
        return t;
    }
    // Space is reserved before the pointers are written, and the count is set last. The count is a
    // single byte, so a list of more than 255 would be cut. The order of the list is the order in
    // which the triggers apply.
    void triggers_give(u32 w, const std::vector<u32>& ts) {
        gcall<entry::widget_triggers_reserve>(ctx, w, (u32)ts.size());
        for (u32 i = 0; i < ts.size(); ++i) wr32(get(w, widget::triggers) + 4 * i, ts[i]);
        set(w, widget::trigger_count, (u8)ts.size());
    }
    // An action playing a one-key curve of `change` that gives `v`.
    u32 action_of(TextChange change, const std::vector<float>& v) {
        // The counter gives each curve of a test its own name. With a repeated name an action
        // could end up playing another action's curve.
        const std::string name = "curve" + std::to_string(curves_++);
        const u32 kind = v.size() == 1 ? KIND_FLOAT : v.size() == 2 ? KIND_PAIR : KIND_QUAD;
        Bytes c;
        // The kind has to match the number of value floats written next, since the reader takes
        // its element size from the kind.
        c.word(1).word(STATE).word((u32)change).word(kind).word(1).f32(0.0f);
        for (float x : v) c.f32(x);
        c.f32(1.0f).word(anim_curve::INTERPOLATE);
        const u32 curve = heap(anim_curve::size);
        // The curve is created under its name and filled before the action's record is read,
        // because that record refers to the curve by name alone.
        gcall<entry::widget_anim_curve_create>(ctx, curve, text8(name));
        EXPECT_EQ(gcall<entry::widget_anim_curve_read>(ctx, curve, stream_of(c)), 1u);
        const u32 a = heap(widget_action::size);
        gcall<entry::widget_action_init>(ctx, a);
        Bytes b;
        b.word(3).text(name).word(0).word(0).word(0).raw({1}).f32(1.0f).word(0).f32(0.0f);
        EXPECT_EQ(gcall<entry::widget_action_read>(ctx, a, stream_of(b)), 1u);
        return a;
    }
    void actions_give(u32 w, const std::vector<u32>& as) {
        gcall<entry::widget_actions_reserve>(ctx, w, (u32)as.size());
        for (u32 i = 0; i < as.size(); ++i) wr32(get(w, widget::actions) + 4 * i, as[i]);
        set(w, widget::action_count, (u8)as.size());
    }
    // Runs the label's (or, with `cvar`, the console-variable label's) resolution on `in`.
    Params resolve(u32 w, u32 mask, const Params& in, bool cvar = false) {
        // The parameters lie one after another in guest memory: the rectangle at +0 to +15, then
        // one word each up to the slot at +48, 52 bytes in all. The resolution gets an address for
        // each and changes the values in place.
        const u32 p = heap(0x40);
        for (u32 i = 0; i < 4; ++i) wrf(p + 4 * i, in.rect[i]);
        wrf(p + 16, in.speed), wrf(p + 20, in.ox), wrf(p + 24, in.oy), wrf(p + 28, in.scale);
        wr32(p + 32, in.colour), wr32(p + 36, in.mode), wr32(p + 40, in.options), wr32(p + 44, in.text);
        wr32(p + 48, (u32)in.slot);
        if (cvar) {
            // The console-variable label's resolution takes no address for the speed, so +16 is
            // not passed and the speed keeps its starting value.
            gcall<entry::cvar_text_resolve>(ctx, w, mask, p, p + 20, p + 24, p + 28, p + 32, p + 36, p + 40, p + 44, p + 48);
        } else {
            gcall<entry::text_widget_resolve>(ctx, w, mask, p, p + 16, p + 20, p + 24, p + 28, p + 32, p + 36, p + 40, p + 44,
                                              p + 48);
        }
        Params out{};
        for (u32 i = 0; i < 4; ++i) out.rect[i] = rdf(p + 4 * i);
        out.speed = rdf(p + 16), out.ox = rdf(p + 20), out.oy = rdf(p + 24), out.scale = rdf(p + 28);
        out.colour = rd32(p + 32), out.mode = rd32(p + 36), out.options = rd32(p + 40), out.text = rd32(p + 44);
        out.slot = (i32)rd32(p + 48);
        return out;
    }
    // A box 40 wide with its left edge at 10, scale 1, an opaque colour with alpha in the top
    // byte, no text and no font. Expected values in the tests count from these.
    static Params start() { return Params{{10, 0, 50, 20}, 0, 0, 0, 1, 0xFF112233u, 1, 0, 0, -1}; }
    u32 curves_ = 0;
};

TEST_F(TextResolveTest, TriggersApplyInOrderWhereTheirStateBitsMeetTheMask) {
    const u32 w = label();
    // The offset asks for bit 4 and the others for STATE, so a mask of STATE alone skips the
    // offset and applies the rest in list order. It stands before the width, which matters once
    // both apply.
    triggers_give(w, {trigger_of(ui_widgets::CHANGE_OFFSET, {5, 7}, 4), trigger_of(ui_widgets::CHANGE_COLOUR, {1, 0, 0, 1}),
                      trigger_of(ui_widgets::CHANGE_COLOUR, {0, 1, 0, 0.5f}), trigger_of(ui_widgets::CHANGE_ALPHA_SCALE, {0.5f}),
                      trigger_of(ui_widgets::CHANGE_SCALE, {2}), trigger_of(ui_widgets::CHANGE_WIDTH, {30})});
    const Params p = resolve(w, STATE, start());
    EXPECT_EQ(p.rect[0], 10.0f) << "the offset's state bit is not in the mask";
    EXPECT_EQ(p.rect[1], 0.0f);
    EXPECT_EQ(p.rect[2], 40.0f);
    // The later colour wins (alpha 0.5 × 255 rounds to 128), then its alpha is halved.
    EXPECT_EQ(p.colour, 0x4000FF00u);
    EXPECT_EQ(p.scale, 2.0f);
    // With both bits set the offset moves the left edge from 10 to 15 first, and the width of 30
    // then puts the right edge at 45 instead of 40.
    const Params q = resolve(w, STATE | 4, start());
    EXPECT_EQ(q.rect[0], 15.0f);
    EXPECT_EQ(q.rect[1], 7.0f);
    EXPECT_EQ(q.rect[2], 45.0f) << "a width counts from the moved left edge";
    EXPECT_EQ(rdf(w + widget::rect), 0.0f) << "the widget itself is not changed";
}

TEST_F(TextResolveTest, TextAndFontTriggersTakeOnlyValuesOfTheirShape) {
    // Puts "Local" under the number 9, which the text-hash case below gives as its word value.
    localized_put(0x0033155F, 9, "Local");
    struct Case {
        const char* what;
        TextChange change;
        u32 kind;  // 6 wide text, 7 narrow text, 1 word, 3 float
        std::string value;
        std::string text;  // the text after the resolution ("" for none)
        i32 slot;
        float x0;
    };
    const Case cases[] = {
        {"a wide literal", ui_widgets::CHANGE_TEXT_LITERAL, 6, "Lit", "Lit", -1, 10},
        {"a narrow value is no literal", ui_widgets::CHANGE_TEXT_LITERAL, 7, "Lit", "", -1, 10},
        {"a font named in any case", ui_widgets::CHANGE_FONT_NAME, 7, "main", "", 0, 10},
        {"a font name must be narrow", ui_widgets::CHANGE_FONT_NAME, 6, "main", "", -1, 10},
        {"a text hash in the label's group", ui_widgets::CHANGE_TEXT_ID, 1, "9", "Local", -1, 10},
        {"one float is no offset", ui_widgets::CHANGE_OFFSET, 3, "5", "", -1, 10},
    };
    // Each case gets a fresh label with a single trigger, so a value of the wrong shape shows as
    // unchanged parameters: no text, slot -1 and the left edge still at 10.
    for (const Case& c : cases) {
        const u32 w = label();
        const u32 t = heap(trigger::size);
        gcall<entry::trigger_init>(ctx, t);
        // The value is stored through the setter of its kind, which gives the trigger its shape.
        // The same characters can thus be accepted or ignored depending on this choice, as with
        // "Lit" as wide and as narrow text.
        if (c.kind == 6) gcall<entry::trigger_set_wide_text>(ctx, t, wtext(ctx, c.value));
        if (c.kind == 7) gcall<entry::trigger_set_text>(ctx, t, text8(c.value));
        if (c.kind == 1) gcall<entry::trigger_set_word>(ctx, t, (u32)std::stoul(c.value));
        if (c.kind == 3) gcall<entry::trigger_set_float>(ctx, t, std::stof(c.value));
        set(t, trigger::state_mask, STATE);
        set(t, trigger::effect, (u32)c.change);
        triggers_give(w, {t});
        const Params p = resolve(w, STATE, start());
        EXPECT_EQ(wide_at(p.text), c.text) << c.what;
        EXPECT_EQ(p.slot, c.slot) << c.what;
        EXPECT_EQ(p.rect[0], c.x0) << c.what;
    }
}

TEST_F(TextResolveTest, AnimationsScaleMoveAndRecolour) {
    struct Case {
        const char* what;
        std::vector<std::pair<TextChange, std::vector<float>>> triggers, actions;
        bool cvar;
        float x0, x1, scale;
        u32 colour;
    };
    const auto off = ui_widgets::CHANGE_RELATIVE_OFFSET;
    // The box is 40 wide from 10. A relative offset of 1 moves it by 100 to 110 and 150, so the
    // default reference width is 100, and 0.5 moves it by 50. Half of alpha 255 is 127.5, which
    // rounds to 128, or 0x80. Scales multiply: 2 times 1.5 is 3.
    const Case cases[] = {
        {"a colour without alpha keeps the alpha", {}, {{ui_widgets::CHANGE_COLOUR, {1, 0, 0, 0}}}, false, 10, 50, 1, 0xFFFF0000u},
        {"alpha scaled by a half rounds away from zero", {}, {{ui_widgets::CHANGE_ALPHA_SCALE, {0.5f}}}, false, 10, 50, 1, 0x80112233u},
        {"a width scale of 0 collapses at the left edge", {}, {{ui_widgets::CHANGE_WIDTH_SCALE, {0}}}, false, 10, 10, 1, 0xFF112233u},
        {"a scale animation multiplies the trigger's", {{ui_widgets::CHANGE_SCALE, {2}}}, {{ui_widgets::CHANGE_SCALE, {1.5f}}}, false,
         10, 50, 3, 0xFF112233u},
        {"the console-variable label has no scale animation", {{ui_widgets::CHANGE_SCALE, {2}}},
         {{ui_widgets::CHANGE_SCALE, {1.5f}}}, true, 10, 50, 2, 0xFF112233u},
        {"a relative offset without a plain root uses the default size", {{off, {1, 0}}}, {}, false, 110, 150, 1, 0xFF112233u},
        {"an animated relative offset too", {}, {{off, {0.5f, 0}}}, true, 60, 100, 1, 0xFF112233u},
    };
    // Actions are built anew for each case, and each plays a one-key curve, so its value does not
    // depend on how far the frame time has moved it.
    for (const Case& c : cases) {
        const u32 w = c.cvar ? cvar_label() : label();
        std::vector<u32> ts, as;
        for (const auto& [change, v] : c.triggers) ts.push_back(trigger_of(change, v));
        for (const auto& [change, v] : c.actions) as.push_back(action_of(change, v));
        triggers_give(w, ts);
        actions_give(w, as);
        const Params p = resolve(w, STATE, start(), c.cvar);
        EXPECT_EQ(p.rect[0], c.x0) << c.what;
        EXPECT_EQ(p.rect[2], c.x1) << c.what;
        EXPECT_EQ(p.scale, c.scale) << c.what;
        EXPECT_EQ(p.colour, c.colour) << c.what;
    }
}

TEST_F(TextResolveTest, AParentsAnimationsMoveItsLabelsAndAnInactiveOneIsRewound) {
    // The label under test has no trigger or action of its own here; any movement comes from its
    // parent's action.
    const u32 parent = label(), w = label();
    set(w, widget::parent, parent);
    const u32 move = action_of(ui_widgets::CHANGE_OFFSET, {3, 4});
    actions_give(parent, {move});
    // The parent's offset (3, 4) is added to the label's box: the left edge goes from 10 to 13 and
    // the bottom from 20 to 24.
    const Params p = resolve(w, STATE, start());
    EXPECT_EQ(p.rect[0], 13.0f);
    EXPECT_EQ(p.rect[3], 24.0f);
    set(move, widget_action::time, 0.5f);
    set(move, widget_action::delay, 2.0f);
    // Mask 8 shares no bit with the curve's STATE. The resolution then leaves the label in place
    // and also rewinds the action: its time returns to 0 and the remaining delay is filled again
    // from the full delay of 2.
    const Params q = resolve(w, 8u, start());
    EXPECT_EQ(q.rect[0], 10.0f) << "not active under this mask";
    EXPECT_EQ(get(move, widget_action::time), 0.0f);
    EXPECT_EQ(get(move, widget_action::delay_left), 2.0f);
}
}  // namespace
}  // namespace ui_text_draw_resolve_unit_test
