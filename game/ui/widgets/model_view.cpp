// The model-view widget: its constructor and destructors, the model instance it creates from its
// resource key and the one clip it plays on it (as a track filed under the widget's id), the
// per-frame turn, the layout record and the copy, and the draw, which points a camera of the
// widget's own at the model inside the widget's rectangle and then puts every part of the render
// view it borrowed back as it was.
#include "game/ui/widgets/model_view.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/objects/ui_objects.h"

namespace model_view {
Turn turn_from_angles(float cx, float sx, float cy, float sy, float cz, float sz) {
    // The turn about x shared by the first and the last row, each scaled by one of y's terms.
    const float tilt_s = sx * sy, tilt_c = sx * cy;
    return Turn{{cy * cz + tilt_s * sz, tilt_s * cz - cy * sz, cx * sy,  //
                 cx * sz, cx * cz, -sx,                                 //
                 tilt_c * sz - sy * cz, tilt_c * cz + sy * sz, cx * cy}};
}
}  // namespace model_view

namespace {
using namespace model_view;
// The model instance's freeing destructor.
constexpr VOff INSTANCE_DELETE = 0x4_vb;
// The words of a render view record the draw saves and puts back.
constexpr u32 VIEW_WORDS = 9, WINDOW_WORDS = 4;

float angle_at(u32 w, u32 base, u32 axis) { return rdf(w + base + 4 * axis); }
void save_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

// The owned instance destroyed, and the widget left without one.
void release(CpuContext& ctx, u32 w) {
    const u32 m = get(w, model);
    if (m == 0) return;
    gcall_virtual(ctx, m, INSTANCE_DELETE);
    set(w, model, 0u);
}

// The key of the resource an instance is bound to; 0 without one.
u32 bound_key(u32 instance) {
    const u32 def = get(instance, minst::def);
    return def == 0 ? 0u : get(def, mdef::name_hash);
}

// The instance's track filed under `key` (through the parent trees too), or 0.
u32 track_of(u32 instance, u32 key) {
    const u32 node = tree_find(instance + minst::tracks, key, WORD_NODE_LEFT, true);
    return node == 0 ? 0u : get(node, ktnode4::value);
}

bool read_flag(CpuContext& ctx, u32 s, u32 to) {
    GuestFrame frame(ctx, 4);
    const u8 v = stream_flag_in(ctx, s, frame.base());
    wr8(to, v);
    return v != 0;
}
}  // namespace

// a0 widget: an empty content widget of the class: no model, clip or mode but the default one,
// the image's projection terms and camera distance, no turn.
// Found by the type id 1004 it writes at +4 on every way. The content constructor, its only
// call, is found from here, so no call list checks this one.
GUEST_ENTRY_RULE(model_view_widget_init, stores a0+4 0x3EC)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_widget_init) {
    const u32 w = ctx.a0();
    gcall<entry::content_widget_init>(ctx, w);
    set(w, widget::vtable, entry::model_view_widget_vtable.get());
    set(w, widget::type_id, TYPE);
    set(w, model, 0u);
    set(w, model_key, 0u);
    set(w, anim_key, 0u);
    set(w, anim_mode, DEFAULT_MODE);
    set(w, fov_numerator, entry::model_view_fov_numerator.get());
    set(w, fov_denominator, entry::model_view_fov_denominator.get());
    const float camera[3] = {0.0f, 0.0f, entry::model_view_camera_distance.get()};
    for (u32 i = 0; i < 3; ++i) {
        wrf(w + camera_pos + 4 * i, camera[i]);
        wrf(w + angles + 4 * i, 0.0f);
        wrf(w + spin + 4 * i, 0.0f);
    }
    set(w, scene_flag, u8{0});
    set(w, alt_projection, u8{0});
    set(w, screen_aspect, u8{0});
}

// The class table, whose address the constructor stores, holds the two destructors first and
// the update fifth, where every widget table keeps them.
GUEST_ENTRY_RULE(model_view_destroy, table model_view_widget_vtable 0x00)
// a0 widget: the model goes with its own freeing destructor, then the content and base parts.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_destroy) {
    const u32 w = ctx.a0();
    set(w, widget::vtable, entry::model_view_widget_vtable.get());
    release(ctx, w);
    gcall<entry::content_widget_destroy>(ctx, w);
}

// a0 widget: destroyed as above, then its storage freed.
GUEST_ENTRY_RULE(model_view_destroy_and_free, table model_view_widget_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_destroy_and_free) {
    const u32 w = ctx.a0();
    gcall<entry::model_view_destroy>(ctx, w);
    gcall<entry::cxx_operator_delete>(ctx, w);
}

// a0 widget: the owned instance destroyed, if there is one.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_release_model) { release(ctx, ctx.a0()); }

// a0 widget: a fresh instance for the resource key, playing the widget's clip. Without a key the
// widget only lets go of its old instance, so asking again costs nothing.
// The update calls the base update and then this, when the widget has no model; the turn after it
// calls nothing.
GUEST_ENTRY_RULE(model_view_load_model, call model_view_update 2, call model_view_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_load_model) {
    const u32 w = ctx.a0();
    release(ctx, w);
    const u32 key = get(w, model_key);
    if (key == 0) return;
    const u32 m = gcall<entry::cxx_operator_new>(ctx, minst::size);
    gcall<entry::model_instance_construct>(ctx, m, key);
    set(w, model, m);
    if (const u32 clip = get(w, anim_key); clip != 0) gcall<entry::model_view_play_anim>(ctx, w, clip, get(w, anim_mode));
}

// a0 widget, a1 resource key: kept for the next load; an existing instance bound to another
// resource is bound to this one in place.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_set_model) {
    const u32 w = ctx.a0(), key = ctx.a1();
    set(w, model_key, key);
    const u32 m = get(w, model);
    if (m != 0 && bound_key(m) != key) gcall<entry::model_instance_set_resource>(ctx, m, key, 0u, 0u);
}

// a0 widget, a1 clip name hash, a2 mode word: kept for the next load, and played now when the
// widget has its instance.
// The preview's pose step ends by handing the pose to the widget.
GUEST_ENTRY_RULE(model_view_set_anim, call preview_pose_set -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_set_anim) {
    const u32 w = ctx.a0(), clip = ctx.a1(), mode = ctx.a2();
    set(w, anim_key, clip);
    set(w, anim_mode, mode);
    if (get(w, model) != 0) gcall<entry::model_view_play_anim>(ctx, w, clip, mode);
}

// a0 widget, a1 clip name hash, a2 mode word. The clip runs as the instance's track under the
// widget's id: a track of another clip there is stopped and a new one started; the same clip
// under another mode is restarted in place; the same clip and mode is left playing.
// The clip setter's one call, made when the widget has its instance.
GUEST_ENTRY_RULE(model_view_play_anim, call model_view_set_anim 1, call model_view_set_anim -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_play_anim) {
    const u32 w = ctx.a0(), clip = ctx.a1(), mode = ctx.a2();
    const u32 m = get(w, model);
    if (m == 0) return;
    const u32 key = get(w, widget::id);
    if (const u32 track = track_of(m, key); track != 0) {
        if (get(track, atrack::clip_key) == clip) {
            if (get(track, aitem::flags) != mode) {
                gcall<entry::anim_track_request_state>(ctx, track, TRACK_STOP);
                set(track, aitem::flags, mode);
                gcall<entry::anim_track_request_state>(ctx, track, TRACK_PLAY);
            }
            return;
        }
        gcall<entry::anim_stop_by_key>(ctx, m, key);
    }
    const u32 started = gcall<entry::anim_track_start>(ctx, m, key, mode, 0u, clip, 0u, 0u);
    if (started != 0) gcall<entry::anim_track_request_state>(ctx, started, TRACK_PLAY);
}

// a0 widget, f12 frame time in seconds: the base update, a model made when there is none yet,
// then the turn, whether the widget is shown or not (the angles are never wrapped).
GUEST_ENTRY_RULE(model_view_update, table model_view_widget_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_update) {
    const u32 w = ctx.a0();
    const float dt = ctx.getf(12);
    gcall<entry::widget_update>(ctx, w, dt);
    if (get(w, model) == 0) gcall<entry::model_view_load_model>(ctx, w);
    for (u32 i = 0; i < 3; ++i) wrf(w + angles + 4 * i, angle_at(w, angles, i) + angle_at(w, spin, i) * dt);
}

// a0 widget, a1 source model view: the Widget part, then the camera, projection, turn and the
// model and clip keys. The instance and the three flag bytes stay the widget's own; the copy
// makes its instance at its next update.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_copy_from) {
    const u32 w = ctx.a0(), src = ctx.a1();
    gcall<entry::widget_copy_from>(ctx, w, src);
    set(w, fov_numerator, get(src, fov_numerator));
    set(w, fov_denominator, get(src, fov_denominator));
    for (u32 i = 0; i < 3; ++i) {
        wrf(w + camera_pos + 4 * i, rdf(src + camera_pos + 4 * i));
        wrf(w + angles + 4 * i, rdf(src + angles + 4 * i));
    }
    set(w, model_key, get(src, model_key));
    set(w, anim_key, get(src, anim_key));
    set(w, anim_mode, get(src, anim_mode));
    for (u32 i = 0; i < 3; ++i) wrf(w + spin + 4 * i, rdf(src + spin + 4 * i));
}

// a0 widget, a1 stream, a2 parent, a3 record version: the content record, then the class's own
// fields as the version has them, then the children. Any instance the widget had is destroyed.
// A version-0 record without a model key carries no clip words, and the old ones stay.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_load) {
    const u32 w = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), version = ctx.a3();
    gcall<entry::content_widget_read>(ctx, w, s, parent, (u32)-1);
    release(ctx, w);
    const u32 key = stream_word(ctx, s);
    set(w, model_key, key);
    if (version != 0 || key != 0) {
        set(w, anim_key, stream_word(ctx, s));
        set(w, anim_mode, stream_word(ctx, s));
    }
    wr32(fov_numerator.at(w), stream_word(ctx, s));
    wr32(fov_denominator.at(w), stream_word(ctx, s));
    for (u32 i = 0; i < 3; ++i) wr32(w + camera_pos + 4 * i, stream_word(ctx, s));
    for (u32 i = 0; i < 3; ++i) wr32(w + angles + 4 * i, stream_word(ctx, s));
    if (version >= 2)
        for (u32 i = 0; i < 3; ++i) wr32(w + spin + 4 * i, stream_word(ctx, s));
    if (version >= 3) {
        stream_flag(ctx, s);  // a flag of the record that nothing reads
    }
    if (version >= 4) {
        read_flag(ctx, s, alt_projection.at(w));
        read_flag(ctx, s, screen_aspect.at(w));
    }
    gcall<entry::widget_read_children>(ctx, w, s, w);
}

// v0 the render view the current UI entry draws into (signed), -1 without an entry array. An
// entry index past the count names no entry either, and answers -1 as well.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_current_entry_view) {
    const u32 first = entry::ui_entries.get(), i = entry::ui_entry_index.get();
    ctx.v0() = first == 0 || i >= entry::ui_entry_count.get() ? u32(-1) : u32(get(first + i * ui_entry::size, ui_entry::view_index));
}

// a0 widget, a1 draw state (not read), a2 rectangle {x0, y0, x1, y1} in screen pixels. The
// model is drawn at the origin, seen from the widget's camera through a window that puts the
// view inside the rectangle; the view the entry draws into is borrowed for it, and its
// position, view record, window, projection, effect group and the device's model bytes and
// depth writes are all put back afterwards, as is the view that was current before.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_draw) {
    const u32 w = ctx.a0(), rect = ctx.a2();
    const u32 m = get(w, model);
    if (m == 0 || (get(w, widget::flags) & widget::WF_HIDDEN_BY_CONDITION) != 0) return;

    const u32 previous = entry::view_index.get();
    render_view_select(gcall<entry::ui_current_entry_view>(ctx));
    const u8 saved_group = get(render_ctx_current(), rctx::view_tag);
    gcall<entry::render_ctx_set_view_tag>(ctx, (u32)(i32)(i8)(u8)entry::ui_entry_index.get());
    gcall<entry::gfx_reset_render_mode>(ctx);
    gcall<entry::gfx_depth_test_enable>(ctx);

    // The window, in the view's units, that covers the rectangle.
    const float unit = entry::model_view_unit.get();
    const float x0 = rdf(rect), y0 = rdf(rect + 4), x1 = rdf(rect + 8), y1 = rdf(rect + 12);
    const float width_px = std::fabs(x1 - x0), height_px = std::fabs(y1 - y0);
    const float k = entry::aspect_rect_denominator.get() * entry::model_view_aspect.get() * (width_px / height_px);
    const float wide = k * height_px;
    const float per_x = unit / i32_to_f32(entry::screen_width.get()), per_y = unit / i32_to_f32(entry::screen_height.get());
    const float window[WINDOW_WORDS] = {wide * per_x, height_px * per_y,
                                        (x0 - (wide - width_px) * entry::model_view_centre.get()) * per_x, y0 * per_y};

    GuestFrame frame(ctx, 4 * (3 + 2 * VIEW_WORDS + 2 * WINDOW_WORDS + 3 + VIEW_WORDS));
    const u32 saved_pos = frame.at(0), saved_view = frame.at(12), saved_window = saved_view + 4 * VIEW_WORDS;
    const u32 window_at = saved_window + 4 * WINDOW_WORDS, dir = window_at + 4 * WINDOW_WORDS;
    const u32 basis = dir + 12, orientation = basis + 4 * VIEW_WORDS;
    const u32 r = render_ctx_current();
    save_words(saved_pos, r + rctx::pos_x.offset, 3);
    save_words(saved_view, r + rctx::ROTATION, VIEW_WORDS);
    save_words(saved_window, r + rctx::VIEW_RECT, WINDOW_WORDS);

    // The camera: at the widget's place, looking along z.
    gcall<entry::render_ctx_set_position>(ctx, w + camera_pos);
    vec3_put(dir, Vec3{0.0f, 0.0f, unit});
    gcall<entry::basis_from_direction>(ctx, basis, dir);
    gcall<entry::render_ctx_set_view_params>(ctx, basis);
    for (u32 i = 0; i < WINDOW_WORDS; ++i) wrf(window_at + 4 * i, window[i]);
    gcall<entry::render_ctx_set_words60>(ctx, window_at);

    // The projection; the view's own angle is rebuilt afterwards.
    const float doubled = 2.0f * get(render_ctx_current(), rctx::half_angle_h);
    const float factor = get(w, screen_aspect) != 0 ? unit / k : unit;
    const float angle = get(w, fov_numerator) / get(w, fov_denominator);
    if (get(w, alt_projection) != 0)
        gcall<entry::render_ctx_build_view_v>(ctx, angle, factor);
    else
        gcall<entry::render_ctx_build_view>(ctx, angle, factor);
    gcall<entry::gfx_apply_view>(ctx);

    // The model's orientation: each row of the frame facing back along z, turned by the angles.
    vec3_put(dir, Vec3{0.0f, 0.0f, -unit});
    gcall<entry::basis_from_direction>(ctx, basis, dir);
    float cs[3], sn[3];
    for (u32 i = 0; i < 3; ++i) {
        const float a = angle_at(w, angles, i);
        cs[i] = gcall_f<entry::libc_cosf>(ctx, a);
        sn[i] = gcall_f<entry::libc_sinf>(ctx, a);
    }
    const Turn n = turn_from_angles(cs[0], sn[0], cs[1], sn[1], cs[2], sn[2]);
    for (u32 axis = 0; axis < 3; ++axis)
        for (u32 c = 0; c < 3; ++c) {
            float v = 0.0f;
            for (u32 j = 0; j < 3; ++j) v += n.m[3 * j + c] * rdf(basis + 4 * (3 * axis + j));
            wrf(orientation + 4 * (3 * axis + c), v);
        }

    // The device's state around the model.
    const u8 saved_a = entry::model_draw_byte_a.get();
    entry::model_draw_byte_a.set(1);
    const u8 saved_b = entry::model_draw_byte_b.get();
    const u32 block = entry::render_state_block;
    if (get(block, rsb::depth_write) == 0) gcall<entry::gfx_set_depth_write>(ctx, block, 1u);
    const bool scene = get(w, scene_flag) != 0;
    if (scene) gcall<entry::render_environment_draw>(ctx, entry::render_environment.get());
    entry::ui_model_draw_byte.set(1);
    gcall<entry::model_instance_set_transform>(ctx, m, u32{entry::vec3_zero}, orientation, PASS_FLAGS,
                                               entry::frame_time.get());
    entry::ui_model_draw_byte.set(0);
    if (scene) gcall<entry::fx_manager_draw>(ctx);
    if (get(block, rsb::depth_write) != 0) gcall<entry::gfx_set_depth_write>(ctx, block, 0u);

    // Everything borrowed, back as it was.
    entry::model_draw_byte_a.set(saved_a);
    entry::model_draw_byte_b.set(saved_b);
    gcall<entry::render_ctx_set_words60>(ctx, saved_window);
    gcall<entry::render_ctx_build_view>(ctx, doubled, unit);
    gcall<entry::render_ctx_set_position>(ctx, saved_pos);
    gcall<entry::render_ctx_set_view_params>(ctx, saved_view);
    gcall<entry::gfx_apply_view>(ctx);
    gcall<entry::gfx_reset_render_mode>(ctx);
    gcall<entry::render_ctx_set_view_tag>(ctx, (u32)saved_group);
    render_view_select(previous);
}
