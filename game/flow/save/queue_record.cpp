// Queue records: the team managers' state that survives between sessions. Construction and
// teardown (two owned lists and an owned blob stream), the blob stream's replacement, and the
// record's section of the save data.
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_io.h"
#include "game/flow/save/save_record.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/teams/planner/entries.h"

using namespace save_io;

namespace {
constexpr u32 NO_OBJECT = 999;
constexpr u32 SECTION_VERSION = 7;
constexpr VOff VT_DELETING_DTOR = 0x04_vb;
constexpr VOff VT_BLOB_EMPTY = 0x24_vb;
constexpr VOff VT_BLOB_RESERVE = 0x30_vb;

void destroy_blob(CpuContext& ctx, u32 q) {
    if (const u32 b = get(q, queue_rec::blob)) gcall_virtual(ctx, b, VT_DELETING_DTOR);
}

// A fresh blob stream of `capacity` bytes at +120 (the old one, if any, already gone).
u32 make_blob(CpuContext& ctx, u32 q, u32 capacity) {
    // operator new ends the run when the heap is out of room, so the object is always there.
    const u32 w = gcall<entry::cxx_operator_new>(ctx, memwriter::size);
    gcall<entry::memwriter_construct>(ctx, w, capacity);
    set(q, queue_rec::blob, w);
    return w;
}

void drain_objects(CpuContext& ctx, u32 list) {
    LoopBound bound("queue record object list", DLIST_WALK_LIMIT);
    while (get(list, dlist::head) != 0) {
        bound.step();
        if (const u32 v = dlist_pop_front_value(ctx, list)) gcall_virtual(ctx, v, VT_DELETING_DTOR);
    }
}

void drain_blocks(CpuContext& ctx, u32 list) {
    LoopBound bound("queue record block list", DLIST_WALK_LIMIT);
    while (get(list, dlist::head) != 0) {
        bound.step();
        gcall<entry::cxx_operator_delete>(ctx, dlist_pop_front_value(ctx, list));
    }
}

void tail_words(u32 q) {
    set(q, queue_rec::id_108, NO_OBJECT);
    set(q, queue_rec::id_96, NO_OBJECT);
    set(q, queue_rec::id_100, NO_OBJECT);
    set(q, queue_rec::word_88, 0u);
    set(q, queue_rec::word_92, 0u);
    set(q, queue_rec::word_104, 0u);
    set(q, queue_rec::byte_116, u8{1});
    set(q, queue_rec::word_112, 0u);
}
}  // namespace

// The later label is the last clear of the id list; which register holds the record there is not
// known, so entering there is fatal.
GUEST_REGION(queue_record_construct, 0x089EC6C0, 0x089EC76C) {
    switch (const queue_record_construct_label at = GUEST_LABEL(queue_record_construct)) {
    case queue_record_construct_label::at_089EC6C0:
        break;
    case queue_record_construct_label::at_089EC76C:
        label_fatal(ctx, at);
    }
    const u32 q = ctx.a0();
    set(q, queue_rec::valid, u8{0});
    set(q, queue_rec::map_key, 0u);
    set(q, queue_rec::variant_word, 1u);
    set(q, queue_rec::side_word, 2u);
    set(q, queue_rec::record_select, 0u);
    set(q, queue_rec::new_campaign, u8{0});
    set(q, queue_rec::phase_code, 12u);
    set(q, queue_rec::resume_view, 6u);
    set(q, queue_rec::current_team, NO_OBJECT);
    set(q, queue_rec::source_location, NO_OBJECT);
    set(q, queue_rec::target_location, NO_OBJECT);
    set(q, queue_rec::first_snapshot, u8{0});
    set(q, queue_rec::keep_turn, u8{0});
    dlist_init(q + queue_rec::list_a, 0, 0);
    dlist_init(q + queue_rec::list_b, 0, 0);
    tail_words(q);
    set(q, queue_rec::blob, 0u);
    set(q, queue_rec::blob_capacity, (i32)queue_rec::blob_default_capacity);
    dlist_free_all(ctx, q + queue_rec::list_a);
    drain_blocks(ctx, q + queue_rec::list_b);
    dlist_free_all(ctx, q + queue_rec::list_b);
    tail_words(q);
    set(q, queue_rec::blob_capacity, (i32)queue_rec::blob_default_capacity);
    set(q, queue_rec::blob, 0u);
}

// The later labels follow the objects' destruction and the last clear of the id list; which
// register holds the record there is not known, so entering there is fatal.
GUEST_REGION(queue_record_destruct, 0x089EC7E8, 0x089EC810, 0x089EC828) {
    switch (const queue_record_destruct_label at = GUEST_LABEL(queue_record_destruct)) {
    case queue_record_destruct_label::at_089EC7E8:
        break;
    case queue_record_destruct_label::at_089EC810:
    case queue_record_destruct_label::at_089EC828:
        label_fatal(ctx, at);
    }
    const u32 q = ctx.a0();
    destroy_blob(ctx, q);
    drain_objects(ctx, q + queue_rec::list_a);
    dlist_free_all(ctx, q + queue_rec::list_a);
    drain_blocks(ctx, q + queue_rec::list_b);
    dlist_free_all(ctx, q + queue_rec::list_b);
    tail_words(q);
    dlist_free_all(ctx, q + queue_rec::list_b);
    dlist_free_all(ctx, q + queue_rec::list_a);
}

// Destroys the blob stream. The pointer is cleared as well, so that a later destructor or
// replacement does not destroy the same object again.
GUEST_REGION(queue_record_blob_free, 0x089ECD24, 0x089ECD3C) {
    switch (const queue_record_blob_free_label at = GUEST_LABEL(queue_record_blob_free)) {
    case queue_record_blob_free_label::at_089ECD24: break;
    case queue_record_blob_free_label::at_089ECD3C: label_fatal(ctx, at);
    }
    const u32 q = ctx.a0();
    destroy_blob(ctx, q);
    set(q, queue_rec::blob, 0u);
}

// v0 = a new, empty blob stream of the default capacity, stored at +120.
GUEST_REGION(queue_record_blob_new, 0x089ECCB4, 0x089ECCF8) {
    switch (const queue_record_blob_new_label at = GUEST_LABEL(queue_record_blob_new)) {
    case queue_record_blob_new_label::at_089ECCB4: break;
    case queue_record_blob_new_label::at_089ECCF8: label_fatal(ctx, at);
    }
    const u32 q = ctx.a0();
    destroy_blob(ctx, q);
    const u32 w = make_blob(ctx, q, queue_rec::blob_default_capacity);
    if (w != 0) gcall_virtual(ctx, w, VT_BLOB_EMPTY, 0u);
    ctx.v0() = get(q, queue_rec::blob);
}

GUEST_REGION(queue_record_write, 0x089EC8D8, 0x089ECA08) {
    if (GUEST_LABEL(queue_record_write) != queue_record_write_label::at_089EC8D8)
        region_label_fatal(ctx, entry::queue_record_write, entry);
    const u32 q = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, SECTION_VERSION);
    put_u8(ctx, s, get(q, queue_rec::valid));
    for (const u32 w : {get(q, queue_rec::map_key), get(q, queue_rec::variant_word), get(q, queue_rec::side_word)}) put_u32(ctx, s, w);
    put_raw4(ctx, s, queue_rec::record_select.at(q));
    put_u8(ctx, s, get(q, queue_rec::new_campaign));
    put_raw4(ctx, s, queue_rec::phase_code.at(q));
    put_raw4(ctx, s, queue_rec::resume_view.at(q));
    for (const u32 id : {get(q, queue_rec::current_team), get(q, queue_rec::source_location), get(q, queue_rec::target_location)}) put_u32(ctx, s, id);
    for (const u8 b : {get(q, queue_rec::first_snapshot), get(q, queue_rec::keep_turn), get(q, queue_rec::side0_byte),
                       get(q, queue_rec::side1_byte)})
        put_u8(ctx, s, b);
    gcall<entry::team_plan_write>(ctx, q + queue_rec::team_words, s);
    const u32 blob = get(q, queue_rec::blob);
    if (blob != 0 && get(q, queue_rec::valid) != 0) {
        const u32 n = get(blob, memwriter::bytes_written);
        put_u32(ctx, s, n);
        if (n != 0) gcall_virtual(ctx, s, stream_slot::write, n, get(blob, memwriter::base));
    } else {
        put_u32(ctx, s, 0);
    }
}

GUEST_REGION(queue_record_read, 0x089ECA44, 0x089ECA88, 0x089ECA94, 0x089ECAA4, 0x089ECACC, 0x089ECAFC, 0x089ECB08, 0x089ECB14, 0x089ECB24, 0x089ECBA4) {
    if (GUEST_LABEL(queue_record_read) != queue_record_read_label::at_089ECA44)
        region_label_fatal(ctx, entry::queue_record_read, entry);
    const u32 q = ctx.a0(), s = ctx.a1();
    const u32 p = get_local(ctx, s);
    get_bool(ctx, s, queue_rec::valid.at(q));
    if (p >= 1) {
        get_u32(ctx, s, queue_rec::map_key.at(q));
        get_u32(ctx, s, queue_rec::variant_word.at(q));
    }
    if (p >= 5) {
        get_u32(ctx, s, queue_rec::side_word.at(q));
        get_raw4(ctx, s, queue_rec::record_select.at(q));
    }
    if (p >= 2) get_bool(ctx, s, queue_rec::new_campaign.at(q));
    get_raw4(ctx, s, queue_rec::phase_code.at(q));
    if (p >= 3) get_raw4(ctx, s, queue_rec::resume_view.at(q));
    for (const u32 id : {queue_rec::current_team.at(q), queue_rec::source_location.at(q), queue_rec::target_location.at(q)}) get_u32(ctx, s, id);
    if (p >= 3) {
        get_bool(ctx, s, queue_rec::first_snapshot.at(q));
        get_bool(ctx, s, queue_rec::keep_turn.at(q));
    }
    if (p >= 4) get_bool(ctx, s, queue_rec::side0_byte.at(q));
    if (p >= 7) get_bool(ctx, s, queue_rec::side1_byte.at(q));
    if (p >= 6) gcall<entry::team_plan_read>(ctx, q + queue_rec::team_words, s);

    const u32 n = get_local(ctx, s);
    if (n == 0) {
        set(q, queue_rec::valid, u8{0});
        return;
    }
    if (get(q, queue_rec::valid) == 0) return;
    // The count sizes a new blob stream: a saved blob never exceeds the default capacity.
    if (n > queue_rec::blob_default_capacity) {
        log_printf("queue_record_read: blob of %u bytes refused, record 0x%08x keeps its blob", n, q);
        return;
    }
    u32 blob = get(q, queue_rec::blob);
    if (blob == 0 || get(blob, memwriter::bytes_written) != n) {
        destroy_blob(ctx, q);
        blob = make_blob(ctx, q, n);
    }
    gcall_virtual(ctx, blob, VT_BLOB_EMPTY, 0u);
    const u32 dst = gcall_virtual(ctx, blob, VT_BLOB_RESERVE, n);
    // A stream that holds fewer bytes than the count copies nothing: leave the blob empty then
    // instead of keeping stale bytes under the claimed count.
    if (dst == 0 || gcall_virtual(ctx, s, stream_slot::read, n, dst) != n) {
        gcall_virtual(ctx, blob, VT_BLOB_EMPTY, 0u);
        log_printf("queue_record_read: blob of %u bytes cut short, record 0x%08x left with an empty blob", n, q);
    }
}
