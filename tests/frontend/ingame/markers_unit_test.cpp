// The map markers of the level's marker table: the mask of the current screen's kind of map and
// the markers it shows, the descending sorts of the own side's marker slots, and the spawn
// selection (the n-th marker of the session's map mode, only of the local player's team) with
// the hand-over of the choice to the local controller.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/frontend/ingame/map_frame.h"
#include "game/frontend/ingame/markers.h"
#include "game/ui/controls/ui_control.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/core/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/widget_classes.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_layout_image.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_markers_unit_test {
namespace {
using namespace map_frame;
constexpr u32 MARKERS = 0x09010000u, CONTROLLER = 0x09020000u, WIDGETS = 0x09030000u, LIST = 0x09031000u;
constexpr u32 CONTROLLER_VT = 0x09003120u;  // a test class of controllers: the root at +216
constexpr u32 ROOT_VT = 0x09003200u;        // the controllers' root table: its message slot
constexpr u32 ROOT_MESSAGE = 0x09003300u;   // the root's message routine
constexpr u32 MODE_RECORD = 0x09004000u;    // the session's mode record
constexpr u32 SETUP_KIND = 0x8045;          // the kind of a controller's set-up request
constexpr u32 PAGE_VT = 0x09340000u;        // the image's table of the screens' class
constexpr u32 SCREEN_KEY_GET = 0x08900F00u; // its key getter, a routine of the image
constexpr u32 SLOT_VT = 0x09340400u;        // the image's table of the marker slots' class
constexpr u32 SLOT_COLOUR = 0x08900F30u;  // its colour setter, noting each colour it is given
constexpr u32 SLOTS = 0x09050000u, SLOT_LIST = 0x09058000u;
constexpr u32 SLOT_KEY = 0x41C19EB7u, SLOT_ID = 0x700;
constexpr u32 HIDDEN = 0x100;
u32 g_screen_key = 0;
std::vector<std::string> g_spawn;
std::vector<u32> g_colours;  // the packed colours the slots' class was given, in order
constexpr u32 RING = SLOTS + 0x200 * TEAM_LIST_SLOTS, RING_KEY = 0x17B9AB44u;

class MapMarkers : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_spawn.clear();
        g_colours.clear();
        ui_probe::start_queue(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' table
        id_table_init(ctx, entry::territory_table, 2);
        put_word(CONTROLLER_VT - 12, lpc::ROOT);
        entry::selected_marker_id.set(NO_MARKER);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        // The controllers' set-up request reaches its root's message routine, which notes the
        // id the request names.
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        put_words(ROOT_VT, {0, 0, 0, ROOT_MESSAGE});
        register_double(ROOT_MESSAGE, [](CpuContext& c, u32) {
            const u32 m = c.a1();
            if (get(m, netmsg::kind) == SETUP_KIND) g_spawn.push_back("spawn " + std::to_string(rd32(get(m, netmsg::payload) + 8)));
        });
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        GuestFixture::TearDown();
    }
    u32 marker(u32 i, u32 id, u32 mask, u32 side) {
        const u32 m = MARKERS + 0x40 * i;
        guest_fill(m, 0, map_marker::size);
        set(m, map_marker::id, id);
        set(m, map_marker::name_group, 0x100 + i);
        set(m, map_marker::screen_mask, mask);
        set(m, map_marker::side, side);
        id_table_insert(ctx, entry::territory_table, m, Flavour::game);
        return m;
    }
    void controller(u32 team, u32 state = 7) {
        guest_fill(CONTROLLER, 0, lpc::size);
        put_word(CONTROLLER, CONTROLLER_VT);
        put_word(CONTROLLER + lpc::ROOT, ROOT_VT);
        set(CONTROLLER + lpc::ROOT, oroot::id, 500u);
        set(CONTROLLER, lpc::team, team);
        set(CONTROLLER, lpc::state, state);
        set(CONTROLLER, lpc::requested, state);  // no change pending
        id_table_insert(ctx, entry::global_id_table, CONTROLLER, Flavour::shared);
        id_table_insert(ctx, entry::game_objects_by_id, CONTROLLER + lpc::ROOT, Flavour::game);
    }
    // The markers in the order the table's walk meets them.
    std::vector<u32> walk_order() {
        std::vector<u32> out;
        id_table_each(ctx, entry::territory_table, false, Flavour::game, [&](u32 m) {
            out.push_back(m);
            return false;
        });
        return out;
    }
    u32 current_screen(u32 key) {
        image_table_put(PAGE_VT + screen_key_get.bytes, {SCREEN_KEY_GET});
        image_table_put(PAGE_VT + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        register_double(SCREEN_KEY_GET, [](CpuContext& c, u32) { c.v0() = g_screen_key; });
        g_screen_key = key;
        const u32 page = ui_probe::focused_page(ctx, key, key);
        set(page, widget::vtable, PAGE_VT);
        return page;
    }
    // The screen's eight marker slots, all shown; the slots' class has the base widget's bounds
    // and move and notes each packed colour it is given.
    void slots(u32 page) {
        image_table_put(SLOT_VT + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        // The slots' bounds getter and move are the base widget's; the class's move reaches the
        // base's move-by through the layout slots.
        widget_layout_test::layout_constants_put();
        widget_layout_test::layout_ops_put(SLOT_VT);
        image_table_put(SLOT_VT + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
        image_table_put(SLOT_VT + 0x34, {guest_entry_address(entry::widget_move_to)});
        image_table_put(SLOT_VT + 0x4C, {SLOT_COLOUR});
        register_double(SLOT_COLOUR, [](CpuContext& c, u32) { g_colours.push_back(c.a1()); });
        for (u32 i = 0; i <= TEAM_LIST_SLOTS; ++i) {  // the eight slots, then the state ring
            const u32 w = SLOTS + 0x200 * i;
            guest_fill(w, 0, 0x200);
            set(w, widget::vtable, SLOT_VT);
            set(w, widget::key, i < TEAM_LIST_SLOTS ? SLOT_KEY + i : RING_KEY);
            set(w, widget::id, SLOT_ID + i);
            put_word(SLOT_LIST + 4 * i, w);
        }
        set(page, widget::children, SLOT_LIST);
        set(page, widget::child_count, u16(TEAM_LIST_SLOTS + 1));
    }
    // Slot i's four links (left, right, up, down) as the ids they lead to.
    static std::vector<u32> links(u32 i) {
        std::vector<u32> out;
        for (u32 d = 0; d < 4; ++d) out.push_back(rd32(SLOTS + 0x200 * i + ui_control::links + 4 * d));
        return out;
    }
    static bool hidden(u32 i) { return (get(SLOTS + 0x200 * i, widget::flags) & HIDDEN) != 0; }
};

TEST_F(MapMarkers, TheScreenMaskAndTheMarkersItShows) {
    EXPECT_EQ(gcall<entry::map_screen_mask>(ctx), 0u) << "no current screen";
    marker(0, 1, MASK_POSITIONAL, 0);
    marker(1, 2, MASK_SCHEMATIC, 0);
    marker(2, 3, MASK_POSITIONAL | MASK_SCHEMATIC, 1);
    marker(3, 4, 0, 1);
    current_screen(SCREEN_POSITIONAL_SELECT);
    struct Case {
        u32 key, mask, count;
    };
    for (const Case& c : {Case{SCREEN_POSITIONAL_SELECT, 2, 2}, Case{SCREEN_POSITIONAL, 2, 2}, Case{SCREEN_SCHEMATIC_SELECT, 8, 2},
                          Case{SCREEN_SCHEMATIC, 8, 2}, Case{0x1234u, 0, 0}}) {
        g_screen_key = c.key;
        EXPECT_EQ(gcall<entry::map_screen_mask>(ctx), c.mask) << c.key;
        EXPECT_EQ(gcall<entry::map_marker_count>(ctx), c.count) << c.key;
    }
}

TEST_F(MapMarkers, TheSlotsOfAMapScreenAndTheLinksBetweenOwnMarkers) {
    const u32 page = current_screen(SCREEN_POSITIONAL_SELECT);
    slots(page);
    // Another screen key only counts the markers of the current screen's kind of map.
    marker(0, 1, MASK_SCHEMATIC, 0);
    entry::marker_count.set(5);
    gcall<entry::map_markers_update>(ctx, 0x1234u);
    EXPECT_EQ(entry::marker_count.get(), 0);
    for (u32 i = 0; i < TEAM_LIST_SLOTS; ++i) EXPECT_FALSE(hidden(i)) << i;
    // No marker for the screen: every slot hidden, none listed.
    gcall<entry::map_markers_update>(ctx, SCREEN_POSITIONAL_SELECT);
    EXPECT_EQ(entry::marker_count.get(), 0);
    for (u32 i = 0; i < TEAM_LIST_SLOTS; ++i) EXPECT_TRUE(hidden(i)) << i;
    // Two settled markers of the local team (side 0 in era 0): every pad direction leads from one
    // to the other, and the first of them takes the focus.
    controller(0);
    marker(1, 2, MASK_POSITIONAL, 0);
    marker(2, 3, MASK_POSITIONAL, 0);
    for (const u32 m : {MARKERS + 0x40, MARKERS + 0x80}) {
        set(m, map_marker::shown, u8{1});
        set(m, map_marker::state, 3u);
    }
    gcall<entry::map_markers_update>(ctx, SCREEN_POSITIONAL_SELECT);
    EXPECT_EQ(entry::marker_count.get(), 2);
    EXPECT_EQ(entry::team_list_count.get(), 2);
    EXPECT_FALSE(hidden(0));
    EXPECT_FALSE(hidden(1));
    for (u32 i = 2; i < TEAM_LIST_SLOTS; ++i) EXPECT_TRUE(hidden(i)) << i;
    // Either own slot links to the other whichever way the pad moves.
    const std::vector<u32> to_1(4, SLOT_ID + 1), to_0(4, SLOT_ID);
    EXPECT_EQ(links(0), to_1);
    EXPECT_EQ(links(1), to_0);
}

TEST_F(MapMarkers, TheStateRingEndsOnTheLastUnsettledMarker) {
    const u32 page = current_screen(SCREEN_POSITIONAL);
    slots(page);
    controller(0);
    struct M {
        u32 id, side, state;
        u32 ring;  // its packed colour, 0 for none
    };
    const M ms[] = {{1, 0, 2, 0xFFFFFFFFu}, {2, 2, 1, 0xFFFFFF99u}, {3, 1, 3, 0}, {999, 1, 1, 0}, {5, 1, 0, 0x2E3C3EFFu}};
    for (u32 i = 0; i < 5; ++i) {
        const u32 m = marker(i, ms[i].id, MASK_POSITIONAL, ms[i].side);
        set(m, map_marker::shown, u8{1});
        set(m, map_marker::state, ms[i].state);
    }
    gcall<entry::map_markers_update>(ctx, SCREEN_POSITIONAL);
    // One colour per marker that is neither settled nor without an id, in walk order.
    std::vector<u32> want;
    for (const u32 m : walk_order())
        for (const M& x : ms)
            if (get(m, map_marker::id) == x.id && x.ring != 0) want.push_back(x.ring);
    EXPECT_EQ(g_colours, want);
    EXPECT_EQ((get(RING, widget::flags) & HIDDEN), 0u);
    // With every marker settled the ring stays hidden.
    for (const u32 m : walk_order()) set(m, map_marker::state, 3u);
    g_colours.clear();
    gcall<entry::map_markers_update>(ctx, SCREEN_POSITIONAL);
    EXPECT_TRUE(g_colours.empty());
    EXPECT_NE((get(RING, widget::flags) & HIDDEN), 0u);
}

// A marker's icon layers take the key of its kind from the image's table (a settled kind 1
// showing kind 2's); a kind past the table's four sets no picture, and says so once, instead of
// taking the word beside the table.
TEST_F(MapMarkers, AnIconComesOnlyFromTheKindsTheTableHolds) {
    gcall<entry::banks_init>(ctx);
    image_table_put(entry::marker_icon_keys, {0xA0, 0xA1, 0xA2, 0xA3});
    const u32 page = current_screen(SCREEN_POSITIONAL);
    slots(page);
    // Each slot gets three children; the second and third are icon layers.
    constexpr u32 LAYERS = 0x09060000u, LAYER_LISTS = 0x09068000u;
    for (u32 i = 0; i < TEAM_LIST_SLOTS; ++i) {
        for (u32 k = 0; k < 3; ++k) {
            const u32 layer = LAYERS + 0x400 * i + 0x100 * k;
            guest_fill(layer, 0, 0x100);
            set(layer, widget::type_id, k == 0 ? 0u : 1001u);
            set(layer, widget::vtable, SLOT_VT);  // a class whose child list a search of the screen walks
            set(layer, widget::key, 0xC0DE0000u + 4 * i + k);
            put_word(LAYER_LISTS + 0x10 * i + 4 * k, layer);
        }
        set(SLOTS + 0x200 * i, widget::children, LAYER_LISTS + 0x10 * i);
        set(SLOTS + 0x200 * i, widget::child_count, u16{3});
    }
    controller(0);
    const u32 settled = marker(0, 1, MASK_POSITIONAL, 0), strange = marker(1, 2, MASK_POSITIONAL, 0);
    set(settled, map_marker::kind, 1u);
    set(settled, map_marker::state, 3u);
    set(strange, map_marker::kind, 4u);
    for (const u32 m : {settled, strange}) set(m, map_marker::shown, u8{1});
    gcall<entry::map_markers_update>(ctx, SCREEN_POSITIONAL);
    // The key is applied to the layer itself (no bank holds it here, so only the key is kept).
    std::vector<u32> pictures;
    for (u32 i = 0; i < TEAM_LIST_SLOTS; ++i)
        for (u32 k = 1; k < 3; ++k)
            if (const u32 key = get(LAYERS + 0x400 * i + 0x100 * k, image_widget::atlas_entry_id)) pictures.push_back(key);
    EXPECT_EQ(pictures, (std::vector<u32>{0xA2, 0xA2}));
    gcall<entry::map_markers_update>(ctx, SCREEN_POSITIONAL);
    const std::vector<std::string> lines = log_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.find("map marker: kind 4 has no icon; the icon layers keep their pictures") != std::string::npos;
              }),
              1);
}

TEST_F(MapMarkers, TheSlotSortsRunDescendingWithEqualOnesReversed) {
    // Four slot widgets at (x, y); two share their place.
    const float at[4][2] = {{10, 50}, {30, 20}, {30, 20}, {20, 50}};
    for (u32 i = 0; i < 4; ++i) {
        const u32 w = WIDGETS + 0x100 * i;
        wrf(w + 96, at[i][0]);
        wrf(w + 100, at[i][1]);
        put_word(LIST + 4 * i, w);
    }
    const auto order = [&] {
        std::vector<u32> out;
        for (u32 i = 0; i < 4; ++i) out.push_back((rd32(LIST + 4 * i) - WIDGETS) / 0x100);
        return out;
    };
    gcall<entry::widgets_sort_vertical>(ctx, LIST, LIST + 16);
    EXPECT_EQ(order(), (std::vector<u32>{3, 0, 2, 1}));
    gcall<entry::widgets_sort_horizontal>(ctx, LIST, LIST + 16);
    EXPECT_EQ(order(), (std::vector<u32>{1, 2, 3, 0}));
    // A range past the eight slots is cut at them.
    gcall<entry::widgets_sort_vertical>(ctx, LIST, LIST + 0x10000);
}

TEST_F(MapMarkers, TheSpawnSelectionTakesOnlyAnOwnMarkerInRange) {
    entry::global_mode_word.set(1);  // era 1: side 0 is team 2, side 1 team 3
    entry::mode_flags.set(MASK_POSITIONAL);
    marker(0, 10, MASK_POSITIONAL, 0);
    marker(1, 11, MASK_SCHEMATIC, 0);
    marker(2, 12, MASK_POSITIONAL, 1);
    marker(3, 13, MASK_POSITIONAL, 0);
    EXPECT_EQ(gcall<entry::spawn_marker_select>(ctx, 0u), 0u) << "no controller";
    controller(2);
    // The markers of the map mode in walk order; the slot index counts only those.
    std::vector<u32> counted;
    for (const u32 m : walk_order())
        if ((get(m, map_marker::screen_mask) & MASK_POSITIONAL) != 0) counted.push_back(m);
    ASSERT_EQ(counted.size(), 3u);
    for (u32 n = 0; n < 5; ++n) {
        entry::selected_marker_id.set(77);
        const bool own = n < 3 && get(counted[n], map_marker::side) == 0;
        EXPECT_EQ(gcall<entry::spawn_marker_select>(ctx, n), own ? 1u : 0u) << n;
        EXPECT_EQ(entry::selected_marker_id.get(), own ? get(counted[n], map_marker::id) : 77u) << n;
    }
    // The choice goes to the controller: on the session's host (which handles its own messages)
    // its set-up request names the marker, and the controller waits for the answer.
    entry::net_is_host.set(1);
    entry::net_host_handler.set(1);
    entry::cfg_record_current.set(MODE_RECORD);
    net_message_pool_open(1);
    entry::selected_marker_id.set(13);
    gcall<entry::spawn_marker_apply>(ctx);
    EXPECT_EQ(g_spawn, std::vector<std::string>{"spawn 13"});
    EXPECT_EQ(get(CONTROLLER, lpc::requested), 5u);
}

TEST_F(MapMarkers, AMarkersNameIsItsNamedTextOrTheImagesTextForNone) {
    gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu);  // the named tables' start-up
    const u32 group = gcall<entry::named_table_add_group>(ctx, 0x3300u, 4u, 0u);
    ASSERT_NE(group, 0u);
    const u32 TEXT = 0x09060000u;
    gcall<entry::named_group_set_value>(ctx, group, 0x44u, TEXT);
    const u32 m = MARKERS + 0x800;
    const struct {
        u32 group, item, want;
        const char* what;
    } cases[] = {
        {0x3300u, 0x44u, TEXT, "both hashes: the named text"},
        {0x3300u, 0x45u, 0u, "an item the group lacks: the lookup's 0"},
        {0u, 0x44u, u32{entry::marker_name_unnamed}, "no group: the image's text"},
        {0x3300u, 0u, u32{entry::marker_name_unnamed}, "no item: the image's text"},
    };
    for (const auto& c : cases) {
        set(m, map_marker::name_group, c.group);
        set(m, map_marker::name_item, c.item);
        EXPECT_EQ(gcall<entry::marker_name_text>(ctx, m), c.want) << c.what;
    }
}
}  // namespace
}  // namespace frontend_markers_unit_test
