// The game's main function with the real engine lists: doubles behind every list step record
// the order, the work the lists do themselves shows where it happens, and the platform's own
// steps run for real between them.
#include <gtest/gtest.h>
#include "game/math/game_rng.h"
#include <map>
#include <string>
#include <vector>
#include "game/flow/entry/entries.h"
#include "game/platform/platform.h"
#include "tests/engine/module_lists.h"
#include "tests/platform/platform_fixture.h"

namespace engine_module_lists_test {
namespace {

namespace {
using engine_test::ListStep;
using Events = std::vector<std::string>;

std::map<u32, std::string> g_step_names;

// Sentinels that the lists' own work overwrites.
constexpr u32 RNG_SENTINEL = 0x5A5A5A5Au;
constexpr u8 FLAG_SENTINEL = 0xA5;
constexpr u32 ENGINE_FLAG_BYTES = 5;

bool rng_seeded() {
    return rd32(game_rng::a.at(entry::rng_main)) == 0xFFFFFFFFu && rd32(game_rng::b.at(entry::rng_main)) == 0 &&
           rd32(game_rng::a.at(entry::rng_second)) == 0xFFFFFFFFu && rd32(game_rng::b.at(entry::rng_second)) == 0;
}
bool flags_clear() {
    for (u32 i = 0; i < ENGINE_FLAG_BYTES; ++i)
        if (rd8(entry::engine_flags + i) != 0) return false;
    return true;
}

bool g_rng_seen = false, g_flags_seen = false;
u32 g_insert_args[3] = {};
u32 g_callback_ids[4] = {};  // the callback thread's UMD, power, exit and memory stick callbacks

// Every list step and game-flow callee: records its name, after noting any inline work that the
// list has done since the previous step.
void note_inline_work() {
    if (!g_rng_seen && rng_seeded()) {
        g_rng_seen = true;
        record("rng_seeds");
    }
    if (!g_flags_seen && flags_clear()) {
        g_flags_seen = true;
        record("engine_flags");
    }
}

void step_double(CpuContext& ctx, u32 addr) {
    note_inline_work();
    if (addr == entry::game_shutdown.addr) {
        g_callback_ids[0] = entry::umd_callback_id.get();
        g_callback_ids[1] = entry::power_callback_id.get();
        g_callback_ids[2] = entry::exit_callback_id.get();
        g_callback_ids[3] = entry::ms_callback_id.get();
    }
    if (addr == entry::keyed_registry_insert.addr) {
        g_insert_args[0] = ctx.a0();
        g_insert_args[1] = ctx.a1();
        g_insert_args[2] = ctx.a2();
    }
    record(g_step_names.at(addr));
    ctx.v0() = 0;
}

// The game's own text set-up runs for real; its first step, asking the system for the language,
// marks where it runs (the test image imports no such function, so its answer stands in here).
void language_param(CpuContext& ctx) {
    note_inline_work();
    record("game_setup");
    wr32(ctx.a1(), 0);
    ctx.v0() = 0;
}

void main_with_lists(CpuContext& ctx, u32) {
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    platform_statics(ctx, 0);
    game_main(ctx, 0);
}

class EngineLists : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        g_step_names.clear();
        g_rng_seen = g_flags_seen = false;
        for (u32& id : g_callback_ids) id = 0;
        // The system-callback thread runs for real; the system's registrations answer success.
        import_double("sceUmdRegisterUMDCallBack", [](CpuContext& c) { c.v0() = 0; });
        import_double("sceKernelRegisterExitCallback", [](CpuContext& c) { c.v0() = 0; });
        import_double("scePowerRegisterCallback", [](CpuContext& c) { c.v0() = 0; });
        auto add = [&](const ListStep& s) {
            if (s.addr == 0 || s.addr == entry::platform_preinit.addr || s.addr == entry::platform_shutdown.addr) return;
            g_step_names[s.addr] = s.name;
            register_double(s.addr, step_double);
        };
        for (const ListStep& s : engine_test::kPreInitList) add(s);
        for (const ListStep& s : engine_test::kInitList) add(s);
        for (const ListStep& s : engine_test::kShutdownList) add(s);
        import_double("sceUtilityGetSystemParamInt", language_param);
        for (const ListStep& s : {ListStep{"game_init", entry::game_init},
                                  ListStep{"game_frame", entry::game_frame},
                                  ListStep{"game_shutdown", entry::game_shutdown}})
            add(s);
        for (u32 a : {game_rng::a.at(entry::rng_main), game_rng::b.at(entry::rng_main), game_rng::a.at(entry::rng_second), game_rng::b.at(entry::rng_second)})
            put_word(a, RNG_SENTINEL);
        for (u32 i = 0; i < ENGINE_FLAG_BYTES; ++i) wr8(entry::engine_flags + i, FLAG_SENTINEL);
        put_word(entry::keyed_registry_first_key.addr, 0x1234ABCDu);
        put_word(entry::keyed_registry_first_name.addr, 0x08C00400u);
    }
};

// What the platform's own list steps show through their system calls.
// The callback thread, started first, registers the memory stick's callback once the platform
// lets it go on.
const Events kPlatformPreinit = {"devctl 08C03738 02415821 08C5C134 4", "volatile lock", "load 300", "load 301", "load 302", "load 303", "load 100", "load 101", "load 102"};
// The platform's shutdown undoes the callback thread's registrations: the UMD callback, the
// power callback, then the four callbacks it made (their ids as the thread kept them, read at
// the game's shutdown step).
std::string hex_id(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}
Events platform_shutdown_events() {
    const u32 umd = g_callback_ids[0], power = g_callback_ids[1], exit = g_callback_ids[2], ms = g_callback_ids[3];
    return {"volatile unlock", "devctl 08C03738 02415822 08C5C134 4", "umd unregister " + hex_id(umd), "power unregister 0",
            "delete callback " + hex_id(ms), "delete callback " + hex_id(umd), "delete callback " + hex_id(power),
            "delete callback " + hex_id(exit)};
}

void append_list(Events& out, const ListStep* begin, const ListStep* end) {
    for (const ListStep* s = begin; s != end; ++s) {
        if (s->addr == entry::platform_preinit.addr)
            out.insert(out.end(), kPlatformPreinit.begin(), kPlatformPreinit.end());
        else if (s->addr == entry::platform_shutdown.addr)
            for (const std::string& e : platform_shutdown_events()) out.push_back(e);
        else
            out.push_back(s->name);
    }
}
template <size_t N>
void append_list(Events& out, const ListStep (&list)[N]) {
    append_list(out, list, list + N);
}
}  // namespace

TEST_F(EngineLists, MainRunsTheThreeListsInTheirFixedOrder) {
    run_main(main_with_lists);
    ASSERT_EQ(fatal_message, "");

    Events expected;
    append_list(expected, engine_test::kPreInitList);
    expected.push_back("game_setup");
    append_list(expected, engine_test::kInitList);
    for (const char* s : {"game_init", "game_frame", "game_shutdown"}) expected.push_back(s);
    append_list(expected, engine_test::kShutdownList);
    EXPECT_EQ(events(), expected);
    // The four callbacks the thread made are the system's, one each.
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_NE(g_callback_ids[i], 0u) << i;
        for (u32 k = 0; k < i; ++k) EXPECT_NE(g_callback_ids[i], g_callback_ids[k]) << i << " " << k;
    }

    // The first pre-init step files the image's first registry entry under bank 1.
    EXPECT_EQ(g_insert_args[0], 0x1234ABCDu);
    EXPECT_EQ(g_insert_args[1], 0x08C00400u);
    EXPECT_EQ(g_insert_args[2], 1u);
    // Seeds and flags as the lists left them (nothing behind the doubles touches them).
    EXPECT_TRUE(rng_seeded());
    EXPECT_TRUE(flags_clear());
}

}  // namespace
}  // namespace engine_module_lists_test
