// The peer table and its network ids, the per-slot send buffers, the network object base with its
// id table, and the replication schemas with the layer's replication globals.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/bit_buffer.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/host/player_slots.h"
#include "runtime/core/hle.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace net_peers_unit_test {
constexpr u32 ARENA = 0x09400000u, ARENA_END = 0x09800000u;
constexpr u32 SCRATCH = 0x09300000u;
constexpr u32 MAIN_THREAD = 0x4D41u;
constexpr u32 HANDLER = 0x09380000u;  // the message handler of a class derived from NetObject

u32 g_next = ARENA;
int g_live = 0;  // blocks handed out and not yet freed
std::vector<std::string> g_log;
struct Sent {
    u32 slot, kind, flags, size, route, id, time, bits;
    std::vector<u8> payload;
};
std::vector<Sent> g_sent;
bool g_requeue = false;  // a bundle that is sent comes back in through the incoming queue

void bump(CpuContext& c, u32) {
    const u32 n = (c.a0() + 15u) & ~15u;
    c.v0() = g_next + n <= ARENA_END ? g_next : 0u;
    if (c.v0() != 0) {
        g_next += n;
        ++g_live;
    }
}
void drop(CpuContext& c, u32) {
    if (c.a0() != 0) --g_live;
}

void capture(CpuContext& ctx, u32 slot, u32 m) {
    Sent s{slot, get(m, netmsg::kind), get(m, netmsg::flags), get(m, netmsg::size), get(m, netmsg::route),
           get(m, netmsg::id), get(m, netmsg::time), get(m, netmsg::bits), {}};
    for (u32 i = 0; i < s.size; ++i) s.payload.push_back(rd8(get(m, netmsg::payload) + i));
    g_sent.push_back(s);
    if (g_requeue && s.kind == netmsg::KIND_BUNDLE) {
        for (u32 i = 0; i < s.size; ++i) wr8(SCRATCH + i, s.payload[i]);
        const u32 copy = gcall<entry::netmsg_acquire>(ctx, s.kind, s.size, 0u, SCRATCH);
        set(copy, netmsg::bits, s.bits & netmsg::BIT_RELIABLE);
        gcall<entry::net_incoming_enqueue>(ctx, copy);
    }
}

u32 slot_rec(u32 slot) { return entry::peer_slot_records + peerslot::record_size * slot; }
u32 used_at(u32 i) { return rd32(entry::peer_slot_numbers + 4 * i); }

class NetPeers : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_next = ARENA;
        g_live = 0;
        g_log.clear();
        g_sent.clear();
        g_requeue = false;
        stand_in(entry::cxx_operator_new, bump);
        stand_in(entry::cxx_operator_new_array, bump);
        stand_in(entry::mem_alloc_checked, bump);
        stand_in(entry::cxx_operator_delete, drop);
        stand_in(entry::cxx_operator_delete_array, drop);
        stand_in(entry::mem_free, drop);
        stand_in(entry::console_output, [](CpuContext& c, u32) { g_log.push_back(reinterpret_cast<const char*>(gptr(c.a0()))); });
        stand_in(entry::net_link_send_msg, [](CpuContext& c, u32) { capture(c, c.a0(), c.a1()); });
        stand_in(entry::net_send_to_server, [](CpuContext& c, u32) { capture(c, 0, c.a0()); });
        stand_in(entry::net_link_rtt, [](CpuContext& c, u32) { c.v0() = 40 + c.a0(); });
        stand_in_placeholder("session_player_may_receive", [](CpuContext& c, u32) { c.v0() = c.a0() != 1066 ? 1u : 0u; });
        stand_in_placeholder("player_known_elsewhere", [](CpuContext& c, u32) { c.v0() = 0; });  // the session answers no
        stand_in_placeholder("join_sync_cancel", [](CpuContext& c, u32) { g_log.push_back("cancel " + std::to_string(c.a0())); });
        // The image's words.
        put_word(entry::peer_slots_word, entry::peer_slot_records);
        put_word(entry::peer_slot_list_word, entry::peer_slot_list_record);
        index_stack_give_back_put();
        put_words(entry::net_id_widths, {2, 11, 18, 25});
        gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
        // A host session over all 17 slots.
        entry::net_msg_pool.set(entry::net_msg_pool_record);
        entry::net_host_handler.set(HANDLER);
        entry::net_is_host.set(1);
        entry::net_session_networked.set(1);
        entry::net_slot_count.set(peerslot::SLOTS);
        entry::online_report_word.set(68);
        entry::net_player_array_word.set(entry::net_player_ids);
        std::vector<StubEntry> rows;
        add_stub(rows, "Test", "sceKernelGetThreadId");
        install_stubs(rows);
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = MAIN_THREAD; });
        hle_resolve_stubs();
        entry::main_thread_id.set(MAIN_THREAD);
        register_double(HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a0();
            if (get(m, netmsg::kind) == netmsg::KIND_ID_ANNOUNCE)
                g_log.push_back("host 114 id " + std::to_string(rd32(get(m, netmsg::payload))) + " bits " + std::to_string(get(m, netmsg::bits) & 1));
        });
    }
    void TearDown() override {
        gcall<entry::net_transport_file_init>(ctx, 0u, 0xFFFFu);
        GuestFixture::TearDown();
    }
    // Opens slots in the given order (they are placed first in the free numbers).
    void open(const std::vector<std::pair<u32, std::vector<u32>>>& slots) {
        for (u32 i = 0; i < slots.size(); ++i) {
            const u32 want = slots[i].first, pos = get(entry::peer_slot_list_record, peerlist::used);
            for (u32 k = pos; k < peerslot::SLOTS; ++k)
                if (used_at(k) == want) {
                    wr32(entry::peer_slot_numbers + 4 * k, used_at(pos));
                    wr32(entry::peer_slot_numbers + 4 * pos, want);
                }
            ASSERT_EQ(gcall<entry::peer_slot_open>(ctx, 4u), want);
            for (const u32 id : slots[i].second) gcall<entry::peer_slot_add_player>(ctx, id, want);
        }
    }
    std::vector<u32> used_slots() {
        std::vector<u32> out;
        for (u32 i = 0; i < get(entry::peer_slot_list_record, peerlist::used); ++i) out.push_back(used_at(i));
        return out;
    }
    std::vector<u32> players() {
        std::vector<u32> out;
        for (i32 i = 0; i < entry::net_local_players.get(); ++i) out.push_back(rd32(entry::net_player_ids + 4 * (u32)i));
        return out;
    }
    i32 owner(u32 id, u32 ask = 1) { return (i32)gcall<entry::peer_slot_of_player>(ctx, id, ask); }
};

// ---- Peer table ----------------------------------------------------------------------------------

TEST_F(NetPeers, SlotSearchOrderAndReopening) {
    open({{0, {1000}}, {3, {1001, 1007}}, {5, {1002, 1007}}});
    EXPECT_EQ(owner(1007), 5) << "the most recently opened slot wins";
    EXPECT_EQ(owner(1001), 3);
    EXPECT_EQ(owner(1000), 0);
    EXPECT_EQ(owner(4242), -1);
    EXPECT_EQ(gcall<entry::net_player_known>(ctx, 1002u, 0u), 1u);
    EXPECT_EQ(players(), (std::vector<u32>{1000, 1001, 1007, 1002, 1007}));
    EXPECT_EQ(gcall<entry::net_player_id_at>(ctx, 3u), 1002u);
    EXPECT_EQ(gcall<entry::net_player_id_at>(ctx, 5u), 999u);

    g_log.clear();
    EXPECT_EQ(gcall<entry::peer_slot_close>(ctx, 3u), 1u);
    EXPECT_EQ(used_slots(), (std::vector<u32>{0, 5}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"cancel 1001", "cancel 1007"}));
    EXPECT_EQ(players(), (std::vector<u32>{1000, 1002, 1007}));
    EXPECT_EQ(get(slot_rec(3), peerslot::capacity), 0u);
    EXPECT_EQ(entry::net_slots_in_use.get(), 2u);
    EXPECT_EQ(owner(1001), -1);
    EXPECT_EQ(gcall<entry::peer_slot_open>(ctx, 2u), 3u) << "the released number is handed out next";
}

TEST_F(NetPeers, FullSlotsListsAndClosingUnlistedIds) {
    open({{0, {1000}}, {1, {1001, 999, 1003, 1004}}});
    gcall<entry::peer_slot_add_player>(ctx, 1005u, 1u);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("1005"), std::string::npos);
    EXPECT_EQ(get(slot_rec(1), peerslot::count), 4u);
    EXPECT_EQ(players(), (std::vector<u32>{1000, 1001, 1003, 1004, 1005})) << "999 is never listed; a full slot still lists";
    gcall<entry::peer_slot_add_player>(ctx, 1006u, 17u);
    entry::online_report_word.set(5);
    gcall<entry::peer_slot_add_player>(ctx, 1006u, 0u);
    EXPECT_EQ(players().size(), 5u) << "a slot past the session or a full list adds nothing";
    gcall<entry::peer_slot_close>(ctx, 1u);
    EXPECT_EQ(players(), (std::vector<u32>{1000, 1005}));
}

TEST_F(NetPeers, DedicatedServerClientAndRoundTrips) {
    open({{0, {}}, {2, {1001}}});
    set(slot_rec(0), peerslot::capacity, 0u);
    EXPECT_EQ(owner(1000), -1) << "slot 0 of a dedicated server carries nobody";
    EXPECT_EQ(gcall<entry::net_player_round_trip>(ctx, 1001u), 42u);
    gcall<entry::peer_slot_add_player>(ctx, 1000u, 0u);
    EXPECT_EQ(owner(1000), -1) << "capacity 0: the id stays out of the slot";
    EXPECT_EQ(gcall<entry::net_player_round_trip>(ctx, 1000u), 0u);
    entry::net_host_handler.set(0);
    EXPECT_EQ(owner(1001), -1);
    EXPECT_EQ(gcall<entry::net_player_id_at>(ctx, 0u), 999u);
    EXPECT_EQ(gcall<entry::net_player_round_trip>(ctx, 1001u), 0u);
    EXPECT_EQ(gcall<entry::peer_slot_close>(ctx, 2u), 0u);
    EXPECT_EQ(get(slot_rec(2), peerslot::count), 1u);
    EXPECT_EQ(gcall<entry::net_id_allocate>(ctx, 2u, 999u), 999u) << "a client hands out no network ids";
}

// ---- Network ids ---------------------------------------------------------------------------------

TEST_F(NetPeers, NetworkIdsAndTheirRecycling) {
    entry::net_host_handler.set(0);
    entry::net_session_networked.set(0);
    gcall<entry::net_session_create>(ctx, 0u, 1u, HANDLER, HANDLER, 2u, 2u, 1u, 0u);
    set(entry::peer_slot_list_record, peerlist::capacity, peerslot::SLOTS);
    entry::net_slot_count.set(peerslot::SLOTS);
        entry::online_report_word.set(68);
    EXPECT_EQ(gcall<entry::net_id_allocate>(ctx, 1u, 999u), 1002u) << "two local players";
    struct Case {
        u32 next_net, now;
        u32 want;
    };
    for (const Case& c : {Case{1040, 29999 + 1000, 1040}, Case{1040, 30000 + 1000, 1005}, Case{1020, 90000, 1020}}) {
        const u32 queue = gcall<entry::cxx_operator_new>(ctx, 260u);
        wr32(queue + 256, 0u);
        entry::net_id_recycle.set(queue);
        std::memset(gptr(entry::peer_slot_records), 0, peerslot::record_size * peerslot::SLOTS);
        set(entry::peer_slot_list_record, peerlist::used, 0u);
        for (u32 i = 0; i < peerslot::SLOTS; ++i) wr32(entry::peer_slot_numbers + 4 * i, i);
        entry::unit_count.set(1000);
        open({{0, {1000}}, {1, {1005, 1050}}});
        gcall<entry::peer_slot_close>(ctx, 1u);
        EXPECT_EQ(rd32(queue + 256), 1u) << "1050 is never reused";
        entry::net_next_net_id.set(c.next_net);
        entry::unit_count.set(c.now);
        EXPECT_EQ(gcall<entry::net_id_allocate>(ctx, 1u, 999u), c.want) << c.next_net << " at " << c.now;
    }

    const u32 queue = entry::net_id_recycle.get();
    wr32(queue + 256, 0u);
    entry::unit_count.set(500);
    open({{4, {1003, 1001, 1031}}});
    gcall<entry::peer_slot_close>(ctx, 4u);
    entry::unit_count.set(500 + 30000);
    entry::net_next_net_id.set(1032);
    for (const u32 want : {1003u, 1001u, 1031u, 1032u}) EXPECT_EQ(gcall<entry::net_id_allocate>(ctx, 3u, 999u), want);

    entry::net_next_local_id.set(1003);
    EXPECT_EQ(gcall<entry::net_id_allocate>(ctx, 0u, 5000u), 5000u);
    EXPECT_EQ(entry::net_next_local_id.get(), 5001u);
    EXPECT_EQ(gcall<entry::net_id_allocate>(ctx, 0u, 1200u), 1200u);
    EXPECT_EQ(entry::net_next_local_id.get(), 5001u);
    EXPECT_EQ(gcall<entry::net_id_allocate>(ctx, 0u, 999u), 5001u);

    wr32(queue + 4, 500u);
    wr32(queue + 256, 0xFFFFFFFFu);  // a broken count never walks past the 32 entries
    EXPECT_NE(gcall<entry::net_id_recycle_pop>(ctx, queue), 0u);
    EXPECT_EQ(rd32(queue + 256), 31u);
}

// ---- Send buffers --------------------------------------------------------------------------------

class NetSendBuffers : public NetPeers {
protected:
    u32 table = 0;
    void SetUp() override {
        NetPeers::SetUp();
        entry::net_bundle_id_host.set(0x1234);
        table = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
        gcall<entry::peer_buffers_construct>(ctx, table, 4u);
        entry::net_peer_buffers.set(table);
        open({{0, {1000}}, {1, {1066, 1001}}, {2, {1066, 1002}}});
    }
    u32 buffer(u32 slot, bool reliable) { return rd32((reliable ? get(table, peerbuffers::reliable) : get(table, peerbuffers::unreliable)) + 4 * slot); }
    u32 message(u16 kind, u32 size, u32 route, bool reliable = false) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, size, 7u, 0u);
        set(m, netmsg::route, route);
        set(m, netmsg::id, 1001u);
        set(m, netmsg::time, 0x3F800000u);
        if (reliable) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
        for (u32 i = 0; i < size; ++i) wr8(get(m, netmsg::payload) + i, (u8)(i * 7 + kind));
        return m;
    }
    void queue(u32 slot, u32 m) { gcall<entry::peer_buffer_queue>(ctx, buffer(slot, (get(m, netmsg::bits) & 1) != 0), m, 0u); }
};

// ---- Console commands ----------------------------------------------------------------------------

std::map<std::string, u32> g_by_name;  // what the session messages' name lookup answers

class NetConsole : public NetSendBuffers {
protected:
    void SetUp() override {
        NetSendBuffers::SetUp();
        // The image's texts, each its own name so the log shows which was printed.
        const std::pair<u32, const char*> texts[] = {
            {entry::net_kick_help_a, "help a"}, {entry::net_kick_help_b, "help b"}, {entry::net_kick_help_c, "help c"},
            {entry::net_kick_help_d, "help d"}, {entry::net_kick_not_host, "not host"}, {entry::net_kick_own_player, "own"},
            {entry::net_kick_removing, "removing"}, {entry::net_stats_help, "stats help"}, {entry::net_stats_rule, "rule"},
            {entry::net_stats_title, "title"}, {entry::net_stats_players, "players"}, {entry::net_stats_round_trip, "rtt"},
            {entry::net_stats_resends, "resends"}, {entry::net_stats_send, "send"}, {entry::net_stats_receive, "receive"},
            {entry::net_stats_end, "end"}, {entry::net_player_ref_ambiguous, "ambiguous"},
            {entry::net_player_ref_both_ids, "ids"}, {entry::net_player_ref_none, "no player"}};
        for (const auto& [at, text] : texts) put_string(at, text);
        stand_in(entry::console_output, [](CpuContext& c, u32) {
            std::string line = reinterpret_cast<const char*>(gptr(c.a0()));
            if (line == "removing" || line == "ids" || line == "send" || line == "receive")
                line += " " + std::to_string(c.a1()) + " " + std::to_string(c.a2());
            if (line == "players" || line == "rtt") line += " " + std::to_string(c.a1());
            if (line == "resends") line += " " + std::to_string(u2f(c.a3()) == 0.0f ? 0 : 1);  // high word of the double
            g_log.push_back(line);
        });
        // The session messages' player slots: the names the lookup by id finds.
        const i32 ids[pslot::COUNT] = {1000, 1001, 1002, 7, pslot::FREE, pslot::FREE};
        for (u32 i = 0; i < pslot::COUNT; ++i) set(pslot::at(i), pslot::id, ids[i]);
        stand_in_placeholder("player_id_by_name", [](CpuContext& c, u32) {
            std::string name;
            for (u32 i = 0; i < 32 && rd16(c.a0() + 2 * i) != 0; ++i) name += (char)rd16(c.a0() + 2 * i);
            const auto f = g_by_name.find(name);
            c.v0() = f != g_by_name.end() ? f->second : 999u;
        });
        register_double(HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a0();
            g_log.push_back("host " + std::to_string(get(m, netmsg::kind)) + " route " + std::to_string(get(m, netmsg::route)));
        });
        g_by_name.clear();
        g_log.clear();
    }
    u32 wtext(const std::string& s) {
        for (u32 i = 0; i < s.size(); ++i) wr16(SCRATCH + 0x800 + 2 * i, (u16)s[i]);
        wr16(SCRATCH + 0x800 + 2 * (u32)s.size(), 0);
        return SCRATCH + 0x800;
    }
};

TEST_F(NetConsole, PlayerReferences) {
    g_by_name = {{"#7", 1002}, {"1001", 1002}, {"1002", 1002}, {"Bob", 1001}};
    struct Case {
        const char* text;
        u32 id;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"#7", 7, {}},                          // by number only, whatever a name would say
        {"1002", 1002, {}},                     // number and name agree
        {"1001", 999, {"ambiguous", "ids 1001 1002"}},
        {"Bob", 1001, {}},
        {"#Bob", 999, {"no player"}},
        {"42", 999, {"no player"}},             // no player 42
        {"-1", 999, {"no player"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        g_log.clear();
        EXPECT_EQ(gcall<entry::net_parse_player_ref>(ctx, wtext(k.text)), k.id);
        EXPECT_EQ(g_log, k.log);
    }
}

TEST_F(NetConsole, KickCommand) {
    struct Case {
        const char* what;
        const char* text;
        u32 flag;
        bool host;
        u32 result;
        std::vector<std::string> log;
        size_t sent;
    };
    const Case cases[] = {
        {"help", "1001", 1, true, 1, {"help a", "help b", "help c", "help d"}, 0},
        {"not the host", "1001", 0, false, 0, {"not host"}, 0},
        {"nobody", "4242", 0, true, 0, {"no player"}, 0},
        {"own player", "#1000", 0, true, 0, {"own"}, 0},
        {"remote player", "#1001", 0, true, 1, {"removing " + std::to_string(pslot::at(1) + pslot::name) + " 1001", "host 115 route 0",
                                               "cancel 1001"}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_log.clear();
        g_sent.clear();
        entry::net_host_handler.set(k.host ? HANDLER : 0u);
        EXPECT_EQ(gcall<entry::net_kick_command>(ctx, wtext(k.text), k.flag, 0u), k.result);
        gcall<entry::net_server_step>(ctx);  // the buffers are flushed
        EXPECT_EQ(g_log, k.log);
        ASSERT_EQ(g_sent.size(), k.sent);
    }
    // The leave message went to the player's machine reliably, for local delivery there.
    const Sent& m = g_sent[0];
    EXPECT_EQ(m.slot, 1u);
    EXPECT_EQ(m.kind, 115u);
    EXPECT_EQ(m.route, 1u);  // sent by owner, delivered locally there
    EXPECT_EQ(m.id, 1001u);
    EXPECT_EQ(m.bits & netmsg::BIT_RELIABLE, netmsg::BIT_RELIABLE);
    EXPECT_EQ(m.payload, (std::vector<u8>{0xE9, 0x03, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(get(entry::net_msg_pool_record, netpool::in_use), 0u) << "the message was released";
}

TEST_F(NetConsole, StatisticsCommand) {
    entry::net_stats_rtt_factor.set(1000.0f);
    entry::net_send_rate.set(10), entry::net_receive_rate.set(20);
    entry::net_peak_rate_a.set(30), entry::net_peak_rate_b.set(40);
    EXPECT_EQ(gcall<entry::net_stats_command>(ctx, 1u), 1u);
    EXPECT_EQ(g_log, std::vector<std::string>{"stats help"});
    // With a session the transport's figures are printed.
    g_log.clear();
    gcall<entry::net_stats_command>(ctx, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"rule", "title", "rule", "players 5", "rtt 0", "resends 0", "send 10 30",
                                                "receive 20 40", "end"}));
    // Without one, zeros.
    entry::net_msg_pool.set(0);
    g_log.clear();
    gcall<entry::net_stats_command>(ctx, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"rule", "title", "rule", "players 5", "rtt 0", "resends 0", "send 0 0",
                                                "receive 0 0", "end"}));
}

TEST_F(NetSendBuffers, OneMessageLeavesUnchangedAndSeveralAsABundle) {
    const u32 a = message(60, 12, 1001u, true);
    queue(1, a);
    EXPECT_TRUE(g_sent.empty());
    gcall<entry::net_server_step>(ctx);
    ASSERT_EQ(g_sent.size(), 1u);
    const Sent& one = g_sent[0];
    EXPECT_EQ(one.slot, 1u);
    EXPECT_EQ(one.kind, 60u);
    EXPECT_EQ(one.flags, 7u);
    EXPECT_EQ(one.route, 1001u);
    EXPECT_EQ(one.id, 1001u);
    EXPECT_EQ(one.time, 0x3F800000u);
    EXPECT_EQ(one.bits & 1u, 1u);
    ASSERT_EQ(one.payload.size(), 12u);
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(one.payload[i], rd8(get(a, netmsg::payload) + i));
    EXPECT_EQ(get(buffer(1, true), peerbuf::used), 0u);

    g_sent.clear();
    gcall<entry::net_server_step>(ctx);
    EXPECT_TRUE(g_sent.empty()) << "an empty buffer sends nothing";

    g_requeue = true;
    const u32 b = message(61, 0, 999u);
    const u32 c = message(62, 30, 5u);
    queue(0, b);
    queue(0, c);
    gcall<entry::net_server_step>(ctx);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, netmsg::KIND_BUNDLE);
    EXPECT_EQ(g_sent[0].slot, 0u);
    EXPECT_EQ(g_sent[0].id, 0x1234u);
    EXPECT_EQ(g_sent[0].route, 999u);
    // The bundle, fed back in, gives the two messages again.
    std::vector<u32> got;
    for (u32 n = entry::net_queue_head.get(); n != 0; n = get(n, netqnode::next)) got.push_back(get(n, netqnode::message));
    ASSERT_EQ(got.size(), 2u);
    for (u32 k = 0; k < 2; ++k) {
        const u32 want = k == 0 ? b : c, m = got[k];
        EXPECT_EQ(get(m, netmsg::kind), get(want, netmsg::kind));
        EXPECT_EQ(get(m, netmsg::route), get(want, netmsg::route));
        EXPECT_EQ(get(m, netmsg::flags), 7u);
        EXPECT_EQ(get(m, netmsg::time), 0x3F800000u);
        ASSERT_EQ(get(m, netmsg::size), get(want, netmsg::size));
        for (u32 i = 0; i < get(m, netmsg::size); ++i) EXPECT_EQ(rd8(get(m, netmsg::payload) + i), rd8(get(want, netmsg::payload) + i));
    }
}

TEST_F(NetSendBuffers, OverflowLargePayloadsOtherThreadsAndReceivers) {
    struct Case {
        const char* what;
        u32 first_size, second_size;
        bool other_thread;
        std::vector<u32> sent_sizes;  // payload sizes in the order they leave (flush included)
    };
    for (const Case& c : {Case{"overflow flushes first", 1000, 600, false, {1000, 600}},
                          Case{"1220 bytes are buffered", 4, 1220, false, {4, 1220}},
                          Case{"1221 bytes go at once", 4, 1221, false, {1221, 4}},
                          Case{"another thread overtakes", 4, 8, true, {8, 4}}}) {
        g_sent.clear();
        queue(2, message(70, c.first_size, 1000u));
        if (c.other_thread) entry::main_thread_id.set(entry::main_thread_id.get() + 1);
        queue(2, message(71, c.second_size, 1000u));
        entry::main_thread_id.set(MAIN_THREAD);
        gcall<entry::peer_buffers_flush>(ctx, table);
        std::vector<u32> sizes;
        for (const Sent& s : g_sent) sizes.push_back(s.size);
        EXPECT_EQ(sizes, c.sent_sizes) << c.what;
    }
    g_sent.clear();
    set(slot_rec(2), peerslot::count, 1u);  // its only player (1066) may not receive anything
    queue(2, message(72, 4, 1000u));
    gcall<entry::peer_buffers_flush>(ctx, table);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(NetSendBuffers, DestroyFreesEveryBlock) {
    const int before = g_live;
    const u32 t = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
    gcall<entry::peer_buffers_construct>(ctx, t, 3u);
    EXPECT_EQ(g_live - before, 1 + 2 + 3 * 2 * 2);
    gcall<entry::peer_buffers_destroy>(ctx, t);
    gcall<entry::cxx_operator_delete>(ctx, t);
    EXPECT_EQ(g_live, before);
}

// ---- Network objects -----------------------------------------------------------------------------

class NetObjects : public NetPeers {
protected:
    u32 vtt = SCRATCH + 0x100, root_vt = SCRATCH + 0x200;
    void SetUp() override {
        NetPeers::SetUp();
        gcall<entry::net_object_file_init>(ctx, 1u, 0xFFFFu);
        put_word(entry::net_object_vtable - 12, 4u);  // the root lies 4 bytes in
        put_words(vtt, {entry::net_object_vtable, root_vt});
        put_word(root_vt + 0x0C, HANDLER + 0x40);  // the message virtual
        register_double(HANDLER + 0x40, [](CpuContext& c, u32) { g_log.push_back("handled " + std::to_string(get(c.a0(), oroot::id))); });
    }
    void TearDown() override {
        gcall<entry::net_object_file_init>(ctx, 0u, 0xFFFFu);
        NetPeers::TearDown();
    }
    u32 make(u32 requested, bool announce = false) {
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, 32u);
        std::memset(gptr(obj), 0, 32);
        gcall<entry::net_object_construct>(ctx, obj, vtt, requested, announce ? 1u : 0u);
        return obj;
    }
    u32 find(u32 id, bool skip = true) { return gcall<entry::id_table_find_vbase12>(ctx, entry::net_replicated_objects, id, skip ? 1u : 0u); }
};

TEST_F(NetObjects, IdsFilingAndDelivery) {
    const u32 table = entry::net_replicated_objects;
    EXPECT_EQ(get(table, idtab::size), 4u);
    entry::net_next_local_id.set(1003);
    const u32 a = make(999);
    EXPECT_EQ(get(a + 4, oroot::id), 1003u);
    EXPECT_EQ(entry::net_next_local_id.get(), 1004u);
    EXPECT_EQ(get(a, sroot::vtable), entry::net_object_vtable);
    EXPECT_EQ(get(a + 4, oroot::vtable), root_vt);
    const u32 b = make(1500), twin = make(1500), c = make(1007);
    EXPECT_EQ(entry::net_next_local_id.get(), 1501u);
    EXPECT_EQ(find(1500), b) << "the second object with an id is not filed";
    EXPECT_EQ(get(table, idtab::count), 3u);
    EXPECT_EQ(find(1003), a);
    EXPECT_EQ(find(1007), c) << "1003 and 1007 share a bucket";

    // What routing hands to the object model's delivery reaches the object of that id.
    const u32 m = gcall<entry::netmsg_acquire>(ctx, 60u, 0u, 0u, 0u);
    set(m, netmsg::route, 1007u);
    g_log.clear();
    EXPECT_EQ(gcall<entry::replicated_deliver>(ctx, m), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"handled 1007"}));
    set(c + 4, oroot::flags, oroot::REMOVING);
    EXPECT_EQ(find(1007), 0u);
    EXPECT_EQ(find(1007, false), c);
    gcall<entry::netmsg_release>(ctx, m);

    // Removal while the table is walked only marks; the complete destructor ends at the root's.
    set(table, idtab::walks, 1u);
    gcall<entry::net_object_dtor>(ctx, a);
    EXPECT_EQ(get(a + 4, oroot::vtable), entry::object_root_vtable) << "the root's destructor ran";
    EXPECT_EQ(get(table, idtab::count), 3u);
    EXPECT_EQ(find(1003), 0u);
    set(table, idtab::walks, 0u);
    EXPECT_EQ(gcall<entry::id_table_remove_netobj>(ctx, table, twin), 0u);
    EXPECT_EQ(gcall<entry::id_table_remove_netobj>(ctx, table, b), 1u);
    EXPECT_EQ(get(table, idtab::count), 2u);
}

TEST_F(NetObjects, AnnouncementGoesToTheHostReliably) {
    g_log.clear();
    make(1234, true);
    make(1235, false);
    EXPECT_EQ(g_log, (std::vector<std::string>{"host 114 id 1234 bits 1"}));
    EXPECT_EQ(get(entry::net_msg_pool_record, netpool::in_use), 0u) << "the announcement was released";
}

// ---- Replication schemas and globals -------------------------------------------------------------

class NetSchemas : public NetPeers {
protected:
    void SetUp() override {
        NetPeers::SetUp();
        entry::net_colour_step.set(0.5f);
        gcall<entry::net_replication_globals>(ctx, 1u, 0xFFFFu);
        put_words(entry::net_quant_bits, {12, 12, 10, 4});
    }
    void TearDown() override {
        gcall<entry::net_replication_globals>(ctx, 0u, 0xFFFFu);
        NetPeers::TearDown();
    }
    u32 create(u32 kind, u32 type, u32 capacity, u32 state = 64) {
        const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
        gcall<entry::netschema_create>(ctx, s, kind, type, capacity, state);
        return s;
    }
    u32 desc(u32 s, u32 i) { return get(s, netschema::descriptors) + netfield::record_size * i; }
    u32 find(u32 kind, u32 type) { return gcall<entry::schema_registry_find>(ctx, kind << 16 | type); }
};

TEST_F(NetSchemas, RegistryBuildersAndSizes) {
    const u32 s = create(111, 7, 12), dup = create(111, 7, 4), other = create(112, 7, 4);
    EXPECT_EQ(find(111, 7), s) << "a duplicate key stays out of the registry";
    EXPECT_EQ(find(112, 7), other);
    EXPECT_EQ(find(0, 999), 0u);
    gcall<entry::netschema_size>(ctx, dup);
    EXPECT_EQ(get(dup, netschema::encoded_size), 0u) << "no fields, no bytes";

    gcall<entry::netschema_add>(ctx, s, 0u, 5u, 8u, 32u, 0u, 1u, 0.0f);
    EXPECT_EQ(get(s, netschema::count), 0u) << "count 0 appends nothing";
    gcall<entry::netschema_add>(ctx, s, 0u, 5u, 8u, 32u, 3u, 1u, 0.0f);
    gcall<entry::netschema_set_base>(ctx, 0u, 172u);
    gcall<entry::netschema_add>(ctx, s, 0u, 11u, 0u, 96u, 1u, 2u, 3.0f);
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, 5u, 4u, 32u, 4u, 8u, 1u);
    gcall<entry::netschema_add_string>(ctx, s, 0u, 16u, 20u, 21u, 1u);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, 12u, 24u, 32u, 8u, 1u, 2u, 0.0f, 100.0f, 0.5f);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, 13u, 28u, 8u, 5u, 1u, 1u);
    gcall<entry::netschema_add>(ctx, s, 0u, 6u, 32u, 32u, 1u, 2u, 3.0f);
    ASSERT_EQ(get(s, netschema::count), 9u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(get(desc(s, i), netfield::offset), 8u + 4 * i);
    EXPECT_EQ(get(desc(s, 3), netfield::offset), 172u);
    EXPECT_EQ(get(desc(s, 3), netfield::threshold), 9.0f) << "a position's threshold is squared";
    EXPECT_EQ(get(desc(s, 8), netfield::threshold), 3.0f) << "a float's is not";
    EXPECT_EQ(get(desc(s, 4), netfield::kind), 15u) << "a bit field whatever kind is passed";
    EXPECT_EQ(get(desc(s, 4), netfield::shift), 8u);
    EXPECT_EQ(get(desc(s, 4), netfield::wire_bits), 4u);
    EXPECT_EQ(get(desc(s, 5), netfield::capacity), 42u);
    EXPECT_EQ(get(desc(s, 5), netfield::memory_bits), 0u);
    EXPECT_EQ(get(desc(s, 6), netfield::range_max), 100.0f);
    EXPECT_EQ(get(desc(s, 6), netfield::threshold), 0.5f);
    EXPECT_EQ(get(desc(s, 7), netfield::wire_bits), 5u);
    gcall<entry::netschema_size>(ctx, s);
    // 3 x 32 + (12 + 12 + 10 + 3 x 5) + 4 + 9 + 8 + 5 + 32 bits = 203 bits -> 26 bytes, and 42 bytes of text.
    EXPECT_EQ(get(s, netschema::encoded_size), 42u + 26u);
    EXPECT_EQ(entry::net_field_base.get(), 0u) << "the size resets the base";
    gcall<entry::netschema_add>(ctx, other, 0u, 5u, 0u, 32u, 1u, 1u, 0.0f);
    EXPECT_EQ(get(desc(other, 0), netfield::offset), 0u);
}

TEST_F(NetSchemas, FullSchemasRefuseFields) {
    struct Case {
        u32 capacity, asked, kept;
    };
    for (const Case& c : {Case{2, 3, 2}, Case{255, 70, 62}, Case{0, 1, 0}}) {
        const u32 s = create(120, c.capacity, c.capacity);
        const u32 end = get(s, netschema::descriptors) + netfield::record_size * c.capacity;
        const bool canary = c.capacity > 0 && c.capacity < 62;
        if (canary) put_word(end, 0xC0FFEEu);
        for (u32 i = 0; i < c.asked; ++i) gcall<entry::netschema_add>(ctx, s, 0u, 5u, 4 * i, 32u, 1u, 1u, 0.0f);
        EXPECT_EQ(get(s, netschema::count), c.kept) << c.capacity;
        if (canary) {
            EXPECT_EQ(rd32(end), 0xC0FFEEu) << "nothing past the descriptors";
        }
        gcall<entry::netschema_add_string>(ctx, s, 0u, 16u, 0u, 4u, 1u);
        EXPECT_EQ(get(s, netschema::count), c.kept);
    }
}

TEST_F(NetSchemas, DestroyDropsReplicasAndLeavesTheRegistry) {
    stand_in_placeholder("sending_replica_destroy", [](CpuContext& c, u32) { g_log.push_back("send " + std::to_string(rd32(c.a0()))); });
    stand_in_placeholder("receiving_replica_destroy", [](CpuContext& c, u32) {
        g_log.push_back("recv " + std::to_string(rd32(c.a0())));
        // A replica that takes itself out while the walk runs.
        gcall<entry::netschema_instance_remove_b>(c, rd32(c.a0() + 4), c.a0());
    });
    const int before = g_live;
    const u32 s = create(111, 9, 4);
    u32 replicas[3];
    for (u32 i = 0; i < 3; ++i) {
        replicas[i] = gcall<entry::cxx_operator_new>(ctx, 8u);
        put_words(replicas[i], {1000 + i, s});
    }
    gcall<entry::netschema_instance_add_a>(ctx, s, replicas[0]);
    gcall<entry::netschema_instance_add_a>(ctx, s, replicas[0]);
    gcall<entry::netschema_instance_add_b>(ctx, s, replicas[1]);
    gcall<entry::netschema_instance_add_b>(ctx, s, replicas[2]);
    EXPECT_EQ(get(get(s, netschema::senders), idtab::count), 1u) << "one record per id";
    EXPECT_EQ(get(get(s, netschema::senders), idtab::size), 16u);

    const u32 reg = entry::net_schema_registry;
    set(reg, idtab::walks, 1u);  // destroyed while the registry is walked
    g_log.clear();
    gcall<entry::netschema_destroy>(ctx, s);
    std::sort(g_log.begin() + 1, g_log.end());
    EXPECT_EQ(g_log, (std::vector<std::string>{"send 1000", "recv 1001", "recv 1002"}));
    EXPECT_EQ(find(111, 9), 0u);
    EXPECT_EQ(get(reg, idtab::count), 1u) << "the node is only marked";
    set(reg, idtab::walks, 0u);
    id_table_purge_deleted(ctx, reg);
    EXPECT_EQ(get(reg, idtab::count), 0u);
    gcall<entry::cxx_operator_delete>(ctx, s);
    EXPECT_EQ(g_live, before) << "replicas, descriptors, tables, nodes and the schema all went back";
}

TEST_F(NetSchemas, GlobalsAreBuiltAndFreed) {
    EXPECT_EQ(rdf(entry::net_colour_a), 40.0f);
    EXPECT_EQ(rdf(entry::net_colour_b + 4), 23.5f);
    EXPECT_EQ(rdf(entry::net_colour_c + 12), 127.5f);
    EXPECT_EQ(entry::net_writer_list.get(), entry::net_stream_selection);
    for (u32 i = 0; i < statestream::COUNT; ++i) {
        const u32 st = entry::net_state_streams + statestream::record_size * i;
        EXPECT_EQ(get(get(st, statestream::writer), bitbuf::capacity), statestream::WRITER_BYTES);
        EXPECT_EQ(get(st, statestream::observer_cell), -1);
        EXPECT_EQ(get(st, statestream::player), 999u);
    }
    create(111, 1, 2);  // a registered schema: only its node goes at the end
    const int live = g_live;
    gcall<entry::net_replication_globals>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(live - g_live, 6 * 2 + 1 + 1) << "writers, their buffers, the registry's node and buckets";
    gcall<entry::net_replication_globals>(ctx, 1u, 0xFFFFu);
    gcall<entry::net_replication_globals>(ctx, 0u, 0xFFFFu);
    gcall<entry::net_replication_globals>(ctx, 1u, 0xFFFFu);
}
}  // namespace net_peers_unit_test
