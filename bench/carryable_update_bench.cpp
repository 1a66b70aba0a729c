// The carryable team objects' frame update: 8 carried items, each with a running countdown, a
// team model and two blinking lights, drawn into 4 views. Per item and view: the view made
// current, the label's anchor above the item, the visibility test, the projection, the scale and
// colour; then the marker record and the lights. The same step written natively over host
// records of the same shape (an array walk, the queries through function pointers, the pools'
// one-entry caches) is the yardstick.
//
// The items are laid out by hand (class tables whose position and team methods are small host
// doubles at code addresses); the light pool, the effect pool and the views are the game's own.
//   ondrel_bench --benchmark_filter=CarryableUpdate
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"
#include "game/replicated/carryable/carryable_object.h"
#include "game/replicated/carryable/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace carry;
// All hand-laid guest data sits in one block from S: class tables first, then positions 16 bytes
// apart, then the items. One fill in the set-up can therefore clear it all.
constexpr u32 S = 0x09800000u;
constexpr u32 WT = S + 0x100, MT = S + 0x200, RT = S + 0x300;
constexpr u32 FN = 0x08A32000u;  // code addresses of the laid-out class's methods
constexpr u32 FN_POSITION = FN, FN_TEAM = FN + 16, FN_ZERO = FN + 32;
constexpr u32 ITEMS = S + 0x1000, ITEM_SPAN = 0x200, ITEM_COUNT = 8;
constexpr u32 POSITIONS = S + 0x800;
constexpr u32 VIEWS = 4;
// Both sets of items carry this key. The native step gives a marker only to items holding it, so
// another value on an item would skip that work.
constexpr u32 TEAM_KEY = 0x95314C5Bu;

u32 item(u32 i) { return ITEMS + ITEM_SPAN * i; }
void zero(CpuContext& c, u32) { c.v0() = 0; }
// The argument is the address of the item's model part, so the part offset and the array base come
// off before dividing by the span. Item 3 gives index 3 and the position at POSITIONS + 48.
void position(CpuContext& c, u32) { c.v0() = POSITIONS + 16 * ((c.a0() - MODEL_AT - ITEMS) / ITEM_SPAN); }
void team(CpuContext& c, u32) { c.v0() = 1; }

// The native step holds several of these values as literals, such as 272, 255, the 0.05 minimum
// and the marker height of 2. Change both places together or the two timings stop being
// comparable.
void constants() {
    entry::carryable_k_one.set(1.0f);
    entry::carryable_k_half.set(0.5f);
    entry::carryable_k_max_far.set(1.5f);
    entry::carryable_k_depth_slope.set(0.01f);
    entry::carryable_k_max_near.set(2.0f);
    entry::carryable_k_min.set(0.05f);
    entry::carryable_k_fade.set(0.5f);
    entry::carryable_k_channel.set(255.0f);
    entry::carryable_marker_height.set(2.0f);
    entry::carryable_marker_word.set(1.0f);
    entry::carryable_marker_colour_factor.set(1.0f);
    entry::time_scale.set(1.0f);
    entry::frame_time.set(1.0f / 30.0f);
    // The loop does not advance this clock. With countdown ends from 103.4 to 110.4, every item
    // keeps between 3.4 and 10.4 seconds left, so the label work never drops out however long the
    // benchmark runs.
    entry::sync_time.set(100.0f);
    entry::screen_height.set(272);
    entry::session_game_type.set(0);
    entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
}

// Four views at the origin looking down +z, each a quarter of the screen.
void views() {
    entry::view_count.set(VIEWS);
    for (u32 v = 0; v < VIEWS; ++v) {
        const u32 r = render_ctx_record(v);
        guest_fill(r, 0, rctx::size);
        // The fill left the record zero, so ones on the diagonal make the rotation an identity.
        for (u32 k = 0; k < 3; ++k) wrf(r + rctx::rot(k, k), 1.0f);
        set(r, rctx::rect_w, 0.5f);
        set(r, rctx::rect_h, 0.5f);
        set(r, rctx::tan_h, 1.0f);
        set(r, rctx::sec_h, 1.0f);
        set(r, rctx::sec_v, 1.0f);
        set(r, rctx::inv_aspect, 1.0f);
        set(r, rctx::aspect, 1.0f);
        set(r, rctx::cot_h, 1.0f);
    }
    // The index and the current record are two forms of one choice and must name the same view.
    entry::view_index.set(0);
    entry::view_current.set(render_ctx_record(0));
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_POSITION, position}, {FN_TEAM, team}, {FN_ZERO, zero}});
    bench::stand_in("view_rect_apply", bench::nothing);
    bench::use_real_heap();
    // Calls are routed this way for the set-up only; the benchmark switches it off after the
    // build, before timing starts.
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// The pools come first because the item loop takes light handles from the effect pool. The fill
// must come before the table words and items are written, as it clears the whole block holding
// them.
void build(CpuContext& ctx) {
    gcall<entry::container_module_init>(ctx);
    gcall<entry::fx_pool_init>(ctx);
    constants();
    views();
    guest_fill(S, 0, ITEMS + ITEM_COUNT * ITEM_SPAN - S);
    // The words below the table hold the distances from the object's start to its model and root
    // parts, and must agree with the offsets used in the item loop.
    wr32(WT - 12, MODEL_AT);
    wr32(WT - 16, ROOT_AT);
    wr32(WT + wobj::vslot::team_code.bytes, FN_TEAM);
    wr32(WT + wobj::vslot::body_description.bytes, FN_ZERO);  // no body of its own: the label has no box
    wr32(MT + mobj::vslot::position.bytes, FN_POSITION);
    // Timers are not set here, so they keep the zero from the fill. The marker handle needs an
    // explicit NONE, which the check after the timed loop relies on.
    for (u32 i = 0; i < ITEM_COUNT; ++i) {
        const u32 o = item(i), model = o + MODEL_AT, root = o + ROOT_AT;
        set(o, wobj::vtable, WT);
        set(model, mobj::vtable, MT);
        set(root, oroot::vtable, RT);
        set(root, oroot::id, 3000 + i);
        set(model, mobj::attach_id, OBJECT_ID_NONE);
        set(model + mobj::model, mcomp::def, S);
        set(model + mobj::model, mcomp::key, TEAM_KEY);
        set(o, carrier_id, 5000 + i);  // carried, hanging from no model: the carrier places it
        set(o, countdown_end, 103.4f + static_cast<float>(i));
        set(o, marker_handle, NONE);
        for (u32 l = 0; l < LIGHTS; ++l) {
            wr32(light_handle_at(o, l), gcall<entry::fx_pool_handle_alloc>(ctx, entry::fx_pool_global));
            wrf(light_on_time_at(o, l), 0.5f);
            wrf(light_off_time_at(o, l), 1.5f);
        }
        vec3_put(POSITIONS + 16 * i, Vec3{0.0f, static_cast<float>(i) * 0.1f, 10.0f});
    }
}

// ---- The same step natively --------------------------------------------------------------------
struct NView {
    // The rotation's columns are the view's axes: component k of a view-space vector uses elements
    // k, 3 + k and 6 + k. Swapping rows and columns would go unnoticed here, as the benchmark uses
    // the identity.
    float pos[3], rot[9], tan_h, sec_h, sec_v, inv_aspect, aspect, cot_h, rect_h;
};
struct NElement {
    u32 flags;
};
struct NPool {
    i32 cached_handle = -1;
    NElement* cached = nullptr;
    NElement elements[64];
    // A repeat of the last handle skips the range check. The cache starts as -1 with a null
    // element, so an early lookup of -1 still gives null.
    NElement* find(i32 h) {
        if (h == cached_handle) return cached;
        if (h < 0 || h >= 64) return nullptr;
        cached_handle = h;
        return cached = &elements[h];
    }
};
struct NMarker {
    float pos[3], rgb[3], word;
    u32 flags;
};
// The markers' pool in the game's shape: handles in ranges of 16 slots, each range's handed-out
// indices listed by its dispenser, and the pool's one-entry cache of the last handle found.
struct NMarkerRange {
    i32 base = 0;
    i32 used = 0;
    // Only the first `used` entries count as handed out. Each is an index into the slots, relative
    // to the base.
    i32 values[16];
    NMarker slots[16];
    NMarkerRange* next = nullptr;
};
struct NMarkerPool {
    static constexpr i32 RANGE = 16;
    NMarkerRange range;
    // This points into the pool itself, so a pool must stay where it was built: a copy would still
    // walk the original's range.
    NMarkerRange* first = &range;
    i32 cached_handle = -1;
    NMarker* cached = nullptr;
    NMarkerPool() {
        for (i32 i = 0; i < RANGE; ++i) range.values[i] = i;
    }
    // Handles come from the first range alone, and -1 means its 16 are used up. The eight items
    // take one each and keep it.
    i32 acquire() { return first->used < RANGE ? first->base + first->values[first->used++] : -1; }
    // A handle counts only if its index is on the range's handed-out list, so the scan grows with
    // the number in use. Handle 5 with base 0 is found at the sixth entry. With eight items taking
    // turns, each asks for a different handle from the one before, so the cache misses and the
    // scan is part of what is timed.
    NMarker* find(i32 h) {
        if (h == -1) return nullptr;
        if (h == cached_handle) return cached;
        for (NMarkerRange* r = first; r != nullptr; r = r->next) {
            if (!(r->base <= h && h < r->base + RANGE)) continue;
            const i32 index = h - r->base;
            for (i32 i = 0; i < r->used; ++i) {
                if (r->values[i] != index) continue;
                cached_handle = h;
                return cached = &r->slots[index];
            }
            return nullptr;
        }
        return nullptr;
    }
};
// The benchmark fills this by position in a braced list, so the order of the fields matters.
struct NItem {
    const float* (*position)(const NItem&);
    u32 (*team)(const NItem&);
    float where[3];
    float countdown_end;
    i32 marker;
    u32 carrier, attach, key;
    i32 light[2];
    u8 on[2];
    float timer[2], on_time[2], off_time[2];
};
// What the game asks of its other services in the step, each through a pointer as there: the
// view rectangle, the mode flags, the body handle, the line height, the slot-0 player (a walk of
// a small table) and the model's key.
struct NServices {
    void (*rect_apply)();
    u32 (*mode_flags)();
    u32 (*sim_handle)(const void*);
    float (*line_height)();
    const u32* (*player)(u32 slot);
    u32 (*key)(const void*);
};
struct NWorld {
    NServices services;
    NView views[VIEWS];
    u32 view_index = 0;
    u8 dirty = 0, mask = 0;
    NPool pool;
    NMarkerPool markers;
    float game_time = 100.0f, frame = 1.0f / 30.0f;
    void (*draw)(u32 colour, i32 n, float x, float y, float s);
    u32 drawn = 0;
};
NWorld* g_native = nullptr;
// Counting calls gives the otherwise empty rectangle service a visible effect.
u32 g_rects = 0;
u32 g_players[4][2] = {{7, 1}, {8, 2}, {9, 3}, {10, 4}};  // slot, team
void native_rect_apply() { ++g_rects; }
u32 native_mode_flags() { return 0; }
u32 native_sim_handle(const void*) { return 0; }
float native_line_height() { return 0.0f; }
// The step asks for slot 0. The rows hold slots 7 to 10, so the walk passes all four and returns
// null.
const u32* native_player(u32 slot) {
    for (const auto& p : g_players)
        if (p[0] == slot) return p;
    return nullptr;
}
u32 native_key(const void* it) { return static_cast<const struct NItem*>(it)->key; }
const float* native_position(const NItem& it) { return it.where; }
u32 native_team(const NItem&) { return 1; }
void native_draw(u32, i32, float, float, float) { ++g_native->drawn; }

// Tests a sphere of radius r around c against the view. The centre is turned into view space,
// dropped if the whole sphere is behind the eye, then compared with the view's half-width and
// half-height at that depth, widened by the radius. For item 7 the anchor is at y -0.3 and depth
// 10, well within the limit of 10.5.
bool native_visible(const NView& v, const float c[3], float r) {
    const float dx = c[0] - v.pos[0], dy = c[1] - v.pos[1], dz = c[2] - v.pos[2];
    float d[3];
    for (u32 k = 0; k < 3; ++k) d[k] = dx * v.rot[k] + dy * v.rot[3 + k] + dz * v.rot[6 + k];
    if (d[2] + r < 0.0f) return false;
    const float zh = d[2] * v.tan_h;
    return !(std::fabs(d[0]) > r * v.sec_h + zh) && !(std::fabs(d[1]) > r * v.sec_v + zh * v.inv_aspect);
}
// Replaces the point with screen fractions, 0.5 being the centre, and leaves the view depth in
// p[2] for the scale that follows. The depth must not be zero. At y -0.3 and depth 10 the factor
// is 0.05, giving 0.5 - 0.015 = 0.485.
void native_project(const NView& v, float p[3]) {
    const float d[3] = {p[0] - v.pos[0], p[1] - v.pos[1], p[2] - v.pos[2]};
    float c[3];
    for (u32 k = 0; k < 3; ++k) c[k] = d[0] * v.rot[k] + d[1] * v.rot[3 + k] + d[2] * v.rot[6 + k];
    const float i = 0.5f / c[2];
    p[0] = (v.cot_h * c[0]) * i + 0.5f;
    p[1] = (v.aspect * (v.cot_h * c[1])) * i + 0.5f;
    p[2] = c[2];
}
u32 native_channel(float c) {
    // Rounds to the nearest whole number, halves away from zero: 0.5 becomes 127.5 and then 128,
    // while 1.0 stays 255. Inputs must lie in 0 to 1, or the packed colour's bytes would run into
    // each other.
    const float v = c * 255.0f;
    return static_cast<u32>(static_cast<i32>(v > 0.0f ? v + 0.5f : v - 0.5f));
}

// The label part depends on the countdown, but the marker and the lights are handled even once it
// has run out.
void native_update(NWorld& w, NItem& it) {
    const float remaining = it.countdown_end - w.game_time;
    if (remaining > 0.0f) {
        // The two halves add up to one before the cut to an integer, so a started second counts as
        // whole: 3.4 left shows 4, and exactly 3 also shows 4.
        const float v = remaining * 1.0f + 0.5f;
        const i32 n = static_cast<i32>(v > 0.0f ? v + 0.5f : v - 0.5f);
        for (u32 i = 0; i < VIEWS; ++i) {
            // The index outlives the call. Each item ends on view 3, so the next one switches four
            // times; only the very first starts on view 0 and switches three times.
            if (i != w.view_index) {
                w.mask = static_cast<u8>(1u << i);
                w.view_index = i;
                w.dirty = 1;
            }
            w.services.rect_apply();
            const NView& view = w.views[w.view_index];
            // One unit against the view's second axis, which is (0, -1, 0) for the identity
            // rotation.
            float o[3] = {-view.rot[1], -view.rot[4], -view.rot[7]};
            const u32 mode = w.services.mode_flags();
            if ((mode & 4u) == 0 && w.services.sim_handle(&it) != 0) o[1] -= 0.5f;
            const float* at = it.position(it);
            float p[3] = {at[0] + o[0], at[1] + o[1], at[2] + o[2]};
            // An unseen or too small label skips only its drawing; the walk goes on, so the index
            // still ends on the last view.
            if (!native_visible(view, p, 0.5f)) continue;
            native_project(view, p);
            // The scale falls with depth and is capped at 2. At depth 10 it is 0.2, above the 0.05
            // limit, so these labels are drawn.
            const float s = std::min(2.0f, (1.0f / p[2]) * 2.0f);
            if (s <= 0.05f) continue;
            const float y = p[1] - w.services.line_height() * s / (272.0f * view.rect_h);
            // Opacity is 0 up to scale 1 and rises to 0.5 at scale 2. At this set-up's 0.2 it is
            // 0, yet the draw call is still made.
            const float a = 1.0f - std::min(std::max(1.5f - s * 0.5f, 0.0f), 1.0f);
            const u32 word = (native_channel(a) << 24) + (native_channel(1.0f) << 16) + (native_channel(1.0f) << 8) + native_channel(1.0f);
            w.draw(word, n, p[0], y, s);
        }
    }
    if (w.services.key(&it) == TEAM_KEY) {
        const float k = 255.0f;
        const u32 t = it.team(it);
        const u32* player = t != 4 ? w.services.player(0) : nullptr;
        // The first channel is 0 when the player found has the item's team and 255 otherwise,
        // including when no player is found.
        const float rgb[3] = {player != nullptr && player[1] == t ? 0.0f : k, 0.0f, k};
        const float* at = it.position(it);
        NMarker* m = nullptr;
        // A marker is taken once and then kept in the item. If the pool has none left the handle
        // stays negative, the record is skipped and the next frame tries again.
        if (it.marker < 0) {
            it.marker = w.markers.acquire();
            m = w.markers.find(it.marker);
            if (m != nullptr) m->word = 1.0f;
        } else {
            m = w.markers.find(it.marker);
        }
        if (m != nullptr) {
            m->pos[0] = at[0];
            m->pos[1] = at[1] + 2.0f;
            m->pos[2] = at[2];
            for (u32 c = 0; c < 3; ++c) m->rgb[c] = rgb[c];
        }
    }
    for (u32 l = 0; l < 2; ++l) {
        if (it.light[l] < 0) continue;
        // A timer starts at zero, so each light switches on the first frame. It is then reloaded
        // in full, with no overshoot carried over.
        it.timer[l] -= w.frame;
        if (it.timer[l] > 0.0f) continue;
        // Here `on` is the state being left: a light that was on gets bit 0 set and waits its off
        // time, one that was off gets it cleared and waits its on time. At 1/30 second a frame,
        // 0.5 and 1.5 seconds are about 15 and 45 frames, so most frames touch no pool element.
        if (NElement* e = w.pool.find(it.light[l])) e->flags = it.on[l] ? e->flags | 1u : e->flags & ~1u;
        it.timer[l] = it.on[l] ? it.off_time[l] : it.on_time[l];
        it.on[l] = it.on[l] ? 0 : 1;
    }
}

void BM_CarryableUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    dispatch_route_built_calls(false);
    for (auto _ : st)
        for (u32 i = 0; i < ITEM_COUNT; ++i) gcall<entry::carryable_update>(ctx, item(i));
    // These checks guard against timing a step that returned early: each item must have taken a
    // marker, and the current view must be the last one walked.
    for (u32 i = 0; i < ITEM_COUNT; ++i)
        if (get(item(i), marker_handle) == NONE) st.SkipWithError("an item kept no marker");
    if (entry::view_index.get() != VIEWS - 1) st.SkipWithError("the views were not walked");
    st.SetItemsProcessed(st.iterations() * ITEM_COUNT);
}
BENCHMARK(BM_CarryableUpdate);

void BM_CarryableUpdateNative(benchmark::State& st) {
    NWorld w;
    // The draw function reaches the world through this pointer, so it must be set before the loop
    // and cleared before the local world goes away.
    g_native = &w;
    w.draw = native_draw;
    w.services = NServices{native_rect_apply, native_mode_flags, native_sim_handle, native_line_height, native_player, native_key};
    for (u32 v = 0; v < VIEWS; ++v) {
        NView& view = w.views[v];
        view = NView{{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 1, 1, 1, 1, 1, 0.5f};
    }
    NItem items[ITEM_COUNT];
    for (u32 i = 0; i < ITEM_COUNT; ++i) {
        NItem& it = items[i];
        // The values mirror the guest items. Light handles run from 0 to 15, inside the native
        // pool's 64 elements, and the marker starts at -1 so that the first frame takes one.
        it = NItem{native_position, native_team, {0.0f, static_cast<float>(i) * 0.1f, 10.0f}, 103.4f + static_cast<float>(i), -1, 5000 + i,
                   OBJECT_ID_NONE, TEAM_KEY, {static_cast<i32>(2 * i), static_cast<i32>(2 * i + 1)}, {0, 0}, {0, 0}, {0.5f, 0.5f},
                   {1.5f, 1.5f}};
    }
    for (auto _ : st) {
        for (u32 i = 0; i < ITEM_COUNT; ++i) native_update(w, items[i]);
        // Using the draw count and clobbering memory keep the compiler from dropping or merging
        // iterations whose results nobody reads.
        bench::consume(w.drawn);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * ITEM_COUNT);
    g_native = nullptr;
}
BENCHMARK(BM_CarryableUpdateNative);
}  // namespace
