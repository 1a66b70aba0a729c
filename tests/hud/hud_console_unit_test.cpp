// The display's console items on the real console: a record's values and handlers under names
// that carry the record id past the first record, taken off again without touching another
// record's or anything past a table's own length; the module's flags and commands; and the pause
// and resume commands around the kind-7 notices, the view screen and the game's pause.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/flow/flow/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/hud/notify.h"
#include "game/sound/ambience_deck.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/teams/hub/entries.h"
#include "tests/console/console_fixture.h"
#include "tests/hud/notify_image.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"

namespace hud_console_unit_test {
namespace {
using console_test::HANDLER;
using notify_test::CHANNEL_OF;

constexpr u32 S = 0x09700000u;
constexpr u32 REC_A = S, REC_B = S + 0x800, DATA = S + 0x1000, TEXTS = S + 0x8000, PANEL = S + 0x20000;
constexpr u32 VIEW_OBJECT = 0xA4B3256Bu;
constexpr u32 WEAPON_FIELDS = 18;


class HudConsole : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        image_text_put(entry::hud_var_name_format, std::u16string(u"%s"));
        image_text_put(entry::hud_var_name_format_extra, std::u16string(u"%s%d"));
        image_table_put(entry::hud_var_prefix_text.addr, {wtext(ctx, std::string("h_"))});
        image_table_put(entry::hud_float_var_min.addr, {notify_test::bits(-1000.0f), notify_test::bits(1000.0f)});
    }
    // A name table of the image: `n` names "<stem><i>_", then the word after it.
    void names(u32 table, const std::string& stem, u32 n, u32 after = 0) {
        std::vector<u32> words;
        for (u32 i = 0; i < n; ++i) words.push_back(wtext(ctx, stem + std::to_string(i) + "_"));
        words.push_back(after);
        image_table_put(table, words.data(), (u32)words.size());
    }
    // A record as the display builds it: id, then its float and int slots and handler words.
    static void record(u32 rec, u32 id, u32 data) {
        guest_fill(rec, 0, hudrec::size);
        set(rec, hudrec::id, id);
        set(rec, hudrec::float_data, data);
        set(rec, hudrec::int_data, data + 0x100);
        set(rec, hudrec::handler_data, data + 0x200);
        for (u32 i = 0; i < hudrec::HANDLERS; ++i) wr32(data + 0x200 + 4 * i, HANDLER);
    }
    u32 var(const std::string& n) { return console::find_variable(ctx, wtext(ctx, n)); }
    u32 cmd(const std::string& n) { return console::find_command(ctx, wtext(ctx, n)); }
};

TEST_F(HudConsole, RecordItemsCarryTheIdPastTheFirstRecordAndGoAgain) {
    // After the float names a stray word that names a variable of someone else's.
    const u32 stray = wtext(ctx, std::string("other_"));
    names(entry::hud_float_slot_names, "f", hudrec::FLOAT_SLOTS, stray);
    names(entry::hud_int_slot_names, "i", hudrec::INT_SLOTS);
    names(entry::hud_handler_names, "c", hudrec::HANDLERS);
    names(entry::hud_weapon1_field_names, "wa", WEAPON_FIELDS);
    names(entry::hud_weapon2_field_names, "wb", WEAPON_FIELDS);
    gcall<entry::console_add_int>(ctx, wtext(ctx, std::string("h_other_")), DATA + 0x400, 0u, 1u, 1u, 0u);
    record(REC_A, 0, DATA);
    record(REC_B, 2, DATA + 0x800);
    gcall<entry::hud_record_register_vars>(ctx, REC_A);
    gcall<entry::hud_record_register_vars>(ctx, REC_B);
    const struct {
        std::string name;
        u32 value;  // 0: a command
        i32 kind;
    } items[] = {
        {"h_f0_", DATA, VAR_FLOAT},
        {"h_f23_", DATA + 4 * 23, VAR_FLOAT},
        {"h_i61_", DATA + 0x100 + 4 * 61, VAR_INT},
        {"h_wa0_", REC_A + hudrec::weapon_a + 8, VAR_FLOAT},
        {"h_wb17_", REC_A + hudrec::weapon_b + 24, VAR_FLOAT},
        {"c0_", 0, 0},
        {"c12_", 0, 0},
        {"h_f0_2", DATA + 0x800, VAR_FLOAT},
        {"h_i61_2", DATA + 0x900 + 4 * 61, VAR_INT},
        {"h_wb17_2", REC_B + hudrec::weapon_b + 24, VAR_FLOAT},
        {"c12_2", 0, 0},
    };
    for (const auto& it : items) {
        if (it.value == 0) {
            EXPECT_NE(cmd(it.name), 0u) << it.name;
            continue;
        }
        const u32 v = var(it.name);
        ASSERT_NE(v, 0u) << it.name;
        EXPECT_EQ(get(v, cvar::value), it.value) << it.name;
        EXPECT_EQ(get(v, cvar::kind), it.kind) << it.name;
    }
    EXPECT_EQ(var("h_f0_0"), 0u) << "the first record's names carry no id";
    // Taking record 2's items off leaves record 0's, and the name past the float table alone.
    gcall<entry::hud_record_unregister_vars>(ctx, REC_B);
    for (const auto& it : items) {
        const bool second = it.name.back() == '2';
        const bool there = it.value == 0 ? cmd(it.name) != 0 : var(it.name) != 0;
        EXPECT_EQ(there, !second) << it.name;
    }
    EXPECT_NE(var("h_other_"), 0u);
}

TEST_F(HudConsole, ModuleItemsAndThePauseCommands) {
    const std::string texts[] = {"hud.type", "hud.split", "hud.paused", "hud.pause", "hud.resume"};
    const u32 at[] = {entry::hud_game_type_var_name, entry::hud_split_var_name, entry::hud_paused_var_name,
                      entry::hud_pause_cmd_name, entry::hud_resume_cmd_name};
    for (u32 i = 0; i < 5; ++i) image_text_put(at[i], std::u16string(texts[i].begin(), texts[i].end()));
    image_text_put(entry::hud_pause_usage, std::u16string(u"usage: pause"));
    image_text_put(entry::hud_resume_usage, std::u16string(u"usage: resume"));
    gcall<entry::hud_register_console>(ctx);
    EXPECT_EQ(get(var("hud.type"), cvar::value), entry::hud_game_type_copy.addr);
    EXPECT_EQ(get(var("hud.split"), cvar::value), entry::hud_split_flag.addr);
    EXPECT_EQ(get(var("hud.paused"), cvar::value), entry::hud_paused_flag.addr);
    EXPECT_NE(cmd("hud.pause"), 0u);
    EXPECT_NE(cmd("hud.resume"), 0u);

    // One notification panel with a kind-7 notice; the ambience decks idle; the view screen open.
    u32 next_text = TEXTS;
    ASSERT_TRUE(notify_test::notify_image_put(ctx, next_text));
    for (u32 d = 0; d < sdeck::COUNT; ++d) set(entry::sound_ambience_decks + sdeck::size * d, sdeck::stream, -1);
    gcall<entry::notify_panel_construct>(ctx, PANEL);
    gcall<entry::hud_route_text>(ctx, PANEL, 7u, notify_test::put_text(next_text, u"kept"), 0u, 0u, 0u, 1u, 0.0f);
    const auto kind7_pinned = [] {
        return get(rd32(get(PANEL, npanel::channel_data) + 4 * CHANNEL_OF[7]), npool::pinned) != 0;
    };
    const auto kind7_showing = [&] { return gcall<entry::hud_route_by_kind>(ctx, PANEL, 7u, 0u, 0u) != 0; };
    ASSERT_TRUE(kind7_showing());
    const u32 screen = ui_probe::object(ctx, VIEW_OBJECT, 5u);
    // The view's mark for a refresh: its state bit and its id in the refresh word.
    const u32 view_byte = entry::ui_object_flags + entry::ui_object_count.get() - 1;
    const auto marked = [&] { return (rd8(view_byte) & ui_objects::UOF_VISIBLE) != 0 && entry::ui_screen_refresh_id.get() == 5u; };
    wr8(view_byte, 0);
    entry::hud_paused_flag.set(0u);

    // A usage request changes nothing.
    EXPECT_EQ(gcall<entry::hud_console_pause_cmds>(ctx, 1u), 1u);
    EXPECT_EQ(entry::hud_paused_flag.get(), 0u);
    EXPECT_EQ(entry::game_paused.get(), 0u);
    EXPECT_FALSE(kind7_pinned());
    EXPECT_FALSE(marked());
    EXPECT_NE(get(screen, ui_object::return_key), (i32)0x0AA41338);

    EXPECT_EQ(gcall<entry::hud_console_pause_cmds>(ctx, 0u), 1u);
    EXPECT_EQ(entry::hud_paused_flag.get(), 1u);
    EXPECT_EQ(entry::game_paused.get(), 1u);
    EXPECT_TRUE(kind7_pinned());
    EXPECT_TRUE(kind7_showing());
    EXPECT_EQ(get(screen, ui_object::return_key), (i32)0x0AA41338);
    EXPECT_TRUE(marked());

    // No views are listed: the resume still lets kind 7 go and the game run, and marks the view again.
    wr8(view_byte, 0);
    entry::ui_screen_refresh_id.set(0u);
    EXPECT_EQ(gcall<entry::hud_console_resume_cmd>(ctx, 0u), 1u);
    EXPECT_EQ(entry::hud_paused_flag.get(), 0u);
    EXPECT_EQ(entry::game_paused.get(), 0u);
    EXPECT_FALSE(kind7_pinned());
    EXPECT_FALSE(kind7_showing());
    EXPECT_TRUE(marked());
}
}  // namespace
}  // namespace hud_console_unit_test
