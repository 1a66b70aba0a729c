// The transform marker (type 0x8023): a saved transform with three saved words, the first an
// object id. Each marker sits in three containers of this file from its construction to its
// destruction: the marker table (by id), the keyed lists (by type id) and, while its bit 3 of the
// saved flag word is set, the table of deactivated markers. The file's static initialiser sets up
// the two tables and empties the keyed lists' record; it tears down only the tables.
//
// The saved base (game/gameobjects/saved) has one routine that sets bit 3 and hands
// `object_set_enabled` false, so that the manager files the object among its disabled ones
// (`saved_object_set_bit3`), and one that clears the bit and hands it true
// (`saved_object_clear_bit3`). For a marker a set bit means deactivated, so deactivating calls the
// first and activating the second.
//
// Labels of the container copies: a find's return is an epilogue (v0 holds the answer), a
// removal's exit after marking a node answers 1; the other inner labels (free-hook calls, count
// decrements, the point after a node allocation, the keyed lists' inner steps and tails) hold
// registers nothing describes, so entering there is fatal.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/sides/entries.h"
#include "game/sides/id_table_copies.h"

namespace {
constexpr Flavour G = Flavour::game;
constexpr u16 TYPE_ID = 0x8023;
constexpr u32 SIZE = 120;
constexpr Field<u32, 108> object_id;
constexpr Field<u32, 112> word_b;
constexpr Field<u32, 116> word_c;
constexpr u32 MARKER_BUCKET_BITS = 4, INACTIVE_BUCKET_BITS = 3;

u32 markers() { return entry::marker_table; }
u32 keyed() { return entry::marker_keyed_lists; }
u32 inactive() { return entry::task_site_table; }
bool deactivated(u32 o) { return (get(o, saved::flags) & saved::ENABLED) != 0; }

void ctor(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::saved_xform_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::transform_marker_vtable});
    set(o, oroot::type_id, TYPE_ID);
    set(o, object_id, OBJECT_ID_NONE);
    set(o, word_c, 1u);
    set(o, word_b, 0u);
    gcall<entry::marker_table_insert>(ctx, markers(), o);
    gcall<entry::marker_keyed_insert>(ctx, keyed(), o);
}

void dtor(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::transform_marker_vtable});
    gcall<entry::marker_table_remove>(ctx, markers(), o);
    gcall<entry::marker_keyed_remove>(ctx, keyed(), o, 1u);
    if (deactivated(o)) gcall<entry::marker_table_remove>(ctx, inactive(), o);
    gcall<entry::saved_xform_dtor>(ctx, o);
}

// The saved words after the saved transform: a version word (0 written, any value read), then
// the three words in order.
void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::saved_xform_save>(ctx, o, s);
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    for (const u32 w : {108u, 112u, 116u}) gcall<entry::stream_write_u32>(ctx, s, rd32(o + w));
}
void load(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::saved_xform_load>(ctx, o, s);
    stream_word(ctx, s);  // the version, not looked at
    for (const u32 w : {108u, 112u, 116u}) gcall<entry::stream_read_u32>(ctx, s, o + w);
}
}  // namespace

// a0 marker, a1 object id.
GUEST_FUNCTION(transform_marker_ctor, 0x08A11700) { ctor(ctx, ctx.a0(), ctx.a1()); }
// a0 marker: the complete destructor and the deleting one, each with the join after its removals
// (nothing says what the registers hold there).
GUEST_REGION(transform_marker_dtor, 0x08A11778, 0x08A117D8, 0x08A11804, 0x08A11864) {
    using L = transform_marker_dtor_label;
    switch (const L at = GUEST_LABEL(transform_marker_dtor)) {
    case L::at_08A11778: dtor(ctx, ctx.a0()); break;
    case L::at_08A11804: {
        const u32 o = ctx.a0();
        dtor(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
    case L::at_08A117D8:
    case L::at_08A11864:
        label_fatal(ctx, at);
    }
}
// a0 marker: switched off and listed as deactivated (listed once however often).
GUEST_FUNCTION(transform_marker_deactivate, 0x08A11898) {
    const u32 o = ctx.a0();
    gcall<entry::saved_object_set_bit3>(ctx, o);
    gcall<entry::marker_table_insert>(ctx, inactive(), o);
}
// a0 marker: switched on and no longer listed as deactivated.
GUEST_FUNCTION(transform_marker_activate, 0x08A118CC) {
    const u32 o = ctx.a0();
    gcall<entry::saved_object_clear_bit3>(ctx, o);
    gcall<entry::marker_table_remove>(ctx, inactive(), o);
}
GUEST_FUNCTION(transform_marker_enable, 0x08A11900) { gcall<entry::object_set_enabled>(ctx, ctx.a0(), 1u); }
// a0 marker, a1 message: the saved object's handling.
GUEST_FUNCTION(transform_marker_handle_message, 0x08A1191C) { ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, ctx.a0(), ctx.a1()); }
// a0 object id: v0 = a new marker.
GUEST_FUNCTION(transform_marker_create, 0x08A11938) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
    ctor(ctx, o, id);
    ctx.v0() = o;
}
// a0 marker, a1 stream.
GUEST_FUNCTION(transform_marker_load, 0x08A1197C) { load(ctx, ctx.a0(), ctx.a1()); }
// a0 marker: listed as deactivated again when its bit says so (after its state was restored).
GUEST_REGION(transform_marker_relist, 0x08A119E0, 0x08A11A04) {
    using L = transform_marker_relist_label;
    switch (GUEST_LABEL(transform_marker_relist)) {
    case L::at_08A119E0:
        if (deactivated(ctx.a0())) gcall<entry::marker_table_insert>(ctx, inactive(), ctx.a0());
        break;
    case L::at_08A11A04: break;  // the shared return: nothing is left to do
    }
}
// a0 marker, a1 stream.
GUEST_FUNCTION(transform_marker_save, 0x08A11A1C) { save(ctx, ctx.a0(), ctx.a1()); }

// The class record, the marker table of 16 buckets, an empty keyed lists' record and the table
// of deactivated markers of 8 buckets; destroying frees both tables' nodes and bucket arrays.
GUEST_STATIC_INIT(transform_marker_static_init, 0x08A11A7C, 0x08A11C40, 0x08A11C60, 0x08A11BC8, 0x08A11BD8) {
    if (construct) {
        gcall<entry::type_id_register3>(ctx, u32{entry::marker_type_record}, (u32)TYPE_ID, u32{entry::transform_marker_descriptor},
                                        guest_entry_address(entry::transform_marker_create), 0u);
        gcall<entry::marker_table_init>(ctx, markers(), MARKER_BUCKET_BITS);
        set(keyed(), klists::walks, 0u);
        set(keyed(), klists::pending, 0u);
        set(keyed(), klists::groups, 0u);
        gcall<entry::marker_table_init>(ctx, inactive(), INACTIVE_BUCKET_BITS);
        return;
    }
    for (const u32 t : {inactive(), markers()}) {
        gcall<entry::marker_table_clear>(ctx, t);
        if (const u32 b = get(t, idtab::buckets)) {
            gcall<entry::cxx_operator_delete_array>(ctx, b);
            set(t, idtab::buckets, 0u);
        }
    }
}

// ---- The keyed lists' copies ---------------------------------------------------------------------
// a0 lists: pending entries go into the groups of their type ids.
GUEST_REGION(marker_keyed_merge, 0x08BD48B4, 0x08BD48F0, 0x08BD494C, 0x08BD4958, 0x08BD499C, 0x08BD49F8, 0x08BD4A18) {
    using L = marker_keyed_merge_label;
    switch (const L at = GUEST_LABEL(marker_keyed_merge)) {
    case L::at_08BD48B4: keyed_lists_merge_pending(ctx, ctx.a0(), G); break;
    case L::at_08BD48F0:
    case L::at_08BD494C:
    case L::at_08BD4958:
    case L::at_08BD499C:
    case L::at_08BD49F8:
    case L::at_08BD4A18:
        label_fatal(ctx, at);
    }
}
// a0 lists, a1 id, a2 flag: pass over disabled objects; v0 = the object or 0.
GUEST_REGION(marker_keyed_find, 0x08BD4AA4, 0x08BD4AE4, 0x08BD4BB4, 0x08BD4C0C) {
    using L = marker_keyed_find_label;
    switch (const L at = GUEST_LABEL(marker_keyed_find)) {
    case L::at_08BD4AA4: ctx.v0() = keyed_lists_find(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, G); break;
    case L::at_08BD4AE4:
    case L::at_08BD4BB4:
    case L::at_08BD4C0C:
        label_fatal(ctx, at);
    }
}
// a0 lists, a1 object (a2 not read): v0 = 1 when an entry held it.
GUEST_REGION(marker_keyed_remove, 0x08BD4CC4, 0x08BD4CFC, 0x08BD4D74, 0x08BD4D7C, 0x08BD4DB8, 0x08BD4E58, 0x08BD4E7C) {
    using L = marker_keyed_remove_label;
    switch (const L at = GUEST_LABEL(marker_keyed_remove)) {
    case L::at_08BD4CC4: keyed_copy_remove(ctx); break;
    case L::at_08BD4CFC:
    case L::at_08BD4D74:
    case L::at_08BD4D7C:
    case L::at_08BD4DB8:
    case L::at_08BD4E58:
    case L::at_08BD4E7C:
        label_fatal(ctx, at);
    }
}
// a0 lists, a1 object: a pending entry unless listed already or disabled.
GUEST_REGION(marker_keyed_insert, 0x08BD50D4, 0x08BD510C, 0x08BD5140, 0x08BD517C) {
    using L = marker_keyed_insert_label;
    switch (const L at = GUEST_LABEL(marker_keyed_insert)) {
    case L::at_08BD50D4: keyed_lists_insert(ctx, ctx.a0(), ctx.a1(), G); break;
    case L::at_08BD510C:
    case L::at_08BD5140:
    case L::at_08BD517C:
        label_fatal(ctx, at);
    }
}

// ---- The two marker tables' copies (objects carry their id themselves) --------------------------
GUEST_REGION(marker_table_remove, 0x08BD4ED4, 0x08BD4F34, 0x08BD4F50, 0x08BD4F64, 0x08BD4F7C, 0x08BD4FA0) {
    using L = marker_table_remove_label;
    switch (const L at = GUEST_LABEL(marker_table_remove)) {
    case L::at_08BD4ED4: id_copy_remove(ctx, G); break;
    case L::at_08BD4F34: break;               // the common return
    case L::at_08BD4F50: ctx.v0() = 1; break;  // the exit after marking a node
    case L::at_08BD4FA0: ctx.v0() = 0; break;  // the exit for an object not listed
    case L::at_08BD4F64:                       // the free-hook call
    case L::at_08BD4F7C:                       // the count decrement
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(marker_table_init, 0x08BD4FA8) { id_copy_init(ctx); }
GUEST_REGION(marker_table_insert, 0x08BD5018, 0x08BD5080) {
    using L = marker_table_insert_label;
    switch (const L at = GUEST_LABEL(marker_table_insert)) {
    case L::at_08BD5018: id_copy_insert(ctx, G); break;
    case L::at_08BD5080: label_fatal(ctx, at);  // after the node allocation
    }
}
GUEST_REGION(marker_table_find, 0x08BD5210, 0x08BD5270) {
    using L = marker_table_find_label;
    switch (GUEST_LABEL(marker_table_find)) {
    case L::at_08BD5210: id_copy_find(ctx, G); break;
    case L::at_08BD5270: break;  // the return
    }
}
// a0 table: every node freed, every bucket emptied, the count 0; the bucket array stays.
GUEST_REGION(marker_table_clear, 0x08BD5298, 0x08BD52F8) {
    using L = marker_table_clear_label;
    switch (const L at = GUEST_LABEL(marker_table_clear)) {
    case L::at_08BD5298:
        if (get(ctx.a0(), idtab::buckets) != 0) id_table_clear(ctx, ctx.a0());
        break;
    case L::at_08BD52F8: label_fatal(ctx, at);
    }
}
