// The sight test both sides of an emplacement use: true when a world ray from the bottom centre
// of the first body's bounds reaches the second's, the looking object's own id left out.
#pragma once
#include "game/toolkit/toolkit.h"

bool emplacement_bodies_see(CpuContext& ctx, u32 from_body, u32 to_body, u32 self_id);
