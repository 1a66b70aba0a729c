// The game's glue around the sound engine: the master levels from the options, and the hooks the
// channels and the sample loader ask, which always agree.
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/service/entries.h"

namespace {
// The options' sound levels.
namespace sopts {
constexpr Field<float, 100> master;
constexpr Field<float, 104> level1;
constexpr Field<float, 108> level0;
}  // namespace sopts
}  // namespace

GUEST_FUNCTION(sound_apply_master_levels, 0x08B4CD6C) {
    const u32 o = entry::save_record;
    gcall<entry::sound_master_level_set>(ctx, 0u, get(o, sopts::level0) * get(o, sopts::master));
    gcall<entry::sound_master_level_set>(ctx, 1u, get(o, sopts::level1) * get(o, sopts::master));
}

// a0 channel and the addresses of its computed values: v0 = 1, the values stand.
GUEST_FUNCTION(sound_cull_check_3d, 0x08B4CDC4) { ctx.v0() = 1; }
GUEST_FUNCTION(sound_cull_check_direct, 0x08B4CDCC) { ctx.v0() = 1; }
// a0 sample key: v0 = 1, the sample may be registered.
GUEST_FUNCTION(sound_hook_file, 0x08B4CDD4) { ctx.v0() = 1; }
