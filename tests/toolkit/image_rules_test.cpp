// The rules that find the image's constants in its code, over code real compilers made
// (tests/toolkit/image_rules/*.c, each test once on clang's bytes and once on GCC's) and code in
// the PSP compiler's forms (psp_forms.s). A synthetic
// EBOOT gives the image's layout (its code, literal and small-data sections and its gp) and the
// loader accepts it; the routines' bytes go in at their link addresses through image_bytes_put;
// then the game's start-up step runs as in a real run.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/walker/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/console/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/platform/entries.h"
#include "game/render/lighting/entries.h"
#include "game/resources/world/entries.h"
#include "game/ui/module/entries.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/fallback.h"
#include "game/toolkit/image_facts.h"
#include "game/toolkit/image_rules.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/core/mips_decoder.h"
#include "tests/support/child_process.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/test_paths.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/registration_rows.h"

#define IMAGE_RULES_VALUES_ONLY
#include "tests/toolkit/image_rules/camera_init.c"
#include "tests/toolkit/image_rules/cases.c"
#include "tests/toolkit/image_rules/rows.c"
#include "tests/toolkit/image_rules/fx_beam_ctor.c"
#include "tests/toolkit/image_rules/tunables.c"
#include "tests/toolkit/image_rules/forms.c"
#include "tests/toolkit/image_rules/vcall.c"
#include "tests/toolkit/image_rules/handed.c"
#include "tests/toolkit/image_rules/light_select.c"
#include "tests/toolkit/image_rules/fresh.c"
#include "tests/toolkit/image_rules/statics.c"
#include "tests/toolkit/image_rules/beside.c"
#include "tests/toolkit/image_rules/constant_operand.c"
#include "tests/toolkit/image_rules/stores.c"
#include "tests/toolkit/image_rules/small_data.c"
#include "tests/toolkit/image_rules/small_data_forms.c"
#include "tests/toolkit/image_rules/small_data_large.c"
#include "tests/toolkit/image_rules/small_data_indexed.c"
#include "tests/toolkit/image_rules/globals.c"
#include "tests/toolkit/image_rules/descriptors.c"
#include "tests/toolkit/image_rules/registrations.c"
#include "tests/toolkit/image_rules/camera_follow.c"
#include "tests/toolkit/image_rules/unsure.c"
#include "tests/toolkit/image_rules/beam_places.c"
#include "tests/toolkit/image_rules/level_start.c"
#include "tests/toolkit/image_rules/node_moving.c"
#include "tests/toolkit/image_rules/download_done.c"
#include "tests/toolkit/image_rules/fills.c"

namespace toolkit_image_rules_test {
namespace {
#include "tests/toolkit/image_rules/image_rules_bytes.inc"
#include "tests/toolkit/image_rules/small_data_budget_bytes.inc"
struct LinkedDescriptor {
    const char* name;
    u32 at;
};
#include "tests/toolkit/image_rules/registrations_linked_bytes.inc"

struct Section {
    const char* name;
    u32 at;
    const u32* words;
    u32 count;
};
struct Blob {
    Section text, rodata, sdata;
    u32 gp;
};
// The compilers whose code the tests read: each test runs once on clang's bytes and once on GCC's.
enum class Compiler { clang, gcc };
Compiler compiler = Compiler::clang;  // the running test's
// A source's blob as each compiler built it.
struct Built {
    Blob clang, gcc;
    const Blob& operator()() const { return compiler == Compiler::gcc ? gcc : clang; }
};
// A name of image_rules_bytes.inc (a routine's or a variable's address, a section) in the running
// test's compiler's build of the blob `p`.
#define IMAGE_RULES_PICK(p, name) (compiler == Compiler::gcc ? p##_gcc_##name : p##_clang_##name)
// What a test expects of clang's code and of GCC's, where the two differ (an instruction's
// address, or a refusal GCC's shape makes).
template <class T>
T by_compiler(T clang, T gcc) {
    return compiler == Compiler::gcc ? gcc : clang;
}
// A blob of image_rules_bytes.inc by the prefix of its names.
#define IMAGE_RULES_BLOB(p)                                                                   \
    Blob{{".text", p##_text_at, p##_text, p##_text_words},                                    \
         {".rodata", p##_rodata_at, p##_rodata, p##_rodata_words},                            \
         {".sdata", p##_sdata_at, p##_sdata, p##_sdata_words},                                \
         p##_gp}
const Built CAMERA{IMAGE_RULES_BLOB(camera_clang), IMAGE_RULES_BLOB(camera_gcc)};
const Built CASES{IMAGE_RULES_BLOB(cases_clang), IMAGE_RULES_BLOB(cases_gcc)};
const Built ROWS{IMAGE_RULES_BLOB(rows_clang), IMAGE_RULES_BLOB(rows_gcc)};
const Built FX_BEAM{IMAGE_RULES_BLOB(fx_beam_clang), IMAGE_RULES_BLOB(fx_beam_gcc)};
const Built TUNABLES{IMAGE_RULES_BLOB(tunables_clang), IMAGE_RULES_BLOB(tunables_gcc)};
const Blob PSP_FORMS = IMAGE_RULES_BLOB(psp_forms);
const Built FORMS{IMAGE_RULES_BLOB(forms_clang), IMAGE_RULES_BLOB(forms_gcc)};  // forms.c, vcall.c, handed.c (MIPS II) and their PSP forms
const Built LIGHT_SELECT{IMAGE_RULES_BLOB(light_select_clang), IMAGE_RULES_BLOB(light_select_gcc)};
const Built CONSOLE_VIEW{IMAGE_RULES_BLOB(console_view_clang), IMAGE_RULES_BLOB(console_view_gcc)};
const Built FRESH{IMAGE_RULES_BLOB(fresh_clang), IMAGE_RULES_BLOB(fresh_gcc)};
const Built STATICS{IMAGE_RULES_BLOB(statics_clang), IMAGE_RULES_BLOB(statics_gcc)};
const Built BESIDE{IMAGE_RULES_BLOB(beside_clang), IMAGE_RULES_BLOB(beside_gcc)};
const Built CONSTANT_OPERAND{IMAGE_RULES_BLOB(constant_operand_clang), IMAGE_RULES_BLOB(constant_operand_gcc)};
const Built STORES{IMAGE_RULES_BLOB(stores_clang), IMAGE_RULES_BLOB(stores_gcc)};
const Built SMALL_DATA{IMAGE_RULES_BLOB(small_data_clang), IMAGE_RULES_BLOB(small_data_gcc)};  // small_data.c with small_data_far.c
const Built GLOBALS{IMAGE_RULES_BLOB(globals_clang), IMAGE_RULES_BLOB(globals_gcc)};        // globals.c with globals_gp.c
const Built CONSOLE_START{IMAGE_RULES_BLOB(console_start_clang), IMAGE_RULES_BLOB(console_start_gcc)};
const Built UI_START{IMAGE_RULES_BLOB(ui_start_clang), IMAGE_RULES_BLOB(ui_start_gcc)};
const Built PLACES{IMAGE_RULES_BLOB(places_clang), IMAGE_RULES_BLOB(places_gcc)};
const Built UNTRACED{IMAGE_RULES_BLOB(untraced_clang), IMAGE_RULES_BLOB(untraced_gcc)};
const Built DESCRIPTORS{IMAGE_RULES_BLOB(descriptors_clang), IMAGE_RULES_BLOB(descriptors_gcc)};
const Built CAMERA_FOLLOW{IMAGE_RULES_BLOB(camera_follow_clang), IMAGE_RULES_BLOB(camera_follow_gcc)};
const Built UNSURE{IMAGE_RULES_BLOB(unsure_clang), IMAGE_RULES_BLOB(unsure_gcc)};
const Built BEAM_APART{IMAGE_RULES_BLOB(beam_apart_clang), IMAGE_RULES_BLOB(beam_apart_gcc)};
const Built BEAM_OVERLAP{IMAGE_RULES_BLOB(beam_overlap_clang), IMAGE_RULES_BLOB(beam_overlap_gcc)};
const Built SESSION{IMAGE_RULES_BLOB(session_clang), IMAGE_RULES_BLOB(session_gcc)};
const Built SESSION_EXTRA{IMAGE_RULES_BLOB(session_extra_clang), IMAGE_RULES_BLOB(session_extra_gcc)};
const Built SESSION_FEWER{IMAGE_RULES_BLOB(session_fewer_clang), IMAGE_RULES_BLOB(session_fewer_gcc)};
const Built SESSION_SHARED{IMAGE_RULES_BLOB(session_shared_clang), IMAGE_RULES_BLOB(session_shared_gcc)};
const Built LEVEL_START{IMAGE_RULES_BLOB(level_start_clang), IMAGE_RULES_BLOB(level_start_gcc)};
const Built SDF_ORI{IMAGE_RULES_BLOB(sdf_ori_clang), IMAGE_RULES_BLOB(sdf_ori_gcc)};  // small_data_forms.c, each with one writer
const Built SDF_CHAIN{IMAGE_RULES_BLOB(sdf_chain_clang), IMAGE_RULES_BLOB(sdf_chain_gcc)};
const Built SDF_DATA{IMAGE_RULES_BLOB(sdf_data_clang), IMAGE_RULES_BLOB(sdf_data_gcc)};
const Built SDF_GP{IMAGE_RULES_BLOB(sdf_gp_clang), IMAGE_RULES_BLOB(sdf_gp_gcc)};
const Built SMALL_DATA_LARGE{IMAGE_RULES_BLOB(small_data_large_clang), IMAGE_RULES_BLOB(small_data_large_gcc)};  // small_data_large.c (-G 16), its SDL_FAR writer
// small_data_indexed.c (-G 16) with small_data_indexed_gcc.s (a store in GCC's order)
const Built SMALL_DATA_INDEXED{IMAGE_RULES_BLOB(small_data_indexed_clang), IMAGE_RULES_BLOB(small_data_indexed_gcc)};
const Built NODE_MOVING{IMAGE_RULES_BLOB(node_moving_clang), IMAGE_RULES_BLOB(node_moving_gcc)};
const Built DOWNLOAD_DONE{IMAGE_RULES_BLOB(download_done_clang), IMAGE_RULES_BLOB(download_done_gcc)};
// registrations.c as it is, and with one change each: REG_SUPPLY_TWICE, REG_SIDE_LOADED, REG_HOME_APART
const Built REGISTRATIONS{IMAGE_RULES_BLOB(registrations_clang), IMAGE_RULES_BLOB(registrations_gcc)};
const Built REGISTRATIONS_TWICE{IMAGE_RULES_BLOB(registrations_twice_clang), IMAGE_RULES_BLOB(registrations_twice_gcc)};
const Built REGISTRATIONS_LOADED{IMAGE_RULES_BLOB(registrations_loaded_clang), IMAGE_RULES_BLOB(registrations_loaded_gcc)};
const Built REGISTRATIONS_APART{IMAGE_RULES_BLOB(registrations_apart_clang), IMAGE_RULES_BLOB(registrations_apart_gcc)};
// registrations.c linked with its code from relative 0 and from relative 0x100, by clang and by GCC
const Blob REG_ZERO_CLANG = IMAGE_RULES_BLOB(reg_zero_clang);
const Blob REG_SHIFTED_CLANG = IMAGE_RULES_BLOB(reg_shifted_clang);
const Blob REG_ZERO_GCC = IMAGE_RULES_BLOB(reg_zero_gcc);
const Blob REG_SHIFTED_GCC = IMAGE_RULES_BLOB(reg_shifted_gcc);
const Built FILLS{IMAGE_RULES_BLOB(fills_clang), IMAGE_RULES_BLOB(fills_gcc)};  // fills.c with fills_data.c, and its list of constructors
const Built BUDGET{IMAGE_RULES_BLOB(budget_clang), IMAGE_RULES_BLOB(budget_gcc)};  // budget.c, at camera_init's entry
// small_data_budget.c, at camera_init's entry (small_data_budget_bytes.inc)
const Built SDATA_BUDGET{IMAGE_RULES_BLOB(sdata_budget_clang), IMAGE_RULES_BLOB(sdata_budget_gcc)};

float f32_of(u32 w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
u32 word_of(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// An image with `blob`'s layout (its sections, its gp) that the loader accepts, or with
// `entry_shift` one whose entry is another build's. With `bytes` the segments hold the blob's
// words, else zeros.
EbootBuilder image_of(const Blob& blob, bool bytes, u32 entry_shift = 0) {
    EbootBuilder b;
    b.entry_offset += entry_shift;
    b.gp = blob.gp;
    for (const Section* s : {&blob.text, &blob.rodata, &blob.sdata}) {
        if (!s->count) continue;
        std::vector<u8> data(4u * s->count, 0);
        if (bytes) std::memcpy(data.data(), s->words, data.size());
        b.add_segment(s->at - IMAGE_BASE, std::move(data));
        b.sections.push_back(EbootBuilder::Section{s->name, s->at - IMAGE_BASE, 4u * s->count});
    }
    return b;
}

class ImageRules : public GuestFixture, public ::testing::WithParamInterface<Compiler> {
protected:
    TempDir dir;

    void SetUp() override {
        compiler = GetParam();
        GuestFixture::SetUp();
    }

    // The image's layout loaded, then the blob's bytes put in at their addresses.
    int load(const Blob& blob, u32 entry_shift = 0) {
        EbootBuilder b = image_of(blob, false, entry_shift);
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        const int rc = load_eboot(path.c_str());
        for (const Section* s : {&blob.text, &blob.rodata, &blob.sdata})
            if (s->count) image_table_put(s->at, s->words, s->count);
        return rc;
    }
    // fills.c's image: its sections and, with `ctors`, its list of constructors.
    int load_fills(bool ctors) {
        EbootBuilder b = image_of(FILLS(), false);
        if (ctors) {
            b.add_segment(IMAGE_RULES_PICK(fills, ctors_at) - IMAGE_BASE, std::vector<u8>(4u * IMAGE_RULES_PICK(fills, ctors_words), 0));
            b.sections.push_back(EbootBuilder::Section{".ctors", IMAGE_RULES_PICK(fills, ctors_at) - IMAGE_BASE, 4u * IMAGE_RULES_PICK(fills, ctors_words)});
        }
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        const int rc = load_eboot(path.c_str());
        for (const Section* s : {&FILLS().text, &FILLS().rodata, &FILLS().sdata})
            if (s->count) image_table_put(s->at, s->words, s->count);
        if (ctors) image_table_put(IMAGE_RULES_PICK(fills, ctors_at), IMAGE_RULES_PICK(fills, ctors), IMAGE_RULES_PICK(fills, ctors_words));
        return rc;
    }
    // An image of hand-encoded words: each section a segment of its own, the words put in at
    // their addresses after the load.
    struct WordsSection {
        const char* name;
        u32 at;
        std::vector<u32> words;
    };
    int load_words(const std::vector<WordsSection>& sections, u32 gp) {
        EbootBuilder b;
        b.gp = gp;
        for (const WordsSection& s : sections) {
            b.add_segment(s.at - IMAGE_BASE, std::vector<u8>(4u * s.words.size(), 0));
            b.sections.push_back(EbootBuilder::Section{s.name, s.at - IMAGE_BASE, 4u * (u32)s.words.size()});
        }
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        const int rc = load_eboot(path.c_str());
        for (const WordsSection& s : sections) image_table_put(s.at, s.words.data(), (u32)s.words.size());
        return rc;
    }
};

ImageConstantRule rule(ImageRuleKind kind, const char* fn, u32 fn_addr, u8 reg = 0, i32 off = 0,
                       ImageValueType type = ImageValueType::f32_) {
    return ImageConstantRule{"test_constant", 0u, type, false, "test", kind, fn, fn_addr, reg, off, nullptr, 0u, 0, 0};
}

// A routine whose mul.s takes a constant operand, the word it reads and whether that word is a
// literal (then `value` is what it holds).
struct MulOperandRead {
    const char* fn;
    u32 at;
    bool literal;
    float value;
};
// Each routine's operand is found as a literal where it is one and refused with the reason where
// it is not; the scan limited to the code that may reach .sdata counts what the full scan counts.
void expect_mul_operand_reads(std::initializer_list<MulOperandRead> reads) {
    for (const MulOperandRead& r : reads) {
        SCOPED_TRACE(r.fn);
        ImageConstantRule q = rule(ImageRuleKind::operand, r.fn, r.at, IMAGE_RULE_ANY);
        q.op = (u8)mips::Op::mul_s;
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(q, &value, &why);
        EXPECT_EQ(found, r.literal) << why << " " << f32_of(value);
        if (found) EXPECT_EQ(value, word_of(r.value));
        else EXPECT_EQ(why.find(std::string("no mul.s with a constant operand in ") + r.fn), 0u) << why;  // then what writes it
    }
    EXPECT_EQ(image_small_data_written(false), image_small_data_written(true));
}

// camera_init's six constants, from the compiled form and from the PSP compiler's form: the
// real start-up step writes them, and the camera reads them without a fatal.
TEST_P(ImageRules, CameraInitConstantsAreFoundInBothForms) {
    for (const Blob* blob : {&CAMERA(), &PSP_FORMS}) {
        SCOPED_TRACE(blob == &CAMERA() ? "clang" : "psp forms");
        ASSERT_EQ(load(*blob), 0) << load_eboot_problem();
        log_capture_start();
        game_image_loaded();
        EXPECT_EQ(entry::camera_unit_zoom.get(), CAM_UNIT_ZOOM);
        EXPECT_EQ(entry::camera_default_distance.get(), CAM_DEFAULT_DISTANCE);
        EXPECT_EQ(entry::camera_default_full_speed.get(), CAM_FULL_SPEED);
        EXPECT_EQ(entry::camera_default_fade_start.get(), CAM_FADE_START);
        EXPECT_EQ(entry::camera_default_fade_end.get(), CAM_FADE_END);
        EXPECT_EQ(entry::camera_default_rate_in.get(), CAM_RATE_IN);
        EXPECT_TRUE(log_contains("image: constant camera_default_rate_in = 0.100000001 (store camera_init a0+140"));
        EXPECT_TRUE(log_contains("image: constant camera_unit_zoom = 1 (store camera_init a0+104"));
        EXPECT_TRUE(log_contains("image: constant camera_speed_factor_min unknown: no rule can find it: the lower bound "
                                 "of a clamp of a computed step (twice the frame delta), in one arm only (while time runs)"));
        const std::string summary = "of " + std::to_string(guest_unknown_constant_count) + " constants found";
        EXPECT_TRUE(log_contains(summary));
        log_capture_clear();
        SetUp();  // fresh memory for the next form
    }
}

// Each rule form over clang's and GCC's code and the PSP forms: what each finds, and where a rule must
// find nothing, the reason.
TEST_P(ImageRules, RuleFormsFindOneValueOrSayWhyNot) {
    struct Case {
        const char* what;
        const Blob* blob;
        ImageConstantRule rule;
        const char* callee;
        u32 callee_addr;
        i16 nth;
        u8 op;
        u32 expect;        // the word found
        const char* why;   // or the reason (a part of it)
    };
    const u8 mul = (u8)mips::Op::mul_s, div = (u8)mips::Op::div_s, cmp = (u8)mips::Op::c_cond_s;
    constexpr u8 A0 = 4, A1 = 5, A2 = 6, F12 = IMAGE_RULE_FPR + 12;
    const Case cases[] = {
        {"float argument of the second call", &CASES(), rule(ImageRuleKind::arg, "rules_args", IMAGE_RULES_PICK(cases, fn_rules_args), A2),
         "rules_helper", 0x08A01000u, 2, 0, word_of(ARG_SECOND_SCALE), nullptr},
        {"count argument of the first call", &CASES(),
         rule(ImageRuleKind::arg, "rules_args", IMAGE_RULES_PICK(cases, fn_rules_args), A1, 0, ImageValueType::u32_), "rules_helper", 0x08A01000u,
         1, 0, ARG_FIRST_COUNT, nullptr},
        {"operand of the multiply ($gp literal)", &CASES(),
         rule(ImageRuleKind::operand, "rules_operand", IMAGE_RULES_PICK(cases, fn_rules_operand), A0, 4), nullptr, 0, 0, mul,
         word_of(OPERAND_SCALE), nullptr},
        {"return value", &CASES(), rule(ImageRuleKind::ret, "rules_return", IMAGE_RULES_PICK(cases, fn_rules_return)), nullptr, 0, 0, 0,
         word_of(RETURN_VALUE), nullptr},
        {"store in a branch's delay slot", &PSP_FORMS,
         rule(ImageRuleKind::store, "psp_delay_store", psp_forms_fn_psp_delay_store, A0, 20), nullptr, 0, 0, 0, word_of(2.5f),
         nullptr},
        {"store into a global", &CASES(),
         rule(ImageRuleKind::store, "rules_global", IMAGE_RULES_PICK(cases, fn_rules_global), IMAGE_RULE_GLOBAL, 0x08C2B000), nullptr, 0, 0, 0,
         word_of(GLOBAL_VALUE), nullptr},
        {"compare with a float argument", &CASES(),
         rule(ImageRuleKind::operand, "rules_compare", IMAGE_RULES_PICK(cases, fn_rules_compare), IMAGE_RULE_FPR + 12), nullptr, 0, 0,
         (u8)mips::Op::c_cond_s, word_of(COMPARE_LIMIT), nullptr},
        // The shapes of translated readers (rows.c): an argument register kept across calls and
        // compared, a call's result scaled, arguments inside loops, stores after calls through a
        // saved copy of a0, a field's factor.
        {"compare with f12 as entered", &ROWS(),
         rule(ImageRuleKind::operand, "rows_compare_arg", IMAGE_RULES_PICK(rows, fn_rows_compare_arg), F12), nullptr, 0, 0, cmp,
         word_of(FOG_DISTANCE), nullptr},
        {"product of a call's result", &ROWS(),
         rule(ImageRuleKind::operand, "rows_call_product", IMAGE_RULES_PICK(rows, fn_rows_call_product)), "param_float", 0x08A0A300u, 1, mul,
         word_of(SCALE_FACTOR), nullptr},
        {"argument of a call inside a loop", &ROWS(),
         rule(ImageRuleKind::arg, "rows_nearest", IMAGE_RULES_PICK(rows, fn_rows_nearest), A1), "sphere_visible", 0x08A0A400u, 1, 0,
         word_of(SPHERE_RADIUS), nullptr},
        {"float argument held in a saved register by a loop", &ROWS(),
         rule(ImageRuleKind::arg, "rows_lines", IMAGE_RULES_PICK(rows, fn_rows_lines), F12), "draw_text", 0x08A0A600u, 1, 0,
         word_of(LINES_SCALE), nullptr},
        {"store before the calls", &ROWS(), rule(ImageRuleKind::store, "rows_copy", IMAGE_RULES_PICK(rows, fn_rows_copy), A0, 24),
         nullptr, 0, 0, 0, word_of(CURVE_END), nullptr},
        {"store after a call, through a saved copy of a0", &ROWS(),
         rule(ImageRuleKind::store, "rows_copy", IMAGE_RULES_PICK(rows, fn_rows_copy), A0, 44), nullptr, 0, 0, 0, word_of(CURVE_END), nullptr},
        {"factor of a field after a call", &ROWS(),
         rule(ImageRuleKind::operand, "rows_axis", IMAGE_RULES_PICK(rows, fn_rows_axis), A0, 68), nullptr, 0, 0, mul, word_of(AXIS_FACTOR),
         nullptr},
        {"an argument changed before its compare", &ROWS(),
         rule(ImageRuleKind::operand, "rows_compare_scaled", IMAGE_RULES_PICK(rows, fn_rows_compare_scaled), F12), nullptr, 0, 0, cmp, 0,
         "no c.cond.s in rows_compare_scaled reads f12"},
        {"dividend of a division by a field, after a call", &ROWS(),
         rule(ImageRuleKind::operand, "rows_rate", IMAGE_RULES_PICK(rows, fn_rows_rate), A0, 24), nullptr, 0, 0, div, word_of(RATE_UNIT),
         nullptr},
        {"bound of a compare with f12 before a division by it", &ROWS(),
         rule(ImageRuleKind::operand, "rows_lead", IMAGE_RULES_PICK(rows, fn_rows_lead), F12), nullptr, 0, 0, cmp, word_of(LEAD_EPS), nullptr},
        {"dividend of a division by f12", &ROWS(),
         rule(ImageRuleKind::operand, "rows_lead", IMAGE_RULES_PICK(rows, fn_rows_lead), F12), nullptr, 0, 0, div, word_of(LEAD_UNIT), nullptr},
        {"one of two texts for one argument", &ROWS(),
         rule(ImageRuleKind::arg, "rows_texts", IMAGE_RULES_PICK(rows, fn_rows_texts), A1, 0, ImageValueType::u32_), "text_out", 0x08A0A900u, 3,
         0, 0, "may each be number 3: the code's ways leave their order open in rows_texts: call 3 to text_out is not sure"},
        {"product of a call's result (PSP form)", &PSP_FORMS,
         rule(ImageRuleKind::operand, "psp_call_product", psp_forms_fn_psp_call_product), "param_float", 0x08A0A300u, 1, mul,
         word_of(0.75f), nullptr},
        {"a call that is not there", &ROWS(),
         rule(ImageRuleKind::operand, "rows_call_product", IMAGE_RULES_PICK(rows, fn_rows_call_product)), "param_float", 0x08A0A300u, 2, mul,
         0, "only 1 call to param_float in rows_call_product"},
        {"a call's result that nothing multiplies", &ROWS(),
         rule(ImageRuleKind::operand, "rows_axis", IMAGE_RULES_PICK(rows, fn_rows_axis)), "world_transform", 0x08A0A800u, 1, mul, 0,
         "no mul.s in rows_axis reads what call 1 to world_transform returns"},
        // Must stay unknown.
        {"two stores with different values", &CASES(),
         rule(ImageRuleKind::store, "rules_two_stores", IMAGE_RULES_PICK(cases, fn_rules_two_stores), A0, 0), nullptr, 0, 0, 0, 0,
         by_compiler("two different stores at a0+0 (0x40000000 at 0x08A00074, 0x40400000 at 0x08A00088) in rules_two_stores",
                     "two different stores at a0+0 (0x40000000 at 0x08A00060, 0x40400000 at 0x08A00080) in rules_two_stores")},
        {"a store in one arm only", &CASES(), rule(ImageRuleKind::store, "rules_one_arm", IMAGE_RULES_PICK(cases, fn_rules_one_arm), A0, 4),
         nullptr, 0, 0, 0, 0, "the store at a0+4 in rules_one_arm is in one arm only"},
        {"a folded product", &CASES(), rule(ImageRuleKind::operand, "rules_folded", IMAGE_RULES_PICK(cases, fn_rules_folded), A0, 12),
         nullptr, 0, 0, mul, 0, "no mul.s in rules_folded reads a0+12"},
        {"a product of fields", &CASES(),
         rule(ImageRuleKind::store, "rules_product", IMAGE_RULES_PICK(cases, fn_rules_product), A0, 20), nullptr, 0, 0, 0, 0,
         by_compiler("is not a constant: computed by mul.s at 0x08A000D4", "is not a constant: computed by mul.s at 0x08A000C4")},
        {"a frame word a callee may change", &CASES(),
         rule(ImageRuleKind::store, "rules_frame", IMAGE_RULES_PICK(cases, fn_rules_frame), A0, 0), nullptr, 0, 0, 0, 0,
         by_compiler("is not a constant: a register the call at 0x08A0010C may change",
                     "is not a constant: a register the call at 0x08A000F8 may change")},
        {"a store after a VFPU load, which writes no register the store reads", &PSP_FORMS,
         rule(ImageRuleKind::store, "psp_vfpu", psp_forms_fn_psp_vfpu, A0, 8), nullptr, 0, 0, 0, word_of(2.0f), nullptr},
        {"more calls than there are", &CASES(), rule(ImageRuleKind::arg, "rules_args", IMAGE_RULES_PICK(cases, fn_rules_args), A2),
         "rules_helper", 0x08A01000u, 3, 0, 0, "only 2 calls to rules_helper in rules_args"},
        {"no call at all", &CASES(), rule(ImageRuleKind::arg, "rules_return", IMAGE_RULES_PICK(cases, fn_rules_return), A2),
         "rules_helper", 0x08A01000u, 1, 0, 0, "no call to rules_helper in rules_return"},
        {"a routine outside the image's code", &CASES(),
         rule(ImageRuleKind::store, "rules_nowhere", IMAGE_RULES_PICK(cases, sdata_at), A0, 0), nullptr, 0, 0, 0, 0,
         "rules_nowhere cannot be traced: 0x08C22800 is not in the image's code"},
        {"an unknown entry", &CASES(), rule(ImageRuleKind::store, "rules_unbound", 0u, A0, 0), nullptr, 0, 0, 0, 0,
         "the entry of rules_unbound is not known"},
        {"a global stored at its place and then perhaps through a place a branch picks", &GLOBALS(),
         rule(ImageRuleKind::store, "glob_pick_set", IMAGE_RULES_PICK(globals, fn_glob_pick_set), IMAGE_RULE_GLOBAL, (i32)IMAGE_RULES_PICK(globals, at_glob_counter),
              ImageValueType::u32_),
         nullptr, 0, 0, 0, 0, "goes through paths that meet at"},
        {"a byte stored inside the word of the place", &GLOBALS(),
         rule(ImageRuleKind::store, "glob_switch_command", IMAGE_RULES_PICK(globals, fn_glob_switch_command), IMAGE_RULE_GLOBAL,
              (i32)IMAGE_RULES_PICK(globals, at_glob_switch), ImageValueType::u32_),
         nullptr, 0, 0, 0, 0, "a store of 1 bytes at "},
        {"a return value read from a variable", &GLOBALS(),
         rule(ImageRuleKind::ret, "glob_count_get", IMAGE_RULES_PICK(globals, fn_glob_count_get), 0, 0, ImageValueType::i32_), nullptr, 0, 0, 0, 0,
         "the return value (at "},
    };
    const Blob* loaded = nullptr;
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        if (loaded != c.blob) {
            SetUp();
            ASSERT_EQ(load(*c.blob), 0) << load_eboot_problem();
            loaded = c.blob;
        }
        c.rule.callee = c.callee, c.rule.callee_addr = c.callee_addr, c.rule.nth = c.nth, c.rule.op = c.op;
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(c.rule, &value, &why);
        if (c.why) {
            EXPECT_FALSE(found);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(value, c.expect) << f32_of(value);
        }
    }
}

// A text's address handed to a call (`addr` rows) where the calls stand on arms that exclude each
// other: clang lays the arm with the help lines out first, GCC the other, so no count of the calls
// is sure, and each refusal names two calls that may stand there, the same on both compilers.
TEST_P(ImageRules, TextAddressesHandedToCallsOnExclusiveArmsAreRefused) {
    ASSERT_EQ(load(ROWS()), 0) << load_eboot_problem();
    for (i16 k = -1; k <= 3; ++k) {
        if (k == 0) continue;
        SCOPED_TRACE(k);
        ImageConstantRule r = rule(ImageRuleKind::arg, "rows_texts", IMAGE_RULES_PICK(rows, fn_rows_texts), 4, 0, ImageValueType::u32_);
        r.callee = "text_out", r.callee_addr = 0x08A0A900u, r.nth = k, r.address = true;
        u32 at = 0;
        std::string why;
        EXPECT_FALSE(image_rule_find(r, &at, &why)) << std::hex << at;
        const std::string place = "may each be number " + std::to_string(k < 0 ? -k : k) + (k < 0 ? " from the end" : "") +
                                  ": the code's ways leave their order open in rows_texts: call " + std::to_string(k) +
                                  " to text_out is not sure";
        EXPECT_NE(why.find(place), std::string::npos) << why;
        EXPECT_EQ(why.rfind("the call to text_out at 0x", 0), 0u) << why;
        EXPECT_NE(why.find(" and the call to text_out at 0x"), std::string::npos) << why;
    }
}

// Calls to one callee told apart by another argument, over MIPS II code: the name handed beside
// each field's address, and the default beside each key, are found whatever the calls' order; a
// field registered twice, a call whose field is computed, a name a branch picks, a key read twice
// and a field no call binds leave the constant unknown.
TEST_P(ImageRules, ArgumentsBesideAFieldOrAKeyAreFoundOrRefused) {
    ASSERT_EQ(load(BESIDE()), 0) << load_eboot_problem();
    constexpr u8 A0 = 4, A1 = 5, A2 = 6, F12 = IMAGE_RULE_FPR + 12;
    constexpr u32 CONSOLE_ADD_INT = 0x088C87FCu, SETTINGS_FLOAT = 0x08A0B500u, GLOBAL = 0x08C36600u;
    const auto beside = [](const char* fn, u32 at, const char* callee, u32 callee_at, u8 regw, u8 base, u32 what, u8 reg) {
        ImageConstantRule r = rule(ImageRuleKind::beside, fn, at, reg, 0, reg == F12 ? ImageValueType::f32_ : ImageValueType::u32_);
        r.callee = callee, r.callee_addr = callee_at, r.address = reg != F12;
        r.beside_reg = regw, r.beside_base = base, r.beside_what = what;
        return r;
    };
    const auto named = [&](const char* fn, u32 at, u8 base, u32 what) {
        return beside(fn, at, "console_add_int", CONSOLE_ADD_INT, A1, base, what, A0);
    };
    const auto keyed = [&](u32 key) {
        return beside("beside_settings", IMAGE_RULES_PICK(beside, fn_beside_settings), "settings_float", SETTINGS_FLOAT, A2, IMAGE_RULE_GLOBAL, key, F12);
    };
    const u32 reg_fn = IMAGE_RULES_PICK(beside, fn_beside_register);
    const struct {
        const char* what;
        ImageConstantRule rule;
        const char* text;  // the name found, or
        float value;       // the default found, or
        const char* why;   // the reason (a part of it)
    } cases[] = {
        {"the total's name", named("beside_register", reg_fn, A0, 4), BESIDE_TOTAL_NAME, 0, nullptr},
        {"the place's name", named("beside_register", reg_fn, A0, 8), BESIDE_PLACE_NAME, 0, nullptr},
        {"the group's name", named("beside_register", reg_fn, A0, 12), BESIDE_GROUP_NAME, 0, nullptr},
        {"the global's name", named("beside_register", reg_fn, IMAGE_RULE_GLOBAL, GLOBAL), BESIDE_GLOBAL_NAME, 0, nullptr},
        {"the span's default", keyed(BESIDE_KEY_SPAN), nullptr, BESIDE_SPAN, nullptr},
        {"the rate's default", keyed(BESIDE_KEY_RATE), nullptr, BESIDE_RATE, nullptr},
        {"a field no call binds", named("beside_register", reg_fn, A0, 16), nullptr, 0,
         "no call to console_add_int in beside_register hands a1 = a0+16"},
        {"the field of another register", named("beside_register", reg_fn, A1, 4), nullptr, 0, "hands a1 = a1+4"},
        {"one field under two names", named("beside_twice", IMAGE_RULES_PICK(beside, fn_beside_twice), A0, 4), nullptr, 0,
         "two calls to console_add_int in beside_twice hand a1 = a0+4"},
        {"a field the caller picks", named("beside_indexed", IMAGE_RULES_PICK(beside, fn_beside_indexed), A0, 4), nullptr, 0,
         "hands a1 that the trace cannot tell apart: computed by addu"},
        {"a name a branch picks", named("beside_either", IMAGE_RULES_PICK(beside, fn_beside_either), A0, 12), nullptr, 0,
         by_compiler("the argument a0 of the call to console_add_int in beside_either that hands a1 = a0+12",
                     "two calls to console_add_int in beside_either hand a1 = a0+12")},  // GCC makes a call in each arm
        {"a key read twice", keyed(BESIDE_KEY_TWICE), nullptr, 0, "two calls to settings_float in beside_settings hand a2 = 0x140A4B57"},
        {"no call to the callee", beside("beside_register", reg_fn, "settings_float", SETTINGS_FLOAT, A2, IMAGE_RULE_GLOBAL,
                                         BESIDE_KEY_SPAN, F12),
         nullptr, 0, "beside_register makes no call to settings_float"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(c.rule, &value, &why);
        if (c.why) {
            EXPECT_FALSE(found);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(found) << why;
        if (!c.text) {
            EXPECT_EQ(value, word_of(c.value)) << f32_of(value);
            continue;
        }
        std::string text;
        for (u32 a = value; rd8(a) != 0 && text.size() < 64; ++a) text += (char)rd8(a);
        EXPECT_EQ(text, c.text);
    }
}

// Stores on some paths (`some`) and calls counted from the end, over MIPS II code: where one
// value is sure it is found, and two stored values, a loop's changing argument or a call that is
// not there leave the constant unknown.
TEST_P(ImageRules, SomePathStoresAndCallsFromTheEndFindOneValueOrSayWhyNot) {
    ASSERT_EQ(load(FORMS()), 0) << load_eboot_problem();
    constexpr u8 A0 = 4, A1 = 5;
    const auto store = [](const char* fn, u32 at, i32 off, bool some) {
        ImageConstantRule r = rule(ImageRuleKind::store, fn, at, A0, off);
        r.some_paths = some;
        return r;
    };
    const auto arg = [](const char* fn, u32 at, const char* callee, u32 callee_at, i16 k) {
        ImageConstantRule r = rule(ImageRuleKind::arg, fn, at, A1, 0, ImageValueType::u32_);
        r.callee = callee, r.callee_addr = callee_at, r.nth = k;
        return r;
    };
    ImageConstantRule tail = rule(ImageRuleKind::operand, "forms_tail_product", IMAGE_RULES_PICK(forms, fn_forms_tail_product));
    tail.callee = "param_float", tail.callee_addr = 0x08A0A300u, tail.nth = -1, tail.op = (u8)mips::Op::mul_s;
    ImageConstantRule handed = arg("forms_register_psp", IMAGE_RULES_PICK(forms, fn_forms_register_psp), "register_handler", 0x08A0AD00u, -1);
    handed.address = true;
    const struct {
        const char* what;
        ImageConstantRule rule;
        u32 expect;
        const char* why;
    } cases[] = {
        {"two arms store one value", store("forms_some_paths", IMAGE_RULES_PICK(forms, fn_forms_some_paths), 4, true), word_of(SOME_RATE), nullptr},
        {"the same without some", store("forms_some_paths", IMAGE_RULES_PICK(forms, fn_forms_some_paths), 4, false), 0,
         "the store at a0+4 in forms_some_paths is in one arm only"},
        {"a store in a branch-likely's slot (PSP form)", store("forms_some_paths_psp", IMAGE_RULES_PICK(forms, fn_forms_some_paths_psp), 4, true),
         word_of(0.625f), nullptr},
        {"two arms store two values", store("forms_some_paths_differ", IMAGE_RULES_PICK(forms, fn_forms_some_paths_differ), 4, true), 0,
         by_compiler("is not a constant: paths that meet at", "two different stores at a0+4 (0x3F000000 at 0x08A1005C, 0x3F200000 at 0x08A10068)")},
        {"the last call's argument", arg("forms_last_call", IMAGE_RULES_PICK(forms, fn_forms_last_call), "forms_helper", 0x08A0AC00u, -1), LAST_COUNT,
         nullptr},
        {"the loop's call from the end", arg("forms_last_call", IMAGE_RULES_PICK(forms, fn_forms_last_call), "forms_helper", 0x08A0AC00u, -2), 0,
         "is not a constant"},
        {"more calls from the end than there are", arg("forms_last_call", IMAGE_RULES_PICK(forms, fn_forms_last_call), "forms_helper", 0x08A0AC00u, -3),
         0, "only 2 calls to forms_helper in forms_last_call"},
        {"the factor of the last call's result", tail, word_of(TAIL_FACTOR), nullptr},
        {"an address handed in a tail jump's slot (PSP form)", handed, IMAGE_RULES_PICK(forms, fn_forms_handler_b), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(c.rule, &value, &why);
        if (c.why) {
            EXPECT_FALSE(found);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(value, c.expect) << f32_of(value);
        }
    }
}

// The table offset a call through a class table loads its target from (`vcall`), over MIPS II
// code and the PSP compiler's forms: counted over the calls through a register only, from either
// end; a loop's computed slot, two arms with two slots, a pointer held in the object itself or a
// call that is not there leave it unknown.
TEST_P(ImageRules, CallsThroughAClassTableFindTheirSlotOrSayWhyNot) {
    ASSERT_EQ(load(FORMS()), 0) << load_eboot_problem();
    const auto vcall = [](const char* fn, u32 at, i16 k) {
        ImageConstantRule r = rule(ImageRuleKind::vcall, fn, at, 0, 0, ImageValueType::u32_);
        r.nth = k;
        return r;
    };
    const struct {
        const char* what;
        ImageConstantRule rule;
        u32 expect;
        const char* why;
    } cases[] = {
        {"the first call through the table", vcall("vcall_two", IMAGE_RULES_PICK(forms, fn_vcall_two), 1), 4u * VCALL_SLOT_HANDLE, nullptr},
        {"the second, past a direct call", vcall("vcall_two", IMAGE_RULES_PICK(forms, fn_vcall_two), 2), 4u * VCALL_SLOT_DRAW, nullptr},
        {"the same from the end", vcall("vcall_two", IMAGE_RULES_PICK(forms, fn_vcall_two), -1), 4u * VCALL_SLOT_DRAW, nullptr},
        {"the last call, after a loop of them", vcall("vcall_loop", IMAGE_RULES_PICK(forms, fn_vcall_loop), -1), 4u * VCALL_SLOT_TICK, nullptr},
        {"a child's table", vcall("vcall_child", IMAGE_RULES_PICK(forms, fn_vcall_child), 1), 4u * VCALL_SLOT_CHILD, nullptr},
        {"a table through a global's object", vcall("vcall_focused", IMAGE_RULES_PICK(forms, fn_vcall_focused), 1), 4u * VCALL_SLOT_HANDLE, nullptr},
        {"a tail jump through the table (PSP form)", vcall("vcall_tail_psp", IMAGE_RULES_PICK(forms, fn_vcall_tail_psp), -1), 16u, nullptr},
        {"a table word loaded in a branch's slot (PSP form)", vcall("vcall_guarded_psp", IMAGE_RULES_PICK(forms, fn_vcall_guarded_psp), 1), 24u,
         nullptr},
        {"a chunk handler's load of the widget it made, its last call", vcall("vcall_chunk_load", IMAGE_RULES_PICK(forms, fn_vcall_chunk_load), -1),
         4u * VCALL_SLOT_LOAD, nullptr},
        {"the same where a hook held in a global, no table's word, is called after it", vcall("vcall_chunk_load_reported",
         IMAGE_RULES_PICK(forms, fn_vcall_chunk_load_reported), -1), 4u * VCALL_SLOT_LOAD, nullptr},
        {"the loop's computed slot", vcall("vcall_loop", IMAGE_RULES_PICK(forms, fn_vcall_loop), 1), 0,
         "is not loaded from one slot of a table: it is a word loaded through a pointer"},
        // GCC makes a call in each arm: which runs the code's order does not say.
        {"two arms load two slots", vcall("vcall_either", IMAGE_RULES_PICK(forms, fn_vcall_either), 1), 0u,
         by_compiler("is not loaded from one slot of a table", "may each be number 1")},
        {"a pointer held in the object", vcall("vcall_callback", IMAGE_RULES_PICK(forms, fn_vcall_callback), 1), 0,
         "is not loaded from one slot of a table: it is a word loaded from a0+8"},
        {"past the last call", vcall("vcall_two", IMAGE_RULES_PICK(forms, fn_vcall_two), 3), 0, "only 2 calls through a register in vcall_two"},
        {"past the first call from the end", vcall("vcall_two", IMAGE_RULES_PICK(forms, fn_vcall_two), -3), 0, "only 2 calls through a register"},
        {"no call through a register", vcall("forms_last_call", IMAGE_RULES_PICK(forms, fn_forms_last_call), 1), 0,
         "no call through a register in forms_last_call"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(c.rule, &value, &why);
        if (c.why) {
            EXPECT_FALSE(found);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(value, c.expect);
        }
    }
}

// What a routine stores into the object an allocator's K-th call returned (`store FUNC CALLEE K
// v0+OFF`), and the constant a float variable of the image is combined with (`operand FUNC OP
// GLOBAL`), over MIPS II code: a null check needs `some`, and calls on a factory's two arms, two
// different stores, a store into another object, a product of two variables or a call that is not
// there leave the value unknown; a class table found so serves a `table` entry rule.
TEST_P(ImageRules, FreshObjectsAndFloatVariablesGiveTheirConstantOrSayWhyNot) {
    ASSERT_EQ(load(FRESH()), 0) << load_eboot_problem();
    constexpr u32 OPERATOR_NEW = 0x08A0B000u, DELTA = 0x08C3601Cu;
    constexpr u8 V0 = 2;
    const auto fresh = [](const char* fn, u32 at, i16 k, i32 off, ImageValueType type, bool some) {
        ImageConstantRule r = rule(ImageRuleKind::store, fn, at, V0, off, type);
        r.callee = "operator_new";
        r.callee_addr = OPERATOR_NEW;
        r.nth = k;
        r.some_paths = some;
        r.address = type == ImageValueType::u32_;
        return r;
    };
    const auto times = [](const char* fn, u32 at, mips::Op op) {
        ImageConstantRule r = rule(ImageRuleKind::operand, fn, at, IMAGE_RULE_GLOBAL, (i32)DELTA);
        r.op = (u8)op;
        return r;
    };
    constexpr auto U32 = ImageValueType::u32_, F32 = ImageValueType::f32_;
    const struct {
        const char* what;
        ImageConstantRule rule;
        u32 expect;
        const char* why;
    } cases[] = {
        // The factory's two calls stand on arms that exclude each other (GCC lays the second arm
        // out first): neither is call 1, nor the last.
        {"a factory's arms", fresh("fresh_make", IMAGE_RULES_PICK(fresh, fn_fresh_make), 1, 0, U32, true), 0,
         "may each be number 1: the code's ways leave their order open in fresh_make: call 1 to operator_new is not sure"},
        {"a factory's arms from the end", fresh("fresh_make", IMAGE_RULES_PICK(fresh, fn_fresh_make), -1, 4, F32, true), 0,
         "may each be number 1 from the end: the code's ways leave their order open in fresh_make"},
        {"filled when the allocation came back", fresh("fresh_checked", IMAGE_RULES_PICK(fresh, fn_fresh_checked), 1, 0, U32, true), FRESH_TABLE_C,
         nullptr},
        {"its rate", fresh("fresh_checked", IMAGE_RULES_PICK(fresh, fn_fresh_checked), 1, 4, F32, true), word_of(FRESH_RATE_C), nullptr},
        {"a null check without some", fresh("fresh_checked", IMAGE_RULES_PICK(fresh, fn_fresh_checked), 1, 0, U32, false), 0,
         "is in one arm only"},
        {"two different tables", fresh("fresh_twice", IMAGE_RULES_PICK(fresh, fn_fresh_twice), 1, 0, U32, true), 0,
         "two different stores at v0+0 of what call 1 to operator_new returns"},
        {"stores into the caller's object", fresh("fresh_into_arg", IMAGE_RULES_PICK(fresh, fn_fresh_into_arg), 1, 0, U32, true), 0,
         "no store at v0+0 of what call 1 to operator_new returns in fresh_into_arg"},
        {"a call that is not there", fresh("fresh_make", IMAGE_RULES_PICK(fresh, fn_fresh_make), 3, 0, U32, true), 0,
         "only 2 calls to operator_new in fresh_make"},
        {"a rate times the variable", times("fresh_step", IMAGE_RULES_PICK(fresh, fn_fresh_step), mips::Op::mul_s), word_of(FRESH_STEP), nullptr},
        {"another variable's product", times("fresh_other_step", IMAGE_RULES_PICK(fresh, fn_fresh_other_step), mips::Op::mul_s), 0,
         "no mul.s in fresh_other_step reads the variable at 0x08C3601C"},
        {"two variables multiplied", times("fresh_both", IMAGE_RULES_PICK(fresh, fn_fresh_both), mips::Op::mul_s), 0,
         "is not a constant: the float loaded from the variable at 0x08C36020"},
        {"no sum reads the variable", times("fresh_step", IMAGE_RULES_PICK(fresh, fn_fresh_step), mips::Op::add_s), 0, "no add.s in fresh_step reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(c.rule, &value, &why);
        if (c.why) {
            EXPECT_FALSE(found);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(value, c.expect) << f32_of(value);
        }
    }
    // A class table found in a fresh object gives a `table` entry rule the routine in its slot.
    const ImageConstantRule table = fresh("fresh_made", IMAGE_RULES_PICK(fresh, fn_fresh_made), 1, 0, U32, false);
    GuestEntryRule slot{"method", &camera_zoom_step, EntryRuleKind::table, "test", nullptr, 0u, 0u, 4u, 0u, nullptr, 0u};
    slot.table_rule = &table;
    std::vector<EntryRuleOutcome> out;
    ASSERT_EQ(entry_rules_run(&slot, 1u, image_text_of_loaded_image(), out), 1u) << out[0].reason;
    EXPECT_EQ(out[0].addr, IMAGE_RULES_PICK(fresh, fn_fresh_step));
}

// The constant a routine combines with a value it computes itself (`operand FUNC OP any`), over
// MIPS II code: a squared distance's threshold, a factor of a product and a call's answer, a
// dividend, a bound for a point a callee leaves in the frame or one of an array a variable points
// at; two different bounds, a frame word that may keep its constant start or hold a copy of a
// constant table, a division with the constant on both sides, a bound that is a constant on one
// way only, a bound picked from a table, a compare of two constants (hand-written) and a routine
// with no such operation leave the value unknown.
TEST_P(ImageRules, AnyOperandFindsTheOneConstantOrSaysWhyNot) {
    ASSERT_EQ(load(CONSTANT_OPERAND()), 0) << load_eboot_problem();
    const auto any = [](const char* fn, u32 at, mips::Op op) {
        ImageConstantRule r = rule(ImageRuleKind::operand, fn, at, IMAGE_RULE_ANY);
        r.op = (u8)op;
        return r;
    };
    using mips::Op;
#define OPANY_FN(name) #name, IMAGE_RULES_PICK(constant_operand, fn_##name)
    const struct {
        const char* what;
        ImageConstantRule rule;
        float expect;
        const char* why;
    } cases[] = {
        {"a squared distance's threshold", any(OPANY_FN(opany_close), Op::c_cond_s), OPANY_NEAR, nullptr},
        {"a computed product's factor", any(OPANY_FN(opany_scaled), Op::mul_s), OPANY_FACTOR, nullptr},
        {"a rate over a field", any(OPANY_FN(opany_per_span), Op::div_s), OPANY_RATE, nullptr},
        {"products of computed values only", any(OPANY_FN(opany_close), Op::mul_s), 0, "no mul.s with a constant operand in opany_close"},
        {"two different bounds", any(OPANY_FN(opany_band), Op::c_cond_s), 0, "two different constants of c.cond.s ("},
        {"a division with the constant on both sides", any(OPANY_FN(opany_both_sides), Op::div_s), 0,
         by_compiler("the constant of div.s is its first operand at 0x08A300C0 and its second at 0x08A300C8 in opany_both_sides",
                     "the constant of div.s is its second operand at 0x08A300B4 and its first at 0x08A300B8 in opany_both_sides")},
        {"a bound that is a constant on one way only", any(OPANY_FN(opany_limited), Op::c_cond_s), 0,
         by_compiler("an operand of the c.cond.s at 0x08A3018C may be a constant on some way there: paths that meet at",
                     "an operand of the c.cond.s at 0x08A30168 may be a constant on some way there: paths that meet at")},
        {"a bound picked from a table of constants", any(OPANY_FN(opany_table), Op::c_cond_s), 0,
         by_compiler("an operand of the c.cond.s at 0x08A301DC may be a constant on some way there: a load (lwc1",
                     "an operand of the c.cond.s at 0x08A301C0 may be a constant on some way there: a load (lwc1")},
        {"a point a callee leaves in the frame", any(OPANY_FN(opany_moved), Op::c_cond_s), OPANY_FAR, nullptr},
        {"a frame filled from a table of constants", any(OPANY_FN(opany_copied), Op::c_cond_s), 0,
         "may be a constant on some way there: computed by mul.s"},
        {"a point of an array a variable points at", any(OPANY_FN(opany_indexed), Op::c_cond_s), OPANY_NEAR, nullptr},
        {"a frame word that may keep its constant start", any(OPANY_FN(opany_kept), Op::c_cond_s), 0,
         "may be a constant on some way there: computed by mul.s"},
        {"a compare of two constants", any(OPANY_FN(opany_two_constants_psp), Op::c_cond_s), 0,
         by_compiler("both operands of the c.cond.s at 0x08A303C0 are constants in opany_two_constants_psp",
                     "both operands of the c.cond.s at 0x08A30390 are constants in opany_two_constants_psp")},
        {"no compare", any(OPANY_FN(opany_sum), Op::c_cond_s), 0, "no c.cond.s with a constant operand in opany_sum"},
    };
#undef OPANY_FN
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(c.rule, &value, &why);
        if (c.why) {
            EXPECT_FALSE(found);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(value, word_of(c.expect)) << f32_of(value);
        }
    }
}

// The entry rules that place a routine by what is handed over: an address passed to a
// registration call, a word of a class table whose address a constructor stores, and the one
// routine that passes a given word. Each case runs over a fresh load of the MIPS II image; where
// a routine is found the function runs there, and where none is sure nothing is bound.
TEST_P(ImageRules, HandedOverEntriesFindOneRoutineOrSayWhyNot) {
    constexpr u8 A0 = 4, A1 = 5;
    const GuestEntry reg_call{0x08A0AD00u, nullptr, false}, lookup{0x08A0AE00u, nullptr, false};
    const GuestEntryRuleSite registrar[] = {{"register_handler", &reg_call, 0}};
    const GuestEntryRuleSite finder[] = {{"find_by_hash", &lookup, 0}};
    const GuestEntry reg_a{IMAGE_RULES_PICK(forms, fn_forms_register), nullptr, false}, either{IMAGE_RULES_PICK(forms, fn_forms_register_either), nullptr, false},
        data{IMAGE_RULES_PICK(forms, fn_forms_register_data), nullptr, false}, psp{IMAGE_RULES_PICK(forms, fn_forms_register_psp), nullptr, false},
        same{IMAGE_RULES_PICK(forms, fn_forms_register_same), nullptr, false};
    const GuestEntryRuleSite second[] = {{"forms_register", &reg_a, 2}}, first[] = {{"forms_register", &reg_a, 1}},
                             last[] = {{"forms_register", &reg_a, -1}}, split[] = {{"forms_register_either", &either, 1}},
                             not_code[] = {{"forms_register_data", &data, 1}}, tail[] = {{"forms_register_psp", &psp, -1}},
                             either_arm[] = {{"forms_register_same", &same, 1}};
    const ImageConstantRule class_table = [] {
        ImageConstantRule r = rule(ImageRuleKind::store, "forms_ctor", IMAGE_RULES_PICK(forms, fn_forms_ctor), A0, 0, ImageValueType::u32_);
        r.address = true;
        return r;
    }();
    // The first slot past the end of the section that holds the class table.
    const u32 past_table = IMAGE_RULES_PICK(forms, rodata_at) + 4u * IMAGE_RULES_PICK(forms, rodata_words) - IMAGE_RULES_PICK(forms, at_forms_class_table);
    const ImageConstantRule rate_as_table = rule(ImageRuleKind::store, "forms_ctor", IMAGE_RULES_PICK(forms, fn_forms_ctor), A0, 4, ImageValueType::u32_);
    ImageConstantRule rate_addr = rate_as_table;
    rate_addr.address = true;
    const auto arg_rule_in = [&](const GuestEntryRuleSite* caller, u8 reg) {
        GuestEntryRule r{"handed", &camera_zoom_step, EntryRuleKind::arg, "test", caller, 1u, 0u, 0u, 0u, nullptr, 0u};
        r.callee = registrar, r.reg = reg;
        return r;
    };
    const auto arg_rule = [&](const GuestEntryRuleSite* caller) { return arg_rule_in(caller, A1); };
    const auto table_rule = [&](const ImageConstantRule* t, u32 off) {
        GuestEntryRule r{"method", &camera_zoom_step, EntryRuleKind::table, "test", nullptr, 0u, 0u, off, 0u, nullptr, 0u};
        r.table_rule = t;
        return r;
    };
    const auto passes_rule = [&](u32 word) {
        GuestEntryRule r{"lookup", &camera_zoom_step, EntryRuleKind::passes, "test", nullptr, 0u, 0u, 0u, 0u, nullptr, 0u};
        r.callee = finder, r.reg = A0, r.word = word;
        return r;
    };
    const struct {
        const char* what;
        GuestEntryRule rule;
        u32 expect;        // the routine found
        const char* why;   // or the reason (a part of it)
    } cases[] = {
        {"the second registration", arg_rule(second), IMAGE_RULES_PICK(forms, fn_forms_handler_b), nullptr},
        {"the first registration", arg_rule(first), IMAGE_RULES_PICK(forms, fn_forms_handler_a), nullptr},
        {"the last registration, from the end", arg_rule(last), IMAGE_RULES_PICK(forms, fn_forms_handler_b), nullptr},
        {"a handler in a tail jump's slot (PSP form)", arg_rule(tail), IMAGE_RULES_PICK(forms, fn_forms_handler_b), nullptr},
        // clang makes one call, handed either handler; GCC one call in each arm, which the code
        // leaves unordered: neither is call 1.
        {"two handlers on two paths", arg_rule(split), 0,
         compiler == Compiler::gcc ? "may each be number 1: the code's ways leave their order open" : "bring different values"},
        // A call on each arm: both hand the same handler, which is sure; their ids differ.
        {"one handler handed on either arm", arg_rule(either_arm), IMAGE_RULES_PICK(forms, fn_forms_handler_a), nullptr},
        {"two ids handed on two arms", arg_rule_in(either_arm, A0), 0, "may each be number 1: the code's ways leave their order open"},
        {"a data word handed over", arg_rule(not_code), 0, "lies outside the image's text"},
        {"a class table's first slot", table_rule(&class_table, 0), IMAGE_RULES_PICK(forms, fn_forms_method_a), nullptr},
        {"a class table's leaf after another routine", table_rule(&class_table, 4), IMAGE_RULES_PICK(forms, fn_forms_method_b), nullptr},
        {"a table word outside the image's code", table_rule(&class_table, 8), 0, "lies outside the image's text"},
        {"a slot past the image's file", table_rule(&class_table, past_table), 0, "is no word the image's file holds"},
        {"a stored word that is no table's address", table_rule(&rate_addr, 0), 0,
         "the table's address (test_constant) is not known: the value found, 0x3F800000, is no address inside the image"},
        {"the one routine that passes a word", passes_rule(HASH_WANTED), IMAGE_RULES_PICK(forms, fn_forms_lookup_wanted), nullptr},
        {"a word passed in a tail jump (PSP form)", passes_rule(0x0BADF00Du), IMAGE_RULES_PICK(forms, fn_forms_lookup_psp), nullptr},
        {"two routines pass the word", passes_rule(HASH_SHARED), 0, "2 routines of the image call find_by_hash with 0x55AA0001 in a0"},
        {"no routine passes the word", passes_rule(0x0000BEEFu), 0, "no routine of the image calls find_by_hash with 0x0000BEEF in a0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(load(FORMS()), 0) << load_eboot_problem();
        std::vector<EntryRuleOutcome> out;
        const u32 found = entry_rules_run(&c.rule, 1u, image_text_of_loaded_image(), out);
        if (c.why) {
            EXPECT_EQ(found, 0u);
            EXPECT_NE(out[0].reason.find(c.why), std::string::npos) << out[0].reason;
        } else {
            EXPECT_EQ(found, 1u) << out[0].reason;
            EXPECT_EQ(out[0].addr, c.expect);
            EXPECT_EQ(dispatch_lookup(c.expect), &camera_zoom_step);
        }
    }
}

// A caller of the lookup whose code the trace cannot follow (a jump table after the call) might
// hand it any word: the search over the lookup's callers finds no routine for any word, neither
// the one this caller hands nor another, and says why.
TEST_P(ImageRules, ACallerOfTheCalleeThatCannotBeTracedLeavesEveryWordUnfound) {
    constexpr u8 A0 = 4;
    const GuestEntry lookup{0x08A0AE00u, nullptr, false};
    const GuestEntryRuleSite finder[] = {{"find_by_hash", &lookup, 0}};
    const u32 at = IMAGE_RULES_PICK(untraced, fn_untraced_lookup);
    const std::string why = "the routine at " + image_hex(at) + " calls find_by_hash, and its arguments cannot be read: " + image_hex(at) +
                            " cannot be traced: a jump through a register (a jump table or a computed tail call) at 0x";
    for (const u32 word : {0x0C0FFEE0u, 0x0000BEEFu}) {
        SCOPED_TRACE(word);
        SetUp();
        ASSERT_EQ(load(UNTRACED()), 0) << load_eboot_problem();
        GuestEntryRule r{"lookup", &camera_zoom_step, EntryRuleKind::passes, "test", nullptr, 0u, 0u, 0u, 0u, nullptr, 0u};
        r.callee = finder, r.reg = A0, r.word = word;
        std::vector<EntryRuleOutcome> out;
        EXPECT_EQ(entry_rules_run(&r, 1u, image_text_of_loaded_image(), out), 0u);
        EXPECT_EQ(out[0].reason.rfind(why, 0), 0u) << out[0].reason;
        EXPECT_EQ(dispatch_lookup(at), nullptr);
    }
}

// A static initialiser whose entry is not known, found by the type id it registers: the rule
// finds the routine itself (its wrappers only enter it), binds our initialiser there, and a
// constant rule that names the initialiser then reads the routine found. Where two
// initialisers register the id, nothing is bound and the constant stays unknown.
TEST_P(ImageRules, AStaticInitialiserFoundByItsTypeIdServesTheConstantRules) {
    constexpr u8 A1 = 5;
    const GuestEntry reg_call{0x08A0B300u, nullptr, false};
    const GuestEntryRuleSite registrar[] = {{"statics_register", &reg_call, 0}};
    const auto passes = [&](u32 id) {
        GuestEntryRule r{"statics_init_rate", &camera_statics, EntryRuleKind::passes, "test", nullptr, 0u, 0u, 0u, 0u, nullptr, 0u};
        r.callee = registrar, r.reg = A1, r.word = id;
        return r;
    };
    ImageConstantRule rate = rule(ImageRuleKind::store, "statics_init_rate", 0u, 255, 0x08C36500, ImageValueType::u32_);
    rate.some_paths = true;  // the destroying path stores nothing
    const struct {
        const char* what;
        u32 id;
        u32 expect;       // the initialiser's routine, or 0
        const char* why;  // the entry rule's reason (a part of it) where none is found
    } cases[] = {
        {"the one initialiser that registers the id", ID_RATE_CLASS, IMAGE_RULES_PICK(statics, fn_statics_init_rate), nullptr},
        {"two initialisers register the id", ID_SHARED_CLASS, 0, "2 routines of the image call statics_register"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(load(STATICS()), 0) << load_eboot_problem();
        const GuestEntryRule r = passes(c.id);
        std::vector<EntryRuleOutcome> out;
        const u32 found = entry_rules_run(&r, 1u, image_text_of_loaded_image(), out);
        u32 value = 0;
        std::string why;
        if (c.expect) {
            ASSERT_EQ(found, 1u) << out[0].reason;
            EXPECT_EQ(out[0].addr, c.expect);
            EXPECT_EQ(dispatch_lookup(c.expect), &camera_statics);
            EXPECT_EQ(dispatch_lookup(IMAGE_RULES_PICK(statics, fn_statics_rate_ctor)), nullptr);
            image_address_bind(r.function, out[0].addr);  // as the locator's entry phase does
            EXPECT_TRUE(image_rule_find(rate, &value, &why)) << why;
            EXPECT_EQ(value, STATICS_RATE);
            image_address_bind(r.function, 0u);
        } else {
            EXPECT_EQ(found, 0u);
            EXPECT_NE(out[0].reason.find(c.why), std::string::npos) << out[0].reason;
            EXPECT_EQ(dispatch_lookup(IMAGE_RULES_PICK(statics, fn_statics_init_a)), nullptr);
            EXPECT_FALSE(image_rule_find(rate, &value, &why));
        }
    }
}

// A routine whose trace runs out of the tracer's budget (loops of sure rounds, run round by round
// again each time the ways into them change, in a loop whose ways change round after round): a
// rule that reads it refuses, naming the budget, and the report's first line and the start-up
// log's say which budget ran out, where, and how many of the game's rules it left unknown.
TEST_P(ImageRules, TheTracersBudgetThatRunsOutIsNamedFirstInTheReportAndTheLog) {
    ASSERT_EQ(load(BUDGET()), 0) << load_eboot_problem();
    constexpr u8 A0 = 4;
    u32 value = 0;
    std::string why;
    EXPECT_FALSE(image_rule_find(rule(ImageRuleKind::store, "camera_init", IMAGE_RULES_PICK(budget, fn_budget_burn), A0, 140), &value, &why));
    EXPECT_NE(why.find("the tracer's budget ran out: its trace took 400000 steps and did not settle"), std::string::npos) << why;
    const std::string text = image_locate(false).text();
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_EQ(first.find("image: a budget of the analysis ran out, and what it stopped is not known: the tracer's budget (the trace of the "
                         "routine at " + image_hex(IMAGE_RULES_PICK(budget, fn_budget_burn)) + " took 400000 steps and stopped), which "),
              0u)
        << first;
    EXPECT_NE(first.find(" rules name as why they found nothing"), std::string::npos) << first;
    log_capture_start();
    image_locate_at_start_up();
    ASSERT_FALSE(log_lines().empty());
    EXPECT_EQ(log_lines()[0], first);
}

// Where the scan of the stores into small data runs out of its budget, every word of .sdata counts
// as written: the camera rule whose value camera_init's stand-in reads from .sdata finds nothing
// and names the budget, which the report's first line and the start-up log's name as the only one
// that ran out, with the steps it took over the image's words of code and the one rule it stopped.
TEST_P(ImageRules, TheSmallDataScansBudgetThatRunsOutIsNamedFirstInTheReportAndTheLog) {
    ASSERT_EQ(load(SDATA_BUDGET()), 0) << load_eboot_problem();
    constexpr u8 A0 = 4;
    const u32 words = SDATA_BUDGET().text.count;
    u32 value = 0;
    std::string why;
    EXPECT_FALSE(image_rule_find(rule(ImageRuleKind::store, "camera_init", IMAGE_RULES_PICK(sdata_budget, fn_budget_camera_init), A0, 140),
                                 &value, &why))
        << f32_of(value);
    EXPECT_NE(why.find("the small-data scan's budget ran out: every word of .sdata counts as written"), std::string::npos) << why;
    const std::string text = image_locate(false).text();
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_EQ(first, "image: a budget of the analysis ran out, and what it stopped is not known: the small-data scan's budget (the scan "
                     "of the stores into .sdata took " + std::to_string(64u * words + 4096u) + " steps over " + std::to_string(words) +
                     " words of code and stopped: every word of .sdata counts as written), which 1 rule names as why it found nothing");
    log_capture_start();
    image_locate_at_start_up();
    ASSERT_FALSE(log_lines().empty());
    EXPECT_EQ(log_lines()[0], first);
}

// The whole numbers of a static initialiser's colour fill: the channels of its blue-grey, red and
// white colours take five distinct values.
constexpr u32 FILL_FACTORS[] = {0x42A00000u, 0x42D80000u, 0x43330000u, 0x437F0000u, 0x423C0000u};  // 80, 108, 179, 255, 47

// The scale of a colour fill is the one float every mul.s of the initialiser multiplies a factor
// of the fill by (GCC builds the fill's array in the frame by a loop that copies its constant
// initialiser, and multiplies in a second loop: each round's product is read). A factor the rule
// names that no product has, a product of a factor the fill does not have (a fourth colour's alpha
// of 3), and a fill whose number of products the caller gives leave it unknown.
TEST_P(ImageRules, TheScaleOfAFillIsTheOneFloatEveryProductMultipliesBy) {
    ASSERT_EQ(load_fills(false), 0) << load_eboot_problem();
    const u32 twelve[] = {0x42A00000u, 0x42D80000u, 0x43330000u, 0x437F0000u, 0x423C0000u, 0x41400000u};
    const struct {
        const char* what;
        const char* fn;
        u32 at;
        const u32* factors;
        u8 count;
        const char* why;  // the reason, where none is found
    } cases[] = {
        {"the file's three colours", "fills_init", IMAGE_RULES_PICK(fills, fn_fills_init), FILL_FACTORS, 5, nullptr},
        {"a factor no product has", "fills_init", IMAGE_RULES_PICK(fills, fn_fills_init), twelve, 6,
         "no mul.s in fills_init multiplies the factor 12 by the scale 0.00392156886"},
        {"a product of a factor the fill does not have", "fills_init_other", IMAGE_RULES_PICK(fills, fn_fills_init_other), FILL_FACTORS, 5,
         by_compiler("multiplies 0.25 by 3, neither of them a factor of the fill", "multiplies 3 by 0.25, neither of them a factor of the fill")},
        // GCC copies the array into the frame in a loop of sure rounds; the products' loop runs as
        // many rounds as the caller asks, so each product's factor is not sure.
        {"a fill of as many channels as the caller asks", "fills_init_some", IMAGE_RULES_PICK(fills, fn_fills_init_some), FILL_FACTORS, 5,
         "in fills_init_some is no constant"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageConstantRule q = rule(ImageRuleKind::scale, c.fn, c.at);
        q.factors = c.factors, q.factor_count = c.count;
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(q, &value, &why);
        if (c.why) {
            EXPECT_FALSE(found) << f32_of(value);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(value, word_of(FILLS_SCALE));
        }
    }
}

// The four channel bytes of a colour of the image's table: the whole factors of the products the
// initialiser stores at its four words, each multiplied by the scale at its place (the second
// colour's red, a byte of 1, is the scale itself, which clang stores without a multiply). A product
// there of another float (the third colour's blue) leaves that colour unknown. A memset after the
// fill over a colour (handed its place, or a base below it with a length that reaches it or one
// the routine does not fix) may clear it: that colour is unknown too, and one the clear stops short
// of is still found.
TEST_P(ImageRules, TheFactorsOfAFillsProductsAreFoundAtTheirPlaces) {
    ASSERT_EQ(load_fills(false), 0) << load_eboot_problem();
    constexpr u32 TABLE = 0x08C36F80u, CLEARED = 0x08C36FC0u;
    const u32 bytes_init = IMAGE_RULES_PICK(fills, fn_fills_bytes_init), cleared = IMAGE_RULES_PICK(fills, fn_fills_cleared_init),
              cleared_over = IMAGE_RULES_PICK(fills, fn_fills_cleared_over_init);
    const auto call = [](u32 fn, u32 site) { return "the call at " + image_hex(fn + site) + " in "; };
    const struct {
        const char* fn;
        u32 at, table, colour;
        u32 expect;       // the bytes, red in the low one
        std::string why;  // or the reason
    } cases[] = {
        {"fills_bytes_init", bytes_init, TABLE, 0, FILLS_BYTES_0, ""},
        {"fills_bytes_init", bytes_init, TABLE, 1, FILLS_BYTES_1, ""},
        {"fills_bytes_init", bytes_init, TABLE, 2, 0, "does not multiply by the scale at " + image_hex(IMAGE_RULES_PICK(fills, at_fills_bytes_scale))},
        {"fills_cleared_init", cleared, CLEARED, 0, 0,
         call(cleared, by_compiler(0xE4u, 0xB0u)) + "fills_cleared_init is handed " + image_hex(CLEARED) + ", one of the fill's places at " +
             image_hex(CLEARED) + ", and may write over them"},
        {"fills_cleared_init", cleared, CLEARED, 1, FILLS_BYTES_1, ""},
        {"fills_cleared_over_init", cleared_over, CLEARED, 1, 0,
         call(cleared_over, by_compiler(0xF4u, 0x9Cu)) + "fills_cleared_over_init is handed " + image_hex(CLEARED) +
             " and a length of 20 bytes, which reaches the fill's places at " + image_hex(CLEARED + 16u)},
        {"fills_cleared_over_init", cleared_over, CLEARED, 2, 0,
         call(cleared_over, by_compiler(0x104u, 0xBCu)) + "fills_cleared_over_init is handed " + image_hex(CLEARED) +
             ", below the fill's places, with no length that stops short of them at " + image_hex(CLEARED + 32u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.colour));
        ImageConstantRule q = rule(ImageRuleKind::factors, c.fn, c.at, IMAGE_RULE_GLOBAL, (i32)(c.table + 16u * c.colour), ImageValueType::u32_);
        q.scale_at = IMAGE_RULES_PICK(fills, at_fills_bytes_scale);
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(q, &value, &why);
        if (!c.why.empty()) {
            EXPECT_FALSE(found) << std::hex << value;
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(value, c.expect);
        }
    }
}

// A static initialiser whose entry is not known, found among the image's list of constructors by
// what it calls: each word of the list is a wrapper that enters its initialiser with (1, 0xFFFF),
// and the one initialiser that calls the routine named is found (its wrapper is not), so a rule of
// the colours' scale that names it reads the routine found. A word in an argument register tells
// two initialisers that make the same call apart. Two initialisers that make the call, a word whose
// code makes it itself (no wrapper), none that makes it (or makes it with the word), or no list at
// all find nothing.
TEST_P(ImageRules, AStaticInitialiserIsFoundInTheListOfConstructorsByWhatItCalls) {
    const GuestEntry box_build{0x08A0C300u, nullptr, false}, shared_call{0x08A0C340u, nullptr, false},
        self_call{0x08A0C380u, nullptr, false}, init{IMAGE_RULES_PICK(fills, fn_fills_init), nullptr, false};
    const GuestEntryRuleSite box[] = {{"box_build", &box_build, 0}}, shared[] = {{"shared_call", &shared_call, 0}},
                             self[] = {{"self_call", &self_call, 0}}, by_init[] = {{"fills_init", &init, 0}};
    constexpr u8 A0 = 4;
    const struct {
        const char* what;
        bool ctors;
        const GuestEntryRuleSite* site;
        u8 reg;           // with a word in this register (0: none)
        u32 word;
        u32 expect;       // the initialiser's routine, or 0
        std::string why;  // the reason (a part of it) where none is found
    } cases[] = {
        {"the one initialiser that builds boxes", true, box, 0, 0, IMAGE_RULES_PICK(fills, fn_fills_init), ""},
        {"the one that builds a box at the first slot's place", true, box, A0, 0x08C36D00u, IMAGE_RULES_PICK(fills, fn_fills_init), ""},
        {"the one of two that passes 1", true, shared, A0, 1u, IMAGE_RULES_PICK(fills, fn_fills_init), ""},
        {"two initialisers make the call", true, shared, 0, 0, 0,
         "2 static initialisers of the image's lists of constructors call shared_call (" + image_hex(IMAGE_RULES_PICK(fills, fn_fills_init)) + ", " +
             image_hex(IMAGE_RULES_PICK(fills, fn_fills_init_other))},
        {"a word of the list makes the call itself", true, self, 0, 0, 0,
         "the code at " + image_hex(IMAGE_RULES_PICK(fills, fn_fills_self_ctor)) +
             ", which .ctors names, enters no routine with (1, 0xFFFF) and may itself make the calls self_call"},
        {"no initialiser makes the call", true, by_init, 0, 0, 0, "no static initialiser of the image's lists of constructors calls fills_init"},
        {"none builds a box at that place", true, box, A0, 0x08C36DA0u, 0,
         "no static initialiser of the image's lists of constructors calls box_build with 0x08C36DA0 in a0"},
        {"no list of constructors", false, box, 0, 0, 0, "the image's lists of constructors (.ctors, .init_array) hold no word"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(load_fills(c.ctors), 0) << load_eboot_problem();
        GuestEntryRule r{"fills_init_found", &camera_statics, EntryRuleKind::ctors, "test", c.site, 1u, 0u, 0u, 0u, nullptr, 0u};
        r.reg = c.reg, r.word = c.word;
        std::vector<EntryRuleOutcome> out;
        const u32 found = entry_rules_run(&r, 1u, image_text_of_loaded_image(), out);
        ImageConstantRule scale = rule(ImageRuleKind::scale, r.function, 0u);
        scale.factors = FILL_FACTORS, scale.factor_count = 5;
        u32 value = 0;
        std::string why;
        if (c.expect) {
            ASSERT_EQ(found, 1u) << out[0].reason;
            EXPECT_EQ(out[0].addr, c.expect);
            EXPECT_EQ(dispatch_lookup(c.expect), &camera_statics);
            EXPECT_EQ(dispatch_lookup(IMAGE_RULES_PICK(fills, fn_fills_ctor)), nullptr);
            image_address_bind(r.function, out[0].addr);  // as the locator's entry phase does
            EXPECT_TRUE(image_rule_find(scale, &value, &why)) << why;
            EXPECT_EQ(value, word_of(FILLS_SCALE));
            image_address_bind(r.function, 0u);
        } else {
            EXPECT_EQ(found, 0u);
            EXPECT_NE(out[0].reason.find(c.why), std::string::npos) << out[0].reason;
            EXPECT_FALSE(image_rule_find(scale, &value, &why));
        }
    }
}

// A row of the image's data handed to a call that a word in another register tells apart from the
// routine's other calls to the same callee: the ranges of the box at a known address, whatever the
// order of the calls. The first call's ranges are found by their count; an address no call hands
// finds nothing.
TEST_P(ImageRules, TheImagesDataHandedBesideAWordIsFoundAtItsCall) {
    ASSERT_EQ(load_fills(false), 0) << load_eboot_problem();
    using F = ImageGlobalForm;
    constexpr u32 BOX_BUILD = 0x08A0C300u, BOXES = 0x08C36D00u;
    const auto beside = [&](u32 what) {
        return ImageGlobalClause{F::beside, "fills_init", IMAGE_RULES_PICK(fills, fn_fills_init), "box_build", BOX_BUILD, 0, 5, 0, 4, what};
    };
    const struct {
        const char* what;
        u32 size;
        ImageGlobalClause clause;
        u32 expect;
        const char* why;
    } cases[] = {
        {"the slots' ranges beside the first slot's address", 48, beside(BOXES), IMAGE_RULES_PICK(fills, at_fills_slot_ranges), nullptr},
        {"the second slot's, inside them", 24, beside(BOXES + 40), IMAGE_RULES_PICK(fills, at_fills_slot_ranges) + 24, nullptr},
        {"the default box's, by the first call", 24,
         ImageGlobalClause{F::arg, "fills_init", IMAGE_RULES_PICK(fills, fn_fills_init), "box_build", BOX_BUILD, 1, 5, 0},
         IMAGE_RULES_PICK(fills, at_fills_default_ranges), nullptr},
        {"an address no call hands", 24, beside(BOXES + 80), 0, "no call to box_build in fills_init hands a0 = 0x08C36D50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageGlobalRule g{"test_data", 0u, c.size, "test", &c.clause, 1u, true, false, nullptr};
        u32 at = 0;
        std::string why;
        const bool found = image_global_find(g, &at, &why);
        if (c.why) {
            EXPECT_FALSE(found) << std::hex << at;
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(at, c.expect);
        }
    }
}

// The routines a registrar is handed beside a type id: the static initialisers' calls to it are
// read over the whole image, and the one call that passes the id gives the address in the named
// register, the fourth argument or the fifth and sixth (t0, t1). Where two calls pass the id, none
// does, or the address is not one routine's start on every path, nothing is bound.
TEST_P(ImageRules, TheRoutineHandedBesideAnIdIsFoundAtItsOneRegistration) {
    constexpr u8 A1 = 5, A2 = 6, A3 = 7, T0 = 8, T1 = 9;
    const GuestEntry reg_call{IMAGE_RULES_PICK(forms, fn_handed_register), nullptr, false};
    const GuestEntryRuleSite registrar[] = {{"handed_register", &reg_call, 0}};
    const auto handed = [&](u8 word_reg, u32 id, u8 reg) {
        GuestEntryRule r{"handed", &camera_zoom_step, EntryRuleKind::handed, "test", nullptr, 0u, 0u, 0u, 0u, nullptr, 0u};
        r.callee = registrar, r.reg = reg, r.word = id, r.word_reg = word_reg;
        return r;
    };
    const struct {
        const char* what;
        GuestEntryRule rule;
        u32 expect;       // the routine found
        const char* why;  // or the reason (a part of it)
    } cases[] = {
        {"the create routine in a3", handed(A1, ID_FIRST, A3), IMAGE_RULES_PICK(forms, fn_handed_create_a), nullptr},
        {"the schema builder in t0", handed(A1, ID_FIRST, T0), IMAGE_RULES_PICK(forms, fn_handed_schema_a), nullptr},
        {"the message handler in t0", handed(A1, ID_SECOND, T0), IMAGE_RULES_PICK(forms, fn_handed_handler_b), nullptr},
        {"the loader create in t1", handed(A1, ID_SECOND, T1), IMAGE_RULES_PICK(forms, fn_handed_loader_b), nullptr},
        {"the second registration of a routine with two", handed(A1, ID_OTHER, A3), IMAGE_RULES_PICK(forms, fn_handed_create_b), nullptr},
        {"the word in the register the rule names", handed(A2, ID_WRONG_REG, A3), IMAGE_RULES_PICK(forms, fn_handed_create_b), nullptr},
        {"two calls pass the id", handed(A1, ID_TWICE, A3), 0, "2 calls of the image to handed_register pass 0x00008030 in a1"},
        {"no call passes the id", handed(A1, ID_NOBODY, A3), 0, "no call of the image to handed_register passes 0x00008050 in a1"},
        {"the id in another register", handed(A1, ID_WRONG_REG, A3), 0, "no call of the image to handed_register passes 0x00008070"},
        // GCC makes the call in each arm, each with its own routine: two calls pass the id.
        {"the address chosen by a branch", handed(A1, ID_EITHER, A3), 0,
         by_compiler("a3 holds no one address: paths that meet", "2 calls of the image to handed_register pass 0x00008060 in a1")},
        {"a data word handed over", handed(A1, ID_DATA, A3), 0, "lies outside the image's text"},
        {"nothing handed in t1", handed(A1, ID_FIRST, T1), 0, "lies outside the image's text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(load(FORMS()), 0) << load_eboot_problem();
        std::vector<EntryRuleOutcome> out;
        const u32 found = entry_rules_run(&c.rule, 1u, image_text_of_loaded_image(), out);
        if (c.why) {
            EXPECT_EQ(found, 0u);
            EXPECT_NE(out[0].reason.find(c.why), std::string::npos) << out[0].reason;
        } else {
            EXPECT_EQ(found, 1u) << out[0].reason;
            EXPECT_EQ(out[0].addr, c.expect);
            EXPECT_EQ(dispatch_lookup(c.expect), &camera_zoom_step);
        }
    }
}

// "The one call" that hands a word, over MIPS II code, holds only where no other call the image
// may make could be it: a call whose id its caller computes, a registrar whose address a table
// holds (a call through a register may reach it), and a call in a routine of a second code
// section, which the listing of the text's routines does not see, each leave the `handed` and
// `passes` searches without a routine;
// for `beside`, a call through a register that hands the same word is a second such call, and one
// that hands another word is told apart; for `arg`, one on the counted side of the call K names
// leaves it unsure. GCC makes each call through the table of hooks a tail jump through its word at
// an index masked to one bit: a call through a register where the table's words are constants,
// none where the image's code writes the table.
TEST_P(ImageRules, TheOneCallThatHandsAWordIsRefusedWhereAnotherCallMayBeIt) {
    constexpr u8 A1 = 5, A2 = 6;
    const GuestEntry plain{IMAGE_RULES_PICK(unsure, fn_unsure_register), nullptr, false}, hooked{IMAGE_RULES_PICK(unsure, fn_unsure_register_hooked), nullptr, false},
        late{IMAGE_RULES_PICK(unsure, fn_unsure_register_late), nullptr, false},
        in_cases{IMAGE_RULES_PICK(unsure, fn_unsure_register_cases), nullptr, false};
    const GuestEntryRuleSite plain_site[] = {{"unsure_register", &plain, 0}}, hooked_site[] = {{"unsure_register_hooked", &hooked, 0}},
                             late_site[] = {{"unsure_register_late", &late, 0}}, cases_site[] = {{"unsure_register_cases", &in_cases, 0}};
    const auto handed = [&](const GuestEntryRuleSite* callee, u32 id) {
        GuestEntryRule r{"handed", &camera_zoom_step, EntryRuleKind::handed, "test", nullptr, 0u, 0u, 0u, 0u, nullptr, 0u};
        r.callee = callee, r.reg = A2, r.word = id, r.word_reg = A1;
        return r;
    };
    const auto passes = [&](const GuestEntryRuleSite* callee, u32 id) {
        GuestEntryRule r{"passes", &camera_zoom_step, EntryRuleKind::passes, "test", nullptr, 0u, 0u, 0u, 0u, nullptr, 0u};
        r.callee = callee, r.reg = A1, r.word = id;
        return r;
    };
    const std::string computed = "at the call to unsure_register at " + image_hex(IMAGE_RULES_PICK(unsure, fn_unsure_init_computed) + by_compiler(0x20u, 0x14u)) +
                                 ", a1 holds no one word: register a0 as the routine was entered";
    const std::string held = "the image holds the address of unsure_register_hooked (at " + image_hex(IMAGE_RULES_PICK(unsure, at_unsure_hooks)) +
                             "): a call through a register may reach it";
    const std::string unseen = "the call to unsure_register_late at " + image_hex(IMAGE_RULES_PICK(unsure, init_at) + by_compiler(0x1Cu, 0x10u)) +
                               " is none the traces of its callers see";
    // A case of unsure_switch, past its jump through its table of labels: a label is no routine of
    // its own (its code is the switch's), so the call there is one no listed routine's trace sees.
    const std::string in_case = "the call to unsure_register_cases at " + image_hex(IMAGE_RULES_PICK(unsure, fn_unsure_switch) + by_compiler(0x6Cu, 0x68u)) +
                                " is none the traces of its callers see";
    // GCC ends unsure_init_through, unsure_beside and unsure_open_through with a tail jump through
    // the table of hooks: the listing ends each body there, so no routine after it is read as its
    // part and the reasons are those of clang's code.
    const struct {
        const char* what;
        GuestEntryRule rule;
        std::string why;
    } cases[] = {
        {"handed beside a computed id", handed(plain_site, UNSURE_ID_KNOWN), computed},
        {"passes beside a computed id", passes(plain_site, UNSURE_ID_KNOWN), computed},
        {"handed to a registrar a table holds", handed(hooked_site, UNSURE_ID_HOOKED), held},
        {"passes to a registrar a table holds", passes(hooked_site, UNSURE_ID_HOOKED), held},
        {"handed in a routine no listing sees", handed(late_site, UNSURE_ID_HIDDEN), unseen},
        {"passes in a routine no listing sees", passes(late_site, UNSURE_ID_HIDDEN), unseen},
        {"handed in a switch's case", handed(cases_site, UNSURE_ID_CASE), in_case},
        {"passes in a switch's case", passes(cases_site, UNSURE_ID_CASE), in_case},
    };
    // The blob's text and tables, and its .init section.
    const auto load_unsure = [&] {
        SetUp();
        return load_words({{".text", IMAGE_RULES_PICK(unsure, text_at), {IMAGE_RULES_PICK(unsure, text), IMAGE_RULES_PICK(unsure, text) + IMAGE_RULES_PICK(unsure, text_words)}},
                           {".rodata", IMAGE_RULES_PICK(unsure, rodata_at), {IMAGE_RULES_PICK(unsure, rodata), IMAGE_RULES_PICK(unsure, rodata) + IMAGE_RULES_PICK(unsure, rodata_words)}},
                           {".sdata", IMAGE_RULES_PICK(unsure, sdata_at), {IMAGE_RULES_PICK(unsure, sdata), IMAGE_RULES_PICK(unsure, sdata) + IMAGE_RULES_PICK(unsure, sdata_words)}},
                           {".init", IMAGE_RULES_PICK(unsure, init_at), {IMAGE_RULES_PICK(unsure, init), IMAGE_RULES_PICK(unsure, init) + IMAGE_RULES_PICK(unsure, init_words)}}},
                          IMAGE_RULES_PICK(unsure, gp));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load_unsure(), 0) << load_eboot_problem();
        std::vector<EntryRuleOutcome> out;
        EXPECT_EQ(entry_rules_run(&c.rule, 1u, image_text_of_loaded_image(), out), 0u) << std::hex << out[0].addr;
        EXPECT_EQ(out[0].reason, c.why);
    }
    // The same search for a row of the image's data (the record handed beside the id, in a0).
    ASSERT_EQ(load_unsure(), 0) << load_eboot_problem();
    const ImageGlobalClause clause{ImageGlobalForm::handed, nullptr, 0u, "unsure_register", IMAGE_RULES_PICK(unsure, fn_unsure_register), 0, 4, 0, A1,
                                   UNSURE_ID_KNOWN};
    const ImageGlobalRule row{"unsure_row", 0u, 4u, "test", &clause, 1u, true, false};
    u32 at = 0;
    std::string why;
    EXPECT_FALSE(image_global_find(row, &at, &why)) << std::hex << at;
    EXPECT_EQ(why, computed);

    // beside: the call through the table hands a1 = 2 as the second direct call does.
    const auto beside = [](u32 what) {
        ImageConstantRule r = rule(ImageRuleKind::beside, "unsure_beside", IMAGE_RULES_PICK(unsure, fn_unsure_beside), A2, 0, ImageValueType::u32_);
        r.callee = "unsure_register_hooked", r.callee_addr = IMAGE_RULES_PICK(unsure, fn_unsure_register_hooked), r.address = true;
        r.beside_reg = A1, r.beside_base = IMAGE_RULE_GLOBAL, r.beside_what = what;
        return r;
    };
    const auto arg = [](i16 nth) {
        ImageConstantRule r = rule(ImageRuleKind::arg, "unsure_beside", IMAGE_RULES_PICK(unsure, fn_unsure_beside), A2, 0, ImageValueType::u32_);
        r.callee = "unsure_register_hooked", r.callee_addr = IMAGE_RULES_PICK(unsure, fn_unsure_register_hooked), r.nth = nth, r.address = true;
        return r;
    };
    u32 value = 0;
    EXPECT_TRUE(image_rule_find(beside(1u), &value, &why)) << why;
    EXPECT_EQ(value, IMAGE_RULES_PICK(unsure, fn_unsure_create_a));
    EXPECT_FALSE(image_rule_find(beside(2u), &value, &why)) << std::hex << value;
    EXPECT_NE(why.find("two calls to unsure_register_hooked in unsure_beside hand a1 = 0x00000002"), std::string::npos) << why;
    // arg: the second direct call comes before the call through the table, so it is the second call;
    // the last direct call may not be the last.
    EXPECT_TRUE(image_rule_find(arg(2), &value, &why)) << why;
    EXPECT_EQ(value, IMAGE_RULES_PICK(unsure, fn_unsure_create_b));
    EXPECT_FALSE(image_rule_find(arg(-1), &value, &why)) << std::hex << value;
    EXPECT_NE(why.find(" may reach unsure_register_hooked (the image holds its address at " + image_hex(IMAGE_RULES_PICK(unsure, at_unsure_hooks)) +
                       "): call -1 to it in unsure_beside is not sure"),
              std::string::npos)
        << why;
    // Through a table the image's code writes (unsure_open_set): GCC's tail jump through its word
    // may go anywhere, and its routine cannot be traced; clang's call through the word is traced,
    // and no direct call to the registrar stands beside it.
    ImageConstantRule open = arg(-1);
    open.function = "unsure_open_through", open.function_addr = IMAGE_RULES_PICK(unsure, fn_unsure_open_through);
    EXPECT_FALSE(image_rule_find(open, &value, &why)) << std::hex << value;
    EXPECT_NE(why.find(by_compiler(std::string("no call to unsure_register_hooked in unsure_open_through"),
                                   "cannot be traced: a jump through a register (a jump table or a computed tail call) at " +
                                       image_hex(IMAGE_RULES_PICK(unsure, fn_unsure_open_through) + 0x20))),
              std::string::npos)
        << why;
}

// The routine found by the word it stores into the object it is handed (a constructor's type
// id at a0+4): every routine with a store at that offset is traced, and the one that stores the
// word there on every way through it is bound (a leaf no call reaches among them). Where two do,
// one does so on some ways only, one cannot be traced, or one stores there a word the trace
// cannot tell, nothing is bound.
TEST_P(ImageRules, TheRoutineThatStoresAWordIntoItsObjectIsFoundByIt) {
    constexpr u8 A0 = 4;
    const GuestEntry base{0x08A0B600u, nullptr, false};
    const GuestEntryRuleSite base_call[] = {{"stores_control_base", &base, 0}};
    const auto stores = [&](u32 word, const GuestEntryRuleSite* checks = nullptr) {
        GuestEntryRule r{"ctor", &camera_zoom_step, EntryRuleKind::stores, "test", nullptr, 0u, 0u, 4u, 0u, checks, checks ? 1u : 0u};
        r.reg = A0, r.word = word;
        return r;
    };
    const struct {
        const char* what;
        GuestEntryRule rule;
        u32 expect;       // the routine found
        const char* why;  // or the reason (a part of it)
    } cases[] = {
        {"a constructor beside routines that only compare the id or store it elsewhere", stores(STORES_ID_BUTTON),
         IMAGE_RULES_PICK(stores, fn_stores_button_init), nullptr},
        {"a leaf constructor its creator calls", stores(STORES_ID_BOX), IMAGE_RULES_PICK(stores, fn_stores_box_init), nullptr},
        {"an id wider than 16 bits", stores(STORES_ID_WIDE), IMAGE_RULES_PICK(stores, fn_stores_wide_init), nullptr},
        {"a constructor checked by its call", stores(STORES_ID_BUTTON, base_call), IMAGE_RULES_PICK(stores, fn_stores_button_init), nullptr},
        {"a constructor whose calls differ from the list", stores(STORES_ID_BOX, base_call), 0, "not exactly the calls stores_control_base"},
        {"two classes under one id", stores(STORES_ID_SHARED), 0, "2 routines of the image store 0x000007D4 at a0+4"},
        {"the id on one way only", stores(STORES_ID_ONE_WAY), 0, "stores 0x000007D5 at a0+4 on some ways only"},
        {"a routine the trace cannot follow", stores(STORES_ID_UNTRACED), 0, "builds 0x000007D6 and cannot be traced"},
        {"no routine stores the id", stores(STORES_ID_NOBODY), 0, "no routine of the image stores 0x000007D7 at a0+4"},
        // A leaf right after another routine's end that nothing branches into is a routine of
        // its own, reached or not.
        {"only a leaf no call reaches stores the id", stores(STORES_ID_LEAF), IMAGE_RULES_PICK(stores, fn_stores_leaf_init), nullptr},
        {"the id or another word, picked by a branch", stores(STORES_ID_EITHER), 0,
         "builds 0x000007DA and stores at a0+4 what the trace cannot tell"},
        // The second routine loads the id from the image's literals and builds no instruction
        // of it: the search by store finds it all the same, and the rule has two routines.
        {"one id built by one routine and loaded from the literals by another", stores(STORES_ID_TABLED), 0,
         "2 routines of the image store 0x000007DB at a0+4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(load(STORES()), 0) << load_eboot_problem();
        std::vector<EntryRuleOutcome> out;
        const u32 found = entry_rules_run(&c.rule, 1u, image_text_of_loaded_image(), out);
        if (c.why) {
            EXPECT_EQ(found, 0u);
            EXPECT_NE(out[0].reason.find(c.why), std::string::npos) << out[0].reason;
        } else {
            EXPECT_EQ(found, 1u) << out[0].reason;
            EXPECT_EQ(out[0].addr, c.expect);
            EXPECT_EQ(dispatch_lookup(c.expect), &camera_zoom_step);
        }
    }
}

// Words of .sdata are the image's literals only where no code of the image writes them: a
// variable set through gp, one set through its full address from another file, and one whose
// address the console is handed all give no constant, where a word nothing writes does (and says
// it rests on .sdata). A sub.s or div.s `any` holds only in a routine with one operation that
// subtracts (or adds) or divides (or multiplies by) a constant: the compiler writes x - K as
// x + -K and x / 2 as x * 0.5, so another constant in a sub.s or div.s may not be the one meant.
// GCC keeps those constants in .sdata right past the variable handed to the console: nothing in
// the image ends that variable before them (a struct's fields read through gp look the same), so
// on GCC's bytes they are no literals, and the reason names the object they may belong to.
TEST_P(ImageRules, SmallDataAndSubtractionsGiveNoConstantThatMayBeAnother) {
    ASSERT_EQ(load(SMALL_DATA()), 0) << load_eboot_problem();
    using mips::Op;
#define SD_FN(name) #name, IMAGE_RULES_PICK(small_data, fn_##name)
    const auto any = [](const char* fn, u32 at, Op op) {
        ImageConstantRule r = rule(ImageRuleKind::operand, fn, at, IMAGE_RULE_ANY);
        r.op = (u8)op;
        return r;
    };
    const struct {
        const char* what;
        ImageConstantRule rule;
        float expect;
        const char* why;
    } cases[] = {
        {"a small word no code writes", any(SD_FN(sd_use_fixed), Op::mul_s), SD_FIXED, nullptr},
        {"a small variable a routine sets through gp", any(SD_FN(sd_use_tuned), Op::mul_s), 0,
         "no mul.s with a constant operand in sd_use_tuned"},
        {"a small variable another file sets through its address", any(SD_FN(sd_use_mode), Op::mul_s), 0,
         "no mul.s with a constant operand in sd_use_mode"},
        {"a small variable handed to the console", any(SD_FN(sd_use_handed), Op::mul_s), 0,
         "no mul.s with a constant operand in sd_use_handed"},
        {"one subtraction from a constant", any(SD_FN(sides_level), Op::sub_s), SIDES_LEVEL,
         by_compiler<const char*>(nullptr, "the operand of the sub.s at 0x08A40068 is the float loaded from the variable at 0x08C3D814 "
                                           "(0x08C3D814 lies in .sdata past the start of the object at 0x08C3D80C, whose address")},
        {"a subtraction beside an addition of a negated constant", any(SD_FN(sides_shifted), Op::sub_s), 0,
         by_compiler("2 operations of sub.s or add.s with a constant (at 0x08A40060, 0x08A40068) in sides_shifted",
                     "past the start of the object at 0x08C3D80C")},
        {"a division beside a product by a half", any(SD_FN(sides_halved), Op::div_s), 0,
         by_compiler("2 operations of div.s or mul.s with a constant (at 0x08A40084, 0x08A4008C) in sides_halved",
                     "past the start of the object at 0x08C3D80C")},
    };
#undef SD_FN
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        u32 value = 0;
        std::string why;
        bool small = false;
        const bool found = image_rule_find(c.rule, &value, &why, &small);
        if (c.why) {
            EXPECT_FALSE(found) << f32_of(value);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(value, word_of(c.expect)) << f32_of(value);
            EXPECT_TRUE(small);  // gp-reached: the word lies in .sdata (the literals of .lit4 too, in this image)
        }
    }
}

// Hand-encoded words for the scan of the stores into small data: a reader that multiplies its
// argument by a word of .sdata (through gp), and one writer per case that the scan must see. Each
// case is its own image: .text (the reader, then the writer), .sdata and, for one case, a second
// code section.
namespace sd_words {
constexpr u32 TEXT = 0x08A50000u, INIT = 0x08A58000u, SDATA = 0x08C50100u, GP = 0x08C58100u;
constexpr u32 WORD = SDATA + 0x10u;  // the word the reader reads; its high half is 0x08C5, its low 0x0110
constexpr u32 ZERO = 0, A0 = 4, A1 = 5, T0 = 8, T1 = 9, GPR = 28, RA = 31;
constexpr u32 I(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu); }
constexpr u32 R(u32 rs, u32 rt, u32 rd, u32 funct) { return rs << 21 | rt << 16 | rd << 11 | funct; }
constexpr u32 NOP = 0, JR_RA = R(RA, 0, 0, 0x08);
constexpr u32 LUI_T0 = I(0x0F, 0, T0, 0x08C5);                    // lui t0, %hi(WORD)
constexpr u32 LO = WORD & 0xFFFFu;                                  // %lo(WORD)
constexpr u32 JAL_OUT = 0x03u << 26 | ((0x08B80000u >> 2) & 0x03FFFFFFu);  // jal a routine outside these bytes
constexpr u32 GP_OFF = (WORD - GP) & 0xFFFFu;                       // WORD as an offset from gp
const std::vector<u32> READER = {
    I(0x31, GPR, 0, GP_OFF),                          // lwc1 f0, %gp_rel(WORD)(gp)
    JR_RA,
    0x11u << 26 | 0x10u << 21 | 0u << 16 | 12u << 11 | 0u << 6 | 0x02u,  // mul.s f0, f12, f0
    NOP,
};
}  // namespace sd_words

// The scan of the stores into small data follows the code as it runs, in every code section, and
// counts every store form and every address taken: each writer below makes the word no literal
// (the rule that read it finds no constant), and a store to another word leaves it one. Each
// writer was one the scan in address order over .text alone missed: a base register set before
// a branch and set anew on the block first in address order, a copy made by `or` (the way clang
// moves a register), `sc` and the VFPU's stores, a store in a second code section, an address
// made from a copy of gp or across a branch and handed to a routine, and a store through one of
// two bases that meet where two ways join.
TEST_P(ImageRules, EveryStoreIntoSmallDataMakesItsWordNoLiteral) {
    using namespace sd_words;
    const struct {
        const char* what;
        std::vector<u32> writer;       // in .text after the reader
        std::vector<u32> init;         // a second code section (.init), when not empty
        bool literal;                  // the word stays a literal
    } cases[] = {
        {"a store to another word", {LUI_T0, I(0x2B, T0, ZERO, LO + 8), JR_RA, NOP}, {}, true},
        {"an address taken of another word", {LUI_T0, I(0x09, T0, A0, LO + 8), JAL_OUT, NOP, JR_RA, NOP}, {}, true},
        {"a store on the way a branch takes, its base set anew on the block before it in address order",
         {LUI_T0, I(0x04, A0, ZERO, 3), NOP, JR_RA, I(0x09, ZERO, T0, 0), I(0x2B, T0, ZERO, LO), JR_RA, NOP}, {}, false},
        {"a store through a copy made by or", {LUI_T0, R(T0, ZERO, T1, 0x25), I(0x2B, T1, ZERO, LO), JR_RA, NOP}, {}, false},
        {"sc", {LUI_T0, I(0x38, T0, T1, LO), JR_RA, NOP}, {}, false},
        {"sv.s", {LUI_T0, I(0x3A, T0, 0, LO), JR_RA, NOP}, {}, false},
        {"sv.q", {LUI_T0, I(0x3E, T0, 0, LO), JR_RA, NOP}, {}, false},
        {"svl.q ending in the word's quadword", {LUI_T0, I(0x3D, T0, 0, LO + 0xC), JR_RA, NOP}, {}, false},
        {"svr.q", {LUI_T0, I(0x3D, T0, 0, LO | 2), JR_RA, NOP}, {}, false},
        {"a store through gp in a second code section", {}, {I(0x2B, GPR, ZERO, GP_OFF), JR_RA, NOP}, false},
        {"an address made from a copy of gp and handed to a routine",
         {R(GPR, ZERO, A0, 0x25), JAL_OUT, I(0x09, A0, A0, GP_OFF), JR_RA, NOP}, {}, false},
        {"an address made across a branch and handed to a routine",
         {I(0x0F, 0, A0, 0x08C5), I(0x04, A1, ZERO, 3), NOP, JR_RA, I(0x09, ZERO, A0, 0), I(0x09, A0, A0, LO), JAL_OUT, NOP,
          JR_RA, NOP},
         {}, false},
        {"a store through one of two high halves, picked by a branch",
         {LUI_T0, I(0x04, A0, ZERO, 2), NOP, I(0x0F, 0, T0, 0x08C6), I(0x2B, T0, ZERO, LO), JR_RA, NOP}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> text = READER;
        text.insert(text.end(), c.writer.begin(), c.writer.end());
        std::vector<u32> sdata(8, 0);
        sdata[(WORD - SDATA) / 4] = word_of(2.5f);
        std::vector<WordsSection> sections = {{".text", TEXT, text}, {".sdata", SDATA, sdata}};
        if (!c.init.empty()) sections.push_back({".init", INIT, c.init});
        ASSERT_EQ(load_words(sections, GP), 0) << load_eboot_problem();
        ImageConstantRule r = rule(ImageRuleKind::operand, "sd_reader", TEXT, IMAGE_RULE_ANY);
        r.op = (u8)mips::Op::mul_s;
        u32 value = 0;
        std::string why;
        bool small = false;
        const bool found = image_rule_find(r, &value, &why, &small);
        if (c.literal) {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(value, word_of(2.5f)) << f32_of(value);
            EXPECT_TRUE(small);
        } else {
            EXPECT_FALSE(found) << f32_of(value);
            EXPECT_EQ(why.find("no mul.s with a constant operand in sd_reader: "), 0u) << why;  // then what writes it
        }
        EXPECT_EQ(image_small_data_written(false), image_small_data_written(true));
    }
}

// The scan of the stores into small data reads only the regions of code that may reach .sdata
// (through gp, an upper half that reaches it, a return address there), and gives the words the
// same scan over all the code gives, over every compiled image of these tests: most of their
// code reaches no .sdata, some of it writes there.
TEST_P(ImageRules, TheScanOfSmallDataReadsLessCodeForTheSameWords) {
    const Blob* const blobs[] = {&CAMERA(), &CASES(), &ROWS(), &FX_BEAM(), &TUNABLES(), &PSP_FORMS, &FORMS(),
                                 &LIGHT_SELECT(), &CONSOLE_VIEW(), &FRESH(), &STATICS(), &BESIDE(),
                                 &CONSTANT_OPERAND(), &STORES(), &SMALL_DATA(), &GLOBALS(), &CONSOLE_START(),
                                 &UI_START(), &PLACES(), &UNTRACED(), &DESCRIPTORS(), &CAMERA_FOLLOW(),
                                 &UNSURE(), &SESSION(), &BEAM_APART(), &BEAM_OVERLAP(), &SESSION_EXTRA(),
                                 &SESSION_FEWER(), &SESSION_SHARED(), &LEVEL_START(), &SDF_ORI(), &SDF_CHAIN(),
                                 &SDF_DATA(), &SDF_GP(), &SMALL_DATA_LARGE()};
    u32 written = 0;
    for (const Blob* b : blobs) {
        SCOPED_TRACE(image_hex(b->text.at));
        SetUp();
        ASSERT_EQ(load(*b), 0) << load_eboot_problem();
        const std::vector<u32> some = image_small_data_written(false);
        EXPECT_EQ(some, image_small_data_written(true));
        written += (u32)some.size();
    }
    EXPECT_GT(written, 0u);  // the comparison saw words written
}

// Each image of small_data_forms.c has one writer, compiled code for a way of forming or holding an
// address into .sdata: lui and ori with a low half above 0x7FFF, a high half moved on by three
// additions, pointers in the image's data (a table among its constants, a pointer variable) that
// the code loads and stores through, and gp moved on by a number the code does not know (which may
// be any word of .sdata). The words each may reach are no literals, the others stay literals, and
// the scan that reads only the code that may reach .sdata counts the same words as the scan of all
// the code. The lui-and-ori writer leaves the address in v0 as it returns, where it may be the
// routine's answer: the object there reaches on to the end of .sdata (no later address is taken).
TEST_P(ImageRules, EveryAddressFormIntoSmallDataMakesWhatItReachesNoLiteral) {
#define SDF(b, p) &b(), IMAGE_RULES_PICK(p, fn_sdf_read), IMAGE_RULES_PICK(p, fn_sdf_read_second), IMAGE_RULES_PICK(p, fn_sdf_read_kept)
    const struct {
        const char* what;
        const Blob* blob;
        u32 read, read_second, read_kept;
        bool word, second, kept;  // which stay literals
    } cases[] = {
        {"lui and ori", SDF(SDF_ORI, sdf_ori), false, false, true},
        {"a high half and three additions", SDF(SDF_CHAIN, sdf_chain), false, true, true},
        {"a table of pointers and a pointer variable", SDF(SDF_DATA, sdf_data), false, false, true},
        {"gp and an unknown index", SDF(SDF_GP, sdf_gp), false, false, false},
    };
#undef SDF
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(load(*c.blob), 0) << load_eboot_problem();
        expect_mul_operand_reads({{"sdf_read", c.read, c.word, SDF_WORD},
                                  {"sdf_read_second", c.read_second, c.second, SDF_SECOND},
                                  {"sdf_read_kept", c.read_kept, c.kept, SDF_KEPT}});
    }
}

// An image built with a small-data limit of 16 bytes keeps tables and records of 16 bytes in
// .sdata, and its code reaches their words past the first 8 bytes where the scan of the stores
// sees no fixed place: a table's element at a computed index from gp, the last word of a record
// through a pointer variable whose word in the image's data holds the record's address, and a
// second table's element at an index from its address made by lui and addiu (from code built with
// no small-data limit). Each object reaches on to the next address the image takes, so none of
// those words is a literal; the word before them all stays one.
TEST_P(ImageRules, ObjectsOfMoreThanEightBytesInSmallDataAreReachedWhole) {
    ASSERT_EQ(load(SMALL_DATA_LARGE()), 0) << load_eboot_problem();
#define SDL_FN(name) #name, IMAGE_RULES_PICK(small_data_large, fn_##name)
    expect_mul_operand_reads({
        {SDL_FN(sdl_read_kept), true, SDL_KEPT},
        {SDL_FN(sdl_read_entry), false, 0},  // sdl_table[3], stored at an index from gp
        {SDL_FN(sdl_read_field), false, 0},  // sdl_record.d, stored 12 bytes on through sdl_pointer
        {SDL_FN(sdl_read_list), false, 0},   // sdl_list[3], stored at an index (plus one) from lui and addiu
    });
#undef SDL_FN
}

// Tables in .sdata written at an index from gp: an argument shifted into a byte offset (clang's
// order, the table's address the first operand of the addu), an index loaded from a variable the
// image writes, and an index shifted and added as the first operand (GCC's order). Each store may
// reach any word of its table, so the last word of none of them is a literal; the word before
// them all stays one.
TEST_P(ImageRules, TablesInSmallDataWrittenAtAnIndexAreWrittenWhole) {
    ASSERT_EQ(load(SMALL_DATA_INDEXED()), 0) << load_eboot_problem();
#define SDI_FN(name) #name, IMAGE_RULES_PICK(small_data_indexed, fn_##name)
    expect_mul_operand_reads({
        {SDI_FN(sdi_read_kept), true, SDI_KEPT},
        {SDI_FN(sdi_read_shifted), false, 0},  // sdi_shifted[3], stored at i << 2 from gp
        {SDI_FN(sdi_read_loaded), false, 0},   // sdi_loaded[3], stored at sdi_index << 2 from gp
        {SDI_FN(sdi_read_gcc), false, 0},      // sdi_gcc[3], stored at i << 2 from gp, in GCC's order
    });
#undef SDI_FN
}

// A high half the scan loses (left in a register at a jump it does not follow) may be moved on
// later by an ori as well as an addiu: every word of its 64 KB counts as written, so a word of
// .sdata in its upper half is no literal; a high half whose 64 KB end before .sdata leaves it one.
TEST_P(ImageRules, AHighHalfLostAtAJumpReachesItsWhole64KB) {
    using namespace sd_words;
    constexpr u32 SD = 0x08C5D800u, WORD_AT = SD + 0x10u, GP_AT = SD + 0x8000u;  // the word's low half 0xD810
    const std::vector<u32> reader = {I(0x31, GPR, 0, (WORD_AT - GP_AT) & 0xFFFFu), JR_RA,
                                     0x11u << 26 | 0x10u << 21 | 0u << 16 | 12u << 11 | 0u << 6 | 0x02u, NOP};
    const struct {
        const char* what;
        u32 high;
        bool literal;
    } cases[] = {{"the word's own high half", 0x08C5u, false}, {"the high half below, whose 64 KB end at .sdata's", 0x08C4u, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> text = reader;
        for (const u32 w : {I(0x0F, 0, T0, c.high), R(T1, 0, 0, 0x08), NOP}) text.push_back(w);  // lui t0, HIGH; jr t1
        std::vector<u32> sdata(8, 0);
        sdata[(WORD_AT - SD) / 4] = word_of(2.5f);
        ASSERT_EQ(load_words({{".text", TEXT, text}, {".sdata", SD, sdata}}, GP_AT), 0) << load_eboot_problem();
        ImageConstantRule r = rule(ImageRuleKind::operand, "sd_reader", TEXT, IMAGE_RULE_ANY);
        r.op = (u8)mips::Op::mul_s;
        u32 value = 0;
        std::string why;
        EXPECT_EQ(image_rule_find(r, &value, &why), c.literal) << why;
        EXPECT_EQ(image_small_data_written(false), image_small_data_written(true));
    }
}

// After the start-up step, what the questions share is made once for the run: asked again, a
// question scans nothing and answers as it did before the start-up (made for it alone). An image
// loaded after that into the same memory is no longer served what was made for the first.
TEST_P(ImageRules, QuestionsAfterTheStartUpScanTheImageOnceAndNoOtherImage) {
    using namespace sd_words;
    const auto image = [&](const std::vector<u32>& writer) {
        std::vector<u32> text = READER;
        text.insert(text.end(), writer.begin(), writer.end());
        std::vector<u32> sdata(8, 0);
        sdata[(WORD - SDATA) / 4] = word_of(2.5f);
        return load_words({{".text", TEXT, text}, {".sdata", SDATA, sdata}}, GP);
    };
    const auto ask = [] {
        ImageConstantRule r = rule(ImageRuleKind::operand, "sd_reader", TEXT, IMAGE_RULE_ANY);
        r.op = (u8)mips::Op::mul_s;
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(r, &value, &why);
        return std::make_tuple(found, value, image_routine_end(TEXT), image_address_taken_at(TEXT + 16));
    };
    ASSERT_EQ(image({LUI_T0, I(0x2B, T0, ZERO, LO + 8), JR_RA, NOP}), 0) << load_eboot_problem();  // a store to another word
    const auto alone = ask();
    EXPECT_TRUE(std::get<0>(alone));
    game_image_loaded();
    EXPECT_EQ(ask(), alone);
    const u32 scans = image_analysis_scans();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ask(), alone);
    EXPECT_EQ(image_analysis_scans(), scans);
    ASSERT_EQ(image({LUI_T0, I(0x38, T0, T1, LO), JR_RA, NOP}), 0) << load_eboot_problem();  // sc to the word
    EXPECT_FALSE(std::get<0>(ask()));
}

// Where the image's code builds a routine's address and keeps it (in a variable of .sdata, as a
// pointer kept for a call through a register later), whatever way it builds it: an upper half
// moved on by two additions in one register or in two, by a constant made in another register,
// or a data word that holds another code address (loaded through gp or through an upper half)
// moved on by an offset. The address counts as taken where the last addition makes it; one the
// code builds nowhere stays free. Each case is its own image: the target routine, then the
// builder, in .text; a data word that holds the text's first address and the kept word in .sdata.
TEST_P(ImageRules, ARoutinesAddressIsTakenWhereverTheCodeBuildsIt) {
    using namespace sd_words;
    constexpr u32 TARGET = TEXT + 0x20, BUILDER = TEXT + 0x40;  // TARGET = 0x08A50020
    constexpr u32 DATA_WORD = SDATA + 0x10, KEPT = SDATA + 0x14;
    const u32 keep = I(0x2B, GPR, T0, (KEPT - GP) & 0xFFFFu);  // sw t0, %gp_rel(KEPT)(gp)
    const u32 lui_t0 = I(0x0F, 0, T0, 0x08A5), addiu_t0_16 = I(0x09, T0, T0, 0x10);
    const struct {
        const char* what;
        std::vector<u32> builder;  // its last addition makes the address, its last word but two keeps it
        bool taken;
    } cases[] = {
        {"two additions in one register", {lui_t0, addiu_t0_16, addiu_t0_16, keep, JR_RA, NOP}, true},
        {"two additions in two registers", {lui_t0, I(0x09, T0, T1, 0x10), I(0x09, T1, T0, 0x10), keep, JR_RA, NOP}, true},
        {"an offset made in another register, then added",
         {lui_t0, I(0x09, ZERO, T1, 0x20), R(T0, T1, T0, 0x21), keep, JR_RA, NOP}, true},
        {"a data word loaded through gp, plus an offset",
         {I(0x23, GPR, T0, (DATA_WORD - GP) & 0xFFFFu), I(0x09, T0, T0, 0x20), keep, JR_RA, NOP}, true},
        {"a data word loaded through an upper half, plus an offset",
         {I(0x0F, 0, T1, 0x08C5), I(0x23, T1, T0, DATA_WORD & 0xFFFFu), I(0x09, T0, T0, 0x20), keep, JR_RA, NOP}, true},
        {"an upper half and one addition to another address", {lui_t0, addiu_t0_16, keep, JR_RA, NOP}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> text((BUILDER - TEXT) / 4, NOP);
        text[(TARGET - TEXT) / 4] = JR_RA;
        text.insert(text.end(), c.builder.begin(), c.builder.end());
        std::vector<u32> sdata(8, 0);
        sdata[(DATA_WORD - SDATA) / 4] = TEXT;
        ASSERT_EQ(load_words({{".text", TEXT, text}, {".sdata", SDATA, sdata}}, GP), 0) << load_eboot_problem();
        const u32 at = image_address_taken_at(TARGET);
        if (c.taken) {
            EXPECT_NE(at, 0u);
        } else {
            EXPECT_EQ(at, 0u) << std::hex << at;
        }
    }
}

// A routine's address whose halves the code makes apart: the upper half, then a jump, a branch
// or more than 64 words of calls, and the addition only after that (or the upper half in a
// branch's delay slot, the addition where the branch goes); or an upper half held where the code
// jumps through a register. Each counts as taken, so a rule that counts the calls to the
// routine (here call 1 of a user that calls through a register first) is unsure; an upper half
// moved on to another address past a jump takes nothing, and the rule finds its argument. The
// words are written by hand in the compiler's forms: clang, where it keeps an upper half for
// later, also completes the address in the delay slot of the jump it places after the `lui` (the
// old follow saw that), and so emits none of these shapes. Each case is its own image: the
// target, the user, then the builder, in .text; the kept word in .sdata.
TEST_P(ImageRules, AnAddressWhoseHalvesAreMadeApartIsTaken) {
    using namespace sd_words;
    constexpr u32 TARGET = TEXT + 0x20, USER = TEXT + 0x40, BUILDER = TEXT + 0x80, KEPT = SDATA + 0x14;
    constexpr u32 S0 = 16;
    const u32 keep = I(0x2B, GPR, T0, (KEPT - GP) & 0xFFFFu);  // sw t0, %gp_rel(KEPT)(gp)
    const u32 lui_t0 = I(0x0F, 0, T0, 0x08A5), finish = I(0x09, T0, T0, 0x20);  // lui t0, %hi(TARGET); addiu t0, t0, %lo
    const auto j_ahead = [](u32 words) { return 0x02u << 26 | (((BUILDER >> 2) + words) & 0x03FFFFFFu); };  // j BUILDER + 4 * words
    std::vector<u32> calls_apart = {I(0x0F, 0, S0, 0x08A5)};                                        // lui s0, %hi(TARGET)
    for (u32 k = 0; k < 40; ++k) calls_apart.insert(calls_apart.end(), {JAL_OUT, NOP});             // s0 kept across each
    calls_apart.insert(calls_apart.end(), {I(0x09, S0, T0, 0x20), keep, JR_RA, NOP});                // addiu t0, s0, %lo
    const struct {
        const char* what;
        std::vector<u32> builder;
        bool taken;
    } cases[] = {
        {"the addition past a jump", {lui_t0, j_ahead(5), NOP, JR_RA, NOP, finish, keep, JR_RA, NOP}, true},
        {"the addition on the side a branch takes, the register made anew on the other",
         {lui_t0, I(0x04, A0, ZERO, 3), NOP, I(0x09, ZERO, T0, 0), JR_RA, NOP, finish, keep, JR_RA, NOP}, true},
        {"the upper half made in a branch's delay slot, the addition where the branch goes",
         {I(0x04, A0, ZERO, 3), lui_t0, I(0x09, ZERO, T0, 0), JR_RA, NOP, finish, keep, JR_RA, NOP}, true},
        {"the addition after 40 calls that keep the register", calls_apart, true},
        {"the upper half held at a jump through a register", {lui_t0, R(T1, 0, 0, 0x08), NOP}, true},
        {"an addition to another address past a jump", {lui_t0, j_ahead(5), NOP, JR_RA, NOP, I(0x09, T0, T0, 0x10), keep, JR_RA, NOP},
         false},
    };
    // The user: fp(7) through a0, then halves_target(8).
    const std::vector<u32> user = {I(0x09, 29, 29, 0xFFE8),          I(0x2B, 29, RA, 0x14),  R(A0, 0, 25, 0x21), R(25, 0, RA, 0x09),
                                   I(0x09, ZERO, A0, 7),             0x03u << 26 | ((TARGET >> 2) & 0x03FFFFFFu),
                                   I(0x09, ZERO, A0, 8),             I(0x23, 29, RA, 0x14),  JR_RA,
                                   I(0x09, 29, 29, 0x18)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::vector<u32> text((BUILDER - TEXT) / 4, NOP);
        text[(TARGET - TEXT) / 4] = JR_RA;
        std::copy(user.begin(), user.end(), text.begin() + (USER - TEXT) / 4);
        text.insert(text.end(), c.builder.begin(), c.builder.end());
        ASSERT_EQ(load_words({{".text", TEXT, text}, {".sdata", SDATA, std::vector<u32>(8, 0)}}, GP), 0) << load_eboot_problem();
        ImageConstantRule r = rule(ImageRuleKind::arg, "halves_user", USER, A0, 0, ImageValueType::u32_);
        r.callee = "halves_target", r.callee_addr = TARGET, r.nth = 1;
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(r, &value, &why);
        if (c.taken) {
            EXPECT_NE(image_address_taken_at(TARGET), 0u);
            EXPECT_FALSE(found) << value;
            EXPECT_NE(why.find("may reach halves_target"), std::string::npos) << why;
        } else {
            EXPECT_EQ(image_address_taken_at(TARGET), 0u) << std::hex << image_address_taken_at(TARGET);
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(value, 8u);
        }
    }
}

// The places that hold routines' addresses are those of the image as it was loaded: the start-up
// step's keeping of the whole-image facts for the run finds them, and a data word the image's
// code changes later (a pointer variable set to 0) still counts for the address it held, though
// nothing asked before the change.
TEST_P(ImageRules, ThePlacesThatHoldRoutinesAddressesAreThoseOfTheLoadedImage) {
    using namespace sd_words;
    constexpr u32 TARGET = TEXT + 0x20, DATA_WORD = SDATA + 0x10;
    std::vector<u32> text(0x40 / 4, NOP);
    text[(TARGET - TEXT) / 4] = JR_RA;
    std::vector<u32> sdata(8, 0);
    sdata[(DATA_WORD - SDATA) / 4] = TARGET;
    ASSERT_EQ(load_words({{".text", TEXT, text}, {".sdata", SDATA, sdata}}, GP), 0) << load_eboot_problem();
    image_analysis_keep_for_run();
    wr32(DATA_WORD, 0);  // what the image's code does with its variable once it runs
    EXPECT_EQ(image_address_taken_at(TARGET), DATA_WORD);
}

// Where the image keeps a global, from code that hands its address over, writes it or reads it
// at a fixed place (through lui or gp, or lui and addiu with an offset on top, as a record's
// word is read): clauses that agree find it; an address picked by a
// branch, clauses naming two globals, a place in the constant tables, and routines with no such
// access of the global's width find nothing.
TEST_P(ImageRules, GlobalsAreFoundWhereTheImagesCodeKeepsThemOrStayUnknown) {
    ASSERT_EQ(load(GLOBALS()), 0) << load_eboot_problem();
    using F = ImageGlobalForm;
    constexpr u32 ADD_BOOL = 0x088C87C4u, ADD_INT = 0x088C87FCu;
#define GLOB_FN(name) #name, IMAGE_RULES_PICK(globals, fn_##name)
    const auto arg = [](const char* fn, u32 at, const char* callee, u32 callee_at) {
        return ImageGlobalClause{F::arg, fn, at, callee, callee_at, 1, 5};
    };
    const auto access = [](F form, const char* fn, u32 at, i16 nth) { return ImageGlobalClause{form, fn, at, nullptr, 0u, nth, 0}; };
    const struct {
        const char* what;
        u32 size;
        std::vector<ImageGlobalClause> clauses;
        u32 expect;       // the place found
        const char* why;  // or the reason (a part of it)
    } cases[] = {
        {"a flag handed to the console", 1, {arg(GLOB_FN(glob_register), "console_add_bool", ADD_BOOL)}, IMAGE_RULES_PICK(globals, at_glob_flag), nullptr},
        {"a counter handed to the console", 4, {arg(GLOB_FN(glob_register), "console_add_int", ADD_INT)}, IMAGE_RULES_PICK(globals, at_glob_counter),
         nullptr},
        {"a counter one routine writes and another reads", 4,
         {access(F::store, GLOB_FN(glob_count_set), 1), access(F::load, GLOB_FN(glob_count_get), 1),
          arg(GLOB_FN(glob_register), "console_add_int", ADD_INT)},
         IMAGE_RULES_PICK(globals, at_glob_counter), nullptr},
        {"a byte a command sets on one way and reads back", 1,
         {access(F::store, GLOB_FN(glob_switch_command), 1), access(F::load, GLOB_FN(glob_switch_command), -1)},
         IMAGE_RULES_PICK(globals, at_glob_switch), nullptr},
        {"a small global written through gp", 4, {access(F::store, GLOB_FN(glob_near_set), 1)}, IMAGE_RULES_PICK(globals, at_glob_near), nullptr},
        {"the hook word a module start calls when one is set, after it empties a map: its last load at a fixed place", 4,
         {access(F::load, GLOB_FN(glob_start), -1)}, IMAGE_RULES_PICK(globals, at_glob_start_hook), nullptr},
        {"the map's first word, which that start reads first", 4, {access(F::load, GLOB_FN(glob_start), 1)}, IMAGE_RULES_PICK(globals, at_glob_map),
         nullptr},
        {"one of two flags, picked by a branch", 1, {arg(GLOB_FN(glob_register_either), "console_add_bool", ADD_BOOL)}, 0,
         "is not a constant: paths that meet at"},
        {"clauses that name two globals", 1, {access(F::load, GLOB_FN(glob_copy), 1), access(F::store, GLOB_FN(glob_copy), 1)}, 0,
         by_compiler("the clauses disagree: 0x08C3E818 by the first, 0x08C3E81C by clause 2",
                     "the clauses disagree: 0x08C3E80D by the first, 0x08C3E80E by clause 2")},
        {"a word of a constant table", 4, {access(F::load, GLOB_FN(glob_table_third), 1)}, 0,
         by_compiler("the place found, 0x08C3E008, is no 4-byte place of the image's writable data (it lies in .rodata)",
                     "the place found, 0x08C3E014, is no 4-byte place of the image's writable data (it lies in .rodata)")},
        {"a store where the routine only loads", 4, {access(F::load, GLOB_FN(glob_count_set), 1)}, 0,
         "glob_count_set makes 0 4-byte loads at a fixed place: it has no load 1"},
        {"a width no access has", 1, {access(F::store, GLOB_FN(glob_count_set), 1)}, 0,
         "glob_count_set makes 0 1-byte stores at a fixed place"},
        {"a store through the pointer the routine is handed", 1, {access(F::store, GLOB_FN(glob_put), 1)}, 0,
         "glob_put makes 0 1-byte stores at a fixed place"},
        // An access through a place a branch or an index picks may be one at a fixed place: counted
        // from its side, the access wanted is not sure; from the other side it is.
        // (GCC gives each arm its own loads, each at a fixed place: the first of either arm may
        // be the first, and neither count is sure there; the last of each arm reads the counter.)
        {"the counter read after a count an index picks", 4, {access(F::load, GLOB_FN(glob_pick), -1)},
         IMAGE_RULES_PICK(globals, at_glob_counter), nullptr},
        {"the first load at a fixed place after a load an index picks", 4, {access(F::load, GLOB_FN(glob_pick), 1)}, 0u,
         by_compiler("goes through the address 0x08C3E", "may each be number 1")},
        {"the counter stored before a store through a place a branch picks", 4, {access(F::store, GLOB_FN(glob_pick_set), 1)},
         IMAGE_RULES_PICK(globals, at_glob_counter), nullptr},
        {"the last store at a fixed place before a store through a place a branch picks", 4,
         {access(F::store, GLOB_FN(glob_pick_set), -1)}, 0, "store -1 of glob_pick_set is not sure"},
    };
#undef GLOB_FN
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageGlobalRule g{"test_global", 0u, c.size, "test", c.clauses.data(), (u32)c.clauses.size()};
        u32 at = 0;
        std::string why;
        const bool found = image_global_find(g, &at, &why);
        if (c.why) {
            EXPECT_FALSE(found) << std::hex << at;
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(at, c.expect);
        }
    }
}

// Where the image keeps its own data (a text, a table: a row marked `image`), from code that hands
// its address over or reads it at a fixed place: the text handed to the console and the constant
// table a routine reads a word of (its third, 8 bytes in) are found; a place in the code, a place
// where the image keeps a variable read at an offset that misses its start, and a row with no
// rule find nothing, with the reason.
TEST_P(ImageRules, TheImagesDataIsFoundWhereItsCodeNamesItOrStaysUnknown) {
    ASSERT_EQ(load(GLOBALS()), 0) << load_eboot_problem();
    using F = ImageGlobalForm;
    constexpr u32 ADD_BOOL = 0x088C87C4u;
#define GLOB_FN(name) #name, IMAGE_RULES_PICK(globals, fn_##name)
    const struct {
        const char* what;
        u32 size;
        bool typed;
        std::vector<ImageGlobalClause> clauses;
        const char* no_rule;
        u32 expect;
        const char* why;
    } cases[] = {
        {"a text handed to the console", 10, false, {{F::arg, GLOB_FN(glob_register), "console_add_bool", ADD_BOOL, 1, 4, 0}}, nullptr,
         IMAGE_RULES_PICK(globals, at_glob_name), nullptr},
        {"the same text by two routines' calls, which agree", 10, false,
         {{F::arg, GLOB_FN(glob_register), "console_add_bool", ADD_BOOL, 1, 4, 0},
          {F::arg, GLOB_FN(glob_register_either), "console_add_bool", ADD_BOOL, 1, 4, 0}},
         nullptr, IMAGE_RULES_PICK(globals, at_glob_name), nullptr},
        {"a constant table by the word a routine reads 8 bytes in", 16, false, {{F::load, GLOB_FN(glob_table_third), nullptr, 0u, 1, 0, 8}},
         nullptr, IMAGE_RULES_PICK(globals, at_glob_table), nullptr},
        {"the table's word itself, taken as the table's start", 16, false, {{F::load, GLOB_FN(glob_table_third), nullptr, 0u, 1, 0, 0}},
         nullptr, IMAGE_RULES_PICK(globals, at_glob_table) + 8, nullptr},
        {"a word of the image's variables, typed", 4, true, {{F::store, GLOB_FN(glob_count_set), nullptr, 0u, 1, 0, 0}}, nullptr,
         IMAGE_RULES_PICK(globals, at_glob_counter), nullptr},
        // A timed event's fire tests the flow's word as its one load of a word at a fixed place:
        // counted from both ends the two clauses meet there; where the fire also loads the
        // dispatch from a pointer variable, they name two places.
        {"the one word a routine loads at a fixed place, counted from both ends", 4, true,
         {{F::load, GLOB_FN(glob_event_fire), nullptr, 0u, 1, 0, 0}, {F::load, GLOB_FN(glob_event_fire), nullptr, 0u, -1, 0, 0}},
         nullptr, IMAGE_RULES_PICK(globals, at_glob_session_word), nullptr},
        {"the same where the routine loads a second word at a fixed place", 4, true,
         {{F::load, GLOB_FN(glob_event_fire_held), nullptr, 0u, 1, 0, 0},
          {F::load, GLOB_FN(glob_event_fire_held), nullptr, 0u, -1, 0, 0}},
         nullptr, 0, "the clauses disagree"},
        {"an offset that reaches back into the code", 16, false,
         {{F::load, GLOB_FN(glob_table_third), nullptr, 0u, 1, 0, (i32)(IMAGE_RULES_PICK(globals, at_glob_table) + 8 - IMAGE_RULES_PICK(globals, fn_glob_table_third))}},
         nullptr, 0, "is no place of the image's loaded data"},
        {"a row without a rule, and why", 8, false, {}, "nothing of the image names it", 0,
         "no rule can find it: nothing of the image names it"},
        {"a row without a rule or a reason", 8, false, {}, nullptr, 0, "no rule finds it in the image yet"},
    };
#undef GLOB_FN
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageGlobalRule g{"test_data", 0u, c.size, "test", c.clauses.data(), (u32)c.clauses.size(), true, c.typed, c.no_rule};
        u32 at = 0;
        std::string why;
        const bool found = image_global_find(g, &at, &why);
        if (c.why) {
            EXPECT_FALSE(found) << std::hex << at;
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(at, c.expect);
        }
    }
}

// A place the clauses agree on is still refused where the image keeps something else there that
// we know of, for a global and for a row of the image's data alike: a byte inside a word whose
// row gives its image address, a word inside a table whose words the start-up reads by name
// (GUEST_IMAGE_SLOT lines), and a word of a section named `.data.rel.ro` (read-only data, whatever
// its name starts with). A word of `.data` that nothing claims is found, and two clauses that name
// two places find nothing. The image: places.c's routines and, at the places they read, sections
// of zeros with those names (the word and the table at the real rows' addresses).
TEST_P(ImageRules, AFoundPlaceOverARowWeKnowTheImageKeepsIsRefused) {
    // Where make_bytes.sh puts the read-only word and the plain one.
    constexpr u32 RELRO = 0x08C4A100u, PLAIN = 0x08C4A000u;
    ASSERT_EQ(entry::net_sign_width.addr, 0x08C01D74u);  // places.c's word is this row's
    ASSERT_EQ(entry::stream_actions, 0x08BFED68u);       // and its table this one
    const std::vector<u32> text(IMAGE_RULES_PICK(places, text), IMAGE_RULES_PICK(places, text) + IMAGE_RULES_PICK(places, text_words));
    ASSERT_EQ(load_words({{".text", IMAGE_RULES_PICK(places, text_at), text},
                          {".data", entry::stream_actions - 8u, std::vector<u32>(16, 0u)},
                          {".data", entry::net_sign_width.addr - 4u, std::vector<u32>(4, 0u)},
                          {".data", PLAIN, std::vector<u32>(4, 0u)},
                          {".data.rel.ro", RELRO, std::vector<u32>(4, 0u)}},
                         IMAGE_RULES_PICK(places, gp)),
              0)
        << load_eboot_problem();
    using F = ImageGlobalForm;
    const auto load_of = [](const char* fn, u32 at, i32 off = 0) { return ImageGlobalClause{F::load, fn, at, nullptr, 0u, 1, 0, off}; };
#define PLACES_FN(name) #name, IMAGE_RULES_PICK(places, fn_##name)
    const std::string word_row = "lies over net_sign_width, a row whose image address is known (0x08C01D74)";
    const std::string table_row = "lies over stream_actions, a row whose image address is known (0x08BFED68)";
    const struct {
        const char* what;
        bool image, typed;
        u32 size;
        std::vector<ImageGlobalClause> clauses;
        u32 expect;
        std::string why;
    } cases[] = {
        {"a global byte inside a known word", false, true, 1, {load_of(PLACES_FN(places_word_byte))}, 0, word_row},
        {"an image byte inside a known word", true, true, 1, {load_of(PLACES_FN(places_word_byte))}, 0, word_row},
        {"a global word inside a table the start-up reads words of", false, true, 4, {load_of(PLACES_FN(places_action_word))}, 0,
         table_row},
        {"an image table starting inside that table", true, false, 8, {load_of(PLACES_FN(places_action_word))}, 0, table_row},
        {"a global in .data.rel.ro", false, true, 4, {load_of(PLACES_FN(places_relro_word))}, 0,
         "is no 4-byte place of the image's writable data (it lies in .data.rel.ro)"},
        {"a global in .data", false, true, 4, {load_of(PLACES_FN(places_plain_word))}, PLAIN + 4u, ""},
        {"an image record in .data by the word it reads 4 bytes in", true, false, 8, {load_of(PLACES_FN(places_plain_word), 4)}, PLAIN,
         ""},
        {"an image record whose two clauses name two places", true, false, 8,
         {load_of(PLACES_FN(places_plain_word), 4), load_of(PLACES_FN(places_relro_word))}, 0,
         "the clauses disagree: 0x08C4A000 by the first, 0x08C4A100 by clause 2"},
    };
#undef PLACES_FN
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageGlobalRule g{"test_place", 0u, c.size, "test", c.clauses.data(), (u32)c.clauses.size(), c.image, c.typed, nullptr};
        u32 at = 0;
        std::string why;
        const bool found = image_global_find(g, &at, &why);
        if (!c.why.empty()) {
            EXPECT_FALSE(found) << std::hex << at;
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(at, c.expect);
        }
    }
}

// The image word a constant's `word` rule reads its start value from is that constant's: over the
// clang-built tunable registration, a global or a row of the image's data whose clause finds the
// first tunable's word is refused, and the constant itself is still found there at start-up.
TEST_P(ImageRules, AFoundPlaceOverAConstantsWordIsRefused) {
    ASSERT_EQ(load(TUNABLES()), 0) << load_eboot_problem();
    constexpr u32 ADD_FLOAT = 0x088C8884u;
    const ImageGlobalClause handed{ImageGlobalForm::arg, "vehicle_tunables_register", IMAGE_RULES_PICK(tunables, fn_vehicle_tunables_register), "console_add_float",
                                   ADD_FLOAT, 1, 5, 0};
    for (const bool image : {false, true}) {
        SCOPED_TRACE(image ? "a row of the image's data" : "a global");
        const ImageGlobalRule g{"test_place", 0u, 4u, "test", &handed, 1u, image, true, nullptr};
        u32 at = 0;
        std::string why;
        EXPECT_FALSE(image_global_find(g, &at, &why)) << std::hex << at;
        EXPECT_NE(why.find("lies over the image's word of the constant sway_tune_phase_time (0x08C32800)"), std::string::npos) << why;
    }
    game_image_loaded();
    EXPECT_EQ(entry::sway_tune_phase_time.get(), TUNE_PHASE_TIME);
}

// Two rows of the image's data found by the real start-up, each a table our code reads whole: the
// beam's start point (12 bytes) and rotation (36), handed to the effect it creates by a compiled
// effect_beam_ctor at the routine's entry. Where the rotation follows the point both are found;
// where it starts one word into the point, the two places overlap and neither is taken.
TEST_P(ImageRules, TwoFoundPlacesOfTheImagesDataThatOverlapAreBothRefused) {
    const u32 at = IMAGE_RULES_PICK(beam_apart, at_beam_places);
    ASSERT_EQ(load(BEAM_APART()), 0) << load_eboot_problem();
    game_image_loaded();
    ASSERT_TRUE(entry::effect_beam_origin.known());
    ASSERT_TRUE(entry::effect_beam_rotation.known());
    EXPECT_EQ(u32{entry::effect_beam_origin}, at);
    EXPECT_EQ(u32{entry::effect_beam_rotation}, at + 12u);

    SetUp();
    ASSERT_EQ(load(BEAM_OVERLAP()), 0) << load_eboot_problem();
    log_capture_start();
    game_image_loaded();
    EXPECT_FALSE(entry::effect_beam_origin.known());
    EXPECT_FALSE(entry::effect_beam_rotation.known());
    EXPECT_TRUE(log_contains("image: data effect_beam_origin unknown: its place, " + image_hex(at) +
                             ", overlaps the place found for effect_beam_rotation"));
    EXPECT_TRUE(log_contains("image: data effect_beam_rotation unknown: its place, " + image_hex(at + 4u) +
                             ", overlaps the place found for effect_beam_origin"));
    log_capture_clear();
}

// The 47 name texts of the session's console variables, found by the real start-up as one set over
// a compiled registration sequence at session_register_variables's entry: each row's text is
// found, 47 distinct places. One float registration more, the last bool registration left out, or
// two registrations handed the same text, and none of them is taken, with the reason.
TEST_P(ImageRules, TheSessionsNameTextsAreFoundAsOneSetOrNotAtAll) {
    const GuestVar<u32>* const names[] = {
        &entry::session_var_name_01, &entry::session_var_name_02, &entry::session_var_name_03, &entry::session_var_name_04,
        &entry::session_var_name_05, &entry::session_var_name_06, &entry::session_var_name_07, &entry::session_var_name_08,
        &entry::session_var_name_09, &entry::session_var_name_10, &entry::session_var_name_11, &entry::session_var_name_12,
        &entry::session_var_name_13, &entry::session_var_name_14, &entry::session_var_name_15, &entry::session_var_name_16,
        &entry::session_var_name_17, &entry::session_var_name_18, &entry::session_var_name_19, &entry::session_var_name_20,
        &entry::session_var_name_21, &entry::session_var_name_22, &entry::session_var_name_23, &entry::session_var_name_24,
        &entry::session_var_name_25, &entry::session_var_name_26, &entry::session_var_name_27, &entry::session_var_name_28,
        &entry::session_var_name_29, &entry::session_var_name_30, &entry::session_var_name_31, &entry::session_var_name_32,
        &entry::session_var_name_33, &entry::session_var_name_34, &entry::session_var_name_35, &entry::session_var_name_36,
        &entry::session_var_name_37, &entry::session_var_name_38, &entry::session_var_name_39, &entry::session_var_name_40,
        &entry::session_var_name_41, &entry::session_var_name_42, &entry::session_var_name_43, &entry::session_var_name_44,
        &entry::session_var_name_45, &entry::session_var_name_46, &entry::session_var_name_47};
    const u32 texts[] = {
        IMAGE_RULES_PICK(session, at_session_name_01), IMAGE_RULES_PICK(session, at_session_name_02), IMAGE_RULES_PICK(session, at_session_name_03),
        IMAGE_RULES_PICK(session, at_session_name_04), IMAGE_RULES_PICK(session, at_session_name_05), IMAGE_RULES_PICK(session, at_session_name_06),
        IMAGE_RULES_PICK(session, at_session_name_07), IMAGE_RULES_PICK(session, at_session_name_08), IMAGE_RULES_PICK(session, at_session_name_09),
        IMAGE_RULES_PICK(session, at_session_name_10), IMAGE_RULES_PICK(session, at_session_name_11), IMAGE_RULES_PICK(session, at_session_name_12),
        IMAGE_RULES_PICK(session, at_session_name_13), IMAGE_RULES_PICK(session, at_session_name_14), IMAGE_RULES_PICK(session, at_session_name_15),
        IMAGE_RULES_PICK(session, at_session_name_16), IMAGE_RULES_PICK(session, at_session_name_17), IMAGE_RULES_PICK(session, at_session_name_18),
        IMAGE_RULES_PICK(session, at_session_name_19), IMAGE_RULES_PICK(session, at_session_name_20), IMAGE_RULES_PICK(session, at_session_name_21),
        IMAGE_RULES_PICK(session, at_session_name_22), IMAGE_RULES_PICK(session, at_session_name_23), IMAGE_RULES_PICK(session, at_session_name_24),
        IMAGE_RULES_PICK(session, at_session_name_25), IMAGE_RULES_PICK(session, at_session_name_26), IMAGE_RULES_PICK(session, at_session_name_27),
        IMAGE_RULES_PICK(session, at_session_name_28), IMAGE_RULES_PICK(session, at_session_name_29), IMAGE_RULES_PICK(session, at_session_name_30),
        IMAGE_RULES_PICK(session, at_session_name_31), IMAGE_RULES_PICK(session, at_session_name_32), IMAGE_RULES_PICK(session, at_session_name_33),
        IMAGE_RULES_PICK(session, at_session_name_34), IMAGE_RULES_PICK(session, at_session_name_35), IMAGE_RULES_PICK(session, at_session_name_36),
        IMAGE_RULES_PICK(session, at_session_name_37), IMAGE_RULES_PICK(session, at_session_name_38), IMAGE_RULES_PICK(session, at_session_name_39),
        IMAGE_RULES_PICK(session, at_session_name_40), IMAGE_RULES_PICK(session, at_session_name_41), IMAGE_RULES_PICK(session, at_session_name_42),
        IMAGE_RULES_PICK(session, at_session_name_43), IMAGE_RULES_PICK(session, at_session_name_44), IMAGE_RULES_PICK(session, at_session_name_45),
        IMAGE_RULES_PICK(session, at_session_name_46), IMAGE_RULES_PICK(session, at_session_name_47)};
    static_assert(std::size(names) == 47 && std::size(texts) == 47);
    ASSERT_EQ(load(SESSION()), 0) << load_eboot_problem();
    game_image_loaded();
    for (u32 i = 0; i < 47; ++i) {
        SCOPED_TRACE(i + 1);
        char name[24];
        std::snprintf(name, sizeof name, "session_var_name_%02u", (unsigned)(i + 1));
        const char* why = image_constant_reason(name);
        ASSERT_EQ(why, nullptr) << why;
        EXPECT_EQ(names[i]->get(), texts[i]);
    }
    const std::string set = "the set of 47 rules of session_register_variables does not hold: ";
    const struct {
        const char* what;
        const Blob* blob;
        std::string why;
    } cases[] = {
        {"one call more", &SESSION_EXTRA(),
         set + "session_register_variables makes 19 calls to console_add_float, and the set names 18"},
        {"one call fewer", &SESSION_FEWER(),
         set + "the rule of session_var_name_37 finds nothing: only 7 calls to console_add_bool in session_register_variables"},
        {"one text twice", &SESSION_SHARED(),
         set + "session_var_name_46 and session_var_name_47 find the same value, " + image_hex(IMAGE_RULES_PICK(session, at_session_name_46))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(load(*c.blob), 0) << load_eboot_problem();
        game_image_loaded();
        for (const char* name : {"session_var_name_01", "session_var_name_30", "session_var_name_47"}) {
            const char* why = image_constant_reason(name);
            ASSERT_NE(why, nullptr) << name;
            EXPECT_EQ(std::string(why), c.why);
        }
    }
}

// The rules of the network layer's two console globals as their entries.list rows give them, over
// a compiled console start at console_init's entry: the real start-up step finds where this
// image keeps them, our accessors then use the image's variables, and fresh memory puts them back
// at their state-area places.
TEST_P(ImageRules, TheConsoleStartsGlobalsAreTheImagesOnceFoundAtStartUp) {
    const u32 flag_place = entry::net_console_flag.addr(), millis_place = entry::net_console_millis.addr();
    EXPECT_LT(flag_place, IMAGE_BASE);  // the state area
    ASSERT_EQ(load(CONSOLE_START()), 0) << load_eboot_problem();
    log_capture_start();
    game_image_loaded();
    EXPECT_TRUE(log_contains("image: global net_console_flag = " + image_hex(IMAGE_RULES_PICK(console_start, at_net_flag_of_image)) +
                             " (arg console_init console_add_bool 1 a1; rests on one clause)"));
    EXPECT_TRUE(log_contains("image: global net_console_millis = " + image_hex(IMAGE_RULES_PICK(console_start, at_net_millis_of_image)) +
                             " (arg console_init console_add_int:1 1 a1; rests on one clause)"));
    EXPECT_TRUE(log_contains("image: global overlay_switch unknown: the entry of overlay_switch_command is not known"));
    EXPECT_TRUE(log_contains("image: 2 of " + std::to_string(image_data_first) + " globals found"));
    log_capture_clear();
    EXPECT_EQ(entry::net_console_flag.addr(), IMAGE_RULES_PICK(console_start, at_net_flag_of_image));
    EXPECT_EQ(entry::net_console_millis.addr(), IMAGE_RULES_PICK(console_start, at_net_millis_of_image));
    entry::net_console_millis.set(1500);  // the network layer's word, as the console would set it
    EXPECT_EQ(rd32(IMAGE_RULES_PICK(console_start, at_net_millis_of_image)), 1500u);
    SetUp();
    EXPECT_EQ(entry::net_console_flag.addr(), flag_place);
    EXPECT_EQ(entry::net_console_millis.addr(), millis_place);
}

// A class's descriptor, the image's data, found by the one registration call of the whole image
// that passes the class's type id beside it (static initialisers calling the registry at its known
// entry): two calls with the id, none, a descriptor chosen by a branch, an address that is no place
// of the image's data, or a registry whose entry is not known find nothing, with the reason.
TEST_P(ImageRules, TheDescriptorHandedBesideATypeIdIsFoundAtItsOneRegistration) {
    ASSERT_EQ(load(DESCRIPTORS()), 0) << load_eboot_problem();
    constexpr u8 A1 = 5, A2 = 6, A3 = 7;
    const auto handed = [](u32 id, u8 reg, const char* callee = "type_id_register4", u32 callee_addr = entry::type_id_register4.addr) {
        return ImageGlobalClause{ImageGlobalForm::handed, nullptr, 0u, callee, callee_addr, 0, reg, 0, A1, id};
    };
    const struct {
        const char* what;
        ImageGlobalClause clause;
        u32 expect;       // the place found
        const char* why;  // or the reason (a part of it)
    } cases[] = {
        {"the walker class's descriptor in a2", handed(DESC_ID_WALKER, A2), IMAGE_RULES_PICK(descriptors, at_desc_walker), nullptr},
        {"two files register under the id", handed(DESC_ID_TWICE, A2), 0,
         "2 calls of the image to type_id_register4 pass 0x00008090 in a1"},
        {"no registration passes the id", handed(0x80C0u, A2), 0, "no call of the image to type_id_register4 passes 0x000080C0 in a1"},
        {"the descriptor chosen by a branch", handed(DESC_ID_CHOSEN, A2), 0, "a2 holds no one address"},
        {"a routine's address where the descriptor goes", handed(DESC_ID_CODE, A2), 0, "is no place of the image's loaded data"},
        {"the create routine's register, which holds code", handed(DESC_ID_WALKER, A3), 0, "is no place of the image's loaded data"},
        {"a registry whose entry is not known", handed(DESC_ID_WALKER, A2, "type_registry_elsewhere", 0u), 0,
         "the entry of type_registry_elsewhere is not known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageGlobalRule g{"test_descriptor", 0u, 4u, "test", &c.clause, 1u, true, false, nullptr};
        u32 at = 0;
        std::string why;
        const bool found = image_global_find(g, &at, &why);
        if (c.why) {
            EXPECT_FALSE(found) << std::hex << at;
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(at, c.expect);
        }
    }
}

// The walker's descriptor row as its entries.list gives it, over the compiled registrations:
// the real start-up finds where this image keeps the descriptor, and the walker file's static
// initialiser hands that address to the registry. The ground vehicle's descriptor, which no call
// of this image passes, stops its file's initialiser with the named fatal, the rule's reason and
// why the image's own code cannot run in its place.
TEST_P(ImageRules, TheStartUpFindsAClassDescriptorAndAFileWithoutItsDescriptorStops) {
    ASSERT_EQ(load(DESCRIPTORS()), 0) << load_eboot_problem();
    log_capture_start();
    game_image_loaded();
    EXPECT_TRUE(log_contains("image: data walker_type_descriptor = " + image_hex(IMAGE_RULES_PICK(descriptors, at_desc_walker)) +
                             " (handed type_id_register4 a1 0x8014 a2; rests on one clause)"));
    EXPECT_TRUE(log_contains("image: data walker_companion_type_descriptor unknown: no call of the image to type_id_register3 passes "
                             "0x00008014 in a1"));
    log_capture_clear();
    EXPECT_EQ(u32{entry::walker_type_descriptor}, IMAGE_RULES_PICK(descriptors, at_desc_walker));
    use_real_heap();
    gcall<entry::walker_entity_register_ctor>(ctx);
    EXPECT_EQ(get(u32{entry::walker_type_record}, typerec::descriptor), IMAGE_RULES_PICK(descriptors, at_desc_walker));
    gcall<entry::walker_entity_register_dtor>(ctx);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::vehicle_entity_register_ctor>(ctx); }),
              "image data: ground_vehicle_type_descriptor is used, but where the game image keeps it is not known (no call of the "
              "image to type_id_register4 passes 0x0000801E in a1; read by vehicle_entity_register, reached only from routines "
              "without a known entry: vehicle_entity_register)");
}

// Every row of the image's data whose rule finds it at a type registration (each clause `handed
// type_id_register3` or `type_id_register4`), as the generated rule table gives them, over a
// clang-built image whose file statics register every such class under its id in its registry:
// the real start-up finds each row at the descriptor its registration hands, the carried object's
// home at the one both of its registrations hand, and each registration's descriptor is a row's.
// A row whose registration this image lacks fails. Three images that differ in one point each
// leave the one row they touch unfound, with the reason, and the others found: a second file
// registering the supply emplacement's id in registry B, the side object's descriptor read from
// a pointer variable the code also sets, and the home handing its two registries two descriptors.
TEST_P(ImageRules, EveryClassDescriptorOfARegistrationIsFoundWhereItIsRegistered) {
    struct Registration {
        const char* registry;
        u32 id, descriptor;
    };
#define REG_A(name, id) {"type_id_register3", id, IMAGE_RULES_PICK(registrations, at_desc_##name)},
#define REG_B(name, id) {"type_id_register4", id, IMAGE_RULES_PICK(registrations, at_desc_##name)},
    const Registration image[] = {REG_CLASSES_A(REG_A) REG_CLASSES_B(REG_B)
                                  {"type_id_register4", REG_ID_SIDE, IMAGE_RULES_PICK(registrations, at_desc_side_object)},
                                  {"type_id_register3", REG_ID_HOME, IMAGE_RULES_PICK(registrations, at_desc_carried_object_home)},
                                  {"type_id_register4", REG_ID_HOME, IMAGE_RULES_PICK(registrations, at_desc_carried_object_home)}};
#undef REG_A
#undef REG_B
    const std::vector<const ImageGlobalRule*> rows = registration_rows();
    ASSERT_FALSE(rows.empty());
    // Where the image's registrations put a row: the one descriptor all its clauses' calls hand.
    const auto registered_at = [&](const ImageGlobalRule& g) {
        u32 at = 0;
        for (u32 k = 0; k < g.clause_count; ++k) {
            const ImageGlobalClause& c = g.clauses[k];
            const auto r = std::find_if(std::begin(image), std::end(image),
                                        [&](const Registration& r) { return std::strcmp(r.registry, c.callee) == 0 && r.id == c.word; });
            if (r == std::end(image)) {
                ADD_FAILURE() << g.name << ": the test's image has no call of " << c.callee << " with " << image_hex(c.word);
                return 0u;
            }
            if (at != 0 && at != r->descriptor) ADD_FAILURE() << g.name << ": its registrations hand two descriptors";
            at = r->descriptor;
        }
        return at;
    };

    ASSERT_EQ(load(REGISTRATIONS()), 0) << load_eboot_problem();
    log_capture_start();
    game_image_loaded();
    for (const ImageGlobalRule* g : rows) {
        SCOPED_TRACE(g->name);
        const char* why = image_data_reason(g->index);
        EXPECT_EQ(why, nullptr) << why;
        EXPECT_EQ(guest_global_addresses[g->index], registered_at(*g));
    }
    // And each registration of the image is a row's: a row with its clause found its descriptor.
    for (const Registration& r : image) {
        const bool claimed = std::any_of(rows.begin(), rows.end(), [&](const ImageGlobalRule* g) {
            return guest_global_addresses[g->index] == r.descriptor &&
                   std::any_of(g->clauses, g->clauses + g->clause_count,
                               [&](const ImageGlobalClause& c) { return std::strcmp(c.callee, r.registry) == 0 && c.word == r.id; });
        });
        EXPECT_TRUE(claimed) << "no row found the descriptor " << r.registry << " registers under " << image_hex(r.id);
    }
    EXPECT_EQ(guest_global_addresses[entry::carried_object_home_descriptor.index], IMAGE_RULES_PICK(registrations, at_desc_carried_object_home));
    EXPECT_TRUE(log_contains("image: data carried_object_home_descriptor = " + image_hex(IMAGE_RULES_PICK(registrations, at_desc_carried_object_home)) +
                             " (handed type_id_register3 a1 0x8019 a2, handed type_id_register4 a1 0x8019 a2)"));
    log_capture_clear();

    // The places of the calls and loads the reasons name, as each compiler lays the routines out.
    const bool gcc = compiler == Compiler::gcc;
    const struct {
        const char* what;
        const Blob* blob;
        const ImageData* row;
        std::string why;
    } cases[] = {
        {"the supply emplacement's id registered twice in registry B", &REGISTRATIONS_TWICE(), &entry::supply_world_descriptor,
         "2 calls of the image to type_id_register4 pass 0x00008010 in a1 (at " + image_hex(IMAGE_RULES_PICK(registrations_twice, fn_supply_world_statics) + (gcc ? 0x40 : 0x44)) +
             ", " + image_hex(IMAGE_RULES_PICK(registrations_twice, fn_supply_again_statics) + (gcc ? 0x40 : 0x48)) + ", ...)"},
        {"the side object's descriptor read from a pointer variable the code sets", &REGISTRATIONS_LOADED(), &entry::side_object_descriptor,
         "at the call at " + image_hex(IMAGE_RULES_PICK(registrations_loaded, fn_side_object_statics) + (gcc ? 0x44 : 0x48)) + ", a2 holds no one address: a load (lw at " +
             image_hex(IMAGE_RULES_PICK(registrations_loaded, fn_side_object_statics) + (gcc ? 0x14 : 0x24)) + ") from memory that holds no literal of the image"},
        {"the home's two registrations hand two descriptors", &REGISTRATIONS_APART(), &entry::carried_object_home_descriptor,
         "the clauses disagree: " + image_hex(IMAGE_RULES_PICK(registrations_apart, at_desc_carried_object_home)) + " by the first, " +
             image_hex(IMAGE_RULES_PICK(registrations_apart, at_desc_carried_object_home_world)) + " by clause 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(load(*c.blob), 0) << load_eboot_problem();
        game_image_loaded();
        ASSERT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const ImageGlobalRule* g) { return g->index == c.row->index; }));
        for (const ImageGlobalRule* g : rows) {
            const char* why = image_data_reason(g->index);
            if (g->index != c.row->index) {
                EXPECT_EQ(why, nullptr) << g->name << ": " << why;
                continue;
            }
            ASSERT_NE(why, nullptr) << g->name;
            EXPECT_EQ(std::string(why), c.why);
            EXPECT_EQ(guest_global_addresses[g->index], 0u);
        }
    }
}

// The same registrations in an image laid out as a module linked from 0 is, with the image's
// code from relative 0 (the module's first routine at the image base), and from relative 0x100
// (its first 0x100 bytes zero-filled, or the text beginning there): whichever compiler made the
// code, the real start-up finds every row a registration gives at the descriptor it hands.
TEST_P(ImageRules, EveryClassDescriptorIsFoundWithTheCodeLinkedFromTheImagesStart) {
    struct Registration {
        const char* registry;
        u32 id;
        const char* descriptor;
    };
#define REG_A(name, id) {"type_id_register3", id, "desc_" #name},
#define REG_B(name, id) {"type_id_register4", id, "desc_" #name},
    const Registration image[] = {REG_CLASSES_A(REG_A) REG_CLASSES_B(REG_B)
                                  {"type_id_register4", REG_ID_SIDE, "desc_side_object"},
                                  {"type_id_register3", REG_ID_HOME, "desc_carried_object_home"},
                                  {"type_id_register4", REG_ID_HOME, "desc_carried_object_home"}};
#undef REG_A
#undef REG_B
    const std::vector<const ImageGlobalRule*> rows = registration_rows();
    ASSERT_FALSE(rows.empty());
    const struct {
        Compiler by;
        const char* what;
        const Blob* blob;
        const LinkedDescriptor* places;
        size_t place_count;
        bool module_layout;
    } cases[] = {
        {Compiler::clang, "code from relative 0", &REG_ZERO_CLANG, reg_zero_clang_descriptors, std::size(reg_zero_clang_descriptors), true},
        {Compiler::clang, "code from 0x100 of a text from 0", &REG_SHIFTED_CLANG, reg_shifted_clang_descriptors,
         std::size(reg_shifted_clang_descriptors), true},
        {Compiler::clang, "a text from 0x100", &REG_SHIFTED_CLANG, reg_shifted_clang_descriptors, std::size(reg_shifted_clang_descriptors),
         false},
        {Compiler::gcc, "code from relative 0", &REG_ZERO_GCC, reg_zero_gcc_descriptors, std::size(reg_zero_gcc_descriptors), true},
        {Compiler::gcc, "a text from 0x100", &REG_SHIFTED_GCC, reg_shifted_gcc_descriptors, std::size(reg_shifted_gcc_descriptors), false},
    };
    for (const auto& c : cases) {
        if (c.by != GetParam()) continue;
        SCOPED_TRACE(c.what);
        SetUp();
        EbootBuilder b = image_of(*c.blob, true);
        b.module_layout = c.module_layout;
        b.write(dir.file("EBOOT.BIN"));
        ASSERT_EQ(load_eboot(dir.file("EBOOT.BIN").c_str()), 0) << load_eboot_problem();
        game_image_loaded();
        for (const ImageGlobalRule* g : rows) {
            SCOPED_TRACE(g->name);
            u32 at = 0;  // the one descriptor the registrations of its clauses hand
            for (u32 k = 0; k < g->clause_count; ++k) {
                const ImageGlobalClause& cl = g->clauses[k];
                const auto r = std::find_if(std::begin(image), std::end(image),
                                            [&](const Registration& r) { return std::strcmp(r.registry, cl.callee) == 0 && r.id == cl.word; });
                ASSERT_NE(r, std::end(image)) << "the test's image has no call of " << cl.callee << " with " << image_hex(cl.word);
                const auto p = std::find_if(c.places, c.places + c.place_count,
                                            [&](const LinkedDescriptor& d) { return std::strcmp(d.name, r->descriptor) == 0; });
                ASSERT_NE(p, c.places + c.place_count) << r->descriptor;
                at = p->at;
            }
            const char* why = image_data_reason(g->index);
            EXPECT_EQ(why, nullptr) << why;
            EXPECT_EQ(guest_global_addresses[g->index], at);
        }
    }
}

// The start-up's give-way walk on a small graph: two routines with entries read an unknown
// constant through a helper and are kept ours only for globals that have rules. Before an image
// ran the rules neither gives way; after the real start-up found the console's two network
// globals in the image, the routine that uses only those gives way, and the one that also uses a
// global this image's rule could not find stays ours with its reason.
TEST_P(ImageRules, ARoutineKeptOnlyForGlobalsTheStartUpFoundGivesWay) {
    const auto index_of = [](const char* name) {
        for (u32 i = 0; i < image_global_rule_count; ++i)
            if (std::strcmp(image_global_rules[i].name, name) == 0) return image_global_rules[i].index;
        ADD_FAILURE() << "no global rule for " << name;
        return 0u;
    };
    const char* const reasons[] = {"uses net_console_flag, net_console_millis, which our code placed in the state area",
                                   "uses net_console_millis, overlay_switch, which our code placed in the state area", nullptr};
    const u32 keeps[] = {0u, 1u};
    const u32 callers[] = {1u, 2u};
    const u32 addrs[] = {0x08900000u, 0x08900100u};
    const FallbackNode nodes[] = {
        {"shared_reader", FallbackKind::direct, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 2u},
        {"uses_found_globals", FallbackKind::known, 0u, 1u, 0u, 0u, 1u, 0u, 0u, 0u},
        {"uses_an_unfound_global", FallbackKind::known, 1u, 1u, 0u, 1u, 1u, 0u, 0u, 0u},
    };
    const u32 direct[] = {0u};
    const FallbackSource sources[] = {{"k_unknown", false, 0u, 4u, 0u, 1u}};
    const FallbackRuledKeep ruled[] = {{1u, 0u, 2u}, {2u, 2u, 2u}};
    const u32 ruled_globals[] = {index_of("net_console_flag"), index_of("net_console_millis"), index_of("net_console_millis"),
                                 index_of("overlay_switch")};
    const FallbackGraph g{nodes, 3u, addrs, callers, sources, 1u, direct, reasons, keeps, ruled, 2u, ruled_globals};
    const std::vector<u32> entry = {0u, addrs[0], addrs[1]};
    const std::vector<bool> active = {true};
    const auto kept_text = [](const FallbackWalk& w) {
        std::vector<std::string> out;
        for (const auto& [name, why] : w.kept) out.push_back(name + ": " + why);
        return out;
    };

    FallbackWalk before = fallback_walk(g, entry, active);
    EXPECT_TRUE(before.gives.empty());
    EXPECT_EQ(kept_text(before), (std::vector<std::string>{std::string("uses_found_globals: ") + reasons[0],
                                                           std::string("uses_an_unfound_global: ") + reasons[1]}));

    ASSERT_EQ(load(CONSOLE_START()), 0) << load_eboot_problem();
    log_capture_start();
    game_image_loaded();
    ASSERT_TRUE(log_contains("image: global net_console_flag = " + image_hex(IMAGE_RULES_PICK(console_start, at_net_flag_of_image))));
    ASSERT_TRUE(log_contains("image: global overlay_switch unknown:"));
    log_capture_clear();
    FallbackWalk after = fallback_walk(g, entry, active);
    ASSERT_EQ(after.gives.size(), 1u);
    EXPECT_EQ(after.gives[0].name, "uses_found_globals");
    EXPECT_EQ(after.gives[0].addr, addrs[0]);
    EXPECT_EQ(after.gives[0].reason, "reads k_unknown");
    EXPECT_EQ(kept_text(after), (std::vector<std::string>{std::string("uses_an_unfound_global: ") + reasons[1]}));
}

// The UI module's globals as their entries.list rows give them, over a compiled UI start at
// ui_init's entry whose places make the rules refuse: the language's two clauses disagree (the
// loader found by its call keeps one word, the start hands the console another), the two integer
// readouts are handed one word (overlapping places), and the started byte's second clause names a
// routine this image has no code for. The loader's path format, a constant of the image, is found
// all the same. Those globals stay at their state-area places, and a routine
// kept ours for any of them stays ours, in a small graph as in the game's own (the loader, kept
// only for the language); the flag readout and the hook word are found, and a routine kept only
// for those two gives way.
TEST_P(ImageRules, GlobalsWhoseClausesDisagreeOrOverlapStayInTheStateAreaAndTheirRoutinesOurs) {
    const auto index_of = [](const char* name) {
        for (u32 i = 0; i < image_global_rule_count; ++i)
            if (std::strcmp(image_global_rules[i].name, name) == 0) return image_global_rules[i].index;
        ADD_FAILURE() << "no global rule for " << name;
        return 0u;
    };
    const u32 language_place = entry::ui_language.addr(), readout_place = entry::ui_focus_readout.addr(),
              control_place = entry::ui_focus_control_readout.addr(), started_place = entry::ui_initialised.addr();
    ASSERT_EQ(load(UI_START()), 0) << load_eboot_problem();
    image_code_prepare();  // as a run does once the image is in memory
    log_capture_start();
    game_image_loaded();
    const auto hx = [](u32 v) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%08X", v);
        return std::string(b);
    };
    const std::string shown = hx(IMAGE_RULES_PICK(ui_start, at_ui_start_language_shown)), kept_word = hx(IMAGE_RULES_PICK(ui_start, at_ui_start_language_kept)),
                      readout = hx(IMAGE_RULES_PICK(ui_start, at_ui_start_readout));
    const std::string lines[] = {
        "image: entry ui_text_pack_load = " + hx(IMAGE_RULES_PICK(ui_start, fn_ui_text_pack_load)) + " (call ui_init 1)",
        "image: global ui_language unknown: the clauses disagree: " + shown + " by the first, " + kept_word + " by clause 2",
        "image: global ui_focus_control_readout unknown: its place, " + readout + ", overlaps the place found for ui_focus_readout",
        "image: global ui_focus_readout unknown: its place, " + readout + ", overlaps the place found for ui_focus_control_readout",
        "image: global ui_initialised unknown: ui_shutdown cannot be traced: 0x088B45D0 is not in the image's code",
        "image: global ui_focus_flag_readout = " + hx(IMAGE_RULES_PICK(ui_start, at_ui_start_flag_readout)) +
            " (arg ui_init console_add_bool 1 a1; rests on one clause)",
        "image: global ui_init_hook = " + hx(IMAGE_RULES_PICK(ui_start, at_ui_start_hook)) + " (load ui_init -1; rests on one clause)",
    };
    for (const std::string& l : lines) EXPECT_TRUE(log_contains(l)) << l;
    // In the game's graph the loader is kept ours for the language: refused here, it stays.
    EXPECT_EQ(dispatch_lookup(IMAGE_RULES_PICK(ui_start, fn_ui_text_pack_load)), &ui_text_pack_load);
    // The text file's path format is the image's, found where the loader hands it to the
    // formatter, as its sibling's is in the start's call.
    ASSERT_TRUE(guest_constant_given(entry::ui_text_path_format));
    EXPECT_EQ(entry::ui_text_path_format.get(), IMAGE_RULES_PICK(ui_start, at_ui_start_path_format));
    log_capture_clear();
    EXPECT_EQ(entry::ui_language.addr(), language_place);
    EXPECT_EQ(entry::ui_focus_readout.addr(), readout_place);
    EXPECT_EQ(entry::ui_focus_control_readout.addr(), control_place);
    EXPECT_EQ(entry::ui_initialised.addr(), started_place);
    EXPECT_EQ(entry::ui_focus_flag_readout.addr(), IMAGE_RULES_PICK(ui_start, at_ui_start_flag_readout));
    EXPECT_EQ(entry::ui_init_hook.addr(), IMAGE_RULES_PICK(ui_start, at_ui_start_hook));

    const char* const reasons[] = {"uses ui_focus_flag_readout, ui_init_hook, which our code placed in the state area",
                                   "uses ui_language, which our code placed in the state area",
                                   "uses ui_focus_readout, which our code placed in the state area", nullptr};
    const u32 keeps[] = {0u, 1u, 2u};
    const u32 callers[] = {1u, 2u, 3u};
    const u32 addrs[] = {0x08900000u, 0x08900100u, 0x08900200u};
    const FallbackNode nodes[] = {
        {"shared_reader", FallbackKind::direct, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 3u},
        {"uses_found_globals", FallbackKind::known, 0u, 1u, 0u, 0u, 1u, 0u, 0u, 0u},
        {"uses_a_disagreeing_global", FallbackKind::known, 1u, 1u, 0u, 1u, 1u, 0u, 0u, 0u},
        {"uses_an_overlapping_global", FallbackKind::known, 2u, 1u, 0u, 2u, 1u, 0u, 0u, 0u},
    };
    const u32 direct[] = {0u};
    const FallbackSource sources[] = {{"k_unknown", false, 0u, 4u, 0u, 1u}};
    const FallbackRuledKeep ruled[] = {{1u, 0u, 2u}, {2u, 2u, 1u}, {3u, 3u, 1u}};
    const u32 ruled_globals[] = {index_of("ui_focus_flag_readout"), index_of("ui_init_hook"), index_of("ui_language"),
                                 index_of("ui_focus_readout")};
    const FallbackGraph g{nodes, 4u, addrs, callers, sources, 1u, direct, reasons, keeps, ruled, 3u, ruled_globals};
    const FallbackWalk w = fallback_walk(g, {0u, addrs[0], addrs[1], addrs[2]}, {true});
    ASSERT_EQ(w.gives.size(), 1u);
    EXPECT_EQ(w.gives[0].name, "uses_found_globals");
    std::vector<std::string> kept;
    for (const auto& [name, r] : w.kept) kept.push_back(name + ": " + r);
    EXPECT_EQ(kept, (std::vector<std::string>{std::string("uses_a_disagreeing_global: ") + reasons[1],
                                              std::string("uses_an_overlapping_global: ") + reasons[2]}));
}

// The game's rules on the light selection, over a compiled light_select at its entry: the
// real start-up step finds the two routines it hands over (the tree query's callback and the
// sort's comparison) and binds them there. The darkening's first value is ours: what the
// clang-built selection stores on its one arm does not replace it.
TEST_P(ImageRules, TheLightSelectionsHandedRoutinesAreFoundAtStartUpAndItsDarkeningStaysOurs) {
    ASSERT_EQ(load(LIGHT_SELECT()), 0) << load_eboot_problem();
    log_capture_start();
    game_image_loaded();
    EXPECT_TRUE(log_contains("image: entry light_consider_static = " + image_hex(IMAGE_RULES_PICK(light_select, fn_light_consider_static)) +
                             " (arg light_select bbox_tree_query 1 a2)"));
    EXPECT_TRUE(log_contains("image: entry light_candidate_compare = " + image_hex(IMAGE_RULES_PICK(light_select, fn_light_candidate_compare)) +
                             " (arg light_select libc_qsort 1 a3)"));
    EXPECT_EQ(dispatch_lookup(IMAGE_RULES_PICK(light_select, fn_light_consider_static)), &light_consider_static);
    EXPECT_EQ(dispatch_lookup(IMAGE_RULES_PICK(light_select, fn_light_candidate_compare)), &light_candidate_compare);
    EXPECT_NE(LIGHT_DARKENING_START, 1.0f);
    EXPECT_EQ(entry::light_darkening_initial.get(), 1.0f);
    EXPECT_FALSE(log_contains("constant light_darkening_initial"));
    log_capture_clear();
}

// A store made on one arm only, as a row of the game gives it (`store download_done_cb
// download_progress some`), over a compiled download completion at its entry: the start-up
// step writes the finished progress the callback stores when the download succeeded (GCC's
// callback reads it from .sdata, which the line says).
TEST_P(ImageRules, AStoreOnOneArmOfAKnownRoutineIsFoundAtStartUp) {
    ASSERT_EQ(load(DOWNLOAD_DONE()), 0) << load_eboot_problem();
    log_capture_start();
    game_image_loaded();
    EXPECT_EQ(entry::download_progress_done.get(), DOWNLOAD_PROGRESS_DONE);
    const std::string line = "image: constant download_progress_done = 0.9375 (store download_done_cb download_progress some" +
                             std::string(by_compiler("", "; read from .sdata, which no code of the image stores to")) + ")";
    EXPECT_TRUE(log_contains(line)) << testing::PrintToString(log_lines());
    log_capture_clear();
}

// The console view's chain, over a compiled console start, view create and constructor with
// their class table: the start-up step finds the create from the start, the constructor from the
// create, the table's address from the constructor's store, the view's own five operations and
// those it keeps from its base class from the table's words, and then the background name from
// the found draw's call. The view's sizes and times stay ours: what the compiled constructor
// stores and the show compares with do not replace them.
TEST_P(ImageRules, TheConsoleViewsOperationsAreFoundThroughItsClassTableAtStartUp) {
    ASSERT_EQ(load(CONSOLE_VIEW()), 0) << load_eboot_problem();
    log_capture_start();
    game_image_loaded();
    const struct {
        GuestFn fn;
        u32 at;
    } found[] = {
        {&console_view_create, IMAGE_RULES_PICK(console_view, fn_console_view_create)}, {&console_view_ctor, IMAGE_RULES_PICK(console_view, fn_console_view_ctor)},
        {&console_view_reset, IMAGE_RULES_PICK(console_view, fn_console_view_reset)},   {&console_view_update, IMAGE_RULES_PICK(console_view, fn_console_view_update)},
        {&console_view_draw, IMAGE_RULES_PICK(console_view, fn_console_view_draw)},     {&console_view_show, IMAGE_RULES_PICK(console_view, fn_console_view_show)},
        {&console_view_scroll, IMAGE_RULES_PICK(console_view, fn_console_view_scroll)},
        // The operations it keeps from its base class, each at its own slot.
        {&console_view_base_delete, IMAGE_RULES_PICK(console_view, fn_console_view_delete)},
        {&console_view_base_set_float_a, IMAGE_RULES_PICK(console_view, fn_console_view_set_margin)},
        {&console_view_base_get_float_a, IMAGE_RULES_PICK(console_view, fn_console_view_get_margin)},
        {&console_view_base_set_float_b, IMAGE_RULES_PICK(console_view, fn_console_view_set_scale)},
        {&console_view_base_get_float_b, IMAGE_RULES_PICK(console_view, fn_console_view_get_scale)},
        {&console_view_base_set_colour_a, IMAGE_RULES_PICK(console_view, fn_console_view_set_texture)},
        {&console_view_base_set_colour_b, IMAGE_RULES_PICK(console_view, fn_console_view_set_colour)},
        {&console_view_base_set_int, IMAGE_RULES_PICK(console_view, fn_console_view_set_int)},
    };
    for (const auto& f : found) {
        EXPECT_EQ(guest_found_entry(f.fn), f.at);
        EXPECT_EQ(dispatch_lookup(f.at), f.fn);
    }
    char draw_line[96];
    std::snprintf(draw_line, sizeof draw_line, "image: entry console_view_draw = 0x%08X (table console_text_view_image_table 0x10)",
                  IMAGE_RULES_PICK(console_view, fn_console_view_draw));
    EXPECT_TRUE(log_contains(draw_line));
    // The table's address is the constructor's, and its draw slot holds the draw.
    const u32 table = entry::console_text_view_image_table.get();
    EXPECT_EQ(rd32(table + 0x10), IMAGE_RULES_PICK(console_view, fn_console_view_draw));
    std::string name;
    for (u32 a = entry::console_background_name.get(); rd8(a) != 0 && name.size() < 32; ++a) name += (char)rd8(a);
    EXPECT_EQ(name, "console_back");
    // The clang-built constructor stores a margin of 0.5, a text scale of 1.25 and a first hidden
    // cursor time of 0.375; ours are kept, with the open height, the slide's speed, the spacing
    // and the span.
    EXPECT_EQ(entry::console_view_margin.get(), 1.0f);
    EXPECT_EQ(entry::console_view_text_scale.get(), 1.0f);
    EXPECT_EQ(entry::console_view_cursor_start_off.get(), 0.5f);
    EXPECT_FALSE(log_contains("constant console_view_margin"));
    EXPECT_EQ(entry::console_view_open_height.get(), 136.0f);
    EXPECT_EQ(entry::console_view_slide_speed.get(), 680.0f);
    EXPECT_EQ(entry::console_view_bottom_spacing.get(), 4.0f);
    EXPECT_EQ(entry::console_view_texture_span.get(), 1.0f);
    log_capture_clear();
}

// A clang-built transform setter at its entry: the start-up step finds the moving test from the
// setter's calls. The still-rotation limit is ours: the test's one compare with a constant does
// not replace it.
TEST_P(ImageRules, TheMovingTestIsFoundAtStartUpAndItsRotationLimitStaysOurs) {
    ASSERT_EQ(load(NODE_MOVING()), 0) << load_eboot_problem();
    log_capture_start();
    game_image_loaded();
    EXPECT_EQ(guest_found_entry(&transform_node_is_moving), IMAGE_RULES_PICK(node_moving, fn_transform_node_is_moving));
    EXPECT_NE(NODE_STILL_ROTATION_LIMIT, 0.999f);
    EXPECT_EQ(entry::node_still_rotation_limit.get(), 0.999f);
    EXPECT_FALSE(log_contains("constant node_still_rotation_limit")) << testing::PrintToString(log_lines());
    log_capture_clear();
}

// The rule of fx_beam_scale_factor as its entries.list row gives it (the product of what the
// call to param_get_float returns), over a compiled fx_beam_ctor at the routine's entry: the
// start-up step writes the factor and the game reads it.
TEST_P(ImageRules, ACallResultsFactorIsFoundAtStartUp) {
    ASSERT_EQ(load(FX_BEAM()), 0) << load_eboot_problem();
    log_capture_start();
    game_image_loaded();
    EXPECT_EQ(entry::fx_beam_scale_factor.get(), FX_BEAM_SCALE_FACTOR);
    EXPECT_TRUE(log_contains("image: constant fx_beam_scale_factor = 0.0175000001 (operand fx_beam_ctor mul.s param_get_float 1; "
                             "read from .sdata, which no code of the image stores to)"));
    log_capture_clear();
}

// The rules of the camera's degree-to-radian factor and its blend unit as their entries.list rows
// give them, over clang-built routines of the shape of the property read and the follow step (at
// stand-in entries: the image's own are found by the entry rules that read camera_init and
// camera_update): the four products of an unsigned whole-degree count, whose conversion doubles a
// halved count on one way, agree on the factor; of the step's many divisions, products and clamps
// only the unit's division by the full speed reads that field.
TEST_P(ImageRules, TheCameraFactorAndUnitAreFoundInRoutinesOfTheirShape) {
    ASSERT_EQ(load(CAMERA_FOLLOW()), 0) << load_eboot_problem();
    const struct {
        const char* row;
        u32 at;
        float expect;
    } cases[] = {
        {"camera_degrees_to_radians", IMAGE_RULES_PICK(camera_follow, fn_camera_property_read), CAM_DEGREES_TO_RADIANS},
        {"camera_one", IMAGE_RULES_PICK(camera_follow, fn_camera_update_third_person), CAM_ONE},
    };
    const ImageConstantRule* end = image_constant_rules + image_constant_rule_count;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const ImageConstantRule* r =
            std::find_if(image_constant_rules, end, [&](const ImageConstantRule& x) { return std::strcmp(x.name, c.row) == 0; });
        ASSERT_NE(r, end) << "the row has a rule";
        ImageConstantRule at_stand_in = *r;
        at_stand_in.function_addr = c.at;
        u32 value = 0;
        std::string why;
        EXPECT_TRUE(image_rule_find(at_stand_in, &value, &why)) << why;
        EXPECT_EQ(value, word_of(c.expect)) << f32_of(value);
    }
}

// The class-table slots of the game objects' level-start notification, the shared-root objects'
// own one and the sending of the replicated state, by the rules of their entries.list rows, over
// clang-built routines of the shape of the two level-start walks and the session transition (at
// stand-in entries): each is the slot of the routine's first call through an object's table,
// wherever the walk's other loads and calls lie.
TEST_P(ImageRules, TheObjectTablesSlotsAreFoundWhereTheManagerCallsThem) {
    ASSERT_EQ(load(LEVEL_START()), 0) << load_eboot_problem();
    const struct {
        const char* row;
        u32 at, expect;
    } cases[] = {
        {"game_object_level_start_slot", IMAGE_RULES_PICK(level_start, fn_objmgr_level_start_game_objects), 4u * LVL_GAME_START_SLOT},
        {"shared_object_level_start_slot", IMAGE_RULES_PICK(level_start, fn_objmgr_level_start_shared_objects), 4u * LVL_SHARED_START_SLOT},
        {"game_object_replicate_slot", IMAGE_RULES_PICK(level_start, fn_net_session_transition), 4u * LVL_REPLICATE_SLOT},
    };
    const ImageConstantRule* end = image_constant_rules + image_constant_rule_count;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const ImageConstantRule* r =
            std::find_if(image_constant_rules, end, [&](const ImageConstantRule& x) { return std::strcmp(x.name, c.row) == 0; });
        ASSERT_NE(r, end) << "the row has a rule";
        ImageConstantRule at_stand_in = *r;
        at_stand_in.function_addr = c.at;
        u32 value = 0;
        std::string why;
        EXPECT_TRUE(image_rule_find(at_stand_in, &value, &why)) << why;
        EXPECT_EQ(value, c.expect);
    }
}

// `word` rules: the code hands a variable's address to a call, and the constant is what the
// image's file stores there. A place the loader only zero-filled, or none the image has, is
// refused rather than read as 0; without `word` the same rule finds the address itself.
TEST_P(ImageRules, WordsStoredWhereTheCodePointsAreFoundOrRefused) {
    ASSERT_EQ(load(ROWS()), 0) << load_eboot_problem();
    struct Case {
        i16 nth;
        bool word;
        ImageValueType type;
        bool found;
        u32 value;
        const char* why;
    };
    const Case cases[] = {
        {1, true, ImageValueType::f32_, true, word_of(TUNE_RATE), ""},
        {2, true, ImageValueType::f32_, true, word_of(TUNE_LIMIT), ""},
        {2, true, ImageValueType::u16_, true, word_of(TUNE_LIMIT) & 0xFFFFu, ""},
        {2, false, ImageValueType::u32_, true, IMAGE_RULES_PICK(rows, at_tune_limit), ""},
        {3, true, ImageValueType::f32_, false, 0, "the address found, 0x08C2F000, is no 4-byte place the image's file fills"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "call " << c.nth << (c.word ? " word" : ""));
        ImageConstantRule r = rule(ImageRuleKind::arg, "rows_tunables", IMAGE_RULES_PICK(rows, fn_rows_tunables), 5, 0, c.type);
        r.callee = "console_float", r.callee_addr = 0x08A0AB00u, r.nth = c.nth, r.word = c.word;
        u32 value = 0;
        std::string why;
        EXPECT_EQ(image_rule_find(r, &value, &why), c.found) << why;
        if (c.found) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(why, c.why);
        }
    }
}

// The vehicle tuning's seven console floats as their entries.list rows give them, over a
// clang-built registration at its entry: the start-up step gives each the image's start value.
TEST_P(ImageRules, TunablesStartWithTheImagesValuesAtStartUp) {
    ASSERT_EQ(load(TUNABLES()), 0) << load_eboot_problem();
    log_capture_start();
    game_image_loaded();
    EXPECT_EQ(entry::sway_tune_phase_time.get(), TUNE_PHASE_TIME);
    EXPECT_EQ(entry::sway_tune_phase_speed.get(), TUNE_PHASE_SPEED);
    EXPECT_EQ(entry::sway_tune_amp_time.get(), TUNE_AMP_TIME);
    EXPECT_EQ(entry::sway_tune_amp_speed.get(), TUNE_AMP_SPEED);
    EXPECT_EQ(entry::sway_tune_amp_bound.get(), TUNE_AMP_BOUND);
    EXPECT_EQ(entry::sway_tune_extra.get(), TUNE_EXTRA);
    EXPECT_EQ(entry::launch_tune_value.get(), TUNE_LAUNCH);
    EXPECT_TRUE(log_contains("image: constant launch_tune_value = 40 (arg vehicle_tunables_register console_add_float 7 a1 word)"));
    log_capture_clear();
}

// The type checks: a float that is not finite, an address outside the image.
TEST_P(ImageRules, TypeChecksRefuseWhatDoesNotFit) {
    ASSERT_EQ(load(CASES()), 0) << load_eboot_problem();
    ImageConstantRule count = rule(ImageRuleKind::arg, "rules_args", IMAGE_RULES_PICK(cases, fn_rules_args), 5, 0, ImageValueType::u32_);
    count.callee = "rules_helper", count.callee_addr = 0x08A01000u, count.nth = 1;
    count.address = true;  // 7 is no address of the image
    u32 value = 0;
    std::string why;
    EXPECT_FALSE(image_rule_find(count, &value, &why));
    EXPECT_EQ(why, "the value found, 0x00000007, is no address inside the image");
    count.address = false;
    count.type = ImageValueType::u8_;
    EXPECT_TRUE(image_rule_find(count, &value, &why)) << why;
    EXPECT_EQ(value, 7u);
}

// Where the rules found nothing, reading the constant stops with the rule's reason and why the
// image's own code does not stand in for its reader; an image the loader refused runs no rule,
// and the constants keep their marks with the plain message.
TEST_P(ImageRules, UnfoundConstantsStopWithTheReasonAndARefusedImageRunsNoRule) {
    fatal_throw_install();
    ASSERT_EQ(load(CASES()), 0) << load_eboot_problem();  // no camera_init in this image
    game_image_loaded();
    EXPECT_EQ(fatal_message_of([] { (void)entry::camera_unit_zoom.get(); }),
              "constant: camera_unit_zoom is read, but its value in the game image is not known yet (camera_init cannot be "
              "traced: 0x089D60A8 is not in the image's code; camera_init stays ours: no code of the image at 0x089D60A8)");
    EXPECT_EQ(fatal_message_of([] { (void)entry::camera_speed_factor_min.get(); }),
              "constant: camera_speed_factor_min is read, but its value in the game image is not known yet (no rule can find "
              "it: the lower bound of a clamp of a computed step (twice the frame delta), in one arm only (while time runs)"
              "; camera_update stays ours: computed calls in camera_anchor_point, camera_sweep, camera_update_third_person, "
              "yaw_held are not resolved; no code of the image at 0x089D67E8)");

    SetUp();
    fatal_throw_install();
    ASSERT_EQ(load(CAMERA(), 4u), -4);  // another build's entry: refused
    game_image_loaded();
    EXPECT_EQ(fatal_message_of([] { (void)entry::camera_unit_zoom.get(); }),
              "constant: camera_unit_zoom is read, but its value in the game image is not known yet");
    ImageConstantRule r = rule(ImageRuleKind::store, "camera_init", IMAGE_RULES_PICK(camera, fn_camera_init), 4, 104);
    u32 value = 0;
    std::string why;
    EXPECT_FALSE(image_rule_find(r, &value, &why));
    EXPECT_EQ(why, "no image was accepted");
}
// A rule that ends in a value of ours: on an image whose code the rule cannot read, the start-up
// leaves our value in place of the mark, the report's line says it is ours and why, and reading
// the constant goes on.
TEST_P(ImageRules, ARuleWithAValueOfOursLeavesOursWhereItFindsNothing) {
    fatal_throw_install();
    ASSERT_EQ(load(CASES()), 0) << load_eboot_problem();  // no effect_def_copy in this image
    log_capture_start();
    game_image_loaded();
    EXPECT_EQ(fatal_message_of([] { (void)entry::fx_effect_curve_default.get(); }), "");
    EXPECT_EQ(entry::fx_effect_curve_default.get(), 1.0f);
    EXPECT_TRUE(log_contains("image: constant fx_effect_curve_default = 1 (ours; the rule found nothing: effect_def_copy "));
    EXPECT_EQ(image_constant_reason("fx_effect_curve_default"), nullptr);
    // The report alone says the same and writes nothing.
    const std::string text = image_locate(false).text();
    EXPECT_NE(text.find("constant fx_effect_curve_default = 1 (ours; the rule found nothing: "), std::string::npos);
}

// ondrel -image-report FOLDER on a synthetic image that holds the clang-built camera_init: a line
// per constant, the summary, status 0, nothing written; a refused image or folder gives its one
// sentence on stderr and status 1.
TEST(ImageReport, PrintsEveryConstantAndTheSummary) {
    TempDir d;
    image_of(CAMERA(), true).write(d.file("PSP_GAME/SYSDIR/EBOOT.BIN"));
    const ChildResult r = run_child({ondrel_binary_path, "--image-report", d.path}, {"SDL_VIDEODRIVER=dummy"}, 60);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stderr_text, "");
    std::vector<std::string> lines;
    for (std::size_t from = 0, nl; from < r.stdout_text.size(); from = nl + 1) {
        nl = r.stdout_text.find('\n', from);
        lines.push_back(r.stdout_text.substr(from, nl - from));
    }
    // One line per entry rule, then per global rule and per row of the image's data, before the
    // constants' lines, their summaries, then the routines that run from the image's own code: one
    // here (camera_init's constants are all found, but not what its property read uses: the
    // degree-to-radian factor, whose rule reads the property read's code, which this image does
    // not hold, and the image's id table; no other entry holds code).
    const u32 data_rows = image_global_rule_count - image_data_first;
    ASSERT_GT(data_rows, 0u);
    // camera_init gives way, for what its property read uses (no rule finds it here).
    ASSERT_EQ(lines.size(), guest_entry_rule_count + 1u + image_global_rule_count + 2u + guest_unknown_constant_count + 1u + 2u);
    EXPECT_EQ(lines.front().rfind("entry ", 0), 0u) << lines.front();
    EXPECT_EQ(lines[lines.size() - 6], "image: 0 of " + std::to_string(guest_entry_rule_count) + " entries found");
    EXPECT_EQ(lines[lines.size() - 5], "image: 0 of " + std::to_string(image_data_first) + " globals found");
    EXPECT_EQ(lines[lines.size() - 4], "image: 0 of " + std::to_string(data_rows) + " rows of the image's data found");
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "data cutscene_path_prefix_a unknown: no rule can find it: its reader `string_pool_fix_paths` has no entry of "
                          "the image known") != lines.end());
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "global net_console_flag unknown: console_init cannot be traced: 0x088CC298 is not in the image's code") !=
                lines.end());
    EXPECT_EQ(lines[lines.size() - 3], "image: 6 of " + std::to_string(guest_unknown_constant_count) + " constants found");
    EXPECT_EQ(lines[lines.size() - 2].rfind("from-image camera_init = ", 0), 0u) << lines[lines.size() - 2];
    EXPECT_NE(lines[lines.size() - 2].find("(reads camera_degrees_to_radians)"), std::string::npos) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "image: 1 routines run from the image's own code");
    // -help describes these lines in the order they come.
    const ChildResult help = run_child({ondrel_binary_path, "-help"}, {"SDL_VIDEODRIVER=dummy"}, 60);
    std::string text = help.stdout_text;  // its lines joined
    for (std::size_t at; (at = text.find("\n ")) != std::string::npos;) {
        const std::size_t words = text.find_first_not_of(' ', at + 1);
        text.replace(at, words - at, " ");
    }
    std::size_t last = 0;
    for (const char* part : {"for each routine whose address", "for each variable of the game",
                             "for each text, table or record of the image's own data", "for each constant of the game",
                             "'image: F of T entries found'", "'image: F of T globals found'",
                             "'image: F of T rows of the image's data found'", "'image: F of T constants found'", "'from-image NAME",
                             "'image: N routines run from the image's own code'"}) {
        const std::size_t at = text.find(part);
        ASSERT_NE(at, std::string::npos) << part << "\n" << text;
        EXPECT_GT(at, last) << part << " comes earlier in -help than in the report\n" << text;
        last = at;
    }
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("constant camera_unit_zoom = 1 (store camera_init a0+104)"));
    EXPECT_TRUE(has("constant camera_default_distance = 3.5 (store camera_init a0+128)"));
    EXPECT_TRUE(has("constant camera_default_full_speed = 12.25 (store camera_init a0+124)"));
    EXPECT_TRUE(has("constant camera_default_fade_start = 0.699999988 (store camera_init a0+132)"));
    EXPECT_TRUE(has("constant camera_default_fade_end = 1.29999995 (store camera_init a0+136)"));
    EXPECT_TRUE(has("constant camera_default_rate_in = 0.100000001 (store camera_init a0+140)"));
    EXPECT_TRUE(has("constant camera_speed_factor_min unknown: no rule can find it: the lower bound of a clamp of a computed "
                    "step (twice the frame delta), in one arm only (while time runs)"));
    EXPECT_TRUE(has("constant event_range0_start unknown: no rule can find it: the image's, as the level files' event tables "
                    "are indexed from it; an integer bound compared with the id argument, and the operand forms read float "
                    "operations only"));
    EXPECT_TRUE(has("constant engage_cone_cos unknown: engage_target_ctor cannot be traced: 0x089ACC10 is not in the image's "
                    "code"));
    // Nothing but the image is in the folder afterwards.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(d.path))
        left.push_back(std::filesystem::relative(e.path(), d.path).generic_string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"PSP_GAME", "PSP_GAME/SYSDIR", "PSP_GAME/SYSDIR/EBOOT.BIN"}));

    TempDir bad;
    image_of(CAMERA(), true, 4u).write(bad.file("PSP_GAME/SYSDIR/EBOOT.BIN"));
    TempDir none;
    struct Case {
        std::string folder, err_start;
    } cases[] = {
        {bad.path, "ondrel: " + bad.path + "/PSP_GAME/SYSDIR/EBOOT.BIN is a different build of the game: its entry address"},
        {none.path, "ondrel: The folder " + none.path + "/ holds no PSP_GAME/SYSDIR/EBOOT.BIN"},
    };
    for (const Case& c : cases) {
        const ChildResult f = run_child({ondrel_binary_path, "-image-report", c.folder}, {"SDL_VIDEODRIVER=dummy"}, 60);
        ASSERT_FALSE(f.timed_out);
        EXPECT_EQ(f.exit_code, 1);
        EXPECT_EQ(f.stdout_text, "");
        EXPECT_EQ(f.stderr_text.substr(0, c.err_start.size()), c.err_start) << f.stderr_text;
        EXPECT_EQ(std::count(f.stderr_text.begin(), f.stderr_text.end(), '\n'), 1) << f.stderr_text;
    }
    const ChildResult u = run_child({ondrel_binary_path, "--image-report"}, {"SDL_VIDEODRIVER=dummy"}, 60);
    EXPECT_EQ(u.exit_code, 2);
    EXPECT_EQ(u.stderr_text.substr(0, 48), "ondrel: '--image-report' needs the game folder a");
}
INSTANTIATE_TEST_SUITE_P(Compilers, ImageRules, ::testing::Values(Compiler::clang, Compiler::gcc),
                         [](const ::testing::TestParamInfo<Compiler>& i) { return i.param == Compiler::gcc ? "Gcc" : "Clang"; });
}  // namespace
}  // namespace toolkit_image_rules_test
#undef IMAGE_RULES_PICK
#undef IMAGE_RULES_BLOB
#undef LVL_GAME_START_SLOT
#undef LVL_SHARED_START_SLOT
#undef LVL_REPLICATE_SLOT
#undef LVL_WHILE_DISABLED_SLOT
#undef LVL_WANTS_SYNC_SLOT
