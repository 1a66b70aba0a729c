// Small class services of the 0x801d vehicle: the definition getters its tables reach, its two
// constant answers, the tunables refresh, and the administration command that sends a hit
// message to every vehicle base in the game.
//
// The class's registration at start and its teardown at exit are the file statics of the table
// of live vehicles (`vehicle_b_file_init`).
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/table_walk.h"
#include "game/entities/vehicle/vehicle_tunables.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"

namespace {
constexpr u32 HIT_KIND = 0x8001;

u32 def_ref(CpuContext& ctx, u32 self, u32 hash) {
    return gcall<entry::param_get_ref>(ctx, vehicle_definition(ctx, self), hash, 0u);
}
}  // namespace

// Each getter: a0 vehicle; v0 the reference its definition names under the hash, 0 without one.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_get_ref_a) { ctx.v0() = def_ref(ctx, ctx.a0(), 0xd0a3e35au); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_get_ref_b) { ctx.v0() = def_ref(ctx, ctx.a0(), 0xccec72dau); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_get_ref_c) { ctx.v0() = def_ref(ctx, ctx.a0(), 0x4b1cab41u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_get_ref_d) { ctx.v0() = def_ref(ctx, ctx.a0(), 0xc9917ac1u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_get_ref_e) { ctx.v0() = def_ref(ctx, ctx.a0(), 0x9e52e615u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_get_ref_f) { ctx.v0() = def_ref(ctx, ctx.a0(), 0x6594d5a8u); }
// a0 vehicle; v0 the definition's flag, false without one.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_get_flag) {
    ctx.v0() = gcall<entry::param_get_bool>(ctx, vehicle_definition(ctx, ctx.a0()), 0xfc3c5538u, 0u);
}
// f0 the class's fixed answers.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_const_a) { ctx.setf(0, entry::vehicle_b_const_a_value.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_const_b) { ctx.setf(0, entry::vehicle_b_const_b_value.get()); }
// a0 vehicle, a1 the property table the vehicle's own refresh reads, handed on.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_refresh_tunables) {
    gcall<entry::vehicle_tunables_refresh>(ctx, ctx.a0(), ctx.a1());
}

// The console's hit for every vehicle base: one hit record each, addressed to the vehicle. A
// vehicle that the hit takes out of the table only has its node marked until the walk ends; one
// for which the pool has no message is passed over, and a message without its record goes back
// unsent.
GUEST_FUNCTION_ENTRY_UNKNOWN(broadcast_msg_8001) {
    vehicle::TableWalk walk(ctx, entry::vehicle_state_table, Flavour::id_vbase);
    while (const u32 v = walk.next()) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, HIT_KIND, ref_slot::size, 0u, 0u);
        if (m == 0) continue;
        const u32 hit = get(m, netmsg::payload);
        if (hit == 0) {
            gcall<entry::netmsg_release>(ctx, m);
            continue;
        }
        gcall<entry::ref_slot_reset>(ctx, hit);
        set(hit, ref_slot::amount, entry::vehicle_b_admin_hit.get());
        set(m, netmsg::route, root_id(v, Flavour::id_vbase));
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    }
}
