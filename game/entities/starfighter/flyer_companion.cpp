// The starfighter's companion: its construction on the vehicle companion base with a logic
// node of its own, its two destructors, the messages it takes, activation through the node, the
// per-frame countdown, its stream record (version 3), its class properties, the anchor it keeps,
// and the file's statics with table K, which lists every live companion of this class.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/players/entries.h"
#include "game/sides/entries.h"
#include "game/entities/starfighter/flyer_companion.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/sides/objects/entries.h"
#include "runtime/core/log.h"

using namespace flyer_companion;

namespace {
constexpr u32 TABLE_EXPONENT = 2;
constexpr u32 NO_SHAPE = 0xFFFFFFFFu;
// Sub-tables of the class's table of tables: the vehicle companion base's and the simulation part's.
constexpr u32 VTT_BASE = 4, VTT_SIM = 0x30;
// How the companion's object is addressed when it sends the expiry notice.
constexpr u32 SEND_ROUTE = 2;

u32 own_id(u32 c) { return get(object_of(c), oroot::id); }

void reset_anchor(u32 c) {
    set(c, anchor_flags, get(c, anchor_flags) & ~ANCHOR_OWN);
    for (u32 i = 0; i < 3; ++i) wr32(c + anchor + 4 * i, rd32(entry::vec3_zero + 4 * i));
}

void store_tables(u32 c) {
    set(c, companion::vtable, u32{entry::flyer_companion_vtable});
    wr32(c + SIM_AT, entry::flyer_companion_sim_vtable);
    wr32(c + OBJECT_AT, entry::flyer_companion_object_vtable);
}

void set_bit(u32 c, Field<u32, 296> f, u32 bit, bool on) { set(c, f, on ? get(c, f) | bit : get(c, f) & ~bit); }
void set_bit(u32 c, Field<u32, 192> f, u32 bit, bool on) { set(c, f, on ? get(c, f) | bit : get(c, f) & ~bit); }

// Everything both destructor forms do: the node is told it goes and deleted, the companion
// leaves table K, then the parts come down in reverse order.
void destroy(CpuContext& ctx, u32 c) {
    store_tables(c);
    if (const u32 n = get(c, node)) {
        gcall_virtual(ctx, n, NODE_LEAVE);
        gcall_virtual(ctx, n, NODE_DELETE);
        set(c, node, 0u);
    }
    gcall<entry::id_table_remove_k>(ctx, u32{entry::flyer_companions_by_id}, c);
    gcall<entry::companion_vehicle_dtor>(ctx, c, entry::flyer_companion_vtt + VTT_BASE);
    gcall<entry::sim_object_dtor>(ctx, c + SIM_AT, entry::flyer_companion_vtt + VTT_SIM);
    gcall<entry::object_dtor>(ctx, c + OBJECT_AT);
}

// The value word of a class property, or nothing when the table lacks it.
bool property_word(CpuContext& ctx, u32 table, u32 hash, u32& out) {
    GuestFrame frame(ctx, 16);
    const u32 rec = frame.at(0);
    if (gcall<entry::table_find>(ctx, table, hash, rec) == 0) return false;
    out = rd32(rec + 4);
    return true;
}
}  // namespace

// ---- Table K ------------------------------------------------------------------------------------
// a0 table, a1 companion: listed unless its id is there already or it is being removed.
GUEST_FUNCTION_DIRECT(id_table_add_k) { id_instance::insert<Flavour::id_vbase>(ctx); }
// a0 table, a1 companion: its node goes (only marked while the table is walked).
GUEST_FUNCTION_DIRECT(id_table_remove_k) { id_instance::remove<Flavour::id_vbase>(ctx); }
// a0 table, a1 size exponent.
GUEST_FUNCTION_DIRECT(id_table_init_k) { id_instance::init(ctx); }

// ---- Construction and destruction ---------------------------------------------------------------
// a0 an 836-byte block, a1 the id its game-object part starts with (999: a new one).
GUEST_FUNCTION(flyer_companion_init, 0x08A4E250) {
    const u32 c = ctx.a0(), id = ctx.a1();
    gcall<entry::object_base_ctor>(ctx, c + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, c + SIM_AT, entry::flyer_companion_vtt + VTT_SIM, NO_SHAPE);
    gcall<entry::companion_vehicle_init>(ctx, c, entry::flyer_companion_vtt + VTT_BASE, NONE);
    store_tables(c);
    set(c, owner_class, 0u);
    set(c, countdown, 0.0f);
    set(c, anchor_flags, 0u);
    reset_anchor(c);
    set(c, backlink_id, NONE);
    set(object_of(c), oroot::type_id, u16{TYPE_ID});
    set(object_of(c), oroot::ref_category, CLASS_WORD);
    set(c, place_flags, get(c, place_flags) & ~(1u << 2));
    const u32 n = gcall<entry::cxx_operator_new>(ctx, NODE_SIZE);
    gcall<entry::flyer_receiver_ctor>(ctx, n, c);
    set(c, node, n);
    gcall<entry::id_table_add_k>(ctx, u32{entry::flyer_companions_by_id}, c);
}

// a0 the id a new companion starts with (999: a new one); v0 the companion, 0 without memory.
GUEST_FUNCTION(flyer_companion_create, 0x08BDBE34) {
    const u32 id = ctx.a0();
    const u32 c = gcall<entry::cxx_operator_new>(ctx, size);
    if (c != 0) gcall<entry::flyer_companion_init>(ctx, c, id);
    ctx.v0() = c;
}

// a0 companion: torn down in place. The later label sits after the node's release, where
// nothing says which register holds the companion.
GUEST_REGION(flyer_companion_dtor, 0x08A4E358, 0x08A4E3A8) {
    using L = flyer_companion_dtor_label;
    switch (const L at = GUEST_LABEL(flyer_companion_dtor)) {
    case L::at_08A4E358:
        destroy(ctx, ctx.a0());
        break;
    case L::at_08A4E3A8:
        label_fatal(ctx, at);
    }
}

// a0 companion: torn down, then its block goes back.
GUEST_REGION(flyer_companion_delete, 0x08A4E434, 0x08A4E484) {
    using L = flyer_companion_delete_label;
    switch (const L at = GUEST_LABEL(flyer_companion_delete)) {
    case L::at_08A4E434: {
        const u32 c = ctx.a0();
        destroy(ctx, c);
        gcall<entry::cxx_operator_delete>(ctx, c);
        break;
    }
    case L::at_08A4E484:
        label_fatal(ctx, at);
    }
}

// ---- Messages and activation --------------------------------------------------------------------
// a0 companion, a1 message; v0 1 when handled here, else what the base handler answers. The two
// later labels are the returns, with v0 set.
GUEST_REGION(flyer_companion_handle_message, 0x08A4E518, 0x08A4E564, 0x08A4E568) {
    using L = flyer_companion_handle_message_label;
    switch (GUEST_LABEL(flyer_companion_handle_message)) {
    case L::at_08A4E518:
        break;
    case L::at_08A4E564:
    case L::at_08A4E568:
        return;
    }
    const u32 c = ctx.a0(), m = ctx.a1();
    switch (get(m, netmsg::kind)) {
    case MSG_RESET:
        gcall_virtual(ctx, c, VT_RESET, 0u, NONE);
        ctx.v0() = 1;
        return;
    case MSG_EXPIRED:
        ctx.v0() = 1;
        return;
    case MSG_NODE:
        // Without a node the message is taken and dropped.
        if (const u32 n = get(c, node)) {
            if (get(c, member_id) != NONE) gcall<entry::formation_group_remove_member>(ctx, get(c, member_id), own_id(c));
            gcall<entry::msg_receiver_post>(ctx, n, m);
        }
        ctx.v0() = 1;
        return;
    default:
        ctx.v0() = gcall<entry::companion_handle_message>(ctx, c, m);
    }
}

// a0 companion, a1 mode (0 or 1; any other does nothing), a2 the argument of mode 1. Only the
// first activation reaches the node. The inner labels come with registers nothing describes.
GUEST_REGION(flyer_companion_activate, 0x08A4E5E8, 0x08A4E614, 0x08A4E69C) {
    using L = flyer_companion_activate_label;
    switch (const L at = GUEST_LABEL(flyer_companion_activate)) {
    case L::at_08A4E5E8:
        break;
    case L::at_08A4E614:
    case L::at_08A4E69C:
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0(), mode = ctx.a1(), arg = ctx.a2();
    if (mode > 1) return;
    gcall_virtual(ctx, c, VT_MOTION, 1u);
    set(c, place_flags, get(c, place_flags) & ~PLACE_LOW);
    const u32 n = get(c, node);
    if ((get(c, state) & ACTIVATED) != 0 || n == 0) return;
    set_bit(c, run_flags, NODE_ACTIVE, true);
    gcall_virtual(ctx, n, NODE_BEGIN);
    if (mode == 0)
        gcall_virtual(ctx, n, NODE_START_A);
    else
        gcall_virtual(ctx, n, NODE_START_B, arg, 0u, u32{entry::flyer_companion_reset_cb.addr});
    set_bit(c, state, ACTIVATED, true);
}

// a0 companion.
GUEST_FUNCTION(flyer_companion_deactivate, 0x08A4E710) {
    const u32 c = ctx.a0();
    gcall_virtual(ctx, c, VT_SLOT140, 0u);
    set_bit(c, run_flags, NODE_ACTIVE, false);
    gcall_virtual(ctx, c, VT_MOTION, 3u);
}

// ---- Per-frame update and set-up ----------------------------------------------------------------
// a0 companion: the base's steps, then the countdown. Only the frame that takes it to zero or
// below sends the expiry notice. The inner labels of the countdown are fatal: nothing says which
// registers carry the companion there.
GUEST_REGION(flyer_companion_update, 0x08A4E760, 0x08A4E7CC, 0x08A4E808, 0x08A4E878) {
    using L = flyer_companion_update_label;
    switch (const L at = GUEST_LABEL(flyer_companion_update)) {
    case L::at_08A4E760:
        break;
    case L::at_08A4E7CC:
    case L::at_08A4E808:
    case L::at_08A4E878:
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    gcall<entry::companion_vehicle_update>(ctx, c);
    gcall_virtual(ctx, c, VT_SLOT284);
    gcall<entry::companion_vehicle_team_flag_update>(ctx, c);
    gcall<entry::companion_vehicle_region_flag_update_a>(ctx, c);
    gcall<entry::companion_vehicle_region_flag_update_b>(ctx, c);
    if (get(sim_of(c), sim_health) > 0.0f) gcall<entry::companion_vehicle_play_area_check>(ctx, c);
    const float left = get(c, countdown);
    if (!(left > 0.0f)) return;
    const float now = left - entry::game_delta.get();
    set(c, countdown, now);
    if (now > 0.0f) return;
    if (const u32 m = object_message_take(ctx, MSG_EXPIRED, 0u, 0u, 0u)) {
        gcall_virtual(ctx, c, VT_PREPARE_MESSAGE, m);
        gcall<entry::object_send_message>(ctx, object_of(c), m, SEND_ROUTE);
    }
    if ((get(c, anchor_flags) & ANCHOR_EXPIRY_FLAG8) != 0) gcall<entry::companion_state_flag8_update>(ctx, c, NONE);
    set_bit(c, run_flags, NODE_ACTIVE, false);
}

// a0 companion.
GUEST_FUNCTION(flyer_companion_setup, 0x08A4E9FC) { gcall<entry::companion_vehicle_setup>(ctx, ctx.a0()); }

// ---- Stream record ------------------------------------------------------------------------------
// a0 companion, a1 stream: version 3, the base's record, then the saved bit of +296.
GUEST_FUNCTION(flyer_companion_write, 0x08A4EA18) {
    const u32 c = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::companion_write_a>(ctx, c, s);
    gcall<entry::stream_write_u32>(ctx, s, (get(c, run_flags) & SAVED_BIT) != 0 ? 1u : 0u);
}

// a0 companion, a1 stream. Every older version is read; a newer one is logged and only what
// version 3 holds is taken from it. The return label returns; the inner one is fatal.
GUEST_REGION(flyer_companion_read, 0x08A4EA6C, 0x08A4EABC, 0x08A4EB20) {
    using L = flyer_companion_read_label;
    switch (const L at = GUEST_LABEL(flyer_companion_read)) {
    case L::at_08A4EA6C:
        break;
    case L::at_08A4EABC:
        return;
    case L::at_08A4EB20:
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0(), s = ctx.a1();
    u32 version = stream_word(ctx, s);
    if (version > VERSION) {
        log_printf("starfighter companion: stream version %u is newer than %u, read as %u", version, VERSION, VERSION);
        version = VERSION;
    }
    gcall<entry::companion_read_a>(ctx, c, s);
    switch (version) {
    case 0:
        return;
    case 1:
        set_bit(c, state, OLD_STREAM_BIT, stream_word(ctx, s) != 0);
        set_bit(c, run_flags, SAVED_BIT, true);
        return;
    case 2:
        set_bit(c, state, OLD_STREAM_BIT, stream_word(ctx, s) != 0);
        set_bit(c, run_flags, SAVED_BIT, stream_word(ctx, s) != 0);
        return;
    default:
        set_bit(c, run_flags, SAVED_BIT, stream_word(ctx, s) != 0);
    }
}

// ---- Class properties ---------------------------------------------------------------------------
// a0 companion, a1 property table. The kind test label is fatal (which register holds the
// companion there is not known); the return label returns.
GUEST_REGION(flyer_companion_load, 0x08A4FCFC, 0x08A4FD7C, 0x08A4FD8C) {
    using L = flyer_companion_load_label;
    switch (const L at = GUEST_LABEL(flyer_companion_load)) {
    case L::at_08A4FCFC:
        break;
    case L::at_08A4FD7C:
        label_fatal(ctx, at);
    case L::at_08A4FD8C:
        return;
    }
    const u32 c = ctx.a0(), table = ctx.a1();
    gcall<entry::companion_vehicle_read_properties>(ctx, c, table);
    u32 v = 0;
    if (property_word(ctx, table, PROP_KIND, v)) set(c, kind, v);
    if (property_word(ctx, table, PROP_OWNER_CLASS, v)) set(c, owner_class, v);
    if (get(c, kind) == KIND_HOOKED) gcall<entry::object_id_hook_a>(ctx, own_id(c));
    if (get(c, kind) == KIND_SMALL) set_bit(c, state, KIND_30CFFA, true);
}

// ---- The logic node -----------------------------------------------------------------------------
// a0 companion, a1 byte: with it the node begins, is signalled and hears of +100; without it the
// node is told to leave. A companion without a node does nothing. The label is the return.
GUEST_REGION(flyer_companion_node_signal, 0x08A4F370, 0x08A4F3DC) {
    using L = flyer_companion_node_signal_label;
    switch (GUEST_LABEL(flyer_companion_node_signal)) {
    case L::at_08A4F370:
        break;
    case L::at_08A4F3DC:
        return;
    }
    const u32 c = ctx.a0();
    const u32 n = get(c, node);
    if (n == 0) return;
    if ((ctx.a1() & 0xFFu) == 0) {
        gcall_virtual(ctx, n, NODE_LEAVE);
        return;
    }
    gcall_virtual(ctx, n, NODE_BEGIN);
    set(n, node_flags, get(n, node_flags) & ~NODE_SIGNALLED);
    gcall_virtual(ctx, n, NODE_SIGNAL);
    if (get(c, signal_id) != NONE) gcall<entry::node_post_msg_62>(ctx, n, get(c, signal_id));
}

// a0 companion; v0 1 when the base allows it, the node asks for an object and a new type-0x8009
// object takes the companion's word +4, else 0. The label is the return, v0 set.
// The base's answer is the first thing the query asks, before any other call.
GUEST_ENTRY_RULE(companion_vehicle_query, call flyer_companion_node_query 1)
GUEST_REGION(flyer_companion_node_query, 0x08A4F408, 0x08A4F438) {
    using L = flyer_companion_node_query_label;
    switch (GUEST_LABEL(flyer_companion_node_query)) {
    case L::at_08A4F408:
        break;
    case L::at_08A4F438:
        return;
    }
    const u32 c = ctx.a0();
    u32 attached = 0;
    if (gcall<entry::companion_vehicle_query>(ctx, c) != 0) {
        const u32 n = get(c, node);
        if (n != 0 && (get(n, node_flags) & NODE_WANTS_OBJECT) != 0) {
            const u32 o = gcall<entry::type8009_create>(ctx);
            attached = o != 0 && gcall<entry::session_side_flag>(ctx, o, get(c, companion::team)) != 0 ? 1u : 0u;
        }
    }
    ctx.v0() = attached;
}

// ---- Link and anchor ----------------------------------------------------------------------------
// a0 companion, a1 id (999: none, which leaves the anchor alone).
GUEST_FUNCTION(flyer_companion_set_link, 0x08A4F8D4) {
    const u32 c = ctx.a0(), id = ctx.a1();
    set(c, link_id, id);
    if (id != NONE) reset_anchor(c);
}

// a0 companion. Kept while placement asks for its own anchor, and while its starfighter lives
// outside every region that frees it; else the base's step, then the anchor comes from the
// companion itself unless a player controls it. The inner label is fatal, the last returns.
// Counted from the end: after the base's step come only the id range test and, on one way, the
// class's anchor vector (the starfighter's lookup before it may be a call or a walk in line).
GUEST_ENTRY_RULE(companion_vehicle_anchor_base, call flyer_companion_update_anchor -3)
GUEST_REGION(flyer_companion_update_anchor, 0x08A4F918, 0x08A4F9B8, 0x08A4FA14) {
    using L = flyer_companion_update_anchor_label;
    switch (const L at = GUEST_LABEL(flyer_companion_update_anchor)) {
    case L::at_08A4F918:
        break;
    case L::at_08A4F9B8:
        label_fatal(ctx, at);
    case L::at_08A4FA14:
        return;
    }
    const u32 c = ctx.a0();
    if ((get(c, place_flags) & PLACE_OWN_ANCHOR) != 0) return;
    const u32 craft = id_table_find(entry::flyer_table, own_id(c), true, Flavour::id_vbase);
    if (craft != 0 && (rd32(craft + 1248) & 1u) == 0) return;
    gcall<entry::companion_vehicle_anchor_base>(ctx, c);
    if (gcall<entry::id_in_high_range>(ctx, c) != 0) {
        reset_anchor(c);
        return;
    }
    set(c, anchor_flags, get(c, anchor_flags) | ANCHOR_OWN);
    const u32 v = gcall_virtual(ctx, c, VT_ANCHOR_VECTOR);
    for (u32 i = 0; i < 3; ++i) wr32(c + anchor + 4 * i, rd32(v + 4 * i));
}

// a0 companion; f0 the scale: the base value, times the factor unless bits 0-1 of +296 are 1.
GUEST_FUNCTION(flyer_companion_scale_value, 0x08A4FA78) {
    const float base = entry::flyer_companion_scale.get();
    ctx.setf(0, (get(ctx.a0(), run_flags) & SCALE_SELECT) == 1u ? base : base * entry::flyer_companion_scale_factor.get());
}

// ---- File statics -------------------------------------------------------------------------------
// Built on (1, 0xFFFF): the colours, the class's record in registry A and table K. Torn down on
// (0, 0xFFFF): every node of table K goes back, then its bucket array; the companions stay.
// The wrappers are the class's type registration and unregistration.
GUEST_STATIC_INIT(flyer_companion_type_init, 0x08A50034, 0x08A50214, 0x08A50234, 0x08A501A0, 0x08A501D8) {
    const u32 table = entry::flyer_companions_by_id;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    companion::store_colours(entry::flyer_companion_colours, entry::flyer_companion_colour_scale.get());
    gcall<entry::type_id_register3>(ctx, u32{entry::flyer_companion_type_record}, TYPE_ID,
                                    u32{entry::flyer_companion_type_descriptor}, u32{entry::flyer_companion_create.addr},
                                    u32{entry::vehicle_state_schema_create.addr});
    gcall<entry::id_table_init_k>(ctx, table, TABLE_EXPONENT);
}
