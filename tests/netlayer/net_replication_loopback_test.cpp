// Replicated state end to end over UDP on 127.0.0.1: the layer as host admits a joining machine
// (played by the test's socket), takes two objects' states through the routes into its state
// stream and sends the tick's kind-111 batch over the channel; the same datagrams, received by
// the layer as a client connected to that socket, pass the client's game events' dispatcher
// (the image's case for the batch's kind names a reader whose entry is not known, so the batch's
// own handler serves it) and reach the client's objects. Both roles run in one guest memory one
// after the other, the transport being a class of the test over its socket.
#include <bit>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/hle.h"
#include "tests/support/case_tables_image.h"
#include "tests/netlayer/one_thread_clock.h"
#include "tests/netlayer/channel_wire.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"
#include "tests/netlayer/net_image_data.h"

namespace netlayer_net_replication_loopback_test {
namespace {
using namespace channel_wire;
constexpr u32 VTABLE = 0x09300000u;  // the test's transport class
constexpr u32 SEND_FN = 0x09300100u, ERROR_FN = 0x09300104u, POLL_FN = 0x09300108u, BROADCAST_FN = 0x0930010Cu;
constexpr u32 HANDLER = 0x09300200u;  // the host's session message handler
constexpr u32 LINKS = 0x09301000u;
constexpr u32 SCRATCH = 0x09310000u;
constexpr u32 STATE = 0x09318000u;
// The test's replicated class: its registry B record and its handler of typed messages.
constexpr u32 CLASS_RECORD = 0x09319000u, CLASS_HANDLER = 0x09319100u;
constexpr u32 VERSION = 10901, RECORD = 52;
constexpr u32 KEY = 0x1234567u, IDENT = 0xABCDu;
constexpr u32 LOOPBACK = 0x0100007Fu;  // 127.0.0.1 as the address record's first word
constexpr u32 MAIN_THREAD = 0x4D41u;
constexpr u32 KIND = 109, TYPE = 7;

struct Got {
    u32 kind, flags, id;
    float time;
    std::vector<u32> words;
};
std::vector<Got> g_got;

// A joining machine's request for one player named "Bob".
Bytes request_body() {
    Bytes b;
    put16(b, VERSION);
    put16(b, VERSION);
    put16(b, 1);
    put32(b, IDENT);
    put32(b, 77);
    put32(b, digest(KEY));
    put32(b, RECORD);
    Bytes record(RECORD, 0);
    const char16_t name[] = u"Bob";
    for (size_t i = 0; i < 3; ++i) record[8 + 2 * i] = (u8)name[i];
    b.insert(b.end(), record.begin(), record.end());
    return b;
}
// The test transport class's send: the request's datagram to its port on loopback.
void transport_send(CpuContext& c, u32) {
    const u32 req = c.a1();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(get(req, dgramreq::port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = (int)get(c.a0(), nettransport::socket);
    const u32 n = get(req, dgramreq::length);
    c.v0() = sendto(fd, gptr(get(req, dgramreq::buffer)), n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == (ssize_t)n ? 1u : 0u;
}

class NetReplicationLoopback : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        net_image_data_stand_in();
        case_tables_image_load();  // the image's own case code: the batches go through the game events' dispatcher
        g_got.clear();
        use_real_heap();
        static const char* const more[] = {"sceKernelGetThreadId", "sceRtcGetCurrentTick"};
        install_more_stubs("ReplicationLoopbackTest", more);
        one_thread_clock_register<MAIN_THREAD>();
        hle_resolve_stubs();
        entry::main_thread_id.set(MAIN_THREAD);
        register_double(SEND_FN, transport_send);
        register_double(ERROR_FN, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(POLL_FN, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(BROADCAST_FN, [](CpuContext&, u32) {});
        register_double(HANDLER, [](CpuContext&, u32) {});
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
        ASSERT_EQ(gcall<entry::type_id_register4>(ctx, CLASS_RECORD, TYPE, 0u, 0u, CLASS_HANDLER, 0u), 1u);
        put_vtable(VTABLE, {0, 0, ERROR_FN, 0, 0, POLL_FN, SEND_FN, BROADCAST_FN});
        put_word(entry::peer_slots_word, entry::peer_slot_records);
        put_word(entry::peer_slot_list_word, entry::peer_slot_list_record);
        put_words(entry::net_id_widths, {2, 11, 18, 25});
        gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
        gcall<entry::net_replication_globals>(ctx, 1u, 0xFFFFu);
        entry::net_msg_pool.set(entry::net_msg_pool_record);
        entry::unit_count.set(100000);
        image_table_put(entry::net_players_per_peer.addr, {1});
        image_table_put(entry::net_session_ident.addr, {IDENT});
        entry::net_session_key.set(KEY);
        // The image's constants of the state streams and the encodings.
        entry::net_sign_width.set(1);
        entry::net_object_type_id.set(TYPE);
        entry::net_batch_time_unit.set(0.01f);
        put_words(entry::net_quant_default, {12, 12, 10, 4});
        // Both machines know the class: an integer, a float sent beyond 0.5 and an integer of
        // the full updates only.
        const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
        gcall<entry::netschema_create>(ctx, s, KIND, TYPE, 4u, 12u);
        gcall<entry::netschema_add>(ctx, s, 0u, 5u, 0u, 32u, 1u, 1u, 0.0f);
        gcall<entry::netschema_add>(ctx, s, 0u, 6u, 4u, 32u, 1u, 2u, 0.5f);
        gcall<entry::netschema_add>(ctx, s, 0u, 5u, 8u, 32u, 1u, 0u, 0.0f);
        gcall<entry::netschema_size>(ctx, s);
    }
    void TearDown() override {
        gcall<entry::net_replication_stop>(ctx);
        gcall<entry::net_replication_globals>(ctx, 0u, 0xFFFFu);
        gcall<entry::net_transport_file_init>(ctx, 0u, 0xFFFFu);
        GuestFixture::TearDown();
    }

    // A transport of the test's class on `s` with room for two channels.
    u32 transport(const Socket& s) {
        const u32 tr = gcall<entry::cxx_operator_new>(ctx, nettransport::record_size);
        gcall<entry::nettransport_construct>(ctx, tr, 2u);
        set(tr, nettransport::vtable, VTABLE);
        set(tr, nettransport::socket, (i32)s.fd);
        set(tr, nettransport::open, (u8)1);
        entry::net_current_transport.set(tr);
        return tr;
    }
    // Hands every datagram waiting on `s` to the transport `tr`, as its poll does.
    void deliver(const Socket& s, u32 tr, u16 from) {
        for (const Bytes& d : s.receive_all()) {
            put_bytes(SCRATCH, d.data(), (u32)d.size());
            put_words(SCRATCH + 0x1000, {LOOPBACK, 0});
            gcall<entry::net_datagram_receive>(ctx, tr, SCRATCH, (u32)d.size(), SCRATCH + 0x1000, (u32)from);
        }
    }
    // A host with its player 1000 in slot 0, room for one machine more, and its send buffers.
    void host() {
        entry::net_host_handler.set(HANDLER);
        entry::net_is_host.set(1);
        entry::net_session_networked.set(1);
        entry::net_slot_count.set(2);
        entry::online_report_word.set(4);
        entry::net_player_array_word.set(entry::net_player_ids);
        set(entry::peer_slot_list_record, peerlist::capacity, 2u);
        ASSERT_EQ(gcall<entry::peer_slot_open>(ctx, 1u), 0u);
        entry::net_next_net_id.set(1000);
        gcall<entry::peer_slot_add_player>(ctx, gcall<entry::net_id_allocate>(ctx, 1u, 999u), 0u);
        guest_fill(LINKS, 0, 2 * netlink::record_size);
        entry::net_link_records_word.set(LINKS);
        entry::net_link_count.set(2);
        const u32 buffers = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
        gcall<entry::peer_buffers_construct>(ctx, buffers, 2u);
        entry::net_peer_buffers.set(buffers);
        gcall<entry::net_replication_start>(ctx);
    }
    // The host's objects hand in their states {a, f, c} as the object model sends them.
    void object_state(u32 id, u32 a, float f, u32 c) {
        put_words(STATE, {a, 0, c});
        wrf(STATE + 4, f);
        const u32 m = gcall<entry::netmsg_acquire>(ctx, KIND, 12u, TYPE, STATE);
        set(m, netmsg::id, id);
        set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 0u);
    }
};

TEST_F(NetReplicationLoopback, HostStatesReachTheClientsObjects) {
    const Socket host_socket, other;  // `other` plays the client for the host, then the host for the client
    std::vector<Bytes> batches;
    {
        host();
        const u32 tr = transport(host_socket);
        set(tr, nettransport::accepting, (u8)1);
        other.send(host_socket.port, datagram(0, netchan::KIND_PROBE, {(u8)VERSION, (u8)(VERSION >> 8), 0, 0, 0, 0}));
        deliver(host_socket, tr, other.port);
        ASSERT_EQ(kinds(other.receive_all()), (std::vector<u32>{netchan::KIND_CHALLENGE}));
        other.send(host_socket.port, datagram(1, netchan::KIND_REQUEST, request_body()));
        deliver(host_socket, tr, other.port);
        gcall<entry::net_server_step>(ctx);
        ASSERT_EQ(kinds(other.receive_all()), (std::vector<u32>{netchan::KIND_ACCEPT, 113})) << "admitted as player 1001";

        // Two ticks: the first carries both objects whole, the second only object 1003's change.
        entry::sync_time.set(10.0f);
        gcall<entry::net_state_frame_begin>(ctx);
        object_state(1003, 1, 2.0f, 3);
        object_state(1004, 7, 8.0f, 9);
        gcall<entry::net_state_flush>(ctx);
        gcall<entry::net_server_step>(ctx);
        std::vector<Bytes> got = other.receive_all();
        ASSERT_EQ(kinds(got), (std::vector<u32>{netmsg::KIND_STATE_BATCH})) << "the states travel only in the batch";
        batches.push_back(got[0]);
        entry::sync_time.set(10.1f);
        gcall<entry::net_state_frame_begin>(ctx);
        object_state(1003, 4, 2.0f, 3);
        object_state(1004, 7, 8.2f, 9);  // below the float's threshold: no record
        gcall<entry::net_state_flush>(ctx);
        gcall<entry::net_server_step>(ctx);
        got = other.receive_all();
        ASSERT_EQ(kinds(got), (std::vector<u32>{netmsg::KIND_STATE_BATCH}));
        EXPECT_LT(got[0].size(), batches[0].size()) << "a delta";
        batches.push_back(got[0]);
        gcall<entry::peer_buffers_destroy>(ctx, entry::net_peer_buffers.get());
        gcall<entry::cxx_operator_delete>(ctx, entry::net_peer_buffers.get());
    }

    // The client: a session without replicas of its own, connected to `other`.
    const Socket client_socket;
    entry::net_is_host.set(0);
    entry::net_host_handler.set(0);
    entry::net_session_key.set(0);
    guest_fill(LINKS, 0, netlink::record_size);
    entry::net_link_count.set(1);
    const u32 tr = transport(client_socket);
    entry::net_connecting.set(1);
    put_words(SCRATCH + 0x2000, {LOOPBACK, 0});
    gcall<entry::net_connect_to>(ctx, SCRATCH + 0x2000, (u32)other.port);
    ASSERT_EQ(kinds(other.receive_all()), (std::vector<u32>{netchan::KIND_PROBE}));
    other.send(client_socket.port, datagram(0, netchan::KIND_CHALLENGE, {(u8)VERSION, (u8)(VERSION >> 8), 0x67, 0x45, 0x23, 0x01}));
    deliver(client_socket, tr, other.port);
    ASSERT_EQ(kinds(other.receive_all()), (std::vector<u32>{netchan::KIND_REQUEST}));
    other.send(client_socket.port, datagram(1, netchan::KIND_ACCEPT, {}));
    deliver(client_socket, tr, other.port);
    ASSERT_EQ(entry::net_connected.get(), 1u);

    // In the level (unreliable messages are taken from then on), the host's datagrams as they
    // came; the receive phase hands them on.
    entry::net_leave_flag.set(1);
    for (const Bytes& d : batches) other.send(client_socket.port, d);
    deliver(client_socket, tr, other.port);
    log_capture_clear();
    gcall<entry::net_frame_update>(ctx);
    EXPECT_TRUE(log_contains("net_event_dispatch: the handler of kind 111 is not read from the image's code (word 71 (" +
                             image_hex(rd32(entry::net_event_cases + 4 * 71)) + ") of the table at 0x08C00AEC: no way-wide call of a "
                             "known handler's service (the first call goes to 0x08A0C040 at 0x"))
        << testing::PrintToString(log_lines());
    ASSERT_EQ(g_got.size(), 3u);
    const auto same = [](const Got& g, u32 id, float time, std::vector<u32> words) {
        EXPECT_EQ(g.kind, KIND);
        EXPECT_EQ(g.flags, TYPE);
        EXPECT_EQ(g.id, id);
        EXPECT_FLOAT_EQ(g.time, time);
        EXPECT_EQ(g.words, words);
    };
    same(g_got[0], 1003, 10.0f, {1, std::bit_cast<u32>(2.0f), 3});
    same(g_got[1], 1004, 10.0f, {7, std::bit_cast<u32>(8.0f), 9});
    same(g_got[2], 1003, 10.1f, {4, std::bit_cast<u32>(2.0f), 3});
    const u32 schema = gcall<entry::net_state_schema_find>(ctx, KIND, TYPE);
    EXPECT_NE(gcall<entry::net_receiving_replica_find>(ctx, schema, 1003u), 0u);
    EXPECT_NE(gcall<entry::net_receiving_replica_find>(ctx, schema, 1004u), 0u);
}
}  // namespace
}  // namespace netlayer_net_replication_loopback_test
