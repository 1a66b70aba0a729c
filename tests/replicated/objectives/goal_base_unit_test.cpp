// The goal base on its real bases. The world side: its tint by the local player's side, the
// delivery event and the state record (applied twice, as the game does). The logic side: the
// delivery rules of the three modes over carried objects and their carriers, the award and the
// announcements, its state record and saved form.
#include <algorithm>
#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "game/events/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated/objectives/goal_base.h"
#include "game/session/messages/entries.h"
#include "tests/hud/object_lists_probe.h"
#include "tests/engine/stream_fixture.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/announcement_capture.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_objectives_goal_base_unit_test {
namespace {
using model_object_test::VttClass;

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }

// ---- The world side ---------------------------------------------------------------------------
constexpr u32 W = 0x09B80000u;
constexpr u32 WT = W + 0x1000, MT = W + 0x1400, RT = W + 0x1800;
constexpr u32 WFN = W + 0x2000;
constexpr u32 M_ACCEPTS = WFN, M_NONE = WFN + 0x10, M_POSITION = WFN + 0x20, M_ROTATION = WFN + 0x30;
constexpr u32 WPOS = W + 0x2800, WROT = W + 0x2840, MSG = W + 0x2900, PAY = W + 0x2A00, MARKER = W + 0x2C00;
constexpr u32 PLAYER = W + 0x3000, PVT = W + 0x3400, PLAYER_ROOT_AT = 0x100;
constexpr u32 LOCAL_ID = 42;
constexpr VttClass CLASS{MT, RT, entry::goal_base_model_vtt.place, goalworld::MODEL_AT, goalworld::ROOT_AT, goalworld::SIZE};
u32 g_accepts = 0;

class GoalBaseWorldTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        // The image's session synchronisation switch, off (its stand-in place holds 0).
        image_data_stand_in(entry::session_sync_flag);
        g_accepts = 0;
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::goal_base_world_descriptor);
        gcall<entry::goal_base_statics_ctor>(ctx);
        gcall<entry::marker_file_init_ctor>(ctx);  // the display's object lists, as at start
        gcall<entry::radar_file_init_ctor>(ctx);
        model_object_test::vtt_put(CLASS);  // the image's table of tables, at its stand-in place
        image_data_stand_in(entry::goal_base_model_vtt);
        put_word(WT - 12, goalworld::MODEL_AT);
        put_word(WT - 16, goalworld::ROOT_AT);
        put_words(image_data_stand_in(entry::goal_base_ctable), {WT, MT, RT});
        // Every application of a record first asks the class whether it takes records: the count
        // of those questions is the count of applications.
        put_word(WT + wobj::vslot::accepts_state.bytes, M_ACCEPTS);
        put_word(WT + wobj::vslot::after_flush.bytes, M_NONE);
        put_word(WT + wobj::vslot::init_from_message.bytes, M_NONE);
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(MT + mobj::vslot::rotation.bytes, M_ROTATION);
        register_double(M_ACCEPTS, [](CpuContext& c, u32) {
            ++g_accepts;
            c.v0() = 0;
        });
        register_double(M_NONE, [](CpuContext&, u32) {});
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = WPOS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = WROT; });
        // The image's tint values: components in 0..1 (the colours' scale), to bytes by 255,
        // rounded by a half.
        entry::goal_base_tint_max.set(1.0f);
        entry::goal_base_tint_scale.set(255.0f);
        entry::goal_base_tint_round.set(0.5f);
        entry::game_type.set(0);
        entry::goal_base_sound.set(0x5A5A5A5Au);
        entry::goal_base_sound_a.set(1.0f);
        entry::goal_base_sound_b.set(1.0f);
        // The local player of slot 0 on team 1 (side 1), controlling unit 7000.
        gcall<entry::controller_file_statics_ctor>(ctx);
        put_word(PVT - 12, PLAYER_ROOT_AT);
        guest_fill(PLAYER, 0, PLAYER_ROOT_AT + oroot::size);
        set(PLAYER, lpc::vtable, PVT);
        set(PLAYER, lpc::entity, 7000u);
        set(PLAYER, lpc::team, 1u);
        set(PLAYER, lpc::slot, 0u);
        set(PLAYER + PLAYER_ROOT_AT, oroot::id, LOCAL_ID);
        id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
        entry::net_local_player_id.set(LOCAL_ID);
    }
    void TearDown() override {
        gcall<entry::goal_base_statics_dtor>(ctx);
        gcall<entry::controller_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    u32 make(u32 side = goal::SIDE_UNSET) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, goalworld::SIZE);
        guest_fill(p, 0, goalworld::SIZE);
        gcall<entry::goal_base_ctor>(ctx, p, side);
        return p;
    }
    u32 message(u32 kind, u32 size, u32 word0 = 0) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAY, 0, 0x100);
        set(MSG, netmsg::kind, static_cast<u16>(kind));
        set(MSG, netmsg::time, std::bit_cast<u32>(2.0f));
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
        put_word(PAY, word0);
        return MSG;
    }
    static u32 deliveries() { return rd32(entry::save_record + 116 + 4 * 6); }
};

TEST_F(GoalBaseWorldTest, ConstructionJoinsTheTablesAndTheDestructorLeavesThem) {
    g_log.clear();
    const u32 p = make(1);
    EXPECT_EQ(get(p, goalworld::side), 1u);
    EXPECT_EQ(get(wobj::root_of(p), oroot::type_id), 0x8017u);
    EXPECT_EQ(get(entry::goal_base_table, idtab::count), 1u);
    EXPECT_TRUE(object_list_holds(u32{entry::global_object_list_a}, p));
    EXPECT_EQ(get(wobj::model_of(p) + mobj::model, mcomp::flags) & mcomp::FLAG_TINT, 0u) << "not tinted before its side is set";
    EXPECT_EQ(gcall<entry::goal_base_team_relation>(ctx, p), 1u);
    guest_fill(MARKER, 0, 12);
    put_word(MARKER + 8, 0xF4u);
    gcall<entry::goal_base_marker_info>(ctx, p, 0u, MARKER);
    EXPECT_EQ(rd32(MARKER), 10u);
    EXPECT_EQ(rd32(MARKER + 4), 5u);
    EXPECT_EQ(rd32(MARKER + 8), 0xF3u) << "bits 0 and 1 set, bit 2 cleared, the rest kept";
    gcall<entry::goal_base_delete>(ctx, p);
    EXPECT_EQ(get(entry::goal_base_table, idtab::count), 0u);
    EXPECT_FALSE(object_list_holds(u32{entry::global_object_list_a}, p));
    EXPECT_EQ(get(u32{entry::global_object_list_a}, idtab::count), 0u);
}

TEST_F(GoalBaseWorldTest, TintFollowsTheLocalPlayersSide) {
    const u32 p = make();
    struct Case {
        const char* what;
        bool player;
        u32 side;
        float bound;
        u32 want;
    };
    const Case cases[] = {
        {"friendly", true, 1, 1.0f, 0xFF506CB3u},
        {"enemy", true, 0, 1.0f, 0xFFB32F2Fu},
        {"the creator's side is never a team's", true, 4, 1.0f, 0xFFB32F2Fu},
        {"no local player: neutral", false, 1, 1.0f, 0xFFFFFFFFu},
        // Blue (179/255) and alpha (1) lie above a bound of 0.5: each is taken as 0.5 before scaling.
        {"components above the bound are clamped first", true, 1, 0.5f, 0x80506C80u},
    };
    for (const Case& c : cases) {
        entry::net_local_player_id.set(c.player ? LOCAL_ID : OBJECT_ID_NONE);
        entry::goal_base_tint_max.set(c.bound);
        const u32 component = wobj::model_of(p) + mobj::model;
        set(component, mcomp::colour, 0x12345678u);
        gcall<entry::goal_base_set_side>(ctx, p, c.side);
        EXPECT_EQ(get(component, mcomp::colour), c.want) << c.what;
        EXPECT_NE(get(component, mcomp::flags) & mcomp::FLAG_TINT, 0u) << c.what;
        EXPECT_EQ(get(p, goalworld::side), c.side) << c.what;
    }
    gcall<entry::goal_base_dtor>(ctx, p);
}

TEST_F(GoalBaseWorldTest, StateRecordsAreAppliedTwiceAndSetTheSide) {
    const u32 p = make();
    struct Case {
        u32 size, side;
        u32 applications, want_side;
    };
    const Case cases[] = {
        {goal::STATE_SIZE, 0, 2, 0},           // its own apply, then the world object's again
        {goal::STATE_SIZE - 1, 1, 1, 0},       // too short for the side: only the pose, once
        {0, 1, 0, 0},                           // no payload
    };
    for (const Case& c : cases) {
        g_accepts = 0;
        message(108, c.size);
        put_word(PAY + goal::rec_side.offset, c.side);
        EXPECT_EQ(gcall<entry::goal_base_handle_message>(ctx, p, MSG), 1u) << c.size;
        EXPECT_EQ(g_accepts, c.applications) << c.size;
        EXPECT_EQ(get(p, goalworld::side), c.want_side) << c.size;
    }
    gcall<entry::goal_base_dtor>(ctx, p);
}

TEST_F(GoalBaseWorldTest, DeliveryEventCountsOnlyTheLocalPlayersOutsideTheStory) {
    const u32 p = make(1);
    struct Case {
        const char* what;
        i32 game_type;
        u32 size, carrier, want;
    };
    const Case cases[] = {
        {"the local player's unit", 0, 4, 7000, 1},
        {"someone else's", 0, 4, 7001, 0},
        {"the story game type", 5, 4, 7000, 0},
        {"no payload", 0, 0, 7000, 0},
        {"a short payload", 0, 3, 7000, 0},
    };
    for (const Case& c : cases) {
        entry::game_type.set(c.game_type);
        const u32 before = deliveries();
        message(0x80A0, c.size, c.carrier);
        EXPECT_EQ(gcall<entry::goal_base_handle_message>(ctx, p, MSG), 1u) << c.what;
        EXPECT_EQ(deliveries() - before, c.want) << c.what;
    }
    gcall<entry::goal_base_dtor>(ctx, p);
}

TEST_F(GoalBaseWorldTest, AStateRecordForAnUnknownBaseMakesOne) {
    message(108, goal::STATE_SIZE);
    set(MSG, netmsg::flags, u16{0x8017});
    set(MSG, netmsg::id, 5000u);
    EXPECT_EQ(gcall<entry::type_id_dispatch_message>(ctx, MSG), 1u);
    ASSERT_EQ(get(entry::goal_base_table, idtab::count), 1u);
    IdIter it{entry::goal_base_table, 0, 0};
    id_table_iter_step(it, false, wobj::ROOT_PART);
    ASSERT_NE(it.node, 0u);
    const u32 o = get(it.node, idnode::item);
    EXPECT_EQ(get(o, goalworld::side), goal::SIDE_UNSET);
    gcall<entry::goal_base_delete>(ctx, o);
}

// ---- The logic side ---------------------------------------------------------------------------
constexpr u32 L = 0x09B00000u;
// The base's tables, a carried object's and a unit's (both logic-side objects with the two
// virtual bases), and the methods they hand out.
constexpr u32 VT = L + 0x1000, SVT = L + 0x1200, GVT = L + 0x1400, OVT = L + 0x1600, OSVT = L + 0x1800, OGVT = L + 0x1A00;
constexpr u32 FN = L + 0x2000;
constexpr u32 M_BASE_POSITION = FN, M_ROT = FN + 0x10, M_ONE = FN + 0x20, M_NOOP = FN + 0x30, M_OBJECT_POSITION = FN + 0x40,
              M_REMOVE = FN + 0x50;
constexpr u32 BASE_POS = L + 0x2800, ROT = L + 0x2840, RECORD = L + 0x2A00, RECORD2 = L + 0x2B00;
constexpr u32 BASE = L + 0x6000, OWNERS = L + 0x7000, SPAWNER = L + 0x7800, PVT_OWNER = L + 0x7C00;
constexpr u32 OBJECTS = L + 0x8000, OBJECT_SIZE = 0x200;
// A logic-side object of the tests: its own words (team at 4, carrier or owner id at 32, state
// flags at 192), its position, its simulation part and its game object.
constexpr u32 O_POS = 240, O_SIM = 256, O_ROOT = O_SIM + simo::size;
// The base's world-side twin of the same id, which the messages to route 2 reach; it records them.
constexpr u32 TWIN = L + 0x5000, TVT = L + 0x5400, TRT = L + 0x5600, TWIN_ROOT_AT = 0x20, M_RECEIVE = FN + 0x60;
std::vector<path_test::Sent> g_twin;

class GoalBaseLogicTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_log.clear();
        g_twin.clear();
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::soldier_companion_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::controllable_companion_descriptor);
        gcall<entry::controllable_companion_file_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::goal_base_logic_descriptor);
        gcall<entry::goal_base_logic_static_init_ctor>(ctx);
        // Tables whose classes are not built yet have no start-up of their own: the test makes them.
        id_table_init(ctx, entry::carried_object_table, 2);
        id_table_init(ctx, entry::owner_table, 2);
        id_table_init(ctx, entry::entity_id_table, 2);
        gcall<entry::flyer_companion_type_init_ctor>(ctx);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        entry::stream_pad_byte.set(0);
        entry::pose_health_max_limit.set(1000.0f);
        entry::pose_health_max_threshold.set(1.0f);
        entry::goal_base_delivery_radius.set(5.0f);
        entry::goal_base_health.set(100.0f);
        entry::carryable_unit_reach_sq.set(25.0f);  // a team-mate within 5 of the carrier is near
        entry::session_state.set(2);
        entry::global_mode_word.set(0);
        image_global_stand_in(entry::goal_rules_mode).set(2);
        // A real run: announce_to_owner, report_count_deliveries and carried_object_set_state log
        // once and go on with 0 here.
        stand_in_placeholder("announce_to_owner", [](CpuContext& c, u32) { g_log.push_back("owner " + str(c.a0()) + " " + str(c.a1())); });
        stand_in_placeholder("report_count_deliveries", [](CpuContext& c, u32) { g_log.push_back("credit " + str(c.a0())); });
        stand_in_placeholder("carried_object_set_state", [](CpuContext& c, u32) {
            g_log.push_back("state " + str(c.a1()) + " " + str(c.a2()));
        });
        // The announcements arrive at a replicated object of the test, through the real sender.
        announcement_capture::open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        announcement_capture::g_also = [](const announcement_capture::Heard& h) {
            g_log.push_back("8d " + str(h.sound0) + " " + str(h.sound1) + " " + str(h.subject) + " " + str(h.filter) + " " +
                            str(h.from_definition));
        };
        // The image's team mask lets every team bit through.
        image_table_put(entry::team_mask.addr, {0xFu});
        put_word(VT - 12, goallogic::SIM_AT);
        put_word(VT - 16, goallogic::OBJECT_AT);
        put_word(VT + 0x68, M_NOOP);
        put_word(SVT - 12, goallogic::OBJECT_AT - goallogic::SIM_AT);
        for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(SVT + slot, M_NOOP);
        put_word(SVT + 0x14, M_BASE_POSITION);
        put_word(SVT + 0x18, M_ROT);
        put_word(GVT + 0x3C, M_ONE);
        put_words(image_data_stand_in(entry::goal_base_logic_ctable), {VT, SVT, GVT});
        put_words(image_data_stand_in(entry::goal_base_logic_sim_ctable), {SVT, GVT});
        put_word(OVT - 12, O_SIM);
        put_word(OVT - 16, O_ROOT);
        put_word(OSVT + 0x14, M_OBJECT_POSITION);
        put_word(OGVT + 0x3C, M_ONE);
        put_word(OGVT + VT_REMOVE.bytes, M_REMOVE);
        put_word(PVT_OWNER + 0x3C, M_ONE);  // an owner record is active
        register_double(M_BASE_POSITION, [](CpuContext& c, u32) { c.v0() = BASE_POS; });
        register_double(M_OBJECT_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() - O_SIM + O_POS; });
        register_double(M_ROT, [](CpuContext& c, u32) { c.v0() = ROT; });
        register_double(M_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_NOOP, [](CpuContext&, u32) {});
        register_double(M_REMOVE, [](CpuContext& c, u32) { g_log.push_back("removed " + str(get(c.a0(), oroot::id))); });
        for (u32 i = 0; i < 3; ++i) put_float(BASE_POS + 4 * i, 0.0f);
        const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, rot[i]);
        // The simulation part's image table of message cases: labels inside the image's handler.
        image_case_table_put(entry::sim_object_message_cases, 154);
        put_word(TVT - 12, TWIN_ROOT_AT);
        guest_fill(TWIN, 0, 0x100);
        put_word(TWIN, TVT);
        put_word(TWIN + TWIN_ROOT_AT, TRT);
        set(TWIN + TWIN_ROOT_AT, oroot::id, 5000u);
        put_word(TRT + VT_HANDLE_MESSAGE.bytes, M_RECEIVE);
        register_double(M_RECEIVE, [](CpuContext& c, u32) {
            const u32 m = c.a1();
            path_test::Sent r{get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), get(m, netmsg::size), {}};
            const u32 p = get(m, netmsg::payload);
            for (u32 off = 0; p != 0 && off + 4 <= r.size && off < 8; off += 4) r.words.push_back(rd32(p + off));
            g_twin.push_back(r);
            c.v0() = 1;
        });
        id_table_insert(ctx, entry::shared_objects_by_id, TWIN, Flavour::shared);
        entry::objspatial_in_use.set(1);  // a session with its game handler: route 2 reaches the objects
    }
    void TearDown() override {
        id_table_remove(ctx, entry::shared_objects_by_id, TWIN, Flavour::shared);
        gcall<entry::flyer_companion_type_init_dtor>(ctx);
        id_table_destroy(ctx, entry::owner_table);
        id_table_destroy(ctx, entry::entity_id_table);
        id_table_destroy(ctx, entry::carried_object_table);
        gcall<entry::goal_base_logic_static_init_dtor>(ctx);
        gcall<entry::controllable_companion_file_statics_dtor>(ctx);
        gcall<entry::soldier_companion_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        PathFixture::TearDown();
    }
    u32 base(u32 side) {
        guest_fill(BASE, 0, goallogic::SIZE);
        gcall<entry::goal_base_logic_ctor>(ctx, BASE, 5000u);
        set(BASE, goallogic::start_side, side);
        return BASE;
    }
    // Object n: team, its carrier (or owner) id, at (x, 0, 0).
    u32 object(u32 n, u32 team, u32 id_word, float x, u32 id) {
        const u32 o = OBJECTS + OBJECT_SIZE * n;
        guest_fill(o, 0, OBJECT_SIZE);
        put_word(o, OVT);
        set(o, rsim::team, team);
        put_word(o + 32, id_word);
        put_float(o + O_POS, x);
        put_word(o + O_SIM, OSVT);
        set(o + O_SIM, simo::partner, OBJECT_ID_NONE);
        put_word(o + O_ROOT, OGVT);
        set(o + O_ROOT, oroot::id, id);
        return o;
    }
    // A carried object of `team` carried by unit 7000 at x; the unit of `unit_team` owned by 1500.
    // The carried object's carrier id sits where its class keeps it, after its trip-home time (0:
    // none), its maker and the carrier's side.
    u32 scene(u32 team, u32 unit_team, float x) {
        const u32 c = object(0, team, 0, x, 6000);
        set(c, carry_sim::owner_id, 1500u);
        set(c, carry_sim::carrier_side, carry_sim::SIDE_NONE);
        set(c, carry_sim::carrier_id, 7000u);
        id_table_insert(ctx, entry::carried_object_table, c, Flavour::id_vbase);
        const u32 u = object(1, unit_team, 1500, x, 7000);
        set(u + O_SIM, simo::health, 100.0f);
        id_table_insert(ctx, entry::member_table, u, Flavour::id_vbase);
        id_table_insert(ctx, entry::controller_link_table, u, Flavour::id_vbase);
        id_table_insert(ctx, entry::entity_id_table, u, Flavour::id_vbase);
        // The team-mate's unit 7001, alive and within the image's reach of the carrier (here 4).
        const u32 mate = object(2, unit_team, 1501, x + 4.0f, 7001);
        set(mate + O_SIM, simo::health, 100.0f);
        id_table_insert(ctx, entry::entity_id_table, mate, Flavour::id_vbase);
        // Its player: in the spawners' table with report index 77, and as owner 1500 on the
        // unit's team; a team-mate owner 1501 controlling 7001 and an owner of the other team, 1502,
        // controlling nothing.
        guest_fill(SPAWNER, 0, splayer::size);
        set(SPAWNER, oroot::id, 1500u);
        set(SPAWNER, splayer::slot_ref, 77u);
        id_table_insert(ctx, entry::spawner_table, SPAWNER, Flavour::game);
        for (u32 i = 0; i < 3; ++i) {
            const u32 w = OWNERS + 0x200 * i;
            guest_fill(w, 0, prb::size);
            set(w, oroot::vtable, PVT_OWNER);
            set(w, oroot::id, 1500u + i);
            set(w, prb::controlled, i == 0 ? 7000u : i == 1 ? 7001u : OBJECT_ID_NONE);
            set(w, prb::team, i < 2 ? unit_team : unit_team ^ 1u);
            id_table_insert(ctx, entry::owner_table, w, Flavour::game);
        }
        return c;
    }
};

TEST_F(GoalBaseLogicTest, DeliveryRulesOfTheThreeModes) {
    gcall<entry::auto_player_statics_ctor>(ctx);
    const std::string reset = "state 5 7000";
    const std::vector<std::string> scored = {"credit 77", "owner " + str(0x2DB28CC5) + " " + str(OWNERS),
                                             "owner " + str(0xC85FFB23) + " " + str(OWNERS + 0x200), reset, "removed 6000",
                                             "8d " + str(0x1D6E50CB) + " " + str(0x0B336E94) + " 5000 0 1"};
    // With the carrier at a place that is no number no team-mate is within reach of it.
    std::vector<std::string> scored_alone = scored;
    scored_alone.erase(scored_alone.begin() + 2);
    struct Case {
        const char* what;
        u32 mode, object_team, unit_team;
        float x;
        std::vector<std::string> want;
        bool delivered;
    };
    // The base is side 0, so team 0.
    const std::vector<Case> cases = {
        {"mode 2: the other team's object scores", 2, 1, 0, 3, scored, true},
        {"mode 2: own object home is reset", 2, 0, 0, 3, {reset, "removed 6000"}, false},
        {"mode 2: the enemy bringing our object does nothing", 2, 0, 1, 3, {}, false},
        {"mode 2: exactly at the radius", 2, 1, 0, 5, scored, true},
        {"mode 2: beyond the radius", 2, 1, 0, 5.01f, {}, false},
        {"mode 2: a distance that is no number is not beyond it", 2, 1, 0, std::numeric_limits<float>::quiet_NaN(), scored_alone, true},
        {"a teamless object scores for anyone", 2, 4, 1, 3, scored, true},
        {"mode 1: only the base's team delivers here", 1, 4, 1, 3, {}, false},
        {"mode 1: the base's team scores", 1, 1, 0, 3, scored, true},
        {"mode 1: own object home is not reset", 1, 0, 0, 3, {}, false},
        {"mode 3: the other team's object scores", 3, 1, 0, 3, scored, true},
    };
    for (const Case& c : cases) {
        image_global_stand_in(entry::goal_rules_mode).set(c.mode);
        const u32 b = base(0);
        scene(c.object_team, c.unit_team, c.x);
        g_log.clear();
        g_twin.clear();
        gcall<entry::goal_base_logic_update>(ctx, b);
        // The teammates' walk follows the owners' table: compare as a set of lines.
        std::vector<std::string> got = g_log, want = c.want;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.what;
        // The delivery event (the reset's own removal notice goes out beside it).
        std::vector<path_test::Sent> events;
        for (const path_test::Sent& m : g_twin)
            if (m.kind == 0x80A0u) events.push_back(m);
        ASSERT_EQ(events.size(), c.delivered ? 1u : 0u) << c.what;
        if (c.delivered) {
            EXPECT_EQ(events[0].size, 4u) << c.what;
            EXPECT_EQ(events[0].from, 5000u) << c.what;
            EXPECT_EQ(events[0].words, (std::vector<u32>{7000})) << c.what;
        }
        id_table_clear(ctx, entry::carried_object_table);
        id_table_clear(ctx, entry::member_table);
        id_table_clear(ctx, entry::controller_link_table);
        id_table_clear(ctx, entry::owner_table);
        id_table_clear(ctx, entry::spawner_table);
        id_table_clear(ctx, entry::entity_id_table);
        gcall<entry::goal_base_logic_dtor>(ctx, b);
    }
    gcall<entry::auto_player_statics_dtor>(ctx);
}

TEST_F(GoalBaseLogicTest, NothingOutsideARunningRoundAndAnnouncementsBySide) {
    gcall<entry::auto_player_statics_ctor>(ctx);
    entry::session_state.set(1);
    u32 b = base(0);
    scene(1, 0, 3);
    gcall<entry::goal_base_logic_update>(ctx, b);
    EXPECT_TRUE(g_log.empty());
    gcall<entry::goal_base_logic_dtor>(ctx, b);
    struct Case {
        u32 side;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {0, {"8d " + str(0x1D6E50CB) + " " + str(0x0B336E94) + " 5000 0 1"}},
        {1, {"8d " + str(0x0B336E94) + " " + str(0x1D6E50CB) + " 5000 1 1"}},
        {2, {}},  // no side: the links still fire, no message
    };
    for (const Case& c : cases) {
        b = base(c.side);
        g_log.clear();
        gcall<entry::goal_base_logic_announce_delivery>(ctx, b);
        EXPECT_EQ(g_log, c.want) << c.side;
        gcall<entry::goal_base_logic_dtor>(ctx, b);
    }
    // A carrier that is not a controllable: no credit and no announcement, the object still reset.
    entry::session_state.set(3);
    b = base(0);
    const u32 obj = scene(1, 0, 3);
    id_table_clear(ctx, entry::controller_link_table);
    g_log.clear();
    gcall<entry::goal_base_logic_award_delivery>(ctx, obj, b);
    EXPECT_EQ(g_log, (std::vector<std::string>{"state 5 7000", "removed 6000"}));
    gcall<entry::goal_base_logic_dtor>(ctx, b);
    gcall<entry::auto_player_statics_dtor>(ctx);
}

TEST_F(GoalBaseLogicTest, ModeThreeHandsTheOwnObjectToANewUnit) {
    gcall<entry::auto_player_statics_ctor>(ctx);
    image_global_stand_in(entry::goal_rules_mode).set(3);
    const u32 b = base(0);
    const u32 c = scene(0, 0, 3);
    const u32 unit = OBJECTS + OBJECT_SIZE;
    // The carrier may not take it home: nothing changes.
    set(unit, companion::flags, 0x80u);
    gcall<entry::goal_base_logic_update>(ctx, b);
    EXPECT_EQ(get(c, carried::carrier_id), 7000u);
    EXPECT_TRUE(g_log.empty());
    // The owner has no unit under control, so the new unit's id is 999; a definition that does
    // not ride leaves the object unlinked with that id.
    set(unit, companion::flags, 0u);
    set(OWNERS, prb::controlled, OBJECT_ID_NONE);
    set(c + O_SIM, simo::def_key, 0x12345678u);
    EXPECT_EQ(gcall<entry::goal_base_logic_return_own>(ctx, c), 0u);
    EXPECT_EQ(get(c, carried::carrier_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(c + O_SIM, simo::partner), OBJECT_ID_NONE);
    EXPECT_TRUE(g_log.empty()) << "no delivery, no reset";
    EXPECT_EQ(gcall<entry::goal_base_logic_return_own>(ctx, c), 0u) << "no carrier any more";
    gcall<entry::goal_base_logic_dtor>(ctx, b);
    gcall<entry::auto_player_statics_dtor>(ctx);
}

TEST_F(GoalBaseLogicTest, StateRecordSavedFormAndSchema) {
    const u32 b = base(1);
    EXPECT_EQ(get(b + goallogic::OBJECT_AT, oroot::type_id), 0x8017u);
    EXPECT_EQ(get(b + goallogic::SIM_AT, simo::health), 100.0f);
    EXPECT_EQ(get(b, goallogic::radius), 5.0f);
    guest_fill(RECORD, 0xEE, 0x100);
    guest_fill(RECORD2, 0xEE, 0x100);
    gcall<entry::goal_base_logic_fill_state>(ctx, RECORD, b);
    gcall<entry::object_pose_capture>(ctx, RECORD2, b);
    // struct.pack('<96sI', pose, 1): the pose record, then the start side; nothing after it.
    std::vector<u8> want = stream_test::bytes_at(RECORD2, 96);
    for (const u8 x : {1, 0, 0, 0, 0xEE}) want.push_back(x);
    EXPECT_EQ(stream_test::bytes_at(RECORD, 101), want);
    g_twin.clear();
    gcall<entry::goal_base_logic_send_state>(ctx, b);
    ASSERT_EQ(g_twin.size(), 1u);
    EXPECT_EQ(g_twin[0].kind, 108u);
    EXPECT_EQ(g_twin[0].size, 100u);
    // The schema is filed under the message kind and the type id it was asked for.
    if (get(entry::net_schema_registry, idtab::buckets) == 0) gcall<entry::net_replication_globals_ctor>(ctx);
    EXPECT_GT(gcall<entry::goal_base_logic_schema_create>(ctx, 108u, 0x8017u), 0u);
    const u32 schema = gcall<entry::schema_registry_find>(ctx, (108u << 16) | 0x8017u);
    ASSERT_NE(schema, 0u);
    EXPECT_EQ(get(schema, netschema::state_size), 100u);
    // Saved: version 0, the root's state, the side and the radius; every version reads alike.
    set(b, goallogic::radius, 7.5f);
    stream_over(0x400);
    gcall<entry::goal_base_logic_save>(ctx, b, path_test::STREAM);
    std::vector<u8> saved = stream_test::bytes_at(path_test::BUF, stream_position());
    ASSERT_GE(saved.size(), 12u);
    EXPECT_EQ(stream_test::bytes_at(path_test::BUF, 4), (std::vector<u8>{0, 0, 0, 0}));
    const std::vector<u8> tail(saved.end() - 8, saved.end());
    EXPECT_EQ(tail, (std::vector<u8>{1, 0, 0, 0, 0x00, 0x00, 0xF0, 0x40}));
    gcall<entry::goal_base_logic_dtor>(ctx, b);
    for (const u32 version : {0u, 3u}) {
        const u32 c = base(2);
        saved[0] = static_cast<u8>(version);
        put_bytes(path_test::BUF, saved.data(), static_cast<u32>(saved.size()));
        stream_test::make_memstream(path_test::STREAM, path_test::BUF, static_cast<u32>(saved.size()), true);
        set(c, rsim::flags, u8{rsim::BODY_WAS_ENABLED});
        gcall<entry::goal_base_logic_load>(ctx, c, path_test::STREAM);
        EXPECT_EQ(stream_position(), saved.size()) << version;
        EXPECT_EQ(get(c, goallogic::start_side), 1u) << version;
        EXPECT_EQ(get(c, goallogic::radius), 7.5f) << version;
        EXPECT_EQ(get(c + goallogic::SIM_AT, simo::flags) & 0x1004u, 0x1004u) << version;
        EXPECT_EQ(get(c, rsim::flags) & rsim::BODY_WAS_ENABLED, 0u) << version;
        gcall<entry::goal_base_logic_dtor>(ctx, c);
    }
}
}  // namespace
}  // namespace replicated_objectives_goal_base_unit_test
