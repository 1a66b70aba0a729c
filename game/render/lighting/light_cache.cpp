// The per-object lighting cache: the static and dynamic lighting of an object's last place,
// worked out again only when the object has moved far enough or a wanted part is missing. The
// answer is left in `lighting_result` for the render device.
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
constexpr u32 VALID = scache::STATIC_VALID | scache::DYNAMIC_VALID;

void copy_matrix(u32 to, u32 from) {
    for (u32 k = 0; k < 12; ++k) wr32(to + 4 * k, rd32(from + 4 * k));
}
void add_matrix(u32 to, u32 from) {
    for (u32 k = 0; k < 12; ++k) wrf(to + 4 * k, rdf(to + 4 * k) + rdf(from + 4 * k));
}

// One wanted part: the stored copy when it is valid, else a fresh sample at the cached place,
// kept when the cache stores that part. Either way it is added to the result.
void add_part(CpuContext& ctx, u32 cache, bool dynamic) {
    const u32 valid_bit = dynamic ? scache::DYNAMIC_VALID : scache::STATIC_VALID;
    const u32 store_bit = dynamic ? scache::STORE_DYNAMIC : scache::STORE_STATIC;
    const u32 part = dynamic ? get(cache, scache::dynamic_part) : get(cache, scache::static_part);
    if ((get(cache, scache::flags) & valid_bit) != 0 && part != 0) {
        add_matrix(entry::lighting_result, part);
        return;
    }
    GuestFrame frame(ctx, 48);
    const u32 fresh = frame.base();
    if (dynamic)
        gcall<entry::lighting_sample_dynamic>(ctx, entry::light_sample_tree, fresh, scache::x.at(cache));
    else
        gcall<entry::lighting_sample_static>(ctx, entry::light_sample_tree, fresh, scache::x.at(cache));
    const u32 flags = get(cache, scache::flags);
    if ((flags & store_bit) != 0 && part != 0) {
        copy_matrix(part, fresh);
        set(cache, scache::flags, flags | valid_bit);
    }
    add_matrix(entry::lighting_result, fresh);
}
}  // namespace

// a0 cache, a1 store static, a2 store dynamic (low bytes).
GUEST_FUNCTION(spatial_cache_init, 0x088CDD70) {
    const u32 cache = ctx.a0();
    const bool keep_static = (ctx.a1() & 0xFFu) != 0;
    const bool keep_dynamic = (ctx.a2() & 0xFFu) != 0;
    set(cache, scache::x, 0.0f);
    set(cache, scache::y, 0.0f);
    set(cache, scache::z, 0.0f);
    u32 flags = get(cache, scache::flags) & ~(VALID | scache::STORE_STATIC | scache::STORE_DYNAMIC);
    if (keep_static) flags |= scache::STORE_STATIC;
    if (keep_dynamic) flags |= scache::STORE_DYNAMIC;
    set(cache, scache::flags, flags);
    set(cache, scache::static_part, keep_static ? gcall<entry::cxx_operator_new>(ctx, 48u) : 0u);
    set(cache, scache::dynamic_part, keep_dynamic ? gcall<entry::cxx_operator_new>(ctx, 48u) : 0u);
}

// a0 cache: both stored matrices go back to the heap.
GUEST_FUNCTION(spatial_cache_release, 0x088CDE08) {
    const u32 cache = ctx.a0();
    gcall<entry::cxx_operator_delete>(ctx, get(cache, scache::static_part));
    gcall<entry::cxx_operator_delete>(ctx, get(cache, scache::dynamic_part));
}

// a0 cache: both parts must be worked out again.
GUEST_FUNCTION_ENTRY_UNKNOWN(spatial_cache_invalidate) {
    set(ctx.a0(), scache::flags, get(ctx.a0(), scache::flags) & ~VALID);
}

// a0 cache, a1 position. A move shorter than the threshold keeps both parts and the old place.
GUEST_FUNCTION(spatial_cache_set_position, 0x088CDFB4) {
    const u32 cache = ctx.a0();
    const u32 pos = ctx.a1();
    const Vec3 at = vec3_at(pos);
    const float p[3] = {at.x, at.y, at.z};

    const u32 flags = get(cache, scache::flags);
    if ((flags & VALID) != 0) {
        const float dx = p[0] - get(cache, scache::x), dy = p[1] - get(cache, scache::y), dz = p[2] - get(cache, scache::z);
        if (dx * dx + dy * dy + dz * dz < entry::spatial_cache_move_threshold.get()) return;
        set(cache, scache::flags, flags & ~VALID);
    }
    set(cache, scache::x, p[0]);
    set(cache, scache::y, p[1]);
    set(cache, scache::z, p[2]);
}

// a0 cache: the valid parts as they are (only called when they are exactly the wanted ones).
GUEST_FUNCTION_ENTRY_UNKNOWN(spatial_cache_build_cached) {
    const u32 cache = ctx.a0();
    const u32 flags = get(cache, scache::flags);
    const u32 out = entry::lighting_result;
    if ((flags & scache::STATIC_VALID) != 0) {
        copy_matrix(out, get(cache, scache::static_part));
        if ((flags & scache::DYNAMIC_VALID) != 0) add_matrix(out, get(cache, scache::dynamic_part));
    } else if ((flags & scache::DYNAMIC_VALID) != 0) {
        copy_matrix(out, get(cache, scache::dynamic_part));
    } else {
        for (u32 k = 0; k < 12; ++k) wrf(out + 4 * k, 0.0f);
    }
}

// a0 cache, a1 want static, a2 want dynamic (low bytes); the answer is in lighting_result.
GUEST_FUNCTION(spatial_cache_build, 0x088CE048) {
    const u32 cache = ctx.a0();
    const bool want_static = (ctx.a1() & 0xFFu) != 0;
    const bool want_dynamic = (ctx.a2() & 0xFFu) != 0;
    const u32 flags = get(cache, scache::flags);
    if (want_static == ((flags & scache::STATIC_VALID) != 0) && want_dynamic == ((flags & scache::DYNAMIC_VALID) != 0)) {
        gcall<entry::spatial_cache_build_cached>(ctx, cache);
        return;
    }
    for (u32 k = 0; k < 12; ++k) wrf(entry::lighting_result + 4 * k, 0.0f);
    if (want_static) add_part(ctx, cache, false);
    if (want_dynamic) add_part(ctx, cache, true);
}
