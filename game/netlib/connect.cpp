// The network library's connect watchdog (a thread that aborts a TCP connect still blocked after
// ten seconds), its host-name cache over the system resolver, and socket addresses from names.
#include "game/netlib/netlib.h"
#include "game/libc/entries.h"
#include "game/platform/entries.h"

// ---- Connect watchdog ---------------------------------------------------------------------------------
namespace {
constexpr u32 WATCHDOG_STACK = 10240;
constexpr u32 WATCHDOG_FLAG_MULTI = 0x200;   // several waiters allowed
constexpr u32 WAIT_ANY_CLEAR_ALL = 0x11;     // wake on any bit, clear all bits on waking
constexpr u32 WATCHDOG_POLL_US = 100000;
constexpr u32 CONNECT_LIMIT_US = 10000000;   // a connect may block this long (exactly this is fine)

// The low word of the system time in microseconds.
u32 system_time_low(CpuContext& ctx) {
    GuestFrame frame(ctx, 8);
    gsyscall<sys::sceKernelGetSystemTime>(ctx, frame.at(0));
    return rd32(frame.at(0));
}

bool verbose() { return entry::net_watchdog_verbose.get() != 0; }
}  // namespace

// Starts the watchdog thread for the calling thread (the one whose blocked connects it aborts).
// No result. Without a thread, or without its event flag, connects simply run unguarded.
GUEST_FUNCTION_DIRECT(netlib_worker_start) {
    const u32 prio = gsyscall<sys::sceKernelGetThreadCurrentPriority>(ctx);
    const i32 thread = (i32)gsyscall<sys::sceKernelCreateThread>(ctx, entry::net_watchdog_thread_name,
                                                                  guest_entry_address(entry::net_connect_watchdog_thread),
                                                                  prio, WATCHDOG_STACK, 0u, 0u);
    if (thread <= 0) return;
    const i32 flag = (i32)gsyscall<sys::sceKernelCreateEventFlag>(ctx, entry::net_watchdog_flag_name, WATCHDOG_FLAG_MULTI, 0u, 0u);
    entry::net_watchdog_flag.set(flag);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), gsyscall<sys::sceKernelGetThreadId>(ctx));
    if (flag > 0) gsyscall<sys::sceKernelStartThread>(ctx, (u32)thread, 4u, frame.at(0));
}

// a0 = socket, a1 = socket address, a2 = its length; v0 = the connect call's result. Wakes the
// watchdog first, so a connect that blocks too long is aborted.
GUEST_FUNCTION_DIRECT(net_connect) {
    const u32 sock = ctx.a0(), addr = ctx.a1(), len = ctx.a2();
    gsyscall<sys::sceKernelRotateThreadReadyQueue>(ctx, 0u);
    const i32 flag = entry::net_watchdog_flag.get();
    if (flag > 0) gsyscall<sys::sceKernelSetEventFlag>(ctx, (u32)flag, 1u);
    const u32 r = gsyscall<sys::sceNetInetConnect>(ctx, sock, addr, len);
    entry::net_connect_done.set(1);
    ctx.v0() = r;
}

GUEST_FUNCTION_DIRECT(net_connect_watchdog_stop) { entry::net_watchdog_run.set(0); }

// The watchdog thread: a0 = argument length, a1 = its copy (the guarded thread's id). Each wake-up
// watches one connect; one still not done after more than ten seconds is aborted. Note that the
// runtime's abort does nothing and the runtime ends a blocked connect on its own time limit.
GUEST_FUNCTION(net_connect_watchdog_thread, 0x08B5D4F4) {
    const u32 guarded = rd32(ctx.a1());
    while (entry::net_watchdog_run.get() != 0) {
        gsyscall<sys::sceKernelWaitEventFlag>(ctx, (u32)entry::net_watchdog_flag.get(), 1u, WAIT_ANY_CLEAR_ALL, 0u, 0u);
        entry::net_connect_done.set(0);
        if (verbose()) gsyscall<sys::sceKernelPrintf>(ctx, entry::net_watchdog_woke_format, guarded);
        const u32 start = system_time_low(ctx);
        while (entry::net_watchdog_run.get() != 0) {
            gsyscall<sys::sceKernelDelayThread>(ctx, WATCHDOG_POLL_US);
            const u32 now = system_time_low(ctx);
            if (entry::net_connect_done.get() != 0) break;
            if (now - start > CONNECT_LIMIT_US) break;
        }
        if (entry::net_connect_done.get() != 0) {
            if (verbose()) gsyscall<sys::sceKernelPrintf>(ctx, entry::net_watchdog_in_time_format, guarded);
        } else {
            const u32 r = gsyscall<sys::sceNetThreadAbort>(ctx, guarded);
            if (verbose()) {
                if (r == 0) gsyscall<sys::sceKernelPrintf>(ctx, entry::net_watchdog_aborted_format, guarded);
                else gsyscall<sys::sceKernelPrintf>(ctx, entry::net_watchdog_abort_failed_format, guarded, r);
            }
        }
    }
    gsyscall<sys::sceKernelExitThread>(ctx, 0u);
}

// ---- Host names -----------------------------------------------------------------------------------------
namespace {
constexpr i16 AF_INET_FAMILY = 2;
constexpr u32 RESOLVER_WORK_BYTES = 1024;
constexpr u32 RESOLVER_TIMEOUT = 5000000;  // the library passes microseconds
constexpr u32 RESOLVER_RETRIES = 2;
constexpr u32 NO_ADDRESS = 0xFFFFFFFFu;

// The first address of a host entry.
u32 first_address(u32 host) { return rd32(rd32(get(host, host_entry::addr_list))); }
}  // namespace

// a0 = host name; v0 = net_resolver_host with the resolved address, or 0.
GUEST_FUNCTION_DIRECT(net_resolver_lookup) {
    const u32 name = ctx.a0();
    const u32 host = entry::net_resolver_host;
    set(host, host_entry::name, entry::net_resolver_name_text);
    set(host, host_entry::aliases, entry::net_resolver_aliases);
    set(host, host_entry::family, AF_INET_FAMILY);
    set(host, host_entry::addr_list, entry::net_resolver_addr_list);
    GuestFrame frame(ctx, RESOLVER_WORK_BYTES + 8);
    const u32 id = frame.at(RESOLVER_WORK_BYTES), result = frame.at(RESOLVER_WORK_BYTES + 4);
    wr32(id, 0);
    wr32(result, 0);
    if ((i32)gsyscall<sys::sceNetResolverCreate>(ctx, id, frame.at(0), RESOLVER_WORK_BYTES) < 0) return void(ctx.v0() = 0);
    const i32 r = (i32)gsyscall<sys::sceNetResolverStartNtoA>(ctx, rd32(id), name, result, RESOLVER_TIMEOUT, RESOLVER_RETRIES);
    gsyscall<sys::sceNetResolverDelete>(ctx, rd32(id));
    if (r < 0) return void(ctx.v0() = 0);
    set(host, host_entry::length, (i16)4);
    wr32(entry::net_resolver_addr_list, entry::net_resolver_addr.addr);
    wr32(entry::net_resolver_addr_list + 4, 0);
    entry::net_resolver_addr.set(rd32(result));
    ctx.v0() = host;
}

// a0 = host name; v0 = net_cached_host for a name found in (or added to) the cache, the resolver's
// own record when the cache is full, or 0 when the name does not resolve. Letter case is ignored;
// answers stay for the whole run.
GUEST_FUNCTION_DIRECT(net_resolve_cached) {
    const u32 name = ctx.a0();
    if (name == 0) return void(ctx.v0() = 0);
    u32 count = entry::net_host_cache_count.get();
    if (count > host_cache_record::capacity) count = host_cache_record::capacity;
    u32 hit = 0;
    for (u32 i = 0; i < count && hit == 0; ++i) {
        const u32 rec = entry::net_host_cache + i * host_cache_record::size;
        if (gcall<entry::libc_strcasecmp>(ctx, name, rec + host_cache_record::name) == 0) hit = rec;
    }
    if (hit == 0) {
        const u32 found = gcall<entry::net_resolver_lookup>(ctx, name);
        if (found == 0) return void(ctx.v0() = 0);
        if (count >= host_cache_record::capacity) return void(ctx.v0() = found);
        hit = entry::net_host_cache + count * host_cache_record::size;
        entry::net_host_cache_count.set(count + 1);
        gcall<entry::libc_strncpy>(ctx, hit + host_cache_record::name, name, host_cache_record::name_room - 1);
        // strncpy leaves a 123-character name without its end: the record always gets one.
        wr8(hit + host_cache_record::name + host_cache_record::name_room - 1, 0);
        const u32 address = first_address(found);
        set(hit, host_cache_record::address, address);
        if (entry::net_resolve_verbose.get() != 0)
            gsyscall<sys::sceKernelPrintf>(ctx, entry::net_resolved_format, name, (u32)(address & 0xFF), (u32)((address >> 8) & 0xFF),
                                           (u32)((address >> 16) & 0xFF), address >> 24);
    }
    const u32 host = entry::net_cached_host;
    set(host, host_entry::name, hit + host_cache_record::name);
    set(host, host_entry::aliases, 0u);
    set(host, host_entry::family, AF_INET_FAMILY);
    set(host, host_entry::length, (i16)4);
    set(host, host_entry::addr_list, entry::net_cached_addr_list);
    entry::net_cached_addr.set(get(hit, host_cache_record::address));
    ctx.v0() = host;
}

// v0 = net_local_host with the console's own address, or 0 when the access point cannot say.
GUEST_FUNCTION_DIRECT(net_local_host_entry) {
    const u32 host = entry::net_local_host;
    wr32(entry::net_local_addr_list + 4, 0);
    set(host, host_entry::name, entry::net_local_name_text);
    set(host, host_entry::aliases, entry::net_local_aliases);
    set(host, host_entry::family, AF_INET_FAMILY);
    set(host, host_entry::length, (i16)0);
    set(host, host_entry::addr_list, entry::net_local_addr_list);
    wr32(entry::net_local_addr_list, entry::net_local_addr.addr);
    entry::net_local_addr.set(0);
    constexpr u32 APCTL_INFO_IP = 8;
    const i32 r = (i32)gsyscall<sys::sceNetApctlGetInfo>(ctx, APCTL_INFO_IP, entry::net_apctl_info);
    if (r < 0) {
        gcall<entry::libc_printf>(ctx, entry::net_apctl_failed_format, (u32)r);
        return void(ctx.v0() = 0);
    }
    entry::net_local_addr.set(gsyscall<sys::sceNetInetInetAddr>(ctx, entry::net_apctl_info));
    set(host, host_entry::length, (i16)4);
    ctx.v0() = host;
}

// a0 = IPv4 address (network order, by value); v0 = net_addr_text holding it as dotted text.
GUEST_FUNCTION_DIRECT(inet_addr_to_text) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), ctx.a0());
    gsyscall<sys::sceNetInetInetNtop>(ctx, (u32)AF_INET_FAMILY, frame.at(0), entry::net_addr_text, 16u);
    ctx.v0() = entry::net_addr_text;
}

// a0 = host (dotted text or a name), a1 = port (host order, low 16 bits used), a2 = socket
// address to fill (family, port, address; length and padding left alone). v0 = 1 when an
// address was found.
GUEST_FUNCTION_DIRECT(net_sockaddr_from_host) {
    const u32 host = ctx.a0(), port = ctx.a1(), out = ctx.a2();
    set(out, net_sockaddr::family, (u8)AF_INET_FAMILY);
    set(out, net_sockaddr::port, (u16)(((port & 0xFF) << 8) | ((port >> 8) & 0xFF)));
    const auto store = [out](u32 a) {
        set(out, net_sockaddr::addr_low, (u16)a);
        set(out, net_sockaddr::addr_high, (u16)(a >> 16));
    };
    const u32 a = gsyscall<sys::sceNetInetInetAddr>(ctx, host);
    store(a);
    if (a != NO_ADDRESS) return void(ctx.v0() = 1);
    const u32 found = gcall<entry::net_resolve_cached>(ctx, host);
    if (found == 0) return void(ctx.v0() = 0);
    store(first_address(found));
    ctx.v0() = 1;
}
