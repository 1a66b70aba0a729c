// The radar: icon slots bound to the image children by key, the heading from the view's turn
// (moved up a full turn when negative), the zoom blend toward the entity's scale, the pulse's
// three phases and its timer's wrap to 0, and the zoom memory handed to the next radar.
#include <gtest/gtest.h>
#include <cmath>
#include <iterator>
#include <map>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/hud/notify_fixture.h"
#include "tests/hud/object_lists_probe.h"
#include "tests/support/image_table.h"

namespace radar_unit_test {
namespace {
using namespace notify_test;

constexpr u32 S = 0x09400000u;
constexpr u32 VIEW = S, SRC = S + 0x100, SRC_VT = S + 0x140, ENTITY = S + 0x200, EVT = S + 0x400, ORIENT = S + 0x800;
constexpr u32 CENTRE = S + 0x840, RW = S + 0xA00, ICON_A = S + 0xC00, ICON_B = S + 0xE00, KIDS = S + 0x1000;
constexpr u32 WVT = S + 0x1100, FN = S + 0x2000;
constexpr u32 FN_VIEW = FN, FN_TEAM = FN + 4, FN_ID = FN + 8, FN_ORIENT = FN + 12, FN_CENTRE = FN + 16, FN_WORD = FN + 20;
constexpr u32 FN_ZERO = FN + 24, FN_BOUNDS = FN + 28, FN_SET_BOUNDS = FN + 32, FN_COUNT = FN + 36, FN_AT = FN + 40;
constexpr u32 FN_DRAW = FN + 44, FN_SET_POS = FN + 48, FN_COLOUR = FN + 52, DESC = S + 0x1800, POINT = S + 0x1900;
constexpr u32 KEY_A = 0x1111, KEY_B = 0x2222;
constexpr float TURN = 6.2831855f;

struct Drawn {
    u32 widget;
    float x, y;
    u32 colour;
    float rotation;
    u32 flags = 0;
};
inline std::vector<Drawn> g_drawn;
inline u32 g_colour = 0;

class Radar : public NotifyFixture {
protected:
    void SetUp() override {
        NotifyFixture::SetUp();
        // The image's values: start pulse 0.3 and scale 1, radius factor 0.5, a full turn, period
        // 1, blend 0.5; pulse rise 0.25, peak 1, base 0.5; icon radius factor 0.5; zoom memory 2;
        // icon keys A and B for kinds 0 and 1; six colours.
        image_table_put(entry::radar_pulse_start.addr, {bits(0.3f), bits(1.0f), bits(0.5f), bits(TURN), bits(1.0f), bits(0.5f)});
        image_table_put(entry::radar_pulse_rise.addr, {bits(0.25f), bits(1.0f), bits(0.5f)});
        image_table_put(entry::radar_icon_radius_factor.addr, {bits(0.5f)});
        image_table_put(entry::radar_zoom_memory, {bits(2.0f)});
        image_table_put(entry::radar_icon_keys, {KEY_A, KEY_B});
        image_table_put(entry::radar_colours, {10, 11, 12, 13, 14, 15});
        image_table_put(entry::hud_radar_vtable + 36, {entry::hud_panel_context.addr});
        image_table_put(entry::hud_radar_vtable + 56, {FN_ZERO});
        // The view's source and entity (a unit, whose own orientation the radar takes).
        put_word(SRC, SRC_VT);
        put_word(SRC_VT + 8, FN_VIEW);
        set(VIEW, hudview::entity, ENTITY);
        put_word(ENTITY, EVT);
        set(ENTITY, oroot::type_id, u16{0x8004});
        wrf(ENTITY + 84, 1.0f);
        wrf(ENTITY + 248, 4.0f);
        put_word(EVT + 56, FN_ID);
        put_word(EVT + 88, FN_TEAM);
        put_words(EVT + 312, {FN_ORIENT, FN_CENTRE});
        put_word(EVT + 348, FN_WORD);
        const float c[3] = {10, 0, 20};
        for (u32 i = 0; i < 3; ++i) wrf(CENTRE + 4 * i, c[i]);
        register_double(FN_VIEW, [](CpuContext& cc, u32) { cc.v0() = VIEW; });
        register_double(FN_TEAM, [](CpuContext& cc, u32) { cc.v0() = 3; });
        register_double(FN_ID, [](CpuContext& cc, u32) { cc.v0() = OBJECT_ID_NONE; });
        register_double(FN_ORIENT, [](CpuContext& cc, u32) { cc.v0() = ORIENT; });
        register_double(FN_CENTRE, [](CpuContext& cc, u32) { cc.v0() = CENTRE; });
        register_double(FN_WORD, [](CpuContext& cc, u32) { cc.v0() = 77; });
        register_double(FN_ZERO, [](CpuContext& cc, u32) { cc.v0() = 0; });
        yaw(0.0f);
        // The radar widget (100 x 60 at (20, 30)) and two children: an image widget of key A
        // (8 x 6) and a widget of another kind with key B.
        put_words(WVT + 36, {FN_BOUNDS, 0, 0, FN_SET_BOUNDS});
        put_words(WVT + 120, {FN_COUNT, FN_AT});
        register_double(FN_BOUNDS, [](CpuContext& cc, u32) { cc.v0() = cc.a0() + widget::bounds; });
        register_double(FN_SET_BOUNDS, [](CpuContext& cc, u32) {
            for (u32 i = 0; i < 4; ++i) wr32(cc.a0() + widget::bounds + 4 * i, rd32(cc.a1() + 4 * i));
        });
        register_double(FN_COUNT, [](CpuContext& cc, u32) { cc.v0() = get(cc.a0(), widget::child_count); });
        register_double(FN_AT, [](CpuContext& cc, u32) { cc.v0() = rd32(get(cc.a0(), widget::children) + 4 * cc.a1()); });
        widget(RW, 0, 20, 30, 120, 90);
        widget(ICON_A, 1001, 0, 0, 8, 6);
        widget(ICON_B, 1000, 0, 0, 8, 6);
        put_word(ICON_A + 52, KEY_A);
        put_word(ICON_B + 52, KEY_B);
        put_words(KIDS, {ICON_A, ICON_B});
        set(RW, widget::children, KIDS);
        set(RW, widget::child_count, (u16)2);
        entry::game_delta.set(0.1f);
    }
    static void widget(u32 w, u32 type, float x0, float y0, float x1, float y1) {
        wr32(w, WVT);
        wr32(w + 4, type);
        const float b[4] = {x0, y0, x1, y1};
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, b[i]);
    }
    // The view's orientation: a yaw of `a` radians about the up axis, written row by row.
    static void yaw(float a, float m5 = 0.0f) {
        const float m[9] = {std::cos(a), 0, std::sin(a), 0, 1, m5, -std::sin(a), 0, std::cos(a)};
        for (u32 i = 0; i < 9; ++i) wrf(ORIENT + 4 * i, m[i]);
    }
    u32 make() {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, 172u);
        gcall<entry::radar_construct>(ctx, r, RW, SRC);
        return r;
    }
    static float f(u32 r, u32 off) { return rdf(r + off); }
    // The placement's values: rim radius 1, half factor 0.5, arrow reference (0, -1); the angle
    // routine's bounds; widget scale 1. Kind 1 (the arrow) pictured by the second child. Each
    // icon drawn is recorded with where it went, its colour, its turn and its flag word.
    void watch_icons() {
        image_table_put(entry::radar_rim_radius.addr, {bits(1.0f), bits(0.5f), bits(-1.0f)});
        image_table_put(entry::hud_cos_upper.addr, {bits(1.0f), bits(-1.0f), bits(TURN)});
        entry::ui_widget_scale_x.set(1.0f);
        entry::ui_widget_scale_y.set(1.0f);
        put_word(ICON_B + 4, 1001);
        put_word(WVT + 8, FN_DRAW);
        put_word(WVT + 52, FN_SET_POS);
        put_word(WVT + 76, FN_COLOUR);
        register_double(FN_SET_POS, [](CpuContext& cc, u32) {
            wrf(cc.a0() + widget::bounds, rdf(cc.a1()));
            wrf(cc.a0() + widget::bounds + 4, rdf(cc.a1() + 4));
        });
        register_double(FN_COLOUR, [](CpuContext& cc, u32) { g_colour = cc.a1(); });
        register_double(FN_DRAW, [](CpuContext& cc, u32) {
            const u32 w = cc.a0();
            g_drawn.push_back({w, rdf(w + widget::bounds), rdf(w + widget::bounds + 4), g_colour, rdf(w + 184),
                               get(w, widget::flags)});
        });
    }
};

TEST_F(Radar, ConstructionBindsImageChildrenByKeyAndTakesTheZoomMemory) {
    const u32 r = make();
    EXPECT_EQ(rd32(r), entry::hud_radar_vtable);
    EXPECT_EQ(f(r, 124), 30.0f) << "half the smaller side";
    EXPECT_EQ(f(r, 100), 70.0f);
    EXPECT_EQ(f(r, 104), 60.0f);
    EXPECT_EQ(f(r, 140), 2.0f) << "the scale the last radar left";
    EXPECT_EQ(rd32(r + 160), 3u) << "the entity's team";
    const u32 a = gcall<entry::radar_icon_slot_at>(ctx, r, 0u), b = gcall<entry::radar_icon_slot_at>(ctx, r, 1u);
    EXPECT_EQ(rd32(a), ICON_A);
    EXPECT_EQ(rdf(a + 40), 4.0f);
    EXPECT_EQ(rd32(b), 0u) << "a child of another kind binds nothing";
    EXPECT_NE(get(ICON_A, widget::flags) & 0x100u, 0u) << "icon pictures are hidden";
    EXPECT_EQ(gcall<entry::radar_icon_slot_at>(ctx, r, 12u), 0u);
    const struct {
        u32 index, want;
    } colours[] = {{0, 10}, {5, 15}, {6, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& c : colours) EXPECT_EQ(gcall<entry::radar_colour>(ctx, 0u, c.index), c.want) << c.index;
    // Destruction keeps the scale for the next radar.
    wrf(r + 140, 5.0f);
    gcall<entry::radar_delete>(ctx, r);
    const u32 next = make();
    EXPECT_EQ(f(next, 140), 5.0f);
    gcall<entry::radar_delete>(ctx, next);
}

TEST_F(Radar, UpdateFollowsTheHeadingTheZoomAndThePulse) {
    const u32 r = make();
    const struct {
        float yaw, m5, want;
    } headings[] = {{-0.5f, 0, TURN - 0.5f}, {0.75f, 0, 0.75f}, {0.75f, 1.0f, 0.0f}};
    for (const auto& h : headings) {
        yaw(h.yaw, h.m5);
        gcall<entry::radar_update>(ctx, r);
        EXPECT_NEAR(f(r, 136), h.want, 1e-4f) << h.yaw << " " << h.m5;
        EXPECT_NEAR(f(r, 128), std::sin(h.want), 1e-4f);
    }
    EXPECT_EQ(rd32(r + 160), 4u) << "no player: no team";
    EXPECT_EQ(f(r, 88), 10.0f);
    EXPECT_EQ(rd32(r + 164), 77u);
    // The blend toward 4 began at 2 with 0.5 left, then 0.4 and 0.3: 3, 3.2, 3.4.
    EXPECT_NEAR(f(r, 140), 3.4f, 1e-4f);
    image_table_put(entry::radar_blend_time.addr, {bits(0.0f)});
    gcall<entry::radar_zoom_step>(ctx, r, 8.0f);
    EXPECT_EQ(f(r, 140), 8.0f) << "no blend time: the scale jumps";
    // The pulse rises, holds, then falls; its timer wraps to exactly 0.
    const struct {
        float t, want;
    } pulses[] = {{0.1f, 0.7f}, {0.3f, 1.0f}, {0.75f, -1.0f}};
    for (const auto& p : pulses) {
        wrf(r + 112, p.t);
        EXPECT_NEAR(gcall_f<entry::radar_pulse_value>(ctx, r, 1.0f), p.want, 1e-5f) << p.t;
    }
    wrf(r + 112, 0.95f);
    gcall<entry::radar_update>(ctx, r);
    EXPECT_EQ(f(r, 112), 0.0f);
    gcall<entry::radar_delete>(ctx, r);
}
TEST_F(Radar, IconsGoOnTheDiscOrOnTheRimWithTheArrow) {
    watch_icons();
    const u32 r = make();
    gcall<entry::radar_update>(ctx, r);  // heading 0
    wrf(r + 140, 1.0f);                  // one world unit to one radar unit
    // Centre (10, 0, 20); radius 30; screen centre (70, 60); both icons 8 x 6 (half: 4, 3).
    const float rim_turn = -(TURN - 1.5707964f);
    const struct {
        float px;
        u32 icon, colour, flags;
        bool drawn;
        u32 widget;
        float x, y, rotation;
        u32 colour_word;
    } cases[] = {
        {10.5f, 0, 3, 0x02, true, ICON_A, 66 + 15, 57, 0, 13},         // inside: at its place
        {12.0f, 0, 3, 0x02, false, 0, 0, 0, 0, 0},                    // outside, no arrow asked
        {12.0f, 0, 6, 0x03, true, ICON_B, 66 + 30, 57, rim_turn, 0xFFFFFFFFu},  // the arrow on the rim
        {10.5f, 0, 3, 0x00, false, 0, 0, 0, 0, 0},                    // not shown
        {10.5f, 12, 3, 0x02, false, 0, 0, 0, 0, 0},                   // no icon kind
    };
    for (const auto& c : cases) {
        g_drawn.clear();
        gcall<entry::radar_icon_desc_init>(ctx, u32{DESC});
        EXPECT_EQ(rd32(DESC), 12u);
        EXPECT_EQ(rd32(DESC + 4), 2u);
        put_words(DESC, {c.icon, c.colour, c.flags});
        const float p[3] = {c.px, 0, 20};
        for (u32 i = 0; i < 3; ++i) wrf(POINT + 4 * i, p[i]);
        gcall<entry::radar_place_icon>(ctx, r, u32{POINT}, u32{DESC});
        ASSERT_EQ(g_drawn.size(), c.drawn ? 1u : 0u) << c.px << " " << c.flags;
        if (!c.drawn) continue;
        EXPECT_EQ(g_drawn[0].widget, c.widget);
        EXPECT_NEAR(g_drawn[0].x, c.x, 1e-4f);
        EXPECT_NEAR(g_drawn[0].y, c.y, 1e-4f);
        EXPECT_EQ(g_drawn[0].colour, c.colour_word);
        EXPECT_NEAR(g_drawn[0].rotation, c.rotation, 1e-4f);
    }
    gcall<entry::radar_delete>(ctx, r);
}

// The listed objects: each has its root part at +0x40 (both back words name it), the position
// its own class answers at +0x10 and the one its root part answers at +0x60.
constexpr u32 OBJS = S + 0x3000, OBJ_STRIDE = 0x80, OBJ_VT = S + 0x2800, ROOT_VT = S + 0x2900, ICON_C = S + 0x2A00;
constexpr u32 FN_DESCRIBE = FN + 56, FN_POSITION = FN + 60, KEY_C = 0x3333;
struct Asked {
    bool writes, leaves_list_a;
    u32 icon, colour, flags;
};
inline std::map<u32, Asked> g_asked;
inline std::vector<u32> g_teams;

TEST_F(Radar, TheWalkDrawsWhatTheListedObjectsAskFor) {
    watch_icons();
    // A third picture for the second icon's kind (7).
    widget(ICON_C, 1001, 0, 0, 8, 6);
    put_word(ICON_C + 52, KEY_C);
    put_words(KIDS, {ICON_A, ICON_B, ICON_C});
    set(RW, widget::child_count, (u16)3);
    image_table_put(entry::radar_icon_keys, {KEY_A, KEY_B, 0, 0, 0, 0, 0, KEY_C});
    gcall<entry::radar_file_init_ctor>(ctx);
    put_words(OBJ_VT - ID_VBASE_BACK, {0x40, 0x40});
    put_word(OBJ_VT + 28, FN_POSITION);
    put_word(OBJ_VT + 64, FN_DESCRIBE);
    put_word(OBJ_VT + 100, FN_DESCRIBE);
    put_word(ROOT_VT + 28, FN_POSITION);
    register_double(FN_POSITION, [](CpuContext& cc, u32) {
        cc.v0() = cc.a0() + (rd32(cc.a0()) == ROOT_VT ? 0x20u : 0x10u);
    });
    register_double(FN_DESCRIBE, [](CpuContext& cc, u32) {
        const Asked& a = g_asked.at(cc.a0());
        g_teams.push_back(cc.a1());
        if (a.writes) {
            wr32(cc.a2(), a.icon);
            wr32(cc.a2() + 4, a.colour);
            wr32(cc.a2() + 8, a.flags);
        }
        if (a.leaves_list_a) gcall<entry::object_list_remove_a>(cc, cc.a0());
    });
    // Ids 0 to 3 fill list A's buckets in turn, 0 to 2 list C's. x is the position the object's
    // own list reads (z 20 throughout); the other position lies far off the disc.
    const struct {
        bool list_c;
        float x;
        Asked asked;
    } objects[] = {
        {false, 12.0f, {true, false, 0, 0, 0x23}},     // outside: the arrow, never a second icon there
        {false, 10.5f, {true, false, 0, 3, 0x02}},     // its own icon
        {false, 10.5f, {false, true, 0, 0, 0}},        // asks nothing and leaves the list meanwhile
        {false, 10.25f, {true, false, 0, 1, 0x32}},    // its own icon, then the second in colour 4
        {true, 9.75f, {true, false, 0, 5, 0x02}},      // list C
        {true, 10.125f, {false, false, 0, 0, 0}},      // keeps the previous object's wishes
        {true, 10.25f, {true, false, 0, 2, 0x22}},     // its own icon, then the second in colour 3
    };
    g_asked.clear();
    g_teams.clear();
    u32 id[2] = {0, 0};
    for (u32 i = 0; i < std::size(objects); ++i) {
        const auto& o = objects[i];
        const u32 obj = OBJS + OBJ_STRIDE * i;
        put_word(obj, OBJ_VT);
        put_words(obj + 0x40, {ROOT_VT, id[o.list_c]++, 0});
        const float own[3] = {o.x, 0, 20}, far[3] = {500, 0, 500};
        for (u32 k = 0; k < 3; ++k) {
            wrf(obj + (o.list_c ? 0x10 : 0x60) + 4 * k, own[k]);
            wrf(obj + (o.list_c ? 0x60 : 0x10) + 4 * k, far[k]);
        }
        g_asked[obj] = o.asked;
        if (o.list_c)
            gcall<entry::object_list_add_c>(ctx, obj);
        else
            gcall<entry::object_list_add_a>(ctx, obj);
    }
    const u32 r = make();
    gcall<entry::radar_update>(ctx, r);
    wrf(r + 140, 1.0f);
    g_drawn.clear();
    gcall<entry::radar_draw_objects>(ctx, r);
    const float rim_turn = -(TURN - 1.5707964f);
    const Drawn want[] = {
        {ICON_B, 96, 57, 10, rim_turn}, {ICON_A, 81, 57, 13, 0}, {ICON_A, 73, 57, 11, 0},
        {ICON_C, 73, 57, 14, 0},                 {ICON_A, 59, 57, 15, 0}, {ICON_A, 69, 57, 15, 0},
        {ICON_A, 73, 57, 12, 0},                 {ICON_C, 73, 57, 13, 0},
    };
    ASSERT_EQ(g_drawn.size(), std::size(want));
    for (u32 i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(g_drawn[i].widget, want[i].widget) << i;
        EXPECT_NEAR(g_drawn[i].x, want[i].x, 1e-4f) << i;
        EXPECT_NEAR(g_drawn[i].y, want[i].y, 1e-4f) << i;
        EXPECT_EQ(g_drawn[i].colour, want[i].colour) << i;
        EXPECT_NEAR(g_drawn[i].rotation, want[i].rotation, 1e-4f) << i;
        EXPECT_EQ(g_drawn[i].flags & 0x100u, 0u) << i << ": pictures are shown while the walk draws";
    }
    for (u32 t : g_teams) EXPECT_EQ(t, rd32(r + 160));
    for (u32 w : {ICON_A, ICON_B, ICON_C}) EXPECT_NE(get(w, widget::flags) & 0x100u, 0u) << "hidden again after";
    // The object that left during the walk is gone once the walk is over.
    EXPECT_EQ(get(u32{entry::global_object_list_a}, idtab::walks), 0u);
    EXPECT_EQ(get(u32{entry::global_object_list_a}, idtab::count), 3u);
    EXPECT_FALSE(object_list_holds(entry::global_object_list_a, OBJS + 2 * OBJ_STRIDE));
    gcall<entry::radar_delete>(ctx, r);
}
}  // namespace
}  // namespace radar_unit_test
