// The static lights of a level: records handed to the light chunk loader, and the element table
// with its box tree that the light selection walks.
#include <algorithm>
#include <initializer_list>
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/render/shapes.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// Records the loader filled, as far as the installed array and the module's limit allow.
i32 held_records() {
    if (entry::light_records.get() == 0) return 0;
    return std::clamp(entry::light_record_count.get(), 0, lrec::LIMIT);
}

bool qualifies(u32 rec) { return (get(rec, lrec::flags) & lrec::ENABLED) != 0 && get(rec, lrec::range) > 0.0f; }

void fill_element(u32 e, u32 rec) {
    const u32 rf = get(rec, lrec::flags);
    u32 flags = light_elem::ACTIVE;
    if (rf & lrec::DARKENING) {
        const float amount = get(rec, lrec::darkening);
        set(e, light_elem::red, amount);
        set(e, light_elem::green, amount);
        set(e, light_elem::blue, amount);
    } else {
        const float k = get(rec, lrec::intensity) * entry::light_static_colour_scale.get();
        set(e, light_elem::red, get(rec, lrec::red) * k);
        set(e, light_elem::green, get(rec, lrec::green) * k);
        set(e, light_elem::blue, get(rec, lrec::blue) * k);
    }
    set(e, light_elem::x, get(rec, lrec::x));
    set(e, light_elem::y, get(rec, lrec::y));
    set(e, light_elem::z, get(rec, lrec::z));
    set(e, light_elem::range, get(rec, lrec::range));
    if (rf & lrec::CLIPPED) {
        flags |= light_elem::CLIPPED;
        for (u32 k = 0; k < 24; k += 4) wr32(e + light_elem::CLIP_BOX + k, rd32(rec + lrec::CLIP_BOX + k));
    }
    if (rf & lrec::DARKENING) flags |= light_elem::DARKENING;
    set(e, light_elem::flags, flags | light_elem::STATIC);
}
}  // namespace

// v0 the next free record of the installed array, or 0 once the module holds its limit.
GUEST_FUNCTION_ENTRY_UNKNOWN(light_record_alloc) {
    const i32 count = entry::light_record_count.get();
    const u32 records = entry::light_records.get();
    ctx.v0() = 0;
    if (records == 0 || count < 0 || count >= lrec::LIMIT) return;
    entry::light_record_count.set(count + 1);
    ctx.v0() = records + (u32)count * lrec::size;
}

// Replaces the element table and its tree with ones made from the enabled records that reach
// somewhere (range above 0), in record order.
GUEST_ENTRY_RULE(light_table_build, calls * free_with_context1 * * bbox_tree_build)
GUEST_FUNCTION_ENTRY_UNKNOWN(light_table_build) {
    if (const u32 old = entry::light_elements.get()) gcall<entry::cxx_operator_delete_array>(ctx, old);
    if (const u32 tree = entry::light_tree.get()) {
        gcall<entry::free_with_context1>(ctx, tree);
        gcall<entry::cxx_operator_delete>(ctx, tree);
    }
    const u32 records = entry::light_records.get();
    const i32 held = held_records();
    i32 n = 0;
    for (i32 i = 0; i < held; ++i) n += qualifies(records + (u32)i * lrec::size) ? 1 : 0;
    entry::light_element_count.set(n);
    if (n == 0) {
        entry::light_elements.set(0);
        entry::light_tree.set(0);
        return;
    }
    const u32 elements = gcall<entry::cxx_operator_new_array>(ctx, (u32)n * light_elem::size);
    entry::light_elements.set(elements);
    u32 e = elements;
    for (i32 i = 0; i < held; ++i) {
        const u32 rec = records + (u32)i * lrec::size;
        if (!qualifies(rec)) continue;
        fill_element(e, rec);
        e += light_elem::size;
    }
    entry::light_tree.set(gcall<entry::bbox_tree_build>(ctx, (u32)n, guest_entry_address(entry::light_element_bounds)));
}

// The tree builder's box callback: a0 count, a1 boxes (a low/high float pair per axis, x first
// then y and z). Box i is the cube that element i's range reaches, cut down to its clip box when it has
// one; an axis that the cut empties keeps zero extent at its minimum. v0 = 0: only boxes are
// filled.
GUEST_ENTRY_RULE(light_element_bounds, arg light_table_build bbox_tree_build 1 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(light_element_bounds) {
    const u32 n = ctx.a0(), boxes = ctx.a1();
    const u32 elements = entry::light_elements.get();
    GuestFrame frame(ctx, 16);
    const u32 point = frame.at(0);
    for (u32 i = 0; i < n; ++i) {
        const u32 box = boxes + 24u * i, e = elements + light_elem::size * i;
        const float lo0 = entry::light_empty_box_min.get(), hi0 = entry::light_empty_box_max.get();
        for (u32 k = 0; k < 3; ++k) {
            wrf(box + mmbox::lo(k), lo0);
            wrf(box + mmbox::hi(k), hi0);
        }
        const float r = get(e, light_elem::range);
        for (const float sign : {-1.0f, 1.0f}) {
            vec3_put(point, Vec3{get(e, light_elem::x) + sign * r, get(e, light_elem::y) + sign * r, get(e, light_elem::z) + sign * r});
            gcall<entry::aabb_add_point>(ctx, box, point);
        }
        if ((get(e, light_elem::flags) & light_elem::CLIPPED) == 0) continue;
        for (u32 k = 0; k < 3; ++k) {
            const u32 clip = e + light_elem::CLIP_BOX;
            const float lo = std::max(rdf(box + mmbox::lo(k)), rdf(clip + mmbox::lo(k)));
            float hi = std::min(rdf(box + mmbox::hi(k)), rdf(clip + mmbox::hi(k)));
            if (lo > hi) hi = lo;
            wrf(box + mmbox::lo(k), lo);
            wrf(box + mmbox::hi(k), hi);

        }
    }
    ctx.v0() = 0;
}
