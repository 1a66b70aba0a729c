// What the rest of the game asks of a region's volume: the centre, size and box bounds of the
// first shape of its holder, a copy of that shape when it is an upright cylinder, and whether it
// is a box or a cylinder. Only the first shape counts; a region without one answers zeros.
#include "game/models/render_data.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/region.h"

namespace {
constexpr VOff SHAPE_BOUNDS = 0x30_vb;  // () -> address of six floats in the box order

// The first shape of the region's holder, or 0 when it has no holder, no shapes or a null entry.
u32 first_shape(u32 r) {
    const u32 h = get(r, region::shapes);
    if (h == 0 || get(h, rd_holder::count) == 0) return 0;
    const u32 items = get(h, rd_holder::items);
    return items != 0 ? rd32(items) : 0u;
}
u32 kind_of(u32 shape) { return get(shape, rd_item::kind); }
constexpr u32 BOX = static_cast<u32>(RdKind::box), POINT = static_cast<u32>(RdKind::sphere),
              UPRIGHT = static_cast<u32>(RdKind::cylinder);

void centre(u32 r, u32 out) {
    wrf(out + 4, 0.0f);
    wrf(out + 8, 0.0f);
    wrf(out, 0.0f);
    const u32 s = first_shape(r);
    if (s == 0) return;
    const float c = entry::region_centre_factor.get();
    const u32 g = s + rd_item::body;
    switch (kind_of(s)) {
    case BOX:
        wrf(out, c * (rdf(g) + rdf(g + 4)));
        wrf(out + 4, c * (rdf(g + 8) + rdf(g + 12)));
        wrf(out + 8, c * (rdf(g + 16) + rdf(g + 20)));
        break;
    case POINT:
        for (u32 i = 0; i < 3; ++i) wrf(out + 4 * i, rdf(g + 4 * i));
        break;
    case UPRIGHT:
        // The stored point is the top face's centre: the middle lies half the height below it.
        wrf(out, rdf(g));
        wrf(out + 8, rdf(g + 8));
        wrf(out + 4, rdf(g + 4) - c * get(s, rd_cylinder::height));
        break;
    default:
        break;
    }
}

void extent(CpuContext& ctx, u32 r, u32 out) {
    wrf(out + 8, 0.0f);
    wrf(out + 4, 0.0f);
    wrf(out, 0.0f);
    const u32 s = first_shape(r);
    if (s == 0) return;
    if (kind_of(s) == BOX) {
        const u32 b = gcall_virtual(ctx, s, SHAPE_BOUNDS);
        for (u32 i = 0; i < 3; ++i) wrf(out + 4 * i, rdf(b + 8 * i + 4) - rdf(b + 8 * i));
    } else if (kind_of(s) == UPRIGHT) {
        // The radius as it is, not the diameter.
        wrf(out, get(s, rd_cylinder::radius));
        wrf(out + 4, get(s, rd_cylinder::height));
        wrf(out + 8, get(s, rd_cylinder::radius));
    }
}

void bounds(CpuContext& ctx, u32 r, u32 out) {
    for (u32 i = 6; i-- > 0;) wrf(out + 4 * i, 0.0f);
    const u32 s = first_shape(r);
    if (s == 0 || kind_of(s) != BOX) return;
    const u32 b = gcall_virtual(ctx, s, SHAPE_BOUNDS);
    for (u32 i = 0; i < 6; ++i) wr32(out + 4 * i, rd32(b + 4 * i));
}

// Words +4 .. +40 of the caller's shape-sized record; its first word stays as it is.
void copy_upright(u32 r, u32 out) {
    const u32 s = first_shape(r);
    if (s == 0 || kind_of(s) != UPRIGHT) return;
    set(out, rd_item::kind, UPRIGHT);
    for (u32 off = rd_item::rotation; off < rd_item::body; off += 4) wr32(out + off, rd32(s + off));
    for (u32 off = rd_cylinder::centre; off < rd_cylinder::centre + 12; off += 4) wr32(out + off, rd32(s + off));
    set(out, rd_cylinder::height, get(s, rd_cylinder::height));
    set(out, rd_cylinder::radius, get(s, rd_cylinder::radius));
}

u32 first_is(u32 r, u32 kind) {
    const u32 s = first_shape(r);
    return s != 0 && kind_of(s) == kind ? 1u : 0u;
}
}  // namespace

// a0 region, a1 three floats: the middle of the first shape, zeros without one.
GUEST_REGION(region_shape_center, 0x08ACDFA8, 0x08ACDFFC, 0x08ACE014) {
    using L = region_shape_center_label;
    switch (const L at = GUEST_LABEL(region_shape_center)) {
    case L::at_08ACDFA8:
        centre(ctx.a0(), ctx.a1());
        break;
    case L::at_08ACDFFC:  // the return once the zeros stand: nothing is left to do
        break;
    case L::at_08ACE014:  // the cylinder's y store: which register keeps the output is not known
        label_fatal(ctx, at);
    }
}

// a0 region, a1 three floats: the first shape's size along x, y, z; zeros for a point shape and
// without a shape.
GUEST_REGION(region_shape_extent, 0x08ACE0A0, 0x08ACE0F8) {
    using L = region_shape_extent_label;
    switch (GUEST_LABEL(region_shape_extent)) {
    case L::at_08ACE0A0:
        extent(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08ACE0F8:  // the epilogue
        break;
    }
}

// a0 region, a1 six floats: the box bounds of a first shape that is a box, else zeros.
GUEST_REGION(region_shape_bounds, 0x08ACE16C, 0x08ACE1C4) {
    using L = region_shape_bounds_label;
    switch (GUEST_LABEL(region_shape_bounds)) {
    case L::at_08ACE16C:
        bounds(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08ACE1C4:  // the epilogue
        break;
    }
}

// a0 region, a1 a shape-sized record: filled from a first shape that is an upright cylinder, left
// alone otherwise. (region_shape_copy_upright)
GUEST_FUNCTION(region_cylinder_copy, 0x08ACE218) { copy_upright(ctx.a0(), ctx.a1()); }
// a0 region; v0 1 when its first shape is a box.
GUEST_FUNCTION(region_shape_is_box, 0x08ACE2A8) { ctx.v0() = first_is(ctx.a0(), BOX); }
// a0 region; v0 1 when its first shape is an upright cylinder. (region_shape_is_upright)
GUEST_FUNCTION(region_shape_is_cylinder, 0x08ACE2EC) { ctx.v0() = first_is(ctx.a0(), UPRIGHT); }
