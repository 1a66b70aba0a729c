// The getters of the team layer's settings definition (group 0x4f008c3a, name 0x74b5fea3 of the
// name registry): each integer setting has a getter of its own that knows its default; floats go
// through a single getter the caller hands the value's name and default to. Also the file's colour copies.
#include "game/teams/control/team_settings.h"
#include <iterator>
#include "runtime/core/log.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/teams/control/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 GROUP = 0x4f008c3au, DEFINITION = 0x74b5fea3u;

struct SettingRow {
    u32 name;
    i32 fallback;
};
constexpr SettingRow ROWS[] = {
    {0x25a82afdu, 150},     // home capacity
    {0x00af74fcu, 50},      // default capacity
    {0xb1ca3f5au, 30},      // top-up limit
    {0xbc5acc35u, 10},      // fewest units a location keeps
    {0x140a4b57u, 10},      // unit step
    {0x0de972eau, 10},      // price of one unit step
    {0xdae7d422u, 150},     // units on a new home
    {0x301e68d6u, 500},     // balance after a reset
    {0x269071f1u, 10},      // units on the second location of the set-up
    {0x200ff6b6u, 999990},  // highest balance income reaches
};
static_assert(std::size(ROWS) == static_cast<size_t>(TeamSetting::balance_limit) + 1);

// The definition's property table, or 0 when the registry does not hold it.
u32 definition(CpuContext& ctx) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, GROUP, DEFINITION, frame.at(0));
    return rd32(frame.at(0));
}

// The setting's value read from the definition (its default when the definition lacks it).
i32 read_setting(CpuContext& ctx, TeamSetting s) {
    const SettingRow& row = ROWS[static_cast<size_t>(s)];
    const u32 table = definition(ctx);
    const i32 v = static_cast<i32>(gcall<entry::param_get_int>(ctx, table, row.name, static_cast<u32>(row.fallback)));
    if (s == TeamSetting::unit_step && v <= 0) {
        static LogOnce said;
        if (!said) log_printf("team settings: a unit step of %d cannot divide prices; %d is used", v, row.fallback);
        said = true;
        return row.fallback;
    }
    return v;
}
void answer(CpuContext& ctx, TeamSetting s) { ctx.v0() = static_cast<u32>(read_setting(ctx, s)); }
}  // namespace

// Every integer setting is asked through its own getter's entry, as the game's code does.
i32 team_setting(CpuContext& ctx, TeamSetting s) {
    u32 v = 0;
    switch (s) {
    case TeamSetting::home_capacity: v = gcall<entry::team_setting_home_capacity>(ctx); break;
    case TeamSetting::default_capacity: v = gcall<entry::team_setting_default_capacity>(ctx); break;
    case TeamSetting::topup_limit: v = gcall<entry::team_setting_topup_limit>(ctx); break;
    case TeamSetting::min_garrison: v = gcall<entry::team_setting_min_garrison>(ctx); break;
    case TeamSetting::unit_step: v = gcall<entry::team_setting_unit_step>(ctx); break;
    case TeamSetting::unit_price: v = gcall<entry::team_setting_unit_price>(ctx); break;
    case TeamSetting::home_start_units: v = gcall<entry::team_setting_home_start_units>(ctx); break;
    case TeamSetting::start_balance: v = gcall<entry::team_setting_start_balance>(ctx); break;
    case TeamSetting::start_units: v = gcall<entry::team_setting_start_units>(ctx); break;
    case TeamSetting::balance_limit: v = gcall<entry::team_setting_balance_limit>(ctx); break;
    }
    return static_cast<i32>(v);
}

float team_setting_float_of(CpuContext& ctx, u32 name, float fallback) {
    const u32 table = definition(ctx);
    return gcall_f<entry::param_get_float>(ctx, table, name, fallback);
}

// Each integer getter is the one routine that asks the definition for its own name, after the
// registry look-up.
GUEST_ENTRY_RULE(team_setting_home_capacity, passes param_get_int a1 0x25A82AFD, calls registry_find param_get_int)
GUEST_ENTRY_RULE(team_setting_default_capacity, passes param_get_int a1 0x00AF74FC, calls registry_find param_get_int)
GUEST_ENTRY_RULE(team_setting_topup_limit, passes param_get_int a1 0xB1CA3F5A, calls registry_find param_get_int)
GUEST_ENTRY_RULE(team_setting_min_garrison, passes param_get_int a1 0xBC5ACC35, calls registry_find param_get_int)
GUEST_ENTRY_RULE(team_setting_unit_step, passes param_get_int a1 0x140A4B57, calls registry_find param_get_int)
GUEST_ENTRY_RULE(team_setting_unit_price, passes param_get_int a1 0x0DE972EA, calls registry_find param_get_int)
GUEST_ENTRY_RULE(team_setting_home_start_units, passes param_get_int a1 0xDAE7D422, calls registry_find param_get_int)
GUEST_ENTRY_RULE(team_setting_start_balance, passes param_get_int a1 0x301E68D6, calls registry_find param_get_int)
GUEST_ENTRY_RULE(team_setting_start_units, passes param_get_int a1 0x269071F1, calls registry_find param_get_int)
GUEST_ENTRY_RULE(team_setting_balance_limit, passes param_get_int a1 0x200FF6B6, calls registry_find param_get_int)

// v0 the setting.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_home_capacity) { answer(ctx, TeamSetting::home_capacity); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_default_capacity) { answer(ctx, TeamSetting::default_capacity); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_topup_limit) { answer(ctx, TeamSetting::topup_limit); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_topup_limit_b) { answer(ctx, TeamSetting::topup_limit); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_min_garrison) { answer(ctx, TeamSetting::min_garrison); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_unit_step) { answer(ctx, TeamSetting::unit_step); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_unit_price) { answer(ctx, TeamSetting::unit_price); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_home_start_units) { answer(ctx, TeamSetting::home_start_units); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_start_balance) { answer(ctx, TeamSetting::start_balance); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_start_units) { answer(ctx, TeamSetting::start_units); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_balance_limit) { answer(ctx, TeamSetting::balance_limit); }
// a0 name hash, f12 default; f0 the float setting. The one routine that asks the definition for a
// float, right after the registry look-up.
GUEST_ENTRY_RULE(team_setting_float, calls registry_find param_get_float)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_setting_float) { ctx.setf(0, team_setting_float_of(ctx, ctx.a0(), ctx.getf(12))); }

GUEST_STATIC_INIT(team_settings_statics) {
    if (construct) store_scaled_colours(entry::team_settings_colours, entry::team_settings_colour_scale);
}
