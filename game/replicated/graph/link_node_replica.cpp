// The node's receiving side (type 0x8035, registry B): a world object with a model that takes
// the node's 128-byte record, keeps the links attached to it in a table of its own and steps
// from itself along a link to the neighbouring node. The first record for an unknown id makes
// the object.
#include <cmath>

#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/float_math.h"

using namespace lnrep;

namespace {
constexpr u32 POSE_MODE_MESSAGE = 1;
constexpr u32 BOX_BYTES = 24;

u32 model_of(u32 node) { return wobj::model_of(node); }
u32 root_of(u32 node) { return wobj::root_of(node); }

void install(u32 node) {
    const u32 ct = entry::link_node_replica_ctable;
    set(node, wobj::vtable, rd32(ct + 4 * wobj::CTAB_OWN));
    set(model_of(node), mobj::vtable, rd32(ct + 4 * wobj::CTAB_MODEL));
    set(root_of(node), oroot::vtable, rd32(ct + 4 * wobj::CTAB_ROOT));
}

void build(CpuContext& ctx, u32 node) {
    gcall<entry::replicated_base_ctor>(ctx, node + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, node + MODEL_AT, u32{entry::link_node_replica_model_vtt});
    gcall<entry::world_object_ctor>(ctx, node, u32{entry::link_node_replica_ctable});
    install(node);
    set(node, owner_id, OBJECT_ID_NONE);
    set(node, second_id, OBJECT_ID_NONE);
    set(node, word_a, 0u);
    set(node, name_item, 0u);
    set(node, name_group, 0u);
    set(node, value, 0);
    set(node, step_amount, 0u);
    set(node, radius, 0.0f);
    set(node, flag_byte, u8{0});
    id_table_init(ctx, node + links, graph::LINKS_EXPONENT);
    set(root_of(node), oroot::type_id, graph::TYPE_NODE);
    id_table_insert(ctx, entry::link_node_replica_table, node, wobj::ROOT_PART);
}

void destroy(CpuContext& ctx, u32 node) {
    install(node);
    const u32 model = model_of(node), root = root_of(node);
    id_table_remove(ctx, entry::link_node_replica_table, node, wobj::ROOT_PART);
    // The node owns its links table, not the links in it.
    id_table_destroy(ctx, node + links);
    gcall<entry::world_object_dtor>(ctx, node, u32{entry::link_node_replica_ctable});
    gcall<entry::model_object_dtor>(ctx, model, u32{entry::link_node_replica_model_vtt});
    replicated_base_teardown(ctx, root);
}

void apply_state(CpuContext& ctx, u32 rec, u32 node, u32 mode, float time) {
    set(node, owner_id, get(rec, lnrec::owner_id));
    set(node, second_id, get(rec, lnrec::second_id));
    set(node, word_a, get(rec, lnrec::word_a));
    set(node, name_item, get(rec, lnrec::name_item));
    set(node, name_group, get(rec, lnrec::name_group));
    set(node, value, get(rec, lnrec::value));
    set(node, step_amount, get(rec, lnrec::step_amount));
    set(node, flag_byte, get(rec, lnrec::flag_byte));
    gcall<entry::world_object_apply_state>(ctx, rec, node, mode, time);
}

// The record comes from another machine: one shorter than 128 bytes is no record.
u32 handle_message(CpuContext& ctx, u32 node, u32 m) {
    if (m == 0) return 1;
    if (get(m, netmsg::kind) != graph::MSG_STATE) return gcall<entry::world_object_handle_message>(ctx, node, m);
    if (netmsg::payload_holds(m, lnrec::size))
        gcall<entry::link_node_replica_apply_state>(ctx, get(m, netmsg::payload), node, POSE_MODE_MESSAGE, u2f(get(m, netmsg::time)));
    return 1;
}

u32 create(CpuContext& ctx, u32 m) {
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 node = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::link_node_replica_ctor>(ctx, node);
    if (m != 0) set(root_of(node), oroot::type_id, get(m, netmsg::flags));
    gcall<entry::link_node_replica_handle_message>(ctx, node, m);
    return root_of(node);
}

void measure(CpuContext& ctx, u32 node) {
    const u32 model = model_of(node);
    gcall<entry::model_object_sync_transform>(ctx, model);
    GuestFrame frame(ctx, BOX_BYTES);
    const u32 box = frame.at(0);
    guest_fill(box, 0, BOX_BYTES);
    gcall_virtual(ctx, model, VT_PLACED_WRITE_BOUNDS, box);
    const float dx = rdf(box + 4) - rdf(box), dy = rdf(box + 12) - rdf(box + 8), dz = rdf(box + 20) - rdf(box + 16);
    set(node, radius, entry::link_node_radius_factor.get() * std::sqrt(dx * dx + dy * dy + dz * dz));
}

void add_link(CpuContext& ctx, u32 node, u32 link_id) {
    const u32 link = link_replica_find(link_id);
    if (link == 0) return;
    if (id_table_find(node + links, link_id, false, nlrep::PART) != 0) return;
    if (root_removing(link, nlrep::PART)) return;
    id_table_insert(ctx, node + links, link, nlrep::PART);
}

u32 follow(CpuContext& ctx, u32 node, u32 code_at) {
    const u32 n = get(root_of(node), oroot::id);
    const u8 code = rd8(code_at);
    u32 result = OBJECT_ID_NONE;
    id_table_each(ctx, node + links, true, nlrep::PART, [&](u32 link) {
        const u32 a = get(link, nlrep::end_a), b = get(link, nlrep::end_b);
        if (n == a && code == get(link, nlrep::code_a)) result = b;
        else if (n == b && code == get(link, nlrep::code_b)) result = a;
        return result != OBJECT_ID_NONE;
    });
    return result;
}
}  // namespace

// a0 storage: the complete object, its root and model parts first.
GUEST_ENTRY_RULE(link_node_replica_ctor, call link_node_replica_create 2, call link_node_replica_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_ctor) { build(ctx, ctx.a0()); }
// a0 node: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_delete) {
    const u32 node = ctx.a0();
    gcall<entry::link_node_replica_dtor>(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}
// a0 node: the world object's frame step.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_update) { gcall<entry::world_object_update>(ctx, ctx.a0()); }
// a0 node, a1 message or 0; v0 1 for no message and for a state message (its record applied
// when it is whole), else what the world object answers.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 the first state message; v0 the new node's root, which took the message's record.
GUEST_ENTRY_RULE(link_node_replica_create, handed type_id_register4 a1 0x8035 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_create) { ctx.v0() = create(ctx, ctx.a0()); }
// a0 record (128 bytes), a1 node, a2 pose mode, f12 time stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_apply_state) { apply_state(ctx, ctx.a0(), ctx.a1(), ctx.a2() & 0xFFu, ctx.getf(12)); }
// a0 node: its radius from its model's box.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_measure) { measure(ctx, ctx.a0()); }
// a0 node, a1 link id: a live link not held yet joins the node's table.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_add_link) { add_link(ctx, ctx.a0(), ctx.a1()); }
// a0 node, a1 address of a code byte; v0 the node at the other end of the first link whose code
// at this node is that byte, or 999.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_follow) { ctx.v0() = follow(ctx, ctx.a0(), ctx.a1()); }
// a0 node; v0 its display name, 0 when not found.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_name) {
    const u32 node = ctx.a0();
    ctx.v0() = gcall<entry::named_table_lookup>(ctx, get(node, name_group), get(node, name_item));
}
// Every live node measures itself again.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_replica_visit_all) {
    id_table_each(ctx, entry::link_node_replica_table, true, wobj::ROOT_PART, [&](u32 node) {
        gcall_virtual_at(ctx, node, entry::link_node_replica_measure_slot.get());
        return false;
    });
}

// The file's statics: the colours, the registry-B record of type 0x8035 (a creator for message
// 108 only) and the live nodes' table of 8 buckets, whose nodes and buckets go back at exit.
GUEST_STATIC_INIT(link_node_replica_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::link_node_replica_table);
        return;
    }
    store_scaled_colours(entry::link_node_replica_colours, entry::link_node_replica_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::link_node_replica_type_record}, u32{graph::TYPE_NODE},
                                    u32{entry::link_node_replica_descriptor}, guest_entry_address(entry::link_node_replica_create), 0u, 0u);
    id_table_init(ctx, entry::link_node_replica_table, graph::CLASS_TABLE_EXPONENT);
}
