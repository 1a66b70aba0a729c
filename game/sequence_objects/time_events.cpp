// Sequence events with no actor to steer: a clock speed kept from the event until the node
// stops, a game event id handed to the timed dispatch, the rewind that makes a span of the
// node's events due again (so the span repeats), and the subtitle shown on the node until the
// next one or for a length.
#include "game/engine/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/conv.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 B = cut_event::size;
namespace scale_ev {
constexpr Field<float, B> scale;
constexpr Field<float, B + 4> saved;
}  // namespace scale_ev
namespace id_ev {
constexpr Field<u16, B> id;
constexpr u16 NONE = 0xFFFF;
}  // namespace id_ev
namespace rewind_ev {
constexpr Field<float, B> loop_length;
constexpr Field<i32, B + 4> reference;  // -1: none
}  // namespace rewind_ev
namespace subtitle_ev {
constexpr Field<u32, B> text;
constexpr Field<float, B + 4> length;  // 0: until the next subtitle
}  // namespace subtitle_ev
// The node's fields these events touch (its playback code names the same places).
namespace node {
constexpr Field<u32, 168> subtitle_text;
constexpr Field<float, 172> subtitle_start;
constexpr Field<float, 176> subtitle_end;
constexpr Field<u8, 181> seeking;
constexpr Field<u8, 182> events_suppressed;
}  // namespace node
constexpr u32 NO_SENDER = 999;
constexpr u32 SUBTITLE_TYPE = 15;
constexpr u32 EVENT_LIMIT = 1u << 20;

// Event `i` of the node's array, or 0 outside it.
u32 event_at(u32 n, u32 i) {
    const u32 events = get(n, cutscene::events);
    return events != 0 && i < get(n, cutscene::event_capacity) ? rd32(events + 4 * i) : 0u;
}
}  // namespace

// a0 = event: the base start, and the clock's scale kept for the stop (0 while the clock ignores
// its scale).
GUEST_FUNCTION_ENTRY_UNKNOWN(time_scale_event_start) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_start_base>(ctx, ev);
    set(ev, scale_ev::saved, entry::paused.get() != 0 ? 0.0f : entry::time_scale.get());
}
// a0 = event: the kept scale comes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(time_scale_event_stop) { entry::time_scale.set(get(ctx.a0(), scale_ev::saved)); }
// a0 = event, a1 = node.
GUEST_FUNCTION_ENTRY_UNKNOWN(time_scale_event_fire) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    entry::time_scale.set(get(ev, scale_ev::scale));
}

// a0 = event, a1 = node: the id goes out when the game flow lets game events fire and the node
// does not hold them back; while seeking it carries how late it is (a negative delay).
GUEST_ENTRY_RULE(game_event_id_event_fire, calls event_fire_id sequence_event_fire_base)
GUEST_FUNCTION_ENTRY_UNKNOWN(game_event_id_event_fire) {
    const u32 ev = ctx.a0(), n = ctx.a1();
    const u16 id = get(ev, id_ev::id);
    if (id != id_ev::NONE && entry::session_word.get() != 0 && get(n, node::events_suppressed) == 0) {
        const float delay = get(n, node::seeking) != 0 ? get(ev, cut_event::time) - get(n, cutscene::elapsed) : 0.0f;
        gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, (u32)id, NO_SENDER, delay);
    }
    gcall<entry::sequence_event_fire_base>(ctx, ev);
}
// a0 = event, a1 = node: the id is given back to the dispatch and forgotten.
GUEST_FUNCTION_ENTRY_UNKNOWN(game_event_id_event_release) {
    const u32 ev = ctx.a0();
    gcall<entry::event_id_clear>(ctx, entry::timed_event_dispatch, (u32)get(ev, id_ev::id));
    set(ev, id_ev::id, id_ev::NONE);
}

// a0 = event, a1 = node: the span ends at the event's time and starts a loop length before it,
// or at the referenced event. Each event of the span (this one too) becomes due again one whole
// number of spans later, counted from where the clock is. Only the events of the rewind's own
// target move when it has one. A reference outside the array, or to an empty entry, counts as
// none.
GUEST_FUNCTION_ENTRY_UNKNOWN(rewind_event_fire) {
    const u32 ev = ctx.a0(), n = ctx.a1();
    const float end = get(ev, cut_event::time);
    const i32 ref = get(ev, rewind_ev::reference);
    const u32 referenced = ref >= 0 ? event_at(n, (u32)ref) : 0u;
    float start;
    if (referenced != 0) {
        start = get(referenced, cut_event::time);
        const float len = end - start;
        set(ev, rewind_ev::loop_length, len > 0.0f ? len : 0.0f);
    } else {
        start = end - get(ev, rewind_ev::loop_length);
    }
    const float span = end - start;
    const float elapsed = get(n, cutscene::elapsed);
    float next = end;
    if (span != 0.0f) {
        const float k = entry::rewind_event_round.get();
        float q = (elapsed - end) / span;
        q = q > 0.0f ? q + k : q - k;
        next = i32_to_f32(f32_to_i32(q)) * span + end;
        if (elapsed >= next + span) next += span;
    }
    const u32 target = get(ev, cut_event::actor);
    LoopBound bound("rewind event", EVENT_LIMIT);
    for (u32 i = 0; i < get(n, cutscene::event_capacity); ++i) {
        bound.step();
        const u32 other = event_at(n, i);
        if (other == 0 || (target != 0 && get(other, cut_event::actor) != target)) continue;
        gcall<entry::sequence_event_time_shift>(ctx, other, next, start);
    }
}

// a0 = event, a1 = node: the subtitle lasts until the next subtitle event after this one (or the
// node's end), cut short by the event's length when it has one.
GUEST_FUNCTION_ENTRY_UNKNOWN(subtitle_event_fire) {
    const u32 ev = ctx.a0(), n = ctx.a1();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    const float time = get(ev, cut_event::time);
    float end = get(n, cutscene::value_c);
    const u32 count = get(n, cutscene::event_capacity);
    LoopBound bound("subtitle event", EVENT_LIMIT);
    for (u32 i = 0; i < count; ++i) {
        bound.step();
        const u32 other = event_at(n, i);
        if (other != 0 && get(other, cut_event::kind) == SUBTITLE_TYPE && get(other, cut_event::time) > time) {
            end = get(other, cut_event::time);
            break;
        }
    }
    const float length = get(ev, subtitle_ev::length);
    if (length != 0.0f && end > time + length) end = time + length;
    set(n, node::subtitle_end, end);
    set(n, node::subtitle_text, get(ev, subtitle_ev::text));
    set(n, node::subtitle_start, get(n, cutscene::elapsed));
}
