// The hub's console texts stand in for the image's: the three tables of the 35 items (UTF-16
// names "Hub.Item1" ... "Hub.Item35", 8-bit usage and help texts) and the floats' upper bound,
// and, for a registration while a hub exists, the query commands' prefix, formats, names and
// texts and the names (and the share's bounds) of the phases' variables. The wide formatter's
// tables the query names are joined with are put in place too.
#pragma once
#include <string>

#include "game/teams/hub/entries.h"
#include "game/teams/phases/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"

namespace hub_console_test {
constexpr u32 TEXTS = 0x09E90000u;
constexpr u32 ITEMS = 35, QUERIES = 14;
constexpr float FLOAT_TOP = 10.0f;

inline u32 text_at(u32 slot) { return TEXTS + 0x40 * slot; }
inline std::u16string item_name(u32 item) {  // item from 1, as the registration lists them
    const std::string n = "Hub.Item" + std::to_string(item);
    return std::u16string(n.begin(), n.end());
}

inline void hub_console_texts_put() {
    u32 slot = 0;
    u32 names[ITEMS], usages[ITEMS], helps[ITEMS];
    for (u32 i = 0; i < ITEMS; ++i) {
        names[i] = text_at(slot++);
        image_text_put(names[i], item_name(i + 1));
        usages[i] = text_at(slot++);
        image_text_put(usages[i], "usage of item " + std::to_string(i + 1));
        helps[i] = text_at(slot++);
        image_text_put(helps[i], "help of item " + std::to_string(i + 1));
    }
    const u32 tables = text_at(slot);
    slot += 3 * ITEMS * 4 / 0x40 + 1;
    image_table_put(tables, names, ITEMS);
    image_table_put(tables + 4 * ITEMS, usages, ITEMS);
    image_table_put(tables + 8 * ITEMS, helps, ITEMS);
    entry::hub_console_names.set(tables);
    entry::hub_console_usages.set(tables + 4 * ITEMS);
    entry::hub_console_helps.set(tables + 8 * ITEMS);
    entry::hub_console_float_bound.set(FLOAT_TOP);

    format_tables::put_wide();
    u32 queries[QUERIES];
    for (u32 i = 0; i < QUERIES; ++i) {
        queries[i] = text_at(slot++);
        const std::string n = "Query" + std::to_string(i + 1);
        image_text_put(queries[i], std::u16string(n.begin(), n.end()));
    }
    const u32 query_table = text_at(slot++);
    image_table_put(query_table, queries, QUERIES);
    const auto wide = [&](const std::u16string& s) {
        const u32 at = text_at(slot++);
        image_text_put(at, s);
        return at;
    };
    entry::hub_query_names.set(query_table);
    entry::hub_query_usages.set(0);  // no usage texts
    entry::hub_query_prefix.set(wide(u"Hub."));
    entry::hub_query_name_format.set(wide(u"%s%s"));
    entry::hub_query_page_format.set(wide(u"%sPage"));
    entry::hub_query_fixed_text.set(wide(u"fixed"));
    entry::hub_query_fallback_text.set(wide(u"nothing to say"));
    entry::income_var_total_name.set(wide(u"Income.Total"));
    entry::income_var_location_name.set(wide(u"Income.Locations"));
    entry::income_var_group_name.set(wide(u"Income.Groups"));
    entry::income_var_asset_name.set(wide(u"Income.Assets"));
    entry::auto_battle_share_name.set(wide(u"Battle.Share"));
    entry::auto_battle_share_min.set(0.0f);
    entry::auto_battle_share_max.set(1.0f);
    entry::move_result_acting_name.set(wide(u"Result.Acting"));
    entry::move_result_other_name.set(wide(u"Result.Other"));
    entry::move_result_third_name.set(wide(u"Result.Third"));
}
}  // namespace hub_console_test
