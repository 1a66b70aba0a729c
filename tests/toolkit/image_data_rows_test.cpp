// Rows of the image's own data found by their rules in the real start-up: an image holding the
// body rebuild and the two constructors (clang's and GCC's output at the entries the image has
// them, tests/toolkit/image_data_rows/; the test runs on each) tells where it keeps the simulation's
// default velocity and
// rotation and two class tables; reading the rows then reads the image's bytes there. Without the image
// the same rows stop with their named fatal.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/platform/runtime_link.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/image_texts.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/loader.h"
#include "tests/support/build_sections.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace toolkit_image_data_rows_test {
namespace {
namespace clang_build {
#include "tests/toolkit/image_data_rows/constructors_bytes.inc"
}  // namespace clang_build
namespace gcc_build {
#include "tests/toolkit/image_data_rows/constructors_gcc_bytes.inc"
}  // namespace gcc_build

using Part = BuildSection;
// One compiler's build: its parts (GCC's small data among them), the module's small-data base and
// where the four rows' data lie.
struct Build {
    const char* compiler;  // the instance's name
    std::vector<Part> parts;
    u32 gp;
    u32 velocity, rotation, item_table, pickup_table;
};
#define DATA_ROWS_PARTS(ns)                                                                                  \
    Part{".text", ns::pickup_text_at, ns::pickup_text, (u32)std::size(ns::pickup_text)},                     \
        Part{".text.item", ns::item_text_at, ns::item_text, (u32)std::size(ns::item_text)},                  \
        Part{".text.rebuild", ns::rebuild_text_at, ns::rebuild_text, (u32)std::size(ns::rebuild_text)},      \
        Part{".rodata", ns::rows_at, ns::rows, (u32)std::size(ns::rows)}
#define DATA_ROWS_PLACES(ns) \
    ns::image_gp, ns::default_velocity_of_image, ns::default_rotation_of_image, ns::item_sim_table_of_image, ns::pickup_sim_table_of_image
const Build CLANG{"Clang", {DATA_ROWS_PARTS(clang_build)}, DATA_ROWS_PLACES(clang_build)};
const Build GCC{"Gcc",
                {DATA_ROWS_PARTS(gcc_build), Part{".sdata", gcc_build::sdata_at, gcc_build::sdata, (u32)std::size(gcc_build::sdata)}},
                DATA_ROWS_PLACES(gcc_build)};
#undef DATA_ROWS_PLACES
#undef DATA_ROWS_PARTS

class ImageDataRows : public GuestFixture, public ::testing::WithParamInterface<const Build*> {
protected:
    TempDir dir;
    const Build& B = *GetParam();

    // The image's layout loaded (a segment and a section for each part), then its bytes put in.
    void load_image() {
        ASSERT_EQ(load_build_sections(dir.file("EBOOT.BIN"), B.gp, B.parts), 0) << load_eboot_problem();
    }
};

float f32_at(u32 addr) {
    const u32 w = rd32(addr);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

TEST_P(ImageDataRows, TheStartUpFindsTheRowsTheImagesCodeHandsOnAndTheirBytesAreTheImages) {
    const std::string tail = " is used, but where the game image keeps it is not known";
    // Before an image ran the rules, nothing is known of them.
    for (const ImageData* d : {&entry::sim_default_vector, &entry::item_sim_ctable}) EXPECT_FALSE(d->known());
    EXPECT_EQ(fatal_message_of([] { (void)rd32(u32{entry::sim_default_vector}); }).rfind("image data: sim_default_vector" + tail, 0), 0u);

    ASSERT_NO_FATAL_FAILURE(load_image());
    log_capture_start();
    game_image_loaded();
    const struct {
        const ImageData& row;
        std::string line;
        u32 at;
    } cases[] = {
        {entry::sim_default_vector,
         "image: data sim_default_vector = " + image_hex(B.velocity) + " (arg replicated_sim_body_rebuild simbody_set_velocity 1 a1", B.velocity},
        {entry::sim_default_rotation,
         "image: data sim_default_rotation = " + image_hex(B.rotation) + " (arg replicated_sim_body_rebuild simbody_set_rotation 1 a1", B.rotation},
        {entry::item_sim_ctable, "image: data item_sim_ctable = " + image_hex(B.item_table) + " (arg item_ctor sim_object_ctor 1 a1", B.item_table},
        {entry::pickup_sim_ctable, "image: data pickup_sim_ctable = " + image_hex(B.pickup_table) + " (arg pickup_ctor sim_object_ctor 1 a1",
         B.pickup_table},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(log_contains(c.line));
        EXPECT_TRUE(c.row.known());
        EXPECT_EQ(u32{c.row}, c.at);
    }
    log_capture_clear();
    // The image's bytes, read where our code reads them.
    EXPECT_EQ(f32_at(entry::sim_default_vector + 4), -1.5f);
    EXPECT_EQ(f32_at(entry::sim_default_vector + 8), 4.0f);
    EXPECT_EQ(f32_at(entry::sim_default_rotation + 16), 0.5f);
    EXPECT_EQ(rd32(entry::item_sim_ctable + 4), 0x08AB0002u);
    EXPECT_EQ(rd32(u32{entry::pickup_sim_ctable}), 0x08AA0001u);

    // Fresh memory forgets what this image told: the rows are unknown again.
    SetUp();
    EXPECT_FALSE(entry::sim_default_rotation.known());
    EXPECT_EQ(fatal_message_of([] { (void)rd32(u32{entry::sim_default_rotation}); }).rfind("image data: sim_default_rotation" + tail, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Compilers, ImageDataRows, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Build*>& p) { return std::string(p.param->compiler); });
}  // namespace
}  // namespace toolkit_image_data_rows_test
