// The world mesh set: its loader over an in-memory file, the strip builder on hand-made
// positions, and the release and destruction of what the loader made.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/mesh_set.h"
#include "tests/platform/memory_file.h"
#include "tests/support/guest_fixture.h"

namespace models_world_mesh_set_test {
namespace {

namespace {
constexpr u32 HEADER = 0x09000000u, HOOK_BUFFER = 0x09800000u;
constexpr u32 TRIM_HOOK = 0x08000100u, ACQUIRE_HOOK = 0x08000200u;
constexpr u32 SET = entry::world_mesh_set;
std::vector<std::string> g_log;
std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

struct Data {
    std::vector<u8> b;
    Data& w(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    Data& h(u16 v) {
        b.push_back((u8)v);
        b.push_back((u8)(v >> 8));
        return *this;
    }
    Data& f(float x) {
        u32 v;
        std::memcpy(&v, &x, 4);
        return w(v);
    }
    // One 466-format vertex (24 bytes) at position (x, y, z).
    Data& fill_zero(u32 n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Data& vtx(float x, float y, float z) { return w(0).w(0).w(0).f(x).f(y).f(z); }
    Data& record(u16 count, u16 type, i32 first, u32 material, u32 cell) {
        return h(count).h(type).w((u32)first).w(0).w(material).w(cell);
    }
};
}  // namespace

class WorldMeshSetTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The level's texture word table: file-local index i names texture id 1000 + i.
        gcall<entry::idrec_table_create>(ctx);
        gcall<entry::idrec_table_resize>(ctx, 9u);
        for (u32 i = 0; i < 9; ++i) ASSERT_EQ(gcall<entry::idrec_alloc_for_index>(ctx, i), 1000 + i);
        g_log.clear();
        // The kind data is served as a file the game's own file layer opens, reads and skips.
        memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
        register_double(TRIM_HOOK, [](CpuContext& c, u32) { g_log.push_back("trim " + hex(c.a0())); });
        register_double(ACQUIRE_HOOK, [](CpuContext& c, u32) {
            g_log.push_back("acquire " + std::to_string(c.a0()));
            c.v0() = HOOK_BUFFER;
        });
        entry::world_box_min_start.set(1e30f);
        entry::world_box_max_start.set(-1e30f);
        entry::strip_box_min_start.set(1e30f);
        entry::strip_box_max_start.set(-1e30f);
        gcall<entry::mesh_set_static_init_ctor>(ctx);  // the mesh set file's start-up constructs the set
    }
    void load(const Data& d, i32 version = 1) {
        const u32 file = memory_file::open(ctx, "LEVEL.RSC", d.b);
        ASSERT_NE(file, 0xFFFFFFFFu);
        put_words(HEADER, {0x46435352u, 28 + (u32)d.b.size(), (u32)version, 0, 0, 0, (u32)d.b.size()});
        gcall<entry::mesh_set_load>(ctx, HEADER, file);
        EXPECT_EQ(gcall<entry::file_position>(ctx, file), d.b.size()) << "file out of step";
        EXPECT_EQ(entry::context_id_count.get(), 0) << "context ids unbalanced";
        memory_file::close(ctx, file);
    }
    u32 rec(u32 i) { return get(SET, mset::records) + mrec::size * i; }
    std::vector<u32> starts(u32 r) {
        std::vector<u32> out;
        for (u32 k = 0; k < get(r, mrec::strip_count); ++k) out.push_back(rd32(get(r, mrec::strip_starts) + 4 * k));
        return out;
    }
    float box_of(u32 r, u32 k, u32 field) { return rdf(get(r, mrec::strip_boxes) + STRIP_BOX_SIZE * k + 4 * field); }
    // A one-record set whose vertices take the given x positions (y = z = 0).
    u32 strip_record(const std::vector<float>& xs) {
        Data d;
        d.w(1).w(1).w(0).w(0).w(0).record((u16)xs.size(), 466, 0, 0, 0);
        for (float x : xs) d.vtx(x, 0.f, 1.f);
        load(d);
        return rec(0);
    }
};

TEST_F(WorldMeshSetTest, StripsAreCutAtJoins) {
    // p q r r s s t u: a join at 2.
    u32 r = strip_record({1, 2, 3, 3, 4, 4, 5, 6});
    EXPECT_EQ(starts(r), (std::vector<u32>{0, 4}));
    EXPECT_EQ(box_of(r, 0, 0), 1.f);
    EXPECT_EQ(box_of(r, 0, 1), 3.f);
    EXPECT_EQ(box_of(r, 1, 0), 4.f);
    EXPECT_EQ(box_of(r, 1, 1), 6.f);
    EXPECT_EQ(rdf(r + mrec::BOX + 4), 6.f) << "the record's own box holds every vertex";
    gcall<entry::world_mesh_release>(ctx);
    // Nine positions joined after the fourth: the next strip starts at the even copy 6.
    r = strip_record({1, 2, 3, 4, 4, 5, 5, 6, 7});
    EXPECT_EQ(starts(r), (std::vector<u32>{0, 6}));
    gcall<entry::world_mesh_release>(ctx);
    r = strip_record({1, 1, 1, 1});
    EXPECT_EQ(starts(r), (std::vector<u32>{0}));
    gcall<entry::world_mesh_release>(ctx);
    r = strip_record({1, 2, 3});
    EXPECT_EQ(starts(r), (std::vector<u32>{0}));
    EXPECT_EQ(box_of(r, 0, 1), 3.f);
    gcall<entry::world_mesh_release>(ctx);
    r = strip_record({1, 2});
    EXPECT_EQ(get(r, mrec::strip_count), 0u);
    EXPECT_EQ(get(r, mrec::strip_starts), 0u);
    EXPECT_EQ(get(r, mrec::strip_boxes), 0u);
}

TEST_F(WorldMeshSetTest, LoaderFillsBothPassesAndOldVersionsGetFixedTypes) {
    // Two cells, one record per pass, six index words.
    Data d;
    d.w(2).w(1).w(1).w(0).w(6).record(3, 0x1234, 0, 7, 0).record(3, 0x1234, 3, 8, 1);
    for (int i = 0; i < 6; ++i) d.vtx((float)i, 0.f, 0.f);
    for (u16 i = 0; i < 6; ++i) d.h(i);
    load(d, 0);
    EXPECT_EQ(get(SET, mset::cell_count), 2u);
    EXPECT_EQ(get(rec(0), mrec::vertex_type), 466u);
    EXPECT_EQ(get(rec(1), mrec::vertex_type), 474u);
    EXPECT_EQ(get(SET, mset::pass0_stride), 24u);
    EXPECT_EQ(get(SET, mset::pass0_position), 12u);
    EXPECT_EQ(get(SET, mset::pass1_type), 474u);
    EXPECT_EQ(get(rec(1), mrec::material), 1008u);
    EXPECT_EQ(rdf(rec(1) + mrec::BOX), 3.f);
    EXPECT_EQ(rd16(get(SET, mset::indices) + 10), 5u);
    gcall<entry::world_mesh_unload>(ctx);
    // Version 1 keeps the file's types; N2 = 0 leaves the pass-1 fields at 0; W = 0 has no indices.
    Data e;
    e.w(1).w(1).w(0).w(0).w(0).record(3, 414 | 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) e.w(0).w(0).f((float)i).f(0.f).f(0.f);
    load(e, 1);
    EXPECT_EQ(get(rec(0), mrec::vertex_type), 414u);
    EXPECT_EQ(get(SET, mset::pass0_stride), 20u);
    EXPECT_EQ(get(SET, mset::pass0_position), 8u);
    EXPECT_EQ(get(SET, mset::pass1_type) | get(SET, mset::pass1_stride) | get(SET, mset::pass1_position), 0u);
    EXPECT_EQ(get(SET, mset::indices), 0u);
    EXPECT_EQ(rdf(rec(0) + mrec::BOX + 4), 2.f);
}

TEST_F(WorldMeshSetTest, HookSuppliesAndTakesBackTheVertexBuffer) {
    entry::render_scratch_acquire_word.set(ACQUIRE_HOOK);
    entry::render_scratch_trim_word.set(TRIM_HOOK);
    const std::vector<u32> blocks = heap_live_blocks();
    strip_record({1, 2, 3});
    EXPECT_EQ(get(SET, mset::vertices), HOOK_BUFFER);
    g_log.clear();
    gcall<entry::world_mesh_release>(ctx);
    EXPECT_EQ(get(SET, mset::vertices), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"trim " + hex(HOOK_BUFFER)}));
    // Every heap block the load made went back, and the heap never saw the hook's buffer.
    EXPECT_EQ(heap_live_blocks(), blocks);
}

TEST_F(WorldMeshSetTest, ReleaseFreesEverythingOnce) {
    entry::render_scratch_trim_word.set(TRIM_HOOK);
    const std::vector<u8> untouched = heap_state_bytes();
    gcall<entry::world_mesh_release>(ctx);
    EXPECT_TRUE(g_log.empty()) << "a never-loaded set frees nothing, not even through the hook";
    EXPECT_EQ(heap_state_bytes(), untouched);
    entry::render_scratch_trim_word.set(0);
    const std::vector<u32> blocks = heap_live_blocks();
    strip_record({1, 2, 3, 3, 4, 4, 5, 6});
    // strip starts, strip boxes, the record block, cell lights, vertices, two cull word arrays
    EXPECT_EQ(heap_live_blocks().size(), blocks.size() + 7);
    gcall<entry::world_mesh_release>(ctx);
    EXPECT_EQ(heap_live_blocks(), blocks);
    for (u32 off : {36u, 40u, 44u, 48u, 52u, 56u, 60u, 76u, 96u, 100u}) EXPECT_EQ(rd32(SET + off), 0u) << off;
    const std::vector<u8> released = heap_state_bytes();
    gcall<entry::world_mesh_release>(ctx);
    EXPECT_EQ(heap_state_bytes(), released) << "a second release frees nothing";
}

TEST_F(WorldMeshSetTest, RecordArrayIsDestroyedBackwards) {
    // Three records, each with a small strip-start block of the same size. Small blocks freed
    // one after another are handed out again last-freed first, so the order in which the next
    // three allocations come back shows the order the records were freed in.
    constexpr u32 WORD = 0x09200400u, SMALL = 16;
    const std::vector<u32> blocks = heap_live_blocks();
    const u32 block = gcall<entry::mem_alloc>(ctx, 4 + 3 * mrec::size);
    ASSERT_NE(block, 0u);
    put_word(block, 3);
    u32 starts[3];
    for (u32 i = 0; i < 3; ++i) {
        starts[i] = gcall<entry::mem_alloc>(ctx, SMALL);
        put_word(block + 4 + mrec::size * i + 48, starts[i]);
        put_word(block + 4 + mrec::size * i + 52, 0);
    }
    put_word(WORD, block + 4);
    EXPECT_EQ(gcall<entry::mesh_record_array_delete>(ctx, WORD), 1u);
    EXPECT_EQ(rd32(WORD), 0u);
    EXPECT_EQ(heap_live_blocks(), blocks) << "every record's block and the array went back";
    // Freed last to first: the first record's block was the last one freed.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(gcall<entry::mem_alloc>(ctx, SMALL), starts[i]) << i;
}

TEST_F(WorldMeshSetTest, ClipStripPeakOnlyGrows) {
    struct Case { u32 count, peak, want; };
    for (const Case c : {Case{700, 650, 700}, Case{10, 650, 650}}) {
        entry::clip_strip_count.set(c.count);
        entry::clip_strip_peak.set(c.peak);
        gcall<entry::clip_strip_count_reset>(ctx);
        EXPECT_EQ(entry::clip_strip_peak.get(), c.want);
        EXPECT_EQ(entry::clip_strip_count.get(), 0u);
    }
}

TEST_F(WorldMeshSetTest, HostileSetsAreRefusedAndLeaveTheSetEmpty) {
    const auto one = [](u32 cells, u16 count, u16 type, i32 first, u32 cell, u32 words) {
        Data d;
        d.w(cells).w(1).w(0).w(0).w(words).record(count, type, first, 0, cell);
        for (u32 i = 0; i < 3; ++i) d.vtx(0.f, 0.f, 0.f);
        for (u32 i = 0; i < std::min(words, 8u); ++i) d.h(0);
        return d;
    };
    struct Case { const char* what; Data d; };
    const Case cases[] = {
        {"too many cells", one(0x10000000, 3, 466, 0, 0, 0)},
        {"records past the chunk", Data{}.w(1).w(0x0CCCCCCD).w(0).w(0).w(0).fill_zero(20)},
        {"index words past the chunk", one(1, 3, 466, 0, 0, 0x40000000)},
        {"vertices past the buffer", one(1, 3, 466, 1, 0, 0)},
        {"negative first vertex", one(1, 3, 466, -1, 0, 0)},
        {"cell past the cells", one(1, 3, 466, 0, 1, 0)},
        {"no float positions", one(1, 3, 466 & ~0x180u, 0, 0, 0)},
        {"vertices past the index buffer", one(1, 3, 466, 0, 0, 2)},
    };
    for (const Case& c : cases) {
        load(c.d);
        for (u32 off : {36u, 40u, 44u, 52u, 56u, 60u, 76u, 96u, 100u}) EXPECT_EQ(rd32(SET + off), 0u) << c.what << " +" << off;
    }
}

}  // namespace
}  // namespace models_world_mesh_set_test
