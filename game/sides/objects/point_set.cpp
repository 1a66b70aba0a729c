// The point set (type 0x8024): a saved transform with a link id, two words and up to four
// points. Every set stands in the point set table and the file's keyed lists; a set switched off
// by its own method, or loaded switched off, also stands in the table of disabled sets that the
// spawning code walks.
//
// The saved base names bit 3 of its flag word "enabled"; for a point set a set bit means
// switched off, so disabling runs `saved_object_set_bit3` and enabling `saved_object_clear_bit3` (the
// transform marker's file explains the same pairing).
//
// Outside input: the saved point count. The object holds four points, so a larger count is
// stored as 4 and the points beyond the fourth are read and dropped; the reading stops where the
// stream ends, so a count that no stream could hold ends the loop early (the count stays as
// stored, at most 4, and the points not read keep their values).
//
// Labels: the destructors' tails after their removals and the load's tail hold registers
// nothing describes, so entering there is fatal.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/sides/entries.h"
#include "game/sides/objects/class_file.h"
#include "game/sides/objects/entries.h"

namespace {
constexpr u16 TYPE_ID = 0x8024;
constexpr u32 SIZE = 180;
constexpr Field<u32, 108> link_id;
constexpr Field<u32, 112> word_a;
constexpr Field<u32, 116> count;
constexpr Field<u32, 120> word_b;
constexpr u32 POINTS = 124, POINT_BYTES = 12, MAX_POINTS = 4;
constexpr u32 FLAG_ROWS = 172, FLAG_ROW_BYTES = 8;
static_assert(POINTS + POINT_BYTES * MAX_POINTS == FLAG_ROWS && FLAG_ROWS + FLAG_ROW_BYTES == SIZE);
constexpr u32 VERSION = 1;
constexpr u32 TABLE_BUCKET_BITS = 4, DISABLED_BUCKET_BITS = 3;

u32 table() { return entry::point_set_table; }
u32 keyed() { return entry::point_set_keyed; }
u32 disabled() { return entry::base_object_table; }
bool switched_off(u32 o) { return (get(o, saved::flags) & saved::ENABLED) != 0; }

void ctor(CpuContext& ctx, u32 o, u32 arg) {
    gcall<entry::saved_xform_ctor>(ctx, o, arg);
    set(o, oroot::vtable, u32{entry::point_set_vtable});
    set(o, oroot::type_id, TYPE_ID);
    set(o, link_id, OBJECT_ID_NONE);
    set(o, word_b, 1u);
    set(o, word_a, 0u);
    set(o, count, 0u);
    for (u32 b = 0; b < FLAG_ROW_BYTES; ++b) wr8(o + FLAG_ROWS + b, 0);
    gcall<entry::point_set_table_insert>(ctx, table(), o);
    gcall<entry::point_set_keyed_insert>(ctx, keyed(), o);
}

void dtor(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::point_set_vtable});
    gcall<entry::point_set_table_remove>(ctx, table(), o);
    gcall<entry::point_set_keyed_remove>(ctx, keyed(), o, 1u);
    if (switched_off(o)) gcall<entry::point_set_table_remove>(ctx, disabled(), o);
    gcall<entry::saved_xform_dtor>(ctx, o);
}

void load(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::saved_xform_load>(ctx, o, s);
    const i32 version = (i32)stream_word(ctx, s);
    gcall<entry::stream_read_u32>(ctx, s, link_id.at(o));
    gcall<entry::stream_read_u32>(ctx, s, word_a.at(o));
    const u32 stored = stream_word(ctx, s);
    set(o, count, stored < MAX_POINTS ? stored : MAX_POINTS);
    {
        GuestFrame spare(ctx, POINT_BYTES);  // where a point beyond the fourth is read to
        for (u32 i = 0; i < stored; ++i) {
            const u32 before = gcall_virtual(ctx, s, stream_slot::tell);
            gcall<entry::stream_read_vec3>(ctx, s, i < MAX_POINTS ? o + POINTS + POINT_BYTES * i : spare.base());
            if (gcall_virtual(ctx, s, stream_slot::tell) == before) break;  // the stream has ended
        }
    }
    if (version > 0) gcall<entry::stream_read_u32>(ctx, s, word_b.at(o));
    if (switched_off(o)) gcall<entry::point_set_table_insert>(ctx, disabled(), o);
}

// At most four points are written, whatever the count word holds.
void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::saved_xform_save>(ctx, o, s);
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(o, link_id));
    gcall<entry::stream_write_u32>(ctx, s, get(o, word_a));
    const u32 n = get(o, count) < MAX_POINTS ? get(o, count) : MAX_POINTS;
    gcall<entry::stream_write_u32>(ctx, s, n);
    for (u32 i = 0; i < n; ++i) gcall<entry::stream_write_vec3>(ctx, s, o + POINTS + POINT_BYTES * i);
    gcall<entry::stream_write_u32>(ctx, s, get(o, word_b));
}
}  // namespace

// a0 creation argument: v0 = the new set.
GUEST_FUNCTION(point_set_create, 0x08BD6070) {
    const u32 arg = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
    ctor(ctx, o, arg);
    ctx.v0() = o;
}
GUEST_FUNCTION(point_set_ctor, 0x08A14144) { ctor(ctx, ctx.a0(), ctx.a1()); }
// a0 set: the complete destructor and the deleting one, each with its tail after the removals.
GUEST_REGION(point_set_dtor, 0x08A141E0, 0x08A14240, 0x08A1426C, 0x08A142CC) {
    using L = point_set_dtor_label;
    switch (const L at = GUEST_LABEL(point_set_dtor)) {
    case L::at_08A141E0: dtor(ctx, ctx.a0()); break;
    case L::at_08A1426C: {
        const u32 o = ctx.a0();
        dtor(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
    case L::at_08A14240:
    case L::at_08A142CC:
        label_fatal(ctx, at);
    }
}
// a0 set: switched off and listed as disabled (once however often).
GUEST_FUNCTION(point_set_disable, 0x08A14300) {
    const u32 o = ctx.a0();
    gcall<entry::saved_object_set_bit3>(ctx, o);
    gcall<entry::point_set_table_insert>(ctx, disabled(), o);
}
// a0 set: switched on and no longer listed as disabled.
GUEST_FUNCTION(point_set_enable, 0x08A14334) {
    const u32 o = ctx.a0();
    gcall<entry::saved_object_clear_bit3>(ctx, o);
    gcall<entry::point_set_table_remove>(ctx, disabled(), o);
}
// a0 set: back in the running objects; its saved state and the disabled table stay as they are.
GUEST_FUNCTION(point_set_set_enabled, 0x08A14368) { gcall<entry::object_set_enabled>(ctx, ctx.a0(), 1u); }
GUEST_FUNCTION(point_set_handle_message, 0x08A14384) { ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, ctx.a0(), ctx.a1()); }
// a0 set, a1 stream.
GUEST_REGION(point_set_load, 0x08A143A0, 0x08A14450) {
    using L = point_set_load_label;
    switch (const L at = GUEST_LABEL(point_set_load)) {
    case L::at_08A143A0: load(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A14450: label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(point_set_save, 0x08A1447C) { save(ctx, ctx.a0(), ctx.a1()); }
// The colours, the class record, the set table of 16 buckets and the disabled table of 8;
// destroying frees both tables (the keyed lists are left as they are).
GUEST_STATIC_INIT(point_set_static_init, 0x08A14528, 0x08A146EC, 0x08A1470C, 0x08A14674, 0x08A14684) {
    if (construct) {
        class_file_colours_put(entry::point_set_colours, entry::point_set_colour_scale.get());
        gcall<entry::type_id_register3>(ctx, u32{entry::point_set_type_record}, (u32)TYPE_ID, u32{entry::point_set_descriptor},
                                        guest_entry_address(entry::point_set_create), 0u);
        gcall<entry::point_set_table_init>(ctx, table(), TABLE_BUCKET_BITS);
        gcall<entry::point_set_table_init>(ctx, disabled(), DISABLED_BUCKET_BITS);
        return;
    }
    for (const u32 t : {disabled(), table()}) class_file_table_release(ctx, t);
}
