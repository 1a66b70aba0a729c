// The socket under the game's real inet transport, answered on the host for the network
// benchmarks: one datagram socket that opens and binds, is always ready for writing, never has
// anything to read, and takes every datagram whole. The datagrams it was handed are counted.
#pragma once
#include "bench/bench_guest.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/inet_transport_image.h"

namespace bench {

inline u64 g_socket_datagrams = 0;

namespace socket_detail {
inline void descriptor(CpuContext& c) { c.v0() = 5; }
inline void ok(CpuContext& c) { c.v0() = 0; }
// select: the write set is ready, the read set is not.
inline void ready_to_write(CpuContext& c) { c.v0() = c.a2() != 0 ? 1u : 0u; }
inline void send_whole(CpuContext& c) {
    ++g_socket_datagrams;
    c.v0() = c.a2();
}
}  // namespace socket_detail

// The socket calls above, with the kernel's semaphore calls the platform lock makes and `more`.
#define BENCH_HOST_SOCKET_CALLS                                                                         \
    {"sceNetInetSocket", bench::socket_detail::descriptor}, {"sceNetInetBind", bench::socket_detail::ok}, \
        {"sceNetInetGetsockname", bench::socket_detail::ok}, {"sceNetInetClose", bench::socket_detail::ok}, \
        {"sceNetInetSelect", bench::socket_detail::ready_to_write},                                       \
        {"sceNetInetSendto", bench::socket_detail::send_whole}, {"sceNetInetGetErrno", bench::socket_detail::ok}, \
        {"sceKernelWaitSema", bench::socket_detail::ok}, { "sceKernelSignalSema", bench::socket_detail::ok }

// Opens the transport `tr` (its class table in place) through its own open operation on an
// address of this machine; false when it does not open.
inline bool open_transport(CpuContext& ctx, u32 tr, u32 scratch) {
    wr32(scratch, 0x0100007Fu);
    wr32(scratch + 4, 0);
    wr16(scratch + 8, 3658);
    return gcall_virtual(ctx, tr, nettransport::op_open, scratch, scratch + 8) != 0;
}

// The session's link table at `links`: an inet transport at `tr` with `n` channels, opened, and
// link i holding a live channel to 127.0.0.<i+1> (addresses at `addresses`, 8 bytes each, with
// the open's scratch words after the n addresses). False when the transport does not open.
inline bool link_table_open(CpuContext& ctx, u32 tr, u32 n, u32 addresses, u32 links) {
    gcall<entry::nettransport_construct>(ctx, tr, n);
    inet_transport_table_put();
    set(tr, nettransport::vtable, entry::inet_transport_vtable);
    if (!open_transport(ctx, tr, addresses + 0x400)) return false;
    gcall<entry::nettransport_close_channels>(ctx, tr, 1u, 0u);
    entry::net_link_records_word.set(links);
    entry::net_link_count.set(n);
    for (u32 i = 0; i < n; ++i) {
        const u32 a = addresses + 8 * i;
        wr32(a, 0x0000007Fu | (i + 1) << 24);
        wr32(a + 4, 0);
        const u32 ch = gcall<entry::nettransport_connect>(ctx, tr, a, 3658u, 0u, 0u, 0u);
        const u32 rec = links + i * netlink::record_size;
        for (u32 k = 0; k < netlink::record_size; k += 4) wr32(rec + k, 0);
        gcall<entry::net_link_attach>(ctx, rec, ch);
    }
    entry::net_current_transport.set(tr);
    return true;
}

}  // namespace bench
