// The tally link against a scripted tally service on a 127.0.0.1 socket (on a port the system
// picks; the link's connects to the fixed tally port are sent there): the handshake with a
// challenge split over two sends, the digest answer, the welcome; refused and closed handshakes,
// the time-out on the test clock, a new start over a ready link, and an empty message. Then the
// replies of a ready link (several in one read, one split over reads while the buffer grows, the
// data length checks, authentication results, the buffer's cap), and the match statistics with
// the join's token message and the level-end report leaving over the link.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>
#include "game/libc/entries.h"
#include "game/netlib/containers.h"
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
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/netlib/http_support.h"
#include "tests/support/fake_servers.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace tally_test {
namespace tl = tally_link_rec;
constexpr u32 DATA = 0x09000000u;
constexpr u32 BUF = DATA, DIGEST_IN = DATA + 0x400, DIGEST = DATA + 0x600;

const char* const kImports[] = {"sceNetInetInit",     "sceNetInetSocket",   "sceNetInetClose",    "sceNetInetConnect",
                                "sceNetInetSend",     "sceNetInetRecv",     "sceNetInetSelect",   "sceNetInetSetsockopt",
                                "sceNetInetGetsockopt", "sceNetInetGetErrno", "sceNetInetShutdown", "sceNetInetInetAddr",
                                "sceRtcGetCurrentTick"};
std::atomic<u64> g_ms{0};
// The test's service listens on a port the system picks; the link's connects to the game's
// tally port (TALLY_PORT) are sent there.
u16 g_service_port = 0;

const std::string kTraffic = "OndrelTraffic1", kSecret = "s3cret", kGame = "brassfall";
const std::string kAnswer = "\\auth\\\\gamename\\%s\\response\\%s\\port\\%d\\id\\1";
constexpr u32 kMultiplier = 33;

std::string xored(std::string s, const std::string& key) {
    for (size_t i = 0; i < s.size(); ++i) s[i] = (char)(s[i] ^ key[i % key.size()]);
    return s;
}

int listen_tally() { return fake_server::listen_loopback(g_service_port); }

// One message from the client: bytes up to and including the terminator.
std::string host_message(int fd) { return fake_server::read_until(fd, "\\final\\", 4096); }

void wait_readable(CpuContext& ctx) {
    const u32 s = (u32)entry::tally_socket.get();
    for (int i = 0; i < 5000 && gcall<entry::net_socket_readable>(ctx, s) == 0; ++i) net_wait_step();
}

u32 poll(CpuContext& ctx) { return gcall<entry::tally_poll>(ctx); }

// Starts a link and polls until the TCP connect is seen (state 3); returns the service's side.
int start(CpuContext& ctx, int listener) {
    EXPECT_EQ(gcall<entry::tally_connect>(ctx, 7u, 5000u), 6u);
    const int peer = fake_server::accept_peer(listener);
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

void put(u32 at, const std::string& s) { guest_write_bytes(at, s.c_str(), (u32)s.size() + 1u); }

std::string text_of(u32 at) {
    char t[128] = {};
    guest_read_cstr(at, t, sizeof t);
    return t;
}

// The network start and the game's texts of the link. The link's configuration is ours, from the
// start-up, in the dialect of the service scripted here: the traffic key, the challenge hash's
// multiplier, the empty template key (the templates read as they are), the field names, the digest
// input's format and the answer template.
void link_setup(CpuContext& ctx) {
    sys_call(ctx, "sceNetInetInit");
    entry::net_avail_status.set(1);
    EXPECT_EQ(entry::tally_hash_multiplier.get(), kMultiplier);
    EXPECT_EQ(text_of(entry::tally_traffic_key), kTraffic);
    EXPECT_EQ(text_of(entry::tally_template_key), "");
    EXPECT_EQ(text_of(entry::tally_answer_template), kAnswer);
    EXPECT_EQ(kAnswer.size(), 43u) << "the answer template's length, which the link copies";
    entry::tally_timeout_ms.set(1000);
    put(entry::tally_game_name, kGame);
    put(entry::tally_secret, kSecret);
    put(entry::tally_host, "127.0.0.1");
}

// Runs the handshake to the ready state quickly; returns the service's side.
int ready_link(CpuContext& ctx, int listener) {
    const int peer = start(ctx, listener);
    fake_server::send_text(peer, challenge_body(true));
    wait_readable(ctx);
    EXPECT_EQ(poll(ctx), 6u);
    EXPECT_GE(host_message(peer).size(), 7u);
    fake_server::send_text(peer, xored("\\lc\\2\\id\\4242", kTraffic));
    wait_readable(ctx);
    EXPECT_EQ(poll(ctx), 0u);
    return peer;
}

void main_tally(CpuContext& ctx, u32) {
    link_setup(ctx);
    const int listener = listen_tally();

    // The handshake: a challenge in 20 + 18 bytes, answered on the poll that completes it.
    int peer = start(ctx, listener);
    const std::string ch = challenge_body(true);
    ASSERT_EQ(ch.size(), 38u);
    fake_server::send_text(peer, ch.substr(0, 20));
    wait_readable(ctx);
    EXPECT_EQ(poll(ctx), 6u);
    EXPECT_EQ(get(entry::tally_link, tl::state), 3);
    fake_server::send_text(peer, ch.substr(20));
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
    fake_server::send_text(peer, xored("\\lc\\2\\id\\4242", kTraffic));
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
    fake_server::send_text(peer, challenge_body(false).substr(0, 38));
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

// A host given by its name is joined to the game's name by our separator, a dot: the joined name
// is the one looked up (here found in the library's host cache as the loopback address, so the
// connection reaches the scripted service), and the handshake runs on it.
void main_named_host(CpuContext& ctx, u32) {
    link_setup(ctx);
    const int listener = listen_tally();
    put(entry::tally_host, "tally.test");
    const u32 rec = entry::net_host_cache + entry::net_host_cache_count.get() * host_cache_record::size;
    put(rec + host_cache_record::name, kGame + ".tally.test");
    set(rec, host_cache_record::address, 0x0100007Fu);
    entry::net_host_cache_count.set(entry::net_host_cache_count.get() + 1);
    const int peer = start(ctx, listener);
    fake_server::send_text(peer, challenge_body(true));
    wait_readable(ctx);
    EXPECT_EQ(poll(ctx), 6u);
    EXPECT_EQ(get(entry::tally_link, tl::state), 4) << "the challenge was answered";
    ::close(peer);
    ::close(listener);
}

// A challenge whose value is empty hashes to 0, whatever the multiplier.

void main_empty_challenge(CpuContext& ctx, u32) {
    link_setup(ctx);
    const int listener = listen_tally();
    const int peer = start(ctx, listener);
    const std::string body = "\\basic\\\\secure\\\\other\\ABCDEFGHIJKLMNOPQR";
    ASSERT_GE(body.size(), 38u);
    fake_server::send_text(peer, xored(body, kTraffic));
    wait_readable(ctx);
    EXPECT_EQ(poll(ctx), 6u);
    EXPECT_EQ(get(entry::tally_link, tl::state), 4);
    const std::string msg = host_message(peer);
    ASSERT_GE(msg.size(), 7u);
    const std::string digest_in = "0" + kSecret;
    put(DIGEST_IN, digest_in);
    gcall<entry::net_md5_buffer_hex>(ctx, DIGEST_IN, (u32)digest_in.size(), DIGEST);
    char digest[33] = {};
    guest_read_cstr(DIGEST, digest, sizeof digest);
    const std::string expect = "\\auth\\\\gamename\\" + kGame + "\\response\\" + digest + "\\port\\7\\id\\1";
    EXPECT_EQ(xored(msg.substr(0, msg.size() - 7), kTraffic), expect);
    ::close(peer);
    ::close(listener);
}

// ---- Replies over a ready link ------------------------------------------------------------------------
constexpr u32 CB_GET = test_entry(8), CB_SET = test_entry(9), CB_AUTH = test_entry(10);
std::vector<std::string> g_done;  // completed requests, as text

std::string guest_text(u32 at, u32 most = 1024) {
    std::string t;
    for (u32 i = 0; i < most && rd8(at + i) != 0; ++i) t += (char)rd8(at + i);
    return t;
}

// The callbacks of the three kinds: every argument, the data as text up to its end.
void record_get(CpuContext& c, u32) {
    g_done.push_back("get " + std::to_string(c.a0()) + " " + std::to_string(c.a1()) + " " + std::to_string(c.t0()) + " " +
                     std::to_string(c.t1()) + " [" + guest_text(c.t2()) + "] " + std::to_string((i32)c.t3()) + " " +
                     std::to_string(rd32(c.sp())));
}
void record_set(CpuContext& c, u32) {
    g_done.push_back("set " + std::to_string(c.a0()) + " " + std::to_string(c.a1()) + " " + std::to_string(c.t0()) + " " +
                     std::to_string(c.t1()) + " " + std::to_string(c.t2()));
}
void record_auth(CpuContext& c, u32) {
    g_done.push_back("auth " + std::to_string(c.a0()) + " " + std::to_string(c.a1()) + " " + std::to_string(c.a2()) + " [" +
                     guest_text(c.a3()) + "] " + std::to_string(c.t0()));
}

// One reply as the service frames it: the body scrambled, then the terminator.
std::string reply(const std::string& body) { return xored(body, kTraffic) + "\\final\\"; }

u32 receive(CpuContext& ctx) { return gcall<entry::tally_receive>(ctx); }

void main_replies(CpuContext& ctx, u32) {
    link_setup(ctx);
    const int listener = listen_tally();
    const int peer = ready_link(ctx, listener);
    namespace tl = tally_link_rec;
    const u32 L = entry::tally_link;
    ASSERT_EQ(get(L, tl::capacity), 64);

    // A get request with an extra number ends in the optional field; its text's backslashes are
    // hidden. The service's reply completes it.
    put(BUF, "a\\b");
    gcall<entry::tally_get_data_ex>(ctx, 30u, 100u, 1u, 4u, 3u, BUF, CB_GET, 40u);
    const std::string request = host_message(peer);
    ASSERT_GE(request.size(), 7u);
    EXPECT_EQ(xored(request.substr(0, request.size() - 7), kTraffic),
              "\\getpd\\\\pid\\100\\ptype\\1\\dindex\\4\\keys\\a\x01" "b\\lid\\30\\kv\\3");
    fake_server::send_text(peer, reply("\\getpdr\\1\\lid\\30\\pid\\100\\mod\\0"));
    wait_readable(ctx);
    EXPECT_EQ(receive(ctx), 1u);
    EXPECT_EQ(g_done, std::vector<std::string>{"get 30 100 1 0 [] 0 40"});
    g_done.clear();

    // The requests: gets 1, 2, 6, 7, 8, 9, set 3, authentications 4 and 5 (user = id + 10).
    put(BUF, "xyz");
    for (u32 id : {1u, 2u, 6u, 7u, 8u, 9u}) gcall<entry::tally_get_data>(ctx, id, 100u, 1u, 4u, CB_GET, id + 10u);
    gcall<entry::tally_set_data>(ctx, 3u, 100u, 1u, 4u, BUF, 3u, CB_SET, 13u);
    for (u32 id : {4u, 5u}) gcall<entry::tally_auth_request>(ctx, id, 100u, BUF, CB_AUTH, id + 10u);
    ASSERT_EQ(get(get(L, tl::pending), net_array::count), 9);

    // A reply split over four reads, the buffer growing 64 -> 256 -> 512 -> 1024 on the way.
    const std::string big = reply("\\getpdr\\1\\lid\\8\\pid\\100\\mod\\5\\length\\700\\data\\" + std::string(700, 'd'));
    const size_t cuts[] = {0, 100, 200, 500, big.size()};
    const i32 capacities[] = {256, 256, 512, 1024};
    for (u32 i = 0; i < 4; ++i) {
        fake_server::send_text(peer, big.substr(cuts[i], cuts[i + 1] - cuts[i]));
        wait_readable(ctx);
        EXPECT_EQ(receive(ctx), 1u);
        EXPECT_EQ(get(L, tl::capacity), capacities[i]) << "read " << i;
        EXPECT_EQ(g_done.size(), i < 3 ? 0u : 1u) << "read " << i;
    }
    EXPECT_EQ(g_done, std::vector<std::string>{"get 8 100 1 5 [" + std::string(700, 'd') + "] 700 18"});
    EXPECT_EQ(get(L, tl::used), 0);

    // Replies that arrive in one read are all handled, in order: two gets (one with a length past
    // its data, one negative), a reply kind nobody asked for, a get without the data marker, a
    // set and the two authentication results (0 refuses, 5 accepts and becomes the profile).
    g_done.clear();
    fake_server::send_text(peer, reply("\\getpdr\\1\\lid\\1\\pid\\100\\mod\\77\\length\\3\\data\\abcdef") +
                        reply("\\getpdr\\1\\lid\\2\\pid\\100\\mod\\0\\length\\99\\data\\abc") +
                        reply("\\getpdr\\1\\lid\\6\\pid\\100\\mod\\0\\length\\-5\\data\\abc") +
                        reply("\\getpidr\\1\\lid\\7\\pid\\100") +
                        reply("\\getpdr\\1\\lid\\7\\pid\\100\\mod\\0\\length\\3") +
                        reply("\\setpdr\\1\\pid\\100\\lid\\3\\mod\\78") +
                        reply("\\pauthr\\0\\lid\\4\\errmsg\\refused") + reply("\\pauthr\\5\\lid\\5\\errmsg\\welcome"));
    wait_readable(ctx);
    EXPECT_EQ(receive(ctx), 1u);
    EXPECT_EQ(g_done, (std::vector<std::string>{"get 1 100 1 77 [abcdef] 3 11", "get 2 100 1 0 [abc] 3 12",
                                                "get 6 100 1 0 [abc] 0 16", "get 7 100 1 0 [] 0 17",
                                                "set 3 100 1 78 13", "auth 4 0 0 [refused] 14",
                                                "auth 5 5 1 [welcome] 15"}));
    EXPECT_EQ(get(get(L, tl::pending), net_array::count), 1) << "get 9 waits";

    // A service that sends without a terminator: the buffer stops at its cap, the link closes
    // and the waiting request fails. One call reads a bounded amount.
    g_done.clear();
    ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);
    const std::string chunk(32 * 1024, 'x');
    u32 result = 1;
    i32 largest = 0, most_per_call = 0;
    for (int i = 0; i < 4000 && result == 1; ++i) {
        const ssize_t sent = ::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        (void)sent;
        wait_readable(ctx);
        const i32 before = get(L, tl::used);
        result = receive(ctx);
        if (result == 1) {
            largest = std::max(largest, get(L, tl::capacity));
            most_per_call = std::max(most_per_call, get(L, tl::used) - before);
        }
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(largest, (i32)tally_limits::buffer_cap);
    EXPECT_LE(most_per_call, (i32)tally_limits::read_per_call);
    EXPECT_EQ(entry::tally_socket.get(), -1);
    EXPECT_EQ(get(L, tl::buffer), 0u);
    EXPECT_EQ(g_done, std::vector<std::string>{"get 9 100 0 0 [request failed!] 0 19"});
    EXPECT_EQ(receive(ctx), 0u) << "a closed link reads nothing";
    ::close(peer);
    ::close(listener);
}

class TallyTest : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        // The network layer's words of the image the match table reads (its unbuilt session code
        // writes them): off until a test turns a game on.
        image_word_put(entry::net_internet_mode, 0);
        image_word_put(entry::net_game_setup, 0);
        // The game flow's two float settings and option byte the report carries, the image's words.
        image_word_put(entry::match_report_float_a, 0.0f);
        image_word_put(entry::match_report_float_b, 0.0f);
        image_word_put(entry::match_report_option, 0);
        use_real_heap();  // the message payloads and the game flow's own blocks
        install_more_stubs("TallyTest", kImports);
        net_register();
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            const u64 us = g_ms.load() * 1000u;
            wr32(c.a0(), (u32)us);
            wr32(c.a0() + 4, (u32)(us >> 32));
            c.v0() = 0;
        });
        fake_server::clear_redirects();
        fake_server::redirect_connects(TALLY_PORT, &g_service_port);
        hle_register_name("sceNetInetConnect", fake_server::connect_redirected);
        hle_resolve_stubs();
        http_support::install(*this);
        g_ms = 100000;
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

TEST_F(TallyTest, HandshakeAgainstAScriptedService) {
    run_main(main_tally);
    EXPECT_EQ(fatal_message, "");
}

TEST_F(TallyTest, EmptyChallengeValueNeedsNoMultiplier) {
    run_main(main_empty_challenge);
    EXPECT_EQ(fatal_message, "");
}

TEST_F(TallyTest, ANamedHostIsTheGameNameAndTheHostJoinedByADot) {
    run_main(main_named_host);
    EXPECT_EQ(fatal_message, "");
}

TEST_F(TallyTest, RepliesOverAReadyLink) {
    g_done.clear();
    register_double(CB_GET, record_get);
    register_double(CB_SET, record_set);
    register_double(CB_AUTH, record_auth);
    run_main(main_replies);
    EXPECT_EQ(fatal_message, "");
}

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

// The formatter's tables of the image, as format_tables gives them, with the float conversion
// `f` handled as the C library's: the report's float pairs print their value.
void put_format_tables() {
    format_tables::put();
    wr32(entry::fmt_conv_table + 4u * ('f' - format_tables::CONV_FIRST), (u32)text_format_label::at_08853384);
}

// The report's keys and formats are ours, from the start-up; the game's texts and tables it reads
// are put in place here.
void main_stats(CpuContext& ctx, u32) {
    gcall<entry::locked_pool_init>(ctx, POOL, ARENA, ARENA_SIZE);
    entry::flow_pool.set(POOL);
    put_format_tables();
    image_word_put(entry::match_report_float_a, 1.5f);

    // Closed gates: nothing is made.
    entry::online_report_word.set(2);
    gcall<entry::online_report_start>(ctx, 2u);
    EXPECT_EQ(get(entry::match_stats, ms::records), 0u);
    image_word_put(entry::net_internet_mode, 1);
    image_word_put(entry::net_game_setup, 1);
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
    entry::net_no_local_player.set(1);  // the session serves without a player of this machine
    at_second(300);
    gcall<entry::online_match_report>(ctx);
    char report[256] = {};
    guest_read_cstr(get(entry::match_stats, ms::report), report, sizeof report);
    const std::string head = "\\k1\\0\\k2\\10901\\k3\\1\\k4\\2\\k5\\-1\\k6\\1.500000\\k7\\0\\k8\\0.000000\\";
    EXPECT_EQ(std::string(report).substr(0, head.size()), head);
    EXPECT_NE(std::string(report).find("\\k11\\300\\k12\\ctf\\k14\\8"), std::string::npos) << report;
    EXPECT_EQ(get(entry::match_stats, ms::keep_departed), 0u);
    leave(ctx, 20);
    EXPECT_EQ(get(slot(5), mr::id), 0) << "between levels a leaving player's slot is freed";

    // Destroying frees the blocks whatever the gates say.
    image_word_put(entry::net_game_setup, 0);
    gcall<entry::online_report_stop>(ctx);
    EXPECT_EQ(get(entry::match_stats, ms::records), 0u);
    EXPECT_EQ(get(entry::match_stats, ms::report), 0u);
}

TEST_F(TallyTest, MatchStatisticsOverALevel) {
    // The game-type limit every game type reports.
    for (u32 t = 0; t < 6; ++t) wr16(entry::game_type_limits + 2 * t, (u16)-1);
    run_main(main_stats);
    EXPECT_EQ(fatal_message, "");
}
// ---- A level over a ready link: the join's token message and the report at the level end ------------
struct TokenMessage {
    u32 kind, size, route, id, bits;
    std::string payload;
};
std::vector<TokenMessage> g_events;  // messages local delivery handed to the game's handler
constexpr u32 GAME_HANDLER = test_entry(11);  // the game's message handler of the session

std::string expected_token(u32 server_id) {
    std::string t = std::to_string(server_id ^ 0x5A5A5A5Au);
    for (size_t i = 0; i < t.size(); ++i) t[i] = (char)(t[i] + (char)(i + 3));
    return t;
}

void main_report(CpuContext& ctx, u32) {
    link_setup(ctx);
    gcall<entry::locked_pool_init>(ctx, POOL, ARENA, ARENA_SIZE);
    entry::flow_pool.set(POOL);
    put_format_tables();
    put(0x09000100u, "ctf");
    wr32(entry::game_type_name_table + 8, 0x09000100u);
    entry::game_type.set(2);
    // The network layer's message pool, the game's message handler and one open slot (this
    // machine) that carries players 41 and 42, as a session sets them up.
    gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
    entry::net_msg_pool.set(entry::net_msg_pool_record);
    wr32(entry::peer_slots_word, entry::peer_slot_records);
    wr32(entry::peer_slot_list_word, entry::peer_slot_list_record);
    set(entry::peer_slot_list_record, peerlist::used, 1u);
    set(entry::peer_slot_records, peerslot::capacity, 4u);
    set(entry::peer_slot_records, peerslot::count, 2u);
    wr32(peerslot::ids.at(entry::peer_slot_records), 41u);
    wr32(peerslot::ids.at(entry::peer_slot_records) + 4, 42u);
    entry::objspatial_in_use.set(GAME_HANDLER);

    const int listener = listen_tally();
    const int peer = ready_link(ctx, listener);
    const auto message = [&] {
        const std::string m = host_message(peer);
        EXPECT_GE(m.size(), 7u);
        return m.size() < 7 ? std::string() : xored(m.substr(0, m.size() - 7), kTraffic);
    };
    namespace tl = tally_link_rec;
    const u32 L = entry::tally_link;

    // The table's start announces a match; the level start and two players joining.
    image_word_put(entry::net_internet_mode, 1);
    image_word_put(entry::net_game_setup, 1);
    const i32 first = get(L, tl::sequence);
    gcall<entry::online_report_start>(ctx, 2u);
    EXPECT_EQ(message(), "\\newgame\\\\sk\\4242\\ch\\" + std::to_string(first));
    const u32 match = get(L, tl::current_match);
    ASSERT_NE(match, 0u);
    at_second(0);
    gcall<entry::online_match_reset>(ctx);
    ASSERT_EQ(join(ctx, 1), 1u);
    ASSERT_EQ(join(ctx, 2), 1u);
    // Each join hands the match's token to the joining player's machine, reliably.
    ASSERT_EQ(g_events.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        const TokenMessage& e = g_events[i];
        EXPECT_EQ(e.kind, 0x809Au);
        EXPECT_EQ(e.size, 8u);
        EXPECT_EQ(e.id, 41u + i);
        EXPECT_NE(e.bits & netmsg::BIT_RELIABLE, 0u);
        EXPECT_EQ(e.payload, expected_token(4242));
    }
    EXPECT_EQ(get(entry::net_msg_pool_record, netpool::in_use), 0u) << "the messages went back to the pool";

    // The level end: one data message with the report (backslashes hidden), then a new match.
    at_second(300);
    gcall<entry::online_match_report>(ctx);
    std::string report = guest_text(get(entry::match_stats, match_stats_table::report), 4096);
    EXPECT_NE(report.find("\\k11\\300\\k12\\ctf\\k14\\2"), std::string::npos) << report;
    for (char& c : report)
        if (c == '\\') c = 1;
    EXPECT_EQ(message(), "\\updgame\\\\sesskey\\" + std::to_string(first) + "\\sk2\\4242\\done\\1\\gamedata\\" + report);
    EXPECT_EQ(message(), "\\newgame\\\\sk\\4242\\ch\\" + std::to_string(first + 1));
    EXPECT_NE(get(L, tl::current_match), 0u);
    EXPECT_EQ(get(entry::match_stats, match_stats_table::keep_departed), 0u);

    gcall<entry::online_report_stop>(ctx);
    EXPECT_EQ(get(L, tl::current_match), 0u);
    ::close(peer);
    ::close(listener);
}

TEST_F(TallyTest, LevelEndReportLeavesOverTheLink) {
    g_events.clear();
    // The game-type limit every game type reports.
    for (u32 t = 0; t < 6; ++t) wr16(entry::game_type_limits + 2 * t, (u16)3);
    // What is delivered on this machine passes the session's real acceptance (the first flow
    // state, no settings pending); the token's kind has no handler of the game events, so it
    // reaches the game's message handler, seen here.
    register_double(GAME_HANDLER, [](CpuContext& c, u32) {
        const u32 m = c.a0();
        g_events.push_back({get(m, netmsg::kind), get(m, netmsg::size), get(m, netmsg::route), get(m, netmsg::id),
                            get(m, netmsg::bits), guest_text(get(m, netmsg::payload), 16)});
    });
    run_main(main_report);
    EXPECT_EQ(fatal_message, "");
}
}  // namespace tally_test
