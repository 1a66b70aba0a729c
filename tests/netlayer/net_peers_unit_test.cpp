// The peer table and its network ids, the per-slot send buffers, the network object base with its
// id table, and the replication schemas with the layer's replication globals.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/netlayer/channels/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/bit_buffer.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/resources/anim/entries.h"
#include "game/platform/entries.h"
#include "game/session/host/player_slots.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/music/entries.h"
#include "game/render/entries.h"
#include "game/render/zones.h"
#include "game/netlayer/platform/entries.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/net/net.h"
#include "tests/engine/format_tables.h"
#include "tests/support/inet_transport_image.h"
#include "tests/support/free_port.h"
#include "tests/support/console_ring.h"
#include "tests/support/eboot_builder.h"
#include "game/platform/heap_guard.h"
#include "tests/support/guest_fixture.h"
#include "runtime/core/loader.h"
#include "tests/support/stub_table.h"
#include "tests/netlayer/net_image_data.h"
#include "game/toolkit/image_rules.h"
#include "tests/support/image_table.h"

namespace net_peers_unit_test {
constexpr u32 SCRATCH = 0x09300000u;
constexpr u32 RING = 0x09200000u;  // the console's ring of lines
constexpr u32 MAIN_THREAD = 0x4D41u;
constexpr u32 HANDLER = 0x09380000u;  // the message handler of a class derived from NetObject

std::vector<std::string> g_log;
struct Sent {
    u32 slot, kind, flags, size, route, id, time, bits;
    std::vector<u8> payload;
};
// One host socket on 127.0.0.1 per peer slot plays that slot's machine: the session
// transport's channel of link i sends to socket i.
struct PeerSocket {
    int fd = -1;
    u16 port = 0;
};
std::vector<PeerSocket> g_peers;
CpuContext* g_ctx = nullptr;
void record(const Sent& s);
// Every game message the peers' sockets have received since the last call, in order of slot.
void drain() {
    u8 b[0x10000];
    for (u32 slot = 0; slot < g_peers.size(); ++slot)
        for (;;) {
            const ssize_t got = ::recv(g_peers[slot].fd, b, sizeof b, MSG_DONTWAIT);
            if (got < 0) break;
            const u32 n = (u32)got;
            const auto u16_at = [&](u32 a) { return (u32)b[a] | (u32)b[a + 1] << 8; };
            const auto u32_at = [&](u32 a) { return u16_at(a) | u16_at(a + 2) << 16; };
            // The channel's head, then the message's header and payload.
            constexpr u32 AT = netchan::HEADER;
            if (n < AT + netheader::record_size) continue;
            const u32 size = u32_at(AT + 16);
            if ((size & netheader::SIZE_MASK) != n - AT - netheader::record_size) continue;  // a control datagram
            Sent s{slot, u16_at(AT), u16_at(AT + 2), size & netheader::SIZE_MASK, u32_at(AT + 4), u32_at(AT + 8),
                   u32_at(AT + 12), (size & netheader::CHANNEL_BIT) != 0 ? netmsg::BIT_RELIABLE : 0u, {}};
            s.payload.assign(b + AT + netheader::record_size, b + n);
            record(s);
        }
}
// What the peers received: read from their sockets whenever it is looked at.
struct SentLog {
    std::vector<Sent> v;
    std::vector<Sent>& all() {
        drain();
        return v;
    }
    size_t size() { return all().size(); }
    bool empty() { return all().empty(); }
    Sent& operator[](size_t i) { return all()[i]; }
    void clear() { all().clear(); }
    auto begin() { return all().begin(); }
    auto end() { return v.end(); }
} g_sent;
bool g_requeue = false;  // a bundle that is sent comes back in through the incoming queue

// The lines the console's ring took since the last call.
std::vector<std::string> console_lines() { return console_ring_take(); }
// The game heap's blocks handed out and not yet given back.
int live_blocks() { return (int)heap_live_blocks().size(); }

void record(const Sent& s) {
    g_sent.v.push_back(s);
    if (g_requeue && s.kind == netmsg::KIND_BUNDLE) {
        CpuContext& ctx = *g_ctx;
        for (u32 i = 0; i < s.size; ++i) wr8(SCRATCH + i, s.payload[i]);
        const u32 copy = gcall<entry::netmsg_acquire>(ctx, s.kind, s.size, 0u, SCRATCH);
        set(copy, netmsg::bits, s.bits & netmsg::BIT_RELIABLE);
        gcall<entry::net_incoming_enqueue>(ctx, copy);
    }
}

u32 slot_rec(u32 slot) { return entry::peer_slot_records + peerslot::record_size * slot; }

// A NodeList of the join synchronisation: a value appended, the values in order.
void nodes_push(CpuContext& ctx, u32 list, u32 value) {
    const u32 n = gcall<entry::cxx_operator_new>(ctx, 12u);
    const u32 last = get(list, nodelist::last);
    set(n, nodelist::node_next, 0u);
    set(n, nodelist::node_prev, last);
    set(n, nodelist::node_value, value);
    if (last != 0) set(last, nodelist::node_next, n);
    else set(list, nodelist::first, n);
    set(list, nodelist::last, n);
}
std::vector<u32> nodes_values(u32 list) {
    std::vector<u32> out;
    for (u32 n = get(list, nodelist::first); n != 0; n = get(n, nodelist::node_next)) out.push_back(get(n, nodelist::node_value));
    return out;
}
u32 used_at(u32 i) { return rd32(entry::peer_slot_numbers + 4 * i); }

class NetPeers : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        net_image_data_stand_in();
        g_log.clear();
        g_peers.clear();
        g_sent.v.clear();
        g_requeue = false;
        g_ctx = &ctx;
        use_real_heap();
        // The real console: its ring of lines outside the heap, the UTF-16 formatter's tables as
        // the image holds them.
        format_tables::put_wide();
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i) wr32(RING + 4 * i, RING + 0x100 + 2 * CONSOLE_RING_UNITS * i);
        entry::console_line_table.set(RING);
        // The image's words.
        put_word(entry::peer_slots_word, entry::peer_slot_records);
        put_word(entry::peer_slot_list_word, entry::peer_slot_list_record);
        index_stack_give_back_put();
        put_words(entry::net_id_widths, {2, 11, 18, 25});
        gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
        // The session transport's link records, one per slot, without channels: link i has
        // measured a round trip of 40 + i ms.
        const u32 links = gcall<entry::cxx_operator_new_array>(ctx, peerslot::SLOTS * netlink::record_size);
        for (u32 i = 0; i < peerslot::SLOTS; ++i) {
            const u32 rec = links + i * netlink::record_size;
            for (u32 k = 0; k < netlink::record_size; k += 4) wr32(rec + k, 0u);
            set(rec, netlink::rtt, 40u + i);
        }
        entry::net_link_records_word.set(links);
        entry::net_link_count.set(peerslot::SLOTS);
        // A host session over all 17 slots.
        entry::net_msg_pool.set(entry::net_msg_pool_record);
        entry::net_host_handler.set(HANDLER);
        entry::net_is_host.set(1);
        entry::net_session_networked.set(1);
        entry::net_slot_count.set(peerslot::SLOTS);
        entry::online_report_word.set(68);
        entry::net_player_array_word.set(entry::net_player_ids);
        std::vector<StubEntry> rows;  // after the heap's kernel imports
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        add_stub(rows, "Test", "sceKernelGetThreadId");
        inet_stubs_add(rows);
        install_stubs(rows);
        net_register();
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = MAIN_THREAD; });
        hle_resolve_stubs();
        entry::main_thread_id.set(MAIN_THREAD);
        open_links(links);
        register_double(HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a0();
            if (get(m, netmsg::kind) == netmsg::KIND_ID_ANNOUNCE)
                g_log.push_back("host 114 id " + std::to_string(rd32(get(m, netmsg::payload))) + " bits " + std::to_string(get(m, netmsg::bits) & 1));
        });
    }
    void TearDown() override {
        if (transport_ != 0) gcall<entry::nettransport_destroy>(ctx, transport_);
        gsyscall<sys::sceNetInetTerm>(ctx);
        for (const PeerSocket& p : g_peers) ::close(p.fd);
        g_peers.clear();
        gcall<entry::net_transport_file_init>(ctx, 0u, 0xFFFFu);
        GuestFixture::TearDown();
    }
    // The session's inet transport on a port of its own, and one channel per link record, each
    // to the socket that plays that slot's machine.
    void open_links(u32 links) {
        gsyscall<sys::sceNetInetInit>(ctx);
        // Infrastructure mode: the ad hoc state semaphore is absent, as in the image.
        entry::ap_connected.set(1);
        entry::adhoc_state_sema.set(-1);
        inet_transport_table_put();
        transport_ = gcall<entry::cxx_operator_new>(ctx, nettransport::record_size);
        gcall<entry::nettransport_construct>(ctx, transport_, peerslot::SLOTS);
        set(transport_, nettransport::vtable, entry::inet_transport_vtable);
        // The port asked for (a free one, named), the local address.
        const u32 words = SCRATCH + 0x3000;
        put_words(words, {free_udp_port(), 0, 0});
        ASSERT_EQ(gcall_virtual(ctx, transport_, nettransport::op_open, words + 4, words) & 0xFFu, 1u);
        for (u32 i = 0; i < peerslot::SLOTS; ++i) {
            PeerSocket p;
            p.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::bind(p.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            socklen_t n = sizeof a;
            ::getsockname(p.fd, reinterpret_cast<sockaddr*>(&a), &n);
            p.port = ntohs(a.sin_port);
            g_peers.push_back(p);
            put_words(words + 4, {0x0100007Fu, 0});  // 127.0.0.1 as the guest reads its bytes
            const u32 ch = gcall<entry::nettransport_connect>(ctx, transport_, words + 4, (u32)p.port, 0u, 0u, 0u);
            ASSERT_NE(ch, 0u);
            gcall<entry::net_link_attach>(ctx, links + i * netlink::record_size, ch);
        }
    }
    u32 transport_ = 0;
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

    // Closing the slot ends the joins of its players.
    for (const u32 id : {1001u, 1002u, 1007u}) nodes_push(ctx, entry::net_join_queue, id);
    EXPECT_EQ(gcall<entry::peer_slot_close>(ctx, 3u), 1u);
    EXPECT_EQ(used_slots(), (std::vector<u32>{0, 5}));
    EXPECT_EQ(nodes_values(entry::net_join_queue), (std::vector<u32>{1002}));
    EXPECT_EQ(players(), (std::vector<u32>{1000, 1002, 1007}));
    EXPECT_EQ(get(slot_rec(3), peerslot::capacity), 0u);
    EXPECT_EQ(entry::net_slots_in_use.get(), 2u);
    EXPECT_EQ(owner(1001), -1);
    EXPECT_EQ(gcall<entry::peer_slot_open>(ctx, 2u), 3u) << "the released number is handed out next";
}

TEST_F(NetPeers, FullSlotsListsAndClosingUnlistedIds) {
    open({{0, {1000}}, {1, {1001, 999, 1003, 1004}}});
    gcall<entry::peer_slot_add_player>(ctx, 1005u, 1u);
    EXPECT_EQ(console_lines(), std::vector<std::string>{"net: peer slot full, player 1005 not added (4 players)"});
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


class NetConsole : public NetSendBuffers {
protected:
    void SetUp() override {
        NetSendBuffers::SetUp();
        // The image's UTF-16 texts, each its own name so the log shows which was printed; the
        // ones with arguments carry the formats that show them.
        const std::pair<u32, const char*> texts[] = {
            {entry::net_kick_help_a, "help a"}, {entry::net_kick_help_b, "help b"}, {entry::net_kick_help_c, "help c"},
            {entry::net_kick_help_d, "help d"}, {entry::net_kick_not_host, "not host"}, {entry::net_kick_own_player, "own"},
            {entry::net_kick_removing, "removing %s %d"}, {entry::net_stats_help, "stats help"}, {entry::net_stats_rule, "rule"},
            {entry::net_stats_title, "title"}, {entry::net_stats_players, "players %d"}, {entry::net_stats_round_trip, "rtt %d"},
            {entry::net_stats_resends, "resends %.2f"}, {entry::net_stats_send, "send %d %d"},
            {entry::net_stats_receive, "receive %d %d"}, {entry::net_stats_end, "E"},  // room for one unit
            {entry::net_player_ref_ambiguous, "ambiguous %s"}, {entry::net_player_ref_both_ids, "ids %d %d"},
            {entry::net_player_ref_none, "no player"}};
        for (const auto& [at, text] : texts) put_wide(at, text);
        // The wide formatter's f on its floating handler, as the image maps it.
        put_word(entry::wfmt_conv_table + 4 * ('f' - 0x45), (u32)text_format_alt_label::at_088537D0);
        // The session messages' player slots: the names the lookup by id finds.
        const i32 ids[pslot::COUNT] = {1000, 1001, 1002, 7, pslot::FREE, pslot::FREE};
        for (u32 i = 0; i < pslot::COUNT; ++i) set(pslot::at(i), pslot::id, ids[i]);
        put_wide(pslot::at(1) + pslot::name, "Cat");
        register_double(HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a0();
            take_console();
            g_log.push_back("host " + std::to_string(get(m, netmsg::kind)) + " route " + std::to_string(get(m, netmsg::route)));
        });
        console_lines();
        g_log.clear();
    }
    static void put_wide(u32 at, const std::string& s) {
        for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, (u8)s[i]);
        wr16(at + 2 * (u32)s.size(), 0);
    }
    // The console's new lines join the log, so their order against the host's messages shows.
    static void take_console() {
        for (const std::string& line : console_lines()) g_log.push_back(line);
    }
    std::vector<std::string> log() {
        take_console();
        return g_log;
    }
    u32 wtext(const std::string& s) {
        for (u32 i = 0; i < s.size(); ++i) wr16(SCRATCH + 0x800 + 2 * i, (u16)s[i]);
        wr16(SCRATCH + 0x800 + 2 * (u32)s.size(), 0);
        return SCRATCH + 0x800;
    }
};

TEST_F(NetConsole, PlayerReferences) {
    struct Case {
        const char* text;
        u32 id;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        // The session messages find no player by name, so only numbers name players.
        {"#7", 7, {}},
        {"1002", 1002, {}},
        {"1001", 1001, {}},
        {"Bob", 999, {"no player"}},
        {"#Bob", 999, {"no player"}},
        {"42", 999, {"no player"}},             // no player 42
        {"-1", 999, {"no player"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        g_log.clear();
        EXPECT_EQ(gcall<entry::net_parse_player_ref>(ctx, wtext(k.text)), k.id);
        EXPECT_EQ(log(), k.log);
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
        {"remote player", "#1001", 0, true, 1, {"removing Cat 1001", "host 115 route 0"}, 1},
    };
    nodes_push(ctx, entry::net_join_queue, 1001u);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_log.clear();
        g_sent.clear();
        entry::net_host_handler.set(k.host ? HANDLER : 0u);
        EXPECT_EQ(gcall<entry::net_kick_command>(ctx, wtext(k.text), k.flag, 0u), k.result);
        gcall<entry::net_server_step>(ctx);  // the buffers are flushed
        EXPECT_EQ(log(), k.log);
        ASSERT_EQ(g_sent.size(), k.sent);
    }
    EXPECT_TRUE(nodes_values(entry::net_join_queue).empty()) << "the kicked player's join ended";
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
    EXPECT_EQ(log(), std::vector<std::string>{"stats help"});
    // With a session the transport's figures are printed.
    g_log.clear();
    gcall<entry::net_stats_command>(ctx, 0u);
    EXPECT_EQ(log(), (std::vector<std::string>{"rule", "title", "rule", "players 5", "rtt 0", "resends 0.00", "send 10 30",
                                                "receive 20 40", "E"}));
    // Without one, zeros.
    entry::net_msg_pool.set(0);
    g_log.clear();
    gcall<entry::net_stats_command>(ctx, 0u);
    EXPECT_EQ(log(), (std::vector<std::string>{"rule", "title", "rule", "players 5", "rtt 0", "resends 0.00", "send 0 0",
                                                "receive 0 0", "E"}));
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
    // Its only player (1066) is still joining, so it may not be sent a state batch.
    set(slot_rec(2), peerslot::count, 1u);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, 12u);  // a node of the game heap, as the list's own are
    put_words(node, {0, 0, 1066});
    put_word(entry::net_join_list, node);
    queue(2, message(netmsg::KIND_STATE_BATCH, 4, 1000u));
    gcall<entry::peer_buffers_flush>(ctx, table);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(NetSendBuffers, DestroyFreesEveryBlock) {
    const int before = live_blocks();
    const u32 t = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
    gcall<entry::peer_buffers_construct>(ctx, t, 3u);
    EXPECT_EQ(live_blocks() - before, 1 + 2 + 3 * 2 * 2);
    gcall<entry::peer_buffers_destroy>(ctx, t);
    gcall<entry::cxx_operator_delete>(ctx, t);
    EXPECT_EQ(live_blocks(), before);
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
        // The word after the descriptors lies outside their block: with the heap's guards on they
        // watch it themselves, else a mark put there shows a write.
        const bool canary = c.capacity > 0 && c.capacity < 62 && !heap_guard_active();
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
    // The replicas' destructors take them out of their tables while the walk runs.
    const int before = live_blocks();
    const u32 s = create(111, 9, 4);
    u32 replicas[3];
    for (u32 i = 0; i < 3; ++i) {
        replicas[i] = gcall<entry::cxx_operator_new>(ctx, sendrep::record_size);
        put_words(replicas[i], {1000 + i, s, 0, 0, 0, 0, 0, 0, 0});
    }
    gcall<entry::netschema_instance_add_a>(ctx, s, replicas[0]);
    gcall<entry::netschema_instance_add_a>(ctx, s, replicas[0]);
    gcall<entry::netschema_instance_add_b>(ctx, s, replicas[1]);
    gcall<entry::netschema_instance_add_b>(ctx, s, replicas[2]);
    EXPECT_EQ(get(get(s, netschema::senders), idtab::count), 1u) << "one record per id";
    EXPECT_EQ(get(get(s, netschema::senders), idtab::size), 16u);

    const u32 reg = entry::net_schema_registry;
    set(reg, idtab::walks, 1u);  // destroyed while the registry is walked
    gcall<entry::netschema_destroy>(ctx, s);
    EXPECT_EQ(find(111, 9), 0u);
    EXPECT_EQ(get(reg, idtab::count), 1u) << "the node is only marked";
    set(reg, idtab::walks, 0u);
    id_table_purge_deleted(ctx, reg);
    EXPECT_EQ(get(reg, idtab::count), 0u);
    gcall<entry::cxx_operator_delete>(ctx, s);
    EXPECT_EQ(live_blocks(), before) << "replicas, descriptors, tables, nodes and the schema all went back";
}

TEST_F(NetSchemas, GlobalsAreBuiltAndFreed) {
    EXPECT_EQ(rdf(entry::net_colour_a), 40.0f);
    EXPECT_EQ(rdf(entry::net_colour_b + 4), 23.5f);
    EXPECT_EQ(rdf(entry::net_colour_c + 12), 127.5f);
    EXPECT_EQ(entry::net_writer_list.get(), entry::net_stream_selection);
    for (u32 i = 0; i < statestream::MAX; ++i) {
        const u32 st = net_state_stream(i);
        EXPECT_EQ(get(get(st, statestream::writer), bitbuf::capacity), statestream::WRITER_BYTES);
        EXPECT_EQ(get(st, statestream::observer_cell), -1);
        EXPECT_EQ(get(st, statestream::player), 999u);
    }
    create(111, 1, 2);  // a registered schema: only its node goes at the end
    const int live = live_blocks();
    gcall<entry::net_replication_globals>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(live - live_blocks(), (int)statestream::MAX * 2 + 1 + 1) << "writers, their buffers, the registry's node and buckets";
    gcall<entry::net_replication_globals>(ctx, 1u, 0xFFFFu);
    gcall<entry::net_replication_globals>(ctx, 0u, 0xFFFFu);
    gcall<entry::net_replication_globals>(ctx, 1u, 0xFFFFu);
}
}  // namespace net_peers_unit_test

// ---- Replicated fields, state streams and batches ------------------------------------------------
namespace net_peers_unit_test {
constexpr u32 DESCS = 0x09310000u;   // descriptors built by hand
constexpr u32 FIELDS = 0x09318000u;  // field values
constexpr u32 QUANT = 0x0931F000u;

std::string bits_of(u32 stream) {
    const u32 w = get(stream, statestream::writer);
    std::string s;
    for (u32 i = 0; i < get(w, bitbuf::bits); ++i) s += ((rd8(get(w, bitbuf::buffer) + i / 8) >> (7 - i % 8)) & 1u) ? '1' : '0';
    return s;
}
std::string b(u32 v, u32 n) {
    std::string s;
    for (u32 i = n; i-- > 0;) s += ((v >> i) & 1u) ? '1' : '0';
    return s;
}

struct Desc {
    u32 kind, wire, memory = 32, send = 1, capacity = 0, shift = 0;
    float lo = 0, hi = 0, threshold = 0;
};

class NetReplication : public NetSchemas {
protected:
    void SetUp() override {
        NetSchemas::SetUp();
        entry::net_sign_width.set(1);
        entry::quat_pack_bias.set(1.0f);
        entry::quat_pack_scale.set(511.5f);
        entry::quat_pack_half.set(0.5f);
        put_words(QUANT, {12, 12, 10, 4});
        EXPECT_EQ(gcall<entry::net_id_layout_set>(ctx, QUANT), 1u);
        select(2);
    }
    u32 desc(const Desc& d, u32 i = 0) {
        const u32 a = DESCS + netfield::record_size * i;
        set(a, netfield::kind, (u8)d.kind);
        set(a, netfield::shift, (u8)d.shift);
        set(a, netfield::offset, u16{0});
        set(a, netfield::memory_bits, (u8)d.memory);
        set(a, netfield::wire_bits, (u8)d.wire);
        set(a, netfield::send_mode, (u8)d.send);
        set(a, netfield::capacity, (u8)d.capacity);
        set(a, netfield::threshold, d.threshold);
        set(a, netfield::range_min, d.lo);
        set(a, netfield::range_max, d.hi);
        return a;
    }
    // The first n streams, emptied, form the selection.
    void select(u32 n) {
        for (u32 i = 0; i < n; ++i) {
            wr32(entry::net_stream_selection + 4 * i, net_state_stream(i));
            gcall<entry::bitbuf_clear>(ctx, get(net_state_stream(i), statestream::writer));
        }
        entry::net_writer_list.set(entry::net_stream_selection);
        entry::net_writer_count.set(n);
    }
    std::string encode(u32 d, u32 field) {
        select(2);
        gcall<entry::netfield_write>(ctx, d, field, entry::net_writer_list.addr);
        const std::string s = bits_of(net_state_stream(0));
        EXPECT_EQ(bits_of(net_state_stream(1)), s) << "both writers get the same bits";
        return s;
    }
    // Reads one field of descriptor d from what stream 0 holds into `record`.
    void decode(u32 d, u32 record) {
        const u32 w = get(net_state_stream(0), statestream::writer);
        const u32 r = SCRATCH + 0x8000;
        gcall<entry::bitbuf_attach>(ctx, r, get(w, bitbuf::buffer), (get(w, bitbuf::bits) + 7) / 8);
        gcall<entry::netfield_read>(ctx, d, record, r);
    }
    void text(u32 at, const std::vector<u16>& units) {
        for (u32 i = 0; i < units.size(); ++i) wr16(at + 2 * i, units[i]);
    }
};

TEST_F(NetReplication, FieldEncodingsByKind) {
    struct Case {
        const char* what;
        Desc d;
        std::function<void(u32)> fill;
        std::string want;
    };
    const auto f = [](float v) { return [v](u32 a) { wrf(a, v); }; };
    const Desc ranged{12, 8, 32, 1, 0, 0, 0.0f, 100.0f};
    const Desc pos{11, 96, 96};
    const Desc txt{16, 0, 0, 1, 42};
    const std::vector<Case> cases = {
        {"quantised 0", ranged, f(0.0f), b(0, 8)},
        {"quantised 100", ranged, f(100.0f), b(255, 8)},
        {"quantised 50", ranged, f(50.0f), b(127, 8)},
        {"quantised 0.1 is not the minimum", ranged, f(0.1f), b(1, 8)},
        {"quantised -5 clamps but is not the minimum", ranged, f(-5.0f), b(1, 8)},
        {"quantised 300", ranged, f(300.0f), b(255, 8)},
        {"position", pos, [](u32 a) { wrf(a, 3.75f); wrf(a + 4, 5000.0f); wrf(a + 8, -3.75f); },
         b(120, 17) + b(4095u << 5, 17) + b(121, 15)},
        {"text of three units", txt, [&](u32 a) { text(a, {'a', 'b', 'c', 0}); }, b(3, 7) + b(0, 2) + b('a', 7) + b('b', 7) + b('c', 7)},
        {"text with an accent", txt, [&](u32 a) { text(a, {'a', 0xE9, 0}); }, b(2, 7) + b(1, 2) + b('a', 8) + b(0xE9, 8)},
        {"wide text", txt, [&](u32 a) { text(a, {0x100, 0}); }, b(1, 7) + b(2, 2) + b(0x100, 16)},
        {"raw 32 bits", Desc{5, 32}, [](u32 a) { wr32(a, 258); }, b(2, 8) + b(1, 8) + b(0, 16)},
        {"bit field", Desc{15, 4, 32, 1, 0, 8}, [](u32 a) { wr32(a, 0x00000A23); }, b(0xA, 4)},
        {"byte integer", Desc{13, 5, 8}, [](u32 a) { wr8(a, 0x3D); }, b(0x1D, 5)},
        {"net id", Desc{17, 32}, [](u32 a) { wr32(a, 5000); }, b(2, 2) + b(5000, 18)},
    };
    for (const Case& c : cases) {
        for (u32 i = 0; i < 64; i += 4) wr32(FIELDS + i, 0);
        c.fill(FIELDS);
        EXPECT_EQ(encode(desc(c.d), FIELDS), c.want) << c.what;
    }
}

TEST_F(NetReplication, FieldsReadBack) {
    const u32 rec = FIELDS + 0x100;
    // Quantised code 127 of 0..100.
    const u32 q = desc({12, 8, 32, 1, 0, 0, 0.0f, 100.0f});
    select(1);
    gcall<entry::bitbuf_write_bits>(ctx, get(net_state_stream(0), statestream::writer), 127u, 8u);
    decode(q, rec);
    EXPECT_NEAR(rdf(rec), 49.80392f, 1e-4f);
    // A position comes back to its grid.
    const u32 p = desc({11, 96, 96});
    wrf(FIELDS, 3.75f);
    wrf(FIELDS + 4, -1.5f);
    wrf(FIELDS + 8, 5000.0f);
    encode(p, FIELDS);
    decode(p, rec);
    EXPECT_EQ(rdf(rec), 3.75f);
    EXPECT_EQ(rdf(rec + 4), -1.5f);
    EXPECT_EQ(rdf(rec + 8), 1023.0f) << "clamped to the axis' 10 bits";
    // 21 units without a terminator: 20 travel and a terminator is stored.
    const u32 t = desc({16, 0, 0, 1, 42});
    for (u32 i = 0; i < 21; ++i) wr16(FIELDS + 2 * i, (u16)('A' + i));
    EXPECT_EQ(encode(t, FIELDS).substr(0, 7), b(20, 7));
    for (u32 i = 0; i < 21; ++i) wr16(rec + 2 * i, 0xFFFF);
    decode(t, rec);
    for (u32 i = 0; i < 20; ++i) EXPECT_EQ(rd16(rec + 2 * i), 'A' + i);
    EXPECT_EQ(rd16(rec + 40), 0u);
    // A bit field keeps the word's other bits.
    const u32 bf = desc({15, 4, 32, 1, 0, 8});
    select(1);
    gcall<entry::bitbuf_write_bits>(ctx, get(net_state_stream(0), statestream::writer), 0xFu, 4u);
    wr32(rec, 0x123);
    decode(bf, rec);
    EXPECT_EQ(rd32(rec), 0xF23u);
    // Raw bytes and a net id.
    const u32 raw = desc({5, 32});
    wr32(FIELDS, 0xA1B2C3D4u);
    encode(raw, FIELDS);
    decode(raw, rec);
    EXPECT_EQ(rd32(rec), 0xA1B2C3D4u);
    const u32 id = desc({17, 32});
    wr32(FIELDS, 1234567u);
    encode(id, FIELDS);
    decode(id, rec);
    EXPECT_EQ(rd32(rec), 1234567u);
}

TEST_F(NetReplication, RotationsAndHeadings) {
    const u32 rec = FIELDS + 0x100;
    // A rotation travels as the engine's packed word and comes back within a code step.
    const u32 rot = desc({14, 32, 128});
    const float quat[4] = {0.1f, 0.7f, 0.2f, 0.6782330f};
    for (u32 i = 0; i < 4; ++i) wrf(FIELDS + 4 * i, quat[i]);
    gcall<entry::quat_pack_10bit>(ctx, SCRATCH, FIELDS);
    EXPECT_EQ(encode(rot, FIELDS), b(rd32(SCRATCH), 32));
    decode(rot, rec);
    for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(rdf(rec + 4 * i), quat[i], 0.004f) << i;
    // A heading: only the turn about y travels, within one step of 2 pi / 32768.
    const u32 h = desc({10, 16, 128});
    for (const float angle : {1.0f, 4.0f, -1.0f}) {
        for (const float sign : {1.0f, -1.0f}) {
            const float y = sign * std::sin(angle / 2), w = sign * std::cos(angle / 2);
            put_words(FIELDS, {0, 0, 0, 0});
            wrf(FIELDS + 4, y);
            wrf(FIELDS + 12, w);
            encode(h, FIELDS);
            decode(h, rec);
            EXPECT_EQ(rdf(rec), 0.0f);
            EXPECT_NEAR(rdf(rec + 4), y, 2e-4f) << angle << " " << sign;
            EXPECT_NEAR(rdf(rec + 12), w, 2e-4f) << angle << " " << sign;
        }
    }
}

TEST_F(NetReplication, ChangeTestsBySendMode) {
    struct Case {
        const char* what;
        Desc d;
        std::vector<float> cur, last;
        bool travel;
    };
    const Desc f2{6, 32, 32, 2, 0, 0, 0, 0, 0.5f};
    const Desc pos2{11, 96, 96, 2, 0, 0, 0, 0, 4.0f};  // threshold 2, stored squared
    const Desc q2{14, 32, 128, 2, 0, 0, 0, 0, 0.01f};
    const float c = std::cos(0.15f), s = std::sin(0.15f);  // dot 0.98877 below 0.99
    const std::vector<Case> cases = {
        {"float moved exactly the threshold", f2, {1.5f}, {1.0f}, false},
        {"float moved beyond it", f2, {1.51f}, {1.0f}, true},
        {"position moved exactly 2", pos2, {2, 0, 0}, {0, 0, 0}, true},
        {"position moved less", pos2, {1.9f, 0, 0}, {0, 0, 0}, false},
        {"rotation turned enough", q2, {0, s, 0, c}, {0, 0, 0, 1}, true},
        {"rotation barely turned", q2, {0, 0.01f, 0, 0.99995f}, {0, 0, 0, 1}, false},
        {"float away from its default", Desc{6, 32, 32, 3, 0, 0, 0, 0, 1.0f}, {2.0f}, {2.0f}, true},
        {"float at its default", Desc{6, 32, 32, 3, 0, 0, 0, 0, 1.0f}, {1.0f}, {2.0f}, false},
        {"NaN never equals", Desc{6, 32, 32, 1}, {std::nanf("")}, {std::nanf("")}, true},
        {"a heading never changes", Desc{10, 16, 128, 1}, {0, 1, 0, 0}, {0, 0, 0, 1}, false},
    };
    for (const Case& k : cases) {
        const u32 d = desc(k.d);
        for (u32 i = 0; i < k.cur.size(); ++i) {
            wrf(FIELDS + 4 * i, k.cur[i]);
            wrf(FIELDS + 0x40 + 4 * i, k.last[i]);
        }
        EXPECT_EQ(gcall<entry::netfield_changed>(ctx, d, FIELDS, FIELDS + 0x40, 1u), k.travel ? 1u : 0u) << k.what;
        if (k.travel && k.cur[0] == k.cur[0]) {
            EXPECT_EQ(rdf(FIELDS + 0x40), k.cur[0]) << k.what << ": copied";
        }
    }
    // Integers: mode 3 compares with 0; a bit field copies only its bits.
    const u32 m3 = desc({3, 32, 32, 3});
    put_words(FIELDS, {0, 7});
    EXPECT_EQ(gcall<entry::netfield_changed>(ctx, m3, FIELDS, FIELDS + 4, 1u), 0u);
    put_words(FIELDS, {5, 5});
    EXPECT_EQ(gcall<entry::netfield_changed>(ctx, m3, FIELDS, FIELDS + 4, 1u), 1u);
    const u32 bf = desc({15, 4, 32, 1, 0, 8});
    put_words(FIELDS, {0xFFFFF5FFu, 0x00000011u});
    EXPECT_EQ(gcall<entry::netfield_changed>(ctx, bf, FIELDS, FIELDS + 4, 1u), 1u);
    EXPECT_EQ(rd32(FIELDS + 4), 0x00000511u);
}
}  // namespace net_peers_unit_test

// ---- State streams, batches and replicas ---------------------------------------------------------
namespace net_peers_unit_test {
constexpr u32 STATE = 0x09320000u;  // the state record an object hands in
// The test's replicated class: its registry B record and its handler of typed messages.
constexpr u32 CLASS_RECORD = 0x09328000u, CLASS_HANDLER = 0x09329000u;
struct Got {
    u32 kind, flags, id;
    float time;
    std::vector<u32> words;
};
std::vector<Got> g_got;

// A schema of kind 109 (typed messages), type 7: an integer sent on change, a float sent beyond 0.5 and an integer
// sent only in full updates.
class NetStates : public NetReplication {
protected:
    u32 schema = 0;
    void SetUp() override {
        NetReplication::SetUp();
        g_got.clear();
        entry::net_object_type_id.set(7);
        entry::net_batch_time_unit.set(0.01f);
        // The image's default full-update interval of a class (one second here); the creation
        // scope of registry B's routing, finds no world object to hand on.
        entry::net_type_float_default.set(1.0f);
        // The test's class of type 7 (not a built one) registers in registry B: the typed states
        // that reach this machine's objects are seen by its handler.
        register_double(CLASS_HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a0();
            Got g{get(m, netmsg::kind), get(m, netmsg::flags), get(m, netmsg::id), rdf(netmsg::time.at(m)), {}};
            for (u32 i = 0; i < get(m, netmsg::size); i += 4) g.words.push_back(rd32(get(m, netmsg::payload) + i));
            g_got.push_back(g);
            c.v0() = 1;
        });
        ASSERT_EQ(gcall<entry::type_id_register4>(ctx, CLASS_RECORD, 7u, 0u, 0u, CLASS_HANDLER, 0u), 1u);
        schema = create(109, 7, 4, 12);
        gcall<entry::netschema_add>(ctx, schema, 0u, 5u, 0u, 32u, 1u, 1u, 0.0f);
        gcall<entry::netschema_add>(ctx, schema, 0u, 6u, 4u, 32u, 1u, 2u, 0.5f);
        gcall<entry::netschema_add>(ctx, schema, 0u, 5u, 8u, 32u, 1u, 0u, 0.0f);
        gcall<entry::netschema_size>(ctx, schema);
        entry::unit_count.set(50000);
        gcall<entry::net_replication_start>(ctx);
    }
    void TearDown() override {
        gcall<entry::net_replication_stop>(ctx);
        NetReplication::TearDown();
    }
    // Hands the object's state {a, f, c} to the intake; v0 of the intake.
    u32 send(u32 id, u32 a, float f, u32 c, u32 kind = 109, u32 size = 12) {
        put_words(STATE, {a, 0, c});
        wrf(STATE + 4, f);
        const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, size, 7u, STATE);
        set(m, netmsg::id, id);
        const u32 r = gcall<entry::net_state_intake>(ctx, m);
        gcall<entry::netmsg_release>(ctx, m);
        return r;
    }
    std::string stream0() { return bits_of(net_state_stream(0)).substr(8); }  // after the count byte
};

TEST_F(NetStates, RecordsCarryOnlyWhatChanged) {
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 0u) << "nothing is collected before the send phase";
    gcall<entry::net_state_frame_begin>(ctx);
    const std::string header = b(1, 1) + b(109, 10) + b(0, 1) + b(0, 1) + b(3, 5);
    // The first send is a full update in schema order; its continuity bit is 0.
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 1u);
    // (the float 2.0 travels as its bytes in memory order: 00 00 00 40)
    std::string want = header + b(63, 6) + b(1, 8) + b(0, 24) + b(0, 24) + b(0x40, 8) + b(3, 8) + b(0, 24) + b(0, 1);
    EXPECT_EQ(stream0(), want);
    // Nothing changed: no record at all.
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 1u);
    EXPECT_EQ(stream0(), want);
    // The integer changes once: it travels in four updates (continuity bit 1 after the empty
    // send), the float's small move and the full-only field never.
    const std::string field0 = b(0, 6) + b(5, 8) + b(0, 24);
    EXPECT_EQ(send(1003, 5, 2.5f, 9), 1u);
    want += header + field0 + b(62, 6) + b(1, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(send(1003, 5, 2.5f, 9), 1u);
        want += header + field0 + b(62, 6) + b(0, 1);
    }
    EXPECT_EQ(stream0(), want);
    EXPECT_EQ(send(1003, 5, 2.5f, 9), 1u);
    EXPECT_EQ(stream0(), want) << "the fourth repeat is the last";
    EXPECT_EQ(get(net_state_stream(0), statestream::records), 5u);
    // A state of the wrong size is dropped; an unknown class is sent as usual.
    EXPECT_EQ(send(1003, 5, 2.5f, 9, 109, 8), 1u);
    EXPECT_EQ(send(1003, 5, 2.5f, 9, 121), 0u);
    EXPECT_EQ(stream0(), want);
    // Ids: 1031 short, 1032 and 999 wide; kind 108 with the default flags makes an 8-bit header.
    const u32 s108 = create(108, 7, 1, 4);
    gcall<entry::netschema_add>(ctx, s108, 0u, 0u, 0u, 8u, 1u, 1u, 0.0f);
    gcall<entry::netschema_size>(ctx, s108);
    for (const u32 id : {1031u, 1032u, 999u}) {
        const std::string before = stream0();
        EXPECT_EQ(send(id, 0x44, 0, 0, 108, 4), 1u);
        const std::string rec = stream0().substr(before.size());
        const std::string id_bits = id == 1031 ? b(0, 1) + b(31, 5) : b(1, 1) + b(1, 2) + b(id, 11);
        EXPECT_EQ(rec, b(0, 1) + b(0, 1) + id_bits + b(63, 6) + b(0x44, 8) + b(0, 1)) << id;
    }
}

TEST_F(NetStates, BatchesReachTheClientsObjects) {
    // The host: one peer slot with player 1001, and the send buffers.
    const u32 table = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
    gcall<entry::peer_buffers_construct>(ctx, table, 4u);
    entry::net_peer_buffers.set(table);
    open({{0, {1000}}, {1, {1001}}});
    entry::sync_time.set(10.0f);
    gcall<entry::net_state_frame_begin>(ctx);
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 1u);
    EXPECT_EQ(send(1004, 7, 8.0f, 9), 1u);
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 1u);  // unchanged: no record
    entry::sync_time.set(10.5f);
    gcall<entry::net_state_frame_begin>(ctx);  // a later send phase of the same tick
    EXPECT_EQ(send(1003, 4, 2.0f, 3), 1u);
    gcall<entry::net_state_flush>(ctx);
    gcall<entry::net_server_step>(ctx);
    ASSERT_EQ(g_sent.size(), 1u);
    const Sent batch = g_sent[0];
    EXPECT_EQ(batch.kind, 111u);
    EXPECT_EQ(batch.payload[0], 4u) << "three object records and one time record";
    EXPECT_EQ(batch.time, 0x41200000u) << "the batch's base time";

    // The client: the same schema, no replicas yet.
    entry::net_is_host.set(0);
    entry::net_host_handler.set(0);
    entry::net_session_networked.set(0);
    for (u32 i = 0; i < batch.payload.size(); ++i) wr8(SCRATCH + i, batch.payload[i]);
    gcall<entry::net_object_batch_read>(ctx, SCRATCH, (u32)batch.payload.size(), 10.0f);
    ASSERT_EQ(g_got.size(), 4u);
    const auto same = [](const Got& g, u32 id, float time, std::vector<u32> words) {
        EXPECT_EQ(g.kind, 109u);
        EXPECT_EQ(g.flags, 7u);
        EXPECT_EQ(g.id, id);
        EXPECT_FLOAT_EQ(g.time, time);
        EXPECT_EQ(g.words, words);
    };
    same(g_got[0], 1003, 10.0f, {1, 0x40000000u, 3});
    same(g_got[1], 1004, 10.0f, {7, 0x41000000u, 9});
    // The change arrives half a second later after a send without a record, so the old state
    // is held until one hold interval (the stand-in's 0.01 s) before it.
    same(g_got[2], 1003, 10.49f, {1, 0x40000000u, 3});
    same(g_got[3], 1003, 10.5f, {4, 0x40000000u, 3});
    EXPECT_EQ(entry::net_receivers_live.get(), 2u);
    // The objects go: their replicas with them.
    gcall<entry::net_id_release>(ctx, 1003u);
    EXPECT_EQ(gcall<entry::net_receiving_replica_find>(ctx, schema, 1003u), 0u);
    EXPECT_EQ(gcall<entry::net_sending_replica_find>(ctx, schema, 1003u), 0u);
    EXPECT_NE(gcall<entry::net_receiving_replica_find>(ctx, schema, 1004u), 0u);
    EXPECT_EQ(entry::net_receivers_live.get(), 1u);
    gcall<entry::peer_buffers_destroy>(ctx, table);
}

// The hold interval is the image's: a client reads it only for a record that follows a send
// without one, where the earlier state is held until just before the new one.
TEST_F(NetStates, TheHoldIntervalIsReadOnlyForAHeldState) {
    const u32 table = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
    gcall<entry::peer_buffers_construct>(ctx, table, 4u);
    entry::net_peer_buffers.set(table);
    open({{0, {1000}}, {1, {1001}}});
    entry::sync_time.set(10.0f);
    gcall<entry::net_state_frame_begin>(ctx);
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 1u);  // new: a full update
    entry::sync_time.set(10.5f);
    gcall<entry::net_state_frame_begin>(ctx);
    EXPECT_EQ(send(1003, 4, 2.0f, 3), 1u);  // right after a written record: no state to hold
    entry::sync_time.set(10.75f);
    gcall<entry::net_state_frame_begin>(ctx);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(send(1003, 4, 2.0f, 3), 1u);  // three repeats, then no record
    EXPECT_EQ(send(1003, 6, 2.0f, 3), 1u);  // after a send without one: the old state is held
    gcall<entry::net_state_flush>(ctx);
    gcall<entry::net_server_step>(ctx);
    ASSERT_EQ(g_sent.size(), 1u);
    const Sent batch = g_sent[0];

    entry::net_is_host.set(0);
    entry::net_host_handler.set(0);
    entry::net_session_networked.set(0);
    guest_constant_mark_unknown(entry::net_hold_interval);
    for (u32 i = 0; i < batch.payload.size(); ++i) wr8(SCRATCH + i, batch.payload[i]);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::net_object_batch_read>(ctx, SCRATCH, (u32)batch.payload.size(), 10.0f); }),
              "constant: net_hold_interval is read, but its value in the game image is not known yet");
    ASSERT_EQ(g_got.size(), 5u) << "the records before the held state arrive";
    EXPECT_EQ(g_got[0].words[0], 1u);
    for (u32 i = 1; i < 5; ++i) EXPECT_EQ(g_got[i].words[0], 4u) << i;
    EXPECT_FLOAT_EQ(g_got[1].time, 10.5f);
    EXPECT_FLOAT_EQ(g_got[4].time, 10.75f);
    gcall<entry::peer_buffers_destroy>(ctx, table);
}

TEST_F(NetStates, HostileBatchesStayInBounds) {
    const u32 w = SCRATCH + 0x100;  // a writer over a batch of our own
    const u32 buf = SCRATCH + 0x200;
    const auto batch = [&](const std::vector<std::pair<u32, u32>>& fields) {
        for (u32 i = 0; i < 0x400; i += 4) wr32(buf + i, 0);
        put_words(w, {0, 0, 0x400, buf});
        for (const auto& [v, n] : fields) gcall<entry::bitbuf_write_bits>(ctx, w, v, n);
        return (get(w, bitbuf::bits) + 7) / 8;
    };
    const auto record = [](u32 id_short) {
        return std::vector<std::pair<u32, u32>>{{1, 1}, {109, 10}, {0, 1}, {0, 1}, {id_short, 5}};
    };
    // A field code past the schema's three fields ends the batch; nothing reaches the object.
    std::vector<std::pair<u32, u32>> f = {{2, 8}};
    for (const auto& x : record(3)) f.push_back(x);
    f.push_back({63, 6});
    for (u32 i = 0; i < 3; ++i) f.push_back({0x11111111u * (i + 1), 32});
    f.push_back({0, 1});
    for (const auto& x : record(3)) f.push_back(x);
    f.push_back({61, 6});
    f.push_back({0xFFFFFFFFu, 32});
    gcall<entry::net_object_batch_read>(ctx, buf, batch(f), 1.0f);
    ASSERT_EQ(g_got.size(), 1u) << "the first record applied, the broken one dropped";
    EXPECT_EQ(g_got[0].words, (std::vector<u32>{0x11111111u, 0x22222222u, 0x33333333u}));
    // An unknown object whose record lacks the all-fields code makes no replica; the record after
    // it still decodes correctly.
    g_got.clear();
    f = {{2, 8}};
    for (const auto& x : record(9)) f.push_back(x);
    f.push_back({0, 6});
    f.push_back({5, 32});
    f.push_back({62, 6});
    f.push_back({0, 1});
    for (const auto& x : record(8)) f.push_back(x);
    f.push_back({63, 6});
    f.push_back({1, 32});
    f.push_back({2, 32});
    f.push_back({3, 32});
    f.push_back({0, 1});
    gcall<entry::net_object_batch_read>(ctx, buf, batch(f), 1.0f);
    // The skipped record's answer is "read whole" even though releasing its scratch state
    // (on the real heap) leaves v0 changed: the batch goes on to 1008.
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].id, 1008u);
    EXPECT_EQ(g_got[0].words, (std::vector<u32>{1u << 24, 2u << 24, 3u << 24})) << "raw bytes in stream order";
    EXPECT_EQ(gcall<entry::net_receiving_replica_find>(ctx, schema, 1009u), 0u);
    // 255 full records of unknown wide ids: replicas up to the cap, the rest skipped.
    entry::net_receivers_live.set(recvrep::LIMIT - 10);
    g_got.clear();
    f = {{255, 8}};
    for (u32 i = 0; i < 255; ++i) {
        for (const auto& x : std::vector<std::pair<u32, u32>>{{1, 1}, {109, 10}, {0, 1}, {1, 1}, {2, 2}, {5000 + i, 18}, {63, 6}})
            f.push_back(x);
        f.push_back({i, 32});
        f.push_back({0, 32});
        f.push_back({0, 32});
        f.push_back({0, 1});
    }
    // The 255 records do not fit in 0x400 bytes: past the 60th the reader gives zeros, which read
    // as default records (kind 108, the default object type, 7 here, id 1000) with no field codes.
    // The first of them makes the client build the type's schema on demand, once, and keep it in
    // the registry: its record, its 13 field descriptors, its two instance tables (a record and a
    // bucket array each) and its registry node, 7 blocks. The rest are skipped through scratch
    // states that are freed again.
    EXPECT_EQ(gcall<entry::net_state_schema_find>(ctx, 108u, 7u), 0u);
    int before = live_blocks();
    gcall<entry::net_object_batch_read>(ctx, buf, std::min(batch(f), 0x400u), 1.0f);
    EXPECT_EQ(entry::net_receivers_live.get(), recvrep::LIMIT);
    EXPECT_NE(gcall<entry::net_state_schema_find>(ctx, 108u, 7u), 0u);
    EXPECT_EQ(live_blocks() - before, 10 * 3 + 7) << "ten records, their states and their table nodes, and the on-demand schema";
    // The same batch again keeps nothing: the replicas are there, the cap holds and the schema
    // is not built twice.
    before = live_blocks();
    gcall<entry::net_object_batch_read>(ctx, buf, std::min(batch(f), 0x400u), 1.0f);
    EXPECT_EQ(entry::net_receivers_live.get(), recvrep::LIMIT);
    EXPECT_EQ(live_blocks(), before) << "a repeated hostile batch adds no block";
    // A truncated batch reads zeros once the payload ends: nothing outside it is read.
    g_got.clear();
    for (u32 i = 0; i < 0x400; i += 4) wr32(buf + i, 0xFFFFFFFFu);
    wr8(buf, 200);
    gcall<entry::net_object_batch_read>(ctx, buf, 3u, 1.0f);
    gcall<entry::net_object_batch_read>(ctx, buf, 0u, 1.0f);
    gcall<entry::net_object_batch_read>(ctx, 0u, 16u, 1.0f);
}
}  // namespace net_peers_unit_test

namespace net_peers_unit_test {
TEST_F(NetStates, SixteenPlayersEachGetTheirOwnStream) {
    // Per-player mode for 16 players: this machine's player 1000 and 15 remote ones.
    entry::net_replication_on.set(0);
    gcall<entry::net_flag_a_set>(ctx, 1u);
    gcall<entry::net_replication_start>(ctx);
    EXPECT_EQ(gcall<entry::net_state_multi_active>(ctx), 1u);
    const u32 table = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
    gcall<entry::peer_buffers_construct>(ctx, table, peerslot::SLOTS);
    entry::net_peer_buffers.set(table);
    std::vector<std::pair<u32, std::vector<u32>>> slots = {{0, {1000}}};
    for (u32 i = 1; i < 16; ++i) slots.push_back({i, {1000 + i}});
    open(slots);
    ASSERT_EQ(players().size(), 16u);
    gcall<entry::net_state_frame_begin>(ctx);
    EXPECT_EQ(entry::net_streams_in_use.get(), 16u);
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 1u);
    EXPECT_EQ(entry::net_writer_count.get(), 15u) << "every stream but the local player's";
    EXPECT_EQ(send(1003, 2, 2.0f, 3), 1u);
    for (u32 i = 0; i < 16; ++i) {
        const u32 st = net_state_stream(i);
        EXPECT_EQ(get(st, statestream::player), 1000 + i);
        EXPECT_EQ(get(st, statestream::records), i == 0 ? 0u : 2u) << i;
        if (i > 0) {
            EXPECT_EQ(bits_of(st), bits_of(net_state_stream(1))) << i;
        }
    }
    gcall<entry::net_state_flush>(ctx);
    gcall<entry::net_server_step>(ctx);
    ASSERT_EQ(g_sent.size(), 15u);
    for (u32 i = 0; i < 15; ++i) {
        EXPECT_EQ(g_sent[i].kind, 111u);
        EXPECT_NE(g_sent[i].slot, 0u);
    }
    // The mode switched off while collecting flushes first and collects again into one stream.
    gcall<entry::net_state_frame_begin>(ctx);
    gcall<entry::net_flag_b_set>(ctx, 0u);
    EXPECT_EQ(entry::net_streams_in_use.get(), 1u);
    EXPECT_EQ(entry::net_collecting.get(), 1u);
    gcall<entry::peer_buffers_destroy>(ctx, table);
}
}  // namespace net_peers_unit_test

// ---- Distance bands, hidden objects and forced full updates --------------------------------------
namespace net_peers_unit_test {
constexpr u32 SIMS = 0x09330000u;  // simulation objects, 0x80 bytes each
constexpr u32 SIM_VT = SIMS + 0x3F00;
constexpr u32 SIM_POSITION = HANDLER + 0x200;
constexpr u32 SIM_POS_AT = 0x30;   // where a simulation object keeps its position here
constexpr u32 SIM_ROOT_AT = 0x40;  // and its object root (id and flags), the class's virtual base
constexpr u32 ZONES = 0x09338000u; // a zone set of three boxes
u32 g_sim_count = 0;

// Per-player mode: this machine's player 1000, player 1001 seeing from the origin and player 1002
// whose own object does not count as an observer. Band thresholds at 20, 30, 40 and 50 units.
class NetBands : public NetStates {
protected:
    void SetUp() override {
        NetStates::SetUp();
        g_sim_count = 0;
        // The simulation objects' id table, made by its file's initialiser: the replication
        // finds an object's simulation object there (the real lookup).
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        register_double(SIM_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + SIM_POS_AT; });
        for (u32 i = 0; i < 4; ++i) wrf(entry::net_band_thresholds + 4 * i, (float)((20 + 10 * i) * (20 + 10 * i)));
        entry::net_replication_on.set(0);
        gcall<entry::net_flag_a_set>(ctx, 1u);
        gcall<entry::net_replication_start>(ctx);
        table = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
        gcall<entry::peer_buffers_construct>(ctx, table, 4u);
        entry::net_peer_buffers.set(table);
        open({{0, {1000}}, {1, {1001}}, {2, {1002}}});
        sim(1001, 0, 0, 0, 1.0f);
        sim(1002, 0, 0, 0, 0.0f);
    }
    void TearDown() override {
        gcall<entry::peer_buffers_destroy>(ctx, table);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        NetStates::TearDown();
    }
    // A simulation object of `id`, entered in the simulation objects' table as a live one.
    void sim(u32 id, float x, float y, float z, float active = 0.0f) {
        const u32 obj = SIMS + 0x80 * g_sim_count++;
        wr32(obj, SIM_VT);
        wr32(SIM_VT - 12, SIM_ROOT_AT);
        wr32(SIM_VT + 0x14, SIM_POSITION);
        wrf(obj + 40, active);
        wrf(obj + SIM_POS_AT, x);
        wrf(obj + SIM_POS_AT + 4, y);
        wrf(obj + SIM_POS_AT + 8, z);
        set(obj + SIM_ROOT_AT, oroot::id, id);
        set(obj + SIM_ROOT_AT, oroot::flags, 0u);
        id_table_insert(ctx, entry::object_list, obj, Flavour::shared);
    }
    // Seven sends of a changing state of object `id`: '1' where stream `i` took a record.
    std::string pattern(u32 id, u32 i = 1, u32 sends = 7) {
        std::string out;
        const u32 st = net_state_stream(i);
        for (u32 k = 0; k < sends; ++k) {
            const u32 before = get(st, statestream::records);
            EXPECT_EQ(send(id, 100 + k, 2.0f, 3), 1u);
            out += get(st, statestream::records) > before ? '1' : '0';
        }
        return out;
    }
    // Three zones: the observer's around the origin, one beyond it along x (not a neighbour)
    // and one beyond it along z (a neighbour). The tree has one leaf per zone.
    void zones() {
        const u32 zs = entry::zone_set, list = ZONES, geoms = ZONES + 0x200, infos = ZONES + 0x400;
        const u32 data = ZONES + 0x500, tree = ZONES + 0x600, leaves = ZONES + 0x700, neigh = ZONES + 0x800;
        const MinMaxBox boxes[3] = {{{-12, -12, -12}, {12, 12, 12}}, {{12.5f, -12, -12}, {100, 12, 12}}, {{-12, -12, 12.5f}, {12, 12, 100}}};
        wr32(list - 4, 3);
        for (u32 z = 0; z < 3; ++z) {
            const u32 g = geoms + 0x40 * z;
            box_put(g + zone::GEOMETRY_BOX, boxes[z]);
            set(list + zone::size * z, zone::geometry, g);
            set(infos + zinfo::size * z, zinfo::flags, 0u);
            wr32(leaves + 4 * z, z);
        }
        wr32(neigh, 2);
        set(list, zone::neighbours, neigh);
        set(list, zone::neighbour_count, 1);
        set(data, zdata::count, 3);
        set(data, zdata::infos, infos);
        put_words(tree, {2});  // two nodes whose children keep the root's box: three leaves
        box_put(tree + 4, MinMaxBox{{-1000, -1000, -1000}, {1000, 1000, 1000}});
        wr32(tree + 28, tree + 0x40);
        set(zs, zset::zones, list);
        set(zs, zset::tree, tree);
        set(zs, zset::leaves, leaves);
        set(zs, zset::leaf_count, 3u);
        set(zs, zset::count, 3);
        set(zs, zset::loaded, u8{1});
        set(zs, zset::data, data);
        entry::zone_point_box_min.set(1e30f);
        entry::zone_point_box_max.set(-1e30f);
    }
    u32 table = 0;
};

TEST_F(NetBands, FarObjectsAreWrittenLessOften) {
    gcall<entry::net_state_frame_begin>(ctx);
    EXPECT_EQ(get(net_state_stream(1), statestream::observer_known), 1u);
    EXPECT_EQ(get(net_state_stream(1), statestream::observer_cell), -1) << "no zones loaded";
    EXPECT_EQ(get(net_state_stream(2), statestream::observer_known), 0u);
    struct Case {
        const char* what;
        float x;
        std::string want;  // the first send is a full update, which every stream takes
    };
    const std::vector<Case> cases = {
        {"band 0", 5, "1111111"},           {"exactly at the first threshold: band 1", 20, "1010101"},
        {"band 1", 25, "1010101"},          {"band 2: every third send", 35, "1001001"},
        {"band 3", 45, "1000100"},          {"beyond every threshold: band 4", 60, "1000010"},
    };
    u32 id = 1010;
    for (const Case& c : cases) {
        sim(id, 0, c.x, 0);
        EXPECT_EQ(pattern(id), c.want) << c.what;
        ++id;
    }
    // An object the simulation does not know, and a player whose object is no observer: every send.
    EXPECT_EQ(pattern(1030), "1111111");
    sim(1031, 60, 0, 0);
    EXPECT_EQ(pattern(1031, 2), "1111111");
    // A full update that falls due goes to every stream at once.
    sim(1032, 60, 0, 0);
    EXPECT_EQ(pattern(1032, 1, 3), "100");
    gcall<entry::net_state_force_full>(ctx, 109u, 7u, 1032u);
    EXPECT_EQ(pattern(1032, 1, 3), "100");
}

TEST_F(NetBands, HiddenObjectsMoveToAFartherBand) {
    zones();
    gcall<entry::net_state_frame_begin>(ctx);
    ASSERT_EQ(get(net_state_stream(1), statestream::observer_cell), 0);
    struct Case {
        const char* what;
        float x, y, z;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"the observer's own zone", 5, 0, 0, "1111111"},
        {"hidden, band 0 becomes 1", 15, 0, 0, "1010101"},
        {"hidden, band 1 becomes 3", 25, 0, 0, "1000100"},
        {"hidden, band 2 becomes 3", 35, 0, 0, "1000100"},
        {"band 3 is not tested", 45, 0, 0, "1000100"},
        {"a neighbouring zone is seen", 0, 0, 25, "1010101"},
        {"outside every zone", 0, 25, 0, "1010101"},
    };
    u32 id = 1010;
    for (const Case& c : cases) {
        sim(id, c.x, c.y, c.z);
        EXPECT_EQ(pattern(id), c.want) << c.what;
        ++id;
    }
}
}  // namespace net_peers_unit_test

namespace net_peers_unit_test {
TEST_F(NetStates, ForcedFullUpdates) {
    gcall<entry::net_state_frame_begin>(ctx);
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 1u);
    const std::string header = b(1, 1) + b(109, 10) + b(0, 1) + b(0, 1) + b(3, 5);
    const std::string full = header + b(63, 6) + b(1, 8) + b(0, 24) + b(0, 24) + b(0x40, 8) + b(3, 8) + b(0, 24);
    std::string want = full + b(0, 1);
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 1u);
    ASSERT_EQ(stream0(), want) << "nothing changed, nothing written";
    // Unknown kinds, flags or ids and a client's call change nothing.
    gcall<entry::net_state_force_full>(ctx, 121u, 7u, 1003u);
    gcall<entry::net_state_force_full>(ctx, 109u, 8u, 1003u);
    gcall<entry::net_state_force_full>(ctx, 109u, 7u, 1004u);
    entry::net_host_handler.set(0);
    gcall<entry::net_state_force_full>(ctx, 109u, 7u, 1003u);
    entry::net_host_handler.set(HANDLER);
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 1u);
    EXPECT_EQ(stream0(), want);
    // Forced: the next send carries every field although none changed (the continuity bit says
    // the send before wrote nothing); the one after is a delta again.
    gcall<entry::net_state_force_full>(ctx, 0x1006Du, 0x70007u, 1003u);  // only the low 16 bits count
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 1u);
    want += full + b(1, 1);
    EXPECT_EQ(stream0(), want);
    EXPECT_EQ(send(1003, 1, 2.0f, 3), 1u);
    EXPECT_EQ(stream0(), want);
}
}  // namespace net_peers_unit_test

// ---- Game events ---------------------------------------------------------------------------------
namespace net_peers_unit_test {
// The game events' dispatcher as each compiler built it (image/net_events.c).
struct EventsBuild {
    const char* compiler;
    u32 gp;
    u32 text_at;
    const u32* text;
    u32 text_words;
    u32 cases_at;
    const u32* cases;
    u32 cases_words;
};
#define EVENTS_BUILD(name, ns)                                                                                                    \
    EventsBuild {                                                                                                                 \
        name, ns::dispatch_gp, ns::dispatch_text_at, ns::dispatch_text, (u32)std::size(ns::dispatch_text), ns::dispatch_cases_at, \
            ns::dispatch_cases, (u32)std::size(ns::dispatch_cases)                                                                \
    }
namespace clang_events {
#include "tests/netlayer/image/net_event_cases_bytes.inc"
}
namespace gcc_events {
#include "tests/netlayer/image/net_event_cases_gcc_bytes.inc"
}
const EventsBuild EVENTS_BUILDS[] = {EVENTS_BUILD("Clang", clang_events), EVENTS_BUILD("Gcc", gcc_events)};
#undef EVENTS_BUILD

class NetEvents : public NetStates {
protected:
    void SetUp() override {
        NetStates::SetUp();
        // A real run: sound_key_play_value logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("sound_key_play_value", [](CpuContext& c, u32) {
            g_log.push_back("sound " + std::to_string(c.a0()) + " " + std::to_string(c.getf(12)));
        });
        register_double(HANDLER, [](CpuContext& c, u32) { g_log.push_back("handler " + std::to_string(get(c.a0(), netmsg::kind))); });
        entry::objspatial_in_use.set(HANDLER);
        g_log.clear();
    }
    // Dispatches a message of `kind` from `source` (0: this machine, else link slot + 1).
    void event(u32 kind, const std::vector<u32>& payload, u32 size, u32 source = 0) {
        for (u32 i = 0; i < payload.size(); ++i) wr32(STATE + 4 * i, payload[i]);
        const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, size, 0u, size != 0 ? STATE : 0u);
        set(m, netmsg::spare, source);
        set(m, netmsg::time, 0x40400000u);  // 3.0
        gcall<entry::net_event_dispatch>(ctx, m);
        gcall<entry::netmsg_release>(ctx, m);
    }
    // A batch of one full record for object 1000 + `short_id` (the schema of kind 109, type 7).
    u32 batch_message(u32 short_id) {
        const u32 w = SCRATCH + 0x100, buf = STATE + 0x100;
        for (u32 i = 0; i < 64; i += 4) wr32(buf + i, 0);
        put_words(w, {0, 0, 64, buf});
        for (const auto& [v, n] : std::vector<std::pair<u32, u32>>{
                 {1, 8}, {1, 1}, {109, 10}, {0, 1}, {0, 1}, {short_id, 5}, {63, 6}, {0, 32}, {0, 32}, {0, 32}, {0, 1}})
            gcall<entry::bitbuf_write_bits>(ctx, w, v, n);
        const u32 size = (get(w, bitbuf::bits) + 7) / 8;
        return gcall<entry::netmsg_acquire>(ctx, 111u, size, 0u, buf);
    }
    // A test image the loader accepts: the dispatcher (image/net_events.c) as `build`'s compiler
    // made it at its entry, and with `table` its jump table.
    void load_events_image(bool table, const EventsBuild& build) {
        EbootBuilder b;
        b.gp = build.gp;
        const auto put = [&](const char* section, u32 at, const u32* words, u32 count) {
            b.add_words_section(section, at, at + 4 * count, {{at, words, count}});
        };
        put(".text", build.text_at, build.text, build.text_words);
        if (table) put(".rodata", build.cases_at, build.cases, build.cases_words);
        const std::string path = image_dir_.file("EBOOT.BIN");
        b.write(path);
        // The session's system functions stay imported, as from the game's own image.
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        install_stubs(rows);
        hle_resolve_stubs();
        game_case_tables_mark();  // as the start-up does
    }
    TempDir image_dir_;
};

// The tests over the dispatcher's image run on clang's build and on GCC's.
class NetEventsImage : public NetEvents, public testing::WithParamInterface<const EventsBuild*> {
protected:
    const EventsBuild& build_ = *GetParam();
    void load_events_image(bool table) { NetEvents::load_events_image(table, build_); }
};
INSTANTIATE_TEST_SUITE_P(Compilers, NetEventsImage, testing::Values(&EVENTS_BUILDS[0], &EVENTS_BUILDS[1]),
                         [](const testing::TestParamInfo<const EventsBuild*>& i) { return std::string(i.param->compiler); });

TEST_P(NetEventsImage, PlayerIdSessionEndAndTheDefault) {
    load_events_image(true);  // 113 and 115 have their cases there; 60 takes the default
    // The host refuses the host's own kinds from a client's link; a short payload is ignored.
    entry::net_local_player_id.set(1000);
    entry::net_connected.set(1);
    event(113, {1005}, 4, 2);
    event(115, {0, 7}, 8, 2);
    event(113, {1005}, 2);
    event(115, {0, 7}, 4);
    EXPECT_EQ(entry::net_local_player_id.get(), 1000u);
    EXPECT_EQ(entry::net_connected.get(), 1u);
    // On a client the host's messages take effect.
    entry::net_is_host.set(0);
    event(113, {1005}, 4, 1);
    EXPECT_EQ(entry::net_local_player_id.get(), 1005u);
    EXPECT_EQ(entry::net_next_local_id.get(), 1005u);
    EXPECT_EQ(entry::net_client_has_id.get(), 1u);
    EXPECT_EQ(entry::sync_time.get(), 3.0f) << "the clock takes the host's time";
    event(115, {0, 7}, 8, 1);
    EXPECT_EQ(entry::net_step_word.get(), 7u);
    EXPECT_EQ(entry::net_connected.get(), 0u);
    entry::net_connected.set(1);
    entry::net_step_word.set(0);
    event(115, {}, 0, 1);
    EXPECT_EQ(entry::net_connected.get(), 0u) << "no payload: only the connection goes";
    EXPECT_EQ(entry::net_step_word.get(), 0u);
    // Refused messages change nothing; kinds outside 40..156 and kinds without a handler reach
    // the game's message handler.
    entry::session_desc_pending.set(1);  // settings wait to be taken: the session refuses the rest
    entry::net_connected.set(1);
    event(115, {}, 0, 1);
    event(30, {}, 0);
    EXPECT_EQ(entry::net_connected.get(), 1u);
    entry::session_desc_pending.set(0);
    for (const u32 k : {39u, 157u, 60u}) event(k, {}, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"handler 39", "handler 157", "handler 60"}));
    g_log.clear();
    entry::objspatial_in_use.set(0);
    event(60, {}, 0);
    EXPECT_TRUE(g_log.empty());
    // A sound value at or below 0 reaches the sound service as 0; a short payload does not.
    for (const float v : {-1.0f, 0.0f, 0.5f}) {
        put_words(STATE, {44, 0});
        wrf(STATE + 4, v);
        const u32 m = gcall<entry::netmsg_acquire>(ctx, 60u, 8u, 0u, STATE);
        gcall<entry::net_event_sound_clamped>(ctx, m);
        set(m, netmsg::size, 4u);
        gcall<entry::net_event_sound_clamped>(ctx, m);
        gcall<entry::netmsg_release>(ctx, m);
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"sound 44 0.000000", "sound 44 0.000000", "sound 44 0.500000"}));
}

// The kinds' handlers with a game image: its dispatcher's jump table (image/net_events.c) says
// which case each kind reaches, and each case's code which handler that is. Kind 50 is a music
// change there and 73 has no case of its own. A kind of no fixed handler whose word does not
// settle (no image or table; the clamped sound's case, 40, whose service has no known entry; a
// word outside the routine) stops with the named fatal, the reason in the log.
TEST_P(NetEventsImage, TheImagesTablePicksEachKindsHandler) {
    const u32 dispatch_end = build_.text_at + 4 * build_.text_words;  // the first word past the routine's code
    const struct {
        const char* what;
        bool image, table;
        std::vector<std::pair<u32, u32>> words;  // table words the image holds in place of the test image's
        u32 kind;
        std::string reason;
    } cases[] = {
        {"no image", false, false, {}, 73, "word 33 of the table at 0x08C00AEC: no image was accepted"},
        {"the table", true, true, {}, 40,
         "word 0 (" + image_hex(build_.cases[0]) + ") of the table at 0x08C00AEC: no way-wide call of a known handler's service (the first "
         "call goes to 0x08A0C010 at 0x"},
        {"no table", true, false, {}, 73, "word 33 of the table at 0x08C00AEC: the image holds no table at 0x08C00AEC"},
        {"a word outside the routine", true, true, {{entry::net_event_cases + 4 * (50 - 40), dispatch_end}}, 50,
         "word 10 (" + image_hex(dispatch_end) + ") of the table at 0x08C00AEC: it is no label inside the routine"},
        {"a case that clears the connection and stores more", true, true, {}, 116,
         "word 76 (" + image_hex(build_.cases[116 - 40]) + ") of the table at 0x08C00AEC: a store to 0x08CA5B04 at 0x"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.image) load_events_image(k.table);
        for (const auto& [at, word] : k.words) image_table_put(at, {word});
        log_capture_clear();
        EXPECT_EQ(fatal_message_of([&] { event(k.kind, {44, 0x3F000000u}, 8); }),
                  image_case_fatal(entry::net_event_cases, "net_event_cases", k.kind - 40, "net_event_dispatch"));
        EXPECT_TRUE(log_contains("net_event_dispatch: the handler of kind " + std::to_string(k.kind) + " is not read from the image's code: " +
                                 k.reason))
            << testing::PrintToString(log_lines());
    }
    load_events_image(true);
    event(73, {}, 0);
    put_words(STATE, {0, 0});
    wr8(STATE + 4, 9);  // a track outside the game's table: the music service refuses it aloud
    event(50, {rd32(STATE), rd32(STATE + 4)}, 7);
    event(157, {}, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"handler 73", "handler 157"}));
    EXPECT_TRUE(log_contains("music: track 9 is outside the track table"));
    // The cases that settle: the player id and the end of the session.
    entry::net_local_player_id.set(1000);
    entry::net_connected.set(1);
    event(113, {1005}, 4);
    event(115, {0, 7}, 8);
    EXPECT_EQ(entry::net_local_player_id.get(), 1005u);
    EXPECT_EQ(entry::net_step_word.get(), 7u);
    EXPECT_EQ(entry::net_connected.get(), 0u);
    // The host takes a host-only handler's message from nobody else, whatever kind the table
    // gives that handler: here kind 60 reaches the end of the session.
    image_table_put(entry::net_event_cases + 4 * (60 - 40), {build_.cases[115 - 40]});
    entry::net_connected.set(1);
    event(60, {}, 0, 2);
    EXPECT_EQ(entry::net_connected.get(), 1u) << "a client's link cannot end the session";
    event(60, {}, 0);
    EXPECT_EQ(entry::net_connected.get(), 0u);
}

// The kinds with a handler of their own (the batch, and the kinds of the sound, animation and
// effect handlers that take whole messages) are served by it where their word does not settle:
// with no image, with no table, and in the test image for the cases whose services have no known
// entry (the batch's and 156's); the log names the handler once per reading. Where the image's
// case settles on that same handler (the other kinds, in the test image), it serves them as the
// image says. What each handler does with the message shows which one took it; 74, 75, 127 and
// 139 do nothing with an empty message, so only the log and the absence of a stop or of the
// default show theirs. Kind 130 is a music event: its payload's byte names a main state, and the
// music director's request for a main state starts the main time again.
TEST_P(NetEventsImage, KindsWithAHandlerOfTheirOwnAreServedByItWhereTheirWordDoesNotSettle) {
    gcall<entry::music_init>(ctx);  // no music planned: the request only restarts the main time
    entry::net_is_host.set(0);      // a client: the batches come from the host
    const std::vector<std::pair<u16, std::string>> own = {
        {74, "sound_message_handle"}, {75, "sound_message_handle"},  {80, "sound_message_handle"},  {111, "net_event_batch"},
        {127, "fxreg_add_from_event"}, {130, "music_event"},           {139, "texanim_net_message"}, {141, "sound_message_handle"},
        {149, "fadecut_on_message"},  {156, "sound_zone_on_message"},
    };
    const struct {
        const char* what;
        bool image, table;
        std::vector<u16> unsettled;  // the kinds whose word does not settle there
        u32 object;                  // the batch's object
    } images[] = {
        {"no image", false, false, {74, 75, 80, 111, 127, 130, 139, 141, 149, 156}, 3},
        {"no table", true, false, {74, 75, 80, 111, 127, 130, 139, 141, 149, 156}, 4},
        {"the table", true, true, {111, 156}, 5},
    };
    // The line of a kind served by its own handler: "... kind K is not read from the image's code (REASON); NAME serves it".
    const auto served_line = [](u16 kind, const std::string& name) {
        const std::string head = "net_event_dispatch: the handler of kind " + std::to_string(kind) + " is not read from the image's code (";
        const std::string tail = "); " + name + " serves it";
        u32 n = 0;
        for (const std::string& l : log_lines())
            n += l.rfind(head, 0) == 0 && l.size() >= head.size() + tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0 ? 1u : 0u;
        return n;
    };
    for (const auto& im : images) {
        SCOPED_TRACE(im.what);
        if (im.image) load_events_image(im.table);
        log_capture_clear();
        g_log.clear();
        g_got.clear();
        std::string fatal;
        std::vector<float> main_times;  // the music's main time after each music event
        try {
            entry::subtitle_element_shown.set(0x09390000u);
            for (const auto& [kind, name] : own) {
                if (kind == 130) {
                    entry::music_main_time.set(2.5f);
                    event(130, {4}, 4, 1);  // main state 4
                    main_times.push_back(entry::music_main_time.get());
                } else if (kind == 111) {
                    const u32 m = batch_message(im.object);
                    set(m, netmsg::spare, 1u);
                    gcall<entry::net_event_dispatch>(ctx, m);
                    gcall<entry::netmsg_release>(ctx, m);
                } else {
                    event(kind, {0}, kind == 149 || kind == 156 ? 4u : 0u, 1);
                }
            }
            // Again: logged once. A state that is not a main one leaves the main time as it is.
            entry::music_main_time.set(1.5f);
            event(130, {3}, 4, 1);
            main_times.push_back(entry::music_main_time.get());
        } catch (const FatalError& e) {
            fatal = e.what();
        }
        EXPECT_EQ(fatal, "");
        ASSERT_EQ(g_got.size(), 1u) << "the batch reached the object";
        EXPECT_EQ(g_got[0].id, 1000 + im.object);
        EXPECT_EQ(main_times, (std::vector<float>{0.0f, 1.5f})) << "130 reached the music's events";
        EXPECT_TRUE(g_log.empty()) << "the default took none: " << testing::PrintToString(g_log);
        EXPECT_EQ(entry::subtitle_element_shown.get(), 0u) << "80 hides the subtitle's line";
        EXPECT_TRUE(log_contains("sound message 141: payload of 0 bytes is too short, ignored"));
        EXPECT_TRUE(log_contains("fadecut_on_message: payload refused (short or not finite)"));
        EXPECT_TRUE(log_contains("sound: zone message with 4 payload bytes dropped"));
        for (const auto& [kind, name] : own) {
            const bool unsettled = std::find(im.unsettled.begin(), im.unsettled.end(), kind) != im.unsettled.end();
            EXPECT_EQ(served_line(kind, name), unsettled ? 1u : 0u) << kind << testing::PrintToString(log_lines());
        }
    }
}

// Where the image's word of such a kind settles on another handler, the run stops naming both.
TEST_P(NetEventsImage, AKindWhoseCaseIsAnotherHandlersStops) {
    load_events_image(true);
    const struct {
        u16 kind, like;  // the kind, and the kind whose case the image's word reaches in its place
        std::string gives, own;
    } cases[] = {
        {130, 127, "fxreg_add_from_event", "music_event"},
        {111, 60, "the default (the platform hook, then the game's message handler)", "net_event_batch"},
        {75, 113, "net_event_player_id", "sound_message_handle"},
        {139, 149, "fadecut_on_message", "texanim_net_message"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        const u32 word = entry::net_event_cases + 4u * (k.kind - 40u);
        image_table_put(word, {build_.cases[k.like - 40]});
        char text[48];
        std::snprintf(text, sizeof text, "%u (0x%08X)", k.kind - 40u, build_.cases[k.like - 40]);
        EXPECT_EQ(fatal_message_of([&] { event(k.kind, {0}, 0, 1); }),
                  "net_event_dispatch: word " + std::string(text) + " of net_event_cases gives kind " + std::to_string(k.kind) + " to " +
                      k.gives + ", but that kind is " + k.own + "'s");
        image_table_put(word, {build_.cases[k.kind - 40]});
    }
    // With the image's own words again, each of those kinds reaches its handler.
    entry::net_is_host.set(0);
    for (const auto& k : cases) EXPECT_EQ(fatal_message_of([&] { event(k.kind, {0}, k.kind == 130 ? 4u : 0u, 1); }), "") << k.kind;
    EXPECT_TRUE(g_log.empty()) << "the default took none";
}

TEST_F(NetEvents, BatchesOnlyFromTheHost) {
    // A host takes a batch from no link; a client applies it, through the dispatcher with no
    // image as with one.
    u32 m = batch_message(3);
    set(m, netmsg::spare, 1u);
    gcall<entry::net_event_dispatch>(ctx, m);
    EXPECT_TRUE(g_got.empty());
    entry::net_is_host.set(0);
    gcall<entry::net_event_dispatch>(ctx, m);
    gcall<entry::netmsg_release>(ctx, m);
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].id, 1003u);
    // The batch's handler alone hands the payload to the reader, which applies the record.
    m = batch_message(4);
    gcall<entry::net_event_batch>(ctx, m);
    gcall<entry::netmsg_release>(ctx, m);
    ASSERT_EQ(g_got.size(), 2u);
    EXPECT_EQ(g_got[1].id, 1004u);
}
}  // namespace net_peers_unit_test

// ---- Join synchronisation ------------------------------------------------------------------------
namespace net_peers_unit_test {
constexpr u32 JOIN_DONE = HANDLER + 0x100;  // a completion hook
std::vector<u32> g_done;

class NetJoin : public NetPeers {
protected:
    void SetUp() override {
        NetPeers::SetUp();
        g_done.clear();
        register_double(JOIN_DONE, [](CpuContext& c, u32) { g_done.push_back(c.a0()); });
        entry::net_join_interval.set(0.5f);
        entry::frame_time.set(0.2f);
        entry::net_join_done.set(JOIN_DONE);
    }
    void push(u32 list, u32 value) { nodes_push(ctx, list, value); }
    std::vector<u32> values(u32 list) { return nodes_values(list); }
    std::vector<u32> active_players() {
        std::vector<u32> out;
        for (const u32 r : values(entry::net_join_active)) out.push_back(get(r, joinsync::player));
        return out;
    }
};

TEST_F(NetJoin, QueuedPlayersAreServedFourAtATime) {
    const int before = live_blocks();
    for (u32 p = 1001; p <= 1006; ++p) push(entry::net_join_queue, p);
    // No object wants to be sent: each record is finished at its first interval.
    gcall<entry::join_sync_service>(ctx);
    EXPECT_EQ(g_done, (std::vector<u32>{1004, 1003, 1002, 1001})) << "the newest record is served first";
    EXPECT_EQ(values(entry::net_join_queue), (std::vector<u32>{1005, 1006}));
    gcall<entry::join_sync_service>(ctx);
    EXPECT_EQ(active_players(), (std::vector<u32>{1006, 1005})) << "started, waiting for the timer";
    gcall<entry::join_sync_service>(ctx);
    gcall<entry::join_sync_service>(ctx);
    EXPECT_EQ(g_done.size(), 6u);
    EXPECT_EQ(live_blocks(), before) << "records and nodes all went back";
}

TEST_F(NetJoin, TenObjectsPerIntervalAndCancelling) {
    // A record with 25 ids (none of them a live object: dropped without a call).
    const u32 record = gcall<entry::cxx_operator_new>(ctx, joinsync::record_size);
    put_words(record, {1007, 0, 0, 0, 0});
    for (u32 i = 0; i < 25; ++i) push(record + joinsync::ids_list, i == 3 ? 999u : 2000 + i);
    push(entry::net_join_active, record);
    const std::vector<size_t> left = {15, 15, 15, 5, 5, 5, 0};
    for (const size_t want : left) {
        gcall<entry::join_sync_service>(ctx);
        if (want == 0) break;
        EXPECT_EQ(values(record + joinsync::ids_list).size(), want);
    }
    EXPECT_EQ(g_done, (std::vector<u32>{1007}));
    // Cancelling: a player both queued and active leaves both; an unknown one changes nothing.
    g_done.clear();
    push(entry::net_join_queue, 1008);
    push(entry::net_join_queue, 1009);
    push(entry::net_join_list, 1009);
    gcall<entry::join_sync_service>(ctx);
    push(entry::net_join_queue, 1009);
    gcall<entry::join_sync_cancel>(ctx, 1234u);
    EXPECT_EQ(values(entry::net_join_queue), (std::vector<u32>{1009}));
    gcall<entry::join_sync_cancel>(ctx, 1009u);
    EXPECT_TRUE(values(entry::net_join_queue).empty());
    EXPECT_TRUE(values(entry::net_join_list).empty());
    EXPECT_EQ(g_done, (std::vector<u32>{1009}));
    EXPECT_EQ(active_players(), (std::vector<u32>{1008}));
}
}  // namespace net_peers_unit_test
