// The resource loader over real files: the chunk loop, the dispatcher's tag table and fixed
// parts, the hooks, the abort request, nesting, the progress display, and files whose chunk
// lengths are wrong. The chunks go to their real handlers; what each handler left in its module
// (the font slots, the spatial node table, the cue registry, the level's name record and the
// scene lights) shows which fixed part it got and where in the file its payload started.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/resources/world/entries.h"
#include "game/resources/anim/entries.h"
#include "game/resources/display/entries.h"
#include "game/resources/sound/entries.h"
#include "game/render/lighting/entries.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "tests/platform/coded_file.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/image_table.h"

namespace resources_chunk_loop_test {

namespace {
using namespace loader_test;

std::vector<std::string> g_calls;  // hooks and display, in order
std::vector<u32> g_results;        // what the loads returned
std::function<void(CpuContext&)> g_at_end;  // extra work of the chunk-end hook
u32 g_end_hook_result = 1;
bool g_hook_reads = false;

std::string tag_text(u32 t) {
    if (t == 0) return "0";
    return std::string{(char)t, (char)(t >> 8), (char)(t >> 16), (char)(t >> 24)};
}
u32 fbits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}
// The name hash of the game's paths and names.
u32 name_hash(const std::string& s) {
    u32 h = 0;
    for (char ch : s) {
        u8 c = (u8)ch;
        if (c >= 'A' && c <= 'Z') c = (u8)(c + 32);
        if (c == '\\') c = '/';
        h = h * 31 + c;
    }
    return h;
}
std::string guest_text(u32 a, u32 max = 256) {
    std::string s;
    for (u32 i = 0; a != 0 && i < max && rd8(a + i) != 0; ++i) s.push_back((char)rd8(a + i));
    return s;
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
    Bytes& field(const std::string& s, u32 size) {  // a text in a fixed field
        for (u32 i = 0; i < size; ++i) b.push_back(i < s.size() ? (u8)s[i] : 0);
        return *this;
    }
    Bytes& str(const std::string& s) { return field(s, ((u32)s.size() + 4) / 4 * 4); }  // padded to 4, with its zero
    Bytes& raw(u32 n, u8 v) {
        b.insert(b.end(), n, v);
        return *this;
    }
};

// A chunk: tag, length (the true one unless given), the fixed words behind them, the payload.
// Returns the chunk's offset.
u32 put_chunk(ResourceFile& f, const char (&tag)[5], const std::vector<u32>& fixed, const Bytes& p, u32 length = 0) {
    const u32 at = (u32)f.bytes.size();
    f.word(chunk_tag(tag));
    f.word(length != 0 ? length : 8 + 4 * (u32)fixed.size() + (u32)p.b.size());
    for (u32 w : fixed) f.word(w);
    f.bytes.insert(f.bytes.end(), p.b.begin(), p.b.end());
    return at;
}

// ---- Valid chunks of the handled tags -----------------------------------------------------------
// "FONT" version 3 without pages.
u32 font_chunk(ResourceFile& f, const std::string& name, float height, u32 length = 0) {
    return put_chunk(f, "FONT", {3, 0}, Bytes{}.field(name, font::name_size).f32v(height).u32v(0), length);
}
// "GISN" version 0: `count` nodes, the 24 parameter words `param0`, `param0` + 1, ..., then the
// node bytes.
u32 gisn_param(u32 param0, u32 w) { return param0 + w; }
u32 gisn_chunk(ResourceFile& f, u32 count, u32 param0, const std::vector<u8>& nodes, u32 length = 0) {
    std::vector<u32> fixed{0, 0, count};
    for (u32 w = 0; w < 24; ++w) fixed.push_back(gisn_param(param0, w));
    Bytes p;
    p.b = nodes;
    return put_chunk(f, "GISN", fixed, p, length);
}
std::vector<u8> node_bytes(u32 n, u8 seed) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = (u8)(seed + 3 * i);
    return v;
}
// "DLLN" version 2: a line with its sound key and subtitle, then `tail` bytes no reader takes.
u32 line_chunk(ResourceFile& f, const std::string& name, u32 key, const std::string& subtitle, u32 tail = 0, u32 length = 0) {
    Bytes p;
    p.str(name).u32v(5).u32v(0).u32v(key).u32v(6).f32v(1.5f).u32v((u32)subtitle.size());
    for (char c : subtitle) p.u16v((u8)c);
    return put_chunk(f, "DLLN", {2, 0}, p.raw(tail, 0xEE), length);
}
// "SBSN" version 5 without zones: one level name and the chunk's extra word.
u32 zone_chunk(ResourceFile& f, const std::string& name, float value, u32 extra) {
    return put_chunk(f, "SBSN", {5, 0, 0, extra}, Bytes{}.u32v(1).f32v(value).str(name).u32v(0x20));
}
// "LITE" version 0 without lights: vector a in the fixed part; the colour, vector b and the
// flag word in the payload.
struct Lite {
    float a0;
    u32 b0, flag;
};
u32 lite_chunk(ResourceFile& f, Lite l, u32 count = 0, u32 extra_payload = 0) {
    Bytes p;
    p.f32v(1.0f).f32v(0.5f).f32v(0.0f).u32v(l.b0).u32v(l.b0 + 1).u32v(l.b0 + 2).u32v(l.flag).raw(extra_payload, 0);
    return put_chunk(f, "LITE", {0, 0, count, fbits(l.a0), fbits(0.25f), fbits(0.5f)}, p);
}
// "FNFO" layout 0: the byte total, and (flag 1) the language companion loaded first.
u32 info_chunk(ResourceFile& f, u32 total, bool companion) { return put_chunk(f, "FNFO", {0, companion ? 1u : 0u}, Bytes{}.u32v(total)); }

// ---- What the handlers left --------------------------------------------------------------------
constexpr u32 CUE_REGISTRY = 0x08A2F300u;  // the current cue registry, empty at the start
constexpr u32 SUFFIX = 0x08A2F800u;        // the language's file suffix

struct Module {
    std::string font[2];
    float height[2] = {0, 0};
    u32 gisn_count = 0;
    std::vector<u32> gisn_params;
    std::vector<u8> gisn_nodes;
    u32 zone_value = 0;
    std::string zone_name;
    float zone_float = 0;
    u32 light_a0 = 0, light_b[3] = {0, 0, 0};
    i32 light_flag = 0, light_count = -1;
};
Module module_state() {
    Module m;
    for (u32 i = 0; i < 2; ++i)
        if (const u32 f = rd32(entry::font_table + 4 * i)) {
            m.font[i] = guest_text(f + font::name);
            m.height[i] = get(f, font::height);
        }
    m.gisn_count = rd32(entry::gisn_table);
    for (u32 w = 0; w < 24; ++w) m.gisn_params.push_back(rd32(entry::gisn_table + 16 + 4 * w));
    if (const u32 nodes = rd32(entry::gisn_table + 4); nodes != 0 && m.gisn_count < 16) {
        m.gisn_nodes.resize(24 * m.gisn_count);
        guest_read_bytes(nodes, m.gisn_nodes.data(), (u32)m.gisn_nodes.size());
    }
    m.zone_value = entry::zone_value.get();
    m.zone_name = guest_text(rd32(entry::level_name_record));
    m.zone_float = rdf(entry::level_name_record + 16);
    m.light_a0 = rd32(entry::scene_light_vector_a);
    for (u32 i = 0; i < 3; ++i) m.light_b[i] = rd32(entry::scene_light_vector_b + 4 * i);
    m.light_flag = entry::scene_light_flag.get();
    m.light_count = entry::light_record_count.get();
    return m;
}
// The line the current cue registry holds under `name`: its sound key and subtitle ("-" for no
// line).
std::string line_of(CpuContext& ctx, const std::string& name) {
    const u32 l = gcall<entry::cue_registry_find_element>(ctx, CUE_REGISTRY, name_hash(name));
    if (l == 0) return "-";
    std::string s = std::to_string(get(l, cueelem::sound_key)) + " ";
    if (const u32 units = get(l, cueelem::subtitle))
        for (u32 i = 0; rd16(units + 2 * i) != 0 && i < 64; ++i) s.push_back((char)rd16(units + 2 * i));
    return s;
}

void unknown_hook(CpuContext& ctx, u32) {
    g_calls.push_back("unknown " + tag_text(rd32(ctx.a0())));
    if (g_hook_reads) gcall<entry::chunk_read_payload>(ctx, ctx.a1(), ctx.a0(), 16u);
    ctx.v0() = 0;
}
void begin_hook(CpuContext& ctx, u32) {
    g_calls.push_back("begin");
    ctx.v0() = 0;
}
void end_hook(CpuContext& ctx, u32) {
    g_calls.push_back("end " + tag_text(entry::current_chunk_tag.get()));
    if (g_at_end) g_at_end(ctx);
    ctx.v0() = g_end_hook_result;
}

class ChunkLoopTest : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        use_real_heap();
        // The image's font-name format, in place of the image: the file's name alone.
        image_text_put(entry::font_name_format, "%s");
        g_calls.clear();
        g_results.clear();
        g_at_end = nullptr;
        g_end_hook_result = 1;
        g_hook_reads = false;
        register_double(HOOK_UNKNOWN, unknown_hook);
        register_double(HOOK_BEGIN, begin_hook);
        register_double(HOOK_END, end_hook);
    }
};

// From the test's main thread: the loader booted and an empty cue registry current (the light
// colour scale is the start-up's, ours).
void boot_modules(CpuContext& ctx) {
    boot(ctx);
    guest_fill(CUE_REGISTRY, 0, cuereg::size);
    entry::cue_registry_current.set(CUE_REGISTRY);
}

u32 load(CpuContext& ctx, const std::string& name, u32 slot = 0) {
    return gcall<entry::resource_file_load>(ctx, path_at(name, slot), 0u);
}
u32 handles_in_use() { return rd32(entry::handle_pool + 12); }

// ---- A well-formed file -------------------------------------------------------------------------
// File k's chunks: every handled one carries values of its own, so that each file's effects can
// be told apart from the other's.
struct Walk {
    ResourceFile file;
    std::vector<u8> nodes;
};
Walk walk_file(u32 k) {
    Walk w;
    ResourceFile& f = w.file;
    font_chunk(f, "Walk" + std::to_string(k) + ".fnt", 1.5f + (float)k);
    w.nodes = node_bytes(24, (u8)(0x40 + k));
    gisn_chunk(f, 1, 1000 + 100 * k, w.nodes);
    f.chunk("ENTT", 32, 0);   // read and passed over
    f.chunk("ZZZZ", 16, 84);  // unknown, no hook: skipped by its length
    f.chunk("PADD", 16, 8);
    // Bytes its reader leaves behind: the outer stream still starts the next chunk at its end.
    line_chunk(f, "line" + std::to_string(k), 0xDA70 + k, "ok" + std::to_string(k), 8);
    zone_chunk(f, "zone" + std::to_string(k) + ".lvl", 0.25f + (float)k, 0x55 + k);
    lite_chunk(f, {0.125f + (float)k, 7 + 10 * k, 1 - k});
    return w;
}
std::vector<Module> g_walk_modules;
std::vector<std::string> g_walk_lines;

void walk_main(CpuContext& ctx, u32) {
    boot_modules(ctx);
    entry::file_begin_hook.set(HOOK_BEGIN);
    entry::chunk_end_hook.set(HOOK_END);
    for (const char* name : {"WALK.BIN", "WALKNOEND.BIN"}) {
        g_results.push_back(load(ctx, name));
        g_results.push_back((u32)loader_depth());
        g_results.push_back((u32)entry::chunk_loop_count.get());
        g_results.push_back(handles_in_use());
        g_walk_modules.push_back(module_state());
    }
    for (const char* line : {"line0", "line1"}) g_walk_lines.push_back(line_of(ctx, line));
}

TEST_F(ChunkLoopTest, WalksEveryChunkToItsHandlerWithItsFixedPart) {
    g_walk_modules.clear();
    g_walk_lines.clear();
    const Walk w0 = walk_file(0), w1 = walk_file(1);
    serve({{"WALK.BIN", w0.file.with_end()}, {"WALKNOEND.BIN", w1.file.bytes}});
    run_main(walk_main);
    ASSERT_EQ(fatal_message, "");

    // Both files (with and without the end word) load alike and leave the loader idle.
    EXPECT_EQ(g_results, (std::vector<u32>{1, 0xFFFFFFFFu, 0, 0, 1, 0xFFFFFFFFu, 0, 0}));
    const std::vector<std::string> hooks = {"begin",    "end FONT", "end GISN", "end ENTT", "end ZZZZ", "end PADD",
                                            "end DLLN", "end SBSN", "end LITE", "end LITE"};
    std::vector<std::string> both = hooks;
    both.insert(both.end(), hooks.begin(), hooks.end());
    EXPECT_EQ(g_calls, both);

    // Each handler read its fixed part from the buffer and its payload from the first byte
    // behind that part, to the chunk's last byte.
    ASSERT_EQ(g_walk_modules.size(), 2u);
    for (u32 k = 0; k < 2; ++k) {
        SCOPED_TRACE("file " + std::to_string(k));
        const Module& m = g_walk_modules[k];
        EXPECT_EQ(m.font[k], "Walk" + std::to_string(k));
        EXPECT_EQ(m.height[k], 1.5f + (float)k);
        EXPECT_EQ(m.gisn_count, 1u);
        std::vector<u32> params;
        for (u32 i = 0; i < 24; ++i) params.push_back(gisn_param(1000 + 100 * k, i));
        EXPECT_EQ(m.gisn_params, params) << "all of the 116-byte fixed part";
        EXPECT_EQ(m.gisn_nodes, (k == 0 ? w0 : w1).nodes) << "one node filling the chunk to its end";
        EXPECT_EQ(g_walk_lines[k], std::to_string(0xDA70 + k) + " ok" + std::to_string(k));
        EXPECT_EQ(m.zone_name, "zone" + std::to_string(k) + ".lvl");
        EXPECT_EQ(m.zone_float, 0.25f + (float)k);
        EXPECT_EQ(m.zone_value, 0x55u + k);
        EXPECT_EQ(m.light_a0, fbits(0.125f + (float)k));
        EXPECT_EQ(m.light_b[0], 7 + 10 * k);
        EXPECT_EQ(m.light_b[2], 9 + 10 * k);
        EXPECT_EQ(m.light_flag, k == 0 ? 1 : 0);
        EXPECT_EQ(m.light_count, 0);
    }
    EXPECT_EQ(g_walk_modules[1].font[0], "Walk0") << "the first file's font keeps its slot";
}

// ---- Counts measured against what is left of the chunk ---------------------------------------------
// Each chunk's count needs exactly one record more than the chunk has room for, or a count whose
// byte size wraps past 2^32 to what the chunk holds; the last one fits exactly. A refused chunk
// takes nothing from the heap and changes nothing in its module.
struct RoomNote {
    std::string tag;
    u32 gisn_count, light_a0;
    std::string font;
    size_t live_blocks;
};
std::vector<RoomNote> g_room;

void room_main(CpuContext& ctx, u32) {
    boot_modules(ctx);
    entry::chunk_end_hook.set(HOOK_END);
    g_at_end = [](CpuContext&) {
        const Module m = module_state();
        g_room.push_back({tag_text(entry::current_chunk_tag.get()), m.gisn_count, m.light_a0, m.font[0], heap_live_blocks().size()});
    };
    g_results.push_back(load(ctx, "ROOM.BIN"));
}

TEST_F(ChunkLoopTest, CountsAreMeasuredAgainstTheBytesLeftInTheChunk) {
    g_room.clear();
    ResourceFile f;
    gisn_chunk(f, 2, 0, node_bytes(47, 1));           // two nodes, one byte short
    gisn_chunk(f, 0x40000001u, 0, node_bytes(24, 1));  // 24 * count wraps to 24
    lite_chunk(f, {2.0f, 0, 0}, 1, 107);              // one light, one byte short
    // One page record, one byte short.
    put_chunk(f, "FONT", {3, 0}, Bytes{}.field("Short", font::name_size).f32v(1.0f).u32v(1).raw(123, 0));
    gisn_chunk(f, 1, 0, node_bytes(24, 1));            // exactly one node
    serve({{"ROOM.BIN", f.with_end()}});
    run_main(room_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_results, std::vector<u32>{1});
    ASSERT_EQ(g_room.size(), 6u);  // five chunks and the end word
    const size_t live = g_room[0].live_blocks;
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(g_room[i].tag + " " + std::to_string(i));
        EXPECT_EQ(g_room[i].gisn_count, 0u);
        EXPECT_EQ(g_room[i].light_a0, 0u);
        EXPECT_EQ(g_room[i].font, "");
        EXPECT_EQ(g_room[i].live_blocks, live);
    }
    EXPECT_EQ(g_room[4].tag, "GISN");
    EXPECT_EQ(g_room[4].gisn_count, 1u);
    EXPECT_GT(g_room[4].live_blocks, live) << "the node array";
}

// ---- Chunks whose length cannot be right ----------------------------------------------------------
// Each file: a first scene-light chunk, the bad chunk, a second scene-light chunk. Where the bad
// chunk's tag has a handler, its body is one that handler would take.
struct Hostile {
    const char* what;
    char tag[5];
    u32 length;
};
const Hostile kHostile[] = {
    {"shorter than its fixed part", "FONT", 12},
    {"shorter than a long fixed part", "GISN", 100},
    {"length of 2 GB", "FONT", 0x80000000u},
    {"length near 4 GB", "FONT", 0xFFFFFFF0u},
    {"past the end of the file", "GISN", 116 + 24 + 1000},
    {"unknown tag shorter than a header", "ZZZZ", 8},
    {"unknown tag of 2 GB", "ZZZZ", 0x80000010u},
    {"passed-over tag past the end", "ENTT", 0x00100000u},
    {"own-stream tag past the end", "DLLN", 0x1000},
};
std::vector<std::vector<std::string>> g_hostile_calls;
std::vector<u32> g_hostile_lights, g_hostile_ends;
std::vector<Module> g_hostile_modules;
std::string g_hostile_line;

void hostile_main(CpuContext& ctx, u32) {
    boot_modules(ctx);
    entry::chunk_end_hook.set(HOOK_END);
    for (size_t i = 0; i < std::size(kHostile); ++i) {
        g_calls.clear();
        guest_fill(entry::scene_light_vector_a, 0, 12);
        const u32 at = path_at("BAD" + std::to_string(i) + ".BIN", 0);
        g_results.push_back(gcall<entry::resource_file_load>(ctx, at, 0u));
        g_hostile_calls.push_back(g_calls);
        g_hostile_lights.push_back(rd32(entry::scene_light_vector_a));
        g_hostile_ends.push_back((u32)loader_depth());
        g_hostile_modules.push_back(module_state());
    }
    g_hostile_line = line_of(ctx, "bad");
}

TEST_F(ChunkLoopTest, ChunkLengthsThatCannotBeRightEndTheFileBeforeAnyHandler) {
    std::vector<std::pair<std::string, std::vector<u8>>> files;
    for (size_t i = 0; i < std::size(kHostile); ++i) {
        const Hostile& h = kHostile[i];
        ResourceFile f;
        lite_chunk(f, {1.0f + (float)i, 0, 0});
        const std::string tag = h.tag;
        if (tag == "FONT")
            font_chunk(f, "Bad", 1.0f, h.length);
        else if (tag == "GISN")
            gisn_chunk(f, 1, 0, node_bytes(24, 1), h.length);
        else if (tag == "DLLN")
            line_chunk(f, "bad", 1, "no", 0, h.length);
        else
            f.chunk(tag == "ZZZZ" ? "ZZZZ" : "ENTT", tag == "ZZZZ" ? 16 : 32, 0, h.length);
        lite_chunk(f, {100.0f, 0, 0});
        files.push_back({"BAD" + std::to_string(i) + ".BIN", f.with_end()});
    }
    g_hostile_calls.clear();
    g_hostile_lights.clear();
    g_hostile_ends.clear();
    g_hostile_modules.clear();
    serve(files);
    run_main(hostile_main);
    ASSERT_EQ(fatal_message, "");
    for (size_t i = 0; i < std::size(kHostile); ++i) {
        SCOPED_TRACE(kHostile[i].what);
        EXPECT_EQ(g_results[i], 1u);  // the caller still hears success
        EXPECT_EQ(g_hostile_lights[i], fbits(1.0f + (float)i)) << "the first chunk only";
        const std::string bad = "end " + std::string(kHostile[i].tag);
        EXPECT_EQ(g_hostile_calls[i], (std::vector<std::string>{"end LITE", bad, bad}));
        EXPECT_EQ(g_hostile_ends[i], 0xFFFFFFFFu);
        EXPECT_EQ(g_hostile_modules[i].font[0], "");
        EXPECT_EQ(g_hostile_modules[i].gisn_count, 0u);
    }
    EXPECT_EQ(g_hostile_line, "-");
    EXPECT_EQ(log_count("file read stopped"), std::size(kHostile));
    EXPECT_EQ(log_count("ended early"), std::size(kHostile));
}

// ---- Hooks, the abort request and nesting -----------------------------------------------------------
bool g_abort_after_gisn = false;
std::string g_abort_stop;  // the stop of a load where the abort byte is not known
std::vector<u32> g_hook_lights;
u32 g_nested_nodes = 0, g_nested_total = 0;

void hooks_main(CpuContext& ctx, u32) {
    boot_modules(ctx);
    entry::chunk_end_hook.set(HOOK_END);
    gcall<entry::unknown_chunk_hook_set>(ctx, HOOK_UNKNOWN);
    // An unknown tag handed to the hook: read by the hook or by the dispatcher, the next chunk
    // is found either way.
    for (bool reads : {true, false}) {
        g_hook_reads = reads;
        guest_fill(entry::scene_light_vector_a, 0, 12);
        g_results.push_back(load(ctx, "UNKNOWN.BIN"));
        g_hook_lights.push_back(rd32(entry::scene_light_vector_a));
    }
    g_calls.push_back("--");
    // Only bit 0 of the chunk-end hook's answer keeps the loop going.
    g_end_hook_result = 2;
    guest_fill(entry::scene_light_vector_a, 0, 12);
    g_results.push_back(load(ctx, "UNKNOWN.BIN"));
    g_hook_lights.push_back(rd32(entry::scene_light_vector_a));
    g_end_hook_result = 1;
    g_calls.push_back("--");
    // A file loaded from inside a chunk handler (the language companion of the file-information
    // chunk); the abort is asked for after the nested file's node chunk.
    for (u32 i = 0; i < 3; ++i) wr8(SUFFIX + i, (u8)"EN"[i]);
    entry::language_index.set(2);
    wr32(entry::language_suffix_table + 8, SUFFIX);
    entry::progress_total.set(1.0f);
    guest_fill(entry::scene_light_vector_a, 0, 12);
    g_abort_after_gisn = true;
    g_at_end = [](CpuContext&) {
        if (g_abort_after_gisn && entry::current_chunk_tag.get() == chunk_tag("GISN")) {
            image_word_put(entry::load_abort_flag, 1);  // the session messages ask once, in the nested file
            g_abort_after_gisn = false;
        }
    };
    g_results.push_back(load(ctx, "OUTER.BIN"));
    g_results.push_back(entry::load_abort_flag.get());
    g_at_end = nullptr;
    g_hook_lights.push_back(rd32(entry::scene_light_vector_a));
    g_nested_nodes = rd32(entry::gisn_table);
    g_nested_total = f32_to_word(entry::progress_total.get());
    g_calls.push_back("--");
    // Files that are not resource files, and no path at all: nothing runs.
    g_results.push_back(load(ctx, "NOTRES.BIN"));
    g_results.push_back(gcall<entry::resource_file_load>(ctx, 0u, 0u));
    g_results.push_back((u32)loader_depth());
    g_results.push_back(handles_in_use());
    // Where no rule finds the image's abort byte, the chunk loop stops at its first look at it.
    image_data_unplace(entry::load_abort_flag.data);
    g_abort_stop = fatal_message_of([&] { load(ctx, "UNKNOWN.BIN"); });
}

TEST_F(ChunkLoopTest, HooksAbortAndNestedFiles) {
    g_hook_lights.clear();
    ResourceFile unknown;
    unknown.chunk("ZZZZ", 16, 24);
    lite_chunk(unknown, {5.0f, 0, 0});
    ResourceFile outer, inner;
    info_chunk(outer, 1234, true);
    lite_chunk(outer, {7.0f, 0, 0});
    gisn_chunk(inner, 1, 0, node_bytes(24, 9));
    lite_chunk(inner, {9.0f, 0, 0});
    serve({{"UNKNOWN.BIN", unknown.with_end()},
           {"OUTER.BIN", outer.with_end()},
           {"OUTER.EN", inner.with_end()},
           {"NOTRES.BIN", ResourceFile("PACKDAT!").with_end()}});
    run_main(hooks_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_results, (std::vector<u32>{1, 1, 1, 1, 0, 0, 0, 0xFFFFFFFFu, 0}));
    EXPECT_EQ(g_abort_stop, "image data: load_abort_flag is used, but where the game image keeps it is not known");
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "unknown ZZZZ", "end ZZZZ", "end LITE", "end LITE",
                           "unknown ZZZZ", "end ZZZZ", "end LITE", "end LITE", "--",
                           "unknown ZZZZ", "end ZZZZ", "--",
                           "end GISN", "end GISN", "--"}));
    // The chunk after the unknown one is handled (twice), not after a stop asked by the hook;
    // the abort asked in the nested file stops the outer file too.
    EXPECT_EQ(g_hook_lights, (std::vector<u32>{fbits(5.0f), fbits(5.0f), 0, 0}));
    EXPECT_EQ(g_nested_nodes, 1u) << "the nested file's chunk before the abort";
    // The nested file has a handle of its own: the outer chunk's word behind the nested load is
    // read from the outer file.
    EXPECT_EQ(g_nested_total, 1234u);
}

// ---- The progress display while a file is read --------------------------------------------------
void display_set(CpuContext& ctx, u32) {
    g_calls.push_back("show " + std::to_string(f32_to_i32(ctx.getf(12))));
    ctx.v0() = 0;  // the value shown did not change: nothing is drawn
}

void progress_main(CpuContext& ctx, u32) {
    boot_modules(ctx);
    entry::file_begin_hook.set(HOOK_BEGIN);
    entry::chunk_end_hook.set(HOOK_END);
    wr32(DISPLAY, DISPLAY_TABLE);
    wr32(DISPLAY_TABLE + 12, DISPLAY_SET);
    wrf(DISPLAY + 4, 10.0f);
    entry::progress_display_max.set(1000.0f);
    ctx.setf(12, 110.0f);
    gcall<entry::progress_display_set>(ctx, DISPLAY, 0u);
    // Shown: 10 + 100 * position / 12, for the outermost file only.
    entry::progress_total.set(12.0f);
    g_results.push_back(load(ctx, "EMPTY.BIN"));
    g_calls.push_back("--");
    // The file-information chunk loads the language companion (an empty file) from inside its
    // handler; its total of 0 keeps the one set.
    for (u32 i = 0; i < 3; ++i) wr8(SUFFIX + i, (u8)"EN"[i]);
    entry::language_index.set(2);
    wr32(entry::language_suffix_table + 8, SUFFIX);
    g_results.push_back(load(ctx, "ONE.BIN"));
}

TEST_F(ChunkLoopTest, EmptyFileRunsEachHookOnceAndTheDisplayIsShownForTheOutermostFileOnly) {
    register_double(DISPLAY_SET, display_set);
    ResourceFile one;
    info_chunk(one, 0, true);
    serve({{"EMPTY.BIN", ResourceFile().with_end()}, {"ONE.BIN", one.bytes}, {"ONE.EN", ResourceFile().with_end()}});
    run_main(progress_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_results, (std::vector<u32>{1, 1}));
    // The file without an end word: the tag read past its end fails and leaves the position at
    // the end of the file (28 bytes: 10 + 100 * 28 / 12), so the display never goes past its end
    // value.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"begin", "end 0", "show 110", "show 110", "--", "begin", "begin",
                                                 "end FNFO", "end FNFO", "show 243", "end FNFO", "show 243", "show 243"}));
}

// ---- Wrapped files ------------------------------------------------------------------------------
// Bytes 0..254 get 8-bit codes and 255 a 9-bit one: an incomplete set, as the encoder's end
// marker needs.
coded_file::CodeSet byte_codes() {
    coded_file::CodeSet set;
    for (u32 b = 0; b < 255; ++b) set.codes.push_back({(u8)b, 8});
    set.codes.push_back({255, 9});
    return set;
}
// `end_marker` false: nothing follows the last code but the zero bits that fill its word.
std::vector<u8> wrapped(const std::vector<u8>& plain, bool end_marker = true) {
    std::vector<u8> out{'P', 'a', 'c', 'k', 'D', 'a', 't', 'a'};
    const std::vector<u8> coded = coded_file::encode(byte_codes(), std::string(plain.begin(), plain.end()), end_marker);
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

Module g_wrapped_module;

void wrapped_main(CpuContext& ctx, u32) {
    boot_modules(ctx);
    entry::chunk_end_hook.set(HOOK_END);
    for (const char* name : {"WRAPPED.BIN", "WRAPPEDBAD.BIN"}) g_results.push_back(load(ctx, name));
    g_results.push_back(handles_in_use());
    g_wrapped_module = module_state();
}

TEST_F(ChunkLoopTest, WrappedFileIsReadThroughItsDecoder) {
    ResourceFile f;
    font_chunk(f, "Wrapped.fnt", 4.0f);
    const std::vector<u8> nodes = node_bytes(48, 0x21);
    gisn_chunk(f, 2, 500, nodes);
    serve({{"WRAPPED.BIN", wrapped(f.with_end())}, {"WRAPPEDBAD.BIN", wrapped(ResourceFile("NotBrass").with_end())}});
    run_main(wrapped_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_results, (std::vector<u32>{1, 0, 0}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"end FONT", "end GISN", "end GISN"}));
    EXPECT_EQ(g_wrapped_module.font[0], "Wrapped");
    EXPECT_EQ(g_wrapped_module.height[0], 4.0f);
    EXPECT_EQ(g_wrapped_module.gisn_count, 2u);
    EXPECT_EQ(g_wrapped_module.gisn_params[23], gisn_param(500, 23));
    EXPECT_EQ(g_wrapped_module.gisn_nodes, nodes) << "two nodes, to the chunk's end";
}
// ---- Damaged counts and lengths, as fuzzing found them ---------------------------------------------
// The real chunk handlers, each given one count word that no file of its size can hold, and a
// coded file whose chunk claims 2 GB. Each used to run for hours on the zeros read past the end
// of the file; each must end at once: the handler refuses its chunk before its loop and the next
// chunk is read, or the file's chunk list ends.
std::vector<std::vector<std::string>> g_damaged_calls;

class DamagedCountTest : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        g_calls.clear();
        g_results.clear();
        g_end_hook_result = 1;
        g_at_end = nullptr;
        g_damaged_calls.clear();
        register_double(HOOK_END, end_hook);
    }
};

// A chunk of the given header words after its tag and length, then `payload` zero bytes.
void chunk_of(ResourceFile& f, const char (&tag)[5], std::initializer_list<u32> head, u32 payload, u32 length = 0) {
    f.word(chunk_tag(tag));
    f.word(length != 0 ? length : 8 + 4 * (u32)head.size() + payload);
    for (u32 w : head) f.word(w);
    f.bytes.insert(f.bytes.end(), payload, 0);
}

struct Damaged {
    const char* file;
    std::vector<std::string> calls;  // chunk-end hooks
};
const Damaged kDamaged[] = {
    {"TXFL.BIN", {"end TXFL", "end PADD", "end PADD"}},       // texture flag count of all ones
    {"TTXT.BIN", {"end TTXT", "end PADD", "end PADD"}},       // bank entry count of all ones
    {"NAMES.BIN", {"end SBSN", "end PADD", "end PADD"}},      // zone name count of all ones
    {"ZONES.BIN", {"end SBSN", "end PADD", "end PADD"}},      // 65536 zones in 16 bytes
    {"PACKED.BIN", {"end ZZZZ", "end ZZZZ"}},                 // coded file, chunk of 0x7FFFFFF0 bytes
};

void damaged_main(CpuContext& ctx, u32) {
    boot(ctx);
    entry::chunk_end_hook.set(HOOK_END);
    for (const Damaged& d : kDamaged) {
        g_calls.clear();
        g_results.push_back(load(ctx, d.file));
        g_damaged_calls.push_back(g_calls);
    }
    g_results.push_back(entry::zone_count.get());
    g_results.push_back(handles_in_use());
    g_results.push_back((u32)loader_depth());
}

TEST_F(DamagedCountTest, OneDamagedCountWordEndsItsChunkAtOnce) {
    std::vector<std::pair<std::string, std::vector<u8>>> files;
    auto add = [&](const char* name, const std::function<void(ResourceFile&)>& body) {
        ResourceFile f;
        body(f);
        chunk_of(f, "PADD", {}, 8);
        files.push_back({name, f.with_end()});
    };
    add("TXFL.BIN", [](ResourceFile& f) { chunk_of(f, "TXFL", {1, 0, 0xFFFFFFFFu}, 8); });
    // Version 2: an empty bank name, the bank hash, then nothing like 2^32 entries.
    add("TTXT.BIN", [](ResourceFile& f) { chunk_of(f, "TTXT", {2, 0, 0xFFFFFFFFu, 0, 0xBA}, 8); });
    // Version 5 reads the name count first.
    add("NAMES.BIN", [](ResourceFile& f) { chunk_of(f, "SBSN", {5, 0, 0, 0, 0xFFFFFFFFu}, 8); });
    // Version 4: one name (a float, an empty text, a word), then 65536 zones.
    add("ZONES.BIN", [](ResourceFile& f) { chunk_of(f, "SBSN", {4, 0, 0x10000, 0}, 16); });
    ResourceFile packed;
    chunk_of(packed, "ZZZZ", {0, 0}, 8, 0x7FFFFFF0u);
    files.push_back({"PACKED.BIN", wrapped(packed.with_end(), false)});
    serve(files);
    run_main(damaged_main);
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(g_damaged_calls.size(), std::size(kDamaged));
    for (size_t i = 0; i < std::size(kDamaged); ++i) {
        SCOPED_TRACE(kDamaged[i].file);
        EXPECT_EQ(g_results[i], 1u);
        EXPECT_EQ(g_damaged_calls[i], kDamaged[i].calls);
    }
    // No zones were taken, every handle went back and the loader is idle.
    EXPECT_EQ(std::vector<u32>(g_results.begin() + (long)std::size(kDamaged), g_results.end()),
              (std::vector<u32>{0, 0, 0xFFFFFFFFu}));
    // Only the coded file's chunk list ended early.
    EXPECT_EQ(log_count("file read stopped"), 1u);
    EXPECT_EQ(log_count("ended early"), 1u);
}
}  // namespace

}  // namespace resources_chunk_loop_test
