// The ground vehicle's companion on the real path: the hold timer and availability over a table
// of frame sequences, the team it takes (host, anchor, side flags), the mount on the host's
// named point, the state record's own fields and its schema, the saved state across versions,
// and the messages it takes.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_companion.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/replicated/base/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"

namespace entities_ground_vehicle_ground_companion_unit_test {
namespace {

using namespace gcomp;

constexpr u32 C = 0x09600000u, HOST = 0x09601000u, ANCHOR = 0x09602000u, MEMBER = 0x09603000u;
constexpr u32 BODY = 0x09604000u, STREAM = 0x09605000u, BUF = 0x09606000u, REC = 0x09607000u, MSG = 0x09608000u;
constexpr u32 PAYLOAD = 0x09609000u, SCHEMA = 0x0960A000u;
constexpr u32 PLAIN_VT = 0x09700400u, FN = 0x09710000u;
constexpr u32 KIND = CLASS_KEY, HOST_CLASS = 0x41, OWN_CLASS = 0x42, PLAIN_PART_CLASS = 0x43, OTHER_PART_CLASS = 0x44;
constexpr u32 PLAIN_PART_CLASS_2 = 0x45;
constexpr u32 CID = 5001, HOST_ID = 5002, ANCHOR_ID = 5003, MEMBER_ID = 5004;

std::vector<std::string> g_log;
std::string s(u32 v) { return std::to_string(v); }

class GroundCompanion : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        stream_test::install_stream_tables();
        g_log.clear();
        for (u32 t : {u32{entry::vehicle_table}, u32{entry::objective_table}, u32{entry::member_table}})
            id_table_init(ctx, t, 2);  // the tables' own statics are not what is tested here
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_companion_type_descriptor);
        gcall<entry::vehicle_companion_register_ctor>(ctx);  // this class's statics
        flow_registry::RegistryFile f;
        f.start(1).type(KIND, 5);
        f.entry(HOST_CLASS, 2).ref_prop(0x7129944du, 0x777u, 0).ref_prop(0x71299446u, 0x700u, 0);
        f.entry(OWN_CLASS, 1).bool_prop(0x441bcb05u, false);
        f.entry(PLAIN_PART_CLASS, 2).ref_prop(0x065bcc42u, 0xf2e8c628u, 0).bool_prop(0xc7af549au, true);
        f.entry(PLAIN_PART_CLASS_2, 1).ref_prop(0x065bcc42u, 0xb02ab8bbu, 0);
        f.entry(OTHER_PART_CLASS, 2).ref_prop(0x065bcc42u, 0x1234u, 0).ref_prop(0x0035e57du, 0x9999u, 0);
        flow_registry::load(ctx, f);
        entry::game_delta.set(1.0f);
        entry::game_type.set(0);
        entry::ground_companion_progress_bound.set(1.0f);   // the image's constants
        entry::ground_companion_tuning_hold_time.set(60.0f);
        // The plain companions' table: where the two virtual parts lie (the class's own tables
        // say so from the start-up on).
        put_word(PLAIN_VT - 12, SIM_AT);
        put_word(PLAIN_VT - 16, OBJECT_AT);
        companion(C, CID, u32{entry::ground_companion_vtable});
        companion(HOST, HOST_ID, PLAIN_VT);
        set(HOST, class_record, flow_registry::find(ctx, KIND, HOST_CLASS));
        set(HOST, team, 1u);
        id_table_insert(ctx, entry::vehicle_table, HOST, Flavour::id_vbase);
        companion(ANCHOR, ANCHOR_ID, PLAIN_VT);
        set(ANCHOR, team, 4u);
        id_table_insert(ctx, entry::objective_table, ANCHOR, Flavour::id_vbase);
        companion(MEMBER, MEMBER_ID, PLAIN_VT);
        id_table_insert(ctx, entry::member_table, MEMBER, Flavour::id_vbase);
    }
    // A companion-shaped object: no team, stand-alone, the start values of this class.
    void companion(u32 at, u32 id, u32 vt) {
        guest_fill(at, 0, size);
        put_word(at, vt);
        put_word(at + SIM_AT, entry::ground_companion_sim_vtable);
        set(at + OBJECT_AT, oroot::id, id);
        set(at + OBJECT_AT, oroot::ref_category, KIND);
        set(at + OBJECT_AT, oroot::ref_name, OWN_CLASS);
        set(at, team, NO_TEAM);
        set(at, entity_id, NONE);
        set(at, host_id, id);
        set(at, member_id, NONE);
        set(at, link_word, NONE);
        set(at, target_id, NONE);
        set(at, anchor_id, NONE);
        set(at, last_team, NO_TEAM);
        set(at, avail_state, AVAIL_INITIAL);
        set(at + SIM_AT, simo::partner, OBJECT_ID_NONE);
    }
    static constexpr const char* OBJECT_STATE_SLOT =
        "ground_companion_object_vtable, slot 0x20: which function sits there is not known";
    std::string setup() {
        return fatal_message_of([&] { gcall<entry::vehicle_companion_setup>(ctx, u32{C}); });
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + (vt & 0xFFFF) + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
    void frame() {
        gcall<entry::vehicle_companion_team_update>(ctx, u32{C});
        gcall<entry::vehicle_companion_hold_update>(ctx, u32{C});
    }
};

// ---- Hold timer and availability ------------------------------------------------------------------
TEST_F(GroundCompanion, TheHoldTimerDrivesTheAvailabilityState) {
    struct Frame {
        u32 anchor_team;  // the anchor's team this frame
        u32 state;        // the state after it
        float timer;
    };
    struct Case {
        const char* what;
        bool anchor, wrecked, free_game;
        float hold_1, hold_2;
        std::vector<Frame> frames;
    } cases[] = {
        {"no anchor: ready at once", false, false, false, 2.0f, 4.0f, {{1, 2, 0.0f}, {0, 2, 0.0f}}},
        {"a constant team passes both hold times", true, false, false, 2.0f, 4.0f,
         {{1, 0, 0.0f}, {1, 0, 1.0f}, {1, 1, 2.0f}, {1, 1, 3.0f}, {1, 2, 4.0f}}},
        {"a change of team starts over", true, false, false, 2.0f, 4.0f,
         {{1, 0, 0.0f}, {1, 0, 1.0f}, {1, 1, 2.0f}, {0, 0, 0.0f}, {0, 0, 1.0f}}},
        {"no team holds nothing", true, false, false, 2.0f, 4.0f, {{4, 0, 0.0f}, {4, 0, 0.0f}}},
        {"wrecked: reported as 4, no timer", true, true, false, 2.0f, 4.0f, {{1, 4, 0.0f}, {1, 4, 0.0f}}},
        {"game type 5: ready, no timer", true, false, true, 2.0f, 4.0f, {{1, 2, 0.0f}, {1, 2, 0.0f}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        companion(C, CID, u32{entry::ground_companion_vtable});
        set(C, hold_enabled, u8{1});
        set(C, hold_time_1, k.hold_1);
        set(C, hold_time_2, k.hold_2);
        set(C, anchor_id, k.anchor ? ANCHOR_ID : NONE);
        if (k.wrecked) set(C, vc_flags, VC_WRECKED);
        entry::game_type.set(k.free_game ? 5 : 0);
        put_word(ANCHOR + 144, 77);
        for (size_t i = 0; i < k.frames.size(); ++i) {
            SCOPED_TRACE(i);
            set(ANCHOR, team, k.frames[i].anchor_team);
            frame();
            EXPECT_EQ(get(C, avail_state), k.frames[i].state);
            EXPECT_FLOAT_EQ(get(C, hold_timer), k.frames[i].timer);
            // The anchor hears the state before the timer moves it on.
            if (k.anchor && (k.wrecked || k.free_game)) { EXPECT_EQ(rd32(ANCHOR + 144), k.frames[i].state); }
            if (k.anchor && i > 0 && !k.wrecked && !k.free_game) {
                EXPECT_EQ(rd32(ANCHOR + 144), k.frames[i - 1].state);
            }
        }
    }
}

TEST_F(GroundCompanion, HoldProgressIsBoundedAndNoughtWithoutAFirstHoldTime) {
    const struct {
        float timer, hold_1, progress;
    } cases[] = {{1.0f, 4.0f, 0.25f}, {9.0f, 4.0f, 1.0f}, {3.0f, 0.0f, 0.0f}, {3.0f, -1.0f, 0.0f}};
    for (const auto& k : cases) {
        set(C, hold_timer, k.timer);
        set(C, hold_time_1, k.hold_1);
        EXPECT_FLOAT_EQ(gcall_f<entry::vehicle_companion_hold_progress>(ctx, u32{C}), k.progress) << k.timer << " / " << k.hold_1;
    }
}

TEST_F(GroundCompanion, TheTeamComesFromHostAnchorOrSideFlags) {
    entry::global_mode_word.set(1);  // team codes 2 and 3 this session
    set(ANCHOR, team, 0u);
    set(C, anchor_id, ANCHOR_ID);
    gcall<entry::vehicle_companion_team_update>(ctx, u32{C});
    EXPECT_EQ(get(C, team), 0u) << "the anchor's team";

    set(C, side1, u8{1});
    gcall<entry::vehicle_companion_team_update>(ctx, u32{C});
    EXPECT_EQ(get(C, team), 3u) << "the side flag wins: side 1 in the current variant";
    EXPECT_EQ(gcall<entry::vehicle_companion_team_code>(ctx, u32{C}), 3u);

    set(C, side1, u8{0});
    set(ANCHOR, team, 4u);
    gcall<entry::vehicle_companion_team_update>(ctx, u32{C});
    EXPECT_EQ(get(C, team), 3u) << "a teamless anchor leaves the team unless the availability is bound to it";
    set(C, vc_flags, VC_ANCHOR_BOUND);
    gcall<entry::vehicle_companion_team_update>(ctx, u32{C});
    EXPECT_EQ(get(C, team), 4u);

    set(C, host_id, HOST_ID);
    gcall<entry::vehicle_companion_team_update>(ctx, u32{C});
    EXPECT_EQ(get(C, team), 1u) << "mounted: the host's team";
}

// ---- Mount ----------------------------------------------------------------------------------------
TEST_F(GroundCompanion, TheMountTakesTheHostsNamedPointOnceAndOnlyEightExist) {
    net_message_pool_open(8);
    // One body handle for both (its body a cleared record).
    guest_fill(BODY, 0, 0x800);
    put_word(BODY + 12, BODY + 0x400);
    put_word(HOST + SIM_AT + 4, BODY);
    put_word(C + SIM_AT + 4, BODY);
    set(C, host_id, HOST_ID);
    struct Case {
        u32 index;
        bool attached;
        u32 point;
    } cases[] = {{8, false, 0}, {7, true, 0x777u}, {0, true, 0x700u}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        set(C, vc_flags, 0u);
        set(C + SIM_AT, simo::partner, OBJECT_ID_NONE);
        set(C + SIM_AT, simo::partner_word, 0u);
        set(C, mount_index, k.index);
        gcall<entry::vehicle_companion_mount_update>(ctx, u32{C});
        EXPECT_EQ((get(C, vc_flags) & VC_MOUNTED) != 0, k.attached);
        EXPECT_EQ(get(C + SIM_AT, simo::partner), k.attached ? HOST_ID : OBJECT_ID_NONE);
        EXPECT_EQ(get(C + SIM_AT, simo::partner_word), k.point);
    }
    set(C + SIM_AT, simo::partner, OBJECT_ID_NONE);
    gcall<entry::vehicle_companion_mount_update>(ctx, u32{C});
    EXPECT_EQ(get(C + SIM_AT, simo::partner), OBJECT_ID_NONE) << "attached once: no second try";
}

// ---- State record and schema ----------------------------------------------------------------------
TEST_F(GroundCompanion, TheSchemaDescribesFiftyFieldsOfTheRecord) {
    entry::pose_health_max_limit.set(1000.0f);  // the image's ranges
    entry::pose_health_max_threshold.set(1.0f);
    for (auto* v : {&entry::ground_companion_aim_low, &entry::ground_companion_aim_high, &entry::ground_companion_aim_precision,
                    &entry::ground_companion_progress_high, &entry::ground_companion_progress_precision})
        v->set(1.0f);
    entry::ground_companion_aim_low.set(-4.0f);
    gcall<entry::net_replication_globals_ctor>(ctx);  // the schema registry
    gcall<entry::vehicle_companion_schema_create>(ctx, 0x1006Cu, 0x3801Eu);  // only the low 16 bits count
    const u32 schema = gcall<entry::schema_registry_find>(ctx, (0x6Cu << 16) | TYPE_ID);
    ASSERT_NE(schema, 0u);
    ASSERT_EQ(get(schema, netschema::count), rec::descriptor_count);
    EXPECT_EQ(get(schema, netschema::state_size), rec::size);
    const u32 d = get(schema, netschema::descriptors) + netfield::record_size * 38;
    const u32 offsets[12] = {196, 200, 204, 208, 212, 216, 220, 224, 228, 232, 233, 236};
    const u32 kinds[12] = {17, 17, 17, 17, 15, 15, 12, 12, 5, 13, 13, 12};
    for (u32 i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(get(d + netfield::record_size * i, netfield::offset), offsets[i]);
        EXPECT_EQ(get(d + netfield::record_size * i, netfield::kind), kinds[i]);
    }
}

// The record's common part comes first and asks the simulation part for its pose through a slot
// of the class's table whose routine is not known yet: the fill stops there, before any field of
// this class's own is written.
TEST_F(GroundCompanion, TheRecordFillStopsAtTheUnknownPoseSlotBeforeItsOwnFields) {
    put_word(C + OBJECT_AT, entry::ground_companion_object_vtable);
    set(C, host_id, HOST_ID);
    guest_fill(REC, 0xEE, rec::size);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::vehicle_companion_fill_state>(ctx, u32{REC}, u32{C}); }),
              "ground_companion_sim_vtable, slot 0x18: which function sits there is not known");
    EXPECT_EQ(get(REC, rec::host_id), 0xEEEEEEEEu);
}

// Sending the state: the first time the companion's own hand-over runs instead (a slot of its
// class's table whose routine is not known yet), and no record is taken; every later time a
// record goes out, and its fill stops at the unknown pose slot with the record taken.
TEST_F(GroundCompanion, TheStateSendHandsOverFirstAndThenFillsARecord) {
    net_message_pool_open(8);
    put_word(C + OBJECT_AT, entry::ground_companion_object_vtable);
    set(C, host_id, HOST_ID);
    set(C, companion::flags, 0u);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::vehicle_companion_send_state>(ctx, u32{C}); }),
              "ground_companion_vtable, slot 0x34: which function sits there is not known");
    EXPECT_EQ(net_messages_out(), 0u);
    set(C, companion::flags, companion::FIRST_REPLICATED);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::vehicle_companion_send_state>(ctx, u32{C}); }),
              "ground_companion_sim_vtable, slot 0x18: which function sits there is not known");
    EXPECT_EQ(net_messages_out(), 1u);
}

TEST_F(GroundCompanion, TheOccupantSetterRunsTheChangeOnlyForARealNewOccupant) {
    constexpr u32 E = 0x0960B000u, EVT = 0x0960C000u;
    guest_fill(E, 0, 0x400);
    put_word(E, EVT);
    slot(EVT, 272, [](CpuContext& c, u32) {
        g_log.push_back("tint check");
        c.v0() = 0;
    });
    set(E, vehicle::occupant_id, 5u);
    gcall<entry::vehicle_entity_set_occupant>(ctx, E, 999u);
    EXPECT_EQ(get(E, vehicle::occupant_id), 999u);
    gcall<entry::vehicle_entity_set_occupant>(ctx, E, 999u);
    EXPECT_TRUE(g_log.empty()) << "999 is stored without the change";
    gcall<entry::vehicle_entity_set_occupant>(ctx, E, 12u);
    gcall<entry::vehicle_entity_set_occupant>(ctx, E, 12u);
    EXPECT_EQ(g_log, std::vector<std::string>{"tint check"}) << "once, for the new id";
    EXPECT_EQ(get(E, vehicle::occupant_id), 12u);
}

// ---- Set-up -------------------------------------------------------------------------------------
// The class's own decisions come before the common set-up, which stops at the object part's state
// change, a slot of the class's table whose routine is not known yet (so the class flag and the
// simulation part's bit that follow it cannot be reached).
TEST_F(GroundCompanion, TheSetUpDecidesWhetherTheCompanionMayActivate) {
    // What the set-up reaches that is not built: the replicated layer's refresh.
    stand_in(entry::replicated_layer_refresh, [](CpuContext&, u32) {});
    struct Case {
        const char* what;
        u32 cls, kind_flags, vc;
        bool may;
    } cases[] = {
        {"a plain part A class", PLAIN_PART_CLASS, KF_BIT0, 0, false},
        {"a plain part A class, availability bound", PLAIN_PART_CLASS, KF_BIT0, VC_ANCHOR_BOUND, true},
        {"the other plain part A class", PLAIN_PART_CLASS_2, KF_BIT0, 0, false},
        {"the other plain part A class, availability bound", PLAIN_PART_CLASS_2, KF_BIT0, VC_ANCHOR_BOUND, true},
        {"another part A class", OTHER_PART_CLASS, KF_BIT0, 0, true},
        {"kind bit 0 clear", OTHER_PART_CLASS, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        companion(C, CID, u32{entry::ground_companion_vtable});
        set(C, entity_id, 12u);  // an entity is tied: nothing activates
        put_word(C + OBJECT_AT, entry::ground_companion_object_vtable);
        set(C, class_record, flow_registry::find(ctx, KIND, k.cls));
        set(C, kind_flags, k.kind_flags);
        set(C, vc_flags, k.vc);
        set(C, companion_flags, CF_MAY_ACTIVATE);
        EXPECT_EQ(setup(), OBJECT_STATE_SLOT);
        EXPECT_EQ((get(C, companion_flags) & CF_MAY_ACTIVATE) != 0, k.may);
        EXPECT_NE(get(C, vc_flags) & VC_STAND_ALONE, 0u) << "its own host";
    }
    // A wreck brought by a load, with a class that has no wreck shape: the shape stays.
    set(C, reset_wreck, u8{1});
    set(C + SIM_AT, sim_shape_ref, 0x5151u);
    set(C + SIM_AT, simo::health, 50.0f);
    EXPECT_EQ(setup(), OBJECT_STATE_SLOT);
    EXPECT_EQ(get(C, reset_wreck), 0u);
    EXPECT_NE(get(C, vc_flags) & VC_WRECKED, 0u);
    EXPECT_NE(get(C, status_flags) & SF_WRECKED, 0u);
    EXPECT_EQ(get(C + SIM_AT, simo::health), 0.0f);
    EXPECT_EQ(get(C + SIM_AT, sim_shape_ref), 0x5151u);

    set(C, host_id, HOST_ID);
    set(C, vc_flags, 0u);
    EXPECT_EQ(setup(), OBJECT_STATE_SLOT);
    EXPECT_EQ(get(C, vc_flags) & VC_STAND_ALONE, 0u) << "mounted";
}

TEST_F(GroundCompanion, TheRestoreTakesTheIntactShapeAndClearsTheWreck) {
    for (const u32 cls : {OTHER_PART_CLASS, OWN_CLASS}) {
        SCOPED_TRACE(cls);
        set(C, class_record, flow_registry::find(ctx, KIND, cls));
        set(C, vc_flags, VC_WRECKED | VC_SWEEP);
        set(C, status_flags, SF_WRECKED | SF_BIT4);
        set(C + SIM_AT, sim_shape_ref, 0x5151u);
        set(C + SIM_AT, sim_shape_ref2, 7u);
        gcall<entry::vehicle_companion_restore>(ctx, u32{C});
        EXPECT_EQ(get(C, vc_flags), VC_SWEEP);
        EXPECT_EQ(get(C, status_flags), SF_BIT4);
        const u32 intact = cls == OTHER_PART_CLASS ? 0x9999u : 0u;
        EXPECT_EQ(get(C + SIM_AT, sim_shape_ref), intact);
        EXPECT_EQ(get(C + SIM_AT, sim_shape_ref2), 0u);
        EXPECT_EQ((get(C + SIM_AT, simo::flags) & simo::OVERRIDE_MIRROR) != 0, intact != 0) << "bit 10 follows the reference";
    }
}

TEST_F(GroundCompanion, TheSmallQueriesAndAWreckThatIsHitAgain) {
    // This machine's player, as the session names it: the entity 1500 is driven from here.
    entry::net_no_local_player.set(0);
    entry::net_local_player_id.set(1500);
    const struct {
        u32 host, entity, relation;
    } relations[] = {{CID, 1500, 0}, {HOST_ID, 1500, 1}, {HOST_ID, 1600, 3}, {HOST_ID, NONE, 1}, {HOST_ID, 100000, 1}};
    for (const auto& k : relations) {
        set(C, host_id, k.host);
        set(C, entity_id, k.entity);
        EXPECT_EQ(gcall<entry::vehicle_companion_mount_relation>(ctx, u32{C}), k.relation) << k.host << " " << k.entity;
        EXPECT_EQ(gcall<entry::vehicle_companion_is_mounted>(ctx, u32{C}), k.host != CID ? 1u : 0u);
        EXPECT_EQ(gcall<entry::vehicle_companion_not_mounted>(ctx, u32{C}), k.host == CID ? 1u : 0u);
    }
    const struct {
        u8 by_net;
        u32 mode, wreck;
    } wrecks[] = {{0, 0, 1}, {0, 1, 1}, {0, 2, 0}, {0, 3, 0}, {1, 3, 1}};
    for (const auto& k : wrecks) {
        set(C, wreck_by_net, k.by_net);
        set(C, turret_mode, k.mode);
        EXPECT_EQ(gcall<entry::vehicle_companion_wreck_query>(ctx, u32{C}), k.wreck) << k.mode;
        EXPECT_EQ(gcall<entry::vehicle_companion_turret_mode_small>(ctx, u32{C}), k.mode < 2 ? 1u : 0u);
    }
    // A wreck standing alone takes no second destruction: nothing of it changes.
    set(C, host_id, CID);
    set(C, vc_flags, VC_WRECKED);
    set(C, wreck_by_net, u8{0});
    set(C, entity_id, 1500u);
    guest_fill(REC, 0, 32);
    gcall<entry::vehicle_companion_destroyed>(ctx, u32{C}, u32{REC});
    EXPECT_EQ(get(C, wreck_by_net), 0u);
    EXPECT_EQ(get(C, vc_flags), VC_WRECKED);
    EXPECT_EQ(gcall<entry::vehicle_companion_is_wrecked>(ctx, u32{C}), 1u);
    EXPECT_EQ(gcall<entry::vehicle_companion_anchor_bound>(ctx, u32{C}), 0u);
}

// ---- Saved state ----------------------------------------------------------------------------------
class GroundCompanionStream : public GroundCompanion {
protected:
    void SetUp() override {
        GroundCompanion::SetUp();
        // The root companion's own record writes the simulation part's state, which asks this
        // class's simulation table for a slot (0x14) whose routine is not known: one marker
        // word out and back stands for it.
        register_double(entry::companion_write_b.addr, [](CpuContext& c, u32) { gcall<entry::stream_write_u32>(c, c.a1(), 0xB0B0u); });
        register_double(entry::companion_read_b.addr, [](CpuContext& c, u32) {
            gcall<entry::stream_read_u32>(c, c.a1(), u32{SCRATCH});
            g_log.push_back("base " + s(rd32(SCRATCH)));
        });
        log_set_sink([](const char* line, std::size_t len) { g_logged.append(line, len); });
        g_logged.clear();
    }
    void TearDown() override {
        log_set_sink(nullptr);
        GroundCompanion::TearDown();
    }
    static constexpr u32 SCRATCH = 0x0960F000u;
    static inline std::string g_logged;
    // The version word, then the base's record (its version 3, the marker, its link word).
    void read(u32 version, std::initializer_list<u32> words) {
        u32 at = BUF;
        for (u32 w : {version, 3u, 0xB0B0u, 999u}) put_word(at, w), at += 4;
        for (u32 w : words) put_word(at, w), at += 4;
        stream_test::make_memstream(STREAM, BUF, 0x100);
        gcall<entry::vehicle_companion_read_state>(ctx, u32{C}, u32{STREAM});
    }
};

TEST_F(GroundCompanionStream, WriteThenReadComesBack) {
    set(C, reset_wreck, u8{1});
    set(C, anchor_id, ANCHOR_ID);
    set(C, persist_value, 2.5f);
    set(C, side1, u8{1});
    set(C, link_word, 999u);
    stream_test::make_memstream(STREAM, BUF, 0x100);
    gcall<entry::vehicle_companion_write_state>(ctx, u32{C}, u32{STREAM});
    EXPECT_EQ(rd32(BUF), VERSION);
    EXPECT_EQ(get(STREAM, memstream::position), 4u + 12u + 12u + 2u);
    companion(C, CID, u32{entry::ground_companion_vtable});
    set(C, side0, u8{1});
    stream_test::make_memstream(STREAM, BUF, 0x100);
    gcall<entry::vehicle_companion_read_state>(ctx, u32{C}, u32{STREAM});
    EXPECT_EQ(get(C, reset_wreck), 1u);
    EXPECT_EQ(get(C, anchor_id), ANCHOR_ID);
    EXPECT_EQ(get(C, persist_value), 2.5f);
    EXPECT_EQ(get(C, side0), 0u) << "version 7 replaces both side flags";
    EXPECT_EQ(get(C, side1), 1u);
    EXPECT_NE(get(C, companion_flags) & CF_MAY_ACTIVATE, 0u);
    EXPECT_EQ(get(C, aux_ref_key2), 0xb7e59d80u) << "an empty auxiliary reference takes the start value";
    EXPECT_NE(get(C + SIM_AT, simo::flags) & simo::BIT13, 0u) << "standing alone";
}

TEST_F(GroundCompanionStream, OlderVersionsReadTheirOwnWordsAndNewerOnesNothing) {
    set(C, side0, u8{1});
    read(6, {1u, ANCHOR_ID, f2u(1.5f)});
    EXPECT_EQ(get(C, side0), 1u) << "version 6 has no side flags";
    EXPECT_EQ(get(C, anchor_id), ANCHOR_ID);
    EXPECT_EQ(get(C, persist_value), 1.5f);

    companion(C, CID, u32{entry::ground_companion_vtable});
    read(4, {1u, 0x4444u, ANCHOR_ID});
    EXPECT_EQ(get(C + OBJECT_AT, oroot::ref_name), 0x4444u) << "version 4 names the class";
    EXPECT_EQ(get(C, anchor_id), ANCHOR_ID);
    EXPECT_EQ(get(C, reset_wreck), 1u);

    companion(C, CID, u32{entry::ground_companion_vtable});
    set(C, companion_flags, CF_MAY_ACTIVATE);
    for (int twice = 0; twice < 2; ++twice) read(8, {1u, ANCHOR_ID, f2u(1.5f), 0x0101u});
    EXPECT_EQ(get(C, reset_wreck), 0u) << "nothing after the base state";
    EXPECT_EQ(get(C, anchor_id), NONE);
    EXPECT_EQ(get(STREAM, memstream::position), 16u);
    EXPECT_EQ(get(C, companion_flags) & CF_MAY_ACTIVATE, 0u) << "no anchor and no side: may not activate";
    EXPECT_NE(g_logged.find("version 8"), std::string::npos) << g_logged;
    EXPECT_EQ(g_logged.find("version 8"), g_logged.rfind("version 8")) << "logged once";
    EXPECT_EQ(g_log, (std::vector<std::string>{"base 45232", "base 45232", "base 45232", "base 45232"}));
}

// ---- Messages -------------------------------------------------------------------------------------
class GroundCompanionMessages : public GroundCompanion {
protected:
    void SetUp() override {
        GroundCompanion::SetUp();
        // Driven from this machine: a transform received is only noted, no body is moved.
        entry::net_local_player_id.set(1500u);
        entry::net_no_local_player.set(0);
        set(C, companion::controller_id, 1500u);
    }
    u32 send(u32 kind, u32 bytes) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16(kind));
        set(MSG, netmsg::size, bytes);
        set(MSG, netmsg::payload, bytes != 0 ? PAYLOAD : 0u);
        put_word(PAYLOAD + 52, 0x77u);
        put_word(PAYLOAD + 56, 0x5u);
        put_float(PAYLOAD + 60, 0.5f);
        put_float(PAYLOAD + 64, -0.25f);
        return gcall<entry::vehicle_companion_handle_message>(ctx, u32{C}, u32{MSG});
    }
};

TEST_F(GroundCompanionMessages, TheSnapshotIsTakenOnlyWhenItIsWhole) {
    EXPECT_EQ(gcall<entry::vehicle_companion_handle_message>(ctx, u32{C}, 0u), 0u) << "no message: not handled";
    const struct {
        u32 kind, bytes;
        bool taken;
    } cases[] = {{0x8043, 68, true}, {0x8043, 64, false}, {0x8043, 0, false}, {2, 68, true}, {2, 40, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.kind << " of " << k.bytes);
        g_log.clear();
        set(C, aim_pitch, 0.0f);
        set(C, setup_flags, 0u);
        if (k.taken) {
            // The set-up word is taken; the net word goes to a slot of the class's table whose
            // routine is not known yet, so the two aim angles are not reached.
            EXPECT_EQ(fatal_message_of([&] { send(k.kind, k.bytes); }),
                      "ground_companion_vtable, slot 0xC0: which function sits there is not known");
            EXPECT_EQ(get(C, setup_flags), 5u);
            EXPECT_TRUE(g_log.empty());
            continue;
        }
        if (k.kind == 0x8043) {
            // Passed on to the root companion's real handler, which takes a payload of a whole
            // transform (36 bytes) as the place received (its position 24 bytes in), and drops
            // a message without one.
            set(C, companion::flags, 0u);
            guest_fill(C + companion::received_position, 0, 12);
            put_float(PAYLOAD + 24, 7.0f);
            EXPECT_EQ(send(k.kind, k.bytes), 1u);
            EXPECT_TRUE(g_log.empty());
            const bool whole = k.bytes >= 36;
            EXPECT_EQ(get(C, companion::flags) & companion::TRANSFORM_RECEIVED, whole ? companion::TRANSFORM_RECEIVED : 0u);
            EXPECT_EQ(rdf(C + companion::received_position), whole ? 7.0f : 0.0f);
        } else {
            // Kind 2 goes on from the root companion's handler to the replicated object's and the
            // simulation part's, whose table of message cases has no known word for kind 2: a
            // double at the root's handler notes it.
            register_double(entry::companion_base_handle_message.addr, [](CpuContext& c, u32) {
                g_log.push_back("base " + s(get(c.a1(), netmsg::kind)));
                c.v0() = 1;
            });
            EXPECT_EQ(send(k.kind, k.bytes), 1u);
            EXPECT_EQ(g_log, std::vector<std::string>{"base " + s(k.kind)});
        }
        EXPECT_EQ(get(C, aim_pitch), 0.0f);
        EXPECT_EQ(get(C, setup_flags), 0u);
    }
}

}  // namespace
}  // namespace entities_ground_vehicle_ground_companion_unit_test
