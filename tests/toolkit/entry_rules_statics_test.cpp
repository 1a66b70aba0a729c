// The game's entry rules that find a class file's static initialiser by the type id it registers
// (`passes type_id_register3 a1 ID`, `passes type_id_register4 a1 ID`) and the shape slots' one by
// the box it builds at the first slot's place (`ctors bounds_box_ctor a0 shape_slot_boxes`), run
// by the real start-up step over class files of real compiler output with their list of
// constructors (tests/toolkit/statics_rules/statics.c, its bytes remade by make_bytes.sh), as it
// is and with one point changed. One process per test: each loads its own image.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/platform/runtime_link.h"
#include "game/toolkit/entry_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace toolkit_entry_rules_statics_test {
namespace {
#include "tests/toolkit/statics_rules/statics_bytes.inc"

// What one rule of the game must come to: the routine it finds, or (at 0) nothing, with a reason
// that holds `refused`.
struct Expect {
    const char* function;
    u32 at;
    std::string refused;
};

class EntryRulesStatics : public GuestFixture {
protected:
    TempDir dir;
    // The image of one build: its code, its constant data and its list of constructors, each a
    // section; then the start-up step, and each rule's outcome checked.
    template <size_t T, size_t R, size_t C>
    void run(const u32 (&text)[T], u32 text_at, const u32 (&rodata)[R], u32 rodata_at, const u32 (&ctors)[C], u32 ctors_at,
             const std::vector<Expect>& expect) {
        EbootBuilder b;
        b.add_words_section(".text", text_at, text_at + 4 * T, {{text_at, text, T}});
        b.add_words_section(".rodata", rodata_at, rodata_at + 4 * R, {{rodata_at, rodata, R}});
        b.add_words_section(".ctors", ctors_at, ctors_at + 4 * C, {{ctors_at, ctors, C}});
        b.write(dir.file("EBOOT.BIN"));
        ASSERT_EQ(load_eboot(dir.file("EBOOT.BIN").c_str()), 0) << load_eboot_problem();
        image_code_prepare();
        game_image_loaded();
        for (const Expect& e : expect) {
            SCOPED_TRACE(e.function);
            u32 index = guest_entry_rule_count;
            for (u32 i = 0; i < guest_entry_rule_count; ++i)
                if (std::strcmp(guest_entry_rules[i].function, e.function) == 0) index = i;
            ASSERT_LT(index, guest_entry_rule_count) << "the game declares a rule for it";
            const GuestEntryRule& r = guest_entry_rules[index];
            const EntryRuleOutcome& o = guest_entry_rule_outcome(index);
            if (e.at != 0) {
                EXPECT_TRUE(o.bound) << o.reason;
                EXPECT_EQ(guest_found_entry(r.fn), e.at);
                EXPECT_EQ(dispatch_lookup(e.at), r.fn);
            } else {
                EXPECT_FALSE(o.bound) << std::hex << o.addr;
                EXPECT_NE(o.reason.find(e.refused), std::string::npos) << o.reason;
                EXPECT_EQ(guest_found_entry(r.fn), 0u);
            }
        }
    }
};

// Each rule finds the one initialiser that registers its id in its registry (the wrapper in the
// list is not taken), and the shape slots' initialiser by its box at the first slot's place.
TEST_F(EntryRulesStatics, EachRuleFindsItsInitialiserAmongTheClassFiles) {
    run(STATICS_TEXT, STATICS_TEXT_AT, STATICS_RODATA, STATICS_RODATA_AT, STATICS_CTORS, STATICS_CTORS_AT,
        {{"vehicle_b_companion_register", STATICS_AT_vehicle_b_companion_statics, ""},
         {"vehicle_b_file_init", STATICS_AT_vehicle_b_statics, ""},
         {"capture_post_statics", STATICS_AT_capture_post_world_statics, ""},
         {"shape_box_slots_statics", STATICS_AT_shape_box_slots_statics, ""}});
}

// A second registration of the companion's id in registry A, and a second initialiser that
// builds a box at the first slot's place: those two rules refuse; the others still find theirs.
TEST_F(EntryRulesStatics, ASecondCallWithTheWordLeavesItsRuleWithoutARoutine) {
    run(STATICS_TWICE_TEXT, STATICS_TWICE_TEXT_AT, STATICS_TWICE_RODATA, STATICS_TWICE_RODATA_AT, STATICS_TWICE_CTORS,
        STATICS_TWICE_CTORS_AT,
        {{"vehicle_b_companion_register", 0, "2 routines of the image call type_id_register3 with 0x0000801D in a1"},
         {"vehicle_b_file_init", STATICS_TWICE_AT_vehicle_b_statics, ""},
         {"capture_post_statics", STATICS_TWICE_AT_capture_post_world_statics, ""},
         {"shape_box_slots_statics", 0,
          "2 static initialisers of the image's lists of constructors call bounds_box_ctor with 0x08DDCAC4 in a0"}});
}

// The walker's file hands registry B an id loaded from a variable, and the shape slots' file the
// default box's place loaded from a pointer: no registry-B rule can tell that call from its own,
// nor the shape slots' rule its box; the registry-A rule still finds its routine.
TEST_F(EntryRulesStatics, AWordLoadedIntoTheRegisterLeavesTheRuleUnsure) {
    run(STATICS_LOADED_TEXT, STATICS_LOADED_TEXT_AT, STATICS_LOADED_RODATA, STATICS_LOADED_RODATA_AT, STATICS_LOADED_CTORS,
        STATICS_LOADED_CTORS_AT,
        {{"vehicle_b_companion_register", STATICS_LOADED_AT_vehicle_b_companion_statics, ""},
         {"vehicle_b_file_init", 0, "a1 holds no one word: a load (lw"},
         {"capture_post_statics", 0, "a1 holds no one word: a load (lw"},
         {"shape_box_slots_statics", 0, "a0 holds no one word: a load (lw"}});
}
}  // namespace
}  // namespace toolkit_entry_rules_statics_test
