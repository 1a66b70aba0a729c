// The game events module's life cycle: its start and end with the game, the reset at each
// level set-up, the trim at session start, the side scores the game flow reads and sets, the
// score limits the front end hands over, its console command and the file's statics (the two
// trees, the event queue and the markers' pool and list).
#include "game/events/entries.h"
#include "game/campaign/entries.h"
#include "game/console/entries.h"
#include "game/events/events.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/match_events/entries.h"
#include "game/math/entries.h"
#include "game/session/host/entries.h"
#include "game/hud/entries.h"

namespace {
constexpr u32 LIMIT_TABLE_BYTES = 12;
constexpr u32 SCORE_BYTES = 6;   // both scores and the third halfword
constexpr u32 DEF_LEFT = DEF_NODE_LEFT;
constexpr u32 NAME_LEFT = LINKS_V4;
constexpr u32 SESSION_TYPE_NO_SCORES = 5;

void limits_clear(CpuContext& ctx) { gcall<entry::vfpu_block_fill>(ctx, u32{entry::game_type_limits}, 0u, LIMIT_TABLE_BYTES); }

// Puts an element back on the pool's free list.
void element_free(u32 q, u32 e) {
    set(e, qelem::prev, get(q, pqueue::free_head));
    set(q, pqueue::free_head, e);
    set(q, pqueue::in_use, get(q, pqueue::in_use) - 1);
}
}  // namespace

void pool_chain(u32 pool, u32 base, u32 element, u32 capacity) {
    set(pool, pqueue::free_head, base);
    if (base == 0) return;
    for (u32 i = 0; i < capacity; ++i) wr32(base + element * i, i + 1 < capacity ? base + element * (i + 1) : 0u);
    set(pool, pqueue::in_use, 0u);
}

i32 score_limit_for(u32 g) {
    if (entry::hub_active.get() != 0) return (i16)rd16(entry::game_type_limit_shared.addr);
    if (g >= GAME_TYPES) return 0;
    return (i16)rd16(entry::game_type_limits + 2 * g);
}

// Game start: the limits start cleared, the module is reset, the definitions and type names are
// read, the console command goes in and the session numbering starts.
GUEST_FUNCTION(gameplay_support_start, 0x08B491E4) {
    limits_clear(ctx);
    gcall<entry::gameplay_support_block_clear>(ctx);
    gcall<entry::game_events_load_defs>(ctx);
    gcall<entry::type_names_load>(ctx);
    gcall<entry::console_add_command_kind1>(ctx, u32{entry::events_command_name}, guest_entry_address(entry::events_console_toggle), 0u, 0u);
    gcall<entry::gameplay_support_reset>(ctx);
}

// Game end: limits, scores and queue cleared, both trees emptied.
GUEST_REGION(gameplay_support_stop, 0x08B49248, 0x08B492A4, 0x08B492B0, 0x08B492C4, 0x08B492D4, 0x08B49300, 0x08B4930C, 0x08B49320, 0x08B4932C) {
    using L = gameplay_support_stop_label;
    switch (const L at = GUEST_LABEL(gameplay_support_stop)) {
    case L::at_08B49248:
        limits_clear(ctx);
        gcall<entry::gameplay_support_block_clear>(ctx);
        tree_empty(ctx, entry::event_def_map, DEF_LEFT, true);
        tree_empty(ctx, entry::type_name_map, NAME_LEFT, true);
        break;
    // The tree teardowns' inner steps: nothing says what the registers hold there.
    case L::at_08B492A4:
    case L::at_08B492B0:
    case L::at_08B492C4:
    case L::at_08B492D4:
    case L::at_08B49300:
    case L::at_08B4930C:
    case L::at_08B49320:
    case L::at_08B4932C:
        label_fatal(ctx, at);
    }
}

// Level set-up: unless the hold byte is set, the scores and the queue start over; the markers
// always go.
GUEST_REGION(gameplay_support_block_clear, 0x08B493DC, 0x08B493F4, 0x08B49470) {
    using L = gameplay_support_block_clear_label;
    switch (const L at = GUEST_LABEL(gameplay_support_block_clear)) {
    case L::at_08B493DC:
        if (entry::level_variant_b.get() == 0) {
            gcall<entry::vfpu_block_fill>(ctx, u32{entry::side_score}, 0u, SCORE_BYTES);
            const u32 q = entry::event_queue;
            pool_chain(q, get(q, pqueue::elements), QUEUE_ELEMENT, QUEUE_CAPACITY);
            set(q, pqueue::in_use, 0u);
            set(q, pqueue::queued, 0u);
            set(q, pqueue::front, 0u);
            set(q, pqueue::back, 0u);
            entry::first_points_event_done.set(0);
        }
        gcall<entry::score_markers_reset>(ctx);
        break;
    case L::at_08B493F4:  // inside the queue's rebuild: the registers there are not described
    case L::at_08B49470:
        label_fatal(ctx, at);
    }
}

// Session start: only the newest queued event stays, renumbered 1; the numbering goes on at 2
// and nothing counts as received yet.
GUEST_REGION(gameplay_support_reset, 0x08B494B0, 0x08B4951C) {
    using L = gameplay_support_reset_label;
    switch (const L at = GUEST_LABEL(gameplay_support_reset)) {
    case L::at_08B494B0: {
        const u32 q = entry::event_queue;
        LoopBound bound("event queue trim", QUEUE_CAPACITY + 1);
        while (get(q, pqueue::queued) >= 2) {
            bound.step();
            const u32 head = get(q, pqueue::front);
            const u32 next = get(head, qelem::next);
            set(q, pqueue::front, next);
            set(next, qelem::prev, 0u);
            element_free(q, head);
            set(q, pqueue::queued, get(q, pqueue::queued) - 1);
        }
        if (const u32 head = get(q, pqueue::front)) set(head + qelem::event, gevent::seq, 1u);
        entry::event_seq_next.set(2);
        entry::event_seq_received.set(0);
        break;
    }
    case L::at_08B4951C:  // inside the trim loop
        label_fatal(ctx, at);
    }
}

// The front end's limits: game type 0 has its own, 1 to 3 share one, 4 has its own; 5 is kept.
GUEST_FUNCTION(score_limits_from_session, 0x08B49590) {
    const u32 t = entry::game_type_limits;
    wr16(t, entry::session_score_limit_first.get());
    for (u32 g = 1; g <= 3; ++g) wr16(t + 2 * g, entry::session_score_limit_middle.get());
    wr16(t + 8, entry::session_score_limit_fifth.get());
}

// a0 side 0 or 1: v0 its score.
GUEST_FUNCTION(session_side_score, 0x08B49E04) { ctx.v0() = (u32)(i32)side_score_of(ctx.a0()); }

// a0 side, a1 value: taken only while neither side has scored.
GUEST_FUNCTION(side_score_init, 0x08B49DAC) {
    if (side_score_of(0) != 0 || side_score_of(1) != 0) return;
    side_score_put(ctx.a0(), (i16)ctx.a1());
}

// The console command: a0 the value byte, a1 and a2 the query flags; v0 1.
GUEST_REGION(events_console_toggle, 0x08B495C8, 0x08B49618) {
    using L = events_console_toggle_label;
    switch (const L at = GUEST_LABEL(events_console_toggle)) {
    case L::at_08B495C8: {
        const bool query = (ctx.a1() & 0xFF) != 0 || (ctx.a2() & 0xFF) != 0;
        const u8 value = (u8)ctx.a0();
        if (query) {
            const bool on = entry::events_console_flag.get() != 0;
            gcall<entry::console_printf>(ctx, u32{entry::events_state_format}, on ? u32{entry::events_word_on} : u32{entry::events_word_off});
        } else {
            gcall<entry::console_printf>(ctx, u32{entry::events_set_format}, value != 0 ? u32{entry::events_word_on} : u32{entry::events_word_off});
            entry::events_console_flag.set(value);
        }
        ctx.v0() = 1;
        break;
    }
    case L::at_08B49618:  // the shared ending after one of the two prints
        label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(event_seq_received_clear, 0x08B4A75C) { entry::event_seq_received.set(0); }

GUEST_FUNCTION(session_type_not_five, 0x08B4B094) { ctx.v0() = entry::session_game_type.get() != (i32)SESSION_TYPE_NO_SCORES ? 1u : 0u; }

GUEST_STATIC_INIT(game_events_file_statics, 0x08B4B6DC, 0x08B4BA94, 0x08B4BAB4, 0x08B4B8B4, 0x08B4B8F4, 0x08B4B914, 0x08B4B934, 0x08B4B940, 0x08B4B968, 0x08B4B974) {
    const u32 q = entry::event_queue, pool = entry::marker_pool, list = entry::score_marker_list;
    if (construct) {
        const float k = entry::game_event_colour_scale.get();
        const u32 c = entry::game_event_colours;
        colour_put(c, k, 80.0f, 108.0f, 179.0f, 255.0f);
        colour_put(c + 16, k, 179.0f, 47.0f, 47.0f, 255.0f);
        colour_put(c + 32, k, 255.0f, 255.0f, 255.0f, 255.0f);
        tree_header_clear(entry::type_name_map);
        tree_header_clear(entry::event_def_map);
        const u32 qbase = gcall<entry::cxx_operator_new_array>(ctx, QUEUE_CAPACITY * QUEUE_ELEMENT);
        set(q, pqueue::elements, qbase);
        set(q, pqueue::element_size, QUEUE_ELEMENT);
        set(q, pqueue::capacity, QUEUE_CAPACITY);
        pool_chain(q, qbase, QUEUE_ELEMENT, QUEUE_CAPACITY);
        set(q, pqueue::queued, 0u);
        set(q, pqueue::front, 0u);
        set(q, pqueue::back, 0u);
        const u32 mbase = gcall<entry::cxx_operator_new_array>(ctx, MARKER_CAPACITY * MARKER_ELEMENT);
        set(pool, pqueue::elements, mbase);
        set(pool, pqueue::element_size, MARKER_ELEMENT);
        set(pool, pqueue::capacity, MARKER_CAPACITY);
        pool_chain(pool, mbase, MARKER_ELEMENT, MARKER_CAPACITY);
        for (u32 i = 0; i < 20; i += 4) wr32(list + i, 0);
    } else {
        gcall<entry::dlist_clear>(ctx, list);
        if (const u32 b = get(pool, pqueue::elements)) gcall<entry::cxx_operator_delete_array>(ctx, b);
        if (const u32 b = get(q, pqueue::elements)) gcall<entry::cxx_operator_delete_array>(ctx, b);
        tree_empty(ctx, entry::event_def_map, DEF_LEFT, false);
        tree_empty(ctx, entry::type_name_map, NAME_LEFT, false);
    }
}
