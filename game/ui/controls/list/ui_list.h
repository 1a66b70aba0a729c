// The list control (type 2010), its row class (type 2011) and the centred list (type 2012).
//
// A list holds one embedded row template whose children are the pieces of a row, and an array
// of row objects that it fills every frame from the template: for each template child a row keeps
// a child of the same type, shown or hidden by the answer of a console command and filled from
// the output of another, both run with the row's index. The two commands of each template child
// live in two keyed trees of the list, by the child's id.
#pragma once
#include "game/engine/keyed_tree.h"
#include "game/ui/controls/ui_control.h"

// ---- Our values of the list controls ------------------------------------------------------------
// What the image keeps here is not known, and the lists' design leaves it to us; every list uses
// these, the same everywhere.
namespace list_choice {
// A row is shown while less than half of it lies outside the rows in view, and the pointer and
// the pick look at the rows whose middle is in view.
constexpr float DRAW_TOP_MARGIN = -0.5f, DRAW_BOTTOM_MARGIN = 0.5f, PICK_MARGIN = 0.5f;
// Rounding to the nearest row; one key or indicator press scrolls one row, at one row per unit
// of scroll time (down at the step itself, up at its negation).
constexpr float ROUND_BIAS = 0.5f, SCROLL_STEP = 1.0f, SCROLL_UP_SPEED = -1.0f;
// The centred list: its repeat timings, and the first slot's top-left corner at the origin of
// its layout space.
constexpr float CENTRED_REPEAT_DELAY = 0.25f, CENTRED_REPEAT_INTERVAL = 0.125f;
constexpr float CENTRED_ORIGIN_X = 0.0f, CENTRED_ORIGIN_Y = 0.0f;
// The row template's name: the list's name and the suffix, by either way of naming a list.
inline constexpr char TEMPLATE_SUFFIX[] = "_row", TEMPLATE_FORMAT[] = "%s_row";
// A row's index as a command's argument, and the three model numbers as one text (read back as
// three integers with spaces between).
inline constexpr char ROW_ARG_FORMAT[] = "%d";
inline constexpr char16_t ROW_MODEL_FORMAT[] = u"%d %d %d";
}  // namespace list_choice

// ---- ListRow: a control that knows the list it belongs to ---------------------------------------
namespace list_row {
constexpr Field<u32, ui_control::size> owner_list;    // the list, as its template or one of its rows
constexpr Field<u8, ui_control::size + 4> row_changed;  // the last content setter changed the row
constexpr u32 size = ui_control::size + 8;
static_assert(fields_fit(size, owner_list, row_changed));
constexpr u32 TYPE = 2011;
constexpr u32 ARG_UNITS = 12;    // the row index as a command argument
constexpr u32 MODEL_UNITS = 64;  // the three model numbers as one text
constexpr u32 WF_OFF = widget::WF_HIDDEN_BY_CONDITION;
// The content kinds a row mirrors, by the template child's type id.
constexpr u32 KIND_IMAGE = 1001, KIND_TEXT = 1002, KIND_MODEL = 1004;
}  // namespace list_row

// ---- RowImageSpec: what an image command gives the row's image ----------------------------------
namespace row_image {
constexpr Field<u8, 0> has_rect;
constexpr Field<u32, 4> image;
constexpr u32 uv0 = 8, uv1 = 16;
constexpr Field<float, 24> x;
constexpr Field<float, 28> y;
constexpr Field<float, 32> width;
constexpr Field<float, 36> height;
constexpr u32 size = 40;
static_assert(fields_fit(size, has_rect, image, x, y, width, height));
}  // namespace row_image

// ---- A node of the 24-byte-value trees: key, a command binding, left, right --------------------
namespace binding_node {
constexpr Field<u32, 0> key;
constexpr u32 value = 4;  // UiConsoleCommand
constexpr u32 LEFT = value + ui_command::size;
constexpr u32 size = LEFT + 8;
static_assert(size == 36);
}  // namespace binding_node

// ---- UiList ---------------------------------------------------------------------------------------
namespace ui_list {
constexpr Field<float, 228> repeat_dt;
constexpr Field<u32, 232> repeat_state;  // 0 idle, 1 before the first repeat, 2 repeating
constexpr Field<float, 236> repeat_timer;
constexpr Field<float, 240> repeat_delay;
constexpr Field<float, 244> repeat_interval;
constexpr u32 row_template = 248;          // an embedded ListRow
constexpr Field<u32, row_template + list_row::size> rows;  // counted operator new[] block, or 0
constexpr Field<u32, 488> row_count;
constexpr Field<u32, 492> prev_row_count;
constexpr Field<u32, 496> more_above;
constexpr Field<u32, 500> more_below;
constexpr Field<u32, 504> scroll_bar;
constexpr Field<u8, 508> dragging_bar;
constexpr Field<u32, 512> selection;
constexpr Field<u32, 516> first_selectable;
constexpr Field<u32, 520> last_selectable;
constexpr Field<float, 524> scroll_target;
constexpr Field<float, 528> scroll;
constexpr Field<float, 532> scroll_velocity;
constexpr Field<u32, 536> max_rows;
constexpr Field<u32, 540> visible_rows;
constexpr Field<float, 544> row_height;
constexpr Field<u8, 548> rows_changed;
constexpr Field<u8, 549> relayout;
constexpr Field<u8, 550> wrap;
constexpr u32 commands = 552;              // CommandActionList
constexpr u32 content_commands = 560;      // keyed tree: child id -> UiConsoleCommand
constexpr u32 visibility_commands = content_commands + ktree::size;
constexpr u32 size = visibility_commands + ktree::size;
static_assert(rows.offset + 4 == row_count.offset);
static_assert(fields_fit(size, repeat_dt, repeat_state, repeat_timer, repeat_delay, repeat_interval, rows, row_count,
                         prev_row_count, more_above, more_below, scroll_bar, dragging_bar, selection, first_selectable,
                         last_selectable, scroll_target, scroll, scroll_velocity, max_rows, visible_rows, row_height,
                         rows_changed, relayout, wrap));
static_assert(commands == relayout.offset + 3 && size == 632);
constexpr u32 TYPE = 2010, CENTRED_TYPE = 2012;
static_assert(row_template == control_2010::inner && TYPE == control_2010::TYPE && list_row::TYPE == control_2010::INNER_TYPE);
// The most rows and visible rows a layout record may ask for.
constexpr u32 ROWS_LIMIT = 256;
// Input bits the list reads itself.
constexpr u32 KEY_UP = 0x8000, KEY_DOWN = 0x10000, POINTER_PRESS = 0x40000000, POINTER_HELD = 0x80000000u;
// Flag bits: report the selection on every move and confirm; report it on close.
constexpr u32 WF_REPORT_MOVES = 0x80, WF_REPORT_ON_CLOSE = 0x40;
constexpr u32 WF_ROW_DISABLED = 0x200;
constexpr u32 CONFIRM = 0x10;
// List commands (the high half of a value event's kind word).
constexpr u32 CMD_CLEAR = 1, CMD_REPORT = 2, CMD_SELECT = 3;
constexpr u32 SOUND_MOVE = 0, SOUND_REFUSED = 4;
}  // namespace ui_list
// The constructors the factory runs on fresh objects of these sizes: control_2010_init (a list),
// list_row_init (a row, list_row::size) and centred_list_init (ui_list::size).
