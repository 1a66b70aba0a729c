// The carried-object home (type 0x8019, logic side): the place a carried object belongs to.
// Every frame it checks that the carried object it made last still lives and makes a new one
// just below itself when it does not. It fires its level links on message 0x8093, broadcasts its
// pose (its world side is a plain world object) and saves its settings with the level at
// version 3. The factory of carried objects it uses is here too; other modules call it as well.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/carryable/carryable_sim.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

namespace {
namespace home {
constexpr Field<u32, rsim::size> carried;  // the carried object made last, 999: none
constexpr Field<u32, rsim::size + 4> side;
constexpr Field<u32, rsim::size + 8> hash_a;
constexpr Field<u32, rsim::size + 12> hash_b;
constexpr Field<u8, rsim::size + 16> carried_flag;
constexpr Field<float, rsim::size + 20> value_a;
constexpr Field<float, rsim::size + 24> value_b;
constexpr u32 own_end = rsim::size + 28;
static_assert(fields_fit(own_end, carried, side, hash_a, hash_b, carried_flag, value_a, value_b));
// The game object part that follows the simulation part in the complete object.
constexpr u32 GAME_OBJECT_SIZE = 60;
constexpr u32 SIM_AT = own_end, OBJECT_AT = SIM_AT + simo::size, SIZE = OBJECT_AT + GAME_OBJECT_SIZE;
constexpr u32 SIDE_NONE = 2;
}  // namespace home

constexpr u16 TYPE_ID = 0x8019;
constexpr u32 TABLE_EXPONENT = 0;  // one bucket
constexpr u32 SAVE_VERSION = 3;
constexpr u16 MSG_STATE = 108, MSG_FIRE_LINKS = 0x8093;
constexpr u32 LINK_KEY = 10012;
constexpr u32 RELATION_OF = 2;  // the session's current variant
constexpr i32 SESSION_TYPE_LISTED = 5;
constexpr u32 UNMASKED = 1;
constexpr u32 HASH_A_DEFAULT = 0xEC5B1EE4u, HASH_B_DEFAULT = 0x617D89DAu;
constexpr VOff VT_SIM_POSITION = 0x14_vb;
// The game object's update predicate (the slot the update walk asks).
constexpr VOff VT_UPDATE_PREDICATE = VT_UPDATES_WHILE_DISABLED;
// The gate of a game object: the word that starts at 63 (the game types it exists in) and the
// byte among its last four that starts at 1 (its third).
constexpr u32 GATE_BYTE_ONE = 22;
LogLimit newer_version_log("carried-object home version");

u32 sim_part(u32 obj) { return rsim_sim_part(obj); }
u32 object_part(u32 obj) { return rsim_object_part(obj); }

void install(u32 obj) {
    const u32 ct = entry::carried_object_home_ctable;
    set(obj, rsim::vtable, rd32(ct + 4 * rsim::CTAB_OWN));
    set(sim_part(obj), simo::vtable, rd32(ct + 4 * rsim::CTAB_SIM));
    set(object_part(obj), oroot::vtable, rd32(ct + 4 * rsim::CTAB_OBJECT));
}

void build(CpuContext& ctx, u32 obj, u32 id) {
    const u32 sim = obj + home::SIM_AT, root = obj + home::OBJECT_AT;
    gcall<entry::object_base_ctor>(ctx, root, id);
    gcall<entry::sim_object_ctor>(ctx, sim, u32{entry::carried_object_home_sim_ctable}, 0xFFFFFFFFu);
    gcall<entry::replicated_sim_ctor>(ctx, obj, u32{entry::carried_object_home_vtt}, OBJECT_ID_NONE);
    install(obj);
    set(obj, home::carried, OBJECT_ID_NONE);
    set(obj, home::side, home::SIDE_NONE);
    set(obj, home::hash_a, 0u);
    set(obj, home::hash_b, 0u);
    set(obj, home::carried_flag, u8{1});
    set(obj, home::value_a, entry::carried_object_home_value_a.get());
    set(obj, home::value_b, entry::carried_object_home_value_b.get());
    gcall<entry::object_float40_set>(ctx, sim, entry::carried_object_home_health.get());
    gcall<entry::sim_object_set_bit2>(ctx, sim, 1u);
    // Game type 5 keeps the home in the replication schedule (marked); others leave it out.
    if (entry::session_game_type.get() == SESSION_TYPE_LISTED) gcall<entry::objmgr_schedule_restore>(ctx, root, 0u);
    else gcall<entry::objmgr_idset_erase>(ctx, root);
    set(root, oroot::type_id, TYPE_ID);
    id_table_insert(ctx, entry::carried_object_home_table, obj, rsim::TABLE_FLAVOUR);
}

void destroy(CpuContext& ctx, u32 obj) {
    install(obj);
    id_table_remove(ctx, entry::carried_object_home_table, obj, rsim::TABLE_FLAVOUR);
    const u32 sim = sim_part(obj), root = object_part(obj);
    gcall<entry::replicated_sim_dtor_base>(ctx, obj, u32{entry::carried_object_home_vtt});
    sim_object_teardown(ctx, sim);
    gcall<entry::object_dtor>(ctx, root);
}

void send_state(CpuContext& ctx, u32 obj) {
    object_message_send(ctx, u32{MSG_STATE}, pose::size, u32{TYPE_ID}, object_part(obj), netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        gcall<entry::object_pose_capture>(ctx, p, obj);
        set(p, pose::anim_id, 0u);
    });
}

u32 spawn(CpuContext& ctx, u32 team, u32 home_id, u32 pos, u32 hash_a, u32 hash_b, u32 flag) {
    // operator new does not come back empty-handed: a failed allocation stops the game.
    const u32 c = gcall<entry::cxx_operator_new>(ctx, carry_sim::SIZE);
    gcall<entry::carryable_sim_ctor>(ctx, c, team, home_id, OBJECT_ID_NONE);
    const u32 sim = sim_part(c);
    set(sim, simo::def_key, hash_b != 0 ? hash_b : HASH_B_DEFAULT);
    set(sim, simo::def_override, hash_a != 0 ? hash_a : HASH_A_DEFAULT);
    set(sim, simo::flags, get(sim, simo::flags) | simo::OVERRIDE_MIRROR);
    gcall<entry::sim_object_shape_update>(ctx, sim);
    set(sim, simo::timer_mode, simo::TIMER_MODE_START);
    gcall<entry::replicated_sim_set_position>(ctx, c, pos);
    set(c, carry_sim::any_controller_may_carry, static_cast<u8>(flag));
    return c;
}

void respawn(CpuContext& ctx, u32 obj) {
    const u32 p = gcall_virtual(ctx, sim_part(obj), VT_SIM_POSITION);
    GuestFrame at(ctx, 12);
    wrf(at.at(0), rdf(p));
    wrf(at.at(4), rdf(p + 4) - entry::carried_object_home_drop.get());
    wrf(at.at(8), rdf(p + 8));
    const u32 team = gcall<entry::team_code_for_side>(ctx, get(obj, home::side), RELATION_OF);
    const u32 root = object_part(obj);
    const u32 c = gcall<entry::carried_object_spawn>(ctx, team, get(root, oroot::id), at.base(), get(obj, home::hash_a), get(obj, home::hash_b), get(obj, home::carried_flag));
    const u32 croot = object_part(c);
    set(obj, home::carried, get(croot, oroot::id));
    const u32 gate = root + GAME_OBJECT_GATE_AT, cgate = croot + GAME_OBJECT_GATE_AT;
    set(cgate, tgate::type_mask, get(gate, tgate::type_mask));
    wr8(cgate + GATE_BYTE_ONE, 1);
    gcall<entry::object_team_set>(ctx, croot, gcall<entry::object_team_get>(ctx, root, UNMASKED));
}

void update(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_update_base>(ctx, obj);
    if (gcall_virtual(ctx, object_part(obj), VT_UPDATE_PREDICATE) == 0) return;
    const u32 id = get(obj, home::carried);
    if (id != OBJECT_ID_NONE && id_table_find(entry::type8018_objects_by_id, id, true, rsim::TABLE_FLAVOUR) != 0) return;
    gcall<entry::carried_object_home_respawn>(ctx, obj);
}

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m != 0 && get(m, netmsg::kind) == MSG_FIRE_LINKS) {
        gcall<entry::object_fire_links>(ctx, object_part(obj), LINK_KEY);
        return 1;
    }
    return gcall<entry::object_handle_message>(ctx, obj, m);
}

void save(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::object_write_state>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, home::side));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, home::hash_a));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, home::hash_b));
    gcall<entry::stream_write_u8>(ctx, s, u32{get(obj, home::carried_flag)});
    gcall<entry::stream_write_f32>(ctx, s, get(obj, home::value_a));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, home::value_b));
}

// Each version adds to the one before; a newer one is read as the newest this code knows.
void load(CpuContext& ctx, u32 obj, u32 s) {
    const u32 v = stream_word(ctx, s);
    if (v > SAVE_VERSION) newer_version_log.printf("carried-object home: saved version %u is newer than %u\n", v, SAVE_VERSION);
    gcall<entry::object_read_state>(ctx, obj, s);
    gcall<entry::stream_read_u32>(ctx, s, home::side.at(obj));
    if (v >= 1) {
        gcall<entry::stream_read_u32>(ctx, s, home::hash_a.at(obj));
        gcall<entry::stream_read_u32>(ctx, s, home::hash_b.at(obj));
    }
    if (v >= 2) gcall<entry::stream_read_bool>(ctx, s, home::carried_flag.at(obj));
    if (v >= 3) {
        gcall<entry::stream_read_u32>(ctx, s, home::value_a.at(obj));
        gcall<entry::stream_read_u32>(ctx, s, home::value_b.at(obj));
    }
    gcall<entry::sim_object_set_bit2>(ctx, sim_part(obj), 1u);
}
}  // namespace

// a0 storage, a1 id (999: a new one).
GUEST_ENTRY_RULE(carried_object_home_ctor, call carried_object_home_create 2, call carried_object_home_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_home_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
// a0 id (999: a new one): the registry's create function; v0 the new home's game object part.
GUEST_ENTRY_RULE(carried_object_home_create, handed type_id_register3 a1 0x8019 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_home_create) {
    // The id first: the call below takes a0 for its own argument.
    const u32 id = ctx.a0();
    // operator new does not come back empty-handed: a failed allocation stops the game.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, home::SIZE);
    gcall<entry::carried_object_home_ctor>(ctx, obj, id);
    ctx.v0() = object_part(obj);
}
// a0 home: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_home_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_home_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::carried_object_home_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 home: its pose to every machine, with no animation; nothing when the pool has no message.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_home_send_state) { send_state(ctx, ctx.a0()); }
// a0 home: the frame step.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_home_update) { update(ctx, ctx.a0()); }
// a0 home: a new carried object below it, which it keeps the id of.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_home_respawn) { respawn(ctx, ctx.a0()); }
// a0 home, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_home_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 home, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_home_save) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_home_load) { load(ctx, ctx.a0(), ctx.a1()); }

// a0 team, a1 home id, a2 position (three floats), a3 resource hash A, t0 hash B, t1 flag byte;
// v0 the new carried object. A hash of 0 takes the class's default.
GUEST_ENTRY_RULE(carried_object_spawn, call type8018_msg_create 1, call type8018_msg_create -2, calls * * sim_object_shape_update)
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_object_spawn) {
    ctx.v0() = spawn(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1());
}

// The file's statics: the colours, the registry-A record (with the bare pose record's schema)
// and the registry-B one (a plain world object shows the home), and the homes' table of one
// bucket, emptied and freed at exit.
GUEST_STATIC_INIT(carried_object_home_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::carried_object_home_table);
        return;
    }
    store_scaled_colours(entry::carried_object_home_colours, entry::carried_object_home_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::carried_object_home_type_record}, u32{TYPE_ID}, u32{entry::carried_object_home_descriptor},
                                    guest_entry_address(entry::carried_object_home_create),
                                    guest_entry_address(entry::replicated_sim_schema_create));
    gcall<entry::type_id_register4>(ctx, u32{entry::carried_object_home_world_record}, u32{TYPE_ID}, u32{entry::carried_object_home_descriptor},
                                    guest_entry_address(entry::world_object_create), 0u, 0u);
    id_table_init(ctx, entry::carried_object_home_table, TABLE_EXPONENT);
}
