// The vehicle's class definition, as every getter and the cache refresh find it.
#pragma once
#include "game/toolkit/toolkit.h"

// The property table the vehicle's definition reference names (0 when it names nothing).
u32 vehicle_definition(CpuContext& ctx, u32 self);

// The dynamics record's floats (its deceleration and two growth rates), as the getters
// table_float_get_AB0B1F5D, _AC5C1D65 and _AC5C1D64 read them from the property table `table`.
float drift_decel(CpuContext& ctx, u32 table);
float drift_rate_a(CpuContext& ctx, u32 table);
float drift_rate_b(CpuContext& ctx, u32 table);
