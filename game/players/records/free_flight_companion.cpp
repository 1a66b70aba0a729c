// The free-flight companion (class side of type 0x8006): construction over the companion base,
// a simulation part and the game-object part, its table of every companion, its stream pair (a
// class version word in front of the companion base's state), its body set-up and the file's
// statics.
#include "game/engine/streams.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/entities/companion/companion.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/objects/entries.h"
#include "game/simulation/entries.h"

namespace {
constexpr u32 BODY_BASE_BACK = 12;
constexpr Field<u32, 4> body_handle;  // on the virtual base the word at vtable - 12 names

constexpr u16 TYPE_ID = 0x8006;
constexpr u32 NEW_ID = 999, NO_SHAPE = 0xFFFFFFFFu;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
// Where the parts sit in the 392-byte object, and the words of the table of tables each gets.
constexpr u32 SIM_AT = 252, OBJECT_AT = 332;
constexpr u32 VTT_BASE = 4, VTT_SIM = 36;
// Two words of the simulation part: one bit turned on, one turned off.
constexpr Field<u32, 8> sim_flags;
constexpr Field<u32, 68> sim_state;
constexpr u32 SIM_FLAG_ON = 1u << 12, SIM_STATE_OFF = 1u;

void store_tables(u32 c) {
    wr32(c + OBJECT_AT, entry::free_flight_companion_object_vtable);
    wr32(c, entry::free_flight_companion_vtable);
    wr32(c + SIM_AT, entry::free_flight_companion_sim_vtable);
}

void destroy(CpuContext& ctx, u32 c) {
    store_tables(c);
    gcall<entry::type8006_companion_table_remove>(ctx, u32{entry::type8006_companion_table}, c);
    gcall<entry::companion_base_dtor>(ctx, c, entry::free_flight_companion_vtt + VTT_BASE);
    gcall<entry::sim_object_dtor>(ctx, c + SIM_AT, entry::free_flight_companion_vtt + VTT_SIM);
    gcall<entry::object_dtor>(ctx, c + OBJECT_AT);
}
}  // namespace

// a0 a 392-byte block, a1 the id its game-object part starts with (999: a new one). The new
// companion is listed in the table of free-flight companions.
GUEST_FUNCTION(free_flight_companion_ctor, 0x08A1F674) {
    const u32 c = ctx.a0(), id = ctx.a1();
    gcall<entry::object_base_ctor>(ctx, c + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, c + SIM_AT, entry::free_flight_companion_vtt + VTT_SIM, NO_SHAPE);
    gcall<entry::companion_base_init>(ctx, c, entry::free_flight_companion_vtt + VTT_BASE, NEW_ID);
    store_tables(c);
    set(c + OBJECT_AT, oroot::type_id, TYPE_ID);
    set(c + SIM_AT, sim_flags, get(c + SIM_AT, sim_flags) | SIM_FLAG_ON);
    set(c + SIM_AT, sim_state, get(c + SIM_AT, sim_state) & ~SIM_STATE_OFF);
    gcall<entry::type8006_companion_table_insert>(ctx, u32{entry::type8006_companion_table}, c);
}

// a0 companion: torn down in place, its parts in the reverse order of construction.
GUEST_FUNCTION(free_flight_companion_dtor, 0x08A1F734) { destroy(ctx, ctx.a0()); }

// a0 companion: torn down, then its block goes back.
GUEST_FUNCTION(free_flight_companion_delete, 0x08A1F7CC) {
    const u32 c = ctx.a0();
    destroy(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// a0 companion, a1 stream.
GUEST_FUNCTION(free_flight_companion_write, 0x08A1F86C) {
    const u32 c = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, entry::free_flight_companion_version.get());
    gcall<entry::companion_write_b>(ctx, c, s);
}

// a0 companion, a1 stream. The version word is read and not used.
GUEST_FUNCTION(free_flight_companion_read, 0x08A1F8B4) {
    const u32 c = ctx.a0(), s = ctx.a1();
    stream_word(ctx, s);
    gcall<entry::companion_read_b>(ctx, c, s);
}

// a0 companion.
GUEST_REGION(free_flight_companion_body_setup, 0x08A1F8F8, 0x08A1F92C) {
    using L = free_flight_companion_body_setup_label;
    if (const L at = GUEST_LABEL(free_flight_companion_body_setup); at != L::at_08A1F8F8) label_fatal(ctx, at);
    const u32 c = ctx.a0();
    gcall<entry::companion_body_rebuild>(ctx, c);
    const u32 base = c + rd32(rd32(c) - BODY_BASE_BACK);
    const u32 b = get(base, body_handle);
    if (b == 0) return;
    gcall<entry::simbody_set_flag23>(ctx, b, 1u);
    gcall<entry::simbody_set_flag22>(ctx, b, 1u);
}

// Built on (1, 0xFFFF): the three colours nothing reads, the class's record in registry A (made
// by type id through the side's creation function) and the table of companions. Torn down on
// (0, 0xFFFF): the table's nodes and buckets go back; the companions themselves stay.
GUEST_STATIC_INIT(free_flight_companion_statics, 0x08A1F954, 0x08A1FB34, 0x08A1FB54, 0x08A1FAC0, 0x08A1FAF8) {
    const u32 table = entry::type8006_companion_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    companion::store_colours(entry::free_flight_companion_colours, entry::free_flight_companion_colour_scale.get());
    gcall<entry::type_id_register3>(ctx, u32{entry::free_flight_companion_type_record}, u32{TYPE_ID},
                                    u32{entry::free_flight_companion_type_descriptor},
                                    u32{entry::type8006_companion_create.addr},
                                    u32{entry::controllable_state_schema_create.addr});
    gcall<entry::type8006_companion_table_init>(ctx, table, TABLE_EXPONENT);
}
