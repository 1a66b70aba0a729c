// A channel's per-packet paths: receiving a reliable game datagram (number tracked, acknowledgement
// listed, message queued and taken off the queue), sending a reliable packet (numbered, copied into
// the resend queue, handed to the transport) and having it acknowledged, one resend pass over a
// full queue of 128 packets, and the checksum of 2048 bytes. The transport's send is the real one;
// the socket calls under it are host stand-ins that count the datagrams.
//   ondrel_bench --benchmark_filter=NetChan
#include <benchmark/benchmark.h>
#include <unordered_map>
#include <vector>
#include "bench/bench_guest.h"
#include "bench/host_socket.h"
#include "game/engine/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/platform/entries.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/host/entries.h"

namespace {
// Fixed guest addresses, one block per record. The channel and the resend queue inside it have the
// 0x1000 bytes before TRANSPORT, so a larger record would run into the transport.
constexpr u32 DATA = 0x09800000u;
constexpr u32 CHANNEL = DATA, TRANSPORT = DATA + 0x1000, VTABLE = DATA + 0x1100, ADDRESS = DATA + 0x1200;
constexpr u32 DATAGRAM = DATA + 0x2000, MESSAGE = DATA + 0x3000, BYTES = DATA + 0x4000;

// Passed to net_queue_drain, so that each message taken off the queue is given back.
void release_message(CpuContext& ctx, u32 m) { gcall<entry::netmsg_release>(ctx, m); }

// Sets up the session, the transport and the channel anew for each benchmark. False means either
// that guest memory is missing or that the transport did not open.
bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::install_kernel_stubs({BENCH_HOST_SOCKET_CALLS});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    wr32(entry::peer_slots_word, entry::peer_slot_records);
    wr32(entry::peer_slot_list_word, entry::peer_slot_list_record);
    const u32 widths[] = {2, 11, 18, 25};
    for (u32 i = 0; i < 4; ++i) wr32(entry::net_id_widths + 4 * i, widths[i]);
    // The pool file is initialised only while its storage word is zero, so later benchmarks in the
    // same process reuse it. A session left by an earlier benchmark has to go before the next one
    // is created.
    if (get(entry::net_msg_pool_record, netpool::storage) == 0) gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
    if (entry::net_msg_pool.get() != 0) gcall<entry::net_session_destroy>(ctx);
    gcall<entry::net_session_create>(ctx, 0u, 1u, guest_entry_address(entry::session_host_callback),
                                     guest_entry_address(entry::session_message_handle), 1u, 1u, 1u, 0u);
    // Only three of the eight slots are filled: offsets 0x08, 0x0C and 0x18 are slots 2, 3 and 6.
    // The rest stay zero, so a path that calls another transport method needs its slot set here
    // first.
    for (u32 i = 0; i < 8; ++i) wr32(VTABLE + 4 * i, 0);
    wr32(VTABLE + 0x08, guest_entry_address(entry::inet_transport_last_error));
    wr32(VTABLE + 0x0C, guest_entry_address(entry::inet_transport_open));
    wr32(VTABLE + 0x18, guest_entry_address(entry::inet_transport_send));
    wr32(TRANSPORT, VTABLE);
    if (!bench::open_transport(ctx, TRANSPORT, ADDRESS + 0x40)) return false;
    wr32(ADDRESS, 0x0100007Fu);
    wr32(ADDRESS + 4, 0);
    gcall<entry::netchan_construct>(ctx, CHANNEL);
    gcall<entry::resendq_clear>(ctx, CHANNEL + netchan::queue);
    gcall<entry::netchan_init>(ctx, CHANNEL, TRANSPORT, ADDRESS, 3658u, 0u, 0u, 0u);
    return true;
}

// A reliable game message of kind 60 with a 16-byte payload.
void game_message(u32 m) {
    wr16(m, 60);
    wr16(m + 2, 0);
    wr32(m + 4, netmsg::ROUTE_LOCAL);
    wr32(m + 8, 1000u);
    wr32(m + 12, 0);
    // The size shares its word with a flag bit. The header ends at +20, so the whole message is 20
    // + 16 = 36 bytes, the length the send benchmarks pass.
    wr32(m + 16, 16u | netheader::CHANNEL_BIT);
    for (u32 k = 0; k < 16; ++k) wr8(m + 20 + k, (u8)k);
}

void NetChanReceiveReliable(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    // The message is written once, behind the channel header; only the sequence number in front
    // changes per iteration. The length received is 4 + 36 = 40.
    game_message(DATAGRAM + netchan::HEADER);
    u32 seq = 1;
    bench::g_socket_datagrams = 0;
    for (auto _ : state) {
        // The first number sent is 2, and 0xFFFF is followed by 1, so 0 is never used.
        seq = seq == 0xFFFF ? 1 : seq + 1;
        wr16(DATAGRAM, (u16)seq);
        benchmark::DoNotOptimize(gcall<entry::netchan_receive>(ctx, CHANNEL, DATAGRAM, 40u));
        // Draining inside the loop keeps the queue from growing with the iteration count.
        net_queue_drain(ctx, release_message);
    }
    state.counters["ack_sends_per_packet"] = benchmark::Counter((double)bench::g_socket_datagrams / (double)state.iterations());
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(NetChanReceiveReliable);

void NetChanSendReliableAndAcknowledge(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    game_message(MESSAGE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(gcall<entry::netchan_send_packet>(ctx, CHANNEL, MESSAGE, 36u, 1u));
        // next_seq is read after the send, so the acknowledgement follows the packet just queued.
        // Without this step unacknowledged packets would pile up in a queue of 128 entries.
        gcall<entry::resendq_remove_acked>(ctx, CHANNEL + netchan::queue, (u32)get(CHANNEL, netchan::next_seq));
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(NetChanSendReliableAndAcknowledge);

// The last send argument is 0 here, against 1 for a reliable packet, so the loop has no
// acknowledgement step.
void NetChanSendUnreliable(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    game_message(MESSAGE);
    for (auto _ : state) benchmark::DoNotOptimize(gcall<entry::netchan_send_packet>(ctx, CHANNEL, MESSAGE, 36u, 0u));
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(NetChanSendUnreliable);

void NetChanResendPass128(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    game_message(MESSAGE);
    // Nothing is acknowledged here, so all 128 packets stay queued for the passes below.
    for (u32 i = 0; i < resendq::ENTRIES; ++i) gcall<entry::netchan_send_packet>(ctx, CHANNEL, MESSAGE, 36u, 1u);
    // Moves the clock on after the fill, so the packets have aged when the first pass runs. It
    // stands still during the loop; resends_per_pass shows how many datagrams a pass really sent.
    entry::unit_count.set(entry::unit_count.get() + 1000);
    // Reset after the fill, so the 128 first sends are not counted as resends.
    bench::g_socket_datagrams = 0;
    for (auto _ : state) benchmark::DoNotOptimize(gcall<entry::netchan_resend_due>(ctx, CHANNEL));
    state.counters["resends_per_pass"] = benchmark::Counter((double)bench::g_socket_datagrams / (double)state.iterations());
    // Items are queue entries, not datagrams: 10 passes count as 1280 whatever was sent.
    state.SetItemsProcessed((int64_t)state.iterations() * resendq::ENTRIES);
    gcall<entry::resendq_clear>(ctx, CHANNEL + netchan::queue);
}
BENCHMARK(NetChanResendPass128);

void NetChecksum2048(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    // The pattern wraps at 8 bits, for example i = 37 gives 259, stored as 3. It repeats every 256
    // bytes, so the buffer holds it eight times.
    for (u32 i = 0; i < 2048; ++i) wr8(BYTES + i, (u8)(i * 7));
    for (auto _ : state) benchmark::DoNotOptimize(gcall<entry::net_checksum16>(ctx, BYTES, 2048u));
    state.SetBytesProcessed((int64_t)state.iterations() * 2048);
}
BENCHMARK(NetChecksum2048);
}  // namespace
