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
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/session/entries.h"
#include "tests/engine/format_tables.h"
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

// ---- The match statistics table, over the game flow's real pool and the test's clock words ----------
namespace ms = match_stats_table;
namespace mr = match_stats_rec;
namespace pb = player_stat_block;
constexpr u32 POOL = 0x09A00000u, ARENA = 0x09B00000u, ARENA_SIZE = 0x80000u;

u32 slot(u32 s) { return get(entry::match_stats, ms::records) + s * mr::size; }
u32 block_of(u32 s) { return slot(s) + mr::stats; }
void at_second(u32 s) { entry::unit_count.set(1000000u + s * 1000u); }
u32 join(CpuContext& ctx, u32 id) { return gcall<entry::match_stats_player_join>(ctx, id, 40u + id); }
void leave(CpuContext& ctx, u32 id) { gcall<entry::match_stats_player_leave>(ctx, id); }

void main_stats(CpuContext& ctx, u32) {
    gcall<entry::locked_pool_init>(ctx, POOL, ARENA, ARENA_SIZE);
    entry::flow_pool.set(POOL);
    format_tables::put();
    for (u32 i = 0; i < 14; ++i) {
        const std::string k = "k" + std::to_string(i + 1);
        guest_write_bytes(entry::match_report_keys + 16u * i, k.c_str(), (u32)k.size() + 1u);
    }
    const auto put = [](u32 at, const std::string& v) { guest_write_bytes(at, v.c_str(), (u32)v.size() + 1u); };
    put(entry::match_report_int1_format, "\\%s\\%d");
    put(entry::match_report_int2_format, "\\%s\\%d");
    put(entry::match_report_float_format, "\\%s\\");  // the value is left out here
    put(entry::match_report_text_format, "\\%s\\%s");

    // Closed gates: nothing is made.
    entry::online_report_word.set(2);
    gcall<entry::online_report_start>(ctx, 2u);
    EXPECT_EQ(get(entry::match_stats, ms::records), 0u);
    entry::net_internet_mode.set(1);
    entry::net_game_setup.set(1);
    gcall<entry::online_report_start>(ctx, 2u);
    ASSERT_NE(get(entry::match_stats, ms::records), 0u);
    EXPECT_EQ(get(entry::match_stats, ms::capacity), 8);
    EXPECT_EQ(get(entry::match_stats, ms::report_capacity), 8 * 512);

    // A level: leave after 100 s, rejoin at 150 s: join 50, leave 0.
    at_second(0);
    gcall<entry::online_match_reset>(ctx);
    EXPECT_EQ(join(ctx, 1), 1u);
    EXPECT_EQ(join(ctx, 1), 0u) << "already present";
    EXPECT_EQ(join(ctx, 0), 0u) << "id 0 marks a free slot";
    at_second(100);
    leave(ctx, 1);
    EXPECT_EQ(get(block_of(0), pb::leave_s), 100);
    EXPECT_EQ(get(slot(0), mr::id), 1) << "kept during a level";
    at_second(150);
    EXPECT_EQ(join(ctx, 1), 1u);
    EXPECT_EQ(get(block_of(0), pb::join_s), 50);
    EXPECT_EQ(get(block_of(0), pb::leave_s), 0);

    // Counters of a present player; an absent id touches only the scratch block.
    gcall<entry::match_stats_step>(ctx, 1u, 1u);
    EXPECT_EQ(get(block_of(0), pb::balance), -1);
    gcall<entry::match_stats_add_points>(ctx, 1u, 0xFFFEu);
    EXPECT_EQ(get(block_of(0), pb::points), 0xFFFE);
    gcall<entry::match_stats_bump_a>(ctx, 1u);
    gcall<entry::match_stats_bump_c>(ctx, 99u);
    EXPECT_EQ(get(block_of(0), pb::count_a), 1);
    EXPECT_EQ(get(block_of(0), pb::count_c), 0);

    // The frame time goes to sides 0 and 1 only.
    EXPECT_EQ(join(ctx, 2), 1u);
    EXPECT_EQ(join(ctx, 3), 0u) << "two players at most";
    gcall<entry::match_stats_set_side>(ctx, 1u, 2u);
    gcall<entry::match_stats_set_side>(ctx, 2u, 1u);
    entry::frame_time.set(0.5f);
    gcall<entry::online_match_frame>(ctx);
    EXPECT_EQ(get(block_of(0), pb::side0_time) + get(block_of(0), pb::side1_time), 0.0f);
    EXPECT_EQ(get(block_of(1), pb::side1_time), 0.5f);

    // Eight departed players fill the slots; the next join takes the shortest one's slot.
    at_second(170);
    leave(ctx, 1);
    leave(ctx, 2);
    for (u32 i = 0; i < 6; ++i) {
        at_second(200);
        ASSERT_EQ(join(ctx, 10 + i), 1u);
        at_second(i == 3 ? 201 : 210);
        leave(ctx, 10 + i);
    }
    EXPECT_EQ(get(slot(5), mr::id), 13);
    EXPECT_EQ(join(ctx, 20), 1u);
    EXPECT_EQ(get(slot(5), mr::id), 20) << "the shortest-playing departed player gives up its slot";
    EXPECT_EQ(get(slot(5), mr::present), 1u);

    // The level end: the report (no link: not sent), a new match, departed slots freed at once.
    entry::tally_socket.set(-1);
    put(0x09000100u, "ctf");
    wr32(entry::game_type_name_table + 8, 0x09000100u);
    entry::game_type.set(2);
    at_second(300);
    gcall<entry::online_match_report>(ctx);
    char report[256] = {};
    guest_read_cstr(get(entry::match_stats, ms::report), report, sizeof report);
    EXPECT_EQ(std::string(report).substr(0, 34), "\\k1\\0\\k2\\10901\\k3\\0\\k4\\2\\k5\\-1\\k6\\");
    EXPECT_NE(std::string(report).find("\\k11\\300\\k12\\ctf\\k14\\8"), std::string::npos) << report;
    EXPECT_EQ(get(entry::match_stats, ms::keep_departed), 0u);
    leave(ctx, 20);
    EXPECT_EQ(get(slot(5), mr::id), 0) << "between levels a leaving player's slot is freed";

    // Destroying frees the blocks whatever the gates say.
    entry::net_game_setup.set(0);
    gcall<entry::online_report_stop>(ctx);
    EXPECT_EQ(get(entry::match_stats, ms::records), 0u);
    EXPECT_EQ(get(entry::match_stats, ms::report), 0u);
}

TEST_F(TallyTest, MatchStatisticsOverALevel) {
    stand_in_placeholder("online_product_number", [](CpuContext& c, u32) { c.v0() = 10901; });
    register_double(entry::player_slot_get.addr, [](CpuContext& c, u32) { c.v0() = 0xFFFF; });
    run_main(main_stats);
}
}  // namespace tally_test
