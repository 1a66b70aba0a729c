// The session state store's heavy paths: one store refresh of a 2000-object level into the
// 46080-byte mode stream, the host's whole refresh for one side request on that level, 625 to 40000 rising ids
// through insert, cursor and teardown of an id tree (the worst shape the tree takes), and the replay of
// a full 16 KB deferred message log whose targets are all still absent (every entry goes back),
// and the session snapshot of that store written into and read back from a nearly full region.
//   ondrel_bench --benchmark_filter=SessionStore
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "bench/per_item.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/math/locked_pool.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/session/messages/session_messages.h"
#include "game/session/snapshot/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "game/session/store/store.h"
#include "tests/support/assumed_b_image_data.h"

namespace {
constexpr u32 DATA = 0x09800000u;
constexpr u32 OBJ_TABLE = DATA, GEN_CLASS = DATA + 0x100, TREE = DATA + 0x200, CURSOR = DATA + 0x300;
constexpr u32 MSG_POOL = DATA + 0x1000, OBJECTS = DATA + 0x10000;
constexpr u32 OBJ_SIZE = 0x40, LEVEL_OBJECTS = 2000, MSG_POOL_SIZE = 64;
constexpr u32 FN_STATE = 0x08A30000u;
constexpr u32 FLOW_POOL_BYTES = 0x40000;
constexpr u32 HEAP = 0x0C000000u;  // the game heap's pool, clear of the data above

void state_query(CpuContext& c, u32) { c.v0() = 0; }
void thread_id(CpuContext& c) { c.v0() = 1; }
void sema_create(CpuContext& c) { c.v0() = 7; }
void sema_ok(CpuContext& c) { c.v0() = 0; }

u32 g_store = 0;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_STATE, state_query}});
    bench::install_kernel_stubs({{"sceKernelGetThreadId", thread_id},
                                 {"sceKernelCreateSema", sema_create},
                                 {"sceKernelDeleteSema", sema_ok}});
    dispatch_route_built_calls(true);
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);
    // The image's stream tables and magic, the generic message class, the object class.
    const u32 mw = entry::memwriter_vtable;
    const std::pair<u32, u32> mw_slots[] = {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                            {9, entry::memwriter_reset},  {10, entry::stream_used_bytes},
                                            {11, entry::memwriter_write_zero16},
                                            {12, entry::memwriter_reserve}};
    for (auto [slot, fn] : mw_slots) wr32(mw + 4 * slot, fn);
    const std::pair<u32, u32> ms_slots[] = {{2, entry::memstream_read}, {3, entry::memstream_reserve}, {4, entry::memstream_write},
                                            {5, entry::memstream_write_at}, {8, entry::memstream_tell}};
    for (auto [slot, fn] : ms_slots) wr32(entry::memstream_vtable + 4 * slot, fn);
    for (u32 slot : {2u, 3u, 4u}) wr32(entry::countingstream_vtable + 4 * slot, entry::countingstream_count);
    guest_write_bytes(entry::memwriter_header, "SeSs0001", 8);
    guest_write_bytes(entry::store_magic_text, "SESS0001", 8);
    wr32(entry::msg_class_singletons + 4 * MSG_CLASS_GENERIC, GEN_CLASS);
    wr32(GEN_CLASS + 8, guest_entry_address(entry::object_msg_write_by_id));
    wr32(GEN_CLASS + 12, guest_entry_address(entry::object_msg_read_by_header));
    wr32(OBJ_TABLE + 0x3C, FN_STATE);
    gcall<entry::engine_pools_init>(ctx);
    const u32 area = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, locked_pool::size);
    gcall<entry::locked_pool_init>(ctx, pool, area, FLOW_POOL_BYTES);
    entry::flow_pool.set(pool);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets\' start-up
    for (u32 t : {u32{entry::player_table_e}, u32{entry::entity_id_table}}) id_table_init(ctx, t, 2);
    for (u32 i = 0; i < MSG_POOL_SIZE; ++i) {
        const u32 m = MSG_POOL + netmsg::record_size * i;
        guest_fill(m, 0, netmsg::record_size);
        set(m, netmsg::route, i + 1 < MSG_POOL_SIZE ? m + netmsg::record_size : 0u);
    }
    wr32(entry::net_msg_pool_record + 0, MSG_POOL);
    wr32(entry::net_msg_pool_record + 4, MSG_POOL);
    wr32(entry::net_msg_pool_record + 8, netmsg::record_size);
    wr32(entry::net_msg_pool_record + 12, MSG_POOL_SIZE);
    entry::net_msg_pool.set(entry::net_msg_pool_record);
    g_store = gcall<entry::cxx_operator_new>(ctx, sstore::size);
    gcall<entry::session_msg_manager_ctor>(ctx, g_store);
    return true;
}

// The level's 2000 listed objects.
void level_2000(CpuContext& ctx) {
    for (u32 i = 0; i < LEVEL_OBJECTS; ++i) {
        const u32 o = OBJECTS + OBJ_SIZE * i;
        guest_fill(o, 0, OBJ_SIZE);
        wr32(o, OBJ_TABLE);
        set(o, oroot::id, 100000 + i);
        set(o, oroot::flags, 0x04u);
        id_table_insert(ctx, entry::game_objects_by_id, o, Flavour::game);
        keyed_lists_insert(ctx, entry::game_objects, o, Flavour::game);
    }
}

void SessionStoreRefresh2000(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    level_2000(ctx);
    const u32 mw = rd32(get(g_store, sstore::mode_streams));
    for (auto _ : state) {
        gcall_virtual(ctx, mw, mw_slot::reset, 1u);
        gcall<entry::store_write_mode_stream>(ctx, g_store, 0u);
        id_table_clear(ctx, g_store + sstore::scratch);
    }
    state.counters["stream_bytes"] = (double)get(mw, memwriter::bytes_written);
    state.SetItemsProcessed((int64_t)state.iterations() * LEVEL_OBJECTS);
}
BENCHMARK(SessionStoreRefresh2000)->Unit(benchmark::kMillisecond);

// What the host refreshes for each applied side request: the players' streams, then the timed
// events and the current mode's stream, on the same level.
void SessionStoreSideRequestRefresh2000(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    level_2000(ctx);
    for (auto _ : state) {
        gcall<entry::store_refresh_player_streams>(ctx, g_store, 0u, 1u);
        gcall<entry::store_refresh_mode_stream>(ctx, g_store);
    }
    state.counters["stream_bytes"] = (double)get(rd32(get(g_store, sstore::mode_streams)), memwriter::bytes_written);
    state.SetItemsProcessed((int64_t)state.iterations() * LEVEL_OBJECTS);
}
BENCHMARK(SessionStoreSideRequestRefresh2000)->Unit(benchmark::kMillisecond);

// Rising ids at 625 to 40000 keys: per_item stays flat while inserts go straight to the largest node.
void SessionStoreTreeRising(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    const u32 keys = (u32)state.range(0);
    guest_fill(TREE, 0, ktree::size);
    guest_fill(CURSOR, 0, kcursor::size);
    for (auto _ : state) {
        for (u32 i = 0; i < keys; ++i) key_tree_insert(ctx, TREE, 1000000 + i, i);
        key_cursor_begin(ctx, CURSOR, TREE);
        u32 seen = 0;
        while (key_cursor_next(ctx, CURSOR) != 0) ++seen;
        bench::consume(seen);
        key_tree_clear(ctx, TREE);
    }
    bench::per_item(state, keys);
}
BENCHMARK(SessionStoreTreeRising)->Arg(625)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void SessionStoreLogReplay16K(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    const u32 log = get(g_store, sstore::log);
    gcall_virtual(ctx, log, mw_slot::reset, 1u);
    // Entries of 64 payload bytes for placed objects that do not exist, until the log is full.
    for (u32 i = 0;; ++i) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, 9u, 64u, 0u, 0u);
        if (m == 0) break;
        set(m, netmsg::route, 900000 + i);
        const u32 taken = gcall<entry::deferred_msg_append>(ctx, g_store, m, 900000 + i);
        gcall<entry::netmsg_release>(ctx, m);
        if (taken == 0) break;
    }
    const u32 bytes = get(log, memwriter::bytes_written);
    for (auto _ : state) gcall<entry::session_msgs_load>(ctx, g_store);
    state.counters["log_bytes"] = (double)bytes;
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}
BENCHMARK(SessionStoreLogReplay16K)->Unit(benchmark::kMillisecond);

// The store of the 2000-object level with its other streams, its log and its blob pool nearly
// full: the snapshot takes most of the region. False when it does not come out whole.
bool snapshot_ready(CpuContext& ctx, benchmark::State& state) {
    if (!ready(ctx)) return state.SkipWithError("no guest memory"), false;
    level_2000(ctx);
    const u32 src = gcall<entry::cxx_operator_new_array>(ctx, 25600u);
    guest_fill(src, 0x5A, 25600);
    const auto fill = [&](u32 mw, u32 n) { gcall_virtual(ctx, mw, mw_slot::write, src, n); };
    const u32 modes = get(g_store, sstore::mode_streams);
    fill(rd32(modes + 4), 25600);
    fill(rd32(modes + 8), 12000);
    fill(get(g_store, sstore::log), 16000);
    for (u32 i = 0; i < 60; ++i) {
        const u32 blob = gcall<entry::locked_pool_alloc>(ctx, get(g_store, sstore::pool), 100u);
        if (blob == 0) break;
        wr32(blob, 96);
        key_tree_insert(ctx, g_store + sstore::blobs, 100000 + i, blob);
    }
    for (u32 i = 0; i < 500; ++i) key_tree_insert(ctx, g_store + sstore::removed, 300000 + i, 0);
    gcall<entry::cxx_operator_delete_array>(ctx, src);
    entry::session_msg_manager.set(g_store);
    entry::mode_flags.set(0);
    set(snapglob::at(), snapglob::active, u8{1});
    gcall<entry::snapshot_write>(ctx);
    if (get(snapglob::at(), snapglob::written) == 0) return state.SkipWithError("the snapshot was not written"), false;
    return true;
}

void SessionSnapshotWriteFullRegion(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!snapshot_ready(ctx, state)) return;
    for (auto _ : state) gcall<entry::snapshot_write>(ctx);
    const u32 bytes = get(entry::save_record + save_rec::buffer, save_buffer::word);
    state.counters["region_bytes"] = (double)bytes;
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}
BENCHMARK(SessionSnapshotWriteFullRegion)->Unit(benchmark::kMillisecond);

void SessionSnapshotReadFullRegion(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!snapshot_ready(ctx, state)) return;
    for (auto _ : state) gcall<entry::snapshot_read>(ctx);
    const u32 bytes = get(entry::save_record + save_rec::buffer, save_buffer::word);
    state.counters["region_bytes"] = (double)bytes;
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}
BENCHMARK(SessionSnapshotReadFullRegion)->Unit(benchmark::kMillisecond);
}  // namespace
