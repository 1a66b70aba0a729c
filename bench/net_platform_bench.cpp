// The platform glue's per-datagram and per-frame paths: the ad hoc transport's poll taking
// keep-alives from a harness peer through the runtime's ad hoc emulation on loopback (the poll's
// one short sleep is answered at once here, so the figure is the work per datagram), and one
// refresh of the LAN session list with 16 hosts listed.
//   ondrel_bench --benchmark_filter=Netplat
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include "bench/adhoc_harness_peer.h"
#include "bench/bench_guest.h"
#include "tests/support/image_table.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/lan_list.h"
#include "game/netlayer/transport/transport.h"
#include "game/platform/entries.h"
#include "runtime/core/hle.h"
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"
#include "runtime/shell/settings.h"

namespace {
constexpr u32 DATA = 0x09800000u;
constexpr u32 TRANSPORT = DATA, ADDRESS = DATA + 0x100, ANNOUNCEMENT = DATA + 0x1000;
constexpr u32 GAME_VERSION = 0x0DE4DB7Bu, PROTOCOL = 10901;

void no_sleep(CpuContext& ctx) { ctx.v0() = 0; }

// The image's ad hoc class table, as the image holds it.
void put_adhoc_table() {
    const u32 slots[8] = {guest_entry_address(entry::container_object_base_dtor),
                          guest_entry_address(entry::container_object_delete),
                          guest_entry_address(entry::netplat_pdp_last_error),
                          guest_entry_address(entry::netplat_pdp_open),
                          guest_entry_address(entry::netplat_pdp_close),
                          guest_entry_address(entry::netplat_recv_loop),
                          guest_entry_address(entry::netplat_pdp_send),
                          guest_entry_address(entry::netplat_pdp_set_broadcast)};
    image_table_put(entry::container_object_vtable, slots, 8);
}

// An ad hoc instance with a PDP socket on the game port and a harness peer on 127.0.0.2.
struct Peer : AdhocHarnessPeer {
    bool ok = false;

    Peer() {
        open();
        CpuContext ctx{};
        ctx.r[R_A1] = NETPLAT_GAME_PORT;
        sceNetAdhocPdpCreate(ctx);
        ok = meet_instance();
    }
    // `count` keep-alives to the game port.
    void send_keepalives(int count) const {
        u8 d[24 + 6] = {'O', 'N', 'D', 'D'};
        std::memcpy(d + 4, mac, 6);
        std::memcpy(d + 10, derive_local_mac(), 6);
        d[16] = 9;
        d[18] = (u8)NETPLAT_GAME_PORT, d[19] = (u8)(NETPLAT_GAME_PORT >> 8);
        d[24 + 4] = (u8)netchan::KIND_KEEPALIVE, d[24 + 5] = (u8)(netchan::KIND_KEEPALIVE >> 8);
        for (int i = 0; i < count; ++i)
            ::sendto(fd, d, sizeof d, 0, reinterpret_cast<const sockaddr*>(&data_addr), sizeof data_addr);
    }
};

void NetplatRecvLoopPerDatagram(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!bench::guest_memory_ready()) return state.SkipWithError("no guest memory");
    static Peer peer;
    if (!peer.ok) return state.SkipWithError("no beacon from the instance");
    bench::install_kernel_stubs({{"sceKernelDelayThread", no_sleep}, {"sceNetAdhocPdpRecv", sceNetAdhocPdpRecv}});
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    put_adhoc_table();
    gcall<entry::nettransport_construct>(ctx, TRANSPORT, 0u);
    set(TRANSPORT, nettransport::vtable, entry::container_object_vtable);
    set(TRANSPORT, nettransport::socket, 1);  // the emulation's first PDP socket
    set(TRANSPORT, nettransport::open, (u8)1);
    i64 taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        peer.send_keepalives((int)netwire::POLL_MAX);
        usleep(1000);
        state.ResumeTiming();
        const u32 before = entry::net_loose_bytes_received.get();
        gcall<entry::netplat_recv_loop>(ctx, TRANSPORT);
        taken += (entry::net_loose_bytes_received.get() - before) / (6 + 28);
    }
    state.SetItemsProcessed(taken);  // datagrams per second
}
BENCHMARK(NetplatRecvLoopPerDatagram)->UseRealTime();

void NetplatLanRefresh16Hosts(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!bench::guest_memory_ready()) return state.SkipWithError("no guest memory");
    bench::install_game_table({});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    const char16_t format[] = u"Host";  // the name format, without directives
    for (u32 i = 0; i < sizeof format / 2; ++i) wr16(entry::lan_name_format + 2 * i, (u16)format[i]);
    entry::real_time.set(10.0f);
    entry::lan_query_interval.set(1e9f);
    entry::lan_record_max_age.set(1e9f);
    entry::net_link_records_word.set(DATA + 0x4000);
    entry::net_lan_array.set(gcall<entry::cxx_operator_new_array>(ctx, 4 * LAN_LIST_MAX));
    entry::net_lan_count.set(0);
    for (u32 i = 0; i < 84 + 16; ++i) wr8(ANNOUNCEMENT + i, 0);
    wr16(ANNOUNCEMENT + 4, 0xF001);
    wr16(ANNOUNCEMENT + 6, (u16)PROTOCOL);
    wr32(ANNOUNCEMENT + 8, GAME_VERSION);
    wr16(ANNOUNCEMENT + 16, 16);
    for (u32 h = 0; h < LAN_LIST_MAX; ++h) {
        wr32(ADDRESS, 0x0000007Fu | (h + 1) << 24);
        wr32(ADDRESS + 4, 0);
        gcall<entry::netplat_lan_announce_intake>(ctx, ADDRESS, 3658u, ANNOUNCEMENT, 84u + 16u);
    }
    if (entry::net_lan_count.get() != LAN_LIST_MAX) return state.SkipWithError("the list did not fill");
    for (auto _ : state) gcall<entry::net_lan_list_refresh>(ctx);
    gcall<entry::net_lan_list_close>(ctx);
}
BENCHMARK(NetplatLanRefresh16Hosts);
}  // namespace
