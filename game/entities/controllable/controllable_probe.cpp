// The ground probe below the aim: a ray along the carrier's view finds the aimed point, and a
// short vertical ray from just before it looks for world geometry. The answer is kept in flag
// 0x200 and refreshed at a fixed interval of the message clock.
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"

using namespace controllable;

namespace {
constexpr u32 MODE_PROBES = 0x2;
constexpr u32 PLAYER_VIEW_INDEX = 92;
constexpr u32 PROBE_BIT_SHIFT = 9;
static_assert(PROBE_MISSED == 1u << PROBE_BIT_SHIFT);
// The view's forward axis: the third column of the record's rotation rows.
constexpr u32 FORWARD_X = 20, FORWARD_Y = 32, FORWARD_Z = 44;
}  // namespace

// a0 = entity.
GUEST_FUNCTION(target_ray_probe, 0x08A87BE0) {
    const u32 self = ctx.a0();
    if ((gcall<entry::mode_flags_get>(ctx) & MODE_PROBES) == 0) {
        set(self, control_flags, get(self, control_flags) & ~PROBE_MISSED);
        return;
    }
    const u32 saved = entry::view_index.get();
    const u32 player = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table},
                                                     gcall_virtual(ctx, self, vslot::controller_id), 1u);
    render_view_select(player != 0 ? rd32(player + PLAYER_VIEW_INDEX) : 0u);
    const u32 rc = render_ctx_current();
    GuestFrame frame(ctx, 2 * query::size + 4 * 12);
    const u32 q1 = frame.at(0), q2 = frame.at(query::size), origin = frame.at(2 * query::size);
    const u32 dir = origin + 12, start = origin + 24, down = origin + 36;
    const Vec3 o = vec3_at(rc);
    const Vec3 d{rdf(rc + FORWARD_X), rdf(rc + FORWARD_Y), rdf(rc + FORWARD_Z)};
    vec3_put(origin, o);
    vec3_put(dir, d);
    const u32 id = id_of(self);
    gcall<entry::query_init_b>(ctx, q1, origin, dir, id, 0u, entry::probe_aim_length.get());
    const float t = get(gcall<entry::raycast_world_and_objects>(ctx, q1), qresult::distance);
    const float k = entry::probe_start_fraction.get();
    Vec3 p;
    for (u32 i = 0; i < 3; ++i) p[i] = o[i] + d[i] * t * k;
    vec3_put(start, p);
    vec3_put(down, Vec3{0.0f, entry::probe_direction_y.get(), 0.0f});
    gcall<entry::query_init_b>(ctx, q2, start, down, id, 0u, entry::probe_length.get());
    const u32 r = gcall<entry::raycast_world>(ctx, q2);
    const u32 flags = get(self, control_flags);
    set(self, control_flags, get(r, qresult::world_hit) != 0 ? flags & ~PROBE_MISSED : flags | PROBE_MISSED);
    render_view_select(saved);
}

// a0 = entity; v0 = 1 when the last probe found no ground below the aim.
GUEST_FUNCTION(target_ray_probe_tick, 0x08A87E80) {
    const u32 self = ctx.a0();
    const float now = entry::sync_time.get();
    if (now > get(self, probe_time) + entry::probe_interval.get()) {
        set(self, probe_time, now);
        gcall<entry::target_ray_probe>(ctx, self);
    }
    ctx.v0() = guest_srl(get(self, control_flags), PROBE_BIT_SHIFT) & 1u;
}
