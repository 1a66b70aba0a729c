#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/libc/libc.h"
#include "runtime/core/hle.h"
#include "runtime/core/loader.h"
#include "runtime/core/startup.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace libc_start_test {
namespace {

namespace {
// Test doubles: each records its letter; the main function also registers exit handlers.
std::string g_order;
u32 g_argc = 0;
std::vector<std::string> g_argv;
template <char L>
void mark(CpuContext&, u32) {
    g_order += L;
}
constexpr u32 fn_addr(char l) { return 0x08900000u + 16u * (u32)(l - 'A'); }

void test_main(CpuContext& ctx, u32) {
    g_order += 'M';
    g_argc = ctx.a0();
    for (u32 i = 0; i <= g_argc; ++i) {
        const u32 p = rd32(ctx.a1() + 4 * i);
        char buf[64];
        guest_read_cstr(p, buf, sizeof buf);
        g_argv.push_back(p ? buf : "<null>");
    }
    EXPECT_EQ(libc::atexit(fn_addr('J')), 0);
    ctx.a0() = fn_addr('K');
    libc_atexit(ctx, 0);
    EXPECT_EQ(ctx.v0(), 0u);
    ctx.v0() = 3;
}

void exit_game(CpuContext&) { g_order += 'X'; }

class LibcStartTest : public GuestFixture {
protected:
    TempDir dir;
    void SetUp() override {
        GuestFixture::SetUp();
        g_order.clear();
        g_argv.clear();
        for (char l = 'A'; l <= 'L'; ++l) {
            static const GuestFn marks[] = {mark<'A'>, mark<'B'>, mark<'C'>, mark<'D'>, mark<'E'>, mark<'F'>,
                                            mark<'G'>, mark<'H'>, mark<'I'>, mark<'J'>, mark<'K'>, mark<'L'>};
            register_double(fn_addr(l), marks[l - 'A']);
        }
    }
    // Loads an image with the given list sections (name, words) and an import of
    // sceKernelExitGame.
    void load(const std::vector<std::pair<std::string, std::vector<u32>>>& lists) {
        EbootBuilder b;
        u32 at = 0x400000;
        for (const auto& [name, ws] : lists) {
            std::vector<u8> data;
            for (u32 i = 0; i < ws.size(); ++i) EbootBuilder::put32(data, 4 * i, ws[i]);
            b.add_segment(at, data);
            b.sections.push_back({name, at, (u32)data.size()});
            at += 0x100;
        }
        b.add_import("LoadExecForUser", {psp_nid("sceKernelExitGame")});
        b.write(dir.file("EBOOT.BIN"));
        ASSERT_EQ(load_eboot_expect(dir.file("EBOOT.BIN").c_str(), entry::libc_start), 0);
        hle_register_name("sceKernelExitGame", exit_game);
        hle_resolve_stubs();
    }
    void start() {
        // The main thread's start: a0 = length of the argument block, a1 = its address.
        const u32 block = 0x09FFFF90;
        const char text[] = "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN";
        put_bytes(block, text, sizeof text);
        ctx.sp() = block - 64;
        ctx.a0() = sizeof text;
        ctx.a1() = block;
        ctx.ra() = GUEST_RETURN_ADDR;
        const u32 sp = ctx.sp();
        // The toolchain's list walk alone: the lists hold doubles, the game's own statics stay out.
        libc::run_program(ctx, test_main, false);
        EXPECT_EQ(ctx.sp(), sp);
        EXPECT_EQ(ctx.ra(), GUEST_RETURN_ADDR);
    }
};
}  // namespace

TEST_F(LibcStartTest, ConstructorsMainExitHandlersDestructorsThenExit) {
    load({{".ctors", {0xFFFFFFFF, fn_addr('A'), 0, fn_addr('B'), fn_addr('C'), 0}},
          {".init_array", {fn_addr('D'), 0xFFFFFFFF, fn_addr('E')}},
          {".dtors", {0xFFFFFFFF, fn_addr('F'), fn_addr('G'), 0}},
          {".fini_array", {fn_addr('H'), fn_addr('I')}}});
    start();
    // .ctors last to first, .init_array in order, main, exit handlers last registered first,
    // .dtors in order, .fini_array last to first, then the exit call.
    EXPECT_EQ(g_order, "CBADEMKJFGIHX");
    EXPECT_EQ(g_argc, 1u);
    ASSERT_EQ(g_argv.size(), 2u);
    EXPECT_EQ(g_argv[0], "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN");
    EXPECT_EQ(g_argv[1], "<null>");
    EXPECT_EQ(ctx.v0(), 3u);
    EXPECT_TRUE(log_contains("sceKernelExitGame"));
}

TEST_F(LibcStartTest, ImageWithoutListsRunsMainAndExits) {
    load({});
    start();
    EXPECT_EQ(g_order, "MKJX");
}

// A list word whose address runs nothing built (a wrapper whose address is not known, or a file
// not built yet) is reported and passed over; the rest of the lists still run.
TEST_F(LibcStartTest, ListWordThatReachesNothingBuiltIsReportedAndSkipped) {
    load({{".ctors", {fn_addr('A'), 0x08A00000, fn_addr('B')}}, {".dtors", {0x08A00010, fn_addr('F')}}});
    start();
    EXPECT_EQ(g_order, "BAMKJFX");
    EXPECT_TRUE(log_contains("start: .ctors word 08A00000 reaches nothing built; skipped"));
    EXPECT_TRUE(log_contains("start: .dtors word 08A00010 reaches nothing built; skipped"));
    EXPECT_FALSE(log_contains("Jump to unknown address"));
}

TEST_F(LibcStartTest, StartUpCodeIsAtTheMainThreadsEntry) {
    EXPECT_EQ(dispatch_lookup(entry::libc_start), &libc_start);
    EXPECT_EQ(runtime_game_entries().user_main, entry::libc_start.addr);
}

}  // namespace
}  // namespace libc_start_test
