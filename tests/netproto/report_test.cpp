// The reporting module on the real kernel and loopback sockets, with a test clock: browsing
// clients' queries and their single and split replies, the per-sender answer cap, and a
// session announced to a master stand-in (heartbeats, keep-alives, the challenge, query keys,
// client messages, echo and shutdown).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netproto/report.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace report_test {
using Bytes = std::vector<u8>;
constexpr u32 DATA = 0x09000000u, CONTEXT = 0x09200000u, RECV = 0x09300000u, SCRATCH = 0x09310000u;
constexpr u32 CB_SERVER = 0x08A00000u, CB_PLAYER = 0x08A00100u, CB_TEAM = 0x08A00200u, CB_KEYS = 0x08A00300u,
              CB_COUNT = 0x08A00400u, CB_ERROR = 0x08A00500u, CB_COOKIE = 0x08A00600u, CB_MESSAGE = 0x08A00700u,
              CB_ADDRESS = 0x08A00800u;
constexpr u8 T_CHALLENGE = report_master::challenge_type, T_ECHO = report_master::echo_type, T_ERROR = report_master::error_type,
             T_MESSAGE = report_master::message_type, T_ACK = report_master::ack_type;
constexpr u16 MASTER_PORT = 27900;  // the master's fixed port, where the game's heartbeats go
constexpr u8 MAGIC[6] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};
const char* const kImports[] = {"sceNetInetInit",   "sceNetInetSocket",    "sceNetInetBind",       "sceNetInetClose",
                                "sceNetInetSendto", "sceNetInetRecvfrom",  "sceNetInetGetsockname", "sceNetInetSelect",
                                "sceNetInetInetAddr", "sceNetInetGetErrno", "sceRtcGetCurrentTick", "sceNetApctlGetInfo",
                                "sceNetInetInetNtop"};

std::atomic<u64> g_ms{0};
u32 g_players = 2;
u32 g_value_width = 0;  // player values are padded to this many characters
std::vector<std::string> g_events;
i32 g_sock = -1;

// A host UDP socket on a loopback address.
struct Peer {
    int fd = -1;
    sockaddr_in self{};
    Peer(const std::string& ip, u16 port) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        self.sin_family = AF_INET;
        self.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &self.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0) {
            socklen_t len = sizeof self;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len);
        } else {
            self.sin_port = 0;
        }
        timeval tv{5, 0};  // a bound on every wait: what is awaited is already on its way
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Peer() { ::close(fd); }
    Bytes receive() const {
        Bytes buf(2048);
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        buf.resize(n < 0 ? 0 : (size_t)n);
        return buf;
    }
    void send(const Bytes& d, u16 port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
};

std::string loopback(u32 last) {
    const unsigned p = (unsigned)getpid();
    return "127." + std::to_string(1 + (p >> 8) % 250) + "." + std::to_string(p & 0xFF) + "." + std::to_string(last);
}

Bytes request(u8 type, const u8 key[4], Bytes payload) {
    Bytes d = {0xFE, 0xFD, type, key[0], key[1], key[2], key[3]};
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The NUL-terminated texts of a datagram from `from` on.
std::vector<std::string> texts(const Bytes& d, size_t from) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = from; i < d.size(); ++i) {
        if (d[i] == 0) out.push_back(cur), cur.clear();
        else cur += (char)d[i];
    }
    return out;
}
std::string value_after(const std::vector<std::string>& t, const std::string& key) {
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i] == key) return t[i + 1];
    return "<none>";
}

std::string player_value(u32 id, u32 item) {
    std::string v = "p" + std::to_string(id) + "_" + std::to_string(item);
    while (v.size() < g_value_width) v += '.';
    return v;
}

// ---- The guest side: the game's socket and its reader ---------------------------------------------
u16 open_game_socket(CpuContext& ctx) {
    g_sock = (i32)sys_call(ctx, "sceNetInetSocket", {2, 2, 17});
    const u8 any[16] = {16, 2, 0, 0, 127, 0, 0, 1};
    guest_write_bytes(DATA, any, 16);
    sys_call(ctx, "sceNetInetBind", {(u32)g_sock, DATA, 16});
    wr32(DATA + 0x20, 16);
    sys_call(ctx, "sceNetInetGetsockname", {(u32)g_sock, DATA, DATA + 0x20});
    return (u16)(rd8(DATA + 2) << 8 | rd8(DATA + 3));
}

// Reads one datagram (bounded wait) and hands it to the module with a NUL behind it.
bool deliver(CpuContext& ctx) {
    for (int i = 0; i < 2000 && gcall<entry::net_socket_readable>(ctx, (u32)g_sock) == 0; ++i) net_wait_step();
    wr32(DATA + 0x40, 16);
    const i32 n = (i32)sys_call(ctx, "sceNetInetRecvfrom", {(u32)g_sock, RECV, 1500, 0, DATA + 0x50, DATA + 0x40});
    if (n <= 0) return false;
    wr8(RECV + (u32)n, 0);
    gcall<entry::report_handle_datagram>(ctx, 0u, RECV, (u32)n, DATA + 0x50);
    return true;
}

void put_text(u32 at, const std::string& s) { guest_write_bytes(at, s.c_str(), (u32)s.size() + 1); }

// The game's data the module reads. The master's host (127.0.0.1), the heartbeat's keys and values,
// the trailer's formats, the broadcast address's text, the no-answer text and the handlers' request
// types are ours, from the start-up and the code; the query answers' texts are the image's.
void set_up_game_data() {
    put_text(entry::net_int_format, "%d");
    image_text_put(entry::report_nameless_key_text, "unknown");
    image_text_put(entry::report_split_key_text, "splitnum");
    // Names of ids 1 and 2 come with the game, in the image's key-name table; 60 is named at run time.
    image_text_put(DATA + 0x100, "hostname");
    image_text_put(DATA + 0x120, "mapname");
    put_text(DATA + 0x140, "player_");
    image_table_put(image_data_stand_in(entry::report_key_names) + 4, {DATA + 0x100, DATA + 0x120});
    entry::report_default_context.set(CONTEXT);
}

u32 init(CpuContext& ctx, u32 is_public, u16 port) {
    put_text(DATA + 0x200, "brassfall");
    put_text(DATA + 0x240, "secretkey");
    gcall<entry::key_name_set>(ctx, 60u, DATA + 0x140);
    return gcall<entry::report_init>(ctx, 0u, (u32)g_sock, (u32)port, DATA + 0x200, DATA + 0x240, is_public, 1u, CB_SERVER,
                                     CB_PLAYER, CB_TEAM, CB_KEYS, CB_COUNT, CB_ERROR, 0x51u);
}

// The game's callbacks: server values "v<id>", player values "p<id>_<item>", no teams.
void add(CpuContext& c, u32 buf, const std::string& v) {
    put_text(SCRATCH, v);
    gcall<entry::report_buffer_add_string>(c, buf, SCRATCH);
}
template <typename Reg>
void register_callbacks(Reg f) {
    f(CB_SERVER, [](CpuContext& c, u32) { add(c, c.a1(), "v" + std::to_string(c.a0())); });
    f(CB_PLAYER, [](CpuContext& c, u32) { add(c, c.a2(), player_value(c.a0(), c.a1())); });
    f(CB_TEAM, [](CpuContext& c, u32) { add(c, c.a2(), "team"); });
    f(CB_KEYS, [](CpuContext& c, u32) {
        const u32 section = c.a0(), list = c.a1();
        if (section == 0) gcall<entry::report_keylist_add>(c, list, 1u), gcall<entry::report_keylist_add>(c, list, 2u);
        if (section == 1) gcall<entry::report_keylist_add>(c, list, 60u);
    });
    f(CB_COUNT, [](CpuContext& c, u32) { c.v0() = c.a0() == 1 ? g_players : 0u; });
    f(CB_ERROR, [](CpuContext& c, u32) {
        char t[64];
        guest_read_cstr(c.a1(), t, sizeof t);
        g_events.push_back("error " + std::to_string((i32)c.a0()) + " " + t);
    });
    f(CB_COOKIE, [](CpuContext& c, u32) {
        char t[32];
        std::snprintf(t, sizeof t, "cookie %08X", c.a0());
        g_events.push_back(t);
    });
    f(CB_MESSAGE, [](CpuContext& c, u32) {
        std::string m;
        for (u32 i = 0; i < c.a1(); ++i) m += (char)rd8(c.a0() + i);
        g_events.push_back("message " + m);
    });
    f(CB_ADDRESS, [](CpuContext& c, u32) {
        char t[48];
        std::snprintf(t, sizeof t, "address %08X %u", c.a0(), c.a1());
        g_events.push_back(t);
    });
}

// ---- Queries ---------------------------------------------------------------------------------------
// A browsing client. Replies are read until a marker (the single reply to a two-id query sent
// last) arrives, so a query left unanswered shows without waiting for anything.
struct Client {
    CpuContext& ctx;
    u16 port;
    Peer peer{"127.0.0.1", 0};
    u8 key[4] = {9, 8, 7, 6};
    void ask(const Bytes& payload) {
        peer.send(request(0, key, payload), port);
        deliver(ctx);
    }
    void send(u8 type, const Bytes& payload) {
        peer.send(request(type, key, payload), port);
        deliver(ctx);
    }
    std::vector<Bytes> replies_until_marker() {
        peer.send(request(0, key, {2, 1, 2, 0, 0}), port);
        deliver(ctx);
        std::vector<Bytes> got;
        for (int i = 0; i < 64; ++i) {
            Bytes d = peer.receive();
            if (d.empty()) break;
            if (d[0] == 0 && d.size() == 11 && texts(d, 5) == std::vector<std::string>{"v1", "v2"}) return got;
            got.push_back(d);
        }
        ADD_FAILURE() << "the marker reply never came";
        return got;
    }
};

// Reads split packets: their numbers, and the player values with their start indexes.
struct Split {
    std::vector<int> numbers;
    std::vector<std::string> players;
    bool starts_ok = true;
    u32 highest_start = 0;
    size_t largest = 0;
    void read(const Bytes& d) {
        largest = std::max(largest, d.size());
        size_t at = 5 + 9;  // header, "splitnum"
        numbers.push_back(d[at++]);
        while (at < d.size()) {
            const u8 section = d[at++];
            for (;;) {
                std::string name;
                while (at < d.size() && d[at] != 0) name += (char)d[at++];
                if (at >= d.size()) return;
                ++at;
                if (name.empty()) break;  // the block's end
                if (section == 0) {
                    while (at < d.size() && d[at] != 0) ++at;
                    ++at;
                    continue;
                }
                if (at >= d.size()) return;
                const u8 start = d[at++];
                if (start != (u8)players.size()) starts_ok = false;
                highest_start = std::max<u32>(highest_start, (u32)players.size());
                for (;;) {
                    std::string v;
                    while (at < d.size() && d[at] != 0) v += (char)d[at++];
                    if (at >= d.size()) return;  // cut: the next packet carries it again
                    ++at;
                    if (v.empty()) break;
                    if (at == d.size()) return;  // the packet filled up here: this one comes again
                    players.push_back(v);
                }
            }
        }
    }
};

std::string hex(const Bytes& d) {
    std::string s;
    char b[4];
    for (u8 c : d) std::snprintf(b, sizeof b, "%02X ", c), s += b;
    return s;
}
Bytes with_head(const std::string& body) {
    Bytes d = {0, 9, 8, 7, 6};
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

void query_main(CpuContext& ctx, u32) {
    using namespace std::string_literals;
    sys_call(ctx, "sceNetInetInit");
    set_up_game_data();
    const u16 port = open_game_socket(ctx);
    ASSERT_EQ(init(ctx, 0u, port), 0u);
    Client client{ctx, port};
    struct Case {
        const char* what;
        Bytes query;
        std::vector<Bytes> replies;
    };
    const Case cases[] = {
        {"all server keys", {0xFF, 0, 0}, {with_head("hostname\0v1\0mapname\0v2\0\0"s)}},
        {"all player keys", {0, 0xFF, 0}, {with_head("\0\2player_\0\0p60_0\0p60_1\0"s)}},
        {"two listed ids", {2, 2, 1, 0, 0}, {with_head("v2\0v1\0"s)}},
        {"a listed player id", {0, 1, 60, 0}, {with_head("\0\2p60_0\0p60_1\0"s)}},
        {"flags byte 0", {0xFF, 0, 0, 0}, {with_head("hostname\0v1\0mapname\0v2\0\0"s)}},
        {"split reply", {0, 0, 0, 1},
         {with_head("splitnum\0\x80\0hostname\0v1\0mapname\0v2\0\0\1player_\0\0p60_0\0p60_1\0\0\0\2\0"s)}},
        {"too short", {0xFF, 0}, {}},
        {"server list past the end", {5, 1, 2}, {}},
        {"team list past the end", {0, 0, 3, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_ms += 1000;  // a new second: the per-sender cap stays out of these
        client.ask(c.query);
        const std::vector<Bytes> got = client.replies_until_marker();
        ASSERT_EQ(got.size(), c.replies.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(hex(got[i]), hex(c.replies[i]));
    }

    // 300 players of one key: numbered packets within 1400 bytes, the values going on under the
    // same name with the start index's low byte.
    g_players = 300, g_value_width = 30;
    g_ms += 1000;
    client.ask({0, 0, 0, 1});
    const std::vector<Bytes> packets = client.replies_until_marker();
    Split split;
    for (const Bytes& d : packets) split.read(d);
    ASSERT_GE(packets.size(), 2u);
    ASSERT_LE(packets.size(), 8u);
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(split.numbers[i], (int)(i | (i + 1 == packets.size() ? 0x80 : 0))) << "packet " << i;
    EXPECT_LE(split.largest, 1400u);
    ASSERT_EQ(split.players.size(), 300u);
    for (u32 i = 0; i < 300; ++i) EXPECT_EQ(split.players[i], player_value(60, i));
    EXPECT_TRUE(split.starts_ok);
    EXPECT_GT(split.highest_start, 255u) << "a packet starting past index 255";

    // More than eight packets' worth: eight go out, none with the last-packet bit.
    g_value_width = 60;
    g_ms += 1000;
    client.ask({0, 0, 0, 1});
    const std::vector<Bytes> cut = client.replies_until_marker();
    ASSERT_EQ(cut.size(), 8u);
    for (const Bytes& d : cut) EXPECT_EQ(d[14] & 0x80, 0);

    // One address asking again and again within a second is answered only up to the cap.
    g_players = 2, g_value_width = 0;
    g_ms += 1000;
    for (int i = 0; i < 10; ++i) client.ask({0xFF, 0, 0, 1});
    g_ms += 1000;
    EXPECT_EQ(client.replies_until_marker().size(), report_rate::answers_per_window);
}

// ---- The master ------------------------------------------------------------------------------------
// The state code a heartbeat carries ("" for none), or "keepalive".
std::string heartbeat_kind(const Bytes& d) {
    if (d.size() == 5 && d[0] == 8) return "keepalive";
    if (d.empty() || d[0] != 3) return "other " + hex(d);
    const std::string v = value_after(texts(d, 5), "statechanged");
    return v == "<none>" ? "" : v;
}

void report_main(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    // The master sits at our master host, 127.0.0.1, on a port the system picks; the game's
    // datagrams to the master's port go there, and the master's read as coming from it.
    Peer master("127.0.0.1", 0);
    ASSERT_NE(master.self.sin_port, 0) << "cannot bind the master's address";
    ASSERT_TRUE(inet_redirect_datagrams(master.self.sin_addr.s_addr, MASTER_PORT, ntohs(master.self.sin_port)));
    set_up_game_data();
    const u16 port = open_game_socket(ctx);
    ASSERT_EQ(init(ctx, 1u, port), 0u);
    auto think = [&] { gcall<entry::report_think>(ctx, 0u); };
    const u32 step = 10001;

    // No answer: three initial heartbeats 10 s apart, then the error, then the normal rhythm.
    think();
    Bytes first = master.receive();
    EXPECT_EQ(heartbeat_kind(first), "3");
    EXPECT_EQ(value_after(texts(first, 5), "gamename"), "brassfall");
    EXPECT_EQ(value_after(texts(first, 5), "localport"), std::to_string(port));
    EXPECT_EQ(value_after(texts(first, 5), "hostname"), "v1") << "the key data follows";
    const u8 key[4] = {first[1], first[2], first[3], first[4]};
    think();  // too soon for anything
    for (int i = 0; i < 2; ++i) {
        g_ms += step;
        think();
        EXPECT_EQ(heartbeat_kind(master.receive()), "3");
    }
    g_ms += step;
    think();
    ASSERT_EQ(g_events, std::vector<std::string>{"error 5 master server did not answer"});
    g_ms += step;
    think();
    EXPECT_EQ(heartbeat_kind(master.receive()), "keepalive") << "nothing went at the error";
    g_ms += 60001 - step;
    think();
    EXPECT_EQ(heartbeat_kind(master.receive()), "");

    // Echo: the header and the first 32 bytes of the payload.
    Bytes payload(40);
    for (u32 i = 0; i < 40; ++i) payload[i] = (u8)('a' + i % 26);
    master.send(request(T_ECHO, key, payload), port);
    deliver(ctx);
    Bytes echo = master.receive();
    ASSERT_EQ(echo.size(), 37u);
    EXPECT_EQ(echo[0], 5);
    EXPECT_TRUE(std::equal(echo.begin() + 5, echo.end(), payload.begin()));

    // Two state changes 3 s apart: one heartbeat at once, the other once 10 s have passed.
    g_ms += step;
    gcall<entry::report_state_changed>(ctx, 0u);
    EXPECT_EQ(heartbeat_kind(master.receive()), "1");
    g_ms += 3000;
    gcall<entry::report_state_changed>(ctx, 0u);
    think();
    master.send(request(T_ECHO, key, {'m'}), port);
    deliver(ctx);
    EXPECT_EQ(master.receive()[0], 5) << "no second heartbeat yet";
    g_ms += 7001;
    think();
    EXPECT_EQ(heartbeat_kind(master.receive()), "1");

    // The challenge: 1 character gives 4 Base64 characters; a trailer sets the master flags
    // and reports the public address.
    gcall<entry::report_set_public_address_callback>(ctx, 0u, CB_ADDRESS);
    master.send(request(T_CHALLENGE, key, {'x', 0}), port);
    deliver(ctx);
    Bytes answer = master.receive();
    ASSERT_EQ(answer.size(), 10u);
    EXPECT_EQ(answer[0], T_CHALLENGE);
    for (size_t i = 5; i < 9; ++i) EXPECT_TRUE(std::isalnum(answer[i]) || answer[i] == '+' || answer[i] == '/');
    EXPECT_EQ(answer[9], 0);
    const u8 wrong[4] = {1, 1, 1, 1};
    master.send(request(T_CHALLENGE, wrong, {'x', 0}), port);
    deliver(ctx);
    Bytes trailer = text_bytes("abcdefgh807F0000011234");
    trailer.push_back(0);
    master.send(request(T_CHALLENGE, key, trailer), port);
    deliver(ctx);
    answer = master.receive();
    EXPECT_EQ(answer[0], T_CHALLENGE) << "the wrong-key challenge got nothing";
    EXPECT_EQ(answer.size(), 5u + 32u + 1u);
    EXPECT_EQ(g_events.back(), "address 0100007F 4660");

    // Query keys (the trailer set bit 7): six per address, each good for one query, for 4 s.
    Client client{ctx, port};
    auto until_echo = [&] {
        client.send(T_ECHO, {'z'});
        std::vector<Bytes> got;
        for (int i = 0; i < 16; ++i) {
            Bytes d = client.peer.receive();
            if (d.empty() || (d[0] == 5 && d.size() == 6)) break;
            got.push_back(d);
        }
        return got;
    };
    for (int i = 0; i < 7; ++i) client.send(9, {});
    const std::vector<Bytes> keys = until_echo();
    ASSERT_EQ(keys.size(), 6u);
    auto keyed_query = [&](const Bytes& key_reply) {
        const u32 k = (u32)std::stoll(texts(key_reply, 5).at(0));
        client.send(0, {(u8)(k >> 24), (u8)(k >> 16), (u8)(k >> 8), (u8)k, 2, 1, 2, 0, 0});
    };
    keyed_query(keys[0]);
    keyed_query(keys[0]);
    EXPECT_EQ(until_echo().size(), 1u) << "a key works once";
    g_ms += 4001;
    think();
    keyed_query(keys[1]);
    EXPECT_EQ(until_echo().size(), 0u) << "an old key";

    // Client messages: acknowledged each time, handled once until ten others came.
    gcall<entry::report_set_client_message_callback>(ctx, 0u, CB_MESSAGE);
    gcall<entry::report_set_cookie_callback>(ctx, 0u, CB_COOKIE);
    g_events.clear();
    auto message = [&](u32 id, const Bytes& body) {
        Bytes p = {(u8)id, 0, 0, 0};
        p.insert(p.end(), body.begin(), body.end());
        master.send(request(T_MESSAGE, key, p), port);
        deliver(ctx);
        const Bytes ack = master.receive();
        return ack.size() == 9 && ack[0] == 7 && ack[5] == (u8)id;
    };
    EXPECT_TRUE(message(1, text_bytes("hi")));
    EXPECT_TRUE(message(1, text_bytes("hi")));
    EXPECT_EQ(g_events, std::vector<std::string>{"message hi"});
    for (u32 i = 0; i < 10; ++i) EXPECT_TRUE(message(2 + i, text_bytes("x")));
    EXPECT_TRUE(message(1, text_bytes("hi")));
    EXPECT_EQ(g_events.back(), "message hi");
    Bytes cookie(MAGIC, MAGIC + 6);
    for (u8 b : {0x12, 0x34, 0x56, 0x78}) cookie.push_back(b);
    EXPECT_TRUE(message(40, cookie));
    EXPECT_EQ(g_events.back(), "cookie 12345678");

    // Shutdown: the exiting heartbeat without key data, and the timers stop.
    gcall<entry::report_shutdown>(ctx, 0u);
    const Bytes last = master.receive();
    EXPECT_EQ(heartbeat_kind(last), "2");
    EXPECT_EQ(value_after(texts(last, 5), "hostname"), "<none>");
    EXPECT_EQ(last.back(), 0);
    EXPECT_EQ(last[last.size() - 2], 0) << "a final NUL";
}

// A host text that is no dotted address but the broadcast address's own text is taken as that
// address, with no name look-up; an ordinary dotted address is taken as it converts.
void broadcast_main(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    const struct {
        const char* host;
        u8 address[4];
    } cases[] = {{"255.255.255.255", {0xFF, 0xFF, 0xFF, 0xFF}}, {"10.0.0.7", {10, 0, 0, 7}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        put_text(SCRATCH, c.host);
        wr32(DATA + 0x80, 0xDEADBEEFu);  // the host entry out, which no look-up fills
        ASSERT_EQ(gcall<entry::net_make_address>(ctx, SCRATCH, (u32)MASTER_PORT, DATA + 0x60, DATA + 0x80), 1u);
        EXPECT_EQ(rd8(DATA + 0x61), 2u) << "the family";
        EXPECT_EQ(rd8(DATA + 0x62) << 8 | rd8(DATA + 0x63), MASTER_PORT);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd8(DATA + 0x64 + i), c.address[i]) << i;
        EXPECT_EQ(rd32(DATA + 0x80), 0u) << "no name was looked up";
    }
}

class ReportTest : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        install_more_stubs("ReportTest", kImports);
        net_register();
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            const u64 us = g_ms.load() * 1000u;
            wr32(c.a0(), (u32)us);
            wr32(c.a0() + 4, (u32)(us >> 32));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        g_ms = 20000;  // the clock starts well past the first 10 s
        register_callbacks([this](u32 at, void (*fn)(CpuContext&, u32)) { register_double(at, fn); });
    }
};

TEST_F(ReportTest, QueriesGetSingleAndSplitRepliesWithinTheCap) {
    run_main(query_main);
    EXPECT_EQ(fatal_message, "");
}

TEST_F(ReportTest, TheBroadcastAddressTextNeedsNoLookUp) {
    run_main(broadcast_main);
    EXPECT_EQ(fatal_message, "");
}

TEST_F(ReportTest, SessionIsAnnouncedToAMasterAndAnswersIt) {
    run_main(report_main);
    EXPECT_EQ(fatal_message, "");
}
}  // namespace report_test
