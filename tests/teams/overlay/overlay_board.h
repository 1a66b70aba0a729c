// What the board overlay's tests and its benchmark lay out alike (no test framework here): the
// current view, which projects a world point onto a chosen pixel, and the hub's view words.
#pragma once
#include <bit>
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/text/entries.h"
#include "tests/support/image_table.h"

namespace overlay_board {
constexpr float SCREEN_W = 480.0f, SCREEN_H = 272.0f;

// The view terms a projection reads: the whole screen, a unit field of view.
inline void projection_put() {
    const u32 r = render_ctx_record(0);
    set(r, rctx::cot_h, 1.0f);
    set(r, rctx::aspect, 1.0f);
    set(r, rctx::rect_w, 1.0f);
    set(r, rctx::rect_h, 1.0f);
    set(r, rctx::rect_x, 0.0f);
    set(r, rctx::rect_y, 0.0f);
}
// View 0 current: at the origin, looking along +z, over a 480 x 272 screen; the image's
// projection constants (limit 1, centre 0.5).
inline void view_put() {
    image_table_put(entry::project_limit.addr, {std::bit_cast<u32>(1.0f), std::bit_cast<u32>(0.5f)});
    entry::screen_width.set(static_cast<i32>(SCREEN_W));
    entry::screen_height.set(static_cast<i32>(SCREEN_H));
    const u32 r = render_ctx_record(0);
    guest_fill(r, 0, rctx::size);
    for (u32 i = 0; i < 3; ++i) wrf(r + rctx::rot(i, i), 1.0f);
    projection_put();
    entry::view_current.set(r);
}
// The hub record at `h`, the live one: own view, no current team, no view target.
inline void hub_put(u32 h, u32 source, u32 target) {
    guest_fill(h, 0, hub::size);
    set(h, hub::view_mode, 1u);
    set(h, hub::current_team, 999u);
    set(h, hub::source_location, source);
    set(h, hub::target_location, target);
    set(h, hub::view_target, 999u);
    set(h, hub::phase_code, 12);
    entry::manager_singleton.set(h);
}
}  // namespace overlay_board
