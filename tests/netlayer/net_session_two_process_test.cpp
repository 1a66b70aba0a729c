// A network session held by two processes over loopback, each with its own guest memory and game
// heap: the parent hosts, a forked child joins. Both start their session with net_session_create on
// the inet transport the platform layer makes, after the program's own start-up step (the image's
// class-table words bound, the static initialisers run by the start-up code) and the game main's
// steps before a session (the frame clock started, the layer's default flags word set); every frame
// is the session's receive and send phase, closed by the frame clock's update. The client joins
// (probe, challenge, request, accept), a reliable message goes each way (the client's first
// datagram carrying it is lost on purpose and resent by the channel), the host's object reaches
// the client through the replication (its batches pass the client's game events' dispatcher on
// the image's case code the tests load), and the client's end of the session closes its channel
// on the host, which frees the player's slot. Neither heap keeps a block the session took.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "tests/support/case_tables_image.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/assumed_a_image_data.h"
#include "tests/support/replicated_statics_image_data.h"
#include "tests/support/assumed_c_image_data.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/session/host/entries.h"
#include "game/session/host/player_slots.h"
#include "game/session/online/entries.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/modules.h"
#include "runtime/net/net.h"
#include "tests/netlayer/loopback_transport.h"
#include "tests/session/player_texts.h"
#include "tests/support/fresh_child.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"
#include "tests/netlayer/session_image_words.h"
#include "tests/netlayer/net_image_data.h"
#include "game/console/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/console/input/entries.h"

namespace netlayer_net_session_two_process_test {
namespace {
constexpr u32 MAIN_THREAD = 0x4D41u;
// Where the image's own entries of the inet class's eight methods would sit: stand-in code
// addresses of the image, for the words of its class table.
constexpr u32 IMAGE_INET_METHODS = 0x08BB1000u;
constexpr u32 SCRATCH = 0x09310000u;  // the join address text
// The test's replicated class: its registry B record and its handler of typed messages.
constexpr u32 CLASS_RECORD = 0x09318000u, CLASS_HANDLER = 0x09319000u;
constexpr u16 KIND_STAT_COUNT = 0x8020;  // the session's statistics count: 7 counts counter 16
constexpr u16 KIND_PLAYER_TEAM = 0x80AB, KIND_PLAYER_TEAM_LATER = 0x80AC;  // a player's team, and the
                                                                          // host's "later" answer
constexpr u32 STAT_SEVEN_AT = 116 + 4 * 16;  // that counter in the save record
constexpr u32 STATE_KIND = 109, STATE_TYPE = 7;  // the replicated class of the test's object
constexpr u32 OBJECT_ID = 1003;  // the host's object: an id past its players'
constexpr u32 CLIENT_MARK = 0xC0DE5EEDu;  // the client's reliable message carries this word
constexpr u64 STEP_LIMIT_US = 10000000;   // each step of the session gets ten seconds

// What reached the client's objects through the replication (the test class's handler).
struct Got {
    u32 kind, flags, id;
    std::vector<u32> words;
    bool operator==(const Got&) const = default;
};
std::vector<Got> g_got;

bool g_dropped = false;
// Loses the first datagram that carries the client's message.
bool drop_marked(const u8* d, u32 n) {
    if (g_dropped) return false;
    u8 mark[4];
    std::memcpy(mark, &CLIENT_MARK, 4);
    for (u32 i = 0; i + 4 <= n; ++i)
        if (std::memcmp(d + i, mark, 4) == 0) return g_dropped = true;
    return false;
}

// The host's send: notes whether its answer to the client's team message went out (the only
// reliable message of its tick, so a datagram of its own: the kind follows the channel header).
bool g_replied = false;
bool note_reply(const u8* d, u32 n) {
    if (n >= 6 && (d[4] | d[5] << 8) == KIND_PLAYER_TEAM_LATER) g_replied = true;
    return false;
}

u16 free_port() {
    const loopback_transport::Socket s;
    return s.port;
}

class NetSessionTwoProcess : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The network layer's data that stays the image's and that no rule finds on a test's image
        // (the stale-probe silence, the report's key names, the replication's constants): stood
        // in. The channels' reserved numbers are not: without the image's table none is reserved,
        // as in a real run.
        net_image_data_stand_in();
        case_tables_image_load();  // the image's own case code: the session's messages go through the game events' dispatcher
        use_real_heap();
        // The system functions the session and the static initialisers call: the inet library,
        // the main thread's id, the clocks, the yield, and the kernel's own synchronisation objects.
        static const char* const more[] = {
            "sceNetInetInit",        "sceNetInetTerm",        "sceNetInetSocket",        "sceNetInetBind",
            "sceNetInetClose",       "sceNetInetGetErrno",    "sceNetInetGetsockname",   "sceNetInetSelect",
            "sceNetInetRecvfrom",    "sceNetInetSendto",      "sceNetInetSetsockopt",    "sceNetInetInetAddr",
            "sceNetInetInetNtop",    "sceNetApctlGetInfo",    "sceKernelGetThreadId",    "sceRtcGetCurrentTick",
            "sceKernelCreateSema",   "sceKernelDeleteSema",   "sceKernelSignalSema",     "sceKernelWaitSema",
            "sceKernelWaitSemaCB",   "sceKernelPollSema",     "sceKernelCreateEventFlag", "sceKernelDeleteEventFlag",
            "sceKernelSetEventFlag", "sceKernelClearEventFlag", "sceKernelWaitEventFlag", "sceKernelWaitEventFlagCB",
            "sceKernelPollEventFlag", "sceKernelCreateCallback", "sceKernelDeleteCallback", "sceKernelFreeFpl",
            "sceKernelGetSystemTimeLow", "sceKernelRotateThreadReadyQueue"};
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        for (const char* n : more)
            if (hle_stub_index_by_nid(psp_nid(n)) < 0) add_stub(rows, "TwoProcessSession", n);
        install_stubs(rows);
        net_register();
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = MAIN_THREAD; });
        // The system timer the frame clock reads (microseconds), and its yield once a frame, which
        // has no other thread to hand over to here.
        hle_register_name("sceKernelGetSystemTimeLow", [](CpuContext& c) { c.v0() = (u32)host_clock_us(); });
        hle_register_name("sceKernelRotateThreadReadyQueue", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            wr32(c.a0(), 0u);
            wr32(c.a0() + 4, 0u);
            c.v0() = 0;
        });
        hle_resolve_stubs();
        gsyscall<sys::sceNetInetInit>(ctx);

        // The image's inet class table: the image's own entries of the eight methods (stand-in
        // code addresses, the entries are not known), which the start-up step binds to ours.
        u32 methods[8];
        for (u32 i = 0; i < 8; ++i) {
            methods[i] = IMAGE_INET_METHODS + 8 * i;
            ASSERT_EQ(dispatch_lookup(methods[i]), nullptr) << "a code address of its own";
        }
        image_table_put(entry::inet_transport_vtable, methods, 8);
        for (u32 i = 0; i < 8; ++i) ASSERT_NE(dispatch_lookup(methods[i]), nullptr) << i;
        session_layer_image_words_put(ctx);
        // Infrastructure mode: the access point reports an address, and the platform's handler,
        // called as the system's callback calls it, notes the connection; the transport factory
        // then makes inet transports.
        gcall<entry::netplat_apctl_handler>(ctx, 3u, 4u, 0u, 0u);
        ASSERT_EQ(entry::ap_connected.get(), 1u);
        // The text formatter's tables and formats the image holds, and the player's name as the
        // save gives it ("Hal" hosts; the client's player is "Ann").
        player_texts::put(u"Hal");
        g_got.clear();
        // The test's replicated class (not a built one) takes typed messages about its objects:
        // what reaches it is noted.
        register_double(CLASS_HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a0();
            Got g{get(m, netmsg::kind), get(m, netmsg::flags), get(m, netmsg::id), {}};
            for (u32 i = 0; i < get(m, netmsg::size) && i < 64; i += 4) g.words.push_back(rd32(get(m, netmsg::payload) + i));
            g_got.push_back(g);
            c.v0() = 1;
        });

        // The start-up code's own part of the static initialisers, as before the game's main.
        // The replicated classes' data of the image their statics hand over, at stand-in places.
        replicated_statics_image_data_stand_in();
        // The files' colour scales of the image, at their stand-in places.
        assumed_c_image_data_stand_in();
        // The image's colour factors and object-model constants that no rule finds here.
        assumed_b_image_data_stand_in();
        // The image's float constants the file statics and the start-up read, at stand-in values.
        assumed_a_image_data_stand_in();
        // The image's own data the start-up hands on, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::side_event_trigger_descriptor);
        image_data_stand_in(entry::status_cmd_texts);
        image_data_stand_in(entry::input_layout_family_format);
        image_data_stand_in(entry::input_layout_family_text);
        image_data_stand_in(entry::pad_binding_sets);
        game_statics_construct(ctx);
        // Then the game's main, up to where a session can start.
        main_start_up_steps(ctx);
        ASSERT_EQ(entry::main_thread_id.get(), MAIN_THREAD);
        ASSERT_EQ(gcall<entry::type_id_register4>(ctx, CLASS_RECORD, STATE_TYPE, 0u, 0u, CLASS_HANDLER, 0u), 1u);
    }
    void TearDown() override {
        inet_set_datagram_drop(nullptr);
        game_statics_destroy(ctx);
        gsyscall<sys::sceNetInetTerm>(ctx);
        GuestFixture::TearDown();
    }

    // The test's replicated class, three integers, as a class registers it with a session (whose
    // end takes every schema and its replicas away).
    void schema_make() {
        schema = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
        gcall<entry::netschema_create>(ctx, schema, STATE_KIND, STATE_TYPE, 3u, 12u);
        for (u32 k = 0; k < 3; ++k) gcall<entry::netschema_add>(ctx, schema, 0u, 5u, 4 * k, 32u, 1u, 1u, 0.0f);
        gcall<entry::netschema_size>(ctx, schema);
    }

    // One frame: the receive phase, the host's object handing in its state as the object pass
    // does, the send phase, and the frame clock's update that closes every frame.
    void frame() {
        gcall<entry::net_frame_update>(ctx);
        if (object_id != 0) {
            const u32 m = gcall<entry::netmsg_acquire>(ctx, STATE_KIND, 12u, STATE_TYPE, 0u);
            put_words(get(m, netmsg::payload), {OBJECT_STATE[0], OBJECT_STATE[1], OBJECT_STATE[2]});
            set(m, netmsg::id, object_id);
            set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 0u);
        }
        gcall<entry::net_session_leave>(ctx);
        gcall<entry::clock_frame_update>(ctx);
        host_sleep_us(1000);
    }
    // Frames until `done` holds or the step's time is up; false then.
    template <typename F>
    bool frames_until(F done) {
        const u64 until = host_clock_us() + STEP_LIMIT_US;
        while (!done()) {
            if (host_clock_us() > until) return false;
            frame();
        }
        return true;
    }

    // A reliable message of `kind` with `words`, on `route`, as the game sends them.
    void post_reliable(u16 kind, u32 route, u32 id, std::initializer_list<u32> words) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)kind, 4u * (u32)words.size(), 0u, 0u);
        ASSERT_NE(m, 0u);
        u32 at = get(m, netmsg::payload);
        for (const u32 w : words) wr32(at, w), at += 4;
        set(m, netmsg::route, route);
        set(m, netmsg::id, id);
        set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    }
    u32 link(u32 i) { return entry::net_link_records_word.get() + i * netlink::record_size; }
    u32 link_channel(u32 i) { return entry::net_link_records_word.get() != 0 ? get(link(i), netlink::channel) : 0u; }
    u32 players_in_slots() {
        u32 n = 0;
        for (u32 i = 0; i < pslot::COUNT; ++i) n += get(pslot::at(i), pslot::id) != pslot::FREE ? 1u : 0u;
        return n;
    }
    u32 stat_seven() { return rd32(entry::save_record + STAT_SEVEN_AT); }

    // The client, in the child: joins the host at `port`, sends its message (the first datagram
    // with it is lost), waits for the host's, ends its session.
    void client(u16 port) {
        const std::vector<u32> before = heap_live_blocks();
        const u32 stats = stat_seven();
        player_texts::put_w(entry::save_record + 8, u"Ann");
        put_string(SCRATCH, "127.0.0.1:" + std::to_string(port));
        // A port the system picked (the player's port setting), not one from the random range:
        // the copies of this test running at once make the same random choice, and outside a
        // guest thread the socket's error word that would tell a taken port reads 0.
        entry::net_bound_port.set(free_port());
        gcall<entry::net_session_create>(ctx, 1u, 0u, 0u, guest_entry_address(entry::session_message_handle), 1u, 4u, 4u,
                                         SCRATCH);
        ASSERT_NE(entry::net_current_transport.get(), 0u);
        schema_make();
        ASSERT_TRUE(frames_until([&] { return entry::net_client_has_id.get() != 0; })) << "no player id from the host";
        EXPECT_EQ(entry::net_connected.get(), 1u);
        EXPECT_EQ(gcall<entry::net_local_id>(ctx), 1001u) << "the host's next id";
        EXPECT_EQ(entry::sync_locked.get(), 1u) << "the frame clock's network time follows the host's from the id on";
        gcall<entry::net_clock_resync>(ctx);  // the level begins: it has its id, so no wait

        // The player's team goes to the host; the first datagram that carries it is lost.
        inet_set_datagram_drop(drop_marked);
        const u32 me = gcall<entry::net_local_id>(ctx);
        post_reliable(KIND_PLAYER_TEAM, netmsg::ROUTE_HOST, me, {me, CLIENT_MARK});
        const Got object{STATE_KIND, STATE_TYPE, OBJECT_ID, {OBJECT_STATE[0], OBJECT_STATE[1], OBJECT_STATE[2]}};
        ASSERT_TRUE(frames_until([&] { return stat_seven() == stats + 1 && !g_got.empty(); }))
            << "the host's message or its object's state did not arrive";
        for (const Got& g : g_got) EXPECT_EQ(g, object) << "the host's object, replicated";
        EXPECT_NE(gcall<entry::net_receiving_replica_find>(ctx, schema, OBJECT_ID), 0u);
        EXPECT_TRUE(g_dropped);
        EXPECT_GE(get(link(0), netlink::resent), 1u) << "the lost datagram was sent again";
        const u32 ch = link_channel(0);
        ASSERT_NE(ch, 0u);
        EXPECT_TRUE(frames_until([&] { return get(ch + netchan::queue, resendq::count) == 0; }))
            << "the host acknowledged the message";

        gcall<entry::net_session_destroy>(ctx);
        EXPECT_EQ(entry::net_current_transport.get(), 0u);
        EXPECT_EQ(unexpected_lines(), std::vector<std::string>{});
        EXPECT_EQ(heap_change(before), "") << "the session gave back every block it took, and only those";
    }

    // The blocks taken since `before` and those given back that were live then.
    static std::string heap_change(const std::vector<u32>& before) {
        const std::vector<u32> now = heap_live_blocks();
        std::string out;
        char t[48];
        for (const u32 b : now)
            if (std::find(before.begin(), before.end(), b) == before.end())
                out += (std::snprintf(t, sizeof t, " kept %08x (%u bytes)", b, heap_block_size(b)), t);
        for (const u32 b : before)
            if (std::find(now.begin(), now.end(), b) == now.end()) out += (std::snprintf(t, sizeof t, " freed %08x", b), t);
        return out;
    }
    // Lines of this process's log that tell of a placeholder reached or of an image word the
    // start-up could not bind.
    static std::vector<std::string> unexpected_lines() {
        std::vector<std::string> out;
        for (const std::string& l : log_lines()) {
            if (l.rfind("placeholder:", 0) == 0 || l.rfind("start-up:", 0) == 0) out.push_back(l);
        }
        return out;
    }
    // On a failure, the last lines this process logged.
    static void log_tail(const char* who) {
        if (!::testing::Test::HasFailure()) return;
        const std::vector<std::string> lines = log_lines();
        for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i)
            std::printf("%s log: %s\n", who, lines[i].c_str());
    }

    static constexpr u32 OBJECT_STATE[3] = {11, 22, 33};
    u32 schema = 0;
    u32 object_id = 0;  // the host's replicated object, while it is in play
};

TEST_F(NetSessionTwoProcess, JoinMessagesEachWayResendAndLeave) {
    int port_pipe[2];
    // The client: this test started again in a child process, with the port pipe's ends as its
    // role.
    if (const std::string role = fresh_child::role(); !role.empty()) {
        ASSERT_EQ(std::sscanf(role.c_str(), "%d %d", &port_pipe[0], &port_pipe[1]), 2);
        ::close(port_pipe[1]);
        u16 port = 0;
        pollfd p{port_pipe[0], POLLIN, 0};
        if (::poll(&p, 1, 10000) == 1 && ::read(port_pipe[0], &port, sizeof port) == (ssize_t)sizeof port) {
            try {
                client(port);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "client: " << e.what();
            }
        } else {
            ADD_FAILURE() << "no port from the host";
        }
        log_tail("client");
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 3 : 0);
    }
    ASSERT_EQ(::pipe(port_pipe), 0);
    const pid_t child = fresh_child::start(std::to_string(port_pipe[0]) + " " + std::to_string(port_pipe[1]));
    ASSERT_GE(child, 0);
    ::close(port_pipe[0]);
    inet_set_datagram_drop(note_reply);

    const std::vector<u32> before = heap_live_blocks();
    const u16 port = free_port();
    entry::net_bound_port.set(port);  // the player's port setting
    std::string fatal;
    try {
        gcall<entry::net_session_create>(ctx, 1u, 1u, guest_entry_address(entry::session_host_callback),
                                         guest_entry_address(entry::session_message_handle), 1u, 4u, 4u, 0u);
        const u32 tr = entry::net_current_transport.get();
        ASSERT_NE(tr, 0u) << "the session runs on the inet transport";
        EXPECT_EQ(get(tr, nettransport::vtable), entry::inet_transport_vtable);
        EXPECT_EQ(get(tr, nettransport::port), port);
        EXPECT_EQ(get(tr, nettransport::accepting), 1u) << "the host takes requests";
        gcall<entry::net_clock_resync>(ctx);  // the host's level begins
        schema_make();
        EXPECT_EQ(::write(port_pipe[1], &port, sizeof port), (ssize_t)sizeof port);

        EXPECT_TRUE(frames_until([&] { return players_in_slots() == 2; })) << "the client's player got no slot";
        object_id = OBJECT_ID;
        // The client's team message reaches the host's handler, whose answer goes back to the
        // player (the session is not playing yet); then a statistics count goes to every peer.
        EXPECT_TRUE(frames_until([&] { return g_replied; })) << "the client's reliable message got no answer";
        post_reliable(KIND_STAT_COUNT, netmsg::ROUTE_PEERS, 0u, {7u});
        EXPECT_TRUE(frames_until([&] { return players_in_slots() == 1; })) << "the client's leaving freed no slot";
        EXPECT_EQ(link_channel(1), 0u) << "its channel is gone";
        object_id = 0;
        gcall<entry::net_session_destroy>(ctx);
    } catch (const FatalError& e) {
        fatal = e.what();
    }
    ::close(port_pipe[1]);
    EXPECT_EQ(fatal, "");
    log_tail("host");
    EXPECT_EQ(entry::net_current_transport.get(), 0u);
    EXPECT_EQ(unexpected_lines(), std::vector<std::string>{});
    EXPECT_EQ(heap_change(before), "") << "the session gave back every block it took, and only those";

    int status = 0;
    const u64 until = host_clock_us() + STEP_LIMIT_US;
    while (waitpid(child, &status, WNOHANG) == 0 && host_clock_us() < until) host_sleep_us(10000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the client did not finish";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client's checks failed: " << status;
}
}  // namespace
}  // namespace netlayer_net_session_two_process_test
