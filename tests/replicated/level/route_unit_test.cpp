// The route point and the route: construction into their tables, creation through the loader's
// registry, the save blocks and their older versions, the table's terminator, and the route's
// walks (usability, nearest point, the next point by traversal mode, the weighted draw against a
// model of the game's generator, the link whose two held objects must be on opposite sides).
#include <string>
#include <vector>
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/registry/registry.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/route.h"
#include "game/resources/anim/entries.h"
#include "game/sides/objects/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_level_route_unit_test {
namespace {
using namespace path_test;

constexpr u32 FN = S + 0x9000;              // the oriented node's switch (its entry is not known)
constexpr u32 LINK = S + 0xA000;            // a type-0x8016 object (its class is not built here)
constexpr u32 HELD = S + 0xA400;            // two type-0x8008 objects, 0x100 apart
constexpr u32 HELD_VT = S + 0xA800;         // their class table: the id part 0x40 in
constexpr u32 HELD_ID_AT = 0x40;
constexpr u32 NONE = OBJECT_ID_NONE;
std::vector<std::string> g_switched;

u32 bits(float f) { return f2u(f); }

class RouteTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_switched.clear();
        entry::quat_pack_bias.set(0.75f);
        entry::quat_pack_scale.set(682.0f);
        entry::quat_pack_half.set(0.5f);
        image_table_put(entry::quat_identity, {0, 0, 0, bits(1.0f)});
        // The image's constants these classes read.
        entry::route_point_value_a_default.set(2.5f);
        entry::route_point_value_b_default.set(0.75f);
        entry::route_point_colour_scale.set(1.0f / 255.0f);
        entry::route_list_colour_scale.set(1.0f / 255.0f);
        entry::route_nearest_start.set(1.0e30f);
        gcall<entry::route_point_statics_ctor>(ctx);
        gcall<entry::route_statics_ctor>(ctx);
        gcall<entry::four_point_static_init_ctor>(ctx);
        // The image's class tables: the loader's hand-over, and the point's switch.
        image_table_put(entry::route_point_vtable + 0x2C, {guest_entry_address(entry::route_point_load)});
        image_table_put(entry::route_vtable + 0x2C, {guest_entry_address(entry::route_load)});
        image_table_put(entry::route_point_vtable + 0x78, {FN});
        register_double(FN, [](CpuContext& c, u32) { g_switched.push_back(std::to_string(rd32(c.a0() + 4)) + (c.a1() ? " on" : " off")); });
        // The type-0x8008 objects stand in the table the capturable post's file builds.
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);
        put_word(HELD_VT - 16, HELD_ID_AT);
        entry::game_type.set(0);
    }
    u32 point(u32 id, u32 order, i32 weight = 1, Vec3 at = {0, 0, 0}) {
        const u32 p = gcall<entry::route_point_create>(ctx, id);
        set(p, rpoint::order, order);
        set(p, rpoint::weight, weight);
        vec3_put(p + rpoint::position, at);
        return p;
    }
    static void out_of_service(u32 p) { set(p, rpoint::flags, get(p, rpoint::flags) | rpoint::OUT_OF_SERVICE); }
    u32 route(std::initializer_list<u32> ids, i32 mode = routeobj::IN_ORDER) {
        const u32 r = gcall<entry::route_create>(ctx, 0u);
        const u32 a = gcall<entry::cxx_operator_new_array>(ctx, 4 * (u32)ids.size());
        u32 at = a;
        for (const u32 id : ids) wr32(at, id), at += 4;
        set(r, gnode::member_count, (i32)ids.size());
        set(r, gnode::members, a);
        set(r, routeobj::mode, mode);
        return r;
    }
    u32 id_of(u32 o) { return o != 0 ? rd32(o + 4) : NONE; }
    u32 advance(u32 r, u32 current, u32 previous) { return id_of(gcall<entry::route_advance>(ctx, r, current, previous)); }
    static bool point_in_table(u32 p) { return id_table_find(entry::path_waypoint_table, get(p, oroot::id), false, Flavour::game) == p; }
    // A written block, read back from the start.
    void rewind() { stream_over(stream_position()); }
    u32 held(u32 i, u32 id, u32 team) {
        const u32 h = HELD + 0x100 * i;
        guest_fill(h, 0, 0x100);
        put_word(h, HELD_VT);
        put_word(h + 4, team);
        put_word(h + HELD_ID_AT + 4, id);
        id_table_insert(ctx, entry::objective_table, h, Flavour::id_vbase);
        return h;
    }
};

TEST_F(RouteTest, FreshPointStandsInItsTableUntilDestroyed) {
    const u32 p = gcall<entry::route_point_create>(ctx, 4100u);
    EXPECT_EQ(get(p, oroot::vtable), u32{entry::route_point_vtable});
    EXPECT_EQ(get(p, rpoint::type), rpoint::TYPE_ID);
    EXPECT_EQ(get(p, rpoint::weight), 1);
    EXPECT_EQ(get(p, rpoint::order), 1u);
    EXPECT_EQ(get(p, rpoint::value_a), 2.5f);
    EXPECT_EQ(get(p, rpoint::value_b), 0.75f);
    EXPECT_EQ(get(p, rpoint::word), 0u);
    EXPECT_EQ(get(p, rpoint::other_id), NONE);
    EXPECT_TRUE(point_in_table(p));
    const u32 count = get(entry::path_waypoint_table, idtab::count);
    // Destroyed while a walk holds the table: only marked, gone once the walk ends.
    {
        IdLiveWalk walk(ctx, entry::path_waypoint_table, true, Flavour::game);
        gcall<entry::route_point_delete>(ctx, p);
        EXPECT_EQ(get(entry::path_waypoint_table, idtab::count), count);
    }
    EXPECT_EQ(get(entry::path_waypoint_table, idtab::count), count - 1);
    EXPECT_EQ(id_table_find(entry::path_waypoint_table, 4100u, false, Flavour::game), 0u);
}

TEST_F(RouteTest, PointBlockOfVersionZeroOnlyCarriesItsFields) {
    const u32 a = point(4200, 3, 7);
    set(a, rpoint::value_a, 9.5f);
    set(a, rpoint::value_b, -1.25f);
    set(a, rpoint::word, 0x55u);
    set(a, rpoint::other_id, 4711u);
    stream_over(BUF_SIZE);
    gcall<entry::route_point_save>(ctx, a, STREAM);
    const u32 whole = stream_position();
    EXPECT_EQ(rd32(BUF), 0u) << "own version";
    rewind();
    // Created through the loader's registry, which hands the stream to the reader.
    const u32 count = get(entry::path_waypoint_table, idtab::count);
    ASSERT_EQ(gcall<entry::type_id_create_a>(ctx, u32{rpoint::TYPE_ID}, 4201u, STREAM), 1u);
    EXPECT_EQ(get(entry::path_waypoint_table, idtab::count), count + 1);
    const u32 b = id_table_find(entry::path_waypoint_table, 4201u, false, Flavour::game);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(stream_position(), whole);
    EXPECT_EQ(get(b, rpoint::weight), 7);
    EXPECT_EQ(get(b, rpoint::order), 3u);
    EXPECT_EQ(get(b, rpoint::value_a), 9.5f);
    EXPECT_EQ(get(b, rpoint::value_b), -1.25f);
    EXPECT_EQ(get(b, rpoint::word), 0x55u);
    EXPECT_EQ(get(b, rpoint::other_id), 4711u);
    // Another version: the base block only, the fields as constructed.
    wr32(BUF, 1);
    stream_over(whole);
    const u32 c = point(4202, 1);
    gcall<entry::route_point_load>(ctx, c, STREAM);
    EXPECT_EQ(stream_position(), whole - 24);
    EXPECT_EQ(get(c, rpoint::weight), 1);
    EXPECT_EQ(get(c, rpoint::value_a), 2.5f);
    EXPECT_EQ(get(c, rpoint::other_id), NONE);
}

TEST_F(RouteTest, TerminatorsFreeTheNodesButNotThePoints) {
    const u32 a = point(4300, 1), b = point(4301, 2);
    ASSERT_EQ(get(entry::path_waypoint_table, idtab::count), 2u);
    gcall<entry::route_point_statics_dtor>(ctx);
    EXPECT_EQ(get(entry::path_waypoint_table, idtab::count), 0u);
    EXPECT_EQ(get(a, rpoint::type), rpoint::TYPE_ID);
    EXPECT_EQ(get(b, rpoint::order), 2u);
    const u32 r = route({4300});
    ASSERT_EQ(get(entry::station_table, idtab::count), 1u);
    gcall<entry::route_statics_dtor>(ctx);
    EXPECT_EQ(get(entry::station_table, idtab::count), 0u);
    EXPECT_EQ(get(r, routeobj::type), routeobj::TYPE_ID);
}

TEST_F(RouteTest, RouteBlockVersions) {
    const u32 r = route({4400, NONE, 4401}, routeobj::BACK_AND_FORTH);
    EXPECT_EQ(get(r, oroot::vtable), u32{entry::route_vtable});
    EXPECT_EQ(id_table_find(entry::station_table, get(r, oroot::id), false, Flavour::game), r);
    set(r, routeobj::option, 1u);
    set(r, routeobj::link_id, 4242u);
    stream_over(BUF_SIZE);
    gcall<entry::route_save>(ctx, r, STREAM);
    const u32 whole = stream_position();
    const std::vector<u32> tail = written(whole - 12);
    EXPECT_EQ(rd32(BUF), 2u);
    EXPECT_EQ(tail, (std::vector<u32>{1, 1, 4242}));
    const u32 group = whole - 16;  // the group node's block
    struct Case {
        const char* what;
        u32 version;
        std::vector<u32> after;  // what follows the group node's block
        i32 mode;
        u32 option, link;
        u32 gate_mask;  // 0: the gate is left alone
    } cases[] = {
        {"version 2", 2, {1, 1, 4242}, 1, 1, 4242, 0},
        {"version 3: nothing after the group block", 3, {}, 0, 0, NONE, 0},
        // The old gate block: its version word, then its mask when that version is 0.
        {"version 1: gate block, then the link", 1, {2, 1, 0, 0x15, 77}, 2, 1, 77, 0x15},
        {"version 0: gate block, no link", 0, {1, 0, 0, 0x15}, 1, 0, NONE, 0x15},
    };
    for (const Case& c : cases) {
        wr32(BUF, c.version);
        u32 at = BUF + 4 + group;
        for (const u32 w : c.after) wr32(at, w), at += 4;
        stream_over(at - BUF);
        const u32 before = get(entry::station_table, idtab::count);
        ASSERT_EQ(gcall<entry::type_id_create_a>(ctx, u32{routeobj::TYPE_ID}, 0u, STREAM), 1u) << c.what;
        EXPECT_EQ(get(entry::station_table, idtab::count), before + 1) << c.what;
        EXPECT_EQ(stream_position(), at - BUF) << c.what;
        // The new route is the table's newest entry: find it by walking.
        u32 loaded = 0;
        {
            IdLiveWalk walk(ctx, entry::station_table, true, Flavour::game);
            while (const u32 o = walk.next())
                if (loaded == 0 && o != r && get(o, gnode::member_count) == 3 && rd32(get(o, gnode::members) + 8) == 4401u) loaded = o;
        }
        ASSERT_NE(loaded, 0u) << c.what;
        EXPECT_EQ(get(loaded, routeobj::mode), c.mode) << c.what;
        EXPECT_EQ(get(loaded, routeobj::option), c.option) << c.what;
        EXPECT_EQ(get(loaded, routeobj::link_id), c.link) << c.what;
        if (c.gate_mask != 0) {
            EXPECT_EQ(get(loaded + GAME_OBJECT_GATE_AT, presence::mask), c.gate_mask) << c.what;
        }
        gcall<entry::route_delete>(ctx, loaded);
    }
}

TEST_F(RouteTest, UsableAndNearest) {
    const u32 a = point(4500, 1, 1, {10, 0, 0}), b = point(4501, 2, 1, {0, 0, 3}), c = point(4502, 3, 1, {0, 4, 0});
    vec3_put(SCRATCH, {0, 0, 0});
    // Every entry empty or out of service.
    out_of_service(a);
    out_of_service(b);
    out_of_service(c);
    const u32 none = route({NONE, 4500, 4501, 4502, 9999});
    EXPECT_EQ(gcall<entry::id_list_has_two_live>(ctx, none), 0u);
    EXPECT_EQ(gcall<entry::route_nearest_point>(ctx, none, SCRATCH), 0u);
    EXPECT_TRUE(g_switched.empty());
    set(a, rpoint::flags, 0u);
    EXPECT_EQ(gcall<entry::id_list_has_two_live>(ctx, none), 0u) << "one live point";
    set(c, rpoint::flags, 0u);
    EXPECT_EQ(gcall<entry::id_list_has_two_live>(ctx, none), 1u);
    // The nearest live point is switched on; an out-of-service one nearer is passed over, and a
    // later one at the same distance does not replace it.
    EXPECT_EQ(id_of(gcall<entry::route_nearest_point>(ctx, none, SCRATCH)), 4502u);
    EXPECT_EQ(g_switched, (std::vector<std::string>{"4502 on"}));
    const u32 d = point(4503, 4, 1, {0, -4, 0});
    const u32 tie = route({4500, 4502, 4503});
    EXPECT_EQ(id_of(gcall<entry::route_nearest_point>(ctx, tie, SCRATCH)), 4502u);
    (void)d;
    const u32 empty = route({});
    EXPECT_EQ(gcall<entry::route_nearest_point>(ctx, empty, SCRATCH), 0u);
    EXPECT_EQ(gcall<entry::id_list_has_two_live>(ctx, empty), 0u);
}

TEST_F(RouteTest, NextPointByMode) {
    // In order: 1, 2, 3 with the current at 3 gives 1; with 1 out of service 2.
    {
        const u32 p1 = point(4601, 1), p2 = point(4602, 2), p3 = point(4603, 3);
        (void)p2;
        (void)p3;
        const u32 r = route({4602, 4603, 4601});
        EXPECT_EQ(advance(r, 4603, NONE), 4601u);
        EXPECT_EQ(g_switched, (std::vector<std::string>{"4601 on", "4603 off"}));
        out_of_service(p1);
        EXPECT_EQ(advance(r, 4603, NONE), 4602u);
        EXPECT_EQ(advance(r, 9999, NONE), 4602u) << "an unknown current point starts before the first";
    }
    // One live point: found again, switched on, then off.
    {
        point(4611, 1);
        const u32 r = route({4611});
        g_switched.clear();
        EXPECT_EQ(advance(r, 4611, NONE), 4611u);
        EXPECT_EQ(g_switched, (std::vector<std::string>{"4611 on", "4611 off"}));
    }
    // Back and forth over 1..4: from 4 after 3 down to 1, then up again; without a previous
    // point the walk starts downwards.
    {
        for (u32 i = 1; i <= 4; ++i) point(4620 + i, i);
        const u32 r = route({4621, 4622, 4623, 4624}, routeobj::BACK_AND_FORTH);
        std::vector<u32> walked;
        u32 cur = 4624, prev = 4623;
        for (int i = 0; i < 4; ++i) {
            const u32 next = advance(r, cur, prev);
            walked.push_back(next);
            prev = cur;
            cur = next;
        }
        EXPECT_EQ(walked, (std::vector<u32>{4623, 4622, 4621, 4622}));
        EXPECT_EQ(advance(r, 4622, 9999), 4621u);
        EXPECT_EQ(advance(r, 4622, 4621), 4623u);
    }
    // Back and forth from a missing current point: the weighted pick; weighted never takes the
    // current point, and with only the current one live gives nothing and switches nothing.
    {
        point(4631, 1, 100);
        point(4632, 2, 100);
        const u32 r = route({4631, 4632}, routeobj::BACK_AND_FORTH);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x9ABCDEF0u);
        const u32 got = advance(r, 9999, NONE);
        EXPECT_TRUE(got == 4631u || got == 4632u);
        EXPECT_NE(get(entry::rng_main, game_rng::a), 0x12345678u) << "the draw stepped the generator";
        set(r, routeobj::mode, routeobj::WEIGHTED);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(advance(r, 4631, NONE), 4632u);
        out_of_service(id_table_find(entry::path_waypoint_table, 4632u, false, Flavour::game));
        g_switched.clear();
        EXPECT_EQ(advance(r, 4631, NONE), NONE);
        EXPECT_TRUE(g_switched.empty());
        set(r, routeobj::mode, 3);
        EXPECT_EQ(advance(r, 4631, NONE), NONE) << "an unknown mode";
    }
}

// The expected picks come from a Python model of the generator (with s the arithmetic shift:
// a' = (a << 16) + s(a, 16) + b, b' = b + a'); draw (a' >> 1) mod 101 per candidate, score weight - draw,
// first best wins), seeded a = 0x12345678, b = 0x9ABCDEF0, ten picks with the current at 802.
TEST_F(RouteTest, WeightedPicksFollowTheGenerator) {
    point(801, 1, 40);
    point(802, 2, 30);
    point(803, 3, 45);
    point(804, 4, 50);
    const u32 r = route({801, 802, 803, 804}, routeobj::WEIGHTED);
    set(entry::rng_main, game_rng::a, 0x12345678u);
    set(entry::rng_main, game_rng::b, 0x9ABCDEF0u);
    std::vector<u32> picks;
    for (int i = 0; i < 10; ++i) picks.push_back(id_of(gcall<entry::route_pick_weighted>(ctx, r, 802u)));
    EXPECT_EQ(picks, (std::vector<u32>{804, 803, 801, 803, 803, 803, 803, 804, 803, 803}));
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 0x7511F90Au);
    EXPECT_EQ(get(entry::rng_main, game_rng::b), 0xDEED29E4u);
}

TEST_F(RouteTest, LinkNeedsItsHeldObjectsOnOppositeSides) {
    const u32 r = route({});
    EXPECT_EQ(gcall<entry::route_link_contested>(ctx, r), 1u) << "no link";
    guest_fill(LINK, 0, 0x100);
    put_word(LINK + 4, 4700);
    put_word(LINK + 108, 4701);
    put_word(LINK + 112, 4702);
    id_table_insert(ctx, entry::route_object_table, LINK, Flavour::game);
    set(r, routeobj::link_id, 4700u);
    EXPECT_EQ(gcall<entry::route_link_contested>(ctx, r), 0u) << "held objects missing";
    const u32 first = held(0, 4701, 0);
    const u32 second = held(1, 4702, 1);
    struct Case {
        u32 team_a, team_b, want;
    } cases[] = {{0, 1, 1}, {1, 0, 1}, {0, 2, 0}, {3, 2, 1}, {1, 3, 0}, {0, 99, 0}};
    for (const Case& c : cases) {
        put_word(first + 4, c.team_a);
        put_word(second + 4, c.team_b);
        EXPECT_EQ(gcall<entry::route_link_contested>(ctx, r), c.want) << c.team_a << " " << c.team_b;
    }
    put_word(first + 4, 0);
    put_word(second + 4, 2);
    entry::game_type.set(2);
    EXPECT_EQ(gcall<entry::route_link_contested>(ctx, r), 1u) << "another game type";
    entry::game_type.set(0);
    set(r, routeobj::link_id, 4799u);
    EXPECT_EQ(gcall<entry::route_link_contested>(ctx, r), 1u) << "the link is gone";
}
}  // namespace
}  // namespace replicated_level_route_unit_test
