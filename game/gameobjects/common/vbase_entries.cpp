// The entries through which the virtual base's table reaches the handler run proxy's overrides:
// the two destructors, the tick and the message handler, each on the whole object.
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/model/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// The words of the proxy's row of VBASE_MEMBERS, in the order of the entries below.
constexpr u32 N_DTOR = 12, N_TICK = 24, N_MESSAGE = 20;
}  // namespace

GUEST_FUNCTION(handler_run_proxy_dtor_vbase, 0x08BAA5F4) { vbase_forward<entry::handler_run_proxy_dtor>(ctx, N_DTOR); }
GUEST_FUNCTION(handler_run_proxy_delete_vbase, 0x08BAA618) { vbase_forward<entry::handler_run_proxy_dtor_deleting>(ctx, N_DTOR); }
GUEST_FUNCTION(handler_run_proxy_tick_vbase, 0x08BAA63C) { vbase_forward<entry::handler_run_proxy_tick>(ctx, N_TICK); }
GUEST_FUNCTION(handler_run_proxy_message_vbase, 0x08BAA660) { vbase_forward<entry::handler_run_proxy_handle_message>(ctx, N_MESSAGE); }
