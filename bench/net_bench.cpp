// Network emulation on loopback: a PDP flood through the ad hoc receive pass (datagrams per
// second), the cost of one idle receive pass, and the host work a blocked inet receive does
// once per millisecond while it waits.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include "bench/alloc_count.h"
#include "runtime/core/guest_memory.h"
#include "runtime/kernel/kernel.h"
#include "runtime/net/host_socket.h"
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"
#include "runtime/shell/settings.h"

namespace {
constexpr u32 LEN_WORD = 0x08A00000u;
constexpr u32 BUF = 0x08A01000u;

// One instance with a harness peer on 127.0.0.2 that floods it.
struct Flood {
    int peer = -1;
    sockaddr_in data_addr{};
    u8 mac[6] = {0x02, 0xBE, 0x4C, 0, 0, 1};
    u32 pdp = 0;
    bool ok = false;

    Flood() {
        guest_mem_init();
        peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7F000002);
        ::bind(peer, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(peer, reinterpret_cast<sockaddr*>(&sa), &len);
        const u16 peer_port = ntohs(sa.sin_port);
        int big = 4 << 20;
        ::setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);

        // A free beacon port for this run.
        int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in pa{};
        pa.sin_family = AF_INET;
        ::bind(probe, reinterpret_cast<sockaddr*>(&pa), sizeof pa);
        len = sizeof pa;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&pa), &len);
        const int beacon_port = ntohs(pa.sin_port);
        ::close(probe);
        RuntimeSettings s = settings_defaults();
        s.adhoc_port = beacon_port;
        KeyBindingTable keys{};
        settings_set_for_test(s, keys);
        adhoc_set_broadcast_target(htonl(0x7F000002), peer_port);
        adhoc_set_beacon_interval(1000);

        CpuContext ctx{};
        ctx.r[R_A1] = 7;
        sceNetAdhocPdpCreate(ctx);
        pdp = ctx.r[R_V0];
        // Learn the instance's data port from its beacon, then announce the peer.
        timeval tv{0, 10000};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        u8 b[128];
        for (int i = 0; i < 200 && !ok; ++i) {
            usleep(2000);
            adhoc_poll();
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(peer, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n == 56 && std::memcmp(b, "ONDA", 4) == 0) {
                data_addr = from;
                ok = true;
            }
        }
        adhoc_set_beacon_interval(300000);
        u8 beacon[56] = {'O', 'N', 'D', 'A'};
        std::memcpy(beacon + 4, mac, 6);
        beacon[10] = (u8)peer_port;
        beacon[11] = (u8)(peer_port >> 8);
        sockaddr_in to = data_addr;
        ::sendto(peer, beacon, sizeof beacon, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        usleep(2000);
        adhoc_poll();
    }

    void send_burst(int count, u32 payload) {
        static u8 d[24 + 1500];
        std::memcpy(d, "ONDD", 4);
        std::memcpy(d + 4, mac, 6);
        std::memcpy(d + 10, derive_local_mac(), 6);
        d[16] = 9;
        d[18] = 7;
        for (int i = 0; i < count; ++i)
            ::sendto(peer, d, 24 + payload, 0, reinterpret_cast<const sockaddr*>(&data_addr), sizeof data_addr);
    }

    // Takes every queued datagram; returns how many.
    int drain() {
        CpuContext ctx{};
        int n = 0;
        for (;;) {
            wr32(LEN_WORD, 0x8000);
            ctx.r[R_A0] = pdp;
            ctx.r[R_A1] = 0;
            ctx.r[R_A2] = 0;
            ctx.r[R_A3] = BUF;
            ctx.r[R_T0] = LEN_WORD;
            ctx.r[R_T1] = 0;
            ctx.r[R_T2] = 1;
            sceNetAdhocPdpRecv(ctx);
            if (ctx.r[R_V0] != 0) return n;
            ++n;
        }
    }
};

Flood& flood() {
    static Flood f;
    return f;
}

void BM_AdhocPdpFlood(benchmark::State& st) {
    Flood& f = flood();
    if (!f.ok) {
        st.SkipWithError("no beacon from the instance");
        return;
    }
    const u32 payload = (u32)st.range(0);
    f.send_burst(64, payload);  // the queue's storage grows here
    f.drain();
    const u64 host_before = bench::host_allocations();
    i64 delivered = 0;
    for (auto _ : st) {
        f.send_burst(64, payload);
        delivered += f.drain();
    }
    st.SetItemsProcessed(delivered);  // datagrams per second
    st.SetBytesProcessed(delivered * payload);
    st.counters["host_allocs_per_datagram"] = delivered ? (double)(bench::host_allocations() - host_before) / (double)delivered : 0.0;
}
BENCHMARK(BM_AdhocPdpFlood)->Arg(64)->Arg(1400)->UseRealTime();

void BM_AdhocPollIdle(benchmark::State& st) {
    Flood& f = flood();
    if (!f.ok) {
        st.SkipWithError("no beacon from the instance");
        return;
    }
    for (auto _ : st) adhoc_poll();  // CPU of one receive pass with nothing to read
}
BENCHMARK(BM_AdhocPollIdle);

// What a guest thread blocked in sceNetInetRecv costs per millisecond besides the switch: one
// non-blocking receive that finds nothing and one clock read.
void BM_InetBlockedRecvStep(benchmark::State& st) {
    const int id = host_socket_open(2);
    host_socket_bind(id, htonl(0x7F000001), 0);
    u8 buf[2048];
    u64 sum = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(host_socket_recv(id, buf, sizeof buf, false));
        sum += kernel_clock_us();
    }
    benchmark::DoNotOptimize(sum);
    host_socket_close(id);
}
BENCHMARK(BM_InetBlockedRecvStep);
}  // namespace
