// The two roots of the networked classes: the world-side root's construction and its message
// entry (gate first, then the root's state kinds), and the logic-side root's construction into
// its id table, its destructor's hand-back of a shared body, its messages, its state stream
// against each version's rules, its raw record, and the pose record, schema and pose messages.
#include <cstring>
#include <string>
#include <vector>

#include "game/animation/skeletal/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "tests/engine/stream_fixture.h"
#include "tests/gameobjects/model/light_session.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_base_replicated_base_unit_test {
namespace {

constexpr u32 S = 0x09AC0000u;
// Tables of the test's logic-side class: its own, its simulation part's, its game object's, the
// construction table of all three and the simulation part's own pair; then the world object's.
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, CTAB = S + 0x1600, SIM_CTAB = S + 0x1610, WVT = S + 0x1800;
constexpr u32 RVT = S + 0x1A00;  // a derived class's table for the world-side root
constexpr u32 FN = S + 0x2000;
constexpr u32 M_USE = FN, M_ON112 = FN + 0x10, M_CREATE_BODY = FN + 0x20, M_POSITION = FN + 0x30, M_ROTATION = FN + 0x40,
              M_ACTIVE = FN + 0x50, M_NOOP = FN + 0x60, M_REMOVE = FN + 0x70, M_ROOT_STATE = FN + 0x80, M_VIEW = FN + 0x90,
              M_DESC = FN + 0xA0;
constexpr u32 POS = S + 0x2800, ROT = S + 0x2840, MSG = S + 0x2900, PAY = S + 0x2940, OUT = S + 0x2980, CURSOR = S + 0x29C0;
constexpr u32 A = S + 0x3000, B = S + 0x3200, WORLD = S + 0x3400, RO = S + 0x3600, RECORD = S + 0x3800;
constexpr u32 MS = S + 0x3A00, BUF = S + 0x4000;
// The test class: its own 32 bytes, the simulation part, then the game object.
constexpr u32 SIM_AT = rsim::size, ROOT_AT = SIM_AT + simo::size, OBJ_SIZE = ROOT_AT + 64;
constexpr u32 WORLD_ROOT_AT = 64;

std::vector<std::string> g_log;
u32 g_active = 1;

class ReplicatedBaseTest : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        g_log.clear();
        g_active = 1;
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        entry::stream_pad_byte.set(0xAB);
        // The class's tables: where its parts lie and the operations the base calls.
        put_word(VT - 12, SIM_AT);
        put_word(VT - 16, ROOT_AT);
        put_word(VT + 0x08, M_USE);
        // The reaction to kind 112 sits where this test's table puts it (the image's table gives it).
        entry::replicated_sim_request_slot.set(0x2C);
        put_word(VT + entry::replicated_sim_request_slot.get(), M_ON112);
        put_word(VT + 0x68, M_CREATE_BODY);
        put_word(SVT - 12, ROOT_AT - SIM_AT);
        for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(SVT + slot, M_NOOP);
        put_word(SVT + 0x14, M_POSITION);
        put_word(SVT + 0x18, M_ROTATION);
        put_word(GVT + 0x3C, M_ACTIVE);
        put_words(CTAB, {VT, SVT, GVT});
        put_words(SIM_CTAB, {SVT, GVT});
        register_double(M_USE, [](CpuContext& c, u32) { g_log.push_back("use " + std::to_string(c.a1() - PAY)); });
        register_double(M_ON112, [](CpuContext& c, u32) { g_log.push_back("112 " + std::to_string(c.a1()) + " " + std::to_string(c.a2())); });
        register_double(M_CREATE_BODY, [](CpuContext&, u32) { g_log.push_back("create body"); });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        register_double(M_ACTIVE, [](CpuContext& c, u32) { c.v0() = g_active; });
        register_double(M_NOOP, [](CpuContext&, u32) {});
        register_double(M_DESC, [](CpuContext& c, u32) { c.v0() = 1; });
        for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 1.0f + static_cast<float>(i));
        const float rot[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};  // a half turn about z
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, rot[i]);
        // The simulation part's image table of message cases: labels inside the image's handler.
        image_case_table_put(entry::sim_object_message_cases, 154);
    }
    void TearDown() override {
        gcall<entry::world_object_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        StreamFixture::TearDown();
    }
    // A logic-side object: its game object and simulation part first, as a derived class builds them.
    void make(u32 at, u32 id, bool removing = false) {
        guest_fill(at, 0, OBJ_SIZE);
        gcall<entry::object_root_ctor>(ctx, at + ROOT_AT);
        set(at + ROOT_AT, oroot::id, id);
        if (removing) set(at + ROOT_AT, oroot::flags, get(at + ROOT_AT, oroot::flags) | oroot::REMOVING);
        gcall<entry::sim_object_ctor>(ctx, at + SIM_AT, SIM_CTAB, 0xFFFFFFFFu);
        gcall<entry::replicated_sim_ctor>(ctx, at, CTAB, OBJECT_ID_NONE);
    }
    u32 find(u32 id) { return id_table_find(entry::replicated_objects_by_id, id, false, rsim::TABLE_FLAVOUR); }
    // A world object of the id whose body word is `body`, in the world objects' table.
    void world(u32 id, u32 body) {
        guest_fill(WORLD, 0, 0x100);
        put_word(WORLD, WVT);
        put_word(WVT - 16, WORLD_ROOT_AT);
        put_word(WORLD + 40, body);
        set(WORLD + WORLD_ROOT_AT, oroot::id, id);
        // A world object with a body description drives itself by its own body.
        put_word(WVT + wobj::vslot::body_description.bytes, M_DESC);
        id_table_insert(ctx, entry::object_id_table, WORLD, Flavour::id_vbase);
    }
    u32 message(u32 kind, u32 size, std::initializer_list<u8> bytes = {}, u32 sender = 0) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, static_cast<u16>(kind));
        set(MSG, netmsg::id, sender);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
        guest_fill(PAY, 0, 64);
        u32 i = 0;
        for (const u8 b : bytes) wr8(PAY + i++, b);
        return MSG;
    }
    u32 handle(u32 obj, u32 m) { return gcall<entry::object_handle_message>(ctx, obj, m); }
    u8 flags(u32 obj) { return get(obj, rsim::flags); }
};

// ---- the world-side root -----------------------------------------------------------------------

TEST_F(ReplicatedBaseTest, WorldRootStartsWithAnOpenGateAndRoutesMessagesThroughIt) {
    guest_fill(RO, 0xCC, robj::size);
    gcall<entry::replicated_base_ctor>(ctx, RO, 1234u);
    EXPECT_EQ(get(RO, oroot::vtable), entry::replicated_object_vtable);
    EXPECT_EQ(get(RO, oroot::id), OBJECT_ID_NONE) << "the root starts without an id";
    EXPECT_EQ(get(RO, oroot::flags) & 0xFFFFFu, oroot::ACTIVE);
    const u32 gate = RO + robj::GATE_AT;
    EXPECT_EQ(get(gate, rgate::vtable), entry::replica_gate_vtable);
    EXPECT_EQ(get(gate, rgate::owner), RO);
    EXPECT_EQ(get(gate, rgate::enabled), 1u);
    EXPECT_EQ(get(gate, rgate::body_flag), 0u);
    EXPECT_EQ(get(gate, rgate::membership), 0u);

    // A derived class's table (the root's removal and state-change operations). The gate's class
    // table holds the image's entries of its open and close operations; closing asks the HUD's
    // lists, each made by its file's start, whether the owner stands in them.
    put_word(RO, RVT);
    put_word(RVT + 0x08, M_REMOVE);
    for (const u32 slot : {0x1Cu, 0x20u, 0x24u, 0x28u}) put_word(RVT + slot, M_ROOT_STATE);
    register_double(M_REMOVE, [](CpuContext&, u32) { g_log.push_back("remove"); });
    register_double(M_ROOT_STATE, [](CpuContext&, u32) { g_log.push_back("state"); });
    image_table_put(entry::replica_gate_vtable + 0x0C, {(u32)replica_gate_filter_label::at_08AD7F88,
                                                        (u32)replica_gate_filter_label::at_08AD8508});
    gcall<entry::marker_file_init_ctor>(ctx);
    gcall<entry::radar_file_init_ctor>(ctx);
    gcall<entry::post_file_init_ctor>(ctx);
    struct Case {
        u32 kind, taken;
        std::vector<std::string> log;
        u8 open_after;
    };
    const Case cases[] = {
        {0x8098, 1, {}, 0},          // closes
        {1, 1, {}, 0},               // swallowed
        {3, 1, {}, 0},               // swallowed: the state bit stays
        {2, 1, {"remove"}, 0},       // always reaches the root
        {0x8097, 1, {}, 1},          // opens
        {3, 1, {"state"}, 1},
        {1, 0, {}, 1},
    };
    for (const Case& c : cases) {
        g_log.clear();
        EXPECT_EQ(gcall<entry::replicated_dispatch_message>(ctx, RO, message(c.kind, 0)), c.taken) << c.kind;
        EXPECT_EQ(g_log, c.log) << c.kind;
        EXPECT_EQ(get(gate, rgate::enabled), c.open_after) << c.kind;
    }
    g_log.clear();
    EXPECT_EQ(gcall<entry::replicated_dispatch_message>(ctx, RO, 0u), 0u);
    EXPECT_TRUE(g_log.empty()) << "no message: nothing is read";
}

// ---- the logic-side root: construction and destruction -------------------------------------

TEST_F(ReplicatedBaseTest, ConstructionFillsTheFieldsAndJoinsTheTableOnce) {
    make(A, 5000);
    EXPECT_EQ(get(A, rsim::vtable), VT);
    EXPECT_EQ(get(A + SIM_AT, simo::vtable), SVT);
    EXPECT_EQ(get(A + ROOT_AT, oroot::vtable), GVT);
    EXPECT_EQ(get(A, rsim::team), rsim::TEAM_NONE);
    EXPECT_EQ(get(A, rsim::link_a), OBJECT_ID_NONE);
    EXPECT_EQ(get(A, rsim::link_b), OBJECT_ID_NONE);
    EXPECT_EQ(get(A, rsim::fire_links_on_death), 1u);
    EXPECT_EQ(flags(A), rsim::GATE_FLAG);
    EXPECT_EQ(get(A, rsim::pose_sent), 0u);
    EXPECT_EQ(find(5000), A);

    make(B, 5000);  // the same id: not a second time
    EXPECT_EQ(find(5000), A);
    EXPECT_EQ(get(entry::replicated_objects_by_id, idtab::count), 1u);
    gcall<entry::replicated_sim_dtor_base>(ctx, B, CTAB);
    EXPECT_EQ(find(5000), A) << "destroying the other one leaves A's node";
    gcall<entry::replicated_sim_dtor_base>(ctx, A, CTAB);
    EXPECT_EQ(get(entry::replicated_objects_by_id, idtab::count), 0u);

    make(A, OBJECT_ID_NONE);  // no id yet: in the table all the same
    make(B, 5001, true);      // being removed: not in the table
    EXPECT_EQ(get(entry::replicated_objects_by_id, idtab::count), 1u);
    EXPECT_EQ(find(5001), 0u);
}

TEST_F(ReplicatedBaseTest, DestroyingTheSharerOfABodyTakesItFromTheWorldObject) {
    for (const bool shared : {true, false}) {
        make(A, 5002);
        set(A + SIM_AT, simo::handle, 0x0A000000u);
        world(5002, shared ? 0x0A000000u : 0x0A000100u);
        gcall<entry::replicated_sim_dtor_base>(ctx, A, CTAB);
        EXPECT_EQ(rd32(WORLD + 40), shared ? 0u : 0x0A000100u) << shared;
        EXPECT_EQ(find(5002), 0u);
        id_table_remove(ctx, entry::object_id_table, WORLD, Flavour::id_vbase);
    }
}

TEST_F(ReplicatedBaseTest, FrameStepMakesABodyWhenThereIsNone) {
    make(A, 5003);
    gcall<entry::replicated_update_base>(ctx, A);
    EXPECT_EQ(g_log, std::vector<std::string>{"create body"});
    g_log.clear();
    set(A + SIM_AT, simo::handle, 0x0A000000u);
    gcall<entry::replicated_update_base>(ctx, A);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(gcall<entry::replicated_sim_category>(ctx, A), 0u);
    set(A + SIM_AT, simo::handle, 0u);
}

// ---- messages ----------------------------------------------------------------------------------

TEST_F(ReplicatedBaseTest, MessagesTakeTheirPayloadOnlyWhenItIsThere) {
    make(A, 5004);
    entry::use_range.set(5.0f);  // the image's value; no requester is known here anyway
    struct Case {
        const char* what;
        u32 kind, size;
        std::vector<u8> bytes;
        u32 taken;
        u8 flags_after;
        std::vector<std::string> log;
    };
    const u8 G = rsim::GATE_FLAG;
    const Case cases[] = {
        {"use without payload", 0x8001, 0, {}, 1, G, {}},
        {"use with a short payload", 0x8001, 8, {}, 1, G, {}},
        {"use", 0x8001, 32, {}, 1, G, {"use 0"}},
        {"open-to flags", 0x8019, 2, {1, 0}, 1, static_cast<u8>(G | rsim::OPEN_TO_B), {}},
        {"open-to flags, short", 0x8019, 1, {0}, 1, static_cast<u8>(G | rsim::OPEN_TO_B), {}},
        {"gate flag off", 0x803d, 1, {0}, 1, rsim::OPEN_TO_B, {}},
        {"request", 112, 0, {}, 1, rsim::OPEN_TO_B, {"112 77 0"}},
        {"ignored", 63, 0, {}, 1, rsim::OPEN_TO_B, {}},
        {"use request from nobody known", 0x80bd, 32, {}, 1, rsim::OPEN_TO_B, {}},
        {"use request, short", 0x80bd, 28, {}, 1, rsim::OPEN_TO_B, {}},
    };
    for (const Case& c : cases) {
        g_log.clear();
        guest_fill(PAY, 0, 64);
        const u32 m = message(c.kind, c.size, {}, 77);
        for (u32 i = 0; i < c.bytes.size(); ++i) wr8(PAY + i, c.bytes[i]);
        EXPECT_EQ(handle(A, m), c.taken) << c.what;
        EXPECT_EQ(flags(A), c.flags_after) << c.what;
        EXPECT_EQ(g_log, c.log) << c.what;
    }
    // Other kinds go to the simulation part, whose image table holds no routine of ours for kind 40.
    EXPECT_EQ(fatal_message_of([&] { handle(A, message(40, 0, {}, 77)); }),
              image_case_fatal(entry::sim_object_message_cases, "sim_object_message_cases", 40, "sim_object_handle_message"));
    EXPECT_EQ(flags(A), rsim::OPEN_TO_B);
    set(A + SIM_AT, simo::state, simo::STATE_MESSAGE);
    handle(A, message(0x8037, 0));
    EXPECT_EQ(get(A + SIM_AT, simo::state), 0u) << "no more damage";
    EXPECT_EQ(handle(A, 0u), 0u);
    // Until the image gives the reaction's slot, kind 112 stops there, naming it.
    guest_constant_mark_unknown(entry::replicated_sim_request_slot);
    g_log.clear();
    EXPECT_EQ(fatal_message_of([&] { handle(A, message(112, 0, {}, 77)); }), "constant: replicated_sim_request_slot is read, but its value in the game image is not known yet");
    EXPECT_TRUE(g_log.empty());
}

TEST_F(ReplicatedBaseTest, BodyMessagesWithoutABodyLeaveItDisabled) {
    make(A, 5005);
    set(A, rsim::flags, static_cast<u8>(rsim::GATE_FLAG | rsim::BODY_WAS_ENABLED));
    EXPECT_EQ(handle(A, message(27, 0)), 1u);
    EXPECT_EQ(flags(A) & rsim::BODY_WAS_ENABLED, 0u);
    EXPECT_NE(get(A + SIM_AT, simo::flags) & simo::BODY_OFF, 0u);
    // Kind 28 reaches the simulation part's table too, where its word is no routine of ours.
    EXPECT_EQ(fatal_message_of([&] { handle(A, message(28, 0)); }),
              image_case_fatal(entry::sim_object_message_cases, "sim_object_message_cases", 28, "sim_object_handle_message"));
    EXPECT_NE(get(A + SIM_AT, simo::flags) & simo::BODY_OFF, 0u);
}

// ---- state stream and raw record ---------------------------------------------------------------

class ReplicatedStateTest : public ReplicatedBaseTest {
protected:
    void fill(u32 obj) {
        set(obj, rsim::flags, static_cast<u8>(rsim::OPEN_TO_A | rsim::OPEN_TO_C | rsim::PROPERTY_DAMAGE_ONLY | rsim::ATTACKER_CHECK));
        set(obj, rsim::link_a, 4001u);
        set(obj, rsim::item, 0x1111u);
        set(obj, rsim::group, 0x2222u);
        set(obj, rsim::team, 1u);
        set(obj, rsim::category, 7u);
        set(obj, rsim::link_b, 4002u);
        set(obj + SIM_AT, simo::health, 30.0f);
        set(obj + SIM_AT, simo::health_max, 50.0f);
    }
    // The simulation part's own state of `obj`, as bytes.
    std::vector<u8> sim_state(u32 obj) {
        stream_test::make_memstream(MS, BUF, 0x400);
        gcall<entry::sim_object_write_state>(ctx, obj + SIM_AT, MS);
        return stream_test::bytes_at(BUF, get(MS, memstream::position));
    }
    void read(u32 obj, const std::vector<u8>& bytes) {
        put_bytes(BUF, bytes.data(), static_cast<u32>(bytes.size()));
        stream_test::make_memstream(MS, BUF, static_cast<u32>(bytes.size()), true);
        gcall<entry::object_read_state>(ctx, obj, MS);
        EXPECT_EQ(get(MS, memstream::position), bytes.size()) << "every byte read";
    }
};
void put32(std::vector<u8>& v, u32 w) {
    for (u32 i = 0; i < 4; ++i) v.push_back(static_cast<u8>(w >> (8 * i)));
}

TEST_F(ReplicatedStateTest, Version19ComesBackWholeWithTheLinksAligned) {
    make(A, 5010);
    make(B, 5011);
    fill(A);
    for (u32 lead = 0; lead < 4; ++lead) {
        // Bytes already in the stream move where the padding ends.
        stream_test::make_memstream(MS, BUF, 0x400);
        for (u32 i = 0; i < lead; ++i) gcall<entry::stream_write_u8>(ctx, MS, 0u);
        gcall<entry::object_write_state>(ctx, A, MS);
        const u32 end = get(MS, memstream::position);
        EXPECT_EQ((end - 24) % 4, 0u) << "link A starts on a multiple of 4: " << lead;
        EXPECT_EQ(rd32(BUF + end - 24), 4001u) << lead;
        EXPECT_EQ(rd32(BUF + lead), REPLICATED_STATE_VERSION);
        const std::vector<u8> all = stream_test::bytes_at(BUF + lead, end - lead);
        // Read back with the same lead in front.
        std::vector<u8> with_lead(lead, 0);
        with_lead.insert(with_lead.end(), all.begin(), all.end());
        put_bytes(BUF, with_lead.data(), static_cast<u32>(with_lead.size()));
        stream_test::make_memstream(MS, BUF, static_cast<u32>(with_lead.size()), true);
        for (u32 i = 0; i < lead; ++i) gcall<entry::stream_read_u8>(ctx, MS, OUT);
        gcall<entry::object_read_state>(ctx, B, MS);
        EXPECT_EQ(get(MS, memstream::position), with_lead.size()) << lead;
        EXPECT_EQ(flags(B), flags(A)) << lead;
        for (const u32 off : {rsim::link_a.offset, rsim::item.offset, rsim::group.offset, rsim::team.offset, rsim::category.offset,
                              rsim::link_b.offset})
            EXPECT_EQ(rd32(B + off), rd32(A + off)) << lead << " " << off;
    }
}

TEST_F(ReplicatedStateTest, OlderVersionsFollowTheirRules) {
    make(A, 5012);
    make(B, 5013);
    fill(A);
    const std::vector<u8> sim = sim_state(A);
    // Legacy flag word: bit 0 body was on, bit 1 state, bit 2 B, bit 3 A, bit 5 typed damage,
    // bit 6 gate, bit 7 C, bit 8 property damage.
    constexpr u32 L = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 7) | (1u << 8);  // no gate bit
    struct Case {
        u32 version;
        u8 flags_before, flags_after;
        float health_max;  // read when 5 to 11
        bool state_bit_set;  // 1 to 8: the legacy word's bit 1
    };
    const u8 AC = rsim::ATTACKER_CHECK, G = rsim::GATE_FLAG;
    const Case cases[] = {
        {16, AC, static_cast<u8>(rsim::OPEN_TO_B | rsim::TYPED_DAMAGE_ONLY | rsim::OPEN_TO_C | rsim::PROPERTY_DAMAGE_ONLY | AC), 50.0f, false},
        {12, AC, static_cast<u8>(rsim::OPEN_TO_B | rsim::TYPED_DAMAGE_ONLY | G | AC), 50.0f, false},
        {17, 0xFF, 0xFF, 50.0f, false},
        {18, 0, static_cast<u8>(0xFF & ~AC), 50.0f, false},
        {7, 0, static_cast<u8>(rsim::OPEN_TO_B | G), 42.0f, true},
    };
    for (const Case& c : cases) {
        std::vector<u8> v;
        put32(v, c.version);
        v.insert(v.end(), sim.begin(), sim.end());
        if (c.version < 17) {
            put32(v, L);
        } else {
            v.push_back(0xFF);
            while (v.size() % 4 != 0) v.push_back(0xAB);
        }
        put32(v, 4001);  // link A
        put32(v, 0x1111);
        put32(v, 0x2222);
        if (c.version >= 5 && c.version <= 11) {
            const float h = 42.0f;
            u32 bits;
            std::memcpy(&bits, &h, 4);
            put32(v, bits);
        }
        if (c.version >= 5 && c.version <= 10) {
            put32(v, 0);     // gate block marker
            put32(v, 0x21);  // its game-type mask
        }
        put32(v, 3);  // team
        if (c.version >= 10) put32(v, 7);
        if (c.version >= 15) put32(v, 4002);
        set(B, rsim::flags, c.flags_before);
        set(B, rsim::category, 0u);
        set(B, rsim::link_b, OBJECT_ID_NONE);
        set(B + ROOT_AT, oroot::flags, get(B + ROOT_AT, oroot::flags) | oroot::STATE_INIT);
        read(B, v);
        EXPECT_EQ(flags(B), c.flags_after) << c.version;
        EXPECT_EQ(get(B, rsim::link_a), 4001u) << c.version;
        EXPECT_EQ(get(B, rsim::team), 3u) << c.version;
        EXPECT_EQ(get(B, rsim::category), c.version >= 10 ? 7u : 0u) << c.version;
        EXPECT_EQ(get(B, rsim::link_b), c.version >= 15 ? 4002u : OBJECT_ID_NONE) << c.version;
        EXPECT_EQ(get(B + SIM_AT, simo::health_max), c.health_max) << c.version;
        const u32 root_flags = get(B + ROOT_AT, oroot::flags);
        if (c.version <= 8) {
            EXPECT_EQ((root_flags & oroot::STATE_ON) != 0, c.state_bit_set) << c.version;
            EXPECT_EQ(root_flags & oroot::STATE_INIT, 0u) << c.version;
            EXPECT_EQ(get(B + ROOT_AT + GAME_OBJECT_GATE_AT, tgate::type_mask), 0x21u) << c.version;
        }
    }
}

TEST_F(ReplicatedStateTest, ANewerVersionIsReadAsTheNewestAndNoted) {
    make(A, 5014);
    make(B, 5015);
    fill(A);
    log_capture_start();
    stream_test::make_memstream(MS, BUF, 0x400);
    gcall<entry::object_write_state>(ctx, A, MS);
    std::vector<u8> v = stream_test::bytes_at(BUF, get(MS, memstream::position));
    v[0] = 20;
    read(B, v);
    EXPECT_EQ(get(B, rsim::link_b), 4002u);
    EXPECT_TRUE(log_contains("version 20 is newer"));
}

TEST_F(ReplicatedStateTest, RawRecordOfVersion19) {
    make(A, 5016);
    make(B, 5017);
    fill(A);
    set(A, rsim::flags, static_cast<u8>(rsim::BODY_WAS_ENABLED | rsim::OPEN_TO_B | rsim::TYPED_DAMAGE_ONLY));
    const u32 sim_size = gcall<entry::sim_object_state_size>(ctx, A + SIM_AT);
    put_word(CURSOR, BUF);
    gcall<entry::replicated_sim_record_write>(ctx, A, CURSOR);
    EXPECT_EQ(rd32(CURSOR), BUF + 4 + sim_size + 20);
    EXPECT_EQ(gcall<entry::replicated_sim_record_size>(ctx, A), rd32(CURSOR) - BUF) << "the size answer is what the writer wrote";
    EXPECT_EQ(rd32(BUF), REPLICATED_STATE_VERSION);
    EXPECT_EQ(rd32(BUF + 4 + sim_size), 0x5u) << "legacy word: body was on, B";

    set(B, rsim::flags, static_cast<u8>(rsim::TYPED_DAMAGE_ONLY | rsim::ATTACKER_CHECK));
    set(B, rsim::category, 9u);
    put_word(CURSOR, BUF);
    gcall<entry::replicated_sim_record_read>(ctx, B, CURSOR);
    EXPECT_EQ(rd32(CURSOR), BUF + 4 + sim_size + 20);
    EXPECT_EQ(flags(B), static_cast<u8>(rsim::BODY_WAS_ENABLED | rsim::OPEN_TO_B | rsim::ATTACKER_CHECK))
        << "typed damage cleared, the others not carried stay";
    for (const u32 off : {rsim::link_a.offset, rsim::item.offset, rsim::group.offset, rsim::team.offset}) EXPECT_EQ(rd32(B + off), rd32(A + off));
    EXPECT_EQ(get(B, rsim::category), 9u);
}

// ---- pose record, schema and pose messages -------------------------------------------------

TEST_F(ReplicatedStateTest, PoseRecordMatchesItsLayout) {
    make(A, 5020);
    fill(A);
    set(A, rsim::flags, static_cast<u8>(rsim::OPEN_TO_B | rsim::OPEN_TO_C | rsim::GATE_FLAG));
    const u32 sim = A + SIM_AT;
    set(sim, simo::def_key, 11u);
    set(sim, simo::timer_on, 5u);
    set(sim, simo::timer_mode, 3u);
    set(sim, simo::timer_elapsed, 1.5f);
    set(sim, simo::timer_length, 9.0f);
    set(sim, simo::flags, 0x2200u);
    set(sim, simo::partner, 77u);
    set(sim, simo::partner_word, 0x1234u);
    set(sim, simo::level_byte, u8{5});
    guest_fill(RECORD, 0xEE, pose::size);
    gcall<entry::object_pose_capture>(ctx, RECORD, A);
    // struct.pack('<4f3ffIIiffIIIhBBIIIfIII', 0,0,1,0, 1,2,3, 30, 11, 5, 3, 1.5, 9, 0x2200, 77,
    //             0x1234, 100, 5, 0xEE, 4001, 0x1111, 0x2222, 50, 1, 7, 0xEEEEEEFB)
    const std::vector<u8> golden = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,
        0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0xF0, 0x41, 0x0B, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x10, 0x41, 0x00, 0x22, 0x00, 0x00, 0x4D, 0x00, 0x00, 0x00,
        0x34, 0x12, 0x00, 0x00, 0x64, 0x00, 0x05, 0xEE, 0xA1, 0x0F, 0x00, 0x00, 0x11, 0x11, 0x00, 0x00, 0x22, 0x22, 0x00, 0x00,
        0x00, 0x00, 0x48, 0x42, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0xFB, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(stream_test::bytes_at(RECORD, pose::size), golden);
    EXPECT_EQ(get(A, rsim::pose_sent), 1u);

    // In a network session the health goes as a share of the maximum; with no maximum, as the
    // maximum itself.
    entry::net_session_networked.set(1);
    gcall<entry::object_pose_capture>(ctx, RECORD, A);
    EXPECT_EQ(get(RECORD, pose::health), 0.6f);
    set(sim, simo::health_max, 0.0f);
    gcall<entry::object_pose_capture>(ctx, RECORD, A);
    EXPECT_EQ(get(RECORD, pose::health), 0.0f);
    // The second model key wins when set; no animation gives parameter 0; no object, no change.
    set(sim, simo::def_override, 22u);
    set(sim, simo::timer_on, 0u);
    gcall<entry::object_pose_capture>(ctx, RECORD, A);
    EXPECT_EQ(get(RECORD, pose::model_key), 22u);
    EXPECT_EQ(get(RECORD, pose::anim_param), 0);
    const std::vector<u8> before = stream_test::bytes_at(RECORD, pose::size);
    gcall<entry::object_pose_capture>(ctx, RECORD, 0u);
    EXPECT_EQ(stream_test::bytes_at(RECORD, pose::size), before);
}

TEST_F(ReplicatedStateTest, PoseSchemaHasTwentyFieldsAndItsWireSize) {
    // The image's constants the simulation part's block reads, and the layer's schema list.
    entry::netschema_type_scale_vehicle.set(0.25f);
    entry::netschema_type_scale_other.set(0.5f);
    entry::netschema_common_scale_value.set(0.125f);
    entry::schema_level_bits.set(7u);
    entry::pose_health_max_limit.set(1000.0f);
    entry::pose_health_max_threshold.set(0.5f);
    if (get(entry::net_schema_registry, idtab::buckets) == 0) gcall<entry::net_replication_globals_ctor>(ctx);
    const u32 size = gcall<entry::replicated_sim_schema_create>(ctx, 108u, 0x8008u);
    const u32 s = gcall<entry::schema_registry_find>(ctx, (108u << 16) | 0x8008u);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(get(s, netschema::count), 20u);
    EXPECT_EQ(get(s, netschema::state_size), pose::size);
    // The rows after the simulation part's block, one descriptor each: (offset, kind, wire bits).
    const u32 want[7][3] = {{68, 17, 32}, {72, 5, 32}, {76, 5, 32}, {80, 12, 10}, {84, 13, 3}, {88, 5, 32}, {92, 15, 5}};
    const u32 descs = get(s, netschema::descriptors);
    for (u32 i = 0; i < 7; ++i) {
        const u32 d = descs + netfield::record_size * (13 + i);
        EXPECT_EQ(get(d, netfield::offset), want[i][0]) << i;
        EXPECT_EQ(get(d, netfield::kind), want[i][1]) << i;
        EXPECT_EQ(get(d, netfield::wire_bits), want[i][2]) << i;
    }
    const u32 ranged = descs + netfield::record_size * 16;
    EXPECT_EQ(get(ranged, netfield::range_min), 0.0f);
    EXPECT_EQ(get(ranged, netfield::range_max), 1000.0f);
    EXPECT_EQ(get(ranged, netfield::threshold), 0.5f);
    EXPECT_EQ(get(descs + netfield::record_size * 19, netfield::shift), 0u);
    // The wire size: the block's fields as the layer sizes them, then 146 bits of these rows.
    u32 bits = 0;
    for (u32 i = 0; i < 13; ++i) {
        gcall<entry::netschema_field_size>(ctx, descs + netfield::record_size * i, OUT, OUT + 4);
        EXPECT_EQ(rd32(OUT), 0u);
        bits += rd32(OUT + 4);
    }
    EXPECT_EQ(size, (bits + 146 + 7) / 8);
    EXPECT_EQ(get(s, netschema::encoded_size), size);
}

// The records are read back once they are free again (their route word is then the pool's link).
TEST_F(ReplicatedStateTest, PoseMessagesGoToTheObjectsRouteAndToOneTarget) {
    light_session::start(ctx);
    make(A, 5030);
    fill(A);
    set(A + ROOT_AT, oroot::flags, (get(A + ROOT_AT, oroot::flags) & ~oroot::TYPE_MASK) | 0x8008u);
    for (const u32 kind : {108u, 109u}) {
        const u32 m = light_session::next_message();
        if (kind == 108) gcall<entry::replicated_sim_pose_broadcast>(ctx, A);
        else gcall<entry::replicated_sim_pose_send>(ctx, A, OBJECT_ID_NONE, 1u);
        EXPECT_EQ(light_session::in_use(), 0u) << kind;
        EXPECT_EQ(get(m, netmsg::kind), kind);
        EXPECT_EQ(get(m, netmsg::flags), 0x8008u) << kind;
        EXPECT_EQ(get(m, netmsg::size), pose::size) << kind;
        EXPECT_EQ(get(m, netmsg::id), 5030u) << kind;
        EXPECT_EQ(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, kind == 109 ? 1u : 0u) << kind;
        EXPECT_EQ(get(get(m, netmsg::payload), pose::link_a), 4001u) << kind;
    }
    light_session::stop(ctx);
}

TEST_F(ReplicatedStateTest, ViewPositionComesFromTheWorldObjectOfTheIdOrTheBody) {
    make(A, 5040);
    gcall<entry::replicated_sim_view_position>(ctx, A, OUT, 0u, 0u, 0u);
    EXPECT_EQ(rdf(OUT + 8), 3.0f);
    world(5040, 0);
    // The world object's operation sits at a slot only the image's table gives: until it is
    // known, the query stops there, naming it; then at the slot this test's table puts it.
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::replicated_sim_view_position>(ctx, A, OUT, 1u, 0u, 9u); }),
              "constant: replicated_sim_world_view_slot is read, but its value in the game image is not known yet");
    entry::replicated_sim_world_view_slot.set(0x22C);
    put_word(WVT + entry::replicated_sim_world_view_slot.get(), M_VIEW);
    register_double(M_VIEW, [](CpuContext& c, u32) {
        g_log.push_back("view " + std::to_string(c.a1() - OUT) + " " + std::to_string(c.a2()) + " " + std::to_string(c.t0()) + " " +
                        std::to_string(static_cast<int>(c.getf(14))));
    });
    ctx.setf(14, 6.0f);
    gcall<entry::replicated_sim_view_position>(ctx, A, OUT, 1u, 0u, 9u);
    EXPECT_EQ(g_log, std::vector<std::string>{"view 0 1 9 6"});
    id_table_remove(ctx, entry::object_id_table, WORLD, Flavour::id_vbase);
}

}  // namespace
}  // namespace replicated_base_replicated_base_unit_test
