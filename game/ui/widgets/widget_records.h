// The small records the widgets use to reach the developer console: a binding of one console
// variable by name, a console command line with its default argument, the condition entries and
// sets built from them, and the trigger records that give a draw parameter a fixed value while
// their conditions hold. The layouts are the guest's; every text in them is a PaddedString
// (engine/streams.h): a heap copy, its length and length + 1.
#pragma once
#include "game/engine/streams.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/widgets/entries.h"

// ---- CvarBinding -------------------------------------------------------------------------------
namespace cvar_binding {
constexpr Field<i32, 0> kind;        // the console's kind of the variable, -1 until one was found
constexpr u32 name = 4;              // PaddedString: the variable's 8-bit name
constexpr Field<u32, 4> name_data;
constexpr Field<u32, 8> name_length;
constexpr Field<u32, 12> name_size;
constexpr Field<u32, 16> hash;       // hash_path of the name, 0 for an empty one
constexpr u32 size = 20;
static_assert(fields_fit(size, kind, name_data, name_length, name_size, hash));
constexpr i32 KIND_UNKNOWN = -1;
}  // namespace cvar_binding

// ---- UiConsoleCommand --------------------------------------------------------------------------
namespace ui_command {
constexpr u32 command = 0;   // PaddedString: the first part of the line; empty means no command
constexpr u32 argument = 12; // PaddedString: what follows it unless the caller gives another
constexpr u32 size = 24;
}  // namespace ui_command

// ---- ConditionEntry ----------------------------------------------------------------------------
namespace condition_entry {
constexpr u32 command = 0;                  // UiConsoleCommand
constexpr u32 binding = ui_command::size;   // CvarBinding
constexpr u32 operand = binding + cvar_binding::size;  // PaddedString: the value to compare with
constexpr Field<u32, operand + padded_string::record_size> compare_op;
constexpr u32 size = operand + padded_string::record_size + 4;
static_assert(size == 60);
static_assert(fields_fit(size, compare_op));
}  // namespace condition_entry

// ---- ConditionSet ------------------------------------------------------------------------------
namespace condition_set {
constexpr Field<u32, 0> entry_count;
constexpr Field<u32, 4> entries;       // first element of a counted operator new[] block, or 0
constexpr Field<u32, 8> combine_mode;  // 0 all, 1 any, 2 an odd number, otherwise always
constexpr Field<u8, 12> disabled;
constexpr u32 size = 16;
static_assert(fields_fit(size, entry_count, entries, combine_mode, disabled));
}  // namespace condition_set

// ---- Trigger -----------------------------------------------------------------------------------
namespace trigger {
// A ConditionSet comes first.
constexpr Field<u32, 16> state_mask;
constexpr Field<u32, 20> effect;
constexpr Field<u32, 24> value_kind;  // 0 to 9; anything larger carries no value
constexpr Field<u32, 28> value;       // heap value laid out by kind, or 0
constexpr u32 size = 32;
static_assert(fields_fit(size, state_mask, effect, value_kind, value));
constexpr u32 DEFAULT_STATE_MASK = 2;
constexpr u32 LAST_KIND = 9;
enum Kind : u32 {
    NONE = 0,
    WORD = 1,
    WORD2 = 2,
    FLOAT = 3,
    VEC4 = 4,
    VEC2 = 5,
    WIDE_TEXT = 6,
    TEXT = 7,
    RECT4 = 8,
    ID = 9,
};
// Whole words a value of `kind` holds (0 for no value and for the two texts).
inline u32 value_words(u32 kind) {
    switch (kind) {
    case WORD:
    case WORD2:
    case FLOAT:
    case ID: return 1;
    case VEC2: return 2;
    case VEC4:
    case RECT4: return 4;
    default: return 0;
    }
}
}  // namespace trigger

// ---- WordList: a list of words filled for the widget system's hash collection -----------------
// {head, tail, node provider}: the first three words of an IdList (math/idlist.h), appended to
// with the same routine.
namespace word_list {
constexpr Field<u32, 0> head;
constexpr Field<u32, 4> tail;
constexpr Field<u32, 8> provider;
constexpr u32 size = 12;
static_assert(fields_fit(size, head, tail, provider));
}  // namespace word_list

namespace ui_widgets {
// Frees the heap copy of a PaddedString (array delete) and leaves it null with length and size 0.
void padded_free(CpuContext& ctx, u32 rec);
// Makes `dst` hold its own copy of the text of `src`, as the records' copies do: a buffer the two
// already share stays as it is; otherwise the old buffer goes and a non-null source text is
// copied (length and length + 1), a null one leaves the destination null.
void padded_assign(CpuContext& ctx, u32 dst, u32 src);
// Whether a PaddedString holds no text: a null buffer or an empty text.
inline bool padded_is_empty(u32 rec) {
    const u32 d = get(rec, padded_string::data);
    return d == 0 || rd8(d) == 0;
}
// Units of the buffer that keeps what the last captured command printed.
constexpr u32 CAPTURE_UNITS = 256;
}  // namespace ui_widgets
