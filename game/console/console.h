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

// Virtual operations of the console view object (byte offsets in its table).
namespace cview {
constexpr VOff reset = 0x08_vb;
constexpr VOff state_query = 0x14_vb;
constexpr VOff has_own_text = 0x28_vb;
constexpr VOff append_text = 0x2C_vb;
constexpr VOff scroll = 0x34_vb;
constexpr VOff find_line_break = 0x58_vb;
constexpr VOff scroll_position = 0x60_vb;
}  // namespace cview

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

namespace console {
// The name hash of a UTF-16 name: its first 127 characters narrowed to 8 bits (units above 0xFF
// become '?'), then the engine's path hash. 0 for a null or empty name.
u32 name_hash(CpuContext& ctx, u32 name);
// The 8-bit form of at most `max` characters of a UTF-16 text, as used for names and text
// arguments.
std::string narrow(u32 text, u32 max);
// The UTF-16 units of a text (at most `max`).
std::u16string wide(u32 text, u32 max);

u32 find_command(CpuContext& ctx, u32 name);
u32 find_variable(CpuContext& ctx, u32 name);
u32 find_variable_hash(CpuContext& ctx, u32 hash);

// Output of finished texts. `line` goes to the runtime's print hook (log and server console)
// and then to the console output, like console_printf with a ready line; `show` goes to the
// console output only, like console_output.
void print_line(CpuContext& ctx, const std::string& line);
void show(CpuContext& ctx, const std::u16string& text);

// The console lock as the console takes it (only while its enable byte is set).
void lock(CpuContext& ctx);
void unlock(CpuContext& ctx);

// The restriction check before a command runs or a variable is set; prints its refusal.
bool allowed(CpuContext& ctx, u32 permissions);
// Parses `text` into the named variable. Answers 0 for an unknown or locked variable, otherwise 1,
// with *ok telling whether the value was taken.
u32 set_variable_text(CpuContext& ctx, u32 name, u32 text, bool* ok);
}  // namespace console
