// Two small overrides of the ground vehicle. The post-update: a vehicle whose definition asks for
// it and that is steered on this machine stands as the viewer of its controller's view (first or
// second local player) while the steerable base's visual step runs, and the view's own viewer
// comes back afterwards. The body reset: the common vehicle body settings, then two of its own.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/platform/entries.h"
#include "game/gameplay/entries.h"
#include "game/players/local_controller.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace controllable;

namespace {
constexpr u32 STEERED = PLAYER_CONTROLLER | LOCAL_CONTROL;

// The local slot of the entity that steers the vehicle, or -1 when none is found.
i32 controller_slot(CpuContext& ctx, u32 self) {
    const u32 id = gcall_virtual(ctx, self, vslot::controller_id);
    const u32 c = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, id, 1u);
    return c != 0 ? (i32)get(c, lpc::slot) : -1;
}

// When the controller is the local player of view `index`, that view names the vehicle as its
// viewer; the id it named before comes back (0 when nothing was changed).
u32 take_view(CpuContext& ctx, u32 self, u32 index) {
    if (controller_slot(ctx, self) != (i32)index) return 0;
    render_view_select(index);
    const u32 before = get(render_ctx_current(), rctx::viewer_id);
    gcall<entry::render_ctx_set_viewer_id>(ctx, id_of(self));
    return before;
}

void give_back(CpuContext& ctx, u32 index, u32 before) {
    if (before == 0) return;  // a view that named nobody keeps the vehicle
    render_view_select(index);
    gcall<entry::render_ctx_set_viewer_id>(ctx, before);
}
}  // namespace

// a0 ground vehicle.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_post_update) {
    const u32 self = ctx.a0();
    const bool owns = gcall<entry::def_flag_8ea4bfad>(ctx, self) != 0 && (get(self, control_flags) & STEERED) != 0;
    u32 saved0 = 0, saved1 = 0;
    if (owns && (get(self, control_flags) & LOCAL_CONTROL) != 0) {
        const u32 views = entry::view_count.get();
        if (views > 0) saved0 = take_view(ctx, self, 0);
        if (views >= 2) saved1 = take_view(ctx, self, 1);
    }
    gcall<entry::controllable_post_update>(ctx, self);
    if (!owns) return;
    give_back(ctx, 0, saved0);
    give_back(ctx, 1, saved1);
}

// a0 ground vehicle.
GUEST_ENTRY_RULE(vehicle_entity_body_reset, calls vehicle_body_sync simbody_set_flag29 simbody_set_float256_clamped)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_body_reset) {
    const u32 self = ctx.a0();
    gcall<entry::vehicle_body_sync>(ctx, self);
    const u32 body = get(self, world_obj::sim_handle);
    gcall<entry::simbody_set_flag29>(ctx, body, 0u);
    gcall<entry::simbody_set_float256_clamped>(ctx, body, entry::ground_vehicle_body_value.get());
}
