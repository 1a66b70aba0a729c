// Timed area hits and the hit queue of the vehicle companion on the real registry, message pool
// and vehicle table: when the strike comes and what it announces, how a hit that arrives during
// an area pass waits in the queue, and what the end of the pass applies. An object of the area
// walk's table, halfway out of the strike's reach, notes the hit it takes.
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "tests/support/image_table.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "tests/players/area_hit_target.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/records/entries.h"
#include "game/logic/rules/entries.h"
#include "game/simulation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/session/messages/entries.h"
#include "game/replicated/base/entries.h"
#include "game/players/ref_slot.h"
#include "game/session/host/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_companion_area_hits_unit_test {
namespace {
// Builds vehicle companions by hand in guest memory, with class tables whose slots lead to small
// recording functions, and runs the arming, countdown and hit queue routines on them. The
// functions append to g_log, so a test reads both what happened and in which order. A definition
// must be loaded before a vehicle is armed and a vehicle must be listed before a flush can reach
// it; frame() then moves time on. Hits go through one shared record, HIT, between the start of a
// pass and its flush.
constexpr u32 OBJS = 0x09600000u, STRIDE = 0x400, SIM_AT = 0x2A0, ROOT_AT = 0x340;
constexpr u32 VT = 0x09700400u, SIM_VT = 0x09700800u, ROOT_VT = 0x09700C00u;
constexpr u32 FN = 0x09710000u, HIT = 0x09720000u;
// The id written where a vehicle has no occupant or controller; it shows up in the log as 999.
constexpr u32 NO = 999;
constexpr u32 AREA_TARGET = 0x09730000u;
constexpr u32 DEF_KIND = 0xD0CDC21Cu, DEF = 0x00ABCDEFu;

std::vector<std::string> g_log;
std::string s(u32 v) { return std::to_string(v); }
// Cuts off instead of rounding: 2.25 is logged as 22.
std::string f(float v) { return std::to_string((int)(v * 10.0f)); }  // tenths

class CompanionAreaHits : public GuestFixture {
protected:
    // Index of the next free object block. Tests that loop over cases set it back to 0 and reuse
    // the memory, which is right only after the vehicle table has been cleared.
    u32 next_ = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's friendly-fire and side scale switches (both off): zeros at their stand-in places.
        image_data_stand_in(entry::friendly_fire_on);
        image_data_stand_in(entry::side_damage_scale_on);
        use_real_heap();
        fatal_throw_install();
        // The log is a global and would otherwise carry lines over from the test before.
        g_log.clear();
        for (u32 t : {u32{entry::entity_id_table}, u32{entry::vehicle_table}, u32{entry::render_object_table},
                      u32{entry::vehicle_state_table}, u32{entry::ground_vehicle_companions_by_id},
                      u32{entry::all_objects_table}, u32{entry::type800e_objects_by_id}})
            id_table_init(ctx, t, 2);  // these tables' statics are not what is tested here
        // The words in front of the class table give the offsets of the root and simulation parts,
        // and must agree with the places where vehicle() writes those parts' own tables.
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        slot(ROOT_VT, 60, [](CpuContext& c, u32) { c.v0() = 1; });
        slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x40; });
        // Logs the hit's first word, its cause, and its amount. It records without taking hit
        // points away, so the log is the evidence that a queued hit was applied.
        slot(VT, 8, [](CpuContext& c, u32) {
            g_log.push_back("apply " + s(rd32(c.a1())) + " " + f(get(c.a1(), ref_slot::amount)));
        });
        // Reached when an armed hit ends; the empty hit passed then is logged as "take 0".
        slot(VT, 12, [](CpuContext& c, u32) { g_log.push_back("take " + f(get(c.a1(), ref_slot::amount))); });
        // What the root companion's hit path asks of the class (a passed-on hit goes through it).
        for (u32 off : {28u, 164u, 224u}) slot(VT, off, [](CpuContext& c, u32) { c.v0() = 0; });
        entry::replicated_sim_destroyed_slot.set(108);  // where this test's table puts the reaction to a destruction
        for (u32 off : {100u, 108u, 140u, 220u}) slot(VT, off, [](CpuContext&, u32) {});
        slot(VT, 196, [](CpuContext& c, u32) { c.setf(0, 4.0f); });
        slot(VT, 228, [](CpuContext& c, u32) { c.v0() = 0; });
        assumed_c_image_data_stand_in();
        // At 3.5 of the reach 7 the amount 3 falls to three quarters: 2.25.
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        // Set after the constructor call above so that these values are the last ones written.
        entry::area_hit_ray_free_reach.set(5.0f);
        entry::area_hit_falloff.set(1.0f);
        area_hit_target::place(ctx, [this](u32 a, GuestFn fn) { register_double(a, fn); }, AREA_TARGET, 7007, 0x8007, 3.5f,
                               0.0f, 0.0f, [](CpuContext& c, u32) {
                                   // The log order is instigator, source, cause, amount: "41 5000"
                                   // means occupant 41 with controller 5000.
                                   const u32 h = c.a1();
                                   g_log.push_back("area " + s(get(h, ref_slot::instigator)) + " " + s(get(h, ref_slot::source)) +
                                                   " " + s(get(h, ref_slot::cause)) + " " + f(get(h, ref_slot::amount)));
                               });
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        // Each table gets its own range of function addresses, as far apart as the tables
        // themselves. Slot 20 of SIM_VT lands at FN + 0x400 + 20. Offsets must stay below 0x400,
        // or two tables would share an address.
        const u32 at = FN + (vt - VT) + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
    // The delay is the countdown to the strike, and after is how far below zero the countdown may
    // run before the hit ends. The 3.0 is the amount and the 7.0 the reach.
    void definition(float delay, float after) {
        flow_registry::RegistryFile r;
        r.start(1).type(DEF_KIND, 1);
        r.entry(DEF, 4).float_prop(0x6FFE9124u, delay).float_prop(0xFEC52438u, after);
        r.float_prop(0xB02E8B6Fu, 3.0f).float_prop(0xC80E6C92u, 7.0f);
        flow_registry::load(ctx, r);
    }
    // A vehicle companion with 100 hit points, listed in table N.
    u32 vehicle(u32 id) {
        const u32 v = OBJS + STRIDE * next_++;
        // Clears the block first, since a looping test may hand out memory that an earlier case
        // has used.
        guest_fill(v, 0, STRIDE);
        put_word(v, VT);
        put_word(v + SIM_AT, SIM_VT);
        put_word(v + ROOT_AT, ROOT_VT);
        put_word(v + ROOT_AT + 4, id);
        put_float(v + SIM_AT + 40, 100.0f);
        // Bit 0 of this word starts set, so the first test can see arming clear it.
        put_word(v + SIM_AT + 68, 1);
        set(v, companion::controller_id, NO);
        set(v, vehicle_companion::occupant, NO);
        // Last on purpose: the insert is given the object alone and has to read the id from it,
        // through the offsets in front of its class table.
        id_table_insert(ctx, entry::vehicle_table, v, Flavour::id_vbase);
        return v;
    }
    // Rewrites the one shared record, so a hit must have been handed over before the next is made.
    void hit(u32 cause, float amount, u32 flags = 0) {
        gcall<entry::ref_slot_reset>(ctx, HIT);
        set(HIT, ref_slot::cause, cause);
        set(HIT, ref_slot::amount, amount);
        set(HIT, ref_slot::flags, flags);
    }
    static bool armed(u32 v) { return (get(v, vehicle_companion::flags_c) & 4u) != 0; }
    // The time step is a global that the step routine reads, so it is set before the call.
    void frame(u32 v, float dt) {
        entry::game_delta.set(dt);
        gcall<entry::companion_area_hit_step>(ctx, v);
    }
};

TEST_F(CompanionAreaHits, TheCountdownStrikesOnceAndTheHitEndsWhenItsArmedTimeIsOver) {
    // Traced: the countdown starts at 1.0, goes to 0.4, then -0.2 (strike), -0.4 (still within
    // 0.5) and -0.6 (over).
    definition(1.0f, 0.5f);
    const u32 v = vehicle(40);
    set(v, vehicle_companion::occupant, 41u);
    // Made by hand instead of with vehicle() because the occupant belongs in the entity table,
    // where its controller is looked up, and must stay out of the vehicle table.
    const u32 occupant = OBJS + STRIDE * next_++;
    guest_fill(occupant, 0, STRIDE);
    put_word(occupant, VT);
    put_word(occupant + ROOT_AT + 4, 41);
    set(occupant, companion::controller_id, 5000u);
    id_table_insert(ctx, entry::entity_id_table, occupant, Flavour::id_vbase);

    // Opened before arming so that the announcement lands in the pool's first message, whose
    // address is kept here.
    const u32 first = net_message_pool_open(4);
    gcall<entry::companion_area_hit_arm>(ctx, v, DEF);
    EXPECT_TRUE(armed(v));
    EXPECT_EQ(get(v + SIM_AT, Field<u32, 68>{}) & 1u, 0u) << "an armed vehicle takes no messages";
    // ASSERT, because the lines below follow the message's payload pointer.
    ASSERT_EQ(get(first, netmsg::kind), 0x809Eu);
    EXPECT_EQ(get(first, netmsg::id), 40u);
    EXPECT_EQ(get(first, netmsg::size), 8u);
    EXPECT_EQ(rd32(get(first, netmsg::payload)), DEF);
    EXPECT_EQ(rd32(get(first, netmsg::payload) + 4), 0u) << "the unused word goes out cleared";

    frame(v, 0.6f);
    EXPECT_EQ(g_log, std::vector<std::string>{});
    frame(v, 0.6f);  // crosses 0
    // Both amounts take the first property, the reach the second; the occupant's controller
    // is named.
    EXPECT_EQ(g_log, (std::vector<std::string>{"area 41 5000 " + s(DEF) + " 22"}));
    frame(v, 0.2f);  // -0.4: still armed
    EXPECT_TRUE(armed(v));
    EXPECT_EQ(g_log.size(), 1u);
    frame(v, 0.2f);  // -0.6 is past -0.5: ended with an empty hit
    EXPECT_FALSE(armed(v));
    EXPECT_EQ(g_log.back(), "take 0");
    frame(v, 0.2f);
    EXPECT_EQ(g_log.size(), 2u) << "a disarmed vehicle counts nothing";
}

TEST_F(CompanionAreaHits, AZeroDelayStrikesAtOnceAndAnImpossibleOneEndsSilently) {
    struct Case {
        const char* what;
        float delay, after;
        std::vector<std::string> log;
        bool still_armed;
    };
    // The end test comes before the strike: the hit is over once the countdown is below minus the
    // armed time. Delay 0 with 1.0 passes (0 is not below -1) and strikes; -1.0 with 0.0 is below
    // 0; 1.0 with -2.0 is below 2.0. Without an occupant both ids in the log are 999.
    const Case cases[] = {
        {"delay 0: the arming call strikes", 0.0f, 1.0f, {"area 999 999 " + s(DEF) + " 22"}, true},
        {"a negative delay ends at once", -1.0f, 0.0f, {"take 0"}, false},
        {"an armed time below minus the delay ends at once", 1.0f, -2.0f, {"take 0"}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        next_ = 0;
        // The last case's vehicle also had id 40 and lay in the same block, so its entry must go
        // before the new one is listed.
        id_table_clear(ctx, entry::vehicle_table);
        definition(k.delay, k.after);
        const u32 v = vehicle(40);
        entry::game_delta.set(0.1f);
        const u32 first = net_message_pool_open(4);
        g_log.clear();
        gcall<entry::companion_area_hit_arm>(ctx, v, DEF);
        EXPECT_EQ(g_log, k.log);
        EXPECT_EQ(armed(v), k.still_armed);
        // Only the pool's first message is looked at: a strike on arming puts its own announcement
        // there, with no arming message ahead of it.
        EXPECT_NE(get(first, netmsg::kind), 0x809Eu) << "no arming announcement";
        if (k.still_armed) EXPECT_EQ(get(first, netmsg::kind), 0x809Fu);
        else EXPECT_NE(get(first, netmsg::kind), 0x809Fu);
    }
}

TEST_F(CompanionAreaHits, ADeadVehicleIsNotArmed) {
    definition(1.0f, 0.0f);
    // Hit points that are not above 0: none, and not a number.
    u32 id = 40;
    // Not a number fails every ordered comparison, so a check written as "at or below 0" would let
    // it through; only "not above 0" refuses both values.
    for (const float hp : {0.0f, std::nanf("")}) {
        SCOPED_TRACE(hp);
        const u32 v = vehicle(id++);
        put_float(v + SIM_AT + 40, hp);
        gcall<entry::companion_area_hit_arm>(ctx, v, DEF);
        EXPECT_FALSE(armed(v));
        // The block was cleared on creation, so a zero here shows that the refused call left
        // nothing behind.
        EXPECT_EQ(get(v, Field<u32, 344>{}), 0u);
    }
}

TEST_F(CompanionAreaHits, HitsDuringAPassWaitAndTheLargestIsAppliedOnce) {
    struct Case {
        const char* what;
        std::vector<float> amounts;
        std::vector<std::string> log;
    };
    // Causes are numbered from 1 in order of arrival, so "apply 2 90" is the second hit with
    // amount 9.0. Six fit: in the seven-hit case 1.0 makes way for 8.0, and in the last case 1.0
    // and 2.0 are both below the six held 3.0s. A tie goes to the earlier hit.
    const Case cases[] = {
        {"equal amounts: the first", {5.0f, 5.0f}, {"apply 1 50"}},
        {"the largest wins", {2.0f, 9.0f, 4.0f}, {"apply 2 90"}},
        {"nothing above 0 applies nothing", {0.0f, -3.0f}, {}},
        // The seventh replaces the smallest held; an eighth smaller than all is dropped.
        {"seven in one pass", {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f}, {"apply 7 80"}},
        {"a full queue drops a smaller one", {3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 1.0f, 2.0f}, {"apply 1 30"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        next_ = 0;
        id_table_clear(ctx, entry::vehicle_table);
        const u32 v = vehicle(40);
        // A second listed vehicle without hits: the flush walks over it too and must apply nothing
        // to it.
        const u32 idle = vehicle(44);
        g_log.clear();
        gcall<entry::area_hit_pass_begin>(ctx);
        EXPECT_EQ(entry::vehicle_area_hit_busy.get(), 1u);
        u32 cause = 1;
        for (float a : k.amounts) {
            // The record is overwritten for every hit, so a winner that is not the last one shows
            // that the queue keeps copies.
            hit(cause++, a);
            gcall<entry::companion_receive_hit>(ctx, v, HIT);
        }
        // Hits of 0 or less take a place as well; they are passed over only when the flush picks
        // one.
        EXPECT_EQ(get(v, vehicle_companion::hits_held), std::min<u32>((u32)k.amounts.size(), 6u));
        EXPECT_EQ(get(v + SIM_AT, Field<float, 40>{}), 100.0f) << "nothing applied during the pass";
        gcall<entry::area_hit_pass_flush>(ctx);
        EXPECT_EQ(g_log, k.log);
        EXPECT_EQ(get(v, vehicle_companion::hits_held), 0u);
        EXPECT_EQ(get(idle, vehicle_companion::hits_held), 0u);
        EXPECT_EQ(entry::vehicle_area_hit_busy.get(), 0u);
        // The flush's walk over the table must be closed again, since removals during a walk are
        // put off until it ends.
        EXPECT_EQ(get(u32{entry::vehicle_table}, idtab::walks), 0u);
    }
}

TEST_F(CompanionAreaHits, APassedOnHitSkipsTheQueue) {
    const u32 v = vehicle(40);
    put_word(v + 20, NO);  // no link that could soak the damage up
    put_word(v + SIM_AT + 52, NO);
    gcall<entry::area_hit_pass_begin>(ctx);
    // The pass is open, so without this flag the hit would wait in the queue.
    hit(0, 10.0f, ref_slot::APPLY_AT_ONCE);
    gcall<entry::companion_receive_hit>(ctx, v, HIT);
    EXPECT_EQ(get(v, vehicle_companion::hits_held), 0u);
    EXPECT_LT(get(v + SIM_AT, Field<float, 40>{}), 100.0f) << "applied at once";
    // Ends the pass, so the busy word is not left raised.
    gcall<entry::area_hit_pass_flush>(ctx);
}

TEST_F(CompanionAreaHits, TheFlushPurgesAVehicleRemovedDuringIt) {
    const u32 v = vehicle(40);
    const u32 w = vehicle(41);
    gcall<entry::area_hit_pass_begin>(ctx);
    hit(1, 4.0f);
    gcall<entry::companion_receive_hit>(ctx, v, HIT);
    gcall<entry::companion_receive_hit>(ctx, w, HIT);
    // The first vehicle's hit removes the other from the table while the walk holds it.
    slot(VT, 8, [](CpuContext& c, u32) {
        g_log.push_back("apply " + s(rd32(c.a0() + ROOT_AT + 4)));
        // Takes whichever of the two is not being hit, so the test does not depend on the order in
        // which the table is walked.
        const u32 other = rd32(c.a0() + ROOT_AT + 4) == 40 ? 41u : 40u;
        id_table_remove(c, entry::vehicle_table, id_table_find(entry::vehicle_table, other, false, Flavour::id_vbase),
                        Flavour::id_vbase);
    });
    gcall<entry::area_hit_pass_flush>(ctx);
    // The removed vehicle had a hit waiting too; one line in the log shows that the walk skipped
    // it.
    EXPECT_EQ(g_log.size(), 1u);
    EXPECT_EQ(get(u32{entry::vehicle_table}, idtab::count), 1u) << "the marked node is gone after the walk";
}
}  // namespace
}  // namespace entities_companion_area_hits_unit_test
