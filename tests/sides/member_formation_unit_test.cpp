// The member formation record: the kinds through the image's table, spots, the near-spot test,
// the point pick on a small node graph, and the file's colours.
#include "game/sides/entries.h"
#include "game/sides/member_formation.h"
#include "game/math/game_rng.h"
#include "game/render/render_context.h"
#include "tests/math/node_graph_fixture.h"
#include "tests/support/image_table.h"

namespace {
using graph_test::Node;
// The record's 64 bytes end at 0x09300040, below the vectors at 0x09300100, so a write to one
// cannot disturb the other.
constexpr u32 REC = 0x09300000u;
constexpr u32 IO = 0x09300100u, CENTRE = 0x09300110u, HEADING = 0x09300120u, DIR = 0x09300130u;

float spot_d(u32 i) { return rdf(REC + member_formation::spot_distance(i)); }
float spot_a(u32 i) { return rdf(REC + member_formation::spot_angle(i)); }
void put_vec(u32 at, float x, float y, float z) {
    wrf(at, x);
    wrf(at + 4, y);
    wrf(at + 8, z);
}

// Sets the constants and the kind table on top of the graph fixture, so the tests can work out
// expected spots from known numbers and the last ones can load a node graph.
class FormationTest : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        // The image's floats: each a distinct value, so the rows show which one went where.
        const GuestVar<float>* floats[] = {
            &entry::formation_k2_dist_a, &entry::formation_k2_angle_a, &entry::formation_k2_angle_b, &entry::formation_k2_dist_b,
            &entry::formation_k4_spread, &entry::formation_k4_dist_a, &entry::formation_k4_angle_0, &entry::formation_k4_angle_1,
            &entry::formation_k4_dist_b, &entry::formation_k4_angle_2, &entry::formation_k1_angle_1, &entry::formation_k1_angle_2,
            &entry::formation_k1_angle_3, &entry::formation_k1_angle_4, &entry::formation_k0_dist, &entry::formation_k0_angle_1,
            &entry::formation_k0_angle_2, &entry::formation_k0_angle_3, &entry::formation_k3_angle_1, &entry::formation_k3_angle_2,
            &entry::formation_k3_dist, &entry::formation_k3_angle_3, &entry::formation_k3_angle_4, &entry::formation_k5_spread,
            &entry::formation_k5_dist_a, &entry::formation_k5_angle_0, &entry::formation_k5_angle_1, &entry::formation_k5_dist_b,
            &entry::formation_k6_spread, &entry::formation_k6_dist, &entry::formation_k7_spread, &entry::formation_k8_scale};
        // The values run from 1 for formation_k2_dist_a to 32 for formation_k8_scale, so a
        // mixed-up pair of constants shows as a wrong number.
        for (u32 i = 0; i < std::size(floats); ++i) floats[i]->set(1.0f + (float)i);
        // With these two, the constructor's spot 1 lies at 2 * 1.5 * 1 = 3.
        entry::formation_unit.set(2.0f);
        entry::formation_default_scale.set(1.5f);
        // One word per kind from 0 to 8, each the address of that kind's case in the routine. The
        // order is the kind number, so word 3 at byte 12 belongs to kind 3.
        image_table_put(entry::formation_kind_table, {0x08A1D974, 0x08A1D988, 0x08A1D998, 0x08A1D9A8, 0x08A1D9B8, 0x08A1D9C8,
                                                0x08A1D9D8, 0x08A1D9E8, 0x08A1D97C});
        for (u32 i = 0; i < 64; i += 4) put_word(REC + i, 0);
    }
    // The scale is a float argument and travels in register f12, so it has to be set before the
    // call, which passes just the record and the kind.
    void set_kind(u32 k, float s) {
        ctx.setf(12, s);
        gcall<entry::member_formation_set_kind>(ctx, REC, k);
    }
};

TEST_F(FormationTest, KindsThroughTheImagesTable) {
    gcall<entry::member_formation_ctor>(ctx, REC);
    EXPECT_EQ(get(REC, member_formation::kind), 2u);
    EXPECT_EQ(get(REC, member_formation::scale), 1.5f);
    EXPECT_EQ(spot_d(1), 2.0f * 1.5f * entry::formation_k2_dist_a.get());
    // The rows run at scale 2 with unit 2, so 4 is one scaled unit and 8 is two. Kind 0's spot 1
    // lies at 4 * 15 = 60, while kinds 4 and 5 take their distances unscaled. The kinds run in
    // order on one record, so the zeros expected for spot 4 from kind 4 on also show that kind 3's
    // values were cleared.
    struct Case {
        u32 kind;
        float d1, a1, d4, a4;
        u32 primary, extra;
        float spread;
    } cases[] = {
        {0, 4 * entry::formation_k0_dist.get(), entry::formation_k0_angle_1.get(), 4, entry::formation_k0_angle_3.get(), 0, 0, 0},
        {1, 4, entry::formation_k1_angle_1.get(), 8, entry::formation_k1_angle_4.get(), 0, 0, 0},
        {2, 4 * entry::formation_k2_dist_a.get(), entry::formation_k2_angle_a.get(), 8, entry::formation_k2_angle_b.get(), 0, 0, 0},
        {3, 8, entry::formation_k3_angle_1.get(), 4 * entry::formation_k3_dist.get(), entry::formation_k3_angle_4.get(), 0, 0, 0},
        {4, entry::formation_k4_dist_a.get(), entry::formation_k4_angle_1.get(), 0, 0, 2, 1, entry::formation_k4_spread.get()},
        {5, entry::formation_k5_dist_a.get(), entry::formation_k5_angle_1.get(), 0, 0, 2, 1, entry::formation_k5_spread.get()},
        {6, 0, 0, 0, 0, 1, 0, entry::formation_k6_spread.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        set_kind(c.kind, 2.0f);
        EXPECT_EQ(get(REC, member_formation::kind), c.kind);
        EXPECT_EQ(get(REC, member_formation::scale), 2.0f);
        EXPECT_EQ(spot_d(1), c.d1);
        EXPECT_EQ(spot_a(1), c.a1);
        EXPECT_EQ(spot_d(4), c.d4);
        EXPECT_EQ(spot_a(4), c.a4);
        EXPECT_EQ(get(REC, member_formation::primary), c.primary);
        EXPECT_EQ(get(REC, member_formation::extra), c.extra);
        EXPECT_EQ(get(REC, member_formation::spread), c.spread);
    }
    // Kind 4, then the kind-7 case: spot 0 and the counts change, spots 1..4 stay.
    set_kind(4, 1.0f);
    set_kind(7, 3.0f);
    EXPECT_EQ(get(REC, member_formation::kind), 7u);
    EXPECT_EQ(spot_d(0), 0.0f);
    EXPECT_EQ(spot_d(1), entry::formation_k4_dist_a.get());
    EXPECT_EQ(spot_d(2), entry::formation_k4_dist_b.get());
    EXPECT_EQ(get(REC, member_formation::extra), 1u);
    EXPECT_EQ(get(REC, member_formation::spread), entry::formation_k7_spread.get());
    // Kind 8 through its word returns; kind 9 and above change nothing; the initialiser changes
    // only the kind and the scale.
    std::vector<u32> before;
    for (u32 i = 0; i < 64; i += 4) before.push_back(rd32(REC + i));
    // 0xFFFFFFFF would be -1 in a signed comparison and pass an upper bound, so it shows that the
    // kind is checked as unsigned. The scale of 9 differs from the 3 already stored, so a stray
    // write would show.
    for (const u32 k : {8u, 9u, 0xFFFFFFFFu}) {
        set_kind(k, 9.0f);
        for (u32 i = 0; i < 64; i += 4) EXPECT_EQ(rd32(REC + i), before[i / 4]) << k << " +" << i;
    }
    gcall<entry::member_formation_init_kind8>(ctx, REC);
    // The kind goes from 7 to 8 and the scale from 3 to 32, so both lie outside the bytes 4 to 43
    // compared here. The spread is checked by name below.
    for (u32 i = 4; i < 44; i += 4) EXPECT_EQ(rd32(REC + i), before[i / 4]) << i;
    EXPECT_EQ(get(REC, member_formation::kind), 8u);
    EXPECT_EQ(get(REC, member_formation::scale), entry::formation_k8_scale.get());
    EXPECT_EQ(get(REC, member_formation::spread), entry::formation_k7_spread.get());
    // A table word that is no case of the routine stops; so does a case entered from outside.
    image_table_put(entry::formation_kind_table + 12, {0x08A1D9F8});
    // The replaced word is kind 3's, so asking for that kind is what reaches the bad address.
    EXPECT_THROW(set_kind(3, 1.0f), FatalError);
    // This address is kind 1's case, entered directly instead of through the table.
    EXPECT_THROW(call_at(0x08A1D988, {REC}), FatalError);
}

TEST_F(FormationTest, SpotsAndTheNearSpotTest) {
    set_kind(4, 1.0f);
    put_vec(CENTRE, 10.0f, 3.0f, -4.0f);
    // A spot's direction is its own angle plus the heading. Here 8 - 8 = 0, so the whole distance
    // goes into z: -4 + 6 = 2.
    wrf(HEADING, -entry::formation_k4_angle_1.get());  // spot 1 straight along +z
    // A record has spots 0 to 4, so 5 is the first index refused, and the largest word must not
    // pass as -1.
    for (const u32 i : {5u, 0xFFFFFFFFu}) {
        put_vec(IO, 7.0f, 7.0f, 7.0f);
        EXPECT_EQ(gcall<entry::member_formation_spot>(ctx, REC, i, IO, CENTRE, HEADING), 0u);
        EXPECT_EQ(rdf(IO), 7.0f) << "untouched";
    }
    EXPECT_EQ(gcall<entry::member_formation_spot>(ctx, REC, 1u, IO, CENTRE, HEADING), 1u);
    const float d = entry::formation_k4_dist_a.get();
    // The expected x uses the same sine function, so the comparison holds exactly whatever it
    // returns for 0.
    EXPECT_EQ(rdf(IO), 10.0f + d * vq::sin_q(0.0f));
    EXPECT_EQ(rdf(IO + 4), 3.0f) << "the centre's y";
    EXPECT_EQ(rdf(IO + 8), -4.0f + d);
    // Kind 0's spot 0 is the centre itself.
    set_kind(0, 1.0f);
    EXPECT_EQ(gcall<entry::member_formation_spot>(ctx, REC, 0u, IO, CENTRE, HEADING), 1u);
    EXPECT_EQ(rdf(IO), 10.0f);
    EXPECT_EQ(rdf(IO + 8), -4.0f);

    // The near-spot test: one primary spot at the centre, spread 2; only a slope inside the
    // band turns the heading.
    set_kind(6, 1.0f);
    // Clearing the distance puts the one primary spot on the centre whatever kind 6 stored, so the
    // heading cannot move it.
    put_word(REC + member_formation::spot_distance(0), 0);
    set(REC, member_formation::spread, 2.0f);
    entry::formation_level_low.set(-0.5f);
    entry::formation_level_high.set(0.5f);
    // A direction with y = 0 lies inside the band from -0.5 to 0.5.
    put_vec(DIR, 0.0f, 0.0f, 1.0f);
    struct Near {
        float x;
        u32 want;
    } nears[] = {{11.9f, 1}, {12.0f, 0}, {8.5f, 1}, {7.0f, 0}};
    // Only x differs from the centre's 10: 11.9 is 1.9 away and passes, 12.0 is exactly the spread
    // of 2 and fails, 8.5 is 1.5 away and passes, 7.0 is 3 away and fails.
    for (const Near& n : nears) {
        put_vec(IO, n.x, 3.0f, -4.0f);
        EXPECT_EQ(gcall<entry::formation_point_at_slot>(ctx, REC, IO, CENTRE, DIR), n.want) << n.x;
    }
    set(REC, member_formation::primary, 0u);
    // The point sits on the centre itself, so the missing primary spot is the one reason left to
    // refuse it.
    put_vec(IO, 10.0f, 3.0f, -4.0f);
    EXPECT_EQ(gcall<entry::formation_point_at_slot>(ctx, REC, IO, CENTRE, DIR), 0u) << "no primary spot";
}

TEST_F(FormationTest, PickPointOnANodeGraph) {
    run([&](CpuContext& c) {
        // One node of radius 2 around (0, 0, 10).
        Node n{0.0f, 0.0f, 10.0f, 4, 0, {}};
        n.links.push_back({0, 0, 1});
        load_graph(c, {n});
        // The reach is compared with a squared distance, so 1000 allows a little over 31 units.
        entry::formation_pick_reach2.set(1000.0f);
        entry::formation_rng_scale.set(1.0f / 2147483648.0f);
        // Three spots straight along +z at distances 10, 30 and 10.5: primary 2, extra 1.
        wrf(HEADING, 0.0f);
        put_vec(CENTRE, 0.0f, 0.0f, 0.0f);
        // All angles are 0 and the centre is the origin, so a spot's distance is also its z. The
        // node covers z from about 8 to 12 on this axis, which decides which spots fit.
        const auto spots = [&](float d0, float d1, float d2, u32 primary, u32 extra, float spread) {
            for (u32 i = 0; i < 5; ++i) put_word(REC + member_formation::spot_angle(i), 0);
            wrf(REC + member_formation::spot_distance(0), d0);
            wrf(REC + member_formation::spot_distance(1), d1);
            wrf(REC + member_formation::spot_distance(2), d2);
            set(REC, member_formation::primary, primary);
            set(REC, member_formation::extra, extra);
            set(REC, member_formation::spread, spread);
        };
        // IO carries the starting point in and the picked point out, so it is written afresh for
        // each pick; otherwise an earlier result would become the next start.
        const auto pick = [&](float z) {
            put_vec(IO, 0.0f, 0.0f, z);
            return gcall<entry::member_formation_pick_point>(c, REC, IO, CENTRE, HEADING);
        };
        set(entry::rng_main, game_rng::a, 1u);
        set(entry::rng_main, game_rng::b, 2u);
        spots(30.0f, 10.0f, 10.5f, 2, 1, 0.0f);
        // From z = 25, spot 0 at 30 is 5 away and spot 1 at 10 is 15 away. The nearer one is
        // passed over because no node holds it, and 15 * 15 = 225 is still below the reach.
        EXPECT_EQ(pick(25.0f), 1u) << "spot 0 is nearer but outside every node";
        EXPECT_EQ(rdf(IO + 8), 10.0f) << "spread 0: the spot itself";
        // One draw sets a to (a << 16) + (a >> 16) + b and then adds the new a to b. From (1, 2)
        // that gives a = 65538 and b = 65540; the next a is 131072 + 1 + 65540 = 196613, the first
        // term having wrapped at 32 bits.
        EXPECT_EQ(get(entry::rng_main, game_rng::a), 196613u) << "one spread try, two draws from (1, 2)";
        spots(30.0f, 40.0f, 10.5f, 2, 1, 0.0f);
        // Spots 0 and 1 at 30 and 40 lie outside the node, so the search goes on to the extra
        // spot, which is stored right after the primary ones.
        EXPECT_EQ(pick(25.0f), 1u) << "no primary spot fits: the extra one";
        EXPECT_EQ(rdf(IO + 8), 10.5f);
        spots(30.0f, 40.0f, 50.0f, 2, 1, 0.0f);
        EXPECT_EQ(pick(25.0f), 0u);
        EXPECT_EQ(rdf(IO + 8), 25.0f) << "nothing taken: the point stays";
        spots(10.0f, 10.5f, 0.0f, 0, 2, 0.0f);
        // Both extra spots, at 10 and 10.5, lie inside the node, so the primary count of 0 alone
        // stops the pick.
        EXPECT_EQ(pick(25.0f), 0u) << "no primary spots: no pick, even with extra ones";
        entry::formation_pick_reach2.set(4.0f);
        spots(10.0f, 0.0f, 0.0f, 1, 0, 0.0f);
        // From 12 to 10 is 2, squared 4, which equals the reach; the limit itself is excluded.
        EXPECT_EQ(pick(12.0f), 0u) << "a squared distance not below the reach";
        // A huge spread: each try lands outside the node, and after three the spot is kept.
        entry::formation_pick_reach2.set(1000.0f);
        spots(10.0f, 0.0f, 0.0f, 1, 0, 1000.0f);
        set(entry::rng_main, game_rng::a, 0u);  // every draw 0: each try at (-R, -R) from the spot
        set(entry::rng_main, game_rng::b, 0u);
        // A generator holding (0, 0) stays at (0, 0), so all the tries land on the same far point.
        // The pick still succeeds, because the spot itself lies in the node.
        EXPECT_EQ(pick(12.0f), 1u);
        EXPECT_EQ(rdf(IO + 8), 10.0f);
    });
}

TEST_F(FormationTest, StaticInitialiserWritesTheColours) {
    // The scale multiplies whole colour levels, so the expected values are halves: 255 gives 127.5
    // and 47 gives 23.5.
    entry::formation_colour_scale.set(0.5f);
    call_at(entry::member_formation_statics_ctor.addr);
    EXPECT_EQ(rdf(entry::formation_colours), 40.0f);
    EXPECT_EQ(rdf(entry::formation_colours + 4), 54.0f);
    EXPECT_EQ(rdf(entry::formation_colours + 20), 23.5f);
    EXPECT_EQ(rdf(entry::formation_colours + 44), 127.5f);
    // Each pair differs from (1, 0xFFFF) in one word, and neither may write the colours. The first
    // colour is cleared beforehand so that a write would show.
    for (const auto& [a0, a1] : {std::pair{0u, 0xFFFFu}, std::pair{1u, 0u}}) {
        wrf(entry::formation_colours, 0.0f);
        gcall<entry::member_formation_statics>(ctx, a0, a1);
        EXPECT_EQ(rdf(entry::formation_colours), 0.0f) << a0 << " " << a1;
    }
}
}  // namespace
