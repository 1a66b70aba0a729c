// The SAS test fixture shared by the in-process and the isolated SAS tests: a guest fixture with
// the mixer reset, helpers to place samples, set up voices and mix grains.
#pragma once
#include <gtest/gtest.h>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/media/sas.h"
#include "tests/media/media_util.h"
#include "tests/support/guest_fixture.h"

using namespace media_test;

namespace {
constexpr u32 CORE = 0x08A00000;     // the game's SAS core record (ignored)
constexpr u32 OUT = 0x08A10000;      // grain output
constexpr u32 DATA = 0x08B00000;     // sample data
constexpr u32 DATA2 = 0x08B80000;

class SasTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        sas_reset();
    }
    u32 sas(void (*h)(CpuContext&), u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 t0 = 0) {
        return call_handler(ctx, h, CORE, a1, a2, a3, t0);
    }
    void put_pcm(u32 addr, const std::vector<i16>& s) { put_bytes(addr, s.data(), (u32)s.size() * 2); }
    void put_blocks(u32 addr, const std::vector<u8>& b) { put_bytes(addr, b.data(), (u32)b.size()); }
    // Sets up voice `v` at unity pitch and volume and keys it on.
    void pcm_voice(u32 v, u32 addr, u32 samples, i32 loop_pos = -1) {
        ASSERT_EQ(sas(sceSasSetVoicePCM, v, addr, samples, (u32)loop_pos), 0u);
        sas(sceSasSetPitch, v, 0x1000);
        sas(sceSasSetVolume, v, 0x1000, 0x1000);
        ASSERT_EQ(sas(sceSasSetKeyOn, v), 0u);
    }
    void vag_voice(u32 v, u32 addr, u32 bytes, u32 loop_mode) {
        ASSERT_EQ(sas(sceSasSetVoice, v, addr, bytes, loop_mode), 0u);
        sas(sceSasSetPitch, v, 0x1000);
        sas(sceSasSetVolume, v, 0x1000, 0x1000);
        ASSERT_EQ(sas(sceSasSetKeyOn, v), 0u);
    }
    // One __sceSasCore call; the grain's interleaved samples.
    std::vector<i16> core() {
        EXPECT_EQ(sas(sceSasCore, OUT), 0u);
        std::vector<i16> out(2 * (std::size_t)sas_grain());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = (i16)rd16(OUT + 2 * (u32)i);
        return out;
    }
    // The left channel of `frames` output frames, mixed in grains of the current size.
    std::vector<i16> left(std::size_t frames) {
        std::vector<i16> l;
        while (l.size() < frames) {
            const std::vector<i16> g = core();
            for (std::size_t i = 0; i < g.size() && l.size() < frames; i += 2) l.push_back(g[i]);
        }
        return l;
    }
    u32 end_flags() { return sas(sceSasGetEndFlag); }
};
}  // namespace
