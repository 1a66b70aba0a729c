// Each frame a local player controller points its slot's camera: at the pose the controlled entity
// gives, or at the menu camera while a screen is up. When the slot switches to another entity in
// play the camera glides there instead of cutting: an eased weight blends the position, the field
// of view and (along the shorter arc) the rotation, a ray between the two positions can call the
// glide off, and the object that ray meets is faded while the glide lasts.
#include <algorithm>
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/view_blend.h"
#include "game/frontend/entries.h"

namespace {
using namespace lpc;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 F_VIEW_SET = 0x100;

constexpr VOff VE_CAMERA_POSE = 0x174_vb;   // (entity, position out, rotation out)
constexpr VOff VE_FIELD_OF_VIEW = 0x1B4_vb;
constexpr VOff VE_RAY_TEST = 0x260_vb;      // whether a glide to it checks the line first
constexpr VOff VE_BLENDS_ALLOWED = 0x264_vb;
constexpr Field<float, 124> fade_value;     // of a faded entity
constexpr Field<u32, 128> faded_by;         // the controller fading it, 999 = none

// The local pose: position, then the nine rotation words.
constexpr u32 POSE_POSITION = 0, POSE_ROTATION = 12, POSE_BYTES = 48;

u32 find_entity(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, SKIP_REMOVED);
}

void set_fade(CpuContext& ctx, u32 id, float f, u32 by) {
    if (const u32 e = find_entity(ctx, id)) {
        set(e, faded_by, by);
        set(e, fade_value, f);
    }
}

bool screen_up(CpuContext& ctx, u32 c) {
    const u32 saved = entry::ui_entry_index.get();
    gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, slot));
    const bool up = gcall<entry::ui_screen_flag>(ctx, gcall<entry::ui_current_screen_id>(ctx)) != 0;
    gcall<entry::ui_current_entry_set>(ctx, saved);
    return up;
}

// A new entity to follow: in play, from a previous one and when allowed, the glide starts from the
// pose now on screen (a glide under way is cut where it stands), and the last glide's fade is lifted.
void follow_change(CpuContext& ctx, u32 c) {
    const u32 target = get(c, entity);
    if (get(c, view_id_a) == target) return;
    const bool playing = target != NO_ID && get(c, state) == STATE_PLAYING;
    if (playing && get(c, view_id_a) != NO_ID && get(c, view_blends_allowed) != 0) {
        const float one = entry::view_blend_one.get();
        if (get(c, view_blend_left) > 0.0f) {
            const u32 r = render_ctx_current();
            vec3_put(c + view_position, vec3_at(r + rctx::pos_x.offset));
            mat3_put(c + view_rotation, mat3_at(r + rctx::ROTATION));
            set(c, view_fov, 2.0f * get(r, rctx::half_angle_h));
        }
        set(c, view_blend_left, one);
        set(c, view_blend_length, one);
        set(c, view_ray_pending, u8{1});
        if (get(c, view_faded) != NO_ID) {
            set_fade(ctx, get(c, view_faded), one, NO_ID);
            set(c, view_faded, NO_ID);
        }
    }
    if (!playing) return;
    set(c, view_id_b, get(c, view_id_a));
    set(c, view_id_a, target);
}

// The glide's first frame: the entity may ask for no check, a wall between the two positions calls
// it off (false), an entity the ray meets is the one to fade, and a large turn makes it last longer.
bool glide_first_frame(CpuContext& ctx, u32 c, u32 x, u32 pose, const Quat& qn, const Quat& qo) {
    set(c, view_ray_pending, u8{0});
    if (gcall_virtual(ctx, x, VE_RAY_TEST) == 0) return false;
    const Vec3 from = vec3_at(c + view_position);
    const Vec3 d = vec3_at(pose + POSE_POSITION) - from;
    const float length = std::sqrt(dot3(d, d));
    const Vec3 dir = length != 0.0f ? Vec3{d.x / length, d.y / length, d.z / length} : Vec3{0.0f, 0.0f, 0.0f};
    GuestFrame frame(ctx, query::size + 16);
    const u32 q = frame.at(0), dir_at = frame.at(query::size);
    vec3_put(dir_at, dir);
    gcall<entry::query_init_a>(ctx, q, c + view_position, dir_at, 0u, length);
    const u32 r = gcall<entry::raycast_world_and_objects>(ctx, q);
    if (get(r, qresult::world_hit) != 0) return false;
    const u32 hit = get(r, qresult::object_id);
    if (hit != 0 && (hit == get(c, view_id_b) || hit == get(c, entity))) set(c, view_faded, hit);
    const float angle = view_blend::turn_angle(qn, qo);
    const float threshold = entry::view_angle_threshold.get();
    if (angle > threshold) {
        const float total = get(c, view_blend_left) + (angle - threshold) * entry::view_extra_per_radian.get();
        set(c, view_blend_left, total);
        set(c, view_blend_length, total);
    }
    return true;
}

// One frame of a running glide; returns the field of view to show.
float glide(CpuContext& ctx, u32 c, u32 x, u32 pose, float target_fov) {
    GuestFrame frame(ctx, 32);
    gcall<entry::quat_from_matrix>(ctx, frame.at(0), pose + POSE_ROTATION);
    gcall<entry::quat_from_matrix>(ctx, frame.at(16), c + view_rotation);
    const Quat qn = quat_at(frame.at(0)), qo = quat_at(frame.at(16));
    if (get(c, view_ray_pending) != 0 && !glide_first_frame(ctx, c, x, pose, qn, qo)) {
        set(c, view_blend_left, 0.0f);
        return target_fov;
    }
    const float one = entry::view_blend_one.get();
    const view_blend::Ease ease{entry::view_ease_k1.get(), entry::view_angle_threshold.get(), entry::view_ease_amplitude.get(), one};
    float m = ease.weight(get(c, view_blend_left) / get(c, view_blend_length));
    const Vec3 from = vec3_at(c + view_position), to = vec3_at(pose + POSE_POSITION);
    vec3_put(pose + POSE_POSITION, Vec3{from.x * (one - m) + to.x * m, from.y * (one - m) + to.y * m, from.z * (one - m) + to.z * m});
    mat3_put(pose + POSE_ROTATION, mat3_of_quat(view_blend::slerp(qo, qn, m, one, entry::view_slerp_limit.get())));
    const float old_fov = get(c, view_fov);
    const float fov = m <= 0.0f ? old_fov : m >= one ? target_fov : m * target_fov + (one - m) * old_fov;
    const float left = std::max(0.0f, get(c, view_blend_left) - entry::game_delta.get());
    set(c, view_blend_left, left);
    if (left <= 0.0f) m = one;
    if (get(c, view_faded) != NO_ID) {
        const float f = m == one ? one : entry::view_fade_value.get();
        set_fade(ctx, get(c, view_faded), f, f < one ? get(c, id) : NO_ID);
    }
    return fov;
}
}  // namespace

// a0 controller. The image holds its address.
GUEST_REGION(controller_view_update, 0x089FB4DC, 0x089FB5F0, 0x089FB940, 0x089FB95C, 0x089FBD70) {
    using L = controller_view_update_label;
    switch (const L at = GUEST_LABEL(controller_view_update)) {
    case L::at_089FB4DC:
        break;
    case L::at_089FB5F0:
    case L::at_089FB940:
    case L::at_089FB95C:
    case L::at_089FBD70:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    set(c, flags, get(c, flags) | F_VIEW_SET);
    gcall<entry::render_mode_defaults>(ctx, get(c, slot), 1u);
    GuestFrame frame(ctx, POSE_BYTES);
    const u32 pose = frame.at(0);
    const u32 r = render_ctx_current();
    vec3_put(pose + POSE_POSITION, vec3_at(r + rctx::pos_x.offset));
    mat3_put(pose + POSE_ROTATION, mat3_at(r + rctx::ROTATION));
    float fov = entry::view_default_fov_a.get() * entry::view_default_fov_b.get();
    const bool screen = screen_up(ctx, c);
    follow_change(ctx, c);
    const u32 x = find_entity(ctx, get(c, entity));
    if (x == 0) {
        if (!screen) {
            set(c, flags, get(c, flags) & ~F_VIEW_SET);
            return;
        }
        if (const u32 menu = entry::level_zone_data.get()) {
            // The level's view record hands out the pose of its entry at the controller's spawn pick.
            vec3_put(pose + POSE_POSITION, vec3_at(gcall<entry::nth_active_entry_get>(ctx, menu, get(c, spawn_value))));
            mat3_put(pose + POSE_ROTATION, mat3_at(gcall<entry::nth_active_entry_matrix>(ctx, menu, get(c, spawn_value))));
        }
    } else {
        gcall_virtual(ctx, x, VE_CAMERA_POSE, pose + POSE_POSITION, pose + POSE_ROTATION);
        const float target_fov = gcall_virtual_f(ctx, x, VE_FIELD_OF_VIEW);
        if (get(c, view_blend_left) > 0.0f) {
            fov = glide(ctx, c, x, pose, target_fov);
        } else {
            vec3_put(c + view_position, vec3_at(pose + POSE_POSITION));
            mat3_put(c + view_rotation, mat3_at(pose + POSE_ROTATION));
            set(c, view_fov, target_fov);
            set(c, view_blends_allowed, (u8)(gcall_virtual(ctx, x, VE_BLENDS_ALLOWED) & 0xFFu));
            fov = target_fov;
        }
    }
    gcall<entry::render_ctx_set_position>(ctx, pose + POSE_POSITION);
    gcall<entry::render_ctx_set_view_params>(ctx, pose + POSE_ROTATION);
    gcall<entry::render_ctx_build_view>(ctx, fov, entry::view_blend_one.get());
}

// f0 = the default field of view: the product of the image's two constants, the one every view
// update starts from and the camera actors' base.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_default_fov) {
    ctx.setf(0, entry::view_default_fov_a.get() * entry::view_default_fov_b.get());
}
