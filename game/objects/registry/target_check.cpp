// What the network layer asks when a message names a target it cannot hand the message to: a
// game object that is out of play swallows it, ids of the session's id map (destroyed level
// objects) count as handled, a message for a level object not here yet is logged for later, and
// anything else is left to the caller.
#include "game/sectors/entries.h"
#include "game/objects/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/objects/registry/registry.h"
#include "game/session/store/entries.h"

namespace {
constexpr u32 MSG_DESTROY = 2;
constexpr u32 MSG_ENTERED = 0x8097;
constexpr u32 MSG_LEFT = 0x8098;
// Level-placed objects carry ids in this range; only those can be recorded as destroyed.
constexpr u32 LEVEL_ID_FIRST = 100000;
constexpr u32 LEVEL_ID_SPAN = 900000;

bool swallows(u32 p, u32 msg) {
    if (get(p, presence::present) != 0) return false;
    const u32 kind = get(msg, netmsg::kind);
    return kind != MSG_DESTROY && kind != MSG_ENTERED && kind != MSG_LEFT;
}
}  // namespace

// a0 presence, a1 message: true while the owner is out of play, for every kind but the destroy
// message and the two presence notifications.
GUEST_FUNCTION(presence_swallows, 0x08AD7E70) { ctx.v0() = swallows(ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 message; v0 1 when the message is to be taken as handled.
GUEST_FUNCTION_ENTRY_UNKNOWN(netmsg_target_check) {
    const u32 msg = ctx.a0();
    const u32 id = get(msg, netmsg::route);
    if (id != OBJECT_ID_NONE) {
        if (const u32 obj = id_table_find(entry::game_objects_by_id, id, true, Flavour::game)) {
            ctx.v0() = gcall<entry::presence_swallows>(ctx, obj + GAME_OBJECT_PRESENCE, msg);
            return;
        }
    }
    // The late object family acts on its own objects here; its answer does not decide anything.
    gcall<entry::late_object_handle_message>(ctx, msg);
    const u32 store = entry::session_msg_manager.get();
    if (store != 0 && gcall<entry::id_map_find>(ctx, store, id) != 0) {
        ctx.v0() = 1;
        return;
    }
    if (id - LEVEL_ID_FIRST < LEVEL_ID_SPAN &&
        gcall<entry::has_local_authority>(ctx, (u32)entry::session_game_type.get()) != 0) {
        // A level object this machine does not hold (yet): the message waits in the session
        // store's log until the object exists. This call is what keeps such a message: answering
        // from a set of removed ids here instead would drop it, as the log's only other writer is
        // its replay, which logs again a message whose object is still missing.
        const u32 manager = entry::session_msg_manager.get();
        if (manager != 0) {
            ctx.v0() = gcall<entry::deferred_msg_append>(ctx, manager, msg, id) != 0 ? 1u : 0u;
            return;
        }
    }
    ctx.v0() = 0;
}
