// Replicated state, per network tick of the host: 200 objects hand a 12-field state record to
// the intake, which writes what changed into one stream (every peer gets the same batch) or into
// six (per-player mode, one stream per remote player), then the streams leave as kind-111
// batches. On a client: reading one full 1024-byte batch into the replicas it names, made of full
// records or of changes only, and the changes of objects the client does not know.
// The batches leave through the real link send: each remote player's link holds a channel of one
// inet transport whose socket the host answers (bench/host_socket.h), and what is measured is read
// back out of the datagrams handed to the socket. Both run on the real game heap:
// "guest_heap_changed" is 1 when the loop left the heap's state record changed (each send takes
// its packet from the heap and gives it back), "guest_heap_live_delta"
// counts the blocks it left held (a record's scratch buffer, the state copy kept while it is
// decoded, goes back before the next).
//   ondrel_bench --benchmark_filter='NetStateIntake|NetObjectBatchRead'
#include <benchmark/benchmark.h>
#include <vector>
#include "bench/bench_guest.h"
#include "bench/guest_heap.h"
#include "bench/host_socket.h"
#include "game/engine/bit_buffer.h"
#include "game/engine/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/netlayer/transport/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/resources/anim/entries.h"
#include "game/session/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/online/entries.h"
#include "game/session/host/entries.h"
#include "tests/netlayer/net_image_data.h"

namespace {
constexpr u32 DATA = 0x09800000u;
constexpr u32 STATE = DATA, BATCH = DATA + 0x1000;
constexpr u32 TRANSPORT = DATA + 0x8000, ADDRESSES = DATA + 0x8100;
u32 g_links = 0;  // the session's link table, a block of the game heap as the transport's start takes it
constexpr u32 KIND = 120, TYPE = 7, STATE_BYTES = 64, OBJECTS = 200;
constexpr u32 FIRST_OBJECT = 1100;
constexpr u32 TICK_MS = 33;
constexpr u32 MAIN_THREAD = 0x4D41u;
constexpr u32 HEAP = 0x0C000000u;  // the game heap's pool, clear of the data above

// The datagrams the socket is handed, read back ("link_bytes_per_tick" is what the links were
// handed, "wire_bytes_per_tick" what left as datagrams, channel headers included): a game message follows the channel's 4-byte
// header as its 20-byte wire header (kind at +4, payload size at +20) and its payload. Counted:
// the payload bytes of every game message (several batches for one peer leave as one bundle
// message), the datagrams' own bytes, and the lone batches, of which the last is kept.
u64 g_batches = 0, g_link_bytes = 0, g_wire_bytes = 0;
std::vector<u8> g_last_batch;
constexpr u32 WIRE_KIND = netchan::HEADER, WIRE_SIZE = netchan::HEADER + 16, WIRE_PAYLOAD = netchan::HEADER + netchan::GAME_HEADER;
void socket_send(CpuContext& c) {
    const u32 buf = c.a1(), len = c.a2();
    ++bench::g_socket_datagrams;
    g_wire_bytes += len;
    c.v0() = len;
    if (len < WIRE_PAYLOAD) return;
    const u32 kind = rd16(buf + WIRE_KIND);
    if (kind >= netchan::KIND_CONTROL) return;  // the channel's own datagrams
    const u32 size = rd32(buf + WIRE_SIZE) & netheader::SIZE_MASK;
    if (size > len - WIRE_PAYLOAD) return;
    g_link_bytes += size;
    if (kind != netmsg::KIND_STATE_BATCH) return;
    ++g_batches;
    const u8* p = gptr(buf + WIRE_PAYLOAD);
    g_last_batch.assign(p, p + size);
}

// 12 fields over 64 bytes: a position, a rotation, three velocity floats, a ranged health
// value, two integers, two bit fields of one word, a float and an integer sent in full updates only.
u32 make_schema(CpuContext& ctx) {
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, KIND, TYPE, 12u, STATE_BYTES);
    gcall<entry::netschema_add>(ctx, s, 0u, 11u, 0u, 96u, 1u, 2u, 0.05f);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, 14u, 12u, 128u, 32u, 1u, 2u);
    gcall<entry::netschema_add>(ctx, s, 0u, 6u, 28u, 32u, 3u, 2u, 0.1f);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, 12u, 40u, 32u, 8u, 1u, 2u, 0.0f, 100.0f, 0.5f);
    gcall<entry::netschema_add>(ctx, s, 0u, 5u, 44u, 32u, 2u, 1u, 0.0f);
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, 5u, 52u, 32u, 4u, 0u, 1u);
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, 5u, 52u, 32u, 4u, 4u, 1u);
    gcall<entry::netschema_add>(ctx, s, 0u, 6u, 56u, 32u, 1u, 1u, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, 5u, 60u, 32u, 1u, 0u, 0.0f);
    gcall<entry::netschema_size>(ctx, s);
    return s;
}

// The state of object i at tick t: every other object walks and turns slowly; the integers and
// the health change now and then.
void object_state(u32 i, u32 t) {
    const u32 moving = i % 2 == 0 ? t : 0u;
    const float x = (float)(i % 20) * 10.0f + 0.2f * (float)moving, z = (float)(i / 20) * 10.0f;
    wrf(STATE + 0, x);
    wrf(STATE + 4, 0.0f);
    wrf(STATE + 8, z);
    const float turn = 0.001f * (float)((moving + i) % 64);
    wrf(STATE + 12, 0.0f);
    wrf(STATE + 16, turn);
    wrf(STATE + 20, 0.0f);
    wrf(STATE + 24, 1.0f - turn * turn / 2.0f);
    wrf(STATE + 28, 6.0f);
    wrf(STATE + 32, 0.0f);
    wrf(STATE + 36, (float)((t / 8) % 3));
    wrf(STATE + 40, 100.0f - (float)((t / 10 + i) % 100));
    wr32(STATE + 44, (t + i) / 16 % 4);
    wr32(STATE + 48, 1000 + (t / 30 + i) % 8);
    wr32(STATE + 52, ((t / 4) & 0xFu) | ((i & 0xFu) << 4));
    wrf(STATE + 56, 2.0f);
    wr32(STATE + 60, i);
}

// A host session with this machine's player 1000 in slot 0 and `remote` players in slots of their own.
bool ready(CpuContext& ctx, u32 remote, bool per_player) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    // The send buffers take messages of the main thread only; the socket under the links'
    // transport is the host's answer, its send read back above.
    bench::install_kernel_stubs({{"sceKernelGetThreadId", [](CpuContext& c) { c.v0() = MAIN_THREAD; }},
                                 {"sceNetInetSocket", bench::socket_detail::descriptor},
                                 {"sceNetInetBind", bench::socket_detail::ok},
                                 {"sceNetInetGetsockname", bench::socket_detail::ok},
                                 {"sceNetInetClose", bench::socket_detail::ok},
                                 {"sceNetInetSelect", bench::socket_detail::ready_to_write},
                                 {"sceNetInetSendto", socket_send},
                                 {"sceNetInetGetErrno", bench::socket_detail::ok},
                                 {"sceKernelWaitSema", bench::socket_detail::ok},
                                 {"sceKernelSignalSema", bench::socket_detail::ok}});
    entry::main_thread_id.set(MAIN_THREAD);
    dispatch_route_built_calls(true);
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);
    wr32(entry::peer_slots_word, entry::peer_slot_records);
    wr32(entry::peer_slot_list_word, entry::peer_slot_list_record);
    const u32 widths[] = {2, 11, 18, 25};
    for (u32 i = 0; i < 4; ++i) wr32(entry::net_id_widths + 4 * i, widths[i]);
    // The image's constants of the encodings.
    entry::net_sign_width.set(1);
    entry::quat_pack_bias.set(1.0f);
    entry::quat_pack_scale.set(511.5f);
    entry::quat_pack_half.set(0.5f);
    entry::net_type_float_default.set(1.0f);  // the image's default full-update interval
    entry::net_batch_time_unit.set(0.01f);
    entry::net_object_type_id.set(TYPE);
    net_replication_image_data_stand_in();  // the replication's factors, margins and scales
    const u32 quant[] = {12, 12, 10, 4};
    for (u32 i = 0; i < 4; ++i) wr32(entry::net_quant_default + 4 * i, quant[i]);

    if (get(entry::net_msg_pool_record, netpool::storage) == 0) gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
    if (entry::net_msg_pool.get() != 0) {
        if (const u32 table = entry::net_peer_buffers.get()) gcall<entry::peer_buffers_destroy>(ctx, table);
        entry::net_peer_buffers.set(0);
        gcall<entry::net_replication_stop>(ctx);
        entry::net_session_networked.set(0);  // no transport to stop
        gcall<entry::net_session_destroy>(ctx);
    }
    gcall<entry::net_replication_globals>(ctx, 0u, 0xFFFFu);
    gcall<entry::net_replication_globals>(ctx, 1u, 0xFFFFu);
    gcall<entry::net_session_create>(ctx, 0u, 1u, guest_entry_address(entry::session_host_callback),
                                     guest_entry_address(entry::session_message_handle), 1u, 1u, 1u, 0u);
    // A networked host with room for the remote players.
    entry::net_session_networked.set(1);
    entry::net_slot_count.set(peerslot::SLOTS);
    set(entry::peer_slot_list_record, peerlist::capacity, peerslot::SLOTS);
    entry::online_report_word.set(68);
    for (u32 i = 1; i <= remote; ++i) {
        const u32 slot = gcall<entry::peer_slot_open>(ctx, 4u);
        gcall<entry::peer_slot_add_player>(ctx, 1000u + i, slot);
    }
    const u32 table = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
    gcall<entry::peer_buffers_construct>(ctx, table, remote + 1);
    entry::net_peer_buffers.set(table);
    // Link i of the session (slot i) holds a live channel of one inet transport.
    g_links = gcall<entry::cxx_operator_new_array>(ctx, (remote + 1) * netlink::record_size);
    if (!bench::link_table_open(ctx, TRANSPORT, remote + 1, ADDRESSES, g_links)) return false;
    gcall<entry::net_flag_a_set>(ctx, per_player ? 1u : 0u);
    gcall<entry::net_replication_start>(ctx);
    make_schema(ctx);
    entry::unit_count.set(100000);
    entry::sync_time.set(100.0f);
    return true;
}

// The links parted from their channels, then the networked session ended: its end stops the
// transport, which closes the transport's channels and gives back the link table. The transport
// is the benchmark's own (not made by the session's transport start), so it stays made.
void finish(CpuContext& ctx, u32 remote) {
    for (u32 i = 0; i <= remote; ++i) gcall<entry::net_link_reset>(ctx, g_links + i * netlink::record_size);
    gcall<entry::net_session_destroy>(ctx);
    entry::net_current_transport.set(0u);
    g_links = 0;
}

// One network tick of the host: every object's state through the intake, then the batches go.
void host_tick(CpuContext& ctx, u32 t) {
    entry::unit_count.set(entry::unit_count.get() + TICK_MS);
    entry::sync_time.set(entry::sync_time.get() + 0.001f * TICK_MS);
    gcall<entry::net_state_frame_begin>(ctx);
    for (u32 i = 0; i < OBJECTS; ++i) {
        object_state(i, t);
        const u32 m = gcall<entry::netmsg_acquire>(ctx, KIND, STATE_BYTES, TYPE, STATE);
        set(m, netmsg::id, FIRST_OBJECT + i);
        set(m, netmsg::route, netmsg::ROUTE_PEERS);
        gcall<entry::net_state_intake>(ctx, m);  // what the intake does not take would travel as it is
        gcall<entry::netmsg_release>(ctx, m);
    }
    gcall<entry::net_state_flush>(ctx);
    gcall<entry::net_server_step>(ctx);
}

// Streams: 1 (every peer shares one batch, six remote players) or 6 (one per remote player).
void NetStateIntake200x12(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    const u32 streams = (u32)state.range(0);
    CpuContext ctx{};
    if (!ready(ctx, 6u, streams > 1)) return state.SkipWithError("no guest memory or no transport");
    u32 t = 0;
    for (u32 warm = 0; warm < 40; ++warm) host_tick(ctx, t++);  // every object has its replica
    g_batches = g_link_bytes = g_wire_bytes = 0;
    const bench::HeapProbe heap;
    for (auto _ : state) host_tick(ctx, t++);
    const double ticks = (double)state.iterations();
    state.counters["link_bytes_per_tick"] = benchmark::Counter((double)g_link_bytes / ticks);
    state.counters["wire_bytes_per_tick"] = benchmark::Counter((double)g_wire_bytes / ticks);
    state.counters["guest_heap_changed"] = heap.changed();
    state.counters["guest_heap_live_delta"] = heap.live_delta();
    state.SetItemsProcessed((int64_t)state.iterations() * OBJECTS);
    finish(ctx, 6u);
}
BENCHMARK(NetStateIntake200x12)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);

// A batch filled to its 1024 bytes by the host, read by a client: 0, full records (every
// object's first send) into the replicas they name; 1, changes only (a later tick) into them;
// 2, those changes on a client that has no replicas (every record decoded into scratch memory).
void NetObjectBatchRead1024(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    const int64_t mode = state.range(0);
    CpuContext ctx{};
    if (!ready(ctx, 1u, false)) return state.SkipWithError("no guest memory or no transport");
    // The host's first two ticks, each batch sent as soon as it is written (a tick of 200 objects
    // fills several).
    std::vector<std::vector<u8>> ticks[2];
    for (u32 t = 0; t < 2; ++t) {
        entry::unit_count.set(entry::unit_count.get() + TICK_MS);
        gcall<entry::net_state_frame_begin>(ctx);
        for (u32 i = 0; i <= OBJECTS; ++i) {
            g_batches = 0;
            if (i < OBJECTS) {
                object_state(i, t);
                const u32 m = gcall<entry::netmsg_acquire>(ctx, KIND, STATE_BYTES, TYPE, STATE);
                set(m, netmsg::id, FIRST_OBJECT + i);
                gcall<entry::net_state_intake>(ctx, m);
                gcall<entry::netmsg_release>(ctx, m);
            } else {
                gcall<entry::net_state_flush>(ctx);
            }
            gcall<entry::net_server_step>(ctx);
            if (g_batches != 0) ticks[t].push_back(g_last_batch);
        }
    }
    if (ticks[0].size() < 2 || ticks[1].size() < 2) return state.SkipWithError("the host filled no batch");
    const std::vector<u8>& batch = ticks[mode == 0 ? 0 : 1][0];  // the first batch of a tick is full
    const u32 records = batch[0];
    // The reading side: a client, with the replicas of every object unless told otherwise.
    entry::net_is_host.set(0);
    entry::net_host_handler.set(0);
    if (mode != 2)
        for (const std::vector<u8>& b : ticks[0]) {
            for (u32 i = 0; i < b.size(); ++i) wr8(BATCH + i, b[i]);
            gcall<entry::net_object_batch_read>(ctx, BATCH, (u32)b.size(), 100.0f);
        }
    for (u32 i = 0; i < batch.size(); ++i) wr8(BATCH + i, batch[i]);
    const bench::HeapProbe heap;
    for (auto _ : state) gcall<entry::net_object_batch_read>(ctx, BATCH, (u32)batch.size(), 100.0f);
    state.counters["records"] = benchmark::Counter((double)records);
    state.counters["batch_bytes"] = benchmark::Counter((double)batch.size());
    state.counters["guest_heap_changed"] = heap.changed();
    state.counters["guest_heap_live_delta"] = heap.live_delta();
    state.counters["replicas"] = benchmark::Counter((double)entry::net_receivers_live.get());
    state.SetItemsProcessed((int64_t)state.iterations() * records);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)batch.size());
    finish(ctx, 1u);
}
BENCHMARK(NetObjectBatchRead1024)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
}  // namespace
