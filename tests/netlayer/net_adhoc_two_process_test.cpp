// A network session held by two processes in ad hoc mode, over the runtime's emulation on loopback:
// each process starts the ad hoc modules and joins the same group (their beacons find each other),
// then starts its session with net_session_create on the PDP transport the platform layer makes,
// after the program's own start-up step (the image's class-table words bound, the static
// initialisers run by the start-up code, the frame clock started and the layer's default flags word
// set by the game main's own steps); each frame ends with the clock's update. The parent hosts, a
// forked child joins by the host's MAC: the join, a reliable message each way (the client's first
// datagram carrying it is lost on purpose and resent), the host's object replicated to the client
// (its batches pass the client's game events' dispatcher on the image's case code the tests load),
// and the client's end of the session, which frees its slot on the host. Neither heap keeps a
// block the session took.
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
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/platform/adhoc.h"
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
#include "runtime/core/host.h"
#include "runtime/net/net.h"
#include "tests/net/net_fixture.h"
#include "tests/session/player_texts.h"
#include "tests/support/fresh_child.h"
#include "tests/support/image_table.h"
#include "tests/netlayer/session_image_words.h"
#include "tests/netlayer/net_image_data.h"
#include "game/console/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/console/input/entries.h"

namespace netlayer_net_adhoc_two_process_test {
namespace {
// Where the image's own entries of the ad hoc class's eight methods would sit: stand-in code
// addresses of the image, for the words of its class table.
constexpr u32 IMAGE_ADHOC_METHODS = 0x08BB1400u;
constexpr u32 SCRATCH = 0x09310000u;  // the join address text
// The test's replicated class: its registry B record and its handler of typed messages.
constexpr u32 CLASS_RECORD = 0x09318000u, CLASS_HANDLER = 0x09319000u;
constexpr u16 KIND_STAT_COUNT = 0x8020;
constexpr u16 KIND_PLAYER_TEAM = 0x80AB, KIND_PLAYER_TEAM_LATER = 0x80AC;
constexpr u32 STAT_SEVEN_AT = 116 + 4 * 16;
constexpr u32 STATE_KIND = 109, STATE_TYPE = 7;
constexpr u32 OBJECT_ID = 1003;
constexpr u32 CLIENT_MARK = 0xC0DE5EEDu;
constexpr u64 STEP_LIMIT_US = 10000000;
constexpr u32 OBJECT_STATE[3] = {11, 22, 33};

struct Got {
    u32 kind, flags, id;
    std::vector<u32> words;
    bool operator==(const Got&) const = default;
};
std::vector<Got> g_got;
bool g_dropped = false, g_replied = false;
int g_host_beacon = 0, g_client_beacon = 0;
int g_mac_pipe[2] = {-1, -1};

bool drop_marked(const u8* d, u32 n) {
    if (g_dropped) return false;
    u8 mark[4];
    std::memcpy(mark, &CLIENT_MARK, 4);
    for (u32 i = 0; i + 4 <= n; ++i)
        if (std::memcmp(d + i, mark, 4) == 0) return g_dropped = true;
    return false;
}
bool note_reply(const u8* d, u32 n) {
    if (n >= 6 && (d[4] | d[5] << 8) == KIND_PLAYER_TEAM_LATER) g_replied = true;
    return false;
}

// Lines of this process's log that tell of a placeholder reached or an image word not bound.
std::vector<std::string> unexpected_lines() {
    std::vector<std::string> out;
    for (const std::string& l : log_lines())
        if (l.rfind("placeholder:", 0) == 0 || l.rfind("start-up:", 0) == 0) out.push_back(l);
    return out;
}
std::string heap_change(const std::vector<u32>& before) {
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
void log_tail(const char* who) {
    if (!::testing::Test::HasFailure()) return;
    const std::vector<std::string> lines = log_lines();
    for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i)
        std::printf("%s log: %s\n", who, lines[i].c_str());
}

// One process's side: the game's own steps, on the guest main thread.
struct Side {
    CpuContext& ctx;
    u32 schema = 0, object_id = 0;

    // One frame: the receive phase, the host's object handing in its state, the send phase and
    // the frame clock's update that closes every frame.
    void frame() {
        gcall<entry::net_frame_update>(ctx);
        if (object_id != 0) {
            const u32 m = gcall<entry::netmsg_acquire>(ctx, STATE_KIND, 12u, STATE_TYPE, 0u);
            for (u32 i = 0; i < 3; ++i) wr32(get(m, netmsg::payload) + 4 * i, OBJECT_STATE[i]);
            set(m, netmsg::id, object_id);
            set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 0u);
        }
        gcall<entry::net_session_leave>(ctx);
        gcall<entry::clock_frame_update>(ctx);
        delay_us(ctx, 1000);  // the system's callback thread reads the sockets meanwhile
    }
    template <typename F>
    bool frames_until(F done) {
        const u64 until = host_clock_us() + STEP_LIMIT_US;
        while (!done()) {
            if (host_clock_us() > until) return false;
            frame();
        }
        return true;
    }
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
    void schema_make() {
        schema = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
        gcall<entry::netschema_create>(ctx, schema, STATE_KIND, STATE_TYPE, 3u, 12u);
        for (u32 k = 0; k < 3; ++k) gcall<entry::netschema_add>(ctx, schema, 0u, 5u, 4 * k, 32u, 1u, 1u, 0.0f);
        gcall<entry::netschema_size>(ctx, schema);
    }
    u32 link(u32 i) { return entry::net_link_records_word.get() + i * netlink::record_size; }
    u32 link_channel(u32 i) { return entry::net_link_records_word.get() != 0 ? get(link(i), netlink::channel) : 0u; }
    static u32 players_in_slots() {
        u32 n = 0;
        for (u32 i = 0; i < pslot::COUNT; ++i) n += get(pslot::at(i), pslot::id) != pslot::FREE ? 1u : 0u;
        return n;
    }
    static u32 stat_seven() { return rd32(entry::save_record + STAT_SEVEN_AT); }

    // The program's start-up, then the session mode's ad hoc start, polled until the group is joined.
    void start() {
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
        // The test's class registers in registry B, as a class's start-up does.
        ASSERT_EQ(gcall<entry::type_id_register4>(ctx, CLASS_RECORD, STATE_TYPE, 0u, 0u, CLASS_HANDLER, 0u), 1u);
        // The image's eight-byte ad hoc group name (its text is not known: this stands in).
        u32 group[2];
        std::memcpy(group, "BRASSGRP", 8);
        image_table_put(entry::adhoc_group_name, group, 2);
        ASSERT_EQ(gcall<entry::netsession_cmd_start>(ctx, 1u, 0u, 0u), 1u) << "the ad hoc start did not begin";
        const u64 until = host_clock_us() + STEP_LIMIT_US;
        while (entry::adhoc_state.get() != ADHOC_CONNECTED && host_clock_us() < until) {
            gcall<entry::netplat_adhoc_start_poll>(ctx);
            delay_us(ctx, 2000);
        }
        ASSERT_EQ(entry::adhoc_state.get(), ADHOC_CONNECTED) << "the group was not joined";
    }
    void stop() {
        ASSERT_EQ(gcall<entry::netsession_cmd_stop>(ctx, 0u), 1u) << "the network was not up";
        const u64 until = host_clock_us() + STEP_LIMIT_US;
        while (entry::adhoc_state.get() != ADHOC_DOWN && host_clock_us() < until) {
            gcall<entry::netplat_stop_step>(ctx);
            delay_us(ctx, 2000);
        }
        EXPECT_EQ(entry::adhoc_state.get(), ADHOC_DOWN);
        game_statics_destroy(ctx);
    }
};

void host_main(CpuContext& ctx, u32) {
    Side s{ctx};
    s.start();
    if (::testing::Test::HasFatalFailure()) return;
    adhoc_set_datagram_drop(note_reply);
    const std::vector<u32> before = heap_live_blocks();
    gcall<entry::net_session_create>(ctx, 1u, 1u, guest_entry_address(entry::session_host_callback),
                                     guest_entry_address(entry::session_message_handle), 1u, 4u, 4u, 0u);
    const u32 tr = entry::net_current_transport.get();
    ASSERT_NE(tr, 0u) << "the session runs on the ad hoc transport";
    EXPECT_EQ(get(tr, nettransport::vtable), entry::container_object_vtable);
    gcall<entry::net_clock_resync>(ctx);
    s.schema_make();
    // The client joins by this machine's address.
    u8 mac[6];
    guest_read_bytes(nettransport::address0.at(tr), mac, 6);
    EXPECT_EQ(::write(g_mac_pipe[1], mac, 6), 6);

    EXPECT_TRUE(s.frames_until([&] { return Side::players_in_slots() == 2; })) << "the client's player got no slot";
    s.object_id = OBJECT_ID;
    EXPECT_TRUE(s.frames_until([&] { return g_replied; })) << "the client's reliable message got no answer";
    s.post_reliable(KIND_STAT_COUNT, netmsg::ROUTE_PEERS, 0u, {7u});
    EXPECT_TRUE(s.frames_until([&] { return Side::players_in_slots() == 1; })) << "the client's leaving freed no slot";
    EXPECT_EQ(s.link_channel(1), 0u) << "its channel is gone";
    s.object_id = 0;
    gcall<entry::net_session_destroy>(ctx);
    adhoc_set_datagram_drop(nullptr);
    EXPECT_EQ(entry::net_current_transport.get(), 0u);
    EXPECT_EQ(heap_change(before), "") << "the session gave back every block it took, and only those";
    s.stop();
    EXPECT_EQ(unexpected_lines(), std::vector<std::string>{});
}

void client_main(CpuContext& ctx, u32) {
    Side s{ctx};
    s.start();
    if (::testing::Test::HasFatalFailure()) return;
    u8 mac[6] = {};
    pollfd p{g_mac_pipe[0], POLLIN, 0};
    ASSERT_TRUE(::poll(&p, 1, 20000) == 1 && ::read(g_mac_pipe[0], mac, 6) == 6) << "no address from the host";
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    put_text(SCRATCH, text);
    const std::vector<u32> before = heap_live_blocks();
    const u32 stats = Side::stat_seven();
    player_texts::put_w(entry::save_record + 8, u"Ann");
    gcall<entry::net_session_create>(ctx, 1u, 0u, 0u, guest_entry_address(entry::session_message_handle), 1u, 4u, 4u,
                                     SCRATCH);
    ASSERT_NE(entry::net_current_transport.get(), 0u);
    s.schema_make();
    ASSERT_TRUE(s.frames_until([&] { return entry::net_client_has_id.get() != 0; })) << "no player id from the host";
    EXPECT_EQ(gcall<entry::net_local_id>(ctx), 1001u);
    EXPECT_EQ(entry::sync_locked.get(), 1u) << "the frame clock's network time follows the host's from the id on";
    gcall<entry::net_clock_resync>(ctx);

    adhoc_set_datagram_drop(drop_marked);
    const u32 me = gcall<entry::net_local_id>(ctx);
    s.post_reliable(KIND_PLAYER_TEAM, netmsg::ROUTE_HOST, me, {me, CLIENT_MARK});
    const Got object{STATE_KIND, STATE_TYPE, OBJECT_ID, {OBJECT_STATE[0], OBJECT_STATE[1], OBJECT_STATE[2]}};
    ASSERT_TRUE(s.frames_until([&] { return Side::stat_seven() == stats + 1 && !g_got.empty(); }))
        << "the host's message or its object's state did not arrive";
    for (const Got& g : g_got) EXPECT_EQ(g, object);
    EXPECT_TRUE(g_dropped);
    EXPECT_GE(get(s.link(0), netlink::resent), 1u) << "the lost datagram was sent again";
    const u32 ch = s.link_channel(0);
    ASSERT_NE(ch, 0u);
    EXPECT_TRUE(s.frames_until([&] { return get(ch + netchan::queue, resendq::count) == 0; }));
    gcall<entry::net_session_destroy>(ctx);
    adhoc_set_datagram_drop(nullptr);
    EXPECT_EQ(entry::net_current_transport.get(), 0u);
    EXPECT_EQ(heap_change(before), "") << "the session gave back every block it took, and only those";
    s.stop();
    EXPECT_EQ(unexpected_lines(), std::vector<std::string>{});
}

class NetAdhocTwoProcess : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        net_image_data_stand_in();
        case_tables_image_load();  // the image's own case code: the session's messages go through the game events' dispatcher
        use_real_heap();
        static const char* const more[] = {
            "sceKernelCreateSema",    "sceKernelDeleteSema",      "sceKernelWaitSema",        "sceKernelSignalSema",
            "sceKernelWaitSemaCB",    "sceKernelPollSema",        "sceKernelChangeThreadPriority", "sceKernelGetThreadId",
            "sceKernelPrintf",        "sceWlanGetSwitchState",    "sceKernelTotalFreeMemSize", "sceKernelMaxFreeMemSize",
            "sceKernelCreateFpl",     "sceKernelTryAllocateFpl",  "sceKernelFreeFpl",         "sceRtcGetCurrentTick",
            "sceKernelCreateEventFlag", "sceKernelDeleteEventFlag", "sceKernelSetEventFlag",  "sceKernelClearEventFlag",
            "sceKernelWaitEventFlag", "sceKernelWaitEventFlagCB", "sceKernelPollEventFlag",   "sceKernelCreateCallback",
            "sceKernelDeleteCallback", "sceKernelGetSystemTimeLow", "sceKernelRotateThreadReadyQueue"};
        install_more_stubs("AdhocTwoProcess", more);
        hle_register_name("sceWlanGetSwitchState", [](CpuContext& c) { c.v0() = 1; });
        hle_register_name("sceKernelPrintf", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            wr32(c.a0(), 0u);
            wr32(c.a0() + 4, 0u);
            c.v0() = 0;
        });
        hle_resolve_stubs();
        adhoc_set_beacon_interval(10000);

        // The image's ad hoc class table: the image's own entries of the eight methods (stand-in
        // code addresses, the entries are not known), which the start-up step binds to ours.
        u32 methods[8];
        for (u32 i = 0; i < 8; ++i) methods[i] = IMAGE_ADHOC_METHODS + 8 * i;
        image_table_put(entry::container_object_vtable, methods, 8);
        for (u32 i = 0; i < 8; ++i) ASSERT_NE(dispatch_lookup(methods[i]), nullptr) << i;
        session_layer_image_words_put(ctx);
        // The text formatter's tables and formats the image holds, and the host player's name
        // as the save gives it.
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
    }
};

TEST_F(NetAdhocTwoProcess, JoinMessagesEachWayResendAndLeave) {
    // The client: this test started again in a child process, with the two beacon ports and the
    // address pipe's ends as its role.
    if (const std::string role = fresh_child::role(); !role.empty()) {
        ASSERT_EQ(std::sscanf(role.c_str(), "%d %d %d %d", &g_host_beacon, &g_client_beacon, &g_mac_pipe[0], &g_mac_pipe[1]), 4);
        ::close(g_mac_pipe[1]);
        adhoc_forget_local_mac();
        set_network_settings(g_client_beacon, "", "Ann", false);
        adhoc_set_broadcast_target(ipv4("127.0.0.1"), (u32)g_host_beacon);
        run_main(client_main);
        EXPECT_EQ(fatal_message, "");
        log_tail("client");
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 3 : 0);
    }
    g_host_beacon = free_udp_port();
    g_client_beacon = free_udp_port();
    ASSERT_EQ(::pipe(g_mac_pipe), 0);
    const pid_t child = fresh_child::start(std::to_string(g_host_beacon) + " " + std::to_string(g_client_beacon) + " " +
                                           std::to_string(g_mac_pipe[0]) + " " + std::to_string(g_mac_pipe[1]));
    ASSERT_GE(child, 0);
    ::close(g_mac_pipe[0]);
    set_network_settings(g_host_beacon, "", "Hal", false);
    adhoc_set_broadcast_target(ipv4("127.0.0.1"), (u32)g_client_beacon);
    run_main(host_main);
    EXPECT_EQ(fatal_message, "");
    ::close(g_mac_pipe[1]);
    log_tail("host");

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
}  // namespace netlayer_net_adhoc_two_process_test
