// The type-0x44 object: a coloured game object (the pose link base) that stands in its own table
// and, while bit 0 of its mode word is set, answers message kind 83 by moving the object that the
// message's record names onto the object its own id word +76 names. Every other message goes to
// the base.
//
// Outside input: the record address of a kind-83 message comes with the message. Its first word
// is read only when the whole word lies in the game's main memory; a record anywhere else changes
// nothing, and the message counts as taken all the same.
//
// Labels: inside the load and the message handler nothing says what the registers hold, so
// entering there is fatal; of the table copies, a removal's common return and a find's return are
// epilogues and the exit after marking a node answers 1.
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/sides/id_table_copies.h"
#include "game/sides/objects/class_file.h"
#include "game/sides/objects/entries.h"

namespace {
constexpr Flavour G = Flavour::game;
constexpr u16 TYPE_ID = 0x44;
constexpr u32 SIZE = 80;
constexpr Field<u32, 60> mode;
constexpr Field<u32, 76> source_id;
static_assert(fields_fit(SIZE, mode, source_id));
constexpr u32 MODE_MOVES = 1u;
constexpr u16 KIND_MOVE = 83;
constexpr u32 SAVED_VERSION = 2;
constexpr u32 TABLE_BUCKET_BITS = 2;
// The stream operation whose answer says which saved layout the stream carries.
constexpr VOff STREAM_LAYOUT = 0x18_vb;
// The PSP's main memory ends here; a message's record lies below it.
constexpr u32 MAIN_MEMORY_END = 0x0A000000u;

u32 table() { return entry::type44_table; }

bool word_in_main_memory(u32 a) { return a >= IMAGE_BASE && a <= MAIN_MEMORY_END - 4 && (a & 3u) == 0; }

void ctor(CpuContext& ctx, u32 o, u32 arg) {
    gcall<entry::pose_link_ctor>(ctx, o, arg);
    set(o, oroot::vtable, u32{entry::type44_vtable});
    set(o, oroot::type_id, TYPE_ID);
    gcall<entry::objmgr_idset_erase>(ctx, o);
    gcall<entry::type44_table_insert>(ctx, table(), o);
}
void dtor(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::type44_vtable});
    gcall<entry::type44_table_remove>(ctx, table(), o);
    gcall<entry::pose_link_dtor>(ctx, o);
}

void load(CpuContext& ctx, u32 o, u32 s) {
    const u32 layout = gcall_virtual(ctx, s, STREAM_LAYOUT);
    u32 version = layout;
    if (layout >= 2) version = stream_word(ctx, s);
    if (version == 1 || version == 2) gcall<entry::pose_link_load>(ctx, o, s);
}

u32 handle_message(CpuContext& ctx, u32 o, u32 m) {
    if (get(m, netmsg::kind) != KIND_MOVE) return gcall<entry::pose_link_handle_message>(ctx, o, m);
    if ((get(o, mode) & MODE_MOVES) == 0) return 1;
    // Whatever the count says, the record's first word is the object to move; its sub-kind byte
    // is not needed for that.
    const u32 r = get(m, netmsg::payload);
    if (r != 0 && word_in_main_memory(r)) gcall<entry::object_copy_transform>(ctx, rd32(r), get(o, source_id));
    return 1;
}
}  // namespace

// a0 creation argument: v0 = the new object.
GUEST_FUNCTION(type44_create, 0x08A19564) {
    const u32 arg = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
    ctor(ctx, o, arg);
    ctx.v0() = o;
}
GUEST_FUNCTION(type44_ctor, 0x08A19484) { ctor(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(type44_dtor, 0x08A194D4) { dtor(ctx, ctx.a0()); }
GUEST_FUNCTION(type44_delete, 0x08A19518) {
    const u32 o = ctx.a0();
    dtor(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// a0 object, a1 stream.
GUEST_REGION(type44_load, 0x08A195A8, 0x08A195E8, 0x08A19604) {
    using L = type44_load_label;
    switch (const L at = GUEST_LABEL(type44_load)) {
    case L::at_08A195A8: load(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A195E8:
    case L::at_08A19604:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(type44_save, 0x08A19634) {
    const u32 o = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, SAVED_VERSION);
    gcall<entry::pose_link_save>(ctx, o, s);
}
// a0 object, a1 message: v0 = whether it was taken.
GUEST_REGION(type44_handle_message, 0x08A19678, 0x08A196A0, 0x08A196F8, 0x08A196FC, 0x08A1976C, 0x08A197EC) {
    using L = type44_handle_message_label;
    switch (const L at = GUEST_LABEL(type44_handle_message)) {
    case L::at_08A19678: ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A196A0:
    case L::at_08A196F8:
    case L::at_08A196FC:
    case L::at_08A1976C:
    case L::at_08A197EC:
        label_fatal(ctx, at);
    }
}
// The colours, the class record and the table of 4 buckets; destroying frees the table.
GUEST_STATIC_INIT(type44_static_init, 0x08A19860, 0x08A19A3C, 0x08A19A5C, 0x08A199C8, 0x08A19A00) {
    if (construct) {
        class_file_colours_put(entry::type44_colours, entry::type44_colour_scale.get());
        gcall<entry::type_id_register3>(ctx, u32{entry::type44_type_record}, (u32)TYPE_ID, u32{entry::type44_descriptor},
                                        guest_entry_address(entry::type44_create), 0u);
        gcall<entry::type44_table_init>(ctx, table(), TABLE_BUCKET_BITS);
        return;
    }
    class_file_table_release(ctx, table());
}

// ---- The table's copies (objects carry their id themselves) -------------------------------------
GUEST_REGION(type44_table_remove, 0x08BD7FC8, 0x08BD8028, 0x08BD8044, 0x08BD8058, 0x08BD8070) {
    using L = type44_table_remove_label;
    switch (const L at = GUEST_LABEL(type44_table_remove)) {
    case L::at_08BD7FC8: id_copy_remove(ctx, G); break;
    case L::at_08BD8028: break;               // the common return
    case L::at_08BD8044: ctx.v0() = 1; break;  // the exit after marking a node
    case L::at_08BD8058:                       // the free-hook call
    case L::at_08BD8070:                       // the count decrement
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(type44_table_answer_zero, 0x08BD8094) { ctx.v0() = 0; }
GUEST_FUNCTION(type44_table_init, 0x08BD809C) { id_copy_init(ctx); }
GUEST_REGION(type44_table_insert, 0x08BD810C, 0x08BD8174) {
    using L = type44_table_insert_label;
    switch (const L at = GUEST_LABEL(type44_table_insert)) {
    case L::at_08BD810C: id_copy_insert(ctx, G); break;
    case L::at_08BD8174: label_fatal(ctx, at);  // after the node allocation
    }
}
GUEST_REGION(type44_table_find, 0x08BD81C8, 0x08BD8228) {
    using L = type44_table_find_label;
    switch (GUEST_LABEL(type44_table_find)) {
    case L::at_08BD81C8: id_copy_find(ctx, G); break;
    case L::at_08BD8228: break;  // the return
    }
}
