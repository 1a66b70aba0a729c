// The static initialisers as a real start-up meets them: the image's constructor and destructor
// lists hold the wrappers whose addresses are known (and words of wrappers we cannot name), and
// the program's start-up code runs the lists and the start-up's own part around them, on the
// booted kernel with the game heap. Every initialiser constructs exactly once before main and
// destroys exactly once after it, the start-up's own ones last constructed first.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "tests/support/case_tables_image.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/assumed_a_image_data.h"
#include "tests/support/replicated_statics_image_data.h"
#include "tests/support/assumed_c_image_data.h"
#include "game/frontend/entries.h"
#include "game/libc/libc.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/hle.h"
#include "runtime/core/loader.h"
#include "runtime/core/modules.h"
#include "runtime/kernel/kernel.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/image_table.h"
#include "game/console/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"

namespace toolkit_static_inits_test {
namespace {

// Code addresses of the image that no built function has: the words of wrappers we cannot name.
constexpr u32 UNNAMED_CTOR = 0x08A00000u, UNNAMED_DTOR = 0x08A00010u;

struct MainSeen {
    bool ran = false;
    std::vector<u32> constructs, destroys;
};
MainSeen g_seen;

void test_main(CpuContext& ctx, u32) {
    g_seen.ran = true;
    for (u32 i = 0; i < guest_static_init_count; ++i) {
        g_seen.constructs.push_back(guest_static_init_constructs(i));
        g_seen.destroys.push_back(guest_static_init_destroys(i));
    }
    ctx.v0() = 0;
}

void exit_game(CpuContext&) {}

class StaticInitsStartUp : public KernelFixture {
protected:
    TempDir dir;
    void SetUp() override {
        KernelFixture::SetUp();
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::side_event_trigger_descriptor);
        // The image: its import table (the kernel's functions and those the heap calls), and
        // its two lists.
        EbootBuilder b;
        std::map<std::string, std::vector<u32>> imports;
        for (u32 i = 0; i < hle_stub_count(); ++i) imports[hle_stub(i)->module].push_back(hle_stub(i)->nid);
        for (const char* n : {"sceKernelTotalFreeMemSize", "sceKernelMaxFreeMemSize", "sceKernelPrintf"})
            if (hle_stub_index_by_nid(psp_nid(n)) < 0) imports["SysMemUserForUser"].push_back(psp_nid(n));
        imports["LoadExecForUser"].push_back(psp_nid("sceKernelExitGame"));
        for (const auto& [module, nids] : imports) b.add_import(module, nids);
        std::vector<u32> ctors{UNNAMED_CTOR}, dtors{UNNAMED_DTOR};
        for (u32 i = 0; i < guest_static_init_count; ++i) {
            if (guest_static_inits[i].ctor_known) ctors.push_back(guest_static_inits[i].ctor_addr);
            if (guest_static_inits[i].dtor_known) dtors.push_back(guest_static_inits[i].dtor_addr);
        }
        u32 at = 0x400000;
        for (const auto& [name, ws] : {std::pair{".ctors", ctors}, std::pair{".dtors", dtors}}) {
            std::vector<u8> data;
            for (u32 i = 0; i < ws.size(); ++i) EbootBuilder::put32(data, 4 * i, ws[i]);
            b.add_segment(at, data);
            b.sections.push_back({name, at, (u32)data.size()});
            at += 0x1000;
        }
        case_tables_image_add(b);  // the image's own case code: the session file's statics make the save record, which prices its loadouts
        b.write(dir.file("EBOOT.BIN"));
        ASSERT_EQ(load_eboot_expect(dir.file("EBOOT.BIN").c_str(), entry::libc_start), 0);
        kernel_register();
        hle_register_name("sceKernelExitGame", exit_game);
        hle_resolve_stubs();
        // The replicated classes' data of the image their statics hand over, at stand-in places.
        replicated_statics_image_data_stand_in();
        // The files' colour scales of the image, at their stand-in places.
        assumed_c_image_data_stand_in();
        // The image's colour factors and object-model constants that no rule finds here.
        assumed_b_image_data_stand_in();
        // The image's float constants the file statics and the start-up read, at stand-in values.
        assumed_a_image_data_stand_in();
        use_real_heap();
        // The image's class table of memory write streams, the slots of it our code reaches.
        stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                         {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
    }
};

TEST_F(StaticInitsStartUp, EveryInitialiserConstructsOnceBeforeMainAndDestroysOnceAfter) {
    run_main([](CpuContext& ctx, u32) {
        ctx.a0() = 0;
        ctx.a1() = 0;
        libc::run_program(ctx, test_main, true);
    });
    if (!(fatal_message == "")) {
        const auto lines = log_lines();
        const u32 n = guest_static_init_constructed_count();
        if (n) printf("LOG last constructed %s\n", guest_static_inits[guest_static_init_constructed_at(n - 1)].name);
        for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i) printf("LOG %s\n", lines[i].c_str());
    }
    ASSERT_EQ(fatal_message, "");
    ASSERT_TRUE(g_seen.ran);
    ASSERT_GT(guest_static_init_count, 0u);
    for (u32 i = 0; i < guest_static_init_count; ++i) {
        SCOPED_TRACE(guest_static_inits[i].name);
        EXPECT_EQ(g_seen.constructs[i], 1u) << "constructed before main";
        EXPECT_EQ(g_seen.destroys[i], 0u) << "destroyed before main";
        EXPECT_EQ(guest_static_init_constructs(i), 1u);
        EXPECT_EQ(guest_static_init_destroys(i), 1u);
    }
    EXPECT_EQ(guest_static_init_constructed_count(), guest_static_init_count);
    // The start-up's own ones came first, in their list's order.
    u32 k = 0;
    for (u32 i = 0; i < guest_static_init_count; ++i)
        if (!guest_static_inits[i].ctor_known) { EXPECT_EQ(guest_static_init_constructed_at(k++), i); }
    // At exit the image's destructor list first, then the start-up's own destroys, the last
    // constructed first: the very reverse of the constructs after the list's.
    std::vector<u32> own;
    for (u32 k = 0; k < guest_static_init_destroyed_count(); ++k)
        if (!guest_static_inits[guest_static_init_destroyed_at(k)].dtor_known) own.push_back(guest_static_init_destroyed_at(k));
    std::vector<u32> expected;
    for (u32 k = guest_static_init_constructed_count(); k-- > 0;)
        if (!guest_static_inits[guest_static_init_constructed_at(k)].dtor_known) expected.push_back(guest_static_init_constructed_at(k));
    EXPECT_EQ(own, expected);
    // The colour scales of the navigation and rule nodes' and two gameplay files are not given here
    // (the stand-ins leave them out): their files' statics did not stop for them, and their
    // colours, tables of ours nothing reads, wait for them.
    const std::pair<GuestVar<float>, u32> waiting[] = {
        {entry::nav_colour_scale, entry::nav_colours},
        {entry::route_node_colour_scale, entry::route_node_colours},
        {entry::state_message_colour_scale, entry::state_message_colours},
        {entry::engage_colour_scale, entry::engage_colours},
        {entry::roam_colour_scale, entry::roam_colours},
        {entry::patrol_colour_scale, entry::patrol_colours},
        {entry::directive_colour_scale, entry::directive_colours},
        {entry::kind1023_colour_scale, entry::kind1023_colours},
        {entry::kind1026_colour_scale, entry::kind1026_colours},
        {entry::kind1029_colour_scale, entry::kind1029_colours},
        {entry::threat_scan_colour_scale, entry::threat_scan_colours},
        {entry::timed_state_colour_scale, entry::timed_state_colours},
    };
    for (const auto& [scale, colours] : waiting) {
        SCOPED_TRACE(scale.unknown);
        EXPECT_FALSE(guest_constant_given(scale));
        for (u32 off = 0; off < SCALED_COLOURS_BYTES; off += 4) EXPECT_EQ(rd32(colours + off), GUEST_UNKNOWN_WORD) << off;
    }
    // The console's colour scale is ours (a colour byte over 255), written by the start-up with
    // nothing stood in: its file's statics made the console's colours from it at once.
    EXPECT_TRUE(guest_constant_given(entry::console_colour_scale));
    EXPECT_EQ(entry::console_colour_scale.get(), 1.0f / 255.0f);
    EXPECT_EQ(rdf(entry::console_colours), 80.0f * (1.0f / 255.0f)) << "the first colour's red";
    EXPECT_EQ(rdf(entry::console_colours + 12), 1.0f) << "the first colour's alpha";
    EXPECT_TRUE(log_contains("start: .ctors word 08A00000 reaches nothing built; skipped"));
    EXPECT_TRUE(log_contains("start: .dtors word 08A00010 reaches nothing built; skipped"));
}

}  // namespace
}  // namespace toolkit_static_inits_test
