// What the roaming node kinds share: the pull back toward the region of the owner's side, and the
// messages they send for the brain's unit (a gesture to play, and the ones without a body).
#include "game/objects/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/replicated/level/entries.h"

namespace {
constexpr u32 SIDE_REGION = 1;  // the region kind of a side
constexpr u16 MSG_ACTION = 0x8050;
namespace action_body {
constexpr Field<u32, 0> word_0;
constexpr Field<u32, 4> name;
constexpr Field<u32, 8> word_8;
constexpr u32 size = 12;
static_assert(fields_fit(size, word_0, name, word_8));
}  // namespace action_body
}  // namespace

void node_send_plain(CpuContext& ctx, u32 brain, u16 kind, u32 route) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)kind, 0u, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, route);
    set(m, netmsg::id, get(brain, node_brain::unit_id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

void node_send_gesture(CpuContext& ctx, u32 brain) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_ACTION, action_body::size, 0u, 0u);
    if (m == 0) return;  // no message, no draw
    const u32 r = game_rng_draw(entry::rng_main);
    const u32 body = get(m, netmsg::payload);
    set(body, action_body::word_0, get(body, action_body::word_0) & ~1u);
    set(body, action_body::name, NODE_GESTURE_FIRST + r % NODE_GESTURES);
    set(body, action_body::word_8, get(body, action_body::word_8) & ~1u);
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, get(brain, node_brain::unit_id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

SideRegionPull side_region_pull(CpuContext& ctx, u32 brain, u32 owner, float side, float height) {
    const u32 team = gcall<entry::object_team_get>(ctx, object_root_of(owner, Flavour::id_vbase), 0u);
    const u32 region = gcall<entry::region_table_query>(ctx, team, SIDE_REGION);
    GuestFrame frame(ctx, 24);
    const u32 centre = frame.at(0), extent = frame.at(12);
    vec3_put(centre, vec3_at(entry::vec3_zero));
    vec3_put(extent, Vec3{side, height, side});
    if (region != 0) {
        gcall<entry::region_shape_center>(ctx, region, centre);
        gcall<entry::region_shape_extent>(ctx, region, extent);
    }
    const Vec3 e = vec3_at(extent);
    float pull = 0.0f;
    if (e.x != 0.0f && e.y != 0.0f && e.z != 0.0f) pull = gcall_f<entry::brain_region_pull>(ctx, brain, centre, extent);
    return SideRegionPull{vec3_at(centre), pull};
}
