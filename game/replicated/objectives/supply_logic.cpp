// The logic side of the supply emplacement (type 0x8010): the emplacement logic with a restart
// byte that is set until its first frame step ends. It sends its 104-byte state record to every
// machine and its 112-byte spawn record (the definition's two words, then the state) to one
// peer, saves itself at version 3 and describes its record to the network layer.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/members/entries.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/objectives/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

using namespace suplogic;

namespace {
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u32 K_BITS = 15, WORD_BITS = 32, ONE_BIT = 1, SHIFT_0 = 0, SEND_ALWAYS = 1;
LogLimit newer_version_log("supply logic version");

void build(CpuContext& ctx, u32 obj, u32 id) {
    const u32 sim = obj + SIM_AT, root = obj + OBJECT_AT;
    gcall<entry::object_base_ctor>(ctx, root, id);
    gcall<entry::sim_object_ctor>(ctx, sim, u32{entry::supply_logic_sim_ctable}, 0xFFFFFFFFu);
    gcall<entry::emplacement_logic_ctor>(ctx, obj, u32{entry::supply_logic_vtt});
    rsim_install_tables(obj, entry::supply_logic_ctable);
    set(obj, restart, u8{1});
    set(root, oroot::type_id, static_cast<u16>(TYPE_ID));
    set(sim, simo::state, get(sim, simo::state) | simo::STATE_MESSAGE);  // damage reaches it
    gcall<entry::object_float40_set>(ctx, sim, get(sim, simo::health_max));
    set(root, oroot::ref_name, OLD_TYPE);
    id_table_insert(ctx, entry::supply_logic_table, obj, rsim::TABLE_FLAVOUR);
}

void destroy(CpuContext& ctx, u32 obj) {
    emplacement_logic_destroy_class(ctx, obj, entry::supply_logic_ctable, entry::supply_logic_table, u32{entry::supply_logic_vtt});
}

void capture(CpuContext& ctx, u32 rec, u32 obj) {
    gcall<entry::emplacement_record_capture>(ctx, rec, obj);
    const u32 f = get(rec, rec_flags) & ~REC_RESTART;
    set(rec, rec_flags, get(obj, restart) != 0 ? f | REC_RESTART : f);
}

void fill_spawn(CpuContext& ctx, u32 rec, u32 obj) { emplacement_logic_fill_spawn<entry::supply_logic_capture>(ctx, rec, obj, SPAWN_STATE_AT); }

void load(CpuContext& ctx, u32 obj, u32 s) {
    emplacement_logic_load_class(ctx, obj, s, SAVE_VERSION, newer_version_log, "supply emplacement", OLD_NAME, OLD_TYPE);
}

void fields(CpuContext& ctx, u32 schema) {
    gcall<entry::emplacement_record_fields>(ctx, schema);
    gcall<entry::netschema_add_bitfield>(ctx, schema, 0u, K_BITS, rec_flags.offset, WORD_BITS, ONE_BIT, SHIFT_0, SEND_ALWAYS);
}
}  // namespace

// a0 object storage, a1 id (999: a new one).
GUEST_ENTRY_RULE(supply_logic_ctor, call supply_logic_create 2, call supply_logic_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_delete) { emplacement_logic_delete_class<entry::supply_logic_dtor>(ctx); }
// a0 object: the frame step; the restart byte lasts until the first one ends.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_update) {
    const u32 obj = ctx.a0();
    gcall<entry::replicated_update_base>(ctx, obj);
    set(obj, restart, u8{0});
}
// The table's slot that does nothing for this class.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_nothing) {}
// a0 record (104 bytes), a1 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_capture) { capture(ctx, ctx.a0(), ctx.a1()); }
// a0 record (112 bytes), a1 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_fill_spawn) { fill_spawn(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the state to every machine; nothing when the pool has no message free.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_pose_broadcast) { emplacement_logic_send_state(ctx, ctx.a0(), TYPE_ID, STATE_SIZE, capture); }
// a0 object, a1 peer, a2 non-zero: mark the message's first bit.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_pose_send) {
    emplacement_logic_send_spawn(ctx, ctx.a0(), TYPE_ID, SPAWN_SIZE, fill_spawn, ctx.a1(), ctx.a2());
}
// a0 object, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_save) { emplacement_logic_save_class(ctx, ctx.a0(), ctx.a1(), SAVE_VERSION); }
// a0 object, a1 stream: saves before version 3 get the class's old definition reference.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_load) { load(ctx, ctx.a0(), ctx.a1()); }
// a0 schema.
GUEST_ENTRY_RULE(supply_logic_fields, call supply_logic_schema_create 3, call supply_logic_schema_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_fields) { fields(ctx, ctx.a0()); }
// a0 first id, a1 second id; v0 the schema's encoded size.
GUEST_ENTRY_RULE(supply_logic_schema_create, handed type_id_register3 a1 0x8010 t0, calls cxx_operator_new netschema_create * netschema_size)
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_schema_create) {
    ctx.v0() = emplacement_logic_schema(ctx, ctx.a0(), ctx.a1(), SCHEMA_CAPACITY, STATE_SIZE, fields);
}

// The file's statics: the colours, the registry-A record of type 0x8010 (its creator is built
// with the small members of the replicated classes) and the table of live objects (8 buckets).
GUEST_STATIC_INIT(supply_logic_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::supply_logic_table);
        return;
    }
    store_scaled_colours(entry::supply_logic_colours, entry::supply_logic_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::supply_logic_type_record}, TYPE_ID, u32{entry::supply_logic_descriptor},
                                    guest_entry_address(entry::supply_logic_create), guest_entry_address(entry::supply_logic_schema_create));
    id_table_init(ctx, entry::supply_logic_table, TABLE_EXPONENT);
}
