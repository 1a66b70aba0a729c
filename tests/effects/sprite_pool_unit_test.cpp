// The sprite pool: handles in ranges of sixteen, the index stack's give-back, reset, clone and
// release, the point query that fills a record's cells, and the per-view draw of the records
// into the real sprite buffer, read back from its vertices and the display list.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/render/entries.h"
#include "game/render/zones.h"
#include "game/sdk/entries.h"
#include "tests/platform/services_fixture.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"

namespace effects_sprite_pool_unit_test {
namespace {

namespace {
using services_test::note;
using Calls = std::vector<std::string>;

u32 pool() { return rd32(entry::fx_pool_global); }
std::string hexs(u32 v) { return services_test::hex(v); }

}  // namespace

class SpritePoolTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        gcall<entry::fx_pool_init>(ctx);
    }
    i32 alloc() { return (i32)gcall<entry::fx_pool_handle_alloc>(ctx, entry::fx_pool_global); }
    u32 ranges() {
        u32 n = 0;
        for (u32 r = get(pool(), fxpool::head); r != 0; r = get(r, fxrange::next)) ++n;
        return n;
    }
    // Which views see the sprites, for the real sphere test: a view left all zero sees every
    // sprite; a blind one stands at (5, 0, 0) looking along +x, so the sprites near the origin
    // are behind it.
    static void sphere_views(u32 mask) {
        for (u32 v = 0; v < rctx::VIEWS; ++v) {
            const bool sees = ((mask >> v) & 1u) != 0;
            set(render_ctx_record(v), rctx::pos_x, sees ? 0.0f : 5.0f);
            wrf(render_ctx_record(v) + rctx::rot(0, 2), sees ? 0.0f : 1.0f);
        }
    }
    u32 record(i32 h) { return fx_pool_record_of(pool(), h); }
    void release(i32 h) {
        const u32 var = services_test::SCRATCH;
        wr32(var, (u32)h);
        gcall<entry::fx_handle_release>(ctx, entry::fx_pool_global, var);
        EXPECT_EQ((i32)rd32(var), -1);
    }
};

TEST_F(SpritePoolTest, HandlesComeInRangesOfSixteenNewestFirst) {
    for (i32 i = 0; i < 16; ++i) ASSERT_EQ(alloc(), i);
    EXPECT_EQ(ranges(), 1u);
    EXPECT_EQ(alloc(), 16);
    ASSERT_EQ(ranges(), 2u);
    const u32 head = get(pool(), fxpool::head);
    EXPECT_EQ(get(head, fxrange::base), 16);
    EXPECT_EQ(get(get(head, fxrange::next), fxrange::base), 0);
    EXPECT_EQ(rd32(get(head, fxrange::stack)), entry::index_stack_vtable);
    // Records lie in slot order inside their range.
    EXPECT_EQ(record(3), get(get(head, fxrange::next), fxrange::records) + 3 * sprec::size);
    EXPECT_EQ(record(16), get(head, fxrange::records));
    EXPECT_EQ(record(17), 0u) << "not handed out yet";
    EXPECT_EQ(record(-1), 0u);
}

TEST_F(SpritePoolTest, ReleaseGivesTheSlotBackToItsRangeAndAllocationResetsTheRecord) {
    for (i32 i = 0; i < 16; ++i) alloc();
    const u32 r5 = record(5);
    set(r5, sprec::flags, 0xFFu);
    set(r5, sprec::first_cell, 7);
    set(r5, sprec::word60, 9);
    set(r5, sprec::extra, 2.0f);
    ASSERT_EQ(gcall<entry::idpool_find64>(ctx, pool(), 5u), r5);
    EXPECT_EQ(get(pool(), fxpool::cached_handle), 5);
    release(5);
    EXPECT_EQ(get(pool(), fxpool::cached_handle), -1) << "the cache forgets a released handle";
    EXPECT_EQ(gcall<entry::idpool_find64>(ctx, pool(), 5u), 0u);
    for (i32 h = 0; h < 16; ++h) {
        if (h == 5) continue;
        EXPECT_NE(record(h), 0u) << h;
    }
    EXPECT_EQ(alloc(), 5);
    EXPECT_EQ(ranges(), 1u);
    EXPECT_EQ(get(r5, sprec::flags), 0u);
    EXPECT_EQ(get(r5, sprec::first_cell), sprec::NO_CELL);
    EXPECT_EQ(get(r5, sprec::word60), -1);
    EXPECT_EQ(get(r5, sprec::extra), 0.0f);

    release(-1);  // nothing to do: the variable keeps -1
    EXPECT_EQ(alloc(), 16) << "the full range is passed over";
}

// The give-back keeps the taken part of the array exactly the numbers still out.
TEST_F(SpritePoolTest, IndexStackReleaseKeepsTheTakenPartExact) {
    struct Case {
        std::vector<u32> array;
        i32 used;
        u32 number;
        std::vector<u32> after;
        i32 used_after;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 3, 1, {0, 2, 1, 3}, 2},  // middle: the last taken fills its place
        {{0, 1, 2, 3}, 3, 2, {0, 1, 2, 3}, 2},  // last taken
        {{0, 1, 2, 3}, 3, 3, {0, 1, 2, 3}, 3},  // not out: nothing changes
        {{0, 1, 2, 3}, 0, 0, {0, 1, 2, 3}, 0},  // nothing out
        {{3, 0, 2, 1}, 4, 3, {1, 0, 2, 3}, 3},
    };
    const u32 st = services_test::SCRATCH + 0x100, arr = st + 0x40;
    for (const Case& c : cases) {
        for (u32 i = 0; i < 4; ++i) wr32(arr + 4 * i, c.array[i]);
        set(st, istack::array, arr);
        set(st, istack::capacity, 4);
        set(st, istack::used, c.used);
        gcall<entry::index_stack_release>(ctx, st, c.number);
        std::vector<u32> got;
        for (u32 i = 0; i < 4; ++i) got.push_back(rd32(arr + 4 * i));
        EXPECT_EQ(got, c.after) << c.number;
        EXPECT_EQ(get(st, istack::used), c.used_after) << c.number;
    }
}

TEST_F(SpritePoolTest, ResetStartsOverAndShutdownFreesEverything) {
    for (i32 i = 0; i < 20; ++i) alloc();
    const u32 p = pool();
    gcall<entry::fx_pool_reset_entry>(ctx);
    EXPECT_EQ(pool(), p) << "the pool object stays";
    EXPECT_EQ(get(p, fxpool::head), 0u);
    EXPECT_EQ(get(p, fxpool::cached_handle), -1);
    EXPECT_EQ(live_blocks(), 1u) << "only the pool itself is left";
    EXPECT_EQ(alloc(), 0);
    gcall<entry::fx_pool_shutdown_entry>(ctx);
    EXPECT_EQ(pool(), 0u);
    EXPECT_EQ(live_blocks(), 0u);
    // Without a pool, reset and release leave memory alone.
    gcall<entry::fx_pool_reset_entry>(ctx);
    EXPECT_EQ(pool(), 0u);
    release(3);
}

// The box the level's zone query was last asked about (low, high per axis), as raw words.
std::vector<u32> query_box_words() {
    std::vector<u32> w;
    for (u32 i = 0; i < 6; ++i) w.push_back(rd32(entry::zone_query_box + 4 * i));
    return w;
}

TEST_F(SpritePoolTest, CloneCopiesALiveRecordAndResetsOneWithoutSource) {
    const i32 h = alloc();
    const u32 src = record(h);
    for (u32 off = 0; off < 48; off += 4) wr32(src + off, 0x100 + off);
    set(src, sprec::extra, 4.0f);
    set(src, sprec::word60, 77);
    const i32 n = (i32)gcall<entry::fx_pool_clone>(ctx, entry::fx_pool_global, (u32)h);
    ASSERT_EQ(n, 1);
    const u32 dst = record(n);
    for (u32 off = 0; off < 48; off += 4) EXPECT_EQ(rd32(dst + off), 0x100 + off) << off;
    EXPECT_EQ(get(dst, sprec::extra), 4.0f);
    EXPECT_NE(get(dst, sprec::word60), 77) << "+60 is not copied";
    // The copy's cells were asked for at its centre (the zone set is empty, so its list is ended).
    EXPECT_EQ(query_box_words(), (std::vector<u32>{0x100, 0x100, 0x104, 0x104, 0x108, 0x108}));
    EXPECT_EQ(get(dst, sprec::first_cell), sprec::NO_CELL);

    // A source that is not live: the slot it reuses must not keep the old owner's state, and no
    // cells are asked for.
    release(n);
    guest_fill(entry::zone_query_box, 0xAB, 24);
    const i32 m = (i32)gcall<entry::fx_pool_clone>(ctx, entry::fx_pool_global, 9u);
    ASSERT_EQ(m, n);
    EXPECT_EQ(get(dst, sprec::flags), 0u);
    EXPECT_EQ(get(dst, sprec::first_cell), sprec::NO_CELL);
    EXPECT_EQ(get(dst, sprec::extra), 0.0f);
    EXPECT_EQ(query_box_words(), std::vector<u32>(6, 0xABABABABu));
}

TEST_F(SpritePoolTest, PointQueryAsksForTheCentreAndTakesTheCellsIntoTheRecord) {
    const u32 rec = record(alloc());
    wrf(rec, 1.0f);
    wrf(rec + 4, 2.0f);
    wrf(rec + 8, 3.0f);
    set(rec, sprec::first_cell, 4);
    entry::zone_query_set.set(0x1234u);
    // The four-zone list holds zone 6, as the collector leaves it for a zone the box touches (the zone
    // set here has no tree to walk).
    wr16(entry::zone_list4, 6);
    entry::zone_list4_count.set(1);
    gcall<entry::geom_query_at_point>(ctx, rec);
    // The level's zone set was asked about the centre as a box, with the four-zone collector; the set
    // the query had before comes back. The list went into the record's cells and was emptied.
    const float box[6] = {1, 1, 2, 2, 3, 3};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(entry::zone_query_box + 4 * i), box[i]) << i;
    EXPECT_EQ(entry::zone_query_callback.get(), guest_entry_address(entry::zone_collect4_callback));
    EXPECT_EQ(entry::zone_query_set.get(), 0x1234u);
    EXPECT_EQ(rd16(rec + sprec::CELLS), 6u);
    EXPECT_EQ(rd16(rec + sprec::CELLS + 2), sprec::NO_CELL);
    EXPECT_EQ(entry::zone_list4_count.get(), 0u);
    set(rec, sprec::first_cell, 4);
    gcall<entry::sprite_record_clear_cells>(ctx, rec);
    EXPECT_EQ(get(rec, sprec::first_cell), sprec::NO_CELL);
}

// ---- drawing --------------------------------------------------------------------------------
namespace {
constexpr u32 LIST = 0x09300000u, MATRICES = 0x09310000u;
}  // namespace

// The records go to the real sprite buffer: a record drawn shows as its two vertices (at its
// position, the views here having no rotation), and the buffer's end as one draw in the list.
class SpritePoolDrawTest : public render_test::RenderFixture {
protected:
    static constexpr u32 TABLE = services_test::SCRATCH + 0x1000;
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        gcall<entry::fx_pool_init>(ctx);
        entry::sprite_max_distance_sq.set(100.0f);
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::view_select_bit.set(1);
        for (u32 v = 0; v < rctx::VIEWS; ++v) guest_fill(render_ctx_record(v), 0, rctx::size);
        set(entry::zone_set, zset::visible, TABLE);
        set(entry::zone_set, zset::count, 8);
        guest_fill(TABLE, 0, 16);
        render_test::mode_case_tables_put();
        open_list(LIST, 0x40000);
        gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
        entry::frame_count.set(1);  // a frame the buffer has not started yet
    }
    // Which views see the sprites, for the real sphere test: a view left all zero sees every
    // sprite; a blind one stands at (5, 0, 0) looking along +x, so the sprites near the origin
    // are behind it.
    static void sphere_views(u32 mask) {
        for (u32 v = 0; v < rctx::VIEWS; ++v) {
            const bool sees = ((mask >> v) & 1u) != 0;
            set(render_ctx_record(v), rctx::pos_x, sees ? 0.0f : 5.0f);
            wrf(render_ctx_record(v) + rctx::rot(0, 2), sees ? 0.0f : 1.0f);
        }
    }
    u32 record(i32 h) { return fx_pool_record_of(rd32(entry::fx_pool_global), h); }
    // A live record at (x, 0, 0) with the given flags and cells.
    u32 sprite(float x, u32 flags, std::vector<u16> cells = {}) {
        const u32 r = record((i32)gcall<entry::fx_pool_handle_alloc>(ctx, entry::fx_pool_global));
        wrf(r, x);
        wrf(r + 4, 0.0f);
        wrf(r + 8, 0.0f);
        set(r, sprec::flags, flags);
        set(r, sprec::half_size, 1.0f);
        set(r, sprec::texture, 3);
        cells.resize(4, sprec::NO_CELL);
        for (u32 k = 0; k < 4; ++k) wr16(r + sprec::CELLS + 2 * k, cells[k]);
        return r;
    }
    static u32 buffered() { return entry::sprite_buffer_count.get(); }
    // The x of the sprite whose vertices start at `k` in the buffer.
    static float buffered_x(u32 k) { return rdf(entry::sprite_vertices + 20 * k + 8); }
    bool drawn(u32 rec) {
        const u32 before = buffered();
        gcall<entry::sprite_record_draw>(ctx, rec);
        if (buffered() == before) return false;
        EXPECT_EQ(buffered(), before + 2);
        EXPECT_EQ(buffered_x(before), rdf(rec));
        return true;
    }
    // The draws in the list: primitive, count and vertex address.
    std::vector<std::string> list_draws() {
        std::vector<std::string> out;
        u32 base = 0, addr = 0;
        for (const GeWord& w : written(LIST)) {
            if (w.op == 0x10) base = w.arg;
            if (w.op == 0x01) addr = (base << 8 & 0xFF000000u) | w.arg;
            if (w.op == 0x04) out.push_back(std::to_string(w.arg >> 16) + " " + std::to_string(w.arg & 0xFFFF) + " " + hexs(addr));
        }
        return out;
    }
};

TEST_F(SpritePoolDrawTest, RefreshAndHiddenFlags) {
    struct Case {
        u32 flags;
        bool drawn;
        u32 flags_after;
    };
    const Case cases[] = {
        {sprec::NEEDS_REFRESH, false, sprec::NEEDS_REFRESH},  // waiting for its owner: untouched
        {sprec::NEEDS_REFRESH | sprec::REFRESHED, true, sprec::NEEDS_REFRESH},
        {sprec::REFRESHED, true, 0},
        {sprec::HIDDEN | sprec::REFRESHED, false, sprec::HIDDEN},
        {0, true, 0},
    };
    for (const Case& c : cases) {
        const u32 r = sprite(1.0f, c.flags);
        EXPECT_EQ(drawn(r), c.drawn) << c.flags;
        EXPECT_EQ(get(r, sprec::flags), c.flags_after) << c.flags;
    }
}

TEST_F(SpritePoolDrawTest, DistanceLimitCellsAndTable) {
    struct Case {
        const char* what;
        float x;
        u32 flags;
        std::vector<u16> cells;
        u8 table_bits;  // for cell 2
        bool with_table;
        bool drawn;
    };
    const Case cases[] = {
        {"just inside", 9.99f, 0, {}, 0, true, true},
        {"exactly at the limit", 10.0f, 0, {}, 0, true, false},
        {"no limit", 50.0f, sprec::NO_DISTANCE_LIMIT, {}, 0, true, true},
        {"empty cell list", 1.0f, sprec::TEST_CELLS, {}, 0, true, true},
        {"cell seen by view 0", 1.0f, sprec::TEST_CELLS, {5, 2}, 1, true, true},
        {"cell seen by view 1 only", 1.0f, sprec::TEST_CELLS, {2}, 2, true, false},
        {"cells not tested without bit 7", 1.0f, 0, {2}, 0, true, true},
        {"no table", 1.0f, sprec::TEST_CELLS, {2}, 1, false, false},
        {"cell id past the cell count", 1.0f, sprec::TEST_CELLS, {9}, 1, true, false},
    };
    for (const Case& c : cases) {
        guest_fill(TABLE, 0, 16);
        wr8(TABLE + 2, c.table_bits);
        wr8(TABLE + 9, 0xFF);  // beyond the count: must not be read as visible
        set(entry::zone_set, zset::visible, c.with_table ? TABLE : 0u);
        EXPECT_EQ(drawn(sprite(c.x, c.flags, c.cells)), c.drawn) << c.what;
    }
}

TEST_F(SpritePoolDrawTest, EachViewIsTriedAndTheLastStaysCurrent) {
    entry::view_count.set(3);
    entry::view_index.set(1);
    sphere_views(0b101);
    const u32 r = sprite(1.0f, 0);
    ASSERT_TRUE(drawn(r));
    // The buffer draws its sprites in view 0, so that is current after a sprite went in.
    EXPECT_EQ(entry::view_index.get(), 0u);
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(0));
    EXPECT_EQ(entry::view_select_bit.get(), 1u);

    // Seen by no view, the sprite is not handed over, and the last view tried stays current.
    sphere_views(0);
    entry::view_dirty.set(0);
    EXPECT_FALSE(drawn(r)) << "no view sees it";
    EXPECT_EQ(entry::view_index.get(), 2u);
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(2));
    EXPECT_EQ(entry::view_select_bit.get(), 4u);
    EXPECT_EQ(entry::view_dirty.get(), 1u);

    entry::view_count.set(0);
    sphere_views(0xF);
    set(r, sprec::flags, sprec::REFRESHED);
    EXPECT_FALSE(drawn(r)) << "no views";
    EXPECT_EQ(get(r, sprec::flags), 0u) << "the refreshed bit is still cleared";
}

TEST_F(SpritePoolDrawTest, PoolDrawWalksNewestRangeFirstAndTakenSlotsFromTheLast) {
    std::vector<u32> recs;
    for (i32 i = 0; i < 17; ++i) recs.push_back(sprite(1.0f + 0.25f * (float)i, 0));
    entry::draw_switch_sprites.set(0);
    gcall<entry::fx_pool_draw_if_enabled>(ctx);
    EXPECT_TRUE(written(LIST).empty()) << "switched off";
    EXPECT_EQ(buffered(), 0u);
    entry::draw_switch_sprites.set(1);
    gcall<entry::fx_pool_draw_if_enabled>(ctx);
    // The buffer took the records in the walk's order and drew them all at its end, in one draw.
    std::vector<u32> order{16};
    for (u32 i = 16; i-- > 0;) order.push_back(i);
    ASSERT_EQ(buffered(), 34u);
    for (u32 k = 0; k < order.size(); ++k) EXPECT_EQ(buffered_x(2 * k), rdf(recs[order[k]])) << k;
    EXPECT_EQ(list_draws(), (std::vector<std::string>{"6 34 " + hexs(entry::sprite_vertices)}));
    EXPECT_EQ(entry::sprite_buffer_texture.get(), 3);  // the texture all the records share
}

}  // namespace
}  // namespace effects_sprite_pool_unit_test
