// The four-point object (type 0x8016): a saved transform with four more points and a handful of
// words the game-type rules and the graph query read. Each one stands in the four-point table
// (by id) and in the file's keyed lists (by type id) from its construction to its destruction,
// and is switched on at the end of its construction.
//
// Saved form after the base: version 1, the two id words, the float, the 16-bit value with a
// 16-bit 0 after it, the four points, then the two last words (read only for version 1). The
// per-point bytes and the word +184 are not saved.
//
// Labels of the container copies: a removal's common return is an epilogue (v0 holds the
// answer), its exit after marking a node answers 1 and its separate tail answers 0; a table's
// node freeing ends at a plain return after the last operator delete. Every other inner label
// (free-hook calls, count decrements, the point after a node allocation, the keyed lists' inner
// steps) holds registers nothing describes, so entering there is fatal.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/sides/id_table_copies.h"
#include "game/sides/objects/class_file.h"
#include "game/sides/objects/entries.h"

namespace {
constexpr Flavour G = Flavour::game;
constexpr u16 TYPE_ID = 0x8016;
constexpr u32 SIZE = 200;
constexpr Field<u32, 108> id_a;
constexpr Field<u32, 112> id_b;
constexpr u32 POINTS = 116, POINT_COUNT = 4, POINT_BYTES = 12;
constexpr u32 POINT_FLAGS = 164;  // one byte per point, 4 apart
constexpr Field<u16, 180> value;
constexpr Field<u32, 184> word_a;
constexpr Field<u32, 188> word_b;
constexpr Field<float, 192> level;
constexpr Field<u32, 196> word_c;
static_assert(fields_fit(SIZE, id_a, id_b, value, word_a, word_b, level, word_c));
constexpr u32 VERSION = 1;
constexpr u32 TABLE_BUCKET_BITS = 4;

u32 table() { return entry::route_object_table; }
u32 keyed() { return entry::four_point_keyed; }

void ctor(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::saved_xform_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::four_point_vtable});
    set(o, oroot::type_id, TYPE_ID);
    const Vec3 start = vec3_at(entry::vec3_zero);
    for (u32 i = 0; i < POINT_COUNT; ++i) {
        vec3_put(o + POINTS + POINT_BYTES * i, start);
        wr8(o + POINT_FLAGS + 4 * i, 0);
    }
    set(o, id_b, OBJECT_ID_NONE);
    set(o, word_c, 1u);
    set(o, id_a, OBJECT_ID_NONE);
    set(o, value, u16{0});
    set(o, word_a, 0u);
    set(o, level, 0.0f);
    gcall<entry::four_point_table_insert>(ctx, table(), o);
    gcall<entry::four_point_keyed_insert>(ctx, keyed(), o);
    gcall<entry::object_set_enabled>(ctx, o, 1u);
}

void dtor(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::four_point_vtable});
    gcall<entry::four_point_table_remove>(ctx, table(), o);
    gcall<entry::four_point_keyed_remove>(ctx, keyed(), o, 1u);
    gcall<entry::saved_xform_dtor>(ctx, o);
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::saved_xform_save>(ctx, o, s);
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(o, id_a));
    gcall<entry::stream_write_u32>(ctx, s, get(o, id_b));
    gcall<entry::stream_write_f32>(ctx, s, get(o, level));
    gcall<entry::stream_write_u16>(ctx, s, (u32)get(o, value));
    gcall<entry::stream_write_u16>(ctx, s, 0u);
    for (u32 i = 0; i < POINT_COUNT; ++i) gcall<entry::stream_write_vec3>(ctx, s, o + POINTS + POINT_BYTES * i);
    gcall<entry::stream_write_u32>(ctx, s, get(o, word_c));
    gcall<entry::stream_write_u32>(ctx, s, get(o, word_b));
}

void load(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::saved_xform_load>(ctx, o, s);
    const u32 version = stream_word(ctx, s);
    gcall<entry::stream_read_u32>(ctx, s, id_a.at(o));
    gcall<entry::stream_read_u32>(ctx, s, id_b.at(o));
    gcall<entry::stream_read_u32>(ctx, s, level.at(o));
    gcall<entry::stream_read_u16>(ctx, s, value.at(o));
    stream_half(ctx, s);  // the 16-bit field after the value: read and dropped
    for (u32 i = 0; i < POINT_COUNT; ++i) gcall<entry::stream_read_vec3>(ctx, s, o + POINTS + POINT_BYTES * i);
    if (version != VERSION) return;
    gcall<entry::stream_read_u32>(ctx, s, word_c.at(o));
    gcall<entry::stream_read_u32>(ctx, s, word_b.at(o));
}
}  // namespace

// a0 creation argument (an object id): v0 = the new object.
GUEST_FUNCTION(four_point_create, 0x08BD7C68) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
    ctor(ctx, o, id);
    ctx.v0() = o;
}
GUEST_FUNCTION(four_point_ctor, 0x08A18F58) { ctor(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(four_point_dtor, 0x08A1902C) { dtor(ctx, ctx.a0()); }
GUEST_FUNCTION(four_point_delete, 0x08A19090) {
    const u32 o = ctx.a0();
    dtor(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
GUEST_FUNCTION(four_point_enable, 0x08A190FC) { gcall<entry::object_set_enabled>(ctx, ctx.a0(), 1u); }
GUEST_FUNCTION(four_point_handle_message, 0x08A19118) { ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 stream: v0 = 1.
GUEST_REGION(four_point_load, 0x08A19134, 0x08A191DC) {
    using L = four_point_load_label;
    switch (GUEST_LABEL(four_point_load)) {
    case L::at_08A19134: load(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A191DC: break;  // the shared epilogue: only the answer is left
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION(four_point_save, 0x08A19210) { save(ctx, ctx.a0(), ctx.a1()); }
// The colours, the class record, the table of 16 buckets and an empty keyed lists' record;
// destroying frees the table (the keyed lists are left as they are).
GUEST_STATIC_INIT(four_point_static_init, 0x08A192D4, 0x08A19444, 0x08A19464, 0x08A19408) {
    if (construct) {
        class_file_colours_put(entry::four_point_colours, entry::four_point_colour_scale.get());
        gcall<entry::type_id_register3>(ctx, u32{entry::four_point_type_record}, (u32)TYPE_ID, u32{entry::four_point_descriptor},
                                        guest_entry_address(entry::four_point_create), 0u);
        gcall<entry::four_point_table_init>(ctx, table(), TABLE_BUCKET_BITS);
        set(keyed(), klists::groups, 0u);
        set(keyed(), klists::pending, 0u);
        set(keyed(), klists::walks, 0u);
        return;
    }
    gcall<entry::four_point_table_free_nodes>(ctx, table());
}

// ---- The table's copies (objects carry their id themselves) -------------------------------------
GUEST_REGION(four_point_table_remove, 0x08BD7B94, 0x08BD7BF4, 0x08BD7C10, 0x08BD7C24, 0x08BD7C3C) {
    using L = four_point_table_remove_label;
    switch (const L at = GUEST_LABEL(four_point_table_remove)) {
    case L::at_08BD7B94: id_copy_remove(ctx, G); break;
    case L::at_08BD7BF4: break;               // the common return
    case L::at_08BD7C10: ctx.v0() = 1; break;  // the exit after marking a node
    case L::at_08BD7C24:                       // the free-hook call
    case L::at_08BD7C3C:                       // the count decrement
        label_fatal(ctx, at);
    }
}
// The small routine after the removal: answers 0.
GUEST_FUNCTION(four_point_table_answer_zero, 0x08BD7C60) { ctx.v0() = 0; }
GUEST_REGION(four_point_table_insert, 0x08BD7CAC, 0x08BD7D14) {
    using L = four_point_table_insert_label;
    switch (const L at = GUEST_LABEL(four_point_table_insert)) {
    case L::at_08BD7CAC: id_copy_insert(ctx, G); break;
    case L::at_08BD7D14: label_fatal(ctx, at);  // after the node allocation
    }
}
GUEST_FUNCTION(four_point_table_init, 0x08BD7EA4) { id_copy_init(ctx); }
// a0 table: its nodes freed and the bucket array given back (the end of the file's life).
GUEST_REGION(four_point_table_free_nodes, 0x08BD7F14, 0x08BD7F74) {
    using L = four_point_table_free_nodes_label;
    switch (const L at = GUEST_LABEL(four_point_table_free_nodes)) {
    case L::at_08BD7F14: class_file_table_release(ctx, ctx.a0()); break;
    case L::at_08BD7F74: label_fatal(ctx, at);  // inside the node loop, after one operator delete
    }
}

// ---- The keyed lists' copies --------------------------------------------------------------------
// a0 lists, a1 object: a pending entry unless listed already or being removed.
GUEST_REGION(four_point_keyed_insert, 0x08BD7D68, 0x08BD7DA0, 0x08BD7DD4, 0x08BD7E10) {
    using L = four_point_keyed_insert_label;
    switch (const L at = GUEST_LABEL(four_point_keyed_insert)) {
    case L::at_08BD7D68: keyed_lists_insert(ctx, ctx.a0(), ctx.a1(), G); break;
    case L::at_08BD7DA0:  // after the lock
    case L::at_08BD7DD4:  // after the search
    case L::at_08BD7E10:  // the unlock
        label_fatal(ctx, at);
    }
}
// a0 lists, a1 object (a2 not read): v0 = 1 when an entry held it.
GUEST_REGION(four_point_keyed_remove, 0x08BD7984, 0x08BD79BC, 0x08BD7A34, 0x08BD7A3C, 0x08BD7A78, 0x08BD7B18, 0x08BD7B3C) {
    using L = four_point_keyed_remove_label;
    switch (const L at = GUEST_LABEL(four_point_keyed_remove)) {
    case L::at_08BD7984: keyed_copy_remove(ctx); break;
    case L::at_08BD79BC:
    case L::at_08BD7A34:
    case L::at_08BD7A3C:
    case L::at_08BD7A78:
    case L::at_08BD7B18:
    case L::at_08BD7B3C:
        label_fatal(ctx, at);
    }
}
// a0 lists, a1 id, a2 flag: pass over objects being removed; v0 = the object or 0.
GUEST_REGION(four_point_keyed_find, 0x08BD7764, 0x08BD77A4, 0x08BD7874, 0x08BD78CC) {
    using L = four_point_keyed_find_label;
    switch (const L at = GUEST_LABEL(four_point_keyed_find)) {
    case L::at_08BD7764: ctx.v0() = keyed_lists_find(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, G); break;
    case L::at_08BD77A4:
    case L::at_08BD7874:
    case L::at_08BD78CC:
        label_fatal(ctx, at);
    }
}
