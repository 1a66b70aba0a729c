// The two point sources of a view (the followed entity's target and a starfighter's aim point)
// and the projection every marker source shares.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_view.h"
#include "game/hud/markers.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
// Keeps one screen point each for two sources, the followed entity's target and its aim point, and
// supplies the projection that other marker sources call too. An update has the game write a world
// point into the source at +8, and marker_project replaces it there with screen x, y and depth.
// The target source keeps its previous point when it has no owner or target, whereas the aim
// source falls back to a default set at construction.
constexpr VOff OWNER = 8_vb;
constexpr VOff ENTITY_VALUE_A = 80_vb, ENTITY_VALUE_B = 136_vb, ENTITY_VALUE_C = 140_vb;  // f0 each
constexpr VOff ENTITY_TARGET_ID = 348_vb, ENTITY_FIRST_WEAPON = 472_vb;
constexpr VOff ENTITY_AIM_AT = 68_vb, ENTITY_AIM = 72_vb;  // write the aim point (at an object / free)
constexpr VOff OBJECT_MARKER_POINT = 120_vb;               // writes where the object's marker sits
constexpr u32 WEAPON_MARK_FLAG = weapon::FLAG_B3;
constexpr u16 STARFIGHTER_TYPE = 0x8004;

// Both sources keep their point at +8.
namespace psrc {
// x, y and depth lie next to each other, so this one address serves as the output of the virtual
// calls and as the in-place argument of the projection.
constexpr u32 point = 8;
constexpr Field<float, 8> x;
constexpr Field<float, 12> y;
constexpr Field<float, 16> depth;
// Eight bytes of element header and three floats make 20; the aim source adds three default floats
// for 32.
constexpr u32 target_size = 20;
constexpr Field<float, 20> default_x;
constexpr Field<float, 24> default_y;
constexpr Field<float, 28> default_depth;
constexpr u32 aim_size = 32;
static_assert(fields_fit(aim_size, x, y, depth, default_x, default_y, default_depth));
static_assert(fields_fit(target_size, x, y, depth));
}  // namespace psrc

void point_clear(u32 src) {
    set(src, psrc::x, 0.0f);
    set(src, psrc::y, 0.0f);
    set(src, psrc::depth, 0.0f);
}

// The third column of the rotation, the axis along which marker_project measures whether a point
// lies in front.
Vec3 view_axis(u32 view) {
    return Vec3{rdf(view + rctx::rot(0, 2)), rdf(view + rctx::rot(1, 2)), rdf(view + rctx::rot(2, 2))};
}

void target_update(CpuContext& ctx, u32 src) {
    if (gcall_virtual(ctx, src, OWNER) == 0) return;
    const u32 entity = get(gcall_virtual(ctx, src, OWNER), hudview::entity);
    const u32 id = gcall_virtual(ctx, entity, ENTITY_TARGET_ID);
    const u32 target = id_table_find(entry::object_id_table, id, true, Flavour::id_vbase);
    // Returns before the clear, so a lost target leaves the last point standing.
    if (target == 0) return;
    point_clear(src);
    // Stays 0 for an entity without a first weapon; otherwise it carries the weapon's mark bit on
    // to the target.
    u32 flag = 0;
    if (gcall_virtual(ctx, entity, ENTITY_FIRST_WEAPON) != 0)
        flag = get(gcall_virtual(ctx, entity, ENTITY_FIRST_WEAPON), weapon::flags_b) & WEAPON_MARK_FLAG;
    const float a = gcall_virtual_f(ctx, entity, ENTITY_VALUE_A);
    const float b = gcall_virtual_f(ctx, entity, ENTITY_VALUE_B);
    const float c = gcall_virtual_f(ctx, entity, ENTITY_VALUE_C);
    gcall_virtual(ctx, target, OBJECT_MARKER_POINT, src + psrc::point, flag, 0u, u32{entry::vec3_zero}, a, b, c, 0.0f, 0.0f);
    marker_project(ctx, src + psrc::point);
}

// The default is already a screen point and must not go through marker_project.
void aim_default(u32 src) {
    set(src, psrc::x, get(src, psrc::default_x));
    set(src, psrc::y, get(src, psrc::default_y));
    set(src, psrc::depth, get(src, psrc::default_depth));
}

// The computed aim needs an owner, a first weapon, a root of the starfighter type and a successful
// aim cone test; failing one of them gives the default point.
void aim_update(CpuContext& ctx, u32 src) {
    const u32 view = gcall_virtual(ctx, src, OWNER);
    if (view == 0) return aim_default(src);
    const u32 entity = get(view, hudview::entity);
    if (gcall_virtual(ctx, entity, ENTITY_FIRST_WEAPON) == 0) return aim_default(src);
    if (get(object_root_of(entity, Flavour::id_vbase), oroot::type_id) != STARFIGHTER_TYPE) return aim_default(src);
    if (gcall<entry::target_in_aim_cone>(ctx, entity) == 0) return aim_default(src);
    const u32 id = get(entity, controllable::soft_target);
    const u32 target = id_table_find(entry::active_object_table, id, true, Flavour::id_vbase);
    // A soft target found in the active table is aimed at directly; an id that finds nothing uses
    // the free aim. Both write a world point, so the projection below serves both.
    if (target != 0)
        gcall_virtual(ctx, entity, ENTITY_AIM_AT, src + psrc::point, target, gcall_virtual(ctx, entity, ENTITY_FIRST_WEAPON));
    else
        gcall_virtual(ctx, entity, ENTITY_AIM, src + psrc::point, gcall_virtual(ctx, entity, ENTITY_FIRST_WEAPON));
    marker_project(ctx, src + psrc::point);
}
}  // namespace

// The negated second column of the current view's rotation; an identity rotation gives (0, -1, 0).
Vec3 marker_view_down() {
    const u32 view = render_ctx_current();
    return Vec3{-rdf(view + rctx::rot(0, 1)), -rdf(view + rctx::rot(1, 1)), -rdf(view + rctx::rot(2, 1))};
}

// Shifts x and y and keeps the depth: (100, 50, 3) moved by 4 and -2 becomes (104, 48, 3). Each
// component is read before it is written, so both addresses may be the same.
void marker_point_put(u32 at, u32 point, float dx, float dy) {
    wrf(at, rdf(point) + dx);
    wrf(at + 4, rdf(point + 4) + dy);
    wrf(at + 8, rdf(point + 8));
}

// Projects the world point at p in place. The camera is the current render context, not a source's
// owner, so the wanted context must be current when this is called.
void marker_project(CpuContext& ctx, u32 p) {
    const u32 view = render_ctx_current();
    const Vec3 pos{get(view, rctx::pos_x), get(view, rctx::pos_y), get(view, rctx::pos_z)};
    const Vec3 w = view_axis(view);
    // Signed distance from the camera along the view axis; zero or less means the point is not in
    // front.
    const float t = dot3(vec3_at(p) - pos, w);
    if (t > 0.0f) {
        gcall<entry::render_ctx_project_point>(ctx, p, 1u);
        return;
    }
    // Mirrors the point through the camera's plane so that it can be projected like one in front.
    // With the camera at the origin and axis (0, 0, 1), (3, 2, -5) has t = -5 and becomes (3, 2,
    // 5). This relies on the axis having unit length.
    vec3_put(p, vec3_at(p) - w * (2.0f * t));
    gcall<entry::render_ctx_project_point>(ctx, p, 1u);
    // The flipped depth sign records that the point was mirrored.
    wrf(p + 8, -rdf(p + 8));
}

// a0 address of a world point, replaced by its screen point and depth; v0 the same address. The
// label lies past the projection call: nothing says what the registers hold there.
GUEST_REGION(marker_project_point, 0x08B30FD0, 0x08B310A8) {
    using L = marker_project_point_label;
    switch (const L at = GUEST_LABEL(marker_project_point)) {
    case L::at_08B30FD0: {
        const u32 p = ctx.a0();
        marker_project(ctx, p);
        ctx.v0() = p;
        break;
    }
    case L::at_08B310A8: label_fatal(ctx, at);
    }
}

// a0 source, a1 owner view.
GUEST_FUNCTION(hud_target_point_construct, 0x08B249B0) {
    const u32 src = ctx.a0();
    hud_element_base_init(src, ctx.a1());
    set(src, hudelem::vtable, u32{entry::hud_target_point_vtable});
    // The first update may return without writing a point, so it has to start out defined.
    point_clear(src);
}

// a0 source. The labels resume after calls with values in saved registers the routine's
// contract does not name in full.
GUEST_REGION(hud_target_point_update, 0x08B249F4, 0x08B24A30, 0x08B24AE4, 0x08B24B14) {
    using L = hud_target_point_update_label;
    switch (const L at = GUEST_LABEL(hud_target_point_update)) {
    case L::at_08B249F4: target_update(ctx, ctx.a0()); break;
    case L::at_08B24A30:
    case L::at_08B24AE4:
    case L::at_08B24B14: label_fatal(ctx, at);
    }
}

// a0 source, a1 owner view: the fallback point is the centre of the view's rectangle.
GUEST_FUNCTION(hud_aim_point_construct, 0x08B264A0) {
    const u32 src = ctx.a0(), view = ctx.a1();
    hud_element_base_init(src, view);
    set(src, hudelem::vtable, u32{entry::hud_aim_point_vtable});
    point_clear(src);
    if (view == 0) return;
    const float h = entry::aim_centre_factor.get();
    // The rectangle is read as x at 0 and 8, y at 4 and 12. Edges at 100 and 300 sum to 400, which
    // a factor of one half turns into the middle, 200.
    const u32 r = view + hudview::rect;
    set(src, psrc::default_x, (rdf(r) + rdf(r + 8)) * h);
    set(src, psrc::default_y, (rdf(r + 4) + rdf(r + 12)) * h);
    set(src, psrc::default_depth, entry::aim_default_depth.get());
}

GUEST_REGION(hud_aim_point_update, 0x08B26538, 0x08B265C4, 0x08B2665C) {
    using L = hud_aim_point_update_label;
    // The entry address runs the update; the two addresses inside the body go to label_fatal.
    switch (const L at = GUEST_LABEL(hud_aim_point_update)) {
    case L::at_08B26538: aim_update(ctx, ctx.a0()); break;
    case L::at_08B265C4:
    case L::at_08B2665C: label_fatal(ctx, at);
    }
}
