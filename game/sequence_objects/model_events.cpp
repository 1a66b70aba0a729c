// The sequence events that work on a model actor's parts: one attachment switched on, off, or
// off and back on (the type word tells which), a list of such switches, and the lock set and
// cleared. A target of another kind, or none, leaves them with the plain activation (the lock
// pair does not even take that: its due test alone marks a time event active).
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 B = cut_event::size;
constexpr Field<u32, B + 0> attachment_key;
constexpr Field<u32, B + 0> pair_count;
constexpr Field<u32, B + 4> pair_array;

constexpr u32 TYPE_SWITCH_ON = 6, TYPE_SWITCH_AGAIN = 11;
constexpr u32 MODE_ON = 1, MODE_OFF = 2, MODE_AGAIN = 3;
// A list longer than this is not a list the loader could have read.
constexpr u32 PAIR_LIMIT = 1u << 20;

bool is_model(u32 a) { return a != 0 && get(a, sactor::kind) == sactor::KIND_MODEL; }

void switch_key(CpuContext& ctx, u32 actor, u32 key, u32 mode) {
    if (mode == MODE_ON || mode == MODE_AGAIN) {
        if (mode == MODE_AGAIN) gcall<entry::model_actor_set_attachment_active>(ctx, actor, key, 0u);
        gcall<entry::model_actor_set_attachment_active>(ctx, actor, key, 1u);
    } else if (mode == MODE_OFF) {
        gcall<entry::model_actor_set_attachment_active>(ctx, actor, key, 0u);
    }
}
}  // namespace

// a0 = event, a1 = node: types 6 (on), 7 (off) and 11 (off, then on) on the target's attachment
// of the event's key; key 0 names none.
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_event_fire) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    const u32 target = get(ev, cut_event::actor), key = get(ev, attachment_key);
    if (!is_model(target) || key == 0) return;
    const u32 type = get(ev, cut_event::kind);
    switch_key(ctx, target, key, type == TYPE_SWITCH_ON ? MODE_ON : type == TYPE_SWITCH_AGAIN ? MODE_AGAIN : MODE_OFF);
}

// a0 = event, a1 = node: each {key, mode} pair in turn; modes other than 1-3 change nothing. The
// count and the array are read again after every pair, as a switch may run other code.
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_list_event_fire) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    const u32 target = get(ev, cut_event::actor);
    if (!is_model(target)) return;
    LoopBound bound("attachment list event pairs", PAIR_LIMIT);
    for (u32 i = 0; i < get(ev, pair_count); ++i) {
        bound.step();
        const u32 pairs = get(ev, pair_array);
        if (pairs == 0) return;
        switch_key(ctx, target, rd32(pairs + 8 * i), rd32(pairs + 8 * i + 4));
    }
}

// a0 = event, a1 = node: the target model actor's lock on (type 20) or off (type 21).
GUEST_FUNCTION_ENTRY_UNKNOWN(model_lock_event_fire) { gcall<entry::node_flag_set>(ctx, get(ctx.a0(), cut_event::actor), 1u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(model_unlock_event_fire) { gcall<entry::node_flag_set>(ctx, get(ctx.a0(), cut_event::actor), 0u); }
