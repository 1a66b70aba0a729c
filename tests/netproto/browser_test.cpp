// The list client against a scripted list service on loopback (a host TCP socket on a free port
// that the runtime puts in place of the service's fixed port), enciphering its answers with a
// host-side Sapphire II written from the cipher's published description; the LAN search with its
// broadcasts sent to a loopback socket; and the browser end to end, listing two hosted sessions
// of the reporting module and querying them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netproto/query.h"
#include "game/netproto/report.h"
#include "game/netproto/servers.h"
#include "game/netproto/srvlist.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"
#include "tests/support/fake_servers.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace browser_test {
using Bytes = std::vector<u8>;
namespace lc = server_list_client;
constexpr u32 DATA = 0x09000000u, CLIENT = 0x09010000u, RECV = 0x09020000u, SCRATCH = 0x09030000u,
              CONTEXTS = 0x09100000u, HEAP = 0x09800000u;
constexpr u32 CB_LIST = 0x08A00000u, CB_GAME = 0x08A00100u, CB_SERVER = 0x08A00200u, CB_KEYS = 0x08A00300u,
              CB_COUNT = 0x08A00400u, CB_OTHER = 0x08A00500u, HOOK_ALLOC = 0x08A00700u, HOOK_FREE = 0x08A00800u,
              HOOK_REALLOC = 0x08A00900u;
const char* const kImports[] = {"sceNetInetInit",     "sceNetInetSocket",     "sceNetInetBind",        "sceNetInetClose",
                                "sceNetInetSendto",   "sceNetInetRecvfrom",   "sceNetInetGetsockname", "sceNetInetSelect",
                                "sceNetInetInetAddr", "sceNetInetGetErrno",   "sceRtcGetCurrentTick",  "sceNetApctlGetInfo",
                                "sceNetInetInetNtop", "sceNetInetConnect",    "sceNetInetSend",        "sceNetInetRecv",
                                "sceNetInetSetsockopt"};
const Bytes kEndMarker = {0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kProbe(std::begin(srvlist_config::probe_binary), std::end(srvlist_config::probe_binary));

std::atomic<u64> g_ms{0};
std::vector<std::string> g_events;   // "event server" ("-" for none)
std::map<u32, std::string> g_names;  // public address (as stored) → name in the events
std::map<u32, u32> g_blocks;
u32 g_next = HEAP;

void put_text(u32 at, const std::string& s) { guest_write_bytes(at, s.c_str(), (u32)s.size() + 1); }
std::string text(u32 at) {
    char b[256];
    guest_read_cstr(at, b, sizeof b);
    return b;
}
std::string name_of(u32 server) {
    if (server == 0) return "-";
    const auto it = g_names.find(get(server, server_record::public_addr) ^ (u32)get(server, server_record::public_port) << 16);
    return it == g_names.end() ? "?" : it->second;
}
void name(u32 addr_net, u16 port_host, const std::string& n) { g_names[addr_net ^ (u32)htons(port_host) << 16] = n; }

void set_up_game_data() {
    // The image's integer format (at its known place, which a real run loads) and ping key (whose
    // place no rule can find: only routines of ours without a guest entry read it), stood in for.
    put_text(entry::net_int_format, "%d");
    put_text(image_data_stand_in(entry::server_ping_key), "ping");
    // The query answers' two texts of the image (the master's host is ours, from the start-up).
    image_text_put(entry::report_nameless_key_text, "unknown");
    image_text_put(entry::report_split_key_text, "splitnum");
    // Nothing of the list side is stood in: the service's host-name format, its failure marker and
    // the browser's field format are ours from the start-up, the answer's end marker, the kinds of
    // the service's message types and the LAN probes are ours in the code, and the scripted
    // service speaks that dialect.
    entry::net_avail_status.set(1);
}

bool wait_readable(CpuContext& ctx, i32 sock) {
    for (int i = 0; i < 5000; ++i) {
        if (gcall<entry::net_socket_readable>(ctx, (u32)sock) != 0) return true;
        net_wait_step();
    }
    return false;
}
// One step of the client once what was sent to it has arrived.
u32 think(CpuContext& ctx, u32 client = CLIENT) {
    wait_readable(ctx, get(client, lc::socket));
    return gcall<entry::srvlist_think>(ctx, client);
}

// ---- The cipher's enciphering direction, from its author's description -----------------------------
struct Sapphire {
    u8 cards[256], rotor, ratchet, avalanche, last_plain, last_cipher;
    explicit Sapphire(const Bytes& key) {
        const u32 n = (u32)key.size();
        for (u32 i = 0; i < 256; ++i) cards[i] = (u8)i;
        u8 rsum = 0;
        u32 pos = 0;
        for (int i = 255; i >= 0; --i) {
            u32 u = 0, mask = 1, tries = 0;
            if (i != 0) {
                while (mask < (u32)i) mask = (mask << 1) + 1;
                do {
                    rsum = (u8)(cards[rsum] + key[pos++]);
                    if (pos >= n) pos = 0, rsum = (u8)(rsum + n);
                    u = mask & rsum;
                    if (++tries > 11) u %= (u32)i;
                } while (u > (u32)i);
            }
            std::swap(cards[i], cards[u]);
        }
        rotor = cards[1], ratchet = cards[3], avalanche = cards[5], last_plain = cards[7], last_cipher = cards[rsum];
    }
    Bytes encrypt(const Bytes& in) {
        Bytes out;
        for (u8 b : in) {
            ratchet = (u8)(ratchet + cards[rotor++]);
            const u8 t = cards[last_cipher];
            cards[last_cipher] = cards[ratchet];
            cards[ratchet] = cards[last_plain];
            cards[last_plain] = cards[rotor];
            cards[rotor] = t;
            avalanche = (u8)(avalanche + cards[t]);
            last_cipher = (u8)(b ^ cards[(u8)(cards[ratchet] + cards[rotor])] ^
                               cards[cards[(u8)(cards[last_plain] + cards[last_cipher] + cards[avalanche])]]);
            last_plain = b;
            out.push_back(last_cipher);
        }
        return out;
    }
};

// ---- The scripted list service ----------------------------------------------------------------------
struct Service {
    int listen_fd = -1, conn = -1;
    u16 port = 0;
    Bytes challenge;  // the client's, from the last request
    std::string secret = "secretkey";
    Sapphire* cipher = nullptr;
    Service() {
        listen_fd = fake_server::listen_loopback(port);
        inet_set_connect_redirect(srvlist_result::service_port, port);
    }
    ~Service() {
        inet_set_connect_redirect(0, 0);
        delete cipher;
        if (conn >= 0) ::close(conn);
        ::close(listen_fd);
    }
    bool pending_connection() const {
        pollfd p{listen_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    void take_connection() {
        if (conn >= 0) ::close(conn);
        conn = fake_server::accept_peer(listen_fd);
    }
    Bytes read(size_t n) const {
        Bytes b(n);
        const ssize_t r = ::recv(conn, b.data(), n, MSG_WAITALL);
        b.resize(r < 0 ? 0 : (size_t)r);
        return b;
    }
    // The next request, whole; its challenge is kept.
    Bytes request() {
        Bytes b = read(2);
        if (b.size() < 2) return {};
        const Bytes rest = read((size_t)(b[0] << 8 | b[1]) - 2);
        b.insert(b.end(), rest.begin(), rest.end());
        size_t at = 9;
        for (int t = 0; t < 2 && at < b.size(); ++t) at += std::strlen(reinterpret_cast<const char*>(&b[at])) + 1;
        if (at + 8 <= b.size()) challenge.assign(b.begin() + (long)at, b.begin() + (long)at + 8);
        return b;
    }
    void send(const Bytes& d) const { (void)::send(conn, d.data(), d.size(), MSG_NOSIGNAL); }
    // A plain header of 2 bytes (H = 0xEC), then the server challenge; the stream key follows from
    // both challenges and the secret key, and everything after is enciphered.
    Bytes header(const Bytes& server_challenge) {
        Bytes h = {0xEC, (u8)(server_challenge.size() ^ 0xEA)};
        h.insert(h.end(), server_challenge.begin(), server_challenge.end());
        Bytes key = challenge;
        for (size_t i = 0; i < server_challenge.size(); ++i) {
            const size_t at = ((u8)secret[i % secret.size()] * i) % 8;
            key[at] ^= (u8)(server_challenge[i] ^ key[i % 8]);
        }
        delete cipher;
        cipher = new Sapphire(key);
        return h;
    }
    Bytes seal(const Bytes& plain) { return cipher->encrypt(plain); }
};

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes txt(const std::string& s) { return Bytes(s.begin(), s.end()) + Bytes{0}; }
Bytes be16(u32 v) { return {(u8)(v >> 8), (u8)v}; }

// ---- Fixture ------------------------------------------------------------------------------------------
class BrowserTest : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        install_more_stubs("BrowserTest", kImports);
        net_register();
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            const u64 us = g_ms.load() * 1000u;
            wr32(c.a0(), (u32)us);
            wr32(c.a0() + 4, (u32)(us >> 32));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        g_ms = 20000;
        g_events.clear();
        g_names.clear();
        g_blocks.clear();
        g_next = HEAP;
        register_double(HOOK_ALLOC, [](CpuContext& c, u32) {
            const u32 at = g_next;
            g_next += (c.a0() + 15u) & ~15u;
            g_blocks[at] = c.a0();
            c.v0() = at;
        });
        register_double(HOOK_FREE, [](CpuContext& c, u32) { g_blocks.erase(c.a0()); });
        register_double(HOOK_REALLOC, [](CpuContext& c, u32) {
            const u32 old = c.a0(), size = c.a1(), at = g_next;
            g_next += (size + 15u) & ~15u;
            g_blocks[at] = size;
            if (old != 0) {
                std::vector<u8> b(std::min(size, g_blocks[old]));
                guest_read_bytes(old, b.data(), (u32)b.size());
                guest_write_bytes(at, b.data(), (u32)b.size());
                g_blocks.erase(old);
            }
            c.v0() = at;
        });
        register_double(CB_LIST, [](CpuContext& c, u32) {
            // A service message names its text instead of a server.
            const bool message = c.a1() == server_list_client::service_message;
            g_events.push_back(std::to_string(c.a1()) + " " + (message ? text(get(c.a0(), lc::service_text)) : name_of(c.a2())));
        });
        register_double(CB_GAME, [](CpuContext& c, u32) { g_events.push_back(std::to_string(c.a1()) + " " + name_of(c.a2())); });
        register_double(CB_SERVER, [](CpuContext& c, u32) {
            put_text(DATA + 0x800, "v" + std::to_string(c.a0()));
            gcall<entry::report_buffer_add_string>(c, c.a1(), DATA + 0x800);
        });
        register_double(CB_KEYS, [](CpuContext& c, u32) {
            if (c.a0() == 0)
                for (u32 id = 1; id <= 25; ++id) gcall<entry::report_keylist_add>(c, c.a1(), id);
        });
        register_double(CB_COUNT, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(CB_OTHER, [](CpuContext&, u32) {});
    }
    void TearDown() override {
        inet_set_broadcast_target(0, 0);
        KernelFixture::TearDown();
    }

public:
    static void start(CpuContext& ctx) {
        gcall<entry::net_set_mem_hooks>(ctx, HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, 0u);
        sys_call(ctx, "sceNetInetInit");
        set_up_game_data();
    }
    static void init_client(CpuContext& ctx, u32 client, const std::string& game, u32 lan) {
        put_text(DATA, game);
        put_text(DATA + 0x40, "secretkey");
        gcall<entry::srvlist_init>(ctx, client, DATA, DATA, DATA + 0x40, 0x01020304u, lan, CB_LIST, 0u);
    }
};

std::string value(CpuContext& ctx, u32 server, const std::string& key) {
    put_text(SCRATCH + 0x100, key);
    const u32 v = gcall<entry::server_record_get_value>(ctx, server, SCRATCH + 0x100, 0u);
    return v == 0 ? "<none>" : text(v);
}
u32 server(CpuContext& ctx, u32 i, u32 client = CLIENT) { return gcall<entry::srvlist_get_server>(ctx, client, i); }

// ---- Requests and the relay --------------------------------------------------------------------------
void requests_main(CpuContext& ctx, u32) {
    BrowserTest::start(ctx);
    Service svc;
    BrowserTest::init_client(ctx, CLIENT, "brassfall", 0);
    BrowserTest::init_client(ctx, CLIENT + 0x1000, "BrassFALL", 0);
    EXPECT_EQ(gcall<entry::srvlist_host_index>(ctx, CLIENT), gcall<entry::srvlist_host_index>(ctx, CLIENT + 0x1000));

    // A filter of 257 characters is refused before anything is sent; 256 go out.
    put_text(SCRATCH, std::string(257, 'x'));
    EXPECT_EQ(gcall<entry::srvlist_send_request>(ctx, CLIENT, 0u, SCRATCH, 0u, 0u), 6u);
    EXPECT_FALSE(svc.pending_connection());
    EXPECT_EQ(get(CLIENT, lc::state), 1);
    put_text(SCRATCH, std::string(256, 'x'));
    EXPECT_EQ(gcall<entry::srvlist_send_request>(ctx, CLIENT, 0u, SCRATCH, 0u, 0u), 0u);
    svc.take_connection();
    const Bytes r = svc.request();
    ASSERT_EQ(svc.challenge.size(), 8u);
    const Bytes body = Bytes{0, 1, 3, 4, 3, 2, 1} + txt("brassfall") + txt("brassfall") + svc.challenge +
                       txt(std::string(256, 'x')) + Bytes{0} + Bytes{0, 0, 0, 0};
    EXPECT_EQ(r, be16((u32)body.size() + 2) + body) << "empty fields travel as one NUL";
    EXPECT_EQ(get(CLIENT, lc::state), 3);
    // The challenge: printable, each character after the first with its check bit.
    u32 sum = 0;
    for (u32 i = 0; i < 8; ++i) {
        const u8 ch = svc.challenge[i];
        EXPECT_TRUE(ch >= 33 && ch <= 126) << i;
        if (i > 0) {
            EXPECT_EQ(ch & 1u, (sum + svc.challenge[0] + i) & 1u) << i;
        }
        sum += ch;
    }

    // Option 0x80 adds the extra value; 0x88 the source value (0) before it.
    put_text(SCRATCH, "\\hostname");
    struct Case {
        u32 options;
        Bytes tail;
    };
    const Case cases[] = {{0x00, {0, 0, 0, 0}},
                          {0x80, {0, 0, 0, 0x80, 0xDD, 0xCC, 0xBB, 0xAA}},
                          {0x88, {0, 0, 0, 0x88, 0, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA}}};
    size_t plain_size = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        gcall<entry::srvlist_close>(ctx, CLIENT);
        EXPECT_EQ(gcall<entry::srvlist_send_request>(ctx, CLIENT, SCRATCH, 0u, c.options, 0xAABBCCDDu), 0u);
        svc.take_connection();
        const Bytes q = svc.request();
        if (c.options == 0) plain_size = q.size();
        EXPECT_EQ(q.size(), plain_size + c.tail.size() - 4);
        ASSERT_GE(q.size(), c.tail.size());
        EXPECT_EQ(Bytes(q.end() - (long)c.tail.size(), q.end()), c.tail);
    }

    // A NAT cookie for a listed server: an idle client connects without a list first.
    gcall<entry::srvlist_close>(ctx, CLIENT);
    EXPECT_EQ(gcall<entry::srvlist_send_nat_cookie>(ctx, CLIENT, htonl(0x0A000009), (u32)htons(3658), 0x11223344u), 0u);
    svc.take_connection();
    const Bytes q = svc.request();
    ASSERT_GE(q.size(), 4u);
    EXPECT_EQ(Bytes(q.end() - 4, q.end()), (Bytes{0, 0, 0, 2}));
    EXPECT_EQ(svc.read(19), (Bytes{0, 19, 2, 10, 0, 0, 9, 0x0E, 0x4A, 0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2, 0x11, 0x22, 0x33, 0x44}));
    gcall<entry::srvlist_cleanup>(ctx, CLIENT);
    gcall<entry::srvlist_cleanup>(ctx, CLIENT + 0x1000);
}

// ---- The answer and the messages after it ------------------------------------------------------------
Bytes list_answer(Service& svc) {
    const Bytes h = svc.header({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08});
    const Bytes plain = Bytes{10, 20, 30, 40} + be16(8080) + Bytes{3, 0} + txt("hostname") + Bytes{1} + txt("numplayers") +
                        Bytes{2} + txt("maxping") + Bytes{4} + txt("alpha") + txt("bravo") + txt("charlie") + txt("delta") +
                        Bytes{0x00, 10, 0, 0, 1} +                                                    // 5 bytes
                        Bytes{0x32, 10, 0, 0, 2} + be16(1234) + Bytes{192, 168, 0, 2} + be16(5678) +  // 13 bytes
                        Bytes{0x40, 10, 0, 0, 3, 0xFF} + txt("inline") + Bytes{7, 0xFF, 0xFE} +
                        Bytes{0xC0, 10, 0, 0, 4, 3, 1, 0x00, 0x10} + txt("gametype") + txt("ctf") + Bytes{0} +
                        Bytes{0x00} + kEndMarker;
    return h + svc.seal(plain);
}

void check_list(CpuContext& ctx) {
    EXPECT_EQ(g_events, (std::vector<std::string>{"6 -", "0 s1", "0 s2", "0 s3", "0 s4", "3 -"}));
    EXPECT_EQ(get(CLIENT, lc::state), 2);
    EXPECT_EQ(get(CLIENT, lc::header_word), 0xE211) << "bytes 1 and 2 of a 2-byte header";
    EXPECT_EQ(get(CLIENT, lc::public_address), htonl(0x0A141E28));
    ASSERT_EQ(gcall<entry::srvlist_count>(ctx, CLIENT), 4u);
    const u32 s1 = server(ctx, 0), s2 = server(ctx, 1), s3 = server(ctx, 2), s4 = server(ctx, 3);
    EXPECT_EQ(get(s1, server_record::public_port), htons(8080)) << "the default port";
    EXPECT_EQ(get(s1, server_record::flags_a), 0);
    EXPECT_EQ(get(s2, server_record::public_port), htons(1234));
    EXPECT_EQ(get(s2, server_record::private_addr), htonl(0xC0A80002));
    EXPECT_EQ(get(s2, server_record::private_port), htons(5678));
    EXPECT_EQ(value(ctx, s3, "hostname"), "inline");
    EXPECT_EQ(value(ctx, s3, "numplayers"), "7");
    EXPECT_EQ(value(ctx, s3, "maxping"), "65534");
    EXPECT_EQ(get(s3, server_record::flags_a), 0x01);
    EXPECT_EQ(value(ctx, s4, "hostname"), "delta") << "popular value 3";
    EXPECT_EQ(value(ctx, s4, "maxping"), "16");
    EXPECT_EQ(value(ctx, s4, "gametype"), "ctf");
    EXPECT_EQ(get(s4, server_record::flags_a), 0x03);
}

void request_list(CpuContext& ctx, Service& svc) {
    g_events.clear();
    gcall<entry::srvlist_clear>(ctx, CLIENT);
    gcall<entry::srvlist_close>(ctx, CLIENT);
    put_text(SCRATCH, "\\hostname");
    ASSERT_EQ(gcall<entry::srvlist_send_request>(ctx, CLIENT, SCRATCH, 0u, 0u, 0u), 0u);
    svc.take_connection();
    svc.request();
}

void answer_main(CpuContext& ctx, u32) {
    BrowserTest::start(ctx);
    Service svc;
    BrowserTest::init_client(ctx, CLIENT, "brassfall", 0);
    for (u32 i = 1; i <= 4; ++i) name(htonl(0x0A000000 + i), i == 2 ? 1234 : 8080, "s" + std::to_string(i));

    // The answer in one block, then byte by byte: the same servers and events.
    request_list(ctx, svc);
    svc.send(list_answer(svc));
    for (int i = 0; i < 50 && get(CLIENT, lc::state) == 3; ++i) EXPECT_EQ(think(ctx), 0u);
    check_list(ctx);
    request_list(ctx, svc);
    for (u8 b : list_answer(svc)) {
        svc.send({b});
        EXPECT_EQ(think(ctx), 0u);
    }
    check_list(ctx);

    // Messages: type 9 skipped, a push updating s1, removals of s2 and of an unknown server, an echo.
    g_events.clear();
    const Bytes echo = be16(6) + Bytes{3, 'h', 'i', '!'};
    const Bytes push = Bytes{0x40, 10, 0, 0, 1} + txt("pushed") + Bytes{9, 0, 1};
    svc.send(svc.seal(be16(5) + Bytes{9, 0xAA, 0xBB} + be16(3 + (u32)push.size()) + Bytes{1} + push +
                      be16(9) + Bytes{2, 10, 0, 0, 2, 0x04, 0xD2} + be16(9) + Bytes{2, 10, 0, 0, 9, 0, 1} + echo));
    EXPECT_EQ(think(ctx), 0u);
    EXPECT_EQ(svc.read(echo.size()), echo);
    EXPECT_EQ(g_events, (std::vector<std::string>{"1 s1", "2 s2"}));
    EXPECT_EQ(gcall<entry::srvlist_count>(ctx, CLIENT), 3u);
    EXPECT_EQ(value(ctx, server(ctx, 0), "hostname"), "pushed");
    EXPECT_EQ(value(ctx, server(ctx, 0), "maxping"), "1");

    // A message longer than the buffer can hold ends the connection.
    g_events.clear();
    svc.send(svc.seal(be16(4097) + Bytes{1}));
    EXPECT_EQ(think(ctx), 4u);
    EXPECT_EQ(g_events, (std::vector<std::string>{"4 -"}));
    EXPECT_EQ(get(CLIENT, lc::state), 1);
    EXPECT_EQ(get(CLIENT, lc::socket), -1);

    // The service's error text, then its close: events 5 and 4, the client idle.
    request_list(ctx, svc);
    svc.send(txt("ERR:no such game"));
    ::shutdown(svc.conn, SHUT_WR);
    for (int i = 0; i < 50 && get(CLIENT, lc::state) == 3; ++i) think(ctx);
    EXPECT_EQ(g_events, (std::vector<std::string>{"5 no such game", "4 -"}));
    EXPECT_EQ(get(CLIENT, lc::state), 1);

    // Past 10 000 listed servers an entry is read over without a record or an event.
    g_events.clear();
    const u32 full = gcall<entry::net_array_new>(ctx, 4u, srvlist_result::max_listed, 0u);
    set(full, net_array::count, (i32)srvlist_result::max_listed);
    const u32 kept = get(CLIENT, lc::servers);
    set(CLIENT, lc::servers, full);
    const Bytes one = {0x00, 10, 0, 0, 7};
    guest_write_bytes(RECV, one.data(), 5);
    EXPECT_EQ(gcall<entry::srvlist_parse_entry>(ctx, CLIENT, RECV, 5u), 5u);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(get(full, net_array::count), (i32)srvlist_result::max_listed);
    set(full, net_array::count, 0);
    set(CLIENT, lc::servers, kept);
    gcall<entry::net_array_free>(ctx, full);
    gcall<entry::srvlist_cleanup>(ctx, CLIENT);
}

// ---- LAN search -----------------------------------------------------------------------------------------
// A loopback socket in place of the broadcast.
struct Sink {
    fake_server::Udp socket{false};
    Sink() { inet_set_broadcast_target(htonl(0x7F000001), socket.port); }
    // Every datagram waiting (loopback delivers them before the send returns).
    std::vector<Bytes> drain() const { return socket.drain(); }
};

// A guest socket's port (host order).
u16 own_port_of(CpuContext& ctx, i32 sock) {
    wr32(SCRATCH + 0x20, 16);
    sys_call(ctx, "sceNetInetGetsockname", {(u32)sock, SCRATCH, SCRATCH + 0x20});
    return (u16)(rd8(SCRATCH + 2) << 8 | rd8(SCRATCH + 3));
}
u16 own_port(CpuContext& ctx) { return own_port_of(ctx, get(CLIENT, lc::socket)); }

// A new host socket sends one datagram to the client's LAN socket; returns its port.
std::vector<std::unique_ptr<fake_server::Udp>> g_reply_sockets;

u16 reply_from_new_socket(u16 to_port) {
    auto sock = std::make_unique<fake_server::Udp>(false);
    sock->send("x", to_port);
    const u16 port = sock->port;
    // Kept open until the test ends: a closed socket's port can be handed out again, and a second
    // reply from a known address would be the same server rather than a new one.
    g_reply_sockets.push_back(std::move(sock));
    return port;
}

void close_reply_sockets() { g_reply_sockets.clear(); }

void lan_main(CpuContext& ctx, u32) {
    BrowserTest::start(ctx);
    BrowserTest::init_client(ctx, CLIENT, "brassfall", 1);
    Sink sink;
    struct Case {
        u32 first, last;
        u32 probes, last_port;
    };
    const Case cases[] = {{3658, 3708, 51, 3708}, {1000, 2000, 501, 1500}, {65500, 65535, 36, 65535}, {2000, 1000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        u32 last = 0;
        const u32 before = inet_broadcasts_redirected(nullptr);
        EXPECT_EQ(gcall<entry::lanscan_start>(ctx, CLIENT, c.first, c.last, 1u), 0u);
        EXPECT_EQ(get(CLIENT, lc::state), 0);
        EXPECT_EQ(inet_broadcasts_redirected(&last) - before, c.probes);
        if (c.probes > 0) {
            EXPECT_EQ(last, c.last_port);
        }
        if (c.first == 3658) {
            const std::vector<Bytes> got = sink.drain();
            EXPECT_FALSE(got.empty());
            for (const Bytes& d : got) EXPECT_EQ(d, kProbe) << "the binary protocol's probe";
        }
    }

    // Two replies from one sender: one server. The window closes after 2000 ms.
    gcall<entry::lanscan_start>(ctx, CLIENT, 5000u, 5000u, 1u);
    const u16 me = own_port(ctx);
    auto peer = std::make_unique<fake_server::Udp>(false);
    name(htonl(0x7F000001), peer->port, "lan");
    for (int i = 0; i < 2; ++i) peer->send("hi", me);
    g_reply_sockets.push_back(std::move(peer));
    EXPECT_EQ(think(ctx), 0u);
    EXPECT_EQ(g_events, (std::vector<std::string>{"0 lan"}));
    ASSERT_EQ(gcall<entry::srvlist_count>(ctx, CLIENT), 1u);
    EXPECT_EQ(get(server(ctx, 0), server_record::flags_b), 0x11);
    g_ms += 2000;
    gcall<entry::srvlist_think>(ctx, CLIENT);
    EXPECT_EQ(g_events.size(), 1u) << "the window is still open at 2000 ms";
    g_ms += 1;
    gcall<entry::srvlist_think>(ctx, CLIENT);
    EXPECT_EQ(g_events, (std::vector<std::string>{"0 lan", "3 -"}));
    EXPECT_EQ(get(CLIENT, lc::state), 1);
    EXPECT_EQ(get(CLIENT, lc::socket), -1);

    // A flood of replies: one step reads a bounded number, one search adds a bounded number.
    g_events.clear();
    gcall<entry::lanscan_start>(ctx, CLIENT, 5000u, 5000u, 1u);
    const u16 lan_port = own_port(ctx);
    for (int i = 0; i < 100; ++i) reply_from_new_socket(lan_port);
    EXPECT_EQ(think(ctx), 0u);
    EXPECT_EQ(gcall<entry::srvlist_count>(ctx, CLIENT), 1u + srvlist_result::lan_reads_per_step);
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 50; ++i) reply_from_new_socket(lan_port);
        wait_readable(ctx, get(CLIENT, lc::socket));
        for (int i = 0; i < 4 && gcall<entry::net_socket_readable>(ctx, (u32)get(CLIENT, lc::socket)) != 0; ++i)
            gcall<entry::srvlist_think>(ctx, CLIENT);
    }
    EXPECT_EQ(gcall<entry::srvlist_count>(ctx, CLIENT), 1u + srvlist_result::max_lan_added);
    EXPECT_EQ(get(CLIENT, lc::state), 0);
    gcall<entry::srvlist_cleanup>(ctx, CLIENT);
    close_reply_sockets();
}

// ---- The browser end to end ---------------------------------------------------------------------------
// A hosted session: a reporting context on its own game socket, answering with "v<key id>".
struct Host {
    u32 context = 0;
    i32 sock = -1;
    u16 port = 0;  // host order
};

Host open_host(CpuContext& ctx, u32 index) {
    Host h;
    h.context = CONTEXTS + index * 0x2000u;
    h.sock = (i32)sys_call(ctx, "sceNetInetSocket", {2, 2, 17});
    const u8 any[16] = {16, 2, 0, 0, 127, 0, 0, 1};
    guest_write_bytes(SCRATCH, any, 16);
    sys_call(ctx, "sceNetInetBind", {(u32)h.sock, SCRATCH, 16});
    h.port = own_port_of(ctx, h.sock);
    put_text(DATA + 0x200, "brassfall");
    put_text(DATA + 0x240, "secretkey");
    entry::report_default_context.set(h.context);
    EXPECT_EQ(gcall<entry::report_init>(ctx, 0u, (u32)h.sock, (u32)h.port, DATA + 0x200, DATA + 0x240, 0u, 1u, CB_SERVER,
                                        CB_OTHER, CB_OTHER, CB_KEYS, CB_COUNT, CB_OTHER, 0u),
              0u);
    return h;
}

// The network layer's part for one host: every datagram waiting goes to its context.
void serve(CpuContext& ctx, const Host& h) {
    if (!wait_readable(ctx, h.sock)) return;
    while (gcall<entry::net_socket_readable>(ctx, (u32)h.sock) != 0) {
        wr32(SCRATCH + 0x40, 16);
        const i32 len = (i32)sys_call(ctx, "sceNetInetRecvfrom", {(u32)h.sock, RECV, 1500, 0, SCRATCH + 0x50, SCRATCH + 0x40});
        if (len <= 0) break;
        wr8(RECV + (u32)len, 0);
        gcall<entry::report_handle_datagram>(ctx, h.context, RECV, (u32)len, SCRATCH + 0x50);
    }
}

// Browser steps (bounded) until the game has heard `n` events.
void think_until(CpuContext& ctx, u32 b, size_t n, i32 sock) {
    for (int i = 0; i < 20 && g_events.size() < n; ++i) {
        if (sock >= 0) wait_readable(ctx, sock);
        gcall<entry::browser_think>(ctx, b);
    }
}

void browser_main(CpuContext& ctx, u32) {
    BrowserTest::start(ctx);
    // The game's own names of ids 1 to 25, in the image's key-name table.
    const u32 names = image_data_stand_in(entry::report_key_names);
    for (u32 id = 1; id <= 25; ++id) {
        image_text_put(DATA + 0x400 + 16 * id, "k" + std::to_string(id));
        image_table_put(names + 4 * id, {DATA + 0x400 + 16 * id});
        wr8(SCRATCH + 0x300 + id - 1, (u8)id);
    }
    Service svc;
    const Host a = open_host(ctx, 0), b = open_host(ctx, 1);
    name(htonl(0x7F000001), a.port, "a");
    name(htonl(0x7F000001), b.port, "b");
    put_text(DATA, "brassfall");
    put_text(DATA + 0x40, "secretkey");
    put_text(DATA + 0x80, "");
    EXPECT_EQ(gcall<entry::browser_new>(ctx, DATA, DATA, DATA + 0x80, 0u, 4u, 1u, 0u, CB_GAME, 0u), 0u)
        << "an empty secret key is refused";
    const u32 br = gcall<entry::browser_new>(ctx, DATA, DATA, DATA + 0x40, 0u, 4u, 1u, 0u, CB_GAME, 0u);
    ASSERT_NE(br, 0u);
    const u32 list = br + server_browser::list, engine = br + server_browser::engine;

    // An update asking for 25 keys: all in the field list, 20 in the engine.
    EXPECT_EQ(gcall<entry::browser_update>(ctx, br, 1u, 1u, SCRATCH + 0x300, 25u, 0u, 0u), 0u);
    EXPECT_EQ(get(engine, query_engine::key_count), 20);
    svc.take_connection();
    const Bytes q = svc.request();
    const std::string request(q.begin(), q.end());
    EXPECT_NE(request.find("\\k1\\k2\\k3"), std::string::npos);
    EXPECT_NE(request.find("\\k25"), std::string::npos);
    EXPECT_EQ(gcall<entry::browser_public_ip>(ctx, br), 0u);

    // The service lists both hosts; the browser asks each and hears both answers, then the end.
    const Bytes head = svc.header({0x11, 0x22, 0x33, 0x44});
    svc.send(head +
             svc.seal(Bytes{127, 0, 0, 1} + be16(0) + Bytes{0, 0} + Bytes{0x11, 127, 0, 0, 1} + be16(a.port) +
                      Bytes{0x11, 127, 0, 0, 1} + be16(b.port) + Bytes{0} + kEndMarker));
    think_until(ctx, br, 2, get(list, lc::socket));
    EXPECT_EQ(g_events, (std::vector<std::string>{"0 a", "0 b"}));
    EXPECT_EQ(get(list, lc::state), 1) << "closed once the list is in";
    EXPECT_EQ(gcall<entry::browser_public_ip>(ctx, br), htonl(0x7F000001));
    serve(ctx, a);
    serve(ctx, b);
    think_until(ctx, br, 5, get(engine, query_engine::udp_socket));
    EXPECT_EQ(g_events, (std::vector<std::string>{"0 a", "0 b", "1 a", "1 b", "4 -"}));
    ASSERT_EQ(gcall<entry::browser_count>(ctx, br), 2u);
    const u32 sa = gcall<entry::browser_get_server>(ctx, br, 0u);
    EXPECT_EQ(value(ctx, sa, "k1"), "v1");
    EXPECT_EQ(value(ctx, sa, "k20"), "v20");
    EXPECT_EQ(value(ctx, sa, "k21"), "<none>");

    // A LAN update whose probes reach host a: listed, fully queried, and the search ends.
    g_events.clear();
    gcall<entry::browser_clear>(ctx, br);
    EXPECT_EQ(gcall<entry::browser_count>(ctx, br), 0u);
    inet_set_broadcast_target(htonl(0x7F000001), a.port);
    EXPECT_EQ(gcall<entry::browser_lan_update>(ctx, br, 1u, 3658u, 3658u), 0u);
    serve(ctx, a);
    think_until(ctx, br, 1, get(list, lc::socket));
    serve(ctx, a);
    think_until(ctx, br, 3, get(engine, query_engine::udp_socket));
    EXPECT_EQ(g_events, (std::vector<std::string>{"0 a", "1 a", "4 -"}));
    g_ms += 2001;
    gcall<entry::browser_think>(ctx, br);
    EXPECT_EQ(g_events, (std::vector<std::string>{"0 a", "1 a", "4 -", "4 -"}));
    EXPECT_EQ(get(list, lc::state), 1);

    // A failed update (the service closes at once) still ends with event 4.
    g_events.clear();
    gcall<entry::browser_clear>(ctx, br);
    EXPECT_EQ(gcall<entry::browser_update>(ctx, br, 1u, 1u, SCRATCH + 0x300, 1u, 0u, 0u), 0u);
    svc.take_connection();
    svc.request();
    ::shutdown(svc.conn, SHUT_RDWR);
    think_until(ctx, br, 1, get(list, lc::socket));
    EXPECT_EQ(g_events, (std::vector<std::string>{"4 -"}));

    // A blocking update that cannot reach the service gives its code at once, without polling.
    g_events.clear();
    gcall<entry::browser_clear>(ctx, br);
    const int gone = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in ga{};
    ga.sin_family = AF_INET;
    ga.sin_addr.s_addr = htonl(0x7F000001);
    ::bind(gone, reinterpret_cast<sockaddr*>(&ga), sizeof ga);
    socklen_t gl = sizeof ga;
    ::getsockname(gone, reinterpret_cast<sockaddr*>(&ga), &gl);
    ::close(gone);  // nothing listens there now
    inet_set_connect_redirect(srvlist_result::service_port, ntohs(ga.sin_port));
    EXPECT_EQ(gcall<entry::browser_update>(ctx, br, 0u, 1u, SCRATCH + 0x300, 1u, 0u, 0u), 3u);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(get(list, lc::socket), -1);
    gcall<entry::browser_free>(ctx, br);
}

TEST_F(BrowserTest, ListRequestsChallengeAndCookieRelay) {
    run_main(requests_main);
    EXPECT_EQ(fatal_message, "");
}

TEST_F(BrowserTest, ListAnswerWholeOrByteByByteAndPushedMessages) {
    run_main(answer_main);
    EXPECT_EQ(fatal_message, "");
}
TEST_F(BrowserTest, UpdateListsQueriesAndCompletesOnlineAndOnLan) {
    run_main(browser_main);
    EXPECT_EQ(fatal_message, "");
}

TEST_F(BrowserTest, LanSearchProbesListsRepliersAndEnds) {
    run_main(lan_main);
    EXPECT_EQ(fatal_message, "");
}
}  // namespace browser_test
