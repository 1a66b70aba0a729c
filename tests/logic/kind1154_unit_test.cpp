// Kind 1154, the region roam: the side's region or the default one, the pull back toward its
// centre against a fresh draw, the random heading, the carried interval and the speed request.
#include <cmath>
#include <vector>
#include "game/objects/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/replicated/level/entries.h"
#include "tests/replicated/level/region_maker.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace logic_kind1154_unit_test {
namespace {
constexpr u32 AREA = 0x09A00000u;
constexpr u32 NODE = AREA, BRAIN = AREA + 0x100, OWNER = AREA + 0x300, OWNER_VT = AREA + 0x380, POS = AREA + 0x400;
constexpr u32 POS_FN = AREA + 0x1000, REGION_FN = AREA + 0x1010;  // the regions' two unknown operations at +0, +0x10
constexpr u32 TEAM = 3;

class Kind1154Test : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        register_double(POS_FN, [](CpuContext& c, u32) { c.v0() = POS; });
        // The image's team mask, here letting all four team bits through; a team change asks the
        // network layer to send the object again.
        image_table_put(entry::team_mask.addr, {0xFu});
        // The regions: class 0 files them in the searched category with kind 1, class 1 with
        // kind 0.
        region_maker::open(ctx, [this](u32 at, GuestFn f) { register_double(at, f); }, REGION_FN,
                           {{{region_maker::QUERY_CATEGORY}, true}, {{region_maker::QUERY_CATEGORY}, false}});
        entry::kind1154_extent_side.set(50.0f);
        entry::kind1154_extent_height.set(20.0f);
        entry::kind1154_interval.set(3.0f);
        entry::kind1154_draw_scale.set(1.0f / 2147483648.0f);
        entry::kind1154_heading_offset.set(-1.0f);
        entry::kind1154_speed_fraction.set(0.25f);
        entry::brain_pull_scale.set(1.0f);
        entry::brain_pull_threshold.set(0.0f);
        set(BRAIN, node_brain::owner, OWNER);
        set(BRAIN, node_brain::speed_min, 2.0f);
        set(BRAIN, node_brain::speed_max, 10.0f);
        put_word(OWNER, OWNER_VT);
        put_word(OWNER_VT - 12, 0);  // the position's base
        put_word(OWNER_VT - 16, 0);  // the id base
        put_word(OWNER_VT + 0x14, POS_FN);
        gcall<entry::object_team_set>(ctx, OWNER, TEAM);  // the owner's side
        vec3_put(POS, Vec3{0, 0, 0});
        gcall<entry::kind1154_ctor>(ctx, NODE, BRAIN);
    }
    void update(float dt) { gcall<entry::kind1154_update>(ctx, NODE, dt); }
    Vec3 heading() { return vec3_at(NODE + 44); }
    u32 draws_since(u32 a0) {
        // Steps the generator from a copy of its first word until it matches the live one.
        const u32 live = get(entry::rng_main, game_rng::a);
        u32 n = 0;
        set(entry::rng_main, game_rng::a, a0);
        set(entry::rng_main, game_rng::b, saved_b_);
        while (get(entry::rng_main, game_rng::a) != live && n < 8) {
            game_rng_step(entry::rng_main);
            ++n;
        }
        return n;
    }
    void seed(u32 a, u32 b) {
        set(entry::rng_main, game_rng::a, a);
        set(entry::rng_main, game_rng::b, b);
        saved_b_ = b;
    }
    u32 saved_b_ = 0;
    // A region of class `cls` and team word `team` whose one shape is a box of size `extent`
    // around `centre` (a negative size turns that axis's ends round), filed as a load files it.
    u32 region(Vec3 centre, Vec3 extent, u32 team = TEAM, i32 cls = 0) {
        const u32 r = region_maker::make(ctx, cls, team);
        region_maker::add_box_around(ctx, r, centre, extent);
        region_maker::file(ctx, r);
        return r;
    }
};

TEST_F(Kind1154Test, FirstUpdateOnlyEntersTheRoam) {
    // The side's region is searched among those of kind 1: the kind-0 one is never asked.
    const u32 side = region(Vec3{0, 0, 0}, Vec3{10, 10, 10});
    region(Vec3{0, 0, 0}, Vec3{10, 10, 10}, TEAM, 1);
    ASSERT_EQ(id_table_find(entry::game_objects_by_id, get(side, oroot::id), true, Flavour::game), side);
    region_maker::g_asked.clear();
    EXPECT_EQ(get(NODE, logic_node::vtable), u32{entry::kind1154_vtable});
    EXPECT_EQ(get(NODE, logic_node::kind), 1154);
    seed(0x1234u, 0x5678u);
    update(0.5f);
    EXPECT_EQ(rd32(NODE + 32), 1u);
    EXPECT_EQ(rdf(NODE + 36), 0.0f);
    EXPECT_EQ(draws_since(0x1234u), 0u);
    EXPECT_EQ(region_maker::g_asked, std::vector<u32>{side});  // the side's region
    EXPECT_EQ(get(BRAIN, node_brain::speed_wanted), 0.0f);  // no request yet
}

// Whether the heading turns to the centre or a random one: the pull (the owner's distance from
// the centre against the extent) against one draw; two more draws for a random heading.
TEST_F(Kind1154Test, HeadingTowardTheCentreOrAtRandom) {
    constexpr u32 NONE = 0, SIDE = 1, OTHER_SIDE = 2;
    struct Case {
        const char* name;
        u32 region;
        Vec3 owner, extent;
        bool to_centre;
        u32 draws;
    } cases[] = {
        {"far outside the region: pull 16", SIDE, {40, 0, 0}, {10, 10, 10}, true, 1},
        {"at the centre of the default region", NONE, {0, 0, 0}, {}, false, 3},
        {"another side's region far away: the default one", OTHER_SIDE, {0, 0, 0}, {10, 10, 10}, false, 3},
        {"a flat region: no pull", SIDE, {400, 0, 0}, {10, 0, 10}, false, 3},
        {"a negative extent: asked, no pull", SIDE, {40, 0, 0}, {-10, 10, 10}, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other side's region (team bit 2) lies 400 away: taking it would pull.
        const u32 r = c.region == SIDE ? region(Vec3{0, 0, 0}, c.extent)
                      : c.region == OTHER_SIDE ? region(Vec3{400, 0, 0}, c.extent, 4u)
                                               : 0u;
        vec3_put(POS, c.owner);
        gcall<entry::kind1154_set_state>(ctx, NODE, 0u);
        update(0.1f);  // into the roam
        set(NODE, logic_node::flags, 0u);
        wrf(NODE + 40, 0.0f);
        seed(0x9ABCDEFu, 0x13579BDu);
        update(0.25f);
        EXPECT_EQ(draws_since(0x9ABCDEFu), c.draws);
        EXPECT_FLOAT_EQ(rdf(NODE + 40), 2.75f);  // the interval less the overshoot
        const Vec3 h = heading();
        EXPECT_NEAR(h.x * h.x + h.z * h.z, 1.0f, 1e-5f);
        EXPECT_EQ(h.y, 0.0f);
        if (c.to_centre) { EXPECT_NEAR(h.x, -1.0f, 1e-6f); }
        // s = 10 - 0.25 * (10 - 2) along the heading.
        EXPECT_FLOAT_EQ(get(BRAIN, node_brain::speed_wanted), 8.0f);
        if (r != 0) gcall<entry::region_delete>(ctx, r);
    }
}

TEST_F(Kind1154Test, TheHeadingStaysUntilTheIntervalRunsOut) {
    region(Vec3{0, 0, 0}, Vec3{10, 10, 10});
    vec3_put(POS, Vec3{0, 0, 40});  // pulled: the heading points at the centre
    update(0.1f);
    update(0.1f);
    EXPECT_NEAR(heading().z, -1.0f, 1e-6f);
    vec3_put(POS, Vec3{40, 0, 0});
    update(1.0f);  // 1.9 left: no new heading
    EXPECT_NEAR(heading().z, -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(rdf(NODE + 40), 1.9f);
    update(2.4f);  // overshoot 0.5 carried
    EXPECT_NEAR(heading().x, -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(rdf(NODE + 40), 2.5f);
}

TEST_F(Kind1154Test, AZeroHeadingStaysAndAFailedNodeStands) {
    region(Vec3{5, 0, 5}, Vec3{1, 1, 1});
    vec3_put(POS, Vec3{5, 100, 5});  // straight above the centre: pulled, flat heading of 0
    update(0.1f);
    update(0.1f);
    EXPECT_EQ(heading().x, 0.0f);
    EXPECT_EQ(heading().z, 0.0f);
    EXPECT_EQ(get(BRAIN, node_brain::speed_wanted), 0.0f);
    set(NODE, logic_node::flags, logic_node::FLAG_FAILED);
    const float before = rdf(NODE + 36);
    region_maker::g_asked.clear();
    update(0.1f);
    EXPECT_EQ(rdf(NODE + 36), before);
    EXPECT_TRUE(region_maker::g_asked.empty()) << "no region is searched";
}

}  // namespace
}  // namespace logic_kind1154_unit_test
