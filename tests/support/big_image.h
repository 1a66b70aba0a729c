// The test image of a real module's size (tests/support/big_image.py, built by the build for each
// compiler into the build's gen/big_image/): its sections as an EBOOT laid out from relative 0 (its
// code first), and the addresses of its symbols.
#pragma once
#include <map>
#include <string>
#include "runtime/core/types.h"

struct EbootBuilder;

struct BigImage {
    u32 text_at = 0, text_size = 0, gp = 0;
    std::map<std::string, u32> symbols;  // every routine and data object by its name
    // The symbol's address; 0 when the image has none of the name.
    u32 at(const std::string& name) const {
        const auto it = symbols.find(name);
        return it == symbols.end() ? 0u : it->second;
    }
};

// The image `compiler` ("clang" or "gcc") built in `dir`, added to `b` (each section a segment
// holding its bytes, and its named section; the module info's gp): false with `why` when its files
// are missing or malformed.
bool big_image_add(const std::string& dir, const char* compiler, EbootBuilder& b, BigImage& image, std::string& why);
