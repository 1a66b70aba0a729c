// The destructible target (type 0x800E, registry A): a destructible object that other objects
// wear down with damage messages. It refuses damage from its own team (unless the session
// allows it), fires its links once on the hit that empties it, hands the kill to the attacker,
// and in the publishing role writes its hit points as a rounded percentage into its side's word
// of the side value table. Two messages switch whether its state carries the hit points. Its
// construction into the class table, the walk that finds a side's target, the state and
// creation messages, the saved form (version 3, older ones read too), its schema and statics.
#include <cmath>

#include "game/sides/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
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
#include "game/players/records/player_record_base.h"
#include "game/flow/level/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/destructible_target.h"
#include "game/replicated/destructible/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace dtarget;

namespace {
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u16 MSG_STATE = 108, MSG_CREATE = 109;
constexpr u32 MSGFLAG_FIRST = 1u << 0;
constexpr u32 SHAPE_KEY_NONE = 0xFFFFFFFFu;
constexpr u32 MOTION_STATIC = 0, MOTION_FLAG = 1;
constexpr u32 SCHEMA_FIELDS = 21;
// The hit points' schema row: a ranged float of 32 bits packed into 16, sent always.
constexpr u32 K_LEVEL = 12, WORD_BITS = 32, PACKED_BITS = 16, ONE = 1, SEND_ALWAYS = 1;
// The simulation part's position query. The class's own position setter sits at a slot the
// image's table gives (`destructible_target_set_position_slot`).
constexpr VOff VT_SIM_POSITION = 0x14_vb;

u32 sim_of(u32 obj) { return rsim_sim_part(obj); }
u32 object_of(u32 obj) { return rsim_object_part(obj); }
u32 own_id(u32 obj) { return get(object_of(obj), oroot::id); }
u32 table() { return entry::type800e_objects_by_id; }

void install_tables(u32 obj) {
    const u32 ct = entry::destructible_target_ctable;
    set(obj, rsim::vtable, rd32(ct + 4 * rsim::CTAB_OWN));
    set(sim_of(obj), simo::vtable, rd32(ct + 4 * rsim::CTAB_SIM));
    set(object_of(obj), oroot::vtable, rd32(ct + 4 * rsim::CTAB_OBJECT));
    wr32(destructible_holder_part(obj), rd32(ct + 4 * destr::CTAB_HOLDER));
}

void build(CpuContext& ctx, u32 obj, u32 id) {
    gcall<entry::object_base_ctor>(ctx, obj + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, obj + SIM_AT, u32{entry::destructible_target_sim_ctable}, SHAPE_KEY_NONE);
    gcall<entry::motion_holder_ctor>(ctx, obj + HOLDER_AT, u32{entry::destructible_target_holder_ctable}, MOTION_FLAG);
    gcall<entry::destructible_base_ctor>(ctx, obj, u32{entry::destructible_target_ctable}, OBJECT_ID_NONE, 1u);
    install_tables(obj);
    set(object_of(obj), oroot::type_id, static_cast<u16>(TYPE_ID));
    set(obj, side, SIDE_NONE);
    set(obj, hit_points, 0.0f);
    set(obj, max_hit_points, 0.0f);
    set(obj, ignore_damage, u8{0});
    set(obj, report_hit_points, u8{1});
    const u32 sim = sim_of(obj);
    // The state word's bit 0: area damage passes over a body part without it.
    set(sim, simo::state, get(sim, simo::state) | simo::STATE_MESSAGE);
    gcall<entry::object_float40_set>(ctx, sim, entry::destructible_target_start_health.get());
    gcall<entry::motion_holder_set_motion_type>(ctx, destructible_holder_part(obj), MOTION_STATIC, MOTION_FLAG);
    id_table_insert(ctx, table(), obj, rsim::TABLE_FLAVOUR);
}

void destroy(CpuContext& ctx, u32 obj) {
    const u32 sim = sim_of(obj), holder = destructible_holder_part(obj), root = object_of(obj);
    install_tables(obj);
    id_table_remove(ctx, table(), obj, rsim::TABLE_FLAVOUR);
    gcall<entry::destructible_base_dtor>(ctx, obj, u32{entry::destructible_target_ctable});
    gcall<entry::motion_holder_base_dtor>(ctx, holder, u32{entry::destructible_target_holder_ctable});
    gcall<entry::sim_object_dtor>(ctx, sim, u32{entry::destructible_target_sim_ctable});
    gcall<entry::object_dtor>(ctx, root);
}

// The first live target of the side, walking the table bucket by bucket; nodes removed during
// the walk go once it is over.
u32 find_by_side(CpuContext& ctx, u32 wanted) {
    const u32 t = table();
    set(t, idtab::walks, get(t, idtab::walks) + 1);
    IdIter it{t, 0, 0};
    u32 found = 0;
    for (id_table_iter_step(it, true, rsim::TABLE_FLAVOUR); it.node != 0; id_table_iter_step(it, true, rsim::TABLE_FLAVOUR)) {
        const u32 obj = get(it.node, idnode::item);
        if (get(obj, side) == wanted) {
            found = obj;
            break;
        }
    }
    const u32 walks = get(t, idtab::walks) - 1;
    set(t, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, t);
    return found;
}

// The attacker's record (999 and unknown ids find none).
u32 find_attacker(CpuContext& ctx, u32 id) {
    if (id == OBJECT_ID_NONE) return 0;
    return gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, id, 1u);
}

// The hit points as a share of the maximum, rounded away from zero and saturated at the ends of
// the integer range (a zero maximum saturates too); only sides the table has get it.
void publish(u32 obj) {
    float p = get(obj, hit_points) / get(obj, max_hit_points) * entry::destructible_target_percent_scale.get();
    const float r = entry::destructible_target_percent_rounding.get();
    p = p > 0.0f ? p + r : p - r;
    const u32 s = get(obj, side);
    if (s >= SIDE_COUNT) return;
    wr32(entry::side_value_table + 4 * s, static_cast<u32>(f32_to_i32(p)));
}

void take_damage(CpuContext& ctx, u32 obj, u32 m) {
    // The payload comes from another machine: a short one is taken as one without a payload.
    if (!netmsg::payload_holds(m, DAMAGE_NEEDS) || get(obj, ignore_damage) != 0) return;
    const u32 p = get(m, netmsg::payload);
    const u32 attacker_id = get(p, damage_attacker);
    if (entry::friendly_fire_on.get() == 0 && get(p, damage_source) != own_id(obj)) {
        const u32 a = find_attacker(ctx, attacker_id);
        if (a != 0 && get(a, prb::team) == get(obj, rsim::team)) return;
    }
    const float amount = get(p, damage_amount);
    // An amount that is no number would leave the hit points without one for good.
    if (std::isnan(amount)) return;
    const float hp = get(obj, hit_points);
    float left = hp - amount;
    const bool publishes = get(obj, rsim::category) == ROLE_PUBLISHES;
    if (hp > 0.0f && left <= 0.0f) {
        if (publishes) gcall<entry::side_component_destroyed>(ctx, obj, find_attacker(ctx, attacker_id));
        gcall<entry::object_fire_links>(ctx, object_of(obj), DESTROYED_LINK_KEY);
        // The links may have changed the hit points.
        left = get(obj, hit_points) - amount;
    }
    const float ceiling = entry::destructible_target_ceiling.get();
    if (left < 0.0f) left = 0.0f;
    if (left > ceiling) left = ceiling;
    set(obj, hit_points, left);
    if (publishes) publish(obj);
}

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return gcall<entry::destructible_handle_message>(ctx, obj, m);
    switch (get(m, netmsg::kind)) {
    case MSG_REPORT_ON: set(obj, report_hit_points, u8{1}); return 1;
    case MSG_REPORT_OFF: set(obj, report_hit_points, u8{0}); return 1;
    case MSG_DAMAGE: take_damage(ctx, obj, m); return 1;
    default: return gcall<entry::destructible_handle_message>(ctx, obj, m);
    }
}

void fill_state(CpuContext& ctx, u32 p, u32 obj) {
    gcall<entry::object_pose_capture>(ctx, p, obj);
    set(p, state_hit_points, get(obj, report_hit_points) != 0 ? get(obj, hit_points) : 0.0f);
}

void fill_create(CpuContext& ctx, u32 p, u32 obj) {
    set(p, create_side, get(obj, side));
    set(p, create_max, get(obj, max_hit_points));
    fill_state(ctx, p + CREATE_STATE_AT, obj);
}

void send_state(CpuContext& ctx, u32 obj) {
    object_message_send(ctx, u32{MSG_STATE}, STATE_SIZE, TYPE_ID, object_of(obj), netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        fill_state(ctx, p, obj);
    });
}

void send_create(CpuContext& ctx, u32 obj, u32 receiver, u32 flag) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_CREATE}, CREATE_SIZE, TYPE_ID, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) gcall<entry::destructible_target_fill_create_payload>(ctx, p, obj);
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, own_id(obj));
    if (flag != 0) set(m, netmsg::bits, get(m, netmsg::bits) | MSGFLAG_FIRST);
    gcall<entry::netmsg_send_to>(ctx, m, receiver);
}

void write(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::destructible_write>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, side));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, hit_points));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, max_hit_points));
    gcall<entry::stream_write_u32>(ctx, s, u32{get(obj, ignore_damage) != 0 ? 1u : 0u});
    gcall<entry::stream_write_u32>(ctx, s, u32{get(obj, report_hit_points) != 0 ? 1u : 0u});
}

void read(CpuContext& ctx, u32 obj, u32 s) {
    GuestFrame frame(ctx, 16);
    const u32 word = frame.at(0), pos = frame.at(4);
    const u32 v = stream_word_in(ctx, s, word, 0);
    gcall<entry::destructible_read>(ctx, obj, s);
    if (v < 1) {
        // The oldest form kept a body of another motion type: it is reset where the object stands.
        const u32 at = gcall_virtual(ctx, sim_of(obj), VT_SIM_POSITION);
        for (u32 i = 0; i < 12; i += 4) wr32(pos + i, rd32(at + i));
        gcall<entry::motion_holder_set_motion_type>(ctx, destructible_holder_part(obj), MOTION_STATIC, MOTION_FLAG);
        gcall_virtual_at(ctx, obj, entry::destructible_target_set_position_slot.get(), pos);
    }
    // Each field keeps its value when the stream has no more.
    gcall<entry::stream_read_u32>(ctx, s, side.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, hit_points.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, max_hit_points.at(obj));
    if (v > 2) {
        // Flag words: non-zero sets the byte, and a read that yields nothing reads as 0.
        set(obj, ignore_damage, u8{stream_word_in(ctx, s, word, 0) != 0});
        set(obj, report_hit_points, u8{stream_word_in(ctx, s, word, 0) != 0});
    }
}

void schema_fields(CpuContext& ctx, u32 schema) {
    gcall<entry::replicated_fields_register>(ctx, schema);
    gcall<entry::netschema_add_repeated_ranged>(ctx, schema, 0u, K_LEVEL, state_hit_points.offset, WORD_BITS, PACKED_BITS, ONE, SEND_ALWAYS,
                                                0.0f, entry::destructible_target_schema_range.get(), 0.0f);
}
}  // namespace

// a0 id (999: a new one): the registry's create function; v0 the new target's game object.
GUEST_ENTRY_RULE(destructible_target_create, handed type_id_register3 a1 0x800E a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_create) {
    const u32 id = ctx.a0();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    build(ctx, obj, id);
    ctx.v0() = object_of(obj);
}

// a0 storage (200 bytes), a1 id: the complete target, of side 2 and without hit points, in the
// class table. The session messages create targets through it too.
GUEST_ENTRY_RULE(type800e_ctor, call destructible_target_create 2, call destructible_target_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(type800e_ctor) { build(ctx, ctx.a0(), ctx.a1()); }

// a0 object: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::destructible_target_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 side; v0 the first live target of that side, 0 when none.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_object_find) { ctx.v0() = find_by_side(ctx, ctx.a0()); }

// a0 object, a1 message or 0; v0 1 when taken. Damage, and the two reporting switches, are
// always taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// a0 object: the state to every machine; nothing when the pool has no message free.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_send_state) { send_state(ctx, ctx.a0()); }
// a0 object, a1 receiver, a2 non-zero: mark the message's first bit.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_send_create) { send_create(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 creation payload (108 bytes), a1 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_fill_create_payload) { fill_create(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 the damage record: as for any destructible object.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_on_destroyed) { gcall<entry::destructible_on_destroyed>(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_write) { write(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 stream: versions 0 to 3.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_read) { read(ctx, ctx.a0(), ctx.a1()); }

// a0 schema: the pose fields, then the hit points.
GUEST_ENTRY_RULE(destructible_target_schema_fields, call destructible_target_build_schema 3, call destructible_target_build_schema -2, calls replicated_fields_register netschema_add_repeated_ranged)
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_schema_fields) { schema_fields(ctx, ctx.a0()); }
// a0 first id, a1 second id; v0 the schema's encoded size.
GUEST_ENTRY_RULE(destructible_target_build_schema, handed type_id_register3 a1 0x800E t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_target_build_schema) {
    const u32 a = ctx.a0() & 0xFFFFu, b = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, a, b, SCHEMA_FIELDS, STATE_SIZE);
    gcall<entry::destructible_target_schema_fields>(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
    ctx.v0() = get(s, netschema::encoded_size);
}

// The file's statics: the colours, the registry-A record of type 0x800E and the targets' table
// of 8 buckets, whose nodes and buckets go back at exit.
GUEST_STATIC_INIT(destructible_target_statics) {
    if (!construct) {
        id_table_destroy(ctx, table());
        return;
    }
    store_scaled_colours(entry::destructible_target_colours, entry::destructible_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::destructible_target_type_record}, TYPE_ID, u32{entry::destructible_target_datum},
                                    guest_entry_address(entry::destructible_target_create),
                                    guest_entry_address(entry::destructible_target_build_schema));
    id_table_init(ctx, table(), TABLE_EXPONENT);
}
