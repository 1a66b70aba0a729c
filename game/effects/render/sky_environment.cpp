// The sky environment's values: the two colours and the box angle the level's sky chunk sets,
// their start values at render-effect init, and the clear that forgets the texture names and
// the sky objects at world reset and shutdown.
#include "game/effects/render/sky.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/render/shapes.h"

namespace {
void store3(u32 at, float r, float g, float b) {
    set(at, rgbf::r, r);
    set(at, rgbf::g, g);
    set(at, rgbf::b, b);
}

// Every name goes back to the heap and its slot is left empty.
void free_names(CpuContext& ctx) {
    for (u32 i = 0; i < skyname::COUNT; ++i) {
        const u32 slot = sky_name_slot(i);
        if (const u32 text = get(slot, skyname::text); text != 0) {
            gcall<entry::cxx_operator_delete_array>(ctx, text);
            set(slot, skyname::text, 0u);
        }
        set(slot, skyname::capacity, 0u);
        set(slot, skyname::length, 0u);
    }
}

void clear(CpuContext& ctx, bool reset_faces) {
    free_names(ctx);
    if (reset_faces) gcall<entry::sky_box_clear_faces>(ctx);
    // Only the nodes go: the bucket array stays for the next level's objects.
    if (get(entry::sky_object_set, idtab::buckets) != 0) id_table_clear(ctx, entry::sky_object_set);
    entry::sky_third_layer_on.set(1);
    entry::sky_changed.set(1);
}
}  // namespace

// f12..f14 = red, green, blue of the sky colour; the box is rebuilt on the next pass.
GUEST_FUNCTION(sky_env_set_colour_a, 0x0892C680) {
    store3(entry::sky_colour, ctx.getf(12), ctx.getf(13), ctx.getf(14));
    entry::sky_changed.set(1);
}

// f12..f14 = the tint of the sky objects. The pass reads it for each object, so nothing needs
// rebuilding and the changed byte stays as it is.
GUEST_FUNCTION(sky_env_set_colour_b, 0x0892C6A8) { store3(entry::sky_tint, ctx.getf(12), ctx.getf(13), ctx.getf(14)); }

// f12 = the angle (radians) the box turns about the vertical axis.
GUEST_FUNCTION(sky_env_set_value, 0x0892C668) {
    entry::sky_angle.set(ctx.getf(12));
    entry::sky_changed.set(1);
}

GUEST_FUNCTION(sky_env_init, 0x0892BFCC) {
    const float w = entry::sky_colour_start.get();
    store3(entry::sky_colour, w, w, w);
    entry::sky_changed.set(1);
    const float t = entry::sky_tint_start.get();
    store3(entry::sky_tint, t, t, t);
    entry::sky_angle.set(0.0f);
    entry::sky_third_layer_on.set(1);
    entry::sky_flag.set(1);
    entry::sky_unused_byte.set(0);
    entry::sky_share_a.set(0);
    entry::sky_share_b.set(0);
    // The third sharing flag keeps whatever it holds.
    clear(ctx, false);
    gcall<entry::sky_box_init_hook>(ctx);
}

// a0 low byte: non-zero also forgets the six face textures.
GUEST_REGION(sky_env_clear, 0x0892C06C, 0x0892C0B0, 0x0892C0D0, 0x0892C124) {
    switch (GUEST_LABEL(sky_env_clear)) {
    case sky_env_clear_label::at_0892C06C:
        clear(ctx, (ctx.a0() & 0xFFu) != 0);
        break;
    // Join points of the loops: the loop's position and bounds are held in registers not known here, so
    // entering one is fatal.
    case sky_env_clear_label::at_0892C0B0:
    case sky_env_clear_label::at_0892C0D0:
    case sky_env_clear_label::at_0892C124:
        region_label_fatal(ctx, entry::sky_env_clear, entry);
    }
}

GUEST_FUNCTION(sky_env_reset_entry, 0x0892C050) { gcall<entry::sky_env_clear>(ctx, 1u); }

GUEST_FUNCTION(sky_env_shutdown_entry, 0x0892C1C4) {
    gcall<entry::sky_env_clear>(ctx, 0u);
    gcall<entry::sky_box_shutdown_hook>(ctx);
}
