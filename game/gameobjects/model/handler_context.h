// The routines over a level's handler contexts; the record views are in the engine's header.
#pragma once
#include "game/engine/handler_records.h"
#include "game/toolkit/toolkit.h"

// Frees every node of one of a context's trees and its waiting-removal list, then marks it empty
// (root, count and both removal words zero).
void handler_context_empty_tree(CpuContext& ctx, u32 tree);
