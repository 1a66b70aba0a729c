// The local player controller's two proximity checks: at intervals drawn from a random
// generator each counts the entities near the one the slot controls and tells the session
// (message 0x80AA) when too few are there: enemies for every entity, friends only when the
// entity's member record leads to an object whose kind word is 1017.
#include "game/replicated/level/entries.h"
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"

namespace {
using namespace lpc;
constexpr u32 NO_ID = 999;
constexpr u32 NO_TEAM = 4;
constexpr u16 MSG_ALONE = 0x80AA;
constexpr u32 ALONE_BYTES = 8;
constexpr u32 MODE_NO_ENEMY_CHECK = 1u << 3, MODE_FRIEND_CHECK = 1u << 1;
constexpr i32 GAME_TYPE_5 = 5;
constexpr u16 TYPE_FLYER = 0x8004;
constexpr u32 FRIEND_KIND = 1017, FRIEND_STAGE_LIMIT = 3;
constexpr u32 FRIENDS_ENOUGH = 2;
constexpr u32 WALK_LIMIT = 1u << 20;

namespace alone {
constexpr Field<u32, 0> entity;
constexpr Field<u8, 4> from_enemy_check;
}  // namespace alone

// What the friend check reads of the object `resolve_id300` gives.
namespace fobj {
constexpr Field<u32, 104> kind;
constexpr Field<u32, 212> stage;
}  // namespace fobj

constexpr VOff VR_LIVE = 0x38_vb;       // the replicated base: whether the entity counts
constexpr VOff VE_TEAM = 0x58_vb;
constexpr VOff VE_POSITION = 0x13C_vb;  // the address of its position
constexpr Field<float, 84> health;      // of the base 12 bytes back

bool live(CpuContext& ctx, u32 e) { return gcall_virtual(ctx, object_root_of(e, Flavour::id_vbase), VR_LIVE) != 0; }
bool alive(u32 e) { return get(object_root_of(e, Flavour::shared), health) > 0.0f; }
u32 id_of(u32 e) { return root_id(e, Flavour::id_vbase); }
Vec3 position(CpuContext& ctx, u32 e) { return vec3_at(gcall_virtual(ctx, e, VE_POSITION)); }

// A new interval from the generator at `rng`: base + 2 x spread x (draw / 1).
float interval(u32 rng, float base, float spread) { return base + 2.0f * spread * u32_to_f32(game_rng_draw(rng)); }

// Walks the live nodes of an id table as the game does: the walk counter is up while it runs and
// the deleted nodes are purged when the last walk ends, also when `visit` stops it early.
template <typename Visit>
void walk(CpuContext& ctx, u32 table, Visit&& visit) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    id_table_iter_step(it, false, Flavour::id_vbase);
    LoopBound bound("controller proximity walk", WALK_LIMIT);
    while (it.node != 0) {
        bound.step();
        const u32 obj = get(it.node, idnode::item);
        id_table_iter_step(it, false, Flavour::id_vbase);
        if (!visit(obj)) break;
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

float near_limit(u32 e) {
    return (root_flags(e, Flavour::id_vbase) & oroot::TYPE_MASK) == TYPE_FLYER ? entry::near_limit_sq_flyer.get() : entry::near_limit_sq.get();
}

// Counts the entities near `e` that `counts` takes, up to `enough`; true when that many were found.
template <typename Counts>
bool enough_near(CpuContext& ctx, u32 e, u32 enough, Counts&& counts) {
    const Vec3 p = position(ctx, e);
    const float limit = near_limit(e);
    const u32 own = id_of(e);
    u32 n = 0;
    bool reached = false;
    walk(ctx, entry::render_object_table, [&](u32 x) {
        if (!live(ctx, x) || !alive(x) || id_of(x) == own || !counts(x)) return true;
        const Vec3 q = position(ctx, x);
        const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        if (dx * dx + dy * dy + dz * dz > limit) return true;
        ++n;
        reached = !(n < enough);
        return !reached;
    });
    return reached;
}

void post_alone(CpuContext& ctx, u32 c, bool from_enemy) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, static_cast<u32>(MSG_ALONE), ALONE_BYTES, 0u, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload); p != 0) {
        set(p, alone::entity, get(c, entity));
        set(p, alone::from_enemy_check, static_cast<u8>(from_enemy ? 1 : 0));
    }
    set(m, netmsg::route, 0u);
    set(m, netmsg::id, get(c, lpc::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// The controlled entity when it is alive, else 0.
u32 controlled(CpuContext& ctx, u32 c) {
    const u32 e = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(c, entity), 1u);
    return e != 0 && alive(e) ? e : 0u;
}

void enemy_step(CpuContext& ctx, u32 c) {
    const i32 type = entry::game_type.get();
    if ((type >= 1 && type <= 3) || type == GAME_TYPE_5 || (entry::mode_flags.get() & MODE_NO_ENEMY_CHECK) != 0) return;
    const float base = entry::enemy_check_base.get();
    if (get(c, entity) == NO_ID) {
        if (get(c, enemy_check) < base) set(c, enemy_check, interval(entry::rng_main, base, entry::enemy_check_spread.get()));
        return;
    }
    // A flyer inside a region object is not checked, and its countdown stands.
    if (const u32 r = id_table_find(entry::flyer_table, get(c, entity), true, Flavour::id_vbase)) {
        bool inside = false;
        walk(ctx, entry::region_objects, [&](u32 region) {
            inside = gcall<entry::net_region_test_entity>(ctx, region, r) != 0;
            return !inside;
        });
        if (inside) return;
    }
    set(c, enemy_check, get(c, enemy_check) - entry::game_delta.get());
    if (get(c, enemy_check) > 0.0f) return;
    set(c, enemy_check, interval(entry::rng_main, base, entry::enemy_check_spread.get()));
    const u32 e = controlled(ctx, c);
    if (e == 0) return;
    const u32 needed = gcall<entry::spawn_tunable_for_flags>(ctx, entry::mode_flags.get());
    const u32 own_team = get(c, team);
    const bool near = enough_near(ctx, e, needed, [&](u32 x) {
        const u32 t = gcall_virtual(ctx, x, VE_TEAM);
        return t != own_team && t != NO_TEAM;
    });
    if (!near) post_alone(ctx, c, true);
}

void friend_step(CpuContext& ctx, u32 c) {
    if (entry::game_type.get() == GAME_TYPE_5 || (entry::mode_flags.get() & MODE_FRIEND_CHECK) == 0) return;
    const u32 id = get(c, entity);
    if (id != NO_ID) set(c, friend_check, get(c, friend_check) - entry::game_delta.get());
    if (get(c, friend_check) > 0.0f || id == NO_ID) return;
    const u32 member = id_table_find(entry::member_table, id, true, Flavour::id_vbase);
    if (member == 0) return;
    const u32 l = gcall<entry::resolve_id300>(ctx, member);
    if (l == 0 || get(l, fobj::kind) != FRIEND_KIND || get(l, fobj::stage) >= FRIEND_STAGE_LIMIT) return;
    set(c, friend_check, interval(entry::rng_second, entry::friend_check_base.get(), entry::friend_check_spread.get()));
    const u32 e = controlled(ctx, c);
    if (e == 0) return;
    const u32 own_team = get(c, team);
    const bool near = enough_near(ctx, e, FRIENDS_ENOUGH, [&](u32 x) { return gcall_virtual(ctx, x, VE_TEAM) == own_team; });
    if (!near) post_alone(ctx, c, false);
}
}  // namespace

// a0 controller.
GUEST_REGION(controller_enemy_proximity_step, 0x089F9CF0, 0x089F9E30, 0x089F9E80, 0x089F9EA0, 0x089F9EA8, 0x089F9EEC, 0x089FA17C, 0x089FA19C, 0x089FA1A4, 0x089FA2F8, 0x089FA36C, 0x089FA38C, 0x089FA394, 0x089FA498, 0x089FA4B8, 0x089FA4C0) {
    using L = controller_enemy_proximity_step_label;
    switch (const L at = GUEST_LABEL(controller_enemy_proximity_step)) {
    case L::at_089F9CF0:
        enemy_step(ctx, ctx.a0());
        break;
    case L::at_089F9E30:  // inside the walks: the iterator and the count live in the frame
    case L::at_089F9E80:
    case L::at_089F9EA0:
    case L::at_089F9EA8:
    case L::at_089F9EEC:
    case L::at_089FA17C:
    case L::at_089FA19C:
    case L::at_089FA1A4:
    case L::at_089FA2F8:
    case L::at_089FA36C:
    case L::at_089FA38C:
    case L::at_089FA394:
    case L::at_089FA498:
    case L::at_089FA4B8:
    case L::at_089FA4C0:
        label_fatal(ctx, at);
    }
}

// a0 controller.
GUEST_REGION(controller_friend_proximity_step, 0x089FA57C, 0x089FA670, 0x089FA684, 0x089FA69C, 0x089FA88C, 0x089FA988) {
    using L = controller_friend_proximity_step_label;
    switch (const L at = GUEST_LABEL(controller_friend_proximity_step)) {
    case L::at_089FA57C:
        friend_step(ctx, ctx.a0());
        break;
    case L::at_089FA670:
    case L::at_089FA684:
    case L::at_089FA69C:
    case L::at_089FA88C:
    case L::at_089FA988:
        label_fatal(ctx, at);
    }
}
