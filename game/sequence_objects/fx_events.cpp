// The sequence events that drive the render effects: a beam segment laid between two points and
// aged with the node's clock, a full-screen colour fade, and the render-effect range pair set for
// the target's object (or for everything) and put back when the node stops.
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/conv.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 B = cut_event::size;
namespace segment_ev {
constexpr u32 start_point = B;
constexpr u32 end_point = B + 12;
constexpr Field<float, B + 24> duration;
constexpr u32 params = B + 28;  // the beam definition the registry entry points at while it lives
constexpr Field<u32, B + 120> serial;
constexpr Field<float, B + 124> last_update;
}  // namespace segment_ev
namespace fade_ev {
constexpr u32 colour = B;  // red, green, blue
constexpr Field<float, B + 12> duration;
constexpr Field<u32, B + 16> flags;
constexpr u32 TOWARDS = 0x1;       // else the fade back from the colour
constexpr u32 STOP_WITH_NODE = 0x2;
}  // namespace fade_ev
namespace range_ev {
constexpr Field<float, B + 0> a;
constexpr Field<float, B + 4> b;
constexpr Field<float, B + 8> saved_a;
constexpr Field<float, B + 12> saved_b;
constexpr Field<float, B + 16> saved_object_a;
constexpr Field<float, B + 20> saved_object_b;
constexpr Field<u32, B + 24> saved_object;
}  // namespace range_ev
namespace node {
constexpr Field<u8, 181> seeking;
constexpr Field<u8, 182> events_suppressed;
}  // namespace node
// The actor's object id for sequence events.
constexpr Field<u32, 24> actor_object_id;

// One colour component in the event's unit as a byte of the fade's colour word.
u32 colour_byte(float c) {
    const float v = c * entry::screen_fade_event_colour_scale.get(), half = entry::screen_fade_event_colour_round.get();
    return (u32)f32_to_i32(v > 0.0f ? v + half : v - half) & 0xFFu;
}
}  // namespace

// a0 = event, a1 = node: a segment with a length of time is added to the beam registry with the
// event's own definition block (its bank index looked up from its key) and aged at once.
GUEST_ENTRY_RULE(effect_segment_event_fire, calls * bank_find_index fxreg_add_segment *)
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_segment_event_fire) {
    const u32 ev = ctx.a0(), n = ctx.a1();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    const float d = get(ev, segment_ev::duration);
    if (d == 0.0f) return;
    const u32 def = ev + segment_ev::params;
    set(def, fxdef::fade_rate, entry::effect_segment_event_rate.get() / d);
    const u32 key = get(def, fxdef::texture_key);
    set(def, fxdef::bank_index, key != 0 ? (i32)gcall<entry::bank_find_index>(ctx, key) : fxdef::UNRESOLVED);
    if (const u32 e = gcall<entry::fxreg_add_segment>(ctx, ev + segment_ev::start_point, ev + segment_ev::end_point, def))
        set(ev, segment_ev::serial, get(e, fxent::serial));
    set(ev, segment_ev::last_update, get(ev, cut_event::time));
    gcall<entry::effect_segment_event_update>(ctx, ev, n);
}

// a0 = event, a1 = node: the segment ages by the node time since the last step, while its length
// of time lasts.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_segment_event_update) {
    const u32 ev = ctx.a0(), n = ctx.a1();
    const u32 serial = get(ev, segment_ev::serial);
    const float last = get(ev, segment_ev::last_update);
    if (serial == 0 || !(last < get(ev, cut_event::time) + get(ev, segment_ev::duration))) return;
    const float now = get(n, cutscene::elapsed);
    set(ev, segment_ev::last_update, now);
    gcall<entry::fxreg_entry_add_time>(ctx, serial, now - last);
}

// a0 = event: the segment leaves the registry.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_segment_event_stop) {
    const u32 ev = ctx.a0();
    if (const u32 serial = get(ev, segment_ev::serial)) {
        gcall<entry::fxreg_remove>(ctx, serial);
        set(ev, segment_ev::serial, 0u);
    }
}

// a0 = event, a1 = node: an opaque colour word from the three components; a fade fired late
// while seeking is shortened by how late it is, and one left with no length is dropped while the
// node holds its events back.
GUEST_ENTRY_RULE(screen_fade_event_fire, calls * screen_fade_cancel screen_fade_start)
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_fade_event_fire) {
    const u32 ev = ctx.a0(), n = ctx.a1();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    const u32 c = ev + fade_ev::colour;
    const u32 word = 0xFF000000u | colour_byte(rdf(c)) << 16 | colour_byte(rdf(c + 4)) << 8 | colour_byte(rdf(c + 8));
    const u32 kind = (get(ev, fade_ev::flags) & fade_ev::TOWARDS) != 0 ? 1u : 2u;
    float length = get(ev, fade_ev::duration);
    if (get(n, node::seeking) != 0) {
        length -= get(n, cutscene::elapsed) - get(ev, cut_event::time);
        if (length < 0.0f) length = 0.0f;
        if (get(n, node::events_suppressed) != 0 && length == 0.0f) return;
    }
    gcall<entry::screen_fade_cancel>(ctx);
    gcall<entry::screen_fade_start>(ctx, kind, word, length);
}

// a0 = event: the fade ends with the node when the event asks for it.
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_fade_event_stop) {
    if ((get(ctx.a0(), fade_ev::flags) & fade_ev::STOP_WITH_NODE) != 0) gcall<entry::screen_fade_cancel>(ctx);
}

// a0 = event: the base start, then the render effects' target depth state as the node found it:
// the two values (the plain pair), and the target with its two thresholds (the object's pair).
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_range_event_start) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_start_base>(ctx, ev);
    set(ev, range_ev::saved_a, entry::fx_depth_value_a.get());
    set(ev, range_ev::saved_b, entry::fx_depth_value_b.get());
    set(ev, range_ev::saved_object, (u32)entry::fx_depth_target_id.get());
    set(ev, range_ev::saved_object_a, entry::fx_depth_far.get());
    set(ev, range_ev::saved_object_b, entry::fx_depth_near.get());
}

// a0 = event: a fired event puts the saved state back.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_range_event_stop) {
    const u32 ev = ctx.a0();
    if (get(ev, cut_event::fired) == 0) return;
    gcall<entry::fx_target_depth_set_values>(ctx, get(ev, range_ev::saved_a), get(ev, range_ev::saved_b));
    gcall<entry::fx_target_depth_set_target>(ctx, get(ev, range_ev::saved_object), get(ev, range_ev::saved_object_a),
                                      get(ev, range_ev::saved_object_b));
}

// a0 = event, a1 = node: nothing at all while the cameras are switched off. A pair of zeros
// resets the state; else the pair goes to the target's object, or is the plain pair.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_range_event_fire) {
    const u32 ev = ctx.a0();
    if (entry::handler_visit_inhibit.get() != 0) return;
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    const float a = get(ev, range_ev::a), b = get(ev, range_ev::b);
    if (a == 0.0f && b == 0.0f) return void(gcall<entry::fx_target_depth_reset>(ctx));
    if (const u32 target = get(ev, cut_event::actor)) return void(gcall<entry::fx_target_depth_set_target>(ctx, get(target, actor_object_id), a, b));
    gcall<entry::fx_target_depth_reset>(ctx);
    gcall<entry::fx_target_depth_set_values>(ctx, a, b);
}
