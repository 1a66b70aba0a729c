// The shared pool that holds every logic node, and the steps every kind factory shares: take a
// free element, build the node in it, hand it its first message; give elements back.
#pragma once
#include "game/logic/core/logic_node.h"
#include "game/logic/pool/entries.h"

// A free element of the pool, or 0 (no pool, or all elements in use).
u32 node_pool_take();
// Returns an element to the pool (nothing without a pool). Anything that is not the start of an
// element of the pool is fatal; so is, in debug builds, an element that is not in use.
void node_pool_give(u32 element);
// The factories' last step: a node built with an initial message sees it at once, active or
// not. Returns the node.
u32 node_factory_greet(CpuContext& ctx, u32 node, u32 message);
