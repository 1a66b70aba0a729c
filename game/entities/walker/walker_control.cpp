// The walker's player control: its mapping and profile, then each frame the turn, walk and head
// axes (scaled and clamped, with the mouse steering added), the two triggers, the target button,
// the run button and the two requests; the input clearing of the walker and of every vehicle;
// and the walker's stick-activity query.
#include <cmath>
#include "game/console/input/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/vehicle_player_control.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/shell/aim_hooks.h"

using namespace walker;
using namespace vctl;

namespace {
enum Channel : u32 { TURN = 0, WALK = 1, LEAVE = 3, SIGNAL = 4, TARGET = 5, FIRE_A = 6, FIRE_B = 7, RUN = 9,
                     TARGET_HOLD = 10, HEAD = 11 };
constexpr Field<u32, 128> controller_flags;  // of the controlling player's object
constexpr u32 SIGNAL_MUTED = 0x8;

float scaled(CpuContext& ctx, const Channels& in, u32 channel) {
    return gcall_f<entry::stick_scale_clamp>(ctx, in.value(channel));
}

// Bit 3 of the controlling player's flags keeps the signal request back.
bool signal_muted(CpuContext& ctx, u32 self) {
    const u32 id = gcall_virtual(ctx, self, controllable::vslot::controller_id);
    const u32 p = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, id, 1u);
    return p != 0 && (get(p, controller_flags) & SIGNAL_MUTED) != 0;
}

void control(CpuContext& ctx, u32 self) {
    gcall<entry::control_view_select>(ctx, self);
    gcall<entry::walker_input_setup>(ctx, self);
    gcall<entry::control_input_poll>(ctx, self);
    const u32 mapping = get(self, controllable::input_mapping);
    if (mapping == 0 || mapping_binding(mapping) == 0) return;
    const bool muted = signal_muted(ctx, self);
    const Channels in{ctx, mapping};
    target_button(self, in.pressed(TARGET));
    set(self, view_axis_y, scaled(ctx, in, TURN));
    set(self, move_axis, scaled(ctx, in, WALK));
    set(self, view_axis_x, scaled(ctx, in, HEAD));
    // The runtime's mouse steering reads the walker from s0 and adds itself to the turn and
    // head axes.
    {
        SavedRegs<R_S0> keep(ctx);
        ctx.r[R_S0] = self;
        steer_hook_walker(ctx);
    }
    if (in.pressed(FIRE_A)) set(self, control_bits, get(self, control_bits) | PRIMARY);
    if (in.pressed(FIRE_B)) set(self, control_bits, get(self, control_bits) | SECONDARY);
    if (get(self, vehicle::weapon_count_0) != 0) target_actions(ctx, self, in, TARGET_HOLD);
    if (in.pressed(RUN)) set(self, walker_flags, get(self, walker_flags) | RUN_HELD);
    if (in.pressed(LEAVE)) return send_request(ctx, self, LEAVE_KIND);
    if (!muted && in.pressed(SIGNAL)) send_request(ctx, self, SIGNAL_KIND);
}
}  // namespace

// a0 walker: its mapping exists, and its profile matches the player's layout.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_input_setup) {
    control_setup(ctx, ctx.a0(), entry::input_mapping_walker_ctor, entry::walker_profile_a_default,
                  entry::walker_profile_b_default);
}

// a0 walker: one frame of a local player's control.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_control) { control(ctx, ctx.a0()); }

// a0 walker: every input back to rest, the run button too.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_clear_inputs) {
    const u32 self = ctx.a0();
    clear_inputs(self);
    set(self, walker_flags, get(self, walker_flags) & ~RUN_HELD);
}

// a0 vehicle: every input back to rest.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_clear_inputs) { clear_inputs(ctx.a0()); }
// The starfighter's control reset makes one call, this one, before it clears its own aim bit.
GUEST_ENTRY_RULE(vehicle_clear_inputs, call flyer_controls_reset 1, call flyer_controls_reset -1)

// a0 walker; v0 1 while channel 0 or 1 lies past its dead zone (the zones count only while the
// sign tunable is negative). Without a mapping no stick is active.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_stick_input_active) { ctx.v0() = sticks_active(ctx, ctx.a0()) ? 1u : 0u; }
