// The team layer's tuning numbers: integers and floats of one definition of the name registry,
// read afresh at every use, each with its own default when the definition or the number is
// missing.
#pragma once
#include "game/toolkit/toolkit.h"

enum class TeamSetting : u8 {
    home_capacity,
    default_capacity,
    topup_limit,
    min_garrison,
    unit_step,
    unit_price,
    home_start_units,
    start_balance,
    start_units,
    balance_limit,
};

struct CpuContext;
// The integer setting (its default without the definition or the number). The unit step is a
// divisor of several prices: a definition value of 0 or less gives its default instead (logged).
i32 team_setting(CpuContext& ctx, TeamSetting s);
// A float setting by its name hash, `fallback` without it.
float team_setting_float_of(CpuContext& ctx, u32 name, float fallback);
