// The world side of the healing emplacement (type 0x800f): while nobody is being healed it
// sweeps to and fro about the vertical axis by random amounts with pauses between the sweeps;
// the soldier its logic side heals arrives in the state records, gets the serve effect while
// the emplacement plays its serve animation, and holds the heading until the target is cleared.
// It is made by the first spawn record (message 109); while wrecked it does nothing.
#include <bit>

#include "game/animation/controllers/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/members/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace healing;

namespace {
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u16 MSG_STATE = 108, MSG_SPAWN = 109;

bool wrecked(CpuContext& ctx, u32 obj) { return gcall<entry::is_destroyed>(ctx, obj) != 0; }

void build(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_base_ctor>(ctx, obj + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + MODEL_AT, u32{entry::healing_model_vtt});
    gcall<entry::emplacement_ctor>(ctx, obj, u32{entry::healing_vtt});
    wobj::install_tables(obj, entry::healing_ctable);
    set(obj, direction, u8{1});
    set(obj, sweeping, u8{0});
    set(obj, remaining, 0.0f);
    set(obj, target_id, OBJECT_ID_NONE);
    set(obj, target_flag, u8{0});
    set(wobj::root_of(obj), oroot::type_id, static_cast<u16>(heallogic::TYPE_ID));
    id_table_insert(ctx, entry::healing_table, obj, wobj::ROOT_PART);
    set(obj + MODEL_AT, mobj::model_locked, u8{1});
}

void destroy(CpuContext& ctx, u32 obj) {
    wobj::install_tables(obj, entry::healing_ctable);
    id_table_remove(ctx, entry::healing_table, obj, wobj::ROOT_PART);
    gcall<entry::emplacement_dtor>(ctx, obj, u32{entry::healing_vtt});
    gcall<entry::model_object_dtor>(ctx, obj + MODEL_AT, u32{entry::healing_model_vtt});
    replicated_base_teardown(ctx, obj + ROOT_AT);
}

// One tick of the sweep cycle: a sweep turns one step per tick until its amount is used up, a
// pause only counts down; a new sweep gets a fresh random amount and the other direction, and
// does not turn on the tick it starts.
void sweep_step(CpuContext& ctx, u32 obj) {
    const float left = get(obj, remaining);
    if (get(obj, sweeping) != 0) {
        if (left > 0.0f) {
            const float step = entry::supply_max_step.get();  // a tick that ends or starts a sweep does not read it
            set(obj, remaining, left - step);
            gcall<entry::emplacement_rotate>(ctx, obj, get(obj, direction) != 0 ? step : -step);
        } else {
            set(obj, sweeping, u8{0});
            set(obj, remaining, entry::healing_pause.get());
        }
        return;
    }
    if (left > 0.0f) {
        set(obj, remaining, left - entry::supply_max_step.get());
        return;
    }
    set(obj, sweeping, u8{1});
    const float r = u32_to_f32(game_rng_draw(entry::rng_main));
    const float lo = entry::healing_sweep_min.get(), hi = entry::healing_sweep_max.get();
    set(obj, remaining, lo + r * entry::healing_sweep_scale.get() * (hi - lo));
    set(obj, direction, u8{get(obj, direction) != 0 ? u8{0} : u8{1}});
}

void set_target(CpuContext& ctx, u32 obj, u32 id, u32 flag) {
    const u8 f = static_cast<u8>(flag);
    if (id == get(obj, target_id) && f == get(obj, target_flag)) return;
    if (id != OBJECT_ID_NONE)
        if (const u32 s = lod_entity_find(id)) emplacement_serve_show(ctx, obj, s);
    set(obj, target_flag, f);
    set(obj, target_id, id);
}

void update(CpuContext& ctx, u32 obj) {
    gcall<entry::emplacement_step>(ctx, obj);
    if (wrecked(ctx, obj)) return;
    if (get(obj, target_id) != OBJECT_ID_NONE) return;
    const float t = get(obj, emplace::timer_b) - entry::game_delta.get();
    set(obj, emplace::timer_b, t);
    if (t > 0.0f) return;
    gcall<entry::scan_sweep_step>(ctx, obj);
    set(obj, emplace::timer_b, entry::supply_turn_interval.get());
}

void apply_state(CpuContext& ctx, u32 rec, u32 obj, u32 first, float stamp) {
    gcall<entry::emplacement_apply_state>(ctx, obj, rec, first, stamp);
    gcall<entry::scan_set_target>(ctx, obj, get(rec, heallogic::rec_target), get(rec, heallogic::rec_flags) & heallogic::REC_TARGET_FLAG);
}

void apply_spawn(CpuContext& ctx, u32 rec, u32 obj, u32 first, float stamp) {
    const u32 state = rec + heallogic::SPAWN_STATE_AT;
    emplacement_spawn_head(ctx, rec, state, obj);
    gcall<entry::scan_apply_state>(ctx, state, obj, first, stamp);
}

// Both records come from another machine and are read at fixed places: each is taken only whole.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return gcall<entry::world_object_handle_message>(ctx, obj, m);
    const float stamp = std::bit_cast<float>(get(m, netmsg::time));
    switch (get(m, netmsg::kind)) {
    case MSG_STATE:
        if (netmsg::payload_holds(m, heallogic::STATE_SIZE)) {
            gcall<entry::scan_apply_state>(ctx, get(m, netmsg::payload), obj, get(obj, emplace::first_pose), stamp);
            set(obj, emplace::first_pose, u8{0});
        }
        return 1;
    case MSG_SPAWN:
        if (netmsg::payload_holds(m, heallogic::SPAWN_SIZE)) gcall<entry::scan_apply_spawn>(ctx, get(m, netmsg::payload), obj, 1u, stamp);
        return 1;
    default: return gcall<entry::world_object_handle_message>(ctx, obj, m);
    }
}
}  // namespace

// a0 storage (392 bytes).
GUEST_ENTRY_RULE(healing_emplacement_ctor, call healing_emplacement_create 2, call healing_emplacement_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_emplacement_ctor) { build(ctx, ctx.a0()); }
// a0 object: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_emplacement_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_emplacement_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::healing_emplacement_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 creating message (109); v0 the new object's root part.
GUEST_ENTRY_RULE(healing_emplacement_create, handed type_id_register4 a1 0x800F t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_emplacement_create) {
    const u32 m = ctx.a0();
    // operator new does not come back empty-handed: a failed allocation stops the game.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::healing_emplacement_ctor>(ctx, obj);
    gcall_virtual(ctx, obj, wobj::vslot::init_from_message, m, u32{get(m, netmsg::flags)});
    ctx.v0() = wobj::root_of(obj);
}
// a0 object: the late step.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_emplacement_update) { update(ctx, ctx.a0()); }
// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(scan_sweep_step) { sweep_step(ctx, ctx.a0()); }
// a0 object, a1 soldier id (999: none), a2 flag byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(scan_set_target) { set_target(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 object, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(scan_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 state record (108 bytes), a1 object, a2 pose mode, f12 time stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(scan_apply_state) { apply_state(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)); }
// a0 spawn record (116 bytes), a1 object, a2 pose mode, f12 time stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(scan_apply_spawn) { apply_spawn(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)); }

// The file's statics: the colours, the registry-B record of type 0x800f (a spawn record makes
// the object; a state record for an unknown one asks the owner for it) and the table of live
// objects (8 buckets).
GUEST_STATIC_INIT(healing_emplacement_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::healing_table);
        return;
    }
    store_scaled_colours(entry::healing_colours, entry::healing_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::healing_world_record}, heallogic::TYPE_ID, u32{entry::healing_world_descriptor}, 0u,
                                    guest_entry_address(entry::healing_emplacement_create), 0u);
    id_table_init(ctx, entry::healing_table, TABLE_EXPONENT);
}
