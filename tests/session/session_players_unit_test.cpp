// The session's player-facing services: the values a hosted session reports, the session
// descriptions, the host's six player slots with their unique names, the join body and the join
// and leave hooks, the settings post, and the settings messages a peer receives. Names and lines
// go through the real UTF-16 formatter with the image's tables and formats laid out in place.
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlib/entries.h"
#include "game/netproto/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"
#include "game/campaign/entries.h"
#include "tests/session/player_texts.h"
#include "tests/players/records/join_times.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace session_players_unit_test {
namespace {
constexpr u32 TEXTS = 0x09200000u;    // texts a test hands in
constexpr u32 BODY = 0x09210000u;     // a join body, with room after it
constexpr u32 TABLE = 0x09220000u;    // player table buckets and nodes
constexpr u32 RECORDS = 0x09230000u;  // player records
constexpr u32 POOL = 0x09240000u;     // message pool record and one message
constexpr u32 HEAP = 0x09300000u;     // net library blocks
constexpr u32 CONSOLE_HOOK = 0x08900000u;
constexpr u32 NET_ALLOC = 0x08900100u, NET_FREE = 0x08900200u;
constexpr i32 FREE_ID = 999;
constexpr u32 NAME = 12;  // a slot's name

std::vector<std::u16string> g_console;
u32 g_heap_next = HEAP;

using player_texts::get_w;
using player_texts::put_w;
u32 slot(u32 i) { return entry::player_slots + 56 * i; }
i32 slot_id(u32 i) { return (i32)rd32(slot(i)); }
std::u16string slot_name(u32 i) { return get_w(slot(i) + NAME); }

class SessionPlayers : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        image_text_put(entry::server_ping_key, "");  // the server records' ping key, the image's
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::team_text_keys);
        use_real_heap();  // the join-time map's nodes and the network layer's start-up records
        g_console.clear();
        g_heap_next = HEAP;
        player_texts::put(u"Local");
        register_double(CONSOLE_HOOK, [](CpuContext& c, u32) { g_console.push_back(get_w(c.a0(), 256)); });
        entry::console_output_hook.set(CONSOLE_HOOK);
        gcall<entry::player_slots_reset>(ctx);
    }

    void claim(i32 id, const std::u16string& name, u32 number = 0, u32 key = 0) {
        put_w(TEXTS, name);
        gcall<entry::player_slot_claim>(ctx, (u32)id, TEXTS, number, key, 0x0100007Fu, 1234u);
    }
    void release(i32 id) { gcall<entry::player_slot_release>(ctx, (u32)id); }
};

// ---- Report values ---------------------------------------------------------------------------------

TEST_F(SessionPlayers, PlayerValuesComeFromLiveRecordsOnly) {
    // A four-bucket player table: ids 1001 (live), 1005 (being removed, same bucket), 1002 (its
    // node marked deleted).
    const u32 buckets = TABLE, nodes = TABLE + 0x40;
    put_words(entry::all_objects_table, {buckets, 4, 0, 3, 0, 0});
    put_words(buckets, {0, nodes, nodes + 12, 0});
    put_words(nodes, {RECORDS + 0x200, nodes + 24, 0});  // bucket 1: 1005, then 1001
    put_words(nodes + 12, {RECORDS + 0x100, 0, 1});     // bucket 2: 1002, deleted
    put_words(nodes + 24, {RECORDS, 0, 0});
    const u32 ids[3] = {1001, 1002, 1005};
    for (u32 i = 0; i < 3; ++i) {
        const u32 r = RECORDS + 0x100 * i;
        put_words(r, {0, ids[i], i == 2 ? oroot::REMOVING : 0u});
        wr16(r + 72, (u16)-7);
        wr16(r + 74, 12);
        put_word(r + 132, 3);  // team 3: side 1
    }
    struct Case {
        u32 id;
        u32 a, b, side;
    };
    const Case cases[] = {
        {1001, (u32)-7, 12, 1}, {1002, 0, 0, 0}, {1005, 0, 0, 0}, {999, 0, 0, 0}, {4242, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gcall<entry::report_player_counter_a>(ctx, c.id), c.a) << c.id;
        EXPECT_EQ(gcall<entry::report_player_counter_b>(ctx, c.id), c.b) << c.id;
        EXPECT_EQ(gcall<entry::report_player_side>(ctx, c.id), c.side) << c.id;
    }
}

TEST_F(SessionPlayers, ServerValues) {
    entry::report_round_bias.set(0.5f);
    const float big = 2147483648.0f, nan = std::numeric_limits<float>::quiet_NaN();
    struct TimeCase {
        float value;
        u32 expected;
    };
    const TimeCase times[] = {{2.6f, 3}, {-2.6f, (u32)-3}, {0.0f, 0}, {big, 0x7FFFFFFFu}, {nan, 0x7FFFFFFFu}, {-3.0e9f, 0x80000000u}};
    for (const TimeCase& t : times) {
        entry::round_time_limit.set(t.value);
        EXPECT_EQ(gcall<entry::report_time_value>(ctx), t.expected) << t.value;
    }
    // Team names: only teams 0 and 1 have one; other indexes get the image's fallback text.
    for (const i32 index : {-1, 2, 7}) EXPECT_EQ(gcall<entry::report_team_name>(ctx, (u32)index), entry::report_team_fallback_text) << index;
    for (const i32 index : {0, 1}) EXPECT_NE(gcall<entry::report_team_name>(ctx, (u32)index), entry::report_team_fallback_text) << index;
    // The extra key: one, id 60 at index 0 only, its name or the other text.
    EXPECT_EQ(gcall<entry::report_extra_key_count>(ctx), 1u);
    EXPECT_EQ(gcall<entry::report_extra_key_id>(ctx, 0u), 60u);
    EXPECT_EQ(gcall<entry::report_extra_key_id>(ctx, 1u), 0u);
    EXPECT_EQ(gcall<entry::report_extra_key_name>(ctx, 0u), entry::report_extra_key_text);
    EXPECT_EQ(gcall<entry::report_extra_key_name>(ctx, 3u), entry::report_extra_key_other_text);
    // The limit in force, widened with its sign.
    entry::session_game_type.set(2);
    wr16(entry::game_type_limits + 4, (u16)-20);
    EXPECT_EQ(gcall<entry::report_slot_value>(ctx), (u32)-20);
}

TEST_F(SessionPlayers, ExtraKeyAddsThePackedOptionsOnlyForItsId) {
    const u32 buffer = TEXTS;  // 1400 bytes and the length word after them
    put_string(entry::net_int_format, "%d");
    entry::mode_flags.set(2);
    entry::session_game_type.set(3);
    const u32 options = gcall<entry::session_options_pack>(ctx);
    EXPECT_EQ(gcall<entry::report_extra_key_value>(ctx, 59u, buffer), 0u);
    EXPECT_EQ(rd32(buffer + 1400), 0u);
    EXPECT_EQ(rd8(buffer), 0u);
    EXPECT_EQ(gcall<entry::report_extra_key_value>(ctx, 60u, buffer), 1u);
    EXPECT_EQ(get_string(buffer), std::to_string((i32)options));
}

TEST_F(SessionPlayers, LevelTextIsKeptWithoutACurrentRecord) {
    put_string(entry::report_level_text_format, "%s (%s)");
    EXPECT_EQ(gcall<entry::report_session_text>(ctx), entry::report_level_text_buffer);
    EXPECT_EQ(get_string(entry::report_level_text_buffer), "");
    EXPECT_EQ(gcall<entry::report_config_value>(ctx), 0u);
    const u32 record = RECORDS;
    put_string(TEXTS, "Harbour");
    put_string(TEXTS + 0x40, "Dawn");
    image_table_put(entry::side_words, {TEXTS + 0x40, TEXTS + 0x40});
    put_word(record + 4, TEXTS);
    put_word(record + 32, 0xABCD);
    entry::cfg_record_current.set(record);
    gcall<entry::report_session_text>(ctx);
    EXPECT_EQ(get_string(entry::report_level_text_buffer), "Harbour (Dawn)");
    EXPECT_EQ(gcall<entry::report_config_value>(ctx), 0xABCDu);
    entry::cfg_record_current.set(0);
    gcall<entry::report_session_text>(ctx);
    EXPECT_EQ(get_string(entry::report_level_text_buffer), "Harbour (Dawn)");
}

TEST_F(SessionPlayers, SessionDescriptions) {
    // The local one: made once, kept, refilled for the current session.
    use_real_heap();
    gcall<entry::net_session_desc_ensure>(ctx);
    const u32 local = entry::net_session_desc_buffer.get();
    ASSERT_NE(local, 0u);
    EXPECT_EQ(entry::net_session_desc_length.get(), 108u);
    EXPECT_EQ(rd32(local + 8), 108u);
    EXPECT_EQ(rd32(local), 0u);  // no current level
    gcall<entry::net_session_desc_ensure>(ctx);
    EXPECT_EQ(entry::net_session_desc_buffer.get(), local);

    // A listed server whose level key is unknown here: level word and options 0.
    register_double(NET_ALLOC, [](CpuContext& c, u32) {
        c.v0() = g_heap_next;
        g_heap_next += (c.a0() + 15u) & ~15u;
    });
    register_double(NET_FREE, [](CpuContext&, u32) {});
    gcall<entry::net_set_mem_hooks>(ctx, NET_ALLOC, NET_FREE, 0u, 0u);
    put_string(entry::report_extra_key_text, "options");
    put_string(entry::server_level_key_name, "level");
    put_string(TEXTS, "options");
    put_string(TEXTS + 0x20, "level");
    const u32 server = gcall<entry::server_record_new>(ctx, 0x0100007Fu, 0x3412u);
    ASSERT_NE(server, 0u);
    gcall<entry::server_record_set_int>(ctx, server, TEXTS, 0x55u);
    gcall<entry::server_record_set_int>(ctx, server, TEXTS + 0x20, 0x1234u);
    const u32 desc = TEXTS + 0x100;
    put_words(desc, {7, 7, 7});
    gcall<entry::session_description_build>(ctx, server, desc);
    EXPECT_EQ(rd32(desc), 0u);
    EXPECT_EQ(rd32(desc + 4), 0u);
    EXPECT_EQ(rd32(desc + 8), 108u);
}

// ---- Player slots ----------------------------------------------------------------------------------

TEST_F(SessionPlayers, ClaimsAndReleasesKeepOneUniquelyNamedSlotPerId) {
    struct Step {
        bool join;
        i32 id;
        std::u16string name;
        i32 expect_slot;           // the slot the id holds afterwards (-1: none)
        std::u16string expect_name;
    };
    const std::u16string twenty = u"ABCDEFGHIJKLMNOPQRST";
    const Step steps[] = {
        {true, 1001, u"Alice", 0, u"Alice"},
        {true, 1002, u"alice", 1, u"alice1"},          // a case-only duplicate: base + 1
        {true, 1003, u"ALICE", 2, u"ALICE2"},          // then + 2
        {true, 1004, twenty, 3, twenty},
        {true, 1005, twenty, 4, u"ABCDEFGHIJKLMNOPQ1"},  // cut to 17 for the number
        {true, 1002, u"Bob", 1, u"Bob"},               // the same id again: still one slot
        {true, 1006, u"Carol", 5, u"Carol"},
        {true, 1007, u"Dave", -1, u""},                // a seventh peer: no slot
        {false, 1003, u"", -1, u""},
        {false, 4242, u"", -1, u""},                   // not held: nothing changes
        {true, 1007, u"Dave", 2, u"Dave"},
    };
    for (const Step& s : steps) {
        const size_t lines = g_console.size();
        log_capture_start();
        if (s.join) claim(s.id, s.name, 7, 0xBEEF);
        else release(s.id);
        int held = -1, count = 0;
        for (u32 i = 0; i < 6; ++i)
            if (slot_id(i) == s.id) held = (int)i, ++count;
        EXPECT_EQ(held, s.expect_slot) << s.id;
        EXPECT_LE(count, 1) << s.id;
        if (held >= 0) {
            EXPECT_EQ(slot_name((u32)held), s.expect_name) << s.id;
        }
        if (s.join && held >= 0) {
            ASSERT_EQ(g_console.size(), lines + 1);
            const std::string id = std::to_string(s.id);
            EXPECT_EQ(g_console.back(), s.expect_name + u" joined as " + std::u16string(id.begin(), id.end()));
        } else {
            EXPECT_EQ(g_console.size(), lines) << s.id;
        }
        if (s.join && held < 0) {
            EXPECT_TRUE(log_contains("no free player slot")) << s.id;
        }
    }
    // Every claim notes its id's join time once; a release forgets it (an id never held, too).
    EXPECT_EQ(join_times::ids(), (std::vector<u32>{1001, 1002, 1004, 1005, 1006, 1007}));
    // A slot freed by a departure keeps its join words; a reset clears them.
    gcall<entry::player_slot_release>(ctx, 1006u);
    EXPECT_EQ(slot_id(5), FREE_ID);
    EXPECT_EQ(slot_name(5), u"");
    EXPECT_EQ(rd32(slot(5) + 8), 0xBEEFu);
    EXPECT_EQ(gcall<entry::player_slot_word8_for_id>(ctx, 1001u), 0xBEEFu);
    // 999 is the id of a free slot: the first one (slot 5) answers with the words left there.
    EXPECT_EQ(gcall<entry::player_slot_word8_for_id>(ctx, 999u), 0xBEEFu);
    EXPECT_EQ(gcall<entry::player_slot_word8_for_id>(ctx, 4242u), 0u);
    gcall<entry::player_slots_reset>(ctx);
    EXPECT_EQ(gcall<entry::player_slot_word8_for_id>(ctx, 999u), 0u);
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(slot_id(i), FREE_ID);
        EXPECT_EQ(rd32(slot(i) + 4) | rd32(slot(i) + 8), 0u);
    }
}

TEST_F(SessionPlayers, StaticInitialiserActsOnlyForConstruction) {
    entry::slot_file_colour_scale.set(0.5f);
    claim(1001, u"Alice");
    struct Case {
        u32 flag, priority;
        bool acts;
    };
    const Case cases[] = {{0, 0xFFFF, false}, {1, 0xFFFE, false}, {1, 0xFFFF, true}};
    for (const Case& c : cases) {
        call(player_slots_statics_init, 0, {c.flag, c.priority});
        EXPECT_EQ(slot_id(0), c.acts ? FREE_ID : 1001) << c.flag << " " << c.priority;
        EXPECT_EQ(rdf(entry::slot_file_colour_a + 4), c.acts ? 54.0f : 0.0f);
    }
    EXPECT_EQ(rdf(entry::slot_file_colour_b), 89.5f);
    EXPECT_EQ(rdf(entry::slot_file_colour_c + 12), 127.5f);
}

TEST_F(SessionPlayers, GameTypeLimitReadsOnlyInsideTheTable) {
    for (u32 t = 0; t < 6; ++t) wr16(entry::game_type_limits + 2 * t, (u16)(10 * (t + 1)));
    wr16(entry::game_type_limits - 2, 0x7777);  // just before the table
    wr16(entry::game_type_limits + 12, 0x6666);  // just after it
    struct Case {
        i32 type;
        u8 hub;
        u32 expected;
    };
    const Case cases[] = {{0, 0, 10}, {3, 0, 40}, {5, 0, 60}, {6, 0, 0}, {-1, 0, 0}, {2, 1, (u32)-5}, {6, 1, (u32)-5}};
    entry::game_type_limit_shared.set(-5);
    for (const Case& c : cases) {
        entry::session_game_type.set(c.type);
        entry::hub_active.set(c.hub);
        EXPECT_EQ(gcall<entry::player_slot_get>(ctx), c.expected) << c.type << " " << (int)c.hub;
        EXPECT_EQ(gcall<entry::player_slot_get_fwd>(ctx), c.expected) << c.type << " " << (int)c.hub;
    }
}

// ---- Join bodies and hooks ---------------------------------------------------------------------------

TEST_F(SessionPlayers, JoinBodyFromTheGeneratorKeyAndName) {
    struct Case {
        u32 w0, w1, key;
        u8 labelled;
        std::u16string name;
    };
    const Case cases[] = {
        {0x12345678u, 0x00000001u, 0x0000002Au, 0, u"Local"},
        {0x00010002u, 0x7FFFFFF0u, 0x0000002Au, 1, u"[Guest"},
        {0x0000FFFFu, 0x00000000u, 0xFFFFFFFFu, 1, u"<Local"},
    };
    for (const Case& c : cases) {
        put_words(entry::rng_main, {c.w0, c.w1});
        entry::net_handle_word.set(c.key);
        entry::networked_variant_b.set(c.labelled);
        guest_fill(BODY, 0xEE, 52);
        gcall<entry::player_record_fill>(ctx, BODY);
        const u32 x = ((c.w0 << 16) | (c.w0 >> 16)) + c.w1;
        EXPECT_EQ(rd32(BODY), (x >> 1) % 20) << std::hex << c.w0;
        EXPECT_EQ(rd32(entry::rng_main), x);
        EXPECT_EQ(rd32(entry::rng_main + 4), x + c.w1);
        EXPECT_EQ(rd32(BODY + 4), c.key);
        EXPECT_EQ(get_w(BODY + 8, 21), c.name);
    }
    // A long local name is cut to 20 characters and the zero unit.
    put_w(entry::save_record + 8, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    entry::networked_variant_b.set(0);
    gcall<entry::player_record_fill>(ctx, BODY);
    EXPECT_EQ(get_w(BODY + 8, 21), u"ABCDEFGHIJKLMNOPQRST");
}

TEST_F(SessionPlayers, JoinBodyCheckAndHooks) {
    const u32 reason = TEXTS + 0x200;
    put_word(reason, 77);
    guest_fill(BODY, 0, 52);
    EXPECT_EQ(gcall<entry::player_record_check>(ctx, BODY, reason), 0u);
    EXPECT_EQ(rd32(reason), 5u);
    put_w(BODY + 8, u"Zed");
    EXPECT_EQ(gcall<entry::player_record_check>(ctx, BODY, reason), 1u);
    EXPECT_EQ(rd32(reason), 0u);

    // A body whose name runs to its end with no zero unit, followed by more text: the slot takes
    // 20 units and a zero, under the id the transport gave, never a body word.
    put_words(BODY, {12, 0xCAFE});
    for (u32 i = 0; i < 30; ++i) wr16(BODY + 8 + 2 * i, (u16)(u'a' + i % 26));
    const u32 address = TEXTS + 0x300;
    put_words(address, {0x0100007Fu, 0x1F90});
    entry::sync_time.set(12.5f);
    gcall<entry::player_slot_assign>(ctx, address, 8080u, 1234u, BODY);
    EXPECT_EQ(slot_id(0), 1234);
    EXPECT_EQ(rd32(slot(0) + 4), 12u);
    EXPECT_EQ(rd32(slot(0) + 8), 0xCAFEu);
    EXPECT_EQ(slot_name(0), u"abcdefghijklmnopqrst");
    EXPECT_EQ(join_times::ids(), std::vector<u32>{1234});
    EXPECT_EQ(join_times::time_of(1234), 12.5f) << "the game time of the join";

    // Names by id: a host answers from its slots; others with the local name or the shared text.
    entry::net_session_networked.set(1);
    EXPECT_EQ(gcall<entry::player_name_by_id_fwd>(ctx, 1234u), slot(0) + NAME);
    EXPECT_EQ(gcall<entry::player_name_by_id>(ctx, 4242u), 0u);
    entry::net_session_networked.set(0);
    entry::local_player_count.set(1);
    EXPECT_EQ(gcall<entry::player_name_by_id>(ctx, 4242u), entry::save_record + 8);
    entry::local_player_count.set(2);
    EXPECT_EQ(gcall<entry::player_name_by_id>(ctx, 1000u), entry::save_record + 8);
    EXPECT_NE(gcall<entry::player_name_by_id>(ctx, 1001u), entry::save_record + 8);

    gcall<entry::player_slot_free>(ctx, 1234u);
    EXPECT_EQ(slot_id(0), FREE_ID);
    EXPECT_EQ(join_times::ids(), std::vector<u32>{});
}

// ---- Settings posts ----------------------------------------------------------------------------------

TEST_F(SessionPlayers, SettingsPostFillsAndRoutesTheBody) {
    // What the layer delivers on this machine: the real local dispatch hands a kind it has no
    // handler for to the game's message handler that the session was given (here the test's).
    struct Delivered {
        u32 kind, id, bits;
        std::vector<u8> body;
    };
    static std::vector<Delivered> delivered;
    delivered.clear();
    constexpr u32 GAME_HANDLER = POOL + 0x800;
    entry::objspatial_in_use.set(GAME_HANDLER);
    register_double(GAME_HANDLER, [](CpuContext& c, u32) {
        const u32 m = c.a0();
        std::vector<u8> body(12);
        for (u32 i = 0; i < 12; ++i) body[i] = rd8(get(m, netmsg::payload) + i);
        delivered.push_back({get(m, netmsg::kind), get(m, netmsg::id), get(m, netmsg::bits), body});
    });
    // A pool of one message (its payload takes the layer's static buffer), and one peer slot,
    // this machine's own, that lists player 1002.
    const u32 pool = POOL, message = POOL + 0x40;
    ASSERT_EQ(peer_slot_put(4, {1002}), 0u);
    const u32 record = RECORDS;
    put_word(record + 32, 0x00C0FFEEu);
    entry::mode_flags.set(4);
    entry::session_game_type.set(3);
    entry::global_mode_word.set(1);
    wr16(entry::game_type_limits + 6, (u16)-2);
    const auto refill = [&] {
        put_words(pool, {message, message, 32, 1, 0});
        put_words(message, {0, 0, 0, 0, 0, 0, 0, 0});
        entry::net_payload_claim.set(0);
        guest_fill(entry::net_payload_buffer, 0xEE, 12);
    };

    // No current level, then no session: nothing is taken from the pool.
    refill();
    entry::net_msg_pool.set(pool);
    gcall<entry::session_settings_post>(ctx, 0x8061u, 1002u);
    EXPECT_EQ(rd32(pool + 16), 0u);
    entry::cfg_record_current.set(record);
    entry::net_msg_pool.set(0);
    gcall<entry::session_settings_post>(ctx, 0x8061u, 1002u);
    EXPECT_TRUE(delivered.empty());
    entry::net_msg_pool.set(pool);

    // To one player: it reaches the machine that owns the id, here this one, reliably.
    refill();
    call(session_settings_reply, 0, {1002u});
    ASSERT_EQ(delivered.size(), 1u);
    const std::vector<u8> body = {0xEE, 0xFF, 0xC0, 0x00, 4, 3, 1, 0xEE, 0xFE, 0xFF, 0xEE, 0xEE};
    EXPECT_EQ(delivered[0].kind, 0x8063u);
    EXPECT_EQ(delivered[0].id, 1002u);
    EXPECT_EQ(delivered[0].bits & 1u, 1u);
    EXPECT_EQ(delivered[0].body, body) << "bytes 7, 10 and 11 are not written";
    EXPECT_EQ(rd32(pool + 16), 0u) << "the layer took the message over";

    // To every peer: never delivered here, and the message goes back to the pool.
    refill();
    delivered.clear();
    call(match_end_notice_send, 0, {999u});
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(get(message, netmsg::kind), 0x8061u);
    EXPECT_EQ(get(message, netmsg::id), 0u);
    EXPECT_EQ(rd32(pool + 4), message);
    EXPECT_EQ(rd32(pool + 16), 0u);
}

// ---- Settings messages -----------------------------------------------------------------------------

class SessionSettingsMessages : public SessionPlayers {
protected:
    void SetUp() override {
        SessionPlayers::SetUp();
        use_real_heap();
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        cfg_static_init_fini(ctx, 0);
        // Not networked, no network mode and no session authority flag: game types 0 and 5
        // decide locally.
        level(0x100, false);
        level(0x200, true);
        gcall<entry::cfg_record_select_by_key>(ctx, 0x100u);
        entry::session_game_type.set(1);
        entry::global_mode_word.set(0);
        entry::mode_flags.set(2);
        entry::flow_state.set(2);
        entry::flow_state_request.set(-1);
        entry::flow_message_id.set(0);
    }
    void level(u32 key, bool hidden) {
        const u32 r = gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, key, 0u, 0u);
        wr32(r + 32, key);
        wr8(r + 28, hidden ? 1 : 0);
    }
};

TEST_F(SessionSettingsMessages, AdoptOrConfirm) {
    constexpr u32 MSG = POOL, SETTINGS = POOL + 0x40;
    put_word(MSG + 24, SETTINGS);
    enum Kind { ADOPT, CHECK };
    struct Case {
        const char* what;
        Kind kind;
        u32 key;
        u8 flags, type, variant;
        i16 limit;
        u32 host_word;
        // Outcome: the state requested (-1: none), the message id, the confirm byte, the limit of
        // type 1, the variant word, the current record's key.
        i32 request;
        u32 message;
        u8 confirmed;
        i16 limit_after;
        i32 variant_after;
        u32 level_after;
    };
    const Case cases[] = {
        {"unknown level, adopt", ADOPT, 0x300, 2, 1, 0, 9, 0, 5, 100, 0, 0, 0, 0},
        {"unknown level, check", CHECK, 0x300, 2, 1, 0, 9, 0, 5, 100, 0, 0, 0, 0x100},
        {"no level, adopt", ADOPT, 0, 2, 1, 0, 9, 0, 5, 100, 0, 0, 0, 0x100},
        {"hidden level, adopt", ADOPT, 0x200, 2, 1, 1, 9, 0, 4, 0, 0, 9, 1, 0x200},
        {"hidden level, check", CHECK, 0x200, 2, 1, 1, 9, 0, 5, 100, 0, 0, 0, 0x100},
        {"same settings, check", CHECK, 0x100, 2, 1, 0, 9, 0, -1, 0, 1, 9, 0, 0x100},
        {"variant alone, check", CHECK, 0x100, 2, 1, 1, 9, 0, 4, 0, 0, 9, 1, 0x100},
        {"mode flags, check", CHECK, 0x100, 8, 1, 0, 9, 0, 4, 0, 0, 9, 0, 0x100},
        {"host keeps its limit", ADOPT, 0x100, 2, 1, 1, 9, 1, 4, 0, 0, 0, 1, 0x100},
        // A game type above 5 leaves the type as it was; the rest is taken and the level restarts.
        {"game type 6, adopt", ADOPT, 0x100, 2, 6, 1, 9, 0, 4, 0, 0, 9, 1, 0x100},
        {"game type 6, check", CHECK, 0x100, 2, 6, 1, 9, 0, 4, 0, 0, 9, 1, 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::cfg_record_select_by_key>(ctx, 0x100u);
        entry::session_game_type.set(1);
        entry::global_mode_word.set(0);
        entry::mode_flags.set(2);
        entry::flow_state.set(2);
        entry::flow_state_request.set(-1);
        entry::flow_message_id.set(0);
        entry::join_ready.set(0);
        entry::net_host_handler.set(c.host_word);
        wr16(entry::game_type_limits + 2, 0);
        put_words(SETTINGS, {c.key, 0, 0});
        wr8(SETTINGS + 4, c.flags);
        wr8(SETTINGS + 5, c.type);
        wr8(SETTINGS + 6, c.variant);
        wr16(SETTINGS + 8, (u16)c.limit);
        if (c.kind == ADOPT) gcall<entry::session_desc_apply>(ctx, SETTINGS);
        else gcall<entry::session_settings_sync>(ctx, MSG);
        EXPECT_EQ(entry::flow_state_request.get(), c.request);
        EXPECT_EQ(entry::flow_message_id.get(), c.message);
        EXPECT_EQ(entry::join_ready.get(), c.confirmed);
        EXPECT_EQ((i16)rd16(entry::game_type_limits + 2), c.limit_after);
        EXPECT_EQ(entry::global_mode_word.get(), c.variant_after);
        const u32 current = entry::cfg_record_current.get();
        EXPECT_EQ(current != 0 ? rd32(current + 32) : 0u, c.level_after);
        EXPECT_EQ(entry::session_game_type.get(), 1) << "the game type stays within 0..5";
    }
}

TEST_F(SessionSettingsMessages, LimitStoreFollowsTheHubByteAndTheHostWord) {
    entry::session_game_type.set(4);
    call(game_type_limit_set, 0, {0xFFF6u});
    EXPECT_EQ((i16)rd16(entry::game_type_limits + 8), -10);
    entry::hub_active.set(1);
    call(game_type_limit_set, 0, {33u});
    EXPECT_EQ(entry::game_type_limit_shared.get(), 33);
    EXPECT_EQ((i16)rd16(entry::game_type_limits + 8), -10);
    entry::net_host_handler.set(1);
    call(game_type_limit_set, 0, {44u});
    EXPECT_EQ(entry::game_type_limit_shared.get(), 33);
}

}  // namespace
}  // namespace session_players_unit_test
