// The sides' dispatches: each side has one timer of the module; when it fires, one of the level's
// targets is drawn, weighted by how the sector or team object it names stands towards that side,
// and the peers are told of a dispatch from the side's start point to it. The start points and
// the targets are read with the level's sector data; a side whose start point was destroyed has
// its timer switched off when the level starts.
//
// Outside input: the level data's two counts drive pool allocations and reading loops; each is
// bounded by the records the stream (on a level file, the rest of its chunk) can still hold (one
// word at least per record). A record the pool has no room for is read into scratch and dropped,
// so the stream stays in step.
#include "game/toolkit/entry_rule_form.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/events/entries.h"
#include "game/flow/catalogue/cfg_record.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/gameplay/entries.h"
#include "game/sectors/entries.h"
#include "game/sectors/tuning.h"
#include "game/sectors/sector.h"
#include "game/sectors/sector_timer.h"
#include "game/logic/core/entries.h"
#include "game/math/dlist.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/level/capture_post.h"
#include "game/session/store/entries.h"
#include "game/toolkit/toolkit.h"
#include <bit>

namespace danchor {
constexpr Field<u32, 0> object_id;
constexpr Field<float, 4> x;
constexpr Field<float, 8> y;
constexpr Field<float, 12> z;
constexpr Field<u32, 16> side;
constexpr Field<u32, 20> definition;
constexpr u32 size = 24;
static_assert(fields_fit(size, object_id, x, y, z, side, definition));
}  // namespace danchor

namespace dtarget_rec {
constexpr Field<u32, 0> param_target;
constexpr Field<float, 4> x;
constexpr Field<float, 8> y;
constexpr Field<float, 12> z;
constexpr Field<u32, 16> object_id;
constexpr Field<float, 20> weight;
constexpr u32 size = 24;
static_assert(fields_fit(size, param_target, x, y, z, object_id, weight));
}  // namespace dtarget_rec

namespace dispatch_msg {
constexpr Field<float, 0> from_x;
constexpr Field<float, 4> from_y;
constexpr Field<float, 8> from_z;
constexpr Field<float, 12> to_x;
constexpr Field<float, 16> to_y;
constexpr Field<float, 20> to_z;
constexpr Field<u32, 24> reference;
constexpr Field<u32, 28> anchor_id;
constexpr u32 size = 32;
static_assert(fields_fit(size, from_x, from_y, from_z, to_x, to_y, to_z, reference, anchor_id));
}  // namespace dispatch_msg

namespace {
namespace st = sector_timer;
namespace da = danchor;
namespace dt = dtarget_rec;
LogLimit count_log("dispatch level data");

constexpr u32 TIMER_SIDE0 = 0x56FDE76Bu, TIMER_SIDE1 = 0x56FD1842u, TIMER_GROUP = 8;
constexpr u32 SET_INTERVAL_A = 0x097E0DD6u, SET_INTERVAL_B = 0xE2564F84u;
constexpr u32 RECORD_VERSION = 1, SIDE_NONE = 2, TEAM_NEUTRAL = 4;
constexpr u32 HIGH_ANCHOR_CODE = 0x2EFEB5u;
constexpr u32 TARGET_PARAMS = 0x8A05E9EAu;
constexpr u32 CAT_ANCHOR = 0xCC9870F0u, P_ANCHOR_LINK = 0x04DE2CA7u, CAT_LINK = 0xD0CDC21Cu, P_LINK_REF = 0xD053192Du;
constexpr u32 CAT_REFERENCE = 0x8B251982u, REFERENCE_FAMILY = 0x5F6B9BE0u;
constexpr u16 MSG_DISPATCH = 0x80AD;
constexpr u32 NOTICE_A = 0x6C6D575Fu, NOTICE_B = 0xDAE7AFBAu;
constexpr u32 SMALLEST_RECORD = 4;  // a record of an unknown version is its version word alone
// The side dispatch timer: a sector timer with one spare byte.
constexpr Field<u8, 28> timer_spare;
constexpr u32 TIMER_SIZE = 32;

void lists_hooks() {
    for (u32 list : {u32{entry::dispatch_anchor_list}, u32{entry::dispatch_target_list}, u32{entry::dispatch_candidate_list}}) {
        set(list, dlist::node_alloc, guest_entry_address(entry::flow_pool_alloc12));
        set(list, dlist::node_free, guest_entry_address(entry::flow_pool_free));
    }
}

void anchor_init(u32 a) {
    set(a, da::object_id, OBJECT_ID_NONE);
    set(a, da::x, 0.0f);
    set(a, da::y, 0.0f);
    set(a, da::z, 0.0f);
    set(a, da::side, SIDE_NONE);
    set(a, da::definition, 0u);
}

void target_init(u32 t) {
    set(t, dt::param_target, OBJECT_ID_NONE);
    set(t, dt::x, 0.0f);
    set(t, dt::y, 0.0f);
    set(t, dt::z, 0.0f);
    set(t, dt::object_id, OBJECT_ID_NONE);
    set(t, dt::weight, 0.0f);
}

void anchor_read(CpuContext& ctx, u32 a, u32 s) {
    if (stream_word(ctx, s) != RECORD_VERSION) return;
    set(a, da::object_id, stream_word(ctx, s));
    set(a, da::definition, stream_word(ctx, s));
    set(a, da::x, stream_float(ctx, s));
    set(a, da::y, stream_float(ctx, s));
    set(a, da::z, stream_float(ctx, s));
    set(a, da::side, stream_word(ctx, s));
}

void target_read(CpuContext& ctx, u32 t, u32 s) {
    if (stream_word(ctx, s) != RECORD_VERSION) return;
    set(t, dt::param_target, stream_word(ctx, s));
    set(t, dt::x, stream_float(ctx, s));
    set(t, dt::y, stream_float(ctx, s));
    set(t, dt::z, stream_float(ctx, s));
    set(t, dt::object_id, stream_word(ctx, s));
}

// The count word of the level data, as many records as the stream can still hold at most.
u32 bounded_count(CpuContext& ctx, u32 s, const char* what) {
    const i32 n = i32(stream_word(ctx, s));
    if (n <= 0) return 0;
    const u32 most = stream_record_left(ctx, s) / SMALLEST_RECORD;
    if (u32(n) <= most) return u32(n);
    count_log.printf("%s: a count of %d with room for %u records; clipped\n", what, n, most);
    return most;
}

using InitFn = void (*)(CpuContext&, u32);
using ReadFn = void (*)(CpuContext&, u32, u32);

void records_load(CpuContext& ctx, u32 s, u32 list, u32 size, const char* what, InitFn init, ReadFn read) {
    const u32 n = bounded_count(ctx, s, what);
    for (u32 i = 0; i < n; ++i) {
        const u32 r = gcall<entry::flow_pool_alloc>(ctx, size);
        if (r == 0) {
            GuestFrame scratch(ctx, size);
            init(ctx, scratch.base());
            read(ctx, scratch.base(), s);
            continue;
        }
        init(ctx, r);
        read(ctx, r, s);
        dlist_push_front(ctx, list, r);
    }
}

void load(CpuContext& ctx, u32 s) {
    lists_hooks();
    stream_word(ctx, s);  // a word nothing uses
    records_load(ctx, s, entry::dispatch_anchor_list, da::size, "start points",
                 [](CpuContext& c, u32 r) { gcall<entry::dispatch_anchor_init>(c, r); },
                 [](CpuContext& c, u32 r, u32 st) { gcall<entry::dispatch_anchor_read>(c, r, st); });
    records_load(ctx, s, entry::dispatch_target_list, dt::size, "targets",
                 [](CpuContext& c, u32 r) { gcall<entry::dispatch_target_init>(c, r); },
                 [](CpuContext& c, u32 r, u32 st) { gcall<entry::dispatch_target_read>(c, r, st); });
    gcall<entry::dispatch_timers_ensure>(ctx);
}

// Every record of the list back to the pool, then the list's nodes.
void list_free(CpuContext& ctx, u32 list) {
    LoopBound bound("dispatch records", DLIST_WALK_LIMIT);
    for (u32 n = get(list, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        if (const u32 r = get(n, dlist_node::value)) gcall<entry::flow_pool_free>(ctx, r);
    }
    dlist_free_all(ctx, list);
}

void timer_destroy(CpuContext& ctx, u32 id) {
    const u32 t = id_table_find(entry::sector_timer_table, id, false, Flavour::game);
    gcall<entry::element_release_id>(ctx, id);
    if (t == 0) return;
    gcall_virtual(ctx, t, 0x00_vb);
    gcall<entry::flow_pool_free>(ctx, t);
}

void clear(CpuContext& ctx) {
    lists_hooks();
    list_free(ctx, entry::dispatch_anchor_list);
    list_free(ctx, entry::dispatch_target_list);
    if (entry::dispatch_timers_created.get() == 0) return;
    timer_destroy(ctx, TIMER_SIDE1);
    timer_destroy(ctx, TIMER_SIDE0);
    entry::dispatch_timers_created.set(0);
}

float setting(CpuContext& ctx, u32 rec, u32 name, float fallback) { return gcall_f<entry::cfg_record_float>(ctx, rec, name, fallback); }

void timers_create(CpuContext& ctx) {
    float lo = entry::dispatch_interval_first.get(), hi = entry::dispatch_interval_second.get();
    if (const u32 rec = entry::cfg_record_current.get()) {
        const float a = setting(ctx, rec, SET_INTERVAL_A, lo), b = setting(ctx, rec, SET_INTERVAL_B, hi);
        lo = a < b ? a : b;
        hi = a < b ? b : a;
    }
    for (u32 id : {TIMER_SIDE0, TIMER_SIDE1}) {
        const u32 t = gcall<entry::flow_pool_alloc>(ctx, TIMER_SIZE);
        if (t == 0) return;
        gcall<entry::sector_timer_base_init>(ctx, t);
        set(t, st::vtable, u32{entry::side_dispatch_timer_vtable});
        set(t, timer_spare, u8{0});
        set(t, st::id, id);
        set(t, st::group_mask, TIMER_GROUP);
        set(t, st::min_interval, lo);
        set(t, st::max_interval, hi);
        gcall<entry::sector_timer_set_active>(ctx, t, 1u);
        gcall<entry::element_enable>(ctx, t);
    }
    entry::dispatch_timers_created.set(1);
}

u32 side_of_team(CpuContext& ctx, u32 team) { return gcall<entry::team_to_side>(ctx, team); }

// How much the target is worth to `side`: by the team object it names, else by its sector.
float target_weight(CpuContext& ctx, u32 t, u32 side) {
    const u32 id = get(t, dt::object_id);
    if (id == OBJECT_ID_NONE) return sector_tuning::DISPATCH_WEIGHT_NEUTRAL;
    if (const u32 o = gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, id, 1u)) {
        const u32 team = get(o, rsim::team);
        if (side_of_team(ctx, team) != side && team != TEAM_NEUTRAL) return sector_tuning::DISPATCH_WEIGHT_OPPOSED;
        if (get(o, cpost::contested_timer) != 0.0f && side_of_team(ctx, get(o, cpost::capturing_team)) != side)
            return sector_tuning::DISPATCH_WEIGHT_CONTESTED;
        return team == TEAM_NEUTRAL ? sector_tuning::DISPATCH_WEIGHT_NEUTRAL : 0.0f;
    }
    const u32 s = key0_table_find(entry::sector_table, id);
    if (s == 0) return 0.0f;
    const u32 held = get(s, sector::side);
    if (held != sector::SIDE_NEUTRAL && held != side) return sector_tuning::DISPATCH_WEIGHT_OPPOSED;
    if (get(s, sector::boosted) != 0) return sector_tuning::DISPATCH_WEIGHT_CONTESTED;
    return held == sector::SIDE_NEUTRAL ? sector_tuning::DISPATCH_WEIGHT_NEUTRAL : 0.0f;
}

u32 anchor_pick(u32 side) {
    u32 found[2] = {0, 0};
    u32 n = 0;
    LoopBound bound("dispatch start points", DLIST_WALK_LIMIT);
    for (u32 node = get(entry::dispatch_anchor_list, dlist::head); node != 0 && n < 2; node = get(node, dlist_node::next)) {
        bound.step();
        const u32 a = get(node, dlist_node::value);
        if (a != 0 && get(a, da::side) == side) found[n++] = a;
    }
    if (n < 2) return found[0];
    const u32 a = found[0], b = found[1];
    const u32 rec = entry::cfg_record_current.get();
    if (rec != 0 && get(rec, cfg::key) == HIGH_ANCHOR_CODE) return get(a, da::y) > get(b, da::y) ? a : b;
    return get(b, da::y) < get(a, da::y) ? b : a;
}

// The reference the anchor's definition leads to, or 0 when a link of the chain is missing.
u32 anchor_reference(CpuContext& ctx, u32 anchor) {
    GuestFrame f(ctx, 4);
    wr32(f.at(0), 0);
    gcall<entry::registry_find>(ctx, CAT_ANCHOR, get(anchor, da::definition), f.at(0));
    const u32 e1 = rd32(f.at(0));
    if (e1 == 0) return 0;
    const u32 r1 = gcall<entry::param_get_ref>(ctx, e1, P_ANCHOR_LINK, 0u);
    wr32(f.at(0), 0);
    gcall<entry::registry_find>(ctx, CAT_LINK, r1, f.at(0));
    const u32 e2 = rd32(f.at(0));
    if (e2 == 0) return 0;
    const u32 r2 = gcall<entry::param_get_ref>(ctx, e2, P_LINK_REF, 0u);
    wr32(f.at(0), 0);
    gcall<entry::registry_find_typed>(ctx, CAT_REFERENCE, r2, f.at(0));
    const u32 e3 = rd32(f.at(0));
    if (e3 == 0 || gcall<entry::registry_is_derived_from>(ctx, e3, CAT_REFERENCE, REFERENCE_FAMILY, 0u) == 0) return 0;
    return r2;
}

void dispatch_send(CpuContext& ctx, u32 anchor, u32 target, u32 reference) {
    if (const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_DISPATCH}, dispatch_msg::size, 0u, 0u)) {
        set(m, netmsg::route, netmsg::ROUTE_LOCAL);
        set(m, netmsg::id, 0u);
        if (const u32 b = get(m, netmsg::payload)) {
            set(b, dispatch_msg::from_x, get(anchor, da::x));
            set(b, dispatch_msg::from_y, get(anchor, da::y));
            set(b, dispatch_msg::from_z, get(anchor, da::z));
            set(b, dispatch_msg::to_x, get(target, dt::x));
            set(b, dispatch_msg::to_y, get(target, dt::y));
            set(b, dispatch_msg::to_z, get(target, dt::z));
            set(b, dispatch_msg::reference, reference);
            set(b, dispatch_msg::anchor_id, get(anchor, da::object_id));
        }
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    }
}

void run(CpuContext& ctx, u32 side) {
    const u32 candidates = entry::dispatch_candidate_list;
    float total = 0.0f;
    {
        LoopBound bound("dispatch targets", DLIST_WALK_LIMIT);
        for (u32 n = get(entry::dispatch_target_list, dlist::head); n != 0; n = get(n, dlist_node::next)) {
            bound.step();
            const u32 t = get(n, dlist_node::value);
            if (t == 0) continue;
            set(t, dt::weight, 0.0f);
            const float w = target_weight(ctx, t, side);
            set(t, dt::weight, w);
            if (w > 0.0f) {
                dlist_push_front(ctx, candidates, t);
                total += w;
            }
        }
    }
    u32 chosen = 0;
    if (get(candidates, dlist::count) != 0) {
        float x = u32_to_f32(game_rng_draw(entry::rng_second)) * sector_tuning::RANDOM_FRACTION_SCALE * total;
        LoopBound bound("dispatch candidates", DLIST_WALK_LIMIT);
        for (u32 n = get(candidates, dlist::head); n != 0; n = get(n, dlist_node::next)) {
            bound.step();
            const u32 t = get(n, dlist_node::value);
            x -= get(t, dt::weight);
            if (x <= 0.0f) {
                chosen = t;
                break;
            }
        }
    }
    const u32 anchor = gcall<entry::dispatch_anchor_pick>(ctx, side);
    if (chosen != 0 && anchor != 0) {
        gcall<entry::def_read_common_params>(ctx, TARGET_PARAMS, get(chosen, dt::param_target));
        if (const u32 reference = anchor_reference(ctx, anchor)) {
            dispatch_send(ctx, anchor, chosen, reference);
            const u32 ha = side == 1 ? NOTICE_A : NOTICE_B, hb = side == 1 ? NOTICE_B : NOTICE_A;
            gcall<entry::net_msg_8d_send>(ctx, ha, hb, get(anchor, da::object_id), side == 1 ? 1u : 0u, 1u);
        }
    }
    dlist_free_all(ctx, candidates);
}

void by_id(CpuContext& ctx, u32 id) {
    if (id == TIMER_SIDE1) gcall<entry::side_dispatch_run>(ctx, 1);
    else if (id == TIMER_SIDE0) gcall<entry::side_dispatch_run>(ctx, 0);
}

void disable_lost_sides(CpuContext& ctx) {
    const u32 manager = entry::session_msg_manager.get();
    if (manager == 0) return;
    LoopBound bound("dispatch start points", DLIST_WALK_LIMIT);
    for (u32 n = get(entry::dispatch_anchor_list, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        const u32 a = get(n, dlist_node::value);
        if (a == 0 || gcall<entry::id_map_find>(ctx, manager, get(a, da::object_id)) == 0) continue;
        gcall<entry::sector_timer_set_active_by_id>(ctx, get(a, da::side) != 0 ? TIMER_SIDE1 : TIMER_SIDE0, 0u);
    }
}
}  // namespace

// a0 record: the defaults.
GUEST_FUNCTION_ENTRY_UNKNOWN(dispatch_anchor_init) { anchor_init(ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(dispatch_target_init) { target_init(ctx.a0()); }
// a0 record, a1 stream: one record; another version than the known one leaves the defaults.
GUEST_FUNCTION_ENTRY_UNKNOWN(dispatch_anchor_read) { anchor_read(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(dispatch_target_read) { target_read(ctx, ctx.a0(), ctx.a1()); }

// a0 stream: the level's start points and targets (both lists end in reverse stream order),
// then the timers when they are missing.
GUEST_FUNCTION_ENTRY_UNKNOWN(dispatch_load) { load(ctx, ctx.a0()); }
// Every start point and target back to the pool; the timers go too when they exist.
GUEST_ENTRY_RULE(dispatch_clear, call flow_support_b_stop 2, call flow_support_b_stop -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(dispatch_clear) { clear(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(dispatch_timers_ensure) {
    if (entry::dispatch_timers_created.get() == 0) gcall<entry::dispatch_timers_create>(ctx);
}
// The two sides' timers; with the pool empty the mark stays clear and a later frame tries again.
// It alone reads the first dispatch interval setting.
GUEST_ENTRY_RULE(dispatch_timers_create, passes cfg_record_float a1 0x097E0DD6)
GUEST_FUNCTION_ENTRY_UNKNOWN(dispatch_timers_create) { timers_create(ctx); }
// a0 timer.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_dispatch_timer_fire) { gcall<entry::side_dispatch_by_id>(ctx, get(ctx.a0(), st::id)); }
// a0 timer id: the dispatch of the side whose timer it is; any other id does nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_dispatch_by_id) { by_id(ctx, ctx.a0()); }
// a0 side 0 or 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_dispatch_run) { run(ctx, ctx.a0()); }
// a0 side: v0 its start point, 0 for none.
GUEST_FUNCTION_ENTRY_UNKNOWN(dispatch_anchor_pick) { ctx.v0() = anchor_pick(ctx.a0()); }
// Level start on the host: the timer of every side whose start point was destroyed stops.
GUEST_FUNCTION_ENTRY_UNKNOWN(dispatch_disable_lost_sides) { disable_lost_sides(ctx); }

GUEST_TABLE_SLOT(side_dispatch_timer_vtable, 0x00, sector_timer_destruct)
GUEST_TABLE_SLOT(side_dispatch_timer_vtable, 0x04, sector_timer_delete)
GUEST_TABLE_SLOT(side_dispatch_timer_vtable, 0x08, side_dispatch_timer_fire)
GUEST_TABLE_SLOT(side_dispatch_timer_vtable, 0x0C, sector_timer_on_activate)
GUEST_TABLE_SLOT(side_dispatch_timer_vtable, 0x10, sector_timer_on_deactivate)
GUEST_TABLE_SLOT(side_dispatch_timer_vtable, 0x14, sector_timer_write)
GUEST_TABLE_SLOT(side_dispatch_timer_vtable, 0x18, sector_timer_read)

// The three lists start empty without hooks; at the end their nodes go (the records stay).
GUEST_STATIC_INIT(dispatch_statics) {
    const u32 lists[3] = {entry::dispatch_candidate_list, entry::dispatch_target_list, entry::dispatch_anchor_list};
    if (construct) {
        for (u32 l : lists) dlist_init(l, 0, 0);
        return;
    }
    for (u32 l : lists) dlist_free_all(ctx, l);
}
