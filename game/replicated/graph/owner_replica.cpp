// The owner's receiving side (type 0x8036, registry B): a record that nodes and tinted objects
// name by id, with the owner's display name, team and colour, its home node, the cap and the
// per-step limit it grants its nodes, and two flags. The whole record comes in the owner's
// 40-byte state message; the first such message for an unknown id makes the object.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/toolkit/entry_rule_form.h"

using namespace ownrep;

namespace {
u32 root_of(u32 owner) { return object_root_of(owner, PART); }

void build(CpuContext& ctx, u32 owner) {
    gcall<entry::replicated_base_ctor>(ctx, owner + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::object_virtual_ctor>(ctx, owner, u32{entry::owner_replica_vtt});
    set(owner, name_group, 0u);
    set(owner, name_item, 0u);
    set(owner, home_node, OBJECT_ID_NONE);
    set(owner, value_1, 0u);
    set(owner, value_2, 0u);
    set(owner, node_cap, 0u);
    set(owner, step_limit, 0u);
    set(owner, value_3, 0u);
    set(owner, team, rsim::TEAM_NONE);
    set(owner, colour, START_COLOUR);
    set(owner, flags, 0u);
    set(root_of(owner), oroot::type_id, graph::TYPE_OWNER);
    id_table_insert(ctx, entry::owner_replica_table, owner, PART);
}

void destroy(CpuContext& ctx, u32 owner) {
    const u32 root = root_of(owner);
    id_table_remove(ctx, entry::owner_replica_table, owner, PART);
    gcall<entry::object_virtual_dtor>(ctx, owner, u32{entry::owner_replica_vtt});
    replicated_base_teardown(ctx, root);
}

void apply_state(u32 p, u32 owner) {
    set(owner, name_group, get(p, ownmsg::name_group));
    set(owner, name_item, get(p, ownmsg::name_item));
    set(owner, home_node, get(p, ownmsg::home_node));
    set(owner, value_1, get(p, ownmsg::value_1));
    set(owner, team, get(p, ownmsg::team));
    set(owner, value_2, get(p, ownmsg::value_2));
    set(owner, node_cap, get(p, ownmsg::node_cap));
    set(owner, step_limit, get(p, ownmsg::step_limit));
    const u32 f = get(owner, flags) & ~OWNER_FLAG;
    set(owner, flags, get(p, ownmsg::owner_flag) != 0 ? f | OWNER_FLAG : f);
    set(owner, value_3, get(p, ownmsg::value_3));
}

// The message comes from another machine: a payload shorter than the record is no payload.
u32 handle_message(CpuContext& ctx, u32 owner, u32 m) {
    if (m == 0) return 0;
    if (get(m, netmsg::kind) != graph::MSG_STATE) return gcall<entry::replicated_dispatch_message>(ctx, root_of(owner), m);
    if (netmsg::payload_holds(m, ownmsg::size)) gcall<entry::owner_replica_apply_state>(ctx, get(m, netmsg::payload), owner);
    set(owner, flags, get(owner, flags) | UPDATED);
    return 1;
}

u32 create(CpuContext& ctx, u32 m) {
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 owner = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::owner_replica_ctor>(ctx, owner);
    if (m != 0) set(root_of(owner), oroot::type_id, get(m, netmsg::flags));
    gcall<entry::owner_replica_handle_message>(ctx, owner, m);
    return root_of(owner);
}
}  // namespace

// a0 storage: the complete object, its root first.
GUEST_ENTRY_RULE(owner_replica_ctor, call owner_replica_create 2, call owner_replica_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_replica_ctor) { build(ctx, ctx.a0()); }
// a0 owner: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_replica_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_replica_delete) {
    const u32 owner = ctx.a0();
    gcall<entry::owner_replica_dtor>(ctx, owner);
    gcall<entry::cxx_operator_delete>(ctx, owner);
}
// a0 owner, a1 message; v0 1 when taken. A state message marks the owner as updated, with or
// without its record; a null message is not taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_replica_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 the first state message; v0 the new owner's root, which took the message's record.
GUEST_ENTRY_RULE(owner_replica_create, handed type_id_register4 a1 0x8036 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_replica_create) { ctx.v0() = create(ctx, ctx.a0()); }
// a0 owner, a1 its 40-byte record.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_replica_apply_state) { apply_state(ctx.a0(), ctx.a1()); }
// a0 owner: the root's hook after the message handler takes the colour of the team's code.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_replica_refresh_colour) {
    const u32 owner = ctx.a0();
    gcall<entry::object_noop>(ctx, owner);
    set(owner, colour, gcall<entry::owner_colour_for_code>(ctx, get(owner, team)));
}
// a0 owner: nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_replica_idle) {}
// a0 owner; v0 its display name, 0 when not found.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_replica_name) {
    const u32 owner = ctx.a0();
    ctx.v0() = gcall<entry::named_table_lookup>(ctx, get(owner, name_group), get(owner, name_item));
}
// a0 owner, a1 node id; v0 the cap the owner grants that node: the home setting for its home
// node (also when both are 999), its node cap for any other.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_replica_node_cap) {
    const u32 owner = ctx.a0(), id = ctx.a1();
    ctx.v0() = id == get(owner, home_node) ? static_cast<u32>(owner_home_setting(ctx)) : get(owner, node_cap);
}

// The file's statics: the colours, the registry-B record of type 0x8036 (a creator for message
// 108 only) and the live owners' table of 8 buckets, whose nodes and buckets go back at exit.
GUEST_STATIC_INIT(owner_replica_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::owner_replica_table);
        return;
    }
    store_scaled_colours(entry::owner_replica_colours, entry::owner_replica_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::owner_replica_type_record}, u32{graph::TYPE_OWNER}, u32{entry::owner_replica_descriptor},
                                    guest_entry_address(entry::owner_replica_create), 0u, 0u);
    id_table_init(ctx, entry::owner_replica_table, graph::CLASS_TABLE_EXPONENT);
}
