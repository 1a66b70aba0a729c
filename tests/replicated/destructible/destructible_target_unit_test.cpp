// The destructible target: team-filtered damage, the emptying hit's links and kill credit, the
// published percentage, the reporting switches, the state and creation payloads, the saved form
// in its versions, and the walk that finds a side's target.
#include <bit>
#include "tests/support/image_table.h"
#include <limits>
#include <string>
#include <vector>

#include "game/flow/level/entries.h"
#include "game/sides/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/simulation/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/destructible/destructible_target.h"
#include "game/replicated/destructible/entries.h"
#include "game/session/messages/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/replicated/destructible/destructible_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace destructible_target_unit_test {
namespace {
using namespace dtarget;

// Every address below is an offset from this base: the four tables first, then the doubles' code
// addresses, then the data the tests write. The gaps matter, since words at negative offsets from
// a table (down to VT - 20) must not run into the table before it, and BUF must hold the 0x400
// bytes of a stream before MS begins.
constexpr u32 S = 0x09B80000u;
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, HVT = S + 0x1600;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_POSITION = FN, M_ROTATION = FN + 0x10, M_ZERO = FN + 0x30, M_SET_POSITION = FN + 0x40;
constexpr u32 POS = S + 0x2800, MSG = S + 0x2900, PAY = S + 0x2940, ATTACKER = S + 0x3000, BUF = S + 0x5000, MS = S + 0x6000;
constexpr u32 RECORDS = S + 0x7100;
// LINK_EVENT has to lie inside event range 0, which SetUp sets to 100 to 199. Its place in the
// dispatch table is then 101 - 100 = 1, the index SetUp writes by hand.
constexpr u32 OWN_TEAM = 1, OTHER_TEAM = 0, ATTACKER_ID = 7001, LINK_EVENT = 101;

// Filled by the position setter's double, so a test can tell whether the setter ran and with what
// value.
std::vector<std::string> g_log;

// Builds targets in guest memory over hand-made tables, drives them through damage and switch
// messages, and reads the result back from their fields, the event queue or the published tables.
// An object is handled by the address of its start, and SIM_AT, OBJECT_AT and HOLDER_AT lead from
// there to its parts.
class TargetTest : public DestructibleFixture {
protected:
    // The base set-up comes first because the target's statics are constructed on top of those it
    // starts. The tables and constants must be in place before a test creates its first target.
    void SetUp() override {
        DestructibleFixture::SetUp();
        g_log.clear();
        assumed_c_image_data_stand_in();
        gcall<entry::destructible_target_statics_ctor>(ctx);
        // The class's tables as the image lays them out: where each part lies, the simulation
        // part's queries and the class's position setter.
        put_word(VT - 12, SIM_AT);
        put_word(VT - 16, OBJECT_AT);
        put_word(VT - 20, HOLDER_AT);
        entry::destructible_target_set_position_slot.set(0x4C);  // where this test's table puts it
        put_word(VT + entry::destructible_target_set_position_slot.get(), M_SET_POSITION);
        // Offsets in this table count from the simulation part, not from the start of the target,
        // hence the difference. The holder's table below does the same from HOLDER_AT.
        put_word(SVT - 12, OBJECT_AT - SIM_AT);
        for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(SVT + slot, M_ZERO);
        put_word(SVT + 0x14, M_POSITION);
        put_word(SVT + 0x18, M_ROTATION);
        put_word(GVT + 0x3C, M_ZERO);
        put_word(HVT - 12, SIM_AT - HOLDER_AT);
        put_word(HVT - 16, OBJECT_AT - HOLDER_AT);
        // The order of the entries counts: the complete object's list starts with its own table,
        // while the simulation part's and the holder's lists start with theirs. The same four
        // tables serve all three lists, so a part meets this fixture's slots whichever list it is
        // built from.
        put_words(image_data_stand_in(entry::destructible_target_ctable), {VT, SVT, GVT, HVT});
        put_words(image_data_stand_in(entry::destructible_target_sim_ctable), {SVT, GVT});
        put_words(image_data_stand_in(entry::destructible_target_holder_ctable), {HVT, SVT, GVT});
        // The query returns the address of the vector in v0, not its value, so a test changes the
        // reported position by writing to POS.
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = POS + 0x10; });
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        // Logs the first float at the address in a1. std::to_string prints six decimals, which is
        // why the expected text reads "position 7.000000".
        register_double(M_SET_POSITION, [](CpuContext& c, u32) { g_log.push_back("position " + std::to_string(rdf(c.a1()))); });
        // The image's constants.
        entry::destructible_target_ceiling.set(150.0f);
        // The expected numbers in the tests follow from these constants: hit points stop at 150,
        // and a percentage is the quotient times 100 plus 0.5 before the fraction is dropped.
        entry::destructible_target_start_health.set(1.0f);
        entry::destructible_target_percent_scale.set(100.0f);
        entry::destructible_target_percent_rounding.set(0.5f);
        entry::destructible_target_schema_range.set(1000.0f);
        image_global_stand_in(entry::friendly_fire_on).set(0);
        // The attacker: a player record of the other team in the attacker table.
        gcall<entry::player_record_base_statics_ctor>(ctx);
        guest_fill(ATTACKER, 0, 0x100);
        set(ATTACKER, oroot::id, ATTACKER_ID);
        set(ATTACKER, prb::team, OTHER_TEAM);
        // A damage payload names its attacker by id alone, so the record must be in this table for
        // its team to be looked up. The id is set before the insertion because the record goes in
        // under it.
        id_table_insert(ctx, entry::all_objects_table, ATTACKER, Flavour::game);
        // One timed event the target's link names.
        entry::event_range0_start.set(100);
        // The ranges are set before the dispatch is initialised and decide which index an event id
        // gets.
        entry::event_range0_end.set(199);
        entry::event_range1_start.set(1000);
        entry::event_range1_end.set(1099);
        entry::event_chance_always.set(1.0f);
        gcall<entry::event_dispatch_init>(ctx);
        const u32 d = entry::timed_event_dispatch;
        // Must run before the count and list are written below, as both writes go through pointers
        // held in the dispatch object.
        gcall<entry::event_table_alloc>(ctx, d, 4u);
        guest_fill(RECORDS, 0, evrecord::size);
        set(RECORDS, evrecord::delay, 5.0f);
        set(RECORDS, evrecord::chance, 1.0f);
        // Counts are single bytes and lists are four-byte pointers, so index 1 is one byte into
        // the first and four bytes into the second. One record is entered for event 101.
        wr8(get(d, evtable::counts) + 1, 1);
        wr32(get(d, evtable::lists) + 4 * 1, RECORDS);
    }
    // Undoes SetUp in reverse, with the base last because the target's statics rest on its
    // statics.
    void TearDown() override {
        gcall<entry::player_record_base_statics_dtor>(ctx);
        gcall<entry::destructible_target_statics_dtor>(ctx);
        DestructibleFixture::TearDown();
    }
    // A target of the own team with the hit points given and one link of the destroyed key.
    u32 make(u32 id, float hp, float max = 100.0f) {
        // The create call returns the address of the object part, so OBJECT_AT is taken off to get
        // the start of the target. The side is left at SIDE_NONE, and a test that needs one sets
        // it.
        const u32 o = gcall<entry::destructible_target_create>(ctx, id) - OBJECT_AT;
        set(o, rsim::team, OWN_TEAM);
        set(o, hit_points, hp);
        set(o, max_hit_points, max);
        // The object's link array is the game heap's, as a loaded object's is: its destructor frees it.
        const u32 links = gcall<entry::cxx_operator_new_array>(ctx, 4u);
        // A link is two 16-bit halves, the key and then the event id, so the four bytes allocated
        // hold exactly one.
        wr16(links, DESTROYED_LINK_KEY);
        wr16(links + 2, LINK_EVENT);
        set(o + OBJECT_AT, gobj::link_count, 1);
        set(o + OBJECT_AT, gobj::links, links);
        return o;
    }
    // Clears the link count but leaves the array pointer, which the destructor still needs to free
    // the array. Use it for targets from make, before their id is used again.
    void drop(u32 o) {
        set(o + OBJECT_AT, gobj::link_count, 0);
        gcall<entry::destructible_target_delete>(ctx, o);
    }
    // Reuses one record at MSG, so a message is valid until the next call. Size 0 also gives a
    // null payload, which is how a damage message without data is built.
    u32 message(u16 kind, u32 size = 0) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
        set(MSG, netmsg::size, size);
        return MSG;
    }
    // The payload is written in full whatever size is passed; size changes just the length the
    // message claims. A short hit therefore tests the length check, not missing data. The default
    // source 6000 differs from the ids the tests give their targets, so a hit does not count as
    // self-inflicted unless a test asks for it.
    u32 hit(u32 o, float amount, u32 attacker = ATTACKER_ID, u32 source = 6000, u32 size = 32) {
        guest_fill(PAY, 0, 32);
        put_words(PAY, {0u, source, attacker, std::bit_cast<u32>(amount)});
        return gcall<entry::destructible_target_handle_message>(ctx, o, message(MSG_DAMAGE, size));
    }
    // Reading also empties the count, so a call reports the links fired since the previous call.
    // The record's delay of 5 keeps a fired event in the queue, where it can be counted.
    u32 links_fired() {
        const u32 d = entry::timed_event_dispatch;
        const u32 n = get(d, evdispatch::queued);
        set(d, evdispatch::queued, 0u);
        return n;
    }
    // Opens a stream at the start of BUF and leaves the bytes there as they are, which lets a test
    // write a form, patch it and read it back.
    u32 mem_stream(u32 size) {
        stream_test::make_memstream(MS, BUF, size);
        return MS;
    }
};

// The first target comes straight from the create call, not from make, so that its fields still
// hold what the constructor gave them.
TEST_F(TargetTest, ANewTargetHasNoSideAndNoHitPointsAndIsFoundBySide) {
    const u32 a = gcall<entry::destructible_target_create>(ctx, 5000u) - OBJECT_AT;
    EXPECT_EQ(get(a + OBJECT_AT, oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(a, side), SIDE_NONE);
    EXPECT_EQ(get(a, hit_points), 0.0f);
    EXPECT_EQ(get(a, report_hit_points), 1u);
    EXPECT_EQ(get(a, ignore_damage), 0u);
    EXPECT_EQ(get(a + SIM_AT, simo::health), 1.0f) << "the image's start health";
    EXPECT_EQ(get(a + SIM_AT, simo::state) & simo::STATE_MESSAGE, simo::STATE_MESSAGE) << "area damage needs the state word's bit 0";
    EXPECT_EQ(get(a + SIM_AT, simo::aux), 0u) << "the auxiliary word keeps its start value";
    const u32 b = make(5001, 10.0f);
    set(b, side, 1u);
    const u32 t = entry::type800e_objects_by_id;
    EXPECT_EQ(gcall<entry::team_object_find>(ctx, 1u), b);
    // The new target still holds SIDE_NONE and is found under 2, so the search does not treat that
    // value as "no side".
    EXPECT_EQ(gcall<entry::team_object_find>(ctx, 2u), a) << "side 2 is a side like any other here";
    EXPECT_EQ(gcall<entry::team_object_find>(ctx, 0u), 0u);
    EXPECT_EQ(get(t, idtab::walks), 0u) << "the walk leaves the counter as it found it";
    drop(b);
    // Deleting the target must also take it out of the table, or the walk would return the address
    // of freed memory.
    EXPECT_EQ(gcall<entry::team_object_find>(ctx, 1u), 0u);
    // This target never got a link array, so it is deleted directly.
    gcall<entry::destructible_target_delete>(ctx, a);
}

TEST_F(TargetTest, DamageIsTeamFilteredAndTheEmptyingHitFiresLinksAndCreditsOnce) {
    struct Case {
        const char* what;
        u32 attacker_team, source;
        u8 friendly;
        float hp_after;
    } cases[] = {
        {"another team's attacker", OTHER_TEAM, 6000, 0, 60.0f},
        {"the own team's attacker is refused", OWN_TEAM, 6000, 0, 100.0f},
        {"unless the session allows team damage", OWN_TEAM, 6000, 1, 60.0f},
        {"or the source is the target itself", OWN_TEAM, 5000, 0, 60.0f},
    };
    // A fresh target per case keeps the damage from adding up: 100 - 40 gives 60 when the hit
    // counts, and 100 stays when it is refused. The handler returns 1 either way, so its result
    // says that the message was taken, not that damage was done.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = make(5000, 100.0f);
        set(ATTACKER, prb::team, c.attacker_team);
        image_global_stand_in(entry::friendly_fire_on).set(c.friendly);
        EXPECT_EQ(hit(o, 40.0f, ATTACKER_ID, c.source), 1u);
        EXPECT_EQ(get(o, hit_points), c.hp_after);
        drop(o);
    }
    set(ATTACKER, prb::team, OTHER_TEAM);
    image_global_stand_in(entry::friendly_fire_on).set(0);

    // In the publishing role the emptying hit counts the component lost for its side (its kind
    // is the role), then the links fire; later hits on an empty target do neither. Outside it,
    // only the links.
    const u32 lost_flag = entry::side_component_flags + 9 * 1 + ROLE_PUBLISHES;  // the own team is side 1
    for (const u32 role : {ROLE_PUBLISHES, 0u}) {
        SCOPED_TRACE(role);
        // Sets the flags back to 1 for each role, since the publishing pass clears one of them.
        gcall<entry::late_lists_create>(ctx);  // every component of both sides stands
        // The side field is set to 0 below while the flag checked lies in row 1, so the loss is
        // counted by the target's team and not by that field.
        const u32 o = make(5000, 30.0f);
        set(o, rsim::category, role);
        set(o, side, 0u);
        // Throws away anything still queued, so the counts below belong to these hits.
        links_fired();
        // The three hits go from 30 to 10, then to -10 held at 0, then strike an empty target. The
        // links may fire on the second alone.
        hit(o, 20.0f);
        EXPECT_EQ(links_fired(), 0u);
        hit(o, 20.0f);
        EXPECT_EQ(get(o, hit_points), 0.0f);
        EXPECT_EQ(links_fired(), 1u);
        hit(o, 20.0f);
        EXPECT_EQ(links_fired(), 0u) << "a target at 0 fires nothing";
        EXPECT_EQ(rd8(lost_flag), role == ROLE_PUBLISHES ? 0u : 1u);
        drop(o);
    }
}

TEST_F(TargetTest, HitPointsStayBetweenZeroAndTheCeilingAndShortOrIgnoredDamageChangesNothing) {
    // The maximum is 100 here, yet 140 + 50 = 190 comes to rest at 150, so the limit is the
    // ceiling constant and not the target's own maximum.
    const u32 o = make(5000, 140.0f);
    hit(o, -50.0f);
    EXPECT_EQ(get(o, hit_points), 150.0f) << "negative damage stops at the ceiling";
    hit(o, 10.0f, ATTACKER_ID, 6000, DAMAGE_NEEDS - 4);
    EXPECT_EQ(get(o, hit_points), 150.0f) << "a short payload is swallowed";
    EXPECT_EQ(hit(o, std::numeric_limits<float>::quiet_NaN()), 1u);
    EXPECT_EQ(get(o, hit_points), 150.0f) << "an amount that is no number changes nothing";
    // A damage message with a null payload is still reported as handled. That it left the hit
    // points alone is covered by the last check, together with the ignored hit.
    EXPECT_EQ(gcall<entry::destructible_target_handle_message>(ctx, o, message(MSG_DAMAGE)), 1u);
    set(o, ignore_damage, u8{1});
    EXPECT_EQ(hit(o, 10.0f), 1u);
    EXPECT_EQ(get(o, hit_points), 150.0f);
    drop(o);
}

TEST_F(TargetTest, ThePublishingRoleWritesTheSidesRoundedPercentage) {
    // The percentage uses the hit points after the damage. 150 - 50 = 100 of 200 gives 50.5, cut
    // to 50, and 99 of 300 gives 33.5, cut to 33. With a zero maximum, 99 / 0 is infinite and 0 /
    // 0 is not a number, and both are published as the largest signed integer.
    struct Case {
        const char* what;
        u32 side_;
        float hp, max, damage;
        u32 published;
    } cases[] = {
        {"half of 200 left after 50", 1, 150, 200, 50, 50},
        {"rounded away from zero", 0, 100, 300, 1, 33},
        {"a zero maximum saturates", 0, 100, 0, 1, 0x7FFFFFFFu},
        {"0 of 0 is no number and saturates too", 1, 10, 0, 20, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = make(5000, c.hp, c.max);
        set(o, rsim::category, ROLE_PUBLISHES);
        set(o, side, c.side_);
        // A value no case expects, so a match proves that the hit wrote the entry.
        wr32(entry::side_value_table + 4 * c.side_, 12345);
        hit(o, c.damage);
        EXPECT_EQ(rd32(entry::side_value_table + 4 * c.side_), c.published);
        drop(o);
    }
    // A side the table does not have publishes nothing; neither does another role.
    const u32 o = make(5000, 100.0f);
    set(o, rsim::category, ROLE_PUBLISHES);
    set(o, side, 2u);
    // Two distinct words show that neither entry is touched. The first hit leaves 90 of 100 on
    // side 2, the second 80 of 100 on a valid side but without the publishing role; either
    // percentage would stand out.
    put_words(entry::side_value_table, {1u, 2u});
    hit(o, 10.0f);
    set(o, side, 0u);
    set(o, rsim::category, 0u);
    hit(o, 10.0f);
    EXPECT_EQ(rd32(entry::side_value_table), 1u);
    EXPECT_EQ(rd32(entry::side_value_table + 4), 2u);
    drop(o);
}

TEST_F(TargetTest, StateAndCreationPayloadsCarryTheHitPointsWhileReported) {
    // With a single message in the pool, both sends must use the same record, and its address can
    // be read from the free list beforehand.
    net_message_pool_open(1);
    const u32 pool = entry::net_msg_pool_record;
    const u32 o = make(5000, 40.0f, 80.0f);
    set(o, side, 1u);
    struct Case {
        u16 switch_kind;
        float carried;
    } cases[] = {{MSG_REPORT_OFF, 0.0f}, {MSG_REPORT_ON, 40.0f}};
    // A new target reports by default, so switching off comes first to show a change. Switching on
    // again must bring back 40, which shows that the switch hides the hit points without clearing
    // them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switch_kind);
        EXPECT_EQ(gcall<entry::destructible_target_handle_message>(ctx, o, message(c.switch_kind)), 1u);
        // Taken before sending, because the message is back in the pool when the call returns. Its
        // fields can still be read then, as nothing has reused it.
        const u32 m = get(pool, netpool::free_head);
        gcall<entry::destructible_target_send_state>(ctx, o);
        EXPECT_EQ(get(m, netmsg::kind), 108u);
        EXPECT_EQ(get(m, netmsg::size), STATE_SIZE);
        EXPECT_EQ(get(m, netmsg::flags), TYPE_ID);
        EXPECT_EQ(get(get(m, netmsg::payload), state_hit_points), c.carried);
        gcall<entry::destructible_target_send_create>(ctx, o, 3u, 1u);
        EXPECT_EQ(get(m, netmsg::kind), 109u);
        EXPECT_EQ(get(m, netmsg::size), CREATE_SIZE);
        EXPECT_EQ(get(m, netmsg::bits) & 1u, 1u);
        const u32 p = get(m, netmsg::payload);
        EXPECT_EQ(get(p, create_side), 1u);
        // The maximum is carried even while reporting is off; the switch affects the current hit
        // points alone.
        EXPECT_EQ(get(p, create_max), 80.0f);
        // The creation payload embeds a whole state payload at CREATE_STATE_AT, so the field's
        // offset is added to that start.
        EXPECT_EQ(rdf(p + CREATE_STATE_AT + state_hit_points.offset), c.carried);
        EXPECT_EQ(get(pool, netpool::free_head), m) << "both went back to the pool";
    }
    drop(o);
}

TEST_F(TargetTest, TheSavedFormReadsEachVersionsFields) {
    const u32 o = make(5000, 40.0f, 80.0f);
    set(o, side, 1u);
    set(o, ignore_damage, u8{1});
    set(o, report_hit_points, u8{0});
    // The two flags are saved as the opposite of a new target's values (0 and 1), so a flag that
    // was read can be told from one left at its default.
    gcall<entry::destructible_target_write>(ctx, o, mem_stream(0x400));
    EXPECT_EQ(rd32(BUF), VERSION);
    drop(o);
    // Written after the save, so the 7 expected in the log cannot come from the stream; it must
    // come from the position query at load time.
    wrf(POS, 7.0f);
    struct Case {
        u32 version;
        u8 ignore, report;
        bool repositioned;
    } cases[] = {{3, 1, 0, false}, {2, 0, 1, false}, {0, 0, 1, true}};
    // The same bytes are read under different version numbers. Version 3 takes both flags from the
    // stream, version 2 leaves them at their defaults, and version 0 also passes the current
    // position to the setter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        g_log.clear();
        // Starts with no hit points, no maximum and no side, so the 40, 80 and 1 checked below can
        // come from the stream alone.
        const u32 back = make(5001, 0.0f, 0.0f);
        // Replaces just the leading version word; the fields after it keep their places.
        wr32(BUF, c.version);
        gcall<entry::destructible_target_read>(ctx, back, mem_stream(0x400));
        EXPECT_EQ(get(back, side), 1u);
        EXPECT_EQ(get(back, hit_points), 40.0f);
        EXPECT_EQ(get(back, max_hit_points), 80.0f);
        EXPECT_EQ(get(back, ignore_damage), c.ignore);
        EXPECT_EQ(get(back, report_hit_points), c.report);
        EXPECT_EQ(g_log, c.repositioned ? std::vector<std::string>{"position 7.000000"} : std::vector<std::string>{});
        drop(back);
    }
}

}  // namespace
}  // namespace destructible_target_unit_test
