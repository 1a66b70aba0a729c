// Game events: messages of kinds 40 to 156 that every machine of a session replays (sounds,
// music, effects, animation commands, the client's player id, the end of the session and the
// replicated-state batches). One dispatcher asks the session whether to take the message and
// hands it to the handler of its kind; kinds without one reach the game's message handler.
#include <bit>

#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/online/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/music/entries.h"

using namespace netmsg;

namespace {
constexpr u16 KIND_PLAYER_ID = 113;
constexpr u16 KIND_SESSION_END = 115;
constexpr u16 KIND_FX_BEAM = 127;
constexpr u16 KIND_SOUND_A = 130;
constexpr u16 KIND_TEXANIM = 139;
constexpr u16 KIND_FADE_CUT = 149;
constexpr u16 KIND_SOUND_ZONE = 156;
constexpr u32 SOUND_PAYLOAD = 8;       // u32 key, f32 value
constexpr u32 SOUND_KEY_PAYLOAD = 4;   // u32 key
constexpr u32 PLAYER_ID_PAYLOAD = 4;
constexpr u32 SESSION_END_PAYLOAD = 8;  // u32 not read, s32 reason
constexpr u32 MUSIC_PAYLOAD = 7;       // f32 fade, byte track, byte loop, byte volume step

// The payloads the handlers read.
namespace sound_payload {
constexpr Field<u32, 0> key;
constexpr Field<float, 4> value;
static_assert(fields_fit(SOUND_PAYLOAD, key, value));
}  // namespace sound_payload
namespace session_end_payload {
constexpr Field<u32, 4> reason;  // a signed reason, kept as its word
static_assert(fields_fit(SESSION_END_PAYLOAD, reason));
}  // namespace session_end_payload
namespace music_payload {
constexpr Field<float, 0> fade;
constexpr Field<u8, 4> track;
constexpr Field<u8, 5> looping;
constexpr Field<u8, 6> step;
static_assert(fields_fit(MUSIC_PAYLOAD, fade, track, looping, step));
}  // namespace music_payload

u32 payload_of(u32 m) { return get(m, payload); }
// The payload when it is there and holds at least `need` bytes, else 0.
u32 payload_with(u32 m, u32 need) {
    const u32 p = payload_of(m);
    return p != 0 && (get(m, netmsg::size) & 0xFFFFu) >= need ? p : 0u;
}
float stamp(u32 m) { return std::bit_cast<float>(get(m, time)); }

// Kinds only the host may send: a host takes them from nobody.
bool host_only(u16 k) { return k == KIND_STATE_BATCH || k == KIND_PLAYER_ID || k == KIND_SESSION_END; }

void to_default(CpuContext& ctx, u32 m) {
    if (gcall<entry::netplat_message_hook>(ctx, m) != 0) return;
    if (const u32 handler = entry::objspatial_in_use.get()) gcall_addr(ctx, handler, m);
}
}  // namespace

// ---- Payload handlers ---------------------------------------------------------------------------
// Each takes a0 = the message and ignores one whose payload is missing or shorter than its layout.

GUEST_FUNCTION_DIRECT(net_event_sound_clamped) {
    if (const u32 p = payload_with(ctx.a0(), SOUND_PAYLOAD)) {
        const float v = get(p, sound_payload::value);
        gcall<entry::sound_key_play_value>(ctx, get(p, sound_payload::key), v > 0.0f ? v : 0.0f);
    }
}
GUEST_FUNCTION_DIRECT(net_event_sound_switch) {
    if (const u32 p = payload_with(ctx.a0(), SOUND_PAYLOAD)) gcall<entry::sound_slot_switch_key>(ctx, get(p, sound_payload::key), get(p, sound_payload::value));
}
GUEST_FUNCTION_DIRECT(net_event_sound_play) {
    if (const u32 p = payload_with(ctx.a0(), SOUND_PAYLOAD)) gcall<entry::sound_slot_play_key>(ctx, get(p, sound_payload::key), get(p, sound_payload::value));
}
GUEST_FUNCTION_DIRECT(net_event_sound_fixed) {
    if (const u32 p = payload_with(ctx.a0(), SOUND_KEY_PAYLOAD))
        gcall<entry::sound_key_play_fixed>(ctx, rd32(p), entry::net_event_sound_value.get());
}

// The host's answer to a joining client: its player id, and the host's clock.
GUEST_FUNCTION_DIRECT(net_event_player_id) {
    const u32 m = ctx.a0();
    const u32 p = payload_with(m, PLAYER_ID_PAYLOAD);
    if (p == 0) return;
    const u32 id = rd32(p);
    entry::net_local_player_id.set(id);
    entry::net_next_local_id.set(id);
    entry::net_client_has_id.set(1);
    const float rtt = gcall_f<entry::net_host_round_trip>(ctx);
    gcall<entry::clock_sync_sample>(ctx, 1u, stamp(m), rtt);
}

// The session ends: the reason is kept when the message carries one.
GUEST_FUNCTION_DIRECT(net_event_session_end) {
    const u32 m = ctx.a0();
    if (payload_of(m) != 0) {
        const u32 p = payload_with(m, SESSION_END_PAYLOAD);
        if (p == 0) return;  // a payload too short for its reason is not this message
        entry::net_step_word.set(get(p, session_end_payload::reason));
    }
    entry::net_connected.set(0);
}

// A new music track (0: silence), unless it already plays.
GUEST_FUNCTION_DIRECT(net_event_music) {
    const u32 p = payload_with(ctx.a0(), MUSIC_PAYLOAD);
    if (p == 0) return;
    const float fade = get(p, music_payload::fade);
    const u32 track = get(p, music_payload::track), looping = get(p, music_payload::looping), step = get(p, music_payload::step);
    if (gcall<entry::music_current_track>(ctx) == track) return;
    if (track == 0) {
        gcall<entry::stream_stop_fade>(ctx, fade);
        return;
    }
    gcall<entry::music_play_numbered_track>(ctx, track, looping != 0 ? 1u : 0u,
                                            entry::net_event_music_step.get() * u32_to_f32(step), fade);
}

GUEST_FUNCTION_DIRECT(net_event_batch) {
    const u32 m = ctx.a0();
    gcall<entry::net_object_batch_read>(ctx, payload_of(m), get(m, netmsg::size) & 0xFFFFu, stamp(m));
}

// a0 message. The entry takes the message through the session's acceptance and the kind's
// handler; the message stays with the caller.
GUEST_REGION(net_event_dispatch, 0x088D0FD8, 0x088D1130) {
    using L = net_event_dispatch_label;
    const u32 m = ctx.a0();
    switch (GUEST_LABEL(net_event_dispatch)) {
    case L::at_088D1130:  // netmsg_fan_out: the handler of the texture-animation kind, a0 = message
        gcall<entry::texanim_net_message>(ctx, m);
        return;
    case L::at_088D0FD8: break;
    }
    if (gcall<entry::session_message_accept>(ctx, m) == 0) return;
    const u16 k = get(m, kind);
    // A client cannot make the host take these: they only ever come from the host.
    if (entry::net_is_host.get() != 0 && host_only(k) && get(m, spare) != SOURCE_LOCAL) return;
    switch (k) {
    case KIND_STATE_BATCH: gcall<entry::net_event_batch>(ctx, m); return;
    case KIND_PLAYER_ID: gcall<entry::net_event_player_id>(ctx, m); return;
    case KIND_SESSION_END: gcall<entry::net_event_session_end>(ctx, m); return;
    case KIND_FX_BEAM: gcall<entry::fxreg_add_from_event>(ctx, m); return;
    case KIND_SOUND_A: gcall<entry::sound_event_handle_a>(ctx, m); return;
    case 74:
    case 75:
    case 80:
    case 141: gcall<entry::sound_message_handle>(ctx, m); return;
    case KIND_TEXANIM: gcall<entry::texanim_net_message>(ctx, m); return;
    case KIND_FADE_CUT: gcall<entry::fadecut_on_message>(ctx, m); return;
    case KIND_SOUND_ZONE: gcall<entry::sound_zone_on_message>(ctx, m); return;
    default: to_default(ctx, m); return;
    }
}
