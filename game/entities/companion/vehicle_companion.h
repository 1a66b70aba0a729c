// The vehicle companion's record: the words every vehicle's companion adds after the root
// companion's, the ring that joins a vehicle's seats, and the bits of its three flag words that
// this folder sets or reads.
#pragma once
#include "game/entities/companion/companion.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/guest_global.h"

namespace vehicle_companion {
constexpr Field<u32, 252> event_object;   // owned; 104 bytes
constexpr Field<u32, 256> class_word;
constexpr Field<u32, 260> properties;     // the definition's property table, 0: none yet
constexpr Field<float, 264> delay_timer;
constexpr Field<u32, 268> delayed_occupant;
constexpr Field<float, 272> token_countdown;
constexpr Field<float, 276> abandon_countdown;
constexpr Field<float, 280> damage_rate;
constexpr Field<u32, 284> link_target;    // 999: the companion itself
constexpr Field<u32, 288> flags_a;
constexpr Field<u32, 292> flags_b;        // replicated
constexpr Field<u32, 296> flags_c;        // replicated
constexpr Field<u32, 300> ring_size;
constexpr Field<u32, 304> ring_next;
constexpr Field<u32, 308> ring_head;
constexpr Field<u32, 312> occupant;
constexpr Field<u32, 316> fallback_controller;
constexpr Field<u32, 320> word320;
constexpr Field<u32, 324> switched_object;
constexpr Field<u32, 328> word328;
constexpr u32 ZEROED_332 = 332, ZEROED_332_END = 364;  // +332..+360
constexpr u32 rest_orientation = 364;     // 3x3
constexpr u32 rest_position = 400;        // vec3
constexpr Field<float, 412> rest_time;
constexpr Field<float, 416> length_word;
constexpr u32 hit_records = 420;          // six 32-byte hit records
constexpr u32 hit_record_count = 6;
constexpr Field<u32, 612> hits_held;
constexpr u32 occupant_position = 616;    // vec3
constexpr u32 occupant_orientation = 628; // 3x3
constexpr u32 switches = 664;             // four bytes
constexpr u32 switch_count = 4;
constexpr u32 size = 668;

constexpr u32 TYPE_ID = 0x8003;
constexpr u32 NONE = 999;
// The most members a ring holds: every walk of a ring stops after this many.
constexpr u32 RING_CAPACITY = 9;

constexpr u32 A_HIDES_OCCUPANT = 1u << 0;
constexpr u32 A_DELAYED_SEAT_REQUEST = 1u << 5;
constexpr u32 A_DELAYED_OCCUPANT_CHECK = 1u << 6;
constexpr u32 B_START = (1u << 2) | (1u << 3);
constexpr u32 C_START = 1u << 4;

// Primary-table slot told of a switch byte change.
constexpr VOff VT_SWITCH_CHANGED = 280_vb;

// Where the complete object's two virtual parts sit (the derived classes place their own).
constexpr u32 COMPLETE_SIM_AT = 668, COMPLETE_OBJECT_AT = 748;

// The switch of a vehicle companion's own logic node, which the vehicle classes share: on starts
// and activates the node and tells it of the base's target id (word +100) when there is one, off
// stops it. A companion without a node is left alone.
void companion_node_switch(CpuContext& ctx, u32 c, bool on);

// What the vehicle classes' companions do alike at both ends of their lives. The registry's
// create function: a0 the new companion's id; a `size`-byte block built by `Init`; v0 its
// game-object part.
template <const GuestEntry& Init>
void class_create(CpuContext& ctx, u32 size) {
    const u32 id = ctx.a0();
    const u32 c = gcall<entry::cxx_operator_new>(ctx, size);  // never 0: a failure is fatal
    gcall<Init>(ctx, c, id);
    ctx.v0() = companion::object_part(c);
}
// The destructor's first care: the companion's logic node, when it has one, is stopped and
// deleted, and the companion forgets it.
void logic_node_release(CpuContext& ctx, u32 c);
// The file statics of a class: on start-up its record in registry A (type id, descriptor, create
// function and schema factory) and its empty id table of 2^`exponent` buckets; on shutdown the
// table's nodes and buckets go back, the companions stay. The descriptor is the image's data: its
// address is taken only where start-up registers it, so where no rule found it the start-up stops
// there with the named fatal, and shutdown does without it.
struct ClassRecord {
    u32 table, exponent, record, type_id;
    ImageData descriptor;
    u32 create, schema;
};
void class_statics(CpuContext& ctx, bool construct, const ClassRecord& r);

// A companion's own id, kept in its game-object part.
inline u32 own_id(u32 c) { return get(companion::object_part(c), oroot::id); }
// A ring member by id from table N; a member being removed counts as missing.
inline u32 find_member(u32 id) { return id_table_find(entry::vehicle_table, id, true, Flavour::id_vbase); }

// How a ring walk ended: back at the stopping id, stopped by the visitor, or cut short by a
// missing member (or by a ring longer than any ring can be, which is treated the same).
enum class RingWalk { done, stopped, missing };
// Visits the members after `from` in ring order until the next id is `stop`; `visit(member)`
// answers true to stop there. `from` counts as the first of at most RING_CAPACITY members.
template <class Visit>
RingWalk ring_walk(u32 from, u32 stop, Visit&& visit) {
    u32 id = get(from, ring_next);
    for (u32 seen = 1; id != stop; ++seen) {
        if (seen >= RING_CAPACITY) return RingWalk::missing;
        const u32 m = find_member(id);
        if (m == 0) return RingWalk::missing;
        if (visit(m)) return RingWalk::stopped;
        id = get(m, ring_next);
    }
    return RingWalk::done;
}
}  // namespace vehicle_companion
