// Node kind 1006: the ranges it keeps around a vehicle target, scaled by the vehicle's size.
#include "game/logic/behaviour/roam_nodes.h"
#include "game/logic/behaviour/entries.h"

// The two squared ranges around the vehicle `id`, grown with the diagonal of its box; a vehicle
// that cannot be measured gets the fixed pair.
GUEST_FUNCTION(kind1006_vehicle_ranges, 0x0898A20C) {
    const u32 node = ctx.a0(), id = ctx.a1();
    float diagonal = 0.0f;
    if (!vehicle_box_diagonal(id, diagonal)) {
        set(node, kind1006::range_a, entry::kind1006_range_a_default.get());
        set(node, kind1006::range_b, entry::kind1006_range_b_default.get());
        return;
    }
    const float h = entry::kind1006_size_scale.get() * diagonal;
    const float a = h + entry::kind1006_range_a_offset.get(), b = h + entry::kind1006_range_b_offset.get();
    set(node, kind1006::range_a, a * a);
    set(node, kind1006::range_b, b * b);
}
