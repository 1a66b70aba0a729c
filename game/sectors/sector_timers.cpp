// The sector module's timers and its entry points in the game flow. Every timer that counts down
// is held, by its id, in one table; the element sets keep further timers of their own and reach
// this file when one of theirs is switched or fired by id. Only the machine that decides for the
// session counts timers down; the others change them only through the three timer messages.
//
// Outside input: a timer's stream record ends in a name of a stated length that nothing uses;
// the name is skipped through the stream, never by more than the stream still holds. The timer
// messages come from other machines: a body too short to hold the timer id is ignored.
#include "game/toolkit/entry_rule_form.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/sectors/entries.h"
#include "game/sectors/tuning.h"
#include "game/sectors/sector_timer.h"
#include "game/math/dlist.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"
#include <bit>

namespace {
LogLimit short_body_log("sector timer messages");
LogLimit long_name_log("sector timer records");
namespace st = sector_timer;
constexpr u32 RECORD_VERSION = 1, READ_VERSION_END = 2;
constexpr u16 MSG_FIRE = 0x802E, MSG_ON = 0x802F, MSG_OFF = 0x8030;
constexpr u32 MSG_ID_OFFSET = 4, MSG_BODY = 8;
constexpr u32 TABLE_BUCKETS_LOG2 = 2;
// Where an element set keeps the list of its timers.
constexpr u32 ELEMENT_SET_TIMERS = 60;

u32 table() { return entry::sector_timer_table; }
u32 find(u32 id) { return id_table_find(table(), id, false, Flavour::game); }

void base_init(u32 t, float interval) {
    set(t, st::vtable, u32{entry::sector_timer_vtable});
    set(t, st::id, 0u);
    set(t, st::event_id, st::NO_EVENT);
    set(t, st::active, u8{0});
    set(t, st::group_mask, 0u);
    set(t, st::min_interval, interval);
    set(t, st::max_interval, interval);
    set(t, st::remaining, 0.0f);
}

void write_record(CpuContext& ctx, u32 t, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, RECORD_VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(t, st::id));
    gcall<entry::stream_write_u16>(ctx, s, u32{get(t, st::event_id)});
    gcall<entry::stream_write_u8>(ctx, s, u32{get(t, st::active)});
    gcall<entry::stream_write_u32>(ctx, s, get(t, st::group_mask));
    gcall<entry::stream_write_f32>(ctx, s, get(t, st::min_interval));
    gcall<entry::stream_write_f32>(ctx, s, get(t, st::max_interval));
    gcall<entry::stream_write_u32>(ctx, s, 0u);  // no name
}

void read_record(CpuContext& ctx, u32 t, u32 s) {
    if (stream_word(ctx, s) >= READ_VERSION_END) return;
    set(t, st::id, stream_word(ctx, s));
    set(t, st::event_id, stream_half(ctx, s));
    set(t, st::active, stream_flag(ctx, s));
    set(t, st::group_mask, stream_word(ctx, s));
    set(t, st::min_interval, stream_float(ctx, s));
    set(t, st::max_interval, stream_float(ctx, s));
    const u32 name_length = stream_word(ctx, s);
    const u32 left = stream_bytes_left(s);
    if (name_length > left) long_name_log.printf("timer %u: a name of %u bytes runs past the %u bytes left\n", get(t, st::id), name_length, left);
    const u32 skip = name_length < left ? name_length : left;
    if (skip != 0) gcall_virtual(ctx, s, stream_slot::skip, skip);
}

void unregister(CpuContext& ctx, u32 id) {
    if (const u32 t = find(id)) id_table_remove(ctx, table(), t, Flavour::game);
}

// Activates (or deactivates) the first timer of that id: the table's, else one an element set
// that takes part in updates holds.
void set_active_by_id(CpuContext& ctx, u32 id, u8 active) {
    if (const u32 t = find(id)) {
        gcall<entry::sector_timer_set_active>(ctx, t, u32{active});
        gcall<entry::sector_timer_restart>(ctx, t);
        return;
    }
    IdLiveWalk walk(ctx, entry::type803e_objects_by_id, true, Flavour::game);
    for (u32 o = walk.next(); o != 0; o = walk.next()) {
        if (gcall_virtual(ctx, o, VT_UPDATES_WHILE_DISABLED) != 0) continue;
        LoopBound bound("element set timers", DLIST_WALK_LIMIT);
        for (u32 n = get(o + ELEMENT_SET_TIMERS, dlist::head); n != 0; n = get(n, dlist_node::next)) {
            bound.step();
            const u32 t = get(n, dlist_node::value);
            if (t == 0 || get(t, st::id) != id) continue;
            gcall<entry::sector_timer_set_active>(ctx, t, u32{active});
            gcall<entry::sector_timer_restart>(ctx, t);
            return;
        }
    }
}

void fire_by_id(CpuContext& ctx, u32 id) {
    const u32 t = find(id);
    if (t == 0) return;
    gcall_virtual(ctx, t, st::FIRE);
    gcall<entry::sector_timer_restart>(ctx, t);
}

bool handle_message(CpuContext& ctx, u32 m) {
    const u16 kind = get(m, netmsg::kind);
    if (kind != MSG_FIRE && kind != MSG_ON && kind != MSG_OFF) return false;
    const u32 body = get(m, netmsg::payload);
    if (body == 0) return true;
    if (!netmsg::payload_holds(m, MSG_BODY)) {
        short_body_log.printf("timer message %04X with a body of %u bytes; ignored\n", u32{kind}, get(m, netmsg::size));
        return true;
    }
    const u32 id = rd32(body + MSG_ID_OFFSET);
    if (kind == MSG_FIRE) gcall<entry::sector_timer_fire_by_id>(ctx, id);
    else set_active_by_id(ctx, id, kind == MSG_ON ? u8{1} : u8{0});
    return true;
}

bool host_active(CpuContext& ctx) {
    if (entry::objspatial_in_use.get() == 0 || entry::net_no_local_player.get() != 0) return false;
    if ((entry::mode_flags.get() & 1u) != 0 || entry::session_game_type.get() != 0) return false;
    return gcall<entry::has_local_authority>(ctx, 0u) != 0;
}

void timers_update(CpuContext& ctx) {
    if (gcall<entry::sector_module_host_active>(ctx) == 0) {
        gcall<entry::sectors_update>(ctx, 0u);
        return;
    }
    const float delta = entry::game_delta.get();
    const u32 flags = gcall<entry::mode_flags_get>(ctx);
    IdLiveWalk walk(ctx, table(), false, Flavour::game);
    for (u32 t = walk.next(); t != 0; t = walk.next()) {
        if (get(t, st::active) == 0 || (get(t, st::group_mask) & flags) != 0) continue;
        const float left = get(t, st::remaining) - delta;
        set(t, st::remaining, left);
        if (left > 0.0f) continue;
        gcall_virtual(ctx, t, st::FIRE);
        gcall<entry::sector_timer_restart>(ctx, t);
    }
    gcall<entry::sectors_update>(ctx, 1u);
    gcall<entry::dispatch_timers_ensure>(ctx);
}
}  // namespace

void sector_timer_activate(CpuContext& ctx, u32 t, u8 active) {
    if (get(t, st::active) == active) return;
    set(t, st::active, active);
    gcall_virtual(ctx, t, active != 0 ? st::ON_ACTIVATE : st::ON_DEACTIVATE);
}

float sector_timer_rewind(CpuContext&, u32 t) {
    set(t, st::remaining, 0.0f);
    if (get(t, st::active) == 0) return 0.0f;
    const float r = u32_to_f32(game_rng_draw(entry::rng_second)) * sector_tuning::RANDOM_FRACTION_SCALE;
    const float lo = get(t, st::min_interval);
    const float wait = lo + r * (get(t, st::max_interval) - lo);
    set(t, st::remaining, wait);
    return wait;
}

void sector_timer_enlist(CpuContext& ctx, u32 t) {
    if (t == 0) return;
    set(table(), idtab::allocate, guest_entry_address(entry::flow_pool_alloc12));
    set(table(), idtab::release, guest_entry_address(entry::flow_pool_free));
    const u32 id = get(t, st::id);
    if (id != OBJECT_ID_NONE && find(id) != 0) return;
    if (!id_table_push(ctx, table(), t, id)) return;
    gcall<entry::sector_timer_restart>(ctx, t);
}

// a0 timer: the constructor the subclasses use.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_base_init) { base_init(ctx.a0(), sector_tuning::TIMER_DEFAULT_INTERVAL); }
// a0 timer: the constructor of the plain timers an element set reads.
GUEST_FUNCTION_ENTRY_UNKNOWN(element_ctor) { base_init(ctx.a0(), sector_tuning::GROUP_TIMER_DEFAULT_INTERVAL); }

// a0 timer: posts its event, when it has one.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_fire_event) {
    const u16 event = get(ctx.a0(), st::event_id);
    if (event != st::NO_EVENT) gcall<entry::event_fire_id>(ctx, u32{entry::timed_event_dispatch}, u32{event}, 0u, 0.0f);
}
// The base class does nothing of its own when its timer is switched on or off.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_on_activate) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_on_deactivate) {}

// a0 timer, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_write) { write_record(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_read) { read_record(ctx, ctx.a0(), ctx.a1()); }

// a0 timer, a1 active byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_set_active) { sector_timer_activate(ctx, ctx.a0(), u8(ctx.a1())); }
// a0 timer: f0 its new wait.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_restart) { ctx.setf(0, sector_timer_rewind(ctx, ctx.a0())); }
// a0 timer (0 is ignored).
GUEST_ENTRY_RULE(element_enable, call element_set_enable 2, call element_set_enable -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(element_enable) { sector_timer_enlist(ctx, ctx.a0()); }
// a0 id: the timer leaves the table (only marked while the table is walked); it is not deleted.
GUEST_ENTRY_RULE(element_release_id, call element_set_disable 2, call element_set_disable -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(element_release_id) { unregister(ctx, ctx.a0()); }
// a0 id, a1 active byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_set_active_by_id) { set_active_by_id(ctx, ctx.a0(), u8(ctx.a1())); }
// a0 id.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_fire_by_id) { fire_by_id(ctx, ctx.a0()); }
// a0 message: v0 1 for the three timer kinds, 0 for any other.
GUEST_FUNCTION_ENTRY_UNKNOWN(element_handle_message) {
    const bool handled = handle_message(ctx, ctx.a0());
    ctx.v0() = handled ? 1u : 0u;
}
// v0 1 on the machine that counts the timers down and pushes the sectors' state.
GUEST_ENTRY_RULE(sector_module_host_active, call session_match_load 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_module_host_active) {
    const bool host = host_active(ctx);
    ctx.v0() = host ? 1u : 0u;
}

// The game flow's frame step of the module.
GUEST_FUNCTION(late_objects_frame, 0x08B59330) { timers_update(ctx); }

// World setup and game exit: the sectors, the dispatch data and the loaded mark go.
GUEST_FUNCTION(flow_support_b_stop, 0x08B59178) {
    gcall<entry::sectors_clear>(ctx);
    gcall<entry::dispatch_clear>(ctx);
    entry::sector_data_loaded.set(0);
}

// a0 stream: v0 1 when the level's sector and dispatch data were read now, 0 when they had been
// read since the last reset (nothing is read then).
GUEST_FUNCTION_ENTRY_UNKNOWN(bats_load_once) {
    const u32 s = ctx.a0();
    if (entry::sector_data_loaded.get() != 0) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::sectors_load>(ctx, s);
    gcall<entry::dispatch_load>(ctx, s);
    entry::sector_data_loaded.set(1);
    ctx.v0() = 1;
}

// Level start: the host hands the sectors' sides to the world and switches off the dispatch of
// sides that have no home left.
GUEST_FUNCTION(session_match_load, 0x08B59A30) {
    if (gcall<entry::sector_module_host_active>(ctx) == 0) return;
    gcall<entry::sectors_push_to_world>(ctx);
    gcall<entry::dispatch_disable_lost_sides>(ctx);
}

// a0 message that no live object took: v0 1 for no message, else the sectors' answer.
GUEST_FUNCTION_ENTRY_UNKNOWN(late_object_handle_message) {
    const u32 m = ctx.a0();
    ctx.v0() = m == 0 ? 1u : gcall<entry::sector_handle_message>(ctx, m);
}

// The timer table: four buckets at start, every node released at the end.
GUEST_STATIC_INIT(sector_timer_statics) {
    if (construct) {
        id_table_init(ctx, table(), TABLE_BUCKETS_LOG2);
        return;
    }
    id_table_destroy(ctx, table());
}
