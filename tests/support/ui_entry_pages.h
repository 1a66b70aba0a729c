// UI entries and pages for the tests of code that makes a player's entry current and then closes
// or opens pages in it. The entries are built as the glue builds its one (an array of records,
// each through the entry constructor), as many as a test's players; the pages are of a test class
// whose preparation and bounds setter do nothing, whose bounds getter is the base widget's and
// whose entry getter answers the entry the test put the page in. Each page is registered under its
// entry's own form of its key, as the layout loader registers a page for that entry. The tests
// read what the real closing and opening did from the real event queue (ui_probe::events).
#pragma once
#include <map>
#include <string>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/ui/objects/ui_probe.h"

namespace ui_entry_pages {
constexpr u32 TABLE = 0x093DE000u;       // the test's page class, in a test area
constexpr u32 ENTRY_OF = 0x093DEF00u;    // its entry getter

struct Page {
    u32 object, index;
    bool open;
    u32 id;  // the key it is registered under, as the pages' closing looks pages up by id
};
inline std::map<u32, u32>& entry_of() {
    static std::map<u32, u32> m;
    return m;
}
inline void entry_getter(CpuContext& c, u32) { c.v0() = entry_of()[c.a0()]; }

// `n` entries, the first current, the event queue started, and the page class with its routines
// registered through the test's `reg` (its register_double).
template <typename Register>
void start(CpuContext& ctx, u32 n, Register&& reg) {
    entry_of().clear();
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, n * ui_entry::size + 4u);
    wr32(block, n);  // the element count before the array, as an array new leaves it
    for (u32 i = 0; i < n; ++i) gcall<entry::ui_entry_construct>(ctx, block + 4u + i * ui_entry::size);
    entry::ui_entries.set(block + 4u);
    entry::ui_entry_count.set(n);
    entry::ui_entry_index.set(0);
    entry::ui_entries_exist.set(1);
    format_tables::put();
    ui_open_probe::install(reg);
    image_table_put(TABLE + widget::prepare_open.bytes, {ui_open_probe::NOTHING});
    image_table_put(TABLE + ui_object::get_bounds.bytes, {guest_entry_address(entry::widget_bounds_ptr)});
    image_table_put(TABLE + ui_object::set_bounds.bytes, {ui_open_probe::NOTHING});
    image_table_put(TABLE + ui_open_probe::ENTRY_SLOT, {ENTRY_OF});
    reg(ENTRY_OF, entry_getter);
    ui_probe::start_queue(ctx);
}

// A page of `key` in entry `in`, open and shown there, or closed and hidden; its id is the key it
// is registered under. The current entry stays as it was.
inline Page page(CpuContext& ctx, u32 in, u32 key, bool open = true) {
    const u32 before = entry::ui_entry_index.get();
    gcall<entry::ui_current_entry_set>(ctx, in);
    const u32 index = entry::ui_object_count.get();
    const u32 id = gcall<entry::ui_entry_key>(ctx, key);
    const u32 o = ui_probe::object(ctx, id, id, open ? ui_object::OPEN : ui_object::CLOSED);
    set(o, widget::vtable, TABLE);
    if (!open) wr8(entry::ui_object_flags + index, 0);
    entry::ui_entry_index.set(before);
    entry_of()[o] = in;
    return {o, index, open, id};
}

// The page back as it was put in: open and shown, as after its opening ran its course, or closed
// and hidden, as after its closing did.
inline void restore(const Page& p) {
    set(p.object, ui_object::ui_state, p.open ? ui_object::OPEN : ui_object::CLOSED);
    wr8(entry::ui_object_flags + p.index, p.open ? ui_objects::UOF_VISIBLE : u8{0});
}
// The events queued since the last call, as "opened NAME" / "closed NAME", each page named by
// `names` (by the page's id; an id it does not name keeps its number).
inline std::vector<std::string> events(CpuContext& ctx, const std::map<u32, std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& e : ui_probe::events(ctx)) {
        const size_t space = e.find(' ');
        const u32 id = (u32)std::stoll(e.substr(space + 1));  // the events give ids signed
        const auto n = names.find(id);
        out.push_back(n == names.end() ? e : e.substr(0, space + 1) + n->second);
    }
    return out;
}
}  // namespace ui_entry_pages
