// The records of the control classes that the widget code reaches, and the command actions a
// control runs when it is activated.
#pragma once
#include "game/ui/widgets/widget_anim.h"

// ---- CommandAction: a console command with the activation kinds that run it --------------------
namespace command_action {
constexpr Field<u32, 0> mask;          // runs when the activation mask shares a bit with it
constexpr Field<u32, 4> action_flags;  // 0 to 3: re-activation bits
constexpr u32 command = 8;             // UiConsoleCommand
constexpr u32 size = command + ui_command::size;
static_assert(fields_fit(size, mask, action_flags));
constexpr u32 DEFAULT_MASK = 0x10;
constexpr u32 REACTIVATE = 0x1;   // re-activates the control before the command
constexpr u32 EXCLUSIVE = 0x2;    // the same, and the press itself follows no link
constexpr u32 FLAGS_LIMIT = 4;
}  // namespace command_action

// ---- CommandActionList --------------------------------------------------------------------------
namespace command_action_list {
constexpr Field<u32, 0> items;  // first element of a counted operator new[] block, or 0
constexpr Field<u32, 4> count;
constexpr u32 size = 8;
static_assert(fields_fit(size, items, count));
}  // namespace command_action_list

// ---- ControlWidget: what every control (types 2001 to 2012) keeps after its Widget part --------
namespace control {
constexpr u32 command = widget::size;   // UiConsoleCommand (the first two of four text records)
constexpr Field<u8, 204> status_a;
constexpr Field<u8, 205> status_b;
constexpr Field<u8, 206> status_override;
constexpr Field<u32, 208> state;
constexpr u32 neighbours = 212;         // four ids, one per direction
constexpr u32 size = 228;
static_assert(fields_fit(size, status_a, status_b, status_override, state));
constexpr u32 STATE_ACTIVATED = 4, STATE_RAN_COMMAND = 8;
constexpr u32 ACTIVATE = 0x10;            // the activation kind of a press
constexpr u32 ACTIVATE_ALT = 0x40000000;  // taken as a press
constexpr u32 WF_POSTS_ACTIVATION = 0x80;
constexpr u32 EVENT_ACTIVATED = 3;
}  // namespace control

// ---- Control2001: the control that takes the focus first; it runs command actions -------------
namespace control_2001 {
constexpr Field<u32, 228> flags;   // bit 0x2 keeps its action list quiet
constexpr Field<u32, 232> link_key;
constexpr u32 actions = 236;       // CommandActionList
constexpr u32 extra = 244;         // two words
constexpr u32 size = 252;
static_assert(fields_fit(size, flags, link_key));
constexpr u32 TYPE = 2001;
constexpr u32 DEFAULT_FLAGS = 1;
constexpr u32 CF_SILENT = 0x2;
}  // namespace control_2001

// ---- Control2003: the bar slider, a value shown by a scroll-bar child ---------------------------
namespace control_2003 {
constexpr u32 size = 308;
constexpr u32 TYPE = 2003;
}  // namespace control_2003

// ---- Control2008: the gauge, a bar filled to the share of its value in its range ----------------
namespace control_2008 {
constexpr u32 size = 512;
constexpr u32 TYPE = 2008;
}  // namespace control_2008

namespace widget_classes {
constexpr u32 UI_OBJECT = 1;
constexpr u32 UI_OBJECT_DEFAULT_FLAGS = 7;
constexpr u32 CONTROL_2006 = 2006;
}  // namespace widget_classes

// ---- ImageWidget (type 1001): a ContentWidget with a texture, two uv corners and a turn --------
namespace image_widget {
constexpr Field<i32, 156> texture_id;          // -1 for none
constexpr Field<u32, 160> texture_name_hash;   // of the path last set by name
constexpr Field<u32, 164> atlas_entry_id;      // key of the atlas record last applied
constexpr u32 uv0 = 168, uv1 = 176;            // (u, v) pairs: the widget's points 0 and 1
constexpr Field<float, 184> rotation;          // about the centre, radians
constexpr Field<u32, 184> rotation_word;       // the same word, copied as it is
constexpr u32 size = 188;
static_assert(fields_fit(size, texture_id, texture_name_hash, atlas_entry_id, rotation));
constexpr u32 TYPE = 1001;
constexpr u32 ATLAS_NONE = 0;                  // a key the atlas look-up never finds
constexpr u32 WF_ANCHOR_RESIZE = 0x80000;
constexpr u32 WF_FLIP_U = 0x100000;
constexpr u32 WF_FLIP_V = 0x200000;
constexpr u32 WF_KEEP_UV = 0x800000;
constexpr u32 WF_ROTATE_UNIT = 0x1000000;
}  // namespace image_widget

// ---- Control2002: a control bound to a console variable ------------------------------------------
namespace control_2002 {
constexpr Field<u8, 228> byte0;
constexpr u32 binding = 232;  // CvarBinding
constexpr Field<u32, binding + cvar_binding::size> word;
constexpr u32 size = binding + cvar_binding::size + 4;
static_assert(fields_fit(size, byte0, word));
constexpr u32 TYPE = 2002;
}  // namespace control_2002

// ---- Control2007: a list of up to eight items in up to four columns ------------------------------
namespace control_2007 {
constexpr Field<float, 228> first_float;
constexpr Field<u32, 232> word0;
constexpr u32 items = 236;
constexpr u32 ITEMS = 8;
namespace item {
constexpr Field<u32, 0> word0;
constexpr Field<i32, 4> index;   // -1 for none
constexpr Field<u32, 24> word6;
constexpr Field<u32, 28> word7;
constexpr Field<float, 32> float8;
constexpr Field<float, 36> float9;
constexpr u32 size = 40;
static_assert(fields_fit(size, word0, index, word6, word7, float8, float9));
}  // namespace item
constexpr Field<u32, items + ITEMS * item::size> word1;
constexpr u32 columns = word1.offset + 4;
constexpr u32 COLUMNS = 4, COLUMN_SIZE = 12;  // two 16-bit words, two words
constexpr Field<u32, columns + COLUMNS * COLUMN_SIZE> word2;
constexpr u32 halves = word2.offset + 4;       // four 16-bit words
constexpr Field<u16, halves + 8> half_one;
constexpr Field<i16, halves + 10> half_minus_one;
constexpr u32 size = halves + 12;
static_assert(fields_fit(size, first_float, word0, word1, word2, half_one, half_minus_one));
constexpr u32 TYPE = 2007;
}  // namespace control_2007

// ---- Control2010: the list control, which carries its row template (a control 2011) inside it --
namespace control_2010 {
constexpr u32 inner = 248;  // the embedded row template
constexpr u32 TYPE = 2010, INNER_TYPE = 2011;
}  // namespace control_2010
