// The ground vehicle's player control: once a frame, for a vehicle a local player steers, the
// mapping's channels become the two view axes (limited, stretched to the square, put through the
// player's curve, then given the mouse steering), the movement axis, the two triggers, the
// target button, the look assistance, the leave and signal requests and the zoom steps.
#include "game/console/input/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_player_control.h"
#include "game/flow/flow/entries.h"
#include "game/players/entries.h"
#include "game/session/snapshot/entries.h"
#include "runtime/shell/aim_hooks.h"

using namespace gveh;
using namespace vctl;

namespace {
enum Channel : u32 {
    LOOK_X = 0, LOOK_Y = 1, MOVE = 2, TARGET = 6, LEAVE = 7, SIGNAL = 8, TARGET_HOLD = 9,
    FIRE_A = 11, FIRE_B = 12, ZOOM_IN = 15, ZOOM_OUT = 16
};
constexpr u32 OWNER_CHOICE = 0xFFFFFFFFu;
constexpr u32 HOST_HOLDS = 0x8;        // of control_bits: a mounted vehicle's host holds it
constexpr u32 NO_INPUT = 0x8;          // of vehicle_flags
constexpr u32 LEAVE_ARMED = 0x200;     // of vehicle_flags
constexpr u32 ITEM_FULL_GATE = 1u << 26;  // of the first item's flag word
constexpr i32 GAME_TYPE_FREE_TRIGGER = 5;
// The first item as this control reads it: its fill and capacity and its flag word.
constexpr Field<float, 144> item_fill;
constexpr Field<float, 148> item_fill_max;
constexpr Field<u32, 520> item_flags;

float limit() { return entry::ground_vehicle_axis_limit.get(); }

float clamp_axis(float v) {
    const float lo = entry::ground_vehicle_axis_low.get(), hi = limit();
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// The host this vehicle hangs from, while it follows one; 0 otherwise or when it is gone.
u32 live_host(CpuContext& ctx, u32 self) {
    if (gcall<entry::host_link_active>(ctx, self) == 0) return 0;
    return gcall<entry::id_table_find_vbase>(ctx, u32{entry::flyer_table}, get(self, vehicle::cone_link_id), 1u);
}
bool host_holds(CpuContext& ctx, u32 self) {
    const u32 h = live_host(ctx, self);
    return h != 0 && (get(h, control_bits) & HOST_HOLDS) != 0;
}

// The first item is full when its flag asks for the test and its fill has reached the limit.
bool first_item_full(u32 self) {
    const u32 w = rd32(self + vehicle::weapons_0);
    if (w == 0 || (get(w, item_flags) & ITEM_FULL_GATE) == 0) return false;
    float ratio = limit();
    if (get(w, item_fill_max) > 0.0f) {
        ratio = get(w, item_fill) / get(w, item_fill_max);
        if (ratio < 0.0f) ratio = 0.0f;
        if (ratio > limit()) ratio = limit();
    }
    return ratio >= limit();
}

void view_axes(CpuContext& ctx, u32 self, const Channels& in) {
    set(self, move_axis, in.value(MOVE));
    set(self, view_axis_x, in.value(LOOK_Y));
    set(self, view_axis_y, in.value(LOOK_X));
    const u32 px = view_axis_x.at(self), py = view_axis_y.at(self);
    gcall<entry::stick_limit_length>(ctx, px, py);
    const float s = gcall_f<entry::stick_disc_to_square>(ctx, px, py, px, py);
    set(self, view_axis_x, gcall_f<entry::look_curve_apply>(ctx, self, get(self, view_axis_x)));
    set(self, view_axis_y, gcall_f<entry::look_curve_apply>(ctx, self, get(self, view_axis_y)));
    const float k = limit() / s;
    set(self, view_axis_x, get(self, view_axis_x) * k);
    set(self, view_axis_y, get(self, view_axis_y) * k);
    // The runtime's mouse steering reads the vehicle from s0 and adds itself to both axes.
    {
        SavedRegs<R_S0> keep(ctx);
        ctx.r[R_S0] = self;
        steer_hook_vehicle(ctx);
    }
    if (gcall<entry::view_hold_query>(ctx, self) != 0 && gcall_f<entry::sway_hold>(ctx, self) > 0.0f) {
        set(self, view_axis_x, 0.0f);
        set(self, view_axis_y, 0.0f);
    }
    set(self, view_axis_x, clamp_axis(get(self, view_axis_x)));
    set(self, view_axis_y, clamp_axis(get(self, view_axis_y)));
    set(self, aux_axis, clamp_axis(get(self, aux_axis)));
}

void triggers(CpuContext& ctx, u32 self, const Channels& in) {
    if (in.pressed(FIRE_A)) {
        u32 bits = get(self, control_bits) | PRIMARY;
        if (get(self, turret_option_a) != 0 && gcall<entry::sway_profile>(ctx, self) == 0 &&
            entry::game_type.get() != GAME_TYPE_FREE_TRIGGER)
            bits &= ~PRIMARY;
        if (first_item_full(self)) bits &= ~PRIMARY;
        set(self, control_bits, bits);
        if (host_holds(ctx, self)) set(self, control_bits, get(self, control_bits) & ~PRIMARY);
    }
    if (in.pressed(FIRE_B)) {
        set(self, control_bits, get(self, control_bits) | SECONDARY);
        if (host_holds(ctx, self)) set(self, control_bits, get(self, control_bits) & ~SECONDARY);
    }
}

// The leave request goes out unless a host that is there holds the vehicle back.
bool leave_wanted(CpuContext& ctx, u32 self, const Channels& in) {
    const bool asked = in.pressed(LEAVE) ||
                       ((get(self, control_bits) & HOST_HOLDS) != 0 && (get(self, vehicle::flags) & LEAVE_ARMED) != 0);
    if (!asked) return false;
    const u32 h = live_host(ctx, self);
    return !(h != 0 && (get(h, control_bits) & HOST_HOLDS) == 0);
}

void control(CpuContext& ctx, u32 self) {
    gcall<entry::control_view_select>(ctx, self);
    gcall<entry::vehicle_input_setup>(ctx, self);
    gcall<entry::control_input_poll>(ctx, self);
    const u32 mapping = get(self, controllable::input_mapping);
    if (mapping == 0 || mapping_binding(mapping) == 0) return;
    if ((get(self, vehicle::flags) & NO_INPUT) != 0) return;
    const Channels in{ctx, mapping};
    target_button(self, in.pressed(TARGET));
    view_axes(ctx, self, in);
    triggers(ctx, self, in);
    if (get(self, vehicle::weapon_count_0) != 0) target_actions(ctx, self, in, TARGET_HOLD);

    u32 scheme = 0;
    {
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), 0u);
        const u32 key = gcall<entry::input_mapping_layout_name>(ctx, mapping, OWNER_CHOICE);
        gcall<entry::registry_find>(ctx, LAYOUT_TYPE_HASH, key, frame.at(0));
        scheme = rd32(frame.at(0));
    }
    gcall<entry::look_input_apply>(ctx, self, scheme, view_axis_x.at(self), view_axis_y.at(self));

    if (leave_wanted(ctx, self, in)) return send_request(ctx, self, LEAVE_KIND);
    if (in.pressed(SIGNAL)) return send_request(ctx, self, SIGNAL_KIND);
    if (in.pressed(ZOOM_IN)) gcall<entry::weapon_zoom_step>(ctx, self, 1u);
    if (in.pressed(ZOOM_OUT)) gcall<entry::weapon_zoom_step>(ctx, self, static_cast<u32>(-1));
}
}  // namespace

// a0 vehicle: its mapping exists, and its profile matches the player's layout.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_input_setup) {
    control_setup(ctx, ctx.a0(), entry::input_mapping_vehicle_ctor, entry::ground_vehicle_profile_a_default,
                  entry::ground_vehicle_profile_b_default);
}

// a0 vehicle: one frame of a local player's control.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_control) { control(ctx, ctx.a0()); }
