// The display's start and stop: the record table and its record, the two hook words, the UI
// reset that takes every view down and puts the caption hook back, and the record accessors.
#include <gtest/gtest.h>
#include <vector>
#include "game/console/console.h"
#include "game/flow/catalogue/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/hud/hud_view.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "tests/hud/notify_fixture.h"
#include "tests/ui/objects/ui_probe.h"

namespace hud_start_unit_test {
namespace {
using namespace notify_test;

constexpr u32 S = 0x09400000u;
constexpr u32 ENTITY = S, ENTITY_VT = S + 0x400, VIEW_A = S + 0x1000, VIEW_B = S + 0x1100;
constexpr u32 FN_ID = S + 0x2000, PLAYER_VT = S + 0x3010, PLAYER = S + 0x3100;
inline u32 g_lookups = 0;

class HudStart : public NotifyFixture {
protected:
    void SetUp() override {
        NotifyFixture::SetUp();
        g_lookups = 0;
        // The UI object the variables' removal closes, open in the real table; the current
        // screen's id (the UI core is not built yet) names another object.
        ui_probe::start_queue(ctx);
        ui_probe::object(ctx, 0x0AA41338u, 41);
        // An entity whose controller id is none: its views never find a controller.
        register_double(FN_ID, [](CpuContext& c, u32) { ++g_lookups, c.v0() = OBJECT_ID_NONE; });
        put_word(ENTITY_VT + 56, FN_ID);
        put_word(ENTITY, ENTITY_VT);
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        NotifyFixture::TearDown();
    }
    static u32 table() { return entry::hud_record_table.get(); }
};

TEST_F(HudStart, StartBuildsTheRecordAndStopUndoesEverything) {
    gcall<entry::hud_start>(ctx);
    ASSERT_NE(table(), 0u);
    const u32 rec = get(table(), hudtab::records);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(rd32(rec - 4), 1u) << "the array's count word";
    EXPECT_EQ(get(rec, hudrec::id), 0u);
    EXPECT_EQ(entry::hud_ui_reset_hook_word.get(), guest_entry_address(entry::hud_ui_reset_hook));
    EXPECT_EQ(entry::subtitle_draw_hook.get(), entry::hud_caption_line.addr);
    const struct {
        u32 index, want;
    } cases[] = {{0, rec}, {1, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) EXPECT_EQ(gcall<entry::hud_record_by_index>(ctx, c.index), c.want) << c.index;
    EXPECT_EQ(gcall<entry::hud_record_count>(ctx), 1u);
    // A second start keeps the table and its id counter: the fresh record takes the next id.
    gcall<entry::hud_start>(ctx);
    const u32 again = get(table(), hudtab::records);
    EXPECT_EQ(get(again, hudrec::id), 1u);
    EXPECT_EQ(get(entry::notify_panel_list, dlist::count), 1u) << "the old record's panel went with it";

    gcall<entry::hud_stop>(ctx);
    EXPECT_EQ(table(), 0u);
    EXPECT_EQ(entry::hud_ui_reset_hook_word.get(), 0u);
    EXPECT_EQ(entry::subtitle_draw_hook.get(), 0u);
    EXPECT_EQ(get(entry::notify_panel_list, dlist::count), 0u);
    EXPECT_EQ(gcall<entry::hud_record_by_index>(ctx, 0u), 0u);
    EXPECT_EQ(gcall<entry::hud_record_count>(ctx), 0u);
    EXPECT_EQ(gcall<entry::hud_vars_unregister_all>(ctx), 0u) << "no records to take down";
    EXPECT_EQ(ui_probe::events(ctx), std::vector<std::string>{"closed 41"}) << "the UI object is closed all the same";
}

TEST_F(HudStart, UiResetTakesTheViewsDownAndPutsTheCaptionHookBack) {
    gcall<entry::hud_start>(ctx);
    gcall<entry::hud_view_construct>(ctx, VIEW_A, ENTITY);
    gcall<entry::hud_view_construct>(ctx, VIEW_B, ENTITY);
    entry::subtitle_draw_hook.set(0u);  // other code silenced the captions meanwhile
    // The view with controller id 999 never activates; its update takes nothing down either.
    gcall<entry::hud_view_update>(ctx, VIEW_A);
    EXPECT_EQ(get(VIEW_A, hudview::flags), 0u);
    gcall_addr(ctx, entry::hud_ui_reset_hook_word.get());
    EXPECT_EQ(entry::subtitle_draw_hook.get(), entry::hud_caption_line.addr);
    for (const u32 v : {VIEW_A, VIEW_B}) EXPECT_EQ(get(v, hudview::flags) & hudview::ACTIVE, 0u);
    EXPECT_EQ(get(u32{entry::hud_view_list}, dlist::count), 2u) << "the views stay listed";
    gcall<entry::hud_view_destruct>(ctx, VIEW_A);
    EXPECT_EQ(get(u32{entry::hud_view_list}, dlist::count), 1u);
    EXPECT_EQ(get(get(u32{entry::hud_view_list}, dlist::head), dlist_node::value), VIEW_B) << "only its own node went";
    gcall<entry::hud_view_destruct>(ctx, VIEW_B);
    gcall<entry::hud_stop>(ctx);
}

TEST_F(HudStart, ObjectLookupsAndTheCountdown) {
    gcall<entry::hud_start>(ctx);
    const u32 rec = gcall<entry::hud_record_by_index>(ctx, 0u);
    // Player objects of ids 12 and 999, both naming record 0: 999 is never looked up.
    gcall<entry::controller_file_statics_ctor>(ctx);  // the player objects' table, as the start-up makes it
    put_word(PLAYER_VT - 12, 0);
    for (const auto& [p, id] : {std::pair{PLAYER, 12u}, std::pair{PLAYER + 0x100, OBJECT_ID_NONE}}) {
        put_words(p, {PLAYER_VT, id, 0});
        put_word(p + 92, 0);
        id_table_insert(ctx, entry::global_id_table, p, Flavour::shared);
    }
    EXPECT_EQ(gcall<entry::hud_record_for_object>(ctx, 12u), rec + hudrec::panel);
    EXPECT_EQ(gcall<entry::hud_record_for_object>(ctx, OBJECT_ID_NONE), 0u);
    image_table_put(entry::hud_countdown_start.addr, {bits(7.5f)});
    const u32 before = rd32(rec + hudrec::changes + 4 * ((hudrec::FLOAT_BIT0 + 22) / 32));
    gcall<entry::hud_record_reset_countdown>(ctx, rec);
    EXPECT_EQ(get(rec, hudrec::countdown), 7.5f);
    EXPECT_EQ(rdf(get(rec, hudrec::float_data) + 4 * 22), 7.5f);
    const u32 after = rd32(rec + hudrec::changes + 4 * ((hudrec::FLOAT_BIT0 + 22) / 32));
    EXPECT_EQ((after & ~before) >> ((hudrec::FLOAT_BIT0 + 22) % 32) & 1u, 1u) << "float slot 22 marked changed";
    gcall<entry::hud_record_refresh_sides>(ctx, 0u);  // no object: nothing
    gcall<entry::hud_stop>(ctx);
}
TEST_F(HudStart, LevelStartCopiesTheGameTypeAndSetsTheSplitFlag) {
    // The record's first float slot is named "v" in the image, every other value and handler "x";
    // no prefix.
    image_text_put(entry::hud_var_name_format, std::u16string(u"%s"));
    image_table_put(entry::hud_var_prefix_text.addr, {text(u"")});
    const u32 x = text(u"x");
    const std::pair<u32, u32> tables[] = {{entry::hud_float_slot_names, 24}, {entry::hud_int_slot_names, 62},
                                          {entry::hud_handler_names, 13}, {entry::hud_weapon1_field_names, 18},
                                          {entry::hud_weapon2_field_names, 18}};
    for (const auto& [table, n] : tables) {
        const std::vector<u32> words(n, x);
        image_table_put(table, words.data(), n);
    }
    image_table_put(entry::hud_float_slot_names, {text(u"v")});
    const auto registered = [&] { return console::find_variable(ctx, text(u"v")); };
    const struct {
        i32 players;
        u8 networked;
        u32 split;
    } cases[] = {{1, 0, 0}, {2, 0, 1}, {1, 1, 1}, {0, 0, 0}};
    for (const auto& c : cases) {
        entry::local_player_count.set(c.players);
        entry::net_session_networked.set(c.networked);
        entry::game_type.set(3);
        EXPECT_EQ(gcall<entry::hud_vars_register_all>(ctx), 1u) << "also without records";
        EXPECT_EQ(entry::hud_split_flag.get(), c.split) << c.players << " " << (int)c.networked;
        EXPECT_EQ(entry::hud_game_type_copy.get(), 3u);
    }
    EXPECT_EQ(registered(), 0u) << "no records, no registration";
    gcall<entry::hud_start>(ctx);
    EXPECT_EQ(gcall<entry::hud_vars_register_records>(ctx), 1u);
    const u32 v = registered();
    ASSERT_NE(v, 0u);
    EXPECT_EQ(get(v, cvar::value), get(gcall<entry::hud_record_by_index>(ctx, 0u), hudrec::float_data));
    gcall<entry::hud_stop>(ctx);
}
}  // namespace
}  // namespace hud_start_unit_test
