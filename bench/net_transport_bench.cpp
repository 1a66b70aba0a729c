// The transport's per-frame and per-datagram paths: one channel datagram taken in by the reception
// with 16 live channels (the sender is the last one found), one service of the session transport
// over 16 linked, idle channels, and one message serialised and sent on a channel. The transport's
// poll and send are the real ones, on an open socket whose calls the host answers
// (bench/host_socket.h): it never has a datagram waiting, and the ones sent are counted.
//   ondrel_bench --benchmark_filter=NetTransport
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/host_socket.h"
#include "tests/support/inet_transport_image.h"
#include "tests/support/image_table.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/platform/entries.h"

namespace {
constexpr u32 DATA = 0x09800000u;
constexpr u32 TRANSPORT = DATA, ADDRESSES = DATA + 0x100, DATAGRAM = DATA + 0x1000, MESSAGE = DATA + 0x2000,
              PAYLOAD = DATA + 0x2100, LINKS = DATA + 0x3000;
constexpr u32 CHANNELS = 16;


// A transport of 16 channels, all live, each to 127.0.0.<i+1>; the link table holds them.
bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::install_kernel_stubs({BENCH_HOST_SOCKET_CALLS});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    entry::unit_count.set(100000);
    if (!bench::link_table_open(ctx, TRANSPORT, CHANNELS, ADDRESSES, LINKS)) return false;
    for (u32 i = 0; i < CHANNELS; ++i) {
        const u32 rec = LINKS + i * netlink::record_size;
        set(rec, netlink::last_ping, entry::unit_count.get());
        set(get(rec, netlink::channel), netchan::last_keepalive, entry::unit_count.get());
    }
    return true;
}

void NetTransportReceive16Channels(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    // An unreliable keep-alive with a 60-byte body from the last channel's machine.
    const u32 len = 4 + 2 + 60;
    for (u32 i = 0; i < len; ++i) wr8(DATAGRAM + i, 0);
    wr16(DATAGRAM + 4, netchan::KIND_KEEPALIVE);
    wr16(DATAGRAM + 2, (u16)gcall<entry::net_checksum16>(ctx, DATAGRAM + 4, len - 4));
    const u32 sender = ADDRESSES + 8 * (CHANNELS - 1);
    for (auto _ : state) benchmark::DoNotOptimize(gcall<entry::net_datagram_receive>(ctx, TRANSPORT, DATAGRAM, len, sender, 3658u));
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(NetTransportReceive16Channels);

void NetTransportService16IdleLinks(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    bench::g_socket_datagrams = 0;
    for (auto _ : state) gcall<entry::net_transport_service>(ctx);
    state.counters["sends_per_frame"] = benchmark::Counter((double)bench::g_socket_datagrams / (double)state.iterations());
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(NetTransportService16IdleLinks);

void NetTransportSendNetmsg(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    for (u32 k = 0; k < netmsg::record_size; k += 4) wr32(MESSAGE + k, 0);
    set(MESSAGE, netmsg::kind, (u16)60);
    set(MESSAGE, netmsg::size, 64u);
    set(MESSAGE, netmsg::payload, PAYLOAD);
    const u32 ch = get(LINKS, netlink::channel);
    for (auto _ : state) gcall<entry::netchan_send_netmsg>(ctx, ch, MESSAGE);
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(NetTransportSendNetmsg);
}  // namespace
