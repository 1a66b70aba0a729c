// The level's weather flag word and the three draw steps its low bits switch on. The steps are
// empty hooks; the module's start-up, reset and shutdown also look after the fog settings store.
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/resources/world/entries.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 STEP_A = 1u << 0, STEP_B = 1u << 1, STEP_C = 1u << 2;
}  // namespace

GUEST_FUNCTION(weather_fx_init, 0x0892DD68) {
    entry::weather_value.set(0);
    gcall<entry::weather_fx_reset>(ctx);
    gcall<entry::fog_module_init>(ctx);
    gcall<entry::fx_module_init_hook_b>(ctx);
}

GUEST_FUNCTION(weather_fx_reset, 0x0892DD98) {
    gcall<entry::fog_curve_free>(ctx);
    gcall<entry::fx_module_init_hook_a>(ctx);
}

GUEST_FUNCTION(weather_fx_shutdown, 0x0892DDBC) {
    gcall<entry::fx_module_shutdown_hook>(ctx);
    gcall<entry::fog_module_shutdown>(ctx);
}

// Steps c, a, b in that order; the word is read again after each hook.
GUEST_REGION(weather_fx_draw, 0x0892DDE8, 0x0892DE04, 0x0892DE10, 0x0892DE20) {
    switch (GUEST_LABEL(weather_fx_draw)) {
    case weather_fx_draw_label::at_0892DDE8:
        if ((entry::weather_value.get() & STEP_C) != 0) gcall<entry::fx_debug_hook_c>(ctx);
        [[fallthrough]];
    // The points after the hook c and hook a calls. No register carries anything into what follows:
    // the flag word is read again from memory there, and the hooks take no arguments.
    case weather_fx_draw_label::at_0892DE04:
        if ((entry::weather_value.get() & STEP_A) != 0) gcall<entry::fx_debug_hook_a>(ctx);
        [[fallthrough]];
    case weather_fx_draw_label::at_0892DE10:
        if ((entry::weather_value.get() & STEP_B) != 0) gcall<entry::fx_debug_hook_b>(ctx);
        break;
    // The point after the hook b call: only the return is left, so an entry there from outside
    // would skip every step and return in silence; it is fatal instead.
    case weather_fx_draw_label::at_0892DE20:
        region_label_fatal(ctx, entry::weather_fx_draw, entry);
    }
}

GUEST_FUNCTION(weather_noop, 0x0892DDE0) {}
GUEST_FUNCTION(weather_static_init, 0x0892DE5C) {}
GUEST_FUNCTION(weather_static_init_entry, 0x0892DE64) { gcall<entry::weather_static_init>(ctx, 1u, 0xFFFFu); }
