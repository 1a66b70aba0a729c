// The holder's own use of its tree walk, for the frame step that looks for a component to start.
#pragma once
#include "game/toolkit/toolkit.h"

// The first component of the subtree at `node`, children first, whose slot +12 says it wants to
// start, or 0: the walk `keyed_tree_walk_until` makes with `component_wants_start_cb`, without
// going through the guest entries of either for each node.
u32 component_tree_first_starter(CpuContext& ctx, u32 node);
