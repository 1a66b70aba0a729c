// Test support: a network session of the layer on a loopback transport (loopback_transport.h).
// The fixture lays out what a session's start leaves (message pool, peer tables, the image's
// words), the system functions the layer calls on its way, the session's player texts and free
// player slots; `host` turns this machine into a host with one player of its own, `client` into
// a machine that joins one.
#pragma once
#include <ostream>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/platform/entries.h"
#include "game/session/host/player_slots.h"
#include "game/session/online/entries.h"
#include "runtime/core/hle.h"
#include "tests/support/case_tables_image.h"
#include "tests/netlayer/loopback_transport.h"
#include "tests/session/player_texts.h"
#include "tests/support/guest_fixture.h"
#include "tests/netlayer/one_thread_clock.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"
#include "tests/netlayer/net_image_data.h"

namespace session_loopback {
constexpr u32 ARENA = 0x09400000u;
constexpr u32 HANDLER = 0x09300200u;  // the session's host message handler
constexpr u32 LINKS = 0x09301000u;    // the session's link records
constexpr u32 MAIN_THREAD = 0x4D41u;
constexpr u32 IDENT = 0xABCDu;  // the session identifier the image holds

// The sessions here take their memory from the real game heap; the arena start is kept for the
// callers that still name it.
inline u32 next_block = ARENA;

// The host's player slots that hold a player: id and name.
struct Taken {
    i32 id;
    std::u16string name;
    bool operator==(const Taken&) const = default;
};
inline void PrintTo(const Taken& t, std::ostream* os) {
    *os << t.id << " \"";
    for (const char16_t c : t.name) *os << (c < 0x80 ? (char)c : '?');
    *os << "\"";
}
inline std::vector<Taken> taken_slots() {
    std::vector<Taken> out;
    for (u32 i = 0; i < pslot::COUNT; ++i)
        if (get(pslot::at(i), pslot::id) != pslot::FREE)
            out.push_back({get(pslot::at(i), pslot::id), player_texts::get_w(pslot::at(i) + pslot::name, pslot::NAME_UNITS)});
    return out;
}

class SessionLoopbackFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        net_image_data_stand_in();
        case_tables_image_load();  // the image's own case code: the session's messages go through the game events' dispatcher
        next_block = ARENA;
        loopback_transport::send_fails = false;
        loopback_transport::polls = 0;
        loopback_transport::polls_max = 20000;
        loopback_transport::wait_ms = 0;
        use_real_heap();
        // This machine's player is "Ann"; the host's six player slots start free.
        player_texts::put(u"Ann");
        gcall<entry::player_slots_reset>(ctx);
        register_double(loopback_transport::SEND_FN, loopback_transport::send);
        register_double(loopback_transport::ERROR_FN, loopback_transport::last_error);
        register_double(loopback_transport::POLL_FN, loopback_transport::poll_socket);
        register_double(loopback_transport::BROADCAST_FN, [](CpuContext&, u32) {});
        loopback_transport::put_table();
        // Messages are queued for peers from the game's main thread; the frame clock's timer
        // moves on by a frame at every poll.
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));  // the heap's
        for (const char* n : {"sceKernelGetThreadId", "sceRtcGetCurrentTick", "sceKernelGetSystemTimeLow",
                              "sceKernelRotateThreadReadyQueue"})
            add_stub(rows, "Test", n);
        install_stubs(rows);
        one_thread_clock_register<MAIN_THREAD>();
        hle_register_name("sceKernelGetSystemTimeLow", [](CpuContext& c) { c.v0() = 16667u * loopback_transport::polls; });
        hle_register_name("sceKernelRotateThreadReadyQueue", [](CpuContext& c) { c.v0() = 0; });
        hle_resolve_stubs();
        gcall<entry::platform_record_main_thread>(ctx);
        put_word(entry::peer_slots_word, entry::peer_slot_records);
        put_word(entry::peer_slot_list_word, entry::peer_slot_list_record);
        put_words(entry::net_id_widths, {2, 11, 18, 25});
        gcall<entry::net_transport_file_init>(ctx, 1u, 0xFFFFu);
        entry::net_msg_pool.set(entry::net_msg_pool_record);
        entry::unit_count.set(100000);
        image_table_put(entry::net_players_per_peer.addr, {1});  // the image's word
        image_table_put(entry::net_session_ident.addr, {IDENT});  // the image's word
    }
    void TearDown() override {
        gcall<entry::net_transport_file_init>(ctx, 0u, 0xFFFFu);
        GuestFixture::TearDown();
    }

    // A transport of the test's class on the socket.
    u32 transport(const loopback_transport::Socket& s) { return loopback_transport::make(ctx, s); }

    // A host with one player of its own (id 1000) in slot 0, room for `players` in all and for
    // `slots` machines, and the session's send buffers.
    void host(u32 players, u32 slots = 2) {
        entry::net_host_handler.set(HANDLER);
        register_double(HANDLER, [](CpuContext&, u32) {});
        entry::net_is_host.set(1);
        entry::net_session_networked.set(1);
        entry::net_slot_count.set(slots);
        entry::online_report_word.set(players);
        entry::net_player_array_word.set(entry::net_player_ids);
        for (u32 i = 0; i < peerslot::SLOTS; ++i) wr32(entry::peer_slot_numbers + 4 * i, i);
        set(entry::peer_slot_list_record, peerlist::numbers, u32{entry::peer_slot_numbers});
        set(entry::peer_slot_list_record, peerlist::capacity, slots);
        ASSERT_EQ(gcall<entry::peer_slot_open>(ctx, 1u), 0u);
        entry::net_next_net_id.set(1000);
        gcall<entry::peer_slot_add_player>(ctx, gcall<entry::net_id_allocate>(ctx, 1u, 999u), 0u);
        guest_fill(LINKS, 0, slots * netlink::record_size);
        entry::net_link_records_word.set(LINKS);
        entry::net_link_count.set(slots);
        const u32 buffers = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
        gcall<entry::peer_buffers_construct>(ctx, buffers, slots);
        entry::net_peer_buffers.set(buffers);
    }

    // A networked machine that is about to join a host: one link record, no key yet, no player
    // id, connecting, nothing failed.
    void client() {
        guest_fill(LINKS, 0, netlink::record_size);
        entry::net_link_records_word.set(LINKS);
        entry::net_link_count.set(1);
        entry::net_session_key.set(0);
        entry::net_session_networked.set(1);
        entry::net_is_host.set(0);
        entry::net_local_player_id.set(netmsg::ID_NONE);
        entry::net_client_has_id.set(0);
        entry::net_client_state.set(0);
        entry::net_step_word.set(0);
        entry::net_connected.set(0);
        entry::net_connecting.set(1);
    }
};
}  // namespace session_loopback
