// Test support: the game's rows of the image's data that registrations place.
#pragma once
#include <cstring>
#include <vector>
#include "game/toolkit/image_globals.h"

// The rows whose every clause is a registration (`handed type_id_register3` or `4`).
inline std::vector<const ImageGlobalRule*> registration_rows() {
    std::vector<const ImageGlobalRule*> rows;
    for (u32 i = image_data_first; i < image_global_rule_count; ++i) {
        const ImageGlobalRule& g = image_global_rules[i];
        bool registered = g.clause_count > 0;
        for (u32 k = 0; k < g.clause_count; ++k)
            registered = registered && g.clauses[k].form == ImageGlobalForm::handed &&
                         std::strncmp(g.clauses[k].callee, "type_id_register", 16) == 0;
        if (registered) rows.push_back(&g);
    }
    return rows;
}
