// The heading element: the current camera's turn about the vertical, kept for the display to
// read, and the angle between two vectors that it is worked out with.
#include <cmath>
#include "game/engine/engine.h"
#include "game/hud/entries.h"
#include "game/hud/hud_view.h"
#include "game/hud/markers.h"
#include "game/render/render_context.h"

namespace {
namespace heading {
constexpr Field<float, 8> angle;
constexpr u32 size = 12;
static_assert(fields_fit(size, hudelem::vtable, hudelem::owner, angle));
}  // namespace heading

// Columns 0 and 2 of a view record's rotation.
Vec3 column(u32 view, u32 c) {
    return Vec3{rdf(view + rctx::rot(0, c)), rdf(view + rctx::rot(1, c)), rdf(view + rctx::rot(2, c))};
}

void heading_update(u32 element) {
    const u32 view = render_ctx_current();
    const Vec3 u = column(view, 0), w = column(view, 2);
    // The horizontal at right angles to the camera's first axis: (0, -1, 0) x u.
    const Vec3 r{-u.z, 0.0f, u.x};
    float turn = vec3_angle(r, w);
    if (entry::heading_ref_y.get() * w.y < 0.0f) turn = entry::heading_turn.get() - turn;
    set(element, heading::angle, turn);
}
}  // namespace

float vec3_angle(Vec3 a, Vec3 b) {
    const float p = dot3(a, a) * dot3(b, b);
    if (!(p > 0.0f)) return 0.0f;
    float c = dot3(a, b) / std::sqrt(p);
    if (c < entry::angle_cos_lower.get()) c = entry::angle_cos_lower.get();
    if (c > entry::angle_cos_upper.get()) c = entry::angle_cos_upper.get();
    c = std::fmin(std::fmax(c, -1.0f), 1.0f);
    // The vector unit's arcsine in quarter turns, taken from one quarter turn: the arccosine.
    return (1.0f - vq::asin_q(c)) * vq::QUARTER_TURN;
}

// a0 element, a1 owner.
GUEST_FUNCTION(hud_heading_construct, 0x08B21590) {
    const u32 element = ctx.a0();
    hud_element_base_init(element, ctx.a1());
    set(element, hudelem::vtable, u32{entry::hud_heading_vtable});
    set(element, heading::angle, 0.0f);
}

// a0 element: its class table's update.
GUEST_FUNCTION(hud_heading_update, 0x08B215C4) { heading_update(ctx.a0()); }

// a0, a1 addresses of two vectors; f0 the angle between them in radians, 0 when either is zero.
GUEST_FUNCTION(vec3_angle_between, 0x08B30F04) { ctx.setf(0, vec3_angle(vec3_at(ctx.a0()), vec3_at(ctx.a1()))); }

GUEST_STATIC_INIT(hud_heading_file_init, 0x08B21750, 0x08B21810, -) {
    if (construct) store_scaled_colours(entry::heading_colours, entry::heading_colour_scale);
}
