// Test support: the particle generators' image constants as plain values (the vertices per quad
// and per grid are the counts the start-up check expects; the basic generator's angle is its
// rotation plus the rotation table's value, its colours scaled by 255).
#pragma once
#include <utility>
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/toolkit/toolkit.h"

namespace fx_generators {
inline void constants_put() {
    entry::fxgen_quad_vertices.set(6);
    entry::fxgen_grid_vertices.set(26);
    entry::fxgen_default_scale.set(1.0f);
    entry::fxgen_basic_one.set(1.0f);
    entry::fxgen_basic_rot.set(0.5f);
    entry::fxgen_basic_scale.set(255.0f);
    entry::fxgen_basic_half.set(0.5f);
    for (auto [v, x] : {std::pair{entry::fxgen_ext_one, 1.0f}, {entry::fxgen_ext_base, 1.0f}, {entry::fxgen_ext_rot, 0.5f},
                        {entry::fxgen_ext_unit, 1.0f / 2147483648.0f}, {entry::fxgen_ext_life, 1.0f},
                        {entry::fxgen_ext_eps, 1e-6f}, {entry::fxgen_ext_ext, 1.0f}, {entry::fxgen_ext_mirror, 4.0f},
                        {entry::fxgen_ext_scale, 255.0f}, {entry::fxgen_ext_half, 0.5f}})
        v.set(x);
    entry::fxgen_grid_step.set(1.0f / 3.0f);
    entry::table_blend_one4.set(1.0f);
    entry::frame_weight_one.set(1.0f);
}
}  // namespace fx_generators
