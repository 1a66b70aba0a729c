// The start-up over an image of a real module's size: over 3 MB of compiled code of a game's shapes
// (tests/support/big_image.py), built by clang and by GCC when the tests are built, laid out from
// relative 0 as a module linked from 0, with the image rules' registrations
// (tests/toolkit/image_rules/registrations.c) in the middle of its code. Every row whose rule finds
// it at a registration gets the answer the small image of those registrations gives.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/entry.h"
#include "game/toolkit/image_globals.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/image_texts.h"
#include "game/toolkit/toolkit.h"
#include "game/platform/runtime_link.h"
#include "runtime/core/loader.h"
#include "tests/support/big_image.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/test_paths.h"

#define IMAGE_RULES_VALUES_ONLY
#include "tests/toolkit/image_rules/registrations.c"

namespace toolkit_big_image_test {
namespace {
#include "tests/toolkit/image_rules/image_rules_bytes.inc"

// The descriptors registrations.c defines, by name, with their address in the small image.
struct Descriptor {
    const char* name;
    u32 small_at;
};
#define REG_DESC(name, id) {"desc_" #name, registrations_clang_at_desc_##name},
const Descriptor DESCRIPTORS[] = {REG_CLASSES_A(REG_DESC) REG_CLASSES_B(REG_DESC){"desc_side_object", registrations_clang_at_desc_side_object},
                                  {"desc_carried_object_home", registrations_clang_at_desc_carried_object_home}};
#undef REG_DESC

// The rows whose every clause is a registration (`handed type_id_register3` or `4`).
std::vector<const ImageGlobalRule*> registration_rows() {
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

// What the start-up answered for a row: the descriptor's name it found the row at, or the reason.
struct Answer {
    std::string descriptor, why;
    bool operator==(const Answer&) const = default;
};
void PrintTo(const Answer& a, std::ostream* os) { *os << (a.why.empty() ? a.descriptor : "unknown: " + a.why); }

class BigImageStartUp : public GuestFixture {
protected:
    TempDir dir;

    int load(EbootBuilder& b) {
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        return load_eboot(path.c_str());
    }
    // Each row's answer after the real start-up, its place named by `name_of`.
    template <typename NameOf>
    std::vector<Answer> answers(const std::vector<const ImageGlobalRule*>& rows, NameOf name_of) {
        game_image_loaded();
        std::vector<Answer> out;
        for (const ImageGlobalRule* g : rows) {
            const char* why = image_data_reason(g->index);
            out.push_back(why ? Answer{"", why} : Answer{name_of(guest_global_addresses[g->index]), ""});
        }
        return out;
    }
};

TEST_F(BigImageStartUp, EveryRegisteredDescriptorIsFoundAsInTheSmallImageOnBothCompilersCode) {
    const std::vector<const ImageGlobalRule*> rows = registration_rows();
    ASSERT_FALSE(rows.empty());

    // The small image: the registrations alone, linked at their own addresses.
    EbootBuilder small;
    small.gp = registrations_clang_gp;
    const struct {
        const char* name;
        u32 at;
        const u32* words;
        u32 count;
    } parts[] = {{".text", registrations_clang_text_at, registrations_clang_text, registrations_clang_text_words},
                 {".rodata", registrations_clang_rodata_at, registrations_clang_rodata, registrations_clang_rodata_words},
                 {".sdata", registrations_clang_sdata_at, registrations_clang_sdata, registrations_clang_sdata_words}};
    for (const auto& p : parts) {
        if (!p.count) continue;
        std::vector<u8> bytes(4u * p.count);
        std::memcpy(bytes.data(), p.words, bytes.size());
        small.add_segment(p.at - IMAGE_BASE, std::move(bytes));
        small.sections.push_back({p.name, p.at - IMAGE_BASE, 4u * p.count});
    }
    ASSERT_EQ(load(small), 0) << load_eboot_problem();
    const std::vector<Answer> expected = answers(rows, [](u32 at) {
        for (const Descriptor& d : DESCRIPTORS)
            if (d.small_at == at) return std::string(d.name);
        return image_hex(at);
    });
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(expected[i].why, "") << rows[i]->name;

    for (const char* compiler : {"clang", "gcc"}) {
        SCOPED_TRACE(compiler);
        SetUp();
        EbootBuilder big;
        BigImage image;
        std::string why;
        ASSERT_TRUE(big_image_add(std::string(ondrel_gen_dir) + "/big_image", compiler, big, image, why)) << why;
        ASSERT_EQ(image.text_at, IMAGE_BASE);
        ASSERT_GE(image.text_size, 3u << 20);
        ASSERT_EQ(load(big), 0) << load_eboot_problem();
        const std::vector<Answer> got = answers(rows, [&](u32 at) {
            for (const Descriptor& d : DESCRIPTORS)
                if (image.at(d.name) == at) return std::string(d.name);
            return image_hex(at);
        });
        ASSERT_EQ(got.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(got[i], expected[i]) << rows[i]->name;
    }
}
}  // namespace
}  // namespace toolkit_big_image_test
