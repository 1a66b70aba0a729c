// The sequence events that steer a camera actor: make it the node's active camera, point it at
// a named actor, blend its shake to new parameters, and move its two free-look limits over a
// duration. A target that is not a camera is left alone.
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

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

bool is_camera(u32 a) { return a != 0 && get(a, sactor::kind) == sactor::KIND_CAMERA; }
u32 camera_target(u32 ev) { return is_camera(get(ev, cut_event::actor)) ? get(ev, cut_event::actor) : 0u; }
}  // namespace

// a0 = event, a1 = node.
GUEST_FUNCTION_ENTRY_UNKNOWN(active_camera_event_fire) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    if (const u32 cam = camera_target(ev)) gcall<entry::sequence_node_set_active_camera>(ctx, get(ev, cut_event::owner), cam);
}

// a0 = event, a1 = node: the camera's look-at actor, found by name in the camera's own node; no
// name (or no such actor) clears it.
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
