// The logic side's damage, death and event rules and its body operations, on real logic-side
// objects (game object, simulation part, logic-side root) with the real message pool: the
// filter chain, forwarding to a soaking object, the side minimum of base objects, the death
// books and the removal request, the event messages, and the body without a body to move.
#include <bit>
#include <set>
#include <string>
#include <vector>

#include <cmath>
#include <limits>

#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/entry/entries.h"
#include "game/gameplay/entries.h"
#include "game/sides/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/session/store/entries.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/replicated/destructible/destructible_target.h"
#include "game/session/messages/entries.h"
#include "tests/players/records/record_startup.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_base_replicated_rules_unit_test {
namespace {

constexpr u32 S = 0x09AE0000u;
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, CTAB = S + 0x1600, SIM_CTAB = S + 0x1610;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_DESTROYED = FN, M_KEEP_ID = FN + 0x10, M_CREATE_BODY = FN + 0x20, M_NOOP = FN + 0x30, M_KEEP_OFF = FN + 0x40,
              M_DESC = FN + 0x50, M_POSITION = FN + 0x60, M_RELATED_ITEM = FN + 0x70, M_FACTOR = FN + 0x80;
constexpr u32 VICTIM = S + 0x3000, ABSORBER = S + 0x3200, PLAYER = S + 0x3400, REC = S + 0x3800, POS = S + 0x3900;
// The test's logic-side objects have their simulation part where the destructible target has
// it, so that one of them can stand as the soaking target with its own fields before that part.
constexpr u32 SIM_AT = dtarget::SIM_AT, ROOT_AT = SIM_AT + simo::size, OBJ_SIZE = ROOT_AT + 64;
constexpr u32 LETHAL = 1;
// A requester of use requests: its member (a soldier companion, its parts where the class keeps
// them), its soldier (game object at +0x100) with a component holder and one component, the
// item its soldier acts with, and a body handle with a box shape for the object asked.
constexpr u32 MEMBER = S + 0x5000, MEMBER_VT = S + 0x52A0, MEMBER_SVT = S + 0x52C0;
constexpr u32 MEMBER_SIM = soldier_companion::SIM_AT, MEMBER_ROOT = soldier_companion::OBJECT_AT;
static_assert(MEMBER_ROOT + 64 <= MEMBER_VT - MEMBER - 16);
constexpr u32 SOLDIER = S + 0x5400, SOLDIER_VT = S + 0x5610, SOLDIER_ROOT = 0x100;
constexpr u32 HOLDER = S + 0x5800, COMP = S + 0x5900, COMP_VT = S + 0x59A0, ITEM = S + 0x5B00;
constexpr u32 HANDLE = S + 0x5E00, BOX = S + 0x5E60, MEMBER_POS = S + 0x5EC0, USE = S + 0x5F00;
constexpr u32 REQUESTER = 8000, COMPONENT_KEY = 0xC0DE1234u;

std::vector<std::string> g_log;
u32 g_keep_id = 0, g_keep_off = 0, g_item = 0;

class ReplicatedRulesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        g_keep_id = 0;
        g_keep_off = 0;
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        // The object model's start-up, which a player record's construction files it with, and the
        // table of the player records.
        record_startup::object_model(ctx);
        gcall<entry::player_record_base_statics_ctor>(ctx);
        // The tables these rules search are built by classes elsewhere; here they start empty.
        for (const u32 t : tables()) id_table_init(ctx, t, 2);
        put_word(VT - 12, SIM_AT);
        put_word(VT - 16, ROOT_AT);
        put_word(VT + 0x68, M_CREATE_BODY);
        // The operations whose slots the image's table gives, where this test's table puts them.
        entry::replicated_sim_destroyed_slot.set(0x6C);
        entry::replicated_sim_body_description_slot.set(0x70);
        entry::replicated_sim_keep_id_slot.set(0x74);
        entry::replicated_sim_keep_body_disabled_slot.set(0x78);
        put_word(VT + entry::replicated_sim_destroyed_slot.get(), M_DESTROYED);
        put_word(VT + entry::replicated_sim_body_description_slot.get(), M_DESC);
        put_word(VT + entry::replicated_sim_keep_id_slot.get(), M_KEEP_ID);
        put_word(VT + entry::replicated_sim_keep_body_disabled_slot.get(), M_KEEP_OFF);
        put_word(SVT - 12, ROOT_AT - SIM_AT);
        for (const u32 slot : {0x10u, 0x18u, 0x2Cu, 0x30u}) put_word(SVT + slot, M_NOOP);
        put_word(SVT + 0x14, M_POSITION);
        put_words(CTAB, {VT, SVT, GVT});
        put_words(SIM_CTAB, {SVT, GVT});
        register_double(M_DESTROYED, [](CpuContext& c, u32) { g_log.push_back("destroyed " + std::to_string(c.a1() - REC)); });
        register_double(M_KEEP_ID, [](CpuContext& c, u32) { c.v0() = g_keep_id; });
        register_double(M_KEEP_OFF, [](CpuContext& c, u32) { c.v0() = g_keep_off; });
        register_double(M_CREATE_BODY, [](CpuContext&, u32) { g_log.push_back("create body"); });
        register_double(M_NOOP, [](CpuContext&, u32) {});
        register_double(M_DESC, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() == MEMBER + MEMBER_SIM ? MEMBER_POS : POS; });
        register_double(M_RELATED_ITEM, [](CpuContext& c, u32) { c.v0() = g_item; });
        register_double(M_FACTOR, [](CpuContext& c, u32) { c.setf(0, 2.0f); });
        entry::health_percent_scale.set(100.0f);
        entry::health_percent_rounding.set(0.5f);
        entry::damage_forward_factor.set(0.5f);
        entry::draw_override.set(0);
        image_global_stand_in(entry::friendly_fire_on).set(0);
        image_global_stand_in(entry::side_damage_scale_on).set(0);
        entry::session_msg_manager.set(0);
    }
    void TearDown() override {
        for (const u32 at : std::set<u32>(made_)) unmake(at);
        for (const u32 t : tables()) id_table_destroy(ctx, t);
        gcall<entry::player_record_base_statics_dtor>(ctx);
        gcall<entry::world_object_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    // A logic-side object with its id, team, health and maximum, able to take damage (one made
    // at the same place before leaves its tables first).
    void make(u32 at, u32 id, u32 team, float health, float max = 100.0f) {
        unmake(at);
        made_.insert(at);
        guest_fill(at, 0, OBJ_SIZE);
        gcall<entry::object_root_ctor>(ctx, at + ROOT_AT);
        set(at + ROOT_AT, oroot::id, id);
        gcall<entry::sim_object_ctor>(ctx, at + SIM_AT, SIM_CTAB, 0xFFFFFFFFu);
        gcall<entry::replicated_sim_ctor>(ctx, at, CTAB, OBJECT_ID_NONE);
        set(at, rsim::team, team);
        set(at + SIM_AT, simo::health, health);
        set(at + SIM_AT, simo::health_max, max);
        set(at + SIM_AT, simo::state, get(at + SIM_AT, simo::state) | simo::STATE_MESSAGE);
    }
    // A player record of `id` on `team`, filed by its own constructor in the records' table.
    void player_record(u32 id, u32 team) {
        guest_fill(PLAYER, 0, prb::size);
        gcall<entry::player_record_base_ctor>(ctx, PLAYER, id);
        set(PLAYER, prb::team, team);
    }
    void unmake(u32 at) {
        if (made_.erase(at) == 0) return;
        gcall<entry::replicated_sim_dtor_base>(ctx, at, CTAB);
        sim_object_teardown(ctx, at + SIM_AT);
    }
    std::set<u32> made_;
    void record(i32 source, u32 attacker, u32 player, float amount, u32 type = 0, u32 flags = 0) {
        guest_fill(REC, 0, 32);
        put_words(REC, {static_cast<u32>(source), attacker, player, std::bit_cast<u32>(amount), 0x11u, 0x22u, type, flags});
    }
    float health(u32 obj) { return get(obj + SIM_AT, simo::health); }
    void damage(u32 obj) { gcall<entry::replicated_sim_apply_damage>(ctx, obj, REC); }
    // The member's time of its last use request, at the offset the image gives.
    static float last_use() { return rdf(MEMBER + entry::soldier_companion_last_use_at.get()); }
    static std::vector<u32> tables() {
        return {entry::type800e_objects_by_id, entry::vehicle_table, entry::controller_link_table};
    }
};

TEST_F(ReplicatedRulesTest, DamageFilterChain) {
    struct Case {
        const char* what;
        i32 source;
        u32 attacker, player;
        float amount;
        u32 type, flags;
        u8 hold, friendly, typed;
        bool damageable;
        float expect;
    };
    // The victim is 5000 of team 1 with 50 health; player record 7000 is of team 1.
    const Case cases[] = {
        {"plain damage", 0, 6000, 7000 + 1, 10.0f, 0, 0, 0, 0, 0, true, 40.0f},
        {"while damage is held", 0, 6000, 7001, 10.0f, 0, 0, 1, 0, 0, true, 50.0f},
        {"not damageable", 0, 6000, 7001, 10.0f, 0, 0, 0, 0, 0, false, 50.0f},
        {"same team's player, friendly fire off", 0, 6000, 7000, 10.0f, 0, 0, 0, 0, 0, true, 50.0f},
        {"same team's player, friendly fire on", 0, 6000, 7000, 10.0f, 0, 0, 0, 1, 0, true, 40.0f},
        {"same team's player, lethal", 0, 6000, 7000, 10.0f, 0, LETHAL, 0, 0, 0, true, 0.0f},
        {"the victim itself", 0, 5000, 7000, 10.0f, 0, 0, 0, 0, 0, true, 40.0f},
        {"no player source", -1, 6000, 7000, 10.0f, 0, 0, 0, 0, 0, true, 40.0f},
        {"nothing to take", 0, 6000, 7001, 0.0f, 0, 0, 0, 0, 0, true, 50.0f},
        {"lethal of no amount", 0, 6000, 7001, -3.0f, 0, LETHAL, 0, 0, 0, true, 0.0f},
        {"more than the health", 0, 6000, 7001, 80.0f, 0, 0, 0, 0, 0, true, 0.0f},
        {"typed only, other type", 0, 6000, 7001, 10.0f, 0x1234, 0, 0, 0, 1, true, 50.0f},
        {"typed only, its type", 0, 6000, 7001, 10.0f, 0x3E2C2AC5u, 0, 0, 0, 1, true, 40.0f},
    };
    player_record(7000, 1);
    for (const Case& c : cases) {
        g_log.clear();
        make(VICTIM, 5000, 1, 50.0f);
        if (!c.damageable) set(VICTIM + SIM_AT, simo::state, 0u);
        if (c.typed) set(VICTIM, rsim::flags, static_cast<u8>(get(VICTIM, rsim::flags) | rsim::TYPED_DAMAGE_ONLY));
        entry::draw_override.set(c.hold);
        image_global_stand_in(entry::friendly_fire_on).set(c.friendly);
        record(c.source, c.attacker, c.player, c.amount, c.type, c.flags);
        damage(VICTIM);
        EXPECT_EQ(health(VICTIM), c.expect) << c.what;
        const std::vector<std::string> destroyed = c.expect == 0.0f ? std::vector<std::string>{"destroyed 0"} : std::vector<std::string>{};
        EXPECT_EQ(g_log, destroyed) << c.what;
    }
    // A dead object takes nothing more and is not destroyed twice.
    make(VICTIM, 5000, 1, 0.0f);
    g_log.clear();
    record(0, 6000, 7001, 10.0f, 0, LETHAL);
    damage(VICTIM);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(ReplicatedRulesTest, DamageGoesToASoakingLinkWhileItHasCapacity) {
    net_message_pool_open(1);
    make(VICTIM, 5000, 1, 50.0f);
    make(ABSORBER, 5100, 1, 20.0f);
    id_table_insert(ctx, entry::type800e_objects_by_id, ABSORBER, rsim::TABLE_FLAVOUR);
    set(VICTIM, rsim::link_a, 5100u);
    set(ABSORBER, dtarget::report_hit_points, u8{1});
    set(ABSORBER, dtarget::hit_points, 5.0f);
    EXPECT_EQ(gcall<entry::damage_link_can_absorb>(ctx, VICTIM), 1u);

    const u32 pool = entry::net_msg_pool_record;
    const u32 m = get(pool, netpool::free_head);
    record(0, 6000, 7001, 10.0f);
    damage(VICTIM);
    EXPECT_EQ(health(VICTIM), 50.0f) << "forwarded: the victim keeps its health";
    EXPECT_EQ(get(m, netmsg::kind), 0x8032u);
    EXPECT_EQ(get(m, netmsg::size), 32u);
    EXPECT_EQ(get(m, netmsg::id), 5000u) << "sent on the victim's behalf";
    EXPECT_EQ(get(pool, netpool::free_head), m) << "and back in the pool";

    // A lethal record is never forwarded.
    record(0, 6000, 7001, 10.0f, 0, LETHAL);
    damage(VICTIM);
    EXPECT_EQ(health(VICTIM), 0.0f);

    // No soaking: no capacity, disabled, dead, or no link.
    make(VICTIM, 5000, 1, 50.0f);
    set(VICTIM, rsim::link_a, 5100u);
    set(ABSORBER, dtarget::hit_points, 0.0f);
    EXPECT_EQ(gcall<entry::damage_link_can_absorb>(ctx, VICTIM), 0u);
    set(ABSORBER, dtarget::hit_points, 5.0f);
    set(ABSORBER, dtarget::report_hit_points, u8{0});
    EXPECT_EQ(gcall<entry::damage_link_can_absorb>(ctx, VICTIM), 0u);
    set(ABSORBER, dtarget::report_hit_points, u8{1});
    set(ABSORBER + SIM_AT, simo::health, 0.0f);
    EXPECT_EQ(gcall<entry::damage_link_can_absorb>(ctx, VICTIM), 0u);
    set(ABSORBER + SIM_AT, simo::health, 20.0f);
    set(VICTIM, rsim::link_a, OBJECT_ID_NONE);
    EXPECT_EQ(gcall<entry::damage_link_can_absorb>(ctx, VICTIM), 0u);

    // With an empty pool the damage is taken here.
    set(VICTIM, rsim::link_a, 5100u);
    net_message_pool_open(0);
    record(0, 6000, 7001, 10.0f);
    damage(VICTIM);
    EXPECT_EQ(health(VICTIM), 40.0f);
}

// With the side scale on, a hit from an attacker the controllable table holds takes the one side
// factor of the game; an unknown attacker's hit, or any hit with the scale off, never reads it.
TEST_F(ReplicatedRulesTest, SideScaleTakesTheGamesOneFactor) {
    make(ABSORBER, 6000, 3, 20.0f);
    id_table_insert(ctx, entry::controller_link_table, ABSORBER, rsim::TABLE_FLAVOUR);
    image_global_stand_in(entry::side_damage_scale_on).set(1);
    entry::side_damage_factor_value.set(0.5f);
    make(VICTIM, 5000, 1, 50.0f);
    record(0, 6000, 7001, 10.0f);
    damage(VICTIM);
    EXPECT_EQ(health(VICTIM), 45.0f);

    guest_constant_mark_unknown(entry::side_damage_factor_value);
    make(VICTIM, 5000, 1, 50.0f);
    EXPECT_EQ(fatal_message_of([&] { damage(VICTIM); }),
              "constant: side_damage_factor_value is read, but its value in the game image is not known yet");
    EXPECT_EQ(health(VICTIM), 50.0f);
    for (const u32 attacker : {6001u, 6000u}) {
        image_global_stand_in(entry::side_damage_scale_on).set(attacker == 6001u ? 1 : 0);
        make(VICTIM, 5000, 1, 50.0f);
        record(0, attacker, 7001, 10.0f);
        damage(VICTIM);
        EXPECT_EQ(health(VICTIM), 40.0f) << attacker;
    }
}

TEST_F(ReplicatedRulesTest, BaseObjectsLowerTheirSidesMinimumShare) {
    struct Case {
        u32 stored;
        float max, after;  // health 100 minus the damage gives `after`
        u32 expect;
    };
    const Case cases[] = {
        {100u, 100.0f, 25.0f, 25u},   // a quarter: 25 (rounded) is lower
        {20u, 100.0f, 25.0f, 20u},    // the stored share is lower already
        {0xFFFFFFFFu, 100.0f, 25.0f, 25u},  // compared unsigned: -1 is the highest
        {100u, 0.0f, 25.0f, 100u},    // no maximum: no share is taken
    };
    for (const Case& c : cases) {
        make(VICTIM, 5000, 1, 100.0f, c.max);
        set(VICTIM, rsim::category, 7u);
        put_words(entry::side_health_minimum, {7u, c.stored, 9u});
        record(0, 6000, 7001, 100.0f - c.after);
        damage(VICTIM);
        EXPECT_EQ(health(VICTIM), c.after);
        EXPECT_EQ(rd32(entry::side_health_minimum + 4), c.expect) << c.stored << " " << c.max;
        EXPECT_EQ(rd32(entry::side_health_minimum), 7u) << "only the victim's side";
    }
}

TEST_F(ReplicatedRulesTest, DeathBooksTheLossAndEndsTheHealth) {
    // The books: the victim's side (team 1 is side 1) loses the component of its category.
    gcall<entry::late_lists_create>(ctx);
    const auto standing = [] {
        std::string f;
        for (u32 i = 0; i < 18; ++i) f += rd8(entry::side_component_flags + i) != 0 ? '1' : '0';
        return f;
    };
    player_record(7000, 0);

    make(VICTIM, 5000, 1, 50.0f);
    set(VICTIM, rsim::category, 3u);
    record(0, 6000, 7000, 1.0f);
    gcall<entry::replicated_sim_killed>(ctx, VICTIM, REC);
    EXPECT_EQ(standing(), "111111111111011111");
    EXPECT_EQ(health(VICTIM), 0.0f);

    // Category 0 keeps no books; without death links only the health goes to 0.
    make(VICTIM, 5000, 1, 50.0f);
    set(VICTIM, rsim::fire_links_on_death, u8{0});
    gcall<entry::late_lists_create>(ctx);
    gcall<entry::replicated_sim_killed>(ctx, VICTIM, REC);
    EXPECT_EQ(standing(), std::string(18, '1'));
    EXPECT_EQ(health(VICTIM), 0.0f);

    // The removal request queues the object (no removed-id manager in this run).
    gcall<entry::replicated_sim_request_removal>(ctx, VICTIM);
    EXPECT_NE(get(VICTIM + ROOT_AT, oroot::flags) & oroot::REMOVING, 0u);
}

// The operations of the logic-side root whose slots only the image's table gives: until a slot
// is known, the step that asks it stops there, naming it, before that operation's work.
TEST_F(ReplicatedRulesTest, OperationsAtTheImagesSlotsStopUntilKnown) {
    const std::string unknown = " is read, but its value in the game image is not known yet";
    // A lethal hit asks the reaction to the destruction.
    make(VICTIM, 5000, 1, 50.0f);
    record(0, 6000, 999, 80.0f);
    guest_constant_mark_unknown(entry::replicated_sim_destroyed_slot);
    g_log.clear();
    EXPECT_EQ(fatal_message_of([&] { damage(VICTIM); }), "constant: replicated_sim_destroyed_slot" + unknown);
    EXPECT_TRUE(g_log.empty());
    // The death step asks whether the id stays while a removed-id manager exists; the health is
    // not ended yet.
    make(VICTIM, 5001, 1, 50.0f);
    entry::session_msg_manager.set(S + 0x6F00);
    guest_constant_mark_unknown(entry::replicated_sim_keep_id_slot);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::replicated_sim_killed>(ctx, VICTIM, REC); }),
              "constant: replicated_sim_keep_id_slot" + unknown);
    EXPECT_EQ(health(VICTIM), 50.0f);
    entry::session_msg_manager.set(0);
    // A body rebuild asks for the description before it makes a body.
    for (u32 i = 0; i < 3; ++i) put_float(image_data_stand_in(entry::sim_default_vector) + 4 * i, 0.0f);
    make(VICTIM, 5002, 1, 50.0f);
    guest_constant_mark_unknown(entry::replicated_sim_body_description_slot);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::replicated_sim_body_rebuild>(ctx, VICTIM); }),
              "constant: replicated_sim_body_description_slot" + unknown);
    EXPECT_EQ(get(VICTIM + SIM_AT, simo::handle), 0u);
}

TEST_F(ReplicatedRulesTest, EventsGoOutAsOneOfTwoMessages) {
    // One free message: the record each send takes comes back to the head of the free list.
    net_message_pool_open(1);
    const u32 pool = entry::net_msg_pool_record;
    make(VICTIM, 5000, 1, 50.0f);
    struct Case {
        u32 value, second, flag, kind, size;
    };
    const Case cases[] = {{7u, 0u, 0u, 0x80A3u, 4u}, {8u, 9u, 0u, 0x80A4u, 12u}, {8u, 9u, 1u, 0x80A3u, 4u}};
    for (const Case& c : cases) {
        const u32 m = get(pool, netpool::free_head);
        set(m, netmsg::kind, u16{0});
        gcall<entry::replicated_sim_event_send>(ctx, VICTIM, c.value, c.second, 1u, c.flag);
        EXPECT_EQ(get(pool, netpool::free_head), m);
        EXPECT_EQ(get(m, netmsg::kind), c.kind) << c.value << " " << c.second << " " << c.flag;
        EXPECT_EQ(get(m, netmsg::size), c.size);
        EXPECT_EQ(get(m, netmsg::id), 5000u);
        EXPECT_NE(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, 0u);
    }
    // A zero value takes no message.
    const u32 m = get(pool, netpool::free_head);
    set(m, netmsg::kind, u16{0});
    gcall<entry::replicated_sim_event_send>(ctx, VICTIM, 0u, 5u, 1u, 0u);
    EXPECT_EQ(get(m, netmsg::kind), 0u);
}

TEST_F(ReplicatedRulesTest, BodyOperations) {
    for (u32 i = 0; i < 3; ++i) put_float(image_data_stand_in(entry::sim_default_vector) + 4 * i, 0.0f);
    // No body and none can be made: position and rotation change nothing, the velocity is the default.
    make(VICTIM, 5000, 1, 50.0f);
    put_words(POS, {std::bit_cast<u32>(1.0f), std::bit_cast<u32>(2.0f), std::bit_cast<u32>(3.0f)});
    g_log.clear();
    gcall<entry::replicated_sim_set_position>(ctx, VICTIM, POS);
    EXPECT_EQ(g_log, (std::vector<std::string>{"create body"}));
    const u32 zero_vector = image_data_stand_in(entry::sim_default_vector);  // before the call that answers it
    EXPECT_EQ(gcall<entry::replicated_sim_velocity>(ctx, VICTIM), zero_vector);
    // The motion type of an object without a body stays unset.
    gcall<entry::replicated_sim_set_motion_type>(ctx, VICTIM, 2u);
    EXPECT_EQ(get(VICTIM + SIM_AT, simo::handle), 0u);
}

// The test of a use request from another machine: the requester's member must be in range of
// the object (the shape widens the range, never below its least), its soldier must act with an
// item whose value the request claims (a striking item: the plain value scaled by the
// component, or the heavy one), and it must have waited since its last request.
TEST_F(ReplicatedRulesTest, UseRequestRangeRequesterAndValue) {
    entry::use_range.set(5.0f);
    entry::use_range_margin.set(1.0f);
    entry::use_range_minimum.set(3.0f);
    entry::use_value_tolerance.set(0.01f);
    entry::use_min_interval.set(2.0f);
    // The member keeps its time where this test puts it: the last of its timer words.
    entry::soldier_companion_last_use_at.set(soldier_companion::timers + 4 * (soldier_companion::timer_count - 1));
    gcall<entry::soldier_companion_statics_ctor>(ctx);   // the members' table
    gcall<entry::soldier_file_static_init_ctor>(ctx);    // the soldiers' table
    make(VICTIM, 5000, 1, 50.0f);
    put_words(POS, {0, 0, 0});
    // The member and the soldier of requester 8000, laid out as their classes place their parts.
    put_word(MEMBER_VT - 12, MEMBER_SIM);
    put_word(MEMBER_VT - 16, MEMBER_ROOT);
    put_word(MEMBER_SVT + 0x14, M_POSITION);
    put_word(MEMBER, MEMBER_VT);
    put_word(MEMBER + MEMBER_SIM, MEMBER_SVT);
    set(MEMBER + MEMBER_ROOT, oroot::id, REQUESTER);
    put_word(SOLDIER_VT - 16, SOLDIER_ROOT);
    put_word(SOLDIER_VT + 300, M_RELATED_ITEM);
    put_word(SOLDIER, SOLDIER_VT);
    set(SOLDIER + SOLDIER_ROOT, oroot::id, REQUESTER);
    gcall<entry::component_holder_init>(ctx, HOLDER, SOLDIER);
    put_word(COMP, COMP_VT);
    put_word(COMP_VT + 116, M_FACTOR);
    set(COMP, action_comp::id, COMPONENT_KEY);
    gcall<entry::component_register_by_id>(ctx, HOLDER, COMP);
    put_float(ITEM + 72, 10.0f);
    put_float(ITEM + 456, 30.0f);
    set(BOX, bbox::radius, 0.0f);
    set(HANDLE, simhandle::shape_source, BOX);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        const char* what;
        float distance, radius;  // radius < 0: no body
        bool member, soldier, item, holder;
        u32 flags, key;
        float value;
        bool valid;
    };
    constexpr u32 STRIKES = 1u << 19;
    const Case cases[] = {
        {"in range, the plain value", 4.9f, -1, true, true, true, true, 0, 0, 10.0f, true},
        {"out of range", 5.1f, -1, true, true, true, true, 0, 0, 10.0f, false},
        {"a wide shape widens the range", 6.9f, 6.0f, true, true, true, true, 0, 0, 10.0f, true},
        {"a small shape keeps the least range", 2.9f, 0.5f, true, true, true, true, 0, 0, 10.0f, true},
        {"beyond the least range", 3.1f, 0.5f, true, true, true, true, 0, 0, 10.0f, false},
        {"no member", 1.0f, -1, false, true, true, true, 0, 0, 10.0f, false},
        {"no soldier", 1.0f, -1, true, false, true, true, 0, 0, 10.0f, false},
        {"no item", 1.0f, -1, true, true, false, true, 0, 0, 10.0f, false},
        {"a value off the item's", 1.0f, -1, true, true, true, true, 0, 0, 10.5f, false},
        {"a value that is no number", 1.0f, -1, true, true, true, true, 0, 0, nan, false},
        {"striking item, scaled by the component", 1.0f, -1, true, true, true, true, STRIKES, COMPONENT_KEY, 20.0f, true},
        {"striking item, the unscaled value is not it", 1.0f, -1, true, true, true, true, STRIKES, COMPONENT_KEY, 10.0f, false},
        {"striking item, the heavy value", 1.0f, -1, true, true, true, true, STRIKES, COMPONENT_KEY, 30.0f, true},
        {"striking item, another component's key", 1.0f, -1, true, true, true, true, STRIKES, 0x1234, 10.0f, true},
        {"striking item, no holder", 1.0f, -1, true, true, true, false, STRIKES, COMPONENT_KEY, 10.0f, true},
        {"striking item, no number", 1.0f, -1, true, true, true, true, STRIKES, COMPONENT_KEY, nan, false},
    };
    float clock = 100.0f;
    for (const Case& c : cases) {
        gcall<entry::soldier_companion_table_remove>(ctx, u32{entry::member_table}, MEMBER);
        gcall<entry::soldier_table_remove>(ctx, u32{entry::lod_entity_table}, SOLDIER);
        if (c.member) gcall<entry::soldier_companion_table_insert>(ctx, u32{entry::member_table}, MEMBER);
        if (c.soldier) gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, SOLDIER);
        g_item = c.item ? ITEM : 0u;
        put_word(SOLDIER + controllable::components.offset, c.holder ? HOLDER : 0u);
        put_word(ITEM + 520, c.flags);
        set(VICTIM + SIM_AT, simo::handle, c.radius < 0.0f ? 0u : HANDLE);
        set(BOX, bbox::radius, c.radius);
        put_words(MEMBER_POS, {std::bit_cast<u32>(c.distance * 0.6f), 0, std::bit_cast<u32>(c.distance * 0.8f)});
        put_words(USE, {0, REQUESTER, 7, std::bit_cast<u32>(c.value), 0, 0, c.key});
        // Each case comes long after the last request.
        clock += 10.0f;
        entry::game_time.set(clock);
        const float before = last_use();
        EXPECT_EQ(gcall<entry::use_request_valid>(ctx, VICTIM, USE), c.valid ? 1u : 0u) << c.what;
        EXPECT_EQ(last_use(), c.valid ? clock : before) << c.what << ": only a request that passes the rest is timed";
    }
    set(VICTIM + SIM_AT, simo::handle, 0u);

    // Two requests within the interval: the second fails and still moves the time on; a request
    // a whole interval after that one passes again.
    g_item = ITEM;
    put_word(ITEM + 520, 0);
    put_words(USE, {0, REQUESTER, 7, std::bit_cast<u32>(10.0f), 0, 0, 0});
    put_words(MEMBER_POS, {std::bit_cast<u32>(1.0f), 0, 0});
    const std::pair<float, u32> times[] = {{500.0f, 1}, {501.5f, 0}, {503.0f, 0}, {505.0f, 1}};
    for (const auto& [t, want] : times) {
        entry::game_time.set(t);
        EXPECT_EQ(gcall<entry::use_request_valid>(ctx, VICTIM, USE), want) << t;
        EXPECT_EQ(last_use(), t);
    }
    // Until the image gives where the member keeps that time, a request that passes the rest
    // stops there, naming it, and the time stays.
    guest_constant_mark_unknown(entry::soldier_companion_last_use_at);
    entry::game_time.set(600.0f);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::use_request_valid>(ctx, VICTIM, USE); }),
              "constant: soldier_companion_last_use_at is read, but its value in the game image is not known yet");
    entry::soldier_companion_last_use_at.set(soldier_companion::timers + 4 * (soldier_companion::timer_count - 1));
    EXPECT_EQ(last_use(), 505.0f);
    gcall<entry::soldier_companion_table_remove>(ctx, u32{entry::member_table}, MEMBER);
    gcall<entry::soldier_table_remove>(ctx, u32{entry::lod_entity_table}, SOLDIER);
    gcall<entry::soldier_file_static_init_dtor>(ctx);
    gcall<entry::soldier_companion_statics_dtor>(ctx);
}

}  // namespace
}  // namespace replicated_base_replicated_rules_unit_test
