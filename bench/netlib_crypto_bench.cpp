// The network library's own cryptography on guest memory:
// - net_bigint_modexp with a 1024-bit modulus, for the public exponent 65537 (one RSA
//   encryption's work) and for a full 1024-bit exponent (a private-key operation's);
// - SHA-1 and RC4 over 16 KB;
// - net_ssl_decrypt of one sealed 16 KB application-data record (RC4 and MD5 MAC), the record
//   and the key stream restored outside the timing before each call;
// - net_ssl_verify_chain of a chain as servers have it today: server certificate, authority and
//   root, all SHA-256 with 2048-bit keys (two signature checks per verify), the root configured
//   as trusted for the run and removed after it.
//   ondrel_bench --benchmark_filter=Netlib
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include "bench/bench_guest.h"
#include "game/netlib/containers.h"
#include "game/netlib/crypto.h"
#include "game/netlib/http.h"
#include "runtime/core/modules.h"
#include "tests/netlib/cert_fixture.h"

namespace {
namespace ss = net_ssl_state;
constexpr u32 AREA = 0x09A00000u;
constexpr u32 BASE = AREA, EXP = AREA + 0x200, MOD = AREA + 0x400, RESULT = AREA + 0x600, BYTES = AREA + 0x800;
constexpr u32 CTX = AREA + 0x1000, DATA = AREA + 0x2000;                 // 16 KB of input
constexpr u32 CONN = AREA + 0x8000, ST = AREA + 0x9000, SAVED = AREA + 0xA000;
constexpr u32 RECORD = AREA + 0x10000, SEALED = AREA + 0x18000, TEXT = AREA + 0x20000, COUNTS = AREA + 0x28000;
constexpr u32 PEER_RC4 = AREA + 0x29000, PEER_SEQ = AREA + 0x29200;
constexpr u32 KB16 = 16384;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::fresh_context(ctx);
    return true;
}

void fill_random(u32 at, u32 n, u32 seed) {
    std::mt19937 rng(seed);
    for (u32 i = 0; i < n; ++i) wr8(at + i, (u8)rng());
}

// A record of `bytes` big-endian bytes: the top bit set, odd when asked.
void random_number(CpuContext& ctx, u32 record, u32 bytes, u32 seed, bool odd) {
    fill_random(BYTES, bytes, seed);
    wr8(BYTES, (u8)(rd8(BYTES) | 0x80));
    if (odd) wr8(BYTES + bytes - 1, (u8)(rd8(BYTES + bytes - 1) | 1));
    gcall<entry::net_bigint_from_bytes>(ctx, record, BYTES, bytes);
}

void NetlibModexp1024(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    random_number(ctx, MOD, 128, 1, true);
    random_number(ctx, BASE, 127, 2, false);
    if (state.range(0) == 0) {
        set(EXP, big_int::count, 1u);
        wr32(EXP + big_int::words, 65537);
    } else {
        random_number(ctx, EXP, 128, 3, true);
    }
    for (auto _ : state)
        if (gcall<entry::net_bigint_modexp>(ctx, BASE, EXP, MOD, RESULT) != 1) return state.SkipWithError("modexp failed");
}
BENCHMARK(NetlibModexp1024)->ArgName("full_exponent")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void NetlibSha1Of16K(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    fill_random(DATA, KB16, 4);
    for (auto _ : state) {
        gcall<entry::net_sha1_init>(ctx, CTX);
        gcall<entry::net_sha1_input>(ctx, CTX, DATA, KB16);
        gcall<entry::net_sha1_result>(ctx, CTX, BYTES);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * KB16);
}
BENCHMARK(NetlibSha1Of16K);

void NetlibRc4Of16K(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    fill_random(DATA, KB16, 5);
    fill_random(BYTES, 16, 6);
    gcall<entry::net_rc4_init>(ctx, CTX, BYTES, 16u);
    for (auto _ : state) gcall<entry::net_rc4_crypt>(ctx, CTX, DATA, DATA, KB16);
    state.SetBytesProcessed((int64_t)state.iterations() * KB16);
}
BENCHMARK(NetlibRc4Of16K);

void NetlibSslDecrypt16KRecord(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    // The record MAC's pads (the MD5 padding is the start-up's).
    guest_fill(entry::ssl_pad_1, 0x36, 48);
    guest_fill(entry::ssl_pad_2, 0x5C, 48);
    // A switched channel with fixed server keys.
    const u32 channel = CONN + http_conn::channel;
    guest_fill(ST, 0, ss::size);
    fill_random(ST + ss::server_mac_secret, 16, 7);
    fill_random(ST + ss::server_key_bytes, 16, 8);
    set(ST, ss::server_mac_length, 16);
    set(ST, ss::server_key_length, 16);
    set(ST, ss::client_key_length, 16);
    gcall<entry::net_rc4_init>(ctx, ST + ss::decrypt_rc4, ST + ss::server_key_bytes, 16u);
    set(channel, secure_channel::state, ST);
    set(channel, secure_channel::handshake, 1u);
    std::memcpy(gptr(SAVED), gptr(ST), ss::size);
    // The record as the server seals it.
    gcall<entry::net_rc4_init>(ctx, PEER_RC4, ST + ss::server_key_bytes, 16u);
    guest_fill(PEER_SEQ, 0, 8);
    const u8 head[5] = {23, 3, 0, (u8)((KB16 + 16) >> 8), (u8)(KB16 + 16)};
    std::memcpy(gptr(SEALED), head, 5);
    fill_random(SEALED + 5, KB16, 9);
    gcall<entry::net_ssl_record_mac>(ctx, ST + ss::server_mac_secret, 16u, PEER_SEQ, 23u, SEALED + 5, KB16, SEALED + 5 + KB16);
    gcall<entry::net_rc4_crypt>(ctx, PEER_RC4, SEALED + 5, SEALED + 5, KB16 + 16);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(gptr(RECORD), gptr(SEALED), 5 + KB16 + 16);
        std::memcpy(gptr(ST), gptr(SAVED), ss::size);
        wr32(COUNTS, 5 + KB16 + 16);
        wr32(COUNTS + 4, KB16 + 1024);
        state.ResumeTiming();
        if (gcall<entry::net_ssl_decrypt>(ctx, CONN, channel, RECORD, COUNTS, TEXT, COUNTS + 4) != 1 ||
            rd32(COUNTS + 4) != KB16)
            return state.SkipWithError("the record was refused");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * KB16);
}
BENCHMARK(NetlibSslDecrypt16KRecord);

void BM_NetlibVerifyChainSha256Rsa2048(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    namespace cf = netlib_cert_fixture;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    if (trusted_root_count() != 0) return state.SkipWithError("roots are configured already");
    const cf::Key key = cf::key_2048();
    const auto made = [&](const std::string& subject, const std::string& issuer, bool ca) {
        cf::CertSpec m;
        m.subject = subject, m.issuer = issuer;
        m.alg = 11;
        m.ca = ca ? 1 : -1;
        m.modulus = key.modulus;
        m.signer = key;
        return cf::make_certificate(m);
    };
    const cf::Der root = made("Bench Root", "Bench Root", true), middle = made("Bench CA", "Bench Root", true);
    const cf::Der list = cf::list_of({made("leaf.test", "Bench CA", false), middle, root});
    std::memcpy(gptr(DATA), list.data(), list.size());
    std::memcpy(gptr(TEXT), "leaf.test", 10);
    if (!trusted_roots_add(root.data(), (u32)root.size())) return state.SkipWithError("the root was not taken");
    for (auto _ : state)
        if (gcall<entry::net_ssl_verify_chain>(ctx, TEXT, DATA, (u32)list.size(), 0u) != 1) {
            state.SkipWithError("the chain was refused");
            break;
        }
    trusted_roots_clear();
}
BENCHMARK(BM_NetlibVerifyChainSha256Rsa2048)->Unit(benchmark::kMicrosecond);
}  // namespace
