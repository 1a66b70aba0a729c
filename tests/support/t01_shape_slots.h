// The shared shape box slots started as the program starts them, and one definition in the name
// registry with a size of its own, for tests of a body set-up that asks for its shape slot: the
// slot search runs for real, and the slot it fills shows that it ran.
#pragma once
#include <vector>
#include "tests/support/image_table.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/model/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/assumed_c_image_data.h"

namespace t01_shape_slots {
constexpr u32 TYPE = 0x5A5A0101u, KEY = 0x0131u;
constexpr u32 P_HEIGHT = 0xB7389127u, P_WIDTH = 0x06BE2DC6u;
constexpr u32 FIRST_FREE = 6;  // the slots past the six presets start free
constexpr float HEIGHT = 1.5f, WIDTH = 1.0f;

// The image's values the slots start from (presets far larger than the definition), the module's
// start-up, and the registry holding the one definition.
inline void start(CpuContext& ctx) {
    wrf(entry::bounds_box_widen.addr, 0.001f);
    wrf(entry::bounds_box_mid.addr, 0.5f);
    entry::shape_slot_height_default.set(5.0f);
    entry::shape_slot_width_default.set(4.0f);
    entry::shape_slot_tolerance.set(0.1f);
    entry::shape_slot_empty_height.set(0.01f);
    entry::shape_slot_half_factor.set(0.5f);
    for (u32 i = 0; i < 6; ++i) {
        const float half = 10.0f + 10.0f * static_cast<float>(i), high = 30.0f + 10.0f * static_cast<float>(i);
        const float r[6] = {-half, half, 0.0f, high, -half, half};
        for (u32 k = 0; k < 6; ++k) wrf(image_data_stand_in(entry::shape_slot_presets) + 24 * i + 4 * k, r[k]);
    }
    // The image's data these statics hand over, at their stand-in place.
    image_data_stand_in(entry::shape_slot_default_ranges);
    image_data_stand_in(entry::shape_slot_presets);
    assumed_c_image_data_stand_in();
    gcall<entry::shape_box_slots_statics_ctor>(ctx);
    flow_registry::RegistryFile f;
    f.start(1).type(TYPE, 1);
    f.entry(KEY, 2).float_prop(P_HEIGHT, HEIGHT).float_prop(P_WIDTH, WIDTH);
    flow_registry::load(ctx, f);
}

// Makes the object root name the definition, as a loaded object's reference does.
inline void name_definition(u32 root) {
    set(root, oroot::ref_category, TYPE);
    set(root, oroot::ref_name, KEY);
}

// The six ranges of slot i.
inline std::vector<float> slot_ranges(u32 i) {
    std::vector<float> r;
    for (u32 k = 0; k < 6; ++k) r.push_back(rdf(entry::shape_slot_boxes + bbox::size * i + bbox::pairs + 4 * k));
    return r;
}

// What the definition's size fills its slot with: half the width around the axis, the height
// below the origin.
inline std::vector<float> filled_ranges() {
    const float r = WIDTH * 0.5f;
    return {-r, r, -HEIGHT, 0.0f, -r, r};
}
}  // namespace t01_shape_slots
