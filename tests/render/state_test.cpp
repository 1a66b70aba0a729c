// The render-state block's setters and default sequence, and the device's cached GE states:
// what each call writes, every case label of the draw-mode and render-mode tables included.
#include "game/math/entries.h"
#include "tests/render/render_fixture.h"
#include "tests/support/image_table.h"

namespace render_state_test {
namespace {

using namespace render_test;

namespace {
// Guest address where the tests open a display list before a call and read back what the call
// wrote.
constexpr u32 LIST = 0x09000000u;
constexpr u32 B = entry::render_state_block;

// The decoded form matches what written() gives back, so expected and written words compare
// directly.
GeWord on(u32 s) { return ge_decode(enable_word(s)); }
GeWord off(u32 s) { return ge_decode(disable_word(s)); }
// The word expected straight after a blend enable, even when blending was on already.
const GeWord BLEND_ALPHA = gw(0xDB, 0xFF0406);

struct Step {
    const char* what;
    // A plain function pointer, so a step's lambda can't capture the test's locals; it works
    // through the context, guest memory and constants.
    void (*call)(CpuContext&);
    // The full expected output in order; an empty list means the call must write nothing.
    std::vector<GeWord> words;
};

// A template because the draw-mode and render-mode tables have separate label enums. The result is
// the guest address that goes into a table entry or is called directly.
template <typename L>
u32 label(L l) {
    return static_cast<u32>(l);
}
}  // namespace

class StateTest : public RenderFixture {
protected:
    // Steps share one guest state: the list is reopened between them but caches and block fields
    // are kept, so a step may depend on what the one before it left. Reordering or inserting steps
    // can change the expected words.
    void run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            open_list(LIST);
            s.call(ctx);
            // An EXPECT rather than an ASSERT, so the steps after a mismatch still run and show
            // their own results.
            EXPECT_EQ(written(LIST), s.words);
        }
    }
};

// These setters don't compare with the stored value first, so a repeated call repeats its words.
// The checks after the run look at what the last call of each setter left in the block.
TEST_F(StateTest, BlockSettersStoreAndWriteEveryTime) {
    run({
        {"plain fields", [](CpuContext& c) {
             // The flag takes the low byte of its argument: 0x102 is stored as 2.
             gcall<entry::gfx_set_plain_flag_1>(c, B, 0x102u);
             gcall<entry::gfx_set_plain_flag_2>(c, B, 3u);
             // This field is a full signed word, so 0xFFFFFFFE reads back as -2 instead of being
             // cut to a byte.
             gcall<entry::gfx_set_plain_value_3>(c, B, 0xFFFFFFFEu);
             gcall<entry::gfx_set_plain_flag_4>(c, B, 4u);
             gcall<entry::gfx_state_noop>(c, B, 9u);
         }, {}},
        {"depth test", [](CpuContext& c) {
             gcall<entry::gfx_set_depth_test>(c, B, 1u);
             // 0x100 has a zero low byte and so switches the test off, although the whole word
             // isn't zero.
             gcall<entry::gfx_set_depth_test>(c, B, 0x100u);
         }, {on(ge_state::DEPTH_TEST), off(ge_state::DEPTH_TEST)}},
        {"depth functions", [](CpuContext& c) {
             // Modes 0, 1 and 2 give the codes 5, 1 and 2. Modes 3 and 0xFFFFFFFF write no word,
             // but the mode is still stored, as the -1 checked after the run shows.
             for (u32 m : {0u, 1u, 2u, 3u, 0xFFFFFFFFu}) gcall<entry::gfx_set_depth_func_mode>(c, B, m);
         }, {gw(0xDE, 5), gw(0xDE, 1), gw(0xDE, 2)}},
        {"depth test on, depth-write flag set", [](CpuContext& c) {
             set(B, rsb::depth_write, u8{0});
             // This call takes no block argument yet sets the depth-write flag in B. It writes no
             // 0xE7 word for that flag, just the depth test enable.
             gcall<entry::gfx_depth_test_enable>(c);
             EXPECT_EQ(get(B, rsb::depth_write), 1u);
         }, {on(ge_state::DEPTH_TEST)}},
        {"depth writes", [](CpuContext& c) {
             // The argument of 0xE7 is inverted: writes on sends 0, and writes off (0x100, low
             // byte 0) sends 1.
             gcall<entry::gfx_set_depth_write>(c, B, 1u);
             gcall<entry::gfx_set_depth_write>(c, B, 0x100u);
         }, {gw(0xE7, 0), gw(0xE7, 1)}},
        {"blend, twice, then off", [](CpuContext& c) {
             // The second call repeats both the enable and the word after it, as nothing is cached
             // here; switching off takes the disable word alone.
             gcall<entry::gfx_set_blend>(c, B, 1u);
             gcall<entry::gfx_set_blend>(c, B, 1u);
             gcall<entry::gfx_set_blend>(c, B, 0u);
         }, {on(ge_state::BLEND), BLEND_ALPHA, on(ge_state::BLEND), BLEND_ALPHA, off(ge_state::BLEND)}},
        {"alpha test", [](CpuContext& c) {
             gcall<entry::gfx_set_alpha_test>(c, B, 0x201u);
             gcall<entry::gfx_set_alpha_test>(c, B, 0u);
         }, {on(ge_state::ALPHA_TEST), off(ge_state::ALPHA_TEST)}},
        {"culling", [](CpuContext& c) {
             // The mirror setting swaps the winding: with 0, modes 1 and 2 send 1 and 0; with 1,
             // they send 0 and 1. Modes 0 and 3 switch culling off.
             entry::screen_mirror.set(0);
             for (u32 m : {1u, 2u}) gcall<entry::gfx_set_cull_mode>(c, B, m);
             entry::screen_mirror.set(1);
             for (u32 m : {1u, 2u, 0u, 3u}) gcall<entry::gfx_set_cull_mode>(c, B, m);
         }, {on(ge_state::CULL_FACE), gw(0x9B, 1), on(ge_state::CULL_FACE), gw(0x9B, 0), on(ge_state::CULL_FACE),
             gw(0x9B, 0), on(ge_state::CULL_FACE), gw(0x9B, 1), off(ge_state::CULL_FACE), off(ge_state::CULL_FACE)}},
    });
    EXPECT_EQ(get(B, rsb::plain_flag_1), 2u);
    EXPECT_EQ(get(B, rsb::plain_flag_2), 3u);
    EXPECT_EQ(get(B, rsb::plain_value_3), -2);
    EXPECT_EQ(get(B, rsb::plain_flag_4), 4u);
    EXPECT_EQ(get(B, rsb::depth_test), 0u);
    // The last mode of the loop, stored even though it matched no depth function.
    EXPECT_EQ(get(B, rsb::depth_func_mode), -1);
    // The enable step had set this to 1; the later write of 0x100 leaves its low byte, 0.
    EXPECT_EQ(get(B, rsb::depth_write), 0u);
    EXPECT_EQ(get(B, rsb::alpha_test), 0u);
    // Mode 3 is kept as given, although its effect on the GE was the same as mode 0's.
    EXPECT_EQ(get(B, rsb::cull_mode), 3);
}

TEST_F(StateTest, DrawModeRunsEachCaseOfTheImageTable) {
    using L = gfx_set_draw_mode_label;
    // Modes 0..7 reach the eight case labels in order; 8..12 repeat the first five.
    const u32 cases[8] = {label(L::at_0894CD7C), label(L::at_0894CD8C), label(L::at_0894CD90), label(L::at_0894CDA8),
                          label(L::at_0894CDE8), label(L::at_0894CE14), label(L::at_0894CE4C), label(L::at_0894CE64)};
    // Entries are four bytes apart. With m % 8, mode 8 gets mode 0's label and mode 12 gets mode
    // 4's.
    for (u32 m = 0; m < rsb::DRAW_MODES; ++m) image_table_put(entry::draw_mode_cases + 4 * m, {cases[m % 8]});
    struct Case {
        u32 mode;
        // A mode that needs blending enables it just when the block says it is off, so the same
        // mode has two expected outputs.
        std::vector<GeWord> blend_off, blend_on;  // words from a block with blending off / on
    };
    const std::vector<GeWord> enable{on(ge_state::BLEND), BLEND_ALPHA};
    // Takes its first list by value, so the shared enable list stays unchanged between rows.
    auto with = [&](std::vector<GeWord> a, std::vector<GeWord> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Mode 0 writes only when there is blending to switch off. Modes 3, 4, 5 and 7 send their
    // 0xDF, 0xE0 and 0xE1 words in both columns, while mode 6 needs nothing beyond the enable
    // pair. Row 12 must equal row 4, and 13 and 0xFFFFFFFF lie outside the table.
    const Case table[] = {
        {0, {}, {off(ge_state::BLEND)}},
        {1, {}, {}},
        {2, {}, {}},
        {3, with(enable, {gw(0xDF, 0x32), gw(0xE0, 0), gw(0xE1, 0)}), {gw(0xDF, 0x32), gw(0xE0, 0), gw(0xE1, 0)}},
        {4, with(enable, {gw(0xDF, 0), gw(0xE0, 0), gw(0xE1, 0)}), {gw(0xDF, 0), gw(0xE0, 0), gw(0xE1, 0)}},
        {5, with(enable, {gw(0xDF, 0xA2), gw(0xE0, 0), gw(0xE1, 0xFFFFFF)}), {gw(0xDF, 0xA2), gw(0xE0, 0), gw(0xE1, 0xFFFFFF)}},
        {6, enable, {}},
        {7, with(enable, {gw(0xDF, 0x300), gw(0xE0, 0), gw(0xE1, 0)}), {gw(0xDF, 0x300), gw(0xE0, 0), gw(0xE1, 0)}},
        {12, with(enable, {gw(0xDF, 0), gw(0xE0, 0), gw(0xE1, 0)}), {gw(0xDF, 0), gw(0xE0, 0), gw(0xE1, 0)}},
        {13, {}, {}},
        {0xFFFFFFFFu, {}, {}},
    };
    for (const Case& k : table) {
        for (u8 blend : {0, 1}) {
            // The casts make the trace readable: 0xFFFFFFFF shows as -1, and a u8 would otherwise
            // print as a character.
            SCOPED_TRACE(testing::Message() << "mode " << (i32)k.mode << " blend " << (int)blend);
            set(B, rsb::blend, blend);
            open_list(LIST);
            gcall<entry::gfx_set_draw_mode>(ctx, B, k.mode);
            EXPECT_EQ(written(LIST), blend ? k.blend_on : k.blend_off);
            // The mode is stored in every row, also for modes outside the table that write
            // nothing.
            EXPECT_EQ(get(B, rsb::draw_mode), (i32)k.mode);
        }
    }
    // A case label entered from outside the table is fatal and writes nothing: which register
    // holds the block there is not known.
    open_list(LIST);
    set(B, rsb::draw_mode, 9);
    // The stored mode was set to 9 beforehand, so the checks below can tell that the mode 3 passed
    // here was never stored.
    EXPECT_THROW(call_at(label(L::at_0894CDA8), {B, 3u}), FatalError);
    EXPECT_TRUE(written(LIST).empty());
    EXPECT_EQ(get(B, rsb::draw_mode), 9);
}

TEST_F(StateTest, DefaultSequenceResetsTheWholeBlock) {
    // Just the first entry is filled, the label that mode 0 reaches. It switches blending off, and
    // the block starts with blending on so that this shows as a word.
    image_table_put(entry::draw_mode_cases, {label(gfx_set_draw_mode_label::at_0894CD7C)});
    set(B, rsb::blend, 1);
    set(B, rsb::alpha_tag, 3);
    // A handle other than -1, so that the reset to no texture is visible afterwards.
    entry::current_texture.set(6);
    open_list(LIST);
    gcall<entry::gfx_render_state_defaults>(ctx, B);
    // Each of the four texture stages is set to no texture first: texturing goes off each time.
    EXPECT_EQ(written(LIST), (std::vector<GeWord>{off(ge_state::TEXTURE_2D), off(ge_state::TEXTURE_2D),
                                                  off(ge_state::TEXTURE_2D), off(ge_state::TEXTURE_2D),
                                                  on(ge_state::DEPTH_TEST), gw(0xDE, 5), gw(0xE7, 0), off(ge_state::BLEND),
                                                  on(ge_state::ALPHA_TEST), off(ge_state::CULL_FACE)}));
    EXPECT_EQ(entry::current_texture.get(), -1);
    EXPECT_EQ(get(B, rsb::plain_flag_2), 1u);
    EXPECT_EQ(get(B, rsb::blend), 0u);
    EXPECT_EQ(get(B, rsb::alpha_tag), rsb::ALPHA_TAG_DEFAULT);
}

// ---- Cached states -------------------------------------------------------------------------------
TEST_F(StateTest, CachedSettersWriteOnlyOnChange) {
    // The caches decide whether a word goes out, so they need known starting values before the
    // first step.
    entry::lighting_cache.set(0);
    entry::fragment_double_cache.set(0);
    // A count of 1 means light 0 is taken as on: going to three enables just LIGHT0 + 1 and LIGHT0
    // + 2, and going down to none then switches off three lights with five words each.
    entry::light_count_cache.set(1);
    for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);
    run({
        {"lighting off while off (low byte)", [](CpuContext& c) { gcall<entry::gfx_set_lighting>(c, 0x100u); }, {}},
        {"lighting on twice", [](CpuContext& c) {
             // Two calls, one expected word: the second finds the cache already at 1.
             gcall<entry::gfx_set_lighting>(c, 1u);
             gcall<entry::gfx_set_lighting>(c, 1u);
         }, {on(ge_state::LIGHTING)}},
        {"lighting off", [](CpuContext& c) { gcall<entry::gfx_set_lighting>(c, 0u); }, {off(ge_state::LIGHTING)}},
        {"doubling on twice shows in the texture function", [](CpuContext& c) {
             // The setter writes no word itself; doubling appears as bit 16 of the next texture
             // function word, 0x10100 against 0x100. The second call's 0x201 counts as 1.
             gcall<entry::gfx_set_fragment_double>(c, 1u);
             gcall<entry::gfx_set_fragment_double>(c, 0x201u);
             gcall<entry::gelib_tex_func>(c, 0u, 1u);
         }, {gw(0xC9, 0x10100)}},
        {"doubling off", [](CpuContext& c) {
             gcall<entry::gfx_set_fragment_double>(c, 0u);
             gcall<entry::gelib_tex_func>(c, 0u, 1u);
         }, {gw(0xC9, 0x100)}},
        {"one to three lights", [](CpuContext& c) { gcall<entry::gfx_set_light_count>(c, 3u); },
         {on(ge_state::LIGHT0 + 1), on(ge_state::LIGHT0 + 2)}},
        {"three again", [](CpuContext& c) { gcall<entry::gfx_set_light_count>(c, 3u); }, {}},
        {"down to none", [](CpuContext& c) { gcall<entry::gfx_set_light_count>(c, 0u); },
         {off(ge_state::LIGHT0), gw(0x5F, 2), gw(0x63), gw(0x64), gw(0x65),
          off(ge_state::LIGHT0 + 1), gw(0x60, 2), gw(0x66), gw(0x67), gw(0x68),
          off(ge_state::LIGHT0 + 2), gw(0x61, 2), gw(0x69), gw(0x6A), gw(0x6B)}},
    });
    EXPECT_EQ(entry::lighting_cache.get(), 0u);
    EXPECT_EQ(entry::fragment_double_cache.get(), 0u);
    EXPECT_EQ(entry::light_count_cache.get(), 0u);
}

// A count far past the GE's lights ends at once: only the state words the tables have are
// written (as the unbounded walk would), and the cache takes the count.
TEST_F(StateTest, HugeLightCountEndsAtTheLastGeState) {
    // Lights 0 to 3 count as on already, so the walk starts at state LIGHT0 + 4.
    entry::light_count_cache.set(4);
    open_list(0x09000000u);
    gcall<entry::gfx_set_light_count>(ctx, 0xFFFFFFFFu);
    std::vector<GeWord> want;
    // The walk goes past the lights into the other GE states. The two left out here must produce
    // no word, and the loop must stop at COUNT instead of running on towards 0xFFFFFFFF.
    for (u32 s = ge_state::LIGHT0 + 4; s < ge_state::COUNT; ++s)
        if (s != ge_state::SCISSOR_TEST && s != ge_state::FRAGMENT_2X) want.push_back(ge_decode(enable_word(s)));
    EXPECT_EQ(written(0x09000000u), want);
    EXPECT_EQ(entry::light_count_cache.get(), 0xFFFFFFFFu);
    open_list(0x09000000u);
    // Going back down to 4 gives as many words as the way up, so one for each state, not the five
    // a light took in the step down to none. Just the number of words is compared.
    gcall<entry::gfx_set_light_count>(ctx, 4u);
    EXPECT_EQ(written(0x09000000u).size(), want.size());
}

TEST_F(StateTest, RenderModeRunsEachCaseOfTheImageTable) {
    using L = gfx_set_render_mode_label;
    // Entries 0 and 5 hold the same label, which is why modes 0 and 5 expect equal words.
    const u32 cases[RENDER_MODES] = {label(L::at_089439D0), label(L::at_08943A34), label(L::at_08943A58),
                                     label(L::at_08943A84), label(L::at_08943A08), label(L::at_089439D0)};
    for (u32 m = 0; m < RENDER_MODES; ++m) image_table_put(entry::render_mode_cases + 4 * m, {cases[m]});
    // Starting at 1 makes the first ambient mode, mode 2, send the 0x53 word that turns this state
    // off.
    entry::color_material_cache.set(1);
    const std::vector<GeWord> white12{gw(0x56, 0xFFFFFF), gw(0x57, 0xFFFFFF)};
    // The colour is split over two words: 0x80102030 gives 0x102030 in 0x55 and 0x80 in 0x58. The
    // 0x53 word is expected just when the previous mode left that state on: modes 2 and 3 need it,
    // while mode 0 follows mode 3 and doesn't.
    auto ambient = [&](u32 c, bool material_off) {
        std::vector<GeWord> w;
        if (material_off) w.push_back(gw(0x53, 0));
        w.push_back(gw(0x55, c & 0xFFFFFF));
        w.push_back(gw(0x58, c >> 24));
        w.insert(w.end(), white12.begin(), white12.end());
        return w;
    };
    // Mode 1 switches the 0x53 state on, so the mode 3 step after it has to switch it off again.
    std::vector<GeWord> mode1{gw(0x53, 1)};
    mode1.insert(mode1.end(), white12.begin(), white12.end());
    run({
        {"after a reset, mode 0 is cached", [](CpuContext& c) {
             // A stale mode 4 is in the cache. The reset writes nothing and leaves mode 0 cached,
             // so asking for mode 0 also writes nothing, whatever colour comes with it.
             entry::render_mode_cache.set(4);
             gcall<entry::gfx_reset_render_mode>(c);
             gcall<entry::gfx_set_render_mode>(c, 0u, 0x12345678u);
         }, {}},
        {"mode 2", [](CpuContext& c) { gcall<entry::gfx_set_render_mode>(c, 2u, 0u); }, ambient(0xFF000000u, true)},
        {"mode 1", [](CpuContext& c) { gcall<entry::gfx_set_render_mode>(c, 1u, 0u); }, mode1},
        {"mode 3 with its colour", [](CpuContext& c) { gcall<entry::gfx_set_render_mode>(c, 3u, 0x80102030u); },
         ambient(0x80102030u, true)},
        {"mode 3 again, another colour", [](CpuContext& c) { gcall<entry::gfx_set_render_mode>(c, 3u, 0x11u); }, {}},
        {"mode 0", [](CpuContext& c) { gcall<entry::gfx_set_render_mode>(c, 0u, 0u); }, ambient(0xFFFFFFFFu, false)},
        {"mode 4 writes nothing", [](CpuContext& c) { gcall<entry::gfx_set_render_mode>(c, 4u, 0u); }, {}},
        {"mode 5 shares mode 0's case", [](CpuContext& c) { gcall<entry::gfx_set_render_mode>(c, 5u, 0u); },
         ambient(0xFFFFFFFFu, false)},
        {"mode 7 is stored only, twice", [](CpuContext& c) {
             // Mode 7 has no table entry, yet it replaces the cached mode.
             gcall<entry::gfx_set_render_mode>(c, 7u, 0u);
             EXPECT_EQ(entry::render_mode_cache.get(), 7);
             gcall<entry::gfx_set_render_mode>(c, 7u, 0u);
         }, {}},
        {"a negative mode counts as above 5", [](CpuContext& c) { gcall<entry::gfx_set_render_mode>(c, 0xFFFFFFFFu, 0u); }, {}},
        {"a case label entered from outside the table is fatal", [](CpuContext& c) {
             EXPECT_THROW(call_addr(c, label(L::at_08943A84)), FatalError);
         }, {}},
    });
    // The value left by the negative mode; the fatal label entry after it didn't change the cache.
    EXPECT_EQ(entry::render_mode_cache.get(), -1);
}

TEST_F(StateTest, DrawFlagAndDrawHook) {
    // The flag keeps the low byte: 0x1FF is stored as 0xFF.
    gcall<entry::gfx_draw_flag_set>(ctx, 0x1FFu);
    EXPECT_EQ(entry::draw_flag.get(), 0xFFu);
    // Static, so the lambda can use them without a capture and still convert to a plain function
    // pointer. They are cleared before use because statics outlive one run of the test.
    static u32 hook_a0 = 0, hook_calls = 0;
    hook_a0 = hook_calls = 0;
    constexpr u32 HOOK = 0x08000400u;
    // Makes a host function answer at a guest address, so the hook can be reached through the
    // pointer in guest memory.
    register_double(HOOK, [](CpuContext& c, u32) {
        ++hook_calls;
        hook_a0 = c.a0();
    });
    // A null hook means no call, so the counter must stay at 0.
    entry::draw_hook.set(0);
    call(gfx_call_draw_hook, entry::gfx_call_draw_hook, {0x77u});
    EXPECT_EQ(hook_calls, 0u);
    entry::draw_hook.set(HOOK);
    call(gfx_call_draw_hook, entry::gfx_call_draw_hook, {0x77u});
    EXPECT_EQ(hook_calls, 1u);
    // The hook gets the caller's first argument unchanged.
    EXPECT_EQ(hook_a0, 0x77u);
}

}  // namespace
}  // namespace render_state_test
