// The capturable post's beam in every local view: an entry of the beam registry from a point of
// the post's model down to the ground, in the style of the viewer's relation to the owner. The
// ground is found once with a ray; a new beam grows towards it, and a change of relation starts
// it again short, with a pulse of its width.
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/render/entries.h"
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/animation/skeletal/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/capture_post_views.h"
#include "game/replicated/level/entries.h"

using namespace cpw;

namespace {
constexpr u32 BEAM_POINT = 0x002E13AFu;
constexpr u32 MODE_ZONE_TEST = 1u << 3;
// The entry's view bits this class uses: one per view from bit 2 on.
constexpr u32 VIEW_BITS = 0x3Cu, VIEW_FIRST = 4u;

u32 style_for(cpv::Relation r) {
    return r == cpv::Relation::friendly ? u32{entry::capture_beam_style_friendly}
           : r == cpv::Relation::enemy  ? u32{entry::capture_beam_style_enemy}
                                        : u32{entry::capture_beam_style_neutral};
}

void hide_all(CpuContext& ctx, u32 post) {
    const u32 serials = get(post, beams);
    for (u32 s = 0, views = get(post, view_count); s < views; ++s)
        if (const u32 e = gcall<entry::fxreg_find_index>(ctx, rd32(serials + 4 * s))) set(e, fxent::flags, get(e, fxent::flags) | fxent::HIDDEN);
}

// The height of the point above the ground below it, less the style's leading width.
float measure_ground(CpuContext& ctx, u32 post, u32 point, u32 dir, u32 style) {
    GuestFrame frame(ctx, query::size);
    gcall<entry::query_init_a>(ctx, frame.base(), point, dir, wobj::id_of(post), entry::capture_beam_ray_range.get());
    const u32 r = gcall<entry::raycast_world>(ctx, frame.base());
    return get(r, qresult::distance) - get(style, fxdef::width_live);
}

void beams_update(CpuContext& ctx, u32 post) {
    const u32 serials = get(post, beams);
    if (serials == 0) return;
    const float dt = entry::game_delta.get();  // the game's step
    GuestFrame frame(ctx, 64);
    const u32 point = frame.at(0), rot = frame.at(12), dir = frame.at(48);
    cpv::default_place(point, rot);
    if (gcall<entry::modelcomp_query_bone>(ctx, wobj::model_of(post) + mobj::model, BEAM_POINT, point, rot, 1u, 0u) == 0) {
        hide_all(ctx, post);
        return;
    }
    if ((gcall<entry::mode_flags_get>(ctx) & MODE_ZONE_TEST) != 0 &&
        gcall<entry::zoneset_locate_point>(ctx, u32{entry::zone_set}, point, frame.at(60)) == 0) {
        hide_all(ctx, post);
        return;
    }
    const float full = entry::capture_beams_full.get();  // only once the beams are shown
    const float g = cpv::shown_value(post, full);
    for (u32 s = 0, views = get(post, view_count); s < views; ++s) {
        // Every view compares with the mark or aims along it (straight down by its length), so a
        // post without views never needs it.
        const float sentinel = entry::capture_beam_unmeasured.get();
        wrf(dir, 0.0f);
        wrf(dir + 4, sentinel);
        wrf(dir + 8, 0.0f);
        const u32 style = style_for(cpv::relation(ctx, post, s));
        if (get(style, fxdef::bank_index) == fxdef::UNRESOLVED)
            set(style, fxdef::bank_index, static_cast<i32>(gcall<entry::bank_find_index>(ctx, get(style, fxdef::texture_key))));
        const u32 slot = serials + 4 * s;
        u32 e = gcall<entry::fxreg_find_index>(ctx, rd32(slot));
        if (e == 0) {
            if (get(post, ground_distance) == sentinel) set(post, ground_distance, measure_ground(ctx, post, point, dir, style));
            const u32 end = frame.at(52);
            cpv::copy(end, point, 12);
            wrf(end + 4, rdf(point + 4) - get(post, ground_distance));
            e = gcall<entry::fxreg_add_segment>(ctx, point, end, style);
            if (e == 0) continue;  // the registry is full: the next frame tries again
            set(e, fxent::flags, (get(e, fxent::flags) & ~VIEW_BITS) | ((VIEW_FIRST << s) & VIEW_BITS));
            wr32(slot, get(e, fxent::serial));
        }
        const float base = entry::capture_beam_base_width.get();
        float width = g * entry::capture_beam_width_scale.get() + base;
        float length = 0.0f;
        if (get(e, fxent::def) == style) {
            const float now = get(e, fxent::length), step = entry::capture_beam_growth.get() * dt;
            const float gap = get(post, ground_distance) - now;
            length = now + (gap < step ? gap : step);
            float timer = get(post, pulse_timer);
            if (timer > 0.0f) {
                timer = cpv::clamp(timer - dt, 0.0f, entry::capture_beam_pulse_cap.get());
                set(post, pulse_timer, timer);
                width *= gcall_f<entry::libc_sinf>(ctx, timer * entry::capture_beam_pulse_frequency.get()) * base + full;
            }
        } else {
            length = entry::capture_beam_reset_length.get();
            set(post, pulse_timer, entry::capture_beam_pulse_duration.get());
        }
        gcall<entry::fxreg_entry_set_points>(ctx, e, point, dir, length);
        set(e, fxent::flags, get(e, fxent::flags) & ~fxent::HIDDEN);
        set(e, fxent::width_factor_a, width);
        set(e, fxent::width_factor_b, width);
        set(e, fxent::def, style);
        set(e, fxent::life, full);
    }
}
}  // namespace

// a0 post.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_beams_update) { beams_update(ctx, ctx.a0()); }
