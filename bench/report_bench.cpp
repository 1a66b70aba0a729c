// The hosting side's hot paths on guest memory:
// - one split query answered: 32 players of 16 keys plus 16 server keys, the reply written packet
//   by packet and handed to a send stand-in ("packets" and "bytes" per query datagram);
// - one value received into a server record: 1000 records of 20 keys each, every value landing on
//   a key the record already holds (both texts pooled, the old pair released).
// The clock moves one second per reading, so the per-sender answer cap never drops a query; the
// memory hooks are a bump heap.
//   ondrel_bench --benchmark_filter=Report
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include "bench/bench_guest.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netproto/report.h"

namespace {
constexpr u32 HOOK_ALLOC = 0x09F80000u, HOOK_FREE = 0x09F80100u, HOOK_REALLOC = 0x09F80200u;
constexpr u32 CB_SERVER = 0x09F81000u, CB_PLAYER = 0x09F81100u, CB_TEAM = 0x09F81200u, CB_KEYS = 0x09F81300u,
              CB_COUNT = 0x09F81400u;
constexpr u32 DATA = 0x08E00000u, CONTEXT = 0x08E10000u, REPLY = 0x08E20000u, QUERY = 0x08E21000u,
              SENDER = 0x08E21100u, TEXTS = 0x08E30000u;
constexpr u32 KEYS = 16, PLAYERS = 32;

std::unordered_map<u32, u32> g_sizes;
u64 g_packets = 0, g_bytes = 0, g_tick = 0;

void hook_alloc(CpuContext& ctx, u32) {
    const u32 size = ctx.a0();
    bench::bump_alloc(ctx, 0);
    g_sizes[ctx.v0()] = size;
}
void hook_realloc(CpuContext& ctx, u32) {
    const u32 old = ctx.a0(), size = ctx.a1();
    ctx.a0() = size;
    hook_alloc(ctx, 0);
    if (old != 0) std::memcpy(gptr(ctx.v0()), gptr(old), std::min(g_sizes[old], size));
}
void sendto_counts(CpuContext& c) {
    ++g_packets;
    g_bytes += c.a2();
    c.v0() = c.a2();
}
void clock_second_per_read(CpuContext& c) {
    g_tick += 1000000u;
    wr32(c.a0(), (u32)g_tick);
    wr32(c.a0() + 4, (u32)(g_tick >> 32));
    c.v0() = 0;
}

void put_text(u32 at, const std::string& s) { guest_write_bytes(at, s.c_str(), (u32)s.size() + 1); }

// The game's callbacks: values like "v12" for the server, "p12_31" for a player, no teams.
void add(CpuContext& c, u32 buf, const char* v) {
    guest_write_bytes(DATA, v, (u32)std::strlen(v) + 1);
    gcall<entry::report_buffer_add_string>(c, buf, DATA);
}
void server_value(CpuContext& c, u32) {
    char v[16];
    std::snprintf(v, sizeof v, "v%u", c.a0());
    add(c, c.a1(), v);
}
void player_value(CpuContext& c, u32) {
    char v[24];
    std::snprintf(v, sizeof v, "p%u_%u", c.a0(), c.a1());
    add(c, c.a2(), v);
}
void team_value(CpuContext& c, u32) { add(c, c.a2(), "t"); }
void key_ids(CpuContext& c, u32) {
    const u32 section = c.a0(), list = c.a1();
    if (section == 2) return;
    for (u32 k = 0; k < KEYS; ++k) gcall<entry::report_keylist_add>(c, list, (section == 0 ? 1u : 60u) + k);
}
void item_count(CpuContext& c, u32) { c.v0() = c.a0() == 1 ? PLAYERS : 0u; }

bool ready(CpuContext& ctx) {
    static bool clean = bench::clean_guest_memory();
    if (!clean || !bench::guest_memory_ready()) return false;
    bench::install_game_table({{HOOK_ALLOC, hook_alloc},
                               {HOOK_FREE, bench::nothing},
                               {HOOK_REALLOC, hook_realloc},
                               {CB_SERVER, server_value},
                               {CB_PLAYER, player_value},
                               {CB_TEAM, team_value},
                               {CB_KEYS, key_ids},
                               {CB_COUNT, item_count}});
    bench::install_kernel_stubs({{"sceNetInetSendto", sendto_counts}, {"sceRtcGetCurrentTick", clock_second_per_read}});
    bench::fresh_context(ctx);
    bench::bump.next = bench::ARENA;
    g_sizes.clear();
    gcall<entry::net_set_mem_hooks>(ctx, HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, 0u);
    return true;
}

void ReportAnswerSplitQuery(benchmark::State& state) {
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    put_text(entry::net_int_format, "%d");
    put_text(entry::report_config + report_config::text(report_config::nameless_key_text), "unknown");
    put_text(entry::report_config + report_config::text(report_config::split_key_text), "splitnum");
    for (u32 k = 0; k < KEYS; ++k) {
        put_text(TEXTS + 32 * k, "server_key_" + std::to_string(k));
        put_text(TEXTS + 32 * (KEYS + k), "player_key_" + std::to_string(k) + "_");
        gcall<entry::key_name_set>(ctx, 60u + k, TEXTS + 32 * (KEYS + k));
        wr32(entry::report_key_names + 4 * (1 + k), TEXTS + 32 * k);  // the game's own names
    }
    guest_fill(CONTEXT, 0, report_context::size);
    set(CONTEXT, report_context::socket, 3);
    set(CONTEXT, report_context::server_cb, CB_SERVER);
    set(CONTEXT, report_context::player_cb, CB_PLAYER);
    set(CONTEXT, report_context::team_cb, CB_TEAM);
    set(CONTEXT, report_context::keylist_cb, CB_KEYS);
    set(CONTEXT, report_context::count_cb, CB_COUNT);
    const u8 query[4] = {0xFF, 0xFF, 0xFF, 0x01};
    guest_write_bytes(QUERY, query, sizeof query);
    const u8 sender[16] = {16, 2, 0x1F, 0x90, 127, 0, 0, 2};
    guest_write_bytes(SENDER, sender, sizeof sender);
    g_packets = g_bytes = 0;
    for (auto _ : state) {
        set(REPLY, report_buffer::length, 5);
        gcall<entry::report_answer_query>(ctx, CONTEXT, REPLY, QUERY, (u32)sizeof query, SENDER);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    const double n = (double)state.iterations();
    state.counters["packets"] = benchmark::Counter((double)g_packets / n);
    state.counters["bytes"] = benchmark::Counter((double)g_bytes / n);
}
BENCHMARK(ReportAnswerSplitQuery);

void ReportServerRecordSetValue(benchmark::State& state) {
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    constexpr u32 RECORDS = 1000, RECORD_KEYS = 20, VALUES = 64;
    entry::strpool_table_word.set(0u);
    put_text(entry::net_int_format, "%d");
    for (u32 k = 0; k < RECORD_KEYS; ++k) put_text(TEXTS + 32 * k, "key" + std::to_string(k));
    for (u32 v = 0; v < VALUES; ++v) put_text(TEXTS + 0x1000 + 32 * v, "value " + std::to_string(v * 37));
    std::vector<u32> records(RECORDS);
    for (u32 r = 0; r < RECORDS; ++r) {
        records[r] = gcall<entry::server_record_new>(ctx, 0x0100007Fu + (r << 24), 0x901Fu);
        for (u32 k = 0; k < RECORD_KEYS; ++k)
            gcall<entry::server_record_set_value>(ctx, records[r], TEXTS + 32 * k, TEXTS + 0x1000 + 32 * ((r + k) % VALUES));
    }
    u32 i = 0;
    for (auto _ : state) {
        const u32 r = i % RECORDS, k = (i / RECORDS) % RECORD_KEYS;
        gcall<entry::server_record_set_value>(ctx, records[r], TEXTS + 32 * k, TEXTS + 0x1000 + 32 * (i % VALUES));
        ++i;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    for (u32& r : records) {
        const u32 slot = DATA + 0x100;
        wr32(slot, r);
        gcall<entry::server_record_free>(ctx, slot);
    }
    gcall<entry::strpool_cleanup>(ctx);
}
BENCHMARK(ReportServerRecordSetValue);
}  // namespace
