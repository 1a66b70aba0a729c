// Giving an owner record a new soldier: the soldier's keys, team and loadout, and for each kind of
// previous entity the calls that retire or re-link it, place the soldier and hand it to the owner.
// The session record's spawn reports the outcome.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/starfighter/entries.h"
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/teamed_base.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/registry/entries.h"
#include "game/players/ref_slot.h"
#include "game/session/messages/entries.h"
#include "game/sides/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "tests/flow/registry_file.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/net_resend.h"
#include "tests/support/image_table.h"
#include "game/netlayer/messages/entries.h"

namespace players_companion_spawn_unit_test {
namespace {
// Test classes: each object's main base (id) at +0x300, its second base at +0x200. The vehicle
// companion's words below them (its property table at +260, its flag words at +292 and +296) are
// what the real code reads.
constexpr u32 OWNER = 0x09000000u, OWNER_VT = 0x09000800u;
constexpr u32 SOLDIER = 0x09010000u, SOLDIER_VT = 0x09010800u;
constexpr u32 PREV = 0x09020000u, PREV_VT = 0x09020800u;
constexpr u32 CARRIER = 0x09030000u, CARRIER_VT = 0x09030800u;
constexpr u32 BASE_VT = 0x09040000u, BODY_VT = 0x09040100u;
constexpr u32 POS = 0x09050000u, ROT = 0x09050100u;
constexpr u32 FN = 0x09060000u;
constexpr u32 ID_AT = 0x300, BODY_AT = 0x200;
// The previous entity's definitions: its class flag (0xDD7C3C54) asks for it to be retired by
// two full hits, and flag 0x65DA0B55 (on when the definition lacks it) clears the new soldier's
// bit 13 at a re-link.
constexpr u32 CLASS_KIND = 0x51u, PLAIN = 1, FLAGGED = 2, FLAG_B = 3;
constexpr u32 FLAG_RETIRE = 0xDD7C3C54u, FLAG_HIDE = 0x65DA0B55u;
constexpr u32 SOLDIER_ID = 700, PREV_ID = 60, CARRIER_ID = 61;
constexpr u32 OWNER_ID = 1500;  // the owner record's own id (+4), under which table F files it

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }
std::string fstr(float f) { return std::to_string((int)f); }
struct Answers {
    u32 made = SOLDIER + ID_AT;  // what the soldier's creation returns
    u32 class_flag = 0, class_flag_b = 0, has_id = 0, high_range = 0;
    bool controlled_by_owner = false;  // the previous entity's controller is the owner, of table F
} g_ans;
void log_hit(const char* name, u32 h) {
    g_log.push_back(std::string(name) + " " + fstr(get(h, ref_slot::amount)) + " " + str(get(h, ref_slot::flags) & 1u) + " " +
                    str(get(h, ref_slot::instigator)));
}

class CompanionSpawn : public GuestFixture {
protected:
    u32 next_fn = FN;
    void SetUp() override {
        GuestFixture::SetUp();
        image_word_put(entry::net_internet_mode, 0);  // the network layer's word of the image: no internet game
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_ans = Answers{};
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        // The start-up's object model.
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::objmgr_init>(ctx);
        gcall<entry::player_record_base_statics_ctor>(ctx);  // table F
        // Unbuilt callees.
        // The soldier's creation stays a double: the real one never answers 0 (operator new stops
        // the game instead) and always files the soldier in table J, so the spawn's two refusals
        // need it; and the real soldier's place, activate and flag slots (+0x10, +0x7C, +0x8C)
        // are words of the image's class table that nothing here places.
        stand_in(entry::soldier_companion_create, [](CpuContext& c, u32) {
            g_log.push_back("create " + str(c.a0()));
            c.v0() = g_ans.made;
        });
        // The machine hosts and the network knows the soldier: a change of its team makes the
        // next send of its record a full one.
        host_.open(ctx);
        host_.watch(ctx, SOLDIER_ID);
        // The image's team mask: here one that a masked read of the owner's team word would show.
        image_table_put(entry::team_mask.addr, {0x3u});
        // A piloted flyer hands the soldier to its own companion spawn, which runs for real: the
        // flyer's link word names its carrier in table J (the carrier's removal shows), its
        // controller is looked for in table F (the owner record, whose take-over slot 0x84
        // shows), and it seats the soldier through the flyer's link and arrival slots.
        // A carried vehicle gets the vehicle companion's occupant check, which finds an occupant
        // notice pending on a released vehicle and activates it again (its slot 0x8C).
        slot(PREV_VT, 0x8C, [](CpuContext& c, u32) { g_log.push_back("reactivated " + str(c.a1())); });
        // The classes' slots.
        slot(OWNER_VT, 0xA8, [](CpuContext& c, u32) { g_log.push_back("member " + str(c.a1() == SOLDIER) + " " + str(c.a2())); });
        slot(OWNER_VT, 0x84, [](CpuContext& c, u32) { g_log.push_back("controls " + str(c.a1())); });
        slot(SOLDIER_VT, 0x10, [](CpuContext& c, u32) { g_log.push_back("place " + str(c.a1() == POS && c.a2() == ROT) + " " + str(c.a3())); });
        slot(SOLDIER_VT, 0x7C, [](CpuContext&, u32) { g_log.push_back("activate"); });
        slot(SOLDIER_VT, 0x8C, [](CpuContext& c, u32) { g_log.push_back("flag " + str(c.a1())); });
        slot(PREV_VT, 0x0C, [](CpuContext& c, u32) { log_hit("retire", c.a1()); });
        slot(PREV_VT, 0x08, [](CpuContext& c, u32) { log_hit("hit", c.a1()); });
        slot(PREV_VT, 0xF0, [](CpuContext& c, u32) { g_log.push_back("unlink " + str(c.a1())); });
        slot(PREV_VT, 0xF8, [](CpuContext& c, u32) {
            g_log.push_back("link " + str(c.a1() == SOLDIER) + " " + str(c.a2()));
            for (u32 off = 616; off < 664; off += 4) wr32(c.a0() + off, 0xDEADu);  // the arrival may move them
        });
        slot(BASE_VT, 0x08, [](CpuContext& c, u32) { g_log.push_back("remove " + str(get(c.a0(), oroot::id))); });
        slot(BODY_VT, 0x14, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(BODY_VT, 0x18, [](CpuContext& c, u32) { c.v0() = ROT; });
        // The registry is loaded before the objects are laid out: its file and stream words sit
        // where the owner and the soldier go.
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KIND, 3);
        f.entry(PLAIN, 1).bool_prop(FLAG_HIDE, false);
        f.entry(FLAGGED, 2).bool_prop(FLAG_RETIRE, true).bool_prop(FLAG_HIDE, false);
        f.entry(FLAG_B, 1).bool_prop(FLAG_HIDE, true);
        flow_registry::load(ctx, f);
        for (const u32 k : {PLAIN, FLAGGED, FLAG_B}) {
            defs_[k] = flow_registry::find(ctx, CLASS_KIND, k);
            ASSERT_NE(defs_[k], 0u) << k;
        }
        reset();
    }
    u32 defs_[4] = {};
    net_resend::Host host_;
    // The previous entity's definition, as the case's answers ask.
    void define_prev() { put_word(PREV + 260, defs_[g_ans.class_flag != 0 ? FLAGGED : g_ans.class_flag_b != 0 ? FLAG_B : PLAIN]); }
    // Fresh tables and objects, for each case of a table.
    void reset() {
        g_log.clear();
        g_ans = Answers{};
        id_table_init(ctx, entry::vehicle_table, 3);
        id_table_init(ctx, entry::member_table, 3);
        // The owner: a record with team code 1, the two words its entities take and a loadout,
        // filed in table F as every player record is.
        put_words(OWNER, {OWNER_VT, OWNER_ID});
        if (id_table_find(entry::all_objects_table, OWNER_ID, false, Flavour::game) == 0)
            id_table_insert(ctx, entry::all_objects_table, OWNER, Flavour::game);
        set(OWNER, prb::team, 1u);
        set(OWNER, prb::link_value, 9u);
        set(OWNER, prb::entity_word104, 11);
        set(OWNER, prb::entity_word108, 12);
        put_word(OWNER + prb::loadout.offset, 0xAB);
        object(SOLDIER, SOLDIER_VT, SOLDIER_ID);
        put_word(SOLDIER + 404, 5);
        put_word(SOLDIER + 252, 0x2000);
        object(PREV, PREV_VT, PREV_ID);
        put_float(PREV + BODY_AT + 40, 7.0f);
        put_word(PREV + 312, CARRIER_ID);
        for (u32 off = 616; off < 664; off += 4) put_word(PREV + off, off);
        put_word(PREV + 292, 1u << 3);  // released
        put_word(PREV + 296, 1u << 8);  // an occupant notice pending
        object(CARRIER, CARRIER_VT, CARRIER_ID);
        id_table_insert(ctx, entry::member_table, SOLDIER, Flavour::id_vbase);
        define_prev();
        // The owner's team word holds a mode bit (8) besides team 1; the soldier's starts clear.
        gcall<entry::object_team_set>(ctx, OWNER, 9u);
        gcall<entry::object_team_set>(ctx, SOLDIER + ID_AT, 0u);
        g_log.clear();
        host_.take(SOLDIER_ID);
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        register_double(next_fn, fn);
        put_word(vt + off, next_fn);
        next_fn += 4;
    }
    void object(u32 o, u32 vt, u32 id) {
        put_words(vt - 16, {ID_AT, BODY_AT});
        put_word(o, vt);
        put_word(o + ID_AT, BASE_VT);
        put_word(o + ID_AT + 4, id);
        put_word(o + BODY_AT, BODY_VT);
        put_word(o + 32, 999);  // no controller
        for (u32 w = 0; w < 6; ++w) put_word(o + 228 + 4 * w, 0xDDDDDDDDu);  // slot words not yet given
    }
    // Whether a record of the message pool holds a message of `kind` from object `id` (the pool
    // clears its free records when a case opens it).
    static bool sent(u16 kind, u32 id) {
        const u32 p = entry::net_msg_pool_record;
        for (u32 i = 0; i < get(p, netpool::capacity); ++i) {
            const u32 m = get(p, netpool::storage) + i * get(p, netpool::element_size);
            if (get(m, netmsg::kind) == kind && get(m, netmsg::id) == id) return true;
        }
        return false;
    }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
        g_log.clear();
        return s;
    }
};

// What every spawn does up to the retiring of the previous entity. With no loadouts registered
// the loadout refresh leaves the owner's words 0, and both it and the spawn hand them to the
// soldier's slot words.
const std::string SET_UP = "create 999, member 1 1";

TEST_F(CompanionSpawn, TheSoldierTakesTheOwnersSideKeyTeamAndLoadout) {
    set(OWNER, prb::controlled, CARRIER_ID);
    id_table_insert(ctx, entry::member_table, CARRIER, Flavour::id_vbase);
    EXPECT_EQ(gcall<entry::companion_spawn_for_owner>(ctx, OWNER), SOLDIER_ID);
    const u32 settings = gcall<entry::type8009_create>(ctx);
    const u32 key = gcall<entry::session_side_key>(ctx, settings, gcall<entry::team_to_side>(ctx, 1u));
    const u32 kb = SOLDIER + ID_AT;
    EXPECT_EQ(get(OWNER, oroot::ref_name), key);
    EXPECT_EQ(get(kb, oroot::ref_name), key);
    EXPECT_EQ(get(OWNER, oroot::ref_category), 0x203E217Du);
    EXPECT_EQ(get(kb, oroot::ref_category), 0x203E217Du);
    EXPECT_EQ(get(OWNER, prb::link_value), 0u);
    EXPECT_EQ(rd32(SOLDIER + 404), 0u);
    EXPECT_EQ((i32)rd32(SOLDIER + 104), 11);
    EXPECT_EQ((i32)rd32(SOLDIER + 108), 12);
    EXPECT_NE(get(OWNER, prb::flag_bits) & 1u, 0u);
    // The soldier takes the owner's team word whole (9), not masked (which would give 1).
    EXPECT_EQ(get(kb, tbase::team), 9u);
    EXPECT_EQ(log(), SET_UP + ", place 1 0, activate, controls 700, remove 61");
    EXPECT_TRUE(host_.take(SOLDIER_ID)) << "the soldier's new team is sent";
    for (u32 w = 0; w < 6; ++w) EXPECT_EQ(rd32(SOLDIER + 228 + 4 * w), 0u) << "slot word " << w;
}

TEST_F(CompanionSpawn, EachPreviousEntityIsRetiredOrRelinkedAndTheSoldierPlaced) {
    struct Case {
        const char* what;
        bool prev_in_n, carrier_in_j, prev_in_j;
        u32 type, flags192, state288;
        Answers ans;
        u32 want;
        std::string after;  // the calls after the common set-up
    };
    const Answers none{};
    Answers flagged{};
    flagged.class_flag = 1;
    Answers flown{};
    flown.controlled_by_owner = true;
    Answers on_foot{};
    on_foot.has_id = 1;
    const Case cases[] = {
        {"entity in neither table", false, false, false, 0, 0, 0, none, 999, ""},
        {"entity on foot, only in table J", false, false, true, 0, 0, 0, on_foot,
         SOLDIER_ID, ", place 1 0, activate, flag 1, controls 700, remove 60"},
        // A piloted flyer's own spawn: its carrier goes, its controller takes the soldier, which
        // it seats (the flyer's controller is a player's: the arrival's flag is 1).
        {"flyer with a pilot takes the soldier", true, true, false, 0x8004, 1, 0, flown, SOLDIER_ID,
         ", unlink 999, remove 61, controls 700, unlink 700, link 1 1, 80af"},
        {"flyer whose controller is not in table F refuses", true, true, false, 0x8004, 1, 0, none, 999, ", unlink 999, remove 61"},
        {"flyer whose carrier is not in table J refuses", true, false, false, 0x8004, 1, 0, flown, 999, ", unlink 999"},
        {"flyer without pilot is re-linked", true, true, false, 0x8004, 0, 0, none,
         SOLDIER_ID, ", unlink 999, unlink 700, link 1 0, 80af, place 1 0, activate, remove 61"},
        {"plain vehicle re-linked, owner not told", true, true, false, 0x8010, 0, 0, none,
         SOLDIER_ID, ", unlink 999, unlink 700, link 1 0, 80af, place 1 0, activate, remove 61"},
        {"retired entity takes two full hits", true, true, false, 0x8010, 0, 0, flagged, SOLDIER_ID,
         ", retire 7 1 999, unlink 999, unlink 700, link 1 0, 80af, place 1 0, activate, flag 1, controls 700, hit 7 1 999, remove 61"},
        {"carried entity", true, true, false, 0x8010, 0, 0x1000, none,
         SOLDIER_ID, ", reactivated 0, place 1 0, activate, flag 1, controls 700, remove 61"},
        {"carried flag without carrier", true, false, false, 0x8010, 0, 0x1000, none, 999, ", unlink 999, unlink 700, link 1 0, 80af"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        g_ans = c.ans;
        define_prev();
        // Its controller: none, someone's (500) or a player's (1000).
        put_word(PREV + 32, c.ans.controlled_by_owner ? OWNER_ID : c.ans.has_id == 0 ? 999u : c.ans.high_range != 0 ? 1000u : 500u);
        net_message_pool_open(4);
        set(OWNER, prb::controlled, PREV_ID);
        wr16(PREV + ID_AT + 8, (u16)c.type);
        put_word(PREV + 192, c.flags192);
        put_word(PREV + 288, c.state288);
        if (c.prev_in_n) id_table_insert(ctx, entry::vehicle_table, PREV, Flavour::id_vbase);
        if (c.prev_in_j) id_table_insert(ctx, entry::member_table, PREV, Flavour::id_vbase);
        if (c.carrier_in_j) id_table_insert(ctx, entry::member_table, CARRIER, Flavour::id_vbase);
        EXPECT_EQ(gcall<entry::companion_spawn_for_owner>(ctx, OWNER), c.want);
        // The re-linked entity announces itself in an event of its own. The destroy message that
        // retires the carrier afterwards takes the same pool record, so the event is looked for
        // only where nothing follows it.
        std::string after = c.after;
        const size_t at = after.find(", 80af");
        const bool event = at != std::string::npos;
        if (event) after.erase(at, 6);
        EXPECT_EQ(log(), SET_UP + after);
        EXPECT_TRUE(host_.take(SOLDIER_ID)) << "the soldier's new team is sent";
        if (!event || at == after.size()) { EXPECT_EQ(sent(0x80AF, PREV_ID), event); }
        EXPECT_NE(get(OWNER, prb::flag_bits) & 1u, 0u) << "served, whatever followed";
        // The spawn's own re-link keeps them; a flyer's spawn seats the soldier without it.
        if (c.type != 0x8004 || c.flags192 == 0) {
            for (u32 off = 616; off < 664; off += 4) EXPECT_EQ(rd32(PREV + off), off) << "kept word " << off;
        }
        EXPECT_EQ(rd32(SOLDIER + 252), 0x2000u) << "bit 13 is cleared only when the class asks";
    }
}

TEST_F(CompanionSpawn, ClassFlagBClearsBit13AndFailuresReturn999) {
    g_ans.class_flag_b = 1;
    define_prev();
    set(OWNER, prb::controlled, PREV_ID);
    wr16(PREV + ID_AT + 8, 0x8010);
    id_table_insert(ctx, entry::vehicle_table, PREV, Flavour::id_vbase);
    id_table_insert(ctx, entry::member_table, CARRIER, Flavour::id_vbase);
    EXPECT_EQ(gcall<entry::companion_spawn_for_owner>(ctx, OWNER), SOLDIER_ID);
    EXPECT_EQ(rd32(SOLDIER + 252), 0u);
    log();
    EXPECT_TRUE(host_.take(SOLDIER_ID));
    // No entity: nothing is made and the owner is left as it was.
    set(OWNER, prb::controlled, 999u);
    set(OWNER, prb::flag_bits, 0u);
    EXPECT_EQ(gcall<entry::companion_spawn_for_owner>(ctx, OWNER), 999u);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(get(OWNER, prb::flag_bits), 0u);
    // A creation that fails, and a soldier missing from table J, stop before the set-up.
    set(OWNER, prb::controlled, PREV_ID);
    for (const u32 made : {0u, PREV + ID_AT}) {
        g_ans.made = made;
        EXPECT_EQ(gcall<entry::companion_spawn_for_owner>(ctx, OWNER), 999u);
        EXPECT_EQ(log(), "create 999");
        EXPECT_FALSE(host_.take(SOLDIER_ID));
        EXPECT_EQ(get(OWNER, prb::flag_bits), 0u);
    }
}

TEST_F(CompanionSpawn, TheSessionRecordsSpawnReportsWhetherTheSoldierIsCarried) {
    gcall<entry::session_player_statics_ctor>(ctx);
    const u32 r = gcall<entry::session_player_find_or_create>(ctx, 5001u);
    ASSERT_NE(r, 0u);
    put_word(r, OWNER_VT);
    set(r, prb::controlled, CARRIER_ID);
    id_table_insert(ctx, entry::member_table, CARRIER, Flavour::id_vbase);
    for (const u32 carried : {0u, 3u}) {
        put_word(SOLDIER + 408, carried);
        set(r, splayer::has_carrier, u8{7});
        gcall<entry::special_unit_grant>(ctx, r);
        EXPECT_EQ(get(r, splayer::report_state), 5u);
        EXPECT_EQ(get(r, splayer::has_carrier), carried != 0 ? 1u : 0u);
    }
    // No soldier at all: the report still goes out and nothing is carried.
    set(r, prb::controlled, 999u);
    set(r, splayer::has_carrier, u8{1});
    gcall<entry::special_unit_grant>(ctx, r);
    EXPECT_EQ(get(r, splayer::report_state), 5u);
    EXPECT_EQ(get(r, splayer::has_carrier), 0u);
}
}  // namespace
}  // namespace players_companion_spawn_unit_test
