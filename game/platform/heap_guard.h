// A checking mode of the game heap for tests, off unless a test program asks for it. While it
// is on, every block the heap hands out sits between guard bytes of its own: a stretch before
// it (16 bytes, or the block's alignment when that is larger) and 16 bytes right after its last
// requested byte. The guards are checked when the block is released (mem_free, mem_realloc) and
// whenever heap_guard_check_live runs; a guard byte that changed is reported with the block's
// size and address and the first byte written outside it. Callers see the same interface and
// the same contents; only the addresses and the heap's own layout differ, so tests that read the
// heap's chunks or lists directly run with the mode off.
//
// The mode is taken when a heap starts (its first allocation on a fresh state record), so every
// block of one heap is guarded or none is; a request made later applies to the next heap.
#pragma once
#include "runtime/core/types.h"

// Asks for the mode (or for none) from the next heap on.
void heap_guard_request(bool on);
bool heap_guard_requested();
// True while the running heap guards its blocks.
bool heap_guard_active();

// Where faults go: a null reporter (the default) makes a fault fatal.
using HeapGuardReport = void (*)(const char* message);
void heap_guard_set_report(HeapGuardReport report);
HeapGuardReport heap_guard_report();

// Checks the guards of every block handed out and not taken back, reporting each fault (and
// putting that block's guards back, so one fault is reported once).
void heap_guard_check_live();

// The block the caller holds whose chunk the heap handed out at `chunk_block` (the address the
// heap's chunk walk sees), or 0 when that chunk holds no live guarded block.
u32 heap_guard_block_at(u32 chunk_block);
// The size asked for the live guarded block `block`, or 0xFFFFFFFF when it is none.
u32 heap_guard_block_size(u32 block);
