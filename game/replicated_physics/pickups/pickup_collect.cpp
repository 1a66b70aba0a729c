// How a pickup finds and serves its one collector: the frame step that searches (for the two
// restoring kinds) or waits for a claim, the test a candidate has to pass, the notice to the
// collector and the announcement of the collection, what the collector gains, the pickup's
// expiry, and the chance of a soldier dropping a pickup where it falls.
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/item_spawn.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/replicated_physics/pickups/pickup.h"

using namespace pickup;

namespace {
constexpr u16 MSG_EXPIRED = 0x808F, MSG_COLLECTED = 0x8090, MSG_CLAIM = 0x8091, MSG_NOTICE = 0x8092;
constexpr u32 NOTICE_SIZE = 8, COLLECTED_SIZE = 8, CLAIM_SIZE = 4;
// What the collector does with the notice: pass it on, take the restore amount, or both.
constexpr u32 MODE_PASS_ON = 0, MODE_APPLY = 1, MODE_BOTH = 2;
constexpr i32 GAME_TYPE_ANY_CANDIDATE = 4;
// A companion's class flag that keeps it from collecting, outside that game type.
constexpr u32 CANNOT_COLLECT = 1u << 7;
constexpr VOff VS_POSITION = 0x14_vb;
constexpr u32 RELEASE = 1, STAMP = 1;

u32 own_id(u32 obj) { return item_id(obj); }
u32 kind_of(u32 obj) { return get(obj, pitem::kind); }
bool forwarded(u32 k) { return k == KIND_FORWARDED_A || k == KIND_FORWARDED_B; }
bool restoring(u32 k) { return k == KIND_RESTORING || k == KIND_RESTORING_IF_FIT; }

bool can_collect(CpuContext& ctx, u32 obj, u32 cand, bool skip_distance) {
    if (cand == 0) return false;
    // The game object's update query, not its broadcast query two slots further on.
    if (gcall_virtual(ctx, object_root_of(cand, Flavour::id_vbase), VT_UPDATES_WHILE_DISABLED) == 0) return false;
    const u32 sim = companion::sim_part(cand);
    const float life = get(sim, simo::health);
    if (!(life > 0.0f) || !(life < get(sim, simo::health_max))) return false;
    if (entry::session_game_type.get() != GAME_TYPE_ANY_CANDIDATE && (get(cand, companion::flags) & CANNOT_COLLECT) != 0) return false;
    if (skip_distance) return true;
    const u32 a = gcall_virtual(ctx, sim, VS_POSITION);
    const float ax = rdf(a), ay = rdf(a + 4), az = rdf(a + 8);
    const u32 b = gcall_virtual(ctx, item_sim_part(obj), VS_POSITION);
    const float dx = ax - rdf(b), dy = ay - rdf(b + 4), dz = az - rdf(b + 8);
    return get(obj, radius_sq) >= dx * dx + dy * dy + dz * dz;
}

u32 find_collector(CpuContext& ctx, u32 obj) {
    if (get(entry::member_table, idtab::size) == 0) return 0;
    IdLiveWalk walk(ctx, entry::member_table, true, Flavour::id_vbase);
    const bool searches = restoring(kind_of(obj));
    for (u32 c = walk.next(); c != 0; c = walk.next())
        if (searches && (gcall<entry::pickup_can_collect>(ctx, obj, c, 0u) != 0)) return c;
    return 0;
}

void scan(CpuContext& ctx, u32 obj) {
    if (forwarded(kind_of(obj))) return;
    if (const u32 c = gcall<entry::pickup_find_collector>(ctx, obj)) set(obj, collector, get(object_root_of(c, Flavour::id_vbase), oroot::id));
}

u32 mode_of(u32 k) {
    if (k == KIND_RESTORING) return MODE_APPLY;
    return forwarded(k) ? MODE_PASS_ON : MODE_BOTH;
}

void send(CpuContext& ctx, u32 m, u32 route, u32 id) {
    set(m, netmsg::route, route);
    set(m, netmsg::id, id);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, RELEASE, STAMP);
}

void send_notice(CpuContext& ctx, u32 obj) {
    if (get(obj, notice_sent) != 0) return;
    const u32 id = own_id(obj);
    const u32 type = get(item_object_part(obj), oroot::type_id);
    if (const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_NOTICE, NOTICE_SIZE, type, 0u)) {
        const u32 p = get(m, netmsg::payload);
        wr32(p, id);
        wr32(p + 4, mode_of(kind_of(obj)));
        send(ctx, m, get(obj, collector), id);
    }
    set(obj, notice_sent, u8{1});
}

void send_collected(CpuContext& ctx, u32 obj) {
    gcall_virtual(ctx, obj, item_vslot::finish);
    const u32 type = get(item_object_part(obj), oroot::type_id);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_COLLECTED, COLLECTED_SIZE, type, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    wr32(p, get(obj, collector));
    wr32(p + 4, get(obj, flags));
    send(ctx, m, netmsg::ROUTE_OBJECTS, own_id(obj));
}

void update(CpuContext& ctx, u32 obj) {
    gcall<entry::item_update>(ctx, obj);
    if (get(obj, notice_sent) != 0) return;
    if (get(obj, collector) == OBJECT_ID_NONE) {
        const float t = get(obj, scan_timer) - entry::game_delta.get();
        set(obj, scan_timer, t);
        if (t <= 0.0f) {
            scan(ctx, obj);
            set(obj, scan_timer, entry::pickup_scan_interval.get());
        }
        return;
    }
    send_notice(ctx, obj);
    send_collected(ctx, obj);
}

void apply_to(CpuContext& ctx, u32 obj, u32 who) {
    const u32 k = kind_of(obj);
    if (k == KIND_RESTORING_IF_FIT) {
        if (!(gcall<entry::pickup_can_collect>(ctx, obj, who, 1u) != 0)) return;
    } else if (k != KIND_RESTORING) {
        return;
    }
    const u32 sim = companion::sim_part(who);
    const float most = get(sim, simo::health_max), raised = get(sim, simo::health) + get(obj, restore);
    gcall<entry::object_float40_set>(ctx, sim, most >= raised ? raised : most);
    set(obj, flags, get(obj, flags) | APPLIED);
}

// A claim carries the claimer's id in its first word; one too short to hold it is taken (so
// nobody else handles it) but changes nothing.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0 || get(m, netmsg::kind) != MSG_CLAIM) return gcall<entry::item_handle_message>(ctx, obj, m);
    const u32 p = get(m, netmsg::payload);
    if (get(m, netmsg::size) < CLAIM_SIZE || p == 0) return 1;
    const u32 claimer = rd32(p);
    if (get(obj, collector) == OBJECT_ID_NONE && claimer != get(obj, ignored_claimer)) {
        set(obj, collector, claimer);
        set(obj, flags, get(obj, flags) | CLAIMED);
    }
    return 1;
}

void expire(CpuContext& ctx, u32 obj) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_EXPIRED, 0u, 0u, 0u);
    if (m == 0) return;
    send(ctx, m, netmsg::ROUTE_OBJECTS, own_id(obj));
    gcall_virtual(ctx, obj, item_vslot::finish);
}

// The drop falls a little below and alternately before and behind where the soldier stands.
void drop_chance(CpuContext& ctx, u32 kind, u32 at, u32 owner_id, float chance) {
    const float u = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::pickup_drop_draw_scale.get();
    if (u > chance) return;
    const u8 side = entry::pickup_drop_side.get();
    const float back = side == 1 ? entry::pickup_drop_offset_a.get() : entry::pickup_drop_offset_b.get();
    entry::pickup_drop_side.set(side == 1 ? u8{0} : u8{1});
    GuestFrame frame(ctx, 12);
    wrf(frame.at(0), rdf(at));
    wrf(frame.at(4), rdf(at + 4) - entry::pickup_drop_lift.get());
    wrf(frame.at(8), rdf(at + 8) - back);
    gcall<entry::item_spawn>(ctx, kind, kind, frame.base(), u32{entry::vec3_zero}, owner_id, OBJECT_ID_NONE, 0u, 0u,
                             entry::pickup_drop_offset_a.get(), 0u);
}
}  // namespace

// a0 pickup, a1 candidate (a companion) or 0, a2 byte: leave the distance out; v0 1 when the
// candidate is active, alive below its full life, not barred by its class flag and in reach.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_can_collect) { ctx.v0() = can_collect(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0) ? 1u : 0u; }

// a0 pickup; v0 the first companion that may collect it, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_find_collector) { ctx.v0() = find_collector(ctx, ctx.a0()); }

// a0 pickup: the item's own frame step, then the search or, once there is a collector, the
// notice and the announcement (once).
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_update) { update(ctx, ctx.a0()); }

// a0 pickup, a1 collector (a companion): the restoring kinds raise its life, never above its
// full life; the other kinds do nothing here.
GUEST_FUNCTION(physics_object_accept_companion, 0x08AA87B4) { apply_to(ctx, ctx.a0(), ctx.a1()); }

// a0 pickup, a1 message or 0; v0 1 when taken. A claim is taken in every case.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// a0 pickup: the item's rest check and nothing more.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_rest_check) { gcall<entry::item_rest_check>(ctx, ctx.a0()); }

// The item operation the pickup turns into nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_nothing) {}

// a0 pickup: every machine hears it is gone (when a message is to be had), then it leaves play.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_expire) { expire(ctx, ctx.a0()); }

// a0 kind, a1 where (three floats), a2 owner id, f12 chance: a pickup of the kind, with that
// chance, just below the point.
GUEST_FUNCTION(impact_effect_try_spawn, 0x08AA8FE0) { drop_chance(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)); }
