// The team screen's console registration over the real console: every command under its image
// name with its kind and handler entry, the variables with their bindings, help texts and locks
// (a console line may set the team choice flag but no value the game computes), and the class
// picker's commands and variables registered with them.
#include <gtest/gtest.h>
#include <bit>
#include <string>
#include "game/flow/session/entries.h"
#include "game/frontend/class_picker/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/cmds/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/players/entries.h"
#include "game/frontend/ingame/cmds/entries.h"
#include "tests/console/console_fixture.h"

namespace frontend_team_screen_console_unit_test {
namespace {
using namespace console_test;

// Checks what the team screen's console registration leaves in the console. The fixture first
// writes names, formats and limits into image memory, where the registration reads them. Each test
// then runs the registration itself inside run, finds the resulting records by those same names
// and compares their fields with the expected addresses. Both tests depend on this order: a name
// that is not in place before the registration cannot be found afterwards.
class TeamScreenConsole : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        const std::pair<u32, const char16_t*> names[] = {
            {entry::team_cmd_name_01, u"Team.StateEight"},    {entry::team_cmd_name_03, u"Team.Choose"},
            {entry::team_cmd_name_06, u"Team.OwnName"},       {entry::team_cmd_name_47, u"Team.ModeB"},
            {entry::team_var_reselect_name, u"Team.Reselect"}, {entry::team_var_era_name, u"Team.Era"},
            {entry::team_var_markers_name, u"Team.Markers"},  {entry::team_var_float_name, u"Team.Float"},
            {entry::team_var_team_code_name, u"Team.Code"},   {entry::team_var_rosters_empty_name, u"Team.Empty"},
            {entry::team_var_era_help, u"era help"},
        };
        // Each pair is an image address and the text to place there. The texts are the test's own,
        // so a name changed here must also change in the lookups below.
        for (const auto& [at, text] : names) image_text_put(at, std::u16string(text));
        // The limits must be in memory before the registration runs. The upper one comes back
        // later as the maximum of Team.Float.
        put_float(entry::team_var_float_min.addr, -1.0f);
        put_float(entry::team_var_float_max.addr, 1.0f);
        // The class picker's names, and the outer format of its variables' names, as the image
        // holds them: its registration runs for one local player after the team screen's own.
        const std::pair<u32, const char16_t*> picker[] = {
            {entry::class_picker_name_open, u"CP.Open"},         {entry::class_picker_name_reset, u"CP.Reset"},
            {entry::class_picker_name_ease, u"CP.Ease"},         {entry::class_picker_name_next, u"CP.Next"},
            {entry::class_picker_name_previous, u"CP.Previous"}, {entry::class_picker_name_apply, u"CP.Apply"},
            {entry::class_picker_name_title, u"CP.Title"},       {entry::class_picker_name_subtitle, u"CP.Subtitle"},
            {entry::class_picker_name_slot_name, u"CP.SlotName"}, {entry::class_picker_name_slot_icon, u"CP.SlotIcon"},
            {entry::class_picker_mode_var_format, u"CP.Mode"},   {entry::class_picker_ease_a_var_format, u"CP.EaseA"},
            {entry::class_picker_ease_b_var_format, u"CP.EaseB"}, {entry::fe_name_format_plain, u"%s"},
            {entry::fe_name_format_numbered, u"%s%d"},
        };
        // The mode and ease texts stand where formats are expected but hold no placeholder, so
        // CP.Mode is looked up below exactly as written, with no player number.
        for (const auto& [at, text] : picker) image_text_put(at, std::u16string(text));
        entry::local_player_count.set(1);
    }
    // Gives the guest address of the variable's record, or 0 when the console has none of that
    // name.
    static u32 var(CpuContext& ctx, const char* n) { return console::find_variable(ctx, wtext(ctx, n)); }
    static u32 cmd(CpuContext& ctx, const char* n) { return console::find_command(ctx, wtext(ctx, n)); }
};

TEST_F(TeamScreenConsole, CommandsGoInWithTheirKindsAndHandlerEntries) {
    run([&](CpuContext& ctx) {
        gcall<entry::team_screen_register_console>(ctx);
        // The sample covers three argument kinds: two commands without an argument, one taking a
        // signed number and one an unsigned one.
        struct Case {
            const char* name;
            u32 kind;
            u32 handler;
        } cases[] = {
            {"Team.StateEight", ARG_NONE, guest_entry_address(entry::cmd_controller_state8)},
            {"Team.Choose", ARG_INT, guest_entry_address(entry::cmd_team_choose)},
            {"Team.OwnName", ARG_UINT, guest_entry_address(entry::cmd_roster_name_own)},
            {"Team.ModeB", ARG_NONE, guest_entry_address(entry::cmd_mode4_query)},
        };
        for (const Case& c : cases) {
            const u32 e = cmd(ctx, c.name);
            // Stops here on a missing command, since the field reads below would otherwise start
            // from guest address 0. A failure leaves the lambda, so the remaining cases are not
            // run.
            ASSERT_NE(e, 0u) << c.name;
            EXPECT_EQ(get(e, ccmd::kind), c.kind) << c.name;
            // The record holds a guest address, so the expected handler is converted to its guest
            // entry address before the comparison.
            EXPECT_EQ(get(e, ccmd::handler), c.handler) << c.name;
            EXPECT_EQ(get(e, ccmd::transient), 1u) << c.name;
        }
        // The class picker's commands and its record's variable come with the team screen's.
        EXPECT_EQ(get(cmd(ctx, "CP.Open"), ccmd::handler), guest_entry_address(entry::cmd_class_picker_open));
        EXPECT_EQ(get(cmd(ctx, "CP.SlotIcon"), ccmd::handler), guest_entry_address(entry::cmd_class_picker_slot_icon));
        EXPECT_NE(var(ctx, "CP.Mode"), 0u);
    });
}

TEST_F(TeamScreenConsole, OnlyTheTeamChoiceFlagTakesAnAssignmentFromALine) {
    run([&](CpuContext& ctx) {
        gcall<entry::team_screen_register_console>(ctx);
        struct Case {
            const char* name;
            u32 bound;
            bool locked;
        } cases[] = {
            {"Team.Reselect", entry::controller_overlay_flag.addr, false},
            {"Team.Era", entry::team_screen_era.addr, true},
            {"Team.Markers", entry::marker_count.addr, true},
            {"Team.Float", entry::team_screen_float.addr, true},
            {"Team.Code", entry::local_team_code.addr, true},
            {"Team.Empty", entry::rosters_empty.addr, true},
        };
        for (const Case& c : cases) {
            const u32 v = var(ctx, c.name);
            ASSERT_NE(v, 0u) << c.name;
            // The record holds the address of the game's own word rather than a copy of its value,
            // which is why the assignments further down can be checked on the entries themselves.
            EXPECT_EQ(get(v, cvar::value), c.bound) << c.name;
            // Any nonzero lock word counts as locked.
            EXPECT_EQ(get(v, cvar::locked) != 0, c.locked) << c.name;
        }
        EXPECT_NE(get(var(ctx, "Team.Era"), cvar::help), 0u);
        EXPECT_EQ(get(var(ctx, "Team.Markers"), cvar::maximum), 8u);
        // The maximum is a raw word whatever the variable's type: 8 is stored as an integer for
        // Team.Markers, while 1.0 is compared by its float bits.
        EXPECT_EQ(get(var(ctx, "Team.Float"), cvar::maximum), std::bit_cast<u32>(1.0f));
        // Starts from 3 so that a refused 5 shows: had the line gone through, the bound word would
        // now read 5.
        entry::local_team_code.set(3);
        gcall<entry::console_execute>(ctx, wtext(ctx, "Team.Code 5"), 0u, 0u);
        EXPECT_EQ(entry::local_team_code.get(), 3) << "refused";
        // The same form of line succeeds on the unlocked variable, so the refusal above comes from
        // the lock and not from how the line is written.
        gcall<entry::console_execute>(ctx, wtext(ctx, "Team.Reselect 1"), 0u, 0u);
        EXPECT_EQ(entry::controller_overlay_flag.get(), 1u);
        // A second registration keeps the first entries.
        gcall<entry::team_screen_register_console>(ctx);
        EXPECT_EQ(get(var(ctx, "Team.Code"), cvar::value), entry::local_team_code.addr);
    });
}
}  // namespace
}  // namespace frontend_team_screen_console_unit_test
