// Target depth values: one followed target (an object id, else the current view's own place) and
// two clamped distances derived from its depth in the current view, A beyond the far threshold
// and B in front of the near offset. The module draws nothing; its draw step only reaches an
// empty hook. The same source file of the game also carries the decal manager, whose static
// initialiser (three colour constants nothing reads) lives here too.
#include "game/toolkit/toolkit.h"
#include "game/objects/entries.h"
#include "game/effects/render/entries.h"
#include "game/objects/objects.h"
#include "game/math/geometry.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/render/shapes.h"

namespace {
constexpr i32 NO_TARGET = 999;
constexpr VOff VT_POSITION_ADDR = 0x1C_vb;   // found object: address of its three-float position
constexpr VOff VT_ENTRY_POSITION = 0x48_vb;  // keyed-tree entry: writes a position into a buffer

float clamp_positive(float v) { return v > 0.0f ? v : 0.0f; }

void depth_reset() {
    entry::fx_depth_target_id.set(NO_TARGET);
    const float d = entry::fx_depth_default.get();
    entry::fx_depth_far.set(d);
    entry::fx_depth_near.set(d);
    entry::fx_depth_reset_word.set(entry::fx_depth_default_word.get());
    entry::fx_depth_draw_switch.set(entry::fx_depth_default_switch.get());
    entry::fx_depth_value_a.set(0.0f);
    entry::fx_depth_value_b.set(0.0f);
}

// Writes the target's world position into `out` (three floats on the guest stack).
void target_position(CpuContext& ctx, i32 id, u32 out) {
    const u32 obj = id_table_find(entry::placed_objects_by_id, (u32)id, true, Flavour::shared);
    if (obj != 0) {
        const u32 src = gcall_virtual(ctx, obj, VT_POSITION_ADDR);
        for (u32 i = 0; i < 12; i += 4) wr32(out + i, rd32(src + i));
        return;
    }
    const u32 tree = entry::handler_registry.get();
    if (const u32 found = gcall<entry::keyed_tree_search_entries>(ctx, tree, (u32)id)) {
        gcall_virtual(ctx, found, VT_ENTRY_POSITION, out);
        return;
    }
    const u32 view = render_ctx_current();
    vec3_put(out, Vec3{get(view, rctx::pos_x), get(view, rctx::pos_y), get(view, rctx::pos_z)});
}

void depth_update(CpuContext& ctx) {
    const i32 id = entry::fx_depth_target_id.get();
    if (id == NO_TARGET) return;
    GuestFrame frame(ctx, 16);
    const u32 pos = frame.at(0);
    target_position(ctx, id, pos);
    gcall<entry::render_ctx_project_point>(ctx, pos, 0u);
    const float z = vec3_at(pos).z;
    entry::fx_depth_value_a.set(clamp_positive(z - entry::fx_depth_far.get()));
    entry::fx_depth_value_b.set(clamp_positive(z + entry::fx_depth_near.get()));
}

void store_colour(u32 at, float r, float g, float b, float a, float k) {
    set(at, rgbaf::r, r * k);
    set(at, rgbaf::g, g * k);
    set(at, rgbaf::b, b * k);
    set(at, rgbaf::a, a * k);
}
}  // namespace

GUEST_FUNCTION(fx_target_depth_init, 0x08928E30) { gcall<entry::fxmod_init_hook>(ctx); }

GUEST_REGION(fx_target_depth_update, 0x08928E4C, 0x08928ECC, 0x08928EE4, 0x08928F00) {
    switch (GUEST_LABEL(fx_target_depth_update)) {
    case fx_target_depth_update_label::at_08928E4C:
        depth_update(ctx);
        break;
    // The virtual call on a found object, the copy of a position and the projection: the object,
    // the position and the partial results are in registers not known here, so entering one is
    // fatal (running the whole update again would redo the half already done).
    case fx_target_depth_update_label::at_08928ECC:
    case fx_target_depth_update_label::at_08928EE4:
    case fx_target_depth_update_label::at_08928F00:
        region_label_fatal(ctx, entry::fx_target_depth_update, entry);
    }
}

GUEST_FUNCTION(fx_target_depth_shutdown, 0x08928FB4) { gcall<entry::fxmod_shutdown_hook>(ctx); }

GUEST_FUNCTION(fx_target_depth_reset, 0x08928FD0) { depth_reset(); }

GUEST_REGION(fx_target_depth_draw, 0x08929028, 0x08929080) {
    switch (GUEST_LABEL(fx_target_depth_draw)) {
    case fx_target_depth_draw_label::at_08929028: {
        // A negative zero compares equal to zero, so it counts as no value.
        const bool any = entry::fx_depth_value_a.get() != 0.0f || entry::fx_depth_value_b.get() != 0.0f;
        if (any && entry::fx_depth_draw_switch.get() != 0.0f) gcall<entry::fxmod_draw_hook>(ctx);
        break;
    }
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fx_target_depth_draw_label::at_08929080:
        region_label_fatal(ctx, entry::fx_target_depth_draw, entry);
    }
}

// a0 = target id, f12 = far threshold, f13 = near offset.
GUEST_FUNCTION(fx_target_depth_set_target, 0x08929098) {
    entry::fx_depth_target_id.set((i32)ctx.a0());
    entry::fx_depth_far.set(ctx.getf(12));
    entry::fx_depth_near.set(ctx.getf(13));
}

// f12 = A, f13 = B; used when a saved state is restored.
GUEST_FUNCTION(fx_target_depth_set_values, 0x089290B4) {
    entry::fx_depth_value_a.set(ctx.getf(12));
    entry::fx_depth_value_b.set(ctx.getf(13));
}

// a0 = construct flag, a1 = priority: only (1, 0xFFFF) stores the three unused colours.
GUEST_FUNCTION(fx_decal_file_static, 0x089290C8) {
    if (ctx.a0() != 1 || ctx.a1() != 0xFFFFu) return;
    const float k = entry::fx_decal_colour_scale.get();
    const u32 c = entry::fx_depth_colours;
    store_colour(c, 80.0f, 108.0f, 179.0f, 255.0f, k);
    store_colour(c + 16, 179.0f, 47.0f, 47.0f, 255.0f, k);
    store_colour(c + 32, 255.0f, 255.0f, 255.0f, 255.0f, k);
}

// The start-up wrapper of the file's initialiser.
GUEST_FUNCTION(fx_decal_file_static_ctor, 0x08929188) { gcall<entry::fx_decal_file_static>(ctx, 1u, 0xFFFFu); }
