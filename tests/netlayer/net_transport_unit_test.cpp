// The transport object: construction of its channel set with and without allocation hooks,
// finding and handing out channels, the upkeep that takes closed channels out of service, the
// fatal-error path and the destructors.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "tests/support/guest_fixture.h"

namespace net_transport_unit_test {
constexpr u32 ARENA = 0x09400000u, ARENA_END = 0x09800000u;
constexpr u32 TRANSPORT = 0x09300000u;  // the object under test (not from the heap unless deleted)
constexpr u32 ADDR = 0x09301000u;       // remote addresses, 8 bytes each
constexpr u32 ALLOC_HOOK_AT = 0x09302000u;  // marks the hook blocks, so frees can be told apart

u32 g_next = ARENA;
std::map<u32, u32> g_live;     // block -> size, from any allocator
std::vector<u32> g_deleted;    // operator delete / delete[]
std::vector<u32> g_hook_freed; // the free hook
int g_hook_fail_at = -1;       // the allocation hook gives no n-th channel (-2: no array)
int g_hook_calls = 0;          // channel-sized requests so far
std::vector<std::string> g_log;  // socket operations and lost links, in order
std::vector<u32> g_sent_to;      // the port of every datagram the channels sent

u32 take(u32 size) {
    const u32 n = (size + 15u) & ~15u;
    if (g_next + n > ARENA_END) return 0;
    const u32 b = g_next;
    g_next += n;
    g_live[b] = size;
    return b;
}
void heap_new(CpuContext& c, u32) { c.v0() = take(c.a0()); }
void heap_delete(CpuContext& c, u32) {
    if (c.a0() == 0) return;
    g_deleted.push_back(c.a0());
    g_live.erase(c.a0());
}

class NetTransport : public GuestFixture {
protected:
    u32 alloc_hook = 0, free_hook = 0;

    void SetUp() override {
        GuestFixture::SetUp();
        g_next = ARENA;
        g_live.clear();
        g_deleted.clear();
        g_hook_freed.clear();
        g_hook_fail_at = -1;
        g_hook_calls = 0;
        g_log.clear();
        g_sent_to.clear();
        for (const GuestEntry* e : {&entry::cxx_operator_new, &entry::cxx_operator_new_array, &entry::mem_alloc_checked})
            stand_in(*e, heap_new);
        for (const GuestEntry* e : {&entry::cxx_operator_delete, &entry::cxx_operator_delete_array, &entry::mem_free})
            stand_in(*e, heap_delete);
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
        stand_in_placeholder("net_protocol_version", [](CpuContext& c, u32) { c.v0() = 10901; });
        stand_in(entry::inet_transport_send, [](CpuContext& c, u32) {
            g_sent_to.push_back(get(c.a1(), dgramreq::port));
            c.v0() = 1;
        });
        stand_in(entry::inet_transport_close, [](CpuContext&, u32) { g_log.push_back("close"); });
        stand_in(entry::inet_transport_poll, [](CpuContext& c, u32) {
            g_log.push_back("poll");
            c.v0() = 1;
        });
        stand_in(entry::inet_transport_set_broadcast, [](CpuContext& c, u32) {
            g_log.push_back("broadcast " + std::to_string(c.a1()));
        });
        stand_in_placeholder("net_client_link_lost", [](CpuContext& c, u32) {
            g_log.push_back("lost " + std::to_string(get(c.a0(), netchan::port)));
        });
        entry::unit_count.set(100000);
    }

    // Constructs a transport and gives it the inet class's table, as the derived constructor does.
    void make(u32 capacity, bool hooks) {
        if (hooks) gcall<entry::nettransport_construct_hooks>(ctx, TRANSPORT, capacity, alloc_hook, free_hook);
        else gcall<entry::nettransport_construct>(ctx, TRANSPORT, capacity);
        // The image's inet class table, standing in for the image.
        put_words(entry::inet_transport_vtable,
                  {guest_entry_address(entry::container_object_base_dtor), guest_entry_address(entry::nettransport_delete),
                   guest_entry_address(entry::inet_transport_last_error), guest_entry_address(entry::inet_transport_open),
                   guest_entry_address(entry::inet_transport_close), guest_entry_address(entry::inet_transport_poll),
                   guest_entry_address(entry::inet_transport_send), guest_entry_address(entry::inet_transport_set_broadcast)});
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
            EXPECT_EQ(g_live.at(ch), netchan::record_size);
            EXPECT_EQ(get(ch, netchan::alloc_hook), k.hooks ? alloc_hook : 0u);
        }
    }
}

// Find and connect: the same remote end twice, bytes 6 and 7 ignored, the port compared, and no
// channel once all are live or when the next one could not be made.
TEST_F(NetTransport, ConnectFindsOrHandsOutChannels) {
    make(2, false);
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
        EXPECT_EQ(find(a, 3658), 0u);
        EXPECT_EQ(connect(a, 3658) != 0, capacity == 1);
        EXPECT_EQ(connect(b, 3658), 0u);
    }
    // A slot the allocation hook could not fill is never handed out.
    g_hook_calls = 0;
    g_hook_fail_at = 0;
    make(2, true);
    EXPECT_EQ(connect(a, 3658), 0u);
    EXPECT_EQ(get(TRANSPORT, nettransport::in_use), 0u);
}

// The upkeep: two channels closing in one pass are both taken out (also the one moved into the
// freed slot), the client's channel reports the lost link, and the closed become spares.
TEST_F(NetTransport, ReapTakesOutEveryClosedChannel) {
    make(4, false);
    const u32 host = connect(address(1), 1, 1);  // this machine started it: a client's link
    const u32 keep = connect(address(2), 2);
    const u32 peer = connect(address(3), 3);
    const u32 last = connect(address(4), 4);
    set(host, netchan::state, netchan::STATE_CLOSED);
    set(last, netchan::state, netchan::STATE_CLOSED);  // moves into slot 0 and is looked at again
    set(keep, netchan::state, netchan::STATE_ACCEPTED);
    set(peer, netchan::state, netchan::STATE_ACCEPTED);
    set(host, netchan::active, (u8)1);
    gcall<entry::nettransport_service>(ctx, TRANSPORT);
    EXPECT_EQ(g_log, (std::vector<std::string>{"poll", "lost 1"}));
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
    connect(address(1), 7001);
    connect(address(2), 7002);
    entry::net_current_transport.set(TRANSPORT);
    entry::net_connecting.set(1);
    entry::net_connected.set(1);
    for (int pass = 0; pass < 2; ++pass) gcall<entry::nettransport_fail>(ctx, TRANSPORT);
    EXPECT_EQ(g_log, (std::vector<std::string>{"close"}));
    for (const u32 p : {7001u, 7002u}) EXPECT_NE(std::find(g_sent_to.begin(), g_sent_to.end(), p), g_sent_to.end()) << p;
    EXPECT_EQ(get(TRANSPORT, nettransport::failed), 1u);
    EXPECT_EQ(get(TRANSPORT, nettransport::in_use), 0u);
    for (u32 i = 0; i < 2; ++i)
        EXPECT_EQ(get(nettransport::channel_at(TRANSPORT, i), netchan::close_reason), netchan::REASON_SEND_ERROR);
    EXPECT_EQ(entry::net_current_transport.get(), 0u);
    EXPECT_EQ(entry::net_connecting.get(), 0u);
    EXPECT_EQ(entry::net_connected.get(), 0u);

    g_log.clear();
    gcall<entry::nettransport_set_broadcast>(ctx, TRANSPORT, 0x101u);
    gcall<entry::nettransport_set_accepting>(ctx, TRANSPORT, 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"broadcast 1"}));
    EXPECT_EQ(get(TRANSPORT, nettransport::accepting), 1u);
}

// Destruction gives every block back to where it came from: the hook or operator delete, and the
// object itself to the hook given to the destroy step, else operator delete.
TEST_F(NetTransport, DestroyFreesEveryBlock) {
    for (const bool hooks : {false, true}) {
        SCOPED_TRACE(hooks);
        g_live.clear();
        g_deleted.clear();
        g_hook_freed.clear();
        g_log.clear();
        g_hook_calls = 0;
        g_hook_fail_at = hooks ? 1 : -1;  // with hooks, one slot stays empty
        const u32 obj = take(nettransport::record_size);
        if (hooks) gcall<entry::nettransport_construct_hooks>(ctx, obj, 3u, alloc_hook, free_hook);
        else gcall<entry::nettransport_construct>(ctx, obj, 3u);
        put_words(entry::inet_transport_vtable,
                  {guest_entry_address(entry::container_object_base_dtor), guest_entry_address(entry::nettransport_delete),
                   0, 0, guest_entry_address(entry::inet_transport_close), 0, guest_entry_address(entry::inet_transport_send), 0});
        set(obj, nettransport::vtable, entry::inet_transport_vtable);
        const u32 ch = gcall<entry::nettransport_connect>(ctx, obj, address(1), 9u, 0u, 0u, 0u);
        ASSERT_NE(ch, 0u);
        if (hooks) gcall<entry::nettransport_destroy_hooks>(ctx, obj, free_hook);
        else gcall<entry::nettransport_destroy>(ctx, obj);
        EXPECT_EQ(g_log, (std::vector<std::string>{"close"}));
        EXPECT_FALSE(g_sent_to.empty());  // the live channel said goodbye
        EXPECT_TRUE(g_live.empty()) << g_live.size() << " blocks left";
        if (hooks) EXPECT_EQ(g_hook_freed.back(), obj);
        else EXPECT_EQ(g_deleted.back(), obj);
    }
}
}  // namespace net_transport_unit_test
