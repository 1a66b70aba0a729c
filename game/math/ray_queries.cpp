// Ray queries: the six constructors of a query record, the reset of an answer, and the casts
// against the world's triangles, the listed game objects, or both. Every cast answers in the
// one shared result record and hands back its address.
#include "game/engine/engine.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"

namespace {
constexpr u32 DEFAULT_EXCLUDE = 8;
constexpr u32 INCLUDE_ALL = 0xFFFFFFFFu;

// Origin and direction (three floats each, from a1 and a2) and the remaining fields.
void fill(CpuContext& ctx, float max_distance, u32 flags, u32 exclude, u32 include) {
    const u32 q = ctx.a0();
    vec3_put(q + query::origin, vec3_at(ctx.a1()));
    vec3_put(q + query::direction, vec3_at(ctx.a2()));
    set(q, query::excluded_id, ctx.a3());
    set(q, query::max_distance, max_distance);
    set(q, query::flags, flags);
    set(q, query::exclude_mask, exclude);
    set(q, query::include_mask, include);
}
u32 flag_bit(CpuContext& ctx) { return ctx.t0() & 1u; }

// Every field of the answer at `r` back to "no hit yet", its distance `d`.
void reset_result(u32 r, float d) {
    set(r, qresult::distance, d);
    set(r, qresult::object_id, 0u);
    set(r, qresult::object_word_a, -1);
    set(r, qresult::object_word_b, -1);
    set(r, qresult::surface_attr, u16{0});
    set(r, qresult::surface_id, u16{0xFFFF});
    // The image's vector at this address (the axis-angle kernel compares against it too).
    vec3_put(r + qresult::normal, vec3_at(entry::vec3_zero));
    set(r, qresult::world_hit, u8{0});
    set(r, qresult::object_byte, u8{0});
    set(r, qresult::primitive_key, 0u);
}

// The world part shared by the casts: a fresh answer, the masks handed to the world's triangle
// filter, then the world's own cast.
void begin_cast(CpuContext& ctx, u32 q) {
    entry::query_serial.set(entry::query_serial.get() + 1);
    reset_result(entry::shared_query_result, get(q, query::max_distance));
    entry::query_exclude_mask_current.set(get(q, query::exclude_mask));
    entry::query_include_mask_current.set(get(q, query::include_mask));
}
}  // namespace

// a0 record, a1 origin, a2 direction, a3 excluded id; the remaining arguments per form below.
// f12 max distance.
GUEST_FUNCTION(query_init_a, 0x0884CBE4) { fill(ctx, ctx.getf(12), 0u, DEFAULT_EXCLUDE, INCLUDE_ALL); }
// f12 max distance, t0 flag.
GUEST_FUNCTION(query_init_b, 0x0884CC98) { fill(ctx, ctx.getf(12), flag_bit(ctx), DEFAULT_EXCLUDE, INCLUDE_ALL); }
// f12 max distance, t0 flag, t1 exclude mask.
GUEST_FUNCTION(query_init_c, 0x0884CCF0) { fill(ctx, ctx.getf(12), flag_bit(ctx), ctx.t1(), INCLUDE_ALL); }
// The image's default far distance.
GUEST_FUNCTION(query_init_d, 0x0884CB88) { fill(ctx, entry::query_far_d.get(), 0u, DEFAULT_EXCLUDE, INCLUDE_ALL); }
// t0 flag; the image's second default far distance.
GUEST_FUNCTION(query_init_e, 0x0884CC38) { fill(ctx, entry::query_far_e.get(), flag_bit(ctx), DEFAULT_EXCLUDE, INCLUDE_ALL); }
// f12 max distance, t0 flag, t1 exclude mask, t2 include mask.
GUEST_FUNCTION(query_init_f, 0x0884CD44) { fill(ctx, ctx.getf(12), flag_bit(ctx), ctx.t1(), ctx.t2()); }

// a0 result, f12 distance: every field back to "no hit yet".
GUEST_FUNCTION(query_result_reset, 0x0884CB38) { reset_result(ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION(query_result_reset_b, 0x0884CE94) { gcall<entry::query_result_reset>(ctx, ctx.a0(), ctx.getf(12)); }

// a0 query; v0 = the shared result.
GUEST_FUNCTION(raycast_world, 0x0884CA48) {
    const u32 q = ctx.a0(), r = entry::shared_query_result;
    begin_cast(ctx, q);
    const u32 hit = gcall<entry::sim_world_raycast>(ctx, q, r);
    set(r, qresult::world_hit, (u8)hit);
    ctx.v0() = r;
}

GUEST_FUNCTION(raycast_objects, 0x0884CAC4) {
    const u32 q = ctx.a0(), r = entry::shared_query_result;
    begin_cast(ctx, q);
    gcall<entry::object_raycast_all>(ctx, q, r);
    ctx.v0() = r;
}

// The world first, then the objects against the distance the world left; an object hit
// clears the world byte.
GUEST_FUNCTION(raycast_world_and_objects, 0x0884C9F8) {
    const u32 q = ctx.a0(), r = entry::shared_query_result;
    gcall<entry::raycast_world>(ctx, q);
    gcall<entry::object_raycast_all>(ctx, q, r);
    if (get(r, qresult::object_id) != 0) set(r, qresult::world_hit, u8{0});
    ctx.v0() = r;
}

// ---- The source file's static initialiser and its empty hooks --------------------------------
GUEST_FUNCTION(rayquery_init_hook, 0x08BA48BC) {}
// The game flow calls this once; it has nothing to do.
GUEST_FUNCTION(rayquery_flow_hook, 0x0884CD94) {}

// Only (1, 0xFFFF) acts: the file's copy of the three colours.
GUEST_FUNCTION(rayquery_static_init, 0x0884CD9C) {
    if (ctx.a0() != 1u || ctx.a1() != STATIC_INIT_PRIORITY) return;
    store_scaled_colours(entry::rayquery_colours, entry::rayquery_colour_scale);
    gcall<entry::rayquery_init_hook>(ctx);
}
GUEST_FUNCTION(rayquery_static_init_call, 0x0884CE74) { guest_static_wrapper(ctx, &rayquery_static_init, 1u); }
