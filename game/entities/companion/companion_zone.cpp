// Two timed checks of the per-frame updates: every so often (a random interval) a companion
// asks the zone objects whether it stands in one of them, and a vehicle nobody controls counts
// how long it has stood still, telling its body once it has rested long enough.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"

using namespace companion;
namespace vc = vehicle_companion;

namespace {
constexpr u32 NONE = 999;
constexpr Field<float, 184> zone_countdown;
constexpr u32 IN_ZONE = 1u << 8;           // of the flag word
constexpr u32 A_NEVER_RESTS = 1u << 13;    // of flags_a
constexpr u32 MOTION_RESTING_KIND = 1;     // the body's motion type that hears of its rest
constexpr u32 REST_EVENT = 0;

constexpr VOff VT_ZONE_CONTAINS = 152_vb;  // a zone object's: a1 a point
constexpr VOff VT_SIM_ROTATION = 24_vb;

void zone_step(CpuContext& ctx, u32 c) {
    const float left = get(c, zone_countdown) - entry::game_delta.get();
    set(c, zone_countdown, left);
    if (left > 0.0f) return;
    const float r = u32_to_f32(game_rng_draw(entry::rng_main));
    set(c, zone_countdown, entry::zone_test_period_base.get() + entry::zone_test_period_scale.get() * r);
    set(c, flags, get(c, flags) & ~IN_ZONE);
    const HeldTable held(ctx, entry::companion_zone_table);
    held.first(Flavour::game, [&](u32 zone) {
        const u32 at = gcall_virtual(ctx, sim_part(c), VT_SIM_POSITION);
        if (gcall_virtual(ctx, zone, VT_ZONE_CONTAINS, at) == 0) return false;
        set(c, flags, get(c, flags) | IN_ZONE);
        return true;
    });
}

void rest_step(CpuContext& ctx, u32 v) {
    const u32 body = body_of(v);
    if (body == 0) return;
    const u32 sim = sim_part(v);
    const u32 p = gcall_virtual(ctx, sim, VT_SIM_POSITION);
    const u32 rot = gcall_virtual(ctx, sim, VT_SIM_ROTATION);
    float rest = 0.0f;
    if ((get(v, vc::flags_a) & A_NEVER_RESTS) == 0) {
        float moved = 0.0f;
        for (u32 i = 0; i < 3; ++i) {
            const float d = rdf(p + 4 * i) - rdf(v + vc::rest_position + 4 * i);
            moved += d * d;
        }
        if (moved < entry::rest_move_limit.get() &&
            gcall<entry::mat3_near_equal>(ctx, rot, v + vc::rest_orientation, entry::rest_turn_tolerance.get()) != 0)
            rest = get(v, vc::rest_time) + entry::game_delta.get();
    }
    if (get(v, controller_id) != NONE) rest = 0.0f;
    set(v, vc::rest_time, rest);
    for (u32 i = 0; i < 3; ++i) wr32(v + vc::rest_position + 4 * i, rd32(p + 4 * i));
    for (u32 i = 0; i < 9; ++i) wr32(v + vc::rest_orientation + 4 * i, rd32(rot + 4 * i));
    if (rest >= entry::rest_time_limit.get() && get(v, controller_id) == NONE && rd32(body) == MOTION_RESTING_KIND)
        gcall_virtual(ctx, v, VT_MOTION_CHANGE, REST_EVENT);
}
}  // namespace

// a0 companion. The first label is the epilogue; at the other the walk's state is in the frame.
GUEST_REGION(companion_zone_presence_step, 0x08A91560, 0x08A9159C, 0x08A916AC) {
    using L = companion_zone_presence_step_label;
    switch (const L at = GUEST_LABEL(companion_zone_presence_step)) {
    case L::at_08A91560:
        zone_step(ctx, ctx.a0());
        break;
    case L::at_08A9159C:
        break;
    case L::at_08A916AC:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion. The second label is the epilogue; at the first the position is in hand.
GUEST_REGION(companion_vehicle_rest_step, 0x08A7FD60, 0x08A7FDA8, 0x08A7FE7C) {
    using L = companion_vehicle_rest_step_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_rest_step)) {
    case L::at_08A7FD60:
        rest_step(ctx, ctx.a0());
        break;
    case L::at_08A7FE7C:
        break;
    case L::at_08A7FDA8:
        label_fatal(ctx, at);
    }
}
