// Render-view records for benchmarks whose guest side runs the real visibility tests: the view
// looks along +z with a 90-degree field each way (identity rotation, tangent 1, secants of 45
// degrees). Callers place the view and add the other fields their path reads.
#pragma once
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"

namespace bench {
inline void view_record_square(u32 r) {
    for (u32 k = 0; k < 3; ++k) wrf(r + rctx::rot(k, k), 1.0f);
    set(r, rctx::tan_h, 1.0f);
    set(r, rctx::sec_h, 1.4142135f);
    set(r, rctx::sec_v, 1.4142135f);
    set(r, rctx::inv_aspect, 1.0f);
}
}  // namespace bench
