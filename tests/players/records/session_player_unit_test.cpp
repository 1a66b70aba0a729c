// The session player record: found or created by key (posting 0x8044 either way), its join time,
// the notices it posts to its player, the message stamp test and the take-over of an entity.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/host/player_slots.h"
#include "game/session/messages/entries.h"
#include "game/sides/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/logic/rules/entries.h"
#include "game/players/records/join_time_map.h"
#include "game/players/records/session_player.h"
#include "tests/flow/registry_file.h"
#include "tests/session/player_texts.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace players_session_player_unit_test {
namespace {
constexpr u32 ENTITY = 0x09001000u;       // an entity of a test class, filed in table P
constexpr u32 ENTITY_VT = 0x09002020u;
constexpr u32 FN = 0x09003000u;
constexpr u32 ID_AT = 0x300;  // clear of the definition table word (+260) a vehicle's class query reads
constexpr u32 WORDS = 0x09004000u;
std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }

class SessionPlayerRecord : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        image_word_put(entry::net_internet_mode, 0);  // the network layer's word of the image: no internet game
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        // The start-up's object model and the statics of the two record files.
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::objmgr_init>(ctx);
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::session_player_statics_ctor>(ctx);
        id_table_init(ctx, entry::vehicle_table, 3);
        id_table_init(ctx, entry::entity_id_table, 3);
        // An entity of a test class: its main base (id) at +0x100, its slots noting the calls.
        put_words(ENTITY_VT - 16, {ID_AT});
        put_word(ENTITY, ENTITY_VT);
        put_word(ENTITY + ID_AT + 4, 77);
        slot(0x84, [](CpuContext& c, u32) { g_log.push_back("refresh"); });
        slot(0xB4, [](CpuContext& c, u32) { g_log.push_back("controller " + str(c.a1())); });
        id_table_insert(ctx, entry::entity_id_table, ENTITY, Flavour::id_vbase);
    }
    void slot(u32 off, GuestFn fn) {
        register_double(FN + off, fn);
        put_word(ENTITY_VT + off, FN + off);
    }
    u32 find_or_create(u32 key) { return gcall<entry::session_player_find_or_create>(ctx, key); }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
        g_log.clear();
        return s;
    }
};

TEST_F(SessionPlayerRecord, FindOrCreateMakesOneRecordPerKeyAndPostsEachTime) {
    entry::sync_time.set(12.5f);
    entry::session_player_order_start.set(-1.0f);
    entry::session_player_deadline_start.set(30.0f);
    entry::session_player_fraction_start.set(1.0f);
    const u32 m = net_message_pool_open(4);
    const u32 r = find_or_create(5001);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(get(r, oroot::vtable), u32{entry::session_player_vtable});
    EXPECT_EQ(get(r, oroot::flags) & oroot::TYPE_MASK, 0x8002u);
    EXPECT_EQ(get(r, oroot::id), 5001u);
    EXPECT_EQ(get(r, splayer::state), 1u);
    EXPECT_EQ(get(r, splayer::join_time), 12.5f) << "outside a networked session: the game time";
    EXPECT_EQ(get(r, splayer::marked_entity), 999u);
    EXPECT_EQ(get(r, splayer::travel_goal), 999u);
    EXPECT_EQ(get(r, splayer::requested_goal), 999u);
    EXPECT_EQ(get(r, splayer::order_key), -1.0f);
    EXPECT_EQ(get(r, splayer::travel_cost), -1.0f);
    EXPECT_EQ(get(r, splayer::order_deadline), 30.0f);
    EXPECT_EQ(get(r, splayer::release_timer), 30.0f);
    EXPECT_EQ(get(r, splayer::last_fraction), 1.0f);
    EXPECT_EQ(get(r, splayer::report_state), 0u);
    EXPECT_NE(get(r, splayer::query), 0u);
    EXPECT_EQ(rd16(get(r, splayer::query) + 38), 0xFFFFu) << "the query starts without nodes";
    EXPECT_EQ(gcall<entry::id_table_find_e>(ctx, u32{entry::player_table_e}, 5001u, 1u), r);
    EXPECT_EQ(get(m, netmsg::kind), 0x8044u);
    EXPECT_EQ(get(m, netmsg::id), 5001u);
    EXPECT_EQ(get(m, netmsg::size), 0u);

    // Found again: the same record, its stamp cleared, the state machine at 1, told again.
    set(r, splayer::message_stamp, 9.0f);
    set(r, splayer::state, 5u);
    set(m, netmsg::kind, u16{0});
    EXPECT_EQ(find_or_create(5001), r);
    EXPECT_EQ(get(r, splayer::message_stamp), 0.0f);
    EXPECT_EQ(get(r, splayer::state), 1u);
    EXPECT_EQ(get(u32{entry::player_table_e}, idtab::count), 1u);
    EXPECT_EQ(net_messages_out(), 0u);

    // Destroyed: out of both tables, its query and its own block given back.
    const u32 q = get(r, splayer::query);
    const std::vector<u32> before = heap_live_blocks();
    ASSERT_NE(std::find(before.begin(), before.end(), q), before.end());
    gcall<entry::session_player_delete>(ctx, r);
    EXPECT_EQ(gcall<entry::id_table_find_e>(ctx, u32{entry::player_table_e}, 5001u, 1u), 0u);
    EXPECT_EQ(id_table_find(entry::all_objects_table, 5001, false, Flavour::game), 0u);
    const std::vector<u32> live = heap_live_blocks();
    EXPECT_EQ(std::find(live.begin(), live.end(), q), live.end());
    EXPECT_EQ(std::find(live.begin(), live.end(), r), live.end());
}

TEST_F(SessionPlayerRecord, InANetworkedSessionTheJoinTimeComesFromTheMap) {
    entry::player_state_join_start.set(-3.0f);
    entry::net_session_networked.set(1);
    const u32 at = gcall<entry::join_map_find_or_insert>(ctx, u32{entry::join_time_map}, 5002u, 0u, 0u);
    ASSERT_NE(at, 0u);
    wrf(at, 40.0f);
    EXPECT_EQ(get(find_or_create(5002), splayer::join_time), 40.0f);
    EXPECT_EQ(get(find_or_create(5003), splayer::join_time), -3.0f) << "an id the map lacks keeps the start value";
    entry::net_session_networked.set(0);
}

TEST_F(SessionPlayerRecord, EachNoticeHasItsKindAndPayload) {
    const u32 r = find_or_create(5001);
    set(r, prb::team, 1u);
    set(r, prb::controlled, 77u);
    put_float(entry::special_unit_offer_left + 4, 2.5f);  // the game flow's float of side 1
    // The shared settings object the report reads its side key from, with a key per side.
    const u32 settings = gcall<entry::type8009_create>(ctx);
    ASSERT_NE(settings, 0u);
    for (u32 i = 0; i < 4; ++i) wr32(settings + 68 + 4 * i, 0x100u + i);
    const u32 side_key = 0x100u + gcall<entry::team_code_for_side>(ctx, 1u, 2u);
    struct Case {
        const char* what;
        GuestFn fn;
        u32 entry, a1;
        float f12;
        u32 kind, size;
        std::vector<u32> payload;  // words; ~0 for one not written
    };
    const Case cases[] = {
        {"hello", session_player_post_8044, entry::session_player_post_8044, 0, 0, 0x8044, 0, {}},
        {"spawn time", session_player_post_8045, entry::session_player_post_8045, 0, 4.25f, 0x8045, 4, {0x40880000u}},
        {"entity", session_player_post_8046, entry::session_player_post_8046, 0, 0, 0x8046, 4, {77}},
        {"team", session_player_post_8048, entry::session_player_post_8048, 0, 0, 0x8048, 8, {1, ~0u}},
        {"report with side data", session_player_post_804a, entry::session_player_post_804a, 1, 0, 0x804A, 8, {side_key, 0x40200000u}},
        {"report without", session_player_post_804a, entry::session_player_post_804a, 0x100, 0, 0x804A, 8, {0, 0}},
        {"any kind", session_player_post_kind, entry::session_player_post_kind, 0x1A9, 0, 0xA9, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 m = net_message_pool_open(1);
        reset_context();
        ctx.setf(12, c.f12);
        call(c.fn, c.entry, {r, c.a1});
        EXPECT_EQ(get(m, netmsg::kind), c.kind);
        EXPECT_EQ(get(m, netmsg::size), c.size);
        EXPECT_EQ(get(m, netmsg::id), 5001u);
        EXPECT_NE(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, 0u);
        for (u32 k = 0; k < c.payload.size(); ++k)
            if (c.payload[k] != ~0u) { EXPECT_EQ(rd32(get(m, netmsg::payload) + 4 * k), c.payload[k]) << k; }
        EXPECT_EQ(net_messages_out(), 0u);
    }
    // The report gives back the float it sent.
    net_message_pool_open(1);
    gcall<entry::session_player_post_804a>(ctx, r, 1u);
    EXPECT_EQ(ctx.getf(0), 2.5f);
    // With no message free nothing is sent and nothing changes.
    net_message_pool_open(0);
    g_log.clear();
    gcall<entry::session_player_post_8000>(ctx, r, 77u);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(ctx.getf(0), 2.5f);
}

TEST_F(SessionPlayerRecord, TakingAnEntityReleasesTheOldOneAndClaimsTheNew) {
    const u32 r = find_or_create(5001);
    set(r, prb::dirty, u8{0});
    // The entity is not one that keeps its old player (nothing in table N): it is let go.
    set(r, prb::controlled, 77u);
    const u32 m = net_message_pool_open(1);
    gcall<entry::session_player_post_8000>(ctx, r, 77u);
    EXPECT_EQ(log(), "controller 999, refresh, controller 5001, refresh");
    EXPECT_EQ(get(r, prb::dirty), 1u);
    EXPECT_EQ(get(m, netmsg::kind), 0x8000u);
    EXPECT_EQ(rd32(get(m, netmsg::payload) + 4), 77u);
    // One that keeps it (in table N with the class flag): told the record's id, no refresh; the
    // new id names nothing.
    // Its class flag: the boolean 0xDD7C3C54 of its definition's property table (+260), here a
    // loaded registry entry that has it set.
    constexpr u32 CLASS_KIND = 0x5A5A00A1u, KEEPER = 0xA1;
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, 1).entry(KEEPER, 1).bool_prop(0xDD7C3C54u, true);
    flow_registry::load(ctx, f);
    put_word(ENTITY + 260, flow_registry::find(ctx, CLASS_KIND, KEEPER));
    ASSERT_NE(rd32(ENTITY + 260), 0u);
    id_table_insert(ctx, entry::vehicle_table, ENTITY, Flavour::id_vbase);
    gcall<entry::session_player_take_entity>(ctx, r, 78u);
    EXPECT_EQ(log(), "controller 5001");
    EXPECT_EQ(get(r, prb::controlled), 78u);
    // The loadout reaches the entity the record controls.
    put_words(WORDS, {1, 2, 3, 4, 5, 6});
    set(r, prb::controlled, 77u);
    gcall<entry::session_player_loadout_set>(ctx, r, WORDS);
    EXPECT_EQ(log(), "refresh");
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(rd32(r + prb::loadout.offset + 4 * k), k + 1);
}

// The record's name is its host slot's name (through the image's format), cut to what the state
// block holds; the byte beside it is the setter's second argument.
TEST_F(SessionPlayerRecord, ItsNameComesFromTheSlotAndIsCutToTheBlock) {
    player_texts::put(u"");
    player_texts::put_w(entry::session_player_name_format, u"%s");
    constexpr u32 NAME = 0x09007000u;
    player_texts::put_w(NAME, u"Vesna");
    // In a networked session the name is that of the host's slot holding the record's id (the
    // second slot here, as a peer's join leaves it); a record without a slot gets no name.
    gcall<entry::player_slots_reset>(ctx);
    const u32 slot = pslot::at(1);
    set(slot, pslot::id, 5001);
    player_texts::put_w(slot + pslot::name, u"Vesna");
    entry::net_session_networked.set(1);
    const u32 r = find_or_create(5001);
    const u32 name = r + pstate::RECORD_OFFSET + pstate::name.offset;
    EXPECT_EQ(player_texts::get_w(name), u"Vesna");
    EXPECT_EQ(player_texts::get_w(find_or_create(5002) + pstate::RECORD_OFFSET + pstate::name.offset), u"");
    entry::net_session_networked.set(0);
    EXPECT_EQ(get(r, splayer::name_flag), 0u);
    player_texts::put_w(NAME, u"abcdefghijklmnopqrstuvwxyz");
    gcall<entry::session_player_set_name>(ctx, r, NAME, 1u);
    EXPECT_EQ(player_texts::get_w(name), u"abcdefghijklmnopqrst");
    EXPECT_EQ(get(r, splayer::name_flag), 1u);
}

TEST_F(SessionPlayerRecord, AMessageIsTakenUnlessItsStampIsOlder) {
    const u32 r = find_or_create(5001);
    constexpr u32 MSG = 0x09005000u;
    struct Case {
        float stamp;
        u32 taken;
        float after;
    } cases[] = {{4.0f, 1, 4.0f}, {3.0f, 0, 4.0f}, {4.0f, 1, 4.0f}, {6.0f, 1, 6.0f}};
    for (const Case& c : cases) {
        put_float(MSG + 8, c.stamp);
        EXPECT_EQ(gcall<entry::session_player_accept_newer>(ctx, r, MSG), c.taken) << c.stamp;
        EXPECT_EQ(get(r, splayer::message_stamp), c.after) << c.stamp;
    }
}

TEST_F(SessionPlayerRecord, TheGameFlowsSettersAndTheClassStamp) {
    const u32 r = find_or_create(5001);
    net_message_pool_open(0);
    gcall<entry::special_unit_lapse>(ctx, r);
    EXPECT_EQ(get(r, splayer::report_state), 6u);
    gcall<entry::special_unit_clear>(ctx, r);
    EXPECT_EQ(get(r, splayer::report_state), 0u);
    entry::game_time.set(8.0f);
    gcall<entry::session_player_stamp_time>(ctx, r);
    EXPECT_EQ(get(r, splayer::order_key), 8.0f);
    entry::frame_count.set(10);
    entry::type8002_class_stamp.set(9);
    EXPECT_EQ(gcall<entry::type8002_class_stamp_due>(ctx), 1u);
    gcall<entry::type8002_class_stamp_update>(ctx);
    EXPECT_EQ(entry::type8002_class_stamp.get(), 10u);
    EXPECT_EQ(gcall<entry::type8002_class_stamp_due>(ctx), 0u);
}
}  // namespace
}  // namespace players_session_player_unit_test
