// Node kind 1002, the combat node: construction, target checks and choice, the aim with its
// lead point, the owner's target flag, the act step with its weapon choice and leader check, the
// item scan, and the three item decisions.
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/engine/property_tables.h"
#include "game/logic/core/sensors.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/weapons/entries.h"
#include "game/projectiles/entries.h"
#include "game/weapons/weapon_record.h"
#include <tuple>
#include "tests/support/team_carry.h"
#include "tests/support/companion_shape.h"
#include "tests/logic/attack_fixture.h"
#include "tests/logic/companion_turn.h"
#include "tests/support/image_table.h"

namespace logic_kind1002_unit_test {
namespace {
using namespace logic_test;

// The small numbers pick a fixture slot, while the ids are what the tables, nodes and logs hold. A
// lookup that goes wrong therefore shows up as a value of the other range.
constexpr u32 OWNER = 1, TARGET = 2, MATE = 3, NEAR = 4;
constexpr u32 OWNER_ID = 6001, TARGET_ID = 6002, MATE_ID = 6003, NEAR_ID = 6004;
// The blocks below are laid out by hand and some clearing loops reach past their own block, so a
// new block needs a free offset and its values written after those loops.
constexpr u32 K_AREA = 0x09D00000u;
// Offsets 0 to 96 hold the object and node slots that SetUp registers, 112 the controller's weapon
// in the lead test, and 128 and 144 go to the companion turn.
constexpr u32 K_FN = K_AREA;               // doubles of object slots, 16 bytes apart
constexpr u32 TRACKER = K_AREA + 0x400;    // the brain's sensor set
constexpr u32 VIEW = K_AREA + 0x480;       // its view sensor, percepts in the table at +52
constexpr u32 STIM = K_AREA + 0x500;
constexpr u32 CHOICE = K_AREA + 0x540;     // what the sensor tests choose (word +4: an id)
constexpr u32 ORDER = K_AREA + 0x580;      // the owner's order record, a list of the groups' table
constexpr u32 ORDER_ID = 7400;
constexpr u32 CTRL = K_AREA + 0x700;       // a controller record of its own (the lead point)
constexpr u32 CTRL_VT = K_AREA + 0x900;
constexpr u32 PERCEPTS = K_AREA + 0x1000;  // 0x40 apart
constexpr u32 PAIRS = K_AREA + 0x1800;     // a list of the groups' table that holds the target
constexpr u32 PAIRS_ID = 7401;
constexpr u32 PARTNER = K_AREA + 0x1A00;   // the object that list holds for the target
constexpr u32 PLAYERS = K_AREA + 0x2000;   // players of table E, 0x100 apart
constexpr u32 OTHER_ITEM = K_AREA + 0x3000, OTHER_WEAPON = K_AREA + 0x3400;
constexpr u32 CURRENT = K_AREA + 0x3800;  // the owner's current orientation (nine floats)
constexpr u32 CLASS_TABLE = K_AREA + 0x3900;  // a property table of the target's class

// The target's class table (+260) holds the flag the announcement asks (a boolean property), or
// the target has no table (the flag reads as clear).
void class_flag(u32 target, u32 on) {
    constexpr u32 FLAG = 0xDD7C3C54u;
    // The table is cleared and the pointer dropped before the early return, so one target can go
    // from flagged to unflagged between two steps of the same test.
    guest_fill(CLASS_TABLE, 0, 0x100);
    wr32(target + 260, 0);
    if (on == 0) return;
    const HashedTable t = eight_bucket_table(CLASS_TABLE + registry_entry::table);
    // The low three bits of the key choose its bucket. Here 0x54 & 7 is 4, so starts 0 to 4 become
    // 0 and 5 to 7 become 1; with the closing start of 1, bucket 4 holds the single record and the
    // rest are empty.
    for (u32 k = 0; k < 8; ++k) t.set_start(k, (FLAG & 7u) < k ? 1u : 0u);
    t.set_start(8, 1);
    t.set_count(1);
    const u32 rec = CLASS_TABLE + 0x40, value = CLASS_TABLE + 0x80;
    t.set_array(rec);
    set(rec, property_record::key, FLAG);
    set(rec, property_record::count, 1u);
    set(rec, property_record::first, value);
    set(value, typed_value::type, typed_value::BOOL);
    set(value, typed_value::word, 1u);
    // The target gets its table last, once the key, the record and the value are in place.
    wr32(target + 260, CLASS_TABLE);
}
// This is 2 to the power of minus 31 and scales a 31-bit draw into the range 0 to 1. SetUp hands
// the same constant to the node's draw scale, so expected and actual timers come from the same
// arithmetic.
constexpr float RNG = 1.0f / 2147483648.0f;

// The lambdas registered as doubles capture nothing, so the answers they give live here. SetUp
// zeroes them; otherwise a choice made in one case would still be answered in the next.
u32 g_view_choice, g_stim, g_bbfc, g_current_target;

// Builds one owner, one target and a tracker in guest memory, with doubles for the sensor queries
// and several object slots, while the node's own functions run for real. Tests with a case table
// call TearDown and SetUp again per case, so a case may change anything that SetUp rebuilds.
class Kind1002Test : public AttackFixture {
public:
    // The node's log, led by "primary 1" when the selection took the rack's other primary (the
    // real selection draws it); the mark is cleared.
    static std::string acted_log() {
        // The switch is read from the other weapon's drawn flag, since it puts no line of its own
        // in the log.
        const bool switched = (get(OTHER_WEAPON, weapon::flags) & weapon::DRAWN) != 0;
        set(OTHER_WEAPON, weapon::flags, get(OTHER_WEAPON, weapon::flags) & ~weapon::DRAWN);
        // Reading the log also empties it, which lets a test call this after each step and see
        // what that step alone added.
        const std::string l = kn_log();
        // The mark goes in front whenever the switch happened. A switch with an empty log gives
        // "primary 1" without a comma, so cases can compare whole strings.
        return switched ? (l.empty() ? "primary 1" : "primary 1," + l) : l;
    }
    // The owner under an order of this kind (999: in no order).
    void order(u32 kind) {
        // For 999 the kind word keeps its old value, because then the owner's link names no list
        // and the record is not reached through it.
        if (kind != 999) wr32(ORDER + 104, kind);
        companion_shape::link(owner_, kind != 999 ? ORDER_ID : 999u);
    }
    // The same, with the owner also one of the order's members (its only one).
    void order_with_owner(u32 kind) {
        // The kind and the link come first; the member list is filled only for a real order.
        // in_order needs both the link and the list to hold.
        order(kind);
        if (kind == 999) return;
        wr32(ORDER + member_list::ids, OWNER_ID);
        set(ORDER, member_list::count, 1u);
    }
    // The target as the member of a list whose object for it has the id `partner`; 999: in no
    // list; 0: in a list that holds no object for it.
    void pair_target(u32 partner) {
        // Returning before the list is registered leaves the target's link as the fixture made it,
        // which is the case without a list.
        if (partner == 999) return;
        // Clearing the record also zeroes its object slot. The case with partner 0 relies on this:
        // the target is listed by id, but no object stands behind it.
        for (u32 o = 0; o < 0x120; o += 4) put_word(PAIRS + o, 0);
        companion_shape::list_group(ctx, PAIRS, PAIRS_ID);
        wr32(PAIRS + member_list::ids, TARGET_ID);
        set(PAIRS, member_list::count, 1u);
        companion_shape::link(target_, PAIRS_ID);
        if (partner == 0) return;
        put_word(PARTNER + 4, partner);
        wr32(PAIRS + member_list::objects, PARTNER);
    }
    // Whether the owner is still in the order it was given (its link and the order's list).
    bool in_order() const {
        // Membership is kept in two places, the owner's link and the order's own list. Undoing
        // either one makes this false, so a result of true means that both are still intact.
        return rd32(owner_ + companion_shape::LIST_ID) == ORDER_ID && get(ORDER, member_list::count) == 1u &&
               rd32(ORDER + member_list::ids) == OWNER_ID;
    }
    // Lays the combat node's world over the base fixture: objects, tracker, order record, rack,
    // doubles and tuning values. The order matters, since several clearing loops overlap blocks
    // that are filled later, and the log is emptied at the very end.
    void SetUp() override {
        // The base goes first so that the values below replace its settings and are not undone by
        // it.
        AttackFixture::SetUp();
        g_view_choice = g_stim = g_bbfc = g_current_target = 0;
        owner_ = entity(OWNER, OWNER_ID, 0, 0, 0);
        // The target stands 10 ahead of the owner, so the squared distance is 100, or 101 from the
        // eye one unit up. Many limits below are picked around these two numbers.
        target_ = entity(TARGET, TARGET_ID, 0, 0, 10);
        as_target(target_);
        set(RECV, logic_receiver::owner, owner_);
        set(RECV, msg_receiver::owner_id, OWNER_ID);
        // These 0x200 bytes run from offset 0x400 to 0x600 and so also clear the view, the
        // stimulus, the choice and the start of the order record. Whatever goes into those blocks
        // has to be written after this loop.
        for (u32 o = 0; o < 0x200; o += 4) put_word(TRACKER + o, 0);
        set(TRACKER, sensor_set::view, VIEW);
        set(TRACKER, sensor_set::stimulus, STIM);
        set(TRACKER, receiver_sensor_set::receiver, RECV);
        set(RECV, logic_receiver::sensor_set, TRACKER);
        // The percept table lies inside the block just cleared, so it is set up here and not
        // earlier.
        id_table_init(ctx, VIEW + view_sensor::table, 2);
        // The loop ends at offset 0x780, which is 0x80 bytes into the controller record. That does
        // no harm because the lead test fills that record after SetUp.
        for (u32 o = 0; o < 0x200; o += 4) put_word(ORDER + o, 0);
        set(CHOICE, target_entry::object_id, TARGET_ID);
        // The searches under test walk or look up these tables, so they start empty and a case
        // finds just the objects it pushes itself.
        for (const u32 t : {u32{entry::render_object_table}, u32{entry::player_table_e}, u32{entry::type8015_objects_by_id},
                            u32{entry::objective_table}, u32{entry::ground_vehicle_companions_by_id}, u32{entry::object_id_table}})
            id_table_init(ctx, t, 3);
        // The 0x800 bytes cover the other item and, 0x400 further on, the other weapon, and stop
        // exactly where the current orientation begins.
        for (u32 o = 0; o < 0x800; o += 4) put_word(OTHER_ITEM + o, 0);
        // The rack holds two primaries; the inventory's other primary is OTHER_ITEM.
        put_word(carried_of(OWNER) + 4, OTHER_WEAPON);
        set(carried_of(OWNER), carried_items::primary_count, u8{2});
        // Both are weapons as a load leaves them (no model child, no voices): the real selection
        // puts the one in hand away and draws the other.
        for (const u32 w : {item_of(OWNER), OTHER_WEAPON}) {
            set(w, weapon::model_child, -1);
            set(w, weapon::loop_voice, -1);
            set(w, weapon::carried_voice, -1);
            set(w, weapon::pending_state, -1);
        }
        // Index 1 of the primaries matches the second weapon in the rack. The switch tests rely on
        // the pair: the selected index must become 1 and the weapon in that place must be drawn.
        put_word(loadout_of(OWNER) + loadout::primary_entries + 4, OTHER_ITEM);

        // A sensor query answers the address of a target entry, or 0 for no choice. A case steers
        // acquisition with two globals: this query returns g_view_choice, and g_stim picks which
        // of the stimulus queries answers.
        register_double(entry::view_sensor_test_1, [](CpuContext& c, u32) { c.v0() = g_view_choice; });
        register_double(entry::view_sensor_test_2, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(entry::view_sensor_test_3, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(entry::stimulus_sensor_test_1, [](CpuContext& c, u32) { c.v0() = g_stim == 1 ? CHOICE : 0u; });
        register_double(entry::stimulus_sensor_test_2, [](CpuContext& c, u32) { c.v0() = 0; });
        // The third stimulus query has its own value, 3, because a target found by it is treated
        // differently: it is taken but not announced.
        register_double(entry::stimulus_sensor_test_3, [](CpuContext& c, u32) { c.v0() = g_stim == 3 ? CHOICE : 0u; });
        // The order record is a list of the groups' table that the owner's link names.
        companion_shape::list_group(ctx, ORDER, ORDER_ID);
        // The owner starts in no order. The record is already registered by then, so a test needs
        // only a new link to put the owner in it.
        order(999);
        // The owner turns with the real companion turn. A frame of a third of a second at the
        // turn rate of 3 turns it all the way: it then faces the direction it was handed.
        companion_turn::install([&](u32 a, GuestFn f) { register_double(a, f); }, owner_, MEMBER_VT, K_FN + 128, K_FN + 144,
                                CURRENT, 1.0f / 3.0f);
        // The turn writes an entry to the log, so a test can tell a step that did not turn from
        // one that turned to where the owner already faced.
        companion_turn::g_on_turn = [] { at::log("turn"); };
        // The owner starts out facing along positive z, straight at the target, with full
        // alignment.
        companion_turn::facing(Vec3{0, 0, 1}, 1.0f);
        // Where the image holds the order-clearing table: the action that leaves the orders alone.
        for (u32 k = 0; k < member_group::ORDER_ACTIONS; ++k) image_table_put(entry::member_order_clear_actions + 4 * k, {0x08A186D4});
        // A real run: bbfc_table_holds_id logs once and goes on with 0 here: no id is in the table.
        stand_in_placeholder("bbfc_table_holds_id", [](CpuContext& c, u32) { c.v0() = g_bbfc; });
        gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
        // Object slots: a point filled at the position, the eye one unit above it, the target
        // setter, the current target, the velocity, and the replicated base's presence.
        register_double(K_FN, [](CpuContext& c, u32) { vec3_copy(c.a1(), c.a0() + M_POS); });
        // The eye is the position raised by one unit, which makes an aim from the eye differ from
        // one taken at the position: the y part becomes -1 for a target at the same height.
        register_double(K_FN + 16, [](CpuContext& c, u32) {
            vec3_copy(c.a1(), c.a0() + M_POS);
            wrf(c.a1() + 4, rdf(c.a1() + 4) + 1.0f);
        });
        // The setter just logs the id and stores nothing, so the current target below does not
        // change with it.
        register_double(K_FN + 32, [](CpuContext& c, u32) { at::log("target set " + std::to_string(c.a1())); });
        // The answer comes from the global for any object that uses this slot. In the leader test
        // it is therefore the leader's target.
        register_double(K_FN + 48, [](CpuContext& c, u32) { c.v0() = g_current_target; });
        // The constant sideways velocity is what the lead test needs: it moves the lead point off
        // the straight line to the target.
        register_double(K_FN + 64, [](CpuContext& c, u32) { vec3_put(c.a1(), Vec3{1.0f, 0.0f, 0.0f}); });
        register_double(K_FN + 80, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(K_FN + 96, [](CpuContext& c, u32) { at::log("node state " + std::to_string(c.a1())); });
        put_word(MEMBER_VT + 0x78, K_FN);
        // Two slots share the eye double, so both answer the same point one unit above the
        // position.
        put_word(MEMBER_VT + 0x9C, K_FN + 16);
        put_word(MEMBER_VT + 0xA0, K_FN + 16);
        put_word(MEMBER_VT + 0xC0, K_FN + 32);
        put_word(MEMBER_VT + 0x15C, K_FN + 48);
        put_word(MEMBER_VT + 0x170, K_FN + 64);
        put_word(SECOND_VT + 0x38, K_FN + 80);
        // This slot belongs to the node's own table and not to an object's. Its log entry shows
        // when a self-aimed weapon has to be moved to another target.
        put_word(entry::kind_b_target_vtable + 0x30, K_FN + 96);

        // Values that could be mistaken for each other are kept apart: 5 and 7 for the first
        // delay, 9 and 11 for the retry, 4 for the attack period. A wrong one in a failed check
        // names the tunable that was used.
        entry::attack_period_initial.set(4.0f);
        entry::kind1002_act_delay.set(5.0f);
        entry::kind1002_act_delay_tier2.set(7.0f);
        // The default alignment of 0.2 lies below both limits set here, 0.9 and 0.5, so an aim
        // without a target clears both aim bytes unless a test raises it.
        entry::kind1002_aim_default.set(0.2f);
        // Ranges are compared as squares. With 4 here a target at distance 10 counts as far (100)
        // and one at distance 1 as near (1).
        entry::kind1002_near_sq.set(4.0f);
        entry::kind1002_turn_rate.set(3.0f);
        entry::kind1002_lead_scale.set(1.0f);
        entry::kind1002_fire_cos.set(0.9f);
        entry::kind1002_on_target_cos.set(0.5f);
        // With a limit of 50, the target at distance 10 is out of range (100) and one at distance
        // 5 is in range (25).
        entry::kind1002_flag_range_sq.set(50.0f);
        entry::kind1002_retry.set(9.0f);
        entry::kind1002_retry_tier2.set(11.0f);
        // A shot scales the tuned 3.0 by this to 1.5, which cannot be confused with the initial
        // period of 4.0.
        entry::kind1002_shot_scale.set(0.5f);
        entry::kind1002_choice_period.set(1.0f);
        entry::kind1002_unit.set(1.0f);
        entry::kind1002_wounded_ratio.set(0.5f);
        // The limit is a squared distance of 100, so a member 3 away (9) is near enough and one 20
        // away (400) is not.
        entry::kind1002_wounded_range_sq.set(100.0f);
        entry::kind1002_crowd_sq.set(9.0f);
        // An objective 10 away gives 100 and is in range; one 30 away gives 900 and is not.
        entry::kind1002_cluster_range_sq.set(400.0f);
        entry::kind1002_cluster_owner_sq.set(25.0f);
        entry::kind1002_cluster_near_sq.set(25.0f);
        entry::kind1002_tracked_near_sq.set(16.0f);
        entry::kind1002_tracked_weight.set(1.0f);
        // With a weight of 1 for a close percept, two of them add up to 2 and pass 1.5, while a
        // single one stays below it. The limit of the item pick works with the same numbers.
        entry::kind1002_tracked_limit.set(1.5f);
        // The pick takes squared distances between 4 and 400: a target 1 away (1) is too near, 10
        // away (100) fits, and 30 away (900) is too far.
        entry::kind1002_pick_min_sq.set(4.0f);
        entry::kind1002_pick_max_sq.set(400.0f);
        entry::kind1002_rearm_low.set(2.0f);
        entry::kind1002_rearm_high.set(6.0f);
        entry::kind1002_draw_scale.set(RNG);
        entry::kind1002_pick_score_start.set(0.0f);
        entry::kind1002_pick_near_sq.set(16.0f);
        entry::kind1002_pick_weight.set(1.0f);
        entry::kind1002_pick_limit.set(1.5f);
        entry::kind1002_rearm_spread.set(3.0f);
        tier(0);
        // The result is thrown away on purpose. The call empties the log and clears the drawn
        // mark, so a case starts with nothing left over from the set-up.
        acted_log();
    }
    // The constructor, the acquisition and the cluster check depend on this word. It has to be set
    // before node() when the first delay matters, since the constructor picks the delay.
    static void tier(u32 v) { wr32(entry::save_record + 52, v); }
    // Runs the real constructor on a pool node and only then sets owner and carrier, so that
    // construction cannot overwrite them. The receiver must already name the owner and the
    // tracker, which SetUp takes care of.
    u32 node() {
        const u32 n = node_pool_take();
        call(kind1002_ctor, entry::kind1002_ctor.addr, {n, RECV, 1002u});
        set(n, kind_b_target::owner, owner_);
        set(n, kind_b_target::carrier, owner_);
        return n;
    }
    // Calls a node function with the guest arguments and the step time, which travels in float
    // register 12 and so is set just before the call. Without an explicit time the step is zero.
    u32 run(void (*fn)(CpuContext&, u32), const GuestEntry& e, std::initializer_list<u32> args, float dt = 0.0f) {
        ctx.setf(12, dt);
        return call(fn, e.addr, args);
    }
    // This is the primary in hand at the start; the helper does not follow a switch to the other
    // one.
    u32 weapon() const { return item_of(OWNER); }
    // Another gameplay object; the group's id list (five slots) is not filled by it.
    u32 object(u32 i, u32 id, float z) {
        set(LIST, member_list::count, 0u);
        return entity(i, id, 0, 0, z);
    }
    // A percept of the tracker's view at (x, y, z) from `source`.
    void percept(u32 i, u32 source, float x, float y, float z) {
        // Percepts are keyed by 100 plus their index, not by their source, so two calls need
        // different indices. The tests use index 5 for the percept of the owner or the target,
        // clear of the counted ones.
        const u32 p = PERCEPTS + 0x40 * i;
        for (u32 o = 0; o < percept::size; o += 4) put_word(p + o, 0);
        set(p, percept::source_id, source);
        vec3_put(p + percept::where, Vec3{x, y, z});
        id_table_push(ctx, VIEW + view_sensor::table, p, 100 + i);
    }
    u32 owner_ = 0, target_ = 0;
};

// Tiers 0 and 1 share the delay of 5 and tier 2 alone takes 7. The tier is set before the node is
// made because the delay is chosen during construction.
TEST_F(Kind1002Test, ConstructionTakesItsOwnFirstDelay) {
    for (const u32 t : {0u, 1u, 2u}) {
        tier(t);
        const u32 n = node();
        EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind_b_target_vtable});
        EXPECT_EQ(get(n, logic_node::kind), 1002);
        EXPECT_EQ(get(n, kind_b_target::target_id), 999u);
        EXPECT_EQ(get(n, kind_b_target::act_timer), t == 2 ? 7.0f : 5.0f);
        EXPECT_EQ(get(n, kind_b_target::byte_116), 1u);
        EXPECT_EQ(get(n + kind_b_target::attack, attack_control::running), 1u);
    }
}

// Covers the two things validation may clear, the target id and the hold. An unusable target is
// dropped either way, but the hold goes with it only when no direction is set.
TEST_F(Kind1002Test, ValidationDropsWhatIsGone) {
    struct Case {
        const char* what;
        u32 id;
        u8 hold, direction;
        void (*prepare)(Kind1002Test&);
        u32 id_after;
        u8 hold_after;
    } cases[] = {
        {"no target, a direction held", 999, 1, 1, nullptr, 999, 1},
        {"no target, no direction: the hold goes", 999, 1, 0, nullptr, 999, 0},
        {"a living target stays", TARGET_ID, 1, 0, nullptr, TARGET_ID, 1},
        {"a dead target goes with the hold", TARGET_ID, 1, 0, [](Kind1002Test& t) { dead(t.target_); }, 999, 0},
        {"a dead target, a direction held", TARGET_ID, 1, 1, [](Kind1002Test& t) { dead(t.target_); }, 999, 1},
        {"an inactive target", TARGET_ID, 0, 0, [](Kind1002Test& t) { inactive(t.target_); }, 999, 0},
        {"a target listed in table U only", MATE_ID, 1, 0,
         [](Kind1002Test& t) { t.as_target(t.entity(MATE, MATE_ID, 0, 0, 3), false); }, MATE_ID, 1},
        {"an id no table lists", 4321, 1, 0, nullptr, 999, 0},
    };
    for (const Case& c : cases) {
        // The whole world is rebuilt here because a case may kill or deactivate the target, and
        // that must not reach the next one.
        TearDown();
        SetUp();
        const u32 n = node();
        set(n, kind_b_target::target_id, c.id);
        set(n, kind_b_target::order_b, c.hold);
        set(n, kind_b_target::has_point, c.direction);
        // The change is made after the node holds its target, as it would be when a target dies
        // between two steps.
        if (c.prepare) c.prepare(*this);
        run(kind1002_validate_target, entry::kind1002_validate_target, {n});
        EXPECT_EQ(get(n, kind_b_target::target_id), c.id_after) << c.what;
        EXPECT_EQ(get(n, kind_b_target::order_b), c.hold_after) << c.what;
    }
}

// Checks what the owner turns toward and how the two aim bytes follow from its alignment. The
// limits are strict: 0.95 passes both, 0.6 only the looser one, and exactly 0.5 passes neither.
TEST_F(Kind1002Test, AimTurnsTowardTheTargetOrTheDirection) {
    // The expected directions follow from the distance. At z 10 the line starts at the eye, so
    // (0,0,10) minus (0,1,0) gives (0,-1,10); at z 1 it starts at the position and gives (0,0,1).
    struct Case {
        const char* what;
        u32 id;
        u8 direction;
        float target_z, align;
        bool turns;
        Vec3 dir;
        u8 fire, on_target;
        u32 id_after;
    } cases[] = {
        {"no target: the default alignment, below both", 999, 0, 10, 0.95f, false, {}, 0, 0, 999},
        {"a far target: from the shot origin", TARGET_ID, 0, 10, 0.95f, true, {0, -1, 10}, 1, 1, TARGET_ID},
        {"a near target: from the position", TARGET_ID, 0, 1, 0.6f, true, {0, 0, 1}, 0, 1, TARGET_ID},
        {"aligned exactly at the loose limit", TARGET_ID, 0, 1, 0.5f, true, {0, 0, 1}, 0, 0, TARGET_ID},
        {"the ordered direction", 999, 1, 10, 0.91f, true, {1, 2, 3}, 1, 1, 999},
        {"a target that left", 4321, 1, 10, 0.95f, false, {}, 0, 0, 999},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        place(target_, 0, 0, c.target_z);
        // How well the owner faced the way it turns decides the aim.
        companion_turn::facing(c.turns ? c.dir : Vec3{0, 0, 1}, c.align);
        const u32 n = node();
        set(n, kind_b_target::target_id, c.id);
        set(n, kind_b_target::has_point, c.direction);
        vec3_put(n + kind_b_target::point, Vec3{1, 2, 3});
        set(n, kind_b_target::aim_a, u8{1});
        set(n, kind_b_target::aim_b, u8{1});
        // Both aim bytes were raised before this call, so a 0 afterwards was written by the aim
        // and is not simply the initial state.
        run(kind1002_aim, entry::kind1002_aim, {n});
        // A target id that no longer resolves gives no turn even with a direction set: that step
        // just drops the id, and the default alignment clears both bytes.
        EXPECT_EQ(acted_log(), c.turns ? "turn" : "") << c.what;
        if (c.turns) {
            // Directions are compared as unit vectors, since a turn keeps no length.
            const Vec3 want = companion_turn::unit(c.dir), now = companion_turn::faced();
            EXPECT_NEAR(now.x, want.x, 1e-5f) << c.what;
            EXPECT_NEAR(now.y, want.y, 1e-5f) << c.what;
            EXPECT_NEAR(now.z, want.z, 1e-5f) << c.what;
        }
        EXPECT_EQ(get(n, kind_b_target::aim_a), c.fire) << c.what;
        EXPECT_EQ(get(n, kind_b_target::aim_b), c.on_target) << c.what;
        EXPECT_EQ(get(n, kind_b_target::target_id), c.id_after) << c.what;
    }
    // Without a target the default alignment alone decides, against both limits.
    for (const auto& [value, fire, on] : std::initializer_list<std::tuple<float, u32, u32>>{{0.95f, 1, 1}, {0.6f, 0, 1}, {0.1f, 0, 0}}) {
        // This overwrites the 0.2 from SetUp. The three values fall above both limits, between
        // them and below both.
        entry::kind1002_aim_default.set(value);
        const u32 n = node();
        run(kind1002_aim, entry::kind1002_aim, {n});
        EXPECT_EQ(get(n, kind_b_target::aim_a), fire) << value;
        EXPECT_EQ(get(n, kind_b_target::aim_b), on) << value;
    }
}

// Runs the same node twice, first without and then with the target's record in the table. The
// difference between the two directions is the lead, which needs a controller that answers a
// weapon with a shot speed.
TEST_F(Kind1002Test, AimLeadsAMovingTargetWhenTheControllerShoots) {
    // A controller record of its own, whose weapon slot answers an object.
    for (u32 o = 0; o < 0x200; o += 4) put_word(CTRL + o, 0);
    // Clearing starts 0x20 bytes before the table's address because words at negative offsets are
    // used as well, -12 and -16 below.
    for (u32 o = 0; o < 0x200; o += 4) put_word(CTRL_VT - 0x20 + o, 0);
    put_word(CTRL, CTRL_VT);
    put_word(CTRL_VT - 12, 0x40);
    put_word(CTRL_VT - 16, 0x40);  // the soldier table finds it through its id-carrying base
    // The id sits at word 4 of the base that the offset 0x40 leads to, so it goes to +0x44 and not
    // to the start of the record.
    put_word(CTRL + 0x40 + 4, OWNER_ID);
    // The weapon shares the controller's cleared block, 0x100 bytes in, so its launch speed is the
    // one field that needs a value.
    register_double(K_FN + 112, [](CpuContext& c, u32) { c.v0() = CTRL + 0x100; });
    // The controller's weapon, whose shots leave at 2 (the image's speed scale 1).
    set(CTRL + 0x100, weapon::launch_speed, 2.0f);
    image_table_put(entry::tracer_style_speed_scale.addr, {f2u(1.0f)});
    put_word(CTRL_VT + 0x12C, K_FN + 112);
    // The table is emptied first so that the owner's id leads to this controller and not to an
    // entry already there.
    empty_table(entry::lod_entity_table);
    id_table_push(ctx, entry::lod_entity_table, CTRL, OWNER_ID);
    // The aim solver's constants are ours, from the start-up.
    entry::frame_time.set(0.0f);
    // Without the target's record the direction is T - R.
    const u32 n = node();
    set(n, kind_b_target::target_id, TARGET_ID);
    // The target is found, but its record is not yet in the table the lead reads. The aim then
    // falls back to the plain line from the eye.
    run(kind1002_aim, entry::kind1002_aim, {n});
    const Vec3 plain = companion_turn::unit(Vec3{0, -1, 10}), faced = companion_turn::faced();
    EXPECT_NEAR(faced.x, plain.x, 1e-6f);
    EXPECT_NEAR(faced.y, plain.y, 1e-5f);
    EXPECT_NEAR(faced.z, plain.z, 1e-5f);
    // With it the lead point of R, T, the record's velocity and the shot speed.
    id_table_push(ctx, entry::render_object_table, target_, TARGET_ID);
    run(kind1002_aim, entry::kind1002_aim, {n});
    const u32 r = vec(0, 1, 0), t = vec(0, 0, 10, KN_SCRATCH + 16), v = vec(1, 0, 0, KN_SCRATCH + 32), out = KN_SCRATCH + 48;
    // The expected point comes from calling the lead function directly with the same eye, target,
    // velocity and shot speed. The test thus checks that the aim passes the right inputs, not the
    // solver's own arithmetic.
    gcall<entry::extrapolated_point_eval>(ctx, out, r, t, v, 2.0f, 1.0f);
    const Vec3 lead = vec3_at(out) - Vec3{0, 1, 0};
    // This guards the test itself: if the lead had no sideways part, the checks below would also
    // pass for an aim that ignores it.
    ASSERT_GT(std::fabs(companion_turn::unit(lead).x), 1e-3f) << "the lead is off the plain line";
    const Vec3 want = companion_turn::unit(lead), turned = companion_turn::faced();
    EXPECT_NEAR(turned.x, want.x, 1e-5f);
    EXPECT_NEAR(turned.y, want.y, 1e-5f);
    EXPECT_NEAR(turned.z, want.z, 1e-5f);
}

// Follows the sensor queries to the node's fields. The view's choice counts as confirmed and a
// stimulus choice does not, and an order of kind 1015 drops only the unconfirmed one. With nothing
// chosen, the act timer is set to the retry value of the tier.
TEST_F(Kind1002Test, AcquisitionTakesTheTrackersChoice) {
    struct Case {
        const char* what;
        u32 view, stim, order;
        u32 tier;
        u32 id_after;
        u8 confirmed;
        const char* log;
        float act;
    } cases[] = {
        {"nothing chosen", 0, 0, 999, 0, 999, 1, "", 9.0f},
        {"nothing chosen, tier 2", 0, 0, 999, 2, 999, 1, "", 11.0f},
        {"the view's choice: confirmed and announced", CHOICE, 0, 999, 0, TARGET_ID, 1, "809d 6001 4072561774 6001 1", 100.0f},
        {"a stimulus choice: not confirmed", 0, 1, 999, 0, TARGET_ID, 0, "809d 6001 4072561774 6001 1", 100.0f},
        {"a stimulus choice under a hold order: dropped", 0, 1, 1015, 0, 999, 0, "", 9.0f},
        {"a view choice under a hold order stays", CHOICE, 0, 1015, 0, TARGET_ID, 1, "809d 6001 4072561774 6001 1", 100.0f},
        {"the last query's choice: not announced", 0, 3, 999, 0, TARGET_ID, 0, "", 100.0f},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        tier(c.tier);
        // The announcement depends on the target's type, so it is fixed here; this one leads to
        // the single message expected in the log.
        wr16(target_ + M_SECOND + 8, 0x801E);
        g_view_choice = c.view;
        g_stim = c.stim;
        order(c.order);
        const u32 n = node();
        set(n, kind_b_target::act_timer, 100.0f);
        set(n, kind_b_target::has_point, u8{1});
        // The act timer was set to 100 and the direction raised before the call. Finding a target
        // leaves the timer alone and clears the direction, while finding none does the reverse.
        run(kind1002_acquire_target, entry::kind1002_acquire_target, {n});
        EXPECT_EQ(get(n, kind_b_target::target_id), c.id_after) << c.what;
        EXPECT_EQ(get(n, kind_b_target::order_a), c.confirmed) << c.what;
        EXPECT_EQ(acted_log(), c.log) << c.what;
        EXPECT_EQ(get(n, kind_b_target::act_timer), c.act) << c.what;
        EXPECT_EQ(get(n, kind_b_target::has_point), c.id_after == 999 ? 1u : 0u) << c.what;
    }
    // Without a controller record, or without an item in the selected slot: nothing changes.
    for (const bool no_controller : {true, false}) {
        TearDown();
        SetUp();
        g_view_choice = CHOICE;
        // One round removes the controller from its table and the other empties the selected item
        // slot. Either is enough to stop the acquisition, even though the view has a choice ready.
        if (no_controller) empty_table(entry::lod_entity_table);
        else put_word(loadout_of(OWNER) + loadout::primary_entries, 0);
        const u32 n = node();
        set(n, kind_b_target::target_id, 777u);
        run(kind1002_acquire_target, entry::kind1002_acquire_target, {n});
        // The odd id 777 and the constructor's delay of 5 are both still there, so the call
        // returned before touching the target or the timer.
        EXPECT_EQ(get(n, kind_b_target::target_id), 777u);
        EXPECT_EQ(get(n, kind_b_target::act_timer), 5.0f);
    }
}

// Sends a series of types through one node, which remembers the last type seen and stays silent
// while it repeats. The type is recorded even when nothing is sent, as for 0x1234 or a set class
// flag.
TEST_F(Kind1002Test, AnnouncementOncePerType) {
    struct Step {
        u16 type;
        u32 class_flag, class_hash, flags288;
        const char* log;
    } steps[] = {
        {0x801E, 0, 0, 0, "809d 6001 4072561774 6001 1"},
        {0x801E, 0, 0, 0, ""},  // the same type again: nothing
        {0x801D, 1, 0, 0, ""},  // the class flag holds: recorded, not sent
        {0x8014, 0, 0, 0, "809d 6001 4139793332 6001 1"},
        {0x801D, 0, 0xB391260C, 0, "809d 6001 1565070423 6001 1"},
        {0x8014, 0, 0, 0, "809d 6001 4139793332 6001 1"},
        {0x801D, 0, 0, 0x1000, ""},
        {0x8014, 0, 0, 0, "809d 6001 4139793332 6001 1"},
        {0x801D, 0, 0, 0, "809d 6001 1295837160 6001 1"},
        {0x1234, 0, 0, 0, ""},
    };
    // The node is made once, outside the loop, because the steps build on each other. The 0x8014
    // steps in between make the next 0x801D count as new again.
    const u32 n = node();
    for (const Step& s : steps) {
        wr16(target_ + M_SECOND + 8, s.type);
        class_flag(target_, s.class_flag);
        // For type 0x801D the class hash and the flags decide which message goes out, or whether
        // one does, so they are rewritten for each step along with the type.
        wr32(target_ + 256, s.class_hash);
        wr32(target_ + 288, s.flags288);
        run(kind1002_announce_target_type, entry::kind1002_announce_target_type, {n, owner_, CHOICE});
        EXPECT_EQ(acted_log(), s.log) << std::hex << s.type;
        EXPECT_EQ(get(n, kind_b_target::counter), s.type);
    }
    // A dead target is not announced and leaves the type alone.
    dead(target_);
    // The type differs from the last one on purpose. A living target would change the stored type
    // here, so the 0x1234 that remains shows the call stopped at the dead one.
    wr16(target_ + M_SECOND + 8, 0x801E);
    run(kind1002_announce_target_type, entry::kind1002_announce_target_type, {n, owner_, CHOICE});
    EXPECT_EQ(acted_log(), "");
    EXPECT_EQ(get(n, kind_b_target::counter), 0x1234u);
}

// Checks bit 1 of the owner's flags, the id handed to the target setter, and the extra node call
// for a self-aimed weapon. In game types 2 and 3 with a carried item the bit needs a near target,
// unless flag 0x80 is set.
TEST_F(Kind1002Test, OwnerTargetFlagFollowsTheTarget) {
    struct Case {
        const char* what;
        u32 id;
        i32 game_type;
        u32 team, owner_flags;
        float target_z;
        u32 current, hash;
        bool has_target;
        const char* log;
    } cases[] = {
        {"no target", 999, 0, 0, 0x2, 10, 999, 0, false, "target set 999"},
        {"a target", TARGET_ID, 0, 0, 0, 10, TARGET_ID, 0, true, "target set 6002"},
        {"team game, far target", TARGET_ID, 2, 1, 0, 10, TARGET_ID, 0, false, "target set 6002"},
        {"team game, near target", TARGET_ID, 2, 1, 0, 5, TARGET_ID, 0, true, "target set 6002"},
        {"team game, squad mode", TARGET_ID, 3, 1, 0x80, 10, TARGET_ID, 0, true, "target set 6002"},
        {"other game type", TARGET_ID, 4, 1, 0, 10, TARGET_ID, 0, true, "target set 6002"},
        {"a self-aimed weapon elsewhere", TARGET_ID, 0, 0, 0, 10, 999, 0xDA819B6E, true, "target set 6002,node state 6002"},
        {"a self-aimed weapon on it", TARGET_ID, 0, 0, 0, 10, TARGET_ID, 0xDA819B6E, true, "target set 6002"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        entry::session_game_type.set(c.game_type);
        // The range rule is tested on an owner that carries an item. Together with the game type
        // this separates the team cases from the ordinary ones.
        if (c.team != 0) team_carry::give(ctx, owner_);  // the owner carries an item
        // A self-aimed weapon is redirected only when this differs from the node's target: with
        // 999 the log gains "node state 6002", with 6002 it does not.
        g_current_target = c.current;
        set(weapon(), carried_item::type_hash, c.hash);
        set(owner_, attacker::flags, c.owner_flags);
        place(target_, 0, 0, c.target_z);
        const u32 n = node();
        set(n, kind_b_target::target_id, c.id);
        run(kind1002_sync_owner_target, entry::kind1002_sync_owner_target, {n});
        // The case without a target starts with the bit set and expects it gone, so the bit is
        // cleared as well as raised.
        EXPECT_EQ((get(owner_, attacker::flags) & 0x2u) != 0, c.has_target) << c.what;
        EXPECT_EQ(acted_log(), c.log) << c.what;
    }
    // SetUp does not touch the game type, so the test puts it back itself.
    entry::session_game_type.set(0);
}

// Takes one act step through its outcomes: a shot, which shows as a new attack period, a report
// from a busy weapon that is off target, a switch to the other primary, or nothing. Bit 19 of the
// weapon flags marks the self-aimed weapon.
TEST_F(Kind1002Test, ActFiresSwitchesAndReports) {
    struct Case {
        const char* what;
        u32 id;
        u8 confirmed, fire, on_target;
        u32 weapon_flags, busy, match, order;
        u8 usable;
        const char* log;
        float period;
        u8 primary_after;
        bool leaves;  // the owner leaves its order
    } cases[] = {
        {"a confirmed target in the tight window: the shot record", TARGET_ID, 1, 1, 1, 0, 0, 0, 999, 2, "", 1.5f, 0, false},
        {"confirmed but not aligned: nothing fired, the busy weapon reports", TARGET_ID, 1, 0, 0, 0, 1, 0, 999, 2, "8080 0 6001", 4.0f, 0, false},
        {"on target: no report", TARGET_ID, 1, 0, 1, 0, 1, 0, 999, 2, "", 4.0f, 0, false},
        {"a self-aimed weapon fires by itself", TARGET_ID, 1, 1, 1, 1u << 19, 0, 0, 999, 2, "", 4.0f, 0, false},
        // The weapon put away stops being busy (its use counters go back to 0), so no report follows.
        {"unconfirmed, self-aimed: the other primary", TARGET_ID, 0, 0, 0, 1u << 19, 1, 0, 999, 2, "primary 1", 4.0f, 1, false},
        {"no target, self-aimed, in a self-aimed order", 999, 1, 0, 1, 1u << 19, 0, 0, 1026, 2, "primary 1", 4.0f, 1, true},
        {"the same in an ordinary order: it stays", 999, 1, 0, 1, 1u << 19, 0, 0, 1017, 2, "primary 1", 4.0f, 1, false},
        {"a rack of one keeps its weapon", 999, 1, 0, 1, 1u << 19, 0, 0, 1026, 1, "", 4.0f, 0, false},
        {"a matching companion keeps its weapon", 999, 1, 0, 1, 1u << 19, 0, 1, 1026, 2, "", 4.0f, 0, false},
        {"no target, an ordinary weapon", 999, 1, 0, 0, 0, 1, 0, 999, 2, "8080 0 6001", 4.0f, 0, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        // A marked companion keeps a self-aimed weapon it would otherwise put away, so the mark is
        // written for both outcomes and not left to the fixture.
        companion_shape::mark(owner_, c.match != 0);
        order_with_owner(c.order);
        set(weapon(), carried_item::flags, c.weapon_flags);
        set(weapon(), carried_item::busy_word, c.busy);
        set(carried_of(OWNER), carried_items::primary_count, c.usable);
        // The shot record's period is this 3.0 times the shot scale of 0.5, which gives 1.5. The
        // cases that record no shot keep the initial 4.0.
        tune(tuning_of(OWNER), kind_param::group_a, 3.0f);
        const u32 n = node();
        set(n, kind_b_target::target_id, c.id);
        set(n, kind_b_target::order_a, c.confirmed);
        set(n, kind_b_target::aim_a, c.fire);
        set(n, kind_b_target::aim_b, c.on_target);
        set(n, kind_b_target::byte_117, u8{1});
        // The scan guard byte was raised just before, so the item scan stays out of these cases
        // and only the weapon logic shows.
        run(kind1002_act, entry::kind1002_act, {n}, 0.25f);
        EXPECT_EQ(acted_log(), c.log) << c.what;
        EXPECT_EQ(get(n + kind_b_target::attack, attack_control::period), c.period) << c.what;
        EXPECT_EQ(get(loadout_of(OWNER), loadout::primary), c.primary_after) << c.what;
        // The check is skipped without an order, because in_order would be false from the start
        // and would say nothing about leaving.
        if (c.order != 999) { EXPECT_EQ(in_order(), !c.leaves) << c.what; }
    }
    // Without a controller record nothing happens.
    const u32 n = node();
    set(n, kind_b_target::carrier, 0u);
    set(weapon(), carried_item::busy_word, 1u);
    // The weapon is busy and off target, which would normally bring a report. The empty log
    // therefore comes from the cleared carrier.
    run(kind1002_act, entry::kind1002_act, {n}, 0.25f);
    EXPECT_EQ(acted_log(), "");
}

// Uses the guard byte to show when the act scans the inventory, and the item classes to show which
// flags the scan raises.
TEST_F(Kind1002Test, ItemScanRaisesFlagsAndTheActScansUntilGuarded) {
    // The three entries lie 0x100 apart inside the cleared item block and end where the other
    // weapon begins, so neither disturbs the other.
    const u32 entries[] = {OTHER_ITEM + 0x100, OTHER_ITEM + 0x200, OTHER_ITEM + 0x300};
    const u32 kinds[] = {5, 3, 4};
    for (u32 i = 0; i < 3; ++i) {
        // The entries go to places 1 to 3 in mixed class order, so a flag has to follow the class
        // stored in the entry and not its place.
        put_word(loadout_of(OWNER) + loadout::entries + 4 * (i + 1), entries[i]);
        set(entries[i], loadout_entry::item_class, kinds[i]);
    }
    const u32 n = node();
    set(n, kind_b_target::target_id, TARGET_ID);
    set(n, kind_b_target::order_a, u8{1});
    set(n, kind_b_target::byte_117, u8{1});
    run(kind1002_act, entry::kind1002_act, {n}, 0.25f);
    EXPECT_EQ(get(n, kind_b_target::target_switch_b), 0u);  // guarded: no scan
    set(n, kind_b_target::byte_117, u8{0});
    // The same node runs again with just the guard lowered, so the flags checked next come from
    // this scan.
    run(kind1002_act, entry::kind1002_act, {n}, 0.25f);
    EXPECT_EQ(get(n, kind_b_target::target_switch_a), 0u);  // kind 1
    EXPECT_EQ(get(n, kind_b_target::target_switch_c), 0u);  // kind 2
    EXPECT_EQ(get(n, kind_b_target::class3_switch), 1u);
    EXPECT_EQ(get(n, kind_b_target::target_switch_b), 1u);  // kind 5
    EXPECT_EQ(get(n, kind_b_target::class4_switch), 1u);
    // The flags only rise: a scan of an emptied inventory keeps them.
    for (u32 i = 0; i < 3; ++i) put_word(loadout_of(OWNER) + loadout::entries + 4 * (i + 1), 0);
    // The scan is called directly, without the act, to show that finding nothing does not clear
    // what an earlier scan raised.
    run(kind1002_scan_items, entry::kind1002_scan_items, {n});
    EXPECT_EQ(get(n, kind_b_target::class4_switch), 1u);
}

// Covers the switch between the two primaries by squared distance and priority, and by value when
// the owner carries an item. The window limits are inclusive: with 101 as distance, a window from
// 101 to 101 still matches.
TEST_F(Kind1002Test, WeaponChoiceByDistanceWindowsAndPriorities) {
    // With a lower priority number on the other weapon, the selected one must be out of its window
    // first: 0 to 50 misses 101, 0 to 101 does not. With a higher number, being inside the other
    // window is enough.
    struct Case {
        const char* what;
        i32 sel_priority, other_priority;
        float sel_low, sel_high, other_low, other_high;
        u32 team;
        float sel_value, other_value;
        bool switches;
    } cases[] = {
        // The target's point is 10 from the eye: d2 = 100 + 1 (the eye is one unit up).
        {"equal priorities never switch", 1, 1, 0, 10, 0, 1000, 0, 0, 0, false},
        {"lower other priority: outside the selected, inside the other", 2, 1, 0, 50, 100, 200, 0, 0, 0, true},
        {"lower other priority: still inside the selected", 2, 1, 0, 101, 0, 200, 0, 0, 0, false},
        {"lower other priority: at the other's lower limit", 2, 1, 0, 50, 101, 200, 0, 0, 0, true},
        {"higher other priority: inside the other", 1, 2, 0, 1000, 101, 101, 0, 0, 0, true},
        {"higher other priority: outside the other", 1, 2, 0, 1000, 0, 100, 0, 0, 0, false},
        {"team mode: the better value below the period", 1, 1, 0, 0, 0, 0, 1, 0.5f, 0.75f, true},
        {"team mode: the selected value at the period", 1, 1, 0, 0, 0, 0, 1, 1.0f, 2.0f, false},
        {"team mode: the other no better", 1, 1, 0, 0, 0, 0, 1, 0.5f, 0.5f, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        if (c.team != 0) team_carry::give(ctx, owner_);  // the owner carries an item
        const u32 sel = tuning_of(OWNER);
        set(sel, loadout_entry::priority, c.sel_priority);
        set(sel, loadout_entry::window_low, c.sel_low);
        set(sel, loadout_entry::window_high, c.sel_high);
        set(sel, loadout_entry::team_value, c.sel_value);
        set(OTHER_ITEM, loadout_entry::priority, c.other_priority);
        set(OTHER_ITEM, loadout_entry::window_low, c.other_low);
        set(OTHER_ITEM, loadout_entry::window_high, c.other_high);
        set(OTHER_ITEM, loadout_entry::team_value, c.other_value);
        // The choice gets just an id and has to find the target's position through a table, so the
        // target is listed here.
        id_table_push(ctx, entry::render_object_table, target_, TARGET_ID);
        const u32 n = node();
        set(n, kind_b_target::running_time, 1.0f);
        // The running time of 1.0 equals the choice period, which is enough for a choice to be
        // made.
        run(kind1002_choose_weapon, entry::kind1002_choose_weapon, {n, TARGET_ID}, 0.25f);
        EXPECT_EQ(acted_log(), c.switches ? "primary 1" : "") << c.what;
        EXPECT_EQ(get(loadout_of(OWNER), loadout::primary), c.switches ? 1u : 0u) << c.what;
        // The time returns to 0 after each choice, whether or not the weapon changed, so the next
        // choice waits a full period.
        EXPECT_EQ(get(n, kind_b_target::running_time), 0.0f) << c.what;
    }
    // Once per period of running time, however often the act asks; the target may also come
    // from the second table.
    TearDown();
    SetUp();
    set(OTHER_ITEM, loadout_entry::priority, 2);
    set(OTHER_ITEM, loadout_entry::window_high, 1000.0f);
    id_table_push(ctx, entry::object_id_table, target_, TARGET_ID);
    const u32 n = node();
    set(n, kind_b_target::running_time, 0.5f);
    // Half a period has passed, so nothing is chosen although the other weapon would win. The time
    // also stays at 0.5: the call does not add its own step of 0.25.
    run(kind1002_choose_weapon, entry::kind1002_choose_weapon, {n, TARGET_ID}, 0.25f);
    EXPECT_EQ(acted_log(), "");
    EXPECT_EQ(get(n, kind_b_target::running_time), 0.5f);
    set(n, kind_b_target::running_time, 1.0f);
    run(kind1002_choose_weapon, entry::kind1002_choose_weapon, {n, TARGET_ID}, 0.25f);
    EXPECT_EQ(acted_log(), "primary 1");
}

// After a choice the owner's order has to suit its weapon. A self-aimed weapon leaves an ordinary
// order and gets the target, an ordinary weapon leaves a self-aimed order, and a marked companion
// stays where it is.
TEST_F(Kind1002Test, WeaponChoiceKeepsTheOrderInStepWithTheWeapon) {
    struct Case {
        const char* what;
        u32 flags, order, match;
        bool leaves;
        u32 weapon_target;
    } cases[] = {
        {"self-aimed, an ordinary order: leaves it and aims", 1u << 19, 1017, 0, true, TARGET_ID},
        {"self-aimed, already a self-aimed order", 1u << 19, 1026, 0, false, 0},
        {"self-aimed, a matching companion", 1u << 19, 1017, 1, false, 0},
        {"self-aimed, no order", 1u << 19, 999, 0, false, 0},
        {"ordinary weapon in a self-aimed order: leaves it", 0, 1026, 0, true, 0},
        {"ordinary weapon, ordinary order", 0, 1017, 0, false, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        // With no second primary to turn to, the weapon stays the same and the results show the
        // order handling alone.
        put_word(loadout_of(OWNER) + loadout::primary_entries + 4, 0);  // no other primary
        set(weapon(), carried_item::flags, c.flags);
        // The owner is listed as a member and not just linked, since leaving is judged by both.
        order_with_owner(c.order);
        companion_shape::mark(owner_, c.match != 0);
        id_table_push(ctx, entry::render_object_table, target_, TARGET_ID);
        const u32 n = node();
        set(n, kind_b_target::running_time, 2.0f);
        run(kind1002_choose_weapon, entry::kind1002_choose_weapon, {n, TARGET_ID}, 0.25f);
        EXPECT_EQ(acted_log(), "") << c.what;
        if (c.order != 999) { EXPECT_EQ(in_order(), !c.leaves) << c.what; }
        // The weapon's target is written only in the case that leaves an order with a self-aimed
        // weapon. Leaving with an ordinary one keeps it at 0.
        EXPECT_EQ(rd32(owner_ + 296), c.weapon_target) << c.what;
    }
}

// The report goes out when the order is of kind 1017, the leader has flag 0x10 or 0x20, its second
// health is above zero and it aims at the same target. Each silent case breaks one of these
// conditions.
TEST_F(Kind1002Test, LeaderAimingAtTheSameTargetIsReported) {
    struct Case {
        const char* what;
        u32 order;
        u32 leader_flags;
        float health;
        u32 leader_target;
        const char* log;
    } cases[] = {
        {"the leader aims at it", 1017, 0x10, 1.0f, TARGET_ID, "809d 6001 3150129088 6001 1"},
        {"bit 5 does as well", 1017, 0x20, 1.0f, TARGET_ID, "809d 6001 3150129088 6001 1"},
        {"another target", 1017, 0x10, 1.0f, 7, ""},
        {"neither bit", 1017, 0x40, 1.0f, TARGET_ID, ""},
        {"no second health", 1017, 0x10, 0.0f, TARGET_ID, ""},
        {"another order kind", 1015, 0x10, 1.0f, TARGET_ID, ""},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const u32 leader = entity(MATE, MATE_ID, 0, 0, 0);
        // The leader is found through the order's first member id, so the mate takes that place
        // and the owner is only linked.
        wr32(ORDER + member_list::ids, MATE_ID);
        wr32(ORDER + 212, 1);
        order(c.order);
        wr32(leader + 384, c.leader_flags);
        wrf(leader + M_FIRST + 84, c.health);
        // The owner's target is passed to the call as an argument; this sets the one the leader is
        // asked for.
        g_current_target = c.leader_target;
        const u32 n = node();
        run(kind1002_check_leader_target, entry::kind1002_check_leader_target, {n, owner_, TARGET_ID});
        EXPECT_EQ(acted_log(), c.log) << c.what;
    }
}

// A member counts when its life is below half of its maximum, it is near, on the owner's side, not
// in squad mode, and nothing is close to it. For example 0.25 of 1.0 passes, while 0.5 of 1.0 lies
// on the limit and does not.
TEST_F(Kind1002Test, WoundedMemberSearch) {
    struct Case {
        const char* what;
        float life, max, mate_z;
        u32 side, flags;
        bool crowd;
        u32 result;
    } cases[] = {
        {"a badly hurt member nearby", 0.25f, 1.0f, 3, 0, 0, false, 1},
        {"at full health, however near", 1.0f, 1.0f, 1, 0, 0, false, 0},
        {"hurt but exactly at the ratio", 0.5f, 1.0f, 3, 0, 0, false, 0},
        {"too far", 0.25f, 1.0f, 20, 0, 0, false, 0},
        {"another side", 0.25f, 1.0f, 3, 5, 0, false, 0},
        {"in squad mode", 0.25f, 1.0f, 3, 0, 0x80, false, 0},
        {"no maximum", 0.25f, 0.0f, 3, 0, 0, false, 0},
        {"something crowds it", 0.25f, 1.0f, 3, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const u32 mate = entity(MATE, MATE_ID, 0, 0, c.mate_z);
        wrf(mate + M_LIFE, c.life);
        // A maximum of 0 has to give no result, since no ratio can be formed from it.
        wrf(mate + M_FIRST + 44, c.max);
        wr32(mate + 192, c.flags);
        // Members are reached through player records, which hold the side and the object's id. The
        // record is therefore built by hand, under a key of its own that is not the object id.
        const u32 player = PLAYERS;
        for (u32 o = 0; o < 0x100; o += 4) put_word(player + o, 0);
        wr32(player + 132, c.side);
        wr32(player + 60, MATE_ID);
        id_table_push(ctx, entry::player_table_e, player, 77);
        // The crowding object stands one unit behind the member, a squared distance of 1 against
        // the limit of 9.
        if (c.crowd) id_table_push(ctx, entry::type8015_objects_by_id, object(NEAR, NEAR_ID, c.mate_z + 1), NEAR_ID);
        const u32 n = node();
        EXPECT_EQ(run(kind1002_find_wounded_member, entry::kind1002_find_wounded_member, {n}), c.result) << c.what;
        // The walk counters must be back at 0 on every way out, including a search that ends early
        // with a hit.
        EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u) << c.what;
        EXPECT_EQ(get(entry::type8015_objects_by_id, idtab::walks), 0u) << c.what;
    }
}

// Two ways lead to a yes: an objective in range with few enough enemies, or, in tier 2 alone,
// enough tracked percepts near the owner. Tier 2 accepts one enemy at the objective but none at
// the owner.
TEST_F(Kind1002Test, ClusterEvaluation) {
    struct Case {
        const char* what;
        u32 tier;
        float objective_z;
        u32 near_objective, near_owner, tracked;
        u32 result;
    } cases[] = {
        {"a free objective nearby", 0, 10, 0, 0, 0, 1},
        {"one enemy at the objective, tier 0", 0, 10, 1, 0, 0, 0},
        {"one enemy at the objective, tier 2", 2, 10, 1, 0, 0, 1},
        {"two at the objective, tier 2", 2, 10, 2, 0, 0, 0},
        {"one at the owner, tier 2", 2, 10, 0, 1, 0, 0},
        {"the objective too far", 0, 30, 0, 0, 0, 0},
        {"no objective, tier 2, two tracked near the owner", 2, 30, 0, 0, 2, 1},
        {"no objective, tier 2, one tracked", 2, 30, 0, 0, 1, 0},
        {"no objective, tier 0, two tracked", 0, 30, 0, 0, 2, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        tier(c.tier);
        id_table_push(ctx, entry::objective_table, object(MATE, MATE_ID, c.objective_z), MATE_ID);
        // The counter runs on through both loops, so slots from 5 and ids from 7000 are not used
        // twice when a case fills both groups.
        u32 k = 0;
        // An enemy at the objective stands at z 11, a squared distance of 121 from the owner but 1
        // from the objective. It counts for the objective alone, as the owner's limit is 25.
        for (u32 i = 0; i < c.near_objective; ++i, ++k)
            id_table_push(ctx, entry::ground_vehicle_companions_by_id, object(5 + k, 7000 + k, c.objective_z + 1), 7000 + k);
        // At z 1 the enemy is beside the owner, and 81 from an objective at z 10, which is over
        // that limit of 25. The two groups therefore do not mix.
        for (u32 i = 0; i < c.near_owner; ++i, ++k)
            id_table_push(ctx, entry::ground_vehicle_companions_by_id, object(5 + k, 7000 + k, 1), 7000 + k);
        // A dead one beside the owner never counts.
        const u32 corpse = object(9, 7100, 1);
        // It stands within the owner's limit in each case, so counting it would turn the free
        // objective into a no.
        dead(corpse);
        id_table_push(ctx, entry::ground_vehicle_companions_by_id, corpse, 7100);
        // The percepts lie one unit to the side of the owner, well inside the tracked range of 16
        // squared.
        for (u32 i = 0; i < c.tracked; ++i) percept(i, 8000 + i, 1, 0, 0);
        percept(5, OWNER_ID, 0, 0, 0);  // the owner's own percept is passed over
        const u32 n = node();
        EXPECT_EQ(run(kind1002_evaluate_cluster, entry::kind1002_evaluate_cluster, {n}), c.result) << c.what;
        EXPECT_EQ(get(entry::objective_table, idtab::walks), 0u) << c.what;
        EXPECT_EQ(get(VIEW + view_sensor::table, idtab::walks), 0u) << c.what;
    }
}

// Goes through the gates (aim byte, distance, side) and then the reasons to use an item: timer run
// down, linked high-range target, partner or crowd. A result comes with the id in the return value
// and a second word, and all but the partner case draw a new timer.
TEST_F(Kind1002Test, ItemTargetPick) {
    struct Case {
        const char* what;
        u8 fire;
        float target_z, rearm;
        u32 squad, side, high, bbfc, partner, tracked;
        u32 result, out;
        u32 draws;
    } cases[] = {
        {"the fire byte clear: nothing", 0, 10, 0, 0x80, 2, 0, 0, 999, 0, 999, 555, 0},
        {"too near", 1, 1, 0, 0x80, 2, 0, 0, 999, 0, 999, 555, 0},
        {"too far", 1, 30, 0, 0x80, 2, 0, 0, 999, 0, 999, 555, 0},
        {"on the owner's side", 1, 10, 0, 0x80, 1, 0, 0, 999, 0, 999, 555, 0},
        {"squad mode, re-armed: use it", 1, 10, 0, 0x80, 2, 0, 0, 999, 0, TARGET_ID, 999, 1},
        {"squad mode, still arming, nothing else", 1, 10, 1, 0x80, 2, 0, 0, 999, 0, 999, 555, 0},
        {"a linked high-range target", 1, 10, 1, 0x80, 2, 5000, 1, 999, 0, TARGET_ID, 999, 1},
        {"high range without a link", 1, 10, 1, 0, 2, 5000, 0, 999, 0, 999, 555, 0},
        {"a partner id goes to the word", 1, 10, 1, 0, 2, 0, 0, 4242, 0, TARGET_ID, 4242, 0},
        {"a list without an object for it: no partner", 1, 10, 1, 0, 2, 0, 0, 0, 0, 999, 555, 0},
        {"a crowd around the target", 1, 10, 1, 0x80, 2, 0, 0, 999, 2, TARGET_ID, 999, 1},
        {"one tracked is not enough", 1, 10, 1, 0x80, 2, 0, 0, 999, 1, 999, 555, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        place(target_, 0, 0, c.target_z);
        // The owner is on side 1, so a target with side 1 is refused and the others use side 2.
        wr32(owner_ + 4, 1);
        set(owner_, attacker::flags, c.squad);
        wr32(target_ + 4, c.side);
        wr32(target_ + 32, c.high);
        g_bbfc = c.bbfc;
        pair_target(c.partner);
        // The percepts stand one unit beyond the target, so two of them weigh 2 and pass the limit
        // of 1.5. They are measured from the target, not from the owner.
        for (u32 i = 0; i < c.tracked; ++i) percept(i, 8000 + i, 0, 0, c.target_z + 1);
        percept(5, TARGET_ID, 0, 0, c.target_z);  // the target's own percept is passed over
        const u32 n = node();
        set(n, kind_b_target::target_id, TARGET_ID);
        set(n, kind_b_target::aim_a, c.fire);
        set(n, kind_b_target::timer_b, c.rearm);
        // The marker 555 shows whether the word was written: refusals leave it, an item use writes
        // 999, and a partner writes its own id.
        wr32(KN_SCRATCH, 555);
        // The draw is worked out before the call so that it can be compared with what the node
        // uses; the generator state is read after this and serves as the starting point.
        const std::vector<u32> draws = next_draws(1);
        const u32 state = get(entry::rng_main, game_rng::a);
        EXPECT_EQ(run(kind1002_pick_item_target, entry::kind1002_pick_item_target, {n, KN_SCRATCH}), c.result) << c.what;
        // One generator step per draw, none without.
        EXPECT_EQ(c.draws == 0 ? state : get(entry::rng_main, game_rng::a) >> 1, c.draws == 0 ? get(entry::rng_main, game_rng::a) : draws[0])
            << c.what;
        EXPECT_EQ(rd32(KN_SCRATCH), c.out) << c.what;
        // The expected timer is rebuilt from the predicted draw with the node's own scale.
        const float u = u32_to_f32(draws[0]) * RNG;
        // The two ranges differ: a crowd gives 2 to 5, the other uses 2 to 6. A draw of 0.5 would
        // give 3.5 in the first and 4 in the second, and without a draw the timer keeps its value.
        const float expect = c.draws == 0 ? c.rearm : (c.tracked >= 2 ? 2.0f + u * 3.0f : 2.0f + u * (6.0f - 2.0f));
        EXPECT_EQ(get(n, kind_b_target::timer_b), expect) << c.what;
        // The view's table must have no walk left open, even for the cases refused before the
        // percepts matter.
        EXPECT_EQ(get(VIEW + view_sensor::table, idtab::walks), 0u) << c.what;
    }
}
}  // namespace
}  // namespace logic_kind1002_unit_test
