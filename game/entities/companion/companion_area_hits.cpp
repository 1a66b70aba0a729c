// Timed area hits of a vehicle companion and the queue that holds a vehicle's hits during an
// area pass. An armed vehicle counts down to its strike, tells every machine when it is armed and
// when it strikes, and then hits everything around it; while such a pass runs over the vehicle
// table the vehicles only collect what reaches them, and once the pass is over each takes the
// largest of what it collected.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/core/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/flow/level/entries.h"
#include "game/logic/rules/entries.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/players/records/entries.h"
#include "game/session/host/entries.h"

using namespace companion;
namespace vc = vehicle_companion;

namespace {
constexpr u32 NONE = 999;
constexpr u32 SKIP_REMOVED = 1;

// The vehicle's words of the timed hit.
constexpr Field<float, 332> strike_in;     // counts down; the strike comes as it crosses 0
constexpr Field<float, 336> armed_until;   // minus how long the hit stays armed after the strike
constexpr Field<u32, 344> armed_name;      // the armed definition's name hash
constexpr u32 C_AREA_HIT_ARMED = 1u << 2;  // of flags_c
constexpr u32 C_PLAYER_SCALED = 1u << 10;

// The simulation part's words.
constexpr Field<float, 40> hit_points;
constexpr Field<u32, 68> sim_flags;
constexpr u32 SIM_TAKES_MESSAGES = 1u << 0;

constexpr VOff VT_ROOT_LIVE = 60_vb;  // the root part's yes/no state test
constexpr VOff VT_APPLY_HIT = 8_vb;   // the vehicle's own hit application
constexpr VOff VT_TAKE_HIT = 12_vb;   // the hit entry every companion has

// The definitions an area hit is armed with, and what they hold.
constexpr u32 DEFINITION_KIND = 0xD0CDC21Cu;
constexpr u32 P_DELAY = 0x6FFE9124u, P_ARMED_AFTER = 0xFEC52438u;
// The area routine takes the first as both its amounts and the second as its radius; the
// companion's own account names them the other way round (see game/STATUS_NOTES.md).
constexpr u32 P_AMOUNT = 0xB02E8B6Fu, P_RADIUS = 0xC80E6C92u;

// The two announcements: armed (carries the definition's name), and striking (no payload).
constexpr u32 MSG_ARMED = 0x809E, MSG_ARMED_SIZE = 8, MSG_STRIKE = 0x809F;
constexpr u32 ROUTE_ALL = 2;

// Hit kind whose hits a starfighter steered by a logic node lets pass.
constexpr u32 KIND_NODE_IGNORED = 0x9E500986u;
constexpr u16 STARFIGHTER_TYPE = 0x8004;

bool player_driven(u32 controller) { return controller >= 1000 && controller <= 99999; }

u32 definition_of(CpuContext& ctx, u32 name) {
    GuestFrame frame(ctx, 4);
    const u32 out = frame.at(0);
    wr32(out, 0);
    gcall<entry::registry_find>(ctx, DEFINITION_KIND, name, out);
    return rd32(out);
}
float definition_float(CpuContext& ctx, u32 def, u32 hash) {
    return gcall_f<entry::param_get_float>(ctx, def, hash, 0.0f);
}

void announce(CpuContext& ctx, u32 v, u32 kind, u32 size, u32 payload) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, size, 0u, payload);
    if (m == 0) return;
    set(m, netmsg::route, ROUTE_ALL);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(m, netmsg::id, vc::own_id(v));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

void announce_armed(CpuContext& ctx, u32 v) {
    // The payload has room for two words; only the first means anything, the other goes out 0.
    GuestFrame frame(ctx, MSG_ARMED_SIZE);
    const u32 payload = frame.at(0);
    wr32(payload, get(v, armed_name));
    wr32(payload + 4, 0);
    announce(ctx, v, MSG_ARMED, MSG_ARMED_SIZE, payload);
}

void end_hit(CpuContext& ctx, u32 v) {
    set(v, vc::flags_c, get(v, vc::flags_c) & ~C_AREA_HIT_ARMED);
    GuestFrame frame(ctx, ref_slot::size);
    const u32 empty = frame.at(0);
    gcall<entry::ref_slot_reset>(ctx, empty);
    gcall_virtual(ctx, v, VT_TAKE_HIT, empty);
}

void strike(CpuContext& ctx, u32 v) {
    announce(ctx, v, MSG_STRIKE, 0u, 0u);
    const u32 def = definition_of(ctx, get(v, armed_name));
    // The area routine takes its two amounts (a soldier's, any other object's) first and its
    // radius third.
    const float amount = definition_float(ctx, def, P_AMOUNT);
    const float radius = definition_float(ctx, def, P_RADIUS);
    const u32 occupant = get(v, vc::occupant);
    u32 controller = NONE;
    if (const u32 o = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, occupant, SKIP_REMOVED))
        controller = get(o, controller_id);
    const u32 at = gcall_virtual(ctx, sim_part(v), VT_SIM_POSITION);
    gcall<entry::area_hits_apply>(ctx, at, 0u, occupant, controller, 0u, get(v, armed_name), u32{entry::vec3_zero},
                                  NONE, amount, amount, radius);
}

void step(CpuContext& ctx, u32 v) {
    if ((get(v, vc::flags_c) & C_AREA_HIT_ARMED) == 0) return;
    const float before = get(v, strike_in);
    const float after = before - entry::game_delta.get();
    set(v, strike_in, after);
    if (before * after < 0.0f || (before == 0.0f && after < 0.0f)) {
        strike(ctx, v);
        return;
    }
    if (get(v, armed_until) > get(v, strike_in)) end_hit(ctx, v);
}

void arm(CpuContext& ctx, u32 v, u32 name) {
    if (!(get(sim_part(v), hit_points) > 0.0f)) return;  // not above 0, NaN included
    if (gcall_virtual(ctx, object_part(v), VT_ROOT_LIVE) == 0) return;
    set(v, armed_name, name);
    set(v, vc::flags_c, get(v, vc::flags_c) | C_AREA_HIT_ARMED);
    set(sim_part(v), sim_flags, get(sim_part(v), sim_flags) & ~SIM_TAKES_MESSAGES);
    const u32 def = definition_of(ctx, name);
    set(v, armed_until, -definition_float(ctx, def, P_ARMED_AFTER));
    set(v, strike_in, definition_float(ctx, def, P_DELAY));
    // A delay that cannot run out while armed ends the hit at once, with no word to anyone.
    if (get(v, strike_in) < 0.0f || get(v, armed_until) > get(v, strike_in)) {
        end_hit(ctx, v);
        return;
    }
    if (get(v, strike_in) == 0.0f) step(ctx, v);
    else announce_armed(ctx, v);
}

u32 record_at(u32 v, u32 i) { return v + vc::hit_records + ref_slot::size * i; }
void copy_record(u32 to, u32 from) {
    for (u32 i = 0; i < ref_slot::size; i += 4) wr32(to + i, rd32(from + i));
}

// A full queue keeps its six largest hits: the flush applies only the largest anyway.
void queue_hit(u32 v, u32 hit) {
    const u32 held = get(v, vc::hits_held);
    if (held < vc::hit_record_count) {
        copy_record(record_at(v, held), hit);
        set(v, vc::hits_held, held + 1);
        return;
    }
    u32 smallest = 0;
    for (u32 i = 1; i < vc::hit_record_count; ++i)
        if (get(record_at(v, i), ref_slot::amount) < get(record_at(v, smallest), ref_slot::amount)) smallest = i;
    if (get(hit, ref_slot::amount) > get(record_at(v, smallest), ref_slot::amount)) copy_record(record_at(v, smallest), hit);
    set(v, vc::hits_held, vc::hit_record_count);
}

void receive_hit(CpuContext& ctx, u32 v, u32 hit) {
    if (get(hit, ref_slot::cause) == KIND_NODE_IGNORED) {
        const u32 node = get(v, logic_node);
        if (node != 0 && gcall<entry::node_has_kind_5>(ctx, node) != 0 &&
            get(object_part(v), oroot::type_id) == STARFIGHTER_TYPE)
            return;
    }
    if (entry::vehicle_area_hit_busy.get() != 0 && (get(hit, ref_slot::flags) & ref_slot::APPLY_AT_ONCE) == 0) {
        queue_hit(v, hit);
        return;
    }
    if (player_driven(get(v, controller_id)) && (get(v, vc::flags_c) & C_PLAYER_SCALED) != 0) {
        GuestFrame frame(ctx, ref_slot::size);
        const u32 copy = frame.at(0);
        copy_record(copy, hit);
        set(copy, ref_slot::amount, get(copy, ref_slot::amount) * entry::vehicle_player_hit_scale.get());
        gcall<entry::companion_apply_hit>(ctx, v, copy);
        return;
    }
    gcall<entry::companion_apply_hit>(ctx, v, hit);
}

// The held hit with the largest amount (the earliest of equals); 0 when none is above 0.
u32 largest_held(u32 v) {
    u32 best = 0;
    float most = 0.0f;
    const u32 held = get(v, vc::hits_held);
    for (u32 i = 0; i < held && i < vc::hit_record_count; ++i) {
        const float a = get(record_at(v, i), ref_slot::amount);
        if (a > most) {
            most = a;
            best = record_at(v, i);
        }
    }
    return best;
}

void flush(CpuContext& ctx) {
    const HeldTable held(ctx, entry::vehicle_table);
    entry::vehicle_area_hit_busy.set(0);
    held.first(Flavour::id_vbase, [&](u32 v) {
        if (get(v, vc::hits_held) == 0) return false;
        if (const u32 best = largest_held(v)) gcall_virtual(ctx, v, VT_APPLY_HIT, best);
        set(v, vc::hits_held, 0u);
        return false;
    });
}
}  // namespace

// a0 vehicle companion, a1 the definition's name hash. The return label is the epilogue; at the
// other the vehicle sits in a register the routine saved, which nothing names.
GUEST_REGION(companion_area_hit_arm, 0x08A7F4B8, 0x08A7F4F8, 0x08A7F57C) {
    using L = companion_area_hit_arm_label;
    switch (const L at = GUEST_LABEL(companion_area_hit_arm)) {
    case L::at_08A7F4B8:
        arm(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A7F4F8:
        break;
    case L::at_08A7F57C:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion; its per-frame countdown. The label is the epilogue.
GUEST_REGION(companion_area_hit_step, 0x08A7F66C, 0x08A7F758) {
    switch (GUEST_LABEL(companion_area_hit_step)) {
    case companion_area_hit_step_label::at_08A7F66C:
        step(ctx, ctx.a0());
        break;
    case companion_area_hit_step_label::at_08A7F758:
        break;
    }
}

// a0 vehicle companion: disarmed, and an empty hit tells it so.
GUEST_FUNCTION(companion_area_hit_end, 0x08A7F834) { end_hit(ctx, ctx.a0()); }

// a0 vehicle companion, a1 the hit. At the first label a0 and a1 hold what is applied; the other
// is the epilogue.
GUEST_REGION(companion_receive_hit, 0x08A7F888, 0x08A7F8F4, 0x08A7F900) {
    using L = companion_receive_hit_label;
    switch (GUEST_LABEL(companion_receive_hit)) {
    case L::at_08A7F888:
        receive_hit(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A7F8F4:
        gcall<entry::companion_apply_hit>(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A7F900:
        break;
    }
}

// a0 vehicle companion, a1 the hit, kept for the end of the pass.
GUEST_FUNCTION(companion_queue_hit, 0x08A80068) { queue_hit(ctx.a0(), ctx.a1()); }

GUEST_FUNCTION(area_hit_pass_begin, 0x08A800C8) { entry::vehicle_area_hit_busy.set(1); }

// No arguments. Nothing says what the registers hold at the advance label; the other is the
// epilogue.
GUEST_REGION(area_hit_pass_flush, 0x08A800D8, 0x08A801A4, 0x08A801C8) {
    using L = area_hit_pass_flush_label;
    switch (const L at = GUEST_LABEL(area_hit_pass_flush)) {
    case L::at_08A800D8:
        flush(ctx);
        break;
    case L::at_08A801C8:
        break;
    case L::at_08A801A4:
        label_fatal(ctx, at);
    }
}
