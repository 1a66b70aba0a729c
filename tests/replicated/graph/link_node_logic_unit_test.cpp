// The node's logic side on its real bases: construction and tables, the node record against its
// wire layout, a broadcast with no message free, the saved form of every version, and the rules the managers ask:
// owners, sides, caps and limits, snapshots, links and the active node of the event keys.
#include <string>
#include "tests/support/image_table.h"
#include <vector>

#include "game/engine/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_upgrades.h"
#include "tests/flow/registry_file.h"
#include "tests/engine/stream_fixture.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_graph_link_node_logic_unit_test {
namespace {
using namespace lnlogic;

constexpr u32 S = 0x09C00000u;
// The node class's tables (own, simulation part, game object) and a method that does nothing.
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400;
constexpr u32 FN = S + 0x2000, M_NOOP = FN, M_POSITION = FN + 0x10, M_ROTATION = FN + 0x20, M_ONE = FN + 0x30;
constexpr u32 POS = S + 0x2800, ROT = S + 0x2840, RECORD = S + 0x2C00, MS = S + 0x3000, BUF = S + 0x4000;
// Links of the team managers (their class is not built): plain game objects.
constexpr u32 LINKS = S + 0x9000;
// The capacity tiers' definitions: the integer value of tier kinds 1, 2 and 3.
constexpr u32 TIER_NAMES[3] = {0x67c38188u, 0x67c38189u, 0x67c3818au};
constexpr i32 TIER_CAPS[3] = {60, 70, 80};

class LinkNodeLogicTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        stream_test::install_stream_tables();
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::link_node_logic_descriptor);
        gcall<entry::link_node_logic_statics_ctor>(ctx);
        entry::stream_pad_byte.set(0);
        entry::pose_health_max_limit.set(1000.0f);
        entry::pose_health_max_threshold.set(1.0f);
        entry::active_link_node_id.set(OBJECT_ID_NONE);
        // The owners are team accounts; the image's constants their upgrades and prices read.
        entry::tier_upgrade_ctor_default.set(0.0f);
        entry::tier_upgrade_float_default.set(0.0f);
        entry::upgrade_cost_factor.set(1.0f);
        entry::upgrade_cost_round.set(0.5f);
        flow_registry::RegistryFile f;
        f.start(1).type(0x4f008c3au, 3);
        for (u32 i = 0; i < 3; ++i) f.entry(TIER_NAMES[i], 1).int_prop(UPGRADE_INT_VALUE_NAME, static_cast<u32>(TIER_CAPS[i]));
        flow_registry::load(ctx, f);
        stream_test::install_stream_tables();
        // The node class's tables as the image lays them out.
        put_word(VT - 12, SIM_AT);
        put_word(VT - 16, OBJECT_AT);
        put_word(VT + 0x68, M_NOOP);
        put_word(SVT - 12, OBJECT_AT - SIM_AT);
        for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(SVT + slot, M_NOOP);
        put_word(SVT + 0x14, M_POSITION);
        put_word(SVT + 0x18, M_ROTATION);
        put_word(GVT + 0x3C, M_ONE);  // the game object's activity query
        put_words(image_data_stand_in(entry::link_node_logic_ctable), {VT, SVT, GVT});
        put_words(image_data_stand_in(entry::link_node_logic_sim_ctable), {SVT, GVT});
        register_double(M_NOOP, [](CpuContext&, u32) {});
        register_double(M_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, rot[i]);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::team_account_descriptor);
        gcall<entry::team_class_static_init_ctor>(ctx);
    }
    void TearDown() override {
        for (const u32 o : owners_) gcall<entry::team_account_delete>(ctx, o);
        gcall<entry::team_class_static_init_dtor>(ctx);
        gcall<entry::link_node_logic_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    u32 node(u32 id) { return gcall<entry::link_node_logic_create>(ctx, id) - OBJECT_AT; }
    void drop(u32 n) { gcall<entry::link_node_logic_delete>(ctx, n); }
    // Owner k: a team account with id 6000 + k, a team code and a home node. It holds the first
    // capacity tier from its construction on.
    u32 owner(u32 k, u32 team, u32 home = OBJECT_ID_NONE) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, account::size);
        gcall<entry::team_account_ctor>(ctx, o, 6000 + k);
        set(o, account::team, team);
        set(o, account::home, home);
        owners_.push_back(o);
        return o;
    }
    // The owner buys the next capacity tier.
    void buy_tier(u32 o, u32 kind) { ASSERT_EQ(gcall<entry::team_account_buy>(ctx, o, kind), 1u) << kind; }
    std::vector<u32> owners_;
};

TEST_F(LinkNodeLogicTest, ConstructionStartsEveryFieldAndJoinsTheTable) {
    const u32 at = gcall<entry::cxx_operator_new>(ctx, SIZE);
    guest_fill(at, 0xCD, SIZE);  // storage full of leftovers
    gcall<entry::link_node_logic_ctor>(ctx, at, 5000u);
    EXPECT_EQ(get(at + OBJECT_AT, oroot::type_id), 0x8035u);
    EXPECT_EQ(get(at, owner_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(at, second_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(at, side), 2u);
    EXPECT_EQ(get(at, side_flag_0), 0u) << "no leftover storage in the side flags";
    EXPECT_EQ(get(at, side_flag_1), 0u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rd32(at + snapshot_1 + 4 * i), 0u) << i;
    EXPECT_EQ(get(at + links, idtab::size), 4u);
    EXPECT_EQ(id_table_find(entry::link_node_logic_table, 5000, true, rsim::TABLE_FLAVOUR), at);
    EXPECT_EQ(get(entry::link_node_logic_table, idtab::size), 8u);
    gcall<entry::link_node_logic_delete>(ctx, at);
    EXPECT_EQ(id_table_find(entry::link_node_logic_table, 5000, true, rsim::TABLE_FLAVOUR), 0u);
}

TEST_F(LinkNodeLogicTest, RecordMatchesItsWireLayout) {
    const u32 n = node(5000);
    set(n, word_a, 0x11111111u);
    set(n, name_item, 0x22222222u);
    set(n, name_group, 0x33333333u);
    set(n, value, -7);
    set(n, step_amount, 9u);
    set(n, flag_byte, u8{1});
    set(n, second_id, 5005u);
    guest_fill(RECORD, 0xEE, lnrec::size);
    gcall<entry::link_node_logic_pose_fill>(ctx, RECORD, n);
    // struct.pack('<IIIIIiIB3s', 999, 5005, 0x11111111, 0x22222222, 0x33333333, -7, 9, 1, b'\xee' * 3)
    const std::vector<u8> want = {0xE7, 0x03, 0, 0, 0x8D, 0x13, 0, 0, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22,
                                  0x33, 0x33, 0x33, 0x33, 0xF9, 0xFF, 0xFF, 0xFF, 9,    0,    0,    0,    1,    0xEE, 0xEE, 0xEE};
    EXPECT_EQ(stream_test::bytes_at(RECORD + 96, 32), want);
    gcall<entry::net_replication_globals_ctor>(ctx);
    EXPECT_GT(gcall<entry::link_node_logic_schema_create>(ctx, 0x8035u, 0u), 0u);
    gcall<entry::net_replication_globals_dtor>(ctx);

    // With no message free nothing is sent and nothing breaks.
    net_message_pool_open(0);
    gcall<entry::link_node_logic_pose_broadcast>(ctx, n);
    drop(n);
}

// The record's schema: the pose fields, then the seven class words (32 bits on the wire each)
// and the flag byte, which goes over the wire as one bit.
TEST_F(LinkNodeLogicTest, SchemaDescribesTheClassFieldsAfterThePose) {
    gcall<entry::net_replication_globals_ctor>(ctx);
    gcall<entry::replicated_sim_schema_create>(ctx, 0x7001u, 0u);
    const u32 bare = gcall<entry::schema_registry_find>(ctx, 0x7001u << 16);
    const u32 size = gcall<entry::link_node_logic_schema_create>(ctx, 0x8035u, 0u);
    const u32 s = gcall<entry::schema_registry_find>(ctx, 0x8035u << 16);
    ASSERT_NE(bare, 0u);
    ASSERT_NE(s, 0u);
    const u32 first = get(bare, netschema::count);
    ASSERT_EQ(get(s, netschema::count), first + 8u);
    EXPECT_EQ(get(s, netschema::state_size), 128u);
    const struct {
        u32 kind, offset, memory_bits, wire_bits;
    } want[] = {{5, 96, 32, 32},  {5, 100, 32, 32}, {5, 104, 32, 32}, {5, 108, 32, 32},
                {5, 112, 32, 32}, {5, 116, 32, 32}, {5, 120, 32, 32}, {13, 124, 8, 1}};
    for (u32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const u32 d = get(s, netschema::descriptors) + netfield::record_size * (first + i);
        EXPECT_EQ(get(d, netfield::kind), want[i].kind);
        EXPECT_EQ(get(d, netfield::offset), want[i].offset);
        EXPECT_EQ(get(d, netfield::memory_bits), want[i].memory_bits);
        EXPECT_EQ(get(d, netfield::wire_bits), want[i].wire_bits);
        EXPECT_EQ(get(d, netfield::send_mode), 1u);
    }
    GuestFrame frame(ctx, 8);
    u32 bytes = 0, bits = 0;
    for (u32 i = 0; i < get(s, netschema::count); ++i) {
        gcall<entry::netschema_field_size>(ctx, get(s, netschema::descriptors) + netfield::record_size * i, frame.at(0), frame.at(4));
        bytes += rd32(frame.at(0));
        bits += rd32(frame.at(4));
    }
    EXPECT_EQ(size, bytes + (bits + 7) / 8);
    gcall<entry::net_replication_globals_dtor>(ctx);
}

TEST_F(LinkNodeLogicTest, SavedFormOfEveryVersion) {
    const u32 a = node(5000);
    const u32 fields[] = {word_a.offset, state_word.offset, second_id.offset, owner_id.offset, value.offset, step_amount.offset,
                          side.offset,   state_word_b.offset, name_item.offset, name_group.offset, snapshot_2 + 4, snapshot_2 + 8};
    for (u32 i = 0; i < 12; ++i) wr32(a + fields[i], 100 + i);
    set(a, flag_byte, u8{1});
    set(a, side_flag_0, u8{0});
    set(a, side_flag_1, u8{1});
    set(a, state_byte, u8{1});
    stream_test::make_memstream(MS, BUF, 0x400);
    gcall<entry::link_node_logic_state_write>(ctx, a, MS);
    const std::vector<u8> saved = stream_test::bytes_at(BUF, get(MS, memstream::position));
    ASSERT_EQ(stream_test::bytes_at(BUF, 4), (std::vector<u8>{9, 0, 0, 0}));
    const u32 common = static_cast<u32>(saved.size()) - (4 * 12 + 4);  // the class part: twelve words and four bytes

    // A version's stream holds what that version carries, in the order of version 9.
    struct Case {
        u32 version;
        bool flags, steps, side_word, stream_b, names, snapshot;
    };
    const Case cases[] = {
        {9, true, true, true, true, true, true},    {12, true, true, true, true, true, true},  // newer: read as 9
        {8, true, true, true, true, true, true},    {7, true, true, true, true, true, false},
        {6, true, true, true, true, true, true},    {5, true, true, true, true, false, true},
        {4, true, true, true, false, false, true},  {3, true, true, false, false, false, true},
        {2, true, false, false, false, false, true}, {1, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        std::vector<u8> s(saved.begin(), saved.begin() + common);
        s[0] = static_cast<u8>(c.version);
        const auto word = [&](u32 v) {
            for (u32 i = 0; i < 4; ++i) s.push_back(static_cast<u8>(v >> (8 * i)));
        };
        word(100), word(101), word(102);
        if (c.flags) {
            s.push_back(1), s.push_back(1);
            if (c.version >= 9) s.push_back(0);
            word(103), word(104);
        }
        if (c.steps) word(105);
        if (c.side_word) word(106);
        if (c.stream_b) word(107), s.push_back(1);
        if (c.names) word(108), word(109);
        if (c.snapshot) word(110), word(111);
        const u32 b = node(5001);
        for (u32 i = 0; i < 12; ++i) wr32(b + fields[i], 7);
        put_bytes(BUF, s.data(), static_cast<u32>(s.size()));
        stream_test::make_memstream(MS, BUF, static_cast<u32>(s.size()), true);
        gcall<entry::link_node_logic_state_read>(ctx, b, MS);
        EXPECT_EQ(get(MS, memstream::position), s.size()) << c.version;
        EXPECT_EQ(get(b, second_id), 102u) << c.version;
        EXPECT_EQ(get(b, owner_id), c.flags ? 103u : 7u) << c.version;
        EXPECT_EQ(get(b, step_amount), c.steps ? 105u : 7u) << c.version;
        EXPECT_EQ(get(b, side), c.side_word ? 106u : 7u) << c.version;
        EXPECT_EQ(get(b, state_word_b), c.stream_b ? 107u : 7u) << c.version;
        EXPECT_EQ(get(b, name_group), c.names ? 109u : 7u) << c.version;
        EXPECT_EQ(rd32(b + snapshot_2 + 8), c.snapshot ? 111u : 7u) << c.version;
        if (c.flags) {
            EXPECT_EQ(get(b, side_flag_0), 1u) << c.version;
            EXPECT_EQ(get(b, side_flag_1), c.version >= 9 ? 0u : 1u) << "one saved flag serves both sides before 9";
        }
        drop(b);
    }
    // Version 9 read back gives every field.
    const u32 b = node(5001);
    put_bytes(BUF, saved.data(), static_cast<u32>(saved.size()));
    stream_test::make_memstream(MS, BUF, static_cast<u32>(saved.size()), true);
    gcall<entry::link_node_logic_state_read>(ctx, b, MS);
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rd32(b + fields[i]), 100 + i) << i;
    EXPECT_EQ(get(b, flag_byte), 1u);
    EXPECT_EQ(get(b, side_flag_0), 0u);
    EXPECT_EQ(get(b, side_flag_1), 1u);
    EXPECT_EQ(get(b, state_byte), 1u);
    drop(b);
    drop(a);
}

TEST_F(LinkNodeLogicTest, OwnersGiveTeamSideAndCaps) {
    const u32 n = node(5000);
    owner(0, 1, 5000);  // team 1, this node is its home
    const u32 other = owner(1, 0);
    EXPECT_EQ(gcall<entry::link_node_logic_set_owner>(ctx, n, 6001u), 0u);
    EXPECT_EQ(get(n, rsim::team), 0u);
    EXPECT_EQ(gcall<entry::link_node_logic_set_owner>(ctx, n, 7777u), 4u) << "no live owner: no team";
    EXPECT_EQ(gcall<entry::link_node_logic_owner_side>(ctx, n), 2u);
    EXPECT_EQ(gcall<entry::link_node_logic_cap>(ctx, n), 50u) << "the standard cap without an owner";

    // Side 0 rebinds to the owner whose team is on side 0; a side no owner serves changes nothing.
    set(n, side, 0u);
    gcall<entry::link_node_logic_rebind_owner>(ctx, n);
    EXPECT_EQ(get(n, owner_id), 6001u);
    EXPECT_EQ(gcall<entry::owner_logic_for_side>(ctx, 0u), other);
    std::erase(owners_, other);
    gcall<entry::team_account_delete>(ctx, other);
    gcall<entry::link_node_logic_rebind_owner>(ctx, n);
    EXPECT_EQ(get(n, owner_id), 6001u);
    set(n, side, 2u);
    gcall<entry::link_node_logic_rebind_owner>(ctx, n);
    EXPECT_EQ(get(n, owner_id), OBJECT_ID_NONE);

    // Caps by the owner's highest capacity tier (its integer value, not its kind); the home node
    // gets the home setting even with tiers.
    const u32 third = owner(2, 1);
    gcall<entry::link_node_logic_assign>(ctx, n, 6002u, 12u);
    EXPECT_EQ(get(n, value), 12);
    EXPECT_EQ(gcall<entry::link_node_logic_owner_side>(ctx, n), 1u);
    EXPECT_EQ(gcall<entry::link_node_logic_cap>(ctx, n), 60u) << "the first tier comes with the account";
    buy_tier(third, 2);
    EXPECT_EQ(gcall<entry::link_node_logic_cap>(ctx, n), 70u);
    buy_tier(third, 3);
    EXPECT_EQ(gcall<entry::link_node_logic_cap>(ctx, n), 80u);
    buy_tier(owners_[0], 2);
    buy_tier(owners_[0], 3);
    gcall<entry::link_node_logic_set_owner>(ctx, n, 6000u);
    EXPECT_EQ(gcall<entry::link_node_logic_cap>(ctx, n), 150u);
    EXPECT_EQ(gcall<entry::owner_home_value>(ctx), 150u);
    EXPECT_EQ(gcall<entry::link_node_logic_step_limit>(ctx, n), 30u);

    set(n, side_flag_0, u8{1});
    set(n, side_flag_1, u8{0});
    EXPECT_EQ(gcall<entry::link_node_logic_side_flag>(ctx, n, 0u), 1u);
    EXPECT_EQ(gcall<entry::link_node_logic_side_flag>(ctx, n, 1u), 0u);
    set(n, side_flag_1, u8{1});
    EXPECT_EQ(gcall<entry::link_node_logic_side_flag>(ctx, n, 2u), 0u);
    EXPECT_EQ(gcall<entry::link_node_logic_side_flag>(ctx, n, 3u), 0u);
    drop(n);
}

TEST_F(LinkNodeLogicTest, AdditionsRespectTheMinimumTheCapAndTheStepLimit) {
    const u32 n = node(5000);
    owner(0, 1);  // its first tier caps at 60
    struct Case {
        u32 owner;
        i32 value, amount;
        u32 step;
        bool can_add, can_add_step;
    };
    const Case cases[] = {
        {6000, 5, 4, 0, false, false},           // 9 is below the minimum 10
        {6000, 5, 5, 0, true, true},             // 10 reaches it
        {6000, 55, 5, 0, true, true},            // 60 is the cap
        {6000, 55, 6, 0, false, false},          // 61 is past it
        {999, 5, 5, 0, false, false},            // no owner: never
        {6000, 5, 6, 25, true, false},           // a step of 25 + 6 passes the limit 30
        {6000, 5, 5, 25, true, true},            // 25 + 5 reaches it
        {6000, 0x7FFFFFF0, 0x20, 0, false, false},  // the sum wraps to a negative value
        {6000, 20, -10, 0, true, false},         // a negative amount is a huge step (unsigned)
    };
    for (const Case& c : cases) {
        set(n, owner_id, c.owner);
        set(n, value, c.value);
        set(n, step_amount, c.step);
        const u32 amount = static_cast<u32>(c.amount);
        EXPECT_EQ(gcall<entry::link_node_logic_can_add>(ctx, n, amount) != 0, c.can_add) << c.value << " + " << c.amount;
        EXPECT_EQ(gcall<entry::link_node_logic_can_add_step>(ctx, n, amount) != 0, c.can_add_step) << c.value << " + " << c.amount;
    }
    drop(n);
}

TEST_F(LinkNodeLogicTest, SnapshotsLinksAndEvents) {
    const u32 a = node(5000), b = node(5001);
    owner(0, 1);
    gcall<entry::link_node_logic_assign>(ctx, a, 6000u, 40u);
    set(b, value, 3);
    gcall<entry::link_node_logic_snapshot_all>(ctx, 1u);
    EXPECT_EQ(rd32(a + snapshot_1), 1u);
    EXPECT_EQ(rd32(a + snapshot_1 + 4), 40u);
    EXPECT_EQ(rd32(b + snapshot_1), 2u) << "no owner: side 2";
    EXPECT_EQ(rd32(b + snapshot_1 + 4), 3u);
    EXPECT_EQ(rd32(a + snapshot_2 + 4), 0u);
    gcall<entry::link_node_logic_snapshot_all>(ctx, 3u);  // fills nothing
    EXPECT_EQ(rd32(a + snapshot_2 + 4), 0u);
    gcall<entry::link_node_logic_snapshot_copy_all>(ctx);
    EXPECT_EQ(rd32(a + snapshot_2 + 4), 40u);
    EXPECT_EQ(rd32(b + snapshot_2), 2u);
    gcall<entry::link_node_logic_snapshot_fill>(ctx, a, 0u);  // no snapshot given: nothing

    // Links that end at the node, as the links' logic side files them.
    EXPECT_EQ(gcall<entry::link_node_logic_find_link>(ctx, a, 5001u), OBJECT_ID_NONE);
    for (u32 k = 0; k < 2; ++k) {
        const u32 l = LINKS + 0x100 * k;
        guest_fill(l, 0, 0x100);
        set(l, oroot::id, 7000 + k);
        set(l, nllogic::end_a, k == 0 ? 5000u : 5002u);
        set(l, nllogic::end_b, k == 0 ? 5001u : 5000u);
        id_table_insert(ctx, a + links, l, Flavour::game);
    }
    EXPECT_EQ(gcall<entry::link_node_logic_find_link>(ctx, a, 5001u), 7000u);
    EXPECT_EQ(gcall<entry::link_node_logic_find_link>(ctx, a, 5002u), 7001u);
    EXPECT_EQ(gcall<entry::link_node_logic_find_link>(ctx, a, 5003u), OBJECT_ID_NONE);
    EXPECT_EQ(get(a + links, idtab::walks), 0u);

    // Opening a pair makes the node the active one; the first pair's close ends that, the
    // second pair's does not, and a close with no live active node changes nothing.
    gcall<entry::link_node_logic_event_open_a>(ctx, a);
    EXPECT_EQ(entry::active_link_node_id.get(), 5000u);
    gcall<entry::link_node_logic_active_close_a>(ctx);
    gcall<entry::link_node_logic_active_close_a>(ctx);
    EXPECT_EQ(entry::active_link_node_id.get(), OBJECT_ID_NONE);
    gcall<entry::link_node_logic_event_open_b>(ctx, b);
    gcall<entry::link_node_logic_active_close_b>(ctx);
    gcall<entry::link_node_logic_active_close_b>(ctx);
    EXPECT_EQ(entry::active_link_node_id.get(), 5001u);
    drop(b);
    gcall<entry::link_node_logic_active_close_b>(ctx);
    EXPECT_EQ(entry::active_link_node_id.get(), 5001u);
    gcall<entry::link_node_logic_active_close_a>(ctx);
    EXPECT_EQ(entry::active_link_node_id.get(), OBJECT_ID_NONE);
    drop(a);
}
}  // namespace
}  // namespace replicated_graph_link_node_logic_unit_test
