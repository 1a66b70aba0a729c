// One area hit over the walked table: the falloff with distance, the edge of the reach, a box that
// holds the centre, the ray beyond the ray-free reach, the source's team sparing its own, the
// direct target, hits held back for the pass, and the arguments that would divide by 0 or spread
// NaN doing nothing.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "tests/players/area_hit_target.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace players_area_hits_unit_test {
namespace {
constexpr u32 CENTRE = 0x09000000u, DIR = 0x09000010u, RECORD = 0x09000100u;
constexpr u32 T1 = 0x09010000u, T2 = 0x09011000u;
constexpr u32 NONE = 999, SOURCE = 70, INSTIGATOR = 71, CAUSE = 0xCA05E, DETAIL = 0xDE7A11;

struct Hit {
    u32 obj, cause, instigator, source, detail;
    float amount;
    u8 held_back;
};
std::vector<Hit> g_hits;
void record_hit(CpuContext& c, u32) {
    const u32 h = c.a1();
    g_hits.push_back({c.a0(), rd32(h), rd32(h + 4), rd32(h + 8), rd32(h + 24), rdf(h + 12), entry::vehicle_area_hit_busy.get()});
}

class AreaHits : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_hits.clear();
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::player_record_base_statics_ctor>(ctx);
        entry::area_hit_box_half.set(0.5f);
        entry::area_hit_ray_free_reach.set(5.0f);
        entry::area_hit_falloff.set(1.0f);
        entry::area_hit_direction_reach.set(100.0f);
        guest_fill(CENTRE, 0, 12);
        guest_fill(DIR, 0, 12);
    }
    u32 target(u32 at, u32 id, u16 type, float x) {
        return area_hit_target::place(ctx, [this](u32 a, GuestFn f) { register_double(a, f); }, at, id, type, x, 0.0f, 0.0f,
                                      &record_hit);
    }
    void apply(float soldier, float other, float radius, u32 direct = NONE) {
        gcall<entry::area_hits_apply>(ctx, CENTRE, NONE, INSTIGATOR, SOURCE, DETAIL, CAUSE, DIR, direct, soldier, other, radius);
    }
};

// Distance 3 or 4 lies inside the ray-free reach: (1 - (d/r)^2) of the amount for its kind. The
// edge itself, and a far object whose ray comes back without it, get nothing.
TEST_F(AreaHits, FalloffEdgeAndRay) {
    struct Case {
        const char* what;
        u16 type;
        float x;
        float expect;  // < 0: no hit
    } cases[] = {
        {"soldier at 3", 0x8005, 3.0f, 100.0f * (1.0f - 0.09f)},
        {"other at 4", 0x8007, 4.0f, 50.0f * (1.0f - 0.16f)},
        {"at the radius", 0x8007, 10.0f, -1.0f},
        {"beyond the ray-free reach, unseen", 0x8007, 7.0f, -1.0f},
    };
    u32 id = 100;
    for (const Case& k : cases) {
        g_hits.clear();
        const u32 obj = target(T1 + 0x2000 * (id - 100), id, k.type, k.x);
        apply(100.0f, 50.0f, 10.0f);
        if (k.expect < 0.0f) {
            EXPECT_TRUE(g_hits.empty()) << k.what;
        } else {
            ASSERT_EQ(g_hits.size(), 1u) << k.what;
            EXPECT_EQ(g_hits[0].obj, obj);
            EXPECT_FLOAT_EQ(g_hits[0].amount, k.expect) << k.what;
            EXPECT_EQ(g_hits[0].cause, CAUSE);
            EXPECT_EQ(g_hits[0].instigator, INSTIGATOR);
            EXPECT_EQ(g_hits[0].source, SOURCE);
            EXPECT_EQ(g_hits[0].detail, DETAIL);
            EXPECT_EQ(g_hits[0].held_back, 1u) << "hits land while the pass holds them back";
        }
        id_table_remove(ctx, entry::replicated_objects_by_id, obj, Flavour::id_vbase);
        ++id;
    }
    EXPECT_EQ(entry::vehicle_area_hit_busy.get(), 0u);
}

// A box that holds the centre: its size counted off the distance, then the full amount.
TEST_F(AreaHits, ACentreInsideTheBoxTakesTheFullAmount) {
    const u32 obj = target(T1, 100, 0x8007, 6.0f);
    area_hit_target::give_box(obj, {-7.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f});
    apply(100.0f, 50.0f, 10.0f);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_FLOAT_EQ(g_hits[0].amount, 50.0f);
}

// The source record's team spares targets of the same team, unless the target is the instigator
// or of no team; a direct target takes the unscaled amount once and is left out of the walk.
TEST_F(AreaHits, TeamRuleAndDirectTarget) {
    set(RECORD, oroot::id, SOURCE);
    wr32(RECORD + 132, 2);
    id_table_push(ctx, entry::all_objects_table, RECORD, SOURCE);
    const u32 same = target(T1, 100, 0x8005, 1.0f);
    wr32(same + 4, 2);
    apply(100.0f, 50.0f, 10.0f);
    EXPECT_TRUE(g_hits.empty());
    wr32(same + 4, 4);
    apply(100.0f, 50.0f, 10.0f);
    EXPECT_EQ(g_hits.size(), 1u);
    wr32(same + 4, 2);
    g_hits.clear();
    const u32 me = target(T2, INSTIGATOR, 0x8005, 1.0f);
    wr32(me + 4, 2);
    apply(100.0f, 50.0f, 10.0f);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(g_hits[0].obj, me);
    g_hits.clear();
    apply(100.0f, 50.0f, 10.0f, INSTIGATOR);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_FLOAT_EQ(g_hits[0].amount, 100.0f);
}

TEST_F(AreaHits, RadiusNotAboveZeroOrNonFiniteArgumentsDoNothing) {
    target(T1, 100, 0x8005, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float args[][3] = {{100.0f, 50.0f, 0.0f}, {100.0f, 50.0f, -1.0f}, {100.0f, 50.0f, nan}, {100.0f, 50.0f, inf},
                             {nan, 50.0f, 10.0f},   {100.0f, inf, 10.0f}};
    for (const auto& a : args) apply(a[0], a[1], a[2], 100);
    EXPECT_TRUE(g_hits.empty());
    EXPECT_EQ(entry::vehicle_area_hit_busy.get(), 0u);
    apply(100.0f, 50.0f, 10.0f);
    EXPECT_EQ(g_hits.size(), 1u);
}
}  // namespace
}  // namespace players_area_hits_unit_test
