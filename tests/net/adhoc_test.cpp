// Ad hoc emulation on loopback: PDP sockets and their errors, an instance talking to harness
// peers on 127.0.0.2/127.0.0.3 (including crafted and spoofed datagrams), groups and scans with
// handler events, and two instances in two processes finding each other.
#include <signal.h>
#include <sys/wait.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/kernel/kernel.h"
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"
#include "tests/net/net_fixture.h"

namespace net_adhoc_test {
namespace {

namespace {
constexpr u32 MAC_OUT = NET_DATA;
constexpr u32 PORT_OUT = NET_DATA + 0x10;
constexpr u32 LEN = NET_DATA + 0x20;
constexpr u32 DEST = NET_DATA + 0x30;   // destination MAC for sends
constexpr u32 GROUP = NET_DATA + 0x40;  // group name / scan record
constexpr u32 STATE = NET_DATA + 0x80;
constexpr u32 BUF = NET_DATA + 0x1000;
constexpr u32 SCAN = NET_DATA + 0x20000;
constexpr u32 HANDLER = 0x08A80000u;
const u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

using Bytes = std::vector<u8>;

Bytes beacon(const u8* mac, u32 data_port, const char* group = nullptr, u8 role = 0, const char* nick = "Peer",
             std::size_t size = 56) {
    Bytes b(size, 0);
    std::memcpy(b.data(), "ONDA", 4);
    std::memcpy(b.data() + 4, mac, 6);
    b[10] = (u8)data_port;
    b[11] = (u8)(data_port >> 8);
    if (group && size >= 21) {
        std::memcpy(b.data() + 12, group, 8);
        b[20] = 1;
        b[21] = role;
    }
    if (size >= 56) std::memcpy(b.data() + 24, nick, std::min<std::size_t>(std::strlen(nick), 31));
    return b;
}

Bytes data(const u8* src, const u8* dst, u32 sport, u32 dport, const std::string& payload) {
    Bytes b(24 + payload.size(), 0);
    std::memcpy(b.data(), "ONDD", 4);
    std::memcpy(b.data() + 4, src, 6);
    std::memcpy(b.data() + 10, dst, 6);
    b[16] = (u8)sport;
    b[17] = (u8)(sport >> 8);
    b[18] = (u8)dport;
    b[19] = (u8)(dport >> 8);
    std::memcpy(b.data() + 24, payload.data(), payload.size());
    return b;
}

std::string mac_text(const u8* m) {
    char t[18];
    std::snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return t;
}

u32 pdp_create(CpuContext& ctx, u32 port) { return sys_call(ctx, "sceNetAdhocPdpCreate", {0, port, 0x2000, 0}); }
u32 pdp_send(CpuContext& ctx, u32 id, const u8* mac, u32 port, const std::string& payload) {
    guest_write_bytes(DEST, mac, 6);
    guest_write_bytes(BUF, payload.data(), (u32)payload.size());
    return sys_call(ctx, "sceNetAdhocPdpSend", {id, DEST, port, BUF, (u32)payload.size(), 0, 0});
}
// One receive without waiting (flag bit 0); `room` is the buffer size.
u32 pdp_recv(CpuContext& ctx, u32 id, std::string* payload = nullptr, u32 room = 0x8000, u32 timeout = 0, u32 flags = 1) {
    wr32(LEN, room);
    const u32 r = sys_call(ctx, "sceNetAdhocPdpRecv", {id, MAC_OUT, PORT_OUT, BUF, LEN, timeout, flags});
    if (r == 0 && payload) payload->assign(reinterpret_cast<const char*>(gptr(BUF)), rd32(LEN));
    return r;
}
// Lets loopback datagrams arrive and the instance read them.
void pump(CpuContext& ctx, int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        delay_us(ctx, 2000);
        adhoc_poll();
    }
}

// The instance as the harness peer sees it, from one of its beacons.
struct Instance {
    u8 mac[6];
    u32 data_port;
};
Instance await_beacon(CpuContext& ctx, const HarnessUdp& h) {
    Instance in{};
    for (int i = 0; i < 500; ++i) {
        adhoc_poll();
        u32 from = 0;
        Bytes b = h.receive(&from);
        if (b.size() == 56 && std::memcmp(b.data(), "ONDA", 4) == 0) {
            std::memcpy(in.mac, b.data() + 4, 6);
            in.data_port = (u32)(b[10] | b[11] << 8);
            EXPECT_EQ(in.data_port, from);  // beacons leave from the data socket
            return in;
        }
        delay_us(ctx, 2000);
    }
    ADD_FAILURE() << "no beacon from the instance";
    return in;
}

// Skips whatever the harness socket has received so far.
void drain(const HarnessUdp& h) {
    while (!h.receive().empty()) {
    }
}
// The next data datagram the harness socket receives (empty or another datagram when none came).
Bytes next_data(const HarnessUdp& h) {
    Bytes d;
    for (int i = 0; i < 50 && (d.size() < 4 || std::memcmp(d.data(), "ONDD", 4) != 0); ++i) d = h.receive();
    return d;
}

// The harness peer of the single-peer tests.
const u8 kPeer[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// Starts the instance with its "broadcast" aimed at the harness peer; returns a PDP socket on port 7.
u32 start_with_peer(CpuContext& ctx, const HarnessUdp& peer) {
    adhoc_set_broadcast_target(ipv4("127.0.0.2"), peer.port);
    sys_call(ctx, "sceNetAdhocInit");
    return pdp_create(ctx, 7);
}

int g_beacon_port = 0;  // the instance's beacon port, for the guest main functions

class AdhocTest : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        beacon_port = free_udp_port();
        g_beacon_port = beacon_port;
        set_network_settings(beacon_port, "", "Host", true);
        adhoc_set_beacon_interval(10000);
    }
    int beacon_port = 0;
};
}  // namespace

class AdhocPdp : public AdhocTest {};
class AdhocPeers : public AdhocTest {};
class AdhocGroups : public AdhocTest {};

// ---- PDP sockets without peers --------------------------------------------------------------
namespace pdp_errors {
void main_fn(CpuContext& ctx, u32) {
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocInit"), 0u);
    EXPECT_EQ(pdp_create(ctx, 0), 1u);
    u32 r1 = 0;
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocPdpDelete", {1}), 0u);
    r1 = pdp_create(ctx, 0);
    EXPECT_EQ(r1, 1u);
    EXPECT_TRUE(log_contains("adhoc: pdp socket 1 on port 4096"));
    EXPECT_EQ(pdp_create(ctx, 4097), 2u);
    EXPECT_EQ(pdp_create(ctx, 0), 3u);
    EXPECT_TRUE(log_contains("adhoc: pdp socket 3 on port 4098"));
    EXPECT_EQ(pdp_create(ctx, 4097), 0x8041070Au);
    for (u32 i = 4; i <= 16; ++i) EXPECT_EQ(pdp_create(ctx, 100 + i), i);
    EXPECT_EQ(pdp_create(ctx, 999), 0x8041070Fu);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocPdpDelete", {17}), 0x80410701u);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocPdpDelete", {0}), 0x80410701u);

    const u8 nobody[6] = {0x02, 1, 2, 3, 4, 5};
    EXPECT_EQ(pdp_send(ctx, 1, kBroadcast, 7, "x"), 0u);
    EXPECT_EQ(pdp_send(ctx, 1, nobody, 7, "x"), 0x8041070Bu);
    EXPECT_EQ(pdp_send(ctx, 99, nobody, 7, "x"), 0x80410701u);
    guest_write_bytes(DEST, kBroadcast, 6);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocPdpSend", {1, DEST, 7, BUF, 65001, 0, 0}), 0x80410705u);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocPdpSend", {1, DEST, 7, BUF, 65000, 0, 0}), 0u);

    EXPECT_EQ(pdp_recv(ctx, 1), 0x80410709u);
    EXPECT_EQ(pdp_recv(ctx, 40), 0x80410701u);
    const u64 t0 = kernel_clock_us();
    EXPECT_EQ(pdp_recv(ctx, 1, nullptr, 0x8000, 100000, 0), 0x80410715u);
    EXPECT_GE(kernel_clock_us() - t0, 100000u);
}
}  // namespace pdp_errors

TEST_F(AdhocPdp, SocketTableAndErrors) {
    run_main(pdp_errors::main_fn);
    EXPECT_EQ(fatal_message, "");
    EXPECT_TRUE(log_contains("pdp send port 4096 -> 04:05 port 7 len 1 sent 0"));
    EXPECT_TRUE(log_contains("data port "));
}

// ---- An instance and a harness peer --------------------------------------------------------
namespace exchange {
void main_fn(CpuContext& ctx, u32) {
    HarnessUdp peer("127.0.0.2");
    const u32 s = start_with_peer(ctx, peer);
    const Instance me = await_beacon(ctx, peer);
    EXPECT_EQ(std::memcmp(me.mac, derive_local_mac(), 6), 0);

    // The peer announces itself (its nickname carries control characters and 8-bit bytes, which
    // reach the log escaped) and sends data.
    peer.send_to(beacon(kPeer, peer.port, nullptr, 0, "Pe\x01r\x1b[1m\xc2\x9b"), "127.0.0.1", g_beacon_port);
    pump(ctx);
    EXPECT_TRUE(log_contains("adhoc: new peer 02:11:22:33:44:55 'Pe\\x01r\\x1B[1m\\xC2\\x9B'"));
    peer.send_to(data(kPeer, me.mac, 9, 7, "hi there"), "127.0.0.1", me.data_port);
    peer.send_to(data(kPeer, kBroadcast, 9, 7, "to all"), "127.0.0.1", me.data_port);
    peer.send_to(data(kPeer, me.mac, 9, 7, ""), "127.0.0.1", me.data_port);
    pump(ctx);
    std::string got;
    ASSERT_EQ(pdp_recv(ctx, s, &got), 0u);
    EXPECT_EQ(got, "hi there");
    EXPECT_EQ(std::memcmp(gptr(MAC_OUT), kPeer, 6), 0);
    EXPECT_EQ(rd16(PORT_OUT), 9u);
    ASSERT_EQ(pdp_recv(ctx, s, &got), 0u);
    EXPECT_EQ(got, "to all");
    ASSERT_EQ(pdp_recv(ctx, s, &got), 0u);  // a 24-byte datagram: an empty payload
    EXPECT_EQ(got, "");

    // A buffer too small keeps the datagram queued and reports its length.
    peer.send_to(data(kPeer, me.mac, 9, 7, std::string(200, 'z')), "127.0.0.1", me.data_port);
    pump(ctx);
    EXPECT_EQ(pdp_recv(ctx, s, nullptr, 100), 0x80410706u);
    EXPECT_EQ(rd32(LEN), 200u);
    ASSERT_EQ(pdp_recv(ctx, s, &got, 200), 0u);
    EXPECT_EQ(got, std::string(200, 'z'));

    // 65 queued: the oldest is dropped.
    for (int i = 1; i <= 65; ++i) {
        peer.send_to(data(kPeer, me.mac, 9, 7, "n" + std::to_string(i)), "127.0.0.1", me.data_port);
        if (i % 16 == 0) pump(ctx, 1);  // keep the host socket's queue short
    }
    pump(ctx);
    for (int i = 2; i <= 65; ++i) {
        ASSERT_EQ(pdp_recv(ctx, s, &got), 0u) << i;
        EXPECT_EQ(got, "n" + std::to_string(i));
    }
    EXPECT_EQ(pdp_recv(ctx, s), 0x80410709u);

    // Queue slots keep their storage for the next datagram: sizes that grow and shrink from
    // one use of a slot to the next, with the oldest dropped again, arrive whole and in order.
    const u32 sizes[] = {0, 2047, 2048, 4100, 7, 2049};
    auto sized = [&](int i) { return std::string(sizes[i % 6], (char)('a' + i % 26)) + std::to_string(i); };
    for (int i = 0; i < 70; ++i) {
        peer.send_to(data(kPeer, me.mac, 9, 7, sized(i)), "127.0.0.1", me.data_port);
        if (i % 8 == 7) pump(ctx, 1);
    }
    pump(ctx);
    for (int i = 6; i < 70; ++i) {
        ASSERT_EQ(pdp_recv(ctx, s, &got), 0u) << i;
        EXPECT_EQ(got, sized(i));
    }
    EXPECT_EQ(pdp_recv(ctx, s), 0x80410709u);
    // A socket made again in the same slot starts empty.
    peer.send_to(data(kPeer, me.mac, 9, 7, "left behind"), "127.0.0.1", me.data_port);
    pump(ctx);
    ASSERT_EQ(sys_call(ctx, "sceNetAdhocPdpDelete", {s}), 0u);
    ASSERT_EQ(pdp_create(ctx, 7), s);
    EXPECT_EQ(pdp_recv(ctx, s), 0x80410709u);
    peer.send_to(data(kPeer, me.mac, 9, 7, sized(3)), "127.0.0.1", me.data_port);
    pump(ctx);
    ASSERT_EQ(pdp_recv(ctx, s, &got), 0u);
    EXPECT_EQ(got, sized(3));

    // Sending: the peer gets the header and the payload at the port its beacon named.
    drain(peer);
    ASSERT_EQ(pdp_send(ctx, s, kPeer, 9, "reply"), 0u);
    Bytes d = next_data(peer);
    ASSERT_EQ(d.size(), 29u);
    EXPECT_EQ(std::memcmp(d.data() + 4, me.mac, 6), 0);
    EXPECT_EQ(std::memcmp(d.data() + 10, kPeer, 6), 0);
    EXPECT_EQ(d[16] | d[17] << 8, 7);
    EXPECT_EQ(d[18] | d[19] << 8, 9);
    EXPECT_EQ(std::string(d.begin() + 24, d.end()), "reply");
    // A send whose data runs past the end of guest memory sends what is there.
    guest_write_bytes(DEST, kPeer, 6);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocPdpSend", {s, DEST, 9, 0x08000000u | (GUEST_MEM_SIZE - 10), 100, 0, 0}), 0u);
    EXPECT_EQ(next_data(peer).size(), 34u);
    // A broadcast reaches only peers in our group: none here.
    EXPECT_EQ(pdp_send(ctx, s, kBroadcast, 9, "all"), 0u);
    EXPECT_TRUE(log_contains("pdp send port 7 -> ff:ff port 9 len 3 sent 0"));
    EXPECT_TRUE(log_contains("pdp recv port 7 <- 44:55 len 8 (queue 3)"));
    EXPECT_TRUE(log_contains("pdp recv port 7: packet 200 > buffer 100"));
}
}  // namespace exchange

TEST_F(AdhocPeers, ExchangeWithHarnessPeer) {
    run_main(exchange::main_fn);
    EXPECT_EQ(fatal_message, "");
}

namespace crafted {
const u8 kOther[6] = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
void main_fn(CpuContext& ctx, u32) {
    HarnessUdp peer("127.0.0.2"), attacker("127.0.0.3"), peer_side("127.0.0.2");
    const u32 s = start_with_peer(ctx, peer);
    const Instance me = await_beacon(ctx, peer);
    peer.send_to(beacon(kPeer, peer.port), "127.0.0.1", g_beacon_port);
    pump(ctx);
    ASSERT_TRUE(log_contains("adhoc: new peer 02:11:22:33:44:55 'Peer'"));

    // Data that must not be queued, then one good datagram as a marker.
    const std::string p = "bad";
    const struct {
        const HarnessUdp* from;
        Bytes bytes;
        const char* why;
    } bad[] = {
        {&peer, [&] { Bytes b = data(kPeer, me.mac, 9, 7, p); b.resize(23); return b; }(), "23 bytes"},
        {&peer, Bytes(3, 'O'), "3 bytes"},
        {&attacker, data(kPeer, me.mac, 9, 7, p), "another address claiming the peer's MAC"},
        {&peer_side, data(kPeer, me.mac, 9, 7, p), "the peer's address, another port"},
        {&attacker, data(kOther, me.mac, 9, 7, p), "a MAC no beacon announced"},
        {&peer, data(kPeer, kOther, 9, 7, p), "for another machine"},
        {&peer, data(kPeer, me.mac, 9, 7, std::string(65001, 'o')), "payload above 65000"},
        {&peer, data(kPeer, me.mac, 9, 8, p), "a port without socket"},
        {&peer, [] { Bytes b = data(kPeer, kPeer, 9, 7, "bad"); b[3] = 'X'; return b; }(), "unknown magic"},
    };
    for (const auto& b : bad) b.from->send_to(b.bytes, "127.0.0.1", me.data_port);
    peer.send_to(data(kPeer, me.mac, 9, 7, "marker"), "127.0.0.1", me.data_port);
    pump(ctx);
    std::string got;
    ASSERT_EQ(pdp_recv(ctx, s, &got), 0u);
    EXPECT_EQ(got, "marker");
    EXPECT_EQ(pdp_recv(ctx, s), 0x80410709u);

    // Beacons that must not announce or move a peer.
    attacker.send_to(beacon(kPeer, attacker.port), "127.0.0.1", g_beacon_port);        // MAC taken
    peer.send_to(beacon(kOther, peer.port, nullptr, 0, "Short", 55), "127.0.0.1", g_beacon_port);
    peer.send_to(beacon(kOther, peer.port, nullptr, 0, "Long", 57), "127.0.0.1", g_beacon_port);
    attacker.send_to(beacon(kOther, peer.port), "127.0.0.1", g_beacon_port);           // names a third port
    attacker.send_to(beacon(me.mac, attacker.port), "127.0.0.1", g_beacon_port);       // our own MAC
    pump(ctx);
    EXPECT_FALSE(log_contains("adhoc: new peer 02:66:77:88:99:aa"));
    EXPECT_FALSE(log_contains("adhoc: new peer " + mac_text(me.mac)));
    // The peer is still reached at its own address.
    drain(peer);
    ASSERT_EQ(pdp_send(ctx, s, kPeer, 9, "still you"), 0u);
    const Bytes d = next_data(peer);
    EXPECT_EQ(std::string(d.begin() + std::min<std::size_t>(24, d.size()), d.end()), "still you");
    for (Bytes a = attacker.receive(); !a.empty(); a = attacker.receive())
        EXPECT_NE(std::memcmp(a.data(), "ONDD", 4), 0) << "data went to the impostor";
    // The same beacon from the proper sender is accepted.
    attacker.send_to(beacon(kOther, attacker.port, nullptr, 0, "Other"), "127.0.0.1", g_beacon_port);
    pump(ctx);
    EXPECT_TRUE(log_contains("adhoc: new peer 02:66:77:88:99:aa 'Other'"));
}
}  // namespace crafted

TEST_F(AdhocPeers, CraftedAndSpoofedDatagramsAreRejected) {
    run_main(crafted::main_fn);
    EXPECT_EQ(fatal_message, "");
}

namespace flood {
std::size_t new_peer_lines() {
    std::size_t n = 0;
    for (const std::string& l : log_lines())
        if (l.find("adhoc: new peer ") != std::string::npos) ++n;
    return n;
}
void main_fn(CpuContext& ctx, u32) {
    HarnessUdp peer("127.0.0.2");
    const u32 s = start_with_peer(ctx, peer);
    await_beacon(ctx, peer);
    // One source announcing many MACs gets one row; a broadcast send then reaches it once.
    for (u8 i = 0; i < 40; ++i) {
        const u8 mac[6] = {0x02, 0xF0, 0, 0, 0, i};
        peer.send_to(beacon(mac, peer.port, "FLOODGRP"), "127.0.0.1", g_beacon_port);
    }
    pump(ctx);
    EXPECT_EQ(new_peer_lines(), 1u);
    EXPECT_TRUE(log_contains("adhoc: new peer 02:f0:00:00:00:00"));
    sys_call(ctx, "sceNetAdhocctlInit", {0x2000, 0x20, 0});
    std::memcpy(gptr(GROUP), "FLOODGRP", 8);
    ASSERT_EQ(sys_call(ctx, "sceNetAdhocctlConnect", {GROUP}), 0u);
    drain(peer);
    ASSERT_EQ(pdp_send(ctx, s, kBroadcast, 9, "once"), 0u);
    std::size_t copies = 0;
    for (Bytes d = peer.receive(); !d.empty(); d = peer.receive())
        if (d.size() >= 4 && std::memcmp(d.data(), "ONDD", 4) == 0) ++copies;
    EXPECT_EQ(copies, 1u);

    // Many sources on one address: the rows for that address are capped, leaving room for
    // machines elsewhere.
    log_capture_clear();
    std::vector<std::unique_ptr<HarnessUdp>> senders;
    for (u8 i = 0; i < 20; ++i) {
        senders.push_back(std::make_unique<HarnessUdp>("127.0.0.3"));
        const u8 mac[6] = {0x02, 0xE0, 0, 0, 0, i};
        senders.back()->send_to(beacon(mac, senders.back()->port), "127.0.0.1", g_beacon_port);
    }
    pump(ctx);
    EXPECT_EQ(new_peer_lines(), ADHOC_PEERS_PER_ADDRESS);
    HarnessUdp elsewhere("127.0.0.4");
    elsewhere.send_to(beacon(kPeer, elsewhere.port), "127.0.0.1", g_beacon_port);
    pump(ctx);
    EXPECT_TRUE(log_contains("adhoc: new peer 02:11:22:33:44:55"));
}
}  // namespace flood

TEST_F(AdhocPeers, OneSourceCannotFillThePeerTable) {
    run_main(flood::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// Addresses that name no single machine never become peers, wherever the beacon seems to come from.
TEST(AdhocPeerAddress, OnlySingleHostAddressesArePeers) {
    const u32 subnet_addresses[] = {ipv4("192.168.1.7"), ipv4("127.0.0.1")};
    const u32 subnet_masks[] = {ipv4("255.255.255.0"), ipv4("255.0.0.0")};
    const struct {
        const char* ip;
        bool usable;
    } cases[] = {
        {"192.168.1.20", true},    {"10.0.0.5", true},       {"127.0.0.2", true},
        {"0.0.0.0", false},        {"0.1.2.3", false},       {"255.255.255.255", false},
        {"224.0.0.1", false},      {"239.255.255.250", false}, {"240.0.0.1", false},
        {"192.168.1.0", false},    {"192.168.1.255", false}, {"127.0.0.0", false},
        {"127.255.255.255", false}, {"10.0.0.0", true},     // not a local subnet: no way to tell
    };
    for (const auto& c : cases)
        EXPECT_EQ(adhoc_peer_address_usable(ipv4(c.ip), subnet_addresses, subnet_masks, 2), c.usable) << c.ip;
}

// A PDP socket deleted (and its id reused) while a receive waits on it.
namespace deleted_while_waiting {
bool g_recreate = false;
u32 g_recreated = 0;
void deleter(CpuContext& ctx, u32) {
    delay_us(ctx, 20000);  // the main thread is waiting in its receive by now
    sys_call(ctx, "sceNetAdhocPdpDelete", {1});
    if (g_recreate) g_recreated = pdp_create(ctx, 8);  // takes id 1 again
    ctx.v0() = 0;
}
void main_fn(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetAdhocInit");
    for (const bool recreate : {false, true}) {
        SCOPED_TRACE(recreate ? "deleted and created again" : "deleted");
        g_recreate = recreate;
        ASSERT_EQ(pdp_create(ctx, 7), 1u);
        const u32 t = start_thread(ctx, test_entry(1));
        // The timeout only bounds a failure: the delete ends the wait long before.
        EXPECT_EQ(pdp_recv(ctx, 1, nullptr, 0x8000, 1000000, 0), ADHOC_ERR_BAD_ID);
        sys_call(ctx, "sceKernelWaitThreadEnd", {t, 0});
        if (recreate) {
            EXPECT_EQ(g_recreated, 1u);
            sys_call(ctx, "sceNetAdhocPdpDelete", {1});
        }
    }
}
}  // namespace deleted_while_waiting

TEST_F(AdhocPdp, DeleteWhileWaitingFailsTheWaitingReceive) {
    register_double(test_entry(1), deleted_while_waiting::deleter);
    run_main(deleted_while_waiting::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// A receive waiting on a socket no peer ever sends to (port 0, nothing known on loopback) ends
// with the aborted code when its thread is aborted or the library is shut down, long before its
// own minute-long time-out; a socket still open afterwards keeps working.
namespace wait_ended {
constexpr u32 LONG_TIMEOUT_US = 60000000;
std::atomic<bool> g_waiting{false};
u32 g_result = 0;
u64 g_ended_at = 0;
void receiver(CpuContext& ctx, u32) {
    const u32 id = pdp_create(ctx, 0);
    g_waiting = true;
    g_result = pdp_recv(ctx, id, nullptr, 0x8000, LONG_TIMEOUT_US, 0);
    g_ended_at = kernel_clock_us();
    EXPECT_EQ(pdp_recv(ctx, id), ADHOC_ERR_WOULD_BLOCK) << "the socket is still there";
    sys_call(ctx, "sceNetAdhocPdpDelete", {id});
    ctx.v0() = 0;
}
void main_fn(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetAdhocInit");
    const struct {
        const char* what;
        const char* shutdown;  // null: the waiting thread is aborted
    } cases[] = {
        {"the waiting thread aborted", nullptr},
        {"the ad hoc library shut down", "sceNetAdhocTerm"},
        {"the network library shut down", "sceNetTerm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_waiting = false;
        g_result = 0;
        const u32 t = start_thread(ctx, test_entry(1));
        while (!g_waiting) delay_us(ctx, 1000);
        delay_us(ctx, 20000);  // the receive is in its wait steps by now
        const u64 started = kernel_clock_us();
        if (c.shutdown == nullptr) EXPECT_EQ(sys_call(ctx, "sceNetThreadAbort", {t}), 0u);
        else EXPECT_EQ(sys_call(ctx, c.shutdown), 0u);
        sys_call(ctx, "sceKernelWaitThreadEnd", {t, 0});
        EXPECT_EQ(g_result, ADHOC_ERR_THREAD_ABORTED);
        // A bound that a busy machine cannot break, far below the receive's own time-out.
        EXPECT_LT(g_ended_at - started, LONG_TIMEOUT_US / 2);
        sys_call(ctx, "sceNetAdhocInit");
    }
}
}  // namespace wait_ended

TEST_F(AdhocPdp, AbortAndShutDownEndAWaitingReceive) {
    register_double(test_entry(1), wait_ended::receiver);
    run_main(wait_ended::main_fn);
    EXPECT_EQ(fatal_message, "");
}

namespace expiry {
void main_fn(CpuContext& ctx, u32) {
    HarnessUdp peer("127.0.0.2");
    const u32 s = start_with_peer(ctx, peer);
    peer.send_to(beacon(kPeer, peer.port), "127.0.0.1", g_beacon_port);
    pump(ctx);
    EXPECT_EQ(pdp_send(ctx, s, kPeer, 9, "x"), 0u);
    // Silent for more than 6 seconds: dropped; its next beacon announces it again.
    for (int i = 0; i < 65; ++i) {
        delay_us(ctx, 100000);
        adhoc_poll();
    }
    EXPECT_EQ(pdp_send(ctx, s, kPeer, 9, "x"), 0x8041070Bu);
    log_capture_clear();
    peer.send_to(beacon(kPeer, peer.port), "127.0.0.1", g_beacon_port);
    pump(ctx);
    EXPECT_TRUE(log_contains("adhoc: new peer 02:11:22:33:44:55 'Peer'"));
}
}  // namespace expiry

TEST_F(AdhocPeers, SilentPeerExpires) {
    run_main(expiry::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// ---- Groups, scans and handler events --------------------------------------------------------
namespace groups {
const u8 kCreator[6] = {0x02, 0xC0, 0, 0, 0, 1};
const u8 kMember[6] = {0x02, 0xAE, 0, 0, 0, 2};
struct Event {
    u32 event, error, arg;
};
std::vector<Event> g_events;
void handler(CpuContext& ctx, u32) {
    g_events.push_back(Event{ctx.a0(), ctx.a1(), ctx.a2()});
    ctx.v0() = 0;
}
// The last beacon the harness saw.
Bytes last_beacon(const HarnessUdp& h) {
    Bytes last;
    for (Bytes b = h.receive(); !b.empty(); b = h.receive())
        if (b.size() == 56) last = b;
    return last;
}

void main_fn(CpuContext& ctx, u32) {
    HarnessUdp member("127.0.0.2"), creator("127.0.0.3"), watcher("127.0.0.4");
    adhoc_set_broadcast_target(ipv4("127.0.0.4"), watcher.port);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlCreate", {GROUP}), 0x80410B08u);  // not initialised
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlInit", {0x2000, 0x30, 0}), 0u);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlAddHandler", {HANDLER, 0x77}), 0u);
    // The peers: the member's beacon first, so the creator is found second.
    member.send_to(beacon(kMember, member.port, "GROUPONE", 0, "Member"), "127.0.0.1", g_beacon_port);
    creator.send_to(beacon(kCreator, creator.port, "GROUPONE", 1, "Creator"), "127.0.0.1", g_beacon_port);
    pump(ctx);

    // Disconnect while idle: no event, a beacon with no group.
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlDisconnect"), 0u);
    delay_us(ctx, 20000);
    EXPECT_TRUE(g_events.empty());

    // Scan: one result for the group, with the creator's MAC.
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlScan"), 0u);
    wr32(STATE, 9);
    sys_call(ctx, "sceNetAdhocctlGetState", {STATE});
    EXPECT_EQ(rd32(STATE), 2u);
    for (int i = 0; i < 40; ++i) {  // keep the peers alive while the scan runs
        member.send_to(beacon(kMember, member.port, "GROUPONE", 0, "Member"), "127.0.0.1", g_beacon_port);
        creator.send_to(beacon(kCreator, creator.port, "GROUPONE", 1, "Creator"), "127.0.0.1", g_beacon_port);
        delay_us(ctx, 50000);
        sys_call(ctx, "sceNetAdhocctlGetState", {STATE});
        if (rd32(STATE) == 0) break;
    }
    EXPECT_EQ(rd32(STATE), 0u);
    EXPECT_TRUE(log_contains("adhoc: scan found 1 group(s)"));
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].event, 3u);
    EXPECT_EQ(g_events[0].error, 0u);
    EXPECT_EQ(g_events[0].arg, 0x77u);
    wr32(LEN, 1234);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlGetScanInfo", {LEN, 0}), 0u);
    EXPECT_EQ(rd32(LEN), 26u);
    wr32(LEN, 30);
    guest_fill(SCAN, 0xEE, 64);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlGetScanInfo", {LEN, SCAN}), 0u);
    EXPECT_EQ(rd32(LEN), 26u);
    EXPECT_EQ(rd32(SCAN), 0u);      // next
    EXPECT_EQ(rd32(SCAN + 4), 1u);  // channel
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gptr(SCAN + 8)), 8), "GROUPONE");
    EXPECT_EQ(std::memcmp(gptr(SCAN + 16), kCreator, 6), 0);
    EXPECT_EQ(rd8(SCAN + 29), 0);     // the 30 bytes were cleared
    EXPECT_EQ(rd8(SCAN + 30), 0xEE);  // and nothing beyond
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlGetScanInfo", {0, SCAN}), 0x80410B04u);

    // Connect to the advertised group: joined, role 0 in our beacons.
    guest_write_bytes(GROUP, "GROUPONE", 8);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlConnect", {GROUP}), 0u);
    EXPECT_TRUE(log_contains("adhoc: joined group 'GROUPONE'"));
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlCreate", {GROUP}), 0x80410B02u);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlScan"), 0x80410B02u);
    delay_us(ctx, 20000);
    Bytes b = last_beacon(watcher);
    ASSERT_EQ(b.size(), 56u);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 20), "GROUPONE");
    EXPECT_EQ(b[20], 1);
    EXPECT_EQ(b[21], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 24)), "Host");
    wr32(LEN, 99);
    sys_call(ctx, "sceNetAdhocctlGetScanInfo", {LEN, SCAN});
    EXPECT_EQ(rd32(LEN), 0u);  // connected: no scan information

    // A group broadcast reaches both group members.
    const u32 s = pdp_create(ctx, 5);
    drain(member);
    drain(creator);
    EXPECT_EQ(pdp_send(ctx, s, kBroadcast, 5, "everyone"), 0u);
    EXPECT_TRUE(log_contains("pdp send port 5 -> ff:ff port 5 len 8 sent 2"));

    // Disconnect: event 2; an unknown group is created (role 1).
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlDisconnect"), 0u);
    guest_write_bytes(GROUP, "NEWGROUP", 8);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlConnect", {GROUP}), 0u);
    EXPECT_TRUE(log_contains("adhoc: created group 'NEWGROUP'"));
    delay_us(ctx, 20000);
    b = last_beacon(watcher);
    ASSERT_EQ(b.size(), 56u);
    EXPECT_EQ(b[21], 1);
    // Join takes the group of a scan record.
    sys_call(ctx, "sceNetAdhocctlDisconnect");
    guest_write_bytes(SCAN + 8, "JOINEDGR", 8);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlJoin", {0}), 0x80410B04u);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlJoin", {SCAN}), 0u);
    EXPECT_TRUE(log_contains("adhoc: joined group 'JOINEDGR'"));
    delay_us(ctx, 20000);
    const u32 expect[] = {3, 1, 2, 1, 2, 1};
    ASSERT_EQ(g_events.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g_events[i].event, expect[i]) << i;

    // Handlers: four slots.
    for (u32 i = 1; i < 4; ++i) EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlAddHandler", {HANDLER, i}), i);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlAddHandler", {HANDLER, 9}), 0x80410B12u);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlDelHandler", {2}), 0u);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlAddHandler", {HANDLER, 9}), 2u);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlTerm"), 0u);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlScan"), 0x80410B08u);
}
}  // namespace groups

TEST_F(AdhocGroups, ConnectScanJoinAndEvents) {
    register_double(HANDLER, groups::handler);
    run_main(groups::main_fn);
    EXPECT_EQ(fatal_message, "");
}

namespace config {
void main_fn(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetAdhocInit");
    for (int i = 0; i < 5; ++i) {
        delay_us(ctx, 20000);
        adhoc_poll();
    }
}
}  // namespace config

TEST_F(AdhocPeers, ConfiguredPeersGetBeacons) {
    // Harness sockets on two configured loopback addresses at the beacon port.
    auto bind_reuse = [&](const char* ip) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((u16)beacon_port);
        sa.sin_addr.s_addr = ipv4(ip);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << ip;
        timeval tv{0, 20000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return fd;
    };
    const int p5 = bind_reuse("127.0.0.5"), p6 = bind_reuse("127.0.0.6");
    set_network_settings(beacon_port, " 127.0.0.5,, bad ,127.0.0.6 1.2.3,127.0.0.1234567890123456789012345678", "Host",
                         false);
    HarnessUdp sink("127.0.0.2");
    adhoc_set_broadcast_target(ipv4("127.0.0.2"), sink.port);
    run_main(config::main_fn);
    EXPECT_TRUE(log_contains(", 2 configured peers"));
    for (int fd : {p5, p6}) {
        u8 b[100];
        const ssize_t n = ::recv(fd, b, sizeof b, 0);
        EXPECT_EQ(n, 56);
        EXPECT_EQ(std::memcmp(b, "ONDA", 4), 0);
        ::close(fd);
    }
}

// ---- Two instances in two processes --------------------------------------------------------
namespace two {
const char kGroup[9] = "ONDTEST1";
u32 g_handler_events = 0;
void handler(CpuContext& ctx, u32) {
    if (ctx.a0() == 1 && ctx.a2() == 0x1234) ++g_handler_events;
    ctx.v0() = 0;
}

// Creates the group and answers each ping with a pong.
void alpha(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetAdhocctlInit", {0x2000, 0x30, 0});
    sys_call(ctx, "sceNetAdhocctlAddHandler", {HANDLER, 0x1234});
    const u32 s = pdp_create(ctx, 50);
    guest_write_bytes(GROUP, kGroup, 8);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlCreate", {GROUP}), 0u);
    int pongs = 0;
    // Generous: on a loaded machine the other instance can take long to start and scan.
    const u64 end = kernel_clock_us() + 45000000;
    u64 quiet_until = 0;
    while (kernel_clock_us() < end && (pongs == 0 || kernel_clock_us() < quiet_until)) {
        std::string got;
        if (pdp_recv(ctx, s, &got, 0x8000, 200000, 0) != 0) continue;
        if (got != "ping") continue;
        u8 from[6];
        std::memcpy(from, gptr(MAC_OUT), 6);
        EXPECT_EQ(pdp_send(ctx, s, from, rd16(PORT_OUT), "pong"), 0u);
        if (pongs++ == 0) quiet_until = kernel_clock_us() + 1000000;
    }
    EXPECT_GT(pongs, 0);
    EXPECT_EQ(g_handler_events, 1u);
    EXPECT_TRUE(log_contains("'Bravo'"));
}

// Scans until the group shows up, joins it and pings its creator.
void bravo(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetAdhocctlInit", {0x2000, 0x30, 0});
    const u32 s = pdp_create(ctx, 50);
    u8 creator[6] = {};
    bool found = false;
    for (int attempt = 0; attempt < 28 && !found; ++attempt) {
        sys_call(ctx, "sceNetAdhocctlScan");
        delay_us(ctx, 1400000);
        wr32(LEN, 26 * 4);
        sys_call(ctx, "sceNetAdhocctlGetScanInfo", {LEN, SCAN});
        for (u32 k = 0; k * 26 < rd32(LEN); ++k) {
            if (std::memcmp(gptr(SCAN + 26 * k + 8), kGroup, 8) == 0) {
                std::memcpy(creator, gptr(SCAN + 26 * k + 16), 6);
                found = true;
            }
        }
    }
    ASSERT_TRUE(found);
    guest_write_bytes(GROUP, kGroup, 8);
    EXPECT_EQ(sys_call(ctx, "sceNetAdhocctlConnect", {GROUP}), 0u);
    EXPECT_TRUE(log_contains("adhoc: joined group 'ONDTEST1'"));
    bool ponged = false;
    for (int i = 0; i < 50 && !ponged; ++i) {
        EXPECT_EQ(pdp_send(ctx, s, creator, 50, "ping"), 0u);
        std::string got;
        if (pdp_recv(ctx, s, &got, 0x8000, 200000, 0) == 0 && got == "pong") {
            ponged = std::memcmp(gptr(MAC_OUT), creator, 6) == 0;
        }
    }
    EXPECT_TRUE(ponged);
    EXPECT_TRUE(log_contains("'Alpha'"));
}
}  // namespace two

class AdhocTwoInstances : public NetFixture {};

TEST_F(AdhocTwoInstances, FindEachOtherAndExchangeDatagrams) {
    // Two free beacon ports, each instance's "broadcast" aimed at the other's.
    HarnessUdp probe_a("0.0.0.0"), probe_b("0.0.0.0");
    const int pa = probe_a.port, pb = probe_b.port;
    ::close(probe_a.fd);
    ::close(probe_b.fd);
    probe_a.fd = probe_b.fd = -1;
    register_double(HANDLER, two::handler);
    // Each instance needs a MAC of its own, or each takes the other's beacons for its own come
    // back. The MAC is made from the clocks of the moment: two copies that make theirs in the
    // same microsecond (as the two sides of a fork, running the same steps, now and then do)
    // get the same one. So this side makes its MAC before the fork, and the copy forgets the
    // one it inherits and makes its own once the clocks have moved past that moment.
    u8 mac_a[6];
    std::memcpy(mac_a, derive_local_mac(), 6);
    const u64 made_at = host_clock_us(), made_at_wall = host_wall_us();
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        adhoc_forget_local_mac();
        while (host_clock_us() <= made_at || host_wall_us() <= made_at_wall) host_sleep_us(1000);
        const u8* mac_b = derive_local_mac();
        EXPECT_NE(std::memcmp(mac_a, mac_b, 6), 0) << "the copy made the same MAC";
        set_network_settings(pb, "", "Bravo", false);
        adhoc_set_broadcast_target(ipv4("127.0.0.1"), (u32)pa);
        run_main(two::bravo, 60);
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 3 : 0);
    }
    set_network_settings(pa, "", "Alpha", false);
    adhoc_set_broadcast_target(ipv4("127.0.0.1"), (u32)pb);
    run_main(two::alpha, 60);
    int status = 0;
    for (int i = 0; i < 3000 && waitpid(child, &status, WNOHANG) == 0; ++i) host_sleep_us(10000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the second instance did not finish";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "second instance failed: " << status;
    EXPECT_EQ(fatal_message, "");
}

}  // namespace
}  // namespace net_adhoc_test
