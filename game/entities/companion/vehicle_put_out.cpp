// Standing an occupant in the world as it leaves a vehicle: beside the vehicle where the exit
// placement finds room, upright and turned the way the vehicle heads (or, for a vehicle an
// object holds, the way the occupant sat when it got in); with no room anywhere, just below the
// vehicle's own position, facing a fixed way.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/math/geometry.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"
#include "game/replicated/level/entries.h"

using namespace vehicle_companion;

namespace {
constexpr VOff VT_SIM_ORIENTATION = 24_vb;
constexpr VOff VT_PLACE = 16_vb;  // of the occupant: position, orientation, 1

void put_out(CpuContext& ctx, u32 v, u32 occ) {
    GuestFrame frame(ctx, vec3f::size * 2 + 36);
    const u32 pos = frame.at(0), dir = frame.at(vec3f::size), turn = frame.at(2 * vec3f::size);
    const u32 sim = companion::sim_part(v);
    if (gcall<entry::companion_exit_placement>(ctx, v, occ, pos, turn) == 0) {
        const Vec3 at = vec3_at(gcall_virtual(ctx, sim, companion::VT_SIM_POSITION));
        vec3_put(pos, Vec3{at.x, at.y - entry::put_out_drop.get(), at.z});
        vec3_put(dir, Vec3{0.0f, 0.0f, entry::put_out_facing_z.get()});
        gcall<entry::basis_from_direction>(ctx, turn, dir);
    } else if (gcall<entry::table_y_references_id>(ctx, own_id(v)) == 1) {
        for (u32 i = 0; i < 9; ++i) wr32(turn + 4 * i, rd32(v + occupant_orientation + 4 * i));
    } else {
        // Only the heading is kept: pitch and roll go, and a vehicle pointing straight up or down
        // gives heading 0.
        const float heading = euler_from_matrix(mat3_at(gcall_virtual(ctx, sim, VT_SIM_ORIENTATION))).y;
        mat3_put(turn, matrix_from_euler(0.0f, heading, 0.0f));
    }
    gcall_virtual(ctx, occ, VT_PLACE, pos, turn, 1u);
}
}  // namespace

// a0 vehicle companion, a1 the leaving occupant. The label is the common return.
GUEST_REGION(companion_put_occupant_out, 0x08A7B248, 0x08A7B304) {
    using L = companion_put_occupant_out_label;
    switch (GUEST_LABEL(companion_put_occupant_out)) {
    case L::at_08A7B248:
        put_out(ctx, ctx.a0(), ctx.a1());
        return;
    case L::at_08A7B304:
        return;
    }
}
