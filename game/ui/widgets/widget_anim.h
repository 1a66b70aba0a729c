// Keyed animation curves, the actions that play them on a widget, and their evaluation.
//
// A curve is a shared resource registered by the hash of its name; an action belongs to one
// widget and carries its own play state (time, remaining delay, the frame it last advanced in).
#pragma once
#include <cmath>
#include "game/libcxx/cxx_new.h"
#include "game/ui/widgets/widget_records.h"

// ---- WidgetAnimCurve ---------------------------------------------------------------------------
namespace anim_curve {
constexpr Field<u32, 0> trigger_mask;  // widget state bits that make an action on it active
constexpr Field<u32, 4> effect;        // the draw parameter driven, a number of the widget class
constexpr Field<u32, 8> value_kind;    // 0 to 5: picks the element size
constexpr Field<u32, 12> key_count;    // at least 1 for a loaded curve
constexpr Field<u32, 16> key_times;    // key_count floats, in units of the length, rising
constexpr Field<u32, 20> key_values;   // key_count elements of the kind's size, or 0
constexpr Field<float, 24> length;
constexpr Field<u32, 28> flags;
constexpr Field<u32, 32> name_key;     // hash_path of the name: the registry's key
constexpr u32 size = 36;
static_assert(fields_fit(size, trigger_mask, effect, value_kind, key_count, key_times, key_values, length, flags, name_key));
constexpr u32 LOOP = 1, INTERPOLATE = 2, PING_PONG = 4, RUN_TO_END = 8;
constexpr u32 LAST_KIND = 5;
}  // namespace anim_curve

// ---- WidgetAction ------------------------------------------------------------------------------
namespace widget_action {
// A ConditionSet comes first: the start conditions.
constexpr Field<u32, 16> curve;
constexpr Field<float, 20> time;
constexpr Field<float, 24> speed;
constexpr Field<u32, 28> last_frame;
constexpr Field<float, 32> delay;
constexpr Field<float, 36> delay_left;
constexpr Field<u8, 40> restart_on_resume;
constexpr Field<u8, 41> triggered;
constexpr u32 size = 44;
static_assert(fields_fit(size, curve, time, speed, last_frame, delay, delay_left, restart_on_resume, triggered));
}  // namespace widget_action

namespace ui_widgets {
// Where an action stands on its curve this frame: the two keys to blend and how far between.
struct AnimPosition {
    u32 index0 = 0, index1 = 0;
    float fraction = 0.0f;
};
// How long the action's curve plays at its speed: |length / speed|, 0 without a curve or speed.
float anim_play_length(u32 action);
// Advances the action at most once per frame and finds its keys; false without a curve.
bool anim_locate(u32 action, AnimPosition& out);
// Bytes of one key value of a curve's kind (0 above the last kind).
u32 anim_element_size(u32 kind);
// The four floats the colour evaluation gives.
void anim_eval_colour(u32 action, float out[4]);
// Whether the condition set holds.
bool condition_set_holds(CpuContext& ctx, u32 set);
}  // namespace ui_widgets

// ---- Corners: a rectangle of the UI by its corners --------------------------------------------
// Left, top, right, bottom: the bounds every widget keeps and what a bounds operation answers.
// The spans are right - left and bottom - top; width and height are their sizes.
namespace corners {
constexpr Field<float, 0> left;
constexpr Field<float, 4> top;
constexpr Field<float, 8> right;
constexpr Field<float, 12> bottom;
constexpr u32 size = 16;
static_assert(fields_fit(size, left, top, right, bottom));
inline float span_x(u32 r) { return get(r, right) - get(r, left); }
inline float span_y(u32 r) { return get(r, bottom) - get(r, top); }
inline float width(u32 r) { return std::fabs(span_x(r)); }
inline float height(u32 r) { return std::fabs(span_y(r)); }
}  // namespace corners

// ---- Widget: the base of every UI element ------------------------------------------------------
namespace widget {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> type_id;
constexpr u32 colour = 8;                 // four floats
constexpr Field<u32, 24> children;        // array of child pointers, or 0
constexpr Field<u16, 28> child_count;
constexpr Field<u16, 30> child_capacity;
constexpr u32 points = 32;                // two pairs of words
constexpr Field<u32, 48> point_count;
constexpr Field<u32, 52> key;
constexpr Field<u32, 56> mode;
constexpr u32 visibility = 60;            // ConditionSet
constexpr Field<u32, 76> flags;
constexpr Field<u32, 80> mode_a;
constexpr Field<u32, 84> mode_b;
constexpr u32 mode_params = 88;           // two words
constexpr u32 bounds = 96;                // x0, y0, x1, y1
constexpr u32 rect = 112;                 // x0, y0, x1, y1
constexpr Field<u32, 128> triggers;
constexpr Field<u8, 132> trigger_count;
constexpr Field<u8, 133> trigger_capacity;
constexpr Field<u32, 136> actions;
constexpr Field<u8, 140> action_count;
constexpr Field<u8, 141> action_capacity;
constexpr Field<u32, 144> id;
constexpr Field<u32, 148> parent;
constexpr Field<u32, 152> flags2;
constexpr u32 size = 156;
static_assert(fields_fit(size, vtable, type_id, children, child_count, child_capacity, point_count, key, mode, flags, mode_a,
                         mode_b, triggers, trigger_count, trigger_capacity, actions, action_count, action_capacity, id, parent,
                         flags2));
static_assert(visibility + condition_set::size == flags.offset);
// The same words as layout and movement name them: the anchor number of each axis, where the
// pivot lies in the layout rectangle (fractions of its width and height) and the scale flags.
constexpr Field<u32, mode_a.offset> anchor_x;
constexpr Field<u32, mode_b.offset> anchor_y;
constexpr Field<float, mode_params> pivot_x;
constexpr Field<float, mode_params + 4> pivot_y;
constexpr Field<u32, flags2.offset> scale_flags;
// The bounds' first corner: where the widget stands.
constexpr Field<float, bounds> bounds_left;
constexpr Field<float, bounds + 4> bounds_top;
constexpr u32 SF_X_BY_X = 0x1, SF_X_BY_Y = 0x2, SF_Y_BY_X = 0x4, SF_Y_BY_Y = 0x8;
constexpr u32 WF_HIDDEN_BY_CONDITION = 0x100;
constexpr u32 WF_HIDDEN = 0x200;
constexpr u32 DEFAULT_MODE = 1;
// Operations of every widget class at places its callers fix: the freeing destructor, the draw,
// the preparation the opening runs before its layout (the base puts the widget and its subtree
// back to how they started), the per-frame update (the frame time in f12), the bounds setter, and
// the child count and child by index that every walk over a widget's children goes through.
inline constexpr VOff destroy_and_free = 0x04_vb;
inline constexpr VOff draw = 0x08_vb;             // a0 widget, a1 the draw pass
inline constexpr VOff prepare_open = 0x0C_vb;
inline constexpr VOff update = 0x10_vb;
inline constexpr VOff child_count_get = 0x78_vb;
inline constexpr VOff child_at = 0x7C_vb;
inline constexpr VOff bounds_set = 0x30_vb;       // a1 the rectangle x0, y0, x1, y1
}  // namespace widget

namespace ui_widgets {
// Sets (`on`) or clears `bits` in the widget's flag word.
inline void flags_put(u32 w, u32 bits, bool on) {
    const u32 f = get(w, widget::flags);
    set(w, widget::flags, on ? (f | bits) : (f & ~bits));
}
// Calls the operation at byte offset `slot` of the widget's own table, for operations whose
// place in the table is a constant of the image; hands back v0.
template <typename... A>
inline u32 call_at_slot(CpuContext& ctx, u32 w, u32 slot, A... args) {
    return gcall_virtual_at(ctx, w, slot, args...);
}
// Destroys and frees each record of a pointer array through `destroy`, then the array; returns
// with the array pointer cleared.
template <typename Destroy>
inline void release_records(CpuContext& ctx, u32 w, u32 array_off, u32 count, Destroy destroy) {
    const u32 arr = rd32(w + array_off);
    if (arr == 0) return;
    for (u32 i = 0; i < count; ++i) {
        const u32 rec = rd32(arr + 4 * i);
        if (rec != 0) {
            destroy(rec);
            gcall<entry::cxx_operator_delete>(ctx, rec);
        }
        wr32(arr + 4 * i, 0);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, arr);
    wr32(w + array_off, 0);
}
}  // namespace ui_widgets
