// The resource loader over real files: the chunk loop, the dispatcher's tag table and fixed
// parts, the hooks, the abort request, nesting, the progress display, and files whose chunk
// lengths are wrong.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/resources/world/entries.h"
#include "game/resources/anim/entries.h"
#include "game/resources/cutscene/entries.h"
#include "game/resources/display/entries.h"
#include "game/resources/sound/entries.h"
#include "game/text/entries.h"
#include "tests/platform/coded_file.h"
#include "tests/resources/resource_loader_fixture.h"

namespace resources_chunk_loop_test {

namespace {
using namespace loader_test;

// What a handler double saw.
struct Seen {
    u32 tag;
    std::vector<u8> buffer;  // the first 116 bytes of the chunk buffer
    u32 handle, position, left;
    bool room_exact, room_over, room_wrap;
};
std::vector<Seen> g_seen;
std::vector<std::string> g_calls;  // hooks and display, in order
std::vector<u32> g_results;        // what the nested loads returned
std::function<void(CpuContext&)> g_in_font;  // extra work of the "FONT" double
u32 g_end_hook_result = 1;
bool g_hook_reads = false;

std::string tag_text(u32 t) {
    if (t == 0) return "0";
    return std::string{(char)t, (char)(t >> 8), (char)(t >> 16), (char)(t >> 24)};
}

void note(CpuContext& ctx, u32 buf, u32 handle) {
    Seen s{rd32(buf), std::vector<u8>(116), handle, gcall<entry::file_position>(ctx, handle), 0, false, false, false};
    guest_read_bytes(buf, s.buffer.data(), 116);
    s.left = chunk_bytes_left(ctx, handle);
    s.room_exact = chunk_room_for(ctx, handle, s.left / 4, 4);
    s.room_over = chunk_room_for(ctx, handle, s.left / 4 + 1, 4);
    s.room_wrap = chunk_room_for(ctx, handle, 0x40000001u, 4);  // 4 more than 2^32 bytes
    g_seen.push_back(s);
}
void handler(CpuContext& ctx, u32) {
    note(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = 1;
}
// Runs the test's extra work, then reads its whole payload.
void font_handler(CpuContext& ctx, u32) {
    const u32 buf = ctx.a0(), h = ctx.a1();
    note(ctx, buf, h);
    if (g_in_font) g_in_font(ctx);
    GuestFrame frame(ctx, 256);
    if (const u32 left = chunk_bytes_left(ctx, h); left != 0 && left <= 256) gcall<entry::file_read>(ctx, h, frame.at(0), left);
    ctx.v0() = 1;
}
// "DLLN": a fresh stream of its own over the same handle.
void line_handler(CpuContext& ctx, u32) {
    const u32 buf = ctx.a0(), s = ctx.a1(), h = ctx.a2();
    note(ctx, buf, h);
    const bool fresh = get(s, stream_base::chunk_state) == 0 && get(s, stream_base::chunk_end) == 0xFFFFFFFFu &&
                       get(s, filestream::handle) == h && rd32(s) == entry::filestream_vtable;
    g_calls.push_back(fresh ? "fresh stream" : "stale stream");
    // Its own stream fails; the outer one still finds the next chunk.
    set(s, stream_base::chunk_state, -1);
    ctx.v0() = 1;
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
    ctx.v0() = g_end_hook_result;
}

class ChunkLoopTest : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        g_seen.clear();
        g_calls.clear();
        g_results.clear();
        g_in_font = nullptr;
        g_end_hook_result = 1;
        g_hook_reads = false;
        stand_in(entry::gisn_chunk_load, handler);
        stand_in(entry::lite_chunk_load, handler);
        stand_in(entry::font_chunk_load, font_handler);
        register_double(entry::sound_line_chunk_load, line_handler);
        register_double(entry::zone_chunk_load, handler);
        register_double(HOOK_UNKNOWN, unknown_hook);
        register_double(HOOK_BEGIN, begin_hook);
        register_double(HOOK_END, end_hook);
    }
};

u32 load(CpuContext& ctx, const std::string& name, u32 slot = 0) {
    return gcall<entry::resource_file_load>(ctx, path_at(name, slot), 0u);
}
u32 handles_in_use() { return rd32(entry::handle_pool + 12); }

// ---- A well-formed file -------------------------------------------------------------------------
ResourceFile g_walk;
struct Expect {
    u32 at, fixed, payload;
};
std::vector<Expect> g_walk_expect;
std::vector<u32> g_walk_results;

void walk_main(CpuContext& ctx, u32) {
    boot(ctx);
    entry::file_begin_hook.set(HOOK_BEGIN);
    entry::chunk_end_hook.set(HOOK_END);
    for (const char* name : {"WALK.BIN", "WALKNOEND.BIN"}) {
        g_walk_results.push_back(load(ctx, name));
        g_walk_results.push_back((u32)loader_depth());
        g_walk_results.push_back((u32)entry::chunk_loop_count.get());
        g_walk_results.push_back(handles_in_use());
    }
}

TEST_F(ChunkLoopTest, WalksEveryChunkToItsHandlerWithItsFixedPart) {
    ResourceFile& f = g_walk;
    g_walk_expect = {{f.chunk("FONT", 16, 12), 16, 12}, {f.chunk("GISN", 116, 4), 116, 4}};
    f.chunk("ENTT", 32, 0);  // read and passed over
    f.chunk("ZZZZ", 16, 84);  // unknown, no hook: skipped by its length
    f.chunk("PADD", 16, 8);
    g_walk_expect.push_back({f.chunk("DLLN", 16, 20), 16, 20});
    g_walk_expect.push_back({f.chunk("SBSN", 24, 8), 24, 8});
    g_walk_expect.push_back({f.chunk("LITE", 32, 0), 32, 0});
    serve({{"WALK.BIN", f.with_end()}, {"WALKNOEND.BIN", f.bytes}});
    run_main(walk_main);
    ASSERT_EQ(fatal_message, "");

    // Both files (with and without the end word) load alike and leave the loader idle.
    EXPECT_EQ(g_walk_results, (std::vector<u32>{1, 0xFFFFFFFFu, 0, 0, 1, 0xFFFFFFFFu, 0, 0}));
    const std::vector<std::string> hooks = {"begin",    "end FONT", "end GISN", "end ENTT", "end ZZZZ", "end PADD",
                                            "fresh stream", "end DLLN", "end SBSN", "end LITE", "end LITE"};
    std::vector<std::string> both = hooks;
    both.insert(both.end(), hooks.begin(), hooks.end());
    EXPECT_EQ(g_calls, both);
    ASSERT_EQ(g_seen.size(), 2 * g_walk_expect.size());
    for (size_t i = 0; i < g_seen.size(); ++i) {
        const Expect& e = g_walk_expect[i % g_walk_expect.size()];
        const Seen& s = g_seen[i];
        SCOPED_TRACE(tag_text(s.tag));
        std::vector<u8> want(f.bytes.begin() + e.at, f.bytes.begin() + e.at + e.fixed);
        want.resize(116, 0);
        EXPECT_EQ(s.buffer, want);
        EXPECT_EQ(s.position, e.at + e.fixed);
        EXPECT_EQ(s.left, e.payload);
        EXPECT_TRUE(s.room_exact);
        EXPECT_FALSE(s.room_over);
        EXPECT_FALSE(s.room_wrap);
    }
}

// ---- Chunks whose length cannot be right ----------------------------------------------------------
struct Hostile {
    const char* what;
    char tag[5];
    u32 fixed, payload, length;
};
const Hostile kHostile[] = {
    {"shorter than its fixed part", "FONT", 16, 0, 12},
    {"shorter than a long fixed part", "GISN", 116, 0, 100},
    {"length of 2 GB", "FONT", 16, 8, 0x80000000u},
    {"length near 4 GB", "FONT", 16, 8, 0xFFFFFFF0u},
    {"past the end of the file", "GISN", 116, 4, 116 + 4 + 1000},
    {"unknown tag shorter than a header", "ZZZZ", 16, 0, 8},
    {"unknown tag of 2 GB", "ZZZZ", 16, 0, 0x80000010u},
    {"passed-over tag past the end", "ENTT", 32, 0, 0x00100000u},
    {"own-stream tag past the end", "DLLN", 16, 0, 64},
};
std::vector<std::vector<std::string>> g_hostile_calls;
std::vector<std::vector<u32>> g_hostile_tags;
std::vector<u32> g_hostile_results, g_hostile_ends;

void hostile_main(CpuContext& ctx, u32) {
    boot(ctx);
    entry::chunk_end_hook.set(HOOK_END);
    for (size_t i = 0; i < std::size(kHostile); ++i) {
        g_calls.clear();
        g_seen.clear();
        const u32 at = path_at("BAD" + std::to_string(i) + ".BIN", 0);
        g_hostile_results.push_back(gcall<entry::resource_file_load>(ctx, at, 0u));
        g_hostile_calls.push_back(g_calls);
        std::vector<u32> tags;
        for (const Seen& s : g_seen) tags.push_back(s.tag);
        g_hostile_tags.push_back(tags);
        g_hostile_ends.push_back((u32)loader_depth());
    }
}

TEST_F(ChunkLoopTest, ChunkLengthsThatCannotBeRightEndTheFileBeforeAnyHandler) {
    std::vector<std::pair<std::string, std::vector<u8>>> files;
    for (size_t i = 0; i < std::size(kHostile); ++i) {
        const Hostile& h = kHostile[i];
        ResourceFile f;
        f.chunk("FONT", 16, 4);
        char tag[5];
        std::copy(h.tag, h.tag + 5, tag);
        f.chunk(reinterpret_cast<const char(&)[5]>(tag), h.fixed, h.payload, h.length);
        f.chunk("LITE", 32, 0);
        files.push_back({"BAD" + std::to_string(i) + ".BIN", f.with_end()});
    }
    serve(files);
    run_main(hostile_main);
    ASSERT_EQ(fatal_message, "");
    for (size_t i = 0; i < std::size(kHostile); ++i) {
        SCOPED_TRACE(kHostile[i].what);
        EXPECT_EQ(g_hostile_results[i], 1u);  // the caller still hears success
        EXPECT_EQ(g_hostile_tags[i], std::vector<u32>{chunk_tag("FONT")});
        const std::string bad = "end " + std::string(kHostile[i].tag);
        EXPECT_EQ(g_hostile_calls[i], (std::vector<std::string>{"end FONT", bad, bad}));
        EXPECT_EQ(g_hostile_ends[i], 0xFFFFFFFFu);
    }
    EXPECT_EQ(log_count("file read stopped"), std::size(kHostile));
    EXPECT_EQ(log_count("ended early"), std::size(kHostile));
}

// ---- Hooks, the abort request and nesting -----------------------------------------------------------
bool g_abort_in_cuts = false;

void aborting_handler(CpuContext& ctx, u32 e) {
    handler(ctx, e);
    if (g_abort_in_cuts) entry::load_abort_flag.set(1);
}

void hooks_main(CpuContext& ctx, u32) {
    boot(ctx);
    entry::chunk_end_hook.set(HOOK_END);
    gcall<entry::unknown_chunk_hook_set>(ctx, HOOK_UNKNOWN);
    // An unknown tag handed to the hook: read by the hook or by the dispatcher, the next chunk
    // is found either way.
    for (bool reads : {true, false}) {
        g_hook_reads = reads;
        g_results.push_back(load(ctx, "UNKNOWN.BIN"));
    }
    g_calls.push_back("--");
    // Only bit 0 of the chunk-end hook's answer keeps the loop going.
    g_end_hook_result = 2;
    g_results.push_back(load(ctx, "UNKNOWN.BIN"));
    g_end_hook_result = 1;
    g_calls.push_back("--");
    // A file loaded from inside a chunk handler; its handler asks for the abort.
    g_in_font = [](CpuContext& c) {
        const u32 before = chunk_bytes_left(c, 0);
        g_abort_in_cuts = true;
        g_results.push_back(load(c, "INNER.BIN", 1));
        g_calls.push_back("inner done, outer chunk left " + std::to_string(chunk_bytes_left(c, 0)) + " of " +
                          std::to_string(before));
    };
    g_results.push_back(load(ctx, "OUTER.BIN"));
    g_results.push_back(entry::load_abort_flag.get());
    g_in_font = nullptr;
    g_abort_in_cuts = false;
    g_calls.push_back("--");
    // Files that are not resource files, and no path at all: nothing runs.
    g_results.push_back(load(ctx, "NOTRES.BIN"));
    g_results.push_back(gcall<entry::resource_file_load>(ctx, 0u, 0u));
    g_results.push_back((u32)loader_depth());
    g_results.push_back(handles_in_use());
}

TEST_F(ChunkLoopTest, HooksAbortAndNestedFiles) {
    stand_in(entry::cutscene_chunk_handler, aborting_handler);
    ResourceFile unknown;
    unknown.chunk("ZZZZ", 16, 24);
    unknown.chunk("LITE", 32, 0);
    ResourceFile outer, inner;
    outer.chunk("FONT", 16, 8);
    outer.chunk("LITE", 32, 0);
    inner.chunk("CUTS", 36, 0);
    inner.chunk("GISN", 116, 0);
    serve({{"UNKNOWN.BIN", unknown.with_end()},
           {"OUTER.BIN", outer.with_end()},
           {"INNER.BIN", inner.with_end()},
           {"NOTRES.BIN", ResourceFile("PACKDAT!").with_end()}});
    run_main(hooks_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_results, (std::vector<u32>{1, 1, 1, 1, 1, 0, 0, 0, 0xFFFFFFFFu, 0}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "unknown ZZZZ", "end ZZZZ", "end LITE", "end LITE",
                           "unknown ZZZZ", "end ZZZZ", "end LITE", "end LITE", "--",
                           "unknown ZZZZ", "end ZZZZ", "--",
                           "end CUTS", "inner done, outer chunk left 8 of 8", "end CUTS", "--"}));
    std::vector<u32> tags;
    for (const Seen& s : g_seen) tags.push_back(s.tag);
    EXPECT_EQ(tags, (std::vector<u32>{chunk_tag("LITE"), chunk_tag("LITE"), chunk_tag("FONT"), chunk_tag("CUTS")}));
    // The nested file has a handle of its own.
    EXPECT_NE(g_seen[3].handle, g_seen[2].handle);
}

// ---- The progress display while a file is read --------------------------------------------------
void display_set(CpuContext& ctx, u32) {
    g_calls.push_back("show " + std::to_string(f32_to_i32(ctx.getf(12))));
    ctx.v0() = 0;  // the value shown did not change: nothing is drawn
}
std::vector<u32> g_progress_results;

void progress_main(CpuContext& ctx, u32) {
    boot(ctx);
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
    g_progress_results.push_back(load(ctx, "EMPTY.BIN"));
    g_calls.push_back("--");
    g_in_font = [](CpuContext& c) { g_progress_results.push_back(load(c, "EMPTY.BIN", 1)); };
    g_progress_results.push_back(load(ctx, "ONE.BIN"));
}

TEST_F(ChunkLoopTest, EmptyFileRunsEachHookOnceAndTheDisplayIsShownForTheOutermostFileOnly) {
    register_double(DISPLAY_SET, display_set);
    ResourceFile one;
    one.chunk("FONT", 16, 0);
    serve({{"EMPTY.BIN", ResourceFile().with_end()}, {"ONE.BIN", one.bytes}});
    run_main(progress_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_progress_results, (std::vector<u32>{1, 1, 1}));
    // The file without an end word: the tag read past its end fails and leaves the position at
    // the end of the file (24), so the display never goes past its end value.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"begin", "end 0", "show 110", "show 110", "--", "begin", "begin",
                                                 "end FONT", "end FONT", "show 210", "end FONT", "show 210", "show 210"}));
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

void wrapped_main(CpuContext& ctx, u32) {
    boot(ctx);
    entry::chunk_end_hook.set(HOOK_END);
    for (const char* name : {"WRAPPED.BIN", "WRAPPEDBAD.BIN"}) g_results.push_back(load(ctx, name));
    g_results.push_back(handles_in_use());
}

TEST_F(ChunkLoopTest, WrappedFileIsReadThroughItsDecoder) {
    ResourceFile f;
    f.chunk("FONT", 16, 8);
    f.chunk("GISN", 116, 0);
    serve({{"WRAPPED.BIN", wrapped(f.with_end())}, {"WRAPPEDBAD.BIN", wrapped(ResourceFile("NotBrass").with_end())}});
    run_main(wrapped_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_results, (std::vector<u32>{1, 0, 0}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"end FONT", "end GISN", "end GISN"}));
    ASSERT_EQ(g_seen.size(), 2u);
    std::vector<u8> gisn(f.bytes.begin() + 32, f.bytes.begin() + 32 + 116);
    EXPECT_EQ(g_seen[1].buffer, gisn);
    EXPECT_EQ(g_seen[0].left, 8u);
}
// ---- Damaged counts and lengths, as fuzzing found them ---------------------------------------------
// The real chunk handlers, each given one count word that no file of its size can hold, and a
// coded file whose chunk claims 2 GB. Each used to run for hours on the zeros read past the end
// of the file; each must end at once: the handler refuses its chunk before its loop and the next
// chunk is read, or the file's chunk list ends.
class DamagedCountTest : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        g_calls.clear();
        g_results.clear();
        g_end_hook_result = 1;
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
std::vector<std::vector<std::string>> g_damaged_calls;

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
