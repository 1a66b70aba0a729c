// The spinning blade's frame: it turns about the vertical axis, grows its reach toward the target
// reach, circles its placement at that reach and sweeps the probes of its model. What a probe
// touches (never the owner) is reported to it as a hit in the owner's name, a target of another
// team gets the blade's hit effect at the contact point, and the first hit that is blocked or
// leaves the target standing asks the thrown blade to stop.
#include <cmath>

#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/rotation.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/replicated_physics/blades/entries.h"
#include "game/replicated_physics/blades/spinning_blade.h"
#include "game/replicated_physics/items/entries.h"

using namespace sblade;

namespace {
constexpr u32 NONE = OBJECT_ID_NONE;
constexpr u32 SKIP_REMOVED = 1;
constexpr VOff CURRENT_ITEM = 468_vb;  // on the controllable entity: () -> item or 0
constexpr VOff OWNER_TEAM = 88_vb;     // on the controllable entity: () -> team code
constexpr u16 MSG_HIT = 0x8001, MSG_EFFECT = 0x80A5, MSG_STOP = 0x80B9;
constexpr u16 SOLDIER_TYPE = 0x8005;
constexpr u32 P_DAMAGE = 0xBDDE31C2u, P_DAMAGE_SOLDIER = 0x8FBB8757u;
constexpr u32 HIT_EFFECT = 0xAEA5205Eu;
// The effect request: its key, then the point.
constexpr Field<u32, 0> effect_key;
constexpr u32 EFFECT_POINT = 4, EFFECT_SIZE = 16;

u32 model_of(u32 obj) { return wobj::model_of(obj); }
u32 root_of(u32 obj) { return wobj::root_of(obj); }

// The owner as this frame's hits see it.
struct Owner {
    u32 entity = 0, player = NONE, item = 0;
    bool ready = false;
};
Owner owner_now(CpuContext& ctx, u32 obj) {
    Owner o;
    o.entity = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(obj, ivis::owner), SKIP_REMOVED);
    if (o.entity == 0) return o;
    o.player = gcall_virtual(ctx, o.entity, controllable::vslot::controller_id);
    o.item = gcall_virtual(ctx, o.entity, CURRENT_ITEM);
    o.ready = gcall<entry::entity_usable_check>(ctx, o.entity) != 0;
    return o;
}

void send(CpuContext& ctx, u32 m, u32 route, u32 id) {
    set(m, netmsg::route, route);
    set(m, netmsg::id, id);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

void send_hit(CpuContext& ctx, u32 obj, const Owner& o, u32 hit_id, float damage) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_HIT, ref_slot::size, 0u, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload); p != 0 && get(m, netmsg::size) >= ref_slot::size) {
        gcall<entry::ref_slot_reset>(ctx, p);
        set(p, ref_slot::cause, o.item != 0 ? get(o.item, bitem::kind) : KIND_A);
        set(p, ref_slot::instigator, get(obj, ivis::owner));
        set(p, ref_slot::source, o.player);
        set(p, ref_slot::amount, damage);
        set(p, ref_slot::ray_word_a, -1);
        set(p, ref_slot::ray_word_b, -1);
        set(p, ref_slot::detail, 0u);
        set(p, ref_slot::flags, 0u);
    }
    send(ctx, m, hit_id, o.player);
}

void send_effect(CpuContext& ctx, const Owner& o, u32 hit_id, u32 contact) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_EFFECT, EFFECT_SIZE, 0u, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload); p != 0 && get(m, netmsg::size) >= EFFECT_SIZE) {
        set(p, effect_key, HIT_EFFECT);
        vec3_put(p + EFFECT_POINT, vec3_at(contact));
    }
    send(ctx, m, hit_id, o.player);
}

// False when the pool had no message: the next hit tries again.
bool send_stop(CpuContext& ctx, u32 obj) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_STOP, 0u, 0u, 0u);
    if (m == 0) return false;
    send(ctx, m, get(root_of(obj), oroot::id), NONE);
    return true;
}

// One probe's report: the hit, the sound, the effect and perhaps the stop request.
void report(CpuContext& ctx, u32 obj, u32 hit_id, u32 contact) {
    const u32 def = gcall<entry::ref_resolve>(ctx, root_of(obj));
    const float fallback = entry::spinning_blade_damage_default.get();
    float damage = gcall_f<entry::param_get_float>(ctx, def, P_DAMAGE, fallback);
    const u32 target = hit_id != NONE ? id_table_find(entry::object_id_table, hit_id, true, Flavour::id_vbase) : 0u;
    bool blocked = false;
    if (target != 0 && get(object_root_of(target, Flavour::id_vbase), oroot::type_id) == SOLDIER_TYPE) {
        damage = gcall_f<entry::param_get_float>(ctx, def, P_DAMAGE_SOLDIER, fallback);
        blocked = gcall<entry::soldier_is_blocking>(ctx, target) != 0;
    }
    const Owner o = owner_now(ctx, obj);
    if (!blocked && o.ready) send_hit(ctx, obj, o, hit_id, damage);
    if (o.entity != 0) gcall<entry::item_sound_play>(ctx, o.entity, obj + POSITION);
    if (!o.ready) return;
    if (target != 0 && o.entity != 0) {
        // The target's team, then the owner's.
        const u32 target_team = gcall_virtual(ctx, target, wobj::vslot::team_code);
        const u32 owner_team = gcall_virtual(ctx, o.entity, OWNER_TEAM);
        if (target_team != owner_team) send_effect(ctx, o, hit_id, contact);
    }
    // A target still standing after the hit (strictly more health than the damage) or one that
    // blocked stops the blade, asked once.
    if (target != 0 && get(obj, stop_requested) == 0 && (blocked || get(model_of(target), mobj::level) > damage))
        if (send_stop(ctx, obj)) set(obj, stop_requested, u8{1});
}

void sweep_probes(CpuContext& ctx, u32 obj) {
    const u32 inst = mobj::instance_of(model_of(obj));
    if (inst == 0) return;
    GuestFrame frame(ctx, 16);
    const u32 contact = frame.at(0), hit_id = frame.at(12);
    LoopBound bound("blade probe keys", 0x10000u);
    for (u32 k = entry::spinning_blade_probe_keys; rd32(k) != 0; k += 4) {
        bound.step();
        vec3_put(contact, Vec3{0.0f, 0.0f, 0.0f});
        wr32(hit_id, NONE);
        const u32 probe = gcall<entry::model_instance_find_child>(ctx, inst, rd32(k));
        if (probe == 0) continue;
        set(probe, hprobe::active, u8{1});
        if (gcall<entry::hit_probe_sweep>(ctx, probe, contact, hit_id) == 0) continue;
        if (rd32(hit_id) == get(obj, ivis::owner)) continue;
        report(ctx, obj, rd32(hit_id), contact);
    }
}

void update(CpuContext& ctx, u32 obj) {
    gcall<entry::item_visual_update>(ctx, obj);
    const float dt = entry::game_delta.get();
    set(obj, spin_angle, get(obj, spin_angle) + dt * entry::spinning_blade_spin_rate.get());
    const Mat3 o = mat3_mul(matrix_from_euler(0.0f, get(obj, spin_angle), 0.0f), mat3_at(obj + BASE_ORIENTATION));
    mat3_put(obj + ORIENTATION, o);
    if (get(obj, reach) != get(obj, reach_target)) {
        const float d = get(obj, reach_target) - get(obj, reach), step = dt * entry::spinning_blade_reach_rate.get();
        set(obj, reach, get(obj, reach) + (std::fabs(d) >= step ? std::copysign(step, d) : d));
    }
    const Vec3 c = vec3_at(gcall<entry::stamped_cache_update_a>(ctx, model_of(obj)));
    vec3_put(obj + POSITION, c + Vec3{o.m[1], o.m[4], o.m[7]} * get(obj, reach));
    sweep_probes(ctx, obj);
}
}  // namespace

// a0 blade: the frame update (the item visual's first).
GUEST_FUNCTION(spinning_blade_update, 0x08AAED9C) { update(ctx, ctx.a0()); }
