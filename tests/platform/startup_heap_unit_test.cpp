// Start-up allocations whose blocks later code uses without asking (the file handles' read
// buffers, a sound stream's decoder buffer, the simulation's step arena): on a game heap with no
// room left each stops at the allocation, naming what it could not have, instead of leaving a 0
// for its readers to write through.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "game/platform/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/device/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_exhaust.h"

namespace platform_startup_heap_unit_test {
namespace {

class StartUpHeap : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
    }
};

TEST_F(StartUpHeap, AnAllocationTheHeapCannotServeStopsNamingWhatItWasFor) {
    struct Case {
        const char* what;
        std::function<void(CpuContext&)> run;
        std::string message;
    };
    const std::vector<Case> cases = {
        // The device's semaphore stands already, so the buffers are all the step makes.
        {"file read buffers",
         [](CpuContext& c) {
             entry::device_sema.set(1);
             gcall<entry::device_buffers_init>(c);
         },
         "out of game memory: no read buffer of 32768 bytes for file handle 0"},
        {"sound stream buffer", [](CpuContext& c) { gcall<entry::snd_stream_slot_init>(c, 1u); },
         "out of game memory: no decoder buffer of 4098 bytes for sound stream 1"},
        {"step arena", [](CpuContext& c) { gcall<entry::sim_static_init_arena_ctor>(c); },
         "out of game memory: no step arena of 131072 bytes for the simulation"},
    };
    heap_exhaust::serve_failure_path();
    heap_exhaust::fill(ctx);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fatal_message_of([&] { c.run(ctx); }), c.message);
    }
    EXPECT_EQ(rd32(entry::slot_buffer), 0u) << "no buffer word was written";
    EXPECT_EQ(entry::sim_step_arena_base.get(), 0u);
}

}  // namespace
}  // namespace platform_startup_heap_unit_test
