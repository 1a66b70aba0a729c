// The local player controller: construction per slot with its input mapping and status record,
// the presence message, destruction, and the per-frame input step (pause, session screen, answer,
// protection). Then the slot status records: refresh by payload length, the stream round trip, a
// stream with more records than the session's players, the find by slot and the clear.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/console/input/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "game/players/entries.h"
#include "game/platform/entries.h"
#include "game/session/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/core/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/console/input/mapping_image_tables.h"
#include "tests/hud/hud_player.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "game/gameplay/entries.h"

namespace players_local_controller_unit_test {
namespace {
constexpr u32 FN = 0x09003000u;          // the test classes' methods
constexpr u32 ENTITY = 0x09001000u;      // an entity of table O: its main base (id) at +0x100
constexpr u32 ENTITY_VT = 0x09002020u;
constexpr u32 ENTITY_MAPPING = 0x09004000u;
constexpr u32 ID_AT = 0x100;
constexpr u32 MAPPING_BASE_TABLE = 0x09005000u;  // where the test's image keeps the base mapping class's table
std::vector<std::string> g_log;
float g_channel[8];
std::string str(u32 v) { return std::to_string(v); }

class LocalController : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::view_preset_far); image_data_stand_in(entry::view_preset_near);
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        for (float& v : g_channel) v = 0.0f;
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::net_object_file_init_ctor>(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
        id_table_init(ctx, entry::render_object_table, 2);
        // The image's words: the controller's VTT names its two tables, and the primary table's
        // word 12 bytes back gives where the object root sits.
        put_words(entry::controller_vtt, {entry::controller_vtable, entry::controller_root_vtable});
        put_word(entry::controller_vtable - 12, lpc::ROOT);
        // The base mapping class's table as the image holds it (at a place of the test's), which
        // the mapping's construction stores first; its name operation (not built) is not reached.
        mapping_image_tables::base_put(MAPPING_BASE_TABLE, FN + 0x800);
        // The slot's mapping class (the image's table of it, with methods of a test class): its
        // build does nothing, its deleting destructor notes it, its channels read g_channel.
        method(entry::input_mapping_vtable_a + 4, [](CpuContext& c, u32) { g_log.push_back("mapping deleted"); });
        method(entry::input_mapping_vtable_a + 8, [](CpuContext&, u32) {});
        method(entry::input_mapping_vtable_a + 16, [](CpuContext& c, u32) { c.setf(0, g_channel[c.a1() & 7]); });
        // Unbuilt services the input step calls.
        // The pause's feedback sound goes through the real UI sound slots, all empty here, so it
        // starts nothing.
        // An entity of table O (a test class) that is told who controls it.
        put_words(ENTITY_VT - 16, {ID_AT});
        put_word(ENTITY, ENTITY_VT);
        put_word(ENTITY + ID_AT + 4, 77);
        method(ENTITY_VT + 0x1E4, [](CpuContext& c, u32) { g_log.push_back("entity controller " + str(c.a1())); });
        id_table_insert(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase);
    }
    void method(u32 word, GuestFn fn) {
        const u32 at = FN + 8 * (u32)next_++;
        register_double(at, fn);
        put_word(word, at);
    }
    u32 controller(u32 slot, u32 id, u32 team, u32 announce = 0) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, lpc::size);
        gcall<entry::player_control_ctor>(ctx, c, slot, id, team, announce);
        return c;
    }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
        g_log.clear();
        return s;
    }
    int next_ = 0;
};

TEST_F(LocalController, EachSlotGetsAControllerWithItsMappingAndStatusRecord) {
    entry::controller_timer_start.set(5.0f);
    entry::controller_check_start.set(2.0f);
    const u32 m = net_message_pool_open(2);
    entry::mode_flags.set(0x31);
    const u32 c = controller(1, 900, 2, 1);
    EXPECT_EQ(get(c, lpc::vtable), u32{entry::controller_vtable});
    EXPECT_EQ(rd32(c + lpc::ROOT), u32{entry::controller_root_vtable});
    EXPECT_EQ(get(c, lpc::id), 900u);
    EXPECT_EQ(get(c, lpc::slot), 1u);
    EXPECT_EQ(get(c, lpc::team), 2u);
    EXPECT_EQ(get(c, lpc::entity), 999u);
    EXPECT_EQ(get(c, lpc::flags), lpc::F_START);
    EXPECT_EQ(get(c, lpc::protection), 5.0f);
    EXPECT_EQ(get(c, lpc::friend_check), 2.0f);
    EXPECT_EQ(get(c, lpc::view_faded), 999u);
    EXPECT_EQ(rdf(c + lpc::view_rotation), rdf(entry::mat3_identity));
    EXPECT_EQ(id_table_find(entry::global_id_table, 900, true, Flavour::shared), c);
    const u32 map = get(c, lpc::mapping);
    ASSERT_NE(map, 0u);
    EXPECT_EQ(rd32(map), u32{entry::input_mapping_vtable_a});
    EXPECT_EQ(rd32(map + 24), 1u) << "the mapping serves the controller's slot";
    const u32 rec = gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, 900u, 1u);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(get(rec, slot_status::slot), 1u);
    EXPECT_EQ(get(rec, slot_status::team), 4u);
    EXPECT_EQ(get(rec, slot_status::entity), 999u);
    // The presence message: its id and the mode flags, to the host.
    EXPECT_EQ(get(m, netmsg::kind), 0x80ABu);
    EXPECT_EQ(rd32(get(m, netmsg::payload)), 900u);
    EXPECT_EQ(rd32(get(m, netmsg::payload) + 4), 0x31u);
    // A second controller of the same id finds that record; team 4 stays 4.
    set(rec, slot_status::slot, 3u);
    const u32 again = controller(0, 900, 4);
    EXPECT_EQ(get(again, lpc::team), 4u);
    EXPECT_EQ(get(u32{entry::scene_object_table}, idtab::count), 1u);
    EXPECT_EQ(get(rec, slot_status::slot), 3u);
    EXPECT_EQ(entry::fadecut_target.get(), 900) << "slot 0 names its viewer";
    // A fresh id when none is asked for.
    EXPECT_NE(get(controller(2, 999, 4), lpc::id), 999u);

    // Destroyed through its root's table (the adjustor entries the image's root table holds; the
    // word 12 bytes before it leads back to the controller): out of table D, its entity let go,
    // its mapping deleted; the record stays.
    put_word(entry::controller_root_vtable - 12, (u32)-(i32)lpc::ROOT);
    set(c, lpc::entity, 77u);
    const std::vector<u32> before = heap_live_blocks();
    ASSERT_NE(std::find(before.begin(), before.end(), c), before.end());
    call_at(entry::controller_delete_adj, {c + lpc::ROOT});
    EXPECT_EQ(log(), "entity controller 999, mapping deleted");
    const std::vector<u32> after = heap_live_blocks();
    EXPECT_EQ(std::find(after.begin(), after.end(), c), after.end());
    EXPECT_EQ(id_table_find(entry::global_id_table, 900, true, Flavour::shared), 0u) << "the twin of an id filed already was never filed";
    EXPECT_NE(gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, 900u, 1u), 0u);
    // The complete destructor leaves the block where it is.
    call_at(entry::controller_dtor_adj, {again + lpc::ROOT});
    EXPECT_EQ(log(), "mapping deleted");
    EXPECT_EQ(get(again, lpc::mapping), 0u);
}

TEST_F(LocalController, TheInputStepTurnsChannelsIntoRequests) {
    entry::controller_protection_hold.set(-1.0f);
    entry::session_state.set(2);
    entry::local_player_count.set(1);
    entry::game_paused.set(1);  // already paused: a pause request is only recorded per slot
    const u32 c = controller(1, 900, 0);
    // The pause screen is a closed page of the real table: its opening is queued.
    constexpr u32 PAUSE_KEY = 2763203947u;
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    ui_probe::start_queue(ctx);
    // A page with an id in the real table: a case with a screen has it focused, the others nothing.
    constexpr u32 SCREEN_KEY = 0x51u;
    ui_probe::focused_page(ctx, SCREEN_KEY, 1u);
    ui_open_probe::page(ctx, PAUSE_KEY);
    // The session screen of a game type other than 5.
    constexpr u32 SESSION_KEY = 0x8AF06FB0u;
    ui_open_probe::page(ctx, SESSION_KEY);
    struct Case {
        const char* what;
        u32 channel;           // pressed (8: none)
        u32 state, screen, answer_word;
        float protection;
        u8 networked, switch_byte;
        const char* effect;
        u8 paused;             // the slot's pause request afterwards
        u32 flags;             // the answer and screen bits afterwards
        float protection_after;
    };
    const Case cases[] = {
        {"pause", 0, 3, 0, 0, 0.0f, 0, 0, "open 2763203947", 1, 0, 0.0f},
        {"pause on a shared server opens the screen only", 0, 3, 0, 0, 0.0f, 1, 1, "open 2763203947", 0, 0, 0.0f},
        {"pause outside play", 0, 2, 0, 0, 0.0f, 0, 0, "", 0, 0, 0.0f},
        {"a screen open: marked, nothing read", 3, 3, 1, 1, 1.0f, 0, 0, "", 0, 0x80, 1.0f},
        {"session screen", 2, 3, 0, 0, 0.0f, 0, 0, "open 2331013040", 1, 0, 0.0f},
        {"answer yes", 3, 3, 0, 1, 0.0f, 0, 0, "", 0, 0x08, 0.0f},
        {"answer no", 4, 3, 0, 1, 0.0f, 0, 0, "", 0, 0x08, 0.0f},
        {"no answer asked", 3, 3, 0, 0, 0.0f, 0, 0, "", 0, 0, 0.0f},
        {"protection", 3, 3, 0, 0, 2.0f, 0, 0, "", 0, 0, -1.0f},
        {"protection, other button", 4, 3, 0, 0, 2.0f, 0, 0, "", 0, 0, -1.0f},
        {"protection, nothing pressed", 8, 3, 0, 0, 2.0f, 0, 0, "", 0, 0, 2.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 m = net_message_pool_open(1);
        set(m, netmsg::kind, u16{0});
        for (float& v : g_channel) v = 0.0f;
        if (k.channel < 8) g_channel[k.channel] = 1.0f;
        set(c, lpc::state, k.state);
        set(c, lpc::requested, k.state);
        set(c, lpc::flags, 0u);
        set(c, lpc::answer_word, k.answer_word);
        set(c, lpc::protection, k.protection);
        gcall<entry::ui_entry_screen_set>(ctx, k.screen != 0 ? SCREEN_KEY : 0u);
        entry::net_session_networked.set(k.networked);
        entry::networked_switch.set(k.switch_byte);
        wr8(entry::pause_slots.addr + 1, 0);
        gcall<entry::controller_input_step>(ctx, c);
        for (const u32 key : ui_open_probe::opened(ctx)) g_log.push_back("open " + str(key));
        EXPECT_EQ(log(), k.effect);
        // Shut again for the next case (its closing event dropped).
        gcall<entry::ui_object_show>(ctx, PAUSE_KEY, 1u);
        gcall<entry::ui_object_show>(ctx, SESSION_KEY, 1u);
        ui_open_probe::opened(ctx);
        EXPECT_EQ(rd8(entry::pause_slots.addr + 1), k.paused);
        EXPECT_EQ(get(c, lpc::flags), k.flags);
        EXPECT_EQ(get(c, lpc::protection), k.protection_after);
        const u32 kind = get(m, netmsg::kind);
        if (k.answer_word != 0 && k.screen == 0 && (k.channel == 3 || k.channel == 4)) {
            EXPECT_EQ(kind, 0x804Bu);
            EXPECT_EQ(rd8(get(m, netmsg::payload)), k.channel == 3 ? 1u : 0u);
            EXPECT_EQ(get(c, lpc::answer_word), 0u);
        } else if (k.protection > 0.0f && k.channel == 3 && k.screen == 0) {
            EXPECT_EQ(kind, 0x80B0u);
            EXPECT_EQ(get(m, netmsg::id), 900u);
        } else {
            EXPECT_EQ(kind, 0u);
        }
    }
    // The first step after the screen closes clears the mark; the console stops everything.
    set(c, lpc::flags, lpc::F_SCREEN_WAS_OPEN);
    gcall<entry::ui_entry_screen_set>(ctx, 0u);
    gcall<entry::controller_input_step>(ctx, c);
    EXPECT_EQ(get(c, lpc::flags) & lpc::F_SCREEN_WAS_OPEN, 0u);
    entry::console_open_flag.set(1);
    g_channel[0] = 1.0f;
    gcall<entry::controller_input_step>(ctx, c);
    EXPECT_EQ(log(), "");
    entry::console_open_flag.set(0);
    entry::net_session_networked.set(0);
}

TEST_F(LocalController, TheResetKeepsNothingButTheFields) {
    const u32 c = controller(0, 900, 1);
    set(c, lpc::state, 5u);
    set(c, lpc::requested, 6u);
    set(c, lpc::entity, 77u);
    set(c, lpc::answer_word, 3u);
    set(c, lpc::flags, 0xFFu);
    gcall<entry::controller_reset>(ctx, c);
    EXPECT_EQ(get(c, lpc::state), 0u);
    EXPECT_EQ(get(c, lpc::requested), 0u);
    EXPECT_EQ(get(c, lpc::entity), 999u);
    EXPECT_EQ(get(c, lpc::team), 4u);
    EXPECT_EQ(get(c, lpc::answer_word), 0u);
    EXPECT_EQ(get(c, lpc::flags), lpc::F_START);
}

// At a round's set-up every local slot gets its controller: from the slot's status record when the
// session kept one (its id and team), else with a new id and team 4; each is announced.
TEST_F(LocalController, TheFlowBuildsEachSlotsControllerFromItsStatusRecord) {
    const u32 m = net_message_pool_open(4);
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, slot_status::size);
    gcall<entry::status_record_init>(ctx, rec, 950u);
    set(rec, slot_status::team, 1u);
    entry::session_match_flag.set(1);
    entry::local_player_count.set(2);
    EXPECT_EQ(gcall<entry::local_player_objects_create>(ctx), 1u);
    EXPECT_EQ(entry::view_count.get(), 2u) << "one view per local player";
    const u32 first = id_table_find(entry::global_id_table, 950, true, Flavour::shared);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(get(first, lpc::slot), 0u);
    EXPECT_EQ(get(first, lpc::team), 1u);
    EXPECT_EQ(get(u32{entry::global_id_table}, idtab::count), 2u);
    EXPECT_EQ(get(m, netmsg::kind), 0x80ABu) << "announced";
    // The second slot had no record: a fresh id, team 4, and a record of its own now.
    const u32 second_rec = gcall<entry::spawn_slot_get>(ctx, 1u);
    ASSERT_NE(second_rec, 0u);
    const u32 second = id_table_find(entry::global_id_table, get(second_rec, slot_status::id), true, Flavour::shared);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(get(second, lpc::team), 4u);
    // While controllers exist the flow makes none.
    EXPECT_EQ(gcall<entry::local_player_objects_create>(ctx), 0u);
    entry::session_match_flag.set(0);
}

// ---- Slot status records ---------------------------------------------------------------------------
constexpr u32 EVENT = 0x09006000u, PAYLOAD = 0x09006100u;
constexpr u32 HUD_TEXTS = 0x0900B000u;
constexpr u32 AREA_HINT = 7;

TEST_F(LocalController, ARefreshTakesTheEventEntryByLengthWhereItsBufferHoldsIt) {
    entry::status_default_ratio.set(0.5f);
    // Slot 0: the one slot whose player the display's one record serves.
    const u32 c = controller(0, 900, 2);
    set(c, lpc::entity, 555u);  // no such entity: the controller's own keys fill in
    set(c + lpc::ROOT, oroot::ref_name, 0x11u);
    set(c + lpc::ROOT, oroot::ref_category, 0x22u);
    const u32 rec = gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, 900u, 1u);
    // The display started for real: the controller finds its record, on whose panel hint 7 is
    // showing; each event takes it off.
    const u32 hud = hud_test::hud_start_panel(ctx, HUD_TEXTS);
    ASSERT_NE(hud, 0u);
    ASSERT_EQ(gcall<entry::hud_record_for_object>(ctx, 900u), hud);
    const auto hint_showing = [&] { return gcall<entry::notify_ch4_contains>(ctx, hud, AREA_HINT, HUD_TEXT_GROUP) != 0; };
    struct Case {
        u32 length;
        u32 entity;
        float ratio;
    };
    // In the network layer's shared payload buffer an entry counts once the length passes its
    // start; a payload of another buffer (here one the message borrows) holds only its length.
    constexpr u32 OWN = 555, A = 0xA8, B = 0xC8;  // the controller's own entity id, entry A's, entry B's
    const struct {
        const char* buffer;
        u32 payload;
        std::vector<Case> cases;
    } buffers[] = {
        {"the shared buffer", entry::net_payload_buffer,
         {{48, OWN, 0.5f}, {49, A, 0.25f}, {60, A, 0.25f}, {84, A, 0.25f}, {85, B, 0.75f}, {120, B, 0.75f}}},
        {"a borrowed payload", PAYLOAD, {{48, OWN, 0.5f}, {60, OWN, 0.5f}, {83, OWN, 0.5f}, {84, A, 0.25f}, {119, A, 0.25f}, {120, B, 0.75f}}},
    };
    for (const auto& b : buffers) {
        SCOPED_TRACE(b.buffer);
        // Entry A (+48) names another controller, entry B (+84) this one.
        for (u32 off = 0; off < 120; off += 4) put_word(b.payload + off, 0);
        put_words(b.payload + 48, {0, 901, A, 0xAC, 0xB0, 0, 0xB8, 0xBC, 0});
        put_words(b.payload + 84, {0, 900, B, 0xCC, 0xD0, 0, 0xD8, 0xDC, 0});
        put_float(b.payload + 48 + 20, 0.25f);
        put_float(b.payload + 84 + 20, 0.75f);
        put_word(EVENT + 24, b.payload);
        for (const Case& k : b.cases) {
            SCOPED_TRACE(k.length);
            set(c, lpc::area_hint, AREA_HINT);
            gcall<entry::notify_post_keyed_ch4>(ctx, hud, AREA_HINT, HUD_TEXT_GROUP);
            ASSERT_TRUE(hint_showing());
            put_word(EVENT + 20, k.length);
            gcall<entry::status_record_refresh>(ctx, c, EVENT);
            EXPECT_EQ(get(rec, slot_status::entity), k.entity);
            EXPECT_EQ(get(rec, slot_status::ratio_a), k.ratio);
            EXPECT_EQ(get(rec, slot_status::slot), 0u);
            EXPECT_EQ(get(rec, slot_status::team), 2u);
            EXPECT_EQ(get(c, lpc::area_hint), 0u) << "an event clears the hint key";
            EXPECT_FALSE(hint_showing());
            if (k.entity == OWN) {
                EXPECT_EQ(get(rec, slot_status::value2), 0x11u);
                EXPECT_EQ(get(rec, slot_status::value1), 0x22u);
                EXPECT_EQ(get(rec, slot_status::value4), 0x11u);
            }
        }
    }
    // No event: entity 0, and an entity found divides its health by its divisor.
    put_word(ENTITY + 0x200, 0);
    put_words(ENTITY_VT - 16, {ID_AT, 0x200});
    put_float(ENTITY + 12, 4.0f);
    put_float(ENTITY + 0x200 + 84, 3.0f);
    set(c, lpc::entity, 77u);
    set(c, lpc::area_hint, 7u);
    gcall<entry::status_record_refresh>(ctx, c, 0u);
    EXPECT_EQ(get(rec, slot_status::entity), 0u);
    EXPECT_EQ(get(rec, slot_status::ratio_b), 0.75f);
    EXPECT_EQ(get(c, lpc::area_hint), 7u);
    put_float(ENTITY + 12, -0.0f);
    gcall<entry::status_record_refresh>(ctx, c, 0u);
    EXPECT_EQ(get(rec, slot_status::ratio_b), 0.5f) << "-0 divides nothing";
}

// A memory stream over a guest buffer (the engine's binary stream class).
struct Stream {
    u32 obj, buffer;
};

TEST_F(LocalController, RecordsStreamInEightyFourBytesAndTheReaderKeepsToThePlayerLimit) {
    constexpr u32 BUF = 0x09010000u, STREAM_VT = 0x09011000u, CURSOR = 0x09012000u;
    // The stream class: a test class whose read and write move bytes at a cursor.
    method(STREAM_VT + 8, [](CpuContext& c, u32) {
        for (u32 i = 0; i < c.a1(); ++i) wr8(c.a2() + i, rd8(rd32(CURSOR) + i));
        wr32(CURSOR, rd32(CURSOR) + c.a1());
    });
    method(STREAM_VT + 16, [](CpuContext& c, u32) {
        for (u32 i = 0; i < c.a1(); ++i) wr8(rd32(CURSOR) + i, rd8(c.a2() + i));
        wr32(CURSOR, rd32(CURSOR) + c.a1());
    });
    constexpr u32 S = 0x09013000u;
    put_word(S, STREAM_VT);
    // Slot 0's read spreads the active loadout's shared words over its stored loadouts (outside
    // game type 5 it clears them): a marker in the first stored loadout shows whether it ran.
    const u32 stored_shared = entry::save_record + 556 + 52 + 28;
    put_word(stored_shared, 0x99);
    const u32 choices = entry::save_record + slot_status::CHOICES_OFFSET;
    for (u32 k = 0; k < 10; ++k) put_word(choices + 4 * k, 100 + k);

    controller(0, 900, 1);
    const u32 rec = gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, 900u, 1u);
    for (u32 off = 8; off < 44; off += 4) put_word(rec + off, 0x1000 + off);
    put_word(CURSOR, BUF);
    gcall<entry::status_record_write>(ctx, rec, S);
    EXPECT_EQ(rd32(CURSOR) - BUF, 84u);
    EXPECT_EQ(rd32(BUF + 44), 100u);

    // Read back into fresh state: the record's words and slot 0's choices return.
    for (u32 off = 4; off < 44; off += 4) put_word(rec + off, 0);
    for (u32 k = 0; k < 10; ++k) put_word(choices + 4 * k, 0);
    put_word(CURSOR, BUF);
    gcall<entry::status_record_read>(ctx, S);
    EXPECT_EQ(rd32(CURSOR) - BUF, 84u);
    for (u32 off = 8; off < 44; off += 4) EXPECT_EQ(rd32(rec + off), 0x1000 + off) << off;
    EXPECT_EQ(rd32(choices + 36), 109u);
    EXPECT_EQ(rd32(stored_shared), 0u) << "slot 0's read spreads the shared words";
    put_word(stored_shared, 0x99);

    // Records of other ids are made while the table has room for the session's players; a slot
    // other than 0 reads its choices and drops them. Past the limit, a record is read and dropped.
    entry::player_limit.set(2);
    for (u32 k = 0; k < 10; ++k) put_word(choices + 4 * k, 7);
    u32 at = BUF + 0x100;
    for (u32 id : {901u, 902u}) {
        for (u32 off = 0; off < 84; off += 4) put_word(at + off, 0x2000 + off);
        put_word(at, id);
        put_word(at + 4, 1);
        at += 84;
    }
    put_word(CURSOR, BUF + 0x100);
    gcall<entry::status_record_read>(ctx, S);
    gcall<entry::status_record_read>(ctx, S);
    EXPECT_EQ(rd32(CURSOR), at) << "the stream stays in step";
    EXPECT_NE(gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, 901u, 1u), 0u);
    EXPECT_EQ(gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, 902u, 1u), 0u);
    EXPECT_EQ(get(u32{entry::scene_object_table}, idtab::count), 2u);
    EXPECT_EQ(rd32(choices), 7u) << "slot 1's words do not land in slot 0's choices";
    EXPECT_EQ(rd32(stored_shared), 0x99u) << "another slot's read spreads nothing";

    // Found by slot, then all cleared.
    EXPECT_EQ(gcall<entry::spawn_slot_get>(ctx, 0u), rec);
    EXPECT_NE(gcall<entry::spawn_slot_get>(ctx, 1u), 0u);
    EXPECT_EQ(gcall<entry::spawn_slot_get>(ctx, 5u), 0u);
    EXPECT_EQ(get(u32{entry::scene_object_table}, idtab::walks), 0u);
    gcall<entry::spawner_service_stop>(ctx);
    EXPECT_EQ(get(u32{entry::scene_object_table}, idtab::count), 0u);
    EXPECT_EQ(gcall<entry::spawn_slot_get>(ctx, 0u), 0u);
}

// The first live record of a slot in bucket order; a record marked while a walk was on is passed
// over, and the walk that ends last purges it.
TEST_F(LocalController, FindBySlotTakesTheFirstLiveRecordInBucketOrder) {
    const u32 t = entry::scene_object_table;
    u32 rec[2];
    for (u32 i = 0; i < 2; ++i) {
        rec[i] = gcall<entry::cxx_operator_new>(ctx, slot_status::size);
        gcall<entry::status_record_init>(ctx, rec[i], 6u - i);  // ids 6 (bucket 2) and 5 (bucket 1)
        set(rec[i], slot_status::slot, 4u);
    }
    EXPECT_EQ(gcall<entry::spawn_slot_get>(ctx, 4u), rec[1]);
    set(t, idtab::walks, 1u);
    gcall<entry::status_table_remove>(ctx, t, rec[1]);
    EXPECT_EQ(get(t, idtab::count), 2u) << "only marked while a walk is on";
    set(t, idtab::walks, 0u);
    EXPECT_EQ(gcall<entry::spawn_slot_get>(ctx, 4u), rec[0]);
    EXPECT_EQ(get(t, idtab::count), 1u) << "purged when the walk ended";
    EXPECT_EQ(get(t, idtab::walks), 0u);
}
}  // namespace
}  // namespace players_local_controller_unit_test
