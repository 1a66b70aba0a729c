// Level chunk handlers on chunks built here, read from a file the real file layer opens (the
// bytes served by tests/platform/memory_file.h): the fields each version fills, the refusals,
// and counts that are oversized or run past the end of the file.
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/resources/world/entries.h"
#include "game/engine/streams.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/platform/memory_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace engine_level_chunks_unit_test {

namespace {
constexpr u32 HEADER = 0x09000000u;
constexpr u32 NO_HANDLE = 3;  // past the file table's three handles
constexpr u32 SCRATCH = 0x09400000u;  // the tests' own texts


struct FileBuilder {
    std::vector<u8> b;
    FileBuilder& u32w(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    FileBuilder& f32w(float f) {
        u32 v;
        std::memcpy(&v, &f, 4);
        return u32w(v);
    }
    FileBuilder& words(std::initializer_list<u32> ws) {
        for (u32 w : ws) u32w(w);
        return *this;
    }
    FileBuilder& floats(std::initializer_list<float> fs) {
        for (float f : fs) f32w(f);
        return *this;
    }
    // A stored string: bytes, NUL, zero padding to a multiple of 4.
    FileBuilder& text(const std::string& s) {
        for (char c : s) b.push_back((u8)c);
        b.push_back(0);
        while (b.size() % 4) b.push_back(0);
        return *this;
    }
    FileBuilder& bytes(std::initializer_list<u8> bs) {
        b.insert(b.end(), bs);
        return *this;
    }
};

size_t live_blocks() { return heap_live_blocks().size(); }


class LevelChunksTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();  // the loaders' blocks come from the game heap
        memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
        handle_ = NO_HANDLE;
        served_.clear();
        const u32 fs[12] = {0, 0, entry::filestream_read, entry::filestream_skip, entry::filestream_write, entry::filestream_write_at,
                            0, 0, entry::filestream_tell, 0, 0, 0};
        for (u32 i = 0; i < 12; ++i) put_word(entry::filestream_vtable + 4 * i, fs[i]);
        put_float(entry::zone_default_w.addr, 1.5f);
        put_float(entry::zone_default_value.addr, 2.5f);
        put_float(entry::zone_default_b.addr, 3.5f);
        put_float(entry::zone_centre_scale.addr, 0.5f);
        entry::context_id_count.set(0);
    }
    void header(u32 version, u32 count, u32 extra = 0) { put_words(HEADER, {0, 0, version, 0, count, extra}); }
    // The handler runs as the dispatcher runs it: on the chunk being handled, which here is the
    // whole file.
    u32 load(const GuestEntry& handler, const FileBuilder& f) {
        if (handle_ != NO_HANDLE) memory_file::close(ctx, handle_);
        served_ = f.b;
        handle_ = memory_file::open(ctx, "LEVEL.BIN", served_);
        EXPECT_NE(handle_, 0xFFFFFFFFu) << "the file layer opens the served chunk";
        entry::loader_chunk_open.set(1);
        entry::loader_chunk_handle.set(handle_);
        entry::loader_chunk_end.set((u32)served_.size());
        return call_at(handler, {HEADER, handle_});
    }
    u32 handle_ = NO_HANDLE;
    std::vector<u8> served_;  // the file behind the handle
    // How far the handler read: the handle's position.
    u32 file_pos() { return gcall<entry::file_position>(ctx, handle_); }
};

// ---- "SBSN" -----------------------------------------------------------------------------------
// A zone of a file of version v: what the loader reads in that version.
void zone(FileBuilder& f, u32 v, u32 value, const std::string& name, u32 flags = 0) {
    if (v == 0) f.u32w(0xEEEEEEEE);
    f.u32w(value);
    f.floats({-1, 3, -2, 4, -3, 5});  // box A
    f.floats({0, 1, 0, 1, 0, 1});     // box B
    if (v >= 2) f.floats({9, 8, 7, 6});
    if (v >= 4) f.u32w(0x116);
    if (v >= 5) f.u32w(0xEEEEEEEE);
    f.text(name);
    if (v > 5) f.words({flags, 0x132, 0x136});
    if (v >= 7) f.words({0x88, 0x92}).floats({10, 11, 12});
    if (v >= 9) f.u32w(0x124);
    if (v >= 10) f.words({0xEEEEEEEE, 0xEEEEEEEE});
    if (v >= 11) f.words({1, 0x108, 0x112});
}

TEST_F(LevelChunksTest, ZonesOfAnOldVersionTakeDefaultsAndNumbersFromTheCounter) {
    entry::zone_counter.set(7);
    header(5, 2, 0x55);
    FileBuilder f;
    f.u32w(1).floats({0.25f}).text("world.lvl").u32w(0x20);  // names: n = 1
    zone(f, 5, 0x16, "north");
    zone(f, 5, 0x17, "");
    f.floats({-1, 3, -2, 4, -3, 5});                                // root box
    f.bytes({1, 2, 3, 4, 5, 6, 0, 0, 1, 0, 0xC0, 0});                // one node: both children items
    ASSERT_EQ(load(entry::zone_chunk_load, f), 1u);
    EXPECT_EQ(file_pos(), served_.size());
    EXPECT_EQ(entry::zone_count.get(), 2u);
    EXPECT_EQ(entry::zone_value.get(), 0x55u);
    EXPECT_EQ(entry::zone_counter.get(), 9u);
    EXPECT_EQ(get_string(rd32(entry::level_name_record)), "world.lvl");
    EXPECT_EQ(rdf(entry::level_name_record + 16), 0.25f);
    EXPECT_EQ(rd32(entry::level_name_record + 20), 0x20u);

    const u32 z = entry::zone_array.get();
    EXPECT_EQ(get_string(rd32(z)), "north");
    EXPECT_EQ(rd32(z + 4), 5u);
    EXPECT_EQ(rd32(z + 8), 6u);
    EXPECT_NE(rd32(z + 12), 0u);
    EXPECT_EQ(rd32(z + 16), 0x16u);
    EXPECT_EQ(rdf(z + 72), 9.0f);
    EXPECT_EQ(rdf(z + 88), 2.5f);
    EXPECT_EQ(rdf(z + 92), 3.5f);
    EXPECT_EQ(rdf(z + 96), 1.0f);  // 0.5 × (−1 + 3)
    EXPECT_EQ(rdf(z + 100), 1.0f);
    EXPECT_EQ(rdf(z + 104), 1.0f);
    EXPECT_EQ(rdf(z + 108), 2.5f);
    EXPECT_EQ(rdf(z + 112), 2.5f);
    EXPECT_EQ(rd32(z + 116), 0x116u);
    EXPECT_EQ(rd32(z + 120), 1u);
    EXPECT_EQ(rd32(z + 124), 0u);
    EXPECT_EQ(rd32(z + 128), 0u);
    EXPECT_EQ(rd32(z + 132), 7u);
    EXPECT_EQ(rd32(z + 136), 999u);
    EXPECT_EQ(rd32(z + 20), 0u);
    const u32 z1 = z + 140;
    EXPECT_EQ(rd32(z1), 0u) << "an empty name leaves the string alone";
    EXPECT_EQ(rd32(z1 + 12), 0u);
    EXPECT_EQ(rd32(z1 + 132), 8u);

    const u32 tree = entry::zone_tree.get();
    EXPECT_NE(rd32(tree), 0u);
    EXPECT_EQ(rdf(tree + 8), 3.0f);
    EXPECT_EQ(rd8(rd32(tree) + 10), 0xC0u);
    EXPECT_EQ(entry::context_id_count.get(), 0) << "context id popped";

    // A level's zones load once.
    EXPECT_EQ(load(entry::zone_chunk_load, f), 0u);
    EXPECT_EQ(file_pos(), 0u);
}

TEST_F(LevelChunksTest, ZonesOfTheNewestVersionReadEveryFieldAndTheirRenderData) {
    header(11, 1);
    FileBuilder f;
    f.u32w(40).u32w(1).u32w(0xEEEEEEEE).floats({2.0f}).text("a").u32w(0);
    zone(f, 11, 0x16, "gate", 0x6);
    f.words({0, 0});                  // the render data: version 0, no entries
    f.floats({-1, 3, -2, 4, -3, 5});  // root box; one zone: no nodes
    ASSERT_EQ(load(entry::zone_chunk_load, f), 1u);
    EXPECT_EQ(file_pos(), served_.size());
    EXPECT_EQ(entry::zone_counter.get(), 40u);
    const u32 z = entry::zone_array.get();
    EXPECT_EQ(rdf(z + 72), 9.0f);
    EXPECT_EQ(rdf(z + 84), 6.0f);
    EXPECT_EQ(rd32(z + 88), 0x88u);
    EXPECT_EQ(rd32(z + 92), 0x92u);
    EXPECT_EQ(rdf(z + 104), 12.0f);
    EXPECT_EQ(rd32(z + 108), 0x108u);
    EXPECT_EQ(rd32(z + 112), 0x112u);
    EXPECT_EQ(rd32(z + 120), 6u);
    EXPECT_EQ(rd32(z + 124), 0x124u);
    EXPECT_EQ(rd32(z + 132), 0x132u);
    EXPECT_EQ(rd32(z + 136), 0x136u);
    EXPECT_EQ(rd32(z + 20), 1u);
    const u32 holder = rd32(z + 128);
    ASSERT_NE(holder, 0u);
    EXPECT_EQ(get(holder, rd_holder::table), u32{entry::renderdata_holder_vtable}) << "constructed";
    EXPECT_EQ(get(holder, rd_holder::count), 0u) << "no entries";
    EXPECT_EQ(rd32(entry::zone_tree.get()), 0u) << "a one-zone tree has no nodes";
}

TEST_F(LevelChunksTest, DamagedZoneTreesAndOversizedCountsAreRefused) {
    struct Case {
        const char* what;
        std::initializer_list<u8> node1;  // the second of two nodes (three zones)
    };
    const Case cases[] = {
        {"item id beyond the zones", {0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 0xC0, 0}},
        {"child node back at its parent", {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 0}},
        {"child node beyond the array", {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0x40, 0}},
    };
    for (const Case& c : cases) {
        entry::zone_count.set(0);
        header(6, 3);
        FileBuilder f;
        f.words({0, 0});  // zone counter, no names
        for (u32 i = 0; i < 3; ++i) zone(f, 6, i, "z");
        f.floats({-1, 3, -2, 4, -3, 5});
        f.bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x40, 0});  // item 0 and node 1
        f.bytes(c.node1);
        ASSERT_EQ(load(entry::zone_chunk_load, f), 1u) << c.what;
        const u32 tree = entry::zone_tree.get();
        EXPECT_EQ(rd32(tree), 0u) << c.what;
        EXPECT_GT(rdf(tree + 4), rdf(tree + 8)) << c.what << ": an empty root box meets no query";
    }

    // The same tree with a good second node is kept.
    entry::zone_count.set(0);
    FileBuilder good;
    good.words({0, 0});
    for (u32 i = 0; i < 3; ++i) zone(good, 6, i, "z");
    good.floats({-1, 3, -2, 4, -3, 5}).bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x40, 0}).bytes({0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0xC0, 0});
    ASSERT_EQ(load(entry::zone_chunk_load, good), 1u);
    EXPECT_NE(rd32(entry::zone_tree.get()), 0u);

    // A zone count no level can have sizes nothing.
    entry::zone_count.set(0);
    header(4, 0x10001);
    const size_t blocks_before = live_blocks();
    EXPECT_EQ(load(entry::zone_chunk_load, FileBuilder{}.floats({1}).text("x").u32w(0)), 0u);
    EXPECT_EQ(entry::zone_count.get(), 0u);
    EXPECT_EQ(live_blocks(), blocks_before + 1) << "only the name's copy was allocated";

    // A name count or a zone count the chunk has no room for is refused before its loop: nothing
    // more is read and nothing is sized from it.
    struct Short {
        const char* what;
        u32 version, count;
        FileBuilder file;
        size_t read;  // bytes taken before the refusal
    };
    FileBuilder three_zones;
    three_zones.words({0, 0});
    for (u32 i = 0; i < 3; ++i) zone(three_zones, 6, i, "z");
    three_zones.floats({-1, 3, -2, 4, -3, 5});  // root box; the nodes are missing
    const Short shorts[] = {
        {"name count of all ones", 5, 0, FileBuilder{}.u32w(0xFFFFFFFF).floats({1}).text("x"), 4},
        {"two names, room for one", 8, 0, FileBuilder{}.words({7, 2, 0}).floats({1}).text("x").u32w(0), 8},
        {"zone count of 65536", 4, 0x10000, FileBuilder{}.floats({1}).text("").u32w(0).words({0, 0, 0}), 12},
        {"four zones, room for three", 6, 4, three_zones, 8},
    };
    for (const Short& c : shorts) {
        entry::zone_count.set(0);
        header(c.version, c.count);
        const std::vector<u8> heap_before = heap_state_bytes();
        EXPECT_EQ(load(entry::zone_chunk_load, c.file), 0u) << c.what;
        EXPECT_EQ(file_pos(), c.read) << c.what;
        EXPECT_EQ(entry::zone_count.get(), 0u) << c.what;
        EXPECT_EQ(heap_state_bytes(), heap_before) << c.what << ": nothing allocated";
    }
    // The same three zones with their counts right load.
    entry::zone_count.set(0);
    header(6, 3);
    FileBuilder whole = three_zones;
    whole.bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x40, 0}).bytes({0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0xC0, 0});
    EXPECT_EQ(load(entry::zone_chunk_load, whole), 1u);
    EXPECT_EQ(file_pos(), served_.size());
}

// ---- "TXFL", "TTXT", "WPSG" -----------------------------------------------------------------------
TEST_F(LevelChunksTest, TextureFlagsGoToRecordsAndTheFlagTableWithinItsSize) {
    const u32 flags = entry::idmap_attributes;
    guest_fill(flags, 0, 501 * 4);
    // The real id records with one record, the file's index 0; the id map's local table binds
    // the file's indices to slots (index 3 found none; slot 500 lies past the flag table).
    entry::idmap_current_bank.set(1);
    gcall<entry::idrec_table_create>(ctx);
    gcall<entry::idrec_table_resize>(ctx, 1u);
    const u32 rec = gcall<entry::idrec_lookup>(ctx, gcall<entry::idrec_alloc_for_index>(ctx, 0u));
    ASSERT_NE(rec, 0u);
    put_word(rec + 24, 0x1);
    const u32 local = gcall<entry::cxx_operator_new_array>(ctx, 6u * 4u);
    const u32 slots[6] = {3, 499, 500, 0xFFFFFFFFu, 7, 0};
    for (u32 i = 0; i < 6; ++i) put_word(local + 4 * i, slots[i]);
    entry::idmap_local_table.set(local);
    entry::idmap_local_count.set(6);
    header(0, 6);
    FileBuilder f;
    f.words({0x0000FFFF, 0x10000, 0x20000, 0x40000, 0x1, 0});  // index 5: 0 is skipped
    ASSERT_EQ(load(entry::texture_flags_chunk_load, f), 1u);
    EXPECT_EQ(rd32(rec + 24), 0x5E87u);
    EXPECT_EQ(rd32(flags + 4 * 3), 0xA178u);
    EXPECT_EQ(rd32(flags + 4 * 499), 0x10000u);
    EXPECT_EQ(rd32(flags + 4 * 500), 0u) << "slot 500 is past the table";
    EXPECT_EQ(rd32(flags + 4 * 7), 0u) << "index 3 has no slot; index 4 was 0x1 & ~0x5E87";

    // Version 1 keeps all bits.
    header(1, 1);
    ASSERT_EQ(load(entry::texture_flags_chunk_load, FileBuilder{}.u32w(0x5E87)), 1u);
    EXPECT_EQ(rd32(flags + 4 * 3), 0xA178u | 0x5E87u);
    EXPECT_EQ(rd32(rec + 24), 0x5E87u);
    // A count beyond the chunk is refused before any word is read.
    for (const u32 count : {0xFFFFFFFFu, 2u}) {
        header(1, count);
        EXPECT_EQ(load(entry::texture_flags_chunk_load, FileBuilder{}.u32w(0x40000)), 0u) << count;
        EXPECT_EQ(file_pos(), 0u) << count;
        EXPECT_EQ(rd32(flags + 4 * 3), 0xA178u | 0x5E87u) << count;
    }
}

// The bank table's active entries from the first: name (or "unnamed"), slot, the first and last
// of the six layout words, entry hash, bank hash.
std::vector<std::string> banks() {
    std::vector<std::string> out;
    for (i32 i = 0; i < entry::banks_high_water.get(); ++i) {
        const u32 e = entry::banks_array.get() + 56 * (u32)i;
        if (rd8(e + 52) == 0) continue;
        char b[160];
        std::snprintf(b, sizeof b, "%s %08X %X %X %X %X", rd32(e) ? "named" : "unnamed", rd32(e + 12), rd32(e + 16), rd32(e + 36),
                      rd32(e + 40), rd32(e + 44));
        out.push_back(b);
        if (rd32(e)) {
            std::string s;
            for (u32 p = rd32(e); rd8(p); ++p) s.push_back((char)rd8(p));
            out.back() += " " + s + " " + std::to_string(rd32(e + 4));
        }
    }
    return out;
}
// The real id map as its start-up leaves it, made current at `bank`. Its lock asks for the
// thread: one thread here (the lock's semaphore calls are memory_file's).
void id_map_start(CpuContext& ctx, i32 bank) {
    install_more_stubs("ThreadManForUser", {"sceKernelGetThreadId"});
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
    hle_resolve_stubs();
    gcall<entry::idmap_statics_ctor>(ctx);
    gcall<entry::idmap_init>(ctx);
    entry::idmap_current_bank.set(bank);
}
// A guest text on the heap.
u32 heap_text(CpuContext& ctx, const std::string& s) {
    const u32 p = gcall<entry::mem_alloc>(ctx, (u32)s.size() + 1);
    for (u32 i = 0; i <= s.size(); ++i) wr8(p + i, i < s.size() ? (u8)s[i] : 0);
    return p;
}

TEST_F(LevelChunksTest, BankEntriesCarryTheBankNameAndHashes) {
    // The bank's name is in the id map: the bank hash the file carries (its stem's) names its slot.
    id_map_start(ctx, 1);
    const u32 hud = heap_text(ctx, "hud.tga");
    const u32 hud_hash = gcall<entry::hash_path_stem>(ctx, hud);
    const i32 hud_slot = (i32)gcall<entry::idmap_acquire_by_name>(ctx, hud, 1u, 0u);
    ASSERT_GE(hud_slot, 0);
    char want0[96], want1[96];
    std::snprintf(want0, sizeof want0, "named %08X 1 6 E1 %X hud.tga 7", (u32)hud_slot, hud_hash);
    std::snprintf(want1, sizeof want1, "named %08X 7 C E2 %X hud.tga 7", (u32)hud_slot, hud_hash);
    gcall<entry::banks_init>(ctx);
    header(2, 2);
    FileBuilder f;
    f.text("hud.tga").u32w(hud_hash);
    f.words({1, 2, 3, 4, 5, 6}).text("ignored").u32w(0xE1);
    f.words({7, 8, 9, 10, 11, 12}).text("").u32w(0xE2);
    ASSERT_EQ(load(entry::bank_chunk_load, f), 1u);
    EXPECT_EQ(file_pos(), served_.size());
    EXPECT_EQ(banks(), (std::vector<std::string>{want0, want1}));

    // Version 1: the bank hash from the name's stem, each entry's hash from its own name and no
    // slot.
    gcall<entry::banks_init>(ctx);
    header(1, 1);
    FileBuilder old;
    old.text("").words({1, 2, 3, 4, 5, 6}).text("e.tga");
    ASSERT_EQ(load(entry::bank_chunk_load, old), 1u);
    ASSERT_EQ(banks().size(), 1u);
    EXPECT_EQ(banks()[0].substr(0, 18), "unnamed FFFFFFFF 1");

    // An entry count beyond the chunk registers nothing: only the bank's name (and hash) is read.
    for (const u32 version : {1u, 2u}) {
        for (const u32 count : {0xFFFFFFFFu, 2u}) {
            gcall<entry::banks_init>(ctx);
            header(version, count);
            FileBuilder f2;
            f2.text("hud.tga");
            if (version >= 2) f2.u32w(0xBA);
            f2.words({1, 2, 3, 4, 5, 6}).text("e.tga");
            if (version >= 2) f2.u32w(0xE1);
            EXPECT_EQ(load(entry::bank_chunk_load, f2), 0u) << version << " " << count;
            EXPECT_EQ(file_pos(), version >= 2 ? 12u : 8u) << version << " " << count;
            EXPECT_TRUE(banks().empty()) << version << " " << count;
        }
    }
}

TEST_F(LevelChunksTest, NodeGraphValueIsReadFromVersionZeroOnly) {
    entry::node_graph_chunk_value.set(0);
    header(1, 0);
    FileBuilder f;
    f.bytes({1, 0}).words({0xEE, 0x1234, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(load(entry::nodegraph_chunk_load, f), 0u);
    EXPECT_EQ(file_pos(), 0u) << "refused without reading";
    header(0, 0);
    EXPECT_EQ(load(entry::nodegraph_chunk_load, f), 1u);
    EXPECT_EQ(entry::node_graph_chunk_value.get(), 0x1234u);
    EXPECT_EQ(file_pos(), served_.size());
}

// ---- "TXAN" -------------------------------------------------------------------------------------
// The entry of `name` in `scope` (or its parents), 0 when there is none.
u32 texanim_entry_of(CpuContext& ctx, u32 scope, const std::string& name) {
    const u32 text = SCRATCH;
    for (u32 i = 0; i <= name.size(); ++i) wr8(text + i, i < name.size() ? (u8)name[i] : 0);
    return gcall<entry::texanim_find>(ctx, scope, gcall<entry::hash_path>(ctx, text));
}

TEST_F(LevelChunksTest, TextureAnimationsBuildPartsAndSubPartsByVersion) {
    // The current scope takes the new entries.
    const u32 scope = gcall<entry::anim_ctrl_scope_open>(ctx, 0x5C0u, 0u);
    entry::anim_scope_entry.set(scope);
    auto item_of = [&](const std::string& name) { return texanim_entry_of(ctx, scope, name); };
    struct Case {
        u32 version;
        bool extra_read;  // sub-parts carry +12 and +16
        u32 kept12;       // what +12 holds afterwards
    };
    const Case cases[] = {{0, false, 0}, {1, true, 0}, {2, true, 0x12}};
    for (const Case& c : cases) {
        const std::string name = "water" + std::to_string(c.version);
        header(c.version, 0);
        FileBuilder f;
        f.text(name).u32w(1).words({0xA8, 0xAC, 2});
        for (u32 k = 0; k < 2; ++k) {
            f.words({k, 0x4, 0x8});
            if (c.extra_read) f.words({0x12, 0x16});
        }
        ASSERT_EQ(load(entry::texanim_chunk_load, f), 1u) << c.version;
        EXPECT_EQ(file_pos(), served_.size()) << c.version;
        const u32 item = item_of(name);
        ASSERT_NE(item, 0u) << c.version;
        EXPECT_EQ(get_string(rd32(item)), name);
        EXPECT_EQ(rd32(item + 12), 1u);
        const u32 part = rd32(item + 16);
        EXPECT_EQ(rd32(part + 8), 0xA8u);
        EXPECT_EQ(rd32(part + 12), 0xACu);
        EXPECT_EQ(rd32(part), 2u);
        const u32 sub = rd32(part + 4);
        EXPECT_EQ(rd32(sub + 20), 1u);
        EXPECT_EQ(rd32(sub + 20 + 12), c.kept12) << c.version;
        EXPECT_EQ(entry::context_id_count.get(), 0);
        // The same name again: the item exists and nothing more is read.
        EXPECT_EQ(load(entry::texanim_chunk_load, f), 0u);
        EXPECT_EQ(file_pos(), (name.size() + 4) / 4 * 4);
        EXPECT_EQ(entry::context_id_count.get(), 0);
    }

    // Oversized and truncated counts leave what was not read empty.
    header(2, 0);
    const size_t blocks = live_blocks();
    ASSERT_EQ(load(entry::texanim_chunk_load, FileBuilder{}.text("big").u32w(0x10001)), 1u);
    EXPECT_EQ(live_blocks(), blocks + 2) << "only the entry's node and its name";
    EXPECT_EQ(rd32(item_of("big") + 12), 0u);
    ASSERT_EQ(load(entry::texanim_chunk_load, FileBuilder{}.text("sub").words({2, 1, 2, 0x20000, 0, 0, 0})), 1u);
    const u32 parts = rd32(item_of("sub") + 16);
    EXPECT_EQ(rd32(parts), 0u) << "sub-part count beyond the limit";
    EXPECT_EQ(rd32(parts + 16), 0u);
    // Counts the chunk has no room for: parts of 12 bytes, sub-parts of 12 (20 from version 1).
    ASSERT_EQ(load(entry::texanim_chunk_load, FileBuilder{}.text("cut").words({3, 1, 2, 0x7FFF, 5})), 1u);
    EXPECT_EQ(rd32(item_of("cut") + 12), 0u) << "three parts, room for one";
    ASSERT_EQ(load(entry::texanim_chunk_load, FileBuilder{}.text("few").words({1, 1, 2, 2, 5, 6, 7, 8, 9})), 1u);
    const u32 few = rd32(item_of("few") + 16);
    EXPECT_EQ(rd32(few), 0u) << "two sub-parts of 20 bytes, room for one";
    EXPECT_EQ(rd32(few + 4), 0u);
    EXPECT_EQ(file_pos(), 20u) << "the sub-parts are not read";
}

// ---- "WTHR", "TEXT" -------------------------------------------------------------------------------
// The weather colour as the effects keep it: red, green, blue.
std::vector<float> weather_colour() {
    std::vector<float> v;
    for (u32 i = 0; i < 3; ++i) v.push_back(rdf(entry::weather_colour + 4 * i));
    return v;
}

TEST_F(LevelChunksTest, WeatherReadsItsGlobalsAndColourAndSkipsOldRecords) {
    // Channel bytes to fractions, and the effects' byte conversions.
    put_float(entry::weather_colour_scale.addr, 1.0f / 255.0f);
    entry::weather_to_byte.set(255.0f);
    entry::weather_round_half.set(0.5f);
    entry::weather_from_byte.set(1.0f / 255.0f);
    const float k = 1.0f / 255.0f;
    for (const u32 v : {9u, 10u}) {
        guest_fill(entry::weather_colour, 0, 12);
        entry::weather_level.set(0.0f);
        header(v, 0);
        FileBuilder f;
        if (v < 10) f.u32w(2).words({0, 0, 0, 0, 0, 0, 0, 0, 0}).words({0, 0, 0, 0, 0, 0, 0, 0, 0});
        f.u32w(0x54).floats({1, 2, 3}).words({0x64, 0x68, 0x6C}).u32w(0x80402010).f32w(0.75f).words({0x70, 0x74});
        ASSERT_EQ(load(entry::weather_chunk_load, f), 1u);
        EXPECT_EQ(file_pos(), served_.size()) << v;
        EXPECT_EQ(entry::weather_value.get(), 0x54u);
        EXPECT_EQ(rdf(entry::weather_vector + 8), 3.0f);
        EXPECT_EQ(entry::weather_word_c.get(), 0x6Cu);
        EXPECT_EQ(entry::weather_word_e.get(), 0x74u);
        EXPECT_EQ(weather_colour(), (std::vector<float>{64.0f * k, 32.0f * k, 16.0f * k})) << "0x80402010: red in bits 16-23";
        EXPECT_EQ(entry::weather_level.get(), 0.75f);
    }
    // An old-record count whose byte size overflows 32 bits (here to 32) is not wrapped into a
    // small skip: the skip fails and the words after the count are read as the weather.
    header(9, 0);
    ASSERT_EQ(load(entry::weather_chunk_load, FileBuilder{}.u32w(0x071C71C8).words({1, 2, 3, 4, 5, 6, 7, 8})), 1u);
    EXPECT_EQ(entry::weather_value.get(), 1u);
}

// The id map's local table as the names left it: its size and slots (empty without a table).
std::vector<i32> local_table() {
    std::vector<i32> v;
    const u32 t = entry::idmap_local_table.get();
    for (i32 i = 0; t != 0 && i < entry::idmap_local_count.get(); ++i) v.push_back((i32)rd32(t + 4 * (u32)i));
    return v;
}
// The record of each file index (through the real word table): the slot its first word keeps,
// -2 for an index without a record.
std::vector<i32> record_slots(CpuContext& ctx) {
    std::vector<i32> v;
    for (i32 i = 0; i < entry::idrec_word_count.get(); ++i) {
        const u32 rec = gcall<entry::idrec_lookup>(ctx, gcall<entry::idrec_word_at>(ctx, (u32)i));
        v.push_back(rec == 0 ? -2 : (i32)rd32(rec));
    }
    return v;
}

TEST_F(LevelChunksTest, TextureNamesBindSlotsAndOldVersionsMakeRecords) {
    // The real id map, where "sky.tga" is loaded and "rock.tga" is not: the names are only looked
    // up (a name the map does not hold gets no slot, -1, and the map gains no entry).
    id_map_start(ctx, 1);
    const i32 sky = (i32)gcall<entry::idmap_acquire_by_name>(ctx, heap_text(ctx, "sky.tga"), 1u, 0u);
    ASSERT_GE(sky, 0);
    const i32 entries = entry::idmap_entry_count.get();
    gcall<entry::idrec_table_create>(ctx);
    const std::vector<i32> bound = {sky, -1};  // the local table, one slot per name in file order

    // Version 2 makes a record per name that keeps the name's slot.
    header(2, 2);
    ASSERT_EQ(load(entry::texture_names_chunk_load, FileBuilder{}.text("sky.tga").text("rock.tga")), 1u);
    EXPECT_EQ(local_table(), bound);
    EXPECT_EQ(entry::idmap_entry_count.get(), entries);
    EXPECT_EQ(record_slots(ctx), bound);

    // Version 3 binds the slots only: no record is made or written.
    for (i32 i = 0; i < 2; ++i) put_word(gcall<entry::idrec_lookup>(ctx, gcall<entry::idrec_word_at>(ctx, (u32)i)), 0);
    const u32 words = entry::idrec_word_table.get();
    gcall<entry::idmap_local_table_alloc>(ctx, 0u);  // a table left by another level: none
    header(3, 2);
    ASSERT_EQ(load(entry::texture_names_chunk_load, FileBuilder{}.text("sky.tga").text("rock.tga")), 1u);
    EXPECT_EQ(local_table(), bound);
    EXPECT_EQ(entry::idrec_word_table.get(), words);
    EXPECT_EQ(record_slots(ctx), (std::vector<i32>{0, 0}));

    for (const u32 count : {0x10001u, 0x10000u, 4u}) {
        const u32 table_before = entry::idmap_local_table.get();
        const std::vector<u8> heap_before = heap_state_bytes();
        header(2, count);
        EXPECT_EQ(load(entry::texture_names_chunk_load, FileBuilder{}.text("sky.tga").text("a")), 0u) << count;
        EXPECT_EQ(entry::idmap_local_table.get(), table_before) << count << ": a name count beyond the chunk or any level sizes no table";
        EXPECT_EQ(local_table(), bound) << count;
        EXPECT_EQ(heap_state_bytes(), heap_before) << count;
        EXPECT_EQ(entry::idrec_word_table.get(), words) << count;
        EXPECT_EQ(file_pos(), 0u) << count;
    }
}

// A chunk further into its file: a name count the rest of the chunk cannot hold is refused with 0,
// not with the file position the room check asked for.
TEST_F(LevelChunksTest, TextureNamesRefusedPartWayIntoTheFileAnswerZero) {
    FileBuilder f;
    f.words({0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}).text("sky.tga").text("a");
    served_ = f.b;
    handle_ = memory_file::open(ctx, "LEVEL.BIN", served_);
    ASSERT_NE(handle_, 0xFFFFFFFFu);
    ASSERT_EQ(gcall<entry::file_skip>(ctx, handle_, 16u), 1u);  // what the file held before the chunk
    ASSERT_EQ(file_pos(), 16u);
    entry::loader_chunk_open.set(1);
    entry::loader_chunk_handle.set(handle_);
    entry::loader_chunk_end.set((u32)served_.size());
    header(2, 4);
    EXPECT_EQ(call_at(entry::texture_names_chunk_load, {HEADER, handle_}), 0u);
    EXPECT_EQ(file_pos(), 16u) << "nothing was read";
}
}  // namespace

}  // namespace engine_level_chunks_unit_test
