// Shared between the network module's files: the system-function handlers (registered by
// net_register) and what the access-point emulation uses of the ad hoc link.
#pragma once
#include <cstddef>
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// ---- sceNetInet ------------------------------------------------------------------------
void sceNetInetInit(CpuContext& ctx);
void sceNetInetTerm(CpuContext& ctx);
void sceNetInetGetErrno(CpuContext& ctx);
void sceNetInetSocket(CpuContext& ctx);
void sceNetInetClose(CpuContext& ctx);
void sceNetInetBind(CpuContext& ctx);
void sceNetInetListen(CpuContext& ctx);
void sceNetInetConnect(CpuContext& ctx);
void sceNetInetAccept(CpuContext& ctx);
void sceNetInetSend(CpuContext& ctx);
void sceNetInetRecv(CpuContext& ctx);
void sceNetInetSendto(CpuContext& ctx);
void sceNetInetRecvfrom(CpuContext& ctx);
void sceNetInetShutdown(CpuContext& ctx);
void sceNetInetSetsockopt(CpuContext& ctx);
void sceNetInetGetsockopt(CpuContext& ctx);
void sceNetInetGetsockname(CpuContext& ctx);
void sceNetInetSelect(CpuContext& ctx);
void sceNetInetInetAddr(CpuContext& ctx);
void sceNetInetInetNtop(CpuContext& ctx);

// ---- sceNetAdhoc, sceNetAdhocctl -----------------------------------------------------------
void sceNetAdhocInit(CpuContext& ctx);
void sceNetAdhocTerm(CpuContext& ctx);
void sceNetAdhocPdpCreate(CpuContext& ctx);
void sceNetAdhocPdpDelete(CpuContext& ctx);
void sceNetAdhocPdpSend(CpuContext& ctx);
void sceNetAdhocPdpRecv(CpuContext& ctx);
void sceNetAdhocctlInit(CpuContext& ctx);
void sceNetAdhocctlTerm(CpuContext& ctx);
void sceNetAdhocctlAddHandler(CpuContext& ctx);
void sceNetAdhocctlDelHandler(CpuContext& ctx);
void sceNetAdhocctlGetState(CpuContext& ctx);
void sceNetAdhocctlCreate(CpuContext& ctx);
void sceNetAdhocctlConnect(CpuContext& ctx);
void sceNetAdhocctlJoin(CpuContext& ctx);
void sceNetAdhocctlScan(CpuContext& ctx);
void sceNetAdhocctlDisconnect(CpuContext& ctx);
void sceNetAdhocctlGetScanInfo(CpuContext& ctx);

// ---- Shared with the access-point emulation ----------------------------------------------
constexpr u32 NET_EVENT_MAX = 64;
constexpr u32 APCTL_HANDLER_MAX = 8;
enum NetEventKind : u32 { NET_EVENT_APCTL = 1, NET_EVENT_ADHOCCTL = 2 };

// Appends an event; dropped silently when 64 are queued.
void net_event_push(u32 kind, u32 w1, u32 w2, u32 w3, u32 w4);
// Starts "SceNetCallbacks" once per run.
void net_start_callback_thread(u32 gp, u32 priority);
// Access-point handler slots 0..7: index of the slot holding `function`, else of the first
// free slot (taking it), else -1.
int apctl_handler_add(u32 function, u32 argument);
void apctl_handler_del(u32 index);
// Start priority for a network thread: `requested` if it is within 8..127, otherwise 32.
u32 net_thread_priority(u32 requested);
// Lets the calling guest thread wait one millisecond (the step of every waiting network call).
void net_wait_step();

// A network call that may wait (connect, accept, send, receive, select, a name lookup): while one
// lives, sceNetThreadAbort on its guest thread ends the wait, and wait_step reports it within one
// step. An abort that finds the thread in no such call is forgotten, so it never ends a later one.
class NetBlockingCall {
public:
    NetBlockingCall();
    ~NetBlockingCall();
    NetBlockingCall(const NetBlockingCall&) = delete;
    NetBlockingCall& operator=(const NetBlockingCall&) = delete;
    // One wait step (net_wait_step); false once the call has been aborted.
    bool wait_step();

private:
    int slot_;  // -1: the caller is no guest thread, nothing can abort it
};
// An IPv4 address (network byte order) as dotted decimal text.
void format_ipv4(u32 address, char* out, std::size_t cap);

// At most this many peer rows share one IPv4 address (several copies on one machine).
constexpr u32 ADHOC_PEERS_PER_ADDRESS = 8;
// May the machine at `address` (network byte order) be a peer? Never 0.x.x.x, multicast, the
// reserved range or the limited broadcast, nor the network or broadcast address of one of the
// given local subnets (addresses and masks in network byte order).
bool adhoc_peer_address_usable(u32 address, const u32* subnet_addresses, const u32* subnet_masks, int subnet_count);

// Reads whatever waits on the ad hoc sockets, sends a due beacon and drops stale peers (bench/tests).
void adhoc_poll();
// The library is being shut down: every PDP receive waiting now ends with ADHOC_ERR_THREAD_ABORTED.
void adhoc_end_waits();
// First use only: opens the ad hoc sockets and loads the list of known peers.
void adhoc_start();

// Each file's part of net_reset: the ad hoc link (its sockets closed, the MAC kept) and the
// inet sockets, with their test hooks at the defaults.
void adhoc_reset();
void inet_reset();

// ---- PSP error words -------------------------------------------------------------------
constexpr u32 ADHOC_ERR_BAD_ID = 0x80410701u;
constexpr u32 ADHOC_ERR_TOO_LONG = 0x80410705u;
constexpr u32 ADHOC_ERR_NO_SPACE = 0x80410706u;  // receive buffer too small
constexpr u32 ADHOC_ERR_WOULD_BLOCK = 0x80410709u;
constexpr u32 ADHOC_ERR_PORT_IN_USE = 0x8041070Au;
constexpr u32 ADHOC_ERR_NO_PEER = 0x8041070Bu;
constexpr u32 ADHOC_ERR_NO_SOCKET = 0x8041070Fu;
constexpr u32 ADHOC_ERR_TIMEOUT = 0x80410715u;
constexpr u32 ADHOC_ERR_THREAD_ABORTED = 0x80410719u;  // a wait ended by an abort or a shut-down
constexpr u32 ADHOCCTL_ERR_BUSY = 0x80410B02u;
constexpr u32 ADHOCCTL_ERR_BAD_ARG = 0x80410B04u;
constexpr u32 ADHOCCTL_ERR_NOT_INIT = 0x80410B08u;
constexpr u32 NET_ERR_HANDLERS_FULL = 0x80410B12u;
constexpr u32 RESOLVER_ERR_TIMEOUT = 0x80410410u;
constexpr u32 RESOLVER_ERR_NOT_FOUND = 0x80410414u;
constexpr u32 APCTL_ERR_BAD_ARG = 0x80410A05u;
