// The root companion's own part: its start values on top of the replicated identity base, its
// place in the table of all companions (table P), and the destructors that give back the hit
// absorber, leave table P and hand the object on to the identity base's destructor.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/waypoint/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"

using namespace companion;

namespace {
constexpr u32 NONE = 999;
constexpr u16 BASE_TYPE = 0x8001;
// The sub-table of tables a derived class passes: its primary table, the identity base's three
// words, then the simulation part's and the game-object part's tables.
constexpr u32 VTT_OWN = 0, VTT_IDENTITY = 1, VTT_SIM = 4, VTT_OBJECT = 5;
// The class entry whose float property gives +140.
constexpr u32 CLASS_KEY_A = 0xD0CDC21Cu, CLASS_KEY_B = 0x8EE8D26Fu, HEALTH_SCALE_KEY = 0x2C0C7591u;
// The simulation part's word whose bit 0 the constructor sets.
constexpr Field<u32, 68> sim_state;

// A complete root companion keeps its two parts behind its own 252 bytes.
constexpr u32 COMPLETE_SIM_AT = 252, COMPLETE_OBJECT_AT = 332;
constexpr u32 COMPLETE_SIM_TABLE = 360, COMPLETE_OBJECT_TABLE = 592;
constexpr u32 VTT_SIM_TABLES = 24;  // where the simulation part's own pair of tables starts

void store_tables(u32 c, u32 vtt) {
    set(c, vtable, rd32(vtt + 4 * VTT_OWN));
    wr32(sim_part(c), rd32(vtt + 4 * VTT_SIM));
    wr32(object_part(c), rd32(vtt + 4 * VTT_OBJECT));
}

void fill(u32 c, u32 from, u32 to, u32 value) {
    for (u32 off = from; off < to; off += 4) wr32(c + off, value);
}

void build(CpuContext& ctx, u32 c, u32 vtt, u32 id_arg) {
    gcall<entry::replicated_sim_ctor>(ctx, c, vtt + 4 * VTT_IDENTITY, id_arg);
    store_tables(c, vtt);
    const float one = entry::companion_unit.get();
    set(c, controller_id, NONE);
    fill(c, 36, 64, 0);  // time stamp, position, orientation x..z
    set(c, received_orientation_w, one);
    fill(c, 68, 92, 0);  // kept velocity and the vector message 0x8043 leaves
    set(c, word104, -1);
    set(c, word108, -1);
    set(c, removal_countdown, entry::companion_removal_delay.get());
    set(c, start_health, entry::companion_start_health.get());
    set(c, id100, NONE);
    set(c, health_changed, u8{0});
    set(c, taken_value, one);
    set(c, hit_factor, one);
    set(c, float172, entry::companion_float172_start.get());
    set(c, half130, i16{-1});
    set(c, float176, entry::companion_float176_start.get());
    set(c, id124, NONE);
    set(c, byte128, u8{0});
    set(c, removal_answered, u8{0});
    fill(c, 132, 148, 0);  // cooldown, counter, health scale, time stamp of 0x809b
    fill(c, 148, 164, NONE);
    fill(c, 164, 172, 0);
    fill(c, 180, 204, 0);  // through the flag word, the absorber and the logic node
    gcall<entry::agent_motion_record_init>(ctx, c + bounds);
    set(object_part(c), oroot::type_id, BASE_TYPE);
    const u32 sim = sim_part(c);
    set(sim, sim_state, get(sim, sim_state) | 1u);
    gcall<entry::object_float40_set>(ctx, sim, entry::companion_start_health.get());
    // An id held already keeps its node; an object being removed is not listed.
    id_table_insert(ctx, entry::entity_id_table, c, Flavour::id_vbase);
    for (u32 i = 0; i < slot_word_count; ++i) wr32(slot_words.at(c) + 4 * i, 0);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, CLASS_KEY_A, CLASS_KEY_B, frame.at(0));
    set(c, health_scale, gcall_f<entry::param_get_float>(ctx, rd32(frame.at(0)), HEALTH_SCALE_KEY,
                                                         entry::companion_health_scale_default.get()));
}

// The absorber is plain storage: no destructor runs for it.
void release_own(CpuContext& ctx, u32 c) {
    if (const u32 a = get(c, absorber)) gcall<entry::cxx_operator_delete>(ctx, a);
    gcall<entry::id_table_remove_p>(ctx, u32{entry::entity_id_table}, c);
}

void destroy_complete(CpuContext& ctx, u32 c) {
    const u32 own = entry::companion_base_vtable;
    set(c, vtable, own);
    wr32(c + COMPLETE_SIM_AT, own + COMPLETE_SIM_TABLE);
    wr32(c + COMPLETE_OBJECT_AT, own + COMPLETE_OBJECT_TABLE);
    release_own(ctx, c);
    gcall<entry::replicated_sim_dtor_base>(ctx, c, u32{entry::companion_base_vtt + 4 * VTT_IDENTITY});
    gcall<entry::sim_object_dtor>(ctx, c + COMPLETE_SIM_AT, u32{entry::companion_base_vtt + VTT_SIM_TABLES});
    gcall<entry::object_dtor>(ctx, c + COMPLETE_OBJECT_AT);
}
}  // namespace

// a0 the object, a1 the derived class's sub-table of tables, a2 passed to the identity base.
// The two virtual parts are built already.
GUEST_REGION(companion_base_init, 0x08A8C890, 0x08A8CB68, 0x08A8CAA8) {
    using L = companion_base_init_label;
    switch (const L at = GUEST_LABEL(companion_base_init)) {
    case L::at_08A8C890:
        break;
    case L::at_08A8CB68:  // the object's register is not described at either point
    case L::at_08A8CAA8:
        label_fatal(ctx, at);
    }
    build(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

// a0 the object, a1 the derived class's sub-table of tables.
GUEST_REGION(companion_base_dtor, 0x08A8CBAC, 0x08A8CC00) {
    using L = companion_base_dtor_label;
    switch (const L at = GUEST_LABEL(companion_base_dtor)) {
    case L::at_08A8CBAC:
        break;
    case L::at_08A8CC00:  // which register holds the object there is not described
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0(), vtt = ctx.a1();
    store_tables(c, vtt);
    release_own(ctx, c);
    gcall<entry::replicated_sim_dtor_base>(ctx, c, vtt + 4 * VTT_IDENTITY);
}

// a0 a complete root companion (only its own class tables reach these two).
GUEST_REGION(companion_base_dtor_complete, 0x08A8CC3C, 0x08A8CC8C) {
    using L = companion_base_dtor_complete_label;
    switch (const L at = GUEST_LABEL(companion_base_dtor_complete)) {
    case L::at_08A8CC3C:
        break;
    case L::at_08A8CC8C:  // after the absorber: the object's register is not described
        label_fatal(ctx, at);
    }
    destroy_complete(ctx, ctx.a0());
}

GUEST_REGION(companion_base_delete, 0x08A8CCF0, 0x08A8CD40) {
    using L = companion_base_delete_label;
    switch (const L at = GUEST_LABEL(companion_base_delete)) {
    case L::at_08A8CCF0:
        break;
    case L::at_08A8CD40:
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    destroy_complete(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}
