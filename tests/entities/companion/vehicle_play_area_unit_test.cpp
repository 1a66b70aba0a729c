// The play-area check of a vehicle companion on the real cylinder shapes, message pool and seat
// table: which vehicles are tested at all, when the region's and the world's edge destroy, and
// who is told to turn back. The play regions are real regions of the searched category, one kind
// for vehicles with a player and one for the rest, with a box, an upright or a point shape. The
// vehicles' team words are given through the team setter.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/objects.h"
#include "game/players/ref_slot.h"
#include "game/replicated/level/entries.h"
#include "game/session/host/entries.h"
#include "game/session/messages/entries.h"
#include "tests/replicated/level/region_maker.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/team_word.h"

namespace entities_vehicle_play_area_unit_test {
namespace {
constexpr u32 OBJS = 0x09600000u, STRIDE = 0x400, SIM_AT = 0x2A0, ROOT_AT = 0x340;
constexpr u32 VT = 0x09700400u, SIM_VT = 0x09700800u, FN = 0x09710000u;
constexpr u32 QUANT = 0x09721000u;
constexpr u32 REGION_FN = FN + 0xF00;  // the regions' two unknown operations, 16 bytes apart
constexpr u32 POS = 0x60, TURN = 0x70;  // of the simulation part
constexpr u32 NO = 999;

// The play region's shape: a box, an upright cylinder or a point.
enum Shape : u32 { BOX = 1, POINT = 2, UPRIGHT = 3 };
constexpr i32 PLAYER_SIDE = 0, AI_SIDE = 1;  // the region classes: kind 0 and kind 1
struct World {
    float box[6] = {-100, 100, 0, 50, -100, 100};
    float cyl[5] = {0, 40, 0, 100, 40};  // x, top y, z, radius, height
    Vec3 point{0, 25, 0};
} g;
std::vector<std::string> g_log;
std::string n(float v) { return std::to_string((int)v); }
void put_floats(u32 at, std::initializer_list<float> v) {
    for (const float x : v) wrf(at, x), at += 4;
}

class VehiclePlayArea : public GuestFixture {
protected:
    u32 first_msg_ = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g = World{};
        g_log.clear();
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_companion_type_descriptor);
        gcall<entry::vehicle_companion_register_ctor>(ctx);  // the class's statics make its table
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = c.a0() + POS; });
        slot(SIM_VT, 24, [](CpuContext& c, u32) { c.v0() = c.a0() + TURN; });
        slot(VT, 12, [](CpuContext& c, u32) {
            g_log.push_back("hit " + std::to_string(get(c.a1(), ref_slot::instigator)) + " " +
                            std::to_string(get(c.a1(), ref_slot::source)) + " " + n(get(c.a1(), ref_slot::amount)) + " " +
                            std::to_string(c.a2()));
        });
        team_word::mask_put(tbase::TEAM_BITS);
        region_maker::open(ctx, [this](u32 at, GuestFn f) { register_double(at, f); }, REGION_FN,
                           {{{region_maker::QUERY_CATEGORY}, false}, {{region_maker::QUERY_CATEGORY}, true}});
        // The image's numbers, made round: the world reaches 1024 sideways and 256 up.
        entry::renderdata_cylinder_unit.set(1.0f);
        entry::renderdata_cylinder_unturned_w.set(1.0f);
        entry::net_sign_width.set(1u);
        put_words(QUANT, {10, 8, 10, 4});
        EXPECT_EQ(gcall<entry::net_id_layout_set>(ctx, QUANT), 1u);
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::play_area_world_inset, 10},      {&entry::play_area_world_edge, 4},
            {&entry::play_area_box_margin_side, 50},  {&entry::play_area_box_margin_up, 20},
            {&entry::play_area_cylinder_inset, 10},   {&entry::play_area_cylinder_edge, 4},
            {&entry::play_area_cylinder_raise, 5},    {&entry::play_area_cylinder_grow_height, 10},
            {&entry::play_area_cylinder_grow_radius, 50}, {&entry::play_area_reach, 1000},
        };
        for (const auto& [var, v] : consts) var->set(v);
        first_msg_ = net_message_pool_open(4);
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + (vt - VT) + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
    // Vehicle `i` (id 40 + i) at `p` facing `forward`, listed in the seat table.
    u32 vehicle(u32 i, std::initializer_list<float> p = {0, 0, 0}, std::initializer_list<float> forward = {0, 0, 1}) {
        const u32 v = OBJS + STRIDE * i;
        guest_fill(v, 0, STRIDE);
        put_word(v, VT);
        put_word(v + SIM_AT, SIM_VT);
        put_word(v + SIM_AT + 68, 1);
        put_word(v + ROOT_AT + 4, 40 + i);
        team_word::give(ctx, v + ROOT_AT, 1);
        put_floats(v + SIM_AT + POS, p);
        const float* f = forward.begin();
        for (u32 r = 0; r < 3; ++r) put_float(v + SIM_AT + TURN + 12 * r + 8, f[r]);
        set(v, companion::controller_id, NO);
        set(v, vehicle_companion::ring_next, 40 + i);
        set(v, vehicle_companion::ring_head, 40 + i);
        id_table_insert(ctx, entry::ground_vehicle_companions_by_id, v, Flavour::id_vbase);
        return v;
    }
    // A play region of class `cls` and team word `team` with the world's shape of kind `shape`,
    // filed in its category.
    u32 region(u32 shape, i32 cls = PLAYER_SIDE, u32 team = 1) {
        const u32 r = region_maker::make(ctx, cls, team);
        if (shape == BOX)
            region_maker::add_box(ctx, r, Vec3{g.box[0], g.box[2], g.box[4]}, Vec3{g.box[1], g.box[3], g.box[5]});
        else if (shape == UPRIGHT)
            region_maker::add_upright(ctx, r, Vec3{g.cyl[0], g.cyl[1], g.cyl[2]}, g.cyl[3], g.cyl[4]);
        else
            region_maker::add_point(ctx, r, g.point, 0.0f);  // no size: it holds nothing
        region_maker::file(ctx, r);
        return r;
    }
    // The controller the last warning went to; 0 when none went out.
    u32 run(u32 v) {
        set(first_msg_, netmsg::kind, u16{0});
        gcall<entry::companion_vehicle_play_area_check>(ctx, v);
        EXPECT_EQ(net_messages_out(), 0u);
        return get(first_msg_, netmsg::kind) == 0x806Du ? get(first_msg_, netmsg::id) : 0u;
    }
};

TEST_F(VehiclePlayArea, WhereTheVehicleStandsDecidesBetweenNothingAWarningAndItsEnd) {
    // The box reaches x -100..100, y 0..50 (margins 50 sideways, 20 up); the upright one has
    // radius 100 from y 0 up to 40 (grown to 150, raised to 45, reaching down to -5). The
    // vehicles here have a player: a region for the other vehicles that holds everything is never
    // theirs.
    const float all = 1.0e5f;
    const World keep = g;
    g.box[0] = g.box[2] = g.box[4] = -all, g.box[1] = g.box[3] = g.box[5] = all;
    const u32 others = region(BOX, AI_SIDE);
    g = keep;
    struct Case {
        const char* what;
        u32 shape;
        float x, y;
        float fx;  // forward along x (sideways when 0)
        bool warned, destroyed;
    };
    const Case cases[] = {
        {"inside the region, heading anywhere", BOX, 0, 10, 1, false, false},
        {"inside the upright region", UPRIGHT, 50, 10, 1, false, false},
        {"box margin, heading away", BOX, 120, 10, 1, true, false},
        {"box margin, heading back", BOX, 120, 10, -1, false, false},
        {"box margin, heading sideways", BOX, 120, 10, 0, false, false},
        {"past the box margin", BOX, 160, 10, -1, false, true},
        {"below the box margin", BOX, 0, -25, -1, false, true},
        {"cylinder margin, heading away", UPRIGHT, 120, 10, 1, true, false},
        {"cylinder margin, heading back", UPRIGHT, 120, 10, -1, false, false},
        {"past the cylinder margin", UPRIGHT, 160, 10, -1, false, true},
        {"above the raised cylinder", UPRIGHT, 0, 46, -1, false, true},
        {"neither shape: only the heading counts", POINT, 5000, 10, 1, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_log.clear();
        const u32 r = region(k.shape);
        const u32 v = vehicle(0, {k.x, k.y, 0}, {k.fx, 0, k.fx == 0 ? 1.0f : 0.0f});
        set(v, companion::controller_id, 5000u);
        EXPECT_EQ(run(v), k.warned ? 5000u : 0u);
        std::vector<std::string> want;
        if (k.destroyed) want.push_back("hit 40 5000 1000 40");
        EXPECT_EQ(g_log, want);
        id_table_clear(ctx, entry::ground_vehicle_companions_by_id);
        gcall<entry::region_delete>(ctx, r);
    }
    gcall<entry::region_delete>(ctx, others);
}

TEST_F(VehiclePlayArea, TheWorldsEdgeDestroysWhereTheRegionsMarginWouldNot) {
    // The world box reaches 1010 sideways and 242 up; the world cylinder 1010 out, from -234 to
    // 250. The regions (of vehicles without a player, as this one is) reach 1000 out, their
    // margins 1050: both points lie in the margin.
    g.box[0] = -1000, g.box[1] = 1000;
    g.cyl[3] = 1000;
    for (const u32 shape : {BOX, UPRIGHT}) {
        for (const float x : {1005.0f, 1015.0f}) {
            SCOPED_TRACE(std::to_string(shape) + " at " + n(x));
            g_log.clear();
            const u32 r = region(shape, AI_SIDE);
            const u32 v = vehicle(0, {x, 10, 0}, {-1, 0, 0});
            run(v);
            EXPECT_EQ(g_log.size(), x > 1010.0f ? 1u : 0u);
            id_table_clear(ctx, entry::ground_vehicle_companions_by_id);
            gcall<entry::region_delete>(ctx, r);
        }
    }
    EXPECT_EQ(get(first_msg_, netmsg::kind), 0u);
}

TEST_F(VehiclePlayArea, SomeVehiclesAreNeverTested) {
    // Far outside the players' region: a vehicle that is tested is destroyed.
    const u32 players = region(BOX);
    const u32 v = vehicle(0, {5000, 10, 0}, {1, 0, 0});
    team_word::give(ctx, v + ROOT_AT, 1u | 8u);
    region_maker::g_asked.clear();
    EXPECT_EQ(run(v), 0u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(region_maker::g_asked.empty()) << "a team free of bounds is not looked up";
    team_word::give(ctx, v + ROOT_AT, 1);
    put_word(v + SIM_AT + 68, 0);
    EXPECT_EQ(run(v), 0u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(region_maker::g_asked.empty()) << "a simulation part that asks for no check";
    put_word(v + SIM_AT + 68, 1);
    // A vehicle without a player asks for the other vehicles' regions: here only one of another
    // team, and the players' region is not asked.
    const u32 elsewhere = region(BOX, AI_SIDE, 4u);
    EXPECT_EQ(run(v), 0u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(region_maker::g_asked, std::vector<u32>{elsewhere});
    gcall<entry::region_delete>(ctx, players);
}

TEST_F(VehiclePlayArea, ZeroLengthDirectionsAreComparedAsTheyAre) {
    region(POINT);
    // No forward axis: the product is 0, and 0 is no warning.
    u32 v = vehicle(0, {120, 10, 0}, {0, 0, 0});
    set(v, companion::controller_id, 5000u);
    EXPECT_EQ(run(v), 0u);
    // At the centre itself, heading anywhere.
    put_floats(v + SIM_AT + POS, {0, 25, 0});
    put_float(v + SIM_AT + TURN + 8, 1.0f);
    EXPECT_EQ(run(v), 0u);
}

TEST_F(VehiclePlayArea, TheWarningGoesToTheSeatsUpToTheHead) {
    // Ring 40 -> 41 -> 42 -> 40, 40 the head; one seat at a time has a player. Seats with and
    // without a player have their regions.
    region(POINT);
    region(POINT, AI_SIDE);
    u32 seat[3];
    for (u32 i = 0; i < 3; ++i) {
        seat[i] = vehicle(i, {120, 10, 0}, {1, 0, 0});
        set(seat[i], vehicle_companion::ring_next, 40 + (i + 1) % 3);
        set(seat[i], vehicle_companion::ring_head, 40u);
    }
    struct Case {
        u32 from, player;
        bool warned;
    };
    const Case cases[] = {
        {0, 1, true}, {0, 2, true}, {1, 2, true}, {1, 0, false}, {2, 0, false}, {2, 2, true}, {2, 1, false},
    };
    for (const Case& k : cases) {
        for (u32 i = 0; i < 3; ++i) set(seat[i], companion::controller_id, i == k.player ? 7000u + i : NO);
        EXPECT_EQ(run(seat[k.from]), k.warned ? 7000u + k.player : 0u) << k.from << " " << k.player;
    }
    // A missing seat ends the walk, and a walk round a ring that never comes back to the head
    // ends too.
    set(seat[1], vehicle_companion::ring_next, 77u);
    set(seat[1], companion::controller_id, NO);
    set(seat[2], companion::controller_id, 7002u);
    EXPECT_EQ(run(seat[0]), 0u);
    set(seat[1], vehicle_companion::ring_next, 41u);
    set(seat[1], companion::controller_id, 7001u);
    EXPECT_EQ(run(seat[0]), 7001u);
}
// The four shapes at their own entries (the companion argument is not read): the world's box and
// cylinder from its extents less the inset, moved in by the edge; a region's box grown by the side
// and upward margins; a region's cylinder raised and grown.
TEST_F(VehiclePlayArea, TheShapesAtTheirOwnEntries) {
    const float ex = gcall_f<entry::net_quant_scale0>(ctx), ey = gcall_f<entry::net_quant_scale1>(ctx),
                ez = gcall_f<entry::net_quant_scale2>(ctx);
    const u32 out = QUANT + 0x100, junk = 0xDEADBEEFu;
    gcall<entry::play_area_world_box>(ctx, junk, out);
    const float want_world[6] = {4 - (ex - 10), (ex - 10) - 4, 4 - (ey - 10), (ey - 10) - 4, 4 - (ez - 10), (ez - 10) - 4};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(out + 4 * i), want_world[i]) << i;

    const u32 box = region(BOX);
    gcall<entry::play_area_region_box>(ctx, junk, box, out);
    const float want_region[6] = {-150, 150, -20, 70, -150, 150};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(out + 4 * i), want_region[i]) << i;

    const u32 cyl = QUANT + 0x200;
    gcall<entry::renderdata_cylinder_ctor>(ctx, cyl);
    gcall<entry::play_area_world_cylinder>(ctx, junk, cyl);
    EXPECT_EQ(get(cyl, rd_cylinder::radius), (ex - 10) - 4);
    EXPECT_EQ(rdf(cyl + rd_cylinder::centre + 4), (ey - 10) + 4);
    EXPECT_EQ(get(cyl, rd_cylinder::height), 2 * ((ey - 10) - 4));

    const u32 upright = region(UPRIGHT);
    gcall<entry::play_area_region_cylinder>(ctx, junk, upright, cyl);
    EXPECT_EQ(get(cyl, rd_cylinder::radius), 150.0f);
    EXPECT_EQ(rdf(cyl + rd_cylinder::centre + 4), 45.0f);
    EXPECT_EQ(get(cyl, rd_cylinder::height), 50.0f);
    gcall<entry::renderdata_cylinder_dtor>(ctx, cyl);
    for (const u32 r : {box, upright}) gcall<entry::region_delete>(ctx, r);
}
}  // namespace
}  // namespace entities_vehicle_play_area_unit_test
