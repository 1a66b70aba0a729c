// Test support: the image's case tables of the draw-mode and render-mode setters put in place,
// so the real gfx_set_draw_mode and gfx_set_render_mode run (each mode reaches the case the
// image's table names for it).
#pragma once
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"

namespace render_test {
inline void mode_case_tables_put() {
    using D = gfx_set_draw_mode_label;
    const D cases[8] = {D::at_0894CD7C, D::at_0894CD8C, D::at_0894CD90, D::at_0894CDA8,
                        D::at_0894CDE8, D::at_0894CE14, D::at_0894CE4C, D::at_0894CE64};
    for (u32 m = 0; m < rsb::DRAW_MODES; ++m) image_table_put(entry::draw_mode_cases + 4 * m, {static_cast<u32>(cases[m % 8])});
    using R = gfx_set_render_mode_label;
    const R modes[RENDER_MODES] = {R::at_089439D0, R::at_08943A34, R::at_08943A58,
                                   R::at_08943A84, R::at_08943A08, R::at_089439D0};
    for (u32 m = 0; m < RENDER_MODES; ++m) image_table_put(entry::render_mode_cases + 4 * m, {static_cast<u32>(modes[m])});
}
}  // namespace render_test
