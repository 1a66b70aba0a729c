// The first steps of every player control's frame: the view of the entity's controlling player is
// made current, the entity's input is polled or held, the control tunables are loaded; and the
// two per-frame view queries on the held target: is it inside the view window, and how much the
// look rates slow while the screen centre passes over it.
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/console/input/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"
#include "game/frontend/entries.h"

namespace {
using namespace controllable;

constexpr u32 NO_ID = 999;
constexpr u32 PLAYER_VIEW_INDEX = 92;  // in the player object of the global table

// The three pairs of mode-dependent tunables, by session value.
constexpr u32 MODE_HASHES[3][2] = {{0x04AA64E6u, 0xFBE9FED4u}, {0x93C514CBu, 0xB985EB39u}, {0x04ABC1CFu, 0xFBEB5BBDu}};
constexpr u32 TUNABLE_340 = 0x31164579u;
constexpr u32 TUNABLES_344[4] = {0x8BE4B162u, 0x6A4D7CB3u, 0x93416B86u, 0x4593D866u};

// Look slowdown properties.
constexpr u32 LOOK_FACTOR_A = 0x4EE3ECA3u, LOOK_FACTOR_B = 0x2575DF94u, LOOK_OUTER = 0x274323A6u, LOOK_INNER = 0xFD266101u;

float lookup(CpuContext& ctx, u32 props, u32 hash, float fallback) {
    return gcall_f<entry::param_get_float>(ctx, props, hash, fallback);
}

Vec3 view_position(u32 v) { return vec3_at(v + rctx::pos_x.offset); }
// Column c of the view's rotation: 0 and 1 are the frame's axes, 2 the view axis.
Vec3 view_column(u32 v, u32 c) { return Vec3{rdf(v + rctx::rot(0, c)), rdf(v + rctx::rot(1, c)), rdf(v + rctx::rot(2, c))}; }

// The angle of an offset off the view axis towards one side, mirrored for a point behind.
float window_angle(CpuContext& ctx, float side, float depth, bool behind) {
    const float a = depth == 0.0f ? entry::view_window_flat_angle.get() : gcall_f<entry::libc_atan2f>(ctx, std::fabs(side), depth);
    return behind ? entry::view_window_behind_base.get() - a : a;
}

float screen_dist_sq(Vec3 a, Vec3 b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}
}  // namespace

// a0 self. The view of the entity's controlling player becomes current (split screen only). The
// callers' own accounts name it control_mode_check (see game/STATUS_NOTES.md).
GUEST_FUNCTION(control_view_select, 0x08A86590) {
    const u32 self = ctx.a0();
    if (entry::draw_override.get() != 0) return;
    if ((u32)entry::local_player_count.get() < 2u) return;
    const u32 id = gcall_virtual(ctx, self, vslot::controller_id);
    const u32 player = gcall<entry::id_table_find_d>(ctx, entry::global_id_table, id, 1u);
    if (player == 0) return;
    // Past the view count, past the four records or the current one: nothing changes.
    render_view_select(rd32(player + PLAYER_VIEW_INDEX));
}

// a0 self. Input stays all zero while the console, a stalled link, the front end or the hold byte
// holds it; otherwise the mapping samples its sources.
GUEST_FUNCTION(control_input_poll, 0x08A83DB4) {
    const u32 mapping = get(ctx.a0(), input_mapping);
    if (mapping == 0) return;
    const bool held = (gcall<entry::console_is_open>(ctx) & 0xFFu) != 0 || gcall<entry::net_silence_exceeded>(ctx) != 0 ||
                      gcall<entry::ui_focus_active>(ctx) != 0 || entry::draw_override.get() != 0;
    if (held)
        gcall<entry::input_mapping_reset_all>(ctx, mapping);
    else
        gcall<entry::input_mapping_update>(ctx, mapping);
}

// a0 self, a1 property table: the seven control tunables from +332.
GUEST_FUNCTION(control_tunables_load, 0x08A89250) {
    const u32 self = ctx.a0(), props = ctx.a1();
    const u32 s = gcall<entry::session_value_select>(ctx);
    const u32* pair = MODE_HASHES[s < 2 ? s : 2];
    for (u32 i = 0; i < 2; ++i) {
        const float v = lookup(ctx, props, pair[i], 0.0f);
        wrf(self + control_tunables + 4 * i, (v * entry::control_mode_scale_a.get()) * entry::control_mode_scale_b.get());
    }
    wrf(self + control_tunables + 8, lookup(ctx, props, TUNABLE_340, entry::control_tunable_default_a.get()));
    for (u32 i = 0; i < 4; ++i)
        wrf(self + control_tunables + 12 + 4 * i, lookup(ctx, props, TUNABLES_344[i], entry::control_tunable_default_b.get()));
}

// a0 self; v0 the mapping's profile flag, 0 without a mapping.
GUEST_FUNCTION(input_mapping_flag, 0x08A88668) {
    const u32 mapping = get(ctx.a0(), input_mapping);
    ctx.v0() = mapping == 0 ? 0u : get(mapping, imap::layout_flag);
}

// f0 the image's constant.
GUEST_FUNCTION(control_float_constant, 0x08A8664C) { ctx.setf(0, entry::control_float_value.get()); }

// a0 self; v0 1 when the current target lies within the two half-angles (+332 sideways along the
// first axis, +336 along the second) of the current view.
GUEST_FUNCTION(target_in_view_window, 0x08A893DC) {
    const u32 self = ctx.a0();
    const u32 id = gcall_virtual(ctx, self, vslot::target_id);
    const u32 target = gcall<entry::id_table_find_vbase>(ctx, entry::active_object_table, id, 1u);
    if (target == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 v = render_ctx_current();
    const u32 model = object_root_of(target, MODEL_BASE);
    const Vec3 t = vec3_at(gcall_virtual(ctx, model, mobj::vslot::position));
    const Vec3 d = t - view_position(v);
    const float x = dot3(view_column(v, 0), d), y = dot3(view_column(v, 1), d), z = dot3(view_column(v, 2), d);
    const bool behind = z < 0.0f;
    const float depth = std::fabs(z);
    const float a = window_angle(ctx, y, depth, behind);
    if (a > rdf(self + control_tunables + 4)) {
        ctx.v0() = 0;
        return;
    }
    const float b = window_angle(ctx, x, depth, behind);
    ctx.v0() = b <= rdf(self + control_tunables) ? 1u : 0u;
}

// a0 self, a1 property table (0: none), a2 and a3 the two look rates, scaled in place when the
// screen centre is near the held target.
GUEST_FUNCTION(look_input_apply, 0x08A83808) {
    const u32 self = ctx.a0(), props = ctx.a1(), rate_a = ctx.a2(), rate_b = ctx.a3();
    if (props == 0) return;
    const u32 id = gcall_virtual(ctx, self, vslot::target_id);
    if (id == NO_ID) return;
    const u32 target = gcall<entry::id_table_find_o>(ctx, entry::render_object_table, id, 1u);
    if (target == 0) return;
    const float k = entry::look_factor_default.get();
    const float fa = lookup(ctx, props, LOOK_FACTOR_A, k), fb = lookup(ctx, props, LOOK_FACTOR_B, k);
    const float r1 = lookup(ctx, props, LOOK_OUTER, 0.0f), r2 = lookup(ctx, props, LOOK_INNER, 0.0f);
    if (r1 == 0.0f && r2 == 0.0f) return;
    const float scale = entry::look_screen_scale.get();
    const Vec3 centre{i32_to_f32(entry::screen_width.get()) * scale, i32_to_f32(entry::screen_height.get()) * scale, 0.0f};

    GuestFrame frame(ctx, 12 + 9 * 4);
    const u32 q_at = frame.at(0), p_at = frame.at(12);
    gcall_virtual(ctx, target, vslot::aim_point, q_at, 0u, 0u, entry::vec3_zero, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    const Vec3 q = vec3_at(q_at);
    const u32 m = gcall_virtual(ctx, self, vslot::look_matrix);
    const Mat3 look = mat3_at(m);
    const Vec3 axis{look.m[0], look.m[3], look.m[6]};
    auto project = [&](Vec3 point) {
        vec3_put(p_at, point);
        gcall<entry::render_ctx_project_point>(ctx, p_at, 1u);
        return vec3_at(p_at);
    };
    const Vec3 p1 = project(q + axis * r1), p2 = project(q + axis * r2), sq = project(q);
    if (sq.z < 0.0f) return;  // the target is behind the view
    const float d2 = screen_dist_sq(centre, sq), r1sq = screen_dist_sq(p1, sq), r2sq = screen_dist_sq(p2, sq);
    float ka = k, kb = k;
    if (d2 >= r1sq) {
    } else if (r2sq >= d2) {
        ka = fa;
        kb = fb;
    } else {
        const float t = k / (r1sq - r2sq) * (d2 - r2sq);
        ka = fa + t * (k - fa);
        kb = fb + t * (k - fb);
    }
    wrf(rate_a, rdf(rate_a) * ka);
    wrf(rate_b, rdf(rate_b) * kb);
}
