// The image data the UI's console records read, for tests and benchmarks: its four texts (the
// default name, the name never written out, the command line's format and the capture's format),
// each put where a test area stands in for the image, and the numbers of its condition
// comparisons, as this test image numbers them.
#pragma once
#include <string>
#include "game/toolkit/toolkit.h"
#include "game/ui/widgets/entries.h"
#include "tests/support/image_table.h"

namespace ui_record_image {
// The comparison numbers of the test image: =, !=, <, <=, >, >=, always.
constexpr u32 CMP_EQ = 0, CMP_NE = 1, CMP_LT = 2, CMP_LE = 3, CMP_GT = 4, CMP_GE = 5, CMP_ALWAYS = 6;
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
    image_table_put(entry::condition_compare_equal.addr, {CMP_EQ});
    image_table_put(entry::condition_compare_not_equal.addr, {CMP_NE});
    image_table_put(entry::condition_compare_less.addr, {CMP_LT});
    image_table_put(entry::condition_compare_less_equal.addr, {CMP_LE});
    image_table_put(entry::condition_compare_greater.addr, {CMP_GT});
    image_table_put(entry::condition_compare_greater_equal.addr, {CMP_GE});
    image_table_put(entry::condition_compare_always.addr, {CMP_ALWAYS});
}
}  // namespace ui_record_image
