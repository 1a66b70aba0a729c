// The host's session callback: each kind with its least body, the claimed player checked against
// the link the message came on, the snapshot requests' rate per peer, the choice of the player a
// message goes on to, the reserved id's limit; and the host's side requests: who may switch, the
// spawn region, the reply and the team.
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/match_events/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlib/entries.h"
#include "game/netlib/tally.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/teamed_base.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "tests/replicated/level/region_maker.h"
#include "game/platform/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/session/host/host_messages.h"
#include "game/session/messages/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/players/area_hit_target.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace session_host_messages_unit_test {
namespace {
using namespace hostmsg;

constexpr u32 OBJECTS = 0x09200000u;  // 0x200 bytes per test object
constexpr u32 POOL_SIZE = 32;
constexpr u32 MSG = 0x09310000u, BODY = 0x09310100u;  // an arriving message and its body
constexpr u32 VT = 0x09320100u;                       // the test objects' table (back words 0)
constexpr u32 METHODS = 0x09330000u;                  // code addresses of the test's own methods
constexpr u32 M_TAKE = METHODS, M_BUSY = METHODS + 0x10, M_JOINED = METHODS + 0x20, M_REMOVE = METHODS + 0x30;
constexpr u32 M_NONE = METHODS + 0x40, CALLBACK = METHODS + 0x50, M_HOOK = METHODS + 0x60;
constexpr u32 M_TAKES_PART = METHODS + 0x70, M_BOUNDS = METHODS + 0x80;  // the regions' two unknown operations
constexpr u32 RECORDS = 0x09340100u, INDEX = 0x09341000u;
constexpr u32 AREA_TARGET = 0x09350000u;  // the object an area hit reaches
constexpr u32 LOCAL = 1001, PEER = 2002, PEER_LINK = 1;  // the host's player; a peer's, on link 1
constexpr u32 NONE = 999;

std::vector<std::string> g_seen;
u32 g_busy = 0;
std::string num(u32 v) { return std::to_string(v); }
std::string hex8(u32 v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
std::string text_at(u32 a) {
    std::string s;
    for (u32 i = 0; i < 64 && rd8(a + i) != 0; ++i) s += (char)rd8(a + i);
    return s;
}

class HostMessages : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        log_capture_start();
        g_seen.clear();
        g_busy = 0;
        next_ = 0;
        net_message_pool_open(POOL_SIZE);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(guest_entry_address(entry::session_host_callback));
        entry::flow_state.set(3);
        // What reaches this machine's session comes to the capture.
        entry::objspatial_in_use.set(CALLBACK);
        register_double(CALLBACK, [](CpuContext& c, u32) {
            const u32 m = c.a0();
            g_seen.push_back("sent " + num(get(m, netmsg::kind)) + " " + num(get(m, netmsg::id)) + " " + num(get(m, netmsg::size)));
        });
        // Link 0 (this machine) carries the host's player, link 1 the peer's.
        ASSERT_EQ(peer_slot_put(4, {LOCAL}), 0u);
        ASSERT_EQ(peer_slot_put(4, {PEER}), PEER_LINK);
        // The test objects' methods.
        put_words(VT, {0, 0, M_REMOVE});
        for (u32 off = 0x0C; off < 0x200; off += 4) put_word(VT + off, M_NONE);
        put_word(VT + 0x40, M_TAKE);
        put_word(VT + 0x98, M_BUSY);
        put_word(VT + 0xBC, M_JOINED);
        register_double(M_NONE, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_TAKE, [](CpuContext& c, u32) { g_seen.push_back("take " + num(get(c.a0(), oroot::id)) + " " + num(get(c.a1(), netmsg::kind))); });
        // g_busy: 1 makes every player busy, a player id that one only.
        register_double(M_BUSY, [](CpuContext& c, u32) { c.v0() = g_busy == 1 || (g_busy != 0 && get(c.a0(), oroot::id) == g_busy) ? 1u : 0u; });
        register_double(M_JOINED, [](CpuContext& c, u32) { g_seen.push_back("joined " + num(get(c.a0(), oroot::id))); });
        register_double(M_REMOVE, [](CpuContext& c, u32) { g_seen.push_back("remove " + num(get(c.a0(), oroot::id))); });
        assumed_c_image_data_stand_in();
        // An object next to the area hits' centre: each hit names its instigator.
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        entry::area_hit_ray_free_reach.set(5.0f);
        entry::area_hit_falloff.set(1.0f);
        area_hit_target::place(ctx, [this](u32 a, GuestFn f) { register_double(a, f); }, AREA_TARGET, 5005, 0x8007, 1.0f, 0.0f,
                               0.0f, [](CpuContext& c, u32) { g_seen.push_back("area " + num(rd32(c.a1() + 4))); });
        // The save record's buffer allows session requests.
        set(entry::save_record + save_rec::buffer, save_buffer::flag, u8{1});
        // A real run: team_unit_event logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("team_unit_event", [](CpuContext& c, u32) { g_seen.push_back("unit " + num(c.a0())); });
        // Table E and the all-objects table as the start-up builds them.
        gcall<entry::session_player_statics_ctor>(ctx);
        gcall<entry::player_record_base_statics_ctor>(ctx);
        for (u32 t : tables()) id_table_init(ctx, t, 2);
        // The regions' start-up makes the table of all regions; a region made registers with the
        // object manager, whose sets and pools their own start-up makes.
        region_maker::objects_start(ctx);
        register_double(M_TAKES_PART, region_maker::takes_part);
        register_double(M_BOUNDS, region_maker::box_bounds);
        region_maker::start(ctx, M_TAKES_PART, M_BOUNDS);
        local_ = player(LOCAL);
        peer_ = player(PEER);
        record_ = object(PEER, 0x8003);
        id_table_insert(ctx, entry::all_objects_table, record_, Flavour::game);
        entry::session_authority_flag.set(1);
    }
    void TearDown() override {
        entry::objspatial_in_use.set(0);
        entry::net_msg_pool.set(0);
        for (u32 t : tables()) id_table_destroy(ctx, t);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::player_record_base_statics_dtor>(ctx);
        gcall<entry::session_player_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    static std::vector<u32> tables() {
        return {entry::entity_id_table, entry::flyer_companions_by_id,
                entry::member_table, entry::ground_vehicle_companions_by_id, entry::vehicle_table,
                entry::type801f_objects_by_id};
    }
    u32 object(u32 id, u16 type) {
        const u32 o = OBJECTS + 0x200 * next_++;
        guest_fill(o, 0, 0x200);
        set(o, oroot::vtable, VT);
        set(o, oroot::id, id);
        set(o, oroot::flags, (u32)type);
        return o;
    }
    u32 player(u32 id) {
        const u32 p = object(id, 0x8002);
        wr32(p + 60, NONE);
        id_table_insert(ctx, entry::player_table_e, p, Flavour::game);
        return p;
    }
    // An arriving message of `kind` with `n` body bytes (words first), from `link` (-1: made here).
    u32 arrive(u16 kind, u32 n, std::initializer_list<u32> words, i32 link = PEER_LINK, u32 id = PEER) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(BODY, 0, 64);
        u32 i = 0;
        for (u32 w : words) put_word(BODY + 4 * i++, w);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::id, id);
        set(MSG, netmsg::size, n);
        set(MSG, netmsg::payload, n != 0 ? BODY : 0u);
        set(MSG, netmsg::spare, link < 0 ? netmsg::SOURCE_LOCAL : (u32)link + 1);
        return MSG;
    }
    void handle(u32 m) { gcall<entry::session_host_callback>(ctx, m); }
    u32 pool_in_use() { return net_messages_out(); }

    u32 local_ = 0, peer_ = 0, record_ = 0, next_ = 0;
};

// ---- Bodies and links --------------------------------------------------------------------------

TEST_F(HostMessages, EachKindNeedsItsBodyAndTheSendersOwnPlayer) {
    entry::session_game_type.set(5);
    struct Case {
        u16 kind;
        u32 need;
        std::vector<u32> words;  // naming the peer's player where the kind names one
        u32 claim_word;          // index of the claimed id in `words`; 99: the id word
        std::string effect;
    };
    const std::vector<Case> cases = {
        {KIND_REMOVE_RECORD, 4, {PEER}, 0, "remove " + num(PEER)},
        {0x8024, 48, {}, 99, "take " + num(PEER) + " " + num(0x8024)},
        {0x80BB, 48, {}, 99, "take " + num(PEER) + " " + num(0x80BB)},
        {KIND_AREA_HITS, 36, {0, 0, 0, f2u(10.0f), f2u(5.0f), 2, PEER}, 6, "area " + num(PEER)},
        {KIND_UNIT_EVENT, 5, {77}, 98, "unit 77"},
        {KIND_PLAYER_TEAM, 8, {PEER, 4}, 0, "team " + num(PEER) + " 5"},
        {KIND_RESTORE, 1, {}, 98, "sent " + num(KIND_RESTORED) + " 0 24"},
    };
    entry::session_state.set(2);
    for (const Case& c : cases) {
        const auto words = [&](u32 claimed) {
            std::vector<u32> w = c.words;
            if (c.claim_word < w.size()) w[c.claim_word] = claimed;
            return w;
        };
        const auto send = [&](u32 n, u32 claimed) {
            const std::vector<u32> w = words(claimed);
            u32 m = arrive(c.kind, n, {}, PEER_LINK, c.claim_word == 99 ? claimed : PEER);
            for (u32 i = 0; i < w.size(); ++i) put_word(BODY + 4 * i, w[i]);
            // The team kind's effect is the peer's team word, which starts clear.
            if (c.kind == KIND_PLAYER_TEAM) gcall<entry::object_team_set>(ctx, peer_, 0u);
            g_seen.clear();
            guest_fill(entry::host_snapshot_request_times, 0, 4 * 2 * LINKS);
            handle(m);
            if (c.kind == KIND_PLAYER_TEAM && get(peer_, tbase::team) != 0)
                g_seen.push_back("team " + num(PEER) + " " + num(get(peer_, tbase::team)));
            return std::find(g_seen.begin(), g_seen.end(), c.effect) != g_seen.end();
        };
        EXPECT_TRUE(send(c.need, PEER)) << std::hex << c.kind;
        EXPECT_FALSE(send(c.need - 1, PEER)) << "one byte short " << std::hex << c.kind;
        if (c.claim_word != 98) {
            EXPECT_FALSE(send(c.need, LOCAL)) << "another link's player " << std::hex << c.kind;
        }
    }
    EXPECT_TRUE(log_contains("names player 1001 of another link"));
    EXPECT_EQ(pool_in_use(), 0u);
}

TEST_F(HostMessages, SettingsGoBackToTheAskingPeerOnly) {
    const u32 rec = 0x09350000u;
    guest_fill(rec, 0, 64);
    entry::cfg_record_current.set(rec);
    peer_slot_players(0, {LOCAL, 3003});
    handle(arrive(KIND_SETTINGS_REQUEST, 0, {}, -1, 3003));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"sent " + num(KIND_SETTINGS_CHECK) + " 3003 12"}));
    g_seen.clear();
    handle(arrive(KIND_SETTINGS_REQUEST, 0, {}, PEER_LINK, 3003));  // a peer asking in this machine's name
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(pool_in_use(), 0u);
}

TEST_F(HostMessages, SnapshotRequestsAreTakenOnceASecondPerPeer) {
    entry::session_game_type.set(5);
    entry::unit_count.set(50000);
    const auto restore = [&](i32 link) {
        g_seen.clear();
        handle(arrive(KIND_RESTORE, 1, {1}, link));
        return std::count(g_seen.begin(), g_seen.end(), "sent " + num(KIND_RESTORED) + " 0 24");
    };
    EXPECT_EQ(restore(PEER_LINK), 1);
    EXPECT_EQ(restore(PEER_LINK), 0) << "the same second";
    EXPECT_EQ(restore(5), 1) << "another peer";
    EXPECT_EQ(restore(-1), 1) << "this machine";
    EXPECT_EQ(restore(-1), 1);
    entry::unit_count.set(50999);
    EXPECT_EQ(restore(PEER_LINK), 0);
    entry::unit_count.set(51000);
    EXPECT_EQ(restore(PEER_LINK), 1);
    EXPECT_TRUE(log_contains("within a second"));
    // Without a kept snapshot (or outside game type 5) nothing is read or announced.
    entry::unit_count.set(60000);
    entry::session_game_type.set(4);
    EXPECT_EQ(restore(-1), 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(HostMessages, TheRestoreAnnouncementCarriesTheRestoredWords) {
    entry::session_game_type.set(5);
    const u32 g = snapglob::at();
    set(g, snapglob::mode_word, 6u);
    set(g, snapglob::id_counter, 123456u);
    for (u32 i = 0; i < snapglob::REPORTED; ++i) wr32(snapglob::reported.at(g) + 4 * i, 10 + i);
    register_double(CALLBACK, [](CpuContext& c, u32) {
        const u32 m = c.a0();
        g_seen.push_back("sent " + num(get(m, netmsg::kind)));
        for (u32 i = 0; i < 6; ++i) g_seen.push_back(num(rd32(get(m, netmsg::payload) + 4 * i)));
    });
    entry::mode_flags.set(2);
    gcall<entry::snapshot_restore_announce>(ctx, 0x107u);
    // No snapshot is kept in this session: the words stand as they were.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"sent " + num(KIND_RESTORED), "6", "10", "11", "12", "13", "7"}));
    EXPECT_EQ(entry::level_variant_a.get(), 1);
    EXPECT_EQ(entry::level_variant_b.get(), 1);
    EXPECT_EQ(entry::spawn_reserved_id.get(), 123456u);
}

TEST_F(HostMessages, TheReservedIdIsRaisedPastBelowTheLimit) {
    struct Case {
        u32 reserved, counter, want;
    };
    const Case cases[] = {{NONE, 1000000, 1000000}, {2000000, 1000000, 2000001}, {0xFFFFFF00u, 1000000, 1000000},
                          {0xFFFFFFFFu, 1000000, 1000000}, {0xFFFFFEFFu, 1000000, 0xFFFFFF00u}};
    for (const Case& c : cases) {
        entry::spawn_reserved_id.set(c.reserved);
        entry::next_object_id.set(c.counter);
        gcall<entry::session_ids_reserve>(ctx);
        EXPECT_EQ(entry::next_object_id.get(), c.want) << std::hex << c.reserved;
    }
}

TEST_F(HostMessages, AMessageForAPlayerGoesToTheFirstPlayingOne) {
    // No player objects: dropped.
    id_table_clear(ctx, entry::player_table_e);
    handle(arrive(KIND_TO_PLAYER, 0, {}));
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(pool_in_use(), 0u);
    // The one in state 3 among others (players 1001.. listed on this machine).
    peer_slot_players(0, {1001, 1002, 1003});
    const u32 a = player(1001), b = player(1002), c = player(1003);
    wr32(a + 236, 1), wr32(b + 236, 3), wr32(c + 236, 1);
    // The object model's hook word is the image's: the team module's handler that the start-up
    // stores there is not built and no rule finds the word, so a real run stops at its read. The test
    // stands in the word with a double of that handler.
    image_word_put(entry::game_object_message_hook, M_HOOK);
    register_double(M_HOOK, [](CpuContext& c, u32) {
        const u32 m = c.a0();
        g_seen.push_back("to " + num(get(m, netmsg::route)) + " " + num(get(m, netmsg::kind)) + " " + num(get(m, netmsg::id)));
        c.v0() = 1;
    });
    handle(arrive(KIND_TO_PLAYER, 4, {9}));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"to 1002 " + num(KIND_TO_PLAYER) + " 0"}));
    g_seen.clear();
    wr32(b + 236, 1), wr32(c + 236, 3);
    handle(arrive(KIND_TO_PLAYER, 4, {9}));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"to 1003 " + num(KIND_TO_PLAYER) + " 0"}));
    image_word_put(entry::game_object_message_hook, 0);
    EXPECT_EQ(pool_in_use(), 0u);
}

TEST_F(HostMessages, AChallengeResponseGoesToTheRecordWithItsKey) {
    const u32 t = entry::match_stats;
    set(t, match_stats_table::records, RECORDS);
    set(t, match_stats_table::capacity, 3);
    set(t, match_stats_table::present_list, INDEX);
    set(t, match_stats_table::present_count, 1);
    guest_fill(RECORDS, 0, 3 * match_stats_rec::size);
    for (i32 r = 0; r < 3; ++r) set(RECORDS + match_stats_rec::size * (u32)r, match_stats_rec::id, 40 + r);
    put_word(INDEX, 2);
    format_tables::put();
    put_bytes(entry::challenge_response_format, "%s", 3);
    entry::net_page_word.set(1);
    const auto text = [&](u32 r) { return text_at(RECORDS + match_stats_rec::size * r + match_stats_rec::name); };
    // 32 characters without a zero byte are kept as 32 characters.
    const std::string response(32, 'q');
    const auto respond = [&](u32 key) {
        arrive(KIND_CHALLENGE_RESPONSE, 36, {key});
        put_bytes(BODY + 4, response.data(), 32);
        put_word(BODY + 36, 0x41414141u);
        handle(MSG);
    };
    respond(41);
    EXPECT_EQ(text(1), response) << "found among the records";
    respond(42);
    EXPECT_EQ(text(2), response) << "found through the index list";
    respond(77);
    EXPECT_EQ(text(0), "") << "no record with the key";
    entry::net_page_word.set(0);
    set(RECORDS, match_stats_rec::id, 77);
    respond(77);
    EXPECT_EQ(text(0), "") << "the layer is not up";
}

TEST_F(HostMessages, AStoreRequestWritesTheSnapshotWhileAPlayerLives) {
    entry::game_type.set(5);
    // No snapshot is kept in this session: a write that runs only clears the written byte (the
    // acknowledgement of a complete one is shown with a real store in the snapshot's tests).
    const auto wrote = [] { return get(snapglob::at(), snapglob::written) == 0; };
    // The hook word stood in for as in the test above.
    image_word_put(entry::game_object_message_hook, M_HOOK);
    register_double(M_HOOK, [](CpuContext& c, u32) {
        g_seen.push_back("to " + num(get(c.a0(), netmsg::route)) + " " + num(get(c.a0(), netmsg::kind)));
        c.v0() = 1;
    });
    // The peer's entity 5000: its health and its owner decide whether a player lives.
    const u32 e = object(5000, 0x8001);
    id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
    wr32(peer_ + 60, 5000);
    struct Case {
        const char* what;
        float health;
        u32 owner;
        u8 restored;
        bool written;
    };
    const Case cases[] = {
        {"alive and owned", 1.0f, PEER, 0, true},
        {"no health", 0.0f, PEER, 0, false},
        {"owned by another", 1.0f, LOCAL, 0, false},
        {"after a restore here", 1.0f, PEER, 1, false},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        wrf(e + 40, c.health);
        wr32(e + 32, c.owner);
        entry::level_variant_b.set(c.restored);
        guest_fill(entry::host_snapshot_request_times, 0, 4 * 2 * LINKS);
        set(snapglob::at(), snapglob::written, u8{1});
        handle(arrive(KIND_STORE, 16, {1, 2, 3, 4}));
        EXPECT_EQ(wrote(), c.written) << c.what;
        EXPECT_TRUE(g_seen.empty()) << c.what;
    }
    // Not game type 5, or no body: nothing is written.
    entry::level_variant_b.set(0);
    wrf(e + 40, 1.0f), wr32(e + 32, PEER);
    for (const u32 n : {0u, 16u}) {
        entry::game_type.set(n == 0 ? 5 : 4);
        g_seen.clear();
        guest_fill(entry::host_snapshot_request_times, 0, 4 * 2 * LINKS);
        set(snapglob::at(), snapglob::written, u8{1});
        handle(arrive(KIND_STORE, n, {1}));
        EXPECT_FALSE(wrote()) << n;
        EXPECT_TRUE(g_seen.empty()) << n;
    }
    image_word_put(entry::game_object_message_hook, 0);
    EXPECT_EQ(pool_in_use(), 0u);
}

TEST_F(HostMessages, ATeamMessageOutsidePlayMakesNoPlayer) {
    entry::session_state.set(0);
    // The player's find-or-create would restart its record's state machine (word 236 to 1).
    put_word(peer_ + 236, 7);
    handle(arrive(KIND_PLAYER_TEAM, 8, {PEER, 4}));
    EXPECT_EQ(rd32(peer_ + 236), 7u);
    EXPECT_EQ(get(peer_, tbase::team), 0u);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(pool_in_use(), 0u) << "the later answer went out";
    // An exhausted pool sends nothing and writes nowhere.
    entry::net_msg_pool.set(0);
    handle(arrive(KIND_PLAYER_TEAM, 8, {PEER, 4}));
    entry::net_msg_pool.set(entry::net_msg_pool_record);
}

// ---- Side requests -----------------------------------------------------------------------------

class SideRequests : public HostMessages {
protected:
    u32 request(u16 kind, u32 spawn, const char* tag) {
        const u32 m = arrive(kind, 48, {4, NONE, 0, 0, spawn}, PEER_LINK, PEER);
        put_bytes(BODY + 12, tag, 2);
        return m;
    }
    std::vector<std::string> seen_with(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& s : g_seen)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
};

TEST_F(SideRequests, AnAllowedRequestIsTakenAnsweredAndSetsTheTeam) {
    for (u32 i = 0; i < 6; ++i) put_bytes(entry::mode_bit_codes + 4 * i, i == 3 ? "ef" : "zz", 3);
    entry::local_player_count.set(1);
    entry::mode_flags.set(2);
    entry::next_object_id.set(1000500);
    put_words(entry::spawn_region_bounds, {1, 2, 3, 4, 5, 6});
    entry::spawn_region_valid.set(1);
    handle(request(0x8024, NONE, "EF"));
    EXPECT_EQ(seen_with("take"), (std::vector<std::string>{"take " + num(PEER) + " " + num(0x8024)}));
    EXPECT_EQ(get(peer_, tbase::team), 5u) << "the peer's player takes the request's mode bit with bit 0";
    // The reply goes to the peer's machine (link 1), not here.
    EXPECT_TRUE(seen_with("sent").empty());
    EXPECT_EQ(pool_in_use(), 0u);
    EXPECT_EQ(entry::spawn_region_valid.get(), 0) << "spawn id 999";
    EXPECT_EQ(rd32(entry::spawn_region_bounds + 20), 6u) << "the region words stay";
    EXPECT_EQ(entry::level_variant_b.get(), 1);
    EXPECT_EQ(entry::spawn_reserved_id.get(), 1000500u);
    EXPECT_EQ(entry::next_object_id.get(), 1000501u);
}

TEST_F(SideRequests, RefusedRequestsChangeNothing) {
    for (u32 i = 0; i < 6; ++i) put_bytes(entry::mode_bit_codes + 4 * i, i == 3 ? "ef" : "zz", 3);
    entry::local_player_count.set(1);
    entry::mode_flags.set(1);
    // The peer's entity: a soldier, or a starfighter with its health.
    const u32 e = object(5000, 0x8005);
    id_table_insert(ctx, entry::member_table, e, Flavour::id_vbase);
    id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
    wr32(peer_ + 60, 5000);
    struct Case {
        const char* what;
        u16 kind;
        const char* tag;
        u32 busy;
        u32 sender;
        bool taken;
    };
    const Case cases[] = {
        {"soldier, tag of side 4", 0x8024, "ef", 0, PEER, false},
        {"soldier, tag of side 4, second form", 0x80BB, "EF", 0, PEER, true},
        {"soldier, other side", 0x8024, "zz", 0, PEER, true},
        {"busy player", 0x8024, "zz", 1, PEER, false},
        {"no player object", 0x8024, "zz", 0, 4242, false},
    };
    for (const Case& c : cases) {
        gcall<entry::object_team_set>(ctx, peer_, 0u);  // a taken request gives the player a team
        g_seen.clear();
        g_busy = c.busy;
        peer_slot_players(PEER_LINK, {c.sender});
        u32 m = request(c.kind, NONE, c.tag);
        set(m, netmsg::id, c.sender);
        handle(m);
        EXPECT_EQ(!seen_with("take").empty(), c.taken) << c.what;
        EXPECT_EQ(get(peer_, tbase::team) != 0, c.taken) << c.what;
    }
    // A starfighter with no health left.
    g_busy = 0;
    peer_slot_players(PEER_LINK, {PEER});
    const u32 f = object(5001, 0x8004);
    id_table_insert(ctx, entry::flyer_companions_by_id, f, Flavour::id_vbase);
    wr32(peer_ + 60, 5001);
    for (float health : {0.0f, 1.0f}) {
        g_seen.clear();
        wrf(f + 40, health);
        wr32(f + 304, 5001), wr32(f + 312, NONE);  // alone in its ring, nobody aboard
        handle(request(0x8024, NONE, "zz"));
        EXPECT_EQ(!seen_with("take").empty(), health > 0.0f) << health;
    }
}

TEST_F(SideRequests, ARingWithABusyPlayerBlocksAndTheSpawnRegionIsRecorded) {
    entry::local_player_count.set(1);
    entry::mode_flags.set(1);
    // The peer flies 5001, in a ring with 6000 (owned by the host's player) and 6001 (no owner).
    const u32 f = object(5001, 0x8004);
    wrf(f + 40, 1.0f);
    id_table_insert(ctx, entry::flyer_companions_by_id, f, Flavour::id_vbase);
    const u32 a = object(6000, 0x8004), b = object(6001, 0x8004);
    for (u32 v : {a, b}) id_table_insert(ctx, entry::vehicle_table, v, Flavour::id_vbase);
    wr32(f + 304, 6000), wr32(a + 304, 6001), wr32(b + 304, 5001);
    wr32(a + 32, LOCAL), wr32(b + 32, NONE);
    wr32(peer_ + 60, 5001);
    // The ring's occupants: the first `n` of the two other members hold someone.
    const auto occupy = [&](u32 n) { wr32(f + 312, NONE), wr32(a + 312, n > 0 ? 1 : NONE), wr32(b + 312, n > 1 ? 2 : NONE); };
    struct Case {
        const char* what;
        u32 occupied, busy;
        bool taken;
    };
    const Case cases[] = {
        {"ring member's player busy", 2, LOCAL, false},
        {"nobody busy", 2, 0, true},
        {"fewer than two occupied", 1, LOCAL, true},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        occupy(c.occupied);
        g_busy = c.busy;
        handle(request(0x8024, NONE, "zz"));
        EXPECT_EQ(!seen_with("take").empty(), c.taken) << c.what;
    }
    // A ring link that names no member ends the walk: not blocked.
    g_busy = LOCAL, occupy(2);
    wr32(f + 304, 7777);
    g_seen.clear();
    handle(request(0x8024, NONE, "zz"));
    EXPECT_FALSE(seen_with("take").empty());
    // The spawn region: a region (in the table of all regions) gives its box's bounds; an unknown
    // one marks the region invalid and keeps the words.
    g_busy = 0;
    const u32 s = region_maker::make(ctx, -1, 1, NONE, 300000);
    region_maker::add_box(ctx, s, Vec3{1, 3, 5}, Vec3{2, 4, 6});
    const auto bounds = [] {
        std::vector<float> v;
        for (u32 i = 0; i < 6; ++i) v.push_back(rdf(entry::spawn_region_bounds + 4 * i));
        return v;
    };
    handle(request(0x8024, 300000, "zz"));
    EXPECT_EQ(entry::spawn_region_valid.get(), 1);
    EXPECT_EQ(bounds(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    handle(request(0x8024, 300001, "zz"));
    EXPECT_EQ(entry::spawn_region_valid.get(), 0);
    EXPECT_EQ(bounds(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // An object of the second table copies the six words its base points at.
    const u32 t = object(300002, 0x8010);
    put_words(t + 0x100, {1, 2, 3, 4, 5, 6});
    wr32(t + 76, 1), wr32(t + 80, t + 0x100);
    id_table_insert(ctx, entry::type801f_objects_by_id, t, Flavour::shared);
    handle(request(0x8024, 300002, "zz"));
    EXPECT_EQ(entry::spawn_region_valid.get(), 1);
    EXPECT_EQ(rd32(entry::spawn_region_bounds + 20), 6u);
}

// With two local players both players' entities are looked at first: a dead one is released from
// its player, and a live one takes the case the image's table holds for its type, which is not
// built: the run stops there with the fatal that names the case.
TEST_F(SideRequests, WithTwoLocalPlayersADeadEntityIsReleasedAndALiveOneStopsAtItsCase) {
    constexpr u32 M_RELEASE = METHODS + 0x90, M_SET_ENTITY = METHODS + 0xA0;
    put_word(VT + 0xB4, M_RELEASE);
    put_word(VT + 0x84, M_SET_ENTITY);
    register_double(M_RELEASE, [](CpuContext& c, u32) { g_seen.push_back("release " + num(get(c.a0(), oroot::id)) + " " + num(c.a1())); });
    register_double(M_SET_ENTITY, [](CpuContext& c, u32) { g_seen.push_back("entity " + num(get(c.a0(), oroot::id)) + " " + num(c.a1())); });
    image_case_table_put(entry::side_pair_type_cases, 27);
    entry::local_player_count.set(2);
    entry::mode_flags.set(1);
    const u32 e = object(5000, 0x8005);
    id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
    wr32(peer_ + 60, 5000);
    const struct {
        const char* what;
        u16 type;
        float health;
        std::string fatal;  // empty: the request goes on
    } cases[] = {
        {"a dead soldier", 0x8005, 0.0f, ""},
        {"a live soldier", 0x8005, 1.0f, image_case_fatal(entry::side_pair_type_cases, "side_pair_type_cases", 1, "side_request_pair_apply")},
        {"the table's last type", 0x801E, 0.5f,
         image_case_fatal(entry::side_pair_type_cases, "side_pair_type_cases", 26, "side_request_pair_apply")},
        {"a type before the table's", 0x8003, 1.0f,
         "side_request_pair_apply: the live entity at " + hex8(e) + " has type 8003, which the image's table of cases does not cover"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        g_seen.clear();
        set(e, oroot::flags, (u32)k.type);
        wrf(e + 40, k.health);
        const u32 m = request(0x8024, NONE, "zz");
        if (!k.fatal.empty()) {
            EXPECT_EQ(fatal_message_of([&] { handle(m); }), k.fatal);
            EXPECT_TRUE(seen_with("take").empty());
            continue;
        }
        handle(m);
        EXPECT_EQ(seen_with("release"), std::vector<std::string>{"release 5000 999"});
        EXPECT_EQ(seen_with("entity"), std::vector<std::string>{"entity " + num(PEER) + " 999"});
        EXPECT_EQ(seen_with("take").size(), 2u) << "the asking player, then the other";
    }
}

}  // namespace
}  // namespace session_host_messages_unit_test
