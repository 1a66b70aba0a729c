// Test support for the system modules: the kernel booted in this process (so blocking
// handlers can run on a real guest main thread), and the system modules' state at its start.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "runtime/core/host.h"
#include "runtime/core/vblank.h"
#include "runtime/system/audio.h"
#include "runtime/system/display.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/kernel_harness.h"

class SystemFixture : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        display_reset();
        vblank_reset();
        audio_state_reset();
    }
    // A fresh temporary folder (with a trailing separator), removed after the test.
    std::string make_temp_dir() {
        temp_dirs_.push_back(std::make_unique<TempDir>());
        return temp_dirs_.back()->path + "/";
    }

    // The whole content of a file; empty when it cannot be read.
    static std::vector<u8> read_file(const std::string& path) {
        return read_file_bytes(path);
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
    std::vector<std::unique_ptr<TempDir>> temp_dirs_;
};
