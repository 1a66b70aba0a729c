// The profile commands on the real save-operation guards, save record and console: nothing
// starts while an operation runs, a round ends with its acknowledgement, and the name goes into
// the profile and back into the field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/console/services/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/frontend/entries.h"
#include "game/frontend/profile/entries.h"
#include "game/sound/cues/entries.h"
#include "tests/session/admin_fixture.h"

namespace frontend_profile_unit_test {
namespace {
using Lines = std::vector<std::string>;
constexpr u32 RUNNING = 1, NOTHING_TO_SAVE = 5, AUTOSAVE_OFF = 4;

class ProfileTest : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        image_text_put(entry::fe_profile_name_fetch_format, std::u16string(u"%s"));
        image_text_put(entry::save_text_format, std::u16string(u"%s"));  // the profile's own text copies
        image_text_put(entry::fe_usage_profile_save, std::string("usage save"));
        entry::save_op_state.set(0);
        entry::default_table_forced.set(1);  // no screens follow a round here
        printed();
    }
    u32 run(const GuestEntry& e, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0) { return gcall_addr(ctx, guest_entry_address(e), a0, a1, a2); }
    u8 dirty() { return get(u32{entry::save_record}, save_rec::dirty); }
};

TEST_F(ProfileTest, NoStarterStartsWhileAnOperationRuns) {
    struct Case {
        const char* name;
        const GuestEntry& command;
        u32 argument;
        u8 round;  // the save-round byte afterwards
    };
    const Case cases[] = {
        {"write", entry::fe_profile_save, 0, 1},   {"automatic save", entry::fe_profile_save, 1, 1},
        {"create and write", entry::fe_profile_create, 1, 1}, {"second operation", entry::fe_profile_op2, 0, 0},
        {"third operation", entry::fe_profile_op3, 0, 0},
    };
    for (const Case& c : cases) {
        entry::save_op_state.set(RUNNING);
        entry::fe_save_round.set(0);
        entry::save_allowed.set(0);  // an automatic save with nothing to do would end at once
        EXPECT_EQ(run(c.command, c.argument), 1u) << c.name;
        EXPECT_EQ(entry::save_op_state.get(), RUNNING) << c.name;
        EXPECT_EQ(entry::fe_save_round.get(), c.round) << c.name;
    }
}

TEST_F(ProfileTest, ARoundEndsWithItsAcknowledgement) {
    // The automatic save with the switch off ends at once in its own end state.
    entry::save_allowed.set(0);
    EXPECT_EQ(run(entry::fe_profile_save, 1), 1u);
    EXPECT_EQ(entry::save_op_state.get(), NOTHING_TO_SAVE);
    EXPECT_EQ(entry::fe_save_round.get(), 1u);
    EXPECT_EQ(run(entry::fe_save_result_ack), 1u);
    EXPECT_EQ(entry::save_op_state.get(), 0u);
    EXPECT_EQ(entry::fe_save_round.get(), 0u);
    // An end state of 4 turns the automatic save off; others leave it on.
    for (const auto& [state, allowed] : {std::pair<u32, u8>{AUTOSAVE_OFF, 0}, {3, 1}}) {
        entry::save_allowed.set(1);
        entry::save_op_state.set(state);
        run(entry::fe_save_result_ack);
        EXPECT_EQ(entry::save_allowed.get(), allowed) << state;
        EXPECT_EQ(entry::save_op_state.get(), 0u) << state;
    }
    // With the usage flag only the usage line comes out.
    EXPECT_EQ(run(entry::fe_profile_save, 0, 1), 1u);
    EXPECT_EQ(printed(), Lines{"usage save"});
}

TEST_F(ProfileTest, TheNameGoesIntoTheProfileAndBack) {
    admin_test::put_wide(entry::fe_profile_name_field, "Ann");
    set(u32{entry::save_record}, save_rec::dirty, u8{0});
    // Creating without a write only renames.
    EXPECT_EQ(run(entry::fe_profile_create, 0), 1u);
    EXPECT_EQ(admin_test::units_at(entry::save_record + save_rec::name), "Ann");
    EXPECT_EQ(dirty(), 1u);
    EXPECT_EQ(entry::save_op_state.get(), 0u);
    // The same name again changes nothing.
    set(u32{entry::save_record}, save_rec::dirty, u8{0});
    run(entry::fe_profile_name_apply);
    EXPECT_EQ(dirty(), 0u);
    // The stored name comes back into the field, and the reload byte is cleared.
    admin_test::put_wide(entry::save_record + save_rec::name, "Bob");
    entry::fe_profile_reload.set(1);
    EXPECT_EQ(run(entry::fe_profile_name_reload), 1u);
    EXPECT_EQ(admin_test::units_at(entry::fe_profile_name_field), "Bob");
    EXPECT_EQ(entry::fe_profile_reload.get(), 0u);
}

TEST_F(ProfileTest, FlagAndSoundValue) {
    run(entry::fe_frontend_flag_b_set, 1);
    EXPECT_EQ(entry::fe_frontend_flag_b.get(), 1u);
    run(entry::fe_frontend_flag_b_set, 0, 1);  // no argument: nothing changes
    EXPECT_EQ(entry::fe_frontend_flag_b.get(), 1u);
    entry::sound_output_mode.set(0);
    entry::fe_sound_value.set(1);
    run(entry::fe_sound_value_apply, 1);  // the usage flag: nothing
    EXPECT_EQ(entry::sound_output_mode.get(), 0);
    run(entry::fe_sound_value_apply);
    EXPECT_EQ(entry::sound_output_mode.get(), 1);
    // A cleared state stays cleared.
    entry::save_op_state.set(3);
    run(entry::fe_save_state_clear);
    EXPECT_EQ(entry::save_op_state.get(), 0u);
}
}  // namespace
}  // namespace frontend_profile_unit_test
