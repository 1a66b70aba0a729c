// The level set-up chunks over real resource files: reverb map and sound keys, render settings,
// scene lights, the file-information chunk with its language companion, event tables, sky,
// fragment definitions and the spatial node table, render-effect entries and the name registry,
// and the draw-list chunks. The real loop hands every chunk to its real handler; a chunk-end hook
// of the tests notes what each chunk left in the modules behind it.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/console/entries.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/effects/render/sky.h"
#include "game/engine/entries.h"
#include "game/engine/fog_settings.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/render/entries.h"
#include "game/resources/anim/entries.h"
#include "game/resources/display/draw_list_module.h"
#include "game/resources/display/entries.h"
#include "game/resources/sound/entries.h"
#include "game/resources/world/entries.h"
#include "game/sound/entries.h"
#include "game/text/entries.h"
#include "game/effects/render/entries.h"
#include "game/render/lighting/entries.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_a_image_data.h"

namespace resources_level_setup_chunks_test {

namespace {
using namespace loader_test;

u32 fbits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Payload bytes in file order.
struct Bytes {
    std::vector<u8> b;
    Bytes& u32v(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    Bytes& f32v(float f) { return u32v(fbits(f)); }
    Bytes& u16v(u16 v) {
        b.push_back((u8)v);
        b.push_back((u8)(v >> 8));
        return *this;
    }
    // A text stored in 4-byte units with its terminating zero.
    Bytes& str(const std::string& s) {
        for (char c : s) b.push_back((u8)c);
        for (size_t n = s.size(); n < (s.size() + 4) / 4 * 4; ++n) b.push_back(0);
        return *this;
    }
    Bytes& raw(u32 n, u8 v) {
        b.insert(b.end(), n, v);
        return *this;
    }
};

// Appends a chunk: tag, length, version, flags, further fixed words, payload.
void add_chunk(ResourceFile& f, const char (&tag)[5], u32 version, const Bytes& p, std::vector<u32> extra = {}, u32 flags = 0) {
    f.word(chunk_tag(tag));
    f.word(16 + 4 * (u32)extra.size() + (u32)p.b.size());
    f.word(version);
    f.word(flags);
    for (u32 w : extra) f.word(w);
    f.bytes.insert(f.bytes.end(), p.b.begin(), p.b.end());
}

// What the chunk-end hook and the tests' own steps noted, in order.
std::vector<std::string> g_log;
void note(const std::string& s) { g_log.push_back(s); }
std::string str(u32 v) { return std::to_string(v); }
std::string floats(std::initializer_list<float> fs) {
    std::string t;
    char b[32];
    for (float f : fs) {
        std::snprintf(b, sizeof b, "%s%g", t.empty() ? "" : " ", (double)f);
        t += b;
    }
    return t;
}
std::string vec3_at(u32 a) { return floats({rdf(a), rdf(a + 4), rdf(a + 8)}); }
std::string text_at(u32 a) {
    std::string s;
    for (u32 i = 0; a != 0 && i < 256 && rd8(a + i) != 0; ++i) s.push_back((char)rd8(a + i));
    return s;
}

constexpr u32 AREA = 0x08A40000u;  // the tests' own records
constexpr u32 CHUNK_END = 0x08920600u;  // the tests' chunk-end hook

// Runs after every chunk the loop handed on; the loop also calls the hook once it has read the
// file's end word, which is no chunk.
std::function<void(CpuContext&, u32 tag)> g_chunk_seen;
void chunk_end(CpuContext& ctx, u32) {
    const bool at_end = get(ctx.a0(), stream_base::chunk_state) == (i32)ChunkState::end_tag;
    if (!at_end && g_chunk_seen) g_chunk_seen(ctx, entry::current_chunk_tag.get());
    ctx.v0() = 1;
}

class LevelSetupChunks : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        g_log.clear();
        g_chunk_seen = nullptr;
        register_double(CHUNK_END, chunk_end);
        // The loaders' aligned blocks (record data, object blobs) come from the game heap.
        use_real_heap();
    }
    // Loads the files in order on the guest main thread (the first one as the outermost file);
    // `before` and `after` run there around the loads.
    void load(std::vector<std::pair<std::string, ResourceFile>> files, std::function<void(CpuContext&)> before = nullptr,
              std::function<void(CpuContext&)> after = nullptr, std::vector<std::string> load_order = {}) {
        g_before = std::move(before);
        g_after = std::move(after);
        std::vector<std::pair<std::string, std::vector<u8>>> served;
        g_names.clear();
        for (auto& [name, f] : files) served.push_back({name, f.with_end()});
        g_names = load_order.empty() ? std::vector<std::string>{files.front().first} : load_order;
        serve(served);
        run_main([](CpuContext& ctx, u32) {
            boot(ctx);
            entry::chunk_end_hook.set(CHUNK_END);
            if (g_before) g_before(ctx);
            for (const std::string& n : g_names) gcall<entry::resource_file_load>(ctx, path_at(n, 0), 0u);
            if (g_after) g_after(ctx);
        });
        ASSERT_EQ(fatal_message, "");
    }
    void load_one(const ResourceFile& f, std::function<void(CpuContext&)> before = nullptr, std::function<void(CpuContext&)> after = nullptr) {
        load({{"L.BIN", f}}, std::move(before), std::move(after));
    }
    static inline std::function<void(CpuContext&)> g_before, g_after;
    static inline std::vector<std::string> g_names;
};

// ---- "MRVB" and "SHSN" ------------------------------------------------------------------------
// After each reverb chunk, the sound system's word table as it stands: "value: words".
void note_reverb(CpuContext&, u32 tag) {
    if (tag != chunk_tag("MRVB")) return;
    const u32 map = entry::reverb_map;
    std::string t = "table " + std::to_string((i32)rd32(map)) + ":";
    for (u32 i = 0; i < rd32(map + 4) && i < 16; ++i) t += " " + std::to_string((i32)rd32(rd32(map + 8) + 4 * i));
    note(t);
}
class ReverbAndKeys : public LevelSetupChunks {
protected:
    void SetUp() override {
        LevelSetupChunks::SetUp();
        g_chunk_seen = note_reverb;
    }
};

TEST_F(ReverbAndKeys, ReverbWordsLandAtTheirDrawListEntries) {
    ResourceFile f;
    add_chunk(f, "MRVB", 0, Bytes{}, {0, 7});                                      // value only
    add_chunk(f, "MRVB", 0, Bytes{}.u32v(10).u32v(11).u32v(12), {3, 9});           // the module's count
    add_chunk(f, "MRVB", 0, Bytes{}.u32v(20).u32v(21), {2, 5});                    // neither count: all dropped
    add_chunk(f, "MRVB", 0, Bytes{}.u32v(30), {0x40000000, 4});                    // beyond the chunk
    load_one(f, [](CpuContext&) {
        set(entry::zone_set, drawlist::entry_count, 3u);
        image_data_stand_in(entry::loader_remap_size); entry::loader_remap_size.set(0);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"table 7:", "table 9: 10 11 12", "table 5: -1 -1 -1", "table 5: -1 -1 -1"}))
        << "the refused chunk changes nothing; each chunk's value holds after its resize";
}

TEST_F(ReverbAndKeys, RemapTablePlacesReverbWordsAndDropsTargetsPastTheModule) {
    ResourceFile f;
    add_chunk(f, "MRVB", 0, Bytes{}.u32v(40).u32v(41).u32v(42), {3, 1});
    add_chunk(f, "MRVB", 0, Bytes{}.u32v(50).u32v(51), {2, 1});  // the table's size decides, not the module's
    load_one(f, [](CpuContext&) {
        set(entry::zone_set, drawlist::entry_count, 2u);
        const u32 table = AREA;
        wr32(table, 1);
        wr32(table + 4, 5);  // past the module's two entries
        wr32(table + 8, 0);
        image_data_stand_in(entry::loader_remap_table); entry::loader_remap_table.set(table);
        image_data_stand_in(entry::loader_remap_size); entry::loader_remap_size.set(3);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"table 1: 42 40", "table 1: -1 -1"}));
}

TEST_F(ReverbAndKeys, SoundKeysAreFilledOnceAndOnlyFromWhatTheChunkHolds) {
    ResourceFile f;
    add_chunk(f, "SHSN", 0, Bytes{}.u32v(1).u32v(2).u32v(3), {0x20000000});  // count beyond the chunk
    add_chunk(f, "SHSN", 0, Bytes{}.u32v(1).u32v(2).u32v(3).u32v(4).u32v(5).u32v(6), {2});
    add_chunk(f, "SHSN", 0, Bytes{}.u32v(7).u32v(8).u32v(9), {1});  // the table holds entries now
    constexpr u32 TABLE = AREA + 0x3000;  // the model-sound table of the scope being loaded
    g_chunk_seen = [](CpuContext&, u32) { note("keys " + std::to_string(get(TABLE, ktree::count))); };
    load_one(f, [](CpuContext&) {
        guest_fill(TABLE, 0, ktree::size);
        entry::gobj_service_scope_entry.set(TABLE);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"keys 0", "keys 2", "keys 2"})) << "only the second chunk adds keys";
    for (const u32 key : {1u, 4u}) {
        const u32 rec = gcall<entry::model_sound_find>(ctx, TABLE, key);
        ASSERT_NE(rec, 0u) << key;
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd32(rec + 4 * i), key + i);
    }
    EXPECT_EQ(gcall<entry::model_sound_find>(ctx, TABLE, 7u), 0u);
}

// Without a current model-sound table the chunk fills nothing: no block stays on the heap.
TEST_F(ReverbAndKeys, SoundKeysWithoutACurrentTableAreSkipped) {
    ResourceFile f;
    add_chunk(f, "SHSN", 0, Bytes{}.u32v(7).u32v(8).u32v(9), {1});
    static size_t blocks = 0;
    load_one(f, [](CpuContext&) {
        entry::gobj_service_scope_entry.set(0);
        blocks = heap_live_blocks().size();
    }, [](CpuContext&) { note("blocks " + std::to_string(heap_live_blocks().size() - blocks)); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"blocks 0"}));
}

// ---- Render settings --------------------------------------------------------------------------
// After each chunk, the state its setters keep: fog on/off and curve, colour, range, the
// current view's density and limit, the extra curve key; the glow pass; the colour grade; the
// default sound group.
void note_render_state(CpuContext&, u32 tag) {
    if (tag == chunk_tag("FOG ")) {
        note("fog " + str(get(entry::fog_settings, fog::on)) + " " + str(entry::fog_curve_enabled.get()) + " colour " +
             vec3_at(entry::fog_colour) + " near " + floats({entry::fog_near.get()}) + " far " + floats({entry::fog_far.get()}) +
             " density " + floats({rdf(entry::fog_settings + fog::density_of(0))}) + " limit " + floats({rdf(entry::fog_view_limits)}) +
             " key " + floats({entry::fog_extra_key.get(), entry::fog_extra_value.get()}));
    } else if (tag == chunk_tag("PBLR")) {
        char b[32];
        std::snprintf(b, sizeof b, "glow %d %X", (int)entry::glow_enable.get(), entry::glow_knee_out.get());
        note(b);
    } else if (tag == chunk_tag("PFLT")) {
        note("grade " + str(entry::grade_enable.get()) + " " + std::to_string(entry::grade_red.get()) + " " +
             std::to_string(entry::grade_green.get()) + " " + std::to_string(entry::grade_blue.get()) + " " +
             std::to_string(entry::grade_amount.get()));
    } else if (tag == chunk_tag("SDGS")) {
        note("group " + str(entry::default_sound_group_key.get()));
    }
}

TEST_F(LevelSetupChunks, RenderSettingChunksReachTheirSetters) {
    g_chunk_seen = note_render_state;
    ResourceFile f;
    add_chunk(f, "FOG ", 0, Bytes{}.f32v(9.f), {}, 3);  // flags only, the record is not read
    add_chunk(f, "FOG ", 1,
              Bytes{}.f32v(0.25f).f32v(0.5f).f32v(0.75f).f32v(99.f).f32v(10.f).f32v(80.f).f32v(0.5f).f32v(2.f).f32v(3.f).f32v(4.f),
              {}, 2);
    add_chunk(f, "PBLR", 0, Bytes{}.u32v(5).f32v(8421505.0f));  // times our scale 255: 2^31 as a float
    add_chunk(f, "PBLR", 1, Bytes{}.u32v(0).f32v(1.0f));  // another version: refused
    add_chunk(f, "PFLT", 0, Bytes{}.u32v(1).f32v(1.0f).f32v(-1.0f).f32v(0.2f).f32v(100.f));
    add_chunk(f, "SDGS", 0, Bytes{}.u32v(0xABCD));
    add_chunk(f, "SDGS", 2, Bytes{}.u32v(0x1111));
    add_chunk(f, "REND", 0, Bytes{}.str("render_name"));
    add_chunk(f, "REND", 1, Bytes{}.str("x"));
    f.word(chunk_tag("RSFL"));  // exactly its 20-byte header
    f.word(20);
    f.word(0);
    f.word(0);
    f.word(0);
    add_chunk(f, "RSFL", 0, Bytes{}.raw(12, 0x55), {0});
    add_chunk(f, "SDGS", 0, Bytes{}.u32v(0x2222));  // read right after the skipped chunks
    load_one(f, [](CpuContext&) {
        entry::glow_enable.set(0);
        entry::fog_limit_max.set(100.f);
        entry::view_index.set(0u);
    });

    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "fog 1 1 colour 0 0 0 near 0 far 0 density 0 limit 0 key 0 0",  // flags only
                         "fog 0 1 colour 0.25 0.5 0.75 near 10 far 80 density 0.5 limit 2 key 3 4",
                         "glow 1 80000000",  // 2^31 converts with the top bit set
                         "glow 1 80000000",  // another version: refused
                         "grade 1 255 -255 51 25500",  // our scale 255 and half, rounded away from 0
                         "group 43981",
                         "group 43981",  // another version: refused
                         "group 8738"}))  // read right after the skipped chunks
        << "the fog record is read for version 1 only";
    EXPECT_NE(entry::fog_curve.get(), 0u) << "the curve switch built the curve";
}

// ---- "LITE" -----------------------------------------------------------------------------------
constexpr u32 LIGHT_LIMIT = 2048;  // the records the light module hands out

Bytes light(float x, float range, u32 flags, u8 tail) {
    Bytes b;
    b.f32v(x).f32v(2.f).f32v(3.f);
    for (u32 i = 0; i < 7; ++i) b.u32v(100 + i);
    b.f32v(range);
    for (u32 i = 0; i < 9; ++i) b.u32v(200 + i);
    b.u32v(flags);
    return b.raw(24, tail);
}
Bytes lite_payload(float r, float g, float bl, u32 flag, std::vector<Bytes> lights) {
    Bytes p;
    p.f32v(r).f32v(g).f32v(bl).u32v(7).u32v(8).u32v(9).u32v(flag);
    for (const Bytes& l : lights) p.b.insert(p.b.end(), l.b.begin(), l.b.end());
    return p;
}

class SceneLights : public LevelSetupChunks {
protected:
    void SetUp() override {
        LevelSetupChunks::SetUp();
        // After each chunk: the records the module holds, and the elements of its light table
        // (the enabled records with a range).
        g_chunk_seen = [](CpuContext&, u32) {
            note("lights " + str((u32)entry::light_record_count.get()) + " table " + str((u32)entry::light_element_count.get()));
        };
    }
    // Nothing to put in place: the colour scale is ours, the start-up's.
    static void constants(CpuContext&) {}
};

TEST_F(SceneLights, LightsAndSceneColourComeFromTheChunk) {
    ResourceFile f;
    add_chunk(f, "LITE", 0, lite_payload(1.0f, 0.5f, 0.0f, 3, {light(1.f, 5.f, 4, 0x11), light(-1.f, 0.f, 0, 0x22)}),
              {2, fbits(0.1f), fbits(0.2f), fbits(0.3f)});
    load_one(f, constants, [](CpuContext&) {
        const u32 r = entry::light_records.get();
        note("records " + str(r != 0 ? 1u : 0u));
        // The first light, as the record keeps it; the second's position copy.
        note("light " + str(fbits(1.f) == rd32(r) ? 1u : 0u) + " " + str(rd32(r + 12)) + " " + str(rd32(r + 44)) + " " +
             str(rd32(r + 80)) + " " + str(rd32(r + 84) != 0x11111111u ? 1u : 0u) + " copy " + str(rd32(r + 88) == fbits(1.f) ? 1u : 0u) + " " +
             str(rd32(r + 100) == fbits(5.f) ? 1u : 0u) + " loaded " + str(rd8(r + 104)));
        note("second " + str(rd32(r + 108 + 88) == fbits(-1.f) ? 1u : 0u));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"lights 2 table 1", "records 1", "light 1 100 200 4 1 copy 1 1 loaded 1", "second 1"}))
        << "file bytes 84 to 107 never reach the record";
    EXPECT_EQ(entry::scene_light_colour.get(), 0xFF8000u) << "first float in bits 16-23, third in 0-7";
    EXPECT_EQ(rd32(entry::scene_light_vector_a + 4), fbits(0.2f));
    EXPECT_EQ(rd32(entry::scene_light_vector_b + 8), 9u);
    EXPECT_EQ(entry::scene_light_flag.get(), 1);
}

TEST_F(SceneLights, ALaterChunkStartsAFreshListAndHostileCountsAreRefused) {
    ResourceFile f;
    add_chunk(f, "LITE", 0, lite_payload(0.f, 0.f, 0.f, 0, {light(1.f, 1.f, 4, 0)}), {1, 0, 0, 0});
    add_chunk(f, "LITE", 0, lite_payload(0.f, 0.f, 0.f, 0, {light(1.f, 1.f, 4, 0)}), {(u32)-1, 0, 0, 0});    // negative
    add_chunk(f, "LITE", 0, lite_payload(0.f, 0.f, 0.f, 0, {light(1.f, 1.f, 4, 0)}), {0x01000000, 0, 0, 0});  // beyond the chunk
    add_chunk(f, "LITE", 0, lite_payload(0.f, 0.f, 0.f, 0, {light(2.f, 1.f, 4, 0), light(3.f, 1.f, 4, 0)}), {2, 0, 0, 0});
    add_chunk(f, "LITE", 0, lite_payload(0.f, 0.f, 0.f, 0, {}), {0, 0, 0, 0});
    load_one(f, constants, [](CpuContext&) { note("count " + str((u32)entry::light_record_count.get())); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"lights 1 table 1", "lights 1 table 1", "lights 1 table 1", "lights 2 table 2",
                                               "lights 0 table 0", "count 0"}))
        << "each accepted chunk replaces the lights of the one before";
}

// One light more than the module hands out: the records fill up, the table is not rebuilt.
TEST_F(SceneLights, AFullLightListStopsTheChunkWithoutARebuild) {
    ResourceFile f;
    add_chunk(f, "LITE", 0, lite_payload(0.f, 0.f, 0.f, 0, {light(1.f, 1.f, 4, 0)}), {1, 0, 0, 0});
    std::vector<Bytes> many(LIGHT_LIMIT + 1, light(2.f, 1.f, 4, 0));
    add_chunk(f, "LITE", 0, lite_payload(0.f, 0.f, 0.f, 0, many), {LIGHT_LIMIT + 1, 0, 0, 0});
    load_one(f, constants);
    EXPECT_EQ(g_log, (std::vector<std::string>{"lights 1 table 1", "lights 2048 table 1"}));
}

// ---- "FNFO" -----------------------------------------------------------------------------------
TEST_F(LevelSetupChunks, FileInformationLoadsTheLanguageCompanionFirstAndSetsTheTotal) {
    // The default sound group each time a chunk changes it (the tag a hook reads after a nested
    // file names that file's last chunk, so the group itself tells the chunks apart).
    static u32 group = 0;
    group = 0;
    g_chunk_seen = [](CpuContext&, u32) {
        if (entry::default_sound_group_key.get() != group) note("group " + str(group = entry::default_sound_group_key.get()));
    };
    ResourceFile main_file, companion, other;
    add_chunk(main_file, "FNFO", 1, Bytes{}.u32v(5000).u32v(0xDEAD), {}, 1);  // layout 1: a word follows
    add_chunk(main_file, "SDGS", 0, Bytes{}.u32v(1));
    add_chunk(companion, "FNFO", 0, Bytes{}.u32v(77), {}, 1);  // already the language's name
    add_chunk(companion, "SDGS", 0, Bytes{}.u32v(2));
    add_chunk(other, "FNFO", 0, Bytes{}.u32v(0).raw(8, 0), {}, 0);  // total 0, no companion
    add_chunk(other, "SDGS", 0, Bytes{}.u32v(3));
    load({{"LEVEL.X.BIN", main_file}, {"LEVEL.X.EN", companion}, {"OTHER.BIN", other}},
         [](CpuContext&) {
             wr8(AREA, 'E');
             wr8(AREA + 1, 'N');
             wr8(AREA + 2, 0);
             entry::language_index.set(2);
             wr32(entry::language_suffix_table + 8, AREA);
             entry::progress_total.set(1.0f);
         },
         [](CpuContext&) { note("total " + str(f32_to_word(entry::progress_total.get()))); }, {"LEVEL.X.BIN", "OTHER.BIN"});
    EXPECT_EQ(g_log, (std::vector<std::string>{"group 2", "group 1", "group 3", "total 5000"}))
        << "the companion's chunks come first, its total is not the outer file's, and a total of 0 keeps the last one";
}

// ---- "SMSG" -----------------------------------------------------------------------------------
TEST_F(LevelSetupChunks, EventTablesTakeEveryLayoutAndRefuseImpossibleCounts) {
    ResourceFile f;
    // Version 6, table 1, two slots with padded count bytes; the one record has 5 data bytes and
    // (flag bit 0) a word to skip before them.
    add_chunk(f, "SMSG", 6 | 1u << 16,
              Bytes{}.u32v(1).raw(1, 1).raw(1, 0).raw(2, 0xEE)
                  .u16v(7).u16v(5).u32v(900).f32v(1.5f).f32v(0.25f).u32v(33).u32v(0xDDDDDDDD).u32v(0x04030201).u32v(0x00000005),
              {2}, 1);
    // Version 0 fills table 0: two records in slot 0, their data size ignored.
    add_chunk(f, "SMSG", 0, Bytes{}.raw(1, 2).u16v(3).u16v(99).u32v(300).u16v(4).u16v(0).u32v(400), {1});
    add_chunk(f, "SMSG", 2, Bytes{}.u32v(2), {0});               // table index 2
    add_chunk(f, "SMSG", 2, Bytes{}.u32v(0).raw(4, 0), {0x10000});  // more count bytes than a table has slots
    load_one(f, [](CpuContext&) {
        guest_fill(entry::timed_event_dispatch, 0, evdispatch::size);
        image_table_put(entry::event_chance_always.addr, {0x3F800000u});  // the image's word: 1.0
        entry::event_record_chance_default.set(0.75f);
    });
    // The last two chunks are refused: table 0 keeps what the second chunk put there.
    const u32 t1 = entry::timed_event_dispatch + evtable::size;
    ASSERT_EQ(get(t1, evtable::id_count), 2);
    EXPECT_EQ(rd8(get(t1, evtable::counts)), 1);
    EXPECT_EQ(rd32(get(t1, evtable::lists) + 4), 0u) << "an empty slot has no records";
    const u32 r = rd32(get(t1, evtable::lists));
    ASSERT_NE(r, 0u);
    EXPECT_EQ(get(r, evrecord::kind), 7);
    EXPECT_EQ(get(r, evrecord::payload_size), 5);
    EXPECT_EQ(get(r, evrecord::target), 900u);
    EXPECT_EQ(get(r, evrecord::delay), 1.5f);
    EXPECT_EQ(get(r, evrecord::chance), 0.25f);
    EXPECT_EQ(get(r, evrecord::condition), 33u);
    ASSERT_NE(get(r, evrecord::payload), 0u);
    EXPECT_EQ(rd32(get(r, evrecord::payload)), 0x04030201u);
    EXPECT_EQ(rd8(get(r, evrecord::payload) + 4), 5);

    const u32 t0 = entry::timed_event_dispatch;
    ASSERT_EQ(get(t0, evtable::id_count), 1);
    const u32 r0 = rd32(get(t0, evtable::lists));
    ASSERT_NE(r0, 0u);
    EXPECT_EQ(get(r0, evrecord::kind), 3);
    EXPECT_EQ(get(r0, evrecord::payload_size), 0);
    EXPECT_EQ(get(r0, evrecord::payload), 0u);
    EXPECT_EQ(get(r0, evrecord::target), 300u);
    EXPECT_EQ(get(r0, evrecord::chance), 1.0f) << "the oldest layout's records always fire";
    EXPECT_EQ(get(r0 + evrecord::size, evrecord::target), 400u);
}

// ---- "SKYB" -----------------------------------------------------------------------------------
// After each sky chunk, the sky environment as it stands: colour, angle, the eight texture names,
// the slot switch, the three sharing switches and the tint.
void note_sky(CpuContext&, u32 tag) {
    if (tag != chunk_tag("SKYB")) return;
    std::string t = "v1 " + vec3_at(entry::sky_colour) + " value " + floats({entry::sky_angle.get()}) + " names";
    for (u32 i = 0; i < skyname::COUNT; ++i) {
        const u32 name = get(sky_name_slot(i), skyname::text);
        t += " " + (name == 0 ? std::string("-") : text_at(name));  // "-": a slot with no texture
    }
    t += " switch " + str(entry::sky_flag.get()) + " shares " + str(entry::sky_share_a.get()) + " " + str(entry::sky_share_b.get()) +
         " " + str(entry::sky_share_c.get()) + " v2 " + vec3_at(entry::sky_tint);
    note(t);
}

// The image's name counts, as a test image that holds them would give them (one word a version):
// version 7 carries seven names, the others as the layouts' other fields suggest.
void sky_name_counts_put(u32 seven_at = 7) {
    const u32 table = image_data_stand_in(entry::sky_name_counts);
    const u32 counts[14] = {6, 0, 6, 6, 6, 6, 8, 8, 8, 8, 8, 8, 8, 8};
    for (u32 v = 0; v < 14; ++v) wr32(table + 4 * v, v == seven_at ? 7 : counts[v]);
}

// Our default texture name, which the start-up writes, and each "dflt" of an expected line as it.
const std::string SKY_DEFAULT = "(no sky texture)";
std::string with_default(std::string line) {
    for (size_t at = line.find("dflt"); at != std::string::npos; at = line.find("dflt", at + SKY_DEFAULT.size()))
        line.replace(at, 4, SKY_DEFAULT);
    return line;
}

TEST_F(LevelSetupChunks, SkyLayoutsPlaceNamesSwitchesAndVectors) {
    g_chunk_seen = note_sky;
    sky_name_counts_put();
    ResourceFile f;
    add_chunk(f, "SKYB", 1, Bytes{}.f32v(5.f), {fbits(1.f), fbits(2.f), fbits(3.f)});
    Bytes v5;
    v5.f32v(4.f);
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) v5.str(n);
    v5.u32v(1);  // second-slot switch on
    add_chunk(f, "SKYB", 5, v5, {0, 0, 0});
    Bytes v11;
    v11.f32v(6.f);
    for (const char* n : {"p", "q", "r", "s", "t", "u", "v", "w"}) v11.str(n);
    v11.u32v(0xE);  // second slot off, the three further switches on
    v11.u32v(2);    // two skipped records: one with its flag tail, one without
    v11.raw(52, 1).u32v(1).raw(4, 1).raw(8, 1);
    v11.raw(52, 1).u32v(0).raw(8, 1);
    v11.f32v(7.f).f32v(8.f).f32v(9.f).str("dropped");
    add_chunk(f, "SKYB", 11, v11, {0, 0, 0});
    Bytes v7;
    v7.f32v(1.f);
    for (const char* n : {"g", "h", "i", "j", "k", "l", "m"}) v7.str(n);
    v7.u32v(1).u32v(0x10000000);  // slot switch on; a skipped block beyond the chunk
    add_chunk(f, "SKYB", 7, v7, {0, 0, 0});
    load_one(f, [](CpuContext&) {});
    // The image's counts: six names in version 5, eight in 11 and seven in 7; a slot no name
    // reaches takes our default name, and a layout without the second vector leaves it untinted
    // (1, 1, 1).
    std::vector<std::string> want = {
        "v1 1 2 3 value 0 names dflt dflt dflt dflt dflt dflt dflt dflt switch 0 shares 0 0 0 v2 0 0 0",
        // Version 5: names 3 and 4 swap slots; the slot switch goes on.
        "v1 0 0 0 value 4 names a b d c e f dflt dflt switch 1 shares 0 0 0 v2 1 1 1",
        // Version 11: all eight named, slots 6 and 7 reset as the slot switch is off, the block skipped.
        "v1 0 0 0 value 6 names p q r s t u dflt dflt switch 0 shares 1 1 1 v2 7 8 9",
        // Version 7: seven names, then the switch word; with a hostile record count nothing past
        // the count is read, and the tint stays.
        "v1 0 0 0 value 1 names g h i j k l m dflt switch 1 shares 0 0 0 v2 7 8 9"};
    for (std::string& line : want) line = with_default(line);
    EXPECT_EQ(g_log, want);
}

// How many names a version carries is the image's: while its table is not found, a chunk of a
// version that needs it stops naming the table, after the chunks of version 1 (no names) and 5
// (whose six names the layout gives) have gone in. A count no version can have stops naming it.
TEST_F(LevelSetupChunks, SkyNameCountsAreTheImagesTable) {
    g_chunk_seen = note_sky;
    ResourceFile f;
    add_chunk(f, "SKYB", 1, Bytes{}, {0, 0, 0});
    Bytes v5;
    v5.f32v(4.f);
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) v5.str(n);
    v5.u32v(0);
    add_chunk(f, "SKYB", 5, v5, {0, 0, 0});
    add_chunk(f, "SKYB", 6, Bytes{}.f32v(2.f).str("x").u32v(0), {0, 0, 0});
    serve({{"L.BIN", f.with_end()}});
    run_main([](CpuContext& ctx, u32) {
        boot(ctx);
        entry::chunk_end_hook.set(CHUNK_END);
        gcall<entry::resource_file_load>(ctx, path_at("L.BIN", 0), 0u);
    });
    EXPECT_EQ(fatal_message.str().rfind("image data: sky_name_counts is used, but where the game image keeps it is not known", 0), 0u)
        << fatal_message;
    EXPECT_EQ(g_log.size(), 2u);
}

// The name a slot no name reaches takes is ours, written by the start-up, so nothing stands in
// for it: a chunk that names all eight slots and keeps the second slot, then the value-only
// layout, which gives every slot the default name, and a layout whose slot switch is off, which
// gives it slots 6 and 7 again.
TEST_F(LevelSetupChunks, SkyDefaultTextureNameIsOurs) {
    g_chunk_seen = note_sky;
    sky_name_counts_put();
    ResourceFile f;
    Bytes v6;
    v6.f32v(3.f);
    for (const char* n : {"p", "q", "r", "s", "t", "u", "v", "w"}) v6.str(n);
    v6.u32v(1);  // second-slot switch on
    add_chunk(f, "SKYB", 6, v6, {0, 0, 0});
    add_chunk(f, "SKYB", 1, Bytes{}, {0, 0, 0});
    Bytes off = v6;
    off.b[off.b.size() - 4] = 0;  // the same chunk with the second-slot switch off
    add_chunk(f, "SKYB", 6, off, {0, 0, 0});
    serve({{"L.BIN", f.with_end()}});
    run_main([](CpuContext& ctx, u32) {
        boot(ctx);
        entry::chunk_end_hook.set(CHUNK_END);
        gcall<entry::resource_file_load>(ctx, path_at("L.BIN", 0), 0u);
    });
    EXPECT_EQ(fatal_message, "");
    const std::vector<std::string> want = {
        "v1 0 0 0 value 3 names p q r s t u v w switch 1 shares 0 0 0 v2 1 1 1",
        with_default("v1 0 0 0 value 0 names dflt dflt dflt dflt dflt dflt dflt dflt switch 1 shares 0 0 0 v2 1 1 1"),
        with_default("v1 0 0 0 value 3 names p q r s t u dflt dflt switch 0 shares 0 0 0 v2 1 1 1")};
    EXPECT_EQ(g_log, want);
}

TEST_F(LevelSetupChunks, SkyNameCountOutsideTheLayoutsStops) {
    sky_name_counts_put();
    wr32(image_data_stand_in(entry::sky_name_counts) + 4 * 6, 5);
    ResourceFile f;
    add_chunk(f, "SKYB", 6, Bytes{}.f32v(2.f).str("x").u32v(0), {0, 0, 0});
    serve({{"L.BIN", f.with_end()}});
    run_main([](CpuContext& ctx, u32) {
        boot(ctx);
        gcall<entry::resource_file_load>(ctx, path_at("L.BIN", 0), 0u);
    });
    EXPECT_EQ(fatal_message, "sky chunk: the image's name count table gives version 6 5 names, where only 0, 6, 7 or 8 can be");
}

// ---- "FRAG" and "GISN" ------------------------------------------------------------------------
std::map<u32, u32> g_frag_defs;

TEST_F(LevelSetupChunks, FragmentDefinitionsAndTheSpatialNodeTable) {
    g_frag_defs.clear();
    // After each spatial-node chunk: the table's node count, and each node array it held.
    static std::vector<u32> arrays;
    arrays.clear();
    g_chunk_seen = [](CpuContext&, u32 tag) {
        if (tag != chunk_tag("GISN")) return;
        note("nodes " + str(rd32(entry::gisn_table)));
        arrays.push_back(rd32(entry::gisn_table + 4));
    };
    ResourceFile f;
    add_chunk(f, "FRAG", 0, Bytes{}.u32v(42).u32v(2).u32v(1).f32v(1.f).f32v(2.f).f32v(3.f).u32v(4).u32v(5)
                                .u32v(6).f32v(7.f).f32v(8.f).f32v(9.f).u32v(10).u32v(11), {}, 1);
    add_chunk(f, "FRAG", 0, Bytes{}.u32v(42).u32v(0));               // known key
    add_chunk(f, "FRAG", 0, Bytes{}.u32v(43).u32v(0));               // no elements
    add_chunk(f, "FRAG", 0, Bytes{}.u32v(44).u32v(0x10000000));      // more elements than the chunk
    std::vector<u32> gisn_head(25, 0);
    gisn_head[0] = 2;
    for (u32 w = 0; w < 24; ++w) gisn_head[1 + w] = 1000 + w;
    add_chunk(f, "GISN", 3, Bytes{}.u32v(0xBAD).raw(48, 0x5A), gisn_head);
    gisn_head[0] = 1;
    add_chunk(f, "GISN", 0, Bytes{}.raw(24, 0x6B), gisn_head);
    gisn_head[0] = 0;
    add_chunk(f, "GISN", 0, Bytes{}, gisn_head);   // no nodes: the table stays
    gisn_head[0] = 5;
    add_chunk(f, "GISN", 4, Bytes{}.raw(120, 0), gisn_head);  // a later version
    load_one(f, [](CpuContext& c) {
        gcall<entry::frag_table_init>(c);
        guest_fill(entry::gisn_table, 0, 112);
    }, [](CpuContext& c) {
        note("sets " + std::to_string(entry::frag_set_count.get()));
        for (const u32 key : {42u, 43u, 44u}) g_frag_defs[key] = gcall<entry::frag_set_find>(c, key);
    });
    for (const u32 key : {42u, 43u, 44u}) {
        ASSERT_NE(g_frag_defs[key], 0u) << key;
        EXPECT_EQ(rd32(g_frag_defs[key]), key);
    }

    const u32 d = g_frag_defs[42];
    EXPECT_EQ(rd8(d + 12), 1) << "the header's flag";
    ASSERT_EQ(rd32(d + 4), 2u);
    const u32 e = rd32(d + 8);
    EXPECT_EQ(rd32(e), 1u);
    EXPECT_EQ(rdf(e + 8), 2.f);
    EXPECT_EQ(rd32(e + 16), 4u);
    EXPECT_EQ(rd32(e + 24 + 20), 11u);
    EXPECT_EQ(rd32(g_frag_defs[43] + 8), 0u);
    EXPECT_EQ(rd32(g_frag_defs[44] + 4), 0u);

    EXPECT_EQ(g_log, (std::vector<std::string>{"nodes 2", "nodes 1", "nodes 1", "nodes 1", "sets 3"}))
        << "the second table replaces the first; an empty one and a later version keep it; the known key makes no set";
    EXPECT_EQ(rd32(entry::gisn_table), 1u);
    EXPECT_EQ(rd8(rd32(entry::gisn_table + 4)), 0x6B);
    EXPECT_EQ(rd32(entry::gisn_table + 16), 1000u);
    EXPECT_EQ(rd32(entry::gisn_table + 16 + 4 * 23), 1023u);
    const std::vector<u32> live = heap_live_blocks();
    ASSERT_EQ(arrays.size(), 4u);
    EXPECT_EQ(arrays[2], arrays[1]) << "an empty table keeps the array";
    EXPECT_EQ(arrays[3], arrays[1]) << "a later version keeps the array";
    EXPECT_TRUE(std::find(live.begin(), live.end(), arrays[1]) != live.end());
    // The first node array is given back: it is no live block, or the heap handed its block out
    // again for the second (which it does only with a block given back).
    EXPECT_TRUE(arrays[0] == arrays[1] || std::find(live.begin(), live.end(), arrays[0]) == live.end());
}

// ---- "CRNA" and "BLUE" ------------------------------------------------------------------------
// After each render-effect chunk, the placed sprite table's slot count; after the load, every
// slot as the file filled it and the texture its sprite record took over ("-" for no record).
void note_sprite_slots(CpuContext&, u32 tag) {
    if (tag == chunk_tag("CRNA")) note("slots " + str(rd32(entry::placed_sprite_table)));
}
void note_sprites(CpuContext&) {
    const u32 t = entry::placed_sprite_table;
    for (u32 i = 0; i < rd32(t); ++i) {
        const u32 e = rd32(t + 8) + 56 * i;
        const i32 handle = (i32)rd32(e + 52);
        const u32 rec = handle == -1 ? 0u : fx_pool_record_of(rd32(entry::fx_pool_global), handle);
        char b[128];
        std::snprintf(b, sizeof b, "slot %u %u %d %g %g %g %X record %s", rd32(e), rd32(e + 12), (i32)rd32(e + 16), (double)rdf(e + 20),
                      (double)rdf(e + 24), (double)rdf(e + 44), rd32(e + 48),
                      rec == 0 ? "-" : std::to_string((i32)get(rec, sprec::texture)).c_str());
        note(b);
    }
}
// A name-registry stream holding one type of this key and no entries.
Bytes registry_of(u32 key) { return Bytes{}.u32v(0).u32v(1).u32v(key).u32v(0).str("t"); }
constexpr u32 REFUSED_TYPE = 0x1111, LOADED_TYPE = 0x2222;

TEST_F(LevelSetupChunks, RenderEffectEntriesAndTheNameRegistryChunk) {
    g_chunk_seen = note_sprite_slots;
    auto entry_bytes = [](u32 v, u32 first, i32 resource, float value) {
        Bytes b;
        if (v >= 1) b.raw(12, 0xAA);
        b.u32v(first).u32v(2).u32v(3).u32v(4).u32v((u32)resource);
        b.f32v(1.f).f32v(2.f).f32v(3.f).f32v(4.f).f32v(5.f).f32v(6.f).u32v(0x80000001);
        if (v >= 2) b.str("name");
        if (v >= 3) b.u32v(0xBB);
        if (v >= 4) b.f32v(value);
        return b;
    };
    ResourceFile f;
    Bytes v4;
    v4.u32v(0xCC);
    for (const Bytes& e : {entry_bytes(4, 10, 1, 0.5f), entry_bytes(4, 11, -1, 0.25f)}) v4.b.insert(v4.b.end(), e.b.begin(), e.b.end());
    add_chunk(f, "CRNA", 4, v4, {2});
    Bytes v0 = entry_bytes(0, 12, 9, 0.f);  // index 9 is past the name map: 0
    add_chunk(f, "CRNA", 0, v0, {1});
    add_chunk(f, "CRNA", 0, Bytes{}, {0});
    add_chunk(f, "CRNA", 0, entry_bytes(0, 13, 0, 0.f), {(u32)-1});  // a negative count
    add_chunk(f, "BLUE", 1, registry_of(REFUSED_TYPE));  // another version: refused
    add_chunk(f, "BLUE", 0, registry_of(LOADED_TYPE));
    load_one(f, [](CpuContext& c) {
        call_guest(c, registry_root_static, 1, 0xFFFF);
        gcall<entry::fx_pool_init>(c);
        gcall<entry::placed_sprites_init>(c);
        const u32 map = AREA + 0x300;
        wr32(map, 500);
        wr32(map + 4, 501);
        entry::idmap_local_table.set(map);
        entry::idmap_local_count.set(2);
        entry::registry_load_handle.set(-1);
    }, [](CpuContext& c) {
        note_sprites(c);
        for (const u32 key : {REFUSED_TYPE, LOADED_TYPE})
            note("type " + str(key) + " " + str(gcall<entry::root_table_find>(c, u32{entry::registry_root}, key) != 0 ? 1u : 0u));
        note("handle " + std::to_string(entry::registry_load_handle.get()));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"slots 2", "slots 3", "slots 3", "slots 3",  // the negative count adds none
                                               "slot 10 4 501 0.5 1 6 80000001 record 501", "slot 11 4 -1 0.25 1 6 80000001 record -",
                                               "slot 12 4 0 0 1 6 80000001 record 0", "type 4369 0", "type 8738 1", "handle -1"}));
}

// A property whose value count runs past its chunk is refused before a pool node is taken for
// it: the load stops there with its line in the log, and the next chunk is read as before.
TEST_F(LevelSetupChunks, ARegistryValueCountPastItsChunkTakesNoNodes) {
    ResourceFile f;
    // One type with one entry whose one property (format 5) announces 0xFFFF values; none follow.
    add_chunk(f, "BLUE", 0, Bytes{}.u32v(0).u32v(1).u32v(REFUSED_TYPE).u32v(1).str("t").u32v(5).u32v(7).u32v(0).str("e").u32v(1)
                                .u32v(9).str("p").str("q").u32v(0).u32v(0).u32v(0xFFFF));
    add_chunk(f, "BLUE", 0, registry_of(LOADED_TYPE));
    load_one(f, [](CpuContext& c) {
        call_guest(c, value_pool_static, 1, 0xFFFF);
        call_guest(c, registry_root_static, 1, 0xFFFF);
        entry::registry_load_handle.set(-1);
    }, [](CpuContext& c) {
        for (const u32 key : {REFUSED_TYPE, LOADED_TYPE})
            note("type " + str(key) + " " + str(gcall<entry::root_table_find>(c, u32{entry::registry_root}, key) != 0 ? 1u : 0u));
        note("pool chunks " + str(get(u32{entry::value_pool}, fpool::first_chunk) != 0 ? 1u : 0u));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"type 4369 0", "type 8738 1", "pool chunks 0"}));
    EXPECT_TRUE(log_contains("name registry values: a length of 327675 bytes runs past the 0 bytes left of its record; not read"));
}

// Entry and property counts are held against the bytes left in the chunk before anything is
// made for them. Entries of a format without properties read nothing per property, so the
// first chunk's two counts alone would otherwise cost 110,420 table insertions; the second
// announces 0xFFFF entries with none behind them, whose reads would run on into the next chunk.
// Each refused chunk stops its own load with its line in the log and registers nothing; the next
// chunk loads as before.
TEST_F(LevelSetupChunks, RegistryCountsPastTheirChunkMakeNothing) {
    constexpr u32 PROPS_TYPE = 0x3333, ENTRIES_TYPE = 0x4444;
    ResourceFile f;
    add_chunk(f, "BLUE", 0, Bytes{}.u32v(0).u32v(1).u32v(PROPS_TYPE).u32v(2).str("t")
                                .u32v(0).u32v(7).u32v(0).str("e").u32v(0xFFFF)
                                .u32v(0).u32v(8).u32v(0).str("e").u32v(44885));
    add_chunk(f, "BLUE", 0, Bytes{}.u32v(0).u32v(1).u32v(ENTRIES_TYPE).u32v(0xFFFF).str("t"));
    add_chunk(f, "BLUE", 0, registry_of(LOADED_TYPE));
    load_one(f, [](CpuContext& c) {
        call_guest(c, value_pool_static, 1, 0xFFFF);
        call_guest(c, registry_root_static, 1, 0xFFFF);
        entry::registry_load_handle.set(-1);
    }, [](CpuContext& c) {
        for (const u32 key : {PROPS_TYPE, ENTRIES_TYPE, LOADED_TYPE})
            note("type " + str(key) + " " + str(gcall<entry::root_table_find>(c, u32{entry::registry_root}, key) != 0 ? 1u : 0u));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"type 13107 0", "type 17476 0", "type 8738 1"}));
    EXPECT_TRUE(log_contains("name registry properties: a length of 1310700 bytes runs past the 20 bytes left of its record; not read"));
    EXPECT_TRUE(log_contains("name registry entries: a length of 1310700 bytes runs past the 4 bytes left of its record; not read"));
}

// ---- Draw-list chunks -------------------------------------------------------------------------
constexpr u32 EARLIER = AREA + 0x1000, TREE = AREA + 0x2000, EMOD = AREA + 0x2400;

class DrawListChunks : public LevelSetupChunks {
protected:
    void SetUp() override {
        LevelSetupChunks::SetUp();
        // A real run: emod_registry_acquire logs once and goes on with 0 here: the chunk loads no record.
        stand_in_placeholder("emod_registry_acquire", [](CpuContext& c, u32) {
            note("acquire " + text_at(c.a0()));
            guest_fill(EMOD, 0, 20);
            wr32(entry::emod_registry, 1u);  // the image's routine counts the record in its registry
            c.v0() = EMOD;
        });
        // A real run: emod_object_construct, drawlist_new_box_tree and drawlist_prepare_links log
        // once and go on with 0 here.
        stand_in_placeholder("emod_object_construct", [](CpuContext& c, u32) {
            const u32 blob = rd32(c.a1());
            note("object " + str(c.a2()) + " " + str(rd32(blob)));
        });
        stand_in_placeholder("drawlist_new_box_tree", [](CpuContext& c, u32) {
            guest_fill(TREE, 0, drawlist_box_tree::size);
            set(c.a0(), drawlist::box_tree, TREE);
            c.v0() = TREE;
        });
        stand_in_placeholder("drawlist_prepare_links", [](CpuContext&, u32) { note("prepare"); });
    }
    // The module's entries, made for an earlier record of `g_module_entries` elements (none: the
    // first record the chunks register makes them).
    static inline u32 g_module_entries = 2;
    static void start(CpuContext& c) {
        guest_fill(entry::zone_set, 0, drawlist::size);
        if (g_module_entries != 0) {
            guest_fill(EARLIER, 0, 20);
            wr32(EARLIER, g_module_entries);
            gcall<entry::drawlist_attach>(c, u32{entry::zone_set}, EARLIER);
        }
        image_table_put(entry::emod_registry, {0u, 0u});  // the image's registry: no record, none current
        entry::emod_object_bytes.set(32);
        image_data_stand_in(entry::loader_remap_size); entry::loader_remap_size.set(0);
    }
};

Bytes emod_entry(u32 v, float x, u32 flag, std::vector<u32> blob) {
    Bytes b;
    b.str("entry").f32v(x).f32v(0.f).f32v(0.f).u32v(1).u32v(2).u32v(flag);
    if (v >= 7) b.u32v(0xEEEE);
    b.u32v(4 * (u32)blob.size());
    for (u32 w : blob) b.u32v(w);
    return b;
}

// The registry is the image's record, which its own acquire routine fills: where no rule finds
// it, a chunk that asks for its current record stops.
TEST_F(DrawListChunks, TheRegistryIsTheImagesRecord) {
    guest_fill(AREA, 0, 32);  // a chunk header
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::mlin_chunk_load>(ctx, AREA, 0u); }),
              "image data: emod_registry is used, but where the game image keeps it is not known");
}

TEST_F(DrawListChunks, PlacedObjectRecordWithEntriesRecordsBoxTreeAndLinks) {
    g_module_entries = 2;
    ResourceFile f;
    std::vector<u32> stps(12, 0);
    for (u32 k = 0; k < 9; ++k) stps[k] = fbits((float)k);
    stps[9] = 0x51;
    stps[10] = fbits(2.5f);
    stps[11] = 0x52;
    add_chunk(f, "STPS", 3, Bytes{}.u32v(0).u32v(1), stps);  // no current record yet
    Bytes emod;
    emod.str("level_objects");
    for (const Bytes& e : {emod_entry(7, 1.f, 0x12, {}), emod_entry(7, 2.f, 0x10, {0xC0FFEE, 7}), emod_entry(7, 3.f, 0, {9})})
        emod.b.insert(emod.b.end(), e.b.begin(), e.b.end());
    add_chunk(f, "EMOD", 7, emod, {3});  // three entries; the module has two
    add_chunk(f, "EMOD", 6, Bytes{}.str("second"), {0});  // a record is registered already
    stps[9] = 0x61;
    add_chunk(f, "STPS", 3, Bytes{}.u32v(2).u32v(0x77), stps);
    stps[9] = 0x62;
    add_chunk(f, "STPS", 2, Bytes{}.u32v(0), stps);
    add_chunk(f, "STPS", 2, Bytes{}.u32v(0xFFFFFFFF), stps);  // no record can have this index
    // Box tree: D = 3 gives 2 leaves and 4 node-table words.
    add_chunk(f, "LBAB", 0, Bytes{}.u32v(3).f32v(1.f).f32v(2.f).f32v(3.f).f32v(4.f).f32v(5.f).f32v(6.f).raw(24, 0x3C)
                                .u32v(10).u32v(11).u32v(12).u32v(13));
    add_chunk(f, "LBAB", 0, Bytes{}.u32v(0).raw(28, 0));  // a tree exists already
    // Links: entry 0 -> 1 and 5 (no such entry); entry 1 -> none.
    add_chunk(f, "MLIN", 1, Bytes{}.u32v(2).u32v(1).u32v(5).u32v(0), {2});
    load_one(f, start);
    EXPECT_EQ(g_log, (std::vector<std::string>{"acquire level_objects", "object 8 12648430", "prepare"}))
        << "the third entry lies past the module's entries: its object is not made";

    EXPECT_EQ(rd32(EMOD), 3u);
    EXPECT_EQ(rd8(EMOD + 16), 1);
    EXPECT_EQ(rd32(rd32(EMOD + 4) + 12 * 2 + 8), 0u);
    EXPECT_EQ(rd32(rd32(EMOD + 4) + 12 * 0 + 8), 0x12u);
    ASSERT_EQ(get(entry::zone_set, drawlist::entry_count), 2u) << "the earlier record's entries stay";
    const u32 e0 = get(entry::zone_set, drawlist::entries), e1 = e0 + drawlist_entry::size;
    EXPECT_EQ(rdf(e1 + drawlist_entry::position), 2.f);
    EXPECT_EQ(get(e0, drawlist_entry::object), 0u) << "no blob, no object";
    EXPECT_NE(get(e1, drawlist_entry::object), 0u);

    // STPS: index 2 made three default records, then index 0 filled the first.
    ASSERT_EQ(rd32(EMOD + 8), 3u);
    const u32 s = rd32(EMOD + 12);
    EXPECT_EQ(rd32(s + 52 * 2), 0x61u);
    EXPECT_EQ(rd32(s + 52 * 2 + 48), 0x77u);
    EXPECT_EQ(rdf(s + 52 * 2 + 12 + 4 * 8), 8.f);
    EXPECT_EQ(rd32(s + 52 * 1), 0u);
    EXPECT_EQ(rdf(s + 52 * 1 + 4), 0.0f) << "our default";
    EXPECT_EQ(rdf(s + 52 * 1 + 12 + 16), 1.f) << "identity diagonal";
    EXPECT_EQ(rd32(s), 0x62u);

    EXPECT_EQ(get(TREE, drawlist_box_tree::node_count), 3u);
    EXPECT_EQ(rdf(TREE + drawlist_box_tree::bounds + 20), 6.f);
    EXPECT_EQ(rd8(get(TREE, drawlist_box_tree::leaves) + 23), 0x3C);
    EXPECT_EQ(get(entry::zone_set, drawlist::node_count), 4u);
    EXPECT_EQ(rd32(get(entry::zone_set, drawlist::node_table) + 12), 13u);

    ASSERT_EQ(get(e0, drawlist_entry::link_count), 1u);
    EXPECT_EQ(get(e0, drawlist_entry::link_capacity), 2u);
    EXPECT_EQ(rd32(get(e0, drawlist_entry::links)), 1u);
    EXPECT_EQ(get(e1, drawlist_entry::link_count), 0u);
    EXPECT_EQ(get(entry::zone_set, drawlist::links_valid), 1);
}

// The first record the module meets gives it one entry per element, each with no object and no
// links; a node table made again gives the old one back.
TEST_F(DrawListChunks, TheFirstRecordMakesTheEntriesAndANewNodeTableReplacesTheOld) {
    g_module_entries = 0;
    ResourceFile f;
    Bytes emod;
    emod.str("fresh");
    for (const Bytes& e : {emod_entry(7, 1.f, 0, {}), emod_entry(7, 2.f, 0, {}), emod_entry(7, 3.f, 0, {})})
        emod.b.insert(emod.b.end(), e.b.begin(), e.b.end());
    add_chunk(f, "EMOD", 7, emod, {3});
    add_chunk(f, "LBAB", 0, Bytes{}.u32v(0).raw(24, 0).u32v(21));
    load_one(f, start);
    const u32 m = entry::zone_set;
    EXPECT_EQ(get(m, drawlist::entries_created), 1);
    ASSERT_EQ(get(m, drawlist::entry_count), 3u);
    for (u32 i = 0; i < 3; ++i) {
        const u32 e = get(m, drawlist::entries) + drawlist_entry::size * i;
        EXPECT_EQ(rdf(e + drawlist_entry::position), (float)(i + 1)) << i;
        for (const u32 w : {get(e, drawlist_entry::object), get(e, drawlist_entry::links), get(e, drawlist_entry::link_count),
                            get(e, drawlist_entry::link_capacity)})
            EXPECT_EQ(w, 0u) << i;
    }
    const u32 old = get(m, drawlist::node_table);
    ASSERT_NE(old, 0u);
    EXPECT_EQ(rd32(old), 21u);
    const u32 fresh = gcall<entry::drawlist_node_table_alloc>(ctx, m, 2u);
    EXPECT_EQ(get(m, drawlist::node_table), fresh);
    EXPECT_EQ(get(m, drawlist::node_count), 2u);
    const std::vector<u32> live = heap_live_blocks();
    EXPECT_TRUE(std::find(live.begin(), live.end(), old) == live.end() || old == fresh) << "the old table is given back";
    EXPECT_TRUE(std::find(live.begin(), live.end(), fresh) != live.end());
}

// The box tree chunk knows version 0 only; its version word is signed, so a negative word is
// read like 0 and only a positive one is refused. The first chunk taken makes the tree, and its
// one node-table word tells which it was.
TEST_F(DrawListChunks, BoxTreeVersionAboveZeroIsRefused) {
    const std::vector<std::pair<u32, u32>> chunks = {{1, 11}, {0x7FFFFFFF, 12}, {0xFFFFFFFF, 13}, {0, 14}};
    ResourceFile f;
    for (const auto& [version, word] : chunks)
        add_chunk(f, "LBAB", version, Bytes{}.u32v(0).f32v(1.f).f32v(2.f).f32v(3.f).f32v(4.f).f32v(5.f).f32v(6.f).u32v(word));
    load_one(f, start);
    EXPECT_EQ(get(entry::zone_set, drawlist::box_tree), TREE);
    EXPECT_EQ(get(entry::zone_set, drawlist::node_count), 1u);
    EXPECT_EQ(rd32(get(entry::zone_set, drawlist::node_table)), 13u) << "the chunk of version -1 made the tree";
}

TEST_F(DrawListChunks, LinksWithoutARecordOrOfAnotherCountAreNotKept) {
    g_module_entries = 2;
    ResourceFile f;
    add_chunk(f, "MLIN", 1, Bytes{}.u32v(1).u32v(1), {1});  // no current record
    add_chunk(f, "EMOD", 6, Bytes{}.str("r").raw(0, 0), {0});
    add_chunk(f, "MLIN", 1, Bytes{}.u32v(1).u32v(1).u32v(1).u32v(0).u32v(1).u32v(0), {3});  // count matches nothing
    add_chunk(f, "MLIN", 1, Bytes{}.u32v(0x20000000).u32v(1), {2});                         // a list beyond the chunk
    load_one(f, start);
    const u32 e0 = get(entry::zone_set, drawlist::entries);
    EXPECT_EQ(get(e0, drawlist_entry::link_count), 0u);
    EXPECT_EQ(get(e0, drawlist_entry::links), 0u);
    EXPECT_EQ(get(entry::zone_set, drawlist::links_valid), 1);
}
}  // namespace

}  // namespace resources_level_setup_chunks_test
