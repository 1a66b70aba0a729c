// The simulation body of a world object as the display and the vehicles ask it: its own body
// when its class describes one, else, on the host, the body of the replicated object filed
// under the same id.
#include "game/netlayer/messages/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/gameobjects/simulation/sim_object.h"

namespace {
u32 sim_handle(CpuContext& ctx, u32 obj) {
    if (gcall_virtual(ctx, obj, wobj::vslot::body_description) != 0) return get(obj, wobj::body);
    if (rd8(entry::net_host_handler.addr) == 0) return get(obj, wobj::body);
    const u32 r = id_table_find(entry::replicated_objects_by_id, wobj::id_of(obj), true, rsim::TABLE_FLAVOUR);
    return r != 0 ? get(rsim_sim_part(r), simo::handle) : 0u;
}
}  // namespace

// a0 world object; v0 its body handle or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(object_sim_handle) { ctx.v0() = sim_handle(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(object_sim_handle, call box_face_snap 1, call box_scale_point 1)
