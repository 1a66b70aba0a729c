// Sequence events that hand values outside the node: a curve run over a length of time into the
// target actor's float input (or its mean handed over once), a UI object started and clocked by
// the node, and a console variable set from text and put back when the node stops. The last two
// bring their own stored records.
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/engine/streams.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/resources/util/entries.h"
#include "game/resources/util/table_curves.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 B = cut_event::size;
namespace curve_ev {
constexpr u32 curve = B;
constexpr Field<float, B + table_curve::size> duration;
}  // namespace curve_ev
namespace ui_ev {
constexpr Field<u32, B> key;
constexpr Field<float, B + 4> value;  // kept with the record only
constexpr Field<float, B + 8> last_update;
constexpr u32 RECORD_OWN = 12;        // version word, key, value
}  // namespace ui_ev
namespace cvar_ev {
constexpr u32 value_text = B;  // heap string
constexpr u32 binding = B + 12;
constexpr Field<i32, B + 12> binding_type;
constexpr u32 saved = B + 32;  // typed value
constexpr Field<i32, B + 40> variable_type;
constexpr i32 BOOL = 0, INT = 1, FLOAT = 2;
}  // namespace cvar_ev
constexpr u32 SAMPLE_LIMIT = 1u << 20;
constexpr u32 CLASS_VERSION = 0;

// The actor's float input: the model and the prop actor take it; the other kinds ignore it.
void hand_value(CpuContext& ctx, u32 target, float v) {
    if (target == 0) return;
    switch (get(target, sactor::kind)) {
    case sactor::KIND_MODEL:
        gcall<entry::model_actor_set_instance_float>(ctx, target, v);
        break;
    case sactor::KIND_PROP:
        gcall<entry::prop_actor_set_instance_float>(ctx, target, v);
        break;
    default:
        break;
    }
}

// The trapezoid mean of the curve's samples over its whole range; an empty table has mean 0.
float sample_mean(u32 curve) {
    const u32 n = get(curve, table_curve::count), values = get(curve, table_curve::values);
    if (n == 0 || values == 0) return 0.0f;
    if (n == 1) return rdf(values);
    LoopBound bound("curve event mean", SAMPLE_LIMIT);
    float inner = 0.0f;
    for (u32 i = 1; i + 1 < n; ++i) {
        bound.step();
        inner += rdf(values + 4 * i);
    }
    const float ends = rdf(values) + rdf(values + 4 * (n - 1));
    constexpr float HALF = 0.5f;  // the trapezoid rule's weight of the two end samples
    return (HALF * ends + inner) / (float)(n - 1);
}

}  // namespace

// ---- Curve event -------------------------------------------------------------------------------
// a0 = event, a1 = node: with no length of time the curve's mean goes to the target at once.
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_event_fire) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    if (get(ev, curve_ev::duration) != 0.0f) return;
    const u32 actor = get(ev, cut_event::actor);
    hand_value(ctx, actor, sample_mean(ev + curve_ev::curve));
}

// a0 = event, a1 = node: while the length of time runs, the curve at the part of it that has
// passed goes to the target (the end itself included).
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_event_update) {
    const u32 ev = ctx.a0(), n = ctx.a1();
    gcall<entry::sequence_event_update_base>(ctx, ev);
    const float d = get(ev, curve_ev::duration), t = get(n, cutscene::elapsed) - get(ev, cut_event::time);
    if (!(d > 0.0f) || !(t <= d)) return;
    const u32 actor = get(ev, cut_event::actor);
    hand_value(ctx, actor, gcall_f<entry::float_curve_eval>(ctx, ev + curve_ev::curve, t / d));
}

// ---- UI object event ---------------------------------------------------------------------------
// a0 = event, a1 = node: the object catches up with the node's clock from the event's time, then
// is triggered.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_event_fire) {
    const u32 ev = ctx.a0(), n = ctx.a1();
    const u32 o = gcall<entry::ui_object_find>(ctx, get(ev, ui_ev::key), 1u);
    if (o == 0) return;
    const float time = get(ev, cut_event::time);
    set(ev, ui_ev::last_update, time);
    gcall_virtual(ctx, o, widget::update, get(n, cutscene::elapsed) - time);
    gcall_virtual(ctx, o, widget::draw, 1u);
}
// a0 = event, a1 = node: the object advances by the node time since the last step.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_event_update) {
    const u32 ev = ctx.a0(), n = ctx.a1();
    const u32 o = gcall<entry::ui_object_find>(ctx, get(ev, ui_ev::key), 1u);
    if (o == 0) return;
    const float now = get(n, cutscene::elapsed);
    gcall_virtual(ctx, o, widget::update, now - get(ev, ui_ev::last_update));
    set(ev, ui_ev::last_update, now);
}
// a0 = event: the object is triggered once more when the node stops.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_event_stop) {
    if (const u32 o = gcall<entry::ui_object_find>(ctx, get(ctx.a0(), ui_ev::key), 1u)) gcall_virtual(ctx, o, widget::draw, 1u);
}
// a0 = event: v0 = bytes of its chunk, header included.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_event_record_size) {
    ctx.v0() = gcall<entry::cutscene_event_size>(ctx, ctx.a0()) + ui_ev::RECORD_OWN;
}
// a0 = event, a1 = stream.
GUEST_ENTRY_RULE(ui_object_event_write, calls stream_write_u32 * stream_write_u32 stream_write_f32)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_event_write) {
    const u32 ev = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, CLASS_VERSION);
    gcall<entry::record_write_common>(ctx, ev, s);
    gcall<entry::stream_write_u32>(ctx, s, get(ev, ui_ev::key));
    gcall<entry::stream_write_f32>(ctx, s, get(ev, ui_ev::value));
}
// a0 = event, a1 = chunk header, a2 = stream: the class version is read past.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_event_read_stream) {
    const u32 ev = ctx.a0(), header = ctx.a1(), s = ctx.a2();
    stream_word(ctx, s);
    gcall<entry::cutscene_event_read_stream>(ctx, ev, header, s);
    set(ev, ui_ev::key, stream_word(ctx, s));
    gcall<entry::stream_read_u32>(ctx, s, ui_ev::value.at(ev));
}

// ---- Console variable event --------------------------------------------------------------------
// a0 = event: the base start, then the variable's value as the node found it, kept as a typed
// value; a binding that found no variable keeps nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_variable_event_start) {
    const u32 ev = ctx.a0(), bind = ev + cvar_ev::binding, saved = ev + cvar_ev::saved;
    gcall<entry::sequence_event_start_base>(ctx, ev);
    const i32 type = get(ev, cvar_ev::binding_type);
    GuestFrame frame(ctx, 4);
    const u32 out = frame.at(0);
    wr32(out, 0);
    switch (type) {
    case cvar_ev::INT:
        set(ev, cvar_ev::variable_type, type);
        gcall<entry::widget_cvar_read_int>(ctx, bind, out);
        gcall<entry::typed_value_set_int>(ctx, saved, rd32(out));
        break;
    case cvar_ev::FLOAT:
        set(ev, cvar_ev::variable_type, type);
        gcall<entry::widget_cvar_read_float>(ctx, bind, out);
        gcall<entry::typed_value_set_float>(ctx, saved, rdf(out));
        break;
    case cvar_ev::BOOL:
        set(ev, cvar_ev::variable_type, type);
        gcall<entry::widget_cvar_read_bool>(ctx, bind, out);
        gcall<entry::typed_value_set_bool>(ctx, saved, (u32)rd8(out));
        break;
    default:
        break;
    }
}
// a0 = event, a1 = node: the text is parsed as the variable's type; text that does not parse
// leaves the variable as it is. No base activation.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_variable_event_fire) {
    const u32 ev = ctx.a0(), bind = ev + cvar_ev::binding;
    const u32 text = get(ev + cvar_ev::value_text, heap_string::data);
    GuestFrame frame(ctx, 4);
    const u32 out = frame.at(0);
    wr32(out, 0);
    switch (get(ev, cvar_ev::variable_type)) {
    case cvar_ev::INT:
        if (gcall<entry::str_parse_int>(ctx, text, out, 0u) != 0) gcall<entry::widget_cvar_write_int>(ctx, bind, rd32(out));
        break;
    case cvar_ev::BOOL:
        if (gcall<entry::str_parse_bool>(ctx, text, out) != 0) gcall<entry::widget_cvar_write_bool>(ctx, bind, (u32)rd8(out));
        break;
    case cvar_ev::FLOAT:
        if (gcall<entry::str_parse_float>(ctx, text, out) != 0) gcall<entry::widget_cvar_write_float>(ctx, bind, rdf(out));
        break;
    default:
        break;
    }
}
// a0 = event: the kept value goes back (whether or not the event fired).
GUEST_FUNCTION_ENTRY_UNKNOWN(console_variable_event_stop) {
    const u32 ev = ctx.a0(), bind = ev + cvar_ev::binding, saved = ev + cvar_ev::saved;
    switch (get(ev, cvar_ev::variable_type)) {
    case cvar_ev::INT:
        gcall<entry::widget_cvar_write_int>(ctx, bind, get(saved, typed_value::word));
        break;
    case cvar_ev::BOOL:
        gcall<entry::widget_cvar_write_bool>(ctx, bind, (u32)get(saved, typed_value::flag));
        break;
    case cvar_ev::FLOAT:
        gcall<entry::widget_cvar_write_float>(ctx, bind, get(saved, typed_value::real));
        break;
    default:
        break;
    }
}
// a0 = event: v0 = bytes of its chunk, header included.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_variable_event_record_size) {
    const u32 ev = ctx.a0();
    // The base event's size, the text's, then the binding's.
    const u32 base = gcall<entry::cutscene_event_size>(ctx, ev);
    const u32 text = heap_string_padded(ev + cvar_ev::value_text);
    const u32 binding = gcall<entry::widget_cvar_binding_size>(ctx, ev + cvar_ev::binding);
    ctx.v0() = base + text + binding + 4u;
}
// a0 = event, a1 = stream.
GUEST_ENTRY_RULE(console_variable_event_write, calls stream_write_u32 record_write_common stream_write_string_padded *)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_variable_event_write) {
    const u32 ev = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, CLASS_VERSION);
    gcall<entry::record_write_common>(ctx, ev, s);
    gcall<entry::stream_write_string_padded>(ctx, s, ev + cvar_ev::value_text);
    gcall<entry::widget_cvar_binding_write>(ctx, ev + cvar_ev::binding, s);
}
// a0 = event, a1 = chunk header, a2 = stream: the binding's reader also finds the variable.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_variable_event_read_stream) {
    const u32 ev = ctx.a0(), header = ctx.a1(), s = ctx.a2();
    stream_word(ctx, s);
    gcall<entry::cutscene_event_read_stream>(ctx, ev, header, s);
    gcall<entry::stream_read_string_copy>(ctx, s, ev + cvar_ev::value_text);
    gcall<entry::widget_cvar_binding_read>(ctx, ev + cvar_ev::binding, s);
}
