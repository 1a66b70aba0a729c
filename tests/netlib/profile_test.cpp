// The profile client against a scripted profile service (and a scripted player) on 127.0.0.1
// sockets, each on a port the system picks: the input pass over real receives, the login with
// its proofs and refusals, and a peer link's handshake and frames. The service's port of the
// login is the fixed one; the test's connect call sends that port to the scripted service's.
#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/libc/entries.h"
#include "game/netlib/netlib.h"
#include "game/netlib/profile.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/net/net_internal.h"
#include "tests/netlib/http_support.h"
#include "tests/netlib/profile_support.h"
#include "tests/support/fake_servers.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"

namespace profile_test {
namespace pc = profile_client;
namespace pl = peer_link;
constexpr u32 HANDLE = 0x09000000u, TEXT = 0x09001000u, DIGEST = 0x09002000u;
constexpr u32 CALLBACK = 0x09F00000u;
constexpr u16 SERVICE_PORT = 29900, QUERY_PORT = 29901;

const char* const kImports[] = {"sceNetInetInit",      "sceNetInetSocket",     "sceNetInetClose",       "sceNetInetConnect",
                                "sceNetInetSend",      "sceNetInetRecv",       "sceNetInetSelect",      "sceNetInetSetsockopt",
                                "sceNetInetGetsockopt", "sceNetInetGetErrno",  "sceNetInetShutdown",    "sceNetInetInetAddr",
                                "sceNetResolverCreate", "sceNetResolverStartNtoA", "sceNetResolverDelete", "sceKernelLibcTime",
                                "sceRtcGetCurrentTick"};
u16 g_service_port = 0;  // where connects to the service's fixed port go
u16 g_query_port = 0;    // where connects to the query service's fixed port go
u32 g_now = 1000;        // the calendar clock (seconds)
std::vector<std::string> g_events;  // "slot:word0:word1" per delivered callback

// The game's callbacks: the user data word names the slot or operation.
void callback_double(CpuContext& c, u32) {
    g_events.push_back(std::to_string(c.a2()) + ":" + std::to_string((i32)rd32(c.a1())) + ":" +
                       std::to_string((i32)rd32(c.a1() + 4)));
}

std::string host_read_until(int fd, const std::string& end) { return fake_server::read_until(fd, end, 8192); }
std::string host_message(int fd) { return host_read_until(fd, "\\final\\"); }

// The value after `key` up to the next backslash.
std::string value_of(const std::string& msg, const std::string& key) {
    const size_t at = msg.find(key);
    if (at == std::string::npos) return "<none>";
    const size_t from = at + key.size();
    return msg.substr(from, msg.find('\\', from) - from);
}

u32 inst() { return rd32(HANDLE); }
i32 state() { return get(inst(), pc::state); }

std::string md5_hex(CpuContext& ctx, const std::string& s) {
    profile_support::put_text(TEXT, s);
    gcall<entry::net_md5_buffer_hex>(ctx, TEXT, (u32)s.size(), DIGEST);
    char out[33] = {};
    guest_read_cstr(DIGEST, out, sizeof out);
    return out;
}

// One processing pass after letting the loopback traffic arrive.
u32 pass(CpuContext& ctx) {
    for (int i = 0; i < 5; ++i) net_wait_step();
    return gcall<entry::pc_think>(ctx, HANDLE, 0u);
}
// Passes until `done` holds (bounded by a count of passes, not by time).
template <typename F>
bool pass_until(CpuContext& ctx, F done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        pass(ctx);
    }
    return done();
}

// The client's next message to the scripted side: passes run until its bytes arrive.
std::string next_message(CpuContext& ctx, int fd, const std::string& end = "\\final\\") {
    pass_until(ctx, [fd] {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    });
    return host_read_until(fd, end);
}

void start_kernel_side(CpuContext& ctx) {
    sys_call(ctx, "sceNetInetInit");
    profile_support::install_texts();
    ASSERT_EQ(gcall<entry::pc_instance_create>(ctx, HANDLE, 11u, 22u), 0u);
    wr32(inst() + pc::callback_pair(0), CALLBACK);
    wr32(inst() + pc::callback_pair(0) + 4, 100);  // error events: "100:class:code"
    g_events.clear();
    profile_support::put_text(entry::net_base64_table_1, "[]_");
}

// ---- The input pass over a real socket ---------------------------------------------------------
void main_input(CpuContext& ctx, u32) {
    start_kernel_side(ctx);
    const int listener = fake_server::listen_loopback(g_service_port);
    // A connection made the way the login makes it, then marked logged in.
    const u32 s = sys_call(ctx, "sceNetInetSocket", {2, 1, 0});
    ASSERT_EQ(gcall<entry::net_socket_set_blocking>(ctx, s, 0u), 1u);
    GuestFrame frame(ctx, 16);
    guest_fill(frame.at(0), 0, 16);
    set(frame.at(0), net_sockaddr::family, (u8)2);
    set(frame.at(0), net_sockaddr::port, (u16)__builtin_bswap16(SERVICE_PORT));
    set(frame.at(0), net_sockaddr::addr_low, (u16)0x007F);
    set(frame.at(0), net_sockaddr::addr_high, (u16)0x0100);
    gcall<entry::net_connect>(ctx, s, frame.at(0), 16u);
    const int peer = fake_server::accept_peer(listener);
    ASSERT_GE(peer, 0);
    set(inst(), pc::socket, (i32)s);
    set(inst(), pc::state, pc::STATE_LOGGED_IN);
    set(inst(), pc::session_key, 9);
    wr32(inst() + pc::callback_pair(2), CALLBACK);
    wr32(inst() + pc::callback_pair(2) + 4, 2);

    // Two status messages and half a third in one send: two events, the half kept.
    fake_server::send_text(peer, "\\bm\\100\\f\\7\\msg\\|s|1|ss|here\\final\\\\bm\\100\\f\\8\\msg\\|s|2\\final\\\\bm\\100\\f\\9\\ms");
    ASSERT_TRUE(pass_until(ctx, [] { return g_events.size() == 2; }));
    EXPECT_EQ(g_events, (std::vector<std::string>{"2:7:1000", "2:8:1000"}));
    EXPECT_EQ(get(inst(), pc::list_count), 2);
    // The rest of the third, and a reply naming no operation (dropped).
    fake_server::send_text(peer, "g\\|s|3\\final\\\\ka\\\\id\\7\\final\\");
    ASSERT_TRUE(pass_until(ctx, [] { return g_events.size() == 3; }));
    EXPECT_EQ(g_events.back(), "2:9:1000");
    EXPECT_EQ(get(inst() + pc::recv_buf, text_buffer::length), 0);
    EXPECT_EQ(state(), pc::STATE_LOGGED_IN);

    // The service closes: code 7, the error event, idle after the pass.
    ::close(peer);
    ASSERT_TRUE(pass_until(ctx, [] { return state() == pc::STATE_IDLE; }));
    EXPECT_EQ(get(inst(), pc::last_error), 7);
    EXPECT_EQ(g_events.back(), "100:3:7");
    gcall<entry::pc_instance_destroy>(ctx, HANDLE);
    EXPECT_EQ(rd32(HANDLE), 0u);
    ::close(listener);
}

// ---- Login --------------------------------------------------------------------------------------
struct Login {
    const char *name = "Ann", *unique = "", *email = "Ann@Example.org", *password = "pw1", *identity = "",
               *alternative = "", *extra = nullptr;
    u32 new_user = 0;
};

// Starts a login (callback user data 200) and answers the connect; v0 of the start in `result`.
int login_start(CpuContext& ctx, int listener, const Login& l, u32& result) {
    const auto text = [&](u32 at, const char* s) {
        if (s == nullptr) return 0u;
        profile_support::put_text(at, s);
        return at;
    };
    result = gcall<entry::pc_login_start>(ctx, HANDLE, text(TEXT + 0x000, l.name), text(TEXT + 0x100, l.unique),
                                          text(TEXT + 0x200, l.email), text(TEXT + 0x300, l.password),
                                          text(TEXT + 0x400, l.identity), text(TEXT + 0x500, l.alternative),
                                          text(TEXT + 0x600, l.extra), l.new_user, 0u, CALLBACK, 200u);
    if (result != 0) return -1;
    const int peer = fake_server::accept_peer(listener);
    EXPECT_TRUE(pass_until(ctx, [] { return state() == pc::STATE_CONNECTED; }));
    return peer;
}

// The proof digest as the service computes it (first challenge, second challenge in that order).
std::string proof(CpuContext& ctx, const std::string& password, const std::string& user, const std::string& first,
                  const std::string& second) {
    const std::string d = md5_hex(ctx, password);
    return md5_hex(ctx, d + "|fixed-proof-text|" + user + "|" + first + "|" + second + "|" + d);
}

// The new-user scramble undone: the library's generator from the fixed seed, low bytes XOR-ed.
std::string unscramble(const std::string& b64) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string bytes;
    u32 acc = 0;
    int bits = 0;
    for (const char c : b64) {
        const size_t v = digits.find(c);
        const u32 six = v != std::string::npos ? (u32)v : c == '[' ? 62u : c == ']' ? 63u : 64u;
        if (six == 64u) break;
        acc = acc << 6 | six;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += (char)((acc >> bits) & 0xFF);
        }
    }
    u32 seed = 0x1234567u;
    for (char& ch : bytes) {
        seed = net_park_miller_step(seed);
        ch = (char)(ch ^ (char)(seed % 255u));
    }
    return bytes;
}

void main_login(CpuContext& ctx, u32) {
    start_kernel_side(ctx);
    const int listener = fake_server::listen_loopback(g_service_port);
    const std::string server = "SERVERCHALLENGE42";
    u32 r = 0;

    // Challenge, login message with the expected response, the service's proof, logged in.
    int peer = login_start(ctx, listener, Login{}, r);
    ASSERT_EQ(r, 0u);
    fake_server::send_text(peer, "\\ch1\\\\chal\\" + server + "\\id\\1\\final\\");
    std::string msg = next_message(ctx, peer);
    const std::string user = "Ann@@ann@example.org";
    const std::string client = value_of(msg, "\\chal\\");
    ASSERT_EQ(client.size(), 32u);
    EXPECT_EQ(client.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
    EXPECT_EQ(msg, "\\in\\\\chal\\" + client + "\\user\\Ann@@ann@example.org\\resp\\" + proof(ctx, "pw1", user, client, server) +
                       "\\nolisten\\1\\port\\0\\s1\\11\\game\\brassfall\\s2\\22\\rev\\3\\id\\1\\final\\");
    fake_server::send_text(peer, "\\ok1\\\\sk\\77\\uid\\5\\pid\\42\\un\\annie\\tk\\T1\\proof\\" + proof(ctx, "pw1", user, server, client) +
                        "\\id\\1\\final\\");
    ASSERT_TRUE(pass_until(ctx, [] { return state() == pc::STATE_LOGGED_IN; }));
    EXPECT_EQ(get(inst(), pc::session_key), 77);
    EXPECT_EQ(get(inst(), pc::profile_id), 42);
    ASSERT_EQ(g_events, (std::vector<std::string>{"200:0:42"}));
    // A second login while logged in is refused without touching the connection.
    EXPECT_EQ(login_start(ctx, listener, Login{}, r), -1);
    EXPECT_EQ(r, 2u);
    EXPECT_EQ(state(), pc::STATE_LOGGED_IN);
    gcall<entry::pc_disconnect>(ctx, HANDLE, 1u);
    EXPECT_EQ(host_message(peer), "\\lo\\77\\final\\");
    ::close(peer);
    EXPECT_EQ(state(), pc::STATE_DISCONNECTED);

    // From state 4 a login resets first. A wrong proof: 264, class 3, idle after the pass; the
    // operation's own callback hears the failure (3) after the error event.
    const struct {
        std::string proof_tail;  // after the correct digest ("X": a wrong digest)
        u32 end_state;
        std::vector<std::string> events;
    } proofs[] = {{"X", pc::STATE_IDLE, {"100:3:264", "200:3:0"}}, {"trailing", pc::STATE_LOGGED_IN, {"200:0:42"}}};
    for (const auto& p : proofs) {
        g_events.clear();
        peer = login_start(ctx, listener, Login{}, r);
        ASSERT_EQ(r, 0u);
        fake_server::send_text(peer, "\\ch1\\\\chal\\" + server + "\\id\\1\\final\\");
        msg = next_message(ctx, peer);
        const std::string c2 = value_of(msg, "\\chal\\");
        const std::string good = proof(ctx, "pw1", user, server, c2);
        fake_server::send_text(peer, "\\ok1\\\\sk\\1\\uid\\5\\pid\\42\\proof\\" + (p.proof_tail == "X" ? std::string(32, 'f') : good + p.proof_tail) +
                            "\\id\\1\\final\\");
        ASSERT_TRUE(pass_until(ctx, [&] { return !g_events.empty(); }));
        pass(ctx);
        EXPECT_EQ(state(), (i32)p.end_state) << p.proof_tail;
        EXPECT_EQ(g_events, p.events) << p.proof_tail;
        gcall<entry::pc_disconnect>(ctx, HANDLE, 0u);
        ::close(peer);
    }

    // A new user: the new-user message (password scrambled), the ids, then the login with them.
    // The identity text without an alternative password is ignored: the unique name is used.
    g_events.clear();
    Login nu;
    nu.new_user = 1;
    nu.unique = "annie";
    nu.identity = "token-only";
    nu.extra = "code-9";
    peer = login_start(ctx, listener, nu, r);
    ASSERT_EQ(r, 0u);
    fake_server::send_text(peer, "\\ch1\\\\chal\\" + server + "\\id\\1\\final\\");
    msg = next_message(ctx, peer);
    EXPECT_EQ(msg.rfind("\\new\\\\mail\\ann@example.org\\name\\Ann\\pwd\\", 0), 0u) << msg;
    EXPECT_EQ(unscramble(value_of(msg, "\\pwd\\")), "pw1");
    EXPECT_EQ(unscramble(value_of(msg, "\\xtra\\")), "code-9");
    EXPECT_NE(msg.find("\\s1\\11\\game\\brassfall\\s2\\22\\un\\annie\\xtra\\"), std::string::npos) << msg;
    fake_server::send_text(peer, "\\nu1\\\\uid\\6\\pid\\43\\id\\1\\final\\");
    msg = next_message(ctx, peer);
    const std::string c3 = value_of(msg, "\\chal\\");
    EXPECT_NE(msg.find("\\un\\annie\\uid\\6\\pid\\43\\resp\\" + proof(ctx, "pw1", "annie", c3, server)), std::string::npos) << msg;

    // Error 262 to that login clears the ids (and is a class-4 refusal).
    fake_server::send_text(peer, "\\error\\\\err\\262\\fatal\\\\errmsg\\gone\\id\\1\\final\\");
    ASSERT_TRUE(pass_until(ctx, [] { return state() == pc::STATE_IDLE; }));
    EXPECT_EQ(get(inst(), pc::last_error), 262);
    EXPECT_EQ(g_events, (std::vector<std::string>{"100:4:262", "200:4:0"}));
    ::close(peer);

    // Error 513 naming a profile: the failure record reports it.
    g_events.clear();
    peer = login_start(ctx, listener, Login{}, r);
    fake_server::send_text(peer, "\\error\\\\err\\513\\epid\\4711\\id\\1\\final\\");
    ASSERT_TRUE(pass_until(ctx, [] { return state() == pc::STATE_IDLE; }));
    EXPECT_EQ(g_events, (std::vector<std::string>{"100:4:513", "200:4:4711"}));
    ::close(peer);

    // Nothing listens: the connect fails with 263 (class 4), the login's record says 4.
    g_events.clear();
    ::close(listener);
    const u32 start = gcall<entry::pc_login_start>(ctx, HANDLE, TEXT, TEXT + 0x100, TEXT + 0x200, TEXT + 0x300, TEXT + 0x400,
                                                   TEXT + 0x500, 0u, 0u, 0u, CALLBACK, 200u);
    if (start == 0) {
        ASSERT_TRUE(pass_until(ctx, [] { return state() == pc::STATE_IDLE; }));
        EXPECT_EQ(g_events, (std::vector<std::string>{"100:4:263", "200:4:0"}));
    } else {
        ADD_FAILURE() << "the connect to a closed port failed at once: " << start;
    }
    gcall<entry::pc_instance_destroy>(ctx, HANDLE);
}

// ---- A peer link to a scripted player --------------------------------------------------------------
// A client logged in over a real connection to the scripted service (own id 42, name Ann).
int logged_in(CpuContext& ctx, int listener) {
    const u32 s = sys_call(ctx, "sceNetInetSocket", {2, 1, 0});
    gcall<entry::net_socket_set_blocking>(ctx, s, 0u);
    GuestFrame frame(ctx, 16);
    guest_fill(frame.at(0), 0, 16);
    set(frame.at(0), net_sockaddr::family, (u8)2);
    set(frame.at(0), net_sockaddr::port, (u16)__builtin_bswap16(SERVICE_PORT));
    set(frame.at(0), net_sockaddr::addr_low, (u16)0x007F);
    set(frame.at(0), net_sockaddr::addr_high, (u16)0x0100);
    gcall<entry::net_connect>(ctx, s, frame.at(0), 16u);
    const int peer = fake_server::accept_peer(listener);
    set(inst(), pc::socket, (i32)s);
    set(inst(), pc::state, pc::STATE_LOGGED_IN);
    set(inst(), pc::session_key, 9);
    set(inst(), pc::profile_id, 42);
    profile_support::put_text(inst() + pc::own_name, "Ann");
    return peer;
}

u32 first_link() { return get(inst(), pc::links); }
i32 link_state() { return first_link() == 0 ? 0 : get(first_link(), pl::state); }

void main_links(CpuContext& ctx, u32) {
    start_kernel_side(ctx);
    const int listener = fake_server::listen_loopback(g_service_port);
    const int service = logged_in(ctx, listener);
    ASSERT_GE(service, 0);
    u16 player_port = 0;
    const int player_listener = fake_server::listen_loopback(player_port);
    wr32(inst() + pc::callback_pair(3), CALLBACK);
    wr32(inst() + pc::callback_pair(3) + 4, 3);
    // The service announces player 50 at 127.0.0.1 and the scripted player's port.
    fake_server::send_text(service, "\\bm\\100\\f\\50\\msg\\|s|1|ip|2130706433|p|" + std::to_string(player_port) + "\\final\\");
    ASSERT_TRUE(pass_until(ctx, [] { return get(inst(), pc::list_count) == 1; }));
    profile_support::put_text(TEXT, "hi there");

    // No link and no signature: a new link asks the service for the player's profile (101).
    ASSERT_EQ(gcall<entry::pc_send_to_peer>(ctx, HANDLE, 50u, 1u, TEXT), 0u);
    EXPECT_EQ(link_state(), LINK_AWAIT_SIGNATURE);
    EXPECT_EQ(next_message(ctx, service), "\\getpi\\\\sk\\9\\pid\\50\\id\\2\\final\\");
    fake_server::send_text(service, "\\pi\\\\pid\\50\\sig\\SIG-ONE\\id\\2\\final\\");
    // The reply (102), the connect (103), the hello (104).
    int player = -1;
    ASSERT_TRUE(pass_until(ctx, [] { return link_state() >= LINK_CONNECTING; }));
    player = fake_server::accept_peer(player_listener);
    ASSERT_GE(player, 0);
    EXPECT_EQ(next_message(ctx, player, "\\end\\"), "\\hello\\\\from\\42\\nick\\Ann\\lsig\\SIG-ONE\\end\\");
    EXPECT_EQ(link_state(), LINK_HELLO);
    // Accepted (105): the queued frame goes out.
    fake_server::send_text(player, "\\okay\\\\end\\");
    EXPECT_EQ(next_message(ctx, player, std::string(1, '\0')), std::string("|t|1|n|8|end|\nhi there") + '\0');
    EXPECT_EQ(link_state(), LINK_ESTABLISHED);

    // Frames from the player: type 1 to slot 3; 102 answered with 103; an unknown type consumed.
    g_events.clear();
    fake_server::send_text(player, std::string("|t|1|n|5|end|\nhello") + '\0' + "|t|77|n|1|end|\nx" + '\0' + "|t|102|n|0|end|\n" + '\0');
    EXPECT_EQ(next_message(ctx, player, std::string(1, '\0')), std::string("|t|103|n|4|end|\npong") + '\0');
    EXPECT_EQ(g_events, (std::vector<std::string>{"3:50:1000"}));
    // Without a callback in slot 3 a message is dropped.
    wr32(inst() + pc::callback_pair(3), 0);
    fake_server::send_text(player, std::string("|t|1|n|2|end|\nyo") + '\0' + "|t|102|n|0|end|\n" + '\0');
    EXPECT_EQ(next_message(ctx, player, std::string(1, '\0')), std::string("|t|103|n|4|end|\npong") + '\0');
    EXPECT_EQ(g_events.size(), 1u);
    // A hostile length removes the link.
    fake_server::send_text(player, std::string("|t|1|n|-1|end|\nzz") + '\0');
    ASSERT_TRUE(pass_until(ctx, [] { return first_link() == 0; }));
    ::close(player);

    // Rejected twice: the first rejection asks for a new signature on a fresh connection, the
    // second ends the link with the exhausted-retries text.
    profile_support::put_text(TEXT, "again");
    ASSERT_EQ(gcall<entry::pc_send_to_peer>(ctx, HANDLE, 50u, 1u, TEXT), 0u);
    EXPECT_EQ(next_message(ctx, service), "\\getpi\\\\sk\\9\\pid\\50\\id\\3\\final\\");
    for (int round = 0; round < 2; ++round) {
        fake_server::send_text(service, "\\pi\\\\pid\\50\\sig\\SIG-" + std::to_string(round) + "\\id\\" + std::to_string(3 + round) + "\\final\\");
        ASSERT_TRUE(pass_until(ctx, [] { return link_state() >= LINK_CONNECTING; }));
        player = fake_server::accept_peer(player_listener);
        EXPECT_EQ(next_message(ctx, player, "\\end\\"), "\\hello\\\\from\\42\\nick\\Ann\\lsig\\SIG-" + std::to_string(round) + "\\end\\");
        fake_server::send_text(player, "\\nokay\\\\end\\");
        if (round == 0) {
            EXPECT_EQ(next_message(ctx, service), "\\getpi\\\\sk\\9\\pid\\50\\id\\4\\final\\");
            EXPECT_EQ(link_state(), LINK_AWAIT_SIGNATURE);
            char c;
            EXPECT_EQ(::recv(player, &c, 1, 0), 0) << "the rejected connection is closed";
        } else {
            ASSERT_TRUE(pass_until(ctx, [] { return first_link() == 0; }));
            char text[64];
            guest_read_cstr(inst() + pc::error_text, text, sizeof text);
            EXPECT_STREQ(text, "no retries left");
            // The queued message still reaches the player, through the service.
            EXPECT_EQ(next_message(ctx, service), "\\bm\\1\\sk\\9\\t\\50\\msg\\again\\final\\");
        }
        ::close(player);
    }
    gcall<entry::pc_instance_destroy>(ctx, HANDLE);
    ::close(service);
    ::close(player_listener);
    ::close(listener);
}

// ---- The game's interface, as the network layer drives it ----------------------------------------
void main_api(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    profile_support::install_texts();
    profile_support::put_text(entry::net_base64_table_1, "[]_");
    g_events.clear();
    entry::net_avail_status.set(1);
    ASSERT_EQ(gcall<entry::pc_create>(ctx, HANDLE, 11u, 22u), 0u);
    EXPECT_EQ(gcall<entry::pc_option_off>(ctx, HANDLE, 256u), 0u);
    for (const u32 slot : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
        EXPECT_EQ(gcall<entry::pc_set_callback>(ctx, HANDLE, slot, CALLBACK, 100u + slot), 0u);
    }
    const int listener = fake_server::listen_loopback(g_service_port);
    const int query_listener = fake_server::listen_loopback(g_query_port);

    // Login with name, e-mail and password.
    profile_support::put_text(TEXT, "Ann");
    profile_support::put_text(TEXT + 0x40, "Ann@Example.org");
    profile_support::put_text(TEXT + 0x80, "pw1");
    ASSERT_EQ(gcall<entry::pc_login>(ctx, HANDLE, TEXT, TEXT + 0x40, TEXT + 0x80, 0u, 0u, CALLBACK, 200u), 0u);
    const int peer = fake_server::accept_peer(listener);
    ASSERT_GE(peer, 0);
    const std::string server = "SERVERCHALLENGE42", user = "Ann@@ann@example.org";
    fake_server::send_text(peer, "\\ch1\\\\chal\\" + server + "\\id\\1\\final\\");
    const std::string login = next_message(ctx, peer);
    const std::string client = value_of(login, "\\chal\\");
    fake_server::send_text(peer, "\\ok1\\\\sk\\77\\uid\\5\\pid\\42\\proof\\" + proof(ctx, "pw1", user, server, client) + "\\id\\1\\final\\");
    ASSERT_TRUE(pass_until(ctx, [] { return state() == pc::STATE_LOGGED_IN; }));
    EXPECT_EQ(g_events, (std::vector<std::string>{"200:0:42"}));

    // The own list comes from the query service, on a second socket.
    g_events.clear();
    ASSERT_EQ(gcall<entry::pc_query_list>(ctx, HANDLE, 0u, CALLBACK, 300u), 0u);
    const int query = fake_server::accept_peer(query_listener);
    ASSERT_GE(query, 0);
    EXPECT_EQ(next_message(ctx, query), "\\others\\\\sk\\77\\pid\\42\\ns\\22\\game\\brassfall\\final\\");
    fake_server::send_text(query, "\\otherslist\\\\o\\5\\nick\\x\\oldone\\\\final\\");
    ASSERT_TRUE(pass_until(ctx, [] { return !g_events.empty(); }));
    EXPECT_EQ(g_events, (std::vector<std::string>{"300:0:1"}));
    EXPECT_EQ(get(inst(), pc::query_conns), 0);
    char closed;
    EXPECT_EQ(::recv(query, &closed, 1, 0), 0);  // the query's connection is closed

    // Status and a message go over the main connection.
    profile_support::put_text(TEXT, "Playing");
    profile_support::put_text(TEXT + 0x40, "Level 2");
    EXPECT_EQ(gcall<entry::pc_set_status>(ctx, HANDLE, 1u, TEXT, TEXT + 0x40), 0u);
    EXPECT_EQ(next_message(ctx, peer), "\\status\\1\\sk\\77\\statstring\\Playing\\locstring\\Level 2\\final\\");
    profile_support::put_text(TEXT, "hi\\there");
    EXPECT_EQ(gcall<entry::pc_send_message>(ctx, HANDLE, 50u, TEXT), 0u);
    EXPECT_EQ(next_message(ctx, peer), "\\bm\\1\\sk\\77\\t\\50\\msg\\hi/there\\final\\");

    gcall<entry::pc_logout>(ctx, HANDLE);
    EXPECT_EQ(host_message(peer), "\\lo\\77\\final\\");
    EXPECT_EQ(state(), pc::STATE_IDLE);
    EXPECT_EQ(gcall<entry::pc_destroy>(ctx, HANDLE), 0u);
    EXPECT_EQ(rd32(HANDLE), 0u);
    ::close(query);
    ::close(peer);
    ::close(query_listener);
    ::close(listener);
}

class ProfileTest : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        install_more_stubs("ProfileTest", kImports);
        net_register();
        fake_server::clear_redirects();
        fake_server::redirect_connects(SERVICE_PORT, &g_service_port);
        fake_server::redirect_connects(QUERY_PORT, &g_query_port);
        hle_register_name("sceNetInetConnect", fake_server::connect_redirected);
        hle_register_name("sceKernelLibcTime", [](CpuContext& c) { c.v0() = g_now; });
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {  // a clock that moves 1 ms per reading
            static u64 us = 5000000;
            us += 1000;
            wr32(c.a0(), (u32)us);
            wr32(c.a0() + 4, (u32)(us >> 32));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        http_support::install(*this);
        register_double(CALLBACK, callback_double);
    }

public:
    // The library's memory hooks are its user's code: the test's hooks (the shared bump storage,
    // every live block known, a chosen call that fails) take the place of the defaults through
    // the library's own setter; the aligned one stays the default.
    static constexpr u32 HOOK_ALLOC = test_entry(40), HOOK_FREE = test_entry(41), HOOK_REALLOC = test_entry(42);
    void stand_in_heap(GuestFn a, GuestFn f, GuestFn r) {
        register_double(HOOK_ALLOC, a);
        register_double(HOOK_FREE, f);
        register_double(HOOK_REALLOC, r);
        gcall<entry::net_set_mem_hooks>(ctx, HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC,
                                        guest_entry_address(entry::net_default_alloc_aligned));
    }
};

TEST_F(ProfileTest, ServiceInputOverLoopback) {
    run_main(main_input);
    EXPECT_EQ(fatal_message, "");
}
TEST_F(ProfileTest, LoginAgainstAScriptedService) {
    run_main(main_login);
    EXPECT_EQ(fatal_message, "");
}
TEST_F(ProfileTest, GameInterfaceEndToEnd) {
    run_main(main_api);
    EXPECT_EQ(fatal_message, "");
}
TEST_F(ProfileTest, PeerLinkToAScriptedPlayer) {
    run_main(main_links);
    EXPECT_EQ(fatal_message, "");
}
}  // namespace profile_test
