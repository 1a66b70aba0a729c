// The carryable item's deciding side (type 0x8018, registry A): its construction and teardown,
// the table of live items, the game events it raises, its 104-byte state record with the fields
// that record adds to the pose record's schema, its body rebuild and the team-model test. Who
// picks it up, carries, drops and sends it home is in carryable_sim_carry.cpp.
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/carryable/carryable_sim.h"
#include "game/replicated/carryable/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace carry_sim;

namespace {
constexpr u32 TABLE_EXPONENT = 0;  // one bucket
constexpr u16 MSG_STATE = 108;
constexpr u32 UNMASKED_NO = 0;
constexpr u32 ON = 1, OFF = 0, DRIVE_CARRIED = 1;
constexpr u32 VEC3 = 12;
// The model keys of the items that change with the team looking at them (the neutral one
// among them).
constexpr u32 TEAM_MODEL_KEYS[] = {0x2E1A9870u, 0x349D2E89u, 0x3D7C732Au, 0x4F710846u, 0x5F017962u,
                                   0x95314C5Bu, 0x9EA8D745u, 0xEC5B1EE4u, 0xF177DBC1u};
// The record's two fields after the pose record: the return time (a float of kind 6, sent in
// the second mode, with the image's threshold) and the carrier (a word of kind 17, first mode).
constexpr u32 KIND_TIME = 6, KIND_ID = 17, WORD_BITS = 32, ONE = 1, SEND_TIME = 2, SEND_ID = 1;

void body_flags(CpuContext& ctx, u32 h) {
    gcall<entry::simbody_set_flag23>(ctx, h, ON);
    gcall<entry::simbody_set_flag22>(ctx, h, ON);
}

void build(CpuContext& ctx, u32 item, u32 team, u32 owner, u32 id) {
    const u32 sim = item + SIM_AT, root = item + OBJECT_AT;
    gcall<entry::object_base_ctor>(ctx, root, id);
    gcall<entry::sim_object_ctor>(ctx, sim, u32{entry::carryable_sim_sim_ctable}, 0xFFFFFFFFu);
    gcall<entry::replicated_sim_ctor>(ctx, item, u32{entry::carryable_sim_vtt}, OBJECT_ID_NONE);
    rsim_install_tables(item, entry::carryable_sim_ctable);
    set(item, carrier_id, OBJECT_ID_NONE);
    set(item, any_controller_may_carry, u8{1});
    set(item, return_time, 0.0f);
    set(item, owner_id, owner);
    for (u32 i = 0; i < VEC3; i += 4) wr32(item + rest_position + i, rd32(entry::vec3_zero + i));
    set(item, moving, u8{0});
    set(root, oroot::type_id, TYPE_ID);
    id_table_insert(ctx, entry::type8018_objects_by_id, item, rsim::TABLE_FLAVOUR);
    gcall<entry::game_event_broadcast>(ctx, 0u, EVENT_MADE, get(root, oroot::id));
    if (const u32 h = body(item)) body_flags(ctx, h);
    set(item, team_code, team);
    set(item, carrier_side, SIDE_NONE);
}

// The carrier, the owner and the listeners are left as they are.
void destroy(CpuContext& ctx, u32 item) {
    rsim_install_tables(item, entry::carryable_sim_ctable);
    id_table_remove(ctx, entry::type8018_objects_by_id, item, rsim::TABLE_FLAVOUR);
    const u32 sim = sim_part(item), root = object_part(item);
    gcall<entry::replicated_sim_dtor_base>(ctx, item, u32{entry::carryable_sim_vtt});
    sim_object_teardown(ctx, sim);
    gcall<entry::object_dtor>(ctx, root);
}

// The return time moves from the scaled clock to the game clock the record is read against: the
// scaled seconds still to go become real seconds by the time scale (the image's divisor stands
// in while the scaled clock stands still or the scale is 0).
void write_state(CpuContext& ctx, u32 rec, u32 item) {
    gcall<entry::object_pose_capture>(ctx, rec, item);
    float at = 0.0f;
    if (const float r = get(item, return_time); r > 0.0f) {
        float divisor = entry::time_scale.get();
        if (entry::paused.get() != 0 || divisor == 0.0f) divisor = entry::carryable_time_divisor.get();
        at = (r - entry::game_time.get()) / divisor + entry::sync_time.get();
    }
    set(rec, rec_return_time, at);
    set(rec, rec_carrier_id, get(item, carrier_id));
}

void send_state(CpuContext& ctx, u32 item) {
    // With no message free the next send carries the state.
    object_message_send(ctx, u32{MSG_STATE}, RECORD_SIZE, u32{get(object_part(item), oroot::type_id)}, object_part(item), netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        gcall<entry::carryable_sim_write_state>(ctx, p, item);
    });
}

void rebuild_body(CpuContext& ctx, u32 item) {
    gcall<entry::replicated_sim_body_rebuild>(ctx, item);
    const u32 h = body(item);
    if (h == 0) return;
    body_flags(ctx, h);
    gcall<entry::simbody_set_drive_mode>(ctx, h, DRIVE_CARRIED);
    if ((gcall<entry::object_team_get>(ctx, object_part(item), UNMASKED_NO) & TEAMLESS_BIT) != 0)
        gcall<entry::simbody_set_flag29>(ctx, h, OFF);
}

void schema_fields(CpuContext& ctx, u32 s) {
    gcall<entry::replicated_fields_register>(ctx, s);
    gcall<entry::netschema_add>(ctx, s, 0u, KIND_TIME, rec_return_time.offset, WORD_BITS, ONE, SEND_TIME,
                                entry::carryable_return_time_threshold.get());
    gcall<entry::netschema_add>(ctx, s, 0u, KIND_ID, rec_carrier_id.offset, WORD_BITS, ONE, SEND_ID, 0.0f);
}
}  // namespace

u32 carryable_model_key(u32 item) {
    const u32 sim = sim_part(item);
    const u32 k = get(sim, simo::def_override);
    return k != 0 ? k : get(sim, simo::def_key);
}

void carryable_event(CpuContext& ctx, u32 kind, u32 id) {
    GuestFrame frame(ctx, 8);
    const u32 rec = frame.at(0);
    wr32(rec, kind);
    wr32(rec + 4, id);
    gcall<entry::commander_broadcast_event>(ctx, 0u, rec);
}

// a0 storage (208 bytes), a1 team code, a2 owner id, a3 id (999: a new one).
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_sim_ctor) { build(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }
// a0 item: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_sim_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_sim_delete) {
    const u32 item = ctx.a0();
    gcall<entry::carryable_sim_dtor>(ctx, item);
    gcall<entry::cxx_operator_delete>(ctx, item);
}
// a1 event kind, a2 object id (a0 is not read): the event to every listener not being removed.
GUEST_FUNCTION_ENTRY_UNKNOWN(game_event_broadcast) { carryable_event(ctx, ctx.a1(), ctx.a2()); }
// a0 item; v0 1 when its model is one of those that change with the team.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_sim_has_team_model) {
    const u32 k = carryable_model_key(ctx.a0());
    ctx.v0() = 0;
    for (const u32 t : TEAM_MODEL_KEYS)
        if (k == t) ctx.v0() = 1;
}
// a0 item: its state record to every machine; nothing when the pool has no message free.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_sim_send_state) { send_state(ctx, ctx.a0()); }
// a0 record (104 bytes), a1 item.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_sim_write_state) { write_state(ctx, ctx.a0(), ctx.a1()); }
// a0 item: a new body that keeps the old one's place, flagged for carrying.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_sim_rebuild_body) { rebuild_body(ctx, ctx.a0()); }
// a0 schema: the pose record's fields, then the return time and the carrier.
GUEST_ENTRY_RULE(carryable_sim_schema_fields, call carryable_build_schema 3, call carryable_build_schema -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_sim_schema_fields) { schema_fields(ctx, ctx.a0()); }

// The file's statics: the registry-A record of type 0x8018 (no create function; its schema is
// built by the receiving class's file) and the items' table of one bucket, whose nodes and
// bucket array go back at exit.
GUEST_STATIC_INIT(carryable_sim_static_init) {
    if (!construct) {
        id_table_destroy(ctx, entry::type8018_objects_by_id);
        return;
    }
    gcall<entry::type_id_register3>(ctx, u32{entry::carryable_sim_type_record}, u32{TYPE_ID}, u32{entry::carryable_sim_datum}, 0u,
                                    guest_entry_address(entry::carryable_build_schema));
    id_table_init(ctx, entry::type8018_objects_by_id, TABLE_EXPONENT);
}
