// The sound chunks over real resource files: sound definitions, samples and aliases, events,
// lines and line groups, the mixer, the music table and placed emitters. The sound manager's
// definitions, samples, banks and name registry run for real behind the loaders (a bank and a
// registry made as a context's start makes them), as do the cue registry lookups, the emitters'
// shape holders, the mix group index and the snapshot selection, and the events' parameter lists
// with their entries.
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/models/render_data.h"
#include "game/resources/sound/sound_chunks.h"
#include "game/sound/cues/cues.h"
#include "game/sound/emitter.h"
#include "game/sound/cues/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/containers/entries.h"
#include "game/sound/mixer/entries.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/image_table.h"
#include "game/sound/entries.h"

namespace resources_sound_chunks_test {

namespace {
using namespace loader_test;

u32 hp(const std::string& s) {
    u32 h = 0;
    for (char ch : s) {
        u8 c = (u8)ch;
        if (c >= 'A' && c <= 'Z') c = (u8)(c + 32);
        if (c == '\\') c = '/';
        h = h * 31 + c;
    }
    return h;
}

// Payload bytes in file order.
struct Bytes {
    std::vector<u8> b;
    Bytes& u32v(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    Bytes& f32v(float f) {
        u32 v;
        std::memcpy(&v, &f, 4);
        return u32v(v);
    }
    Bytes& u8v(u8 v) {
        b.push_back(v);
        return *this;
    }
    Bytes& u16v(u16 v) { return u8v((u8)v).u8v((u8)(v >> 8)); }
    // A padded string: its bytes and a zero, then zeros up to a multiple of 4 counted from the
    // string's own start (it may follow single bytes, so the payload's length is no guide).
    Bytes& str(const std::string& s) {
        for (char c : s) b.push_back((u8)c);
        for (size_t n = s.size(); n < (s.size() + 4) / 4 * 4; ++n) b.push_back(0);
        return *this;
    }
    Bytes& f32s(std::initializer_list<float> fs) {
        for (float f : fs) f32v(f);
        return *this;
    }
};

// Appends a chunk: tag, length, version, flags, extra fixed words, payload.
void add_chunk(ResourceFile& f, const char (&tag)[5], u32 version, const Bytes& p, u32 flags = 0, std::vector<u32> extra = {}) {
    const u32 length = 16 + 4 * (u32)extra.size() + (u32)p.b.size();
    f.word(chunk_tag(tag));
    f.word(length);
    f.word(version);
    f.word(flags);
    for (u32 w : extra) f.word(w);
    f.bytes.insert(f.bytes.end(), p.b.begin(), p.b.end());
}

// ---- The sound system behind the loaders ---------------------------------------------------
// The objects of the current cue registry by name hash (0 = none).
u32 event_named(CpuContext& ctx, u32 h) { return gcall<entry::cue_registry_find_def>(ctx, entry::cue_registry_current.get(), h); }
u32 line_named(CpuContext& ctx, u32 h) { return gcall<entry::cue_registry_find_element>(ctx, entry::cue_registry_current.get(), h); }
u32 group_named(CpuContext& ctx, u32 h) { return gcall<entry::cue_registry_find_params>(ctx, entry::cue_registry_current.get(), h); }
constexpr u32 EMITTERS = 0x08A30000u, MIXER = 0x08A2F000u;
constexpr u32 CUE_REGISTRY = 0x08A2F300u;  // the current cue registry, empty at the start
constexpr u32 CONTEXT = 1;                 // the sound context whose bank and registry the loads fill
constexpr float AUDIBLE_START = 100.0f;    // a definition's audible range until a file gives one
// A sample name hash the current registry knows, and the key it stands for.
constexpr u32 KNOWN_NAME = 0x55u, KNOWN_KEY = 0x1234u;

// The definition and the sample the default bank holds under a name hash (0 = none).
u32 def_named(CpuContext& ctx, u32 h) { return gcall<entry::sound_bank_find>(ctx, entry::sound_default_bank.get(), h); }
u32 sample_named(CpuContext& ctx, u32 h) { return gcall<entry::sound_bank_find_sample>(ctx, entry::sound_default_bank.get(), h); }

class SoundChunksTest : public ResourceLoaderFixture {
protected:
    void sound_setup();
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::group_protect_prefix);
        sound_setup();
    }
    // Loads each file in order on the guest main thread; `after` (when given) runs on that thread
    // after each file, with the file's index.
    // `before` (when given) runs on that thread once the sound context is made.
    void load_all(const std::vector<std::vector<u8>>& files, std::function<void(u32)> after = nullptr,
                  std::function<void(CpuContext&)> before = nullptr) {
        g_after = std::move(after);
        g_before = std::move(before);
        std::vector<std::pair<std::string, std::vector<u8>>> named;
        for (size_t i = 0; i < files.size(); ++i) named.push_back({"S" + std::to_string(i) + ".BIN", files[i]});
        serve(named);
        g_file_count = (u32)files.size();
        run_main([](CpuContext& ctx, u32) {
            boot(ctx);
            open_sound_context(ctx);
            if (g_before) g_before(ctx);
            entry::sound_mixer.set(MIXER);
            guest_fill(MIXER, 0, 24);
            guest_fill(CUE_REGISTRY, 0, cuereg::size);
            entry::cue_registry_current.set(CUE_REGISTRY);
            entry::sound_emitter_set_current.set(0x08A2F200u);
            for (u32 i = 0; i < g_file_count; ++i) {
                gcall<entry::resource_file_load>(ctx, path_at("S" + std::to_string(i) + ".BIN", 0), 0u);
                if (g_after) g_after(i);
            }
        });
        ASSERT_EQ(fatal_message, "");
    }
    static inline u32 g_file_count = 0;
    static inline std::function<void(u32)> g_after;
    static inline std::function<void(CpuContext&)> g_before;

    // The sound manager's start-up and a context's registry and bank, as the level's scope opens
    // them: the bank becomes the default one, the registry the current one, and the registry
    // knows one sample name.
    static void open_sound_context(CpuContext& ctx) {
        gcall<entry::sound_manager_statics>(ctx, 1u, 0xFFFFu);
        gcall<entry::sound_bank_registry_static>(ctx, 1u, 0xFFFFu);
        const u32 reg = gcall<entry::sound_registry_tree_insert>(ctx, entry::sound_registry_by_context, CONTEXT);
        ASSERT_NE(reg, 0u);
        entry::sound_current_registry.set(reg);
        gcall<entry::sound_bank_create>(ctx, CONTEXT, 0u);
        ASSERT_NE(entry::sound_default_bank.get(), 0u);
        ASSERT_EQ(gcall<entry::sound_registry_add_name>(ctx, reg, KNOWN_NAME, KNOWN_KEY), 1u);
    }
};

// The image's start values of a new definition and sample and its table of shuffle moduli.
void SoundChunksTest::sound_setup() {
    entry::sound_def_unit.set(1.0f);
    entry::sound_def_pan_start.set(0.0f);
    entry::sound_def_near_start.set(1.0f);
    entry::sound_def_far_start.set(50.0f);
    entry::sound_def_audible_start.set(AUDIBLE_START);
    entry::sound_def_modulation_start.set(1.0f);
    entry::sound_sample_unit.set(1.0f);
    put_words(entry::shuffle_modulus_table, {2, 3, 5, 7, 11, 13, 17});
    // Cue registry: events, lines and line groups are constructed for real and enter the
    // current registry, where the tests find them by name.
    // Mixer.
    // Music: the table's allocation and the next-track reset run for real.
}

// A group name whose hash is the one that stands for "no group".
constexpr const char* kNoGroup = "afnozwe";

// ---- "SDEV" ----------------------------------------------------------------------------------
struct DefCase {
    const char* what;
    u32 version;
    bool bit0, bits14, bit5;         // fields 5a, 5b, 5c (older versions)
    std::vector<u8> four;            // field 21 (version 7)
    std::vector<std::pair<std::string, u32>> variants;  // name, kind (0 sample)
    u32 kind;
    const char* group;
    u32 want_flags;
    std::vector<std::string> want_variants;
    u32 variant_count_override = 0;  // a hostile count instead of the list's size
};

Bytes def_payload(const DefCase& c, const std::string& name) {
    Bytes p;
    p.str(name).f32s({1, 2, 3, 4, 5, 6}).f32s({7, 8, 9}).u32v(c.kind);
    if (c.version >= 8) {
        p.u32v(0x41);
    } else {
        p.u8v(c.bit0);
        if (c.version <= 6) p.u8v(c.bits14);
        p.u8v(c.bit5);
    }
    if (c.version >= 1) p.u8v(1);
    p.u32v(0x4B).f32s({10, 11});
    p.u32v(c.variant_count_override != 0 ? c.variant_count_override : (u32)c.variants.size());
    for (const auto& [n, k] : c.variants) p.u32v(hp(n)).u32v(k);
    if (c.kind == 5) p.f32s({21, 22, 23, 24, 25, 26});
    p.str(c.group).str("t1").str("t2").u8v(1);
    if (c.version >= 2) p.u8v(0);
    if (c.version >= 3) p.str("t3");
    if (c.version >= 5) p.f32v(12.5f).u32v(0xF0).u32v(0xF1).u32v(0x1C).str("t4");
    if (c.version >= 6) p.u8v(55);
    if (c.version == 7)
        for (u8 b : c.four) p.u8v(b);
    if (c.version >= 8) p.f32s({13, 14});
    return p;
}

const DefCase kDefs[] = {
    {"version 7 flags one by one", 7, true, false, false, {1, 0, 1, 0}, {}, 2, kNoGroup, 0x0Bu, {}},
    {"version 6 clears bits 1 to 4", 6, false, false, true, {}, {}, 2, kNoGroup, 0x20u, {}},
    {"unresolved variant dropped", 8, false, false, false, {}, {{"base", 1}, {"missing", 1}, {"wave", 0}}, 2, kNoGroup, 0x41u, {"base", "wave"}},
    {"kind 4 over resolved variants", 8, false, false, false, {}, {{"base", 1}, {"wave", 0}}, 4, "music", 0x41u, {"base", "wave"}},
    {"kind 4 without resolved variants", 8, false, false, false, {}, {{"missing", 1}}, 4, "music", 0x41u, {}},
    {"kind 5 reads its values", 5, true, true, false, {}, {}, 5, kNoGroup, 0x1Fu, {}},
    {"hostile variant count", 8, false, false, false, {}, {}, 2, kNoGroup, 0x41u, {}, 0x10000000u},
};

TEST_F(SoundChunksTest, SoundDefinitionsFollowTheirVersionAndKeepTheResolvedVariants) {
    ResourceFile f;
    Bytes sample;
    sample.str("wave").u32v(0).str("").f32s({1, 2, 3}).u8v(0).str("").str("");
    add_chunk(f, "SDSM", 0, sample);
    DefCase base{"base", 8, false, false, false, {}, {}, 2, kNoGroup, 0, {}};
    add_chunk(f, "SDEV", 8, def_payload(base, "base"));
    for (size_t i = 0; i < std::size(kDefs); ++i) add_chunk(f, "SDEV", kDefs[i].version, def_payload(kDefs[i], "def" + std::to_string(i)));
    // Refused: a name already known (its values would differ), and a version above 8.
    DefCase again = base;
    again.kind = 5;
    add_chunk(f, "SDEV", 8, def_payload(again, "base"));
    add_chunk(f, "SDEV", 9, def_payload(base, "newer"));
    // The mix groups come from a mix file loaded first: "music", and a group whose name has the
    // "no group" hash (that hash still means no group).
    ResourceFile mix;
    Bytes groups;
    groups.f32v(1).u32v(2);
    for (const char* name : {"music", kNoGroup}) groups.str(name).str("").f32s({1, 2, 3}).u8v(0).u8v(0).u8v(0);
    groups.u32v(0);
    add_chunk(mix, "SDMX", 0, groups);
    ASSERT_EQ(hp(kNoGroup), 0xBF8D2A62u);
    load_all({mix.with_end(), f.with_end()});
    const u32 music = rd32(get(MIXER, mix_mixer::groups));
    ASSERT_EQ(get(music, mix_group::name_hash), hp("music"));

    EXPECT_EQ(def_named(ctx, hp("newer")), 0u);
    EXPECT_EQ(get(def_named(ctx, hp("base")), sound_def::kind), 2);
    for (size_t i = 0; i < std::size(kDefs); ++i) {
        const DefCase& c = kDefs[i];
        SCOPED_TRACE(c.what);
        const u32 r = def_named(ctx, hp("def" + std::to_string(i)));
        ASSERT_NE(r, 0u);
        EXPECT_EQ(get(r, sound_def::variant_count), (u32)c.want_variants.size());
        const u32 list = get(r, sound_def::variants);
        EXPECT_EQ(list == 0, c.want_variants.empty());
        for (size_t v = 0; v < c.want_variants.size(); ++v) {
            const std::string& n = c.want_variants[v];
            EXPECT_EQ(rd32(list + 4 * (u32)v), n == "wave" ? sample_named(ctx, hp(n)) : def_named(ctx, hp(n)));
        }
        if (c.variant_count_override != 0) {
            EXPECT_EQ(get(r, sound_def::kind), 4) << "the read stops at the count";
            continue;
        }
        EXPECT_EQ(get(r, sound_def::flags), c.want_flags);
        EXPECT_EQ(get(r, sound_def::kind), (i32)c.kind);
        // Shuffle play over a list: a shuffle of the list's indexes.
        const u32 seq = get(r, sound_def::sequence);
        if (c.kind == 4 && !c.want_variants.empty()) {
            ASSERT_NE(seq, 0u);
            EXPECT_EQ(get(seq, shuffle_iter::count), (i32)c.want_variants.size());
        } else {
            EXPECT_EQ(seq, 0u);
        }
        EXPECT_EQ(get(r, sound_def::group), std::string(c.group) == "music" ? music : 0u);
        EXPECT_EQ(rdf(r + sound_def::values_a + 20), 6.0f);
        EXPECT_EQ(rdf(r + sound_def::values_b + 8), 9.0f);
        EXPECT_EQ(get(r, sound_def::word_k), 0x4Bu);
        EXPECT_EQ(get(r, sound_def::option), c.version >= 1 ? 1 : 0);
        EXPECT_EQ(get(r, sound_def::range), c.version >= 5 ? 12.5f : AUDIBLE_START);
        EXPECT_EQ(rd32(r + sound_def::words_f + 8), c.version >= 5 ? 0x1Cu : 0u);
        EXPECT_EQ(get(r, sound_def::play_chance), c.version >= 6 ? 55 : 100);
        EXPECT_EQ(rdf(r + sound_def::values_g + 4), c.version >= 8 ? 14.0f : 0.0f);
        EXPECT_EQ(get(r, sound_def::alias_count), 1u) << "in the bank under its name";
        if (c.kind == 5) {
            EXPECT_EQ(rdf(get(r, sound_def::kind5_values) + 20), 26.0f);
        }
    }
}

TEST_F(SoundChunksTest, SampleDefinitionsAndAliases) {
    ResourceFile f;
    for (u32 v : {0u, 4u, 5u, 6u}) {
        Bytes p;
        p.str("s" + std::to_string(v)).u32v(v == 4 ? 0x55u : 0x66u).str("file").f32s({1, 2, 3}).u8v(7).str("a").str("b");
        if (v >= 1) p.u32v(2).u32v(0xEE).u32v(0xEE).u32v(0xEE).u32v(0xEE);
        if (v >= 2) p.str("c");
        if (v == 3 || v == 4) p.u8v(1);
        if (v >= 4) p.f32v(9.5f);
        add_chunk(f, "SDSM", v, p);
    }
    Bytes dup;
    dup.str("s0").u32v(0x55).str("").f32s({4, 4, 4}).u8v(0).str("").str("");
    add_chunk(f, "SDSM", 0, dup);
    add_chunk(f, "SDEV", 8, def_payload({"", 8, false, false, false, {}, {}, 2, kNoGroup, 0, {}}, "target"));
    Bytes alias;
    alias.str("x").u32v(0xA11A5).u32v(hp("target"));
    add_chunk(f, "SDMA", 0, alias);
    add_chunk(f, "SDMA", 1, Bytes{alias}.u32v(0));  // a newer alias chunk is refused
    Bytes newer;
    newer.str("x").u32v(0xB22B).u32v(hp("target"));
    add_chunk(f, "SDMA", 1, newer);
    Bytes unknown;
    unknown.str("x").u32v(0xC33C).u32v(0x1234567u);
    add_chunk(f, "SDMA", 0, unknown);
    load_all({f.with_end()});

    const u32 s0 = sample_named(ctx, hp("s0")), s4 = sample_named(ctx, hp("s4")), s5 = sample_named(ctx, hp("s5"));
    ASSERT_NE(s0, 0u);
    ASSERT_NE(s4, 0u);
    ASSERT_NE(s5, 0u);
    EXPECT_EQ(sample_named(ctx, hp("s6")), 0u);
    // The third level value is the one kept in level 1.
    EXPECT_EQ(get(s0, sound_sample_def::level1), 3.0f);
    EXPECT_EQ(get(s0, sound_sample_def::level2), 2.0f);
    EXPECT_EQ(get(s0, sound_sample_def::flag), 1);
    EXPECT_EQ(get(s0, sound_sample_def::registry_entry), 0u);
    EXPECT_EQ(get(s4, sound_sample_def::registry_entry), KNOWN_KEY) << "the key the registry holds for the name";
    EXPECT_EQ(get(s4, sound_sample_def::value3), 9.5f);
    EXPECT_EQ(get(s5, sound_sample_def::value3), 9.5f);  // in step after the skipped entries
    const u32 t = def_named(ctx, hp("target"));
    ASSERT_NE(t, 0u);
    EXPECT_EQ(def_named(ctx, 0xA11A5u), t);
    EXPECT_EQ(def_named(ctx, 0xB22Bu), 0u);
    EXPECT_EQ(def_named(ctx, 0xC33Cu), 0u);
    EXPECT_EQ(get(t, sound_def::alias_count), 2u) << "its own name and the one alias";
}

// ---- "DLEV", "DLLN", "DLLT" ---------------------------------------------------------------------
// One entry of a parameter list as the file holds it for an element version and flag bit.
struct ParamEntry {
    u16 kind, size;
    u32 route;
    float delay, chance;
    u32 condition;
    std::vector<u8> data;  // the data size rounded up to 4 bytes
};
struct ParamList {
    u32 version = 6, flags = 0;
    std::vector<ParamEntry> entries;
};
Bytes event_payload(u32 v, const std::string& name, u32 mode, const std::vector<std::pair<std::string, u32>>& entries, u32 count = 0,
                    const ParamList& params = {}) {
    Bytes p;
    p.str(name).u32v(mode).f32v(0.5f).u8v(40).u8v(60).u8v(1);
    if (v >= 1) {
        p.u32v(1).u32v(0x1D).str("blk").u32v(0xEEEE).u32v(params.version).u32v(params.flags).u32v((u32)params.entries.size());
        for (const ParamEntry& e : params.entries) {
            p.u16v(e.kind).u16v(e.size).u32v(e.route).f32v(e.delay).f32v(e.chance);
            if (params.version >= 6) p.u32v(e.condition);
            if ((params.flags & 1u) != 0) p.u32v(0xBADBAD);  // four bytes the reader skips
            for (u8 b : e.data) p.u8v(b);
        }
        p.u32v(0x111);
        if (v >= 4) p.u32v(0x222);
    }
    p.u32v(count != 0 ? count : (u32)entries.size());
    u32 i = 0;
    for (const auto& [n, k] : entries) {
        ++i;
        p.u32v(hp(n)).u32v(k).f32v((float)i).u8v((u8)(10 + i));
        if (v >= 1) p.u32v(100 + i);
        if (v >= 2) p.u32v(200 + i);
        if (v >= 3) p.str("e");
    }
    return p.str("end");
}

TEST_F(SoundChunksTest, EventsLinesAndLineGroups) {
    ResourceFile f;
    Bytes grp;
    grp.str("grp").str("cat").f32s({1, 2, 3, 4}).u8v(1).u8v(0).u8v(1).u32v(0x77).u16v(1).u16v(2).u8v(1);
    add_chunk(f, "DLLT", 3, grp);
    add_chunk(f, "DLLT", 4, Bytes{}.str("grp4"));
    Bytes line;
    line.str("line").u32v(5).u32v(hp("grp")).u32v(0xDA7A).u32v(6).f32v(1.5f).u32v(3).u16v('H').u16v('i').u16v('!');
    add_chunk(f, "DLLN", 2, line);
    Bytes empty;
    empty.str("quiet").u32v(0).u32v(hp("nogroup")).u32v(0).u32v(0);
    add_chunk(f, "DLLN", 0, empty);
    Bytes hostile;
    hostile.str("huge").u32v(0).u32v(0).u32v(0).u32v(0x40000000u).u16v(1);
    add_chunk(f, "DLLN", 0, hostile);
    add_chunk(f, "DLEV", 0, event_payload(0, "inner", 0, {{"line", 0}}));
    // Parameter lists: element version 6 with the four skipped bytes, and version 5 without
    // either the condition word or the skipped bytes.
    const ParamList outer_params{6, 1, {{0x8013, 5, 12, 0.25f, 0.75f, 0x33, {1, 2, 3, 4, 5, 0, 0, 0}}, {0x40, 0, 7, 1.5f, 0.5f, 0x44, {}}}};
    const ParamList lost_params{5, 0, {{0x41, 2, 9, 2.0f, 0.125f, 0, {0xA, 0xB, 0, 0}}}};
    add_chunk(f, "DLEV", 4, event_payload(4, "outer", 3, {{"inner", 1}, {"gone", 1}, {"line", 0}, {"gone2", 0}}, 0, outer_params));
    add_chunk(f, "DLEV", 2, event_payload(2, "lost", 3, {{"gone", 1}}, 0, lost_params));
    add_chunk(f, "DLEV", 3, event_payload(3, "inner", 1, {}));  // the first "inner" stays
    add_chunk(f, "DLEV", 1, event_payload(1, "hostile", 3, {{"line", 0}}, 0x20000000u));
    load_all({f.with_end()});

    const u32 g = group_named(ctx, hp("grp"));
    EXPECT_EQ(group_named(ctx, hp("grp4")), 0u);
    EXPECT_EQ(get(g, elparams::category_name), hp("cat"));
    EXPECT_EQ(rdf(elparams::volume.at(g) + 12), 4.0f);
    EXPECT_EQ(get(g, elparams::no_subtitle), 1);
    EXPECT_EQ(get(g, elparams::mix_key), 0x77u);

    const u32 l = line_named(ctx, hp("line"));
    EXPECT_EQ(get(l, cueelem::params), g);
    EXPECT_EQ(get(l, cueelem::sound_key), 0xDA7Au);
    EXPECT_EQ(get(l, cueelem::subtitle_time), 1.5f);
    const u32 units = get(l, cueelem::subtitle);
    ASSERT_NE(units, 0u);
    EXPECT_EQ(rd16(units), 'H');
    EXPECT_EQ(rd16(units + 4), '!');
    EXPECT_EQ(rd16(units + 6), 0) << "the text ends in a 0 unit";
    EXPECT_EQ(get(line_named(ctx, hp("quiet")), cueelem::subtitle), 0u);
    EXPECT_EQ(get(line_named(ctx, hp("quiet")), cueelem::params), 0u);
    EXPECT_EQ(get(line_named(ctx, hp("huge")), cueelem::subtitle), 0u) << "a count past the chunk allocates nothing";

    const u32 inner = event_named(ctx, hp("inner")), outer = event_named(ctx, hp("outer")), lost = event_named(ctx, hp("lost"));
    EXPECT_EQ(get(inner, cuedef::mode), 0);
    EXPECT_EQ(get(inner, cuedef::event_list_count), 0u);
    EXPECT_EQ(rd32(inner + cuedef::array_count(0)), 1u);
    EXPECT_EQ(get(inner, cuedef::shuffle), 0u);
    // Entries one and three of four stay, in all five arrays.
    for (u32 a = 0; a < cuedef::ARRAY_COUNT; ++a) {
        EXPECT_EQ(rd32(outer + cuedef::array_count(a)), 2u);
        EXPECT_NE(rd32(outer + cuedef::array_data(a)), 0u);
        EXPECT_EQ(rd32(lost + cuedef::array_count(a)), 0u);
        EXPECT_EQ(rd32(lost + cuedef::array_data(a)), 0u);
    }
    const auto arr = [&](u32 rec, u32 a) { return rd32(rec + cuedef::array_data(a)); };
    EXPECT_EQ(rd32(arr(outer, 0)), inner);
    EXPECT_EQ(rd32(arr(outer, 0) + 4), l);
    EXPECT_EQ(rdf(arr(outer, 1) + 4), 3.0f);
    EXPECT_EQ(rd8(arr(outer, 2) + 1), 13);
    EXPECT_EQ(rd32(arr(outer, 3) + 4), 103u);
    EXPECT_EQ(rd32(arr(outer, 4) + 4), 203u);
    EXPECT_EQ(get(outer, cuedef::start_event), 0x111u);
    EXPECT_EQ(get(outer, cuedef::end_event), 0x222u);
    EXPECT_EQ(get(outer, cuedef::event_list_count), 1u);
    // Each event's one parameter block: its id and its list, every entry's fields and data read
    // in the element version's layout (a condition word from version 6; the skipped bytes only
    // with flag bit 0), the data in a block of its own (none for a size of 0).
    for (const auto& [rec, params] : {std::pair{outer, outer_params}, std::pair{lost, lost_params}}) {
        SCOPED_TRACE(params.version);
        ASSERT_EQ(get(rec, cuedef::event_list_count), 1u);
        const u32 block = rd32(get(rec, cuedef::event_lists));
        ASSERT_NE(block, 0u);
        EXPECT_EQ(get(block, cue_evlist::event), 0x1Du);
        const u32 list = block + cue_evlist::handlers;
        ASSERT_EQ(rd32(list), (u32)params.entries.size());
        const u32 array = rd32(list + 4);
        ASSERT_NE(array, 0u);
        for (size_t i = 0; i < params.entries.size(); ++i) {
            const ParamEntry& want = params.entries[i];
            const u32 e = array + 24 * (u32)i;
            EXPECT_EQ(rd16(e), want.kind);
            EXPECT_EQ(rd16(e + 2), want.size);
            EXPECT_EQ(rd32(e + 4), want.route);
            EXPECT_EQ(rdf(e + 12), want.delay);
            EXPECT_EQ(rdf(e + 16), want.chance);
            EXPECT_EQ(rd32(e + 20), params.version >= 6 ? want.condition : 0u);
            const u32 data = rd32(e + 8);
            if (want.size == 0) {
                EXPECT_EQ(data, 0u);
                continue;
            }
            ASSERT_NE(data, 0u);
            for (size_t b = 0; b < want.data.size(); ++b) EXPECT_EQ(rd8(data + (u32)b), want.data[b]) << b;
        }
    }
    EXPECT_EQ(get(outer, cuedef::min_interval), 0.5f);
    EXPECT_EQ(get(outer, cuedef::play_chance), 40);
    EXPECT_EQ(get(outer, cuedef::second_byte), 60);
    const u32 seq = get(outer, cuedef::shuffle);
    ASSERT_NE(seq, 0u);
    EXPECT_EQ(get(seq, shuffle_iter::count), 2);
    EXPECT_EQ(get(lost, cuedef::shuffle), 0u);
    EXPECT_EQ(rd32(event_named(ctx, hp("hostile")) + cuedef::array_count(0)), 0u);
}

// ---- "SDMX" -----------------------------------------------------------------------------------
TEST_F(SoundChunksTest, MixerGroupsSnapshotsAndOneMixerAtATime) {
    const auto levels = [](Bytes& p, u32 v, float level, float a, float b) {
        p.f32s({level, a, b}).u8v(1).u8v(0).u8v(1);
        if (v >= 1) p.u8v(1);
        if (v >= 3) p.u8v(0).u8v(0);
        if (v >= 4) p.u8v(0).u8v(0);
    };
    const auto settings = [&](Bytes& p, u32 v, float a) { levels(p, v, a, a + 1, a + 2); };
    // Every file has a "default" snapshot, the one a load selects at its end: it moves "sfx" to
    // level 9 with the same switches and parameters that the group's own settings give it.
    ASSERT_EQ(hp("default"), mix_preset::NO_PRESET);
    std::vector<std::vector<u8>> files;
    for (u32 v : {0u, 3u, 4u}) {
        ResourceFile f;
        Bytes p;
        p.f32v(0.75f).u32v(2);
        p.str("LoCkEd_music").str("");
        settings(p, v, 1);
        p.str("sfx").str("locked_music");
        settings(p, v, 4);
        p.u32v(v == 4 ? 2u : 1u);
        p.str("default").f32v(0).u32v(1).str("e").u32v(hp("sfx"));
        levels(p, v, 9, 5, 6);
        if (v >= 2) p.u8v(0).f32s({0, 0, 0});
        if (v == 4) {
            p.str("quiet").f32v(2).u32v(1).str("e").u32v(hp("sfx"));
            settings(p, v, 7);
            p.u8v(0).f32s({3, 4, 5});
        }
        add_chunk(f, "SDMX", v, p);
        add_chunk(f, "SDMX", v, p);  // refused: the groups are loaded
        files.push_back(f.with_end());
    }
    put_string(image_data_stand_in(entry::group_protect_prefix), "locke");
    std::vector<std::array<u8, 8>> opts;
    std::vector<u32> protect, parents, counts;
    std::vector<float> values_c, mixer_values, selected_levels;
    load_all(files, [&](u32) {
        const u32 groups = get(MIXER, mix_mixer::groups);
        counts.push_back((u32)get(MIXER, mix_mixer::count));
        const u32 g0 = rd32(groups), g1 = rd32(groups + 4);
        selected_levels.push_back(get(g1, mix_group::level));
        protect.push_back(get(g0, mix_group::locked) * 10u + get(g1, mix_group::locked));
        parents.push_back(rd32(g1 + 20) == g0 ? 1u : 0u);
        std::array<u8, 8> o{};
        for (u32 k = 0; k < 8; ++k) o[k] = rd8(g1 + mix_entry::options + k);
        opts.push_back(o);
        values_c.push_back(rdf(mix_group::param_b.at(g1)));
        mixer_values.push_back(get(MIXER, mix_mixer::master));
        // The sound system lets the mixer and its group and preset indexes go before the next
        // level's file.
        set(MIXER, mix_mixer::count, 0);
        guest_fill(entry::sound_group_index, 0, ktree::size);
        guest_fill(entry::sound_preset_index, 0, ktree::size);
    });
    EXPECT_EQ(values_c, (std::vector<float>{6, 6, 6}));
    EXPECT_EQ(mixer_values, (std::vector<float>{0.75f, 0.75f, 0.75f}));
    EXPECT_EQ(counts, (std::vector<u32>{2, 2, 2}));
    // The "default" snapshot was selected at once (no fade); "quiet" was not.
    EXPECT_EQ(selected_levels, (std::vector<float>{9, 9, 9}));
    EXPECT_EQ(protect, (std::vector<u32>{10, 10, 10}));
    EXPECT_EQ(parents, (std::vector<u32>{1, 1, 1}));
    EXPECT_EQ(opts[0], (std::array<u8, 8>{1, 0, 1, 0, 1, 1, 1, 1}));
    EXPECT_EQ(opts[1], (std::array<u8, 8>{1, 0, 1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(opts[2], (std::array<u8, 8>{1, 0, 1, 1, 0, 0, 0, 0}));
}

// ---- "MMUS" -----------------------------------------------------------------------------------
Bytes track(u32 v, const std::string& name, u32 cues) {
    Bytes p;
    p.str(name).u32v(0x1D).f32s({1, 2, 3});
    if (v >= 4) p.f32s({4, 5, 6, 7});
    if (v >= 1) p.f32v(8);
    if (v >= 3) p.u32v(0x22);
    if (v >= 5) p.u32v(0x33);
    for (u32 k = 0; k < (v >= 2 ? 13u : 11u); ++k) p.u32v(k).u32v(100 + k).f32v((float)k).f32v(0.5f);
    p.u32v(cues);
    for (u32 c = 0; c < cues; ++c) {
        p.str("cue" + std::to_string(c));
        if (v >= 1) p.f32v(0.25f);
    }
    return p;
}

TEST_F(SoundChunksTest, MusicTableTracksStatesAndCues) {
    struct Case {
        u32 v, flags;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {3, 0}, {5, 0}};
    std::vector<std::vector<u8>> files;
    for (const Case& c : cases) {
        ResourceFile f;
        Bytes p = track(c.v, "calm", 2);
        const Bytes second = track(c.v, "tense", 0);
        p.b.insert(p.b.end(), second.b.begin(), second.b.end());
        add_chunk(f, "MMUS", c.v, p, c.flags, {2});
        add_chunk(f, "MMUS", c.v, track(c.v, "late", 0), 0, {1});  // refused: the table holds tracks
        files.push_back(f.with_end());
    }
    entry::music_level_default.set(0.125f);
    load_all(files, [&](u32 i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.v);
        EXPECT_EQ(get(entry::music_set_table, music_table::count), 2u);
        const u32 t = get(entry::music_set_table, music_table::tracks), t2 = t + music_track::size;
        const u32 lv = t + music_track::levels;
        EXPECT_EQ(get(t2 + music_track::name, padded_string::length), 5u);
        EXPECT_EQ(get(t, music_track::word), 0x1Du);
        EXPECT_EQ(rdf(lv + 12), c.v >= 4 ? 4.0f : 2.0f);
        EXPECT_EQ(rdf(lv + 24), c.v >= 4 ? 7.0f : 3.0f);
        EXPECT_EQ(rdf(lv + 28), c.v >= 1 ? 8.0f : 0.125f);
        EXPECT_EQ(get(t, music_track::word2), c.v >= 3 ? 0x22u : 0u);
        EXPECT_EQ(get(t, music_track::word3), c.v >= 5 ? 0x33u : 4u);
        const u32 st = t + music_track::states;
        // Older files: slots 2 and 3 repeat slot 1, and the file's third slot is slot 4.
        EXPECT_EQ(rd32(st + 16 * 3 + 4), c.v >= 2 ? 103u : 101u);
        EXPECT_EQ(rd32(st + 16 * 12 + 4), c.v >= 2 ? 112u : 110u);
        EXPECT_EQ(get(t, music_track::cue_count), 2u);
        const u32 cues = get(t, music_track::cues);
        EXPECT_NE(cues, 0u);
        if (cues != 0) {
            EXPECT_EQ(rd32(cues - 4), 2u);
            EXPECT_EQ(rdf(cues + music_cue::size + 12), c.v >= 1 ? 0.25f : 0.125f);
        }
        EXPECT_EQ(get(t2, music_track::cues), 0u);
        set(entry::music_set_table, music_table::count, 0u);  // released before the next file
    });
}

TEST_F(SoundChunksTest, HostileMusicCountsAreRefused) {
    ResourceFile f;
    add_chunk(f, "MMUS", 5, track(5, "one", 0), 0, {0x00800000u});
    Bytes p = track(5, "cues", 0);
    p.b.erase(p.b.end() - 4, p.b.end());
    p.u32v(0x40000000u);
    add_chunk(f, "MMUS", 5, p, 0, {1});
    load_all({f.with_end()});
    // The first chunk changes nothing; the second keeps its track and drops the cue count.
    ASSERT_EQ(get(entry::music_set_table, music_table::count), 1u);
    const u32 t = get(entry::music_set_table, music_table::tracks);
    EXPECT_EQ(get(t, music_track::cue_count), 0u);
    EXPECT_EQ(get(t, music_track::cues), 0u);
}

// ---- "SDPH" -----------------------------------------------------------------------------------
Bytes emitter(u32 v, u32 id, u32 key, bool shape_flag, bool extra) {
    Bytes p;
    p.u32v(id).u32v(key).f32s({1, 2, 3}).u8v(1).f32s({4, 5, 6, 7}).f32s({8, 9}).f32s({10, 11, 12}).f32s({13, 14, 15});
    p.u8v(1).u8v(1).u8v(1).u8v(shape_flag).u8v(0);  // flags 0, 1, 5, 2, 3
    if (v >= 2) {
        p.u32v(1).u32v(0).u32v(0);  // a shape holder: version 1, no flags, no items
    } else {
        p.f32s({-1, 1, -2, 2, -3, 3});
        if (v == 1) p.f32s({0, 0, 0, 1});
    }
    p.u8v(1).f32v(16).u8v(0).f32s({17, 18, 19, 20, 21, 22});
    if (extra) {
        p.u32v(0).u32v(0).str("x");
        if (v >= 3) p.u32v(0);
    }
    return p;
}

TEST_F(SoundChunksTest, EmittersAreFilledAndABusyEntryKeepsTheRestInStep) {
    struct Case {
        u32 v;
        bool extra;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, true}, {3, true}};
    std::vector<std::vector<u8>> files;
    for (const Case& c : cases) {
        ResourceFile f;
        Bytes p;
        p.u32v(3);
        for (u32 id : {5u, 77u, 6u}) {
            const Bytes e = emitter(c.v, id, id == 6 ? 0u : 0xD5u, id == 5, c.extra);
            p.b.insert(p.b.end(), e.b.begin(), e.b.end());
        }
        add_chunk(f, "SDPH", c.v, p, c.extra ? 1u : 0u);
        add_chunk(f, "SDPH", 4, Bytes{}.u32v(1).u32v(9));  // refused before the count
        Bytes hostile;
        hostile.u32v(0x01000000u).u32v(10);
        add_chunk(f, "SDPH", c.v, hostile);
        files.push_back(f.with_end());
    }
    // The current emitter set (where the loader's start points it) holds one node already, of
    // id 77: the file's 77 is refused and read into a scratch record.
    constexpr u32 SET = 0x08A2F200u, NODE_77 = EMITTERS;
    constexpr u32 EMITTER_LINKS = 124;  // left link of an emitter node: its record follows the key
    const auto fresh_set = [] {
        guest_fill(SET, 0, ktree::size);
        guest_fill(NODE_77, 0, EMITTER_LINKS + 8);
        wr32(NODE_77, 77u);
        set(SET, ktree::root, NODE_77);
        set(SET, ktree::count, 1);
    };
    const auto emitter_of = [](u32 id) {
        const u32 node = tree_find(SET, id, EMITTER_LINKS, false);
        return node != 0 ? node + 4 : 0u;
    };
    fresh_set();
    // The definition the emitters name (key 0xD5): one of the bank's, known under that key too.
    u32 placed = 0;
    const auto make_placed = [&placed](CpuContext& c) {
        constexpr u32 NAME = 0x08A2F500u;
        const char name[] = "placed";
        for (u32 i = 0; i < sizeof name; ++i) wr8(NAME + i, (u8)name[i]);
        placed = gcall<entry::cxx_operator_new>(c, sound_def::size);
        gcall<entry::sound_def_construct>(c, placed, NAME);
        gcall<entry::sound_bank_add_alias>(c, entry::sound_default_bank.get(), 0xD5u, hp("placed"));
    };
    load_all(files, [&](u32 i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.v);
        EXPECT_EQ(get(SET, ktree::count), 3) << "emitters 5 and 6 besides 77";
        EXPECT_EQ(get(emitter_of(77), sound_emitter::definition), 0u) << "77 was not read into";
        for (u32 id : {5u, 6u}) {
            const u32 e = emitter_of(id);
            ASSERT_NE(e, 0u) << id;
            EXPECT_EQ(get(e, sound_emitter::definition), id == 5 ? placed : 0u);
            EXPECT_EQ(rdf(e + sound_emitter::position + 8), 3.0f);
            EXPECT_EQ(rdf(e + sound_emitter::vector + 12), 7.0f);
            EXPECT_EQ(get(e, sound_emitter::value2), 9.0f);
            EXPECT_EQ(rdf(e + sound_emitter::vector2 + 8), 15.0f);
            EXPECT_EQ(rd8(e + sound_emitter::flags + 2), id == 5 ? 1 : 0);
            EXPECT_EQ(rd8(e + sound_emitter::flags + 5), 1);
            EXPECT_EQ(rd8(e + sound_emitter::flags + 6), 1);
            EXPECT_EQ(get(e, sound_emitter::value3), 16.0f);
            EXPECT_EQ(rdf(e + sound_emitter::values + 20), 22.0f);
            EXPECT_EQ(get(e, sound_emitter::loaded), 1);
            EXPECT_EQ(get(e, sound_emitter::flag1_copy), 1);
            // A box emitter (flag byte 0): the length of its outer half extents 13, 14, 15.
            EXPECT_FLOAT_EQ(get(e, semitter::audible_radius), std::sqrt(13.0f * 13.0f + 14.0f * 14.0f + 15.0f * 15.0f));
            // Versions 0 and 1: one box item, for the emitter whose flag byte 2 is set; version 2
            // on: the holder read from the file, here without items.
            const u32 holder = get(e, sound_emitter::shape);
            const bool boxed = c.v < 2 && id == 5;
            ASSERT_EQ(get(holder, rd_holder::count), boxed ? 1u : 0u) << id;
            if (boxed) {
                const u32 item = rd32(get(holder, rd_holder::items));
                EXPECT_EQ(get(item, rd_item::kind), static_cast<u32>(RdKind::box));
                EXPECT_EQ(rdf(item + rd_box::bounds), -1.0f);
                EXPECT_EQ(rdf(item + rd_box::bounds + 20), 3.0f);
                // Version 1: the file's rotation; version 0: ours, no turn (the start-up's).
                for (u32 k = 0; k < 4; ++k) EXPECT_EQ(rdf(item + rd_item::rotation + 4 * k), k == 3 ? 1.0f : 0.0f) << k;
            }
        }
        fresh_set();
    }, make_placed);
    ASSERT_NE(placed, 0u);
}

TEST_F(SoundChunksTest, AnEmittersShapeCountIsHeldAgainstItsChunk) {
    // A version 2 emitter whose shape holder announces 256 items (1 KB of kind words) with the
    // emitter's last 30 bytes behind it; the next chunk shows the file read on in step.
    const auto one = [](u32 id, u32 shapes) {
        Bytes p;
        p.u32v(1);
        Bytes e = emitter(2, id, 0, false, false);
        constexpr size_t SHAPE_COUNT_AT = 4 + 4 + 12 + 1 + 16 + 8 + 12 + 12 + 5 + 8;
        for (int i = 0; i < 4; ++i) e.b[SHAPE_COUNT_AT + i] = (u8)(shapes >> (8 * i));
        p.b.insert(p.b.end(), e.b.begin(), e.b.end());
        return p;
    };
    ResourceFile f;
    add_chunk(f, "SDPH", 2, one(5, 256));
    add_chunk(f, "SDPH", 2, one(6, 0));
    constexpr u32 SET = 0x08A2F200u, EMITTER_LINKS = 124;
    u32 holder = 0, value3_bits = 0, second = 0;
    load_all({f.with_end()}, [&](u32) {
        const u32 node = tree_find(SET, 5, EMITTER_LINKS, false);
        ASSERT_NE(node, 0u);
        holder = get(node + 4, sound_emitter::shape);
        value3_bits = f2u(get(node + 4, sound_emitter::value3));
        second = tree_find(SET, 6, EMITTER_LINKS, false);
    }, [](CpuContext&) { guest_fill(SET, 0, ktree::size); });
    EXPECT_TRUE(log_contains("render data: stream entry count 256 out of range"));
    EXPECT_EQ(get(holder, rd_holder::count), 0u);
    EXPECT_EQ(get(holder, rd_holder::items), 0u);
    EXPECT_EQ(value3_bits, f2u(16.0f)) << "the emitter's fields after its shape read in step";
    EXPECT_NE(second, 0u) << "the next chunk's emitter";
    EXPECT_FALSE(log_contains("ended early"));
}
}  // namespace

}  // namespace resources_sound_chunks_test
