// The display view of a controllable entity: its life cycle on the list of live views, the
// activation that binds its rectangle, record, screen and sources, the per-frame update and
// drawing, the target point and the side queries its sources ask.
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/hud_record.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/players/local_controller.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/session/online/entries.h"
#include "game/text/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
using namespace hudview;

constexpr VOff ENTITY_CONTROLLER_ID = 56_vb, ENTITY_SCREEN_KEY = 344_vb;
constexpr VOff WIDGET_SET_BOUNDS = 48_vb;
constexpr VOff OBJ_DELETE = 4_vb, PANEL_DETACH = 12_vb, OBJ_UPDATE = 16_vb, PANEL_DRAW = 20_vb;
constexpr u32 WIDGET_TAKEN = 0x10, WIDGET_FRESH = 0x80;  // of the UI object's flag word
// Answered by team() when the view has no controller, and handed on as it is to the side queries.
constexpr u32 NO_TEAM = 4;

// The sources: slot, size, in the order they are made.
constexpr u32 CREATION_ORDER[SOURCES] = {0, 1, 2, 3, 4, 6, 7, 5, 8, 10, 9, 11, 12};
// Indexed by slot, not by position in the creation order: slot 5 is made eighth but its size is
// the sixth entry, 20. A source that grows needs its entry changed here, because make_source
// allocates exactly this much.
constexpr u32 SOURCE_SIZE[SOURCES] = {8, 24, 12, 12, 12, 12, 32, 20, 36, 40, 40, 44, 44};

u32 controller_id(CpuContext& ctx, u32 view) { return gcall_virtual(ctx, get(view, entity), ENTITY_CONTROLLER_ID); }

// The live controller object of the view's entity, as the record lookup finds one.
u32 live_controller(CpuContext& ctx, u32 view) {
    // The id that means none is answered with 0 before the table is searched. update() relies on
    // this result to decide whether the view should be up at all.
    const u32 id = controller_id(ctx, view);
    if (id == OBJECT_ID_NONE) return 0;
    return id_table_find(entry::global_id_table, id, true, Flavour::shared);
}

// The same question put to the table's own lookup routine, without the early test for the none id.
// Drawing and the team query use this one.
u32 controller_by_table(CpuContext& ctx, u32 view) {
    return gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, controller_id(ctx, view), 1u);
}

// Makes the indexed render view current. An index out of range or already current changes nothing,
// so the dirty mark is set only on a real switch. Index 2 gives select bit 4; the bit is kept in a
// byte, so an index from 8 to 31 gives 0.
void select_render_view(u32 index) {
    if (index >= entry::view_count.get() || index == entry::view_index.get()) return;
    entry::view_current.set(entry::view_records + index * rctx::size);
    entry::view_select_bit.set((u8)(1u << (index & 31)));
    entry::view_dirty.set(1);
    entry::view_index.set(index);
}

// Guest address of the slot's word, not the source itself; callers read or write through it.
u32 source_slot(u32 view, u32 i) { return get(view, source_data) + 4 * i; }

// Deletes each source through its own virtual call and zeroes its slot, so a second run finds
// nothing to delete. The count is left alone: the slots remain and create_sources can fill them
// again.
void release_sources(CpuContext& ctx, u32 view) {
    const u32 n = get(view, source_count);
    for (u32 i = 0; i < n && i < get(view, source_capacity); ++i) {
        if (const u32 src = rd32(source_slot(view, i))) gcall_virtual(ctx, src, OBJ_DELETE);
        wr32(source_slot(view, i), 0u);
    }
}

// Detaches and deletes the panels, then frees their array. Pointer and count both end at 0, which
// lets draw() and update_panels() run on the view without touching a panel.
void clear_panels(CpuContext& ctx, u32 view) {
    if (const u32 arr = get(view, panels)) {
        for (u32 i = 0; i < get(view, panel_count); ++i) {
            if (const u32 p = rd32(arr + 4 * i)) gcall_virtual(ctx, p, PANEL_DETACH);
            // The slot is read again after the detach call, so the deletion acts on what the slot
            // holds by then and is skipped if it has become empty.
            if (const u32 p = rd32(arr + 4 * i)) gcall_virtual(ctx, p, OBJ_DELETE);
        }
        gcall<entry::mem_free>(ctx, arr);
        set(view, panels, 0u);
    }
    set(view, panel_count, 0u);
}

// Hides the view's screen and lets the UI handle the events of that before the last state change.
// A view without a widget has nothing to release.
void release_screen(CpuContext& ctx, u32 view) {
    const u32 w = get(view, hudview::widget);
    if (w == 0) return;
    set(w, ui_object::ui_flags, get(w, ui_object::ui_flags) & ~WIDGET_TAKEN);
    gcall<entry::ui_object_show>(ctx, get(w, widget::id), 0u);
    gcall<entry::ui_events_process>(ctx);
    // The widget is read from the view again because event processing ran in between; the earlier
    // local copy is not relied on.
    if (const u32 still = get(view, hudview::widget)) {
        gcall<entry::widget_flags_change>(ctx, still, WIDGET_TAKEN, 1u);
        gcall<entry::ui_object_state_set>(ctx, still, 0u);
    }
}

void clear_notices(CpuContext& ctx, u32 view) {
    if (const u32 rec = get(view, record)) gcall<entry::hud_record_clear_notices>(ctx, rec);
}

// Undoes activate() in reverse: panels, sources, screen, then the record's notices. An inactive
// view returns at once, so the reset walk, the destructor and update() can all call this without
// checking first. The record and entity fields keep their values.
void deactivate(CpuContext& ctx, u32 view) {
    if ((get(view, flags) & ACTIVE) == 0) return;
    clear_panels(ctx, view);
    release_sources(ctx, view);
    release_screen(ctx, view);
    clear_notices(ctx, view);
    set(view, flags, get(view, flags) & ~ACTIVE);
}

// Looks up the record by the entity's controller id and stores the answer even when it is 0. Later
// steps test the stored field, so a view without a record skips its screen and record work.
void bind_record(CpuContext& ctx, u32 view) {
    const u32 rec = gcall<entry::hud_record_find>(ctx, controller_id(ctx, view));
    set(view, record, rec);
    if (rec != 0) gcall<entry::hud_record_bind>(ctx, rec, get(view, entity));
}

// Needs the record from bind_record and the rectangle from hud_view_rect to be in place. Without a
// record it returns before the closing frame update as well.
void bind_screen(CpuContext& ctx, u32 view) {
    if (get(view, record) == 0) return;
    const u32 key = gcall_virtual(ctx, get(view, entity), ENTITY_SCREEN_KEY);
    // When no UI object has this key, the view's screen key and widget stay as they were and only
    // the frame update below runs.
    if (gcall<entry::ui_object_exists>(ctx, key) != 0) {
        set(view, screen_key, key);
        gcall<entry::ui_object_dismiss>(ctx, key, 0u);
        const u32 w = gcall<entry::ui_object_find>(ctx, key, 1u);
        set(view, hudview::widget, w);
        if (w != 0) {
            set(w, ui_object::ui_flags, get(w, ui_object::ui_flags) & ~WIDGET_FRESH);
            gcall<entry::widget_flags_change>(ctx, w, WIDGET_TAKEN, 1u);
            // Passes the address of the rectangle inside the view. The children are fitted after
            // the widget has its bounds.
            gcall_virtual(ctx, w, WIDGET_SET_BOUNDS, view + rect);
            gcall<entry::hud_fit_view_children>(ctx, view);
        }
    }
    gcall<entry::ui_frame_update>(ctx);
}

// One source into its slot: a fresh block of the class's size, built by `make`.
template <typename Make>
void make_source(CpuContext& ctx, u32 view, u32 slot, Make&& make) {
    // The block holds nothing usable until make has run, so its address goes into the slot only
    // afterwards.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SOURCE_SIZE[slot]);
    make(obj);
    wr32(source_slot(view, slot), obj);
}

// Builds one source per slot. It can be run on a view that already has sources: the old ones are
// released first, as their slots are about to be overwritten.
void create_sources(CpuContext& ctx, u32 view) {
    release_sources(ctx, view);
    GuestFrame frame(ctx, 8);
    // A pair of floats, x then y, placed in guest memory so that the constructors can be given its
    // address. It belongs to this call's frame.
    const u32 offset = frame.at(0);
    // Depends on the current render view, which update() selects before it activates. A screen
    // height of 480, a rectangle height of 0.5 and a factor of 0.1 give a height of 240 and a y
    // offset of -24.
    const float height = i32_to_f32(entry::screen_height.get()) * get(entry::view_current.get(), rctx::rect_h);
    wrf(offset, 0.0f);
    wrf(offset + 4, -height * entry::hud_view_offset_factor.get());
    // The side is asked for anew for each source that needs it. It comes from the controller's
    // team, so the controller should be present when sources are made.
    const auto own = [&] { return gcall<entry::hud_view_own_side>(ctx, view); };
    const auto opposing = [&] { return gcall<entry::hud_view_opposing_side>(ctx, view); };
    for (const u32 slot : CREATION_ORDER) {
        make_source(ctx, view, slot, [&](u32 obj) {
            switch (slot) {
            case 0: hud_element_base_init(obj, view); break;
            case 1:
                hud_element_base_init(obj, view);
                set(obj, hudelem::vtable, u32{entry::hud_objective_marker_vtable});
                // The base takes the first 8 bytes; the four words after it fill the rest of this
                // slot's 24.
                for (u32 off = 8; off < 24; off += 4) wr32(obj + off, 0u);
                break;
            case 2: hud_value_source_init(obj, view, entry::hud_weapon1_image_vtable); break;
            case 3: hud_value_source_init(obj, view, entry::hud_weapon2_image_vtable); break;
            case 4: hud_value_source_init(obj, view, entry::hud_state_image_vtable); break;
            case 5: hud_value_source_init(obj, view, entry::hud_heading_vtable); break;
            case 6: gcall<entry::hud_aim_point_construct>(ctx, obj, view); break;
            case 7:
                hud_element_base_init(obj, view);
                set(obj, hudelem::vtable, u32{entry::hud_target_point_vtable});
                for (u32 off = 8; off < 20; off += 4) wrf(obj + off, 0.0f);
                break;
            case 8: gcall<entry::side_marker_collector_construct>(ctx, obj, view, opposing(), offset); break;
            case 9: gcall<entry::hud_side_markers_construct>(ctx, obj, view, own()); break;
            case 10: gcall<entry::hud_side_markers_construct>(ctx, obj, view, opposing()); break;
            case 11: gcall<entry::hud_unit_markers_construct>(ctx, obj, view, opposing(), offset); break;
            case 12: gcall<entry::hud_unit_markers_construct>(ctx, obj, view, own(), offset); break;
            default: break;
            }
        });
    }
}

// Brings the view up in dependent steps: rectangle, record, screen, sources, panels. ACTIVE is set
// last and even when no record was found, so update() does not try again until the view has been
// deactivated.
void activate(CpuContext& ctx, u32 view) {
    if ((get(view, flags) & ACTIVE) != 0) return;
    const u32 index = entry::ui_entry_index.get();
    // The rectangle, record and screen steps run with the previous UI entry current, and the saved
    // index is put back after them. With index 3 they run under entry 2. Index 0 has no
    // predecessor and stays.
    if (index != 0) gcall<entry::ui_current_entry_set>(ctx, index - 1);
    gcall<entry::hud_view_rect>(ctx, view);
    bind_record(ctx, view);
    bind_screen(ctx, view);
    gcall<entry::ui_current_entry_set>(ctx, index);
    create_sources(ctx, view);
    gcall<entry::hud_view_bind_panels>(ctx, view);
    set(view, flags, get(view, flags) | ACTIVE);
}

// Empty slots are passed over, so this can run after the sources were released.
void update_sources(CpuContext& ctx, u32 view) {
    for (u32 i = 0; i < get(view, source_count) && i < get(view, source_capacity); ++i)
        if (const u32 src = rd32(source_slot(view, i))) gcall_virtual(ctx, src, OBJ_UPDATE);
}

void update_record(CpuContext& ctx, u32 view) {
    if (const u32 rec = get(view, record)) gcall<entry::hud_update_elements>(ctx, rec, get(view, entity));
}

// Every panel in turn (the count read again after each), then the frame's change bits are done.
void update_panels(CpuContext& ctx, u32 view) {
    for (u32 i = 0; i < get(view, panel_count); ++i)
        if (const u32 p = rd32(get(view, panels) + 4 * i)) gcall_virtual(ctx, p, OBJ_UPDATE);
    // Cleared only after the panels have run, so bits raised by this frame's record update are
    // still up while the panels look at them. Clearing earlier would lose those changes.
    if (const u32 rec = get(view, record))
        for (u32 w = 0; w < hudrec::CHANGE_WORDS; ++w) wr32(rec + hudrec::changes + 4 * w, 0u);
}

// The frame's path: sources first, then the record's elements, then the panels. The view follows
// its controller, coming up on the first frame one is found and going down on the first frame it
// is missing.
void update(CpuContext& ctx, u32 view) {
    if (const u32 controller = live_controller(ctx, view)) {
        // Comes before activation because create_sources measures the current render view.
        select_render_view(get(controller, lpc::slot));
        if ((get(view, flags) & ACTIVE) == 0) activate(ctx, view);
        update_sources(ctx, view);
        update_record(ctx, view);
        update_panels(ctx, view);
    } else if ((get(view, flags) & ACTIVE) != 0) {
        deactivate(ctx, view);
    }
    set(view, flags, get(view, flags) & ~TARGET_GIVEN);
}

// Does not test ACTIVE: an inactive view has no panels left to draw. The markup reset runs even
// when no controller is found.
void draw(CpuContext& ctx, u32 view) {
    if (const u32 controller = controller_by_table(ctx, view)) {
        select_render_view(get(controller, lpc::slot));
        for (u32 i = 0; i < get(view, panel_count); ++i)
            if (const u32 p = rd32(get(view, panels) + 4 * i)) gcall_virtual(ctx, p, PANEL_DRAW);
    }
    gcall<entry::markup_reset>(ctx);
}

u32 team(CpuContext& ctx, u32 view) {
    const u32 controller = controller_by_table(ctx, view);
    return controller != 0 ? get(controller, lpc::team) : NO_TEAM;
}

// Leaves the view inactive with no record, screen or panels; the first update with a live
// controller activates it.
void construct(CpuContext& ctx, u32 view, u32 ent) {
    set(view, vtable, u32{entry::hud_view_vtable});
    set(view, source_capacity, SOURCES);
    set(view, entity, ent);
    set(view, hudview::widget, 0u);
    set(view, source_count, 0u);
    set(view, source_data, gcall<entry::cxx_operator_new_array>(ctx, 4 * SOURCES));
    set(view, flags, 0u);
    set(view, record, 0u);
    set(view, panels, 0u);
    set(view, panel_count, 0u);
    set(view, screen_key, 0u);
    // Appends zero words until the append answers false, so every slot starts empty. Capacity,
    // count and storage therefore have to be set before this loop.
    while (hud_word_vector_append(view + sources, 0u)) {}
    // Joins the live list last, when a walk over the list can already read all the view's fields.
    gcall<entry::ptr_list_insert>(ctx, u32{entry::hud_view_list}, view, 1u);
}

// Leaves the live list before the teardown, so a walk no longer finds the view. The slot array is
// freed last because deactivate() still reads the sources through it.
void destruct(CpuContext& ctx, u32 view) {
    set(view, vtable, u32{entry::hud_view_vtable});
    gcall<entry::ptr_list_remove_value>(ctx, u32{entry::hud_view_list}, view);
    deactivate(ctx, view);
    if (const u32 data = get(view, source_data)) gcall<entry::cxx_operator_delete_array>(ctx, data);
}
}  // namespace

// Takes (view, entity).
GUEST_FUNCTION(hud_view_construct, 0x08B2A4E8) { construct(ctx, ctx.a0(), ctx.a1()); }

// The complete destructor, its epilogue, the deleting one and the deleting one's freeing step,
// whose view sits in a register nothing describes.
GUEST_REGION(hud_view_destruct, 0x08B2A5C0, 0x08B2A604, 0x08B2A620, 0x08B2A660) {
    using L = hud_view_destruct_label;
    switch (const L at = GUEST_LABEL(hud_view_destruct)) {
    case L::at_08B2A5C0: destruct(ctx, ctx.a0()); break;
    case L::at_08B2A604: break;
    case L::at_08B2A620: {
        // Kept in a local because the calls made by destruct() may change the argument register,
        // and the address is needed again for the free.
        const u32 view = ctx.a0();
        destruct(ctx, view);
        gcall<entry::cxx_operator_delete>(ctx, view);
        break;
    }
    case L::at_08B2A660: label_fatal(ctx, at);
    }
}

// The labels marked "epilogue" below return with the work done.
GUEST_REGION(hud_view_deactivate, 0x08B2A75C, 0x08B2A778) {
    using L = hud_view_deactivate_label;
    switch (GUEST_LABEL(hud_view_deactivate)) {
    case L::at_08B2A75C: deactivate(ctx, ctx.a0()); break;
    case L::at_08B2A778: break;  // epilogue
    }
}

// The label resumes at the build steps with the saved entry index in a register nothing names.
GUEST_REGION(hud_view_activate, 0x08B2A688, 0x08B2A6B8) {
    using L = hud_view_activate_label;
    switch (const L at = GUEST_LABEL(hud_view_activate)) {
    case L::at_08B2A688: activate(ctx, ctx.a0()); break;
    case L::at_08B2A6B8: label_fatal(ctx, at);
    }
}

// Recomputes the rectangle only; the widget's bounds are passed on by bind_screen.
GUEST_FUNCTION(hud_view_fit_rect, 0x08B2AF7C) { gcall<entry::hud_view_rect>(ctx, ctx.a0()); }

GUEST_REGION(hud_view_bind_record, 0x08B2AF98, 0x08B2AFD4) {
    using L = hud_view_bind_record_label;
    switch (GUEST_LABEL(hud_view_bind_record)) {
    case L::at_08B2AF98: bind_record(ctx, ctx.a0()); break;
    case L::at_08B2AFD4: break;  // epilogue
    }
}

// The second label is the last step, the widget system's frame, which takes nothing.
GUEST_REGION(hud_view_bind_screen, 0x08B2B020, 0x08B2B040, 0x08B2B080) {
    using L = hud_view_bind_screen_label;
    switch (GUEST_LABEL(hud_view_bind_screen)) {
    case L::at_08B2B020: bind_screen(ctx, ctx.a0()); break;
    case L::at_08B2B040: break;  // epilogue
    case L::at_08B2B080: gcall<entry::ui_frame_update>(ctx); break;
    }
}

GUEST_FUNCTION(hud_view_create_sources, 0x08B2AC60) { create_sources(ctx, ctx.a0()); }

GUEST_REGION(hud_view_refresh, 0x08B2A718, 0x08B2A738) {
    using L = hud_view_refresh_label;
    switch (GUEST_LABEL(hud_view_refresh)) {
    case L::at_08B2A718:
        // Rebuilds a view that is up. The deactivation is required, since activate() returns at
        // once while ACTIVE is set. An inactive view is left for update() to bring up.
        if ((get(ctx.a0(), flags) & ACTIVE) != 0) {
            const u32 view = ctx.a0();
            deactivate(ctx, view);
            activate(ctx, view);
        }
        break;
    case L::at_08B2A738: break;  // epilogue
    }
}

// The labels resume the loop with its index in registers nothing describes.
GUEST_REGION(hud_view_clear_panels, 0x08B2B7F4, 0x08B2B834, 0x08B2B890) {
    using L = hud_view_clear_panels_label;
    switch (const L at = GUEST_LABEL(hud_view_clear_panels)) {
    case L::at_08B2B7F4: clear_panels(ctx, ctx.a0()); break;
    case L::at_08B2B834:
    case L::at_08B2B890: label_fatal(ctx, at);
    }
}

// Run alone, this leaves ACTIVE set and the slots empty; the view goes on updating without sources
// until they are created again.
GUEST_REGION(hud_view_release_sources, 0x08B2AF00, 0x08B2AF40) {
    using L = hud_view_release_sources_label;
    switch (const L at = GUEST_LABEL(hud_view_release_sources)) {
    case L::at_08B2AF00: release_sources(ctx, ctx.a0()); break;
    case L::at_08B2AF40: label_fatal(ctx, at);
    }
}

GUEST_REGION(hud_view_release_screen, 0x08B2B0F8, 0x08B2B11C) {
    using L = hud_view_release_screen_label;
    switch (GUEST_LABEL(hud_view_release_screen)) {
    case L::at_08B2B0F8: release_screen(ctx, ctx.a0()); break;
    case L::at_08B2B11C: break;  // epilogue
    }
}

GUEST_REGION(hud_view_clear_notices, 0x08B2AFF0, 0x08B2B008) {
    using L = hud_view_clear_notices_label;
    switch (GUEST_LABEL(hud_view_clear_notices)) {
    case L::at_08B2AFF0: clear_notices(ctx, ctx.a0()); break;
    case L::at_08B2B008: break;  // epilogue
    }
}

// Once per frame. The labels are steps of the update whose view and controller sit in
// registers nothing describes.
GUEST_REGION(hud_view_update, 0x08B2A7B8, 0x08B2A850, 0x08B2A8C4, 0x08B2A8E0) {
    using L = hud_view_update_label;
    switch (const L at = GUEST_LABEL(hud_view_update)) {
    case L::at_08B2A7B8: update(ctx, ctx.a0()); break;
    case L::at_08B2A850:
    case L::at_08B2A8C4:
    case L::at_08B2A8E0: label_fatal(ctx, at);
    }
}

GUEST_REGION(hud_view_update_sources, 0x08B2AB20, 0x08B2AB64) {
    using L = hud_view_update_sources_label;
    switch (const L at = GUEST_LABEL(hud_view_update_sources)) {
    case L::at_08B2AB20: update_sources(ctx, ctx.a0()); break;
    case L::at_08B2AB64: label_fatal(ctx, at);
    }
}

GUEST_REGION(hud_view_update_record, 0x08B2AB98, 0x08B2ABB4) {
    using L = hud_view_update_record_label;
    switch (GUEST_LABEL(hud_view_update_record)) {
    case L::at_08B2AB98: update_record(ctx, ctx.a0()); break;
    case L::at_08B2ABB4: break;  // epilogue
    }
}

// Also clears the record's change bits, so a second call in the same frame shows the panels no
// changes.
GUEST_REGION(hud_view_update_panels, 0x08B2ABCC, 0x08B2AC08) {
    using L = hud_view_update_panels_label;
    switch (const L at = GUEST_LABEL(hud_view_update_panels)) {
    case L::at_08B2ABCC: update_panels(ctx, ctx.a0()); break;
    case L::at_08B2AC08: label_fatal(ctx, at);
    }
}

GUEST_REGION(hud_view_draw, 0x08B2A93C, 0x08B2AA04) {
    using L = hud_view_draw_label;
    switch (const L at = GUEST_LABEL(hud_view_draw)) {
    case L::at_08B2A93C: draw(ctx, ctx.a0()); break;
    case L::at_08B2AA04: label_fatal(ctx, at);
    }
}

// Takes (view, address of x, y, z): the point counts for this frame.
GUEST_FUNCTION(hud_view_set_target, 0x08B2AA44) {
    // The three floats are copied into the view, so the caller's memory is not needed afterwards.
    // The flag is what marks them as valid, until update() drops it.
    const u32 view = ctx.a0(), p = ctx.a1();
    set(view, target_x, rdf(p));
    set(view, target_y, rdf(p + 4));
    set(view, target_z, rdf(p + 8));
    set(view, flags, get(view, flags) | TARGET_GIVEN);
}

GUEST_FUNCTION(hud_view_team, 0x08B2AA70) { ctx.v0() = team(ctx, ctx.a0()); }

GUEST_FUNCTION(hud_view_own_side, 0x08B2AAC0) { ctx.v0() = gcall<entry::team_to_side>(ctx, team(ctx, ctx.a0())); }

GUEST_FUNCTION(hud_view_opposing_side, 0x08B2AAE4) {
    // The opposing team is found first and then turned into a side; create_sources uses the result
    // for slots 8, 10 and 11.
    const u32 opposing = gcall<entry::opposing_team>(ctx, team(ctx, ctx.a0()));
    ctx.v0() = gcall<entry::team_to_side>(ctx, opposing);
}

// Takes the view; answers its record's notification panel, or 0.
GUEST_FUNCTION(hud_view_notice_panel, 0x08B2AB10) {
    // The panel lies inside the record, so a missing record is tested for first; otherwise the
    // answer would be the bare offset instead of 0.
    const u32 rec = get(ctx.a0(), record);
    ctx.v0() = rec != 0 ? rec + hudrec::panel : 0u;
}
