// The UI's sound slots over the real sound manager: a slot plays its sound as a voice of the
// manager's real voice table, from a real bank made the default one; slots outside the six,
// empty slots and ids the bank does not know start nothing.
#include <vector>
#include "game/engine/keyed_tree.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/entries.h"
#include "tests/math/geometry_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/ui/widgets/ui_sound_bank.h"

namespace ui_widgets_sounds_unit_test {
namespace {
constexpr u32 BANK = 0x09280000u;
constexpr u32 DEFS = 0x09200000u;  // a sound definition per id below, 0x80 bytes apart
constexpr u32 IDS[] = {70, 71};

class UiSoundsTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        ui_sound_bank::start(ctx, BANK, DEFS, {IDS[0], IDS[1]});
    }
    static std::vector<u32> voices_out() { return ui_sound_bank::voices_out(); }
};

TEST_F(UiSoundsTest, ASlotPlaysItsSoundAndNothingElseDoes) {
    gcall<entry::ui_sounds_reset>(ctx);
    gcall<entry::ui_sound_set>(ctx, 1u, 71u);
    gcall<entry::ui_sound_set>(ctx, 3u, 999u);  // an id the bank does not know
    gcall<entry::ui_sound_set>(ctx, 6u, 70u);   // outside the six: kept nowhere
    gcall<entry::ui_sound_set>(ctx, (u32)-1, 70u);
    EXPECT_EQ(gcall<entry::ui_sound_get>(ctx, 1u), 71u);
    EXPECT_EQ(gcall<entry::ui_sound_get>(ctx, 6u), 0u);
    EXPECT_EQ(gcall<entry::ui_sound_get>(ctx, (u32)-1), 0u);
    for (const u32 slot : {6u, (u32)-1, 0u, 2u, 3u}) {
        gcall<entry::ui_sound_play>(ctx, slot);
        EXPECT_TRUE(voices_out().empty()) << (i32)slot;
    }
    gcall<entry::ui_sound_play>(ctx, 1u);
    EXPECT_EQ(voices_out(), (std::vector<u32>{71}));
    // The module hook empties the slots again.
    gcall<entry::ui_sounds_reset_hook>(ctx);
    for (u32 s = 0; s < 6; ++s) EXPECT_EQ(gcall<entry::ui_sound_get>(ctx, s), 0u) << s;
}
}  // namespace
}  // namespace ui_widgets_sounds_unit_test
