// Animation-event sounds on hand-built records: which instant events a track's phase step fires,
// how ranged events keep their entries alive, the search order of event definitions, the entry
// switching on notes from other clips, and the per-frame pass over the entry list. The voices are
// the sound manager's real voice table and pool (made by its voice start-up), and the event
// sounds' definitions sit in a real bank made the default one: a play shows as a voice taken
// with the definition's key, its volume and its position; a stop as the voice back in the pool.
// Streams play in the cue world (cue_play_world.h): the stream sound is a real cue definition of
// one sound element in the current cue registry, and a started stream shows as a taken stream
// handle whose record plays, carries the instance's owner and position, and holds a sound
// channel playing on the device; its end is the channel's sound ending and the streams' service
// running, its release the handle back in the pool with the cue instance and the channel. The
// entries come from the real event-sound pool on the game heap, made ready by its file's
// start-up routine.
#include <algorithm>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/event_sounds.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/math/game_rng.h"
#include "game/platform/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "tests/math/geometry_fixture.h"
#include "tests/sound/cue_play_world.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kernel_harness.h"

namespace animation_event_sounds_unit_test {

namespace {
constexpr u32 S = 0x09000000u;
constexpr u32 INST = S + 0x100, INST2 = S + 0x300, LAYER = S + 0x500, TRACK = S + 0x600;
constexpr u32 TNODE = S + 0x680, CLIP_A = S + 0x700, CLIP_B = S + 0x780, EVENTS = S + 0x800;
constexpr u32 MDEF = S + 0x900, MDEFS = S + 0xA00, CDEFS_A = S + 0xB00, CDEFS_B = S + 0xC00;
constexpr u32 NODE = S + 0xD00, NODE_VT = S + 0xD80, POS = S + 0xE00, NAME = S + 0x1100;
// Past the cue world's channels, sound registry, mixer and slot table (0x09100000 on).
constexpr u32 SOUNDS = 0x09200000u;   // a sound definition per id, 0x80 bytes apart
constexpr u32 BANK = 0x09280000u, WORD = 0x09280100u;
// Every sound id an event definition of these tests names; its definition's key is the id.
constexpr u32 SOUND_IDS[] = {5, 30, 50, 60, 95, 100, 1040, 77, 22, 33, 31};
u32 sound_def(u32 id) { return SOUNDS + 0x80 * id; }
constexpr u32 HELD = test_entry(70);
constexpr u32 KEY = 0x55, TAG_A = 0xA1, TAG_B = 0xB2;

std::vector<std::string> g_log;
u32 g_held = 0;              // model held by NODE

void note(const std::string& s) { g_log.push_back(s); }

// A 32-byte definition: key, cue, four cue floats, voice id, stream id.
void put_def(u32 at, u32 key, u32 voice, u32 stream, u32 cue = 0) {
    for (u32 off = 0; off < evdef::size; off += 4) wr32(at + off, 0);
    set(at, evdef::key, key);
    set(at, evdef::cue, cue);
    set(at, evdef::voice, voice);
    set(at, evdef::stream, stream);
}

class EventSoundsTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();  // on the real game heap
        g_log.clear();
        g_held = 0;
        for (u32 off = 0; off < 0x1200; off += 4) put_word(S + off, 0);
        // The cue world, a current cue registry, and in it the stream sound: a cue definition of
        // one sound element, named by its hash, as the event definitions name streams.
        cue_play_world::registries_put(ctx);
        cue_play_world::instances_put(ctx);
        cue_play_world::put(ctx);
        gcall<entry::cue_registry_create>(ctx, 1u, 0u);
        ASSERT_NE(entry::cue_registry_current.get(), 0u);
        stream_cue_ = definition("event_stream", {cue_play_world::element()});
        stream_sound_ = get(stream_cue_, cueobject::name);
        // The event-sound pool as its file's start-up leaves it: no chunk yet, entries taken from the heap.
        gcall<entry::anim_file_static_setup_ctor>(ctx);
        put_float(entry::event_voice_param.addr, 0.75f);
        put_float(entry::event_oneshot_param.addr, 0.5f);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x9ABCDEF0u);

        // The model definition has no bones: the real root-bone transform finds none, and the
        // sounds sit at the instance's stored position.
        set(INST, minst::def, MDEF);
        set(INST, minst::root_layer, LAYER);
        set(INST, minst::owner_id, 42);
        set(LAYER, aitem::flags, aitem::FLAG_ACTIVE);
        for (u32 i = 0; i < 3; ++i) wrf(INST + minst::position + 4 * i, 1.0f + (float)i);
        set(TRACK, aitem::owner, INST);
        set(TRACK, aitem::flags, 0x1);
        set(TRACK, atrack::clip, CLIP_A);
        set(TRACK, atrack::range_start, 0.0f);
        set(TRACK, atrack::range_end, 1.0f);
        set(CLIP_A, clip_events::name_hash, TAG_A);
        set(CLIP_A, clip_events::table, EVENTS);
        set(CLIP_B, clip_events::name_hash, TAG_B);
        // The track tree holds one node: key, track, no children.
        put_word(TNODE, 1);
        put_word(TNODE + 4, TRACK);
        put_word(INST + minst::tracks, TNODE);
        set(NODE, anode::vtable, NODE_VT);
        put_word(NODE_VT + 0x28, HELD);

        register_double(HELD, [](CpuContext& c, u32) { c.v0() = g_held; });
        // The sound manager's voices as its start-up leaves them, and a default bank that holds
        // one definition per sound id: a plain sound of one-shot mode with no elements, always
        // played, with no limit of its kind. 32 device channels, none held by a cue.
        index_stack_give_back_put();
        gcall<entry::sound_voices_init>(ctx);
        entry::sound_device_channel_count.set(32);
        entry::sound_channel_reserve.set(0);
        entry::default_sound_group_key.set(0);
        entry::sound_play_audible_min.set(0.0f);
        for (u32 off = 0; off < sbank::size; off += 4) wr32(BANK + off, 0);
        for (u32 id : SOUND_IDS) {
            const u32 d = sound_def(id);
            for (u32 off = 0; off < sdef::size; off += 4) wr32(d + off, 0);
            set(d, sdef::name, id);
            set(d, sdef::chance, u8{100});
            gcall<entry::sound_bank_add_def>(ctx, BANK, d);
        }
        entry::sound_default_bank.set(BANK);
    }
    // A cue definition of the current registry under the hash of `name`, playing `els` in order.
    u32 definition(const char* name, const std::vector<u32>& els) {
        cue_play_world::text_put(NAME, name);
        const u32 d = geo_test::heap_take(cuedef::size);
        gcall<entry::cue_def_construct>(ctx, d, NAME);
        if (!els.empty()) cue_play_world::cue_fill(d, els);
        return d;
    }
    // Stream handles taken from the pool, and the stream record of one.
    u32 streams_taken() { return gcall<entry::sound_stream_count>(ctx); }
    u32 stream_status(i32 h) { return gcall<entry::sound_stream_status>(ctx, (u32)h); }
    static u32 stream_record(i32 h) { return cue_play_world::record(h); }
    // The sound channel the stream of handle `h` plays its element on (-1: none).
    static i32 stream_channel(i32 h) {
        const u32 inst = get(stream_record(h), sstream::instance);
        return inst != 0 ? get(inst, cueinst::channel) : -1;
    }
    u32 stream_cue_ = 0, stream_sound_ = 0;
    void model_defs(std::initializer_list<std::pair<u32, u32>> key_voice) {
        u32 i = 0;
        for (auto [k, v] : key_voice) put_def(MDEFS + 32 * i++, k, v, 0);
        set(MDEF, mdef_events::def_count, (i32)i);
        set(MDEF, mdef_events::defs, MDEFS);
    }
    void clip_defs(u32 clip, u32 table, std::initializer_list<std::pair<u32, u32>> key_voice) {
        u32 i = 0;
        for (auto [k, v] : key_voice) put_def(table + 32 * i++, k, v, 0);
        set(clip, clip_events::def_count, (i32)i);
        set(clip, clip_events::defs, table);
    }
    void events(std::initializer_list<std::tuple<float, float, u32>> evs) {
        u32 i = 0;
        for (auto [w, v, k] : evs) {
            wrf(EVENTS + 12 * i, w);
            wrf(EVENTS + 12 * i + 4, v);
            wr32(EVENTS + 12 * i + 8, k);
            ++i;
        }
        set(CLIP_A, clip_events::count, (i32)i);
    }
    u32 first() { return get(INST, minst::sounds); }
    // The voices handed out, in the order they were taken: each one's definition key.
    static std::vector<u32> voices_out() {
        const u32 pool = entry::sound_voice_pool.get();
        std::vector<u32> out;
        for (i32 i = 0; i < get(pool, ipool::taken); ++i) out.push_back(get(voice(index_taken(i)), svoice::instance_key));
        return out;
    }
    static i32 index_taken(i32 i) { return (i32)rd32(get(entry::sound_voice_pool.get(), ipool::array) + 4u * (u32)i); }
    static u32 voice(i32 h) { return entry::sound_voice_table.get() + svoice::size * (u32)h; }
    static i32 voices_taken() { return get(entry::sound_voice_pool.get(), ipool::taken); }
    // Every voice handed out stopped through its handle, as a caller holding it would.
    void stop_all() {
        for (i32 n = voices_taken(); n > 0; n = voices_taken()) {
            wr32(WORD, (u32)index_taken(n - 1));
            gcall<entry::sound_stop>(ctx, WORD, 0.0f);
        }
    }
    // The voice's own frame: with no player playing (these definitions have no elements), it ends.
    void voice_frame(i32 h) { gcall<entry::sound_voice_update>(ctx, voice(h), 0u); }
    static float voice_x(i32 h) { return get(voice(h), svoice::pos_x); }
    // Entries taken from the pool and not given back; the pool drops a chunk once it is empty.
    static u32 live_entries() {
        u32 n = 0;
        for (u32 c = get(entry::event_sound_pool, fpool::first_chunk); c != 0; c = get(c, fchunk::next)) n += get(c, fchunk::used);
        return n;
    }
    void pass() { gcall<entry::model_instance_update_event_sounds>(ctx, INST); }
    u32 sound_note(u32 clip) { return gcall<entry::anim_event_sound_note>(ctx, INST, KEY, clip); }
};

TEST_F(EventSoundsTest, PhaseStepCrossingTable) {
    // Events are keyed by their phase in hundredths (instant) or 1000 + start (ranged). Each key's
    // definition plays the sound of the same number: a fired event shows as a voice taken for
    // that sound (in firing order), a noted one as its entry marked in the instance's list.
    events({{0.95f, 0.95f, 95}, {0.05f, 0.05f, 5}, {0.5f, 0.5f, 50}, {0.3f, 0.3f, 30}, {0.6f, 0.6f, 60},
            {1.0f, 1.0f, 100}, {0.4f, 0.6f, 1040}});
    clip_defs(CLIP_A, CDEFS_A, {{5, 5}, {30, 30}, {50, 50}, {60, 60}, {95, 95}, {100, 100}, {1040, 1040}});
    struct Case {
        const char* what;
        u32 flags;   // looping 0x10000, backward 0x20000
        float old_p, new_p;
        i32 state;
        std::vector<u32> fired, noted;
    };
    const std::vector<Case> cases = {
        {"forward wrap", 0x10000, 0.9f, 0.1f, 1, {95, 5, 100}, {}},
        {"forward step", 0, 0.3f, 0.6f, 1, {50, 30}, {1040}},
        {"forward stops at the end once", 0, 0.96f, 1.0f, 1, {100}, {}},
        {"standing at the end", 0, 1.0f, 1.0f, 1, {}, {}},
        {"looping reaches the end", 0x10000, 0.96f, 1.0f, 1, {}, {}},
        {"backward step", 0x20000, 0.6f, 0.3f, 1, {50, 60}, {}},
        {"backward wrap", 0x30000, 0.1f, 0.9f, 1, {95, 5, 100}, {}},
        {"no movement", 0, 0.5f, 0.5f, 1, {}, {1040}},
        {"not playing", 0, 0.45f, 0.55f, 0, {50}, {}},
    };
    for (const Case& k : cases) {
        stop_all();
        for (u32 e = first(); e != 0; e = get(e, evsound::next)) set(e, evsound::marked, 0);
        set(TRACK, aitem::flags, 0x1 | k.flags);
        set(TRACK, atrack::phase_before, k.old_p);
        set(TRACK, atrack::phase_now, k.new_p);
        set(TRACK, atrack::state, k.state);
        gcall<entry::anim_track_scan_events>(ctx, TRACK);
        const std::vector<u32> fired = voices_out();
        // One-shots: nobody holds them, at the one-shot level, where the instance stands.
        for (i32 i = 0; i < voices_taken(); ++i) {
            const i32 h = index_taken(i);
            EXPECT_EQ(get(voice(h), svoice::released), 1u) << k.what;
            EXPECT_FLOAT_EQ(get(voice(h), svoice::volume), 0.5f) << k.what;
            EXPECT_FLOAT_EQ(get(voice(h), svoice::pos_x), 1.0f) << k.what;
        }
        std::vector<u32> noted;
        for (u32 e = first(); e != 0; e = get(e, evsound::next))
            if (get(e, evsound::marked) != 0) noted.push_back(get(e, evsound::key));
        EXPECT_EQ(fired, k.fired) << k.what;
        EXPECT_EQ(noted, k.noted) << k.what;
    }
}

TEST_F(EventSoundsTest, RangedVoiceLivesWhileRefreshedAndRestartsWhenItEnds) {
    events({{0.2f, 0.8f, KEY}});
    clip_defs(CLIP_A, CDEFS_A, {{KEY, 77}});
    set(TRACK, atrack::state, 1);
    set(TRACK, atrack::phase_before, 0.4f);
    set(TRACK, atrack::phase_now, 0.5f);
    pass();
    ASSERT_NE(first(), 0u);
    const i32 h = get(first(), evsound::handle);
    ASSERT_NE(h, -1);
    EXPECT_EQ(voices_out(), (std::vector<u32>{77}));
    EXPECT_EQ(index_taken(0), h);
    EXPECT_EQ(get(voice(h), svoice::released), 0u) << "the entry holds it";
    EXPECT_FLOAT_EQ(get(voice(h), svoice::volume), 0.75f);
    EXPECT_FLOAT_EQ(get(voice(h), svoice::distance_scale), 0.75f);
    EXPECT_FLOAT_EQ(voice_x(h), 1.0f);
    EXPECT_EQ(gcall<entry::sound_instance_count>(ctx, 77u), 1u);

    // Still inside the range: the voice follows the instance.
    wrf(INST + minst::position, 4.0f);
    pass();
    EXPECT_EQ(get(first(), evsound::handle), h);
    EXPECT_EQ(voices_taken(), 1);
    EXPECT_FLOAT_EQ(voice_x(h), 4.0f);
    // Once it has ended it is stopped and starts again at once, where the instance now is.
    voice_frame(h);
    ASSERT_EQ(get(voice(h), svoice::active), 0u);
    wrf(INST + minst::position, 6.0f);
    pass();
    const i32 again = get(first(), evsound::handle);
    ASSERT_NE(again, -1);
    EXPECT_EQ(voices_out(), (std::vector<u32>{77})) << "the ended voice went back before the new one";
    EXPECT_EQ(get(voice(again), svoice::active), 1u);
    EXPECT_FLOAT_EQ(voice_x(again), 6.0f);
    EXPECT_EQ(gcall<entry::sound_instance_count>(ctx, 77u), 1u);
    // Out of the range: stopped and given back.
    EXPECT_EQ(live_entries(), 1u);
    set(TRACK, atrack::phase_now, 0.9f);
    pass();
    EXPECT_EQ(voices_taken(), 0);
    EXPECT_EQ(get(voice(again), svoice::active), 0u);
    EXPECT_EQ(gcall<entry::sound_instance_count>(ctx, 77u), 0u);
    EXPECT_EQ(first(), 0u);
    EXPECT_EQ(live_entries(), 0u);
    EXPECT_EQ(get(entry::event_sound_pool, fpool::first_chunk), 0u);
    EXPECT_EQ(streams_taken(), 0u) << "no stream started";
}

TEST_F(EventSoundsTest, DefinitionSearchOrderAndRandomPick) {
    clip_defs(CLIP_A, CDEFS_A, {{KEY, 22}, {KEY + 1, 23}});
    model_defs({{KEY, 11}});
    EXPECT_EQ(gcall<entry::anim_event_find>(ctx, INST, KEY, CLIP_A), MDEFS);
    EXPECT_EQ(gcall<entry::anim_event_find>(ctx, INST, KEY + 1, CLIP_A), CDEFS_A + 32);
    EXPECT_EQ(gcall<entry::anim_event_find>(ctx, INST, KEY + 2, CLIP_A), 0u);

    // A model held by a node (two levels down) is searched after the instance's own definition.
    set(MDEF, mdef_events::def_count, 0);
    set(INST, minst::nodes, NODE);
    set(INST2, minst::nodes, NODE);   // the held model holds itself: the search still ends
    g_held = INST2;
    set(INST2, minst::def, MDEF + 0x40);
    set(MDEF + 0x40, mdef_events::def_count, 0);
    EXPECT_EQ(gcall<entry::model_find_event_def>(ctx, INST, KEY), 0u);
    set(MDEF + 0x40, mdef_events::def_count, 1);
    set(MDEF + 0x40, mdef_events::defs, MDEFS);
    EXPECT_EQ(gcall<entry::model_find_event_def>(ctx, INST, KEY), MDEFS);

    // Several definitions of one key: every lookup draws anew.
    set(INST, minst::nodes, 0);
    clip_defs(CLIP_B, CDEFS_B, {{KEY, 1}, {KEY, 2}, {KEY, 3}});
    std::vector<u32> seen;
    for (u32 i = 0; i < 8; ++i) {
        const u32 before = get(entry::rng_main, game_rng::a);
        seen.push_back(gcall<entry::anim_event_find>(ctx, INST, KEY, CLIP_B));
        EXPECT_NE(get(entry::rng_main, game_rng::a), before);
    }
    EXPECT_NE(std::count(seen.begin(), seen.end(), seen[0]), 8);
}

TEST_F(EventSoundsTest, NotesMarkSwitchAndKeepStreams) {
    clip_defs(CLIP_A, CDEFS_A, {{KEY, 22}});
    clip_defs(CLIP_B, CDEFS_B, {{KEY, 33}});
    EXPECT_EQ(sound_note(CLIP_A), 1u);
    const u32 e = first();
    ASSERT_NE(e, 0u);
    EXPECT_EQ(get(e, evsound::sound), 22u);
    // A second note within the frame from another clip only marks.
    EXPECT_EQ(sound_note(CLIP_B), 1u);
    EXPECT_EQ(get(e, evsound::sound), 22u);
    EXPECT_EQ(get(e, evsound::tag), TAG_A);
    // In a later frame the other clip switches the sound: the voice playing the old one stops.
    set(e, evsound::marked, 0);
    gcall<entry::sound_play_def>(ctx, sound_def(22), e, 0u, 1.0f, 1.0f);
    ASSERT_EQ(voices_out(), (std::vector<u32>{22}));
    EXPECT_EQ(sound_note(CLIP_B), 1u);
    EXPECT_EQ(voices_taken(), 0);
    EXPECT_EQ(get(e, evsound::handle), -1);
    EXPECT_EQ(streams_taken(), 0u);
    EXPECT_EQ(get(e, evsound::sound), 33u);
    EXPECT_EQ(get(e, evsound::tag), TAG_B);
    EXPECT_EQ(get(e, evsound::marked), 1u);
    // A stream entry noted by another clip stays as it is: what its handle names goes on.
    set(e, evsound::marked, 0);
    gcall<entry::sound_play_def>(ctx, sound_def(33), e, 0u, 1.0f, 1.0f);
    const i32 held = get(e, evsound::handle);
    ASSERT_NE(held, -1);
    set(e, evsound::stream, 1);
    EXPECT_EQ(sound_note(CLIP_A), 1u);
    EXPECT_EQ(streams_taken(), 0u);
    EXPECT_EQ(get(e, evsound::handle), held);
    EXPECT_EQ(voices_out(), (std::vector<u32>{33}));
    EXPECT_EQ(get(e, evsound::stream), 1u);
    EXPECT_EQ(get(e, evsound::sound), 33u);
    EXPECT_EQ(get(e, evsound::marked), 1u);
    // Unknown keys create nothing.
    EXPECT_EQ(gcall<entry::anim_event_sound_note>(ctx, INST, KEY + 9, CLIP_A), 0u);
    EXPECT_EQ(get(first(), evsound::next), 0u);
    EXPECT_EQ(live_entries(), 1u);
}

TEST_F(EventSoundsTest, StreamEntriesStartMoveAndEnd) {
    put_def(CDEFS_A, KEY, 0, stream_sound_);
    set(CLIP_A, clip_events::def_count, 1);
    set(CLIP_A, clip_events::defs, CDEFS_A);
    // An event with a stream files a stream entry, which the next pass starts.
    EXPECT_EQ(sound_note(CLIP_A), 1u);
    const u32 e = first();
    ASSERT_NE(e, 0u);
    EXPECT_EQ(get(e, evsound::stream), 1u);
    EXPECT_EQ(get(e, evsound::sound), stream_sound_);
    EXPECT_EQ(get(e, evsound::handle), -1);
    EXPECT_EQ(streams_taken(), 0u);

    set(INST, minst::root_layer, 0);   // no tracks run: only the list is worked
    pass();
    // The entry holds the handle the pool handed out; its record plays the stream's cue for the
    // instance's owner, where the instance stands, on a channel the device has been set to play.
    ASSERT_EQ(streams_taken(), 1u);
    const i32 h = get(e, evsound::handle);
    EXPECT_EQ(h, (i32)rd32(get(entry::sound_stream_handles.get(), ipool::array)));
    const u32 r = stream_record(h);
    EXPECT_EQ(stream_status(h), 1u);
    EXPECT_EQ(get(r, sstream::released), 0) << "held by the entry";
    EXPECT_EQ(get(r, sstream::object), 42u);
    EXPECT_EQ(get(r, sstream::has_position), 1);
    for (u32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rdf(r + sstream::pos_x.offset + 4 * i), 1.0f + (float)i);
    ASSERT_NE(get(r, sstream::instance), 0u);
    EXPECT_EQ(get(get(r, sstream::instance), cueinst::definition), stream_cue_);
    EXPECT_FLOAT_EQ(get(stream_cue_, cuedef::last_start), entry::game_time.get());
    const i32 ch = stream_channel(h);
    ASSERT_NE(ch, -1);
    const i32 device = cue_play_world::device_of(ch);
    ASSERT_GE(device, 0);
    EXPECT_NE(get(snd::voice_at((u32)device), snd::voice::flags) & snd::V_SET_VOICE, 0u);

    // Not marked, still kept while it plays: streams live until they end, and follow the instance.
    wrf(INST + minst::position, 4.0f);
    pass();
    EXPECT_EQ(first(), e);
    EXPECT_EQ(get(e, evsound::handle), h);
    EXPECT_FLOAT_EQ(get(r, sstream::pos_x), 4.0f);
    EXPECT_FLOAT_EQ(get(r, sstream::pos_y), 2.0f);
    EXPECT_EQ(streams_taken(), 1u);
    EXPECT_EQ(live_entries(), 1u);
    // Its sound ends and the streams' service runs: the cue is over and the record idle, but the
    // handle stays taken, as the entry holds it.
    cue_play_world::sound_ended(ch);
    gcall<entry::sound_streams_service>(ctx);
    EXPECT_EQ(stream_status(h), 0u);
    EXPECT_EQ(streams_taken(), 1u);
    EXPECT_EQ(entry::cue_instance_in_use.get(), 0);
    EXPECT_EQ(cue_play_world::device_of(ch), -1) << "the channel went back with the cue";
    // The next pass gives the handle back and drops the entry.
    pass();
    EXPECT_EQ(streams_taken(), 0u);
    EXPECT_EQ(get(r, sstream::released), 1);
    EXPECT_EQ(first(), 0u);
    EXPECT_EQ(live_entries(), 0u);

    // Streams that cannot be found or started are dropped in the same pass and take no handle.
    const u32 empty = definition("event_stream_empty", {});
    set(stream_cue_, cuedef::min_interval, 1.0f);   // and it has just started
    const u32 unknown = stream_sound_ ^ 0x80000000u;
    ASSERT_EQ(gcall<entry::sound_def_find_global>(ctx, unknown), 0u);
    ASSERT_EQ(gcall<entry::sound_def_find_global>(ctx, get(empty, cueobject::name)), empty);
    struct Case {
        const char* what;
        u32 sound;
    };
    const Case cases[] = {
        {"not in the registry", unknown},
        {"a cue of no elements", get(empty, cueobject::name)},
        {"started again within its interval", stream_sound_},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(gcall<entry::model_event_stream_start>(ctx, INST, KEY, CLIP_A, k.sound), 1u) << k.what;
        ASSERT_NE(first(), 0u) << k.what;
        pass();
        EXPECT_EQ(first(), 0u) << k.what;
        EXPECT_EQ(streams_taken(), 0u) << k.what;
        EXPECT_EQ(entry::cue_instance_in_use.get(), 0) << k.what;
    }
    EXPECT_EQ(live_entries(), 0u);

    // Once the interval has passed it starts again; stopping the entry while it plays releases
    // the stream at once: the handle, the cue instance and the channel go back.
    entry::game_time.set(entry::game_time.get() + 1.5f);
    EXPECT_EQ(gcall<entry::model_event_stream_start>(ctx, INST, KEY, CLIP_A, stream_sound_), 1u);
    pass();
    const u32 again = first();
    ASSERT_NE(again, 0u);
    const i32 h2 = get(again, evsound::handle);
    ASSERT_NE(h2, -1);
    EXPECT_EQ(stream_status(h2), 1u);
    const i32 ch2 = stream_channel(h2);
    ASSERT_NE(ch2, -1);
    gcall<entry::anim_sound_entry_stop>(ctx, again);
    EXPECT_EQ(get(again, evsound::handle), -1);
    EXPECT_EQ(streams_taken(), 0u);
    EXPECT_EQ(stream_status(h2), 0u);
    EXPECT_EQ(get(stream_record(h2), sstream::released), 1);
    EXPECT_EQ(entry::cue_instance_in_use.get(), 0);
    EXPECT_EQ(cue_play_world::device_of(ch2), -1);
    // The entry, its handle gone, tries a new start in the next pass; within the interval it is
    // refused and the entry dropped.
    pass();
    EXPECT_EQ(first(), 0u);
    EXPECT_EQ(streams_taken(), 0u);
    EXPECT_EQ(live_entries(), 0u);
    EXPECT_EQ(get(entry::event_sound_pool, fpool::first_chunk), 0u);
}

TEST_F(EventSoundsTest, FiringPlaysOneShotStreamAndCueAndRestoresTheView) {
    put_def(CDEFS_A, KEY, 31, 0, 0x777);
    set(CDEFS_A, evdef::cue_a, 1.0f);
    set(CDEFS_A, evdef::cue_b, 2.0f);
    set(CDEFS_A, evdef::cue_c, 3.0f);
    set(CDEFS_A, evdef::cue_d, 4.0f);
    set(CLIP_A, clip_events::def_count, 1);
    set(CLIP_A, clip_events::defs, CDEFS_A);
    entry::view_count.set(2);
    entry::view_index.set(0);
    // The sound manager's start-up and a context's name registry, made current, that knows the cue's
    // name 0x777 as key 0x6000.
    gcall<entry::sound_manager_statics>(ctx, 1u, 0xFFFFu);
    const u32 reg = gcall<entry::sound_registry_tree_insert>(ctx, entry::sound_registry_by_context, 1u);
    ASSERT_NE(reg, 0u);
    entry::sound_current_registry.set(reg);
    ASSERT_EQ(gcall<entry::sound_registry_add_name>(ctx, reg, 0x777u, 0x6000u), 1u);
    static u32 g_cue = 0;
    g_cue = 0;
    // A real run: sound_cue_play runs the image's code here where its rule finds the routine; where it
    // does not, anim_event_fire gives way to the image's code where the start-up lets it, else
    // sound_cue_play logs once and goes on with 0.
    stand_in_placeholder("sound_cue_play", [](CpuContext& c, u32) {
        g_cue = c.a0();
        note("cue " + std::to_string(c.getf(12)) + " " + std::to_string(c.getf(13)) + " " +
             std::to_string(c.getf(14)) + " " + std::to_string(c.getf(15)));
        entry::view_index.set(1);   // the cue switched views
    });
    for (u32 i = 0; i < 3; ++i) wrf(POS + 4 * i, 7.0f + (float)i);
    gcall<entry::anim_event_fire>(ctx, INST, KEY, CLIP_A, POS);
    EXPECT_EQ(g_log, (std::vector<std::string>{"cue 1.000000 2.000000 3.000000 4.000000"}));
    // The one-shot: a voice of sound 31 that nobody holds, at the one-shot level, at the place given.
    ASSERT_EQ(voices_out(), (std::vector<u32>{31}));
    const u32 v = voice(index_taken(0));
    EXPECT_EQ(get(v, svoice::released), 1u);
    EXPECT_FLOAT_EQ(get(v, svoice::volume), 0.5f);
    EXPECT_FLOAT_EQ(get(v, svoice::distance_scale), 0.5f);
    for (u32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rdf(v + svoice::pos_x.offset + 4 * i), 7.0f + (float)i);
    EXPECT_EQ(g_cue, 0x6000u);  // the cue the name stands for
    EXPECT_EQ(entry::view_index.get(), 0u);
    EXPECT_EQ(entry::view_select_bit.get(), 1u);
    EXPECT_EQ(entry::view_dirty.get(), 1u);
    EXPECT_EQ(first(), 0u);

    // A looping sound is not played as a one-shot.
    g_log.clear();
    stop_all();
    set(sound_def(31), sdef::looping, u8{1});
    set(CDEFS_A, evdef::cue, 0);
    gcall<entry::anim_event_fire>(ctx, INST, KEY, CLIP_A, POS);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(voices_taken(), 0);
}
}  // namespace

}  // namespace animation_event_sounds_unit_test
