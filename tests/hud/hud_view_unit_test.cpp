// The display view and its value sources: the image sources' choice of image, the sources
// file's colours, the view's activation (its entry index, record, screen lookup and the thirteen
// sources in their slots), the per-frame update without a controller, the target point and the
// change set the panel pass leaves clear.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/ui/core/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/hud/hud_view.h"
#include "game/math/dlist.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/session/online/entries.h"
#include "game/ui/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/hud/notify_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"

namespace hud_view_unit_test {
namespace {
using namespace notify_test;

constexpr u32 S = 0x09400000u;
constexpr u32 ENTITY = S, ENTITY_VT = S + 0x400, VIEW = S + 0x1000, SRC = S + 0x1100;
constexpr u32 STATE = S + 0x1200, MOUNT = S + 0x1300, WEAPON = S + 0x1400;
constexpr u32 FN = S + 0x2000, FN_ID = FN, FN_SCREEN = FN + 4, FN_ON_FOOT = FN + 8, FN_VEHICLE = FN + 12, FN_WEAPON = FN + 16, FN_ZERO = FN + 20;
constexpr u32 PLAYER_VT = S + 0x3010, PLAYER = S + 0x3100;
constexpr u32 CONTROLLER_ID = 12, TEAM = 2, SCREEN_KEY = 0x5C5C;
inline u32 g_id = 0, g_on_foot = 0, g_vehicle = 0, g_weapon = 0;
inline std::vector<std::string> g_log;
// The constructors not built yet note which source they make and for which side.
class HudView : public NotifyFixture {
protected:
    void SetUp() override {
        NotifyFixture::SetUp();
        g_id = CONTROLLER_ID, g_on_foot = g_vehicle = g_weapon = 0;
        g_log.clear();
        format_tables::put();  // the binding formats the record's value names
        // The test entity's class: its controller id, HUD screen, state answers and weapons.
        put_word(ENTITY, ENTITY_VT);
        for (u32 s = 0; s < 0x240; s += 4) put_word(ENTITY_VT + s, FN_ZERO);  // the element pass asks it
        register_double(FN_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        put_word(ENTITY_VT + 56, FN_ID);
        put_word(ENTITY_VT + 344, FN_SCREEN);
        put_word(ENTITY_VT + 20, FN_ON_FOOT);
        put_word(ENTITY_VT + 16, FN_VEHICLE);
        put_word(ENTITY_VT + 472, FN_WEAPON);
        register_double(FN_ID, [](CpuContext& c, u32) { c.v0() = g_id; });
        register_double(FN_SCREEN, [](CpuContext& c, u32) { c.v0() = SCREEN_KEY; });
        register_double(FN_ON_FOOT, [](CpuContext& c, u32) { c.v0() = g_on_foot; });
        register_double(FN_VEHICLE, [](CpuContext& c, u32) { c.v0() = g_vehicle; });
        register_double(FN_WEAPON, [](CpuContext& c, u32) { c.v0() = g_weapon; });
        // The UI frame's event delivery: it shows at which entry the view ran the frame.
        stand_in(entry::ui_events_process, [](CpuContext&, u32) { g_log.push_back("ui frame at entry " + std::to_string(entry::ui_entry_index.get())); });
        // Three UI entries, whose numbers fold the keys outside entry 0 (the image's format), and
        // the screen's object registered in entry 0 only: a lookup from entry 1 misses it.
        entry::ui_entry_count.set(3);
        ui_probe::object(ctx, SCREEN_KEY, 0x77u);
        // The controller: a player object of the id table with its team and record index 0.
        gcall<entry::controller_file_statics_ctor>(ctx);
        put_word(PLAYER_VT - 12, 0);
        put_words(PLAYER, {PLAYER_VT, CONTROLLER_ID, 0});
        put_word(PLAYER + 32, TEAM);
        put_word(PLAYER + 92, 0);
        id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
        gcall<entry::hud_start>(ctx);
        gcall<entry::hud_view_construct>(ctx, VIEW, ENTITY);
    }
    u32 source(u32 i) const { return rd32(get(VIEW, hudview::source_data) + 4 * i); }
};

TEST_F(HudView, StateImageFollowsTheStateFlags) {
    image_table_put(entry::hud_state_image_vtable + 8, {entry::element_owner_get.addr});
    gcall<entry::hud_state_image_construct>(ctx, SRC, VIEW);
    put_word(ENTITY + 464, STATE);
    put_word(ENTITY + 60, MOUNT);
    const struct {
        u32 on_foot, vehicle, flags, mount_byte, want;
    } cases[] = {
        {1, 0, 0x13, 0, 0x0B7966E1u}, {1, 0, 0x6, 0, 0xBF0D7014u}, {1, 0, 0x4, 0, 0x8A4F0564u},
        {1, 0, 0x4, 1, 0x57631B0Au},  {1, 0, 0x0, 0, 0},           {0, 1, 0x13, 0, 0x18BA113Bu},
        {0, 0, 0x13, 0, 0},
    };
    for (const auto& c : cases) {
        g_on_foot = c.on_foot, g_vehicle = c.vehicle;
        put_word(STATE + 124, c.flags);
        wr8(MOUNT + 8, (u8)c.mount_byte);
        put_word(SRC + 8, 0xDEADu);
        gcall<entry::hud_state_image_update>(ctx, SRC);
        EXPECT_EQ(rd32(SRC + 8), c.want) << c.on_foot << c.vehicle << " flags " << c.flags;
    }
    put_word(ENTITY + 60, 0);  // flag 0x4 without a mount record
    g_on_foot = 1;
    put_word(STATE + 124, 0x4);
    gcall<entry::hud_state_image_update>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 8), 0x8A4F0564u);
}

TEST_F(HudView, WeaponImageIsClearedWithoutAWeapon) {
    image_table_put(entry::hud_weapon1_image_vtable + 8, {entry::element_owner_get.addr});
    gcall<entry::hud_weapon1_image_construct>(ctx, SRC, VIEW);
    EXPECT_EQ(rd32(SRC), entry::hud_weapon1_image_vtable);
    EXPECT_EQ(rd32(SRC + 4), VIEW);
    put_word(WEAPON + 52, 0xABCDu);
    g_weapon = WEAPON;
    gcall<entry::hud_weapon1_image_update>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 8), 0xABCDu);
    g_weapon = 0;
    gcall<entry::hud_weapon1_image_update>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 8), 0u);
}

TEST_F(HudView, SourcesFileColoursOnlyForItsOwnPair) {
    image_table_put(entry::hud_sources_colour_scale.addr, {bits(0.5f)});
    for (const auto& [a0, a1] : {std::pair{0u, 0xFFFFu}, std::pair{1u, 0u}}) {
        gcall<entry::hud_sources_file_init>(ctx, a0, a1);
        EXPECT_EQ(rdf(entry::hud_sources_colours), 0.0f) << a0 << " " << a1;
    }
    gcall<entry::hud_sources_file_init_ctor>(ctx);
    EXPECT_EQ(rdf(entry::hud_sources_colours), 40.0f);
    EXPECT_EQ(rdf(entry::hud_sources_colours + 16 + 4), 23.5f);
}

TEST_F(HudView, ActivationLooksTheScreenUpOneEntryBelowAndBuildsTheSources) {
    EXPECT_EQ(get(get(u32{entry::hud_view_list}, dlist::head), dlist_node::value), VIEW);
    EXPECT_EQ(get(VIEW, hudview::source_count), 13u);
    entry::ui_entry_index.set(2);
    gcall<entry::hud_view_activate>(ctx, VIEW);
    const u32 own = gcall<entry::team_to_side>(ctx, TEAM), opposing = gcall<entry::team_to_side>(ctx, gcall<entry::opposing_team>(ctx, TEAM));
    EXPECT_EQ(g_log, (std::vector<std::string>{"ui frame at entry 1"}));
    EXPECT_EQ(get(VIEW, hudview::screen_key), 0u);  // entry 1 holds no object of the screen's key
    EXPECT_EQ(entry::ui_entry_index.get(), 2u);
    EXPECT_EQ(get(VIEW, hudview::flags), hudview::ACTIVE);
    EXPECT_EQ(get(VIEW, hudview::record), gcall<entry::hud_record_by_index>(ctx, 0u));
    const u32 vt[] = {entry::hud_element_vtable, entry::hud_objective_marker_vtable, entry::hud_weapon1_image_vtable,
                      entry::hud_weapon2_image_vtable, entry::hud_state_image_vtable, entry::hud_heading_vtable};
    for (u32 i = 0; i < 6; ++i) {
        ASSERT_NE(source(i), 0u) << i;
        EXPECT_EQ(rd32(source(i)), vt[i]) << i;
        EXPECT_EQ(rd32(source(i) + 4), VIEW) << i;
    }
    EXPECT_EQ(rd32(source(6)), entry::hud_aim_point_vtable);
    EXPECT_EQ(rd32(source(6) + 4), VIEW);
    EXPECT_EQ(rd32(source(7)), entry::hud_target_point_vtable);
    // The marker sources and the sides they show: the collector, the side objects (own side
    // first) and the units (the opposing side first).
    const struct {
        u32 slot, vtable, side_at, side;
    } sided[] = {{8, entry::side_marker_collector_vtable, 20, opposing}, {9, entry::hud_side_marker_vtable, 32, own},
                 {10, entry::hud_side_marker_vtable, 32, opposing},    {11, entry::hud_unit_marker_vtable, 36, opposing},
                 {12, entry::hud_unit_marker_vtable, 36, own}};
    for (const auto& c : sided) {
        EXPECT_EQ(rd32(source(c.slot)), c.vtable) << c.slot;
        EXPECT_EQ(rd32(source(c.slot) + 4), VIEW) << c.slot;
        EXPECT_EQ(rd32(source(c.slot) + c.side_at), c.side) << c.slot;
    }
    // An active view is not activated twice.
    g_log.clear();
    gcall<entry::hud_view_activate>(ctx, VIEW);
    EXPECT_TRUE(g_log.empty());
    // The panel pass leaves the record's change set clear, with no panels as well.
    const u32 rec = get(VIEW, hudview::record);
    hud_record_set_int(rec, 3, 77u);
    gcall<entry::hud_view_update_panels>(ctx, VIEW);
    for (u32 w = 0; w < hudrec::CHANGE_WORDS; ++w) EXPECT_EQ(rd32(rec + hudrec::changes + 4 * w), 0u) << w;
    EXPECT_EQ(gcall<entry::hud_view_notice_panel>(ctx, VIEW), rec + hudrec::panel);
}

TEST_F(HudView, NoControllerNeverActivatesAndTheTargetHoldsOneFrame) {
    g_id = OBJECT_ID_NONE;
    const float point[3] = {1.0f, 2.0f, 3.0f};
    for (u32 i = 0; i < 3; ++i) wrf(SRC + 4 * i, point[i]);
    gcall<entry::hud_view_set_target>(ctx, VIEW, SRC);
    EXPECT_EQ(get(VIEW, hudview::flags), hudview::TARGET_GIVEN);
    EXPECT_EQ(get(VIEW, hudview::target_z), 3.0f);
    gcall<entry::hud_view_update>(ctx, VIEW);
    EXPECT_EQ(get(VIEW, hudview::flags), 0u);
    EXPECT_TRUE(g_log.empty()) << "nothing was bound";
    EXPECT_EQ(gcall<entry::hud_view_team>(ctx, VIEW), 4u);
    EXPECT_EQ(gcall<entry::hud_view_notice_panel>(ctx, VIEW), 0u);
    // Without a record the panel pass writes nothing (and finds no record to clear).
    gcall<entry::hud_view_update_panels>(ctx, VIEW);
    // Deactivating or refreshing an inactive view does nothing.
    gcall<entry::hud_view_deactivate>(ctx, VIEW);
    gcall<entry::hud_view_refresh>(ctx, VIEW);
    EXPECT_TRUE(g_log.empty());
}
}  // namespace
}  // namespace hud_view_unit_test
