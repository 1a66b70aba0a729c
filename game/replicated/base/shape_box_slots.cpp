// Sixteen shared upright boxes for the simple shapes of simulation objects: the slot that fits a
// definition's height and width is found or filled, and the box of a slot index, a shape key or
// an object id is resolved, falling back to this module's own default box.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 SLOTS = 16, PRESETS = 6;
constexpr u32 NO_SLOT = SLOTS;  // every slot taken and none fits
constexpr u32 RANGES = 6;      // a low and a high bound per axis, x first
constexpr u32 RANGES_SIZE = 4 * RANGES;
constexpr u32 P_HEIGHT = 0xB7389127u, P_WIDTH = 0x06BE2DC6u;
LogLimit full_log("shape box slots full");

u32 slot(u32 i) { return entry::shape_slot_boxes + bbox::size * i; }
float range(u32 box, u32 i) { return rdf(box + bbox::pairs + 4 * i); }
float height(u32 box) { return range(box, 3) - range(box, 2); }
float width(u32 box) { return range(box, 1) - range(box, 0); }
bool within(float have, float want, float t) { return have - t <= want && want <= have + t; }

// A box of six zeros, as the slots past the presets start (no widening of its flat axes).
void zero_box(CpuContext& ctx, u32 box) {
    gcall<entry::shape_base_ctor>(ctx, box, u32{bbox::NO_SHAPE_ID});
    set(box, bbox::vtable, entry::bounds_box_vtable);
}

void fill(CpuContext& ctx, u32 box, float h, float w) {
    GuestFrame f(ctx, RANGES_SIZE + 12);
    const u32 ranges = f.at(0), point = f.at(RANGES_SIZE);
    for (u32 i = 0; i < RANGES; ++i) wrf(ranges + 4 * i, rdf(entry::shape_slot_empty_box + 4 * i));
    const float r = w * entry::shape_slot_half_factor.get();
    const float corners[2][3] = {{r, 0.0f, r}, {-r, -h, -r}};
    for (const auto& c : corners) {
        for (u32 i = 0; i < 3; ++i) wrf(point + 4 * i, c[i]);
        gcall<entry::aabb_add_point>(ctx, ranges, point);
    }
    gcall<entry::bounds_box_set>(ctx, box, ranges);
}

u32 slot_for_size(CpuContext& ctx, u32 def) {
    if (def == 0) return 0;  // no definition: slot 0, nothing filled
    const float h = gcall_f<entry::param_get_float>(ctx, def, P_HEIGHT, entry::shape_slot_height_default.get());
    const float w = gcall_f<entry::param_get_float>(ctx, def, P_WIDTH, entry::shape_slot_width_default.get());
    const float t = entry::shape_slot_tolerance.get();
    for (u32 i = 0; i < SLOTS; ++i) {
        const u32 box = slot(i);
        const float sh = height(box);
        if (within(sh, h, t) && within(width(box), w, t)) return i;
        if (sh <= entry::shape_slot_empty_height.get()) {
            fill(ctx, box, h, w);
            return i;
        }
    }
    // Every slot holds another size: the index past the slots makes the resolver fall back to
    // the key, the id and at last the default box.
    full_log.printf("shape box slots: all %u slots are taken; a shape of height %g and width %g gets none\n", SLOTS,
                    f32_to_f64(h), f32_to_f64(w));
    return NO_SLOT;
}

u32 shape_key_of(CpuContext& ctx, u32 id) {
    if (const u32 o = id_table_find(entry::replicated_objects_by_id, id, true, rsim::TABLE_FLAVOUR))
        return get(rsim_sim_part(o), simo::def_override);
    if (const u32 w = id_table_find(entry::object_id_table, id, true, wobj::ROOT_PART)) {
        const u32 model = wobj::model_of(w);
        return mobj::instance_of(model) != 0 ? gcall<entry::modelcomp_get_key>(ctx, model + mobj::model) : 0u;
    }
    return 0;
}

u32 box_for(CpuContext& ctx, u32 n, u32 key, u32 id) {
    if (n < SLOTS) return slot(n);
    if (key != 0) {
        if (const u32 box = gcall<entry::model_def_shape_find>(ctx, key)) return box;
    }
    const u32 fallback = entry::shape_slot_default_box;
    if (id == OBJECT_ID_NONE) return fallback;
    const u32 shape = shape_key_of(ctx, id);
    if (shape == 0) return fallback;
    const u32 resource = gcall<entry::keyed_lookup_word>(ctx, entry::current_model_registry.get(), shape);
    if (resource == 0) return fallback;
    const u32 box = gcall<entry::obj_get_word124>(ctx, resource);
    return box != 0 ? box : fallback;
}
}  // namespace

// a0 slot index, a1 shape key, a2 object id; v0 the box (never 0).
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_box_for) { ctx.v0() = box_for(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 definition; v0 the slot of its height and width (16 when every slot holds another size, 0
// without a definition). The soldier's and the companion's body set-up ask it for their shape.
GUEST_FUNCTION(shape_box_slot_for_size, 0x08AC02D8) { ctx.v0() = slot_for_size(ctx, ctx.a0()); }

// The module's statics: the colours, the default box and the preset slots from their ranges,
// the other slots as zero boxes. At exit the slots go last to first, then the default box turns
// back into a plain shape.
// Found in the image as the one initialiser of its lists of constructors that builds a box from ranges
// at the first slot's place.
GUEST_ENTRY_RULE(shape_box_slots_statics, ctors bounds_box_ctor a0 shape_slot_boxes)
GUEST_STATIC_INIT(shape_box_slots_statics) {
    if (!construct) {
        for (u32 i = SLOTS; i-- > 0;) wr32(slot(i), entry::shape_base_vtable);
        wr32(entry::shape_slot_default_box, entry::shape_base_vtable);
        return;
    }
    store_scaled_colours(entry::shape_slot_colours, entry::shape_slot_colour_scale);
    gcall<entry::bounds_box_ctor>(ctx, u32{entry::shape_slot_default_box}, u32{entry::shape_slot_default_ranges});
    for (u32 i = 0; i < PRESETS; ++i) gcall<entry::bounds_box_ctor>(ctx, slot(i), entry::shape_slot_presets + RANGES_SIZE * i);
    for (u32 i = PRESETS; i < SLOTS; ++i) zero_box(ctx, slot(i));
}
