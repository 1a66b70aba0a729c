// The soldier companion's settings from its definition, the start of a timed effect and its
// spreading to living teammates close enough, the simulation body's set-up, the farewell to the
// logic controller and the change of owner.
#include <bit>
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"

using namespace soldier_companion;

namespace {
constexpr u32 NO_ID = OBJECT_ID_NONE;
constexpr u32 PROPERTY_RECORD = 12;
constexpr u32 TAG_REGISTRY = 0x05D04860u;
constexpr u32 CONFIG_CLEARED_ON_OWNER = 0x7u;
constexpr Field<u32, 8> word8;
constexpr Field<u32, 12> word12;
constexpr Field<float, 440> second_event_value;
constexpr Field<float, 444> hit_report_value;
constexpr VOff SIM_POSITION = 20_vb;     // on the simulation part: () -> three floats
constexpr VOff CONTROLLER_STAY = 16_vb;  // on the logic controller
constexpr VOff CONTROLLER_LEAVE = 8_vb;  // on the logic controller

// The definition's names for the settings read here.
constexpr u32 P_TEAM = 0xBEEB1A1Cu, P_MARK = 0x0030CFFAu, P_MARK_HASH = 0xA29E433Eu;
constexpr u32 P_CHANCES[3] = {0x5C244583u, 0xF4494228u, 0x5C25A26Cu};
constexpr u32 P_HIT_A = 0x94CC818Au, P_HIT_B = 0x94CC818Bu, P_TAG = 0x2B5AC8BAu;
constexpr u32 P_SECOND_EVENT = 0xF312DA82u, P_HIT_REPORT = 0x3C8C827Au, P_HEALTH = 0xB735025Cu, P_WORD = 0x00337A8Bu;

u32 sim(u32 c) { return c + SIM_AT; }
u32 own_id(u32 c) { return get(c + OBJECT_AT, oroot::id); }

// The raw value of one property, kept in `out`; false (and `out` untouched) when it is missing.
bool property(CpuContext& ctx, u32 table, u32 name, u32 record, u32& out) {
    if (gcall<entry::table_find>(ctx, table, name, record) == 0) return false;
    out = rd32(record + 4);
    return true;
}
template <typename T, u32 Off>
void property_into(CpuContext& ctx, u32 table, u32 name, u32 record, u32 c, Field<T, Off> f) {
    u32 v;
    if (!property(ctx, table, name, record, v)) return;
    if constexpr (sizeof(T) == 2) set(c, f, (T)v);
    else wr32(c + Off, v);
}

void effect_start(u32 m, u32 i) {
    set(m, effects_on, 1u << i);
    wrf(m + effect_elapsed + 4 * i, 0.0f);
}

float distance(u32 a, u32 b) {
    float s = 0.0f;
    for (u32 k = 0; k < 3; ++k) {
        const float d = rdf(a + 4 * k) - rdf(b + 4 * k);
        s += d * d;
    }
    return std::sqrt(s);
}
}  // namespace

// a0 companion, a1 definition table: the base's settings, then the companion's own; a setting
// the definition lacks keeps what the field held.
GUEST_FUNCTION(soldier_companion_load_definition, 0x08A44AF4) {
    const u32 c = ctx.a0(), table = ctx.a1();
    gcall<entry::companion_read_properties>(ctx, c, table);
    GuestFrame frame(ctx, 2 * PROPERTY_RECORD + 4);
    const u32 record = frame.base(), second = record + PROPERTY_RECORD, found = second + PROPERTY_RECORD;
    property_into(ctx, table, P_TEAM, record, c, team);
    if (u32 mark; property(ctx, table, P_MARK, record, mark)) {
        u32 hash = 0;
        property(ctx, table, P_MARK_HASH, second, hash);
        gcall<entry::soldier_flag7_set>(ctx, c, mark & 0xFFu, hash);
    }
    for (u32 k = 0; k < 3; ++k)
        if (u32 v; property(ctx, table, P_CHANCES[k], record, v)) wr32(c + hit_chances + 4 * k, v);
    property_into(ctx, table, P_HIT_A, record, c, hit_effect_a);
    property_into(ctx, table, P_HIT_B, record, c, hit_effect_b);
    if (u32 tag; property(ctx, table, P_TAG, record, tag)) {
        wr32(found, 0);
        if (gcall<entry::registry_find>(ctx, TAG_REGISTRY, tag, found) != 0 && rd32(found) != 0)
            set(c, word408, rd32(rd32(found)));
    }
    property_into(ctx, table, P_SECOND_EVENT, record, c, second_event_value);
    property_into(ctx, table, P_HIT_REPORT, record, c, hit_report_value);
    if (u32 v; property(ctx, table, P_HEALTH, record, v)) {
        wr32(sim(c) + simo::health_max.offset, v);
        gcall<entry::object_float40_set>(ctx, sim(c), std::bit_cast<float>(v));
    }
    if (u32 v; property(ctx, table, P_WORD, record, v)) {
        set(c, word8, v);
        set(c, word12, 0u);
    }
}

// a0 companion, a1 effect index (0..3): that effect alone runs, from its start; whoever applied
// an earlier one is still named.
GUEST_FUNCTION(soldier_companion_effect_start, 0x08A442E8) { effect_start(ctx.a0(), ctx.a1() & 3u); }

// a0 companion, a1 effect index: every living companion of the same team nearer than the
// effect's reach (the companion itself among them) starts the effect, naming this one.
GUEST_FUNCTION(soldier_companion_spread_effect, 0x08A43D6C) {
    const u32 c = ctx.a0(), i = ctx.a1() & 3u;
    const u32 table = entry::member_table;
    const float reach = rdf(c + effect_reach + 4 * i);
    const i32 side = get(c, team);
    const u32 here = gcall_virtual(ctx, sim(c), SIM_POSITION);
    HeldTable(ctx, table).each(Flavour::id_vbase, [&](u32 m) {
        if (!(get(sim(m), simo::health) > 0.0f) || get(m, team) != side) return;
        const u32 there = gcall_virtual(ctx, sim(m), SIM_POSITION);
        if (!(distance(there, here) < reach)) return;
        effect_start(m, i);
        set(m, effect_source_id, own_id(c));
    });
}

// a0 companion: the body rebuilt, then set up as a soldier's body is, its shape taken from the
// definition.
GUEST_FUNCTION(soldier_companion_body_setup, 0x08A43F30) {
    const u32 c = ctx.a0();
    gcall<entry::companion_body_rebuild>(ctx, c);
    if (const u32 body = get(sim(c), simo::handle)) {
        gcall<entry::simbody_set_drive_mode>(ctx, body, 2u);
        gcall<entry::simbody_set_flag29>(ctx, body, 1u);
        gcall<entry::simbody_set_id16>(ctx, body, gcall<entry::simbody_get_u16_324>(ctx, body) | 0x1000u);
        gcall<entry::simbody_set_flag8>(ctx, body, 1u);
        gcall<entry::simbody_set_flag13>(ctx, body, 1u);
        gcall<entry::simbody_set_word392>(ctx, body, 16u);
        gcall<entry::simbody_set_flag10>(ctx, body, 1u);
        gcall<entry::simbody_set_flag12>(ctx, body, 0u);
    }
    const u32 def = gcall<entry::ref_resolve>(ctx, c + OBJECT_AT);
    gcall<entry::sim_object_set_shape_key>(ctx, sim(c), gcall<entry::shape_box_slot_for_size>(ctx, def));
}

// a0 companion, a1 flag byte: with 0 it leaves its member list and stays with the controller;
// otherwise the controller lets it go and hears of the item it was given, when it has one.
GUEST_FUNCTION(soldier_companion_release_controller, 0x08A4406C) {
    const u32 c = ctx.a0(), node = get(c, controller);
    if ((ctx.a1() & 0xFFu) == 0) {
        gcall<entry::soldier_leave_group>(ctx, c);
        if (node != 0) gcall_virtual(ctx, node, CONTROLLER_STAY);
        return;
    }
    // A companion no controller took has nobody to tell.
    if (node == 0) return;
    gcall_virtual(ctx, node, CONTROLLER_LEAVE);
    gcall<entry::receiver_ensure_1000>(ctx, node);
    const u32 item = rd32(c + 100);
    if (item != NO_ID && gcall<entry::node_has_kind_5>(ctx, node) == 0) {
        gcall<entry::soldier_leave_group>(ctx, c);
        gcall<entry::node_post_msg_62>(ctx, node, item);
    }
}

// a0 companion, a1 owner id: the base takes the owner; what was near and around is forgotten.
GUEST_FUNCTION(soldier_companion_set_owner, 0x08A442AC) {
    const u32 c = ctx.a0();
    gcall<entry::companion_set_controller>(ctx, c, ctx.a1());
    set(c, container_id, NO_ID);
    set(c, nearby_id, NO_ID);
    set(c, config, get(c, config) & ~CONFIG_CLEARED_ON_OWNER);
}
