// The local appearance profiles: the current profile for every UI entry (the image's count of
// profiles, a count of 0 taken as 1), the choice and the two colours the selector picks, the
// snapshot and the modified flag, the profile's console variables (a name already held keeps its
// variable) and the file's statics.
#include <gtest/gtest.h>
#include <string>
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/frontend/appearance/entries.h"
#include "game/frontend/appearance/local_profile.h"
#include "game/frontend/entries.h"
#include "game/ui/core/entries.h"
#include "tests/console/console_fixture.h"

namespace frontend_local_profile_unit_test {
namespace {
using namespace console_test;
using namespace local_profile;
// Slot of the only non-zero word in each colour table the selector test writes, so a lookup with a
// wrong index reads 0 and fails.
constexpr u32 COLOUR_INDEX = 4;

// Address of entry e's appearance record in the save record; the records lie back to back, so
// entry 1 starts one appearance_record::size after entry 0.
u32 record(u32 e) { return entry::save_record + save_rec::player_record + appearance_record::size * e; }

class LocalProfiles : public ConsoleFixture {
protected:
    // The statics' constructor runs before each test, so each body starts from the profile
    // defaults it leaves; the last test checks them with no further call.
    void SetUp() override {
        ConsoleFixture::SetUp();
        gcall<entry::local_profile_statics_ctor>(ctx);
    }
    static void count(i32 n) { image_table_put(entry::local_profile_count.addr, {(u32)n}); }
    static void entry_current(u32 e) { entry::ui_entry_index.set(e); }
};

TEST_F(LocalProfiles, TheCurrentProfileStaysInsideTheArray) {
    struct Case {
        i32 count;
        u32 entry;
        u32 index;
    };
    // The index is the entry held between 0 and count - 1. With count 4, entry 9 gives 3, and
    // 0xFFFFFFFF counts as -1 and gives 0, not the last profile.
    const Case cases[] = {{1, 0, 0}, {1, 1, 0}, {1, 3, 0}, {1, 0xFFFFFFFFu, 0}, {0, 2, 0}, {0, 0xFFFFFFFFu, 0},
                          {4, 2, 2}, {4, 9, 3},  {4, 0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        count(c.count);
        entry_current(c.entry);
        EXPECT_EQ(gcall<entry::local_profile_current>(ctx), entry::local_profiles + size * c.index) << c.count << " " << (i32)c.entry;
    }
}

TEST_F(LocalProfiles, TheSelectorPicksTheChoiceAndTheColours) {
    count(2);
    // The two colour calls below take no profile: they find it through the count and the current
    // entry, so both must lead to profile 1, the one p points at.
    entry_current(1);
    image_table_put(entry::choice_table_a, {0, 0, 0, 0, 0xAABBCCDDu});
    image_table_put(entry::choice_table_b, {0, 0, 0, 0, 0x11223344u});
    const u32 p = entry::local_profiles + size;
    gcall<entry::local_profile_init>(ctx, p);
    EXPECT_EQ(get(p, selector), 2);
    struct Case {
        i32 selector;
        u32 choice_at;  // 0: no choice
        u32 a, b;
    };
    // Choices are 12 bytes apart, but not in selector order: 2 and 3 have 136 and 148, then 0 and
    // 1 have 160 and 172. Selector 4 gives no choice and colours of 0; values outside 0 to 4 give
    // no choice and all bits set.
    const Case cases[] = {
        {0, 160, 0xAABBCCDDu, 0x11223344u}, {1, 172, 0xAABBCCDDu, 0x11223344u}, {2, 136, 0xAABBCCDDu, 0x11223344u},
        {3, 148, 0xAABBCCDDu, 0x11223344u}, {4, 0, 0, 0},                       {5, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {-1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        set(p, selector, c.selector);
        if (c.choice_at != 0) {
            // Bytes 8 and 9 of a choice are its colour indices. Both get the same index, so the
            // differing table words show which table each call read.
            wr8(record(1) + c.choice_at + 8, COLOUR_INDEX);
            wr8(record(1) + c.choice_at + 9, COLOUR_INDEX);
        }
        EXPECT_EQ(gcall<entry::appearance_choice_current>(ctx, p), c.choice_at != 0 ? record(1) + c.choice_at : 0u) << c.selector;
        EXPECT_EQ(gcall<entry::player_colour_primary>(ctx), c.a) << c.selector;
        EXPECT_EQ(gcall<entry::player_colour_secondary>(ctx), c.b) << c.selector;
    }
}

TEST_F(LocalProfiles, TheSnapshotComesBackAndLeavesTheProfileUnmodified) {
    count(1);
    entry_current(0);
    const u32 p = gcall<entry::local_profile_current>(ctx);
    // Written before the snapshot, so it must survive the restore, while byte 187, changed
    // afterwards, must go back to 0.
    wr8(record(0) + 10, 7);
    gcall<entry::local_profile_snapshot_take>(ctx, p);
    gcall<entry::local_profile_modified_update>(ctx, p);
    EXPECT_EQ(get(p, modified), 0);
    wr8(record(0) + 187, 9);  // the last byte changes
    gcall<entry::local_profile_modified_update>(ctx, p);
    EXPECT_EQ(get(p, modified), 1);
    // Cleared first, so the 1 checked at the end can only come from the restore.
    wr8(entry::save_record + save_rec::dirty.offset, 0);
    gcall<entry::local_profile_snapshot_restore>(ctx, p);
    EXPECT_EQ(rd8(record(0) + 187), 0u);
    EXPECT_EQ(rd8(record(0) + 10), 7u);
    // No update call comes between: the restore itself clears the flag.
    EXPECT_EQ(get(p, modified), 0);
    EXPECT_EQ(rd8(entry::save_record + save_rec::dirty.offset), 1u) << "the record changed";
}

TEST_F(LocalProfiles, TheVariablesOfAProfileAndANameAlreadyHeld) {
    run([&](CpuContext& ctx) {
        const std::pair<u32, const char16_t*> names[] = {{entry::profile_var_name_a, u"Prof.A"}, {entry::profile_var_name_b, u"Prof.B"},
                                                         {entry::profile_var_name_c, u"Prof.C"}, {entry::profile_var_name_d, u"Prof.D"},
                                                         {entry::profile_var_name_e, u"Prof.E"}};
        for (const auto& [at, text] : names) image_text_put(at, std::u16string(text));
        // The front end's name builder's outer formats, as the image holds them: the base name,
        // then the number unless it is 0.
        image_text_put(entry::fe_name_format_plain, std::u16string(u"%s"));
        image_text_put(entry::fe_name_format_numbered, std::u16string(u"%s%d"));
        const u32 other = 0x09200000u;
        // Must come before the profiles register, so that profile 0 finds "Prof.B" already held,
        // bound to an address outside the profiles.
        gcall<entry::console_add_int>(ctx, wtext(ctx, "Prof.B"), other, 0u, 5u, 1u, 0u);
        const u32 p0 = entry::local_profiles, p2 = entry::local_profiles + 2 * size;
        gcall<entry::local_profile_register_variables>(ctx, p0, 0u);
        gcall<entry::local_profile_register_variables>(ctx, p2, 2u);
        EXPECT_EQ(get(p2, name_index), 2);
        // A variable's modified flag is an address: here the save's dirty byte, the one a snapshot
        // restore sets.
        const u32 changed = entry::save_record + save_rec::dirty.offset;
        // The value bound is the address of the variable's storage, not its content. "Prof.E"
        // points into the save record instead of the profile: number 0 uses entry 0's record,
        // number 2 entry 1's.
        struct Case {
            const char* name;
            u32 bound, flag;
        } cases[] = {
            {"Prof.A", flag221.at(p0), changed},
            {"Prof.B", other, 0},  // held before: neither taken over nor marked
            {"Prof.C", flag220.at(p0), changed},
            {"Prof.D", selector.at(p0), changed},
            {"Prof.E", appearance_record::extra_choice.at(record(0)), changed},
            {"Prof.B2", value196.at(p2), changed},
            {"Prof.E2", appearance_record::extra_choice.at(record(1)), changed},
        };
        for (const Case& c : cases) {
            const u32 v = console::find_variable(ctx, wtext(ctx, c.name));
            // Stops here on a missing variable, since the checks below would read fields from
            // address 0.
            ASSERT_NE(v, 0u) << c.name;
            EXPECT_EQ(get(v, cvar::value), c.bound) << c.name;
            EXPECT_EQ(get(v, cvar::modified_flag), c.flag) << c.name;
        }
    });
}

TEST_F(LocalProfiles, TheStaticsGiveTheFirstProfileItsDefaults) {
    const u32 p = entry::local_profiles;
    EXPECT_EQ(get(p, word188), -1);
    EXPECT_EQ(get(p, word192), -1);
    EXPECT_EQ(get(p, page_shown), -1);
    // Selector 2 is a real pick, the choice at byte 136 of the record, whereas the -1 words above
    // match no index.
    EXPECT_EQ(get(p, selector), 2);
    EXPECT_EQ(get(p, value196), 0);
}
}  // namespace
}  // namespace frontend_local_profile_unit_test
