// Stick shaping: the float curves the vehicle and flight controls put raw channel values through
// (scaled and clamped response, optional cube, the player's sensitivity curve, the round stick
// range stretched onto a square, a length limit).
#include <cmath>
#include "game/console/input/input_mapping.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/players/entries.h"

namespace {
constexpr u32 NO_OBJECT = 999;
// The controlling player object keeps its local slot index here.
constexpr Field<u32, 92> controller_local_slot;
// The controllable entity's operation that answers its controller's object id.
constexpr VOff controller_id = 0x38_vb;

// The lower bound replaces values below it and NaN; the upper bound then caps the result.
float clamp(float v, float lo, float hi) {
    const float c = (v < lo || std::isnan(v)) ? lo : v;
    return hi < c ? hi : c;
}
float scale_clamp(float x) {
    return clamp(entry::stick_response_scale.get() * x, entry::stick_response_min.get(), entry::stick_response_max.get());
}
float cube(float x) { return x * x * x; }

float look_curve(CpuContext& ctx, u32 entity, float x) {
    const u32 id = gcall_virtual(ctx, entity, controller_id);
    if (id == NO_OBJECT) return x;
    const u32 obj = gcall<entry::id_table_find_d>(ctx, entry::global_id_table, id, 1u);
    if (obj == 0) return x;
    const u32 block = gcall<entry::options_block_get>(ctx);
    if (block == 0) return x;
    const float h = get(control_opts::of_player(block, get(obj, controller_local_slot)), control_opts::sensitivity);
    const float sign = x < 0.0f ? -1.0f : 1.0f;
    const float a = x < 0.0f ? -x : x;
    const float g = entry::look_curve_base.get(), s = entry::look_curve_slope.get();
    const float d = 2.0f * h - g;
    const float e = d <= 0.0f ? g - d * s : g / (d * s);
    return sign * gcall_f<entry::libc_powf>(ctx, a, e);
}

// Answers the stretch factor (the constant when the pair is left as it is).
float disc_to_square(u32 px, u32 py, u32 pxo, u32 pyo) {
    const float x = rdf(px), y = rdf(py);
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float lo = std::fmin(ax, ay), hi = std::fmax(ax, ay);
    if (lo < entry::stick_square_threshold.get()) {
        wrf(pxo, x);
        wrf(pyo, rdf(py));
        return entry::stick_square_constant.get();
    }
    const float t = entry::stick_square_constant.get();
    const float r = hi / lo;
    const float u = std::sqrt(t / (r * r + t));
    const float v = (r * u) * (r * u);
    const float tr = t / r;
    const float f = t / std::sqrt(v + u * u) * std::sqrt(tr * tr + t);
    wrf(pxo, x < 0.0f ? -(f * ax) : f * ax);
    wrf(pyo, y < 0.0f ? -(f * ay) : f * ay);
    return f;
}

void limit_length(u32 px, u32 py) {
    const float x = rdf(px), y = rdf(py);
    const float len = std::sqrt(x * x + y * y);
    const float limit = entry::stick_length_limit.get();
    if (limit < len) {
        const float k = limit / len;
        wrf(px, x * k);
        wrf(py, y * k);
    }
}
}  // namespace

// a0 flag, f12 x: the shaped response when the flag is set, else x.
GUEST_FUNCTION_ENTRY_UNKNOWN(stick_response_if) {
    const float x = ctx.getf(12);
    ctx.setf(0, ctx.a0() != 0 ? cube(scale_clamp(x)) : x);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(stick_response) { ctx.setf(0, cube(scale_clamp(ctx.getf(12)))); }
GUEST_FUNCTION_ENTRY_UNKNOWN(stick_cube) { ctx.setf(0, cube(ctx.getf(12))); }
GUEST_FUNCTION_ENTRY_UNKNOWN(stick_scale_clamp) { ctx.setf(0, scale_clamp(ctx.getf(12))); }
// a0 entity, f12 x.
GUEST_FUNCTION_ENTRY_UNKNOWN(look_curve_apply) { ctx.setf(0, look_curve(ctx, ctx.a0(), ctx.getf(12))); }
// a0, a1 x and y in; a2, a3 x and y out; f0 the stretch factor.
GUEST_FUNCTION_ENTRY_UNKNOWN(stick_disc_to_square) { ctx.setf(0, disc_to_square(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3())); }
// a0, a1 x and y, shortened in place.
GUEST_FUNCTION_ENTRY_UNKNOWN(stick_limit_length) { limit_length(ctx.a0(), ctx.a1()); }
