// What a camera actor needs around it in a test: the image's values it reads (no shake: the
// shake flags are 0) and render views with unit projection constants, view 0 current.
#pragma once
#include "game/players/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace camera_test {
inline void image_values_put() {
    entry::camera_actor_default_target.set(0u);
    entry::camera_actor_fov_default.set(0.5f);
    // The default field of view is their product: 1.25.
    entry::view_default_fov_a.set(0.5f);
    entry::view_default_fov_b.set(2.5f);
    entry::camera_actor_view_aspect.set(1.0f);
    entry::camera_anim_range_end.set(1.0f);
    entry::camera_free_look_unit.set(1.0f);
    for (const GuestVar<float>* v : {&entry::camera_params_default_rate, &entry::camera_params_default_amplitude,
                                     &entry::camera_params_default_amplitude_z, &entry::camera_params_default_scale,
                                     &entry::camera_params_default_floor, &entry::camera_params_full_weight})
        v->set(1.0f);
}
inline void views_put(u32 count) {
    entry::view_count.set(count);
    for (u32 i = 0; i < count; ++i) {
        const u32 r = render_ctx_record(i);
        set(r, rctx::rect_w, 1.0f);
        set(r, rctx::rect_h, 1.0f);
        set(r, rctx::draw_world, u8{1});
    }
    entry::view_index.set(0);
    entry::view_current.set(render_ctx_record(0));
    for (auto v : {entry::view_unit_h, entry::view_unit_v, entry::view_angle_scale_h, entry::view_angle_scale_v}) v.set(1.0f);
    entry::aspect_rect_denominator.set(1.0f);
    entry::render_tan_scale.set(1.0f);
}
}  // namespace camera_test
