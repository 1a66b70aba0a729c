// The stimulus board: one global list of short-lived positional stimuli that gameplay posts, the
// stimulus sensors read and the sensing step ages each frame. Stimuli live in a chunked element
// pool; the list's nodes come from the list's hook or the heap.
#pragma once
#include "game/logic/core/entries.h"
#include "game/math/dlist.h"
#include "game/toolkit/toolkit.h"

namespace stimulus_board {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> stimulus_pool;  // FixedPool of stimuli; 0 before init and after shutdown
constexpr Field<u32, 8> small_pool;     // FixedPool of 4-byte elements, kept with the board
constexpr u32 stimuli = 12;             // embedded DList, newest first
constexpr u32 size = 32;
static_assert(fields_fit(size, vtable, stimulus_pool, small_pool));
static_assert(stimuli + dlist::size == size);

// Class-table slots (byte offsets).
constexpr VOff DESTROY = 0x0_vb;
constexpr VOff DELETE = 0x4_vb;
constexpr VOff INIT = 0x8_vb;
constexpr VOff UPDATE = 0xC_vb;
constexpr VOff SHUTDOWN = 0x10_vb;

constexpr u32 SMALL_ELEMENT = 4;
}  // namespace stimulus_board

namespace stimulus {
constexpr Field<u32, 0> source_id;
constexpr Field<u32, 4> kind;
constexpr Field<float, 8> x;
constexpr Field<float, 12> y;
constexpr Field<float, 16> z;
constexpr Field<float, 20> strength;
constexpr Field<u32, 24> tag_a;
constexpr Field<float, 28> time_left;
constexpr Field<u32, 32> tag_b;
constexpr u32 size = 36;
static_assert(fields_fit(size, source_id, kind, x, y, z, strength, tag_a, time_left, tag_b));
}  // namespace stimulus

// Every node of `list` unlinked and freed, and each value given back to the FixedPool `pool`
// (the board's stimuli, a stimulus sensor's percepts).
void dlist_give_back_all(CpuContext& ctx, u32 list, u32 pool, const char* what);
