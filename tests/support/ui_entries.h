// Several UI entries, as the UI core (not built yet) makes them for split-screen play: one array
// from the game heap with its count word in front, each entry built by the real entry
// construction, the first current. The real teardown (ui_entries_destroy) takes it apart.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"

namespace ui_entries_test {
inline u32 make(CpuContext& ctx, u32 count) {
    gcall<entry::ui_entries_destroy>(ctx);
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 4u + count * ui_entry::size);
    wr32(block, count);
    const u32 first = block + 4u;
    for (u32 i = 0; i < count; ++i) gcall<entry::ui_entry_construct>(ctx, first + i * ui_entry::size);
    entry::ui_entries.set(first);
    entry::ui_entry_count.set(count);
    entry::ui_entry_index.set(0);
    entry::ui_entries_exist.set(1);
    return first;
}
inline u32 at(u32 i) { return entry::ui_entries.get() + i * ui_entry::size; }
}  // namespace ui_entries_test
