// The transport object: construction of its channel set with and without allocation hooks,
// finding and handing out channels, the upkeep that takes closed channels out of service, the
// fatal-error path and the destructors, on the inet socket class's real operations. Then the session transport and the inet socket class
// over real loopback sockets: ports, connectionless answers, keyed requests, channel datagrams,
// hostile datagrams, pings, key rotation, message serialisation and the address texts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/lan_list.h"
#include "game/netlayer/transport/transport.h"
#include "game/platform/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netproto/entries.h"
#include "game/netproto/report.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"
#include "runtime/core/hle.h"
#include "tests/engine/format_tables.h"
#include "runtime/core/modules.h"
#include "runtime/net/net.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/session/host/player_slots.h"
#include "tests/session/player_texts.h"
#include "tests/support/case_tables_image.h"
#include "tests/support/inet_transport_image.h"
#include "tests/support/free_port.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/netlayer/net_image_data.h"

namespace net_transport_unit_test {
constexpr u32 ARENA = 0x09400000u, ARENA_END = 0x09800000u;
constexpr u32 TRANSPORT = 0x09300000u;  // the object under test (not from the heap unless deleted)
constexpr u32 ADDR = 0x09301000u;       // remote addresses, 8 bytes each
constexpr u32 ALLOC_HOOK_AT = 0x09302000u;  // marks the hook blocks, so frees can be told apart
constexpr u32 PORT_WORD = 0x09303000u;      // the open's port word, then its local address

// The allocation hook's own storage (the hooks are the code of whoever makes the transport).
u32 g_next = ARENA;
std::map<u32, u32> g_live;     // hook block -> size
std::vector<u32> g_hook_freed; // the free hook
int g_hook_fail_at = -1;       // the allocation hook gives no n-th channel (-2: no array)
int g_hook_calls = 0;          // channel-sized requests so far

u32 take(u32 size) {
    const u32 n = (size + 15u) & ~15u;
    if (g_next + n > ARENA_END) return 0;
    const u32 b = g_next;
    g_next += n;
    g_live[b] = size;
    return b;
}
// Whether the game heap holds `block` as handed out and not yet given back.
bool heap_holds(u32 block) {
    const std::vector<u32> live = heap_live_blocks();
    return std::find(live.begin(), live.end(), block) != live.end();
}

using Bytes = std::vector<u8>;

// A plain host socket on 127.0.0.1 that plays a remote machine.
struct Remote : loopback_udp::Peer {
    // The kind word of every datagram already waiting, without waiting for more.
    std::vector<u32> kinds_waiting() const {
        std::vector<u32> out;
        u8 b[9000];
        for (ssize_t n; (n = ::recv(fd, b, sizeof b, MSG_DONTWAIT)) >= 0;)
            if (n >= 6) out.push_back((u32)(b[4] | b[5] << 8));
        return out;
    }
    u32 address_at(u32 at) const {  // its address record in guest memory
        put_words_raw(at, 0x0100007Fu, 0);  // 127.0.0.1 as the guest reads the four bytes
        return at;
    }
    static void put_words_raw(u32 at, u32 a, u32 b) {
        wr32(at, a);
        wr32(at + 4, b);
    }
};


// Whether this process's UDP socket bound at `port` may send broadcasts: the host socket behind the
// guest's is found by its port.
bool host_socket_broadcasts(u16 port) {
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        int type = 0;
        socklen_t tn = sizeof type;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0 || a.sin_family != AF_INET ||
            ntohs(a.sin_port) != port || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tn) != 0 || type != SOCK_DGRAM)
            continue;
        int on = 0;
        socklen_t on_n = sizeof on;
        ::getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, &on_n);
        return on != 0;
    }
    ADD_FAILURE() << "no socket at port " << port;
    return false;
}
// Whether a host socket can take `port` now (the guest's socket there was closed).
bool port_free(u16 port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class NetTransport : public GuestFixture {
protected:
    u32 alloc_hook = 0, free_hook = 0;

    void SetUp() override {
        GuestFixture::SetUp();
        net_image_data_stand_in();
        g_next = ARENA;
        g_live.clear();
        g_hook_freed.clear();
        g_hook_fail_at = -1;
        g_hook_calls = 0;
        use_real_heap();
        // The hooks are functions of whoever makes the transport: test code at addresses of its own.
        alloc_hook = ALLOC_HOOK_AT;
        free_hook = ALLOC_HOOK_AT + 4;
        register_double(alloc_hook, [](CpuContext& c, u32) {
            const bool array = g_hook_calls == 0 && c.a0() != netchan::record_size;
            const bool fail = array ? g_hook_fail_at == -2
                                    : c.a0() == netchan::record_size && g_hook_calls++ == g_hook_fail_at;
            c.v0() = fail ? 0u : take(c.a0());
        });
        register_double(free_hook, [](CpuContext& c, u32) {
            g_hook_freed.push_back(c.a0());
            g_live.erase(c.a0());
        });
        // The inet socket class's operations are the real ones, on sockets the runtime serves;
        // infrastructure mode, so the platform's send goes through the inet socket.
        std::vector<StubEntry> rows;  // after the heap's kernel imports
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        inet_stubs_add(rows);
        install_stubs(rows);
        net_register();
        hle_resolve_stubs();
        gsyscall<sys::sceNetInetInit>(ctx);
        entry::ap_connected.set(1);
        entry::adhoc_state_sema.set(-1);
        entry::unit_count.set(100000);
    }
    void TearDown() override {
        close_socket();
        gsyscall<sys::sceNetInetTerm>(ctx);
        GuestFixture::TearDown();
    }
    // The transport's socket, opened on a free port it is given by name; v0 of the open.
    u32 open_socket() {
        wr16(PORT_WORD, free_udp_port());
        put_words(PORT_WORD + 8, {0, 0});
        return gcall_virtual(ctx, TRANSPORT, nettransport::op_open, PORT_WORD + 8, PORT_WORD) & 0xFFu;
    }
    void close_socket() {
        if (rd32(TRANSPORT) == entry::inet_transport_vtable && get(TRANSPORT, nettransport::open) != 0)
            gcall_virtual(ctx, TRANSPORT, nettransport::op_close);
    }

    // Constructs a transport and gives it the inet class's table, as the derived constructor does.
    void make(u32 capacity, bool hooks) {
        close_socket();  // of the transport made before at the same place
        if (hooks) gcall<entry::nettransport_construct_hooks>(ctx, TRANSPORT, capacity, alloc_hook, free_hook);
        else gcall<entry::nettransport_construct>(ctx, TRANSPORT, capacity);
        // The image's inet class table, standing in for the image.
        inet_transport_table_put();
        set(TRANSPORT, nettransport::vtable, entry::inet_transport_vtable);
    }
    u32 address(u32 n, u16 tail = 0) {
        const u32 a = ADDR + 8 * n;
        put_words(a, {0x0100007Fu + (n << 24), (u32)tail << 16});
        return a;
    }
    u32 connect(u32 addr, u16 port, u8 starts = 0) {
        return gcall<entry::nettransport_connect>(ctx, TRANSPORT, addr, (u32)port, 0u, 0u, (u32)starts);
    }
    u32 find(u32 addr, u16 port) { return gcall<entry::nettransport_find_channel>(ctx, TRANSPORT, addr, (u32)port); }
};

// Construction: the cleared state, the channel set and its sources, and failed allocations.
TEST_F(NetTransport, ConstructionBuildsTheChannelSet) {
    struct Case {
        u32 capacity;
        bool hooks;
        int hook_fail_at;  // channel the hook does not give (-2: the array)
        u32 want_capacity;
        std::vector<bool> want_slots;  // which slots hold a channel
    };
    const Case cases[] = {
        {0, false, -1, 0, {}},
        {0, true, -1, 0, {}},
        {1, false, -1, 1, {true}},
        {3, true, -1, 3, {true, true, true}},
        {3, true, 1, 3, {true, false, true}},  // the second channel could not be had
        {3, true, -2, 0, {}},                  // nor the array: no channels at all
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << k.capacity << " hooks " << k.hooks << " fail " << k.hook_fail_at);
        std::memset(gptr(TRANSPORT), 0xA5, nettransport::record_size);
        g_hook_calls = 0;
        g_hook_fail_at = k.hook_fail_at;
        make(k.capacity, k.hooks);
        EXPECT_EQ(get(TRANSPORT, nettransport::socket), -1);
        EXPECT_EQ(get(TRANSPORT, nettransport::address0), 0u);
        EXPECT_EQ(get(TRANSPORT, nettransport::address4), 0u);
        EXPECT_EQ(get(TRANSPORT, nettransport::port), 0u);
        for (u32 off = 18; off <= 22; ++off) EXPECT_EQ(rd8(TRANSPORT + off), 0u) << off;
        EXPECT_EQ(get(TRANSPORT, nettransport::alloc_hook), k.hooks ? alloc_hook : 0u);
        EXPECT_EQ(get(TRANSPORT, nettransport::free_hook), k.hooks ? free_hook : 0u);
        EXPECT_EQ(get(TRANSPORT, nettransport::capacity), k.want_capacity);
        EXPECT_EQ(get(TRANSPORT, nettransport::in_use), 0u);
        if (k.want_slots.empty()) {
            EXPECT_EQ(get(TRANSPORT, nettransport::channels), 0u);
            continue;
        }
        for (u32 i = 0; i < k.want_slots.size(); ++i) {
            const u32 ch = nettransport::channel_at(TRANSPORT, i);
            EXPECT_EQ(ch != 0, k.want_slots[i]) << i;
            if (ch == 0) continue;
            if (k.hooks) EXPECT_EQ(g_live.at(ch), netchan::record_size);
            else EXPECT_TRUE(heap_holds(ch) && heap_block_size(ch) >= netchan::record_size) << "a heap block";
            EXPECT_EQ(get(ch, netchan::alloc_hook), k.hooks ? alloc_hook : 0u);
        }
    }
}

// Find and connect: the same remote end twice, bytes 6 and 7 ignored, the port compared, and no
// channel once all are live or when the next one could not be made.
TEST_F(NetTransport, ConnectFindsOrHandsOutChannels) {
    make(2, false);
    ASSERT_EQ(open_socket(), 1u);  // the first channel's probe goes out on it
    const u32 a = address(1), a_tail = address(2, 0xBEEF), b = address(3);
    put_words(a_tail, {rd32(a), 0xBEEF0000u});
    const u32 first = connect(a, 3658, 1);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(get(TRANSPORT, nettransport::in_use), 1u);
    EXPECT_EQ(get(first, netchan::transport), TRANSPORT);
    EXPECT_EQ(get(first, netchan::initiator), 1u);
    set(first, netchan::state, netchan::STATE_ACCEPTED);
    EXPECT_EQ(connect(a, 3658, 0), first);  // left as it was
    EXPECT_EQ(get(first, netchan::state), netchan::STATE_ACCEPTED);
    EXPECT_EQ(get(first, netchan::initiator), 1u);
    EXPECT_EQ(find(a_tail, 3658), first);
    EXPECT_EQ(connect(a_tail, 3658), first);
    EXPECT_EQ(find(a, 3659), 0u);
    EXPECT_EQ(find(b, 3658), 0u);
    const u32 second = connect(a, 3659);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(connect(b, 3658), 0u);  // both live
    EXPECT_EQ(get(TRANSPORT, nettransport::in_use), 2u);

    for (const u32 capacity : {0u, 1u}) {
        SCOPED_TRACE(capacity);
        make(capacity, false);
        ASSERT_EQ(open_socket(), 1u);
        EXPECT_EQ(find(a, 3658), 0u);
        EXPECT_EQ(connect(a, 3658) != 0, capacity == 1);
        EXPECT_EQ(connect(b, 3658), 0u);
    }
    // A slot the allocation hook could not fill is never handed out.
    g_hook_calls = 0;
    g_hook_fail_at = 0;
    make(2, true);
    ASSERT_EQ(open_socket(), 1u);
    EXPECT_EQ(connect(a, 3658), 0u);
    EXPECT_EQ(get(TRANSPORT, nettransport::in_use), 0u);
}

// The upkeep: two channels closing in one pass are both taken out (also the one moved into the
// freed slot), the client's channel reports the lost link, and the closed become spares.
TEST_F(NetTransport, ReapTakesOutEveryClosedChannel) {
    make(4, false);
    ASSERT_EQ(open_socket(), 1u);
    const u32 host = connect(address(1), 1, 1);  // this machine started it: a client's link
    const u32 keep = connect(address(2), 2);
    const u32 peer = connect(address(3), 3);
    const u32 last = connect(address(4), 4);
    set(host, netchan::state, netchan::STATE_CLOSED);
    set(last, netchan::state, netchan::STATE_CLOSED);  // moves into slot 0 and is looked at again
    set(keep, netchan::state, netchan::STATE_ACCEPTED);
    set(peer, netchan::state, netchan::STATE_ACCEPTED);
    set(host, netchan::active, (u8)1);
    set(host, netchan::close_reason, netchan::REASON_TIMEOUT);
    set(last, netchan::close_reason, netchan::REASON_PEER);  // would end the session with code 2
    // A client connected to its host: the lost link ends the session once the poll is done.
    entry::net_connected.set(1);
    entry::net_connecting.set(1);
    entry::net_client_state.set(3u);
    entry::net_step_word.set(0u);
    // A datagram of a machine without a channel waits on the socket: the service's poll takes it.
    const Remote stranger;
    stranger.send({0, 0, 0, 0, (u8)netchan::KIND_KEEPALIVE, (u8)(netchan::KIND_KEEPALIVE >> 8), 0, 0, 0, 0, 0, 0},
                  get(TRANSPORT, nettransport::port));
    const u32 loose = entry::net_loose_bytes_received.get();
    gcall<entry::nettransport_service>(ctx, TRANSPORT);
    EXPECT_EQ(entry::net_loose_bytes_received.get(), loose + 12u + 28u) << "the poll ran and read the datagram";
    EXPECT_EQ(entry::net_connected.get(), 0u) << "the client's link to its host was lost";
    EXPECT_EQ(entry::net_connecting.get(), 0u);
    EXPECT_EQ(entry::net_client_state.get(), 0u);
    EXPECT_EQ(entry::net_step_word.get(), 12u) << "only the channel this machine started, to its host, reports";
    EXPECT_EQ(get(TRANSPORT, nettransport::in_use), 2u);
    const std::vector<u32> want = {peer, keep, last, host};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(nettransport::channel_at(TRANSPORT, i), want[i]) << i;
    EXPECT_EQ(get(host, netchan::active), 0u);
    // The spares are handed out again, the most recently closed first.
    EXPECT_EQ(connect(address(5), 5), last);
}

// Closing every channel sends each a disconnect; a fatal error does it once, with reason 3, lets
// go of the session's transport and closes the socket.
TEST_F(NetTransport, FatalErrorClosesOnce) {
    make(2, false);
    ASSERT_EQ(open_socket(), 1u);
    const u16 port = get(TRANSPORT, nettransport::port);
    const Remote r1, r2;
    connect(r1.address_at(ADDR), r1.port);
    connect(r2.address_at(ADDR + 8), r2.port);
    entry::net_current_transport.set(TRANSPORT);
    entry::net_connecting.set(1);
    entry::net_connected.set(1);
    for (int pass = 0; pass < 2; ++pass) gcall<entry::nettransport_fail>(ctx, TRANSPORT);
    // One disconnect each, and the socket closed: its port is free again.
    for (const Remote* r : {&r1, &r2}) {
        const std::vector<u32> got = r->kinds_waiting();
        ASSERT_FALSE(got.empty()) << r->port;
        EXPECT_EQ(got[0], netchan::KIND_DISCONNECT) << r->port;
        EXPECT_EQ(std::count(got.begin(), got.end(), netchan::KIND_DISCONNECT), 1) << r->port;
    }
    EXPECT_EQ(get(TRANSPORT, nettransport::open), 0u);
    EXPECT_TRUE(port_free(port)) << "the socket was closed";
    EXPECT_EQ(get(TRANSPORT, nettransport::failed), 1u);
    EXPECT_EQ(get(TRANSPORT, nettransport::in_use), 0u);
    for (u32 i = 0; i < 2; ++i)
        EXPECT_EQ(get(nettransport::channel_at(TRANSPORT, i), netchan::close_reason), netchan::REASON_SEND_ERROR);
    EXPECT_EQ(entry::net_current_transport.get(), 0u);
    EXPECT_EQ(entry::net_connecting.get(), 0u);
    EXPECT_EQ(entry::net_connected.get(), 0u);

    // Broadcast sending follows the low byte of the switch, on the socket itself.
    ASSERT_EQ(open_socket(), 1u);
    const u16 again = get(TRANSPORT, nettransport::port);
    EXPECT_FALSE(host_socket_broadcasts(again));
    gcall<entry::nettransport_set_broadcast>(ctx, TRANSPORT, 0x101u);
    EXPECT_TRUE(host_socket_broadcasts(again));
    gcall<entry::nettransport_set_broadcast>(ctx, TRANSPORT, 0x100u);
    EXPECT_FALSE(host_socket_broadcasts(again));
    gcall<entry::nettransport_set_accepting>(ctx, TRANSPORT, 1u);
    EXPECT_EQ(get(TRANSPORT, nettransport::accepting), 1u);
}

// Destruction gives every block back to where it came from: the hook or operator delete, and the
// object itself to the hook given to the destroy step, else operator delete.
TEST_F(NetTransport, DestroyFreesEveryBlock) {
    for (const bool hooks : {false, true}) {
        SCOPED_TRACE(hooks);
        g_live.clear();
        g_hook_freed.clear();
        g_hook_calls = 0;
        g_hook_fail_at = hooks ? 1 : -1;  // with hooks, one slot stays empty
        const size_t heap_before = heap_live_blocks().size();
        const u32 obj = hooks ? take(nettransport::record_size) : gcall<entry::cxx_operator_new>(ctx, nettransport::record_size);
        if (hooks) gcall<entry::nettransport_construct_hooks>(ctx, obj, 3u, alloc_hook, free_hook);
        else gcall<entry::nettransport_construct>(ctx, obj, 3u);
        inet_transport_table_put();
        set(obj, nettransport::vtable, entry::inet_transport_vtable);
        wr16(PORT_WORD, free_udp_port());
        put_words(PORT_WORD + 8, {0, 0});
        ASSERT_EQ(gcall_virtual(ctx, obj, nettransport::op_open, PORT_WORD + 8, PORT_WORD) & 0xFFu, 1u);
        const u16 port = get(obj, nettransport::port);
        const Remote peer;
        const u32 ch = gcall<entry::nettransport_connect>(ctx, obj, peer.address_at(ADDR), (u32)peer.port, 0u, 0u, 0u);
        ASSERT_NE(ch, 0u);
        if (hooks) gcall<entry::nettransport_destroy_hooks>(ctx, obj, free_hook);
        else gcall<entry::nettransport_destroy>(ctx, obj);
        const std::vector<u32> got = peer.kinds_waiting();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0], netchan::KIND_DISCONNECT) << "the live channel said goodbye";
        EXPECT_TRUE(port_free(port)) << "the socket was closed";
        EXPECT_TRUE(g_live.empty()) << g_live.size() << " hook blocks left";
        EXPECT_EQ(heap_live_blocks().size(), heap_before) << "no heap block left";
        if (hooks) EXPECT_EQ(g_hook_freed.back(), obj);
        else EXPECT_FALSE(heap_holds(obj)) << "the object went back to the heap";
    }
}

// ---- The session transport and the inet socket class over loopback ---------------------------------
constexpr u16 VERSION = 10901;
constexpr u32 PLAYER_RECORD = 52;
constexpr u32 SCRATCH = 0x09310000u;  // datagrams built in guest memory
constexpr u32 REPORT_CONTEXT = 0x09318000u;  // the report module's default context
constexpr u32 LOOPBACK = 0x0100007Fu;  // 127.0.0.1 as the guest reads the four bytes

// The host's player slots that hold a player: their names.
std::vector<std::u16string> taken_names() {
    std::vector<std::u16string> out;
    for (u32 i = 0; i < pslot::COUNT; ++i)
        if (get(pslot::at(i), pslot::id) != pslot::FREE) out.push_back(player_texts::get_w(pslot::at(i) + pslot::name, pslot::NAME_UNITS));
    return out;
}

u16 u16_at(const Bytes& d, size_t at) { return d.size() >= at + 2 ? (u16)(d[at] | d[at + 1] << 8) : 0; }
u32 u32_at(const Bytes& d, size_t at) { return d.size() >= at + 4 ? (u32)u16_at(d, at) | (u32)u16_at(d, at + 2) << 16 : 0; }

class InetLoopback : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        net_image_data_stand_in();
        assumed_b_objects_stand_in();  // the replication schedule's budget constants, which no rule finds here
        case_tables_image_load();  // the image's own case code: the messages taken go through the game events' dispatcher
        g_next = ARENA;
        g_live.clear();
        use_real_heap();
        std::vector<StubEntry> rows;  // after the heap's kernel imports
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        for (const char* n : {"sceNetInetInit", "sceNetInetTerm", "sceNetInetSocket", "sceNetInetBind", "sceNetInetClose",
                              "sceNetInetGetErrno", "sceNetInetGetsockname", "sceNetInetSelect", "sceNetInetRecvfrom",
                              "sceNetInetSendto", "sceNetInetSetsockopt", "sceNetInetInetAddr", "sceNetInetInetNtop"})
            add_stub(rows, "sceNet", n);
        install_stubs(rows);
        net_register();
        hle_resolve_stubs();
        gsyscall<sys::sceNetInetInit>(ctx);
        // The image's inet class table, standing in for the image.
        inet_transport_table_put();
        // Infrastructure mode: the platform layer's factory makes inet transports and its send
        // goes through the inet socket; the ad hoc state semaphore is absent, as in the image.
        entry::ap_connected.set(1);
        entry::adhoc_state_sema.set(-1);
        // What a hosted session's start leaves for admitting joining machines: this machine's
        // player "Ann", free player slots and the peer slot tables (room for two machines, one
        // player each, four in the session); the transport's start makes the link records.
        player_texts::put(u"Ann");
        gcall<entry::player_slots_reset>(ctx);
        put_word(entry::peer_slots_word, entry::peer_slot_records);
        put_word(entry::peer_slot_list_word, entry::peer_slot_list_record);
        index_stack_give_back_put();  // the slot list's class table, as the image holds it
        put_words(entry::net_id_widths, {2, 11, 18, 25});
        gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);  // the pool and the slot list, as start-up makes them
        entry::net_msg_pool.set(entry::net_msg_pool_record);
        entry::net_player_array_word.set(entry::net_player_ids);
        for (u32 i = 0; i < peerslot::SLOTS; ++i) wr32(entry::peer_slot_numbers + 4 * i, i);
        set(entry::peer_slot_list_record, peerlist::numbers, u32{entry::peer_slot_numbers});
        set(entry::peer_slot_list_record, peerlist::capacity, 2u);
        entry::net_next_net_id.set(1000);
        entry::online_report_word.set(4);
        entry::net_local_players.set(0);
        image_table_put(entry::net_players_per_peer.addr, {1});  // the image's word
        game_rng_seed_all();  // as the image holds the generators at start
        entry::unit_count.set(100000);
        entry::net_session_networked.set(1);
        entry::net_host_handler.set(1);
        entry::net_slot_count.set(2);
    }
    void TearDown() override {
        gcall<entry::net_transport_stop>(ctx);
        gcall<entry::net_transport_file_init>(ctx, 0u, 0xFFFFu);
        gsyscall<sys::sceNetInetTerm>(ctx);
        GuestFixture::TearDown();
    }

    static std::string hex(const Bytes& b) {
        std::string s;
        char t[3];
        for (const u8 v : b) std::snprintf(t, sizeof t, "%02x", v), s += t;
        return s;
    }

    // A host session on a free port (the bound-port word preset), taking requests. The first
    // service has made the first session key.
    u32 start_host() {
        host_port = free_udp_port();
        entry::net_bound_port.set(host_port);
        gcall<entry::net_transport_start>(ctx);
        const u32 tr = entry::net_current_transport.get();
        if (tr != 0) set(tr, nettransport::accepting, (u8)1);
        gcall<entry::net_transport_service>(ctx);
        return tr;
    }
    void poll() { gcall<entry::net_transport_poll>(ctx); }
    void advance(u32 ms) { entry::unit_count.set(entry::unit_count.get() + ms); }

    // A datagram with its checksum (the real one, or `checksum` when given).
    Bytes datagram(u16 kind, Bytes body, i32 checksum = -1, u16 seq = 0) {
        Bytes d = {(u8)seq, (u8)(seq >> 8), 0, 0, (u8)kind, (u8)(kind >> 8)};
        d.insert(d.end(), body.begin(), body.end());
        put_bytes(SCRATCH, d.data(), (u32)d.size());
        const u32 sum = checksum >= 0 ? (u32)checksum
                                      : gcall<entry::net_checksum16>(ctx, SCRATCH + 4, (u32)d.size() - 4);
        d[2] = (u8)sum, d[3] = (u8)(sum >> 8);
        return d;
    }
    Bytes probe(u16 version = VERSION) { return datagram(netchan::KIND_PROBE, {(u8)version, (u8)(version >> 8), 0, 0, 0, 0}); }
    // A connection request keyed with the hash of `key`, for one player named "Bob".
    Bytes request(u32 key) {
        wr32(SCRATCH + 0x100, key);
        const u32 hashed = gcall<entry::hash_bytes>(ctx, SCRATCH + 0x100, 4u);
        Bytes body(2 + PLAYER_RECORD + 20, 0);
        auto put = [&](u32 at, u32 v, u32 n) {
            for (u32 i = 0; i < n; ++i) body[at + i] = (u8)(v >> (8 * i));
        };
        put(0, VERSION, 2);                              // the message's version word
        put(2, VERSION, 2);                              // the request's
        put(4, 1, 2);                                    // players
        put(6, entry::net_session_ident.get(), 4);       // the session it is for
        put(14, hashed, 4);
        put(18, PLAYER_RECORD, 4);
        const std::u16string name = u"Bob";
        for (u32 i = 0; i < name.size(); ++i) put(22 + 8 + 2 * i, name[i], 2);
        return datagram(netchan::KIND_REQUEST, body);
    }
    u32 live_channel(const Remote& r) {
        const u32 tr = entry::net_current_transport.get();
        return gcall<entry::nettransport_find_channel>(ctx, tr, r.address_at(SCRATCH + 0x200), (u32)r.port);
    }

    u16 host_port = 0;
};

// A hosted session's creation and first frames read no image constant whose value is not known
// beyond those the fixture stands in for (the replication schedule's budget constants, whose
// reader has no known entry): the fatal such a read raises names the constant.
TEST_F(InetLoopback, HostedSessionFramesReadNoUnknownConstant) {
    // The game's main thread and the real-time clock the session asks.
    static const char* const more[] = {"sceKernelGetThreadId", "sceRtcGetCurrentTick", "sceNetApctlGetInfo"};
    install_more_stubs("HostedSession", more);
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 0x4D41u; });
    hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
        wr32(c.a0(), 0u);
        wr32(c.a0() + 4, 0u);
        c.v0() = 0;
    });
    hle_register_name("sceNetApctlGetInfo", [](CpuContext& c) { c.v0() = 0x80410A05u; });
    hle_resolve_stubs();
    entry::main_thread_id.set(0x4D41u);
    entry::net_bound_port.set(free_udp_port());
    // The image's words: the slot limit and where the peer slot records and their list are.
    entry::net_max_slots.set(4);
    put_word(entry::peer_slots_word, entry::peer_slot_records);
    put_word(entry::peer_slot_list_word, entry::peer_slot_list_record);
    put_float(entry::net_tick_period.addr, 0.25f);  // frames between the ticks take the partial steps
    std::string fatal;
    try {
        gcall<entry::net_session_create>(ctx, 1u, 1u, guest_entry_address(entry::session_host_callback),
                                         guest_entry_address(entry::session_message_handle), 1u, 4u, 4u, 0u);
        ASSERT_NE(entry::net_current_transport.get(), 0u) << "the session runs on the inet transport";
        ASSERT_EQ(entry::net_is_host.get(), 1u);
        for (u32 frame = 0; frame < 12; ++frame) {
            entry::frame_time.set(1.0f / 30.0f);
            advance(33);
            gcall<entry::net_frame_update>(ctx);
            gcall<entry::net_session_leave>(ctx);
        }
        gcall<entry::net_session_destroy>(ctx);
    } catch (const FatalError& e) {
        fatal = e.what();
    }
    EXPECT_EQ(fatal.rfind("constant:", 0), std::string::npos) << fatal;
    EXPECT_EQ(fatal, "");
}

// Connectionless datagrams from a machine without a channel. Each is followed by a probe in the
// same poll, so the first answer tells what the datagram got and a missing answer is seen
// without waiting, and a turned-down datagram is shown not to stop the poll.
TEST_F(InetLoopback, ConnectionlessDatagramsAreAnsweredOrDropped) {
    ASSERT_NE(start_host(), 0u);
    const u32 key = entry::net_session_key.get();
    struct Case {
        const char* what;
        Bytes d;
        bool answered;  // else the first answer is the probe's challenge
        u16 want_kind;  // of the first answer
        u32 want_value;
        bool report_on = false;
    };
    Bytes query_probe = probe();
    query_probe[0] = 0xFE, query_probe[1] = 0xFD;
    Bytes report_query = query_probe;
    report_query[2] = 10;  // a query type the module answers with nothing
    const Case cases[] = {
        {"probe", probe(), true, netchan::KIND_CHALLENGE, key},
        {"probe of another version", probe(VERSION - 1), true, netchan::KIND_DISCONNECT, 8},
        {"probe of 13 bytes", datagram(netchan::KIND_PROBE, {(u8)VERSION, (u8)(VERSION >> 8), 0, 0, 0, 0, 0}), false,
         netchan::KIND_CHALLENGE, key},
        {"request keyed wrong", request(key ^ 1), true, netchan::KIND_REFUSAL, netwire::REFUSE_BAD_KEY},
        {"request of the wrong length", datagram(netchan::KIND_REQUEST, Bytes(30, 0)), false, netchan::KIND_CHALLENGE, key},
        {"request with a bad checksum", [&] { Bytes d = request(key); d[2] ^= 1; return d; }(), false, netchan::KIND_CHALLENGE, key},
        {"keep-alive", datagram(netchan::KIND_KEEPALIVE, {}), false, netchan::KIND_CHALLENGE, key},
        {"LAN query while not answering", datagram(netchan::KIND_LAN_QUERY, Bytes(12, 0)), false, netchan::KIND_CHALLENGE, key},
        {"query prefix, report off: read by kind", query_probe, true, netchan::KIND_CHALLENGE, key},
        {"query prefix, report on", report_query, false, netchan::KIND_CHALLENGE, key, true},
    };
    Remote remote;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        entry::report_active.set(k.report_on ? 1 : 0);
        // The report module's default context (the image's word points at it), still waiting
        // for the master's first answer: any query that reaches the module ends that wait.
        put_word(entry::report_default_context.addr, REPORT_CONTEXT);
        guest_fill(REPORT_CONTEXT, 0, report_context::size);
        set(REPORT_CONTEXT, report_context::master_state, 1);
        remote.send(k.d, host_port);
        remote.send(probe(), host_port);
        poll();
        const Bytes a = remote.receive();
        ASSERT_GE(a.size(), 10u);
        EXPECT_EQ(u16_at(a, 4), k.want_kind);
        if (k.want_kind == netchan::KIND_DISCONNECT) {
            EXPECT_EQ(a.size(), 10u);
            EXPECT_EQ(u16_at(a, 8), k.want_value);
        } else {
            EXPECT_EQ(a.size(), netwire::ANSWER);
            EXPECT_EQ(u16_at(a, 6), VERSION);
            EXPECT_EQ(u32_at(a, 8), k.want_value);
        }
        put_bytes(SCRATCH, a.data(), (u32)a.size());
        EXPECT_EQ(u16_at(a, 2), gcall<entry::net_checksum16>(ctx, SCRATCH + 4, (u32)a.size() - 4));
        if (k.answered) {
            EXPECT_EQ(u16_at(remote.receive(), 4), netchan::KIND_CHALLENGE);
        }
        EXPECT_TRUE(taken_names().empty()) << "no player was admitted";
        EXPECT_EQ(get(REPORT_CONTEXT, report_context::master_state), k.report_on ? 0 : 1) << "the report module read it";
    }
    EXPECT_EQ(live_channel(remote), 0u);
}

// A machine looking for games sends a LAN query to the host's port and reads back the host's
// announcement: 84 bytes and the session description.
TEST_F(InetLoopback, LanQueryIsAnsweredWithAnAnnouncement) {
    ASSERT_NE(start_host(), 0u);
    constexpr u32 GAME_VERSION = 0x0DE4DB7Bu;
    // The game flow's real description: no current record, so it carries only the size marker
    // (108) and a key and option word of 0.
    entry::cfg_record_current.set(0u);
    entry::net_session_desc_buffer.set(0u);
    const char16_t name[] = u"Host";  // a format without directives: the name as it stands
    put_bytes(entry::lan_name_format, name, sizeof name);
    entry::net_lan_answer.set(1);
    Remote remote;
    Bytes body = {(u8)VERSION, (u8)(VERSION >> 8)};
    for (int i = 0; i < 4; ++i) body.push_back((u8)(GAME_VERSION >> (8 * i)));
    remote.send(datagram(0xF000, body), host_port);
    poll();
    const Bytes a = remote.receive_kind(0xF001);
    ASSERT_EQ(a.size(), 84u + 108u);
    EXPECT_EQ(u16_at(a, 6), VERSION);
    EXPECT_EQ(u32_at(a, 8), GAME_VERSION);
    EXPECT_EQ(u16_at(a, 16), 108u);
    EXPECT_EQ(u16_at(a, 18), (u16)'H');
    // The description as the host's buffer holds it, byte for byte.
    const u32 desc = entry::net_session_desc_buffer.get();
    ASSERT_NE(desc, 0u);
    EXPECT_EQ(u32_at(a, 84), 0u) << "no record: key 0";
    EXPECT_EQ(u32_at(a, 88), 0u) << "no record: options 0";
    EXPECT_EQ(u32_at(a, 92), 108u) << "the size marker";
    for (u32 i = 0; i < 108; ++i) EXPECT_EQ(a[84 + i], rd8(desc + i)) << i;
    put_bytes(SCRATCH, a.data(), (u32)a.size());
    EXPECT_EQ(u16_at(a, 2), gcall<entry::net_checksum16>(ctx, SCRATCH + 4, 80u));
}

// Two machines on 127.0.0.1 find each other's sessions only when their LAN tags agree. The layer
// is one machine, hosting (it answers queries) and searching (its list is open, and its query
// goes to the other machine in place of the broadcast); the other speaks with the layer's tag or
// with another.
TEST_F(InetLoopback, LanSessionsOfAnotherTagAreNeverListed) {
    ASSERT_NE(start_host(), 0u);
    entry::net_lan_answer.set(1);
    const char16_t name[] = u"Host";  // a format without directives: the name as it stands
    put_bytes(entry::lan_name_format, name, sizeof name);
    const u32 tag = gcall<entry::net_version_word>(ctx);
    Remote other;
    struct Redirect {
        explicit Redirect(u16 port) { inet_set_broadcast_target(htonl(INADDR_LOOPBACK), port); }
        ~Redirect() { inet_set_broadcast_target(0, 0); }
    } redirect(other.port);
    const auto query = [&](u32 t) {
        Bytes body = {(u8)VERSION, (u8)(VERSION >> 8)};
        for (int i = 0; i < 4; ++i) body.push_back((u8)(t >> (8 * i)));
        return datagram(netchan::KIND_LAN_QUERY, body);
    };
    // The other machine's announcement is the layer's own, carrying the other's tag.
    other.send(query(tag), host_port);
    poll();
    const Bytes own = other.receive_kind(netchan::KIND_LAN_ANNOUNCE);
    ASSERT_GE(own.size(), 84u);
    const auto announcement = [&](u32 t) {
        Bytes a = own;
        for (int i = 0; i < 4; ++i) a[8 + i] = (u8)(t >> (8 * i));
        put_bytes(SCRATCH, a.data(), (u32)a.size());
        const u32 sum = gcall<entry::net_checksum16>(ctx, SCRATCH + 4, 80u);
        a[2] = (u8)sum, a[3] = (u8)(sum >> 8);
        return a;
    };
    for (const u32 t : {tag, tag ^ 1u, tag ^ 0x80000000u}) {
        SCOPED_TRACE(t);
        const bool same = t == tag;
        // Searching: the query the layer sends out carries its own tag.
        gcall<entry::net_lan_list_open>(ctx, 0u);
        const Bytes q = other.receive_kind(netchan::KIND_LAN_QUERY);
        ASSERT_EQ(q.size(), 12u);
        EXPECT_EQ(u32_at(q, 8), tag);
        // The other machine asks and announces; a probe behind them shows at once whether the
        // query got an answer.
        other.send(query(t), host_port);
        other.send(announcement(t), host_port);
        other.send(probe(), host_port);
        poll();
        EXPECT_EQ(u16_at(other.receive(), 4), same ? netchan::KIND_LAN_ANNOUNCE : netchan::KIND_CHALLENGE);
        ASSERT_EQ(entry::net_lan_count.get(), same ? 1u : 0u);
        if (same) {
            EXPECT_EQ(u16_at(other.receive(), 4), netchan::KIND_CHALLENGE);
            EXPECT_EQ(get(rd32(entry::net_lan_array.get()), lanrec::port), other.port);
        }
    }
    gcall<entry::net_lan_list_close>(ctx);
}

// Datagrams of 0 to 5 bytes are counted and read no further; the next one is still served.
TEST_F(InetLoopback, ShortDatagramsAreCountedAndDropped) {
    ASSERT_NE(start_host(), 0u);
    Remote remote;
    const Bytes nat = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};
    for (u32 n = 0; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const u32 before = entry::net_loose_bytes_received.get();
        remote.send(Bytes(nat.begin(), nat.begin() + n), host_port);
        remote.send(probe(), host_port);
        poll();
        EXPECT_EQ(u16_at(remote.receive(), 4), netchan::KIND_CHALLENGE);
        EXPECT_EQ(entry::net_loose_bytes_received.get() - before, n + 28 + 12 + 28);
        EXPECT_TRUE(taken_names().empty()) << "no player was admitted";
    }
}

// Requests keyed with the current or the previous key get a channel; one two rotations old is
// refused; with every channel live a valid request gets a raw disconnect with reason 1. Keys
// rotate only once the rotation time lies strictly before now, to a key the game's generator did
// not give.
TEST_F(InetLoopback, KeyedRequestsGetChannels) {
    ASSERT_NE(start_host(), 0u);
    const u32 first = entry::net_session_key.get();
    EXPECT_EQ(entry::net_key_rotate_at.get(), 100000u + 5000u);
    Remote a, b, c, d;
    a.send(request(first), host_port);
    poll();
    const u32 first_channel = live_channel(a);
    ASSERT_NE(first_channel, 0u);
    // The channel's request was admitted: accepted, and its player has a player slot.
    EXPECT_EQ(u16_at(a.receive_kind(netchan::KIND_ACCEPT), 4), netchan::KIND_ACCEPT);
    EXPECT_EQ(get(first_channel, netchan::state), netchan::STATE_ACCEPTED);
    EXPECT_EQ(taken_names(), (std::vector<std::u16string>{u"Bob"}));

    advance(5000);  // the rotation time is now, not before it
    gcall<entry::net_transport_service>(ctx);
    EXPECT_EQ(entry::net_session_key.get(), first);
    advance(1);
    // The rotation steps the game's generator once, as before, but the new key is not its draw.
    put_words(SCRATCH + 0x300, {rd32(entry::rng_main), rd32(entry::rng_main + 4)});
    const u32 drawn = game_rng_step(SCRATCH + 0x300);
    gcall<entry::net_transport_service>(ctx);
    EXPECT_EQ(rd32(entry::rng_main), rd32(SCRATCH + 0x300));
    EXPECT_EQ(rd32(entry::rng_main + 4), rd32(SCRATCH + 0x304));
    EXPECT_NE(entry::net_session_key.get(), drawn >> 1);
    EXPECT_EQ(entry::net_session_key.get() >> 31, 0u);
    EXPECT_NE(entry::net_session_key.get(), first);
    EXPECT_EQ(entry::net_previous_key.get(), first);
    b.send(request(first), host_port);
    poll();
    EXPECT_NE(live_channel(b), 0u);
    EXPECT_EQ(u16_at(b.receive_kind(netchan::KIND_ACCEPT), 4), netchan::KIND_ACCEPT);
    EXPECT_EQ(taken_names(), (std::vector<std::u16string>{u"Bob", u"Bob1"})) << "a name taken already is numbered";

    advance(5001);
    gcall<entry::net_transport_service>(ctx);
    c.send(request(first), host_port);
    poll();
    const Bytes refusal = c.receive();
    EXPECT_EQ(u16_at(refusal, 4), netchan::KIND_REFUSAL);
    EXPECT_EQ(u32_at(refusal, 8), netwire::REFUSE_BAD_KEY);
    EXPECT_EQ(live_channel(c), 0u);

    d.send(request(entry::net_session_key.get()), host_port);  // both channels are live
    poll();
    const Bytes full = d.receive();
    EXPECT_EQ(u16_at(full, 4), netchan::KIND_DISCONNECT);
    EXPECT_EQ(u16_at(full, 8), netwire::DISCONNECT_NO_ROOM);
    EXPECT_EQ(live_channel(d), 0u);
    EXPECT_EQ(taken_names().size(), 2u) << "the refused machines got no player slot";
}

// Datagrams from a machine with a channel: the checksum over up to 2048 bytes after the header
// (0 beyond), a bad one closes the channel with reason 9, a datagram for a closed channel is
// answered with a disconnect with reason 2, and NAT-negotiation packets go to the library.
TEST_F(InetLoopback, ChannelDatagramsAreChecked) {
    ASSERT_NE(start_host(), 0u);
    Remote remote;
    remote.send(request(entry::net_session_key.get()), host_port);
    poll();
    const u32 ch = live_channel(remote);
    ASSERT_NE(ch, 0u);
    // A NAT-negotiation packet from that machine goes to the library (which drops one this
    // short), not to the channel: read there, its checksum would close the channel.
    EXPECT_EQ(get(ch, netchan::state), netchan::STATE_ACCEPTED);
    remote.send({0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2, 0, 0}, host_port);
    gcall_virtual(ctx, entry::net_current_transport.get(), nettransport::op_poll);
    EXPECT_EQ(get(ch, netchan::state), netchan::STATE_ACCEPTED);
    EXPECT_EQ(taken_names(), (std::vector<std::u16string>{u"Bob"}));
    struct Case {
        u32 size;
        i32 checksum;  // -1: the real one
        bool stays_open;
    };
    for (const Case& k : {Case{2052, -1, true}, Case{2053, 0, true}, Case{2052, 0x1234, false}}) {
        SCOPED_TRACE(k.size);
        remote.send(datagram(netchan::KIND_KEEPALIVE, Bytes(k.size - 6, 0), k.checksum), host_port);
        if (!k.stays_open) remote.send(datagram(netchan::KIND_KEEPALIVE, {}), host_port);  // reaches it closed
        gcall_virtual(ctx, entry::net_current_transport.get(), nettransport::op_poll);
        EXPECT_EQ(get(ch, netchan::state) != netchan::STATE_CLOSED, k.stays_open);
    }
    EXPECT_EQ(get(ch, netchan::close_reason), (u32)netwire::DISCONNECT_BAD_CHECKSUM);
    const Bytes told = remote.receive_kind(netchan::KIND_DISCONNECT);  // the close told the peer
    EXPECT_EQ(u16_at(told, 4), netchan::KIND_DISCONNECT);
    EXPECT_EQ(u16_at(told, 8), netwire::DISCONNECT_BAD_CHECKSUM);
    const Bytes closed = remote.receive_kind(netchan::KIND_DISCONNECT);
    EXPECT_EQ(u16_at(closed, 4), netchan::KIND_DISCONNECT);
    EXPECT_EQ(u16_at(closed, 8), netwire::DISCONNECT_CLOSED);

}

// A flood is taken a bounded number of datagrams per poll: the rest waits for the next ones.
TEST_F(InetLoopback, FloodTakesSeveralPolls) {
    const u32 tr = start_host();
    ASSERT_NE(tr, 0u);
    Remote remote;
    const Bytes keepalive = datagram(netchan::KIND_KEEPALIVE, {});
    for (int i = 0; i < 1000; ++i) remote.send(keepalive, host_port);
    const u32 per = (u32)keepalive.size() + 28;
    u32 before = entry::net_loose_bytes_received.get();
    EXPECT_EQ(gcall_virtual(ctx, tr, nettransport::op_poll) & 0xFFu, 0u);
    EXPECT_EQ(entry::net_loose_bytes_received.get() - before, netwire::POLL_MAX * per);
    u32 polls = 1;
    while ((gcall_virtual(ctx, tr, nettransport::op_poll) & 0xFFu) == 0 && polls < 100) ++polls;
    EXPECT_GT(polls, 1u);
    EXPECT_LT(polls, 100u);
}

// Two transports talk over loopback: the client's channel probes the host, whose challenge
// reaches the client's channel with the session key.
TEST_F(InetLoopback, HostAndClientExchangeChannelDatagrams) {
    ASSERT_NE(start_host(), 0u);
    const u32 client = gcall<entry::cxx_operator_new>(ctx, nettransport::record_size);
    gcall<entry::nettransport_construct>(ctx, client, 1u);
    set(client, nettransport::vtable, entry::inet_transport_vtable);
    const u32 port_word = SCRATCH + 0x300, local = SCRATCH + 0x308, host = SCRATCH + 0x310;
    wr16(port_word, free_udp_port());
    put_words(local, {0, 0});
    ASSERT_EQ(gcall_virtual(ctx, client, nettransport::op_open, local, port_word) & 0xFFu, 1u);
    put_words(host, {LOOPBACK, 0});
    const u32 ch = gcall<entry::nettransport_connect>(ctx, client, host, (u32)host_port, 0u, 0u, 1u);
    ASSERT_NE(ch, 0u);
    EXPECT_EQ(get(ch, netchan::probe_result), 0u);  // the probe went out
    poll();                                           // the host answers
    // Host and client share the key words here: the client's copy is moved off the host's key,
    // so that the key the challenge carries shows in it.
    const u32 key = entry::net_session_key.get();
    entry::net_session_key.set(key ^ 0x5A5A5A5Au);
    gcall<entry::nettransport_service>(ctx, client);  // the client's channel takes the challenge
    EXPECT_EQ(entry::net_session_key.get(), key);
    // Its request, keyed with that key and carrying this machine's player record, reaches the
    // host, which admits the player.
    poll();
    EXPECT_EQ(taken_names(), (std::vector<std::u16string>{u"Ann"}));
    gcall_virtual(ctx, client, nettransport::op_close);
}

// The session transport: starting twice, the link table's size, pings from 2001 ms, stopping
// after a fatal error, and message serialisation.
TEST_F(InetLoopback, SessionTransportLifecycle) {
    const u32 tr = start_host();
    ASSERT_NE(tr, 0u);
    const u32 table = entry::net_link_records_word.get();
    EXPECT_EQ(entry::net_link_count.get(), 2u);
    EXPECT_EQ(get(table, netlink::rtt), netlink::RTT_UNKNOWN);
    EXPECT_EQ(entry::net_transport_by_start.get(), 1u);
    EXPECT_EQ(entry::net_bound_port.get(), host_port);
    EXPECT_EQ(get(tr, nettransport::port), host_port);
    gcall<entry::net_transport_start>(ctx);
    EXPECT_EQ(entry::net_link_records_word.get(), table);
    EXPECT_EQ(entry::net_current_transport.get(), tr);
    EXPECT_EQ(gcall<entry::net_stat_peer_id_get>(ctx), netlink::RTT_UNKNOWN);

    // A ping on a linked channel: not at 2000 ms since the last, at 2001.
    Remote remote;
    const u32 ch = gcall<entry::nettransport_connect>(ctx, tr, remote.address_at(SCRATCH + 0x200), (u32)remote.port, 0u, 0u, 0u);
    gcall<entry::net_link_attach>(ctx, table, ch);
    set(table, netlink::rtt, 40u);
    EXPECT_EQ(gcall<entry::net_stat_peer_id_get>(ctx), 40u);
    set(table, netlink::last_ping, entry::unit_count.get() - 2000);
    gcall<entry::net_transport_service>(ctx);
    advance(1);
    gcall<entry::net_transport_service>(ctx);
    const Bytes ping = remote.receive_kind(netchan::KIND_PING);
    EXPECT_EQ(u16_at(ping, 4), netchan::KIND_PING);
    EXPECT_EQ(u32_at(ping, 8), entry::unit_count.get());
    EXPECT_EQ(get(table, netlink::last_ping), entry::unit_count.get());
    EXPECT_GE(get(table, netlink::bytes_sent), (u32)ping.size() + 28);

    // Serialisation: 20 bytes for an empty message, bit 31 for a reliable one, and a payload
    // longer than a peer can take is refused.
    const u32 m = SCRATCH + 0x400, payload = SCRATCH + 0x500;
    struct Case {
        u32 size;
        bool reliable;
        u32 want;
    };
    for (const Case& k : {Case{0, false, 20}, Case{0, true, 20}, Case{5, true, 25}, Case{8168, false, 8188}, Case{8169, false, 0}}) {
        SCOPED_TRACE(k.size);
        put_words(m, {0x1000, 7, 0x3F800000, 0});
        set(m, netmsg::kind, (u16)42);
        set(m, netmsg::flags, (u16)3);
        set(m, netmsg::size, k.size);
        set(m, netmsg::payload, payload);
        set(m, netmsg::bits, k.reliable ? netmsg::BIT_RELIABLE : 0u);
        wr8(payload + 4, 0x5A);
        EXPECT_EQ(gcall<entry::netmsg_serialize>(ctx, m), k.want);
        if (k.want == 0) continue;
        const u32 out = entry::net_serial_buffer;
        EXPECT_EQ(get(out, netheader::kind), 42u);
        EXPECT_EQ(get(out, netheader::flags), 3u);
        EXPECT_EQ(get(out, netheader::route), 0x1000u);
        EXPECT_EQ(get(out, netheader::id), 7u);
        EXPECT_EQ(get(out, netheader::time), 0x3F800000u);
        EXPECT_EQ(get(out, netheader::size), k.size | (k.reliable ? 0x80000000u : 0u));
        if (k.size == 5) {
            EXPECT_EQ(rd8(out + 24), 0x5Au);
        }
    }

    // Parting the record from its channel leaves its samples, clears its counters.
    gcall<entry::net_link_reset>(ctx, table);
    EXPECT_EQ(get(table, netlink::channel), 0u);
    EXPECT_EQ(get(ch, netchan::link), 0u);
    EXPECT_EQ(get(table, netlink::rtt), netlink::RTT_UNKNOWN);
    EXPECT_EQ(get(table, netlink::bytes_sent), 0u);
    EXPECT_EQ(get(table, netlink::last_ping), entry::unit_count.get());

    // A fatal socket error detaches the transport; the stop then only lets go of the table.
    gcall<entry::nettransport_fail>(ctx, tr);
    EXPECT_EQ(entry::net_current_transport.get(), 0u);
    gcall<entry::net_transport_stop>(ctx);
    EXPECT_EQ(entry::net_link_records_word.get(), 0u);
    EXPECT_EQ(entry::net_link_count.get(), 0u);
    EXPECT_FALSE(heap_holds(table)) << "the table went back to the heap";
    EXPECT_TRUE(heap_holds(tr)) << "the detached transport is not the stop's to free";
    // A client has one record.
    entry::net_host_handler.set(0);
    gcall<entry::net_transport_start>(ctx);
    EXPECT_EQ(entry::net_link_count.get(), 1u);
}

// Address texts both ways.
TEST_F(InetLoopback, AddressTexts) {
    struct Case {
        std::string text;
        u32 address;
        u16 port;
    };
    const Case cases[] = {
        {"10.1.2.3:7000", 0x0302010Au, 7000},
        {"10.1.2.3:70000", 0x0302010Au, 0},
        {"10.1.2.3:-5", 0x0302010Au, 0},
        {"10.1.2.3", 0x0302010Au, 0},
        {"host.example", 0, 0},
        {"", 0, 0},
        {"255.255.255.255", 0, 0},
        {"10.1.2.3:7000" + std::string(19, ' '), 0, 0},  // 32 characters: refused whole
    };
    const u32 text = SCRATCH, address = SCRATCH + 0x100, port = SCRATCH + 0x108;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        put_string(text, k.text);
        put_words(address, {0xAAAAAAAAu, 0xAAAAAAAAu});
        gcall<entry::inet_text_to_address>(ctx, text, address, port);
        EXPECT_EQ(rd32(address), k.address);
        EXPECT_EQ(rd16(port), k.port);
        gcall<entry::inet_text_to_address>(ctx, text, 0u, 0u);  // either out may be missing
    }
    // The other way: the dotted address, a colon and the decimal port, written into the 22-byte
    // buffer; the longest address with the longest port fills 21 characters and its terminator,
    // and nothing is written past the buffer.
    format_tables::put();
    wr8(entry::inet_text_buffer + 22, 0x5A);
    wr8(entry::inet_text_buffer + 23, 0x5A);
    const u32 text_at = gcall<entry::inet_address_to_text>(ctx, LOOPBACK, 3658u);
    EXPECT_EQ(text_at, u32{entry::inet_text_buffer});
    EXPECT_EQ(get_string(text_at), "127.0.0.1:3658");
    EXPECT_EQ(get_string(gcall<entry::inet_address_to_text>(ctx, 0x0302010Au, 0u)), "10.1.2.3:0");
    EXPECT_EQ(get_string(gcall<entry::inet_address_to_text>(ctx, 0xFFFFFFFFu, 0x1FFFFu)), "255.255.255.255:65535");
    EXPECT_EQ(rd8(entry::inet_text_buffer + 21), 0u);
    EXPECT_EQ(rd8(entry::inet_text_buffer + 22), 0x5Au);
    EXPECT_EQ(rd8(entry::inet_text_buffer + 23), 0x5Au);
}
}  // namespace net_transport_unit_test
