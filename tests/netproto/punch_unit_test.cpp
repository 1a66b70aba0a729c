// NAT traversal sessions over system-call doubles and a controlled clock: what each packet
// kind does in each state, the packets a session sends, its timers, datagrams from peers that
// may not send them, the read bound, and callbacks that start sessions or shut the module down.
#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <type_traits>
#include <map>
#include <string>
#include <vector>
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "game/platform/state_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace punch_unit_test {
// Packets are placed at DATA and the sender's socket address 0x400 bytes above it. HEAP starts a
// separate range, so the memory hooks never hand out a block that a delivered packet would
// overwrite.
constexpr u32 DATA = 0x09000000u;
constexpr u32 HEAP = 0x09100000u;
constexpr u32 HOOK_ALLOC = 0x08900000u, HOOK_FREE = 0x08900100u, HOOK_REALLOC = 0x08900200u, HOOK_ALIGNED = 0x08900300u;
constexpr u32 CB_PROGRESS = 0x08900400u, CB_DONE = 0x08900500u;
// The cookie in a packet's header picks the session. USER goes into every start, and the callback
// doubles check that it comes back unchanged.
constexpr u32 COOKIE = 0xC0DE1234u, USER = 0x5EEDu;
constexpr u16 PUNCH_PORT = 27901;
constexpr u8 MAGIC[6] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};
// The values are byte 7 of a packet. The reply to ADDRESS_CHECK has kind 3, which has no name
// here, so the tests write it as a number.
enum : u8 { INIT = 0, INIT_ACK = 1, ADDRESS_CHECK = 2, CONNECT = 5, CONNECT_ACK = 6, PING = 7, REPORT = 13, REPORT_ACK = 14 };

u32 ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    u32 w;
    std::memcpy(&w, &a, 4);
    return w;  // network order, as the guest reads the four bytes
}
// S1 to S3 are the three configured servers, PARTNER is the peer that CONNECT announces, and
// STRANGER is an address no session has been told about.
const u32 S1 = ip("10.0.0.1"), S2 = ip("10.0.0.2"), S3 = ip("10.0.0.3"), PARTNER = ip("10.1.1.1"), STRANGER = ip("10.9.9.9");

// One datagram as the send double saw it. The address stays a word in network byte order,
// comparable with S1 or PARTNER, while the port is already converted to a plain number.
struct Sent {
    u32 sock;
    std::vector<u8> bytes;
    u32 addr;
    u16 port;
};
// The doubles are lambdas without captures, so what they record and what steers them lives at
// namespace scope. It outlives a test, which is why reset() has to clear it.
std::vector<Sent> g_sent;
std::vector<std::string> g_events;
std::vector<u32> g_closed;
// The clock in milliseconds, read through the tick double. Time moves only when think() is given
// an advance. reset() leaves it alone, so tests may rely on differences but not on absolute times.
u32 g_ms = 0;
// The next socket number to hand out. It also decides the port the getsockname double reports, so
// expected values such as 4010 depend on it starting at 10.
u32 g_next_socket = 10;
bool g_socket_fails = false;
// Reads: the select double says "readable" and the receive double answers while this is set.
bool g_flood = false;
u32 g_receives = 0;
// Maps the address of a live block to the size asked for, which release() needs for the fill and
// the realloc hook for the copy.
std::map<u32, u32> g_blocks;
u32 g_heap_next = HEAP;
// Optional extra work run inside the callback doubles, after the event is recorded. This lets a
// test call back into the module while the module is still in the middle of its own work.
std::function<void(CpuContext&)> g_on_progress, g_on_done;

// Tests drive the module with start(), deliver() and think(), then look at what came out: kinds()
// and events() for packets and callbacks, state() and sessions() for the table in guest memory.
// Nothing reaches a real network or waits for real time.
class PunchUnitTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_blocks.clear();
        g_ms = 1000, g_heap_next = HEAP;
        std::vector<StubEntry> rows;
        for (const char* n : {"sceNetInetSocket", "sceNetInetSendto", "sceNetInetRecvfrom", "sceNetInetGetsockname",
                              "sceNetInetClose", "sceNetInetInetAddr", "sceNetInetSelect", "sceRtcGetCurrentTick",
                              "sceNetApctlGetInfo", "sceNetResolverCreate", "sceNetResolverStartNtoA",
                              "sceNetResolverDelete"})
            add_stub(rows, "PunchTest", n);
        // The stub names go in first, the doubles are registered under the same twelve names, and
        // hle_resolve_stubs() runs after the last of them. A new system call needs both its name
        // in the list and a double.
        install_stubs(rows);
        net_register();
        hle_register_name("sceNetInetSocket", [](CpuContext& c) { c.v0() = g_socket_fails ? 0xFFFFFFFFu : g_next_socket++; });
        hle_register_name("sceNetInetSendto", [](CpuContext& c) {
            std::vector<u8> b(c.a2());
            guest_read_bytes(c.a1(), b.data(), c.a2());
            // The destination is the fifth argument, passed in t0. In that address bytes 2 and 3
            // hold the port, high byte first, and bytes 4 to 7 the IP address.
            const u32 to = c.t0();
            g_sent.push_back({c.a0(), b, rd32(to + 4), (u16)(rd8(to + 2) << 8 | rd8(to + 3))});
            c.v0() = c.a2();
        });
        // Derives the port from the socket number so a packet shows whose port it carries: own
        // socket 10 gives 4010, game socket 7 gives 4007.
        hle_register_name("sceNetInetGetsockname", [](CpuContext& c) {
            const u16 port = (u16)(4000 + c.a0());
            wr8(c.a1() + 2, (u8)(port >> 8));
            wr8(c.a1() + 3, (u8)port);
            c.v0() = 0;
        });
        hle_register_name("sceNetInetClose", [](CpuContext& c) { g_closed.push_back(c.a0()), c.v0() = 0; });
        // Dotted text gives the address and other text gives 0xFFFFFFFF. "srv3.example" therefore
        // fails here and has to be found through the resolver double.
        hle_register_name("sceNetInetInetAddr", [](CpuContext& c) {
            char text[64];
            guest_read_cstr(c.a0(), text, sizeof text);
            in_addr a{};
            c.v0() = inet_pton(AF_INET, text, &a) == 1 ? ip(text) : 0xFFFFFFFFu;
        });
        // While g_flood is set there is always another datagram waiting, so a read loop that ran
        // until the socket was empty would never end.
        hle_register_name("sceNetInetSelect", [](CpuContext& c) { c.v0() = g_flood ? 1u : 0u; });
        hle_register_name("sceNetInetRecvfrom", [](CpuContext& c) {
            ++g_receives;
            // The first byte, 0x55, already differs from the magic, so these datagrams are counted
            // but change no session.
            for (u32 i = 0; i < 20; ++i) wr8(c.a1() + i, 0x55);  // not a packet of ours
            c.v0() = 20;
        });
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            // The tick is a 64-bit count of microseconds, stored low word first: 1000 ms becomes
            // 1,000,000. The cast comes before the multiplication, because a 32-bit product would
            // wrap after about 71 minutes.
            const u64 us = (u64)g_ms * 1000u;
            wr32(c.a0(), (u32)us);
            wr32(c.a0() + 4, (u32)(us >> 32));
            c.v0() = 0;
        });
        hle_register_name("sceNetApctlGetInfo", [](CpuContext& c) {
            // This text is the local address that INIT packets must carry as the four bytes 192,
            // 168, 1, 20. The write includes the terminating zero.
            const char text[] = "192.168.1.20";
            guest_write_bytes(c.a1(), text, sizeof text);
            c.v0() = 0;
        });
        // The resolver knows one name.
        hle_register_name("sceNetResolverCreate", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceNetResolverDelete", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceNetResolverStartNtoA", [](CpuContext& c) {
            char name[64];
            guest_read_cstr(c.a1(), name, sizeof name);
            if (std::string(name) != "srv3.example") return void(c.v0() = 0xFFFFFFFFu);
            wr32(c.a2(), S3);
            c.v0() = 0;
        });
        hle_resolve_stubs();
        // Image data: the cached host entry's address list.
        put_words(entry::net_cached_addr_list, {entry::net_cached_addr.addr, 0});
        // The embedding game's memory hooks; freed blocks are spoilt so a stale record shows.
        register_double(HOOK_ALLOC, [](CpuContext& c, u32) { c.v0() = alloc(c.a0()); });
        register_double(HOOK_FREE, [](CpuContext& c, u32) { release(c.a0()); });
        // Always moves the block, even when it shrinks, and copies the smaller of the two sizes
        // before the old block is spoilt. A null old pointer makes it a plain allocation.
        register_double(HOOK_REALLOC, [](CpuContext& c, u32) {
            const u32 old = c.a0(), fresh = alloc(c.a1());
            if (old != 0) {
                for (u32 i = 0; i < g_blocks[old] && i < c.a1(); ++i) wr8(fresh + i, rd8(old + i));
                release(old);
            }
            c.v0() = fresh;
        });
        call(net_set_mem_hooks, 0, {HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, HOOK_ALIGNED});
        register_double(CB_PROGRESS, [](CpuContext& c, u32) {
            g_events.push_back("progress " + std::to_string(c.a0()) + (c.a1() == USER ? "" : " bad user"));
            if (g_on_progress) g_on_progress(c);
        });
        register_double(CB_DONE, [](CpuContext& c, u32) {
            // The line holds the result, the socket, the peer address as a hexadecimal word and
            // the port. Success reads "done 0 10 0101010A:6001", while a failure shows socket -1
            // and a zero address. The address is read on failure too, so the module must pass a
            // readable pointer every time.
            char line[96];
            std::snprintf(line, sizeof line, "done %d %d %08X:%u%s", (i32)c.a0(), (i32)c.a1(), rd32(c.a2() + 4),
                          (u32)(rd8(c.a2() + 2) << 8 | rd8(c.a2() + 3)), c.a3() == USER ? "" : " bad user");
            g_events.push_back(line);
            if (g_on_done) g_on_done(c);
        });
        reset();
    }

    // A module without sessions or resolved servers, and the game's data: available service, a
    // name, two servers as dotted texts and one by name.
    void reset() {
        // The shutdown comes before the records are cleared, so anything it closes or sends is not
        // counted against the next case.
        gcall<entry::punch_shutdown>(ctx);
        // Three addresses of four bytes. Zero means not resolved yet, so the next start looks the
        // servers up again from the texts below.
        guest_fill(entry::punch_server_addrs, 0, 12);
        g_sent.clear(), g_events.clear(), g_closed.clear();
        g_next_socket = 10, g_socket_fails = false, g_flood = false, g_receives = 0;
        g_on_progress = nullptr, g_on_done = nullptr;
        entry::net_avail_status.set(1);
        put_string(entry::net_game_name, "brassfall");
        // The type value that a report carries. Its four bytes differ, so a wrong byte order would
        // show.
        wr32(entry::punch_config, 0x01020304u);
        // A format that takes two strings, prints nothing of the first and all of the second, so
        // the server texts below are used exactly as written. The text fields lie 32 bytes apart.
        put_string(entry::punch_config + 4, "%.0s%s");
        put_string(entry::punch_config + 36, "10.0.0.1");
        put_string(entry::punch_config + 68, "10.0.0.2");
        put_string(entry::punch_config + 100, "srv3.example");
    }

    // Hands out rising addresses rounded up to 16 bytes, so 20 bytes use up 32. Freed space is not
    // reused, so a stale pointer meets the 0xEE fill and not another block's valid data.
    static u32 alloc(u32 n) {
        const u32 at = g_heap_next;
        g_heap_next += (n + 15u) & ~15u;
        g_blocks[at] = n;
        return at;
    }
    static void release(u32 at) {
        guest_fill(at, 0xEE, g_blocks[at]);
        g_blocks.erase(at);
    }

    // Returns the module's own result: 0 for started, 2 for no service or socket, 3 for an
    // unresolved server. A game socket of -1 means the session has only its own socket.
    u32 start(i32 game_socket = -1, u32 cookie = COOKIE, u32 index = 0) {
        return gcall<entry::punch_start>(ctx, (u32)game_socket, cookie, index, CB_PROGRESS, CB_DONE, USER);
    }
    // Delivers a packet of `kind` with the given body bytes (from offset 12) from addr:port.
    void deliver(u8 kind, std::vector<u8> body, u32 from, u16 port, u32 cookie = COOKIE, u32 length = 21) {
        // Builds the 12-byte header: magic, the byte 3, the kind, then the cookie with its high
        // byte first. The resize pads the body with zeros or cuts the packet short, which is how
        // the short-datagram cases are made.
        std::vector<u8> p(MAGIC, MAGIC + 6);
        p.push_back(3), p.push_back(kind);
        for (int k = 3; k >= 0; --k) p.push_back((u8)(cookie >> (8 * k)));
        p.insert(p.end(), body.begin(), body.end());
        p.resize(length, 0);
        put_bytes(DATA, p.data(), (u32)p.size());
        // The sender's address: length 16, family 2, and the port high byte first. `from` is
        // already in network order, so its bytes are copied without swapping.
        u8 sa[16] = {16, 2, (u8)(port >> 8), (u8)port};
        std::memcpy(sa + 4, &from, 4);
        put_bytes(DATA + 0x400, sa, 16);
        // Hands the packet straight to the handler, without going through the select and receive
        // doubles.
        gcall<entry::punch_handle_packet>(ctx, DATA, length, DATA + 0x400);
    }
    void ack_all_inits(bool with_game_socket = false) {
        // All acknowledgements come from S1, although the INITs went to three servers. Sequence 0
        // exists only with a game socket and is left out by default.
        for (u8 seq = with_game_socket ? 0 : 1; seq < 4; ++seq) deliver(INIT_ACK, {seq}, S1, PUNCH_PORT);
    }
    // CONNECT from a server: partner 10.1.1.1:5000 and an error code.
    void connect(u8 error = 0, u32 from = S2, u16 port = PUNCH_PORT) {
        // Packet bytes 12 to 15 hold the partner's address, 16 and 17 its port (5000 is 0x13,
        // 0x88), and 19 the error code. The packet is 20 bytes long, one less than deliver() uses
        // by default.
        std::vector<u8> body(8, 0);
        std::memcpy(body.data(), &PARTNER, 4);
        body[4] = 5000 >> 8, body[5] = 5000 & 0xFF, body[7] = error;
        deliver(CONNECT, body, from, port, COOKIE, 20);
    }
    void ping(u8 heard, u8 not_pinging, u32 from = PARTNER, u16 port = 6000) {
        // The two flags land in packet bytes 18 and 19. The default source port 6000 differs on
        // purpose from the announced 5000, as it would behind a NAT that remaps ports.
        deliver(PING, {0, 0, 0, 0, 0, 0, heard, not_pinging}, from, port, COOKIE, 20);
    }
    // The clock moves before the step runs. An advance of 0 still runs a step, which is enough to
    // remove a finished session.
    void think(u32 advance = 0) {
        g_ms += advance;
        gcall<entry::punch_think>(ctx);
    }
    i32 state() {
        const u32 t = entry::punch_sessions.get();
        // Reads the first session only, or gives -1 when there is no table or it is empty. The
        // tests meet 0 INIT, 1 WAIT_PARTNER, 2 PINGING, 3 CONNECTED, 4 finished and 5 waiting for
        // a report's acknowledgement.
        return t == 0 || get(t, net_array::count) == 0 ? -1 : (i32)rd32(get(t, net_array::data) + 16);
    }
    u32 sessions() {
        const u32 t = entry::punch_sessions.get();
        // A finished session still counts until the next think() removes it.
        return t == 0 ? 0 : (u32)get(t, net_array::count);
    }
    std::string kinds() {
        std::string s;
        for (const auto& p : g_sent) s += (s.empty() ? "" : " ") + std::to_string(p.bytes[7]);
        // Reading empties the list, so a call covers just the packets since the previous call or
        // clear. events() works the same way.
        g_sent.clear();
        return s;
    }
    std::string events() {
        std::string s;
        for (const auto& e : g_events) s += (s.empty() ? "" : "; ") + e;
        g_events.clear();
        return s;
    }
};

TEST_F(PunchUnitTest, InitPacketsFollowTheGameSocket) {
    // No game socket: sequences 1 to 3 through the own socket, byte 14 = 0, own port in 2 and 3.
    ASSERT_EQ(start(), 0u);
    ASSERT_EQ(g_sent.size(), 3u);
    const struct {
        u32 sock, to;
        u8 seq;
        u16 port;
    } want[] = {{10, S1, 1, 0}, {10, S2, 2, 4010}, {10, S3, 3, 4010}};
    for (u32 i = 0; i < 3; ++i) {
        const auto& p = g_sent[i].bytes;
        SCOPED_TRACE(i);
        // 21 fixed bytes, the 9 letters of the name and a terminating zero make 31.
        ASSERT_EQ(p.size(), 22u + 9u);
        EXPECT_EQ(std::memcmp(p.data(), MAGIC, 6), 0);
        EXPECT_EQ(p[6], 3);
        EXPECT_EQ(p[7], INIT);
        EXPECT_EQ((u32)p[8] << 24 | (u32)p[9] << 16 | (u32)p[10] << 8 | p[11], COOKIE);
        EXPECT_EQ(p[12], want[i].seq);
        EXPECT_EQ(p[14], 0);
        EXPECT_EQ((std::vector<u8>(p.begin() + 15, p.begin() + 19)), (std::vector<u8>{192, 168, 1, 20}));
        // Sequence 1 carries port 0. Sequences 2 and 3 carry the port of the session's own socket,
        // 4000 + 10.
        EXPECT_EQ((u16)(p[19] << 8 | p[20]), want[i].port);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[21])), "brassfall");
        EXPECT_EQ(p.back(), 0);
        EXPECT_EQ(g_sent[i].sock, want[i].sock);
        EXPECT_EQ(g_sent[i].addr, want[i].to);
        EXPECT_EQ(g_sent[i].port, PUNCH_PORT);
    }
    // Acknowledgements of 1 to 3 are enough without a game socket; progress 1 once.
    g_sent.clear();
    ack_all_inits();
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(events(), "progress 1");
    gcall<entry::punch_shutdown>(ctx);

    // With game socket 7: sequence 0 through it, byte 14 = 1, its port in sequences 2 and 3;
    // sequence 0 must be acknowledged too.
    ASSERT_EQ(start(7, COOKIE, 1), 0u);
    ASSERT_EQ(g_sent.size(), 4u);
    EXPECT_EQ(g_sent[0].sock, 7u);
    EXPECT_EQ(g_sent[0].bytes[12], 0);
    EXPECT_EQ(g_sent[0].bytes[13], 1) << "client index";
    EXPECT_EQ(g_sent[0].bytes[14], 1);
    EXPECT_EQ((u16)(g_sent[3].bytes[19] << 8 | g_sent[3].bytes[20]), 4007);
    ack_all_inits(false);
    EXPECT_EQ(state(), 0) << "sequence 0 still missing";
    deliver(INIT_ACK, {0}, S1, PUNCH_PORT);
    EXPECT_EQ(state(), 1);
    // Acknowledged sequences are not sent again.
    g_sent.clear();
    gcall<entry::punch_shutdown>(ctx);
    ASSERT_EQ(start(), 0u);
    deliver(INIT_ACK, {1}, S1, PUNCH_PORT);
    deliver(INIT_ACK, {9}, S1, PUNCH_PORT);  // no such sequence
    g_sent.clear();
    // A resend is due once more than 500 ms have passed, hence 501. Sequences 2 and 3 go out
    // again, and the bogus 9 has not disturbed them.
    think(501);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].bytes[12], 2);
    EXPECT_EQ(g_sent[1].bytes[12], 3);
}

// The start-up's own settings, with no test fill: the three servers are dotted loopback names,
// so a start resolves them without the name service and sends its INITs there.
TEST_F(PunchUnitTest, StartUpSettingsNameThreeLoopbackServers) {
    // Replaces the server texts that reset() wrote. The stored addresses are still zero, so the
    // start below has to use the new texts.
    game_state_tables_fill();
    EXPECT_EQ(start(), 0u);
    EXPECT_EQ(rd32(entry::punch_server_addrs), ip("127.0.0.1"));
    EXPECT_EQ(rd32(entry::punch_server_addrs + 4), ip("127.0.0.2"));
    EXPECT_EQ(rd32(entry::punch_server_addrs + 8), ip("127.0.0.3"));
    ASSERT_FALSE(g_sent.empty());
    for (const Sent& s : g_sent) EXPECT_EQ(s.port, 27901u);
}

TEST_F(PunchUnitTest, StartRefusals) {
    const struct {
        const char* what;
        std::function<void()> prepare;
        u32 result;
    } cases[] = {
        {"service not available", [] { entry::net_avail_status.set(2); }, 2},
        {"a server not resolved", [this] { put_string(entry::punch_config + 68, "no.such.host"); }, 3},
        {"no socket", [] { g_socket_fails = true; }, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Every case begins from a working setup and breaks one condition, so the result can be
        // put down to that condition.
        reset();
        k.prepare();
        EXPECT_EQ(start(), k.result);
        EXPECT_EQ(sessions(), 0u) << "no session left behind";
        EXPECT_TRUE(g_sent.empty());
    }
    // The servers found stay resolved; the missing one is tried again at the next start.
    reset();
    put_string(entry::punch_config + 36, "no.such.host");
    // The failure of the first server does not stop the lookup of the other two, whose addresses
    // are kept although the start is refused.
    EXPECT_EQ(start(), 3u);
    EXPECT_EQ(rd32(entry::punch_server_addrs), 0u);
    EXPECT_EQ(rd32(entry::punch_server_addrs + 4), S2);
    EXPECT_EQ(rd32(entry::punch_server_addrs + 8), S3) << "found by name";
    put_string(entry::punch_config + 36, "10.0.0.1");
    // This text could not be resolved, yet the start succeeds because the second address is still
    // stored from the attempt before.
    put_string(entry::punch_config + 68, "no.such.host");
    EXPECT_EQ(start(), 0u) << "the second server is not looked up again";
}

TEST_F(PunchUnitTest, PacketsInEachState) {
    using F = std::remove_pointer_t<decltype(this)>;  // the test's own class: its lambdas reach the fixture
    // Each case: what is done after start; then the kinds sent, the events and the state.
    const struct {
        const char* what;
        std::function<void(F&)> run;
        const char* sent;
        const char* events;
        i32 state;
    } cases[] = {
        {"CONNECT in INIT is accepted: ack, progress 2, a ping", [](F& f) { f.connect(); }, "6 7", "progress 2", 2},
        {"CONNECT in WAIT_PARTNER", [](F& f) { f.ack_all_inits(), f.connect(); }, "6 7", "progress 1; progress 2", 2},
        {"CONNECT error 1: result 1 at once", [](F& f) { f.connect(1); }, "", "done 1 -1 00000000:0", 4},
        {"CONNECT error 2: result 2 at once", [](F& f) { f.connect(2); }, "", "done 2 -1 00000000:0", 4},
        {"CONNECT error 9: a report first, result 4 after its ack",
         [](F& f) {
             f.connect(9);
             // Nothing may be reported to the game until the server has acknowledged the report,
             // so the event list is still empty here.
             EXPECT_TRUE(g_events.empty());
             f.deliver(REPORT_ACK, {}, S1, PUNCH_PORT);
         },
         "13", "done 4 -1 00000000:0", 4},
        {"CONNECT error 0 while PINGING: acknowledged, nothing else",
         [](F& f) { f.connect(), g_sent.clear(), g_events.clear(), f.connect(); }, "6", "", 2},
        {"PING in INIT is ignored", [](F& f) { f.ping(0, 0); }, "", "", 0},
        {"PING in WAIT_PARTNER is ignored", [](F& f) { f.ack_all_inits(), f.ping(0, 0); }, "", "progress 1", 1},
        {"REPORT_ACK in INIT: result 5 without a socket", [](F& f) { f.deliver(REPORT_ACK, {}, S3, PUNCH_PORT); },
         "", "done 5 -1 00000000:0", 4},
        {"ADDRESS_CHECK from anyone is echoed as a reply, nothing else",
         [](F& f) { f.deliver(ADDRESS_CHECK, {0xAB}, STRANGER, 1234); }, "3", "", 0},
        {"server kinds from another address change nothing",
         [](F& f) {
             // These packets are valid apart from their sender. If they were accepted, the
             // acknowledgements would give progress 1 and the CONNECT with error 1 would end the
             // session.
             for (u8 seq = 1; seq < 4; ++seq) f.deliver(INIT_ACK, {seq}, STRANGER, PUNCH_PORT);
             f.connect(0, STRANGER);
             f.connect(1, STRANGER);
             f.deliver(REPORT_ACK, {}, STRANGER, PUNCH_PORT);
         },
         "", "", 0},
        {"server kinds from a server's address but another port change nothing",
         [](F& f) {
             for (u8 seq = 1; seq < 4; ++seq) f.deliver(INIT_ACK, {seq}, S1, 27902);
             f.connect(0, S2, 27902);
             f.deliver(REPORT_ACK, {}, S1, 27902);
         },
         "", "", 0},
        {"PING from another address than the announced one changes nothing",
         [](F& f) {
             // The partner has to be known first, because a ping in an earlier state is ignored
             // whoever sends it. Only the address is compared: the next case is accepted from port
             // 6001 although 5000 was announced.
             f.connect();
             g_sent.clear(), g_events.clear();
             f.ping(1, 0, STRANGER);
             f.ping(0, 0, STRANGER);
         },
         "", "", 2},
        {"PING heard: CONNECTED after one more ping",
         [](F& f) { f.connect(), g_sent.clear(), g_events.clear(), f.ping(1, 0, PARTNER, 6001); }, "7", "", 3},
        {"short datagrams, wrong magic, unknown cookie are dropped",
         [](F& f) {
             // INIT_ACK needs 21 bytes and CONNECT needs 20, so both packets here are one byte
             // short.
             f.deliver(INIT_ACK, {1}, S1, PUNCH_PORT, COOKIE, 20);
             f.deliver(CONNECT, {}, S1, PUNCH_PORT, COOKIE, 19);
             f.deliver(REPORT_ACK, {}, S1, PUNCH_PORT, COOKIE + 1);
             wr8(DATA, 0);
             gcall<entry::punch_handle_packet>(f.ctx, DATA, 21u, DATA + 0x400);
         },
         "", "", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        reset();
        ASSERT_EQ(start(), 0u);
        // Drops the INITs of the start, so the expected kinds list only what the case itself
        // caused.
        g_sent.clear();
        k.run(*this);
        EXPECT_EQ(kinds(), k.sent);
        EXPECT_EQ(events(), k.events);
        EXPECT_EQ(state(), k.state);
    }
}

TEST_F(PunchUnitTest, PacketContents) {
    // CONNECT_ACK goes back to the sender; PING to the announced partner; ADDRESS_REPLY is the
    // check with kind 3.
    ASSERT_EQ(start(-1, COOKIE, 1), 0u);
    g_sent.clear();
    connect(0, S3);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].bytes.size(), 21u);
    EXPECT_EQ(g_sent[0].addr, S3);
    EXPECT_EQ(g_sent[0].bytes[13], 1);
    EXPECT_EQ(g_sent[1].bytes.size(), 20u);
    EXPECT_EQ(g_sent[1].addr, PARTNER);
    EXPECT_EQ(g_sent[1].port, 5000);
    EXPECT_EQ(g_sent[1].bytes[18], 0) << "partner not heard yet";
    EXPECT_EQ(g_sent[1].bytes[19], 0) << "PINGING";
    g_sent.clear();
    // The partner's ping from a remapped port: the reply goes to that port, heard is set.
    ping(0, 0, PARTNER, 6001);
    ASSERT_EQ(g_sent.size(), 1u);
    // The announced port was 5000, but the ping came from 6001. Replies must go to the port
    // actually seen, since that is the one the partner's NAT has open.
    EXPECT_EQ(g_sent[0].port, 6001);
    EXPECT_EQ(g_sent[0].bytes[18], 1);
    g_sent.clear();
    deliver(ADDRESS_CHECK, {0xAB, 0xCD}, STRANGER, 1234);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].bytes.size(), 21u);
    EXPECT_EQ(g_sent[0].bytes[7], 3);
    EXPECT_EQ(g_sent[0].bytes[12], 0xAB);
    EXPECT_EQ(g_sent[0].port, 1234);
}

TEST_F(PunchUnitTest, ReportCarriesOutcomeTypeAndName) {
    const struct {
        const char* name;
        u8 error;
    } cases[] = {{"brassfall", 0}, {"", 9}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        reset();
        put_string(entry::net_game_name, k.name);
        ASSERT_EQ(start(), 0u);
        // With an empty name the terminating zero is still sent, so the packet has 22 bytes.
        EXPECT_EQ(g_sent[0].bytes.size(), 22u + std::strlen(k.name));
        g_sent.clear();
        connect(k.error);
        if (k.error == 0) {
            // A heard ping leads to CONNECTED, and the report follows once more than 5000 ms have
            // passed there. With error 9 the report goes out at once, so that case needs no step.
            ping(1, 0);
            think(5001);
        }
        ASSERT_FALSE(g_sent.empty());
        const auto p = g_sent.back().bytes;
        // 23 bytes up to the name and a fixed name field of 50, filled with zeros after the text,
        // make 73.
        ASSERT_EQ(p.size(), 73u);
        EXPECT_EQ(p[7], REPORT);
        EXPECT_EQ(g_sent.back().addr, S1);
        EXPECT_EQ(p[14], k.error == 0 ? 1 : 0);
        // The type 0x01020304 appears low byte first, as 4, 3, 2, 1, followed by four zero bytes.
        EXPECT_EQ((std::vector<u8>(p.begin() + 15, p.begin() + 23)), (std::vector<u8>{4, 3, 2, 1, 0, 0, 0, 0}));
        std::vector<u8> name(50, 0);
        std::memcpy(name.data(), k.name, std::strlen(k.name));
        EXPECT_EQ((std::vector<u8>(p.begin() + 23, p.end())), name);
    }
}

TEST_F(PunchUnitTest, TimersUnderATestClock) {
    // INIT: eleven resends 500 ms apart, then result 2.
    ASSERT_EQ(start(), 0u);
    g_sent.clear();
    // With the INITs of the start this makes twelve rounds. A step at exactly 500 ms sends
    // nothing, and the extra millisecond triggers the resend. The twelfth expiry then ends the
    // session.
    for (int i = 0; i < 11; ++i) {
        think(500);
        EXPECT_TRUE(g_sent.empty()) << "not before the deadline has passed";
        think(1);
        EXPECT_EQ(kinds(), "0 0 0") << "resend " << i;
    }
    think(501);
    EXPECT_EQ(events(), "done 2 -1 00000000:0");
    // On failure the module closes the socket it opened itself.
    EXPECT_EQ(g_closed, (std::vector<u32>{10}));
    think();
    EXPECT_EQ(sessions(), 0u) << "removed at the next step";

    // PINGING: nine pings 700 ms apart, then reports 1000 ms apart and result 3.
    ASSERT_EQ(start(), 0u);
    connect();
    EXPECT_EQ(kinds(), "0 0 0 6 7");
    // The ping sent on CONNECT is the first and these eight make nine. The next expiry sends a
    // report and no tenth ping.
    for (int i = 0; i < 8; ++i) {
        think(701);
        EXPECT_EQ(kinds(), "7") << "ping " << i + 2;
    }
    think(701);
    EXPECT_EQ(kinds(), "13");
    // These are reports 2 to 7. The game hears of the failure only when the seventh also goes
    // unanswered, so until then the events hold just progress 2.
    for (int i = 0; i < 6; ++i) {
        think(1001);
        EXPECT_EQ(kinds(), "13") << "report " << i + 2;
    }
    EXPECT_EQ(events(), "progress 2");
    think(1001);
    EXPECT_EQ(events(), "done 3 -1 00000000:0");

    // WAIT_PARTNER: a minute without CONNECT gives result 1.
    reset();
    ASSERT_EQ(start(), 0u);
    ack_all_inits();
    // Exactly 60000 ms is still within the wait, and one millisecond more ends it.
    think(60000);
    EXPECT_EQ(events(), "progress 1");
    think(1);
    EXPECT_EQ(events(), "done 1 -1 00000000:0");
}

TEST_F(PunchUnitTest, DirectPathHandsOverTheOwnSocket) {
    ASSERT_EQ(start(), 0u);
    ack_all_inits();
    connect();
    ping(1, 0, PARTNER, 6001);
    EXPECT_EQ(state(), 3);
    think(5001);
    EXPECT_EQ(state(), 5);
    deliver(REPORT_ACK, {}, S1, PUNCH_PORT);
    EXPECT_EQ(events(), "progress 1; progress 2; done 0 10 0101010A:6001");
    EXPECT_TRUE(g_closed.empty()) << "the game owns the socket";
    think();
    EXPECT_EQ(sessions(), 0u);
}

TEST_F(PunchUnitTest, ReadsAreBoundedPerStep) {
    ASSERT_EQ(start(), 0u);
    g_flood = true;
    think();
    // Eight reads per step is the limit with one session. The second step reads eight more, so the
    // limit starts afresh each time.
    EXPECT_EQ(g_receives, 8u);
    think();
    EXPECT_EQ(g_receives, 16u);
}

TEST_F(PunchUnitTest, CallbacksMayStartSessionsOrShutDown) {
    // Four sessions fill the table's first block; the progress callback of the first starts a
    // fifth, which moves the table. The first session still pings its partner correctly.
    ASSERT_EQ(start(), 0u);
    for (u32 k = 1; k < 4; ++k) ASSERT_EQ(start(-1, COOKIE + k), 0u);
    // Remembered so the test can prove that the fifth session really moved the table. Otherwise
    // the checks on the ping would show nothing.
    const u32 block = get(entry::punch_sessions.get(), net_array::data);
    g_on_progress = [](CpuContext& c) {
        g_on_progress = nullptr;
        EXPECT_EQ(gcall<entry::punch_start>(c, 0xFFFFFFFFu, COOKIE + 9, 0u, CB_PROGRESS, CB_DONE, USER), 0u);
    };
    g_sent.clear();
    connect();
    EXPECT_NE(get(entry::punch_sessions.get(), net_array::data), block) << "the table moved";
    ASSERT_FALSE(g_sent.empty());
    // The last packet is the first session's ping, so it was sent after the callback and after the
    // new session's INITs. Its address, port and socket 10 must come from the moved record, since
    // the old block is now filled with 0xEE.
    const Sent& p = g_sent.back();
    EXPECT_EQ(p.bytes[7], PING);
    EXPECT_EQ(p.addr, PARTNER);
    EXPECT_EQ(p.port, 5000);
    EXPECT_EQ(p.sock, 10u);
    EXPECT_EQ(sessions(), 5u);

    // A shutdown from a completion callback inside a walk waits for the walk's end.
    g_on_done = [](CpuContext& c) {
        gcall<entry::punch_shutdown>(c);
        EXPECT_NE(entry::punch_sessions.get(), 0u) << "still walking";
    };
    g_events.clear();
    // Sessions still in INIT run out of resends first, at the twelfth step, while the first
    // session is still pinging. The callback of the first one to finish asks for the shutdown, so
    // the others due in that same walk report nothing. The limit of 30 keeps a failure from
    // looping forever.
    for (int i = 0; i < 30 && entry::punch_sessions.get() != 0; ++i) think(1001);
    EXPECT_EQ(entry::punch_sessions.get(), 0u);
    EXPECT_EQ(events(), "done 2 -1 00000000:0") << "nothing runs after the shutdown";
    EXPECT_EQ(start(), 0u) << "a new table after the shutdown";
}
}  // namespace punch_unit_test
