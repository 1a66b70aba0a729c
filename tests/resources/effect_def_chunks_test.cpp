// The effect definition chunks ("FXST", "FXPT", "FXET") loaded from real files through the chunk
// loop: what each version reads, the element shapes, duplicate keys, and counts that cannot fit.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "game/effects/effects.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/resources/world/entries.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/live_effects.h"

namespace resources_effect_def_chunks_test {

namespace {
using namespace loader_test;

// The curves' default ends: ours, the start-up's (the effect's own is the image's where its rule
// finds it; this test's image holds no code, so ours stands there too).
constexpr float EFFECT_T1 = 1.0f, EMITTER_T1 = 1.0f, PARTICLE_T1 = 1.0f;
constexpr u32 CONTEXT = 0x4C56u;
constexpr u8 UNREAD_BYTE = 0xCD;  // the level's resource context the definitions are filed under

// One chunk: the 20-byte head (tag, length, version, a word, key), the dropped name, a payload.
struct Fx {
    std::vector<u8> b;
    void w(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
    }
    void f(float v) { w(f2u(v)); }
    void str(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        do b.push_back(0);
        while (b.size() % 4);
    }
    // A table curve in its current stream form: version, mode word, count, then the values.
    void curve(u32 width, const std::vector<float>& values) {
        w(10003), w(1), w((u32)values.size() / width);
        for (float v : values) f(v);
    }
    Fx(const char (&tag)[5], i32 version, u32 key) {
        w(chunk_tag(tag)), w(0), w((u32)version), w(0), w(key);
        str("definition name");
    }
};
std::vector<u8> file_of(const Fx& c) {
    ResourceFile f;
    std::vector<u8> b = c.b;
    for (int i = 0; i < 4; ++i) b[4 + i] = (u8)(b.size() >> (8 * i));
    f.bytes.insert(f.bytes.end(), b.begin(), b.end());
    return f.with_end();
}

Fx emitter(i32 version, u32 key) {
    Fx c("FXST", version, key);
    c.curve(1, {1.0f, 2.0f});
    c.curve(3, {4.0f, 5.0f, 6.0f});
    for (u32 i = 2; i < 8; ++i) c.curve(1, {});
    c.f(0.25f), c.f(0.5f), c.f(0.75f);
    c.w(0xAA);  // particle key
    for (u32 i = 1; i <= 12; ++i) c.w(i);
    if (version >= 5) c.w(0x13);
    c.w(0x14);
    return c;
}

Fx particle(i32 version, u32 key, u32 records = 2) {
    Fx c("FXPT", version, key);
    c.curve(4, {1.0f, 2.0f, 3.0f, 4.0f});
    for (u32 i = 1; i < 4; ++i) c.curve(1, {});
    c.w(records);
    for (u32 i = 0; i < 10; ++i) c.w(0xF00 + i);
    for (u32 i = 0; i < 13; ++i) c.w(i == 9 ? 0x123u : 101 + i);  // the tenth word is the flags
    c.str("fx\\spark.tga");
    c.w(0x99);
    return c;
}

// An effect definition; each element takes its shape kind from `shapes`. The counts can be set
// apart from what follows them to build files that lie.
struct EffectSpec {
    i32 version;
    std::vector<u32> shapes;
    std::vector<std::string> names;
    u32 pairs;
    u32 element_count = ~0u, name_count = ~0u;
    EffectSpec(i32 v, std::vector<u32> s = {2}, std::vector<std::string> n = {}, u32 p = 1)
        : version(v), shapes(std::move(s)), names(std::move(n)), pairs(p) {}
};
Fx effect(const EffectSpec& e, u32 key) {
    const i32 v = e.version;
    Fx c("FXET", v, key);
    c.curve(4, {});
    c.curve(1, {3.0f});
    if (v >= 13) c.w(0xE1);
    c.w(e.element_count != ~0u ? e.element_count : (u32)e.shapes.size());
    for (u32 i = 0; i < e.shapes.size(); ++i) {
        c.w(0x5000 + i);
        for (u32 k = 0; k < 16; ++k) c.w(0x100 * i + k);
        const u32 kind = e.shapes[i];
        c.w(kind), c.w(0xAB00 + i);
        for (u32 k = 0; k < (kind == 1 ? 6u : kind == 2 ? 1u : kind == 3 ? 3u : 0u); ++k) c.w(0xC00 + k);
        c.w(0x7700 + i);
    }
    c.w(0xE2);
    if (v >= 3 && v < 10) for (u32 k = 0; k < 4; ++k) c.w(0xDEAD);
    if (v >= 10) {
        c.w(e.name_count != ~0u ? e.name_count : (u32)e.names.size());
        const u32 values = v >= 12 ? 7 : v >= 11 ? 5 : 2;
        for (u32 k = 0; k < values; ++k) c.w(0x600 + k);
        for (const std::string& n : e.names) c.str(n);
    }
    c.w(0x3FF);  // flags
    if (v >= 7) {
        c.w(e.pairs);
        for (u32 k = 0; k < 2 * (e.pairs < 16 ? e.pairs : 0); ++k) c.w(0xBEEF);
    }
    if (v >= 14) c.w(0xE3);
    return c;
}

// The heap blocks each file's load left taken (that were not live before it), and the id-map
// slot of the particles' texture.
std::vector<std::string> g_names;
std::vector<std::vector<u32>> g_kept;
u32 g_name_hashes[3];
i32 g_texture_slot = -1;

void main_fn(CpuContext& ctx, u32) {
    boot(ctx);
    // The effect code's start-up and the level's resource context; the id map as its start-up
    // leaves it, with the texture the particles name acquired as a level load acquires it.
    live_fx::start(ctx, CONTEXT);
    gcall_fn(ctx, idmap_statics, 0, 1u, 0xFFFFu);
    gcall<entry::idmap_init>(ctx);
    g_texture_slot = (i32)gcall<entry::idmap_acquire_by_name>(ctx, path_at("fx\\spark.tga", 1), 3u, 0u);
    // Memory the heap has not handed out yet holds what was there before: a mark byte, so that
    // what a load leaves unwritten shows.
    const u32 top = rd32(entry::heap_state + 48), top_size = rd32(top + 4) & ~7u;  // the heap's top chunk
    guest_fill(top + 8, UNREAD_BYTE, top_size - 16);
    for (const std::string& name : g_names) {
        const std::vector<u32> before = heap_live_blocks();
        gcall<entry::resource_file_load>(ctx, path_at(name, 0), 0u);
        std::vector<u32> kept;
        for (u32 b : heap_live_blocks())
            if (!std::binary_search(before.begin(), before.end(), b)) kept.push_back(b);
        g_kept.push_back(kept);
    }
    g_name_hashes[0] = gcall<entry::hash_path_stem>(ctx, path_at("fx\\spark.tga", 1));
    g_name_hashes[1] = gcall<entry::hash_path>(ctx, path_at("glow", 1));
    g_name_hashes[2] = gcall<entry::hash_path>(ctx, path_at("smoke\\b", 1));
}

enum { PT, ST, ET };

class EffectDefChunksTest : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        use_real_heap();
        g_names.clear(), g_kept.clear();
        g_texture_slot = -1;
    }
    void run(const std::vector<Fx>& chunks) {
        std::vector<std::pair<std::string, std::vector<u8>>> files;
        for (size_t i = 0; i < chunks.size(); ++i) {
            g_names.push_back("FX" + std::to_string(i) + ".BIN");
            files.push_back({g_names.back(), file_of(chunks[i])});
        }
        serve(files);
        run_main(main_fn);
        ASSERT_EQ(fatal_message, "");
    }
    // The definition the registry holds under `key` (0 when none).
    u32 def(int table, u32 key) {
        const u32 registry = table == PT ? entry::fxpt_registry : table == ST ? entry::fxst_registry : entry::fxet_registry;
        return gcall<entry::resreg_lookup>(ctx, registry + resreg::BINDINGS, key);
    }
};

TEST_F(EffectDefChunksTest, EmitterAndParticleVersions) {
    run({emitter(4, 1), emitter(5, 2), particle(13, 3), particle(14, 4)});
    for (u32 key : {1u, 2u}) {
        const u32 d = def(ST, key);
        ASSERT_NE(d, 0u) << key;
        EXPECT_EQ(rd32(d + 4), 2u) << "curve0 holds two samples";
        EXPECT_EQ(rdf(rd32(d + 8) + 4), 2.0f);
        EXPECT_EQ(rdf(d + 16), EMITTER_T1);
        EXPECT_EQ(rd32(d + 20 + 4), 1u) << "curve1 is a three-float curve";
        EXPECT_EQ(rdf(rd32(d + 20 + 8) + 8), 6.0f);
        EXPECT_EQ(rd32(d + 40 + 4), 0u);
        EXPECT_EQ(rdf(d + 160 + 8), 0.75f);
        EXPECT_EQ(rd32(d + 172), 0xAAu);
        EXPECT_EQ(rd32(d + 176 + 44), 12u);
        EXPECT_EQ(rd32(d + 224), key == 1 ? 0xFFFFFFFFu : 0x13u) << "value13 is read from version 5 on";
        EXPECT_EQ(rd32(d + 228), 0x14u);
    }
    for (u32 key : {3u, 4u}) {
        const u32 d = def(PT, key);
        ASSERT_NE(d, 0u) << key;
        EXPECT_EQ(rdf(rd32(d + 8) + 12), 4.0f) << "curve0 is a four-float curve";
        EXPECT_EQ(rdf(d + 20 + 16), PARTICLE_T1);
        EXPECT_EQ(rd32(d + 92), 2u);
        ASSERT_NE(rd32(d + 136), 0u) << "the records have an array of their own";
        EXPECT_EQ(rd32(rd32(d + 136) + 36), 0xF09u);
        const std::vector<std::pair<u32, u32>> words = {{80, 101}, {88, 103}, {96, 104}, {104, 107},
                                                        {108, 106}, {116, 109}, {120, 111}, {128, 113}};
        for (auto [at, v] : words) EXPECT_EQ(rd32(d + at), v) << "offset " << at;
        EXPECT_EQ(rd32(d + 140), key == 3 ? 0x103u : 0x123u) << "bit 5 survives from version 14 on";
        // The texture is found in the id map by the name's stem: its slot, where a lookup of any
        // other key finds none (-1).
        EXPECT_EQ((i32)rd32(d + 132), g_texture_slot) << "looked up by the name's stem";
        EXPECT_EQ(rd32(d + 144), 0x99u);
    }
    ASSERT_GE(g_texture_slot, 0);
}

TEST_F(EffectDefChunksTest, EffectVersionsExtraBlockAndShapes) {
    struct Case {
        EffectSpec e;
        u32 flags, value1, value3;
        bool extra;
    };
    const std::vector<Case> cases = {
        {{2}, 0x0DF, 0xFFFFFFFF, 0, false},
        {{8}, 0x1DF, 0xFFFFFFFF, 0, false},
        {{9}, 0x3DF, 0xFFFFFFFF, 0, false},
        {{11}, 0x3DF, 0xFFFFFFFF, 0, false},
        {{11, {2}, {"glow", "smoke\\b"}}, 0x3FF, 0xFFFFFFFF, 0, true},
        {{14, {1, 2, 3, 5}, {"glow"}, 3}, 0x3FF, 0xE1, 0xE3, true},
    };
    std::vector<Fx> chunks;
    for (u32 i = 0; i < cases.size(); ++i) chunks.push_back(effect(cases[i].e, 10 + i));
    run(chunks);
    for (u32 i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const u32 d = def(ET, 10 + i);
        ASSERT_NE(d, 0u) << i;
        EXPECT_EQ(rd32(d + 64), c.flags) << i;
        EXPECT_EQ(rd32(d + 48), c.value1) << i;
        EXPECT_EQ(rd32(d + 52), 0xE2u) << i;
        EXPECT_EQ(rd32(d + 60), c.value3) << i;
        EXPECT_EQ(rd32(d + 68), 0u) << "no live instances" << i;
        EXPECT_EQ(rdf(d + 28 + 16), EFFECT_T1) << i;
        EXPECT_EQ(rdf(rd32(d + 28 + 8)), 3.0f) << i;
        ASSERT_EQ(rd32(d), (u32)c.e.shapes.size()) << i;
        const u32 els = rd32(d + 4);
        for (u32 k = 0; k < c.e.shapes.size(); ++k) {
            const u32 el = els + 104 * k;
            EXPECT_EQ(rd32(el), 0x5000 + k);
            EXPECT_EQ(rd32(el + 64), 0x100 * k + 15) << "element value1";
            EXPECT_EQ(rd32(el + 68), c.e.shapes[k]);
            EXPECT_EQ(rd32(el + 96), 0xAB00 + k) << "the shape's last word";
            EXPECT_EQ(rd32(el + 100), 0x7700 + k) << "case " << i << " element " << k;
        }
        const u32 extra = rd32(d + 56);
        ASSERT_EQ(extra != 0, c.extra) << i;
        if (!extra) continue;
        ASSERT_EQ(rd32(extra), (u32)c.e.names.size());
        EXPECT_EQ(rd32(rd32(extra + 4)), g_name_hashes[1]);
        EXPECT_EQ(rd32(extra + 8 + 12), 0x603u) << "value4 is read from version 11 on";
        EXPECT_EQ(rd32(extra + 8 + 16), 0x604u);
        EXPECT_EQ(rd32(extra + 8 + 24), c.e.version >= 12 ? 0x606u : 0u) << "value7 from version 12 on";
    }
    // Parameters land from the shape's second word; the fresh heap's fill shows what was not read.
    const u32 six = rd32(def(ET, 15) + 4), unread = 0x01010101u * UNREAD_BYTE;
    EXPECT_EQ(rd32(six + 72 + 20), 0xC05u) << "kind 1 fills six parameter words";
    EXPECT_EQ(rd32(six + 104 + 72), 0xC00u) << "kind 2 one";
    EXPECT_EQ(rd32(six + 104 + 76), unread);
    EXPECT_EQ(rd32(six + 208 + 80), 0xC02u) << "kind 3 three";
    EXPECT_EQ(rd32(six + 208 + 84), unread);
    EXPECT_EQ(rd32(six + 312 + 72), unread) << "kind 5 none";
    EXPECT_EQ(rd32(rd32(rd32(def(ET, 14) + 56) + 4) + 4), g_name_hashes[2]);
}

// A second definition under a known key, and definitions whose counts do not fit their chunk,
// are destroyed: every block their load took goes back, and the table keeps what it had.
TEST_F(EffectDefChunksTest, DuplicateKeysAndHostileCounts) {
    EffectSpec first{14, {1, 2}, {"glow"}}, again{14, {3}, {"smoke\\b", "glow"}};
    EffectSpec elements{14}, names{12, {2}, {"glow"}}, pairs{14, {2}, {"glow"}};
    elements.element_count = 0x01000000;
    names.name_count = 0x40000000;
    pairs.pairs = 0x20000001;  // eight times this wraps to 8
    run({effect(first, 1), effect(again, 1), emitter(5, 2), emitter(5, 2), particle(14, 3), particle(14, 3),
         effect(elements, 4), effect(names, 5), effect(pairs, 6), particle(14, 7, 0x0CCCCCCD)});
    EXPECT_FALSE(g_kept[0].empty());
    EXPECT_EQ(rd32(def(ET, 1)), 2u) << "the first effect stays";
    EXPECT_EQ(rd32(rd32(def(ET, 1) + 56)), 1u);
    for (u32 f : {1u, 3u, 5u}) EXPECT_TRUE(g_kept[f].empty()) << ::testing::PrintToString(g_kept[f]) << "file " << f;
    EXPECT_NE(def(ST, 2), 0u);
    EXPECT_NE(def(PT, 3), 0u);
    for (u32 f = 6; f < 10; ++f) EXPECT_TRUE(g_kept[f].empty()) << ::testing::PrintToString(g_kept[f]) << "hostile file " << f;
    for (u32 key : {4u, 5u, 6u}) EXPECT_EQ(def(ET, key), 0u) << key;
    EXPECT_EQ(def(PT, 7), 0u);
}
}  // namespace

}  // namespace resources_effect_def_chunks_test
