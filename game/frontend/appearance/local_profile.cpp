// The local players' appearance profiles: finding the current one and the appearance choice its
// selector picks, the snapshot the appearance screen takes and gives back, the modified flag,
// the profile's console variables, the two colours gameplay reads for the local player, and the
// file's statics (three colours and the first profile's defaults).
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/frontend/appearance/entries.h"
#include "game/frontend/appearance/local_profile.h"
#include "game/console/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/frontend/entries.h"

namespace {
using namespace local_profile;
constexpr u32 NAME_UNITS = 128;  // the 256 bytes a variable's name is built in
constexpr u32 VAR_FLAGS = 1;
constexpr i32 INT_LOW = INT32_MIN, INT_HIGH = INT32_MAX;
// Where each selector's choice lies in an appearance record.
constexpr u32 CHOICE_AT[4] = {160, 172, 136, 148};

u32 record_of(u32 e) { return entry::save_record + save_rec::player_record + appearance_record::size * e; }
u32 current_record(CpuContext& ctx) { return record_of(gcall<entry::ui_current_entry_get>(ctx)); }
u32 changed_byte() { return entry::save_record + save_rec::dirty.offset; }

void defaults_put(u32 p) {
    set(p, word188, -1);
    set(p, word192, -1);
    set(p, value196, 0);
    set(p, page_shown, -1);
    set(p, name_index, 0);
    set(p, page_var_hash, 0u);
    set(p, selector, 2);
    set(p, flag220, u8{0});
    set(p, flag221, u8{0});
}

u32 colour(CpuContext& ctx, GuestEntry getter) {
    const u32 p = gcall<entry::local_profile_current>(ctx);
    const i32 s = get(p, selector);
    if (s == SELECTOR_NONE) return 0;
    return gcall_addr(ctx, guest_entry_address(getter), current_record(ctx), (u32)s);
}
}  // namespace

// a0 profile: the defaults of a profile (its snapshot and modified flag are left as they are).
GUEST_FUNCTION(local_profile_init, 0x08B0569C) { defaults_put(ctx.a0()); }

// v0 the current UI entry's profile. The image's count of profiles is taken as at least one, so a
// count of 0 still gives the first profile.
GUEST_FUNCTION_DIRECT(local_profile_current) {
    const i32 count = std::max(entry::local_profile_count.get(), 1);
    const i32 i = std::clamp((i32)gcall<entry::ui_current_entry_get>(ctx), 0, count - 1);
    ctx.v0() = entry::local_profiles + size * (u32)i;
}

GUEST_FUNCTION_DIRECT(local_profile_selector_get) { ctx.v0() = (u32)get(ctx.a0(), selector); }

// v0 the value of the integer variable the profile's page widget is bound to (0 without one).
GUEST_FUNCTION_DIRECT(local_profile_page_get) { ctx.v0() = gcall<entry::console_get_int_by_hash>(ctx, get(ctx.a0(), page_var_hash)); }

// v0 the current entry's choice that the profile's selector picks, 0 for a selector outside 0..3.
GUEST_FUNCTION_DIRECT(appearance_choice_current) {
    const u32 s = (u32)get(ctx.a0(), selector);
    ctx.v0() = s < 4 ? current_record(ctx) + CHOICE_AT[s] : 0u;
}

GUEST_FUNCTION_DIRECT(local_profile_snapshot_take) {
    const u32 p = ctx.a0(), r = current_record(ctx);
    for (u32 i = 0; i < appearance_record::size; ++i) wr8(p + snapshot + i, rd8(r + i));
}

// The current entry's record compared with the profile's snapshot.
GUEST_FUNCTION_DIRECT(local_profile_modified_update) {
    const u32 p = ctx.a0(), r = current_record(ctx);
    bool differs = false;
    for (u32 i = 0; i < appearance_record::size && !differs; ++i) differs = rd8(p + snapshot + i) != rd8(r + i);
    set(p, modified, differs ? 1 : 0);
}

// The snapshot goes back into the save record (which notes a change), then the current profile's
// modified flag follows.
GUEST_FUNCTION_DIRECT(local_profile_snapshot_restore) {
    const u32 p = ctx.a0();
    gcall<entry::player_record_set>(ctx, u32{entry::save_record}, p + snapshot, gcall<entry::ui_current_entry_get>(ctx));
    gcall<entry::local_profile_modified_update>(ctx, gcall<entry::local_profile_current>(ctx));
}

GUEST_FUNCTION_DIRECT(player_colour_primary) { ctx.v0() = colour(ctx, entry::choice_slot_value_a); }
GUEST_FUNCTION_DIRECT(player_colour_secondary) { ctx.v0() = colour(ctx, entry::choice_slot_value_b); }

// a0 profile, a1 index: the profile's five variables under names completed with the index; a name
// the console already holds keeps its first variable. Each one marks the save record as changed.
GUEST_FUNCTION_DIRECT(local_profile_register_variables) {
    const u32 p = ctx.a0(), i = ctx.a1();
    set(p, name_index, (i32)i);
    // The fifth variable is the extra choice of entry 0 for the indexes 0 and 1, of entry 1 after.
    const u32 extra_entry = (u32)std::clamp((i32)i - 1, 0, 1);
    struct Var {
        u32 base;
        bool boolean;
        u32 bound;
        i32 low, high;
    };
    const Var vars[] = {
        {entry::profile_var_name_a, true, flag221.at(p), 0, 0},
        {entry::profile_var_name_b, false, value196.at(p), 0, INT_HIGH},
        {entry::profile_var_name_c, true, flag220.at(p), 0, 0},
        {entry::profile_var_name_d, false, selector.at(p), INT_LOW, INT_HIGH},
        {entry::profile_var_name_e, false, appearance_record::extra_choice.at(record_of(extra_entry)), 0, INT_HIGH},
    };
    GuestFrame frame(ctx, 2 * NAME_UNITS);
    const u32 name = frame.at(0);
    for (const Var& v : vars) {
        gcall<entry::ui_format_pair>(ctx, v.base, i, name, NAME_UNITS);
        if (gcall<entry::console_find>(ctx, name) != 0) continue;
        if (v.boolean)
            gcall<entry::console_add_bool>(ctx, name, v.bound, VAR_FLAGS, 0u);
        else
            gcall<entry::console_add_int>(ctx, name, v.bound, (u32)v.low, (u32)v.high, VAR_FLAGS, 0u);
        gcall<entry::console_set_modified_flag>(ctx, name, changed_byte());
    }
}

GUEST_STATIC_INIT(local_profile_statics) {
    if (!construct) return;
    store_scaled_colours(entry::profile_colours, entry::profile_colour_scale);
    defaults_put(entry::local_profiles);
}
