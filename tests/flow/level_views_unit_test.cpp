// Level views: one view per local player placed from the camera object or the defaults, the
// view current at entry selected again; the frame draw with its override, fallback and the
// per-object walk.
#include <gtest/gtest.h>
#include <bit>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/render/render_context.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/ui_entries.h"
#include "game/frontend/entries.h"

namespace flow_level_views_unit_test {

namespace {
constexpr u32 MEM = 0x09000000u;
constexpr u32 CAMERA = MEM + 0x100, CAMERA_LIST = MEM + 0x600;
u32 f2u(float f) { return std::bit_cast<u32>(f); }
std::vector<std::string> g_log;
// The zone set's real view update shows as its pending-clear mark, noted as "list" at the next
// logged step (or at the end).
void note_list() {
    if (entry::zone_pending_clear.get() == 0) return;
    entry::zone_pending_clear.set(0);
    g_log.push_back("list");
}
void note(const std::string& s) {
    note_list();
    g_log.push_back(s);
}

class LevelViewsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_log.clear();
        // The camera object's own list of entries (52 bytes each: the position, then the
        // matrix); the real active-entry queries read it when no active object answers.
        put_word(CAMERA + 24, CAMERA_LIST);
        for (u32 i = 0; i < 3; ++i) put_float(CAMERA_LIST + 4 * i, 10.0f + (float)i);
        for (u32 i = 0; i < 9; ++i) put_float(CAMERA_LIST + 12 + 4 * i, 0.1f * (float)(i + 1));
        image_table_put(entry::default_entry_drop.addr, {f2u(2.0f)});  // a stand-in for the image's value
        // The image's identity matrix and zero vector, and stand-ins for its default view size
        // and angle (their values are not known).
        image_table_put(entry::mat3_identity, {f2u(1.0f), 0, 0, 0, f2u(1.0f), 0, 0, 0, f2u(1.0f)});
        image_table_put(entry::vec3_zero, {0, 0, 0});
        image_table_put(entry::view_default_size.addr, {f2u(0.75f)});
        image_table_put(entry::view_default_angle.addr, {f2u(1.0f)});
        entry::zone_pending_clear.set(0);
        register_double(entry::overlay_module_draw, [](CpuContext&, u32) { note("overlay"); });
        register_double(entry::fallback_draw_a, [](CpuContext&, u32) { note("fa"); });
        register_double(entry::fallback_draw_b, [](CpuContext&, u32) { note("fb"); });
        register_double(0x09F00000u, [](CpuContext& c, u32) { note("draw" + std::to_string(c.a0() - MEM)); });
        entry::draw_override.set(0);
        entry::level_zone_data.set(0);
        put_words(u32{entry::global_id_table}, {0, 0, 0, 0, 0, 0});
    }
};

TEST_F(LevelViewsTest, OneViewPerPlayerFromTheCameraOrTheDefaults) {
    const u32 camera = CAMERA;
    enum From { DEFAULTS, DEFAULT_ENTRY, CAMERA_ENTRY };
    struct Case {
        u32 camera, host_count, own_count;
        From from;  // the defaults: the zero position and the identity matrix, no query made
    };
    const Case cases[] = {
        {0, 0, 0, DEFAULTS},
        // The host's set counts an entry but holds no active object, and the camera none of its
        // own: the queries answer their default entry (dropped by the image's distance).
        {camera, 1, 0, DEFAULT_ENTRY},
        {camera, 1, 2, CAMERA_ENTRY},
        {camera, 0, 2, CAMERA_ENTRY},
        {camera, 0, 0, DEFAULTS},
        {camera, 0xFFFFFFFFu, 0, DEFAULTS},  // a negative count is no count
    };
    const auto position = [](From f, u32 i) {
        return f == CAMERA_ENTRY ? 10.0f + (float)i : f == DEFAULT_ENTRY && i == 1 ? -2.0f : 0.0f;
    };
    entry::net_host_handler.set(1);
    entry::local_player_count.set(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.camera) + " " + std::to_string(c.host_count) + " " + std::to_string(c.own_count));
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        // Both views' records start dirty, so the real setters show what they wrote.
        for (u32 v = 0; v < 2; ++v)
            for (u32 off = 0; off < rctx::size; off += 4) wr32(render_ctx_record(v) + off, f2u(-7.0f));
        entry::level_zone_data.set(c.camera);
        put_word(entry::active_set_host + 12, c.host_count);
        put_word(camera + 20, c.own_count);
        gcall<entry::level_views_setup>(ctx);
        for (u32 v = 0; v < 2; ++v) {
            const u32 r = render_ctx_record(v);
            // The default view's rectangle, then the position and the orientation.
            EXPECT_EQ(get(r, rctx::rect_w), 0.75f) << v;
            EXPECT_EQ(get(r, rctx::rect_x), 0.0f) << v;
            EXPECT_EQ(get(r, rctx::view_tag), rctx::NO_TAG) << v;
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(r + rctx::pos_x.offset + 4 * i), position(c.from, i)) << v << " " << i;
            for (u32 i = 0; i < 9; ++i)
                EXPECT_EQ(rdf(r + rctx::ROTATION + 4 * i),
                          c.from == CAMERA_ENTRY ? 0.1f * (float)(i + 1) : (i % 4 == 0 ? 1.0f : 0.0f))
                    << v << " " << i;
        }
        EXPECT_EQ(entry::view_count.get(), 2u);
        EXPECT_EQ(entry::view_index.get(), 0u);  // the view current at entry
        EXPECT_EQ(entry::view_current.get(), render_ctx_record(0));
    }
}

TEST_F(LevelViewsTest, FrameDrawPathsAndTheObjectWalk) {
    // The override draws only the list (and the overlay with a camera).
    entry::draw_override.set(1);
    gcall<entry::level_draw>(ctx);
    note_list();
    entry::level_zone_data.set(MEM + 0x100);
    gcall<entry::level_draw>(ctx);
    note_list();
    EXPECT_EQ(g_log, (std::vector<std::string>{"list", "list", "overlay"}));

    // No players: the fallback draws.
    g_log.clear();
    entry::draw_override.set(0);
    gcall<entry::level_draw>(ctx);
    note_list();
    EXPECT_EQ(g_log, (std::vector<std::string>{"fa", "fb"}));

    // Two player objects, one UI entry, two local players.
    g_log.clear();
    const u32 bucket = MEM + 0x200, vtable = MEM + 0x300;
    put_words(vtable, {0, 0, 0, 0x09F00000u});
    const u32 a = MEM + 0x400, b = MEM + 0x480, na = MEM + 0x500, nb = MEM + 0x510;
    put_word(a, vtable);
    put_word(b, vtable);
    put_words(na, {a, nb, 0});
    put_words(nb, {b, 0, 0});
    put_word(bucket, na);
    put_words(u32{entry::global_id_table}, {bucket, 1, 0, 2, 0, 0});
    use_real_heap();
    // The second view takes the right half of the screen: the entry's rectangle follows it once
    // the views are set.
    const u32 view1 = render_ctx_record(1);
    set(view1, rctx::rect_w, 0.5f);
    set(view1, rctx::rect_h, 1.0f);
    set(view1, rctx::rect_x, 0.5f);
    set(view1, rctx::rect_y, 0.0f);
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    // One UI entry per local player, as the UI core makes them; every entry starts with a view
    // and an input record that are not the players'.
    ui_entries_test::make(ctx, 2);
    for (u32 e = 0; e < 2; ++e) {
        gcall<entry::ui_current_entry_set>(ctx, e);
        gcall<entry::ui_entry_view_set>(ctx, 5u);
    }
    entry::ui_entry_index.set(7);  // left past the entries: the reset makes each entry current in turn
    entry::local_player_count.set(2);
    gcall<entry::level_draw>(ctx);
    EXPECT_EQ(g_log, (std::vector<std::string>{"draw1024", "list", "overlay", "draw1152", "list", "overlay"}));
    // Each player's entry was made current in turn and took that player's view and input record
    // (the second player's record 1 lies past the one record the glue makes: none).
    EXPECT_EQ(entry::ui_entry_index.get(), 1u) << "the last player's entry stays current";
    for (u32 e = 0; e < 2; ++e) EXPECT_EQ(get(ui_entries_test::at(e), ui_entry::view_index), (i32)e) << e;
    EXPECT_EQ(get(ui_entries_test::at(0), ui_entry::input_index), 0);
    EXPECT_EQ(get(ui_entries_test::at(1), ui_entry::input_index), -1);
    // The second player's entry follows its view's rectangle, the right half of the screen.
    const float rect[4] = {240.0f, 0.0f, 480.0f, 272.0f};
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(rdf(ui_entries_test::at(1) + ui_entry::rect + 4 * k), rect[k]) << k;
    EXPECT_EQ(get(ui_entries_test::at(1), ui_entry::rect_changed), 1u);
    EXPECT_EQ(entry::view_count.get(), 2u);
    EXPECT_EQ(rd32(entry::global_id_table + 8), 0u);  // the walk let go of the table
}
}  // namespace

}  // namespace flow_level_views_unit_test
