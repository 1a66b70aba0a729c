// The rest of the model-definition file: which level-of-detail variant to draw, variants sharing
// their base's skeleton, a random choice among equal keys of a sorted entry table, the pose hook
// that mirrors sampled bones, the clip loader's bounds and reference-track steps, and the file's
// three colour constants.
#include <cmath>
#include "game/entities/controllable/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/resources/anim/anim_chunks.h"
#include "game/resources/entries.h"
#include "game/players/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// The 32-byte entries keyed_entry_pick searches: a signed key first, the rest is the caller's.
namespace keyed_entry {
constexpr Field<i32, 0> key;
constexpr u32 size = 32;
static_assert(fields_fit(size, key));
}  // namespace keyed_entry

// The object registry_walk_find hands back for the local player: its entity id.
constexpr Field<u32, 28> viewer_entity;
// Entity flag: keep the full-detail definition for this entity.
constexpr Field<u32, 384> entity_flags;
constexpr u32 KEEP_FULL_DETAIL = 0x20;
constexpr u32 NO_VIEWER = 999;

float box_get(u32 box, u32 i) { return rdf(box + 4 * i); }

// The definition's mirror map says bone b (and every ancestor but the root) is its own mirror.
// The chain is followed at most bone-count steps and ends at an index outside the skeleton, so a
// broken or cyclic parent array cannot run away or read outside its arrays.
bool keeps_side(u32 def, u32 bone) {
    const u32 map = get(def, skeldef::bone_words);
    if (map == 0) return false;
    const i32 n = get(def, skeldef::bone_count);
    if (n <= 0 || bone >= static_cast<u32>(n)) return false;
    if (rd32(map + 4 * bone) != bone) return false;
    const u32 parents = get(def, skeldef::parents);
    u32 p = rd32(parents + 4 * bone);
    for (i32 steps = 0; p != 0 && steps < n; ++steps) {
        if (p >= static_cast<u32>(n)) break;
        if (rd32(map + 4 * p) != p) return true;
        p = rd32(parents + 4 * p);
    }
    return false;
}
}  // namespace

// a0 = definition, a1 = entity id, f12 = view distance; v0 = the variant to draw.
GUEST_FUNCTION(modeldef_select_lod, 0x0882897C) {
    const u32 def = ctx.a0(), id = ctx.a1();
    const float distance = ctx.getf(12);
    const u32 view = render_ctx_record(entry::view_index.get());
    const float threshold = entry::lod_distance_scale.get() * get(view, rctx::tan_h_scaled) * distance;
    const u32 local = gcall<entry::registry_walk_find>(ctx, 0u);
    const u32 viewer = local != 0 ? get(local, viewer_entity) : NO_VIEWER;
    u32 c = def;
    const u32 own = gcall<entry::id_table_find_anon2>(ctx, entry::lod_entity_table, viewer, 1u);
    if (own == 0 || gcall<entry::entity_part72_ready>(ctx, own) == 0) {
        const u32 e = gcall<entry::id_table_find_anon2>(ctx, entry::lod_entity_table, id, 1u);
        if (e != 0 && (get(e, entity_flags) & KEEP_FULL_DETAIL) == 0 && entry::net_session_networked.get() != 0) {
            if (const u32 first = get(def, skeldef::next_variant)) c = first;
        }
    }
    LoopBound bound("model definition variants", 0x10000u);
    while (const u32 n = get(c, skeldef::next_variant)) {
        bound.step();
        if (threshold < get(n, skeldef::variant_value)) break;
        c = n;
    }
    ctx.v0() = c;
}

// a0 = variant, a1 = base definition: the variant takes the base's skeleton arrays.
GUEST_FUNCTION(modeldef_share_skeleton, 0x08828AB8) {
    const u32 v = ctx.a0(), b = ctx.a1();
    set(v, skeldef::bone_count, get(b, skeldef::bone_count));
    set(v, skeldef::bone_shapes, get(b, skeldef::bone_shapes));
    set(v, skeldef::parents, get(b, skeldef::parents));
    set(v, skeldef::bones, get(b, skeldef::bones));
    set(v, skeldef::matrices_a, get(b, skeldef::matrices_a));
    set(v, skeldef::matrices_b, get(b, skeldef::matrices_b));
    set(v, skeldef::bone_words, get(b, skeldef::bone_words));
    set(v, skeldef::point_count, get(b, skeldef::point_count));
    set(v, skeldef::points, get(b, skeldef::points));
}

// a0 = count, a1 = entries (sorted by signed key), a2 = key; v0 = one entry with that key, picked
// at random among equals, or 0.
GUEST_FUNCTION(keyed_entry_pick, 0x08828E74) {
    const i32 count = static_cast<i32>(ctx.a0());
    const u32 entries = ctx.a1();
    const i32 key = static_cast<i32>(ctx.a2());
    ctx.v0() = 0;
    // The count comes from a loaded file: a negative one is an empty table, not a search below it.
    if (count <= 0) return;
    auto at = [&](i32 i) { return entries + keyed_entry::size * static_cast<u32>(i); };
    auto key_at = [&](i32 i) { return get(at(i), keyed_entry::key); };
    i32 lo = 0, hi = count, mid = count / 2;
    LoopBound bound("keyed entry search", 64);
    while (key_at(mid) != key) {
        bound.step();
        if (key < key_at(mid)) hi = mid;
        else lo = mid;
        const i32 next = static_cast<i32>((static_cast<i64>(lo) + hi) / 2);
        if (next == lo) {
            if (key_at(lo) != key) return;
            mid = lo;
            break;
        }
        mid = next;
    }
    i32 first = mid, last = mid;
    while (first > 0 && key_at(first - 1) == key) --first;
    while (last + 1 < count && key_at(last + 1) == key) ++last;
    if (last == first) {
        ctx.v0() = at(first);
        return;
    }
    const u32 span = static_cast<u32>(last - first) + 1;
    ctx.v0() = at(first + static_cast<i32>(game_rng_below(entry::rng_main, span)));
}

// Slot 3 of the definition's class. a0 = definition, a1 = bone, a2 = flag (unused),
// a3 = rotation (x y z w), t0 = translation: mirrors the sampled bone across x = 0 unless the
// bone and its ancestors keep their side.
GUEST_FUNCTION(modeldef_mirror_hook, 0x08829034) {
    const u32 def = ctx.a0(), bone = ctx.a1(), r = ctx.a3(), t = ctx.t0();
    if (keeps_side(def, bone)) return;
    set(r, vec4::y, -get(r, vec4::y));
    set(r, vec4::z, -get(r, vec4::z));
    set(t, vec3f::x, -get(t, vec3f::x));
}

// a0 = clip, a1 = six floats (lower then upper bound per axis, x first) or 0 to drop the bounds.
GUEST_FUNCTION(clip_set_bounds, 0x08828B04) {
    const u32 clip = ctx.a0(), box = ctx.a1();
    if (box == 0) {
        if (const u32 held = get(clip, aclip::box)) {
            gcall<entry::cxx_operator_delete>(ctx, held);
            set(clip, aclip::box_size, 0.0f);
            set(clip, aclip::box, 0u);
        }
        return;
    }
    u32 held = get(clip, aclip::box);
    if (held == 0) {
        held = gcall<entry::cxx_operator_new>(ctx, 24u);
        set(clip, aclip::box, held);
    }
    for (u32 i = 0; i < 6; ++i) wrf(held + 4 * i, box_get(box, i));
    const float dx = box_get(box, 1) - box_get(box, 0);
    const float dy = box_get(box, 3) - box_get(box, 2);
    const float dz = box_get(box, 5) - box_get(box, 4);
    set(clip, aclip::box_size, entry::clip_bounds_radius_scale.get() * std::sqrt(std::fabs(dx * dx + dy * dy + dz * dz)));
}

// a0 = clip: track 1 is the reference when track 0 is short and shorter than track 1.
GUEST_FUNCTION(clip_choose_reference_track, 0x08828C10) {
    const u32 clip = ctx.a0();
    set(clip, aclip::track_value_flag, 0u);
    const u32 lengths = get(clip, aclip::track_values);
    if (lengths == 0 || get(clip, aclip::track_count) <= 1) return;
    const auto value = [lengths](u32 track) { return rdf(lengths + 4 * track); };  // one float a track
    const float l0 = value(0), l1 = value(1);
    if (l0 < entry::clip_reference_length_max.get() && l0 < l1) set(clip, aclip::track_value_flag, 1u);
}

// Only the construct step does anything: it scales the three debug colours by the image's factor.
GUEST_STATIC_INIT(modeldef_file_static_init, 0x088290BC, 0x0882917C, -) {
    if (!construct) return;
    const float b = entry::modeldef_colour_scale.get();
    auto colour = [b](u32 at, float r, float g, float bl) {
        const float v[4] = {r, g, bl, 255.0f};
        for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, v[i] * b);
    };
    colour(entry::modeldef_colour_a, 80.0f, 108.0f, 179.0f);
    colour(entry::modeldef_colour_b, 179.0f, 47.0f, 47.0f);
    colour(entry::modeldef_colour_c, 255.0f, 255.0f, 255.0f);
}
