// The player record base's file: construction and filing, the message kinds it routes, the state
// block's publishing, the take-down of its entity chain (a looping chain stops at its bound), and
// the position of the entity an object's +60 names.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/libcxx/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/objects/teamed_base.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/online/entries.h"
#include "game/platform/entries.h"
#include "game/players/records/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/sides/entries.h"
#include "game/entities/walker/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/registry_file.h"
#include "tests/support/flyer_companion_class.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/soldier_companion_world.h"

namespace spawning_player_record_base_unit_test {
namespace {
constexpr u32 HOLDER = 0x09000000u;    // an object keeping an entity id at +60
constexpr u32 ENTITY = 0x09001000u;    // the entity: its id base at +0x100, its second base at +0x200
constexpr u32 ENTITY_VT = 0x09002020u;  // the entity's table (the base offsets before it)
constexpr u32 BODY_VT = 0x09002100u;    // the second base's table
constexpr u32 POSITION_FN = 0x09003000u;
constexpr u32 ID_AT = 0x100, BODY_AT = 0x200, POS_AT = 0x300;

class ResolveId60 : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The entity's class (a test class): its second base answers where it stands.
        register_double(POSITION_FN, [](CpuContext& c, u32) { c.v0() = c.a0() - BODY_AT + POS_AT; });
        put_words(ENTITY_VT - 16, {ID_AT, BODY_AT});
        put_word(BODY_VT + 20, POSITION_FN);
        put_word(ENTITY, ENTITY_VT);
        put_word(ENTITY + BODY_AT, BODY_VT);
        put_word(ENTITY + ID_AT + 4, 77);
        id_table_init(ctx, entry::entity_id_table, 3);
        id_table_insert(ctx, entry::entity_id_table, ENTITY, Flavour::id_vbase);
    }
};

TEST_F(ResolveId60, TheNamedLiveEntitysPositionOrTheZeroVector) {
    struct Case {
        const char* what;
        u32 id;
        u16 state;  // the entity's state bits (bit 0: being removed)
        u32 want;
    };
    const Case cases[] = {
        {"entity present", 77, 0, ENTITY + POS_AT},
        {"no entity (999)", 999, 0, entry::vec3_zero},
        {"unknown id", 78, 0, entry::vec3_zero},
        {"entity being removed", 77, 1, entry::vec3_zero},
    };
    for (const Case& c : cases) {
        put_word(HOLDER + 60, c.id);
        wr16(ENTITY + ID_AT + 10, c.state);
        EXPECT_EQ(gcall<entry::resolve_id60>(ctx, HOLDER), c.want) << c.what;
    }
}

// ---- The record base ------------------------------------------------------------------------------
constexpr u32 REC_VT = 0x09010000u;   // a derived test class's table (the ctor's own is the image's)
constexpr u32 COMP_VT = 0x09010400u;  // the companions' class: the main base 16 bytes back names +0x200
constexpr u32 FN = 0x09011000u;       // the test classes' slots run at FN + offset (records) / FN + 0x400 + offset
constexpr u32 COMPANIONS = 0x09020000u;  // 0x400 bytes each
constexpr u32 MSG = 0x09030000u, PAYLOAD = 0x09030100u;
constexpr u32 COMP_BASE = 0x200;
constexpr u32 VISIT_END = 0x09012000u;  // the variant visitor's walk-end method (not built)
constexpr u32 SOLDIER = 0x203E217Du, TEAM2_SOLDIERS = 0x6B2FF562u;

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }

class RecordBase : public FlyerCompanionClassOn<SoldierCompanionWorld> {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The start-up's object model with the soldier companions' world, and this file's statics
        // (the record base table).
        soldier_companion_world();
        fatal_throw_install();
        g_log.clear();
        gcall<entry::objmgr_init>(ctx);
        gcall<entry::player_record_base_statics_ctor>(ctx);
        load_soldiers();
        id_table_init(ctx, entry::vehicle_table, 3);
        id_table_init(ctx, entry::entity_id_table, 3);
        id_table_init(ctx, entry::commander_registry, 2);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::walker_companion_type_descriptor);
        gcall<entry::walker_companion_register_ctor>(ctx);  // the walker companions' table
        // The image's team mask: here one that cuts the mode bit 8 off a masked read.
        image_table_put(entry::team_mask.addr, {0x7u});
        // The commands reach the commanders through the built dispatcher: the command table
        // sends every code to a code address of the test's (entered with the commander and the
        // command).
        register_double(FN + 0x800, [](CpuContext& c, u32) {
            g_log.push_back("state " + str(rd32(c.a1())) + " id " + str(rd32(c.a1() + 4)) + " to " + str(get(c.a0(), oroot::id)));
        });
        {
            u32 words[17];
            for (u32& w : words) w = FN + 0x800;
            image_table_put(entry::commander_command_table, words, 17);
        }
        // The test classes' slots.
        slot(REC_VT, 0x84, [](CpuContext& c, u32) {
            g_log.push_back("set controlled " + str(c.a1()) + " on " + str(get(c.a0(), oroot::id)));
            set(c.a0(), prb::controlled, c.a1());
        });
        slot(REC_VT, 0x08, [](CpuContext& c, u32) { g_log.push_back("remove " + str(get(c.a0(), oroot::id))); });
        put_word(COMP_VT - 16, COMP_BASE);
        slot(COMP_VT, 0x04, [](CpuContext& c, u32) { g_log.push_back("walker message " + str(get(c.a1(), netmsg::kind))); }, 0x400);
        slot(COMP_VT, 0xB4, [](CpuContext& c, u32) { g_log.push_back("release " + str(rd32(c.a0() + COMP_BASE + 4))); }, 0x400);
        slot(COMP_VT, 0xF0, [](CpuContext&, u32) {}, 0x400);
    }
    // Team 2's one soldier (0xD1) and a definition 0xD0 with one numbered variant (9), through the
    // real registry loader, with the texts and the visitor table the variant walk reads.
    void load_soldiers() {
        put_string(0x09013000u, "v11");
        const u32 variant = gcall<entry::hash_path>(ctx, 0x09013000u);
        flow_registry::RegistryFile f;
        f.start(1).type(SOLDIER, 3).entry(TEAM2_SOLDIERS, 0).entry(0xD1, 0, TEAM2_SOLDIERS).entry(0xD0, 1).int_prop(variant, 9);
        flow_registry::load(ctx, f);
        guest_fill(flow_registry::FILE_BUF, 0, (u32)f.b.size());  // the test classes' tables go there
        format_tables::put();
        put_string(entry::numbered_name_format, "%s%d%d");
        put_string(entry::variant_name_format, "v");
        register_double(VISIT_END, [](CpuContext&, u32) {});
        image_table_put(entry::variant_visitor_vtable, {guest_entry_address(entry::variant_visitor_dtor), guest_entry_address(entry::variant_visitor_delete),
                                                       guest_entry_address(entry::variant_visitor_clear),
                                                       guest_entry_address(entry::variant_visitor_collect), VISIT_END});
    }
    void slot(u32 vt, u32 off, GuestFn fn, u32 bank = 0) {
        register_double(FN + bank + off, fn);
        put_word(vt + off, FN + bank + off);
    }
    // A record of the derived test class (its constructor stores its own table after the base's).
    u32 record(u32 id) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, prb::size);
        gcall<entry::player_record_base_ctor>(ctx, r, id);
        set(r, oroot::vtable, REC_VT);
        return r;
    }
    // A companion filed in the vehicle table under `id`, its chain link naming `next`.
    u32 companion(u32 i, u32 id, u32 next) {
        const u32 c = COMPANIONS + 0x400 * i;
        for (u32 off = 0; off < 0x400; off += 4) put_word(c + off, 0);
        put_word(c, COMP_VT);
        put_word(c + COMP_BASE + 4, id);
        put_word(c + 312, next);
        put_word(c + 304, id);   // a ring of its own
        put_word(c + 308, 999);  // its ring head: none
        put_word(c + 32, 999);   // no controller
        id_table_insert(ctx, entry::vehicle_table, c, Flavour::id_vbase);
        return c;
    }
    u32 message(u32 kind, u32 payload = 0, u32 size = 0) {
        for (u32 off = 0; off < netmsg::record_size; off += 4) put_word(MSG + off, 0);
        set(MSG, netmsg::kind, (u16)kind);
        set(MSG, netmsg::payload, payload);
        set(MSG, netmsg::size, size);
        return MSG;
    }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
        g_log.clear();
        return s;
    }
};

TEST_F(RecordBase, ConstructionGivesTheStartValuesAndFilesTheRecordOnce) {
    entry::player_state_health_start.set(1.0f);
    const u32 r = gcall<entry::cxx_operator_new>(ctx, prb::size);
    for (u32 off = 0; off < prb::size; off += 4) put_word(r + off, 0xA5A5A5A5u);
    gcall<entry::player_record_base_ctor>(ctx, r, 999u);
    EXPECT_EQ(get(r, oroot::vtable), u32{entry::player_record_base_vtable});
    const u32 id = get(r, oroot::id);
    EXPECT_NE(id, 999u) << "a fresh id";
    EXPECT_EQ(get(r, prb::controlled), 999u);
    EXPECT_EQ(get(r, prb::team), 4u);
    EXPECT_EQ(get(r, prb::side), 2);
    EXPECT_EQ(get(r, prb::entity_word104), -1);
    EXPECT_EQ(get(r, prb::entity_word108), -1);
    EXPECT_EQ(get(r, prb::crew_id), 999u);
    EXPECT_EQ(get(r, prb::second_id), 999u);
    EXPECT_EQ(get(r, oroot::ref_category), 0x203E217Du);
    for (u32 off : {12u, 152u, 164u, 176u, 228u}) EXPECT_EQ(rd32(r + off), 0u) << off;
    for (u32 off = 180; off < 185; ++off) EXPECT_EQ(rd8(r + off), 0u) << off;
    for (u32 off = 188; off < 228; off += 4) EXPECT_EQ(rd32(r + off), 0u) << off;
    EXPECT_EQ(id_table_find(entry::all_objects_table, id, true, Flavour::game), r);
    // A second record under the same id is not filed again.
    const u32 twin = gcall<entry::cxx_operator_new>(ctx, prb::size);
    gcall<entry::player_record_base_ctor>(ctx, twin, id);
    EXPECT_EQ(get(u32{entry::all_objects_table}, idtab::count), 1u);
}

TEST_F(RecordBase, EachMessageKindHasItsEffect) {
    const u32 r = record(5001), holder = record(5002);
    set(holder, oroot::flags, get(holder, oroot::flags) | 0x800Du);
    set(holder, prb::controlled, 61u);
    const u32 walker = companion(0, 40, 999);
    id_table_insert(ctx, entry::walker_companions_by_id, walker, Flavour::id_vbase);
    const u32 commander = COMPANIONS + 0x3000;
    put_word(commander + 4, 900);
    id_table_insert(ctx, entry::commander_registry, commander, Flavour::game);
    put_words(PAYLOAD, {0, 5002});
    struct Case {
        const char* what;
        u32 controlled, kind, payload, size, result;
        const char* effect;
    };
    const Case cases[] = {
        {"take over from a record", 999, 0x8000, PAYLOAD, 8, 1, "set controlled 999 on 5002, remove 5002, set controlled 61 on 5001"},
        {"no payload", 999, 0x8000, 0, 0, 1, ""},
        {"payload shorter than its id", 999, 0x8000, PAYLOAD, 4, 1, ""},
        {"state 12 to the commanders", 40, 0x8011, 0, 0, 1, "state 12 id 40 to 900"},
        {"state 13 to the commanders", 40, 0x8012, 0, 0, 1, "state 13 id 40 to 900"},
        {"to the walker companion", 40, 0x801F, 0, 0, 1, "walker message 32799"},
        {"no walker for no entity", 999, 0x801F, 0, 0, 1, ""},
        {"forwarded kinds", 999, 0x803E, 0, 0, 1, ""},
        // Through the game object's handler to the teamed base's, whose state handler takes none
        // of the kinds left (here the gate's open kind, which a gate lets through open or closed).
        {"anything else", 40, 0x8097, 0, 0, 0, ""},
        {"destroy", 999, 2, 0, 0, 1, "remove 5001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(r, prb::controlled, c.controlled);
        set(holder, prb::controlled, 61u);
        EXPECT_EQ(gcall<entry::player_record_base_handle_message>(ctx, r, message(c.kind, c.payload, c.size)), c.result);
        EXPECT_EQ(log(), c.effect);
    }
    // A payload id that names no record is taken over as it stands.
    put_words(PAYLOAD, {0, 77});
    set(r, prb::controlled, 999u);
    gcall<entry::player_record_base_handle_message>(ctx, r, message(0x8000, PAYLOAD, 8));
    EXPECT_EQ(log(), "set controlled 77 on 5001");
    EXPECT_EQ(gcall<entry::player_record_base_handle_message>(ctx, r, 0u), 0u);
    EXPECT_EQ(get(u32{entry::commander_registry}, idtab::walks), 0u);
}

TEST_F(RecordBase, PublishingPutsTheTeamBitsInAndLeavesTheBlockClean) {
    const u32 r = record(5001);
    gcall<entry::object_team_set>(ctx, r, 0xBu);  // team 3 and the mode bit 8, which the mask cuts off
    g_log.clear();
    set(r, prb::dirty, u8{1});
    set(r, prb::flag_bits, 0xFFFFFFFFu);
    gcall<entry::player_record_base_publish_state>(ctx, r);
    EXPECT_EQ(get(r, prb::flag_bits), (0xFFFFFFFFu & ~0x1E0u) | (3u << 5));
    EXPECT_EQ(get(r, prb::dirty), 0u);
}

// In a local host session the state block goes out as one message 108 with the block itself as
// its payload, and the block is left clean.
TEST_F(RecordBase, PublishingSendsTheBlockAsMessage108) {
    static std::vector<std::string> g_seen;
    static u32 g_record = 0;
    g_seen.clear();
    gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
    gcall<entry::net_session_create>(ctx, 0u, 1u, guest_entry_address(entry::session_message_handle), 1u, 1u, 4u, 4u, 0u);
    // No object holds the record's id on this machine, so the message goes through the real
    // prefilter to the type registry, where the replica class of type 0x8002 (not built yet; a
    // test class registered the way its statics will) takes the creation message and shows it.
    constexpr u32 REPLICA_CLASS = 0x09040000u, REPLICA_CREATE = 0x09040100u;
    register_double(REPLICA_CREATE, [](CpuContext& c, u32) {
        const u32 m = c.a0();
        g_seen.push_back("kind " + str(get(m, netmsg::kind)) + " size " + str(get(m, netmsg::size)) + " at +" +
                         str(get(m, netmsg::payload) - g_record) + " type " + str(get(m, netmsg::flags)) + " from " +
                         str(get(m, netmsg::id)));
        c.v0() = 1;
    });
    ASSERT_EQ(gcall<entry::type_id_register4>(ctx, REPLICA_CLASS, 0x8002u, 0u, REPLICA_CREATE, 0u, 0u), 1u);
    const u32 r = g_record = record(5001);
    set(r, oroot::flags, get(r, oroot::flags) | 0x8002u);
    set(r, prb::dirty, u8{1});
    gcall<entry::player_record_base_publish_state>(ctx, r);
    EXPECT_EQ(get(r, prb::dirty), 0u);
    EXPECT_EQ(g_seen, std::vector<std::string>{"kind 108 size 88 at +60 type 32770 from 5001"});
    gcall<entry::net_session_destroy>(ctx);
    gcall<entry::net_transport_file_init>(ctx, 0u, 0xFFFFu);
}

// Kinds 2, 0x8001, 0x803E and 0x803F go on as a copy to the controlled entity (here an object of
// the test class), once each; a record that controls nothing sends nothing.
TEST_F(RecordBase, ForwardedKindsReachTheControlledEntity) {
    gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
    gcall<entry::net_session_create>(ctx, 0u, 1u, guest_entry_address(entry::session_message_handle), 1u, 1u, 4u, 4u, 0u);
    slot(REC_VT, 0x0C, [](CpuContext& c, u32) {
        g_log.push_back(str(get(c.a0(), oroot::id)) + " got " + str(get(c.a1(), netmsg::kind)));
        c.v0() = 1;
    });
    record(40);
    const u32 r = record(5001);
    for (u32 controlled : {40u, 999u})
        for (u32 kind : {2u, 0x8001u, 0x803Eu, 0x803Fu}) {
            set(r, prb::controlled, controlled);
            EXPECT_EQ(gcall<entry::player_record_base_handle_message>(ctx, r, message(kind)), 1u);
        }
    EXPECT_EQ(log(), "remove 5001, 40 got 2, 40 got 32769, 40 got 32830, 40 got 32831, remove 5001");
    gcall<entry::net_session_destroy>(ctx);
    gcall<entry::net_transport_file_init>(ctx, 0u, 0xFFFFu);
}

// The chain 40 -> 41 -> 77: both companions let go, then the entity 77 (in id table P) is told to
// go; a chain that loops (50 -> 51 -> 50) stops after its bound with nothing looked up.
TEST_F(RecordBase, DestructionTakesTheEntityChainDownAndALoopStopsAtTheBound) {
    companion(0, 40, 41);
    companion(1, 41, 77);
    const u32 e = ENTITY;
    put_word(e + ID_AT + 4, 77);
    put_word(e, ENTITY_VT);
    put_words(ENTITY_VT - 16, {ID_AT, BODY_AT});
    put_word(e + BODY_AT, BODY_VT);
    put_word(e + ID_AT, REC_VT);  // its main base's class: the remove slot notes it
    id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
    const u32 r = record(5001);
    set(r, prb::controlled, 40u);
    gcall<entry::player_record_base_dtor>(ctx, r);
    EXPECT_EQ(log(), "release 40, release 41, remove 77");
    EXPECT_EQ(id_table_find(entry::all_objects_table, 5001, false, Flavour::game), 0u);
    // Both seats still hold someone (their occupant words name the next link): they keep their
    // team words. A seat whose ring holds no one loses its team.
    EXPECT_EQ(rd32(COMPANIONS + 4), 0u);
    EXPECT_EQ(rd32(COMPANIONS + 0x400 + 4), 0u);
    const u32 empty = companion(4, 60, 999);
    const u32 lone = record(5002);
    set(lone, prb::controlled, 60u);
    gcall<entry::player_record_base_dtor>(ctx, lone);
    EXPECT_EQ(log(), "release 60");
    EXPECT_EQ(rd32(empty + 4), 4u) << "no team";

    companion(2, 50, 51);
    companion(3, 51, 50);
    const u32 looping = record(5003);
    set(looping, prb::controlled, 50u);
    gcall<entry::player_record_base_dtor>(ctx, looping);
    std::string want;
    for (u32 k = 0; k < 32; ++k) want += std::string(want.empty() ? "" : ", ") + "release " + str(50 + k % 2);
    EXPECT_EQ(log(), want);
    EXPECT_EQ(id_table_find(entry::all_objects_table, 5003, false, Flavour::game), 0u);
}

// The spawn core with real companions: none made, a soldier the record refuses, a soldier (its
// list member, itself, gets the loadout and the variant drawn from the registry) and a
// starfighter (the crew step instead).
TEST_F(RecordBase, SpawnCoreBuildsAcceptsAndLinksTheEntity) {
    namespace sc = soldier_companion;
    static u32 g_accept = 1;
    // Soldiers and starfighters are built for real. The soldier's game-object part is removed
    // through slot 0x08, the object root's built removal. Routines of their image tables whose
    // words are not known are test methods: the soldier's game-object part takes its definition
    // through slot 0x18 (the image's word there is not known; most likely the definition load,
    // `soldier_companion_load_definition`), the soldier and the starfighter are activated (slot
    // 0x7C), and the starfighter's seat takes the pilot's id (slot 240), then hears of its
    // arrival with the flag (slot 248).
    flyer_companion_class();
    constexpr u32 SOLDIER_FN = 0x09741000u, FLYER_FN = 0x09740000u;
    image_table_put(entry::soldier_companion_object_vtable + 0x08, {guest_entry_address(entry::object_destroy_later)});
    image_table_put(entry::soldier_companion_object_vtable + 0x18, {SOLDIER_FN + 4});
    image_table_put(entry::soldier_companion_vtable + 0x7C, {SOLDIER_FN + 8});
    register_double(SOLDIER_FN + 4, [](CpuContext& c, u32) { g_log.push_back("bound " + str(rd32(c.a1()))); });
    register_double(SOLDIER_FN + 8, [](CpuContext& c, u32) { g_log.push_back("activate " + str(get(c.a0() + sc::OBJECT_AT, oroot::id))); });
    image_table_put(entry::flyer_companion_vtable + 0x7C, {FLYER_FN});
    image_table_put(entry::flyer_companion_vtable + 240, {FLYER_FN + 4});
    image_table_put(entry::flyer_companion_vtable + 248, {FLYER_FN + 8});
    register_double(FLYER_FN, [](CpuContext& c, u32) { g_log.push_back(is_flyer_companion(c.a0()) ? "activate flyer" : "activate?"); });
    register_double(FLYER_FN + 4, [](CpuContext&, u32) {});
    register_double(FLYER_FN + 8, [](CpuContext& c, u32) { g_log.push_back("link pilot " + str(c.a2())); });
    slot(REC_VT, 0x90, [](CpuContext& c, u32) { c.v0() = 1; });  // query A: the definition stands
    slot(REC_VT, 0xB4, [](CpuContext& c, u32) { c.v0() = g_accept; });
    slot(REC_VT, 0xA8, [](CpuContext& c, u32) { g_log.push_back("link member"); });
    // The soldier the record's entity is: a new soldier companion of tables J and P.
    auto soldier_of = [&](u32 e) {
        const u32 id = e != 0 ? get(e + sc::OBJECT_AT, oroot::id) : 999u;
        const bool fresh = e != 0 && is_soldier_companion(e + sc::OBJECT_AT) && id != 999u &&
                           id_table_find(entry::member_table, id, true, Flavour::id_vbase) == e &&
                           id_table_find(entry::entity_id_table, id, true, Flavour::id_vbase) == e;
        EXPECT_TRUE(fresh);
        return id;
    };
    const u32 soldiers = get(u32{entry::member_table}, idtab::count);

    const u32 r = record(5001);
    gcall<entry::object_team_set>(ctx, r, 0xBu);  // the team word each new entity takes whole
    g_log.clear();
    set(r, prb::team, 2u);
    put_word(r + prb::loadout.offset, 0x10AD);
    for (u32 off = 182; off < 185; ++off) wr8(r + off, 1);
    // None made: the record's category names no kind of companion (while its definition stands).
    set(r, oroot::ref_category, 0x0BADCA7Eu);
    EXPECT_EQ(gcall<entry::player_record_base_spawn>(ctx, r), 0u);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(rd8(r + 182) | rd8(r + 183) | rd8(r + 184), 0u);
    EXPECT_EQ(get(u32{entry::member_table}, idtab::count), soldiers);
    set(r, oroot::ref_category, 0u);

    // A soldier the record refuses is removed again: marked as being removed and queued for the
    // next delete pass, it stays in table J until then but no live look-up finds it.
    g_accept = 0;
    const u32 queued = entry::delete_queue_count.get();
    EXPECT_EQ(gcall<entry::player_record_base_spawn>(ctx, r), 0u);
    ASSERT_EQ(get(u32{entry::member_table}, idtab::count), soldiers + 1);
    u32 refused = 0;  // the one soldier of table J, removed ones included
    id_table_each(ctx, entry::member_table, false, Flavour::id_vbase, [&](u32 o) { return (refused = o) != 0; });
    ASSERT_NE(refused, 0u);
    const u32 refused_root = refused + sc::OBJECT_AT;
    EXPECT_TRUE(is_soldier_companion(refused_root));
    EXPECT_NE(get(refused_root, oroot::id), 999u) << "a fresh id";
    EXPECT_NE(get(refused_root, oroot::flags) & oroot::REMOVING, 0u) << "being removed";
    ASSERT_EQ(entry::delete_queue_count.get(), queued + 1);
    EXPECT_EQ(rd32(entry::delete_queue + 4 * queued), refused_root) << "last in the delete queue";
    EXPECT_EQ(id_table_find(entry::member_table, get(refused_root, oroot::id), true, Flavour::id_vbase), 0u);
    EXPECT_EQ(id_table_find(entry::member_table, get(refused_root, oroot::id), false, Flavour::id_vbase), refused);
    EXPECT_EQ(id_table_find(entry::entity_id_table, get(refused_root, oroot::id), false, Flavour::id_vbase), refused);
    EXPECT_EQ(log(), "bound 209");
    EXPECT_EQ(get(refused_root, tbase::team), 0xBu) << "the soldier takes the record's team word";
    EXPECT_EQ(get(r, oroot::ref_name), 0xD1u) << "team 2's soldier";
    EXPECT_EQ(get(r, prb::flag_bits) & prb::FLAG_SPAWNED, 0u);

    g_accept = 1;
    set(r, oroot::ref_name, 0xD0u);
    const u32 soldier = gcall<entry::player_record_base_spawn>(ctx, r);
    const u32 soldier_id = soldier_of(soldier);
    EXPECT_EQ(log(), "bound 208, activate " + str(soldier_id) + ", link member, set controlled " + str(soldier_id) + " on 5001");
    EXPECT_EQ(get(soldier + sc::OBJECT_AT, tbase::team), 0xBu);
    EXPECT_EQ(rd32(soldier + 228), 0x10ADu) << "the soldier, its own list member, takes the loadout";
    EXPECT_EQ(rd32(soldier + 4), 2u) << "its team word";
    EXPECT_EQ(get(soldier + sc::OBJECT_AT, oroot::ref_name), 0xD0u);
    EXPECT_EQ(get(soldier + sc::OBJECT_AT, oroot::ref_category), 0x203E217Du);
    EXPECT_EQ(rd32(soldier + 104), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(soldier + 404), 9u);
    EXPECT_EQ(get(r, prb::link_value), 9u);
    EXPECT_NE(get(r, prb::flag_bits) & prb::FLAG_SPAWNED, 0u);

    // A starfighter: a new one, listed in table K and controlled by the record; no list member
    // steps. Its pilot, a new soldier, is made from the record's pilot definition (team 2's
    // soldier; taking the vehicle's own is companion_creation_unit_test's) and linked to it.
    set(r, oroot::ref_category, 0x05D04860u);
    set(r, prb::crew_key, 0xD1u);
    const u32 flyer = gcall<entry::player_record_base_spawn>(ctx, r);
    ASSERT_TRUE(is_flyer_companion(flyer));
    EXPECT_TRUE(has_targeting_set(flyer)) << "its node's targeting set, made with its three sensors";
    const u32 flyer_id = get(flyer + flyer_companion::OBJECT_AT, oroot::id);
    const u32 pilot = id_table_find(entry::member_table, get(r, prb::crew_id), true, Flavour::id_vbase);
    const u32 pilot_id = soldier_of(pilot);
    EXPECT_NE(pilot, soldier);
    EXPECT_EQ(log(), "activate flyer, set controlled " + str(flyer_id) + " on 5001, bound 209, link member, link pilot 1, activate " + str(pilot_id));
    EXPECT_EQ(get(flyer + flyer_companion::OBJECT_AT, tbase::team), 0xBu);
    EXPECT_EQ(get(pilot + sc::OBJECT_AT, tbase::team), 0xBu) << "the starfighter's team word";
    EXPECT_EQ(get(r, prb::controlled), flyer_id);
    EXPECT_EQ(rd32(pilot + 228), 0x10ADu);
    EXPECT_EQ(rd32(pilot + 404), 9u);
    EXPECT_NE(get(r, prb::flag_bits) & prb::FLAG_SPAWNED, 0u);
}

// The definition a record spawns from: kept while a query answers; else cleared, a starfighter
// category asks the team's pick; a definition still 0 becomes team 2's soldier (0xD1).
TEST_F(RecordBase, EnsureDefinitionByTheQueriesAndTheCategory) {
    static u32 g_query_a = 0, g_query_b = 0, g_team_pick = 0;
    slot(REC_VT, 0x90, [](CpuContext& c, u32) { c.v0() = g_query_a; });
    slot(REC_VT, 0x94, [](CpuContext& c, u32) { c.v0() = g_query_b; });
    // A real run: team_definition_pick logs once and goes on with 0 here: the record's definition name is 0.
    stand_in_placeholder("team_definition_pick", [](CpuContext& c, u32) { c.v0() = g_team_pick; });
    struct Case {
        const char* what;
        u32 query_a, query_b, category, name, team_pick;
        u32 want_name, want_category, want_link;
    };
    const Case cases[] = {
        {"query A keeps it", 1, 0, 0x05D04860u, 0xAA, 0, 0xAA, 0x05D04860u, 5},
        {"query B keeps it", 0, 1, 0x003634EAu, 0xAA, 0, 0xAA, 0x003634EAu, 5},
        {"starfighter: the team's pick", 0, 0, 0x05D04860u, 0xAA, 0xBB, 0xBB, 0x05D04860u, 0},
        {"starfighter without a pick: a soldier", 0, 0, 0x05D04860u, 0xAA, 0, 0xD1, 0x203E217Du, 0},
        {"other category: a soldier", 0, 0, 0x003634EAu, 0xAA, 0, 0xD1, 0x203E217Du, 0},
        {"kept but empty: a soldier", 1, 0, 0x05D04860u, 0, 0, 0xD1, 0x203E217Du, 0},
    };
    const u32 r = record(5001);
    set(r, prb::team, 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_query_a = c.query_a;
        g_query_b = c.query_b;
        g_team_pick = c.team_pick;
        set(r, oroot::ref_category, c.category);
        set(r, oroot::ref_name, c.name);
        set(r, prb::link_value, 5u);
        gcall<entry::player_record_base_ensure_definition>(ctx, r);
        EXPECT_EQ(get(r, oroot::ref_name), c.want_name);
        EXPECT_EQ(get(r, oroot::ref_category), c.want_category);
        EXPECT_EQ(get(r, prb::link_value), c.want_link);
    }
}

// Team fields reach the entity in table P; the link value comes from the list member only while 0.
TEST_F(RecordBase, TeamFieldsAndLinkRefresh) {
    id_table_init(ctx, entry::member_table, 2);
    const u32 member = COMPANIONS + 0x3800;
    put_word(member, COMP_VT);
    put_word(member + COMP_BASE + 4, 77);
    put_word(member + 404, 12);
    id_table_insert(ctx, entry::member_table, member, Flavour::id_vbase);
    put_word(ENTITY, ENTITY_VT);
    put_words(ENTITY_VT - 16, {ID_AT, BODY_AT});
    put_word(ENTITY + ID_AT + 4, 77);
    id_table_insert(ctx, entry::entity_id_table, ENTITY, Flavour::id_vbase);
    const u32 r = record(5001);
    set(r, prb::controlled, 77u);
    gcall<entry::player_record_base_set_team_fields>(ctx, r, 3u);
    EXPECT_EQ(get(r, prb::team), 3u);
    EXPECT_EQ(get(r, prb::side), (i32)gcall<entry::team_to_side>(ctx, 3u));
    EXPECT_EQ(rd32(ENTITY + 4), 3u);
    set(r, prb::flag_bits, 3u);
    gcall<entry::player_record_base_link_refresh>(ctx, r);
    EXPECT_EQ(get(r, prb::link_value), 12u);
    EXPECT_EQ(get(r, prb::flag_bits), 2u);
    put_word(member + 404, 13);
    gcall<entry::player_record_base_link_refresh>(ctx, r);
    EXPECT_EQ(get(r, prb::link_value), 12u) << "kept once set";
}

// The thin ones: the update tail runs the drain (which asks the record) only with the label bit;
// the flow value (the team the game flow picks for the record: none, without a session that
// balances teams) goes to slot +156; placing runs the transform search (a companion of no
// particular kind finds nothing for a record without a spawn id, a free-flight one takes the
// camera's transform) and moves the companion only on a find.
TEST_F(RecordBase, UpdateTailFlowValueAndPlacing) {
    // The drain asks the record first; this test class never drains.
    slot(REC_VT, 0xAC, [](CpuContext& c, u32) {
        g_log.push_back("drain " + str(get(c.a0(), oroot::id)));
        c.v0() = 0;
    });
    slot(REC_VT, 0x9C, [](CpuContext& c, u32) { g_log.push_back("flow value " + str(c.a1())); });
    slot(COMP_VT, 0x10, [](CpuContext& c, u32) { g_log.push_back("placed at " + std::to_string((int)rdf(c.a1())) + " flag " + str(c.a3())); }, 0x400);
    put_words(entry::vec3_zero, {0, 0, 0});
    put_float(entry::mat3_identity, 1.0f);
    constexpr u32 VIEW = 0x09034000u;  // the current view: position, then orientation
    put_float(VIEW, 7.0f);
    entry::view_current.set(VIEW);
    const u32 r = record(5001), c = companion(0, 300, 999);
    gcall<entry::player_record_base_post_update>(ctx, r);
    set(r, prb::flag_bits, prb::FLAG_LABEL);
    gcall<entry::player_record_base_post_update>(ctx, r);
    gcall<entry::player_record_base_apply_flow_value>(ctx, r);
    EXPECT_EQ(gcall<entry::player_record_base_place_by_search>(ctx, r, c), 0u);
    wr16(c + COMP_BASE + 8, 0x8006);
    EXPECT_EQ(gcall<entry::player_record_base_place_by_search>(ctx, r, c), 1u);
    EXPECT_EQ(log(), "drain 5001, flow value 4, placed at 7 flag 0");
}
}  // namespace
}  // namespace spawning_player_record_base_unit_test
