// Record tables of the team commanders: id hash tables whose elements are plain heap records
// keyed by their first word (an object id), next to the commander registry (an ordinary table of
// commander objects). The walks and purges are those of every id table.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace idrecord {
constexpr Field<u32, 0> key;  // the object id the record stands for; 999 = none
}  // namespace idrecord

// The record keyed `key` in `table`, or 0 (always 0 for 999); marked nodes are passed over.
u32 id_record_lookup(u32 table, u32 key);
// Linked unless a record of the same key is listed already.
void id_record_add(CpuContext& ctx, u32 table, u32 rec);
// True when the record was listed: its node unlinked and freed, or only marked while a walk of
// the table is open. The record itself stays.
bool id_record_drop(CpuContext& ctx, u32 table, u32 rec);
// Frees every node of a table with buckets and empties it; a table without buckets is left.
void id_table_clear_if_built(CpuContext& ctx, u32 table);
// One advance over every node, marked ones included.
void id_table_iter_advance_any(u32 iterator);
