// The entity's component holder and its keyed trees: registration, the switch protocol, the
// messages the holder takes first, its frame step; then the entity's own message kinds, its
// frame step (reserve, countdowns, sequences) and the root companion's adjusting entries.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/entities/voice/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/entries.h"
#include "game/sides/objects/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/players/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/events/entries.h"
#include "game/flow/session/entries.h"
#include "game/players/local_controller.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cues/cues.h"
#include "tests/sound/cue_play_world.h"
#include "tests/support/guest_fixture.h"

namespace entities_component_holder_unit_test {
namespace {

using namespace controllable;

constexpr u32 S = 0x09400000u;
constexpr u32 COMP_T = S + 0x100;   // the action components' class table of the test
constexpr u32 ENT_T = S + 0x400;    // the entity's primary table of the test (slots to +604)
constexpr u32 FN_C = S + 0x1000;    // code addresses handed out for the components' methods
constexpr u32 FN_E = S + 0x2000;    // ... and for the entity's
constexpr u32 ENT = S + 0x4000;     // the entity (its bases follow it)
constexpr u32 MODEL_AT = 464, ID_AT = 732, ENT_SIZE = 768;
constexpr u32 COMPS = S + 0x5000;   // components, 0x100 bytes apart
constexpr u32 MSG = S + 0x7000, PAYLOAD = S + 0x7100;
constexpr u32 ENTITY_ID = 4321;

std::vector<std::string> g_log;
std::map<std::pair<u32, u32>, u32> g_ret;  // (object, slot) -> the answer, 1 when not set
std::map<u32, float> g_ret_f;              // entity slot -> float answer

u32 answer(u32 obj, u32 slot) {
    const auto it = g_ret.find({obj, slot});
    return it == g_ret.end() ? 1u : it->second;
}

u32 comp_at(u32 i) { return COMPS + 0x100 * i; }
std::string comp_name(u32 c) { return "c" + std::to_string(get(c, action_comp::id)); }

// Every component method: logs "cID +SLOT(a1)" and answers from g_ret.
// The slots that take an argument after the object; the others are logged without one.
bool takes_argument(u32 slot) { return slot == 16 || slot == 20 || slot == 32 || slot == 36 || slot == 40 || slot == 44; }

void comp_method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_C;
    g_log.push_back(comp_name(c.a0()) + " +" + std::to_string(slot) +
                    (takes_argument(slot) ? "(" + std::to_string(c.a1()) + ")" : ""));
    c.v0() = answer(c.a0(), slot);
}
void entity_method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_E;
    g_log.push_back("e +" + std::to_string(slot) + (slot == vslot::component_finished.bytes ? "(" + std::to_string(c.a1()) + ")" : ""));
    c.v0() = answer(c.a0(), slot);
    c.setf(0, g_ret_f.count(slot) ? g_ret_f[slot] : 0.0f);
}

class ComponentHolderTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_ret.clear();
        g_ret_f.clear();
        for (u32 off = 0; off < 0x8000; off += 4) put_word(S + off, 0);
        for (u32 slot = 0; slot < 0x100; slot += 4) {
            put_word(COMP_T + slot, FN_C + slot);
            register_double(FN_C + slot, comp_method);
        }
        for (u32 slot = 0; slot < 0x280; slot += 4) {
            put_word(ENT_T + slot, FN_E + slot);
            register_double(FN_E + slot, entity_method);
        }
        // The entity: its two virtual bases through the words before its table, no model.
        put_word(ENT_T - 12, MODEL_AT);
        put_word(ENT_T - 16, ID_AT);
        set(ENT, world_obj::vtable, ENT_T);
        set(ENT + ID_AT, oroot::id, ENTITY_ID);
        set(ENT, active_sequence_key, -1);
        holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
        gcall<entry::component_holder_init>(ctx, holder, ENT);
        set(holder, compholder::hold_messages, u8{0});
        set(ENT, components, holder);
    }

    u32 component(u32 i, u32 id) {
        const u32 c = comp_at(i);
        set(c, action_comp::vtable, COMP_T);
        set(c, action_comp::id, id);
        gcall<entry::component_register_by_id>(ctx, holder, c);
        return c;
    }
    void message(u16 kind, const std::vector<u32>& payload) {
        for (u32 off = 0; off < 0x100; off += 4) put_word(MSG + off, 0);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::size, (u32)payload.size() * 4);
        set(MSG, netmsg::payload, payload.empty() ? 0u : PAYLOAD);
        for (u32 i = 0; i < payload.size(); ++i) put_word(PAYLOAD + 4 * i, payload[i]);
    }
    bool filter() { return gcall<entry::component_holder_filter_message>(ctx, holder, u32{MSG}) != 0; }
    std::string log() {
        std::string s;
        for (const auto& l : g_log) s += (s.empty() ? "" : "; ") + l;
        g_log.clear();
        return s;
    }

    u32 holder = 0;
};

// ---- Keyed trees ---------------------------------------------------------------------------
using ComponentTreeTest = ComponentHolderTest;

// Unlinking a root with two children: the node count's parity picks the child that takes its
// place, and every other key stays reachable.
TEST_F(ComponentTreeTest, UnlinkOfATwoChildRootFollowsTheCountsParity) {
    struct Case {
        std::vector<u32> keys;  // inserted in this order; the first is the root
        u32 replacement;
    };
    const Case cases[] = {{{50, 30, 70}, 30}, {{50, 30, 70, 80}, 70}, {{50, 30, 70, 20, 40}, 30}};
    for (const Case& k : cases) {
        const u32 tree = S + 0x7800;
        for (u32 off = 0; off < ktree::size; off += 4) put_word(tree + off, 0);
        for (u32 key : k.keys) ASSERT_NE(gcall<entry::keyed_tree_insert_e>(ctx, tree, key), 0u);
        const u32 node = gcall<entry::keyed_tree_unlink>(ctx, tree, 50u);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(rd32(get(tree, ktree::root)), k.replacement) << k.keys.size();
        EXPECT_EQ(get(tree, ktree::count), (i32)k.keys.size() - 1);
        EXPECT_EQ(gcall<entry::keyed_tree_find_e>(ctx, tree, 50u, 0u), 0u);
        for (u32 key : k.keys)
            if (key != 50) { EXPECT_NE(gcall<entry::keyed_tree_find_e>(ctx, tree, key, 0u), 0u) << key; }
        gcall<entry::cxx_operator_delete>(ctx, node);
        gcall<entry::keyed_tree_free_nodes>(ctx, tree, get(tree, ktree::root));
    }
}

void visit(CpuContext& c, u32) {
    g_log.push_back(std::to_string(c.a0()));
    c.v0() = c.a0() == 60 ? 0u : 1u;  // the walk_until case stops at key 60
}

// Both walks visit children first; the bounded one ends at the first answer of 0.
TEST_F(ComponentTreeTest, WalksVisitChildrenFirstAndTheBoundedOneStopsAtZero) {
    constexpr u32 VISIT = S + 0x3F00;
    register_double(VISIT, visit);
    const u32 tree = holder + compholder::second_components;
    for (u32 key : {50u, 30u, 70u, 20u, 40u, 60u, 80u}) gcall<entry::keyed_tree_insert_e>(ctx, tree, key);
    gcall<entry::keyed_tree_walk_nodes_e>(ctx, tree, get(tree, ktree::root), VISIT);
    EXPECT_EQ(log(), "20; 40; 30; 60; 80; 70; 50");
    EXPECT_EQ(gcall<entry::keyed_tree_walk_until>(ctx, tree, get(tree, ktree::root), VISIT, 0u), 0u);
    EXPECT_EQ(log(), "20; 40; 30; 60");
    // walk_b holds the tree busy during the walk and frees it afterwards.
    gcall<entry::keyed_tree_walk_b>(ctx, tree, VISIT, 0u);
    EXPECT_EQ(log(), "20; 40; 30; 60; 80; 70; 50");
    EXPECT_EQ(get(tree, ktree::busy_flag), 0);
}

TEST_F(ComponentTreeTest, InsertIsRefusedWhileBusyOrLockedOrForAKeyThere) {
    const u32 tree = holder + compholder::components;
    ASSERT_NE(gcall<entry::keyed_tree_insert_e>(ctx, tree, 5u), 0u);
    EXPECT_EQ(gcall<entry::keyed_tree_insert_e>(ctx, tree, 5u), 0u);
    set(tree, ktree::busy_flag, u8{1});
    EXPECT_EQ(gcall<entry::keyed_tree_insert_e>(ctx, tree, 6u), 0u);
    set(tree, ktree::busy_flag, u8{0});
    set(tree, ktree::busy_word, 1u);
    EXPECT_EQ(gcall<entry::keyed_tree_insert_e>(ctx, tree, 6u), 0u);
    EXPECT_EQ(get(tree, ktree::count), 1);
}

// Two trees that name each other as parent: a lookup of a missing key and a walk that follows
// the parents both end at their bound instead of running for ever.
TEST_F(ComponentTreeTest, AParentChainThatLoopsEndsAtTheBound) {
    const u32 a = holder + compholder::components, b = holder + compholder::second_components;
    set(a, ktree::parent, b);
    set(b, ktree::parent, a);
    EXPECT_THROW(gcall<entry::keyed_tree_find_e>(ctx, a, 9u, 1u), FatalError);
    EXPECT_THROW(gcall<entry::keyed_tree_walk_b>(ctx, a, FN_C, 1u), FatalError);
}

// ---- Registration and switching ----------------------------------------------------------
TEST_F(ComponentHolderTest, ASwitchRunsTheLeaveAndEnterProtocolInOrder) {
    const u32 a = component(0, 11), b = component(1, 22);
    EXPECT_EQ(component(2, 22), comp_at(2));  // a duplicate id is not filed
    EXPECT_EQ(gcall<entry::component_lookup>(ctx, holder, 22u), b);
    EXPECT_EQ(gcall<entry::component_lookup>(ctx, holder, 33u), 0u);
    ASSERT_EQ(gcall<entry::component_holder_switch>(ctx, holder, a, 0u), 1u);
    log();
    for (u32 off = 0; off < 12; off += 4) put_float(holder + compholder::velocity + off, 3.0f);
    ASSERT_EQ(gcall<entry::component_holder_switch_to_id>(ctx, holder, 22u, 0u), 1u);
    const std::string pos = std::to_string(holder + compholder::position);
    const std::string rot = std::to_string(holder + compholder::rotation);
    EXPECT_EQ(log(), "c11 +60; c22 +16(0); c22 +28; c22 +40(" + pos + "); c22 +44(" + rot + "); c11 +20(0)");
    EXPECT_EQ(get(holder, compholder::current), b);
    for (u32 off = 0; off < 12; off += 4) EXPECT_EQ(rdf(holder + compholder::velocity + off), 0.0f);
    // The current one refuses to be left, then the new one refuses to enter: nothing changes.
    g_ret[{b, 60}] = 0;
    EXPECT_EQ(gcall<entry::component_holder_switch>(ctx, holder, a, 0u), 0u);
    g_ret[{b, 60}] = 1;
    g_ret[{a, 16}] = 0;
    EXPECT_EQ(gcall<entry::component_holder_switch>(ctx, holder, a, 0u), 0u);
    EXPECT_EQ(get(holder, compholder::current), b);
    EXPECT_EQ(gcall<entry::component_holder_switch_to_id>(ctx, holder, 99u, 0u), 0u);
}

// ---- The messages the holder takes first -------------------------------------------------
TEST_F(ComponentHolderTest, FilterTable) {
    const u32 a = component(0, 11), b = component(1, 22);
    struct Case {
        const char* what;
        u16 kind;
        std::vector<u32> payload;
        bool local;        // the owner is steered here
        u32 start;         // the current component before (0 none)
        u32 refuse_leave;  // the current one's answer at +60
        bool consumed;
        u32 current;       // after
        std::string calls;
    };
    const std::string pos = std::to_string(holder + compholder::position);
    const std::string rot = std::to_string(holder + compholder::rotation);
    const std::string p = std::to_string(PAYLOAD);
    const Case cases[] = {
        {"below the holder's kinds", 0x804F, {}, false, a, 1, false, a, ""},
        {"switch to an unknown id", 0x8050, {0, 99, 0}, false, a, 1, true, a, "c11 +32(" + std::to_string(MSG) + ")"},
        {"switch, the current one refuses", 0x8050, {0, 22, 0}, false, a, 0, true, a, "c11 +32(" + std::to_string(MSG) + "); c11 +60"},
        {"switch forced past a refusal", 0x8050, {0, 22, 1}, false, a, 0, true, b,
         "c11 +32(" + std::to_string(MSG) + "); c22 +16(" + p + "); c22 +40(" + pos + "); c22 +44(" + rot + "); c11 +20(0)"},
        {"finish for one not current", 0x8051, {22}, false, a, 1, true, a, "c11 +32(" + std::to_string(MSG) + ")"},
        {"finish for the current one", 0x8051, {11}, false, a, 1, true, 0, "c11 +32(" + std::to_string(MSG) + "); c11 +20(" + p + ")"},
        {"finish without a payload", 0x8051, {}, false, a, 1, true, 0, "c11 +32(" + std::to_string(MSG) + "); c11 +20(0)"},
        {"local owner, echo bit", 0x8050, {1, 22, 1}, true, a, 1, true, a, ""},
        {"between the switch kinds and the offered ones", 0x8052, {}, false, a, 1, false, a, ""},
        {"last before the offered ones", 0x80A5, {}, false, a, 1, false, a, ""},
        {"after the offered ones", 0x80A9, {}, false, a, 1, false, a, ""},
        {"offered, no current one", 0x80A7, {}, false, 0, 1, true, 0, ""},
        {"short switch payload", 0x8050, {0, 22}, false, 0, 1, true, 0, ""},
        {"short finish payload: none of it", 0x8051, {}, false, a, 1, true, a, "c11 +32(" + std::to_string(MSG) + ")"},
    };
    for (const Case& k : cases) {
        set(holder, compholder::current, k.start);
        set(ENT, control_flags, k.local ? LOCAL_CONTROL : 0u);
        g_ret[{a, 32}] = 0;  // the current component does not take the message itself
        g_ret[{a, 60}] = k.refuse_leave;
        message(k.kind, k.payload);
        if (std::string(k.what) == "short finish payload: none of it") {
            set(MSG, netmsg::payload, PAYLOAD);  // a payload pointer, but no bytes in it
            set(MSG, netmsg::size, 2u);
        }
        g_log.clear();
        EXPECT_EQ(filter(), k.consumed) << k.what;
        EXPECT_EQ(get(holder, compholder::current), k.current) << k.what;
        EXPECT_EQ(log(), k.calls) << k.what;
    }
}

// While the holder's step runs the current component, messages wait: only a copy of the last
// one is kept, and the step applies it once the component has run.
TEST_F(ComponentHolderTest, HeldMessagesKeepOnlyTheLastAndTheStepAppliesIt) {
    net_message_pool_open(4);
    const u32 a = component(0, 11), b = component(1, 22);
    set(holder, compholder::current, a);
    g_ret[{a, 32}] = 0;
    set(holder, compholder::hold_messages, u8{1});
    message(0x8050, {0, 11, 0});
    EXPECT_TRUE(filter());
    message(0x8050, {0, 22, 1});
    EXPECT_TRUE(filter());
    const u32 held = get(holder, compholder::held_message);
    ASSERT_NE(held, 0u);
    EXPECT_NE(held, MSG);
    EXPECT_EQ(rd32(get(held, netmsg::payload) + 4), 22u);
    EXPECT_EQ(net_messages_out(), 1u);
    set(holder, compholder::hold_messages, u8{0});
    g_ret[{a, 8}] = a;  // the component goes on running
    g_log.clear();
    gcall<entry::component_holder_update>(ctx, holder);
    EXPECT_EQ(get(holder, compholder::current), b);
    EXPECT_EQ(get(holder, compholder::held_message), 0u);
    EXPECT_EQ(net_messages_out(), 0u);
}

// The holder's step without a current component: a locally steered owner picks the first
// component of tree A that wants to start; one that ends off local control only tells the owner.
TEST_F(ComponentHolderTest, StepPicksAStarterOnlyUnderLocalControl) {
    const u32 a = component(0, 11), b = component(1, 22);
    gcall<entry::component_register_alt>(ctx, holder, a);
    gcall<entry::component_register_alt>(ctx, holder, b);
    g_ret[{a, 12}] = 0;  // a does not want to start, b does
    // Not steered here: the current one ends, the owner hears it, nothing new is chosen.
    set(holder, compholder::current, a);
    g_ret[{a, 8}] = 0;
    g_log.clear();
    gcall<entry::component_holder_update>(ctx, holder);
    EXPECT_EQ(get(holder, compholder::current), 0u);
    EXPECT_EQ(log(), "c11 +8; e +568(1)");
    // Steered here: b is chosen and entered.
    set(ENT, control_flags, LOCAL_CONTROL);
    gcall<entry::component_holder_update>(ctx, holder);
    EXPECT_EQ(get(holder, compholder::current), b);
    EXPECT_EQ(get(holder + compholder::components, ktree::busy_flag), 0);
}

TEST_F(ComponentHolderTest, DestructionLetsTheCurrentLeaveBeforeAnyIsDeleted) {
    const u32 a = component(0, 11);
    component(1, 22);
    set(holder, compholder::current, a);
    g_log.clear();
    gcall<entry::component_holder_delete>(ctx, holder);
    EXPECT_EQ(log(), "c11 +20(0); c22 +4; c11 +4");
    EXPECT_EQ(heap_live_blocks().size(), 0u);
}

// ---- The entity's message kinds ------------------------------------------------------------
TEST_F(ComponentHolderTest, EntityMessageTable) {
    struct Case {
        const char* what;
        u16 kind;
        u32 payload_words;
        u32 flags_before;
        u32 flags_after;
        std::string calls;
        bool line_remembered = false;
    };
    g_ret[{ENT, 12}] = 0;  // the entity takes no state record
    // The entity's voice is real, and so is the sound of the line the voice request names:
    // its chance is 0, so the line never plays, but the voice remembers it, which shows that
    // the request reached the voice.
    constexpr u32 LIFE_T = S + 0x7C00, VIEW = S + 0x7C80, POS = S + 0x7CA0, NAME = S + 0x7CC0, FN_ACTIVE = S + 0x3F40;
    constexpr u32 LINE_KEY = 3, PLAYER_ID = 77;
    geo_test::g_ctx = &ctx;
    cue_play_world::registries_put(ctx);
    cue_play_world::instances_put(ctx);
    cue_play_world::put(ctx);
    gcall<entry::cue_registry_create>(ctx, 1u, 0u);
    cue_play_world::text_put(NAME, "voice_line");
    const u32 def = geo_test::heap_take(cuedef::size);
    gcall<entry::cue_def_construct>(ctx, def, NAME);
    const u32 el = cue_play_world::element();
    cue_play_world::cue_fill(def, {el});
    set(get(el, cueelem::params), elparams::distance_b, 10.0f);
    set(def, cuedef::play_chance, u8{0});
    const u32 line = get(def, cueobject::name);
    gcall<entry::voice_file_statics_ctor>(ctx);
    put_float(entry::voice_history_time.addr, 1.0f);
    // The entity is alive and active (its model base says so) and stands 5 units from the view,
    // where the one local player, on foot, listens.
    put_word(ENT + MODEL_AT, LIFE_T);
    wrf(ENT + MODEL_AT + 84, 1.0f);
    put_word(LIFE_T + 0x38, FN_ACTIVE);
    register_double(FN_ACTIVE, [](CpuContext& c, u32) { c.v0() = 1; });
    put_words(POS, {f2u(5.0f), 0u, 0u});
    g_ret[{ENT, 0x13C}] = POS;
    gcall<entry::controller_file_statics_ctor>(ctx);
    const u32 player = gcall<entry::cxx_operator_new>(ctx, lpc::size);
    guest_fill(player, 0, lpc::size);
    put_word(player, S + 0x7D00);
    put_word(S + 0x7D00 - 12, lpc::ROOT);
    set(player + lpc::ROOT, oroot::id, PLAYER_ID);
    set(player, lpc::entity, 999u);
    id_table_insert(ctx, entry::global_id_table, player, Flavour::shared);
    guest_fill(VIEW, 0, 16);
    entry::view_current.set(VIEW);
    const u32 voice = gcall<entry::cxx_operator_new>(ctx, soundholder::size);
    gcall<entry::sound_stream_holder_init>(ctx, voice, u32{ENT});
    set(ENT, sound_holder, voice);
    entry::session_game_type.set(0);
    gcall<entry::late_counters_clear>(ctx);  // the level start
    // A kind none of the entity's bases takes ends at the world-side root, built by its own
    // constructor, which leaves the gate open.
    gcall<entry::replicated_base_ctor>(ctx, ENT + ID_AT, ENTITY_ID);
    set(ENT + ID_AT, oroot::id, ENTITY_ID);
    const Case cases[] = {
        // Either apply first asks the entity whether it takes state (+12 answers 0 here); only
        // the full one marks the entity as having had a record.
        {"state, local only", 108, 49, LOCAL_CONTROL, LOCAL_CONTROL | NET_STATE_READY, "e +12"},
        {"state, local and ready", 108, 49, LOCAL_CONTROL | NET_STATE_READY, LOCAL_CONTROL | NET_STATE_READY, "e +12"},
        {"state, ready only", 108, 49, NET_STATE_READY, NET_STATE_READY, "e +12"},
        {"state, neither", 108, 49, 0, NET_STATE_READY, "e +12"},
        {"state, short", 108, 48, 0, 0, ""},
        {"sound event: the voice asks where the entity stands", 0x809D, 2, 0, 0, "e +316", true},
        {"sound event, short", 0x809D, 1, 0, 0, ""},
        {"hook", 0x80AF, 0, 0, 0, "e +560"},
        {"left behind, no payload", 0x80A9, 0, 0, 0, ""},
        {"sequence, short", 61, 5, 0, 0, ""},
    };
    for (const Case& k : cases) {
        message(k.kind, {});
        set(MSG, netmsg::size, k.payload_words * 4);
        if (k.payload_words != 0) set(MSG, netmsg::payload, PAYLOAD);
        set(ENT, control_flags, k.flags_before);
        gcall<entry::late_counters_reset>(ctx);  // nothing remembered
        put_words(PAYLOAD, {k.kind == 0x809D ? line : 0u, k.kind == 0x809D ? LINE_KEY << 1 : 0u});
        g_log.clear();
        EXPECT_EQ(gcall<entry::controllable_handle_message>(ctx, u32{ENT}, u32{MSG}), 1u) << k.what;
        EXPECT_EQ(get(ENT, control_flags), k.flags_after) << k.what;
        EXPECT_EQ(log(), k.calls) << k.what;
        EXPECT_EQ(gcall<entry::voice_history_contains>(ctx, 0u, line, LINE_KEY), k.line_remembered ? 1u : 0u) << k.what;
    }
    // The world-side bases take the kind past the open gate: no method of the entity or its
    // components runs, and the gate stays open.
    message(0x8001, {});
    g_log.clear();
    EXPECT_EQ(gcall<entry::controllable_handle_message>(ctx, u32{ENT}, u32{MSG}), 1u);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(get(ENT + ID_AT + robj::GATE_AT, rgate::enabled), 1u);
}

// Message 0x80A9: nothing at all when it names the local player; otherwise an entity with a
// model leaves an object behind (soldiers tell the object so), and slot +232 runs either way.
TEST_F(ComponentHolderTest, LeftBehindMessageTable) {
    constexpr u32 LOCAL_PLAYER = S + 0x7D00, LOCAL_ID = 55, MI = S + 0x7E00;
    set(LOCAL_PLAYER, oroot::vtable, S + 0x7D80);
    put_word(S + 0x7D80 - 12, 0);  // the player object's shared root is itself
    set(LOCAL_PLAYER, oroot::id, LOCAL_ID);
    // It is the controller of local slot 0 (its slot word, +92, is 0) in the controllers' table,
    // which the real walk searches.
    gcall<entry::controller_file_statics_ctor>(ctx);
    put_word(LOCAL_PLAYER + 92, 0);
    id_table_insert(ctx, entry::global_id_table, LOCAL_PLAYER, Flavour::shared);
    // The object left behind is a real fading model; the image's words of its class tables point
    // at the test's methods (its own table at the components' ones, so its +40 is logged as "c0",
    // the word at +36 of a placed object being 0), and its model's set-up reports the instance.
    constexpr u32 FN_B = S + 0x3000, LAYER = S + 0x3100, LAYER_T = S + 0x3140;
    const u32 own = entry::fade_model_vtable, base = entry::fade_model_base_vtable;
    for (u32 slot = 0; slot < 0x40; slot += 4) put_word(own + slot, FN_C + slot);
    put_word(own - 12, 96);
    for (u32 slot = 0; slot < 0x40; slot += 4) put_word(base + slot, FN_B);
    register_double(FN_B, [](CpuContext& c, u32) { c.v0() = 0; });
    put_words(entry::fade_model_vtt + 4, {own, own, base, base});
    put_word(entry::model_instance_vtable + 8, FN_B + 0x10);
    register_double(FN_B + 0x10, [](CpuContext& c, u32) {
        g_log.push_back("left behind on " + std::to_string(c.a1()));
        wr32(c.a0() + 116, LAYER);
    });
    put_word(LAYER, LAYER_T);
    put_word(LAYER_T + 0x1C, FN_B + 0x20);
    register_double(FN_B + 0x20, [](CpuContext&, u32) { g_log.push_back("soldier layer"); });
    struct Case {
        const char* what;
        u32 named;
        u32 model;
        u32 type;
        std::string calls;
    };
    const std::string on = "left behind on " + std::to_string(MI);
    const Case cases[] = {
        {"the local player", LOCAL_ID, MI, 0x8001, ""},
        {"another player, no model", 56, 0, 0x8001, "e +232"},
        {"another player, a model", 56, MI, 0x8001, on + "; e +316; e +312; c0 +40(1); e +232"},
        {"a soldier", 56, MI, 0x8005, on + "; soldier layer; e +316; e +312; c0 +40(1); e +232"},
    };
    for (const Case& k : cases) {
        set(ENT + MODEL_AT + mobj::model, mcomp::instance, k.model);
        set(ENT + ID_AT, oroot::flags, k.type);
        message(0x80A9, {k.named});
        g_log.clear();
        EXPECT_EQ(gcall<entry::controllable_handle_message>(ctx, u32{ENT}, u32{MSG}), 1u) << k.what;
        EXPECT_EQ(log(), k.calls) << k.what;
    }
}

TEST_F(ComponentHolderTest, ASequenceRequestWaitsUntilDueAndIsTakenOnce) {
    entry::game_time.set(10.0f);
    const u32 req = S + 0x7A00;
    put_words(req, {f2u(1), f2u(2), f2u(3), 9, 5, f2u(12.0f)});
    gcall<entry::sequence_request_receive>(ctx, u32{ENT}, req);
    EXPECT_EQ(get(ENT, active_sequence_key), -1);
    EXPECT_EQ(rd32(ENT + pending_sequence + 16), 5u);
    // Due now: taken at once into the active sequence; the same request again changes nothing.
    put_float(req + 20, 10.0f);
    gcall<entry::sequence_request_receive>(ctx, u32{ENT}, req);
    EXPECT_EQ(get(ENT, active_sequence_key), 5);
    set(ENT, sequence_entry, 0xAB0u);
    set(ENT, idle_countdown, 2.5f);
    gcall<entry::sequence_request_receive>(ctx, u32{ENT}, req);
    EXPECT_EQ(get(ENT, sequence_entry), 0xAB0u);
    EXPECT_EQ(get(ENT, idle_countdown), 2.5f);
}

// A stop request taken at once: the sequence's track key is cleared whether or not slot +244
// keeps the track running; without a track key or a model only the active fields change.
TEST_F(ComponentHolderTest, AStopRequestClearsTheTrackKey) {
    constexpr u32 MI = S + 0x7E00, REQ = S + 0x7A00;
    entry::game_time.set(10.0f);
    struct Case {
        const char* what;
        u32 model, track;
        std::string calls;
    };
    const Case cases[] = {{"no track key", MI, 0, ""}, {"no model", 0, 77, ""}, {"track and model", MI, 77, "e +244"}};
    for (const Case& k : cases) {
        set(ENT + MODEL_AT + mobj::model, mcomp::instance, k.model);
        set(ENT, active_sequence_key, 5);
        set(ENT, anim_track_key, k.track);
        put_words(REQ, {0, 0, 0, 0, (u32)-1, f2u(9.0f)});
        g_log.clear();
        gcall<entry::sequence_request_receive>(ctx, u32{ENT}, REQ);
        EXPECT_EQ(get(ENT, active_sequence_key), -1) << k.what;
        EXPECT_EQ(get(ENT, active_sequence_start), 9.0f) << k.what;
        EXPECT_EQ(get(ENT, anim_track_key), k.model != 0 ? 0u : k.track) << k.what;
        EXPECT_EQ(log(), k.calls) << k.what;
    }
}

// The scheduler: a pending request is taken once due and then spent; a stop request with no
// sequence running only spends itself; an idle list with equal delays always gives that delay.
TEST_F(ComponentHolderTest, SchedulerTakesDueRequestsAndDrawsIdlePauses) {
    constexpr float EMPTY = -7.0f;
    entry::sequence_request_empty.set(EMPTY);
    entry::game_time.set(10.0f);
    entry::game_delta.set(0.5f);
    struct Case {
        const char* what;
        i32 key;
        float due;
        i32 active_after;
        float due_after;
    };
    const Case cases[] = {
        {"due now", 5, 10.0f, 5, EMPTY},
        {"due later", 5, 11.0f, -1, 11.0f},
        {"stop with nothing running", -1, 9.0f, -1, EMPTY},
        {"nothing waits", 5, EMPTY, -1, EMPTY},
    };
    for (const Case& k : cases) {
        set(ENT, active_sequence_key, -1);
        set(ENT, sequence_entry, 0x99u);
        put_words(ENT + pending_sequence, {0, 0, 0, 0, (u32)k.key, f2u(k.due)});
        gcall<entry::controllable_sequence_schedule>(ctx, u32{ENT});
        EXPECT_EQ(get(ENT, active_sequence_key), k.active_after) << k.what;
        EXPECT_EQ(rdf(ENT + pending_sequence + 20), k.due_after) << k.what;
        EXPECT_EQ(get(ENT, sequence_entry), k.active_after != -1 ? 0u : 0x99u) << k.what;
    }
    // Idle animations: an empty list picks nothing; the next pause is the one delay it has.
    constexpr u32 LIST = S + 0x7B00;
    entry::idle_delay_scale.set(1.0f / 2147483648.0f);
    put_float(LIST + 28, 2.0f);
    put_float(LIST + 32, 2.0f);
    set(ENT, idle_list, LIST);
    set(ENT, idle_remaining, 0.75f);
    set(ENT, idle_countdown, 0.1f);
    gcall<entry::controllable_sequence_schedule>(ctx, u32{ENT});
    EXPECT_EQ(get(ENT, idle_remaining), 0.25f);  // an animation still plays: only it counts down
    EXPECT_EQ(get(ENT, idle_countdown), 0.1f);
    set(ENT, idle_remaining, 0.0f);
    for (int frame = 0; frame < 3; ++frame) {
        set(ENT, idle_countdown, 0.1f);
        gcall<entry::controllable_sequence_schedule>(ctx, u32{ENT});
        EXPECT_EQ(get(ENT, idle_countdown), 2.0f);
    }
}

// The sound-stream event handed to an object's own handler: both header words name the object,
// the payload packs the id and the flag, the message goes back to the pool; with the pool empty
// nothing happens.
TEST_F(ComponentHolderTest, SoundEventReachesTheObjectsOwnHandler) {
    constexpr u32 HANDLER = S + 0x3F80;
    static std::vector<u32> seen;
    seen.clear();
    put_word(ENT_T + vslot::message_handler.bytes, HANDLER);
    register_double(HANDLER, [](CpuContext& c, u32) {
        const u32 m = c.a1(), p = get(m, netmsg::payload);
        seen = {c.a0(), get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), rd32(p), rd32(p + 4)};
    });
    net_message_pool_open(1);
    gcall<entry::event_809d_deliver>(ctx, u32{ENT}, 0xAAu, 21u, 3u);
    EXPECT_EQ(seen, (std::vector<u32>{ENT, 0x809D, ENTITY_ID, ENTITY_ID, 0xAA, (21u << 1) | 1u}));
    EXPECT_EQ(net_messages_out(), 0u);
    seen.clear();
    net_message_pool_open(0);
    gcall<entry::event_809d_deliver>(ctx, u32{ENT}, 0xAAu, 21u, 0u);
    EXPECT_TRUE(seen.empty());
}

// ---- The frame step ------------------------------------------------------------------------
TEST_F(ComponentHolderTest, FrameStepReserveAndCountdowns) {
    struct Case {
        const char* what;
        float reserve, max;
        u32 flags;
        float reserve_after;
        u32 flags_after;
    };
    const Case cases[] = {
        {"regrows, may pass the maximum", 9.5f, 10.0f, 0, 11.5f, 0},
        {"drawn last frame: skips one step", 5.0f, 10.0f, RESERVE_DRAWN, 5.0f, 0},
        {"at the maximum", 10.0f, 10.0f, RESERVE_DRAWN, 10.0f, 0},
    };
    entry::game_delta.set(0.5f);
    entry::time_scale.set(0.25f);
    set(holder, compholder::owner, 0u);  // the holder's step has nothing to do
    entry::sequence_request_empty.set(-1.0f);
    put_float(ENT + pending_sequence + 20, -1.0f);  // no request waits
    for (const Case& k : cases) {
        set(ENT, reserve, k.reserve);
        set(ENT, control_flags, k.flags);
        set(ENT, ready_countdown, 1.0f);
        set(ENT, countdown, 0.1f);
        g_ret_f[vslot::reserve_max.bytes] = k.max;
        g_ret_f[vslot::reserve_rate.bytes] = 4.0f;
        g_ret[{ENT, vslot::model_step_allowed.bytes}] = 0;
        gcall<entry::controllable_update>(ctx, u32{ENT});
        EXPECT_EQ(get(ENT, reserve), k.reserve_after) << k.what;
        EXPECT_EQ(get(ENT, control_flags), k.flags_after) << k.what;
        EXPECT_EQ(get(ENT, ready_countdown), 0.75f) << k.what;
        EXPECT_FLOAT_EQ(get(ENT, countdown), -0.4f) << k.what;  // no clamp at 0
    }
}

// ---- Adjusting entries ---------------------------------------------------------------------
TEST_F(ComponentHolderTest, AdjustingEntriesReadTheOffsetFromTheCallersTable) {
    constexpr u32 OBJ = S + 0x6000, SUB_A = OBJ + 40, SUB_B = OBJ + 80;
    constexpr u32 TABLE_A = S + 0x3000, TABLE_B = S + 0x3100;
    // The eighth and ninth entries reach the root companion's message handler, N = 20 and 72; a
    // taken value (message 0x809b) shows which object it ran on and that the message came along.
    put_word(TABLE_A - 20, (u32)-40);
    put_word(TABLE_B - 72, (u32)-80);
    put_word(SUB_A, TABLE_A);
    put_word(SUB_B, TABLE_B);
    const u32 first = entry::companion_adjusting_entry.addr;
    message(0x809B, {1, f2u(0.5f)});
    put_float(MSG + netmsg::time.offset, 3.0f);
    EXPECT_EQ(call_at(first + 7 * 0x24, {SUB_A, MSG}), 1u);
    EXPECT_EQ(rdf(OBJ + 144), 3.0f);
    EXPECT_EQ(rdf(OBJ + 116), 0.5f);
    put_float(MSG + netmsg::time.offset, 4.0f);
    EXPECT_EQ(call_at(first + 8 * 0x24, {SUB_B, MSG}), 1u);
    EXPECT_EQ(rdf(OBJ + 144), 4.0f);
}

}  // namespace
}  // namespace entities_component_holder_unit_test
