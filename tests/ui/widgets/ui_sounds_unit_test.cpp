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

namespace ui_widgets_sounds_unit_test {
namespace {
constexpr u32 BANK = 0x09280000u;
constexpr u32 DEFS = 0x09200000u;  // a sound definition per id below, 0x80 bytes apart
constexpr u32 IDS[] = {70, 71};

class UiSoundsTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        entry::ui_sound_scale.set(1.0f);  // the image's volume of UI sounds
        // The manager's voices as its start-up leaves them, and a default bank with a plain,
        // always played one-shot per id.
        index_stack_give_back_put();
        gcall<entry::sound_voices_init>(ctx);
        entry::sound_device_channel_count.set(32);
        entry::sound_channel_reserve.set(0);
        entry::default_sound_group_key.set(0);
        entry::sound_play_audible_min.set(0.0f);
        for (u32 off = 0; off < sbank::size; off += 4) wr32(BANK + off, 0);
        u32 d = DEFS;
        for (u32 id : IDS) {
            for (u32 off = 0; off < sdef::size; off += 4) wr32(d + off, 0);
            set(d, sdef::name, id);
            set(d, sdef::chance, u8{100});
            gcall<entry::sound_bank_add_def>(ctx, BANK, d);
            d += 0x80;
        }
        entry::sound_default_bank.set(BANK);
    }
    // The definition keys of the voices taken, in the pool's order.
    static std::vector<u32> voices_out() {
        const u32 pool = entry::sound_voice_pool.get();
        std::vector<u32> out;
        for (i32 i = 0; i < get(pool, ipool::taken); ++i) {
            const u32 h = rd32(get(pool, ipool::array) + 4u * (u32)i);
            out.push_back(get(entry::sound_voice_table.get() + svoice::size * h, svoice::instance_key));
        }
        return out;
    }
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
