// The relay group (type 0x34): a game object that stands for a list of member objects of one
// type and passes every message it gets (except the five that edit it) on to each member, as
// their sender, while its relay bit is set.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/idlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace relay {
constexpr Field<u32, 60> member_type;
constexpr u32 members = 64;  // an IdList without node callbacks
constexpr Field<u32, 80> flags;
constexpr u32 size = 84;
static_assert(fields_fit(size, member_type, Field<u32, members>{}, flags));
constexpr u32 RELAYS = 1u << 0;
constexpr u16 TYPE_ID = 0x34;
constexpr u32 VERSION = 1;
// The level record is read through a memory stream of this reach.
constexpr u32 RECORD_REACH = 10000;
// A stream never gives one group more members than this.
constexpr u32 COUNT_MAX = 4096;
// Groups may list groups: a message passed on through more groups than this in one chain is
// dropped, so that groups that list each other cannot pass a message round for ever.
constexpr u32 DEPTH_MAX = 8;
}  // namespace relay

constexpr u32 KIND_ON = 52, KIND_OFF = 53, KIND_ADD = 54, KIND_REMOVE = 55, KIND_REPLACE = 56;
constexpr u32 NO_OBJECT = 999;

u32 members_of(u32 obj) { return obj + relay::members; }
bool listed(u32 obj, u32 id) {
    LoopBound bound("relay group members", 1u << 24);
    for (u32 n = get(members_of(obj), idlist::head); n != 0; n = get(n, idlist_node::next)) {
        bound.step();
        if (get(n, idlist_node::value) == id) return true;
    }
    return false;
}
void append(CpuContext& ctx, u32 obj, u32 id) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), id);
    gcall<entry::nodelist_push_back>(ctx, members_of(obj), frame.at(0));
}
// A live object of the group's member type that is not listed yet joins at the end.
void add(CpuContext& ctx, u32 obj, u32 id) {
    if (id == NO_OBJECT || listed(obj, id)) return;
    const u32 o = id_table_find(entry::game_objects_by_id, id, true, Flavour::game);
    if (o != 0 && get(o, oroot::type_id) == (u16)get(obj, relay::member_type)) append(ctx, obj, id);
}
void remove(CpuContext& ctx, u32 obj, u32 id) {
    const u32 list = members_of(obj);
    LoopBound bound("relay group members", 1u << 24);
    for (u32 n = get(list, idlist::head); n != 0; n = get(n, idlist_node::next)) {
        bound.step();
        if (get(n, idlist_node::value) != id) continue;
        const u32 prev = get(n, idlist_node::prev), next = get(n, idlist_node::next);
        if (next != 0) set(next, idlist_node::prev, prev);
        else set(list, idlist::tail, prev);
        if (prev != 0) set(prev, idlist_node::next, next);
        else set(list, idlist::head, next);
        if (const u32 release = get(list, idlist::node_free)) gcall_addr(ctx, release, n);
        else gcall<entry::cxx_operator_delete>(ctx, n);
        return;
    }
}
void forward_all(CpuContext& ctx, u32 obj, u32 m) {
    const u32 depth = entry::relay_group_depth.get();
    if (depth >= relay::DEPTH_MAX) return;
    entry::relay_group_depth.set(depth + 1);
    const u32 own = get(obj, oroot::id);
    LoopBound bound("relay group members", 1u << 24);
    for (u32 n = get(members_of(obj), idlist::head); n != 0; n = get(n, idlist_node::next)) {
        bound.step();
        // A group never passes a message on to itself.
        if (get(n, idlist_node::value) != own) gcall<entry::relay_group_forward>(ctx, obj, m, get(n, idlist_node::value));
    }
    entry::relay_group_depth.set(depth);
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::relay_group_vtable);
    gcall<entry::slist_free_all>(ctx, members_of(obj));
    gcall<entry::object_dtor>(ctx, obj);
}
}  // namespace

GUEST_TABLE_SLOT(relay_group_vtable, 0x00, relay_group_dtor)
GUEST_TABLE_SLOT(relay_group_vtable, 0x04, relay_group_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(relay_group_vtable, 0x08)
GUEST_TABLE_SLOT(relay_group_vtable, 0x0C, relay_group_handle_message)
GUEST_TABLE_SLOT_UNKNOWN(relay_group_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(relay_group_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(relay_group_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(relay_group_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(relay_group_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(relay_group_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(relay_group_vtable, 0x28)
GUEST_TABLE_SLOT(relay_group_vtable, 0x2C, relay_group_load)
GUEST_TABLE_SLOT(relay_group_vtable, 0x30, relay_group_save)

// a0 object, a1 object id.
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_group_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::object_base_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::relay_group_vtable);
    idlist_init(members_of(obj));
    gcall<entry::relay_group_init>(ctx, obj);
    ctx.v0() = obj;
}

// a0 object: relaying, no member type, out of the manager's id set and not run each frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_group_init) {
    const u32 obj = ctx.a0();
    set(obj, oroot::type_id, relay::TYPE_ID);
    set(obj, relay::flags, relay::RELAYS);
    set(obj, relay::member_type, 0u);
    gcall<entry::objmgr_idset_erase_in>(ctx, entry::replication_schedule, obj);
    gcall<entry::object_set_enabled>(ctx, obj, 1u);
}

// a0 object id, a1 record address: v0 the group, read through a memory stream over the record.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_19) {
    const u32 id = ctx.a0(), record = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, relay::size);
    gcall<entry::relay_group_ctor>(ctx, obj, id);
    GuestFrame frame(ctx, memstream::size);
    const u32 s = frame.at(0);
    memstream_make(s, record, guest_clip_len(record, relay::RECORD_REACH), true);
    gcall_virtual(ctx, obj, 0x2C_vb, s);
    gcall<entry::stream_dtor>(ctx, s);
    ctx.v0() = obj;
}

// a0 object, a1 stream: version 1, the object's reference block, the flags, the member type and
// the members from the first.
GUEST_ENTRY_RULE(relay_group_save, calls stream_write_u32 * stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_group_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, relay::VERSION);
    gcall<entry::object_base_write>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, relay::flags));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, relay::member_type));
    u32 n = 0;
    for (u32 node = get(members_of(obj), idlist::head); node != 0; node = get(node, idlist_node::next)) ++n;
    gcall<entry::stream_write_u32>(ctx, s, n);
    for (u32 node = get(members_of(obj), idlist::head); node != 0; node = get(node, idlist_node::next))
        gcall<entry::stream_write_u32>(ctx, s, get(node, idlist_node::value));
}

// a0 object, a1 stream: the same read back. The ids join the members the group has, as they are
// (no type or repeat test). A count beyond what the stream holds, or beyond the fixed cap, adds
// no member.
GUEST_ENTRY_RULE(relay_group_load, calls stream_read_u32 * stream_read_u32 stream_read_u32 stream_read_u32 stream_read_u32 *)
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_group_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    const auto word = [&]() { return stream_word(ctx, s); };
    if ((i32)word() > 0) gcall<entry::object_base_read>(ctx, obj, s);
    set(obj, relay::flags, word());
    set(obj, relay::member_type, word());
    const u32 n = word();
    if (n > relay::COUNT_MAX || (u64)n * 4u > stream_bytes_left(s)) return;
    for (u32 i = 0; i < n; ++i) append(ctx, obj, word());
}

// a0 object, a1 message, a2 member id: a copy goes to the member with the group as its sender.
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_group_forward) {
    gcall<entry::netmsg_clone_send>(ctx, ctx.a1(), ctx.a2(), get(ctx.a0(), oroot::id), 0u);
}

// a0 object, a1 message: v0 = 1 when taken. Kinds 52 and 53 switch relaying on and off, 54 to 56
// edit the members by the payload's id (a payload without one is taken and changes nothing);
// any other kind is passed on to the members while relaying is on, and taken either way.
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_group_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) return void(ctx.v0() = 1);
    if (m == 0) return void(ctx.v0() = 0);
    const u32 kind = get(m, netmsg::kind);
    switch (kind) {
    case KIND_ON: set(obj, relay::flags, get(obj, relay::flags) | relay::RELAYS); break;
    case KIND_OFF: set(obj, relay::flags, get(obj, relay::flags) & ~relay::RELAYS); break;
    case KIND_ADD:
    case KIND_REMOVE:
    case KIND_REPLACE: {
        if (!netmsg::payload_holds(m, 4)) break;
        const u32 id = rd32(get(m, netmsg::payload));
        if (kind == KIND_REMOVE) {
            remove(ctx, obj, id);
            break;
        }
        if (kind == KIND_REPLACE) gcall<entry::slist_free_all>(ctx, members_of(obj));
        add(ctx, obj, id);
        break;
    }
    default:
        if ((get(obj, relay::flags) & relay::RELAYS) != 0) forward_all(ctx, obj, m);
        break;
    }
    ctx.v0() = 1;
}

// a0 object: the members go, then the game object.
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_group_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_group_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
