// The world services reset that the game flow runs when it sets up a level: the object manager,
// the timed event queue, render effects, effect objects and sound handles, in this order.
#include "game/console/entries.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"

GUEST_FUNCTION(world_services_reset, 0x088CF344) {
    gcall<entry::objmgr_reset>(ctx);
    gcall<entry::event_dispatch_clear_queue>(ctx);
    gcall<entry::fx_manager_clear_held>(ctx);
    gcall<entry::effects_clear_all>(ctx);
    gcall<entry::fxreg_reset>(ctx);
    gcall<entry::sound_defs_reset_handles>(ctx, entry::sound_definition_table.get());
    gcall<entry::sound_stream_release_all>(ctx);
    // Last, the session messages' reset hook (it has nothing to do).
    gcall<entry::session_msg_reset_hook>(ctx);
}
