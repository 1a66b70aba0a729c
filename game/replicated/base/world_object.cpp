// The world object base: construction into the world objects' id table and keyed lists,
// the destructors that take it out of every registry again, the create function of the plain
// class, the hand-over to the object manager around a creation, the frame and late steps,
// activation, the open-to flags with their lists, the pose record's application, the messages
// the base answers and the file's statics.
#include <bit>

#include "game/events/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/effects/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace wobj;

namespace {
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets, for both tables of the file
constexpr u16 MSG_STATE_ON = 3, MSG_STATE_OFF = 4, MSG_POSE = 108, MSG_HIT_EFFECT = 0x8072, MSG_HIT_EFFECT_B = 0x8073,
              MSG_POINT_EFFECT = 0x80A3, MSG_KEYED_EFFECT = 0x80A4, MSG_PLACE_EFFECT = 0x80A5;
// What each effect message and the pose message read of their payload.
constexpr u32 PLACE_SIZE = 16, POINT_SIZE = 4, KEYED_SIZE = 12;
constexpr u32 DEFAULT_EFFECT_PARAMETER = 15;
// The model object's first word after its table: bit 0 asks the object manager to take the
// object into its update set later.
constexpr Field<u32, 4> model_pending_update;

bool in_active_table(u32 obj) { return id_table_find(entry::active_object_table, id_of(obj), true, ROOT_PART) != 0; }
void active_enter(CpuContext& ctx, u32 obj) {
    if (!in_active_table(obj)) id_table_insert(ctx, entry::active_object_table, obj, ROOT_PART);
}
void active_leave(CpuContext& ctx, u32 obj) {
    if (in_active_table(obj)) id_table_remove(ctx, entry::active_object_table, obj, ROOT_PART);
}
void global_lists_enter(CpuContext& ctx, u32 obj) {
    gcall<entry::object_list_add_b>(ctx, obj);
    gcall<entry::object_list_add_a>(ctx, obj);
}
void global_lists_leave(CpuContext& ctx, u32 obj) {
    gcall<entry::object_list_remove_b>(ctx, obj);
    gcall<entry::object_list_remove_a>(ctx, obj);
}

void init_fields(u32 obj) {
    set(obj, state_time, 0.0f);
    set(obj, deactivated_at, 0.0f);
    set(obj, max_health, 0.0f);
    set(obj, shape_set, -1);
    set(obj, category, 0u);
    set(obj, team, rsim::TEAM_NONE);
    set(obj, sim_flags, 0u);
    set(obj, item, 0u);
    set(obj, group, 0u);
    set(obj, body, 0u);
    set(obj, link_id, OBJECT_ID_NONE);
    set(obj, resync_timer, 0.0f);
    set(obj, flags, INITIAL_FLAGS);
}

// The id table leaves out id 999 and objects being removed; the lists keep a pending entry
// for id 999 (never found) and leave out objects being removed.
void join_registries(CpuContext& ctx, u32 obj) {
    id_table_insert(ctx, entry::object_id_table, obj, ROOT_PART);
    gcall<entry::keyed_lists_add>(ctx, entry::object_keyed_lists, obj);
    entry::last_world_object.set(obj);
}

void teardown(CpuContext& ctx, u32 obj) {
    if (const u32 b = own_body(obj)) {
        gcall<entry::sim_handle_destroy>(ctx, b);
        set(obj, body, 0u);
    }
    id_table_remove(ctx, entry::object_id_table, obj, ROOT_PART);
    gcall<entry::keyed_lists_remove>(ctx, entry::object_keyed_lists, obj);
    id_table_remove(ctx, entry::active_object_table, obj, ROOT_PART);
    // While either of the first two flags is set the object is in both global lists.
    if (has(obj, OPEN_TO_B)) global_lists_leave(ctx, obj);
    if (has(obj, OPEN_TO_A)) global_lists_leave(ctx, obj);
}

void destroy_complete(CpuContext& ctx, u32 obj) {
    install_tables(obj, entry::world_object_ctable);
    teardown(ctx, obj);
    gcall<entry::model_object_dtor>(ctx, obj + COMPLETE_MODEL_AT, u32{entry::world_object_model_vtt});
    replicated_base_teardown(ctx, obj + COMPLETE_ROOT_AT);
}

// One of the two flags that put the object into both global lists; `other` is the second.
void switch_listing_flag(CpuContext& ctx, u32 obj, u32 bit, u32 other, bool on) {
    if (has(obj, bit) == on) return;
    put(obj, bit, on);
    if (on) {
        global_lists_enter(ctx, obj);
        active_enter(ctx, obj);
    } else if (!has(obj, other)) {
        global_lists_leave(ctx, obj);
        if (!has(obj, OPEN_TO_C)) active_leave(ctx, obj);
    }
}

void set_open_flags(CpuContext& ctx, u32 obj, bool to_b, bool to_a, bool to_c) {
    switch_listing_flag(ctx, obj, OPEN_TO_B, OPEN_TO_A, to_b);
    switch_listing_flag(ctx, obj, OPEN_TO_A, OPEN_TO_B, to_a);
    if (has(obj, OPEN_TO_C) == to_c) return;
    put(obj, OPEN_TO_C, to_c);
    if (to_c) active_enter(ctx, obj);
    else if (!has(obj, OPEN_TO_A | OPEN_TO_B)) active_leave(ctx, obj);
}

// What both forms of the record's application copy after the model part has taken its share.
void take_common_values(CpuContext& ctx, u32 rec, u32 obj) {
    const u32 bits = get(rec, pose::flags);
    set(obj, team, get(rec, pose::team));
    set(obj, link_id, get(rec, pose::link_a));
    set(obj, sim_flags, get(rec, pose::sim_flags));
    set(obj, item, get(rec, pose::item));
    set(obj, group, get(rec, pose::group));
    set(obj, max_health, get(rec, pose::health_max));
    gcall<entry::world_object_set_open_flags>(ctx, obj, u32{(bits & pose::OPEN_TO_B) != 0}, u32{(bits & pose::OPEN_TO_A) != 0}, u32{(bits & pose::OPEN_TO_C) != 0});
    set(obj, category, get(rec, pose::category));
    const u32 root = root_of(obj);
    const bool on = (get(root, oroot::flags) & oroot::STATE_ON) != 0;
    if (on != ((bits & pose::ACTIVE) != 0)) gcall<entry::object_set_state_bit>(ctx, root, bits & pose::ACTIVE);
    put(obj, GATE_FLAG, (bits & pose::GATE_FLAG) != 0);
}

bool takes_records(CpuContext& ctx, u32 obj) { return obj != 0 && gcall_virtual(ctx, obj, vslot::accepts_state) != 0; }

void apply_state(CpuContext& ctx, u32 rec, u32 obj, u8 mode, float time) {
    if (!takes_records(ctx, obj)) return;
    set(obj, state_time, time);
    GuestFrame frame(ctx, pose::size);
    if (entry::net_session_networked.get() != 0) {
        // The sender sends the health as a share of the maximum.
        for (u32 i = 0; i < pose::size; i += 4) wr32(frame.base() + i, rd32(rec + i));
        rec = frame.base();
        set(rec, pose::health, get(rec, pose::health) * get(rec, pose::health_max));
    }
    gcall<entry::model_object_apply_state>(ctx, model_of(obj), rec, mode, time);
    take_common_values(ctx, rec, obj);
}

void apply_values(CpuContext& ctx, u32 rec, u32 obj, float time) {
    if (!takes_records(ctx, obj)) return;
    set(obj, state_time, time);
    float health = get(rec, pose::health);
    if (entry::net_session_networked.get() != 0) health *= get(rec, pose::health_max);
    gcall_virtual_at(ctx, obj, entry::world_object_apply_health_slot.get(), health, time);
    take_common_values(ctx, rec, obj);
}

void place_effect(CpuContext& ctx, u32 p) {
    gcall<entry::effect_create_along_direction>(ctx, p + 4, u32{entry::vec3_zero}, rd32(p), 0u, DEFAULT_EFFECT_PARAMETER);
}

// Payloads come from other machines: each kind reads its payload only when all of it is there,
// and takes the message either way.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return 0;
    const u16 kind = get(m, netmsg::kind);
    const float time = std::bit_cast<float>(get(m, netmsg::time));
    const u32 p = get(m, netmsg::payload);
    switch (kind) {
    case MSG_STATE_ON:
    case MSG_STATE_OFF:
        set(obj, state_time, time);
        return gcall<entry::model_object_handle_message>(ctx, model_of(obj), m);
    case MSG_HIT_EFFECT:
    case MSG_HIT_EFFECT_B:
        if (netmsg::payload_holds(m, PLACE_SIZE) && !has(obj, OPEN_TO_A | OPEN_TO_B)) place_effect(ctx, p);
        return 1;
    case MSG_PLACE_EFFECT:
        if (netmsg::payload_holds(m, PLACE_SIZE)) place_effect(ctx, p);
        return 1;
    case MSG_POINT_EFFECT:
        if (netmsg::payload_holds(m, POINT_SIZE))
            gcall<entry::effect_spawn_on_object>(ctx, obj, rd32(p), 0u, 0u, DEFAULT_EFFECT_PARAMETER);
        return 1;
    case MSG_KEYED_EFFECT:
        if (netmsg::payload_holds(m, KEYED_SIZE))
            gcall<entry::effect_spawn_on_object>(ctx, obj, rd32(p), rd32(p + 4), u32{rd8(p + 8)}, u32{rd16(p + 10)});
        return 1;
    case MSG_POSE:
        if (!netmsg::payload_holds(m, pose::size)) return 1;
        if (entry::session_sync_flag.get() != 0 && entry::net_host_handler.get() == 0 && (get(p, pose::sim_flags) & SIM_SHOW_ON_SYNC) != 0) {
            set(p, pose::sim_flags, get(p, pose::sim_flags) & ~SIM_SHOW_ON_SYNC);
            put(obj, SHOW_PENDING, true);
        }
        apply_state(ctx, p, obj, 1, time);
        return 1;
    default:
        return gcall<entry::model_object_handle_message>(ctx, model_of(obj), m);
    }
}
}  // namespace

// a0 object, a1 its class's construction table (three words): the virtual bases are built.
GUEST_FUNCTION(world_object_ctor, 0x08ABD6F4) {
    const u32 obj = ctx.a0();
    install_tables(obj, ctx.a1());
    init_fields(obj);
    join_registries(ctx, obj);
}

// a0 the plain class's complete object: the root, the model object, then the own part.
GUEST_ENTRY_RULE(world_object_complete_ctor, call world_object_create 2, call world_object_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_complete_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::replicated_base_ctor>(ctx, obj + COMPLETE_ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + COMPLETE_MODEL_AT, u32{entry::world_object_model_vtt});
    install_tables(obj, entry::world_object_ctable);
    init_fields(obj);
    join_registries(ctx, obj);
}

// a0 object, a1 construction table. The virtual bases stay for the complete destructor.
GUEST_FUNCTION(world_object_dtor, 0x08ABDA90) {
    const u32 obj = ctx.a0();
    install_tables(obj, ctx.a1());
    teardown(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_complete_dtor) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::world_object_complete_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 creation message; v0 the new plain world object's root part.
GUEST_ENTRY_RULE(world_object_create, handed type_id_register4 a1 0x8019 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_create) {
    const u32 m = ctx.a0();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, COMPLETE_SIZE);
    gcall<entry::world_object_complete_ctor>(ctx, obj);
    const u16 type = get(m, netmsg::flags);
    set(root_of(obj), oroot::type_id, type);
    gcall_virtual(ctx, obj, vslot::init_from_message, m, u32{type});
    ctx.v0() = root_of(obj);
}

// a0 object; v0 its definition record: the named one when both names are set, else the
// image's default record.
GUEST_FUNCTION(object_display_text, 0x08ABF6C8) {
    const u32 obj = ctx.a0();
    const u32 it = get(obj, item), gr = get(obj, group);
    ctx.v0() = it != 0 && gr != 0 ? gcall<entry::named_table_lookup>(ctx, gr, it) : u32{entry::world_object_default_definition};
}

// The creation scope around registry B's create functions: before, no world object is the last
// one made; after, the one made meanwhile joins the object manager's update set (or asks to
// join later while its root is not active).
GUEST_FUNCTION_ENTRY_UNKNOWN(net_create_scope_begin) { entry::last_world_object.set(0); }
GUEST_FUNCTION_ENTRY_UNKNOWN(net_create_scope_end) {
    if (const u32 last = entry::last_world_object.get()) {
        const u32 model = model_of(last);
        if (keyed_lists_find(ctx, entry::update_objects, root_id(model, Flavour::shared), true, Flavour::shared) == 0) {
            if ((root_flags(model, Flavour::shared) & oroot::STATE_ON) != 0) gcall<entry::objmgr_update_set_add>(ctx, model);
            else set(model, model_pending_update, get(model, model_pending_update) | 1u);
        }
    }
    entry::last_world_object.set(0);
}

// a0 object. While the damage hold is set a class may take over the whole step.
GUEST_FUNCTION(world_object_update, 0x08ABDE64) {
    const u32 obj = ctx.a0();
    if (entry::draw_override.get() != 0 && gcall_virtual_at(ctx, obj, entry::world_object_override_update_slot.get()) != 0) return;
    gcall<entry::model_object_frame_update>(ctx, model_of(obj));
    if (has(obj, FIRST_UPDATE_DONE)) return;
    if (gcall_virtual_at(ctx, obj, entry::world_object_registers_view_position_slot.get()) != 0) gcall<entry::view_position_record>(ctx, obj);
    put(obj, FIRST_UPDATE_DONE, true);
}

// a0 object. A pending model waits while a session synchronisation runs.
GUEST_FUNCTION(world_object_flush_flag80, 0x08ABDDE4) {
    const u32 obj = ctx.a0();
    if (has(obj, SHOW_PENDING) && entry::session_sync_flag.get() == 0) {
        gcall<entry::model_object_set_fx_listed>(ctx, model_of(obj), 1u);
        put(obj, SHOW_PENDING, false);
    }
    gcall<entry::object_noop>(ctx, root_of(obj));
    gcall_virtual(ctx, obj, vslot::after_flush, 1u);
}

// a0 object.
GUEST_FUNCTION(world_object_activate, 0x08ABE5E0) {
    const u32 obj = ctx.a0();
    gcall<entry::model_object_activate>(ctx, model_of(obj));
    if (has(obj, WAS_ACTIVE) && !in_active_table(obj)) {
        put(obj, WAS_ACTIVE, false);
        id_table_insert(ctx, entry::active_object_table, obj, ROOT_PART);
    }
    if (const u32 b = own_body(obj); b != 0 && has(obj, BODY_REENABLE)) {
        gcall<entry::simbody_set_disabled>(ctx, b, 0u);
        put(obj, BODY_REENABLE, false);
    }
}

// a0 object. What it leaves is remembered for the next activation.
GUEST_FUNCTION(world_object_deactivate, 0x08ABE6AC) {
    const u32 obj = ctx.a0();
    gcall<entry::placed_object_deactivate>(ctx, model_of(obj));
    if (in_active_table(obj)) {
        put(obj, WAS_ACTIVE, true);
        id_table_remove(ctx, entry::active_object_table, obj, ROOT_PART);
    }
    if (const u32 b = own_body(obj)) {
        put(obj, BODY_REENABLE, gcall<entry::simbody_is_disabled>(ctx, b) == 0);
        gcall<entry::simbody_set_disabled>(ctx, b, 1u);
    }
    set(obj, deactivated_at, entry::game_time.get());
}

// a0 record, a1 object, a2 pose mode, f12 time stamp.
GUEST_FUNCTION(world_object_apply_state, 0x08AC26F8) { apply_state(ctx, ctx.a0(), ctx.a1(), (u8)ctx.a2(), ctx.getf(12)); }
// a0 record, a1 object, f12 time stamp: the same without the pose.
GUEST_FUNCTION(world_object_apply_values, 0x08AC286C) { apply_values(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }
// a0 object, a1..a3 the bytes for classes B, A and C.
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_set_open_flags) {
    set_open_flags(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0, (ctx.a2() & 0xFFu) != 0, (ctx.a3() & 0xFFu) != 0);
}

// a0 object, a1 message; v0 1 when taken.
GUEST_FUNCTION(world_object_handle_message, 0x08ABDF00) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// The small operations of the class's table.
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_clear_bit1) { wr32(ctx.a2() + 8, rd32(ctx.a2() + 8) & ~2u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_state_before) { ctx.v0() = get(ctx.a0(), state_time) < ctx.getf(12) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_nop) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_register_commands) {}

// The world objects' keyed lists: add, find by id and remove, each under the object lists' lock.
// a0 lists, a1 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_lists_add) { keyed_lists_insert(ctx, ctx.a0(), ctx.a1(), ROOT_PART); }
// a0 lists, a1 id, a2 byte (non-zero: pass over objects on their way out); v0 the match, 0 if none.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_lists_find_2) { ctx.v0() = keyed_lists_find(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, ROOT_PART); }
// a0 lists, a1 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_lists_remove) { keyed_lists_erase(ctx, ctx.a0(), ctx.a1(), ROOT_PART); }

// The file's statics: its colours, the world objects' id table and lists and the active table.
// At exit both tables give back their nodes and buckets.
GUEST_STATIC_INIT(world_object_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::active_object_table);
        id_table_destroy(ctx, entry::object_id_table);
        return;
    }
    store_scaled_colours(entry::world_object_colours, entry::world_object_colour_scale);
    id_table_init(ctx, entry::object_id_table, TABLE_EXPONENT);
    set(entry::object_keyed_lists, klists::walks, 0u);
    set(entry::object_keyed_lists, klists::pending, 0u);
    set(entry::object_keyed_lists, klists::groups, 0u);
    id_table_init(ctx, entry::active_object_table, TABLE_EXPONENT);
}
