// Thinning out the work of entities far from every local player's view: two frame throttles, a
// test of distance from all views, and the small control queries kept beside them.
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/kind_c/id_walk.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"

using namespace controllable;

namespace {
constexpr u32 BODY_TEST_BIT = 0x20000;
constexpr u32 PLAYER_ENTITY_ID = 28, PLAYER_VIEW_INDEX = 92;
constexpr u32 ENTITY_PART72 = 72, PART72_SPECIAL = 1;
// The part the entity keeps at +72: only its word +8 is read, for the special kind.
namespace part72 {
constexpr Field<u32, 8> kind;
}  // namespace part72
// The 12-byte status record the caller hands in: a float, the entity's status word, flag bits.
namespace status_rec {
constexpr Field<float, 0> value;
constexpr Field<u32, 4> status;
constexpr Field<u32, 8> bits;
constexpr u32 size = 12;
static_assert(fields_fit(size, value, status, bits));
}  // namespace status_rec
constexpr u32 GROUND_WALKER_TYPE = 0x801E;
constexpr Field<u32, 104> model_record;        // of the model base
constexpr Field<u32, 312> record_frame;        // of that record
constexpr Field<float, 84> model_value84;      // of the model base
constexpr Field<u32, 224> countdown224;
constexpr Field<float, 228> far_radius;
constexpr Field<float, 328> hold_timer;
constexpr Field<float, 340> hold_time;
constexpr Field<u32, 364> next_update_frame;

struct ScanResult {
    bool stopped;  // a player's state (or the walker rule) ended the scan
    float nearest_sq;
};

// The nearest local player's view to the entity, as a squared distance from `start`. Players
// whose view index lies outside the views in use are passed over.
ScanResult players_scan(CpuContext& ctx, u32 self, float start, bool stop_at_walker) {
    const Vec3 x = vec3_at(gcall_virtual(ctx, self, vslot::position));
    const u32 views = entry::view_count.get();
    ScanResult out{false, start};
    KindIdWalk walk(ctx, entry::global_id_table, true, Flavour::shared);
    while (const u32 p = walk.next()) {
        const u32 e = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, rd32(p + PLAYER_ENTITY_ID), 1u);
        if (e != 0) {
            const u32 part = rd32(e + ENTITY_PART72);
            const bool special = part != 0 && get(part, part72::kind) == PART72_SPECIAL;
            const bool walker = stop_at_walker && (root_flags(e, ID_BASE) & oroot::TYPE_MASK) == GROUND_WALKER_TYPE;
            if (special || walker) {
                out.stopped = true;
                return out;
            }
        }
        const u32 v = rd32(p + PLAYER_VIEW_INDEX);
        if (v >= views || v >= rctx::VIEWS) continue;
        const Vec3 w = vec3_at(render_ctx_record(v));
        float d = 0.0f;
        for (u32 i = 0; i < 3; ++i) d += (x[i] - w[i]) * (x[i] - w[i]);
        if (d < out.nearest_sq) out.nearest_sq = d;
    }
    return out;
}

void bump(GuestVar<u32> counter) { counter.set(counter.get() + 1); }
float sq(float v) { return v * v; }

// Schedules the next far-band update and counts it.
u32 far_update(u32 self, u32 f) {
    set(self, next_update_frame, f + (u32)entry::session_tunable_i4.get());
    bump(entry::lod_far_count);
    return 1;
}
}  // namespace

// a0 = entity; v0 = 1 when its costly update runs this frame.
GUEST_FUNCTION(view_lod_update_due, 0x08A868C8) {
    const u32 self = ctx.a0();
    const u32 flags = get(self, control_flags);
    if ((flags & LOCAL_CONTROL) != 0) return void(ctx.v0() = 1);
    const u32 b = (gcall<entry::world_object_body_test>(ctx, self) & 1u) != 0 ? BODY_TEST_BIT : 0u;
    set(self, control_flags, (flags & ~BODY_TEST_BIT) | b);
    if ((flags & BODY_TEST_BIT) != b) return void(ctx.v0() = 1);
    const u32 r = get(model_base_of(self), model_record);
    if (r == 0) return void(ctx.v0() = 1);
    const u32 f = entry::frame_count.get(), t = get(r, record_frame);
    if (t + 1 == f) {
        const ScanResult s = players_scan(ctx, self, entry::lod_scan_start.get(), false);
        if (s.stopped) return void(ctx.v0() = 1);
        if (s.nearest_sq < sq(entry::session_tunable_f5.get())) {
            bump(entry::lod_near_count);
            return void(ctx.v0() = 1);
        }
        if (f < get(self, next_update_frame)) return void(ctx.v0() = 0);
        if (s.nearest_sq < sq(entry::session_tunable_f6.get())) {
            set(self, next_update_frame, f + (u32)entry::session_tunable_i3.get());
            bump(entry::lod_middle_count);
            return void(ctx.v0() = 1);
        }
        return void(ctx.v0() = far_update(self, f));
    }
    if (t + 2 != f && f < get(self, next_update_frame)) return void(ctx.v0() = 0);
    ctx.v0() = far_update(self, f);
}

// a0 = entity; v0 = 1 on the frames its countdown lets through.
GUEST_FUNCTION(view_lod_countdown, 0x08A87FEC) {
    const u32 self = ctx.a0();
    if ((get(self, control_flags) & LOCAL_CONTROL) != 0) return void(ctx.v0() = 1);
    const u32 r = get(model_base_of(self), model_record);
    if (r == 0) return void(ctx.v0() = 0);
    u32 reload = (u32)entry::session_tunable_i2.get();
    if (get(r, record_frame) + 1 == entry::frame_count.get()) {
        const ScanResult s = players_scan(ctx, self, entry::lod_countdown_scan_start.get(), false);
        if (s.stopped || s.nearest_sq < sq(entry::session_tunable_f4.get())) return void(ctx.v0() = 1);
        reload = (u32)entry::session_tunable_i1.get();
        if (reload < get(self, countdown224)) set(self, countdown224, 0u);
    }
    if (const u32 c = get(self, countdown224); c != 0) {
        set(self, countdown224, c - 1);
        return void(ctx.v0() = 0);
    }
    set(self, countdown224, reload);
    ctx.v0() = 1;
}

// a0 = entity; v0 = 1 when it is farther than its radius from every local view.
GUEST_FUNCTION(far_from_all_views, 0x08A88450) {
    const u32 self = ctx.a0();
    const float radius = get(self, far_radius);
    if (radius == 0.0f) return void(ctx.v0() = 0);
    const ScanResult s = players_scan(ctx, self, entry::far_scan_start.get(), true);
    ctx.v0() = !s.stopped && s.nearest_sq >= radius * radius ? 1u : 0u;
}

// a0 = entity, f12 = the hold time; v0 = 1 while the hold lasts.
GUEST_FUNCTION(control_hold_timer_tick, 0x08A891BC) {
    const u32 self = ctx.a0();
    if (get(self, input_mapping) == 0) return void(ctx.v0() = 0);
    if (gcall_virtual(ctx, self, 604_vb) != 0) {
        set(self, hold_timer, get(self, hold_time));
        return void(ctx.v0() = get(self, hold_time) > 0.0f ? 1u : 0u);
    }
    if (get(self, hold_timer) > 0.0f) {
        set(self, hold_timer, get(self, hold_timer) - entry::game_delta.get());
        return void(ctx.v0() = get(self, hold_timer) > 0.0f ? 1u : 0u);
    }
    ctx.v0() = 0;
}

// ---- Small control queries ------------------------------------------------------------------------
namespace {
constexpr VOff ATTACHED_STEERS = 272_vb;  // on the object the entity hangs from
constexpr VOff ID_BASE_CONTROLLER = 56_vb;
constexpr VOff BLOCKS_USE = 28_vb;
constexpr VOff STATUS_WORD = 176_vb;
constexpr VOff COMPONENT_KEEPS_ITEM = 100_vb;
constexpr Field<float, 116> value116;
constexpr Field<u8, 0> part56_on;
constexpr Field<float, 4> part56_level;
constexpr Field<float, 48> part56_value;
constexpr Field<u32, 256> attached_id;  // of the model base, 999 none
}  // namespace

GUEST_FUNCTION(no_player_controller, 0x08A86CC8) {
    const u32 self = ctx.a0();
    if (const u32 id = get(model_base_of(self), attached_id); id != OBJECT_ID_NONE) {
        if (const u32 o = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, 1u))
            return void(ctx.v0() = gcall_virtual(ctx, o, ATTACHED_STEERS));
    }
    ctx.v0() = (get(self, control_flags) & (LOCAL_CONTROL | PLAYER_CONTROLLER)) != 0 ? 0u : 1u;
}

GUEST_FUNCTION(player_entity_check, 0x08A86D58) {
    const u32 self = ctx.a0();
    const bool ok = (get(self, control_flags) & PLACE_MODEL_ONLY) == 0 && get(self, value116) <= 0.0f &&
                    gcall_virtual(ctx, self, vslot::controller_id) != OBJECT_ID_NONE &&
                    gcall_virtual(ctx, id_base_of(self), ID_BASE_CONTROLLER) != 0 &&
                    !(get(model_base_of(self), model_value84) <= 0.0f) && gcall_virtual(ctx, self, BLOCKS_USE) == 0;
    ctx.v0() = ok ? 1u : 0u;
}

// a0 = entity, a1 = first byte, a2 = second byte; f0 = one of the four control floats.
GUEST_FUNCTION(control_float_by_flags, 0x08A86E24) {
    const u32 self = ctx.a0();
    const bool first = (ctx.a1() & 0xFFu) != 0, second = (ctx.a2() & 0xFFu) != 0;
    const u32 off = first && second ? 236u : second ? 232u : first ? 244u : 240u;
    ctx.setf(0, rdf(self + off));
}

GUEST_FUNCTION(part56_value4, 0x08A86C10) {
    const u32 self = ctx.a0();
    if (const u32 p = get(self, looping_sound)) return ctx.setf(0, get(p, part56_level));
    ctx.setf(0, gcall_f<entry::world_object_value_query>(ctx, self));
}
GUEST_FUNCTION(part56_value48, 0x08A86C44) {
    const u32 self = ctx.a0();
    if (const u32 p = get(self, looping_sound)) return ctx.setf(0, get(p, part56_value));
    ctx.setf(0, gcall_f<entry::world_object_value_query>(ctx, self));
}
GUEST_FUNCTION(part56_active, 0x08A86C78) {
    const u32 self = ctx.a0();
    if (const u32 p = get(self, looping_sound); p != 0 && get(p, part56_on) != 0 && get(p, part56_level) > 0.0f)
        return void(ctx.v0() = 1);
    ctx.v0() = gcall<entry::world_object_alive_query>(ctx, self);
}

GUEST_FUNCTION(current_component_query, 0x08A87B9C) {
    const u32 h = get(ctx.a0(), components);
    const u32 c = h != 0 ? get(h, compholder::current) : 0u;
    ctx.v0() = c != 0 && (gcall_virtual(ctx, c, COMPONENT_KEEPS_ITEM) & 0xFFu) == 0 ? 1u : 0u;
}

// a0 = entity, a1 unread, a2 = 12-byte status record.
GUEST_FUNCTION(status_record_fill, 0x08A88390) {
    const u32 self = ctx.a0(), rec = ctx.a2();
    set(rec, status_rec::status, gcall_virtual(ctx, self, STATUS_WORD));
    set(rec, status_rec::value, 0.0f);
    const u32 bits = get(rec, status_rec::bits) & ~7u;
    set(rec, status_rec::bits, !(get(model_base_of(self), model_value84) <= 0.0f) ? bits | 2u : bits);
}
