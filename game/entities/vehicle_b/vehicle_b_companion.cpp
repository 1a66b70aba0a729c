// The 0x801d vehicle's companion as a class: construction on the vehicle companion base with a
// logic node of the vehicle-B kind, both destructor forms, creation for registry A, the frame,
// the one-time set-up, the saved record (version 3), the class property it keeps, the body's
// settings, the logic node's switch, and the file's statics with the table of live companions.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/entities/vehicle_b/vehicle_b_companion.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/simulation/entries.h"
#include "runtime/core/log.h"
#include "game/toolkit/table_words.h"
#include "game/toolkit/entry_rule_form.h"

using namespace vbcomp;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 NO_SHAPE = 0xFFFFFFFFu;
// Sub-tables of the class's table of tables: the vehicle companion base's and the simulation
// part's, laid out as the other vehicle companions lay theirs.
constexpr u32 VTT_BASE = 4, VTT_SIM = 0x30;
constexpr u32 PROP_BASE_WORD = 0x0249956fu;
// A class whose name hash is this one keeps its body's default drive.
constexpr u32 CLASS_PLAIN_DRIVE = 0x72ab24acu;
constexpr u32 DRIVE_MODE = 3;
constexpr u32 PROXY_BIT13 = 0x2000;
// The logic node's deleting destructor; the companion base's slot its frame calls after the
// base's step, the one the starfighter's companion calls at the same point.
constexpr VOff NODE_DELETE = 4_vb;
constexpr VOff VT_FRAME_HOOK = 284_vb;

void store_tables(u32 c) {
    set(c, companion::vtable, u32{entry::vehicle_b_companion_vtable});
    wr32(c + SIM_AT, entry::vehicle_b_companion_sim_vtable);
    wr32(c + OBJECT_AT, entry::vehicle_b_companion_object_vtable);
}

template <class F>
void set_bits(u32 c, F f, u32 bits, bool on) {
    set(c, f, on ? get(c, f) | bits : get(c, f) & ~bits);
}

// Both destructor forms: an active companion is switched off, the node deleted, the companion
// leaves the table (only marked while the table is walked), then the parts in reverse order.
void destroy(CpuContext& ctx, u32 c) {
    store_tables(c);
    if ((get(c, companion_flags) & CF_ACTIVE) != 0) gcall<entry::companion_vehicle_set_enabled>(ctx, c, 0u);
    if (const u32 n = get(c, companion_node)) gcall_virtual(ctx, n, NODE_DELETE);
    set(c, companion_node, 0u);
    gcall<entry::vehicle_b_companion_table_remove>(ctx, u32{entry::vehicle_b_companions_by_id}, c);
    gcall<entry::companion_vehicle_dtor>(ctx, c, entry::vehicle_b_companion_vtt + VTT_BASE);
    gcall<entry::sim_object_dtor>(ctx, c + SIM_AT, entry::vehicle_b_companion_vtt + VTT_SIM);
    gcall<entry::object_dtor>(ctx, c + OBJECT_AT);
}

bool g_newer_logged = false;  // a newer record is reported once a run
}  // namespace

// ---- The table of live companions ---------------------------------------------------------------
// a0 table, a1 companion: listed unless its id is there already or it is being removed.
GUEST_FUNCTION_DIRECT(vehicle_b_companion_table_add) { id_instance::insert<Flavour::id_vbase>(ctx); }
// a0 table, a1 companion: its node goes (only marked while the table is walked).
GUEST_FUNCTION_DIRECT(vehicle_b_companion_table_remove) { id_instance::remove<Flavour::id_vbase>(ctx); }
// a0 table, a1 object id, a2 byte: pass over companions being removed; v0 the companion or 0
// (also for the id that names no object).
GUEST_FUNCTION_DIRECT(vehicle_b_companion_table_find) {
    if (ctx.a1() == NONE) return void(ctx.v0() = 0);
    id_instance::find<Flavour::id_vbase>(ctx);
}

// ---- Construction and destruction ---------------------------------------------------------------
// a0 an 812-byte block, a1 the id its game-object part starts with (999: a new one).
GUEST_FUNCTION(vehicle_b_companion_init, 0x08A556F0) {
    const u32 c = ctx.a0(), id = ctx.a1();
    gcall<entry::object_base_ctor>(ctx, c + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, c + SIM_AT, entry::vehicle_b_companion_vtt + VTT_SIM, NO_SHAPE);
    gcall<entry::companion_vehicle_init>(ctx, c, entry::vehicle_b_companion_vtt + VTT_BASE, NONE);
    store_tables(c);
    set(c, own_word, 0u);
    const u32 root = object_of(c);
    set(root, oroot::type_id, u16{TYPE_ID});
    set(root, oroot::ref_category, CLASS_KEY);
    const u32 n = gcall<entry::cxx_operator_new>(ctx, vehicle_b_receiver::size);  // never 0: a failure is fatal
    gcall<entry::vehicle_b_receiver_ctor>(ctx, n, c);
    set(c, companion_node, n);
    gcall<entry::vehicle_b_companion_table_add>(ctx, u32{entry::vehicle_b_companions_by_id}, c);
}

// a0 the id a new companion starts with; v0 its game-object part.
GUEST_ENTRY_RULE(vehicle_b_companion_create, calls * vehicle_b_companion_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_companion_create) {
    const u32 id = ctx.a0();
    const u32 c = gcall<entry::cxx_operator_new>(ctx, size);  // never 0: a failure is fatal
    gcall<entry::vehicle_b_companion_init>(ctx, c, id);
    ctx.v0() = object_of(c);
}

// a0 companion: torn down in place.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_companion_dtor) { destroy(ctx, ctx.a0()); }

// a0 companion: torn down, then its block goes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_companion_delete) {
    const u32 c = ctx.a0();
    destroy(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// ---- Frame and set-up ---------------------------------------------------------------------------
// a0 companion: the base's step, the base's hook, then the team bit.
GUEST_ENTRY_RULE(vehicle_b_companion_update, calls companion_vehicle_update companion_vehicle_team_flag_update)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_companion_update) {
    const u32 c = ctx.a0();
    gcall<entry::companion_vehicle_update>(ctx, c);
    gcall_virtual(ctx, c, VT_FRAME_HOOK);
    gcall<entry::companion_vehicle_team_flag_update>(ctx, c);
}

// a0 companion.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_companion_setup) {
    const u32 c = ctx.a0();
    gcall<entry::companion_vehicle_setup>(ctx, c);
    set_bits(c, setup_flags, SETUP_DONE, true);
}

// a1 byte: on starts and activates the logic node, then tells it of target_id unless that names
// no object; off stops it. The vehicle companions all switch their nodes alike.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_companion_set_active) {
    vehicle_companion::companion_node_switch(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0);
}

// ---- Saved record -------------------------------------------------------------------------------
// a0 companion, a1 stream: version 3, the base's record, then the saved bit as 0 or 1.
GUEST_ENTRY_RULE(vehicle_b_companion_write_state, calls stream_write_u32 companion_write_a stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_companion_write_state) {
    const u32 c = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::companion_write_a>(ctx, c, s);
    gcall<entry::stream_write_u32>(ctx, s, (get(c, status_flags) & SF_SAVED) != 0 ? 1u : 0u);
}

// a0 companion, a1 stream. Every older version is read. The record carries no length, so a newer
// one cannot be stepped over: what version 3 holds is taken from it, and the first such record
// is logged.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_companion_read_state) {
    const u32 c = ctx.a0(), s = ctx.a1();
    u32 version = stream_word(ctx, s);
    if (version > VERSION) {
        if (!g_newer_logged)
            log_printf("vehicle-B companion: saved record version %u is newer than %u, read as %u", version, VERSION,
                       VERSION);
        g_newer_logged = true;
        version = VERSION;
    }
    gcall<entry::companion_read_a>(ctx, c, s);
    if (version == 1 || version == 2) set_bits(c, companion_flags, CF_OLD_SAVED, stream_word(ctx, s) != 0);
    if (version >= 2) set_bits(c, status_flags, SF_SAVED, stream_word(ctx, s) != 0);
}

// ---- Class properties and the body --------------------------------------------------------------
// a0 companion, a1 the class's property table: the base's own, then the raw word of one entry
// (left as it was when the table lacks it).
GUEST_ENTRY_RULE(vehicle_b_companion_read_properties, passes table_find a1 0x0249956F, calls companion_vehicle_read_properties table_find)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_companion_read_properties) {
    const u32 c = ctx.a0(), table = ctx.a1();
    gcall<entry::companion_vehicle_read_properties>(ctx, c, table);
    GuestFrame frame(ctx, 16);
    const u32 rec = frame.at(0);
    if (gcall<entry::table_find>(ctx, table, PROP_BASE_WORD, rec) != 0) set(c, base_param_word, rd32(rec + 4));
}

// a0 companion: the common body set-up, then this class's settings.
GUEST_ENTRY_RULE(vehicle_b_companion_setup_body, calls companion_vehicle_body_setup simbody_set_flag29 simbody_set_float256_clamped simbody_set_flag14 simbody_set_word364 simbody_set_flag15 simbody_set_flag7 simbody_set_flag7 simbody_set_drive_mode class_flag_query simbody_get_u16_324 simbody_set_id16)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_b_companion_setup_body) {
    const u32 c = ctx.a0();
    gcall<entry::companion_vehicle_body_setup>(ctx, c);
    const u32 body = companion::body_of(c);
    if (body == 0) return;  // the common step makes none without a shape: nothing to set
    gcall<entry::simbody_set_flag29>(ctx, body, 0u);
    gcall<entry::simbody_set_float256_clamped>(ctx, body, entry::vehicle_b_companion_body_value.get());
    gcall<entry::simbody_set_flag14>(ctx, body, 1u);
    gcall<entry::simbody_set_word364>(ctx, body, get(object_of(c), oroot::id));
    gcall<entry::simbody_set_flag15>(ctx, body, 1u);
    const u32 cls = get(c, class_record);
    if ((cls != 0 && rd32(cls) == CLASS_PLAIN_DRIVE) || (get(c, kind_flags) & KF_KEEP_DRIVE) != 0) {
        gcall<entry::simbody_set_flag7>(ctx, body, 0u);
    } else {
        gcall<entry::simbody_set_flag7>(ctx, body, 1u);
        gcall<entry::simbody_set_drive_mode>(ctx, body, DRIVE_MODE);
    }
    if (gcall<entry::class_flag_query>(ctx, c) == 0)
        gcall<entry::simbody_set_id16>(ctx, body, gcall<entry::simbody_get_u16_324>(ctx, body) | PROXY_BIT13);
}

// ---- The class's tables ------------------------------------------------------------------------
// Before each table's address point, the distances from that part to the virtual parts behind it:
// the simulation part and the game-object part from the companion's start, the game-object part
// from the simulation part's.
static_assert(vbcomp::SIM_AT == 672 && vbcomp::OBJECT_AT == 752);
GUEST_TABLE_WORD(vehicle_b_companion_vtable, -0x0C, 672)
GUEST_TABLE_WORD(vehicle_b_companion_vtable, -0x10, 752)
GUEST_TABLE_WORD(vehicle_b_companion_sim_vtable, -0x0C, 80)
// The table of tables: the class's own table, the vehicle companion base's sub-table (its own
// table, the root companion's, the identity base's three, then the root's and the base's pair of
// part tables), the pointers to the two virtual parts' tables, and the simulation part's pair.
// The base constructors and destructors take this class's own three tables at every level.
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x00, vehicle_b_companion_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x04, vehicle_b_companion_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x08, vehicle_b_companion_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x0C, vehicle_b_companion_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x10, vehicle_b_companion_sim_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x14, vehicle_b_companion_object_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x18, vehicle_b_companion_sim_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x1C, vehicle_b_companion_object_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x20, vehicle_b_companion_sim_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x24, vehicle_b_companion_object_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x28, vehicle_b_companion_sim_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x2C, vehicle_b_companion_object_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x30, vehicle_b_companion_sim_vtable)
GUEST_TABLE_WORD(vehicle_b_companion_vtt, 0x34, vehicle_b_companion_object_vtable)
// Which routine sits in which slot of the three tables nobody gives (the class's overrides are
// named, their slots are not): a call through any of them stops, naming the slot.
GUEST_TABLE_SLOTS_UNKNOWN(vehicle_b_companion_vtable, 0x000, 0x200)
GUEST_TABLE_SLOTS_UNKNOWN(vehicle_b_companion_sim_vtable, 0x00, 0x100)
GUEST_TABLE_SLOTS_UNKNOWN(vehicle_b_companion_object_vtable, 0x00, 0x100)

// ---- File statics -------------------------------------------------------------------------------
// Built on (1, 0xFFFF): the two floats derived from the file's constant, the class's record in
// registry A and the empty table. Torn down on
// (0, 0xFFFF): every node of the table goes back (marked ones too), then its buckets.
// Found in the image as the one routine that registers the type id 0x801d in registry A.
GUEST_ENTRY_RULE(vehicle_b_companion_register, passes type_id_register3 a1 0x801D)
GUEST_STATIC_INIT(vehicle_b_companion_register) {
    const u32 table = entry::vehicle_b_companions_by_id;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    vehicle_b::file_statics_fill(entry::vehicle_b_companion_file_scale, entry::vehicle_b_companion_file_47,
                                 entry::vehicle_b_companion_file_vector);
    // The descriptor is the image's own data, found by its rule at start-up; where the rule found
    // nothing, the start-up stops here with the named fatal.
    gcall<entry::type_id_register3>(ctx, u32{entry::vehicle_b_companion_type_record}, TYPE_ID,
                                    u32{entry::vehicle_b_companion_type_descriptor},
                                    guest_entry_address(entry::vehicle_b_companion_create),
                                    guest_entry_address(entry::vehicle_state_schema_create));
    id_table_init(ctx, table, TABLE_EXPONENT);
}
