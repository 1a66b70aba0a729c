// The level's own chunks and the reload window on real level files: the game's extra chunk
// handler and the two parse hooks installed in the loader as the game's start-up installs them,
// "hmap" chunks of every layout read straight from the file (never past their chunk), and a
// reload that starts at the recorded window and stops after its "cspn" chunk.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "game/flow/flow/entries.h"
#include "game/flow/zones/entries.h"
#include "game/gameplay/entries.h"
#include "game/sectors/entries.h"
#include "game/gameplay/spawning.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/image_table.h"

namespace gameplay_level_chunks_file_test {

namespace {
using namespace loader_test;

struct Loaded {
    u32 result;
    std::vector<u32> values;  // the six words of the "hmap" values
    u32 first_kind;           // team 0, slot 0 of the unit-kind table
};
std::vector<Loaded> g_loaded;
std::vector<std::string> g_files;
std::vector<std::string> g_log;
std::vector<float> g_progress;
bool g_reload = false;

void hooks_install(CpuContext& ctx) {
    gcall<entry::unknown_chunk_hook_set>(ctx, guest_entry_address(entry::resource_load_callback));
    entry::file_begin_hook.set(guest_entry_address(entry::resource_file_begin_callback));
    entry::chunk_end_hook.set(guest_entry_address(entry::resource_chunk_end_callback));
}

void load_all(CpuContext& ctx, u32) {
    boot(ctx);
    hooks_install(ctx);
    for (size_t i = 0; i < g_files.size(); ++i) {
        wr32(team_unit_kind_at(0, 0), 0);
        Loaded l;
        l.result = gcall<entry::resource_file_load>(ctx, path_at(g_files[i], 0), 0u);
        for (u32 w = 0; w < 6; ++w) l.values.push_back(rd32(entry::hmap_chunk_values + 4 * w));
        l.first_kind = team_unit_kind(0, 0);
        g_loaded.push_back(l);
    }
}

// A padded string: its bytes, a zero, and zeros to a multiple of 4.
void text(ResourceFile& f, const std::string& s) {
    std::vector<u8> b(s.begin(), s.end());
    b.push_back(0);
    while (b.size() % 4 != 0) b.push_back(0);
    f.bytes.insert(f.bytes.end(), b.begin(), b.end());
}

// A chunk with its version and body words, the body given by `body`; `claimed` > 0 writes that
// length in place of the true one.
template <typename Body>
void chunk(ResourceFile& f, const char (&tag)[5], u32 version, Body body) {
    const size_t at = f.bytes.size();
    f.word(chunk_tag(tag));
    f.word(0);
    f.word(version);
    f.word(0);
    body(f);
    const u32 length = (u32)(f.bytes.size() - at);
    for (int i = 0; i < 4; ++i) f.bytes[at + 4 + i] = (u8)(length >> (8 * i));
}
void blocks(ResourceFile& f) {
    for (u32 w : {1u, 2u, 3u}) f.word(w);  // first block
    for (u32 w : {4u, 5u}) f.word(w);      // second
    f.word(6);                             // third
}
void unit_kinds(ResourceFile& f, u32 marker) {
    chunk(f, "cspn", 0, [&](ResourceFile& g) {
        for (u32 i = 0; i < 16; ++i) g.word(marker + i);
    });
}

class LevelChunkFile : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::session_mode_byte);
        g_loaded.clear();
        g_files.clear();
        g_log.clear();
        g_progress.clear();
    }
};

TEST_F(LevelChunkFile, HmapLayoutsByVersionStayInsideTheirChunk) {
    const std::vector<u32> read_values{6, 4, 5, 1, 2, 3};
    struct Case {
        const char* what;
        std::vector<u8> file;
        bool values_read;
    };
    std::vector<Case> cases;
    auto one = [&](const char* what, u32 version, auto body, bool values_read) {
        ResourceFile f;
        chunk(f, "hmap", version, body);
        unit_kinds(f, 100 * (u32)(cases.size() + 1));
        cases.push_back({what, f.with_end(), values_read});
    };
    one("version 0: count, blocks, table", 0, [](ResourceFile& f) {
        f.word(2);
        blocks(f);
        for (u32 i = 0; i < 12; ++i) f.word(0xEE);
    }, true);
    one("version 2: count, blocks, table, word, strings", 2, [](ResourceFile& f) {
        f.word(1);
        blocks(f);
        for (u32 i = 0; i < 6; ++i) f.word(0xEE);
        f.word(9);
        f.word(2);
        text(f, "ab");
        text(f, "cdefg");
    }, true);
    one("version 3: blocks, word, one string", 3, [](ResourceFile& f) {
        blocks(f);
        f.word(9);
        text(f, "xyz");
    }, true);
    one("version 5: blocks, word, string, word, string", 5, [](ResourceFile& f) {
        blocks(f);
        f.word(9);
        text(f, "s1");
        f.word(8);
        text(f, "s22");
    }, true);
    one("version 2 claiming a thousand strings", 2, [](ResourceFile& f) {
        f.word(1);
        blocks(f);
        for (u32 i = 0; i < 6; ++i) f.word(0xEE);
        f.word(9);
        f.word(1000);
        text(f, "ab");
    }, true);
    one("a table count whose size overflows 32 bits", 0, [](ResourceFile& f) {
        f.word(0x20000000u);
        blocks(f);
    }, true);
    one("cut short before its blocks", 1, [](ResourceFile& f) { f.word(1); }, false);
    for (size_t i = 0; i < cases.size(); ++i) g_files.push_back("L" + std::to_string(i) + ".BIN");
    std::vector<std::pair<std::string, std::vector<u8>>> files;
    for (size_t i = 0; i < cases.size(); ++i) files.push_back({g_files[i], cases[i].file});
    serve(files);
    run_main(load_all);
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(g_loaded.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Loaded& l = g_loaded[i];
        EXPECT_EQ(l.result, 1u) << cases[i].what;
        // The chunk after it was found where it starts: nothing was read past the "hmap" chunk.
        EXPECT_EQ(l.first_kind, 100 * (u32)(i + 1)) << cases[i].what;
        if (cases[i].values_read) {
            EXPECT_EQ(l.values, read_values) << cases[i].what;
        }
    }
    EXPECT_FALSE(log_contains("ended early"));
}

// ---- Reload --------------------------------------------------------------------------------------
void reload_main(CpuContext& ctx, u32) {
    boot(ctx);
    hooks_install(ctx);
    wr32(entry::load_progress_bar, entry::load_progress_bar_vtable);
    wr32(entry::load_progress_bar_vtable + 0xC, guest_entry_address(entry::progress_bar_set_value));
    wrf(entry::load_progress_bar + 32, 0.1f);
    // The reload's progress span, the image's constants stood in for (no rule can find them).
    entry::reload_progress_base.set(0.5f);
    entry::reload_progress_max.set(1.5f);
    for (bool reload : {false, true}) {
        g_reload = reload;
        gcall<entry::reload_window_enable>(ctx, reload ? 1u : 0u);
        wr32(team_unit_kind_at(0, 0), 0);
        Loaded l;
        // The mark the block's reader sets tells whether this pass met the block.
        entry::sector_data_loaded.set(0);
        l.result = gcall<entry::resource_file_load>(ctx, path_at("LEVEL.BIN", 0), 0u);
        l.first_kind = team_unit_kind(0, 0);
        if (entry::sector_data_loaded.get() != 0) g_log.push_back(std::string(reload ? "reload" : "load") + " bats");
        g_loaded.push_back(l);
        g_progress.push_back(rdf(entry::load_progress_bar + 4));
        gcall<entry::reload_window_enable>(ctx, 0u);
    }
}

TEST_F(LevelChunkFile, AReloadParsesTheRecordedWindowOnly) {
    ResourceFile f;
    f.chunk("HEAD", 16, 8);
    const u32 smsg = f.chunk("SMSG", 16, 24);
    f.chunk("ABCD", 16, 40);
    unit_kinds(f, 500);
    const u32 end = (u32)f.bytes.size();
    // The block: a sector file version the sectors' reader passes over, then the side dispatch's
    // data (the unused word and two counts of none).
    chunk(f, "bats", 0, [](ResourceFile& g) {
        for (int i = 0; i < 4; ++i) g.word(0);
    });
    serve({{"LEVEL.BIN", f.with_end()}});
    run_main(reload_main);
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(g_loaded.size(), 2u);
    EXPECT_EQ(entry::reload_window_start.get(), smsg + 16 + 24);
    EXPECT_EQ(entry::reload_window_end.get(), end);
    for (const Loaded& l : g_loaded) {
        EXPECT_EQ(l.result, 1u);
        EXPECT_EQ(l.first_kind, 500u);
    }
    // The reload read the window only: the chunk after "cspn" was not met again, and the bar
    // shows the share after the last chunk before "cspn".
    EXPECT_EQ(g_log, (std::vector<std::string>{"load bats"}));
    const float window = (float)(end - (smsg + 40));
    EXPECT_FLOAT_EQ(g_progress[1], 0.5f + 56.0f / window);
}

// ---- "bats": counts held against the chunk ----------------------------------------------------
void bats_main(CpuContext& ctx, u32) {
    boot(ctx);
    hooks_install(ctx);
    for (const std::string& name : g_files) {
        entry::sector_data_loaded.set(0);  // each file's block is read as the first one since a reset
        gcall<entry::resource_file_load>(ctx, path_at(name, 0), 0u);
    }
}

// One sector record of version 2 (id 9) up to its link count, which `links` gives.
void sector_record(ResourceFile& f, u32 links) {
    for (u32 w : {2u, 9u, 0u, 0u, 0u, 0u, 0u}) f.word(w);  // version, id, position, side, groups
    f.bytes.insert(f.bytes.end(), {0, 1});                  // not a source, capturable
    for (u32 w : {0u, 0u, 0u, 0u}) f.word(w);               // two values, then four event words
    f.word(links);
}

TEST_F(LevelChunkFile, BlockCountsAreHeldAgainstTheirChunk) {
    struct Case {
        const char* what;
        std::function<void(ResourceFile&)> body;
        const char* line;  // the refusal the log shows, or none
    };
    const Case cases[] = {
        {"two links that fit",
         [](ResourceFile& g) {
             g.word(1);
             g.word(1);
             sector_record(g, 2);
             for (u32 w : {1u, 3u, 0u, 1u, 4u, 0u}) g.word(w);  // version, neighbour, weight each
             for (u32 w : {0u, 0u, 0u}) g.word(w);             // the dispatch's word and two counts of none
         },
         nullptr},
        {"a sector count near a quarter of guest memory",
         [](ResourceFile& g) {
             for (u32 w : {1u, 0x00C00000u, 0u, 0u, 0u}) g.word(w);
         },
         "sectors: a length of 50331648 bytes runs past the 12 bytes left of its record; not read"},
        {"five links announced, the dispatch's three words behind",
         [](ResourceFile& g) {
             g.word(1);
             g.word(1);
             sector_record(g, 5);
             for (u32 w : {0u, 0u, 0u}) g.word(w);
         },
         "sector links: a length of 20 bytes runs past the 12 bytes left of its record; not read"},
        {"six targets announced at the chunk's end",
         [](ResourceFile& g) {
             for (u32 w : {0u, 0u, 0u, 6u}) g.word(w);  // a sector file version passed over
         },
         "targets: a count of 6 with room for 0 records; clipped"},
    };
    std::vector<std::pair<std::string, std::vector<u8>>> served;
    for (const Case& c : cases) {
        ResourceFile f;
        chunk(f, "bats", 0, c.body);
        unit_kinds(f, 300);  // a chunk behind, read in step
        g_files.push_back("B" + std::to_string(served.size()) + ".BIN");
        served.push_back({g_files.back(), f.with_end()});
    }
    serve(served);
    run_main(bats_main);
    ASSERT_EQ(fatal_message, "");
    for (const Case& c : cases) {
        if (c.line != nullptr) {
            EXPECT_TRUE(log_contains(c.line)) << c.what;
        }
    }
    size_t refused = 0;
    for (const std::string& line : log_lines())
        if (line.find("not read") != std::string::npos || line.find("clipped") != std::string::npos) ++refused;
    EXPECT_EQ(refused, 3u) << "the well-formed block is read whole";
    EXPECT_FALSE(log_contains("ended early")) << "every refusal leaves the file in step";
    EXPECT_EQ(team_unit_kind(0, 0), 300u);
}
}  // namespace

}  // namespace gameplay_level_chunks_file_test
