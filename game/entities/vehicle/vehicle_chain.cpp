// The chain of linked vehicles: whether anyone is aboard any member, telling every member when
// that changes, and whether a vehicle counts as active toward another entity.
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/logic/navigation/entries.h"

using namespace vehicle;

namespace {
constexpr VOff test_a = 16_vb, test_b = 20_vb, team = 88_vb, left_out = 112_vb, weapon = 472_vb;
constexpr VOff chain_manned_now = 700_vb, chain_unmanned_now = 704_vb;
constexpr u32 WORLD_TEST_A = 0x20, WORLD_TEST_B = 0x10;
constexpr u32 WEAPON_KIND_FOR_TEAM = 0xDA0CAE3Bu;
constexpr u32 ANY_TEAM = 4;
constexpr Field<u32, 40> weapon_kind;

u32 find_vehicle(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, 1u);
}

bool manned(CpuContext& ctx, u32 self) {
    if (get(self, occupant_id) != OBJECT_ID_NONE) return true;
    bool found = false;
    chain_walk(self, [&](u32 id) { return find_vehicle(ctx, id); },
               [&](u32 v) { return found = get(v, occupant_id) != OBJECT_ID_NONE; });
    return found;
}

void notify(CpuContext& ctx, u32 self, VOff slot) {
    gcall_virtual(ctx, self, slot);
    chain_walk(self, [&](u32 id) { return find_vehicle(ctx, id); },
               [&](u32 v) {
                   gcall_virtual(ctx, v, slot);
                   return false;
               });
}

bool yes(CpuContext& ctx, u32 obj, VOff slot) { return gcall_virtual(ctx, obj, slot) != 0; }
}  // namespace

// a0 vehicle; v0 1 when it or any vehicle of its chain has someone aboard.
GUEST_FUNCTION(vehicle_chain_manned, 0x08A741A8) { ctx.v0() = manned(ctx, ctx.a0()) ? 1u : 0u; }

// a0 vehicle: every member of the chain hears when the chain's manning differs from the bit the
// vehicle classes keep of it.
GUEST_FUNCTION(vehicle_chain_occupancy_update, 0x08A74394) {
    const u32 self = ctx.a0();
    if (yes(ctx, self, left_out)) return;
    const bool was = (get(self, flags) & RING_MANNED) != 0;
    if (!was && manned(ctx, self)) return notify(ctx, self, chain_manned_now);
    if (was && !manned(ctx, self)) notify(ctx, self, chain_unmanned_now);
}

// a0 vehicle, a1 other entity; v0 1 when the vehicle counts as active toward it.
GUEST_FUNCTION(vehicle_active_for, 0x08A74254) {
    const u32 self = ctx.a0(), other = ctx.a1();
    const u32 wflags = get(self, world_obj::flags);
    auto answer = [&]() -> u32 {
        if (manned(ctx, self)) return 1;
        if (get(self, always_active) != 0) return 1;
        if ((wflags & WORLD_TEST_A) != 0 && yes(ctx, other, test_a)) return 1;
        if ((wflags & WORLD_TEST_B) != 0 && yes(ctx, other, test_b)) return 1;
        if (yes(ctx, self, left_out)) return 0;
        const u32 w = gcall_virtual(ctx, other, weapon);
        if (w == 0 || get(w, weapon_kind) != WEAPON_KIND_FOR_TEAM) return 0;
        const u32 own_team = gcall_virtual(ctx, self, team);
        const u32 other_team = gcall_virtual(ctx, other, team);
        if (own_team == other_team) return 1;
        return gcall_virtual(ctx, self, team) == ANY_TEAM ? 1u : 0u;
    };
    ctx.v0() = answer();
}
