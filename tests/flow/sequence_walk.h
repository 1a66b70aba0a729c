// What the stage sequence's walk over the registry meets as the image holds it: the format and
// the name text its numbered entries are named by (stood in for), and the three visitors' class
// tables, whose begin and end words (+8, +16) name routines not known here: a test address where
// an empty double answers.
#pragma once
#include <functional>
#include "game/flow/catalogue/entries.h"
#include "game/engine/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"

namespace sequence_walk {
constexpr u32 VISITOR_BEGIN_END = 0x09F00010u;

inline void put(const std::function<void(u32, GuestFn)>& place_double) {
    format_tables::put();
    image_text_put(entry::numbered_name_format, "%s%d_%d");
    image_text_put(entry::sequence_name_text, "level");
    place_double(VISITOR_BEGIN_END, [](CpuContext&, u32) {});
    image_table_put(entry::seq_pick_visitor_vtable + 8, {VISITOR_BEGIN_END, entry::seq_pick_visitor_visit, VISITOR_BEGIN_END});
    image_table_put(entry::seq_find_visitor_vtable + 8, {VISITOR_BEGIN_END, entry::seq_find_visitor_visit, VISITOR_BEGIN_END});
    image_table_put(entry::seq_queue_visitor_vtable + 8, {VISITOR_BEGIN_END, entry::seq_queue_visitor_visit, VISITOR_BEGIN_END});
}
}  // namespace sequence_walk
