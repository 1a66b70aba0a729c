// Test support: the shape lookup's image constants as plain values, and the default box a body
// without a model takes, built by the lookup's static initialiser as the start-up builds it.
#pragma once
#include "game/gameobjects/model/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"

namespace default_shape {
// The colour scale of the first table is given; the box spans -0.5..0.5 (flat in y, widened
// by 0.25) with its middle at 0.5 of the span.
inline void constants_put(float colour_scale = 1.0f) {
    entry::shape_lookup_colour_scale.set(colour_scale);
    entry::shape_lookup_next_colour_scale.set(1.0f);
    entry::default_shape_p.set(-0.5f);
    entry::default_shape_q.set(0.5f);
    entry::default_shape_r.set(0.0f);
    entry::bounds_box_widen.set(0.25f);
    entry::bounds_box_mid.set(0.5f);
}
// The constants, the simulation's half factor for box shapes, and the lookup's statics run.
inline void box_put(CpuContext& ctx) {
    constants_put();
    entry::simshape_half_k.set(0.5f);
    gcall<entry::shape_lookup_static_init_ctor>(ctx);
}
}  // namespace default_shape
