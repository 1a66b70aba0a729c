// Cue definitions, sound elements and their parameter records; stream records and the instance
// pool; cue playback, notifications, subtitle lines, stream handles and the sound messages. The
// registries, keyed trees, the generator, the shuffle, the sound channels over the device, the
// mix keys, the network message pool and the local delivery with the session's acceptance run for
// real; the handler lists of the timed event dispatch are doubles at their entries, and the
// game's message handler one at a code address of the test.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/effects/render/entries.h"
#include "game/sound/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/sound/mixer/mixer.h"
#include "tests/support/case_tables_image.h"
#include "tests/gameobjects/model/handler_tree_doubles.h"
#include "tests/math/geometry_fixture.h"
#include "tests/sound/cue_play_world.h"
#include "tests/sound/sound_channel_table.h"

namespace sound_cueplay_unit_test {
namespace {
using namespace geo_test;
using namespace cue_play_world;

constexpr u32 HOOK = 0x09081000u;      // the subtitle-hidden hook a test installs
constexpr u32 NAMES = 0x09082000u;     // name texts
constexpr u32 TREES = 0x09083000u;     // sound registries' trees
std::vector<std::string> g_calls;
std::string num(u32 v) { return std::to_string(v); }
void put_text(u32 at, const char* s) { text_put(at, s); }

class CueObjectsTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        g_calls.clear();
        registries_put(ctx);
        register_double(entry::event_handler_list_destroy.addr,
                        [](CpuContext& c, u32) { g_calls.push_back("destroy list " + num(c.a0())); });
        register_double(entry::event_handler_list_run.addr, [](CpuContext& c, u32) {
            g_calls.push_back("run " + num(c.a0()) + " " + num(c.a1()) + " " + num(c.a2()) + " " + num(c.a3()));
        });
        register_double(HOOK, [](CpuContext&, u32) { g_calls.push_back("hook"); });
    }
    u32 name(const char* s) {
        put_text(NAMES, s);
        return NAMES;
    }
    u32 hash(const char* s) { return gcall<entry::hash_path>(ctx, name(s)); }
    u32 registry(u32 scope, u32 parent = 0) {
        gcall<entry::cue_registry_create>(ctx, scope, parent);
        return entry::cue_registry_current.get();
    }
    // On the game heap between two blocks kept in use, so that its release shows in order
    // (heap_order::LargeWatch).
    u32 new_def(const char* s) {
        const u32 d = heap_take_apart(cuedef::size);
        gcall<entry::cue_def_construct>(ctx, d, name(s));
        return d;
    }
    // A definition of mode `mode` with `n` elements (pointers 0x100 + i) and the given weights.
    u32 def_with(i32 mode, u32 n, std::vector<u8> weights = {}) {
        const u32 d = new_def("cue");
        set(d, cuedef::mode, mode);
        set(d, cuedef::element_count, n);
        const u32 els = heap_take(4 * n + 4), w = heap_take(n + 4);
        for (u32 i = 0; i < n; ++i) wr32(els + 4 * i, 0x100 + i), wr8(w + i, i < weights.size() ? weights[i] : 0);
        set(d, cuedef::elements, els);
        set(d, cuedef::weights, w);
        return d;
    }
    u32 shuffled(u32 n) {
        const u32 d = def_with(cuedef::MODE_SHUFFLE, n);
        const u32 it = gcall<entry::cxx_operator_new>(ctx, shuffle_iter::size);
        set(it, shuffle_iter::count, (i32)n);
        gcall<entry::shuffle_restart>(ctx, it);
        set(d, cuedef::shuffle, it);
        return d;
    }
    i32 pick(u32 d) { return (i32)gcall<entry::cue_def_pick_element>(ctx, d); }
    std::vector<i32> picks(u32 d, u32 k) {
        std::vector<i32> out;
        for (u32 i = 0; i < k; ++i) out.push_back(pick(d));
        return out;
    }
};

// These tests read the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TESTS(CueObjectsTest);

TEST_F(CueObjectsTest, ConstructedDefinitionHasItsDefaultsAndEntersTheCurrentRegistry) {
    const u32 loose = new_def("before");  // no registry yet: stays out
    const u32 reg = registry(1);
    const u32 d = new_def("door_open");
    EXPECT_EQ(get(d, cueobject::vtable), entry::cue_def_vtable);
    EXPECT_EQ(get(d, cueobject::name), hash("door_open"));
    EXPECT_EQ(get(d, cuedef::mode), cuedef::MODE_SHUFFLE);
    EXPECT_EQ(get(d, cuedef::play_chance), 100);
    EXPECT_EQ(get(d, cuedef::second_byte), 100);
    EXPECT_EQ(get(d, cuedef::last_element), -1);
    EXPECT_EQ(get(d, cuedef::shuffle), 0u);
    for (u32 a = 0; a < cuedef::ARRAY_COUNT; ++a) EXPECT_EQ(rd32(d + cuedef::array_count(a)), 0u);
    EXPECT_EQ(gcall<entry::cue_registry_find_def>(ctx, reg, hash("door_open")), d);
    EXPECT_EQ(gcall<entry::cue_registry_find_def>(ctx, reg, get(loose, cueobject::name)), 0u);
}

TEST_F(CueObjectsTest, PicksFollowTheirMode) {
    struct Case {
        i32 mode;
        u32 n;
        std::vector<u8> weights;
        std::vector<i32> want;
    } cases[] = {
        {1, 3, {}, {0, 1, 2, 0, 1}},
        {0, 3, {}, {0, 0, 0}},
        {-2, 3, {}, {0, 0}},
        {7, 3, {}, {0, 0}},
        {2, 3, {0, 0, 5}, {2, 2, 2, 2, 2, 2}},
        {2, 4, {0, 9, 0, 0}, {1, 1, 1}},
        {1, 0, {}, {-1, -1}},  // no elements: the last index stays
        {3, 1, {}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const u32 d = def_with(c.mode, c.n, c.weights);
        EXPECT_EQ(picks(d, (u32)c.want.size()), c.want) << "mode " << c.mode << " n " << c.n;
        EXPECT_EQ(get(d, cuedef::last_element), c.want.back());
    }
}

TEST_F(CueObjectsTest, WeightedPickStepsTheGeneratorOnceAndZeroWeightsAreUniform) {
    const u32 d = def_with(2, 3, {0, 0, 0});
    for (int i = 0; i < 6; ++i) {
        const u32 a = get(entry::rng_main, game_rng::a), b = get(entry::rng_main, game_rng::b);
        const u32 next = guest_sll(a, 16) + guest_sra(a, 16) + b;  // the generator's own step
        EXPECT_EQ(pick(d), (i32)((next >> 1) % 3));
        EXPECT_EQ(get(entry::rng_main, game_rng::a), next);
    }
}

TEST_F(CueObjectsTest, ShuffleNeverRepeatsAndOneElementLeavesTheStateAlone) {
    const u32 d = shuffled(4);
    std::vector<i32> seen = picks(d, 40);
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == -1) continue;  // a cycle ran out on that draw
        EXPECT_GE(seen[i], 0);
        EXPECT_LT(seen[i], 4);
        if (i > 0) {
            EXPECT_NE(seen[i], seen[i - 1]) << "at " << i;
        }
    }
    // One element: always 0; the state (here garbage) is never read.
    const u32 one = def_with(cuedef::MODE_SHUFFLE, 1);
    set(one, cuedef::shuffle, 0x0BADF00Du);
    EXPECT_EQ(picks(one, 3), std::vector<i32>({0, 0, 0}));
}

TEST_F(CueObjectsTest, ShuffleAnswersMinusOneAtACyclesEndAndRestartsOnTheNextPick) {
    const u32 d = shuffled(3);
    const u32 it = get(d, cuedef::shuffle);
    // Modulus 3 left with values 0 .. 2 at positions that are all spent but one beyond n.
    set(it, shuffle_iter::stride, 1);
    set(it, shuffle_iter::position, 2);
    set(it, shuffle_iter::modulus, entry::shuffle_modulus_table + 4 * 2);  // 5
    set(it, shuffle_iter::steps, 3);
    set(d, cuedef::last_element, 2);
    EXPECT_EQ(pick(d), -1);  // 3 and 4 are not elements and the cycle of five steps is spent
    const i32 next = pick(d);
    EXPECT_GE(next, 0);
    EXPECT_LT(next, 3);
    EXPECT_LE(get(it, shuffle_iter::steps), 5);
}

TEST_F(CueObjectsTest, ShuffleRepeatIsDrawnFromTheSameCycleWithoutTouchingTheGenerator) {
    const u32 d = shuffled(3);
    const u32 it = get(d, cuedef::shuffle);
    // Four of the five steps taken: the next step gives 2, the cycle's last value.
    set(it, shuffle_iter::stride, 1);
    set(it, shuffle_iter::position, 1);
    set(it, shuffle_iter::modulus, entry::shuffle_modulus_table + 4 * 2);  // 5
    set(it, shuffle_iter::steps, 4);
    set(d, cuedef::last_element, 2);
    set(entry::rng_main, game_rng::a, 0x12345678u);
    set(entry::rng_main, game_rng::b, 0x9ABCDEF0u);
    const u32 a = get(entry::rng_main, game_rng::a), b = get(entry::rng_main, game_rng::b);
    // The first draw repeats the last element; the second is made on the spent cycle.
    EXPECT_EQ(pick(d), -1);
    EXPECT_EQ(get(d, cuedef::last_element), -1);
    EXPECT_EQ(get(it, shuffle_iter::steps), 5);
    EXPECT_EQ(get(entry::rng_main, game_rng::a), a);
    EXPECT_EQ(get(entry::rng_main, game_rng::b), b);
    // The next pick restarts the cycle, which steps the generator.
    const i32 next = pick(d);
    EXPECT_GE(next, 0);
    EXPECT_LT(next, 3);
    EXPECT_NE(get(entry::rng_main, game_rng::a), a);
}

TEST_F(CueObjectsTest, ElementAtAnswersZeroOutsideTheList) {
    const u32 d = def_with(0, 3);
    const std::pair<u32, u32> cases[] = {{0, 0x100}, {2, 0x102}, {3, 0}, {0xFFFFFFFFu, 0}};
    for (auto [i, want] : cases) EXPECT_EQ(gcall<entry::cue_def_element_at>(ctx, d, i), want) << i;
}

TEST_F(CueObjectsTest, EventsRunTheirListOnlyForAKnownNonZeroWordWhileTheNetworkIsUp) {
    const u32 d = def_with(0, 1);
    const u32 lists = heap_take(12), l0 = heap_take(cue_evlist::size), l7 = heap_take(cue_evlist::size);
    set(l0, cue_evlist::event, 0u);
    set(l7, cue_evlist::event, 7u);
    wr32(lists, l0), wr32(lists + 4, 0u), wr32(lists + 8, l7);
    set(d, cuedef::event_lists, lists);
    set(d, cuedef::event_list_count, 3u);
    EXPECT_EQ(gcall<entry::cue_def_find_event_list>(ctx, d, 7u), l7);
    EXPECT_EQ(gcall<entry::cue_def_find_event_list>(ctx, d, 0u), 0u);
    EXPECT_EQ(gcall<entry::cue_def_find_event_list>(ctx, d, 8u), 0u);

    gcall<entry::cue_def_run_event>(ctx, d, 0u, 5u, 0x1FFFFu, 0u);  // word 0: nothing
    gcall<entry::cue_def_run_event>(ctx, d, 9u, 5u, 3u, 0u);        // no list
    entry::net_host_handler.set(0);
    gcall<entry::cue_def_run_event>(ctx, d, 7u, 5u, 3u, 0u);  // network down
    EXPECT_TRUE(g_calls.empty());
    entry::net_host_handler.set(1);
    gcall<entry::cue_def_run_event>(ctx, d, 7u, 5u, 0x1FFFFu, 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>({"run " + num(l7 + 4) + " 5 65535 " + num(entry::timed_event_dispatch)}));
}

TEST_F(CueObjectsTest, DestroyingADefinitionStopsItsStreamsFreesEverythingAndLeavesTheRegistry) {
    const u32 reg = registry(1);
    const u32 d = shuffled(2);
    const u32 it = get(d, cuedef::shuffle);
    // Blocks that lie apart on the heap, so that the order of their release can be read back.
    for (u32 a = 0; a < cuedef::ARRAY_COUNT; ++a) {
        wr32(d + cuedef::array_count(a), 2u);
        wr32(d + cuedef::array_data(a), heap_take_apart(8u));
    }
    const u32 l = heap_take_apart(cue_evlist::size);
    const u32 lists = heap_take_apart(8u);
    wr32(lists, l), wr32(lists + 4, 0u);
    set(d, cuedef::event_lists, lists);
    set(d, cuedef::event_list_count, 2u);
    // Two taken stream handles (1 then 0); only handle 0's stream has an instance.
    const u32 table = heap_take(2 * sstream::size);
    guest_fill(table, 0, 2 * sstream::size);
    const u32 inst = heap_take(cueinst::size);
    guest_fill(inst, 0, cueinst::size);
    set(inst, cueinst::definition, d);
    set(inst, cueinst::active, 1);
    set(inst, cueinst::channel, -1);
    set(inst, cueinst::object, CUE_NO_OBJECT);
    entry::cue_stopped_volume.set(0.25f);
    set(table, sstream::instance, inst);
    entry::sound_stream_table.set(table);
    const u32 pool = index_pool_create(ctx, 2);
    ASSERT_EQ(index_pool_take(pool), 0);
    ASSERT_EQ(index_pool_take(pool), 1);
    entry::sound_stream_handles.set(pool);

    std::vector<u32> arrays;
    for (u32 a = 0; a < cuedef::ARRAY_COUNT; ++a) arrays.push_back(rd32(d + cuedef::array_data(a)));
    const heap_order::LargeWatch watch;
    gcall_addr(ctx, guest_entry_address(entry::cue_def_delete), d);
    EXPECT_EQ(g_calls, std::vector<std::string>({"destroy list " + num(l + 4)}));
    EXPECT_EQ(get(inst, cueinst::active), 0);  // the instance playing it stopped
    EXPECT_EQ(get(inst, cueinst::volume), 0.25f);
    EXPECT_EQ(entry::cue_detach_definition.get(), 0u);
    EXPECT_EQ(gcall<entry::cue_registry_find_def>(ctx, reg, get(d, cueobject::name)), 0u);
    for (u32 a = 0; a < cuedef::ARRAY_COUNT; ++a) EXPECT_EQ(rd32(d + cuedef::array_data(a)), 0u);
    EXPECT_EQ(get(d, cuedef::event_list_count), 0u);
    // Freed: the list, the cycle state, the pointer array, the five arrays from last to first, then
    // the definition itself. (The cycle state is the code's own small block: only that it went
    // back is seen, not where in the order.)
    std::vector<u32> want = {l, lists};
    for (u32 a = cuedef::ARRAY_COUNT; a-- > 0;) want.push_back(arrays[a]);
    want.push_back(d);
    EXPECT_EQ(watch.released(), want);
    EXPECT_TRUE(heap_released(it));
    // The heap's links now fill the freed definition's first words: the plain destructor shows
    // that the object is left with the base class's table.
    const u32 kept = new_def("kept");
    gcall_addr(ctx, guest_entry_address(entry::cue_def_destroy), kept);
    EXPECT_EQ(get(kept, cueobject::vtable), entry::cue_object_vtable);
}

TEST_F(CueObjectsTest, ElementConstructionHashesItsFramedNameAndKeepsTheSoundRegistry) {
    entry::sound_current_registry.set(0x4440u);
    const u32 reg = registry(1);
    const u32 e = gcall<entry::cxx_operator_new>(ctx, cueelem::size);
    guest_fill(e, 0xEE, cueelem::size);
    gcall<entry::sound_element_construct>(ctx, e, name("hello"));
    EXPECT_EQ(get(e, cueobject::vtable), entry::sound_element_vtable);
    EXPECT_EQ(get(e, cueobject::name), hash("hello"));
    EXPECT_EQ(get(e, cueelem::sound_key), hash("SND_hello.vag"));
    EXPECT_EQ(get(e, cueelem::sound_registry), 0x4440u);
    for (u32 off = cueelem::role.offset; off < cueelem::sound_key.offset; off += 4) EXPECT_EQ(rd32(e + off), 0u) << off;
    EXPECT_EQ(get(e, cueelem::subtitle_time), 0.0f);
    EXPECT_EQ(gcall<entry::cue_registry_find_element>(ctx, reg, hash("hello")), e);
}

TEST_F(CueObjectsTest, DestroyingTheShownElementClearsTheSubtitleAndCallsTheHookOnce) {
    const u32 reg = registry(1);
    // Blocks that lie apart on the heap, so that the order of their release can be read back.
    const u32 shown = heap_take_apart(cueelem::size);
    gcall<entry::sound_element_construct>(ctx, shown, name("a"));
    const u32 other = heap_take_apart(cueelem::size);
    gcall<entry::sound_element_construct>(ctx, other, name("b"));
    const u32 text = heap_take_apart(8u);
    set(shown, cueelem::subtitle, text);
    entry::subtitle_element_shown.set(shown);
    entry::subtitle_speaking_object.set(12);
    entry::subtitle_hidden_hook.set(HOOK);

    const heap_order::LargeWatch watch;
    gcall_addr(ctx, guest_entry_address(entry::sound_element_delete), other);  // not shown: no change
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(entry::subtitle_element_shown.get(), shown);
    gcall_addr(ctx, guest_entry_address(entry::sound_element_delete), shown);
    EXPECT_EQ(g_calls, std::vector<std::string>({"hook"}));
    EXPECT_EQ(entry::subtitle_element_shown.get(), 0u);
    EXPECT_EQ(entry::subtitle_speaking_object.get(), CUE_NO_OBJECT);
    EXPECT_EQ(watch.released(), std::vector<u32>({other, text, shown}));
    EXPECT_EQ(gcall<entry::cue_registry_find_element>(ctx, reg, hash("a")), 0u);
    // Without a hook only the words change.
    entry::subtitle_hidden_hook.set(0);
    entry::subtitle_element_shown.set(other);
    gcall<entry::sound_element_forget_subtitle>(ctx, other);
    EXPECT_EQ(entry::subtitle_element_shown.get(), 0u);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(CueObjectsTest, SoundEntryLooksInTheElementsRegistryAndItsParents) {
    // Two sound registries: the child's element-sound tree has the parent's as its parent.
    const u32 child = TREES, parent = TREES + 0x100;
    guest_fill(TREES, 0, 0x200);
    set(child + cueelem::SOUND_TREE, ktree::parent, parent + cueelem::SOUND_TREE);
    const u32 word = heap_take(4);
    wr32(word, 0xAB);
    gcall<entry::sound_word_tree_insert>(ctx, parent + cueelem::SOUND_TREE, 77u, word);
    const u32 e = heap_take(cueelem::size);
    guest_fill(e, 0, cueelem::size);
    set(e, cueelem::sound_key, 77u);
    const std::pair<u32, u32> cases[] = {{child, 0xAB}, {parent, 0xAB}, {0, 0}};
    for (auto [reg, want] : cases) {
        set(e, cueelem::sound_registry, reg);
        EXPECT_EQ(gcall<entry::sound_element_sound_entry>(ctx, e), want) << reg;
    }
    set(e, cueelem::sound_key, 78u);
    set(e, cueelem::sound_registry, child);
    EXPECT_EQ(gcall<entry::sound_element_sound_entry>(ctx, e), 0u);
}

TEST_F(CueObjectsTest, ParamsTakeTheImageDefaultsAndResolveTheirCategoryOnce) {
    entry::element_default_volume.set(0.75f);
    entry::element_default_distance_a.set(3.0f);
    entry::element_default_distance_b.set(40.0f);
    const u32 reg = registry(1);
    const u32 p = gcall<entry::cxx_operator_new>(ctx, elparams::size);
    guest_fill(p, 0xEE, elparams::size);
    gcall<entry::element_params_construct>(ctx, p, name("loud"));
    EXPECT_EQ(get(p, elparams::key), hash("loud"));
    EXPECT_EQ(get(p, elparams::volume), 0.75f);
    EXPECT_EQ(get(p, elparams::distance_a), 3.0f);
    EXPECT_EQ(get(p, elparams::distance_b), 40.0f);
    for (u32 off = elparams::word.offset; off < elparams::size; off += 4) EXPECT_EQ(rd32(p + off), 0u) << off;
    EXPECT_EQ(gcall<entry::cue_registry_find_params>(ctx, reg, hash("loud")), p);

    // The category index and its parent: category 5 lives only in the parent.
    const u32 parent = TREES;
    guest_fill(parent, 0, ktree::size);
    guest_fill(entry::sound_group_index, 0, ktree::size);
    set(entry::sound_group_index, ktree::parent, parent);
    const u32 cat = heap_take(4);
    wr32(cat, 0xCA7);
    gcall<entry::sound_word_tree_insert>(ctx, parent, 5u, cat);
    EXPECT_EQ(gcall<entry::element_params_category>(ctx, p), 0u);  // no name: no lookup
    set(p, elparams::category_name, 5u);
    EXPECT_EQ(gcall<entry::element_params_category>(ctx, p), 0xCA7u);
    EXPECT_EQ(get(p, elparams::category), 0xCA7u);
    // A failed lookup clears the name and is not tried again, even once the category exists.
    const u32 q = gcall<entry::cxx_operator_new>(ctx, elparams::size);
    gcall<entry::element_params_construct>(ctx, q, name("quiet"));
    set(q, elparams::category_name, 6u);
    EXPECT_EQ(gcall<entry::element_params_category>(ctx, q), 0u);
    EXPECT_EQ(get(q, elparams::category_name), 0u);
    gcall<entry::sound_word_tree_insert>(ctx, parent, 6u, cat);
    EXPECT_EQ(gcall<entry::element_params_category>(ctx, q), 0u);
}

// ---- Stream records and the instance pool ------------------------------------------------------

class StreamRecordsTest : public CueObjectsTest {
protected:
    void SetUp() override {
        CueObjectsTest::SetUp();
        instances_put(ctx);
    }
    u32 acquire(u32 slot) { return gcall<entry::cue_instance_acquire>(ctx, slot); }
    u32 stream() {
        const u32 rec = heap_take(sstream::size);
        guest_fill(rec, 0xEE, sstream::size);
        gcall<entry::sound_stream_construct>(ctx, rec);
        return rec;
    }
};

TEST_F(StreamRecordsTest, PoolGivesEightInstancesThenNoneAndReusesAGivenBackOne) {
    const u32 slots = heap_take(4 * 9);
    std::vector<u32> got;
    for (u32 i = 0; i < 9; ++i) {
        wr32(slots + 4 * i, 0xDEADu);
        EXPECT_EQ(acquire(slots + 4 * i), i < 8 ? 1u : 0u) << i;
        got.push_back(rd32(slots + 4 * i));
    }
    EXPECT_EQ(got[8], 0u);
    EXPECT_EQ(entry::cue_instance_in_use.get(), 8);
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(got[i], entry::cue_instance_array.get() + cueinst::size * i);
        EXPECT_EQ(get(got[i], cueinst::object), CUE_NO_OBJECT);
        EXPECT_EQ(get(got[i], cueinst::channel), -1);
        EXPECT_EQ(get(got[i], cueinst::volume), 0.5f);
        EXPECT_EQ(get(got[i], cueinst::definition), 0u);
    }
    set(got[3], cueinst::active, 1);
    gcall<entry::cue_instance_release>(ctx, slots + 4 * 3);
    EXPECT_EQ(get(got[3], cueinst::active), 0);  // stopped on the way back
    EXPECT_EQ(get(got[3], cueinst::volume), 0.125f);
    EXPECT_EQ(rd32(slots + 4 * 3), 0u);
    EXPECT_EQ(entry::cue_instance_in_use.get(), 7);
    gcall<entry::cue_instance_release>(ctx, slots + 4 * 3);  // an empty slot: nothing
    EXPECT_EQ(entry::cue_instance_in_use.get(), 7);
    EXPECT_EQ(acquire(slots + 4 * 8), 1u);
    EXPECT_EQ(rd32(slots + 4 * 8), got[3]);
    // At exit the array is freed.
    const u32 array = entry::cue_instance_array.get();
    const size_t live = heap_live();
    gcall<entry::cue_instance_pool_static>(ctx, 0u, 0xFFFFu);
    EXPECT_TRUE(heap_released(array));
    EXPECT_EQ(heap_live(), live - 1) << "the array alone";
}

TEST_F(StreamRecordsTest, RoleObjectComesFromTheListOrTheRecord) {
    const u32 rec = stream();
    EXPECT_EQ(get(rec, sstream::released), 1);
    set(rec, sstream::object, 42u);
    EXPECT_EQ(gcall<entry::sound_stream_role_object>(ctx, rec, 5u), 42u);  // no list
    ASSERT_EQ(gcall<entry::stream_roles_create>(ctx, sstream::roles.at(rec)), 1u);
    const u32 list = get(rec, sstream::roles);
    EXPECT_EQ(gcall<entry::sound_stream_role_object>(ctx, rec, 5u), CUE_NO_OBJECT);  // count 0
    const u32 pairs = gcall<entry::cxx_operator_new_array>(ctx, 16u);
    wr32(pairs, 5u), wr32(pairs + 4, 71u), wr32(pairs + 8, 6u), wr32(pairs + 12, 72u);
    set(list, sroles::pairs, pairs);
    set(list, sroles::count, 2u);
    const std::pair<u32, u32> cases[] = {{5, 71}, {6, 72}, {7, CUE_NO_OBJECT}};
    for (auto [key, want] : cases) EXPECT_EQ(gcall<entry::sound_stream_role_object>(ctx, rec, key), want) << key;
}

// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(StreamRecordsTest, ResetStopsTheCueFreesTheRolesClearsThePositionAndCanRunTwice);

TEST_F(StreamRecordsTest, ResetStopsTheCueFreesTheRolesClearsThePositionAndCanRunTwice) {
    const u32 rec = stream();
    set(rec, sstream::released, 0);
    const u32 pos = heap_take(12);
    wrf(pos, 1.0f), wrf(pos + 4, 2.0f), wrf(pos + 8, 3.0f);
    gcall<entry::sound_stream_set_position>(ctx, rec, pos);
    EXPECT_EQ(get(rec, sstream::has_position), 1);
    EXPECT_EQ(get(rec, sstream::pos_z), 3.0f);
    ASSERT_EQ(acquire(sstream::instance.at(rec)), 1u);
    const u32 inst = get(rec, sstream::instance);
    gcall<entry::sound_stream_set_volume>(ctx, rec, 0.25f);
    EXPECT_EQ(get(inst, cueinst::volume), 0.25f);
    gcall<entry::stream_roles_create>(ctx, sstream::roles.at(rec));
    const u32 list = get(rec, sstream::roles), pairs = gcall<entry::cxx_operator_new_array>(ctx, 8u);
    set(list, sroles::pairs, pairs);
    set(rec, sstream::playing, 1);
    set(rec, sstream::tag, (i16)7);
    // The roles list and its pairs are blocks of one size: the heap's list of that size shows the
    // order of their release.
    const heap_order::Watch watch;
    for (int round = 0; round < 2; ++round) {
        gcall<entry::sound_stream_reset>(ctx, rec);
        EXPECT_EQ(get(rec, sstream::instance), 0u);
        EXPECT_EQ(get(rec, sstream::roles), 0u);
        EXPECT_EQ(get(rec, sstream::has_position), 0);
        EXPECT_EQ(get(rec, sstream::pos_x), 0.0f);
        EXPECT_EQ(get(rec, sstream::pos_z), 0.0f);
        EXPECT_EQ(get(rec, sstream::playing), 0);
        EXPECT_EQ(get(rec, sstream::tag), -1);
        EXPECT_EQ(get(rec, sstream::object), CUE_NO_OBJECT);
        EXPECT_EQ(get(rec, sstream::end_target), CUE_NO_OBJECT);
        EXPECT_EQ(get(rec, sstream::released), 0);  // left as it was
    }
    EXPECT_EQ(get(inst, cueinst::volume), 0.125f);  // stopped once, by the first reset
    EXPECT_EQ(entry::cue_instance_in_use.get(), 0);
    EXPECT_EQ(watch.released(), std::vector<u32>({pairs, list}));
    // Without an instance the volume goes nowhere.
    gcall<entry::sound_stream_set_volume>(ctx, rec, 0.75f);
    EXPECT_EQ(get(inst, cueinst::volume), 0.125f);
}
// ---- Cue playback, notifications, subtitles, stream handles and sound messages -------------------

// The world (cue_play_world.h) keeps the channels, the sound registry SREG, the mixer, the
// slot table and the empty handler context at its own addresses, with sound keys KEY and EKEY
// and the mixer key MIXKEY.
constexpr u32 START_HOOK = 0x09081100u;
constexpr u32 GAME_HANDLER = 0x09081200u;
constexpr u32 SPEAKER_HOOK = 0x09081300u;  // the speaker hook a test installs  // the game's message handler, where local kinds end up
constexpr u32 TARGET = netmsg::ROUTE_LOCAL;  // an end target the local dispatch hears
u32 g_start_answer = 1;
u32 g_repush = 0;      // an event word whose handler queues the same word again (0: none)
u32 g_repush_def = 0;

// A device voice that a start has just set up is noted as "play CHANNEL" (the channel that holds
// it) and then counts as keyed on, as the output thread leaves it. Every double and every frame
// notes them first, so the notes keep the order in which things happened.
void note_plays() {
    for (i32 id = 0; id < schan::COUNT; ++id) {
        const i32 device = get(sound_channels::record(id), schan::device);
        if (device < 0) continue;
        const u32 v = snd::voice_at((u32)device);
        const u32 f = get(v, snd::voice::flags);
        if ((f & snd::V_SET_VOICE) == 0) continue;
        g_calls.push_back("play " + num((u32)id));
        set(v, snd::voice::flags, (f & ~(u32)snd::V_SET_VOICE) | snd::V_KEYED_ON);
    }
}

class CuePlayTest : public StreamRecordsTest {
protected:
    void SetUp() override {
        StreamRecordsTest::SetUp();
        case_tables_image_load();  // the image's own case code: the end message goes through the game events' dispatcher
        g_start_answer = 1;
        g_repush = 0;
        // Handlers: "ev WORD OBJECT TAG"; the repushing word queues itself again.
        register_double(entry::event_handler_list_run.addr, [](CpuContext& c, u32) {
            note_plays();
            const u32 word = rd32(c.a0() - cue_evlist::handlers);
            g_calls.push_back("ev " + num(word) + " " + num(c.a1()) + " " + num(c.a2()));
            if (word == g_repush) gcall<entry::cue_notify>(c, g_repush_def, word, 0u, entry::sound_stream_table.get());
        });
        register_double(START_HOOK, [](CpuContext& c, u32) {
            note_plays();
            g_calls.push_back("hook " + num(c.a2()));
            c.v0() = g_start_answer;
        });
        // Messages delivered on this machine pass the session's real acceptance (the first flow
        // state, no settings pending); a kind without a handler of its own, as the cue's end is,
        // reaches the game's handler, seen here.
        entry::objspatial_in_use.set(GAME_HANDLER);
        register_double(GAME_HANDLER, [](CpuContext& c, u32) {
            note_plays();
            g_calls.push_back("net " + num(get(c.a0(), netmsg::kind)) + " to " + num(get(c.a0(), netmsg::route)) + " id " +
                              num(get(c.a0(), netmsg::id)));
        });
        // Channels over the device, the sound registry, empty object sets and handler context,
        // the mixer, a message pool of four records, the image's class words and constants,
        // the stream table.
        cue_play_world::put(ctx);
        EXPECT_EQ(dispatch_lookup(IMAGE_IS_SOUND), GuestFn{sound_element_is_sound});
        g_calls.clear();
    }
    u32 text(u32 units, u32 line_feed_at = ~0u) {
        const u32 t = heap_take(2 * units + 2);
        for (u32 i = 0; i < units; ++i) wr16(t + 2 * i, (u16)(i == line_feed_at ? 10 : 'a'));
        wr16(t + 2 * units, 0);
        return t;
    }
    // A definition playing `els` in order (mode 0) with the given delays; start word 1, end 2.
    u32 cue(std::vector<u32> els, std::vector<float> delays = {}, i32 mode = 0) {
        const u32 d = new_def("cue");
        cue_fill(d, els, delays, mode);
        return d;
    }
    // Event lists of `d` for the given words.
    void listen(u32 d, std::vector<u32> ws) {
        const u32 lists = heap_take(4 * (u32)ws.size());
        for (u32 i = 0; i < ws.size(); ++i) {
            const u32 l = heap_take(cue_evlist::size);
            guest_fill(l, 0, cue_evlist::size);
            set(l, cue_evlist::event, ws[i]);
            wr32(lists + 4 * i, l);
        }
        set(d, cuedef::event_lists, lists);
        set(d, cuedef::event_list_count, (u32)ws.size());
    }
    i32 start(u32 d, u32 slot, u32 target = CUE_NO_OBJECT, u16 tag = 0xFFFF) {
        if (slot != 0) wr32(slot, 0x55u);
        gcall<entry::cue_start>(ctx, d, 0u, CUE_NO_OBJECT, 0u, slot, (u32)tag, target, 0u);
        note_plays();
        return slot != 0 ? (i32)rd32(slot) : 0;
    }
    u32 rec(i32 h) { return record(h); }
    void frames(u32 n) {
        for (u32 i = 0; i < n; ++i) {
            entry::game_time.set(entry::game_time.get() + 0.5f);
            gcall<entry::sound_streams_service>(ctx);
            note_plays();
        }
    }
    // The sound of channel `channel` has ended: its device voice is idle.
    void stop_sound(i32 channel) { sound_ended(channel); }
    u32 handles() { return gcall<entry::sound_stream_count>(ctx); }
    u32 slot() {
        const u32 s = heap_take(4);
        wr32(s, 0xFFFFFFFFu);
        return s;
    }
    u32 mix_key_in_force() { return get(entry::sound_mix_slots, mixslot::key); }
};

// These tests read the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TESTS(CuePlayTest);

TEST_F(CuePlayTest, RingKeepsEightDropsWordZeroAndWrapsFromTheOldest) {
    const u32 r = rec(0);
    set(r, sstream::tag, (i16)-2);
    set(r, sstream::user, 77u);
    for (u32 i = 1; i <= 9; ++i) gcall<entry::cue_notify>(ctx, 0x500u, i, 40 + i, r);
    gcall<entry::cue_notify>(ctx, 0x500u, 0u, 1u, r);
    EXPECT_EQ(entry::cue_events_count.get(), 8u);
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(get(entry::cue_events + cue_event::size * k, cue_event::word), k + 1);
    EXPECT_EQ(get(entry::cue_events, cue_event::tag), 0xFFFEu);
    EXPECT_EQ(get(entry::cue_events, cue_event::user), 77u);
    EXPECT_EQ(get(entry::cue_events, cue_event::object), 41u);
    entry::cue_events_oldest.set(6);
    entry::cue_events_count.set(3);
    gcall<entry::cue_notify>(ctx, 0x500u, 99u, 1u, r);
    EXPECT_EQ(get(entry::cue_events + cue_event::size * 1, cue_event::word), 99u);
    EXPECT_EQ(entry::cue_events_count.get(), 4u);
}

TEST_F(CuePlayTest, SubtitleTimesAndTheShownLine) {
    struct Case {
        float own;
        u32 units;
        float want;
    } cases[] = {{0.0f, 40, 4.0f}, {0.0f, 5, 2.0f}, {0.0f, 0, 2.0f}, {0.5f, 40, 0.5f}};
    for (const Case& c : cases) {
        const u32 w = element(text(c.units));
        set(w, cueelem::subtitle_time, c.own);
        EXPECT_FLOAT_EQ(gcall_f<entry::subtitle_time>(ctx, w, get(w, cueelem::subtitle)), c.want) << c.units;
    }
    register_double(HOOK, [](CpuContext& c, u32) { g_calls.push_back("shown " + num(c.a1())); });
    entry::subtitle_shown_hook.set(HOOK);
    // A line over the limit: cut at 511 units with its terminator; the length stays the full one.
    guest_fill(entry::subtitle_text, 0xFF, 2 * (SUBTITLE_UNITS + 1));
    const u32 long_line = element(text(600, 3));
    gcall<entry::subtitle_show>(ctx, long_line, 12u, 0.5f);
    EXPECT_EQ(entry::subtitle_element_shown.get(), long_line);
    EXPECT_EQ(entry::subtitle_speaking_object.get(), 12u);
    EXPECT_EQ(entry::subtitle_display_time.get(), 1.0f);  // raised to the floor
    EXPECT_EQ(entry::subtitle_length.get(), 600u);
    EXPECT_EQ(entry::subtitle_has_line_feed.get(), 1);
    EXPECT_EQ(rd16(entry::subtitle_text + 2 * (SUBTITLE_UNITS - 1)), (u16)'a');
    EXPECT_EQ(rd16(entry::subtitle_text + 2 * SUBTITLE_UNITS), 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>({"shown 12"}));
    gcall<entry::subtitle_show>(ctx, element(text(4)), 13u, 3.0f);
    EXPECT_EQ(entry::subtitle_display_time.get(), 3.0f);
    EXPECT_EQ(entry::subtitle_has_line_feed.get(), 0);
    EXPECT_EQ(rd16(entry::subtitle_text + 2 * 4), 0u);
    // No text: length 0, the copy is left as it was.
    gcall<entry::subtitle_show>(ctx, element(), 14u, 3.0f);
    EXPECT_EQ(entry::subtitle_length.get(), 0u);
    EXPECT_EQ(rd16(entry::subtitle_text), (u16)'a');
}

TEST_F(CuePlayTest, DrainRunsQueuedEventsInOrderWithNewOnesAndStopsAtItsLimit) {
    const u32 d = cue({element()});
    listen(d, {5, 6, 7});
    const u32 r = rec(0);
    set(r, sstream::tag, (i16)9);
    g_repush_def = d;
    gcall<entry::cue_notify>(ctx, d, 5u, 31u, r);
    gcall<entry::cue_notify>(ctx, d, 6u, 32u, r);
    gcall<entry::cue_notify>(ctx, d, 8u, 33u, r);  // no list: nothing runs
    entry::cue_events_oldest.set(7);               // the ring wraps as it drains
    for (u32 k = 0; k < 3; ++k) {
        const u32 from = entry::cue_events + cue_event::size * k, to = entry::cue_events + cue_event::size * ((7 + k) & 7);
        for (u32 off = 0; off < cue_event::size; off += 4) wr32(to + off, rd32(from + off));
    }
    g_repush = 6;  // the handler of 6 queues 6 again: it runs once more in the same drain...
    gcall<entry::cue_events_drain>(ctx);
    // ... and again, until the limit stops the drain with one left queued.
    EXPECT_EQ(g_calls.size(), cue_event::DRAIN_LIMIT - 1);
    EXPECT_EQ(g_calls[0], "ev 5 31 9");
    EXPECT_EQ(g_calls[1], "ev 6 32 9");
    EXPECT_EQ(g_calls[2], "ev 6 0 9");
    EXPECT_EQ(entry::cue_events_count.get(), 1u);
    g_repush = 0;
    g_calls.clear();
    gcall<entry::cue_events_drain>(ctx);
    EXPECT_EQ(g_calls, std::vector<std::string>({"ev 6 0 9"}));
    EXPECT_EQ(entry::cue_events_count.get(), 0u);
}

TEST_F(CuePlayTest, StartGatesLeaveNoTraceButTheDraw) {
    struct Case {
        const char* what;
        float interval, now;
        u8 chance;
        bool no_elements;
        u32 hook;  // 0 none, else the hook's answer + 1
        bool starts, draws;
    } cases[] = {
        {"interval passed", 2.0f, 12.5f, 100, false, 0, true, false},
        {"interval not passed", 2.0f, 11.0f, 100, false, 0, false, false},
        {"interval exactly", 2.0f, 12.0f, 100, false, 0, false, false},
        {"chance 0", 0.0f, 12.0f, 0, false, 0, false, true},
        {"chance 100", 0.0f, 12.0f, 100, false, 0, true, false},
        {"no elements", 0.0f, 12.0f, 100, true, 0, false, false},
        {"hook refuses", 0.0f, 12.0f, 100, false, 1, false, false},
        {"hook allows", 0.0f, 12.0f, 100, false, 2, true, false},
    };
    for (const Case& c : cases) {
        const u32 d = cue({element()});
        set(d, cuedef::min_interval, c.interval);
        set(d, cuedef::last_start, 10.0f);
        set(d, cuedef::play_chance, c.chance);
        if (c.no_elements) set(d, cuedef::element_count, 0u);
        entry::cue_start_hook.set(c.hook != 0 ? START_HOOK : 0u);
        g_start_answer = c.hook != 0 ? c.hook - 1 : 1;
        entry::game_time.set(c.now);
        set(entry::rng_main, game_rng::a, 5u);
        const u32 rng = get(entry::rng_main, game_rng::a);
        const u32 s = slot();
        const i32 h = start(d, s);
        EXPECT_EQ(h != -1, c.starts) << c.what;
        EXPECT_EQ(get(entry::rng_main, game_rng::a) != rng, c.draws) << c.what;
        EXPECT_EQ(get(d, cuedef::last_start), c.starts ? c.now : 10.0f) << c.what;
        EXPECT_EQ(handles(), c.starts ? 1u : 0u) << c.what;
        gcall<entry::sound_stream_release>(ctx, s);
        EXPECT_EQ(rd32(s), 0xFFFFFFFFu);
    }
    EXPECT_EQ(start(0, slot()), -1);  // no definition
}

TEST_F(CuePlayTest, DetachedStreamsComeBackOnceTheirCueEnds) {
    const u32 a = cue({element()}), b = cue({element()}), c = cue({element()});
    start(a, 0);
    start(b, 0);
    EXPECT_EQ(handles(), 2u);
    start(c, 0);  // no handle left: nothing starts
    EXPECT_EQ(g_calls, std::vector<std::string>({"play 0", "play 1"}));
    frames(1);
    EXPECT_EQ(handles(), 2u);  // both still play
    stop_sound(0);
    frames(1);
    EXPECT_EQ(handles(), 1u);
    start(c, 0);
    EXPECT_EQ(handles(), 2u);
    EXPECT_EQ(g_calls.back(), "play 0");
    // A held handle that is detached comes back too, though the caller keeps its number.
    stop_sound(0), stop_sound(1), frames(1);
    EXPECT_EQ(handles(), 0u);
    const u32 s = slot();
    const i32 h = start(a, s);
    ASSERT_NE(h, -1);
    frames(1);
    EXPECT_EQ(handles(), 1u);  // held: kept while its cue plays
    gcall<entry::sound_stream_detach>(ctx, s);
    EXPECT_EQ(rd32(s), (u32)h);
    stop_sound(get(get(rec(h), sstream::instance), cueinst::channel));
    frames(1);
    EXPECT_EQ(handles(), 0u);
    // Handle -1 is ignored everywhere.
    wr32(s, 0xFFFFFFFFu);
    gcall<entry::sound_stream_release>(ctx, s);
    gcall<entry::sound_stream_detach>(ctx, s);
    EXPECT_EQ(gcall<entry::sound_stream_status>(ctx, 0xFFFFFFFFu), 0u);
}

// A sound element followed by a nested cue: the element's stop (the speaker told to stop) runs
// once when the element ends, not a second time when the nested cue after it ends.
TEST_F(CuePlayTest, NestedCueAfterASoundDoesNotRepeatItsStop) {
    register_double(SPEAKER_HOOK, [](CpuContext& c, u32) { g_calls.push_back("speaker " + num(c.a0()) + " " + num(c.a1())); });
    entry::cue_speaker_hook.set(SPEAKER_HOOK);
    const u32 spoken = element();
    set(spoken, cueelem::speaker, 0x99u);
    const u32 inner = cue({element()});
    set(inner, cuedef::play_chance, u8{100});
    const u32 outer = cue({spoken, inner});
    const u32 s = slot();
    gcall<entry::cue_start>(ctx, outer, 0u, 7u, 0u, s, 0xFFFFu, CUE_NO_OBJECT, 0u);
    ASSERT_NE((i32)rd32(s), -1);
    const u32 inst = get(rec((i32)rd32(s)), sstream::instance);
    stop_sound(get(inst, cueinst::channel));
    frames(1);
    const u32 child = get(inst, cueinst::child);
    ASSERT_NE(child, 0u);
    stop_sound(get(child, cueinst::channel));
    frames(3);
    EXPECT_EQ(get(rec((i32)rd32(s)), sstream::instance), 0u);
    const auto n = [](const std::string& what) { return std::count(g_calls.begin(), g_calls.end(), what); };
    EXPECT_EQ(n("speaker 7 153"), 1);
    EXPECT_EQ(n("speaker 7 0"), 1);
}

TEST_F(CuePlayTest, NestedCuePlaysByItsChance) {
    // The first generator state whose draw lands below 30 and the first at 30 or above.
    auto draw_of = [](u32 a) { return ((guest_sll(a, 16) + guest_sra(a, 16)) >> 1) % 100u; };
    u32 low = 1, high = 1;
    while (draw_of(low) >= 30) ++low;
    while (draw_of(high) < 30) ++high;
    struct Case {
        u8 chance;
        u32 state;
        bool plays, draws;
    } cases[] = {{0, 1, false, true}, {100, 1, true, false}, {30, low, true, true}, {30, high, false, true}};
    for (const Case& c : cases) {
        const u32 inner = cue({element()});
        set(inner, cuedef::play_chance, c.chance);
        const u32 outer = cue({inner});
        wr32(get(outer, cuedef::end_events), 44u);
        set(entry::rng_main, game_rng::a, c.state);
        set(entry::rng_main, game_rng::b, 0u);
        const u32 s = slot();
        ASSERT_NE(start(outer, s), -1);
        const u32 inst = get(rec((i32)rd32(s)), sstream::instance);
        EXPECT_EQ(get(inst, cueinst::child) != 0, c.plays) << (int)c.chance;
        EXPECT_EQ(get(inst, cueinst::end_event), c.plays ? 44u : 0u) << (int)c.chance;
        EXPECT_EQ(get(entry::rng_main, game_rng::a) != c.state, c.draws) << (int)c.chance;
        EXPECT_EQ(get(inst, cueinst::active), 1);
        gcall<entry::sound_stream_release>(ctx, s);
    }
}

TEST_F(CuePlayTest, DelayedElementStartsItsSoundLineAndKeyOneSecondLater) {
    const u32 line = text(10);
    const u32 d = cue({element(), element(line, MIXKEY), element()}, {0.0f, 1.0f, 0.0f});
    listen(d, {2});
    const u32 s = slot();
    ASSERT_EQ(start(d, s), 0);
    const u32 inst = get(rec(0), sstream::instance);
    EXPECT_EQ(g_calls, std::vector<std::string>({"play 0"}));
    stop_sound(0);
    frames(1);  // the first has ended: the second is set up but waits
    EXPECT_EQ(get(inst, cueinst::index), 1u);
    EXPECT_EQ(get(inst, cueinst::channel), 0);
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(entry::subtitle_element_shown.get(), 0u);
    EXPECT_EQ(mix_key_in_force(), 0u);
    frames(1);
    EXPECT_EQ(g_calls.size(), 1u);
    frames(1);  // one second later
    EXPECT_EQ(g_calls, std::vector<std::string>({"play 0", "play 0"}));
    EXPECT_EQ(entry::subtitle_element_shown.get(), rd32(get(d, cuedef::elements) + 4));
    EXPECT_EQ(mix_key_in_force(), MIXKEY);
    stop_sound(0);
    frames(1);  // its stop takes the line and the key away; the third plays at once
    EXPECT_EQ(entry::subtitle_element_shown.get(), 0u);
    EXPECT_EQ(mix_key_in_force(), 0u);
    EXPECT_EQ(g_calls.back(), "play 0");
    stop_sound(0);
    frames(1);
    EXPECT_EQ(g_calls.back(), "ev 2 999 65535");  // the cue's end follows the last element
    EXPECT_EQ(get(rec(0), sstream::playing), 0);
}

TEST_F(CuePlayTest, ElementWithoutParametersTakesBackTheDefaultKeyItPushed) {
    entry::cue_default_mix_key.set(MIXKEY);
    const u32 w = element();
    set(w, cueelem::params, 0u);
    const u32 s = slot();
    gcall<entry::sound_element_start>(ctx, w, 5u, s);
    ASSERT_EQ(rd32(s), 0u);
    EXPECT_EQ(mix_key_in_force(), MIXKEY);
    stop_sound(0);
    frames(1);
    EXPECT_EQ(mix_key_in_force(), 0u);
}

TEST_F(CuePlayTest, ModeOtherThanZeroPlaysOneElement) {
    const u32 d = cue({element(), element(), element()}, {}, cuedef::MODE_SEQUENTIAL);
    const u32 s = slot();
    ASSERT_EQ(start(d, s), 0);
    stop_sound(0);
    frames(1);
    EXPECT_EQ(g_calls, std::vector<std::string>({"play 0"}));
    EXPECT_EQ(gcall<entry::sound_stream_status>(ctx, 0u), 0u);
}

// The first element a cue plays keeps its instance's index 0, whichever element the pick chose:
// a sequential cue whose pick lands on element 1 (delay 1 s) starts it after element 0's delay
// (none), at once.
TEST_F(CuePlayTest, APickedFirstElementWaitsTheDelayOfElementZero) {
    const u32 d = cue({element(), element()}, {0.0f, 1.0f}, cuedef::MODE_SEQUENTIAL);
    set(d, cuedef::last_element, 0);
    const u32 s = slot();
    ASSERT_EQ(start(d, s), 0);
    const u32 inst = get(rec(0), sstream::instance);
    EXPECT_EQ(get(d, cuedef::last_element), 1);
    EXPECT_EQ(get(inst, cueinst::element), rd32(get(d, cuedef::elements) + 4));
    EXPECT_EQ(get(inst, cueinst::index), 0u);
    EXPECT_EQ(get(inst, cueinst::delay), 0.0f);
    EXPECT_EQ(g_calls, std::vector<std::string>({"play 0"}));
}

TEST_F(CuePlayTest, FadeLowersTheVolumeThenEndsWithoutAnEndMessage) {
    const u32 d = cue({element()});
    const u32 s = slot();
    ASSERT_EQ(start(d, s, TARGET), 0);
    const u32 r = rec(0), inst = get(r, sstream::instance);
    set(r, sstream::fading, 1);
    set(r, sstream::fade_start, 10.0f);
    set(r, sstream::fade_length, 2.0f);
    frames(1);
    EXPECT_FLOAT_EQ(get(inst, cueinst::volume), 0.75f);
    frames(4);
    EXPECT_EQ(get(r, sstream::instance), 0u);
    EXPECT_EQ(get(r, sstream::playing), 0);
    EXPECT_EQ(g_calls, std::vector<std::string>({"play 0"}));
}

// A fade of length 0 is over as soon as it starts: the stream ends on the frame it began,
// and its cue's volume never becomes 0 / 0.
TEST_F(CuePlayTest, FadeOfLengthZeroEndsAtOnce) {
    const u32 s = slot();
    ASSERT_EQ(start(cue({element()}), s, TARGET), 0);
    const u32 r = rec(0), inst = get(r, sstream::instance);
    set(r, sstream::fading, 1);
    set(r, sstream::fade_start, entry::game_time.get() + 0.5f);  // the time of the next frame
    set(r, sstream::fade_length, 0.0f);
    frames(1);
    EXPECT_FALSE(std::isnan(get(inst, cueinst::volume)));
    EXPECT_EQ(get(r, sstream::instance), 0u);
    EXPECT_EQ(get(r, sstream::playing), 0);
}

TEST_F(CuePlayTest, EndMessageGoesOnlyToATargetWhileTheNetworkIsUp) {
    struct Case {
        u32 target, network;
        bool sent;
    } cases[] = {{TARGET, 1, true}, {CUE_NO_OBJECT, 1, false}, {TARGET, 0, false}};
    for (const Case& c : cases) {
        g_calls.clear();
        entry::net_host_handler.set(c.network);
        const u32 s = slot();
        ASSERT_EQ(start(cue({element()}), s, c.target), 0);
        stop_sound(0);
        frames(1);
        const bool sent = std::find(g_calls.begin(), g_calls.end(), "net 138 to 1 id 999") != g_calls.end();
        EXPECT_EQ(sent, c.sent) << c.target << " " << c.network;
        EXPECT_EQ(net_messages_out(), 0u);  // given back after dispatch
        gcall<entry::sound_stream_release>(ctx, s);
    }
}

TEST_F(CuePlayTest, SoundMessagesStartElementsAndDefinitions) {
    const u32 reg = registry(3);
    const u32 w = gcall<entry::cxx_operator_new>(ctx, cueelem::size);
    gcall<entry::sound_element_construct>(ctx, w, name("line"));
    set(w, cueelem::sound_key, EKEY);
    set(w, cueelem::sound_registry, SREG);
    const u32 d = new_def("talk");
    const u32 e = element(0, 0, 0x66);
    set(d, cuedef::element_count, 1u);
    set(d, cuedef::elements, words({e}));
    ASSERT_EQ(gcall<entry::cue_registry_find_def>(ctx, reg, hash("talk")), d);
    const u32 m = heap_take(netmsg::record_size), p = heap_take(64);
    guest_fill(m, 0, netmsg::record_size);
    set(m, netmsg::payload, p);
    set(m, netmsg::id, 55u);
    auto message = [&](u16 kind, u32 size) {
        set(m, netmsg::kind, kind);
        set(m, netmsg::size, size);
        gcall<entry::sound_message_handle>(ctx, m);
    };
    // 74 and 75: the element of the named scope, at nobody or at the sender.
    wr32(p, hash("line")), wr32(p + 4, 3u);
    message(74, 8);
    EXPECT_EQ(get(get(rec(0), sstream::instance), cueinst::object), CUE_NO_OBJECT);
    message(75, 8);
    EXPECT_EQ(get(get(rec(1), sstream::instance), cueinst::object), 55u);
    gcall<entry::sound_streams_stop_all>(ctx);
    frames(1);
    EXPECT_EQ(handles(), 0u);
    // 80 hides the line.
    entry::subtitle_element_shown.set(w);
    message(80, 0);
    EXPECT_EQ(entry::subtitle_element_shown.get(), 0u);
    // 141: the pairs must lie inside the payload (counted in 64 bits), or nothing starts.
    struct Case {
        u32 pairs, size;
        bool starts;
        u32 object;  // the object of role 0x66
    } cases[] = {{0, 12, true, CUE_NO_OBJECT}, {1, 20, true, 71}, {2, 20, false, 0}, {0x20000000u, 12, false, 0}, {0, 8, false, 0}};
    for (const Case& c : cases) {
        wr32(p, hash("talk")), wr32(p + 4, c.pairs), wr16(p + 8, 7), wr32(p + 12, 0x66u), wr32(p + 16, 71u);
        set(d, cuedef::last_start, -100.0f);
        message(141, c.size);
        EXPECT_EQ(handles(), c.starts ? 1u : 0u) << c.pairs << " " << c.size;
        if (!c.starts) continue;
        const u32 r = rec(0);
        EXPECT_EQ(get(r, sstream::tag), 7);
        EXPECT_EQ(get(r, sstream::end_target), 55u);
        EXPECT_EQ(get(get(r, sstream::roles), sroles::count), c.pairs);
        EXPECT_EQ(get(get(r, sstream::instance), cueinst::object), c.object);
        gcall<entry::sound_streams_stop_all>(ctx);
        frames(1);
    }
}

TEST_F(CuePlayTest, TwoElementCueWithALinePlaysThroughTheServiceAndAnnouncesItsEnd) {
    const u32 first = element(), second = element(text(30));
    const u32 d = cue({first, second});
    wr32(get(d, cuedef::start_events) + 4, 3u);
    wr32(get(d, cuedef::end_events), 4u);
    listen(d, {1, 2, 3, 4});
    const u32 s = slot();
    ASSERT_EQ(start(d, s, TARGET, 8), 0);
    // The start event ran inside the start.
    EXPECT_EQ(g_calls, std::vector<std::string>({"play 0", "ev 1 999 8"}));
    frames(2);
    EXPECT_EQ(g_calls.size(), 2u);
    stop_sound(0);
    frames(1);
    EXPECT_EQ(g_calls, std::vector<std::string>({"play 0", "ev 1 999 8", "play 0", "ev 4 999 8", "ev 3 999 8"}));
    EXPECT_EQ(entry::subtitle_element_shown.get(), second);
    EXPECT_FLOAT_EQ(entry::subtitle_display_time.get(), 3.0f);
    EXPECT_EQ(entry::subtitle_length.get(), 30u);
    EXPECT_EQ(gcall<entry::subtitle_role_key>(ctx), 0u);
    frames(1);
    EXPECT_EQ(gcall<entry::sound_stream_status>(ctx, 0u), 1u);
    stop_sound(0);
    frames(1);
    EXPECT_EQ(entry::subtitle_element_shown.get(), 0u);
    EXPECT_EQ(std::vector<std::string>(g_calls.begin() + 5, g_calls.end()),
              std::vector<std::string>({"net 138 to 1 id 999", "ev 2 999 8"}));
    EXPECT_EQ(gcall<entry::sound_stream_status>(ctx, 0u), 0u);
    EXPECT_EQ(handles(), 1u);  // held: the owner releases it
    gcall<entry::sound_stream_release>(ctx, s);
    EXPECT_EQ(handles(), 0u);
    EXPECT_EQ(entry::cue_instance_in_use.get(), 0);
    EXPECT_TRUE(sound_channels::idle(0));
}
// The level's reset lets every stream go, held or detached: each stops and its handle goes back
// (the holder's own word is left as it was).
TEST_F(CuePlayTest, ReleasingEveryStreamGivesBackHeldAndDetachedHandles) {
    const u32 held = slot();
    const i32 h = start(cue({element()}), held);
    ASSERT_NE(h, -1);
    start(cue({element()}), 0);  // detached
    ASSERT_EQ(handles(), 2u);
    gcall<entry::sound_stream_release_all>(ctx);
    EXPECT_EQ(handles(), 0u);
    for (const i32 k : {0, 1}) {
        EXPECT_EQ(gcall<entry::sound_stream_status>(ctx, (u32)k), 0u) << k;
        EXPECT_EQ(get(rec(k), sstream::released), 1u) << k;
    }
    EXPECT_EQ(rd32(held), (u32)h);
    gcall<entry::sound_stream_release_all>(ctx);  // nothing handed out: nothing to do
    EXPECT_EQ(handles(), 0u);
}

TEST_F(CuePlayTest, FlushAndShutdownReleaseDetachedStreamsAndClearTheRingAndLine) {
    const u32 held = slot();
    start(cue({element()}), held);
    start(cue({element()}), 0);  // detached
    gcall<entry::cue_notify>(ctx, 0x500u, 3u, 1u, rec(0));
    wr16(entry::subtitle_text, 'a');
    gcall<entry::sound_banks_reset>(ctx, 0u);
    EXPECT_EQ(handles(), 1u);  // the held one stays
    EXPECT_EQ(gcall<entry::sound_stream_status>(ctx, rd32(held)), 1u);
    EXPECT_EQ(entry::cue_events_count.get(), 0u);
    EXPECT_EQ(rd16(entry::subtitle_text), 0u);
    // Shutdown: the held stream is reset, the table freed and the pool destroyed through its class.
    const u32 pool = entry::sound_stream_handles.get(), table = entry::sound_stream_table.get();
    g_calls.clear();
    gcall<entry::sound_streams_destroy>(ctx);
    EXPECT_TRUE(heap_released(pool)) << "the pool deleted through its class";
    EXPECT_TRUE(heap_released(table - 4));
    EXPECT_EQ(entry::sound_stream_table.get(), 0u);
    EXPECT_EQ(entry::sound_stream_handles.get(), 0u);
    EXPECT_EQ(entry::cue_instance_in_use.get(), 0);
    EXPECT_EQ(handles(), 0u);
}

}  // namespace
}  // namespace sound_cueplay_unit_test
