// The vehicle's class definition, as every getter and the cache refresh find it.
#pragma once
#include "game/toolkit/toolkit.h"

// The property table the vehicle's definition reference names (0 when it names nothing).
u32 vehicle_definition(CpuContext& ctx, u32 self);

// The dynamics record's three floats, which the drift damping reads: drift_properties.h.
