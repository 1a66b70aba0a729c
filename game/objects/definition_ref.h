// The definition an object root names, found on the host (ref_resolve's search without its
// guest call).
#pragma once
#include "game/toolkit/toolkit.h"

// The registry entry the root's definition keys name, or 0.
u32 ref_definition(u32 root);
