// The end of a vehicle companion: a kill notice for an attacker from an opposing team, word to
// the driver, the same hit handed to each extra seat and to whoever sits inside, the seat
// emptied, the root companion's death, and the team object let go.
// Beside it the state switch of every other ring member.
#include "game/events/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/companion/vehicle_companion_parts.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/core/entries.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"

using namespace vehicle_parts;
namespace vc = vehicle_companion;

namespace {
constexpr u32 NONE = 999, TEAM_NONE = 4;
constexpr u32 P_KILL_NOTICE = 0x1AC1F67Cu;
constexpr Field<u32, 132> controller_team;

constexpr VOff VT_TAKE_HIT_ENTRY = 12_vb;
constexpr VOff VT_DRIVER_TOLD = 132_vb;
constexpr VOff VT_SET_OCCUPANT = 240_vb;

u32 find_f(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, id, 1u); }

void credit(CpuContext& ctx, u32 v, u32 hit) {
    const u32 team = get(v, companion::team), by = get(hit, ref_slot::source);
    if (team == TEAM_NONE || by == NONE || by == get(v, companion::controller_id)) return;
    const u32 x = find_f(ctx, by);
    if (x == 0 || get(x, controller_team) == team) return;
    const u32 root = companion::object_part(v);
    const u32 def = gcall<entry::ref_resolve>(ctx, root);
    if (const u32 notice = gcall<entry::param_get_ref>(ctx, def, P_KILL_NOTICE, 0u))
        gcall<entry::gameplay_notice_post>(ctx, notice, x, root);
}

void tell_driver(CpuContext& ctx, u32 v) {
    const u32 occupant = get(v, vc::occupant);
    if (gcall<entry::class_flag_query>(ctx, v) == 0 || occupant == NONE) return;
    const u32 y = find_f(ctx, get(v, companion::controller_id));
    if (y == 0) return;
    gcall_virtual(ctx, y, VT_DRIVER_TOLD, occupant);
    gcall_virtual(ctx, v, VT_SET_OCCUPANT, NONE);
}

// The head hands the hit to each extra seat; a seat missing from its table ends the walk.
void hit_seats(CpuContext& ctx, u32 v, u32 hit) {
    const u32 self = vc::own_id(v);
    if (get(v, vc::ring_head) != self) return;
    u32 id = get(v, vc::ring_next);
    for (u32 seen = 1; id != self && seen < vc::RING_CAPACITY; ++seen) {
        const u32 seat = gcall<entry::id_table_find_vbase>(ctx, u32{entry::ground_vehicle_companions_by_id}, id, 1u);
        if (seat == 0) return;
        gcall_virtual(ctx, seat, VT_TAKE_HIT_ENTRY, hit);
        id = get(seat, vc::ring_next);
    }
}

void hit_occupant(CpuContext& ctx, u32 v, u32 hit) {
    const u32 occupant = get(v, vc::occupant);
    if (occupant == NONE) return;
    const u32 w = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, occupant, 1u);
    if (w == 0) return;
    if ((get(v, vc::flags_a) & vc::A_HIDES_OCCUPANT) != 0 && (get(w, companion::flags) & MARK_7) == 0) {
        gcall<entry::object_msg2_apply_and_post>(ctx, companion::object_part(w));
        return;
    }
    gcall<entry::object_float40_set>(ctx, companion::sim_part(w), 0.0f);
    gcall_virtual(ctx, w, VT_TAKE_HIT_ENTRY, hit);
}

void destroyed(CpuContext& ctx, u32 v, u32 hit) {
    credit(ctx, v, hit);
    tell_driver(ctx, v);
    hit_seats(ctx, v, hit);
    hit_occupant(ctx, v, hit);
    gcall_virtual(ctx, v, VT_SET_OCCUPANT, NONE);
    gcall<entry::companion_on_killed>(ctx, v, hit);
    gcall<entry::companion_team_object_release>(ctx, v);
}
}  // namespace

// a0 vehicle companion, a1 the destroying hit. The labels lie between the steps, where nothing
// says which registers keep the companion and the hit.
GUEST_REGION(companion_vehicle_destroyed, 0x08A7F9BC, 0x08A7FA54, 0x08A7FAD4, 0x08A7FB40) {
    using L = companion_vehicle_destroyed_label;
    if (const L at = GUEST_LABEL(companion_vehicle_destroyed); at != L::at_08A7F9BC) label_fatal(ctx, at);
    destroyed(ctx, ctx.a0(), ctx.a1());
}

// a0 vehicle companion, a1 state: every other member of the ring takes it.
GUEST_FUNCTION(companion_ring_set_state_bit, 0x08A7FFC0) {
    const u32 v = ctx.a0(), on = ctx.a1();
    vc::ring_walk(v, vc::own_id(v), [&](u32 m) {
        gcall<entry::object_set_state_bit>(ctx, companion::object_part(m), on);
        return false;
    });
}
