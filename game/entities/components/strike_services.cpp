// The strike component's own members: its start message, its three motion targets (which hold
// the entity at the held pose while the pose hold is on), the impact's effects and sound, the
// item's second strike effect, the local feedback, and the three hit routines that tell a struck
// object or soldier what happened. Also the file's statics.
//
// Payloads handed out by the pool are cleared before their words are written: a stale word would
// carry on to the receiver (word 2 of a start payload forces the receiver's switch).
//
// The later labels are return paths (nothing is left to do) or points after calls; nothing says
// what the registers carry at the latter, so entering there is fatal.
#include "game/animation/skeletal/entries.h"
#include "game/effects/entries.h"
#include "game/engine/engine.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/players/entries.h"
#include "game/weapons/entries.h"

namespace vs = controllable::vslot;

namespace {
constexpr u16 KIND_START = 0x8050, KIND_RELEASE = 0x8051, KIND_DAMAGE = 0x80BD;
constexpr u32 NONE = netmsg::ID_NONE;
constexpr u32 ID_HEAVY_SWING = 0x0CEFB389u;
constexpr u32 ID_TAKEOVER = 0x950A0E13u, ID_REACTION = 0x74F66094u;
constexpr u32 IMPACT_EFFECT = 0x38B36A6Bu, FEEDBACK_EFFECT = 0xE4E2524Fu;
constexpr u32 EFFECT_FLAGS = 15;
// The strike part of the record.
constexpr Field<u8, 179> taken_over;
constexpr u32 held_position = 184;
constexpr Field<float, 196> facing_x;
constexpr Field<float, 200> facing_z;
constexpr Field<u32, 208> impact_effect;
constexpr Field<u8, 212> pose_hold;
constexpr VOff DAMAGE_SCALE = 116_vb;
// Of the entity and its items.
constexpr VOff CURRENT_ITEM = 472_vb, DAMAGE_ITEM = 300_vb, CONTROLLER = 56_vb, HANDLER = 8_vb;
constexpr Field<u32, 40> item_word;
constexpr Field<float, 68> item_damage_soldier;
constexpr Field<float, 72> item_damage_object;
constexpr Field<u32, 288> item_sound;
constexpr Field<u32, 384> item_carrier;
[[maybe_unused]] constexpr Field<u32, 440> item_effect_a;
constexpr Field<u32, 444> item_has_effects;
constexpr Field<u32, 448> item_effect_b;
constexpr Field<float, 456> item_damage_heavy;
constexpr u32 OPTS_OUT = 0x100;  // of the target's control flags
constexpr u32 POSE_BYTES = 64;

u32 id_or_none(u32 entity) { return entity == 0 ? NONE : controllable::id_of(entity); }
u32 model_of(u32 entity) { return mobj::instance_of(controllable::model_base_of(entity)); }
void reliable(u32 m) { set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE); }

// A message from the pool with its payload cleared, or 0 when the pool has none (or no payload).
u32 acquire(CpuContext& ctx, u16 kind, u32 size) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{kind}, size, 0u, 0u);
    if (m == 0 || get(m, netmsg::payload) == 0) return 0;
    guest_fill(get(m, netmsg::payload), 0, size);
    return m;
}
void route(u32 m, u32 to, u32 id) {
    set(m, netmsg::route, to);
    set(m, netmsg::id, id);
}

// The item's carrier runs the heavy swing.
bool carrier_in_heavy_swing(u32 item) {
    const u32 carrier = get(item, item_carrier);
    const u32 holder = carrier == 0 ? 0u : get(carrier, controllable::components);
    const u32 cur = holder == 0 ? 0u : get(holder, compholder::current);
    return cur != 0 && get(cur, acomp::id) == ID_HEAVY_SWING;
}

void impact_effects(CpuContext& ctx, u32 comp, u32 entity) {
    const u32 model = model_of(entity);
    if (model == 0) return;
    GuestFrame frame(ctx, POSE_BYTES);
    const u32 point = frame.at(0);
    guest_fill(point, 0, POSE_BYTES);  // a node whose transform is not known leaves the point as it is
    LoopBound bound("strike attachment keys", 0x10000u);
    for (u32 k = entry::strike_attachment_keys; rd32(k) != 0; k += 4) {
        bound.step();
        if (const u32 child = gcall<entry::model_instance_find_child>(ctx, model, rd32(k))) {
            gcall<entry::attachment_point>(ctx, child, point);
        } else {
            // Without the child the carried item gives the point; with no item there is no point
            // to read, and the key is passed over.
            const u32 item = gcall_virtual(ctx, entity, CURRENT_ITEM);
            if (item == 0) continue;
            gcall<entry::item_carrier_pose_query>(ctx, point, item, 1u);
        }
        set(comp, impact_effect,
            gcall<entry::effect_create>(ctx, point, entry::mat3_identity, IMPACT_EFFECT, 0u, EFFECT_FLAGS));
    }
}

void impact_sound(CpuContext& ctx, u32 comp) {
    const u32 e = acomp::live_entity(comp);
    const u32 item = e == 0 ? 0u : gcall_virtual(ctx, e, CURRENT_ITEM);
    if (item == 0) return;
    GuestFrame frame(ctx, POSE_BYTES);
    gcall<entry::item_carrier_pose_query>(ctx, frame.at(0), item, 1u);
    gcall<entry::weapon_sound_play>(ctx, item, get(item, item_sound), frame.at(0), 0u, entry::strike_sound_level.get());
}

// The damage of the attacker's item, told to the target.
void send_damage(CpuContext& ctx, u32 comp, u32 attacker, u32 target, bool soldier) {
    const u32 item = gcall_virtual(ctx, attacker, DAMAGE_ITEM);
    if (item == 0) return;
    float value = soldier ? get(item, item_damage_soldier) : get(item, item_damage_object);
    if (carrier_in_heavy_swing(item)) value = get(item, item_damage_heavy);
    const u32 m = acquire(ctx, KIND_DAMAGE, 32);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    gcall<entry::ref_slot_reset>(ctx, p);
    wrf(p + 12, value * gcall_virtual_f(ctx, comp, DAMAGE_SCALE));
    wr32(p + 4, controllable::id_of(attacker));
    wr32(p + 8, gcall_virtual(ctx, attacker, CONTROLLER));
    wr32(p, get(item, item_word));
    const u32 holder = get(attacker, controllable::components);
    const u32 cur = holder == 0 ? 0u : get(holder, compholder::current);
    wr32(p + 24, cur == 0 ? 0u : get(cur, acomp::id));
    // The target's id, then the attacker's id word, asked again.
    const u32 to = controllable::id_of(target);
    const u32 id_word = gcall_virtual(ctx, attacker, CONTROLLER);
    route(m, to, id_word);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

bool local(CpuContext& ctx, u32 attacker) { return gcall<entry::entity_usable_check>(ctx, attacker) != 0; }

void hit(CpuContext& ctx, u32 comp, u32 attacker, u32 target, bool soldier) {
    const bool here = local(ctx, attacker);
    impact_effects(ctx, comp, attacker);
    impact_sound(ctx, comp);
    if (here) send_damage(ctx, comp, attacker, target, soldier);
}

// The struck soldier starts its reaction here at once, unless it opts out.
void local_reaction(CpuContext& ctx, u32 comp, u32 target) {
    if ((get(target, controllable::control_flags) & OPTS_OUT) != 0 && gcall<entry::word432_set>(ctx, target) == 1) return;
    const u32 m = acquire(ctx, KIND_START, 16);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    const u32 attacker = id_or_none(acomp::live_entity(comp));
    wr32(p + 4, ID_REACTION);
    wr32(p + 12, attacker);
    route(m, controllable::id_of(target), attacker);
    reliable(m);
    gcall_virtual(ctx, target, HANDLER, m);
    gcall<entry::netmsg_release>(ctx, m);
}

void takeover(CpuContext& ctx, u32 comp, u32 attacker, u32 target) {
    const bool here = local(ctx, attacker);
    impact_effects(ctx, comp, attacker);
    impact_sound(ctx, comp);
    const u32 attacker_id = controllable::id_of(attacker), target_id = controllable::id_of(target);
    if (const u32 holder = get(target, controllable::components)) {
        GuestFrame frame(ctx, 16);
        guest_fill(frame.at(0), 0, 16);
        wr32(frame.at(4), ID_TAKEOVER);
        wr32(frame.at(12), attacker_id);
        gcall<entry::component_holder_switch_to_id>(ctx, holder, ID_TAKEOVER, frame.at(0));
    }
    set(comp, taken_over, u8{1});
    if (!here) return;
    if (const u32 m = acquire(ctx, KIND_RELEASE, 8)) {
        wr32(get(m, netmsg::payload) + 4, get(comp, acomp::id));
        route(m, attacker_id, attacker_id);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    }
    if (const u32 m = acquire(ctx, KIND_START, 16)) {
        wr32(get(m, netmsg::payload) + 4, ID_TAKEOVER);
        wr32(get(m, netmsg::payload) + 12, attacker_id);
        route(m, target_id, target_id);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    }
}

void start_item_effect(CpuContext& ctx, u32 comp, Field<u32, 448> which) {
    const u32 e = acomp::live_entity(comp);
    const u32 item = e == 0 ? 0u : gcall_virtual(ctx, e, CURRENT_ITEM);
    if (item != 0 && get(item, item_has_effects) != 0)
        gcall<entry::def_read_common_params>(ctx, get(item, which), controllable::id_of(e));
}
}  // namespace

// a0 component: the start message (0x8050) with its id and clip, to the entity (999 without one).
GUEST_FUNCTION(strike_send_state, 0x08A3D018) {
    const u32 comp = ctx.a0();
    const u32 m = acquire(ctx, KIND_START, 16);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    wr32(p, 1u);
    wr32(p + 4, get(comp, acomp::id));
    wr32(p + 12, get(comp, acomp::clip));
    const u32 id = id_or_none(acomp::live_entity(comp));
    route(m, id, id);
    reliable(m);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 component, a1 out: still while the pose is held, else the base's displacement.
GUEST_REGION(strike_move_vector, 0x08A3D1E8, 0x08A3D21C) {
    using L = strike_move_vector_label;
    switch (GUEST_LABEL(strike_move_vector)) {
    case L::at_08A3D1E8:
        if (get(ctx.a0(), pose_hold) != 0) vec3_put(ctx.a1(), vec3_at(entry::vec3_zero));
        else gcall<entry::component_move_vector>(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A3D21C:  // the return path
        break;
    }
}

// a0 component, a1 out: the held position while the pose is held, else the base's.
GUEST_REGION(strike_anim_position, 0x08A3D234, 0x08A3D2A0) {
    using L = strike_anim_position_label;
    switch (GUEST_LABEL(strike_anim_position)) {
    case L::at_08A3D234: {
        const u32 comp = ctx.a0();
        if (acomp::live_entity(comp) != 0 && get(comp, pose_hold) != 0) vec3_put(ctx.a1(), vec3_at(comp + held_position));
        else gcall<entry::component_anim_position>(ctx, comp, ctx.a1());
        break;
    }
    case L::at_08A3D2A0:  // the return path
        break;
    }
}

// a0 component, a1 out (nine floats): facing the held direction while the pose is held.
GUEST_REGION(strike_anim_rotation, 0x08A3D2B8, 0x08A3D314) {
    using L = strike_anim_rotation_label;
    switch (GUEST_LABEL(strike_anim_rotation)) {
    case L::at_08A3D2B8: {
        const u32 comp = ctx.a0(), out = ctx.a1();
        if (acomp::live_entity(comp) != 0 && get(comp, pose_hold) != 0) {
            GuestFrame frame(ctx, 16);
            vec3_put(frame.at(0), Vec3{get(comp, facing_x), 0.0f, get(comp, facing_z)});
            gcall<entry::basis_from_direction>(ctx, out, frame.at(0));
        } else {
            gcall<entry::component_anim_rotation>(ctx, comp, out);
        }
        break;
    }
    case L::at_08A3D314:  // the return path
        break;
    }
}

// a0 component, a1 entity: an impact effect at each attachment point the image lists.
GUEST_REGION(strike_impact_effects, 0x08A3D3DC, 0x08A3D470) {
    using L = strike_impact_effects_label;
    switch (const L at = GUEST_LABEL(strike_impact_effects)) {
    case L::at_08A3D3DC:
        impact_effects(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A3D470:
        label_fatal(ctx, at);
    }
}

// a0 entity: the feedback effect, for an entity controlled on this machine.
GUEST_REGION(strike_local_feedback, 0x08A3D50C, 0x08A3D530) {
    using L = strike_local_feedback_label;
    switch (GUEST_LABEL(strike_local_feedback)) {
    case L::at_08A3D50C:
        if ((get(ctx.a0(), controllable::control_flags) & controllable::LOCAL_CONTROL) != 0)
            gcall<entry::def_read_common_params>(ctx, FEEDBACK_EFFECT, NONE);
        break;
    case L::at_08A3D530:  // the return path
        break;
    }
}

// a0 component: the strike sound of the entity's item, where the item is.
GUEST_FUNCTION(strike_impact_sound, 0x08A3D610) { impact_sound(ctx, ctx.a0()); }

// a0 component: the item's second strike effect, bound to the entity.
GUEST_REGION(strike_item_effect_alt, 0x08A3F2B0, 0x08A3F2F8) {
    using L = strike_item_effect_alt_label;
    switch (GUEST_LABEL(strike_item_effect_alt)) {
    case L::at_08A3F2B0:
        start_item_effect(ctx, ctx.a0(), item_effect_b);
        break;
    case L::at_08A3F2F8:  // the return path
        break;
    }
}

// a0 component, a1 attacker, a2 target (not a soldier): the impact, and the damage from here.
GUEST_REGION(strike_hit_object, 0x08A3F124, 0x08A3F180) {
    using L = strike_hit_object_label;
    switch (GUEST_LABEL(strike_hit_object)) {
    case L::at_08A3F124:
        hit(ctx, ctx.a0(), ctx.a1(), ctx.a2(), false);
        break;
    case L::at_08A3F180:  // the return path
        break;
    }
}

// a0 component, a1 attacker, a2 soldier: the impact, the damage from here, and the soldier's
// reaction on this machine whatever was sent.
GUEST_REGION(strike_hit_soldier, 0x08A3EF8C, 0x08A3EFE8) {
    using L = strike_hit_soldier_label;
    switch (const L at = GUEST_LABEL(strike_hit_soldier)) {
    case L::at_08A3EF8C: {
        const u32 comp = ctx.a0(), target = ctx.a2();
        hit(ctx, comp, ctx.a1(), target, true);
        local_reaction(ctx, comp, target);
        break;
    }
    case L::at_08A3EFE8:
        label_fatal(ctx, at);
    }
}

// a0 component, a1 attacker, a2 soldier: the soldier is switched into its taken-over component,
// and from here both sides hear of it.
GUEST_REGION(strike_hit_soldier_takeover, 0x08A3EDFC, 0x08A3EE98) {
    using L = strike_hit_soldier_takeover_label;
    switch (GUEST_LABEL(strike_hit_soldier_takeover)) {
    case L::at_08A3EDFC:
        takeover(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case L::at_08A3EE98:  // the return path
        break;
    }
}

// a0 component, a1 soldier: its reaction component starts here at once.
GUEST_FUNCTION(strike_local_reaction, 0x08A3EC54) { local_reaction(ctx, ctx.a0(), ctx.a1()); }

// The file's statics: three colours scaled by the image's factor.
GUEST_STATIC_INIT(strike_colour_init, 0x08A3F508, 0x08A3F5C8, -) {
    if (!construct) return;
    store_scaled_colours(entry::strike_colours, entry::strike_colour_scale);
}

// a0 model child node, a1 three floats out: the point at the tip of the node, its world origin
// pushed along the node's own third axis by its length; nothing is written while the node's
// world transform cannot be had.
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_point) {
    constexpr Field<float, 68> length;  // of a model's attachment node
    const u32 node = ctx.a0(), out = ctx.a1();
    GuestFrame frame(ctx, 48);
    const u32 pos = frame.at(0), rot = frame.at(12);
    if (gcall<entry::animnode_get_world_transform>(ctx, node, pos, rot) == 0) return;
    const float reach = get(node, length) * entry::attachment_reach_scale.get();
    const Vec3 p = vec3_at(pos);
    const Vec3 axis{rdf(rot + 8), rdf(rot + 20), rdf(rot + 32)};  // the third column
    vec3_put(out, Vec3{p.x + axis.x * reach, p.y + axis.y * reach, p.z + axis.z * reach});
}
