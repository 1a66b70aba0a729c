// The spawn transform search over its sources: the camera, a game-type-5 marker's post, a unit, a
// spawn point's path (both record kinds, paths of 0 to 4 points), a spawn region, a team's post,
// a spawn marker's packed rotation (against a double-precision model), an object's own transform,
// another player's entity (no manager, the offset behind it) and the vehicle another player
// drives; and the orientation of the entity an object's +60 names. The posts are real capture
// posts; the free-spot search and the vehicle exit placement are real, in a simulation world with
// blocking boxes and a navigation node where a case wants to see the search snap and turn; the
// units' routine (not built) stands in as a double that notes what it is asked.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/replicated/base/entries.h"
#include "tests/support/image_table.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/session/messages/entries.h"
#include "game/libcxx/entries.h"
#include "game/sides/entries.h"
#include "tests/players/records/record_startup.h"
#include "tests/replicated/level/capture_post_maker.h"
#include "tests/replicated/level/region_maker.h"
#include "tests/support/blocking_world.h"
#include "tests/support/guest_fixture.h"

namespace players_spawn_transform_unit_test {
namespace {
constexpr u32 REC_VT = 0x09030000u, FN = 0x09031000u;
constexpr u32 OBJECTS = 0x09040000u;  // 0x400 bytes each; main base at +0x100, second base at +0x200
constexpr u32 OBJ_VT = 0x09050000u;   // usable while the object's word +0x300 is set
constexpr u32 P = 0x09060000u, M = 0x09060100u, SCRATCH = 0x09060200u;
constexpr u32 ID_AT = 0x100, BODY_AT = 0x200;
constexpr u32 NO = 999;
constexpr u32 POSTS = 0x09090000u;
constexpr u32 NODES = 0x090C0000u, HANDLE = 0x090C1000u, BLOCK = 0x090C1100u;  // the world's parts
constexpr i32 BODY_ID = 41;

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }
std::string log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
    g_log.clear();
    return s;
}

class SpawnTransform : public GuestFixture {
protected:
    u32 next = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's default vector and default rotation: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        record_startup::auto_players(ctx);
        for (u32 t : {u32{entry::type803c_objects_by_id}, u32{entry::active_set_host}, u32{entry::spot_table},
                      u32{entry::base_object_table},
                      u32{entry::type800c_objects_by_id}, u32{entry::entity_id_table}, u32{entry::vehicle_table},
                      u32{entry::member_table}, u32{entry::flyer_companions_by_id}})
            id_table_init(ctx, t, 2);
        gcall<entry::transform_marker_static_init_ctor>(ctx);  // the marker file's start-up makes the task-site table
        // The world the free-spot search tries the entity in: empty, and no navigation node
        // until a case lays one, so the search keeps the point it is handed. Its random steps
        // have no length here, and the entity's team word (clear, as a test object starts) lets it snap.
        blocking_world::start(ctx);
        for (const GuestVar<float>* k : {&entry::free_spot_soldier_range, &entry::free_spot_other_range,
                                         &entry::free_spot_soldier_step_scale, &entry::free_spot_soldier_step_offset,
                                         &entry::free_spot_other_step_scale, &entry::free_spot_other_step_offset,
                                         &entry::free_spot_draw_fraction, &entry::free_spot_heading_scale})
            k->set(0.0f);
        capture_post_maker::open(ctx, POSTS, [&](u32 at, GuestFn fn) { register_double(at, fn); });
        entry::capture_search_limit.set(10000.0f);
        // The regions' start-up makes their tables, the spawn regions' among them (category 6).
        register_double(FN + 0x1F00, region_maker::takes_part);
        register_double(FN + 0x1F10, region_maker::box_bounds);
        region_maker::start(ctx, FN + 0x1F00, FN + 0x1F10);
        region_maker::classes(ctx, {{{6}, false}});
        put_words(OBJ_VT - 16, {ID_AT, BODY_AT});
        slot(OBJ_VT, 0x3C, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 0x300); });
        slot(OBJ_VT + 0x800, 0x3C, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() - ID_AT + 0x300); });  // a main base's table
        slot(OBJ_VT, 0xC0, [](CpuContext& c, u32) { g_log.push_back("takes unit " + str(c.a1())); });
        slot(OBJ_VT + 0x1000, 0x18, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x40; });  // a second base's orientation
        slot(OBJ_VT + 0x1000, 0x14, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x10; });  // and position
        // The callers' presets.
        put_words(entry::vec3_zero, {0, 0, 0});
        for (u32 k = 0; k < 9; ++k) put_float(entry::mat3_identity + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    }
    void TearDown() override {
        capture_post_maker::close(ctx);
        GuestFixture::TearDown();
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        register_double(FN + (vt - REC_VT) + off, fn);
        put_word(vt + off, FN + (vt - REC_VT) + off);
    }
    u32 object(u32 id, u32 usable = 1) {
        const u32 o = OBJECTS + 0x400 * next++;
        guest_fill(o, 0, 0x400);
        put_word(o, OBJ_VT);
        put_word(o + 4, id);
        put_word(o + ID_AT, OBJ_VT + 0x800);
        put_word(o + ID_AT + 4, id);
        put_word(o + BODY_AT, OBJ_VT + 0x1000);
        put_word(o + BODY_AT + 4, id);
        put_word(o + 0x300, usable);
        return o;
    }
    u32 entity(u32 id, u32 type, u32 category = 0) {
        const u32 e = object(id);
        wr16(e + ID_AT + 8, (u16)type);
        put_word(e + ID_AT + 16, category);
        put_word(e + BODY_AT + 4, 0);  // its simulation part holds no body handle
        return e;
    }
    // The entity's body handle: a cube of half extent 0.25 that the search must find room for.
    void give_shape(u32 e) { put_word(e + BODY_AT + 4, blocking_world::entity_handle(HANDLE, BODY_ID, 0.25f)); }
    // One navigation node at `q`: a search that snaps starts there.
    void node_at(Vec3 q) { blocking_world::nav_nodes(ctx, NODES, {q}); }
    // The orientation the search turns to when it starts at `from` and faces `to` (level for a
    // soldier).
    std::vector<float> facing(Vec3 from, Vec3 to, bool level) {
        put_words(SCRATCH, {f2u(to.x - from.x), f2u(level ? 0.0f : to.y - from.y), f2u(to.z - from.z)});
        gcall<entry::basis_from_direction>(ctx, SCRATCH + 16, SCRATCH);
        return floats(SCRATCH + 16, 9);
    }
    u32 record(u32 type, u32 spawn, u32 team = 1) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, splayer::size);
        gcall<entry::player_record_base_ctor>(ctx, r, 999u);
        set(r, oroot::vtable, REC_VT);
        wr16(r + 8, (u16)type);
        put_word(r + 160, spawn);
        set(r, prb::team, team);
        return r;
    }
    u32 find(u32 r, u32 e) {
        for (u32 k = 0; k < 3; ++k) put_float(P + 4 * k, 0.0f);
        for (u32 k = 0; k < 9; ++k) put_float(M + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        return gcall<entry::spawn_transform_find>(ctx, r, e, P, M);
    }
    std::vector<float> floats(u32 at, u32 n) {
        std::vector<float> v;
        for (u32 k = 0; k < n; ++k) v.push_back(rdf(at + 4 * k));
        return v;
    }
};

TEST_F(SpawnTransform, TheCameraForAFreeFlightEntity) {
    constexpr u32 VIEW = 0x09070000u;
    for (u32 k = 0; k < 12; ++k) put_float(VIEW + 4 * k, 10.0f + (float)k);
    entry::view_current.set(VIEW);
    EXPECT_EQ(find(record(0x8002, 12345), entity(70, 0x8006)), 1u);
    EXPECT_EQ(floats(P, 3), floats(VIEW, 3));
    EXPECT_EQ(floats(M, 9), floats(VIEW + 12, 9));
    EXPECT_EQ(log(), "");
}

// Game type 5 and no spawn id: the marker the entity's team owns (else the last one visited)
// gives the point the team's nearest post is looked for from; the post's spawn place (a slot's
// spawn point for an automatic player) goes to the placement, with the post's facing or not.
TEST_F(SpawnTransform, GameType5MarkersPosts) {
    entry::game_type.set(5);
    const u32 e = entity(70, 0x8005);
    put_word(e + 4, 1);  // the entity's team, which the markers' owners are compared with
    const u32 k1 = object(501), k2 = object(502);
    put_float(k1 + 60, 10.0f);
    put_float(k2 + 60, 20.0f);
    put_word(k1 + 112, 1);
    id_table_insert(ctx, entry::task_site_table, k1, Flavour::game);
    id_table_insert(ctx, entry::task_site_table, k2, Flavour::game);
    const u32 near1 = capture_post_maker::make(ctx, 6000, 1u, 11.0f, 0.0f, 0.0f);
    capture_post_maker::make(ctx, 6001, 1u, 21.0f, 0.0f, 0.0f);
    capture_post_maker::make(ctx, 6002, 2u, 10.0f, 0.0f, 0.0f);  // nearer, but another team's
    capture_post_maker::spawn_point(ctx, near1, 0, 6100, 1, 12.0f, 3.0f, 0.0f);
    // The entity finds no room anywhere near: the search fails and leaves the post's place; the
    // answer counts for nothing here.
    give_shape(e);
    blocking_world::static_box(BLOCK, 7, Vec3{0.0f, -10.0f, -10.0f}, Vec3{30.0f, 10.0f, 10.0f});
    const std::vector<float> heading = floats(capture_post_maker::place_of(near1) + capture_post_maker::PLACE_HEADING, 9);
    EXPECT_EQ(find(record(0x800D, NO), e), 1u);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{12.0f, 3.0f, 0.0f})) << "an automatic player takes the slot's point";
    set(near1, cpost::flags, get(near1, cpost::flags) | cpost::FACE_POST);
    EXPECT_EQ(find(record(0x8002, NO), e), 1u);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{11.0f, 0.0f, 0.0f})) << "a session player the post's own place";
    EXPECT_EQ(floats(M, 9), heading);
    // In a free world with a navigation node the search snaps to the node; it turns the
    // orientation toward the point it was handed, unless the post's facing is kept.
    blocking_world::clear_static_boxes();
    const Vec3 q{12.0f, 3.0f, 8.0f};
    node_at(q);
    set(near1, cpost::flags, get(near1, cpost::flags) & ~cpost::FACE_POST);
    EXPECT_EQ(find(record(0x800D, NO), e), 1u);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{q.x, q.y, q.z}));
    EXPECT_EQ(floats(M, 9), facing(q, Vec3{12.0f, 3.0f, 0.0f}, true)) << "a soldier turns level";
    set(near1, cpost::flags, get(near1, cpost::flags) | cpost::FACE_POST);
    EXPECT_EQ(find(record(0x8002, NO), e), 1u);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{q.x, q.y, q.z}));
    EXPECT_EQ(floats(M, 9), heading) << "the post's facing is not handed to the search";
    blocking_world::nav_nodes(ctx, NODES, {});
    put_word(k1 + 112, 2);  // owned by the other team here: the last visited marker
    EXPECT_EQ(find(record(0x8002, NO), e), 1u);
    EXPECT_TRUE(rdf(P) == 11.0f || rdf(P) == 21.0f) << rdf(P);
    put_word(e + 4, 3);  // no post of this team: on to the other sources, where 999 names no record
    EXPECT_EQ(find(record(0x8002, NO), e), 0u);
    EXPECT_EQ(get(u32{entry::task_site_table}, idtab::walks), 0u);
    EXPECT_EQ(get(u32{entry::objective_table}, idtab::walks), 0u);
}

TEST_F(SpawnTransform, AStarfightersUnitOrSpawnPointOrRegion) {
    // The unit: the record's byte +183 asks for it, and the starfighter companion of its id gives
    // the start beside it (here with no offset: its own position and orientation).
    const u32 e = entity(70, 0x8004);
    u32 r = record(0x8002, 600);
    wr8(r + 183, 1);
    const u32 unit = object(600);
    put_words(unit + BODY_AT + 0x10, {f2u(3.0f), f2u(4.0f), f2u(5.0f)});
    for (u32 k = 0; k < 9; ++k) put_float(unit + BODY_AT + 0x40 + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    id_table_insert(ctx, entry::flyer_companions_by_id, unit, Flavour::id_vbase);
    entry::spawn_offset_length.set(0.0f);
    entry::spawn_offset_drop.set(0.0f);
    entry::spawn_offset_phase.set(0u);
    EXPECT_EQ(find(r, e), 1u);
    EXPECT_EQ(log(), "takes unit 600");
    EXPECT_EQ(floats(P, 3), (std::vector<float>{3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(rd32(e + 676) & 4u, 4u);
    id_table_remove(ctx, entry::flyer_companions_by_id, unit, Flavour::id_vbase);
    // A spawn point's path: positions and targets for both record kinds.
    constexpr u32 PATH = 0x09072000u, PTS = 0x09072100u;
    const u32 g = object(600);
    id_table_insert(ctx, entry::type803c_objects_by_id, g, Flavour::game);
    put_words(g + 76, {f2u(100.0f), f2u(0.0f), f2u(0.0f)});     // fixed
    put_words(g + 112, {f2u(0.0f), f2u(10.0f), f2u(0.0f)});     // offset
    for (u32 i = 0; i < 4; ++i) put_words(PTS + 12 * i, {f2u((float)i), f2u(0.0f), f2u(1.0f)});
    put_words(PATH + 4, {0, PTS});
    put_word(g + 72, PATH);
    struct Case {
        u32 type, paths, count;
        float pos_x, pos_y, target_x, target_y;
    };
    const Case cases[] = {
        {0x800D, 0, 4, 100, 0, 100, 0},  // no path: the fixed position, looking at itself
        {0x800D, 1, 2, 1, 10, 100, 0},
        {0x800D, 1, 3, 1, 10, 2, 10},
        {0x8002, 1, 1, 100, 0, 100, 0},
        {0x8002, 1, 3, 1, 10, 1, 10},    // exactly 3 points: point 1 both ways
        {0x8002, 1, 4, 2, 10, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.count));
        r = record(c.type, 600);
        put_word(g + 68, c.paths);
        put_word(PATH + 4, c.count);
        put_word(g + 136, NO);
        EXPECT_EQ(find(r, e), 1u);
        // A path point lies at height 1, the fixed position at 0.
        const float pos_z = c.pos_x != 100 ? 1.0f : 0.0f, target_z = c.target_x != 100 ? 1.0f : 0.0f;
        EXPECT_EQ(floats(P, 3), (std::vector<float>{c.pos_x, c.pos_y, pos_z}));
        put_words(SCRATCH, {f2u(c.target_x - c.pos_x), f2u(c.target_y - c.pos_y), f2u(target_z - pos_z)});
        gcall<entry::basis_from_direction>(ctx, SCRATCH + 16, SCRATCH);
        EXPECT_EQ(floats(M, 9), floats(SCRATCH + 16, 9));
        EXPECT_EQ(rd32(e + 692), 600u);
        EXPECT_EQ(rd32(g + 136), 70u);
    }
    EXPECT_EQ(log(), "");
    // An unusable point: on to the other sources (600 names no record).
    put_word(g + 0x300, 0);
    EXPECT_EQ(find(record(0x8002, 600), e), 0u);
    // A spawn region: its centre, the orientation as it was.
    const u32 region = region_maker::make(ctx, 0, 1, OBJECT_ID_NONE, 610);
    region_maker::add_box_around(ctx, region, Vec3{44, 5, 6}, Vec3{2, 2, 2});
    region_maker::file(ctx, region);
    ASSERT_EQ(id_table_find(entry::spawn_region_table, 610, true, Flavour::game), region);
    EXPECT_EQ(find(record(0x8002, 610), e), 1u);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{44, 5, 6}));
    EXPECT_EQ(floats(M, 9), floats(entry::mat3_identity, 9));
}

// A soldier with a spawn id: the team's usable post (its time of last use noted while its hold is
// below its full hold), else a spawn marker with its packed rotation.
TEST_F(SpawnTransform, ASoldiersPostOrMarker) {
    const u32 e = entity(70, 0x8005);
    const u32 q = capture_post_maker::make(ctx, 700, 1u, 4.0f, 5.0f, 6.0f);
    const u32 active = capture_post_maker::place_of(q) + capture_post_maker::PLACE_ACTIVE;
    set(q, cpost::hold, 1.0f);  // below the full hold
    entry::sync_time.set(77.0f);
    EXPECT_EQ(find(record(0x8002, 700, 1), e), 1u);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(rdf(q + 164), 77.0f);
    // From here a navigation node lies below the post: a search that runs snaps to it.
    const Vec3 node{4.0f, 5.0f, 0.0f};
    node_at(node);
    const std::vector<float> heading = floats(capture_post_maker::place_of(q) + capture_post_maker::PLACE_HEADING, 9);
    struct Case {
        const char* what;
        u32 team, usable;
        bool blocked;
        float hold;
        u32 face, want;
        bool searched;
    };
    const Case cases[] = {
        {"full: not noted", 1, 1, false, 10.0f, 0, 1, true},
        {"facing the post's way", 1, 1, false, 10.0f, 1, 1, true},
        {"another team's", 2, 1, false, 1.0f, 0, 0, false},
        {"not usable", 1, 0, false, 1.0f, 0, 0, false},
        {"no free place", 1, 1, true, 1.0f, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_float(q + 164, 0.0f);
        put_word(active, c.usable);
        set(q, cpost::hold, c.hold);
        set(q, cpost::flags, c.face != 0 ? get(q, cpost::flags) | cpost::FACE_POST : get(q, cpost::flags) & ~cpost::FACE_POST);
        blocking_world::clear_static_boxes();
        put_word(e + BODY_AT + 4, 0);
        if (c.blocked) {
            // The post and the node are walled in: the search finds no room and writes nothing.
            give_shape(e);
            blocking_world::static_box(BLOCK, 7, Vec3{0.0f, 0.0f, -4.0f}, Vec3{8.0f, 10.0f, 10.0f});
        }
        EXPECT_EQ(find(record(0x8002, 700, c.team), e), c.want);
        EXPECT_EQ(rdf(q + 164), 0.0f);
        const std::vector<float> p = floats(P, 3);
        if (!c.searched) {
            EXPECT_EQ(p, (std::vector<float>{0.0f, 0.0f, 0.0f})) << "no search ran";
        } else if (c.blocked) {
            EXPECT_EQ(p, (std::vector<float>{4.0f, 5.0f, 6.0f})) << "the post's place, left by the failed search";
        } else {
            EXPECT_EQ(p, (std::vector<float>{node.x, node.y, node.z})) << "snapped to the node";
            EXPECT_EQ(floats(M, 9), c.face != 0 ? heading : facing(node, Vec3{4.0f, 5.0f, 6.0f}, true))
                << "turned toward the post's place unless its facing is kept";
        }
    }
}

// The packed rotation against a model of its formula in double precision.
TEST_F(SpawnTransform, APackedRotationRebuildsItsFourthComponent) {
    const float scale = 2.0f / 1023.0f, bias = 1.0f, length = 1.0f;
    entry::spawn_rotation_scale.set(scale);
    entry::spawn_rotation_bias.set(bias);
    entry::spawn_rotation_length.set(length);
    const u32 e = entity(70, 0x8005);
    const u32 k = object(800);
    put_words(k + 64, {f2u(3.0f), f2u(4.0f), f2u(5.0f)});
    id_table_insert(ctx, entry::spot_table, k, Flavour::game);
    auto word = [](u32 a, u32 b, u32 c, u32 i) { return (a << 22) | (b << 12) | (c << 2) | i; };
    const u32 words[] = {word(600, 400, 512, 0), word(600, 400, 512, 1), word(100, 900, 300, 2), word(511, 511, 700, 3),
                         word(1023, 1023, 1023, 0)};  // the last: a² + b² + c² past the unit length
    for (u32 w : words) {
        SCOPED_TRACE(w);
        put_word(k + 80, w);
        EXPECT_EQ(find(record(0x8002, 800), e), 1u);
        EXPECT_EQ(floats(P, 3), (std::vector<float>{3.0f, 4.0f, 5.0f}));
        double f[3], q[4];
        for (int j = 0; j < 3; ++j) f[j] = ((w >> (22 - 10 * j)) & 0x3FF) * (double)scale - bias;
        const u32 i = w & 3;
        for (int j = 0; j < 3; ++j) q[(i + j) % 4] = f[j];
        const double rest = length - f[0] * f[0] - f[1] * f[1] - f[2] * f[2];
        q[(i + 3) % 4] = rest > 0 ? std::sqrt(rest) : 0.0;
        const double x = q[0], y = q[1], z = q[2], ww = q[3];
        const double want[9] = {1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * ww, 2 * x * z + 2 * y * ww,
                                2 * x * y + 2 * z * ww, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * ww,
                                2 * x * z - 2 * y * ww, 2 * y * z + 2 * x * ww, 1 - 2 * x * x - 2 * y * y};
        for (u32 j = 0; j < 9; ++j) EXPECT_NEAR(rdf(M + 4 * j), want[j], 1e-5) << j;
    }
    // The marker's place and orientation go to the search: with a navigation node it starts
    // there and turns toward the marker.
    const Vec3 node{3.0f, 4.0f, 0.0f};
    node_at(node);
    EXPECT_EQ(find(record(0x8002, 800), e), 1u);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{node.x, node.y, node.z}));
    EXPECT_EQ(floats(M, 9), facing(node, Vec3{3.0f, 4.0f, 5.0f}, true));
}

TEST_F(SpawnTransform, AnObjectsOwnTransform) {
    const u32 x = object(900);
    for (u32 k = 0; k < 12; ++k) put_float(x + 60 + 4 * k, 20.0f + (float)k);
    id_table_insert(ctx, entry::active_set_host, x, Flavour::game);
    const u32 e = entity(70, 0x1234);
    EXPECT_EQ(find(record(0x8002, 900), e), 1u);
    EXPECT_EQ(floats(P, 3), floats(x + 60, 3));
    EXPECT_EQ(floats(M, 9), floats(x + 72, 9));
    put_word(x + 0x300, 0);  // not usable: 900 names no record either
    EXPECT_EQ(find(record(0x8002, 900), e), 0u);
    EXPECT_EQ(log(), "");
}

// Another player's record: without an object manager the search starts from the caller's
// preset; with one (and no saved entry) from behind that player's entity; a soldier spawning
// at a vehicle's player goes next to the vehicle.
TEST_F(SpawnTransform, AnotherPlayersEntityOrVehicle) {
    entry::spawn_rotation_length.set(1.0f);
    entry::spawn_offset_fighter.set(3.0f);
    const u32 other = record(0x8002, NO);
    const u32 other_id = get(other, oroot::id);
    const u32 body = entity(75, 0x8005);
    id_table_insert(ctx, entry::entity_id_table, body, Flavour::id_vbase);
    set(other, prb::controlled, 75u);
    // The entity's second base: position at +0x10, orientation at +0x40 (rows).
    put_words(body + BODY_AT + 0x10, {f2u(10.0f), f2u(0.0f), f2u(0.0f)});
    const float rot[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};  // c1 = (0, 0, -1), c2 = (0, 1, 0)
    for (u32 k = 0; k < 9; ++k) put_float(body + BODY_AT + 0x40 + 4 * k, rot[k]);
    struct Case {
        const char* what;
        u32 category, manager, etype;
        float x, y, z;
        bool snaps;  // a starfighter's search never starts from a navigation node
    };
    // P - 2k·c2 + k·((2k·c2) × (-c1)): with c2 = (0, 1, 0) and -c1 = (0, 0, 1), (0, 2k, 0) × (0, 0, 1) = (2k, 0, 0).
    const Case cases[] = {
        {"no manager", 0x203E217Du, 0, 0x8005, 0, 0, 0, true},
        {"behind a soldier", 0x203E217Du, 1, 0x8005, 10 + 2, -2, 0, true},
        {"behind a starfighter's player, as a starfighter", 0x05D04860u, 1, 0x8004, 10 + 18, -6, 0, false},
    };
    const Vec3 node{5.0f, 1.0f, 7.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(other, oroot::ref_category, c.category);
        entry::session_msg_manager.set(c.manager);
        EXPECT_EQ(find(record(0x8002, other_id), entity(70 + next, c.etype)), 1u);
        EXPECT_EQ(floats(P, 3), (std::vector<float>{c.x, c.y, c.z}));
        if (c.manager) { EXPECT_EQ(floats(M, 9), std::vector<float>(rot, rot + 9)); }
        // Again with a navigation node: the search snaps to it and turns toward the point, or
        // (without the snap) keeps both.
        node_at(node);
        EXPECT_EQ(find(record(0x8002, other_id), entity(70 + next, c.etype)), 1u);
        if (c.snaps) {
            EXPECT_EQ(floats(P, 3), (std::vector<float>{node.x, node.y, node.z}));
            EXPECT_EQ(floats(M, 9), facing(node, Vec3{c.x, c.y, c.z}, true));
        } else {
            EXPECT_EQ(floats(P, 3), (std::vector<float>{c.x, c.y, c.z}));
            EXPECT_EQ(floats(M, 9), std::vector<float>(rot, rot + 9));
        }
        blocking_world::nav_nodes(ctx, NODES, {});
        EXPECT_EQ(log(), "");
    }
    entry::session_msg_manager.set(0);
    // A vehicle's player: a soldier goes next to the vehicle (and its carrier in table J).
    set(other, oroot::ref_category, 0xCC9870F0u);
    const u32 v = object(76);
    id_table_insert(ctx, entry::vehicle_table, v, Flavour::id_vbase);
    set(other, prb::controlled, 76u);
    // The vehicle stands at (30, 0, 0), turned by nothing; its simulation part holds no body.
    put_word(v + BODY_AT + 4, 0);
    put_words(v + BODY_AT + 0x10, {f2u(30.0f), f2u(0.0f), f2u(0.0f)});
    for (u32 k = 0; k < 9; ++k) put_float(v + BODY_AT + 0x40 + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    // The spot beside it comes from the real exit placement. Its band of rings is empty here (no
    // ring spot can be tried: each needs the ground under it, found by a world ray cast that this
    // world has no floor for), so it hands the point the exit distance behind the vehicle to the
    // free-spot search, for the vehicle's carrier in table J.
    // No region is linked to the carrier: the real search of the empty table answers so.
    entry::exit_base_distance.set(2.0f);
    entry::exit_band_width.set(0.0f);
    entry::exit_distance_step.set(1.0f);
    entry::exit_forward.set(1.0f);
    id_table_init(ctx, entry::member_table, 2);
    const u32 carrier = entity(77, 0x8005);
    id_table_insert(ctx, entry::member_table, carrier, Flavour::id_vbase);
    put_word(v + 312, 77);
    EXPECT_EQ(find(record(0x8002, other_id), entity(80, 0x8005, 0x203E217Du)), 1u);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{30.0f, 0.0f, -2.0f}));
    // The carrier's shape finds no room there: no spot.
    give_shape(carrier);
    blocking_world::static_box(BLOCK, 7, Vec3{20.0f, -10.0f, -10.0f}, Vec3{40.0f, 10.0f, 10.0f});
    EXPECT_EQ(find(record(0x8002, other_id), entity(81, 0x8005, 0x203E217Du)), 0u);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{0.0f, 0.0f, 0.0f})) << "nothing written";
    blocking_world::clear_static_boxes();
    EXPECT_EQ(find(record(0x8002, other_id), entity(82, 0x8005, 0x05D04860u)), 0u) << "not a soldier";
    EXPECT_EQ(floats(P, 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // A vehicle without a carrier in table J: the search is for no entity and keeps the point.
    put_word(v + 312, NO);
    EXPECT_EQ(find(record(0x8002, other_id), entity(83, 0x8005, 0x203E217Du)), 1u);
    EXPECT_EQ(floats(P, 3), (std::vector<float>{30.0f, 0.0f, -2.0f}));
    EXPECT_EQ(log(), "");
}

TEST_F(SpawnTransform, TheOrientationOfTheEntityAt60) {
    const u32 holder = 0x09073000u;
    put_word(holder + 60, 90);
    EXPECT_EQ(gcall<entry::resolve_id60_orientation>(ctx, holder), u32{entry::mat3_identity});
    const u32 e = entity(90, 0x8005);
    id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
    EXPECT_EQ(gcall<entry::resolve_id60_orientation>(ctx, holder), e + BODY_AT + 0x40);
    wr16(e + ID_AT + 10, 1);  // being removed
    EXPECT_EQ(gcall<entry::resolve_id60_orientation>(ctx, holder), u32{entry::mat3_identity});
}
}  // namespace
}  // namespace players_spawn_transform_unit_test
