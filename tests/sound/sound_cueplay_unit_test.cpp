// Cue definitions, sound elements and their parameter records: construction into the current
// cue registry, the element choice of every mode, the event lists, destruction (streams
// detached, subtitle forgotten), the element's sound lookup and the cached category. The
// registries, keyed trees, the generator and the shuffle run for real; the handler lists of the
// timed event dispatch and the instance stop of cue playback are doubles at their entries.
#include <algorithm>
#include <string>
#include <vector>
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
#include "tests/math/geometry_fixture.h"

namespace sound_cueplay_unit_test {
namespace {
using namespace geo_test;

constexpr u32 HOOK = 0x09081000u;      // the subtitle-hidden hook a test installs
constexpr u32 NAMES = 0x09082000u;     // name texts
constexpr u32 TREES = 0x09083000u;     // sound registries' trees
std::vector<std::string> g_calls;
std::string num(u32 v) { return std::to_string(v); }
const u32 kPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31};

// The frees among `of`, in the order they happened (tree nodes freed on the way are left out).
std::vector<u32> freed_among(const std::vector<u32>& of) {
    std::vector<u32> out;
    for (u32 f : g_freed)
        if (std::find(of.begin(), of.end(), f) != of.end()) out.push_back(f);
    return out;
}

void put_text(u32 at, const char* s) {
    for (u32 i = 0;; ++i) {
        wr8(at + i, (u8)s[i]);
        if (s[i] == 0) return;
    }
}

class CueObjectsTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        g_calls.clear();
        u32 at = entry::shuffle_modulus_table;
        for (u32 p : kPrimes) put_word(at, p), at += 4;
        put_word(at, 0);
        put_text(entry::element_sound_prefix, "SND_");
        put_text(entry::element_sound_suffix, ".vag");
        index_stack_give_back_put();
        gcall<entry::cue_registry_file_static>(ctx, 1u, 0xFFFFu);
        entry::cue_registry_current.set(0);
        entry::cue_registry_teardown.set(0);
        entry::sound_stream_handles.set(0);
        entry::subtitle_element_shown.set(0);
        entry::subtitle_hidden_hook.set(0);
        entry::net_host_handler.set(1);
        register_double(entry::event_handler_list_destroy.addr,
                        [](CpuContext& c, u32) { g_calls.push_back("destroy list " + num(c.a0())); });
        register_double(entry::event_handler_list_run.addr, [](CpuContext& c, u32) {
            g_calls.push_back("run " + num(c.a0()) + " " + num(c.a1()) + " " + num(c.a2()) + " " + num(c.a3()));
        });
        register_double(entry::cue_instance_stop_definition.addr, [](CpuContext& c, u32) {
            g_calls.push_back("stop " + num(c.a0()) + " " + num(c.a1()) + " during " + num(entry::cue_detach_definition.get()));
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
    u32 new_def(const char* s) {
        const u32 d = gcall<entry::cxx_operator_new>(ctx, cuedef::size);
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
    EXPECT_EQ(g_calls, std::vector<std::string>({"run " + num(l7 + 4) + " 5 65535 " + num(entry::timed_event_context)}));
}

TEST_F(CueObjectsTest, DestroyingADefinitionStopsItsStreamsFreesEverythingAndLeavesTheRegistry) {
    const u32 reg = registry(1);
    const u32 d = shuffled(2);
    const u32 it = get(d, cuedef::shuffle);
    for (u32 a = 0; a < cuedef::ARRAY_COUNT; ++a) {
        wr32(d + cuedef::array_count(a), 2u);
        wr32(d + cuedef::array_data(a), gcall<entry::cxx_operator_new_array>(ctx, 8u));
    }
    const u32 l = gcall<entry::cxx_operator_new>(ctx, cue_evlist::size);
    const u32 lists = gcall<entry::cxx_operator_new_array>(ctx, 8u);
    wr32(lists, l), wr32(lists + 4, 0u);
    set(d, cuedef::event_lists, lists);
    set(d, cuedef::event_list_count, 2u);
    // Two taken stream handles (1 then 0); only handle 0's stream has an instance.
    const u32 table = heap_take(2 * sstream::size);
    guest_fill(table, 0, 2 * sstream::size);
    set(table, sstream::instance, 0x7000u);
    entry::sound_stream_table.set(table);
    const u32 pool = index_pool_create(ctx, 2);
    ASSERT_EQ(index_pool_take(pool), 0);
    ASSERT_EQ(index_pool_take(pool), 1);
    entry::sound_stream_handles.set(pool);

    std::vector<u32> arrays;
    for (u32 a = 0; a < cuedef::ARRAY_COUNT; ++a) arrays.push_back(rd32(d + cuedef::array_data(a)));
    g_freed.clear();
    gcall_addr(ctx, guest_entry_address(entry::cue_def_delete), d);
    EXPECT_EQ(g_calls, std::vector<std::string>({"stop 28672 " + num(d) + " during " + num(d), "destroy list " + num(l + 4)}));
    EXPECT_EQ(entry::cue_detach_definition.get(), 0u);
    EXPECT_EQ(gcall<entry::cue_registry_find_def>(ctx, reg, get(d, cueobject::name)), 0u);
    EXPECT_EQ(get(d, cueobject::vtable), entry::cue_object_vtable);
    for (u32 a = 0; a < cuedef::ARRAY_COUNT; ++a) EXPECT_EQ(rd32(d + cuedef::array_data(a)), 0u);
    EXPECT_EQ(get(d, cuedef::event_list_count), 0u);
    // Freed: the list, the cycle state, the pointer array, the five arrays from last to first, then
    // the definition itself.
    std::vector<u32> want = {l, it, lists};
    for (u32 a = cuedef::ARRAY_COUNT; a-- > 0;) want.push_back(arrays[a]);
    want.push_back(d);
    EXPECT_EQ(freed_among(want), want);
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
    const u32 shown = gcall<entry::cxx_operator_new>(ctx, cueelem::size);
    gcall<entry::sound_element_construct>(ctx, shown, name("a"));
    const u32 other = gcall<entry::cxx_operator_new>(ctx, cueelem::size);
    gcall<entry::sound_element_construct>(ctx, other, name("b"));
    const u32 text = gcall<entry::cxx_operator_new_array>(ctx, 8u);
    set(shown, cueelem::subtitle, text);
    entry::subtitle_element_shown.set(shown);
    entry::subtitle_speaking_object.set(12);
    entry::subtitle_hidden_hook.set(HOOK);

    g_freed.clear();
    gcall_addr(ctx, guest_entry_address(entry::sound_element_delete), other);  // not shown: no change
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(entry::subtitle_element_shown.get(), shown);
    gcall_addr(ctx, guest_entry_address(entry::sound_element_delete), shown);
    EXPECT_EQ(g_calls, std::vector<std::string>({"hook"}));
    EXPECT_EQ(entry::subtitle_element_shown.get(), 0u);
    EXPECT_EQ(entry::subtitle_speaking_object.get(), CUE_NO_OBJECT);
    EXPECT_EQ(freed_among({other, text, shown}), std::vector<u32>({other, text, shown}));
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
        entry::cue_instance_default_volume.set(0.5f);
        register_double(entry::cue_element_stop.addr, [](CpuContext& c, u32) { g_calls.push_back("element stop " + num(c.a0())); });
        gcall<entry::cue_instance_pool_static>(ctx, 1u, 0xFFFFu);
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
    gcall<entry::cue_instance_release>(ctx, slots + 4 * 3);
    EXPECT_EQ(g_calls, std::vector<std::string>({"element stop " + num(got[3])}));
    EXPECT_EQ(rd32(slots + 4 * 3), 0u);
    EXPECT_EQ(entry::cue_instance_in_use.get(), 7);
    gcall<entry::cue_instance_release>(ctx, slots + 4 * 3);  // an empty slot: nothing
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(acquire(slots + 4 * 8), 1u);
    EXPECT_EQ(rd32(slots + 4 * 8), got[3]);
    // At exit the array is freed.
    g_freed.clear();
    gcall<entry::cue_instance_pool_static>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(g_freed, std::vector<u32>({entry::cue_instance_array.get()}));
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
    g_freed.clear();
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
    EXPECT_EQ(g_calls, std::vector<std::string>({"element stop " + num(inst)}));
    EXPECT_EQ(entry::cue_instance_in_use.get(), 0);
    EXPECT_EQ(g_freed, std::vector<u32>({pairs, list}));
    // Without an instance the volume goes nowhere.
    gcall<entry::sound_stream_set_volume>(ctx, rec, 0.75f);
    EXPECT_EQ(get(inst, cueinst::volume), 0.25f);
}
}  // namespace
}  // namespace sound_cueplay_unit_test
