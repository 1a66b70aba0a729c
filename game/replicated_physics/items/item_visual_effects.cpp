// What the item visual puts on screen besides its model, and how it hangs on other objects:
// the impact request's effect, parameters and ground-surface effect, showing and hiding the
// item with its light and effect, its ray test against its local box, the upright ground beam
// of the beam-carrying definition with the effect that follows it, and sticking to another
// object at a point.
#include <cmath>

#include "game/animation/skeletal/entries.h"
#include "game/effects/impacts/entries.h"
#include "game/gameplay/entries.h"
#include "game/effects/entries.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"

using namespace ivis;

namespace {
constexpr u32 EFFECT_OPTIONS = 15;
// The beam's width and colour properties, its height property, and the delayed effect with the
// parameters it starts.
constexpr u32 P_BEAM_WIDTH = 0xC3F1F774u, P_BEAM_COLOUR = 0xAF3EBDCCu, P_BEAM_HEIGHT = 0xBE0E397Eu;
constexpr u32 BEAM_COLOUR_DEFAULT = 0xFFFFFFFFu;
constexpr u32 BEAM_EFFECT = 0x36E62BCCu, BEAM_EFFECT_PARAMS = 0x8A05E9EAu;

u32 model_of(u32 obj) { return wobj::model_of(obj); }
u32 model_position(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, model_of(obj), mobj::vslot::position); }
u32 live_effect(CpuContext& ctx, u32 key) { return key != 0 ? gcall<entry::keyed_table_get>(ctx, entry::effect_table, key) : 0u; }
u32 beam_entry(CpuContext& ctx, u32 obj) {
    const u32 serial = get(obj, beam_serial);
    return serial != 0 ? gcall<entry::fxreg_find_index>(ctx, serial) : 0u;
}
void put3(u32 at, float x, float y, float z) {
    wrf(at, x);
    wrf(at + 4, y);
    wrf(at + 8, z);
}
// `to` = `from` + `dir` * t.
void along(u32 to, u32 from, u32 dir, float t) {
    for (u32 i = 0; i < 12; i += 4) wrf(to + i, rdf(from + i) + rdf(dir + i) * t);
}

void surface_fx(CpuContext& ctx, u32 rec) {
    GuestFrame frame(ctx, 24 + query::size);
    const u32 dir = frame.at(0), hit = frame.at(12), q = frame.at(24);
    put3(dir, 0.0f, entry::item_impact_ray_up.get(), 0.0f);
    const float reach = entry::item_impact_ray_length_a.get() + entry::item_impact_ray_length_b.get();
    gcall<entry::query_init_b>(ctx, q, rec + impact::POSITION, dir, get(rec, impact::object), reach, 0u);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    if (get(r, qresult::world_hit) == 0) return;
    along(hit, rec + impact::POSITION, dir, get(r, qresult::distance));
    gcall<entry::impact_fx_by_surface>(ctx, hit, r + qresult::normal, static_cast<u32>(static_cast<i32>(static_cast<i16>(get(r, qresult::surface_id)))),
                                       get(rec, impact::definition));
}

void event_apply(CpuContext& ctx, u32 rec) {
    if (const u32 fx = get(rec, impact::effect)) gcall<entry::effect_create>(ctx, rec + impact::POSITION, rec + impact::BASIS, fx, 0u, EFFECT_OPTIONS);
    if (const u32 params = get(rec, impact::params)) gcall<entry::def_read_common_params>(ctx, params, get(rec, impact::object));
    gcall<entry::item_impact_surface_fx>(ctx, rec);
}

void set_shown(CpuContext& ctx, u32 obj, bool shown) {
    gcall<entry::object_flag8_set>(ctx, model_of(obj), shown ? 0u : 1u);
    if (const i32 h = get(obj, light_handle); h != NONE) {
        if (const u32 e = gcall<entry::idpool_find64>(ctx, rd32(entry::fx_pool_global), u32(h))) {
            const u32 f = get(e, sprec::flags);
            set(e, sprec::flags, shown ? f & ~sprec::HIDDEN : f | sprec::HIDDEN);
        }
    }
    if (const u32 fx = live_effect(ctx, get(obj, effect_key))) {
        if (shown) gcall<entry::effect_refresh_children>(ctx, fx, 1u);
        else gcall<entry::effect_stop>(ctx, fx, 1u);
    }
}

u32 ray_test(CpuContext& ctx, u32 obj, u32 q, u32 hit) {
    const u32 box = gcall_virtual_at(ctx, obj, entry::item_visual_local_box_slot.get());
    const u32 model = model_of(obj);
    if (box == 0) return gcall_virtual(ctx, model, VT_PLACED_RAY_TEST, q, hit);
    GuestFrame frame(ctx, 24 + 4);
    const u32 placed_box = frame.at(0), t = frame.at(24);
    const u32 pos = gcall_virtual(ctx, model, mobj::vslot::position);
    for (u32 axis = 0; axis < 3; ++axis)
        for (u32 end = 0; end < 2; ++end) wrf(placed_box + 8 * axis + 4 * end, rdf(box + 8 * axis + 4 * end) + rdf(pos + 4 * axis));
    if (gcall<entry::ray_box_intersect>(ctx, q + query::origin, q + query::direction, placed_box, t, 0u, 0u, 0u) == 0) return 0;
    wrf(hit, rdf(t));
    wr32(hit + 4, wobj::id_of(obj));
    return 1;
}

void special_setup(CpuContext& ctx, u32 obj) {
    const u32 style = entry::item_beam_style;
    if (get(style, fxdef::bank_index) == fxdef::UNRESOLVED)
        set(style, fxdef::bank_index, static_cast<i32>(gcall<entry::bank_find_index>(ctx, get(style, fxdef::texture_key))));
    const u32 props = gcall<entry::ref_resolve>(ctx, wobj::root_of(obj));
    const float width = gcall_f<entry::param_get_float>(ctx, props, P_BEAM_WIDTH, entry::item_beam_width.get());
    set(style, fxdef::width_live, width);
    set(style, fxdef::width_dead, width);
    const u32 colour = gcall<entry::param_get_word>(ctx, props, P_BEAM_COLOUR, BEAM_COLOUR_DEFAULT);
    const float k = entry::item_beam_colour_scale.get();
    const float rgb[3] = {u32_to_f32((colour >> 16) & 0xFFu) * k, u32_to_f32((colour >> 8) & 0xFFu) * k, u32_to_f32(colour & 0xFFu) * k};
    const u32 records[4] = {fxdef::COLOUR_A_LIVE, fxdef::COLOUR_B_LIVE, fxdef::COLOUR_A_DEAD, fxdef::COLOUR_B_DEAD};
    for (u32 i = 0; i < 4; ++i) {
        const u32 c = style + records[i];
        for (u32 j = 0; j < 3; ++j) wrf(c + 4 * j, rgb[j]);
        wrf(c + 12, i < 2 ? entry::item_beam_alpha.get() : 0.0f);
    }
    GuestFrame frame(ctx, 24);
    const u32 dir = frame.at(0), end = frame.at(12);
    const u32 p = model_position(ctx, obj);
    const float height = gcall_f<entry::param_get_float>(ctx, props, P_BEAM_HEIGHT, entry::item_beam_height.get());
    put3(dir, 0.0f, entry::item_beam_up.get(), 0.0f);
    along(end, p, dir, height);
    const u32 e = gcall<entry::fxreg_add_segment>(ctx, p, end, style);
    if (e == 0) return;  // the registry is full: the item goes without a beam
    set(e, fxent::length, entry::item_beam_height.get());
    set(e, fxent::flags, get(e, fxent::flags) | fxent::HIDDEN);
    set(obj, beam_serial, get(e, fxent::serial));
}

// The beam shows while the item is still, from the ground below it up; the effect that follows
// it starts once the item is old enough and then keeps to the item.
void special_update(CpuContext& ctx, u32 obj) {
    const u32 e = beam_entry(ctx, obj);
    if (e == 0) return;
    GuestFrame frame(ctx, 48 + query::size);
    const u32 v = frame.at(0), origin = frame.at(12), dir = frame.at(24), up = frame.at(36), q = frame.at(48);
    gcall_virtual_at(ctx, model_of(obj), entry::item_visual_direction_slot.get(), v);
    const float moving = std::sqrt(rdf(v) * rdf(v) + rdf(v + 4) * rdf(v + 4) + rdf(v + 8) * rdf(v + 8));
    if (!(moving == 0.0f)) {
        set(e, fxent::flags, get(e, fxent::flags) | fxent::HIDDEN);
        return;
    }
    set(e, fxent::fade_rate, 0.0f);
    set(e, fxent::flags, get(e, fxent::flags) & ~fxent::HIDDEN);
    const u32 p = model_position(ctx, obj);
    const float h = get(e, fxent::length);
    put3(origin, rdf(p), rdf(p + 4) - h, rdf(p + 8));
    const float ground_up = entry::item_beam_ground_up.get();
    put3(dir, 0.0f, ground_up, 0.0f);
    gcall<entry::query_init_a>(ctx, q, origin, dir, wobj::id_of(obj), h);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    const u32 base = frame.at(0);  // the direction is read: its place takes the base point
    if (get(r, qresult::world_hit) != 0) along(base, origin, dir, get(r, qresult::distance));
    else for (u32 i = 0; i < 12; i += 4) wr32(base + i, rd32(p + i));
    put3(up, 0.0f, entry::item_beam_entry_up.get(), 0.0f);
    gcall<entry::fxreg_entry_set_points>(ctx, e, base, up, h);
    float fade = ground_up;
    if (get(obj, beam_fade_time) > 0.0f) fade = fade / get(obj, beam_fade_time) * get(obj, age);
    set(e, fxent::width_factor_a, fade);
    set(e, fxent::width_factor_b, fade);
    if (get(obj, beam_effect_key) == 0 && get(obj, age) > entry::item_beam_effect_age.get()) {
        set(obj, beam_effect_key, gcall<entry::effect_create>(ctx, p, u32{entry::mat3_identity}, BEAM_EFFECT, 0u, EFFECT_OPTIONS));
        gcall<entry::def_read_common_params>(ctx, BEAM_EFFECT_PARAMS, wobj::id_of(obj));
    } else if (const u32 fx = live_effect(ctx, get(obj, beam_effect_key))) {
        gcall<entry::effect_bounds_update>(ctx, fx, p, 0u);
    }
}

u32 stick_at_point(CpuContext& ctx, u32 obj, u32 target_id, u32 point, u32 argument, float time) {
    const u32 model = model_of(obj);
    if (get(model, mobj::attach_time) > time) return 1;  // a later request won already
    if (get(obj, stuck) == 1) return 1;
    if (target_id == OBJECT_ID_NONE) return 0;
    const u32 target = id_table_find(entry::object_id_table, target_id, true, wobj::ROOT_PART);
    if (target == 0) return 0;
    const u32 tmodel = wobj::model_of(target);
    const u32 q = gcall_virtual(ctx, tmodel, mobj::vslot::position), rot = gcall_virtual(ctx, tmodel, mobj::vslot::rotation);
    GuestFrame frame(ctx, 16 + 16);
    const u32 local = frame.at(0), turn = frame.at(16);
    for (u32 j = 0; j < 3; ++j) {
        float l = 0.0f;
        for (u32 i = 0; i < 3; ++i) l += (rdf(point + 4 * i) - rdf(q + 4 * i)) * rdf(rot + 4 * (3 * i + j));
        wrf(local + 4 * j, l);
    }
    wrf(local + 12, 0.0f);
    for (u32 i = 0; i < 16; i += 4) wr32(turn + i, rd32(entry::quat_identity + i));
    if (gcall<entry::model_attach_at_bone>(ctx, mobj::instance_of(tmodel), mobj::instance_of(model), local, turn, argument, 0u, 0u) == 0)
        return 0;
    set(model, mobj::attach_id, target_id);
    set(model, mobj::attach_time, time);
    set(obj, stuck, u8{1});
    return 1;
}
}  // namespace

// a0 the impact request (64 bytes).
GUEST_FUNCTION_ENTRY_UNKNOWN(item_visual_event_apply) { event_apply(ctx, ctx.a0()); }
// a0 the impact request: the surface effect where the ray down from it meets the ground.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_impact_surface_fx) { surface_fx(ctx, ctx.a0()); }

// a0 object, a1 byte: shown.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_visual_set_shown) { set_shown(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 object, a1 query, a2 hit record (distance, object id); v0 1 on a hit.
GUEST_FUNCTION(item_visual_ray_test, 0x08AACEE8) { ctx.v0() = ray_test(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_visual_special_setup) { special_setup(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(item_visual_special_update) { special_update(ctx, ctx.a0()); }

// a0 object, a1 target id, a2 world point, a3 the attachment's bone argument, f12 time; v0 1 when
// the item hangs on the target (or a later request holds it already).
GUEST_FUNCTION_ENTRY_UNKNOWN(item_stick_at_point) { ctx.v0() = stick_at_point(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12)); }

// The two other attachments are the world object's, with the arguments as they come.
// a0 object, a1, a2, a3 flag byte, f12 time.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_visual_attach_a) {
    ctx.v0() = gcall<entry::world_object_link_a>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12));
}
// a0 object, a1, a2, a3, t0, f12 time.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_visual_attach_b) {
    ctx.v0() = gcall<entry::world_object_link_b>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.getf(12));
}
