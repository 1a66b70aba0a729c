// The front end's registration of its session, browser, account, profile and stage commands and
// variables, with the local players' control variables, and the file's static initialiser.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "game/console/console.h"
#include "game/console/input/control_options.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "tests/frontend/setup/fe_setup_fixture.h"

namespace frontend_registration_b_unit_test {
namespace {
using fe_setup_test::Lines;
using fe_setup_test::u16;

// The control variables' name formats as this image words them, with the record field each binds.
struct ControlVar {
    u32 format;
    const char* name;
    u32 offset;
};
const ControlVar CONTROL_VARS[] = {
    {entry::control_var_format_switch, "Ctl.Sw", control_opts::switch24.offset},
    {entry::control_var_format_layout, "Ctl.Lay", control_opts::layout_index.offset},
    {entry::control_var_format_sensitivity, "Ctl.Sens", control_opts::sensitivity.offset},
    {entry::control_var_format_invert_soldier, "Ctl.InvS", control_opts::invert_soldier.offset},
    {entry::control_var_format_auto_pitch, "Ctl.Ptch", control_opts::auto_pitch.offset},
    {entry::control_var_format_invert_vehicle, "Ctl.InvV", control_opts::invert_vehicle.offset},
    {entry::control_var_format_invert_flyer, "Ctl.InvF", control_opts::invert_flyer.offset},
    {entry::control_var_format_levelling, "Ctl.Lvl", control_opts::flyer_levelling.offset},
};

class FeRegistration : public FeSetupFixture {
protected:
    void SetUp() override {
        FeSetupFixture::SetUp();
        for (const ControlVar& v : CONTROL_VARS) image_text_put(v.format, u16(v.name));
        image_table_put(entry::control_sensitivity_min.addr, {f2u(0.25f)});
        image_table_put(entry::control_sensitivity_max.addr, {f2u(4.0f)});
        // The outer formats the numbered names are made with, as the image words them.
        image_text_put(entry::fe_name_format_plain, u16("%s"));
        image_text_put(entry::fe_name_format_numbered, u16("%s%d"));
    }
    // Registers again from scratch (the session's entries dropped first).
    void register_again() {
        gcall<entry::console_reset>(ctx);
        gcall<entry::frontend_b_console_register>(ctx);
    }
    u32 bound(const std::string& name) {
        const u32 v = console::find_variable(ctx, wide(name));
        return v != 0 ? get(v, cvar::value) : 0u;
    }
    u32 record(u32 i) { return control_opts::of_player(entry::save_record, i); }
};

// One set numbered 0 for a single player; sets numbered from 1 otherwise, but only for the
// control record the save record holds; one set whatever the count while the level state asks
// for a single-record set-up.
TEST_F(FeRegistration, ControlVariablesFollowTheLocalPlayers) {
    struct Case {
        i32 level_state;
        const char* count_line;  // how the count is given: a command line, or none
        i32 count;
        const char* suffix;      // of the one set that exists
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {0, nullptr, 1, "", {"1", "2"}},
        {0, nullptr, 0, "", {"1"}},
        {0, "FE.Locals 2", 0, "", {"1", "2"}},
        {0, nullptr, 2, "1", {"", "2"}},
        {4, nullptr, 3, "", {"1", "2", "3"}},
        {5, nullptr, 2, "", {"1", "2"}},
    };
    for (const Case& c : cases) {
        entry::top_mode_request.set(c.level_state);
        entry::local_player_count.set(c.count);
        if (c.count_line != nullptr) {
            EXPECT_EQ(line(c.count_line), 1u);
        }
        register_again();
        const std::string where = "level " + std::to_string(c.level_state) + " count " + std::to_string(c.count);
        for (const ControlVar& v : CONTROL_VARS) {
            EXPECT_EQ(bound(v.name + std::string(c.suffix)), record(0) + v.offset) << v.name << " " << where;
            for (const char* s : c.absent) EXPECT_EQ(bound(v.name + std::string(s)), 0u) << v.name << s << " " << where;
        }
    }
    entry::top_mode_request.set(0);
}

// An assignment from a command line marks the profile only when it changes the value; the
// read-only variables and the range of the others hold against command lines.
TEST_F(FeRegistration, AssignmentsMarkTheProfileOnlyWhenTheyChangeSomething) {
    entry::local_player_count.set(1);
    register_again();
    const u32 changed = save_rec::dirty.at(entry::save_record);
    struct Case {
        const char* line;
        u8 changed;
    };
    const Case cases[] = {{"Ctl.Sw true", 1}, {"Ctl.Sw true", 0}, {"Ctl.Lay -7", 1},  {"Ctl.Lay -7", 0},
                          {"Ctl.Sens 2", 1},  {"Ctl.Sens 9", 0},  {"Ctl.InvF true", 1}};
    for (const Case& c : cases) {
        wr8(changed, 0);
        line(c.line);
        EXPECT_EQ(rd8(changed), c.changed) << c.line;
    }
    EXPECT_EQ(get(record(0), control_opts::switch24), 1);
    EXPECT_EQ(get(record(0), control_opts::layout_index), -7);
    EXPECT_EQ(get(record(0), control_opts::sensitivity), 2.0f);
    EXPECT_EQ(get(record(0), control_opts::invert_flyer), 1);
    // The shown-profile byte is read-only; the full flag is not; the step keeps to 0..3.
    entry::fe_profile_shown.set(0);
    line("FE.Shown true");
    EXPECT_EQ(entry::fe_profile_shown.get(), 0);
    line("FE.Full true");
    EXPECT_EQ(entry::rotation_full.get(), 1);
    line("FE.Step 2");
    line("FE.Step 5");
    EXPECT_EQ(entry::match_setup_step.get(), 2);
}

// A second run finds every name taken and adds nothing.
TEST_F(FeRegistration, ASecondRunAddsNothing) {
    const auto entries = [] {
        u32 n = 0;
        for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next)) ++n;
        for (u32 v = entry::console_variables.get(); v != 0; v = get(v, cvar::next)) ++n;
        return n;
    };
    register_again();
    const u32 first = entries();
    gcall<entry::frontend_b_console_register>(ctx);
    EXPECT_EQ(entries(), first);
    EXPECT_NE(console::find_command(ctx, wide("TRQ.FE.HostGame")), 0u);
}

// The file's statics: three colours, every channel times the image's scale.
TEST_F(FeRegistration, TheStaticInitialiserScalesItsColours) {
    image_table_put(entry::fe_setup_colour_scale.addr, {f2u(0.5f)});
    gcall<entry::frontend_b_static_init_ctor>(ctx);
    const float expect[12] = {40.0f, 54.0f, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(entry::fe_setup_colours + 4 * i), expect[i]) << i;
}
}  // namespace
}  // namespace frontend_registration_b_unit_test
