// Input mappings: construction and the global list, layouts built from registry definitions,
// layout selection, channel values with gating and invert, the kind lookup behind button
// prompts and the blocking of held buttons.
#include <algorithm>
#include "game/flow/session/entries.h"
#include "tests/console/input/control_options_load.h"
#include "tests/console/input/input_mapping_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_a_image_data.h"

namespace console_input_input_mapping_test {
namespace {

using namespace mapping_test;

namespace {
class InputMappingTest : public MappingFixture {
protected:
    void SetUp() override {
        MappingFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
    }
};

// Calls through the object's own class table, so the same helper shows each class's gating and
// inversion. Values written with put_value lie beneath that step and come back changed or
// unchanged by it.
float value(CpuContext& ctx, u32 m, u32 channel) { return gcall_virtual_f(ctx, m, imap::channel_value, channel); }
// Puts a value straight into channel `c` of layout k (what the update would have computed).
void put_value(u32 m, u32 k, u32 c, float v) { wrf(get(InputMappingTest::layout(m, k), bset::values) + 4 * c, v); }
}  // namespace

TEST_F(InputMappingTest, FreshMappingHasDefaultsAndJoinsTheListAtItsHead) {
    run([&](CpuContext& ctx) {
        const u32 a = gcall<entry::cxx_operator_new>(ctx, imap::size);
        gcall<entry::input_mapping_construct>(ctx, a, 0u);
        EXPECT_EQ(get(a, imap::vtable), BASE_TABLE) << "the image's table of the base class";
        // A count of -1 means the layouts have not been built yet. The first update replaces it
        // with the real count.
        EXPECT_EQ(get(a, imap::layout_count), -1);
        EXPECT_EQ(get(a, imap::current_layout), 0);
        EXPECT_EQ(get(a, imap::defaults_word), 6u);
        // The index is the kind used in a binding word and the entry is the input code it reads.
        // Kind 4 reads 451 and kind 5 reads 453, numbers that the later tests rely on. An entry of
        // 0 reads no input.
        const u32 expected[20] = {3, 4, 0, 0, 451, 453, 452, 454, 459, 460, 0, 0, 463, 464, 465, 466, 457, 458, 0, 0};
        for (u32 k = 0; k < 20; ++k) EXPECT_EQ(rd32(kind_code_at(a, k)), expected[k]) << "kind " << k;

        // New mappings go in front, so the list now runs b, a. Deleting a, the tail, must leave b
        // as both head and tail.
        const u32 b = mapping(ctx, BASE_TABLE, 0);
        const u32 list = entry::input_mapping_list;
        EXPECT_EQ(get(get(list, dlist::head), dlist_node::value), b);
        EXPECT_EQ(get(get(list, dlist::tail), dlist_node::value), a);
        gcall<entry::input_mapping_destroy_delete>(ctx, a);
        EXPECT_EQ(get(list, dlist::head), get(list, dlist::tail));
        EXPECT_EQ(get(get(list, dlist::head), dlist_node::value), b);
        gcall<entry::input_mapping_destroy_delete>(ctx, b);
        EXPECT_EQ(get(list, dlist::head), 0u);
        EXPECT_EQ(get(list, dlist::tail), 0u);
        EXPECT_EQ(get(list, dlist::count), 0u);
    });
}

TEST_F(InputMappingTest, BuildsOneLayoutPerEnabledDefinitionWithInheritedBindings) {
    run([&](CpuContext& ctx) {
        const u32 X = 0x100, Y = 0x200, Z = 0x300;
        // The second definition is disabled, so it must neither become a layout nor leak its own X
        // (kind 6) into the others. Expected are two layouts, from the first and the third
        // definition.
        g_defs = {
            {.bindings = {{X, word(4, 0)}, {Y, word(5, 1)}}, .floats = {{DEAD_ZONE_HASH, 0.2f}}},
            {.parent = 0, .enabled = false, .bindings = {{X, word(6, 0)}}},
            {.parent = 0, .bindings = {{X, word(7, 2)}, {Z, word(8, 3)}}, .floats = {{DEAD_ZONE_HASH, 0.3f}}},
        };
        place_defs(ctx, VEHICLE_VT);
        const u32 m = mapping(ctx, VEHICLE_VT);
        gcall<entry::input_mapping_update>(ctx, m);
        ASSERT_EQ(get(m, imap::layout_count), 2);
        EXPECT_EQ(rd32(get(m, imap::layout_names)), g_defs[0].key2);
        // Names are stored by layout, not by definition: the disabled entry leaves no gap, so slot
        // 1 holds the key of definition 2.
        EXPECT_EQ(rd32(get(m, imap::layout_names) + 4), g_defs[2].key2);
        EXPECT_EQ(get(layout(m, 0), bset::channel_count), 17u);
        // Base layout: X on channel 0 and Y on channel 1.
        EXPECT_EQ(get(chain(m, 0, 0), isrc::code), 451u);
        EXPECT_EQ(get(chain(m, 0, 1), isrc::code), 453u);
        // Derived layout: its own X (kind 7, channel 2) wins; the base's Y and its own Z are bound.
        EXPECT_EQ(chain(m, 1, 0), 0u);
        // Overriding goes by property hash and not by channel. The derived X hides the base's X
        // although they target different channels, so channel 0 stays empty and channel 2 reads
        // code 454, which is kind 7.
        EXPECT_EQ(get(chain(m, 1, 2), isrc::code), 454u);
        EXPECT_EQ(chain_length(m, 1, 2), 1u);
        EXPECT_EQ(get(chain(m, 1, 1), isrc::code), 453u);
        EXPECT_EQ(get(chain(m, 1, 3), isrc::code), 459u);
        // The dead zone is the last layout's value times the factor, ours: 1, the value as it stands.
        EXPECT_EQ(entry::pad_dead_zone_factor.get(), 1.0f);
        EXPECT_FLOAT_EQ(entry::pad_dead_zone.get(), 0.3f);
        gcall<entry::input_mapping_destroy_delete>(ctx, m);
    });
}

TEST_F(InputMappingTest, DisabledBaseLeavesTheDerivedDefinitionAsLayoutZero) {
    run([&](CpuContext& ctx) {
        // Only the third definition is enabled. The first still stands for the family, but it gets
        // no layout, so index 0 belongs to the third.
        g_defs = {{.enabled = false}, {.parent = 0, .enabled = false}, {.parent = 0, .bindings = {{1, word(4, 0)}}}};
        place_defs(ctx, VEHICLE_VT);
        const u32 m = mapping(ctx, VEHICLE_VT);
        gcall<entry::input_mapping_update>(ctx, m);
        ASSERT_EQ(get(m, imap::layout_count), 1);
        EXPECT_EQ(rd32(get(m, imap::layout_names)), g_defs[2].key2);
        gcall<entry::input_mapping_destroy_delete>(ctx, m);
    });
}

TEST_F(InputMappingTest, CombiningBindingsFormOneCompositeAndALoneOneIsDropped) {
    run([&](CpuContext& ctx) {
        // The first two words combine on channel 3 and become one source with two parts, codes 451
        // and 453 in binding order. The third is alone on channel 4 and has nothing to combine
        // with, so that channel stays empty.
        g_defs = {{.bindings = {{1, word(4, 3, COMBINE)}, {2, word(5, 3, COMBINE)}, {3, word(6, 4, COMBINE)}}}};
        place_defs(ctx, VEHICLE_VT);
        const u32 m = mapping(ctx, VEHICLE_VT);
        gcall<entry::input_mapping_update>(ctx, m);
        const u32 c = chain(m, 0, 3);
        ASSERT_NE(c, 0u);
        EXPECT_EQ(get(c, isrc::vtable), entry::composite_source_vtable);
        EXPECT_EQ(get(get(c, composite_src::first), isrc::code), 451u);
        EXPECT_EQ(get(get(c, composite_src::second), isrc::code), 453u);
        EXPECT_EQ(chain(m, 0, 4), 0u);
        gcall<entry::input_mapping_destroy_delete>(ctx, m);
    });
}

TEST_F(InputMappingTest, BindingWordChoosesTheSourceForm) {
    // A word holds the kind in its low five bits, the channel from bit 5 up, and the flags above.
    // The kind's code decides between digital and analog, and the ALTERNATE flag picks the second
    // form of each.
    struct Case {
        const char* what;
        u32 word;
        u32 vtable, code;
    } cases[] = {
        {"digital, plain: button value", word(5, 2), entry::button_value_source_vtable, 453},
        {"digital, alternate: button axis", word(5, 2, ALTERNATE), entry::button_axis_source_vtable, 453},
        {"analog, plain: analog tap", word(0, 2), entry::analog_source_vtable, 3},
        {"analog, alternate: axis", word(1, 2, ALTERNATE), entry::axis_source_vtable, 4},
        {"kind past the code table reads no input", word(25, 2), entry::button_value_source_vtable, 0},
    };
    run([&](CpuContext& ctx) {
        // The mapping is needed only for its table from kind to code, so no layouts are built.
        const u32 m = mapping(ctx, BASE_TABLE);
        for (const Case& c : cases) {
            const u32 s = gcall<entry::input_source_from_word>(ctx, m, c.word);
            EXPECT_EQ(get(s, isrc::vtable), c.vtable) << c.what;
            EXPECT_EQ(get(s, isrc::code), c.code) << c.what;
            // A source made from a word belongs to no chain here, so no set will destroy it. The
            // call goes through its own table because the rows produce different classes.
            gcall_virtual(ctx, s, isrc::destroy_delete);
        }
        // The alternate forms take no hold value; the others our default, half a second.
        EXPECT_EQ(entry::binding_hold_default.get(), 0.5f) << "ours, from the start-up";
        for (const u32 w : {word(5, 2, ALTERNATE), word(1, 2, ALTERNATE)})
            gcall_virtual(ctx, gcall<entry::input_source_from_word>(ctx, m, w), isrc::destroy_delete);
        // 0x45 is the same as word(5, 2): 5 + 2 * 32 = 69. It has no flags, and neither has the
        // word of kind 16 below, yet the two sources end up in different modes.
        const u32 s = gcall<entry::input_source_from_word>(ctx, m, 0x00000045u);
        EXPECT_EQ(get(s, tap_src::mode), 3);
        const u32 s16 = gcall<entry::input_source_from_word>(ctx, m, word(16, 0));
        EXPECT_EQ(get(s16, tap_src::mode), 2);
        gcall_virtual(ctx, s, isrc::destroy_delete);
        gcall_virtual(ctx, s16, isrc::destroy_delete);
        gcall<entry::input_mapping_destroy_delete>(ctx, m);
    });
}

TEST_F(InputMappingTest, FieldDecodeSpansTheBounds) {
    run([&](CpuContext& ctx) {
        // The field descriptors and shifts are the image's tables, whose place no rule can find
        // (their readers have no known entry): stood in for, with fields of the test's own.
        wr32(image_data_stand_in(entry::binding_field_descriptors) + 12, 5);  // field 1: 5 bits from bit 22, 2..4
        // A descriptor takes 12 bytes: width, lower bound, upper bound. Field 1 therefore starts
        // at 12, with its bounds at 16 and 20, while its shift lies in a separate table of
        // four-byte entries.
        wrf(image_data_stand_in(entry::binding_field_descriptors) + 16, 2.0f);
        wrf(image_data_stand_in(entry::binding_field_descriptors) + 20, 4.0f);
        wr32(image_data_stand_in(entry::binding_field_shifts) + 4, 22);
        // The five bits hold 0 to 31, and 31 must give exactly the upper bound 4.0. The scale
        // therefore divides by 31 and not by 32; raw 0 gives the lower bound 2.0.
        EXPECT_FLOAT_EQ(gcall_f<entry::binding_field_decode>(ctx, 31u << 22, 1u), 4.0f);
        EXPECT_FLOAT_EQ(gcall_f<entry::binding_field_decode>(ctx, 0u, 1u), 2.0f);
        // With no bits the largest raw value is 0, and scaling by it would divide zero by zero.
        // The answer has to be 0 even though every bit of the word is set.
        EXPECT_FLOAT_EQ(gcall_f<entry::binding_field_decode>(ctx, 0xFFFFFFFFu, 2u), 0.0f);  // width 0
        EXPECT_FLOAT_EQ(gcall_f<entry::binding_field_decode>(ctx, 0xFFFFFFFFu, 8u), 0.0f);  // no such field
    });
}

// Without the image's field tables (no rule finds them on this test's image), decoding a pad
// binding's field stops with the fatal naming the table it needs, instead of decoding the field
// from zero widths and shifts.
TEST_F(InputMappingTest, WithoutTheImagesFieldTablesADecodeStopsNamingTheTable) {
    run([&](CpuContext& ctx) {
        // The first round knows neither table, and the message must name the descriptors, which
        // are needed first. The second round supplies those, so the decode gets as far as the
        // shifts and must name them instead.
        for (const bool give_descriptors : {false, true}) {
            SCOPED_TRACE(give_descriptors);
            // Back to what the start-up leaves on an image where no rule found them.
            guest_global_addresses[entry::binding_field_descriptors.index] = give_descriptors ? entry::binding_field_descriptors.place : 0u;
            // Address 0 marks a table whose place is not known. The shifts stay unknown in both
            // rounds.
            guest_global_addresses[entry::binding_field_shifts.index] = 0;
            if (give_descriptors) wr32(entry::binding_field_descriptors + 12, 5);  // field 1 has 5 bits: its shift is needed
            EXPECT_EQ(fatal_message_of([&] { gcall_f<entry::binding_field_decode>(ctx, 0u, 1u); }),
                      std::string("image data: ") + (give_descriptors ? "binding_field_shifts" : "binding_field_descriptors") +
                          " is used, but where the game image keeps it is not known");
        }
    });
}

TEST_F(InputMappingTest, FieldEncodeRoundsCapsAndLeavesTheOtherBits) {
    run([&](CpuContext& ctx) {
        wr32(image_data_stand_in(entry::binding_field_descriptors) + 12, 5);  // field 1: 5 bits from bit 22
        wr32(image_data_stand_in(entry::binding_field_shifts) + 4, 22);
        // The background pattern has ones and zeros both inside and outside the field. A write
        // that sets or clears a bit it should leave alone therefore shows up in the masked
        // comparison.
        constexpr u32 WORD = 0x09360000u, OTHERS = 0xA5A5A5A5u, FIELD = 31u << 22;
        // The raw number is value times factor, rounded, capped by the limit and cut to the
        // field's width. 10 * 2 is 20, capped to 15. -1 becomes a huge unsigned number and is
        // capped to 31. 100 passes its limit, and its low five bits are 4.
        struct Case {
            float value, factor;
            u32 limit, field, raw;
        };
        const Case cases[] = {
            {3.4f, 2.0f, 31, 1, 7},            // 6.8 rounds to 7
            {10.0f, 2.0f, 15, 1, 15},          // capped by the caller's limit
            {-1.0f, 1.0f, 31, 1, 31},          // a negative result is a large unsigned value
            {100.0f, 1.0f, 0xFFFFFFFFu, 1, 4}, // wider than the field: cut to its 5 bits
        };
        for (const Case& c : cases) {
            // Every row starts from the same pattern, so a result cannot come from the row before.
            wr32(WORD, OTHERS);
            EXPECT_EQ(gcall<entry::binding_field_encode>(ctx, WORD, c.field, c.limit, c.value, c.factor), 1u) << c.value;
            EXPECT_EQ(rd32(WORD) & ~FIELD, OTHERS & ~FIELD) << c.value;
            EXPECT_EQ((rd32(WORD) & FIELD) >> 22, c.raw) << c.value;
        }
        // A field of no width and a field past the table leave the word as it was.
        for (const u32 field : {2u, 8u}) {
            wr32(WORD, OTHERS);
            // The call answers 1 here as well, although nothing was written. The return value does
            // not tell whether the word changed.
            EXPECT_EQ(gcall<entry::binding_field_encode>(ctx, WORD, field, 31u, 3.0f, 1.0f), 1u);
            EXPECT_EQ(rd32(WORD), OTHERS) << field;
        }
    });
}

TEST_F(InputMappingTest, BaseDefinitionLoopEndsTheWalk) {
    run([&](CpuContext& ctx) {
        // Each definition names the other as its base. The second is disabled and becomes no
        // layout, but its binding is still inherited, which is why channel 1 has a source in the
        // layouts checked below.
        g_defs = {{.parent = 1, .bindings = {{1, word(4, 0)}}}, {.parent = 0, .enabled = false, .bindings = {{2, word(5, 1)}}}};
        place_defs(ctx, VEHICLE_VT);
        const u32 m = mapping(ctx, VEHICLE_VT);
        gcall<entry::input_mapping_update>(ctx, m);
        // Through the loop the family's definition has itself as a base, so the registry counts it
        // among its own derived definitions and it is built twice (the disabled one is skipped).
        // Each build's walk over the bases ends, with every binding taken once.
        ASSERT_EQ(get(m, imap::layout_count), 2);
        for (u32 k = 0; k < 2; ++k) {
            EXPECT_EQ(rd32(get(m, imap::layout_names) + 4 * k), g_defs[0].key2) << k;
            EXPECT_EQ(chain_length(m, k, 0), 1u) << k;
            EXPECT_EQ(chain_length(m, k, 1), 1u) << k;
        }
        gcall<entry::input_mapping_destroy_delete>(ctx, m);
    });
}

TEST_F(InputMappingTest, SelectionFollowsTheOwnerAndRefusesIndexesOutsideTheLayouts) {
    run([&](CpuContext& ctx) {
        // Only the middle layout carries the flag, so layout_flag has to go from 1 to 0 when the
        // selection moves from layout 1 to layout 2.
        g_defs = {{}, {.parent = 0, .flag = true}, {.parent = 0}};
        place_defs(ctx, VEHICLE_VT);
        // The choice is stored before the first update, because building the layouts also selects
        // the one the owner has chosen. Owner 1 keeps index 0 from the fixture, so mapping b
        // starts on layout 0.
        set_layout_index(0, 1);
        const u32 a = mapping(ctx, VEHICLE_VT, 0), b = mapping(ctx, VEHICLE_VT, 1);
        gcall<entry::input_mapping_update>(ctx, a);
        gcall<entry::input_mapping_update>(ctx, b);
        EXPECT_EQ(get(a, imap::current_layout), 1);
        EXPECT_EQ(get(a, imap::layout_flag), 1);
        // The index -1 stands for the owner's stored choice, which is 1 here.
        EXPECT_EQ(gcall<entry::input_mapping_layout_name>(ctx, a, (u32)-1), g_defs[1].key2);

        // Takes the layout first and the owner second, and reaches the mappings in the global list
        // that belong to that owner. Mapping b has owner 1 and must stay on layout 0.
        gcall<entry::input_mappings_select_layout>(ctx, 2u, 0u);
        EXPECT_EQ(get(a, imap::current_layout), 2);
        EXPECT_EQ(get(a, imap::layout_flag), 0);
        EXPECT_EQ(get(b, imap::current_layout), 0);
        // There are three layouts, so 3 is the first index past the end. A refused index leaves
        // the selection as it was; it does not fall back to 0.
        for (const i32 bad : {3, -1, -5}) {
            gcall<entry::input_mapping_select_layout>(ctx, a, (u32)bad);
            EXPECT_EQ(get(a, imap::current_layout), 2) << bad;
        }
        // An owner's choice outside the built layouts names nothing.
        set_layout_index(0, 7);
        // Here -1 leads to the stored choice 7, which no layout matches, so the name is 0. The -3
        // below has no such meaning and is simply out of range.
        EXPECT_EQ(gcall<entry::input_mapping_layout_name>(ctx, a, (u32)-1), 0u);
        EXPECT_EQ(gcall<entry::input_mapping_layout_name>(ctx, a, (u32)-3), 0u);
        gcall<entry::input_mapping_destroy_delete>(ctx, a);
        gcall<entry::input_mapping_destroy_delete>(ctx, b);
    });
}

// The mappings read the owner's choices where the save record keeps them: the layout the
// player's switch command picks, and the inversion and layout a loaded save brings in.
TEST_F(InputMappingTest, ToggledLayoutAndLoadedChoicesReachTheOwnersMappings) {
    run([&](CpuContext& ctx) {
        // The two scales differ so that the value read later tells which layout was really used.
        g_defs = {{.floats = {{SCALE_HASH, 1.5f}}}, {.parent = 0, .floats = {{SCALE_HASH, 3.0f}}}};
        place_defs(ctx, entry::soldier_input_mapping_image_table);
        const u32 m = mapping(ctx, entry::soldier_input_mapping_image_table);
        gcall<entry::input_mapping_update>(ctx, m);
        ASSERT_EQ(get(m, imap::layout_count), 2);
        EXPECT_EQ(gcall<entry::input_mapping_layout_name>(ctx, m, (u32)-1), g_defs[0].key2);

        // The command changes the stored option and also moves the live mapping at once: no update
        // runs between the toggle and the checks. With two layouts a second toggle returns to the
        // first.
        EXPECT_EQ(gcall<entry::control_option_toggle>(ctx, 0u), 1u);
        EXPECT_EQ(get(m, imap::current_layout), 1);
        EXPECT_EQ(gcall<entry::input_mapping_layout_name>(ctx, m, (u32)-1), g_defs[1].key2);
        EXPECT_FLOAT_EQ(gcall_f<entry::soldier_layout_scale>(ctx, m), 3.0f);
        gcall<entry::control_option_toggle>(ctx, 0u);
        EXPECT_EQ(gcall<entry::input_mapping_layout_name>(ctx, m, (u32)-1), g_defs[0].key2);

        // A save that picks the second layout and inverts the soldier: a mapping built afterwards
        // starts on that layout and flips the vertical channels.
        control_options_test::Saved saved{.layout_index = 1};
        // The switches are an array inside the saved form, while the option's offset counts from
        // the start of the record. Subtracting the array's offset gives the index.
        saved.switches[control_opts::invert_soldier.offset - control_opts::switches] = 1;
        control_options_test::load(ctx, 0, saved);
        const u32 fresh = mapping(ctx, entry::soldier_input_mapping_image_table);
        gcall<entry::input_mapping_update>(ctx, fresh);
        EXPECT_EQ(get(fresh, imap::current_layout), 1);
        // The values go into layout 1 because the loaded choice makes that the current one. In
        // layout 0 they would not be read.
        for (u32 c = 1; c <= 2; ++c) put_value(fresh, 1, c, 0.5f);
        EXPECT_FLOAT_EQ(value(ctx, fresh, 1), -0.5f);
        EXPECT_FLOAT_EQ(value(ctx, fresh, 2), 0.5f);
        gcall_virtual(ctx, fresh, imap::destroy_delete);
        gcall_virtual(ctx, m, imap::destroy_delete);
    });
}

TEST_F(InputMappingTest, SoldierValuesAreGatedAndInvertedByTheOwnersSetting) {
    run([&](CpuContext& ctx) {
        g_defs = {{.floats = {{SCALE_HASH, 1.5f}}}};
        place_defs(ctx, entry::soldier_input_mapping_image_table);
        const u32 m = mapping(ctx, entry::soldier_input_mapping_image_table);
        EXPECT_EQ(get(m, imap::vtable), entry::soldier_input_mapping_image_table);
        gcall<entry::input_mapping_update>(ctx, m);
        ASSERT_EQ(get(m, imap::layout_count), 1);
        EXPECT_FLOAT_EQ(gcall_f<entry::soldier_layout_scale>(ctx, m), 1.5f);
        for (u32 c = 1; c <= 3; ++c) put_value(m, 0, c, 0.5f);
        set_owner(0, control_opts::invert_soldier, 1);
        // The owner's switch flips channels 1 and 3 and leaves channel 2 alone. The stored values
        // are not touched; the sign changes while reading.
        EXPECT_FLOAT_EQ(value(ctx, m, 1), -0.5f);
        EXPECT_FLOAT_EQ(value(ctx, m, 2), 0.5f);
        EXPECT_FLOAT_EQ(value(ctx, m, 3), -0.5f);
        // A channel past the end reads as zero. The comparison treats 0.0 and -0.0 as equal, so
        // the sign of that zero is not pinned down.
        EXPECT_FLOAT_EQ(value(ctx, m, 40), -0.0f);  // past the channels
        set_session(false);
        // The stored 0.5 is still there and inversion is still on, but with the session not
        // running each channel reads 0.
        for (u32 c = 1; c <= 3; ++c) EXPECT_EQ(value(ctx, m, c), 0.0f);
        gcall_virtual(ctx, m, imap::destroy_delete);
    });
}

TEST_F(InputMappingTest, VehicleWithoutAValidLayoutReadsZero) {
    run([&](CpuContext& ctx) {
        g_defs = {{}};
        place_defs(ctx, VEHICLE_VT);
        const u32 m = mapping(ctx, VEHICLE_VT);
        gcall<entry::input_mapping_update>(ctx, m);
        put_value(m, 0, 1, 0.25f);
        EXPECT_FLOAT_EQ(value(ctx, m, 1), 0.25f);
        set(m, imap::current_layout, 1);
        // Only layout 0 exists. Index 1 must give 0 and not whatever lies in memory behind the
        // built layouts.
        EXPECT_EQ(value(ctx, m, 1), 0.0f);
        set(m, imap::current_layout, 0);
        gcall<entry::input_mapping_destroy_delete>(ctx, m);
    });
}

TEST_F(InputMappingTest, KindLookupFindsTheBoundButton) {
    run([&](CpuContext& ctx) {
        g_defs = {};
        place_defs(ctx, PLAYER_VT);
        // Two properties bind the same kind to different channels, so channel 1 can be used for
        // the failing lookup after channel 0 has shown the working one.
        g_defs = {{.bindings = {{1, word(5, 0)}, {2, word(5, 1)}}}};
        place_defs(ctx, PLAYER_VT);
        const u32 m = mapping(ctx, PLAYER_VT);
        // 0xEB00 is the answer for nothing found. It also covers a mapping whose layouts have not
        // been built.
        EXPECT_EQ(gcall<entry::input_mapping_glyph_index>(ctx, m, 0u, 0u), 0xEB00u);  // not built
        gcall<entry::input_mapping_update>(ctx, m);
        // The answer is the kind, not the code. The bound source holds 453, and the lookup
        // searches the mapping's table for the kind that reads it, which is 5.
        EXPECT_EQ(gcall<entry::input_mapping_glyph_index>(ctx, m, 0u, 0u), 5u);
        EXPECT_EQ(gcall<entry::input_mapping_glyph_index>(ctx, m, 2u, 0u), 0xEB00u);   // no source
        EXPECT_EQ(gcall<entry::input_mapping_glyph_index>(ctx, m, 99u, 0u), 0xEB00u);  // no channel
        // The source keeps the code it got when the layouts were built. Changing the table
        // afterwards leaves its 453 without a matching kind, so the search fails.
        wr32(kind_code_at(m, 5), 999);
        EXPECT_EQ(gcall<entry::input_mapping_glyph_index>(ctx, m, 1u, 0u), 0xEB00u);  // no kind reads it
        // Put back because the composite checked next has kind 5 among its leaves.
        wr32(kind_code_at(m, 5), 453);
        // Channel 7: the six-button composite, leaves in depth-first order.
        const u32 kinds[] = {6, 5, 8, 9, 7, 4, 0xEB00};
        // The last argument counts through the leaves of the composite. It has six, so 0 to 5 give
        // kinds and 6 is already past the end. No definition above binds channel 7, so the class
        // supplies this source itself.
        for (u32 n = 0; n < 7; ++n) EXPECT_EQ(gcall<entry::input_mapping_glyph_index>(ctx, m, 7u, n), kinds[n]) << n;
        gcall<entry::input_mapping_destroy_delete>(ctx, m);
    });
}

TEST_F(InputMappingTest, BlockHeldPutsHeldDigitalButtonsIntoTheFreeSlots) {
    // There are four slots. In the second row five buttons are held and are taken in the order of
    // the kind table, so 459 finds no room. In the third row 451 is blocked already and must not
    // use up a second slot.
    struct Case {
        const char* what;
        std::vector<u32> held, blocked_before, blocked_after;
    } cases[] = {
        {"two held", {451, 459}, {}, {451, 459, 0, 0}},
        {"first four in kind order", {451, 453, 452, 454, 459}, {}, {451, 453, 452, 454}},
        {"already blocked is kept once", {451, 453}, {451}, {451, 453, 0, 0}},
        {"analog codes are not blocked", {3, 4}, {}, {0, 0, 0, 0}},
    };
    run([&](CpuContext& ctx) {
        const u32 m = mapping(ctx, BASE_TABLE);
        for (const Case& c : cases) {
            // Key states and slots are global, so both are rewritten for each row; otherwise
            // buttons held in one row would count in the next.
            for (u32 code = 0; code < INPUT_CODE_COUNT; ++code) wr8(key_state_addr(code), 0);
            for (u32 i = 0; i < 4; ++i) wr32(entry::suppressed_codes + 4 * i, i < c.blocked_before.size() ? c.blocked_before[i] : 0);
            for (u32 code : c.held) wr8(key_state_addr(code), KEY_DOWN);
            // The result is 1 in every row, even in the one where only analog codes are held and
            // nothing gets blocked.
            EXPECT_EQ(gcall<entry::input_mapping_block_held>(ctx, m), 1u);
            for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(entry::suppressed_codes + 4 * i), c.blocked_after[i]) << c.what << " slot " << i;
        }
        gcall<entry::input_mapping_destroy_delete>(ctx, m);
    });
}

TEST_F(InputMappingTest, SmallControllableGetsTheBuiltInLayoutWithoutDefinitions) {
    run([&](CpuContext& ctx) {
        const u32 m = gcall<entry::cxx_operator_new>(ctx, imap::size);
        gcall<entry::small_controllable_input_ctor>(ctx, m, 0u);
        gcall<entry::input_mapping_update>(ctx, m);
        // No definitions were placed for this mapping, yet one layout is built. Its name is 0
        // because no definition stands behind it.
        ASSERT_EQ(get(m, imap::layout_count), 1);
        EXPECT_EQ(get(layout(m, 0), bset::channel_count), 10u);
        // Expected number of sources on each of the ten channels. The last channel exists but has
        // nothing bound to it.
        const u32 lengths[] = {2, 2, 1, 2, 1, 2, 1, 1, 1, 0};
        for (u32 c = 0; c < 10; ++c) EXPECT_EQ(chain_length(m, 0, c), lengths[c]) << c;
        EXPECT_EQ(rd32(get(m, imap::layout_names)), 0u);
        put_value(m, 0, 1, 0.5f);
        set(m, imap::invert_vertical, 1);
        // Inversion comes here from a field of the mapping itself and not from the owner's
        // options. The value must be flipped and not zeroed although the session is not running.
        set_session(false);  // not gated
        EXPECT_FLOAT_EQ(value(ctx, m, 1), -0.5f);
        gcall<entry::input_mapping_destroy_delete>(ctx, m);
    });
}

TEST_F(InputMappingTest, PadMappingBorrowsThePlatformSet) {
    run([&](CpuContext& ctx) {
        const u32 pad_set = gcall<entry::cxx_operator_new>(ctx, bset::size);
        gcall<entry::binding_set_construct_count>(ctx, pad_set, 4u);
        // The platform's pad set word is the image's: a rule finds it on the user's image, a test has
        // none, so it is stood in for with the set made above.
        image_data_stand_in(entry::pad_binding_sets); entry::pad_binding_sets.set(pad_set);
        const u32 m = gcall<entry::cxx_operator_new>(ctx, imap::size);
        gcall<entry::input_mapping_ctor_8c0>(ctx, m, 0u);
        EXPECT_EQ(get(m, imap::vtable), entry::pad_input_mapping_image_table);
        // The update takes over the existing set as the mapping's only layout and builds none of
        // its own, so the pointers must be equal.
        gcall<entry::input_mapping_update>(ctx, m);
        EXPECT_EQ(get(m, imap::layouts), pad_set);
        EXPECT_EQ(get(m, imap::layout_count), 1);
        // The set belongs to the platform. Destroying the mapping must leave it in place, which
        // the channel count read afterwards confirms.
        gcall_virtual(ctx, m, imap::destroy_delete);
        EXPECT_EQ(get(pad_set, bset::channel_count), 4u);  // left alone
        const u32 other = gcall<entry::cxx_operator_new>(ctx, imap::size);
        // Owner 1 gets no pad set: its layouts pointer stays 0 through the update, and the
        // destructor has to accept that.
        gcall<entry::input_mapping_ctor_8c0>(ctx, other, 1u);
        gcall<entry::input_mapping_update>(ctx, other);
        EXPECT_EQ(get(other, imap::layouts), 0u);
        gcall_virtual(ctx, other, imap::destroy_delete);
    });
}

namespace {
using MakeMapping = void (*)(CpuContext&, u32 m);
// One row per class: a constructor call, the table the object must end up with, and the channel
// count that its virtual call and its built layout must both report.
struct MappingClass {
    const char* name;
    MakeMapping make;
    u32 vtable;
    u32 channels;
};
// The first three rows are also picked by index through the Kind enum of the value test, so their
// order has to match it. All rows use owner 1, which differs from the zero an unset field might
// hold.
const MappingClass SUBCLASSES[] = {
    {"player", [](CpuContext& c, u32 m) { gcall<entry::input_mapping_player_ctor>(c, m, 1u); },
     entry::input_mapping_vtable_a, 8},
    {"vehicle", [](CpuContext& c, u32 m) { gcall<entry::input_mapping_vehicle_ctor>(c, m, 1u); },
     entry::input_mapping_vtable_b, 17},
    {"walker", [](CpuContext& c, u32 m) { gcall<entry::input_mapping_walker_ctor>(c, m, 1u); },
     entry::input_mapping_vtable_c, 12},
    {"flyer", [](CpuContext& c, u32 m) { gcall<entry::input_mapping_flyer_ctor>(c, m, 1u); },
     entry::flyer_input_mapping_image_table, 20},
    {"small controllable", [](CpuContext& c, u32 m) { gcall<entry::small_controllable_input_ctor>(c, m, 1u); },
     entry::small_controllable_input_mapping_vtable, 10},
};
// Looks for the exact start address in a snapshot of the live blocks. An address inside a block
// does not count as held.
bool heap_holds(u32 block) {
    const std::vector<u32> live = heap_live_blocks();
    return std::find(live.begin(), live.end(), block) != live.end();
}
}  // namespace

TEST_F(InputMappingTest, SubclassesConstructWithTheirTableAndTearDownThroughIt) {
    run([&](CpuContext& ctx) {
        const u32 list = entry::input_mapping_list;
        for (const MappingClass& k : SUBCLASSES) {
            SCOPED_TRACE(k.name);
            const u32 m = gcall<entry::cxx_operator_new>(ctx, imap::subclass_size);
            k.make(ctx, m);
            EXPECT_EQ(get(m, imap::vtable), k.vtable);
            EXPECT_EQ(get(m, imap::owner), 1);
            EXPECT_EQ(get(m, imap::layout_count), -1);
            EXPECT_EQ(rd32(kind_code_at(m, 5)), 453u);
            EXPECT_EQ(gcall_virtual(ctx, m, imap::channel_count), k.channels);
            EXPECT_EQ(get(get(list, dlist::head), dlist_node::value), m);

            // The plain destructor leaves the base part behind, out of the list and not freed.
            gcall_virtual(ctx, m, imap::destroy);
            // Tearing down runs from the subclass to the base, and the base part puts its own
            // table back. Finding that table here shows the base destructor ran.
            EXPECT_EQ(get(m, imap::vtable), BASE_TABLE);
            EXPECT_EQ(get(list, dlist::count), 0u);
            // The block must still be live because the second half constructs a new object in the
            // same memory.
            EXPECT_TRUE(heap_holds(m));

            // The deleting form, with built layouts, frees the object itself.
            k.make(ctx, m);
            g_defs = {{}};
            place_defs(ctx, k.vtable);
            gcall<entry::input_mapping_update>(ctx, m);
            ASSERT_EQ(get(m, imap::layout_count), 1);
            EXPECT_EQ(get(layout(m, 0), bset::channel_count), k.channels);
            // Counted after the layouts were built, so their blocks are included. Freeing only the
            // object would leave exactly one block fewer; the check below demands a larger drop,
            // which means layout blocks were freed too.
            const size_t blocks = heap_live_blocks().size();
            gcall_virtual(ctx, m, imap::destroy_delete);
            EXPECT_EQ(get(list, dlist::count), 0u);
            // Nodes, sources and the object itself go back to the heap, each once.
            EXPECT_FALSE(heap_holds(m));
            EXPECT_LT(heap_live_blocks().size(), blocks - 1) << "the layout's blocks went too";
            EXPECT_TRUE(heap_fast_lists_distinct());
        }
    });
}

TEST_F(InputMappingTest, SubclassValuesFollowGateLayoutAndVehicleInvert) {
    // Used as an index into SUBCLASSES, so the values must follow the order of its rows.
    enum Kind { PLAYER, VEHICLE, WALKER };
    struct Case {
        const char* what;
        Kind kind;
        u32 channel;
        bool invert, session;
        i32 layout;
        float expected;  // times the stored value
    };
    const Case cases[] = {
        {"player ignores gate and inverts", PLAYER, 1, true, false, 0, 1.0f},
        {"vehicle inverts channel 1", VEHICLE, 1, true, true, 0, -1.0f},
        {"vehicle keeps channel 2", VEHICLE, 2, true, true, 0, 1.0f},
        {"vehicle without invert", VEHICLE, 1, false, true, 0, 1.0f},
        {"vehicle outside the session", VEHICLE, 2, false, false, 0, 0.0f},
        {"vehicle layout past the end", VEHICLE, 2, false, true, 1, 0.0f},
        {"walker inverts channel 11", WALKER, 11, true, true, 0, -1.0f},
        {"walker keeps channel 1", WALKER, 1, true, true, 0, 1.0f},
        {"walker outside the session", WALKER, 11, true, false, 0, 0.0f},
    };
    run([&](CpuContext& ctx) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const MappingClass& k = SUBCLASSES[c.kind];
            g_defs = {{}};
            place_defs(ctx, k.vtable);
            const u32 m = gcall<entry::cxx_operator_new>(ctx, imap::subclass_size);
            k.make(ctx, m);
            gcall<entry::input_mapping_update>(ctx, m);
            ASSERT_EQ(get(m, imap::layout_count), 1);
            // The value goes into layout 0. In the row that selects layout 1 it must therefore not
            // be found, and the reading is 0.
            put_value(m, 0, c.channel, 0.5f);
            // The soldier and flyer switches are on in every row. A vehicle that looked at the
            // wrong one would read -0.5 in the row without invert, where 0.5 is expected.
            set_owner(1, control_opts::invert_soldier, 1);
            set_owner(1, control_opts::invert_flyer, 1);
            set_owner(1, control_opts::invert_vehicle, c.invert ? 1 : 0);
            set_session(c.session);
            set(m, imap::current_layout, c.layout);
            // The exact comparison works because 0.5 and its products with 1, -1 and 0 have no
            // rounding.
            EXPECT_EQ(value(ctx, m, c.channel), c.expected * 0.5f);
            set(m, imap::current_layout, 0);
            // The session state is global and would otherwise carry over into the next row, whose
            // setup and update run before it sets the state again.
            set_session(true);
            gcall_virtual(ctx, m, imap::destroy_delete);
        }
    });
}

}  // namespace
}  // namespace console_input_input_mapping_test
