// How often a target-taking node attacks: a countdown that, once run out, resolves
// the owner and its target, announces a target that comes near, holds off while the owner's
// current item is busy, and checks that nothing stands in the line of fire before telling the
// owner to attack for a time or for a number of shots.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/logic/behaviour/attack_nodes.h"
#include "game/logic/core/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/resources/entries.h"
#include "game/entities/companion/entries.h"
#include "game/weapons/entries.h"

namespace {
using namespace attack_control;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 CHARGED_A = 0x68E97EC6u, CHARGED_B = 0x551DB6DFu;  // items whose charge decides
constexpr u8 ATTACK_BYTE = 0;

float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)); }

u32 owner_id_of(u32 rec) { return obj_id(get(rec, owner_member)); }

// The item the owner's loadout has current, or 0.
u32 loadout_item(u32 rec) {
    const u32 m = get(rec, owner_member);
    return m != 0 ? loadout::current_primary(get(m, attacker::loadout)) : 0u;
}

// The point an object is aimed at, and the point the owner's shots leave from.
Vec3 aim_point(CpuContext& ctx, u32 obj) {
    GuestFrame frame(ctx, 16);
    gcall_virtual(ctx, obj, attacker::AIM_POINT, frame.at(0), 0u, 0u, u32{entry::vec3_zero}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return vec3_at(frame.at(0));
}
Vec3 origin_point(CpuContext& ctx, u32 owner) {
    GuestFrame frame(ctx, 16);
    gcall_virtual(ctx, owner, attacker::ORIGIN_POINT, frame.at(0), 0u);
    return vec3_at(frame.at(0));
}

void hold_off(u32 rec) {
    set(rec, countdown, entry::attack_cos_max.get());
    set(rec, running, u8{1});
}

// The walk over the member table: its counter stays raised while the walk runs, and the last
// walk to end purges what was removed meanwhile.
class MemberWalk {
public:
    explicit MemberWalk(CpuContext& ctx) : ctx_(ctx), frame_(ctx, iditer::size) {
        const u32 t = entry::member_table;
        set(t, idtab::walks, get(t, idtab::walks) + 1);
        set(frame_.base(), iditer::table, t);
        set(frame_.base(), iditer::bucket, 0u);
        set(frame_.base(), iditer::node, 0u);
    }
    ~MemberWalk() {
        const u32 t = entry::member_table;
        const u32 walks = get(t, idtab::walks) - 1;
        set(t, idtab::walks, walks);
        if (walks == 0 && get(t, idtab::size) != 0) id_table_purge_deleted(ctx_, t);
    }
    MemberWalk(const MemberWalk&) = delete;
    MemberWalk& operator=(const MemberWalk&) = delete;
    // The next live member, or 0 at the end.
    u32 next() {
        gcall<entry::id_table_iter_next_j>(ctx_, frame_.base(), SKIP_REMOVED);
        const u32 node = get(frame_.base(), iditer::node);
        return node != 0 ? get(node, idnode::item) : 0u;
    }

private:
    CpuContext& ctx_;
    GuestFrame frame_;
};

// How far member `m` stands from the line of fire from `p` along `d` (length `len`) towards
// `t`; members off the cone or beyond the target count with the far clearance.
float clearance(CpuContext& ctx, u32 m, Vec3 p, Vec3 d, float len, Vec3 t) {
    const Vec3 f = aim_point(ctx, m);
    const Vec3 e = f - p;
    const float dist = std::sqrt(dot3(e, e));
    float s = entry::attack_clearance_far.get();
    if (dist == 0.0f) return s;
    float k = dot3(d, e) / (dist * len);
    if (k > entry::attack_cos_max.get()) k = entry::attack_cos_max.get();
    if (k < entry::attack_cos_min.get()) k = entry::attack_cos_min.get();
    k = std::fmin(1.0f, std::fmax(-1.0f, k));
    const float theta = gcall_f<entry::libc_acosf>(ctx, k);
    if (theta < entry::attack_cone_half_angle.get() && dot3(t - f, d) > 0.0f) s = dist * gcall_f<entry::libc_sinf>(ctx, theta);
    return s;
}
}  // namespace

void attack_control_start(u32 rec) {
    set(rec, announced, NO_ID);
    set(rec, countdown, draw() * entry::attack_start_scale.get() * entry::attack_start_range.get());
    set(rec, running, u8{1});
    set(rec, period, entry::attack_period_initial.get());
}

void attack_control_count(u32 rec, float dt) {
    if (get(rec, running) == 0) return;
    set(rec, countdown, get(rec, countdown) - dt);
    if (get(rec, countdown) < 0.0f) set(rec, running, u8{0});
}

// a0 record.
GUEST_FUNCTION(attack_control_init, 0x08982800) { attack_control_start(ctx.a0()); }

// a0 record, f12 seconds.
GUEST_FUNCTION(attack_control_tick, 0x08982874) { attack_control_count(ctx.a0(), ctx.getf(12)); }

// a0 record: the countdown starts again from the owner's current item (or the default), spread
// by one draw within t (1 +- spread).
GUEST_FUNCTION(attack_control_rearm, 0x089828A8) {
    const u32 rec = ctx.a0();
    float t = entry::attack_rearm_default.get();
    set(rec, countdown, t);
    set(rec, running, u8{1});
    if (const u32 item = loadout_item(rec)) {
        t = gcall_f<entry::kind_param_tier_b>(ctx, item);
        set(rec, countdown, t);
    }
    const float r = draw();
    set(rec, countdown, t + t * entry::attack_rearm_spread.get() * (2.0f * r * entry::attack_rearm_scale.get() - 1.0f));
}

// a0 record, a1 owner id, a2 target id.
GUEST_FUNCTION(attack_control_update, 0x08982988) {
    const u32 rec = ctx.a0(), owner_id = ctx.a1(), target_id = ctx.a2();
    if (get(rec, running) != 0) return;
    set(rec, owner_member, gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, owner_id, SKIP_REMOVED));
    set(rec, listed, gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, target_id, SKIP_REMOVED));
    u32 t = get(rec, listed);
    if (t == 0) t = gcall<entry::id_table_find_u>(ctx, u32{entry::replicated_objects_by_id}, target_id, SKIP_REMOVED);
    set(rec, target, t);
    const u32 e = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, owner_id, SKIP_REMOVED);
    const u32 m = get(rec, owner_member);
    if (e == 0 || m == 0 || t == 0 || obj_dead(t) || !obj_active(ctx, t)) return;

    // A listed target that comes within range is announced once while it stays the target.
    const u32 p = get(rec, listed);
    if ((get(e, carrier_obj::flags) & carrier_obj::NEVER_ANNOUNCE) == 0 && p != 0 && get(rec, announced) != obj_id(p)) {
        // The target's position, then the member's.
        const Vec3 target_at = obj_position(ctx, p);
        const Vec3 member_at = obj_position(ctx, m);
        const Vec3 d = target_at - member_at;
        if (dot3(d, d) < entry::attack_announce_range_sq.get()) {
            const u32 value = get(p, attacker::announce_value);
            if (value != 0) {
                // The member's side is looked up before the target's.
                const u32 member_side = gcall<entry::type_record_active>(ctx, get(m, attacker::side));
                const u32 target_side = gcall<entry::type_record_active>(ctx, get(p, attacker::side));
                if (member_side == target_side) gcall<entry::net_event_send_809d>(ctx, m, value, obj_id(p), 0u);
            }
            set(rec, announced, obj_id(p));
        }
    }

    // The entity's carried items and their current item may be missing: then neither the busy
    // test nor the shot check runs.
    const u32 items = get(e, carrier_obj::items);
    const u32 item = carried_items::current_primary(items);
    if (items == 0 || item == 0) return;
    if (get(rec, running) == 0 && carried_item::busy(item)) gcall<entry::attack_control_rearm>(ctx, rec);
    if (gcall<entry::attack_control_clear_shot>(ctx, rec, get(item, carried_item::type_hash), item) != 0)
        gcall<entry::attack_control_fire>(ctx, rec);
}

namespace {
// The clear-shot check itself: true when nothing stands in the way.
bool shot_is_clear(CpuContext& ctx, u32 rec, u32 hash, u32 item) {
    const u32 owner = get(rec, owner_member), t = get(rec, target);
    if (get(rec, running) != 0 || obj_dead(owner) || obj_dead(t)) return false;
    if ((hash == CHARGED_A || hash == CHARGED_B) && item != 0) {
        float c = get(item, carried_item::charge) * entry::attack_charge_factor.get();
        if (c < 0.0f) c = 0.0f;
        if (c > entry::attack_charge_max.get()) c = entry::attack_charge_max.get();
        if (c > entry::attack_charge_busy.get() && !carried_item::busy(item)) return false;
        if (c > entry::attack_charge_signal.get()) {
            if (loadout_item(rec) != 0) gcall<entry::net_event_send_8080>(ctx, ATTACK_BYTE, obj_id(owner));
            return false;
        }
    }
    MemberWalk walk(ctx);
    const Vec3 p = origin_point(ctx, owner), tp = aim_point(ctx, t);
    const Vec3 d = tp - p;
    const float len = std::sqrt(dot3(d, d));
    if (len == 0.0f) return false;
    {
        GuestFrame frame(ctx, query::size + 32);
        const u32 q = frame.at(0), start = frame.at(query::size), second = frame.at(query::size + 16);
        vec3_put(start, p);
        // The segment's vector: d scaled by the image's length, then divided by d's own length.
        const Vec3 scaled = d * entry::attack_cos_max.get();
        vec3_put(second, Vec3{scaled.x / len, scaled.y / len, scaled.z / len});
        gcall<entry::query_init_a>(ctx, q, start, second, obj_id(owner), len);
        const u32 result = gcall<entry::object_query_run>(ctx, q);
        if (get(result, qresult::world_hit) != 0) {
            hold_off(rec);
            return false;
        }
    }
    const u32 owner_id = obj_id(owner), side = get(owner, attacker::side);
    LoopBound bound("line of fire members", 1u << 20);
    for (u32 m = walk.next(); m != 0; m = walk.next()) {
        bound.step();
        if (obj_dead(m) || !obj_active(ctx, m) || obj_id(m) == owner_id || get(m, attacker::side) != side) continue;
        if (entry::attack_charge_busy.get() > clearance(ctx, m, p, d, len, tp)) {
            hold_off(rec);
            return false;
        }
    }
    return true;
}
}  // namespace

// a0 record, a1 the item's type hash, a2 item; v0 = 1 when the shot is clear. A blocked shot
// holds the record off for a while.
GUEST_FUNCTION(attack_control_clear_shot, 0x08983008) { ctx.v0() = shot_is_clear(ctx, ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; }

// a0 record: the owner is told to attack, for a time (0x807F) or a number of shots (0x807E),
// and the countdown starts again.
GUEST_FUNCTION(attack_control_fire, 0x08982E40) {
    const u32 rec = ctx.a0();
    const u32 it = loadout_item(rec);
    if (it == 0) return;
    const u32 owner_id = owner_id_of(rec);
    const u32 e = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, owner_id, SKIP_REMOVED);
    if (e == 0 || get(e, carrier_obj::items) == 0) return;
    const u32 wpn = carried_items::current_primary(get(e, carrier_obj::items));
    if (get(wpn, carried_item::hold_time) > 0.0f) {
        gcall<entry::net_event_send_807f>(ctx, ATTACK_BYTE, owner_id, get(wpn, carried_item::hold_time) + entry::attack_hold_extra.get());
    } else if (const float v = gcall_f<entry::kind_param_tier_c>(ctx, it); v > 0.0f) {
        gcall<entry::net_event_send_807f>(ctx, ATTACK_BYTE, owner_id, v + get(wpn, carried_item::hold_extra));
    } else {
        const i32 n = (i32)gcall<entry::kind_param_tier_count>(ctx, it);
        if (n < 1) return;
        const float r = draw();
        const float x = i32_to_f32(n) * entry::attack_count_spread.get() * (2.0f * r * entry::attack_count_scale.get() - 1.0f);
        const i32 k = f32_to_i32(x);
        gcall<entry::net_event_send_807e>(ctx, ATTACK_BYTE, (u32)guest_add_i32(n, k) & 0xFFu, owner_id);
    }
    gcall<entry::attack_control_rearm>(ctx, rec);
}

// The source file's colour constants.
GUEST_STATIC_INIT(attack_control_statics, 0x08983944, 0x08983A04, -) {
    if (construct) store_scaled_colours(entry::attack_control_colours, entry::attack_control_colour_scale);
}
