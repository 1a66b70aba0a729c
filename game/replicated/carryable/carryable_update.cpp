// The carryable team object's frame update: the world object's step while the item is loose,
// the seconds left of its countdown drawn above it in every view, its marker record kept at its
// position in the colour of its team as the local player sees it, and the two lights' blinking.
// Also the two queries the update asks: whether the model shows a team variant, and the marker's
// colour.
#include <algorithm>

#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/math/geometry.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/render/entries.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/carryable/carryable_object.h"
#include "game/replicated/carryable/entries.h"
#include "game/simulation/sim_records.h"
#include "game/text/entries.h"

using namespace carry;

namespace {
constexpr u32 TEAM_NONE = 4;
constexpr i32 GAME_TYPE_NO_COUNTDOWN = 5;
// Mode bits: bit 2 places the label clear of the body's box; the value 4 alone scales it by depth.
constexpr u32 MODE_BOX_OFFSET = 0x4, MODE_DEPTH_SCALE = 4;
// Formatted text (bit 0x1000) with the label's placement options.
constexpr u32 LABEL_OPTIONS = 0x1014;
// The pooled element's flag bit that keeps it dark.
constexpr u32 LIGHT_DARK = sprec::HIDDEN;

u32 light_pool() { return rd32(entry::fx_pool_global); }

struct Colour {
    float r, g, b, a;
};

Colour marker_colour(CpuContext& ctx, u32 obj) {
    const float w = 255.0f * entry::carryable_marker_colour_factor.get();
    Colour c{w, w, w, w};
    const u32 team = gcall_virtual(ctx, obj, wobj::vslot::team_code);
    if (team == TEAM_NONE) return c;
    const u32 p = gcall<entry::registry_walk_find>(ctx, 0u);
    if (p == 0 || get(p, lpc::team) == TEAM_NONE) return c;
    return get(p, lpc::team) == team ? Colour{0.0f, 0.0f, w, w} : Colour{w, 0.0f, 0.0f, w};
}

bool has_team_model(CpuContext& ctx, u32 obj) {
    return is_team_key(gcall<entry::modelcomp_get_key>(ctx, model_of(obj) + mobj::model));
}

}  // namespace

// The seconds left in scaled time, rounded to the nearest whole second after a half-second bias
// (so 3.4 s shows 4 and 0.2 s shows 1).
i32 carryable_countdown_number(float remaining) {
    const float one = entry::carryable_k_one.get(), half = entry::carryable_k_half.get();
    float scale = one;
    if (entry::paused.get() == 0) {
        scale = entry::time_scale.get();
        if (scale == 0.0f) scale = one;
    }
    const float v = remaining * scale + half;
    return f32_to_i32(v > 0.0f ? v + half : v - half);
}

namespace {

// The image's constants of the label, read once for all the views of a frame.
struct LabelConstants {
    float one, half, max_far, depth_slope, max_near, min, fade, channel;
    static LabelConstants read() {
        return LabelConstants{entry::carryable_k_one.get(),         entry::carryable_k_half.get(),     entry::carryable_k_max_far.get(),
                              entry::carryable_k_depth_slope.get(), entry::carryable_k_max_near.get(), entry::carryable_k_min.get(),
                              entry::carryable_k_fade.get(),        entry::carryable_k_channel.get()};
    }
    // One channel as a whole number, rounded away from zero.
    u32 channel8(float c) const {
        const float v = c * channel;
        return f32_to_word(v > 0.0f ? v + half : v - half);
    }
};

bool has_body_shape(u32 handle) {
    if (handle == 0) return false;
    const u32 body = get(handle, simhandle::body);
    return body != 0 && get(body, simbody::shape) != 0;
}

// The label in the current view, above the object and clear of its body. The anchor's visibility
// and projection are the view queries' own bodies, asked of the view current at that moment.
void draw_label(CpuContext& ctx, u32 obj, i32 n, u32 white_rgb, const LabelConstants& k) {
    gcall<entry::view_rect_apply>(ctx);
    // The offset starts as the view's down direction; the routines that move it take it, and the
    // direction, in a frame of guest stack.
    const HostRecord view(render_ctx_current());
    const Vec3 d{-view.f32(rctx::rot(0, 1)), -view.f32(rctx::rot(1, 1)), -view.f32(rctx::rot(2, 1))};
    Vec3 o = d;
    const u32 mode = gcall<entry::mode_flags_get>(ctx);
    if ((mode & MODE_BOX_OFFSET) != 0) {
        GuestFrame frame(ctx, 32);
        const u32 dir = frame.at(0), p = frame.at(16);
        vec3_put(dir, d);
        vec3_put(p, d);
        gcall<entry::box_face_snap>(ctx, p, obj, dir);
        o = vec3_at(p);
    } else if (has_body_shape(gcall<entry::object_sim_handle>(ctx, obj))) {
        GuestFrame frame(ctx, 32);
        const u32 dir = frame.at(0), p = frame.at(16);
        vec3_put(dir, d);
        vec3_put(p, d);
        gcall<entry::box_scale_point>(ctx, p, obj, dir);
        o = vec3_at(p);
        o.y -= k.half;
    }
    const Vec3 at = vec3_at(gcall_virtual(ctx, model_of(obj), mobj::vslot::position));
    const Vec3 anchor{at.x + o.x, at.y + o.y, at.z + o.z};
    const u32 seen_from = render_ctx_current();
    if (!render_view_sphere_visible(seen_from, anchor, k.half)) return;
    const Vec3 q = render_view_project(seen_from, anchor, false).at;
    const float x = q.x, z = q.z;
    float y = q.y;
    const float s = mode == MODE_DEPTH_SCALE ? std::min(k.max_far, k.one - z * k.depth_slope) : std::min(k.max_near, (k.one / z) * k.max_near);
    if (s <= k.min) return;
    const float h = gcall_f<entry::font_line_height>(ctx) * s;
    y -= h / (i32_to_f32(entry::screen_height.get()) * get(render_ctx_current(), rctx::rect_h));
    const float a = k.one - std::min(std::max(k.max_far - s * k.fade, 0.0f), k.one);
    const u32 word = (k.channel8(a) << 24) + white_rgb;
    gcall<entry::text_draw_printf>(ctx, word, LABEL_OPTIONS, u32{entry::carryable_label_format}, static_cast<u32>(n), x, y, s);
}

void draw_countdown(CpuContext& ctx, u32 obj) {
    const float remaining = get(obj, countdown_end) - entry::sync_time.get();
    if (remaining <= 0.0f || entry::session_game_type.get() == GAME_TYPE_NO_COUNTDOWN) return;
    const i32 n = carryable_countdown_number(remaining);
    const LabelConstants k = LabelConstants::read();
    // The label is white: its three colour channels are the same in every view.
    const u32 w8 = k.channel8(k.one);
    const u32 white_rgb = (w8 << 16) + (w8 << 8) + w8;
    const i32 views = static_cast<i32>(entry::view_count.get());
    for (i32 i = 0; i < views; ++i) {
        const u32 v = static_cast<u32>(i);
        if (v != entry::view_index.get()) {
            entry::view_select_bit.set(static_cast<u8>(1u << (v & 31)));
            entry::view_index.set(v);
            entry::view_dirty.set(1);
            entry::view_current.set(render_ctx_record(v));
        }
        draw_label(ctx, obj, n, white_rgb, k);
    }
}

void marker_update(CpuContext& ctx, u32 obj) {
    if (!(gcall<entry::carryable_has_team_model>(ctx, obj) != 0)) return;
    GuestFrame colour(ctx, 16);
    gcall<entry::carryable_marker_colour>(ctx, obj, colour.at(0));
    const Colour c{rdf(colour.at(0)), rdf(colour.at(4)), rdf(colour.at(8)), rdf(colour.at(12))};
    const Vec3 at = vec3_at(gcall_virtual(ctx, model_of(obj), mobj::vslot::position));
    const Vec3 q{at.x, at.y + entry::carryable_marker_height.get(), at.z};
    auto put = [&](u32 rec) {
        vec3_put(rec, q);
        set(rec, light_elem::red, c.r);
        set(rec, light_elem::green, c.g);
        set(rec, light_elem::blue, c.b);
    };
    if (get(obj, marker_handle) == NONE) {
        if (const u32 rec = gcall<entry::handle_pool_acquire>(ctx)) {
            set(rec, light_elem::range, entry::carryable_marker_word.get());
            put(rec);
            set(obj, marker_handle, get(rec, light_elem::handle));
        }
    } else if (const u32 rec = gcall<entry::handle_pool_lookup>(ctx, u32(get(obj, marker_handle)))) {
        put(rec);
    }
}

// Each light that is there counts its phase down by the frame's step; at the end of a phase it
// switches and starts the other phase whole.
void lights_update(u32 obj) {
    const float step = entry::frame_time.get();
    for (u32 l = 0; l < LIGHTS; ++l) {
        const i32 handle = static_cast<i32>(rd32(light_handle_at(obj, l)));
        if (handle == NONE) continue;
        const float left = rdf(light_timer_at(obj, l)) - step;
        wrf(light_timer_at(obj, l), left);
        if (left > 0.0f) continue;
        const bool lit = rd8(light_on_at(obj, l)) != 0;
        if (const u32 e = fx_pool_lookup_caching(light_pool(), handle)) {
            const u32 f = get(e, sprec::flags);
            set(e, sprec::flags, lit ? f | LIGHT_DARK : f & ~LIGHT_DARK);
        }
        wrf(light_timer_at(obj, l), rdf(lit ? light_off_time_at(obj, l) : light_on_time_at(obj, l)));
        wr8(light_on_at(obj, l), lit ? 0 : 1);
    }
}

void update(CpuContext& ctx, u32 obj) {
    // A carried item that hangs from no model leaves its placement to the carrier.
    if (get(obj, carrier_id) == OBJECT_ID_NONE || get(model_of(obj), mobj::attach_id) != OBJECT_ID_NONE)
        gcall<entry::world_object_update>(ctx, obj);
    draw_countdown(ctx, obj);
    marker_update(ctx, obj);
    lights_update(obj);
}
}  // namespace

// a0 object: the frame update.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_update) { update(ctx, ctx.a0()); }

// a0 object; v0 1 when its model shows one of the team variants (the neutral one included).
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_has_team_model) { ctx.v0() = has_team_model(ctx, ctx.a0()) ? 1u : 0u; }

// a0 object, a1 four floats: red, green, blue, alpha (blue for the local player's team, red for
// another, white while either side has no team).
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_marker_colour) {
    const u32 obj = ctx.a0(), out = ctx.a1();
    const Colour c = marker_colour(ctx, obj);
    wrf(out, c.r);
    wrf(out + 4, c.g);
    wrf(out + 8, c.b);
    wrf(out + 12, c.a);
}
