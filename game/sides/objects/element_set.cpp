// The element set (type 0x803E) keeps a linked list of 28-byte elements from the late object
// files. Loading creates them, saving writes each after the set's own words, three message kinds
// are passed to the element side, enabling and disabling the set does the same to each element,
// and the destructor releases and deletes them all. Each live set is listed in its id table.
//
// Outside input: the saved element count. A count above MAX_ELEMENTS is read as MAX_ELEMENTS, and
// the loading stops where the stream ends: an element whose read takes nothing from the stream is
// deleted again and no further element is made.
//
// Labels: the destructors' tails, the load's inner steps and the message handler's tail hold
// registers nothing describes, so entering there is fatal.
#include "game/sectors/entries.h"
#include "game/sides/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/objects/class_file.h"
#include "game/sides/objects/entries.h"

namespace {
constexpr u16 TYPE_ID = 0x803E;
constexpr u32 SIZE = 80;
constexpr u32 LIST = 60;  // the element list: head, tail, node hooks, count
static_assert(LIST + dlist::size == SIZE);
constexpr u32 ELEMENT_SIZE = 28;
constexpr Field<u32, 4> element_listing_id;
constexpr VOff ELEMENT_DELETE = 0x04_vb, ELEMENT_WRITE = 0x14_vb, ELEMENT_READ = 0x18_vb;
constexpr u16 KIND_FIRST = 0x802E, KIND_LAST = 0x8030;
constexpr u32 VERSION = 1;
constexpr u32 LIST_VERSION_END = 2;  // from this version on the form carries no elements
// Far more elements than a level gives one set.
constexpr u32 MAX_ELEMENTS = 0x400;
constexpr u32 TABLE_BUCKET_BITS = 2;

u32 table() { return entry::type803e_objects_by_id; }
u32 list_of(u32 o) { return o + LIST; }

// Each element of the list, head to tail (nodes without one are passed over). `act` may not
// unlink the node it is given.
template <typename F>
void each_element(u32 o, F act) {
    LoopBound bound("element set list", DLIST_WALK_LIMIT);
    for (u32 n = get(list_of(o), dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        if (const u32 e = get(n, dlist_node::value)) act(e);
    }
}

void ctor(CpuContext& ctx, u32 o, u32 arg) {
    gcall<entry::object_base_ctor>(ctx, o, arg);
    set(o, oroot::vtable, u32{entry::element_set_vtable});
    set(o, oroot::type_id, TYPE_ID);
    dlist_init(list_of(o), 0u, 0u);
    gcall<entry::objmgr_idset_erase>(ctx, o);
    gcall<entry::element_set_table_insert>(ctx, table(), o);
}

void dtor(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::element_set_vtable});
    const u32 list = list_of(o);
    LoopBound bound("element set list", DLIST_WALK_LIMIT);
    for (u32 n = get(list, dlist::head); n != 0;) {
        bound.step();
        const u32 next = get(n, dlist_node::next);
        if (const u32 e = get(n, dlist_node::value)) {
            gcall<entry::element_release_id>(ctx, get(e, element_listing_id));
            gcall_virtual(ctx, e, ELEMENT_DELETE);
        }
        gcall<entry::element_list_remove>(ctx, list, n);
        n = next;
    }
    gcall<entry::element_set_table_remove>(ctx, table(), o);
    gcall<entry::element_list_clear>(ctx, list);
    gcall<entry::object_dtor>(ctx, o);
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::object_base_write>(ctx, o, s);
    gcall<entry::stream_write_u32>(ctx, s, get(list_of(o), dlist::count));
    each_element(o, [&](u32 e) { gcall_virtual(ctx, e, ELEMENT_WRITE, s); });
}

// Elements go in at the front, so the list ends in the reverse of the stream's order.
void load(CpuContext& ctx, u32 o, u32 s) {
    const u32 version = stream_word(ctx, s);
    gcall<entry::object_base_read>(ctx, o, s);
    if (version >= LIST_VERSION_END) return;
    const u32 stored = stream_word(ctx, s);
    const u32 n = stored < MAX_ELEMENTS ? stored : MAX_ELEMENTS;
    for (u32 i = 0; i < n; ++i) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, ELEMENT_SIZE);
        gcall<entry::element_ctor>(ctx, e);
        const u32 before = gcall_virtual(ctx, s, stream_slot::tell);
        gcall_virtual(ctx, e, ELEMENT_READ, s);
        if (gcall_virtual(ctx, s, stream_slot::tell) == before) {  // the stream has ended
            gcall_virtual(ctx, e, ELEMENT_DELETE);
            return;
        }
        dlist_push_front(ctx, list_of(o), e);
    }
}

u32 handle_message(CpuContext& ctx, u32 o, u32 m) {
    const u16 kind = get(m, netmsg::kind);
    if (kind >= KIND_FIRST && kind <= KIND_LAST) return gcall<entry::element_handle_message>(ctx, m);
    return gcall<entry::object_handle_base_message>(ctx, o, m);
}
}  // namespace

// a0 creation argument: v0 = the new set.
GUEST_FUNCTION(element_set_create, 0x08BD653C) {
    const u32 arg = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
    ctor(ctx, o, arg);
    ctx.v0() = o;
}
// a0 set, a1 creation argument.
GUEST_FUNCTION(type803e_ctor, 0x08A1472C) { ctor(ctx, ctx.a0(), ctx.a1()); }
GUEST_REGION(element_set_dtor, 0x08A14794, 0x08A1480C, 0x08A1486C, 0x08A148E4) {
    using L = element_set_dtor_label;
    switch (const L at = GUEST_LABEL(element_set_dtor)) {
    case L::at_08A14794: dtor(ctx, ctx.a0()); break;
    case L::at_08A1486C: {
        const u32 o = ctx.a0();
        dtor(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
    case L::at_08A1480C:
    case L::at_08A148E4:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(element_set_save, 0x08A1494C) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_REGION(element_set_load, 0x08A149EC, 0x08A14A40, 0x08A14A90, 0x08A14AD4, 0x08A14AEC) {
    using L = element_set_load_label;
    switch (const L at = GUEST_LABEL(element_set_load)) {
    case L::at_08A149EC: load(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A14A40:
    case L::at_08A14A90:
    case L::at_08A14AD4:
    case L::at_08A14AEC:
        label_fatal(ctx, at);
    }
}
// a0 set, a1 message: v0 = the answer of the handler it went to.
GUEST_REGION(element_set_handle_message, 0x08A14B18, 0x08A14B48) {
    using L = element_set_handle_message_label;
    switch (const L at = GUEST_LABEL(element_set_handle_message)) {
    case L::at_08A14B18: ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A14B48: label_fatal(ctx, at);
    }
}
// a0 set: back in the object sets, then each element switched on.
GUEST_FUNCTION(element_set_enable, 0x08A14B60) {
    const u32 o = ctx.a0();
    gcall<entry::object_sets_restore>(ctx, o);
    each_element(o, [&](u32 e) { gcall<entry::element_enable>(ctx, e); });
}
// a0 set: out of the object sets, then each element's listing released.
GUEST_FUNCTION(element_set_disable, 0x08A14BCC) {
    const u32 o = ctx.a0();
    gcall<entry::object_sets_save_and_leave>(ctx, o);
    each_element(o, [&](u32 e) { gcall<entry::element_release_id>(ctx, get(e, element_listing_id)); });
}
GUEST_FUNCTION(element_set_noop, 0x08A14C38) { gcall<entry::object_noop>(ctx, ctx.a0()); }
// The colours, the class record and the set table of 4 buckets; destroying frees the table.
GUEST_STATIC_INIT(element_set_static_init, 0x08A14C54, 0x08A14E30, 0x08A14E50, 0x08A14DBC, 0x08A14DF4) {
    if (construct) {
        class_file_colours_put(entry::element_set_colours, entry::element_set_colour_scale.get());
        gcall<entry::type_id_register3>(ctx, u32{entry::element_set_type_record}, (u32)TYPE_ID, u32{entry::element_set_descriptor},
                                        guest_entry_address(entry::element_set_create), 0u);
        gcall<entry::element_set_table_init>(ctx, table(), TABLE_BUCKET_BITS);
        return;
    }
    class_file_table_release(ctx, table());
}
