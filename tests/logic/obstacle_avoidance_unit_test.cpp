// Obstacle avoidance: the record's start, the re-listing countdown, which fields get listed, the
// push one field gives (its size, direction and the cases that give none), the average of the
// pushes and the point test.
#include <map>
#include "game/objects/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "game/sides/entries.h"

namespace logic_obstacle_avoidance_unit_test {
namespace {
constexpr u32 AREA = 0x09A60000u;
constexpr u32 REC = AREA, NODE = AREA + 0x100, OWNER = AREA + 0x400, OWNER_VT = AREA + 0x500, FN = AREA + 0x600;
constexpr u32 OUT = AREA + 0x700, POINT = AREA + 0x720;
constexpr u32 FIELDS = AREA + 0x1000;  // 0x100 apart
constexpr u32 OWNER_POS = OWNER + 0x80;
constexpr u32 SPHERE_AT = 0x80;  // each field's sphere, inside its 0x100 bytes
constexpr u32 SPHERE_FN = FN + 0x40;

// What each field's sphere stand-in answers.
struct Repulsion {
    Vec3 away;
    float distance;
};
std::map<u32, Repulsion> g_repulsion;

class ObstacleAvoidance : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_repulsion.clear();
        for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 7.0f + (float)i);
        entry::obstacle_relist_interval.set(1.0f);
        entry::obstacle_push_scale.set(3.0f);
        entry::obstacle_reach_team.set(20.0f);
        entry::obstacle_reach_other.set(10.0f);
        entry::obstacle_proximity_offset.set(1.0f);
        entry::obstacle_push_gain.set(2.0f);
        id_table_init(ctx, entry::shape_field_table, 3);
        // The moving node and its owner, whose bases sit at the owner itself.
        set_node(Vec3{0, 0, 1}, 2.0f);
        put_word(NODE + 52, OWNER);
        put_words(OWNER, {OWNER_VT, 3300u, 0u});
        put_word(OWNER_VT - 12, 0u);
        put_word(OWNER_VT - 16, 0u);
        put_word(OWNER_VT + 0x14, FN);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = OWNER_POS; });
        vec3_put(OWNER_POS, Vec3{0, 0, 0});
        // The owner's team word, read through the image's team mask (here letting all four bits
        // through); a team change asks the network layer to send the owner again.
        image_table_put(entry::team_mask.addr, {0xFu});
        // Each field holds one sphere; the sphere's query is not built: its stand-in answers the
        // field's away vector and distance. The field's own push weighs and sums them.
        entry::shape_push_distance_start.set(1000.0f);
        entry::shape_push_weight.set(1.0f);
        image_table_put(entry::shape_sphere_vtable, {0u, 0u, SPHERE_FN});
        register_double(SPHERE_FN, [](CpuContext& c, u32) {
            EXPECT_EQ(vec3_at(c.a1()).x, vec3_at(OWNER_POS).x);
            const u32 f = c.a0() - SPHERE_AT;
            const Repulsion r = g_repulsion.count(f) != 0 ? g_repulsion[f] : Repulsion{{0, 0, 0}, 100.0f};
            vec3_put(c.a2(), r.away);
            wrf(c.a3(), r.distance);
        });
        gcall<entry::flock_record_ctor>(ctx, REC);
    }
    static void set_node(Vec3 direction, float speed) {
        vec3_put(NODE + 140, direction);
        wrf(NODE + 136, speed);
    }
    // Field k with this id, centre and radius, in the obstacle table.
    u32 field(u32 k, u32 id, Vec3 centre, float radius) {
        const u32 f = FIELDS + 0x100 * k;
        put_words(f, {0u, id, 0u});
        vec3_put(f + 60, centre);
        wrf(f + 72, radius * radius);
        put_word(f + 76, f + SPHERE_AT);
        put_words(f + SPHERE_AT, {u32{entry::shape_sphere_vtable}, 0u, 0u});
        id_table_insert(ctx, entry::shape_field_table, f, Flavour::game);
        return f;
    }
    std::vector<u32> listed() const { return {rd32(REC + 8), rd32(REC + 12), rd32(REC + 16)}; }
    u32 steer(float dt) { return gcall<entry::flock_query>(ctx, REC, NODE, OUT, dt); }
};

TEST_F(ObstacleAvoidance, TheFirstSteeringListsAtOnceAndTheCountdownRunsOn) {
    EXPECT_EQ(rdf(REC), 0.0f);
    EXPECT_EQ(rd32(REC + 4), 999u);
    EXPECT_EQ(listed(), (std::vector<u32>{999, 999, 999}));
    field(0, 4, {0, 0, 0}, 5.0f);
    EXPECT_EQ(steer(0.25f), 0u);  // listed, but pushing nothing
    EXPECT_EQ(vec3_at(OUT).x, 7.0f);
    EXPECT_EQ(vec3_at(OUT).z, 9.0f);
    EXPECT_EQ(rdf(REC), 0.75f);
    EXPECT_EQ(listed(), (std::vector<u32>{4, 999, 999}));
    // Until the countdown runs out a new field stays unlisted; then the list is made anew.
    field(1, 5, {1, 0, 0}, 5.0f);
    steer(0.5f);
    EXPECT_EQ(listed(), (std::vector<u32>{4, 999, 999}));
    steer(0.5f);
    EXPECT_EQ(rdf(REC), 0.75f);
    EXPECT_EQ(listed(), (std::vector<u32>{4, 5, 999}));
    // A node without an owner has nowhere to steer from: no push, the record untouched.
    put_word(NODE + 52, 0u);
    EXPECT_EQ(steer(1.0f), 0u);
    EXPECT_EQ(rdf(REC), 0.75f);
    EXPECT_EQ(vec3_at(OUT).y, 8.0f);
}

TEST_F(ObstacleAvoidance, OnlyFieldsHoldingTheOwnerAreListedAtMostThreeAndNeverItsOwn) {
    // Ids 8, 4, 5, 6, 7 fall in buckets 0, 4, 5, 6, 7: the walk meets them in that order.
    field(0, 4, {0, 0, 0}, 1.0f);
    field(1, 5, {3, 4, 0}, 5.0f);  // the owner lies on its sphere: not inside
    field(2, 6, {0, 1, 0}, 2.0f);
    field(3, 7, {0, 0, 1}, 2.0f);
    field(4, 8, {0, 0, 0}, 9.0f);
    const struct {
        u32 own;
        std::vector<u32> want;
    } cases[] = {{999, {8, 4, 6}}, {6, {8, 4, 7}}, {8, {4, 6, 7}}};
    for (const auto& c : cases) {
        put_word(REC + 4, c.own);
        wrf(REC, 0.0f);
        steer(0.1f);
        EXPECT_EQ(listed(), c.want) << c.own;
    }
    // Fewer fields: the rest of the slots are emptied.
    put_word(REC + 4, 999u);
    vec3_put(OWNER_POS, Vec3{0, 0, 8});
    wrf(REC, 0.0f);
    steer(0.1f);
    EXPECT_EQ(listed(), (std::vector<u32>{8, 999, 999}));
}

TEST_F(ObstacleAvoidance, APushGrowsCloserAndPointsAcrossTheMotion) {
    const u32 f = field(0, 4, {0, 0, 0}, 5.0f);
    vec3_put(entry::vec3_zero, Vec3{0, 0, 0});  // the field's sum starts at the image's vector
    const struct {
        const char* what;
        Vec3 away;
        float distance;
        u32 team;
        bool pushes;
        Vec3 out;
    } cases[] = {
        {"against the motion", {0.6f, 0, -0.8f}, 5.0f, 0, true, {0.5f, 0, 0}},
        {"team bit 2: the longer reach", {0.6f, 0, -0.8f}, 5.0f, 4, true, {1.125f, 0, 0}},
        // Past the short reach, inside the long one: the field is asked with the long reach, or
        // its sphere would weigh nothing and the push would follow the default vector.
        {"team bit 2, past the short reach", {0.6f, 0, -0.8f}, 15.0f, 4, true, {0.125f, 0, 0}},
        {"at the reach", {0.6f, 0, -0.8f}, 10.0f, 0, false, {}},
        {"moving away", {0, 0, 1}, 2.0f, 0, false, {}},
        {"across the motion", {1, 0, 0}, 2.0f, 0, false, {}},
        {"inside, moving away: no direction, still a push", {0, 0, 1}, 0.0f, 0, true, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        g_repulsion[f] = {c.away, c.distance};
        gcall<entry::object_team_set>(ctx, OWNER, c.team);  // only the owner's own word counts
        vec3_put(OUT, Vec3{-1, -1, -1});
        EXPECT_EQ(gcall<entry::obstacle_push>(ctx, REC, f, NODE, OUT), c.pushes ? 1u : 0u) << c.what;
        const Vec3 out = vec3_at(OUT);
        const Vec3 want = c.pushes ? c.out : Vec3{-1, -1, -1};
        EXPECT_NEAR(out.x, want.x, 1e-6f) << c.what;
        EXPECT_NEAR(out.y, want.y, 1e-6f) << c.what;
        EXPECT_NEAR(out.z, want.z, 1e-6f) << c.what;
    }
}

TEST_F(ObstacleAvoidance, ThePushesOfTheListedFieldsAreAveraged) {
    const u32 a = field(0, 4, {0, 0, 0}, 5.0f);
    const u32 b = field(1, 5, {0, 0, 0}, 5.0f);
    const u32 gone = field(2, 6, {0, 0, 0}, 5.0f);
    g_repulsion[a] = {{0.6f, 0, -0.8f}, 5.0f};  // (0.5, 0, 0)
    g_repulsion[b] = {{0, 0.6f, -0.8f}, 5.0f};  // (0, 0.5, 0)
    g_repulsion[gone] = {{0, -0.6f, -0.8f}, 5.0f};
    vec3_put(entry::vec3_zero, Vec3{0, 0, 0});  // the sum starts at the image's vector
    ASSERT_EQ(steer(0.1f), 1u);
    EXPECT_EQ(listed(), (std::vector<u32>{4, 5, 6}));
    // Two of three: the field being removed is passed over; a scale of 3 over two pushes.
    wr16(gone + 10, 1);
    ASSERT_EQ(steer(0.1f), 1u);
    EXPECT_NEAR(vec3_at(OUT).x, 0.75f, 1e-6f);
    EXPECT_NEAR(vec3_at(OUT).y, 0.75f, 1e-6f);
    EXPECT_NEAR(vec3_at(OUT).z, 0.0f, 1e-6f);
    // A listed id that no longer resolves is skipped; its slot stays until the next listing.
    id_table_remove(ctx, entry::shape_field_table, b, Flavour::game);
    ASSERT_EQ(steer(0.1f), 1u);
    EXPECT_NEAR(vec3_at(OUT).x, 1.5f, 1e-6f);
    EXPECT_EQ(listed(), (std::vector<u32>{4, 5, 6}));
    // The record's own object never pushes, even when listed.
    vec3_put(entry::vec3_zero, Vec3{7, 8, 9});
    put_word(REC + 4, 4u);
    EXPECT_EQ(steer(0.1f), 0u);
    EXPECT_EQ(vec3_at(OUT).y, 8.0f);
}

TEST_F(ObstacleAvoidance, ThePointTestSkipsTheOwnObject) {
    field(0, 4, {10, 0, 0}, 2.0f);
    field(1, 5, {0, 0, 0}, 2.0f);
    const struct {
        Vec3 p;
        u32 own, inside;
    } cases[] = {
        {{10, 1, 0}, 999, 1}, {{10, 2, 0}, 999, 0}, {{0, 0, 1}, 999, 1}, {{0, 0, 1}, 5, 0}, {{10, 0, 1}, 5, 1}, {{5, 0, 0}, 999, 0},
    };
    for (const auto& c : cases) {
        put_word(REC + 4, c.own);
        vec3_put(POINT, c.p);
        EXPECT_EQ(gcall<entry::point_in_obstacle>(ctx, REC, POINT), c.inside) << c.p.x << " " << c.p.y << " " << c.own;
    }
    EXPECT_EQ(get(entry::shape_field_table, idtab::walks), 0u);
}

TEST_F(ObstacleAvoidance, TheFileColoursAreScaledAtStart) {
    entry::obstacle_colour_scale.set(0.5f);
    gcall<entry::obstacle_avoidance_colours>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::obstacle_colour_a), 0.0f);
    gcall<entry::obstacle_avoidance_colours_ctor>(ctx);
    EXPECT_EQ(rdf(entry::obstacle_colour_a + 8), 89.5f);
    EXPECT_EQ(rdf(entry::obstacle_colour_b), 89.5f);
    EXPECT_EQ(rdf(entry::obstacle_colour_c + 4), 127.5f);
}
}  // namespace
}  // namespace logic_obstacle_avoidance_unit_test
