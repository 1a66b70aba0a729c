// The render module's engine hooks: start-up brings the render device up and publishes the
// seventeen feature switches as console variables; the two shutdown hooks close the device.
#include "game/console/entries.h"
#include "game/flow/flow/entries.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"

constexpr u32 RENDER_SWITCH_COUNT = 17;

// Engine start-up list. Every switch starts on; the console names come from the image's table.
GUEST_FUNCTION(debugdraw_register_flags, 0x08903D68) {
    entry::draw_override.set(0);
    gcall<entry::gfx_device_init>(ctx);
    for (u32 i = 0; i < RENDER_SWITCH_COUNT; ++i) {
        const u32 sw = entry::render_switches + i;
        wr8(sw, 1);
        gcall<entry::console_add_bool>(ctx, rd32(entry::render_switch_names + 4 * i), sw, 0u, 0u);
    }
}

GUEST_FUNCTION(debugdraw_shutdown, 0x08903DEC) { gcall<entry::gfx_device_idle_hook>(ctx); }

GUEST_FUNCTION(debugdraw_release, 0x08903E08) { gcall<entry::gfx_device_shutdown>(ctx); }
