// The physics item (type 0x8011, registry A): a networked object with a body of its own that
// the simulation moves. Its two constructors and the destructors, the table of live items, the
// rest check, the messages it answers, the link to the entity holding it, the saved form, the
// state message (with the network's position limits), the removal of items on request, and the
// file's statics with the registry-A record.
#include <cmath>

#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/rules/entries.h"
#include "game/flow/level/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace pitem;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u16 MSG_STATE = 108, MSG_REMOVE = 0x8046, MSG_DETONATE = 0x808B;
constexpr u32 VERSION = 0;
// The simulation part's position query.
constexpr VOff VT_SIM_POSITION = 0x14_vb;
constexpr VOff VT_NOTIFY_ALL = 0x98_vb;
// Items mark their bodies' short ids with the high bit. Their bodies are of category 8, and the
// mask lets them meet only bodies with a category bit other than 0x2 and 0x8 (never another item).
constexpr u32 BODY_ID_ITEM_BIT = 0x8000;
constexpr u32 BODY_CATEGORY = 8, BODY_MASK = 0xFFFFFFF5u;

// The five image floats a constructor starts the item with.
struct StartValues {
    float proximity, arm_time, life, body_a, body_b;
};
StartValues base_values() {
    return {entry::item_base_proximity.get(), entry::item_base_arm_time.get(), entry::item_base_life.get(),
            entry::item_base_body_a.get(), entry::item_base_body_b.get()};
}
StartValues complete_values() {
    return {entry::item_proximity_start.get(), entry::item_arm_time_start.get(), entry::item_life_start.get(),
            entry::item_body_a_start.get(), entry::item_body_b_start.get()};
}

u32 body_of(u32 item) { return get(item_sim_part(item), simo::handle); }

void copy_vec(u32 to, u32 from) {
    for (u32 i = 0; i < 3; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

void install_tables(u32 item, u32 ctab) {
    set(item, rsim::vtable, rd32(ctab + 4 * rsim::CTAB_OWN));
    set(item_sim_part(item), simo::vtable, rd32(ctab + 4 * rsim::CTAB_SIM));
    set(item_object_part(item), oroot::vtable, rd32(ctab + 4 * rsim::CTAB_OBJECT));
    set(item_body_part(item), rot::vtable, rd32(ctab + 4 * CTAB_BODY));
}

void init_fields(u32 item, u32 def, u32 kind_hash, const StartValues& v) {
    for (const u32 at : {PREV_POSITION, VELOCITY, PREV_VELOCITY, ACCELERATION, SPIN}) copy_vec(item + at, entry::vec3_zero);
    set(item, definition, def);
    set(item, kind, kind_hash);
    set(item, holder, OBJECT_ID_NONE);
    set(item, blast_radius, 0.0f);
    set(item, proximity_radius, v.proximity);
    set(item, owner_team, NO_TEAM);
    set(item, damage_other, 0.0f);
    set(item, damage_soldier, 0.0f);
    set(item, ground_probe, 0.0f);
    set(item, child_definition, 0u);
    set(item, child_speed, 0.0f);
    set(item, child_outward, 0.0f);
    set(item, child_ring_radius, 0.0f);
    set(item, child_count, 0u);
    set(item, age, 0.0f);
    set(item, lifetime, 0.0f);
    set(item, spin_magnitude, 0.0f);
    set(item, tag, 0u);
    set(item, arm_time, v.arm_time);
    set(item, owner_player, OBJECT_ID_NONE);
    set(item, launch_speed, 0.0f);
    set(item, surface_state, SURFACE_UNCHECKED);
    set(item, pose_record, 0u);
    set(item, flags, 0u);
}

void configure_body(CpuContext& ctx, u32 item, u32 body) {
    gcall<entry::simbody_set_id16>(ctx, body, gcall<entry::simbody_get_u16_324>(ctx, body) | BODY_ID_ITEM_BIT);
    gcall<entry::simbody_set_flag23>(ctx, body, 0u);
    gcall<entry::simbody_set_flag22>(ctx, body, 0u);
    gcall<entry::simbody_set_flag14>(ctx, body, 1u);
    gcall<entry::simbody_set_word364>(ctx, body, item_id(item));
    gcall<entry::simbody_set_flag15>(ctx, body, 1u);
    gcall<entry::simbody_set_word392>(ctx, body, BODY_CATEGORY);
    gcall<entry::simbody_set_word396>(ctx, body, BODY_MASK);
    gcall<entry::simbody_set_flag8>(ctx, body, 1u);
    gcall<entry::sim_object_shape_update>(ctx, item_sim_part(item));
}

// What both constructors do once the shared parts stand.
void build_own(CpuContext& ctx, u32 item, u32 ctab, u32 def, u32 kind_hash, const StartValues& v) {
    gcall<entry::replicated_sim_ctor>(ctx, item, ctab, OBJECT_ID_NONE);
    install_tables(item, ctab);
    init_fields(item, def, kind_hash, v);
    const u32 sim = item_sim_part(item);
    set(item_object_part(item), oroot::type_id, TYPE_ID);
    set(sim, simo::state, get(sim, simo::state) | simo::STATE_MESSAGE);
    if (const u32 body = body_of(item)) configure_body(ctx, item, body);
    set(sim, simo::flags, get(sim, simo::flags) | simo::OLD_STATE);
    gcall<entry::object_float40_set>(ctx, sim, v.life);
    if (const u32 body = body_of(item)) {
        gcall<entry::simbody_set_float256_clamped>(ctx, body, v.body_a);
        gcall<entry::simbody_set_float260_clamped>(ctx, body, v.body_b);
    }
    id_table_insert(ctx, entry::threat_table, item, rsim::TABLE_FLAVOUR);
}

void build_complete(CpuContext& ctx, u32 item, u32 def, u32 kind_hash, u32 id) {
    gcall<entry::object_base_ctor>(ctx, item + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, item + SIM_AT, u32{entry::item_sim_ctable}, 0xFFFFFFFFu);
    gcall<entry::rotating_object_ctor>(ctx, item + BODY_AT, u32{entry::item_body_ctable});
    build_own(ctx, item, entry::item_ctable, def, kind_hash, complete_values());
}

void holder_link_set(CpuContext& ctx, u32 item, u32 value) {
    const u32 entity = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(item, holder), 1u);
    if (entity != 0) gcall<entry::entity_held_item_set>(ctx, entity, value);
}

void pose_record_free(CpuContext& ctx, u32 item) {
    if (const u32 p = get(item, pose_record)) gcall<entry::mem_free>(ctx, p);
    set(item, pose_record, 0u);
}

void unbuild_own(CpuContext& ctx, u32 item, u32 ctab) {
    install_tables(item, ctab);
    if ((get(item, flags) & HELD) != 0 && get(item, holder) != OBJECT_ID_NONE) holder_link_set(ctx, item, OBJECT_ID_NONE);
    gcall<entry::item_pose_record_free>(ctx, item);
    id_table_remove(ctx, entry::threat_table, item, rsim::TABLE_FLAVOUR);
    gcall<entry::replicated_sim_dtor_base>(ctx, item, ctab);
}

void destroy_complete(CpuContext& ctx, u32 item) {
    const u32 sim = item_sim_part(item), root = item_object_part(item);
    unbuild_own(ctx, item, entry::item_ctable);
    gcall<entry::sim_object_dtor>(ctx, sim, u32{entry::item_sim_ctable});
    gcall<entry::object_dtor>(ctx, root);
}

void rest_check(CpuContext& ctx, u32 item) {
    const u32 body = body_of(item);
    if ((get(item, flags) & CONTACT_TRIGGER) != 0 || body == 0) return;
    gcall<entry::simbody_set_velocity>(ctx, body, u32{entry::vec3_zero});
    if (gcall<entry::simbody_get_word368>(ctx, body) != 0) return;
    if (gcall<entry::simbody_test_flag25>(ctx, body) != 0) {
        const u32 v = gcall<entry::simbody_get_velocity>(ctx, body);
        float s = 0.0f;
        for (u32 i = 0; i < 3; ++i) s += rdf(v + 4 * i) * rdf(v + 4 * i);
        if (s < entry::item_rest_speed_sq.get() && (get(item, flags) & AT_REST) == 0) {
            const u32 sim = item_sim_part(item);
            gcall<entry::sim_object_set_flags>(ctx, sim, get(sim, simo::flags) | simo::BODY_OFF);
            gcall<entry::simbody_set_disabled>(ctx, body, 1u);
            set(item, flags, get(item, flags) | AT_REST);
        }
    }
    if ((get(item, flags) & STICKY) != 0) gcall<entry::simbody_set_motion_type>(ctx, body, MOTION_STUCK);
}

u32 handle_message(CpuContext& ctx, u32 item, u32 m) {
    const u16 k = m != 0 ? get(m, netmsg::kind) : u16{0};
    if (m != 0 && k == MSG_REMOVE) {
        gcall<entry::object_msg2_apply_and_post>(ctx, item_object_part(item));
        return 1;
    }
    if (m != 0 && k == MSG_DETONATE) {
        gcall<entry::item_detonate>(ctx, item, OBJECT_ID_NONE);
        return 1;
    }
    return gcall<entry::object_handle_message>(ctx, item, m);
}

void write(CpuContext& ctx, u32 item, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::body_part_write>(ctx, item_body_part(item), s);
    gcall<entry::object_write_state>(ctx, item, s);
}

// Every version reads alike: the word is read and passed over.
void read(CpuContext& ctx, u32 item, u32 s) {
    stream_word(ctx, s);
    gcall<entry::body_part_read>(ctx, item_body_part(item), s);
    gcall<entry::object_read_state>(ctx, item, s);
}

// On the server an item beyond what the network can carry is set off instead of sent: the
// limits are the network layer's position ranges per axis, tested y, x, z, and a coordinate at
// the limit itself still goes out.
bool beyond_limits(CpuContext& ctx, u32 item) {
    const u32 p = gcall_virtual(ctx, item_sim_part(item), VT_SIM_POSITION);
    // Each coordinate is read before its axis limit is asked for.
    const float y = std::fabs(rdf(p + 4));
    if (y > gcall_f<entry::net_quant_scale1>(ctx)) return true;
    const float x = std::fabs(rdf(p));
    if (x > gcall_f<entry::net_quant_scale0>(ctx)) return true;
    const float z = std::fabs(rdf(p + 8));
    return z > gcall_f<entry::net_quant_scale2>(ctx);
}

void send_state(CpuContext& ctx, u32 item) {
    if (entry::net_is_host.get() != 0 && beyond_limits(ctx, item)) {
        gcall<entry::item_detonate>(ctx, item, OBJECT_ID_NONE);
        return;
    }
    const u32 root = item_object_part(item);
    const u16 type = get(root, oroot::type_id);
    object_message_send(ctx, MSG_STATE, itemstate::size, u32{type}, root, netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        gcall<entry::item_state_write>(ctx, p, item);
        set(p, itemstate::type_id, type);
        set(p, itemstate::definition, get(item, definition));
    });
}

void release(CpuContext& ctx, u32 item, u32 id) {
    const u32 h = get(item, holder);
    if ((get(item, flags) & HELD) == 0 || h == OBJECT_ID_NONE || h != id) return;
    holder_link_set(ctx, item, OBJECT_ID_NONE);
    set(item, holder, OBJECT_ID_NONE);
}

// Under the table's walk counter, so a removal meanwhile only marks its node.
void remove_matching(CpuContext& ctx) {
    IdTableWalk walk(ctx, entry::threat_table, entry::id_table_iter_next_c61c);
    for (u32 item = walk.next(); item != 0; item = walk.next())
        if (gcall_virtual_at(ctx, item, entry::item_removal_wanted_slot.get()) != 0) gcall<entry::object_msg2_apply_and_post>(ctx, item_object_part(item));
}
}  // namespace

// a0 storage (388 bytes), a1 definition hash, a2 kind hash, a3 id (999: a new one): the complete
// item, in the live items' table unless its id is held there or it is on its way out.
GUEST_FUNCTION(item_ctor, 0x08AB07A8) { build_complete(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

// a0 item, a1 construction table {own, simulation part, game object, rotating part}, a2
// definition hash, a3 kind hash: the derived classes' constructor of this part, run once they
// have built the shared parts.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_base_ctor) { build_own(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), base_values()); }

// a0 item, a1 construction table: the derived classes' destructor of this part.
GUEST_FUNCTION(item_dtor_body, 0x08AB0A7C) { unbuild_own(ctx, ctx.a0(), ctx.a1()); }

// a0 item: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION(item_dtor, 0x08AB0B30) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION(item_delete, 0x08AB0C18) {
    const u32 item = ctx.a0();
    destroy_complete(ctx, item);
    gcall<entry::cxx_operator_delete>(ctx, item);
}

// The record of the item's body part is written and read by that part's own routines: the
// call before the replicated part's, which ends the record (the version word before them may
// be written in place, so they are counted from the end).
GUEST_ENTRY_RULE(body_part_write, call item_write -2)
GUEST_ENTRY_RULE(body_part_read, call item_read -2)
// a0 item, a1 stream.
GUEST_FUNCTION(item_write, 0x08AB0D08) { write(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(item_read, 0x08AB0D88) { read(ctx, ctx.a0(), ctx.a1()); }

// a0 item: its state record to every machine.
GUEST_FUNCTION(item_send_state, 0x08AB0E00) { send_state(ctx, ctx.a0()); }

// a0 item: a slow body without contacts is switched off once; a sticking item's body is held.
GUEST_FUNCTION(item_rest_check, 0x08AB21E8) { rest_check(ctx, ctx.a0()); }

// a0 item, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION(item_handle_message, 0x08AB241C) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// a0 item.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_pose_record_free) { pose_record_free(ctx, ctx.a0()); }

// a0 item, a1 value: the holder's word naming the item it holds, when the holder is there.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_holder_link_set) { holder_link_set(ctx, ctx.a0(), ctx.a1()); }

// a0 item, a1 entity id: the hold ends when that entity holds the item (the held flag stays).
GUEST_FUNCTION_ENTRY_UNKNOWN(item_release) { release(ctx, ctx.a0(), ctx.a1()); }

// Every live item that wants to go is switched off everywhere.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_remove_matching) { remove_matching(ctx); }

// Slot +152 of every live item's class table runs on the item (items on their way out are
// passed over), under the table's walk counter; nothing is answered.
GUEST_FUNCTION_DIRECT(physics_objects_notify_all) {
    IdTableWalk walk(ctx, entry::threat_table, entry::id_table_iter_next_c61c);
    for (u32 item = walk.next(); item != 0; item = walk.next()) gcall_virtual(ctx, item, VT_NOTIFY_ALL);
}

// The file's statics: the registry-A record of type 0x8011 (no create function: only the item
// spawn makes items) and the live items' table of 4 buckets, whose nodes and buckets go back at
// exit.
GUEST_STATIC_INIT(item_statics) {
    const u32 table = entry::threat_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    gcall<entry::type_id_register3>(ctx, u32{entry::item_type_record}, u32{TYPE_ID}, u32{entry::item_datum}, 0u,
                                    guest_entry_address(entry::item_state_schema_build));
    id_table_init(ctx, table, TABLE_EXPONENT);
}
