// The hitscan shots on the shot fixture's carrier, with the real ray casts, effect registry and
// view records: which view the shot looks through and that the previous one comes back, where a
// miss ends, the tracer that is drawn there, and its colour. The carrier has no model, so its
// muzzle is its position, pointing along the image's upright frame. Each impact is seen by the
// live effect it plays where it landed.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "game/effects/impacts/entries.h"
#include "game/gameplay/entries.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/placed.h"
#include "game/players/ref_slot.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/object_message_log.h"
#include "tests/support/real_impact_fx.h"
#include "tests/weapons/weapon_shots.h"

namespace weapons_weapon_hitscan_unit_test {
namespace {
using namespace weapon;
using namespace weapon_shots;

constexpr u32 RECORD = 284;
constexpr u32 IMPACT_NAME = 0x084AFBE2u;
constexpr u32 REGISTRY_STREAM = 0x09B80000u, REGISTRY_FILE = 0x09B81000u;
// What the impact routine is handed, where a test keeps a double at it.
struct Impact {
    Vec3 at;
    i32 surface;
    u32 kind;
};
std::vector<Impact> g_impacts;
constexpr Vec3 MUZZLE{1.0f, 2.0f, 3.0f};

class Hitscan : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        // The muzzle: the carrier's position, the image's upright frame and a direction of length 1.
        vec3_put(CARRIER + POSITION_AT, MUZZLE);
        const float upright[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        u32 words[9];
        std::memcpy(words, upright, sizeof words);
        image_table_put(entry::mat3_identity, words, 9);
        image_f(entry::weapon_muzzle_length, 1.0f);
        // The impacts are real: the shots' impact name is a live effect, which each impact plays
        // where it landed.
        real_impact_fx::start(ctx, {IMPACT_NAME}, REGISTRY_STREAM, REGISTRY_FILE);
        impacts_clear();
        // Two views; the second is current. The first looks along x from (0, 10, 0).
        entry::view_count.set(2);
        view_put(0, Vec3{0.0f, 10.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f});
        view_put(1, Vec3{0.0f, 20.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
        entry::view_index.set(1);
        entry::view_current.set(entry::view_records + RECORD);
        image_f(entry::tracer_colour_scale, 0.5f);
        image_f(entry::tracer_alpha, 0.75f);
        // The definition's texture (the shot pool's default one, loaded as a bank) and its bank
        // index before the first look-up.
        const u32 def_words[2] = {shot_pool::DEFAULT_TEXTURE, 0xFFFFFFFFu};
        image_table_put(entry::tracer_segment_def + fxdef::texture_key.offset, def_words, 2);
        weapon_test::ready_weapon(W, CARRIER, 0x084AFBE2u);
        set(W, range, 50.0f);
        set(W, tracer_width, 0.5f);
        set(W, tracer_life, 2.0f);
        set(W, tracer_colour, 0x00FF4020u);
        set(W, counter, 2);
    }
    // The impacts since the last clear, as the effects they made.
    std::vector<real_impact_fx::Impact> impacts() { return real_impact_fx::impacts(ctx, impacts_from_); }
    void impacts_clear() { impacts_from_ = real_impact_fx::mark(); }
    u32 impacts_from_ = 0;
    static void view_put(u32 i, Vec3 at, Vec3 look) {
        const u32 r = entry::view_records + RECORD * i;
        vec3_put(r, at);
        wrf(r + 20, look.x);
        wrf(r + 32, look.y);
        wrf(r + 44, look.z);
    }
    // The newest segment's start and end.
    std::pair<Vec3, Vec3> last_segment() {
        const u32 n = entry::fxreg_count.get();
        EXPECT_GT(n, 0u);
        const u32 e = rd32(entry::fxreg_slots + 4 * (n - 1));
        const u32 out = S + 0x9000;
        gcall<entry::fxreg_entry_end_point>(ctx, out, e);
        EXPECT_EQ(get(e, fxent::fade_rate), 2.0f) << "the segment takes the weapon's tracer life";
        return {vec3_at(e + fxent::ORIGIN), vec3_at(out)};
    }
    static void expect_near(Vec3 a, Vec3 b) {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }
};

TEST_F(Hitscan, AMissEndsAtTheRangeAndTheViewComesBack) {
    // The plain shot from the muzzle (the carrier is not steered here).
    gcall<entry::weapon_fire_hitscan>(ctx, W, 0x084AFBE2u, 0u);
    ASSERT_EQ(impacts().size(), 1u);
    expect_near(impacts()[0].at, Vec3{1.0f, 2.0f, 53.0f});
    auto [from, to] = last_segment();
    expect_near(from, MUZZLE);  // the tracer starts at the attachment point: the carrier
    expect_near(to, Vec3{1.0f, 2.0f, 53.0f});
    EXPECT_EQ(get(W, counter), 1);
    EXPECT_EQ(entry::view_index.get(), 1u);
    EXPECT_EQ(entry::view_current.get(), entry::view_records + RECORD);
    // Steered here, both shots look through the view of the carrier's player: with no such
    // player, view 0.
    set(CARRIER, carrier_view::control_flags, controllable::LOCAL_CONTROL);
    for (const bool assisted : {false, true}) {
        SCOPED_TRACE(assisted);
        impacts_clear();
        if (assisted)
            gcall<entry::weapon_fire_hitscan_autoaim>(ctx, W);
        else
            gcall<entry::weapon_fire_hitscan>(ctx, W, 0x084AFBE2u, 0u);
        ASSERT_EQ(impacts().size(), 1u);
        expect_near(impacts()[0].at, Vec3{50.0f, 10.0f, 0.0f});
        expect_near(last_segment().second, Vec3{50.0f, 10.0f, 0.0f});
        EXPECT_EQ(entry::view_index.get(), 1u) << "the previous view is current again";
        EXPECT_EQ(entry::view_current.get(), entry::view_records + RECORD);
    }
    // The assisted shot of a carrier steered elsewhere aims from the muzzle.
    set(CARRIER, carrier_view::control_flags, 0u);
    impacts_clear();
    gcall<entry::weapon_fire_hitscan_autoaim>(ctx, W);
    ASSERT_EQ(impacts().size(), 1u);
    expect_near(impacts()[0].at, Vec3{1.0f, 2.0f, 53.0f});
}

TEST_F(Hitscan, TheTracerTakesTheWeaponsColourWithoutItsAlpha) {
    std::vector<u32> defs[2];
    for (const u32 colour : {0x00FF4020u, 0xFFFF4020u}) {
        set(W, tracer_colour, colour);
        gcall<entry::weapon_fire_hitscan>(ctx, W, 0x084AFBE2u, 0u);
        for (u32 off = 0; off < fxdef::size; off += 4) defs[colour >> 31].push_back(rd32(entry::tracer_segment_def + off));
    }
    EXPECT_EQ(defs[0], defs[1]);
    const u32 d = entry::tracer_segment_def;
    EXPECT_EQ(get(d, fxdef::width_live), 0.5f);
    EXPECT_EQ(get(d, fxdef::width_dead), 0.5f);
    const float want[4][4] = {{127.5f, 32.0f, 16.0f, 0.75f}, {127.5f, 32.0f, 16.0f, 0.75f}, {127.5f, 32.0f, 16.0f, 0.0f}, {127.5f, 32.0f, 16.0f, 0.0f}};
    const u32 keys[4] = {fxdef::COLOUR_A_LIVE, fxdef::COLOUR_B_LIVE, fxdef::COLOUR_A_DEAD, fxdef::COLOUR_B_DEAD};
    for (u32 k = 0; k < 4; ++k)
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(d + keys[k] + 4 * i), want[k][i]) << k << " " << i;
    EXPECT_NE(get(d, fxdef::bank_index), -1) << "the bank index was looked up once";
}

// ---- Hits ---------------------------------------------------------------------------------------
// What the rays meet: round bodies placed in the object index, each under the id of the object
// it stands for, on a host that records the messages to the objects. The bodies' class is the
// test's own: its ray test meets the sphere, its bounds are the sphere's box.
namespace log = object_message_log;
struct Body {
    u32 id;
    Vec3 at;
    float radius;
    i32 word_a = 7, word_b = 8;  // the two index words a hit on it reports
};
constexpr u32 BODIES = S + 0xA000, BODY_SIZE = 0x40, BODY_VT = S + 0xB000, BODY_FN = S + 0xB400;
std::map<u32, Body> g_bodies;

void body_ray_test(CpuContext& c, u32) {
    const Body& b = g_bodies[c.a0()];
    const u32 q = c.a1(), r = c.a2();
    const Vec3 o = vec3_at(q + query::origin), d = vec3_at(q + query::direction);
    const Vec3 oc = b.at - o;
    const float t = dot3(oc, d), miss = dot3(oc, oc) - t * t, r2 = b.radius * b.radius;
    c.v0() = 0;
    if (t < 0.0f || miss > r2) return;
    const float hit = t - std::sqrt(r2 - miss);
    if (!(hit < get(r, qresult::distance))) return;
    set(r, qresult::distance, hit);
    set(r, qresult::object_id, b.id);
    set(r, qresult::object_word_a, b.word_a);
    set(r, qresult::object_word_b, b.word_b);
    c.v0() = 1;
}
void body_bounds(CpuContext& c, u32) {
    const Body& b = g_bodies[c.a0()];
    const float r = b.radius;
    box_put(c.a1(), MinMaxBox{{b.at.x - r, b.at.y - r, b.at.z - r}, {b.at.x + r, b.at.y + r, b.at.z + r}});
}
void body_yes(CpuContext& c, u32) { c.v0() = 1; }
void body_zero(CpuContext& c, u32) { c.v0() = 0; }

constexpr u32 E1 = ENTITIES, E2 = ENTITIES + ENTITY_SIZE;
constexpr u32 E1_ID = 0x101, E2_ID = 0x102, WALL_ID = 0x300;  // E1 comes first in the walk

class HitscanHits : public Hitscan {
protected:
    void SetUp() override {
        Hitscan::SetUp();
        g_bodies.clear();
        log::host_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, 32);
        for (const u32 id : {TARGET_ID, E1_ID, E2_ID}) log::listen(ctx, id);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        wr32(BODY_VT - SHARED_ROOT_VBASE_BACK, 0);
        for (u32 off = 0; off < 0x100; off += 4) {
            wr32(BODY_VT + off, BODY_FN + off);
            register_double(BODY_FN + off, body_zero);
        }
        register_double(BODY_FN + VT_PLACED_RAY_TEST.bytes, body_ray_test);
        register_double(BODY_FN + VT_SIM_RAY_TEST.bytes, body_ray_test);
        register_double(BODY_FN + VT_PLACED_WRITE_BOUNDS.bytes, body_bounds);
        register_double(BODY_FN + VT_TAKES_RAY_QUERIES.bytes, body_yes);
        for (const u32 t : {u32{entry::object_id_table}, u32{entry::lod_entity_table}})
            if (get(t, idtab::buckets) == 0) id_table_init(ctx, t, 4);
        id_table_insert(ctx, entry::render_object_table, TARGET, Flavour::id_vbase);
        id_table_insert(ctx, entry::object_id_table, TARGET, Flavour::id_vbase);
        id_table_insert(ctx, entry::lod_entity_table, TARGET, LOD_ENTITY_FLAVOUR);
        for (const auto& [e, id] : {std::pair{E1, E1_ID}, std::pair{E2, E2_ID}}) {
            object_put(e, id, [this](u32 at, GuestFn fn) { register_double(at, fn); });
            obj(e).team = 2;
            id_table_insert(ctx, entry::lod_entity_table, e, LOD_ENTITY_FLAVOUR);
            id_table_insert(ctx, entry::object_id_table, e, Flavour::id_vbase);
        }
        image_f(entry::hitscan_pull_back, 1.0f);
        image_f(entry::aim_assist_score_base, 1.0f);
        image_f(entry::aim_assist_best_start, 1e30f);
        set(W, damage_soldier, 30.0f);
        set(W, damage_other, 40.0f);
        set(W, definition_key, 0xDEFu);
        set(W, aim_cone_cos, 0.8f);
    }
    // Body i placed (or moved: the index keeps one body per id, and a new frame refits it).
    void body(u32 i, u32 id, Vec3 at, float radius, i32 word_a = 7, i32 word_b = 8) {
        const u32 o = BODIES + BODY_SIZE * i;
        if (g_bodies.count(o) != 0) {
            g_bodies[o] = Body{id, at, radius, word_a, word_b};
            entry::frame_count.set(entry::frame_count.get() + 1);
            return;
        }
        guest_fill(o, 0, BODY_SIZE);
        wr32(o, BODY_VT);
        wr32(o + 4, id);
        wr32(o + 8, 7);  // a type id: the index's lists file an object by it
        g_bodies[o] = Body{id, at, radius, word_a, word_b};
        gcall<entry::placed_object_index_add>(ctx, o);
        entry::frame_count.set(entry::frame_count.get() + 1);  // the index takes the new body in
    }
    std::vector<log::Sent> damage() { return log::of_kind(0x8001); }
};

// This test alone notes what the impact routine is handed: the surface id of a shielded target's
// hit (10) and of a plain one (-1) name no id record either, so the real impact plays both alike.
TEST_F(HitscanHits, APlainHitPullsTheImpactBackAndHurtsOnlyHostileObjects) {
    g_impacts.clear();
    stand_in(entry::impact_fx_by_surface, [](CpuContext& c, u32) { g_impacts.push_back({vec3_at(c.a0()), (i32)c.a2(), c.a3()}); });
    // The target's body lies half a unit ahead of the muzzle: nearer than the pull-back.
    body(0, TARGET_ID, MUZZLE + Vec3{0.0f, 0.0f, 1.0f}, 0.5f);
    gcall<entry::weapon_fire_hitscan>(ctx, W, 0x084AFBE2u, 0u);
    ASSERT_EQ(g_impacts.size(), 1u);
    expect_near(g_impacts[0].at, MUZZLE);
    EXPECT_EQ(g_impacts[0].surface, -1);
    expect_near(last_segment().second, MUZZLE + Vec3{0.0f, 0.0f, 0.5f});  // the tracer ends where the ray did
    EXPECT_TRUE(damage().empty()) << "the carrier's own team";
    // With hits on the own team switched on, and a shielded target: damage and its action.
    entry::option_switch_a.set(1);
    obj(TARGET).shielded = 1;
    obj(TARGET).reacts = 1;
    set(W, hold_time, 1.0f);
    set(W, full_hold, 4.0f);
    set(W, strength_low, 2.0f);
    set(W, strength_high, 6.0f);
    image_f(entry::hitscan_hold_fraction_max, 1.0f);
    g_impacts.clear();
    gcall<entry::weapon_fire_hitscan>(ctx, W, 0x084AFBE2u, 0u);
    ASSERT_EQ(g_impacts.size(), 1u);
    EXPECT_EQ(g_impacts[0].surface, 10);
    const auto hurt = damage();
    ASSERT_EQ(hurt.size(), 1u);
    EXPECT_EQ(hurt[0].route, TARGET_ID);
    EXPECT_EQ(hurt[0].id, CARRIER_ID);
    EXPECT_EQ(hurt[0].words.at(0), 0xDEFu);
    EXPECT_EQ(hurt[0].words.at(1), CARRIER_ID);
    EXPECT_EQ(hurt[0].words.at(3), f2u(30.0f)) << "a soldier takes the soldier's damage";
    EXPECT_EQ(hurt[0].words.at(4), 8u);
    EXPECT_EQ(hurt[0].words.at(5), 7u);
    const auto acted = log::of_kind(0x8050);
    ASSERT_EQ(acted.size(), 1u);
    EXPECT_EQ(acted[0].words.at(1), 0xB4843A97u);
    EXPECT_EQ(acted[0].words.at(4), CARRIER_ID);
    EXPECT_EQ(acted[0].words.at(7), f2u(3.0f)) << "a quarter of the way to the full strength";
    // Another team needs no switch; a machine that does not steer the carrier sends nothing.
    entry::option_switch_a.set(0);
    obj(TARGET).team = 2;
    log::clear();
    gcall<entry::weapon_fire_hitscan>(ctx, W, 0x12345678u, 0u);
    EXPECT_EQ(damage().size(), 1u);
    EXPECT_TRUE(log::of_kind(0x8050).empty()) << "only the one kind acts on the soldier";
    set(W, flags, get(W, flags) & ~LOCAL);
    log::clear();
    gcall<entry::weapon_fire_hitscan>(ctx, W, 0x084AFBE2u, 0u);
    EXPECT_TRUE(log::g_sent.empty());
}

TEST_F(HitscanHits, AFarHitIsPulledBackByItsConstant) {
    body(0, TARGET_ID, MUZZLE + Vec3{0.0f, 0.0f, 10.5f}, 0.5f);
    gcall<entry::weapon_fire_hitscan>(ctx, W, 0x084AFBE2u, 0u);
    ASSERT_EQ(impacts().size(), 1u);
    expect_near(impacts()[0].at, MUZZLE + Vec3{0.0f, 0.0f, 9.0f});
}

TEST_F(HitscanHits, TheAimAssistTakesTheBestPlacedEntityItCanReach) {
    // Both entities off the ray's line (which meets nothing), inside the cone; the walk comes to
    // E1 first. Near is the better place, off the worse.
    const Vec3 near = MUZZLE + Vec3{1.0f, 0.0f, 10.0f}, off = MUZZLE + Vec3{3.0f, 0.0f, 10.0f};
    const Vec3 wall_at = MUZZLE + Vec3{0.5f, 0.0f, 5.0f};  // on the way to near only
    auto place = [&](Vec3 e1, Vec3 e2, bool wall) {
        obj(E1).aim_point = e1;
        obj(E2).aim_point = e2;
        body(0, E1_ID, e1, 0.5f);
        body(1, E2_ID, e2, 0.5f);
        body(2, WALL_ID, wall_at, wall ? 0.4f : 0.0f, 17, 18);  // a wall of no size stops nothing
    };
    auto shot = [&]() {
        impacts_clear();
        log::clear();
        gcall<entry::weapon_fire_hitscan_autoaim>(ctx, W);
        EXPECT_EQ(impacts().size(), 1u);
        return impacts().empty() ? Vec3{} : impacts()[0].at;
    };
    const Vec3 missed = MUZZLE + Vec3{0.0f, 0.0f, 50.0f};
    // E2 better placed, both reachable: E2, though E1 was taken first.
    place(off, near, false);
    expect_near(shot(), near);
    expect_near(last_segment().second, near);
    ASSERT_EQ(damage().size(), 1u);
    EXPECT_EQ(damage()[0].route, E2_ID);
    ASSERT_EQ(damage()[0].words.size(), 8u);
    EXPECT_EQ(damage()[0].words[4], 8u) << "the index words of the ray that reached E2";
    // E2 hidden: E1, taken first, stays the target; the hit's index words are those the last
    // ray left in the shared answer, the one the wall stopped.
    place(off, near, true);
    expect_near(shot(), off);
    ASSERT_EQ(damage().size(), 1u);
    EXPECT_EQ(damage()[0].route, E1_ID);
    ASSERT_EQ(damage()[0].words.size(), 8u);
    EXPECT_EQ(damage()[0].words[4], 18u);
    EXPECT_EQ(damage()[0].words[5], 17u);
    // E1 better placed but hidden: it still raises the bar, so E2, reachable but placed worse,
    // is not tried and the shot ends at its range.
    place(near, off, true);
    expect_near(shot(), missed);
    EXPECT_TRUE(damage().empty());
    // An entity of the carrier's own team is no candidate.
    obj(E1).team = 1;
    place(near, off, false);
    expect_near(shot(), off);
}

TEST_F(HitscanHits, TheAimAssistsRangeAndConeAreStrict) {
    struct Case {
        Vec3 offset;
        float range, cone;
        bool taken;
    };
    const Case cases[] = {
        {{3.0f, 0.0f, 4.0f}, 50.0f, 0.8f, false},    // exactly on the cone
        {{3.0f, 0.0f, 4.0f}, 50.0f, 0.79f, true},
        {{30.0f, 0.0f, 40.0f}, 50.0f, 0.79f, false}, // exactly at the range
        {{30.0f, 0.0f, 40.0f}, 50.5f, 0.79f, true},
    };
    obj(E2).team = 1;  // the carrier's own: E1 alone is a candidate
    u32 i = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(i);
        const Vec3 a = MUZZLE + k.offset;
        obj(E1).aim_point = a;
        body(0, E1_ID, a, 0.25f);
        ++i;
        obj(E2).aim_point = a;  // E2 is no candidate (the carrier's team): only E1 counts
        set(W, range, k.range);
        set(W, aim_cone_cos, k.cone);
        impacts_clear();
        gcall<entry::weapon_fire_hitscan_autoaim>(ctx, W);
        ASSERT_EQ(impacts().size(), 1u);
        expect_near(impacts()[0].at, k.taken ? a : MUZZLE + Vec3{0.0f, 0.0f, k.range});
    }
}
}  // namespace
}  // namespace weapons_weapon_hitscan_unit_test
