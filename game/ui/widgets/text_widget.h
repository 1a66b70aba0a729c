// The two text label classes of the UI: the general label (type 1002), which shows a UTF-16 text
// of its own or a localized one named by a group and a text hash, and the console-variable label
// (type 1005), which picks its text and colour from a list of items by the value of an integer
// console variable. Both follow the Widget part with their own fields, laid out as the guest has
// them, and both hand their draw parameters to the same kind of per-draw resolution, where the
// widget's triggers and animations may change them for one draw.
#pragma once
#include "game/ui/widgets/widget_anim.h"

// ---- TextWidget ----------------------------------------------------------------------------------
namespace text_widget {
constexpr u32 text_bounds = widget::size;  // the box the text takes once laid out (x0, y0, x1, y1)
constexpr Field<u32, 172> own_text;        // UTF-16 units from operator new[], or 0
constexpr Field<u32, 176> own_capacity;    // in units
constexpr Field<i32, 180> font_slot;       // -1 until resolved
constexpr Field<u32, 184> font_hash;       // hash_path of the font's name, 0 for none
constexpr Field<u32, 188> text_id;         // 0 for none
constexpr Field<u32, 192> text_group;
constexpr Field<u32, 196> options;
constexpr Field<u8, 200> scrolling;        // 1 while the marquee runs
constexpr Field<float, 204> offset_x;
constexpr Field<float, 208> offset_y;
constexpr Field<float, 212> scale;
constexpr Field<float, 216> scroll_speed;  // 0: the text stands still
constexpr Field<float, 220> scroll_position;
constexpr Field<float, 224> line_spacing;
constexpr Field<u32, 228> text_object;     // a recorded text batch, or 0
constexpr Field<u32, 232> text_object_state;  // the state mask it was recorded for
constexpr u32 size = 236;
static_assert(fields_fit(size, own_text, own_capacity, font_slot, font_hash, text_id, text_group, options, scrolling, offset_x,
                         offset_y, scale, scroll_speed, scroll_position, line_spacing, text_object, text_object_state));
static_assert(text_bounds + 16 == own_text.offset);
constexpr u32 TYPE_ID = 1002;
constexpr u32 DEFAULT_GROUP = 0x0033155F;
// Option bits the label itself reads or sets; the others go to the text drawing as they are.
constexpr u32 OPT_CENTRE_X = 0x4, OPT_RIGHT = 0x8, OPT_BOTTOM = 0x20, OPT_CENTRE_Y = 0x40, OPT_WRAP = 0x80, OPT_IN_BOX = 0x100;
// A state mask with this bit draws the text through its recorded batch.
constexpr u32 STATE_CACHED = 0x10000;
}  // namespace text_widget

// ---- CvarTextWidget ------------------------------------------------------------------------------
namespace cvar_text {
constexpr u32 binding = widget::size;     // CvarBinding
constexpr Field<i32, 176> value;          // the variable's value as last read
constexpr Field<i32, 180> font_slot;      // -1 until resolved
constexpr Field<u32, 184> font_hash;
constexpr Field<float, 188> offset_x;
constexpr Field<float, 192> offset_y;
constexpr Field<float, 196> scale;
constexpr Field<u32, 200> options;
constexpr Field<u32, 204> item_count;
constexpr Field<u32, 208> item_capacity;
constexpr Field<u32, 212> items;          // item_capacity items from operator new[], or 0
constexpr Field<u32, 216> text_group;     // of the item chosen last
constexpr Field<u32, 220> text_id;
constexpr u32 colour = 224;               // four floats, alpha last
constexpr u32 size = 240;
static_assert(binding + cvar_binding::size == value.offset);
static_assert(fields_fit(size, value, font_slot, font_hash, offset_x, offset_y, scale, options, item_count, item_capacity, items,
                         text_group, text_id));
constexpr u32 TYPE_ID = 1005;
// The comparisons an item's test kind selects (TEST_UNKNOWN: a kind no comparison has, and the
// item never passes).
enum Test : u8 { TEST_UNKNOWN = 0, EQUAL, ALWAYS, LESS, LESS_EQUAL, GREATER, GREATER_EQUAL, NOT_EQUAL };
// A comparison with the constant of the image that is its test kind.
struct TestNumber {
    const GuestVar<u32>* kind;
    Test test;
};
// The comparison that test kind `kind` selects in `table`.
template <size_t N>
Test test_numbered(u32 kind, const TestNumber (&table)[N]) {
    for (const TestNumber& t : table)
        if (t.kind->get() == kind) return t.test;
    return TEST_UNKNOWN;
}
// CvarTextItem
namespace item {
constexpr Field<i32, 0> value;
constexpr Field<u32, 4> test;
constexpr Field<u32, 8> text_group;
constexpr Field<u32, 12> text_id;
constexpr u32 colour = 16;
constexpr u32 size = 32;
static_assert(fields_fit(size, value, test, text_group, text_id));
}  // namespace item
}  // namespace cvar_text

namespace ui_widgets {
// The changes an effect number can make to a text draw's parameters; each routine's constants of
// the image give the number of each change it makes (CHANGE_NONE: a number none of them has).
enum TextChange : u8 {
    CHANGE_NONE = 0,
    CHANGE_OFFSET,
    CHANGE_COLOUR,
    CHANGE_DRAW_MODE,
    CHANGE_WIDTH,
    CHANGE_HEIGHT,
    CHANGE_TEXT_LITERAL,
    CHANGE_OFFSET_X,
    CHANGE_OFFSET_Y,
    CHANGE_OPTIONS,
    CHANGE_TEXT_ID,
    CHANGE_SCALE,
    CHANGE_FONT_NAME,
    CHANGE_ALPHA_SCALE,
    CHANGE_SCROLL_SPEED,
    CHANGE_RELATIVE_OFFSET,
    CHANGE_WIDTH_SCALE,
    CHANGE_HEIGHT_SCALE,
};
// The parameters of one text draw, which triggers and animations change before the draw.
struct TextDraw {
    float rect[4];
    float scroll_speed, offset_x, offset_y, scale;
    u32 colour, mode, options, text;
    i32 font_slot;
};
// The four colour channels as one word (alpha in the top byte), each scaled and rounded.
u32 text_colour_pack(const float channels[4]);
// The draw parameters after the widget's triggers and animations (and its parent's animations);
// `label` is true for a TextWidget, false for a CvarTextWidget.
void text_draw_resolve(CpuContext& ctx, u32 w, u32 mask, TextDraw& p, bool label);
// The same resolution as a draw asks for it: the parameters laid out in a guest frame and handed
// by address to the label's or the variable label's resolution entry, then read back.
void text_draw_resolve_by_entry(CpuContext& ctx, u32 w, u32 mask, TextDraw& p, bool label);
// The text a label shows: its own, else its localized one, else none (0).
u32 text_widget_text(CpuContext& ctx, u32 w);
// Reads a font name (at most 1024 bytes with its NUL) from the stream: its hash_path.
u32 stream_font_name_hash(CpuContext& ctx, u32 s);
// The label's font slot, found by its hash the first time a font of that name is there.
i32 text_widget_font(CpuContext& ctx, u32 w);
}  // namespace ui_widgets
