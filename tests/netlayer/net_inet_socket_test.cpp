// The inet socket class on a running guest thread, where the socket layer keeps its error
// numbers: the choice of ports with the fallback run, and a datagram larger than the receive
// buffer, which is skipped while the poll goes on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <vector>
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "tests/support/inet_transport_image.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"

namespace net_inet_socket_test {
constexpr u32 SCRATCH = 0x09300000u;

// A host UDP socket on `ip` (0 = every address) at a port the system picks.
struct HostSocket {
    int fd = -1;
    u16 port = 0;
    explicit HostSocket(u32 ip) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(ip);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t n = sizeof a;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
            port = ntohs(a.sin_port);
        }
    }
    ~HostSocket() { ::close(fd); }
    void send_to(u16 to, size_t size) const {
        std::vector<u8> d(size, 0);
        d[4] = (u8)netchan::KIND_KEEPALIVE, d[5] = (u8)(netchan::KIND_KEEPALIVE >> 8);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
};

u16 free_port() { return HostSocket(INADDR_LOOPBACK).port; }

// The host's port must not lie inside a fallback run, above the run's first port: the walk
// meeting it goes back to that first port, round and round while every port of the run is
// busy. The game's own numbers (the host's port far below the run) never meet; two ports the
// system hands out can lie that close, so the test draws again until they do not.
bool in_run_above_first(u16 port, u16 first) { return port > first && port <= first + 64u; }

// An inet transport with one channel, not open yet, made as the game makes one: on the game heap.
u32 make_transport(CpuContext& ctx, bool fixed) {
    const u32 tr = gcall<entry::cxx_operator_new>(ctx, nettransport::record_size);
    gcall<entry::nettransport_construct>(ctx, tr, 1u);
    set(tr, nettransport::vtable, entry::inet_transport_vtable);
    set(tr, nettransport::fixed_port, (u8)(fixed ? 1 : 0));
    return tr;
}

u32 open(CpuContext& ctx, u32 tr, u16 asked) {
    const u32 port_word = SCRATCH, local = SCRATCH + 8;
    wr16(port_word, asked);
    wr32(local, 0u);
    wr32(local + 4, 0u);
    return gcall_virtual(ctx, tr, nettransport::op_open, local, port_word) & 0xFFu;
}

void ports_main(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    const HostSocket also_held(INADDR_ANY);  // ports another program holds
    std::unique_ptr<HostSocket> host;
    do host = std::make_unique<HostSocket>(INADDR_ANY);
    while (in_run_above_first(host->port, also_held.port));
    const HostSocket& held = *host;
    u16 fallback = 0;
    do fallback = free_port();
    while (in_run_above_first(held.port, fallback));
    entry::net_host_port.set(held.port);
    // Other programs on this machine may hold the client's random port: with the fallback run
    // just past the client's range, a busy one walks on to the next free port instead of failing.
    constexpr u16 past_client_range = 55000;
    struct Case {
        const char* what;
        bool fixed;
        u16 asked;
        u16 fallback;
        bool opens;
        u32 lo, hi;  // where the bound port lies
    };
    const Case cases[] = {
        {"client, random port", false, 0, past_client_range, true, 49152, past_client_range + 64u},
        {"host, well-known port busy", true, 0, fallback, true, fallback, fallback + 64u},
        {"named busy port", false, also_held.port, fallback, false, also_held.port, also_held.port},
    };
    // A port chosen here steps the game's second generator once, as before; a named one leaves it.
    const u32 seed = SCRATCH + 0x100, stepped = SCRATCH + 0x108;
    auto set_state = [](u32 at, u32 from) { wr32(at, rd32(from)), wr32(at + 4, rd32(from + 4)); };
    wr32(seed, 0x12345678u), wr32(seed + 4, 0x9ABCDEF0u);
    set_state(stepped, seed);
    const u32 drawn = game_rng_step(stepped);
    const size_t live = heap_live_blocks().size();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        entry::net_fallback_port.set(k.fallback);
        const u32 tr = make_transport(ctx, k.fixed);
        EXPECT_GT(heap_live_blocks().size(), live);
        set_state(entry::rng_second, seed);
        EXPECT_EQ(open(ctx, tr, k.asked), k.opens ? 1u : 0u);
        const u32 after = k.asked == 0 ? stepped : seed;
        EXPECT_EQ(rd32(entry::rng_second), rd32(after));
        EXPECT_EQ(rd32(entry::rng_second + 4), rd32(after + 4));
        EXPECT_EQ(get(tr, nettransport::open), (u8)k.opens);
        EXPECT_GE(rd16(SCRATCH), k.lo);
        EXPECT_LE(rd16(SCRATCH), k.hi);
        if (k.opens) EXPECT_EQ(get(tr, nettransport::port), rd16(SCRATCH));
        else EXPECT_EQ(get(tr, nettransport::socket), -1);
        gcall_virtual(ctx, tr, nettransport::op_close);
        EXPECT_EQ(get(tr, nettransport::open), 0u);
        gcall<entry::nettransport_destroy>(ctx, tr);
        EXPECT_EQ(heap_live_blocks().size(), live) << "the transport and its channel array went back";
    }
    // The client's random port is not the one the game's draw would give: from the same generator
    // state three opens land elsewhere (all three on that port: odds of one in 2e11).
    int on_drawn_port = 0;
    entry::net_fallback_port.set(past_client_range);
    for (int i = 0; i < 3; ++i) {
        const u32 tr = make_transport(ctx, false);
        set_state(entry::rng_second, seed);
        EXPECT_EQ(open(ctx, tr, 0), 1u);
        on_drawn_port += rd16(SCRATCH) == 49152u + (drawn >> 1) % 5848u;
        gcall_virtual(ctx, tr, nettransport::op_close);
        gcall<entry::nettransport_destroy>(ctx, tr);
    }
    EXPECT_LT(on_drawn_port, 3);
    // The fallback run ends: with every port of it held, the host gets none.
    entry::net_host_port.set(held.port);
    entry::net_fallback_port.set(also_held.port);
    std::vector<int> run;  // a port of the run that some other program holds is just as busy
    for (u32 p = also_held.port + 1u; p <= also_held.port + 64u; ++p) {
        run.push_back(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((u16)p);
        ::bind(run.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    const u32 tr = make_transport(ctx, true);
    EXPECT_EQ(open(ctx, tr, 0), 0u);
    EXPECT_EQ(get(tr, nettransport::open), 0u);
    for (const int fd : run) ::close(fd);
    sys_call(ctx, "sceNetInetTerm");
}

void oversize_main(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    const u32 tr = make_transport(ctx, false);
    ASSERT_EQ(open(ctx, tr, free_port()), 1u);
    const HostSocket remote(INADDR_LOOPBACK);
    remote.send_to(get(tr, nettransport::port), netwire::RECEIVE_MAX + 1);
    remote.send_to(get(tr, nettransport::port), 12);
    EXPECT_EQ(gcall_virtual(ctx, tr, nettransport::op_poll) & 0xFFu, 1u);
    EXPECT_EQ(entry::net_loose_bytes_received.get(), 12u + 28u);  // only the second was taken
    EXPECT_EQ(get(tr, nettransport::failed), 0u);
    EXPECT_EQ(get(tr, nettransport::open), 1u);
    remote.send_to(get(tr, nettransport::port), netwire::RECEIVE_MAX);  // the largest that fits
    gcall_virtual(ctx, tr, nettransport::op_poll);
    EXPECT_EQ(entry::net_loose_bytes_received.get(), 12u + 28u + netwire::RECEIVE_MAX + 28u);
    gcall_virtual(ctx, tr, nettransport::op_close);
    sys_call(ctx, "sceNetInetTerm");
}

class InetSocket : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        use_real_heap();
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        for (const char* n : {"sceNetInetInit", "sceNetInetTerm", "sceNetInetSocket", "sceNetInetBind", "sceNetInetClose",
                              "sceNetInetGetErrno", "sceNetInetGetsockname", "sceNetInetSelect", "sceNetInetRecvfrom"})
            add_stub(rows, "InetSocketTest", n);
        install_stubs(rows);
        net_register();
        hle_resolve_stubs();
        game_rng_seed_all();
        // The image's inet class table, standing in for the image.
        inet_transport_table_put();
    }
};

TEST_F(InetSocket, OpenChoosesPorts) {
    run_main(ports_main);
    EXPECT_EQ(fatal_message, "");
}

TEST_F(InetSocket, OversizedDatagramIsSkipped) {
    run_main(oversize_main);
    EXPECT_EQ(fatal_message, "");
}
}  // namespace net_inet_socket_test
