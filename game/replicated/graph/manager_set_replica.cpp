// The manager set's receiving side (type 0x803d, registry B): eight record words and a list of
// member objects made by kind code through the team managers' factory. The level's loader
// makes it from a saved record, members included; state messages keep the eight words current
// (the members are never sent).
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/control/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace mset;

namespace {
constexpr u32 TABLE_EXPONENT = 4;  // 16 buckets

u32 root_of(u32 obj) { return object_root_of(obj, PART); }

void build(CpuContext& ctx, u32 obj, u32 id) {
    gcall<entry::replicated_base_ctor>(ctx, obj + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::object_virtual_ctor_id>(ctx, obj, u32{entry::manager_set_replica_vtt}, id);
    set(obj, id_word, OBJECT_ID_NONE);
    for (u32 i = 1; i < WORD_COUNT; ++i) wr32(obj + id_word.offset + 4 * i, 0);
    set(obj, member_count, 0u);
    dlist_init(obj + members, 0u, 0u);
    set(root_of(obj), oroot::type_id, TYPE_ID);
    id_table_insert(ctx, entry::manager_set_replica_table, obj, PART);
}

void members_destroy(CpuContext& ctx, u32 list) {
    LoopBound bound("manager set members", DLIST_WALK_LIMIT);
    for (u32 n = get(list, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        if (const u32 m = get(n, dlist_node::value)) gcall_virtual(ctx, m, VT_MEMBER_DELETE);
    }
    gcall<entry::dlist_clear>(ctx, list);
}

void reset(CpuContext& ctx, u32 obj) {
    gcall<entry::member_list_destroy>(ctx, obj + members);
    set(obj, member_count, 0u);
}

void destroy(CpuContext& ctx, u32 obj) {
    const u32 root = root_of(obj);
    id_table_remove(ctx, entry::manager_set_replica_table, obj, PART);
    gcall<entry::manager_set_replica_reset>(ctx, obj);
    gcall<entry::dlist_clear>(ctx, obj + members);
    gcall<entry::object_virtual_dtor>(ctx, obj, u32{entry::manager_set_replica_vtt});
    replicated_base_teardown(ctx, root);
}

// The members of a saved record: the team layer's list reader, which bounds the count and
// ends with the stream.
u32 members_load(CpuContext& ctx, u32 s, u32 count, u32 list) { return board_upgrades_read(ctx, s, count, list); }

void load(CpuContext& ctx, u32 obj, u32 s) {
    GuestFrame frame(ctx, 4);
    const u32 scratch = frame.at(0);
    const auto word = [&](u32 at) { stream_word_in(ctx, s, at); };
    const u32 v = stream_word_in(ctx, s, scratch, 0);
    gcall<entry::object_base_peek>(ctx, s, 0u);
    if (v > entry::manager_set_version.get()) return;
    word(obj + id_word.offset);
    if (v < 2) word(scratch);
    if (v > 2) {
        word(obj + name_a_group.offset);
        word(obj + name_a_item.offset);
    }
    word(obj + name_b_group.offset);
    word(obj + name_b_item.offset);
    if (v > 3) {
        word(obj + value_1.offset);
    } else {
        word(scratch);
        set(obj, value_1, 0u);
    }
    if (v != 0) {
        word(obj + value_2.offset);
        word(obj + value_3.offset);
    }
    gcall<entry::manager_set_replica_reset>(ctx, obj);
    wr32(scratch, 0);
    word(scratch);
    set(obj, member_count, gcall<entry::member_list_load>(ctx, s, rd32(scratch), obj + members));
}

void apply_state(u32 p, u32 obj) {
    for (u32 i = 0; i < WORD_COUNT; ++i) wr32(obj + id_word.offset + 4 * i, rd32(p + 4 * i));
}

// The record comes from another machine: one shorter than 32 bytes is no record.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0 || get(m, netmsg::kind) != graph::MSG_STATE) return gcall<entry::replicated_dispatch_message>(ctx, root_of(obj), m);
    if (netmsg::payload_holds(m, PAYLOAD_SIZE)) gcall<entry::manager_set_replica_apply_state>(ctx, get(m, netmsg::payload), obj);
    return 1;
}

u32 create(CpuContext& ctx, u32 id, u32 s) {
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::manager_set_replica_ctor>(ctx, obj, id);
    gcall<entry::manager_set_replica_load>(ctx, obj, s);
    return root_of(obj);
}
}  // namespace

// a0 storage, a1 id.
GUEST_ENTRY_RULE(manager_set_replica_ctor, call manager_set_replica_create 2, call manager_set_replica_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(manager_set_replica_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the complete destructor and the deleting one; the members go with it.
GUEST_FUNCTION_ENTRY_UNKNOWN(manager_set_replica_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(manager_set_replica_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::manager_set_replica_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 object, a1 message or 0; v0 1 for a state message, else what the root answers.
GUEST_FUNCTION_ENTRY_UNKNOWN(manager_set_replica_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 stream: a saved record of any version up to the class's own; a newer one
// leaves the object as it is.
GUEST_FUNCTION_ENTRY_UNKNOWN(manager_set_replica_load) { load(ctx, ctx.a0(), ctx.a1()); }
// a0 id, a1 stream: the loader's factory; v0 the new object's root.
GUEST_ENTRY_RULE(manager_set_replica_create, handed type_id_register4 a1 0x803D t1)
GUEST_FUNCTION_ENTRY_UNKNOWN(manager_set_replica_create) { ctx.v0() = create(ctx, ctx.a0(), ctx.a1()); }
// a0 object: every member goes.
GUEST_FUNCTION_ENTRY_UNKNOWN(manager_set_replica_reset) { reset(ctx, ctx.a0()); }
// a0 payload (32 bytes), a1 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(manager_set_replica_apply_state) { apply_state(ctx.a0(), ctx.a1()); }
// a0 stream, a1 count, a2 list; v0 the members made, each put in front of the list.
GUEST_FUNCTION_ENTRY_UNKNOWN(member_list_load) { ctx.v0() = members_load(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 list.
GUEST_FUNCTION_ENTRY_UNKNOWN(member_list_destroy) { members_destroy(ctx, ctx.a0()); }

// The file's statics: the colours, the registry-B record of type 0x803d (only the loader's
// factory) and the live objects' table of 16 buckets.
GUEST_STATIC_INIT(manager_set_replica_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::manager_set_replica_table);
        return;
    }
    store_scaled_colours(entry::manager_set_replica_colours, entry::manager_set_replica_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::manager_set_replica_type_record}, u32{TYPE_ID},
                                    u32{entry::manager_set_replica_descriptor}, 0u, 0u, guest_entry_address(entry::manager_set_replica_create));
    id_table_init(ctx, entry::manager_set_replica_table, TABLE_EXPONENT);
}
