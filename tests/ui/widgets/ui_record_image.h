// The image data the UI's console records read, for tests and benchmarks: its four texts (the
// default name, the name never written out, the command line's format and the capture's format),
// each put where a test area stands in for the image.
#pragma once
#include <string>
#include "game/toolkit/toolkit.h"
#include "game/ui/widgets/entries.h"
#include "tests/support/image_table.h"

namespace ui_record_image {
inline const std::string DEFAULT_TEXT = "none";
inline const std::string PLACEHOLDER = "<unbound>";
// The texts from `at` on (0x100 bytes).
inline void put(u32 at) {
    image_text_put(at, DEFAULT_TEXT);
    image_text_put(at + 0x40, PLACEHOLDER);
    image_text_put(at + 0x80, std::u16string(u"%S %S"));
    image_text_put(at + 0xC0, std::u16string(u"%s"));
    entry::ui_default_text.set(at);
    entry::ui_binding_placeholder.set(at + 0x40);
    entry::ui_command_format.set(at + 0x80);
    entry::ui_string_format.set(at + 0xC0);
    entry::ui_read_string_format.set(at + 0xC0);
}
}  // namespace ui_record_image
