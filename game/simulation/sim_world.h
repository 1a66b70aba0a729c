// The simulation world's records: the body fields the world step reads and writes, the
// broad-phase grid, links, islands, followers and the id-map records of the body store.
#pragma once
#include "game/simulation/entries.h"
#include "game/simulation/narrowphase/entries.h"
#include "game/toolkit/toolkit.h"

// The body record (400 bytes, owned by the body interface); only the fields the world uses.
namespace sbody {
constexpr u32 own_gravity = 96;     // vec4
constexpr u32 displacement = 112;   // vec4: per-step displacement (motion type 2)
constexpr u32 fall_velocity = 176;  // vec4: motion type 1
constexpr Field<u32, 240> next;     // next body of its motion-type list
constexpr Field<u32, 248> flags;
constexpr Field<float, 252> gravity_scale;
constexpr Field<u32, 276> shape;  // shape record, 0 = none
constexpr u32 proxy = 288;        // the embedded proxy
constexpr u32 box = 328;          // six floats
constexpr Field<float, 352> rest_timer;
constexpr Field<u32, 356> serial;
constexpr Field<u32, 380> island;
constexpr Field<u32, 388> contacts;  // contact nodes, first word of each is the next
constexpr u32 size = 400;
static_assert(fields_fit(size, next, flags, gravity_scale, shape, rest_timer, serial, island, contacts));

constexpr u32 ASLEEP = 1u << 0, DISABLED = 1u << 1, KEEP_AWAKE = 1u << 2, STATIC = 1u << 4, KINEMATIC = 1u << 5,
              MOTION1 = 1u << 6, CLEAR_FALL = 1u << 7, NO_DYNAMIC_TEST = 1u << 22, NO_DYNAMIC_PAIRING = 1u << 23,
              GRAVITY = 1u << 29, OWN_GRAVITY = 1u << 30;
}  // namespace sbody

// The proxy's exclusion-mask word (body +288 +36).
namespace sproxy {
constexpr Field<u16, 36> mask;
constexpr Field<u8, 38> mask_high;  // bit 0 of this byte is bit 16 of the word
}  // namespace sproxy

// The body's shape record: half extents.
namespace sshape {
constexpr Field<float, 4> half_x;
constexpr Field<float, 8> half_y;
constexpr Field<float, 12> half_z;
}  // namespace sshape

// A broad-phase grid (140 bytes): 31 bucket heads, then the entry area's cursor and base.
namespace sgrid {
constexpr u32 BUCKETS = 31;
constexpr Field<u32, 124> next_free;
constexpr Field<u32, 128> base;
constexpr Field<float, 132> largest_extent;
constexpr Field<float, 136> cell_scale;
constexpr u32 size = 140;
static_assert(fields_fit(size, next_free, base, largest_extent, cell_scale));
}  // namespace sgrid

// A link, one element of the link pool. The "link body" handed to the release and the kernels
// is the element's address + 8.
namespace slink {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> next;
constexpr Field<u32, 8> stamp;
constexpr Field<u32, 16> body_a;
constexpr Field<u32, 20> body_b;
constexpr u32 BODY = 8;  // element -> link body
}  // namespace slink

// An island and its nodes, carved from the step's scratch area.
namespace sisland {
constexpr Field<u32, 0> bodies;
constexpr Field<u32, 4> links;
constexpr Field<u32, 8> next;
constexpr u32 size = 12;
}  // namespace sisland
namespace snode {
constexpr Field<u32, 0> item;  // body, or link body (0 once dropped)
constexpr Field<u32, 4> next;
constexpr u32 size = 8;
}  // namespace snode

// Carves `bytes` from the step's island scratch area: 0 when it does not fit. A carve that
// fails leaves the cursor at the end of the area, so every later carve of the sub-step fails
// too and the cursor can never wrap round past the area.
inline u32 sim_step_arena_carve(u32 bytes) {
    const u32 at = entry::sim_step_arena_cur.get(), limit = entry::sim_step_arena_end.get();
    const bool fits = entry::sim_step_arena_base.get() != 0 && at <= limit && bytes <= limit - at;
    entry::sim_step_arena_cur.set(fits ? at + bytes : limit);
    return fits ? at : 0u;
}

// A follower record (allocated with operator new): the carrier body's last two poses, from
// which the bodies riding it are moved along, and how many ride it.
namespace sfollower {
constexpr u32 undo_turn = 0;       // three vec4 rows: the rotation one update back, transposed
constexpr u32 turn = 48;           // three vec4 rows: the rotation at the latest update
constexpr u32 position = 96;       // vec4: the centre of mass at the latest update
constexpr u32 prev_position = 112; // vec4: the centre of mass one update back
constexpr Field<u32, 128> body;    // the carrier body, 0 once it is gone
constexpr Field<u32, 132> keep;    // the number of riding bodies: a record with riders stays
constexpr Field<u32, 136> next;
constexpr u32 size = 140;
}  // namespace sfollower

// An id map of fixed-size entries in blocks (the body store and the handle map).
namespace sidmap {
constexpr Field<u32, 0> first_block;
constexpr Field<u32, 4> block_size;
constexpr Field<u32, 8> cached_entry;
constexpr Field<i32, 12> cached_id;
}  // namespace sidmap
namespace sidblock {
constexpr Field<u32, 0> entries;
constexpr Field<u32, 4> indexes;  // the index stack, an object (slot 1 deletes, slot 2 gives back)
constexpr Field<u32, 8> base_id;
constexpr Field<u32, 12> next;
constexpr u32 size = 16;
}  // namespace sidblock
namespace sindexes {
constexpr Field<u32, 4> array;
constexpr Field<u32, 8> capacity;
constexpr Field<u32, 12> in_use;
}  // namespace sindexes

namespace simworld {
constexpr u32 LIST_LIMIT = 1u << 20;  // far more bodies, links or records than guest memory holds
// The links' release and return to the link pool, shared by world creation and shutdown.
void links_release_all(CpuContext& ctx);
// Frees every chunk of a pool whose first chunk holds no element in use; the record stays.
void pool_trim(CpuContext& ctx, u32 pool);
// Empties and frees the body map's blocks (its first-block word is left to the caller).
void body_store_free(CpuContext& ctx);
// Gives all of a body's contact nodes back to the contact pool; the body keeps none.
void contacts_free(CpuContext& ctx, u32 body);
}  // namespace simworld
