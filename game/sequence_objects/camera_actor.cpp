// The camera actor (kind 0): construction, its start, the shake blend it is told to make, the
// camera animation and look-at target sequence events hand it, the pose it computes each frame
// (track or look-at, then animation offset, shake and free look) and the step that gives the
// active camera's pose and field of view to the render view.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/spline_path.h"
#include "game/models/entries.h"
#include "game/players/entries.h"
#include "game/render/render_context.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/sound/service/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
using Mat = float[3][3];
// The node's byte set while its start holds the view (the playback's field).
constexpr Field<u8, 212> node_took_view;
// A track flag: cameras take their roll from this track's rotation.
constexpr u32 CAMERA_ROLL = 0x4;

void mat_read(u32 at, Mat m) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) m[r][c] = rdf(at + 4 * (3 * r + c));
}
void mat_write(u32 at, const Mat m) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) wrf(at + 4 * (3 * r + c), m[r][c]);
}
// The matrix at `at` becomes (that matrix)·e.
void mat_mul_right(u32 at, const Mat e) {
    Mat m, out;
    mat_read(at, m);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) {
            float s = 0.0f;
            for (u32 k = 0; k < 3; ++k) s += m[r][k] * e[k][c];
            out[r][c] = s;
        }
    mat_write(at, out);
}
// The turn about y, then x, then z, with the angles in radians.
void euler(CpuContext& ctx, float x, float y, float z, Mat e) {
    const auto sin_ = [&](float a) { return gcall_f<entry::libc_sinf>(ctx, a); };
    const auto cos_ = [&](float a) { return gcall_f<entry::libc_cosf>(ctx, a); };
    const float cx = cos_(x), sx = sin_(x), cy = cos_(y), sy = sin_(y), cz = cos_(z), sz = sin_(z);
    const Mat m = {{cy * cz + sy * sx * sz, sy * sx * cz - cy * sz, sy * cx},
                   {cx * sz, cx * cz, -sx},
                   {cy * sx * sz - sy * cz, sy * sz + cy * sx * cz, cx * cy}};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) e[r][c] = m[r][c];
}
// The roll about z that the matrix holds when it is read as turns about y, x, then z.
float roll_of(CpuContext& ctx, const Mat m) {
    const auto atan2_ = [&](float a, float b) { return gcall_f<entry::libc_atan2f>(ctx, a, b); };
    if (-m[1][2] < 1.0f && m[1][2] < 1.0f) return atan2_(m[1][0], m[1][1]);
    if (m[1][2] >= 1.0f) return atan2_(m[2][0], m[0][0]);
    return atan2_(m[0][1], m[2][1]);
}

u32 node_of(u32 a) { return get(a, sactor::node); }
float node_clock(u32 a) { return get(node_of(a), cutscene::elapsed); }
u32 track_at(u32 a, i32 i) {
    const u32 tracks = get(a, sactor::tracks);
    return tracks != 0 && i >= 0 && (u32)i < get(a, sactor::track_count) ? rd32(tracks + 4 * (u32)i) : 0u;
}
// The current track and the one after it (0 past the end).
u32 current_track(u32 a) { return track_at(a, get(a, sactor::track_index)); }
u32 following_track(u32 a) { return track_at(a, get(a, sactor::track_index) + 1); }

// The clip of `text`'s name hash in the current resource registry, its parents too; 0 without.
u32 find_clip(CpuContext& ctx, u32 text) {
    const u32 reg = entry::current_model_registry.get();
    if (reg == 0) return 0;
    const u32 key = gcall<entry::hash_path>(ctx, text);
    return gcall<entry::keyed_tree_find_v112>(ctx, reg + mreg::clips, key, 1u);
}

// Entry `index` of a name table (entry 0 for an index outside it), or 0 for a table without
// entries.
u32 table_entry(u32 table, i32 index) {
    const u32 entries = get(table, string_pool::entries);
    const i32 cap = (i32)get(table, string_pool::capacity);
    if (entries == 0 || cap <= 0) return 0;
    const u32 i = index < 0 || index >= cap ? 0u : (u32)index;
    return entries + heap_string::record_size * i;
}

void shake_defaults(CpuContext& ctx, u32 a) {
    for (const u32 off : {camactor::default_shake, camactor::target_shake, camactor::previous_shake})
        gcall<entry::camera_params_init>(ctx, a + off);
}

// The animation offset: the clip's track 0 at the normalised time moves the camera in its own
// frame and turns it.
void apply_animation(CpuContext& ctx, u32 a, u32 clip_rec) {
    const float clock = node_clock(a);
    float t = get(a, camactor::anim_time) + (clock - get(a, camactor::anim_clock));
    set(a, camactor::anim_clock, clock);
    const float len = get(clip_rec, clip::duration);
    // Looping wraps into (0, L]; a length of 0 or below never wraps (repeated subtraction would
    // not end for a negative length).
    if (len > 0.0f && (get(a, camactor::anim_mode) & camactor::MODE_LOOP) != 0 && t > len) {
        t = std::fmod(t, len);
        if (t <= 0.0f) t += len;
    }
    set(a, camactor::anim_time, t);
    float n = len != 0.0f ? t / len : t;
    if (!(n >= 0.0f)) n = 0.0f;
    const float top = entry::camera_anim_range_end.get();
    if (n > top) n = top;
    GuestFrame frame(ctx, 32);
    const u32 p = frame.at(0), q = frame.at(16);
    guest_fill(p, 0, 32);
    wrf(q + 12, 1.0f);
    gcall<entry::anim_decode_packed_keys>(ctx, clip_rec, 0u, p, q, n);
    const float x = rdf(q), y = rdf(q + 4), z = rdf(q + 8), w = rdf(q + 12);
    const Mat qm = {{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w},
                    {2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w},
                    {2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y}};
    Mat r;
    mat_read(a + sactor::rotation, r);
    for (u32 i = 0; i < 3; ++i) {
        float s = 0.0f;
        for (u32 k = 0; k < 3; ++k) s += r[i][k] * rdf(p + 4 * k);
        wrf(a + sactor::position + 4 * i, rdf(a + sactor::position + 4 * i) + s);
    }
    mat_mul_right(a + sactor::rotation, qm);
}

void look_at(CpuContext& ctx, u32 a, u32 target, u32 cur, u32 next) {
    GuestFrame frame(ctx, 48);
    const u32 dir = frame.at(0), roll_m = frame.at(12);
    float d[3], dd = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        d[i] = rdf(target + sactor::position + 4 * i) - rdf(a + sactor::position + 4 * i);
        dd += d[i] * d[i];
    }
    if (!(d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f)) {
        if (dd != 0.0f) {
            const float len = std::sqrt(std::fabs(dd));
            for (float& c : d) c /= len;
        }
        for (u32 i = 0; i < 3; ++i) wrf(dir + 4 * i, d[i]);
        gcall<entry::basis_from_direction>(ctx, a + sactor::rotation, dir);
    }
    if (cur == 0 || (get(cur, spline_path::flags) & CAMERA_ROLL) == 0) return;
    gcall<entry::spline_path_orientation_blend>(ctx, cur, roll_m, next, node_clock(a));
    Mat m, e;
    mat_read(roll_m, m);
    euler(ctx, 0.0f, 0.0f, roll_of(ctx, m), e);
    mat_mul_right(a + sactor::rotation, e);
}
}  // namespace

// a0 = actor, a1 = sequence node: the camera part on the base, with the image's default target
// name, field of view and shakes; the factory stores the final class table afterwards.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_actor_ctor) {
    const u32 a = ctx.a0(), node = ctx.a1();
    gcall<entry::scene_actor_ctor>(ctx, a, node, (u32)sactor::KIND_CAMERA);
    set(a, cut_actor::vtable, u32{entry::camera_actor_base_vtable});
    guest_fill(a + camactor::target_name, 0, heap_string::record_size);
    heap_string_set(ctx, a + camactor::target_name, entry::camera_actor_default_target.get());
    set(a, camactor::target, 0u);
    set(a, camactor::base_fov, entry::camera_actor_fov_default.get());
    set(a, camactor::fov, entry::camera_actor_fov_default.get());
    set(a, camactor::anim, 0u);
    set(a, camactor::anim_time, 0.0f);
    set(a, camactor::anim_clock, 0.0f);
    set(a, camactor::anim_mode, 0u);
    shake_defaults(ctx, a);
    for (const u32 off : {camactor::blend_start.offset, camactor::blend_end.offset, camactor::y_limit.offset, camactor::x_limit.offset,
                          camactor::default_y_limit.offset, camactor::default_x_limit.offset})
        wrf(a + off, 0.0f);
    set(a, camactor::free_look_flags, 0u);
    set(a, camactor::base_fov, gcall_f<entry::camera_default_fov>(ctx));
}

// a0 = actor: the camera's start. Base start, the field of view back, the target found by name,
// offered as the active camera, shakes and animation reset, the free-look angles zeroed and the
// angle limits restored.
GUEST_ENTRY_RULE(camera_actor_reset, calls * node_find_child_by_name sequence_node_set_active_camera * *)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_actor_reset) {
    const u32 a = ctx.a0(), node = node_of(a);
    gcall<entry::scene_actor_reset>(ctx, a);
    set(a, camactor::fov, get(a, camactor::base_fov));
    const u32 name = get(a + camactor::target_name, heap_string::data);
    const bool named = name != 0 && rd8(name) != 0;
    set(a, camactor::target, named && node != 0 ? gcall<entry::node_find_child_by_name>(ctx, node, name) : 0u);
    if (node != 0 && get(node, cutscene::active_camera) == 0) gcall<entry::sequence_node_set_active_camera>(ctx, node, a);
    set(a, camactor::blend_start, 0.0f);
    set(a, camactor::blend_end, 0.0f);
    gcall<entry::camera_params_copy>(ctx, a + camactor::target_shake, a + camactor::default_shake);
    gcall<entry::camera_params_copy>(ctx, a + camactor::previous_shake, a + camactor::target_shake);
    set(a, camactor::anim, 0u);
    guest_fill(entry::camera_offset_angles, 0, 12);
    set(a, camactor::y_limit, get(a, camactor::default_y_limit));
    set(a, camactor::x_limit, get(a, camactor::default_x_limit));
}

// a0 = actor, a1 = shake record, f12 = duration: a blend from the shake in effect now to the new
// one, over the duration from the actor's time.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_actor_blend_params) {
    const u32 a = ctx.a0(), params = ctx.a1();
    const float duration = ctx.getf(12), t = get(a, sactor::time);
    gcall<entry::camera_params_copy>(ctx, a + camactor::previous_shake, a + camactor::target_shake);
    gcall<entry::camera_params_copy>(ctx, a + camactor::target_shake, params);
    set(a, camactor::blend_start, t);
    set(a, camactor::blend_end, t + duration);
}

// a0 = actor, a1 = animation index (-1: none), a2 = mode, f12 = offset: the camera animation of
// that entry of the node's animation names, timed from the sequence clock less the offset.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_actor_play_anim) {
    const u32 a = ctx.a0(), mode = ctx.a2(), node = node_of(a);
    const i32 index = (i32)ctx.a1();
    const float offset = ctx.getf(12), clock = node_clock(a);
    set(a, camactor::anim_mode, mode);
    set(a, camactor::anim, 0u);
    set(a, camactor::anim_time, clock - offset);
    set(a, camactor::anim_clock, clock);
    if (index == -1) return;
    const u32 e = table_entry(cutscene::pool(node, 2), index);
    const u32 text = e != 0 ? get(e, heap_string::data) : 0u;
    if (text == 0) return;
    set(a, camactor::anim, find_clip(ctx, text));
}

// a0 = actor, a1 = actor name or 0: the actor of the node to look at.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_actor_set_target) {
    const u32 a = ctx.a0(), name = ctx.a1();
    set(a, camactor::target, name != 0 ? gcall<entry::node_find_child_by_name>(ctx, node_of(a), name) : 0u);
}

// a0 = actor: while the node holds the view and the takeover is on, the pose goes to the current
// view, its field of view to the first view, and the sound listeners are updated after that.
GUEST_ENTRY_RULE(camera_actor_apply, calls render_ctx_set_position render_ctx_set_view_params render_ctx_build_view *)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_actor_apply) {
    const u32 a = ctx.a0(), node = node_of(a);
    if (node == 0 || get(node, node_took_view) == 0 || entry::draw_override.get() == 0) return;
    gcall<entry::render_ctx_set_position>(ctx, a + sactor::position);
    gcall<entry::render_ctx_set_view_params>(ctx, a + sactor::rotation);
    if (entry::view_count.get() != 0 && entry::view_index.get() != 0) render_view_select(0);
    gcall<entry::render_ctx_build_view>(ctx, get(a, camactor::fov), entry::camera_actor_view_aspect.get());
    gcall<entry::sound_listeners_update>(ctx);
}

// a0 = actor, f12 = frame step: the camera's pose for this frame.
GUEST_ENTRY_RULE(camera_actor_update, call camera_actor_frame 1, call camera_actor_frame -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_actor_update) {
    const u32 a = ctx.a0();
    const float dt = ctx.getf(12);
    if (get(a, sactor::track_count) == 0 || get(a, sactor::tracks) == 0) return;
    gcall<entry::scene_actor_update>(ctx, a, dt);
    const u32 cur = current_track(a), next = following_track(a);
    const u32 target = get(a, camactor::target);
    const bool valid = target != 0 && get(target, sactor::track_count) != 0;
    const u32 anim = get(a, camactor::anim);
    if (valid && (anim == 0 || (get(a, camactor::anim_mode) & camactor::MODE_KEEP_LOOKING) != 0))
        look_at(ctx, a, target, cur, next);
    else if (get(a, sactor::pose_frozen) == 0 && cur != 0)
        gcall<entry::spline_path_orientation_blend>(ctx, cur, a + sactor::rotation, next, get(a, sactor::time));
    if (anim != 0) apply_animation(ctx, a, anim);
    const float t = get(a, sactor::time);
    const float v = cur != 0 ? gcall_f<entry::actor_track_value_at_time>(ctx, cur, t) : 0.0f;
    const float start = get(a, camactor::blend_start), end = get(a, camactor::blend_end);
    GuestFrame frame(ctx, camactor::SHAKE_SIZE);
    u32 params = a + camactor::target_shake;
    if (!(t > end)) {
        if (t <= start) {
            params = a + camactor::previous_shake;
        } else {
            params = frame.at(0);
            gcall<entry::camera_params_init>(ctx, params);
            gcall<entry::camera_params_blend>(ctx, params, a + camactor::previous_shake, a + camactor::target_shake,
                                              (t - start) / (end - start));
        }
    }
    gcall<entry::camera_params_apply_shake>(ctx, params, a + sactor::rotation, t, v);
    if ((get(a, camactor::free_look_flags) & camactor::FREE_LOOK) == 0) return;
    const float k = entry::camera_free_look_unit.get();
    const u32 ang = entry::camera_offset_angles;
    const auto clamp = [](float v, float limit) {
        if (v < -limit) v = -limit;
        if (v > limit) v = limit;
        return v;
    };
    const float ax = clamp(rdf(ang), get(a, camactor::x_limit) * k), ay = clamp(rdf(ang + 4), get(a, camactor::y_limit) * k);
    wrf(ang, ax);
    wrf(ang + 4, ay);
    wrf(ang + 8, 0.0f);
    Mat e;
    euler(ctx, ax, ay, 0.0f, e);
    mat_mul_right(a + sactor::rotation, e);
}

// a0 = actor, f12 = frame step: the camera's frame; the node's active camera hands its view over.
GUEST_ENTRY_RULE(camera_actor_frame, calls * camera_actor_apply)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_actor_frame) {
    const u32 a = ctx.a0();
    gcall<entry::camera_actor_update>(ctx, a, ctx.getf(12));
    const u32 node = node_of(a);
    if (node != 0 && get(node, cutscene::active_camera) == a) gcall<entry::camera_actor_apply>(ctx, a);
}

// a0 = actor: the camera's destructor, the target name released before the base's.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_actor_destroy) {
    const u32 a = ctx.a0();
    set(a, cut_actor::vtable, u32{entry::camera_actor_base_vtable});
    heap_string_release(ctx, a + camactor::target_name);
    gcall<entry::scene_actor_destroy>(ctx, a);
    ctx.v0() = a;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_actor_delete) {
    const u32 a = ctx.a0();
    gcall<entry::camera_actor_destroy>(ctx, a);
    gcall<entry::cxx_operator_delete>(ctx, a);
    ctx.v0() = a;
}
// The camera's answer to the query the base answers otherwise.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_actor_query_8) { ctx.v0() = 8; }

// ---- The camera's two class tables (the intermediate one and the one the factory stores), filled
// by our code at start. Known places as the base's: the destructors, release, playback's four
// (the camera's own start and frame step; post-start and stop are the base's), the camera
// question and the loader's record reader and writer; the others are not fixed yet.
GUEST_TABLE_SLOT(camera_actor_base_vtable, 0x00, camera_actor_destroy)
GUEST_TABLE_SLOT(camera_actor_base_vtable, 0x04, camera_actor_delete)
GUEST_TABLE_SLOT(camera_actor_base_vtable, 0x08, scene_actor_method_none)
GUEST_TABLE_SLOT(camera_actor_base_vtable, 0x0C, camera_actor_reset)
GUEST_TABLE_SLOT(camera_actor_base_vtable, 0x10, scene_actor_method_none)
GUEST_TABLE_SLOT(camera_actor_base_vtable, 0x14, scene_actor_release_body)
GUEST_TABLE_SLOT(camera_actor_base_vtable, 0x18, camera_actor_frame)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x2C)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x34)
GUEST_TABLE_SLOT(camera_actor_base_vtable, 0x38, scene_actor_is_camera)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x4C)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x50)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x54)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_base_vtable, 0x58)
GUEST_TABLE_SLOT(camera_actor_base_vtable, 0x5C, param_block_actor_read_file)
GUEST_TABLE_SLOT(camera_actor_base_vtable, 0x60, param_block_actor_write)
GUEST_TABLE_SLOT(camera_actor_vtable, 0x00, camera_actor_destroy)
GUEST_TABLE_SLOT(camera_actor_vtable, 0x04, camera_actor_delete)
GUEST_TABLE_SLOT(camera_actor_vtable, 0x08, scene_actor_method_none)
GUEST_TABLE_SLOT(camera_actor_vtable, 0x0C, camera_actor_reset)
GUEST_TABLE_SLOT(camera_actor_vtable, 0x10, scene_actor_method_none)
GUEST_TABLE_SLOT(camera_actor_vtable, 0x14, scene_actor_release_body)
GUEST_TABLE_SLOT(camera_actor_vtable, 0x18, camera_actor_frame)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x2C)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x34)
GUEST_TABLE_SLOT(camera_actor_vtable, 0x38, scene_actor_is_camera)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x4C)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x50)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x54)
GUEST_TABLE_SLOT_UNKNOWN(camera_actor_vtable, 0x58)
GUEST_TABLE_SLOT(camera_actor_vtable, 0x5C, param_block_actor_read_file)
GUEST_TABLE_SLOT(camera_actor_vtable, 0x60, param_block_actor_write)
