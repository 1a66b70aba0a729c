// The text list (type 2005): a column of text rows that a console command fills afresh every
// frame, one run per row index, with a selection the pad and the pointer move, a view that
// scrolls smoothly towards the selection, and the arrow and scroll bar children that show where
// the view stands.
#pragma once
#include "game/engine/streams.h"
#include "game/ui/controls/ui_control.h"
#include "game/ui/widgets/text_widget.h"

namespace text_list {
constexpr Field<u32, ui_control::size> layout_options;  // FIT_CHILDREN, SCALE_MARGIN, the margin in bits 2 to 9
constexpr u32 content_rect = 232;                        // x0, y0, x1, y1: what the row texts cover
constexpr Field<float, 248> frame_time;                  // the last update's time step
constexpr Field<u32, 252> repeat_state;                  // 0 idle, 1 before the first repeat, 2 repeating
constexpr Field<float, 256> repeat_timer;
constexpr Field<float, 260> repeat_delay;
constexpr Field<float, 264> repeat_interval;
constexpr Field<u32, 268> rows;       // max_rows text widgets of one counted block, or 0
constexpr Field<u32, 272> row_rects;  // max_rows rectangles, or 0
constexpr Field<u32, 276> more_above;  // arrow children, not owned
constexpr Field<u32, 280> more_below;
constexpr Field<u32, 284> scroll_bar;
constexpr Field<u8, 288> dragging_bar;
constexpr u32 highlight = 292;         // four floats R, G, B, A
constexpr Field<float, 308> above_flash;
constexpr Field<float, 312> below_flash;
constexpr Field<float, 316> flash_time;
constexpr Field<u32, 320> row_count;  // rows filled this frame
constexpr Field<i32, 324> selection;  // -1 for none
constexpr Field<i32, 328> saved_selection;
constexpr Field<float, 332> scroll_target;  // in rows
constexpr Field<float, 336> scroll;         // the row at the top of the view
constexpr Field<float, 340> scroll_velocity;
constexpr Field<u32, 344> max_rows;
constexpr Field<u32, 348> visible_rows;
constexpr Field<float, 352> row_height;
constexpr u32 row_style = 356;  // PaddedString: the rows' style (font) name
constexpr Field<float, 368> text_scale;
constexpr Field<float, 372> shown_text_scale;
constexpr Field<float, 376> row_param_a;
constexpr Field<float, 380> row_param_b;
constexpr Field<u32, 384> text_flags;
constexpr Field<u8, 388> relayout;
constexpr Field<u8, 389> pulse_rising;
constexpr Field<float, 392> pulse;
constexpr u32 variable = 396;                            // CvarBinding: the selection at opening
constexpr u32 commands = variable + cvar_binding::size;  // CommandActionList: run on presses
constexpr u32 row_command = 424;                         // UiConsoleCommand: fills the rows
constexpr u32 size = row_command + ui_command::size;
static_assert(commands == 416 && row_style + padded_string::record_size == text_scale.offset);
static_assert(fields_fit(size, layout_options, frame_time, repeat_state, repeat_timer, repeat_delay, repeat_interval, rows, row_rects,
                         more_above, more_below, scroll_bar, dragging_bar, above_flash, below_flash, flash_time, row_count, selection,
                         saved_selection, scroll_target, scroll, scroll_velocity, max_rows, visible_rows, row_height, text_scale,
                         shown_text_scale, row_param_a, row_param_b, text_flags, relayout, pulse_rising, pulse));
constexpr u32 TYPE = 2005;
constexpr u32 ROW_TYPE = 1002;
constexpr u32 RECT_SIZE = 16;
// The most rows a list holds: a record asking for more is refused.
constexpr u32 ROWS_CAP = 256;
constexpr u32 FIT_CHILDREN = 0x1, SCALE_MARGIN = 0x2;
constexpr u32 ALIGN_BOTTOM = 0x20, ALIGN_CENTRE = 0x40, SHRINK_TO_FIT = 0x8000;
constexpr u32 WF_OFF = 0x100, WF_REPORT_CLOSE = 0x40, WF_REPORT_MOVES = 0x80;
// The list commands (the high half of an event's kind word).
constexpr u32 CMD_CLEAR = 1, CMD_REPORT = 2, CMD_SELECT = 3, CMD_APPEND = 4;
// The events it posts: its selection (kind 1) and its opening (kind 2), to everybody.
constexpr u32 EV_SELECTION = 1, EV_OPENED_REPORT = 2;
inline u32 row_at(u32 l, u32 i) { return get(l, rows) + i * text_widget::size; }
inline u32 rect_at(u32 l, u32 i) { return get(l, row_rects) + i * RECT_SIZE; }
}  // namespace text_list
