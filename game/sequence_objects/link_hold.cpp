// The link hold (type 0x4d): a saved transform object naming links of the shared node graph.
// While the object runs (the saved object's bit 3) it keeps one hold on each of them, so the
// graph treats them as blocked; stopping or destroying it lets them go. It also carries a box
// list and a value that are only read and saved. Every live hold is in the file's id table.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/gameobjects/paths/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace lhold {
constexpr Field<u32, 108> value;
constexpr Field<i32, 112> box_count;
constexpr Field<u32, 116> boxes;  // operator new[]; owned
constexpr Field<u8, 120> link_count;
constexpr Field<u32, 124> links;  // operator new[] of packed references; owned
constexpr Field<u32, 128> hold_flags;
constexpr u32 size = 132;
static_assert(fields_fit(size, value, box_count, boxes, link_count, links, hold_flags));
constexpr u16 TYPE_ID = 0x4d;
constexpr u32 VERSION = 1;
constexpr u32 HELD = 1u << 0;
constexpr u32 LINK_BYTES = 4;
constexpr u32 INSTANCE_EXPONENT = 2;  // 4 buckets
}  // namespace lhold

bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }

// One hold more (or one less) on every listed link.
void hold_all(CpuContext& ctx, u32 obj, bool add) {
    const u32 list = get(obj, lhold::links);
    if (list == 0) return;
    for (u32 i = 0; i < get(obj, lhold::link_count); ++i)
        gcall<entry::graph_link_block_ref>(ctx, entry::node_graph_singleton, rd32(list + lhold::LINK_BYTES * i), add ? 1u : 0u);
}
void sync(CpuContext& ctx, u32 obj) {
    const bool r = running(obj);
    const u32 hf = get(obj, lhold::hold_flags);
    if (r == ((hf & lhold::HELD) != 0)) return;
    hold_all(ctx, obj, r);
    set(obj, lhold::hold_flags, r ? hf | lhold::HELD : hf & ~lhold::HELD);
}
// Holds in place go, then both lists.
void lists_free(CpuContext& ctx, u32 obj) {
    if ((get(obj, lhold::hold_flags) & lhold::HELD) != 0) {
        hold_all(ctx, obj, false);
        set(obj, lhold::hold_flags, get(obj, lhold::hold_flags) & ~lhold::HELD);
    }
    if (const u32 b = get(obj, lhold::boxes); b != 0 && get(obj, lhold::box_count) > 0) gcall<entry::cxx_operator_delete_array>(ctx, b);
    if (const u32 l = get(obj, lhold::links); l != 0 && get(obj, lhold::link_count) != 0) gcall<entry::cxx_operator_delete_array>(ctx, l);
    set(obj, lhold::box_count, 0);
    set(obj, lhold::boxes, 0u);
    set(obj, lhold::link_count, u8{0});
    set(obj, lhold::links, 0u);
}

// The class's part after the base: value, boxes, links and hold flags; a record of a version
// other than 0 is padded to a multiple of four bytes. A box count the stream cannot hold loads
// no boxes (and the rest of the record is read on from there).
void fields_read(CpuContext& ctx, u32 obj, u32 s) {
    GuestFrame frame(ctx, 8);
    const u32 w = frame.at(0);
    const u32 v = stream_word_in(ctx, s, w, 0);
    set(obj, lhold::value, stream_word_in(ctx, s, w, 0));
    const u32 n = stream_word_in(ctx, s, w, 0);
    if ((i32)n > 0) {
        if (box_count_from_stream(s, n)) {
            const u32 boxes = box_array_new(ctx, n);
            boxes_read_stream(ctx, s, boxes, n);
            set(obj, lhold::boxes, boxes);
            set(obj, lhold::box_count, (i32)n);
        } else {
            log_printf("link hold: %u boxes do not fit the stream; none loaded", n);
        }
    }
    wr32(w, 0u);
    const u32 m = stream_byte_in(ctx, s, w);
    if (m != 0) {
        const u32 list = gcall<entry::cxx_operator_new_array>(ctx, m * lhold::LINK_BYTES);
        for (u32 i = 0; i < m; ++i) {
            gcall<entry::stream_read_u16>(ctx, s, list + lhold::LINK_BYTES * i);
            gcall<entry::stream_read_u16>(ctx, s, list + lhold::LINK_BYTES * i + 2);
        }
        set(obj, lhold::links, list);
        set(obj, lhold::link_count, (u8)m);
    }
    set(obj, lhold::hold_flags, stream_word_in(ctx, s, w, 0));
    if (v != 0) {
        if (const u32 pad = (0u - get(s, stream_base::transferred)) & 3u) gcall_virtual(ctx, s, stream_slot::skip, pad);
    }
}

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::link_hold_vtable);
    lists_free(ctx, obj);
    id_table_remove(ctx, entry::link_hold_instances, obj, Flavour::game);
    gcall<entry::saved_xform_dtor>(ctx, obj);
}
}  // namespace

// The class's table. The hold's raw size, writer and reader are the transform object's: its own
// record is read only by its constructor.
GUEST_TABLE_SLOT(link_hold_vtable, 0x00, link_hold_dtor)
GUEST_TABLE_SLOT(link_hold_vtable, 0x04, link_hold_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x08)
GUEST_TABLE_SLOT(link_hold_vtable, 0x0C, saved_object_handle_message)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x28)
GUEST_TABLE_SLOT(link_hold_vtable, 0x2C, link_hold_load)
GUEST_TABLE_SLOT(link_hold_vtable, 0x30, link_hold_save)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(link_hold_vtable, 0x4C)
GUEST_TABLE_SLOT(link_hold_vtable, 0x50, saved_xform_saved_size)
GUEST_TABLE_SLOT(link_hold_vtable, 0x54, saved_xform_write_raw)
GUEST_TABLE_SLOT(link_hold_vtable, 0x58, saved_xform_read_raw)
GUEST_TABLE_SLOTS_UNKNOWN(link_hold_vtable, 0x5C, 0x88)  // on to the saved object's hooks, +0x74 to +0x84

GUEST_STATIC_INIT(link_hold_statics) {
    if (construct) {
        id_table_init(ctx, entry::link_hold_instances, lhold::INSTANCE_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::link_hold_instances);
    }
}

// a0 object, a1 object id, a2 cursor address: the saved transform's record, then the class's
// part read through a cursor stream. No hold is placed yet: the first sync does that.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_hold_create) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    gcall<entry::saved_xform_ctor_record>(ctx, obj, ctx.a1(), cursor);
    set(obj, oroot::vtable, entry::link_hold_vtable);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | lhold::TYPE_ID);
    set(obj, lhold::value, f2u(entry::link_hold_default_value.get()));
    set(obj, lhold::box_count, 0);
    set(obj, lhold::boxes, 0u);
    set(obj, lhold::link_count, u8{0});
    set(obj, lhold::links, 0u);
    set(obj, lhold::hold_flags, 0u);
    id_table_insert(ctx, entry::link_hold_instances, obj, Flavour::game);
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, true);
    fields_read(ctx, obj, frame.base());
    set(obj, lhold::hold_flags, get(obj, lhold::hold_flags) & ~lhold::HELD);
    ctx.v0() = obj;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(link_hold_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(link_hold_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object: one hold per link while running, none otherwise.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_hold_sync) { sync(ctx, ctx.a0()); }

// a0 object: the disable sets bit 3, the running bit (object_set_enabled handed false), and the
// enable clears it (handed true), each then syncing, so disabling places every hold and enabling
// lets them go.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_hold_disable) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_set_bit3>(ctx, obj);
    gcall<entry::link_hold_sync>(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(link_hold_enable) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_clear_bit3>(ctx, obj);
    gcall<entry::link_hold_sync>(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(link_hold_finish) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_apply_and_disable>(ctx, obj);
    gcall<entry::link_hold_sync>(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(link_hold_refresh) {
    const u32 obj = ctx.a0();
    gcall<entry::object_state_bit_refresh>(ctx, obj);
    gcall<entry::link_hold_sync>(ctx, obj);
}

// a0 object, a1 stream: the saved transform, version 1, value, boxes, links, hold flags as they
// are, then padding to a word boundary.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_hold_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_xform_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, lhold::VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, lhold::value));
    const i32 n = get(obj, lhold::box_count);
    gcall<entry::stream_write_u32>(ctx, s, (u32)n);
    if (n > 0) boxes_write_stream(ctx, s, get(obj, lhold::boxes), (u32)n);
    const u32 m = get(obj, lhold::link_count), list = get(obj, lhold::links);
    gcall<entry::stream_write_u8>(ctx, s, m);
    for (u32 i = 0; i < m && list != 0; ++i) {
        gcall<entry::stream_write_u16>(ctx, s, (u32)rd16(list + lhold::LINK_BYTES * i));
        gcall<entry::stream_write_u16>(ctx, s, (u32)rd16(list + lhold::LINK_BYTES * i + 2));
    }
    gcall<entry::stream_write_u32>(ctx, s, get(obj, lhold::hold_flags));
    const u32 pad = (0u - get(s, stream_base::transferred)) & 3u;
    gcall<entry::stream_write_bytes>(ctx, s, pad, (u32)entry::stream_pad_byte.get());
}

// a0 object, a1 stream: the same read back. An object loaded while it holds lists first lets its
// holds go and frees them; then the holds are placed again when the restored object runs.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_hold_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    lists_free(ctx, obj);
    gcall<entry::saved_xform_load>(ctx, obj, s);
    fields_read(ctx, obj, s);
    set(obj, lhold::hold_flags, get(obj, lhold::hold_flags) & ~lhold::HELD);
    gcall<entry::link_hold_sync>(ctx, obj);
}
