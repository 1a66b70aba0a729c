// How a soldier judges targets: the hostility and remembered-target tests, the score of a
// candidate, the choice of a strike's target (kept target, best soldier, then four rays through
// the real object cast) and the pick that hands a soldier to the reply component.
#include <gtest/gtest.h>
#include <bit>
#include <map>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameplay/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/entities/vehicle/entries.h"
#include "game/replicated/base/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace soldier_targeting_unit_test {
namespace {
using namespace soldier;

// Objects laid out as soldiers (1108 bytes, the two virtual bases at their places) share one
// test class; a crate is a plain object whose one base serves as both; a probe stands for the
// crate in the object cast's list.
constexpr u32 OBJS = 0x09600000u, STRIDE = 0x800;
// The tables lie 0x1000 apart because SetUp fills 0x300 bytes upward from each and also writes
// words below the start of some, such as SVT - 16.
constexpr u32 SVT = 0x09680000u, RVT = 0x09681000u, CVT = 0x09682000u, PVT = 0x09683000u, COMP_VT = 0x09684000u;
constexpr u32 FN = 0x09690000u;  // the test classes' methods, 0x10 apart
// BODY + 0x40 doubles as the body without a shape: only the word at BODY + 16 is set, so the same
// field read from there is 0.
constexpr u32 ROT = 0x096A0000u, WEAPONS = 0x096A1000u, BODY = 0x096A2000u, COMPS = 0x096A3000u;
constexpr u32 CRATE = 0x096B0000u, PROBE = 0x096B1000u;
constexpr u32 CRATE_ROOT = 64;
constexpr u32 TRACKING_WEAPON = 0xDA0CAE3Bu;

struct Info {
    // The defaults matter because the answers below use the map's operator[], which creates a
    // missing entry: an object no test has described is on team 1, active, unarmed and has target
    // 999, the id that means none.
    u32 team = 1, weapon = 0, target = 999, active = 1;
    Vec3 pos{0.0f, 0.0f, 0.0f};
};
std::map<u32, Info> g_info;  // by object (a crate's root answers for the crate)
std::vector<u32> g_hits;     // what the probe's ray test reports, one entry per cast
std::vector<Vec3> g_dirs;
float g_origin_y = 0.0f, g_range = 0.0f;
// g_casts is also the read position in g_hits, so a test that scripts new hits has to set it back
// to 0.
u32 g_casts = 0, g_height_asks = 0;
float g_height_dy = 0.0f;
u32 g_height_bits = 0;

// Soldiers are 0x800 apart and use 1108 (0x454) bytes, which leaves room for the position scratch
// at 0x700 without touching a field.
u32 soldier_at(u32 i) { return OBJS + STRIDE * i; }
u32 pos_slot(u32 obj) { return obj + 0x700; }  // scratch inside each object for its position

void answer_team(CpuContext& c, u32) { c.v0() = g_info[c.a0()].team; }
// The position is returned by address. It is copied from g_info at each call, so moving an object
// takes only a change of its g_info entry.
void answer_position(CpuContext& c, u32) {
    vec3_put(pos_slot(c.a0()), g_info[c.a0()].pos);
    c.v0() = pos_slot(c.a0());
}
void answer_weapon(CpuContext& c, u32) { c.v0() = g_info[c.a0()].weapon; }
void answer_rotation(CpuContext& c, u32) { c.v0() = ROT; }
void answer_target(CpuContext& c, u32) { c.v0() = g_info[c.a0()].target; }
// On a soldier's replicated base: the soldier is that base less its offset.
void answer_active(CpuContext& c, u32) { c.v0() = g_info[c.a0() - REPLICATED_AT].active; }
// This method is reached through the crate's base, so the incoming address is CRATE + 64 and the
// offset has to come off before the lookup.
void answer_crate_active(CpuContext& c, u32) { c.v0() = g_info[c.a0() - CRATE_ROOT].active; }
// Both result registers are cleared because this is the filler for every slot without a method of
// its own, whether its caller reads an integer or a float.
void answer_zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void answer_one(CpuContext& c, u32) { c.v0() = 1; }
// The probe's ray test: the next scripted id becomes the hit.
void probe_ray_test(CpuContext& c, u32) {
    const u32 q = c.a1(), r = c.a2();
    g_dirs.push_back(Vec3{rdf(q + 12), rdf(q + 16), rdf(q + 20)});
    g_origin_y = rdf(q + 4);
    g_range = get(q, query::max_distance);
    // Past the end of the script the id is 0, a miss, so an empty list makes every ray miss.
    const u32 id = g_casts < g_hits.size() ? g_hits[g_casts] : 0u;
    ++g_casts;
    set(r, qresult::object_id, id);
    c.v0() = id != 0;
}
// The height difference arrives twice, as a float argument and as raw bits in a2. Both are
// recorded so that a test can check that they agree.
void comp_height(CpuContext& c, u32) {
    ++g_height_asks;
    g_height_bits = c.a2();
    g_height_dy = c.getf(12);
    c.v0() = 1;
}
// The aim is a flat direction of two floats; (1, 0) points along +x, unlike the +z that the
// identity rotation gives.
void comp_aim(CpuContext& c, u32) {
    wrf(c.a1(), 1.0f);
    wrf(c.a1() + 4, 0.0f);
}

class TargetingTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        // These globals outlive a fixture, so whatever an earlier test left in them has to go
        // before the next one starts.
        g_info.clear(), g_hits.clear(), g_dirs.clear();
        g_casts = g_height_asks = 0;
        // The filler goes in first and the real methods overwrite it below. The 0x300 bytes also
        // cover the second tables at CVT + 0x100 and PVT + 0x200.
        for (u32 n = 0; n < 0x300; n += 4) {
            put_word(SVT + n, FN), put_word(RVT + n, FN), put_word(CVT + n, FN), put_word(PVT + n, FN);
            put_word(COMP_VT + n, FN);
        }
        const std::pair<u32, GuestFn> fns[] = {{0x00, answer_zero},   {0x10, answer_team},   {0x20, answer_position},
                                               {0x30, answer_weapon}, {0x40, answer_rotation}, {0x50, answer_target},
                                               {0x60, answer_active}, {0x70, answer_crate_active}, {0x80, answer_one},
                                               {0x90, probe_ray_test}, {0xA0, comp_height}, {0xB0, comp_aim}};
        for (auto [off, fn] : fns) register_double(FN + off, fn);
        for (u32 vt : {SVT, CVT}) put_word(vt + 88, FN + 0x10);
        put_word(SVT + 316, FN + 0x20), put_word(CVT + 316, FN + 0x20);
        put_word(SVT + 472, FN + 0x30);
        put_word(SVT + 312, FN + 0x40), put_word(SVT + 104, FN + 0x40);
        put_word(SVT + 348, FN + 0x50);
        put_word(SVT + 116, FN + 0x80);  // usable
        put_word(RVT + 56, FN + 0x60);
        // The words below a table's start give the distance from the object to its virtual bases.
        // For the crate both are 64, so either conversion lands on the same base.
        put_word(SVT - 16, REPLICATED_AT), put_word(SVT - 12, MODEL_AT);
        put_word(CVT - 16, CRATE_ROOT), put_word(CVT - 12, CRATE_ROOT);
        put_word(CVT + 0x100 + 56, FN + 0x70);  // on the crate's base, which has a table of its own
        // With the identity rotation a soldier faces +z, so in the tests a target at positive z is
        // ahead and one at positive x is to the side.
        mat3_identity(ROT);
        set(BODY, Field<u32, 16>{}, 1u);  // a body with a shape

        // Round values keep the expected scores exact in a float. The keep score and the lift
        // differ (1.75 and 1.5) so that the ray test can tell which one set a direction's length.
        entry::soldier_default_range.set(10.0f);
        entry::soldier_height_limit.set(2.0f);
        entry::soldier_aim_forward.set(1.0f);
        entry::soldier_score_unit.set(1.0f);
        entry::soldier_keep_score.set(1.75f);
        entry::soldier_ray_lift.set(1.5f);
        entry::soldier_pick_score.set(3.0f);

        // The tables have to exist before soldier() or crate() files anything in them, so they are
        // built here and not in the helpers.
        gcall<entry::soldier_file_static_init_ctor>(ctx);  // the soldier table, as the start-up makes it
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);      // the object id table
        gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the table the remembered target is found in
        id_table_init(ctx, entry::object_list, 2);
    }
    static void mat3_identity(u32 m) {
        for (u32 i = 0; i < 9; ++i) wrf(m + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    }
    // Soldier i with object id 100 + i at `pos`, filed in the soldier table.
    u32 soldier(u32 i, Vec3 pos, u32 team = 1, bool file = true) {
        // A second call for the same i wipes the object and builds it afresh. In g_info only the
        // position, team and active flag are reset; weapon and target keep what a test gave them.
        const u32 s = soldier_at(i);
        guest_fill(s, 0, STRIDE);
        put_word(s, SVT);
        put_word(s + REPLICATED_AT, RVT);
        set(s + REPLICATED_AT, oroot::id, 100 + i);
        set(s + REPLICATED_AT, oroot::type_id, u16{TYPE_ID});
        set(s, health, 50.0f);
        put_word(s + 40, BODY);
        g_info[s].pos = pos;
        g_info[s].team = team;
        g_info[s].active = 1;
        if (!file) return s;
        // The two tables serve different lookups: selection walks the first for candidates, while
        // the second turns an id reported by a ray into an object.
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, s);
        id_table_insert(ctx, entry::object_id_table, s, Flavour::id_vbase);
        return s;
    }
    // The record is only filled in here; a soldier carries it once the caller stores the address
    // in g_info. Reusing the same i overwrites the earlier weapon.
    u32 weapon(u32 i, float range, u32 kind = 0) {
        const u32 w = WEAPONS + 0x100 * i;
        wr32(w + 40, kind);
        wrf(w + 128, range);
        return w;
    }
    // A crate of team `team` under `id` in the object table, and the probe the cast reaches.
    void crate(u32 id, u32 team) {
        guest_fill(CRATE, 0, 0x200);
        put_word(CRATE, CVT);
        put_word(CRATE + CRATE_ROOT, CVT + 0x100);
        put_word(CRATE + 40, BODY);
        set(CRATE + CRATE_ROOT, oroot::id, id);
        wrf(CRATE + CRATE_ROOT + 84, 10.0f);
        g_info[CRATE].team = team;
        g_info[CRATE].active = 1;
        id_table_insert(ctx, entry::object_id_table, CRATE, Flavour::id_vbase);
        guest_fill(PROBE, 0, 0x100);
        put_word(PROBE, PVT);
        // The probe's base lies 0x80 in and carries its id and a second table, which holds the
        // answer to whether it takes ray queries.
        put_word(PVT - 12, 0x80);
        put_word(PROBE + 0x80, PVT + 0x200);
        set(PROBE + 0x80, oroot::id, 5000);
        put_word(PVT + 0x200 + VT_TAKES_RAY_QUERIES.bytes, FN + 0x80);
        put_word(PVT + VT_SIM_RAY_TEST.bytes, FN + 0x90);
        // The crate is filed by id only and the probe in the cast's list only. A ray therefore
        // meets the probe, which reports a scripted id, and that id leads to the crate.
        id_table_insert(ctx, entry::object_list, PROBE, Flavour::shared);
    }
    // The score comes back in the float register f0, so the call's integer result is ignored.
    float score(u32 s, u32 t) {
        gcall<entry::soldier_target_score>(ctx, s, t);
        return ctx.getf(0);
    }
    // The count of walks in progress over the soldier table; it must be back at 0 after a
    // selection, whichever way that ended.
    u32 walks() { return get(u32{entry::lod_entity_table}, idtab::walks); }
};

TEST_F(TargetingTest, HostilityNeedsAnotherTeamOrTeamFourALiveShapedBodyAndAnotherId) {
    const u32 s = soldier_at(0), o = soldier_at(1);
    struct Case {
        const char* what;
        void (*change)(u32 o);
        u32 want;
    };
    const Case cases[] = {
        {"another team", [](u32) {}, 1},
        {"the same team", [](u32 o) { g_info[o].team = 1; }, 0},
        {"both of team 4", [](u32 o) { g_info[o].team = 4, g_info[soldier_at(0)].team = 4; }, 1},
        {"inactive", [](u32 o) { g_info[o].active = 0; }, 0},
        {"no body", [](u32 o) { wr32(o + 40, 0); }, 0},
        {"a body without a shape", [](u32 o) { wr32(o + 40, BODY + 0x40); }, 0},
        {"health exactly 0", [](u32 o) { set(o, health, 0.0f); }, 0},
        {"being removed", [](u32 o) { set(o + REPLICATED_AT, oroot::flags, get(o + REPLICATED_AT, oroot::flags) | oroot::REMOVING); }, 0},
        {"the same id", [](u32 o) { set(o + REPLICATED_AT, oroot::id, 100u); }, 0},
    };
    // Both soldiers are rebuilt for each case and one condition is changed, so a 0 has a single
    // cause. They stay unfiled, since rebuilding them filed would insert the same objects
    // repeatedly.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        soldier(0, {0, 0, 0}, 1, false);
        soldier(1, {0, 0, 5}, 2, false);
        k.change(o);
        EXPECT_EQ(gcall<entry::soldier_is_hostile_target>(ctx, s, o), k.want);
    }
    EXPECT_EQ(gcall<entry::soldier_is_hostile_target>(ctx, s, s), 0u) << "never itself";
}

TEST_F(TargetingTest, RememberedTargetNeedsTheTrackingWeaponAndAnEnemyOutsideTeamFour) {
    const u32 s = soldier(0, {0, 0, 0}), t = soldier(1, {0, 0, 5}, 2);
    // The remembered id is looked up in this table, not in the soldier table, so the target is
    // filed here as well; 101 below is soldier 1.
    id_table_insert(ctx, entry::vehicle_state_table, t, Flavour::id_vbase);
    EXPECT_EQ(gcall<entry::soldier_target_valid>(ctx, s), 0u) << "999: none";
    set(s, id640, 101u);
    EXPECT_EQ(gcall<entry::soldier_target_valid>(ctx, s), 0u) << "no weapon";
    g_info[s].weapon = weapon(0, 10.0f, 0x1234u);
    EXPECT_EQ(gcall<entry::soldier_target_valid>(ctx, s), 0u) << "another kind of weapon";
    g_info[s].weapon = weapon(0, 10.0f, TRACKING_WEAPON);
    EXPECT_EQ(gcall<entry::soldier_target_valid>(ctx, s), 1u);
    g_info[t].team = 1;
    EXPECT_EQ(gcall<entry::soldier_target_valid>(ctx, s), 0u) << "the same team";
    g_info[t].team = 4, g_info[s].team = 4;
    EXPECT_EQ(gcall<entry::soldier_target_valid>(ctx, s), 0u) << "team 4 is never valid here";
    g_info[s].team = 1;
    EXPECT_EQ(gcall<entry::soldier_target_valid>(ctx, s), 0u) << "nor against another team";
    // Back to a plain enemy, so that the removing flag alone accounts for the next 0.
    g_info[t].team = 2;
    set(t + REPLICATED_AT, oroot::flags, get(t + REPLICATED_AT, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::soldier_target_valid>(ctx, s), 0u) << "listed but leaving: absent";
}

// The expected scores fit 2 + the cosine of the facing angle + 1 - (flat distance / range)
// squared. Ahead at 5 of 10 gives 2 + 1 + 0.75 = 3.75, behind gives 2 - 1 + 0.75 = 1.75, and a
// range of 20 gives 3 + 0.9375. Height only has to stay within 2: straight below, the flat
// distance and the facing term are both 0, hence 3.0.
TEST_F(TargetingTest, ScoreGrowsWithFacingAndClosenessAndIsZeroOutsideTheRules) {
    const u32 s = soldier(0, {0, 0, 0});
    struct Case {
        const char* what;
        Vec3 at;
        u32 team;
        float range;  // 0: no weapon
        float want;
    };
    const Case cases[] = {
        {"ahead", {0, 0, 5}, 2, 0, 3.75f},
        {"behind", {0, 0, -5}, 2, 0, 1.75f},
        {"to the side", {5, 0, 0}, 2, 0, 2.75f},
        {"exactly at the default range", {0, 0, 10}, 2, 0, 3.0f},
        {"just beyond it", {0, 0, 10.01f}, 2, 0, 0.0f},
        {"the weapon's own range", {0, 0, 5}, 2, 20.0f, 3.9375f},
        {"straight below within the band", {0, -2, 0}, 2, 0, 3.0f},
        {"too far below", {0, -2.5f, 0}, 2, 0, 0.0f},
        {"too far above", {0, 2.5f, 5}, 2, 0, 0.0f},
        {"not hostile", {0, 0, 5}, 1, 0, 0.0f},
    };
    for (u32 i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.what);
        const u32 t = soldier(1 + i, k.at, k.team);
        // The weapon is set for every case, as otherwise the range of 20 would carry over into the
        // cases after it.
        g_info[s].weapon = k.range > 0.0f ? weapon(0, k.range) : 0u;
        EXPECT_FLOAT_EQ(score(s, t), k.want);
    }
    gcall<entry::soldier_weapon_range>(ctx, s);
    EXPECT_EQ(ctx.getf(0), 10.0f) << "no weapon: the default";
}

TEST_F(TargetingTest, TheRunningComponentDecidesTheHeightRuleAndTheAim) {
    // The target is 5 to the side and 5 below, so the height difference is 0 - (-5) = 5, past the
    // limit of 2.
    const u32 s = soldier(0, {0, 0, 0}), t = soldier(1, {5, -5, 0}, 2);
    EXPECT_EQ(score(s, t), 0.0f) << "5 above it, no component: out of the band";
    set(s, controllable::components, COMPS);
    set(COMPS, compholder::current, COMPS + 0x100);
    put_word(COMPS + 0x100, COMP_VT);
    // Slot 92 takes over the height rule and slot 96 the aim. Along +x the target is straight
    // ahead at flat distance 5, so it scores 3.75; facing +z it would have been 2.75.
    put_word(COMP_VT + 92, FN + 0xA0), put_word(COMP_VT + 96, FN + 0xB0);
    EXPECT_FLOAT_EQ(score(s, t), 3.75f) << "the component accepts the height and aims along +x";
    EXPECT_EQ(g_height_dy, 5.0f);
    EXPECT_EQ(g_height_bits, std::bit_cast<u32>(5.0f));
}

TEST_F(TargetingTest, SelectionKeepsTheTargetAtTheThresholdButTakesANewOneOnlyAboveIt) {
    const u32 s = soldier(0, {0, 0, 0});
    const u32 behind = soldier(1, {0, 0, -5}, 2);  // scores exactly 1.75, the threshold
    g_info[s].target = 101;
    EXPECT_EQ(gcall<entry::soldier_select_target>(ctx, s, 1u), behind) << "kept at exactly the threshold";
    g_info[s].target = 999;
    EXPECT_EQ(gcall<entry::soldier_select_target>(ctx, s, 1u), 0u) << "a new one at the threshold is not taken";
    EXPECT_EQ(g_casts, 0u) << "soldiers only: no ray";
    // At distance 8 the score is 3 + 1 - 0.64 = 3.36 and at 4 it is 3.84, so the closer one wins
    // although both pass the threshold.
    const u32 ahead = soldier(2, {0, 0, 8}, 2), closer = soldier(3, {0, 0, 4}, 2);
    EXPECT_EQ(gcall<entry::soldier_select_target>(ctx, s, 0x100u), closer) << "only the flag's low byte counts";
    (void)ahead;
    EXPECT_EQ(walks(), 0u);
}

TEST_F(TargetingTest, RaysGoOnPastSoldiersAndFriendsAndStopAtAnUnknownId) {
    const u32 s = soldier(0, {1, 2, 3});
    // With no soldier scoring, selection falls through to the rays. The weapon's range of 30 does
    // not reach this one, yet its id 101 can still be reported as a hit.
    soldier(1, {0, 0, -50}, 2);  // out of range: scores 0
    g_info[s].weapon = weapon(0, 30.0f);
    crate(700, 2);
    struct Case {
        const char* what;
        std::vector<u32> hits;
        u32 crate_team;
        u32 want, casts;
    };
    const Case cases[] = {
        {"nothing hit", {0, 0, 0, 0}, 2, 0, 4},
        {"a soldier, then the crate", {101, 700}, 2, CRATE, 2},
        {"a friendly crate goes on", {700, 700, 700, 700}, 1, 0, 4},
        {"an id nobody has ends it", {0, 999, 700}, 2, 0, 2},
        {"the crate on the last ray", {0, 0, 0, 700}, 2, CRATE, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Clearing the directions for each case leaves those of the last one, which casts all four
        // rays, for the checks after the loop.
        g_hits = k.hits, g_casts = 0, g_dirs.clear();
        g_info[CRATE].team = k.crate_team;
        EXPECT_EQ(gcall<entry::soldier_select_target>(ctx, s, 0u), k.want);
        EXPECT_EQ(g_casts, k.casts);
        EXPECT_EQ(walks(), 0u) << "the walk counter is down on every way out";
    }
    ASSERT_EQ(g_dirs.size(), 4u);
    // Ahead and aside by the keep score's length, then aside and ahead by the lift's.
    const Vec3 want[] = {{0, 0, 1.75f}, {1.75f, 0, 0}, {1.5f, 0, 0}, {0, 0, 1.5f}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(g_dirs[i].x, want[i].x) << i;
        EXPECT_EQ(g_dirs[i].y, want[i].y) << i;
        EXPECT_EQ(g_dirs[i].z, want[i].z) << i;
    }
    // The soldier's feet are at y = 2 and the lift is 1.5.
    EXPECT_EQ(g_origin_y, 3.5f) << "lifted above the feet";
    EXPECT_EQ(g_range, 30.0f) << "as far as the weapon reaches";
}

TEST_F(TargetingTest, PickHandsOnlyAComponentSoldierAboveTheThresholdToTheReply) {
    // The reply is the paired strike's request, which draws the game's generator once: the draws
    // tell whether it ran.
    const auto draws = [] { return std::make_pair(rd32(entry::rng_main), rd32(entry::rng_main + 4)); };
    // Seeding comes before the first snapshot, as it would otherwise change the words that draws()
    // compares.
    gcall<entry::mathconst_static_init_call>(ctx);  // the start-up step that seeds it
    const u32 s = soldier(0, {0, 0, 0});
    set(s, controllable::control_flags, controllable::LOCAL_CONTROL);
    // At distance 2 this one scores 3.96 against 3.75 for the busy soldier at 5, so picking by
    // score alone would choose it.
    const u32 bare = soldier(1, {0, 0, 2}, 2);  // the best score, but nothing running
    const u32 busy = soldier(2, {0, 0, 5}, 2);
    (void)bare;
    auto before = draws();
    gcall<entry::soldier_edge_action>(ctx, s);
    EXPECT_EQ(draws(), before) << "no soldier with a running component";
    set(busy, controllable::components, COMPS);
    set(COMPS, compholder::current, COMPS + 0x100);
    put_word(COMPS + 0x100, COMP_VT);
    put_word(COMP_VT + 76, FN + 0x80);
    gcall<entry::soldier_edge_action>(ctx, s);
    EXPECT_NE(draws(), before);
    before = draws();
    // The busy soldier scores exactly 3.75, which passed the earlier threshold of 3.0.
    entry::soldier_pick_score.set(3.75f);
    gcall<entry::soldier_edge_action>(ctx, s);
    EXPECT_EQ(draws(), before) << "a score equal to the threshold is not enough";
    set(s, state_flags, FLAG_13);
    // A threshold of 0 rules out the score as the reason for the refusal, leaving only the state
    // bit.
    entry::soldier_pick_score.set(0.0f);
    gcall<entry::soldier_edge_action>(ctx, s);
    EXPECT_EQ(draws(), before) << "bit 13 of the state word: no pick";
    EXPECT_EQ(walks(), 0u);
}
}  // namespace
}  // namespace soldier_targeting_unit_test
