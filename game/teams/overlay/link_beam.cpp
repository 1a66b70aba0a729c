// The link beam: while an order is being carried out (phase 4 with a positive progress) a head
// widget runs from the source location's screen point toward the target's, with a body widget
// stretched and turned along the way.
#include <cmath>
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/overlay/overlay.h"
#include "game/ui/widgets/entries.h"
#include "game/teams/phases/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace overlay;

namespace {
// The hub's current object is asked for a move selection's progress only while the phase code has
// this value.
constexpr i32 PHASE_MOVE_SELECT = 4;

// Takes two corners, not a position and a size; the widget reads them through a guest address,
// hence the frame.
void set_rect(CpuContext& ctx, u32 w, float x0, float y0, float x1, float y1) {
    GuestFrame frame(ctx, 16);
    wrf(frame.at(0), x0);
    wrf(frame.at(4), y0);
    wrf(frame.at(8), x1);
    wrf(frame.at(12), y1);
    gcall_virtual(ctx, w, W_SET_RECT, frame.at(0));
}

// The angle is measured from a horizontal reference vector to the beam's direction, then negated
// for W_ANGLE.
float beam_angle(CpuContext& ctx, float dx, float dy) {
    GuestFrame frame(ctx, 16);
    wrf(frame.at(0), entry::link_beam_ref_x.get());
    wrf(frame.at(4), 0.0f);
    wrf(frame.at(8), dx);
    wrf(frame.at(12), dy);
    return -gcall_f<entry::vec2_angle_between>(ctx, frame.at(0), frame.at(8));
}

// The flag is cleared first and set last, so each early return leaves the beam hidden for that
// frame.
void update(CpuContext& ctx, u32 beam) {
    set(beam, lbeam::shown, u8{0});
    const u32 h = overlay_hub();
    if (h == 0) return;
    float f = 0.0f;
    const u32 c = get(h, hub::current);
    if (get(h, hub::phase_code) == PHASE_MOVE_SELECT && c != 0) f = gcall_f<entry::move_selection_wait_progress>(ctx, c);
    // Written as a negated comparison so that a NaN progress also returns here.
    if (!(f > 0.0f)) return;
    const u32 a = overlay_location_twin(get(h, hub::source_location));
    const u32 b = overlay_location_twin(get(h, hub::target_location));
    const u32 head = get(beam, lbeam::head), body = get(beam, lbeam::body);
    if (a == 0 || b == 0 || head == 0 || body == 0) return;
    const ScreenPoint pa = overlay_twin_screen_point(ctx, a), pb = overlay_twin_screen_point(ctx, b);
    // From (100, 100) to (400, 500) at progress 0.5 this gives (150, 200), so the length below is
    // 250 and the head's centre goes to (250, 300) if the half factor is 0.5.
    const float dx = f * (pb.x - pa.x), dy = f * (pb.y - pa.y);
    const float theta = beam_angle(ctx, dx, dy);
    const float length = std::sqrt(dx * dx + dy * dy);
    const float q = entry::link_beam_half.get();
    const WidgetRect hr = overlay_widget_rect(ctx, head);
    const float hw = q * hr.width(), hh = q * hr.height();
    overlay_widget_set_position(ctx, head, pa.x + dx - hw, pa.y + dy - hh);
    wrf(head + W_ANGLE, theta);
    const WidgetRect br = overlay_widget_rect(ctx, body);
    // The body is shortened by half the head's width so that it does not run to the head's centre:
    // a length of 250 and a head 40 wide leave 230.
    set_rect(ctx, body, 0.0f, 0.0f, length - hw, br.height());
    // The rectangle is read again because the resize changed it and the centring needs the new
    // size. In the same example a body of 230 by 10 is centred on (175, 200), which puts its
    // corner at (60, 195).
    const WidgetRect nr = overlay_widget_rect(ctx, body);
    overlay_widget_set_position(ctx, body, pa.x + q * dx - q * nr.width(), pa.y + q * dy - q * nr.height());
    wrf(body + W_ANGLE, theta);
    // The widget needs no null test: the constructor looks up head and body only below a non-null
    // widget, and both were found to be present above.
    gcall_virtual(ctx, get(beam, lbeam::widget), W_UPDATE, entry::frame_time.get());
    set(beam, lbeam::shown, u8{1});
}
}  // namespace

// a0 beam, a1 its widget (or 0): the head and body are found below it by key.
GUEST_ENTRY_RULE(link_beam_ctor, passes widget_find_by_key a1 0x06854E7A)
GUEST_FUNCTION_ENTRY_UNKNOWN(link_beam_ctor) {
    const u32 beam = ctx.a0(), w = ctx.a1();
    set(beam, belem::vtable, entry::link_beam_vtable);
    set(beam, lbeam::widget, w);
    set(beam, lbeam::head, 0u);
    set(beam, lbeam::body, 0u);
    set(beam, lbeam::shown, u8{0});
    // Without a widget the head and body stay 0, so update stops before showing anything and draw
    // does nothing.
    if (w == 0) return;
    set(beam, lbeam::head, gcall<entry::widget_find_by_key>(ctx, w, lbeam::HEAD_KEY));
    set(beam, lbeam::body, gcall<entry::widget_find_by_key>(ctx, w, lbeam::BODY_KEY));
}
GUEST_ENTRY_RULE(link_beam_update, table link_beam_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(link_beam_update) { update(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(link_beam_draw, table link_beam_image_table 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(link_beam_draw) {
    const u32 beam = ctx.a0();
    // Besides hiding the beam, this keeps a null widget from being drawn, as shown is set only
    // after update has used the widget.
    if (gcall_virtual(ctx, beam, belem::SHOWN) == 0) return;
    gcall_virtual(ctx, get(beam, lbeam::widget), W_DRAW, DRAW_FLAGS);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(link_beam_shown) { ctx.v0() = get(ctx.a0(), lbeam::shown); }

// The beam allocates nothing of its own, so the base element's destructor and delete serve it.
GUEST_TABLE_SLOT(link_beam_vtable, 0x00, board_element_dtor)
GUEST_TABLE_SLOT(link_beam_vtable, 0x04, board_element_delete)
GUEST_TABLE_SLOT(link_beam_vtable, 0x08, link_beam_update)
GUEST_TABLE_SLOT(link_beam_vtable, 0x0C, link_beam_draw)
GUEST_TABLE_SLOT(link_beam_vtable, 0x10, link_beam_shown)
GUEST_TABLE_SLOT(link_beam_vtable, 0x14, widget_element_show)
