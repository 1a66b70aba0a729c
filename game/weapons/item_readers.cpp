// Values derived from an item definition's property table, for the typed-property classes that
// time their phases by an item: how many steps fit a span, the floored range, the derived span
// and the rate's period. They keep no state and read only the table they are given.
#include "game/gameplay/gameplay.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"

namespace {
constexpr u32 PROP_STEP = 0xAAB7656Du;
constexpr u32 PROP_RANGE = 0x8E939053u;
constexpr u32 PROP_BASE = 0x78ED25F0u;
constexpr u32 PROP_RATE = 0x8C23F176u;
constexpr u32 PROP_PERIOD = 0xB5C45FE6u;

// `v` unless it is below `floor` or not a number.
float at_least(float v, float floor) { return v >= floor ? v : floor; }

float step_of(CpuContext& ctx, u32 table, float fallback, float lowest) {
    return at_least(param_float(ctx, table, PROP_STEP, fallback), lowest);
}

// The unsigned conversion of a quotient: at or above the bound the rest above it is converted and
// bit 31 set; each conversion truncates and saturates (NaN gives 0x7FFFFFFF).
u32 to_unsigned(float q) {
    const float bound = entry::prop_step_unsigned_bound.get();
    if (q >= bound) return f32_to_word(q - bound) | 0x80000000u;
    return f32_to_word(q);
}
}  // namespace

// a0 property table, f12 value; v0 the number of steps in the value, cut to a byte.
GUEST_FUNCTION(prop_step_count, 0x08AEAB10) {
    const float step = step_of(ctx, ctx.a0(), entry::prop_step_default.get(), entry::prop_step_lowest.get());
    ctx.v0() = to_unsigned(ctx.getf(12) / step) & 0xFFu;
}

// a0 property table; f0 the range, not below its floor.
GUEST_FUNCTION(prop_floored_value, 0x08AEAB90) {
    ctx.setf(0, at_least(param_float(ctx, ctx.a0(), PROP_RANGE, entry::prop_floored_default.get()),
                         entry::prop_floored_floor.get()));
}

// a0 property table; f0 the span derived from the base, the range, the step and the offset.
GUEST_FUNCTION(prop_derived_value, 0x08AEABD0) {
    const u32 t = ctx.a0();
    const float k = entry::prop_derived_k.get();
    const float base = param_float(ctx, t, PROP_BASE, 0.0f);
    const float range = at_least(param_float(ctx, t, PROP_RANGE, entry::prop_derived_range_default.get()), k);
    const float step = step_of(ctx, t, entry::prop_derived_step_default.get(), entry::prop_derived_step_lowest.get());
    const float offset = param_float(ctx, t, PROP_RATE, entry::prop_derived_offset_default.get());
    const float per_step = k / step;
    const float scaled = per_step * range;
    const float denominator = scaled - offset;
    const float ratio = k / denominator;
    const float product = entry::prop_derived_b.get() * ratio;
    ctx.setf(0, product + base);
}

// a0 property table; f0 the period of the rate, or without a rate the positive period property
// (0 otherwise).
GUEST_FUNCTION(prop_rate_period, 0x08AEACC8) {
    const u32 t = ctx.a0();
    const float fallback = entry::prop_rate_default.get();
    const float rate = param_float(ctx, t, PROP_RATE, fallback);
    if (rate != 0.0f) {  // NaN passes this test too
        ctx.setf(0, entry::prop_rate_numerator.get() / rate);
        return;
    }
    const float p = param_float(ctx, t, PROP_PERIOD, fallback);
    ctx.setf(0, p > 0.0f ? p : 0.0f);
}
