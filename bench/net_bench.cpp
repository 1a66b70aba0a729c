// Network emulation on loopback: a PDP flood through the ad hoc receive pass (datagrams per
// second), the cost of one idle receive pass, and the host work a blocked inet receive does
// once per millisecond while it waits.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include "bench/adhoc_harness_peer.h"
#include "bench/alloc_count.h"
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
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
struct Flood : AdhocHarnessPeer {
    u32 pdp = 0;
    bool ok = false;

    Flood() {
        guest_mem_init();
        open();
        CpuContext ctx{};
        ctx.r[R_A1] = 7;
        sceNetAdhocPdpCreate(ctx);
        pdp = ctx.r[R_V0];
        ok = meet_instance();
    }

    void send_burst(int count, u32 payload) {
        static u8 d[24 + 1500];
        std::memcpy(d, "ONDD", 4);
        std::memcpy(d + 4, mac, 6);
        std::memcpy(d + 10, derive_local_mac(), 6);
        d[16] = 9;
        d[18] = 7;
        for (int i = 0; i < count; ++i)
            ::sendto(fd, d, 24 + payload, 0, reinterpret_cast<const sockaddr*>(&data_addr), sizeof data_addr);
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
    const bench::GuestScope guest_scope;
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
    const bench::GuestScope guest_scope;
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
    const bench::GuestScope guest_scope;
    const int id = host_socket_open(2);
    host_socket_bind(id, htonl(0x7F000001), 0);
    u8 buf[2048];
    u64 sum = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(host_socket_recv(id, buf, sizeof buf, false));
        sum += kernel_clock_us();
        bench::consume(sum);
    }
    host_socket_close(id);
}
BENCHMARK(BM_InetBlockedRecvStep);
}  // namespace
