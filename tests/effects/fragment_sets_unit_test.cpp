// The fragment table and fragment spawning: sets found or made by key through the engine's index
// tree, the table's reset and shutdown, replacement ids, and the debris and placed models a spawn
// makes (the real creators; the object that takes new debris records them), with the random
// draws replayed here.
#include <algorithm>
#include <array>
#include <cmath>
#include "game/engine/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/objects/entries.h"
#include "game/effects/render/entries.h"
#include "game/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/sides/objects/entries.h"
#include "tests/platform/services_fixture.h"

namespace effects_fragment_sets_unit_test {

namespace {
struct Spawned {
    u32 id;
    float pos[3], vel[3];
};
std::vector<Spawned> g_debris;

constexpr float SCALE = 1.0f / 2147483648.0f;
constexpr u32 POS = services_test::SCRATCH, ROT = POS + 0x40, DIR = POS + 0x80, BOX = POS + 0xC0;
constexpr u32 OUT = POS + 0x100, COMP = POS + 0x200, DEF = POS + 0x300, BOUNDS = POS + 0x340;
constexpr u32 SINK = POS + 0x400, FN = POS + 0x800;

struct Entry {
    u32 id;
    float ox, oy, oz;
    u32 flags;
    i32 count;
};

class FragmentSetsTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        g_debris.clear();
        // The debris and the placed models are the real ones: the image's words of their class
        // tables point at methods of the test (the base parts 304 and 240 bytes in), and the
        // object that takes new debris records each one as it was made.
        tables_put(entry::tumble_debris_vtable, 304, entry::tumble_debris_base_vtable);
        const u32 dv = entry::tumble_debris_vtable, db = entry::tumble_debris_base_vtable;
        put_words(entry::tumble_debris_vtt, {dv, dv, dv, dv, db, db, db, db});
        tables_put(entry::fading_model_vtable, 240, entry::fading_model_base_vtable);
        const u32 fv = entry::fading_model_vtable, fb = entry::fading_model_base_vtable;
        put_words(entry::fading_model_ctable, {fv, fv, fb, fb});
        put_word(SINK, SINK + 0x10);
        put_word(SINK + 0x10 + 0x29C, FN + 0x10);
        register_double(FN + 0x10, [](CpuContext& c, u32) {
            const u32 d = c.a1();
            Spawned s{get(d + 108, mcomp::key), {}, {}};
            for (u32 i = 0; i < 3; ++i) {
                s.pos[i] = rdf(d + 20 + 4 * i);
                s.vel[i] = rdf(d + 260 + 4 * i);
            }
            g_debris.push_back(s);
        });
        entry::motion_effect_vehicle.set(SINK);
        entry::frag_fraction_scale.set(SCALE);
        entry::frag_place_low.set(-1.0f);
        entry::frag_place_width.set(2.0f);
        entry::frag_dir_low.set(-1.0f);
        entry::frag_dir_max_len2.set(1.0f);
        entry::frag_dir_min_len2.set(0.01f);
        entry::frag_jitter_low.set(-0.25f);
        entry::frag_jitter_width.set(0.5f);
        wr32(entry::rng_main, 0x1234567u);
        wr32(entry::rng_main + 4, 0x9E3779B9u);
        // A quarter turn about z: (x, y, z) -> (-y, x, z).
        const float rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, rot[i]);
        put_vec(POS, 10.0f, 20.0f, 30.0f);
        // The start-up makes the engine's element pools before the fragment table; every placed
        // debris takes its keyed-list entries from them.
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::frag_table_init>(ctx);
    }
    void TearDown() override {
        gcall<entry::frag_table_shutdown>(ctx);
        gcall<entry::engine_pools_shutdown>(ctx);
        ServicesFixture::TearDown();
    }
    // A class's table of methods doing nothing, its base part `base_at` bytes in, and the base
    // part's table answering "takes no updates".
    void tables_put(u32 own, u32 base_at, u32 base_table) {
        register_double(FN, [](CpuContext& c, u32) { c.v0() = 0; });
        for (u32 off = 0; off < 0x60; off += 4) put_word(own + off, FN);
        put_word(own - 12, base_at);
        for (u32 off = 0; off < 0x48; off += 4) put_word(base_table + off, FN);
    }
    // The placed models made since `before` (the heap blocks that hold the object classes' fading
    // model), each as (its model's position x, y, z).
    std::vector<std::array<float, 3>> models_since(const std::vector<u32>& before) {
        std::vector<std::array<float, 3>> m;
        for (const u32 b : heap_live_blocks())
            if (std::find(before.begin(), before.end(), b) == before.end() && rd32(b) == u32{entry::fading_model_vtable})
                m.push_back({rdf(b + 84 + mcomp::position), rdf(b + 88 + mcomp::position), rdf(b + 92 + mcomp::position)});
        return m;
    }
    void put_vec(u32 a, float x, float y, float z) {
        wrf(a, x);
        wrf(a + 4, y);
        wrf(a + 8, z);
    }
    u32 create(u32 key, u32* made = nullptr) {
        const u32 r = gcall<entry::frag_set_find_or_create>(ctx, key, OUT);
        if (made) *made = r;
        return rd32(OUT);
    }
    // A set loaded the way the level loader fills it.
    u32 load(u32 key, std::initializer_list<Entry> entries, bool whole = false) {
        const u32 set = create(key);
        const u32 array = gcall<entry::cxx_operator_new_array>(ctx, (u32)(24 * entries.size()));
        u32 e = array;
        for (const Entry& en : entries) {
            gcall<entry::frag_entry_construct>(ctx, e);
            wr32(e, en.id);
            put_vec(e + 4, en.ox, en.oy, en.oz);
            wr32(e + 16, en.flags);
            wr32(e + 20, (u32)en.count);
            e += 24;
        }
        wr32(set + 4, (u32)entries.size());
        wr32(set + 8, array);
        wr8(set + 12, whole ? u8{1} : u8{0});
        return set;
    }
    void spawn(u32 key, u32 box, u32 dir, float speed) {
        gcall<entry::fx_run_by_key>(ctx, key, POS, ROT, box, dir, speed);
    }
    float fraction() { return (float)game_rng_draw(entry::rng_main) * SCALE; }
    u32 tree_counter() { return rd32(entry::frag_tree_header.get() + 8); }
};

TEST_F(FragmentSetsTest, KeysAreMadeOnceAndTheTableEmptiesOnReset) {
    const std::vector<u32> at_start = heap_live_blocks();  // the pools' records and the tree header
    u32 made = 0;
    const u32 first = create(0xAAAA0001u, &made);
    EXPECT_EQ(made, 1u);
    EXPECT_EQ(rd32(first), 0xAAAA0001u);
    EXPECT_EQ(create(0xAAAA0001u, &made), first);
    EXPECT_EQ(made, 0u);
    const u32 second = create(0x00000002u, &made);
    EXPECT_EQ(made, 1u);
    EXPECT_EQ(entry::frag_set_count.get(), 2);
    EXPECT_EQ(rd32(entry::frag_set_slots), first);
    EXPECT_EQ(rd32(entry::frag_set_slots + 4), second);
    EXPECT_EQ(gcall<entry::frag_set_find>(ctx, 2u), second);
    EXPECT_EQ(gcall<entry::frag_set_find>(ctx, 3u), 0u);

    load(7u, {{1, 0, 0, 0, 0, 1}});
    gcall<entry::frag_table_reset>(ctx);
    EXPECT_EQ(entry::frag_set_count.get(), 0);
    EXPECT_EQ(gcall<entry::frag_set_find>(ctx, 2u), 0u);
    EXPECT_EQ(heap_live_blocks(), at_start) << "only the tree header is left";
    const u32 again = create(0x55u);
    EXPECT_EQ(rd32(entry::frag_set_slots), again);
    EXPECT_EQ(rd32(entry::frag_set_slots + 4), 0u);

    gcall<entry::frag_table_shutdown>(ctx);
    EXPECT_EQ(entry::frag_tree_header.get(), 0u);
    EXPECT_EQ(live_blocks(), at_start.size() - 1) << "the tree header is given back";
    gcall<entry::frag_table_init>(ctx);  // TearDown shuts down again
}

// A hundred sets fill the table; one more new key is refused before the tree grows, while known
// keys are still found and the colour constants behind the slots stay as they were.
TEST_F(FragmentSetsTest, AFullTableRefusesNewKeys) {
    wr32(entry::frag_colours, 0xC0105EEDu);
    for (u32 k = 1; k <= 100; ++k) create(k * 3u);
    EXPECT_EQ(entry::frag_set_count.get(), 100);
    wr32(OUT, 0xFFFFFFFFu);
    u32 made = 9;
    EXPECT_EQ(create(1000u, &made), 0u);
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(entry::frag_set_count.get(), 100);
    EXPECT_EQ(tree_counter(), 100u);
    EXPECT_EQ(rd32(entry::frag_colours), 0xC0105EEDu);
    EXPECT_EQ(gcall<entry::frag_set_find>(ctx, 1000u), 0u);
    EXPECT_NE(create(300u, &made), 0u);
    EXPECT_EQ(made, 0u);
}

TEST_F(FragmentSetsTest, ReplacementIdIsTheFirstFlaggedEntryAndNeverSpawns) {
    load(5u, {{11, 0, 0, 0, 1, 1}, {22, 0, 0, 0, 3, 4}, {33, 0, 0, 0, 2, 1}});
    load(6u, {{44, 0, 0, 0, 1, 1}});
    EXPECT_EQ(gcall<entry::frag_set_replacement_id>(ctx, 5u), 22u);
    EXPECT_EQ(gcall<entry::frag_set_replacement_id>(ctx, 6u), 0u);
    EXPECT_EQ(gcall<entry::frag_set_replacement_id>(ctx, 9u), 0u);
    spawn(5u, 0, 0, 1.0f);
    ASSERT_EQ(g_debris.size(), 1u);
    EXPECT_EQ(g_debris[0].id, 11u);
}

// Counts drive the repetitions: 3 gives three fragments, 0 and below nothing; a whole-model set
// gives one placed model of its own key; a hostile count stops at the per-spawn cap.
TEST_F(FragmentSetsTest, CountsAndWholeModels) {
    load(1u, {{7, 0, 0, 0, 1, 3}, {8, 0, 0, 0, 1, 0}, {9, 0, 0, 0, 1, -2}, {10, 0, 0, 0, 1, 1}});
    spawn(1u, 0, 0, 1.0f);
    ASSERT_EQ(g_debris.size(), 4u);
    EXPECT_EQ(g_debris[2].id, 7u);
    EXPECT_EQ(g_debris[3].id, 10u);

    g_debris.clear();
    load(2u, {{7, 0, 0, 0, 1, 3}}, true);
    const std::vector<u32> before = heap_live_blocks();
    spawn(2u, 0, 0, 1.0f);
    EXPECT_TRUE(g_debris.empty());
    const auto models = models_since(before);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0], (std::array<float, 3>{10.0f, 20.0f, 30.0f})) << "placed at the spawn's position";

    load(3u, {{7, 0, 0, 0, 1, 1000000}});
    spawn(3u, 0, 0, 1.0f);
    EXPECT_EQ(g_debris.size(), 256u);
}

// Fixed offset (0, 0, 0) and no direction: the fragment starts at the position and flies along
// M((0, c, 0) + jitter) * 2 * speed, with exactly three draws.
TEST_F(FragmentSetsTest, VelocityWithoutDirection) {
    load(1u, {{7, 0, 0, 0, 1, 1}, {8, 2, 0, 0, 1, 1}});
    const u32 a = rd32(entry::rng_main), b = rd32(entry::rng_main + 4);
    float j[3];
    for (float& x : j) x = -0.25f + fraction() * 0.5f;
    for (int i = 0; i < 3; ++i) fraction();  // the first debris draws its three spins
    float j2[3];
    for (float& x : j2) x = -0.25f + fraction() * 0.5f;
    wr32(entry::rng_main, a);
    wr32(entry::rng_main + 4, b);
    spawn(1u, 0, 0, 3.0f);
    ASSERT_EQ(g_debris.size(), 2u);
    const Spawned& s = g_debris[0];
    EXPECT_FLOAT_EQ(s.pos[0], 10.0f);
    EXPECT_FLOAT_EQ(s.pos[1], 20.0f);
    EXPECT_FLOAT_EQ(s.pos[2], 30.0f);
    const float lx = (0.0f + j[0]) * 6.0f, ly = (-1.0f + j[1]) * 6.0f, lz = (0.0f + j[2]) * 6.0f;
    EXPECT_FLOAT_EQ(s.vel[0], -ly);
    EXPECT_FLOAT_EQ(s.vel[1], lx);
    EXPECT_FLOAT_EQ(s.vel[2], lz);
    // The second fragment sits at (2, 0, 0) in the model: placed at P + M o, thrown along o / |o|.
    const Spawned& t = g_debris[1];
    EXPECT_FLOAT_EQ(t.pos[0], 10.0f);
    EXPECT_FLOAT_EQ(t.pos[1], 22.0f);
    EXPECT_FLOAT_EQ(t.vel[0], -(0.0f + j2[1]) * 6.0f);
    EXPECT_FLOAT_EQ(t.vel[1], (1.0f + j2[0]) * 6.0f);
}

// Random placement inside the box, and a given direction plus a random one of the fixed length;
// constants that make the direction unreachable end in the fixed upward direction.
TEST_F(FragmentSetsTest, BoxPlacementAndGivenDirection) {
    const float box[6] = {-1, 1, 4, 5, -3, -2};
    for (u32 i = 0; i < 6; ++i) wrf(BOX + 4 * i, box[i]);
    put_vec(DIR, 0.0f, 0.0f, 5.0f);
    load(1u, {{7, 0, 0, 0, 0, 4}});
    spawn(1u, BOX, DIR, 2.0f);
    ASSERT_EQ(g_debris.size(), 4u);
    for (const Spawned& s : g_debris) {
        // Undo P + M o to find o, then check it against the box.
        const float ox = s.pos[1] - 20.0f, oy = -(s.pos[0] - 10.0f), oz = s.pos[2] - 30.0f;
        constexpr float e = 1e-4f;
        EXPECT_TRUE(ox >= -1 - e && ox <= 1 + e && oy >= 4 - e && oy <= 5 + e && oz >= -3 - e && oz <= -2 + e);
        const float ux = s.vel[0], uy = s.vel[1], uz = s.vel[2] - 5.0f;
        EXPECT_NEAR(std::sqrt(ux * ux + uy * uy + uz * uz), 2.0f, 1e-4f);
    }

    g_debris.clear();
    entry::frag_dir_min_len2.set(2.0f);  // above the largest accepted length: nothing passes
    spawn(1u, BOX, DIR, 2.0f);
    ASSERT_EQ(g_debris.size(), 4u);
    EXPECT_FLOAT_EQ(g_debris[0].vel[0], 0.0f);
    EXPECT_FLOAT_EQ(g_debris[0].vel[1], 2.0f);
    EXPECT_FLOAT_EQ(g_debris[0].vel[2], 5.0f);
}

// The per-model spawn takes the set key and box of the component's model definition.
TEST_F(FragmentSetsTest, SpawnForModelUsesTheModelDefinition) {
    // The current scope's model definition tree holds key 0x77 (a real tree on the heap); the
    // definition is the entry's value.
    constexpr u32 TREE = POS + 0x900;
    guest_fill(TREE, 0, 0x40);
    entry::model_component_scope_entry.set(TREE);
    const u32 def = gcall<entry::keyed_tree_insert_v32>(ctx, TREE, 0x77u, 0u, 0u);
    ASSERT_NE(def, 0u);
    wr32(def + 12, 4u);
    wr32(def + 16, BOUNDS);
    const float box[6] = {1, 1, 2, 2, 3, 3};
    for (u32 i = 0; i < 6; ++i) wrf(BOUNDS + 4 + 4 * i, box[i]);
    put_vec(COMP + 56, 0.0f, 0.0f, 0.0f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (u32 i = 0; i < 9; ++i) wrf(COMP + 68 + 4 * i, identity[i]);
    load(4u, {{9, 0, 0, 0, 0, 1}});
    for (u32 key : {0u, 0x78u, 0x77u}) {
        wr32(COMP + 4, key);
        gcall<entry::frag_spawn_for_model>(ctx, COMP, 0u, 1.0f);
    }
    ASSERT_EQ(g_debris.size(), 1u) << "only the key the tree holds spawns";
    EXPECT_FLOAT_EQ(g_debris[0].pos[0], 1.0f);
    EXPECT_FLOAT_EQ(g_debris[0].pos[1], 2.0f);
    EXPECT_FLOAT_EQ(g_debris[0].pos[2], 3.0f);
}

TEST_F(FragmentSetsTest, EntryDefaultsAndStaticColours) {
    wr32(OUT + 20, 0xFFFFFFFFu);
    wr32(OUT + 16, 0xFFFFFFFFu);
    EXPECT_EQ(gcall<entry::frag_entry_construct>(ctx, OUT), 1u);
    EXPECT_EQ(rd32(OUT), 0u);
    EXPECT_EQ(rd32(OUT + 16), 0u);
    EXPECT_EQ(rd32(OUT + 20), 1u);

    entry::frag_colour_scale.set(0.5f);
    gcall<entry::frag_static_init>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::frag_colours), 0.0f);
    gcall<entry::frag_static_init_entry>(ctx);
    EXPECT_FLOAT_EQ(rdf(entry::frag_colours), 40.0f);
    EXPECT_FLOAT_EQ(rdf(entry::frag_colours + 16 + 4), 23.5f);
    EXPECT_FLOAT_EQ(rdf(entry::frag_colours + 32 + 12), 127.5f);
}
}  // namespace

}  // namespace effects_fragment_sets_unit_test
