// What the UI's console benchmarks share: the console's image data (the parsers' words and
// constants, the formatter's tables, the UI records' texts), heap copies of texts, and the
// console's integer variable "count" (3) and command "report" (which prints the UTF-16 text at
// `texts` + 0x100, "7") with one condition entry on either of them.
#pragma once
#include <string>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/widgets/widget_records.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/ui_record_image.h"

namespace ui_console_bench {
inline u32 heap_text8(CpuContext& ctx, const std::string& s) {
    const u32 p = gcall<entry::cxx_operator_new_array>(ctx, (u32)s.size() + 1);
    guest_write_bytes(p, s.c_str(), (u32)s.size() + 1);
    return p;
}
inline u32 heap_text16(CpuContext& ctx, const std::u16string& s) {
    const u32 p = gcall<entry::cxx_operator_new_array>(ctx, 2 * (u32)s.size() + 2);
    for (u32 i = 0; i <= s.size(); ++i) wr16(p + 2 * i, i < s.size() ? s[i] : 0);
    return p;
}
// The image data the console and the UI records read, the records' texts from `texts` on.
inline void image_put(u32 texts) {
    format_tables::put();
    format_tables::put_wide();
    image_text_put(entry::bool_true_text_a, std::string("true"));
    image_text_put(entry::bool_true_text_b, std::string("yes"));
    image_text_put(entry::bool_false_text_a, std::string("false"));
    image_text_put(entry::bool_false_text_b, std::string("no"));
    image_text_put(entry::wbool_true_text_a, std::u16string(u"true"));
    image_text_put(entry::wbool_true_text_b, std::u16string(u"yes"));
    image_text_put(entry::wbool_false_text_a, std::u16string(u"false"));
    image_text_put(entry::wbool_false_text_b, std::u16string(u"no"));
    entry::parse_float_base.set(10.0f);
    entry::parse_float_fraction.set(0.1f);
    entry::wparse_float_base.set(10.0f);
    entry::wparse_float_fraction.set(0.1f);
    ui_record_image::put(texts);
    image_text_put(texts + 0x100, std::u16string(u"7"));
}
// The variable and the command (its handler at `handler`, a host stand-in that prints the text).
inline void console_items_add(CpuContext& ctx, u32 handler) {
    const u32 value = gcall<entry::cxx_operator_new>(ctx, 4u);
    wr32(value, 3);
    gcall<entry::console_add_int>(ctx, heap_text16(ctx, u"count"), value, (u32)-100, 100u, 0u, 0u);
    gcall<entry::console_add_command_kind0>(ctx, heap_text16(ctx, u"report"), handler, 0u, 0u);
}
// A constructed entry filled to compare the variable (or the command's printout) with 5; it
// holds for both.
inline void entry_fill(CpuContext& ctx, u32 e, bool command_form) {
    const u32 b = e + condition_entry::binding;
    heap_string_set(ctx, b + cvar_binding::name, command_form ? 0u : heap_text8(ctx, "count"));
    gcall<entry::widget_cvar_binding_resolve>(ctx, b);
    heap_string_set(ctx, e + condition_entry::operand, heap_text8(ctx, "5"));
    if (command_form) heap_string_set(ctx, e + condition_entry::command + ui_command::command, heap_text8(ctx, "report"));
    set(e, condition_entry::compare_op, 2u);  // less
}
}  // namespace ui_console_bench
