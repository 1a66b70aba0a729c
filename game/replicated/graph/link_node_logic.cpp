// The node's logic side (type 0x8035, registry A): construction into the live nodes' table with
// an empty table of the links that end at it, the destructors, the 128-byte record it sends to
// every machine, its saved form (version 9, and every older one), the schema of its record and
// the file's statics.
#include <unordered_map>

#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

using namespace lnlogic;

namespace {
// The planner's weights: a map from a location's address to the weight the planner's last pass
// gave it, since the location's record has no word for one (see location_planning_weight).
std::unordered_map<u32, float>& weight_table() {
    static std::unordered_map<u32, float> table;
    return table;
}

// The flag byte is a boolean: one bit of it goes over the wire.
constexpr u32 K_WORD = 5, K_BYTES = 13, WORD_BITS = 32, BYTE_BITS = 8, FLAG_WIRE_BITS = 1, ONE = 1;
LogLimit newer_version_log("node logic version");

u32 sim_part(u32 node) { return rsim_sim_part(node); }
u32 object_part(u32 node) { return rsim_object_part(node); }

void install(u32 node) {
    const u32 ct = entry::link_node_logic_ctable;
    set(node, rsim::vtable, rd32(ct + 4 * rsim::CTAB_OWN));
    set(sim_part(node), simo::vtable, rd32(ct + 4 * rsim::CTAB_SIM));
    set(object_part(node), oroot::vtable, rd32(ct + 4 * rsim::CTAB_OBJECT));
}

void clear_snapshot(u32 at) {
    for (u32 i = 0; i < 3; ++i) wr32(at + 4 * i, 0);
}

void build(CpuContext& ctx, u32 node, u32 id) {
    weight_table().erase(node);  // whatever stood here before left no weight behind
    const u32 sim = node + SIM_AT, root = node + OBJECT_AT;
    gcall<entry::object_base_ctor>(ctx, root, id);
    gcall<entry::sim_object_ctor>(ctx, sim, u32{entry::link_node_logic_sim_ctable}, 0xFFFFFFFFu);
    gcall<entry::replicated_sim_ctor>(ctx, node, u32{entry::link_node_logic_ctable}, OBJECT_ID_NONE);
    install(node);
    set(node, word_a, 0u);
    set(node, name_item, 0u);
    set(node, name_group, 0u);
    set(node, state_word, 0u);
    id_table_init(ctx, node + links, graph::LINKS_EXPONENT);
    set(node, side, graph::SIDE_NONE);
    set(node, second_id, OBJECT_ID_NONE);
    set(node, owner_id, OBJECT_ID_NONE);
    set(node, flag_byte, u8{0});
    // The two side flags start clear too, so no leftover storage reaches a record or a save.
    set(node, side_flag_0, u8{0});
    set(node, side_flag_1, u8{0});
    set(node, value, 0);
    set(node, step_amount, 0u);
    set(node, state_word_b, 0u);
    set(node, state_byte, u8{0});
    clear_snapshot(node + snapshot_1);
    clear_snapshot(node + snapshot_2);
    set(root, oroot::type_id, graph::TYPE_NODE);
    id_table_insert(ctx, entry::link_node_logic_table, node, rsim::TABLE_FLAVOUR);
}

void destroy(CpuContext& ctx, u32 node) {
    weight_table().erase(node);
    install(node);
    id_table_remove(ctx, entry::link_node_logic_table, node, rsim::TABLE_FLAVOUR);
    // The node owns its links table, not the links in it.
    id_table_destroy(ctx, node + links);
    const u32 sim = sim_part(node), root = object_part(node);
    gcall<entry::replicated_sim_dtor_base>(ctx, node, u32{entry::link_node_logic_ctable});
    sim_object_teardown(ctx, sim);
    gcall<entry::object_dtor>(ctx, root);
}

void fill_record(CpuContext& ctx, u32 rec, u32 node) {
    gcall<entry::object_pose_capture>(ctx, rec, node);
    set(rec, lnrec::owner_id, get(node, owner_id));
    set(rec, lnrec::second_id, get(node, second_id));
    set(rec, lnrec::word_a, get(node, word_a));
    set(rec, lnrec::name_item, get(node, name_item));
    set(rec, lnrec::name_group, get(node, name_group));
    set(rec, lnrec::value, get(node, value));
    set(rec, lnrec::step_amount, get(node, step_amount));
    set(rec, lnrec::flag_byte, get(node, flag_byte));
}

void broadcast(CpuContext& ctx, u32 node) {
    object_message_send(ctx, u32{graph::MSG_STATE}, lnrec::size, u32{graph::TYPE_NODE}, object_part(node), netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        gcall<entry::link_node_logic_pose_fill>(ctx, p, node);
    });
}

void write_state(CpuContext& ctx, u32 node, u32 s) {
    const auto word = [&](u32 v) { gcall<entry::stream_write_u32>(ctx, s, v); };
    const auto byte = [&](u8 v) { gcall<entry::stream_write_u8>(ctx, s, u32{v}); };
    word(STATE_VERSION);
    gcall<entry::object_write_state>(ctx, node, s);
    word(get(node, word_a));
    word(get(node, state_word));
    word(get(node, second_id));
    byte(get(node, flag_byte));
    byte(get(node, side_flag_0));
    byte(get(node, side_flag_1));
    word(get(node, owner_id));
    word(static_cast<u32>(get(node, value)));
    word(get(node, step_amount));
    word(get(node, side));
    word(get(node, state_word_b));
    byte(get(node, state_byte));
    word(get(node, name_item));
    word(get(node, name_group));
    word(rd32(node + snapshot_2 + 4));
    word(rd32(node + snapshot_2 + 8));
}

// Each field is read in place: one the stream does not reach keeps its value.
void read_state(CpuContext& ctx, u32 node, u32 s) {
    const auto word = [&](u32 at) { stream_word_in(ctx, s, at); };
    const auto flag = [&](u32 at) { stream_flag_in(ctx, s, at); };
    u32 v = stream_word(ctx, s);
    if (v > STATE_VERSION) {
        newer_version_log.printf("node logic: saved version %u is newer than %u; read as %u\n", v, STATE_VERSION, STATE_VERSION);
        v = STATE_VERSION;
    }
    gcall<entry::object_read_state>(ctx, node, s);
    word(node + word_a.offset);
    word(node + state_word.offset);
    word(node + second_id.offset);
    if (v <= 1) return;
    flag(node + flag_byte.offset);
    flag(node + side_flag_0.offset);
    if (v < STATE_VERSION) set(node, side_flag_1, get(node, side_flag_0));
    else flag(node + side_flag_1.offset);
    word(node + owner_id.offset);
    word(node + value.offset);
    if (v >= 3) word(node + step_amount.offset);
    if (v >= 4) word(node + side.offset);
    if (v >= 5) {
        word(node + state_word_b.offset);
        flag(node + state_byte.offset);
    }
    if (v >= 6) {
        word(node + name_item.offset);
        word(node + name_group.offset);
    }
    if (v != 7) {
        word(node + snapshot_2 + 4);
        word(node + snapshot_2 + 8);
    }
}

u32 schema_create(CpuContext& ctx, u32 a, u32 b) {
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, a & 0xFFFFu, b & 0xFFFFu, lnrec::SCHEMA_FIELDS, lnrec::size);
    gcall<entry::replicated_fields_register>(ctx, s);
    for (const u32 at : {lnrec::owner_id.offset, lnrec::second_id.offset, lnrec::word_a.offset, lnrec::name_item.offset,
                         lnrec::name_group.offset, lnrec::value.offset, lnrec::step_amount.offset})
        gcall<entry::netschema_add>(ctx, s, 0u, K_WORD, at, WORD_BITS, ONE, ONE, 0.0f);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_BYTES, lnrec::flag_byte.offset, BYTE_BITS, FLAG_WIRE_BITS, ONE, ONE);
    gcall<entry::netschema_size>(ctx, s);
    return get(s, netschema::encoded_size);
}
}  // namespace

float location_planning_weight(u32 node) {
    const auto& t = weight_table();
    const auto it = t.find(node);
    return it != t.end() ? it->second : 0.0f;
}
void location_planning_weight_set(u32 node, float weight) { weight_table()[node] = weight; }
void location_planning_weights_forget() { weight_table().clear(); }

// a0 storage, a1 id (999: a new one).
GUEST_ENTRY_RULE(link_node_logic_ctor, call link_node_logic_create 2, call link_node_logic_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
// a0 node: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_delete) {
    const u32 node = ctx.a0();
    gcall<entry::link_node_logic_dtor>(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}
// a0 id (999: a new one): the registry's creator; v0 the new node's game-object part.
GUEST_ENTRY_RULE(link_node_logic_create, handed type_id_register3 a1 0x8035 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_create) {
    const u32 id = ctx.a0();
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 node = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::link_node_logic_ctor>(ctx, node, id);
    ctx.v0() = object_part(node);
}
// a0 record (128 bytes), a1 node. Bytes 125 to 127 are left as they are.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_pose_fill) { fill_record(ctx, ctx.a0(), ctx.a1()); }
// a0 node: its record to every machine; nothing when the pool has no message free.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_pose_broadcast) { broadcast(ctx, ctx.a0()); }
// a0 node, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_state_write) { write_state(ctx, ctx.a0(), ctx.a1()); }
// a0 node, a1 stream: versions 0 to 9; a newer one is read as 9 (one log line).
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_state_read) { read_state(ctx, ctx.a0(), ctx.a1()); }
// a0 node: the class answers yes to this query of its bases.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_true_query) { ctx.v0() = 1; }
// a0 first id, a1 second id; v0 the schema's encoded size.
GUEST_ENTRY_RULE(link_node_logic_schema_create, handed type_id_register3 a1 0x8035 t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_schema_create) { ctx.v0() = schema_create(ctx, ctx.a0(), ctx.a1()); }

// The file's statics: the colours, the registry-A record of type 0x8035 and the live nodes'
// table of 8 buckets, whose nodes and bucket array go back at exit.
GUEST_STATIC_INIT(link_node_logic_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::link_node_logic_table);
        return;
    }
    store_scaled_colours(entry::link_node_logic_colours, entry::link_node_logic_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::link_node_logic_type_record}, u32{graph::TYPE_NODE},
                                    u32{entry::link_node_logic_descriptor}, guest_entry_address(entry::link_node_logic_create),
                                    guest_entry_address(entry::link_node_logic_schema_create));
    id_table_init(ctx, entry::link_node_logic_table, graph::CLASS_TABLE_EXPONENT);
}
