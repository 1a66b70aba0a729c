// The starfighter companion's own operations on a companion record in guest memory: the stream
// record of every version (a newer one read as the newest known), the messages it takes, the
// activation that reaches its node once, the countdown's single expiry notice, the link and
// anchor, the scale value, and construction with destruction on the real object model. The
// vehicle companion base's unbuilt steps and the node's methods are doubles that log their calls.
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/replicated/base/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer_companion.h"
#include "game/entities/vehicle/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/session/store/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/math/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "runtime/core/log.h"
#include "tests/gameobjects/model/default_shape.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/companion_shape.h"
#include "game/sides/objects/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/team_word.h"
#include "tests/simulation/sim_start_up.h"
#include "tests/logic/targeting_set_table.h"
#include "game/weapons/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_flyer_companion_unit_test {
namespace {
namespace fc = flyer_companion;
using namespace stream_test;

constexpr u32 C = 0x09200000u, NODE = 0x09210000u, MSG = 0x09220000u, VEC = 0x09230000u;
constexpr u32 VT = 0x09300000u, NODE_VT = 0x09310000u, SIM_VT = 0x09320000u, POSE = 0x09330000u;
constexpr u32 D = 0x09400000u;  // own and node method doubles, 16 bytes apart

std::vector<std::string> g_log;
u32 g_query = 0;
constexpr u32 PLAYER_CONTROLLER = 1000, NO_CONTROLLER = 999;
std::string g_logged;

void note(const std::string& s) { g_log.push_back(s); }
std::string n(u32 v) { return std::to_string(v); }

class FlyerCompanion : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        // The image's default vector and default rotation: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        use_real_heap();
        g_log.clear();
        g_query = 0;
        g_logged.clear();
        guest_fill(C, 0, fc::size);
        put_word(C, VT);
        put_word(VT - 16, fc::OBJECT_AT);
        put_word(VT - 12, fc::SIM_AT);
        set(C + fc::OBJECT_AT, oroot::id, 321u);
        struct Slot {
            u32 table, off;
            const char* name;
            bool arg;  // whether the call's first argument is worth noting
        };
        static const Slot slots[] = {{VT, 4, "prepare", true},    {VT, 100, "motion", true},     {VT, 140, "slot140", true},
                                     {VT, 272, "reset", true},     {VT, 284, "slot284", false},   {NODE_VT, 4, "delete", false},
                                     {NODE_VT, 8, "begin", false}, {NODE_VT, 16, "leave", false}, {NODE_VT, 72, "signal", false},
                                     {NODE_VT, 84, "start a", false}, {NODE_VT, 88, "start b", true}};
        for (u32 i = 0; i < sizeof slots / sizeof slots[0]; ++i) {
            put_word(slots[i].table + slots[i].off, D + 16 * i);
            register_double(D + 16 * i, [](CpuContext& c, u32 at) {
                const Slot& s = slots[(at - D) / 16];
                // The notice handed to the companion before it goes out shows as its kind.
                const bool msg = std::string(s.name) == "prepare";
                if (!s.arg) return note(s.name);
                note(std::string(s.name) + " " + n(msg ? u32{get(c.a1(), netmsg::kind)} : c.a1()));
            });
        }
        put_word(VT + 56, D + 0x400);
        register_double(D + 0x400, [](CpuContext& c, u32) { c.v0() = VEC; });
        put_word(NODE, NODE_VT);
        // The simulation part's class: its root back to the object part, a fixed pose, and every
        // other method answering 0 (the stream record reads and writes its words).
        put_word(C + fc::SIM_AT, SIM_VT);
        put_word(SIM_VT - 12, fc::OBJECT_AT - fc::SIM_AT);
        for (u32 n = 0; n < 0x80; n += 4) put_word(SIM_VT + n, D + 0x500);
        register_double(D + 0x500, [](CpuContext& c, u32) { c.v0() = 0; });
        put_word(SIM_VT + 0x14, D + 0x510);
        put_word(SIM_VT + 0x18, D + 0x520);
        register_double(D + 0x510, [](CpuContext& c, u32) { c.v0() = POSE; });
        register_double(D + 0x520, [](CpuContext& c, u32) { c.v0() = POSE + 12; });
        guest_fill(POSE, 0, 48);
        for (u32 i = 0; i < 3; ++i) wrf(POSE + 12 + 16 * i, 1.0f);  // the identity rotation
        // A real run: companion_vehicle_anchor_base and companion_vehicle_query run the image's
        // routines the rules beside their callers find (flyer_companion_base_rules_test), and stop
        // where those find none; here stand-ins.
        stand_in_placeholder("companion_vehicle_anchor_base", [](CpuContext&, u32) { note("base step"); });
        stand_in_placeholder("companion_vehicle_query", [](CpuContext& c, u32) { c.v0() = g_query; });
        // The vehicle frame runs for real. For this companion without a body its first step asks
        // the class for one (slot 0x68), which shows where the frame runs inside the flyer's own
        // (before slot 284 and the base steps).
        put_word(VT + 0x68, D + 0x410);
        register_double(D + 0x410, [](CpuContext&, u32) { note("body asked"); });
        log_set_sink([](const char* line, std::size_t len) { g_logged.append(line, len); });
    }
    void TearDown() override {
        log_set_sink(nullptr);
        StreamFixture::TearDown();
    }
    void message(u32 kind) {
        guest_fill(MSG, 0, 32);
        set(MSG, netmsg::kind, u16(kind));
    }
    u32 handle(u32 kind) {
        message(kind);
        return gcall<entry::flyer_companion_handle_message>(ctx, u32{C}, u32{MSG});
    }
    // The vehicle companion base's record as its real writer lays it down for this companion,
    // with `word` as the root companion's hit factor (+120), the word the tests follow.
    std::vector<u32> base_record(u32 word) {
        constexpr u32 BASE_BUF = BUF + 0x800;
        const u32 kept = rd32(C + 120);
        put_word(C + 120, word);
        make_memstream(STREAM2, BASE_BUF, 0x400);
        gcall<entry::companion_write_a>(ctx, u32{C}, u32{STREAM2});
        put_word(C + 120, kept);
        std::vector<u32> out;
        const u32 n = get(STREAM2, memstream::position);
        EXPECT_EQ(n % 4, 0u);
        for (u32 i = 0; i < n; i += 4) out.push_back(rd32(BASE_BUF + i));
        return out;
    }
    u32 base_bytes() { return 4 * (u32)base_record(0).size(); }
    // Reads the words back through the companion's reader: the version, then in place of the
    // second word the base's record carrying it as the hit factor, then the rest.
    void read(std::initializer_list<u32> words) {
        std::vector<u32> all(words.begin(), words.end());
        if (all.size() >= 2) {
            const std::vector<u32> base = base_record(all[1]);
            all.erase(all.begin() + 1);
            all.insert(all.begin() + 1, base.begin(), base.end());
        }
        u32 at = BUF;
        for (u32 w : all) put_word(at, w), at += 4;
        make_memstream(STREAM, BUF, 4 * (u32)all.size());
        gcall<entry::flyer_companion_read>(ctx, u32{C}, u32{STREAM});
    }
    static bool bit(u32 off, u32 mask) { return (rd32(C + off) & mask) != 0; }
};

TEST_F(FlyerCompanion, EveryStreamVersionReadsWhatItHolds) {
    struct Case {
        std::initializer_list<u32> words;
        u32 flags192, flags296;  // before
        bool bit2, bit6;         // after
    };
    const Case cases[] = {
        {{0, 5}, fc::OLD_STREAM_BIT, fc::SAVED_BIT, true, true},  // version 0 leaves both bits
        {{0, 5}, 0, 0, false, false},
        {{1, 5, 1}, 0, 0, true, true},                      // version 1 always sets bit 6
        {{1, 5, 0}, fc::OLD_STREAM_BIT, 0, false, true},
        {{2, 5, 1, 0}, 0, fc::SAVED_BIT, true, false},
        {{2, 5, 0, 1}, fc::OLD_STREAM_BIT, 0, false, true},
        {{3, 5, 1}, fc::OLD_STREAM_BIT, 0, true, true},     // version 3 keeps bit 2
        {{3, 5, 0}, 0, fc::SAVED_BIT, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(*k.words.begin());
        put_word(C + 192, k.flags192 | 0x100u);
        put_word(C + 296, k.flags296 | 0x400u);
        put_word(C + 120, 0);
        read(k.words);
        EXPECT_EQ(rd32(C + 120), 5u) << "the base's record follows the version";
        EXPECT_EQ(bit(192, fc::OLD_STREAM_BIT), k.bit2);
        EXPECT_EQ(bit(296, fc::SAVED_BIT), k.bit6);
        EXPECT_TRUE(bit(192, 0x100u) && bit(296, 0x400u)) << "other bits stay";
    }
    EXPECT_EQ(g_logged.find("version"), std::string::npos) << "versions 0 to 3 are not reported as newer: " << g_logged;
}

TEST_F(FlyerCompanion, ANewerVersionIsLoggedAndReadAsVersion3) {
    read({4, 5, 1, 0xDEAD});
    EXPECT_TRUE(bit(296, fc::SAVED_BIT));
    EXPECT_FALSE(bit(192, fc::OLD_STREAM_BIT));
    EXPECT_EQ(get(STREAM, memstream::position), 8u + base_bytes()) << "only the version-3 items are taken";
    EXPECT_NE(g_logged.find("version 4"), std::string::npos) << g_logged;
}

TEST_F(FlyerCompanion, WriteThenReadComesBack) {
    for (const bool saved : {false, true}) {
        put_word(C + 296, saved ? fc::SAVED_BIT | 1u : 1u);
        put_word(C + 120, 0x77u);
        make_memstream(STREAM, BUF, 0x400);
        gcall<entry::flyer_companion_write>(ctx, u32{C}, u32{STREAM});
        const u32 base = base_bytes();
        ASSERT_EQ(get(STREAM, memstream::position), 8u + base);
        EXPECT_EQ(rd32(BUF), 3u);
        EXPECT_EQ(rd32(BUF + 4 + base), saved ? 1u : 0u);
        put_word(C + 296, saved ? 0u : fc::SAVED_BIT);
        put_word(C + 120, 0);
        make_memstream(STREAM, BUF, 0x400);
        gcall<entry::flyer_companion_read>(ctx, u32{C}, u32{STREAM});
        EXPECT_EQ(bit(296, fc::SAVED_BIT), saved);
        EXPECT_EQ(rd32(C + 120), 0x77u);
    }
}

TEST_F(FlyerCompanion, MessagesItTakesAndTheOnesItPasses) {
    EXPECT_EQ(handle(0x8075), 1u);
    EXPECT_EQ(g_log, std::vector<std::string>{"reset 0"});
    g_log.clear();
    EXPECT_EQ(handle(0x8076), 1u);
    EXPECT_EQ(handle(63), 1u) << "no node: taken and dropped";
    EXPECT_TRUE(g_log.empty());
    // The rest goes to the vehicle companion's handler, which answers the vehicle kinds itself:
    // the entry permission comes from the payload's low bit.
    constexpr u32 ENTERABLE = 1u << 9, PAYLOAD = MSG + 0x40;
    for (const u32 byte : {1u, 0u}) {
        message(0x8040);
        put_word(PAYLOAD, byte);
        set(MSG, netmsg::size, 1u);
        set(MSG, netmsg::payload, PAYLOAD);
        EXPECT_EQ(gcall<entry::flyer_companion_handle_message>(ctx, u32{C}, u32{MSG}), 1u);
        EXPECT_EQ(bit(296, ENTERABLE), byte != 0) << "the base decides the rest";
    }
    EXPECT_EQ(handle(0x8049), 1u) << "a vehicle kind the base takes and drops";
    EXPECT_TRUE(g_log.empty());
}

TEST_F(FlyerCompanion, OnlyTheFirstActivationReachesTheNode) {
    put_word(C + 200, NODE);
    put_word(C + 292, 0xFu);
    gcall<entry::flyer_companion_activate>(ctx, u32{C}, 2u, 0u);
    EXPECT_TRUE(g_log.empty()) << "mode 2 does nothing";
    EXPECT_EQ(rd32(C + 292), 0xFu);
    gcall<entry::flyer_companion_activate>(ctx, u32{C}, 1u, 55u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"motion 1", "begin", "start b 55"}));
    EXPECT_EQ(rd32(C + 292), 0xCu);
    EXPECT_TRUE(bit(192, fc::ACTIVATED) && bit(296, fc::NODE_ACTIVE));
    g_log.clear();
    gcall<entry::flyer_companion_activate>(ctx, u32{C}, 0u, 0u);
    EXPECT_EQ(g_log, std::vector<std::string>{"motion 1"});
    g_log.clear();
    gcall<entry::flyer_companion_deactivate>(ctx, u32{C});
    EXPECT_EQ(g_log, (std::vector<std::string>{"slot140 0", "motion 3"}));
    EXPECT_FALSE(bit(296, fc::NODE_ACTIVE));
}

TEST_F(FlyerCompanion, TheCountdownSendsOneNoticeWhenItRunsOut) {
    constexpr u32 OCCUPANT_NOTICE = 1u << 8, RELEASED = 1u << 3, NO_TEAM = 1u << 0, REGION_BITS = (1u << 1) | (1u << 5);
    net_message_pool_open(4);
    entry::game_delta.set(0.25f);
    struct Case {
        float left;
        bool notice;
    };
    for (const Case& k : {Case{0.2f, true}, Case{0.25f, true}, Case{1.0f, false}, Case{0.0f, false}, Case{-1.0f, false}}) {
        SCOPED_TRACE(k.left);
        g_log.clear();
        set(C, fc::countdown, k.left);
        put_word(C + 676, fc::ANCHOR_EXPIRY_FLAG8);
        // The vehicle companion's occupant check, which the expiry runs, finds an occupant
        // notice pending on a released companion: it activates the companion again (slot 140).
        // The base's flag steps after slot 284: the no-team bit follows the team (none here, so
        // it is set) and the two region bits clear, as no region table holds a region.
        put_word(C + 296, fc::NODE_ACTIVE | OCCUPANT_NOTICE | REGION_BITS);
        put_word(C + 292, RELEASED);
        set(C + fc::SIM_AT, fc::sim_health, 0.0f);
        gcall<entry::flyer_companion_update>(ctx, u32{C});
        std::vector<std::string> want{"body asked", "slot284"};
        if (k.notice) want.insert(want.end(), {"prepare 32886", "slot140 0"});
        EXPECT_EQ(g_log, want);
        EXPECT_EQ(rd32(C + 296) & REGION_BITS, 0u);
        EXPECT_EQ(rd32(C + 296) & NO_TEAM, (gcall<entry::object_team_get>(ctx, u32{C + fc::OBJECT_AT}, 0u) >> 2) & 1u);
        EXPECT_EQ(get(C, fc::countdown), k.left > 0.0f ? k.left - 0.25f : k.left) << "one frame step, only while running";
        EXPECT_EQ(bit(296, fc::NODE_ACTIVE), !k.notice);
    }
    // A live companion also runs the play-area check, which asks nothing of a body the check
    // is not armed for.
    g_log.clear();
    set(C + fc::SIM_AT, fc::sim_health, 1.0f);
    gcall<entry::flyer_companion_update>(ctx, u32{C});
    EXPECT_EQ(g_log, (std::vector<std::string>{"body asked", "slot284"}));
}

TEST_F(FlyerCompanion, AnEmptyPoolStillEndsTheCountdown) {
    net_message_pool_open(0);
    entry::game_delta.set(1.0f);
    set(C, fc::countdown, 0.5f);
    put_word(C + 296, fc::NODE_ACTIVE);
    gcall<entry::flyer_companion_update>(ctx, u32{C});
    for (const std::string& s : g_log) EXPECT_EQ(s.rfind("prepare", 0), std::string::npos) << "no notice to hand on";
    EXPECT_FALSE(bit(296, fc::NODE_ACTIVE));
}

TEST_F(FlyerCompanion, LinkAnchorAndScale) {
    for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 0.0f), wrf(VEC + 4 * i, 1.0f + (float)i);
    wrf(C + fc::anchor, 9.0f);
    put_word(C + 676, fc::ANCHOR_OWN | fc::ANCHOR_EXPIRY_FLAG8);
    gcall<entry::flyer_companion_set_link>(ctx, u32{C}, 999u);
    EXPECT_EQ(get(C, fc::link_id), 999u);
    EXPECT_EQ(rdf(C + fc::anchor), 9.0f) << "999 leaves the anchor";
    gcall<entry::flyer_companion_set_link>(ctx, u32{C}, 40u);
    EXPECT_EQ(rdf(C + fc::anchor), 0.0f);
    EXPECT_EQ(rd32(C + 676), fc::ANCHOR_EXPIRY_FLAG8);
    // The anchor from the companion itself, unless a player controls it; placement's own bit keeps it.
    id_table_init(ctx, entry::flyer_table, 2);
    gcall<entry::flyer_companion_update_anchor>(ctx, u32{C});
    EXPECT_EQ(rdf(C + fc::anchor + 8), 3.0f);
    EXPECT_TRUE(bit(676, fc::ANCHOR_OWN));
    set(C, companion::controller_id, PLAYER_CONTROLLER);
    gcall<entry::flyer_companion_update_anchor>(ctx, u32{C});
    EXPECT_EQ(rdf(C + fc::anchor + 8), 0.0f);
    EXPECT_FALSE(bit(676, fc::ANCHOR_OWN));
    set(C, companion::controller_id, NO_CONTROLLER);
    put_word(C + 292, fc::PLACE_OWN_ANCHOR);
    gcall<entry::flyer_companion_update_anchor>(ctx, u32{C});
    EXPECT_FALSE(bit(676, fc::ANCHOR_OWN));
    // The scale: the factor applies unless bits 0-1 of +296 are exactly 1.
    entry::flyer_companion_scale.set(2.0f);
    entry::flyer_companion_scale_factor.set(3.0f);
    for (const auto& [flags, want] : {std::pair{0u, 6.0f}, {1u, 2.0f}, {2u, 6.0f}, {3u, 6.0f}}) {
        put_word(C + 296, flags);
        gcall<entry::flyer_companion_scale_value>(ctx, u32{C});
        EXPECT_EQ(ctx.getf(0), want) << flags;
    }
}

TEST_F(FlyerCompanion, TheNodeSignalAndQuery) {
    gcall<entry::flyer_companion_node_signal>(ctx, u32{C}, 1u);
    EXPECT_TRUE(g_log.empty()) << "no node, nothing";
    put_word(C + 200, NODE);
    put_word(C + 100, 999u);
    put_word(NODE + 156, 0x60u);
    gcall<entry::flyer_companion_node_signal>(ctx, u32{C}, 0x100u);
    EXPECT_EQ(g_log, std::vector<std::string>{"leave"}) << "only the low byte counts";
    g_log.clear();
    gcall<entry::flyer_companion_node_signal>(ctx, u32{C}, 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"begin", "signal"}));
    EXPECT_EQ(rd32(NODE + 156), 0x20u);
    EXPECT_EQ(gcall<entry::flyer_companion_node_query>(ctx, u32{C}), 0u) << "the base says no";
    // The base says yes, but no object is asked for: the answer is 0, never the base's own.
    g_query = 1;
    put_word(NODE + 156, 0u);
    EXPECT_EQ(gcall<entry::flyer_companion_node_query>(ctx, u32{C}), 0u) << "the node asks for no object";
    // It asks: the answer is the session settings' side flag of the companion's team (code 1).
    constexpr u32 SIDE_FLAGS = 84, TEAM = 1;
    put_word(NODE + 156, 0x20u);
    put_word(C + 4, TEAM);
    const u32 settings = gcall<entry::type8009_create>(ctx);
    ASSERT_NE(settings, 0u);
    for (const u32 mask : {0u, 1u << TEAM, 1u << (TEAM + 1)}) {
        put_word(settings + SIDE_FLAGS, mask);
        EXPECT_EQ(gcall<entry::flyer_companion_node_query>(ctx, u32{C}), mask == (1u << TEAM) ? 1u : 0u) << mask;
    }
    put_word(C + 200, 0u);
    EXPECT_EQ(gcall<entry::flyer_companion_node_query>(ctx, u32{C}), 0u) << "no node";
}
}  // namespace
}  // namespace entities_flyer_companion_unit_test

namespace entities_flyer_companion_unit_test {
namespace {
constexpr u32 R_DELETE = 0x09410000u, R_LEAVE = 0x09410010u;

// Construction and destruction on the real heap, object model, id tables, root companion and
// teamed base; the event object is not built and stands in as a double.
class FlyerCompanionLife : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's default vector and default rotation: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        team_word::mask_put(tbase::TEAM_BITS);
        // The class's tables as the image lays them out: the primary table names its two parts,
        // the simulation part's table the game-object part; the table of tables hands them out.
        const u32 vt = entry::flyer_companion_vtable, sim = entry::flyer_companion_sim_vtable,
                  obj = entry::flyer_companion_object_vtable, vtt = entry::flyer_companion_vtt;
        put_words(vt - 16, {fc::OBJECT_AT, fc::SIM_AT});
        put_word(sim - 12, fc::OBJECT_AT - fc::SIM_AT);
        // From its second word the vehicle companion's sub-table, and from that one's second word
        // the root companion's: the primary table, the identity base's three words, the two parts.
        put_words(vtt + 4, {vt, vt, vt, sim, obj, sim, obj, sim, obj});
        put_words(vtt + 0x30, {sim, obj});
        // The logic node's class: which of its methods delete it and tell it to leave is not built.
        image_table_put(entry::flyer_receiver_vtable, {0, R_DELETE, 0, 0, R_LEAVE});
        register_double(R_LEAVE, [](CpuContext&, u32) { note("node leave"); });
        register_double(R_DELETE, [](CpuContext& c, u32) { note("node delete"); });
        // The node's sensor set's class as the image holds it: the built targeting set routines.
        targeting_set_table_put();
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        gcall<entry::vehicle_companion_static_init_ctor>(ctx);
        gcall<entry::flyer_companion_type_init_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        id_table_init(ctx, entry::flyer_table, 2);
        id_table_init(ctx, entry::entity_id_table, 2);  // table P: its statics are not built
    }
    u32 in_k(u32 id) { return id_table_find(entry::flyer_companions_by_id, id, true, Flavour::id_vbase); }
};

TEST_F(FlyerCompanionLife, AFreshCompanionIsListedInTableKAndLeavesItOnDestruction) {
    for (const bool free_it : {false, true}) {
        SCOPED_TRACE(free_it);
        g_log.clear();
        const u32 c = gcall<entry::flyer_companion_create>(ctx, 512u);
        ASSERT_NE(c, 0u);
        const u32 o = c + fc::OBJECT_AT;
        EXPECT_EQ(get(o, oroot::id), 512u);
        EXPECT_EQ(get(o, oroot::type_id), 0x8004u);
        EXPECT_EQ(get(o, oroot::ref_category), fc::CLASS_WORD);
        EXPECT_EQ(rd32(c), u32{entry::flyer_companion_vtable});
        EXPECT_EQ(rd32(c + fc::SIM_AT), u32{entry::flyer_companion_sim_vtable});
        EXPECT_EQ(rd32(o), u32{entry::flyer_companion_object_vtable});
        EXPECT_EQ(get(c, fc::backlink_id), 999u);
        EXPECT_EQ(get(c, fc::countdown), 0.0f);
        EXPECT_EQ(get(c, fc::anchor_flags), 0u);
        EXPECT_EQ(get(c, fc::owner_class), 0u);
        EXPECT_EQ(get(c, fc::place_flags) & 4u, 0u) << "bit 2 cleared over the base's start value";
        const u32 node = get(c, fc::node);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(rd32(node), u32{entry::flyer_receiver_vtable});
        // The node's targeting set, told it is attached: its three sensors made, each for the set.
        const u32 set_at = get(node, logic_receiver::sensor_set);
        ASSERT_NE(set_at, 0u);
        EXPECT_EQ(get(set_at, sensor_set::vtable), u32{entry::receiver_c_sensor_set_vtable});
        for (const auto& [sensor, vt] : {std::pair{get(set_at, sensor_set::view), u32{entry::vehicle_sight_sensor_vtable}},
                                         {get(set_at, sensor_set::stimulus), u32{entry::second_sensor_vtable}},
                                         {get(set_at, sensor_set::notify), u32{entry::attacker_sensor_vtable}}}) {
            ASSERT_NE(sensor, 0u);
            EXPECT_EQ(rd32(sensor), vt);
            EXPECT_EQ(get(sensor, sensor::owner), set_at);
        }
        EXPECT_EQ(in_k(512), c);
        g_log.clear();
        if (free_it)
            gcall<entry::flyer_companion_delete>(ctx, c);
        else
            gcall<entry::flyer_companion_dtor>(ctx, c);
        EXPECT_EQ(g_log, (std::vector<std::string>{"node leave", "node delete"}));
        EXPECT_EQ(in_k(512), 0u);
        EXPECT_EQ(id_table_find(entry::entity_id_table, 512, false, Flavour::id_vbase), 0u) << "nor table P";
        EXPECT_EQ(get(u32{entry::flyer_companions_by_id}, idtab::count), 0u);
    }
}

// A stand-in object filed by id: its class table names its id part at +0x80.
constexpr u32 OTHERS = 0x09500000u, OVT = 0x09510000u, D_OWNER_TAKEN = 0x09410040u;
u32 other(u32 n, u32 id) {
    const u32 o = OTHERS + 0x400 * n;
    guest_fill(o, 0, 0x400);
    wr32(o, OVT);
    wr32(OVT - 16, 0x80);
    wr32(OVT + 132, D_OWNER_TAKEN);
    wr32(o + 0x80 + 4, id);
    return o;
}

class FlyerCompanionSpawn : public FlyerCompanionLife {
protected:
    void SetUp() override {
        FlyerCompanionLife::SetUp();
        // The image's default vector and default rotation: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        put_word(entry::flyer_companion_vtable + 240, R_LINK);
        register_double(R_LINK, [](CpuContext& c, u32) { note("link change " + n(c.a1())); });
        register_double(D_OWNER_TAKEN, [](CpuContext& c, u32) { note("owner taken " + n(c.a1())); });
        // A real run: companion_link_owner, companion_link_member and companion_links_refresh stop it
        // here; stand-ins.
        for (const char* name : {"companion_link_owner", "companion_link_member", "companion_links_refresh"})
            stand_in_placeholder(name, [](CpuContext&, u32) { note("base link"); });
        put_word(entry::flyer_companion_vtable + 248, R_ARRIVED);
        register_double(R_ARRIVED, [](CpuContext& c, u32) { note("linked"); });
        for (const u32 t : {u32{entry::member_table}, u32{entry::all_objects_table}, u32{entry::type803c_objects_by_id}})
            id_table_init(ctx, t, 2);
        c_ = gcall<entry::flyer_companion_create>(ctx, 600u);
        team_word::give(ctx, c_ + fc::OBJECT_AT, 0);
        g_log.clear();
    }
    static constexpr u32 R_LINK = 0x09410050u, R_ARRIVED = 0x09410060u;
    u32 c_ = 0;
    u32 spawn(u32 owner) { return gcall<entry::flyer_companion_spawn>(ctx, c_, owner); }
    static u32 count_k() { return get(u32{entry::flyer_companions_by_id}, idtab::count); }
};

TEST_F(FlyerCompanionSpawn, KindSmallOrNoLinkedObjectGivesNothing) {
    set(c_, fc::kind, fc::KIND_SMALL);
    EXPECT_EQ(spawn(0), 0u);
    EXPECT_TRUE(g_log.empty()) << "not even the link change";
    set(c_, fc::kind, 0u);
    EXPECT_EQ(spawn(0), 0u);
    EXPECT_EQ(g_log, std::vector<std::string>{"link change 999"});
}

TEST_F(FlyerCompanionSpawn, AnOwnerWithoutASpawnWordIsLinkedAndTheSpawnerReturned) {
    const u32 linked = other(0, 700);
    id_table_insert(ctx, entry::member_table, linked, Flavour::id_vbase);
    set(c_, fc::link_id, 700u);
    set(c_, companion::controller_id, 1500u);
    const u32 s = other(1, 0);  // the table-F object under the companion's id word
    put_word(s + 4, 1500u);
    id_table_insert(ctx, entry::all_objects_table, s, Flavour::game);
    put_word(linked + 252, 0x2000u);
    EXPECT_EQ(spawn(0), c_) << "no owner: the linked object owns it";
    EXPECT_EQ(g_log, (std::vector<std::string>{"link change 999", "owner taken 700", "link change 700", "linked"}));
    EXPECT_EQ(rd32(linked + 252), 0u) << "a companion without a class table hides the owner's mark";
    // With a class table, its boolean decides whether the owner's bit 13 goes.
    constexpr u32 CLASS_TYPE = 0x5A5A0077u, HIDES = 0x61, SHOWS = 0x62, HIDE_KEY = 0x65DA0B55u;
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_TYPE, 2);
    f.entry(HIDES, 1).bool_prop(HIDE_KEY, true);
    f.entry(SHOWS, 1).bool_prop(HIDE_KEY, false);
    flow_registry::load(ctx, f);
    for (const auto& [cls, left] : {std::pair{HIDES, 0u}, std::pair{SHOWS, 0x2000u}}) {
        set(c_, vehicle_companion::properties, flow_registry::find(ctx, CLASS_TYPE, cls));
        put_word(linked + 252, 0x2000u);
        EXPECT_EQ(spawn(0), c_);
        EXPECT_EQ(rd32(linked + 252), left) << std::hex << cls;
    }
}

TEST_F(FlyerCompanionSpawn, ANewCompanionNobodyCanPlaceStaysMadeButUnplaced) {
    const u32 linked = other(0, 700);
    id_table_insert(ctx, entry::member_table, linked, Flavour::id_vbase);
    set(c_, fc::link_id, 700u);
    put_word(linked + 408, 0x1234u);
    const u32 before = count_k();
    EXPECT_EQ(spawn(0), 0u);
    EXPECT_EQ(count_k(), before + 1) << "the new companion stays in table K";
    EXPECT_EQ(g_log, std::vector<std::string>{"link change 999"}) << "nobody took an owner or placed it";
}

TEST_F(FlyerCompanionSpawn, ReleaseKeepsAnotherOwnersObjectButForgetsIt) {
    // A real run: companion_vehicle_release runs the image's routine the rule beside the release
    // finds, and stops where it finds none; here a stand-in.
    stand_in_placeholder("companion_vehicle_release", [](CpuContext&, u32) {});
    for (const u32 owner : {600u, 601u}) {
        SCOPED_TRACE(owner);
        const u32 g = other(2, 0);
        put_word(g + 4, 800u), put_word(g + 132, 2), put_word(g + 136, owner);
        id_table_insert(ctx, entry::type803c_objects_by_id, g, Flavour::game);
        set(c_, fc::backlink_id, 800u);
        gcall<entry::flyer_companion_release_links>(ctx, c_);
        EXPECT_EQ(get(c_, fc::backlink_id), 999u);
        EXPECT_EQ(rd32(g + 136), owner == 600 ? 999u : owner);
        EXPECT_EQ(rd32(g + 132), owner == 600 ? 0u : 2u);
        id_table_remove(ctx, entry::type803c_objects_by_id, g, Flavour::game);
    }
}

// The companion's answers to the objects around it, on a real companion: the use codes, the
// owner search, the notification, the attach and the node's reset callback. Its own table's
// slots are the image's words, here named doubles that log their calls.
constexpr u32 D_SLOTS = 0x09420000u, MEMBER = 0x09600000u, MVT = 0x09610000u, AGENT_RECV = 0x096F0000u;
u32 g_usable = 1;
struct OwnSlot {
    u32 off;
    const char* name;
};
const OwnSlot OWN_SLOTS[] = {{12, "request"},      {60, "usable"},  {136, "pose"},    {140, "slot140"},
                             {276, "after reset"}, {280, "switches"}, {300, "member"}};

class FlyerCompanionAnswers : public FlyerCompanionSpawn {
protected:
    void SetUp() override {
        FlyerCompanionSpawn::SetUp();
        // The image's default vector and default rotation: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        g_usable = 1;
        for (u32 i = 0; i < sizeof OWN_SLOTS / sizeof OWN_SLOTS[0]; ++i) {
            image_table_put(entry::flyer_companion_vtable + OWN_SLOTS[i].off, {D_SLOTS + 16 * i});
            register_double(D_SLOTS + 16 * i, [](CpuContext& c, u32 at) {
                const OwnSlot& s = OWN_SLOTS[(at - D_SLOTS) / 16];
                if (s.off == 60) return void(c.v0() = g_usable);
                if (s.off == 12) return note(std::string(s.name) + " " + n(rd32(c.a1() + 4)) + " " + n(rd32(c.a1() + 8)) + " " +
                                             std::to_string(rdf(c.a1() + 12)));
                note(std::string(s.name) + " " + n(s.off == 276 ? 0 : c.a1()) + (s.off == 300 ? " " + n(c.a2()) : ""));
            });
        }
        // The root part's activity predicate (slot 60 of its table, the image's word): active.
        image_table_put(entry::flyer_companion_object_vtable + 60, {D_SLOTS + 0x100});
        register_double(D_SLOTS + 0x100, [](CpuContext& c, u32) { c.v0() = 1; });
        // A real run: companion_vehicle_scan_fallback and owner_record_refresh stop it;
        // companion_vehicle_on_notify runs the image's routine the rule beside the notification
        // finds, and stops where it finds none. Here stand-ins.
        stand_in_placeholder("companion_vehicle_scan_fallback", [](CpuContext&, u32) { note("fallback"); });
        stand_in_placeholder("companion_vehicle_on_notify", [](CpuContext&, u32) { note("base notify"); });
        stand_in_placeholder("owner_record_refresh", [](CpuContext&, u32) { note("owner record"); });
        set(c_, fc::run_flags, fc::USABLE);
        wrf(c_ + fc::SIM_AT + fc::sim_health.offset, 10.0f);
        id_table_init(ctx, entry::entity_id_table, 2);
        id_table_init(ctx, entry::anchor_id_table, 2);
        entry::flyer_companion_request_value.set(2.5f);
        g_log.clear();
    }
    u32 use(u32 r, u32 f) { return gcall<entry::flyer_companion_use_check>(ctx, c_, r, f); }
};

// A requester of table P whose game-object part names `ref` and has type `type`.
u32 requester(u32 id, u32 ref, u16 type) {
    const u32 o = OTHERS + 0x1000 + 0x400 * (id % 4);
    guest_fill(o, 0, 0x400);
    wr32(o, OVT + 0x100);
    wr32(OVT + 0x100 - 16, 0x80);
    wr32(o + 0x80 + 4, id);
    wr16(o + 0x80 + 8, type);
    wr32(o + 0x80 + 12, ref);
    return o;
}

TEST_F(FlyerCompanionAnswers, TheUseCodes) {
    constexpr u32 OWNER_CLASS = 0xABCu;
    id_table_insert(ctx, entry::entity_id_table, requester(50, OWNER_CLASS, 0x800D), Flavour::id_vbase);
    id_table_insert(ctx, entry::entity_id_table, requester(51, 0x111u, 0x800D), Flavour::id_vbase);
    struct Case {
        const char* what;
        u32 kind, run, owner_class, ring, usable, removing, kind5;
        float health;
        u32 r, f, want;
    } cases[] = {
        {"kind A", fc::KIND_A, fc::USABLE, OWNER_CLASS, 0, 1, 0, 0, 10.0f, 50, 0, 3},
        {"not usable by its flags", 0, 0, OWNER_CLASS, 0, 1, 0, 0, 10.0f, 50, 0, 3},
        {"no class value: the base's entry check, the free seat of the ring's head", 0, fc::USABLE, 0, 0, 1, 0, 0, 10.0f, 50, 0, 5},
        {"its own requester", 0, fc::USABLE, OWNER_CLASS, 0, 1, 0, 0, 10.0f, 50, 0, 5},
        {"nobody asks", 0, fc::USABLE, OWNER_CLASS, 0, 1, 0, 0, 10.0f, 999, 0, 3},
        {"not in table P", 0, fc::USABLE, OWNER_CLASS, 0, 1, 0, 0, 10.0f, 52, 0, 3},
        {"another's, the ring closed", 0, fc::USABLE, OWNER_CLASS, 0, 1, 0, 0, 10.0f, 51, 1, 3},
        {"another's player type, no flag", 0, fc::USABLE, OWNER_CLASS, 5, 1, 0, 0, 10.0f, 51, 0, 3},
        {"the table answers no", 0, fc::USABLE, OWNER_CLASS, 0, 0, 0, 0, 10.0f, 50, 0, 0},
        {"being removed", 0, fc::USABLE, OWNER_CLASS, 0, 1, 1, 0, 10.0f, 50, 0, 0},
        {"destroyed", 0, fc::USABLE, OWNER_CLASS, 0, 1, 0, 0, 0.0f, 50, 0, 3},
        {"a health that is no number is not destroyed", 0, fc::USABLE, OWNER_CLASS, 0, 1, 0, 0,
         std::numeric_limits<float>::quiet_NaN(), 50, 0, 5},
        {"a kind-5 node, the ring closed", 0, fc::USABLE, OWNER_CLASS, 0, 1, 0, 1, 10.0f, 50, 1, 3},
    };
    for (const Case& c : cases) {
        set(c_, fc::kind, c.kind);
        set(c_, fc::run_flags, c.run);
        set(c_, fc::owner_class, c.owner_class);
        put_word(c_ + 304, c.ring);  // the ring's next; its head stays 0
        g_usable = c.usable;
        companion_shape::agent_node(c_, AGENT_RECV, c.kind5 != 0);
        const u32 o = c_ + fc::OBJECT_AT;
        set(o, oroot::flags, (get(o, oroot::flags) & ~oroot::REMOVING) | (c.removing ? oroot::REMOVING : 0u));
        wrf(c_ + fc::SIM_AT + fc::sim_health.offset, c.health);
        EXPECT_EQ(use(c.r, c.f), c.want) << c.what;
    }
}

TEST_F(FlyerCompanionAnswers, TheOwnerSearchAsksOnlyWhenNoCompanionBelongs) {
    gcall<entry::flyer_companion_owner_scan>(ctx, c_);
    EXPECT_EQ(g_log, std::vector<std::string>{"fallback"}) << "no class value";
    g_log.clear();
    set(c_, fc::owner_class, 0x77u);
    const u32 mine = other(3, 900);
    put_word(mine + 0x80 + 12, 0x76u);
    id_table_insert(ctx, entry::member_table, mine, Flavour::id_vbase);
    gcall<entry::flyer_companion_owner_scan>(ctx, c_);
    EXPECT_EQ(g_log, (std::vector<std::string>{"base link", "request 600 999 2.500000"}));
    EXPECT_EQ(get(u32{entry::member_table}, idtab::walks), 0u);
    g_log.clear();
    put_word(mine + 0x80 + 12, 0x77u);
    gcall<entry::flyer_companion_owner_scan>(ctx, c_);
    EXPECT_TRUE(g_log.empty()) << "one belongs";
    put_word(mine + 0x80 + 12, 0x76u);
    set(c_ + fc::OBJECT_AT, oroot::id, 100000u);
    gcall<entry::flyer_companion_owner_scan>(ctx, c_);
    EXPECT_TRUE(g_log.empty()) << "an id of the reserved range";
    // The search stops for a health at or below 0 only: one that is no number searches.
    set(c_ + fc::OBJECT_AT, oroot::id, 600u);
    struct Case {
        float health;
        bool asks;
    } cases[] = {{0.0f, false}, {std::numeric_limits<float>::quiet_NaN(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        g_log.clear();
        wrf(c_ + fc::SIM_AT + fc::sim_health.offset, c.health);
        gcall<entry::flyer_companion_owner_scan>(ctx, c_);
        EXPECT_EQ(!g_log.empty(), c.asks);
    }
}

// The notification reaches the group's attack order (the group of id 70 is its own, and its
// order waits while its cooldown runs: nothing is dispatched). Attaching runs the vehicle
// companion base's attach first (the occupant's team becomes the companion's, the occupant is
// hidden, the companion's activity and switches are set), then, without a group, makes one for
// the side the occupant's team stands on, with the companion as its leader.
TEST_F(FlyerCompanionAnswers, NotificationAndAttachReachTheMemberList) {
    const u32 rec = OTHERS + 0x2000;
    guest_fill(rec, 0, 32);
    put_word(rec + 4, 600u), put_word(rec + 24, 0xF968C3BBu);
    gcall<entry::flyer_companion_on_notify>(ctx, c_, rec);
    EXPECT_TRUE(g_log.empty()) << "its own notice";
    // A group of its own under id 70, whose cooldown runs.
    guest_fill(MEMBER, 0, 0x200);
    put_word(MEMBER, MVT), put_word(MEMBER + 4, 70u), put_word(MEMBER + 136, 600u);
    wrf(MEMBER + 68, 1.0f);
    id_table_insert(ctx, entry::anchor_id_table, MEMBER, Flavour::game);
    set(c_, fc::member_id, 70u);
    put_word(rec + 4, 12u);
    gcall<entry::flyer_companion_on_notify>(ctx, c_, rec);
    EXPECT_EQ(g_log, (std::vector<std::string>{"base notify"}));
    EXPECT_EQ(rdf(MEMBER + 68), 1.0f);
    g_log.clear();
    set(c_, companion::controller_id, PLAYER_CONTROLLER);
    gcall<entry::flyer_companion_on_notify>(ctx, c_, rec);
    EXPECT_EQ(g_log, std::vector<std::string>{"base notify"}) << "an id of the high range";
    set(c_, companion::controller_id, 999u);
    // Attaching: a group already named keeps it; without one a group is made.
    g_log.clear();
    const u32 obj = other(4, 0);
    put_word(obj + 4, 2u);
    put_word(OVT + 0x100, 0u);
    wr32(obj + 0x80, OVT + 0x100);  // the occupant's root part: its state change asks slot 0x20
    put_word(OVT + 0x100 + 0x20, D_SLOTS + 0x110);
    register_double(D_SLOTS + 0x110, [](CpuContext&, u32) { note("occupant hidden"); });
    set(c_, companion::team, 4u);
    gcall<entry::flyer_companion_attach>(ctx, c_, obj, 1u, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"occupant hidden", "slot140 0", "switches 0"}));
    EXPECT_EQ(get(c_, companion::team), 2u) << "the occupant's team";
    g_log.clear();
    set(c_, fc::member_id, 999u);
    gcall<entry::flyer_companion_attach>(ctx, c_, obj, 1u, 0u);
    // The occupant is hidden already: its state does not change again.
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[0], "slot140 0");
    EXPECT_EQ(g_log[2].rfind("member ", 0), 0u) << g_log[2];
    EXPECT_NE(g_log[2], "member 999 1") << "the new group's id";
    g_log.clear();
    set(c_, fc::member_id, 999u);
    set(c_, fc::kind, fc::KIND_B);
    gcall<entry::flyer_companion_attach>(ctx, c_, obj, 1u, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"slot140 0", "switches 0"})) << "this kind makes no group";
}

TEST_F(FlyerCompanionAnswers, TheResetCallbackByTeam) {
    constexpr u32 OCCUPANT_NOTICE = 1u << 8;
    const u32 g = other(5, 0);
    put_word(g + 4, 810u), put_word(g + 136, 600u);
    id_table_insert(ctx, entry::type803c_objects_by_id, g, Flavour::game);
    struct Case {
        const char* what;
        u32 state, run, team, kind, high;
        std::vector<std::string> log;
        u32 g_state;
    } cases[] = {
        {"not activated", 0, fc::NODE_ACTIVE, 4, 0, 0, {}, 0},
        {"node not running", fc::ACTIVATED, 0, 4, 0, 0, {}, 0},
        {"side C in the high range", fc::ACTIVATED, fc::NODE_ACTIVE, 4, 0, 1, {"slot140 0"}, 2},
        {"side C", fc::ACTIVATED, fc::NODE_ACTIVE, 4, 0, 0, {"after reset 0"}, 2},
        {"side B", fc::ACTIVATED, fc::NODE_ACTIVE, 2, 0, 1, {"after reset 0"}, 2},
        // The last step is the vehicle companion's occupant check: with a notice pending on the
        // companion the reset has just released, it activates the companion again.
        {"side B of kind A", fc::ACTIVATED, fc::NODE_ACTIVE | OCCUPANT_NOTICE, 2, fc::KIND_A, 0,
         {"after reset 0", "pose " + n(u32{entry::vec3_zero}), "slot140 0"}, 2},
    };
    for (const Case& c : cases) {
        g_log.clear();
        put_word(g + 132, 0);
        set(c_, fc::backlink_id, 810u);
        set(c_, fc::state, c.state), set(c_, fc::run_flags, c.run), set(c_, fc::kind, c.kind);
        set(c_, fc::place_flags, 0u);
        team_word::give(ctx, c_ + fc::OBJECT_AT, c.team);
        set(c_, companion::controller_id, c.high != 0 ? PLAYER_CONTROLLER : NO_CONTROLLER);
        gcall<entry::flyer_companion_reset_cb>(ctx, c_);
        EXPECT_EQ(g_log, c.log) << c.what;
        EXPECT_EQ(rd32(g + 132), c.g_state) << c.what;
        EXPECT_EQ(get(c_, fc::place_flags), c.log.size() == 3 ? 0xCu : 0u) << c.what;
    }
    g_log.clear();
    gcall<entry::flyer_companion_reset_cb>(ctx, 0u);
    EXPECT_TRUE(g_log.empty());
}

// The body set-up runs for real: the simulation's start-up and the shape lookup's default box
// are in place, the class's body description (slot 0x70, a routine not known here) asks
// for a moving body, and the box's class answers that it wants no shape kind (slot 8). The
// companion's old body goes; the new one takes the vehicle marks and then the flyer's own.
TEST_F(FlyerCompanionAnswers, TheBodySetUpTagsTheBodyWithTheCompanion) {
    sim_start_up(ctx);
    default_shape::box_put(ctx);
    constexpr u32 FN_DESCRIPTION = 0x09420000u, FN_NO_KIND = 0x09420010u;
    image_table_put(entry::bounds_box_vtable + 8, {FN_NO_KIND});
    register_double(FN_NO_KIND, [](CpuContext& c, u32) { c.v0() = 0; });
    entry::replicated_sim_body_description_slot.set(0x70);  // the slot the image's table gives, as this test has it
    image_table_put(entry::flyer_companion_vtable + entry::replicated_sim_body_description_slot.get(), {FN_DESCRIPTION});
    register_double(FN_DESCRIPTION, [](CpuContext& c, u32) { c.v0() = 2; });  // a moving body
    const u32 sim = c_ + fc::SIM_AT;
    // The old body: where it stands and the group bits a moving body starts with.
    const u32 old = gcall<entry::sim_handle_create>(ctx, 2u);
    ASSERT_NE(old, 0u);
    set(sim, simo::handle, old);
    put_float(VEC, 1.0f), put_float(VEC + 4, 2.0f), put_float(VEC + 8, 3.0f);
    gcall<entry::simbody_set_position>(ctx, old, u32{VEC});
    const u32 start_mask = get(get(old, simhandle::body) + simbody::proxy, simproxy::exclude_mask);
    entry::flyer_companion_body_value.set(0.25f);
    entry::simbody_restitution_max.set(1.0f);
    team_word::give(ctx, c_ + fc::OBJECT_AT, 0x8);  // without the class flag the team bit does not spare the mark
    gcall<entry::flyer_companion_body_setup>(ctx, c_);
    const u32 handle = get(sim, simo::handle);
    ASSERT_NE(handle, 0u);
    const u32 body = get(handle, simhandle::body);
    ASSERT_NE(body, 0u);
    // A new body of the default shape, where the old one stood.
    EXPECT_EQ(get(handle, simhandle::shape_source), u32{entry::default_shape_box});
    const u32 at = gcall<entry::simbody_get_position>(ctx, handle);
    EXPECT_EQ(std::vector<float>({rdf(at), rdf(at + 4), rdf(at + 8)}), std::vector<float>({1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(get(body, simbody::touch_tag), 600u);
    EXPECT_EQ(get(body, simbody::restitution), 0.25f);
    // The vehicle's plain group (0x0800) and the flyer's mark (0x4000) over the body's own bits.
    EXPECT_EQ(get(body + simbody::proxy, simproxy::exclude_mask), start_mask | 0x4800u);
    EXPECT_EQ(start_mask & 0x4800u, 0u);
    EXPECT_TRUE(g_log.empty());
}
}  // namespace
}  // namespace entities_flyer_companion_unit_test
