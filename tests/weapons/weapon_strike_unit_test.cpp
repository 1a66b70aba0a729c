// The direct strikes on test entities filed in the real soldier table, on a host that records
// what reaches the game objects: whom each strike hits, the reaction and damage messages, the
// closing notice, the payment from the reserve and the counter.
#include <gtest/gtest.h>
#include <cmath>
#include <set>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/objects/objects.h"
#include "game/simulation/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/blocking_world.h"
#include "tests/support/object_message_log.h"
#include "tests/weapons/weapon_shots.h"

namespace weapons_weapon_strike_unit_test {
namespace {
using namespace weapon;
using namespace weapon_shots;
namespace log = object_message_log;

constexpr u32 DEF_KEY = 0x0D0Du, ENTITY_CATEGORY = 0x5150u;
constexpr u32 HIT_ACTION = 0x5B20CC85u, END_ACTION = 0x9D4A123Cu;
constexpr u32 PLAIN_A = 0xA1, PLAIN_B = 0xB1, PLAIN_SAME_A = 0xA2, PLAIN_SAME_B = 0xB2, FLAG_A = 0xC1, FLAG_A_SAME = 0xC2,
              FLAG_B = 0xD1, FLAG_B_SAME = 0xD2, SHARED_A = 0xE1, SHARED_B = 0xE2;
constexpr float COST = 10.0f, RADIUS = 5.0f;

u32 entity(u32 i) { return ENTITIES + i * ENTITY_SIZE; }
u32 entity_id(u32 i) { return 100 + i; }

class WeaponStrike : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        blocking_world::start(ctx);
        log::host_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, 64);
        image_f(entry::hold_and_axis_unit, 1.0f);
        image_f(entry::strike_facing_length, 1.0f);
        image_f(entry::strike_angle_scale_a, 1.0f);
        image_f(entry::strike_angle_scale_b, 1.0f);
        definitions(25.0f);
        weapon_test::ready_weapon(W, CARRIER, 0x7A2F2D70u);
        set(W, definition_key, DEF_KEY);
        set(W, use_sound, 0x77u);
        set(W, counter, 2);
        set(CARRIER, controllable::reserve, 50.0f);
        obj(CARRIER).reserve = 50.0f;
    }
    // The weapon's definition (cone half-angle 0: only the forward axis itself is inside) and
    // the definitions of entities 1 (flag A), 2 (flag B) and 3 (both).
    void definitions(float damage) {
        flow_registry::RegistryFile f;
        f.start(2).type(0xD0CDC21Cu, 1).entry(DEF_KEY, damage != 0.0f ? 16 : 15);
        f.float_prop(0x8EE8D26Fu, COST).float_prop(0x19565259u, RADIUS).float_prop(0x00017A52u, 0.0f);
        if (damage != 0.0f) f.float_prop(0x8FBB8757u, damage);
        const std::pair<u32, u32> refs[] = {{0x47AD7C99u, PLAIN_A},    {0x201B56D7u, PLAIN_B},    {0x85298D00u, PLAIN_SAME_A},
                                            {0xED6C6ED0u, PLAIN_SAME_B}, {0x19CFB1FFu, FLAG_A},    {0x09C46B66u, FLAG_A_SAME},
                                            {0x1983920Fu, FLAG_B},     {0xDF2F8DB6u, FLAG_B_SAME}, {0xF3ECF4FCu, SHARED_A},
                                            {0xC3A31EDDu, SHARED_B},   {0xAA786674u, 0xF1},      {0xAED20C55u, 0xF2}};
        for (const auto& [k, v] : refs) f.ref_prop(k, v, 0);
        f.type(ENTITY_CATEGORY, 3);
        f.entry(1, 1).bool_prop(0x0C77DE66u, true);
        f.entry(2, 1).bool_prop(0x02D240B6u, true);
        f.entry(3, 2).bool_prop(0x0C77DE66u, true).bool_prop(0x02D240B6u, true);
        flow_registry::load(ctx, f);
    }
    // Entity i of another team at p, facing +z (or -z), alive, filed in the soldier table.
    void entity_at(u32 i, Vec3 p, bool facing_back = false) {
        const u32 e = entity(i);
        object_put(e, entity_id(i), [this](u32 at, GuestFn fn) { register_double(at, fn); });
        obj(e).team = 2;
        vec3_put(e + POSITION_AT, p);
        if (facing_back) wrf(e + MATRIX_AT + 32, -1.0f);
        set(e + ID_AT, oroot::ref_category, ENTITY_CATEGORY);
        set(e + ID_AT, oroot::ref_name, i);
        id_table_insert(ctx, entry::lod_entity_table, e, Flavour::id_vbase);
    }
    // The entities struck, by the hit reactions sent (their route words), in order.
    static std::vector<u32> struck() {
        std::vector<u32> out;
        for (const log::Sent& s : log::of_kind(0x8050))
            if (s.words.size() > 1 && s.words[1] == HIT_ACTION) out.push_back(s.route);
        return out;
    }
    static std::vector<log::Sent> ends() {
        std::vector<log::Sent> out;
        for (const log::Sent& s : log::of_kind(0x8050))
            if (s.words.size() > 1 && s.words[1] == END_ACTION) out.push_back(s);
        return out;
    }
    template <const GuestEntry& E>
    void strike(u32 arg = 0) {
        log::clear();
        log_clear();
        gcall<E>(ctx, W, arg);
    }
    void sweep(u32 area) { strike<entry::weapon_strike_sweep>(area); }
    void cone() { strike<entry::weapon_strike_cone>(); }
    void target() { strike<entry::weapon_strike_target>(); }
public:
    void run_cone() { cone(); }
    void run_sweep0() { sweep(0); }
    void run_sweep1() { sweep(1); }
    float paid() const { return 50.0f - get(CARRIER, controllable::reserve); }
};

// Whom each strike reaches: radius and cone edges belong to them, and the sweep without its
// area flag takes the carrier's current target alone.
TEST_F(WeaponStrike, WhomEachStrikeReaches) {
    entity_at(0, {0.0f, 0.0f, RADIUS});            // ahead at exactly the radius, on the cone's axis
    entity_at(1, {0.0f, 0.0f, 2.0f});              // ahead, flag A
    entity_at(4, {0.0f, 0.0f, RADIUS * 1.001f});   // ahead, out of reach
    entity_at(5, {0.01f, 0.0f, 3.0f});             // in reach, just off the cone (half-angle 0)
    entity_at(6, {0.0f, 0.0f, -3.0f});             // behind, in reach
    entity_at(7, {0.0f, 0.0f, 1.0f});              // ahead but of the carrier's team
    obj(entity(7)).team = 1;
    entity_at(8, {0.0f, 0.0f, 1.5f});              // ahead but dead
    wrf(entity(8) + ID_AT + 84, 0.0f);
    entity_at(9, {0.0f, 0.0f, 1.2f});              // ahead but not to be struck
    obj(entity(9)).strikable = 0;
    entity_at(10, {0.0f, 0.0f, 1.1f});             // ahead but nobody's
    obj(entity(10)).player_id = 999;
    struct Case {
        const char* what;
        void (WeaponStrike::*run)();
        u32 current_target;
        std::set<u32> ids;
    } cases[] = {
        {"the cone: everything on its axis in reach", &WeaponStrike::run_cone, 999, {100, 101}},
        {"the sweep without area: the current target alone", &WeaponStrike::run_sweep0, 101, {101}},
        {"the sweep without area: a target outside the cone", &WeaponStrike::run_sweep0, 105, {}},
        {"the sweep with area: all in reach whatever their direction", &WeaponStrike::run_sweep1, 999, {100, 101, 105, 106}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        obj(CARRIER).current_target = c.current_target;
        (this->*c.run)();
        const std::vector<u32> hit = struck();
        EXPECT_EQ(std::set<u32>(hit.begin(), hit.end()), c.ids);
        EXPECT_EQ(hit.size(), c.ids.size()) << "each once";
        EXPECT_EQ(log::of_kind(0x8001).size(), c.ids.size()) << "a damage message for each";
        ASSERT_EQ(ends().size(), 1u) << "the closing notice, struck or not";
        EXPECT_EQ(get(entry::lod_entity_table, idtab::walks), 0u) << "the walk is over";
    }
}

// What the struck entity and the striker are told, what is paid and what is counted.
TEST_F(WeaponStrike, TheMessagesThePaymentAndTheCounter) {
    entity_at(0, {0.0f, 0.0f, 2.0f});
    cone();
    const std::vector<log::Sent> hits = log::of_kind(0x8050);
    ASSERT_EQ(hits.size(), 2u);
    const log::Sent& hit = hits[0];
    EXPECT_EQ(hit.route, entity_id(0));
    EXPECT_EQ(hit.id, CARRIER_ID);
    EXPECT_EQ(hit.size, 44u);
    EXPECT_EQ(hit.bits & netmsg::BIT_RELIABLE, netmsg::BIT_RELIABLE);
    // The first and third words keep what the buffer held, with bit 0 cleared.
    ASSERT_EQ(hit.words.size(), 8u);
    EXPECT_EQ(hit.words[0] & 1u, 0u);
    EXPECT_EQ(hit.words[2] & 1u, 0u);
    EXPECT_EQ(std::vector<u32>(hit.words.begin() + 3, hit.words.end()), (std::vector<u32>{PLAIN_A, PLAIN_B, 0, CARRIER_ID, SHARED_A}))
        << "bytes +20/+21: cone, no facing";
    EXPECT_EQ(hit.words[1], HIT_ACTION);
    const log::Sent& end = hits[1];
    EXPECT_EQ(end.route, CARRIER_ID);
    EXPECT_EQ(end.id, CARRIER_ID);
    EXPECT_EQ(end.size, 28u);
    ASSERT_EQ(end.words.size(), 7u);
    EXPECT_EQ(end.words[0] & 1u, 0u);
    EXPECT_EQ(end.words[2] & 1u, 0u);
    EXPECT_EQ(end.words[1], END_ACTION);
    EXPECT_EQ(std::vector<u32>(end.words.begin() + 3, end.words.end()), (std::vector<u32>{42, SHARED_A, SHARED_B, 0x77}));
    const std::vector<log::Sent> damage = log::of_kind(0x8001);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].route, entity_id(0));
    EXPECT_EQ(damage[0].id, CARRIER_ID);
    EXPECT_EQ(damage[0].bits & netmsg::BIT_RELIABLE, 0u);
    EXPECT_EQ(damage[0].words, (std::vector<u32>{DEF_KEY, CARRIER_ID, 5, f2u(25.0f), 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}));
    EXPECT_EQ(paid(), COST);
    EXPECT_EQ(get(W, counter), 1);

    // A zero amount: the reaction, but no damage.
    definitions(0.0f);
    cone();
    EXPECT_EQ(struck(), std::vector<u32>{entity_id(0)});
    EXPECT_TRUE(log::of_kind(0x8001).empty());
    EXPECT_EQ(paid(), 2 * COST);
    EXPECT_EQ(get(W, counter), 0);
    cone();
    EXPECT_EQ(get(W, counter), 0) << "a counter of 0 stays";
}

TEST_F(WeaponStrike, NoStrikeWithoutControlOrReserve) {
    entity_at(0, {0.0f, 0.0f, 2.0f});
    struct Case {
        const char* what;
        u32 flags;
        float reserve;
        bool strikes;
    } cases[] = {
        {"steered elsewhere", FLAGS_START, 50.0f, false},
        {"a reserve below the cost", FLAGS_START | LOCAL, COST * 0.99f, false},
        {"a reserve equal to the cost", FLAGS_START | LOCAL, COST, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (u32 k = 0; k < 3; ++k) {
            set(W, flags, c.flags);
            set(W, counter, 2);
            set(CARRIER, controllable::reserve, 50.0f);
            obj(CARRIER).current_target = entity_id(0);
            obj(CARRIER).reserve = c.reserve;
            if (k == 0) cone();
            if (k == 1) sweep(0);
            if (k == 2) target();
            EXPECT_EQ(!log::g_sent.empty(), c.strikes) << k;
            EXPECT_EQ(paid(), c.strikes ? COST : 0.0f) << k;
            EXPECT_EQ(get(W, counter), c.strikes ? 1 : 2) << k;
        }
    }
}

// The reactions by the struck entity's definition flags and, for the sweep, by facing.
TEST_F(WeaponStrike, ReactionsByFlagsAndFacing) {
    struct Case {
        const char* what;
        u32 def;           // 0 plain, 1 flag A, 2 flag B, 3 both
        bool facing_back;  // opposed to the carrier
        bool use_cone;
        u32 a, b, same;
    } cases[] = {
        {"cone, plain", 0, false, true, PLAIN_A, PLAIN_B, 0},
        {"cone, flag A", 1, false, true, FLAG_A, PLAIN_B, 0},
        {"cone, both flags: flag B wins", 3, false, true, FLAG_B, PLAIN_B, 0},
        {"sweep, plain, same facing", 0, false, false, PLAIN_SAME_A, PLAIN_SAME_B, 1},
        {"sweep, plain, opposed", 0, true, false, PLAIN_A, PLAIN_B, 0},
        {"sweep, flag B, same facing", 2, false, false, FLAG_B_SAME, 0, 1},
        {"sweep, both flags: flag A wins", 3, true, false, FLAG_A, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::lod_entity_table);
        entity_at(c.def, {0.0f, 0.0f, 2.0f}, c.facing_back);
        if (c.def == 0) set(entity(0) + ID_AT, oroot::ref_name, 0u);
        if (c.use_cone)
            cone();
        else
            sweep(1);
        const std::vector<log::Sent> m = log::of_kind(0x8050);
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].words[3], c.a);
        EXPECT_EQ(m[0].words[4], c.b);
        EXPECT_EQ(m[0].words[5], (c.use_cone ? 0u : 1u) | c.same << 8) << "bytes +20 and +21";
    }
    const std::vector<u32> played = sounds_played();
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back(), USE_SOUND) << "the sweep plays the weapon's sound";
}

TEST_F(WeaponStrike, TheTargetStrikeNeedsATargetInTheTable) {
    entity_at(0, {0.0f, 0.0f, 50.0f});  // far and behind do not matter to it
    struct Case {
        const char* what;
        u32 current_target;
        bool strikes;
    } cases[] = {
        {"no target", 999, false},
        {"a target that is no entity", TARGET_ID, false},
        {"an entity in plain sight", entity_id(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(CARRIER, controllable::reserve, 50.0f);
        obj(CARRIER).current_target = c.current_target;
        target();
        EXPECT_EQ(struck(), c.strikes ? std::vector<u32>{entity_id(0)} : std::vector<u32>{});
        EXPECT_EQ(ends().size(), c.strikes ? 1u : 0u);
        if (c.strikes) {
            EXPECT_EQ(ends()[0].words[3], 43u);
            EXPECT_EQ(log::of_kind(0x8050)[0].words[5], 1u) << "direct, no facing";
        }
        EXPECT_EQ(paid(), c.strikes ? COST : 0.0f);
    }
    // A wall of the level between them hides the target: nothing is sent or paid. The line runs
    // from the entity (here at the origin) to the carrier along +x, through a wall at x = 10.
    id_table_clear(ctx, entry::lod_entity_table);
    entity_at(0, {0.0f, 0.0f, 0.0f});
    vec3_put(CARRIER + POSITION_AT, Vec3{20.0f, 0.0f, 0.0f});
    u32 next = S + 0x40000;
    plane_world::build(entry::sim_world_mesh, {{10.0f, 1}}, [&next](u32 n) {
        const u32 at = next;
        next += (n + 15u) & ~15u;
        return at;
    });
    set(CARRIER, controllable::reserve, 50.0f);
    obj(CARRIER).current_target = entity_id(0);
    target();
    EXPECT_TRUE(log::g_sent.empty());
    EXPECT_EQ(paid(), 0.0f);
    // Without the wall the same target is struck.
    plane_world::build(entry::sim_world_mesh, {}, [](u32) { return 0u; });
    target();
    EXPECT_EQ(struck(), std::vector<u32>{entity_id(0)});
}

TEST_F(WeaponStrike, TheDamageMessageNeedsAnAmountAndAnEntity) {
    const std::tuple<const char*, u32, float, bool> cases[] = {
        {"an amount for an entity", 123, 4.0f, true},
        {"no amount", 123, 0.0f, false},
        {"nobody", 999, 4.0f, false},
    };
    for (const auto& [what, id, amount, sent] : cases) {
        SCOPED_TRACE(what);
        log::clear();
        gcall<entry::weapon_send_damage>(ctx, W, id, amount);
        EXPECT_EQ(log::of_kind(0x8001).size(), sent ? 1u : 0u);
    }
    set(W, flags, FLAGS_START);
    log::clear();
    gcall<entry::weapon_send_damage>(ctx, W, 123u, 4.0f);
    EXPECT_TRUE(log::g_sent.empty()) << "steered elsewhere";
}
}  // namespace
}  // namespace weapons_weapon_strike_unit_test
