// The logic side of the goal base (type 0x8017): while a round runs it looks at every carried
// object brought within its radius by a carrier and judges it by the rules mode the game flow
// has set. A delivery scores: the event to every machine, credit and announcements for the
// carrier's player and his team-mates nearby, the base's links, an announcement to both sides,
// and the object goes back to its home. It also sends its start side to the world-side bases.
#include "game/events/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/companion.h"
#include "game/flow/level/entries.h"
#include "game/flow/level/level.h"
#include "game/gameplay/entries.h"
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
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated/objectives/goal_base.h"
#include "game/entities/companion/entries.h"
#include "game/flow/session/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

using namespace goallogic;

namespace {
constexpr u32 TABLE_EXPONENT = 0;  // 1 bucket
constexpr u16 MSG_STATE = 108;
constexpr u32 VARIANT_CURRENT = 2;
constexpr u32 TEAM_NONE = rsim::TEAM_NONE;
constexpr u32 MODE_OWN_TEAM_ONLY = 1, MODE_RESET_OWN = 2, MODE_RETURN_OWN = 3;
// The base's team word bit under which carriers are looked for among the starfighters first.
constexpr u32 TEAM_FLYERS = 1u << 2;
constexpr u32 KEY_DELIVERY = 10004;
constexpr u32 ANNOUNCE_CREDIT = 0x2DB28CC5u, ANNOUNCE_TEAMMATE = 0xC85FFB23u;
constexpr u32 ANNOUNCE_A = 0x1D6E50CBu, ANNOUNCE_B = 0x0B336E94u;
constexpr u32 SIDE_A = 0, SIDE_B = 1;
// The carrier's state bit that keeps its own object from being taken home.
constexpr u32 NO_HOMECOMING = 1u << 7;
// The definitions whose carried object rides along with the new unit, and where it is held.
constexpr u32 RIDING_DEFS[] = {0x2E1A9870u, 0x349D2E89u, 0x3D7C732Au, 0x4F710846u, 0x5F017962u,
                               0x95314C5Bu, 0x9EA8D745u, 0xEC5B1EE4u, 0xF177DBC1u};
constexpr u32 RIDE_POINT = 0x7E779B80u;
// Loading turns the body off and keeps it from being hit.
constexpr u32 LOADED_SIM_FLAGS = simo::BODY_OFF | simo::NO_HIT_TEST;
constexpr VOff VT_SIM_POSITION = 0x14_vb;
constexpr u32 K_SMALL = 13, WORD_BITS = 32, SIDE_BITS = 2, ONE = 1;
LogLimit newer_version_log("goal base logic version");

u32 sim_part(u32 obj) { return rsim_sim_part(obj); }
u32 object_part(u32 obj) { return rsim_object_part(obj); }

void build(CpuContext& ctx, u32 obj, u32 id) {
    const u32 sim = obj + SIM_AT, root = obj + OBJECT_AT;
    gcall<entry::object_base_ctor>(ctx, root, id);
    gcall<entry::sim_object_ctor>(ctx, sim, u32{entry::goal_base_logic_sim_ctable}, 0xFFFFFFFFu);
    gcall<entry::replicated_sim_ctor>(ctx, obj, u32{entry::goal_base_logic_ctable}, OBJECT_ID_NONE);
    rsim_install_tables(obj, entry::goal_base_logic_ctable);
    set(obj, start_side, goal::SIDE_NONE);
    set(obj, radius, entry::goal_base_delivery_radius.get());
    gcall<entry::object_float40_set>(ctx, sim, entry::goal_base_health.get());
    set(root, oroot::type_id, static_cast<u16>(goal::TYPE_ID));
    id_table_insert(ctx, entry::goal_base_logic_table, obj, rsim::TABLE_FLAVOUR);
}

void destroy(CpuContext& ctx, u32 obj) {
    rsim_install_tables(obj, entry::goal_base_logic_ctable);
    id_table_remove(ctx, entry::goal_base_logic_table, obj, rsim::TABLE_FLAVOUR);
    const u32 sim = sim_part(obj), root = object_part(obj);
    gcall<entry::replicated_sim_dtor_base>(ctx, obj, u32{entry::goal_base_logic_ctable});
    sim_object_teardown(ctx, sim);
    gcall<entry::object_dtor>(ctx, root);
}

void fill_state(CpuContext& ctx, u32 p, u32 obj) {
    gcall<entry::object_pose_capture>(ctx, p, obj);
    set(p, goal::rec_side, get(obj, start_side));
}

void send_state(CpuContext& ctx, u32 obj) {
    const u32 type = get(object_part(obj), oroot::type_id);
    object_message_send(ctx, u32{MSG_STATE}, goal::STATE_SIZE, type, object_part(obj), netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        gcall<entry::goal_base_logic_fill_state>(ctx, p, obj);
    });
}

void save(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::object_write_state>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, start_side));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, radius));
}

// The version word is read and not consulted: every version has the same layout.
void load(CpuContext& ctx, u32 obj, u32 s) {
    GuestFrame frame(ctx, 4);
    const u32 word = frame.at(0);
    if (const u32 v = stream_word_in(ctx, s, word, 0); v > SAVE_VERSION)
        newer_version_log.printf("goal base: saved version %u is newer than %u; read the same way\n", v, SAVE_VERSION);
    gcall<entry::object_read_state>(ctx, obj, s);
    set(obj, start_side, stream_word_in(ctx, s, word, get(obj, start_side)));
    set(obj, radius, u2f(stream_word_in(ctx, s, word, f2u(get(obj, radius)))));
    const u32 sim = sim_part(obj);
    gcall<entry::sim_object_set_flags>(ctx, sim, get(sim, simo::flags) | LOADED_SIM_FLAGS);
    set(obj, rsim::flags, static_cast<u8>(get(obj, rsim::flags) & ~rsim::BODY_WAS_ENABLED));
}

void schema_fields(CpuContext& ctx, u32 s) {
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_SMALL, goal::rec_side.offset, WORD_BITS, SIDE_BITS, ONE, ONE);
}

u32 find_live(u32 table, u32 id, Flavour f) { return id != OBJECT_ID_NONE ? id_table_find(table, id, true, f) : 0u; }
u32 carrier_of(u32 c) { return get(c, carried::carrier_id); }

float distance_sq(CpuContext& ctx, u32 a, u32 b) {
    const u32 p = gcall_virtual(ctx, sim_part(a), VT_SIM_POSITION), q = gcall_virtual(ctx, sim_part(b), VT_SIM_POSITION);
    float s = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const float d = rdf(q + 4 * i) - rdf(p + 4 * i);
        s += d * d;
    }
    return s;
}

void send_delivery(CpuContext& ctx, u32 obj, u32 carrier) {
    object_message_send(ctx, u32{goal::MSG_DELIVERY}, goal::DELIVERY_SIZE, 0u, object_part(obj), netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        set(p, goal::delivery_carrier, carrier);
    });
}

void reset(CpuContext& ctx, u32 c) {
    gcall<entry::carried_object_set_state>(ctx, c, carried::STATE_RESET, carrier_of(c));
    gcall<entry::object_msg2_apply_and_post>(ctx, object_part(c));
}

// The carrier's player gets the delivery in his books and hears of it, and so does each
// team-mate of his whose unit is near.
void award(CpuContext& ctx, u32 c, u32 obj) {
    if (const u32 u = find_live(entry::controller_link_table, carrier_of(c), Flavour::id_vbase)) {
        const u32 o = get(u, companion::controller_id);
        if (const u32 r = find_live(entry::spawner_table, o, Flavour::game))
            gcall<entry::report_count_deliveries>(ctx, get(r, splayer::slot_ref));
        if (const u32 w = find_live(entry::owner_table, o, Flavour::game)) {
            gcall<entry::announce_to_owner>(ctx, ANNOUNCE_CREDIT, w, obj);
            level::id_table_walk_with(ctx, entry::owner_table, id_table_purge_deleted, [&](u32 p) {
                if (p == w || root_removing(p, Flavour::game)) return false;
                if (gcall<entry::carryable_unit_in_range>(ctx, c, w, p) != 0 && get(p, prb::team) == get(w, prb::team))
                    gcall<entry::announce_to_owner>(ctx, ANNOUNCE_TEAMMATE, p, obj);
                return false;
            });
        }
    }
    gcall<entry::carried_object_reset>(ctx, c);
}

void announce(CpuContext& ctx, u32 obj) {
    gcall<entry::object_fire_links>(ctx, object_part(obj), KEY_DELIVERY);
    const u32 id = get(object_part(obj), oroot::id);
    switch (get(obj, start_side)) {
    case SIDE_A: gcall<entry::net_msg_8d_send>(ctx, ANNOUNCE_A, ANNOUNCE_B, id, SIDE_A, 1u); break;
    case SIDE_B: gcall<entry::net_msg_8d_send>(ctx, ANNOUNCE_B, ANNOUNCE_A, id, SIDE_B, 1u); break;
    default: break;
    }
}

// A team's own object brought home: the carrier's player gets a new unit, which takes the object
// along when it is of a kind that rides. True when it does.
bool return_own(CpuContext& ctx, u32 c) {
    const u32 s = find_live(entry::member_table, carrier_of(c), Flavour::id_vbase);
    if (s == 0 || (get(s, companion::flags) & NO_HOMECOMING) != 0) return false;
    const u32 sim = sim_part(c);
    if (get(sim, simo::partner) != OBJECT_ID_NONE) gcall<entry::sim_object_link_update_b>(ctx, sim);
    const u32 w = find_live(entry::owner_table, get(s, companion::controller_id), Flavour::game);
    if (w == 0) return false;
    const u32 n = gcall<entry::companion_spawn_for_owner>(ctx, w);
    set(c, carried::carrier_id, n);
    const u32 k = get(sim, simo::def_override) != 0 ? get(sim, simo::def_override) : get(sim, simo::def_key);
    for (const u32 d : RIDING_DEFS)
        if (k == d) {
            gcall<entry::sim_object_link_update_a>(ctx, sim, n, RIDE_POINT, 0u);
            return true;
        }
    return false;
}

void deliver(CpuContext& ctx, u32 obj, u32 c, u32 carrier) {
    gcall<entry::goal_base_logic_send_delivery>(ctx, obj, carrier);
    gcall<entry::goal_base_logic_award_delivery>(ctx, c, obj);
    gcall<entry::goal_base_logic_announce_delivery>(ctx, obj);
}

void consider(CpuContext& ctx, u32 obj, u32 c, u32 team) {
    const u32 x = carrier_of(c);
    u32 u = 0;
    if ((gcall<entry::object_team_get>(ctx, object_part(obj), 0u) & TEAM_FLYERS) != 0)
        u = find_live(entry::flyer_companions_by_id, x, Flavour::id_vbase);
    if (u == 0) u = find_live(entry::member_table, x, Flavour::id_vbase);
    if (u == 0) return;
    const u32 r = get(c, rsim::team), q = get(u, rsim::team), mode = entry::goal_rules_mode.get();
    const float r2 = get(obj, radius) * get(obj, radius);
    if (mode == MODE_RETURN_OWN && team == r && r == q) {
        if (distance_sq(ctx, c, obj) <= r2) gcall<entry::goal_base_logic_return_own>(ctx, c);
        return;
    }
    if (mode == MODE_OWN_TEAM_ONLY && q != team) return;
    if (distance_sq(ctx, c, obj) > r2) return;  // a distance (or radius) that is no number goes on
    if (r != TEAM_NONE && (r == q || r == team)) {
        if (mode == MODE_RESET_OWN && r == q && r == team) gcall<entry::carried_object_reset>(ctx, c);
        return;
    }
    deliver(ctx, obj, c, x);
}

void update(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_update_base>(ctx, obj);
    if (gcall<entry::session_state_is_2_or_3>(ctx) == 0) return;
    const u32 team = gcall<entry::team_code_for_side>(ctx, get(obj, start_side), VARIANT_CURRENT);
    level::id_table_walk_with(ctx, entry::carried_object_table, id_table_purge_deleted, [&](u32 c) {
        if (!root_removing(c, rsim::TABLE_FLAVOUR)) consider(ctx, obj, c, team);
        return false;
    });
}
}  // namespace

// a0 storage (180 bytes), a1 id (999: a new one).
GUEST_ENTRY_RULE(goal_base_logic_ctor, call goal_base_logic_create 2, call goal_base_logic_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
// a0 id (999: a new one): the registry's create function; v0 the new base's game object part.
GUEST_ENTRY_RULE(goal_base_logic_create, handed type_id_register3 a1 0x8017 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_create) {
    // The id first: the call below takes a0 for its own argument.
    const u32 id = ctx.a0();
    // operator new does not come back empty-handed: a failed allocation stops the game.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::goal_base_logic_ctor>(ctx, obj, id);
    ctx.v0() = object_part(obj);
}
// a0 base: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::goal_base_logic_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 base: the frame step.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_update) { update(ctx, ctx.a0()); }
// a0 payload (100 bytes), a1 base.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_fill_state) { fill_state(ctx, ctx.a0(), ctx.a1()); }
// a0 base: its state to every machine; nothing when the pool has no message free.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_send_state) { send_state(ctx, ctx.a0()); }
// a0 base, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_save) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_load) { load(ctx, ctx.a0(), ctx.a1()); }
// a0 schema.
GUEST_ENTRY_RULE(goal_base_logic_schema_fields, call goal_base_logic_schema_create 4, call goal_base_logic_schema_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_schema_fields) { schema_fields(ctx, ctx.a0()); }
// a0 first id, a1 second id: the pose record's fields, then the start side; v0 the encoded size.
GUEST_ENTRY_RULE(goal_base_logic_schema_create, handed type_id_register3 a1 0x8017 t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_schema_create) {
    const u32 first = ctx.a0() & 0xFFFFu, second = ctx.a1() & 0xFFFFu;  // before a call takes a0
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, first, second, SCHEMA_FIELDS, goal::STATE_SIZE);
    gcall<entry::replicated_fields_register>(ctx, s);
    gcall<entry::goal_base_logic_schema_fields>(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
    ctx.v0() = get(s, netschema::encoded_size);
}
// a0 base, a1 carrier id: the delivery event to every machine.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_send_delivery) { send_delivery(ctx, ctx.a0(), ctx.a1()); }
// a0 carried object, a1 base.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_award_delivery) { award(ctx, ctx.a0(), ctx.a1()); }
// a0 base. It alone sends the side-0 delivery announcement's first name itself.
GUEST_ENTRY_RULE(goal_base_logic_announce_delivery, passes net_msg_8d_send a0 0x1D6E50CB)
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_announce_delivery) { announce(ctx, ctx.a0()); }
// a0 carried object; v0 1 when the new unit took it along.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_logic_return_own) { ctx.v0() = return_own(ctx, ctx.a0()) ? 1u : 0u; }
// a0 carried object: back to its home.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_reset) { reset(ctx, ctx.a0()); }
// a0 world-side base: the team of its side.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_team_relation) {
    ctx.v0() = gcall<entry::team_code_for_side>(ctx, get(ctx.a0(), goalworld::side), VARIANT_CURRENT);
}

// The file's statics: the colours, the registry-A record of type 0x8017 and the bases' table
// (1 bucket), whose nodes and bucket array go back at exit.
GUEST_STATIC_INIT(goal_base_logic_static_init) {
    if (!construct) {
        id_table_destroy(ctx, entry::goal_base_logic_table);
        return;
    }
    store_scaled_colours(entry::goal_base_logic_colours, entry::goal_base_logic_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::goal_base_logic_type_record}, goal::TYPE_ID, u32{entry::goal_base_logic_descriptor},
                                    guest_entry_address(entry::goal_base_logic_create),
                                    guest_entry_address(entry::goal_base_logic_schema_create));
    id_table_init(ctx, entry::goal_base_logic_table, TABLE_EXPONENT);
}
