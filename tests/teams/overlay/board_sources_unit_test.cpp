// The board's point tests and screen marker, and its sources over real location and team twins:
// the rectangle's inclusive edges, depth, the rounding of a marker's size, a marker without a
// widget; the side lists' growth, their skip of twins being removed, the side assignment and the
// two one-id sources.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include "tests/teams/overlay/overlay_fixture.h"

namespace board_sources_unit_test {
namespace {
using namespace overlay_test;

constexpr u32 POINT = S + 0x9000, MARKER = S + 0x9100, VIEW = S + 0x9200;

class BoardElements : public OverlayFixture {};

TEST_F(BoardElements, PointsAgainstTheScreenRectangle) {
    const struct {
        float x, y, depth;
        u32 inside, visible;
    } cases[] = {
        {0.0f, 0.0f, 1.0f, 1, 1},       {480.0f, 272.0f, 1.0f, 1, 1}, {480.0f, 10.0f, 0.5f, 1, 1},
        {480.01f, 10.0f, 1.0f, 0, 0},   {10.0f, -0.01f, 1.0f, 0, 0},  {100.0f, 100.0f, 0.0f, 1, 0},
        {100.0f, 100.0f, -1.0f, 1, 0},  {NAN, 100.0f, 1.0f, 0, 0},    {100.0f, 100.0f, NAN, 1, 0},
    };
    for (const auto& c : cases) {
        wrf(POINT, c.x), wrf(POINT + 4, c.y), wrf(POINT + 8, c.depth);
        EXPECT_EQ(gcall<entry::screen_rect_contains>(ctx, POINT), c.inside) << c.x << " " << c.y;
        EXPECT_EQ(gcall<entry::screen_point_visible>(ctx, POINT), c.visible) << c.x << " " << c.y << " " << c.depth;
    }
}

TEST_F(BoardElements, MarkerSizesRoundAwayFromAZeroExtent) {
    entry::board_marker_round.set(1.5f);
    const struct {
        float width, height, want_w, want_h;
    } cases[] = {{0.0f, 10.2f, -1.0f, 11.0f}, {3.0f, 0.0f, 4.0f, -1.0f}, {-0.0f, 2.9f, -1.0f, 4.0f}};
    for (const auto& c : cases) {
        const u32 w = widget(1, 10.0f, 20.0f, 10.0f + c.width, 20.0f + c.height);
        gcall<entry::screen_marker_ctor>(ctx, MARKER, w, 0u);
        EXPECT_EQ(get(MARKER, smark::width), c.want_w) << c.width;
        EXPECT_EQ(get(MARKER, smark::height), c.want_h) << c.height;
    }
}

TEST_F(BoardElements, AMarkerWithoutAWidgetNeverShows) {
    gcall<entry::screen_marker_ctor>(ctx, MARKER, 0u, 0u);
    set(MARKER, smark::x, 100.0f);
    set(MARKER, smark::y, 100.0f);
    gcall<entry::screen_marker_update>(ctx, MARKER);
    gcall<entry::screen_marker_draw>(ctx, MARKER);
    EXPECT_EQ(get(MARKER, smark::visible), 0);
    EXPECT_TRUE(g_draws.empty());
    // With a widget the same point shows, the widget placed by its anchor; off the rectangle it
    // is still placed but not drawn.
    const u32 w = widget(1, 0.0f, 0.0f, 20.0f, 10.0f);
    wrf(w + overlay::W_ANCHOR_X, 0.5f);
    wrf(w + overlay::W_ANCHOR_Y, 1.0f);
    gcall<entry::screen_marker_ctor>(ctx, MARKER, w, 0u);
    set(MARKER, smark::x, 100.0f);
    set(MARKER, smark::y, 100.0f);
    gcall<entry::screen_marker_update>(ctx, MARKER);
    gcall<entry::screen_marker_draw>(ctx, MARKER);
    EXPECT_EQ(wx(w), 90.0f);
    EXPECT_EQ(wy(w), 90.0f);
    ASSERT_EQ(g_draws.size(), 1u);
    set(MARKER, smark::x, 600.0f);
    gcall<entry::screen_marker_update>(ctx, MARKER);
    gcall<entry::screen_marker_draw>(ctx, MARKER);
    EXPECT_EQ(wx(w), 590.0f);
    EXPECT_EQ(g_draws.size(), 1u);
    // Destruction puts the widget back where it was found.
    gcall<entry::screen_marker_dtor>(ctx, MARKER);
    EXPECT_EQ(wx(w), 0.0f);
    EXPECT_EQ(wy(w), 0.0f);
}

TEST_F(BoardElements, ALocationsScreenPointIsZeroWithoutALiveTwin) {
    location(5001, 120.0f, 60.0f, 2.0f);
    const u32 gone = location(5002, 10.0f, 10.0f);
    removing(gone);
    const struct {
        u32 id;
        float x, y, depth;
    } cases[] = {{5001, 120.0f, 60.0f, 2.0f}, {5002, 0, 0, 0}, {5003, 0, 0, 0}, {999, 0, 0, 0}};
    for (const auto& c : cases) {
        gcall<entry::location_screen_point>(ctx, POINT, c.id);
        EXPECT_NEAR(rdf(POINT), c.x, 1e-3f) << c.id;
        EXPECT_NEAR(rdf(POINT + 4), c.y, 1e-3f) << c.id;
        EXPECT_EQ(rdf(POINT + 8), c.depth) << c.id;
    }
}

class BoardSources : public OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        gcall<entry::board_view_ctor>(ctx, VIEW);
        gcall<entry::board_sources_create>(ctx, VIEW);
    }
    void TearDown() override {
        const u32 a = get(VIEW + bview::sources, pvec::array);
        gcall<entry::board_items_delete>(ctx, a, a + 4 * bview::SOURCE_SLOTS);
        gcall<entry::board_view_dtor>(ctx, VIEW);
        OverlayFixture::TearDown();
    }
    static u32 source(u32 slot) { return rd32(get(VIEW + bview::sources, pvec::array) + 4 * slot); }
    static std::vector<u32> ids(u32 slot) {
        const u32 r = get(source(slot), bsrc::ids);
        std::vector<u32> out;
        for (u32 i = 0; i < get(r, pvec::count); ++i) out.push_back(rd32(get(r, pvec::array) + 4 * i));
        return out;
    }
    void update() { gcall<entry::board_view_update>(ctx, VIEW); }
};

TEST_F(BoardSources, SidesFollowTheCurrentTeamsTwin) {
    EXPECT_EQ(get(source(0), bsrc::side), 2u);
    EXPECT_EQ(get(source(1), bsrc::side), 2u);
    // No twin for the current team: the sides of the last frame stay.
    set(HUB, hub::current_team, 7000u);
    update();
    EXPECT_EQ(get(source(0), bsrc::side), 2u);
    EXPECT_EQ(get(source(1), bsrc::side), 2u);
    team(7000, 1);
    update();
    EXPECT_EQ(get(source(1), bsrc::side), 1u);
    EXPECT_EQ(get(source(0), bsrc::side), 0u);
    EXPECT_EQ(get(source(2), bsrc::side), 2u);
    // A team played with its sides swapped takes the other side.
    team(7001, 1, 1);
    set(HUB, hub::current_team, 7001u);
    update();
    EXPECT_EQ(get(source(1), bsrc::side), 0u);
    EXPECT_EQ(get(source(0), bsrc::side), 1u);
    set(HUB, hub::current_team, 7002u);
    update();
    EXPECT_EQ(get(source(1), bsrc::side), 0u);
}

TEST_F(BoardSources, AFullListIsCutThisFrameAndCompleteTheNext) {
    location(5001, 10, 10, 1, 2);
    location(5002, 20, 10, 1, 2);
    location(5003, 30, 10, 1, 3);  // side 1
    location(5004, 40, 10, 1, 4);  // no side
    removing(location(5005, 50, 10, 1, 2));
    update();
    EXPECT_TRUE(ids(2).empty()) << "no room yet";
    EXPECT_EQ(get(source(2), bsrc::seen), 1u);
    // Slot 2 collects side 2 (the twin without a team); slots 0 and 1 stay on side 2 too.
    update();
    EXPECT_EQ(ids(2), (std::vector<u32>{5004}));
    EXPECT_EQ(ids(0), (std::vector<u32>{5004}));
    // With the sides assigned, slot 1 holds side 0's two and never the one being removed.
    team(7000, 0);
    set(HUB, hub::current_team, 7000u);
    update();
    EXPECT_EQ(ids(1).size(), 1u) << "room for one from the last frame";
    update();
    std::vector<u32> own = ids(1);
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, (std::vector<u32>{5001, 5002}));
    EXPECT_EQ(ids(0), (std::vector<u32>{5003}));
}

TEST_F(BoardSources, OneIdSourcesFollowTheHubsLocations) {
    const struct {
        u32 source, target, focus, origin;
    } cases[] = {{5001, 999, 5001, 999}, {5001, 5002, 5002, 5001}, {999, 999, 999, 999}};
    for (const auto& c : cases) {
        set(HUB, hub::source_location, c.source);
        set(HUB, hub::target_location, c.target);
        update();
        EXPECT_EQ(get(source(bview::SLOT_FOCUS), bsrc::id), c.focus) << c.source << " " << c.target;
        EXPECT_EQ(get(source(bview::SLOT_ORIGIN), bsrc::id), c.origin) << c.source << " " << c.target;
        EXPECT_EQ(gcall_virtual(ctx, source(bview::SLOT_FOCUS), bsrc::ID_ADDRESS), bsrc::id.at(source(bview::SLOT_FOCUS)));
    }
    // Without a hub the focus keeps its id and the origin has none.
    set(HUB, hub::target_location, 5002u);
    update();
    entry::manager_singleton.set(0);
    gcall_virtual(ctx, source(bview::SLOT_FOCUS), bsrc::UPDATE);
    gcall_virtual(ctx, source(bview::SLOT_ORIGIN), bsrc::UPDATE);
    EXPECT_EQ(get(source(bview::SLOT_FOCUS), bsrc::id), 5002u);
    EXPECT_EQ(get(source(bview::SLOT_ORIGIN), bsrc::id), 999u);
}
}  // namespace
}  // namespace board_sources_unit_test
