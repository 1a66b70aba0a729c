// The display classes' inline virtual methods, which the image's class tables reach by address:
// destructor pairs (the complete one puts back the class's table, frees its arrays and goes on
// with its base's destructor; the deleting one then frees the object), accessors, forwarders to
// the object's own slot +24 and methods with a fixed answer. Identical methods keep one entry
// each, as the tables name every copy.
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/cxx_new.h"

namespace {
constexpr VOff FORWARD = 24_vb;

void free_array(CpuContext& ctx, u32 obj, u32 off) {
    if (const u32 data = rd32(obj + off)) gcall<entry::cxx_operator_delete_array>(ctx, data);
}

// Own table, then the base's table and the element base's destructor.
void to_element_base(CpuContext& ctx, u32 obj, u32 base_vtable) {
    set(obj, hudelem::vtable, base_vtable);
    gcall<entry::base_dtor_a>(ctx, obj);
}

// A source that keeps one marker or point array at +16 (the collector's, the objective and the
// unit markers').
void with_array_16(CpuContext& ctx, u32 obj, u32 own, u32 base) {
    set(obj, hudelem::vtable, own);
    free_array(ctx, obj, 16);
    to_element_base(ctx, obj, base);
}

// The side object source: its markers at +28 go before its ids at +16.
void side_object(CpuContext& ctx, u32 obj) {
    set(obj, hudelem::vtable, u32{entry::hud_side_marker_vtable});
    free_array(ctx, obj, 28);
    free_array(ctx, obj, 16);
    to_element_base(ctx, obj, entry::hud_id_marker_list_vtable);
}

// Own table, then the base class's destructor body.
template <const GuestEntry& Base>
void down_to(CpuContext& ctx, u32 obj, u32 own_vtable) {
    set(obj, hudpanel::vtable, own_vtable);
    gcall<Base>(ctx, obj);
}

void then_delete(CpuContext& ctx, u32 obj) { gcall<entry::cxx_operator_delete>(ctx, obj); }
}  // namespace

// ---- Destructor pairs (a0 the object) -----------------------------------------------------
// An element class of the first display files.
GUEST_COPIES(hud_first_element_dtor, 0x08BF3CD0, 0x08BF3E0C) { to_element_base(ctx, ctx.a0(), entry::hud_first_element_vtable); }
GUEST_COPIES(hud_first_element_delete, 0x08BF3CF8, 0x08BF3DD4) {
    to_element_base(ctx, ctx.a0(), entry::hud_first_element_vtable);
    then_delete(ctx, ctx.a0());
}
// The derived scroll strip (its base's body does the rest), the plain panel and the panel's other
// subclass (the panel base's destructor does the rest).
GUEST_FUNCTION(scroll_strip_alt_dtor, 0x08BF3D38) { down_to<entry::scroll_strip_destruct>(ctx, ctx.a0(), entry::hud_scroll_strip_alt_vtable); }
GUEST_FUNCTION(scroll_strip_alt_delete, 0x08BF3D60) {
    down_to<entry::scroll_strip_destruct>(ctx, ctx.a0(), entry::hud_scroll_strip_alt_vtable);
    then_delete(ctx, ctx.a0());
}
GUEST_FUNCTION(hud_panel_plain_dtor, 0x08BF3E3C) { down_to<entry::hud_panel_destruct>(ctx, ctx.a0(), entry::hud_panel_plain_vtable); }
GUEST_FUNCTION(hud_panel_plain_delete, 0x08BF3E64) {
    down_to<entry::hud_panel_destruct>(ctx, ctx.a0(), entry::hud_panel_plain_vtable);
    then_delete(ctx, ctx.a0());
}
GUEST_FUNCTION(hud_panel_alt_dtor, 0x08BF3E9C) { down_to<entry::hud_panel_destruct>(ctx, ctx.a0(), entry::hud_panel_alt_vtable); }
GUEST_FUNCTION(hud_panel_alt_delete, 0x08BF3EC4) {
    down_to<entry::hud_panel_destruct>(ctx, ctx.a0(), entry::hud_panel_alt_vtable);
    then_delete(ctx, ctx.a0());
}
// The one-word sources (the three image sources among them) and the point sources.
GUEST_COPIES(hud_value_source_dtor, 0x08BF3FD8, 0x08BF4040, 0x08BF40A8, 0x08BF4630, 0x08BF4968) {
    to_element_base(ctx, ctx.a0(), entry::hud_value_source_vtable);
}
GUEST_COPIES(hud_value_source_delete, 0x08BF4000, 0x08BF4068, 0x08BF40D0, 0x08BF45F8, 0x08BF4930) {
    to_element_base(ctx, ctx.a0(), entry::hud_value_source_vtable);
    then_delete(ctx, ctx.a0());
}
GUEST_COPIES(hud_point_source_dtor, 0x08BF4110, 0x08BF4348, 0x08BF4690, 0x08BF48C4) {
    to_element_base(ctx, ctx.a0(), entry::hud_point_source_vtable);
}
GUEST_COPIES(hud_point_source_delete, 0x08BF4138, 0x08BF4370, 0x08BF4658, 0x08BF488C) {
    to_element_base(ctx, ctx.a0(), entry::hud_point_source_vtable);
    then_delete(ctx, ctx.a0());
}
// The marker-list bases and the collector's base.
GUEST_FUNCTION(hud_marker_list_dtor, 0x08BF46F0) { to_element_base(ctx, ctx.a0(), entry::hud_marker_list_vtable); }
GUEST_FUNCTION(hud_marker_list_delete, 0x08BF46B8) {
    to_element_base(ctx, ctx.a0(), entry::hud_marker_list_vtable);
    then_delete(ctx, ctx.a0());
}
GUEST_FUNCTION(hud_id_marker_list_dtor, 0x08BF4750) { to_element_base(ctx, ctx.a0(), entry::hud_id_marker_list_vtable); }
GUEST_FUNCTION(hud_id_marker_list_delete, 0x08BF4718) {
    to_element_base(ctx, ctx.a0(), entry::hud_id_marker_list_vtable);
    then_delete(ctx, ctx.a0());
}
GUEST_FUNCTION(side_marker_collector_base_dtor, 0x08BF49FC) {
    to_element_base(ctx, ctx.a0(), entry::side_marker_collector_base_vtable);
}
GUEST_FUNCTION(side_marker_collector_base_delete, 0x08BF49C4) {
    to_element_base(ctx, ctx.a0(), entry::side_marker_collector_base_vtable);
    then_delete(ctx, ctx.a0());
}
// The sources with arrays. Their labels sit at the array frees with the object in a saved
// register that nothing here describes.
GUEST_REGION(hud_objective_marker_dtor, 0x08BF4178, 0x08BF41A4) {
    using L = hud_objective_marker_dtor_label;
    switch (const L at = GUEST_LABEL(hud_objective_marker_dtor)) {
    case L::at_08BF4178:
        with_array_16(ctx, ctx.a0(), entry::hud_objective_marker_vtable, entry::hud_marker_list_vtable);
        break;
    case L::at_08BF41A4: label_fatal(ctx, at);
    }
}
GUEST_REGION(hud_objective_marker_delete, 0x08BF41D4, 0x08BF4200) {
    using L = hud_objective_marker_delete_label;
    switch (const L at = GUEST_LABEL(hud_objective_marker_delete)) {
    case L::at_08BF41D4:
        with_array_16(ctx, ctx.a0(), entry::hud_objective_marker_vtable, entry::hud_marker_list_vtable);
        then_delete(ctx, ctx.a0());
        break;
    case L::at_08BF4200: label_fatal(ctx, at);
    }
}
GUEST_REGION(hud_side_marker_dtor, 0x08BF4240, 0x08BF426C, 0x08BF4278) {
    using L = hud_side_marker_dtor_label;
    switch (const L at = GUEST_LABEL(hud_side_marker_dtor)) {
    case L::at_08BF4240: side_object(ctx, ctx.a0()); break;
    case L::at_08BF426C:
    case L::at_08BF4278: label_fatal(ctx, at);
    }
}
GUEST_REGION(hud_side_marker_delete, 0x08BF42B8, 0x08BF42E4, 0x08BF42F0) {
    using L = hud_side_marker_delete_label;
    switch (const L at = GUEST_LABEL(hud_side_marker_delete)) {
    case L::at_08BF42B8:
        side_object(ctx, ctx.a0());
        then_delete(ctx, ctx.a0());
        break;
    case L::at_08BF42E4:
    case L::at_08BF42F0: label_fatal(ctx, at);
    }
}
GUEST_REGION(hud_unit_marker_dtor, 0x08BF43B0, 0x08BF43DC) {
    using L = hud_unit_marker_dtor_label;
    switch (const L at = GUEST_LABEL(hud_unit_marker_dtor)) {
    case L::at_08BF43B0: with_array_16(ctx, ctx.a0(), entry::hud_unit_marker_vtable, entry::hud_marker_list_vtable); break;
    case L::at_08BF43DC: label_fatal(ctx, at);
    }
}
GUEST_REGION(hud_unit_marker_delete, 0x08BF440C, 0x08BF4438) {
    using L = hud_unit_marker_delete_label;
    switch (const L at = GUEST_LABEL(hud_unit_marker_delete)) {
    case L::at_08BF440C:
        with_array_16(ctx, ctx.a0(), entry::hud_unit_marker_vtable, entry::hud_marker_list_vtable);
        then_delete(ctx, ctx.a0());
        break;
    case L::at_08BF4438: label_fatal(ctx, at);
    }
}
GUEST_REGION(side_marker_collector_dtor, 0x08BF47C4, 0x08BF47F0) {
    using L = side_marker_collector_dtor_label;
    switch (const L at = GUEST_LABEL(side_marker_collector_dtor)) {
    case L::at_08BF47C4:
        with_array_16(ctx, ctx.a0(), entry::side_marker_collector_vtable, entry::side_marker_collector_base_vtable);
        break;
    case L::at_08BF47F0: label_fatal(ctx, at);
    }
}
GUEST_REGION(side_marker_collector_delete, 0x08BF4820, 0x08BF484C) {
    using L = side_marker_collector_delete_label;
    switch (const L at = GUEST_LABEL(side_marker_collector_delete)) {
    case L::at_08BF4820:
        with_array_16(ctx, ctx.a0(), entry::side_marker_collector_vtable, entry::side_marker_collector_base_vtable);
        then_delete(ctx, ctx.a0());
        break;
    case L::at_08BF484C: label_fatal(ctx, at);
    }
}

// ---- Accessors (a0 the object; v0 the answer) ----------------------------------------------
// An element's owner view.
GUEST_COPIES(element_owner_get, 0x08BF3C80, 0x08BF3C88) { ctx.v0() = rd32(ctx.a0() + 4); }
GUEST_COPIES(hud_word8_get, 0x08BF3CB0, 0x08BF3CB8) { ctx.v0() = rd32(ctx.a0() + 8); }
GUEST_COPIES(hud_field12_at, 0x08BF3CC0, 0x08BF3CC8) { ctx.v0() = ctx.a0() + 12; }
// The value, marker or point vector a source keeps at +8 (and the marker panels' +8).
GUEST_COPIES(hud_field8_at, 0x08BF3D30, 0x08BF4038, 0x08BF40A0, 0x08BF4108, 0x08BF4170, 0x08BF43A8, 0x08BF4238, 0x08BF4470, 0x08BF4884, 0x08BF499C, 0x08BF49A4) {
    ctx.v0() = ctx.a0() + 8;
}
// The second is the side object source's "any marker" byte.
GUEST_COPIES(hud_byte36_get, 0x08BF3C98, 0x08BF4340) { ctx.v0() = rd8(ctx.a0() + 36); }
// The side object source's marker vector.
GUEST_FUNCTION(hud_field20_at, 0x08BF4338) { ctx.v0() = ctx.a0() + 20; }
// a1 three words: stored at +8 on; v0 where they went.
GUEST_FUNCTION(hud_vec3_put, 0x08BF4910) {
    const u32 obj = ctx.a0(), from = ctx.a1();
    for (u32 i = 0; i < 3; ++i) wr32(obj + 8 + 4 * i, rd32(from + 4 * i));
    ctx.v0() = obj + 8;
}
// a1 one word: stored at +8.
GUEST_FUNCTION(hud_word8_put, 0x08BF4990) { wr32(ctx.a0() + 8, rd32(ctx.a1())); }

// ---- Forwarders and fixed answers ----------------------------------------------------------
// v0 what the object's own slot +24 answers.
GUEST_COPIES(hud_forward_slot24, 0x08BF3D98, 0x08BF4510, 0x08BF454C, 0x08BF4580, 0x08BF45BC, 0x08BF48EC) {
    ctx.v0() = gcall_virtual(ctx, ctx.a0(), FORWARD);
}
GUEST_COPIES(hud_answer_one, 0x08BF3C90, 0x08BF3DBC, 0x08BF3DC4, 0x08BF3EFC, 0x08BF3F04, 0x08BF4534, 0x08BF453C, 0x08BF4570, 0x08BF45A4, 0x08BF45AC, 0x08BF45E0, 0x08BF45E8, 0x08BF4780, 0x08BF49AC, 0x08BF49B4, 0x08BF4A2C) {
    ctx.v0() = 1;
}
GUEST_COPIES(hud_answer_zero, 0x08BF3CA0, 0x08BF3CA8) { ctx.v0() = 0; }
GUEST_COPIES(hud_method_noop, 0x08BF3DCC, 0x08BF3E34, 0x08BF4544, 0x08BF4578, 0x08BF45B4, 0x08BF45F0, 0x08BF4778, 0x08BF4788, 0x08BF4790, 0x08BF4798, 0x08BF49BC, 0x08BF4A24) {}
