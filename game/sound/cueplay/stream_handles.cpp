// Stream handles: the table of two stream records and the pool of their handles, starting cues
// and single elements behind their gates, the handle operations, one frame of every stream that
// holds a handle, stopping them in bulk, draining the notification ring, and the sound messages
// that come over the network.
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cueplay/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
constexpr i32 NO_HANDLE = -1;
constexpr u16 NO_TAG = 0xFFFF;
// The handle pool's class: its deleting destructor and its give-back.
constexpr VOff POOL_DELETE = 0x04_vb;
constexpr VOff POOL_GIVE_BACK = 0x08_vb;
constexpr u32 MSG_ELEMENT_AT_NOBODY = 74, MSG_ELEMENT_AT_SENDER = 75, MSG_HIDE_SUBTITLE = 80, MSG_START_WITH_ROLES = 141;

u32 pool() { return entry::sound_stream_handles.get(); }

// The record of a handle; handles only come from the pool (0 or 1), anything else has none.
u32 record_of(i32 h) {
    const u32 table = entry::sound_stream_table.get();
    if (h < 0 || h >= (i32)SOUND_STREAM_COUNT || table == 0) return 0;
    return table + sstream::size * (u32)h;
}

i32 take_handle() {
    const u32 p = pool();
    return p != 0 ? index_pool_take(p) : NO_HANDLE;
}

void give_back(CpuContext& ctx, i32 h) { gcall_virtual(ctx, pool(), POOL_GIVE_BACK, (u32)h); }

// Runs `step` on every taken handle from the last taken to the first, reading the id array
// again at each place (a step may give its handle back).
template <typename Step>
void each_taken(CpuContext& ctx, Step&& step) {
    const u32 p = pool();
    if (p == 0) return;
    for (i32 i = get(p, ipool::taken); i-- > 0;) {
        const i32 taken = get(p, ipool::taken);
        if (i >= taken) continue;
        step(rd32(get(p, ipool::array) + 4u * (u32)i));
    }
}
template <const GuestEntry& Step>
void each_taken(CpuContext& ctx) {
    each_taken(ctx, [&](u32 h) { gcall<Step>(ctx, h); });
}

void clear_notifications_and_line() {
    entry::cue_events_count.set(0);
    wr16(entry::subtitle_text, 0);
}

void refuse(u32 slot) {
    if (slot != 0) wr32(slot, (u32)NO_HANDLE);
}

void start(CpuContext& ctx, u32 d, u32 roles, u32 object, u32 position, u32 slot, u32 tag, u32 target, u32 user) {
    if (d == 0) return refuse(slot);
    if (!(entry::game_time.get() - get(d, cuedef::last_start) > get(d, cuedef::min_interval))) return refuse(slot);
    const u8 chance = get(d, cuedef::play_chance);
    if (chance != 100 && game_rng_draw(entry::rng_main) % 100u + 1u > chance) return refuse(slot);
    if (get(d, cuedef::element_count) == 0) return refuse(slot);
    if (const u32 hook = entry::cue_start_hook.get()) {
        if (gcall_addr(ctx, hook, d, roles, object) == 0) return refuse(slot);
    }
    const i32 h = take_handle();
    if (slot != 0) wr32(slot, (u32)h);
    const u32 rec = record_of(h);
    if (rec == 0) return;
    gcall<entry::sound_stream_start>(ctx, rec, d, roles, object, position, tag, target, user);
    set(rec, sstream::released, slot == 0 ? 1 : 0);
    set(d, cuedef::last_start, entry::game_time.get());
    gcall<entry::cue_events_drain>(ctx);
}

void drain(CpuContext& ctx) {
    u32 drained = 0;
    while (entry::cue_events_count.get() != 0) {
        if (drained == cue_event::DRAIN_LIMIT) {
            log_printf("cue events: %u drained in one call, %u left for the next", drained, entry::cue_events_count.get());
            return;
        }
        const u32 oldest = entry::cue_events_oldest.get() & (cue_event::SLOTS - 1);
        const u32 e = entry::cue_events + cue_event::size * oldest;
        entry::cue_events_oldest.set((oldest + 1) & (cue_event::SLOTS - 1));
        entry::cue_events_count.set(entry::cue_events_count.get() - 1);
        // The handler may queue into this very slot: take the entry's words first.
        const u32 source = get(e, cue_event::source), word = get(e, cue_event::word), object = get(e, cue_event::object);
        const u32 tag = get(e, cue_event::tag), user = get(e, cue_event::user);
        gcall<entry::cue_def_run_event>(ctx, source, word, object, tag, user);
        ++drained;
    }
}

// Kind 141: a definition of the current registry with the message's role pairs. The pair count
// comes from the sender: the pairs must lie inside the payload, or the message is dropped.
void start_with_roles(CpuContext& ctx, u32 m) {
    const u32 p = get(m, netmsg::payload);
    const u64 size = get(m, netmsg::size);
    if (p == 0 || size < cue_msg_roles::PAIRS) {
        log_printf("sound message 141: payload of %u bytes is too short, ignored", (u32)size);
        return;
    }
    const u32 n = get(p, cue_msg_roles::pair_count);
    if ((u64)cue_msg_roles::PAIRS + (u64)sroles::PAIR * n > size) {
        log_printf("sound message 141: %u role pairs do not fit its %u bytes, ignored", n, (u32)size);
        return;
    }
    const u32 d = gcall<entry::cue_registry_find_def>(ctx, entry::cue_registry_current.get(), get(p, cue_msg_roles::def_name));
    if (d == 0) return;
    GuestFrame frame(ctx, sroles::size);
    const u32 roles = frame.at(0);
    set(roles, sroles::count, n);
    set(roles, sroles::pairs, 0u);
    if (n != 0) {
        const u32 pairs = gcall<entry::cxx_operator_new_array>(ctx, sroles::PAIR * n);
        for (u32 i = 0; i < 2 * n; ++i) wr32(pairs + 4 * i, rd32(p + cue_msg_roles::PAIRS + 4 * i));
        set(roles, sroles::pairs, pairs);
    }
    gcall<entry::cue_start>(ctx, d, roles, CUE_NO_OBJECT, 0u, 0u, (u32)get(p, cue_msg_roles::tag), get(m, netmsg::id), 0u);
    if (const u32 pairs = get(roles, sroles::pairs)) gcall<entry::cxx_operator_delete_array>(ctx, pairs);
}
}  // namespace

// ---- The table and the pool ---------------------------------------------------------------------

GUEST_FUNCTION(sound_streams_create, 0x0890A790) {
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 4 + SOUND_STREAM_COUNT * sstream::size);
    wr32(block, SOUND_STREAM_COUNT);
    const u32 table = block + 4;
    for (u32 i = 0; i < SOUND_STREAM_COUNT; ++i) gcall<entry::sound_stream_construct>(ctx, table + sstream::size * i);
    entry::sound_stream_table.set(table);
    const u32 p = index_pool_create(ctx, (i32)SOUND_STREAM_COUNT);
    set(p, ipool::vtable, entry::index_stack_vtable);
    entry::sound_stream_handles.set(p);
    wr16(entry::subtitle_text, 0);
}

GUEST_FUNCTION(sound_streams_destroy, 0x0890A908) {
    gcall<entry::sound_streams_release_detached>(ctx);
    if (const u32 table = entry::sound_stream_table.get()) {
        for (u32 i = SOUND_STREAM_COUNT; i-- > 0;) gcall<entry::sound_stream_reset>(ctx, table + sstream::size * i);
        gcall<entry::cxx_operator_delete_array>(ctx, table - 4);
        entry::sound_stream_table.set(0);
    }
    if (const u32 p = pool()) gcall_virtual(ctx, p, POOL_DELETE);
    entry::sound_stream_handles.set(0);
    gcall<entry::cue_registries_destroy_all>(ctx);
    clear_notifications_and_line();
}

// a0 low byte = whether every registry goes too.
GUEST_FUNCTION(sound_banks_reset, 0x0890A85C) {
    const bool all = (ctx.a0() & 0xFFu) != 0;
    gcall<entry::sound_streams_release_detached>(ctx);
    if (all) gcall<entry::cue_registries_clear>(ctx);
    clear_notifications_and_line();
}

// ---- The service ----------------------------------------------------------------------------------

GUEST_FUNCTION(sound_streams_service, 0x0890AA18) {
    each_taken<entry::sound_stream_service_one>(ctx);
    gcall<entry::cue_events_drain>(ctx);
}

// a0 = handle: its cue's frame; a released stream whose cue ended goes back with its handle.
GUEST_FUNCTION(sound_stream_service_one, 0x0890AF34) {
    const i32 h = (i32)ctx.a0();
    const u32 rec = record_of(h);
    if (rec == 0) return;
    gcall<entry::sound_stream_update>(ctx, rec);
    if (get(rec, sstream::playing) == 0 && get(rec, sstream::released) != 0) {
        gcall<entry::sound_stream_reset>(ctx, rec);
        give_back(ctx, h);
    }
}

// Runs the queued notifications oldest first as events of their definitions, including those
// the handlers queue meanwhile, up to a limit per call.
GUEST_FUNCTION(cue_events_drain, 0x0890B914) { drain(ctx); }

// ---- Starting -------------------------------------------------------------------------------------

// a0 = definition, a1 = role source or 0, a2 = object id, a3 = position or 0, t0 = handle slot
// or 0, t1 = tag, t2 = end target, t3 = user word. A refused start leaves -1 in the slot.
GUEST_FUNCTION(cue_start, 0x0890AB24) {
    start(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.r[R_T1] & 0xFFFFu, ctx.r[R_T2], ctx.r[R_T3]);
}

// a0 = definition, a1 = object id, a2 = handle slot or 0.
GUEST_FUNCTION(sound_start_simple, 0x0890AAC0) {
    gcall<entry::cue_start>(ctx, ctx.a0(), 0u, ctx.a1(), 0u, ctx.a2(), (u32)NO_TAG, CUE_NO_OBJECT, 0u);
}

// a0 = definition, a1 = position or 0, a2 = object id, a3 = handle slot or 0.
GUEST_FUNCTION(cue_start_at, 0x0890AAF4) {
    gcall<entry::cue_start>(ctx, ctx.a0(), 0u, ctx.a2(), ctx.a1(), ctx.a3(), (u32)NO_TAG, CUE_NO_OBJECT, 0u);
}

// a0 = element, a1 = object id, a2 = handle slot or 0.
GUEST_FUNCTION(sound_element_start, 0x0890AD18) {
    const u32 w = ctx.a0(), object = ctx.a1(), slot = ctx.a2();
    if (w == 0) return refuse(slot);
    const i32 h = take_handle();
    if (slot != 0) wr32(slot, (u32)h);
    const u32 rec = record_of(h);
    if (rec == 0) return;
    gcall<entry::sound_stream_start_element>(ctx, rec, w, object);
    set(rec, sstream::released, slot == 0 ? 1 : 0);
    gcall<entry::cue_events_drain>(ctx);
}

// ---- Handles --------------------------------------------------------------------------------------

// a0 = handle slot: the stream stops and its handle goes back; the slot becomes -1.
GUEST_FUNCTION(sound_stream_release, 0x0890ADE8) {
    const u32 slot = ctx.a0();
    const i32 h = (i32)rd32(slot);
    if (h == NO_HANDLE) return;
    if (const u32 rec = record_of(h)) {
        gcall<entry::sound_stream_reset>(ctx, rec);
        set(rec, sstream::released, 1);
        give_back(ctx, h);
    }
    wr32(slot, (u32)NO_HANDLE);
}

// a0 = handle slot: the stream plays on and is recycled once its cue has ended; the slot stays.
GUEST_FUNCTION(sound_stream_detach, 0x0890AE80) {
    if (const u32 rec = record_of((i32)rd32(ctx.a0()))) set(rec, sstream::released, 1);
}

// a0 = handle; v0 = whether its stream plays.
GUEST_FUNCTION(sound_stream_status, 0x0890AEB4) {
    const u32 rec = record_of((i32)ctx.a0());
    ctx.v0() = rec != 0 ? get(rec, sstream::playing) : 0u;
}

// v0 = the number of taken handles.
GUEST_FUNCTION(sound_stream_count, 0x0890AEE8) { ctx.v0() = pool() != 0 ? (u32)get(pool(), ipool::taken) : 0u; }

// a0 = handle, a1 = three floats: the stream plays there.
GUEST_FUNCTION(stream_handle_set_position, 0x0890AF04) {
    if (const u32 rec = record_of((i32)ctx.a0())) gcall<entry::sound_stream_set_position>(ctx, rec, ctx.a1());
}

// ---- Bulk operations ------------------------------------------------------------------------------

GUEST_FUNCTION(sound_streams_release_detached, 0x0890AFBC) { each_taken<entry::sound_stream_release_if_detached>(ctx); }

// a0 = handle: released through a copy when its stream is detached.
GUEST_FUNCTION(sound_stream_release_if_detached, 0x0890B034) {
    const u32 rec = record_of((i32)ctx.a0());
    if (rec == 0 || get(rec, sstream::released) == 0) return;
    GuestFrame copy(ctx, 4);
    wr32(copy.at(0), ctx.a0());
    gcall<entry::sound_stream_release>(ctx, copy.at(0));
}

// Every taken stream is released, the last taken first: its cue stops and its handle goes back.
// Each is released through a copy of its handle, so the holder's word is left as it was.
// The world services reset's seventh and last call but one.
GUEST_ENTRY_RULE(sound_stream_release_all, call world_services_reset 7, call world_services_reset -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_stream_release_all) {
    GuestFrame copy(ctx, 4);
    each_taken(ctx, [&](u32 h) {
        wr32(copy.at(0), h);
        gcall<entry::sound_stream_release>(ctx, copy.at(0));
    });
}

// Every taken stream's cue stops; the handles stay taken.
GUEST_FUNCTION(sound_streams_stop_all, 0x0890B080) { each_taken<entry::sound_stream_reset_handle>(ctx); }

// a0 = handle: its stream is reset.
GUEST_FUNCTION(sound_stream_reset_handle, 0x0890B0F8) {
    if (const u32 rec = record_of((i32)ctx.a0())) gcall<entry::sound_stream_reset>(ctx, rec);
}

GUEST_FUNCTION(sound_streams_stop_registry, 0x0890B128) { each_taken<entry::sound_stream_stop_if_registry>(ctx); }

// a0 = handle: its stream is reset when its cue plays something of the current registry.
GUEST_FUNCTION(sound_stream_stop_if_registry, 0x0890B1D8) {
    const u32 rec = record_of((i32)ctx.a0());
    if (rec == 0) return;
    const u32 inst = get(rec, sstream::instance);
    if (inst != 0 && gcall<entry::cue_instance_uses_registry>(ctx, inst) != 0) gcall<entry::sound_stream_reset>(ctx, rec);
}

// ---- Sound messages and the HUD ------------------------------------------------------------------

// a0 = network message.
GUEST_FUNCTION(sound_message_handle, 0x0890B2F0) {
    const u32 m = ctx.a0();
    const u32 kind = get(m, netmsg::kind);
    if (kind == MSG_HIDE_SUBTITLE) return entry::subtitle_element_shown.set(0);
    if (kind == MSG_ELEMENT_AT_NOBODY || kind == MSG_ELEMENT_AT_SENDER) {
        const u32 p = get(m, netmsg::payload);
        if (p == 0 || get(m, netmsg::size) < 8) return;
        const u32 reg = gcall<entry::sound_def_tree_find>(ctx, u32{entry::cue_registry_tree}, get(p, cue_msg_element::scope), 1u);
        if (reg == 0) return;
        const u32 w = gcall<entry::cue_registry_find_element>(ctx, reg, get(p, cue_msg_element::name));
        if (w == 0) return;
        gcall<entry::sound_element_start>(ctx, w, kind == MSG_ELEMENT_AT_SENDER ? get(m, netmsg::id) : CUE_NO_OBJECT, 0u);
        return;
    }
    if (kind == MSG_START_WITH_ROLES) start_with_roles(ctx, m);
}

// v0 = the role key of the element whose line is shown, 0 without one.
GUEST_FUNCTION(subtitle_role_key, 0x0890B614) {
    const u32 w = entry::subtitle_element_shown.get();
    ctx.v0() = w != 0 ? get(w, cueelem::role) : 0u;
}
