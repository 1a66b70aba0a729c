// Rows of the image's data that are texts: a found text covers its characters and its NUL (no more
// than its row's room), so short texts that lie side by side in the image's constant data are all
// found, while two places inside one text still refuse each other. The eight console names of the
// vehicle tuning, as their entries.list rows give them, over a clang-built registration at its
// entry (tests/toolkit/text_rows/tunable_names.c) through the real start-up step.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/entities/ground_vehicle/entries.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace toolkit_text_rows_test {
namespace {
#include "tests/toolkit/text_rows/tunable_names_bytes.inc"
#define TEXT_ROWS_NAMES_ONLY
#include "tests/toolkit/text_rows/tunable_names.c"

class TextRows : public GuestFixture {
protected:
    TempDir dir;

    // The image's layout loaded, then the clang-built words put in at their addresses.
    void load() {
        struct Section {
            const char* name;
            u32 at;
            const u32* words;
            u32 count;
        };
        const Section sections[] = {{".text", names_text_at, names_text, names_text_words},
                                    {".rodata", names_rodata_at, names_rodata, names_rodata_words},
                                    {".sdata", names_sdata_at, names_sdata, names_sdata_words}};
        EbootBuilder b;
        b.gp = names_gp;
        for (const Section& s : sections) {
            b.add_segment(s.at - IMAGE_BASE, std::vector<u8>(4u * s.count, 0));
            b.sections.push_back(EbootBuilder::Section{s.name, s.at - IMAGE_BASE, 4u * s.count});
        }
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        for (const Section& s : sections) image_table_put(s.at, s.words, s.count);
    }
};

TEST_F(TextRows, ShortTextsSideBySideAreFoundAndOnlyPlacesInsideOneTextRefuseEachOther) {
    ASSERT_EQ(names_text_at, entry::vehicle_tunables_register.addr);
    load();
    log_capture_start();
    game_image_loaded();
    const u32 text = names_rodata_at;
    const struct {
        const char* what;
        bool known;
        u32 offset;
        const char* overlaps;  // the row whose place it overlaps, where it is refused
    } rows[] = {
        {"sway_name_tuning_on", entry::sway_name_tuning_on.known(), NAME_ON, nullptr},
        {"sway_name_phase_time", entry::sway_name_phase_time.known(), NAME_PHASE_TIME, nullptr},
        {"sway_name_phase_speed", entry::sway_name_phase_speed.known(), NAME_PHASE_SPEED, nullptr},
        {"sway_name_amp_time", entry::sway_name_amp_time.known(), NAME_AMP_TIME, nullptr},
        // The sixth name starts inside the fifth's characters: a real overlap.
        {"sway_name_amp_speed", entry::sway_name_amp_speed.known(), NAME_AMP_SPEED, "sway_name_amp_bound"},
        {"sway_name_amp_bound", entry::sway_name_amp_bound.known(), NAME_AMP_BOUND, "sway_name_amp_speed"},
        // No NUL within its 32 bytes: it covers its room, and the eighth name, past the room, is
        // apart from it.
        {"sway_name_extra", entry::sway_name_extra.known(), NAME_EXTRA, nullptr},
        {"sway_name_launch", entry::sway_name_launch.known(), NAME_LAUNCH, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.overlaps) {
            EXPECT_FALSE(r.known);
            EXPECT_TRUE(log_contains(std::string("image: data ") + r.what + " unknown: its place, " + image_hex(text + r.offset) +
                                     ", overlaps the place found for " + r.overlaps));
        } else {
            EXPECT_TRUE(r.known);
            EXPECT_TRUE(log_contains(std::string("image: data ") + r.what + " = " + image_hex(text + r.offset) + " ("));
        }
    }
    // Where found, each row reads the text the image keeps there.
    EXPECT_EQ(u32{entry::sway_name_phase_speed}, text + NAME_PHASE_SPEED);
    EXPECT_EQ(get_string(u32{entry::sway_name_phase_speed}, 32), std::string(tune_text + NAME_PHASE_SPEED));
    log_capture_clear();
}

}  // namespace
}  // namespace toolkit_text_rows_test
