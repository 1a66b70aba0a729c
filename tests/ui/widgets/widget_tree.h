// A child array given to a widget as the layout loader leaves it: capacity and count the number
// of children, each child's parent the widget.
#pragma once
#include <vector>
#include "game/libcxx/entries.h"
#include "game/ui/widgets/widget_anim.h"

inline void give_widget_children(CpuContext& ctx, u32 w, const std::vector<u32>& kids) {
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4u * (u32)kids.size());
    for (u32 i = 0; i < kids.size(); ++i) {
        wr32(arr + 4 * i, kids[i]);
        set(kids[i], widget::parent, w);
    }
    set(w, widget::children, arr);
    set(w, widget::child_count, (u16)kids.size());
    set(w, widget::child_capacity, (u16)kids.size());
}
