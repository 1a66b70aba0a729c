// GE registration: the renderer choice starts the rasteriser's worker threads, which live to the
// end of the process; the fixed answers of the small GE functions.
#include <string>
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/modules.h"
#include "runtime/core/vblank.h"
#include "runtime/shell/settings.h"
#include "tests/graphics/ge_fixture.h"

namespace graphics_ge_list_test {
namespace {

namespace {
class GeListTest : public GeFixture {};

u32 call0(CpuContext& ctx, void (*fn)(CpuContext&), u32 a0 = 0, u32 a1 = 0) {
    ctx.r[R_A0] = a0;
    ctx.r[R_A1] = a1;
    fn(ctx);
    return ctx.v0();
}
}  // namespace

TEST_F(GeListTest, FixedAnswersAndRegistration) {
    EXPECT_EQ(call0(ctx, sceGeEdramGetAddr), 0x04000000u);
    EXPECT_EQ(call0(ctx, sceGeEdramGetSize), 0x00200000u);
    EXPECT_EQ(call0(ctx, sceGeEdramSetAddrTranslation, 480), 0x400u);
    EXPECT_EQ(call0(ctx, sceGeContinue), 0u);
    EXPECT_EQ(call0(ctx, sceGeSaveContext, 0x08C00000), 0u);
    EXPECT_EQ(call0(ctx, sceGeRestoreContext, 0x08C00000), 0u);
    // Worker count by renderer and processors.
    struct { bool gpu; int cpus; u32 workers; } cases[] = {
        {true, 8, 0}, {false, 1, 0}, {false, 2, 1}, {false, 4, 3}, {false, 8, 7}, {false, 32, 7}};
    for (const auto& c : cases) EXPECT_EQ(ge_worker_count(c.gpu, c.cpus), c.workers) << c.cpus;
    // Registration with the software renderer chosen in the settings.
    RuntimeSettings software = settings_defaults();
    software.renderer = false;
    const SettingsRestore restore = settings_set_for_test(software, key_bindings());
    log_capture_start();
    hle_reset();
    ge_register();
    EXPECT_FALSE(log_contains("ge: using the GPU renderer"));
    const std::string line =
        "ge: software rasteriser using " + std::to_string(ge_worker_count(false, host_cpu_count()) + 1) + " threads";
    EXPECT_TRUE(log_contains(line));
    // The registered NIDs are the ones the names give.
    const char* names[] = {"sceGeEdramGetAddr", "sceGeListEnQueue", "sceGeListUpdateStallAddr", "sceGeDrawSync",
                           "sceGeSetCallback", "sceGeEdramSetAddrTranslation"};
    const u32 nids[] = {0xE47E40E4u, 0xAB49E76Au, 0xE0D68148u, 0xB287BD61u, 0xA4FC06A4u, 0xB77905EAu};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(psp_nid(names[i]), nids[i]) << names[i];
}

}  // namespace
}  // namespace graphics_ge_list_test
