// The common base of the steerable entities: the base-object constructor that the derived
// classes run with their own table of tables, the complete object of type 0x8001 and its
// registry create word, the three destructors with the two small teardown steps the entity
// classes call too, leaving and re-entering the active world, and the file's statics (colours,
// the type registration, the table of every entity).
#include "game/entities/effects/entries.h"
#include "game/entities/voice/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/waypoint/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/players/entries.h"
#include "game/weapons/entries.h"

using namespace controllable;

namespace {
// The dynamics definition whose float scales the reserve capacity.
constexpr u32 DYNAMICS_KIND = 0xD0CDC21Cu, DYNAMICS_NAME = 0x8EE8D26Fu;
constexpr u32 CAPACITY_FACTOR = 0x2C0C7591u;
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets

template <typename V, typename... F>
void set_all(u32 base, V v, F... f) {
    (set(base, f, v), ...);
}

void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

// The fields the two constructors share, with the block of defaults `d` (steps 3 to 5 of the
// base-object constructor), then the part made for itself: the holder and the sound holder.
void init_fields(CpuContext& ctx, u32 self, u32 d, u32 model, u32 id_base) {
    const float fade_value = get(d, ctrl_defaults::fade), reserve_value = get(d, ctrl_defaults::reserve);
    set_all(self, 0u, looping_sound, part60, input_mapping, view_object, hud, owned, word88, word92, view_refresh_frame,
            word200, spawn_effect_ref, message_effect_ref, definition_ref, word224, word328, input_query, word364,
            sequence_entry, idle_list, anim_track_key);
    set_all(self, OBJECT_ID_NONE, id96, id100, id104, camera_link, controller_id, id216, soft_target);
    set_all(self, 0.0f, ready_countdown, countdown, float140, float144, float148, target_hold, hold_after_fresh,
            hold_after_cycle, target_bonus, target_inner_angle, probe_time, idle_countdown, idle_remaining);
    set(self, fade_start_time, get(d, ctrl_defaults::fade_start_time));
    set(self, fade, fade_value);
    set(self, reserve, reserve_value);
    set(self, reserve_capacity, reserve_value);
    set(self, class_tunable, get(d, ctrl_defaults::class_tunable));
    set(self, tint_a, 0xFFFFFFFFu);
    set(self, tint_b, 0xFFFFFFFFu);
    for (u32 i = 0; i < property_tunable_count; ++i) wrf(self + property_tunables + 4 * i, 0.0f);
    set(self, aim_near, fade_value);
    set(self, aim_far, get(d, ctrl_defaults::aim_far));
    set(self, aim_angle, get(d, ctrl_defaults::aim_angle));
    copy_words(self + aim_rotation, entry::mat3_identity, 9);
    copy_words(self + aim_origin, entry::vec3_zero, 3);
    copy_words(self + vector316, entry::vec3_zero, 3);
    for (u32 i = 0; i < control_tunable_count; ++i) wrf(self + control_tunables + 4 * i, 0.0f);
    for (u32 off = 0; off < 16; off += 4) wr32(self + target_history + off, 0);
    set(self, counter460, 0);
    set(self, control_flags, 0u);
    gcall<entry::agent_motion_record_init>(ctx, self + pending_sequence);
    gcall<entry::agent_motion_record_init>(ctx, self + active_sequence);

    set(id_base, oroot::flags, (get(id_base, oroot::flags) & ~oroot::TYPE_MASK) | TYPE_ID);
    set(model, mobj::model_locked, u8{1});

    set(self, part60, 0u);
    const u32 holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
    gcall<entry::component_holder_init>(ctx, holder, self);
    set(self, components, holder);
    const u32 sounds = gcall<entry::cxx_operator_new>(ctx, soundholder::size);
    gcall<entry::sound_stream_holder_init>(ctx, sounds, self);
    set(self, sound_holder, sounds);
}

// The three tables the entity joins, then the capacity factor from the dynamics definition and
// the two target limits.
void join_and_finish(CpuContext& ctx, u32 self, u32 d) {
    gcall<entry::id_table_insert_active>(ctx, u32{entry::active_object_table}, self);
    gcall<entry::object_list_add_a>(ctx, self);
    gcall<entry::id_table_insert_o>(ctx, u32{entry::render_object_table}, self);
    GuestFrame frame(ctx, 4);
    const u32 found = frame.at(0);
    wr32(found, 0);
    gcall<entry::registry_find>(ctx, DYNAMICS_KIND, DYNAMICS_NAME, found);
    set(self, reserve_capacity_factor,
        gcall_f<entry::param_get_float>(ctx, rd32(found), CAPACITY_FACTOR, get(d, ctrl_defaults::capacity_factor)));
    set(self, target_angle_max, get(d, ctrl_defaults::target_angle_max));
    set(self, target_range, get(d, ctrl_defaults::target_range));
}

void delete_part(CpuContext& ctx, u32 part) {
    if (part != 0) gcall_virtual(ctx, part, PART_DELETE);
}

// What the three destructors share once the tables are stored, up to the world-object base's
// destructor (which takes the three words at `world_words`).
void teardown(CpuContext& ctx, u32 self, u32 world_words) {
    const u32 flags = get(self, control_flags);
    const u32 player_id = get(self, controller_id);
    if ((flags & LOCAL_CONTROL) != 0 && (flags & NO_PLAYER_NOTICE) == 0 && player_id != OBJECT_ID_NONE) {
        const u32 player = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, player_id, 1u);
        if (player != 0) gcall<entry::controller_entity_gone>(ctx, player, id_of(self));
    }
    gcall<entry::controllable_slot_release>(ctx, self, 0u, self);
    gcall<entry::object_list_remove_a>(ctx, self);
    gcall<entry::controllable_drop_part80>(ctx, self);
    if (const u32 emitter = get(self, looping_sound)) {
        gcall<entry::absorb_meter_view_stop_sound>(ctx, emitter);
        gcall<entry::cxx_operator_delete>(ctx, emitter);
    }
    delete_part(ctx, get(self, part60));
    delete_part(ctx, get(self, components));
    delete_part(ctx, get(self, input_mapping));
    if (const u32 view = get(self, view_object)) {
        gcall<entry::camera_release>(ctx, view);
        gcall<entry::cxx_operator_delete>(ctx, view);
    }
    delete_part(ctx, get(self, sound_holder));
    delete_part(ctx, get(self, hud));
    delete_part(ctx, get(self, owned));
    gcall<entry::effect_owner_release>(ctx, self, 0u);
    gcall<entry::slist_free_all>(ctx, self + target_history);
    gcall<entry::id_table_remove_o>(ctx, u32{entry::render_object_table}, self);
    gcall<entry::world_object_dtor>(ctx, self, world_words);
}

// The complete object of type 0x8001: its own tables, the shared teardown, then the two virtual
// bases in reverse order of construction.
void destroy_complete(CpuContext& ctx, u32 self) {
    set(self, world_obj::vtable, entry::controllable_vtable);
    set(self + COMPLETE_MODEL_AT, mobj::vtable, entry::controllable_model_vtable);
    set(self + COMPLETE_REPLICATED_AT, oroot::vtable, entry::controllable_replicated_vtable);
    teardown(ctx, self, entry::controllable_vtt + VTT_WORLD);
    gcall<entry::model_object_dtor>(ctx, self + COMPLETE_MODEL_AT, entry::controllable_vtt + VTT_COMPLETE_MODEL);
    replicated_base_teardown(ctx, self + COMPLETE_REPLICATED_AT);
}
}  // namespace

// a0 entity, a1 its class's table of tables: the virtual bases are built already.
GUEST_FUNCTION(controllable_base_init, 0x08A81BE8) {
    const u32 self = ctx.a0(), vtt = ctx.a1();
    gcall<entry::world_object_ctor>(ctx, self, vtt + VTT_WORLD);
    set(self, world_obj::vtable, rd32(vtt + VTT_PRIMARY));
    const u32 model = model_base_of(self), id_base = id_base_of(self);
    set(model, mobj::vtable, rd32(vtt + VTT_MODEL));
    set(id_base, oroot::vtable, rd32(vtt + VTT_REPLICATED));
    const u32 d = entry::controllable_base_defaults;
    init_fields(ctx, self, d, model, id_base);
    join_and_finish(ctx, self, d);
}

// a0 768 bytes: the complete object of type 0x8001, its two virtual bases first.
GUEST_FUNCTION(controllable_construct, 0x08A82128) {
    const u32 self = ctx.a0(), vtt = entry::controllable_vtt;
    const u32 model = self + COMPLETE_MODEL_AT, id_base = self + COMPLETE_REPLICATED_AT;
    gcall<entry::replicated_base_ctor>(ctx, id_base, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, model, vtt + VTT_COMPLETE_MODEL);
    gcall<entry::world_object_ctor>(ctx, self, vtt + VTT_WORLD);
    set(self, world_obj::vtable, entry::controllable_vtable);
    set(model, mobj::vtable, entry::controllable_model_vtable);
    set(id_base, oroot::vtable, entry::controllable_replicated_vtable);
    const u32 d = entry::controllable_defaults;
    init_fields(ctx, self, d, model, id_base);
    join_and_finish(ctx, self, d);
}

// a0 creation message; v0 the new object's replicated part. Registry B's create word.
GUEST_FUNCTION(controllable_create, 0x08A857CC) {
    const u32 msg = ctx.a0();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, COMPLETE_SIZE);
    gcall<entry::controllable_construct>(ctx, obj);
    gcall_virtual(ctx, obj, vslot::read_creation, msg);
    gcall<entry::model_object_sync_transform>(ctx, obj + COMPLETE_MODEL_AT);
    ctx.v0() = obj + COMPLETE_REPLICATED_AT;
}

// a0 entity, a1 its class's table of tables (as the base-object constructor took it).
GUEST_FUNCTION(controllable_base_dtor, 0x08A82488) {
    const u32 self = ctx.a0(), vtt = ctx.a1();
    set(self, world_obj::vtable, rd32(vtt + VTT_PRIMARY));
    set(model_base_of(self), mobj::vtable, rd32(vtt + VTT_MODEL));
    set(id_base_of(self), oroot::vtable, rd32(vtt + VTT_REPLICATED));
    teardown(ctx, self, vtt + VTT_WORLD);
}

// a0 complete object of type 0x8001.
GUEST_FUNCTION(controllable_dtor, 0x08A8270C) { destroy_complete(ctx, ctx.a0()); }

// a0 complete object of type 0x8001: destroyed, then its memory goes back.
GUEST_FUNCTION(controllable_delete, 0x08A8293C) {
    const u32 self = ctx.a0();
    destroy_complete(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}

// a0 entity, a1 not read, a2 the object whose id the definition was taken for. The definition
// of +212 names the shake records that the take-once started, so only those go.
GUEST_FUNCTION(controllable_slot_release, 0x08A82FC0) {
    const u32 self = ctx.a0(), owner = ctx.a2();
    const u32 flags = get(self, control_flags);
    if ((flags & DEFINITION_TAKEN) == 0) return;
    if (const u32 def = get(self, definition_ref)) gcall<entry::slot8_release_by_id>(ctx, id_of(owner), def);
    set(self, control_flags, get(self, control_flags) & ~DEFINITION_TAKEN);
}

// a0 entity: its HUD part goes.
GUEST_FUNCTION(controllable_drop_part80, 0x08A85AF0) {
    const u32 self = ctx.a0();
    if (const u32 part = get(self, hud)) {
        gcall_virtual(ctx, part, PART_DELETE);
        set(self, hud, 0u);
    }
}

// a0 entity: back in the active world, with the reserve credited for the time away (never
// below 0 nor above the class's maximum; a NaN lands on the maximum).
GUEST_FUNCTION(controllable_activate, 0x08A856E4) {
    const u32 self = ctx.a0();
    gcall<entry::world_object_activate>(ctx, self);
    const float away = entry::game_time.get() - get(self, world_obj::deactivated_at);
    const float rate = gcall_virtual_f(ctx, self, vslot::reserve_rate);
    float r = get(self, reserve) + rate * away;
    const float most = gcall_virtual_f(ctx, self, vslot::reserve_max);
    if (!(r >= 0.0f)) r = 0.0f;
    if (!(most >= r)) r = most;
    set(self, reserve, r);
    gcall_virtual(ctx, self, vslot::reactivated, away);
    gcall<entry::object_list_add_a>(ctx, self);
}

// a0 entity: out of the active world (the base notes the time) and out of the first list.
GUEST_FUNCTION(controllable_deactivate, 0x08A857A0) {
    const u32 self = ctx.a0();
    gcall<entry::world_object_deactivate>(ctx, self);
    gcall<entry::object_list_remove_a>(ctx, self);
}

// The file's statics: three colours nothing reads, the class in registry B (creation messages of
// type 0x8001 reach `controllable_create`) and the table of every entity, 32 buckets. At exit
// every node of that table goes back, then its bucket array.
GUEST_STATIC_INIT(controllable_static_init, 0x08A89778, 0x08A89958, 0x08A89978) {
    const u32 table = entry::render_object_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(entry::controllable_colours, entry::controllable_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::controllable_type_record}, TYPE_ID,
                                    u32{entry::controllable_type_descriptor},
                                    guest_entry_address(entry::controllable_create), 0u, 0u);
    gcall<entry::id_table_init_o>(ctx, table, TABLE_EXPONENT);
}
