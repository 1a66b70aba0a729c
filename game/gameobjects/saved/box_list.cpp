// BoxList: a value holding a counted array of boxes and a priority, embedded in box zones and
// written inline into the saved data of the objects that link to a zone. It has a stream form and
// a raw form at a byte cursor, both of the same bytes.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
void boxes_free(CpuContext& ctx, u32 list) {
    if (const u32 boxes = get(list, blist::boxes)) gcall<entry::cxx_operator_delete_array>(ctx, boxes);
}
void destroy(CpuContext& ctx, u32 list) {
    set(list, blist::vtable, entry::box_list_vtable);
    boxes_free(ctx, list);
}
}  // namespace

// a0 list: no boxes, the default priority.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_ctor) {
    const u32 list = ctx.a0();
    set(list, blist::vtable, entry::box_list_vtable);
    set(list, blist::count, 0);
    set(list, blist::boxes, 0u);
    set(list, blist::priority, blist::DEFAULT_PRIORITY);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_dtor_delete) {
    const u32 list = ctx.a0();
    destroy(ctx, list);
    if (list != 0) gcall<entry::cxx_operator_delete>(ctx, list);
}

// a0 list, a1 stream. A version newer than this code leaves the list as it is; version 0 empties
// it; from version 1 the boxes follow and from version 2 the priority. A negative count means no
// boxes (nothing is allocated for it, and the priority is still read). A count the stream cannot
// deliver is refused before anything is freed: the list keeps what it had and nothing more is read.
GUEST_ENTRY_RULE(box_list_load, call box_zone_load 3, call box_zone_load -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_load) {
    const u32 list = ctx.a0(), s = ctx.a1();
    const u32 version = stream_word(ctx, s);
    if (version > blist::VERSION) return;
    u32 count = 0;
    if (version >= blist::COUNT_FROM) {
        count = stream_word(ctx, s);
        if (static_cast<i32>(count) < 0) count = 0;
        else if (!box_count_from_stream(s, count)) return;
    }
    boxes_free(ctx, list);
    set(list, blist::count, 0);
    set(list, blist::boxes, 0u);
    if (count > 0) {
        const u32 boxes = box_array_new(ctx, count);
        set(list, blist::count, static_cast<i32>(count));
        set(list, blist::boxes, boxes);
        boxes_read_stream(ctx, s, boxes, count);
    }
    if (version >= blist::PRIORITY_FROM) gcall<entry::stream_read_u32>(ctx, s, blist::priority.at(list));
}
// a0 list, a1 stream: always the newest version.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_save) {
    const u32 list = ctx.a0(), s = ctx.a1();
    const i32 count = get(list, blist::count);
    gcall<entry::stream_write_u32>(ctx, s, blist::VERSION);
    gcall<entry::stream_write_u32>(ctx, s, static_cast<u32>(count));
    boxes_write_stream(ctx, s, get(list, blist::boxes), count > 0 ? static_cast<u32>(count) : 0u);
    gcall<entry::stream_write_u32>(ctx, s, static_cast<u32>(get(list, blist::priority)));
}
// a0 list; v0 the bytes of its saved form.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_saved_size) {
    ctx.v0() = blist::FIXED_BYTES + obox::size * static_cast<u32>(get(ctx.a0(), blist::count));
}
// a0 list, a1 cursor address: the newest version's bytes at the cursor.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_write_raw) {
    const u32 list = ctx.a0(), cursor = ctx.a1();
    const i32 count = get(list, blist::count);
    cursor_put32(cursor, blist::VERSION);
    cursor_put32(cursor, static_cast<u32>(count));
    if (count > 0) cursor_copy_in(cursor, get(list, blist::boxes), obox::size * static_cast<u32>(count));
    cursor_put32(cursor, static_cast<u32>(get(list, blist::priority)));
}
// a0 stream: one list read and dropped.
GUEST_ENTRY_RULE(box_list_skip, call saved_box_zone_load 3, call saved_box_zone_load -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_skip) {
    const u32 s = ctx.a0();
    GuestFrame frame(ctx, blist::size);
    const u32 list = frame.at(0);
    gcall<entry::box_list_ctor>(ctx, list);
    gcall<entry::box_list_load>(ctx, list, s);
    gcall<entry::box_list_dtor>(ctx, list);
}
// a0 cursor address: past one list's raw bytes, nothing built. An unknown version is only its
// version word. A negative count is no boxes, and so is one the rest of guest memory cannot hold
// (the step is computed in 64 bits and never wraps the cursor).
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_skip_raw) {
    const u32 cursor = ctx.a0();
    const u32 version = cursor_take32(cursor);
    if (version != blist::COUNT_FROM && version != blist::PRIORITY_FROM) return;
    const u32 count = cursor_take32(cursor);
    const u64 bytes = static_cast<u64>(count) * obox::size;
    if (box_count_from_record(cursor, count)) cursor_skip(cursor, static_cast<u32>(bytes));
    if (version == blist::PRIORITY_FROM) cursor_skip(cursor, 4);
}
// The empty record: v0 its size; and a0 cursor address: its one word, 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_empty_size) { ctx.v0() = blist::EMPTY_BYTES; }
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_write_raw_empty) { cursor_put32(ctx.a0(), 0u); }

// a0 list, a1 point; v0 1 when a box holds the point. A list without boxes holds every point.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_list_contains) {
    const u32 list = ctx.a0();
    const i32 count = get(list, blist::count);
    if (count == 0) {
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = boxes_contain_point(ctx, get(list, blist::boxes), count, ctx.a1());
}
