// What a test widget's name-listing slot does: one heap node {next, -, name} per name, linked
// from the list's first word in order.
#pragma once
#include <vector>
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace hud_test {
inline void list_widget_names(CpuContext& c, u32 list, const std::vector<u32>& names) {
    u32 prev = 0;
    for (const u32 name : names) {
        const u32 node = gcall<entry::cxx_operator_new>(c, 12u);
        wr32(node, 0u);
        wr32(node + 8, name);
        wr32(prev == 0 ? list : prev, node);
        prev = node;
    }
}
}  // namespace hud_test
