// Steering steps every vehicle type shares: the two stick axes smoothed into yaw and pitch rates
// (or, while the vehicle tracks an object, eased toward the tracking input instead), and the
// check and payment of the per-frame drain (the vehicle's step amount) from the reserve.
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"

namespace {
// One axis's fields: the smoothed value, the stick, centring rate, stick gain and limit, then the
// tracking rates, limit, scale and input.
struct Axis {
    u32 value, stick, centre, gain, limit, out_rate, back_rate, track_limit, track_scale, track_input;
};
constexpr Axis YAW{760, 740, 476, 480, 484, 540, 544, 548, 552, 716};
constexpr Axis PITCH{756, 736, 464, 468, 472, 556, 560, 564, 568, 720};
constexpr u32 TRACKING = 0x8000;  // of the control flags
constexpr VOff reserve_value = 428_vb;  // () -> f0

float f(u32 self, u32 off) { return rdf(self + off); }

void axis_step(CpuContext& ctx, u32 self, const Axis& a) {
    const float t = entry::game_delta.get();
    if ((get(self, controllable::control_flags) & TRACKING) != 0) {
        gcall<entry::axis_follow_clamped>(ctx, self, self + a.value, f(self, a.track_scale) * f(self, a.track_input),
                                          f(self, a.track_limit), f(self, a.out_rate), f(self, a.back_rate));
        return;
    }
    float v = f(self, a.value);
    const float d = f(self, a.centre) * t;
    if (v > 0.0f) v = v <= d ? 0.0f : v - d;
    else v = d >= -v ? 0.0f : v + d;
    v = v + (f(self, a.stick) * f(self, a.gain)) * t;
    const float lim = f(self, a.limit);
    if (v < -lim) v = -lim;
    if (v > lim) v = lim;
    wrf(self + a.value, v);
}

float drain_amount(CpuContext& ctx, u32 self) { return gcall_f<entry::vehicle_step_amount>(ctx, self); }
}  // namespace

// a0 vehicle. The middle label carries the centred value in f0 with the vehicle in a register
// nothing names; the last one is the return.
GUEST_REGION(vehicle_axis_step_a, 0x08A6F1BC, 0x08A6F218, 0x08A6F264) {
    using L = vehicle_axis_step_a_label;
    switch (const L at = GUEST_LABEL(vehicle_axis_step_a)) {
    case L::at_08A6F1BC:
        axis_step(ctx, ctx.a0(), YAW);
        break;
    case L::at_08A6F264:
        break;
    case L::at_08A6F218:
        label_fatal(ctx, at);
    }
}

GUEST_REGION(vehicle_axis_step_b, 0x08A6F2B4, 0x08A6F310, 0x08A6F35C) {
    using L = vehicle_axis_step_b_label;
    switch (const L at = GUEST_LABEL(vehicle_axis_step_b)) {
    case L::at_08A6F2B4:
        axis_step(ctx, ctx.a0(), PITCH);
        break;
    case L::at_08A6F35C:
        break;
    case L::at_08A6F310:
        label_fatal(ctx, at);
    }
}

// a0 vehicle; v0 1 when the reserve its method reports covers this frame's drain.
GUEST_FUNCTION(vehicle_drain_affordable, 0x08A6F858) {
    const u32 self = ctx.a0();
    const float have = gcall_virtual_f(ctx, self, reserve_value);
    ctx.v0() = have >= drain_amount(ctx, self) ? 1u : 0u;
}

// a0 vehicle; v0 1 when this frame's drain was paid (or nothing needs paying).
GUEST_FUNCTION(vehicle_drain_consume, 0x08A6F8AC) {
    const u32 self = ctx.a0();
    ctx.v0() = gcall<entry::try_consume_reserve>(ctx, self, drain_amount(ctx, self));
}
