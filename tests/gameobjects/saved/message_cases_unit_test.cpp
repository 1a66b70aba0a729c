// The saved and the switchable object's message handlers over a game image (image/messages.c,
// compiled by clang or by GCC) whose handlers give the kinds 0 to 10 their actions in an order of
// their own: the start-up finds each handler through its rules, and each kind then runs the action
// that the image's code at the label of its table word is, never the label itself. A word whose
// code settles no action stops with the named fatal, the reason in the log.
#include <cstring>
#include <iterator>
#include "game/objects/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/format_text.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/loader.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/image_table.h"

namespace gameobjects_saved_message_cases_unit_test {
namespace {
using namespace saved_test;
// The handlers and the small routines as each compiler built them (image/messages.c).
using Words = EbootBuilder::Words;
struct MessagesBuild {
    const char* compiler;
    Words marker, point_enable, point_message, four_point_enable, four_point_message, handlers, switchable_cases, saved_cases;
    u32 saved_handler_at, set_enabled_at, switchable_handler_at, switchable_vbase_at;
};
#define PART(ns, name) Words{ns::name##_at, ns::name, std::size(ns::name)}
#define MESSAGES_BUILD(compiler, ns)                                                                                                  \
    MessagesBuild {                                                                                                                   \
        compiler, PART(ns, marker_text), PART(ns, point_enable_text), PART(ns, point_message_text), PART(ns, four_point_enable_text), \
            PART(ns, four_point_message_text), PART(ns, handlers_text), PART(ns, switchable_cases), PART(ns, saved_cases),            \
            ns::saved_object_handle_message_at, ns::object_set_enabled_at, ns::switchable_object_handle_message_at,                   \
            ns::switchable_object_handle_message_vbase_at                                                                             \
    }
namespace clang_messages {
#include "tests/gameobjects/saved/image/messages_bytes.inc"
}
namespace gcc_messages {
#include "tests/gameobjects/saved/image/messages_gcc_bytes.inc"
}
const MessagesBuild MESSAGES_BUILDS[] = {MESSAGES_BUILD("Clang", clang_messages), MESSAGES_BUILD("Gcc", gcc_messages)};
#undef MESSAGES_BUILD
#undef PART

constexpr u32 ROOT_AT = 0x40;  // where the test's switchable class keeps its virtual base

class MessageCasesTest : public SavedFixture {
protected:
    TempDir dir;
    void SetUp() override {
        SavedFixture::SetUp();
        // The hooks of both classes on the test class's table (the saved object's at +116 on,
        // the switchable object's at +36 on), each logging its name.
        const std::pair<u32, const char*> hooks[] = {{0x74, "enable hook"}, {0x78, "disable hook"}, {0x7C, "action a"},
                                                     {0x80, "action b"},    {0x84, "reset hook"},   {0x24, "switch on"},
                                                     {0x28, "switch off"},  {0x2C, "switch a"},     {0x30, "switch b"},
                                                     {0x34, "switch reset"}};
        for (const auto& [off, name] : hooks) slot(TVT, off, name);
        put_word(TVT - 12, ROOT_AT);
        put_words(VTT, {TVT, TVT, TVT, TVB});
    }
    // The test image as `m`'s compiler built it: its text from the first small routine to the
    // handlers, the two tables of case labels and the switchable object's virtual-base table word
    // that reaches its entry. The start-up's steps that read them follow: the entry rules, the
    // binding of the image's table words and the marks on the case labels.
    void load(const MessagesBuild& m) {
        EbootBuilder b;
        b.add_words_section(".text", m.marker.at, m.handlers.at + 4 * static_cast<u32>(m.handlers.count),
            {m.marker, m.point_enable, m.point_message, m.four_point_enable, m.four_point_message, m.handlers});
        b.add_words_section(".rodata", m.switchable_cases.at, m.saved_cases.at + 4 * static_cast<u32>(m.saved_cases.count),
            {m.switchable_cases, m.saved_cases});
        const u32 vbase_words[] = {0, 0, 0, m.switchable_vbase_at};
        b.add_words_section(".data", entry::switchable_object_vbase_vtable, entry::switchable_object_vbase_vtable + sizeof vbase_words,
            {{entry::switchable_object_vbase_vtable, vbase_words, std::size(vbase_words)}});
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        game_entry_rules_run();
        game_image_slots_bind();
        game_case_tables_mark();
    }
    static bool saved_on(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
    static bool switch_on(u32 obj) { return (get(obj, switchable::flags) & switchable::ENABLED) != 0; }
    void make_saved(bool on) {
        guest_fill(OBJ, 0, 0x80);
        gcall<entry::saved_object_ctor>(ctx, OBJ, 150000u);
        set(OBJ, oroot::vtable, TVT);  // as a derived constructor does
        if (!on) gcall<entry::saved_object_clear_bit3>(ctx, OBJ);
    }
    // A switchable object of the test class: its virtual base first, then the object over the
    // VTT {primary table, -, -, virtual-base table}.
    void make_switchable(bool on) {
        guest_fill(OBJ2, 0, ROOT_AT + 0x40);
        gcall<entry::object_root_ctor>(ctx, OBJ2 + ROOT_AT);
        set(OBJ2 + ROOT_AT, oroot::id, 150001u);
        gcall<entry::switchable_object_ctor>(ctx, OBJ2, VTT, 150001u);
        if (on) set(OBJ2, switchable::flags, get(OBJ2, switchable::flags) | switchable::ENABLED);
    }
};

// The tests over the image run on clang's build and on GCC's.
class MessageCasesImage : public MessageCasesTest, public testing::WithParamInterface<const MessagesBuild*> {
protected:
    const MessagesBuild& build_ = *GetParam();
    // The saved object's hook methods at code addresses of the image past the handlers' code, and
    // the table's words naming them (each put in place runs the start-up's binding of them again).
    void saved_object_hooks_put() {
        constexpr u32 HOOKS = 0x08A70000u;
        const std::pair<u32, const char*> hooks[] = {
            {0x74, "enable hook"}, {0x78, "disable hook"}, {0x7C, "action a"}, {0x80, "action b"}, {0x84, "reset hook"}};
        for (const auto& [off, name] : hooks) {
            g_doubles[HOOKS + off] = {name, false, off / 4};
            register_double(HOOKS + off, [](CpuContext& c, u32 at) {
                g_log.push_back(g_doubles[at].name);
                c.v0() = 0;
            });
            image_table_put(entry::saved_object_vtable + off, {HOOKS + off});
        }
    }
};
INSTANTIATE_TEST_SUITE_P(Compilers, MessageCasesImage, testing::Values(&MESSAGES_BUILDS[0], &MESSAGES_BUILDS[1]),
                         [](const testing::TestParamInfo<const MessagesBuild*>& i) { return std::string(i.param->compiler); });

struct Case {
    u32 kind;
    bool start_on;
    u32 answer;
    std::vector<std::string> log;
    bool end_on;
};

TEST_P(MessageCasesImage, EachSavedKindRunsTheActionTheImagesCodeAtItsLabelIs) {
    load(build_);
    EXPECT_EQ(guest_found_entry(entry::saved_object_handle_message.fn), build_.saved_handler_at);
    EXPECT_EQ(guest_found_entry(entry::object_set_enabled.fn), build_.set_enabled_at);
    // image/messages.c: 3 enables, 4 disables, 5 and 6 (and 10) are the enabled-only actions, 9
    // resets, 0 reaches the common exit, 2 and 8 are not taken; 1 and 7 test the enabled bit the
    // wrong way round for the actions whose hooks they call.
    const Case cases[] = {
        {3, false, 1, {"enable hook"}, true},  {3, true, 1, {}, true},          {4, true, 1, {"disable hook"}, false},
        {4, false, 1, {}, false},              {5, true, 1, {"action a"}, true}, {5, false, 1, {}, false},
        {6, true, 1, {"action b"}, true},      {10, true, 1, {"action b"}, true}, {6, false, 1, {}, false},
        {9, false, 1, {"reset hook"}, false},  {9, true, 1, {"reset hook"}, false}, {0, true, 1, {}, true},
        {2, true, 0, {}, true},
        {8, false, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.start_on ? ", enabled" : ", disabled"));
        make_saved(c.start_on);
        g_log.clear();
        EXPECT_EQ(gcall<entry::saved_object_handle_message>(ctx, OBJ, message(c.kind)), c.answer);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(saved_on(OBJ), c.end_on);
        EXPECT_EQ(in_enabled_set(OBJ), c.end_on);
        gcall<entry::saved_object_dtor>(ctx, OBJ);
    }
    // A case that calls an action's hook on the other side of the enabled test than the action
    // does is none of the actions: the named fatal, the reason in the log.
    for (const u32 kind : {1u, 7u}) {
        SCOPED_TRACE(kind);
        make_saved(true);
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::saved_object_handle_message>(ctx, OBJ, message(kind)); }),
                  image_case_fatal(entry::saved_object_message_actions, "saved_object_message_actions", kind, "saved_object_handle_message"));
        const std::string n = std::to_string(kind);
        EXPECT_TRUE(log_contains("saved_object_handle_message: the action of kind " + n + " is not read from the image's code: word " + n + " (" +
                                 image_hex(rd32(entry::saved_object_message_actions + 4 * kind)) +
                                 ") of the table at 0x08BFE350: a way that does not call the hook once and change the bit as the action does"));
        gcall<entry::saved_object_dtor>(ctx, OBJ);
    }
    // A word that is no label inside the handler (here one inside the switchable object's)
    // settles no action: the named fatal, the reason in the log.
    const u32 elsewhere = build_.switchable_handler_at + 8;
    image_table_put(entry::saved_object_message_actions + 4 * 2, {elsewhere});
    make_saved(true);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::saved_object_handle_message>(ctx, OBJ, message(2)); }),
              image_case_fatal(entry::saved_object_message_actions, "saved_object_message_actions", 2, "saved_object_handle_message"));
    EXPECT_TRUE(log_contains("saved_object_handle_message: the action of kind 2 is not read from the image's code: word 2 (" +
                             image_hex(elsewhere) + ") of the table at 0x08BFE350: it is no label inside the routine"));
    EXPECT_EQ(gcall<entry::saved_object_handle_message>(ctx, OBJ, message(3)), 1u) << "the other words still read";
}

// The level objects that leave the saved object's hooks to the image's table: a message of each
// hook's kind, through the class's own handler slot and the image's handler, reaches that hook's
// slot in the class's own table (+0x74 to +0x84, where the image's method is not known here), and
// stops naming the table and the slot; never the word of the global that follows the table.
TEST_P(MessageCasesImage, TheHooksOfALevelObjectAreSlotsOfItsOwnTable) {
    load(build_);
    // The parameter message object from its record: the saved object's raw form, then version 2
    // and its four values.
    guest_fill(OBJ, 0, 0x100);
    gcall<entry::saved_object_ctor>(ctx, OBJ, 150000u);
    guest_fill(RAW, 0, 0x100);
    put_word(CURSOR, RAW);
    gcall<entry::saved_object_write_raw>(ctx, OBJ, CURSOR);
    gcall<entry::saved_object_dtor>(ctx, OBJ);
    u32 at = rd32(CURSOR);
    for (const u32 w : {2u, 7u, 0x3FC00000u, 1u, 0x3F000000u}) wr32(at, w), at += 4;
    put_word(CURSOR, RAW);
    gcall<entry::param_message_create>(ctx, OBJ, 150000u, CURSOR);
    ASSERT_EQ(get(OBJ, oroot::vtable), entry::param_message_vtable);
    // image/messages.c: 3 enables (from off), 4 disables, 5 and 6 the enabled-only actions, 9 resets.
    const std::pair<u32, u32> kinds[] = {{3, 0x74}, {4, 0x78}, {5, 0x7C}, {6, 0x80}, {9, 0x84}};
    for (const auto& ks : kinds) {
        const u32 kind = ks.first, slot = ks.second;
        SCOPED_TRACE(kind);
        if (kind == 3) gcall<entry::saved_object_clear_bit3>(ctx, OBJ);
        else gcall<entry::saved_object_set_bit3>(ctx, OBJ);
        const bool was = saved_on(OBJ);
        EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, OBJ, 0x0C_vb, message(kind)); }),
                  format_text("param_message_vtable, slot 0x%02X: which function sits there is not known", slot));
        EXPECT_EQ(saved_on(OBJ), was) << "the hook runs before the bit changes";
    }
    gcall<entry::param_message_dtor>(ctx, OBJ);
}

// The logic gate has no hooks of its own: a message of a hook's kind that the gate passes on
// reaches the hook the saved object's table in the image holds there (the image's methods, not
// built, at their words), and the bit changes after it as for any saved object. Kind 5 is the
// gate's own and reaches no hook.
TEST_P(MessageCasesImage, TheLogicGatesHooksAreTheSavedObjectsOwn) {
    load(build_);
    saved_object_hooks_put();
    gcall<entry::logic_gate_statics_ctor>(ctx);
    const Case cases[] = {
        {3, false, 1, {"enable hook"}, true}, {4, true, 1, {"disable hook"}, false}, {6, true, 1, {"action b"}, true},
        {9, true, 1, {"reset hook"}, false},  {5, true, 1, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.start_on ? ", enabled" : ", disabled"));
        guest_fill(OBJ, 0, 0x100);
        gcall<entry::logic_gate_ctor>(ctx, OBJ, 150002u);
        if (!c.start_on) gcall<entry::saved_object_clear_bit3>(ctx, OBJ);
        g_log.clear();
        u32 answer = 0;
        EXPECT_EQ(fatal_message_of([&] { answer = gcall_virtual(ctx, OBJ, 0x0C_vb, message(c.kind)); }), "");
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(saved_on(OBJ), c.end_on);
        gcall<entry::logic_gate_dtor>(ctx, OBJ);
    }
    gcall<entry::logic_gate_statics_dtor>(ctx);
}

// The registry-entry proxy's three hooks that a message runs are its notices: passed through the
// image's handler, kind 3 (from off) sends notice 3 before the proxy is switched on and kind 4
// notice 4 before it is switched off; kind 5, its own, switches it on and sends notice 5. The
// hooks that are none of its notices are the saved object's in the image.
TEST_P(MessageCasesImage, TheProxysHooksSendItsNoticesAndTheRestAreTheSavedObjects) {
    load(build_);
    saved_object_hooks_put();
    gcall<entry::keyed_entry_proxy_statics_ctor>(ctx);
    struct ProxyCase {
        u32 kind;
        bool start_on;
        std::vector<u32> notices;  // the one sent, if any
        std::vector<std::string> log;
        bool end_on;
    };
    const ProxyCase cases[] = {
        {3, false, {3}, {}, true}, {4, true, {4}, {}, false}, {5, false, {5}, {}, true},
        {6, true, {}, {"action b"}, true}, {9, true, {}, {"reset hook"}, false},
    };
    constexpr u32 PROXY_ID = 150003u;
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        guest_fill(OBJ, 0, 0x100);
        gcall<entry::keyed_entry_proxy_ctor>(ctx, OBJ, PROXY_ID);
        if (!c.start_on) gcall<entry::saved_object_clear_bit3>(ctx, OBJ);
        g_log.clear();
        // A notice is the first record the pool hands out, read back once the dispatch gave it back.
        const u32 m = path_test::POOL_STORAGE;
        set(m, netmsg::kind, u16{0});
        EXPECT_EQ(fatal_message_of([&] { EXPECT_EQ(gcall_virtual(ctx, OBJ, 0x0C_vb, message(c.kind)), 1u); }), "");
        std::vector<u32> notices;
        if (get(m, netmsg::kind) != 0) {
            notices.push_back(get(m, netmsg::kind));
            EXPECT_EQ(get(m, netmsg::id), PROXY_ID);
        }
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(saved_on(OBJ), c.end_on);
        gcall<entry::keyed_entry_proxy_dtor>(ctx, OBJ);
    }
    gcall<entry::keyed_entry_proxy_statics_dtor>(ctx);
}

TEST_P(MessageCasesImage, EachSwitchableKindRunsTheActionTheImagesCodeAtItsLabelIs) {
    load(build_);
    EXPECT_EQ(guest_found_entry(entry::switchable_object_handle_message_vbase.fn), build_.switchable_vbase_at);
    EXPECT_EQ(guest_found_entry(entry::switchable_object_handle_message.fn), build_.switchable_handler_at);
    // image/messages.c: 0 and 8 (and 10) are the enabled-only actions, 2 resets, 3 enables, 4
    // disables, 1, 5 and 9 reach the common exit, 6 and 7 are not taken.
    const Case cases[] = {
        {3, false, 1, {"switch on"}, true},   {3, true, 1, {}, true},            {4, true, 1, {"switch off"}, false},
        {4, false, 1, {}, false},             {0, true, 1, {"switch a"}, true},  {0, false, 1, {}, false},
        {8, true, 1, {"switch b"}, true},     {10, true, 1, {"switch b"}, true}, {2, false, 1, {"switch reset"}, false},
        {2, true, 1, {"switch reset"}, false}, {1, true, 1, {}, true},           {5, false, 1, {}, false},
        {9, true, 1, {}, true},               {6, true, 0, {}, true},            {7, false, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.start_on ? ", enabled" : ", disabled"));
        make_switchable(c.start_on);
        g_log.clear();
        EXPECT_EQ(gcall<entry::switchable_object_handle_message>(ctx, OBJ2, message(c.kind)), c.answer);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(switch_on(OBJ2), c.end_on);
    }
    // Reached through its virtual base's table, whose slot +12 holds the image's entry there, as
    // the image's own callers reach it.
    make_switchable(false);
    put_word(TVB + 0x0C, build_.switchable_vbase_at);
    put_word(TVB - 20, static_cast<u32>(-static_cast<i32>(ROOT_AT)));
    g_log.clear();
    EXPECT_EQ(gcall_virtual(ctx, OBJ2 + ROOT_AT, 0x0C_vb, message(3)), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"switch on"}));
}
}  // namespace
}  // namespace gameobjects_saved_message_cases_unit_test
