// The relay (type 0x802E, also made for its post base's type 0x37): a post node that passes the
// units' 0x803C messages on to the unit it names and remembers who sent the last one, and whose
// links the logic nodes fire. Construction as a complete object and as the base part of a larger
// class, destruction, the loader's creator, its block, its messages, its type and live tests,
// the entries its tables reach it through, its table's own operations and the file's statics.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/common/common.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/paths/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner.h"
#include "game/session/messages/entries.h"

namespace {
constexpr VOff STREAM_LAYOUT = 0x18_vb;  // the stream's answer: which saved layout it carries
constexpr u32 OLD_GATE_BLOCK_LAST = 1001;
constexpr u32 RELAY_PAYLOAD_NEED = 8;  // the sender's id is the payload's second word
constexpr Field<u32, 4> PAYLOAD_SENDER;

u32 table() { return entry::type802e_objects_by_id; }

bool owns_linked(CpuContext& ctx, u32 part) { return gcall_virtual(ctx, part, relay::VT_OWNS_LINKED) != 0; }

// The id-link part's own table words and start values, the relay's sender, the post part's type.
void construct_own(u32 part, u32 vtt) {
    id_link_base_construct(part, vtt + relay::VTT_IDLINK);
    set(part, relay::sender_id, OBJECT_ID_NONE);
}

void construct(CpuContext& ctx, u32 o, u32 id) {
    const u32 vtt = entry::relay_vtt;
    gcall<entry::logic_link_record_ctor>(ctx, o + relay::TAG_AT);
    gcall<entry::post_path_node_base_ctor>(ctx, o + relay::LINKED_AT, vtt + relay::VTT_POST, id);
    construct_own(o, vtt);
    wr32(o + relay::LINKED_AT, entry::relay_linked_vtable);
    set(o, idlink::vtable, u32{entry::relay_vtable});
    wr32(o + relay::TAG_AT, entry::relay_tag_vtable);
    set(o + relay::LINKED_AT, oroot::type_id, relay::TYPE_ID);
    gcall<entry::relay_table_insert>(ctx, table(), o);
}

// The complete object's teardown up to its two virtual bases.
void destroy(CpuContext& ctx, u32 o) {
    const u32 vtt = entry::relay_vtt;
    wr32(o + relay::LINKED_AT, entry::relay_linked_vtable);
    set(o, idlink::vtable, u32{entry::relay_vtable});
    wr32(o + relay::TAG_AT, entry::relay_tag_vtable);
    gcall<entry::relay_table_remove>(ctx, table(), o);
    id_link_base_restore(o, vtt + relay::VTT_IDLINK);
    gcall<entry::post_path_node_base_dtor>(ctx, o + relay::LINKED_AT, vtt + relay::VTT_POST);
    gcall<entry::logic_link_record_dtor>(ctx, o + relay::TAG_AT);
}

// The part's table and the two table words of its virtual bases, from a table of tables.
void store_part_tables(u32 part, u32 vtt) {
    set(part, idlink::vtable, rd32(vtt + relay::VTT_OWN));
    wr32(relay_linked_of(part), rd32(vtt + relay::VTT_LINKED));
    wr32(id_link_tag_of(part), rd32(vtt + relay::VTT_TAG));
}

void load(CpuContext& ctx, u32 part, u32 s) {
    const u32 linked = relay_linked_of(part);
    if (gcall_virtual(ctx, s, STREAM_LAYOUT) < relay::FIRST_BLOCK) {
        gcall<entry::post_path_node_load>(ctx, linked, s);
        return;
    }
    const u32 v = stream_word(ctx, s);
    if (v == relay::FIRST_BLOCK || owns_linked(ctx, part)) gcall<entry::post_path_node_load>(ctx, linked, s);
    gcall<entry::id_link_base_load>(ctx, part, s);
    if (v == relay::FIRST_BLOCK || v == OLD_GATE_BLOCK_LAST) gcall<entry::presence_read>(ctx, linked + GAME_OBJECT_GATE_AT, s);
}

void save(CpuContext& ctx, u32 part, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, relay::BLOCK_VERSION);
    if (owns_linked(ctx, part)) gcall<entry::post_path_node_save>(ctx, relay_linked_of(part), s);
    gcall<entry::id_link_base_save>(ctx, part, s);
}

// A 0x803C message counts as handled whatever becomes of it. It is read only when it carries the
// sender's word (a shorter payload changes nothing), and goes on to the unit unchanged.
u32 handle_message(CpuContext& ctx, u32 part, u32 m) {
    const u32 linked = relay_linked_of(part);
    if (get(m, netmsg::kind) != relay::MSG_RELAY)
        return owns_linked(ctx, part) ? gcall<entry::post_path_node_handle_message>(ctx, linked, m) : 0u;
    if ((get(linked, post::flags) & relay::ACCEPTS_RELAY) == 0) return 1;
    if (!netmsg::payload_holds(m, RELAY_PAYLOAD_NEED)) return 1;
    set(part, relay::sender_id, get(get(m, netmsg::payload), PAYLOAD_SENDER));
    const u32 unit_id = get(linked, post::holder_id);
    if (unit_id == OBJECT_ID_NONE) return 1;
    if (const u32 unit = id_table_find(entry::entity_id_table, unit_id, true, UNIT_FLAVOUR)) gcall_virtual(ctx, unit, VT_UNIT_MESSAGE, m);
    return 1;
}

bool is_type(CpuContext& ctx, u32 part, u32 type) {
    if (type == relay::TYPE_ID) return true;
    if (gcall<entry::post_path_node_is_kind>(ctx, relay_linked_of(part), type) != 0) return true;
    return id_link_base_type_is(ctx, part, type);
}
}  // namespace

// a0 object (176 bytes), a1 id (999: a new one).
GUEST_FUNCTION(relay_ctor, 0x08AD1954) { construct(ctx, ctx.a0(), ctx.a1()); }

// a0 relay part, a1 table of tables, a2 id (the most-derived class builds the virtual bases).
GUEST_REGION(relay_base_ctor, 0x08AD17C8, 0x08AD18B8, 0x08AD1910) {
    using L = relay_base_ctor_label;
    switch (const L at = GUEST_LABEL(relay_base_ctor)) {
    case L::at_08AD17C8: {
        const u32 part = ctx.a0(), vtt = ctx.a1();
        construct_own(part, vtt);
        store_part_tables(part, vtt);
        set(relay_linked_of(part), oroot::type_id, relay::TYPE_ID);
        gcall<entry::relay_table_insert>(ctx, table(), part);
        break;
    }
    // Inside the table insertion: which registers hold the part and the node is not known.
    case L::at_08AD18B8:
    case L::at_08AD1910:
        label_fatal(ctx, at);
    }
}

// a0 object: complete destructor, and the deleting one.
GUEST_FUNCTION(relay_dtor, 0x08AD1A78) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(relay_delete, 0x08AD1B10) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// a0 relay part, a1 table of tables: the part's own teardown (the virtual bases stay).
GUEST_FUNCTION(relay_base_dtor, 0x08AD1A00) {
    const u32 part = ctx.a0(), vtt = ctx.a1();
    store_part_tables(part, vtt);
    gcall<entry::relay_table_remove>(ctx, table(), part);
    id_link_base_restore(part, vtt + relay::VTT_IDLINK);
}

// a0 id; v0 the new relay's post part (both type records create through here).
GUEST_FUNCTION(relay_create, 0x08AD1D50) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, relay::size);  // never 0
    gcall<entry::relay_ctor>(ctx, o, id);
    ctx.v0() = relay_linked_of(o);
}

// a0 relay part, a1 stream.
GUEST_REGION(relay_load, 0x08AD1DA4, 0x08AD1DF8) {
    using L = relay_load_label;
    switch (const L at = GUEST_LABEL(relay_load)) {
    case L::at_08AD1DA4:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD1DF8:  // past the layout test: where the part and the stream are kept is not known
        label_fatal(ctx, at);
    }
}
// a0 relay part, a1 stream: block 1002.
GUEST_REGION(relay_save, 0x08AD1E88, 0x08AD1EC8) {
    using L = relay_save_label;
    switch (const L at = GUEST_LABEL(relay_save)) {
    case L::at_08AD1E88:
        save(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD1EC8:  // after the ownership question: the registers there are not known
        label_fatal(ctx, at);
    }
}

// a0 relay part, a1 message; v0 1 when handled.
GUEST_REGION(relay_handle_message, 0x08AD1BB0, 0x08AD1BEC, 0x08AD1CC8) {
    using L = relay_handle_message_label;
    switch (const L at = GUEST_LABEL(relay_handle_message)) {
    case L::at_08AD1BB0:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    // Inside the kind test and the unit search: the registers there are not known.
    case L::at_08AD1BEC:
    case L::at_08AD1CC8:
        label_fatal(ctx, at);
    }
}

// a0 relay part, a1 type (u16); v0 1 for the relay's own type or one its bases take.
GUEST_REGION(relay_is_type, 0x08AD1EFC, 0x08AD1F4C) {
    using L = relay_is_type_label;
    switch (const L at = GUEST_LABEL(relay_is_type)) {
    case L::at_08AD1EFC:
        ctx.v0() = is_type(ctx, ctx.a0(), ctx.a1() & 0xFFFFu) ? 1u : 0u;
        break;
    case L::at_08AD1F4C:  // between the tests: the registers there are not known
        label_fatal(ctx, at);
    }
}

// a0 relay part: every link of the post part under the key fires its event.
GUEST_FUNCTION(relay_fire_link_11, 0x08AD1D00) { gcall<entry::object_fire_links>(ctx, relay_linked_of(ctx.a0()), relay::LINK_KEY_A); }
GUEST_FUNCTION(relay_fire_link_10016, 0x08AD1D28) {
    gcall<entry::object_fire_links>(ctx, relay_linked_of(ctx.a0()), relay::LINK_KEY_B);
}

// a0 relay part; v0 1 when its post part is switched on, in the game type and its gate open.
GUEST_FUNCTION(relay_is_live, 0x08BF0414) {
    const u32 linked = relay_linked_of(ctx.a0());
    const bool on = (get(linked, oroot::flags) & oroot::ACTIVE) == oroot::ACTIVE;
    ctx.v0() = on && get(linked, relay::gate_enabled) != 0 ? 1u : 0u;
}
// a0 relay part: a plain relay answers for its post part itself.
GUEST_FUNCTION(relay_owns_linked_true, 0x08BF0468) { ctx.v0() = 1; }

// The entries its tables reach it through: a0 moved by the word the given distance before the
// table's address point (the type tests keep the type's low half).
GUEST_FUNCTION(relay_dtor_entry, 0x08BF0690) { vbase_forward<entry::relay_dtor>(ctx, 16); }
GUEST_FUNCTION(relay_delete_entry_a, 0x08BF06B4) { vbase_forward<entry::relay_delete>(ctx, 12); }
GUEST_FUNCTION(relay_delete_entry_b, 0x08BF06D8) { vbase_forward<entry::relay_delete>(ctx, 16); }
GUEST_FUNCTION(relay_handle_message_entry, 0x08BF06FC) { vbase_forward<entry::relay_handle_message>(ctx, 24); }
GUEST_FUNCTION(relay_load_entry_a, 0x08BF0720) { vbase_forward<entry::relay_load>(ctx, 20); }
GUEST_FUNCTION(relay_load_entry_b, 0x08BF0744) { vbase_forward<entry::relay_load>(ctx, 56); }
GUEST_FUNCTION(relay_save_entry_a, 0x08BF0768) { vbase_forward<entry::relay_save>(ctx, 24); }
GUEST_FUNCTION(relay_save_entry_b, 0x08BF078C) { vbase_forward<entry::relay_save>(ctx, 60); }
GUEST_FUNCTION(relay_is_type_entry_a, 0x08BF07B0) { vbase_forward_u16<entry::relay_is_type>(ctx, 16); }
GUEST_FUNCTION(relay_is_type_entry_b, 0x08BF07D8) { vbase_forward_u16<entry::relay_is_type>(ctx, 136); }
GUEST_FUNCTION(relay_is_live_entry, 0x08BF0444) { vbase_forward<entry::relay_is_live>(ctx, 72); }

// The table's copies (its members carry their id on the post part): remove (a0 table, a1 part;
// v0 1 when unlinked or marked), init (a0 table, a1 size exponent) and insert (a0 table, a1 part:
// nothing when its id is held already or it is being removed).
GUEST_REGION(relay_table_remove, 0x08BF0800, 0x08BF0874, 0x08BF0890, 0x08BF08A4, 0x08BF08BC) {
    using L = relay_table_remove_label;
    switch (const L at = GUEST_LABEL(relay_table_remove)) {
    case L::at_08BF0800:
        id_instance::remove<Flavour::id_vbase>(ctx);
        break;
    case L::at_08BF0874:
    case L::at_08BF0890:
    case L::at_08BF08A4:
    case L::at_08BF08BC:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(relay_table_init, 0x08BF08E0) { id_instance::init(ctx); }
GUEST_REGION(relay_table_insert, 0x08BF0950, 0x08BF09D0) {
    using L = relay_table_insert_label;
    switch (const L at = GUEST_LABEL(relay_table_insert)) {
    case L::at_08BF0950:
        id_instance::insert<Flavour::id_vbase>(ctx);
        break;
    case L::at_08BF09D0:  // after the node's allocation: which register holds it is not known
        label_fatal(ctx, at);
    }
}

// The colours, the two registry-A records and the table of 4 buckets, whose nodes and bucket
// array go back at exit (the relays they name are left alone).
GUEST_STATIC_INIT(relay_statics, 0x08AD1F84, 0x08AD2184, 0x08AD21A4, 0x08AD2110, 0x08AD2148) {
    if (!construct) {
        id_table_destroy(ctx, table());
        return;
    }
    store_scaled_colours(entry::relay_colours, entry::relay_colour_scale);
    const u32 create = guest_entry_address(entry::relay_create);
    gcall<entry::type_id_register3>(ctx, u32{entry::relay_type_record}, u32{relay::TYPE_ID}, u32{entry::relay_descriptor}, create, 0u);
    gcall<entry::type_id_register3>(ctx, u32{entry::relay_base_type_record}, u32{post::TYPE_ID}, u32{entry::relay_base_descriptor},
                                    create, 0u);
    gcall<entry::relay_table_init>(ctx, table(), TABLE_4_BUCKETS);
}
