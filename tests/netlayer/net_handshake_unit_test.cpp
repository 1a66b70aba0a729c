// Opening a connection: the layer as host admits or refuses a joining machine that the test plays
// with its own UDP socket on 127.0.0.1 (the datagrams, their checksums and the key digest are
// built here), the layer as client against a host the test plays the same way, the request's
// checks one by one, the host's start and the client's connection set-up and loss. The joining
// machine's player record and the host's player slots are the session's own, with their texts
// laid out where the image keeps them.
#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <utility>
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
#include "game/netlib/containers.h"
#include "game/netlib/entries.h"
#include "game/netproto/entries.h"
#include "game/netproto/punch.h"
#include "game/netproto/report.h"
#include "game/platform/entries.h"
#include "game/session/host/player_slots.h"
#include "game/session/online/entries.h"
#include "runtime/core/hle.h"
#include "tests/netlayer/loopback_transport.h"
#include "tests/netlayer/session_loopback.h"
#include "tests/session/player_texts.h"
#include "tests/support/image_table.h"

namespace net_handshake_unit_test {
using loopback_transport::Bytes;
using session_loopback::ARENA;
using session_loopback::LINKS;
constexpr u32 SCRATCH = 0x09310000u;
constexpr u32 REPORT = 0x09320000u;  // the online library's report module, running for a public session
constexpr u32 VERSION = 10901, RECORD = 52, BODY = 72;
constexpr u32 KEY = 0x1234567u, OLD_KEY = 0x7654321u;
using loopback_transport::LOOPBACK;
using session_loopback::IDENT;
using session_loopback::taken_slots;
using session_loopback::Taken;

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
    Bytes record = {};  // when given, the player record as it stands (else one with `name`)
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
    Bytes record = r.record;
    if (record.empty()) {
        record.assign(RECORD, 0);
        for (size_t i = 0; i < r.name.size() && 8 + 2 * i + 1 < RECORD; ++i) {
            record[8 + 2 * i] = (u8)r.name[i];
            record[9 + 2 * i] = (u8)(r.name[i] >> 8);
        }
    }
    b.insert(b.end(), record.begin(), record.end());
    b.resize(2 + r.body, 0);
    return b;
}

using loopback_transport::Socket;

class NetHandshake : public session_loopback::SessionLoopbackFixture {
protected:
    void SetUp() override {
        SessionLoopbackFixture::SetUp();
        g_log.clear();
        register_double(loopback_transport::BROADCAST_FN, [](CpuContext& c, u32) { g_log.push_back("broadcast " + std::to_string(c.a1())); });
        entry::net_session_key.set(KEY);
        entry::net_previous_key.set(OLD_KEY);
    }

    // Hands every datagram waiting on `s` to the transport `tr`, as its poll does.
    void deliver(const Socket& s, u32 tr, u16 from) {
        for (const Bytes& d : s.receive_all()) {
            put_bytes(SCRATCH, d.data(), (u32)d.size());
            put_words(SCRATCH + 0x1000, {LOOPBACK, 0});
            gcall<entry::net_datagram_receive>(ctx, tr, SCRATCH, (u32)d.size(), SCRATCH + 0x1000, (u32)from);
        }
    }
    // The player record a joining machine whose player is `name` sends, as this machine's own
    // session fills it.
    Bytes joining_record(const std::u16string& name) {
        player_texts::put_w(entry::save_record + 8, name);
        gcall<entry::player_record_fill>(ctx, SCRATCH + 0x4000);
        player_texts::put_w(entry::save_record + 8, u"Ann");
        return Bytes(gptr(SCRATCH + 0x4000), gptr(SCRATCH + 0x4000) + RECORD);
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

TEST_F(NetHandshake, HostAdmitsAClientOverLoopbackAndRefusesOthersWithTheirCodes) {
    host(4);
    const Socket host_socket, client, stranger, nameless;
    const u32 tr = transport(host_socket);
    set(tr, nettransport::accepting, (u8)1);

    // Probe, then the challenge with the current key.
    client.send(host_socket.port, datagram(0, netchan::KIND_PROBE, {(u8)VERSION, (u8)(VERSION >> 8), 0, 0, 0, 0}));
    deliver(host_socket, tr, client.port);
    std::vector<Bytes> got = client.receive_all();
    ASSERT_EQ(kinds(got), (std::vector<u32>{netchan::KIND_CHALLENGE}));
    ASSERT_EQ(got[0].size(), 12u);
    EXPECT_EQ(at32(got[0], 8), KEY);

    // The request: accepted once, the player gets the next network id, a peer slot and a player
    // slot under the name its machine put in the record.
    const Request bob{.record = joining_record(u"Bob")};
    const Bytes req = datagram(1, netchan::KIND_REQUEST, request_body(bob));
    ASSERT_EQ(req.size(), 80u);
    client.send(host_socket.port, req);
    deliver(host_socket, tr, client.port);
    gcall<entry::peer_buffers_flush>(ctx, entry::net_peer_buffers.get());
    got = client.receive_all();
    ASSERT_EQ(kinds(got), (std::vector<u32>{netchan::KIND_ACCEPT, 113}));
    const Bytes& joined = got[1];
    EXPECT_EQ(at32(joined, 8), netmsg::ROUTE_LOCAL) << "for the joining machine itself";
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
    const std::vector<Taken> bob_only{{1001, u"Bob"}};
    EXPECT_EQ(taken_slots(), bob_only);

    // The same request again (a resend) is acknowledged but answered no more.
    client.send(host_socket.port, datagram(1, netchan::KIND_REQUEST, request_body(bob)));
    deliver(host_socket, tr, client.port);
    EXPECT_EQ(taken_slots(), bob_only);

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

    // A machine whose player has no name: refused with 5. (The stranger's closed channel makes
    // room first, as the transport's service does every frame.)
    gcall<entry::nettransport_reap_closed>(ctx, tr);
    nameless.send(host_socket.port, datagram(1, netchan::KIND_REQUEST, request_body(Request{.record = joining_record(u"")})));
    deliver(host_socket, tr, nameless.port);
    got = nameless.receive_all();
    ASSERT_EQ(kinds(got), (std::vector<u32>{netchan::KIND_REFUSAL, netchan::KIND_DISCONNECT}));
    EXPECT_EQ(at32(got[0], 8), 5u);
    EXPECT_EQ(taken_slots(), bob_only);
    EXPECT_EQ(entry::net_slots_in_use.get(), 2u);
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
        session_loopback::next_block = ARENA;
        host(c.max_players);
        const u32 tr = transport(host_socket);
        entry::net_slots_in_use.set(c.slots_in_use);
        entry::net_local_players.set((i32)c.players_in_session);
        image_table_put(entry::net_players_per_peer.addr, {u32(c.per_machine)});
        image_table_put(entry::net_session_ident.addr, {u32(c.host_ident)});
        gcall<entry::player_slots_reset>(ctx);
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
            EXPECT_EQ(taken_slots().size(), (size_t)c.req.players);
        } else {
            ASSERT_EQ(kinds(got), (std::vector<u32>{netchan::KIND_REFUSAL, netchan::KIND_DISCONNECT}));
            EXPECT_EQ(at32(got[0], 8), c.want);
            EXPECT_EQ(get(ch, netchan::state), netchan::STATE_CLOSED);
            EXPECT_TRUE(taken_slots().empty());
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
        session_loopback::next_block = ARENA;
        host(c.max);
        const u32 tr = transport(host_socket);
        entry::net_local_players.set((i32)c.before);
        entry::report_active.set(c.reporting ? 1 : 0);
        // A heartbeat went out a moment ago: a change of state is kept pending for the next.
        guest_fill(REPORT, 0, report_context::size);
        set(REPORT, report_context::is_public, 1);
        entry::report_default_context.set(REPORT);
        gcall<entry::player_slots_reset>(ctx);
        const u32 ch = host_channel(tr, client.port);
        // A name of 30 units: nothing in the request ends it inside the record.
        const Bytes body = request_body(Request{.name = std::u16string(30, u'x')});
        put_bytes(SCRATCH, body.data() + 2, (u32)body.size() - 2);
        gcall<entry::netchan_admit_players>(ctx, ch, c.count, 1u, SCRATCH + 20);
        EXPECT_EQ(get(REPORT, report_context::pending), c.notified) << "the library heard of the change";
        const u32 record = SCRATCH + 20;
        EXPECT_EQ(player_texts::get_w(record + 8, 30), std::u16string(21, u'x')) << "ended after 21 units";
        const std::vector<Taken> slots = taken_slots();
        ASSERT_EQ(slots.size(), (size_t)c.count);
        EXPECT_EQ(slots[0].name, std::u16string(20, u'x')) << "a slot name holds 20 characters";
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
        loopback_transport::send_fails = c.send_fails;
        Bytes body{(u8)VERSION, (u8)(VERSION >> 8)};
        body.insert(body.end(), c.payload.begin(), c.payload.end());
        put_bytes(SCRATCH, body.data(), (u32)body.size());
        EXPECT_EQ(gcall<entry::netchan_on_refused>(ctx, ch, SCRATCH, (u32)body.size()), c.want_result);
        EXPECT_EQ(get(ch, netchan::state), netchan::STATE_CLOSED);
        EXPECT_EQ(entry::net_step_word.get(), c.want_code);
        EXPECT_EQ(entry::net_client_state.get(), c.want_result != 0 ? 0u : 3u);
        EXPECT_EQ(entry::net_connecting.get(), c.want_result != 0 ? 0u : 1u);
        loopback_transport::send_fails = false;
        gcall<entry::nettransport_reap_closed>(ctx, tr);
        test_host.receive_all();
    }
}

// ---- Answers the joining machine never asked for ----

// What waits on `s` now (what the layer sent is there already), without waiting for more.
std::vector<Bytes> waiting_now(const Socket& s) {
    pollfd p{s.fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 ? s.receive_all() : std::vector<Bytes>{};
}

TEST_F(NetHandshake, HandshakeAnswersNeverAskedForAreDroppedAndCounted) {
    const Socket client_socket, test_host, stranger;
    const u32 tr = transport(client_socket);
    guest_fill(LINKS, 0, netlink::record_size);
    entry::net_link_records_word.set(LINKS);
    entry::net_link_count.set(1);
    const Bytes challenge = datagram(0, netchan::KIND_CHALLENGE, {(u8)VERSION, (u8)(VERSION >> 8), 0x21, 0x43, 0x65, 0x07});
    const Bytes accept = datagram(1, netchan::KIND_ACCEPT, {});
    const Bytes refusal = datagram(0, netchan::KIND_REFUSAL, {(u8)VERSION, (u8)(VERSION >> 8), 8, 0, 0, 0});
    enum class Upto { PROBE, REQUEST, CONNECTED };
    struct Case {
        const char* what;
        Upto upto;           // how far the join has come
        const Socket* from;  // who sends the answer
        bool from_channel;   // the sender has a channel here (one that sent no probe)
        const Bytes* answer;
    };
    const Case cases[] = {
        {"accept before any challenge", Upto::PROBE, &test_host, false, &accept},
        {"accept from another address", Upto::REQUEST, &stranger, true, &accept},
        {"accept from another address without a channel", Upto::REQUEST, &stranger, false, &accept},
        {"challenge on a channel that sent no probe", Upto::PROBE, &stranger, true, &challenge},
        {"refusal after connected", Upto::CONNECTED, &test_host, false, &refusal},
        {"refusal from another address", Upto::REQUEST, &stranger, true, &refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::net_session_key.set(0);
        entry::net_step_word.set(0);
        entry::net_connected.set(0);
        entry::net_connecting.set(1);
        entry::net_client_state.set(3);
        put_words(SCRATCH + 0x2000, {LOOPBACK, 0});
        gcall<entry::net_connect_to>(ctx, SCRATCH + 0x2000, (u32)test_host.port);
        ASSERT_EQ(kinds(test_host.receive_all()), (std::vector<u32>{netchan::KIND_PROBE}));
        if (c.upto != Upto::PROBE) {
            test_host.send(client_socket.port, challenge);
            deliver(client_socket, tr, test_host.port);
            ASSERT_EQ(kinds(test_host.receive_all()), (std::vector<u32>{netchan::KIND_REQUEST}));
        }
        if (c.upto == Upto::CONNECTED) {
            test_host.send(client_socket.port, accept);
            deliver(client_socket, tr, test_host.port);
            ASSERT_EQ(entry::net_client_state.get(), 4u);
        }
        if (c.from_channel) {
            put_words(SCRATCH + 0x1000, {LOOPBACK, 0});
            ASSERT_NE(gcall<entry::nettransport_connect>(ctx, tr, SCRATCH + 0x1000, (u32)c.from->port, 0u, 0u, 0u), 0u);
        }
        const u32 key = entry::net_session_key.get(), state = entry::net_client_state.get();
        const u32 connected = entry::net_connected.get(), connecting = entry::net_connecting.get();
        const u32 dropped = netchan_handshake_dropped();

        c.from->send(client_socket.port, *c.answer);
        deliver(client_socket, tr, c.from->port);
        EXPECT_EQ(entry::net_client_state.get(), state);
        EXPECT_EQ(entry::net_connected.get(), connected);
        EXPECT_EQ(entry::net_connecting.get(), connecting);
        EXPECT_EQ(entry::net_session_key.get(), key) << "a challenge's key is not taken";
        EXPECT_EQ(entry::net_step_word.get(), 0u) << "no refusal code recorded";
        EXPECT_EQ(get(nettransport::channel_at(tr, 0), netchan::state), netchan::STATE_NEW) << "the join goes on";
        for (const Socket* to : {&test_host, &stranger})
            for (const Bytes& d : waiting_now(*to)) EXPECT_NE(at16(d, 4), netchan::KIND_REQUEST) << "no request answers it";
        // An answer that reaches no channel is not the handshake's to count.
        EXPECT_EQ(netchan_handshake_dropped(), dropped + (c.from == &test_host || c.from_channel ? 1u : 0u));

        // The join still completes from where it stood, through its own steps.
        if (c.upto == Upto::PROBE) {
            test_host.send(client_socket.port, challenge);
            deliver(client_socket, tr, test_host.port);
            ASSERT_EQ(kinds(test_host.receive_all()), (std::vector<u32>{netchan::KIND_REQUEST}));
        }
        if (c.upto != Upto::CONNECTED) {
            // Under the next number: a dropped answer's number still counts as received.
            test_host.send(client_socket.port, datagram(2, netchan::KIND_ACCEPT, {}));
            deliver(client_socket, tr, test_host.port);
            EXPECT_EQ(entry::net_client_state.get(), 4u);
            EXPECT_EQ(entry::net_connected.get(), 1u);
        }
        gcall<entry::nettransport_close_channels>(ctx, tr, 1u, 0u);
        waiting_now(test_host);
        waiting_now(stranger);
    }
}

// ---- Host start, connection set-up and loss ----

// Two hosts begun from the same game seed: the game's generators end alike (three steps of the
// main one, the other untouched), while the number and both keys differ between them.
TEST_F(NetHandshake, HostStartDrawsFreshNumberAndKeys) {
    const Socket s;
    struct Start {
        Bytes rng;
        u32 number, key, previous;
    };
    auto begin = [&] {
        game_rng_seed_all();
        // Without a transport only the numbers change.
        entry::net_current_transport.set(0);
        EXPECT_EQ(gcall<entry::net_host_begin>(ctx, 1u), 0u);
        return Start{Bytes(gptr(entry::rng_main), gptr(entry::rng_main) + 16), entry::net_variant_word.get(),
                     entry::net_session_key.get(), entry::net_previous_key.get()};
    };
    const Start one = begin(), two = begin();
    game_rng_seed_all();
    const u32 drawn[3] = {game_rng_step(entry::rng_main), game_rng_step(entry::rng_main), game_rng_step(entry::rng_main)};
    const Bytes stepped(gptr(entry::rng_main), gptr(entry::rng_main) + 16);
    EXPECT_EQ(one.rng, stepped) << "the game's generators took their three steps";
    EXPECT_EQ(two.rng, stepped);
    for (const Start* h : {&one, &two}) {
        for (const u32 w : {h->number, h->key, h->previous}) {
            EXPECT_EQ(w >> 31, 0u) << "a word of 31 bits, as before";
            for (const u32 x : drawn) EXPECT_NE(w, x >> 1) << "no word is the game's draw";
        }
        EXPECT_NE(h->previous, OLD_KEY) << "the key before the start is no longer accepted";
        EXPECT_NE(h->previous, h->key);
    }
    EXPECT_NE(one.number, two.number);
    EXPECT_NE(one.key, two.key);
    EXPECT_NE(one.previous, two.previous);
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
    // The online library's sockets: the rendezvous servers are dotted names, and what it sends
    // goes nowhere.
    install_more_stubs("Nat", {"sceNetInetInetAddr", "sceNetInetSocket", "sceNetInetSendto", "sceNetInetGetsockname",
                               "sceNetApctlGetInfo", "sceNetInetClose"});
    hle_register_name("sceNetInetInetAddr", [](CpuContext& c) {
        char text[32];
        guest_read_cstr(c.a0(), text, sizeof text);
        in_addr a{};
        c.v0() = inet_pton(AF_INET, text, &a) == 1 ? (u32)a.s_addr : 0xFFFFFFFFu;
    });
    hle_register_name("sceNetInetSocket", [](CpuContext& c) { c.v0() = 90; });
    hle_register_name("sceNetInetSendto", [](CpuContext& c) { c.v0() = c.a2(); });
    hle_register_name("sceNetInetGetsockname", [](CpuContext& c) { c.v0() = 0xFFFFFFFFu; });
    hle_register_name("sceNetApctlGetInfo", [](CpuContext& c) { c.v0() = 0x80410A05u; });
    hle_register_name("sceNetInetClose", [](CpuContext& c) { c.v0() = 0; });
    hle_resolve_stubs();
    // The service is up, and the library has its own memory hooks on the game's heap.
    use_real_heap();
    gcall<entry::net_set_mem_hooks>(ctx, guest_entry_address(entry::net_default_alloc), guest_entry_address(entry::net_default_free),
                                    guest_entry_address(entry::net_default_realloc),
                                    guest_entry_address(entry::net_default_alloc_aligned));
    entry::net_avail_status.set(1);
    gcall<entry::net_connect_begin>(ctx, SCRATCH + 0x2000);
    EXPECT_EQ(entry::net_client_state.get(), 1u);
    // The library holds one negotiation for the cookie on the transport's socket, reporting to
    // the layer's two callbacks.
    const u32 sessions = entry::punch_sessions.get();
    ASSERT_NE(sessions, 0u);
    ASSERT_EQ(get(sessions, net_array::count), 1);
    const u32 nat = get(sessions, net_array::data);
    EXPECT_EQ(get(nat, punch_session::cookie), 0x5151u);
    EXPECT_EQ(get(nat, punch_session::game_socket), get(tr, nettransport::socket));
    EXPECT_EQ(get(nat, punch_session::progress_cb), guest_entry_address(entry::net_nat_progress));
    EXPECT_EQ(get(nat, punch_session::completion_cb), guest_entry_address(entry::net_nat_result));
    gcall<entry::punch_shutdown>(ctx);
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

// Each close reason gives the end code of our mapping: the host closing in order 2, the host out
// of reach 11, another protocol version 10, a close of our own leaves the code, everything else
// (and every reason from 10 up) is a lost link, 12. A client that was not connected keeps its code.
TEST_F(NetHandshake, LostLinkGivesTheEndCodeOfItsCloseReason) {
    const Socket client_socket;
    const u32 tr = transport(client_socket);
    guest_fill(LINKS, 0, netlink::record_size);
    entry::net_link_records_word.set(LINKS);
    const u32 ch = nettransport::channel_at(tr, 0);
    const auto lose = [&](u32 reason, bool connected) {
        entry::net_step_word.set(99);
        entry::net_connected.set(connected ? 1 : 0);
        entry::net_connecting.set(1);
        entry::net_client_state.set(4);
        set(ch, netchan::close_reason, reason);
        gcall<entry::net_link_attach>(ctx, LINKS, ch);
        gcall<entry::net_client_link_lost>(ctx, ch);
    };
    struct Case {
        u32 reason;
        bool connected;
        u32 want;  // 99 = left as it was
    };
    for (const Case& c : {Case{0, true, 99}, Case{1, true, 2}, Case{2, true, 12}, Case{3, true, 12}, Case{4, true, 12},
                          Case{5, true, 12}, Case{6, true, 11}, Case{7, true, 12}, Case{8, true, 10}, Case{9, true, 12},
                          Case{10, true, 12}, Case{0xFFFF, true, 12}, Case{2, false, 99}, Case{1, false, 99}}) {
        SCOPED_TRACE(c.reason);
        lose(c.reason, c.connected);
        EXPECT_EQ(entry::net_step_word.get(), c.want);
        EXPECT_EQ(entry::net_client_state.get(), 0u);
        EXPECT_EQ(entry::net_connected.get() + entry::net_connecting.get(), 0u);
        EXPECT_EQ(get(LINKS, netlink::channel), 0u);
        EXPECT_EQ(get(ch, netchan::link), 0u);
    }
}

// A lost link needs none of the image's data: on a fixture that puts none in place, the host
// quitting and a link that times out each end the session with their code, and the run goes on.
class LostLinkWithoutTheImage : public GuestFixture {};
TEST_F(LostLinkWithoutTheImage, TheHostQuittingAndATimeOutEachGiveTheirCode) {
    const u32 ch = SCRATCH;
    guest_fill(ch, 0, 0x100);
    for (const auto& [reason, code] : {std::pair{1u, 2u}, std::pair{2u, 12u}, std::pair{10u, 12u}}) {
        SCOPED_TRACE(reason);
        entry::net_step_word.set(99);
        entry::net_connected.set(1);
        set(ch, netchan::close_reason, reason);
        gcall<entry::net_client_link_lost>(ctx, ch);
        EXPECT_EQ(entry::net_step_word.get(), code);
        EXPECT_EQ(entry::net_connected.get(), 0u);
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

// ---- What the poll is told ----

// A datagram from a machine without a channel that the transport hands on (to the platform's
// hook for unknown kinds, to the LAN list) still tells the poll to go on with the next one,
// whatever the handler it went to answers.
TEST_F(NetHandshake, HandedOnDatagramsLetThePollGoOn) {
    const Socket s;
    const u32 tr = transport(s);
    struct Case {
        const char* what;
        Bytes d;
    };
    const Case cases[] = {
        {"a kind no handler knows", datagram(0, 0xF0EE, {1, 2, 3, 4})},
        {"an announcement of another game", datagram(0, netchan::KIND_LAN_ANNOUNCE, Bytes(120, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_bytes(SCRATCH, c.d.data(), (u32)c.d.size());
        put_words(SCRATCH + 0x1000, {LOOPBACK, 0});
        EXPECT_EQ(gcall<entry::net_datagram_receive>(ctx, tr, SCRATCH, (u32)c.d.size(), SCRATCH + 0x1000, 40001u), 1u);
    }
}
}  // namespace net_handshake_unit_test
