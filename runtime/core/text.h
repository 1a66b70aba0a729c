// Text between the host and the game: the host speaks UTF-8 (terminal, SDL text and clipboard),
// the game's texts are 8-bit Latin-1.
#pragma once
#include <cstddef>
#include "runtime/core/types.h"

// The code point that malformed UTF-8 decodes to.
constexpr u32 UTF8_REPLACEMENT = 0xFFFDu;

// Decodes the code point at the start of src[0, n). Returns the bytes it takes (1 to 4), or 0
// when n is 0 or src ends inside a sequence that more bytes could complete. Malformed input
// gives UTF8_REPLACEMENT: a byte that cannot start a sequence takes 1 byte, a sequence broken
// by a byte that cannot continue it takes the bytes before that byte, and a complete sequence
// with an overlong, surrogate or out-of-range value takes its whole length.
std::size_t utf8_decode(const char* src, std::size_t n, u32* cp);

// The Latin-1 character of a code point: itself up to 0xFF, '?' above.
inline char latin1_char(u32 cp) { return cp <= 0xFFu ? (char)cp : '?'; }

// C0 controls, DEL and C1 controls.
inline bool is_control_char(u32 cp) { return cp < 0x20u || cp == 0x7Fu || (cp >= 0x80u && cp < 0xA0u); }

// Encodes n Latin-1 characters as UTF-8 into out (capacity cap); a character that does not fit
// whole ends the text. Returns the bytes written (no terminator).
std::size_t latin1_to_utf8(const char* src, std::size_t n, char* out, std::size_t cap);

// Copies a zero-terminated text into dst (capacity cap > 0), cut to cap - 1 characters and
// always terminated; a null src gives an empty text.
void copy_cut(char* dst, std::size_t cap, const char* src);
