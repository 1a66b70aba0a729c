// The world side of the supply emplacement (type 0x8010): once every period it refills the
// carried items of each living soldier within its radius and in sight, with an effect on the
// soldier and a serve animation on itself, and between passes it turns toward the nearest
// soldier. It is made by the first spawn record (message 109) and kept current by state records
// (message 108) from its logic side; while wrecked it does nothing.
#include <bit>
#include <cmath>

#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_walk.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/angles.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/members/entries.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/objectives/entries.h"
#include "game/session/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/weapons/entries.h"
#include "runtime/core/float_math.h"

using namespace supply;

namespace {
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u16 MSG_STATE = 108, MSG_SPAWN = 109;
// One magazine (or unit) per item and pass, forced: items that only take refills when forced are
// counted and served too.
constexpr u32 REFILL_COUNT = 1, REFILL_FORCED = 1;
constexpr u32 CTL_REPLICATED = controllable::REPLICATED_FLAG, CTL_PLAYER = controllable::PLAYER_CONTROLLER,
              CTL_LOCAL = controllable::LOCAL_CONTROL;

u32 model_of(u32 obj) { return wobj::model_of(obj); }
bool wrecked(CpuContext& ctx, u32 obj) { return gcall<entry::is_destroyed>(ctx, obj) != 0; }

void set_radius(u32 obj, float r) {
    set(obj, radius, r);
    set(obj, radius_sq, r * r);
}

void build(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_base_ctor>(ctx, obj + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + MODEL_AT, u32{entry::supply_model_vtt});
    gcall<entry::emplacement_ctor>(ctx, obj, u32{entry::supply_vtt});
    wobj::install_tables(obj, entry::supply_ctable);
    set_radius(obj, entry::supply_default_radius.get());
    set(obj, period, entry::supply_default_period.get());
    set(obj, restart_flag, u8{1});
    set(obj, tracking, u8{1});
    set(wobj::root_of(obj), oroot::type_id, static_cast<u16>(suplogic::TYPE_ID));
    id_table_insert(ctx, entry::supply_table, obj, wobj::ROOT_PART);
    set(obj + MODEL_AT, mobj::model_locked, u8{1});
}

void destroy(CpuContext& ctx, u32 obj) {
    wobj::install_tables(obj, entry::supply_ctable);
    id_table_remove(ctx, entry::supply_table, obj, wobj::ROOT_PART);
    gcall<entry::emplacement_dtor>(ctx, obj, u32{entry::supply_vtt});
    gcall<entry::model_object_dtor>(ctx, obj + MODEL_AT, u32{entry::supply_model_vtt});
    replicated_base_teardown(ctx, obj + ROOT_AT);
}

void load_properties(CpuContext& ctx, u32 obj, u32 def) {
    gcall<entry::emplacement_reset_model>(ctx, obj, def);
    if (def == 0) return;
    set_radius(obj, gcall_f<entry::param_get_float>(ctx, def, P_RADIUS, get(obj, radius)));
    set(obj, period, gcall_f<entry::param_get_float>(ctx, def, P_PERIOD, get(obj, period)));
    set(obj, tracking, static_cast<u8>(gcall<entry::param_get_bool>(ctx, def, P_TRACKING, 1u) & 0xFFu));
}

bool session_needs_player(const u32 flags) {
    return entry::session_game_type.get() != 0 && (flags & (CTL_PLAYER | CTL_LOCAL)) == 0;
}

bool eligible(CpuContext& ctx, u32 obj, u32 s) {
    if (s == 0) return false;
    if (gcall_virtual(ctx, wobj::root_of(s), VT_STILL_VALID) == 0) return false;
    if (!(get(model_of(s), mobj::level) > 0.0f)) return false;  // served only above 0: not a NaN
    const u32 f = get(s, controllable::control_flags);
    if ((f & CTL_REPLICATED) != 0 || session_needs_player(f)) return false;
    const u32 items = get(s, soldier::carried_items);
    if (items == 0 || gcall<entry::carried_items_can_refill>(ctx, items, REFILL_FORCED) == 0) return false;
    const float d2 = gcall_f<entry::emplacement_distance_sq>(ctx, obj, s);
    if (!(d2 <= get(obj, radius_sq))) return false;  // within the radius only: a NaN distance is not
    return gcall<entry::emplacement_line_of_sight>(ctx, obj, s) != 0;
}

void supply_pass(CpuContext& ctx, u32 obj) {
    SoldierWalk walk(ctx);
    walk.each([&](u32 s) {
        if (!eligible(ctx, obj, s)) return;
        gcall<entry::carried_items_refill>(ctx, get(s, soldier::carried_items), REFILL_COUNT, REFILL_FORCED);
        emplacement_serve_show(ctx, obj, s);
    });
}

u32 nearest_soldier(CpuContext& ctx, u32 obj) {
    u32 best = 0;
    float best_d = get(obj, radius_sq);
    SoldierWalk walk(ctx);
    walk.each([&](u32 s) {
        const u32 f = get(s, controllable::control_flags);
        if (session_needs_player(f)) return;
        const float d = gcall_f<entry::emplacement_distance_sq>(ctx, obj, s);
        if (d < best_d) {
            best = s;
            best_d = d;
        }
    });
    return best;
}

void turn_toward(CpuContext& ctx, u32 obj, u32 target) {
    if (target == 0) return;
    const u32 model = model_of(obj);
    const u32 m = gcall_virtual(ctx, model, mobj::vslot::rotation);
    const float fx = -rdf(m + 8), fz = -rdf(m + 32), rx = -rdf(m), rz = -rdf(m + 24);
    const u32 tp = gcall_virtual(ctx, target, controllable::vslot::position);
    const u32 sp = gcall_virtual(ctx, model, mobj::vslot::position);
    const float dx = rdf(tp) - rdf(sp), dz = rdf(tp + 8) - rdf(sp + 8);
    const float ff = fx * fx + fz * fz, dd = dx * dx + dz * dz;
    if (ff <= 0.0f || dd <= 0.0f) return;  // a length that is no number goes on to the turn
    float c = (fx * dx + fz * dz) / std::sqrt(ff * dd);
    const float hi = entry::supply_cos_upper.get(), lo = entry::supply_cos_lower.get();
    if (c > hi) c = hi;
    if (c < lo) c = lo;
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    const float theta = vq::QUARTER_TURN - float_asin(c);
    if (theta <= entry::supply_dead_zone.get()) return;
    const float max_step = entry::supply_max_step.get();
    float step = theta <= entry::supply_threshold_angle.get() ? theta : entry::supply_reflection_angle.get() - theta;
    if (step > max_step) step = max_step;
    if (rx * dx + rz * dz >= 0.0f) step = -step;
    gcall<entry::emplacement_rotate>(ctx, obj, step);
}

void track_step(CpuContext& ctx, u32 obj) {
    if (get(obj, tracking) == 0) return;
    const u32 target = nearest_soldier(ctx, obj);
    if (target == 0) return;
    const float t = get(obj, emplace::timer_b) - entry::game_delta.get();
    set(obj, emplace::timer_b, t);
    if (t > 0.0f) return;
    turn_toward(ctx, obj, target);
    set(obj, emplace::timer_b, entry::supply_turn_interval.get());
}

void update(CpuContext& ctx, u32 obj) {
    gcall<entry::emplacement_step>(ctx, obj);
    if (wrecked(ctx, obj)) return;
    if (get(obj, restart_flag) != 0) {
        set(obj, restart_flag, u8{0});
        set(obj, emplace::timer_a, get(obj, period));
    }
    const float t = get(obj, emplace::timer_a) - entry::game_delta.get();
    set(obj, emplace::timer_a, t);
    if (t <= 0.0f) {
        supply_pass(ctx, obj);
        set(obj, emplace::timer_a, get(obj, period));
    }
    track_step(ctx, obj);
}

void apply_state(CpuContext& ctx, u32 rec, u32 obj, u32 first, float stamp) {
    gcall<entry::emplacement_apply_state>(ctx, obj, rec, first, stamp);
    set(obj, restart_flag, static_cast<u8>(get(rec, suplogic::rec_flags) & suplogic::REC_RESTART));
}

void apply_spawn(CpuContext& ctx, u32 rec, u32 obj, float stamp) {
    const u32 state = rec + suplogic::SPAWN_STATE_AT;
    emplacement_spawn_head(ctx, rec, state, obj);
    apply_state(ctx, state, obj, 1u, stamp);
}

// Both records come from another machine and are read at fixed places: each is taken only whole.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return gcall<entry::world_object_handle_message>(ctx, obj, m);
    const float stamp = std::bit_cast<float>(get(m, netmsg::time));
    switch (get(m, netmsg::kind)) {
    case MSG_STATE:
        if (netmsg::payload_holds(m, suplogic::STATE_SIZE)) {
            apply_state(ctx, get(m, netmsg::payload), obj, get(obj, emplace::first_pose), stamp);
            set(obj, emplace::first_pose, u8{0});
        }
        return 1;
    case MSG_SPAWN:
        if (netmsg::payload_holds(m, suplogic::SPAWN_SIZE)) apply_spawn(ctx, get(m, netmsg::payload), obj, stamp);
        return 1;
    default: return gcall<entry::world_object_handle_message>(ctx, obj, m);
    }
}
}  // namespace

// a0 storage (392 bytes).
GUEST_ENTRY_RULE(supply_emplacement_ctor, call supply_emplacement_create 2, call supply_emplacement_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_emplacement_ctor) { build(ctx, ctx.a0()); }
// a0 object: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_emplacement_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_emplacement_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::supply_emplacement_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 creating message (109); v0 the new object's root part.
GUEST_ENTRY_RULE(supply_emplacement_create, handed type_id_register4 a1 0x8010 t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_emplacement_create) {
    const u32 m = ctx.a0();
    // operator new does not come back empty-handed: a failed allocation stops the game.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::supply_emplacement_ctor>(ctx, obj);
    gcall_virtual(ctx, obj, wobj::vslot::init_from_message, m, u32{get(m, netmsg::flags)});
    ctx.v0() = wobj::root_of(obj);
}
// a0 object, a1 definition. No other routine reads the tracking switch's property.
GUEST_ENTRY_RULE(supply_load_properties, passes param_get_bool a1 0x989D71E1, calls * param_get_float param_get_float param_get_bool)
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_load_properties) { load_properties(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the late step.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_emplacement_update) { update(ctx, ctx.a0()); }
// a0 object, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// The file's statics: the colours, the registry-B record of type 0x8010 (a spawn record makes
// the object; a state record for an unknown one asks the owner for it) and the table of live
// objects (8 buckets).
GUEST_STATIC_INIT(supply_emplacement_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::supply_table);
        return;
    }
    store_scaled_colours(entry::supply_colours, entry::supply_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::supply_world_record}, suplogic::TYPE_ID, u32{entry::supply_world_descriptor}, 0u,
                                    guest_entry_address(entry::supply_emplacement_create), 0u);
    id_table_init(ctx, entry::supply_table, TABLE_EXPONENT);
}
