// The root companion's share of every frame, of the set-up and of a body rebuild, run by each
// derived class from its own: timers, the zone and drift checks, the hit absorber, and removal
// once the countdown ends or the companion is marked.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/engine/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/flow/level/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/weapons/entries.h"

using namespace companion;
namespace vc = vehicle_companion;

namespace {
constexpr u32 NONE = 999;
constexpr Field<u32, 152> step_id;
constexpr u32 MARKED_FOR_REMOVAL = 1u << 6;

constexpr VOff VT_REMOVES_OCCUPANT = 28_vb;
constexpr VOff VT_REMOVAL_CHECK = 212_vb;
constexpr VOff VT_NODE_START = 12_vb;

void remove(CpuContext& ctx, u32 c) { gcall<entry::object_msg2_apply_and_post>(ctx, object_part(c)); }

// A marked vehicle companion that says so takes its listed occupant with it.
void remove_marked(CpuContext& ctx, u32 c, u32 vehicle) {
    if (vehicle != 0)
        if (const u32 o = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(vehicle, vc::occupant), 1u))
            remove(ctx, o);
    remove(ctx, c);
}

void marked_step(CpuContext& ctx, u32 c) {
    if ((get(c, flags) & MARKED_FOR_REMOVAL) == 0) {
        set(c, step_id, NONE);
        return;
    }
    u32 vehicle = 0;
    if (gcall_virtual(ctx, c, VT_REMOVES_OCCUPANT) != 0 && vc::own_id(c) != NONE) vehicle = vc::find_member(vc::own_id(c));
    remove_marked(ctx, c, vehicle);
}

void after_countdown(CpuContext& ctx, u32 c) {
    gcall<entry::companion_body_drift_step>(ctx, c);
    const float dt = entry::game_delta.get();
    if (get(c, reaction_cooldown) > 0.0f) set(c, reaction_cooldown, get(c, reaction_cooldown) - dt);
    if (const u32 a = get(c, absorber)) gcall<entry::absorb_meter_update>(ctx, a);
    marked_step(ctx, c);
}

void update(CpuContext& ctx, u32 c) {
    gcall<entry::replicated_update_base>(ctx, c);
    gcall<entry::companion_zone_presence_step>(ctx, c);
    if (get(c, removal_countdown) > 0.0f) {
        const float left = get(c, removal_countdown) - entry::game_delta.get();
        set(c, removal_countdown, left);
        if (left <= 0.0f)
            remove(ctx, c);
        else if (!(left > entry::removal_check_window.get()) && gcall_virtual(ctx, c, VT_REMOVAL_CHECK) != 0)
            set(c, removal_answered, u8{1});
    }
    after_countdown(ctx, c);
}
}  // namespace

// a0 companion. The first two labels resume with the companion in s0: at the drift step, and
// at the test of the removal mark. The third is the epilogue; at the fourth a2 holds the
// vehicle companion found for the marked companion (0: none).
GUEST_REGION(companion_base_update, 0x08A8CE00, 0x08A8CE64, 0x08A8CEA4, 0x08A8CEB8, 0x08A8CF58) {
    using L = companion_base_update_label;
    switch (GUEST_LABEL(companion_base_update)) {
    case L::at_08A8CE00:
        update(ctx, ctx.a0());
        break;
    case L::at_08A8CE64:
        after_countdown(ctx, ctx.r[R_S0]);
        break;
    case L::at_08A8CEA4:
        marked_step(ctx, ctx.r[R_S0]);
        break;
    case L::at_08A8CEB8:
        break;
    case L::at_08A8CF58:
        remove_marked(ctx, ctx.r[R_S0], ctx.a2());
        break;
    }
}

// a0 companion: the root part's state bit brought up to date, then the logic node started.
GUEST_REGION(companion_base_setup, 0x08A8CDAC, 0x08A8CDDC) {
    using L = companion_base_setup_label;
    switch (GUEST_LABEL(companion_base_setup)) {
    case L::at_08A8CDAC: {
        const u32 c = ctx.a0();
        gcall<entry::object_state_bit_refresh>(ctx, object_part(c));
        if (const u32 node = get(c, logic_node)) gcall_virtual(ctx, node, VT_NODE_START);
        break;
    }
    case L::at_08A8CDDC:
        break;
    }
}

// a0 companion: a fresh body, with the gravity bit off.
GUEST_REGION(companion_body_rebuild, 0x08A8F6E4, 0x08A8F718) {
    using L = companion_body_rebuild_label;
    switch (GUEST_LABEL(companion_body_rebuild)) {
    case L::at_08A8F6E4: {
        const u32 c = ctx.a0();
        gcall<entry::replicated_sim_body_rebuild>(ctx, c);
        if (const u32 body = body_of(c)) gcall<entry::simbody_set_flag29>(ctx, body, 0u);
        break;
    }
    case L::at_08A8F718:
        break;
    }
}
