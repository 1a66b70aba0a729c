// The sound start hook as the game entry installs and removes it.
#include <vector>
#include "game/sound/cueplay/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace sound_start_hook_test {
class SoundStartHookTest : public GuestFixture {};

inline std::vector<u32> g_music_stops;

TEST_F(SoundStartHookTest, SoundStartHookStopsMusicForObjectlessStreams) {
    g_music_stops.clear();
    // A real run: music_stream_stop runs the image's code here where its rule finds the routine; where it
    // does not, sound_start_hook gives way to the image's code where the start-up lets it, else
    // music_stream_stop logs once and goes on with 0.
    stand_in_placeholder("music_stream_stop", [](CpuContext& c, u32) { g_music_stops.push_back(c.a0()); });
    gcall<entry::flow_hooks_set>(ctx);
    const u32 hook = entry::cue_start_hook.get();
    EXPECT_EQ(hook, guest_entry_address(entry::sound_start_hook));
    for (const u32 object : {5u, 999u}) EXPECT_EQ(gcall_addr(ctx, hook, 0u, 0u, object), 1u) << object;
    EXPECT_EQ(g_music_stops, (std::vector<u32>{0u})) << "only the stream that belongs to no object";
    gcall<entry::flow_hooks_clear>(ctx);
    EXPECT_EQ(entry::cue_start_hook.get(), 0u);
}
}  // namespace sound_start_hook_test
