// The developer console: its two entry records, the name-hash trees that index them, and the
// helpers that the registry, the output path and the line executor share.
//
// Commands and variables live in guest memory (operator new); each sort has a list sorted by
// name (case-insensitive) and a tree keyed by the name hash, built on the engine's keyed tree
// with 16-byte nodes {hash, entry, left, right}.
#pragma once
#include <string>
#include "game/console/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/toolkit/toolkit.h"

// ---- ConsoleCommand ----------------------------------------------------------------------------
namespace ccmd {
constexpr Field<u32, 0> kind;         // ConsoleArgKind
constexpr Field<u32, 4> handler;      // guest function
constexpr Field<u32, 8> transient;    // 1: dropped by the console reset
constexpr Field<u32, 12> permissions;  // restriction flags, 0 = always allowed
constexpr Field<u32, 16> next;
constexpr Field<u32, 20> name;         // the registry's own UTF-16 copy
constexpr u32 size = 24;
static_assert(fields_fit(size, kind, handler, transient, permissions, next, name));
}  // namespace ccmd

enum ConsoleArgKind : u32 {
    ARG_NONE = 0,
    ARG_BOOL = 1,
    ARG_INT = 2,
    ARG_UINT = 3,
    ARG_FLOAT = 4,
    ARG_TEXT8 = 5,
    ARG_TEXT16 = 6,
};

// ---- ConsoleVariable ---------------------------------------------------------------------------
namespace cvar {
constexpr Field<u32, 0> name;           // UTF-16 copy (array new)
constexpr Field<u32, 4> help;           // 8-bit copy (array new) or 0
constexpr Field<u8, 8> locked;          // non-zero: a console line may not set it
constexpr Field<u32, 12> modified_flag;  // byte set to 1 on each change, or 0
constexpr Field<i32, 16> kind;          // ConsoleVarKind
constexpr Field<u32, 20> transient;
constexpr Field<u32, 24> value;         // storage owned by the registering module
constexpr Field<u32, 28> minimum;       // i32 or f32 by kind
constexpr Field<u32, 32> maximum;       // i32 or f32; for strings the capacity in units
constexpr Field<u32, 36> permissions;
constexpr Field<u32, 40> next;
constexpr u32 size = 44;
static_assert(fields_fit(size, name, help, locked, modified_flag, kind, transient, value, minimum, maximum,
                         permissions, next));
}  // namespace cvar

enum ConsoleVarKind : i32 {
    VAR_BOOL = 0,
    VAR_INT = 1,
    VAR_FLOAT = 2,
    VAR_STRING = 3,
};

// The four words a variable registration passes by address.
namespace cvalue {
constexpr Field<u32, 0> value;
constexpr Field<u32, 4> minimum;
constexpr Field<u32, 8> maximum;
constexpr Field<u32, 12> permissions;
constexpr u32 size = 16;
static_assert(fields_fit(size, value, minimum, maximum, permissions));
}  // namespace cvalue

// Tree nodes of both registries.
namespace cnode {
constexpr Field<u32, 0> hash;
constexpr Field<u32, 4> entry;
}  // namespace cnode

// Virtual operations of the console view object (byte offsets in its table). Slot 0 holds the
// complete-object destructor, which the console never calls.
namespace cview {
constexpr VOff destroy_delete = 0x04_vb;
constexpr VOff reset = 0x08_vb;
constexpr VOff update = 0x0C_vb;
constexpr VOff draw = 0x10_vb;
constexpr VOff state_query = 0x14_vb;
constexpr VOff show = 0x18_vb;
constexpr VOff countdowns_changed = 0x1C_vb;
constexpr VOff wants_own_input = 0x20_vb;
constexpr VOff own_input = 0x24_vb;
constexpr VOff has_own_text = 0x28_vb;
constexpr VOff append_text = 0x2C_vb;
constexpr VOff clear_own_text = 0x30_vb;
constexpr VOff scroll = 0x34_vb;
constexpr VOff set_float_a = 0x38_vb;
constexpr VOff get_float_a = 0x3C_vb;
constexpr VOff set_float_b = 0x40_vb;
constexpr VOff get_float_b = 0x44_vb;
constexpr VOff set_colour_a = 0x48_vb;
constexpr VOff set_colour_b = 0x4C_vb;
constexpr VOff set_int_setting = 0x54_vb;
constexpr VOff find_line_break = 0x58_vb;
constexpr VOff scroll_position = 0x60_vb;
constexpr VOff refresh_after_clear = 0x64_vb;
constexpr u32 table_size = 0x68;
}  // namespace cview

// ---- ConsoleTextView: the console's drawing object ---------------------------------------------
namespace ctview {
constexpr Field<u32, 0> vtable;
constexpr Field<u8, 4> open;
constexpr Field<u8, 5> input_shown;       // edit line and cursor are drawn
constexpr Field<float, 8> height;         // pixels from the top edge; 0 = hidden
constexpr Field<float, 12> target;
constexpr Field<u32, 16> scroll;          // ring lines away from the oldest one
constexpr Field<float, 20> margin;        // in widths of a space
constexpr Field<i32, 24> texture;         // -2 not acquired yet, -1 none
constexpr Field<u32, 28> background;      // ARGB
constexpr Field<i32, 32> font_slot;       // 0 or 1, -1 not resolved yet
constexpr Field<u32, 36> font_name;
constexpr Field<float, 40> text_scale;
constexpr Field<float, 44> cursor_off;    // time left hidden
constexpr Field<float, 48> cursor_on;     // time left shown; drawn while non-zero
constexpr u32 size = 52;
static_assert(fields_fit(size, vtable, open, input_shown, height, target, scroll, margin, texture, background,
                         font_slot, font_name, text_scale, cursor_off, cursor_on));
constexpr i32 TEXTURE_PENDING = -2;
constexpr i32 TEXTURE_NONE = -1;
}  // namespace ctview

// Sprite2D fields the view writes (the record belongs to the text module).
namespace sprite2d {
constexpr Field<u32, 64> colour;
constexpr Field<i32, 80> texture;
constexpr Field<u32, 84> textured;
constexpr u32 size = 96;
}  // namespace sprite2d

// The console lock: a RecursiveMutex followed by a depth byte and an enable byte.
namespace clock_ {
constexpr Field<u8, 12> depth;
constexpr Field<u8, 13> enable;
}  // namespace clock_

constexpr u32 CONSOLE_NAME_MAX = 127;      // characters of a name that count (and of a line)
constexpr u32 CONSOLE_RING_LINES = 64;
constexpr u32 CONSOLE_RING_UNITS = 1024;   // units of one ring line, terminator included
constexpr u32 CONSOLE_OUTPUT_UNITS = 1024;
constexpr u32 CONSOLE_PRINTF_BYTES = 1024;
constexpr u32 CONSOLE_EDIT_UNITS = 128;    // edit line and history lines, terminator included
constexpr u32 CONSOLE_HISTORY_LINES = 8;
constexpr u32 CONSOLE_COUNTDOWN_SLOTS = 16;

namespace console {
// The name hash of a UTF-16 name: its first 127 characters narrowed to 8 bits (units above 0xFF
// become '?'), then the engine's path hash. 0 for a null or empty name.
u32 name_hash(CpuContext& ctx, u32 name);
// The 8-bit form of at most `max` characters of a UTF-16 text, as used for names and text
// arguments.
std::string narrow(u32 text, u32 max);
// A console line from an 8-bit format at `format` (the image's, or a module's help text) with an
// 8-bit copy of the UTF-16 `name` as its one argument.
void print_with_name(CpuContext& ctx, u32 format, u32 name);
// The UTF-16 units of a text (at most `max`).
std::u16string wide(u32 text, u32 max);

u32 find_command(CpuContext& ctx, u32 name);
u32 find_variable(CpuContext& ctx, u32 name);
u32 find_variable_hash(CpuContext& ctx, u32 hash);
// Before a variable's value is read for what it holds: a variable registered by the address of
// an image constant whose value the start-up could not give still holds the unknown mark there,
// and reading it then stops, naming the constant, as any other read of it does. A value written
// to the variable (a value typed at the console) takes the mark away.
void value_check(u32 v);

// Output of finished texts. `line` goes to the runtime's print hook (log and server console)
// and then to the console output, like console_printf with a ready line; `show` goes to the
// console output only, like console_output.
void print_line(CpuContext& ctx, const std::string& line);
// A printf-style text cut to the console's formatted-line buffer (CONSOLE_PRINTF_BYTES).
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
void show(CpuContext& ctx, const std::u16string& text);

// The console lock as the console takes it (only while its enable byte is set).
void lock(CpuContext& ctx);
void unlock(CpuContext& ctx);

// The restriction check before a command runs or a variable is set; prints its refusal.
bool allowed(CpuContext& ctx, u32 permissions);
// Parses `text` into the named variable. Answers 0 for an unknown or locked variable, otherwise 1,
// with *ok telling whether the value was taken.
u32 set_variable_text(CpuContext& ctx, u32 name, u32 text, bool* ok);
// Frees a variable's name and help copies and takes it out of the variable list (not the tree);
// the record itself stays for the caller to delete.
void destroy_variable(CpuContext& ctx, u32 v);

// The edit state of the on-screen console.
void clear_edit_line();
void clear_completion();
// Opens or closes the console as console_open and console_close do.
void open(CpuContext& ctx);
bool close(CpuContext& ctx, bool force, u32 show_argument);
// Empties the console text (the view's own or the line ring).
void clear(CpuContext& ctx);
}  // namespace console
