// Level views: one view per local player placed from the camera object or the defaults, the
// view current at entry selected again; the frame draw with its override, fallback and the
// per-object walk.
#include <gtest/gtest.h>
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
#include "tests/support/guest_fixture.h"

namespace flow_level_views_unit_test {

namespace {
constexpr u32 MEM = 0x09000000u;
std::vector<std::string> g_log;
void note(const std::string& s) { g_log.push_back(s); }

class LevelViewsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_log.clear();
        register_double(entry::render_ctx_reset_default, [](CpuContext&, u32) { note("reset" + std::to_string(entry::view_index.get())); });
        register_double(entry::render_ctx_set_position, [](CpuContext& c, u32) {
            note("pos" + std::to_string(entry::view_index.get()) + "=" + std::to_string(c.a0()));
        });
        register_double(entry::render_ctx_set_view_params, [](CpuContext& c, u32) { note("params=" + std::to_string(c.a0())); });
        register_double(entry::nth_active_entry_matrix, [](CpuContext& c, u32) { c.v0() = 0xA0; });
        register_double(entry::nth_active_entry_get, [](CpuContext& c, u32) { c.v0() = 0xB0; });
        register_double(entry::zoneset_update_view, [](CpuContext& c, u32) { note("list"); });
        register_double(entry::overlay_module_draw, [](CpuContext&, u32) { note("overlay"); });
        register_double(entry::fallback_draw_a, [](CpuContext&, u32) { note("fa"); });
        register_double(entry::fallback_draw_b, [](CpuContext&, u32) { note("fb"); });
        register_double(entry::ui_current_entry_set, [](CpuContext& c, u32) { note("ui" + std::to_string(c.a0())); });
        register_double(entry::ui_current_entry_set_adjusted, [](CpuContext& c, u32) { note("adj" + std::to_string(c.a0())); });
        register_double(entry::ui_entry_view_set, [](CpuContext& c, u32) { note("view" + std::to_string((i32)c.a0())); });
        register_double(entry::ui_entries_reset, [](CpuContext& c, u32) { note("r" + std::to_string(c.a0())); });
        register_double(entry::ui_frame_finish, [](CpuContext&, u32) { note("finish"); });
        register_double(0x09F00000u, [](CpuContext& c, u32) { note("draw" + std::to_string(c.a0() - MEM)); });
        entry::draw_override.set(0);
        entry::level_zone_data.set(0);
        put_words(u32{entry::global_id_table}, {0, 0, 0, 0, 0, 0});
    }
};

TEST_F(LevelViewsTest, OneViewPerPlayerFromTheCameraOrTheDefaults) {
    const u32 camera = MEM + 0x100;
    const std::string id = "=" + std::to_string(u32{entry::mat3_identity}), zero = "=" + std::to_string(u32{entry::vec3_zero});
    struct Case {
        u32 camera, host_count, own_count;
        std::string pos, params;
    };
    const Case cases[] = {
        {0, 0, 0, zero, id},
        {camera, 1, 0, "=176", "=160"},
        {camera, 0, 2, "=176", "=160"},
        {camera, 0, 0, zero, id},
        {camera, 0xFFFFFFFFu, 0, zero, id},  // a negative count is no count
    };
    entry::net_host_handler.set(1);
    entry::local_player_count.set(2);
    for (const Case& c : cases) {
        g_log.clear();
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::level_zone_data.set(c.camera);
        put_word(entry::active_set_host + 12, c.host_count);
        put_word(camera + 20, c.own_count);
        gcall<entry::level_views_setup>(ctx);
        EXPECT_EQ(g_log, (std::vector<std::string>{"reset0", "pos0" + c.pos, "params" + c.params, "reset1", "pos1" + c.pos,
                                                   "params" + c.params}))
            << c.camera << " " << c.host_count << " " << c.own_count;
        EXPECT_EQ(entry::view_count.get(), 2u);
        EXPECT_EQ(entry::view_index.get(), 0u);  // the view current at entry
    }
}

TEST_F(LevelViewsTest, FrameDrawPathsAndTheObjectWalk) {
    // The override draws only the list (and the overlay with a camera).
    entry::draw_override.set(1);
    gcall<entry::level_draw>(ctx);
    entry::level_zone_data.set(MEM + 0x100);
    gcall<entry::level_draw>(ctx);
    EXPECT_EQ(g_log, (std::vector<std::string>{"list", "list", "overlay"}));

    // No players: the fallback draws.
    g_log.clear();
    entry::draw_override.set(0);
    gcall<entry::level_draw>(ctx);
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
    entry::ui_entry_count.set(1);
    entry::local_player_count.set(2);
    gcall<entry::level_draw>(ctx);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ui0", "view-1", "r0", "adj0", "view0", "r0", "adj1", "view1", "r1",
                                               "draw1024", "list", "overlay", "draw1152", "list", "overlay", "finish"}));
    EXPECT_EQ(entry::view_count.get(), 2u);
    EXPECT_EQ(rd32(entry::global_id_table + 8), 0u);  // the walk let go of the table
}
}  // namespace

}  // namespace flow_level_views_unit_test
