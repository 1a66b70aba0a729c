// Host socket layer: small socket ids over the host's non-blocking IPv4 sockets, host errors
// in the PSP's errno numbering, the computer's own address, and host-name lookups on their own
// host threads. Used by the inet, resolver/access-point and ad hoc modules.
//
// Return values: non-negative means success (0, a count of bytes or an id), negative is minus a
// PSP errno. An IPv4 address is a u32 kept in network order, so its first dotted part sits in
// the lowest byte in memory; ports are ordinary host-order integers.
#pragma once
#include "runtime/core/types.h"

// PSP errno numbers used by the network modules.
enum PspErrno : int {
    PSP_EINTR = 4,
    PSP_EBADF = 9,
    PSP_EAGAIN = 11,
    PSP_EACCES = 13,
    PSP_EINVAL = 22,
    PSP_EMFILE = 24,
    PSP_ECONNRESET = 104,
    PSP_ENOBUFS = 105,
    PSP_ENOTSOCK = 108,
    PSP_ESHUTDOWN = 110,
    PSP_ECONNREFUSED = 111,
    PSP_EADDRINUSE = 112,
    PSP_ECONNABORTED = 113,
    PSP_ENETUNREACH = 114,
    PSP_ENETDOWN = 115,
    PSP_ETIMEDOUT = 116,
    PSP_EHOSTUNREACH = 118,
    PSP_EINPROGRESS = 119,
    PSP_EALREADY = 120,
    PSP_EMSGSIZE = 122,
    PSP_ESOCKTNOSUPPORT = 124,
    PSP_EADDRNOTAVAIL = 125,
    PSP_EISCONN = 127,
    PSP_ENOTCONN = 128,
};

constexpr int HOST_SOCKET_MAX = 255;  // ids 1..255

// Options of host_socket_setopt.
enum HostSockOpt : int {
    HOST_OPT_REUSEADDR = 1,
    HOST_OPT_BROADCAST = 2,
    HOST_OPT_RCVBUF = 3,
    HOST_OPT_SNDBUF = 4,
    HOST_OPT_NODELAY = 5,
    HOST_OPT_KEEPALIVE = 6,
};

// Readiness bits of host_socket_poll.
enum : int { HOST_POLL_READ = 1, HOST_POLL_WRITE = 2, HOST_POLL_EXCEPT = 4 };

int host_net_startup();                  // 1 when the host network is usable
int host_socket_open(int kind);          // kind 1 TCP, else UDP; id or -errno
void host_socket_close(int id);
// Closes every open socket (a reset of the network libraries).
void host_socket_close_all();
int host_socket_bind(int id, u32 address, u32 port);
int host_socket_connect(int id, u32 address, u32 port);  // 0, -119 in progress, -errno
int host_socket_listen(int id, int backlog);
int host_socket_accept(int id, u32* address, u32* port);  // new id or -errno
int host_socket_send(int id, const void* data, u32 length);
int host_socket_recv(int id, void* buffer, u32 size, bool peek);
int host_socket_sendto(int id, const void* data, u32 length, u32 address, u32 port);
int host_socket_recvfrom(int id, void* buffer, u32 size, u32* address, u32* port, bool peek);
int host_socket_setopt(int id, int option, i32 value);
int host_socket_name(int id, u32* address, u32* port);
int host_socket_shutdown(int id, int how);
int host_socket_error(int id);  // pending error as a positive PSP errno, 0 when none
int host_socket_poll(int id);   // HOST_POLL_* bits, zero timeout; 4 when the poll fails

// The computer's IPv4 address (the one the host would use towards the internet), 0 when unknown.
u32 host_local_ipv4();
// The IPv4 address and netmask of every interface that is up (loopback included); returns the
// number stored, at most `cap`.
int host_ipv4_subnets(u32* addresses, u32* masks, int cap);

// Host errno -> PSP errno (22 for every code without a counterpart).
int host_errno_to_psp_errno(int host_errno);

// Strict dotted quad: 1 with the address, or 0.
int parse_ipv4(const char* text, u32* address);

// ---- Name lookups ----------------------------------------------------------------------
// At most HOST_RESOLVE_MAX lookups are under way at a time. A request is shared by its caller
// and its lookup thread; it is reclaimed when both have let go of it (the thread when it has
// written its result, the caller through host_resolve_release).
constexpr int HOST_RESOLVE_MAX = 8;
struct ResolveRequest;
// Starts a lookup on its own host thread; null when all requests are in use or the thread
// cannot be started (the caller may try again later).
ResolveRequest* host_resolve_start(const char* name);
// 1 once the address is known (and written), -1 if the lookup failed, 0 while still running.
int host_resolve_result(ResolveRequest* request, u32* address);
// The caller is done with the request (also while its lookup is still running).
void host_resolve_release(ResolveRequest* request);
// Number of requests currently held by a caller or a lookup thread.
int host_resolve_in_use();
// Test hook: the lookup function (1 with the address, 0 on failure); null restores the host's.
using HostLookupFn = int (*)(const char* name, u32* address);
void host_resolve_set_lookup(HostLookupFn fn);
