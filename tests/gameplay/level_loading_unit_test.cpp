// Loading a level's own parts: the creation of placed objects through the type-id registries
// (the session's destroyed ids skipped), the readers of the "cspn", "heig" and "bats" chunks
// behind the game's extra chunk handler, and the reload window's two parse hooks.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/flow/zones/entries.h"
#include "game/gameplay/entries.h"
#include "game/sectors/entries.h"
#include "game/gameplay/spawning.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/session/store/entries.h"
#include "game/session/store/store.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/image_table.h"

namespace gameplay_level_loading_unit_test {
namespace {
using stream_test::make_memstream;

constexpr u32 S = 0x09000000u;
constexpr u32 STREAM = S + 0x100;    // a stream record
constexpr u32 RECORD = S + 0x200;    // a placed-object record (chunk header, id, type id)
constexpr u32 DATA = S + 0x300;      // its data
constexpr u32 BUF = S + 0x1000;      // chunk bodies
constexpr u32 STORE = S + 0x800;     // the session store (its trees only)
constexpr u32 OBJ = S + 0x900, OBJ_TABLE = S + 0x980;
constexpr u32 REC_A = S + 0xA00, REC_B = S + 0xA20;
constexpr u32 BAR_TABLE = S + 0xB00;
// The tests' own code addresses: the registered classes' routines and the created object's reader.
constexpr u32 CREATE_FN = 0x08920000u, LOAD_FN = 0x08920010u, READ_FN = 0x08920020u;
constexpr u32 BATS_FN = 0x08920030u;

std::vector<std::string> g_log;
u32 g_create_result = 0;

std::string str(u32 v) { return std::to_string(v); }
std::string first_word(CpuContext& c, u32 s) {
    GuestFrame f(c, 4);
    wr32(f.at(0), 0);
    gcall_virtual(c, s, stream_slot::read, 4u, f.at(0));
    return str(rd32(f.at(0)));
}

class LevelLoading : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::session_mode_byte);
        use_real_heap();
        stream_test::install_stream_tables();
        g_log.clear();
        g_create_result = OBJ;
        register_double(CREATE_FN, [](CpuContext& c, u32) {
            g_log.push_back("create " + str(c.a0()));
            c.v0() = g_create_result;
        });
        register_double(READ_FN, [](CpuContext& c, u32) {
            const u32 s = c.a1();
            const std::string cap = str(get(s, memstream::capacity));
            g_log.push_back("read cap " + cap + " word " + first_word(c, s));
        });
        register_double(LOAD_FN, [](CpuContext& c, u32) {
            const u32 id = c.a0(), s = c.a1();
            const std::string cap = str(get(s, memstream::capacity));
            g_log.push_back("load " + str(id) + " cap " + cap + " word " + first_word(c, s));
            c.v0() = 1;
        });
        put_word(OBJ, OBJ_TABLE);
        put_word(OBJ_TABLE + 0x2C, READ_FN);
        put_words(DATA, {77, 78, 79});
    }
    // A record of `length` bytes (its fixed 24 included) for object `id` of type `type`.
    void record(u32 id, u32 type, u32 length) { put_words(RECORD, {chunk_tag("ENTI"), length, 0, 0, id, type}); }
    void register_a(u32 type) { gcall<entry::type_id_register3>(ctx, REC_A, type, 0u, CREATE_FN, 0u); }
    void register_b(u32 type) { gcall<entry::type_id_register4>(ctx, REC_B, type, 0u, 0u, 0u, LOAD_FN); }
    void session(bool host, bool networked, bool store) {
        entry::net_host_handler.set(host ? 1u : 0u);
        entry::net_session_networked.set(networked ? 1 : 0);
        entry::session_msg_manager.set(store ? STORE : 0u);
    }
};

TEST_F(LevelLoading, RegistryAMakesTheObjectAndItReadsTheDeliveredBytes) {
    register_a(0x30);
    record(500000, 0x30, 24 + 12);
    EXPECT_EQ(gcall<entry::loader_create_by_type_id>(ctx, RECORD, DATA), 1u);
    // The capacity is what the loader delivered, not the record's length word.
    EXPECT_EQ(g_log, (std::vector<std::string>{"create 500000", "read cap 12 word 77"}));
    // No class under the type id, or a class that makes nothing: the loader goes on.
    g_log.clear();
    record(500000, 0x31, 24 + 12);
    EXPECT_EQ(gcall<entry::loader_create_by_type_id>(ctx, RECORD, DATA), 0u);
    EXPECT_TRUE(g_log.empty());
    g_create_result = 0;
    record(500001, 0x30, 24 + 12);
    EXPECT_EQ(gcall<entry::loader_create_by_type_id>(ctx, RECORD, DATA), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"create 500001"}));
}

TEST_F(LevelLoading, RegistryBLoadsAndTheLoaderGoesOn) {
    register_b(0x40);
    record(600000, 0x40, 24 + 8);
    EXPECT_EQ(gcall<entry::loader_create_by_type_id_b>(ctx, RECORD, DATA), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"load 600000 cap 8 word 77"}));
    // A record shorter than its fixed part delivers nothing.
    g_log.clear();
    record(600001, 0x40, 20);
    EXPECT_EQ(gcall<entry::loader_create_by_type_id_b>(ctx, RECORD, DATA), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"load 600001 cap 0 word 0"}));
}

TEST_F(LevelLoading, DestroyedIdsOfTheSessionAreNotMadeAgain) {
    register_a(0x30);
    guest_fill(STORE, 0, sstore::size);
    gcall<entry::removed_id_set_add>(ctx, STORE, 500000u);
    record(500000, 0x30, 28);
    struct Case {
        bool host, networked, store;
        u32 want;
        size_t created;
    };
    const Case cases[] = {
        {true, true, true, 1, 0},    // recorded as destroyed: done, nothing made
        {false, true, true, 1, 1},   // no session word: not consulted, the class makes it
        {true, false, true, 1, 1},   // session byte clear
        {true, true, false, 1, 1},   // no store
    };
    for (const Case& c : cases) {
        g_log.clear();
        session(c.host, c.networked, c.store);
        EXPECT_EQ(gcall<entry::loader_create_by_type_id>(ctx, RECORD, DATA), c.want);
        EXPECT_EQ(g_log.size(), c.created * 2) << c.host << c.networked << c.store;
    }
    // An id the store does not hold is made.
    g_log.clear();
    session(true, true, true);
    record(500002, 0x30, 28);
    EXPECT_EQ(gcall<entry::loader_create_by_type_id>(ctx, RECORD, DATA), 1u);
    EXPECT_EQ(g_log.size(), 2u);
}

// ---- Chunks ------------------------------------------------------------------------------------
struct Grid {
    u32 columns, rows, count, cells;
};
Grid grid() {
    const u32 g = entry::height_grid;
    return Grid{rd32(g + 36), rd32(g + 40), rd32(g + 44), rd32(g + 48)};
}

class LevelChunks : public LevelLoading {
protected:
    // A chunk in BUF: its 16-byte header, then the body words; the stream stands behind the tag.
    void chunk(const char (&tag)[5], i32 version, std::initializer_list<u32> body, u32 length = 0) {
        const u32 n = (u32)body.size();
        put_words(BUF, {chunk_tag(tag), length != 0 ? length : 16 + 4 * n, (u32)version, 0});
        u32 at = BUF + 16;
        for (u32 w : body) put_word(at, w), at += 4;
        make_memstream(STREAM, BUF, 16 + 4 * n + 64);
        set(STREAM, memstream::position, 4u);
        guest_fill(S, 0, 16);
        put_word(S, chunk_tag(tag));
    }
    u32 handle() { return gcall<entry::resource_load_callback>(ctx, S, STREAM); }
    u32 position() { return get(STREAM, memstream::position); }
};

TEST_F(LevelChunks, TheHandlerTakesTheLevelTagsOnly) {
    chunk("ABCD", 0, {1, 2});
    EXPECT_EQ(handle(), 0u);
    EXPECT_EQ(position(), 4u);  // nothing read
    chunk("cspn", 1, {5});
    EXPECT_EQ(handle(), 1u);    // a later version: the header is read, the body is not
    EXPECT_EQ(position(), 16u);
}

TEST_F(LevelChunks, UnitKindTableIsReplacedWhole) {
    for (u32 i = 0; i < 16; ++i) put_word(entry::team_unit_kinds + 4 * i, 0xEEEE0000u + i);
    chunk("cspn", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(handle(), 1u);
    for (u32 team = 0; team < 4; ++team)
        for (u32 slot = 0; slot < 4; ++slot) EXPECT_EQ(team_unit_kind(team, slot), 1 + 4 * team + slot);
    // Version 1 leaves the table as it is.
    chunk("cspn", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(handle(), 1u);
    EXPECT_EQ(team_unit_kind(3, 3), 16u);
}

TEST_F(LevelChunks, HeightGridCellsMustCoverItsColumnsAndRowsAndFitTheChunk) {
    const u32 f1 = f2u(1.0f);
    struct Case {
        const char* what;
        u32 columns, rows, n, length;  // length 0: the true one
        u32 want_count;
        bool cells;
    };
    const Case cases[] = {
        {"2 x 2 with 4 cells", 2, 2, 4, 0, 4, true},
        {"no cells", 0, 0, 0, 0, 0, false},
        {"fewer cells than columns x rows", 3, 2, 4, 0, 0, false},
        {"columns 0 with cells", 0, 5, 4, 0, 0, false},
        {"columns x rows past 32 bits", 0x10000, 0x10000, 4, 0, 0, false},
        {"cells past the chunk's end", 2, 2, 4, 16 + 4 * 12 + 8, 0, false},
        {"a cell count that would overflow 4n", 1, 1, 0x40000001u, 0, 0, false},
    };
    for (const Case& c : cases) {
        chunk("heig", 0, {1, 2, 3, 4, 5, 6, f1, f1, f1, c.columns, c.rows, c.n, f2u(0.5f), f2u(1.5f), f2u(2.5f), f2u(3.5f)},
              c.length);
        if (c.length != 0) set(STREAM, memstream::capacity, c.length);
        EXPECT_EQ(handle(), 1u) << c.what;
        const Grid g = grid();
        EXPECT_EQ(g.count, c.want_count) << c.what;
        EXPECT_EQ(g.cells != 0, c.cells) << c.what;
        if (c.cells) { EXPECT_EQ(rdf(g.cells + 12), 3.5f) << c.what; }
    }
}

TEST_F(LevelChunks, OnceOnlyBlockIsSkippedWhenDeclined) {
    // The sector data were read since the last reset: the block is declined.
    entry::sector_data_loaded.set(1);
    chunk("bats", 0, {1, 2, 3});
    EXPECT_EQ(handle(), 1u);
    EXPECT_EQ(position(), 28u);  // declined: the rest of the chunk is passed over
    // Not read yet: the sectors' reader takes the file version (one it passes over), the side
    // dispatch's reader its unused word and two counts of none, and the loader leaves the
    // position where the readers left it.
    entry::sector_data_loaded.set(0);
    chunk("bats", 0, {0, 2, 0, 0, 9});
    EXPECT_EQ(handle(), 1u);
    EXPECT_EQ(position(), 32u);
    EXPECT_EQ(entry::sector_data_loaded.get(), 1u);
    // A length below the header's is refused: nothing more is skipped.
    chunk("bats", 0, {1, 2, 3}, 8);
    EXPECT_EQ(handle(), 1u);
    EXPECT_EQ(position(), 16u);
    chunk("bats", 2, {1, 2, 3});
    EXPECT_EQ(handle(), 1u);
    EXPECT_EQ(position(), 16u);
}

// ---- Reload window -------------------------------------------------------------------------------
class ReloadWindow : public LevelChunks {
protected:
    static constexpr u32 CFG = S + 0xC00;
    void SetUp() override {
        LevelChunks::SetUp();
        put_word(CFG + 32, 0x1234u);
        entry::cfg_record_current.set(CFG);
        entry::mode_flags.set(4);
        entry::reload_progress_base.set(0.25f);
        entry::reload_progress_max.set(1.0f);
        make_memstream(STREAM, BUF, 0x1000);
        // The progress bar's class: its value slot is the bar's own routine.
        put_word(entry::load_progress_bar, entry::load_progress_bar_vtable);
        put_word(entry::load_progress_bar_vtable + 0xC, guest_entry_address(entry::progress_bar_set_value));
        put_float(entry::load_progress_bar + 32, 0.1f);
    }
    u32 after(const char (&tag)[5], u32 pos) {
        entry::current_chunk_tag.set(chunk_tag(tag));
        set(STREAM, memstream::position, pos);
        return gcall<entry::resource_chunk_end_callback>(ctx, STREAM);
    }
    float progress() { return rdf(entry::load_progress_bar + 4); }
};

TEST_F(ReloadWindow, RecordingThenReloadingTheSameLevel) {
    EXPECT_EQ(after("HEAD", 40), 1u);
    EXPECT_EQ(gcall<entry::loaded_level_matches>(ctx), 0u);  // nothing recorded
    EXPECT_EQ(after("SMSG", 100), 1u);
    EXPECT_EQ(entry::reload_window_start.get(), 100u);
    EXPECT_EQ(entry::loaded_level_key.get(), 0x1234u);
    EXPECT_EQ(entry::reload_window_mode.get(), 4u);
    EXPECT_EQ(gcall<entry::loaded_level_matches>(ctx), 0u);  // no end yet
    EXPECT_EQ(after("cspn", 300), 1u);
    EXPECT_EQ(gcall<entry::loaded_level_matches>(ctx), 1u);
    // A second "SMSG" moves the start and clears the end.
    EXPECT_EQ(after("SMSG", 120), 1u);
    EXPECT_EQ(entry::reload_window_end.get(), 0u);
    EXPECT_EQ(after("cspn", 320), 1u);

    // Another level or other mode flags: the window does not apply.
    put_word(CFG + 32, 0x9999u);
    EXPECT_EQ(gcall<entry::loaded_level_matches>(ctx), 0u);
    EXPECT_EQ(gcall<entry::reload_level_matches>(ctx), 0u);
    put_word(CFG + 32, 0x1234u);
    EXPECT_EQ(gcall<entry::reload_level_matches>(ctx), 1u);
    entry::mode_flags.set(8);
    gcall<entry::reload_window_enable>(ctx, 1u);
    EXPECT_EQ(entry::loaded_level_flag.get(), 0u);
    entry::mode_flags.set(4);
    gcall<entry::reload_window_enable>(ctx, 1u);
    EXPECT_EQ(entry::loaded_level_flag.get(), 1u);

    // Reloading: the parse begins at the window's start, reports progress and stops at "cspn".
    set(STREAM, memstream::position, 0u);
    gcall<entry::resource_file_begin_callback>(ctx, STREAM);
    EXPECT_EQ(get(STREAM, memstream::position), 120u);
    EXPECT_EQ(after("SMSG", 170), 1u);
    EXPECT_FLOAT_EQ(progress(), 0.5f);   // 0.25 + 50 / 200
    EXPECT_EQ(after("ABCD", 400), 1u);
    EXPECT_FLOAT_EQ(progress(), 1.0f);   // 0.25 + 1.4, held at the bound
    EXPECT_EQ(after("ABCD", 100), 1u);
    EXPECT_FLOAT_EQ(progress(), 1.0f);   // before the start: the unsigned distance is huge
    EXPECT_EQ(after("cspn", 320), 0u);
    EXPECT_EQ(entry::reload_window_start.get(), 120u);  // nothing recorded while reloading
    gcall<entry::reload_window_enable>(ctx, 0u);
    EXPECT_EQ(entry::loaded_level_flag.get(), 0u);
    set(STREAM, memstream::position, 8u);
    gcall<entry::resource_file_begin_callback>(ctx, STREAM);
    EXPECT_EQ(get(STREAM, memstream::position), 8u);
}

TEST_F(ReloadWindow, AnEmptyWindowsProgressIsClamped) {
    entry::reload_window_start.set(200);
    entry::reload_window_end.set(200);
    entry::loaded_level_flag.set(1);
    EXPECT_EQ(after("ABCD", 200), 1u);   // 0 / 0: NaN
    EXPECT_FLOAT_EQ(progress(), 0.0f);
    EXPECT_EQ(after("ABCD", 260), 1u);   // 60 / 0: infinity
    EXPECT_FLOAT_EQ(progress(), 1.0f);
    // A base below zero is clamped up to 0.
    entry::reload_window_end.set(400);
    entry::reload_progress_base.set(-2.0f);
    EXPECT_EQ(after("ABCD", 210), 1u);
    EXPECT_FLOAT_EQ(progress(), 0.0f);
}
}  // namespace
}  // namespace gameplay_level_loading_unit_test
