// The soldier companion's message handler: the kinds that concern a soldier unit (its member
// list, group and assignments, options and configuration, timed effects, weapon set and logic
// controller) are handled here, some are sent on as copies, and every other kind goes to the
// companion base. A payload read at fixed offsets must hold those bytes: a short one is treated
// as no payload.
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/sides/entries.h"
#include "game/replicated/level/entries.h"
#include "game/weapons/entries.h"

using namespace soldier_companion;

namespace {
constexpr u32 NO_ID = OBJECT_ID_NONE;
constexpr u32 COPY_ROUTE = 2;
constexpr u32 FLIGHT_ACTION_ID = 0x9A450832u;
constexpr u32 FLYING_MARK = 1u << 7;         // config: a flight started for this soldier
constexpr Field<u32, 156> option_word;       // what the last options message carried
constexpr Field<float, 412> config_value;
constexpr Field<u32, 60> current_unit;       // of the owner: the id of its unit
constexpr Field<u32, 320> vehicle_unit_id;   // of a table-N object that stands for a unit
constexpr VOff OWNER_COMMANDS = 148_vb;      // on the owner: () -> non-zero for the second slot
constexpr VOff ACTIVE = 60_vb;               // on a game-object part: () -> non-zero

u32 own_id(u32 c) { return get(c + OBJECT_AT, oroot::id); }
// The payload when it holds `need` bytes, else 0.
u32 payload(u32 m, u32 need) { return netmsg::payload_holds(m, need) ? get(m, netmsg::payload) : 0u; }

void leave(CpuContext& ctx, u32 c) { gcall<entry::soldier_leave_group>(ctx, c); }
u32 base(CpuContext& ctx, u32 c, u32 m) { return gcall<entry::companion_base_handle_message>(ctx, c, m); }
void forward(CpuContext& ctx, u32 c, u32 m, u32 flag) { gcall<entry::netmsg_clone_send>(ctx, m, COPY_ROUTE, own_id(c), flag); }
void weapons(CpuContext& ctx, u32 c, u32 m) {
    if (const u32 set_ = get(c, weapon_set)) gcall<entry::carried_kind_params_handle_message>(ctx, set_, m);
}

void copy_options(u32 c, u32 bits) {
    for (u32 i = 0; i < option_count; ++i) wr8(c + options + i, (u8)((bits >> i) & 1u));
}
void put_bit(u32& word, u32 to, bool on) { word = on ? word | (1u << to) : word & ~(1u << to); }

void configure(u32 c, u32 p) {
    const u32 b = rd32(p + 52);
    u32 w = get(c, config);
    for (u32 i = 0; i < 4; ++i) put_bit(w, i, ((b >> i) & 1u) != 0);
    put_bit(w, 7, ((b >> 5) & 1u) != 0);
    put_bit(w, 8, ((b >> 4) & 1u) != 0);
    put_bit(w, 9, ((b >> 6) & 1u) != 0);
    set(c, config, w);
    set(c, config_value, rdf(p + 60));
    if (const u32 set_ = get(c, weapon_set)) {
        // The selections index the set's pointer words later: a byte that would reach past the
        // set is stored as the first value that selects none.
        namespace ws = weapon_set_layout;
        const u8 first = rd8(p + 56), second = rd8(p + 57);
        wr8(set_ + ws::FIRST_BYTE, first < ws::FIRST_REACH ? first : (u8)ws::FIRST_REACH);
        wr8(set_ + ws::SECOND_BYTE, second < ws::SECOND_REACH ? second : (u8)ws::SECOND_REACH);
    }
    w = get(c, config);
    put_bit(w, 10, ((b >> 7) & 1u) != 0);
    put_bit(w, 11, ((b >> 8) & 1u) != 0);
    put_bit(w, 14, ((b >> 9) & 1u) != 0);
    set(c, config, w);
}

// The owner's current unit becomes one of the companion's assignments.
void assign_from_owner(CpuContext& ctx, u32 c, u32 p) {
    const u32 owner = gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, rd32(p + 4), 1u);
    if (owner == 0) return;
    const u32 u = get(owner, current_unit);
    if (u == NO_ID) return;
    const u32 unit = id_table_find(entry::entity_id_table, u, true, Flavour::id_vbase);
    if (unit == 0) return;
    const u32 unit_sim = unit + rd32(get(unit, oroot::vtable) - 12);
    if (get(unit_sim, simo::health) <= 0.0f) return;
    const u32 unit_root = object_root_of(unit, Flavour::id_vbase);
    if (gcall_virtual(ctx, unit_root, ACTIVE) == 0) return;
    u32 a = get(unit_root, oroot::id);
    const u32 vehicle = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, u, 1u);
    if (vehicle != 0 && gcall<entry::class_flag_query>(ctx, vehicle) != 0) a = get(vehicle, vehicle_unit_id);
    leave(ctx, c);
    if (gcall_virtual(ctx, owner, OWNER_COMMANDS) != 0) {
        set(c, assignment_b, a);
    } else {
        set(c, assignment_a, a);
        set(c, assignment_value, rdf(p + 8));
    }
}

void join_group(CpuContext& ctx, u32 c, u32 p) {
    const u32 id = rd32(p + 4);
    if (id == NO_ID) return;
    const u32 group = id_table_find(entry::station_table, id, true, Flavour::game);
    if (group == 0 || gcall<entry::id_list_has_two_live>(ctx, group) == 0) return;
    leave(ctx, c);
    set(c, group_object_id, get(group, oroot::id));
}

void forward_and_notify(CpuContext& ctx, u32 c, u32 m, u32 p) {
    const u32 mode = rd32(p + 4);
    if (mode == 0 || mode == 2) forward(ctx, c, m, 1u);
    if ((mode != 1 && mode != 2) || get(m, netmsg::id) == NO_ID) return;
    if (const u32 o = id_table_find(entry::type8015_objects_by_id, get(m, netmsg::id), true, Flavour::id_vbase))
        gcall<entry::physics_object_accept_companion>(ctx, o, c);
}
}  // namespace

// a0 companion, a1 message (0: none). v0 1 for a kind taken here; the kinds passed on give back
// what the companion base answered.
GUEST_FUNCTION(soldier_companion_handle_message, 0x08A4277C) {
    const u32 c = ctx.a0(), m = ctx.a1();
    if (m == 0) return void(ctx.v0() = 1);
    const u32 kind = get(m, netmsg::kind);
    u32 r = 1;
    switch (kind) {
    case 0x003F:
        if (const u32 controller_ = get(c, controller)) {
            leave(ctx, c);
            gcall<entry::msg_receiver_post>(ctx, controller_, m);
        }
        break;
    case 0x802A:
        if (const u32 list = gcall<entry::resolve_id300>(ctx, c)) gcall<entry::member_list_prune>(ctx, list, own_id(c));
        gcall<entry::soldier_companion_find_nearest>(ctx, c);
        break;
    case 0x802C:
        if (const u32 p = payload(m, 12)) assign_from_owner(ctx, c, p);
        break;
    case 0x802D: {
        const bool had = get(c, assignment_a) != NO_ID || get(c, assignment_b) != NO_ID;
        set(c, assignment_b, NO_ID);
        set(c, assignment_value, 0.0f);
        set(c, assignment_a, NO_ID);
        if (had) leave(ctx, c);
        break;
    }
    case 0x8033:
        if (const u32 p = payload(m, 8)) join_group(ctx, c, p);
        break;
    case 0x8034: {
        const u32 old = get(c, group_object_id);
        set(c, group_object_id, NO_ID);
        if (old != NO_ID) leave(ctx, c);
        break;
    }
    case 0x803A: {
        const u32 p = payload(m, 8);
        const i32 type = entry::session_game_type.get();
        if (type == 3 || type == 5) {
            if (p == 0) break;
            if (rd32(p + 4) != get(c, option_word)) leave(ctx, c);
        }
        if (p != 0) copy_options(c, rd32(p + 4));
        break;
    }
    case 0x803B:
        if (const u32 p = payload(m, 8)) copy_options(c, rd32(p + 4));
        break;
    case 0x803E: case 0x803F: case 0x80A6: forward(ctx, c, m, 0u); break;
    case 0x804E: case 0x80A2: case 0x80A7: case 0x80A8: forward(ctx, c, m, 1u); break;
    case 0x8043:
        if (const u32 p = payload(m, 64)) configure(c, p);
        r = base(ctx, c, m);
        break;
    case 0x8050:
        if (const u32 p = payload(m, 8); p != 0 && rd32(p + 4) == FLIGHT_ACTION_ID) set(c, config, get(c, config) | FLYING_MARK);
        r = base(ctx, c, m);
        break;
    case 0x8049: case 0x807D: case 0x8082: case 0x8086: case 0x80BE: weapons(ctx, c, m); break;
    case 0x8087: case 0x8088: case 0x8089: case 0x808A:
        gcall<entry::soldier_companion_spread_effect>(ctx, c, kind - 0x8087u);
        break;
    case 0x8092:
        if (const u32 p = payload(m, 8)) forward_and_notify(ctx, c, m, p);
        break;
    case 0x809C:
        r = base(ctx, c, m) & 1u;
        if (const u32 set_ = get(c, weapon_set)) r &= gcall<entry::carried_kind_params_handle_message>(ctx, set_, m);
        break;
    default: r = base(ctx, c, m); break;
    }
    ctx.v0() = r;
}
