// The action component base: construction and filing in the holder, links by id, the search for
// a ready successor, the alive test, entry with its clip start, the reference pose, the frame
// step's decisions and the three component messages.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"

namespace entities_action_component_unit_test {
namespace {

using namespace controllable;

constexpr u32 S = 0x09500000u;
constexpr u32 COMP_T = S + 0x100;   // the table of a derived component class of the test
constexpr u32 ENT_T = S + 0x400;    // the entity's primary table (slots to +380)
constexpr u32 FN_C = S + 0x1000;    // code addresses of the components' methods
constexpr u32 FN_E = S + 0x2000;    // ... of the entity's
constexpr u32 FN_REC = S + 0x3000;  // the message recorder's handler
constexpr u32 ENT = S + 0x4000;
constexpr u32 MODEL_AT = 464, ID_AT = 732;
constexpr u32 POS = S + 0x5000, ROT = S + 0x5010, MOTION = S + 0x5040;
constexpr u32 REC = S + 0x5100, REC_T = S + 0x5140;  // a game object standing at the entity's id
constexpr u32 NET_OBJ = S + 0x5200, NET_OBJ_T = S + 0x5240;
constexpr u32 MODEL = S + 0x6000, REG = S + 0x6400;
constexpr u32 ENTITY_ID = 4321;
constexpr u32 CLIP = 0x1234ABCDu;

std::vector<std::string> g_log;
std::map<std::pair<u32, u32>, u32> g_ret;  // (component, slot) -> answer; 0 when not set

struct Sent {
    u16 kind;
    u32 size, route, id, bits;
    std::vector<u32> words;
};
std::vector<Sent> g_sent;

u32 answer(u32 obj, u32 slot) {
    const auto it = g_ret.find({obj, slot});
    return it == g_ret.end() ? 0u : it->second;
}
std::string name(u32 c) { return "c" + std::to_string(get(c, acomp::id)); }

void comp_method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_C;
    const bool arg = slot == 16 || slot == 20 || slot == 64;
    g_log.push_back(name(c.a0()) + " +" + std::to_string(slot) + (arg ? "(" + std::to_string(c.a1()) + ")" : ""));
    c.v0() = answer(c.a0(), slot);
}
void entity_method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_E;
    if (slot == vslot::position.bytes) c.v0() = POS;
    else if (slot == vslot::rotation.bytes) c.v0() = ROT;
    else if (slot == 368)
        for (u32 off = 0; off < 12; off += 4) wr32(c.a1() + off, rd32(MOTION + off));
}
void record(CpuContext& c, u32) {
    const u32 m = c.a1();
    Sent s{get(m, netmsg::kind), get(m, netmsg::size), get(m, netmsg::route), get(m, netmsg::id), get(m, netmsg::bits), {}};
    for (u32 off = 0; off < s.size; off += 4) s.words.push_back(rd32(get(m, netmsg::payload) + off));
    g_sent.push_back(s);
}

class ActionComponentTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_ret.clear();
        g_sent.clear();
        guest_fill(S, 0, 0x8000);
        for (u32 slot = 0; slot < 0x100; slot += 4) {
            put_word(COMP_T + slot, FN_C + slot);
            register_double(FN_C + slot, comp_method);
        }
        for (u32 slot = 0; slot < 0x180; slot += 4) {
            put_word(ENT_T + slot, FN_E + slot);
            register_double(FN_E + slot, entity_method);
        }
        put_word(ENT_T - 12, MODEL_AT);
        put_word(ENT_T - 16, ID_AT);
        set(ENT, world_obj::vtable, ENT_T);
        set(ENT + ID_AT, oroot::id, ENTITY_ID);
        set(ENT + MODEL_AT, mobj::level, 1.0f);
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_words(POS, {f2u(1.0f), f2u(2.0f), f2u(3.0f)});
        put_float(entry::quat_unit.addr, 1.0f);  // the image's constants of the quaternion conversion
        put_float(entry::quat_half.addr, 0.5f);
        put_float(entry::component_idle_on_entry.addr, 2.0f);
        put_float(entry::component_duration_on_entry.addr, 5.0f);
        put_float(entry::component_still_motion_sq.addr, 0.25f);
        put_float(entry::component_idle_reload.addr, 9.0f);
        put_float(entry::component_turn_full.addr, 1.0f);
        put_float(entry::component_turn_slack.addr, 0.001f);
        holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
        gcall<entry::component_holder_init>(ctx, holder, ENT);
        set(ENT, components, holder);
    }

    // A component of the test's derived class on the real base.
    u32 make(u32 id) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, acomp::size);
        gcall<entry::component_base_init>(ctx, c, holder, id);
        set(c, acomp::vtable, COMP_T);
        return c;
    }
    u32 links(u32 c) { return c + acomp::links; }
    std::string log() {
        std::string s;
        for (const auto& l : g_log) s += (s.empty() ? "" : "; ") + l;
        g_log.clear();
        return s;
    }
    // A real model instance's trees and a clip registry holding CLIP.
    void give_model() {
        guest_fill(MODEL, 0, minst::size);
        set(ENT + MODEL_AT + mobj::model, mcomp::instance, u32{MODEL});
        guest_fill(REG, 0, mreg::size);
        ASSERT_NE(ktree_insert_value(ctx, REG + mreg::clips, CLIP, 112), 0u);
        entry::current_model_registry.set(REG);
    }
    u32 track_of(u32 key) {
        const u32 n = tree_find(MODEL + minst::tracks, key, LINKS_V4, false);
        return n == 0 ? 0u : get(n, ktnode4::value);
    }
    size_t blend_records() {
        size_t n = 0;
        for (const u32 b : heap_live_blocks()) n += heap_block_size(b) >= 36 && rd32(b) == entry::anim_link_a_vtable;
        return n;
    }
    // The network layer on the host: the entity's id names a game object that records what it is sent.
    void hear_messages(u32 free_records) {
        net_message_pool_open(free_records);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets, with the table by id
        put_word(REC_T + 0x0C, FN_REC);
        register_double(FN_REC, record);
        set(REC, oroot::vtable, REC_T);
        set(REC, oroot::id, ENTITY_ID);
        id_table_insert(ctx, entry::game_objects_by_id, REC, Flavour::game);
        id_table_init(ctx, entry::net_replicated_objects, 3);
        id_table_init(ctx, entry::entity_id_table, 3);
    }
    // The network layer files an object under the entity's id.
    void register_entity() {
        set(NET_OBJ, oroot::vtable, NET_OBJ_T);
        set(NET_OBJ, oroot::id, ENTITY_ID);
        id_table_insert(ctx, entry::net_replicated_objects, NET_OBJ, Flavour::shared);
    }

    u32 holder = 0;
};

// ---- Construction, links and the ready search -------------------------------------------------

TEST_F(ActionComponentTest, ConstructionSetsTheFlagsEmptiesTheTreeAndFilesTheComponentOnce) {
    const u32 c = gcall<entry::cxx_operator_new>(ctx, acomp::size);  // fresh heap bytes, not zeros
    gcall<entry::component_base_init>(ctx, c, holder, 77u);
    EXPECT_EQ(get(c, acomp::vtable), entry::component_base_vtable);
    EXPECT_EQ(get(c, acomp::flags), 0x0015060Au);
    EXPECT_EQ(get(c, acomp::host), holder);
    for (u32 off = 0; off < ktree::size; off += 4)
        if (off != ktree::busy_flag.offset) { EXPECT_EQ(rd32(links(c) + off), 0u) << off; }
    EXPECT_EQ(get(links(c), ktree::busy_flag), 0);
    EXPECT_FLOAT_EQ(rdf(c + acomp::reference_rotation + 12), 1.0f);  // the identity's quaternion
    EXPECT_EQ(gcall<entry::component_lookup>(ctx, holder, 77u), c);
    // A second component of the same id leaves the first filed.
    make(77);
    EXPECT_EQ(gcall<entry::component_lookup>(ctx, holder, 77u), c);
    EXPECT_EQ(get(holder + compholder::second_components, ktree::count), 1);
    // The base destructor gives the link nodes back and leaves the linked component alone.
    const u32 d = make(78);
    gcall<entry::component_register>(ctx, c, d);
    const size_t live = heap_live_blocks().size();
    gcall<entry::component_base_destroy>(ctx, c);
    EXPECT_EQ(heap_live_blocks().size(), live - 1);
    EXPECT_EQ(get(c, acomp::vtable), entry::component_base_vtable);
    EXPECT_EQ(get(d, acomp::id), 78u);
}

u32 g_allocations = 0;
void failing_allocator(CpuContext& c, u32) {
    ++g_allocations;
    c.v0() = 0;
}

// Each case files components in a fresh tree; what stays filed and the node count.
TEST_F(ActionComponentTest, RegisterLeavesTheTreeAloneForDuplicatesBusyTreesAndFailedAllocations) {
    constexpr u32 ALLOC = S + 0x3100;
    register_double(ALLOC, failing_allocator);
    const u32 a = make(5), b = make(5), c = make(9);
    struct Case {
        const char* what;
        void (*prepare)(u32 tree);
        std::vector<u32> filed;  // a, b, c in this order
        i32 count;
        u32 first;  // the value filed under 5
    };
    const Case cases[] = {
        {"plain", [](u32) {}, {a, b, c}, 2, a},
        {"same twice", [](u32) {}, {a, a}, 1, a},
        {"busy", [](u32 t) { set(t, ktree::busy_flag, u8{1}); }, {a, c}, 0, 0},
        {"locked", [](u32 t) { set(t, ktree::busy_word, 1u); }, {a, c}, 0, 0},
        {"no node", [](u32 t) { set(t, ktree::alloc_fn, ALLOC); }, {a, c}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 target = make(1);
        k.prepare(links(target));
        for (const u32 comp : k.filed) gcall<entry::component_register>(ctx, target, comp);
        EXPECT_EQ(get(links(target), ktree::count), k.count);
        EXPECT_EQ(get(links(target), ktree::root) == 0, k.count == 0);
        const u32 n = tree_find(links(target), 5, LINKS_V4, false);
        EXPECT_EQ(n == 0 ? 0u : get(n, ktnode4::value), k.first);
    }
    EXPECT_EQ(g_allocations, 2u);
}

TEST_F(ActionComponentTest, LinkByIdFindsTheHoldersComponentAndIgnoresUnknownIds) {
    const u32 a = make(1), b = make(2);
    gcall<entry::component_link_by_id>(ctx, a, 2u);
    gcall<entry::component_link_by_id>(ctx, a, 3u);
    EXPECT_EQ(get(links(a), ktree::count), 1);
    EXPECT_EQ(get(tree_find(links(a), 2, LINKS_V4, false), ktnode4::value), b);
}

// Links 5 (the root), 3 and 8: children first, the first ready one wins.
TEST_F(ActionComponentTest, FindReadyTakesTheFirstReadyLinkChildrenFirstAndFreesTheTree) {
    const u32 owner = make(1);
    EXPECT_EQ(gcall<entry::component_find_ready>(ctx, owner), 0u);
    EXPECT_EQ(get(links(owner), ktree::busy_flag), 0);
    const u32 c5 = make(5), c3 = make(3), c8 = make(8);
    for (const u32 c : {c5, c3, c8}) gcall<entry::component_register>(ctx, owner, c);
    struct Case {
        std::vector<u32> ready;
        u32 found;
        const char* asked;
    };
    const Case cases[] = {{{c5, c3, c8}, c3, "c3 +12"},
                          {{c5, c8}, c8, "c3 +12; c8 +12"},
                          {{c5}, c5, "c3 +12; c8 +12; c5 +12"},
                          {{}, 0, "c3 +12; c8 +12; c5 +12"}};
    for (const Case& k : cases) {
        g_ret.clear();
        for (const u32 c : k.ready) g_ret[{c, 12}] = 1;
        EXPECT_EQ(gcall<entry::component_find_ready>(ctx, owner), k.found);
        EXPECT_EQ(log(), k.asked);
        EXPECT_EQ(get(links(owner), ktree::busy_flag), 0);
    }
    // A removal that waited for the walk is carried out afterwards, and the waiting list goes.
    const u32 keys = gcall<entry::cxx_operator_new_array>(ctx, 4u);
    wr32(keys, 8);
    set(links(owner), ktree::deferred, keys);
    set(links(owner), ktree::deferred_count, 1);
    gcall<entry::component_find_ready>(ctx, owner);
    EXPECT_EQ(tree_find(links(owner), 8, LINKS_V4, false), 0u);
    EXPECT_EQ(get(links(owner), ktree::count), 2);
    EXPECT_EQ(get(links(owner), ktree::deferred), 0u);
    EXPECT_EQ(get(links(owner), ktree::deferred_count), 0);
    // Links that loop stop the walk at the tree's own count, and the tree is not left busy.
    const u32 root = get(links(owner), ktree::root);
    wr32(root + LINKS_V4, root);
    EXPECT_THROW(gcall<entry::component_find_ready>(ctx, owner), FatalError);
    EXPECT_EQ(get(links(owner), ktree::busy_flag), 0);
}

// The answer is 0 or 1 (callers test its low byte): a dead entity's component with the acts-when-
// dead bit answers 1, not the bit itself.
TEST_F(ActionComponentTest, OwnerAliveCountsMissingAndDepartingEntitiesAsAliveAndDeadOnesByFlag) {
    const u32 c = make(1);
    struct Case {
        float level;
        bool removing, no_entity, acts_when_dead;
        u32 want;
    };
    const Case cases[] = {{1.0f, false, false, false, 1}, {0.0f, false, false, false, 0},
                          {0.0f, false, false, true, 1},   {-2.0f, false, false, true, 1},
                          {-2.0f, false, false, false, 0},
                          {0.0f, true, false, false, 1},   {0.0f, false, true, false, 1}};
    for (const Case& k : cases) {
        set(ENT + MODEL_AT, mobj::level, k.level);
        set(ENT + ID_AT, oroot::flags, k.removing ? oroot::REMOVING : 0u);
        set(holder, compholder::owner, k.no_entity ? 0u : ENT);
        set(c, acomp::flags, k.acts_when_dead ? 0x0015460Au : 0x0015060Au);
        EXPECT_EQ(gcall<entry::component_owner_alive>(ctx, c), k.want) << k.level << k.removing << k.no_entity;
    }
}

// ---- Entry and the reference pose --------------------------------------------------------------

TEST_F(ActionComponentTest, EntryTakesThePoseAndTimersAndStartsTheClip) {
    give_model();
    const u32 prev = make(1), c = make(2);
    set(holder, compholder::current, prev);
    set(c, acomp::clip, CLIP);
    set(c, acomp::clip_flags, 0x10u);
    set(c, acomp::clip_argument, 7u);
    set(c, acomp::clip_start, 0.5f);
    set(c, acomp::blend_time, 0.25f);
    set(c, acomp::flags, get(c, acomp::flags) | acomp::FINISHED);
    EXPECT_EQ(gcall<entry::component_enter>(ctx, c), 1u);
    EXPECT_EQ(rdf(c + acomp::entered_position + 4), 2.0f);
    EXPECT_EQ(rdf(c + acomp::reference_position + 8), 3.0f);
    EXPECT_EQ(get(c, acomp::previous), prev);
    EXPECT_EQ(get(c, acomp::idle_timer), 2.0f);
    EXPECT_EQ(get(c, acomp::duration_timer), 5.0f);
    EXPECT_EQ(get(c, acomp::flags) & (acomp::FINISHED | acomp::REFERENCE_TAKEN | acomp::TURNED),
              acomp::REFERENCE_TAKEN | acomp::TURNED);
    const u32 track = track_of(CLIP);
    ASSERT_NE(track, 0u);
    EXPECT_EQ(get(track, aitem::flags) & 0x01400019u, 0x01400019u);
    EXPECT_EQ(get(track, aitem::priority), 7u);
    EXPECT_EQ(get(track, atrack::pending_state), 1);
    EXPECT_EQ(get(track, atrack::start_time), 0.5f);
    EXPECT_EQ(blend_records(), 1u);
}

TEST_F(ActionComponentTest, EntryKeepsATakenReferenceAndHandlesMissingClipsAndRefusedTracks) {
    give_model();
    const u32 c = make(2);
    set(c, acomp::clip, CLIP);
    set(c, acomp::blend_time, -0.0f);
    // A reference taken before stays: the entity's pose goes to the entered fields only.
    set(c, acomp::flags, get(c, acomp::flags) | acomp::REFERENCE_TAKEN);
    EXPECT_EQ(gcall<entry::component_enter>(ctx, c), 1u);
    EXPECT_EQ(rdf(c + acomp::reference_position), 0.0f);
    EXPECT_EQ(rdf(c + acomp::entered_position), 1.0f);
    EXPECT_EQ(blend_records(), 0u);  // -0 is no blend time
    EXPECT_NE(track_of(CLIP), 0u);
    // A clip the resources lack: 0, after the pose and the timers.
    set(c, acomp::clip, CLIP + 1);
    set(c, acomp::idle_timer, -1.0f);
    EXPECT_EQ(gcall<entry::component_enter>(ctx, c), 0u);
    EXPECT_EQ(get(c, acomp::idle_timer), 2.0f);
    // A track the model will not take: still 1.
    set(c, acomp::clip, CLIP);
    set(MODEL + minst::tracks, ktree::busy_flag, u8{1});
    EXPECT_EQ(gcall<entry::component_enter>(ctx, c), 1u);
    set(MODEL + minst::tracks, ktree::busy_flag, u8{0});
    // No live entity: 0 and nothing taken.
    set(ENT + ID_AT, oroot::flags, oroot::REMOVING);
    set(c, acomp::idle_timer, -1.0f);
    EXPECT_EQ(gcall<entry::component_enter>(ctx, c), 0u);
    EXPECT_EQ(get(c, acomp::idle_timer), -1.0f);
}

TEST_F(ActionComponentTest, SetReferenceTakesANegatedQuaternionAsTheSameTurn) {
    const u32 c = make(2);
    g_ret[{c, 64}] = 1;
    for (const float sign : {1.0f, -1.0f}) {
        put_words(c + acomp::entered_rotation, {0, 0, 0, f2u(sign)});
        set(c, acomp::flags, 0x0015060Au | acomp::FINISHED);
        gcall<entry::component_set_reference>(ctx, c, POS, ROT);
        EXPECT_EQ(get(c, acomp::flags), 0x0015060Au | acomp::FINISHED | acomp::REFERENCE_BITS) << sign;
    }
    // A quarter turn away: not turned; follows_animation asked with 1.
    g_ret[{c, 64}] = 0;
    log();
    put_words(c + acomp::entered_rotation, {0, f2u(0.7071068f), 0, f2u(0.7071068f)});
    gcall<entry::component_set_reference>(ctx, c, POS, ROT);
    EXPECT_EQ(get(c, acomp::flags) & acomp::REFERENCE_BITS, acomp::REFERENCE_TAKEN);
    EXPECT_EQ(log(), "c2 +64(1)");
}

// ---- The frame step ------------------------------------------------------------------------------

TEST_F(ActionComponentTest, StepHandsOverToTheNextComponentByItsFlags) {
    const u32 c = make(1), n = make(2);
    struct Case {
        const char* what;
        u32 flags;
        bool done, next, next_enters;
        u32 want;
        const char* calls;
    };
    const Case cases[] = {
        {"bit 7, no next, done", 0x80, true, false, false, c, "c1 +52; c1 +56; c1 +112"},
        {"bit 7, done, next enters", 0x80, true, true, true, n,
         "c1 +52; c1 +56; c1 +112; c1 +52; c1 +20(0); c2 +16(0)"},
        {"bits 7 and 2, not done, next refuses", 0x84, false, true, false, c,
         "c1 +56; c1 +112; c1 +52; c1 +20(0); c2 +16(0)"},
        {"bit 2, next enters", 0x4, false, true, true, n, "c1 +56; c1 +112; c1 +20(0); c2 +16(0)"},
        {"bit 2, no next, done", 0x4, true, false, false, 0, "c1 +56; c1 +112; c1 +52"},
        {"bit 2, no next, not done", 0x4, false, false, false, c, "c1 +56; c1 +112; c1 +52"},
        {"done, no next", 0, true, false, false, 0, "c1 +52; c1 +56; c1 +112"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_ret.clear();
        g_ret[{c, 52}] = k.done;
        g_ret[{c, 112}] = k.next ? n : 0u;
        g_ret[{n, 16}] = k.next_enters;
        set(c, acomp::flags, k.flags);
        const u32 got = gcall<entry::component_next>(ctx, c);
        EXPECT_EQ(got, k.want);
        EXPECT_EQ(log(), k.calls);
    }
    // The clip's hold bit keeps the component without asking whether it is done.
    g_ret.clear();
    set(c, acomp::flags, 0u);
    set(c, acomp::clip_flags, acomp::CLIP_HOLDS);
    EXPECT_EQ(gcall<entry::component_next>(ctx, c), c);
    EXPECT_EQ(log(), "c1 +56; c1 +112");
}

TEST_F(ActionComponentTest, StepTimersEndTheComponentAndMotionReloadsTheIdleTimer) {
    const u32 c = make(1);
    entry::game_delta.set(0.02f);
    struct Case {
        float idle, duration, motion_x;
        float idle_after;
        u32 want;
    };
    // Still motion 0.25 squared: 0.5 along x is exactly on it and counts as moving.
    const Case cases[] = {{1.0f, 0.01f, 0.0f, 0.98f, 0},
                          {0.01f, 1.0f, 0.0f, -0.01f, 0},
                          {0.01f, 1.0f, 0.5f, 9.0f, 1},
                          {1.0f, 1.0f, 0.4f, 0.98f, 1}};
    for (const Case& k : cases) {
        set(c, acomp::idle_timer, k.idle);
        set(c, acomp::duration_timer, k.duration);
        put_float(MOTION, k.motion_x);
        const u32 got = gcall<entry::component_next>(ctx, c);
        EXPECT_EQ(got, k.want ? c : 0u) << k.idle << " " << k.duration;
        EXPECT_FLOAT_EQ(get(c, acomp::idle_timer), k.idle_after);
        EXPECT_FLOAT_EQ(get(c, acomp::duration_timer), k.duration - 0.02f);
        EXPECT_EQ(log(), k.want ? "c1 +52; c1 +64(1)" : "c1 +52; c1 +64(1); c1 +20(0)");
    }
    // Following the clip: the follow bit and no timers.
    g_ret[{c, 64}] = 1;
    set(c, acomp::duration_timer, -5.0f);
    EXPECT_EQ(gcall<entry::component_next>(ctx, c), c);
    EXPECT_NE(get(c, acomp::flags) & acomp::FOLLOWS_CLIP, 0u);
    EXPECT_EQ(get(c, acomp::duration_timer), -5.0f);
}

// ---- Messages ------------------------------------------------------------------------------------

TEST_F(ActionComponentTest, TheThreeMessagesGoToTheEntityWithClearedPayloads) {
    hear_messages(8);
    const u32 c = make(0x51);
    // What an earlier message left in the payload buffer is not sent on.
    for (u32 off = 0; off < 16; off += 4) put_word(entry::net_payload_buffer + off, 0xFFFFFFFFu);
    gcall<entry::component_send_start>(ctx, c);
    // Release and finish speak only for an entity the network layer knows.
    set(c, acomp::flags, 0x0015060Au | acomp::REFERENCE_BITS);
    EXPECT_EQ(gcall<entry::component_release>(ctx, c), 1u);
    EXPECT_EQ(get(c, acomp::flags), 0x0015060Au | acomp::FOLLOWS_CLIP | acomp::TURNED);
    gcall<entry::component_finish>(ctx, c);
    EXPECT_EQ(get(c, acomp::flags), 0x0015060Au | acomp::FINISHED);
    ASSERT_EQ(g_sent.size(), 1u);
    register_entity();
    gcall<entry::component_release>(ctx, c);
    gcall<entry::component_finish>(ctx, c);
    // Published in the entity id table but not filed by the network layer: finish only, bit 0 clear.
    id_table_remove(ctx, entry::net_replicated_objects, NET_OBJ, Flavour::shared);
    id_table_insert(ctx, entry::entity_id_table, ENT, ID_BASE);
    wr32(ENT + 192, 1);
    gcall<entry::component_release>(ctx, c);
    gcall<entry::component_finish>(ctx, c);
    struct Want {
        u16 kind;
        std::vector<u32> words;
    };
    const Want want[] = {{0x8050, {1, 0x51, 0}}, {0x8051, {1}}, {0x8052, {1, 0x51}}, {0x8052, {0, 0x51}}};
    ASSERT_EQ(g_sent.size(), std::size(want));
    for (size_t i = 0; i < g_sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_sent[i].kind, want[i].kind);
        EXPECT_EQ(g_sent[i].words, want[i].words);
        EXPECT_EQ(g_sent[i].route, ENTITY_ID);
        EXPECT_EQ(g_sent[i].id, ENTITY_ID);
        EXPECT_NE(g_sent[i].bits & netmsg::BIT_RELIABLE, 0u);
    }
    EXPECT_EQ(net_messages_out(), 0u);
}

TEST_F(ActionComponentTest, WithoutAnEntityOrAMessageTheFlagsFollowTheirOwnRules) {
    hear_messages(0);
    register_entity();
    const u32 c = make(0x51);
    // The pool gives nothing: nothing is sent, the flags change all the same.
    set(c, acomp::flags, 0x0015060Au | acomp::REFERENCE_BITS);
    gcall<entry::component_send_start>(ctx, c);
    EXPECT_EQ(gcall<entry::component_release>(ctx, c), 1u);
    gcall<entry::component_finish>(ctx, c);
    EXPECT_EQ(get(c, acomp::flags), 0x0015060Au | acomp::FINISHED);
    EXPECT_TRUE(g_sent.empty());
    // No live entity: release and finish leave the flags; the start still goes out, as id 999.
    net_message_pool_open(8);
    set(ENT + ID_AT, oroot::flags, oroot::REMOVING);
    set(c, acomp::flags, 0x0015060Au | acomp::REFERENCE_TAKEN);
    EXPECT_EQ(gcall<entry::component_release>(ctx, c), 1u);
    gcall<entry::component_finish>(ctx, c);
    EXPECT_EQ(get(c, acomp::flags), 0x0015060Au | acomp::REFERENCE_TAKEN);
    gcall<entry::component_send_start>(ctx, c);
    EXPECT_TRUE(g_sent.empty());  // nobody listens at 999
    const u32 last = get(entry::net_msg_pool.get(), netpool::free_head);
    EXPECT_EQ(get(last, netmsg::kind), 0x8050);
    EXPECT_EQ(get(last, netmsg::id), netmsg::ID_NONE);
}

}  // namespace
}  // namespace entities_action_component_unit_test
