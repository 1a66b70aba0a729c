// Reset of a queue record (its words and ids back to their start values, both of its lists
// emptied, its blob stream made or rewound) and the list pops and clears it and its users call.
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"

namespace {
constexpr u32 NO_OBJECT = 999;
constexpr u32 LIST_A = 48;  // objects, destroyed through their deleting destructor
constexpr u32 LIST_B = 68;  // plain blocks
constexpr u32 STREAM = 120;
constexpr u32 BLOB_CAPACITY = 8192;
constexpr VOff VT_DELETING_DTOR = 0x04_vb;
constexpr VOff VT_STREAM_REWIND = 0x24_vb;

void reset_head(u32 s) {
    wr32(s + 12, 2);
    wr32(s + 28, 6);
    wr32(s + 40, NO_OBJECT);
    wr8(s + 0, 0);
    wr32(s + 4, 0);
    wr32(s + 8, 2);
    wr32(s + 16, 0);
    wr8(s + 20, 0);
    wr32(s + 24, 0);
    wr32(s + 32, NO_OBJECT);
    wr32(s + 36, NO_OBJECT);
    for (u32 i = 44; i < 48; ++i) wr8(s + i, 0);
}

void drain_objects(CpuContext& ctx, u32 list) {
    LoopBound bound("queue record object list", DLIST_WALK_LIMIT);
    while (get(list, dlist::head) != 0) {
        bound.step();
        const u32 v = dlist_pop_front_value(ctx, list);
        if (v != 0) gcall_virtual(ctx, v, VT_DELETING_DTOR);
    }
}

void drain_blocks(CpuContext& ctx, u32 list) {
    LoopBound bound("queue record block list", DLIST_WALK_LIMIT);
    while (get(list, dlist::head) != 0) {
        bound.step();
        const u32 v = dlist_pop_front_value(ctx, list);
        gcall<entry::cxx_operator_delete>(ctx, v);
    }
}

void reset_tail(CpuContext& ctx, u32 s) {
    wr32(s + 108, NO_OBJECT);
    wr32(s + 96, NO_OBJECT);
    wr32(s + 100, NO_OBJECT);
    wr32(s + 88, 0);
    wr32(s + 92, 0);
    wr32(s + 104, 0);
    wr8(s + 116, 1);
    wr32(s + 124, BLOB_CAPACITY);
    wr32(s + 112, 0);
    if (rd32(s + STREAM) == 0) gcall<entry::queue_record_blob_new>(ctx, s);
    if (const u32 stream = rd32(s + STREAM)) gcall_virtual(ctx, stream, VT_STREAM_REWIND, 0u);
}
}  // namespace

// The two later entries continue the same reset: 0x089EDB14 at the clear of list A (s1 = the
// record, s0 = its list A) and 0x089EDB2C at the clear of list B (s1 = the record, s3 = list B).
GUEST_REGION(queue_record_reset, 0x089EDAA4, 0x089EDB14, 0x089EDB2C) {
    u32 s = 0, list_b = 0;
    switch (GUEST_LABEL(queue_record_reset)) {
    case queue_record_reset_label::at_089EDAA4:
        s = ctx.a0();
        list_b = s + LIST_B;
        reset_head(s);
        drain_objects(ctx, s + LIST_A);
        dlist_free_all(ctx, s + LIST_A);
        drain_blocks(ctx, list_b);
        break;
    case queue_record_reset_label::at_089EDB14:
        s = ctx.r[R_S1];
        list_b = s + LIST_B;
        dlist_free_all(ctx, ctx.r[R_S0]);
        drain_blocks(ctx, list_b);
        break;
    case queue_record_reset_label::at_089EDB2C:
        s = ctx.r[R_S1];
        list_b = ctx.r[R_S3];
        break;
    }
    dlist_free_all(ctx, list_b);
    reset_tail(ctx, s);
}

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
