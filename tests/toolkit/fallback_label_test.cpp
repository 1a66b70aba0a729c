// A region of ours that gives way to the image's own code, entered at a mid-body label: the
// real start-up step puts the interpreter at the region's entry and a label slot at its label, so
// the image's own jump to the label goes on inside the running routine, and a call from our code
// straight to the label (which would start the routine in its middle) is a fatal. The image's
// code is tests/toolkit/fallback/region.c as clang and GCC built it.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/starfighter/entries.h"
#include "game/sides/objects/entries.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/call.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace toolkit_fallback_label_test {
namespace {
namespace clang_build {
#include "tests/toolkit/fallback/region_bytes.inc"
}
namespace gcc_build {
#include "tests/toolkit/fallback/region_gcc_bytes.inc"
}
struct Code {
    u32 at;
    const u32* words;
    u32 count;
};
#define CODE(ns, name) Code{ns::name##_at, ns::name##_words, ns::name##_count}
// Each build's entry, label and probe.
const Code REGION[2][3] = {{CODE(clang_build, flyer_region_entry), CODE(clang_build, flyer_region_label), CODE(clang_build, flyer_region_probe)},
                           {CODE(gcc_build, flyer_region_entry), CODE(gcc_build, flyer_region_label), CODE(gcc_build, flyer_region_probe)}};
#undef CODE

class FallbackLabel : public GuestFixture, public ::testing::WithParamInterface<int> {
protected:
    TempDir dir;
};
INSTANTIATE_TEST_SUITE_P(Compilers, FallbackLabel, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(i.param == 0 ? "Clang" : "Gcc"); });

// flyer_companion_node_query reaches what no rule finds (a placeholder it calls), and is a region
// with one label. Its image code here calls, on every way from its entry, the two routines of the
// session settings our code reaches from it at their entries (which keep ours for computed
// calls), as the start-up confirms before the routine gives way, then goes on at the label (GCC
// jumps there; clang, which makes no call in tail position a jump here, calls it), which returns.
// A probe of image code after it reaches the label with 5 as well: the label's code runs inside
// the probe's activation.
TEST_P(FallbackLabel, ARegionsLabelTakesJumpsOfTheImageAndRefusesCallsFromOurs) {
    const Code& entry_code = REGION[GetParam()][0];
    const Code& label_code = REGION[GetParam()][1];
    const Code& probe_code = REGION[GetParam()][2];
    const u32 at = entry::flyer_companion_node_query.addr, label = static_cast<u32>(flyer_companion_node_query_label::at_08A4F438);
    ASSERT_EQ(entry_code.at, at);
    ASSERT_EQ(label_code.at, label);  // twelve words in
    ASSERT_LE(entry_code.at + 4u * entry_code.count, label);
    const u32 probe = probe_code.at, end = probe + 4u * probe_code.count;
    EbootBuilder b;
    b.add_segment(at - IMAGE_BASE, std::vector<u8>(end - at, 0));
    b.sections.push_back(EbootBuilder::Section{".text", at - IMAGE_BASE, end - at});
    const std::string path = dir.file("EBOOT.BIN");
    b.write(path);
    ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
    for (const Code* c : {&entry_code, &label_code, &probe_code}) image_table_put(c->at, c->words, c->count);
    image_code_prepare();
    log_capture_start();
    game_image_loaded();

    ASSERT_TRUE(dispatch_overridden(at));
    EXPECT_TRUE(log_contains("image: from-image flyer_companion_node_query = 0x08A4F408 ("));
    EXPECT_EQ(dispatch_lookup(at), &image_code_run);
    EXPECT_EQ(dispatch_lookup(label), &image_code_label);
    ctx.gp() = loaded_image_gp();
    ctx.ra() = GUEST_RETURN_ADDR;
    ASSERT_EQ(dispatch_lookup(probe), nullptr);
    call_addr(ctx, probe);
    EXPECT_EQ(ctx.v0(), 12u);
    EXPECT_EQ(fatal_message_of([&] { call_addr(ctx, label); }),
              "image code: 08A4F438 is a label inside a routine of the image, entered from host code (ra 08000000)");
}
}  // namespace
}  // namespace toolkit_fallback_label_test
