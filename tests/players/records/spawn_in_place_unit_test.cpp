// The in-place set-up of a session player's entity: the fitting steps (at once, after some, never
// within 40; up, or down with the flag), the tilt taken out of an Ry·Rx·Rz orientation, the
// location kinds (a region with and without the session's box, a box axis of no width, a placed
// object, a spawn point taken over, a capture post's spawn place, a ground vehicle boarded) and
// the facing target. The region is a real one whose box gives its centre; its box's bounds accessor
// (a class-table word not known here) answers bounds of the test's own. The entity's shape is tried by the
// real shape query in a simulation world whose static boxes block the spots a case chooses. Spawn
// points are path sets of the table the path-set file's start-up builds.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/entities/companion/companion.h"
#include "game/replicated/base/entries.h"
#include "tests/support/image_table.h"
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/sides/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/session/host/entries.h"
#include "game/session/messages/entries.h"
#include "tests/players/records/record_startup.h"
#include "tests/replicated/level/capture_post_maker.h"
#include "tests/replicated/level/region_maker.h"
#include "tests/support/blocking_world.h"
#include "game/objects/teamed_base.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/net_resend.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/net_message.h"

namespace players_spawn_in_place_unit_test {
namespace {
constexpr u32 REC_VT = 0x09030000u, FN = 0x09031000u;
constexpr u32 OBJECTS = 0x09040000u;  // main base at +0x100
constexpr u32 OBJ_VT = 0x09050000u;
constexpr u32 P = 0x09060000u, M = 0x09060100u;
constexpr u32 ID_AT = 0x100;
constexpr u32 HANDLE = 0x09090000u, BLOCK = 0x09090100u;  // the entity's body handle, a static box
constexpr i32 BODY_ID = 31;
constexpr float HALF = 0.25f;  // the entity's shape: a cube of this half extent
constexpr u32 NO = 999;
constexpr float STEP = 0.5f;

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }
std::string log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
    g_log.clear();
    return s;
}

class SpawnInPlace : public GuestFixture {
protected:
    u32 next = 0, r = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's default vector and default rotation: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        record_startup::auto_players(ctx);
        entry::path_set_colour_scale.set(1.0f);  // stands in for the image's value
        gcall<entry::path_set_static_init_ctor>(ctx);
        for (u32 t : {u32{entry::entity_id_table}, u32{entry::flyer_companions_by_id},
                      u32{entry::ground_vehicle_companions_by_id}, u32{entry::vehicle_table}, u32{entry::object_list},
                      u32{entry::member_table}})
            id_table_init(ctx, t, 2);
        register_double(FN + 0xF00, region_maker::takes_part);
        register_double(FN + 0xF10, region_maker::box_bounds);
        region_maker::start(ctx, FN + 0xF00, FN + 0xF10);
        put_words(OBJ_VT - 16, {ID_AT, 0x200});
        slot(OBJ_VT, 0xF0, [](CpuContext& c, u32) { g_log.push_back("vehicle takes entity " + str(c.a1())); });
        slot(OBJ_VT, 0xB4, [](CpuContext& c, u32) { g_log.push_back("vehicle takes record"); });
        slot(REC_VT, 0x84, [](CpuContext& c, u32) { g_log.push_back("record vehicle " + str(c.a1())); });
        entry::in_place_fit_step.set(STEP);
        entry::in_place_centre_factor.set(0.5f);
        r = gcall<entry::cxx_operator_new>(ctx, splayer::size);
        gcall<entry::player_record_base_ctor>(ctx, r, 999u);
        set(r, oroot::vtable, REC_VT);
        set(r, splayer::path_placement, u8{0});
        const u32 e = object(60);
        id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
        set(r, prb::controlled, 60u);
        // The world the entity's shape is tried in: nothing in it until a case blocks a spot.
        blocking_world::start(ctx);
        set(companion::sim_part(e), companion::sim_body, blocking_world::entity_handle(HANDLE, BODY_ID, HALF));
    }
    // A static box over x 0..2 and z 1..3 (the column the fitting cases try) from y `lo` to `hi`.
    static void block(float lo, float hi, i32 id = 7) {
        blocking_world::clear_static_boxes();
        blocking_world::static_box(BLOCK, id, Vec3{0.0f, lo, 1.0f}, Vec3{2.0f, hi, 3.0f});
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        register_double(FN + (vt - REC_VT) + off, fn);
        put_word(vt + off, FN + (vt - REC_VT) + off);
    }
    u32 object(u32 id, u32 type = 0) {
        const u32 o = OBJECTS + 0x400 * next++;
        guest_fill(o, 0, 0x400);
        put_word(o, OBJ_VT);
        put_word(o + 4, id);
        wr16(o + 8, (u16)type);
        put_word(o + ID_AT + 4, id);
        put_word(o + 304, id);  // a vehicle companion's ring of one: the next member and the head
        put_word(o + 308, NO);
        return o;
    }
    u32 location(u32 id, u32 type) {
        const u32 o = object(id, type);
        id_table_insert(ctx, entry::game_objects_by_id, o, Flavour::game);
        return o;
    }
    void run(float x, float y, float z, u32 l, u32 b, u32 facing = NO) {
        put_words(P, {f2u(x), f2u(y), f2u(z)});
        for (u32 k = 0; k < 9; ++k) put_float(M + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        gcall<entry::session_player_setup_in_place>(ctx, r, P, M, l, b, facing);
    }
    std::vector<float> floats(u32 at, u32 n) {
        std::vector<float> v;
        for (u32 k = 0; k < n; ++k) v.push_back(rdf(at + 4 * k));
        return v;
    }
};

TEST_F(SpawnInPlace, TheShapeIsSteppedUntilItFitsAtMost40Times) {
    // From y 10 in steps of 0.5: up, or down with the flag. A block reaching to 0.4 short of the
    // spot that fits stops every spot before it (the shape reaches 0.25 either way).
    struct Case {
        const char* what;
        u32 flag;
        bool blocked;
        float lo, hi;  // the block's extent in y
        float y;       // where the entity ends
    };
    const Case cases[] = {
        {"free at once", 0, false, 0, 0, 10.0f},
        {"three steps up", 0, true, -100.0f, 11.1f, 11.5f},
        {"three steps down", 1, true, 8.9f, 100.0f, 8.5f},
        {"39 steps", 0, true, -100.0f, 29.1f, 29.5f},
        {"the 40th step is tried", 0, true, -100.0f, 29.6f, 30.0f},
        {"never: 40 steps up", 0, true, -100.0f, 100.0f, 30.0f},
        {"never: 40 steps down", 1, true, -100.0f, 100.0f, -10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        blocking_world::clear_static_boxes();
        if (c.blocked) block(c.lo, c.hi);
        run(1.0f, 10.0f, 2.0f, NO, c.flag);
        EXPECT_EQ(floats(P, 3), (std::vector<float>{1.0f, c.y, 2.0f}));
    }
    // The entity's own body does not stand in its way.
    block(-100.0f, 100.0f, BODY_ID);
    run(1.0f, 10.0f, 2.0f, NO, 0);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{1.0f, 10.0f, 2.0f}));
    // Without an entity nothing is fitted: the blocked spot is kept.
    block(-100.0f, 100.0f);
    set(r, prb::controlled, 61u);
    run(1.0f, 10.0f, 2.0f, NO, 0);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{1.0f, 10.0f, 2.0f}));
}

// With the flag the rotation about x goes: Ry(y)·Rx(x)·Rz(z) becomes Ry(y)·Rz(z).
TEST_F(SpawnInPlace, TheTiltIsTakenOut) {
    auto mul = [](const float* a, const float* b, float* out) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    };
    struct Case {
        float y, x, z;
    };
    const float pi = 3.14159265f;
    const Case cases[] = {{0.3f, 0.4f, 0.5f}, {3 * pi / 4, -0.7f, 1.2f}, {-2.0f, 0.2f, -3.0f}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + " " + std::to_string(c.x) + " " + std::to_string(c.z));
        const float ry[9] = {std::cos(c.y), 0, std::sin(c.y), 0, 1, 0, -std::sin(c.y), 0, std::cos(c.y)};
        const float rx[9] = {1, 0, 0, 0, std::cos(c.x), -std::sin(c.x), 0, std::sin(c.x), std::cos(c.x)};
        const float rz[9] = {std::cos(c.z), -std::sin(c.z), 0, std::sin(c.z), std::cos(c.z), 0, 0, 0, 1};
        float t[9], full[9], want[9];
        mul(ry, rx, t);
        mul(t, rz, full);
        mul(ry, rz, want);
        // A placed object's orientation is the location's; the flag removes its tilt.
        const u32 x = location(300 + next, 0x0029);
        for (u32 k = 0; k < 9; ++k) put_float(x + 72 + 4 * k, full[k]);
        run(0, 0, 0, 300 + next - 1, 1);
        for (u32 k = 0; k < 9; ++k) EXPECT_NEAR(rdf(M + 4 * k), want[k], 1e-5f) << k;
    }
}

TEST_F(SpawnInPlace, ARegionWithAndWithoutTheSessionsBox) {
    // A region whose box reaches from the origin to (2, 4, 6): its centre is (1, 2, 3). Its
    // bounds, as the box's accessor answers them here, are of another box.
    const u32 r400 = region_maker::make(ctx, -1, 1, NO, 400);
    ASSERT_EQ(id_table_find(entry::game_objects_by_id, 400, true, Flavour::game), r400);
    region_maker::add_box(ctx, r400, Vec3{0, 0, 0}, Vec3{2, 4, 6});
    constexpr u32 BOUNDS = P + 0x300;
    const float bounds[6] = {100, 200, 0, 10, -50, 50};
    for (u32 k = 0; k < 6; ++k) put_float(BOUNDS + 4 * k, bounds[k]);
    region_maker::g_box_bounds = BOUNDS;
    const u32 box = entry::spawn_region_bounds;
    struct Case {
        const char* what;
        u8 valid;
        float box[6];
        float px, py, pz;
        float x, y, z;
    };
    const Case cases[] = {
        {"no box: the shape's centre", 0, {0, 0, 0, 0, 0, 0}, 9, 9, 9, 1, 2, 3},
        {"inside: remapped", 1, {0, 10, 0, 1, 0, 100}, 5, 0.5f, 25, 150, 5, -25},
        {"outside on one axis: the bounds' centre", 1, {0, 10, 0, 1, 0, 100}, 5, 2, 25, 150, 5, 0},
        {"an axis of no width keeps its coordinate", 1, {0, 10, 1, 1, 0, 100}, 5, 1, 25, 150, 1, -25},
        {"a reversed axis likewise (nothing is inside it)", 1, {0, 10, 2, 1, 0, 100}, 5, 1.5f, 25, 150, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::spawn_region_valid.set(c.valid);
        for (u32 k = 0; k < 6; ++k) put_float(box + 4 * k, c.box[k]);
        run(c.px, c.py, c.pz, 400, 0);
        EXPECT_EQ(floats(P, 3), (std::vector<float>{c.x, c.y, c.z}));
        EXPECT_TRUE(std::isfinite(rdf(P + 4)));
    }
}

TEST_F(SpawnInPlace, ASpawnPointIsTakenOverAndAVehicleBoarded) {
    constexpr u32 PATH = 0x09070000u, PTS = 0x09070100u;
    location(500, 0x803C);
    const u32 g = object(500);
    id_table_insert(ctx, entry::type803c_objects_by_id, g, Flavour::game);
    // Four points along x, then a turn to +z: the last segment (points 1 to 2) runs along x.
    const float pts[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 5}};
    for (u32 i = 0; i < 4; ++i) put_words(PTS + 12 * i, {f2u(pts[i][0]), f2u(pts[i][1]), f2u(pts[i][2])});
    put_words(PATH + 4, {4, PTS});
    put_words(g + 68, {1, PATH});
    put_words(g + 112, {f2u(0.0f), f2u(10.0f), f2u(0.0f)});
    const u32 k = object(60);
    id_table_insert(ctx, entry::flyer_companions_by_id, k, Flavour::id_vbase);
    run(0, 0, 0, 500, 0);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{2.0f, 10.0f, 0.0f})) << "point count - 2 plus the offset";
    EXPECT_EQ((std::vector<float>{rdf(M + 8), rdf(M + 20), rdf(M + 32)}), (std::vector<float>{1.0f, 0.0f, 0.0f}))
        << "the path's end basis looks along its last segment";
    EXPECT_EQ(log(), "");
    EXPECT_EQ(rd32(g + 132), 2u);
    EXPECT_EQ(rd32(g + 136), 60u);
    EXPECT_EQ(rd32(k + 692), 500u);

    // A capture post: its own spawn place (its slots are not asked), the orientation left alone.
    capture_post_maker::open(ctx, 0x09080000u, [&](u32 at, GuestFn fn) { register_double(at, fn); });
    const u32 post = capture_post_maker::make(ctx, 700, 1u, 4.0f, 5.0f, 6.0f);
    capture_post_maker::spawn_point(ctx, post, 0, 710, 1, 40.0f, 0.0f, 0.0f);
    set(post, cpost::flags, get(post, cpost::flags) | cpost::FACE_POST);
    run(0, 0, 0, 700, 0);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(floats(M, 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    capture_post_maker::close(ctx);

    // A ground vehicle takes the entity aboard; nothing is fitted.
    location(600, 0x801E);
    const u32 v = object(600);
    id_table_insert(ctx, entry::ground_vehicle_companions_by_id, v, Flavour::id_vbase);
    blocking_world::static_box(BLOCK, 7, Vec3{-1.0f, -100.0f, -1.0f}, Vec3{1.0f, 100.0f, 1.0f});
    run(0, 0, 0, 600, 0);
    EXPECT_EQ(log(), "vehicle takes entity 60, vehicle takes record, record vehicle 600");
    EXPECT_EQ(get(r, splayer::state), 3u);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{0.0f, 0.0f, 0.0f})) << "the blocked spot is kept: nothing was fitted";
}

// Path placement walks the record's entities through their +304 words until it comes back to
// the controlled one; a chain that loops elsewhere stops at the bound.
TEST_F(SpawnInPlace, PathPlacementWalksTheChainWithinItsBound) {
    location(500, 0x803C);
    const u32 g = object(500);
    id_table_insert(ctx, entry::type803c_objects_by_id, g, Flavour::game);
    u32 zs[3];
    for (u32 i = 0; i < 3; ++i) {
        zs[i] = object(60 + i);
        put_word(zs[i] + 312, NO);
        put_word(zs[i] + 304, 61 + i);
        id_table_insert(ctx, entry::vehicle_table, zs[i], Flavour::id_vbase);
    }
    set(r, splayer::path_placement, u8{1});
    // 62 leads back to the controlled 60, or on to 61, a loop that never comes back.
    for (const u32 loop_to : {60u, 61u}) {
        put_word(zs[2] + 304, loop_to);
        run(0, 0, 0, 500, 0);
        EXPECT_EQ(rd32(g + 132), 0u) << "a path placement does not take the point";
    }
}

// A facing target of type 0x0023 turns the orientation toward its point.
TEST_F(SpawnInPlace, TheFacingTarget) {
    const u32 y = location(700, 0x0023);
    put_words(y + 112, {f2u(0.0f), f2u(0.0f), f2u(5.0f)});
    run(0, 0, 0, NO, 0, 700);
    constexpr u32 DIR = 0x09071000u, WANT = 0x09071100u;
    put_words(DIR, {f2u(0.0f), f2u(0.0f), f2u(5.0f)});
    gcall<entry::basis_from_direction>(ctx, WANT, DIR);
    EXPECT_EQ(floats(M, 9), floats(WANT, 9));
    run(0, 0, 0, NO, 0, 701);  // names nothing: as it was
    EXPECT_EQ(floats(M, 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

// The respawn where the entity stands: the set-up runs on the entity's own position and
// orientation, then the entity is reset and set there; without an entity in table N nothing runs.
TEST_F(SpawnInPlace, RespawnHereSetsTheEntityUpWhereItStands) {
    const u32 e = id_table_find(entry::entity_id_table, 60, true, Flavour::id_vbase);
    ASSERT_NE(e, 0u);
    put_word(e + 0x200, OBJ_VT);  // its body base answers the position and orientation
    put_words(P + 0x40, {f2u(4.0f), f2u(5.0f), f2u(6.0f)});
    for (u32 k = 0; k < 9; ++k) put_float(M + 0x40 + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    slot(OBJ_VT, 0x14, [](CpuContext& c, u32) { c.v0() = P + 0x40; });
    slot(OBJ_VT, 0x18, [](CpuContext& c, u32) { c.v0() = M + 0x40; });
    slot(OBJ_VT, 0x114, [](CpuContext& c, u32) { g_log.push_back("reset"); });
    slot(OBJ_VT, 0x10, [](CpuContext& c, u32) {
        g_log.push_back("set at " + str((u32)rdf(c.a1())) + "," + str((u32)rdf(c.a1() + 4)) + "," + str((u32)rdf(c.a1() + 8)) + " " +
                        str(c.a3()));
    });
    set(r, prb::second_id, NO);
    gcall<entry::session_player_respawn_here>(ctx, r);
    EXPECT_EQ(log(), "") << "not in the vehicle table";
    id_table_insert(ctx, entry::vehicle_table, e, Flavour::id_vbase);
    gcall<entry::session_player_respawn_here>(ctx, r);
    EXPECT_EQ(log(), "reset, set at 4,5,6 1");
    EXPECT_EQ(floats(P + 0x40, 3), (std::vector<float>{4.0f, 5.0f, 6.0f})) << "the entity's own position is left alone";
}

// A request that keeps nothing respawns the soldier where it stands (the class its team's word
// names, 999 or no team: the default, goes to the set-up as its facing target, which names
// nothing here); the soldier is set there with its state bit off.
TEST_F(SpawnInPlace, ASpawnRequestRespawnsASoldierInPlace) {
    const u32 e = id_table_find(entry::entity_id_table, 60, true, Flavour::id_vbase);
    put_word(e + 0x200, OBJ_VT);
    put_word(e + ID_AT + 16, 0x203E217Du);  // a soldier
    put_words(P + 0x40, {f2u(4.0f), f2u(5.0f), f2u(6.0f)});
    for (u32 k = 0; k < 9; ++k) put_float(M + 0x40 + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    slot(OBJ_VT, 0x14, [](CpuContext& c, u32) { c.v0() = P + 0x40; });
    slot(OBJ_VT, 0x18, [](CpuContext& c, u32) { c.v0() = M + 0x40; });
    slot(OBJ_VT, 0x1C, [](CpuContext& c, u32) { c.v0() = 0; });
    slot(OBJ_VT, 0x10, [](CpuContext& c, u32) {
        g_log.push_back("set at " + str((u32)rdf(c.a1())) + "," + str((u32)rdf(c.a1() + 4)) + "," + str((u32)rdf(c.a1() + 8)));
    });
    // The machine hosts and the network knows the entity: a team change makes the next send of
    // its record a full one.
    net_resend::Host host;
    host.open(ctx);
    host.watch(ctx, 60);
    entry::mode_flags.set(1);
    const u32 m = gcall<entry::cxx_operator_new>(ctx, 32), p = gcall<entry::cxx_operator_new>(ctx, 48);
    guest_fill(m, 0, 32);
    guest_fill(p, 0, 48);
    set(m, netmsg::size, 48u);
    set(m, netmsg::payload, p);
    put_words(p + 20, {500, 501, NO, 503, 504});  // default, then teams 0..3
    for (const auto& [team, cls] : {std::pair{1u, 999u}, std::pair{4u, 500u}}) {
        set(r, prb::team, team);
        set(e + ID_AT, oroot::flags, get(e + ID_AT, oroot::flags) | oroot::STATE_INIT);  // already announced
        gcall<entry::session_player_spawn_request>(ctx, r, m);
        // The entity takes the team bits 1: a change the first time only.
        EXPECT_EQ(log(), "set at 4,5,6") << team << " " << cls;
        EXPECT_EQ(host.take(60), team == 1u) << team << " " << cls;
        EXPECT_EQ(get(e + ID_AT, tbase::team), 1u);
        EXPECT_EQ(get(r, splayer::spawn_requested), 1u);
        EXPECT_EQ(get(e + ID_AT, oroot::flags) & oroot::STATE_ON, 0u);
    }
}
}  // namespace
}  // namespace players_spawn_in_place_unit_test
