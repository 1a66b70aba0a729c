// Baking a keyed float curve into its uniform sample table: every sample is evaluated from the
// keys again, spread evenly from the curve's first to its last parameter.
#include "game/gameobjects/paths/paths.h"
#include "game/resources/util/table_curves.h"

namespace {
float eval(CpuContext& ctx, u32 curve, float x) { return gcall_f<entry::float_curve_eval>(ctx, curve, x); }

void refresh(CpuContext& ctx, u32 curve) {
    const u32 n = get(curve, table_curve::count), samples = get(curve, table_curve::values);
    if (n == 0 || samples == 0) return;  // nothing to fill
    if (n == 1) {
        wrf(samples, eval(ctx, curve, 0.0f));  // the parameter 0, whatever t0 is
        return;
    }
    const float one = entry::float_fraction_one.get();
    const float t0 = get(curve, table_curve::t0), t1 = get(curve, table_curve::t1);
    const float last = u32_to_f32(n - 1);
    for (u32 i = 0; i < n; ++i) {
        const float f = u32_to_f32(i) / last;
        const float x = f <= 0.0f ? t0 : f >= one ? t1 : f * t1 + (one - f) * t0;
        wrf(samples + 4 * i, eval(ctx, curve, x));
    }
}
}  // namespace

// a0 curve.
GUEST_REGION(float_slot_refresh, 0x08BA9408, 0x08BA946C, 0x08BA947C, 0x08BA94E0) {
    using L = float_slot_refresh_label;
    switch (const L at = GUEST_LABEL(float_slot_refresh)) {
    case L::at_08BA9408:
        refresh(ctx, ctx.a0());
        break;
    // Inside the sample loop: which registers carry the index and the curve is not known.
    case L::at_08BA946C:
    case L::at_08BA947C:
        label_fatal(ctx, at);
    case L::at_08BA94E0:  // the common return: the table is done
        break;
    }
}
