// Test support for the system modules: the kernel booted in this process (so blocking
// handlers can run on a real guest main thread), and the system modules' state at its start.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "runtime/core/host.h"
#include "runtime/core/vblank.h"
#include "runtime/system/audio.h"
#include "runtime/system/display.h"
#include "tests/support/kernel_harness.h"

class SystemFixture : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        display_reset();
        vblank_reset();
        audio_state_reset();
    }
    void TearDown() override {
        for (const std::string& d : temp_dirs_) {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
        KernelFixture::TearDown();
    }

    // A fresh temporary folder (with a trailing separator), removed after the test.
    std::string make_temp_dir() {
        char tmpl[] = "/tmp/ondrel-sys-XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d) return std::string();
        temp_dirs_.push_back(d);
        return std::string(d) + "/";
    }

    // A handler called with the given arguments in a0..a3; returns v0.
    u32 call_handler(void (*h)(CpuContext&), u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0) {
        ctx.r[R_A0] = a0;
        ctx.r[R_A1] = a1;
        ctx.r[R_A2] = a2;
        ctx.r[R_A3] = a3;
        ctx.r[R_V0] = 0xDEADBEEF;
        h(ctx);
        return ctx.r[R_V0];
    }

    // Runs the tick from this (host) thread until it has done its work `n` more times. False
    // when that takes more than `limit_s` seconds.
    static bool tick_until(u32 n, int limit_s = 30) {
        const u32 target = vblank_tick_count() + n;
        const u64 limit = host_clock_us() + (u64)limit_s * 1000000u;
        while (vblank_tick_count() < target) {
            if (host_clock_us() > limit) return false;
            vblank_tick();
            host_sleep_us(1000);
        }
        return true;
    }

private:
    std::vector<std::string> temp_dirs_;
};
