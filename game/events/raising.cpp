// Raising events on the session host: the gate, the side and entity events with their
// wrappers that take an object, the scoring with its threshold announcement, the queue the
// events wait in for replication, and the match end at the score limit.
#include "game/engine/entries.h"
#include "game/events/events.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/math/entries.h"
#include "game/objects/registry/entries.h"
#include "game/toolkit/conv.h"
#include "game/events/entries.h"

namespace {
constexpr u32 FIRST_POINTS_EVENT = 0x7EC4B523u;
constexpr u32 LEADER_HEARS = 0x306F091Au, TRAILER_HEARS = 0xF4D7EE65u;
constexpr i32 STATE_RUNNING = 2, STATE_FINAL_COUNTDOWN = 3;
constexpr u32 TIE = 2;
constexpr u32 VARIANT_CURRENT = 2;
constexpr VOff PERSONAL_POINTS_SLOT = 0x7C_vb;
constexpr u32 ENTITY_SIDE = 148;

bool gate_open() {
    const i32 state = entry::session_state.get();
    return entry::session_server_flag.get() != 0 && entry::level_variant_b.get() == 0 && (state == STATE_RUNNING || state == STATE_FINAL_COUNTDOWN);
}

u32 leader() {
    const i16 a = side_score_of(0), b = side_score_of(1);
    return a < b ? 1u : b < a ? 0u : TIE;
}

u32 game_type_now() { return (u32)entry::session_game_type.get(); }

// The side points of a definition never score when they say "none".
bool no_points16(i32 v) { return v == 0x7FFF || v == -0x8000; }
bool no_points8(i32 v) { return v == 127 || v == -128; }

void score_apply(CpuContext& ctx, u32 side, u32 entity, u32 def) {
    const u32 g = game_type_now();
    const i32 tp = g < GAME_TYPES ? def_side_points(def, g) : 0;
    // Only sides 0 and 1 keep a score; anything else would land past the two halfwords.
    if (side <= 1 && !no_points16(tp)) {
        const i16 s = (i16)(side_score_of(side) + tp);
        side_score_put(side, s);
        const i32 limit = score_limit_for(g);
        if (limit != 0) {
            const i16 thr = (i16)f32_to_i32((float)limit * entry::score_threshold_fraction.get());
            if (s - tp < thr && s >= thr) {
                const u32 id = entity != 0 ? rd32(entity + 4) : 0u;
                switch (leader()) {
                case 0: gcall<entry::net_msg_8d_send>(ctx, LEADER_HEARS, TRAILER_HEARS, id, 0u, 1u); break;
                case 1: gcall<entry::net_msg_8d_send>(ctx, TRAILER_HEARS, LEADER_HEARS, id, 1u, 1u); break;
                default: break;  // a tie announces nothing
                }
            }
        }
    }
    if (entity == 0 || g >= GAME_TYPES) return;
    const i32 p = def_entity_points(def, g);
    if (!no_points8(p)) gcall_virtual(ctx, entity, PERSONAL_POINTS_SLOT, (u32)p);
}

void limit_check(CpuContext& ctx) {
    const i32 limit = score_limit_for(game_type_now());
    if (limit == 0) return;
    const u32 lead = side_score_of(1) > side_score_of(0) ? 1u : 0u;  // a tie counts for side 0
    if (side_score_of(lead) < limit) return;
    gcall<entry::round_winner_declare>(ctx, gcall<entry::team_code_for_side>(ctx, lead, VARIANT_CURRENT));
}

void side_raise(CpuContext& ctx, u32 hash, u32 side, u32 object, u32 type) {
    if (!gate_open()) return;
    const u32 def = gcall<entry::event_def_find>(ctx, hash);
    if (def == 0 || side > 1) return;
    gcall<entry::event_score_apply>(ctx, side, 0u, def);
    gcall<entry::event_queue_push>(ctx, hash, OBJECT_ID_NONE, side, object, type & 0xFFFFu, u32{entry::side_score});
    gcall<entry::score_limit_check>(ctx);
}

void entity_raise(CpuContext& ctx, u32 hash, u32 entity, u32 object, u32 type) {
    if (!gate_open()) return;
    const u32 def = gcall<entry::event_def_find>(ctx, hash);
    const u32 g = game_type_now();
    if (def == 0 || entity == 0) return;
    const u32 side = rd32(entity + ENTITY_SIDE);
    if (side > 1) return;  // no side (2), or a value no side has
    gcall<entry::event_score_apply>(ctx, side, entity, def);
    gcall<entry::event_queue_push>(ctx, hash, rd32(entity + 4), side, object, type & 0xFFFFu, u32{entry::side_score});
    gcall<entry::score_limit_check>(ctx);
    if (entry::first_points_event_done.get() == 0 && g < GAME_TYPES && def_entity_points(def, g) > 0) {
        entry::first_points_event_done.set(1);
        gcall<entry::entity_event_raise>(ctx, FIRST_POINTS_EVENT, entity, object, type);
    }
}

// An object's id and type, or 999 and 0 without one.
u32 object_id(u32 obj) { return obj != 0 ? rd32(obj + 4) : OBJECT_ID_NONE; }
u32 object_type(u32 obj) { return obj != 0 ? rd16(obj + 8) : 0u; }
}  // namespace

GUEST_FUNCTION(events_enabled, 0x08B49878) { ctx.v0() = gate_open() ? 1u : 0u; }

// Arguments: the event's hash, then the side (a1), the object's id (a2) and its type (a3).
GUEST_REGION(side_event_raise, 0x08B498F0, 0x08B49928) {
    using L = side_event_raise_label;
    switch (const L at = GUEST_LABEL(side_event_raise)) {
    case L::at_08B498F0:
        side_raise(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
        break;
    case L::at_08B49928:  // past the gate: the saved arguments sit in registers not described
        label_fatal(ctx, at);
    }
}

// Arguments: the event's hash, then the side (a1) and the object's virtual base (a2, 0: none).
GUEST_FUNCTION(side_event_for_object, 0x08B498BC) {
    const u32 obj = ctx.a2();
    gcall<entry::side_event_raise>(ctx, ctx.a0(), ctx.a1(), object_id(obj), object_type(obj));
}

// Arguments: the event's hash, then the entity that scores (a1), the object's id (a2) and its
// type (a3).
GUEST_REGION(entity_event_raise, 0x08B499D8, 0x08B49A1C) {
    using L = entity_event_raise_label;
    switch (const L at = GUEST_LABEL(entity_event_raise)) {
    case L::at_08B499D8:
        entity_raise(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
        break;
    case L::at_08B49A1C:  // past the gate
        label_fatal(ctx, at);
    }
}

// Arguments: the event's hash, then the entity that scores (a1) and the object's virtual base
// (a2, 0: none).
GUEST_FUNCTION(gameplay_notice_post, 0x08B499A4) {
    const u32 obj = ctx.a2();
    gcall<entry::entity_event_raise>(ctx, ctx.a0(), ctx.a1(), object_id(obj), object_type(obj));
}

// a0 side, a1 scoring entity or 0, a2 definition.
GUEST_REGION(event_score_apply, 0x08B496F0, 0x08B49748, 0x08B49778, 0x08B4983C) {
    using L = event_score_apply_label;
    switch (const L at = GUEST_LABEL(event_score_apply)) {
    case L::at_08B496F0:
        score_apply(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case L::at_08B49748:  // the threshold test and the personal points, with values in registers not described
    case L::at_08B49778:
    case L::at_08B4983C:
        label_fatal(ctx, at);
    }
}

// v0 the leading side (0 or 1), or 2 when the scores are level.
GUEST_FUNCTION(score_leader, 0x08B49DD8) { ctx.v0() = leader(); }

// Ends the match once the leading side (side 0 on a tie) has reached the limit.
GUEST_REGION(score_limit_check, 0x08B49D38, 0x08B49D58) {
    using L = score_limit_check_label;
    switch (const L at = GUEST_LABEL(score_limit_check)) {
    case L::at_08B49D38:
        limit_check(ctx);
        break;
    case L::at_08B49D58:  // past the limit read
        label_fatal(ctx, at);
    }
}

// Arguments: the hash; the first object's id (a1); the side (a2); the second object's id (a3)
// with its type (t0); both scores (t1).
// A queue with no free element drops the event.
GUEST_REGION(event_queue_push, 0x08B49AF0, 0x08B49B74) {
    using L = event_queue_push_label;
    switch (const L at = GUEST_LABEL(event_queue_push)) {
    case L::at_08B49AF0:
        break;
    case L::at_08B49B74:  // the fill after the link: the element sits in a register not described
        label_fatal(ctx, at);
    }
    const u32 hash = ctx.a0(), first = ctx.a1(), side = ctx.a2(), second = ctx.a3(), type = ctx.t0(), scores = ctx.t1();
    const u32 q = entry::event_queue;
    const u32 e = get(q, pqueue::free_head);
    if (e == 0) return;
    set(q, pqueue::in_use, get(q, pqueue::in_use) + 1);
    set(q, pqueue::free_head, get(e, qelem::prev));
    if (const u32 tail = get(q, pqueue::back)) {
        set(e, qelem::prev, tail);
        set(e, qelem::next, 0u);
        set(tail, qelem::next, e);
    } else if (get(q, pqueue::front) == 0) {
        set(e, qelem::prev, 0u);
        set(e, qelem::next, 0u);
        set(q, pqueue::front, e);
    }
    set(q, pqueue::back, e);
    set(q, pqueue::queued, get(q, pqueue::queued) + 1);
    const u32 ev = e + qelem::event;
    const u32 seq = entry::event_seq_next.get();
    set(ev, gevent::seq, seq);
    entry::event_seq_next.set(seq + 1);
    gcall<entry::vfpu_block_copy>(ctx, gevent::score0.at(ev), scores, 4u);
    set(ev, gevent::stamp, entry::sync_time.get());
    set(ev, gevent::hash, hash);
    set(ev, gevent::first_id, first);
    set(ev, gevent::side, side);
    set(ev, gevent::second_id, second);
    set(ev, gevent::second_type, (u16)type);
}
