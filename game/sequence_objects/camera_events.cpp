// The sequence events that steer a camera actor: move its field of view (or that of every camera
// of the node) over a duration, make it the node's active camera, point it at a named actor,
// blend its shake to new parameters, and move its two free-look limits over a duration. A target
// that is not a camera is left alone.
#include "game/gameobjects/model/entries.h"
#include "game/render/render_context.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 B = cut_event::size;
constexpr u32 look_at_part = B;  // heap string
constexpr u32 shake_params = B;
constexpr Field<float, B + 28> shake_blend;
constexpr Field<float, B + 0> end_a;
constexpr Field<float, B + 4> end_b;
constexpr Field<float, B + 8> duration;
constexpr Field<float, B + 12> start_a;
constexpr Field<float, B + 16> start_b;

namespace fov_ev {
constexpr Field<float, B + 0> duration;
constexpr Field<float, B + 4> end;
constexpr Field<float, B + 8> start;
constexpr Field<u8, B + 12> done;
}  // namespace fov_ev
constexpr u32 ACTOR_LIMIT = 1u << 16;

bool is_camera(u32 a) { return a != 0 && get(a, sactor::kind) == sactor::KIND_CAMERA; }
u32 camera_target(u32 ev) { return is_camera(get(ev, cut_event::actor)) ? get(ev, cut_event::actor) : 0u; }
}  // namespace

namespace {
bool no_target_name(u32 ev) {
    const u32 name = get(ev + cut_event::actor_name, heap_string::data);
    return name == 0 || rd8(name) == 0;
}
}  // namespace

// a0 = event, a1 = node: the move starts from the present view (no target name: the current
// render view's full horizontal angle), from the target camera's own field of view, or, when the
// name finds no camera, from the end value itself. The event's values are in its own unit; the
// first image constant turns a view angle into it.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_fov_event_fire) {
    const u32 ev = ctx.a0(), node = ctx.a1();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    float start = get(ev, fov_ev::end);  // taken as it is: no conversion read for it
    if (no_target_name(ev))
        start = 2.0f * get(render_ctx_current(), rctx::half_angle_h) * entry::camera_fov_event_to_units.get();
    else if (const u32 cam = camera_target(ev))
        start = get(cam, camactor::fov) * entry::camera_fov_event_to_units.get();
    set(ev, fov_ev::done, u8{0});
    set(ev, fov_ev::start, start);
    gcall<entry::camera_fov_event_update>(ctx, ev, node);
}

// a0 = event, a1 = node: one step of the move (measured from the time mark), written back in the
// cameras' unit; no target name reaches every camera of the event's node.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_fov_event_update) {
    const u32 ev = ctx.a0(), node = ctx.a1();
    if (get(ev, fov_ev::done) != 0 || entry::handler_visit_inhibit.get() != 0) return;
    const float now = get(node, cutscene::elapsed), mark = get(ev, cut_event::fire_time), d = get(ev, fov_ev::duration);
    const float from = get(ev, fov_ev::start), to = get(ev, fov_ev::end);
    float value;
    if (now >= mark + d) {
        value = to;
        set(ev, fov_ev::done, u8{1});
    } else {
        value = from + (now - mark) / d * (to - from);
    }
    value *= entry::camera_fov_event_from_units.get();
    if (!no_target_name(ev)) {
        if (const u32 cam = camera_target(ev)) set(cam, camactor::fov, value);
        return;
    }
    const u32 seq = get(ev, cut_event::owner);
    if (seq == 0) return;
    LoopBound bound("camera fov event", ACTOR_LIMIT);
    for (u32 i = 0; i < get(seq, cutscene::actor_capacity); ++i) {
        bound.step();
        const u32 actors = get(seq, cutscene::actors);
        const u32 a = actors != 0 ? rd32(actors + 4 * i) : 0u;
        if (is_camera(a)) set(a, camactor::fov, value);
    }
}

// a0 = event, a1 = node.
GUEST_ENTRY_RULE(active_camera_event_fire, calls sequence_event_fire_base sequence_node_set_active_camera)
GUEST_FUNCTION_ENTRY_UNKNOWN(active_camera_event_fire) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    if (const u32 cam = camera_target(ev)) gcall<entry::sequence_node_set_active_camera>(ctx, get(ev, cut_event::owner), cam);
}

// a0 = event, a1 = node: the camera's look-at actor, found by name in the camera's own node; no
// name (or no such actor) clears it.
GUEST_ENTRY_RULE(camera_look_at_event_fire, calls sequence_event_fire_base node_find_child_by_name)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_look_at_event_fire) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    const u32 cam = camera_target(ev);
    if (cam == 0) return;
    const u32 name = get(ev + look_at_part, heap_string::data);
    set(cam, camactor::target, name != 0 ? gcall<entry::node_find_child_by_name>(ctx, get(cam, sactor::node), name) : 0u);
}

// a0 = event, a1 = node: no base activation, so a condition event blends on every due tick.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_shake_event_fire) {
    const u32 ev = ctx.a0();
    if (const u32 cam = camera_target(ev)) gcall<entry::camera_actor_blend_params>(ctx, cam, ev + shake_params, get(ev, shake_blend));
}

// a0 = event, a1 = node: duration 0 sets the limits at once; else the present limits are the
// start of the move.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_offset_event_fire) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    const u32 cam = camera_target(ev);
    if (cam == 0) return;
    if (get(ev, duration) == 0.0f) {
        set(cam, camactor::x_limit, get(ev, end_a));
        set(cam, camactor::y_limit, get(ev, end_b));
    } else {
        set(ev, start_a, get(cam, camactor::x_limit));
        set(ev, start_b, get(cam, camactor::y_limit));
    }
}

// a0 = event, a1 = node: the move is measured from the event's time; once it is over the end
// values hold and the event makes itself inactive again.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_offset_event_update) {
    const u32 ev = ctx.a0(), node = ctx.a1();
    gcall<entry::sequence_event_update_base>(ctx, ev);
    const u32 cam = camera_target(ev);
    if (cam == 0) return;
    const float t = get(node, cutscene::elapsed) - get(ev, cut_event::time), d = get(ev, duration);
    if (d > 0.0f && t <= d) {
        const float u = t / d, full = entry::camera_offset_full_weight.get();
        auto mix = [&](float s, float e) { return u <= 0.0f ? s : u >= full ? e : (full - u) * s + u * e; };
        set(cam, camactor::x_limit, mix(get(ev, start_a), get(ev, end_a)));
        set(cam, camactor::y_limit, mix(get(ev, start_b), get(ev, end_b)));
    } else {
        set(cam, camactor::x_limit, get(ev, end_a));
        set(cam, camactor::y_limit, get(ev, end_b));
        set(ev, cut_event::fired, u8{0});
    }
}
