// The sequence events that play animations: the plain one on a model actor (or a camera, which
// takes the whole flags word), the timed one that keeps the model actor's play handle and stops
// it after a length, and the one that hands a model actor its clock control. The animation is an
// index into the node's animation name and path tables. Only model actors get the model calls:
// any other target is left alone by the timed and control events.
#include "game/libcxx/cxx_new.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 B = cut_event::size;
constexpr Field<i32, B + 0> anim_index;
constexpr Field<u32, B + 4> anim_flags;
constexpr Field<float, B + 8> blend;
constexpr Field<float, B + 12> ext_a;
constexpr Field<float, B + 16> ext_b;
constexpr Field<float, B + 20> second_blend;
constexpr Field<float, B + 24> play_length;
constexpr Field<i32, B + 28> handle;
constexpr Field<u32, B + 0> control_value;
constexpr Field<float, B + 4> control_float;
constexpr Field<u32, B + 8> control_mode;

constexpr u32 EXTENDED = 0x80000000u, MARK_STARTED = 0x40000000u;
constexpr u32 PLAIN_MASK = 0x3FFFFFFFu, EXTENDED_MASK = 0x3FFFFFFEu;
constexpr u32 POOL_ANIM_NAMES = 2, POOL_ANIM_PATHS = 3;

bool is_model(u32 a) { return a != 0 && get(a, sactor::kind) == sactor::KIND_MODEL; }

}  // namespace

// a0 = event, a1 = node.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_anim_event_fire) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    const u32 target = get(ev, cut_event::actor);
    if (target == 0) return;
    const u32 flags = get(ev, anim_flags);
    const i32 index = get(ev, anim_index);
    const float mark = get(ev, cut_event::fire_time);
    if (!is_model(target)) {
        if (get(target, sactor::kind) == sactor::KIND_CAMERA) gcall<entry::camera_actor_play_anim>(ctx, target, index, flags, mark);
        return;
    }
    if (index == -1) return;
    if ((flags & EXTENDED) == 0)
        gcall<entry::model_actor_play_anim>(ctx, target, index, flags & PLAIN_MASK, mark, get(ev, blend));
    else
        gcall<entry::model_actor_play_anim_blend>(ctx, target, index, flags & EXTENDED_MASK, mark, get(ev, ext_a), get(ev, ext_b), get(ev, blend));
    set(target, mactor::started, (flags & MARK_STARTED) != 0 ? u8{1} : u8{0});
}

// a0 = event: the animation loaded ahead of its fire, from the entries of its index.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_anim_event_preload) {
    const u32 ev = ctx.a0(), target = get(ev, cut_event::actor), node = get(ev, cut_event::owner);
    const i32 index = get(ev, anim_index);
    if (!is_model(target) || index == -1 || node == 0) return;
    gcall<entry::model_actor_load_anim>(ctx, target, node_name_entry(node, POOL_ANIM_NAMES, index), node_name_entry(node, POOL_ANIM_PATHS, index));
}

// a0 = event, a1 = node: the entries of the event's index go back, then the index is forgotten.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_anim_event_release) {
    const u32 ev = ctx.a0(), node = ctx.a1();
    const i32 index = get(ev, anim_index);
    if (index == -1) return;
    if (index >= 0 && node != 0) {
        node_name_give_back(ctx, node, POOL_ANIM_NAMES, index);
        node_name_give_back(ctx, node, POOL_ANIM_PATHS, index);
    }
    set(ev, anim_index, -1);
}

// a0 = event: the base start, and no handle held (an older one is forgotten, not stopped).
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_anim_event_start) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_start_base>(ctx, ev);
    set(ev, handle, -1);
}

// a0 = event, a1 = node: a play length of 0 loops for ever, and keeps no handle.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_anim_event_fire) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    const u32 target = get(ev, cut_event::actor);
    const i32 index = get(ev, anim_index);
    if (!is_model(target) || index == -1) return;
    const bool endless = get(ev, play_length) == 0.0f;
    const u32 flags = get(ev, anim_flags), loop = endless ? 1u : 0u;
    const float mark = get(ev, cut_event::fire_time);
    const u32 h = (flags & EXTENDED) == 0
                      ? gcall<entry::model_actor_play_anim_handle>(ctx, target, index, flags & PLAIN_MASK, loop, mark, get(ev, second_blend), get(ev, blend))
                      : gcall<entry::model_actor_play_anim_handle_ext>(ctx, target, index, flags & EXTENDED_MASK, loop, mark, get(ev, ext_a),
                                                                        get(ev, ext_b), get(ev, second_blend), get(ev, blend));
    set(ev, handle, endless ? -1 : (i32)h);
}

namespace {
void stop_held(CpuContext& ctx, u32 ev) {
    const u32 target = get(ev, cut_event::actor);
    if (get(ev, handle) == -1 || target == 0) return;
    if (is_model(target)) gcall<entry::model_actor_stop_anim>(ctx, target, get(ev, handle));
    set(ev, handle, -1);
}
}  // namespace

// a0 = event, a1 = node: the held animation stops once its length has passed on the node's clock.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_anim_event_update) {
    const u32 ev = ctx.a0(), node = ctx.a1();
    if (get(ev, handle) == -1) return;
    if (get(node, cutscene::elapsed) >= get(ev, cut_event::fire_time) + get(ev, play_length)) stop_held(ctx, ev);
}

// a0 = event: the node stops, and with it the held animation.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_anim_event_stop) { stop_held(ctx, ctx.a0()); }

// a0 = event, a1 = node: the model actor's clock control with the event's two words and float.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_control_event_fire) {
    const u32 ev = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, ev);
    const u32 target = get(ev, cut_event::actor);
    if (is_model(target))
        gcall<entry::model_actor_set_instance_clock>(ctx, target, get(ev, control_value), get(ev, control_mode), get(ev, control_float));
}
