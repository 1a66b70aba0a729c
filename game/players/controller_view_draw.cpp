// Each slot draws the HUD of the entity it controls into its own render context, unless a
// front-end screen covers it (a ground vehicle may ask to be drawn all the same).
#include "game/toolkit/toolkit.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/hud/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/frontend/entries.h"

namespace {
using namespace lpc;
constexpr u32 NO_ID = 999;
constexpr u32 TYPE_GROUND_VEHICLE = 0x801E;
constexpr VOff VE_DRAW_UNDER_SCREEN = 0x18_vb;

// The slot's render context becomes the current one (an index past the contexts leaves it as it is).
void select_context(u32 i) {
    if (i >= entry::view_count.get() || i == entry::view_index.get()) return;
    entry::view_current.set(render_ctx_record(i));
    entry::view_select_bit.set((u8)(1u << i));
    entry::view_dirty.set(1);
    entry::view_index.set(i);
}

bool screen_open(CpuContext& ctx) { return gcall<entry::screen_current_word144>(ctx) != 0; }

bool allowed(CpuContext& ctx, u32 c, u32 e) {
    if (e == 0) return false;
    gcall<entry::ui_current_entry_set>(ctx, 0u);
    const bool first = screen_open(ctx);
    gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, slot));
    const bool own = screen_open(ctx);
    if (!first && !own) return true;
    return (root_flags(e, Flavour::id_vbase) & oroot::TYPE_MASK) == TYPE_GROUND_VEHICLE && gcall_virtual(ctx, e, VE_DRAW_UNDER_SCREEN) != 0;
}
}  // namespace

// a0 controller, a1 entity (0: none); v0 1 when the slot may draw now. The slot's entry stays current.
GUEST_REGION(controller_view_allowed, 0x089FAA1C, 0x089FAA80) {
    using L = controller_view_allowed_label;
    switch (const L at = GUEST_LABEL(controller_view_allowed)) {
    case L::at_089FAA1C: break;
    case L::at_089FAA80: label_fatal(ctx, at);
    }
    ctx.v0() = allowed(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u;
}

// a0 controller: its entity's HUD into the slot's render context.
GUEST_REGION(object_marker_draw, 0x089FAACC, 0x089FAB14) {
    using L = object_marker_draw_label;
    switch (const L at = GUEST_LABEL(object_marker_draw)) {
    case L::at_089FAACC: break;
    case L::at_089FAB14: label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    const u32 id = get(c, entity);
    const u32 e = id == NO_ID ? 0u : gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, 1u);
    if (e == 0 || entry::slot_console_flag.get() != 0 || gcall<entry::controller_view_allowed>(ctx, c, e) == 0) return;
    select_context(get(c, slot));
    gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, slot));
    gcall<entry::hud_part_notify_b>(ctx, e);
    select_context(get(c, slot));
    gcall<entry::gfx_apply_view>(ctx);
    gcall<entry::score_markers_draw>(ctx, get(c, lpc::id));
    gcall<entry::hud_part_notify_a>(ctx, e);
}

// a0 controller: its text overlay, unless drawing is overridden. The image holds its address.
GUEST_REGION(controller_overlay_step, 0x089FA9EC, 0x089FAA04) {
    using L = controller_overlay_step_label;
    switch (const L at = GUEST_LABEL(controller_overlay_step)) {
    case L::at_089FA9EC: break;
    case L::at_089FAA04: label_fatal(ctx, at);
    }
    if (entry::draw_override.get() == 0) gcall<entry::object_debug_text_draw>(ctx, ctx.a0());
}
