// The sound glue: the hooks that always agree and leave the caller's values standing, the
// master levels scaled by the overall level, and the file's colours made at start-up.
#include <gtest/gtest.h>
#include <bit>
#include <vector>
#include "game/flow/save/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/service/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace sound_glue_unit_test {
namespace {
constexpr u32 OUT = 0x09400000u;

class SoundGlue : public GuestFixture {};

TEST_F(SoundGlue, HooksAgreeAndWriteNothing) {
    for (u32 i = 0; i < 3; ++i) wrf(OUT + 4 * i, 1.5f + (float)i);
    EXPECT_EQ(gcall<entry::sound_cull_check_3d>(ctx, 7u, OUT, OUT + 4, OUT + 8), 1u);
    EXPECT_EQ(gcall<entry::sound_cull_check_direct>(ctx, 0u, OUT), 1u);
    EXPECT_EQ(gcall<entry::sound_hook_file>(ctx, 0u), 1u);
    EXPECT_EQ((std::vector<float>{rdf(OUT), rdf(OUT + 4), rdf(OUT + 8)}), (std::vector<float>{1.5f, 2.5f, 3.5f}));
}

// Each group level is scaled by the overall one; an overall level of 0 silences both.
TEST_F(SoundGlue, MasterLevelsFollowTheOverallLevel) {
    struct Case {
        float overall, group1, group0;
        float level0, level1;
    } cases[] = {
        {0.0f, 0.8f, 0.6f, 0.0f, 0.0f},
        {0.5f, 0.8f, 0.6f, 0.3f, 0.4f},
        {1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        wrf(entry::save_record + 100, c.overall);
        wrf(entry::save_record + 104, c.group1);
        wrf(entry::save_record + 108, c.group0);
        gcall<entry::sound_apply_master_levels>(ctx);
        EXPECT_FLOAT_EQ(rdf(entry::sound_master_levels), c.level0) << c.overall;
        EXPECT_FLOAT_EQ(rdf(entry::sound_master_levels + 4), c.level1) << c.overall;
    }
}

// The colours come out as their channels times the image's factor.
TEST_F(SoundGlue, StartUpScalesTheColours) {
    image_table_put(entry::hook_colour_scale.addr, {std::bit_cast<u32>(0.5f)});
    gcall<entry::hooks_static_ctor>(ctx);
    std::vector<float> got;
    for (u32 i = 0; i < 12; ++i) got.push_back(rdf(entry::hook_colours + 4 * i));
    EXPECT_EQ(got, (std::vector<float>{40, 54, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f}));
}
}  // namespace
}  // namespace sound_glue_unit_test
