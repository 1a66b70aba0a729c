// The model chunk loader's kind table as a test puts it in place: eight words at the table's own
// address in the image, each one of the labels of the loader's handlers. A real run reads the
// words the loaded image holds there (no rule is needed, and nothing of ours writes them); which
// kind number leads to which handler is the image's order, the one the disc's model files are
// written against, and we do not know it. So the test's words are an order of its own, each label
// once as the image's table holds them, deliberately not the labels' address order (a dispatch that
// did not read the table would reach the wrong handler), and a test asks this order for the kind
// of the handler it wants instead of naming a kind number.
#pragma once
#include "game/models/entries.h"
#include "tests/support/image_table.h"

namespace model_kinds {

using L = model_resource_load_label;
inline constexpr L ORDER[8] = {L::at_089339C4, L::at_0893399C, L::at_089339E4, L::at_0893397C,
                               L::at_08933964, L::at_089339D4, L::at_0893398C, L::at_089339AC};

inline void put() {
    u32 words[8];
    for (u32 k = 0; k < 8; ++k) words[k] = (u32)ORDER[k];
    image_table_put(entry::model_kind_table, words, 8);
}

// The kind whose word in the test's table is the handler's label.
inline u32 of(L handler) {
    u32 k = 0;
    while (k < 8 && ORDER[k] != handler) ++k;
    return k;
}

}  // namespace model_kinds
