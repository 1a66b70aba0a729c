// The vehicle base of type 0x8003: the starting values of its block, the file's statics (colours,
// the type record, the table of every live vehicle), that table's set-up and removal copies,
// the destructors with their voice stops, withdrawal from the global object lists and the
// flag that marks a ring of linked vehicles steered by a player.
#include "game/engine/entries.h"
#include "game/engine/fog_settings.h"
#include "game/effects/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/sound/manager/entries.h"
#include "game/weapons/entries.h"

using namespace vehicle;

namespace {
// The global vehicle definition whose four floats tune the steerable base.
constexpr u32 GLOBAL_KIND = 0x000194F7u, GLOBAL_NAME = 0xB8A8CF5Bu;
constexpr u32 FLOAT_232 = 0x7FE6F359u, FLOAT_236 = 0x154C54F4u, FLOAT_240 = 0xEE712133u, FLOAT_244 = 0x843803DAu;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
// The player replica's flags that make its vehicle count as steered.
constexpr u32 REPLICA_FLAGS_A = 88, REPLICA_FLAGS_B = 112;

template <typename V, typename... F>
void set_all(u32 base, V v, F... f) {
    (set(base, f, v), ...);
}

void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

// The voice behind the handle word stops at once; a word of -1 has none.
void stop_voice(CpuContext& ctx, u32 self, u32 offset) {
    if ((i32)rd32(self + offset) != -1) gcall<entry::sound_stop>(ctx, self + offset, 0.0f);
}

void destroy_group(CpuContext& ctx, u32 self, u32 array, u32 count) {
    for (u32 i = 0; i < count && i < WEAPON_SLOTS; ++i) {
        const u32 w = rd32(self + array + 4 * i);
        if (w == 0) continue;
        gcall<entry::weapon_shutdown>(ctx, w);
        gcall<entry::cxx_operator_delete>(ctx, w);
    }
}

// Both complete forms: the class's own tables, the shared teardown, the steerable base, then
// the two virtual bases.
void destroy_complete(CpuContext& ctx, u32 self) {
    set(self, world_obj::vtable, entry::vehicle_vtable);
    set(self + COMPLETE_MODEL_AT, mobj::vtable, entry::vehicle_model_vtable);
    set(self + COMPLETE_REPLICATED_AT, oroot::vtable, entry::vehicle_replicated_vtable);
    vehicle_teardown(ctx, self);
    gcall<entry::controllable_base_dtor>(ctx, self, entry::vehicle_vtt + VTT_BASE);
    gcall<entry::model_object_dtor>(ctx, self + COMPLETE_MODEL_AT, entry::vehicle_vtt + VTT_COMPLETE_MODEL);
    replicated_base_teardown(ctx, self + COMPLETE_REPLICATED_AT);
}
}  // namespace

namespace vehicle {
void vehicle_block_init(CpuContext& ctx, u32 self) {
    for (u32 i = 0; i < tunable_cache_count; ++i) wrf(self + tunable_cache + 4 * i, 0.0f);
    set_all(self, 0.0f, speed_mix_base, lock_timer_a, lock_timer_b, target_yaw, target_pitch, steer_pitch, steer_yaw,
            axis744, axis_blend, axis752, assist_pitch, assist_yaw, float764, view_pitch, view_yaw, view_roll,
            stored_pitch, stored_yaw, stored_roll, speed, visibility_countdown);
    for (u32 i = 0; i < 3; ++i) wrf(self + blend_phases + 4 * i, 0.0f);
    set_all(self, 0u, dynamics_key, impact_ref, ref684, impact_ref_b, word728, word848, word852, engine_effect_count,
            view_effect, word920, word924, weapon_count_0, weapon_count_1, word988, word992, word1000, word1052,
            word1072, damage_effect_a, damage_effect_b, release_ref, trail_count, flags_c);
    for (u32 i = 0; i < 4; ++i) wr32(self + words768 + 4 * i, 0);
    for (u32 i = 0; i < 4; ++i) wr32(self + engine_effects + 4 * i, 0);
    for (u32 i = 0; i < 2 * WEAPON_SLOTS; ++i) wr32(self + weapons_0 + 4 * i, 0);
    for (u32 i = 0; i < 3; ++i) wr32(self + blend_tracks + 4 * i, 0);
    for (u32 i = 0; i < 3; ++i) wr32(self + blend_drivers + 4 * i, 0);
    set_all(self, u8{0}, always_active, byte724, byte732, byte880, byte881, byte916, byte928, byte929, bank_roll_on,
            view_captured, byte1057);
    set_all(self, OBJECT_ID_NONE, id696, cone_link_id, ring_next, occupant_id, body_link_id, group_id, id1112);
    set_all(self, -1, voice_a, voice_b, voice_c, voice_896, voice_900, voice_904, voice_908, voice_912);
    copy_words(self + position_copy, entry::vec3_zero, 3);
    copy_words(self + local_velocity, entry::vec3_zero, 3);
    copy_words(self + orientation, entry::mat3_identity, 9);
    copy_words(self + vector1004, entry::vec3_zero, 3);
    copy_words(self + vector1016, entry::vec3_zero, 3);
    copy_words(self + vector1028, entry::vec3_zero, 3);
    const float one = entry::vehicle_pool_unit.get();
    set_all(self, one, float996, zoom_chosen, zoom_current, blend_rate);
    set(self, float1076, entry::vehicle_pool_1076.get());
    set(self, flags, NO_OCCUPANT_STEP);
    set(self, flags_b, FLAGS_B_START);

    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, GLOBAL_KIND, GLOBAL_NAME, frame.at(0));
    const u32 def = rd32(frame.at(0));
    float limit = gcall_f<entry::param_get_float>(ctx, def, FLOAT_232, entry::vehicle_global_default_232.get());
    if (get(entry::fog_settings, fog::on) != 0) {
        const float far = get(entry::fog_settings, fog::dist_b);
        if (limit > far) limit = far;
    }
    wrf(self + controllable::property_tunables + 4, limit);
    wrf(self + controllable::property_tunables + 8,
        gcall_f<entry::param_get_float>(ctx, def, FLOAT_236, entry::vehicle_global_default_236.get()));
    wrf(self + controllable::property_tunables + 12,
        gcall_f<entry::param_get_float>(ctx, def, FLOAT_240, entry::vehicle_global_default_240.get()));
    wrf(self + controllable::property_tunables + 16,
        gcall_f<entry::param_get_float>(ctx, def, FLOAT_244, entry::vehicle_global_default_244.get()));
}

void vehicle_weapons_destroy(CpuContext& ctx, u32 self) {
    destroy_group(ctx, self, weapons_0, get(self, weapon_count_0));
    destroy_group(ctx, self, weapons_1, get(self, weapon_count_1));
}

void vehicle_teardown(CpuContext& ctx, u32 self) {
    gcall<entry::vehicle_stop_turret_sound>(ctx, self);
    gcall<entry::vehicle_stop_sounds>(ctx, self, 0u);
    gcall<entry::vehicle_stop_engine_sound_a>(ctx, self);
    gcall<entry::vehicle_stop_engine_sound_b>(ctx, self);
    gcall<entry::vehicle_voice_stop_912>(ctx, self);
    gcall<entry::vehicle_voice_stop_908>(ctx, self);
    gcall<entry::vehicle_voice_stop_896>(ctx, self);
    gcall<entry::keyed_table_mark_stop>(ctx, u32{entry::effect_table}, view_effect.at(self));
    vehicle_weapons_destroy(ctx, self);
    gcall<entry::object_list_remove_b>(ctx, self);
    gcall<entry::vehicle_table_remove>(ctx, u32{entry::vehicle_state_table}, self);
}
}  // namespace vehicle

// a0 table, a1 size exponent (a byte); v0 1 when the table has more than one bucket.
GUEST_FUNCTION(id_table_init, 0x08BDE144) {
    const u32 exponent = ctx.a1() & 0xFFu;
    id_table_init(ctx, ctx.a0(), exponent);
    ctx.v0() = (1u << (exponent & 31)) > 1 ? 1u : 0u;
}

// a0 table, a1 vehicle (0: nothing); v0 1 when its node was unlinked, or only marked while the
// table is walked, 0 when it is not there.
GUEST_FUNCTION(vehicle_table_remove, 0x08BDE064) { id_instance::remove<Flavour::id_vbase>(ctx); }

// a0 complete vehicle of type 0x8003.
GUEST_FUNCTION(vehicle_base_dtor_complete, 0x08A685A0) { destroy_complete(ctx, ctx.a0()); }

// a0 complete vehicle of type 0x8003: destroyed, then its memory goes back.
GUEST_FUNCTION(vehicle_base_delete, 0x08A68728) {
    const u32 self = ctx.a0();
    destroy_complete(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}

// a0 vehicle: its one-shot class sound and the two looping class sounds stop.
GUEST_FUNCTION(vehicle_voice_stop_896, 0x08A6E33C) { stop_voice(ctx, ctx.a0(), voice_896.offset); }
GUEST_FUNCTION(vehicle_voice_stop_908, 0x08A72B20) { stop_voice(ctx, ctx.a0(), voice_908.offset); }
GUEST_FUNCTION(vehicle_voice_stop_912, 0x08A72B54) { stop_voice(ctx, ctx.a0(), voice_912.offset); }

// a0 vehicle, a1 byte: 1 takes it out of both global object lists, 0 puts it back. Its model
// object's withdrawn bit follows; the vehicle table is left alone.
GUEST_FUNCTION(vehicle_set_withdrawn, 0x08A68B24) {
    const u32 self = ctx.a0(), withdrawn = ctx.a1() & 0xFFu;
    gcall<entry::object_flag8_set>(ctx, model_base_of(self), withdrawn);
    if (withdrawn != 0) {
        gcall<entry::object_list_remove_a>(ctx, self);
        gcall<entry::object_list_remove_b>(ctx, self);
    } else {
        gcall<entry::object_list_add_a>(ctx, self);
        gcall<entry::object_list_add_b>(ctx, self);
    }
}

// a0 vehicle (0: nothing). Walks the ring from the vehicle and sets the steered bit of the
// vehicle when a manned member's controlling player is flagged. The ring's links come from the
// network, so a cycle that never returns to the start is possible: the walk takes at most as
// many steps as the vehicle table holds vehicles and then ends quietly.
GUEST_FUNCTION(vehicle_chain_flag_update, 0x08A68B94) {
    const u32 self = ctx.a0();
    if (self == 0) return;
    auto check = [&](u32 v) {
        if (get(v, occupant_id) == OBJECT_ID_NONE) return false;
        const u32 id = gcall_virtual(ctx, v, controllable::vslot::controller_id);
        if (id == OBJECT_ID_NONE) return false;
        const u32 p = id_table_find(entry::player_replica_table, id, true, Flavour::shared);
        if (p != 0 && ((rd32(p + REPLICA_FLAGS_A) & 0x1u) != 0 || (rd32(p + REPLICA_FLAGS_B) & 0x8u) != 0))
            set(self, flags_c, get(self, flags_c) | RING_CONTROLLED);
        return false;
    };
    check(self);
    chain_walk(self, [&](u32 id) { return gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, 1u); },
               check);
}

// The file's statics: three colours nothing reads, the type record (no create or load word:
// each vehicle type registers its own) and the table of every live vehicle, 4 buckets. At exit
// every node of that table goes back, then its bucket array.
GUEST_STATIC_INIT(vehicle_base_static_init, 0x08A77084, 0x08A77260, 0x08A77280) {
    const u32 table = entry::vehicle_state_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    const float c = entry::vehicle_colour_scale.get();
    static constexpr i32 COMPONENTS[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 47, 255};
    for (u32 i = 0; i < 12; ++i) wrf(entry::vehicle_colours + 4 * i, i32_to_f32(COMPONENTS[i]) * c);
    gcall<entry::type_id_register4>(ctx, u32{entry::vehicle_type_record}, TYPE_ID, u32{entry::vehicle_type_descriptor},
                                    0u, 0u, 0u);
    gcall<entry::id_table_init>(ctx, table, TABLE_EXPONENT);
}
