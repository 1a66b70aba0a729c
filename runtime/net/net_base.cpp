// sceNet (start, the local MAC and its text form), sceNetResolver (host-name lookups on their
// own host threads, bounded by the guest's time limit), sceNetApctl (the computer's own
// connection presented as an always-available access point) and the registration of all
// network system functions.
#include <cstdio>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/kernel/kernel.h"
#include "runtime/net/host_socket.h"
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"

namespace {

// Answers the general, resolver and access-point calls and supplies the wait step that the
// blocking network calls share. A NetBlockingCall enters its guest thread in g_blocked for as long
// as it lives; sceNetThreadAbort marks the entry, and wait_step then tells the waiting call to
// give up. The resolver polls a host lookup in such a loop until there is an answer, an abort or a
// time-out. The access point is a single flag, which apctl_connect raises while queueing the state
// changes for the game's handlers. net_register ties the handlers to their function ids, and
// net_reset clears the state between runs.
constexpr u64 WAIT_STEP_US = 1000;
// Resolvers reported as the access point's name servers.
const char* const kPrimaryDns = "8.8.8.8";
const char* const kSecondaryDns = "8.8.4.4";

// Ids are only handed out: no table stands behind them, and sceNetResolverStartNtoA does not look
// at the one it is given.
u32 g_next_resolver_id = 1;
// Keeps apctl_connect from queueing its events a second time until sceNetApctlTerm or net_reset
// lowers it.
bool g_apctl_connected = false;

// Gives -1 for anything that is not a hex digit, the terminating NUL included, so a parser stops
// there without a length check.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A text into a cleared guest field of `size` bytes, NUL-terminated.
void put_text_field(u32 out, u32 size, const char* text) {
    // Clearing the field first removes old bytes and supplies the NUL, since only the characters
    // are copied afterwards. `size` must be at least 1, because size - 1 would wrap at 0.
    guest_fill(out, 0, size);
    std::size_t n = std::strlen(text);
    if (n > size - 1) n = size - 1;
    guest_write_bytes(out, text, (u32)n);
}

void sceNetInit(CpuContext& ctx) {
    host_net_startup();
    derive_local_mac();
    ctx.v0() = 0;
}

void sceNetTerm(CpuContext& ctx) {
    adhoc_end_waits();
    ctx.v0() = 0;
}

// The guest threads waiting in a network call, and whether each was told to stop. Guest threads
// run one at a time (the baton), so the table needs no lock.
struct BlockedThread {
    const GuestThread* thread;  // null: the entry is free
    bool aborted;
};
// Holds one entry per NetBlockingCall in progress. An entry belongs to the call, not to the
// thread, and is freed when the call ends.
BlockedThread g_blocked[MAX_THREADS];
// a0 thread id: the network call that thread waits in ends at once (an inet call with -1 and
// errno 4, an ad hoc receive with its aborted code); a thread that waits in none is left alone.
// Always 0.
void sceNetThreadAbort(CpuContext& ctx) {
    // Only sets a flag: the waiting thread sees it when its current 1 ms step ends. An unknown
    // thread id changes nothing.
    if (const GuestThread* t = thread_by_uid(ctx.a0()))
        for (BlockedThread& b : g_blocked)
            if (b.thread == t) b.aborted = true;
    ctx.v0() = 0;
}

void sceNetGetLocalEtherAddr(CpuContext& ctx) {
    const u8* mac = derive_local_mac();
    if (ctx.a0()) guest_write_bytes(ctx.a0(), mac, 6);
    ctx.v0() = 0;
}

void sceNetEtherNtostr(CpuContext& ctx) {
    u8 m[6];
    guest_read_bytes(ctx.a0(), m, 6);
    // Six pairs of digits, five colons and the NUL make exactly 18, so the whole array is written
    // each time.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    guest_write_bytes(ctx.a1(), text, sizeof text);
    ctx.v0() = 0;
}

void sceNetEtherStrton(CpuContext& ctx) {
    char text[64];
    guest_read_cstr(ctx.a0(), text, sizeof text);
    u8 m[6];
    const char* p = text;
    // Each byte takes one or two digits and then an optional colon: "0a:1:ff" gives 0A 01 FF 00 00
    // 00. At a character that is neither, or at the end of the text, the position stays put and
    // the remaining bytes become 0, so the output is always six bytes.
    for (int i = 0; i < 6; ++i) {
        const int hi = hex_value(*p);
        if (hi < 0) {
            m[i] = 0;
        } else {
            ++p;
            const int lo = hex_value(*p);
            if (lo >= 0) {
                ++p;
                m[i] = (u8)(hi << 4 | lo);
            } else {
                m[i] = (u8)hi;
            }
        }
        if (*p == ':') ++p;
    }
    guest_write_bytes(ctx.a1(), m, 6);
    ctx.v0() = 0;
}

// Serves the resolver's init, term and delete calls, which have no state to set up or free here.
void sceNetResolverNop(CpuContext& ctx) { ctx.v0() = 0; }

void sceNetResolverCreate(CpuContext& ctx) {
    const u32 id = g_next_resolver_id++;
    if (ctx.a0()) wr32(ctx.a0(), id);
    ctx.v0() = 0;
}

void sceNetResolverStartNtoA(CpuContext& ctx) {
    char name[256];
    name[0] = 0;
    if (ctx.a1()) guest_read_cstr(ctx.a1(), name, sizeof name);
    const u32 out = ctx.a2();
    u32 address = 0;
    // A name that is already a dotted address is answered at once, without a lookup or a wait.
    if (parse_ipv4(name, &address)) {
        wr32(out, address);
        ctx.v0() = 0;
        return;
    }
    // The time-out is given in microseconds and holds for each try.
    const u64 timeout_us = ctx.a3() ? ctx.a3() : 5000000u;
    // t0 counts the retries after the first try, and 0 stands for one retry. With a3 = 2,000,000
    // and t0 = 3 the limit is 4 tries, 8 seconds; with both 0 it is 10 seconds. Widening before
    // the + 1 keeps a t0 of 0xFFFFFFFF from wrapping to 0. The tries only stretch the time limit:
    // a single lookup runs for all of it.
    const u64 tries = ctx.t0() ? (u64)ctx.t0() + 1 : 2;
    const u64 limit_us = timeout_us * tries;  // at most (2^32 - 1) * 2^32: fits
    const u64 now = kernel_clock_us();
    // The sum is held at the largest value when it would overflow; a wrapped limit would lie in
    // the past and end the call at once.
    const u64 limit = limit_us > ~(u64)0 - now ? ~(u64)0 : now + limit_us;
    NetBlockingCall call;
    // At most a few lookups run at a time: while none is free this one keeps trying to start
    // within its own time limit.
    ResolveRequest* req = nullptr;
    for (;;) {
        if (!req) req = host_resolve_start(name);
        if (req) {
            // 0 means the lookup is still running, 1 that the address was found, and anything else
            // that it failed. The address is copied out by this call, so the request can be
            // released before the address is used.
            const int r = host_resolve_result(req, &address);
            if (r != 0) {
                host_resolve_release(req);
                if (r == 1) {
                    char text[16];
                    format_ipv4(address, text, sizeof text);
                    log_printf("net: resolved %s -> %s", LogText(name).c_str(), text);
                    wr32(out, address);
                    ctx.v0() = 0;
                } else {
                    log_printf("net: cannot resolve %s", LogText(name).c_str());
                    ctx.v0() = RESOLVER_ERR_NOT_FOUND;
                }
                return;
            }
        }
        // Tested after the result, so an answer that arrives right at the limit still counts.
        if (kernel_clock_us() >= limit) {
            // The lookup thread finishes on its own and then frees the request.
            host_resolve_release(req);
            log_printf("net: resolve timeout %s", LogText(name).c_str());
            ctx.v0() = RESOLVER_ERR_TIMEOUT;
            return;
        }
        // An aborted lookup gives the game the same code as a time-out; only the log tells them
        // apart.
        if (!call.wait_step()) {
            host_resolve_release(req);
            log_printf("net: resolve aborted %s", LogText(name).c_str());
            ctx.v0() = RESOLVER_ERR_TIMEOUT;
            return;
        }
    }
}

void sceNetApctlInit(CpuContext& ctx) {
    host_net_startup();
    // The state-change events reach the game through this callback thread, whose priority derives
    // from a1.
    net_start_callback_thread(ctx.gp(), net_thread_priority(ctx.a1()));
    ctx.v0() = 0;
}

void sceNetApctlTerm(CpuContext& ctx) {
    // With the flag down, the next apctl_connect reports the three state changes again.
    g_apctl_connected = false;
    ctx.v0() = 0;
}

void sceNetApctlGetInfo(CpuContext& ctx) {
    const u32 code = ctx.a0(), out = ctx.a1();
    // Checked before the switch, so its default case only sees the codes up to 18 that have no
    // case of their own.
    if (out == 0 || code > 18) {
        ctx.v0() = APCTL_ERR_BAD_ARG;
        return;
    }
    u32 a = host_local_ipv4();
    // Without a network address, the loopback address is reported so that the game still reads a
    // valid one.
    if (a == 0) a = 0x0100007Fu;  // 127.0.0.1
    char text[32];
    switch (code) {
    case 0: put_text_field(out, 64, "Recompiled"); break;
    // Six raw bytes, not text; sceNetEtherNtostr makes the text form.
    case 1: guest_write_bytes(out, derive_local_mac(), 6); break;
    case 2: put_text_field(out, 32, "PSPNetwork"); break;
    case 3: wr32(out, 10); break;
    case 4: wr32(out, 0); break;
    case 5: wr8(out, 100); break;
    case 6: wr8(out, 6); break;
    case 7: wr8(out, 0); break;
    case 8:
        format_ipv4(a, text, sizeof text);
        put_text_field(out, 16, text);
        break;
    case 9: put_text_field(out, 16, "255.255.255.0"); break;
    case 10:
        // Keeps the first three octets, which sit in the low 24 bits, and sets the last to 1. This
        // puts the address in the same network as the machine's own under the mask given by code
        // 9.
        format_ipv4((a & 0x00FFFFFFu) | 0x01000000u, text, sizeof text);
        put_text_field(out, 16, text);
        break;
    case 11: put_text_field(out, 16, kPrimaryDns); break;
    case 12: put_text_field(out, 16, kSecondaryDns); break;
    case 14: guest_fill(out, 0, 128); break;
    default: wr32(out, 0); break;  // 13 and 15..18
    }
    ctx.v0() = 0;
}

void sceNetApctlAddHandler(CpuContext& ctx) {
    const int i = apctl_handler_add(ctx.a0(), ctx.a1());
    // A negative index means there was no room; otherwise the index is the id that
    // sceNetApctlDelHandler takes.
    ctx.v0() = i < 0 ? NET_ERR_HANDLERS_FULL : (u32)i;
}

void sceNetApctlDelHandler(CpuContext& ctx) {
    apctl_handler_del(ctx.a0());
    ctx.v0() = 0;
}

}  // namespace

// Puts the calling guest thread to sleep for 1 ms and lets others run. Anything shared, such as
// sockets and tables, may have changed on return, so callers must look it up again.
void net_wait_step() { thread_wait(WAIT_DELAY, 0, kernel_deadline_after(WAIT_STEP_US), 0); }

// slot_ stays -1 when there is no current guest thread or the table is full. The call can then
// still wait, but cannot be aborted.
NetBlockingCall::NetBlockingCall() : slot_(-1) {
    const GuestThread* me = kernel_current_thread();
    if (!me) return;
    for (u32 i = 0; i < MAX_THREADS; ++i) {
        if (g_blocked[i].thread) continue;
        g_blocked[i] = BlockedThread{me, false};
        slot_ = (int)i;
        return;
    }
}

NetBlockingCall::~NetBlockingCall() {
    // Clears the abort mark together with the entry, so an abort meant for this call cannot end
    // the thread's next one.
    if (slot_ >= 0) g_blocked[slot_] = BlockedThread{nullptr, false};
}

bool NetBlockingCall::wait_step() {
    // Once aborted, further steps return false without sleeping. The second test, after the sleep,
    // catches an abort made by another thread during it.
    if (slot_ >= 0 && g_blocked[slot_].aborted) return false;
    net_wait_step();
    return slot_ < 0 || !g_blocked[slot_].aborted;
}

// The first octet is the low byte: 0x0100007F prints as 127.0.0.1. The longest text needs 16 bytes
// with its NUL.
void format_ipv4(u32 a, char* out, std::size_t cap) {
    std::snprintf(out, cap, "%d.%d.%d.%d", (int)(a & 0xFF), (int)((a >> 8) & 0xFF), (int)((a >> 16) & 0xFF),
                  (int)(a >> 24));
}

// The network-configuration dialog's start: presents the computer's connection as a joined
// access point; the three state changes reach the game's access-point handlers on
// "SceNetCallbacks". Actions 0, 1 and 3 connect; 2 and above 3 do nothing.
void apctl_connect(i32 action) {
    const GuestThread* t = kernel_current_thread();
    // Started before the action is tested, so the callback thread is there even for actions that
    // do nothing.
    net_start_callback_thread(t ? t->context.r[R_GP] : 0, 32);
    // The cast turns negative actions into large numbers, so they are ignored too.
    if ((u32)action > 3 || action == 2 || g_apctl_connected) return;
    // The order matters: each event starts from the state the one before it reached, 0 to 2, 2 to
    // 3 and 3 to 4.
    net_event_push(NET_EVENT_APCTL, 0, 2, 0, 0);
    net_event_push(NET_EVENT_APCTL, 2, 3, 3, 0);
    net_event_push(NET_EVENT_APCTL, 3, 4, 4, 0);
    g_apctl_connected = true;
    log_printf("net: access point connected (local IP)");
}

void net_reset() {
    // The ad hoc and inet layers close their own sockets and clear their tables first;
    // host_socket_close_all then takes whatever is left. The other way round, they would close
    // host ids that were already gone.
    adhoc_reset();
    inet_reset();
    host_socket_close_all();
    host_resolve_set_lookup(nullptr);
    g_next_resolver_id = 1;
    g_apctl_connected = false;
}

void net_register() {
    struct Row {
        u32 nid;
        const char* name;
        HleHandler handler;
    };
    static const Row rows[] = {
        {0x39AF39A6, "sceNetInit", sceNetInit},
        {0x281928A9, "sceNetTerm", sceNetTerm},
        {0x0BF0A3AE, "sceNetGetLocalEtherAddr", sceNetGetLocalEtherAddr},
        {0x89360950, "sceNetEtherNtostr", sceNetEtherNtostr},
        {0xD27961C9, "sceNetEtherStrton", sceNetEtherStrton},
        {0xAD6844C6, "sceNetThreadAbort", sceNetThreadAbort},
        {0x17943399, "sceNetInetInit", sceNetInetInit},
        {0xA9ED66B9, "sceNetInetTerm", sceNetInetTerm},
        {0xFBABE411, "sceNetInetGetErrno", sceNetInetGetErrno},
        {0x8B7B220F, "sceNetInetSocket", sceNetInetSocket},
        {0x8D7284EA, "sceNetInetClose", sceNetInetClose},
        {0x1A33F9AE, "sceNetInetBind", sceNetInetBind},
        {0xD10A1A7A, "sceNetInetListen", sceNetInetListen},
        {0x410B34AA, "sceNetInetConnect", sceNetInetConnect},
        {0xDB094E1B, "sceNetInetAccept", sceNetInetAccept},
        {0x7AA671BC, "sceNetInetSend", sceNetInetSend},
        {0xCDA85C99, "sceNetInetRecv", sceNetInetRecv},
        {0x05038FC7, "sceNetInetSendto", sceNetInetSendto},
        {0xC91142E4, "sceNetInetRecvfrom", sceNetInetRecvfrom},
        {0x4CFE4E56, "sceNetInetShutdown", sceNetInetShutdown},
        {0x2FE71FE7, "sceNetInetSetsockopt", sceNetInetSetsockopt},
        {0x4A114C7C, "sceNetInetGetsockopt", sceNetInetGetsockopt},
        {0x162E6FD5, "sceNetInetGetsockname", sceNetInetGetsockname},
        {0x5BE8D595, "sceNetInetSelect", sceNetInetSelect},
        {0xB75D5B0A, "sceNetInetInetAddr", sceNetInetInetAddr},
        {0xD0792666, "sceNetInetInetNtop", sceNetInetInetNtop},
        {0xF3370E61, "sceNetResolverInit", sceNetResolverNop},
        {0x6138194A, "sceNetResolverTerm", sceNetResolverNop},
        {0x244172AF, "sceNetResolverCreate", sceNetResolverCreate},
        {0x94523E09, "sceNetResolverDelete", sceNetResolverNop},
        {0x224C5F44, "sceNetResolverStartNtoA", sceNetResolverStartNtoA},
        {0xE2F91F9B, "sceNetApctlInit", sceNetApctlInit},
        {0xB3EDD0EC, "sceNetApctlTerm", sceNetApctlTerm},
        {0x2BEFDF23, "sceNetApctlGetInfo", sceNetApctlGetInfo},
        {0x8ABADD51, "sceNetApctlAddHandler", sceNetApctlAddHandler},
        {0x5963991B, "sceNetApctlDelHandler", sceNetApctlDelHandler},
        {0xE1D621D7, "sceNetAdhocInit", sceNetAdhocInit},
        {0xA62C6F57, "sceNetAdhocTerm", sceNetAdhocTerm},
        {0x6F92741B, "sceNetAdhocPdpCreate", sceNetAdhocPdpCreate},
        {0x7F27BB5E, "sceNetAdhocPdpDelete", sceNetAdhocPdpDelete},
        {0xABED3790, "sceNetAdhocPdpSend", sceNetAdhocPdpSend},
        {0xDFE53E03, "sceNetAdhocPdpRecv", sceNetAdhocPdpRecv},
        {0xE26F226E, "sceNetAdhocctlInit", sceNetAdhocctlInit},
        {0x9D689E13, "sceNetAdhocctlTerm", sceNetAdhocctlTerm},
        {0x20B317A0, "sceNetAdhocctlAddHandler", sceNetAdhocctlAddHandler},
        {0x6402490B, "sceNetAdhocctlDelHandler", sceNetAdhocctlDelHandler},
        {0x75ECD386, "sceNetAdhocctlGetState", sceNetAdhocctlGetState},
        {0xEC0635C1, "sceNetAdhocctlCreate", sceNetAdhocctlCreate},
        {0x0AD043ED, "sceNetAdhocctlConnect", sceNetAdhocctlConnect},
        {0x5E7F79C9, "sceNetAdhocctlJoin", sceNetAdhocctlJoin},
        {0x08FFF7A0, "sceNetAdhocctlScan", sceNetAdhocctlScan},
        {0x34401D65, "sceNetAdhocctlDisconnect", sceNetAdhocctlDisconnect},
        {0x81AEE1BE, "sceNetAdhocctlGetScanInfo", sceNetAdhocctlGetScanInfo},
    };
    // Adding or removing a row fails the build until this count is changed to match, which guards
    // against a row lost by accident.
    static_assert(sizeof rows / sizeof rows[0] == 53, "network registers 53 system functions");
    for (const Row& r : rows) hle_register(r.nid, r.name, r.handler);
}
