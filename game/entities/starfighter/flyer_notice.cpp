// The starfighter's HUD notice while it is inside a region that forbids thrust, and the small
// methods its class table holds: the blend ramp, the cruise limit the regions may override, the
// hold flag, two fixed values and the score of a distance and angle pair.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/hud/entries.h"

using namespace vehicle;

namespace {
constexpr u32 NOTICE_REGION = 0x40;  // +1248 bit 6
constexpr u32 BODY_FLAG_29 = 0x4;    // +1168 bit 2: the body takes its flag 29 meanwhile
constexpr u32 HOLD = 0x8;            // +1168 bit 3
constexpr u32 RAMP_UP = 0x4;         // +1176 bit 2
constexpr u32 NOTICE_KIND = 2, NOTICE_TEXT = 0x0859604Bu, NOTICE_KEY = 0x8F1639D0u;
constexpr VOff occupant = 56_vb;     // () -> object id of whoever flies the craft

float clamp_unit(float v, float top) {
    const float lo = v > 0.0f ? v : 0.0f;  // a negative value or a NaN counts as 0
    return lo < top ? lo : top;
}

void notice(CpuContext& ctx, u32 self) {
    const bool inside = (get(self, flyer::region_flags) & NOTICE_REGION) != 0;
    if (!inside) {
        if ((get(self, flags_b) & HOLD) == 0) set(self, flags_b, get(self, flags_b) & ~BODY_FLAG_29);
        return;
    }
    const u32 rec = gcall<entry::hud_record_for_object>(ctx, gcall_virtual(ctx, self, occupant));
    if (rec != 0 && gcall<entry::hud_route_by_kind>(ctx, rec, NOTICE_KIND, NOTICE_TEXT, NOTICE_KEY) == 0)
        gcall<entry::hud_notify_keyed>(ctx, rec, NOTICE_KIND, NOTICE_TEXT, NOTICE_KEY, 1u, entry::flyer_notice_time.get());
    set(self, flags_b, get(self, flags_b) | BODY_FLAG_29);
    if (get(self, axis_blend) > 0.0f) set(self, axis_blend, 0.0f);
}
}  // namespace

// a0 starfighter. The first label is the epilogue; the second is the flag and throttle step,
// where the craft's register is not named, so entering it is fatal.
GUEST_REGION(flyer_hud_notice, 0x08A4C550, 0x08A4C584, 0x08A4C5EC) {
    using L = flyer_hud_notice_label;
    switch (const L at = GUEST_LABEL(flyer_hud_notice)) {
    case L::at_08A4C550:
        notice(ctx, ctx.a0());
        break;
    case L::at_08A4C584:
        break;
    case L::at_08A4C5EC:
        label_fatal(ctx, at);
    }
}

// a0 starfighter: the blend value moves by one frame toward the top while the lock bit is set,
// toward the bottom otherwise, and stops at either end.
void flyer::blend_ramp_step(u32 self) {
    const float dt = entry::game_delta.get(), r = get(self, flyer::ramp);
    if ((get(self, flyer::flags) & RAMP_UP) != 0) set(self, flyer::ramp, std::min(r + dt, entry::flyer_ramp_top.get()));
    else set(self, flyer::ramp, std::max(r - dt, entry::flyer_ramp_bottom.get()));
}
GUEST_FUNCTION(flyer_blend_ramp, 0x08A4DFC0) { flyer::blend_ramp_step(ctx.a0()); }

// a0 starfighter; f0 its cruise limit: a region's override where one is set (either zero means
// none), else the class's cruise speed times the region's factor.
GUEST_FUNCTION(flyer_cruise_limit, 0x08A4C028) {
    const u32 self = ctx.a0();
    const float o = get(self, flyer::cruise_override);
    ctx.setf(0, o != 0.0f ? o : get(self, flyer::speed_factor) * get(self, flyer::cruise_speed));
}

// a0 starfighter; v0 1 while it is held.
GUEST_FUNCTION(flyer_hold_flag_get, 0x08A4C054) { ctx.v0() = (get(ctx.a0(), flags_b) >> 3) & 1u; }

// f0 the class's two fixed values.
GUEST_FUNCTION(flyer_const_a, 0x08A4C4A8) { ctx.setf(0, entry::flyer_const_a_value.get()); }
GUEST_FUNCTION(flyer_const_b, 0x08A4C4B4) { ctx.setf(0, entry::flyer_const_b_value.get()); }

// a0 starfighter, f12 a distance, f13 an angle; f0 their score: each term is first brought into
// [0, B] against the craft's range and angle limits, the nearer and the straighter scoring more.
GUEST_FUNCTION(flyer_score_from_pair, 0x08A4C4C0) {
    const u32 self = ctx.a0();
    const float b = entry::flyer_score_top.get();
    const float p = clamp_unit(ctx.getf(12) / get(self, controllable::target_range), b);
    const float q = clamp_unit(b / get(self, controllable::target_angle_max) * ctx.getf(13), b);
    ctx.setf(0, 2.0f * (b - p) + entry::flyer_score_angle_weight.get() * (b - q) - entry::flyer_score_offset.get());
}
