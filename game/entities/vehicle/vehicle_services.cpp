// Small services of the vehicle base: the three class-sound starts and the distance scale every
// vehicle voice uses, the answers about the two weapon groups, the reserve and rate answers
// built on class tunables, a few state answers, and the administrator's sweep that damages every
// soldier no player steers.
#include "game/replicated/base/entries.h"
#include "game/weapons/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_sound_levels.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/sides/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"

using namespace vehicle;

namespace {
constexpr u32 STARFIGHTER = 0x8004;
constexpr i32 VOICES_KEPT_FREE = 6;  // the one-shot sound starts only with more voices free
constexpr i32 NO_VOICE = -1;
constexpr VOff reserve_level = 428_vb;   // () -> f0
constexpr VOff pose_from_cache = 660_vb;  // () -> bool
constexpr u16 KIND_DAMAGE = 0x8001;
constexpr u32 SWEEP_MARGIN = 1024;

// The weapon as the group answers read it.
namespace gweapon {
constexpr Field<u32, 0> kind;
constexpr Field<float, 76> used_a;
constexpr Field<float, 100> full_a;
constexpr Field<u32, 116> amount;
constexpr Field<float, 144> have_b;
constexpr Field<float, 148> full_b;
constexpr Field<float, 160> factor;
constexpr Field<u32, 244> group_key;
}  // namespace gweapon

float clamp_to(float v, float hi) {
    if (!(v >= 0.0f)) v = 0.0f;
    return hi >= v ? v : hi;
}

float distance_scale(u32 self) {
    return get(id_base_of(self), oroot::type_id) == STARFIGHTER ? entry::voice_scale_starfighter.get()
                                                                  : entry::voice_scale_default.get();
}

void stop_handle(CpuContext& ctx, u32 handle) { gcall<entry::sound_stop>(ctx, handle, 0.0f); }

// The class sounds that follow the vehicle: never cut short. While the old voice sounds nothing
// starts; a stale handle is given back first.
void play_positioned(CpuContext& ctx, u32 self, u32 handle, u32 sound, float level) {
    const bool held = (i32)rd32(handle) != NO_VOICE;
    if (held && gcall<entry::sound_voice_status>(ctx, rd32(handle)) != 0) return;
    if (held) stop_handle(ctx, handle);
    if (sound == 0) return;
    const u32 def = gcall<entry::sound_play_id>(ctx, sound);
    if (def == 0) return;
    const u32 source = gcall_virtual(ctx, self, controllable::vslot::position);
    gcall<entry::sound_play_def>(ctx, def, handle, source, level, distance_scale(self));
}


u32 group_total(u32 array, u32 count) {
    if (count == 0) return 0;
    const u32 first = rd32(array);
    const u32 key = first != 0 ? get(first, gweapon::group_key) : 0u;
    u32 total = 0;
    for (u32 i = 0; i < count && i < WEAPON_SLOTS; ++i) {
        const u32 w = rd32(array + 4 * i);
        if (w != 0 && get(w, gweapon::group_key) == key) total += get(w, gweapon::amount);
    }
    return total;
}

u32 first_weapon(u32 self) { return rd32(self + weapons_0); }
bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
bool from_cache(CpuContext& ctx, u32 self) { return (gcall_virtual(ctx, self, pose_from_cache) & 0xFFu) != 0; }

void draw_group(CpuContext& ctx, u32 self, u32 array, u32 count) {
    for (u32 i = 0; i < count && i < WEAPON_SLOTS; ++i) gcall<entry::weapon_draw>(ctx, rd32(self + array + 4 * i), 0u);
}

// The damage message to one soldier, in its own name. The pool can be empty, so a message (or
// its payload) that is not there skips the soldier.
void damage_soldier(CpuContext& ctx, u32 soldier) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_DAMAGE}, ref_slot::size, 0u, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    if (p == 0) return void(gcall<entry::netmsg_release>(ctx, m));
    const u32 id = root_id(soldier, Flavour::id_vbase);
    gcall<entry::ref_slot_reset>(ctx, p);
    set(p, ref_slot::amount, entry::sweep_damage_amount.get());
    set(p, ref_slot::instigator, id);
    set(p, ref_slot::source, gcall_virtual(ctx, soldier, controllable::vslot::controller_id));
    set(m, netmsg::id, id);
    set(m, netmsg::route, id);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
}  // namespace

// ---- Voices -------------------------------------------------------------------------------------
// a0 vehicle; f0 the distance scale of its voices.
GUEST_FUNCTION(vehicle_sound_distance_scale, 0x08A76FF4) { ctx.setf(0, distance_scale(ctx.a0())); }

// a0 vehicle: the one-shot class sound starts afresh, while enough voices are free.
GUEST_FUNCTION(vehicle_voice_play_896, 0x08A6E278) {
    const u32 self = ctx.a0(), handle = voice_896.at(self);
    if (get(self, voice_896) != NO_VOICE) stop_handle(ctx, handle);
    const u32 sound = gcall<entry::vehicle_property_ref_get_73A44BAC>(ctx, self);
    if (sound == 0) return;
    const u32 def = gcall<entry::sound_play_id>(ctx, sound);
    if (def == 0) return;
    if (voices_free() <= VOICES_KEPT_FREE) return;
    gcall<entry::sound_play_def>(ctx, def, handle, 0u, entry::voice_896_level.get(), distance_scale(self));
}

// a0 vehicle: the impact sound at the vehicle, unless it still plays.
GUEST_FUNCTION(vehicle_voice_play_908, 0x08A72B88) {
    const u32 self = ctx.a0();
    play_positioned(ctx, self, voice_908.at(self), gcall<entry::vehicle_property_ref_get_2ECD76A1>(ctx, self),
                    entry::voice_908_level.get());
}

// a0 vehicle: the same for the third class sound, whose voice then gets its fixed value.
GUEST_FUNCTION(vehicle_voice_play_912, 0x08A72C48) {
    const u32 self = ctx.a0();
    play_positioned(ctx, self, voice_912.at(self), gcall<entry::vehicle_property_ref_get_14AE7A52>(ctx, self),
                    entry::voice_912_level.get());
    if (get(self, voice_912) != NO_VOICE)
        gcall<entry::sound_voice_set_pitch_factor>(ctx, (u32)get(self, voice_912), entry::voice_912_after.get());
}

// ---- Weapon groups ------------------------------------------------------------------------------
// a0 vehicle; f0 the first weapon's factor, scaled and held to its limit (0 without a weapon).
GUEST_FUNCTION(weapon_group0_factor, 0x08A6D048) {
    const u32 self = ctx.a0(), w = first_weapon(self);
    if (get(self, weapon_count_0) == 0 || w == 0) return ctx.setf(0, 0.0f);
    ctx.setf(0, clamp_to(entry::group_factor_scale.get() * get(w, gweapon::factor), entry::group_factor_limit.get()));
}

// a0 vehicle; v0 1 when the first weapon is of kind 2 (kind 4).
GUEST_FUNCTION(weapon_group0_is_kind2, 0x08A6D0A8) {
    const u32 w = first_weapon(ctx.a0());
    ctx.v0() = w != 0 && get(w, gweapon::kind) == 2 ? 1u : 0u;
}
GUEST_FUNCTION(weapon_group0_is_kind4, 0x08A6D0C8) {
    const u32 w = first_weapon(ctx.a0());
    ctx.v0() = w != 0 && get(w, gweapon::kind) == 4 ? 1u : 0u;
}

// a0 vehicle; f0 how much of the first weapon's first measure is left, in [0, limit]; the limit
// itself when the measure's full value is not above 0 (NaN included).
GUEST_FUNCTION(weapon_group0_ratio_a, 0x08A6D0E8) {
    const u32 w = first_weapon(ctx.a0());
    if (w == 0) return ctx.setf(0, 0.0f);
    const float k = entry::group_ratio_a_limit.get(), full = get(w, gweapon::full_a);
    if (!(full > 0.0f)) return ctx.setf(0, k);
    ctx.setf(0, clamp_to(k - get(w, gweapon::used_a) / full, k));
}

// a0 vehicle; f0 the first weapon's second measure as a share of its full value, the same way.
GUEST_FUNCTION(weapon_group0_ratio_b, 0x08A6D158) {
    const u32 w = first_weapon(ctx.a0());
    if (w == 0) return ctx.setf(0, 0.0f);
    const float k = entry::group_ratio_b_limit.get(), full = get(w, gweapon::full_b);
    if (!(full > 0.0f)) return ctx.setf(0, k);
    ctx.setf(0, clamp_to(get(w, gweapon::have_b) / full, k));
}

// a0 vehicle (not read), a1 weapon array, a2 count; v0 the amounts of the weapons that share the
// first slot's group key (0 for an empty first slot). The arrays hold six weapons.
GUEST_FUNCTION(weapon_group_total, 0x08A6D268) { ctx.v0() = group_total(ctx.a1(), ctx.a2()); }
GUEST_FUNCTION(weapon_group0_total, 0x08A6D1C4) {
    ctx.v0() = group_total(ctx.a0() + weapons_0, get(ctx.a0(), weapon_count_0));
}
GUEST_FUNCTION(weapon_group1_total, 0x08A6D1E4) {
    ctx.v0() = group_total(ctx.a0() + weapons_1, get(ctx.a0(), weapon_count_1));
}
GUEST_FUNCTION(weapon_group0_count, 0x08A6D204) { ctx.v0() = get(ctx.a0(), weapon_count_0); }

// a0 vehicle: every weapon of both groups is told so, with 0.
GUEST_FUNCTION(vehicle_weapons_deactivate, 0x08A715CC) {
    const u32 self = ctx.a0();
    draw_group(ctx, self, weapons_0, get(self, weapon_count_0));
    draw_group(ctx, self, weapons_1, get(self, weapon_count_1));
}

// ---- Reserve, rates and state -------------------------------------------------------------------
// a0 vehicle; v0 1 when the reserve exceeds the class's cost.
GUEST_FUNCTION(vehicle_reserve_covers_cost, 0x08A6F77C) {
    const u32 self = ctx.a0();
    const float have = gcall_virtual_f(ctx, self, reserve_level);
    ctx.v0() = have > gcall_f<entry::vehicle_property_float_get_94B63172>(ctx, self) ? 1u : 0u;
}

// a0 vehicle; v0 1 when the class's cost was taken from the reserve.
GUEST_FUNCTION(vehicle_reserve_pay_cost, 0x08A6F7D0) {
    const u32 self = ctx.a0();
    ctx.v0() = gcall<entry::try_consume_reserve>(ctx, self, gcall_f<entry::vehicle_property_float_get_94B63172>(ctx, self));
}

// a0 vehicle; f0 this frame's step of its rate, plus the class bonus unless the flag drops it.
GUEST_FUNCTION(vehicle_step_amount, 0x08A6F800) {
    const u32 self = ctx.a0();
    const float bonus = (get(self, flags) & NO_STEP_BONUS) != 0
                            ? 0.0f
                            : gcall_f<entry::vehicle_property_float_get_08A37509>(ctx, self);
    ctx.setf(0, entry::game_delta.get() * get(self, step_rate) + bonus);
}

// a0 vehicle; f0 the class tunable of the steerable base, 0 while the flag holds it back.
GUEST_FUNCTION(vehicle_tunable160, 0x08A6F8DC) {
    const u32 self = ctx.a0();
    ctx.setf(0, (get(self, flags) & NO_TUNABLE160) != 0 ? 0.0f : get(self, controllable::class_tunable));
}

// a0 vehicle; v0 1 when the class's integer switch is set.
GUEST_FUNCTION(vehicle_tunable_flag, 0x08A70A24) {
    ctx.v0() = gcall<entry::vehicle_tunable_int_get_CCEC5018>(ctx, ctx.a0()) != 0 ? 1u : 0u;
}

// a0 vehicle; v0 1 for a vehicle steered here that reads its live body, else 3.
GUEST_FUNCTION(vehicle_control_state, 0x08A72AD4) {
    const u32 self = ctx.a0();
    ctx.v0() = !from_cache(ctx, self) && local(self) ? 1u : 3u;
}

// a0 vehicle: the world-object step, told whether the cached pose stands for the vehicle.
GUEST_FUNCTION(vehicle_world_step, 0x08A72A80) {
    const u32 self = ctx.a0();
    gcall<entry::world_object_body_step>(ctx, self, from_cache(ctx, self) || !local(self) ? 1u : 0u);
}

// a0 vehicle: two empty methods of the class table.
GUEST_COPIES(vehicle_noop, 0x08A715BC, 0x08A715C4) {}

// Every soldier that no player steers is sent the sweep's damage, in its own name. The table is
// held against removals meanwhile; the outermost walk purges what was marked.
GUEST_FUNCTION(unowned_damage_all, 0x08A7165C) {
    const u32 table = entry::lod_entity_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    {
        GuestFrame frame(ctx, iditer::size);
        const u32 it = frame.at(0);
        set(it, iditer::table, table);
        set(it, iditer::bucket, 0u);
        set(it, iditer::node, 0u);
        // Each advance moves on by at least one node; the margin covers soldiers that join
        // while the messages are handled.
        LoopBound bound("soldier damage sweep", get(table, idtab::count) + SWEEP_MARGIN);
        for (;;) {
            bound.step();
            gcall<entry::soldier_table_iter_next>(ctx, it, 1u);
            const u32 node = get(it, iditer::node);
            if (node == 0) break;
            const u32 soldier = get(node, idnode::item);
            if (gcall_virtual(ctx, soldier, controllable::vslot::controller_id) == OBJECT_ID_NONE)
                damage_soldier(ctx, soldier);
        }
    }
    const u32 left = get(table, idtab::walks) - 1;
    set(table, idtab::walks, left);
    if (left == 0) id_table_purge_deleted(ctx, table);
}
