// The sector module's frame step and its two own timers. Once a session exists, each frame
// makes the timers when the module has none, keeps the first switched on only while a side
// lacks a standing target, counts down to the next broadcast of every sector's state, and
// lets each sector that takes part build up progress until it is announced.
#include "game/events/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/engine/entries.h"
#include "game/sectors/entries.h"
#include "game/sectors/tuning.h"
#include "game/sectors/sector.h"
#include "game/sectors/sector_timer.h"
#include "game/math/dlist.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/destructible/destructible_target.h"
#include "game/replicated/destructible/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace st = sector_timer;
constexpr u32 TIMER_A = 0xC9995720u, TIMER_B = 0x6DB116F7u;
constexpr u32 GROUP_A = 8, GROUP_B = 2;
constexpr u32 SET_A_MIN = 0x3061375Du, SET_A_MAX = 0x342FC58Bu, SET_B_MIN = 0x547DE274u, SET_B_MAX = 0x2D562422u;
constexpr u32 ANNOUNCE_NAME = 0x63B9F10Au, ANNOUNCE_CODE = 0x8008;

float setting(CpuContext& ctx, u32 name, float fallback) {
    const u32 rec = entry::cfg_record_current.get();
    return rec == 0 ? fallback : gcall_f<entry::cfg_record_float>(ctx, rec, name, fallback);
}

// One module timer from the flow pool, set up and listed; 0 when the pool is empty.
u32 make_timer(CpuContext& ctx, u32 id, u32 group, float lo, float hi, u8 active) {
    const u32 t = gcall<entry::flow_pool_alloc>(ctx, st::size);
    if (t == 0) return 0;
    gcall<entry::sector_timer_base_init>(ctx, t);
    set(t, st::vtable, u32{entry::sector_module_timer_vtable});
    set(t, st::id, id);
    set(t, st::group_mask, group);
    set(t, st::min_interval, lo);
    set(t, st::max_interval, hi);
    gcall<entry::sector_timer_set_active>(ctx, t, u32{active});
    dlist_push_front(ctx, entry::sector_timer_list, t);
    sector_timer_enlist(ctx, t);
    return t;
}

void timers_create(CpuContext& ctx) {
    gcall<entry::sectors_install_hooks>(ctx);
    const float lo = entry::sector_module_timer_min.get(), hi = entry::sector_module_timer_max.get();
    const float a_lo = setting(ctx, SET_A_MIN, lo), a_hi = setting(ctx, SET_A_MAX, hi);
    const float b_lo = setting(ctx, SET_B_MIN, lo), b_hi = setting(ctx, SET_B_MAX, hi);
    if (make_timer(ctx, TIMER_A, GROUP_A, a_lo, a_hi, 0) == 0) return;
    make_timer(ctx, TIMER_B, GROUP_B, b_lo, b_hi, 1);
}

bool side_standing(CpuContext& ctx, u32 side) {
    const u32 o = gcall<entry::team_object_find>(ctx, side);
    return o != 0 && get(o, dtarget::report_hit_points) != 0 && get(o, dtarget::hit_points) > 0.0f;
}

// Timer A runs while a side has no standing target; while both stand it is switched off, and
// on again the next frame.
void timer_a_steer(CpuContext& ctx) {
    const u32 a = id_table_find(entry::sector_timer_table, TIMER_A, false, Flavour::game);
    if (a == 0) return;
    const bool standing0 = side_standing(ctx, 0), standing1 = side_standing(ctx, 1);
    if (get(a, st::active) == 0) gcall<entry::sector_timer_set_active_by_id>(ctx, TIMER_A, 1u);
    else if (standing0 && standing1) gcall<entry::sector_timer_set_active_by_id>(ctx, TIMER_A, 0u);
}

void update(CpuContext& ctx, bool counting) {
    if (entry::objspatial_in_use.get() == 0) return;
    if (get(entry::sector_timer_list, dlist::count) == 0) gcall<entry::sector_timers_create>(ctx);
    if (counting) timer_a_steer(ctx);
    const float delta = entry::game_delta.get();
    const float countdown = entry::sector_broadcast_countdown.get();
    entry::sector_broadcast_countdown.set(countdown >= 0.0f ? countdown - delta : sector_tuning::BROADCAST_PERIOD);
    const u32 mask = gcall<entry::mode_flags_get>(ctx);
    IdLiveWalk walk(ctx, entry::sector_table, false, Flavour::game);
    for (u32 s = walk.next(); s != 0; s = walk.next()) {
        if ((mask & get(s, sector::group_mask)) == 0 && counting) {
            set(s, sector::threat_count, 0u);
            const bool still = get(s, sector::boosted) != 0 || get(s, sector::side) == sector::SIDE_NEUTRAL;
            set(s, sector::progress, still ? 0.0f : get(s, sector::progress) + delta);
            if (get(s, sector::progress) > sector_tuning::PROGRESS_LIMIT) {
                if (get(s, sector::capturable) != 0)
                    gcall<entry::side_event_raise>(ctx, ANNOUNCE_NAME, get(s, sector::side), get(s, sector::id), ANNOUNCE_CODE);
                set(s, sector::progress, 0.0f);
            }
        }
        if (entry::sector_broadcast_countdown.get() < 0.0f && get(s, sector::enabled) != 0) {
            // The mode bits are asked for again, then met with the sector's group.
            const u32 now_mask = gcall<entry::mode_flags_get>(ctx);
            if ((now_mask & get(s, sector::group_mask)) == 0) gcall<entry::sector_state_send>(ctx, s);
        }
    }
}
}  // namespace

// Makes the module's two timers (neither when the pool has no room for the first).
// It alone reads the first timer's shortest interval setting.
GUEST_ENTRY_RULE(sector_timers_create, passes cfg_record_float a1 0x3061375D)
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timers_create) { timers_create(ctx); }

// a0 byte: 1 on the machine that counts the timers down. It alone raises the held-too-long
// notice itself.
GUEST_ENTRY_RULE(sectors_update, passes side_event_raise a0 0x63B9F10A)
GUEST_FUNCTION_ENTRY_UNKNOWN(sectors_update) { update(ctx, (ctx.a0() & 0xFFu) != 0); }

GUEST_TABLE_SLOT(sector_module_timer_vtable, 0x00, sector_timer_destruct)
GUEST_TABLE_SLOT(sector_module_timer_vtable, 0x04, sector_timer_delete)
GUEST_TABLE_SLOT(sector_module_timer_vtable, 0x08, sector_timer_fire)
GUEST_TABLE_SLOT(sector_module_timer_vtable, 0x0C, sector_timer_on_activate)
GUEST_TABLE_SLOT(sector_module_timer_vtable, 0x10, sector_timer_on_deactivate)
GUEST_TABLE_SLOT(sector_module_timer_vtable, 0x14, sector_timer_write)
GUEST_TABLE_SLOT(sector_module_timer_vtable, 0x18, sector_timer_read)
