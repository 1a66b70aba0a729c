// The side, post and marker elements of the HUD record: each side's flag count and bar with its
// percentage, the post that concerns the entity (state, hostility, progress) with the number of
// counted objects per side, and the bearing of the entity's objective marker from the camera.
#include <cmath>
#include "game/hud/entries.h"
#include "game/sides/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/hud/hud_elements.h"
#include "game/hud/widget_layout.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/objectives/entries.h"

using namespace hudslot;

namespace {
constexpr VOff SIDE_OBJECT_VALUE = 0x30_vb;  // f0
constexpr VOff SIDE_OBJECT_MAX = 0x34_vb;    // f0
constexpr i32 PERCENT_MAX = 100;
constexpr u32 SIDE_NEUTRAL = 2;

// The bits of a post's flag word that pick the state shown.
namespace post {
constexpr u32 SHOW_LOCKED = cpw::F_INACTIVE, SHOW_HELD = cpw::F_CONTESTED;
}  // namespace post

constexpr u32 MODE_FLAG_IGNORED = 0x4;

// The objective marker.
namespace marker {
constexpr Field<float, 52> x;
constexpr Field<float, 56> y;
constexpr Field<float, 60> z;
constexpr Field<u32, 68> flags;
constexpr u32 ACTIVE = 0x1;
}  // namespace marker
// Where the render view looks, flattened onto the ground plane.
constexpr u32 VIEW_FORWARD_X = 20, VIEW_FORWARD_Z = 44;

float ratio_of(CpuContext& ctx, u32 obj, bool scaled) {
    if (obj == 0) return 0.0f;
    const float max = gcall_virtual_f(ctx, obj, SIDE_OBJECT_MAX);
    if (max == 0.0f) return 0.0f;
    const float value = gcall_virtual_f(ctx, obj, SIDE_OBJECT_VALUE);
    return scaled ? entry::hud_side_full.get() / max * value : value / max;
}

i32 percent_of(CpuContext& ctx, u32 obj, float stored) {
    if (obj == 0 || gcall_virtual_f(ctx, obj, SIDE_OBJECT_VALUE) == 0.0f) return 0;
    return f32_to_i32(entry::hud_side_percent.get() * stored) + 1;
}

void side_status(CpuContext& ctx, u32 rec, u32 entity) {
    const u32 side = hud_entity_side(ctx, entity), opp = hud_opposing_side(side);
    const u32 a = gcall<entry::side_flags_count>(ctx, side), b = gcall<entry::side_flags_count>(ctx, opp);
    hud_record_set_int(rec, I_SIDE_OWN_FLAGS_CHANGED, a != hud_record_int(rec, I_SIDE_OWN_FLAGS) ? 1u : 0u);
    hud_record_set_int(rec, I_SIDE_OTHER_FLAGS_CHANGED, b != hud_record_int(rec, I_SIDE_OTHER_FLAGS) ? 1u : 0u);
    hud_record_set_int(rec, I_SIDE_OWN_FLAGS, a);
    hud_record_set_int(rec, I_SIDE_OTHER_FLAGS, b);
    const u32 own = gcall<entry::side_object_find>(ctx, side), other = gcall<entry::side_object_find>(ctx, opp);
    const float full = entry::hud_side_full.get();
    hud_record_set_float_clamped(rec, F_SIDE_OWN, ratio_of(ctx, own, false), 0.0f, full);
    hud_record_set_float_clamped(rec, F_SIDE_OTHER, ratio_of(ctx, other, true), 0.0f, full);
    hud_record_set_int_clamped(rec, I_SIDE_OWN_PERCENT, percent_of(ctx, own, hud_record_float(rec, F_SIDE_OWN)), 0, PERCENT_MAX);
    hud_record_set_int_clamped(rec, I_SIDE_OTHER_PERCENT, percent_of(ctx, other, hud_record_float(rec, F_SIDE_OTHER)), 0,
                               PERCENT_MAX);
}

void count_sides(CpuContext& ctx, u32 rec, u32 side) {
    const u32 opp = hud_opposing_side(side);
    u32 total = 0, own = 0, neutral = 0, opposing = 0;
    const bool quiet = (entry::mode_flags.get() & ~MODE_FLAG_IGNORED) == 0 &&
                       (gcall<entry::has_local_authority>(ctx, (u32)entry::session_game_type.get()) & 0xFFu) == 0;
    if (!quiet) {
        // The walk holds the table's guard and purges what was marked during it when it ends.
        IdLiveWalk walk(ctx, entry::territory_table, false, Flavour::game);
        const u32 limit = get(entry::territory_table, idtab::count);
        for (u32 n = 0; n <= limit; ++n) {
            const u32 e = walk.next();
            if (e == 0) break;
            if (get(e, map_marker::shown) == 0 || get(e, map_marker::icon_override) != 0 || (get(e, map_marker::screen_mask) & map_marker::POSITIONAL) == 0) continue;
            ++total;
            const u32 s = get(e, map_marker::side);
            if (s == side) {
                ++own;
            } else if (s == opp) {
                ++opposing;
            } else {
                ++neutral;
            }
        }
    }
    hud_record_set_int(rec, I_COUNT_ALL, total);
    hud_record_set_int(rec, I_COUNT_NEUTRAL, neutral);
    hud_record_set_int(rec, I_COUNT_OWN, own);
    hud_record_set_int(rec, I_COUNT_OTHER, opposing);
}

u32 post_state(u32 flags) {
    if ((flags & post::SHOW_LOCKED) != 0) return 3;
    return (flags & post::SHOW_HELD) != 0 ? 2u : 1u;
}

void post_element(CpuContext& ctx, u32 rec, u32 entity) {
    const u32 side = hud_entity_side(ctx, entity), opp = hud_opposing_side(side);
    const u32 p = gcall_virtual(ctx, entity, hudent::POST_FROM_LIST, side ^ 1u) != 0 ? gcall<entry::hud_post_first>(ctx)
                                                                                    : gcall<entry::hud_post_for_entity>(ctx, entity);
    if (p == 0) {
        hud_record_set_int(rec, I_POST_STATE, 0u);
    } else {
        const u32 flags = get(p, cpw::flags);
        hud_record_set_int(rec, I_POST_STATE, post_state(flags));
        const u32 owner = gcall<entry::team_to_side>(ctx, get(p, cpw::owner));
        const u32 actor = gcall<entry::team_to_side>(ctx, get(p, cpw::capturing_team));
        const bool hostile = owner == opp || (owner == SIDE_NEUTRAL && actor == opp);
        hud_record_set_int(rec, I_POST_HOSTILE, hostile ? 2u : 1u);
        const float full = entry::hud_post_full.get(), running = get(p, cpw::hold);
        float progress;
        if ((flags & post::SHOW_HELD) != 0) {
            progress = entry::hud_post_held.get();
        } else if (owner == side && running <= 0.0f) {
            progress = full;
        } else {
            const float q = running / get(p, cpw::hold_max);
            progress = owner == SIDE_NEUTRAL ? hud_clamp(full - q, 0.0f, full) : hud_clamp(q, 0.0f, full);
        }
        hud_record_set_float(rec, F_POST, progress);
    }
    gcall<entry::hud_count_sides>(ctx, rec, side);
}

// A unit vector of the length the image gives, or the vector itself when it has no length.
void to_unit(float v[2]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (len == 0.0f) return;
    const float k = entry::hud_unit_length.get() / len;
    v[0] *= k;
    v[1] *= k;
}

float marker_bearing(u32 d) {
    const u32 view = entry::view_current.get();
    float f[2] = {rdf(view + VIEW_FORWARD_X), rdf(view + VIEW_FORWARD_Z)};
    float g[2] = {rdf(d), rdf(d + 8)};
    to_unit(f);
    to_unit(g);
    return vec2_angle(f, g);
}

void marker_element(CpuContext& ctx, u32 rec, u32 entity) {
    hud_record_int_store(rec, I_MARKER, 0u);
    const u32 m = gcall_virtual(ctx, entity, hudent::MARKER);
    if (m == 0 || (get(m, marker::flags) & marker::ACTIVE) == 0) return;
    hud_record_set_int(rec, I_MARKER, 1u);
    const u32 p = gcall_virtual(ctx, entity, hudent::POSITION);
    GuestFrame frame(ctx, 12);
    const u32 d = frame.at(0);
    wrf(d, get(m, marker::x) - rdf(p));
    wrf(d + 4, get(m, marker::y) - rdf(p + 4));
    wrf(d + 8, get(m, marker::z) - rdf(p + 8));
    hud_record_set_float(rec, F_BEARING, gcall_f<entry::hud_marker_bearing>(ctx, d));
    hud_record_set_float(rec, F_BEARING_SCALED, entry::hud_bearing_scale.get() * hud_record_float(rec, F_BEARING));
}
}  // namespace

// Takes (record, entity). The labels resume at the stores of the two bars with values in
// registers nothing describes.
GUEST_REGION(hud_elem_side_status, 0x08B2D15C, 0x08B2D268, 0x08B2D2B0) {
    using L = hud_elem_side_status_label;
    switch (const L at = GUEST_LABEL(hud_elem_side_status)) {
    case L::at_08B2D15C: side_status(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2D268:
    case L::at_08B2D2B0: label_fatal(ctx, at);
    }
}

// Takes (record, entity). The labels resume after the post's query and at the progress and
// count steps, where the record and the sides sit in registers nothing describes.
GUEST_REGION(hud_elem_post, 0x08B2D408, 0x08B2D470, 0x08B2D548, 0x08B2D54C, 0x08B2D558) {
    using L = hud_elem_post_label;
    switch (const L at = GUEST_LABEL(hud_elem_post)) {
    case L::at_08B2D408: post_element(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2D470:
    case L::at_08B2D548:
    case L::at_08B2D54C:
    case L::at_08B2D558: label_fatal(ctx, at);
    }
}

// Takes (record, side). The labels resume inside the table's walk and its purge, whose iterator
// and counts sit in registers nothing describes.
GUEST_REGION(hud_count_sides, 0x08B2D60C, 0x08B2D660, 0x08B2D72C, 0x08B2D798, 0x08B2D7B8, 0x08B2D7C0) {
    using L = hud_count_sides_label;
    switch (const L at = GUEST_LABEL(hud_count_sides)) {
    case L::at_08B2D60C: count_sides(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2D660:
    case L::at_08B2D72C:
    case L::at_08B2D798:
    case L::at_08B2D7B8:
    case L::at_08B2D7C0: label_fatal(ctx, at);
    }
}

// Takes (record, entity). The label is the epilogue: the work is done.
GUEST_REGION(hud_elem_marker_bearing, 0x08B2D8A8, 0x08B2D908) {
    using L = hud_elem_marker_bearing_label;
    switch (GUEST_LABEL(hud_elem_marker_bearing)) {
    case L::at_08B2D8A8: marker_element(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2D908: break;
    }
}

// Takes the address of a direction (three floats); answers in f0 its angle, on the ground plane,
// from where the camera looks.
GUEST_FUNCTION(hud_marker_bearing, 0x08B30D64) { ctx.setf(0, marker_bearing(ctx.a0())); }
