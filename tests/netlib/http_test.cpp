// The HTTP client over real loopback TCP: the transport's receive, throttle, ordered sends,
// flush and peer close; requests driven by the processing step through the request steps (the
// request text for a table of URLs, a table of responses, redirects, hostile and silent
// servers, bodies cut by a close, header names in any case); uploads and the public operations
// (a connect refused with 116, the throttle's receive buffer, cancelling, a blocking start); the
// front end's downloads over it, cut by the server or cancelled; and
// HTTPS requests against a small SSL 3.0 server written here, trusted through the configured
// root (redirects that stay secure, and one to a plain target refused).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include "game/netlib/containers.h"
#include "game/netlib/crypto.h"
#include "game/netlib/netlib.h"
#include "game/netlayer/online/entries.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/net/net_internal.h"
#include "tests/netlib/cert_fixture.h"
#include "tests/netlib/http_support.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"

namespace http_test {
using namespace http_support;
namespace hc = http_conn;
namespace nb = net_buffer;

constexpr u32 DATA = 0x09000000u;
constexpr u32 SA = DATA + 0x100, LEN = DATA + 0x180, TEXT = DATA + 0x200, BUF = DATA + 0x1000;
constexpr u32 COMPLETED_CB = 0x09F80000u;

const char* const kImports[] = {"sceNetInetInit",       "sceNetInetSocket", "sceNetInetClose",    "sceNetInetConnect",
                                "sceNetInetSend",       "sceNetInetRecv",   "sceNetInetSelect",   "sceNetInetSetsockopt",
                                "sceNetInetGetsockopt", "sceNetInetGetErrno", "sceNetInetShutdown", "sceRtcGetCurrentTick",
                                "sceNetInetInetAddr",   "sceNetResolverCreate", "sceNetResolverStartNtoA",
                                "sceNetResolverDelete", "sceKernelRotateThreadReadyQueue"};

std::atomic<u64> g_ms{0};
HleHandler g_real_send = nullptr;
u32 g_split = 0, g_send_calls = 0;
u16 g_port = 0;
std::vector<std::string> g_events;

// The socket layer's send, taking at most g_split bytes once when it is set.
void split_send(CpuContext& c) {
    ++g_send_calls;
    if (g_split != 0) {
        c.a2() = std::min(c.a2(), g_split);
        g_split = 0;
    }
    g_real_send(c);
}

// ---- Host side --------------------------------------------------------------------------------------------
struct Listener {
    int fd = -1;
    u16 port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(fd, 8);
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~Listener() { ::close(fd); }
    // The next connection (a bounded wait).
    int accept() const {
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0) ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return peer;
    }
};

void host_send(int fd, const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }

std::string host_recv(int fd, size_t n) {
    std::string s(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t k = ::recv(fd, &s[got], n - got, 0);
        if (k <= 0) break;
        got += (size_t)k;
    }
    s.resize(got);
    return s;
}

// ---- Guest side -------------------------------------------------------------------------------------------
// A non-blocking guest socket connected to the host listener at `port`.
u32 guest_connect(CpuContext& ctx, u16 port) {
    const u32 s = sys_call(ctx, "sceNetInetSocket", {2, 1, 0});
    const u8 rec[16] = {16, 2, (u8)(port >> 8), (u8)port, 127, 0, 0, 1};
    guest_write_bytes(SA, rec, 16);
    EXPECT_EQ(sys_call(ctx, "sceNetInetConnect", {s, SA, 16}), 0u);
    EXPECT_EQ(gcall<entry::net_socket_set_blocking>(ctx, s, 0u), 1u);
    return s;
}

// Waits (bounded) until the guest socket has something to read.
void wait_readable(CpuContext& ctx, u32 s) {
    for (int i = 0; i < 5000 && gcall<entry::net_socket_readable>(ctx, s) == 0; ++i) net_wait_step();
    EXPECT_EQ(gcall<entry::net_socket_readable>(ctx, s), 1u) << "nothing arrived";
}

void put_bytes_guest(u32 at, const char* text) { guest_write_bytes(at, text, (u32)std::strlen(text) + 1u); }

std::string text_at(u32 at) {
    char b[256];
    guest_read_cstr(at, b, sizeof b);
    return b;
}

u32 recv_raw(CpuContext& ctx, u32 c, u32 size) {
    wr32(LEN, size);
    return gcall<entry::http_conn_recv_raw>(ctx, c, BUF, LEN);
}

class HttpTest : public KernelFixture {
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

protected:
    void SetUp() override {
        KernelFixture::SetUp();
        install_more_stubs("HttpTest", kImports);
        net_register();
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            const u64 us = g_ms.load() * 1000u;
            wr32(c.a0(), (u32)us);
            wr32(c.a0() + 4, (u32)(us >> 32));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        g_real_send = hle_stub_handler((u32)hle_stub_index_by_nid(psp_nid("sceNetInetSend")));
        hle_register_name("sceNetInetSend", split_send);
        hle_resolve_stubs();
        install(*this);
        g_ms = 100000;
        g_split = g_send_calls = 0;
        g_events.clear();
    }
};

// ---- Transport ----------------------------------------------------------------------------------------------
void main_transport(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    Listener listener;
    const u32 c = gcall<entry::http_conn_new>(ctx);
    ASSERT_NE(c, 0u);
    const u32 s = guest_connect(ctx, listener.port);
    set(c, hc::socket, (i32)s);
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);

    // Nothing there yet; then 1500 bytes: a receive of 1024 takes 1023 and ends them with a zero.
    EXPECT_EQ(recv_raw(ctx, c, 1024), 1u);
    std::string sent(1500, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = (char)('a' + i % 26);
    host_send(peer, sent);
    wait_readable(ctx, s);
    EXPECT_EQ(recv_raw(ctx, c, 1024), 0u);
    EXPECT_EQ(rd32(LEN), 1023u);
    EXPECT_EQ(rd8(BUF + 1023), 0u);
    EXPECT_EQ(rd8(BUF + 1022), (u8)sent[1022]);

    // The throttle: 125 bytes per 250 ms of the library's clock.
    set(c, hc::throttle, 1u);
    const struct {
        u64 at;
        u32 result, length;
    } steps[] = {{100000, 0, 125}, {100100, 1, 7}, {100249, 1, 7}, {100250, 0, 125}, {100400, 1, 7}, {100500, 0, 125}};
    for (const auto& k : steps) {
        g_ms = k.at;
        wr32(LEN, 1024);
        if (k.result == 1) wr32(LEN, 7);
        const u32 r = gcall<entry::http_conn_recv_raw>(ctx, c, BUF, LEN);
        EXPECT_EQ(r, k.result) << k.at;
        EXPECT_EQ(rd32(LEN), k.length) << k.at;
    }
    set(c, hc::throttle, 0u);
    EXPECT_EQ(recv_raw(ctx, c, 1024), 0u);
    EXPECT_EQ(rd32(LEN), 1500u - 1023u - 375u);
    EXPECT_EQ(recv_raw(ctx, c, 1024), 1u) << "drained";

    // Ordered sends: 4 of 10 bytes go, 6 wait; 5 more queue behind them without a socket call.
    put_bytes_guest(TEXT, "0123456789abcde");
    g_split = 4;
    EXPECT_EQ(gcall<entry::http_conn_send>(ctx, c, TEXT, 10u), 2u);
    const u32 calls = g_send_calls;
    EXPECT_EQ(gcall<entry::http_conn_send>(ctx, c, TEXT + 10, 5u), 2u);
    EXPECT_EQ(g_send_calls, calls);
    EXPECT_EQ(buffer_text(c + hc::send_buf), "456789abcde");
    EXPECT_EQ(gcall<entry::http_conn_flush>(ctx, c), 1u);
    EXPECT_EQ(get(c + hc::send_buf, nb::pos), 11);
    EXPECT_EQ(host_recv(peer, 15), "0123456789abcde");
    gcall<entry::net_buffer_reset>(ctx, c + hc::send_buf);
    EXPECT_EQ(gcall<entry::http_conn_send>(ctx, c, TEXT, 3u), 1u) << "an empty queue sends at once";
    EXPECT_EQ(host_recv(peer, 3), "012");

    // The peer closes: 2, marked closed, no result.
    ::close(peer);
    wait_readable(ctx, s);
    EXPECT_EQ(recv_raw(ctx, c, 1024), 2u);
    EXPECT_EQ(get(c, hc::socket_closed), 1u);
    EXPECT_EQ(get(c, hc::result), 0);
    EXPECT_EQ(get(c, hc::completed), 0u);
    gcall<entry::http_conn_free>(ctx, c);

    // A socket that takes nothing more (the peer reads nothing): a flush sends nothing and is no
    // failure.
    const u32 d = gcall<entry::http_conn_new>(ctx);
    const u32 t = guest_connect(ctx, listener.port);
    set(d, hc::socket, (i32)t);
    const int silent = listener.accept();
    ASSERT_GE(silent, 0);
    const int small = 4096;
    ::setsockopt(silent, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    gcall<entry::net_socket_set_send_buffer>(ctx, t, 4096u);
    guest_fill(BUF, 'z', 0x10000);
    i32 n = 1;
    for (int i = 0; i < 2000 && n > 0; ++i) n = (i32)gcall<entry::http_conn_send_raw>(ctx, d, BUF, 0x10000u);
    ASSERT_EQ(n, 0) << "the socket never filled";
    ASSERT_EQ(gcall<entry::net_buffer_append>(ctx, d + hc::send_buf, TEXT, 10u), 1u);
    EXPECT_EQ(gcall<entry::http_conn_flush>(ctx, d), 1u);
    EXPECT_EQ(get(d + hc::send_buf, nb::pos), 0);
    EXPECT_EQ(get(d, hc::result), 0);
    EXPECT_EQ(get(d, hc::completed), 0u);
    gcall<entry::http_conn_free>(ctx, d);
    ::close(silent);
}
TEST_F(HttpTest, TransportReceivesThrottlesAndSendsInOrder) {
    run_main(main_transport);
    EXPECT_EQ(fatal_message, "");
}

// ---- Requests through the request steps --------------------------------------------------------------------
// A request to the test's listener runs through the real steps; the host side answers with the
// scripted replies of each case.
void completed_cb(CpuContext& c, u32) {
    std::string body;
    if (c.a2() != 0)
        for (u32 i = 0; i < std::min(c.a3(), 256u); ++i) body.push_back((char)rd8(c.a2() + i));
    g_events.push_back("done " + std::to_string((i32)c.a1()) + " " + body);
    c.v0() = 1;
}

std::string with_port(std::string s, u16 port) {
    for (size_t at; (at = s.find("{port}")) != std::string::npos;) s.replace(at, 6, std::to_string(port));
    return s;
}

// A request for `url` with a body buffer the library grows, as a start of a retrieval sets it up.
u32 start_request(CpuContext& ctx, const std::string& url, const char* extra = nullptr) {
    const u32 c = gcall<entry::http_conn_new>(ctx);
    set(c, hc::url, heap_text(url));
    if (extra != nullptr) set(c, hc::extra_headers, heap_text(extra));
    set(c, hc::completed_cb, COMPLETED_CB);
    EXPECT_EQ(gcall<entry::net_buffer_init>(ctx, c, c + hc::body_buf, 2048u, 4096u), 1u);
    return c;
}

u32 process(CpuContext& ctx, u32 c) { return gcall<entry::http_conn_process>(ctx, c); }

// Runs the request until it waits for the answer (bounded); v0 of the last step.
u32 run_to_wait(CpuContext& ctx, u32 c) {
    u32 ended = 0;
    for (int i = 0; i < 5000 && ended == 0 && get(c, hc::state) != hc::STATE_WAIT; ++i) {
        ended = process(ctx, c);
        if (ended == 0 && get(c, hc::state) != hc::STATE_WAIT) net_wait_step();
    }
    return ended;
}

// The request text up to its empty line.
std::string take_request(int peer) {
    std::string text;
    while (text.find("\r\n\r\n") == std::string::npos) {
        const std::string b = host_recv(peer, 1);
        if (b.empty()) break;
        text += b;
    }
    return text;
}

// Runs processing steps until the request ends (bounded); whether it did.
bool run_to_end(CpuContext& ctx, u32 c) {
    for (int i = 0; i < 5000; ++i) {
        if (process(ctx, c) != 0) return true;
        net_wait_step();
    }
    return false;
}

std::string standard_request(const std::string& path, const std::string& host_line) {
    return "GET " + path + " HTTP/1.1\r\n" + host_line + "User-Agent: Ondrel\r\nConnection: close\r\n\r\n";
}

void main_request_text(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    Listener l;
    const struct {
        const char* url;
        const char* extra;
        bool port_80;  // sent as to port 80 over a socket the test connects
        const char* expected;
    } cases[] = {
        {"http://127.0.0.1:{port}", nullptr, false,
         "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUser-Agent: Ondrel\r\nConnection: close\r\n\r\n"},
        {"http://127.0.0.1:{port}/a b/c", nullptr, false,
         "GET /a+b/c HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUser-Agent: Ondrel\r\nConnection: close\r\n\r\n"},
        {"http://127.0.0.1:{port}/q", "User-Agent: Test\r\nX-A: 1\r\n", false,
         "GET /q HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\nUser-Agent: Test\r\nX-A: 1\r\n\r\n"},
        {"http://127.0.0.1:80/x", nullptr, true,
         "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Ondrel\r\nConnection: close\r\n\r\n"},
        {"http://127.0.0.1", nullptr, true,
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Ondrel\r\nConnection: close\r\n\r\n"},
    };
    for (const auto& k : cases) {
        g_events.clear();
        const u32 c = start_request(ctx, with_port(k.url, l.port), k.extra);
        if (k.port_80) {
            ASSERT_EQ(gcall<entry::http_url_parse>(ctx, c), 1u) << k.url;
            EXPECT_EQ(get(c, hc::port), 80) << k.url;
            set(c, hc::socket, (i32)guest_connect(ctx, l.port));
            set(c, hc::state, hc::STATE_SEND_REQUEST);
        }
        EXPECT_EQ(run_to_wait(ctx, c), 0u) << k.url;
        EXPECT_EQ(get(c, hc::state), hc::STATE_WAIT) << k.url;
        const int peer = l.accept();
        ASSERT_GE(peer, 0);
        EXPECT_EQ(take_request(peer), with_port(k.expected, l.port)) << k.url;
        ::close(peer);
        gcall<entry::http_conn_free>(ctx, c);
    }

    // URLs that cannot be split, and an address nothing can be connected to.
    const struct {
        const char* url;
        i32 result;
    } failing[] = {{"http://127.0.0.1:", 3}, {"http://127.0.0.1:0/x", 3}, {"ftp://127.0.0.1/", 3}, {"http://255.255.255.255/", 4}};
    for (const auto& k : failing) {
        g_events.clear();
        const u32 c = start_request(ctx, k.url);
        EXPECT_TRUE(run_to_end(ctx, c)) << k.url;
        EXPECT_EQ(g_events, (std::vector<std::string>{"done " + std::to_string(k.result) + " "})) << k.url;
    }
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
}

TEST_F(HttpTest, RequestStepsSplitTheUrlAndComposeTheRequestText) {
    register_double(COMPLETED_CB, completed_cb);
    run_main(main_request_text);
    EXPECT_EQ(fatal_message, "");
}

void main_responses(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    Listener l;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // When the server closes: never, with its last reply (before the step that reads it), or
    // after the steps that read its replies.
    enum Close { OPEN, AT_ONCE, LATE };
    const struct {
        const char* name;
        std::vector<std::string> replies;  // each arrives before one processing step
        Close close;
        bool at_once;                      // the request ends in the step after the last reply
        std::string expected;
    } cases[] = {
        {"whole answer in one receive", {ok + "Content-Length: 5\r\n\r\nhello"}, OPEN, true, "done 0 hello"},
        {"length 0", {ok + "Content-Length: 0\r\n\r\n"}, OPEN, true, "done 0 "},
        {"status line in two sends", {"HTTP/1.0 404 Not", " Found\r\nContent-Length: 0\r\n\r\n"}, OPEN, true, "done 11 "},
        {"zero byte inside the status line", {std::string("HTTP/1.0 200 OK\0junk\r\nContent-Length: 1\r\n\r\nz", 44)}, OPEN,
         true, "done 0 z"},
        {"length at the limit", {ok + "Content-Length: 16777216\r\n\r\n"}, OPEN, true, "done 16 "},
        {"length one digit shorter, then a close", {ok + "Content-Length: 1677721\r\n\r\nabc"}, LATE, false, "done 15 abc"},
        {"interim and final in one receive", {"HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok"}, OPEN, false,
         "done 0 ok"},
        {"chunks split between data and line end", {chunked + "5\r\nhello\r\n6\r\n wor", "ld", "\r\n0\r\n\r\n"}, OPEN, true,
         "done 0 hello world"},
        {"chunk line over ten characters", {chunked + "00000000005\r\nhello\r\n"}, OPEN, true, "done 0 "},
        {"chunk size with the top bit", {chunked + "80000000\r\nxx"}, OPEN, true, "done 7 "},
        {"chunk size above the body limit", {chunked + "1000001\r\nxx"}, OPEN, true, "done 7 "},
        {"no length: ends on close", {"HTTP/1.0 200 OK\r\n\r\nab", "c"}, LATE, false, "done 0 abc"},
        {"bytes beyond the length", {ok + "Content-Length: 2\r\n\r\nabcd"}, LATE, false, "done 0 abcd"},
        {"closed inside the header block", {ok + "Content-Le"}, LATE, false, "done 7 "},
        {"401", {"HTTP/1.1 401 No\r\nContent-Length: 0\r\n\r\n"}, OPEN, true, "done 9 "},
        {"403", {"HTTP/1.1 403 No\r\nContent-Length: 0\r\n\r\n"}, OPEN, true, "done 10 "},
        {"404", {"HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n"}, OPEN, true, "done 11 "},
        {"410", {"HTTP/1.1 410 No\r\nContent-Length: 0\r\n\r\n"}, OPEN, true, "done 11 "},
        {"418", {"HTTP/1.1 418 No\r\nContent-Length: 0\r\n\r\n"}, OPEN, true, "done 8 "},
        {"503", {"HTTP/1.1 503 No\r\nContent-Length: 0\r\n\r\n"}, OPEN, true, "done 12 "},
        {"status 600", {"HTTP/1.1 600 No\r\n\r\n"}, OPEN, true, "done 7 "},
        // A close before the body is whole: the cut result, with the bytes that came.
        {"length cut, closed at once", {ok + "Content-Length: 100\r\n\r\n123456789"}, AT_ONCE, false, "done 15 123456789"},
        {"length cut, closed later", {ok + "Content-Length: 100\r\n\r\n123456789"}, LATE, false, "done 15 123456789"},
        {"length cut in a second send, closed at once", {ok + "Content-Length: 100\r\n\r\n1234", "56789"}, AT_ONCE, false,
         "done 15 123456789"},
        {"closed right after the headers", {ok + "Content-Length: 100\r\n\r\n"}, AT_ONCE, false, "done 15 "},
        {"closed after the headers, later", {ok + "Content-Length: 100\r\n\r\n"}, LATE, false, "done 15 "},
        {"chunked, cut inside a chunk", {chunked + "a\r\nhello"}, AT_ONCE, false, "done 15 hello"},
        {"chunked, cut inside a chunk, later", {chunked + "a\r\nhello"}, LATE, false, "done 15 hello"},
        {"chunked, cut before the last chunk", {chunked + "5\r\nhello\r\n"}, AT_ONCE, false, "done 15 hello"},
        {"chunked, cut before the last chunk, later", {chunked + "5\r\nhello\r\n"}, LATE, false, "done 15 hello"},
        {"chunked, closed right after the headers", {chunked}, AT_ONCE, false, "done 15 "},
        {"chunked, the last chunk read, then closed", {chunked + "5\r\nhello\r\n0\r\n"}, AT_ONCE, false, "done 0 hello"},
        {"chunked and whole, closed at once", {chunked + "5\r\nhello\r\n0\r\n\r\n"}, AT_ONCE, false, "done 0 hello"},
        {"no length, closed at once", {"HTTP/1.0 200 OK\r\n\r\nabc"}, AT_ONCE, false, "done 0 abc"},
        {"the whole length, closed at once", {ok + "Content-Length: 5\r\n\r\nhello"}, AT_ONCE, false, "done 0 hello"},
        // Header names (and the coding's name) in any case.
        {"content-length in lower case", {ok + "content-length: 5\r\n\r\nhello"}, OPEN, true, "done 0 hello"},
        {"CONTENT-LENGTH in capitals, cut", {ok + "CONTENT-LENGTH: 9\r\n\r\nabc"}, AT_ONCE, false, "done 15 abc"},
        {"transfer-encoding in lower case", {ok + "transfer-encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, OPEN, true,
         "done 0 abc"},
    };
    for (const auto& k : cases) {
        g_events.clear();
        const u32 c = start_request(ctx, with_port("http://127.0.0.1:{port}/", l.port));
        ASSERT_EQ(run_to_wait(ctx, c), 0u);
        const int peer = l.accept();
        ASSERT_GE(peer, 0);
        take_request(peer);
        u32 ended = 0;
        for (size_t i = 0; i < k.replies.size(); ++i) {
            ASSERT_EQ(ended, 0u) << k.name;
            host_send(peer, k.replies[i]);
            if (k.close == AT_ONCE && i + 1 == k.replies.size()) ::close(peer);
            wait_readable(ctx, (u32)get(c, hc::socket));
            ended = process(ctx, c);
        }
        if (k.at_once) {
            EXPECT_EQ(ended, 1u) << k.name;
        }
        if (k.close == LATE) ::close(peer);
        if (ended == 0) {
            EXPECT_TRUE(run_to_end(ctx, c)) << k.name;
        }
        EXPECT_EQ(g_events, (std::vector<std::string>{k.expected})) << k.name;
        if (k.close == OPEN) ::close(peer);
    }
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
}

TEST_F(HttpTest, ResponsesEndWithTheirBodyOrTheirResult) {
    register_double(COMPLETED_CB, completed_cb);
    run_main(main_responses);
    EXPECT_EQ(fatal_message, "");
}

void main_redirects_and_hostile(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    Listener l;
    const std::string url = with_port("http://127.0.0.1:{port}/", l.port);

    // A relative target becomes host, port and target; the request goes there.
    u32 c = start_request(ctx, url);
    ASSERT_EQ(run_to_wait(ctx, c), 0u);
    int peer = l.accept();
    take_request(peer);
    host_send(peer, "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n");
    wait_readable(ctx, (u32)get(c, hc::socket));
    EXPECT_EQ(process(ctx, c), 0u);
    EXPECT_EQ(text_at(get(c, hc::url)), url + "x");
    ::close(peer);
    ASSERT_EQ(run_to_wait(ctx, c), 0u);
    peer = l.accept();
    EXPECT_EQ(take_request(peer), standard_request("/x", with_port("Host: 127.0.0.1:{port}\r\n", l.port)));
    host_send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    wait_readable(ctx, (u32)get(c, hc::socket));
    EXPECT_EQ(process(ctx, c), 1u);
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 0 hi"}));
    ::close(peer);

    // The count is checked before it is raised: eleven redirects are followed, the twelfth
    // fails.
    g_events.clear();
    c = start_request(ctx, url);
    for (int n = 0; n <= 11; ++n) {
        ASSERT_EQ(run_to_wait(ctx, c), 0u) << n;
        peer = l.accept();
        take_request(peer);
        host_send(peer, "HTTP/1.1 301 Moved\r\nLocation: " + url + "\r\n\r\n");
        wait_readable(ctx, (u32)get(c, hc::socket));
        const u32 ended = process(ctx, c);
        ::close(peer);
        EXPECT_EQ(ended, n == 11 ? 1u : 0u) << n;
        if (ended != 0) break;
    }
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 11 "}));

    // Header lines that never end: a bad response once the block passes 64 KB.
    g_events.clear();
    c = start_request(ctx, url);
    ASSERT_EQ(run_to_wait(ctx, c), 0u);
    peer = l.accept();
    take_request(peer);
    host_send(peer, "HTTP/1.1 200 OK\r\n");
    const std::string line = "X-Pad: " + std::string(4000, 'p') + "\r\n";
    u32 ended = 0;
    int lines = 0;
    for (; lines < 40 && ended == 0; ++lines) {
        host_send(peer, line);
        wait_readable(ctx, (u32)get(c, hc::socket));
        ended = process(ctx, c);
    }
    EXPECT_EQ(ended, 1u);
    EXPECT_GE(lines * (int)line.size(), 65536);
    EXPECT_LE(lines * (int)line.size(), 65536 + 2 * (int)line.size());
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 7 "}));
    ::close(peer);

    // A server that takes the request and never answers: a bad response at the deadline.
    g_events.clear();
    c = start_request(ctx, url);
    ASSERT_EQ(run_to_wait(ctx, c), 0u);
    peer = l.accept();
    take_request(peer);
    const u64 t0 = g_ms;
    g_ms = t0 + hc::IDLE_LIMIT_MS - 1;
    EXPECT_EQ(process(ctx, c), 0u);
    g_ms = t0 + hc::IDLE_LIMIT_MS;
    EXPECT_EQ(process(ctx, c), 1u);
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 7 "}));
    ::close(peer);
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
}

TEST_F(HttpTest, RedirectsAndHostileServersEndWithAResult) {
    register_double(COMPLETED_CB, completed_cb);
    run_main(main_redirects_and_hostile);
    EXPECT_EQ(fatal_message, "");
}

// ---- Uploads and the public operations over loopback ------------------------------------------------------
constexpr u32 FORM = 0x09100000u, FIELD = FORM + 0x100, FORM_TEXTS = FORM + 0x200, URL_TEXT = FORM + 0x1000;
constexpr u32 KEEP_CB = 0x09F80100u;
constexpr std::string_view BOUNDARY = "OndrelFormBoundary7d93b1a2f04c58e61";

u32 g_kept_body = 0;
i32 g_rcvbuf = 0;
bool g_refuse_connect = false;
i32 g_forced_errno = 0;
HleHandler g_real_connect = nullptr, g_real_errno = nullptr, g_real_setsockopt = nullptr;

// The completion callback that keeps the body's storage.
void keep_cb(CpuContext& c, u32) {
    completed_cb(c, 0);
    g_kept_body = c.a2();
    c.v0() = 0;
}

// http_request_start through the interface, with the completion callback and user value 0.
u32 request(CpuContext& ctx, const std::string& url, u32 form, u32 throttle, u32 blocking, u32 done_cb = COMPLETED_CB) {
    put_bytes_guest(URL_TEXT, url.c_str());
    return gcall<entry::http_request_start>(ctx, URL_TEXT, 0u, 0u, 0u, form, throttle, blocking, 0u, done_cb, 0u);
}

std::string upload_head(const std::string& path, u16 port, size_t length, const std::string& type,
                        const std::string& host = "127.0.0.1") {
    return "POST " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
           "\r\nUser-Agent: Ondrel\r\nConnection: close\r\nContent-Length: " + std::to_string(length) +
           "\r\nContent-Type: " + type + "\r\n\r\n";
}

void main_uploads(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    Listener l;
    const std::string url = with_port("http://127.0.0.1:{port}/up", l.port), b(BOUNDARY);
    const std::string part = "\r\nContent-Disposition: form-data; name=\"";
    const struct {
        const char* name;
        std::initializer_list<FormField> fields;
        i32 multipart, dime;
        std::string type, body;
    } cases[] = {
        {"pairs", {{0, "a", "x&y", nullptr, nullptr, 1, 1}, {0, "d", "e", nullptr, nullptr, 1, 0}}, 0, 0,
         "application/x-www-form-urlencoded", "a=x%26y&d=e"},
        {"a space", {{0, "q", "b c", nullptr, nullptr, 1, 0}}, 0, 0, "application/x-www-form-urlencoded", "q=b+c"},
        {"multipart",
         {{0, "n", "v", nullptr, nullptr, 0, 0}, {2, "f", "hello", "x.bin", "text/plain", 0, 0}},
         1, 0, "multipart/form-data; boundary=" + b,
         "--" + b + part + "n\"\r\n\r\nv\r\n--" + b + part + "f\"; filename=\"x.bin\"\r\nContent-Type: text/plain\r\n\r\nhello" +
             "\r\n--" + b + "--\r\n"},
        {"DIME", {{2, "abc", "hello", nullptr, "text/plain", 0, 0}}, 1, 1, "application/dime",
         std::string("\x0E\x10\0\0\0\x03\0\x0A\0\0\0\x05" "abc\0" "text/plain\0\0" "hello\0\0\0", 36)},
    };
    for (const auto& k : cases) {
        g_events.clear();
        const u32 form = make_form(ctx, FORM, FIELD, FORM_TEXTS, k.fields, k.multipart, 0, k.dime);
        const u32 c = gcall<entry::http_conn_from_id>(ctx, request(ctx, url, form, 0, 0));
        ASSERT_NE(c, 0u) << k.name;
        EXPECT_EQ(run_to_wait(ctx, c), 0u) << k.name;
        const int peer = l.accept();
        ASSERT_GE(peer, 0);
        EXPECT_EQ(take_request(peer), upload_head("/up", l.port, k.body.size(), k.type)) << k.name;
        EXPECT_EQ(host_recv(peer, k.body.size()), k.body) << k.name;
        EXPECT_EQ(get(c, hc::post_done), 1u) << k.name;
        host_send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        EXPECT_TRUE(run_to_end(ctx, c)) << k.name;
        EXPECT_EQ(g_events, (std::vector<std::string>{"done 0 "})) << k.name;
        EXPECT_EQ(host_recv(peer, 1), "") << k.name << ": nothing beyond the announced length";
        ::close(peer);
        gcall<entry::http_post_free>(ctx, form);
    }

    // A redirected upload goes again as a retrieval without a body.
    g_events.clear();
    const u32 form = make_form(ctx, FORM, FIELD, FORM_TEXTS, {{0, "q", "b c", nullptr, nullptr, 1, 0}}, 0, 0, 0);
    const u32 c = gcall<entry::http_conn_from_id>(ctx, request(ctx, url, form, 0, 0));
    EXPECT_EQ(run_to_wait(ctx, c), 0u);
    int peer = l.accept();
    EXPECT_EQ(take_request(peer), upload_head("/up", l.port, 5, "application/x-www-form-urlencoded"));
    EXPECT_EQ(host_recv(peer, 5), "q=b+c");
    host_send(peer, "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n");
    wait_readable(ctx, (u32)get(c, hc::socket));
    EXPECT_EQ(process(ctx, c), 0u);
    ::close(peer);
    EXPECT_EQ(run_to_wait(ctx, c), 0u);
    peer = l.accept();
    EXPECT_EQ(take_request(peer), standard_request("/x", with_port("Host: 127.0.0.1:{port}\r\n", l.port)));
    host_send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    EXPECT_TRUE(run_to_end(ctx, c));
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 0 hi"}));
    EXPECT_EQ(host_recv(peer, 1), "");
    ::close(peer);
    gcall<entry::http_post_free>(ctx, form);
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
}

TEST_F(HttpTest, UploadsSendTheBodyTheyAnnounce) {
    register_double(COMPLETED_CB, completed_cb);
    run_main(main_uploads);
    EXPECT_EQ(fatal_message, "");
}

void main_interface(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    Listener l;
    const std::string url = with_port("http://127.0.0.1:{port}/", l.port);

    // A connect that fails at once with 116 is under way, and the request goes on.
    g_refuse_connect = true;
    u32 c = gcall<entry::http_conn_from_id>(ctx, request(ctx, url, 0, 0, 0));
    EXPECT_EQ(run_to_wait(ctx, c), 0u);
    EXPECT_FALSE(g_refuse_connect) << "the connect was refused once";
    int peer = l.accept();
    take_request(peer);
    host_send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_TRUE(run_to_end(ctx, c));
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 0 ok"}));
    ::close(peer);

    // A throttled request asks for a receive buffer of the throttle's size; cancelled, it calls
    // nothing back and closes its socket.
    g_events.clear();
    const u32 id = request(ctx, url, 0, 1, 0);
    c = gcall<entry::http_conn_from_id>(ctx, id);
    EXPECT_EQ(run_to_wait(ctx, c), 0u);
    EXPECT_EQ(g_rcvbuf, 125);
    peer = l.accept();
    take_request(peer);
    gcall<entry::http_cancel>(ctx, id);
    EXPECT_EQ(host_recv(peer, 1), "") << "closed";
    ::close(peer);
    EXPECT_TRUE(g_events.empty());

    // A blocking request returns 0 once its completion callback has run; the callback kept the
    // body, which outlives the request.
    g_events.clear();
    std::thread server([&l] {
        const int p = l.accept();
        if (p < 0) return;
        take_request(p);
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        ::send(p, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(p);
    });
    EXPECT_EQ(request(ctx, url, 0, 0, 1, KEEP_CB), 0u);
    server.join();
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 0 hello"}));
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
    ASSERT_EQ(g_heap.live.count(g_kept_body), 1u);
    EXPECT_EQ(text_at(g_kept_body), "hello");
    heap_free(g_kept_body);
    gcall<entry::http_shutdown>(ctx);
}

TEST_F(HttpTest, InterfaceStartsBlocksThrottlesAndCancels) {
    register_double(COMPLETED_CB, completed_cb);
    register_double(KEEP_CB, keep_cb);
    g_refuse_connect = false;
    g_forced_errno = 0;
    g_rcvbuf = 0;
    g_real_connect = hle_stub_handler((u32)hle_stub_index_by_nid(psp_nid("sceNetInetConnect")));
    g_real_errno = hle_stub_handler((u32)hle_stub_index_by_nid(psp_nid("sceNetInetGetErrno")));
    g_real_setsockopt = hle_stub_handler((u32)hle_stub_index_by_nid(psp_nid("sceNetInetSetsockopt")));
    // The connect is made, then reported as failed with 116 once when asked to.
    hle_register_name("sceNetInetConnect", [](CpuContext& c) {
        g_real_connect(c);
        if (!g_refuse_connect) return;
        g_refuse_connect = false;
        g_forced_errno = NET_ETIMEDOUT;
        c.v0() = 0xFFFFFFFFu;
    });
    hle_register_name("sceNetInetGetErrno", [](CpuContext& c) {
        if (g_forced_errno == 0) return g_real_errno(c);
        c.v0() = (u32)g_forced_errno;
        g_forced_errno = 0;
    });
    hle_register_name("sceNetInetSetsockopt", [](CpuContext& c) {
        if (c.a1() == NET_SOL_SOCKET && c.a2() == NET_SO_RCVBUF) g_rcvbuf = (i32)rd32(c.a3());
        g_real_setsockopt(c);
    });
    hle_resolve_stubs();
    run_main(main_interface);
    EXPECT_EQ(fatal_message, "");
}

// ---- Downloads over the client -----------------------------------------------------------------------------
// Runs the client's steps until the download's request waits for its answer (bounded).
void download_to_wait(CpuContext& ctx) {
    for (int i = 0; i < 5000; ++i) {
        const u32 c = gcall<entry::http_conn_from_id>(ctx, entry::download_request.get());
        if (c == 0 || get(c, hc::state) == hc::STATE_WAIT) return;
        gcall<entry::http_think>(ctx);
        net_wait_step();
    }
}

// A download the server cuts short keeps the client's completion code for the cut, and one the
// user cancels records the cancel's; both read as failed.
void main_download_ends(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    Listener l;
    // The image's constant for a size not known yet (read before the headers come); its value
    // is not known, so a stand-in takes its place.
    entry::download_progress_unknown.set(-1.0f);
    gcall<entry::download_init>(ctx);
    const u32 url = heap_text(with_port("http://127.0.0.1:{port}/file", l.port));
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";

    // Cut: 9 of the 100 bytes announced, then the server closes.
    ASSERT_EQ(gcall<entry::download_start>(ctx, url), 1u);
    download_to_wait(ctx);
    int peer = l.accept();
    ASSERT_GE(peer, 0);
    take_request(peer);
    host_send(peer, head + "123456789");
    ::close(peer);
    for (int i = 0; i < 5000 && gcall<entry::download_idle>(ctx) == 0; ++i) {
        gcall<entry::http_think>(ctx);
        net_wait_step();
    }
    ASSERT_EQ(gcall<entry::download_idle>(ctx), 1u);
    EXPECT_EQ(entry::download_result.get(), 15u) << "the client's code for a cut body, kept as it came";
    EXPECT_EQ(gcall<entry::download_failed>(ctx), 1u);
    EXPECT_EQ(gcall<entry::download_size_get>(ctx), 9u) << "the bytes that came are kept";
    EXPECT_EQ(text_at(gcall<entry::download_data_get>(ctx)).substr(0, 9), "123456789");
    gcall<entry::download_release>(ctx);

    // Cancelled while the body comes: the cancel's own result, and no completion after it.
    ASSERT_EQ(gcall<entry::download_start>(ctx, url), 1u);
    const u32 id = entry::download_request.get();
    download_to_wait(ctx);
    peer = l.accept();
    ASSERT_GE(peer, 0);
    take_request(peer);
    host_send(peer, head + "1234");
    for (int i = 0; i < 20; ++i) {
        gcall<entry::http_think>(ctx);
        net_wait_step();
    }
    EXPECT_EQ(gcall<entry::download_idle>(ctx), 0u);
    gcall<entry::download_cancel>(ctx);
    EXPECT_EQ(entry::download_result.get(), 15u);
    EXPECT_EQ(gcall<entry::download_idle>(ctx), 1u);
    EXPECT_EQ(gcall<entry::download_failed>(ctx), 1u);
    EXPECT_EQ(gcall<entry::http_conn_from_id>(ctx, id), 0u) << "the request is gone";
    ::close(peer);
    for (int i = 0; i < 20; ++i) gcall<entry::http_think>(ctx);
    EXPECT_EQ(entry::download_result.get(), 15u);
    EXPECT_EQ(gcall<entry::download_data_get>(ctx), 0u);
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
    heap_free(url);
    gcall<entry::online_release_download_ref>(ctx);
}

TEST_F(HttpTest, DownloadsCutOrCancelledEndFailed) {
    run_main(main_download_ends);
    EXPECT_EQ(fatal_message, "");
}

// ---- HTTPS over loopback --------------------------------------------------------------------------------
// The server side of SSL 3.0 with RSA key exchange, RC4 and MD5 (SSL_RSA_WITH_RC4_128_MD5): its
// state record and work areas live in guest memory so that it can use the library's digests,
// RC4, modexp and key derivation, whose results the other tests hold against published values.
namespace ns = net_ssl_state;
constexpr u32 SRV = 0x09E00000u, SRV_ST = SRV, SRV_WORK = SRV + 0x1000u;
constexpr u32 SRV_WRITE_SEQ = SRV + 0xA000u, SRV_READ_SEQ = SRV + 0xA010u, SRV_TMP = SRV + 0xA100u;

std::string hex_bytes(const char* hex) {
    std::string out;
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) out.push_back((char)std::stoul(std::string(hex + i, 2), nullptr, 16));
    return out;
}
std::string guest_bytes(u32 at, u32 n) {
    std::string s(n, '\0');
    guest_read_bytes(at, s.data(), n);
    return s;
}
std::string be(u32 value, int bytes) {
    std::string s;
    for (int k = bytes - 1; k >= 0; --k) s.push_back((char)(value >> (8 * k)));
    return s;
}

// The image's SSL constants (RFC 6101 values).
void ssl_image_constants() {
    guest_write_bytes(entry::ssl_label_1, "A", 1);
    guest_write_bytes(entry::ssl_label_2, "BB", 2);
    guest_write_bytes(entry::ssl_label_3, "CCC", 3);
    guest_write_bytes(entry::ssl_label_4, "DDDD", 4);
    guest_fill(entry::ssl_pad_1, 0x36, 48);
    guest_fill(entry::ssl_pad_2, 0x5C, 48);
    guest_write_bytes(entry::ssl_client_sender, "CLNT", 4);
    guest_write_bytes(entry::ssl_rsa_oid, "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01", 9);
    entry::ssl_app_content_type.set(23);
    entry::ssl_offered_suite.set(4);
}

struct SslServer {
    CpuContext& ctx;
    int fd;
    std::string pending;  // bytes received from the client and not yet taken

    SslServer(CpuContext& c, int peer) : ctx(c), fd(peer) {
        guest_fill(SRV, 0, 0xA200);
        gcall<entry::net_md5_init>(ctx, SRV_ST + ns::hash_md5);
        gcall<entry::net_sha1_init>(ctx, SRV_ST + ns::hash_sha1);
        for (u32 k = 0; k < 32; ++k) wr8(SRV_ST + ns::server_random + k, (u8)(0x40 + k));
    }
    void hash(const std::string& message) {
        guest_write_bytes(SRV_TMP, message.data(), (u32)message.size());
        gcall<entry::net_md5_update>(ctx, SRV_ST + ns::hash_md5, SRV_TMP, (u32)message.size());
        gcall<entry::net_sha1_input>(ctx, SRV_ST + ns::hash_sha1, SRV_TMP, (u32)message.size());
    }
    // Runs the client's processing steps until n bytes from it are here (bounded), and takes them.
    std::string take(u32 conn, size_t n) {
        for (int i = 0; i < 5000 && pending.size() < n; ++i) {
            char b[4096];
            const ssize_t k = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
            if (k > 0) {
                pending.append(b, (size_t)k);
                continue;
            }
            if (gcall<entry::http_conn_process>(ctx, conn) != 0) break;
            net_wait_step();
        }
        EXPECT_GE(pending.size(), n) << "the client sent too little";
        const std::string out = pending.substr(0, n);
        pending.erase(0, std::min(n, pending.size()));
        return out;
    }
    // The Finished parts for a sender over copies of the running hashes.
    std::string finished(const char* sender) {
        const u32 md5 = SRV_WORK, sha = SRV_WORK + 0x100, inner = SRV_WORK + 0x200, who = SRV_WORK + 0x300;
        const u32 out = SRV_WORK + 0x400, master = SRV_ST + ns::master;
        guest_write_bytes(who, sender, 4);
        for (u32 k = 0; k < net_md5_context::size; ++k) wr8(md5 + k, rd8(SRV_ST + ns::hash_md5 + k));
        for (const auto& [at, n] : {std::pair{who, 4u}, {master, 48u}, {entry::ssl_pad_1, 48u}})
            gcall<entry::net_md5_update>(ctx, md5, at, n);
        gcall<entry::net_md5_final>(ctx, inner, md5);
        gcall<entry::net_md5_init>(ctx, md5);
        for (const auto& [at, n] : {std::pair{master, 48u}, {entry::ssl_pad_2, 48u}, {inner, 16u}})
            gcall<entry::net_md5_update>(ctx, md5, at, n);
        gcall<entry::net_md5_final>(ctx, out, md5);
        for (u32 k = 0; k < net_sha1_context::size; ++k) wr8(sha + k, rd8(SRV_ST + ns::hash_sha1 + k));
        for (const auto& [at, n] : {std::pair{who, 4u}, {master, 48u}, {entry::ssl_pad_1, 40u}})
            gcall<entry::net_sha1_input>(ctx, sha, at, n);
        gcall<entry::net_sha1_result>(ctx, sha, inner);
        gcall<entry::net_sha1_init>(ctx, sha);
        for (const auto& [at, n] : {std::pair{master, 48u}, {entry::ssl_pad_2, 40u}, {inner, 20u}})
            gcall<entry::net_sha1_input>(ctx, sha, at, n);
        gcall<entry::net_sha1_result>(ctx, sha, out + 16);
        return guest_bytes(out, 36);
    }
    static std::string record(u8 type, const std::string& body) { return std::string{(char)type, 3, 0} + be((u32)body.size(), 2) + body; }
    // A record sealed with the server's MAC secret and key stream.
    std::string sealed(u8 type, const std::string& content) {
        const u32 n = (u32)content.size();
        guest_write_bytes(SRV_TMP, content.data(), n);
        gcall<entry::net_ssl_record_mac>(ctx, SRV_ST + ns::server_mac_secret, 16u, SRV_WRITE_SEQ, (u32)type, SRV_TMP, n,
                                         SRV_TMP + n);
        gcall<entry::net_rc4_crypt>(ctx, SRV_ST + ns::decrypt_rc4, SRV_TMP, SRV_TMP, n + 16);
        gcall<entry::net_ssl_seq_increment>(ctx, SRV_WRITE_SEQ);
        return record(type, guest_bytes(SRV_TMP, n + 16));
    }
    // Opens a record of the client: its content, or "?" when the MAC is wrong.
    std::string open(const std::string& rec) {
        const u32 n = (u32)rec.size() - 5;
        guest_write_bytes(SRV_TMP, rec.data() + 5, n);
        gcall<entry::net_rc4_crypt>(ctx, SRV_ST + ns::encrypt_rc4, SRV_TMP, SRV_TMP, n);
        gcall<entry::net_ssl_record_mac>(ctx, SRV_ST + ns::client_mac_secret, 16u, SRV_READ_SEQ, (u32)(u8)rec[0], SRV_TMP,
                                         n - 16, SRV_TMP + n);
        gcall<entry::net_ssl_seq_increment>(ctx, SRV_READ_SEQ);
        if (guest_bytes(SRV_TMP + n - 16, 16) != guest_bytes(SRV_TMP + n, 16)) return "?";
        return guest_bytes(SRV_TMP, n - 16);
    }
    void send(const std::string& bytes) { host_send(fd, bytes); }
    // Takes one application-data record of the client: its opened content ("" when none came).
    std::string take_sealed(u32 conn) {
        const std::string head = take(conn, 5);
        if (head.size() < 5 || head.substr(0, 3) != std::string("\x17\x03\x00", 3)) return "";
        return open(head + take(conn, (u32)(u8)head[3] << 8 | (u8)head[4]));
    }
    // Sends a sealed answer and runs the client's steps (bounded); whether the request ended.
    bool answer(u32 conn, const std::string& reply) {
        send(sealed(23, reply));
        wait_readable(ctx, (u32)get(conn, hc::socket));
        u32 ended = 0;
        for (int i = 0; i < 5 && ended == 0; ++i) ended = gcall<entry::http_conn_process>(ctx, conn);
        return ended != 0;
    }

    // Takes the ClientHello and answers with ServerHello, Certificate (by default the fixture's
    // root) and ServerHelloDone.
    void hello(u32 conn, const std::string& cert = hex_bytes(netlib_cert_fixture::kRootCertificate)) {
        const std::string ch = take(conn, 50);
        ASSERT_EQ(ch.substr(0, 11), std::string("\x16\x03\x00\x00\x2d\x01\x00\x00\x29\x03\x00", 11));
        ASSERT_EQ(ch.substr(44, 6), std::string("\x00\x02\x00\x04\x01\x00", 6)) << "the one suite offered";
        guest_write_bytes(SRV_ST + ns::client_random, ch.data() + 11, 32);
        hash(ch.substr(5));
        const std::string messages[] = {
            std::string("\x02\x00\x00\x26\x03\x00", 6) + guest_bytes(SRV_ST + ns::server_random, 32) +
                std::string("\x00\x00\x04\x00", 4),
            std::string("\x0b") + be((u32)cert.size() + 6, 3) + be((u32)cert.size() + 3, 3) + be((u32)cert.size(), 3) + cert,
            std::string("\x0e\x00\x00\x00", 4)};
        std::string body;
        for (const std::string& m : messages) hash(m), body += m;
        send(record(22, body));
    }
    // Takes the key exchange, the switch and the client's Finished; checks them and answers with
    // the server's switch and Finished.
    void finish(u32 conn, const netlib_cert_fixture::Key& key = netlib_cert_fixture::key_1024()) {
        const u32 k = (u32)key.modulus.size();
        const std::string kx = take(conn, 9 + k), ccs = take(conn, 6), fin = take(conn, 61);
        const std::string head = {22, 3, 0, (char)((k + 4) >> 8), (char)(k + 4), 16, 0, (char)(k >> 8), (char)k};
        ASSERT_EQ(kx.substr(0, 9), head);
        const std::vector<u8> opened = net_host_modexp({kx.begin() + 9, kx.end()}, key.private_exponent, key.modulus);
        ASSERT_EQ(opened.size(), k);
        const std::string block(opened.begin(), opened.end());
        ASSERT_EQ(block.substr(0, 2), std::string("\x00\x02", 2));
        ASSERT_EQ(block.substr(k - 49, 3), std::string("\x00\x03\x00", 3)) << "a 48-byte secret behind the padding";
        guest_write_bytes(SRV_ST + ns::pre_master, block.data() + k - 48, 48);
        hash(kx.substr(5));
        gcall<entry::net_ssl_derive_keys>(ctx, SRV_ST);
        ASSERT_EQ(ccs, std::string("\x14\x03\x00\x00\x01\x01", 6));
        ASSERT_EQ(fin.substr(0, 5), std::string("\x16\x03\x00\x00\x38", 5));
        const std::string expected = std::string("\x14\x00\x00\x24", 4) + finished("CLNT");
        ASSERT_EQ(open(fin), expected) << "the client's Finished";
        hash(expected);
        send(record(20, "\x01") + sealed(22, std::string("\x14\x00\x00\x24", 4) + finished("SRVR")));
    }
};

// Runs the request until its secure handshake begins (bounded).
u32 to_secure(CpuContext& ctx, u32 c) {
    u32 ended = 0;
    for (int i = 0; i < 5000 && ended == 0 && get(c, hc::state) < hc::STATE_SECURE; ++i) {
        ended = process(ctx, c);
        if (ended == 0 && get(c, hc::state) < hc::STATE_SECURE) net_wait_step();
    }
    return ended;
}

void main_https(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    ssl_image_constants();
    Listener l;
    g_port = l.port;
    trusted_roots_clear();
    const std::string root = hex_bytes(netlib_cert_fixture::kRootCertificate);
    ASSERT_TRUE(trusted_roots_add(reinterpret_cast<const u8*>(root.data()), (u32)root.size()));

    // The request: handshake, the request sealed, the answer opened.
    const std::string url = with_port("https://localhost:{port}/", l.port);
    u32 c = start_request(ctx, url);
    EXPECT_EQ(to_secure(ctx, c), 0u);
    EXPECT_EQ(get(c, hc::state), hc::STATE_SECURE);
    int peer = l.accept();
    ASSERT_GE(peer, 0);
    {
        SslServer server(ctx, peer);
        server.hello(c);
        server.finish(c);
        EXPECT_EQ(server.take_sealed(c), standard_request("/", with_port("Host: localhost:{port}\r\n", l.port)));
        EXPECT_EQ(get(c, hc::state), hc::STATE_WAIT);
        EXPECT_TRUE(server.answer(c, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi"));
    }
    ::close(peer);
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 0 hi"}));

    // A relative redirect from a secure request stays secure: the next connection starts with a
    // handshake and asks for the new path over the channel. A plain target ends a secure request
    // with the encryption result.
    const std::string host_line = with_port("Host: localhost:{port}\r\n", l.port);
    // One connection of the request: the handshake, the request taken, the answer given; what
    // was asked and whether the request ended.
    const auto serve = [&](u32 request, const std::string& reply) {
        EXPECT_EQ(to_secure(ctx, request), 0u);
        const int p = l.accept();
        EXPECT_GE(p, 0);
        SslServer server(ctx, p);
        server.hello(request);
        server.finish(request);
        const std::string asked = server.take_sealed(request);
        const bool ended = server.answer(request, with_port(reply, l.port));
        ::close(p);
        return std::pair{asked, ended};
    };
    g_events.clear();
    c = start_request(ctx, url);
    EXPECT_EQ(serve(c, "HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\n"), std::pair(standard_request("/", host_line), false));
    EXPECT_EQ(text_at(get(c, hc::url)), with_port("https://localhost:{port}/next", l.port));
    EXPECT_EQ(serve(c, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"), std::pair(standard_request("/next", host_line), true));
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 0 ok"}));
    g_events.clear();
    c = start_request(ctx, url);
    EXPECT_EQ(serve(c, "HTTP/1.1 301 Moved\r\nLocation: http://localhost:{port}/plain\r\n\r\n"),
              std::pair(standard_request("/", host_line), true));
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 17 "}));

    // A server key of 2048 bits, as certificates are issued today: a SHA-256 leaf under the
    // configured root carries it, and the key exchange is sealed under it.
    {
        netlib_cert_fixture::CertSpec m;
        m.subject = "localhost", m.issuer = "localhost";
        m.alg = 11;
        m.dns = {"localhost"};
        m.modulus = netlib_cert_fixture::key_2048().modulus;
        const netlib_cert_fixture::Der leaf = netlib_cert_fixture::make_certificate(m);
        g_events.clear();
        c = start_request(ctx, url);
        EXPECT_EQ(to_secure(ctx, c), 0u);
        peer = l.accept();
        ASSERT_GE(peer, 0);
        SslServer server(ctx, peer);
        server.hello(c, std::string(leaf.begin(), leaf.end()));
        server.finish(c, netlib_cert_fixture::key_2048());
        EXPECT_EQ(server.take_sealed(c), standard_request("/", host_line));
        EXPECT_TRUE(server.answer(c, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nwide"));
        ::close(peer);
        EXPECT_EQ(g_events, (std::vector<std::string>{"done 0 wide"}));
    }

    // An upload over the channel: each part of the body is sealed as it goes, so an encoded
    // value cannot fall behind the next field's name.
    g_events.clear();
    const u32 form = make_form(ctx, FORM, FIELD, FORM_TEXTS,
                               {{0, "a", "x&y", nullptr, nullptr, 1, 1}, {0, "d", "e", nullptr, nullptr, 1, 0}}, 0, 0, 0);
    c = gcall<entry::http_conn_from_id>(ctx, request(ctx, url, form, 0, 0));
    EXPECT_EQ(to_secure(ctx, c), 0u);
    peer = l.accept();
    ASSERT_GE(peer, 0);
    {
        SslServer server(ctx, peer);
        server.hello(c);
        server.finish(c);
        const std::string expected =
            upload_head("/", l.port, 11, "application/x-www-form-urlencoded", "localhost") + "a=x%26y&d=e";
        std::string plain;
        for (int i = 0; i < 10 && plain.size() < expected.size(); ++i) {
            const std::string head = server.take(c, 5);
            ASSERT_EQ(head.size(), 5u);
            plain += server.open(head + server.take(c, (u32)(u8)head[3] << 8 | (u8)head[4]));
        }
        EXPECT_EQ(plain, expected);
        server.send(server.sealed(23, "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"));
        wait_readable(ctx, (u32)get(c, hc::socket));
        u32 ended = 0;
        for (int i = 0; i < 5 && ended == 0; ++i) ended = process(ctx, c);
        EXPECT_EQ(ended, 1u);
    }
    ::close(peer);
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 0 "}));
    gcall<entry::http_post_free>(ctx, form);

    // Without a configured root the same server is refused: the encryption result, nothing sent
    // after the hello.
    g_events.clear();
    trusted_roots_clear();
    c = start_request(ctx, url);
    EXPECT_EQ(to_secure(ctx, c), 0u);
    peer = l.accept();
    ASSERT_GE(peer, 0);
    {
        SslServer server(ctx, peer);
        server.hello(c);
        u32 ended = 0;
        for (int i = 0; i < 5000 && ended == 0; ++i) {
            ended = process(ctx, c);
            if (ended == 0) net_wait_step();
        }
        EXPECT_EQ(ended, 1u);
        char b[16];
        EXPECT_LE(::recv(peer, b, sizeof b, MSG_DONTWAIT), 0) << "no key exchange went out";
    }
    ::close(peer);
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 17 "}));

    // A server that closes during the handshake: the encryption result too.
    g_events.clear();
    c = start_request(ctx, url);
    EXPECT_EQ(to_secure(ctx, c), 0u);
    peer = l.accept();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(host_recv(peer, 50).size(), 50u);
    ::close(peer);
    wait_readable(ctx, (u32)get(c, hc::socket));
    EXPECT_EQ(process(ctx, c), 1u);
    EXPECT_EQ(g_events, (std::vector<std::string>{"done 17 "}));
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
}

TEST_F(HttpTest, HttpsRequestCompletesAgainstATrustedSsl3Server) {
    register_double(COMPLETED_CB, completed_cb);
    run_main(main_https);
    trusted_roots_clear();
    EXPECT_EQ(fatal_message, "");
}

}  // namespace http_test
