// The surface marks' words of the image as tests put them in place: the marks' resource path in
// two parts and the marks texture's name (texts at `texts`, `texts` + 0x40 and `texts` + 0x80),
// and the table of mark definitions at `defs`, each a kind and nine words, closed by a zero word.
#pragma once
#include <vector>
#include "game/effects/impacts/entries.h"
#include "tests/support/image_table.h"

namespace surface_marks_image {
inline void put(u32 texts, u32 defs, const std::vector<u32>& definitions) {
    image_text_put(texts, "data/marks");
    image_text_put(texts + 0x40, ".rs");
    image_text_put(texts + 0x80, "fx/marks.tga");
    entry::surface_mark_path_prefix.set(texts);
    entry::surface_mark_path_suffix.set(texts + 0x40);
    entry::surface_mark_texture_name.set(texts + 0x80);
    entry::surface_mark_defs.set(defs);
    std::vector<u32> words = definitions;
    words.push_back(0);
    image_table_put(defs, words.data(), (u32)words.size());
}
}  // namespace surface_marks_image
