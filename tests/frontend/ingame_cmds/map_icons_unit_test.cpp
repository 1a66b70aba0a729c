// The map's unit layer over real tables: a map screen in the real object table whose unit list
// holds the map picture and one icon, one player record with its unit in the real tables, and the
// map frame of the in-game UI (the current screen's map area from (0, -50) to (200, 150) over a
// level map 100 wide and deep) standing at (100, 50) with scale 2. Which units
// get an icon (inside the inclusive bounds, alive, with health, not kept off the map) and the side
// colours; and the list's growth by image children made after its template.
#include <gtest/gtest.h>
#include <bit>
#include <string>
#include <vector>
#include "game/frontend/ingame/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/frontend/ingame/cmds/entries.h"
#include "game/flow/session/entries.h"
#include "game/hud/entries.h"
#include "game/replicated/base/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/player_replica.h"
#include "game/ui/widgets/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/widget_classes.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/image_widget_setup.h"

namespace frontend_map_icons_unit_test {
namespace {
constexpr u32 NO_ID = 999;
constexpr u32 MAP_KEY = 0x12345678u;
constexpr u32 AREA = 0x09020000u;
constexpr u32 WIDGET_VT = AREA + 0x100;    // the test's widget class: children, bounds, rectangle
constexpr u32 UNIT_VT = AREA + 0x400;      // the test's unit class: alive test, position
constexpr u32 REPLICA_VT = AREA + 0x800;
constexpr u32 CONTROLLER_VT = AREA + 0x900;
constexpr u32 MAP_AREA_VT = AREA + 0xA00;  // the image's class of the map area widget
constexpr u32 FN = 0x09030000u;            // the test classes' routines
constexpr u32 FN_BOUNDS = FN, FN_RECT = FN + 4, FN_ALIVE = FN + 8, FN_POSITION = FN + 12, FN_ROTATION = FN + 24;
constexpr u32 UNIT_ID_BASE = 0x40, UNIT_SHARED_BASE = 0x60;
constexpr u32 SCREEN = AREA + 0x1000, LIST = AREA + 0x1200, PICTURE = AREA + 0x1400, ICON = AREA + 0x1600;
constexpr u32 KIDS = AREA + 0x1800;         // child arrays
constexpr u32 UNIT = AREA + 0x2000, UNIT_POS = AREA + 0x2200, UNIT_ROT = AREA + 0x2280, MAP_AREA = AREA + 0x2C00;
constexpr u32 MEMBER = AREA + 0x2A00;  // the unit's member record (its level at +12)
constexpr float MEMBER_LIMIT = 0.5f;

struct Bounds {
    float x0, y0, x1, y1;
};
std::vector<Bounds> g_bounds;
u32 g_alive = 1;
void bounds(CpuContext& c, u32) { g_bounds.push_back({rdf(c.a1()), rdf(c.a1() + 4), rdf(c.a1() + 8), rdf(c.a1() + 12)}); }
Bounds g_rect{};
void rect(CpuContext& c, u32) {
    for (const auto& [k, v] : {std::pair{0u, g_rect.x0}, {4u, g_rect.y0}, {8u, g_rect.x1}, {12u, g_rect.y1}}) wrf(c.a0() + k, v);
}
void alive(CpuContext& c, u32) { c.v0() = g_alive; }
void position(CpuContext& c, u32) { c.v0() = UNIT_POS; }
void rotation(CpuContext& c, u32) { c.v0() = UNIT_ROT; }

class MapIcons : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_bounds.clear();
        g_alive = 1;
        g_rect = {};
        gcall<entry::controller_file_statics_ctor>(ctx);
        gcall<entry::player_replica_statics_ctor>(ctx);
        for (u32 t : {entry::render_object_table, entry::side_code_objects, entry::list_c_objects_by_id, entry::linked_object_table})
            id_table_init(ctx, t, 2);
        guest_fill(AREA, 0, 0x3000);
        image_table_put(WIDGET_VT + widget::child_count_get.bytes, {guest_entry_address(entry::widget_child_count)});
        image_table_put(WIDGET_VT + widget::child_at.bytes, {guest_entry_address(entry::widget_child_at)});
        image_table_put(WIDGET_VT + widget::bounds_set.bytes, {FN_BOUNDS});
        image_table_put(WIDGET_VT + 36, {FN_RECT});
        image_table_put(UNIT_VT + 0x38, {FN_ALIVE});
        image_table_put(UNIT_VT + 0x13C, {FN_POSITION});
        image_table_put(UNIT_VT + 0x138, {FN_ROTATION});
        put_word(UNIT_VT - 16, UNIT_ID_BASE);
        put_word(UNIT_VT - 12, UNIT_SHARED_BASE);
        put_word(REPLICA_VT - 12, prep::VBASE);
        put_word(CONTROLLER_VT - 12, lpc::ROOT);
        register_double(FN_BOUNDS, bounds);
        register_double(FN_RECT, rect);
        register_double(FN_ALIVE, alive);
        register_double(FN_POSITION, position);
        register_double(FN_ROTATION, rotation);
        // The current screen (in the real object table) holds the unit list and the map area; the
        // list the map picture and one icon.
        const u32 s = ui_probe::focused_page(ctx, MAP_KEY, 1);
        set(s, widget::vtable, WIDGET_VT);
        children(s, {LIST, MAP_AREA});
        image_table_put(MAP_AREA_VT + widget::child_count_get.bytes, {guest_entry_address(entry::widget_child_count)});
        image_table_put(MAP_AREA_VT + widget::child_at.bytes, {guest_entry_address(entry::widget_child_at)});
        image_table_put(MAP_AREA_VT + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
        image_text_put(entry::map_area_name, std::string("MapArea"));
        set(MAP_AREA, widget::vtable, MAP_AREA_VT);
        set(MAP_AREA, widget::key, gcall<entry::hash_path>(ctx, u32{entry::map_area_name}));
        for (const auto& [k, v] : {std::pair{0u, 0.0f}, {4u, -50.0f}, {8u, 200.0f}, {12u, 150.0f}}) wrf(MAP_AREA + widget::bounds + k, v);
        image_table_put(entry::map_point_fraction.addr, {std::bit_cast<u32>(0.5f)});
        image_table_put(entry::map_scale_default.addr, {std::bit_cast<u32>(1.0f)});
        widget(LIST, 0x11816B02u, 0);
        children(LIST, {PICTURE, ICON});
        widget(PICTURE, 0, 0);
        widget(ICON, 0, 1001);
        // The image's floats: the anchor fraction 1/2 and the icon size 10; the colour channels
        // each their own value.
        std::vector<u32> floats(28);
        for (u32 i = 0; i < floats.size(); ++i) floats[i] = std::bit_cast<u32>(0.01f * float(i + 1));
        floats[2] = std::bit_cast<u32>(0.5f);
        floats[3] = std::bit_cast<u32>(10.0f);
        image_table_put(entry::map_icon_floats, floats.data(), (u32)floats.size());
        wrf(entry::level_map_info + 4, 100.0f);  // the map's extents along x and z
        wrf(entry::level_map_info + 8, 100.0f);
        entry::local_player_count.set(1);
    }
    void children(u32 w, std::initializer_list<u32> kids) {
        const u32 at = KIDS + 0x40 * (next_array_++);
        u32 i = 0;
        for (const u32 k : kids) wr32(at + 4 * i++, k);
        set(w, widget::children, at);
        set(w, widget::child_count, (u16)kids.size());
    }
    void widget(u32 w, u32 key, u32 type) {
        set(w, widget::vtable, WIDGET_VT);
        set(w, widget::key, key);
        set(w, widget::type_id, type);
    }
    float colour(u32 i) { return rdf(ICON + widget::colour + 4 * i); }
    float k(u32 i) { return 0.01f * float(i + 1); }
    bool hidden() { return (get(ICON, widget::flags) & 0x100) != 0; }
    u32 next_array_ = 0;
};

TEST_F(MapIcons, OnlyLiveUnitsInsideTheMapGetAnIconColouredBySide) {
    const struct {
        const char* what;
        float x, z, health;
        u32 alive, team, own_team;
        float member;  // the level of the unit's member record (its +60), 0: no such record
        u32 local;
        bool drawn;
        float r, g, b;  // the expected colour channels (the alpha is always the first float)
    } cases[] = {
        {"inside, own side", 10, -20, 5, 1, 2, 0, 0, 0, true, 0.07f, 0.08f, 0.09f},
        {"on the border", 50, 50, 5, 1, 2, 0, 0, 0, true, 0.07f, 0.08f, 0.09f},
        {"past the border", 50.5f, 0, 5, 1, 2, 0, 0, 0, false, 0, 0, 0},
        {"dead", 0, 0, 5, 0, 2, 0, 0, 0, false, 0, 0, 0},
        {"no health", 0, 0, 0, 1, 2, 0, 0, 0, false, 0, 0, 0},
        {"kept off the map: its member is below the limit", 0, 0, 5, 1, 2, 0, 0.25f, 0, false, 0, 0, 0},
        {"a member at the limit is shown", 0, 0, 5, 1, 2, 0, MEMBER_LIMIT, 0, true, 0.07f, 0.08f, 0.09f},
        {"the local player's own unit is never kept off", 0, 0, 5, 1, 2, 0, 0.25f, 1, true, 0.07f, 0.08f, 0.09f},
        {"the other side", 0, 0, 5, 1, 1, 0, 0, 0, true, 0.02f, 0.0f, 0.0f},
        {"no controller: own side is none", 0, 0, 5, 1, 1, 4, 0, 0, true, 0.0f, 0.0f, 0.0f},
    };
    // The image's limit below which a unit's member keeps it off the map.
    image_table_put(entry::part60_limit.addr, {std::bit_cast<u32>(MEMBER_LIMIT)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (u32 t : {entry::global_id_table, entry::player_replica_table, entry::render_object_table}) id_table_clear(ctx, t);
        g_bounds.clear();
        g_alive = c.alive;
        set(ICON, widget::flags, 0u);
        // The current entry's controller (team 4 stands for none: no controller at all).
        if (c.own_team != 4) {
            const u32 p = gcall<entry::cxx_operator_new>(ctx, lpc::size);
            guest_fill(p, 0, lpc::size);
            put_word(p, CONTROLLER_VT);
            set(p + lpc::ROOT, oroot::id, c.local ? 70u : 71u);
            set(p, lpc::team, c.own_team);
            id_table_insert(ctx, entry::global_id_table, p, Flavour::shared);
        }
        guest_fill(UNIT, 0, 0x200);
        put_word(UNIT, UNIT_VT);
        set(UNIT + UNIT_ID_BASE, oroot::id, 500u);
        wrf(UNIT + UNIT_SHARED_BASE + 84, c.health);
        wrf(UNIT_POS, c.x);
        wrf(UNIT_POS + 8, c.z);
        // The unit faces a quarter turn's half: the heading comes from its rotation's third column.
        wrf(UNIT_ROT + 8, 1.0f);
        wrf(UNIT_ROT + 32, 1.0f);
        id_table_insert(ctx, entry::render_object_table, UNIT, Flavour::id_vbase);
        const u32 r = gcall<entry::cxx_operator_new>(ctx, prep::size);
        guest_fill(r, 0, prep::size);
        put_word(r, REPLICA_VT);
        set(r + prep::VBASE, oroot::id, 70u);
        set(r, prep::entity, 500u);
        set(r, prep::team, c.team);
        id_table_insert(ctx, entry::player_replica_table, r, Flavour::shared);
        if (c.member != 0.0f) {
            wrf(MEMBER + 12, c.member);
            set(UNIT, controllable::part60, MEMBER);
        }

        gcall<entry::map_units_update>(ctx, MAP_KEY);
        EXPECT_EQ(hidden(), !c.drawn);
        if (!c.drawn) continue;
        ASSERT_EQ(g_bounds.size(), 1u);
        // x = 100 - 5 + 2 x; y = 50 - 5 - 2 z; 10 across.
        EXPECT_FLOAT_EQ(g_bounds[0].x0, 95.0f + 2.0f * c.x);
        EXPECT_FLOAT_EQ(g_bounds[0].y0, 45.0f - 2.0f * c.z);
        EXPECT_FLOAT_EQ(g_bounds[0].x1, g_bounds[0].x0 + 10.0f);
        EXPECT_FLOAT_EQ(colour(0), c.r);
        EXPECT_FLOAT_EQ(colour(1), c.g);
        EXPECT_FLOAT_EQ(colour(2), c.b);
        EXPECT_FLOAT_EQ(colour(3), k(0));
        EXPECT_FLOAT_EQ(get(ICON, image_widget::rotation), 0.78539816f);
        EXPECT_EQ(get(entry::player_replica_table, idtab::walks), 0u) << "every walk is closed";
    }
}

// Once the players run out, the next icon already shows the next source's entry: with one player
// (whose unit is gone) and one team object in a team game type, the first icon stays hidden for
// the player and the second shows the team object.
TEST_F(MapIcons, TheIconAfterTheLastPlayerShowsTheFirstTeamObject) {
    constexpr u32 TEAM_VT = AREA + 0xB00, TEAM_OBJ = AREA + 0x2400, TEAM_POS = AREA + 0x2500, ICON2 = AREA + 0x2600;
    constexpr u32 FN_TEAM_POS = FN + 16, FN_TEAM_CODE = FN + 20;
    image_table_put(TEAM_VT + 0x1C, {FN_TEAM_POS});
    image_table_put(TEAM_VT + 0x58, {FN_TEAM_CODE});
    put_word(TEAM_VT - 16, 0u);
    register_double(FN_TEAM_POS, [](CpuContext& c, u32) { c.v0() = AREA + 0x2500; });
    register_double(FN_TEAM_CODE, [](CpuContext& c, u32) { c.v0() = 3u; });
    widget(ICON2, 0, 1001);
    children(LIST, {PICTURE, ICON, ICON2});
    entry::game_type.set(1);
    guest_fill(TEAM_OBJ, 0, 0x40);
    put_word(TEAM_OBJ, TEAM_VT);
    set(TEAM_OBJ, oroot::id, 600u);
    wrf(TEAM_POS, 10.0f);
    wrf(TEAM_POS + 8, -20.0f);
    id_table_insert(ctx, entry::side_code_objects, TEAM_OBJ, Flavour::id_vbase);
    // The player's unit is not in the unit table: its icon stays hidden.
    const u32 r = gcall<entry::cxx_operator_new>(ctx, prep::size);
    guest_fill(r, 0, prep::size);
    put_word(r, REPLICA_VT);
    set(r + prep::VBASE, oroot::id, 70u);
    set(r, prep::entity, 500u);
    id_table_insert(ctx, entry::player_replica_table, r, Flavour::shared);

    gcall<entry::map_units_update>(ctx, MAP_KEY);
    EXPECT_TRUE(hidden()) << "the player's icon";
    EXPECT_EQ(get(ICON2, widget::flags) & 0x100, 0u) << "the team object's icon is shown";
    ASSERT_EQ(g_bounds.size(), 1u);
    // x = 100 - e + 2 x, y = 50 - e - 2 z with the offset e the tenth float, k the eleventh across.
    EXPECT_FLOAT_EQ(g_bounds[0].x0, 100.0f - k(9) + 20.0f);
    EXPECT_FLOAT_EQ(g_bounds[0].y0, 50.0f - k(9) + 40.0f);
    EXPECT_FLOAT_EQ(g_bounds[0].x1, g_bounds[0].x0 + k(10));
    for (u32 t : {entry::player_replica_table, entry::side_code_objects})
        EXPECT_EQ(get(t, idtab::walks), 0u) << "every walk is closed";
}

// The list grows through the real factory, image widget and child list: each new child is an
// image widget of the template's rectangle, texture corners, colour and texture, shown in every
// state; a template of another type gives nothing to copy, so its children are made from zeroes.
TEST_F(MapIcons, TheListGrowsByImageChildrenCopiedFromAnImageTemplate) {
    namespace iw = image_widget_setup;
    // Where the test image keeps the operations whose places are constants of the image (past the
    // slots the image widget's tables use).
    constexpr u32 SET_RECT_SLOT = 0x2C, SET_NAME_SLOT = 0xA0, ADD_CHILD_SLOT = 0xA4;
    iw::constants_put();
    iw::tables_put();
    format_tables::put();  // the factory names what it makes
    image_table_put(iw::TABLE + SET_RECT_SLOT, {guest_entry_address(entry::widget_layout_rect_set)});
    image_table_put(iw::TABLE + SET_NAME_SLOT, {guest_entry_address(entry::widget_name_set)});
    image_table_put(iw::TABLE + widget::child_count_get.bytes, {guest_entry_address(entry::widget_child_count)});
    image_table_put(iw::TABLE + widget::child_at.bytes, {guest_entry_address(entry::widget_child_at)});
    image_table_put(WIDGET_VT + ADD_CHILD_SLOT, {guest_entry_address(entry::widget_child_add)});
    entry::widget_set_rect_slot.set(SET_RECT_SLOT);
    entry::widget_set_name_slot.set(SET_NAME_SLOT);
    entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
    const struct {
        const char* what;
        u32 type;
        bool copied;
    } cases[] = {{"an image template", 1001, true}, {"a plain template", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The template holds a rectangle (its class's getter answers it), corners, a colour and a
        // texture of its own.
        constexpr u32 TEMPLATE = AREA + 0x2800;
        widget(TEMPLATE, 0x5EFF835Eu, c.type);
        g_rect = {1.0f, 2.0f, 30.0f, 40.0f};
        const float uv[4] = {0.125f, 0.25f, 0.5f, 0.75f}, tint[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        for (u32 i = 0; i < 4; ++i) {
            wrf(TEMPLATE + widget::colour + 4 * i, tint[i]);
            wrf(TEMPLATE + image_widget::uv0 + 4 * i, uv[i]);
        }
        set(TEMPLATE, image_widget::texture_id, 77);
        const u32 s = gcall<entry::ui_object_find>(ctx, MAP_KEY, 1u);
        children(s, {LIST, TEMPLATE});
        children(LIST, {PICTURE, ICON});
        set(LIST, widget::child_capacity, u16{16});
        set(entry::player_replica_table, idtab::count, 0u);
        // No player records: 0 + 2 children are wanted, and the list has two.
        gcall<entry::map_unit_slots_ensure>(ctx, s, LIST);
        EXPECT_EQ(get(LIST, widget::child_count), 2u);
        set(entry::player_replica_table, idtab::count, 2u);
        gcall<entry::map_unit_slots_ensure>(ctx, s, LIST);
        ASSERT_EQ(get(LIST, widget::child_count), 4u);
        for (u32 i = 2; i < 4; ++i) {
            const u32 w = gcall<entry::widget_child_at>(ctx, LIST, i);
            ASSERT_NE(w, 0u);
            EXPECT_EQ(get(w, widget::type_id), 1001u);
            EXPECT_EQ(get(w, widget::parent), LIST);
            EXPECT_EQ(get(w, widget::flags) & 0x43Fu, 0x43Fu) << "shown in every state";
            std::vector<float> rect, colour, corners;
            for (u32 k = 0; k < 4; ++k) {
                rect.push_back(rdf(w + widget::rect + 4 * k));
                colour.push_back(rdf(w + widget::colour + 4 * k));
                corners.push_back(rdf(w + image_widget::uv0 + 4 * k));
            }
            if (c.copied) {
                EXPECT_EQ(get(w, image_widget::texture_id), 77);
                EXPECT_EQ(rect, (std::vector<float>{1.0f, 2.0f, 30.0f, 40.0f}));
                EXPECT_EQ(colour, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
                EXPECT_EQ(corners, (std::vector<float>{0.125f, 0.25f, 0.5f, 0.75f}));
            } else {
                EXPECT_EQ(get(w, image_widget::texture_id), 0) << "no texture copied";
                EXPECT_EQ(rect, std::vector<float>(4, 0.0f));
                EXPECT_EQ(colour, std::vector<float>(4, 0.0f));
                EXPECT_EQ(corners, std::vector<float>(4, 0.0f));
            }
        }
    }
}
}  // namespace
}  // namespace frontend_map_icons_unit_test
