// The board overlay: the manager that lays widgets over the 3D board (BoardView), the sources
// that pick which locations are shown each frame, the elements that place and draw the widgets,
// and the map camera that glides the view to the hub's view target. Record views and the few
// helpers the overlay's files share. Every class table here is ours (slot order ours).
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/hud/widget_layout.h"
#include "game/teams/overlay/entries.h"

namespace overlay {
constexpr u32 NO_ID = 999;
constexpr u32 SIDE_NONE = 2;
constexpr u32 HIDE = 0x100;          // the flag bit that keeps a widget out of the UI's own pass
constexpr u32 DRAW_FLAGS = 0x2002;   // what every board widget is drawn with
constexpr u32 IMAGE_WIDGET = 1001, TEXT_WIDGET = 1002;
constexpr u32 CHILD_LIMIT = 0x10000;  // no widget has more children than this
// The widget operations the overlay calls (the widget classes' common order).
constexpr VOff W_DRAW = 0x08_vb, W_UPDATE = 0x10_vb, W_RECT = 0x24_vb, W_SET_RECT = 0x30_vb, W_SET_POSITION = 0x34_vb,
               W_CHILD_COUNT = 0x78_vb, W_CHILD_AT = 0x7C_vb;
constexpr u32 W_ANCHOR_X = 88, W_ANCHOR_Y = 92;  // the anchor fractions of a widget
constexpr u32 W_ANGLE = 184;                     // the angle float of an image widget
}  // namespace overlay

// A pointer vector {capacity, count, array} (the BoardView's two) and the ids record of a side list.
namespace pvec {
constexpr Field<u32, 0> capacity;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> array;
constexpr u32 size = 12;
static_assert(fields_fit(size, capacity, count, array));
}  // namespace pvec

// BoardView (32 bytes): five sources, one element per child widget of the overlay's root.
namespace bview {
constexpr u32 sources = 0, elements = 12;
constexpr Field<u32, 24> root;
constexpr Field<u8, 28> paused;
constexpr u32 size = 32;
static_assert(fields_fit(size, root, paused) && elements + pvec::size == root.offset);
constexpr u32 SOURCE_SLOTS = 5, ELEMENT_SLOTS = 6;
constexpr u32 SLOT_FOCUS = 3, SLOT_ORIGIN = 4;
}  // namespace bview

// Sources: the table word, then each class's own words.
namespace bsrc {
constexpr Field<u32, 0> vtable;
constexpr VOff DTOR = 0x00_vb, DELETE = 0x04_vb, UPDATE = 0x08_vb;
// SideLocationList: the ids record it owns, its side and how many matched last time.
constexpr VOff IDS = 0x0C_vb, GET_SIDE = 0x10_vb, SET_SIDE = 0x14_vb;
constexpr Field<u32, 4> ids;
constexpr Field<u32, 8> side;
constexpr Field<u32, 12> seen;
constexpr u32 list_size = 16;
static_assert(fields_fit(list_size, vtable, ids, side, seen));
// The two one-id sources.
constexpr VOff ID_ADDRESS = 0x0C_vb;
constexpr Field<u32, 4> id;
constexpr u32 one_id_size = 8;
}  // namespace bsrc

// Elements: the table word first. Every element answers these; the marker classes add theirs.
namespace belem {
constexpr Field<u32, 0> vtable;
constexpr VOff DTOR = 0x00_vb, DELETE = 0x04_vb, UPDATE = 0x08_vb, DRAW = 0x0C_vb, SHOWN = 0x10_vb, SHOW = 0x14_vb;
constexpr VOff SET_LOCATION = 0x18_vb;  // the location markers and the pointer's focus
constexpr VOff RESTORE = 0x1C_vb, PRE_UPDATE = 0x20_vb;  // the focus pointer only
// WidgetElement and LinkBeam keep their widget in the first word.
constexpr Field<u32, 4> widget;
constexpr u32 widget_element_size = 8;
}  // namespace belem

// ScreenMarker (a member of the marker elements): a widget kept at a screen point.
namespace smark {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> widget;
constexpr u32 layout = 8;  // a widget snapshot (wsnap)
constexpr Field<u32, 32> target;
constexpr Field<float, 36> x;
constexpr Field<float, 40> y;
constexpr Field<float, 44> height;
constexpr Field<float, 48> width;
constexpr Field<u8, 52> visible;
constexpr u32 size = 56;
static_assert(fields_fit(size, vtable, widget, target, x, y, height, width, visible) && layout + wsnap::size == target.offset);
constexpr VOff VISIBLE = 0x10_vb, SHOW = 0x14_vb, SET_POINT = 0x18_vb, POINT = 0x1C_vb;
}  // namespace smark

namespace lmark {  // LocationMarker
constexpr u32 marker = 4;
constexpr Field<u32, 60> name_child;
constexpr Field<u32, 64> count_child;
constexpr Field<u32, 68> mark_child;
constexpr Field<u32, 72> location_id;
constexpr Field<u8, 76> shown;
constexpr u32 size = 80;
static_assert(fields_fit(size, name_child, count_child, mark_child, location_id, shown) && marker + smark::size == 60);
constexpr u32 NAME_KEY = 0x00337a8bu, COUNT_KEY = 0xe40fca0bu, MARK_KEY = 0x05a898b7u;
}  // namespace lmark

namespace lset {  // LocationMarkerSet
constexpr Field<u32, 4> marker;
constexpr Field<u32, 8> source;
constexpr u32 size = 12;
static_assert(fields_fit(size, marker, source));
}  // namespace lset

namespace fmark {  // FocusMarker
constexpr u32 marker = 4;
constexpr Field<u32, 60> source;
constexpr Field<u32, 64> location_id;
constexpr Field<u8, 68> shown;
constexpr u32 size = 72;
static_assert(fields_fit(size, source, location_id, shown) && marker + smark::size == 60);
}  // namespace fmark

namespace fptr {  // FocusPointer
constexpr u32 marker = 4;
constexpr Field<u32, 60> source;
constexpr Field<u32, 64> group1;
constexpr Field<u32, 68> group2;
constexpr Field<u32, 72> group3;
constexpr Field<u32, 76> group4;
constexpr Field<u32, 80> spinner;
constexpr Field<float, 84> pivot_x;
constexpr Field<float, 88> pivot_y;
constexpr Field<float, 92> swing;
constexpr Field<float, 96> progress;
constexpr Field<float, 100> remaining;
constexpr Field<float, 104> duration;
constexpr Field<u32, 108> focus_id;
constexpr Field<u8, 112> shown;
constexpr Field<u8, 113> right_side;
constexpr Field<u32, 116> mode;
constexpr u32 size = 120;
static_assert(fields_fit(size, source, group1, group2, group3, group4, spinner, pivot_x, pivot_y, swing, progress, remaining,
                         duration, focus_id, shown, right_side, mode) &&
              marker + smark::size == 60);
constexpr u32 GROUP1_KEY = 0x79df5282u, GROUP2_KEY = 0xc26a7936u, GROUP3_KEY = 0xccec32e1u, GROUP4_KEY = 0x01785c6bu;
constexpr u32 SPINNER_KEY = 0x05faa95bu;
constexpr u32 REST_DURING = 0, REST_BEFORE = 1, SWING_FORWARD = 2, SWING_BACK = 3;
}  // namespace fptr

namespace lbeam {  // LinkBeam
constexpr Field<u32, 4> widget;
constexpr Field<u32, 8> head;
constexpr Field<u32, 12> body;
constexpr Field<u8, 16> shown;
constexpr u32 size = 20;
static_assert(fields_fit(size, widget, head, body, shown));
constexpr u32 HEAD_KEY = 0x0030cde0u, BODY_KEY = 0x06854e7au;
}  // namespace lbeam

// MapCamera (68 bytes), the one record behind entry::map_camera_ptr.
namespace mcam {
constexpr u32 velocity = 0, target_pos = 12, offset = 24, target_angles = 36, angle_step = 48;
constexpr Field<u32, 60> target_id;
constexpr Field<u8, 64> active;
constexpr u32 size = 68;
static_assert(fields_fit(size, target_id, active) && angle_step + 12 == target_id.offset);
}  // namespace mcam

// The keys of the root's children that get an element of their own.
namespace bkeys {
constexpr u32 SIDE_OPPOSING = 0x6a3fa42cu, SIDE_OWN = 0x0d08b095u, SIDE_NONE = 0xbc5ade1fu;
constexpr u32 FOCUS_POINTER = 0x9fecc3f3u, FOCUS_MARKER = 0x80291973u, LINK_BEAM = 0xd86f32c1u;
}  // namespace bkeys

// ---- Shared helpers (board_elements.cpp) --------------------------------------------------------
struct ScreenPoint {
    float x, y, depth;
};
// The live Location twin with this id (999 and twins being removed give 0).
u32 overlay_location_twin(u32 id);
// A twin's world position projected onto the current view: screen pixels and depth.
ScreenPoint overlay_twin_screen_point(CpuContext& ctx, u32 twin);
// The screen rectangle test (edges inclusive).
bool overlay_rect_contains(float x, float y);
// A widget's rectangle {x0, y0, x1, y1}.
struct WidgetRect {
    float x0, y0, x1, y1;
    float width() const;
    float height() const;
};
WidgetRect overlay_widget_rect(CpuContext& ctx, u32 w);
void overlay_widget_set_position(CpuContext& ctx, u32 w, float x, float y);
void overlay_widget_show(CpuContext& ctx, u32 w, bool on);
// A widget's children, through its own operations.
u32 overlay_child_count(CpuContext& ctx, u32 w);
u32 overlay_child_at(CpuContext& ctx, u32 w, u32 i);
// The live hub, or 0.
u32 overlay_hub();
// The hub's view mode is one that shows the board's markers (own view or group view).
bool overlay_marker_view(u32 hub);
