// The stencil state cache: what each setter writes, step by step, with the test off and on.
#include "tests/render/render_fixture.h"

namespace render_stencil_test {
namespace {

using namespace render_test;

namespace {
// Guest address of the display list that each step reopens and reads back.
constexpr u32 LIST = 0x09000000u;
// GE codes in the image's tables: operation n -> n + 1 (wrapping at 6), function n -> 7 - n.
u32 op_code(u32 n) { return (n + 1) % 6; }
// Gives 6 for function 1 and 4 for function 3.
u32 func_code(u32 n) { return 7 - n; }

struct Step {
    const char* what;
    // A plain function pointer: steps can't capture locals, so state passes from one to the next
    // through guest memory.
    void (*call)(CpuContext&);
    std::vector<GeWord> words;
};
}  // namespace

class StencilTest : public RenderFixture {
protected:
    // The setters look up their GE codes in guest memory, so both tables are filled, once the base
    // fixture is set up and before a test runs.
    void SetUp() override {
        RenderFixture::SetUp();
        for (u32 n = 0; n < 6; ++n) put_word(entry::stencil_op_codes + 4 * n, op_code(n));
        for (u32 n = 0; n < 8; ++n) put_word(entry::stencil_func_codes + 4 * n, func_code(n));
    }
    // Only the list is fresh for each step. The cached state and the pending changes carry over,
    // so the order of the steps is part of the test.
    void run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            open_list(LIST);
            s.call(ctx);
            EXPECT_EQ(written(LIST), s.words);
        }
    }
};

// While the test is off, setters store their values and mark them as pending; switching it on
// sends what is pending before the enable word. The first switch-on sends operation 0, 0, 2 as
// 0x030101 and no function, since none was set. Arguments are cut to their low bytes before they
// are compared, so 0x1FE and 0xFE are the same reference.
TEST_F(StencilTest, ChangesWaitWhileTheTestIsOff) {
    const GeWord enable = ge_decode(enable_word(ge_state::STENCIL_TEST));
    const GeWord disable = ge_decode(disable_word(ge_state::STENCIL_TEST));
    run({
        {"operation while off", [](CpuContext& c) { gcall<entry::gfx_set_stencil_op>(c, 0u, 0u, 2u); }, {}},
        {"switch on: operation, then enable",
         [](CpuContext& c) { gcall<entry::gfx_set_stencil_test>(c, 1u); },
         {gw(0xDD, op_code(2) << 16 | op_code(0) << 8 | op_code(0)), enable}},
        {"on again", [](CpuContext& c) { gcall<entry::gfx_set_stencil_test>(c, 0x101u); }, {}},
        {"function while on", [](CpuContext& c) { gcall<entry::gfx_set_stencil_func>(c, 1u, 0x1FEu, 0xFFu); },
         {gw(0xDC, 0xFF << 16 | 0xFE << 8 | func_code(1))}},
        {"same function, reference given in a wider word",
         [](CpuContext& c) { gcall<entry::gfx_set_stencil_func>(c, 1u, 0xFEu, 0x3FFu); }, {}},
        {"same operation", [](CpuContext& c) { gcall<entry::gfx_set_stencil_op>(c, 0u, 0u, 2u); }, {}},
        {"off", [](CpuContext& c) { gcall<entry::gfx_set_stencil_test>(c, 0x100u); }, {disable}},
        {"off again", [](CpuContext& c) { gcall<entry::gfx_set_stencil_test>(c, 0u); }, {}},
        {"function and operation while off",
         [](CpuContext& c) {
             // Both changes wait for the next switch-on, which sends function 3 as 0x020104, then
             // operation 1, 2, 3 as 0x040302.
             gcall<entry::gfx_set_stencil_func>(c, 3u, 1u, 2u);
             gcall<entry::gfx_set_stencil_op>(c, 1u, 2u, 3u);
         },
         {}},
        {"switch on: function, operation, enable",
         [](CpuContext& c) { gcall<entry::gfx_set_stencil_test>(c, 1u); },
         {gw(0xDC, 2 << 16 | 1 << 8 | func_code(3)), gw(0xDD, op_code(3) << 16 | op_code(2) << 8 | op_code(1)), enable}},
        {"nothing pending: flushes write nothing",
         [](CpuContext& c) {
             // Switching on has already sent both changes, so a direct flush finds nothing left.
             gcall<entry::gfx_flush_stencil_func>(c);
             gcall<entry::gfx_flush_stencil_op>(c);
         },
         {}},
    });
}

TEST_F(StencilTest, ClearValueIsCachedByItsLowByte) {
    entry::clear_stencil_value.set(0);
    // 0x312 is kept as 0x12.
    gcall<entry::gfx_set_clear_stencil>(ctx, 0x312u);
    EXPECT_EQ(entry::clear_stencil_value.get(), 0x12u);
    // 0x100 has low byte 0, so it must replace 0x12 with 0.
    gcall<entry::gfx_set_clear_stencil>(ctx, 0x100u);
    EXPECT_EQ(entry::clear_stencil_value.get(), 0u);
}

}  // namespace
}  // namespace render_stencil_test
