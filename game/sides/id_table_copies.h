// The register-level steps every id-table copy of game/sides runs (a0 table and the copy's
// arguments): see id_table_copies.cpp.
#pragma once
#include "game/objects/objects.h"

void id_copy_remove(CpuContext& ctx, Flavour f);
void id_copy_init(CpuContext& ctx);
void id_copy_insert(CpuContext& ctx, Flavour f);
void id_copy_find(CpuContext& ctx, Flavour f);
// a0 keyed lists, a1 object: the removal of every keyed-lists copy of game/sides (containers.cpp).
void keyed_copy_remove(CpuContext& ctx);
