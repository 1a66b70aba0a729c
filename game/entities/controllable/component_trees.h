// The holder's own use of its tree walk, for the frame step that looks for a component to start.
#pragma once
#include "game/toolkit/toolkit.h"

// The first component of the subtree at `node`, children first, whose slot +12 says it wants to
// start, or 0: the walk `keyed_tree_walk_until` makes with `component_wants_start_cb`, without
// going through the guest entries of either for each node. `nodes`, when given, is the count the
// tree keeps: a walk that meets more nodes than that follows corrupt links and is stopped.
u32 component_tree_first_starter(CpuContext& ctx, u32 node, u32 nodes = 0);
