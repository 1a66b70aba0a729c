// The carrier's switchable device: on the machine that steers its carrier it drains a meter and
// the carrier's reserve while on, shows the meter on the carrier's model and reports its state;
// elsewhere it shows what it is told. And the weapon kind that switches it.
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace carrier_device;

constexpr u32 DEFINITION_CATEGORY = 0xD0CDC21C;
constexpr u16 KIND_DEVICE_STATE = 0x809B;
constexpr u32 STATE_PAYLOAD = 8;
constexpr u32 NO_ID = 999;
constexpr u32 TYPE_SOLDIER = 0x8005;
constexpr u32 OWNER_OFF = 1u << 2, OWNER_ITEM_TEST = 1u << 3;  // in the owner's +796
// The owner's model base (12 bytes back).
constexpr Field<float, 84> owner_limit;
constexpr Field<u32, 104> owner_model;
constexpr Field<float, 200> owner_strength;
constexpr Field<u32, 256> owner_linked_id;
constexpr Field<u32, 784> controlled_id;  // of a ControllerTable object
namespace vs {
inline constexpr VOff position = 316_vb;
inline constexpr VOff reserve = 428_vb;  // f0
inline constexpr VOff current_item = 468_vb;
inline constexpr VOff activity = 472_vb;
}  // namespace vs
constexpr u32 ACTIVITY_BUSY_A = 1, ACTIVITY_BUSY_B = 8;

// The class values, each read with its present value as the default.
struct ClassFloat {
    GuestVar<float> var;
    u32 hash;
};
struct ClassRef {
    GuestVar<u32> var;
    u32 hash;
};

u32 model_of(u32 owner) { return controllable::model_base_of(owner); }
bool local(u32 owner) { return (get(owner, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
void turn_off(u32 d) { set(d, on, u8{0}); }

void stop_voice(CpuContext& ctx, u32 d) {
    if (get(d, voice) != -1) gcall<entry::sound_stop>(ctx, voice.at(d), 0.0f);
}

void sound_play(CpuContext& ctx, u32 d, u32 id) {
    stop_voice(ctx, d);
    if (const u32 def = gcall<entry::sound_play_id>(ctx, id)) {
        const u32 at = gcall_virtual(ctx, get(d, owner), vs::position);
        const float k = entry::device_sound_value.get();
        gcall<entry::sound_play_def>(ctx, def, voice.at(d), at, k, k);
    }
}

void send_state(CpuContext& ctx, u32 d, bool flagged) {
    const u32 o = get(d, owner);
    if (o == 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_DEVICE_STATE}, STATE_PAYLOAD, 0u, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) {
        const bool full = get(d, meter) >= entry::part60_limit.get();
        wr32(p, (rd32(p) & ~3u) | (get(d, on) != 0 ? 1u : 0u) | (full ? 2u : 0u));
        wrf(p + 4, get(d, meter));
    }
    if (flagged) set(m, netmsg::bits, get(m, netmsg::bits) | 1u);
    const u32 id = controllable::id_of(o);
    set(m, netmsg::id, id);
    set(m, netmsg::route, id);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

void apply_visual(CpuContext& ctx, u32 d, bool use_floor) {
    const u32 o = get(d, owner);
    if (o == 0) return;
    float v = get(d, meter);
    if (use_floor) {
        const float low = entry::device_strength_floor.get();
        v = v < low ? low : v;
    }
    const u32 base = model_of(o);
    set(base, owner_strength, v);
    if (const u32 inst = get(base, owner_model)) gcall<entry::model_instance_set_f152>(ctx, inst, 1u, v);
}

void list_sync(CpuContext& ctx, u32 d) {
    const u8 now = get(d, on);
    if (now == get(d, listed_state)) return;
    const u32 o = get(d, owner);
    if (now != 0) {
        gcall<entry::object_list_remove_b>(ctx, o);
        gcall<entry::object_list_remove_a>(ctx, o);
    } else {
        gcall<entry::object_list_add_b>(ctx, o);
        gcall<entry::object_list_add_a>(ctx, o);
    }
    set(d, listed_state, now);
}

float demand_per_frame() { return entry::game_delta.get() * entry::device_reserve_rate.get(); }

void consume(CpuContext& ctx, u32 d) {
    const u32 o = get(d, owner);
    if (o == 0) return;
    const float demand = demand_per_frame();
    if (get(d, on) == 0) return;
    if (demand > gcall_virtual_f(ctx, o, vs::reserve)) turn_off(d);
    else gcall<entry::try_consume_reserve>(ctx, o, demand);
}

void meter_step(u32 d) {
    const float rate = entry::device_meter_rate.get(), t = entry::game_delta.get(), m = get(d, meter);
    if (get(d, on) != 0) {
        if (m > 0.0f) {
            const float v = m - rate * t;
            set(d, meter, v < 0.0f ? 0.0f : v);
        }
        return;
    }
    const float ceiling = entry::device_meter_ceiling.get();
    if (ceiling > m) {
        const float v = m + rate * t;
        set(d, meter, ceiling < v ? ceiling : v);
    }
}

void clamp_cap(u32 d) {
    const u32 o = get(d, owner);
    if (o == 0) return;
    const float c = get(model_of(o), owner_limit);
    if (get(d, limit_copy) > c) turn_off(d);
    set(d, limit_copy, c);
}

void check_owner_state(CpuContext& ctx, u32 d) {
    const u32 o = get(d, owner);
    if (o == 0 || (root_flags(o, controllable::ID_BASE) & oroot::TYPE_MASK) != TYPE_SOLDIER) return;
    const u32 f = get(o, carrier_view::flags796);
    if ((f & OWNER_OFF) != 0) {
        turn_off(d);
    } else if ((f & OWNER_ITEM_TEST) != 0) {
        const u32 item = gcall_virtual(ctx, o, vs::current_item);
        if (item != 0 && get(item, weapon::kind) != KIND) turn_off(d);
    }
}

void check_scan(CpuContext& ctx, u32 d) {
    const u32 o = get(d, owner);
    if (o != 0 && gcall<entry::object_scan_found>(ctx, o) != 0) turn_off(d);
}

// Whether the owner is steered here, itself or through a controller of the table that names it.
bool driven_here(CpuContext& ctx, u32 o) {
    if (local(o)) return true;
    if (get(model_of(o), owner_linked_id) == NO_ID) return false;
    const u32 id = controllable::id_of(o);
    IdLiveWalk walk(ctx, entry::vehicle_state_table, true, Flavour::id_vbase);
    for (u32 c = walk.next(); c != 0; c = walk.next())
        if (local(c) && get(c, controlled_id) == id) return true;
    return false;
}

void update(CpuContext& ctx, u32 d) {
    const u32 o = get(d, owner);
    if (o == 0) return;
    const float full = entry::device_meter_full.get();
    if (!driven_here(ctx, o)) {
        if (get(d, received) != 0) {
            apply_visual(ctx, d, false);
            list_sync(ctx, d);
            set(d, received, u8{0});
        }
    } else {
        if (get(d, enabled) == 0 && get(d, meter) == full) return;
        bool just_off = false;
        if (get(d, on) != 0) {
            clamp_cap(d);
            check_owner_state(ctx, d);
            if (get(d, enabled) == 0) turn_off(d);
            check_scan(ctx, d);
            just_off = get(d, on) == 0;
        }
        consume(ctx, d);
        meter_step(d);
        apply_visual(ctx, d, true);
        const float m = get(d, meter), before = get(d, meter_before);
        if (!(m == before)) {
            const bool is_on = get(d, on) != 0;
            send_state(ctx, d, (m == full && !is_on) || (m == 0.0f && is_on));
        } else if (just_off) {
            send_state(ctx, d, true);
        }
    }
    if (get(d, on) != 0 && get(d, voice) != -1) {
        if (gcall<entry::sound_voice_status>(ctx, (u32)get(d, voice)) == 0) sound_play(ctx, d, entry::device_sound_loop.get());
        const u32 v = (u32)get(d, voice);
        const u32 at = gcall_virtual(ctx, o, vs::position);
        gcall<entry::sound_voice_set_position>(ctx, v, at);
    }
    set(d, meter_before, get(d, meter));
}

bool can_activate(CpuContext& ctx, u32 d) {
    const u32 o = get(d, owner);
    if (get(d, enabled) == 0 || o == 0) return false;
    if (const u32 act = gcall_virtual(ctx, o, vs::activity)) {
        const u32 code = rd32(act);
        if (code == ACTIVITY_BUSY_A || code == ACTIVITY_BUSY_B) return false;
    }
    const float reserve = gcall_virtual_f(ctx, o, vs::reserve);
    if (!(reserve > demand_per_frame())) return false;
    if (!(get(d, meter) >= entry::device_switch_on_meter.get())) return false;
    if (gcall<entry::object_scan_found>(ctx, o) != 0) return false;
    return get(d, on) == 0;
}

void activate(CpuContext& ctx, u32 d) {
    if (get(d, owner) == 0 || get(d, on) != 0 || !can_activate(ctx, d)) return;
    set(d, on, u8{1});
    send_state(ctx, d, false);
    sound_play(ctx, d, entry::device_sound_on.get());
}

void deactivate(CpuContext& ctx, u32 d) {
    if (get(d, owner) == 0 || get(d, on) == 0) return;
    set(d, on, u8{0});
    send_state(ctx, d, false);
    sound_play(ctx, d, entry::device_sound_off.get());
}
}  // namespace

// a0 device, a1 owner (the carrier).
GUEST_FUNCTION(part60_construct, 0x08AEB750) {
    const u32 d = ctx.a0();
    set(d, on, u8{0});
    set(d, listed_state, u8{0});
    set(d, received, u8{0});
    set(d, enabled, u8{0});
    set(d, carrier_device::vtable, u32{entry::carrier_device_vtable});
    set(d, meter_before, entry::device_meter_start.get());
    set(d, meter, entry::device_meter_start.get());
    set(d, voice, -1);
    set(d, owner, ctx.a1());
    set(d, limit_copy, 0.0f);
    if (entry::device_statics_read.get() == 0) entry::device_statics_read.set((u8)gcall<entry::device_statics_load>(ctx));
    set(d, class_copy, entry::device_class_value.get());
}

// a0 device: its voice stops; the deleting form then frees it.
GUEST_FUNCTION(carrier_device_destroy, 0x08AEB7DC) {
    const u32 d = ctx.a0();
    set(d, carrier_device::vtable, u32{entry::carrier_device_vtable});
    stop_voice(ctx, d);
}
GUEST_FUNCTION(carrier_device_delete, 0x08AEB81C) {
    const u32 d = ctx.a0();
    set(d, carrier_device::vtable, u32{entry::carrier_device_vtable});
    stop_voice(ctx, d);
    gcall<entry::cxx_operator_delete>(ctx, d);
}

// v0 1. The devices' class values from their kind's definition, where it gives them.
GUEST_FUNCTION(device_statics_load, 0x08AEB86C) {
    if (const u32 e = registry_entry_find(DEFINITION_CATEGORY, KIND)) {
        const ClassFloat floats[] = {{entry::device_class_value, 0xD72C11DC},
                                     {entry::device_strength_floor, 0x1F123531},
                                     {entry::device_meter_rate, 0xB11AAA29},
                                     {entry::part60_limit, 0xBCCB0623},
                                     {entry::device_reserve_rate, 0x430F06C7}};
        for (const ClassFloat& f : floats) f.var.set(param_float(ctx, e, f.hash, f.var.get()));
        const ClassRef refs[] = {{entry::device_sound_on, 0xD38E50C3},
                                 {entry::device_sound_off, 0x45A6C0D0},
                                 {entry::device_sound_loop, 0x9015CE1E}};
        for (const ClassRef& r : refs) r.var.set(param_ref(ctx, e, r.hash, r.var.get()));
    }
    ctx.v0() = 1;
}

// a0 device: the global lists follow its on byte once it changed.
GUEST_FUNCTION(device_list_sync, 0x08AEBBA4) { list_sync(ctx, ctx.a0()); }

// a0 device, a1 flagged byte: event 0x809B with the on byte and whether the meter is past the
// threshold, to the owner's object on every machine.
GUEST_FUNCTION(device_send_state, 0x08AEBC10) { send_state(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 device, a1 state record or 0; v0 0 without an owner, else 1. A state for an owner steered
// here is not taken.
GUEST_FUNCTION(device_apply_remote_state, 0x08AEBD08) {
    const u32 d = ctx.a0(), r = ctx.a1(), o = get(d, owner);
    const u32 answer = [&]() -> u32 {
        if (o == 0) return 0;
        if (local(o)) return 1;
        if (r == 0) {
            set(d, received, u8{1});
            return 1;
        }
        const u8 bit = (get(r, meter_state::flags) & meter_state::DEVICE_ON) != 0 ? 1 : 0;
        if (bit != get(d, on)) sound_play(ctx, d, bit != 0 ? entry::device_sound_on.get() : entry::device_sound_off.get());
        set(d, on, bit);
        set(d, meter, get(r, meter_state::device_meter));
        set(d, received, u8{1});
        return 1;
    }();
    ctx.v0() = answer;
}

// a0 device, a1 use-floor byte: the owner's model shows the meter.
GUEST_FUNCTION(device_apply_visual, 0x08AEBDA4) { apply_visual(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 device, once per frame.
GUEST_FUNCTION(part60_update, 0x08AEBE20) { update(ctx, ctx.a0()); }

// a0 device: one frame's reserve while on; a reserve that cannot pay it switches the device off.
GUEST_FUNCTION(device_consume, 0x08AEC1DC) { consume(ctx, ctx.a0()); }
// a0 device: the meter drains while on and refills while off.
GUEST_FUNCTION(device_meter_step, 0x08AEC264) { meter_step(ctx.a0()); }
// a0 device: a lowered owner limit switches it off.
GUEST_FUNCTION(device_clamp_cap, 0x08AEC304) { clamp_cap(ctx.a0()); }
// a0 device: a soldier owner's flags may switch it off.
GUEST_FUNCTION(device_check_owner_state, 0x08AEC340) { check_owner_state(ctx, ctx.a0()); }
GUEST_FUNCTION(device_drop_if_disabled, 0x08AEC3C8) {
    const u32 d = ctx.a0();
    if (get(d, enabled) == 0) turn_off(d);
}
GUEST_FUNCTION(device_check_scan, 0x08AEC3DC) { check_scan(ctx, ctx.a0()); }
// a0 device, a1 sound id: the voice it holds is stopped and the sound starts at the owner.
GUEST_FUNCTION(device_sound_play, 0x08AEC420) { sound_play(ctx, ctx.a0(), ctx.a1()); }

// The file's three colours; nothing to undo at exit.
GUEST_STATIC_INIT(device_file_statics_init, 0x08AEC4B0, 0x08AEC570, -) {
    if (construct) store_scaled_colours(entry::device_colours, entry::device_colour_scale);
}

// a0 device; v0 whether it may be switched on now.
GUEST_FUNCTION(device_can_activate, 0x08AEB9C8) {
    const bool yes = can_activate(ctx, ctx.a0());
    ctx.v0() = yes ? 1u : 0u;
}
GUEST_FUNCTION(device_activate, 0x08AEBAE4) { activate(ctx, ctx.a0()); }
GUEST_FUNCTION(device_deactivate, 0x08AEBB50) { deactivate(ctx, ctx.a0()); }

// a0 weapon: the device kind's use. Where this machine acts for the weapon, the carrier's device
// (made when missing) is switched off when on, else on when it may be; a refused switch-on sends
// the weapon back to state 0.
GUEST_FUNCTION(weapon_device_toggle, 0x08AE6CB4) {
    const u32 w = ctx.a0();
    if ((get(w, weapon::flags) & weapon::LOCAL) == 0) return;
    if (const u32 c = get(w, weapon::carrier)) {
        if (get(c, controllable::part60) == 0) gcall<entry::part60_ensure>(ctx, c);
        if (const u32 d = get(c, controllable::part60)) {
            if (get(d, enabled) == 0) set(d, enabled, u8{1});
            if (get(d, on) != 0) {
                deactivate(ctx, d);
            } else if (can_activate(ctx, d)) {
                activate(ctx, d);
            } else {
                gcall<entry::weapon_leave_state>(ctx, w);
                gcall<entry::weapon_enter_state>(ctx, w, 0u);
            }
        }
    }
    if (get(w, weapon::counter) != 0) set(w, weapon::counter, get(w, weapon::counter) - 1);
}
