// Handing an occupant between its controller and a vehicle's seats: giving the occupant's
// controller to the vehicle and back, moving an occupant to another member of the same ring (its
// id, the controller and its physical link follow it), and moving or putting out the occupants
// of a whole ring.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/level/entries.h"

using namespace vehicle_companion;

namespace {
constexpr VOff VT_SET_OCCUPANT = 240_vb, VT_OCCUPANT_ARRIVED = 248_vb, VT_SET_ACTIVE = 140_vb;
constexpr VOff VT_OCCUPANT_RELEASED = 252_vb, VT_SET_CONTROLLER = 180_vb, VT_PLACE = 16_vb;
constexpr VOff VT_CONTROLS = 132_vb;  // of a controller: the object it now controls
constexpr Field<u32, 4> team_code;     // of an occupant
constexpr u32 KEEPS_ACTIVE = 1u << 2;  // in the companion's flag word
constexpr u32 C_KEPT_ACTIVE = 1u << 8, A_LEFT_FIGHTER = 1u << 16;
constexpr u16 STARFIGHTER_TYPE = 0x8004;

u32 find_controller(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, id, 1u); }
u32 find_occupant(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u); }
bool hides(u32 c) { return (get(c, flags_a) & A_HIDES_OCCUPANT) != 0; }

void head_refresh(CpuContext& ctx, u32 c) {
    const u32 head = get(c, ring_head) == own_id(c) ? c : find_member(get(c, ring_head));
    if (head != 0) gcall<entry::companion_ring_head_refresh>(ctx, head);
}

void take(CpuContext& ctx, u32 c, u32 occ) {
    if (occ == 0) return;
    const u32 id = own_id(occ);
    const u32 player = gcall<entry::id_in_high_range>(ctx, occ) != 0 ? 1u : 0u;
    const u32 k = find_controller(ctx, get(occ, companion::controller_id));
    if (k == 0) return;
    gcall<entry::watcher_countdown_step>(ctx);
    gcall_virtual(ctx, c, VT_SET_OCCUPANT, id);
    gcall_virtual(ctx, k, VT_CONTROLS, own_id(c));
    gcall_virtual(ctx, c, VT_OCCUPANT_ARRIVED, occ, player, 1u);
    head_refresh(ctx, c);
}

void link(CpuContext& ctx, u32 c, u32 occ, u32 flag) {
    if (occ == 0) return;
    gcall_virtual(ctx, c, VT_SET_OCCUPANT, own_id(occ));
    gcall_virtual(ctx, c, VT_OCCUPANT_ARRIVED, occ, flag, 1u);
}

// The occupant goes back under its controller; its id, or NONE when it or the controller is gone.
u32 give_back(CpuContext& ctx, u32 c) {
    const u32 id = get(c, occupant);
    const u32 occ = find_occupant(ctx, id);
    if (occ == 0) return NONE;
    const u32 player = gcall<entry::id_in_high_range>(ctx, c) != 0 ? 1u : 0u;
    const u32 k = find_controller(ctx, get(c, companion::controller_id));
    if (k == 0) return NONE;
    gcall_virtual(ctx, c, VT_SET_OCCUPANT, NONE);
    gcall_virtual(ctx, k, VT_CONTROLS, id);
    gcall_virtual(ctx, c, VT_OCCUPANT_RELEASED, occ, player);
    head_refresh(ctx, c);
    return id;
}

// `act(member)` for `first`, then, when the whole ring is asked for, for the members after it
// until the ring comes back to `first`, a member is missing or a ring's capacity is reached.
template <class Act>
void each_member(u32 first, bool whole_ring, Act&& act) {
    act(first);
    if (!whole_ring) return;
    ring_walk(first, own_id(first), [&](u32 m) {
        act(m);
        return false;
    });
}

void move_all(CpuContext& ctx, u32 c, u32 target_id, bool whole_ring) {
    const u32 target = find_member(target_id);
    if (target == 0 || c == 0) return;
    each_member(c, whole_ring, [&](u32 m) {
        const u32 occ = find_occupant(ctx, get(m, occupant));
        if (occ == 0) return;
        gcall_virtual(ctx, occ, VT_SET_CONTROLLER, get(m, companion::controller_id));
        gcall_virtual(ctx, m, VT_SET_CONTROLLER, NONE);
        if (gcall<entry::companion_ring_seat_occupant>(ctx, target, own_id(occ)) != 0) {
            gcall_virtual(ctx, m, VT_SET_OCCUPANT, NONE);
        } else {
            gcall_virtual(ctx, m, VT_SET_CONTROLLER, get(occ, companion::controller_id));
            gcall_virtual(ctx, occ, VT_SET_CONTROLLER, NONE);
        }
    });
}

void eject_all(CpuContext& ctx, u32 c, bool whole_ring) {
    if (c == 0) return;
    each_member(c, whole_ring, [&](u32 m) {
        const u32 occ = find_occupant(ctx, get(m, occupant));
        if (occ == 0) return;
        const u32 from = gcall_virtual(ctx, companion::sim_part(c), companion::VT_SIM_POSITION);
        const u32 point = gcall<entry::capture_post_find_nearest>(ctx, from, get(occ, team_code));
        if (point == 0) return;
        give_back(ctx, m);
        GuestFrame frame(ctx, 12 + 36);
        const u32 pos = frame.at(0), turn = frame.at(12);
        const u32 placed = gcall<entry::capture_post_logic_pick_spawn>(ctx, point, pos, turn, 0u);
        gcall<entry::companion_place_search>(ctx, occ, pos, pos, placed == 0 ? turn : 0u, 1u);
        gcall_virtual(ctx, occ, VT_PLACE, pos, turn, 1u);
    });
}

void attach(CpuContext& ctx, u32 occ, u32 to) {
    const u32 to_id = own_id(to);
    const u32 link_ref = gcall<entry::companion_vehicle_link_ref>(ctx, to);
    gcall<entry::sim_object_link_update_a>(ctx, companion::sim_part(occ), to_id, link_ref, 0u);
}

void move(CpuContext& ctx, u32 from, u32 to) {
    const u32 id = get(from, occupant);
    const u32 k = find_controller(ctx, get(from, companion::controller_id));
    if (k == 0) return;
    gcall_virtual(ctx, from, VT_SET_OCCUPANT, NONE);
    const u32 keep = (get(from, companion::flags) & KEEPS_ACTIVE) != 0 ? 1u : 0u;
    gcall_virtual(ctx, from, VT_SET_ACTIVE, keep);
    set(from, flags_c, keep != 0 ? get(from, flags_c) | C_KEPT_ACTIVE : get(from, flags_c) & ~C_KEPT_ACTIVE);
    if (keep != 0 && get(companion::object_part(from), oroot::type_id) == STARFIGHTER_TYPE) set(from, flags_a, get(from, flags_a) | A_LEFT_FIGHTER);
    gcall_virtual(ctx, to, VT_SET_OCCUPANT, id);
    gcall_virtual(ctx, to, VT_SET_ACTIVE, 0u);
    gcall_virtual(ctx, k, VT_CONTROLS, own_id(to));
    const u32 occ = find_occupant(ctx, id);
    if (occ == 0) return;
    // A hidden occupant is switched off rather than linked; between two hiding seats nothing moves.
    if (!hides(from)) gcall<entry::sim_object_link_update_b>(ctx, companion::sim_part(occ));
    else if (!hides(to)) gcall<entry::object_set_state_bit>(ctx, companion::object_part(occ), 1u);
    if (hides(to)) {
        if (!hides(from)) gcall<entry::object_set_state_bit>(ctx, companion::object_part(occ), 0u);
        return;
    }
    attach(ctx, occ, to);
}
}  // namespace

// Seats an occupant (a1, may be 0) in vehicle a0, the byte in a2 handed to the arrival notice.
GUEST_FUNCTION(objects_link_by_id, 0x08A7C3A4) { link(ctx, ctx.a0(), ctx.a1(), ctx.a2() & 0xFFu); }

// a0 vehicle companion: v0 the occupant's id once its controller has it back, NONE when the
// occupant or the controller is missing (then nothing changes).
GUEST_FUNCTION(resolve_id312, 0x08A7C418) { ctx.v0() = give_back(ctx, ctx.a0()); }

// a0 vehicle companion, a1 id of the vehicle companion to seat the occupants in, a2 whole-ring
// byte. The label sits inside the walk, whose state the registers hold undescribed.
GUEST_REGION(companion_ring_move_occupants, 0x08A7C67C, 0x08A7C740) {
    using L = companion_ring_move_occupants_label;
    switch (const L at = GUEST_LABEL(companion_ring_move_occupants)) {
    case L::at_08A7C67C:
        move_all(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0);
        return;
    case L::at_08A7C740:
        label_fatal(ctx, at);
    }
}

// Puts out the occupants of a0 (0: nothing), of its whole ring when a1's low byte is set, each
// at the exit point its team may use nearest the vehicle; with no such point it stays seated.
GUEST_FUNCTION(companion_ring_eject_occupants, 0x08A7C540) { eject_all(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 vehicle companion, a1 occupant or 0: the occupant's controller now drives the vehicle.
GUEST_FUNCTION(companion_vehicle_take_occupant, 0x08A7C9AC) { take(ctx, ctx.a0(), ctx.a1()); }

// a0 the member holding the occupant, a1 the member of its ring taking it. The other labels sit
// inside the move (the taking half, the exit, the link step), whose registers are not described.
GUEST_REGION(companion_vehicle_move_occupant, 0x08A7C7C4, 0x08A7C86C, 0x08A7C8F0, 0x08A7C91C) {
    using L = companion_vehicle_move_occupant_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_move_occupant)) {
    case L::at_08A7C7C4:
        move(ctx, ctx.a0(), ctx.a1());
        return;
    case L::at_08A7C8F0:
        return;
    case L::at_08A7C86C:
    case L::at_08A7C91C:
        label_fatal(ctx, at);
    }
}
