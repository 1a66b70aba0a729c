// The base behaviour every sequence event shares: its start, activation and update, the notice
// the node passes on each frame, and the questions whether it is active and whether its slot
// lets it act. An event is the record of game/resources/cutscene/cutscene.h (`cut_event`): its
// owner is the node, `fired` its active byte, `fire_time` its time mark, `trigger_actor` the
// condition actor and `condition_bit` its slot.
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The class table's notice slot, after the destructors, release, start, stop, fire and update.
constexpr VOff EVENT_NOTIFY = 0x1C_vb;
constexpr u32 FLAG_NEVER_ACTS = 0x2;
// Slots 1 to 32 name a bit of the node's slot mask.
constexpr u32 SLOT_BITS = 32;
}  // namespace

// a0 = event, a1 = node: an active event hears the frame's notice with the node.
GUEST_FUNCTION(playback_item_notify, 0x08860B24) {
    const u32 event = ctx.a0(), node = ctx.a1();
    if (get(event, cut_event::fired) != 0) gcall_virtual(ctx, event, EVENT_NOTIFY, node);
}

// a0 = event: inactive again, due at its time.
GUEST_ENTRY_RULE(sequence_event_start_base, call cue_handler_reset 1, call cue_handler_reset -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_event_start_base) {
    const u32 event = ctx.a0();
    set(event, cut_event::fired, u8{0});
    set(event, cut_event::fire_time, get(event, cut_event::time));
}

// a0 = event: active; a condition event's active period ends its time after the node's clock.
GUEST_ENTRY_RULE(sequence_event_fire_base, call cue_handler_start 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_event_fire_base) {
    const u32 event = ctx.a0(), node = get(event, cut_event::owner);
    if (get(event, cut_event::trigger_actor) != 0 && node != 0)
        set(event, cut_event::fire_time, get(node, cutscene::elapsed) + get(event, cut_event::time));
    set(event, cut_event::fired, u8{1});
}

// a0 = event: a condition event whose period the node's clock has passed is inactive again.
GUEST_ENTRY_RULE(sequence_event_update_base, call cue_handler_update 1, call cue_handler_update -4, call emit_handler_update 1, call emit_handler_update -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_event_update_base) {
    const u32 event = ctx.a0(), node = get(event, cut_event::owner);
    if (get(event, cut_event::trigger_actor) != 0 && node != 0 && get(node, cutscene::elapsed) > get(event, cut_event::fire_time))
        set(event, cut_event::fired, u8{0});
}

// a0 = event. v0 = its active byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_event_is_active) { ctx.v0() = get(ctx.a0(), cut_event::fired); }

// a0 = event, f12 = the clock's new value, f13 = its old one: an event at or after the old time
// is inactive again and its mark moves with the clock.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_event_time_shift) {
    const u32 event = ctx.a0();
    const float now = ctx.getf(12), old = ctx.getf(13);
    if (get(event, cut_event::time) < old) return;
    set(event, cut_event::fired, u8{0});
    set(event, cut_event::fire_time, get(event, cut_event::fire_time) + (now - old));
}

// a0 = event. v0 = 1 when it may act: it is not marked as never acting, and its slot is 0 (every
// slot) or enabled in its node's slot mask. The slot comes from the file; one beyond the mask's
// 32 bits names no bit and does not act.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_event_enabled) {
    const u32 event = ctx.a0();
    ctx.v0() = [&]() -> u32 {
        if ((get(event, cut_event::flags) & FLAG_NEVER_ACTS) != 0) return 0;
        const u32 slot = get(event, cut_event::condition_bit);
        if (slot == 0) return 1;
        const u32 node = get(event, cut_event::owner);
        if (slot > SLOT_BITS || node == 0) return 0;
        return (get(node, cutscene::event_slot_mask) >> (slot - 1)) & 1u;
    }();
}
