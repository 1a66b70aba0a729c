// The query engine on the real kernel and loopback sockets, with a test clock: hosted sessions of
// the reporting module answer its basic, full (split) and keyed queries; silent servers time out;
// at most the set number of queries is in flight; a server behind this machine's own public
// address is asked on its private address; a forged answer is ignored. Then the reply parsers'
// edge cases, fed to a pending server directly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netproto/query.h"
#include "game/netproto/report.h"
#include "game/netproto/servers.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/net/net_internal.h"
#include "tests/support/fake_servers.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace query_test {
using Bytes = std::vector<u8>;
constexpr u32 DATA = 0x09000000u, ENGINE = 0x09010000u, RECV = 0x09020000u, SCRATCH = 0x09030000u,
              CONTEXTS = 0x09100000u, HEAP = 0x09800000u;
constexpr u32 CB_SERVER = 0x08A00000u, CB_PLAYER = 0x08A00100u, CB_TEAM = 0x08A00200u, CB_KEYS = 0x08A00300u,
              CB_COUNT = 0x08A00400u, CB_ERROR = 0x08A00500u, CB_ENGINE = 0x08A00600u, HOOK_ALLOC = 0x08A00700u,
              HOOK_FREE = 0x08A00800u, HOOK_REALLOC = 0x08A00900u;
const char* const kImports[] = {"sceNetInetInit",   "sceNetInetSocket",    "sceNetInetBind",       "sceNetInetClose",
                                "sceNetInetSendto", "sceNetInetRecvfrom",  "sceNetInetGetsockname", "sceNetInetSelect",
                                "sceNetInetInetAddr", "sceNetInetGetErrno", "sceRtcGetCurrentTick", "sceNetApctlGetInfo",
                                "sceNetInetInetNtop"};

std::atomic<u64> g_ms{0};
u32 g_players = 2, g_value_width = 0;
std::vector<std::string> g_events;  // the engine's callbacks: "status server" ("-" for none)
std::map<u32, std::string> g_names;  // record address → name in the events
std::map<u32, u32> g_blocks;
u32 g_next = HEAP;

void put_text(u32 at, const std::string& s) { guest_write_bytes(at, s.c_str(), (u32)s.size() + 1); }
std::string text(u32 at) {
    char b[256];
    guest_read_cstr(at, b, sizeof b);
    return b;
}
std::string player_value(u32 id, u32 item) {
    std::string v = "p" + std::to_string(id) + "_" + std::to_string(item);
    while (v.size() < g_value_width) v += '.';
    return v;
}

// ---- A hosted session: a reporting context on its own game socket ----------------------------------
struct Host {
    u32 context = 0;
    i32 sock = -1;
    u16 port = 0;  // host order
};

void set_up_game_data() {
    // The image's integer format (at its known place, which a real run loads) and ping key (whose
    // place no rule can find: only routines of ours without a guest entry read it), stood in for.
    put_text(entry::net_int_format, "%d");
    put_text(image_data_stand_in(entry::server_ping_key), "ping");
    // The query answers' two texts of the image (the master's host is ours, from the start-up).
    image_text_put(entry::report_nameless_key_text, "unknown");
    image_text_put(entry::report_split_key_text, "splitnum");
    using Q = query_config::Text;
    put_text(image_data_stand_in(entry::query_config) + query_config::text(Q::indexed_key_format), "%s%d");
    put_text(image_data_stand_in(entry::query_config) + query_config::text(Q::final_marker), "\\final\\");
    put_text(image_data_stand_in(entry::query_config) + query_config::text(Q::ignored_key_1), "final");
    put_text(image_data_stand_in(entry::query_config) + query_config::text(Q::ignored_key_2), "queryid");
    put_text(image_data_stand_in(entry::query_config) + query_config::text(Q::empty_value), "");
    put_text(image_data_stand_in(entry::query_config) + query_config::text(Q::basic_request), "\\basic\\\\info\\");
    put_text(image_data_stand_in(entry::query_config) + query_config::text(Q::status_request), "\\status\\");
    put_text(DATA + 0x140, "player_");
    // The game's own names of ids 1, 2 and 31, in the image's key-name table.
    image_text_put(DATA + 0x100, "hostname");
    image_text_put(DATA + 0x120, "mapname");
    image_text_put(DATA + 0x160, "secret31");
    const u32 names = image_data_stand_in(entry::report_key_names);
    image_table_put(names + 4, {DATA + 0x100, DATA + 0x120});
    image_table_put(names + 4 * 31, {DATA + 0x160});
    entry::net_avail_status.set(1);
}

Host open_host(CpuContext& ctx, u32 index) {
    Host h;
    h.context = CONTEXTS + index * 0x2000u;
    h.sock = (i32)sys_call(ctx, "sceNetInetSocket", {2, 2, 17});
    const u8 any[16] = {16, 2, 0, 0, 127, 0, 0, 1};
    guest_write_bytes(SCRATCH, any, 16);
    sys_call(ctx, "sceNetInetBind", {(u32)h.sock, SCRATCH, 16});
    wr32(SCRATCH + 0x20, 16);
    sys_call(ctx, "sceNetInetGetsockname", {(u32)h.sock, SCRATCH, SCRATCH + 0x20});
    h.port = (u16)(rd8(SCRATCH + 2) << 8 | rd8(SCRATCH + 3));
    put_text(DATA + 0x200, "brassfall");
    put_text(DATA + 0x240, "secretkey");
    gcall<entry::key_name_set>(ctx, 60u, DATA + 0x140);
    entry::report_default_context.set(h.context);
    EXPECT_EQ(gcall<entry::report_init>(ctx, 0u, (u32)h.sock, (u32)h.port, DATA + 0x200, DATA + 0x240, 0u, 1u, CB_SERVER,
                                        CB_PLAYER, CB_TEAM, CB_KEYS, CB_COUNT, CB_ERROR, 0u),
              0u);
    return h;
}

bool wait_readable(CpuContext& ctx, i32 sock) {
    for (int i = 0; i < 2000; ++i) {
        if (gcall<entry::net_socket_readable>(ctx, (u32)sock) != 0) return true;
        net_wait_step();
    }
    return false;
}

// The network layer's part for one host: every datagram waiting goes to its context, a NUL
// behind it. Waits (bounded) for the first.
u32 serve(CpuContext& ctx, const Host& h) {
    u32 n = 0;
    if (!wait_readable(ctx, h.sock)) return 0;
    while (gcall<entry::net_socket_readable>(ctx, (u32)h.sock) != 0) {
        wr32(SCRATCH + 0x40, 16);
        const i32 len = (i32)sys_call(ctx, "sceNetInetRecvfrom", {(u32)h.sock, RECV, 1500, 0, SCRATCH + 0x50, SCRATCH + 0x40});
        if (len <= 0) break;
        wr8(RECV + (u32)len, 0);
        gcall<entry::report_handle_datagram>(ctx, h.context, RECV, (u32)len, SCRATCH + 0x50);
        ++n;
    }
    return n;
}

// The engine's think once its answers are on their way.
void think(CpuContext& ctx) {
    wait_readable(ctx, get(ENGINE, query_engine::udp_socket));
    gcall<entry::query_engine_think>(ctx, ENGINE);
}

u32 new_server(CpuContext& ctx, u16 port, const std::string& name) {
    const u32 s = gcall<entry::server_record_new>(ctx, 0x0100007Fu, (u32)htons(port));
    g_names[s] = name;
    return s;
}
std::string value(CpuContext& ctx, u32 server, const std::string& key) {
    put_text(SCRATCH + 0x100, key);
    const u32 v = gcall<entry::server_record_get_value>(ctx, server, SCRATCH + 0x100, 0u);
    return v == 0 ? "<none>" : text(v);
}

void start_engine(CpuContext& ctx, u32 max_pending) {
    gcall<entry::query_engine_init>(ctx, ENGINE, max_pending, 1u, 1u, CB_ENGINE, 0u);
    ASSERT_GE(get(ENGINE, query_engine::udp_socket), 0);
    EXPECT_EQ(get(ENGINE, query_engine::icmp_socket), -1) << "this system opens no ICMP sockets";
}

// A host socket standing in for a server that answers by hand (or not at all).
using Peer = fake_server::Udp;

void engine_main(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    set_up_game_data();
    const Host a = open_host(ctx, 0), b = open_host(ctx, 1);
    start_engine(ctx, 4);
    gcall<entry::query_engine_add_key>(ctx, ENGINE, 1u);
    gcall<entry::query_engine_add_key>(ctx, ENGINE, 31u);  // a reserved name: never stored
    gcall<entry::query_engine_add_key>(ctx, ENGINE, 2u);

    // Basic query: the engine's keys in order.
    const u32 sa = new_server(ctx, a.port, "a");
    set(sa, server_record::flags_b, (u8)0x21);
    gcall<entry::query_engine_add_server>(ctx, ENGINE, sa, 0u, 0u, 0u);
    EXPECT_EQ(serve(ctx, a), 1u);
    g_ms += 40;
    think(ctx);
    EXPECT_EQ(g_events, (std::vector<std::string>{"0 a", "2 -"}));
    EXPECT_EQ(get(sa, server_record::flags_a), 0x41);
    EXPECT_EQ(get(sa, server_record::flags_b), 0x21);
    EXPECT_EQ(value(ctx, sa, "hostname"), "v1");
    EXPECT_EQ(value(ctx, sa, "mapname"), "v2");
    EXPECT_EQ(value(ctx, sa, "secret31"), "<none>");
    EXPECT_EQ(get(sa, server_record::time), 40) << "the ping";

    // Full query: a split reply of several packets, reassembled.
    g_events.clear();
    g_players = 200, g_value_width = 30;  // item indexes travel as one byte: stay below 256
    const u32 sb = new_server(ctx, b.port, "b");
    gcall<entry::query_engine_add_server>(ctx, ENGINE, sb, 0u, 1u, 0u);
    serve(ctx, b);
    for (int i = 0; i < 8 && g_events.empty(); ++i) think(ctx);
    EXPECT_EQ(g_events, (std::vector<std::string>{"0 b", "2 -"}));
    EXPECT_EQ(get(sb, server_record::flags_a), 0x43);
    EXPECT_EQ(value(ctx, sb, "hostname"), "v1");
    EXPECT_EQ(value(ctx, sb, "player_0"), player_value(60, 0));
    EXPECT_EQ(value(ctx, sb, "player_199"), player_value(60, 199));
    EXPECT_EQ(get(sb, server_record::split_mask), 0xFF);

    // A host that wants query keys: type 9 first, then the query again with the key (status 3).
    g_events.clear();
    g_players = 2, g_value_width = 0;
    set(a.context, report_context::master_flags, (u8)0x80);
    const u32 sk = new_server(ctx, a.port, "k");
    gcall<entry::query_engine_add_server>(ctx, ENGINE, sk, 0u, 0u, 1u);
    EXPECT_EQ(get(sk, server_record::flags_a) & 0x80, 0x80);
    serve(ctx, a);
    think(ctx);
    EXPECT_EQ(g_events, (std::vector<std::string>{"3 k"}));
    EXPECT_NE(get(sk, server_record::query_key), 0);
    serve(ctx, a);
    think(ctx);
    EXPECT_EQ(g_events, (std::vector<std::string>{"3 k", "0 k", "2 -"}));
    EXPECT_EQ(value(ctx, sk, "mapname"), "v2");
    gcall<entry::query_engine_shutdown>(ctx, ENGINE);
}

void pending_main(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    set_up_game_data();
    start_engine(ctx, 2);
    gcall<entry::query_engine_add_key>(ctx, ENGINE, 1u);
    Peer peers[5];
    u32 s[5];
    for (u32 i = 0; i < 5; ++i) {
        s[i] = new_server(ctx, peers[i].port, std::to_string(i));
        set(s[i], server_record::flags_b, (u8)0x01);
        gcall<entry::query_engine_add_server>(ctx, ENGINE, s[i], i == 4 ? 1u : 0u, 0u, 0u);
    }
    auto asked = [&] {
        std::string who;
        for (u32 i = 0; i < 5; ++i)
            if (!peers[i].receive(nullptr, false).empty()) who += std::to_string(i);
        return who;
    };
    EXPECT_FALSE(peers[0].receive().empty());
    EXPECT_FALSE(peers[1].receive().empty());
    EXPECT_EQ(asked(), "") << "the others wait";
    EXPECT_EQ(get(ENGINE + query_engine::waiting, server_queue::count), 3);

    // Silence: nothing at 2500 ms, the time-out past it; the front-flagged server goes next.
    g_ms += 2500;
    gcall<entry::query_engine_think>(ctx, ENGINE);
    EXPECT_TRUE(g_events.empty());
    g_ms += 1;
    gcall<entry::query_engine_think>(ctx, ENGINE);
    EXPECT_EQ(g_events, (std::vector<std::string>{"1 0", "1 1"}));
    EXPECT_EQ(get(s[0], server_record::time), 2500);
    EXPECT_EQ(get(s[0], server_record::flags_a), 0x10);
    EXPECT_EQ(get(s[0], server_record::flags_b), 0x01);
    EXPECT_FALSE(peers[4].receive().empty());
    EXPECT_FALSE(peers[2].receive().empty());
    EXPECT_EQ(asked(), "");
    g_events.clear();
    g_ms += 2501;
    gcall<entry::query_engine_think>(ctx, ENGINE);
    g_ms += 2501;
    gcall<entry::query_engine_think>(ctx, ENGINE);
    EXPECT_EQ(g_events, (std::vector<std::string>{"1 4", "1 2", "1 3", "2 -"}));

    // Behind this machine's own public address: asked on the private address, matched there.
    g_events.clear();
    Peer inside;
    const u32 sp = new_server(ctx, 1, "p");  // the public port leads nowhere
    gcall<entry::query_engine_set_own_address>(ctx, ENGINE, 0x0100007Fu);
    gcall<entry::server_record_set_private_address>(ctx, sp, 0x0100007Fu, (u32)htons(inside.port));
    set(sp, server_record::flags_b, (u8)0x02);
    gcall<entry::query_engine_add_server>(ctx, ENGINE, sp, 0u, 0u, 0u);
    sockaddr_in engine_addr{};
    const Bytes q = inside.receive(&engine_addr);
    ASSERT_EQ(q.size(), 11u);
    EXPECT_EQ(Bytes(q.begin() + 7, q.end()), (Bytes{1, 1, 0, 0}));

    // A forged answer (the right sender, not the bytes of the query) changes nothing.
    Bytes forged = {0, (u8)(q[3] + 1), q[4], q[5], q[6], 'x', 0};
    inside.send(forged, engine_addr);
    think(ctx);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(value(ctx, sp, "hostname"), "<none>");
    Bytes answer = {0, q[3], q[4], q[5], q[6], 'h', 'i', 0};
    inside.send(answer, engine_addr);
    think(ctx);
    EXPECT_EQ(g_events, (std::vector<std::string>{"0 p", "2 -"}));
    EXPECT_EQ(value(ctx, sp, "hostname"), "hi");
}

// ---- Reply parsers: one pending server, one datagram each --------------------------------------------
void parser_main(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    set_up_game_data();
    using namespace std::string_literals;
    struct Case {
        const char* what;
        u32 protocol, kind;
        std::vector<std::string> datagrams;  // after the 5-byte header the binary ones get
        std::vector<std::string> events;
        std::map<std::string, std::string> values;
    };
    const Case cases[] = {
        {"basic: fewer values than keys", 1, 0, {"only\0"s}, {"0 s"}, {{"hostname", "only"}, {"mapname", "<none>"}}},
        {"split: 1, then 0 marked last", 1, 1,
         {"splitnum\0\1\0mapname\0m\0\0"s, "splitnum\0\x80\0hostname\0h\0\0\1player_\0\0a\0b\0\0\0"s},
         {"0 s"}, {{"hostname", "h"}, {"mapname", "m"}, {"player_0", "a"}, {"player_1", "b"}}},
        {"split: 1 alone stays pending", 1, 1, {"splitnum\0\1\0mapname\0m\0\0"s}, {}, {{"mapname", "m"}}},
        {"split: a number above 7 is dropped", 1, 1, {"splitnum\0\x88\0mapname\0m\0\0"s}, {}, {{"mapname", "<none>"}}},
        {"full single reply", 1, 1, {"hostname\0h\0secret31\0x\0\0\0\2player_\0\0a\0b\0\0\0"s}, {"0 s"},
         {{"hostname", "h"}, {"secret31", "<none>"}, {"player_1", "b"}}},
        {"full reply cut inside a value", 1, 1, {"hostname\0h\0\0\0\2player_\0\0a\0b"s}, {"0 s"},
         {{"player_0", "a"}, {"player_1", "<none>"}}},
        {"text: a=1, b empty, c=3, no final marker", 0, 0, {"\\a\\1\\b\\\\c\\3"s}, {},
         {{"a", "1"}, {"b", ""}, {"c", "3"}}},
        {"text: the final marker completes", 0, 0, {"\\a\\1\\final\\\\queryid\\2"s}, {"0 s"},
         {{"a", "1"}, {"final", "<none>"}, {"queryid", "<none>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        Peer peer;
        gcall<entry::query_engine_init>(ctx, ENGINE, 4u, c.protocol, 1u, CB_ENGINE, 0u);
        gcall<entry::query_engine_add_key>(ctx, ENGINE, 1u);
        gcall<entry::query_engine_add_key>(ctx, ENGINE, 2u);
        const u32 s = new_server(ctx, peer.port, "s");
        gcall<entry::query_engine_add_server>(ctx, ENGINE, s, 0u, c.kind, 0u);
        sockaddr_in engine_addr{};
        const Bytes q = peer.receive(&engine_addr);
        ASSERT_GE(q.size(), 7u);
        for (const std::string& d : c.datagrams) {
            Bytes out;
            if (c.protocol == 1) out = {0, q[3], q[4], q[5], q[6]};
            out.insert(out.end(), d.begin(), d.end());
            peer.send(out, engine_addr);
            think(ctx);
        }
        EXPECT_EQ(g_events.empty() ? "" : g_events[0], c.events.empty() ? "" : c.events[0]);
        for (const auto& [k, v] : c.values) EXPECT_EQ(value(ctx, s, k), v) << k;
        gcall<entry::query_engine_shutdown>(ctx, ENGINE);
    }

    // Echo replies: the ICMP message after an IP header of 24 bytes; a short one is not read.
    g_events.clear();
    gcall<entry::query_engine_init>(ctx, ENGINE, 4u, 1u, 1u, CB_ENGINE, 0u);
    const u32 s = new_server(ctx, 0x1234, "e");
    g_ms += 100;
    gcall<entry::query_engine_add_server>(ctx, ENGINE, s, 0u, 2u, 0u);
    const u32 sent = (u32)get(s, server_record::time);
    Bytes ip(24, 0);
    ip[0] = 0x46;
    const u8 icmp[14] = {0, 0, 0, 0, (u8)sent, (u8)(sent >> 8), (u8)(sent >> 16), (u8)(sent >> 24), 127, 0, 0, 1, 0x12, 0x34};
    Bytes reply = ip;
    reply.insert(reply.end(), icmp, icmp + 14);
    guest_write_bytes(RECV, reply.data(), (u32)reply.size());
    EXPECT_EQ(gcall<entry::query_check_echo_reply>(ctx, ENGINE, s, RECV, (u32)reply.size() - 1), 0u) << "short";
    EXPECT_EQ(gcall<entry::query_check_echo_reply>(ctx, ENGINE, s, RECV, (u32)reply.size()), 1u);
    EXPECT_EQ(g_events, (std::vector<std::string>{"0 e"}));
    EXPECT_EQ(get(s, server_record::flags_a), 0x40);
    gcall<entry::query_engine_shutdown>(ctx, ENGINE);
}

class QueryTest : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        install_more_stubs("QueryTest", kImports);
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
        g_players = 2, g_value_width = 0;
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
        register_double(CB_SERVER, [](CpuContext& c, u32) { add(c, c.a1(), "v" + std::to_string(c.a0())); });
        register_double(CB_PLAYER, [](CpuContext& c, u32) { add(c, c.a2(), player_value(c.a0(), c.a1())); });
        register_double(CB_TEAM, [](CpuContext& c, u32) { add(c, c.a2(), "team"); });
        register_double(CB_KEYS, [](CpuContext& c, u32) {
            const u32 section = c.a0(), list = c.a1();
            if (section == 0) gcall<entry::report_keylist_add>(c, list, 1u), gcall<entry::report_keylist_add>(c, list, 2u);
            if (section == 1) gcall<entry::report_keylist_add>(c, list, 60u);
        });
        register_double(CB_COUNT, [](CpuContext& c, u32) { c.v0() = c.a0() == 1 ? g_players : 0u; });
        register_double(CB_ERROR, [](CpuContext&, u32) {});
        register_double(CB_ENGINE, [](CpuContext& c, u32) {
            const u32 s = c.a2();
            g_events.push_back(std::to_string(c.a1()) + " " + (s == 0 ? "-" : g_names[s]));
        });
    }
    static void add(CpuContext& c, u32 buf, const std::string& v) {
        put_text(DATA + 0x800, v);
        gcall<entry::report_buffer_add_string>(c, buf, DATA + 0x800);
    }

public:
    static void hooks(CpuContext& ctx) { gcall<entry::net_set_mem_hooks>(ctx, HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, 0u); }
};

// The key-name table is the image's: the game's own names (ids 31 and 32 among them) are read
// from it, and the names the game gives ids 50 to 254 go into it in place. Where no rule finds
// it, asking about a reserved name and naming a key stop.
TEST_F(QueryTest, KeyNamesAreTheImagesTable) {
    image_text_put(DATA + 0x160, "secret31");
    const u32 names = image_data_stand_in(entry::report_key_names);
    image_table_put(names + 4 * 31, {DATA + 0x160, 0u});
    put_text(SCRATCH, "secret31");
    put_text(SCRATCH + 0x20, "hostname");
    EXPECT_EQ(gcall<entry::key_name_is_reserved>(ctx, SCRATCH), 1u);
    EXPECT_EQ(gcall<entry::key_name_is_reserved>(ctx, SCRATCH + 0x20), 0u);
    for (const u32 id : {49u, 50u, 254u, 255u}) gcall<entry::key_name_set>(ctx, id, SCRATCH + 0x20);
    EXPECT_EQ(rd32(names + 4 * 49), 0u) << "the game's own names are not the game's to rename";
    EXPECT_EQ(rd32(names + 4 * 50), SCRATCH + 0x20);
    EXPECT_EQ(rd32(names + 4 * 254), SCRATCH + 0x20);
    EXPECT_EQ(rd32(names + 4 * 255), 0u);
    image_data_unplace(entry::report_key_names);
    const std::string stop = "image data: report_key_names is used, but where the game image keeps it is not known";
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::key_name_is_reserved>(ctx, SCRATCH); }), stop);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::key_name_set>(ctx, 60u, SCRATCH); }), stop);
}

TEST_F(QueryTest, EngineQueriesHostedSessions) {
    run_main([](CpuContext& ctx, u32 e) {
        QueryTest::hooks(ctx);
        engine_main(ctx, e);
    });
    EXPECT_EQ(fatal_message, "");
}

TEST_F(QueryTest, PendingLimitTimeOutsPrivateAddressAndForgedAnswers) {
    run_main([](CpuContext& ctx, u32 e) {
        QueryTest::hooks(ctx);
        pending_main(ctx, e);
    });
    EXPECT_EQ(fatal_message, "");
}

TEST_F(QueryTest, ReplyParsers) {
    run_main([](CpuContext& ctx, u32 e) {
        QueryTest::hooks(ctx);
        parser_main(ctx, e);
    });
    EXPECT_EQ(fatal_message, "");
}
}  // namespace query_test
