// Host socket layer over POSIX sockets. Every socket is non-blocking from creation (accepted
// ones too); readiness is asked with poll() (descriptors may lie above FD_SETSIZE); sends never
// raise SIGPIPE; datagrams larger than the caller's buffer are reported as "message too long".
#include "runtime/net/host_socket.h"
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include "runtime/core/host.h"

namespace {

// One slot of the id table. fd means something only while in_use is set. datagram is remembered
// from creation because the send and receive paths treat a refused-port error differently for UDP
// and TCP.
struct HostSocketEntry {
    bool in_use;
    bool datagram;
    int fd;
};

// An id is a direct index here, so id 0 stays free and every valid id is positive. That lets
// id-returning functions share their return value with negative errno codes.
HostSocketEntry g_sockets[HOST_SOCKET_MAX + 1];  // index = id; entry 0 is never used

// The public resolver the local-address probe "connects" a UDP socket to (nothing is sent).
constexpr u32 kProbeAddress = 0x08080808u;  // 8.8.8.8

// Gives -1 for an id that is out of range or not open. Most callers hand that straight to the
// system call, which then fails with EBADF, so a bad id comes back as -108 (PSP_ENOTSOCK) without
// a check in each function.
int fd_of(int id) { return (id >= 1 && id <= HOST_SOCKET_MAX && g_sockets[id].in_use) ? g_sockets[id].fd : -1; }
bool is_datagram(int id) { return id >= 1 && id <= HOST_SOCKET_MAX && g_sockets[id].in_use && g_sockets[id].datagram; }

// Reads errno, so it must run directly after the failed call, before anything else can overwrite
// it.
int fail() { return -host_errno_to_psp_errno(errno); }

// The address is copied unchanged because it is already in network order, while the port is host
// order and needs htons. Only the low 16 bits of the port are used.
sockaddr_in make_addr(u32 address, u32 port) {
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((u16)port);
    sa.sin_addr.s_addr = address;
    return sa;
}

// The reverse of make_addr. Either output pointer may be null when the caller does not want that
// value.
void store_addr(const sockaddr_in& sa, u32* address, u32* port) {
    if (address) *address = sa.sin_addr.s_addr;
    if (port) *port = ntohs(sa.sin_port);
}

// Lowest free id for `fd`, or -105 after closing it when the table is full.
int take_id(int fd, bool datagram) {
    for (int id = 1; id <= HOST_SOCKET_MAX; ++id) {
        if (!g_sockets[id].in_use) {
            g_sockets[id] = HostSocketEntry{true, datagram, fd};
            return id;
        }
    }
    ::close(fd);
    // The descriptor now belongs to nobody in the table, which is why it was closed just above;
    // callers must not use or close it again.
    return -PSP_ENOBUFS;
}

// One datagram/stream receive through recvmsg so that truncation is visible.
int receive(int id, void* buffer, u32 size, sockaddr_in* from, bool peek, bool* truncated) {
    iovec iov{buffer, size};
    msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // A null from leaves msg_name empty, so the kernel does not report a sender.
    if (from) {
        msg.msg_name = from;
        msg.msg_namelen = sizeof *from;
    }
    // Without MSG_TRUNC among the input flags, the count is what was copied into the buffer, not
    // the datagram's full length. Truncation therefore shows in msg_flags alone.
    ssize_t n = ::recvmsg(fd_of(id), &msg, peek ? MSG_PEEK : 0);
    *truncated = n >= 0 && (msg.msg_flags & MSG_TRUNC) != 0;
    return (int)n;
}

// Sends once; on a datagram socket an ICMP error left by an earlier datagram (reported by
// Linux on the next call) does not fail this send: it is dropped and the send is repeated.
ssize_t send_once(int id, const void* data, u32 length, const sockaddr_in* to) {
    for (int attempt = 0;; ++attempt) {
        ssize_t n = to ? ::sendto(fd_of(id), data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(to),
                                  sizeof *to)
                       : ::send(fd_of(id), data, length, MSG_NOSIGNAL);
        // On failure errno still belongs to the last attempt, so callers can go on to fail(). The
        // attempt test limits the loop to two sends: a second refusal is returned rather than
        // retried.
        if (n >= 0 || attempt > 0 || errno != ECONNREFUSED || !is_datagram(id)) return n;
    }
}

// ---- name lookups ----------------------------------------------------------------------
int host_lookup(const char* name, u32* address) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    // This call can block for a long time, which is why it runs on the lookup thread and not in
    // the caller. The AF_INET hint keeps IPv6 results out.
    if (::getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return 0;
    int ok = 0;
    if (res->ai_addr && res->ai_family == AF_INET) {
        *address = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
        ok = 1;
    }
    ::freeaddrinfo(res);
    return ok;
}

// Null selects host_lookup. Each lookup thread reads this once when it starts, so a change does
// not affect a lookup that has already picked its function.
std::atomic<HostLookupFn> g_lookup{nullptr};

}  // namespace

struct ResolveRequest {
    char name[256];
    u32 address;
    // Also publishes address: the thread writes address first and then state, so a reader that
    // sees 1 may read the address.
    std::atomic<int> state;  // 0 pending, 1 done, -1 failed
    std::atomic<int> refs;   // holders: the caller and the lookup thread; 0 = free
};

namespace {
// Static storage, so a lookup thread that outlives its caller's interest still writes into a valid
// record. Slots are recycled through refs and never freed.
ResolveRequest g_requests[HOST_RESOLVE_MAX];

void host_resolve_thread(void* arg) {
    auto* r = static_cast<ResolveRequest*>(arg);
    HostLookupFn fn = g_lookup.load(std::memory_order_acquire);
    u32 addr = 0;
    int ok = fn ? fn(r->name, &addr) : host_lookup(r->name, &addr);
    if (ok) r->address = addr;
    // The result must be published before the thread drops its reference. In the other order the
    // slot could be claimed for a new name and this write would mark that new request as finished.
    r->state.exchange(ok ? 1 : -1, std::memory_order_acq_rel);
    // The record is not touched after this: the caller may reclaim it at once.
    r->refs.fetch_sub(1, std::memory_order_acq_rel);
}
}  // namespace

int host_errno_to_psp_errno(int e) {
    switch (e) {
    case EINTR: return PSP_EINTR;
    case EACCES:
    case EPERM: return PSP_EACCES;
    case EAGAIN: return PSP_EAGAIN;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return PSP_EAGAIN;
#endif
    case EINPROGRESS: return PSP_EINPROGRESS;
    case EALREADY: return PSP_EALREADY;
    // EBADF joins ENOTSOCK because an unknown id reaches the system calls as descriptor -1.
    case ENOTSOCK:
    case EBADF: return PSP_ENOTSOCK;
    case EMSGSIZE: return PSP_EMSGSIZE;
    case EADDRINUSE: return PSP_EADDRINUSE;
    case EADDRNOTAVAIL: return PSP_EADDRNOTAVAIL;
    case ENETUNREACH: return PSP_ENETUNREACH;
    case ECONNABORTED: return PSP_ECONNABORTED;
    case ECONNRESET: return PSP_ECONNRESET;
    // Running out of memory or of descriptors is reported with the same code as a full id table in
    // take_id.
    case ENOBUFS:
    case ENOMEM:
    case EMFILE:
    case ENFILE: return PSP_ENOBUFS;
    case EISCONN: return PSP_EISCONN;
    case ENOTCONN: return PSP_ENOTCONN;
    case ESHUTDOWN:
    case EPIPE: return PSP_ESHUTDOWN;
    case ETIMEDOUT: return PSP_ETIMEDOUT;
    case ECONNREFUSED: return PSP_ECONNREFUSED;
    case EHOSTUNREACH: return PSP_EHOSTUNREACH;
    default: return PSP_EINVAL;
    }
}

int host_net_startup() { return 1; }

int host_socket_open(int kind) {
    bool tcp = kind == 1;
    int fd = ::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      tcp ? IPPROTO_TCP : IPPROTO_UDP);
    if (fd < 0) return fail();
    return take_id(fd, !tcp);
}

void host_socket_close(int id) {
    if (fd_of(id) < 0) return;
    ::close(g_sockets[id].fd);
    // The id becomes free at once and take_id picks the lowest free one, so the next open may
    // return this same number for a different socket. Callers must forget an id once it is closed.
    g_sockets[id] = HostSocketEntry{false, false, -1};
}

void host_socket_close_all() {
    for (int id = 1; id <= HOST_SOCKET_MAX; ++id) host_socket_close(id);
}

int host_socket_bind(int id, u32 address, u32 port) {
    sockaddr_in sa = make_addr(address, port);
    return ::bind(fd_of(id), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : fail();
}

// A TCP connect normally returns -119 since the socket is non-blocking. The outcome is then
// learned by waiting for HOST_POLL_WRITE and reading host_socket_error.
int host_socket_connect(int id, u32 address, u32 port) {
    sockaddr_in sa = make_addr(address, port);
    if (::connect(fd_of(id), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    if (errno == EINPROGRESS) return -PSP_EINPROGRESS;
    // On an IPv4 socket EAGAIN from connect means the kernel is out of local ports or
    // buffers: the connection is not under way, so it must not be reported as in progress.
    if (errno == EAGAIN) return -PSP_ENOBUFS;
    return fail();
}

int host_socket_listen(int id, int backlog) { return ::listen(fd_of(id), backlog) == 0 ? 0 : fail(); }

int host_socket_accept(int id, u32* address, u32* port) {
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    // The flags are given again because on Linux an accepted socket does not inherit non-blocking
    // mode from its listener.
    int fd = ::accept4(fd_of(id), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return fail();
    int nid = take_id(fd, false);
    // The outputs stay untouched when the id table is full; the new connection has then already
    // been closed by take_id.
    if (nid > 0) store_addr(sa, address, port);
    return nid;
}

int host_socket_send(int id, const void* data, u32 length) {
    ssize_t n = send_once(id, data, length, nullptr);
    return n >= 0 ? (int)n : fail();
}

int host_socket_sendto(int id, const void* data, u32 length, u32 address, u32 port) {
    sockaddr_in sa = make_addr(address, port);
    ssize_t n = send_once(id, data, length, &sa);
    return n >= 0 ? (int)n : fail();
}

int host_socket_recv(int id, void* buffer, u32 size, bool peek) {
    bool truncated = false;
    int n = receive(id, buffer, size, nullptr, peek, &truncated);
    if (n < 0) {
        // An ICMP port-unreachable on a connected datagram socket: the reset that the
        // PSP reports for it.
        if (errno == ECONNREFUSED && is_datagram(id)) return -PSP_ECONNRESET;
        return fail();
    }
    if (truncated) return -PSP_EMSGSIZE;
    return n;
}

int host_socket_recvfrom(int id, void* buffer, u32 size, u32* address, u32* port, bool peek) {
    sockaddr_in from;
    // A receive on a TCP socket does not fill in the sender, so zeroing makes the reported address
    // and port 0 instead of stack contents.
    std::memset(&from, 0, sizeof from);
    bool truncated = false;
    int n = receive(id, buffer, size, &from, peek, &truncated);
    if (n < 0) {
        // An earlier datagram hit a closed port: as if nothing had arrived.
        if (errno == ECONNREFUSED && is_datagram(id)) return -PSP_EAGAIN;
        return fail();
    }
    // For a 100-byte datagram and a 40-byte buffer, a normal receive gives -122 and a peek gives
    // 40, with the datagram still queued.
    if (truncated && !peek) return -PSP_EMSGSIZE;  // the datagram is gone
    store_addr(from, address, port);
    return n;  // a truncated peek gives the buffer size
}

int host_socket_setopt(int id, int option, i32 value) {
    int level = SOL_SOCKET, name;
    switch (option) {
    case HOST_OPT_REUSEADDR: name = SO_REUSEADDR; break;
    case HOST_OPT_BROADCAST: name = SO_BROADCAST; break;
    case HOST_OPT_RCVBUF: name = SO_RCVBUF; break;
    case HOST_OPT_SNDBUF: name = SO_SNDBUF; break;
    case HOST_OPT_NODELAY: level = IPPROTO_TCP; name = TCP_NODELAY; break;
    case HOST_OPT_KEEPALIVE: name = SO_KEEPALIVE; break;
    // Unknown options are accepted and ignored, and this happens before the id is looked at.
    default: return 0;
    }
    int v = value;
    return ::setsockopt(fd_of(id), level, name, &v, sizeof v) == 0 ? 0 : fail();
}

int host_socket_name(int id, u32* address, u32* port) {
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (::getsockname(fd_of(id), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return fail();
    store_addr(sa, address, port);
    return 0;
}

int host_socket_shutdown(int id, int how) { return ::shutdown(fd_of(id), how) == 0 ? 0 : fail(); }

// Reading SO_ERROR also clears it, so a second call reports 0 unless a new error has occurred.
// Unlike the other calls, a failure here, such as a bad id, is positive too (108).
int host_socket_error(int id) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_of(id), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return host_errno_to_psp_errno(errno);
    return err ? host_errno_to_psp_errno(err) : 0;
}

int host_socket_poll(int id) {
    int fd = fd_of(id);
    // Needed because poll() skips negative descriptors and would report a closed id as merely not
    // ready.
    if (fd < 0) return HOST_POLL_EXCEPT;
    pollfd p{fd, POLLIN | POLLOUT | POLLPRI, 0};
    int n = ::poll(&p, 1, 0);
    if (n < 0 || (p.revents & POLLNVAL)) return HOST_POLL_EXCEPT;
    int bits = 0;
    // Hang-up and error count as readable so that a waiting reader wakes up and collects the end
    // of stream or the error. With POLLOUT and POLLERR set, the result is 1 + 2 + 4 = 7.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) bits |= HOST_POLL_READ;
    if (p.revents & POLLOUT) bits |= HOST_POLL_WRITE;
    if (p.revents & (POLLPRI | POLLERR)) bits |= HOST_POLL_EXCEPT;
    return bits;
}

u32 host_local_ipv4() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return 0;
    u32 result = 0;
    // Connecting a UDP socket makes the kernel choose a route and with it a local address, which
    // getsockname then reads. The probe address has four equal bytes, so its byte order does not
    // matter.
    sockaddr_in sa = make_addr(kProbeAddress, 53);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        sockaddr_in local;
        socklen_t len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) result = local.sin_addr.s_addr;
    }
    ::close(fd);
    return result;
}

int host_ipv4_subnets(u32* addresses, u32* masks, int cap) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    int n = 0;
    for (ifaddrs* i = list; i && n < cap; i = i->ifa_next) {
        // Some interfaces have no address at all, so the null test must come before the family is
        // read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        addresses[n] = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        // An entry without a netmask is treated as a network of one host.
        masks[n] = i->ifa_netmask ? reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr : 0xFFFFFFFFu;
        ++n;
    }
    ::freeifaddrs(list);
    return n;
}

int parse_ipv4(const char* text, u32* address) {
    if (!text) return 0;
    u8 b[4];
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.') return 0;
            ++p;
        }
        if (*p < '0' || *p > '9') return 0;
        u32 v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (u32)(*p - '0');
            if (v > 255) return 0;
            ++p;
        }
        b[part] = (u8)v;
    }
    if (*p != 0) return 0;
    u32 a;
    std::memcpy(&a, b, 4);
    if (address) *address = a;
    return 1;
}

ResolveRequest* host_resolve_start(const char* name) {
    for (auto& r : g_requests) {
        int expected = 0;
        // Claims a free slot and takes both references, the caller's and the thread's, in one
        // step. Taking the thread's share now means a very quick lookup cannot bring the count to
        // 0 while the caller still holds the request.
        if (!r.refs.compare_exchange_strong(expected, 2, std::memory_order_acq_rel)) continue;
        std::size_t n = name ? std::strlen(name) : 0;
        // Longer names are cut to 255 bytes to leave room for the terminator; a null name becomes
        // an empty string.
        if (n > 255) n = 255;
        if (n) std::memcpy(r.name, name, n);
        r.name[n] = 0;
        r.address = 0;
        r.state.store(0, std::memory_order_release);
        if (!host_thread_start(host_resolve_thread, &r)) {
            // No thread exists to drop its share, so both references are given back together.
            r.refs.store(0, std::memory_order_release);
            return nullptr;
        }
        return &r;
    }
    return nullptr;
}

// May be called repeatedly until the caller releases the request. The address is written only on
// success, and a null request reads as still running.
int host_resolve_result(ResolveRequest* request, u32* address) {
    if (!request) return 0;
    int s = request->state.load(std::memory_order_acquire);
    if (s == 1 && address) *address = request->address;
    return s;
}

// Must be called once per started request, and the pointer must not be used afterwards. If the
// lookup is still running, the slot stays taken until the thread drops its own reference.
void host_resolve_release(ResolveRequest* request) {
    if (request) request->refs.fetch_sub(1, std::memory_order_acq_rel);
}

int host_resolve_in_use() {
    int n = 0;
    for (auto& r : g_requests)
        if (r.refs.load(std::memory_order_acquire) != 0) ++n;
    return n;
}

void host_resolve_set_lookup(HostLookupFn fn) { g_lookup.store(fn, std::memory_order_release); }
