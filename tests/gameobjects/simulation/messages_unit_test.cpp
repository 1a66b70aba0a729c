// The simulation object's message handler over the image's case table as the image holds it:
// the kinds whose case is a routine of ours reach it; without an image every other kind 0 to 153
// stops with the fatal that names its case, and with one it runs the case the image's code at its
// label is; the cases' effects and forwards, short payloads change nothing, kinds from 154 on go
// to the base handling.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/teamed_base.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace gameobjects_simulation_messages_unit_test {
namespace {

constexpr u32 S = 0x09A90000u;
constexpr u32 VT = S + 0x1000, RVT = S + 0x1400, CTAB = S + 0x1800, FN = S + 0x2000;
constexpr u32 M_REFRESH = FN, M_TOGGLE = FN + 0x10, M_TRANSFORM = FN + 0x20, M_PREDICATE = FN + 0x30;
constexpr u32 IN = S + 0x3100, PAY = S + 0x3200;
std::string hex8(u32 v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
u32 POOL_MESSAGE = 0;  // the message pool's one free record, taken afresh by each test
constexpr u32 OBJ = S + 0x100, ROOT_AT = simo::size, ID = 720;

std::vector<std::string> g_log;
u32 g_predicate;
void note(const std::string& s) { g_log.push_back(s); }

class SimMessagesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        entry::sim_level_factor.set(10.0f);
        entry::sim_level_offset.set(0.5f);
        put_word(VT - 12, ROOT_AT);
        put_word(VT + 0x10, M_REFRESH);
        put_word(VT + 0x34, M_TRANSFORM);
        put_word(VT + 0x6C, M_TOGGLE);
        put_word(RVT + 0x3C, M_PREDICATE);
        put_words(CTAB, {VT, RVT});
        register_double(M_REFRESH, [](CpuContext& c, u32) { note("refresh " + std::to_string(c.a1())); });
        register_double(M_TOGGLE, [](CpuContext& c, u32) { note("toggle " + std::to_string(c.a1())); });
        register_double(M_TRANSFORM, [](CpuContext& c, u32) {
            note("transform " + std::to_string(static_cast<int>(rdf(c.a1()))) + " " + std::to_string(static_cast<int>(rdf(c.a2()))) + " " +
                 std::to_string(c.a3()));
        });
        register_double(M_PREDICATE, [](CpuContext& c, u32) { c.v0() = g_predicate; });
        POOL_MESSAGE = net_message_pool_open(1);
        guest_fill(OBJ, 0, ROOT_AT + tbase::size);
        gcall<entry::replicated_layer_ctor>(ctx, OBJ + ROOT_AT);  // the teamed base under the root
        set(OBJ + ROOT_AT, oroot::id, ID);
        gcall<entry::sim_object_ctor>(ctx, OBJ, CTAB, 0xFFFFFFFFu);
    }
    void TearDown() override {
        entry::net_msg_pool.set(0);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    // The image's table of cases, one label of its handler per kind.
    void real_table() { image_case_table_put(entry::sim_object_message_cases, 154); }
    static bool ours(u32 kind) { return guest_case_routine(entry::sim_object_message_cases, kind) != nullptr; }
    u32 handle(u32 kind, u32 size, const std::vector<u32>& words = {}) {
        guest_fill(IN, 0, netmsg::record_size);
        set(IN, netmsg::kind, static_cast<u16>(kind));
        set(IN, netmsg::size, size);
        set(IN, netmsg::payload, size != 0 ? PAY : 0u);
        u32 i = 0;
        for (const u32 w : words) put_word(PAY + 4 * i++, w);
        guest_fill(POOL_MESSAGE + 16, 0, 4);
        return gcall<entry::sim_object_handle_message>(ctx, OBJ, IN);
    }
};

TEST_F(SimMessagesTest, EveryKindReachesItsCaseOrStopsWhereItHasNoRoutineOfOurs) {
    real_table();
    // The kinds whose case a description names are bound; the image's word for every other kind
    // is a label inside its handler, which no call from our code may start: the named fatal.
    std::vector<u32> bound;
    for (u32 k = 0; k < 154; ++k) {
        if (ours(k)) {
            bound.push_back(k);
            continue;
        }
        EXPECT_EQ(fatal_message_of([&] { handle(k, 4, {0}); }),
                  "sim_object_message_cases: case " + std::to_string(k) +
                      " of sim_object_handle_message has no routine of ours (the word holds " + hex8(entry::sim_object_message_cases + 4 * k) +
                      ", a label inside the image's own handler)")
            << k;
    }
    EXPECT_EQ(bound, (std::vector<u32>{8, 27, 121, 142, 143, 144, 145, 146, 148}));
    // The generic cases, each run as its own routine (object, message).
    const GuestEntry* generic[] = {&entry::sim_object_msg_accepted, &entry::sim_object_msg_ignored, &entry::sim_object_msg_forward,
                                   &entry::sim_object_msg_full_health};
    for (const GuestEntry* g : generic) {
        set(OBJ, simo::health, 1.0f);
        set(OBJ, simo::health_max, 9.0f);
        guest_fill(IN, 0, netmsg::record_size);
        set(IN, netmsg::kind, u16{5});
        set(IN, netmsg::size, 4u);
        set(IN, netmsg::payload, PAY);
        guest_fill(POOL_MESSAGE + 16, 0, 4);
        EXPECT_EQ(gcall_addr(ctx, guest_entry_address(*g), OBJ, IN), g == &entry::sim_object_msg_ignored ? 0u : 1u);
        EXPECT_EQ(get(POOL_MESSAGE, netmsg::kind), g == &entry::sim_object_msg_forward ? 5u : 0u) << "a copy went out";
        EXPECT_EQ(get(OBJ, simo::health), g == &entry::sim_object_msg_full_health ? 9.0f : 1.0f);
    }
    EXPECT_EQ(gcall<entry::sim_object_handle_message>(ctx, OBJ, 0u), 0u) << "no message";
    // From 154 on the table is not read: the object model's base handling answers. Its teamed
    // base passes them on while its gate is open (no state kind: not taken); a closed gate
    // swallows 154 but lets the gate's own kind through.
    g_log.clear();
    EXPECT_EQ(handle(154, 0), 0u);
    EXPECT_EQ(handle(0x8097, 0), 0u);
    gcall<entry::object_gate_set_closed>(ctx, OBJ + ROOT_AT + tbase::GATE_AT);
    EXPECT_EQ(handle(154, 0), 1u);
    EXPECT_EQ(handle(0x8097, 0), 0u);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(SimMessagesTest, CaseEffects) {
    real_table();
    const u32 half = 0x3F000000u, minus_half = 0xBF000000u;
    struct Case {
        const char* what;
        const GuestEntry* c;
        u32 kind, size;
        std::vector<u32> payload;
        std::function<void(SimMessagesTest&)> check;
    } cases[] = {
        {"level: byte and value (0.5 × 10 + 0.5 → 5)", &entry::sim_object_msg_level, 30, 12, {3, 7, half},
         [](SimMessagesTest& t) {
             EXPECT_EQ(get(OBJ, simo::level_byte), 7u);
             EXPECT_EQ(get(OBJ, simo::level), 5u);
             EXPECT_EQ(get(POOL_MESSAGE, netmsg::kind), 30u);
         }},
        {"level: a product of 0 has the offset taken off, toward zero", &entry::sim_object_msg_level, 30, 12, {2, 0, 0},
         [](SimMessagesTest&) { EXPECT_EQ(get(OBJ, simo::level), 0u); }},
        {"level: negative", &entry::sim_object_msg_level, 30, 12, {2, 0, minus_half},
         [](SimMessagesTest&) { EXPECT_EQ(get(OBJ, simo::level), 0xFFFBu); }},
        {"level: mask 0 changes nothing, still forwards", &entry::sim_object_msg_level, 31, 12, {0, 9, half},
         [](SimMessagesTest&) {
             EXPECT_EQ(get(OBJ, simo::level), 100u);
             EXPECT_EQ(get(POOL_MESSAGE, netmsg::kind), 31u);
         }},
        {"level: a short payload is answered and changes nothing", &entry::sim_object_msg_level, 30, 8, {3, 7},
         [](SimMessagesTest&) {
             EXPECT_EQ(get(OBJ, simo::level_byte), 0u);
             EXPECT_EQ(get(POOL_MESSAGE, netmsg::kind), 0u);
         }},
        {"flag bit 6 set by kind 27", &entry::sim_object_msg_flag6, 27, 0, {},
         [](SimMessagesTest&) { EXPECT_EQ(get(OBJ, simo::flags), simo::MESSAGE_BIT6); }},
        {"body off, not forwarded", &entry::sim_object_msg_body_off, 40, 0, {},
         [](SimMessagesTest&) {
             EXPECT_EQ(get(OBJ, simo::flags), simo::BODY_OFF);
             EXPECT_EQ(g_log, (std::vector<std::string>{"refresh 0"}));
             EXPECT_EQ(get(POOL_MESSAGE, netmsg::kind), 0u);
         }},
        {"state bit from the payload's bit 0", &entry::sim_object_msg_state_bit, 41, 1, {3},
         [](SimMessagesTest&) { EXPECT_EQ(get(OBJ, simo::state), simo::STATE_MESSAGE); }},
        {"state bit without payload", &entry::sim_object_msg_state_bit, 41, 0, {}, [](SimMessagesTest&) { EXPECT_EQ(get(OBJ, simo::state), 0u); }},
        {"conditional forward, predicate no", &entry::sim_object_msg_conditional_forward, 42, 0, {},
         [](SimMessagesTest&) { EXPECT_EQ(get(POOL_MESSAGE, netmsg::kind), 0u); }},
        {"toggle (kind 121)", &entry::sim_object_msg_toggle, 121, 1, {5},
         [](SimMessagesTest&) { EXPECT_EQ(g_log, (std::vector<std::string>{"toggle 1"})); }},
        {"timer (kind 8), short payload", &entry::sim_object_msg_timer, 8, 20, {1, 2, 3, 0, 0},
         [](SimMessagesTest&) { EXPECT_EQ(get(OBJ, simo::timer_on), 0u); }},
        {"timer (kind 8)", &entry::sim_object_msg_timer, 8, 24, {1, 2, 3, 0, 0, 0x40000000u},
         [](SimMessagesTest&) {
             EXPECT_EQ(get(OBJ, simo::timer_on), 1u);
             EXPECT_EQ(get(OBJ, simo::timer_length), 2.0f);
         }},
        {"attach inside (kind 142), short payload", &entry::sim_object_msg_attach_inside, 142, 4, {800},
         [](SimMessagesTest&) { EXPECT_EQ(get(OBJ, simo::partner), OBJECT_ID_NONE); }},
        {"attach inside (kind 142)", &entry::sim_object_msg_attach_inside, 142, 8, {800, 4},
         [](SimMessagesTest&) { EXPECT_EQ(get(OBJ, simo::partner), 800u); }},
        {"transform (kind 148): a half turn about z at x = 3", &entry::sim_object_msg_transform, 148, 28, {0x40400000u, 0, 0, 0, 0, 0x3F800000u, 0},
         [](SimMessagesTest&) { EXPECT_EQ(g_log, (std::vector<std::string>{"transform 3 -1 1"})); }},
        {"transform without payload", &entry::sim_object_msg_transform, 148, 0, {}, [](SimMessagesTest&) { EXPECT_TRUE(g_log.empty()); }},
    };
    for (const Case& c : cases) {
        g_log.clear();
        g_predicate = 0;
        set(OBJ, simo::flags, 0u);
        set(OBJ, simo::state, 0u);
        set(OBJ, simo::level, u16{100});
        set(OBJ, simo::level_byte, u8{0});
        set(OBJ, simo::timer_on, 0u);
        set(OBJ, simo::partner, OBJECT_ID_NONE);
        guest_fill(PAY, 0, 64);
        guest_fill(IN, 0, netmsg::record_size);
        set(IN, netmsg::kind, static_cast<u16>(c.kind));
        set(IN, netmsg::size, c.size);
        set(IN, netmsg::payload, c.size != 0 ? PAY : 0u);
        for (u32 i = 0; i < c.payload.size(); ++i) put_word(PAY + 4 * i, c.payload[i]);
        guest_fill(POOL_MESSAGE + 16, 0, 4);
        // A case the table binds runs through the handler; the others, as routines of their own.
        EXPECT_EQ(ours(c.kind) ? gcall<entry::sim_object_handle_message>(ctx, OBJ, IN) : gcall_addr(ctx, guest_entry_address(*c.c), OBJ, IN), 1u) << c.what;
        SCOPED_TRACE(c.what);
        c.check(*this);
    }
}

// The handler and its neighbours as each compiler built them (image/messages.c); GCC's build reads
// a literal of its own small data through gp, clang's has none.
struct MessagesBuild {
    const char* compiler;
    u32 gp;
    u32 handle_message_at, handle_message_vb_at, base_message_at, set_flags_at;
    u32 bit2_text_at;
    const u32* bit2_text;
    u32 bit2_text_words;
    u32 handler_text_at;
    const u32* handler_text;
    u32 handler_text_words;
    u32 handler_cases_at;
    const u32* handler_cases;
    u32 handler_cases_words;
    u32 caller_text_at;
    const u32* caller_text;
    u32 caller_text_words;
    u32 small_data_at;
    const u32* small_data;
    u32 small_data_words;
};
#define PART(ns, name) ns::name##_at, ns::name, (u32)std::size(ns::name)
#define MESSAGES_BUILD(compiler, ns, ...)                                                                                              \
    MessagesBuild {                                                                                                                    \
        compiler, ns::messages_gp, ns::sim_object_handle_message_at, ns::sim_object_handle_message_vb_at, ns::object_handle_base_message_at, \
            ns::sim_object_set_flags_at, PART(ns, bit2_text), PART(ns, handler_text), PART(ns, handler_cases), PART(ns, caller_text), \
            __VA_ARGS__ \
    }
namespace clang_messages {
#include "tests/gameobjects/simulation/image/messages_bytes.inc"
}
namespace gcc_messages {
#include "tests/gameobjects/simulation/image/messages_gcc_bytes.inc"
}
const MessagesBuild MESSAGES_BUILDS[] = {MESSAGES_BUILD("Clang", clang_messages, 0u, nullptr, 0u),
                                         MESSAGES_BUILD("Gcc", gcc_messages, PART(gcc_messages, small_data))};
#undef MESSAGES_BUILD
#undef PART

// The tests over the handler's image run on clang's build and on GCC's.
class SimMessagesImage : public SimMessagesTest, public testing::WithParamInterface<const MessagesBuild*> {
protected:
    const MessagesBuild& build_ = *GetParam();
};
INSTANTIATE_TEST_SUITE_P(Compilers, SimMessagesImage, testing::Values(&MESSAGES_BUILDS[0], &MESSAGES_BUILDS[1]),
                         [](const testing::TestParamInfo<const MessagesBuild*>& i) { return std::string(i.param->compiler); });

// Over a game image (image/messages.c, compiled by clang or by GCC) whose table gives the kinds
// their cases in an order of its own: the start-up finds the handler through its entry from the virtual
// base's table and binds the words of the kinds whose case is named; every other kind runs the
// case that the image's code at its label is, never the label itself. A word whose code is of no
// case's shape stops with the named fatal, the reason in the log.
TEST_P(SimMessagesImage, EachKindRunsTheCaseTheImagesCodeAtItsLabelIs) {
    const MessagesBuild& m = build_;
    TempDir dir;
    EbootBuilder b;
    b.gp = m.gp;
    b.add_words_section(".text", m.bit2_text_at, m.caller_text_at + 4 * m.caller_text_words,
        {{m.bit2_text_at, m.bit2_text, m.bit2_text_words}, {m.handler_text_at, m.handler_text, m.handler_text_words},
         {m.caller_text_at, m.caller_text, m.caller_text_words}});
    b.add_words_section(".rodata", m.handler_cases_at, m.handler_cases_at + 4 * m.handler_cases_words,
        {{m.handler_cases_at, m.handler_cases, m.handler_cases_words}});
    if (m.small_data_words != 0)
        b.add_words_section(".sdata", m.small_data_at, m.small_data_at + 4 * m.small_data_words, {{m.small_data_at, m.small_data, m.small_data_words}});
    const u32 vbase_words[] = {0, 0, 0, m.handle_message_vb_at};
    b.add_words_section(".data", entry::sim_object_vbase_vtable, entry::sim_object_vbase_vtable + sizeof vbase_words,
        {{entry::sim_object_vbase_vtable, vbase_words, std::size(vbase_words)}});
    const std::string path = dir.file("EBOOT.BIN");
    b.write(path);
    ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
    // The start-up's steps that read them: the entry rules, the image's table words, the marks.
    game_entry_rules_run();
    game_image_slots_bind();
    game_case_tables_mark();
    EXPECT_EQ(guest_found_entry(entry::sim_object_handle_message.fn), m.handle_message_at);
    EXPECT_EQ(guest_found_entry(entry::sim_object_set_flags.fn), m.set_flags_at);
    EXPECT_EQ(guest_found_entry(entry::object_handle_base_message.fn), m.base_message_at);
    EXPECT_TRUE(ours(8) && ours(27) && ours(121) && ours(148)) << "the described kinds' labels run our routines";
    // clang gives 28 a label of its own, GCC shares 27's: the label, not the kind, decides.
    EXPECT_EQ(ours(28), m.handler_cases[28] == m.handler_cases[27]);
    const u32 remove = FN + 0x40;
    put_word(RVT + 0x08, remove);  // the test class's removal on its virtual base
    register_double(remove, [](CpuContext&, u32) { note("remove"); });
    const u32 half = 0x3F000000u;
    struct Case {
        const char* what;
        u32 kind, size;
        std::vector<u32> payload;
        u32 answer;
        u16 sent;  // the kind of the copy sent out (0: none)
        std::vector<std::string> log;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"accepted", 0, 0, {}, 1, 0, {}, {}},
        {"accepted, the table's last", 153, 0, {}, 1, 0, {}, {}},
        {"ignored", 2, 0, {}, 0, 0, {}, {}},
        {"the base handling (the default), which passes a kind below 2 on", 1, 0, {}, 0, 0, {}, {}},
        {"forward", 5, 0, {}, 1, 5, {}, {}},
        {"forward, a second kind", 31, 0, {}, 1, 31, {}, {}},
        {"forward to 8", 6, 0, {}, 1, 6, {}, {}},
        {"level", 30, 12, {3, 7, half}, 1, 30, {},
         [] {
             EXPECT_EQ(get(OBJ, simo::level_byte), 7u);
             EXPECT_EQ(get(OBJ, simo::level), 5u);
         }},
        {"flag bit 6 cleared by kind 28", 28, 0, {}, 1, 28, {}, [] { EXPECT_EQ(get(OBJ, simo::flags), 0u); }},
        {"body on", 39, 0, {}, 1, 0, {"refresh 0"}, [] { EXPECT_EQ(get(OBJ, simo::flags), simo::MESSAGE_BIT6); }},
        {"body off", 40, 0, {}, 1, 0, {"refresh 0"}, [] { EXPECT_EQ(get(OBJ, simo::flags), simo::MESSAGE_BIT6 | simo::BODY_OFF); }},
        {"state bit", 41, 1, {1}, 1, 0, {}, [] { EXPECT_EQ(get(OBJ, simo::state), simo::STATE_MESSAGE); }},
        {"conditional forward, predicate yes", 42, 0, {}, 1, 42, {}, {}},
        {"full health", 10, 0, {}, 1, 0, {}, [] { EXPECT_EQ(get(OBJ, simo::health), 9.0f); }},
        {"killed", 11, 0, {}, 1, 2, {"remove"}, {}},
        {"timer (kind 8), through the bound word", 8, 24, {1, 2, 3, 0, 0, 0x40000000u}, 1, 8, {},
         [] { EXPECT_EQ(get(OBJ, simo::timer_on), 1u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        g_predicate = 1;
        set(OBJ, simo::flags, c.kind == 39 || c.kind == 40 ? simo::MESSAGE_BIT6 | (c.kind == 39 ? simo::BODY_OFF : 0u) : simo::MESSAGE_BIT6);
        set(OBJ, simo::state, 0u);
        set(OBJ, simo::level, u16{100});
        set(OBJ, simo::health, 1.0f);
        set(OBJ, simo::health_max, 9.0f);
        set(OBJ, simo::timer_on, 0u);
        EXPECT_EQ(handle(c.kind, c.size, c.payload), c.answer);
        EXPECT_EQ(get(POOL_MESSAGE, netmsg::kind), c.sent) << "the copy sent out";
        EXPECT_EQ(g_log, c.log);
        if (c.check) c.check();
    }
    // Cases that make a case's calls but not on the ways it makes them (a forward where the
    // predicate answers 0; a forward on one way only), that store the health as the full health
    // does but on one way only or with another value, or that store through a pointer the code
    // loaded (beside the full health's store, or alone, where they would be taken for the full
    // health or for a case that accepts the message), or that set the state's bit whether or not
    // the message has a payload are no case of ours: the named fatal, the reason in the log.
    // The reading names the first way off the shape it meets: of kind 43's two ways, on both
    // builds the way without the forward.
    const struct {
        u32 kind;
        const char* reason;
    } off_the_way[] = {
        {43, "a way that does not forward though the predicate's answer may be non-zero"},
        {44, "a case that does not make the same calls on every way"},
        {45, "a case that stores the health on some ways only"},
        {46, "a case that stores the health with another value than its maximum (at 0x"},
        {47, "a store through an address the trace cannot place (at 0x"},
        {48, "a store through an address the trace cannot place (at 0x"},
        {49, "a way that stores the state without finding the message's payload"},
        {50, "a case that stores a constant or a copied word into the level (at 0x"},
        {51, "a store into the level's word that is neither its value nor its byte (at 0x"},
    };
    for (const auto& w : off_the_way) {
        SCOPED_TRACE(w.kind);
        EXPECT_EQ(fatal_message_of([&] { handle(w.kind, 0); }),
                  image_case_fatal(entry::sim_object_message_cases, "sim_object_message_cases", w.kind, "sim_object_handle_message"));
        const std::string n = std::to_string(w.kind);
        EXPECT_TRUE(log_contains("sim_object_handle_message: the case of kind " + n + " is not read from the image's code: word " + n + " (" +
                                 image_hex(rd32(entry::sim_object_message_cases + 4 * w.kind)) + ") of the table at 0x08BFE034: " + w.reason));
    }
    // A word that is no label inside the handler (here the flag setter's entry) is of no case's
    // shape: the named fatal, the reason in the log.
    const u32 elsewhere = m.set_flags_at + 4;
    image_table_put(entry::sim_object_message_cases + 4 * 12, {elsewhere});
    EXPECT_EQ(fatal_message_of([&] { handle(12, 0); }),
              image_case_fatal(entry::sim_object_message_cases, "sim_object_message_cases", 12, "sim_object_handle_message"));
    EXPECT_TRUE(log_contains("sim_object_handle_message: the case of kind 12 is not read from the image's code: word 12 (" + image_hex(elsewhere) +
                             ") of the table at 0x08BFE034: it is no label inside the routine"));
}

}  // namespace
}  // namespace gameobjects_simulation_messages_unit_test
