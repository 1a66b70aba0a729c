// Effect object bounds and per-view masks. The views' volume test is the real one over the view
// records' planes, the zone set's box fallback the real one over one zone, and the geometry step
// hands seen particles to the real particle generator. The frame counter starts away from 0 so
// the cache word of a fresh object (0) does not match it.
#include <vector>
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/simulation/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/render/zones.h"
#include "tests/effects/fxlayer_fixture.h"
#include "tests/support/guest_fixture.h"

namespace effects_effect_visibility_unit_test {

namespace {
constexpr u32 S = 0x09A00000u;
constexpr u32 OBJ = S, BOX = S + 0x100, TABLE = S + 0x200, ZONES = S + 0x400, ZONE_GEOMETRY = S + 0x600;
// A hint word no zone has: the box fallback then searches the set, finds no zone (the set has no
// tree here) and writes -1 over it.
constexpr u32 NO_HINT = 0x7FFFu;

// The views' volumes for the real volume test: each view's five planes, all of them empty (no
// normal, at distance 0) in a view the test passes, and one of them at distance -1 (which nothing
// meets) in the others.
void frustum_views(u8 mask) {
    for (u32 v = 0; v < rctx::VIEWS; ++v) {
        const u32 rec = entry::view_records + rctx::size * v;
        for (u32 k = 0; k < rctx::PLANES; ++k) {
            guest_fill(rec + rctx::normal(k, 0), 0, 12);
            guest_fill(rec + rctx::abs_normal(k, 0), 0, 12);
            wrf(rec + rctx::dist(k), 0.0f);
        }
        if (((mask >> v) & 1u) == 0) wrf(rec + rctx::dist(0), -1.0f);
    }
}

class EffectVisibilityTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Zone 0 of the set: a box of 100 around the origin, which holds the object's box.
        set(entry::zone_set, zset::zones, ZONES);
        guest_fill(ZONES, 0, zone::size * 8);
        set(ZONES, zone::geometry, ZONE_GEOMETRY);
        for (u32 a = 0; a < 3; ++a) {
            wrf(ZONE_GEOMETRY + zone::GEOMETRY_BOX + 8 * a, -100.0f);
            wrf(ZONE_GEOMETRY + zone::GEOMETRY_BOX + 8 * a + 4, 100.0f);
        }
        entry::effect_radius_scale.set(0.5f);
        entry::view_box_half.set(0.5f);  // an image constant, as a plain value
        entry::frame_count.set(100);
        entry::view_count.set(2);
        for (u32 v = 0; v < 4; ++v) {
            wr8(entry::view_records + 284 * v + 280, 1);
            wrf(entry::view_records + 284 * v, 1000.0f * (float)v);
        }
        set(entry::zone_set, zset::visible, TABLE);
        set(entry::zone_set, zset::count, 8);
        set(OBJ, fxbase::flags, (u16)0x3);
        set(OBJ, fxbase::id, 4u);
        frustum_views(0xFF);
        // View 0 is the current one, as the view set-up leaves it.
        entry::view_select_bit.set(1);
        entry::view_index.set(0);
        entry::view_current.set(entry::view_records);
        put_box(0.0f);
    }
    // The box fallback's zone hints of views 0 and 1, which it reads first and writes back.
    static u32 hint(u32 v) { return rd32(OBJ + fxbase::view_cells + 4 * v); }
    static void set_hint(u32 v, u32 zone) { wr32(OBJ + fxbase::view_cells + 4 * v, zone); }
    // View v's volume as the half-space x <= at of its first plane.
    static void view_limit_x(u32 v, float at) {
        const u32 rec = entry::view_records + rctx::size * v;
        wrf(rec + rctx::normal(0, 0), 1.0f);
        wrf(rec + rctx::abs_normal(0, 0), 1.0f);
        wrf(rec + rctx::dist(0), at);
    }
    void put_box(float min_x) {
        const float b[6] = {min_x, 3.0f, 0.0f, 4.0f, 0.0f, 12.0f};
        for (u32 i = 0; i < 6; ++i) wrf(BOX + 4 * i, b[i]);
    }
    void bounds() { gcall<entry::effect_base_set_bounds>(ctx, OBJ, BOX); }
    u32 frustum() { return gcall<entry::effect_visible_views>(ctx, OBJ, 1u); }
    u32 coarse() { return gcall<entry::effect_visible_views>(ctx, OBJ, 0x100u); }
    void next_frame() { entry::frame_count.set(entry::frame_count.get() + 1); }
    // The cell query runs for real over the level's zone set, which has no tree here: the sixteen-zone
    // list holds what its collector would have left, the zones given or an overflow.
    static void collected(const std::vector<u16>& cells, bool overflow = false) {
        if (overflow) {
            wr16(entry::zone_list16, 0xFFFF);
            entry::zone_list16_count.set(16);
            return;
        }
        for (u32 i = 0; i < cells.size(); ++i) wr16(entry::zone_list16 + 2 * i, cells[i]);
        entry::zone_list16_count.set((u16)cells.size());
    }
    // Whether a cell query ran in this frame: a query notes its frame on the object.
    static bool queried() { return get(OBJ, fxbase::query_frame) == entry::frame_count.get(); }
    u32 coarse_counting(int& queries) {
        const u32 m = coarse();
        if (queried()) ++queries;
        return m;
    }
};

TEST_F(EffectVisibilityTest, NothingBeforeBoundsAndNoViewsGiveEmptyMasks) {
    EXPECT_EQ(frustum(), 0u);
    EXPECT_EQ(coarse(), 0u);
    EXPECT_EQ(get(OBJ, fxbase::mask_frame), 0u);
    bounds();
    entry::view_count.set(0);
    EXPECT_EQ(coarse(), 0u);
    EXPECT_EQ(get(OBJ, fxbase::mask_frame), 100u);
}

TEST_F(EffectVisibilityTest, SettingTheSameBoxKeepsTheCache) {
    bounds();
    EXPECT_EQ(get(OBJ, fxbase::radius), 6.5f);  // 0.5 · |(3, 4, 12)|
    set(OBJ, fxbase::vis_flags, get(OBJ, fxbase::vis_flags) | 0x4u);
    set(OBJ, fxbase::mask_frame, 77u);
    bounds();
    EXPECT_EQ(get(OBJ, fxbase::mask_frame), 77u);
    EXPECT_EQ(get(OBJ, fxbase::vis_flags) & 0x4u, 0x4u);
    put_box(-5.0f);
    bounds();
    EXPECT_EQ(get(OBJ, fxbase::mask_frame), 0u);
    EXPECT_EQ(get(OBJ, fxbase::vis_flags) & 0x5u, 0x1u);
    EXPECT_NE(get(OBJ, fxbase::radius), 6.5f);
}

TEST_F(EffectVisibilityTest, CellListDecidesTheCoarseMaskPerView) {
    struct Case {
        std::vector<u16> cells;
        u8 table[8];
        u32 coarse;
    } cases[] = {
        {{}, {0xFF}, 0u},                          // valid but empty list: never seen
        {{2}, {0, 0, 0x2}, 0x2u},                  // cell 2 seen by view 1 only
        {{1, 5}, {0, 0x1, 0, 0, 0, 0x2}, 0x3u},    // each view through its own cell
        {{9}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0u},  // past the zone count
    };
    int queries = 0;
    for (const auto& c : cases) {
        collected(c.cells);
        for (u32 i = 0; i < 8; ++i) wr8(TABLE + i, c.table[i]);
        set(OBJ, fxbase::vis_flags, 0u);
        bounds();
        next_frame();
        EXPECT_EQ(coarse_counting(queries), c.coarse);
        EXPECT_EQ(frustum(), c.coarse);  // cached: one computation per frame
        EXPECT_EQ(get(OBJ, fxbase::vis_flags) & 0x4u, 0x4u);
    }
    EXPECT_EQ(queries, 4);
    EXPECT_EQ(entry::view_index.get(), 1u);  // the last view visited stays current
}

TEST_F(EffectVisibilityTest, CreatorFlagsChooseViewsAndAlwaysVisibleSkipsCells) {
    struct Case {
        u16 flags;
        u32 views;
        u8 frustum_views;
        u32 coarse, frustum;
    } cases[] = {{0x000F | 0x20, 4, 0x5, 0xF, 0x5}, {0x0001 | 0x20, 2, 0xFF, 0x1, 0x1}};
    for (u32 v = 0; v < 4; ++v) set_hint(v, NO_HINT);
    int queries = 0;
    for (const auto& c : cases) {
        set(OBJ, fxbase::flags, c.flags);
        entry::view_count.set(c.views);
        frustum_views(c.frustum_views);
        next_frame();
        bounds();
        EXPECT_EQ(coarse_counting(queries), c.coarse);
        EXPECT_EQ(frustum(), c.frustum);
    }
    EXPECT_EQ(queries, 0);
    for (u32 v = 0; v < 4; ++v) EXPECT_EQ(rd32(OBJ + fxbase::view_cells + 4 * v), NO_HINT) << "no box fallback for view " << v;
}

TEST_F(EffectVisibilityTest, ViewRelativeBoxMovesByEachViewsOrigin) {
    set(OBJ, fxbase::flags, (u16)(0x3 | 0x20 | 0x400));
    bounds();
    // The box's low x is 0; view 1 stands at x 1000, so the box it tests starts at x 1000: a
    // volume that ends at x 1000 still holds its corner, one that ends half a unit before does
    // not. View 0 tests the box where it is.
    struct Case {
        float limit0, limit1;
        u32 frustum;
    } cases[] = {{0.0f, 1000.0f, 0x3}, {-0.5f, 1000.0f, 0x2}, {0.0f, 999.5f, 0x1}};
    for (const Case& c : cases) {
        next_frame();
        view_limit_x(0, c.limit0);
        view_limit_x(1, c.limit1);
        EXPECT_EQ(frustum(), c.frustum) << c.limit0 << " " << c.limit1;
    }
}

// The fallback answers from the zones. View 0's hint is zone 0, which holds the box and which
// view 0 sees: the answer is yes and the hint stays. View 1's hint names no zone: the fallback
// searches the set, finds none, answers no and writes -1 over the hint, which shows the call.
TEST_F(EffectVisibilityTest, FailingQueriesPauseAndTheFallbackDecides) {
    wr8(TABLE, 0x1);
    bounds();
    int fallback_frames = 0, queries = 0, fallbacks = 0;
    const auto frame = [&] {
        set_hint(0, 0u);
        set_hint(1, NO_HINT);
        next_frame();
        collected({}, true);
        const u32 m = coarse_counting(queries);
        EXPECT_EQ(hint(0), 0u) << "a hint that holds is kept";
        if (hint(1) == 0xFFFFFFFFu) ++fallbacks;
        else EXPECT_EQ(hint(1), NO_HINT);
        return m;
    };
    // Every query overflows. The first query follows none; thirty more, each on the frame after the
    // last, pause them.
    for (u32 f = 0; f < 31; ++f) {
        frame();
        if ((entry::frame_count.get() & 7) == 4) ++fallback_frames;
    }
    EXPECT_EQ(queries, 31);
    EXPECT_EQ(get(OBJ, fxbase::vis_flags) & 0x2u, 0x2u);
    const u32 resume = get(OBJ, fxbase::resume_frame);
    EXPECT_EQ(resume, entry::frame_count.get() + 1200);
    // While paused: no queries; the box test runs only on this object's frame of eight.
    ASSERT_GT(fallback_frames, 0);
    EXPECT_EQ(fallbacks, fallback_frames);
    for (u32 f = 0; f < 8; ++f) EXPECT_EQ(frame(), 0x1u) << "view 0 seen through its zone, view 1 not";
    EXPECT_EQ(queries, 31);
    EXPECT_EQ(fallbacks, fallback_frames + 1);
    entry::frame_count.set(resume);
    collected({}, true);
    coarse_counting(queries);
    EXPECT_EQ(queries, 32);
    EXPECT_EQ(get(OBJ, fxbase::vis_flags) & 0x2u, 0u);
}

// The geometry step hands a seen effect's textured particles to the real particle generator,
// whose quads then stand in the effect layer's vertex buffer.
class EffectGeometryTest : public FxLayerFixture {
protected:
    void SetUp() override {
        FxLayerFixture::SetUp();
        entry::effect_radius_scale.set(0.5f);
        entry::view_box_half.set(0.5f);
        entry::frame_count.set(100);
        entry::view_count.set(2);
        for (u32 v = 0; v < 2; ++v) {
            wr8(entry::view_records + rctx::size * v + 280, 1);
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 3; ++c) wrf(render_ctx_record(v) + rctx::rot(r, c), r == c ? 1.0f : 0.0f);
        }
        particle(0, {0, 0, 0});
        const float b[6] = {0.0f, 3.0f, 0.0f, 4.0f, 0.0f, 12.0f};
        for (u32 i = 0; i < 6; ++i) wrf(BOX + 4 * i, b[i]);
    }
};

TEST_F(EffectGeometryTest, GeometryIsEmittedOnlyForSeenTexturedParticles) {
    using namespace fxl_test;
    set(OBJ, fxbase::flags, (u16)(0x3 | 0x20));
    gcall<entry::effect_base_set_bounds>(ctx, OBJ, BOX);
    const i32 texture = get(DEF, fxlayer::pd::texture);
    struct Case {
        u8 frustum_views;
        i32 texture;
        bool emits;
    } cases[] = {{0x0, texture, false}, {0x2, -1, false}, {0x2, texture, true}};
    for (const auto& c : cases) {
        frustum_views(c.frustum_views);
        entry::frame_count.set(entry::frame_count.get() + 1);
        set(DEF, fxlayer::pd::texture, c.texture);
        const u32 before = written();
        gcall<entry::effect_emit_geometry>(ctx, OBJ, PARTS, 1u, DEF, 0u);
        EXPECT_EQ(written() > before, c.emits) << int(c.frustum_views) << " " << c.texture;
    }
}
}  // namespace

}  // namespace effects_effect_visibility_unit_test
