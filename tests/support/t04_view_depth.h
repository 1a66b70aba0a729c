// Which view the view set-up applied last, read from what it leaves behind: every view gets a
// depth range of its own, so the depth coefficient the set-up computes names the view.
#pragma once
#include <cstring>
#include <string>
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "tests/support/image_table.h"

namespace t04 {
constexpr u32 VIEWS = 4;
inline float view_far(u32 i) { return 1.0f + (float)(1u << i); }

// The image's projection constant as 1, and view i's depth range from 1 to 1 + 2^i.
inline void view_depths_put() {
    const float k = 1.0f;
    u32 w;
    std::memcpy(&w, &k, 4);
    image_table_put(entry::projection_k.addr, &w, 1);
    for (u32 i = 0; i < VIEWS; ++i) {
        set(render_ctx_record(i), rctx::near, 1.0f);
        set(render_ctx_record(i), rctx::far, view_far(i));
    }
}

// "applied N" for the view whose range the coefficient came from ("applied none" when nothing
// was applied since the last look); the coefficient is cleared for the next look.
inline std::string applied_note() {
    const float a = entry::depth_coeff_a.get();
    entry::depth_coeff_a.set(0.0f);
    for (u32 i = 0; i < VIEWS; ++i) {
        const float far = view_far(i), near = 1.0f;
        if (a == (far + near) * (1.0f / (far - near))) return "applied " + std::to_string(i);
    }
    return a == 0.0f ? "applied none" : "applied ?";
}
}  // namespace t04
