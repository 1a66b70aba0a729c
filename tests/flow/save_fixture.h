// Test support for the save record: the image's tables and defaults placed at their addresses,
// the real game heap, the award sets and the flow pool as the game's start makes them, doubles for
// the unbuilt neighbours, and a byte builder for hand-made save data.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/catalogue/obj_hash_set.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/campaign/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/engine/stream_fixture.h"
#include "tests/frontend/scene_nodes.h"
#include "tests/frontend/stage_cases.h"
#include "tests/support/case_tables_image.h"
#include "tests/support/stub_table.h"

namespace save_test {
constexpr u32 REC = 0x09000000u;      // a record under test (the global one is used where it matters)
constexpr u32 REC2 = 0x09001000u;
constexpr u32 STREAM = 0x09002000u;
constexpr float RATE = 0.75f, FLOAT4 = 1.5f, SESSION_F = 2.25f;
constexpr u16 NAME_UNIT = 'P';
constexpr u32 OPTION_BASE = 0xA0000000u;  // default option i is OPTION_BASE + i

inline std::vector<std::string> g_scenes;  // what the front end's scene nodes did
constexpr u32 PROGRESS_SCENES[3] = {0xC95EE5CCu, 0xC95EE5CDu, 0xC95EE5CEu};
constexpr u32 FLOW_POOL_BYTES = 0x8000, LOCKED_POOL_SIZE = 972;  // the pool record's size as the game's start makes it
constexpr u32 AWARD_RECORD_BYTES = 36;

// The heap's blocks and their bytes as they stand.
inline u32 live_count() { return (u32)heap_live_blocks().size(); }
inline bool live(u32 block) {
    const std::vector<u32> blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}
inline u32 live_bytes() {
    u32 n = 0;
    for (u32 b : heap_live_blocks()) n += heap_block_size(b);
    return n;
}

// Little-endian bytes of a hand-made stream.
struct Bytes {
    std::vector<u8> b;
    Bytes& u32_(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    Bytes& u16_(u32 v) {
        b.push_back((u8)v);
        b.push_back((u8)(v >> 8));
        return *this;
    }
    Bytes& u8_(u32 v) {
        b.push_back((u8)v);
        return *this;
    }
    Bytes& f32_(float f) {
        u32 v;
        std::memcpy(&v, &f, 4);
        return u32_(v);
    }
};

inline std::vector<u8> guest_bytes(u32 addr, u32 n) {
    std::vector<u8> v(n);
    guest_read_bytes(addr, v.data(), n);
    return v;
}

// The award sets as the award file's start-up makes them, over the flow pool their nodes come
// from (its lock takes a semaphore: one guest thread, id 1); `module` names the test's imports.
inline void award_sets_start(CpuContext& ctx, const char* module) {
    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    for (const char* n : {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema", "sceKernelSignalSema",
                          "sceKernelGetThreadId"})
        if (hle_stub_index_by_nid(psp_nid(n)) < 0) add_stub(rows, module, n);
    install_stubs(rows);
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
    hle_resolve_stubs();
    const u32 pool_buffer = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, LOCKED_POOL_SIZE);
    gcall<entry::locked_pool_init>(ctx, pool, pool_buffer, FLOW_POOL_BYTES);
    entry::flow_pool.set(pool);
    gcall<entry::award_file_static_init>(ctx, 1u, 0xFFFFu);
}
}  // namespace save_test

class SaveFixture : public StreamFixture {
protected:
    void SetUp() override {
        using namespace save_test;
        StreamFixture::SetUp();
        case_tables_image_load();  // the image's own case code: a new record prices its loadouts
        g_scenes.clear();
        use_real_heap();
        // The award sets as the award file's start-up makes them, and the flow pool their nodes
        // and records come from once they are built (its lock takes a semaphore: one guest
        // thread, id 1). The real rebuild of the awards then runs over an empty registry.
        save_test::award_sets_start(ctx, "SaveFixture");
        gcall<entry::award_records_build>(ctx);
        // The UTF-16 formatter's tables, and stand-ins for the image's two texts it is given: the
        // default profile name and the copy format.
        format_tables::put_wide();
        put_wide(entry::save_default_name, {NAME_UNIT});
        put_wide(entry::save_text_format, {'%', 's'});
        // The front end's scenes follow a read save: its pick by progress runs for real over test
        // scene nodes, one for each progress scene, so each pick starts one of them.
        scene_nodes::install([this](u32 a, GuestFn fn) { register_double(a, fn); }, g_scenes);
        for (u32 i = 0; i < 3; ++i) scene_nodes::add(ctx, i, PROGRESS_SCENES[i]);
        stage_cases::put();
        // Image data: defaults, tables.
        put_float(entry::control_rate_default.addr, RATE);
        put_float(entry::save_float_default.addr, FLOAT4);
        put_float(entry::session_float_default.addr, SESSION_F);
        const u32 defaults[9] = {entry::mode_default_option0, entry::mode_default_option1, entry::mode_default_option2,
                                 entry::mode_default_option3, entry::mode_default_option4, entry::mode_default_option6,
                                 entry::mode_default_option7, entry::mode_default_option8, entry::mode_default_option9};
        const u32 numbers[9] = {0, 1, 2, 3, 4, 6, 7, 8, 9};
        for (u32 i = 0; i < 9; ++i) put_word(defaults[i], OPTION_BASE + numbers[i]);
        put_words(entry::control_options_vtable, {entry::control_options_write, entry::control_options_read});
        stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                         {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
        entry::hub_active.set(0);
        entry::hub_table_select.set(0);
        entry::default_table_forced.set(0);
        entry::session_game_type.set(0);
    }

    // How many times the scenes were picked by progress: each pick starts a progress scene (the
    // slot starts only a scene that is not playing, so a test stops them again between picks).
    static u32 progress_picks() {
        u32 n = 0;
        for (const std::string& line : save_test::g_scenes)
            for (const u32 key : save_test::PROGRESS_SCENES)
                if (line == "start " + scene_nodes::hex(key)) ++n;
        return n;
    }

    // An award record left from before (in the award set) and a new award not yet shown (in the
    // second new-award set): a rebuild of the awards gives the record back to the pool and
    // forgets the new award. A set that still holds its seed keeps it.
    void awards_seed() {
        for (const u32 set_at : {u32{entry::award_set}, u32{entry::new_award_set_b}}) {
            if (get(set_at, hset::count) != 0) continue;
            const u32 r = gcall<entry::flow_pool_alloc>(ctx, save_test::AWARD_RECORD_BYTES);
            guest_fill(r, 0, save_test::AWARD_RECORD_BYTES);
            gcall<entry::obj_hash_set_insert>(ctx, set_at, r);
        }
        ASSERT_EQ(get(entry::award_set, hset::count), 1u);
        ASSERT_EQ(get(entry::new_award_set_b, hset::count), 1u);
    }
    // Whether the awards were rebuilt since awards_seed: the old record is gone from the award
    // set and the new award is forgotten.
    static bool awards_rebuilt() {
        const bool old_gone = get(entry::award_set, hset::count) == 0, new_forgotten = get(entry::new_award_set_b, hset::count) == 0;
        EXPECT_EQ(old_gone, new_forgotten) << "a rebuild does both";
        return old_gone && new_forgotten;
    }

    static void put_wide(u32 at, std::initializer_list<u16> units) {
        u32 i = 0;
        for (u16 u : units) wr16(at + 2 * i++, u);
        wr16(at + 2 * i, 0);
    }
    static void put_entry(u32 e) {
        wr32(e, 0);
        wr32(e + 4, 0);
        wr32(e + 8, 0xFFFFFFFFu);
    }

    // A MemStream over `n` bytes at `buf`.
    void open(u32 buf, u32 n) { stream_test::make_memstream(save_test::STREAM, buf, n); }
    void open_bytes(u32 buf, const save_test::Bytes& b) {
        put_bytes(buf, b.b.data(), (u32)b.b.size());
        open(buf, (u32)b.b.size());
    }
    u32 position() const { return get(save_test::STREAM, memstream::position); }
};
