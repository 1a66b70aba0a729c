// Test support: a build of compiler output given as its sections (each its name, its guest
// address and its words), laid out and loaded as the loader loads a user's image.
#pragma once
#include <span>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/image_table.h"

struct BuildSection {
    const char* name;
    u32 at;
    const u32* words;
    u32 count;
};

// Writes the image to `path`, each section that has words a segment and a named section of its
// own holding zeros in the file, `gp` the module's small-data base, and loads it; then puts each
// section's words in at their places (image_table_put, so the start-up binds what it owns there).
// What load_eboot answers.
inline int load_build_sections(const std::string& path, u32 gp, std::span<const BuildSection> sections) {
    EbootBuilder b;
    b.gp = gp;
    for (const BuildSection& s : sections) {
        if (s.count == 0) continue;
        b.add_segment(s.at - IMAGE_BASE, std::vector<u8>(4u * s.count, 0));
        b.sections.push_back(EbootBuilder::Section{s.name, s.at - IMAGE_BASE, 4u * s.count});
    }
    b.write(path);
    const int rc = load_eboot(path.c_str());
    for (const BuildSection& s : sections)
        if (s.count != 0) image_table_put(s.at, s.words, s.count);
    return rc;
}

// The image with each section's words in the file itself (a segment and a named section each),
// `gp` the module's small-data base, written to `path` and loaded. What load_eboot answers.
inline int load_build_sections_in_file(const std::string& path, u32 gp, std::span<const BuildSection> sections) {
    EbootBuilder b;
    b.gp = gp;
    for (const BuildSection& s : sections) b.add_words_section(s.name, s.at, s.at + 4 * s.count, {{s.at, s.words, s.count}});
    b.write(path);
    return load_eboot(path.c_str());
}
