// Opening a connection: the layer as host admits or refuses a joining machine that the test plays
// with its own UDP socket on 127.0.0.1 (the datagrams, their checksums and the key digest are
// built here), the layer as client against a host the test plays the same way, the request's
// checks one by one, the host's start and the client's connection set-up and loss. The session
// messages' player records and slots are not built: their entries are stood in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/netproto/entries.h"
#include "game/netproto/report.h"
#include "game/platform/entries.h"
#include "game/session/online/entries.h"
#include "runtime/core/hle.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace net_handshake_unit_test {
using Bytes = std::vector<u8>;
constexpr u32 ARENA = 0x09400000u;
constexpr u32 VTABLE = 0x09300000u;  // the test's transport class: a UDP socket on loopback
constexpr u32 SEND_FN = 0x09300100u, ERROR_FN = 0x09300104u, POLL_FN = 0x09300108u, BROADCAST_FN = 0x0930010Cu;
constexpr u32 HANDLER = 0x09300200u;  // the session's host message handler
constexpr u32 LINKS = 0x09301000u;
constexpr u32 SCRATCH = 0x09310000u;
constexpr u32 REPORT = 0x09320000u;  // the online library's report module, running for a public session
constexpr u32 VERSION = 10901, RECORD = 52, BODY = 72;
constexpr u32 KEY = 0x1234567u, OLD_KEY = 0x7654321u, IDENT = 0xABCDu;
constexpr u32 LOOPBACK = 0x0100007Fu;  // 127.0.0.1 as the address record's first word
constexpr u32 MAIN_THREAD = 0x4D41u;

u32 g_next = ARENA;
void bump(CpuContext& c, u32) {
    c.v0() = g_next;
    g_next += (c.a0() + 15u) & ~15u;
}

struct Assigned {
    u32 port, id;
    std::string name;
    bool ends_inside;  // the name's terminator lies inside the 52-byte record
};
std::vector<Assigned> g_assigned;
std::vector<std::string> g_log;

// ---- The wire, as the test computes it ----
u32 hash(const u8* p, size_t n) {
    u32 h = 0x9E3779B9u;
    for (size_t i = 0; i < n; ++i) h = h * 31u + p[i];
    return h;
}
u32 digest(u32 key) {
    const u8 b[4] = {(u8)key, (u8)(key >> 8), (u8)(key >> 16), (u8)(key >> 24)};
    return hash(b, 4);
}
void put16(Bytes& d, u32 v) { d.insert(d.end(), {(u8)v, (u8)(v >> 8)}); }
void put32(Bytes& d, u32 v) { d.insert(d.end(), {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)}); }
u32 at16(const Bytes& d, size_t i) { return d[i] | d[i + 1] << 8; }
u32 at32(const Bytes& d, size_t i) { return at16(d, i) | at16(d, i + 2) << 16; }
// Sequence, checksum over everything after the first four bytes, kind, then the rest.
Bytes datagram(u32 seq, u32 kind, const Bytes& rest) {
    Bytes d;
    put16(d, seq);
    put16(d, 0);
    put16(d, kind);
    d.insert(d.end(), rest.begin(), rest.end());
    const u32 h = hash(d.data() + 4, d.size() - 4);
    d[2] = (u8)((h >> 16) ^ h), d[3] = (u8)(((h >> 16) ^ h) >> 8);
    return d;
}
struct Request {
    u32 version = VERSION, players = 1, ident = IDENT, key = KEY, record_size = RECORD;
    std::u16string name = u"Bob";
    u32 body = BODY;  // bytes after the version word
};
Bytes request_body(const Request& r) {
    Bytes b;
    put16(b, VERSION);
    put16(b, r.version);
    put16(b, r.players);
    put32(b, r.ident);
    put32(b, 77);
    put32(b, digest(r.key));
    put32(b, r.record_size);
    Bytes record(RECORD, 0);
    for (size_t i = 0; i < r.name.size() && 8 + 2 * i + 1 < RECORD; ++i) {
        record[8 + 2 * i] = (u8)r.name[i];
        record[9 + 2 * i] = (u8)(r.name[i] >> 8);
    }
    b.insert(b.end(), record.begin(), record.end());
    b.resize(2 + r.body, 0);
    return b;
}

// ---- A UDP socket on loopback ----
struct Socket {
    int fd = -1;
    u16 port = 0;
    Socket() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Socket() { close(fd); }
    void send(u16 to, const Bytes& d) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    // Every datagram waiting, after the first has arrived (the sender has sent them all by then).
    std::vector<Bytes> receive_all() const {
        std::vector<Bytes> out;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return out;
        u8 buf[2048];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) >= 0;) out.emplace_back(buf, buf + n);
        return out;
    }
};

bool g_send_fails = false;
// The test transport class's send: the request's datagram to its port on loopback.
void transport_send(CpuContext& c, u32) {
    const u32 req = c.a1();
    if (g_send_fails) return void(c.v0() = 0);
    const Bytes d(gptr(get(req, dgramreq::buffer)), gptr(get(req, dgramreq::buffer)) + get(req, dgramreq::length));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(get(req, dgramreq::port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = (int)get(c.a0(), nettransport::socket);
    c.v0() = sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == (ssize_t)d.size() ? 1u : 0u;
}

class NetHandshake : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_next = ARENA;
        g_assigned.clear();
        g_log.clear();
        g_send_fails = false;
        for (const GuestEntry* e : {&entry::cxx_operator_new, &entry::cxx_operator_new_array, &entry::mem_alloc_checked})
            stand_in(*e, bump);
        for (const GuestEntry* e : {&entry::cxx_operator_delete, &entry::cxx_operator_delete_array, &entry::mem_free})
            stand_in(*e, [](CpuContext&, u32) {});
        // The session messages' record and slot hooks are built; these two doubles keep the
        // handshake's own checks (what it hands over, port included) apart from the slot table.
        stand_in(entry::player_record_fill, [](CpuContext& c, u32) {
            guest_fill(c.a0(), 0, RECORD);
            const char16_t name[] = u"Ann";
            for (u32 i = 0; i < 3; ++i) wr16(c.a0() + 8 + 2 * i, name[i]);
        });
        stand_in(entry::player_slot_assign, [](CpuContext& c, u32) {
            Assigned a{c.a1(), c.a2(), "", false};
            for (u32 i = 0; i < RECORD / 2 - 4; ++i) {
                const u32 unit = rd16(c.a3() + 8 + 2 * i);
                if (unit == 0) {
                    a.ends_inside = true;
                    break;
                }
                a.name += (char)unit;
            }
            g_assigned.push_back(a);
        });
        register_double(SEND_FN, transport_send);
        register_double(ERROR_FN, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(POLL_FN, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(BROADCAST_FN, [](CpuContext& c, u32) { g_log.push_back("broadcast " + std::to_string(c.a1())); });
        // Messages are queued for peers from the game's main thread.
        std::vector<StubEntry> rows;
        add_stub(rows, "Test", "sceKernelGetThreadId");
        add_stub(rows, "Test", "sceRtcGetCurrentTick");
        install_stubs(rows);
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = MAIN_THREAD; });
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            wr32(c.a0(), 0u);
            wr32(c.a0() + 4, 0u);
            c.v0() = 0;
        });
        hle_resolve_stubs();
        entry::main_thread_id.set(MAIN_THREAD);
        put_words(VTABLE, {0, 0, ERROR_FN, 0, 0, POLL_FN, SEND_FN, BROADCAST_FN});
        put_word(entry::peer_slots_word, entry::peer_slot_records);
        put_word(entry::peer_slot_list_word, entry::peer_slot_list_record);
        put_words(entry::net_id_widths, {2, 11, 18, 25});
        gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
        entry::net_msg_pool.set(entry::net_msg_pool_record);
        entry::unit_count.set(100000);
        entry::net_players_per_peer.set(1);  // the image's word
        entry::net_session_ident.set(IDENT);  // the image's word
        entry::net_session_key.set(KEY);
        entry::net_previous_key.set(OLD_KEY);
    }
    void TearDown() override {
        gcall<entry::net_transport_file_init>(ctx, 0u, 0xFFFFu);
        GuestFixture::TearDown();
    }

    // A transport of the test's class on `fd` with room for two channels.
    u32 transport(const Socket& s) {
        const u32 tr = gcall<entry::cxx_operator_new>(ctx, nettransport::record_size);
        gcall<entry::nettransport_construct>(ctx, tr, 2u);
        set(tr, nettransport::vtable, VTABLE);
        set(tr, nettransport::socket, (i32)s.fd);
        set(tr, nettransport::open, (u8)1);
        entry::net_current_transport.set(tr);
        return tr;
    }
    // A host with one player of its own (id 1000) in slot 0, room for `players` in all, and the
    // session's send buffers.
    void host(u32 players) {
        entry::net_host_handler.set(HANDLER);
        register_double(HANDLER, [](CpuContext&, u32) {});
        entry::net_is_host.set(1);
        entry::net_session_networked.set(1);
        entry::net_slot_count.set(2);
        entry::online_report_word.set(players);
        entry::net_player_array_word.set(entry::net_player_ids);
        for (u32 i = 0; i < peerslot::SLOTS; ++i) wr32(entry::peer_slot_numbers + 4 * i, i);
        set(entry::peer_slot_list_record, peerlist::numbers, u32{entry::peer_slot_numbers});
        set(entry::peer_slot_list_record, peerlist::capacity, 2u);
        ASSERT_EQ(gcall<entry::peer_slot_open>(ctx, 1u), 0u);
        entry::net_next_net_id.set(1000);
        gcall<entry::peer_slot_add_player>(ctx, gcall<entry::net_id_allocate>(ctx, 1u, 999u), 0u);
        guest_fill(LINKS, 0, 2 * netlink::record_size);
        entry::net_link_records_word.set(LINKS);
        entry::net_link_count.set(2);
        const u32 buffers = gcall<entry::cxx_operator_new>(ctx, 16u);
        gcall<entry::peer_buffers_construct>(ctx, buffers, 2u);
        entry::net_peer_buffers.set(buffers);
    }
    // Hands every datagram waiting on `s` to the transport `tr`, as its poll does.
    void deliver(const Socket& s, u32 tr, u16 from) {
        for (const Bytes& d : s.receive_all()) {
            put_bytes(SCRATCH, d.data(), (u32)d.size());
            put_words(SCRATCH + 0x1000, {LOOPBACK, 0});
            gcall<entry::net_datagram_receive>(ctx, tr, SCRATCH, (u32)d.size(), SCRATCH + 0x1000, (u32)from);
        }
    }
    // A fresh host channel in its first state, as the transport makes it for a keyed request.
    u32 host_channel(u32 tr, u16 peer_port) {
        put_words(SCRATCH + 0x1000, {LOOPBACK, 0});
        return gcall<entry::nettransport_connect>(ctx, tr, SCRATCH + 0x1000, (u32)peer_port, 0u, 0u, 0u);
    }
};

std::vector<u32> kinds(const std::vector<Bytes>& ds) {
    std::vector<u32> out;
    for (const Bytes& d : ds) out.push_back(at16(d, 4));
    return out;
}

// ---- Over loopback ----

TEST_F(NetHandshake, HostAdmitsAClientOverLoopbackAndRefusesAnotherWithItsCode) {
    host(4);
    const Socket host_socket, client, stranger;
    const u32 tr = transport(host_socket);
    set(tr, nettransport::accepting, (u8)1);

    // Probe, then the challenge with the current key.
    client.send(host_socket.port, datagram(0, netchan::KIND_PROBE, {(u8)VERSION, (u8)(VERSION >> 8), 0, 0, 0, 0}));
    deliver(host_socket, tr, client.port);
    std::vector<Bytes> got = client.receive_all();
    ASSERT_EQ(kinds(got), (std::vector<u32>{netchan::KIND_CHALLENGE}));
    ASSERT_EQ(got[0].size(), 12u);
    EXPECT_EQ(at32(got[0], 8), KEY);

    // The request: accepted once, the player gets the next network id, a peer slot and a player slot.
    const Bytes req = datagram(1, netchan::KIND_REQUEST, request_body(Request{}));
    ASSERT_EQ(req.size(), 80u);
    client.send(host_socket.port, req);
    deliver(host_socket, tr, client.port);
    gcall<entry::peer_buffers_flush>(ctx, entry::net_peer_buffers.get());
    got = client.receive_all();
    ASSERT_EQ(kinds(got), (std::vector<u32>{netchan::KIND_ACCEPT, 113}));
    const Bytes& joined = got[1];
    EXPECT_EQ(at32(joined, 12), 1001u) << "the message's id word";
    EXPECT_EQ(at32(joined, 24), 1001u) << "its payload";
    EXPECT_NE(at16(joined, 0), 0u) << "sent reliably";
    const u32 ch = get(LINKS + netlink::record_size, netlink::channel);
    ASSERT_NE(ch, 0u) << "link 1 is the client's";
    EXPECT_EQ(get(ch, netchan::state), netchan::STATE_ACCEPTED);
    EXPECT_EQ(get(ch, netchan::link), LINKS + netlink::record_size);
    EXPECT_EQ(get(LINKS + netlink::record_size, netlink::rtt), 1u);
    const u32 slot1 = entry::peer_slot_records + peerslot::record_size;
    EXPECT_EQ(get(slot1, peerslot::count), 1u);
    EXPECT_EQ(peerslot::id_at(slot1, 0), 1001u);
    EXPECT_EQ(entry::net_slots_in_use.get(), 2u);
    ASSERT_EQ(g_assigned.size(), 1u);
    EXPECT_EQ(g_assigned[0].id, 1001u);
    EXPECT_EQ(g_assigned[0].port, client.port);
    EXPECT_EQ(g_assigned[0].name, "Bob");

    // The same request again (a resend) is acknowledged but answered no more.
    client.send(host_socket.port, datagram(1, netchan::KIND_REQUEST, request_body(Request{})));
    deliver(host_socket, tr, client.port);
    EXPECT_EQ(g_assigned.size(), 1u);

    // Another machine asks for another session: refused with 9, then told the channel closed.
    entry::net_slot_count.set(3);
    set(entry::peer_slot_list_record, peerlist::capacity, 3u);
    Request other;
    other.ident = IDENT + 1;
    stranger.send(host_socket.port, datagram(1, netchan::KIND_REQUEST, request_body(other)));
    deliver(host_socket, tr, stranger.port);
    got = stranger.receive_all();
    ASSERT_EQ(kinds(got), (std::vector<u32>{netchan::KIND_REFUSAL, netchan::KIND_DISCONNECT}));
    EXPECT_EQ(got[0].size(), 12u);
    EXPECT_EQ(at32(got[0], 8), 9u);
    EXPECT_EQ(at16(got[1], 8), 1u) << "an orderly close";
    EXPECT_EQ(g_assigned.size(), 1u);
}

TEST_F(NetHandshake, ClientConnectsToATestHost) {
    const Socket client_socket, test_host;
    const u32 tr = transport(client_socket);
    guest_fill(LINKS, 0, netlink::record_size);
    entry::net_link_records_word.set(LINKS);
    entry::net_link_count.set(1);
    entry::net_session_key.set(0);
    entry::net_connecting.set(1);
    put_words(SCRATCH + 0x2000, {LOOPBACK, 0});
    gcall<entry::net_connect_to>(ctx, SCRATCH + 0x2000, (u32)test_host.port);
    std::vector<Bytes> got = test_host.receive_all();
    ASSERT_EQ(kinds(got), (std::vector<u32>{netchan::KIND_PROBE}));

    // The challenge gives the key; the request carries its digest and this machine's record.
    test_host.send(client_socket.port, datagram(0, netchan::KIND_CHALLENGE, {(u8)VERSION, (u8)(VERSION >> 8), 0x21, 0x43, 0x65, 0x07}));
    deliver(client_socket, tr, test_host.port);
    got = test_host.receive_all();
    ASSERT_EQ(kinds(got), (std::vector<u32>{netchan::KIND_REQUEST}));
    const Bytes& r = got[0];
    ASSERT_EQ(r.size(), 80u);
    EXPECT_EQ(at16(r, 8), VERSION);
    EXPECT_EQ(at16(r, 10), 1u) << "one player";
    EXPECT_EQ(at32(r, 12), IDENT);
    EXPECT_EQ(at32(r, 20), digest(0x07654321u));
    EXPECT_EQ(at32(r, 24), RECORD);
    EXPECT_EQ(at16(r, 28 + 8), (u32)'A');
    EXPECT_EQ(hash(r.data() + 4, r.size() - 4) >> 16 ^ (hash(r.data() + 4, r.size() - 4) & 0xFFFFu), at16(r, 2));

    // Accepted: connected, state 4, link record 0 is the channel's.
    test_host.send(client_socket.port, datagram(1, netchan::KIND_ACCEPT, {}));
    deliver(client_socket, tr, test_host.port);
    EXPECT_EQ(entry::net_client_state.get(), 4u);
    EXPECT_EQ(entry::net_connected.get(), 1u);
    EXPECT_EQ(entry::net_connecting.get(), 0u);
    const u32 ch = get(LINKS, netlink::channel);
    ASSERT_NE(ch, 0u);
    EXPECT_EQ(get(ch, netchan::link), LINKS);
    EXPECT_EQ(get(LINKS, netlink::rtt), 0u);
}

// ---- The request's checks and the refusals, one by one ----

TEST_F(NetHandshake, RequestChecksRefuseWithTheirCodes) {
    struct Case {
        const char* what;
        Request req;
        u32 version_word = VERSION;
        u32 slots_in_use = 1, players_in_session = 1, max_players = 4, per_machine = 1, host_ident = IDENT;
        u32 want;  // 0 accepted, else the refusal code
    };
    auto with = [](auto change) {
        Request r;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"72 bytes and every limit met", {}, VERSION, 1, 1, 4, 1, IDENT, 0},
        {"71 bytes", with([](Request& r) { r.body = 71; }), VERSION, 1, 1, 4, 1, IDENT, 10},
        {"73 bytes", with([](Request& r) { r.body = 73; }), VERSION, 1, 1, 4, 1, IDENT, 10},
        {"under the fixed part", with([](Request& r) { r.body = 19; }), VERSION, 1, 1, 4, 1, IDENT, 10},
        {"message version", {}, VERSION + 1, 1, 1, 4, 1, IDENT, 10},
        {"every peer slot in use", {}, VERSION, 2, 1, 4, 1, IDENT, 8},
        {"request version", with([](Request& r) { r.version = 1; }), VERSION, 1, 1, 4, 1, IDENT, 10},
        {"more players than a machine may bring", with([](Request& r) { r.players = 2; }), VERSION, 1, 1, 4, 1, IDENT, 10},
        {"no player", with([](Request& r) { r.players = 0; }), VERSION, 1, 1, 4, 8, IDENT, 10},
        {"five players, image allows eight", with([](Request& r) { r.players = 5; }), VERSION, 1, 1, 9, 8, IDENT, 10},
        {"session full", {}, VERSION, 1, 4, 4, 1, IDENT, 8},
        {"another session", with([](Request& r) { r.ident = 5; }), VERSION, 1, 1, 4, 1, IDENT, 9},
        {"host identifier 0 accepts any", with([](Request& r) { r.ident = 5; }), VERSION, 1, 1, 4, 1, 0, 0},
        {"previous key", with([](Request& r) { r.key = OLD_KEY; }), VERSION, 1, 1, 4, 1, IDENT, 0},
        {"unknown key", with([](Request& r) { r.key = 99; }), VERSION, 1, 1, 4, 1, IDENT, 14},
        {"empty name", with([](Request& r) { r.name = u""; }), VERSION, 1, 1, 4, 1, IDENT, 5},
    };
    const Socket host_socket, client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_next = ARENA;
        host(c.max_players);
        const u32 tr = transport(host_socket);
        entry::net_slots_in_use.set(c.slots_in_use);
        entry::net_local_players.set((i32)c.players_in_session);
        entry::net_players_per_peer.set(c.per_machine);
        entry::net_session_ident.set(c.host_ident);
        g_assigned.clear();
        const u32 ch = host_channel(tr, client.port);
        ASSERT_NE(ch, 0u);
        Bytes body = request_body(c.req);
        body[0] = (u8)c.version_word, body[1] = (u8)(c.version_word >> 8);
        put_bytes(SCRATCH, body.data(), (u32)body.size());
        EXPECT_EQ(gcall<entry::netchan_on_request>(ctx, ch, SCRATCH, (u32)body.size()), 1u);
        const std::vector<Bytes> got = client.receive_all();
        if (c.want == 0) {
            EXPECT_EQ(kinds(got), (std::vector<u32>{netchan::KIND_ACCEPT}));
            EXPECT_EQ(get(ch, netchan::state), netchan::STATE_ACCEPTED);
            EXPECT_EQ(g_assigned.size(), (size_t)c.req.players);
        } else {
            ASSERT_EQ(kinds(got), (std::vector<u32>{netchan::KIND_REFUSAL, netchan::KIND_DISCONNECT}));
            EXPECT_EQ(at32(got[0], 8), c.want);
            EXPECT_EQ(get(ch, netchan::state), netchan::STATE_CLOSED);
            EXPECT_TRUE(g_assigned.empty());
        }
        // The next case starts from a fresh transport and peer table.
        std::memset(gptr(entry::peer_slot_records), 0, peerslot::record_size * peerslot::SLOTS);
        set(entry::peer_slot_list_record, peerlist::used, 0u);
        entry::net_slots_in_use.set(0);
        entry::net_local_players.set(0);
    }
}

TEST_F(NetHandshake, AdmissionKeepsTheNameInsideTheRecordAndNotifiesTheLibrary) {
    struct Case {
        const char* what;
        u32 before, count, max;
        bool reporting;
        int notified;
    };
    const Case cases[] = {
        {"first admission", 0, 1, 4, true, 1},
        {"session becomes full", 2, 2, 4, true, 1},
        {"neither first nor full", 1, 1, 4, true, 0},
        {"not reporting", 0, 1, 4, false, 0},
    };
    const Socket host_socket, client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_next = ARENA;
        host(c.max);
        const u32 tr = transport(host_socket);
        entry::net_local_players.set((i32)c.before);
        entry::report_active.set(c.reporting ? 1 : 0);
        // A heartbeat went out a moment ago: a change of state is kept pending for the next.
        guest_fill(REPORT, 0, report_context::size);
        set(REPORT, report_context::is_public, 1);
        entry::report_default_context.set(REPORT);
        g_assigned.clear();
        const u32 ch = host_channel(tr, client.port);
        // A name of 30 units: nothing in the request ends it inside the record.
        const Bytes body = request_body(Request{.name = std::u16string(30, u'x')});
        put_bytes(SCRATCH, body.data() + 2, (u32)body.size() - 2);
        gcall<entry::netchan_admit_players>(ctx, ch, c.count, 1u, SCRATCH + 20);
        EXPECT_EQ(get(REPORT, report_context::pending), c.notified) << "the library heard of the change";
        ASSERT_EQ(g_assigned.size(), (size_t)c.count);
        EXPECT_TRUE(g_assigned[0].ends_inside);
        EXPECT_EQ(g_assigned[0].name, std::string(21, 'x'));
        // The next case starts from a fresh transport and peer table.
        std::memset(gptr(entry::peer_slot_records), 0, peerslot::record_size * peerslot::SLOTS);
        set(entry::peer_slot_list_record, peerlist::used, 0u);
        entry::net_slots_in_use.set(0);
        entry::net_local_players.set(0);
    }
}

TEST_F(NetHandshake, RefusalIsRecordedOnlyFromTheFirstStateWithItsCode) {
    const Socket client_socket, test_host;
    const u32 tr = transport(client_socket);
    struct Case {
        const char* what;
        Bytes payload;  // after the version word
        bool send_fails;
        u32 want_code, want_result;
    };
    const Case cases[] = {
        {"a 4-byte code", {8, 0, 0, 0}, false, 8, 1},
        {"two bytes", {8, 0}, false, 10, 1},
        {"five bytes", {8, 0, 0, 0, 0}, false, 10, 1},
        {"the answering disconnect cannot go out", {8, 0, 0, 0}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::net_step_word.set(0);
        entry::net_client_state.set(3);
        entry::net_connecting.set(1);
        put_words(SCRATCH + 0x2000, {LOOPBACK, 0});
        const u32 ch = gcall<entry::nettransport_connect>(ctx, tr, SCRATCH + 0x2000, (u32)test_host.port, 0u, 0u, 1u);
        ASSERT_NE(ch, 0u);
        test_host.receive_all();
        g_send_fails = c.send_fails;
        Bytes body{(u8)VERSION, (u8)(VERSION >> 8)};
        body.insert(body.end(), c.payload.begin(), c.payload.end());
        put_bytes(SCRATCH, body.data(), (u32)body.size());
        EXPECT_EQ(gcall<entry::netchan_on_refused>(ctx, ch, SCRATCH, (u32)body.size()), c.want_result);
        EXPECT_EQ(get(ch, netchan::state), netchan::STATE_CLOSED);
        EXPECT_EQ(entry::net_step_word.get(), c.want_code);
        EXPECT_EQ(entry::net_client_state.get(), c.want_result != 0 ? 0u : 3u);
        EXPECT_EQ(entry::net_connecting.get(), c.want_result != 0 ? 0u : 1u);
        g_send_fails = false;
        gcall<entry::nettransport_reap_closed>(ctx, tr);
        test_host.receive_all();
    }
}

// ---- Host start, connection set-up and loss ----

TEST_F(NetHandshake, HostStartDrawsFreshNumberAndKeys) {
    const Socket s;
    game_rng_seed_all();
    Bytes rng(gptr(entry::rng_main), gptr(entry::rng_main) + 16);
    // Without a transport only the numbers change.
    entry::net_current_transport.set(0);
    EXPECT_EQ(gcall<entry::net_host_begin>(ctx, 1u), 0u);
    const u32 number = entry::net_variant_word.get(), key = entry::net_session_key.get(), previous = entry::net_previous_key.get();
    put_bytes(entry::rng_main, rng.data(), 16);
    EXPECT_EQ(number, game_rng_step(entry::rng_main) >> 1);
    EXPECT_EQ(key, game_rng_step(entry::rng_main) >> 1);
    EXPECT_EQ(previous, game_rng_step(entry::rng_main) >> 1);
    EXPECT_NE(previous, OLD_KEY) << "the key before the start is no longer accepted";
    EXPECT_NE(previous, key);
    EXPECT_EQ(entry::net_key_rotate_at.get(), 105000u);

    // With one: reporting starts (local network only for byte 0), requests are taken, broadcast on.
    const u32 tr = transport(s);
    // The report module runs on the transport's socket and port: for the local network only here
    // (no address of this machine is known, so the module has none to announce).
    install_more_stubs("Report", {"sceNetApctlGetInfo"});
    hle_register_name("sceNetApctlGetInfo", [](CpuContext& c) { c.v0() = 0x80410A05u; });
    hle_resolve_stubs();
    entry::report_default_context.set(SCRATCH + 0x3000);
    entry::report_public_ip.set(0x0100007Fu);
    entry::net_bound_port.set(3658);
    EXPECT_EQ(gcall<entry::net_host_begin>(ctx, 0u), 1u);
    EXPECT_EQ(get(tr, nettransport::accepting), 1u);
    EXPECT_EQ(entry::report_active.get(), 1u);
    EXPECT_EQ(entry::report_public_ip.get(), 0u) << "the address is learnt again";
    EXPECT_EQ(get(SCRATCH + 0x3000, report_context::socket), (i32)s.fd) << "the module's socket";
    EXPECT_EQ(get(SCRATCH + 0x3000, report_context::local_port), 3658) << "and port";
    EXPECT_EQ(get(SCRATCH + 0x3000, report_context::is_public), 0) << "local network only";
    entry::net_lan_answer.set(1);
    gcall<entry::net_host_end>(ctx);
    EXPECT_EQ(get(tr, nettransport::accepting), 0u);
    EXPECT_EQ(entry::net_lan_answer.get(), 0u);
    EXPECT_EQ(entry::report_active.get(), 0u) << "the report closes with the hosted session";
    EXPECT_EQ(get(SCRATCH + 0x3000, report_context::socket), -1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"broadcast 1"}));
}

TEST_F(NetHandshake, ConnectSetUpDirectOrThroughNat) {
    const Socket client_socket, test_host;
    const u32 tr = transport(client_socket);
    guest_fill(LINKS, 0, netlink::record_size);
    entry::net_link_records_word.set(LINKS);
    entry::net_link_count.set(1);
    entry::net_game_port.set(test_host.port);
    put_words(SCRATCH + 0x2000, {LOOPBACK, 0});

    // Direct: the address is kept and the first service connects, not the set-up itself.
    gcall<entry::net_connect_begin>(ctx, SCRATCH + 0x2000);
    EXPECT_EQ(entry::net_client_state.get(), 2u);
    EXPECT_EQ(get(tr, nettransport::in_use), 0u);
    gcall<entry::net_transport_service>(ctx);
    EXPECT_EQ(entry::net_client_state.get(), 3u);
    const std::vector<u32> sent = kinds(test_host.receive_all());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], netchan::KIND_PROBE);
    gcall<entry::nettransport_close_channels>(ctx, tr, 1u, 0u);
    test_host.receive_all();

    // Through NAT: negotiation first; its result sets the address and overwrites the port.
    entry::net_join_via_nat.set(1);
    entry::net_nat_cookie.set(0x5151u);
    stand_in_placeholder("nat_negotiation_start", [](CpuContext& c, u32) {
        g_log.push_back("nat " + std::to_string(c.a1()) + (c.a3() == guest_entry_address(entry::net_nat_progress) ? " progress" : "") +
                        (c.t0() == guest_entry_address(entry::net_nat_result) ? " result" : ""));
    });
    gcall<entry::net_connect_begin>(ctx, SCRATCH + 0x2000);
    EXPECT_EQ(entry::net_client_state.get(), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"nat 20817 progress result"}));
    const u8 sa[16] = {0, 2, 0x12, 0x34, 10, 0, 0, 9};
    put_bytes(SCRATCH + 0x3001, sa, 16);  // not word-aligned
    call_at(guest_entry_address(entry::net_nat_result), {0u, 5u, SCRATCH + 0x3001});
    EXPECT_EQ(entry::net_client_state.get(), 2u);
    EXPECT_EQ(rd32(entry::net_host_address), 0x0900000Au);
    EXPECT_EQ(rd16(entry::net_host_address + 4), 0u);
    EXPECT_EQ(entry::net_game_port.get(), 0x1234u);

    // A failed negotiation: error 11, nothing connecting.
    entry::net_connecting.set(1);
    entry::net_connected.set(1);
    call_at(guest_entry_address(entry::net_nat_result), {1u, 5u, SCRATCH + 0x3001});
    EXPECT_EQ(entry::net_step_word.get(), 11u);
    EXPECT_EQ(entry::net_client_state.get(), 0u);
    EXPECT_EQ(entry::net_connecting.get() + entry::net_connected.get(), 0u);
}

TEST_F(NetHandshake, LostLinkGivesTheEndCodeOfItsCloseReason) {
    const Socket client_socket;
    const u32 tr = transport(client_socket);
    guest_fill(LINKS, 0, netlink::record_size);
    entry::net_link_records_word.set(LINKS);
    struct Case {
        u32 reason;
        bool connected;
        u32 want;  // 99 = left as it was
    };
    for (const Case& c : {Case{0, true, 99}, Case{1, true, 2}, Case{2, true, 12}, Case{6, true, 11}, Case{8, true, 10},
                          Case{10, true, 12}, Case{0xFFFF, true, 12}, Case{2, false, 99}}) {
        SCOPED_TRACE(c.reason);
        entry::net_step_word.set(99);
        entry::net_connected.set(c.connected ? 1 : 0);
        entry::net_connecting.set(1);
        entry::net_client_state.set(4);
        const u32 ch = nettransport::channel_at(tr, 0);
        set(ch, netchan::close_reason, c.reason);
        gcall<entry::net_link_attach>(ctx, LINKS, ch);
        gcall<entry::net_client_link_lost>(ctx, ch);
        EXPECT_EQ(entry::net_step_word.get(), c.want);
        EXPECT_EQ(entry::net_client_state.get(), 0u);
        EXPECT_EQ(entry::net_connected.get() + entry::net_connecting.get(), 0u);
        EXPECT_EQ(get(LINKS, netlink::channel), 0u);
        EXPECT_EQ(get(ch, netchan::link), 0u);
    }
}

// ---- Time-out settings ----

TEST_F(NetHandshake, TimeoutSettingsReachTheChannels) {
    gcall<entry::net_timeout_enabled_set>(ctx, 0x101u);
    gcall<entry::net_timeout_ms_set>(ctx, 2500u);
    EXPECT_EQ(gcall<entry::net_timeout_enabled_get>(ctx), 1u);
    EXPECT_EQ(gcall<entry::net_timeout_ms>(ctx), 2500u);
    EXPECT_EQ(gcall<entry::net_timeout_enabled>(ctx), 1u);
    gcall<entry::net_timeout_enabled_set>(ctx, 0u);
    EXPECT_EQ(gcall<entry::net_timeout_enabled>(ctx), 0u);
}
}  // namespace net_handshake_unit_test
