// Shared set-up of the file-system and dialog tests: a temporary base folder, the io module's
// handlers registered behind a stub table of their own, and system calls through hle_dispatch.
#pragma once
#include "tests/support/stub_table.h"
#include <initializer_list>
#include <string>
#include <vector>
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/modules.h"
#include "runtime/io/io.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

class IoFixture : public GuestFixture {
protected:
    // Names of the handlers behind the stub table (the registrar's rows).
    static constexpr const char* IO_NAMES[] = {
        "sceIoOpen",   "sceIoOpenAsync", "sceIoClose",   "sceIoRead",      "sceIoWrite",      "sceIoLseek",
        "sceIoLseek32", "sceIoGetstat",  "sceIoDopen",   "sceIoDread",     "sceIoDclose",     "sceIoMkdir",
        "sceIoRename", "sceIoChdir",     "sceIoDevctl",  "sceKernelStdin", "sceKernelStdout", "sceKernelStderr",
    };

    TempDir dir;

    void SetUp() override {
        GuestFixture::SetUp();
        io_reset();
        host_set_base_dir((dir.path + "/").c_str());
        std::vector<StubEntry> stubs;
        for (const char* n : IO_NAMES)
            add_stub(stubs, std::string(n).rfind("sceKernelStd", 0) == 0 ? "StdioForUser" : "IoFileMgrForUser", n);
        install_stubs(stubs);
        io_register();
        hle_resolve_stubs();
    }

    void TearDown() override {
        io_reset();
        host_set_base_dir("");
        GuestFixture::TearDown();
    }

    // A system call by name with a0.. (then t0, t1) set; returns v0.
    u32 sys(const char* name, std::initializer_list<u32> args = {}) {
        static const unsigned regs[] = {R_A0, R_A1, R_A2, R_A3, R_T0, R_T1, R_T2, R_T3};
        unsigned i = 0;
        for (u32 a : args) ctx.r[regs[i++]] = a;
        const int stub = hle_stub_index_by_nid(psp_nid(name));
        EXPECT_GE(stub, 0) << name;
        hle_dispatch(ctx, (u32)stub);
        return ctx.r[R_V0];
    }

    // Guest scratch addresses.
    static constexpr u32 PATH = 0x08900000u;
    static constexpr u32 PATH2 = 0x08900400u;
    static constexpr u32 BUF = 0x08A00000u;
    static constexpr u32 STAT = 0x08900800u;

    u32 open(const std::string& path, u32 flags = 1) {
        put_string(PATH, path);
        return sys("sceIoOpen", {PATH, flags, 0777});
    }
    u32 getstat(const std::string& path) {
        put_string(PATH, path);
        return sys("sceIoGetstat", {PATH, STAT});
    }
    std::string read_all(u32 fd, u32 max = 0x10000) {
        const u32 n = sys("sceIoRead", {fd, BUF, max});
        return std::string(reinterpret_cast<const char*>(gptr(BUF)), n);
    }
};

// Deterministic file contents.
inline std::vector<u8> pattern(std::size_t n, u8 seed) {
    std::vector<u8> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = (u8)(seed + i * 7 + (i >> 8));
    return v;
}
inline std::string as_string(const std::vector<u8>& v) { return std::string(v.begin(), v.end()); }
