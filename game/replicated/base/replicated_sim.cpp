// The logic-side root of the networked classes: construction into the logic-side id table, the
// destructors (which leave a shared body to be destroyed once, by this side), the frame step,
// the messages it answers itself, and the file's statics that build and take down the table.
#include "game/engine/engine.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/simulation/entries.h"

namespace {
// Slots of the class's own table. The use operation and the body creation sit where their
// callers elsewhere reach them; the reaction to message 112 sits at a slot the image's table
// gives (`replicated_sim_request_slot`).
constexpr VOff VT_USE = 0x08_vb, VT_CREATE_BODY = 0x68_vb;
// The world object's body word, which a destructor clears when it holds this object's body.
constexpr Field<u32, 40> world_body;

constexpr u16 MSG_BODY_OFF = 27, MSG_BODY_BACK = 28, MSG_IGNORED = 63, MSG_REQUEST = 112, MSG_USE = 0x8001, MSG_OPEN_TO = 0x8019,
              MSG_NO_DAMAGE = 0x8037, MSG_GATE_FLAG = 0x803d, MSG_RELAY = 0x80a5, MSG_USE_REQUEST = 0x80bd;
// The payload sizes read: a use payload is the 32-byte record every sender lays out; the flag
// messages read one byte each.
constexpr u32 USE_PAYLOAD_SIZE = 32, OPEN_TO_SIZE = 2, GATE_FLAG_SIZE = 1;
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets

void set_flag(u32 obj, u8 bit, bool on) {
    const u8 f = get(obj, rsim::flags);
    set(obj, rsim::flags, static_cast<u8>(on ? f | bit : f & ~bit));
}
bool has_flag(u32 obj, u8 bit) { return (get(obj, rsim::flags) & bit) != 0; }

void install_tables(u32 obj, u32 ctab) {
    set(obj, rsim::vtable, rd32(ctab + 4 * rsim::CTAB_OWN));
    set(rsim_sim_part(obj), simo::vtable, rd32(ctab + 4 * rsim::CTAB_SIM));
    set(rsim_object_part(obj), oroot::vtable, rd32(ctab + 4 * rsim::CTAB_OBJECT));
}

// What every destructor does once its tables are back: a world object of the same id that
// reports this object's body lets go of it, then the object leaves the table.
void teardown(CpuContext& ctx, u32 obj) {
    const u32 id = get(rsim_object_part(obj), oroot::id);
    if (id != OBJECT_ID_NONE) {
        const u32 world = id_table_find(entry::object_id_table, id, false, Flavour::id_vbase);
        const u32 own = get(rsim_sim_part(obj), simo::handle);
        if (world != 0 && gcall<entry::world_object_body_handle>(ctx, world) == own) set(world, world_body, 0u);
    }
    id_table_remove(ctx, entry::replicated_objects_by_id, obj, rsim::TABLE_FLAVOUR);
}

// The complete forms store the class's own tables first (the image's, so a run where no rule
// found them stops here with the named fatal).
void destroy_complete(CpuContext& ctx, u32 obj) {
    install_tables(obj, entry::replicated_sim_ctable);
    teardown(ctx, obj);
    const u32 sim = rsim_sim_part(obj), root = rsim_object_part(obj);
    sim_object_teardown(ctx, sim);
    gcall<entry::object_dtor>(ctx, root);
}

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return 0;
    const u32 sim = rsim_sim_part(obj);
    const u32 p = get(m, netmsg::payload);
    switch (get(m, netmsg::kind)) {
    case MSG_BODY_OFF: {
        gcall<entry::sim_object_handle_message>(ctx, sim, m);
        const u32 h = get(sim, simo::handle);
        set_flag(obj, rsim::BODY_WAS_ENABLED, h != 0 && gcall<entry::simbody_is_disabled>(ctx, h) == 0);
        gcall<entry::sim_object_set_bit2>(ctx, sim, 1u);
        return 1;
    }
    case MSG_BODY_BACK:
        gcall<entry::sim_object_handle_message>(ctx, sim, m);
        if (has_flag(obj, rsim::BODY_WAS_ENABLED)) gcall<entry::sim_object_set_bit2>(ctx, sim, 0u);
        return 1;
    case MSG_IGNORED: return 1;
    case MSG_REQUEST: gcall_virtual_at(ctx, obj, entry::replicated_sim_request_slot.get(), get(m, netmsg::id), 0u); return 1;
    case MSG_USE:
        if (netmsg::payload_holds(m, USE_PAYLOAD_SIZE)) gcall_virtual(ctx, obj, VT_USE, p);
        return 1;
    case MSG_OPEN_TO:
        if (netmsg::payload_holds(m, OPEN_TO_SIZE)) {
            set_flag(obj, rsim::OPEN_TO_B, (rd8(p) & 1u) != 0);
            set_flag(obj, rsim::OPEN_TO_A, (rd8(p + 1) & 1u) != 0);
        }
        return 1;
    case MSG_NO_DAMAGE: set(sim, simo::state, get(sim, simo::state) & ~simo::STATE_MESSAGE); return 1;
    case MSG_GATE_FLAG:
        if (netmsg::payload_holds(m, GATE_FLAG_SIZE)) set_flag(obj, rsim::GATE_FLAG, (rd8(p) & 1u) != 0);
        return 1;
    case MSG_RELAY:
        gcall<entry::netmsg_clone_send>(ctx, m, netmsg::ROUTE_OBJECTS, get(rsim_object_part(obj), oroot::id), 0u);
        return 1;
    case MSG_USE_REQUEST:
        if (netmsg::payload_holds(m, USE_PAYLOAD_SIZE) && gcall<entry::use_request_valid>(ctx, obj, p) != 0)
            gcall_virtual(ctx, obj, VT_USE, p);
        return 1;
    default: return gcall<entry::sim_object_handle_message>(ctx, sim, m);
    }
}
}  // namespace

// a0 object, a1 construction table {own table, simulation part's, game object's} (a2, the id
// the callers pass as 999, is not read). The virtual bases are built already; the object joins
// the table unless its id is held there or it is being removed.
GUEST_FUNCTION(replicated_sim_ctor, 0x08AC08DC) {
    const u32 obj = ctx.a0();
    install_tables(obj, ctx.a1());
    set(obj, rsim::fire_links_on_death, u8{1});
    set(obj, rsim::team, rsim::TEAM_NONE);
    set(obj, rsim::flags, rsim::GATE_FLAG);
    set(obj, rsim::item, 0u);
    set(obj, rsim::group, 0u);
    set(obj, rsim::category, 0u);
    set(obj, rsim::link_a, OBJECT_ID_NONE);
    set(obj, rsim::link_b, OBJECT_ID_NONE);
    set(obj, rsim::pose_sent, u8{0});
    id_table_insert(ctx, entry::replicated_objects_by_id, obj, rsim::TABLE_FLAVOUR);
}

// a0 object, a1 construction table: the base-object destructor of the derived classes.
GUEST_FUNCTION(replicated_sim_dtor_base, 0x08AC0A80) {
    const u32 obj = ctx.a0();
    install_tables(obj, ctx.a1());
    teardown(ctx, obj);
}

// a0 object: the complete-object destructor, then (deleting form) the storage goes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_dtor) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::replicated_sim_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object: the simulation part's step, then a body when there is none yet.
GUEST_FUNCTION(replicated_update_base, 0x08AC0D0C) {
    const u32 obj = ctx.a0(), sim = rsim_sim_part(obj);
    gcall<entry::sim_object_update>(ctx, sim);
    if (get(sim, simo::handle) == 0) gcall_virtual(ctx, obj, VT_CREATE_BODY);
}

// a0 object, a1 message or 0; v0 1 when taken. Payloads come from other machines: a case reads
// one only when it is there and long enough, and takes the message either way.
GUEST_FUNCTION(object_handle_message, 0x08AC0D68) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// a0 object; v0 its category code.
GUEST_FUNCTION(replicated_sim_category, 0x08AC2408) { ctx.v0() = get(ctx.a0(), rsim::category); }

// The file's statics: its colours and the logic-side id table of 32 buckets, whose nodes and
// bucket array go back at exit.
GUEST_STATIC_INIT(replicated_sim_file_statics) {
    const u32 table = entry::replicated_objects_by_id;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(entry::replicated_sim_colours, entry::replicated_sim_colour_scale);
    id_table_init(ctx, table, TABLE_EXPONENT);
}
