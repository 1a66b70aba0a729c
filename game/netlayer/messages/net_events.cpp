// Game events: messages of kinds 40 to 156 that every machine of a session replays (sounds,
// music, effects, animation commands, the client's player id, the end of the session and the
// replicated-state batches). One dispatcher asks the session whether to take the message and
// hands it to the handler of its kind; kinds without one reach the game's message handler.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/online/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/music/entries.h"
#include "game/toolkit/case_table.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/log.h"

using namespace netmsg;

namespace {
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

// The music key-slot player is the sound system's: where its start of a key lies is read from the
// front end's reset, whose one call starts the interface's key again when the interface was up.
GUEST_ENTRY_RULE(sound_slot_play_key, call frontend_reset 1, call frontend_reset -1)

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

// ---- Which handler serves a kind --------------------------------------------------------------
// The image's dispatcher is a switch over kind - 40 with a jump table of 117 case labels (kinds 40
// to 156); a kind past the table, and a label whose case only offers the message around, take the
// default. We never run those labels: what each case does is read from the image's code there
// (image_case_calls traces the dispatcher through its jump table to the label), and the case is
// taken for the handler whose service every way from it calls. Some kinds belong to a handler
// whatever the table says: the state batch (111) to the batch reader, and the kinds the sound,
// animation and effect subsystems' whole-message handlers are built to take. Where the word of
// such a kind settles, it must settle on that handler (another one stops, naming both); where it
// does not (no image, no table, a case whose services have no known entry yet), the kind's own
// handler serves it, the reason in the log once per reading. Any other kind whose word does not
// settle (no image, no table, a word that is no label inside the routine, a case of no shape read
// here) stops with the named fatal, the reason in the log: which handler serves it is the
// image's to say. The words are read again only when they (or whether the image holds them)
// change.
namespace {
enum class Handler : u8 {
    unsettled,  // not settled by the table
    to_default, batch, sound_clamped, sound_switch, sound_play, sound_fixed, player_id, session_end, music,
    music_events, sound_b, sound_c, anim, fx_a, fx_b, object_list,
};
constexpr u32 FIRST_KIND = 40, KINDS = 117;

// The service a case of each handler calls on every way, by the name an entry rule binds it under.
struct Service {
    Handler handler;
    const char* name;
    const GuestEntry& callee;
};
const Service SERVICES[] = {
    {Handler::batch, "net_object_batch_read", entry::net_object_batch_read},
    {Handler::sound_clamped, "sound_key_play_value", entry::sound_key_play_value},
    {Handler::sound_switch, "sound_slot_switch_key", entry::sound_slot_switch_key},
    {Handler::sound_play, "sound_slot_play_key", entry::sound_slot_play_key},
    {Handler::sound_fixed, "sound_key_play_fixed", entry::sound_key_play_fixed},
    {Handler::player_id, "clock_sync_sample", entry::clock_sync_sample},
    {Handler::music, "music_current_track", entry::music_current_track},
    {Handler::music_events, "music_event", entry::music_event},
    {Handler::sound_b, "sound_message_handle", entry::sound_message_handle},
    {Handler::sound_c, "sound_zone_on_message", entry::sound_zone_on_message},
    {Handler::anim, "texanim_net_message", entry::texanim_net_message},
    {Handler::fx_a, "fxreg_add_from_event", entry::fxreg_add_from_event},
    {Handler::fx_b, "fadecut_on_message", entry::fadecut_on_message},
    {Handler::object_list, "object_list_notify", entry::object_list_notify},
};
// Where the image's code calls a service: its entry when known, else where an entry rule found
// it this run (0: nowhere known, so no case is taken for it).
u32 service_at(const Service& s) { return image_address_of(s.name, s.callee.addr >= IMAGE_BASE ? s.callee.addr : 0u); }

// The handler a case is, or fixed_list with the reason.
Handler case_handler(const ImageCaseCalls& c, std::string* why) {
    if (c.calls.empty()) {
        // The one handler that calls nothing: the end of the session clears the connected byte
        // and keeps the reason, and stores nowhere else.
        if (!c.unplaced_stores.empty())
            return *why = "a store through an address the trace cannot place (at " + image_hex(c.unplaced_stores[0].pc) + ")", Handler::unsettled;
        if (!c.object_stores.empty()) return *why = "a store into the message at " + image_hex(c.object_stores[0].pc), Handler::unsettled;
        bool clears = false;
        for (const ImageCaseStore& st : c.stores) {
            if (st.at == entry::net_connected.addr && st.size == 1 && st.value_known && st.value == 0) clears = true;
            else if (st.at != entry::net_step_word.addr || st.size != 4)
                return *why = "a store to " + image_hex(st.at) + " at " + image_hex(st.pc) + " that the session's end does not make", Handler::unsettled;
        }
        if (clears) return Handler::session_end;
        return *why = "a case that calls nothing and leaves the connection as it is", Handler::unsettled;
    }
    Handler found = Handler::unsettled;
    for (const Service& s : SERVICES) {
        const u32 at = service_at(s);
        if (at == 0 || !std::binary_search(c.every_way.begin(), c.every_way.end(), at)) continue;
        if (found != Handler::unsettled) return *why = "every way calls the services of two handlers", Handler::unsettled;
        found = s.handler;
    }
    const auto through_register = std::find_if(c.calls.begin(), c.calls.end(), [](const ImageCaseCall& k) { return k.target == 0; });
    if (through_register != c.calls.end()) {
        // The default hands the message to the game's handler word; no other case calls through one.
        if (found == Handler::unsettled) return Handler::to_default;
        return *why = "a call through a register at " + image_hex(through_register->pc) + " beside a handler's service", Handler::unsettled;
    }
    if (found == Handler::unsettled) *why = "no way-wide call of a known handler's service (the first call goes to " + image_hex(c.calls[0].target) + " at " + image_hex(c.calls[0].pc) + ")";
    return found;
}

u8 handler_case(const ImageCaseCalls& c, std::string* why) {
    const Handler h = case_handler(c, why);
    return h == Handler::unsettled ? IMAGE_CASE_UNSETTLED : (u8)h;
}
ImageCaseReading g_cases;

// The kinds whose handler is fixed apart from the table: the state batch goes to the batch
// reader; the sound messages' handler takes the element starts, the subtitle's hiding and the
// start with roles, the other whole-message handlers (the music events', the zone sounds', the
// texture animations', the beams' and the fade cut's) one kind each.
struct OwnKind {
    u16 kind;
    Handler handler;
};
constexpr OwnKind OWN_KINDS[] = {
    {74, Handler::sound_b},   {75, Handler::sound_b}, {80, Handler::sound_b}, {111, Handler::batch},  {127, Handler::fx_a},
    {130, Handler::music_events},  {139, Handler::anim},   {141, Handler::sound_b}, {149, Handler::fx_b}, {156, Handler::sound_c},
};
Handler own_handler(u16 kind) {
    for (const OwnKind& o : OWN_KINDS)
        if (o.kind == kind) return o.handler;
    return Handler::unsettled;
}
// The routine a handler hands the message to, as the stops and the log name it.
const char* handler_name(Handler h) {
    switch (h) {
    case Handler::unsettled: break;
    case Handler::to_default: return "the default (the platform hook, then the game's message handler)";
    case Handler::batch: return "net_event_batch";
    case Handler::sound_clamped: return "net_event_sound_clamped";
    case Handler::sound_switch: return "net_event_sound_switch";
    case Handler::sound_play: return "net_event_sound_play";
    case Handler::sound_fixed: return "net_event_sound_fixed";
    case Handler::player_id: return "net_event_player_id";
    case Handler::session_end: return "net_event_session_end";
    case Handler::music: return "net_event_music";
    case Handler::music_events: return "music_event";
    case Handler::sound_b: return "sound_message_handle";
    case Handler::sound_c: return "sound_zone_on_message";
    case Handler::anim: return "texanim_net_message";
    case Handler::fx_a: return "fxreg_add_from_event";
    case Handler::fx_b: return "fadecut_on_message";
    case Handler::object_list: return "object_list_notify";
    }
    return "no handler";
}
// Which kinds of fixed handler have had their unsettled word logged since the last reading.
std::vector<bool> g_own_told(KINDS, false);

Handler handler_of(u16 kind) {
    const u32 k = (u32)kind - FIRST_KIND;
    if (k >= KINDS) return Handler::to_default;
    const u32 table = entry::net_event_cases;
    if (g_cases.update(entry::net_event_dispatch.addr, table, KINDS, handler_case, false)) g_own_told.assign(KINDS, false);
    const Handler own = own_handler(kind);
    if (g_cases.settled(k)) {
        const Handler h = (Handler)g_cases.cases[k];
        if (own != Handler::unsettled && h != own)
            runtime_fatal("net_event_dispatch: word %u (0x%08X) of net_event_cases gives kind %u to %s, but that kind is %s's", k,
                          rd32(table + 4u * k), kind, handler_name(h), handler_name(own));
        return h;
    }
    if (own != Handler::unsettled) {
        if (!g_own_told[k]) {
            g_own_told[k] = true;
            log_printf("net_event_dispatch: the handler of kind %u is not read from the image's code (%s); %s serves it", kind,
                       g_cases.reasons[k].c_str(), handler_name(own));
        }
        return own;
    }
    log_printf("net_event_dispatch: the handler of kind %u is not read from the image's code: %s", kind, g_cases.reasons[k].c_str());
    guest_case_fatal(table, k, "net_event_dispatch");
}

// Kinds only the host may send: a host takes them from nobody.
bool host_only(Handler h) { return h == Handler::batch || h == Handler::player_id || h == Handler::session_end; }
}  // namespace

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
    const Handler h = handler_of(get(m, kind));
    // A client cannot make the host take these: they only ever come from the host.
    if (entry::net_is_host.get() != 0 && host_only(h) && get(m, spare) != SOURCE_LOCAL) return;
    switch (h) {
    case Handler::batch: gcall<entry::net_event_batch>(ctx, m); return;
    case Handler::sound_clamped: gcall<entry::net_event_sound_clamped>(ctx, m); return;
    case Handler::sound_switch: gcall<entry::net_event_sound_switch>(ctx, m); return;
    case Handler::sound_play: gcall<entry::net_event_sound_play>(ctx, m); return;
    case Handler::sound_fixed: gcall<entry::net_event_sound_fixed>(ctx, m); return;
    case Handler::player_id: gcall<entry::net_event_player_id>(ctx, m); return;
    case Handler::session_end: gcall<entry::net_event_session_end>(ctx, m); return;
    case Handler::music: gcall<entry::net_event_music>(ctx, m); return;
    case Handler::music_events: gcall<entry::music_event>(ctx, m); return;
    case Handler::sound_b: gcall<entry::sound_message_handle>(ctx, m); return;
    case Handler::sound_c: gcall<entry::sound_zone_on_message>(ctx, m); return;
    case Handler::anim: gcall<entry::texanim_net_message>(ctx, m); return;
    case Handler::fx_a: gcall<entry::fxreg_add_from_event>(ctx, m); return;
    case Handler::fx_b: gcall<entry::fadecut_on_message>(ctx, m); return;
    case Handler::object_list: gcall<entry::object_list_notify>(ctx); return;
    case Handler::unsettled:
    case Handler::to_default: to_default(ctx, m); return;
    }
}
