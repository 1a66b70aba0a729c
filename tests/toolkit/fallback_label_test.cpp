// A region of ours that gives way to the image's own code, entered at a mid-body label: the
// real start-up step puts the interpreter at the region's entry and a label slot at its label, so
// the image's own jump to the label goes on inside the running routine, and a call from our code
// straight to the label (which would start the routine in its middle) is a fatal.
#include <gtest/gtest.h>
#include <algorithm>
#include <iterator>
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
constexpr u32 V0 = 2, SP = 29, RA = 31;
constexpr u32 addiu(u32 t, u32 s, i32 imm) { return (0x09u << 26) | (s << 21) | (t << 16) | ((u32)imm & 0xFFFFu); }
constexpr u32 j(u32 target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFFu); }
constexpr u32 jal(u32 target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFFu); }
constexpr u32 sw(u32 t, i32 off, u32 base) { return (0x2Bu << 26) | (base << 21) | (t << 16) | ((u32)off & 0xFFFFu); }
constexpr u32 lw(u32 t, i32 off, u32 base) { return (0x23u << 26) | (base << 21) | (t << 16) | ((u32)off & 0xFFFFu); }
constexpr u32 jr(u32 s) { return (s << 21) | 0x08u; }

class FallbackLabel : public GuestFixture {
protected:
    TempDir dir;
};

// flyer_companion_node_query reaches what no rule finds (a placeholder it calls), and is a region
// with one label. Its image code here calls, on every way from its entry, the two routines of the
// session settings our code reaches from it at their entries (which keep ours for computed
// calls), as the start-up confirms before the routine gives way, then jumps to the label, which
// returns. A probe of image code after it jumps to the label as well: the jump goes on inside the
// probe's activation.
TEST_F(FallbackLabel, ARegionsLabelTakesJumpsOfTheImageAndRefusesCallsFromOurs) {
    const u32 at = entry::flyer_companion_node_query.addr, label = static_cast<u32>(flyer_companion_node_query_label::at_08A4F438);
    ASSERT_EQ(label - at, 48u);  // twelve words in
    const u32 probe = label + 8u;
    const std::vector<u32> words = {addiu(SP, SP, -8), sw(RA, 4, SP), jal(entry::type8009_create.addr), 0u,
                                    jal(entry::session_side_flag.addr), 0u, lw(RA, 4, SP), j(label), addiu(SP, SP, 8),
                                    0u, 0u, 0u,  // never reached: the jump above leaves first
                                    jr(RA), addiu(V0, V0, 7),  // the label
                                    j(label), addiu(V0, 0, 5)};  // the probe
    EbootBuilder b;
    b.add_segment(at - IMAGE_BASE, std::vector<u8>(4u * words.size(), 0));
    b.sections.push_back(EbootBuilder::Section{".text", at - IMAGE_BASE, 4u * (u32)words.size()});
    const std::string path = dir.file("EBOOT.BIN");
    b.write(path);
    ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
    image_table_put(at, words.data(), (u32)words.size());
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
