// What the node kinds that run one child per state share beyond the behaviour nodes' child
// handling (navigation/behaviour_nodes.h): the test whether the brain's tracker holds a target.
#pragma once
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/behaviour_nodes.h"

// Whether the tracker of the node's brain has a current entry naming an object.
bool kind_c_brain_has_target(CpuContext& ctx, u32 node);
