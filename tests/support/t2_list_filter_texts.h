// The image's texts that the session list's filter is built from (the key names, the comparison
// operators, the two clause formats and the text joining clauses), put in place for tests of
// code that builds a search through that filter, and the filter text it leaves.
#pragma once
#include <string>
#include <vector>
#include "game/netlayer/online/entries.h"
#include "tests/support/image_table.h"

namespace t2_list_filter {
// `texts` is a free test area of 0x440 bytes that holds the names and operators.
inline void texts_put(u32 texts) {
    const char* const keys[] = {"gamever", "hostname", "map", "type", "ping", "x", "numplayers", "maxplayers"};
    std::vector<u32> names;
    for (u32 i = 0; i < 8; ++i) {
        image_text_put(texts + 32 * i, std::string(keys[i]));
        names.push_back(texts + 32 * i);
    }
    image_table_put(entry::list_key_names, names.data(), (u32)names.size());
    const char* const ops[] = {"=", ">", "<"};
    std::vector<u32> operators;
    for (u32 i = 0; i < 3; ++i) {
        image_text_put(texts + 0x400 + 16 * i, std::string(ops[i]));
        operators.push_back(texts + 0x400 + 16 * i);
    }
    image_table_put(entry::list_operator_texts, operators.data(), (u32)operators.size());
    image_text_put(image_data_stand_in(entry::list_value_clause_format), std::string("%s%s%d"));
    image_text_put(image_data_stand_in(entry::list_compare_clause_format), std::string("%s%s%s"));
    image_text_put(entry::list_clause_join, std::string(" and "));
}

// The filter text as the list service would be handed it.
inline std::string text() {
    std::string s;
    for (u32 at = entry::list_filter_text; rd8(at) != 0 && s.size() < 256; ++at) s += (char)rd8(at);
    return s;
}
}  // namespace t2_list_filter
