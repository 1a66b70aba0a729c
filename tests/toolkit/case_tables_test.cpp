// A message handler of the image whose switch the compiler turned into a jump table
// (tests/toolkit/case_tables/handler.c, its bytes remade by make_bytes.sh), with the table at the
// simulation object's table of cases. Our handler calls a case's word only where a routine of ours
// runs there; for any other kind it stops with the fatal that names the case, before the case's
// code could run on our registers. call_addr refuses to start the image's code at a case label or
// at a branch target inside a routine, and still runs a routine of the image from its entry.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/gameobjects/simulation/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/call.h"
#include "game/toolkit/case_table.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace toolkit_case_tables_test {
namespace {
#include "tests/toolkit/case_tables/handler_bytes.inc"

constexpr u32 S = 0x09A90000u, OBJ = S, MSG = S + 0x100, PAY = S + 0x200;
constexpr u32 TEXT_WORDS = sizeof HANDLER_TEXT / 4, CASE_WORDS = sizeof HANDLER_CASES / 4;

class CaseTables : public GuestFixture {
protected:
    TempDir dir;
    // The handler's code as the image's text, its jump table where the image holds the table of
    // cases, and the real start-up step over them.
    void load() {
        EbootBuilder b;
        b.add_segment(HANDLER_TEXT_AT - IMAGE_BASE, std::vector<u8>(4u * TEXT_WORDS, 0));
        b.sections.push_back(EbootBuilder::Section{".text", HANDLER_TEXT_AT - IMAGE_BASE, 4u * TEXT_WORDS});
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        image_table_put(HANDLER_TEXT_AT, HANDLER_TEXT, TEXT_WORDS);
        image_table_put(entry::sim_object_message_cases, HANDLER_CASES, CASE_WORDS);
        image_code_prepare();
        game_image_loaded();
        ctx.gp() = loaded_image_gp();
        ctx.ra() = GUEST_RETURN_ADDR;
    }
    static std::string hex8(u32 v) {
        char b[9];
        std::snprintf(b, sizeof b, "%08X", v);
        return b;
    }
    // The loop head of handler_sum: the target of its backward branch.
    static u32 loop_head() {
        for (u32 i = 0; i < TEXT_WORDS; ++i) {
            const u32 w = HANDLER_TEXT[i], at = HANDLER_TEXT_AT + 4 * i;
            if (at > HANDLER_SUM_AT && (w >> 26) == 5u && (int16_t)(w & 0xFFFFu) < 0) return at + 4 + (u32)((i32)(int16_t)(w & 0xFFFFu) * 4);
        }
        return 0;
    }
};

TEST_F(CaseTables, OurHandlerStopsAtACaseWithoutARoutineOfOursAndCallsTheBoundOne) {
    load();
    // The described kind's word (kind 8, the timer) is bound to our routine at the image's label.
    EXPECT_EQ(dispatch_lookup(HANDLER_CASES[8]), &sim_object_msg_timer);
    guest_fill(OBJ, 0, 0x100);
    guest_fill(MSG, 0, netmsg::record_size);
    for (u32 kind = 0; kind < 8; ++kind) {
        set(MSG, netmsg::kind, static_cast<u16>(kind));
        set(MSG, netmsg::size, 4u);
        set(MSG, netmsg::payload, PAY);
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::sim_object_handle_message>(ctx, OBJ, MSG); }),
                  "sim_object_message_cases: case " + std::to_string(kind) +
                      " of sim_object_handle_message has no routine of ours (the word holds " + hex8(HANDLER_CASES[kind]) +
                      ", a label inside the image's own handler)")
            << kind;
    }
    for (u32 i = 0; i < 0x100; i += 4) EXPECT_EQ(rd32(OBJ + i), 0u) << "no case's code ran on the object: +" << i;
}

TEST_F(CaseTables, CallAddrRefusesCaseLabelsAndBranchTargetsAndRunsRoutinesFromTheirEntries) {
    load();
    EXPECT_EQ(fatal_message_of([&] { gcall_addr(ctx, HANDLER_CASES[3], OBJ, MSG); }),
              "Call from host code into the middle of a routine of the image at " + hex8(HANDLER_CASES[3]) +
                  " (case 3 of sim_object_message_cases): no routine starts there.");
    const u32 head = loop_head();
    ASSERT_NE(head, 0u);
    EXPECT_EQ(fatal_message_of([&] { gcall_addr(ctx, head, PAY, 3u); }),
              "Call from host code into the middle of a routine of the image at " + hex8(head) +
                  " (the target of a branch inside a routine of the image): no routine starts there.");
    // The routines themselves run from their entries: the whole handler with its own switch
    // (kind 3 adds the size to the count), and the loop.
    guest_fill(OBJ, 0, 0x100);
    wr16(MSG, 3);
    wr16(MSG + 2, 5);
    wr32(MSG + 4, 0);
    EXPECT_EQ(gcall_addr(ctx, HANDLER_TEXT_AT, OBJ, MSG), 1u);
    EXPECT_EQ(rd32(OBJ + 8), 5u);
    for (u32 i = 0; i < 3; ++i) wr32(PAY + 4 * i, 10u * (i + 1));
    EXPECT_EQ(gcall_addr(ctx, HANDLER_SUM_AT, PAY, 3u), 10u * 1 + 20u * 2 + 30u * 3);
}
}  // namespace
}  // namespace toolkit_case_tables_test
