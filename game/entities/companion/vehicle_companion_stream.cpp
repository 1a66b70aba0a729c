// The vehicle companion's saved record (a version word, the root companion's record and the link
// target id) and its set-up once placed: the root companion's set-up, the extra seats, the
// announcement of an occupant named already, and the optional tuning from the shape lookup.
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/companion/vehicle_companion_parts.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

using namespace vehicle_parts;
namespace vc = vehicle_companion;

namespace {
constexpr u32 NONE = 999;
constexpr u32 VERSION = 3;
constexpr u32 P_TUNING = 0x8703A534u;
constexpr Field<u32, 12> sim_model_key;
constexpr Field<u32, 16> sim_shape_key;
constexpr Field<u32, 48> sim_context;
constexpr Field<float, 360> tuning;
constexpr Field<float, 28> shape_tuning;  // of the shape record the lookup gives
constexpr VOff VT_ANNOUNCE = 248_vb;

void write(CpuContext& ctx, u32 c, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::companion_write_b>(ctx, c, s);
    gcall<entry::stream_write_u32>(ctx, s, get(c, vc::link_target));
}

// Every version's words are read into cleared locals; what a short stream does not reach keeps
// its value.
void read(CpuContext& ctx, u32 c, u32 s) {
    GuestFrame frame(ctx, 8);
    const u32 version = frame.at(0), skipped = frame.at(4);
    guest_fill(version, 0, 8);
    gcall<entry::stream_read_u32>(ctx, s, version);
    const u32 v = rd32(version);
    if (v != 0) gcall<entry::companion_read_b>(ctx, c, s);
    switch (v) {
    case 0:
        gcall<entry::stream_read_u32>(ctx, s, skipped);
        gcall<entry::companion_read_b>(ctx, c, s);
        break;
    case 1: gcall<entry::stream_read_u32>(ctx, s, skipped); break;
    case 3:
        gcall<entry::stream_read_u32>(ctx, s, vc::link_target.at(c));
        put_bits(c, vc::flags_c, C_LINKED, get(c, vc::link_target) != NONE);
        break;
    default: break;  // version 2, and any later one, ends with the root companion's record
    }
}

void setup(CpuContext& ctx, u32 c) {
    gcall<entry::companion_base_setup>(ctx, c);
    gcall<entry::companion_vehicle_create_seats>(ctx, c);
    if (const u32 occupant = get(c, vc::occupant); occupant != NONE)
        if (const u32 o = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, occupant, 1u)) {
            const u32 player = player_id(get(c, companion::controller_id)) ? 1u : 0u;
            gcall_virtual(ctx, c, VT_ANNOUNCE, o, player, 0u);
        }
    const u32 table = get(c, vc::properties);
    if (table == 0) return;
    GuestFrame frame(ctx, value_node::size);
    if (gcall<entry::table_find>(ctx, table, P_TUNING, frame.at(0)) == 0) return;
    const u32 sim = companion::sim_part(c);
    const u32 key = get(sim, sim_shape_key) == 0 ? get(sim, sim_model_key) : 0u;
    const u32 r = gcall<entry::lookup_hook_map_default>(ctx, get(sim, sim_context), key, vc::own_id(c));
    if (r == 0) return;
    set(c, vc::flags_a, get(c, vc::flags_a) | A_TUNED);
    set(c, tuning, entry::vehicle_setup_scale.get() * get(r, shape_tuning));
}
}  // namespace

// a0 vehicle companion, a1 stream.
GUEST_FUNCTION(companion_write_a, 0x08A78950) { write(ctx, ctx.a0(), ctx.a1()); }

// a0 vehicle companion, a1 stream. The version sits in a stack slot nothing describes at the
// dispatch label; the other two are the epilogue.
GUEST_REGION(companion_read_a, 0x08A789A0, 0x08A789D4, 0x08A78A08, 0x08A78A0C) {
    using L = companion_read_a_label;
    switch (const L at = GUEST_LABEL(companion_read_a)) {
    case L::at_08A789A0:
        read(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A78A08:
    case L::at_08A78A0C:
        break;
    case L::at_08A789D4:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion. The announcement label's registers are not described; the last is the
// epilogue.
GUEST_REGION(companion_vehicle_setup, 0x08A78A7C, 0x08A78B10, 0x08A78B50) {
    using L = companion_vehicle_setup_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_setup)) {
    case L::at_08A78A7C:
        setup(ctx, ctx.a0());
        break;
    case L::at_08A78B50:
        break;
    case L::at_08A78B10:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion, a1 controller id.
GUEST_FUNCTION(companion_vehicle_set_controller, 0x08A78BEC) {
    const u32 c = ctx.a0();
    gcall<entry::companion_set_controller>(ctx, c, ctx.a1());
    set(c, vc::flags_b, get(c, vc::flags_b) & ~B_SPAWN_BITS);
}
