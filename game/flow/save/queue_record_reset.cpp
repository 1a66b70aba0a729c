// Reset of a queue record (its words and ids back to their start values, both of its lists
// emptied, its blob stream made or rewound) and the list pops and clears it and its users call.
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"

namespace {
constexpr u32 NO_OBJECT = 999;
constexpr VOff VT_DELETING_DTOR = 0x04_vb;
// The same slot that queue_record.cpp calls VT_BLOB_EMPTY, so a change to one constant has to be
// made to the other.
constexpr VOff VT_STREAM_REWIND = 0x24_vb;

// These are not the values queue_record_construct gives: variant_word becomes 2 here and 1 there,
// phase_code 0 here and 12 there. The two sets can't be merged into one helper without changing
// behaviour.
void reset_head(u32 s) {
    set(s, queue_rec::side_word, 2u);
    set(s, queue_rec::resume_view, 6u);
    set(s, queue_rec::target_location, NO_OBJECT);
    set(s, queue_rec::valid, u8{0});
    set(s, queue_rec::map_key, 0u);
    set(s, queue_rec::variant_word, 2u);
    set(s, queue_rec::record_select, 0u);
    set(s, queue_rec::new_campaign, u8{0});
    set(s, queue_rec::phase_code, 0u);
    set(s, queue_rec::current_team, NO_OBJECT);
    set(s, queue_rec::source_location, NO_OBJECT);
    // All four are byte fields, hence the 8-bit writes. The constructor sets only the first two.
    for (const u32 b : {queue_rec::first_snapshot.at(s), queue_rec::keep_turn.at(s), queue_rec::side0_byte.at(s), queue_rec::side1_byte.at(s)})
        wr8(b, 0);
}

// The list owns its objects: each value is popped first and destroyed through its own virtual
// destructor afterwards. The head is read again each round, so the loop ends once the pops have
// emptied the list.
void drain_objects(CpuContext& ctx, u32 list) {
    LoopBound bound("queue record object list", DLIST_WALK_LIMIT);
    while (get(list, dlist::head) != 0) {
        bound.step();
        const u32 v = dlist_pop_front_value(ctx, list);
        // A node may carry 0; it is dropped without a call, since there is no object to take a
        // vtable from.
        if (v != 0) gcall_virtual(ctx, v, VT_DELETING_DTOR);
    }
}

// The values here are plain heap blocks, so they go straight to operator delete with no destructor
// call.
void drain_blocks(CpuContext& ctx, u32 list) {
    LoopBound bound("queue record block list", DLIST_WALK_LIMIT);
    while (get(list, dlist::head) != 0) {
        bound.step();
        const u32 v = dlist_pop_front_value(ctx, list);
        gcall<entry::cxx_operator_delete>(ctx, v);
    }
}

void reset_tail(CpuContext& ctx, u32 s) {
    set(s, queue_rec::id_108, NO_OBJECT);
    set(s, queue_rec::id_96, NO_OBJECT);
    set(s, queue_rec::id_100, NO_OBJECT);
    set(s, queue_rec::word_88, 0u);
    set(s, queue_rec::word_92, 0u);
    set(s, queue_rec::word_104, 0u);
    set(s, queue_rec::byte_116, u8{1});
    set(s, queue_rec::blob_capacity, (i32)queue_rec::blob_default_capacity);
    set(s, queue_rec::word_112, 0u);
    // An existing stream is kept and reused. The word must therefore be 0 or point to a live
    // stream, which the constructor ensures by storing 0.
    if (get(s, queue_rec::blob) == 0) gcall<entry::queue_record_blob_new>(ctx, s);
    // Read again because queue_record_blob_new stores its new stream in the record.
    if (const u32 stream = get(s, queue_rec::blob)) gcall_virtual(ctx, stream, VT_STREAM_REWIND, 0u);
}
}  // namespace

// The two later entries continue the same reset: 0x089EDB14 at the clear of list A (s1 = the
// record, s0 = its list A) and 0x089EDB2C at the clear of list B (s1 = the record, s3 = list B).
GUEST_REGION(queue_record_reset, 0x089EDAA4, 0x089EDB14, 0x089EDB2C) {
    u32 s = 0, list_b = 0;
    switch (GUEST_LABEL(queue_record_reset)) {
    case queue_record_reset_label::at_089EDAA4:
        s = ctx.a0();
        list_b = s + queue_rec::list_b;
        reset_head(s);
        drain_objects(ctx, s + queue_rec::list_a);
        // The objects must be gone by now: this call gets only the list and runs no destructors
        // shown here.
        dlist_free_all(ctx, s + queue_rec::list_a);
        drain_blocks(ctx, list_b);
        break;
    // Entered here, the head fields and the objects of list A count as done, but the blocks of
    // list B still have to be drained.
    case queue_record_reset_label::at_089EDB14:
        s = ctx.r[R_S1];
        list_b = s + queue_rec::list_b;
        dlist_free_all(ctx, ctx.r[R_S0]);
        drain_blocks(ctx, list_b);
        break;
    // Only the shared tail is left, so list B must already have been drained.
    case queue_record_reset_label::at_089EDB2C:
        s = ctx.r[R_S1];
        list_b = ctx.r[R_S3];
        break;
    }
    dlist_free_all(ctx, list_b);
    reset_tail(ctx, s);
}

// The popped value is handed to the caller in v0, and no destructor or delete is run on it here.
GUEST_REGION(dlist_pop_front_q, 0x08BD18F8, 0x08BD1930, 0x08BD1948) {
    switch (const dlist_pop_front_q_label at = GUEST_LABEL(dlist_pop_front_q)) {
    case dlist_pop_front_q_label::at_08BD18F8:
        break;
    case dlist_pop_front_q_label::at_08BD1930:
    case dlist_pop_front_q_label::at_08BD1948:
        label_fatal(ctx, at);
    }
    ctx.v0() = dlist_pop_front_value(ctx, ctx.a0());
}

GUEST_REGION(dlist_pop_front_b, 0x08BD19F8, 0x08BD1A30, 0x08BD1A48) {
    switch (const dlist_pop_front_b_label at = GUEST_LABEL(dlist_pop_front_b)) {
    case dlist_pop_front_b_label::at_08BD19F8:
        break;
    case dlist_pop_front_b_label::at_08BD1A30:
    case dlist_pop_front_b_label::at_08BD1A48:
        label_fatal(ctx, at);
    }
    ctx.v0() = dlist_pop_front_value(ctx, ctx.a0());
}

// Values that own memory must be released before this call, as queue_record_reset does by draining
// first.
GUEST_REGION(dlist_clear_q, 0x08BD1988, 0x08BD19C0) {
    switch (const dlist_clear_q_label at = GUEST_LABEL(dlist_clear_q)) {
    case dlist_clear_q_label::at_08BD1988:
        break;
    case dlist_clear_q_label::at_08BD19C0:
        label_fatal(ctx, at);
    }
    dlist_free_all(ctx, ctx.a0());
}

GUEST_REGION(dlist_clear_b, 0x08BD1A88, 0x08BD1AC0) {
    switch (const dlist_clear_b_label at = GUEST_LABEL(dlist_clear_b)) {
    case dlist_clear_b_label::at_08BD1A88:
        break;
    case dlist_clear_b_label::at_08BD1AC0:
        label_fatal(ctx, at);
    }
    dlist_free_all(ctx, ctx.a0());
}

GUEST_REGION(dlist_clear_f, 0x08BD1440, 0x08BD1478) {
    switch (const dlist_clear_f_label at = GUEST_LABEL(dlist_clear_f)) {
    case dlist_clear_f_label::at_08BD1440:
        break;
    case dlist_clear_f_label::at_08BD1478:
        label_fatal(ctx, at);
    }
    dlist_free_all(ctx, ctx.a0());
}
