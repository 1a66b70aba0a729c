// The chained hit: the aimed entity and up to three more, each near the one before it, with one
// damage message routed to each and given back once at the end. Every link is a real arc of the
// arc table, read back in the order made; the weapon's own arc has its bolt life rescaled. Every
// entity reached gets a real body effect, filed under its id; each message's arrival notes the
// arcs made by then and whether its entity's effect runs already.
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <utility>
#include "game/entities/soldier/actions/entries.h"
#include "game/flow/session/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/effect_instance.h"
#include "game/gameobjects/model/model_object.h"
#include "game/entities/effects/arc_effects.h"
#include "game/entities/effects/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/math/geometry_fixture.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/image_table.h"
#include "tests/support/live_effects.h"
#include "tests/support/object_message_log.h"
#include "tests/weapons/weapon_rays.h"

namespace weapons_weapon_chain_hit_unit_test {
namespace {
using namespace weapon;
using namespace weapon_rays;
constexpr u32 DEFINITION = 0xDEFu, EFFECT = 0xEFFEu;
constexpr float FULL = 4.0f, NONE = 2.0f, REACH = 20.0f;
constexpr std::pair<u32, float> RADII[] = {{DEFINITION, 10.0f}, {0xD52u, 5.2f}, {0xD51u, 5.1f}, {0xD20u, 2.0f}};
// The bolt lives the image's three link records hold, and the image's two words of the rescale.
constexpr float BOLT_FIRST = 2.0f, BOLT_NEXT = 3.0f, BOLT_SINGLE = 5.0f, SCALE_BASE = 2.0f, SCALE_FACTOR = 3.0f;

std::vector<std::string> g_notes;
constexpr u32 SKELETON = weapon_shots::S + 0x17000, SKELETON_DEF = SKELETON + 0x200, SUFFIX = SKELETON + 0x300, FX_CONTEXT = 0x62u;
// Whether a running body effect is filed under `id`.
bool effect_on(u32 id) {
    const u32 v = ktree_find_value(entry::body_effect_map, id, 4, true);
    return v != 0 && rd32(v) != 0 && get(rd32(v), fxbase::state) != fxbase::DEAD;
}
// The arcs of the table, in the order they were made: "link A>B", or "single A" for an arc
// from A that ends ahead of it.
std::vector<u32> arcs() {
    std::vector<u32> out;
    for (u32 i = 0; i < entry::arc_effect_count.get(); ++i) out.push_back(rd32(entry::arc_effect_table.get() + 4 * i));
    return out;
}
std::vector<std::string> links() {
    std::vector<std::string> out;
    for (const u32 a : arcs()) {
        const std::string from = std::to_string(get(a, arc::source_id));
        out.push_back(get(a, arc::target_id) == arc::NO_OBJECT ? "single " + from : "link " + from + ">" + std::to_string(get(a, arc::target_id)));
    }
    return out;
}
void note(const std::string& s) { g_notes.push_back(s); }
constexpr u32 entity(u32 i) { return ENTITIES + i * ENTITY_SIZE; }

class ChainHit : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        messages_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        g_notes.clear();
        register_double(object_message_log::HOOK, [](CpuContext& c, u32 e) {
            if (const u32 m = c.a0(); get(m, netmsg::kind) == weapon_msg::KIND_DAMAGE) {
                const u32 route = get(m, netmsg::route);
                note("hit " + std::to_string(route) + " after " + std::to_string(entry::arc_effect_count.get()) + " arcs" +
                     (effect_on(route) ? ", its effect on" : ""));
            }
            hooked(c, e);
        });
        // The body effects are real: the entities share a skeleton of one bone (without bounds),
        // the effect code is started, and the particle definition the body effect looks for
        // under the hit's effect name is registered.
        live_fx::body_effects_start(ctx, FX_CONTEXT, SUFFIX, EFFECT);
        guest_fill(SKELETON, 0, minst::size);
        guest_fill(SKELETON_DEF, 0, mdef::size);
        set(SKELETON, minst::def, SKELETON_DEF);
        set(SKELETON_DEF, mdef::bone_count, 1);
        skinned(TARGET);
        image_table_put(entry::chain_link_record_a + arc_def_bolt_life, {f2u(BOLT_FIRST)});
        image_table_put(entry::chain_link_record_b + arc_def_bolt_life, {f2u(BOLT_NEXT)});
        image_table_put(entry::chain_link_record_single + arc_def_bolt_life, {f2u(BOLT_SINGLE)});
        image_f(entry::chain_scale_base, SCALE_BASE);
        image_f(entry::chain_scale_factor, SCALE_FACTOR);
        // One definition for each spread radius the tests use; the first is the weapon's own.
        flow_registry::RegistryFile f;
        f.start(1).type(0xD0CDC21Cu, 4);
        for (const auto& [key, radius] : RADII)
            f.entry(key, 5).float_prop(0xF98F95D3u, FULL).float_prop(0x279AAC41u, NONE).float_prop(0x19565259u, REACH)
                .float_prop(0x5D91DCEBu, radius).ref_prop(0xAED20C55u, EFFECT, 0);
        flow_registry::load(ctx, f);
        weapon_test::ready_weapon(W, CARRIER, 0x391BD415u);
        set(W, definition_key, DEFINITION);
        set(W, hold_time, 1.0f);
        set(W, full_hold, 2.0f);
        set(W, counter, 3);
        set(W, tracked, -1);
        obj(TARGET).team = 2;
        vec3_put(TARGET + POSITION_AT, Vec3{0.0f, 0.0f, 0.0f});
        id_table_insert(ctx, entry::lod_entity_table, TARGET, LOD_ENTITY_FLAVOUR);
    }
    // Entity i (id 100 + i) of the other team at `at`.
    void entity_put(u32 i, Vec3 at, u32 team = 2) {
        object_put(entity(i), 100 + i, [this](u32 a, GuestFn fn) { register_double(a, fn); });
        obj(entity(i)).team = team;
        vec3_put(entity(i) + POSITION_AT, at);
        id_table_insert(ctx, entry::lod_entity_table, entity(i), LOD_ENTITY_FLAVOUR);
        skinned(entity(i));
    }
    static void skinned(u32 o) { set(controllable::model_base_of(o) + mobj::model, mcomp::instance, SKELETON); }
    // The ids among the target's and entities 100..105 whose body effect runs.
    static std::vector<u32> effects_on() {
        std::vector<u32> out;
        for (const u32 id : {TARGET_ID, 100u, 101u, 102u, 103u, 104u, 105u})
            if (effect_on(id)) out.push_back(id);
        return out;
    }
    void aim(u32 id, float distance) {
        set(W, aim_hit, id);
        set(W, aim_distance, distance);
        set(W, flags_b, get(W, flags_b) | AIM_FRESH);
    }
    std::vector<u32> hit_routes() {
        std::vector<u32> out;
        for (const Sent& s : sent_of(weapon_msg::KIND_DAMAGE)) out.push_back(s.route);
        return out;
    }
    u32 in_use() const { return get(entry::net_msg_pool.get(), netpool::in_use); }
    // One use, after a level end has taken the arcs and the body effects of the last one away.
    void use() {
        gcall<entry::arc_effects_clear>(ctx);
        gcall<entry::body_particles_statics_dtor>(ctx);
        gcall<entry::body_particles_statics_ctor>(ctx);
        g_sent.clear();
        g_notes.clear();
        gcall<entry::weapon_chain_hit_update>(ctx, W);
    }
    // The weapon's own arc: the first one made, whose serial the weapon keeps.
    u32 own_arc() {
        const std::vector<u32> a = arcs();
        return a.empty() ? 0u : a[0];
    }
    static constexpr u32 arc_def_bolt_life = arcdef::bolt_life.offset;
    // The rescale of a half hold: (base - 1/2) * factor.
    static constexpr float HALF_HOLD_SCALE = (SCALE_BASE - 0.5f) * SCALE_FACTOR;
};

TEST_F(ChainHit, NoAimedObjectMakesOnlyTheSingleLink) {
    aim(999, 0.0f);
    use();
    EXPECT_EQ(links(), (std::vector<std::string>{"single " + std::to_string(CARRIER_ID)}));
    EXPECT_TRUE(effects_on().empty()) << "no body effect";
    ASSERT_NE(own_arc(), 0u);
    EXPECT_EQ(get(W, tracked), (i32)get(own_arc(), arc::serial));
    EXPECT_EQ(get(own_arc(), arc::bolt_life), HALF_HOLD_SCALE * BOLT_SINGLE) << "the weapon's arc is rescaled";
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(get(W, counter), 3);
    EXPECT_EQ(get(W, aim_hit), 999u);
    EXPECT_EQ(get(W, flags_b) & AIM_FRESH, 0u);
}

// Three hops of length 3 each: the third needs a budget of at least 27 (the spread radius squared).
TEST_F(ChainHit, TheBudgetBoundsTheHops) {
    for (u32 i = 0; i < 3; ++i) entity_put(i, Vec3{3.0f * (float)(i + 1), 0.0f, 0.0f});
    struct Case {
        u32 definition;  // its spread radius: 5.2, 5.1, 2
        std::vector<u32> routes;
    } cases[] = {{0xD52u, {TARGET_ID, 100, 101, 102}}, {0xD51u, {TARGET_ID, 100, 101}}, {0xD20u, {TARGET_ID}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        set(W, definition_key, c.definition);
        aim(TARGET_ID, 5.0f);
        const u32 before = in_use();
        use();
        EXPECT_EQ(hit_routes(), c.routes);
        EXPECT_EQ(in_use(), before) << "the one message is given back once";
        const auto hits = sent_of(weapon_msg::KIND_DAMAGE);
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits[0].id, CARRIER_ID);
        EXPECT_EQ(hits[0].word(0), c.definition);
        EXPECT_EQ(hits[0].word(4), CARRIER_ID);
        EXPECT_EQ(hits[0].word(8), 5u);
        EXPECT_EQ(hits[0].f(12), NONE + (FULL - NONE) * 0.5f) << "half a hold";
        EXPECT_EQ(hits[0].f(16), 0.0f);
        EXPECT_EQ(hits[0].f(20), 0.0f);
        // The weapon's arc to the target, then a link for each further hop; each entity's link
        // and body effect are there before its message.
        std::vector<std::string> want_links{"link " + std::to_string(CARRIER_ID) + ">" + std::to_string(TARGET_ID)};
        std::vector<std::string> want_notes;
        for (size_t i = 0; i < c.routes.size(); ++i) {
            if (i > 0) want_links.push_back("link " + std::to_string(c.routes[i - 1]) + ">" + std::to_string(c.routes[i]));
            want_notes.push_back("hit " + std::to_string(c.routes[i]) + " after " + std::to_string(i + 1) + " arcs, its effect on");
        }
        EXPECT_EQ(links(), want_links);
        EXPECT_EQ(g_notes, want_notes);
        EXPECT_EQ(effects_on(), c.routes) << "an effect for every entity reached, no other";
        ASSERT_NE(own_arc(), 0u);
        EXPECT_EQ(get(W, tracked), (i32)get(own_arc(), arc::serial));
        EXPECT_EQ(get(own_arc(), arc::bolt_life), HALF_HOLD_SCALE * BOLT_FIRST) << "rescaled after each link too, to the same";
        for (size_t i = 1; i < arcs().size(); ++i) EXPECT_EQ(get(arcs()[i], arc::bolt_life), BOLT_NEXT) << "a hop's own arc keeps its life";
        EXPECT_EQ(get(W, counter), 2);
        set(W, counter, 3);
    }
}

// Never a fifth object, however many are near; the carrier's own team is never chained.
TEST_F(ChainHit, AtMostFourAndNoneOfTheOwnTeam) {
    for (u32 i = 0; i < 6; ++i) entity_put(i, Vec3{0.5f * (float)(i + 1), 0.0f, 0.0f}, i == 0 ? 1u : 2u);
    aim(TARGET_ID, 5.0f);
    use();
    const auto routes = hit_routes();
    ASSERT_EQ(routes.size(), 4u);
    for (const u32 r : routes) EXPECT_NE(r, 100u) << "entity 100 is on the carrier's team";
    // Elsewhere the links and effects still show, but nothing is sent.
    set(W, flags, get(W, flags) & ~LOCAL);
    aim(TARGET_ID, 5.0f);
    use();
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(links().size(), 4u);
    EXPECT_EQ(effects_on().size(), 4u);
}

TEST_F(ChainHit, AnOwnTeamFirstTargetOnlyWithTheSwitch) {
    obj(TARGET).team = 1;
    for (const u8 sw : {0, 1}) {
        entry::option_switch_a.set(sw);
        aim(TARGET_ID, REACH + 1.0f);
        use();
        EXPECT_EQ(hit_routes().size(), sw != 0 ? 1u : 0u);
        EXPECT_EQ(links(), (std::vector<std::string>{"single " + std::to_string(CARRIER_ID)})) << "farther than the reach: the single link";
    }
}
// A wall between the first candidate and the object it would chain from ends that walk, though a
// later candidate is in sight. The target stands at x = 6; candidate 100 at the origin (the walk
// meets it first), candidate 101 at x = 9; the wall stands at x = 3.
TEST_F(ChainHit, ABlockedSightEndsTheWalk) {
    geo_test::cast_constants_put();
    image_f(entry::chain_sight_height, 0.0f);
    vec3_put(TARGET + POSITION_AT, Vec3{6.0f, 0.0f, 0.0f});
    entity_put(0, Vec3{0.0f, 0.0f, 0.0f});
    entity_put(1, Vec3{9.0f, 0.0f, 0.0f});
    const auto alloc = [this](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); };
    struct Case {
        bool wall;
        std::vector<u32> routes;
    } cases[] = {{false, {TARGET_ID, 100, 101}}, {true, {TARGET_ID}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wall);
        plane_world::build(entry::sim_world_mesh, c.wall ? std::vector<plane_world::Wall>{{3.0f, 1}} : std::vector<plane_world::Wall>{},
                           alloc);
        aim(TARGET_ID, 5.0f);
        use();
        EXPECT_EQ(hit_routes(), c.routes);
    }
}

// A candidate is passed over only when its life is at or below 0; a life that is no number is
// neither, so it is hit and the chain goes on through it.
TEST_F(ChainHit, OnlyALifeAtOrBelowZeroPassesACandidateOver) {
    entity_put(0, Vec3{0.5f, 0.0f, 0.0f});
    struct Case {
        float life;
        bool hit;
    } cases[] = {{1.0f, true}, {0.0f, false}, {-1.0f, false}, {std::numeric_limits<float>::quiet_NaN(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.life);
        wrf(entity(0) + ID_AT + 84, c.life);
        aim(TARGET_ID, 5.0f);
        use();
        EXPECT_EQ(hit_routes(), c.hit ? (std::vector<u32>{TARGET_ID, 100}) : (std::vector<u32>{TARGET_ID}));
        EXPECT_EQ(links().size(), c.hit ? 2u : 1u);
    }
}

}  // namespace
}  // namespace weapons_weapon_chain_hit_unit_test

