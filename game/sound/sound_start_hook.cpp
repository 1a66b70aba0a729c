// The sound start hook the game entry installs: before a streamed sound that belongs to no
// object starts, the streams left running go and the music stream stops. The hook never refuses
// a start.
#include "game/sound/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace {
// The word the install sets beside the hook. The sound code elsewhere reads this word as the
// current subtitle line's length; the install's store of 2 there is kept as the game makes it.
constexpr u32 INSTALL_WORD_VALUE = 2;
}  // namespace

// a0 sound definition, a1 start word, a2 object id: v0 1 (the start goes ahead).
GUEST_FUNCTION(sound_start_hook, 0x08B4FB14) {
    if (ctx.a2() == OBJECT_ID_NONE) {
        gcall<entry::sound_streams_release_detached>(ctx);
        gcall<entry::music_stream_stop>(ctx, 0u);
    }
    ctx.v0() = 1;
}

// The game entry's install.
GUEST_FUNCTION(flow_hooks_set, 0x08B4FAE8) {
    entry::cue_start_hook.set(guest_entry_address(entry::sound_start_hook));
    entry::subtitle_length.set(INSTALL_WORD_VALUE);
}
// The game exit's removal: only the hook goes.
GUEST_FUNCTION(flow_hooks_clear, 0x08B4FB08) { entry::cue_start_hook.set(0u); }
