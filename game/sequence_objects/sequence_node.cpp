// The sequence node as the scopes, the loader and the game flow use it: its creation for the
// loader, its teardown, the camera questions (how many camera actors, whether it takes the view
// over, which camera is active), the actor lookups by name, name hash and id word, the subtitle
// text drawing, the statistics switch and the copy of its stream name.
//
// The node is the cutscene object of game/resources/cutscene/cutscene.h (the loader fills it);
// its constructor is the engine's playback node constructor, which takes the name record.
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "game/sequence_objects/sequence.h"
#include "game/text/entries.h"
#include "game/toolkit/conv.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// First slots of the node's, the actors' and the events' class tables: the plain destructor, the
// deleting destructor, then the release step.
constexpr VOff DELETE = 0x04_vb;
constexpr VOff RELEASE = 0x08_vb;
// The events' fire slot (after the destructors, release, start and stop) and the node's end
// notice; the event type that fires a game event id.
constexpr VOff EVENT_FIRE = 0x14_vb;
constexpr VOff NODE_END_NOTICE = 0x1C_vb;
constexpr u32 GAME_EVENT_ID_TYPE = 4;
// The actors' is-camera question.
constexpr VOff ACTOR_IS_CAMERA = 0x38_vb;
// Actor id word (the object id events use for the actor).
constexpr Field<i32, 24> actor_id_word;

// The text options of a subtitle line: drawn in its box, no formatting.
constexpr u32 SUBTITLE_OPTIONS = 197;
constexpr u32 NODE_CONTEXT = 4;
// No real node has anywhere near this many actors or events; a corrupt count stops here.
constexpr u32 LIST_LIMIT = 1u << 20;

// Calls `visit` with each non-null actor until it answers true; the count and the array are read
// again after every call, since a call may change them. The actor it stopped at, or 0.
template <typename Visit>
u32 find_actor(u32 node, Visit visit) {
    LoopBound bound("sequence node actors", LIST_LIMIT);
    for (u32 i = 0; i < get(node, cutscene::actor_capacity); ++i) {
        bound.step();
        const u32 actors = get(node, cutscene::actors);
        if (actors == 0) return 0;
        const u32 actor = rd32(actors + 4 * i);
        if (actor != 0 && visit(actor)) return actor;
    }
    return 0;
}

bool is_camera(CpuContext& ctx, u32 actor) { return gcall_virtual(ctx, actor, ACTOR_IS_CAMERA) != 0; }

u32 actor_name(u32 actor) { return get(actor + cut_actor::name, heap_string::data); }

// Equal zero-terminated texts; an actor without a name matches no name.
bool same_text(u32 a, u32 b) {
    if (a == 0 || b == 0) return false;
    LoopBound bound("sequence actor name", 1u << 20);
    for (u32 i = 0;; ++i) {
        bound.step();
        const u8 ca = rd8(a + i), cb = rd8(b + i);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// Deletes every object of one of the node's arrays (null slots skipped, each slot cleared), then
// the array itself, and zeroes its count.
template <typename CountField, typename ArrayField>
void delete_all(CpuContext& ctx, u32 node, CountField count_f, ArrayField array_f) {
    LoopBound bound("sequence node objects", LIST_LIMIT);
    for (u32 i = 0; i < get(node, count_f); ++i) {
        bound.step();
        const u32 array = get(node, array_f);
        if (array == 0) break;
        if (const u32 object = rd32(array + 4 * i)) {
            gcall_virtual(ctx, object, DELETE);
            wr32(get(node, array_f) + 4 * i, 0);
        }
    }
    if (const u32 array = get(node, array_f)) gcall<entry::cxx_operator_delete_array>(ctx, array);
    set(node, array_f, 0u);
    set(node, count_f, 0u);
}

// Calls the release step of each non-null object of one of the node's arrays.
template <typename CountField, typename ArrayField>
void release_all(CpuContext& ctx, u32 node, CountField count_f, ArrayField array_f) {
    LoopBound bound("sequence node objects", LIST_LIMIT);
    for (u32 i = 0; i < get(node, count_f); ++i) {
        bound.step();
        const u32 array = get(node, array_f);
        if (array == 0) return;
        if (const u32 object = rd32(array + 4 * i)) gcall_virtual(ctx, object, RELEASE);
    }
}
}  // namespace

// The base node's class table in the image: its two destructors, its release step and its text
// drawing run here. (Its restart, stop, signal, end-notice and frame-step slots at 0x0C, 0x10,
// 0x14, 0x1C and 0x20, which the engine's playback code calls, put the first three at 0x00, 0x04
// and 0x08; the fade step hands its text and level to 0x2C.)
GUEST_IMAGE_SLOT(playback_node_vtable, 0x00, sequence_node_destroy)
GUEST_IMAGE_SLOT(playback_node_vtable, 0x04, sequence_node_deleting_dtor)
GUEST_IMAGE_SLOT(playback_node_vtable, 0x08, sequence_node_release)
GUEST_IMAGE_SLOT(playback_node_vtable, 0x2C, sequence_node_draw_text)

// a0 = kind word, a1 = name record. v0 = the new node: the derived class makes one when it can;
// otherwise kind 0 gets a base node, any other kind nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_create) {
    const u32 kind = ctx.a0(), name = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        if (const u32 derived = gcall<entry::sequence_node_create_derived>(ctx, name)) return derived;
        if (kind != 0) return 0;
        const u32 node = gcall<entry::cxx_operator_new>(ctx, cutscene::size);
        gcall<entry::playback_node_ctor>(ctx, node, name);
        return node;
    }();
}

// a0 = node: stopped when it plays, its statistics, actors and events deleted, its name tables,
// stream name and both names freed. The base class's table goes back in first.
GUEST_ENTRY_RULE(sequence_node_destroy, slot playback_node_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_destroy) {
    const u32 node = ctx.a0();
    set(node, cutscene::vtable, u32{entry::playback_node_vtable});
    gcall<entry::context_id_push>(ctx, NODE_CONTEXT);
    if (get(node, cutscene::playing) != 0) gcall<entry::sequence_node_stop>(ctx, node);
    if (const u32 s = get(node, cutscene::stats)) {
        gcall<entry::cxx_operator_delete>(ctx, s);
        set(node, cutscene::stats, 0u);
    }
    delete_all(ctx, node, cutscene::actor_capacity, cutscene::actors);
    delete_all(ctx, node, cutscene::event_capacity, cutscene::events);
    gcall<entry::context_id_pop>(ctx);
    for (u32 i = 4; i-- > 0;) {
        const u32 table = cutscene::pool(node, i);
        heap_string_array_delete(ctx, get(table, string_pool::entries));
        set(table, string_pool::entries, 0u);
        set(table, string_pool::count, 0u);
        set(table, string_pool::capacity, 0u);
    }
    heap_string_release(ctx, node + cutscene::text_b);
    heap_string_release(ctx, node + cutscene::text_a);
    heap_string_release(ctx, node + cutscene::name);
}

// a0 = node: destroyed, then its memory goes back to the heap.
GUEST_ENTRY_RULE(sequence_node_deleting_dtor, slot playback_node_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_deleting_dtor) {
    const u32 node = ctx.a0();
    gcall<entry::sequence_node_destroy>(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 = node: its end event id goes back to the timed event dispatch, then every actor and event
// is released.
GUEST_ENTRY_RULE(sequence_node_release, slot playback_node_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_release) {
    const u32 node = ctx.a0();
    gcall<entry::event_id_clear>(ctx, entry::timed_event_dispatch, (u32)get(node, cutscene::end_event));
    set(node, cutscene::end_event, u16{0xFFFF});
    release_all(ctx, node, cutscene::actor_capacity, cutscene::actors);
    release_all(ctx, node, cutscene::event_capacity, cutscene::events);
}

// a0 = node. v0 = its number of camera actors, counted on the first question and kept.
GUEST_FUNCTION(sequence_node_count_cameras, 0x088599C4) {
    const u32 node = ctx.a0();
    if (get(node, cutscene::camera_count) < 0) {
        set(node, cutscene::camera_count, 0);
        find_actor(node, [&](u32 actor) {
            if (is_camera(ctx, actor)) set(node, cutscene::camera_count, get(node, cutscene::camera_count) + 1);
            return false;
        });
    }
    ctx.v0() = (u32)get(node, cutscene::camera_count);
}

// a0 = node. v0 = 1 when it takes the view over while it plays: it has camera actors, is not
// marked as never having any, and cameras are not switched off for the moment.
GUEST_FUNCTION(node_query_cached_state, 0x08859978) {
    const u32 node = ctx.a0();
    ctx.v0() = [&]() -> u32 {
        if ((get(node, cutscene::flags) & cutscene::FLAG_NO_CAMERAS) != 0 || entry::handler_visit_inhibit.get() != 0) return 0;
        return gcall<entry::sequence_node_count_cameras>(ctx, node) != 0 ? 1u : 0u;
    }();
}

// a0 = node. v0 = 1 when it takes the view over and carries the mark flag.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_active_marked) {
    const u32 node = ctx.a0();
    ctx.v0() = gcall<entry::node_query_cached_state>(ctx, node) != 0 && (get(node, cutscene::flags) & cutscene::FLAG_MARK) != 0;
}

// a0 = node, f12 = time. v0 = 1 when the node still runs then: no duration, a loop, or a
// duration past the time.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_runs_at) {
    const u32 node = ctx.a0();
    const float t = ctx.getf(12), duration = get(node, cutscene::value_c);
    ctx.v0() = duration == 0.0f || (get(node, cutscene::flags) & cutscene::FLAG_LOOP) != 0 || duration > t;
}

// a0 = node: every game-event-id event (type 4) not marked to stay silent while seeking fires
// with the node, then the node hears its end notice.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_fire_game_events) {
    const u32 node = ctx.a0();
    LoopBound bound("sequence node events", LIST_LIMIT);
    for (u32 i = 0; i < get(node, cutscene::event_capacity); ++i) {
        bound.step();
        const u32 events = get(node, cutscene::events);
        if (events == 0) break;
        const u32 event = rd32(events + 4 * i);
        if (event != 0 && get(event, cut_event::kind) == GAME_EVENT_ID_TYPE && (get(event, cut_event::flags) & 1u) == 0)
            gcall_virtual(ctx, event, EVENT_FIRE, node);
    }
    gcall_virtual(ctx, node, NODE_END_NOTICE);
}

// a0 = node, a1 = key. v0 = the first actor whose id word is the key, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_find_actor_by_key) {
    const u32 node = ctx.a0(), key = ctx.a1();
    ctx.v0() = find_actor(node, [&](u32 actor) { return (u32)get(actor, actor_id_word) == key; });
}

// a0 = node, a1 = name text. v0 = the first actor of exactly that name, or 0 (also for no name).
GUEST_FUNCTION(node_find_child_by_name, 0x08859B24) {
    const u32 node = ctx.a0(), name = ctx.a1();
    ctx.v0() = name == 0 ? 0u : find_actor(node, [&](u32 actor) { return same_text(actor_name(actor), name); });
}

// a0 = node, a1 = name hash. v0 = the first actor whose name hashes to it, or 0.
GUEST_FUNCTION(node_find_child_by_hash, 0x08859BD4) {
    const u32 node = ctx.a0(), hash = ctx.a1();
    ctx.v0() = find_actor(node, [&](u32 actor) { return gcall<entry::hash_path>(ctx, actor_name(actor)) == hash; });
}

// a0 = node, a1 = actor. v0 = 1 when the actor became the active camera: it must be a camera and
// the node must be playing; otherwise the active camera stays.
GUEST_FUNCTION(sequence_node_set_active_camera, 0x08859C88) {
    const u32 node = ctx.a0(), actor = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        if (actor == 0 || !is_camera(ctx, actor) || get(node, cutscene::playing) == 0) return 0;
        set(node, cutscene::active_camera, actor);
        return 1;
    }();
}

// a0 = node, a1 = name hash. v0 = what making the first camera actor of that name hash active
// answered, 0 when no camera has it.
GUEST_FUNCTION(node_activate_child, 0x08859CF0) {
    const u32 node = ctx.a0(), hash = ctx.a1();
    const u32 camera = find_actor(
        node, [&](u32 actor) { return is_camera(ctx, actor) && gcall<entry::hash_path>(ctx, actor_name(actor)) == hash; });
    ctx.v0() = camera != 0 ? gcall<entry::sequence_node_set_active_camera>(ctx, node, camera) : 0u;
}

// a0 = node, a1 = wide text, f12 = opacity: the text in the subtitle area between the screen
// bars, white with the opacity as its alpha (opacity 0 still draws, fully transparent).
GUEST_ENTRY_RULE(sequence_node_draw_text, slot playback_node_vtable 0x2C)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_draw_text) {
    const u32 text = ctx.a1();
    const float opacity = ctx.getf(12);
    GuestFrame frame(ctx, 16);
    const u32 area = frame.at(0);
    gcall<entry::aspect_rect_compute>(ctx, area);
    gcall<entry::font_select>(ctx, (u32)entry::sequence_subtitle_font.get());
    float a = opacity * entry::sequence_text_alpha_scale.get();
    const float round = entry::sequence_text_alpha_round.get();
    a = a > 0.0f ? a + round : a - round;
    const u32 colour = 0x00FFFFFFu | (u32)f32_to_i32(a) << 24;
    gcall<entry::text_draw_printf_alt>(ctx, area, colour, SUBTITLE_OPTIONS, text, 0.0f, 0.0f, entry::sequence_text_spacing.get(),
                                       entry::sequence_text_scale.get());
}

// a0 = node, a1 = switch on (low byte). On, with the global statistics switch set, the record is
// made when missing and started afresh; otherwise an existing record only stops.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_stats_enable) {
    const u32 node = ctx.a0();
    const bool on = (ctx.a1() & 0xFFu) != 0;
    u32 s = get(node, cutscene::stats);
    if (on && entry::sequence_stats_switch.get() != 0) {
        if (s == 0) {
            s = gcall<entry::cxx_operator_new>(ctx, stats::size);
            set(node, cutscene::stats, s);
        }
        set(s, stats::active, u8{1});
        set(s, stats::load_total, 0u);
        set(s, stats::load_largest, 0u);
        set(s, stats::frame_sum, 0.0f);
        set(s, stats::updates, 0u);
        set(s, stats::frame_least, entry::sequence_stats_least_start.get());
    } else if (s != 0) {
        set(s, stats::active, u8{0});
    }
}

// a0 = node, a1 = source name, a2 = buffer, a3 = its size: as much of the name as fits, always
// terminated (nothing is written into a buffer of size 0; a missing name gives an empty text).
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_node_stream_name) {
    const u32 source = ctx.a1(), buffer = ctx.a2(), size = ctx.a3();
    if (size == 0) return;
    u32 n = 0;
    if (source != 0)
        for (; n + 1 < size; ++n) {
            const u8 c = rd8(source + n);
            if (c == 0) break;
            wr8(buffer + n, c);
        }
    wr8(buffer + n, 0);
}
