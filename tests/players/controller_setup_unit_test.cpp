// The set-up request a controller sends itself once its slot has chosen (the block field by
// field, the slots other than 0, a team without colours, the served match's ids, an empty
// message pool) and the enter actions that choose what the slot is set up from.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/libcxx/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/ui/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/objects/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/k6_held_objectives.h"
#include "tests/support/ui_entry_pages.h"
#include "game/frontend/entries.h"
#include "game/frontend/class_picker/class_picker.h"

namespace players_controller_setup_unit_test {
namespace {
constexpr u32 NO_ID = 999;
constexpr u32 ROOT_VT = 0x09000100u;     // the controllers' root table: its message slot
constexpr u32 CONTROLLER_VT = 0x09000200u;
constexpr u32 HANDLER = 0x09003000u;     // the root's message slot
constexpr u32 SET_VT = 0x09000300u;      // an active-set object's table (its root at +0)
constexpr u32 SOURCE_FN = 0x09003040u;   // the active-set object's answer
constexpr u32 MODE_RECORD = 0x09001000u;
constexpr u32 OBJECTIVES = 0x09480000u, HELD_SLOT = 0x09488000u;  // the level's held objectives
constexpr u32 SETTINGS = entry::save_record;
constexpr u32 SLOT_RECORD = SETTINGS + 0xB60, SLOT_BYTES = 188;

std::vector<u32> g_block;                 // the last set-up block received, by words
std::vector<u32> g_targets;               // every set-up's target id
std::vector<std::string> g_log;
constexpr u32 OPEN_PAGE = 0x0BE50001u;
std::vector<ui_entry_pages::Page> g_pages;
std::map<u32, std::string> g_page_names;  // a page's id, and its name here

// What the UI shows of the steps since the last note: the entry made current (when not the
// first), then the pages closed and opened; then every page is put back as it was and the first
// entry made current again.
void note(CpuContext& ctx) {
    if (const u32 i = entry::ui_entry_index.get(); i != 0) g_log.push_back("entry " + std::to_string(i));
    for (const std::string& e : ui_entry_pages::events(ctx, g_page_names)) g_log.push_back(e);
    for (const ui_entry_pages::Page& p : g_pages) ui_entry_pages::restore(p);
    entry::ui_entry_index.set(0);
}

class ControllerSetup : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_block.clear();
        g_targets.clear();
        g_log.clear();
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);  // table D and the status table
        id_table_init(ctx, entry::active_set_client, 2);
        id_table_init(ctx, entry::render_object_table, 2);
        put_word(CONTROLLER_VT - 12, lpc::ROOT);
        put_words(ROOT_VT, {0, 0, 0, HANDLER});
        register_double(HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a1();
            if (get(m, netmsg::kind) != 0x8045) return;
            const u32 p = get(m, netmsg::payload);
            g_block.clear();
            for (u32 i = 0; i < get(m, netmsg::size); i += 4) g_block.push_back(rd32(p + i));
            g_targets.push_back(rd32(p + 8));
            g_log.push_back("sent " + std::to_string(get(m, netmsg::id)) + " bits " + std::to_string(get(m, netmsg::bits) & 1u));
        });
        // Every team holds an objective in this level: the team-choice question answers no in
        // game type 0 until a case empties the table.
        register_double(HELD_SLOT, [](CpuContext& c, u32) { c.v0() = 1; });
        k6_held_objectives_put(OBJECTIVES, HELD_SLOT, {0, 1, 2, 3});
        // Four UI entries; in the first and the third a page that is open (named 10 and 12 here),
        // in the first the two choice pages (21: the class choice, 22: the mode-8 choice) and in
        // the third the set-up panel (13), both closed. No page has the team prompt's key.
        ui_entry_pages::start(ctx, 4, [&](u32 a, GuestFn f) { register_double(a, f); });
        entry::local_player_count.set(1);
        g_pages.clear();
        g_page_names.clear();
        const struct {
            u32 in, key;
            bool open;
            const char* name;
        } pages[] = {{0, OPEN_PAGE, true, "10"},     {2, OPEN_PAGE, true, "12"},     {0, 0xBF679E15u, false, "21"},
                     {0, 0xD0C953CCu, false, "22"}, {2, 0xC58123D1u, false, "13"}};
        for (const auto& p : pages) {
            g_pages.push_back(ui_entry_pages::page(ctx, p.in, p.key, p.open));
            g_page_names[g_pages.back().id] = p.name;
        }
        // The image's words: the mode record, the two colour tables, the class keys and the wait.
        entry::cfg_record_current.set(MODE_RECORD);
        put_word(MODE_RECORD + 32, 0x1234u);
        for (u32 i = 0; i < 15; ++i) {
            put_word(entry::choice_table_a + 4 * i, 0xFF000000u + i);
            put_word(entry::choice_table_b + 4 * i, 0xEE000000u + i);
        }
        for (u32 i = 0; i < 12; ++i) put_word(entry::choice_key_table + 4 * i, 0xC1A55000u + i);
        entry::controller_setup_wait.set(4.5f);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        entry::global_mode_word.set(77);
    }
    u32 controller(u32 id, u32 slot, u32 team, u32 state = 7) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, lpc::size);
        guest_fill(c, 0, lpc::size);
        put_word(c, CONTROLLER_VT);
        put_word(c + lpc::ROOT, ROOT_VT);
        set(c + lpc::ROOT, oroot::id, id);
        set(c, lpc::slot, slot);
        set(c, lpc::team, team);
        set(c, lpc::state, state);
        set(c, lpc::requested, state);
        set(c, lpc::entity, NO_ID);
        set(c, lpc::choice_word, 0xC0C0u);
        id_table_insert(ctx, entry::global_id_table, c, Flavour::shared);
        id_table_insert(ctx, entry::game_objects_by_id, c + lpc::ROOT, Flavour::game);
        return c;
    }
    // A team's choice block of a slot: choice index, variant index (3: no variant name), bytes.
    void choices(u32 slot, u32 team, u32 choice, u8 a, u8 b) {
        const u32 at[] = {160, 172, 136, 148};
        const u32 blk = SLOT_RECORD + SLOT_BYTES * slot + at[team];
        put_words(blk, {choice, 3});
        wr8(blk + 8, a);
        wr8(blk + 9, b);
    }
    u32 set_object(u32 id, u32 answer) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, 32);
        guest_fill(o, 0, 32);
        put_word(o, SET_VT);
        set(o, oroot::id, id);
        wr32(o + 20, answer);
        id_table_insert(ctx, entry::active_set_client, o, Flavour::shared);
        return o;
    }
    std::string log() {
        note(ctx);
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
        g_log.clear();
        return s;
    }
};

TEST_F(ControllerSetup, TheBlockCarriesTheSlotsChoicesAndTheControllerWaits) {
    net_message_pool_open(2);
    const u32 c = controller(100, 0, 1);
    choices(0, 1, 2, 3, 14);
    put_word(SLOT_RECORD + 184, 0x5A5Au);
    for (u32 k = 0; k < 10; ++k) put_word(SETTINGS + 0x22C + 8 + 4 * k, 0xA0 + k);
    entry::session_match_flag.set(0);
    ASSERT_EQ(gcall<entry::controller_setup_from>(ctx, c, 321u), 1u);
    EXPECT_EQ(log(), "sent 100 bits 1");
    ASSERT_EQ(g_block.size(), 22u);
    const u32 want[22] = {0x1234u, 77,    321,   NO_ID, 0, 0, 0, 0xFF000003u, 0xEE00000Eu,
                          0x5A5Au, 0xA7,  0xA6,  0xA8,  0xA9, 0, 1, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    for (u32 i = 0; i < 22; ++i) {
        if (i == 4 || i == 14 || i == 15) continue;  // checked below
        EXPECT_EQ(g_block[i], want[i]) << "word " << i;
    }
    EXPECT_EQ(g_block[4], rd32(entry::choice_key_table + 12 * 1 + 4 * 2)) << "the class key of team 1's choice";
    EXPECT_EQ(g_block[14], 0u) << "no extra id: flag and byte 0, nothing in the two bytes after them";
    EXPECT_EQ(g_block[15], 1u) << "team 1 is side 1";
    EXPECT_EQ(rd8(SETTINGS + 0x22C), 1u) << "slot 0 marks its local choices taken";
    EXPECT_EQ(get(c, lpc::flags) & 0x10u, 0x10u);
    EXPECT_EQ(get(c, lpc::requested), 5u);
    EXPECT_EQ(get(c, lpc::countdown), 4.5f);
    EXPECT_EQ(get(c, lpc::setup_time), 4.5f);
}

TEST_F(ControllerSetup, OtherSlotsTeamsAndGameTypesFillTheirOwnWay) {
    net_message_pool_open(8);
    struct Case {
        const char* what;
        u32 slot, team;
        i32 game_type;
        u8 byte_a;
        u32 team_choice;
        u32 class_key, variant, colour_a, colour_b, side;
    };
    const u32 key_t0 = rd32(entry::choice_key_table);
    const Case cases[] = {
        {"slot 2: no local choices, no class key outside slot 0", 2, 0, 0, 5, 0, 0, 0, 0xFF000005u, 0xEE000001u, 0},
        {"team 4 has no colours", 0, 4, 0, 5, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 2},
        {"a byte past the table reads no word", 0, 0, 0, 15, 0, key_t0, 0, 0xFFFFFFFFu, 0xEE000001u, 0},
        {"game type 4 takes the controller's own choice", 0, 0, 4, 5, 0, 0xC0C0u, 0, 0xFF000005u, 0xEE000001u, 0},
        {"a team choice gives the variant and, in mode 2, the neutral side", 0, 0, 0, 5, 1, key_t0, 0xC0C0u, 0xFF000005u,
         0xEE000001u, 2},
    };
    u32 id = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        entry::session_game_type.set(k.game_type);
        entry::mode_flags.set(k.team_choice != 0 ? 2u : 0u);
        // A team that holds no objective may choose.
        k6_held_objectives_put(OBJECTIVES, HELD_SLOT, k.team_choice != 0 ? std::vector<u32>{} : std::vector<u32>{0, 1, 2, 3});
        if (k.team < 4) choices(k.slot, k.team, 0, k.byte_a, 1);
        for (u32 w = 0; w < 10; ++w) put_word(SETTINGS + 0x22C + 8 + 4 * w, 0xA0 + w);
        const u32 c = controller(id++, k.slot, k.team);
        ASSERT_EQ(gcall<entry::controller_setup_from>(ctx, c, 5u), 1u);
        ASSERT_EQ(g_block.size(), 22u);
        EXPECT_EQ(g_block[4], k.class_key);
        EXPECT_EQ(g_block[6], k.variant);
        EXPECT_EQ(g_block[7], k.colour_a);
        EXPECT_EQ(g_block[8], k.colour_b);
        EXPECT_EQ(g_block[15], k.side);
        const bool first = k.slot == 0;
        for (u32 w : {10u, 11u, 12u, 13u, 16u, 17u, 18u, 19u, 20u, 21u}) EXPECT_EQ(g_block[w] != 0, first) << "word " << w;
    }
}

TEST_F(ControllerSetup, TheServedMatchsIdsOverrideAndARefusedRequestKeepsTheState) {
    net_message_pool_open(2);
    const u32 c = controller(100, 1, 0);
    // The status record of the controller: the session named a soldier class for it.
    const u32 s = gcall<entry::cxx_operator_new>(ctx, slot_status::size);
    guest_fill(s, 0, slot_status::size);
    set(s, slot_status::id, 100u);
    set(s, slot_status::entity, 40u);
    set(s, slot_status::value1, 0x203E217Du);
    set(s, slot_status::value2, 0x77u);
    gcall<entry::status_table_insert>(ctx, u32{entry::scene_object_table}, s);
    entry::session_match_flag.set(1);
    entry::reset_byte_a.set(0);
    entry::reset_byte_b.set(9);
    entry::reset_word_a.set(1);
    entry::side_extra_id.set(0x4444u);
    ASSERT_EQ(gcall<entry::controller_setup_from>(ctx, c, 5u), 1u);
    EXPECT_EQ(g_block[4], 0x77u) << "the session's class";
    EXPECT_EQ(g_block[3], 0x4444u);
    EXPECT_EQ(g_block[14], 0x0901u) << "extra flag 1, then the served byte";
    EXPECT_EQ(g_block[15], 1u) << "the served side word";

    // Not in state 7, or no mode record: nothing at all. An empty pool: refused after the block.
    const u32 d = controller(101, 0, 0, 3);
    EXPECT_EQ(gcall<entry::controller_setup_from>(ctx, d, 5u), 0u);
    EXPECT_EQ(get(d, lpc::flags), 0u);
    set(d, lpc::state, 7u);
    set(d, lpc::requested, 7u);
    entry::cfg_record_current.set(0);
    EXPECT_EQ(gcall<entry::controller_setup_from>(ctx, d, 5u), 0u);
    EXPECT_EQ(get(d, lpc::flags), 0u);
    entry::cfg_record_current.set(MODE_RECORD);
    net_message_pool_open(0);
    EXPECT_EQ(gcall<entry::controller_setup_from>(ctx, d, 5u), 0u);
    EXPECT_EQ(get(d, lpc::flags), 0x10u);
    EXPECT_EQ(get(d, lpc::requested), 7u);
    EXPECT_EQ(get(d, lpc::countdown), 0.0f);
}

TEST_F(ControllerSetup, TheSetUpEnterActionPicksItsSource) {
    net_message_pool_open(16);
    put_word(SET_VT - 12, 0);
    put_word(SET_VT + 0x38, SOURCE_FN);
    register_double(SOURCE_FN, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 20); });
    struct Case {
        const char* what;
        i32 game_type, players;
        u32 slot;
        std::vector<u32> answers;  // of the active set's objects, ids 500, 501, ...
        std::vector<u32> targets;
    };
    const Case cases[] = {
        {"one player in game type 5: slot 0 asks one object", 5, 1, 0, {1, 1}, {}},
        {"slot 2 asks up to three and takes the last that agrees", 5, 1, 2, {1, 0, 1, 1}, {}},
        {"more slots than objects: the first at once, then the one that agrees", 5, 1, 2, {0, 1}, {}},
        {"no object agrees", 5, 1, 1, {0, 0, 0}, {}},
    };
    u32 id = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        id_table_clear(ctx, entry::active_set_client);
        entry::session_game_type.set(k.game_type);
        entry::local_player_count.set(k.players);
        for (u32 i = 0; i < k.answers.size(); ++i) set_object(500 + i, k.answers[i]);
        const u32 c = controller(id++, k.slot, 0);
        g_targets.clear();
        gcall<entry::controller_enter_setup>(ctx, c);
        // The walk's order is the table's: the expected targets follow from it.
        std::vector<u32> order;
        id_table_walk_held(ctx, entry::active_set_client, Flavour::shared, [&](u32 o) {
            order.push_back(o);
            return true;
        });
        std::vector<u32> want;
        if (get(entry::active_set_client, idtab::count) < k.slot + 1) want.push_back(get(order[0], oroot::id));
        u32 chosen = 0;
        for (u32 i = 0; i < order.size() && i <= k.slot; ++i)
            if (rd32(order[i] + 20) != 0) chosen = get(order[i], oroot::id);
        if (chosen != 0) want.push_back(chosen);
        EXPECT_EQ(g_targets, want);
        EXPECT_EQ(get(entry::active_set_client, idtab::walks), 0u);
        log();
    }
    // Several players in game type 5: another controller in control is followed.
    entry::local_player_count.set(2);
    const u32 other = controller(200, 1, 0, 3);
    set(other, lpc::entity, 901u);  // its entity is alive nowhere: not all are down
    const u32 c = controller(201, 0, 0);
    g_targets.clear();
    gcall<entry::controller_enter_setup>(ctx, c);
    EXPECT_EQ(g_targets, std::vector<u32>{200u});
    // A served match's status record names the side's record.
    const u32 s = gcall<entry::cxx_operator_new>(ctx, slot_status::size);
    guest_fill(s, 0, slot_status::size);
    set(s, slot_status::id, 202u);
    set(s, slot_status::entity, 1u);
    gcall<entry::status_table_insert>(ctx, u32{entry::scene_object_table}, s);
    entry::objspatial_in_use.set(1);
    entry::session_match_flag.set(1);
    entry::side_record_id.set(0x6060u);
    g_targets.clear();
    gcall<entry::controller_enter_setup>(ctx, controller(202, 0, 0));
    EXPECT_EQ(g_targets, std::vector<u32>{0x6060u});
    entry::objspatial_in_use.set(0);
    entry::session_match_flag.set(0);
    log();
    // Other game types open a prompt instead.
    entry::session_game_type.set(0);
    gcall<entry::controller_enter_setup>(ctx, controller(203, 0, 0));
    EXPECT_EQ(log(), "closed 10, opened 21");
    entry::mode_flags.set(8);
    entry::session_game_type.set(1);
    gcall<entry::controller_enter_setup>(ctx, controller(204, 0, 0));
    EXPECT_EQ(log(), "closed 10, opened 22");
    // Where the team screen does not open, the class picker of the current entry opens on its
    // own: its record takes the entry's player and, in this game type, the team classes.
    gcall<entry::class_picker_static_init_ctor>(ctx);
    const u32 picker_record = picker::record_of(0);
    entry::session_game_type.set(4);
    gcall<entry::controller_enter_setup>(ctx, controller(205, 0, 0));
    EXPECT_EQ(log(), "closed 10") << "the team prompt did not open";
    EXPECT_EQ(get(picker_record, picker::active), 1u);
    EXPECT_EQ(get(picker_record, picker::mode), picker::MODE_TEAM);
    const u32 player = get(picker_record, picker::player);
    ASSERT_NE(player, 0u);
    EXPECT_EQ(get(player, lpc::slot), 0u) << "the controller of the current entry's slot";
}

TEST_F(ControllerSetup, TheResetRespawnWaitAndMenuActions) {
    const u32 c = controller(100, 2, 0, 1);
    // Reset: the match bytes go; the pending refresh reaches every controllable entity once.
    u32 refreshed = 0;
    static u32* g_refreshed;
    g_refreshed = &refreshed;
    // A real run: controllable_settings_refresh logs once that it is not built and goes on with 0 here.
    stand_in_placeholder("controllable_settings_refresh", [](CpuContext&, u32) { ++*g_refreshed; });
    constexpr u32 E_VT = 0x09000400u;
    put_word(E_VT - 16, 0);
    for (u32 i = 0; i < 3; ++i) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, 32);
        guest_fill(e, 0, 32);
        put_word(e, E_VT);
        set(e, oroot::id, 700 + i);
        id_table_insert(ctx, entry::render_object_table, e, Flavour::id_vbase);
    }
    entry::session_match_flag.set(1);
    entry::reset_byte_a.set(1);
    entry::session_match_word.set(1);
    set(c, lpc::flags, 0x405u);
    gcall<entry::controller_enter_reset>(ctx, c);
    EXPECT_EQ(refreshed, 3u);
    EXPECT_EQ(get(c, lpc::flags), 0x1u);
    EXPECT_EQ(entry::session_match_flag.get() | entry::reset_byte_a.get() | entry::session_match_word.get(), 0u);
    gcall<entry::controller_enter_reset>(ctx, c);
    EXPECT_EQ(refreshed, 3u) << "no refresh pending";

    // Respawn wait: only in session states 2 and 3 the countdown starts; the view id always goes.
    entry::controller_respawn_wait.set(6.0f);
    for (const auto& [session, countdown] : {std::pair{2, 6.0f}, {3, 6.0f}, {4, 0.0f}, {0, 0.0f}}) {
        entry::session_state.set(session);
        set(c, lpc::countdown, 1.0f);
        set(c, lpc::view_id_a, 5u);
        gcall<entry::controller_enter_respawn_wait>(ctx, c);
        note(ctx);
        EXPECT_EQ(get(c, lpc::countdown), countdown) << session;
        EXPECT_EQ(get(c, lpc::view_id_a), NO_ID);
    }
    EXPECT_EQ(log(), "entry 2, closed 12, entry 2, closed 12");

    // Menu: the set-up panel opens in a network session, else only in game type 5 with several
    // players and bit 0x400 clear; a served match or the draw override opens nothing.
    struct Case {
        const char* what;
        u8 networked, served, override_byte;
        i32 game_type, players;
        u32 flags;
        bool opens;
    };
    const Case cases[] = {
        {"network session", 1, 0, 0, 0, 1, 0, true},
        {"game type 5, two players", 0, 0, 0, 5, 2, 0, true},
        {"game type 5, one player", 0, 0, 0, 5, 1, 0, false},
        {"game type 5, panel held back", 0, 0, 0, 5, 2, 0x400, false},
        {"served match", 1, 1, 0, 5, 2, 0, false},
        {"draw override", 1, 0, 1, 5, 2, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        entry::net_session_networked.set(k.networked);
        entry::session_match_flag.set(k.served);
        entry::draw_override.set(k.override_byte);
        entry::session_game_type.set(k.game_type);
        entry::local_player_count.set(k.players);
        set(c, lpc::flags, k.flags);
        gcall<entry::controller_enter_menu>(ctx, c);
        EXPECT_EQ(log(), std::string("entry 2, closed 12") + (k.opens ? ", opened 13" : ""));
    }
    entry::net_session_networked.set(0);
}
}  // namespace
}  // namespace players_controller_setup_unit_test
