// What every action component runs when it becomes current (the entity's pose, the timers, the
// clip start), the reference pose it steers toward, and the base's frame step, which decides the
// component the holder runs next.
//
// The later labels of entry and of the step sit after calls or at the heads of their parts;
// nothing says which registers carry the component there, so entering at one of them is fatal,
// except where a case says otherwise.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"

namespace {
namespace vs = controllable::vslot;
constexpr VOff MOTION = 368_vb;       // of the entity: (three-float buffer) its motion for the frame
constexpr u32 BLEND_RECORD_SIZE = 36;

void copy_vec3(u32 to, u32 from) {
    for (u32 off = 0; off < 12; off += 4) wr32(to + off, rd32(from + off));
}
void set_flags(u32 comp, u32 clear, u32 add) {
    set(comp, acomp::flags, (get(comp, acomp::flags) & ~clear) | add);
}
u32 model_of(u32 entity) { return mobj::instance_of(controllable::model_base_of(entity)); }
u32 found_word(CpuContext& ctx, u32 tree, u32 key) {
    const u32 slot = gcall<entry::keyed_tree_find>(ctx, tree, key, 1u);
    return slot == 0 ? 0u : rd32(slot);
}

// The clip of `hash` is one the resources hold (the current registry or its parents).
bool clip_known(CpuContext& ctx, u32 hash) {
    const u32 reg = entry::current_model_registry.get();
    return reg != 0 && gcall<entry::keyed_tree_find_v112>(ctx, reg, hash, 1u) != 0;
}

void start_clip(CpuContext& ctx, u32 comp, u32 model, u32 clip) {
    const u32 layer = found_word(ctx, model + minst::layers, get(comp, acomp::layer_key));
    u32 blend = 0;
    if (const float t = get(comp, acomp::blend_time); t != 0.0f) {  // +0 and -0 both mean none
        blend = gcall<entry::cxx_operator_new>(ctx, BLEND_RECORD_SIZE);
        gcall<entry::anim_link_a_construct>(ctx, blend, 0u, t);
    }
    if (found_word(ctx, model + minst::tracks, clip) != 0) gcall<entry::anim_stop_by_key>(ctx, model, clip);
    const u32 track = gcall<entry::anim_track_start>(ctx, model, clip, get(comp, acomp::clip_flags) | acomp::CLIP_START_BITS,
                                                     get(comp, acomp::clip_argument), clip, blend, layer);
    if (track == 0) return;
    gcall<entry::anim_track_request_state>(ctx, track, 1u);
    gcall<entry::anim_track_set_time>(ctx, track, get(comp, acomp::clip_start));
}

u32 enter(CpuContext& ctx, u32 comp) {
    const u32 e = acomp::live_entity(comp);
    if (e == 0) return 0;
    const u32 model = model_of(e);
    if ((get(comp, acomp::flags) & acomp::RESET_MOTION) != 0 && model != 0 && get(model, minst::pose_hooks) != 0)
        gcall<entry::hooked_model_instance_reset>(ctx, model);
    copy_vec3(comp + acomp::entered_position, gcall_virtual(ctx, e, vs::position));
    gcall<entry::quat_from_matrix>(ctx, comp + acomp::entered_rotation, gcall_virtual(ctx, e, vs::rotation));
    if ((get(comp, acomp::flags) & acomp::REFERENCE_TAKEN) == 0) {
        const u32 pos = gcall_virtual(ctx, e, vs::position);
        const u32 rot = gcall_virtual(ctx, e, vs::rotation);
        gcall<entry::component_set_reference>(ctx, comp, pos, rot);
    }
    set(comp, acomp::previous, get(get(comp, acomp::host), compholder::current));
    set(comp, acomp::idle_timer, entry::component_idle_on_entry.get());
    set(comp, acomp::duration_timer, entry::component_duration_on_entry.get());
    set_flags(comp, acomp::FINISHED, 0);
    const u32 clip = get(comp, acomp::clip);
    if (clip == 0 || model == 0) return 1;
    if (!clip_known(ctx, clip)) return 0;
    if ((get(comp, acomp::flags) & acomp::NO_CLIP_START) == 0) start_clip(ctx, comp, model, clip);
    return 1;
}

// The timed part of the step: both timers age by the frame; the idle one is reloaded while the
// entity moves. Either one running out ends the component.
u32 timed_step(CpuContext& ctx, u32 comp) {
    GuestFrame frame(ctx, 16);
    const u32 buf = frame.at(0);
    // Without a live entity nothing fills the buffer: it reads as no motion.
    copy_vec3(buf, entry::vec3_zero);
    if (const u32 e = acomp::live_entity(comp)) gcall_virtual(ctx, e, MOTION, buf);
    float s = 0.0f;
    for (u32 off = 0; off < 12; off += 4) {
        const float d = rdf(buf + off) - rdf(entry::vec3_zero + off);
        s += d * d;
    }
    const float dt = entry::game_delta.get();
    const float duration = get(comp, acomp::duration_timer) - dt;
    set(comp, acomp::duration_timer, duration);
    const float idle = s < entry::component_still_motion_sq.get() ? get(comp, acomp::idle_timer) - dt
                                                                  : entry::component_idle_reload.get();
    set(comp, acomp::idle_timer, idle);
    if (idle < 0.0f || duration < 0.0f) {
        gcall_virtual(ctx, comp, acomp::vslot::exit, 0u);
        return 0;
    }
    return comp;
}

u32 next(CpuContext& ctx, u32 comp) {
    using namespace acomp;
    const bool held = (get(comp, clip_flags) & CLIP_HOLDS) != 0;
    if (!held && (get(comp, flags) & SEEK_ALWAYS) == 0 && !ask(ctx, comp, vslot::is_done)) {
        if (!ask(ctx, comp, vslot::follows_animation, 1u)) return timed_step(ctx, comp);
        set_flags(comp, 0, FOLLOWS_CLIP);
        return comp;
    }
    if (ask(ctx, comp, vslot::has_pending_action)) gcall_virtual(ctx, comp, vslot::do_pending_action);
    if (const u32 nxt = gcall_virtual(ctx, comp, vslot::next_component)) {
        const bool done = (get(comp, flags) & LEAVE_WHEN_DONE) != 0 && ask(ctx, comp, vslot::is_done);
        if (done || (get(comp, flags) & SEEK_ALWAYS) != 0) gcall_virtual(ctx, comp, vslot::exit, 0u);
        if (ask(ctx, nxt, vslot::enter, 0u)) return nxt;
    }
    const u32 f = get(comp, flags);
    if ((f & LEAVE_WHEN_DONE) != 0 || (get(comp, clip_flags) & CLIP_HOLDS) != 0) return comp;
    if ((f & SEEK_ALWAYS) != 0) return ask(ctx, comp, vslot::is_done) ? 0u : comp;
    return 0;
}
}  // namespace

// a0 component: v0 1 once it runs, 0 without a live entity or for a clip the resources lack
// (the pose and the timers are taken first even then). The soldier's actions know it as
// component_base_enter.
GUEST_REGION(component_enter, 0x08A8AA04, 0x08A8AA8C, 0x08A8AAE0, 0x08A8AB80, 0x08A8ABE0, 0x08A8AC08, 0x08A8AC4C) {
    using L = component_enter_label;
    switch (const L at = GUEST_LABEL(component_enter)) {
    case L::at_08A8AA04:
        ctx.v0() = enter(ctx, ctx.a0());
        break;
    case L::at_08A8AA8C:
    case L::at_08A8AAE0:
    case L::at_08A8AB80:
    case L::at_08A8ABE0:
    case L::at_08A8AC08:
    case L::at_08A8AC4C:
        label_fatal(ctx, at);
    }
}

// a0 component, a1 three floats, a2 nine floats by rows: the place and turn the component steers
// toward. A quaternion and its negation are the same turn, hence the absolute dot product.
// Also named component_set_target.
GUEST_FUNCTION(component_set_reference, 0x08A8C664) {
    const u32 comp = ctx.a0();
    copy_vec3(comp + acomp::reference_position, ctx.a1());
    gcall<entry::quat_from_matrix>(ctx, comp + acomp::reference_rotation, ctx.a2());
    set_flags(comp, acomp::REFERENCE_BITS, acomp::REFERENCE_TAKEN);
    if (acomp::ask(ctx, comp, acomp::vslot::follows_animation, 1u)) set_flags(comp, 0, acomp::FOLLOWS_CLIP);
    float dot = 0.0f;
    for (u32 off = 0; off < 16; off += 4)
        dot += rdf(comp + acomp::reference_rotation + off) * rdf(comp + acomp::entered_rotation + off);
    if (std::fabs(dot) >= entry::component_turn_full.get() - entry::component_turn_slack.get())
        set_flags(comp, 0, acomp::TURNED);
}

// a0 component: v0 the component the holder runs from now on (this one, a successor, or 0).
// The fourth label is the step's last instruction pair, which hands back a0 itself. The soldier's
// actions know it as component_base_update.
GUEST_REGION(component_next, 0x08A8B5EC, 0x08A8B638, 0x08A8B65C, 0x08A8B6E4, 0x08A8B6FC, 0x08A8B7A8, 0x08A8B820) {
    using L = component_next_label;
    switch (const L at = GUEST_LABEL(component_next)) {
    case L::at_08A8B5EC:
        ctx.v0() = next(ctx, ctx.a0());
        break;
    case L::at_08A8B6E4:
        ctx.v0() = ctx.a0();
        break;
    case L::at_08A8B638:
    case L::at_08A8B65C:
    case L::at_08A8B6FC:
    case L::at_08A8B7A8:
    case L::at_08A8B820:
        label_fatal(ctx, at);
    }
}
