// The start-up over an image of a real module's size: over 3 MB of compiled code of a game's shapes
// (tests/support/big_image.py), built by clang and by GCC when the tests are built, laid out from
// relative 0 as a module linked from 0, with the image rules' registrations
// (tests/toolkit/image_rules/registrations.c) in the middle of its code. Every row whose rule finds
// it at a registration gets the answer the small image of those registrations gives.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "game/toolkit/entry.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/image_globals.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/image_texts.h"
#include "game/toolkit/toolkit.h"
#include "game/platform/runtime_link.h"
#include "runtime/core/loader.h"
#include "tests/support/big_image.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/registration_rows.h"
#include "tests/support/test_paths.h"

#define IMAGE_RULES_VALUES_ONLY
#include "tests/toolkit/image_rules/registrations.c"
#include "tests/toolkit/image_rules/camera_init.c"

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
        if (p.count) small.add_words_section(p.name, p.at, p.at + 4 * p.count, {{p.at, p.words, p.count}});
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

// A row of an embedded shape's rules: its report line's kind and name, and what the small image
// of clang's code must answer: a value (`value`) or the address of a routine of the image
// (`routine`). `gcc`: GCC's small image answers so too. Where it does not, the entry rules refuse
// GCC's shapes on the small image and the big alike (the handlers' tail calls with no frame), and
// the big image must give the same refusal.
struct Row {
    std::string kind, name, routine;
    float value = 0;
    bool gcc = false;
};
Row constant(const char* name, float value) { return Row{"constant", name, "", value, true}; }
Row entry(const char* name, const char* routine, bool gcc = false) { return Row{"entry", name, routine, 0, gcc}; }

// The start-up's report line of each row ("KIND NAME = ..." or "KIND NAME unknown: ..."), "" when
// it printed none.
std::vector<std::string> start_up_lines(const std::vector<Row>& rows) {
    log_capture_start();
    game_image_loaded();
    const std::vector<std::string> log = log_lines();
    log_capture_clear();
    std::vector<std::string> out;
    for (const Row& r : rows) {
        std::string found;
        for (const std::string& l : log)
            for (const char* after : {" = ", " unknown: "})
                if (l.rfind("image: " + r.kind + " " + r.name + after, 0) == 0) found = l.substr(7);
        out.push_back(found);
    }
    return out;
}

TEST_F(BigImageStartUp, EveryAnswerOfTheCameraAndChunkDispatcherRulesIsTheSmallImagesOnBothCompilersCode) {
    struct Group {
        const char* image;  // the small image's name after the compiler's
        std::vector<Row> rows;
    };
    Group camera{"camera",
                 {constant("camera_unit_zoom", CAM_UNIT_ZOOM), constant("camera_default_distance", CAM_DEFAULT_DISTANCE),
                  constant("camera_default_full_speed", CAM_FULL_SPEED), constant("camera_default_fade_start", CAM_FADE_START),
                  constant("camera_default_fade_end", CAM_FADE_END), constant("camera_default_rate_in", CAM_RATE_IN),
                  entry("camera_update_third_person", "camera_third_person", true),
                  entry("camera_update_first_person", "camera_first_person", true), entry("camera_anchor_point", "camera_anchor", true),
                  entry("camera_arm_point", "camera_arm", true), entry("camera_sweep", "camera_sweep", true),
                  entry("camera_distance_step", "camera_distance", true),
                  entry("camera_read_properties", "camera_read_properties", true),
                  Row{"constant", "camera_eye_back_off", "", 0.375f, true}}};  // read in a routine found above
    // Every `when` rule of the dispatcher: the handler of its own tag ("FOG " is on_FOG_).
    Group chunk{"chunk", {}};
    for (u32 i = 0; i < guest_entry_rule_count; ++i) {
        const GuestEntryRule& r = guest_entry_rules[i];
        if (r.kind != EntryRuleKind::when || std::strcmp(r.sites[0].name, "chunk_dispatch") != 0) continue;
        std::string h = "on_" + std::string(reinterpret_cast<const char*>(&r.word), 4);
        for (char& c : h) c = c == ' ' ? '_' : c;
        chunk.rows.push_back(Row{"entry", r.function, h});
    }
    ASSERT_FALSE(chunk.rows.empty());

    const std::string gen = std::string(ondrel_gen_dir) + "/big_image";
    for (const char* compiler : {"clang", "gcc"}) {
        SCOPED_TRACE(compiler);
        // Each group's small image alone: its answers, each the one its rows expect.
        std::vector<std::vector<std::string>> small;
        for (const Group* g : {&camera, &chunk}) {
            SCOPED_TRACE(g->image);
            SetUp();
            EbootBuilder b;
            BigImage image;
            std::string why;
            ASSERT_TRUE(big_image_add(gen, (std::string(compiler) + "_" + g->image).c_str(), b, image, why)) << why;
            ASSERT_EQ(load(b), 0) << load_eboot_problem();
            small.push_back(start_up_lines(g->rows));
            for (std::size_t i = 0; i < g->rows.size(); ++i) {
                const Row& r = g->rows[i];
                if (!r.gcc && std::strcmp(compiler, "gcc") == 0) continue;
                char want[96];
                if (!r.routine.empty())
                    std::snprintf(want, sizeof want, "%s %s = 0x%08X (", r.kind.c_str(), r.name.c_str(), image.at(r.routine));
                else
                    std::snprintf(want, sizeof want, "%s %s = %.9g (", r.kind.c_str(), r.name.c_str(), (double)r.value);
                EXPECT_EQ(small.back()[i].rfind(want, 0), 0u) << small.back()[i];
            }
        }
        // The big image: every row's line as the small image's.
        SetUp();
        EbootBuilder big;
        BigImage image;
        std::string why;
        ASSERT_TRUE(big_image_add(gen, compiler, big, image, why)) << why;
        ASSERT_GE(image.text_size, 3u << 20);
        ASSERT_EQ(load(big), 0) << load_eboot_problem();
        std::vector<Row> rows = camera.rows;
        rows.insert(rows.end(), chunk.rows.begin(), chunk.rows.end());
        const std::vector<std::string> got = start_up_lines(rows);
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(got[i], i < camera.rows.size() ? small[0][i] : small[1][i - camera.rows.size()]) << rows[i].name;
    }
}
}  // namespace
}  // namespace toolkit_big_image_test
