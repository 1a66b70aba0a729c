// The game's glue around the sound engine: the master levels from the options, and the hooks the
// channels and the sample loader ask, which always agree. Beside them sit the game flow's
// resource file load and this file's three colours.
#include "game/toolkit/toolkit.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/resources/entries.h"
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

// The game flow's resource file, loaded with the default options; v0 as the load answers.
GUEST_FUNCTION(startup_resource_load, 0x08B4CD4C) { ctx.v0() = gcall<entry::resource_file_load_default>(ctx, entry::flow_resource_path); }

// The file's three colours (blue, red, white; each channel out of 255) scaled by the image's
// colour factor. Nothing is left to undo.
GUEST_STATIC_INIT(hooks_static, 0x08B4CDDC, 0x08B4CE9C, -) {
    if (!construct) return;
    constexpr float channels[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    const float k = entry::hook_colour_scale.get();
    for (u32 c = 0; c < 3; ++c)
        for (u32 i = 0; i < 4; ++i) wrf(entry::hook_colours + 16 * c + 4 * i, channels[c][i] * k);
}
