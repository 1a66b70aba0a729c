// The network message layer's per-message paths on a local session: acquire, dispatch (local
// delivery) and release of 1000 messages; splitting a 1240-byte bundle into its queued messages
// and draining them; packing and unpacking one header, on the real game heap. "guest_heap_changed"
// is 1 when the loop left the heap's state record changed (the pool records and payloads up to
// 1024 bytes take no block, so none is expected). The split's "guest_blocks_per_split" counts the
// heap blocks its queued messages hold, and "guest_heap_live_delta" what the loop left held.
//   ondrel_bench --benchmark_filter=NetMsg
#include <benchmark/benchmark.h>
#include <unordered_map>
#include <vector>
#include "bench/bench_guest.h"
#include "bench/host_socket.h"
#include "bench/guest_heap.h"
#include "game/engine/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "tests/support/inet_transport_image.h"
#include "tests/support/image_table.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/session/messages/entries.h"
#include "bench/alloc_count.h"
#include "runtime/core/log.h"
#include "game/platform/entries.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/session/host/entries.h"

namespace {
constexpr u32 DATA = 0x09800000u;
constexpr u32 BUNDLE = DATA, PACKED = DATA + 0x1000, HEADER = DATA + 0x1100;
constexpr u32 BUNDLE_BYTES = 1240;
constexpr u32 TRANSPORT = DATA + 0x8000, ADDRESSES = DATA + 0x8100, LINKS = DATA + 0x9000;
constexpr u32 HEAP = 0x0C000000u;  // the game heap's pool, clear of the data above

void release_message(CpuContext& ctx, u32 m) { gcall<entry::netmsg_release>(ctx, m); }

// The session's link table: `n` links, each with a live channel of one inet transport, to
// 127.0.0.<i+1>.
void links(CpuContext& ctx, u32 n) { bench::link_table_open(ctx, TRANSPORT, n, ADDRESSES, LINKS); }
// The links parted from their channels and the session's own transport and link table back, so
// that the session's teardown finds what it made.
void unlink(CpuContext& ctx, u32 n, u32 transport_before) {
    for (u32 i = 0; i < n; ++i) gcall<entry::net_link_reset>(ctx, LINKS + i * netlink::record_size);
    entry::net_link_records_word.set(0u);
    entry::net_link_count.set(0u);
    entry::net_current_transport.set(transport_before);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::install_kernel_stubs({BENCH_HOST_SOCKET_CALLS});
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);
    wr32(entry::peer_slots_word, entry::peer_slot_records);
    wr32(entry::peer_slot_list_word, entry::peer_slot_list_record);
    const u32 widths[] = {2, 11, 18, 25};
    for (u32 i = 0; i < 4; ++i) wr32(entry::net_id_widths + 4 * i, widths[i]);
    if (get(entry::net_msg_pool_record, netpool::storage) == 0) gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
    if (entry::net_msg_pool.get() != 0) gcall<entry::net_session_destroy>(ctx);
    gcall<entry::net_session_create>(ctx, 0u, 1u, guest_entry_address(entry::session_host_callback),
                                     guest_entry_address(entry::session_message_handle), 1u, 1u, 1u, 0u);
    return true;
}

void NetMsgAcquireDispatchRelease1000(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    const bench::HeapProbe heap;
    for (auto _ : state) {
        for (u32 i = 0; i < 1000; ++i) {
            const u32 m = gcall<entry::netmsg_acquire>(ctx, 0x8001u, 64u + (i & 0x3FFu) / 2, 0u, 0u);
            set(m, netmsg::route, netmsg::ROUTE_LOCAL);
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        }
    }
    state.counters["guest_heap_changed"] = heap.changed();
    state.SetItemsProcessed((int64_t)state.iterations() * 1000);
}
BENCHMARK(NetMsgAcquireDispatchRelease1000);

// 31 messages of 25 payload bytes behind 15-byte headers: 1240 bytes.
void NetMsgBundleSplit1240(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    u32 len = 0;
    for (u32 i = 0; len + 40 <= BUNDLE_BYTES; ++i) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, 0x8001u, 25u, 0x8002u, 0u);
        set(m, netmsg::route, 262144u + i);
        set(m, netmsg::id, 262144u + i);
        len += gcall<entry::netmsg_pack>(ctx, BUNDLE + len, BUNDLE_BYTES - len, m);
        gcall<entry::netmsg_release>(ctx, m);
    }
    // One split untimed: the game heap's blocks its queued messages hold until they are drained.
    const u32 live_before = bench::heap_live_block_count();
    gcall<entry::net_incoming_enqueue>(ctx, gcall<entry::netmsg_acquire>(ctx, netmsg::KIND_BUNDLE, len, 0u, BUNDLE));
    const u32 held = bench::heap_live_block_count() - live_before;
    net_queue_drain(ctx, release_message);
    const bench::HeapProbe heap;
    for (auto _ : state) {
        const u32 b = gcall<entry::netmsg_acquire>(ctx, netmsg::KIND_BUNDLE, len, 0u, BUNDLE);
        gcall<entry::net_incoming_enqueue>(ctx, b);
        net_queue_drain(ctx, release_message);
    }
    state.counters["bundle_bytes"] = len;
    state.counters["guest_blocks_per_split"] = held;
    state.counters["guest_heap_live_delta"] = heap.live_delta();
}
BENCHMARK(NetMsgBundleSplit1240);

// One malformed datagram of a flood: a bundle whose one message claims 10 payload bytes more
// than it has, acquired, split and dropped, with its log line left out by the line's limit.
void BM_NetMsgMalformedBundleDropped(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    const u32 m = gcall<entry::netmsg_acquire>(ctx, 0x8002u, 20u, 0u, 0u);
    set(m, netmsg::route, 1u);
    const u32 len = gcall<entry::netmsg_pack>(ctx, BUNDLE, 64u, m) - 10;
    gcall<entry::netmsg_release>(ctx, m);
    for (u32 i = 0; i < LOG_LIMIT_BURST; ++i) {  // the kind's first lines
        gcall<entry::net_incoming_enqueue>(ctx, gcall<entry::netmsg_acquire>(ctx, netmsg::KIND_BUNDLE, len, 0u, BUNDLE));
    }
    for (auto _ : state)
        gcall<entry::net_incoming_enqueue>(ctx, gcall<entry::netmsg_acquire>(ctx, netmsg::KIND_BUNDLE, len, 0u, BUNDLE));
    log_limits_reset();
}
BENCHMARK(BM_NetMsgMalformedBundleDropped);

void NetMsgHeaderPackUnpack(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    const u32 m = gcall<entry::netmsg_acquire>(ctx, 0x8010u, 32u, 0x8003u, 0u);
    set(m, netmsg::route, 3000u);
    set(m, netmsg::id, 1001u);
    for (auto _ : state) {
        const u32 n = gcall<entry::netmsg_pack>(ctx, PACKED, 64u, m);
        benchmark::DoNotOptimize(gcall<entry::netmsg_unpack_header>(ctx, PACKED, 1u, HEADER, n));
    }
    gcall<entry::netmsg_release>(ctx, m);
}
BENCHMARK(NetMsgHeaderPackUnpack);

// 1000 small messages queued over 16 peer slots of a host, then the flush: every buffer leaves as
// one bundle, through its link's channel and the real transport ("sends_per_op" counts the
// datagrams that reach the socket; each send takes its packet from the game heap and gives it
// back, so the heap's state moves but no block is left held). "guest_heap_changed" and "host_allocs_per_msg" show that queueing packs in place.
void NetSlotQueue1000Over16Slots(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    constexpr u32 SLOTS = 16;
    entry::net_session_networked.set(1);
    // The table comes from the game heap, as the session's start makes it: its end gives it back.
    const u32 table = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
    gcall<entry::peer_buffers_construct>(ctx, table, SLOTS);
    for (u32 i = 1; i < SLOTS; ++i) {
        const u32 rec = entry::peer_slot_records + peerslot::record_size * i;
        set(rec, peerslot::capacity, 1u);
        set(rec, peerslot::count, 1u);
        wr32(peerslot::ids.at(rec), 1000u + i);
    }
    entry::net_peer_buffers.set(table);
    const u32 transport_before = entry::net_current_transport.get();
    links(ctx, SLOTS);
    bench::install_kernel_stubs({{"sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 0x4D41u; }}, BENCH_HOST_SOCKET_CALLS});
    entry::main_thread_id.set(0x4D41u);  // queued from the game's main thread
    const u32 m = gcall<entry::netmsg_acquire>(ctx, 0x8001u, 8u, 0u, 0u);
    set(m, netmsg::route, 3000u);
    const bench::HeapProbe heap;
    bench::g_socket_datagrams = 0;
    const u64 host_before = bench::host_allocations();
    for (auto _ : state) {
        for (u32 i = 0; i < 1000; ++i) gcall<entry::net_slot_queue>(ctx, table, m, i % SLOTS);
        gcall<entry::net_server_step>(ctx);
    }
    const double msgs = (double)state.iterations() * 1000.0;
    state.counters["guest_heap_changed"] = heap.changed();
    state.counters["guest_heap_live_delta"] = heap.live_delta();
    state.counters["host_allocs_per_msg"] = benchmark::Counter((double)(bench::host_allocations() - host_before) / msgs);
    state.counters["sends_per_op"] = benchmark::Counter((double)bench::g_socket_datagrams / (double)state.iterations());
    state.SetItemsProcessed((int64_t)msgs);
    unlink(ctx, SLOTS, transport_before);
    gcall<entry::net_session_destroy>(ctx);
    gcall<entry::netmsg_release>(ctx, m);
}
BENCHMARK(NetSlotQueue1000Over16Slots);
}  // namespace
