/*
 * Reads the text listing for one compiler line by line and moves what it names into the builder
 * and the BigImage: the gp, the symbols, and sections whose bytes come from .bin files beside the
 * listing. Listing addresses are absolute, while the builder takes them relative to IMAGE_BASE. A
 * failure partway leaves the sections already read in the builder.
 */
#include "tests/support/big_image.h"
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "tests/support/eboot_builder.h"

bool big_image_add(const std::string& dir, const char* compiler, EbootBuilder& b, BigImage& image, std::string& why) {
    const std::string stem = dir + "/big_image_" + compiler;
    std::ifstream list(stem + ".txt");
    if (!list) {
        why = stem + ".txt is missing (the build makes it with the tests)";
        return false;
    }
    image = BigImage{};
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream in(line);
        std::string kind, name;
        u32 at = 0, size = 0;
        in >> kind;
        if (kind == "gp") {
            in >> std::hex >> image.gp;
        } else if (kind == "sym") {
            in >> name >> std::hex >> at;
            image.symbols[name] = at;
        } else if (kind == "section") {
            in >> name >> std::hex >> at >> std::dec >> size;
            std::vector<u8> bytes = read_file_bytes(stem + name + ".bin");
            // Also catches a line whose numbers did not parse; an address below IMAGE_BASE would
            // wrap in the unsigned subtraction below.
            if (!in || at < IMAGE_BASE || bytes.size() != size) {
                why = stem + name + ".bin does not match its line: " + line;
                return false;
            }
            if (name == ".text") image.text_at = at, image.text_size = size;
            b.add_segment(at - IMAGE_BASE, std::move(bytes));
            b.sections.push_back(EbootBuilder::Section{name, at - IMAGE_BASE, size});
        }
    }
    b.gp = image.gp;
    if (image.text_size == 0) {
        why = stem + ".txt names no .text";
        return false;
    }
    return true;
}
