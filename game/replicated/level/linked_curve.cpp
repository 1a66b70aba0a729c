// The linked curve object (type 0x802D, also made for the timed path track's type 60): a timed
// path track with an id-link part at +160, both sharing one logic link record at +172 as their
// virtual base. It adds nothing of its own: construction and teardown of the three parts, the
// loader's creator, the block (the track's, then the id link's), the type test over all parts,
// the messages as the track takes them, the table of all live objects and the file's statics,
// and the entries its other parts' tables reach it through.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/waypoint/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner.h"

namespace {
constexpr u32 IDLINK_AT = 160, TAG_AT = 172;
constexpr u32 SIZE = TAG_AT + llink::size;
static_assert(SIZE == 216 && tptrack::record_at == IDLINK_AT && IDLINK_AT + idlink::size == TAG_AT);
constexpr u32 SECONDARY_AT = 80;  // the track's point-path part
constexpr u16 TYPE_ID = 0x802D, BASE_TYPE_ID = tptrack::TYPE_ID;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr VOff STREAM_LAYOUT = 0x18_vb;  // the stream's answer: which saved layout it carries
constexpr u32 FIRST_BLOCK = 1000, BLOCK_VERSION = 1001;
// The table of tables: the track's pair from +4, the id-link part's pair from +12.
constexpr u32 VTT_TRACK = 4, VTT_IDLINK = 12;
// Live: both state bits of the flag half and the gate's enabled byte.
constexpr u32 LIVE_BITS = (1u << 17) | (1u << 18);
constexpr u32 GATE_ENABLED_AT = 32;  // the gate at +24, its byte +8

u32 table() { return entry::anchored_objects_by_id; }

void store_tables(u32 o) {
    set(o, oroot::vtable, u32{entry::linked_curve_vtable});
    wr32(o + SECONDARY_AT, entry::linked_curve_path_vtable);
    wr32(o + IDLINK_AT, entry::linked_curve_idlink_vtable);
    wr32(o + TAG_AT, entry::linked_curve_tag_vtable);
}

void construct(CpuContext& ctx, u32 o, u32 id) {
    const u32 vtt = entry::linked_curve_vtt;
    gcall<entry::logic_link_record_ctor>(ctx, o + TAG_AT);
    gcall<entry::timed_path_base_ctor>(ctx, o, vtt + VTT_TRACK, id);
    id_link_base_construct(o + IDLINK_AT, vtt + VTT_IDLINK);
    store_tables(o);
    set(o, pnode::type, TYPE_ID);
    gcall<entry::linked_curve_table_insert>(ctx, table(), o);
}

void destroy(CpuContext& ctx, u32 o) {
    const u32 vtt = entry::linked_curve_vtt;
    store_tables(o);
    gcall<entry::linked_curve_table_remove>(ctx, table(), o);
    id_link_base_restore(o + IDLINK_AT, vtt + VTT_IDLINK);
    gcall<entry::timed_path_base_dtor>(ctx, o, vtt + VTT_TRACK);
    gcall<entry::logic_link_record_dtor>(ctx, o + TAG_AT);
}

// Streams of an older layout carry the track's block alone. Block 1000 also carries an old gate
// block after the id link's; 1001 (written today) does not.
void load(CpuContext& ctx, u32 o, u32 s) {
    if ((i32)gcall_virtual(ctx, s, STREAM_LAYOUT) < (i32)FIRST_BLOCK) {
        gcall<entry::timed_path_load>(ctx, o, s);
        return;
    }
    const u32 v = stream_word(ctx, s);
    gcall<entry::timed_path_load>(ctx, o, s);
    gcall<entry::id_link_base_load>(ctx, o + IDLINK_AT, s);
    if (v == FIRST_BLOCK) gcall<entry::presence_read>(ctx, o + GAME_OBJECT_GATE_AT, s);
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, BLOCK_VERSION);
    gcall<entry::timed_path_save>(ctx, o, s);
    gcall<entry::id_link_base_save>(ctx, o + IDLINK_AT, s);
}

u32 is_type(CpuContext& ctx, u32 o, u32 type) {
    const u32 t = type & 0xFFFFu;
    if (t == TYPE_ID) return 1;
    if (gcall<entry::timed_path_is_kind>(ctx, o, type) != 0) return 1;
    if (t == idlink::TYPE_ID) return 1;
    return gcall<entry::logic_link_record_is_kind>(ctx, o + TAG_AT, type);
}
}  // namespace

// a0 object, a1 object id (999: a new one).
GUEST_FUNCTION(linked_curve_ctor, 0x08AD0444) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the complete destructor, and the deleting one that frees it afterwards.
GUEST_FUNCTION(linked_curve_dtor, 0x08AD04E4) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(linked_curve_delete, 0x08AD0578) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// a0 object, a1 message: as the track takes it (kinds 66 and 67 reach the base as copies).
GUEST_FUNCTION(linked_curve_handle_message, 0x08AD0614) { ctx.v0() = gcall<entry::path_track_handle_message>(ctx, ctx.a0(), ctx.a1()); }
// a0 object id (999: a new one); v0 the new object. Both registry records name it.
GUEST_FUNCTION(linked_curve_create, 0x08AD0630) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);  // never 0
    construct(ctx, o, id);
    ctx.v0() = o;
}
// a0 object, a1 stream.
GUEST_REGION(linked_curve_load, 0x08AD0674, 0x08AD06C0) {
    using L = linked_curve_load_label;
    switch (GUEST_LABEL(linked_curve_load)) {
    case L::at_08AD0674:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD06C0:  // the reader's exit: nothing is left to do
        break;
    }
}
GUEST_FUNCTION(linked_curve_save, 0x08AD0714) { save(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 type (its low 16 bits count); v0 1 for its own type or any of its parts'.
GUEST_REGION(linked_curve_is_type, 0x08AD0768, 0x08AD07A8) {
    using L = linked_curve_is_type_label;
    switch (const L at = GUEST_LABEL(linked_curve_is_type)) {
    case L::at_08AD0768:
        ctx.v0() = is_type(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD07A8:  // which register holds the result there is not known
        label_fatal(ctx, at);
    }
}
// a0 object; v0 1 while both state bits are set and its gate is enabled.
GUEST_FUNCTION(linked_curve_is_live, 0x08BEFFA4) {
    const u32 o = ctx.a0();
    ctx.v0() = (rd32(o + 8) & LIVE_BITS) == LIVE_BITS && rd8(o + GATE_ENABLED_AT) != 0 ? 1u : 0u;
}

// The table's own copies: init (a0 table, a1 size exponent), insert (a0 table, a1 object: once
// per id, never while the object goes away) and remove (a0 table, a1 object; v0 1 when its node
// was unlinked, or only marked while a walk holds the table).
GUEST_FUNCTION(linked_curve_table_init, 0x08BEFFC8) { id_instance::init(ctx); }
GUEST_REGION(linked_curve_table_insert, 0x08BF0038, 0x08BF00A0) {
    using L = linked_curve_table_insert_label;
    switch (const L at = GUEST_LABEL(linked_curve_table_insert)) {
    case L::at_08BF0038:
        id_table_insert(ctx, ctx.a0(), ctx.a1(), Flavour::game);
        break;
    case L::at_08BF00A0:  // after the node's allocation: which registers hold what is not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(linked_curve_table_remove, 0x08BEFED8, 0x08BEFF38, 0x08BEFF54, 0x08BEFF68, 0x08BEFF80) {
    using L = linked_curve_table_remove_label;
    switch (const L at = GUEST_LABEL(linked_curve_table_remove)) {
    case L::at_08BEFED8:
        id_instance::remove<Flavour::game>(ctx);
        break;
    case L::at_08BEFF38:
    case L::at_08BEFF54:
    case L::at_08BEFF68:
    case L::at_08BEFF80:
        label_fatal(ctx, at);
    }
}

// Reached through the other parts' tables: from the virtual base by the word N before its
// table's address point, from the id-link part (160 in) or the point-path part (80 in).
GUEST_FUNCTION(linked_curve_dtor_from_tag, 0x08BEFD20) { vbase_forward<entry::linked_curve_dtor>(ctx, 12); }
GUEST_FUNCTION(linked_curve_dtor_from_idlink, 0x08BEFD44) { gcall<entry::linked_curve_dtor>(ctx, ctx.a0() - IDLINK_AT); }
GUEST_FUNCTION(linked_curve_dtor_from_path, 0x08BEFD60) { secondary_forward<entry::linked_curve_dtor>(ctx); }
GUEST_FUNCTION(linked_curve_delete_from_tag, 0x08BEFD7C) { vbase_forward<entry::linked_curve_delete>(ctx, 12); }
GUEST_FUNCTION(linked_curve_delete_from_idlink, 0x08BEFDA0) { gcall<entry::linked_curve_delete>(ctx, ctx.a0() - IDLINK_AT); }
GUEST_FUNCTION(linked_curve_delete_from_path, 0x08BEFDBC) { secondary_forward<entry::linked_curve_delete>(ctx); }
GUEST_FUNCTION(linked_curve_load_from_tag, 0x08BEFDD8) { vbase_forward<entry::linked_curve_load>(ctx, 20); }
GUEST_FUNCTION(linked_curve_load_from_idlink, 0x08BEFDFC) { gcall<entry::linked_curve_load>(ctx, ctx.a0() - IDLINK_AT, ctx.a1()); }
GUEST_FUNCTION(linked_curve_load_from_path, 0x08BEFE18) { secondary_forward<entry::linked_curve_load>(ctx); }
GUEST_FUNCTION(linked_curve_save_from_tag, 0x08BEFE34) { vbase_forward<entry::linked_curve_save>(ctx, 24); }
GUEST_FUNCTION(linked_curve_save_from_idlink, 0x08BEFE58) { gcall<entry::linked_curve_save>(ctx, ctx.a0() - IDLINK_AT, ctx.a1()); }
GUEST_FUNCTION(linked_curve_save_from_path, 0x08BEFE74) { secondary_forward<entry::linked_curve_save>(ctx); }
GUEST_FUNCTION(linked_curve_is_type_from_tag, 0x08BEFE90) { vbase_forward<entry::linked_curve_is_type>(ctx, 16); }
GUEST_FUNCTION(linked_curve_is_type_from_idlink, 0x08BEFEB8) {
    gcall<entry::linked_curve_is_type>(ctx, ctx.a0() - IDLINK_AT, ctx.a1());
}

// The colours, the two registry-A records (own type and the track's) and the table of 4
// buckets, whose nodes and bucket array go back at exit (the objects they name are left alone).
GUEST_STATIC_INIT(linked_curve_statics, 0x08AD07E0, 0x08AD09E0, 0x08AD0A00, 0x08AD096C, 0x08AD09A4) {
    if (!construct) {
        id_table_destroy(ctx, table());
        return;
    }
    store_scaled_colours(entry::linked_curve_colours, entry::linked_curve_colour_scale);
    const u32 create = guest_entry_address(entry::linked_curve_create);
    gcall<entry::type_id_register3>(ctx, u32{entry::linked_curve_type_record}, u32{TYPE_ID}, u32{entry::linked_curve_descriptor}, create,
                                    0u);
    gcall<entry::type_id_register3>(ctx, u32{entry::linked_curve_base_type_record}, u32{BASE_TYPE_ID},
                                    u32{entry::linked_curve_base_descriptor}, create, 0u);
    gcall<entry::linked_curve_table_init>(ctx, table(), TABLE_EXPONENT);
}
