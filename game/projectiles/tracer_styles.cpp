// How a shot is seen: the two beam styles built once per shot definition (its trail and the glow
// that doubles it near a camera), the beam entries taken from the beam registry (making room by
// ending a nearly spent shot when the registry is full), and the glow and point light that follow
// the trail's head while some view is close, with at most three lights held by shots at a time.
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/gameplay/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/render/render_context.h"

namespace {
// The count is shared by every shot and checked in projectile_light_acquire. A shot refused at the
// cap keeps a zero light word and asks again on its next close update.
constexpr u32 LIGHTS_MAX = 3;
constexpr u32 LIGHT_CLEARED_BIT = 1u << 2;

namespace skey {
constexpr u32 WIDTH = 0xC3F1F774u, SPEED = 0x8422FFFEu, TEXTURE = 0xAB7DD51Bu, TINT = 0xAF3EBDCCu;
constexpr u32 TEXTURE_DEFAULT = 0x8B4608A7u;
constexpr u32 LIGHT_RADIUS = 0x6F959E41u;
}  // namespace skey

// One definition yields two keys, one per suffix, so its trail and glow styles sit side by side in
// the same tree. Building and finding must use the same suffix.
u32 style_key(CpuContext& ctx, u32 definition, u32 suffix) {
    return gcall<entry::hash_path_seeded>(ctx, definition, suffix);
}
// Steps over the node's 4-byte key to the style behind it. A missing node stays 0 instead of
// becoming address 4, so callers can test the result.
u32 style_value(u32 node) { return node != 0 ? node + 4 : 0u; }

// The live beam entry a serial names, or 0.
u32 entry_of(CpuContext& ctx, i32 serial) {
    // NO_SERIAL is caught first, otherwise -1 would be searched for as 0xFFFFFFFF.
    return serial == proj::NO_SERIAL ? 0u : gcall<entry::fxreg_find_index>(ctx, (u32)serial);
}

// A point along the trail, `fraction` of its length from the tail.
Vec3 along(u32 trail, float fraction) {
    // Fraction 0 gives ORIGIN itself; with length 10, a fraction of 0.9 gives ORIGIN plus 9 times
    // DIRECTION.
    return vec3_at(trail + fxent::ORIGIN) + vec3_at(trail + fxent::DIRECTION) * (get(trail, fxent::length) * fraction);
}

// The smallest squared distance from `p` to a view's camera, starting from `start`; each view is
// made current in turn, and `was` is the index that was current before.
float nearest_view(Vec3 p, float start, u32& was) {
    // Saved before the loop changes the current view. The function returns with the last visited
    // view still selected, so every caller must pass `was` to render_view_select on each way out.
    was = entry::view_index.get();
    u32 views = entry::view_count.get();
    if (views > rctx::VIEWS) views = rctx::VIEWS;
    // `start` is also the ceiling: with no views, or none nearer, it is returned unchanged.
    // Distances stay squared, so an offset of (3, 4, 0) counts as 25, and the cutoffs and fade
    // starts compared with it are squared too.
    float best = start;
    for (u32 i = 0; i < views; ++i) {
        render_view_select(i);
        const u32 rec = render_ctx_current();
        const Vec3 d = p - Vec3{get(rec, rctx::pos_x), get(rec, rctx::pos_y), get(rec, rctx::pos_z)};
        const float s = dot3(d, d);
        if (s < best) best = s;
    }
    return best;
}

// full − min(max(slope·(n − start), 0), full): full near the camera, fading to 0 further out.
float fade(float n, float start, float slope, float full) {
    // With start 100, slope 0.01 and full 1: n = 50 gives -0.5, raised to 0, so 1; n = 150 gives
    // 0.5; n = 300 gives 2, capped to 1, so 0.
    float v = slope * (n - start);
    if (v < 0.0f) v = 0.0f;
    if (v > full) v = full;
    return full - v;
}

// The result is dropped because 0 means either a key already held or a failed insert;
// tracer_styles_ensure tells them apart by searching afterwards.
void style_insert(CpuContext& ctx, u32 tree, u32 key) { (void)style_tree_insert(ctx, tree, key); }
}  // namespace

u32 tracer_style_find_trail(CpuContext& ctx, u32 definition) {
    const u32 key = style_key(ctx, definition, entry::tracer_trail_suffix);
    return style_value(tree_find(entry::projectile_styles, key, STYLE_LINKS, true));
}

u32 tracer_style_find_glow(CpuContext& ctx, u32 definition) {
    const u32 key = style_key(ctx, definition, entry::tracer_glow_suffix);
    return style_value(tree_find(entry::projectile_styles, key, STYLE_LINKS, true));
}

// Styles already present are kept, and new ones come back unfilled, so tracer_styles_fill has to
// run before they are used. Both outputs are written even when the result is false, and either may
// then be 0.
bool tracer_styles_ensure(CpuContext& ctx, u32 definition, u32& glow_style, u32& trail_style) {
    const u32 tree = entry::projectile_styles;
    const u32 trail_key = style_key(ctx, definition, entry::tracer_trail_suffix);
    const u32 glow_key = style_key(ctx, definition, entry::tracer_glow_suffix);
    style_insert(ctx, tree, trail_key);
    style_insert(ctx, tree, glow_key);
    glow_style = style_value(tree_find(tree, glow_key, STYLE_LINKS, true));
    trail_style = style_value(tree_find(tree, trail_key, STYLE_LINKS, true));
    return glow_style != 0 && trail_style != 0;
}

// Writes the trail style from the definition's properties, then derives the glow style from it.
// Without a trail style there is nothing to derive from, so neither is touched.
void tracer_styles_fill(CpuContext& ctx, u32 shot, u32 glow_style, u32 trail_style) {
    if (trail_style == 0) return;
    const u32 table = projectile_definition_table(ctx, get(shot, proj::definition));
    const u32 t = trail_style;
    set(t, fxdef::fade_rate, entry::tracer_style_life_rate.get());
    const u32 texture = gcall<entry::param_get_ref>(ctx, table, skey::TEXTURE, skey::TEXTURE_DEFAULT);
    set(t, fxdef::texture_key, texture);
    // The live and dead widths receive the same product: a width of 2 and a scale of 0.5 store 1
    // in both.
    const float width_default = entry::tracer_style_width_default.get();
    const float width_scale = entry::tracer_style_width_scale.get();
    set(t, fxdef::width_live, gcall_f<entry::param_get_float>(ctx, table, skey::WIDTH, width_default) * width_scale);
    set(t, fxdef::width_dead, gcall_f<entry::param_get_float>(ctx, table, skey::WIDTH, width_default) * width_scale);
    const float speed_param = gcall_f<entry::param_get_float>(ctx, table, skey::SPEED, entry::tracer_style_speed_default.get());
    const float speed = speed_param * entry::tracer_style_speed_scale.get();
    set(t, fxdef::back_speed, speed);
    set(t, fxdef::front_speed, speed);
    // With no tint property all four bytes are 255, so each channel becomes 255 times tint_scale.
    const u32 tint = gcall<entry::param_get_word>(ctx, table, skey::TINT, 0xFFFFFFFFu);
    const float tint_scale = entry::tracer_style_tint_scale.get();
    for (const u32 c : {fxdef::COLOUR_A_LIVE, fxdef::COLOUR_B_LIVE, fxdef::COLOUR_A_DEAD, fxdef::COLOUR_B_DEAD})
        projectile_tint_put(t + c, tint, tint_scale);
    set(t, fxdef::bank_index, (i32)gcall<entry::bank_find_index>(ctx, texture));
    if (glow_style == 0) return;
    const u32 g = glow_style;
    // Copies the whole style a word at a time, which needs its size to be a multiple of 4.
    // Texture, bank index, speeds and fade rate stay shared with the trail; only widths and
    // colours are replaced below, so this must follow the trail's last write.
    for (u32 off = 0; off < fxdef::size; off += 4) wr32(g + off, rd32(t + off));
    const float glow_width = entry::tracer_glow_width_scale.get();
    set(g, fxdef::width_live, get(t, fxdef::width_live) * glow_width);
    set(g, fxdef::width_dead, get(t, fxdef::width_dead) * glow_width);
    // The grey level comes from the same setting that fills fade_rate above, so changing that
    // setting alters both.
    const float grey = entry::tracer_style_life_rate.get(), alpha = entry::tracer_glow_alpha.get();
    for (const u32 c : {fxdef::COLOUR_A_LIVE, fxdef::COLOUR_B_LIVE, fxdef::COLOUR_A_DEAD, fxdef::COLOUR_B_DEAD}) {
        wrf(g + c + 0, grey);
        wrf(g + c + 4, grey);
        wrf(g + c + 8, grey);
        wrf(g + c + 12, alpha);
    }
}

// Tries the registry once, and on refusal ends one shot and tries once more. The result can still
// be 0, and the shot ended may be the caller's own, so callers must look up any entries they hold
// again afterwards.
u32 projectile_tracer_acquire(CpuContext& ctx, u32 start, u32 end, u32 style) {
    if (const u32 e = gcall<entry::fxreg_add_segment>(ctx, start, end, style)) return e;
    // Any refusal makes room by ending the shot nearest its end, as the game does: also one the
    // second try is refused again for (a texture not loaded, a segment too short).
    ProjectileWalk walk(ctx);
    // Only trails with less life left than the bound qualify. If there is none, no shot is
    // sacrificed and the request fails.
    const u32 victim = projectile_least_trail_life(ctx, entry::tracer_evict_bound.get());
    if (victim == 0) return 0;
    // The victim's beams must go before the second try, since their entries are the room it needs.
    projectile_tracers_remove(ctx, victim);
    projectile_finish(ctx, victim);
    return gcall<entry::fxreg_add_segment>(ctx, start, end, style);
}

// Keeps a glow beam lying over the trail while a camera is close, creating it on approach and
// removing it once every view is too far.
void projectile_glow_update(CpuContext& ctx, u32 shot) {
    u32 trail = entry_of(ctx, get(shot, proj::trail_serial));
    if (trail == 0) return;
    u32 was = 0;
    const float n = nearest_view(along(trail, entry::projectile_glow_at.get()), entry::projectile_glow_search_start.get(), was);
    // Written as a negation so that a distance equal to the cutoff, or one that is not a number,
    // counts as far.
    if (!(n < entry::projectile_glow_cutoff.get())) {
        if (get(shot, proj::glow_serial) != proj::NO_SERIAL) {
            gcall<entry::fxreg_remove>(ctx, (u32)get(shot, proj::glow_serial));
            set(shot, proj::glow_serial, proj::NO_SERIAL);
        }
        render_view_select(was);
        return;
    }
    // Zero covers both a shot that never had a glow and one whose glow entry has since ended;
    // either way a new one is requested.
    u32 glow = entry_of(ctx, get(shot, proj::glow_serial));
    if (glow == 0) {
        if (const u32 style = tracer_style_find_glow(ctx, get(shot, proj::definition))) {
            // Guest stack space for the trail's end point; it has to outlive the acquire call,
            // which reads it by address.
            GuestFrame frame(ctx, 16);
            gcall<entry::fxreg_entry_end_point>(ctx, frame.base(), trail);
            glow = projectile_tracer_acquire(ctx, trail + fxent::ORIGIN, frame.base(), style);
            if (glow != 0) {
                set(glow, fxent::flags, get(glow, fxent::flags) | fxent::HELD);
                set(shot, proj::glow_serial, (i32)get(glow, fxent::serial));
            }
            // Making room may have ended this very shot's trail and moved entries about.
            trail = entry_of(ctx, get(shot, proj::trail_serial));
            // Read back through the shot's serial, because the pointer returned above may be out
            // of date.
            glow = entry_of(ctx, get(shot, proj::glow_serial));
        }
    }
    // Points and alpha are rewritten on every call, which is what makes the glow follow the moving
    // trail.
    if (glow != 0 && trail != 0) {
        const float a = fade(n, entry::projectile_glow_fade_start.get(), entry::projectile_glow_fade_slope.get(),
                             entry::projectile_glow_fade_full.get());
        set(glow, fxent::alpha_factor_a, a);
        set(glow, fxent::alpha_factor_b, a);
        gcall<entry::fxreg_entry_set_points>(ctx, glow, trail + fxent::ORIGIN, trail + fxent::DIRECTION,
                                             get(trail, fxent::length));
    }
    render_view_select(was);
}

// Flags and range are set once, when a light is taken; position and colour are refreshed on every
// call. Going out of range gives the light back, so another shot can have it.
void projectile_light_update(CpuContext& ctx, u32 shot) {
    if (!(get(shot, proj::flags) & proj::HAS_LIGHT)) return;
    const u32 trail = entry_of(ctx, get(shot, proj::trail_serial));
    if (trail == 0) return;
    const Vec3 at = along(trail, entry::projectile_light_at.get());
    u32 was = 0;
    const float n = nearest_view(at, entry::projectile_light_search_start.get(), was);
    // Restored at once, as nothing below depends on the current view and both exits are then
    // covered.
    render_view_select(was);
    if (!(entry::projectile_light_cutoff.get() > n)) {
        // Passes the address of the shot's light word, not its value, so the release can zero it
        // and a later approach can take a new light.
        projectile_light_release(ctx, proj::light.at(shot));
        return;
    }
    const u32 definition = get(shot, proj::definition);
    u32 light = get(shot, proj::light);
    if (light == 0) {
        light = projectile_light_acquire(ctx);
        if (light != 0) {
            GuestFrame frame(ctx, 8);
            // Cleared first, so a lookup that stores nothing leaves table 0 and the radius falls
            // back to the default.
            wr32(frame.base(), 0);
            gcall<entry::registry_find_typed>(ctx, PROJECTILE_DEF_CATEGORY, definition, frame.base());
            // Uses the trail's length at the moment the light is taken: 0.5 per unit and a length
            // of 20 give 10. The range does not follow later changes in length.
            const float fallback = entry::projectile_light_radius_per_len.get() * get(trail, fxent::length);
            const float radius = gcall_f<entry::param_get_float>(ctx, rd32(frame.base()), skey::LIGHT_RADIUS, fallback);
            set(light, light_elem::flags, (get(light, light_elem::flags) & ~LIGHT_CLEARED_BIT) | light_elem::ACTIVE);
            set(light, light_elem::range, radius);
            set(shot, proj::light, light);
        }
    }
    if (light == 0) return;
    set(light, light_elem::x, at.x);
    set(light, light_elem::y, at.y);
    set(light, light_elem::z, at.z);
    if (const u32 style = tracer_style_find_trail(ctx, definition)) {
        // Distance fade times intensity: a fade of 0.5 and an intensity of 2 leave the trail's
        // colour unscaled. Without a trail style the light still moves but keeps its previous
        // colour.
        const float k = fade(n, entry::projectile_light_fade_start.get(), entry::projectile_light_fade_slope.get(),
                             entry::projectile_light_fade_full.get()) *
                        entry::projectile_light_intensity.get();
        set(light, light_elem::red, rdf(style + fxdef::COLOUR_B_LIVE + 0) * k);
        set(light, light_elem::green, rdf(style + fxdef::COLOUR_B_LIVE + 4) * k);
        set(light, light_elem::blue, rdf(style + fxdef::COLOUR_B_LIVE + 8) * k);
    }
}

// The cap is tested before the pool is asked, and only a successful acquire is counted. Each light
// must go back through projectile_light_release, or the count stays high and blocks other shots.
u32 projectile_light_acquire(CpuContext& ctx) {
    if (entry::projectile_light_count.get() >= LIGHTS_MAX) return 0;
    const u32 light = gcall<entry::handle_pool_acquire>(ctx);
    if (light != 0) entry::projectile_light_count.set(entry::projectile_light_count.get() + 1);
    return light;
}

// Takes the address of the word holding the light. Zeroing that word makes a repeated call do
// nothing, so a light is neither returned nor counted down twice.
void projectile_light_release(CpuContext& ctx, u32 light_word) {
    const u32 light = rd32(light_word);
    if (light == 0) return;
    gcall<entry::handle_pool_release>(ctx, light);
    wr32(light_word, 0);
    const u32 held = entry::projectile_light_count.get();
    // The count is unsigned: going below 0 would wrap to 0xFFFFFFFF and make every later acquire
    // refuse.
    if (held != 0) entry::projectile_light_count.set(held - 1);
}
