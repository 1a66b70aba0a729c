// The vehicle's class definition, and the getters' lookups other vehicle code shares.
#pragma once
#include "game/toolkit/toolkit.h"

// The property table the vehicle's definition reference names (0 when it names nothing).
u32 vehicle_definition(CpuContext& ctx, u32 self);
