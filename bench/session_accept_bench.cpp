// The session's acceptance filter, which every received message passes: 10 000 mixed messages
// (session kinds and object messages; no target, listed and unlisted targets; stamps before and
// after the last side message) on a client during play, with 500 objects in the shared id table.
//   ondrel_bench --benchmark_filter=SessionAccept
#include <benchmark/benchmark.h>
#include <utility>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/flow/flow/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/online/entries.h"

namespace {
constexpr u32 DATA = 0x09800000u;
constexpr u32 BUCKETS = DATA, NODES = DATA + 0x1000, OBJECTS = DATA + 0x4000, TABLE_BACK = DATA + 0x30000;
constexpr u32 MESSAGES = DATA + 0x40000;
constexpr u32 OBJECT_COUNT = 500, BUCKET_COUNT = 64, MESSAGE_COUNT = 10000;
constexpr u32 OBJECT_SIZE = 32, FIRST_ID = 1000000;
constexpr u32 SESSION_CALLBACK = 0x08900100u;  // only read as "a session runs", never called

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::fresh_context(ctx);
    // A client in play; the last side message came at 5.0.
    entry::flow_state.set(3);
    entry::net_host_handler.set(0);
    entry::objspatial_in_use.set(SESSION_CALLBACK);
    wrf(entry::reset_word_b.addr, 5.0f);
    // The shared id table: 500 objects over 64 buckets, each object its own virtual base.
    const u32 table = entry::shared_objects_by_id;
    wr32(table + 0, BUCKETS);
    wr32(table + 4, BUCKET_COUNT);
    wr32(table + 8, 0);
    wr32(table + 12, OBJECT_COUNT);
    for (u32 b = 0; b < BUCKET_COUNT; ++b) wr32(BUCKETS + 4 * b, 0);
    for (u32 i = 0; i < OBJECT_COUNT; ++i) {
        const u32 obj = OBJECTS + OBJECT_SIZE * i, node = NODES + idnode::size * i, id = FIRST_ID + i;
        wr32(obj, TABLE_BACK + 16);  // the words before it are 0: the base is the object
        wr32(obj + 4, id);
        wr32(obj + 8, 0);
        const u32 head = BUCKETS + 4 * (id & (BUCKET_COUNT - 1));
        wr32(node, obj);
        wr32(node + 4, rd32(head));
        wr8(node + 8, 0);
        wr32(head, node);
    }
    // The messages: kinds, targets and stamps in a fixed mix.
    const u16 kinds[8] = {0x8001, 0x8020, 0x8024, 0x8074, 77, 0x8001, 0x80AD, 0x8002};
    for (u32 i = 0; i < MESSAGE_COUNT; ++i) {
        const u32 m = MESSAGES + netmsg::record_size * i;
        for (u32 off = 0; off < netmsg::record_size; off += 4) wr32(m + off, 0);
        const u32 pick = i % 3;
        const u32 target = pick == 0 ? netmsg::ID_NONE : pick == 1 ? FIRST_ID + (i * 7) % OBJECT_COUNT : FIRST_ID + OBJECT_COUNT + i;
        set(m, netmsg::route, target);
        set(m, netmsg::kind, kinds[i % 8]);
        wrf(netmsg::time.at(m), i % 10 == 0 ? 4.0f : 6.0f + 0.001f * (float)(i % 1000));
    }
    return true;
}

void SessionAccept10000Mixed(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    u64 taken = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < MESSAGE_COUNT; ++i) taken += gcall<entry::session_message_accept>(ctx, MESSAGES + netmsg::record_size * i);
        bench::consume(taken);
    }
    state.counters["accepted_per_op"] = benchmark::Counter((double)taken / (double)state.iterations());
    state.SetItemsProcessed((int64_t)state.iterations() * MESSAGE_COUNT);
}
BENCHMARK(SessionAccept10000Mixed);
}  // namespace
