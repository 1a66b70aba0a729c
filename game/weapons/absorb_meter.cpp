// The absorb meter of a class-side companion: switched by event 0x8084, it takes incoming amounts
// while on and drains meanwhile, and recharges while off. And its view on every machine: a model
// on the entity, an effect, the switch sounds and a loop heard near the entity.
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/engine/property_tables.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/service/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"

namespace {
constexpr u32 DEFINITION_CATEGORY = 0xD0CDC21C;
constexpr u16 KIND_SWITCH = 0x8084;
constexpr u32 SWITCH_PAYLOAD = 6;
constexpr u32 P_MAXIMUM = 0x3320E15B, P_RATE = 0x30FD8FC9;
constexpr u32 P_MODEL = 0x30FE2866, P_POINT = 0xDF4FC0E3, P_EFFECT = 0x3320ED39, P_SPEED = 0x70C2FAAA,
              P_SOUND_ON = 0xD38E50C3, P_SOUND_LOOP = 0x9015CE1E, P_SOUND_OFF = 0x45A6C0D0;
constexpr u32 DEFAULT_POINT = 0x05A3E701, DEFAULT_EFFECT = 0xE8974BB0;
constexpr u32 NODE_KEY = 0x0AE26E48;
constexpr u32 NODE_MARK = 0x40000000;
constexpr Field<u32, 60> node_flags;
constexpr u32 MODEL_INSTANCE_SIZE = 320, NODE_SIZE = 88;
constexpr u32 EFFECT_PARAMETER = 0x8F;
constexpr Field<float, 96> sound_def_radius;
constexpr Field<u32, 104> owner_model;  // of the owner's model base
namespace vs {
inline constexpr VOff destroy = 0x04_vb;
inline constexpr VOff attach = 0x0C_vb;
inline constexpr VOff detach = 0x10_vb;
inline constexpr VOff instance = 0x28_vb;
inline constexpr VOff take_model = 0x54_vb;
inline constexpr VOff position = 316_vb;
}  // namespace vs

// ---- The meter ----------------------------------------------------------------------------------
namespace am = absorb_meter;

void meter_off(u32 a) {
    set(a, am::level, 0.0f);
    set(a, am::on, u8{0});
    set(a, am::draining, u8{0});
}

void meter_load(CpuContext& ctx, u32 a) {
    const u32 e = registry_entry_find(DEFINITION_CATEGORY, get(a, am::key));
    set(a, am::maximum, param_float(ctx, e, P_MAXIMUM, entry::absorb_maximum_default.get()));
    set(a, am::rate, param_float(ctx, e, P_RATE, 0.0f));
    set(a, am::level, get(a, am::maximum));
}

void meter_set_key(CpuContext& ctx, u32 a, u32 k) {
    if (k == get(a, am::key)) return;
    set(a, am::key, k);
    gcall<entry::absorb_meter_load>(ctx, a);
}

void switch_on(u32 a) {
    set(a, am::on, u8{1});
    set(a, am::on_timer, entry::absorb_on_time.get());
}

void meter_update(CpuContext& ctx, u32 a) {
    const float t = entry::game_delta.get();
    set(a, am::on_timer, get(a, am::on_timer) - t);
    const bool on = get(a, am::on) != 0, draining = get(a, am::draining) != 0;
    if (on) {
        const u32 o = get(a, am::owner);
        if (o != 0 && gcall<entry::id_in_high_range>(ctx, o) == 0 && get(a, am::on_timer) <= 0.0f) return meter_off(a);
    }
    if (draining && on) {
        const float v = get(a, am::level) - get(a, am::rate) * t;
        set(a, am::level, v);
        if (v <= 0.0f) meter_off(a);
        return;
    }
    if (draining) set(a, am::draining, u8{0});
    else if (on) return;
    const float maximum = get(a, am::maximum);
    if (get(a, am::level) < maximum) {
        const float v = get(a, am::level) + t * get(a, am::rate);
        set(a, am::level, v >= maximum ? maximum : v);
    }
}

// ---- The view -----------------------------------------------------------------------------------
namespace mv = meter_view;

u32 model_of(u32 owner) { return get(controllable::model_base_of(owner), owner_model); }

void view_init(u32 v, u32 owner) {
    set(v, mv::owner, owner);
    set(v, mv::voice, -1);
    set(v, mv::on, u8{0});
    for (u32 off = mv::level.offset; off <= mv::sound_off.offset; off += 4) wr32(v + off, 0u);
    set(v, mv::loop_radius, 0.0f);
    set(v, mv::speed_factor, 0.0f);
    set(v, mv::value48, 0.0f);
}

// A view made for an id that named no entity has no owner to ask for a position: its sounds play
// without one, and its loop is never in range.
void play_sound(CpuContext& ctx, u32 v, u32 id, u32 handle) {
    const u32 def = gcall<entry::sound_play_id>(ctx, id);
    const u32 o = get(v, mv::owner);
    const u32 at = o != 0 ? gcall_virtual(ctx, o, vs::position) : 0u;
    const float k = entry::absorb_sound_value.get();
    gcall<entry::sound_play_def>(ctx, def, handle, at, k, k);
}

void stop_loop(CpuContext& ctx, u32 v) {
    gcall<entry::sound_stop>(ctx, mv::voice.at(v), 0.0f);
    set(v, mv::voice, -1);
}

void view_load(CpuContext& ctx, u32 v) {
    const u32 e = registry_entry_find(DEFINITION_CATEGORY, get(v, mv::key));
    set(v, mv::model, param_ref(ctx, e, P_MODEL, 0u));
    set(v, mv::attach_point, param_ref(ctx, e, P_POINT, DEFAULT_POINT));
    set(v, mv::effect, param_ref(ctx, e, P_EFFECT, DEFAULT_EFFECT));
    set(v, mv::speed_factor, param_float(ctx, e, P_SPEED, entry::absorb_speed_default.get()));
    set(v, mv::value48, param_float(ctx, e, P_MAXIMUM, entry::absorb_view_value_default.get()));
    set(v, mv::sound_on, param_ref(ctx, e, P_SOUND_ON, 0u));
    set(v, mv::sound_loop, param_ref(ctx, e, P_SOUND_LOOP, 0u));
    set(v, mv::sound_off, param_ref(ctx, e, P_SOUND_OFF, 0u));
    if (const u32 def = gcall<entry::sound_play_id>(ctx, get(v, mv::sound_loop)))
        set(v, mv::loop_radius, get(def, sound_def_radius));
}

void set_active(CpuContext& ctx, u32 v, bool a) {
    const u32 o = get(v, mv::owner);
    if (o == 0) return;
    const u32 model = model_of(o);
    if (model == 0) return;
    const u32 node = gcall<entry::model_instance_find_child>(ctx, model, NODE_KEY);
    if (!a) {
        play_sound(ctx, v, get(v, mv::sound_off), 0u);
        gcall<entry::effect_release_on_object>(ctx, o, get(v, mv::effect));
        if (node != 0) {
            const u32 inst = gcall_virtual(ctx, node, vs::instance);
            gcall_virtual(ctx, node, vs::detach);
            if (inst != 0) gcall_virtual(ctx, inst, vs::destroy);
        }
        return;
    }
    play_sound(ctx, v, get(v, mv::sound_on), 0u);
    const u32 key = get(v, mv::model);
    if (key == 0) return;
    if (node != 0) {
        gcall_virtual(ctx, node, vs::take_model, key);
    } else {
        // operator new stops the game when it has no memory, so both blocks are real.
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, MODEL_INSTANCE_SIZE);
        gcall<entry::model_instance_construct>(ctx, inst, key);
        const u32 fresh = gcall<entry::cxx_operator_new>(ctx, NODE_SIZE);
        gcall<entry::anim_node_sub_ctor>(ctx, fresh, inst, 1u);
        if (gcall_virtual(ctx, fresh, vs::attach, model, get(v, mv::attach_point), 1u) == 0) {
            gcall_virtual(ctx, inst, vs::destroy);
            return;
        }
        set(fresh, node_flags, get(fresh, node_flags) | NODE_MARK);
        gcall<entry::animnode_set_key>(ctx, fresh, NODE_KEY);
    }
    gcall<entry::effect_spawn_on_object>(ctx, o, get(v, mv::effect), get(v, mv::attach_point), 0u, EFFECT_PARAMETER);
}

void view_apply(CpuContext& ctx, u32 v, u32 s) {
    if (get(s, meter_state::key) != get(v, mv::key)) {
        set(v, mv::key, get(s, meter_state::key));
        gcall<entry::absorb_meter_view_load>(ctx, v);
    }
    set(v, mv::level, get(s, meter_state::level));
    const u8 a = (get(s, meter_state::flags) & meter_state::METER_ON) != 0 ? 1 : 0;
    if (a != get(v, mv::on)) {
        gcall<entry::absorb_meter_view_set_active>(ctx, v, u32{a});
        set(v, mv::on, a);
    }
}
}  // namespace

// a0 meter, a1 owner (the companion that holds it): off and empty.
GUEST_FUNCTION(absorb_meter_init, 0x08AEE784) {
    const u32 a = ctx.a0();
    set(a, am::owner, ctx.a1());
    set(a, am::on, u8{0});
    set(a, am::draining, u8{0});
    for (const u32 off : {am::level.offset, am::key.offset, am::rate.offset, am::maximum.offset, am::on_timer.offset})
        wr32(a + off, 0u);
}

// a0 meter, once per frame.
GUEST_FUNCTION(absorb_meter_update, 0x08AEE7A8) { meter_update(ctx, ctx.a0()); }

// a0 meter, a1 message; v0 1 for event 0x8084 (taken when its payload holds the key and both
// switch bytes), else 0.
GUEST_FUNCTION(absorb_meter_handle_message, 0x08AEE8BC) {
    const u32 a = ctx.a0(), m = ctx.a1();
    if (get(m, netmsg::kind) != KIND_SWITCH) return void(ctx.v0() = 0);
    if (netmsg::payload_holds(m, SWITCH_PAYLOAD)) {
        const u32 p = get(m, netmsg::payload);
        if (const u32 k = rd32(p)) meter_set_key(ctx, a, k);
        if (rd8(p + 4) != 0) {
            switch_on(a);
        } else if (rd8(p + 5) != 0) {
            set(a, am::on, u8{0});
        } else if (get(a, am::on) == 0) {
            switch_on(a);
        } else {
            set(a, am::on, u8{0});
        }
    }
    ctx.v0() = 1;
}

// a0 meter, a1 definition key: a new key loads its definition.
GUEST_FUNCTION(absorb_meter_set_key, 0x08AEE9CC) { meter_set_key(ctx, ctx.a0(), ctx.a1()); }

// a0 meter: maximum and rate from its definition, and a full meter.
GUEST_FUNCTION(absorb_meter_load, 0x08AEE9F4) { meter_load(ctx, ctx.a0()); }

// a0 meter, a1 a record whose f32 +12 is an amount: while on, the meter takes what it holds of it.
GUEST_FUNCTION(absorb_meter_absorb, 0x08AEE974) {
    const u32 a = ctx.a0(), r = ctx.a1();
    if (get(a, am::on) == 0) return;
    const float d = get(a, am::level) - rdf(r + 12);
    if (d >= 0.0f) {
        wrf(r + 12, 0.0f);
        set(a, am::level, d);
        set(a, am::on, u8{1});
        set(a, am::draining, u8{1});
    } else {
        wrf(r + 12, -d);
        meter_off(a);
    }
}

// a0 meter or 0, a1 state record: on bit, level and key (none without a meter).
GUEST_FUNCTION(absorb_meter_export, 0x08AEEA68) {
    const u32 a = ctx.a0(), s = ctx.a1();
    const u32 rest = get(s, meter_state::flags) & ~meter_state::METER_ON;
    if (a != 0) {
        set(s, meter_state::flags, rest | (get(a, am::on) != 0 ? meter_state::METER_ON : 0u));
        set(s, meter_state::key, get(a, am::key));
        set(s, meter_state::level, get(a, am::level));
    } else {
        set(s, meter_state::key, 0u);
        set(s, meter_state::flags, rest);
        set(s, meter_state::level, 0.0f);
    }
}

// a0 view, a1 owner (the entity).
GUEST_FUNCTION(absorb_meter_view_init, 0x08AEEAAC) { view_init(ctx.a0(), ctx.a1()); }

// a0 address of the entity's view word, a1 state record, a2 the entity's id. A view is made by
// the first state that names a meter; once made it follows every state.
GUEST_FUNCTION(absorb_meter_view_sync, 0x08AEEF54) {
    const u32 slot = ctx.a0(), s = ctx.a1(), id = ctx.a2();
    if (const u32 v = rd32(slot)) return view_apply(ctx, v, s);
    if (get(s, meter_state::key) == 0) return;
    const u32 v = gcall<entry::cxx_operator_new>(ctx, mv::size);
    const u32 owner = id_table_find(entry::render_object_table, id, true, Flavour::id_vbase);
    view_init(v, owner);
    wr32(slot, v);
    view_apply(ctx, v, s);
}

// a0 view, a1 state record.
GUEST_FUNCTION(absorb_meter_view_apply, 0x08AEEC00) { view_apply(ctx, ctx.a0(), ctx.a1()); }

// a0 view: its model, point, effect, sounds and factors from its definition.
GUEST_FUNCTION(absorb_meter_view_load, 0x08AEEC74) { view_load(ctx, ctx.a0()); }

// a0 view, a1 on byte: the model and effect come on with the switch-on sound, or go with the
// switch-off one.
GUEST_FUNCTION(absorb_meter_view_set_active, 0x08AEED94) { set_active(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 view, once per frame: the loop plays while on and within its radius of a listener.
GUEST_FUNCTION(absorb_meter_view_update_sound, 0x08AEEB34) {
    const u32 v = ctx.a0();
    if (get(v, mv::sound_loop) == 0) return;
    const auto wanted = [&] {
        const u32 o = get(v, mv::owner);
        if (get(v, mv::on) == 0 || o == 0) return false;
        const u32 at = gcall_virtual(ctx, o, vs::position);
        return gcall<entry::sound_in_listener_range>(ctx, at, get(v, mv::loop_radius)) != 0;
    };
    if (get(v, mv::voice) == -1) {
        if (wanted()) play_sound(ctx, v, get(v, mv::sound_loop), mv::voice.at(v));
    } else if (!wanted()) {
        stop_loop(ctx, v);
    }
}

// a0 view, a1 sound id, a2 address of a voice word or 0: the sound at the owner.
GUEST_FUNCTION(absorb_meter_view_play_sound, 0x08AEF060) { play_sound(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 view: its loop stops.
GUEST_FUNCTION(absorb_meter_view_stop_sound, 0x08AEEAEC) {
    const u32 v = ctx.a0();
    if (get(v, mv::voice) != -1) stop_loop(ctx, v);
}

// The file's three colours; nothing to undo at exit.
GUEST_STATIC_INIT(absorb_meter_file_statics_init, 0x08AEF0D4, 0x08AEF194, -) {
    if (construct) store_scaled_colours(entry::absorb_meter_colours, entry::absorb_meter_colour_scale);
}
