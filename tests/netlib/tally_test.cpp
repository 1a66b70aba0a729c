// The tally link against a scripted tally service on a 127.0.0.1 socket: the handshake with a
// challenge split over two sends, the digest answer, the welcome; refused and closed handshakes, the
// time-out on the test clock, a new start over a ready link, and an empty message. All cases
// share one test: the service listens on the fixed tally port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>
#include "game/libc/entries.h"
#include "game/netlib/tally.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/net/net_internal.h"
#include "tests/netlib/http_support.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"

namespace tally_test {
namespace tl = tally_link_rec;
constexpr u32 DATA = 0x09000000u;
constexpr u32 BUF = DATA, DIGEST_IN = DATA + 0x400, DIGEST = DATA + 0x600;

const char* const kImports[] = {"sceNetInetInit",     "sceNetInetSocket",   "sceNetInetClose",    "sceNetInetConnect",
                                "sceNetInetSend",     "sceNetInetRecv",     "sceNetInetSelect",   "sceNetInetSetsockopt",
                                "sceNetInetGetsockopt", "sceNetInetGetErrno", "sceNetInetShutdown", "sceNetInetInetAddr",
                                "sceRtcGetCurrentTick"};
std::atomic<u64> g_ms{0};

const std::string kTraffic = "Traffic-key-15c", kTemplate = "tmpl9", kSecret = "s3cret", kGame = "brassfall";
const std::string kAnswer = "\\auth\\\\gamename\\%s\\response\\%s\\port\\%d\\id\\1";
constexpr u32 kMultiplier = 33;

std::string xored(std::string s, const std::string& key) {
    for (size_t i = 0; i < s.size(); ++i) s[i] = (char)(s[i] ^ key[i % key.size()]);
    return s;
}

int listen_tally() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(29920);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << "tally port taken";
    ::listen(fd, 4);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

int accept_peer(int listener) {
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    timeval tv{5, 0};
    if (peer >= 0) ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return peer;
}

void host_send(int fd, const std::string& s) { EXPECT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }

// One message from the client: bytes up to and including the terminator.
std::string host_message(int fd) {
    std::string s;
    char c;
    while (s.size() < 4096 && ::recv(fd, &c, 1, 0) == 1) {
        s += c;
        if (s.size() >= 7 && s.compare(s.size() - 7, 7, "\\final\\") == 0) break;
    }
    return s;
}

void wait_readable(CpuContext& ctx) {
    const u32 s = (u32)entry::tally_socket.get();
    for (int i = 0; i < 5000 && gcall<entry::net_socket_readable>(ctx, s) == 0; ++i) net_wait_step();
}

u32 poll(CpuContext& ctx) { return gcall<entry::tally_poll>(ctx); }

// Starts a link and polls until the TCP connect is seen (state 3); returns the service's side.
int start(CpuContext& ctx, int listener) {
    EXPECT_EQ(gcall<entry::tally_connect>(ctx, 7u, 5000u), 6u);
    const int peer = accept_peer(listener);
    for (int i = 0; i < 5000 && get(entry::tally_link, tl::state) == 2; ++i) {
        EXPECT_EQ(poll(ctx), 6u);
        net_wait_step();
    }
    EXPECT_EQ(get(entry::tally_link, tl::state), 3);
    return peer;
}

std::string challenge_body(bool with_field) {
    std::string b = with_field ? "\\basic\\\\secure\\ABCDEFGHIJKLMNOPQRSTUVW" : "\\basic\\\\other\\ABCDEFGHIJKLMNOPQRSTUVWXY";
    return xored(b, kTraffic);
}

void main_tally(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    entry::net_avail_status.set(1);
    entry::tally_hash_multiplier.set(kMultiplier);
    entry::tally_timeout_ms.set(1000);
    const auto put = [](u32 at, const std::string& s) { guest_write_bytes(at, s.c_str(), (u32)s.size() + 1u); };
    put(entry::tally_game_name, kGame);
    put(entry::tally_secret, kSecret);
    put(entry::tally_host, "127.0.0.1");
    put(entry::tally_host_separator, ".");
    put(entry::tally_traffic_key, kTraffic);
    put(entry::tally_template_key, kTemplate);
    put(entry::tally_challenge_field, "secure");
    put(entry::tally_id_field, "id");
    put(entry::tally_digest_format, "%u%s");
    ASSERT_EQ(kAnswer.size(), 43u);
    put(entry::tally_answer_template, xored(kAnswer, kTemplate));
    const int listener = listen_tally();

    // The handshake: a challenge in 20 + 18 bytes, answered on the poll that completes it.
    int peer = start(ctx, listener);
    const std::string ch = challenge_body(true);
    ASSERT_EQ(ch.size(), 38u);
    host_send(peer, ch.substr(0, 20));
    wait_readable(ctx);
    EXPECT_EQ(poll(ctx), 6u);
    EXPECT_EQ(get(entry::tally_link, tl::state), 3);
    host_send(peer, ch.substr(20));
    wait_readable(ctx);
    EXPECT_EQ(poll(ctx), 6u);
    EXPECT_EQ(get(entry::tally_link, tl::state), 4);
    const std::string msg = host_message(peer);
    ASSERT_GE(msg.size(), 7u);
    u32 h = 0;
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVW")) h = h * kMultiplier + (u8)c;
    const std::string digest_in = std::to_string(h) + kSecret;
    put(DIGEST_IN, digest_in);
    gcall<entry::net_md5_buffer_hex>(ctx, DIGEST_IN, (u32)digest_in.size(), DIGEST);
    char digest[33] = {};
    guest_read_cstr(DIGEST, digest, sizeof digest);
    const std::string expect = "\\auth\\\\gamename\\" + kGame + "\\response\\" + digest + "\\port\\7\\id\\1";
    EXPECT_EQ(xored(msg.substr(0, msg.size() - 7), kTraffic), expect);
    host_send(peer, xored("\\lc\\2\\id\\4242", kTraffic));
    wait_readable(ctx);
    EXPECT_EQ(poll(ctx), 0u);
    EXPECT_EQ(get(entry::tally_link, tl::server_id), 4242);
    EXPECT_EQ(poll(ctx), 0u);

    // An empty body leaves as the 7 terminator bytes alone.
    EXPECT_EQ(gcall<entry::tally_send>(ctx, BUF, 0u), 7u);
    EXPECT_EQ(host_message(peer), "\\final\\");

    // A new start over the ready link closes the old connection first.
    int old = peer;
    peer = start(ctx, listener);
    char c;
    EXPECT_EQ(::recv(old, &c, 1, 0), 0) << "old connection still open";
    ::close(old);

    // 38 bytes without the challenge field: refused, the link closed.
    host_send(peer, challenge_body(false).substr(0, 38));
    wait_readable(ctx);
    EXPECT_EQ(poll(ctx), 5u);
    EXPECT_EQ(get(entry::tally_link, tl::state), 1);
    EXPECT_EQ(entry::tally_socket.get(), -1);
    EXPECT_EQ(poll(ctx), 3u);
    ::close(peer);

    // The service closes before the challenge.
    peer = start(ctx, listener);
    ::close(peer);
    wait_readable(ctx);
    EXPECT_EQ(poll(ctx), 3u);
    EXPECT_EQ(get(entry::tally_link, tl::state), 1);

    // No challenge in time: the limit itself still waits, one past it times out; then 3.
    g_ms = 500000;
    peer = start(ctx, listener);
    g_ms = 500000 + 5000;
    EXPECT_EQ(poll(ctx), 6u);
    g_ms = 500000 + 5001;
    EXPECT_EQ(poll(ctx), 7u);
    EXPECT_EQ(entry::tally_socket.get(), -1);
    EXPECT_EQ(poll(ctx), 3u);
    ::close(peer);
    ::close(listener);
}

class TallyTest : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        for (const char* n : kImports) add_stub(rows, "TallyTest", n);
        install_stubs(rows);
        net_register();
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            const u64 us = g_ms.load() * 1000u;
            wr32(c.a0(), (u32)us);
            wr32(c.a0() + 4, (u32)(us >> 32));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        http_support::install(*this);
        stand_in_placeholder("tally_requests_fail_all", [](CpuContext&, u32) {});
        g_ms = 100000;
    }

public:
    void stand_in_heap(GuestFn a, GuestFn f, GuestFn r) {
        stand_in(entry::mem_alloc, a);
        stand_in(entry::mem_free, f);
        stand_in(entry::mem_realloc, r);
    }
};

TEST_F(TallyTest, HandshakeAgainstAScriptedService) { run_main(main_tally); }
}  // namespace tally_test
