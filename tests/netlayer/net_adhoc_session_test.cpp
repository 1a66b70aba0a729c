// Ad hoc play over the runtime's emulation on loopback, with a harness peer on 127.0.0.2: the
// platform glue starts the modules and joins the group, the PDP transport class opens on the game
// port and moves channel datagrams by MAC (also to the broadcast MAC), and the stop tears
// everything down again.
#include <cstring>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/platform/entries.h"
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"
#include "tests/net/net_fixture.h"

namespace net_adhoc_session_test {
using Bytes = std::vector<u8>;
const u8 kPeer[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr u32 SCRATCH = 0x09300000u;
int g_beacon_port = 0;
// The session mode word tells what the platform reported: 2 joined, 3 failed, 5 link lost, 6
// stopped (from a mode other than leaving); 99 is a mark for "nothing reported".
constexpr u32 NOTHING_REPORTED = 99;
std::vector<std::string> reported() {
    switch (entry::net_connection_state.get()) {
    case 2: return {"start result 1"};
    case 3: return {"start result 0"};
    case 5: return {"link lost"};
    case 6: return {"stop finished"};
    default: return {};
    }
}
void report_clear() { entry::net_connection_state.set(NOTHING_REPORTED); }

// The harness peer's beacon: it is in our group.
Bytes beacon(u32 data_port) {
    Bytes b(56, 0);
    std::memcpy(b.data(), "ONDA", 4);
    std::memcpy(b.data() + 4, kPeer, 6);
    b[10] = (u8)data_port, b[11] = (u8)(data_port >> 8);
    std::memcpy(b.data() + 12, "BRASSGRP", 8);
    b[20] = 1;
    std::memcpy(b.data() + 24, "Peer", 4);
    return b;
}
// A data datagram of the emulation from the peer to `to`.
Bytes data(const u8* to, u32 from_port, u32 to_port, const Bytes& payload) {
    Bytes b(24 + payload.size(), 0);
    std::memcpy(b.data(), "ONDD", 4);
    std::memcpy(b.data() + 4, kPeer, 6);
    std::memcpy(b.data() + 10, to, 6);
    b[16] = (u8)from_port, b[17] = (u8)(from_port >> 8);
    b[18] = (u8)to_port, b[19] = (u8)(to_port >> 8);
    std::memcpy(b.data() + 24, payload.data(), payload.size());
    return b;
}
// The next data datagram the harness receives (empty when none came).
Bytes next_data(CpuContext& ctx, const HarnessUdp& h) {
    for (int i = 0; i < 100; ++i) {
        const Bytes d = h.receive();
        if (d.size() >= 24 && std::memcmp(d.data(), "ONDD", 4) == 0) return d;
        adhoc_poll();
        delay_us(ctx, 1000);
    }
    return {};
}

void main_fn(CpuContext& ctx, u32) {
    HarnessUdp peer("127.0.0.2");
    adhoc_set_broadcast_target(ipv4("127.0.0.2"), peer.port);
    entry::main_thread_id.set(sys_call(ctx, "sceKernelGetThreadId"));
    gcall<entry::netplat_static_init>(ctx, 1u, 0xFFFFu);
    guest_write_bytes(entry::adhoc_group_name, "BRASSGRP", 8);

    // Start as the session mode's start does, then poll each frame until the group is joined.
    entry::net_conn_word.set(1);
    entry::start_time.set(entry::unit_count.get());
    gcall<entry::netplat_adhoc_init>(ctx);
    gcall<entry::netplat_adhoc_connect>(ctx, entry::adhoc_group_name);
    for (int i = 0; i < 200 && reported().empty(); ++i) {
        peer.send_to(beacon(peer.port), "127.0.0.1", (u32)g_beacon_port);
        adhoc_poll();
        gcall<entry::netplat_adhoc_start_poll>(ctx);
        delay_us(ctx, 2000);
    }
    ASSERT_EQ(reported(), std::vector<std::string>{"start result 1"});
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_CONNECTED);
    EXPECT_GE(entry::adhoc_state_sema.get(), 0);

    // The transport: the factory's ad hoc class, opened on the game port.
    const u32 tr = gcall<entry::netplat_transport_create>(ctx, 1u);
    wr16(SCRATCH, 0);
    ASSERT_EQ(gcall_virtual(ctx, tr, nettransport::op_open, SCRATCH + 8, SCRATCH) & 0xFFu, 1u);
    EXPECT_EQ(get(tr, nettransport::port), NETPLAT_GAME_PORT);
    u8 me[6];
    guest_read_bytes(nettransport::address0.at(tr), me, 6);

    // A keep-alive from the peer arrives through the poll and is counted outside any link.
    Bytes keepalive(6, 0);
    keepalive[4] = (u8)netchan::KIND_KEEPALIVE, keepalive[5] = (u8)(netchan::KIND_KEEPALIVE >> 8);
    const u32 before = entry::net_loose_bytes_received.get();
    u32 data_port = 0;
    for (int i = 0; i < 200 && entry::net_loose_bytes_received.get() == before; ++i) {
        // The emulation's data socket is the one its beacons leave from.
        if (data_port == 0) {
            u32 from = 0;
            const Bytes b = peer.receive(&from);
            if (b.size() == 56 && std::memcmp(b.data(), "ONDA", 4) == 0) data_port = from;
            continue;
        }
        peer.send_to(data(me, 9, NETPLAT_GAME_PORT, keepalive), "127.0.0.1", data_port);
        delay_us(ctx, 2000);
        EXPECT_EQ(gcall_virtual(ctx, tr, nettransport::op_poll) & 0xFFu, 1u);
    }
    EXPECT_EQ(entry::net_loose_bytes_received.get() - before, 6u + 28u);

    // Datagrams out: to the peer's MAC, and to every member of the group.
    const u32 req = SCRATCH + 0x40, buf = SCRATCH + 0x80;
    guest_write_bytes(buf, "channel", 7);
    for (const Bytes& to : {Bytes(kPeer, kPeer + 6), Bytes(6, 0xFF)}) {
        guest_write_bytes(req, to.data(), 6);
        wr16(req + 6, 0);
        set(req, dgramreq::port, (u16)9);
        set(req, dgramreq::buffer, buf);
        set(req, dgramreq::length, 7u);
        while (!peer.receive().empty()) {
        }
        EXPECT_EQ(gcall_virtual(ctx, tr, nettransport::op_send, req) & 0xFFu, 1u);
        const Bytes d = next_data(ctx, peer);
        ASSERT_EQ(d.size(), 24u + 7u);
        EXPECT_EQ(std::memcmp(d.data() + 4, me, 6), 0);
        EXPECT_EQ(d[16] | d[17] << 8, (int)NETPLAT_GAME_PORT);
        EXPECT_EQ(std::string(d.begin() + 24, d.end()), "channel");
    }
    gcall_virtual(ctx, tr, nettransport::op_close);

    // Stop: leave the group, step until the control module reports it, then tear down.
    report_clear();
    gcall<entry::netplat_adhoc_disconnect>(ctx);
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_DISCONNECTING);
    for (int i = 0; i < 200 && reported().empty(); ++i) {
        gcall<entry::netplat_stop_step>(ctx);
        delay_us(ctx, 2000);
    }
    EXPECT_EQ(reported(), std::vector<std::string>{"stop finished"});
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_DOWN);
    EXPECT_EQ(entry::adhoc_state_sema.get(), -1);
}

class AdhocSession : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        report_clear();
        g_beacon_port = free_udp_port();
        set_network_settings(g_beacon_port, "", "Host", false);
        adhoc_set_beacon_interval(10000);
        use_real_heap();
        static const char* const more[] = {"sceKernelCreateSema",  "sceKernelDeleteSema",  "sceKernelWaitSema",
                                           "sceKernelSignalSema",  "sceKernelWaitSemaCB",  "sceKernelChangeThreadPriority",
                                           "sceKernelGetThreadId", "sceKernelPrintf",      "sceWlanGetSwitchState",
                                           "sceKernelTotalFreeMemSize", "sceKernelMaxFreeMemSize", "sceKernelCreateFpl",
                                           "sceKernelTryAllocateFpl"};
        install_more_stubs("AdhocSessionTest", more);
        hle_register_name("sceWlanGetSwitchState", [](CpuContext& c) { c.v0() = 1; });
        hle_register_name("sceKernelPrintf", [](CpuContext& c) { c.v0() = 0; });
        hle_resolve_stubs();
        // The image's words and its ad hoc class table, standing in for the image.
        entry::adhoc_state_sema.set(-1);
        const u32 slots[8] = {guest_entry_address(entry::container_object_base_dtor),
                              guest_entry_address(entry::container_object_delete),
                              guest_entry_address(entry::netplat_pdp_last_error),
                              guest_entry_address(entry::netplat_pdp_open),
                              guest_entry_address(entry::netplat_pdp_close),
                              guest_entry_address(entry::netplat_recv_loop),
                              guest_entry_address(entry::netplat_pdp_send),
                              guest_entry_address(entry::netplat_pdp_set_broadcast)};
        image_table_put(entry::container_object_vtable, slots, 8);
    }
};

TEST_F(AdhocSession, GroupTransportAndStop) {
    run_main(main_fn);
    EXPECT_EQ(fatal_message, "");
}
}  // namespace net_adhoc_session_test
