// The HTTP client's per-frame and per-byte paths on guest memory:
// - one frame of the library's think over 8 idle connections (http_conn_process on each, every
//   wait a zero-timeout select that finds nothing);
// - a 1 MB body appended in 1023-byte chunks to a buffer that grows by 2048 bytes
//   ("grow_calls" counts the reallocations of one body);
// - one decryption step over 16 KB of ciphertext: a whole sealed record of 1 KB decrypted and
//   checked, then the partial record behind it compacted to the front (the server's side of
//   the secure session is played in memory);
// - body reading (http_step_read_body) from a responder on a loopback TCP connection that keeps
//   the socket full: bytes per second, and the longest single pass ("longest_pass_ms"), which
//   holds the game thread and is to be read against a 16.7 ms frame (the pass's own budget is
//   500 ms); and one pass with nothing readable.
// The memory hooks are a bump heap whose last block grows in place; the socket calls answer
// "nothing yet" on the host, except for the loopback benchmarks, whose receive reads the real
// socket and whose clock is the host's.
//   ondrel_bench --benchmark_filter=Http
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>
#include "bench/bench_guest.h"
#include "game/netlib/crypto.h"
#include "game/netlib/http.h"
#include "game/netlib/netlib.h"

namespace {
constexpr u32 HOOK_ALLOC = 0x09F80000u, HOOK_FREE = 0x09F80100u, HOOK_REALLOC = 0x09F80200u;
constexpr u32 BYTES = 0x08E00000u;
constexpr u32 BODY_BYTES = 1u << 20, CHUNK = 1023;

u32 g_last = 0, g_last_size = 0;
std::unordered_map<u32, u32> g_sizes;
u64 g_grow_calls = 0;

void hook_alloc(CpuContext& ctx, u32) {
    const u32 size = ctx.a0();
    bench::bump_alloc(ctx, 0);
    g_last = ctx.v0();
    g_last_size = size;
    g_sizes[g_last] = size;
}
void hook_realloc(CpuContext& ctx, u32) {
    ++g_grow_calls;
    const u32 old = ctx.a0(), size = ctx.a1();
    if (old != 0 && old == g_last) {  // the top block grows where it is
        bench::bump.next = old + ((size + 15u) & ~15u);
        g_last_size = size;
        g_sizes[old] = size;
        return void(ctx.v0() = old);
    }
    ctx.a0() = size;
    hook_alloc(ctx, 0);
    if (old != 0) std::memcpy(gptr(g_last), gptr(old), std::min(g_sizes[old], size));
    ctx.v0() = g_last;
}

// The server's side of a secure session, played in memory: its key stream and sequence number
// for the records it seals, and a record built where it is handed over.
constexpr u32 PEER_RC4 = 0x08E80000u, PEER_SEQ = PEER_RC4 + 0x200, PEER_MAC = PEER_RC4 + 0x300;
constexpr u32 RECORD = 0x08E81000u;
constexpr u8 APPLICATION_DATA = 23, CHANGE_CIPHER_SPEC = 20;
constexpr u32 RECORD_HEADER = 5, MAC_BYTES = 16;

// A record of `content_len` bytes of `fill` (the first byte `first`) at RECORD, sealed (MAC and
// key stream) as the server seals it once it has switched; its length word says `claimed` body
// bytes when that is not 0. The bytes written.
u32 server_record(CpuContext& ctx, u32 st, u8 type, u32 content_len, u8 first, u8 fill, bool sealed, u32 claimed = 0) {
    wr8(RECORD, type), wr8(RECORD + 1, 3), wr8(RECORD + 2, 0);
    guest_fill(RECORD + RECORD_HEADER, fill, content_len);
    wr8(RECORD + RECORD_HEADER, first);
    u32 n = content_len;
    if (sealed) {
        gcall<entry::net_ssl_record_mac>(ctx, st + net_ssl_state::server_mac_secret, MAC_BYTES, PEER_SEQ, (u32)type,
                                         RECORD + RECORD_HEADER, n, PEER_MAC);
        for (u32 k = 0; k < MAC_BYTES; ++k) wr8(RECORD + RECORD_HEADER + n + k, rd8(PEER_MAC + k));
        n += MAC_BYTES;
        gcall<entry::net_rc4_crypt>(ctx, PEER_RC4, RECORD + RECORD_HEADER, RECORD + RECORD_HEADER, n);
        gcall<entry::net_ssl_seq_increment>(ctx, PEER_SEQ);
    }
    const u32 length = claimed != 0 ? claimed : n;
    wr8(RECORD + 3, (u8)(length >> 8)), wr8(RECORD + 4, (u8)length);
    return RECORD_HEADER + n;
}

// The connection's secure channel made, keyed as a finished key exchange leaves it (the
// exchange's secrets in place and the keys derived from them), and switched to the keys by the
// server's record. False when any step is refused.
bool secure_session(CpuContext& ctx, u32 c) {
    const u32 channel = c + http_conn::channel, cipher = c + http_conn::cipher_buf;
    if (gcall<entry::net_ssl_create>(ctx, c, channel) != 1) return false;
    const u32 st = get(channel, secure_channel::state);
    for (u32 k = 0; k < 48; ++k) wr8(st + net_ssl_state::pre_master + k, (u8)(k < 2 ? (k == 0 ? 3 : 0) : k - 2));
    for (u32 k = 0; k < 32; ++k) {
        wr8(st + net_ssl_state::client_random + k, (u8)(0x10 + k));
        wr8(st + net_ssl_state::server_random + k, (u8)(0x40 + k));
    }
    gcall<entry::net_ssl_derive_keys>(ctx, st);
    gcall<entry::net_rc4_init>(ctx, PEER_RC4, st + net_ssl_state::server_key_bytes, MAC_BYTES);
    guest_fill(PEER_SEQ, 0, 8);
    const u32 n = server_record(ctx, st, CHANGE_CIPHER_SPEC, 1, 1, 1, false);
    gcall<entry::net_buffer_append>(ctx, cipher, RECORD, n);
    gcall<entry::http_conn_decrypt_received>(ctx, c);
    return get(channel, secure_channel::handshake) == 1 && get(cipher, net_buffer::pos) == (i32)n;
}

u64 g_selects = 0;
void socket_idle(CpuContext& c) { c.v0() = 0; }
void select_idle(CpuContext& c) {
    ++g_selects;
    c.v0() = 0;
}
void socket_fails(CpuContext& c) { c.v0() = 0xFFFFFFFFu; }
void errno_again(CpuContext& c) { c.v0() = (u32)NET_EAGAIN; }
void clock_tick(CpuContext& c) {
    wr32(c.a0(), 5000000u);
    wr32(c.a0() + 4, 0);
    c.v0() = 0;
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{HOOK_ALLOC, hook_alloc},
                               {HOOK_FREE, bench::nothing},
                               {HOOK_REALLOC, hook_realloc}});
    bench::install_kernel_stubs({{"sceNetInetSelect", select_idle},
                                 {"sceNetInetRecv", socket_fails},
                                 {"sceNetInetGetErrno", errno_again},
                                 {"sceNetInetShutdown", socket_idle},
                                 {"sceNetInetClose", socket_idle},
                                 {"sceRtcGetCurrentTick", clock_tick}});
    bench::fresh_context(ctx);
    bench::bump.next = bench::ARENA;
    gcall<entry::net_set_mem_hooks>(ctx, HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, 0u);
    gcall<entry::http_conn_free_all>(ctx);
    return true;
}

void HttpProcessEightIdleConnections(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    for (u32 i = 0; i < 8; ++i) {
        const u32 c = gcall<entry::http_conn_new>(ctx);
        set(c, http_conn::socket, (i32)(3 + i));
        set(c, http_conn::state, i % 2 == 0 ? http_conn::STATE_WAIT : http_conn::STATE_STATUS);
    }
    g_selects = 0;
    for (auto _ : state) gcall<entry::http_conn_for_each>(ctx, guest_entry_address(entry::http_conn_process));
    state.SetItemsProcessed((int64_t)state.iterations() * 8);
    state.counters["selects_per_frame"] = benchmark::Counter((double)g_selects / (double)state.iterations());
    gcall<entry::http_conn_free_all>(ctx);
}
BENCHMARK(HttpProcessEightIdleConnections);

void HttpAppendOneMegabyteBody(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    const u32 c = gcall<entry::http_conn_new>(ctx);
    const u32 body = c + http_conn::body_buf;
    guest_fill(BYTES, 'b', CHUNK);
    g_grow_calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const u32 top = get(body, net_buffer::data);
        gcall<entry::net_buffer_free>(ctx, body);
        if (top != 0 && top == g_last) bench::bump.next = top;  // the next body takes the same place
        gcall<entry::net_buffer_init>(ctx, c, body, 2048u, 2048u);
        state.ResumeTiming();
        for (u32 done = 0; done < BODY_BYTES; done += CHUNK) gcall<entry::net_buffer_append>(ctx, body, BYTES, CHUNK);
    }
    state.counters["grow_calls"] = benchmark::Counter((double)g_grow_calls / (double)state.iterations());
    state.SetBytesProcessed((int64_t)state.iterations() * BODY_BYTES);
    gcall<entry::http_conn_free_all>(ctx);
}
BENCHMARK(HttpAppendOneMegabyteBody)->Unit(benchmark::kMicrosecond);

void HttpDecryptAndCompact(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    const u32 c = gcall<entry::http_conn_new>(ctx);
    gcall<entry::http_set_encryption>(ctx, (u32)get(c, http_conn::request_id), 1u);
    if (!secure_session(ctx, c)) return state.SkipWithError("the secure session was refused");
    const u32 st = get(c + http_conn::channel, secure_channel::state);
    const u32 cipher = c + http_conn::cipher_buf, recv = c + http_conn::recv_buf;
    // Each step finds 16 KB of ciphertext: one whole sealed record of 1 KB, then the first
    // 15 KB of a record still arriving. The step decrypts the whole record and compacts the
    // partial one to the front of the buffer.
    constexpr u32 WHOLE = 1024, PARTIAL = 16384 - WHOLE;
    constexpr u32 WHOLE_CONTENT = WHOLE - RECORD_HEADER - MAC_BYTES;
    u32 step = 0;
    u8 mark = 0;  // the first byte of the last step's whole record
    bool wrong = false;
    // The last step took the whole record's text, and only it, and kept the partial record.
    const auto check = [&] {
        wrong = wrong || get(recv, net_buffer::len) != (i32)WHOLE_CONTENT || rd8(get(recv, net_buffer::data)) != mark ||
                get(cipher, net_buffer::len) != (i32)PARTIAL || get(cipher, net_buffer::pos) != 0;
    };
    for (auto _ : state) {
        state.PauseTiming();
        if (step != 0) check();
        gcall<entry::net_buffer_reset>(ctx, cipher);
        set(recv, net_buffer::len, 0);
        mark = (u8)('a' + step++ % 26);
        gcall<entry::net_buffer_append>(ctx, cipher, RECORD, server_record(ctx, st, APPLICATION_DATA, WHOLE_CONTENT, mark, 'c', true));
        gcall<entry::net_buffer_append>(ctx, cipher, RECORD,
                                        server_record(ctx, st, APPLICATION_DATA, PARTIAL - RECORD_HEADER, 'p', 'p', false, 16000));
        state.ResumeTiming();
        gcall<entry::http_conn_decrypt_received>(ctx, c);
    }
    if (step != 0) check();
    if (wrong) state.SkipWithError("a step did not decrypt the whole record and keep the partial one");
    state.SetBytesProcessed((int64_t)state.iterations() * PARTIAL);
    gcall<entry::http_conn_free_all>(ctx);
}
BENCHMARK(HttpDecryptAndCompact);

// ---- Body reading from a loopback responder -------------------------------------------------------------
int g_client_fd = -1;
int g_last_errno = 0;
void loop_recv(CpuContext& c) {
    const ssize_t n = ::recv(g_client_fd, gptr(c.a1()), guest_clip_len(c.a1(), c.a2()), MSG_DONTWAIT);
    g_last_errno = n < 0 ? errno : 0;
    c.v0() = (u32)(i32)n;
}
void loop_errno(CpuContext& c) { c.v0() = g_last_errno == EAGAIN || g_last_errno == EWOULDBLOCK ? (u32)NET_EAGAIN : 5u; }
void host_clock(CpuContext& c) {
    const u64 us = (u64)std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    wr32(c.a0(), (u32)us);
    wr32(c.a0() + 4, (u32)(us >> 32));
    c.v0() = 0;
}

// A loopback TCP connection whose far end a host thread keeps writing to while `flowing`.
struct Responder {
    int listener = -1, server = -1;
    std::atomic<bool> flowing{false}, stop{false};
    std::thread writer;
    bool open() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return false;
        g_client_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(g_client_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return false;
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (server < 0) return false;
        writer = std::thread([this] {
            static char block[65536];
            std::memset(block, 'b', sizeof block);
            while (!stop) {
                if (!flowing) {
                    std::this_thread::yield();
                    continue;
                }
                if (::send(server, block, sizeof block, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) std::this_thread::yield();
            }
        });
        return true;
    }
    ~Responder() {
        stop = true;
        if (writer.joinable()) writer.join();
        for (int fd : {server, g_client_fd, listener})
            if (fd >= 0) ::close(fd);
        g_client_fd = -1;
    }
};

// A request reading its body (length unknown) from the responder's connection.
u32 loopback_request(CpuContext& ctx) {
    bench::install_kernel_stubs({{"sceNetInetSelect", select_idle},
                                 {"sceNetInetRecv", loop_recv},
                                 {"sceNetInetGetErrno", loop_errno},
                                 {"sceNetInetShutdown", socket_idle},
                                 {"sceNetInetClose", socket_idle},
                                 {"sceRtcGetCurrentTick", host_clock}});
    const u32 c = gcall<entry::http_conn_new>(ctx);
    set(c, http_conn::socket, 3);
    set(c, http_conn::state, http_conn::STATE_BODY);
    gcall<entry::net_buffer_init>(ctx, c, c + http_conn::body_buf, 2048u, 2048u);
    return c;
}
void restart_body(u32 c) {
    set(c + http_conn::body_buf, net_buffer::len, 0);
    set(c, http_conn::bytes_received, 0);
    set(c, http_conn::completed, 0u);
    set(c, http_conn::result, 0);
}

void HttpReadBodyFromLoopback(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    Responder responder;
    if (!responder.open()) return state.SkipWithError("no loopback connection");
    const u32 c = loopback_request(ctx);
    responder.flowing = true;
    u64 bytes = 0;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        restart_body(c);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        gcall<entry::http_step_read_body>(ctx, c);
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        bytes += (u64)get(c, http_conn::bytes_received);
    }
    responder.flowing = false;
    state.SetBytesProcessed((int64_t)bytes);
    state.counters["longest_pass_ms"] = longest;
    state.counters["frame_ms"] = 16.7;
    gcall<entry::http_conn_free_all>(ctx);
}
BENCHMARK(HttpReadBodyFromLoopback)->Unit(benchmark::kMillisecond)->Iterations(20);

void HttpReadBodyNothingReadable(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    Responder responder;
    if (!responder.open()) return state.SkipWithError("no loopback connection");
    const u32 c = loopback_request(ctx);
    for (auto _ : state) gcall<entry::http_step_read_body>(ctx, c);
    gcall<entry::http_conn_free_all>(ctx);
}
BENCHMARK(HttpReadBodyNothingReadable);
}  // namespace
