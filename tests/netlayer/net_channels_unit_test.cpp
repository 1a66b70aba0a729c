// The layer's channels: the resend queue and its sequence index, two channels talking over real
// loopback UDP (each end an inet transport of the game's class on 127.0.0.1; the test reads what
// reaches an end and hands each datagram to its channel), send errors the system reports,
// hostile datagrams and the periodic service under a controlled clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/platform/entries.h"
#include "game/session/entries.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/net/net_internal.h"
#include "game/netlayer/transport/transport.h"
#include "tests/players/records/join_times.h"
#include "tests/support/inet_transport_image.h"
#include "tests/support/free_port.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"
#include "tests/netlayer/net_image_data.h"

namespace net_channels_unit_test {
constexpr u32 LINKS = 0x09301000u;     // NetLinkRecord array
constexpr u32 SCRATCH = 0x09310000u;   // a received datagram, messages to send
constexpr u32 VERSION = 10901;
constexpr u32 MAIN_THREAD = 0x4D41u;
constexpr u32 HANDLER = 0x09380000u;  // the session's host message handler

// The real operator new[] never answers 0: it stops the game when the heap runs out. The one
// case where the packet copy is not made is played by a double at it (see the allow-list).
bool g_array_fails = false;

// ---- The ends: one inet transport of the game's own class per end, on loopback ----
struct End {
    int fd = -1;        // the host socket behind the transport's socket (the runtime's; read here)
    u16 port = 0;
    u32 transport = 0;  // guest NetTransport of the inet class, its socket open at `port`
    u32 channel = 0;
    int in_flight = 0;  // datagrams sent to this end and not read yet
};
End g_ends[2];
u32 g_send_error = 0;     // when not 0, the system's send fails and its error number is this one
int g_failures_left = 0;  // how many sends fail with it
u32 g_errno = 0;          // the error number of the last failed send, 0: the system's own
int g_sent = 0;
std::vector<std::vector<u8>> g_wire;  // every datagram sent, as it went out

End* end_of_port(u16 port) {
    for (End& e : g_ends)
        if (e.port == port) return &e;
    return nullptr;
}

// The system's datagram send, as the runtime serves it, seen on the way: every datagram is noted
// with the end it goes to, and the test can make the system refuse a send with an error number.
void system_sendto(CpuContext& c) {
    const u32 buf = c.a1(), len = c.a2(), to = c.t0();
    if (g_send_error != 0 && g_failures_left != 0) {
        --g_failures_left;
        g_errno = g_send_error;
        c.v0() = 0xFFFFFFFFu;
        return;
    }
    g_wire.emplace_back(gptr(buf), gptr(buf) + len);
    sceNetInetSendto(c);
    if (c.v0() != len) return;
    const u16 port = (u16)(rd8(to + 2) << 8 | rd8(to + 3));
    if (End* e = end_of_port(port)) ++e->in_flight;
    ++g_sent;
}
void system_errno(CpuContext& c) {
    if (g_errno != 0) {
        c.v0() = g_errno;
        g_errno = 0;
        return;
    }
    sceNetInetGetErrno(c);
}

// The host socket of this process bound at `port`.
constexpr auto host_socket_at = loopback_udp::socket_at;

struct Delivered {
    u32 kind, id, route, bits, source;
    std::vector<u8> payload;
};
std::vector<Delivered> g_delivered;
bool g_keep_payloads = true;
void take_message(CpuContext& ctx, u32 m) {
    Delivered d{get(m, netmsg::kind), get(m, netmsg::id), get(m, netmsg::route), get(m, netmsg::bits), get(m, netmsg::spare), {}};
    if (g_keep_payloads)
        for (u32 i = 0; i < get(m, netmsg::size); ++i) d.payload.push_back(rd8(get(m, netmsg::payload) + i));
    g_delivered.push_back(d);
    gcall<entry::netmsg_release>(ctx, m);
}

class NetChannels : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        net_image_data_stand_in();
        use_real_heap();
        g_send_error = 0;
        g_failures_left = 0;
        g_sent = 0;
        g_wire.clear();
        g_delivered.clear();
        g_keep_payloads = true;
        g_array_fails = false;
        g_errno = 0;
        // The inet functions the transports reach, served by the runtime (the send and the error
        // number seen on the way, above); infrastructure mode, as the image's class expects.
        std::vector<StubEntry> rows;  // after the heap's kernel imports
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        inet_stubs_add(rows);
        install_stubs(rows);
        net_register();
        hle_register_name("sceNetInetSendto", system_sendto);
        hle_register_name("sceNetInetGetErrno", system_errno);
        hle_resolve_stubs();
        gsyscall<sys::sceNetInetInit>(ctx);
        entry::ap_connected.set(1);
        entry::adhoc_state_sema.set(-1);
        inet_transport_table_put();
        put_word(entry::peer_slots_word, entry::peer_slot_records);
        put_word(entry::peer_slot_list_word, entry::peer_slot_list_record);
        put_words(entry::net_id_widths, {2, 11, 18, 25});
        gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
        entry::net_msg_pool.set(entry::net_msg_pool_record);
        entry::net_link_records_word.set(LINKS);
        entry::unit_count.set(100000);
        for (u32 i = 0; i < 2; ++i) {
            End& e = g_ends[i];
            e = End{};
            // The transport as the platform's factory makes one, its socket opened at a free port.
            e.transport = gcall<entry::cxx_operator_new>(ctx, nettransport::record_size);
            gcall<entry::nettransport_construct>(ctx, e.transport, 0u);
            set(e.transport, nettransport::vtable, entry::inet_transport_vtable);
            wr16(SCRATCH, free_udp_port());
            put_words(SCRATCH + 8, {0, 0});
            ASSERT_EQ(gcall_virtual(ctx, e.transport, nettransport::op_open, SCRATCH + 8, SCRATCH) & 0xFFu, 1u);
            e.port = get(e.transport, nettransport::port);
            e.fd = host_socket_at(e.port);
            ASSERT_GE(e.fd, 0);
            e.channel = gcall<entry::cxx_operator_new>(ctx, netchan::record_size);
            gcall<entry::netchan_construct>(ctx, e.channel);
        }
    }
    void TearDown() override {
        for (End& e : g_ends) {
            if (e.channel != 0) gcall<entry::netchan_destroy>(ctx, e.channel);
            if (e.transport != 0) gcall_virtual(ctx, e.transport, nettransport::op_close);
            e = End{};
        }
        gsyscall<sys::sceNetInetTerm>(ctx);
        gcall<entry::net_transport_file_init>(ctx, 0u, 0xFFFFu);
        GuestFixture::TearDown();
    }

    u32 ch(int i) const { return g_ends[i].channel; }
    // Binds channel i to the other end; `starts` sends the probe.
    void connect(int i, bool starts = false) {
        const End& other = g_ends[1 - i];
        put_words(SCRATCH, {0x0100007Fu, 0});
        gcall<entry::netchan_init>(ctx, ch(i), g_ends[i].transport, SCRATCH, (u32)other.port, 0u, 0u, starts ? 1u : 0u);
    }
    void connect_both() {
        connect(0);
        connect(1);
    }
    // Reads every datagram sent to end i and hands it to its channel; the answers in order.
    std::vector<u32> pump(int i) {
        std::vector<u32> answers;
        End& e = g_ends[i];
        u8 buf[2048];
        while (e.in_flight > 0) {
            pollfd p{e.fd, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) break;
            const ssize_t n = recv(e.fd, buf, sizeof buf, 0);
            if (n < 0) break;
            --e.in_flight;
            put_bytes(SCRATCH, buf, (u32)n);
            answers.push_back(gcall<entry::netchan_receive>(ctx, e.channel, SCRATCH, (u32)n));
        }
        return answers;
    }
    void pump_both() {
        for (int round = 0; round < 8 && (g_ends[0].in_flight > 0 || g_ends[1].in_flight > 0); ++round) {
            pump(1);
            pump(0);
        }
    }
    // The incoming queue, emptied.
    void drain() { net_queue_drain(ctx, take_message); }
    // A game message on channel i: kind, id and a payload of `n` bytes.
    u32 send_game(int i, u16 kind, u32 id, u32 n, bool reliable) {
        const u32 m = SCRATCH + 0x1000;
        wr16(m, kind);
        wr16(m + 2, 0);
        wr32(m + 4, netmsg::ROUTE_LOCAL);
        wr32(m + 8, id);
        wr32(m + 12, 0);
        wr32(m + 16, n | (reliable ? netheader::CHANNEL_BIT : 0u));
        for (u32 k = 0; k < n; ++k) wr8(m + 20 + k, (u8)(id + k));
        return gcall<entry::netchan_send_packet>(ctx, ch(i), m, 20 + n, reliable ? 1u : 0u);
    }
    // Hands channel i a datagram built here.
    u32 inject(int i, const std::vector<u8>& d) {
        put_bytes(SCRATCH, d.data(), (u32)d.size());
        return gcall<entry::netchan_receive>(ctx, ch(i), SCRATCH, (u32)d.size());
    }
    u32 queued(int i) { return get(ch(i) + netchan::queue, resendq::count); }
    std::vector<u32> missing(int i) {
        std::vector<u32> out;
        for (u32 k = 0; k < get(ch(i), netchan::missing_count); ++k) out.push_back(rd16(ch(i) + netchan::missing_list + 2 * k));
        return out;
    }
    void advance(u32 ms) { entry::unit_count.set(entry::unit_count.get() + ms); }
};

std::vector<u8> datagram(u16 seq, u16 kind, std::vector<u8> rest) {
    std::vector<u8> d{(u8)seq, (u8)(seq >> 8), 0, 0, (u8)kind, (u8)(kind >> 8)};
    d.insert(d.end(), rest.begin(), rest.end());
    return d;
}
std::vector<u8> game_datagram(u16 seq, u16 kind, u32 id, u32 size_word, u32 payload) {
    std::vector<u8> d = datagram(seq, kind, {0, 0});
    for (u32 w : {(u32)netmsg::ROUTE_LOCAL, id, 0u, size_word})
        for (int b = 0; b < 4; ++b) d.push_back((u8)(w >> (8 * b)));
    for (u32 k = 0; k < payload; ++k) d.push_back((u8)k);
    return d;
}

// ---- Resend queue and sequence index ----

TEST_F(NetChannels, ResendQueueKeepsItsIndexTrueThroughAddsRemovalsAndClear) {
    const u32 q = ch(0) + netchan::queue;
    auto add = [&](u32 seq, u32 len) {
        const u32 p = SCRATCH + 0x2000;
        wr16(p, (u16)seq);
        return gcall<entry::resendq_add>(ctx, q, 7u, p, len);
    };
    auto position_of = [&](u32 seq) -> i32 {
        for (u32 i = 0; i < get(q, resendq::count); ++i)
            if (rd16(get(resendq::entry_at(q, i), resendentry::packet)) == seq) return (i32)i;
        return -1;
    };
    // Every queued number is found through the index at its own position.
    auto consistent = [&]() {
        const u32 index = get(q, resendq::index);
        EXPECT_EQ(get(index, seqindex::count), get(q, resendq::count));
        u32 bytes = 0;
        for (u32 i = 0; i < get(q, resendq::count); ++i) {
            const u32 e = resendq::entry_at(q, i);
            bytes += get(e, resendentry::length);
            GuestFrame f(ctx, 4);
            EXPECT_EQ(gcall<entry::index_tree_find_or_insert>(ctx, index, (u32)rd16(get(e, resendentry::packet)), 0u, f.base()), 1u);
            EXPECT_EQ(rd32(f.base()), i);
        }
        EXPECT_EQ(bytes, get(q, resendq::bytes));
    };
    struct Case {
        const char* what;
        std::vector<u32> add, remove;  // sequence numbers (all 4-byte packets)
        u32 left;
    };
    const Case cases[] = {
        {"last removed", {10, 20, 30}, {30}, 2},
        {"middle removed, then the moved one", {10, 20, 30, 40}, {20, 40}, 2},
        {"root with two children, odd count", {50, 30, 70, 20, 40, 60, 80}, {50, 30, 70}, 4},
        {"root with two children, even count", {50, 30, 70, 20, 40, 60}, {50, 40, 60}, 3},
        {"absent number changes nothing", {1, 2}, {3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (u32 s : c.add) EXPECT_EQ(add(s, 4), 1u);
        for (u32 s : c.remove) {
            gcall<entry::resendq_remove_acked>(ctx, q, s);
            EXPECT_EQ(position_of(s), -1);
            consistent();
        }
        EXPECT_EQ(get(q, resendq::count), c.left);
        gcall<entry::resendq_clear>(ctx, q);
        EXPECT_EQ(get(q, resendq::count), 0u);
        EXPECT_EQ(get(q, resendq::bytes), 0u);
        EXPECT_EQ(get(get(q, resendq::index), seqindex::root), 0u);
        EXPECT_EQ(get(get(q, resendq::index), seqindex::count), 0u);
        // Reused from position 0.
        EXPECT_EQ(add(99, 4), 1u);
        EXPECT_EQ(position_of(99), 0);
        gcall<entry::resendq_clear>(ctx, q);
    }
    // Byte limit: 16384 fit an empty queue, one more byte does not.
    EXPECT_EQ(add(1, resendq::BYTES_MAX), 1u);
    EXPECT_EQ(add(2, 1), 0u);
    gcall<entry::resendq_clear>(ctx, q);
    EXPECT_EQ(add(1, resendq::BYTES_MAX + 1), 0u);
    // 128 entries, not one more; a repeated number is refused.
    for (u32 s = 1; s <= resendq::ENTRIES; ++s) ASSERT_EQ(add(s, 4), 1u);
    EXPECT_EQ(add(500, 4), 0u);
    gcall<entry::resendq_remove_acked>(ctx, q, 64u);
    EXPECT_EQ(add(65, 4), 0u);
    consistent();
    // A copy that cannot be made leaves no node behind. Only the packet copies fail; every
    // other allocation goes to the real heap.
    stand_in(entry::cxx_operator_new_array, [](CpuContext& c, u32) {
        if (g_array_fails) c.v0() = 0;
        else gcall<entry::cxx_operator_new>(c, c.a0());
    });
    const size_t blocks = heap_live_blocks().size();
    g_array_fails = true;
    EXPECT_EQ(add(64, 4), 0u);
    EXPECT_EQ(get(get(q, resendq::index), seqindex::count), resendq::ENTRIES - 1);
    EXPECT_EQ(heap_live_blocks().size(), blocks) << "the refused add keeps no block";
    g_array_fails = false;
    consistent();
    EXPECT_EQ(add(64, 4), 1u);
    consistent();
    gcall<entry::resendq_clear>(ctx, q);
}

// ---- Datagram format and sending ----

TEST_F(NetChannels, ChecksumFoldsTheByteHash) {
    const struct {
        std::string bytes;
        u32 want;
    } cases[] = {{"", 0xE78Eu}, {"abc", 0xA1B6u}, {std::string(2049, 'x'), 0u}};
    for (const auto& c : cases) {
        put_bytes(SCRATCH, c.bytes.data(), (u32)c.bytes.size());
        EXPECT_EQ(gcall<entry::net_checksum16>(ctx, SCRATCH, (u32)c.bytes.size()), c.want) << c.bytes.size();
    }
    put_bytes(SCRATCH, std::string(2048, 'x').data(), 2048);
    EXPECT_NE(gcall<entry::net_checksum16>(ctx, SCRATCH, 2048u), 0u);
}

TEST_F(NetChannels, ControlMessagesCarryAtMost252BytesAndShortDatagramsCountAsSent) {
    connect_both();
    for (u32 i = 0; i < 253; ++i) wr8(SCRATCH + 0x3000 + i, (u8)i);
    EXPECT_EQ(gcall<entry::netchan_send_msg>(ctx, ch(0), (u32)netchan::KIND_KEEPALIVE, 0u, SCRATCH + 0x3000, 252u), 1u);
    ASSERT_EQ(g_wire.size(), 1u);
    EXPECT_EQ(g_wire[0].size(), 260u);
    EXPECT_EQ(g_wire[0][6] | g_wire[0][7] << 8, (int)VERSION);
    // The checksum covers the message: kind, version and payload.
    put_bytes(SCRATCH + 0x4000, g_wire[0].data() + 4, 256);
    EXPECT_EQ(g_wire[0][2] | g_wire[0][3] << 8, (int)gcall<entry::net_checksum16>(ctx, SCRATCH + 0x4000, 256u));
    EXPECT_EQ(gcall<entry::netchan_send_msg>(ctx, ch(0), (u32)netchan::KIND_KEEPALIVE, 0u, SCRATCH + 0x3000, 253u), 0u);
    // A payload pointer with length 0: the kind alone.
    EXPECT_EQ(gcall<entry::netchan_send_msg>(ctx, ch(0), (u32)netchan::KIND_KEEPALIVE, 0u, SCRATCH + 0x3000, 0u), 1u);
    ASSERT_EQ(g_wire.size(), 2u);
    EXPECT_EQ(g_wire[1].size(), 6u);
    EXPECT_EQ(pump(1), (std::vector<u32>{1u, 1u}));
    // No buffer, or fewer than 3 bytes: nothing reaches the transport, and that counts as sent.
    const struct {
        u32 buffer, length;
    } short_sends[] = {{SCRATCH, 2u}, {SCRATCH, 0u}, {0u, 8u}};
    for (const auto& c : short_sends) {
        EXPECT_EQ(gcall<entry::net_datagram_send>(ctx, g_ends[0].transport, SCRATCH, (u32)g_ends[1].port, c.buffer, c.length, 1u), 1u)
            << c.buffer << " " << c.length;
        EXPECT_EQ(g_wire.size(), 2u);
    }
}

TEST_F(NetChannels, CloseTellsThePeerItsReason) {
    connect_both();
    gcall<entry::netchan_close>(ctx, ch(0), 0u, 0u);  // orderly: reason 1 through the channel
    EXPECT_EQ(get(ch(0), netchan::state), netchan::STATE_CLOSED);
    pump(1);
    EXPECT_EQ(get(ch(1), netchan::state), netchan::STATE_CLOSED);
    EXPECT_EQ(get(ch(1), netchan::close_reason), 1u);
    connect_both();
    const u32 loose = entry::net_loose_bytes_sent.get();
    gcall<entry::netchan_close>(ctx, ch(0), 0u, 9u);  // any other reason: raw, sequence 0
    ASSERT_EQ(g_wire.back().size(), 10u);
    EXPECT_EQ(entry::net_loose_bytes_sent.get(), loose + 38);
    pump(1);
    EXPECT_EQ(get(ch(1), netchan::close_reason), 9u);
    // Disconnect bodies too short to hold a reason are ignored.
    connect_both();
    EXPECT_EQ(inject(1, datagram(0, netchan::KIND_DISCONNECT, {0x55, 0x2A})), 1u);
    EXPECT_EQ(get(ch(1), netchan::state), netchan::STATE_NEW);
}

TEST_F(NetChannels, InitiatorProbesAndReliableNumbersStartAtTwo) {
    connect(0, true);
    connect(1);
    EXPECT_EQ(get(ch(0), netchan::probe_result), 0u);
    EXPECT_EQ(get(ch(1), netchan::probe_result), 0u);
    ASSERT_EQ(g_wire.size(), 1u);
    EXPECT_EQ(g_wire[0][0] | g_wire[0][1] << 8, 2);
    pump(1);
    EXPECT_EQ(missing(1), (std::vector<u32>{1u}));
    EXPECT_EQ(get(ch(1), netchan::highest), 2u);
    EXPECT_EQ(get(ch(1), netchan::ack_count), 1u);
}

// Where no rule finds the image's table of reserved numbers (as here, and on every image today),
// none is reserved: reliable messages take every number but 0 in turn, through the wrap, and a
// receiver awaits each of them.
TEST_F(NetChannels, WithoutTheImagesTableNoNumberIsReserved) {
    ASSERT_FALSE(entry::net_reserved_seqs.known());
    connect_both();
    std::vector<u32> numbers;
    for (int k = 0; k < 3; ++k) {
        send_game(0, 60, (u32)k, 0, true);
        numbers.push_back(g_wire.back()[0] | g_wire.back()[1] << 8);
    }
    EXPECT_EQ(numbers, (std::vector<u32>{2, 3, 4}));
    pump(1);
    EXPECT_EQ(missing(1), (std::vector<u32>{1u}));  // only the initiator's probe number
    // After 0xFFFE comes 0xFFFF, then 0 is passed over for 1.
    set(ch(0), netchan::next_seq, 0xFFFE);
    EXPECT_EQ(gcall<entry::netchan_next_seq>(ctx, ch(0)), 0xFFFFu);
    EXPECT_EQ(gcall<entry::netchan_next_seq>(ctx, ch(0)), 1u);
    // A receiver across the wrap lists 0xFFFF among the missing numbers, never 0.
    set(ch(1), netchan::highest, 0xFFFD);
    set(ch(1), netchan::missing_count, 0u);
    EXPECT_EQ(inject(1, game_datagram(2, 60, 2, 0, 0)), 1u);
    EXPECT_EQ(missing(1), (std::vector<u32>{0xFFFEu, 0xFFFFu, 1u}));
}

// Where the start-up found the image's table, its numbers are passed over.
TEST_F(NetChannels, ReservedNumbersAreNeitherSentNorAwaitedAndOldGapsAge) {
    put_words(image_data_stand_in(entry::net_reserved_seqs), {3u | 5u << 16, 0xFFFFu});
    connect_both();
    std::vector<u32> numbers;
    for (int k = 0; k < 3; ++k) {
        send_game(0, 60, (u32)k, 0, true);
        numbers.push_back(g_wire.back()[0] | g_wire.back()[1] << 8);
    }
    EXPECT_EQ(numbers, (std::vector<u32>{2, 4, 6}));
    pump(1);
    EXPECT_EQ(missing(1), (std::vector<u32>{1u}));  // neither 3 nor 5: they are never sent
    // After 0xFFFE the sender skips the reserved 0xFFFF and 0 and goes on at 1.
    set(ch(0), netchan::next_seq, 0xFFFE);
    EXPECT_EQ(gcall<entry::netchan_next_seq>(ctx, ch(0)), 1u);
    // A receiver far along the number space: missing numbers half the space behind the newest
    // one leave the list instead of filling it, and the wrap lists neither 0 nor 0xFFFF.
    set(ch(1), netchan::highest, 0xFFFC);
    put_words(ch(1) + netchan::missing_list, {0x7FFFu | 0xFFFAu << 16});
    set(ch(1), netchan::missing_count, 2u);
    EXPECT_EQ(inject(1, game_datagram(0xFFFD, 60, 1, 0, 0)), 1u);
    EXPECT_EQ(missing(1), (std::vector<u32>{0x7FFFu, 0xFFFAu}));
    EXPECT_EQ(inject(1, game_datagram(2, 60, 2, 0, 0)), 1u);
    EXPECT_EQ(missing(1), (std::vector<u32>{0xFFFAu, 0xFFFEu, 1u}));
    EXPECT_EQ(get(ch(1), netchan::highest), 2u);
    // Numbers behind the newest: a listed one is delivered, anything else is a duplicate.
    drain();
    g_delivered.clear();
    EXPECT_EQ(inject(1, game_datagram(0xFFFE, 60, 3, 0, 0)), 1u);
    EXPECT_EQ(inject(1, game_datagram(0xFFFE, 60, 3, 0, 0)), 1u);
    EXPECT_EQ(inject(1, game_datagram(0x8100, 60, 4, 0, 0)), 1u);
    drain();
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].id, 3u);
}

TEST_F(NetChannels, SendErrorsOfTheTransport) {
    const struct {
        u32 error;
        u32 result, state, reason;
        bool queued;
    } cases[] = {
        {105, 0, netchan::STATE_NEW, 0, true},
        {104, 1, netchan::STATE_NEW, 0, true},
        {118, 1, netchan::STATE_CLOSED, 6, false},
        {122, 1, netchan::STATE_CLOSED, 7, false},
        {9, 1, netchan::STATE_CLOSED, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        connect_both();
        gcall<entry::resendq_clear>(ctx, ch(0) + netchan::queue);
        // An open channel's reason word holds whatever its heap block held (only a close writes
        // it): an error that keeps the channel open leaves it as it was.
        const u32 reason_before = get(ch(0), netchan::close_reason);
        g_send_error = c.error;
        g_failures_left = 1;
        const u32 result = send_game(0, 50, 7, 4, true);
        if (c.state == netchan::STATE_NEW) {  // after a close: the raw disconnect's result
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(get(ch(0), netchan::state), c.state);
        EXPECT_EQ(get(ch(0), netchan::close_reason), c.state == netchan::STATE_NEW ? reason_before : c.reason);
        EXPECT_EQ(queued(0), 1u);  // the copy stays for the resend pass either way
        g_send_error = 0;
        pump(1);
        g_delivered.clear();
        if (c.queued) {
            // The resend pass brings it over; the acknowledgement empties the queue.
            advance(501);
            EXPECT_EQ(gcall<entry::netchan_resend_due>(ctx, ch(0)), 1u);
            pump(1);
            drain();
            ASSERT_EQ(g_delivered.size(), 1u);
            EXPECT_EQ(g_delivered[0].kind, 50u);
            gcall<entry::netchan_flush_acks>(ctx, ch(1));
            pump(0);
            EXPECT_EQ(queued(0), 0u);
        }
    }
}

// ---- Receiving ----

TEST_F(NetChannels, ReliableMessagesAreDeliveredOnceAndAcknowledged) {
    connect_both();
    set(ch(1), netchan::link, LINKS + netlink::record_size * 3);
    // 2, 3 and 5 arrive; 4 is lost on the way.
    for (u32 id = 2; id <= 5; ++id) {
        EXPECT_EQ(send_game(0, 60, id, 3, true), 1u);
        if (id == 4) {  // lost on the way
            u8 lost[64];
            pollfd p{g_ends[1].fd, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 10000), 1);
            recv(g_ends[1].fd, lost, sizeof lost, 0);
            --g_ends[1].in_flight;
        }
        pump(1);
    }
    drain();
    ASSERT_EQ(g_delivered.size(), 3u);
    EXPECT_EQ(g_delivered[2].id, 5u);
    EXPECT_EQ(g_delivered[2].payload, (std::vector<u8>{5, 6, 7}));
    EXPECT_EQ(g_delivered[2].bits & netmsg::BIT_RELIABLE, 1u);
    EXPECT_EQ(g_delivered[2].source, 4u);  // link slot 3, plus one
    EXPECT_EQ(missing(1), (std::vector<u32>{1u, 4u}));
    EXPECT_EQ(get(ch(1), netchan::ack_count), 3u);
    // The acknowledgement frees 2, 3 and 5; the resend pass brings 4, delivered once, and a
    // second copy of it is acknowledged again but not delivered.
    gcall<entry::netchan_flush_acks>(ctx, ch(1));
    pump(0);
    EXPECT_EQ(queued(0), 1u);
    advance(501);
    gcall<entry::netchan_resend_due>(ctx, ch(0));
    gcall<entry::netchan_resend_due>(ctx, ch(0));
    pump(1);
    drain();
    ASSERT_EQ(g_delivered.size(), 4u);
    EXPECT_EQ(g_delivered[3].id, 4u);
    EXPECT_EQ(missing(1), (std::vector<u32>{1u}));
    EXPECT_EQ(get(ch(1), netchan::ack_count), 2u);
    gcall<entry::netchan_flush_acks>(ctx, ch(1));
    pump(0);
    EXPECT_EQ(queued(0), 0u);
    // Thirty-two numbers flush at once on the last of them.
    const int before = g_sent;
    for (u32 k = 0; k < 32; ++k) send_game(0, 60, 100 + k, 0, true);
    pump(1);
    EXPECT_EQ(get(ch(1), netchan::ack_count), 0u);
    EXPECT_EQ(g_sent, before + 33);
    pump(0);
    EXPECT_EQ(queued(0), 0u);
}

TEST_F(NetChannels, UnreliableGameMessagesWaitForPlayExceptKind113) {
    connect_both();
    entry::net_leave_flag.set(0);
    send_game(0, 113, 1, 0, false);
    send_game(0, 60, 2, 0, false);
    EXPECT_EQ(pump(1), (std::vector<u32>{1u, 1u}));
    drain();
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].kind, 113u);
    EXPECT_EQ(g_delivered[0].source, netmsg::SOURCE_NO_LINK);
    entry::net_leave_flag.set(1);
    send_game(0, 60, 3, 0, false);
    pump(1);
    drain();
    EXPECT_EQ(g_delivered.size(), 2u);
}

TEST_F(NetChannels, HostileDatagramsCannotOverReadOrLoop) {
    connect_both();
    set(ch(1), netchan::link, LINKS);
    send_game(1, 60, 9, 0, true);  // one packet waits in channel 1's queue
    const struct {
        const char* what;
        std::vector<u8> d;
        u32 answer;
    } cases[] = {
        {"five bytes", {1, 0, 0, 0, 5}, 1},
        {"acknowledgements without body", datagram(0, netchan::KIND_ACKS, {}), 1},
        {"acknowledgements with the version only", datagram(0, netchan::KIND_ACKS, {0x95, 0x2A}), 1},
        {"pong without a clock", datagram(0, netchan::KIND_PONG, {0x95, 0x2A, 1}), 1},
        {"ping of the wrong length", datagram(0, netchan::KIND_PING, {0x95, 0x2A}), 0},
        {"game message shorter than its header", datagram(0, 60, {0, 0, 1, 0, 0, 0}), 0},
        {"game message whose size disagrees", game_datagram(0, 60, 1, 8, 4), 0},
        {"game message whose size wraps", game_datagram(0, 60, 1, 0x7FFFFFFFu, 4), 0},
        {"unknown control kind", datagram(0, 0xF0FF, {}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inject(1, c.d), c.answer);
    }
    EXPECT_EQ(queued(1), 1u);
    EXPECT_EQ(get(LINKS, netlink::acks), 0u);
    EXPECT_EQ(get(LINKS, netlink::rtt), 0u);
    EXPECT_EQ(get(ch(1), netchan::state), netchan::STATE_NEW);
    // A list longer than any acknowledgement holds removes at most 32 numbers.
    std::vector<u8> body{0x95, 0x2A};
    for (int k = 0; k < 600; ++k) body.insert(body.end(), {1, 0});
    EXPECT_EQ(inject(1, datagram(0, netchan::KIND_ACKS, body)), 1u);
    EXPECT_EQ(get(LINKS, netlink::acks), 32u);
    // A gap wider than the missing list closes the channel without a word.
    const int before = g_sent;
    EXPECT_EQ(inject(1, game_datagram(66, 60, 1, 0, 0)), 1u);
    EXPECT_EQ(get(ch(1), netchan::state), netchan::STATE_CLOSED);
    EXPECT_EQ(g_sent, before);
}

TEST_F(NetChannels, SequenceNumbersWrapWithoutLosingMessages) {
    connect_both();
    g_keep_payloads = false;
    entry::net_leave_flag.set(1);
    const u32 total = 70000;
    u32 sent = 0;
    while (sent < total) {
        for (u32 k = 0; k < 32 && sent < total; ++k, ++sent) ASSERT_EQ(send_game(0, 60, sent, 2, true), 1u);
        pump(1);
        gcall<entry::netchan_flush_acks>(ctx, ch(1));
        pump(0);
        ASSERT_EQ(queued(0), 0u) << sent;
        drain();
    }
    ASSERT_EQ(g_delivered.size(), total);
    for (u32 i = 0; i < total; i += 997) EXPECT_EQ(g_delivered[i].id, i);
    EXPECT_EQ(get(ch(1), netchan::state), netchan::STATE_NEW);
    EXPECT_LE(get(ch(1), netchan::missing_count), 1u);
}

TEST_F(NetChannels, ReliableMessageWaitsOutAnExhaustedPool) {
    connect_both();
    std::vector<u32> held;
    for (u32 m; (m = gcall<entry::netmsg_acquire>(ctx, 1u, 0u, 0u, 0u)) != 0;) held.push_back(m);
    send_game(0, 60, 42, 2, true);
    pump(1);
    drain();
    EXPECT_TRUE(g_delivered.empty());
    EXPECT_EQ(get(ch(1), netchan::ack_count), 0u);  // not acknowledged: the sender keeps it
    for (u32 m : held) gcall<entry::netmsg_release>(ctx, m);
    advance(501);
    gcall<entry::netchan_resend_due>(ctx, ch(0));
    pump(1);
    drain();
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].id, 42u);
    gcall<entry::netchan_flush_acks>(ctx, ch(1));
    pump(0);
    EXPECT_EQ(queued(0), 0u);
}

TEST_F(NetChannels, RepeatedProbeAfterLongSilenceIsRefused) {
    connect(0, true);
    connect(1);
    // The codes of the refusals that went out from datagram `from` on (the code follows the
    // kind and a 16-bit word).
    const auto refusals = [](size_t from) {
        std::vector<u32> codes;
        for (size_t i = from; i < g_wire.size(); ++i) {
            const std::vector<u8>& d = g_wire[i];
            if (d.size() >= 12 && (u32)(d[4] | d[5] << 8) == netchan::KIND_REFUSAL)
                codes.push_back(d[8] | d[9] << 8 | d[10] << 16 | (u32)d[11] << 24);
        }
        return codes;
    };
    pump(1);
    EXPECT_TRUE(refusals(0).empty());
    const std::vector<u8> probe = g_wire[0];
    // The limit is the image's: until it is given, a repeated probe stops on the unknown value.
    guest_constant_mark_unknown(entry::net_stale_probe_ms);
    try {
        inject(1, probe);
        ADD_FAILURE() << "a repeated probe read no limit";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("constant: net_stale_probe_ms is read"), std::string::npos) << e.what();
    }
    entry::net_stale_probe_ms.set(10000.0f);  // stands in for the image's value
    inject(1, probe);  // again at once: only acknowledged
    EXPECT_TRUE(refusals(0).empty());
    EXPECT_NE(get(ch(1), netchan::state), netchan::STATE_CLOSED);
    advance(20000);
    const size_t before = g_wire.size();
    inject(1, probe);
    EXPECT_EQ(refusals(before), (std::vector<u32>{15u}));
    EXPECT_EQ(get(ch(1), netchan::state), netchan::STATE_CLOSED) << "the refusing end closes";
}

// ---- Service ----

TEST_F(NetChannels, ServiceKeepsAliveResendsAndTimesOut) {
    connect_both();
    // Timeout off, or 0: never closes.
    for (const auto& [on, ms] : {std::pair<u8, u32>{0, 100}, {1, 0}}) {
        entry::net_timeout_switch.set(on);
        entry::net_timeout_word.set(ms);
        advance(1000000);
        gcall<entry::netchan_update>(ctx, ch(0));
        EXPECT_EQ(get(ch(0), netchan::state), netchan::STATE_NEW);
    }
    pump(1);
    // A keep-alive goes out every second, and hearing them keeps the channel open.
    entry::net_timeout_switch.set(1);
    entry::net_timeout_word.set(1500);
    set(ch(0), netchan::last_receive, entry::unit_count.get());
    set(ch(1), netchan::last_receive, entry::unit_count.get());
    int keepalives = 0;
    for (int step = 0; step < 40; ++step) {
        advance(100);
        const size_t before = g_wire.size();
        gcall<entry::netchan_update>(ctx, ch(0));
        for (size_t k = before; k < g_wire.size(); ++k)
            if (g_wire[k].size() == 6 && g_wire[k][4] == 0x06 && g_wire[k][5] == 0xF0) ++keepalives;
        pump(1);
        gcall<entry::netchan_update>(ctx, ch(1));
        pump(0);
    }
    EXPECT_GE(keepalives, 3);
    EXPECT_LE(keepalives, 4);
    EXPECT_EQ(get(ch(1), netchan::state), netchan::STATE_NEW);
    // Resend: first by the first pass after t + 500, then by every pass until acknowledged.
    g_send_error = 105;
    g_failures_left = 1;
    const u32 t = entry::unit_count.get();
    send_game(0, 60, 1, 0, true);
    set(ch(0), netchan::last_resend, t);
    const int base = g_sent;
    entry::unit_count.set(t + 500);
    EXPECT_EQ(gcall<entry::netchan_resend_due>(ctx, ch(0)), 1u);
    EXPECT_EQ(g_sent, base);
    entry::unit_count.set(t + 501);
    gcall<entry::netchan_resend_due>(ctx, ch(0));
    gcall<entry::netchan_resend_due>(ctx, ch(0));
    EXPECT_EQ(g_sent, base + 2);
    pump(1);
    // A lingering channel whose time has run out closes with reason 0 (the peer hears 1).
    connect_both();
    set(ch(0), netchan::state, netchan::STATE_LINGER);
    set(ch(0), netchan::linger, 0.0f);
    gcall<entry::netchan_update>(ctx, ch(0));
    EXPECT_EQ(get(ch(0), netchan::state), netchan::STATE_CLOSED);
    EXPECT_EQ(get(ch(0), netchan::close_reason), 0u);
}

TEST_F(NetChannels, HostSideTimeoutReleasesTheLinkAndThePeersPlayerSlots) {
    // A host session whose peer slots carry players; the channel of one slot falls silent.
    std::vector<StubEntry> rows;  // the heap's kernel imports stay
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    add_stub(rows, "Test", "sceKernelGetThreadId");
    install_stubs(rows);
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = MAIN_THREAD; });
    hle_resolve_stubs();
    gcall<entry::platform_record_main_thread>(ctx);
    index_stack_give_back_put();
    register_double(HANDLER, [](CpuContext&, u32) {});
    entry::net_host_handler.set(HANDLER);
    entry::net_is_host.set(1);
    entry::net_session_networked.set(1);
    entry::net_slot_count.set(peerslot::SLOTS);
    entry::online_report_word.set(68);
    entry::net_player_array_word.set(entry::net_player_ids);
    const std::vector<std::vector<u32>> players{{1000}, {1001, 1002}, {1003}};
    // Each player's join was noted when its slot was filled.
    for (u32 id = 1000; id <= 1003; ++id) gcall<entry::peer_join_time_record>(ctx, id);
    std::vector<u32> slots;
    for (const auto& ids : players) {
        slots.push_back(gcall<entry::peer_slot_open>(ctx, 4u));
        for (u32 id : ids) gcall<entry::peer_slot_add_player>(ctx, id, slots.back());
    }
    ASSERT_EQ(entry::net_local_players.get(), 4);
    connect_both();
    const u32 rec = LINKS + netlink::record_size * slots[1];
    put_words(rec, {ch(1), 35, 30, 30, 40, 40, 0, 0, 500, 400, 3, 9});
    set(ch(1), netchan::link, rec);
    entry::net_timeout_switch.set(1);
    entry::net_timeout_word.set(1500);
    advance(1501);
    gcall<entry::netchan_update>(ctx, ch(1));
    EXPECT_EQ(get(ch(1), netchan::state), netchan::STATE_CLOSED);
    EXPECT_EQ(get(ch(1), netchan::close_reason), 2u);
    EXPECT_EQ(join_times::ids(), (std::vector<u32>{1000, 1003})) << "the timed-out peer's players are forgotten";
    EXPECT_EQ(entry::net_local_players.get(), 2);
    EXPECT_EQ(get(entry::peer_slot_records + peerslot::record_size * slots[1], peerslot::count), 0u);
    EXPECT_EQ(get(ch(1), netchan::link), 0u);
    EXPECT_EQ(get(rec, netlink::channel), 0u);
    EXPECT_EQ(get(rec, netlink::acks) + get(rec, netlink::bytes_sent) + get(rec, netlink::bytes_received) + get(rec, netlink::resent), 0u);
    EXPECT_EQ(get(rec, netlink::rtt), netlink::RTT_UNKNOWN);
    // The peer hears reason 2 in a raw disconnect; a second release finds no link.
    pump(0);
    EXPECT_EQ(get(ch(0), netchan::close_reason), 2u);
    gcall<entry::netchan_release_link>(ctx, ch(1));
    EXPECT_EQ(join_times::ids(), (std::vector<u32>{1000, 1003}));
}

TEST_F(NetChannels, PingsAreAnsweredHalfASecondApartAndPongsAverageFourSamples) {
    connect_both();
    set(ch(0), netchan::link, LINKS);
    const struct {
        u32 start;
        std::vector<u32> rtt;  // after each of four pongs 40 ms round trips
    } cases[] = {{999, {759, 519, 279, 40}}, {1, {10, 20, 30, 40}}, {0, {10, 20, 30, 40}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        put_words(LINKS, {ch(0), c.start, c.start, c.start, c.start, c.start, 0});
        for (u32 k = 0; k < 4; ++k) {
            advance(1000);
            gcall<entry::netchan_send_ping>(ctx, ch(0));
            advance(40);
            pump(1);
            pump(0);
            EXPECT_EQ(get(LINKS, netlink::rtt), c.rtt[k]);
        }
    }
    // Two pings within half a second: one answer.
    advance(1000);
    const int before = g_sent;
    gcall<entry::netchan_send_ping>(ctx, ch(0));
    gcall<entry::netchan_send_ping>(ctx, ch(0));
    EXPECT_EQ(pump(1), (std::vector<u32>{1u, 1u}));
    EXPECT_EQ(g_sent, before + 3);
}
}  // namespace net_channels_unit_test
