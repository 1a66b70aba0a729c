// Texts of our own that the UI hands to routines reading them from guest memory (formats, base
// names): where the image keeps a text of that role, its contents are left to us, so each text
// is written into a block of the state area right before it is handed on, and the block's
// address is what the routine gets.
#pragma once
#include <string_view>
#include "game/toolkit/toolkit.h"

namespace ui_texts {
// Writes `text` and its terminating NUL at `at`; returns `at`.
inline u32 put(u32 at, std::string_view text) {
    guest_write_bytes(at, text.data(), static_cast<u32>(text.size()));
    wr8(at + static_cast<u32>(text.size()), 0);
    return at;
}
// The same for a text of 16-bit units (the wide formatter's formats).
inline u32 put(u32 at, std::u16string_view text) {
    for (u32 i = 0; i < text.size(); ++i) wr16(at + 2 * i, static_cast<u16>(text[i]));
    wr16(at + 2 * static_cast<u32>(text.size()), 0);
    return at;
}
}  // namespace ui_texts
