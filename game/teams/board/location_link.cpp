// The location link: joins two locations by id and stores, per end, the direction bits that
// pick it when moving from there. Each link enters the link sets of both its ends, so a location
// can list its neighbours. It keeps its record in saves (version 2 and older ones) and sends its
// ends to its replica.
#include "game/teams/board/board.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
u32 link_find(u32 id) { return id_table_find(entry::location_link_table, id, true, Flavour::game); }
u32 location_live(u32 id) { return id_table_find(entry::link_node_logic_table, id, true, rsim::TABLE_FLAVOUR); }

void add_link(CpuContext& ctx, u32 loc, u32 link_id) {
    const u32 l = link_find(link_id);
    if (l == 0) return;
    // The insert itself passes over a link the set holds already and one being removed.
    id_table_insert(ctx, loc + lnlogic::links, l, Flavour::game);
}

void register_link(CpuContext& ctx, u32 l) {
    const u32 a = location_live(get(l, loclink::end_a)), b = location_live(get(l, loclink::end_b));
    if (a == 0 || b == 0) return;
    const u32 id = get(l, oroot::id);
    gcall<entry::location_add_link>(ctx, a, id);
    gcall<entry::location_add_link>(ctx, b, id);
}

void construct(CpuContext& ctx, u32 l, u32 id) {
    gcall<entry::object_base_ctor>(ctx, l, id);
    set(l, oroot::vtable, u32{entry::location_link_vtable});
    set(l, loclink::dir_a, u8{0});
    set(l, loclink::dir_b, u8{0});
    set(l, oroot::type_id, static_cast<u16>(board::TYPE_LINK));
    id_table_insert(ctx, entry::location_link_table, l, Flavour::game);
}

void destroy(CpuContext& ctx, u32 l) {
    set(l, oroot::vtable, u32{entry::location_link_vtable});
    id_table_remove(ctx, entry::location_link_table, l, Flavour::game);
    gcall<entry::object_dtor>(ctx, l);
}

void fill_state(u32 p, u32 l) {
    set(p, nlmsg::end_1, get(l, loclink::end_a));
    set(p, nlmsg::end_2, get(l, loclink::end_b));
    set(p, nlmsg::code_1, get(l, loclink::dir_a));
    set(p, nlmsg::code_2, get(l, loclink::dir_b));
}

void send_state(CpuContext& ctx, u32 l) {
    object_message_send(ctx, u32{board::MSG_STATE}, board::LINK_PAYLOAD, board::TYPE_LINK, l, netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        gcall<entry::location_link_fill_state>(ctx, p, l);
    });
}

void save(CpuContext& ctx, u32 l, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, loclink::SAVE_VERSION);
    gcall<entry::object_base_write>(ctx, l, s);
    gcall<entry::stream_write_u32>(ctx, s, get(l, loclink::end_a));
    gcall<entry::stream_write_u32>(ctx, s, get(l, loclink::end_b));
    gcall_virtual(ctx, s, stream_slot::write, 1u, loclink::dir_a.at(l));
    gcall_virtual(ctx, s, stream_slot::write, 1u, loclink::dir_b.at(l));
}

void load(CpuContext& ctx, u32 l, u32 s) {
    const u32 v = stream_word(ctx, s);
    gcall<entry::object_base_read>(ctx, l, s);
    GuestFrame frame(ctx, 4);
    const u32 scratch = frame.at(0);
    gcall<entry::stream_read_u32>(ctx, s, loclink::end_a.at(l));
    gcall<entry::stream_read_u32>(ctx, s, loclink::end_b.at(l));
    if (v < loclink::SAVE_VERSION) return;
    // Each byte goes through the scratch word, so only its low four bits are ever stored; a byte
    // the stream no longer has leaves the present one.
    const auto dir = [&](u32 at) {
        wr32(scratch, 0);
        if (gcall_virtual(ctx, s, stream_slot::read, 1u, scratch) != 0)
            wr8(at, static_cast<u8>(rd8(scratch) & loclink::DIR_MASK));
    };
    dir(loclink::dir_a.at(l));
    dir(loclink::dir_b.at(l));
}
}  // namespace

// ---- Life ----------------------------------------------------------------------------------------
// a0 storage, a1 object id (999: a new one). The ends come with the load.
GUEST_ENTRY_RULE(location_link_ctor, call location_link_create 2, call location_link_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(location_link_ctor) { construct(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_link_dtor) { destroy(ctx, ctx.a0()); }
// a0 object id (999: a new one): the registry's creator; v0 the new object.
GUEST_ENTRY_RULE(location_link_create, handed type_id_register3 a1 0x8034 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(location_link_create) {
    const u32 id = ctx.a0();
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, loclink::size);
    gcall<entry::location_link_ctor>(ctx, obj, id);
    ctx.v0() = obj;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_link_delete) {
    const u32 l = ctx.a0();
    destroy(ctx, l);
    gcall<entry::cxx_operator_delete>(ctx, l);
}

// ---- The locations' link sets --------------------------------------------------------------------
// a0 link, a1 location id.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_link_touches) {
    const u32 l = ctx.a0(), id = ctx.a1();
    ctx.v0() = get(l, loclink::end_a) == id || get(l, loclink::end_b) == id ? 1u : 0u;
}
// a0 link: it joins the link sets of both its ends when both are live.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_link_register) { register_link(ctx, ctx.a0()); }
// a0 location, a1 link id.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_add_link) { add_link(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_links_register_all) {
    id_table_each(ctx, entry::location_link_table, true, Flavour::game, [&](u32 l) {
        gcall<entry::location_link_register>(ctx, l);
        return false;
    });
}

// ---- Saving and replication ----------------------------------------------------------------------
// a0 payload (12 bytes; its last two stay as they are), a1 link.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_link_fill_state) { fill_state(ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_link_send_state) { send_state(ctx, ctx.a0()); }
// a0 link, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_link_save) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_link_load) { load(ctx, ctx.a0(), ctx.a1()); }

// The class table: its state's reader and writer and its state sender where the team account
// keeps its own; the other slots are the words of the class's own table in the image, found by
// the constructor's store.
GUEST_TABLE_SLOT(location_link_vtable, 0x00, location_link_dtor)
GUEST_TABLE_SLOT(location_link_vtable, 0x04, location_link_delete)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x08, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x0C, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x10, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x14, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x18, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x1C, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x20, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x24, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x28, location_link_image_table)
GUEST_TABLE_SLOT(location_link_vtable, 0x2C, location_link_load)
GUEST_TABLE_SLOT(location_link_vtable, 0x30, location_link_save)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x34, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x38, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x3C, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x40, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x44, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x48, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x4C, location_link_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(location_link_vtable, 0x50, location_link_image_table)
GUEST_TABLE_SLOT(location_link_vtable, 0x54, location_link_send_state)
