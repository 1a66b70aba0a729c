// The socket under the game's real inet transport, answered on the host for the network
// benchmarks: one datagram socket that opens and binds, is always ready for writing, never has
// anything to read, and takes every datagram whole. The datagrams it was handed are counted.
#pragma once
#include "bench/bench_guest.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/toolkit/toolkit.h"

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

}  // namespace bench
