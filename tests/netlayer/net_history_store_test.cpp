// The stored message history against a scripted player-data service on a 127.0.0.1 socket (the
// store link's connects to the fixed port are sent to the port the system picked): the link's
// start, handshake and sign-in, the one fetch of the history, the waiting message joined to it and
// the whole history written back, and the write's answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/online/presence.h"
#include "game/netlib/entries.h"
#include "game/netlib/tally.h"
#include "game/session/online/entries.h"
#include "runtime/core/hle.h"
#include "runtime/net/net_internal.h"
#include "tests/engine/format_tables.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace net_history_store_test {
namespace {
using namespace presence;
namespace tl = tally_link_rec;

const char* const kImports[] = {"sceNetInetInit",     "sceNetInetSocket",   "sceNetInetClose",    "sceNetInetConnect",
                                "sceNetInetSend",     "sceNetInetRecv",     "sceNetInetSelect",   "sceNetInetSetsockopt",
                                "sceNetInetGetsockopt", "sceNetInetGetErrno", "sceNetInetShutdown", "sceNetInetInetAddr",
                                "sceRtcGetCurrentTick"};
constexpr u32 PROFILE = 100, HISTORY_KEY = 0x0C50E7FE;
// The test's service listens on a port the system picks; connects to the game's tally port
// (TALLY_PORT) are sent there.
u16 g_service_port = 0;

void connect_redirect(CpuContext& ctx) {
    const u32 sa = ctx.a1();
    if (rd8(sa + 2) == (TALLY_PORT >> 8) && rd8(sa + 3) == (TALLY_PORT & 0xFF)) {
        wr8(sa + 2, (u8)(g_service_port >> 8));
        wr8(sa + 3, (u8)g_service_port);
    }
    sceNetInetConnect(ctx);
}

const std::string kTraffic = "OndrelTraffic1";  // the traffic key is ours, from the start-up
std::string xored(std::string s, const std::string& key) {
    for (size_t i = 0; i < s.size(); ++i) s[i] = (char)(s[i] ^ key[i % key.size()]);
    return s;
}
void put(u32 at, const std::string& s) { guest_write_bytes(at, s.c_str(), (u32)s.size() + 1u); }
std::string reply(const std::string& body) { return xored(body, kTraffic) + "\\final\\"; }

int listen_service() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    g_service_port = ntohs(sa.sin_port);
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
// One request from the link, unscrambled, without its terminator.
std::string host_message(int fd) {
    std::string s;
    char c;
    while (s.size() < 8192 && ::recv(fd, &c, 1, 0) == 1) {
        s += c;
        if (s.size() >= 7 && s.compare(s.size() - 7, 7, "\\final\\") == 0) return xored(s.substr(0, s.size() - 7), kTraffic);
    }
    return xored(s, kTraffic);
}
void wait_readable(CpuContext& ctx) {
    const u32 s = (u32)entry::tally_socket.get();
    for (int i = 0; i < 5000 && gcall<entry::net_socket_readable>(ctx, s) == 0; ++i) net_wait_step();
}
u32 step(CpuContext& ctx) { return gcall<entry::store_step>(ctx); }

// The history block of records {sender, time, name, text}.
struct Rec {
    u32 sender, time;
    std::string name, text;
};
std::string block(const std::vector<Rec>& recs) {
    std::string b;
    const auto w = [&](u32 v) {
        for (u32 i = 0; i < 4; ++i) b += (char)(v >> 8 * i);
    };
    w(0), w((u32)recs.size());
    for (const Rec& r : recs) {
        w(r.sender), w(r.time), w((u32)r.name.size());
        b += r.name;
        w((u32)r.text.size());
        b += r.text;
    }
    return b;
}

void service_texts() {
    entry::net_avail_status.set(1);
    entry::tally_timeout_ms.set(1000);
    // The link's configuration (keys, field names, templates, reply texts) is ours, from the
    // start-up, in the dialect this test's service speaks.
    // The game's texts: its name, the image's server name for the store, the name formats.
    put(entry::online_game_name_text, "brassfall");
    put(entry::store_server_name, "127.0.0.1");
    put(entry::presence_wide_to_narrow_format, "%S");
    const char16_t wide[] = u"%S";
    for (u32 i = 0; i < 3; ++i) wr16(entry::presence_narrow_to_wide_format + 2 * i, wide[i]);
    put(entry::login_password, "pw");
}

void main_store(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    service_texts();
    format_tables::put();
    format_tables::put_wide();
    gcall<entry::presence_history_alloc>(ctx);
    entry::messages.set(gcall<entry::cxx_operator_new_array>(ctx, MESSAGES_MAX * message::size));
    entry::net_handle_word.set(PROFILE);
    const int listener = listen_service();

    // The start and the handshake: challenge, answer, welcome; then the sign-in goes out and is
    // answered with `result`. Returns the service's side of the connection.
    const auto sign_in = [&](const std::string& result) {
        EXPECT_EQ(gcall<entry::store_start>(ctx), 1u);
        EXPECT_EQ(entry::store_state.get(), 1u);
        const int peer = accept_peer(listener);
        EXPECT_GE(peer, 0);
        for (int i = 0; i < 5000 && get(entry::tally_link, tl::state) == 2; ++i) {
            EXPECT_EQ(step(ctx), 1u);
            net_wait_step();
        }
        host_send(peer, xored("\\basic\\\\secure\\ABCDEFGHIJKLMNOPQRSTUVW", kTraffic));
        wait_readable(ctx);
        EXPECT_EQ(step(ctx), 1u);
        EXPECT_NE(host_message(peer).find("gamename\\brassfall"), std::string::npos);
        host_send(peer, xored("\\lc\\2\\id\\4242", kTraffic));
        wait_readable(ctx);
        EXPECT_EQ(step(ctx), 1u);
        EXPECT_EQ(entry::store_state.get(), 2u) << "signing in";
        const std::string asked = host_message(peer);
        EXPECT_EQ(asked.rfind("\\authp\\\\pid\\100\\resp\\", 0), 0u) << asked;
        host_send(peer, reply("\\pauthr\\" + result + "\\lid\\0\\errmsg\\ok"));
        wait_readable(ctx);
        step(ctx);
        return peer;
    };
    // A refused sign-in: the keep-alive closes the link.
    int peer = sign_in("0");
    EXPECT_EQ(entry::store_state.get(), 4u);
    gcall<entry::presence_keepalive>(ctx);
    EXPECT_EQ(entry::store_state.get(), 0u);
    ::close(peer);

    peer = sign_in("100");
    ASSERT_EQ(entry::store_state.get(), 3u) << "ready";

    // The keep-alive asks for the history once; a message is waiting meanwhile.
    const u32 waiting = entry::messages.get();
    guest_fill(waiting, 0, message::size);
    set(waiting, message::sender, 77u);
    set(waiting, message::time, 900u);
    put(message::text.at(waiting), "new");
    entry::message_count.set(1);
    gcall<entry::presence_keepalive>(ctx);
    gcall<entry::presence_keepalive>(ctx);
    EXPECT_EQ(entry::store_state.get(), 5u);
    const std::string fetch = host_message(peer);
    EXPECT_EQ(fetch.rfind("\\getpd\\\\pid\\100\\ptype\\1\\dindex\\" + std::to_string(HISTORY_KEY), 0), 0u) << fetch;

    // The stored history: two records. It comes back with the waiting message as the third and
    // is written back whole.
    const std::string stored = block({{11, 500, "Ann", "hello"}, {12, 400, "Bob", "hi"}});
    host_send(peer, reply("\\getpdr\\1\\lid\\0\\pid\\100\\mod\\0\\length\\" + std::to_string(stored.size()) + "\\data\\" + stored));
    wait_readable(ctx);
    EXPECT_EQ(step(ctx), 1u);
    EXPECT_EQ(entry::history_loaded.get(), 1);
    EXPECT_EQ(entry::history_count.get(), 3u);
    EXPECT_EQ(entry::store_state.get(), 6u) << "the write-back is out";
    const std::string write = host_message(peer);
    const std::string merged = block({{11, 500, "Ann", "hello"}, {12, 400, "Bob", "hi"}, {77, 900, "", "new"}});
    EXPECT_EQ(write.rfind("\\setpd\\\\pid\\100\\ptype\\1\\dindex\\" + std::to_string(HISTORY_KEY), 0), 0u) << write;
    const size_t data = write.find("\\data\\");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(write.substr(data + 6), merged);
    host_send(peer, reply("\\setpdr\\1\\pid\\100\\lid\\0\\mod\\1"));
    wait_readable(ctx);
    EXPECT_EQ(step(ctx), 1u);
    EXPECT_EQ(entry::store_state.get(), 3u);

    // Signing out closes the link.
    gcall<entry::presence_link_close>(ctx);
    EXPECT_EQ(entry::store_state.get(), 0u);
    EXPECT_EQ(entry::tally_socket.get(), -1);
    char c;
    EXPECT_EQ(::recv(peer, &c, 1, 0), 0) << "the service sees the close";
    ::close(peer);

    // The next sign-in's fetch fails: the waiting message is kept here and nothing is written.
    peer = sign_in("100");
    ASSERT_EQ(entry::store_state.get(), 3u);
    gcall<entry::presence_keepalive>(ctx);
    EXPECT_EQ(host_message(peer).rfind("\\getpd\\", 0), 0u);
    host_send(peer, reply("\\getpdr\\0\\lid\\0\\pid\\100\\mod\\0\\length\\0\\data\\"));
    wait_readable(ctx);
    EXPECT_EQ(step(ctx), 1u);
    EXPECT_EQ(entry::history_loaded.get(), 1);
    EXPECT_EQ(entry::history_count.get(), 1u);
    EXPECT_EQ(entry::store_state.get(), 3u) << "no write is out";
    gcall<entry::presence_link_close>(ctx);
    EXPECT_EQ(::recv(peer, &c, 1, 0), 0) << "nothing was sent before the close";
    ::close(peer);
    ::close(listener);
    gcall<entry::cxx_operator_delete_array>(ctx, entry::messages.get());
    gcall<entry::presence_history_free>(ctx);
}

class HistoryStoreLoopback : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        install_more_stubs("HistoryStoreLoopback", kImports);
        net_register();
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            wr32(c.a0(), 100000000u);
            wr32(c.a0() + 4, 0u);
            c.v0() = 0;
        });
        hle_register_name("sceNetInetConnect", connect_redirect);
        hle_resolve_stubs();
        use_real_heap();
        // The library's memory hooks as the image's table starts out: the game heap.
        wr32(entry::net_mem_hooks + 0, guest_entry_address(entry::net_default_alloc));
        wr32(entry::net_mem_hooks + 4, guest_entry_address(entry::net_default_free));
        wr32(entry::net_mem_hooks + 8, guest_entry_address(entry::net_default_realloc));
        wr32(entry::net_mem_hooks + 12, guest_entry_address(entry::net_default_alloc_aligned));
    }
};

TEST_F(HistoryStoreLoopback, TheHistoryIsFetchedJoinedAndWrittenBackOverTheLink) {
    run_main(main_store);
    EXPECT_EQ(fatal_message, "");
}
}  // namespace
}  // namespace net_history_store_test
