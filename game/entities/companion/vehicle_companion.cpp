// The vehicle companion base: the part every vehicle's companion builds on top of the root
// companion (its event object, timers, ring links, hit records and four switch bytes), its
// destructors, which tell every other seat of the ring that the vehicle goes, the ring and
// switch accessors, the two delayed actions, and the file's statics with table N.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/pool/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/session/messages/entries.h"
#include "game/weapons/entries.h"

using namespace vehicle_companion;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 EVENT_OBJECT_SIZE = 104;
// The words of a class's table of tables that this part stores: its own, the simulation
// part's and the game-object part's.
constexpr u32 VTT_SIM = 7, VTT_OBJECT = 8;

void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

void store_tables(u32 c, u32 vtt) {
    set(c, companion::vtable, rd32(vtt));
    wr32(companion::sim_part(c), rd32(vtt + 4 * VTT_SIM));
    wr32(companion::object_part(c), rd32(vtt + 4 * VTT_OBJECT));
}

u32 find_seat(u32 id) { return id_table_find(entry::ground_vehicle_companions_by_id, id, true, Flavour::id_vbase); }

void notify_removal(CpuContext& ctx, u32 member) {
    gcall<entry::object_msg2_apply_and_post>(ctx, companion::object_part(member));
}

// Tells each seat after `from` (up to, not including, the member whose id is `stop`) that the
// vehicle goes. A seat missing from its table ends the walk, and so does a ring longer than a
// ring can be: corrupt links never keep it going.
void notify_seats(CpuContext& ctx, u32 from, u32 stop, u32 already) {
    for (u32 id = from, told = already; id != stop && told < RING_CAPACITY; ++told) {
        const u32 seat = find_seat(id);
        if (seat == 0) return;
        notify_removal(ctx, seat);
        id = get(seat, ring_next);
    }
}

void release_ring(CpuContext& ctx, u32 c, u32 self) {
    if (get(c, ring_head) == self) {
        notify_seats(ctx, get(c, ring_next), self, 1);
        return;
    }
    const u32 head = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, get(c, ring_head), 1u);
    if (head == 0) return;
    notify_removal(ctx, head);
    notify_seats(ctx, get(head, ring_next), own_id(head), 1);
}

// What every destructor form does between storing its tables and the root companion's destructor.
void dismantle(CpuContext& ctx, u32 c, u32 self) {
    gcall<entry::companion_team_object_release>(ctx, c);
    release_ring(ctx, c, self);
    gcall<entry::cxx_operator_delete>(ctx, get(c, event_object));
    gcall<entry::id_table_remove_n>(ctx, u32{entry::vehicle_table}, c);
}

// The complete object's destructor: its own fixed tables, then the parts in reverse order.
void destroy_complete(CpuContext& ctx, u32 c) {
    set(c, companion::vtable, u32{entry::vehicle_companion_vtable});
    wr32(c + COMPLETE_SIM_AT, entry::vehicle_companion_sim_vtable);
    wr32(c + COMPLETE_OBJECT_AT, entry::vehicle_companion_object_vtable);
    dismantle(ctx, c, get(c + COMPLETE_OBJECT_AT, oroot::id));
    gcall<entry::companion_base_dtor>(ctx, c, u32{entry::vehicle_companion_vtt + 4});
    gcall<entry::sim_object_dtor>(ctx, c + COMPLETE_SIM_AT, u32{entry::vehicle_companion_vtt + 4 * 9});
    gcall<entry::object_dtor>(ctx, c + COMPLETE_OBJECT_AT);
}
}  // namespace

namespace vehicle_companion {
void companion_node_switch(CpuContext& ctx, u32 c, bool on) {
    // The logic node's slots: start, stop, activate.
    constexpr VOff START = 8_vb, STOP = 16_vb, ACTIVATE = 72_vb;
    constexpr Field<u32, 100> target_id;
    const u32 n = get(c, companion::logic_node);
    if (n == 0) return;  // only the destructor clears the node
    if (!on) {
        gcall_virtual(ctx, n, STOP);
        return;
    }
    gcall_virtual(ctx, n, START);
    gcall_virtual(ctx, n, ACTIVATE);
    if (get(c, target_id) != NONE) gcall<entry::node_post_msg_62>(ctx, n, get(c, target_id));
}

void logic_node_release(CpuContext& ctx, u32 c) {
    // The node's slots: its deleting destructor, stop.
    constexpr VOff NODE_DELETE = 4_vb, NODE_STOP = 16_vb;
    if (get(c, companion::logic_node) == 0) return;
    gcall_virtual(ctx, get(c, companion::logic_node), NODE_STOP);
    if (const u32 n = get(c, companion::logic_node)) gcall_virtual(ctx, n, NODE_DELETE);
    set(c, companion::logic_node, 0u);
}

void class_statics(CpuContext& ctx, bool construct, const ClassRecord& r) {
    if (!construct) {
        id_table_destroy(ctx, r.table);
        return;
    }
    gcall<entry::type_id_register3>(ctx, r.record, r.type_id, u32{r.descriptor}, r.create, r.schema);
    id_table_init(ctx, r.table, r.exponent);
}
}  // namespace vehicle_companion

// a0 the object, a1 the derived class's sub-table of tables. The two virtual parts are built
// already; this makes the companion part a ring of one, listed in table N.
GUEST_REGION(companion_vehicle_init, 0x08A772A0, 0x08A7756C, 0x08A775EC) {
    using L = companion_vehicle_init_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_init)) {
    case L::at_08A772A0:
        break;
    case L::at_08A7756C:  // nothing says what the registers carry at these two points
    case L::at_08A775EC:
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0(), vtt = ctx.a1();
    gcall<entry::companion_base_init>(ctx, c, vtt + 4, NONE);
    store_tables(c, vtt);
    const u32 self = own_id(c);
    set(c, ring_size, 1u);
    for (u32 off = event_object.offset; off < delayed_occupant.offset; off += 4) wr32(c + off, 0);
    set(c, delayed_occupant, NONE);
    set(c, token_countdown, 0.0f);
    set(c, abandon_countdown, 0.0f);
    set(c, damage_rate, 0.0f);
    set(c, link_target, NONE);
    set(c, flags_a, 0u);
    set(c, flags_b, 0u);
    set(c, flags_c, 0u);
    set(c, ring_next, self);
    set(c, ring_head, self);
    for (u32 off = occupant.offset; off <= word328.offset; off += 4) wr32(c + off, NONE);
    for (u32 off = ZEROED_332; off < ZEROED_332_END; off += 4) wr32(c + off, 0);
    copy_words(c + rest_orientation, entry::mat3_identity, 9);
    copy_words(c + rest_position, entry::vec3_zero, 3);
    set(c, rest_time, 0.0f);
    set(c, length_word, 0.0f);
    for (u32 i = 0; i < hit_record_count; ++i) gcall<entry::ref_slot_reset>(ctx, c + hit_records + 32 * i);
    set(c, hits_held, 0u);
    copy_words(c + occupant_position, entry::vec3_zero, 3);
    copy_words(c + occupant_orientation, entry::mat3_identity, 9);
    set(companion::object_part(c), oroot::type_id, u16{TYPE_ID});
    set(c, flags_a, get(c, flags_a) | A_HIDES_OCCUPANT);
    set(c, flags_b, get(c, flags_b) | B_START);
    set(c, flags_c, get(c, flags_c) | C_START);
    set(c, occupant, NONE);
    for (u32 i = 0; i < switch_count; ++i) wr8(c + switches + i, 0);
    // Insertion skips an id already listed and an object being removed.
    id_table_insert(ctx, entry::vehicle_table, c, Flavour::id_vbase);
    const u32 ev = gcall<entry::cxx_operator_new>(ctx, EVENT_OBJECT_SIZE);
    gcall<entry::kind_params_init>(ctx, ev, 0u, 0u);
    set(c, event_object, ev);
}

// a0 the object, a1 the derived class's sub-table of tables.
GUEST_REGION(companion_vehicle_dtor, 0x08A77630, 0x08A77734, 0x08A77748, 0x08A77830, 0x08A77858) {
    using L = companion_vehicle_dtor_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_dtor)) {
    case L::at_08A77630:
        break;
    case L::at_08A77734:  // points inside the ring walk: its registers are not described
    case L::at_08A77748:
    case L::at_08A77830:
    case L::at_08A77858:
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0(), vtt = ctx.a1();
    store_tables(c, vtt);
    dismantle(ctx, c, own_id(c));
    gcall<entry::companion_base_dtor>(ctx, c, vtt + 4);
}

// a0 a complete vehicle companion (reached only through its own class table).
GUEST_REGION(companion_vehicle_dtor_complete, 0x08A77898, 0x08A77980, 0x08A77994, 0x08A77A54) {
    using L = companion_vehicle_dtor_complete_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_dtor_complete)) {
    case L::at_08A77898:
        break;
    case L::at_08A77980:
    case L::at_08A77994:
    case L::at_08A77A54:
        label_fatal(ctx, at);
    }
    destroy_complete(ctx, ctx.a0());
}

// a0 a complete vehicle companion: destroyed, then its block goes back.
GUEST_REGION(companion_vehicle_delete, 0x08A77A70, 0x08A77B58, 0x08A77B6C, 0x08A77C34) {
    using L = companion_vehicle_delete_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_delete)) {
    case L::at_08A77A70:
        break;
    case L::at_08A77B58:
    case L::at_08A77B6C:
    case L::at_08A77C34:
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    destroy_complete(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// ---- Ring, switch and delayed-action accessors ---------------------------------------------------
GUEST_FUNCTION(companion_ring_size_get, 0x08A79010) { ctx.v0() = get(ctx.a0(), ring_size); }
GUEST_FUNCTION(word304_get, 0x08A79018) { ctx.v0() = get(ctx.a0(), ring_next); }
GUEST_FUNCTION(word308_get, 0x08A79020) { ctx.v0() = get(ctx.a0(), ring_head); }

// a0 companion, a1 index 0..3.
GUEST_FUNCTION(companion_vehicle_switch_get, 0x08A7A37C) { ctx.v0() = rd8(ctx.a0() + switches + ctx.a1()); }

// a0 companion, a1 index, a2 value: the class hears of the opposite of the value stored.
GUEST_FUNCTION(companion_vehicle_switch_set, 0x08A7A388) {
    const u32 c = ctx.a0();
    const u8 v = (u8)(ctx.a2() & 0xFFu);
    wr8(c + switches + ctx.a1(), v);
    gcall_virtual(ctx, c, VT_SWITCH_CHANGED, u32{v} ^ 1u);
}

GUEST_FUNCTION(companion_vehicle_switches_clear, 0x08A7A3BC) {
    for (u32 i = 0; i < switch_count; ++i) wr8(ctx.a0() + switches + i, 0);
}

// a0 companion, a1 occupant id, f12 delay.
GUEST_FUNCTION(companion_vehicle_delay_seat_request, 0x08A7A3E0) {
    const u32 c = ctx.a0();
    set(c, delay_timer, ctx.getf(12));
    set(c, delayed_occupant, ctx.a1());
    set(c, flags_a, get(c, flags_a) | A_DELAYED_SEAT_REQUEST);
}

// a0 companion, f12 delay.
GUEST_FUNCTION(companion_vehicle_delay_occupant_check, 0x08A7A3F8) {
    const u32 c = ctx.a0();
    set(c, delay_timer, ctx.getf(12));
    set(c, flags_a, get(c, flags_a) | A_DELAYED_OCCUPANT_CHECK);
}

// ---- The file's statics ----------------------------------------------------------------------------
// Built on (1, 0xFFFF): the three colours, the class's record in registry A (never made by type
// id, so no creation function) and table N. Torn down on (0, 0xFFFF): table N's nodes and
// buckets go back; the companions themselves are not touched.
GUEST_STATIC_INIT(vehicle_companion_static_init, 0x08A8052C, 0x08A80704, 0x08A80724, 0x08A80690, 0x08A806C8) {
    const u32 table = entry::vehicle_table;
    if (!construct) {
        if (get(table, idtab::buckets) != 0) id_table_destroy(ctx, table);
        set(table, idtab::count, 0u);
        return;
    }
    companion::store_colours(entry::vehicle_companion_colours, entry::vehicle_companion_colour_scale.get());
    gcall<entry::type_id_register3>(ctx, u32{entry::vehicle_companion_type_record}, TYPE_ID,
                                    u32{entry::vehicle_companion_type_descriptor}, 0u, 0u);
    gcall<entry::id_table_init_n>(ctx, table, TABLE_EXPONENT);
}
