// The console's line ring as its start-up makes it (with the formatter's tables), and the lines
// the console wrote since the last look, for the tests of commands that print.
#pragma once
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/libcxx/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"

namespace console_lines {
inline void open(CpuContext& ctx) {
    format_tables::put();
    const u32 table = gcall<entry::cxx_operator_new>(ctx, 4 * CONSOLE_RING_LINES);
    for (u32 i = 0; i < CONSOLE_RING_LINES; ++i) wr32(table + 4 * i, gcall<entry::cxx_operator_new>(ctx, 2 * CONSOLE_RING_UNITS));
    entry::console_line_table.set(table);
}
// The lines written since the last call, oldest first; the ring is emptied.
inline std::vector<std::string> take() {
    std::vector<std::string> out;
    for (i32 i = 0; i < entry::console_line_count.get(); ++i) {
        const u32 line = rd32(entry::console_line_table.get() + 4 * ((u32)(entry::console_line_oldest.get() + i) % CONSOLE_RING_LINES));
        std::string text;
        for (u32 u = 0; u < CONSOLE_RING_UNITS && rd16(line + 2 * u) != 0; ++u) text.push_back((char)rd16(line + 2 * u));
        out.push_back(text);
    }
    entry::console_line_count.set(0);
    return out;
}
}  // namespace console_lines
