// The network message layer: the pool and its payload buffers, every route on a host and on a
// client, the rate-limited owner diagnostic, the host's filter on what links send, the packed
// header and hostile bundles, and the session's start, end and frame phases. The peer table, the
// send buffers and the transport are the real ones; what the buffers take is read back from their
// packed bytes.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/console/entries.h"
#include "game/flow/level/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/session/host/entries.h"
#include "game/netlayer/platform/entries.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/net/net.h"
#include "runtime/system/sysmodules.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/inet_transport_image.h"
#include "tests/support/free_port.h"
#include "tests/support/stub_table.h"
#include "game/console/console.h"
#include "tests/engine/format_tables.h"
#include "tests/support/console_ring.h"
#include "tests/support/guest_fixture.h"
#include "game/netlayer/channels/entries.h"  // for session_image_words.h
#include "tests/netlayer/session_image_words.h"
#include "tests/netlayer/net_image_data.h"

namespace net_messages_unit_test {
constexpr u32 ARENA = 0x09400000u, ARENA_END = 0x09800000u;
constexpr u32 SCRATCH = 0x09310000u;   // packed bytes, bundles
constexpr u32 HEADER = 0x09320000u;
constexpr u32 EXTERNAL = 0x09330000u;
constexpr u32 RING = 0x09340000u;      // the console's ring of lines
constexpr u32 ALLOC_HOOK = 0x08900100u;  // the game flow's allocation hook, a code address of the test
constexpr u32 GAME_HANDLER = 0x08900140u;  // the game's message handler of the sessions here, ditto
constexpr u32 MAIN_THREAD = 0x04000123u;  // the id the kernel gives the test's thread
constexpr u32 FREE_HOOK = 0x08900180u;     // the game flow's free hook, ditto
constexpr u32 HOST_HANDLER = 0x08900200u;  // the host callback the sessions here are made with, ditto
constexpr u32 LISTEN_FN = 0x089001C0u;     // the message handler of the test's objects, ditto
constexpr u32 LISTENER_VT = 0x09370100u;   // their class table (past the console ring)
constexpr u32 OBJECTS = 0x09370200u;       // the objects, 0x40 bytes each

std::vector<std::string> g_log;
u32 g_next = ARENA;
u32 g_absorb = 0;
std::vector<u32> g_freed;
struct SeenEvent {
    u32 id, bits, word;
} g_event;

std::string fmt(const char* f, u32 a = 0, u32 b = 0, u32 c = 0) {
    char line[128];
    std::snprintf(line, sizeof line, f, a, b, c);
    return line;
}
void note(const std::string& s) { g_log.push_back(s); }
std::vector<std::string> take() {
    std::vector<std::string> out = g_log;
    g_log.clear();
    return out;
}
void bump(CpuContext& c, u32) {
    const u32 n = (c.a0() + 15u) & ~15u;
    if (g_next + n > ARENA_END) {
        c.v0() = 0;
        return;
    }
    c.v0() = g_next;
    g_next += n;
}
// The lines the console's ring took since the last call.
std::vector<std::string> console_lines() { return console_ring_take(); }
u32 pool_in_use() { return get(entry::net_msg_pool_record, netpool::in_use); }
// Whether the game heap holds `block` as handed out and not yet given back.
bool heap_holds(u32 block) {
    const std::vector<u32> live = heap_live_blocks();
    return std::find(live.begin(), live.end(), block) != live.end();
}

class NetLayer : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        net_image_data_stand_in();
        assumed_b_objects_stand_in();  // the replication schedule's budget constants, which no rule finds here
        g_log.clear();
        g_freed.clear();
        g_next = ARENA;
        g_absorb = 0;
        use_real_heap();
        // The real console: its ring of lines outside the heap, the UTF-16 formatter's tables as
        // the image holds them.
        format_tables::put_wide();
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i) wr32(RING + 4 * i, RING + 0x100 + 2 * CONSOLE_RING_UNITS * i);
        entry::console_line_table.set(RING);
        // Image words and constants.
        put_word(entry::peer_slots_word, entry::peer_slot_records);
        put_word(entry::peer_slot_list_word, entry::peer_slot_list_record);
        put_words(entry::net_id_widths, {2, 11, 18, 25});
        entry::net_max_slots.set(32);
        entry::net_tick_period.set(0.25f);
        entry::net_tick_prime_value.set(0.125f);
        entry::net_clock_min_start.set(1.0e30f);
        // The doubles of the layer's unbuilt parts and of the object model.
        // Local deliveries pass the session's real acceptance (the first flow state, no settings
        // pending) and, being of no kind with a handler of its own, reach the game's handler.
        register_double(GAME_HANDLER, [](CpuContext& c, u32) {
            note(fmt("event %u", get(c.a0(), netmsg::kind)));
            g_event = {get(c.a0(), netmsg::id), get(c.a0(), netmsg::bits), rd32(get(c.a0(), netmsg::payload))};
        });
        stand_in(entry::net_state_intake, [](CpuContext& c, u32) {
            note("intake");
            c.v0() = g_absorb;
        });
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        // The object model's deliveries are the real ones. The objects they reach are the test's:
        // a shared object 1001, game object 12 and replicated objects 1001 and 1002, all of a
        // test class whose message handler notes what it gets.
        gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object tables, as the start-up makes them
        id_table_init(ctx, entry::net_replicated_objects, 3);
        guest_fill(LISTENER_VT - 16, 0, 0x40);  // its shared-root offset 0: each object is its own root
        wr32(LISTENER_VT + VT_HANDLE_MESSAGE.bytes, LISTEN_FN);
        register_double(LISTEN_FN, [](CpuContext& c, u32) {
            const u32 self = c.a0(), m = c.a1();
            const u32 id = get(self, oroot::id);
            if (self == OBJECTS) note(fmt("object %u", get(m, netmsg::id)));
            else if (self == OBJECTS + 0x40) note(fmt("game object %u", get(m, netmsg::route)));
            else note(fmt("replica %u at %u", id, get(m, netmsg::route)));
            c.v0() = 1;
        });
        const struct {
            u32 table, id;
            Flavour f;
        } objects[] = {{entry::shared_objects_by_id, 1001, Flavour::shared},
                       {entry::game_objects_by_id, 12, Flavour::game},
                       {entry::net_replicated_objects, 1001, Flavour::shared},
                       {entry::net_replicated_objects, 1002, Flavour::shared}};
        for (u32 i = 0; i < 4; ++i) {
            const u32 o = OBJECTS + 0x40 * i;
            guest_fill(o, 0, 0x40);
            set(o, oroot::vtable, LISTENER_VT);
            set(o, oroot::id, objects[i].id);
            id_table_insert(ctx, objects[i].table, o, objects[i].f);
        }
        // The host callback the sessions are made with notes what the layer hands it.
        register_double(HOST_HANDLER, [](CpuContext& c, u32) { note(fmt("host handler %u", get(c.a0(), netmsg::kind))); });
        gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
    }
    void TearDown() override {
        if (inet_started_) gsyscall<sys::sceNetInetTerm>(ctx);
        gcall<entry::net_transport_file_init>(ctx, 0u, 0xFFFFu);
        GuestFixture::TearDown();
    }

    // A session on the real transport (a networked one starts the inet transport on loopback):
    // slots[i] = the ids of open slot i.
    void session(bool networked, bool host, const std::vector<std::vector<u32>>& slots) {
        if (networked && !inet_started_) inet_transport();
        gcall<entry::net_session_create>(ctx, networked ? 1u : 0u, host ? 1u : 0u,
                                         host ? HOST_HANDLER : 0u, GAME_HANDLER, 1u,
                                         4u, 4u, 0u);
        const u32 list = entry::peer_slot_list_record;
        set(list, peerlist::used, (u32)slots.size());
        for (u32 s = 0; s < slots.size(); ++s) {
            const u32 rec = entry::peer_slot_records + peerslot::record_size * s;
            set(rec, peerslot::capacity, 4u);
            set(rec, peerslot::count, (u32)slots[s].size());
            for (u32 i = 0; i < slots[s].size(); ++i) wr32(peerslot::ids.at(rec) + 4 * i, slots[s][i]);
        }
        entry::net_slots_in_use.set((u32)slots.size());
        read_at_.clear();
        g_log.clear();
    }
    // What the session's real send buffers took since the last look, slot by slot from 0, each
    // slot's unreliable buffer before its reliable one: the packed messages are read back from
    // the buffer's bytes.
    std::vector<std::string> queued() {
        std::vector<std::string> out;
        const u32 table = entry::net_peer_buffers.get();
        if (table == 0) return out;
        for (u32 s = 0; s < get(table, peerbuffers::count); ++s) {
            for (const u32 rel : {0u, 1u}) {
                const u32 b = rd32((rel != 0 ? get(table, peerbuffers::reliable) : get(table, peerbuffers::unreliable)) + 4 * s);
                if (b == 0) continue;
                const u32 data = get(b, peerbuf::data), used = get(b, peerbuf::used);
                u32& at = read_at_[b];
                if (used < at) at = 0;  // flushed since the last look
                while (at < used) {
                    const u32 body = gcall<entry::netmsg_unpack_header>(ctx, data + at, rel, HEADER, used - at);
                    out.push_back(fmt("queue slot %u %u route %u", s, rel, get(HEADER, netheader::route)));
                    at = body + (get(HEADER, netheader::size) & netheader::SIZE_MASK) - data;
                }
            }
        }
        return out;
    }
    // The calls noted in order, then what the send buffers took.
    std::vector<std::string> take_all() {
        std::vector<std::string> out = take();
        for (std::string& q : queued()) out.push_back(std::move(q));
        return out;
    }
    std::map<u32, u32> read_at_;
    // The session transport's real path: the inet socket functions served, the image's inet class
    // table, infrastructure mode, and a port nobody holds (the host binds the bound-port word).
    void inet_transport() {
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        for (const char* n : {"sceNetInetInit", "sceNetInetTerm", "sceNetInetSocket", "sceNetInetBind", "sceNetInetClose",
                              "sceNetInetGetErrno", "sceNetInetGetsockname", "sceNetInetSelect", "sceNetInetRecvfrom",
                              "sceNetInetSendto", "sceNetInetSetsockopt", "sceNetInetInetAddr", "sceNetInetInetNtop"})
            add_stub(rows, "sceNet", n);
        add_stub(rows, "sceRtc", "sceRtcGetCurrentTick");
        add_stub(rows, "sceNetApctl", "sceNetApctlGetInfo");
        add_stub(rows, "ThreadManForUser", "sceKernelGetThreadId");
        install_stubs(rows);
        net_register();
        hle_register_name("sceRtcGetCurrentTick", sceRtcGetCurrentTick);
        // The test runs as the game's main thread: the send buffers pack only what that thread
        // routes, and the platform's start records which thread it is.
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = MAIN_THREAD; });
        hle_resolve_stubs();
        gcall<entry::platform_record_main_thread>(ctx);
        gsyscall<sys::sceNetInetInit>(ctx);
        inet_started_ = true;
        inet_transport_table_put();
        entry::ap_connected.set(1);
        entry::adhoc_state_sema.set(-1);
        entry::net_bound_port.set(free_udp_port());
        entry::net_keep_port.set(1);
    }
    bool inet_started_ = false;
    u32 acquire(u16 kind, u32 size, u16 flags = 0, u32 external = 0) {
        return gcall<entry::netmsg_acquire>(ctx, kind, size, flags, external);
    }
};

// ---- Pool ----------------------------------------------------------------------------------------

TEST_F(NetLayer, PayloadsUseTheStaticBufferOnceAndTheHeapOtherwise) {
    session(false, true, {{1000}});
    const u32 a = acquire(0x8001, 1024), b = acquire(0x8001, 1024);
    EXPECT_EQ(get(a, netmsg::payload), entry::net_payload_buffer);
    EXPECT_NE(get(b, netmsg::payload), entry::net_payload_buffer);
    EXPECT_EQ(get(a, netmsg::bits) & netmsg::BIT_OWNS_PAYLOAD, netmsg::BIT_OWNS_PAYLOAD);
    gcall<entry::netmsg_release>(ctx, a);
    const u32 c = acquire(0x8001, 1025);
    EXPECT_NE(get(c, netmsg::payload), entry::net_payload_buffer) << "1025 bytes never use the static buffer";
    const u32 d = acquire(0x8001, 16);
    EXPECT_EQ(get(d, netmsg::payload), entry::net_payload_buffer) << "the released buffer serves the next one";
    const u32 e = acquire(0x8001, 16, 0, EXTERNAL);
    EXPECT_EQ(get(e, netmsg::payload), EXTERNAL);
    EXPECT_EQ(get(e, netmsg::bits) & netmsg::BIT_OWNS_PAYLOAD, 0u);
    EXPECT_EQ(pool_in_use(), 4u);
    const u32 pb = get(b, netmsg::payload), pc = get(c, netmsg::payload);
    EXPECT_TRUE(heap_holds(pb));
    EXPECT_TRUE(heap_holds(pc));
    const size_t live = heap_live_blocks().size();
    for (u32 m : {b, c, d, e}) gcall<entry::netmsg_release>(ctx, m);
    // The two heap payloads go back to the heap; the static buffer and the external one do not.
    EXPECT_FALSE(heap_holds(pb));
    EXPECT_FALSE(heap_holds(pc));
    EXPECT_EQ(heap_live_blocks().size(), live - 2);
    EXPECT_EQ(entry::net_payload_claim.get(), 0u);
    EXPECT_EQ(pool_in_use(), 0u);
    // The allocation hook of the game flow replaces the heap.
    entry::net_alloc_hook.set(ALLOC_HOOK);
    register_double(ALLOC_HOOK, [](CpuContext& c, u32 e) { note("hook alloc"); bump(c, e); });
    (void)acquire(1, 10), (void)acquire(1, 10);
    EXPECT_EQ(take(), (std::vector<std::string>{"hook alloc"}));
}

TEST_F(NetLayer, AcquireFailsWithoutSessionWhenExhaustedAndWithoutPayloadMemory) {
    EXPECT_EQ(acquire(1, 0), 0u) << "no session";
    session(false, true, {{1000}});
    std::vector<u32> all;
    for (u32 m; (m = acquire(1, 0)) != 0;) all.push_back(m);
    EXPECT_EQ(all.size(), 1000u);
    for (u32 m : all) gcall<entry::netmsg_release>(ctx, m);
    const u32 hold = acquire(1, 8);  // takes the static buffer
    // The game heap halts the game when it runs out, so a payload is refused only by the game
    // flow's allocation hook answering 0.
    entry::net_alloc_hook.set(ALLOC_HOOK);
    register_double(ALLOC_HOOK, [](CpuContext& c, u32) { c.v0() = 0; });
    EXPECT_EQ(acquire(1, 8), 0u);
    EXPECT_EQ(pool_in_use(), 1u) << "the record of a failed payload goes back";
    entry::net_alloc_hook.set(0);
    gcall<entry::netmsg_release>(ctx, hold);
    // A message kept across the session's end: only its payload goes back.
    const u32 kept = acquire(1, 2000);
    const u32 payload = get(kept, netmsg::payload);
    ASSERT_TRUE(heap_holds(payload));
    gcall<entry::net_session_destroy>(ctx);
    EXPECT_EQ(acquire(1, 0), 0u);
    const size_t live = heap_live_blocks().size();
    gcall<entry::netmsg_release>(ctx, kept);
    EXPECT_FALSE(heap_holds(payload));
    EXPECT_EQ(heap_live_blocks().size(), live - 1);
    EXPECT_EQ(get(entry::net_msg_pool_record, netpool::free_head), get(entry::net_msg_pool_record, netpool::storage));
}

TEST_F(NetLayer, CloneSendKeepsIdAndReliabilityUnlessGiven) {
    session(false, true, {{1000}});
    const u32 src = acquire(0x8002, 4);
    set(src, netmsg::id, 55u);
    set(src, netmsg::bits, get(src, netmsg::bits) | netmsg::BIT_RELIABLE);
    wr32(get(src, netmsg::payload), 0xA1B2C3D4u);
    gcall<entry::netmsg_clone_send>(ctx, src, netmsg::ROUTE_LOCAL, netmsg::ID_NONE, 0u);
    EXPECT_EQ(g_event.id, 55u);
    EXPECT_EQ(g_event.bits & 3u, 3u) << "reliable kept, clone bit set";
    EXPECT_EQ(g_event.word, 0xA1B2C3D4u);
    gcall<entry::netmsg_clone_send>(ctx, src, netmsg::ROUTE_LOCAL, 7u, 2u);
    EXPECT_EQ(g_event.id, 7u);
    EXPECT_EQ(g_event.bits & 1u, 0u) << "reliable byte 2: bit 0 := 2 & 1";
    EXPECT_EQ(pool_in_use(), 1u) << "the copies are released, the source stays";
}

// ---- Routes --------------------------------------------------------------------------------------
struct RouteCase {
    u32 route;
    std::vector<std::string> host, client;
};

TEST_F(NetLayer, EveryRouteOnHostAndClient) {
    const std::string H = "host handler 32769", E = "event 32769", I = "intake";
    const std::string Q0 = "queue slot 0 0 route ", Q1 = "queue slot 1 0 route ", Q2 = "queue slot 2 0 route ";
    // The replicated objects 1001 and 1002; a broadcast to the others passes over the sender 1001.
    const std::string R1 = "replica 1001 at ", R2 = "replica 1002 at ";
    const std::vector<RouteCase> cases = {
        {0, {H}, {I, Q0 + "0"}},
        {1, {E}, {E}},
        {2, {"object 1001", I, Q1 + "2", Q2 + "2"}, {"object 1001"}},
        {3, {Q1 + "4"}, {I, Q0 + "3"}},
        {4, {"replica 1001 at 1001"}, {"replica 1001 at 1001"}},
        {5, {R1 + "5", R2 + "5", I, Q1 + "5", Q2 + "5"}, {R1 + "5", R2 + "5"}},
        {6, {R2 + "6", I, Q1 + "6", Q2 + "6"}, {R2 + "6"}},
        {7, {H, E, Q1 + "1", Q2 + "1"}, {E}},
        {8, {E, Q1 + "1", Q2 + "1"}, {E}},
        {9, {Q1 + "1", Q2 + "1"}, {}},
        {10, {E, Q2 + "1"}, {E}},
        {11, {Q1 + "1"}, {}},
        {12, {"game object 12"}, {I, Q0 + "12"}},
    };
    for (bool host : {true, false}) {
        if (host) session(true, true, {{1000}, {1001}, {1002}});
        else session(true, false, {{1005}});
        for (const RouteCase& rc : cases) {
            const u32 m = acquire(0x8001, 0);
            set(m, netmsg::route, rc.route);
            set(m, netmsg::id, 1001u);
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
            EXPECT_EQ(take_all(), host ? rc.host : rc.client) << (host ? "host" : "client") << " route " << rc.route;
            EXPECT_EQ(pool_in_use(), 0u) << "released exactly once, route " << rc.route;
        }
        gcall<entry::net_session_destroy>(ctx);
    }
}

TEST_F(NetLayer, AbsorbedStatesAndReliableMessagesSkipTheIntake) {
    session(true, true, {{1000}, {1001}});
    g_absorb = 1;
    const u32 m = acquire(0x8001, 0);
    set(m, netmsg::route, netmsg::ROUTE_ALL_OBJECTS);
    gcall<entry::netmsg_dispatch>(ctx, m, 0u, 0u);
    EXPECT_EQ(take_all(), (std::vector<std::string>{"replica 1001 at 5", "replica 1002 at 5", "intake"}));
    set(m, netmsg::bits, netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 0u, 0u);
    EXPECT_EQ(take_all(), (std::vector<std::string>{"replica 1001 at 5", "replica 1002 at 5", "queue slot 1 1 route 5"}));
    EXPECT_EQ(pool_in_use(), 1u) << "without the release byte the caller keeps it";
}

TEST_F(NetLayer, OwnerDiagnosticAtMostOncePerFiveMinutesAcrossAClockWrap) {
    session(true, true, {{1000}, {}, {1002, 1003}});
    const auto send = [&](u32 now) {
        entry::unit_count.set(now);
        const u32 m = acquire(1, 0);
        set(m, netmsg::route, netmsg::ROUTE_OWNER_MACHINE);
        set(m, netmsg::id, 4242u);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 0u);
        EXPECT_EQ(take_all(), std::vector<std::string>{});
        return console_lines();
    };
    EXPECT_EQ(send(300000).size(), 0u) << "exactly five minutes is not more";
    EXPECT_EQ(send(300001), (std::vector<std::string>{"net: no machine owns id 4242 (3 slots in use)", "net:   slot 2: first id 1002",
                                                      "net:   slot 0: first id 1000", "net: end of slots"}))
        << "heading, slots 2 and 0, closing line";
    EXPECT_EQ(send(600001).size(), 0u);
    entry::net_last_diagnostic.set(0xFFFFFF00u);
    EXPECT_EQ(send(0x100u).size(), 0u) << "after the wrap only 0x200 ms have passed";
    EXPECT_EQ(send(0xFFFFFF00u + 300001u).size(), 4u);
    EXPECT_EQ(pool_in_use(), 0u);
}

TEST_F(NetLayer, LeaveAnnouncementAndJoinListRefusal) {
    session(true, true, {{1000}});
    wr32(entry::peer_slot_records + 24 + 4, 2);
    put_words(entry::peer_slot_records + 24 + 8, {1007, 1008});
    register_double(HOST_HANDLER, [](CpuContext& c, u32) {
        note(fmt("removed %u reason %u", rd32(get(c.a0(), netmsg::payload)), rd32(get(c.a0(), netmsg::payload) + 4)));
    });
    gcall<entry::net_player_leave_announce>(ctx, entry::peer_slot_records + 24);
    EXPECT_EQ(take(), (std::vector<std::string>{"removed 1007 reason 3", "removed 1008 reason 3"}));
    EXPECT_EQ(pool_in_use(), 0u);
    // A state batch is refused to a player still in the join list.
    // Its node is the game heap's, as the list's own are: the layer's end frees it.
    const u32 node = gcall<entry::cxx_operator_new>(ctx, 12u);
    put_words(node, {0, 0, 1007});
    put_word(entry::net_join_list, node);
    const u32 m = acquire(netmsg::KIND_STATE_BATCH, 0);
    EXPECT_EQ(gcall<entry::net_player_may_receive>(ctx, m, 1007u), 0u);
    EXPECT_EQ(gcall<entry::net_player_may_receive>(ctx, m, 1008u), 1u);
    set(m, netmsg::kind, u16{0x8001});
    EXPECT_EQ(gcall<entry::net_player_may_receive>(ctx, m, 1007u), 1u);
}

// ---- Incoming queue ------------------------------------------------------------------------------

TEST_F(NetLayer, HostDeliversWhatLinksSendOnlyOnClientRoutes) {
    session(true, true, {{1000}, {1001}});
    const auto arrive = [&](u32 route, u32 from_link) {
        const u32 m = acquire(0x8001, 0);
        set(m, netmsg::route, route);
        set(m, netmsg::id, 1001u);
        set(m, netmsg::spare, from_link);
        gcall<entry::net_incoming_enqueue>(ctx, m);
    };
    arrive(netmsg::ROUTE_ALL, 2);
    arrive(netmsg::ROUTE_HOST, 2);
    arrive(netmsg::ROUTE_LOCAL, 2);
    arrive(netmsg::ROUTE_ALL, netmsg::SOURCE_LOCAL);
    gcall<entry::net_frame_update>(ctx);
    EXPECT_EQ(take_all(), (std::vector<std::string>{"host handler 32769", "event 32769", "queue slot 1 0 route 1"}));
    EXPECT_EQ(entry::net_queue_head.get(), 0u);
    EXPECT_EQ(entry::net_queue_tail.get(), 0u);
    EXPECT_EQ(pool_in_use(), 0u);
}

// ---- Packed header -------------------------------------------------------------------------------
struct HeaderCase {
    u16 kind, flags;
    u32 route, id, size, packed;
};

TEST_F(NetLayer, PackedHeaderCasesAndCodes) {
    session(false, true, {{1000}});
    const std::vector<HeaderCase> cases = {
        {5, 0, 999, 999, 0, 6},         // 47 bits
        {0x8000, 0, 999, 999, 0, 6},    {159, 0, 999, 999, 0, 6},
        {7, 0x8001, 999, 999, 0, 7},    {7, 83, 3, 999, 0, 8},      // 47 + 8 + 4 = 59
        {7, 0, 4, 2047, 1, 11 + 1},     // 47 + 13 + 13 + 11 = 84 bits
        {7, 0, 262144, 999, 0, 10},     // 47 + 27 = 74
        {0x835F, 0xAB + 0x8000, 262143, 2048, 3, 14 + 3},  // 47 + 8 + 20 + 20 + 11 = 106
    };
    for (const HeaderCase& hc : cases) {
        const u32 m = acquire(hc.kind, hc.size, hc.flags);
        set(m, netmsg::route, hc.route);
        set(m, netmsg::id, hc.id);
        set(m, netmsg::time, 0x3FC00000u);
        for (u32 i = 0; i < hc.size; ++i) wr8(get(m, netmsg::payload) + i, (u8)(0xE0 + i));
        EXPECT_EQ(gcall<entry::netmsg_packed_size>(ctx, hc.flags, hc.route, hc.id, hc.size), hc.packed);
        EXPECT_EQ(gcall<entry::netmsg_pack>(ctx, SCRATCH, hc.packed - 1, m), 0u) << "one byte short";
        EXPECT_EQ(gcall<entry::netmsg_pack>(ctx, SCRATCH, hc.packed, m), hc.packed);
        const u32 body = gcall<entry::netmsg_unpack_header>(ctx, SCRATCH, 1u, HEADER, hc.packed);
        EXPECT_EQ(body, SCRATCH + hc.packed - hc.size);
        EXPECT_EQ(get(HEADER, netheader::kind), hc.kind);
        EXPECT_EQ(get(HEADER, netheader::flags), hc.flags);
        EXPECT_EQ(get(HEADER, netheader::route), hc.route);
        EXPECT_EQ(get(HEADER, netheader::id), hc.id);
        EXPECT_EQ(get(HEADER, netheader::time), 0x3FC00000u);
        EXPECT_EQ(get(HEADER, netheader::size), hc.size | netheader::CHANNEL_BIT) << "the channel flag is bit 31 only";
        for (u32 i = 0; i < hc.size; ++i) EXPECT_EQ(rd8(body + i), 0xE0 + i);
        gcall<entry::netmsg_release>(ctx, m);
    }
    // Kind 0x8000 is code 160, flags 0x8001 code 85.
    const u32 m = acquire(0x8000, 0, 0x8001);
    gcall<entry::netmsg_pack>(ctx, SCRATCH, 16u, m);
    EXPECT_EQ((rd8(SCRATCH) << 2) | (rd8(SCRATCH + 1) >> 6), 160u);
    EXPECT_EQ(((rd8(SCRATCH + 1) & 0x1Fu) << 3) | (rd8(SCRATCH + 2) >> 5), 85u);
    const u32 ids[] = {3, 4, 2047, 2048, 262143, 262144};
    const u32 classes[] = {0, 1, 1, 2, 2, 3};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(gcall<entry::net_id_size_class>(ctx, ids[i]), classes[i]) << ids[i];
}

TEST_F(NetLayer, PackedHeaderRandomRoundTrips) {
    session(false, true, {{1000}});
    u32 seed = 12345;
    const auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
    const u32 class_top[] = {4, 2048, 262144, 1u << 25};
    for (int n = 0; n < 300; ++n) {
        const u16 kind = (u16)(rnd() % 2 ? rnd() % 160 : 0x8000 + rnd() % 0x360);
        const u16 flags = (u16)(rnd() % 3 == 0 ? 0 : rnd() % 2 ? 1 + rnd() % 83 : 0x8000 + rnd() % 0xAC);
        const auto some_id = [&] { return rnd() % 4 == 0 ? 999u : rnd() % class_top[rnd() % 4]; };
        const u32 route = some_id(), id = some_id(), size = rnd() % 40, time = rnd();
        const u32 m = acquire(kind, size, flags);
        set(m, netmsg::route, route);
        set(m, netmsg::id, id);
        set(m, netmsg::time, time);
        const u32 len = gcall<entry::netmsg_pack>(ctx, SCRATCH, 64u, m);
        ASSERT_EQ(len, gcall<entry::netmsg_packed_size>(ctx, flags, route, id, size));
        gcall<entry::netmsg_unpack_header>(ctx, SCRATCH, 0u, HEADER, len);
        ASSERT_EQ(get(HEADER, netheader::kind), kind);
        ASSERT_EQ(get(HEADER, netheader::flags), flags);
        ASSERT_EQ(get(HEADER, netheader::route), route);
        ASSERT_EQ(get(HEADER, netheader::id), id);
        ASSERT_EQ(get(HEADER, netheader::time), time);
        ASSERT_EQ(get(HEADER, netheader::size), size);
        gcall<entry::netmsg_release>(ctx, m);
    }
}

// Hostile bundles: each ends after the good sub-messages; the bytes right behind the bundle
// hold a valid packed message that must never be read.
TEST_F(NetLayer, HostileBundlesStopAtTheirEnd) {
    session(true, false, {{1005}});
    const auto packed = [&](u32 at, u16 kind, u32 size) {
        const u32 m = acquire(kind, size);
        set(m, netmsg::route, 1u);
        const u32 n = gcall<entry::netmsg_pack>(ctx, at, 64u, m);
        gcall<entry::netmsg_release>(ctx, m);
        return n;
    };
    struct Case {
        const char* what;
        u32 queued;
    };
    for (const Case& c : {Case{"size past the end", 1}, Case{"nested bundle", 1}, Case{"3 bytes left", 1}, Case{"well formed", 2}}) {
        const std::string what = c.what;
        u32 len = packed(SCRATCH, 0x8001, 4);
        if (what == "size past the end") {
            len += packed(SCRATCH + len, 0x8002, 20) - 10;  // the payload is cut by 10 bytes
        } else if (what == "nested bundle") {
            len += packed(SCRATCH + len, netmsg::KIND_BUNDLE, 6);
        } else if (what == "3 bytes left") {
            packed(SCRATCH + len, 0x8002, 0);
            len += 3;
        } else {
            len += packed(SCRATCH + len, 0x8002, 0);
        }
        packed(SCRATCH + len, 0x8003, 0);  // bait behind the end
        const u32 bundle = acquire(netmsg::KIND_BUNDLE, len, 0, SCRATCH);
        gcall<entry::net_incoming_enqueue>(ctx, bundle);
        u32 count = 0;
        for (u32 n = entry::net_queue_head.get(); n != 0; n = get(n, netqnode::next)) {
            ++count;
            EXPECT_NE(get(get(n, netqnode::message), netmsg::kind), 0x8003) << what;
        }
        EXPECT_EQ(count, c.queued) << what;
        EXPECT_EQ(pool_in_use(), c.queued) << what << ": the bundle is released";
        gcall<entry::net_frame_update>(ctx);
        EXPECT_EQ(pool_in_use(), 0u);
        g_log.clear();
    }
}

// A peer that sends malformed bundles as fast as it can: 10,000 of them over ten seconds (the
// limits' clock driven by hand) write a few lines per kind, not one per bundle.
u64 g_flood_ms = 0;
TEST_F(NetLayer, AFloodOfMalformedBundlesWritesAFewLines) {
    session(true, false, {{1005}});
    log_capture_clear();  // the transport's start lines: the count below is the flood's
    log_limit_set_clock([]() -> unsigned long long { return g_flood_ms; });
    const u32 cut = [&] {
        const u32 m = acquire(0x8002, 20);
        set(m, netmsg::route, 1u);
        const u32 n = gcall<entry::netmsg_pack>(ctx, SCRATCH, 64u, m);
        gcall<entry::netmsg_release>(ctx, m);
        return n - 10;  // its payload cut by 10 bytes
    }();
    const u32 nested = [&] {
        const u32 m = acquire(netmsg::KIND_BUNDLE, 6);
        const u32 n = gcall<entry::netmsg_pack>(ctx, SCRATCH + 0x100, 64u, m);
        gcall<entry::netmsg_release>(ctx, m);
        return n;
    }();
    for (u32 i = 0; i < 10000; ++i, ++g_flood_ms) {
        const u32 bundle = i % 2 == 0 ? acquire(netmsg::KIND_BUNDLE, cut, 0, SCRATCH)
                                      : acquire(netmsg::KIND_BUNDLE, nested, 0, SCRATCH + 0x100);
        gcall<entry::net_incoming_enqueue>(ctx, bundle);
    }
    log_limit_set_clock(nullptr);
    EXPECT_EQ(pool_in_use(), 0u) << "every bundle dropped and released";
    u32 cut_lines = 0, nested_lines = 0, counted = 0;
    for (const std::string& l : log_lines()) {
        if (l.find("net: bundle of") == 0) ++cut_lines;
        if (l.find("net: bundle inside a bundle") == 0) ++nested_lines;
        const std::size_t at = l.find(" (");
        if (at != std::string::npos && l.find(" more like it left out)") != std::string::npos)
            counted += (u32)std::stoul(l.substr(at + 2));
    }
    // Per kind: the first five, then one for each second of the flood.
    EXPECT_EQ(cut_lines, LOG_LIMIT_BURST + 9);
    EXPECT_EQ(nested_lines, LOG_LIMIT_BURST + 9);
    EXPECT_LE(log_lines().size(), 40u);
    EXPECT_GT(counted, 8000u) << "the lines say how many were left out";
    EXPECT_LT(counted + cut_lines + nested_lines, 10000u + 1) << "never counted twice";
}

// ---- Session -------------------------------------------------------------------------------------

TEST_F(NetLayer, DedicatedServerGetsAnExtraSlotAndNoLocalId) {
    inet_transport();
    struct Case {
        u32 players, slots, max_slots, local, want_slots, want_max;
    };
    for (const Case& c : {Case{16, 16, 32, 0, 17, 16}, Case{4, 4, 32, 1, 4, 4}, Case{100, 40, 64, 0, 17, 68}, Case{8, 8, 6, 1, 6, 8}}) {
        entry::net_max_slots.set(c.max_slots);
        gcall<entry::net_session_create>(ctx, 1u, 1u, HOST_HANDLER,
                                         guest_entry_address(entry::session_message_handle), c.local, c.players, c.slots, 0u);
        EXPECT_EQ(entry::net_slot_count.get(), c.want_slots);
        EXPECT_EQ(get(entry::peer_slot_list_record, peerlist::capacity), c.want_slots);
        EXPECT_EQ(entry::online_report_word.get(), c.want_max);
        EXPECT_EQ(gcall<entry::net_local_id>(ctx), c.local == 0 ? 999u : 1000u);
        EXPECT_EQ(entry::net_connected.get(), 1u);
        EXPECT_NE(entry::net_id_recycle.get(), 0u);
        // The real transport start: a link record per slot and a transport of its own.
        EXPECT_EQ(entry::net_link_count.get(), c.want_slots);
        EXPECT_NE(entry::net_link_records_word.get(), 0u);
        EXPECT_NE(entry::net_current_transport.get(), 0u);
        gcall<entry::net_session_destroy>(ctx);
        EXPECT_EQ(entry::net_msg_pool.get(), 0u);
        EXPECT_EQ(entry::net_link_records_word.get(), 0u);
        EXPECT_EQ(entry::net_current_transport.get(), 0u) << "the transport the start made goes with the session";
    }
}

TEST_F(NetLayer, LocalSessionNeverTouchesTheTransportAndKeepsTheTick) {
    // The real transport, send buffers and object pass. No inet function is served here: a
    // local session that reached the transport would stop the test at the first one.
    const u32 schedule = entry::replication_schedule;
    gcall<entry::net_session_create>(ctx, 0u, 1u, HOST_HANDLER,
                                     guest_entry_address(entry::session_message_handle), 2u, 2u, 1u, 0u);
    EXPECT_EQ(entry::net_slot_count.get(), 1u);
    const u32 slot0 = entry::peer_slot_records;
    EXPECT_EQ(get(slot0, peerslot::count), 2u);
    EXPECT_EQ(peerslot::id_at(slot0, 1), 1001u);
    EXPECT_EQ(rd32(entry::net_player_ids + 4), 1001u);
    EXPECT_EQ(entry::net_player_array_word.get(), entry::net_player_ids);
    EXPECT_EQ(entry::net_peer_buffers.get(), 0u) << "no send buffers";
    entry::frame_time.set(0.125f);
    gcall<entry::net_frame_update>(ctx);
    EXPECT_EQ(entry::net_leave_byte.get(), 0u);
    // Between ticks the object pass takes one step of the schedule: the empty schedule's step
    // runs to its last bucket and stays there.
    gcall<entry::net_session_leave>(ctx);
    EXPECT_EQ(get(schedule, idset::bucket_cursor), 32u) << "a step of the object pass";
    gcall<entry::net_frame_update>(ctx);
    EXPECT_EQ(entry::net_leave_byte.get(), 1u) << "0.25 s reached the tick period";
    // At the tick the pass is a full one, which rewinds the schedule's cursors.
    gcall<entry::net_session_leave>(ctx);
    EXPECT_EQ(get(schedule, idset::bucket_cursor), 0u) << "the full object pass at the tick";
    EXPECT_EQ(get(schedule, idset::budget), 0);
    EXPECT_EQ(entry::net_leave_byte.get(), 0u);
    EXPECT_EQ(entry::net_current_transport.get(), 0u) << "no transport was made";
    EXPECT_EQ(entry::net_link_records_word.get(), 0u);
    EXPECT_EQ(entry::net_link_count.get(), 0u);
    EXPECT_EQ(entry::net_peer_buffers.get(), 0u);
    EXPECT_EQ(take_all(), std::vector<std::string>{});
    EXPECT_EQ(entry::net_tick_timer.get(), 0.0f);
    gcall<entry::net_id_reset>(ctx);
    EXPECT_EQ(entry::net_next_local_id.get(), 1000u);
}

TEST_F(NetLayer, QueueIsDrainedAtTheEndAndNeverDelivered) {
    // The game flow's hooks give the layer its memory, so the frees come in the order the end
    // makes them: the queued payload goes back before any block of the send buffers.
    entry::net_alloc_hook.set(ALLOC_HOOK);
    entry::net_free_hook.set(FREE_HOOK);
    register_double(ALLOC_HOOK, [](CpuContext& c, u32 e) { bump(c, e); });
    register_double(FREE_HOOK, [](CpuContext& c, u32) { g_freed.push_back(c.a0()); });
    session(true, true, {{1000}});
    const u32 table = entry::net_peer_buffers.get();
    ASSERT_NE(table, 0u);
    std::vector<u32> buffer_blocks = {table, get(table, peerbuffers::unreliable), get(table, peerbuffers::reliable)};
    for (u32 s = 0; s < get(table, peerbuffers::count); ++s)
        for (const u32 array : {get(table, peerbuffers::unreliable), get(table, peerbuffers::reliable)}) {
            buffer_blocks.push_back(rd32(array + 4 * s));
            buffer_blocks.push_back(get(rd32(array + 4 * s), peerbuf::data));
        }
    const u32 m = acquire(0x8001, 2000);
    set(m, netmsg::route, netmsg::ROUTE_HOST);
    const u32 payload = get(m, netmsg::payload);
    ASSERT_NE(payload, entry::net_payload_buffer);
    gcall<entry::net_incoming_enqueue>(ctx, m);
    g_freed.clear();
    gcall<entry::net_session_destroy>(ctx);
    const auto at = [&](u32 block) { return std::find(g_freed.begin(), g_freed.end(), block) - g_freed.begin(); };
    ASSERT_EQ(std::count(g_freed.begin(), g_freed.end(), payload), 1) << "the queued payload goes back once";
    for (const u32 b : buffer_blocks) {
        ASSERT_EQ(std::count(g_freed.begin(), g_freed.end(), b), 1) << std::hex << b;
        EXPECT_GT(at(b), at(payload)) << "a send buffer block went back before the queue was drained";
    }
    EXPECT_EQ(take_all(), std::vector<std::string>{}) << "nothing delivered";
    EXPECT_EQ(pool_in_use(), 0u);
    EXPECT_EQ(entry::net_queue_head.get(), 0u);
    EXPECT_EQ(entry::net_peer_buffers.get(), 0u);
    EXPECT_EQ(entry::net_host_handler.get(), 0u);
    session(true, true, {{1000}});
    gcall<entry::net_frame_update>(ctx);
    EXPECT_EQ(take_all(), std::vector<std::string>{});
}

TEST_F(NetLayer, ReliableStampsStopCountingOnceTheClockIsSynced) {
    for (u32 synced : {0u, 1u}) {
        session(true, false, {{1005}});
        // The frame clock's state: locked to the host's clock or not, no samples taken yet.
        entry::sync_locked.set((u8)synced);
        entry::sync_sample_index.set(0u);
        entry::lock_sample_count.set(0u);
        const float stamps[] = {4.0f, 1.0f, 5.0f};
        for (u32 i = 0; i < 3; ++i) {
            const u32 m = acquire(0x8001, 0);
            set(m, netmsg::route, netmsg::ROUTE_LOCAL);
            wrf(netmsg::time.at(m), stamps[i]);
            if (i == 1) set(m, netmsg::bits, netmsg::BIT_RELIABLE);
            gcall<entry::net_incoming_enqueue>(ctx, m);
        }
        gcall<entry::net_frame_update>(ctx);
        // One sample: a synced clock takes the first stamp; otherwise only the reliable one counts.
        if (synced != 0) {
            EXPECT_EQ(entry::sync_sample_index.get(), 1u);
            EXPECT_EQ(rdf(entry::sync_samples), 4.0f);
        } else {
            EXPECT_EQ(entry::lock_sample_count.get(), 1u);
            EXPECT_EQ(rdf(entry::lock_samples), 1.0f);
        }
        gcall<entry::net_session_destroy>(ctx);
    }
}

TEST_F(NetLayer, WaitingClientLeavesOnLinkLoss) {
    // The frame clock runs for real: its image words, its start, and the one thread it yields to.
    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    for (const char* n : {"sceKernelGetSystemTimeLow", "sceKernelRotateThreadReadyQueue"}) add_stub(rows, "ThreadManForUser", n);
    install_stubs(rows);
    hle_register_name("sceKernelRotateThreadReadyQueue", [](CpuContext& c) { c.v0() = 0; });
    // The system timer (microseconds): 5 ms pass between two reads.
    static u32 s_timer_us;
    s_timer_us = 0;
    hle_register_name("sceKernelGetSystemTimeLow", [](CpuContext& c) { c.v0() = s_timer_us += 5000; });
    hle_resolve_stubs();
    frame_clock_image_words_put();
    gcall<entry::clock_init>(ctx);
    // The host never answers. With the channels' timeout on (20 ms), the client's channel to it
    // times out while the client waits for its id: the link is gone, and so is the wait.
    gcall<entry::net_timeout_enabled_set>(ctx, 1u);
    gcall<entry::net_timeout_ms_set>(ctx, 20u);
    session(true, false, {{1005}});
    EXPECT_EQ(entry::net_connecting.get(), 1u);
    EXPECT_EQ(gcall<entry::net_session_pending>(ctx), 1u);
    u32 frames = entry::frame_count.get();
    gcall<entry::net_clock_resync>(ctx);
    EXPECT_GT(entry::frame_count.get(), frames) << "the client pumped frames while it waited";
    EXPECT_TRUE(log_contains("link to the host lost before a player id arrived"));
    EXPECT_EQ(entry::net_connecting.get(), 0u);
    EXPECT_EQ(entry::net_connected.get(), 0u);
    EXPECT_EQ(entry::net_leave_flag.get(), 1u);
    EXPECT_EQ(entry::net_leave_byte.get(), 1u) << "the first send phase is a tick";
    EXPECT_EQ(gcall<entry::net_session_pending>(ctx), 1u) << "the level begins without an id";
    // A connection failure ends the wait too, and an id ends it at once: no frame runs.
    entry::net_connecting.set(1);
    entry::net_step_word.set(5);
    frames = entry::frame_count.get();
    gcall<entry::net_clock_resync>(ctx);
    EXPECT_EQ(entry::frame_count.get(), frames);
    entry::net_step_word.set(0);
    entry::net_client_has_id.set(1);
    gcall<entry::net_clock_resync>(ctx);
    EXPECT_EQ(entry::frame_count.get(), frames);
    EXPECT_EQ(gcall<entry::net_session_pending>(ctx), 0u);
    gcall<entry::net_session_destroy>(ctx);
}
}  // namespace net_messages_unit_test
