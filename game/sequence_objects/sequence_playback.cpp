// How a sequence node plays: its start (actors, events, length, music, audio stream, the view
// takeover, the request to its scope), the frame step (stream wait, clock, looping and end,
// stream pause and volume, actors, events, statistics), its stop, the end event it fires and the
// volume of its stream.
//
// The node is the cutscene object of game/resources/cutscene/cutscene.h; the fields only playback
// reads are described below. Its class table is the engine's playback node table: the stop and
// the frame step of the base class sit there (the seek and the scope update call them through
// it), beside the restart and the end notice, which other classes give.
#include <bit>
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/console/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/sound/device/entries.h"
#include "game/sequence_objects/sequence.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/music/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/conv.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace node {
constexpr Field<i32, 56> stream;              // open stream id, -1 for none
constexpr Field<float, 60> volume;            // the stream's base volume
constexpr Field<float, 64> start_offset;      // where a start seeks to (0: the beginning)
constexpr Field<float, 68> duration;          // 0: no end
constexpr Field<u32, 72> flags;
constexpr Field<u16, 78> end_event;           // 0xFFFF: none
constexpr Field<u32, 148> music_key;          // 0 or MUSIC_NONE: none
constexpr Field<u32, 152> music_key_used;     // the key switched to at start, 0 for none
constexpr Field<u8, 165> updated_once;        // a frame step ran since the start
constexpr Field<u32, 168> subtitle_text;
constexpr Field<float, 176> subtitle_end;
constexpr Field<u8, 180> stream_waiting;      // opened, held paused until its length is known
constexpr Field<u8, 181> seeking;
constexpr Field<u8, 182> events_suppressed;   // no game events, the end event included
constexpr Field<u8, 212> took_view;           // this node's start set the view takeover
constexpr Field<float, 216> applied_volume;   // last volume handed to the stream
constexpr u32 size = cutscene::size;
static_assert(fields_fit(size, stream, volume, start_offset, duration, flags, end_event, music_key, music_key_used, updated_once,
                         subtitle_text, subtitle_end, stream_waiting, seeking, events_suppressed, took_view, applied_volume));
static_assert(duration.offset == cutscene::value_c.offset && flags.offset == cutscene::flags.offset &&
                  end_event.offset == cutscene::end_event.offset,
              "the same fields as the loader's and the node routines' view");
constexpr u32 FLAG_LENGTH_FROM_ACTORS = 0x1;
constexpr u32 FLAG_LOOP = cutscene::FLAG_LOOP;
constexpr u32 FLAG_LEAVE_SOUND = 0x800;     // the game's sounds are neither paused nor released
constexpr u32 FLAG_FIT_TO_STREAM = 0x1000;
}  // namespace node

// The node's own table: restart, stop, the gain its class gives its stream, end notice, frame
// step. The gain sits between the event signal (0x14) and the end notice.
constexpr VOff NODE_RESTART = 0x0C_vb;
constexpr VOff NODE_STOP = 0x10_vb;
constexpr VOff NODE_STREAM_GAIN = 0x18_vb;
constexpr VOff NODE_END_NOTICE = 0x1C_vb;
// The events' start and stop.
constexpr VOff EVENT_START = 0x0C_vb;
constexpr VOff EVENT_STOP = 0x10_vb;

constexpr i32 NO_STREAM = -1;
constexpr u32 MUSIC_NONE = 0x5C13D641u;
constexpr u16 NO_EVENT = 0xFFFF;
// The sender id of an event fired by nobody in particular.
constexpr u32 NO_SENDER = 999;
// The two sound groups a stream's volume follows: the first one found.
constexpr u32 STREAM_GROUP = 0x92934229u, STREAM_GROUP_FALLBACK = 0x25C2AF8Au;
constexpr u32 STREAM_NAME_BYTES = 256;
constexpr u32 FRAME_COUNTERS = 11;
// No real node has anywhere near this many actors or events; a corrupt count stops here.
constexpr u32 LIST_LIMIT = 1u << 20;

// Calls `visit` with each non-null object of one of the node's arrays; the count and the array
// are read again after every call, since a call may change them.
template <typename CountField, typename ArrayField, typename Visit>
void each(u32 n, CountField count_f, ArrayField array_f, Visit visit) {
    LoopBound bound("sequence node objects", LIST_LIMIT);
    for (u32 i = 0; i < get(n, count_f); ++i) {
        bound.step();
        const u32 array = get(n, array_f);
        if (array == 0) return;
        if (const u32 object = rd32(array + 4 * i)) visit(object);
    }
}
template <typename Visit>
void each_actor(u32 n, Visit visit) { each(n, cutscene::actor_capacity, cutscene::actors, visit); }
template <typename Visit>
void each_event(u32 n, Visit visit) { each(n, cutscene::event_capacity, cutscene::events, visit); }

// The actors' start, second start pass, stop and frame step, each through the actor's own class
// table: every kind (camera, path, model, prop) runs its own.
void actor_start(CpuContext& ctx, u32 actor) { gcall_virtual(ctx, actor, sactor::start); }
void actor_post_start(CpuContext& ctx, u32 actor) { gcall_virtual(ctx, actor, sactor::post_start); }
void actor_stop(CpuContext& ctx, u32 actor) { gcall_virtual(ctx, actor, sactor::stop); }
void actor_step(CpuContext& ctx, u32 actor, float dt) { gcall_virtual(ctx, actor, sactor::frame_step, dt); }

bool has_cameras(CpuContext& ctx, u32 n) { return gcall<entry::node_query_cached_state>(ctx, n) != 0; }
bool uses_stream(CpuContext& ctx, u32 n) { return gcall<entry::sequence_node_uses_stream>(ctx, n) != 0; }
bool free_running() { return entry::sequence_free_running.get() != 0; }

// Streams the sound device is playing now: the ids handed out by the stream pool.
i32 streams_in_use() {
    const u32 pool = entry::sound_stream_id_pool.get();
    return pool != 0 ? get(pool, ipool::taken) : 0;
}

// A waiting stream may go once its length is known: flag 0x1000 then fits the node's end to it.
void fit_to_stream(CpuContext& ctx, u32 n) {
    if ((get(n, node::flags) & node::FLAG_FIT_TO_STREAM) == 0) return;
    const float length = gcall_f<entry::stream_slot_time>(ctx, (u32)get(n, node::stream));
    if (length > 0.0f) gcall<entry::playback_node_set_end>(ctx, n, length);
}

// Makes room among the device's streams before the node opens its own, unless it leaves the
// game's sound alone.
void prepare_sound(CpuContext& ctx, u32 n) {
    gcall<entry::sound_pause_hold>(ctx, 0u);
    if (gcall<entry::sequence_node_music_reset>(ctx, n) != 0) gcall<entry::sound_music_stop_all>(ctx);
    const i32 capacity = (i32)gcall<entry::snd_stream_slot_count>(ctx);
    const i32 free = capacity - streams_in_use();
    if (free >= (i32)gcall<entry::sequence_node_stream_voices>(ctx, n)) return;
    if (gcall<entry::music_stop_other_deck>(ctx) != 0) return;
    gcall<entry::music_stop_and_pause>(ctx, 1u);
    gcall<entry::sound_pause_release>(ctx);
    // The room counted before the pause decides, as it does in the game.
    if (free < (i32)gcall<entry::sequence_node_stream_voices>(ctx, n)) gcall<entry::sound_streams_stop_all>(ctx);
}

void open_stream(CpuContext& ctx, u32 n) {
    entry::game_music_stream_playing.set(1);
    GuestFrame frame(ctx, STREAM_NAME_BYTES);
    const u32 name = frame.at(0);
    gcall<entry::sequence_node_stream_name>(ctx, n, get(n + cutscene::text_b, heap_string::data), name, STREAM_NAME_BYTES);
    const i32 h = (i32)gcall<entry::stream_slot_open>(ctx, name, 0u);
    set(n, node::stream, h);
    if (h == NO_STREAM) return;
    gcall<entry::sequence_node_apply_volume>(ctx, n, 1u);
    gcall<entry::stream_slot_play>(ctx, (u32)h, 0u, 1u);
    if (gcall<entry::sequence_node_holds_stream>(ctx, n) != 0) {
        set(n, node::stream_waiting, u8{1});
        gcall<entry::stream_slot_pause>(ctx, (u32)h);
    }
    fit_to_stream(ctx, n);
}

u64 as_double(float f) { return std::bit_cast<u64>(f32_to_f64(f)); }

// One console line of the node's frame statistics, then they stop.
void report_stats(CpuContext& ctx, u32 n) {
    const u32 s = get(n, cutscene::stats);
    if (s == 0 || get(s, stats::active) == 0) return;
    const u32 updates = get(s, stats::updates);
    const u32 average_load = get(s, stats::load_total) / (updates != 0 ? updates : 1u);
    const float average_frame = updates != 0 ? get(s, stats::frame_sum) / u32_to_f32(updates) : 0.0f;
    gcall<entry::console_printf>(ctx, entry::sequence_stats_format.get(), get(n + cutscene::name, heap_string::data), average_load,
                                 get(s, stats::load_largest), as_double(average_frame), as_double(get(s, stats::frame_least)));
    set(s, stats::active, u8{0});
}

void record_stats(u32 n) {
    const u32 s = get(n, cutscene::stats);
    if (s == 0 || get(s, stats::active) == 0) return;
    u32 load = 0;
    for (u32 i = 0; i < FRAME_COUNTERS; ++i) load += rd32(entry::frame_draw_counters + 4 * i);
    set(s, stats::load_total, get(s, stats::load_total) + load);
    if (load > get(s, stats::load_largest)) set(s, stats::load_largest, load);
    const float frame = entry::frame_time.get();
    if (frame < get(s, stats::frame_least)) set(s, stats::frame_least, frame);
    set(s, stats::frame_sum, get(s, stats::frame_sum) + frame);
    set(s, stats::updates, get(s, stats::updates) + 1);
}
}  // namespace

// The base class's stop and frame step in the node's table of the image.
GUEST_IMAGE_SLOT(playback_node_vtable, 0x10, sequence_node_stop)
GUEST_IMAGE_SLOT(playback_node_vtable, 0x20, sequence_node_update)

// a0 = node: plays it from the beginning (a node that plays is stopped first). Its actors and
// events start, its length may come from the actors' tracks, the music switches to its key, its
// stream opens, it seeks to its start offset and its start waits for the current scope's update.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_start) {
    const u32 n = ctx.a0();
    if (get(n, cutscene::playing) != 0) gcall_virtual(ctx, n, NODE_STOP);
    set(n, cutscene::started_once, u8{1});
    set(n, cutscene::elapsed, 0.0f);
    set(n, cutscene::playing, u8{1});
    set(n, node::updated_once, u8{0});
    set(n, node::subtitle_text, 0u);
    set(n, node::subtitle_end, 0.0f);
    set(n, cutscene::active_camera, 0u);
    set(n, node::events_suppressed, u8{0});
    if (get(n, cutscene::actors) != 0) {
        each_actor(n, [&](u32 actor) { actor_start(ctx, actor); });
        each_actor(n, [&](u32 actor) { actor_post_start(ctx, actor); });
    }
    if (has_cameras(ctx, n)) {
        entry::draw_override.set(1);
        set(n, node::took_view, u8{1});
    }
    if ((get(n, node::flags) & node::FLAG_LENGTH_FROM_ACTORS) != 0) {
        set(n, node::duration, 0.0f);
        each_actor(n, [&](u32 actor) {
            const u32 count = get(actor, cut_actor::track_capacity), tracks = get(actor, cut_actor::tracks);
            const u32 last = count != 0 && tracks != 0 ? rd32(tracks + 4 * (count - 1)) : 0u;
            const float end = last != 0 ? gcall_f<entry::float_track_end_get>(ctx, last) : 0.0f;
            if (end > get(n, node::duration)) set(n, node::duration, end);
        });
    }
    each_event(n, [&](u32 event) { gcall_virtual(ctx, event, EVENT_START); });
    const u32 key = get(n, node::music_key);
    if (key != 0 && key != MUSIC_NONE) {
        gcall<entry::sound_slot_switch_key>(ctx, key, entry::sequence_music_fade_in.get());
        set(n, node::music_key_used, key);
    }
    if (uses_stream(ctx, n)) {
        if ((get(n, node::flags) & node::FLAG_LEAVE_SOUND) == 0) prepare_sound(ctx, n);
        open_stream(ctx, n);
    }
    if (const float offset = get(n, node::start_offset); offset != 0.0f) gcall<entry::playback_node_seek>(ctx, n, offset);
    gcall<entry::sequence_scope_request_start>(ctx, entry::handler_registry.get(), n);
}

// a0 = node: nothing unless it plays. Its events and actors stop, its stream closes (and the
// game's sounds come back), the music key plays out, the view takeover ends, the scope hears of
// the stop and the statistics, when on, are printed once.
GUEST_ENTRY_RULE(sequence_node_stop, slot playback_node_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_stop) {
    const u32 n = ctx.a0();
    if (get(n, cutscene::playing) == 0) return;
    set(n, cutscene::playing, u8{0});
    each_event(n, [&](u32 event) { gcall_virtual(ctx, event, EVENT_STOP); });
    each_actor(n, [&](u32 actor) { actor_stop(ctx, actor); });
    if (uses_stream(ctx, n)) {
        entry::game_music_stream_playing.set(0);
        if (const i32 h = get(n, node::stream); h != NO_STREAM) {
            gcall<entry::stream_slot_stop>(ctx, (u32)h);
            gcall<entry::stream_slot_release>(ctx, (u32)h);
            set(n, node::stream, NO_STREAM);
        }
        if ((get(n, node::flags) & node::FLAG_LEAVE_SOUND) == 0) gcall<entry::sound_pause_release>(ctx);
    }
    if (const u32 key = get(n, node::music_key_used); key != 0) {
        gcall<entry::sound_slot_play_key>(ctx, key, entry::sequence_music_fade_out.get());
        set(n, node::music_key_used, 0u);
    }
    if (has_cameras(ctx, n)) entry::draw_override.set(0);
    set(n, node::took_view, u8{0});
    gcall<entry::sequence_scope_request_stop>(ctx, entry::handler_registry.get(), n);
    report_stats(ctx, n);
}

// a0 = node, f12 = frame step (negative: the engine clock's step). One frame of the node.
GUEST_ENTRY_RULE(sequence_node_update, slot playback_node_vtable 0x20)
// The sound system's question whether a stream's length is known is the step's first call.
GUEST_ENTRY_RULE(sound_stream_has_duration, call sequence_node_update 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_update) {
    const u32 n = ctx.a0();
    float dt = ctx.getf(12);
    const i32 h = get(n, node::stream);
    // A waiting stream holds the clock still until the sound system knows its length.
    if (h != NO_STREAM && get(n, node::stream_waiting) != 0 && get(n, node::seeking) == 0) {
        if (gcall<entry::sound_stream_has_duration>(ctx, (u32)h) != 0 && get(n, node::updated_once) != 0 &&
            gcall<entry::music_deck_is_fading>(ctx) == 0) {
            gcall<entry::stream_slot_resume>(ctx, (u32)h);
            set(n, node::stream_waiting, u8{0});
            gcall<entry::sequence_node_apply_volume>(ctx, n, 1u);
            fit_to_stream(ctx, n);
        }
        if (!free_running()) dt = 0.0f;
    }
    // A length of 0 means no end. A looping node with a negative one would wrap for ever (each
    // wrap would add to its clock), so it counts as none; a node that does not loop is held at
    // such a length and ends a frame later, as at any other.
    const float d = get(n, node::duration);
    const bool ends = d != 0.0f && !(d < 0.0f && (get(n, node::flags) & node::FLAG_LOOP) != 0);
    // The end comes one frame after the clock reached the length.
    if (ends && get(n, cutscene::elapsed) == d && !free_running()) {
        gcall_virtual(ctx, n, NODE_STOP);
        gcall_virtual(ctx, n, NODE_END_NOTICE);
        return;
    }
    if (dt < 0.0f) dt = entry::game_delta.get();
    float elapsed = get(n, cutscene::elapsed) + dt;
    set(n, cutscene::elapsed, elapsed);
    if (ends && elapsed >= d) {
        if ((get(n, node::flags) & node::FLAG_LOOP) != 0) {
            // Wrap around; the restart must not seek to the start offset.
            elapsed = std::fmod(elapsed, d);
            dt = elapsed;
            const float offset = get(n, node::start_offset);
            set(n, node::start_offset, 0.0f);
            gcall_virtual(ctx, n, NODE_STOP);
            gcall_virtual(ctx, n, NODE_RESTART);
            set(n, node::start_offset, offset);
            set(n, cutscene::elapsed, elapsed);
        } else {
            dt -= elapsed - d;
            if (dt < 0.0f) dt = 0.0f;
            set(n, cutscene::elapsed, d);
        }
    }
    if (const i32 s = get(n, node::stream); s != NO_STREAM) {
        gcall<entry::sequence_node_apply_volume>(ctx, n, 0u);
        if (get(n, node::stream_waiting) == 0 && get(n, node::seeking) == 0) {
            if (dt == 0.0f)
                gcall<entry::stream_slot_pause>(ctx, (u32)s);
            else
                gcall<entry::stream_slot_resume>(ctx, (u32)s);
        }
    }
    each_actor(n, [&](u32 actor) { actor_step(ctx, actor, dt); });
    each_event(n, [&](u32 event) { gcall<entry::sequence_event_tick>(ctx, event, n); });
    record_stats(n);
    set(n, node::updated_once, u8{1});
}

// a0 = node: its end event goes to the timed event dispatch, when it has one, the game flow
// lets game events fire and the node does not hold them back.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_fire_end_event) {
    const u32 n = ctx.a0();
    const u16 id = get(n, node::end_event);
    if (id == NO_EVENT || entry::session_word.get() == 0 || get(n, node::events_suppressed) != 0) return;
    gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, (u32)id, NO_SENDER, 0.0f);
}

// a0 = node, a1 = force (low byte). The stream's volume: the node's own, its class's gain and the
// stream group's level; handed to the stream when it changed or when forced.
GUEST_ENTRY_RULE(sequence_node_apply_volume, passes sound_group_find a0 0x92934229)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_apply_volume) {
    const u32 n = ctx.a0();
    const bool force = (ctx.a1() & 0xFFu) != 0;
    const i32 h = get(n, node::stream);
    if (h == NO_STREAM) return;
    u32 group = gcall<entry::sound_group_find>(ctx, STREAM_GROUP);
    if (group == 0) group = gcall<entry::sound_group_find>(ctx, STREAM_GROUP_FALLBACK);
    const float gain = gcall_virtual_f(ctx, n, NODE_STREAM_GAIN);
    const float volume = get(n, node::volume);
    const float v = volume * gain * gcall_f<entry::sound_category_level>(ctx, group);
    if (v == get(n, node::applied_volume) && !force) return;
    set(n, node::applied_volume, v);
    gcall<entry::stream_slot_set_volume>(ctx, (u32)h, v);
}
