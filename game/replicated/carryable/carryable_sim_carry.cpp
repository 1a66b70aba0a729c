// The carryable item from frame to frame. Lying free, it is offered to the units that come near
// and judged once it stops moving; while carried, it follows its carrier and is let go as soon
// as that carrier vanishes or loses the right to hold it; once let go it lies below the
// carrier's last place and waits for its trip home. A unit is a class-side companion: soldiers'
// companions carry the team items, flyers' companions (and soldiers' after them) the items
// without a team. Also the reach test the goal base asks about two participants.
#include <cmath>

#include "game/events/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/carryable/carryable_sim.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/session/messages/entries.h"
#include "game/simulation/entries.h"

using namespace carry_sim;

namespace {
constexpr VOff VT_SIM_POSITION = 0x14_vb, VT_SIM_ROTATION = 0x18_vb;
// A region's point test (a1 the point).
constexpr VOff VT_REGION_CONTAINS = 152_vb;
// A region's category byte: only those of category 0 mark good places for items without a team.
constexpr Field<u8, 80> region_category;
constexpr u32 UNMASKED_NO = 0, ON = 1, OFF = 0, ANNOUNCE = 1;
constexpr u32 SIDE_A = 0, SIDE_B = 1;
constexpr i32 GAME_TYPE_OWN_NEVER = 1, GAME_TYPE_OWN_RETURNS = 2;
constexpr i32 SESSION_TYPE_STAYS = 5;
constexpr u16 MSG_PICKED_UP = 0x8093;
// The carrier's attachment point for the items whose model follows the team.
constexpr u32 CARRY_POINT = 0x7E779B80u;
// The announcements' name keys: the two of a pick-up (the second is written in decimal, since
// its hexadecimal form reads like an address of the image) and the one of a drop.
constexpr u32 KEY_TAKEN = 0x219E11E5u, KEY_LOST = 144230186u, KEY_DROPPED = 0x6B6CD432u;
// The body's extent record: its fourth and third floats give the height the drop allows for.
constexpr u32 EXTENT_LOW = 8, EXTENT_HIGH = 12;

u32 unit_id(u32 u) { return get(companion::object_part(u), oroot::id); }
u32 find_unit(u32 table, u32 id) { return id != OBJECT_ID_NONE ? id_table_find(table, id, true, Flavour::id_vbase) : 0u; }
bool teamless(CpuContext& ctx, u32 item) {
    return (gcall<entry::object_team_get>(ctx, carry_sim::object_part(item), UNMASKED_NO) & TEAMLESS_BIT) != 0;
}
u32 item_position(CpuContext& ctx, u32 item) { return gcall_virtual(ctx, sim_part(item), VT_SIM_POSITION); }
u32 unit_position(CpuContext& ctx, u32 u) { return gcall_virtual(ctx, companion::sim_part(u), VT_SIM_POSITION); }
void put_vec(u32 at, float x, float y, float z) {
    wrf(at, x);
    wrf(at + 4, y);
    wrf(at + 8, z);
}

bool eligible(CpuContext& ctx, u32 item, u32 u) {
    if (gcall_virtual(ctx, companion::object_part(u), VT_UPDATES_WHILE_DISABLED) == 0) return false;
    if (get(companion::sim_part(u), simo::health) <= 0.0f) return false;
    if (gcall<entry::has_object_id>(ctx, u) != 0) {
        if (gcall<entry::id_in_high_range>(ctx, u) == 0 && get(item, any_controller_may_carry) == 0) return false;
        if (get(u, companion::team) != get(item, team_code)) return true;
        switch (entry::game_type.get()) {
        case GAME_TYPE_OWN_NEVER: return false;
        case GAME_TYPE_OWN_RETURNS: return get(item, carrier_id) != OBJECT_ID_NONE || get(item, return_time) != 0.0f;
        default: return true;
        }
    }
    // No controller: the companion whose body rides on this unit decides by its class.
    const u32 id = unit_id(u);
    u32 rider = 0;
    {
        const HeldTable held(ctx, entry::vehicle_table);
        rider = held.first(Flavour::id_vbase, [&](u32 c) { return get(companion::sim_part(c), simo::partner) == id; });
    }
    return rider != 0 && gcall<entry::class_flag_query>(ctx, rider) != 0;
}

void announce_side(CpuContext& ctx, u32 side, u32 key_a, u32 key_b, u32 id, u32 side_a_value, u32 side_b_value) {
    if (side == SIDE_A) gcall<entry::net_msg_8d_send>(ctx, key_a, key_b, id, side_a_value, ANNOUNCE);
    else if (side == SIDE_B) gcall<entry::net_msg_8d_send>(ctx, key_b, key_a, id, side_b_value, ANNOUNCE);
}

void attach(CpuContext& ctx, u32 item, u32 carrier) {
    const u32 cid = unit_id(carrier), id = item_id(item);
    set(item, carrier_id, cid);
    if (gcall<entry::carryable_sim_has_team_model>(ctx, item) != 0)
        gcall<entry::sim_object_link_update_a>(ctx, sim_part(item), cid, CARRY_POINT, 0u);
    else if (const u32 h = body(item))
        gcall<entry::simbody_set_disabled>(ctx, h, ON);
    set(item, return_time, 0.0f);
    gcall<entry::companion_post_8093>(ctx, carrier, id);
    if (find_unit(entry::vehicle_table, cid) != 0) gcall<entry::game_event_broadcast>(ctx, 0u, EVENT_PICKED_UP, cid);
    if (const u32 owner = get(item, owner_id); owner != OBJECT_ID_NONE) {
        if (const u32 m = object_message_take(ctx, u32{MSG_PICKED_UP}, 0u, 0u, 0u))
            gcall<entry::object_send_message>(ctx, carry_sim::object_part(item), m, owner);
    }
    const u32 side = gcall<entry::team_to_side>(ctx, get(carrier, companion::team));
    set(item, carrier_side, side);
    const u32 own = gcall<entry::team_to_side>(ctx, get(item, team_code));
    if (side != own || own == SIDE_NONE) announce_side(ctx, side, KEY_TAKEN, KEY_LOST, id, SIDE_A, SIDE_B);
}

void drop(CpuContext& ctx, u32 item) {
    const u32 sim = sim_part(item), h = body(item), id = item_id(item);
    if (get(sim, simo::partner) == OBJECT_ID_NONE) {
        // Under the carrier's feet, by the body's own height and the image's extra depth; a
        // carrier no longer found leaves the body where it is.
        if (const u32 c = find_unit(entry::member_table, get(item, carrier_id)); c != 0 && h != 0) {
            const u32 ext = gcall<entry::simbody_get_sub328>(ctx, h);
            const float depth = entry::carryable_drop_depth.get() + std::fabs(rdf(ext + EXTENT_HIGH) - rdf(ext + EXTENT_LOW));
            const u32 p = unit_position(ctx, c);
            GuestFrame frame(ctx, 12);
            put_vec(frame.at(0), rdf(p), rdf(p + 4) - depth, rdf(p + 8));
            gcall<entry::simbody_set_position>(ctx, h, frame.at(0));
        }
        if (h != 0) gcall<entry::simbody_set_disabled>(ctx, h, OFF);
    } else {
        gcall<entry::sim_object_link_update_b>(ctx, sim);
    }
    set(item, carrier_id, OBJECT_ID_NONE);
    set(item, return_time, entry::session_game_type.get() == SESSION_TYPE_STAYS
                               ? 0.0f
                               : entry::game_time.get() + entry::carryable_drop_return_delay.get());
    gcall<entry::game_event_broadcast>(ctx, 0u, EVENT_DROPPED, id);
    const u32 side = get(item, carrier_side);
    const u32 own = gcall<entry::team_to_side>(ctx, get(item, team_code));
    if (!(side == own && own != SIDE_NONE)) {
        const u32 to_a = gcall<entry::other_side>(ctx, SIDE_A), to_b = gcall<entry::other_side>(ctx, SIDE_B);
        announce_side(ctx, side, KEY_DROPPED, 0u, id, to_a, to_b);
    }
    set(item, carrier_side, SIDE_NONE);
    for (u32 i = 0; i < 12; i += 4) wr32(item + rest_position + i, rd32(entry::vec3_zero + i));
}

bool try_pickup(CpuContext& ctx, u32 item, u32 u) {
    if (!(gcall<entry::carryable_carrier_eligible>(ctx, item, u) != 0)) return false;
    const float r = teamless(ctx, item) ? entry::carryable_reach_teamless.get() : entry::carryable_reach_team.get();
    const u32 p = unit_position(ctx, u), q = item_position(ctx, item);
    const float dx = rdf(p) - rdf(q), dy = rdf(p + 4) - rdf(q + 4), dz = rdf(p + 8) - rdf(q + 8);
    if (dx * dx + dy * dy + dz * dz > r * r) return false;
    // A unit carries one item at a time.
    const u32 cid = unit_id(u);
    {
        const HeldTable items(ctx, entry::type8018_objects_by_id);
        if (items.first(rsim::TABLE_FLAVOUR, [&](u32 o) { return get(o, carrier_id) == cid; }) != 0) return false;
    }
    gcall<entry::carryable_sim_attach>(ctx, item, u);
    return true;
}

// Where a team item comes to rest is bad off the navigation graph or inside any region box; an
// item without a team lies badly outside a region of category 0.
bool bad_place(CpuContext& ctx, u32 item) {
    const u32 at = item + rest_position;
    if (!teamless(ctx, item)) {
        if (gcall<entry::spatial_point_in_node>(ctx, u32{entry::node_graph_singleton}, at) == 0) return true;
        const float x = rdf(at), y = rdf(at + 4), z = rdf(at + 8);
        const HeldTable boxes(ctx, entry::region_box_table);
        return boxes.first(Flavour::game, [&](u32 b) {
            const u32 k = b + rbox::bounds;
            return rdf(k) <= x && x <= rdf(k + 4) && rdf(k + 8) <= y && y <= rdf(k + 12) && rdf(k + 16) <= z && z <= rdf(k + 20);
        }) != 0;
    }
    const HeldTable regions(ctx, entry::region_category2_table);
    return regions.first(Flavour::game, [&](u32 g) {
        return get(g, region_category) == 0 && gcall_virtual(ctx, g, VT_REGION_CONTAINS, at) == 0;
    }) != 0;
}

void watch_rest(CpuContext& ctx, u32 item) {
    const u32 p = item_position(ctx, item), rest = item + rest_position;
    bool moved = false;
    for (u32 i = 0; i < 12; i += 4) moved = moved || !(rdf(p + i) == rdf(rest + i));  // NaN counts as moved
    if (moved) {
        for (u32 i = 0; i < 12; i += 4) wr32(rest + i, rd32(p + i));
        set(item, moving, u8{1});
        return;
    }
    if (get(item, moving) != 1) return;
    set(item, moving, u8{0});
    const float deadline = entry::game_time.get() + entry::carryable_misplaced_return_delay.get();
    if (!bad_place(ctx, item)) return;
    const float r = get(item, return_time);
    set(item, return_time, r == 0.0f || deadline < r ? deadline : r);
}

void follow(CpuContext& ctx, u32 item) {
    u32 c = 0;
    const u32 cid = get(item, carrier_id);
    if (teamless(ctx, item)) c = find_unit(entry::flyer_companions_by_id, cid);
    if (c == 0) c = find_unit(entry::member_table, cid);
    if (c == 0) {
        gcall<entry::carryable_sim_drop>(ctx, item);
        return;
    }
    if (get(sim_part(item), simo::partner) == OBJECT_ID_NONE) {
        gcall<entry::replicated_sim_set_position>(ctx, item, unit_position(ctx, c));
        gcall<entry::replicated_sim_set_rotation>(ctx, item, gcall_virtual(ctx, companion::sim_part(c), VT_SIM_ROTATION));
    }
    if (!(gcall<entry::carryable_carrier_eligible>(ctx, item, c) != 0)) {
        gcall<entry::carryable_sim_drop>(ctx, item);
        return;
    }
    const bool carrier_teamless = (gcall<entry::object_team_get>(ctx, companion::object_part(c), UNMASKED_NO) & TEAMLESS_BIT) != 0;
    if (carrier_teamless && (get(c, companion::flags) & companion::ENABLED) == 0) {
        gcall<entry::carryable_sim_drop>(ctx, item);
        gcall<entry::object_msg2_apply_and_post>(ctx, carry_sim::object_part(item));
    }
}

void update(CpuContext& ctx, u32 item) {
    if (const float r = get(item, return_time); r > 0.0f && r <= entry::game_time.get()) {
        set(item, return_time, 0.0f);
        gcall<entry::object_msg2_apply_and_post>(ctx, carry_sim::object_part(item));
    }
    if (get(item, carrier_id) == OBJECT_ID_NONE) {
        if (const u32 h = body(item)) gcall<entry::simbody_set_disabled>(ctx, h, gcall<entry::simbody_test_flag25>(ctx, h));
        const HeldTable units(ctx, teamless(ctx, item) ? u32{entry::flyer_companions_by_id} : u32{entry::member_table});
        units.first(Flavour::id_vbase, [&](u32 u) { return (gcall<entry::carryable_try_pickup>(ctx, item, u) != 0); });
    } else {
        follow(ctx, item);
    }
    if (get(item, carrier_id) == OBJECT_ID_NONE) watch_rest(ctx, item);
    gcall<entry::replicated_update_base>(ctx, item);
}

// Whether participant y's entity stands within the image's reach of participant x's.
bool in_range(CpuContext& ctx, u32 x, u32 y) {
    if (y == 0 || gcall_virtual(ctx, y, VT_UPDATES_WHILE_DISABLED) == 0) return false;
    const u32 e = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(y, prb::controlled), 1u);
    if (e == 0) return false;
    const u32 body_part = object_root_of(e, Flavour::shared);
    if (get(body_part, simo::health) <= 0.0f) return false;
    const u32 q = gcall_virtual(ctx, body_part, VT_SIM_POSITION);
    const float qx = rdf(q), qy = rdf(q + 4), qz = rdf(q + 8);
    const u32 p = gcall<entry::resolve_id60>(ctx, x);
    const float dx = qx - rdf(p), dy = qy - rdf(p + 4), dz = qz - rdf(p + 8);
    return dx * dx + dy * dy + dz * dz <= entry::carryable_unit_reach_sq.get();
}
}  // namespace

// a0 item: the frame step.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_sim_update) { update(ctx, ctx.a0()); }
// a0 item, a1 unit; v0 1 when the unit took it.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_try_pickup) { ctx.v0() = try_pickup(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 item, a1 unit; v0 1 when the unit may take the item or keep it.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_carrier_eligible) { ctx.v0() = eligible(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 item, a1 unit: the unit carries it from now on.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_sim_attach) { attach(ctx, ctx.a0(), ctx.a1()); }
// a0 item: let go of it.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_sim_drop) { drop(ctx, ctx.a0()); }
// a1 participant x, a2 participant y (a0 not read); v0 1 when y's entity is alive and near x's.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_unit_in_range) { ctx.v0() = in_range(ctx, ctx.a1(), ctx.a2()) ? 1u : 0u; }
