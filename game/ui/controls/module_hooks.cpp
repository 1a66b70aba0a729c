// The controls module's start-up and shutdown hooks, which the engine's start and stop run in
// their fixed places. The module keeps no state, so both do nothing.
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/controls/entries.h"

GUEST_FUNCTION(ui_module_preinit, 0x088C66B8) {}

// The empty routine the shutdown hands on to.
GUEST_ENTRY_RULE(ui_controls_idle, call ui_module_shutdown 1, call ui_module_shutdown -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_controls_idle) {}

GUEST_FUNCTION(ui_module_shutdown, 0x088C66C0) { gcall<entry::ui_controls_idle>(ctx); }
