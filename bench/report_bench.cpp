// The hosting side's hot paths on guest memory:
// - one split query answered: 32 players of 16 keys plus 16 server keys, the reply written packet
//   by packet and handed to a send stand-in ("packets" and "bytes" per query datagram);
// - one value received into a server record: 1000 records of 20 keys each, every value landing on
//   a key the record already holds (both texts pooled, the old pair released).
// - the browsing side: one basic answer matched against 32 pending servers (the answering server
//   last in the queue, asked again at once so the queue stays full), and the server list of 2000
//   records sorted by an integer key and by a text key; and a full 4096-byte receive buffer of list
//   entries (three keys' values each, one a popular-value index) parsed into new records.
// The clock moves one second per reading, so the per-sender answer cap never drops a query; the
// memory hooks are a bump heap; the engine's socket calls are host stand-ins.
//   ondrel_bench --benchmark_filter=Report
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include "bench/bench_guest.h"
#include "game/netlib/netlib.h"
#include "game/netlib/containers.h"
#include "game/netproto/entries.h"
#include "game/netproto/query.h"
#include "game/netproto/report.h"
#include "game/netproto/servers.h"
#include "game/netproto/srvlist.h"

namespace {
// Measures the game's query, record and server list code by calling it in guest memory while host
// functions stand in for its callbacks, heap, clock and sockets. Each benchmark calls ready()
// first, which installs the doubles and restarts the bump heap, then lays out its input at the
// fixed addresses below and times only the guest calls. The benchmarks reuse the same addresses,
// so none may rely on what another left there. The four that work with server records also clear
// the text pool's table word, because a pool from an earlier run would point into heap memory that
// is being handed out again.
constexpr u32 HOOK_ALLOC = 0x09F80000u, HOOK_FREE = 0x09F80100u, HOOK_REALLOC = 0x09F80200u;
constexpr u32 CB_SERVER = 0x09F81000u, CB_PLAYER = 0x09F81100u, CB_TEAM = 0x09F81200u, CB_KEYS = 0x09F81300u,
              CB_COUNT = 0x09F81400u;
// DATA is scratch space that is overwritten for each short text, while TEXTS holds the lasting
// ones in slots of 32 bytes, terminator included.
constexpr u32 DATA = 0x08E00000u, CONTEXT = 0x08E10000u, REPLY = 0x08E20000u, QUERY = 0x08E21000u,
              SENDER = 0x08E21100u, TEXTS = 0x08E30000u;
constexpr u32 KEYS = 16, PLAYERS = 32;

// Block sizes by guest address, kept so that hook_realloc knows how much of the old block to copy.
std::unordered_map<u32, u32> g_sizes;
u64 g_packets = 0, g_bytes = 0, g_tick = 0;

// The size is read before the allocation and filed under the address returned in v0.
void hook_alloc(CpuContext& ctx, u32) {
    const u32 size = ctx.a0();
    bench::bump_alloc(ctx, 0);
    g_sizes[ctx.v0()] = size;
}
// Moves the block on each call: the new size goes into a0, where hook_alloc expects it, and the
// smaller of the two sizes is copied. Growing 16 bytes to 40 copies 16; a null old block makes it
// a plain allocation. Guest code must therefore reread any pointer into a block that may have
// grown.
void hook_realloc(CpuContext& ctx, u32) {
    const u32 old = ctx.a0(), size = ctx.a1();
    ctx.a0() = size;
    hook_alloc(ctx, 0);
    if (old != 0) std::memcpy(gptr(ctx.v0()), gptr(old), std::min(g_sizes[old], size));
}
// Returning the full length in a2 tells the caller that the whole packet went out.
void sendto_counts(CpuContext& c) {
    ++g_packets;
    g_bytes += c.a2();
    c.v0() = c.a2();
}
// Ticks are microseconds, stored as a 64-bit value with the low word first. The counter is not
// reset between runs, so time never steps back.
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
// The longest text, two ten-digit numbers with the letter, underscore and terminator, needs 23
// bytes and fits the buffer.
void player_value(CpuContext& c, u32) {
    char v[24];
    std::snprintf(v, sizeof v, "p%u_%u", c.a0(), c.a1());
    add(c, c.a2(), v);
}
// Registered to complete the callback set; key_ids and item_count both report nothing for section
// 2.
void team_value(CpuContext& c, u32) { add(c, c.a2(), "t"); }
// Section 0 gets keys 1 to 16 and section 1 gets keys 60 to 75. ReportAnswerSplitQuery must
// register names for these same ids.
void key_ids(CpuContext& c, u32) {
    const u32 section = c.a0(), list = c.a1();
    if (section == 2) return;
    for (u32 k = 0; k < KEYS; ++k) gcall<entry::report_keylist_add>(c, list, (section == 0 ? 1u : 60u) + k);
}
void item_count(CpuContext& c, u32) { c.v0() = c.a0() == 1 ? PLAYERS : 0u; }

// Common start of the benchmarks; on false the caller must skip. The hook addresses go into the
// game table before the network library is given them, and the heap restarts together with the
// size map, since old addresses are about to be reused.
bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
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

// Times one whole answer per iteration, from the query to the last packet. The query and sender
// never change, so each iteration does the same work.
void ReportAnswerSplitQuery(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    put_text(entry::net_int_format, "%d");
    put_text(bench::image_data_stand_in(entry::report_nameless_key_text), "unknown");
    put_text(bench::image_data_stand_in(entry::report_split_key_text), "splitnum");
    // Names the ids that key_ids hands out: server names go straight into the name table at 1 + k,
    // player names are registered through the game's own call at 60 + k.
    for (u32 k = 0; k < KEYS; ++k) {
        put_text(TEXTS + 32 * k, "server_key_" + std::to_string(k));
        put_text(TEXTS + 32 * (KEYS + k), "player_key_" + std::to_string(k) + "_");
        gcall<entry::key_name_set>(ctx, 60u + k, TEXTS + 32 * (KEYS + k));
        wr32(entry::report_key_names + 4 * (1 + k), TEXTS + 32 * k);  // the game's own names
    }
    // Zeroing first leaves the fields not set below at zero instead of what an earlier run wrote.
    guest_fill(CONTEXT, 0, report_context::size);
    set(CONTEXT, report_context::socket, 3);
    set(CONTEXT, report_context::server_cb, CB_SERVER);
    set(CONTEXT, report_context::player_cb, CB_PLAYER);
    set(CONTEXT, report_context::team_cb, CB_TEAM);
    set(CONTEXT, report_context::keylist_cb, CB_KEYS);
    set(CONTEXT, report_context::count_cb, CB_COUNT);
    const u8 query[4] = {0xFF, 0xFF, 0xFF, 0x01};
    guest_write_bytes(QUERY, query, sizeof query);
    // A socket address of 16 bytes: length, family 2 for IPv4, then the port in network order,
    // 0x1F90 or 8080, and a loopback address. The remaining bytes are zero.
    const u8 sender[16] = {16, 2, 0x1F, 0x90, 127, 0, 0, 2};
    guest_write_bytes(SENDER, sender, sizeof sender);
    // Reset after the set-up, so the averages below cover the timed loop alone.
    g_packets = g_bytes = 0;
    // The reply length is put back before each query, so every answer starts at the same place in
    // the buffer.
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

// The set-up gives each record all its keys, so the timed calls replace values and never add a
// key.
void ReportServerRecordSetValue(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    constexpr u32 RECORDS = 1000, RECORD_KEYS = 20, VALUES = 64;
    entry::strpool_table_word.set(0u);
    put_text(entry::net_int_format, "%d");
    for (u32 k = 0; k < RECORD_KEYS; ++k) put_text(TEXTS + 32 * k, "key" + std::to_string(k));
    // The values start 0x1000 past the keys, whose 20 slots end at 0x280.
    for (u32 v = 0; v < VALUES; ++v) put_text(TEXTS + 0x1000 + 32 * v, "value " + std::to_string(v * 37));
    std::vector<u32> records(RECORDS);
    for (u32 r = 0; r < RECORDS; ++r) {
        // The shift keeps only the low eight bits of r, so record 256 has the same address as
        // record 0. That does no harm here, as the loop reaches records by pointer and not by
        // address.
        records[r] = gcall<entry::server_record_new>(ctx, 0x0100007Fu + (r << 24), 0x901Fu);
        for (u32 k = 0; k < RECORD_KEYS; ++k)
            gcall<entry::server_record_set_value>(ctx, records[r], TEXTS + 32 * k, TEXTS + 0x1000 + 32 * ((r + k) % VALUES));
    }
    u32 i = 0;
    for (auto _ : state) {
        // Moves to another record each time and to the next key after 1000 iterations, so a full
        // round takes 20,000. For i = 2500 it sets key2 of record 500 to value slot 4, "value
        // 148", where the set-up had stored slot 54.
        const u32 r = i % RECORDS, k = (i / RECORDS) % RECORD_KEYS;
        gcall<entry::server_record_set_value>(ctx, records[r], TEXTS + 32 * k, TEXTS + 0x1000 + 32 * (i % VALUES));
        ++i;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    // The free call takes the address of a pointer, so each record's address is first put in a
    // guest slot. The records go before the pool is cleaned up, since their texts live in it.
    for (u32& r : records) {
        const u32 slot = DATA + 0x100;
        wr32(slot, r);
        gcall<entry::server_record_free>(ctx, slot);
    }
    gcall<entry::strpool_cleanup>(ctx);
}
BENCHMARK(ReportServerRecordSetValue);

// ---- Browsing ----------------------------------------------------------------------------------------
constexpr u32 ENGINE = 0x08E40000u, CLIENT = 0x08E50000u;
// Lets exactly one datagram through per iteration: the loop sets it, select reports it and
// recvfrom clears it, so a further poll finds nothing.
bool g_waiting = false;
u32 g_answer_from = 0, g_answer_port = 0, g_answer_time = 0;
void select_waiting(CpuContext& c) { c.v0() = g_waiting ? 1u : 0u; }
// The answer of the server last asked for: its send time echoed, two values.
void recvfrom_answer(CpuContext& c) {
    // The send time goes out low byte first, so 5000 becomes 0x88, 0x13, 0, 0. The values carry no
    // key names; their order alone ties "name" to the first key asked for and "map" to the second.
    const u8 body[] = {0, (u8)g_answer_time, (u8)(g_answer_time >> 8), (u8)(g_answer_time >> 16), (u8)(g_answer_time >> 24),
                       'n', 'a', 'm', 'e', 0, 'm', 'a', 'p', 0};
    guest_write_bytes(c.a1(), body, sizeof body);
    // The fifth argument of recvfrom, the sender's address to fill in, arrives in t0.
    const u32 from = c.t0();
    guest_fill(from, 0, 16);
    wr8(from, 16), wr8(from + 1, 2);
    // Port and address are written just as the record holds them, already in network order, so no
    // bytes are swapped.
    wr16(from + 2, (u16)g_answer_port);
    wr32(from + 4, g_answer_from);
    g_waiting = false;
    c.v0() = sizeof body;
}
// Stands still at five seconds, so no pending query ages however long the loop runs.
void plain_clock(CpuContext& c) {
    wr32(c.a0(), 5000000u);
    wr32(c.a0() + 4, 0);
    c.v0() = 0;
}

void ReportQueryAnswerAgainst32Pending(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    // Installed after ready(), so that the fixed clock takes the place of the one that steps a
    // second per reading.
    bench::install_kernel_stubs({{"sceNetInetSendto", sendto_counts},
                                 {"sceRtcGetCurrentTick", plain_clock},
                                 {"sceNetInetSelect", select_waiting},
                                 {"sceNetInetRecvfrom", recvfrom_answer}});
    entry::strpool_table_word.set(0u);
    put_text(DATA + 0x100, "hostname");
    put_text(DATA + 0x120, "mapname");
    wr32(entry::report_key_names + 4, DATA + 0x100);
    wr32(entry::report_key_names + 8, DATA + 0x120);
    guest_fill(ENGINE, 0, query_engine::size);
    set(ENGINE, query_engine::protocol, 1);
    set(ENGINE, query_engine::max_pending, 32);
    set(ENGINE, query_engine::udp_socket, 3);
    set(ENGINE, query_engine::icmp_socket, -1);
    // The order of these two calls must match the order of the values in recvfrom_answer.
    gcall<entry::query_engine_add_key>(ctx, ENGINE, 1u);
    gcall<entry::query_engine_add_key>(ctx, ENGINE, 2u);
    std::vector<u32> servers(32);
    // All servers share one port and differ only in the last byte of the address, so a match has
    // to compare addresses. Their number equals max_pending, so every one of them is pending at
    // once.
    for (u32 i = 0; i < 32; ++i) {
        servers[i] = gcall<entry::server_record_new>(ctx, 0x0100007Fu + (i << 24), 0x901Fu);
        gcall<entry::query_engine_add_server>(ctx, ENGINE, servers[i], 0u, 0u, 0u);
    }
    for (auto _ : state) {
        // Answering for the tail makes the search pass the 31 others first. The fields are copied
        // out before the receive call, which takes the server off the queue.
        const u32 last = get(ENGINE + query_engine::pending, server_queue::tail);
        g_answer_from = get(last, server_record::public_addr);
        g_answer_port = get(last, server_record::public_port);
        g_answer_time = (u32)get(last, server_record::time);
        g_waiting = true;
        gcall<entry::query_engine_receive>(ctx, ENGINE, 0u);
        // Puts the server back at once, so the next iteration again finds 32 pending.
        gcall<entry::query_engine_add_server>(ctx, ENGINE, last, 0u, 0u, 0u);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    // An answer that matched nothing or a server that was not queued again would change the count,
    // and the timing would then describe other work.
    if (get(ENGINE + query_engine::pending, server_queue::count) != 32) state.SkipWithError("the queue lost a server");
}
BENCHMARK(ReportQueryAnswerAgainst32Pending);

// Argument 0 sorts by the integer key and 1 by the text key, over the same 2000 records.
void ReportServerListSort2000(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    entry::strpool_table_word.set(0u);
    put_text(entry::net_int_format, "%d");
    put_text(TEXTS, "numplayers");
    put_text(TEXTS + 32, "hostname");
    put_text(bench::image_data_stand_in(entry::server_ping_key), "ping");
    guest_fill(CLIENT, 0, server_list_client::size);
    set(CLIENT, server_list_client::servers, gcall<entry::net_array_new>(ctx, 4u, 100u, 0u));
    u32 seed = 12345;
    for (u32 i = 0; i < 2000; ++i) {
        const u32 r = gcall<entry::server_record_new>(ctx, i, 0x901Fu);
        // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same list on every
        // run.
        seed = seed * 1103515245u + 12345u;
        // Only 32 different values over 2000 records, about 62 records to each, so the integer
        // sort meets many ties.
        gcall<entry::server_record_set_int>(ctx, r, TEXTS, (seed >> 16) % 32);
        char name[32];
        std::snprintf(name, sizeof name, "Server %u", (seed >> 8) % 5000);
        put_text(DATA, name);
        gcall<entry::server_record_set_value>(ctx, r, TEXTS + 32, DATA);
        gcall<entry::srvlist_add_server>(ctx, CLIENT, r);
    }
    const u32 key = state.range(0) == 0 ? TEXTS : TEXTS + 32;
    const u32 mode = state.range(0) == 0 ? 0u : 3u;
    // Every pass starts from the order the servers were added in.
    const u32 slots = get(get(CLIENT, server_list_client::servers), net_array::data);
    // Only the array of 4-byte record pointers is saved, since the order lies there. Its address
    // is read after the last add, because growing the array moves it.
    std::vector<u8> unsorted(2000 * 4);
    guest_read_bytes(slots, unsorted.data(), (u32)unsorted.size());
    for (auto _ : state) {
        // Restoring the order is kept out of the timing; without it, every pass after the first
        // would sort a sorted list.
        state.PauseTiming();
        guest_write_bytes(slots, unsorted.data(), (u32)unsorted.size());
        state.ResumeTiming();
        gcall<entry::srvlist_sort>(ctx, CLIENT, 1u, key, mode);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 2000);
}
BENCHMARK(ReportServerListSort2000)->Arg(0)->Arg(1)->ArgName("text_key")->Unit(benchmark::kMillisecond);

// Each pass parses the same full buffer into an empty list, with the clearing and refilling left
// untimed.
void ReportServerListParse4096(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    namespace lc = server_list_client;
    entry::strpool_table_word.set(0u);
    put_text(entry::net_int_format, "%d");
    guest_fill(CLIENT, 0, lc::size);
    set(CLIENT, lc::servers, gcall<entry::net_array_new>(ctx, 4u, 100u, 0u));
    set(CLIENT, lc::keys, gcall<entry::net_array_new>(ctx, list_key_info::size, 3u, 0u));
    const char* names[3] = {"hostname", "numplayers", "maxping"};
    // The three keys get types 0, 1 and 2, in the order in which each entry below carries their
    // values.
    for (u32 k = 0; k < 3; ++k) {
        put_text(TEXTS + 32 * k, names[k]);
        put_text(DATA, "");
        set(DATA + 64, list_key_info::name, gcall<entry::strpool_intern>(ctx, 0u, TEXTS + 32 * k));
        set(DATA + 64, list_key_info::type, (i32)k);
        gcall<entry::net_array_append>(ctx, get(CLIENT, lc::keys), DATA + 64);
    }
    // The entries refer to these texts by i % 4, so four of them cover every index used.
    for (u32 i = 0; i < 4; ++i) {
        put_text(DATA, "popular " + std::to_string(i));
        wr32(CLIENT + lc::popular + 4 * i, gcall<entry::strpool_intern>(ctx, 0u, DATA));
    }
    set(CLIENT, lc::popular_count, 4);
    set(CLIENT, lc::default_port, (u16)0x901F);
    // 455 entries of 9 bytes (flags, address, three values) and one byte of the next.
    std::vector<u8> answer;
    // Entry 300 reads 0x40, then 10, 0, 1, 44 as its address, popular index 0, the one-byte value
    // 12 and the two-byte value 0, 44. Putting i in the address keeps the servers distinct.
    for (u32 i = 0; answer.size() + 9 <= 4096; ++i)
        for (u8 b : {(u8)0x40, (u8)10, (u8)(i >> 16), (u8)(i >> 8), (u8)i, (u8)(i % 4), (u8)(i % 32), (u8)0, (u8)i}) answer.push_back(b);
    const u32 entries = (u32)answer.size() / 9;
    // 455 entries fill 4095 bytes; the added byte begins an entry that cannot be completed, so the
    // parser has to stop and keep it.
    answer.resize(4096, 0x40);
    // Allocated before the heap mark is taken, so rewinding to the mark never hands this buffer
    // out again.
    const u32 buf = gcall<entry::net_alloc_through_hook>(ctx, 4096u);
    set(CLIENT, lc::recv_buffer, buf);
    const auto refill = [&] {
        guest_write_bytes(buf, answer.data(), 4096u);
        set(CLIENT, lc::recv_length, 4096);
        set(CLIENT, lc::state, 3);
        set(CLIENT, lc::stage, 4);
    };
    // One pass first, so the pool's buckets have grown; after that every pass allocates the same
    // blocks, all freed by the clear, and the bump heap starts again from the same mark.
    refill();
    gcall<entry::srvlist_parse_list>(ctx, CLIENT);
    gcall<entry::srvlist_clear>(ctx, CLIENT);
    // Taken after the clear, with the pool already grown: blocks below the mark stay valid, and
    // those above it are given out anew each pass.
    const u32 mark = bench::bump.next;
    for (auto _ : state) {
        state.PauseTiming();
        // The clear must come before the next parse, while the old records and their texts are
        // still intact; the parse then allocates over them.
        gcall<entry::srvlist_clear>(ctx, CLIENT);
        bench::bump.next = mark;
        guest_write_bytes(buf, answer.data(), 4096u);
        set(CLIENT, lc::recv_length, 4096);
        set(CLIENT, lc::state, 3);
        set(CLIENT, lc::stage, 4);
        state.ResumeTiming();
        gcall<entry::srvlist_parse_list>(ctx, CLIENT);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * entries);
    // Checks the last pass, whose result is still in place: 455 servers in the list and the one
    // leftover byte in the buffer.
    if (gcall<entry::srvlist_count>(ctx, CLIENT) != entries || get(CLIENT, lc::recv_length) != 1)
        state.SkipWithError("the buffer was not parsed whole");
}
BENCHMARK(ReportServerListParse4096)->Unit(benchmark::kMicrosecond);
}  // namespace
