// The root companion's hits, reactions and death on the real id tables and message pool: which
// scalings a hit takes, when it is dropped or soaked up, when the companion calls out, and how a
// death credits its kill. The absorber is a real meter, switched on and holding 50. The base hit
// handler and the owner's notice are not built: doubles at their entries note what they are
// asked. The damage itself goes through the replicated base's real damage path; the named events
// go out through the message pool to the objects of a host, where each companion's id is listened
// for; the kill notices are read from the host's real event queue.
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/keyed_tree.h"
#include "tests/support/image_table.h"
#include "game/events/entries.h"
#include "game/events/events.h"
#include "game/flow/entry/entries.h"
#include "game/match_events/entries.h"
#include "game/replicated/base/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/replicated/destructible/destructible_target.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/object_message_log.h"
#include "game/weapons/entries.h"

namespace entities_companion_hits_unit_test {
namespace {
// Guest objects are carved from OBJS in blocks of 0x400 bytes, with the simulation part 0x200 and
// the root part 0x300 into the block. The third object built in a test therefore starts at
// 0x09600800 and has its root part at 0x09600B00.
constexpr u32 OBJS = 0x09600000u, STRIDE = 0x400, SIM_AT = 0x200, ROOT_AT = 0x300;
// The four tables lie 0x400 bytes apart. slot() relies on that spacing to give each table its own
// range of double addresses, so a slot offset has to stay below 0x400.
constexpr u32 VT = 0x09700400u, SIM_VT = 0x09700800u, ROOT_VT = 0x09700C00u, CTL_VT = 0x09701000u;
constexpr u32 FN = 0x09710000u, HIT = 0x09720000u, ABSORBER = 0x09720100u;
// Stands for "no such id" wherever a controller, an attacker or a link is named. No object built
// here may take 999 as its id.
constexpr u32 NO = 999;

std::vector<std::string> g_log;
// Answers of the root part's slot 60 and the companion's slot 228. The doubles are lambdas that
// capture nothing, so a test steers them through these globals and SetUp puts both back to 1.
u32 g_live = 1, g_credits = 1;
std::string s(u32 v) { return std::to_string(v); }
std::string hx(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}
// It has to go back to 0 whenever the queue is emptied; otherwise the first events of the new
// queue would be taken for ones already noted.
u32 g_events_seen = 0;  // the events of the real queue already in the log

// The events the host's queue took since the last note, as "notice HASH scorer subject".
void note_events() {
    u32 i = 0;
    // Walks the queue from its front and skips what an earlier call logged: with one event seen
    // and two queued, index 0 is passed over and index 1 is written, which makes the count 2. The
    // limit of 64 ends the walk even if the links form a loop.
    for (u32 e = get(entry::event_queue, pqueue::front); e != 0 && i < 64; e = get(e, qelem::next), ++i) {
        if (i < g_events_seen) continue;
        const u32 ev = e + qelem::event;
        g_log.push_back("notice " + hx(get(ev, gevent::hash)) + " " + s(get(ev, gevent::first_id)) + " " + s(get(ev, gevent::second_id)));
        g_events_seen = i + 1;
    }
}
// Pulls in the waiting queue events before adding its own line, so the log keeps the true order
// between queue and doubles. That is how a kill notice comes out ahead of "owner told" when it was
// queued before the owner's double ran.
void note(const std::string& line) {
    note_events();
    g_log.push_back(line);
}
// Drains the queue once more, because an event queued after the last double ran has no later
// note() to bring it in. Tests compare this rather than g_log itself.
const std::vector<std::string>& logged() {
    note_events();
    return g_log;
}


// A test builds its objects with companion() and controller(), fills the one record at HIT with
// hit(), calls the routine under test and compares logged() with the expected lines.
class CompanionHits : public GuestFixture {
protected:
    u32 next_ = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's friendly-fire and side scale switches (both off): zeros at their stand-in places.
        image_data_stand_in(entry::friendly_fire_on);
        image_data_stand_in(entry::side_damage_scale_on);
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_live = g_credits = 1;
        // The braces turn the entries into plain addresses, which gives the loop's list a single
        // element type.
        for (u32 t : {u32{entry::entity_id_table}, u32{entry::render_object_table}, u32{entry::vehicle_state_table},
                      u32{entry::ground_vehicle_companions_by_id}, u32{entry::all_objects_table}, u32{entry::vehicle_table}})
            id_table_init(ctx, t, 2);  // these tables' statics are not what is tested here
        // The words below the companion's table give the distances from the object to its root and
        // simulation parts. They must agree with where companion() writes those parts, or lookups
        // would read the id from the wrong place.
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        // A controller is its own root: with a distance of 0 its id is read at +4 of the object
        // itself.
        put_word(CTL_VT - 16, 0);
        slot(ROOT_VT, 60, [](CpuContext& c, u32) { c.v0() = g_live; });
        // Hands out the address of the object's position, 0x80 into the simulation part. Blocks
        // are filled with zeros, so objects stand at the origin until a test moves them.
        slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x80; });
        slot(VT, 28, [](CpuContext& c, u32) { c.v0() = 0; });
        slot(VT, 100, [](CpuContext& c, u32) { note("motion " + s(c.a1())); });
        slot(VT, 140, [](CpuContext& c, u32) { note("active " + s(c.a1())); });
        slot(VT, 164, [](CpuContext& c, u32) { c.v0() = 0; });
        // A float result goes back in register f0. The death test looks for this 4 in the
        // companion at +92.
        slot(VT, 196, [](CpuContext& c, u32) { c.setf(0, 4.0f); });
        slot(VT, 220, [](CpuContext& c, u32) { note("hit notice"); });
        slot(VT, 224, [](CpuContext& c, u32) { c.v0() = 0; });
        slot(VT, 228, [](CpuContext& c, u32) { c.v0() = g_credits; });
        slot(CTL_VT, 116, [](CpuContext& c, u32) { note("lost " + s(rd32(c.a0() + 4))); });
        // The second value is 1 when victim and killer are on one side, which includes killing
        // oneself, and 0 for an enemy's kill.
        slot(CTL_VT, 120, [](CpuContext& c, u32) { note("killed " + s(rd32(c.a0() + 4)) + " same " + s(c.a1())); });
        slot(CTL_VT, 160, [](CpuContext& c, u32) { note("killed by " + s(c.a1())); });
        // The offset is set before the slot is filled, because the next line reads it back to
        // decide where the double goes.
        entry::replicated_sim_destroyed_slot.set(108);  // where this test's table puts it
        slot(VT, entry::replicated_sim_destroyed_slot.get(), [](CpuContext& c, u32) { note("destroyed"); });
        id_table_init(ctx, entry::type800e_objects_by_id, 2);
        // The log helper has no access to the fixture, so it is lent register_double through this
        // lambda.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); });
        object_message_log::on_event([](const object_message_log::Event& e) {
            note("event " + hx(e.hash) + " " + s(e.id) + " " + s(e.flag) + " from " + s(e.sender));
        });
        register_double(entry::owner_lookup_notify.addr, [](CpuContext& c, u32) { note("owner told"); });
        entry::companion_type5_hit_scale.set(3.0f);
        // Compared with a squared distance, so 100 here means ten units away.
        entry::companion_far_hit_range.set(100.0f);
        entry::companion_reaction_cooldown.set(2.0f);
        // Shares come out in percent of the full 100 hit points: a hit of 40 is a share of 40 and
        // passes the 30 of a hard hit, while 10 points left are a share of 10 and lie under the 20
        // that counts as low.
        entry::companion_hit_share_scale.set(100.0f);
        entry::companion_hard_hit_share.set(30.0f);
        entry::companion_low_health_share.set(20.0f);
    }
    // Gives the double an address worked out from table and offset, so no two slots share one.
    // Slot 20 of SIM_VT lands at FN + 0x400 + 20, which is 0x09710414.
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + (vt - VT) + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
    // A companion of `team` driven by `controller`, with 100 hit points, listed in table P.
    u32 companion(u32 id, u32 controller, u32 team = 1, u16 type = 0x8005) {
        // Takes the next free block; controllers draw from the same counter, so the two never
        // overlap. Tests that loop over cases put next_ back to 0 and reuse the same blocks.
        const u32 c = OBJS + STRIDE * next_++;
        // Needed because blocks are reused: without it, an absorber or a cooldown from the
        // previous case would still be there.
        guest_fill(c, 0, STRIDE);
        put_word(c, VT);
        put_word(c + SIM_AT, SIM_VT);
        put_word(c + ROOT_AT, ROOT_VT);
        put_word(c + ROOT_AT + 4, id);
        wr16(c + ROOT_AT + 8, type);
        put_word(c + SIM_AT + 52, NO);
        // Current hit points, the value hp() reads back; the next word holds the full amount that
        // shares are measured against.
        put_float(c + SIM_AT + 40, 100.0f);
        put_float(c + SIM_AT + 44, 100.0f);
        put_word(c + SIM_AT + 68, 1);  // takes messages, so the damage path lets hits in
        put_word(c + 20, NO);          // no link that could soak the damage up
        // Attacker and victim both carry 2, so a hit of 10 that takes the factor costs 20 points
        // and one that does not costs 10.
        put_float(c + 120, 2.0f);  // hit factor
        set(c, companion::controller_id, controller);
        set(c, companion::team, team);
        // The insert is given no id and has to find it through the object, so the table pointer,
        // the part offsets and the id must be written before this line.
        id_table_insert(ctx, entry::entity_id_table, c, Flavour::id_vbase);
        object_message_log::listen(ctx, id);
        return c;
    }
    // A controller of table F.
    u32 controller(u32 id, u32 team, u32 drives, u16 type = 0x8002) {
        const u32 k = OBJS + STRIDE * next_++;
        guest_fill(k, 0, STRIDE);
        put_word(k, CTL_VT);
        put_word(k + 4, id);
        wr16(k + 8, type);
        put_word(k + 60, drives);
        put_word(k + 132, team);
        // Listed by the id at +4, so that word must already be set, as for a companion.
        id_table_insert(ctx, entry::all_objects_table, k, Flavour::game);
        return k;
    }
    void hit(u32 source, float amount, u32 flags = 0, u32 cause = 1, u32 hash = 0, u32 controller = NO) {
        // Resetting first gives the fields not set below their default values instead of those of
        // an earlier hit. The routines leave the amount as it was, so a test may apply one record
        // twice.
        gcall<entry::ref_slot_reset>(ctx, HIT);
        set(HIT, ref_slot::cause, cause);
        set(HIT, ref_slot::instigator, source);
        set(HIT, ref_slot::source, controller);
        set(HIT, ref_slot::amount, amount);
        set(HIT, ref_slot::detail, hash);
        set(HIT, ref_slot::flags, flags);
    }
    static float hp(u32 c) { return rdf(c + SIM_AT + 40); }
};

// Each row builds a fresh victim, applies one hit of 10 and checks three things: the points left,
// the calls made and the caller's record.
TEST_F(CompanionHits, AHitIsScaledDroppedOrSoakedUpAsItsFlagsAndStateSay) {
    struct Case {
        const char* what;
        u32 flags;
        bool attacker, switch_on, absorber, live;
        u32 cause;
        float hp_after;
        std::vector<std::string> log;
    };
    // With the factor, 10 becomes 20 and leaves 80; without an attacker the plain 10 leaves 90. In
    // the row with flag 1 the switch and the absorber are both on, yet the hit goes through and
    // takes the points to 0. The absorber holds 50, more than the 20 asked of it, so nothing
    // reaches the companion.
    const Case cases[] = {
        {"the attacker's hit takes the factor", 0, true, false, false, true, 1, 80.0f, {"hit notice"}},
        {"no attacker: no factor", 0, false, false, false, true, 1, 90.0f, {"hit notice"}},
        {"the switch drops it after the notice", 0, true, true, false, true, 1, 100.0f, {"hit notice"}},
        {"passed on: no factor, no switch, no absorber, and fatal", 1, true, true, true, true, 1, 0.0f, {"hit notice", "destroyed"}},
        {"the absorber takes all of it", 0, true, false, true, true, 1, 100.0f, {"hit notice"}},
        {"a dead root lets no hit in", 0, true, false, false, false, 1, 100.0f, {}},
        {"a dead root still takes kind -1", 0, false, false, false, false, 0xFFFFFFFFu, 90.0f, {"hit notice"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        next_ = 0;
        // The hit names id 20 as its source in every row, so the attacker of the row before has to
        // be gone from the tables for "no attacker" to mean anything.
        for (u32 t : {u32{entry::entity_id_table}, u32{entry::render_object_table}}) id_table_clear(ctx, t);
        const u32 c = companion(10, 5000);  // a player's: the hit notice goes to its controller
        if (k.attacker) {
            const u32 a = companion(20, NO, 2);
            id_table_insert(ctx, entry::render_object_table, a, Flavour::id_vbase);
        }
        entry::spawn_blocked_flag.set(k.switch_on ? 1 : 0);
        // Written again for each row, since a hit that is soaked up may use some of the meter. The
        // first word switches it on and the second is what it holds.
        put_word(ABSORBER, 1);
        put_float(ABSORBER + 4, 50.0f);
        put_word(c + 196, k.absorber ? ABSORBER : 0u);
        set(c, companion::health_changed, u8{9});  // no reaction: the mark stands
        g_live = k.live ? 1 : 0;
        g_log.clear();
        // cause 0 keeps the session scale out; the kind word -1 passes the dead root's gate
        hit(20, 10.0f, k.flags, k.cause == 1 ? 0u : k.cause);
        gcall<entry::companion_apply_hit>(ctx, c, HIT);
        EXPECT_EQ(hp(c), k.hp_after);
        EXPECT_EQ(logged(), k.log);
        EXPECT_EQ(get(HIT, ref_slot::amount), 10.0f) << "the caller's record is left alone";
    }
    entry::spawn_blocked_flag.set(0);
}

// One companion goes through several states in turn, so the order of the steps matters: a plain
// hit, the same hit against a full absorber, then a spent absorber with and without a linked
// soaker.
TEST_F(CompanionHits, TheHitPointsChangedMarkAndTheSharesOfTheAbsorber) {
    // Controller 150000 does not count as a player's, whereas 5000 does; the reaction cases below
    // show the difference.
    const u32 c = companion(10, 150000);
    set(c, companion::health_changed, u8{0});
    put_word(c + 132, f2u(1.0f));  // cooling down: no reaction
    hit(NO, 10.0f);
    gcall<entry::companion_apply_hit>(ctx, c, HIT);
    EXPECT_EQ(hp(c), 90.0f);
    EXPECT_EQ(get(c, companion::health_changed), 1u);
    put_word(ABSORBER, 1);
    put_float(ABSORBER + 4, 50.0f);
    put_word(c + 196, ABSORBER);
    EXPECT_EQ(gcall<entry::companion_is_shielded>(ctx, c), 1u);
    set(c, companion::health_changed, u8{0});
    // The record at HIT still asks for 10 and names no attacker. The absorber's 50 covers it, so
    // the points stay at 90 and the mark stays clear.
    gcall<entry::companion_apply_hit>(ctx, c, HIT);
    EXPECT_EQ(hp(c), 90.0f);
    EXPECT_EQ(get(c, companion::health_changed), 0u) << "nothing got through";
    put_float(ABSORBER + 4, 0.0f);
    EXPECT_EQ(gcall<entry::companion_is_shielded>(ctx, c), 0u) << "spent, and no linked soaker";
    // A linked soaker that is alive, on and holds something: the base answers yes.
    const u32 soaker = companion(30, NO);
    id_table_insert(ctx, entry::type800e_objects_by_id, soaker, Flavour::id_vbase);
    set(soaker, dtarget::report_hit_points, u8{1});
    set(soaker, dtarget::hit_points, 5.0f);
    // The link is an id, not an address: 30 is looked up in the table the soaker was just put in.
    put_word(c + 20, 30);
    EXPECT_EQ(gcall<entry::companion_is_shielded>(ctx, c), 1u) << "spent: the linked soaker answers";
    set(soaker, dtarget::hit_points, 0.0f);
    EXPECT_EQ(gcall<entry::companion_is_shielded>(ctx, c), 0u);
}

// The first row is a hard hit that draws a reaction, and the four after it change one condition
// each to show that it alone brings silence.
TEST_F(CompanionHits, ReactionsComeOnlyFromFreeEnemiesHitHardOrLow) {
    struct Case {
        const char* what;
        u32 controller, attacker_team;
        float cooldown, amount, hp, rng_a;
        std::vector<std::string> log;
    };
    // In the two low rows a hit of 5 is not hard, so the draw decides: 2 has bit 1 set and the
    // companion calls out, 1 has not and it stays quiet. With points that are not a number even a
    // hit of 40 draws no reaction.
    const Case cases[] = {
        {"a hard hit", 150000, 2, 0.0f, 40.0f, 100.0f, 0, {"event 7A045892 10 1 from 10"}},
        {"cooling down", 150000, 2, 1.0f, 40.0f, 100.0f, 0, {}},
        {"a player's companion", 5000, 2, 0.0f, 40.0f, 100.0f, 0, {}},
        {"no controller", NO, 2, 0.0f, 40.0f, 100.0f, 0, {}},
        {"a team mate", 150000, 1, 0.0f, 40.0f, 100.0f, 0, {}},
        {"low and the draw has bit 1", 150000, 2, 0.0f, 5.0f, 10.0f, 2, {"event 7A045892 10 1 from 10"}},
        {"low and the draw has not", 150000, 2, 0.0f, 5.0f, 10.0f, 1, {}},
        {"hit points that are not a number", 150000, 2, 0.0f, 40.0f, std::nanf(""), 2, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        next_ = 0;
        id_table_clear(ctx, entry::entity_id_table);
        // Built as type 0x8001 instead of the helper's 0x8005, the type with which the next test
        // gets its call about a far hit.
        const u32 c = companion(10, k.controller, 1, 0x8001);
        companion(20, NO, k.attacker_team);
        put_float(c + SIM_AT + 40, k.hp);
        put_float(c + 132, k.cooldown);
        // a' = (a << 16) + (a >> 16) + b with a = 0: b decides the draw's bit 1.
        set(u32{entry::rng_second}, game_rng::a, 0u);
        set(u32{entry::rng_second}, game_rng::b, (u32)k.rng_a);
        g_log.clear();
        hit(20, k.amount);
        // Calls the reaction directly, so no damage is dealt; the points are handed over as well
        // as stored in the companion.
        gcall<entry::companion_hit_reaction>(ctx, c, HIT, k.hp);
        EXPECT_EQ(logged(), k.log);
        // Calling out starts the cooldown at its full 2 seconds; a silent case must leave the old
        // value untouched.
        EXPECT_EQ(rdf(c + 132), k.log.empty() ? k.cooldown : 2.0f);
    }
}

TEST_F(CompanionHits, ASoldierHitFromAfarCallsOutWithTheAttackersId) {
    const u32 c = companion(10, 150000);
    const u32 a = companion(20, NO, 2);
    // Moves the attacker along x by writing the position that slot 20 of the simulation part
    // points to. The victim stays at the origin.
    put_float(a + SIM_AT + 0x80, 20.0f);  // 20 away: 400 > 100
    g_log.clear();
    // A hit of 1 on full points is neither hard nor low, so the line in the log can come only from
    // the far hit.
    hit(20, 1.0f, 0, 0, 0x4227F65Au);
    gcall<entry::companion_hit_reaction>(ctx, c, HIT, 100.0f);
    EXPECT_EQ(logged(), std::vector<std::string>{"event 52C77B90 20 1 from 10"});
}

// Rows differ in who controls victim and killer, their sides, the free message records and whether
// the hit came from a seat; the world is rebuilt for each.
TEST_F(CompanionHits, ADeathCreditsTheKillAndPostsTheNotices) {
    struct Case {
        const char* what;
        u32 victim_ctl, killer_ctl, killer_team, free_records;
        bool by_seat;
        std::vector<std::string> log;
        u32 records_sent;
    };
    // The killer's companion is sent its event only for an enemy's kill, and the hash of the
    // notice tells enemy, self and team mate apart. A victim without a controller yields no
    // credit, just the owner's notice. An empty pool stops the event and the kill record, but not
    // the notice, which waits in the queue.
    const Case cases[] = {
        {"an enemy's kill", 5000, 6000, 2, 1, false,
         {"lost 5000", "killed by 6000", "killed 6000 same 0", "event 44DB8F1E 30 1 from 30", "notice B8B2E052 6000 5000", "owner told"}, 1},
        {"one's own", 5000, 5000, 1, 1, false, {"lost 5000", "killed by 999", "killed 5000 same 1", "notice 9109DA2E 5000 5000", "owner told"}, 1},
        {"a team mate's", 5000, 6000, 1, 1, false, {"lost 5000", "killed by 6000", "killed 6000 same 1", "notice F582A400 6000 5000", "owner told"}, 1},
        {"no controller", NO, 6000, 2, 1, false, {"owner told"}, 0},
        {"an empty pool: the killer's event cannot go", 5000, 6000, 2, 0, false,
         {"lost 5000", "killed by 6000", "killed 6000 same 0", "notice B8B2E052 6000 5000", "owner told"}, 0},
        {"a seat's kill counts for its head", 5000, 6000, 2, 1, true,
         {"lost 5000", "killed by 6000", "killed 6000 same 0", "event 44DB8F1E 30 1 from 30", "notice B8B2E052 6000 5000", "owner told"}, 1},
    };
    EXPECT_EQ(peer_slot_put(4, {5000, 6000}), 0u) << "this machine's slot holds both controllers";
    // The events module on a running session's host, with the three kill events defined (no
    // points either way): the notices wait in its queue.
    gcall<entry::game_events_file_statics_ctor>(ctx);
    entry::session_server_flag.set(1);
    entry::session_state.set(2);
    entry::level_variant_b.set(0);
    entry::session_game_type.set(0);
    for (const u32 hash : {0xB8B2E052u, 0x9109DA2Eu, 0xF582A400u}) {
        // The definition starts 4 bytes into the node, which is why the writes below add 4 to its
        // address.
        const u32 n = tree_add(ctx, entry::event_def_map, hash, DEF_NODE_SIZE, DEF_NODE_LEFT);
        wr8(n + 4 + evdef::entity_points, 0x80);     // none
        wr16(n + 4 + evdef::side_points, 0x7FFF);  // none
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        next_ = 0;
        for (u32 t : {u32{entry::entity_id_table}, u32{entry::all_objects_table}, u32{entry::vehicle_table},
                      u32{entry::ground_vehicle_companions_by_id}})
            id_table_clear(ctx, t);
        const u32 c = companion(10, k.victim_ctl);
        controller(5000, 1, 10);
        // When the killer is the victim, 5000 is already listed; a second object with that id
        // would make the lookup ambiguous.
        if (k.killer_ctl != 5000) controller(k.killer_ctl, k.killer_team, 30);
        // Driven by 150000 and not by the killer's controller, so the credit has to come from the
        // controller named in the hit.
        companion(30, 150000, k.killer_team);  // the killer's companion
        u32 source = 30, source_ctl = k.killer_ctl;
        // The hit comes from seat 41 and names no controller. The credit has to go from the seat
        // to its ring head 40 and from there to controller 6000. The event still goes to 30, the
        // companion that controller 6000 drives.
        if (k.by_seat) {
            const u32 head = companion(40, k.killer_ctl, k.killer_team);
            set(head, vehicle_companion::ring_head, 40u);
            id_table_insert(ctx, entry::vehicle_table, head, Flavour::id_vbase);
            const u32 seat = companion(41, NO, k.killer_team);
            set(seat, vehicle_companion::ring_head, 40u);
            id_table_insert(ctx, entry::ground_vehicle_companions_by_id, seat, Flavour::id_vbase);
            source = 41;
            source_ctl = NO;
        }
        net_message_pool_open(k.free_records);
        object_message_log::clear();
        gcall<entry::gameplay_support_block_clear>(ctx);  // the level's reset: an empty queue
        // Goes with the queue reset above: a count of 1 left from the last row would make
        // note_events() skip this row's first notice.
        g_events_seen = 0;
        g_log.clear();
        hit(source, 10.0f, 0, 0, 0, source_ctl);
        gcall<entry::companion_on_killed>(ctx, c, HIT);
        EXPECT_EQ(logged(), k.log);
        EXPECT_EQ(rdf(c + 92), 4.0f);
        // Death cuts the companion loose from its controller, after the lines above have used that
        // id for the credit.
        EXPECT_EQ(get(c, companion::controller_id), NO);
        // The kill record reaches the machine that holds the killer's controller: this one.
        const std::vector<object_message_log::Sent> records = object_message_log::of_kind(0x8074);
        // A fatal check, because the lines below index into the list.
        ASSERT_EQ(records.size(), k.records_sent);
        if (k.records_sent != 0) {
            EXPECT_EQ(records[0].id, k.killer_ctl);
            ASSERT_GE(records[0].words.size(), 2u);
            EXPECT_EQ(records[0].words[0], k.killer_ctl) << "the killer's controller, after the seat's credit";
            EXPECT_EQ(records[0].words[1], 5000u);
        }
    }
}
}  // namespace
}  // namespace entities_companion_hits_unit_test
