// The floating score markers on their real pool and list: the spacing of markers over one
// object, the pool's limit of seven, and the draw pass that shows and expires only the
// viewer's started markers.
#include <gtest/gtest.h>
#include <bit>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/events/entries.h"
#include "game/sectors/containers.h"
#include "game/math/dlist.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/session/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace late_score_markers_unit_test {
namespace {
constexpr u32 DEF = 0x09401000u, REC = 0x09401100u, NAME = 0x09401200u;
constexpr u32 OBJ = 0x09402000u, OBJ_VT = 0x09402100u, POS_FN = 0x09403000u;
constexpr u32 SCORER = 41, TARGET = 77, LOST = 78;
u32 g_position_asks = 0;

class ScoreMarkers : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_position_asks = 0;
        // The events module's start-up gives the pool its array of 16-byte entries.
        gcall<entry::game_events_file_statics_ctor>(ctx);
        put_string(NAME, "Score");
        image_table_put(entry::marker_font_name.addr, {NAME});
        // The image's timing values: half a unit of scaled time per second, full fade 1.
        image_table_put(entry::marker_time_scale.addr, {std::bit_cast<u32>(0.0005f)});
        image_table_put(entry::marker_full_fade.addr, {std::bit_cast<u32>(1.0f)});
        image_table_put(entry::marker_alpha_scale.addr, {std::bit_cast<u32>(255.0f)});
        gcall<entry::score_markers_reset>(ctx);
        assumed_c_image_data_stand_in();
        // The object the markers float over answers its position through its slot +120.
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);
        put_words(OBJ_VT - 16, {0x100});
        put_word(OBJ, OBJ_VT);
        put_word(OBJ_VT + 120, POS_FN);
        put_word(OBJ + 0x104, TARGET);
        register_double(POS_FN, [](CpuContext& c, u32) {
            ++g_position_asks;
            wrf(c.a1(), 1.0f);
            wrf(c.a1() + 4, 2.0f);
            wrf(c.a1() + 8, 3.0f);
        });
        id_table_insert(ctx, entry::object_id_table, OBJ, Flavour::id_vbase);
        // A view looking down +z from the origin, so the object lies in front of it.
        const u32 v = render_ctx_record(0);
        guest_fill(v, 0, rctx::size);
        for (u32 i = 0; i < 3; ++i) wrf(v + rctx::rot(i, i), 1.0f);
        entry::view_current.set(v);
        entry::session_game_type.set(0);
        entry::unit_count.set(5000);
    }
    void create(i8 points, u32 over = TARGET) {
        wr8(DEF, (u8)points);
        guest_fill(REC, 0, 96);
        wr32(REC + 64, over);
        wr32(REC + 68, SCORER);
        gcall<entry::score_marker_create>(ctx, DEF, REC);
    }
    std::vector<u32> starts() {
        std::vector<u32> out;
        for (u32 l = get(entry::score_marker_list, dlist::head); l != 0; l = get(l, dlist_node::next))
            out.push_back(rd32(get(l, dlist_node::value) + 12));
        return out;
    }
    u32 live() { return get(entry::score_marker_list, dlist::count); }
};

// Markers over one object start at least 500 ms apart (the newest first in the list); the
// points 127 and -128 make none, and neither does an object id of 999.
TEST_F(ScoreMarkers, CreationSpacesMarkersOverOneObject) {
    create(5);
    create(5);
    EXPECT_EQ(starts(), (std::vector<u32>{5500, 5000}));
    create(127);
    create(-128);
    create(3, OBJECT_ID_NONE);
    EXPECT_EQ(live(), 2u);
    EXPECT_EQ(get(entry::marker_pool, pqueue::in_use), 4u);
}

// Seven markers and their links fill the fourteen entries: an eighth event creates nothing and
// gives its marker entry back. A reset empties the list and frees the whole pool again.
TEST_F(ScoreMarkers, SevenMarkersFillThePoolAndResetFreesIt) {
    for (int i = 0; i < 8; ++i) create(1);
    EXPECT_EQ(live(), 7u);
    EXPECT_EQ(get(entry::marker_pool, pqueue::in_use), 14u);
    gcall<entry::score_markers_reset>(ctx);
    EXPECT_EQ(live(), 0u);
    EXPECT_EQ(get(entry::score_marker_list, dlist::head), 0u);
    EXPECT_EQ(get(entry::marker_pool, pqueue::in_use), 0u);
    EXPECT_EQ(get(entry::marker_pool, pqueue::free_head), get(entry::marker_pool, pqueue::elements));
    for (int i = 0; i < 7; ++i) create(1);
    EXPECT_EQ(live(), 7u);
}

// The draw pass over time: a marker not started yet and a marker of another viewer are left
// alone (not even placed); a started one is placed and kept until 1000 ms after its start;
// a marker whose object has no position goes at its first drawing.
TEST_F(ScoreMarkers, DrawingShowsAndExpiresOnlyTheViewersStartedMarkers) {
    struct Case {
        const char* what;
        u32 viewer, now;
        u32 asks, live;
    } cases[] = {
        {"another viewer", SCORER + 1, 5100, 0, 1},
        {"not started yet", SCORER, 4999, 0, 1},
        {"started", SCORER, 5400, 1, 1},
        {"at its last moment", SCORER, 6000, 1, 1},
        {"past its life", SCORER, 6001, 1, 0},
    };
    for (const Case& c : cases) {
        gcall<entry::score_markers_reset>(ctx);
        entry::unit_count.set(5000);
        create(4);
        g_position_asks = 0;
        entry::unit_count.set(c.now);
        gcall<entry::score_markers_draw>(ctx, c.viewer);
        EXPECT_EQ(g_position_asks, c.asks) << c.what;
        EXPECT_EQ(live(), c.live) << c.what;
    }
    gcall<entry::score_markers_reset>(ctx);
    entry::unit_count.set(5000);
    create(4, LOST);
    gcall<entry::score_markers_draw>(ctx, SCORER);
    EXPECT_EQ(live(), 0u);
    EXPECT_EQ(get(entry::marker_pool, pqueue::in_use), 0u);
}
}  // namespace
}  // namespace late_score_markers_unit_test
