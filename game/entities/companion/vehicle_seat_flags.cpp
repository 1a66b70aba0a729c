// Per-frame refreshes of a vehicle companion's status bits: whether it belongs to no team, and
// whether it stands in a region of either of two region tables; and the countdown that destroys
// a vehicle left empty for too long.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/engine/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"

using namespace companion;
namespace vc = vehicle_companion;

namespace {
constexpr u32 C_NO_TEAM = 1u << 0;           // of flags_c
constexpr u32 C_IN_REGION_A = 1u << 1;
constexpr u32 C_IN_REGION_B = 1u << 5;
constexpr u32 TEAM_NO_TEAM_BIT = 1u << 2;    // of the masked team code
constexpr u32 A_NEVER_ABANDONED = 1u << 1;   // of flags_a
constexpr Field<u32, 56> region_flags;
constexpr u32 REGION_COUNTS = 1u << 3;
constexpr VOff VT_REGION_CONTAINS = 152_vb;
constexpr VOff VT_TAKE_HIT = 12_vb;

bool other_controller_id(u32 id) { return id >= 100000 && id <= 999999; }

void region_flag(CpuContext& ctx, u32 v, u32 table, u32 bit) {
    const auto put = [&](bool on) { set(v, vc::flags_c, on ? get(v, vc::flags_c) | bit : get(v, vc::flags_c) & ~bit); };
    if (get(table, idtab::count) == 0) {
        put(false);
        return;
    }
    const HeldTable held(ctx, table);
    const u32 hit = held.first(Flavour::game, [&](u32 region) {
        if ((get(region, region_flags) & REGION_COUNTS) == 0) return false;
        return gcall_virtual(ctx, region, VT_REGION_CONTAINS, gcall_virtual(ctx, sim_part(v), VT_SIM_POSITION)) != 0;
    });
    put(hit != 0);
}

void abandon_step(CpuContext& ctx, u32 v) {
    if (gcall<entry::companion_ring_has_occupant>(ctx, v) == 1) {
        set(v, vc::abandon_countdown, entry::vehicle_abandon_time.get());
        return;
    }
    if (get(v, vc::abandon_countdown) == 0.0f) return;
    const float left = get(v, vc::abandon_countdown) - entry::game_delta.get();
    set(v, vc::abandon_countdown, left);
    if (left > 0.0f) return;
    const u32 id = vc::own_id(v);
    if ((get(v, vc::flags_a) & A_NEVER_ABANDONED) == 0 && !other_controller_id(id)) {
        GuestFrame frame(ctx, ref_slot::size);
        const u32 hit = frame.at(0);
        gcall<entry::ref_slot_reset>(ctx, hit);
        set(hit, ref_slot::instigator, id);
        set(hit, ref_slot::source, get(v, controller_id));
        set(hit, ref_slot::amount, entry::vehicle_abandon_hit.get());
        gcall_virtual(ctx, v, VT_TAKE_HIT, hit, id);
    }
    set(v, vc::abandon_countdown, 0.0f);
}
}  // namespace

// a0 vehicle companion: the no-team bit follows its team code.
GUEST_FUNCTION(companion_vehicle_team_flag_update, 0x08A7CAD0) {
    const u32 v = ctx.a0();
    const bool none = (gcall<entry::object_team_get>(ctx, object_part(v), 0u) & TEAM_NO_TEAM_BIT) != 0;
    set(v, vc::flags_c, none ? get(v, vc::flags_c) | C_NO_TEAM : get(v, vc::flags_c) & ~C_NO_TEAM);
}

// a0 vehicle companion. The first label is the epilogue; at the other the walk's state is in
// the frame.
GUEST_REGION(companion_vehicle_region_flag_update_a, 0x08A7CB14, 0x08A7CB48, 0x08A7CBFC) {
    using L = companion_vehicle_region_flag_update_a_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_region_flag_update_a)) {
    case L::at_08A7CB14:
        region_flag(ctx, ctx.a0(), entry::vehicle_region_table_a, C_IN_REGION_A);
        break;
    case L::at_08A7CB48:
        break;
    case L::at_08A7CBFC:
        label_fatal(ctx, at);
    }
}

// The same for the second table and its bit.
GUEST_REGION(companion_vehicle_region_flag_update_b, 0x08A7CC30, 0x08A7CC64, 0x08A7CD18) {
    using L = companion_vehicle_region_flag_update_b_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_region_flag_update_b)) {
    case L::at_08A7CC30:
        region_flag(ctx, ctx.a0(), entry::vehicle_region_table_b, C_IN_REGION_B);
        break;
    case L::at_08A7CC64:
        break;
    case L::at_08A7CD18:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion, each frame. The label is the epilogue.
GUEST_REGION(companion_vehicle_abandon_timer_step, 0x08A7D910, 0x08A7D93C) {
    switch (GUEST_LABEL(companion_vehicle_abandon_timer_step)) {
    case companion_vehicle_abandon_timer_step_label::at_08A7D910:
        abandon_step(ctx, ctx.a0());
        break;
    case companion_vehicle_abandon_timer_step_label::at_08A7D93C:
        break;
    }
}
