// The local views: the split of the screen for one to four local players along either axis, the
// single-view cases, the players' display refresh, the clip presets remembered per view, and the
// range test of a point over all views.
#include <gtest/gtest.h>
#include <vector>
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/players/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace gameplay_local_views_unit_test {
namespace {
constexpr u32 PLAYERS = 0x09A00000u;  // 0x100 apart
constexpr u32 VT = 0x09A10000u;       // both bases of every fixture object are the object
constexpr u32 ENTITY = 0x09A11000u, HUD = 0x09A12000u, POINT = 0x09A13000u;
constexpr u32 FN_HUD = 0x09A14000u;
constexpr float FULL = 2.0f, STEP = 0.5f;
constexpr u32 ENTITY_ID = 4242;

std::vector<u32> g_refreshed;

class LocalViews : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_refreshed.clear();
        // The image's constants of the local views, stood in for: a test has no image for a rule to
        // search (the range radius has one; the others none, so a real run stops at their first read).
        entry::view_full_scale.set(FULL);
        entry::view_split_step.set(STEP);
        entry::view_range_best.set(1.0e6f);
        entry::view_range_radius.set(1.0f);
        entry::default_view_far.set(900.0f);
        entry::default_view_near.set(0.5f);
        const float far[] = {10, 20, 30, 40}, near[] = {1, 2, 3, 4};
        for (u32 i = 0; i < 4; ++i) {
            wrf(image_data_stand_in(entry::view_preset_far) + 4 * i, far[i]);
            wrf(image_data_stand_in(entry::view_preset_near) + 4 * i, near[i]);
        }
        put_word(VT - 16, 0u);
        put_word(VT - 12, 0u);
        put_word(VT + 0x154, FN_HUD);
        register_double(FN_HUD, [](CpuContext& c, u32) { c.v0() = HUD; });
        register_double(entry::hud_view_refresh, [](CpuContext& c, u32) { g_refreshed.push_back(c.a0()); });
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
        id_table_init(ctx, entry::render_object_table, 3);
        put_word(ENTITY, VT);
        put_word(ENTITY + 4, ENTITY_ID);
        put_word(ENTITY + 8, 0u);
        id_table_insert(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase);
        // Four views, the first current (as the render device leaves them).
        gcall<entry::render_view_count_set>(ctx, 4u);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
    }
    // n players with view indices 0..n-1; the first controls the entity.
    void players(u32 n) {
        for (u32 i = 0; i < n; ++i) {
            const u32 p = PLAYERS + 0x100 * i;
            guest_fill(p, 0, 0x100);
            put_word(p, VT);
            put_word(p + 4, 100 + i);
            put_word(p + 60, i == 0 ? ENTITY_ID : 999u);
            put_word(p + 92, i);
            id_table_insert(ctx, entry::global_id_table, p, Flavour::id_vbase);
        }
        entry::local_player_count.set((i32)n);
    }
    static std::vector<float> rect(u32 view) {
        const u32 r = render_ctx_record(view) + rctx::VIEW_RECT;
        return {rdf(r), rdf(r + 4), rdf(r + 8), rdf(r + 12)};
    }
    static float far_of(u32 v) { return get(render_ctx_record(v), rctx::far); }
    static float near_of(u32 v) { return get(render_ctx_record(v), rctx::near); }
    void preset(i32 p, u32 view) { gcall<entry::render_slot_state_set>(ctx, (u32)p, view); }
};

TEST_F(LocalViews, TheScreenIsSharedAmongTheLocalPlayers) {
    const struct {
        u32 players;
        bool wide;  // the display has the reference aspect: side by side
    } cases[] = {{1, false}, {2, false}, {2, true}, {3, false}, {3, true}, {4, false}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.players << (c.wide ? " wide" : " tall"));
        id_table_clear(ctx, entry::global_id_table);
        g_refreshed.clear();
        players(c.players);
        entry::render_aspect_is_unit.set(c.wide ? 1 : 0);
        gcall<entry::views_setup_for_players>(ctx, 0u);
        EXPECT_EQ(entry::view_count.get(), c.players);
        const float share = FULL / (float)c.players;
        for (u32 i = 0; i < c.players; ++i) {
            const float off = STEP * (float)i;
            const std::vector<float> want = c.wide ? std::vector<float>{share, FULL, off, 0} : std::vector<float>{FULL, share, 0, off};
            EXPECT_EQ(rect(i), want) << i;
        }
        EXPECT_EQ(g_refreshed, std::vector<u32>{HUD});  // only the player with an entity
        EXPECT_EQ(get(entry::global_id_table, idtab::walks), 0u);
    }
    // One view only: asked for, or without any player object.
    for (const bool single : {true, false}) {
        if (!single) id_table_clear(ctx, entry::global_id_table);
        gcall<entry::views_setup_for_players>(ctx, single ? 1u : 0u);
        EXPECT_EQ(entry::view_count.get(), 1u);
        EXPECT_EQ(rect(0), (std::vector<float>{FULL, FULL, 0, 0}));
        EXPECT_EQ(entry::view_index.get(), 0u);
    }
}

TEST_F(LocalViews, ClipPresetsAreRememberedPerView) {
    // The first call with -1 changes nothing: -1 is what every view starts with.
    preset(-1, 0);
    EXPECT_EQ(far_of(0), 0.0f);
    // Preset 2 on view 0, asked twice, is applied once.
    preset(2, 0);
    EXPECT_EQ(far_of(0), 30.0f);
    EXPECT_EQ(near_of(0), 3.0f);
    set(render_ctx_record(0), rctx::far, 77.0f);
    preset(2, 0);
    EXPECT_EQ(far_of(0), 77.0f);
    // A preset past the four is only remembered: asking for 2 again applies it.
    preset(7, 0);
    EXPECT_EQ(far_of(0), 77.0f);
    preset(2, 0);
    EXPECT_EQ(far_of(0), 30.0f);
    // The other views keep their own: preset 2 on view 1 applies there and leaves view 0 alone,
    // and view 0 still remembers its 2.
    preset(2, 1);
    EXPECT_EQ(far_of(1), 30.0f);
    EXPECT_EQ(entry::view_index.get(), 1u);  // the view set stays current
    set(render_ctx_record(0), rctx::far, 77.0f);
    preset(2, 0);
    EXPECT_EQ(far_of(0), 77.0f);
    preset(3, 3);
    EXPECT_EQ(far_of(3), 40.0f);
    // Preset 0: the default far distance and the table's near one.
    preset(0, 2);
    EXPECT_EQ(far_of(2), 900.0f);
    EXPECT_EQ(near_of(2), 1.0f);
    // A view past the four is ignored.
    render_view_select(0);
    preset(1, 4);
    EXPECT_EQ(far_of(0), 77.0f);
    EXPECT_EQ(entry::view_index.get(), 0u);
    // The preset tables.
    EXPECT_EQ(gcall_f<entry::view_preset_far_get>(ctx, 1u), 20.0f);
    EXPECT_EQ(gcall_f<entry::view_preset_near_get>(ctx, 3u), 4.0f);
}

TEST_F(LocalViews, PointWithinRangeOfAnyView) {
    // Two views: eyes at the origin (looking along z) and at (100, 0, 0).
    gcall<entry::render_view_count_set>(ctx, 2u);
    for (u32 v = 0; v < 2; ++v) {
        const u32 r = render_ctx_record(v);
        for (u32 k = 0; k < 9; ++k) wrf(r + rctx::ROTATION + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        set(r, rctx::pos_x, v == 0 ? 0.0f : 100.0f);
        set(r, rctx::pos_y, 0.0f);
        set(r, rctx::pos_z, 0.0f);
    }
    render_view_select(1);
    const struct {
        Vec3 point;
        bool visible_only;
        float range;
        u32 within;
    } cases[] = {{{0, 0, 5}, false, 5.01f, 1},  {{0, 0, 5}, false, 5.0f, 0},    // strict
                 {{96, 0, 0}, false, 4.5f, 1},  {{50, 0, 0}, false, 49.0f, 0},  // the nearer view counts
                 {{0, 0, -5}, true, 6.0f, 0},   {{0, 0, -5}, false, 6.0f, 1},   // behind the eye: not seen
                 {{0, 0, 5}, true, 6.0f, 1}};
    for (const auto& c : cases) {
        vec3_put(POINT, c.point);
        EXPECT_EQ(gcall<entry::view_point_within_range>(ctx, POINT, c.visible_only ? 1u : 0u, c.range), c.within)
            << c.point.x << " " << c.point.z << " " << c.range;
        EXPECT_EQ(entry::view_index.get(), 1u);  // the view current before is current after
    }
    // No views: the range against the starting best distance.
    gcall<entry::render_view_count_set>(ctx, 0u);
    vec3_put(POINT, Vec3{0, 0, 5});
    EXPECT_EQ(gcall<entry::view_point_within_range>(ctx, POINT, 0u, 999.0f), 0u);
    EXPECT_EQ(gcall<entry::view_point_within_range>(ctx, POINT, 0u, 1001.0f), 1u);
}
}  // namespace
}  // namespace gameplay_local_views_unit_test
