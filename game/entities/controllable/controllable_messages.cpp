// How a controllable entity takes the messages addressed to it: the component holder first,
// then the kinds the entity handles itself, the rest to the world-object base. Also the taking
// of a received animation-sequence request, and the sound-stream event handed to an object's
// own handler without going over the network.
#include "game/animation/skeletal/entries.h"
#include "game/entities/voice/entries.h"
#include "game/entities/companion/entries.h"
#include "game/effects/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/logic/core/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/sides/objects/entries.h"
#include "game/replicated/base/entries.h"

using namespace controllable;

namespace {
constexpr u16 KIND_SOUND_EVENT = 0x809D, KIND_SEQUENCE = 61, KIND_STATE = 108;
constexpr u16 KIND_LEFT_BEHIND = 0x80A9, KIND_HOOK = 0x80AF;
constexpr u32 SOUND_EVENT_SIZE = 8;
// The sound-stream event's body: the key, then the id shifted up by one with the flag in bit 0.
namespace sound_event_body {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> id_and_flag;
static_assert(fields_fit(SOUND_EVENT_SIZE, key, id_and_flag));
}  // namespace sound_event_body
constexpr u32 STATE_RECORD_SIZE = 196;  // what the state appliers read of kind 108
constexpr u32 LEFT_BEHIND_SIZE = 132;   // the object left behind on 0x80A9
constexpr u32 SOLDIER_TYPE_ID = 0x8005;
constexpr u32 EFFECT_FLAGS = 15;

u32 model_instance_of(u32 self) { return mobj::instance_of(model_base_of(self)); }

void left_behind(CpuContext& ctx, u32 self, u32 msg) {
    if ((gcall<entry::msg_about_player0>(ctx, msg) & 0xFF) != 0) return;
    if (const u32 mi = model_instance_of(self)) {
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, LEFT_BEHIND_SIZE);
        const bool soldier = (get(id_base_of(self), oroot::flags) & oroot::TYPE_MASK) == SOLDIER_TYPE_ID;
        gcall<entry::fading_model_ctor>(ctx, obj, mi, soldier ? 1u : 0u);
        const u32 pos = gcall_virtual(ctx, self, vslot::position);
        const u32 rot = gcall_virtual(ctx, self, vslot::rotation);
        gcall_virtual(ctx, obj, 40_vb, pos, rot);
        if (const u32 effect = get(self, message_effect_ref)) {
            const u32 p = gcall_virtual(ctx, self, vslot::position);
            const u32 r = gcall_virtual(ctx, self, vslot::rotation);
            gcall<entry::effect_create>(ctx, p, r, effect, 0u, EFFECT_FLAGS);
        }
    }
    gcall_virtual(ctx, self, vslot::left_behind_done);
}

// Returns whether the kind was one of the entity's own (the result is 1 for those).
bool own_kind(CpuContext& ctx, u32 self, u32 msg, u16 kind) {
    const u32 payload = get(msg, netmsg::payload);
    switch (kind) {
    case KIND_SOUND_EVENT:
        if (const u32 sounds = get(self, sound_holder); sounds != 0 && netmsg::payload_holds(msg, SOUND_EVENT_SIZE))
            gcall<entry::sound_stream_holder_event>(ctx, sounds, payload);
        return true;
    case KIND_SEQUENCE:
        if (netmsg::payload_holds(msg, sequence_request::size)) gcall<entry::sequence_request_receive>(ctx, self, payload);
        return true;
    case KIND_STATE:
        if (netmsg::payload_holds(msg, STATE_RECORD_SIZE)) {
            const float time = rdf(msg + netmsg::time.offset);
            const u32 flags = get(self, control_flags);
            if ((flags & LOCAL_CONTROL) != 0 && (flags & NET_STATE_READY) != 0) {
                gcall<entry::controllable_net_apply_local>(ctx, payload, self, time);
            } else {
                gcall<entry::controllable_net_apply>(ctx, payload, self, time);
                set(self, control_flags, get(self, control_flags) | NET_STATE_READY);
            }
        }
        return true;
    case KIND_LEFT_BEHIND:
        if (netmsg::payload_holds(msg, 4)) left_behind(ctx, self, msg);
        return true;
    case KIND_HOOK:
        gcall_virtual(ctx, self, vslot::message_hook_80af);
        return true;
    default:
        return false;
    }
}
}  // namespace

// a0 entity, a1 message: v0 1 when handled here, else the world-object base's answer. Payloads
// from other machines are read only when they are as long as the kind needs; shorter ones are
// taken with nothing done.
GUEST_FUNCTION(controllable_handle_message, 0x08A83500) {
    const u32 self = ctx.a0(), msg = ctx.a1();
    if (const u32 holder = get(self, components);
        holder != 0 && (gcall<entry::component_holder_filter_message>(ctx, holder, msg) & 0xFF) != 0)
        return void(ctx.v0() = 1);
    if (own_kind(ctx, self, msg, get(msg, netmsg::kind))) return void(ctx.v0() = 1);
    ctx.v0() = gcall<entry::world_object_handle_message>(ctx, self, msg);
}

// a0 entity, a1 request (24 bytes): one due later waits in the pending slot; one already due
// becomes the active sequence unless it is that sequence already.
GUEST_FUNCTION(sequence_request_receive, 0x08A8706C) {
    const u32 self = ctx.a0(), req = ctx.a1();
    const float now = gcall_f<entry::game_time_now>(ctx);
    const float due = get(req, sequence_request::start_time);
    if (due > now) {
        for (u32 off = 0; off < sequence_request::size; off += 4) wr32(self + pending_sequence + off, rd32(req + off));
        return;
    }
    const i32 key = get(req, sequence_request::sequence_id);
    if (key == get(self, active_sequence_key) && due == get(self, active_sequence_start)) return;
    for (u32 off = 0; off < sequence_request::size; off += 4) wr32(self + active_sequence + off, rd32(req + off));
    set(self, sequence_entry, 0u);
    set(self, idle_list, 0u);
    set(self, idle_countdown, 0.0f);
    set(self, idle_remaining, 0.0f);
    if (key != -1) return;
    const u32 mi = model_instance_of(self);
    const u32 track = get(self, anim_track_key);
    if (mi == 0 || track == 0) return;
    set(self, anim_track_key, 0u);
    if ((gcall_virtual(ctx, self, vslot::anim_a) & 0xFF) == 0) gcall<entry::anim_stop_by_key>(ctx, mi, track);
}

// a0 object, a1 key, a2 id, a3 flag byte: a sound-stream event handed to the object's own
// handler; nothing when the pool has no message free.
GUEST_FUNCTION(event_809d_deliver, 0x08A83738) {
    const u32 obj = ctx.a0(), key = ctx.a1(), id = ctx.a2(), flag = ctx.a3() & 1u;
    const u32 msg = gcall<entry::netmsg_acquire>(ctx, u32{KIND_SOUND_EVENT}, SOUND_EVENT_SIZE, 0u, 0u);
    if (msg == 0) return;
    const u32 own_id = get(id_base_of(obj), oroot::id);
    set(msg, netmsg::id, own_id);
    set(msg, netmsg::route, own_id);
    if (const u32 payload = get(msg, netmsg::payload)) {
        set(payload, sound_event_body::key, key);
        set(payload, sound_event_body::id_and_flag, guest_sll(id, 1) | flag);
    }
    gcall_virtual(ctx, obj, vslot::message_handler, msg);
    gcall<entry::netmsg_release>(ctx, msg);
}
