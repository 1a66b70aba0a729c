// The frame step of every controllable entity: the input-hold mirror, the world object's flush,
// the action components, the animation-sequence scheduler and sequencer, the pose pushed into
// the model, the hooks of a locally steered entity, the reserve, two countdowns and three parts.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/entities/voice/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/component_trees.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/logic/core/anim_sequence.h"
#include "game/logic/core/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/weapons/entries.h"

using namespace controllable;

namespace {
namespace seq = anim_sequence;
namespace step = anim_step;

constexpr Field<float, 204> model_time_value;  // of the model object: its transform's time step
constexpr Field<u32, 12> track_key;            // of an animation track
constexpr Field<i32, pending_sequence + sequence_request::sequence_id.offset> pending_key;
constexpr Field<float, pending_sequence + sequence_request::start_time.offset> pending_due;
constexpr u32 MODEL_TRANSFORM_FLAGS = 0x3000000;
constexpr u32 BLEND_RECORD_SIZE = 36;
constexpr u32 LINK_RECORD_SIZE = 20;
constexpr u32 DEFAULT_ANIMATION = 0xC1FF0752u;
constexpr u32 TRACK_FLAGS = 0x400009, TRACK_HOLD = 0x40000, TRACK_START = 4;
constexpr u32 CHILD_LIST_LIMIT = 1u << 16;
constexpr VOff CHILD_HOLD = 28_vb;
constexpr u32 STEP_HOLD_BIT = 0x20, STEP_MODE_BITS = 5;

// The 20-byte link record the sequencer hands a track that does not blend in.
namespace plain_link {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> word4;
constexpr Field<u32, 8> word8;
constexpr Field<float, 12> value;
constexpr Field<u8, 16> byte16;
static_assert(fields_fit(LINK_RECORD_SIZE, vtable, word4, word8, value, byte16));
}  // namespace plain_link

u32 model_instance_of(u32 self) { return mobj::instance_of(model_base_of(self)); }
bool vbool(CpuContext& ctx, u32 obj, VOff slot) { return (gcall_virtual(ctx, obj, slot) & 0xFF) != 0; }

void tell_children(CpuContext& ctx, u32 self, u32 value) {
    const u32 mi = model_instance_of(self);
    if (mi == 0) return;
    LoopBound bound("model attachments", CHILD_LIST_LIMIT);
    for (u32 c = get(mi, minst::nodes); c != 0; c = get(c, anode::next)) {
        bound.step();
        gcall_virtual(ctx, c, CHILD_HOLD, value);
    }
}

u32 blend_record(CpuContext& ctx, float blend_time) {
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, BLEND_RECORD_SIZE);
    gcall<entry::anim_link_b_construct>(ctx, rec, 0u, blend_time);
    return rec;
}

// Starts the animation of sequence entry `e` on the entity's model `mi`; the track or 0.
u32 start_track(CpuContext& ctx, u32 self, u32 mi, u32 e, u32 link) {
    u32 flags = TRACK_FLAGS;
    const u32 w = get(e, step::flags);
    if ((w & STEP_MODE_BITS) != 0) flags = TRACK_FLAGS | guest_sll(w & 4, 15) | guest_sll(w & 1, 16);
    if ((w & STEP_HOLD_BIT) != 0) flags |= TRACK_HOLD;
    const u32 key = gcall_virtual(ctx, self, vslot::anim_b);
    const u32 slot = gcall<entry::keyed_tree_find_e>(ctx, mi + minst::layers, key, 1u);
    const u32 layer = slot == 0 ? 0u : rd32(slot);
    const u32 arg = gcall_virtual(ctx, self, vslot::anim_c);
    u32 name = get(e, step::clip_key);
    if (name == 0) name = DEFAULT_ANIMATION;
    return gcall<entry::anim_track_start>(ctx, mi, name, flags | TRACK_START, arg, name, link, layer);
}

// The next pause of an idle list: somewhere between its smallest and largest delay.
float idle_delay(u32 list, float scale) {
    const float r = u32_to_f32(game_rng_draw(entry::rng_main)) * scale;
    const float lo = get(list, seq::delay_min);
    return r * (get(list, seq::delay_max) - lo) + lo;
}

void take_due_request(CpuContext& ctx, u32 self) {
    const float due = get(self, pending_due);
    const float empty = entry::sequence_request_empty.get();
    if (due == empty) return;  // a NaN on either side is taken as a request
    const float now = gcall_f<entry::game_time_now>(ctx);
    if (now < due) return;
    if (get(self, pending_key) != -1) {
        for (u32 off = 0; off < sequence_request::size; off += 4) wr32(self + active_sequence + off, rd32(self + pending_sequence + off));
        set(self, sequence_entry, 0u);
        set(self, idle_list, 0u);
        set(self, idle_countdown, 0.0f);
        set(self, idle_remaining, 0.0f);
    } else if (get(self, active_sequence_key) != -1) {
        const u32 mi = model_instance_of(self);
        if (mi != 0 && !vbool(ctx, self, vslot::anim_a)) {
            gcall<entry::anim_stop_by_key>(ctx, mi, get(self, anim_track_key));
            set(self, anim_track_key, 0u);
        }
    }
    set(self, pending_due, empty);
}

void idle_step(CpuContext& ctx, u32 self) {
    const u32 list = get(self, idle_list);
    if (list == 0) return;
    const float dt = entry::game_delta.get();
    if (get(self, idle_remaining) > 0.0f) {
        set(self, idle_remaining, get(self, idle_remaining) - dt);
        return;
    }
    set(self, idle_countdown, get(self, idle_countdown) - dt);
    if (!(get(self, idle_countdown) < 0.0f)) return;
    const u32 e = gcall<entry::anim_sequence_pick_random>(ctx, list);
    if (const u32 mi = model_instance_of(self); e != 0 && mi != 0) {
        const u32 link = blend_record(ctx, entry::idle_blend_time.get());
        if (const u32 track = start_track(ctx, self, mi, e, link)) {
            gcall<entry::anim_track_request_state>(ctx, track, 1u);
            set(self, idle_remaining, get(track, atrack::duration));
        }
    }
    set(self, idle_countdown, idle_delay(list, entry::idle_delay_scale.get()));
}
}  // namespace

// a0 entity: the frame step, in its fixed order.
GUEST_FUNCTION(controllable_update, 0x08A82B74) {
    const u32 self = ctx.a0();
    gcall<entry::controllable_hold_sync>(ctx, self);
    gcall<entry::world_object_flush_flag80>(ctx, self);
    if (const u32 holder = get(self, components)) gcall<entry::component_holder_update>(ctx, holder);
    gcall<entry::controllable_sequence_schedule>(ctx, self);
    gcall<entry::controllable_sequence_step>(ctx, self);
    gcall<entry::controllable_model_sync>(ctx, self);
    if ((get(self, control_flags) & LOCAL_CONTROL) != 0) {
        gcall_virtual(ctx, self, vslot::update_hook_c);
        gcall_virtual(ctx, self, vslot::update_hook_d);
        gcall_virtual(ctx, self, vslot::update_hook_b);
    }
    // The reserve regrows unless something drew on it last frame; it may pass the maximum.
    const float max = gcall_virtual_f(ctx, self, vslot::reserve_max);
    if (get(self, reserve) < max && (get(self, control_flags) & RESERVE_DRAWN) == 0) {
        const float rate = gcall_virtual_f(ctx, self, vslot::reserve_rate);
        set(self, reserve, entry::game_delta.get() * rate + get(self, reserve));
    } else {
        set(self, control_flags, get(self, control_flags) & ~RESERVE_DRAWN);
    }
    if (get(self, ready_countdown) > 0.0f && entry::paused.get() == 0)
        set(self, ready_countdown, get(self, ready_countdown) - entry::time_scale.get());
    if (get(self, countdown) > 0.0f) set(self, countdown, get(self, countdown) - entry::game_delta.get());
    if (const u32 p = get(self, part60)) gcall<entry::part60_update>(ctx, p);
    if (const u32 s = get(self, sound_holder)) gcall<entry::sound_stream_holder_update>(ctx, s);
    if (const u32 e = get(self, looping_sound)) gcall<entry::absorb_meter_view_update_sound>(ctx, e);
    gcall_virtual(ctx, self, vslot::update_hook_a, self);
}

// a0 entity: flag 0x1000 follows whether input is held for it; the model's attachments hear of
// each change.
GUEST_FUNCTION(controllable_hold_sync, 0x08A82D44) {
    const u32 self = ctx.a0();
    const bool on = entry::draw_override.get() != 0 && vbool(ctx, self, vslot::hold_participation);
    const u32 flags = get(self, control_flags);
    if (on && (flags & HOLD_MIRROR) == 0) {
        set(self, control_flags, flags | HOLD_MIRROR);
        tell_children(ctx, self, 1u);
    } else if (!on && (flags & HOLD_MIRROR) != 0) {
        set(self, control_flags, flags & ~HOLD_MIRROR);
        tell_children(ctx, self, 0u);
    }
}

// a0 holder: the current component runs (messages arriving meanwhile wait), a held message is
// applied, and without a current one a locally steered entity may pick one that wants to start.
GUEST_FUNCTION(component_holder_update, 0x08A89DD4) {
    const u32 holder = ctx.a0();
    const u32 owner = get(holder, compholder::owner);
    if (owner == 0 || root_removing(owner, ID_BASE)) return;
    const u32 old = get(holder, compholder::current);
    set(holder, compholder::hold_messages, u8{1});
    const u32 next = old != 0 ? gcall_virtual(ctx, old, action_comp::vslot::step) : 0u;
    set(holder, compholder::current, next);
    set(holder, compholder::hold_messages, u8{0});
    if (const u32 held = get(holder, compholder::held_message)) {
        gcall<entry::component_holder_filter_message>(ctx, holder, held);
        gcall<entry::netmsg_release>(ctx, held);
        set(holder, compholder::held_message, 0u);
    }
    if (const u32 cur = get(holder, compholder::current)) {
        gcall_virtual(ctx, cur, action_comp::vslot::bind_position, holder + compholder::position);
        gcall_virtual(ctx, cur, action_comp::vslot::bind_rotation, holder + compholder::rotation);
        gcall_virtual(ctx, cur, action_comp::vslot::bind_velocity, holder + compholder::velocity);
        return;
    }
    const bool may_pick = (gcall<entry::console_is_open>(ctx) & 0xFF) == 0 &&
                          (get(owner, control_flags) & LOCAL_CONTROL) != 0 &&
                          (gcall<entry::game_paused_get>(ctx) & 0xFF) == 0;
    if (may_pick) {
        // Tree A is walked children first for the first component that wants to start, held
        // busy meanwhile, its waiting removals done afterwards.
        const u32 tree = holder + compholder::components;
        set(tree, ktree::busy_flag, u8{1});
        const u32 c = component_tree_first_starter(ctx, get(tree, ktree::root));
        gcall<entry::keyed_tree_purge_deferred>(ctx, tree);
        set(tree, ktree::busy_flag, u8{0});
        if (c != 0) gcall<entry::component_holder_switch>(ctx, holder, c, 0u);
    }
    if (old != 0 && get(holder, compholder::current) == 0)
        gcall_virtual(ctx, owner, vslot::component_finished, 1u);
}

// a0 entity: a request that has come due is taken (or stops the sequence), then the idle
// animations of the active sequence run.
GUEST_FUNCTION(controllable_sequence_schedule, 0x08A871A0) {
    const u32 self = ctx.a0();
    take_due_request(ctx, self);
    idle_step(ctx, self);
}

// a0 entity: the active sequence's entry for the time since it started is started on the model.
GUEST_FUNCTION(controllable_sequence_step, 0x08A874C4) {
    const u32 self = ctx.a0();
    const i32 key = get(self, active_sequence_key);
    if (key == -1) return;
    const u32 rec = gcall<entry::anim_registry_get>(ctx, gcall<entry::anim_registry_find>(ctx, (u32)key));
    const float now = gcall_f<entry::game_time_now>(ctx);
    const float elapsed = now - get(self, active_sequence_start);
    const u32 e = rec != 0 ? gcall<entry::anim_sequence_step_at>(ctx, rec, elapsed) : 0u;
    if (e == 0) {
        set(self, active_sequence_start, entry::sequence_done_time.get());
        return;
    }
    const u32 mi = model_instance_of(self);
    if (e == get(self, sequence_entry) || mi == 0) return;
    u32 link;
    if ((get(e, step::flags) & step::FLAG_BLEND) != 0) {
        link = blend_record(ctx, get(e, step::blend_time));
    } else {
        link = gcall<entry::cxx_operator_new>(ctx, LINK_RECORD_SIZE);
        set(link, plain_link::vtable, u32{entry::anim_link_vtable});
        set(link, plain_link::word4, 0u);
        set(link, plain_link::word8, 0u);
        set(link, plain_link::value, entry::sequence_link_value.get());
        set(link, plain_link::byte16, u8{0});
    }
    const u32 track = start_track(ctx, self, mi, e, link);
    if (track == 0) {
        set(self, sequence_entry, 0u);
        set(self, anim_track_key, 0u);
        return;
    }
    gcall<entry::anim_track_request_state>(ctx, track, 1u);
    set(self, sequence_entry, e);
    set(self, anim_track_key, get(track, track_key));
    set(self, idle_list, 0u);
    if (get(rec, seq::kind) != 0) return;
    const i32 idle_key = (i32)gcall<entry::anim_step_link_id>(ctx, e);
    if (idle_key == -1) return;
    const u32 list = gcall<entry::anim_registry_get>(ctx, gcall<entry::anim_registry_find>(ctx, (u32)idle_key));
    if (list == 0) return;
    set(self, idle_list, list);
    set(self, idle_countdown, idle_delay(list, entry::idle_delay_scale_b.get()));
}

// a0 entity: its place and rotation go to its model, then the view that was current is again.
GUEST_FUNCTION(controllable_model_sync, 0x08A8823C) {
    const u32 self = ctx.a0();
    if (!vbool(ctx, self, vslot::model_step_allowed)) return;
    const u32 saved = entry::view_index.get();
    if (const u32 mi = model_instance_of(self); entry::model_push_enabled.get() != 0 && mi != 0) {
        float t = get(model_base_of(self), model_time_value);
        if (entry::net_no_local_player.get() != 0 && (get(self, control_flags) & (PLAYER_CONTROLLER | LOCAL_CONTROL)) == 0)
            t = entry::sync_time.get() - get(mi, minst::sync_time);
        const u32 pos = gcall_virtual(ctx, self, vslot::position);
        const u32 rot = gcall_virtual(ctx, self, vslot::rotation);
        gcall<entry::model_instance_set_transform>(ctx, mi, pos, rot, MODEL_TRANSFORM_FLAGS, t);
    }
    if (saved < entry::view_count.get() && saved != entry::view_index.get()) render_view_select(saved);
}
