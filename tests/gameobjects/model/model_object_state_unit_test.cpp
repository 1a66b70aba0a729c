// The model-holding object base's snapshots and messages (time order of the three groups, the
// animation sync, payload checks of network messages, the effect message) and its frame
// services (following, tinted drawing, hit test misses, bounds). The animation track, the effect
// nodes and the component's colour are the real ones.
#include <string>
#include <vector>
#include "game/engine/keyed_tree.h"
#include "game/objects/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "tests/gameobjects/model/model_object_fixture.h"

namespace gameobjects_model_model_object_state_unit_test {
namespace {
using namespace model_object_test;

constexpr u32 S = 0x09400000u;
constexpr u32 PVT = S + 0x10, RVT = S + 0x200, VTT = S + 0x300;
constexpr VttClass CLASS{PVT, RVT, VTT, 0, mobj::size, mobj::size + 36};
constexpr u32 FN = S + 0x400;  // the test class's methods
constexpr u32 POS = S + 0x800, ROT = S + 0x810, STATE = S + 0x900, MSG = S + 0xA00, PAYLOAD = S + 0xA40;
constexpr u32 MODEL = S + 0x1000, OFFSET = S + 0xC00, TRACK_NODE = S + 0xD00, TRACK = S + 0xE00;
constexpr u32 TRACK_KEY = 0x5150u, POINT_KEY = 8;
constexpr u32 TRACK_FLAG_10000 = 0x10000u;  // the flag the handle's loop query reads
constexpr u32 TYPE_ID = 0x8031u;

std::vector<std::string> g_seen;
u32 g_updates = 1;  // the replicated base's per-frame predicate
u32 g_place_ok = 0;
void seen(const std::string& s) { g_seen.push_back(s); }
std::string num(float f) { return std::to_string((int)(f * 10.0f)); }

struct Slot {
    VOff off;
    GuestFn fn;
};
const Slot SLOTS[] = {
    {mobj::vslot::position, [](CpuContext& c, u32) { c.v0() = POS; }},
    {mobj::vslot::rotation, [](CpuContext& c, u32) { c.v0() = ROT; }},
    {mobj::vslot::set_transform, [](CpuContext& c, u32) { seen("transform x" + num(rdf(c.a1()))); }},
    {mobj::vslot::level_dropped, [](CpuContext& c, u32) { seen("dropped " + num(c.getf(12))); }},
    {mobj::vslot::level_changed, [](CpuContext& c, u32) { seen("changed " + num(c.getf(12))); }},
    {mobj::vslot::attach, [](CpuContext& c, u32) { seen("attach " + std::to_string(c.a1()) + " flag " + std::to_string(c.a3()) + " t" + num(c.getf(12))); }},
    {mobj::vslot::detach, [](CpuContext& c, u32) { seen("detach t" + num(c.getf(12))); }},
    {mobj::vslot::attach_offset, [](CpuContext& c, u32) { seen("offset " + std::to_string(c.a1()) + " word " + std::to_string(c.t0())); }},
    {mobj::vslot::attach_node, [](CpuContext& c, u32) { seen("node " + std::to_string(c.a1()) + " word " + std::to_string(c.a3())); }},
    {mobj::vslot::effect_model, [](CpuContext& c, u32) { c.v0() = MODEL; }},
    {mobj::vslot::apply_msg2, [](CpuContext&, u32) { seen("msg2"); }},
};

class ModelObjectStateTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_seen.clear();
        g_updates = 1;
        g_place_ok = 0;
        vtt_put(CLASS);
        u32 fn = FN;
        for (const Slot& s : SLOTS) {
            put_word(PVT + s.off.bytes, fn);
            register_double(fn, s.fn);
            fn += 4;
        }
        put_word(RVT + 0x38, fn);
        register_double(fn, [](CpuContext& c, u32) { c.v0() = g_updates; });
        // The placed-object base tells the class when the hidden state changes.
        put_word(PVT + VT_PLACED_VISIBILITY_CHANGED.bytes, fn + 16);
        register_double(fn + 16, [](CpuContext&, u32) {});
        // The effect nodes' class tables as the image holds them: their deleting destructors and
        // their attach operations (at a named point; at a bone offset).
        put_word(entry::effect_attach_node_vtable + 0x04, guest_entry_address(entry::effect_node_delete));
        put_word(entry::effect_attach_node_vtable + 0x0C, guest_entry_address(entry::animnode_attach));
        put_word(entry::bone_effect_attach_node_vtable + 0x04, guest_entry_address(entry::bone_effect_node_delete));
        put_word(entry::bone_effect_attach_node_vtable + 0x14, guest_entry_address(entry::bone_attach_node_attach));
        for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 1.0f + (float)i);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        entry::model_object_sync_round.set(0.5f);
        entry::model_object_sync_tolerance.set(0.1f);
        entry::model_object_rate_scale.set(0.5f);
        entry::model_object_kind8_blend.set(0.25f);
        entry::model_object_tint_scale.set(2.0f);
        // Whether an offset node may be attached: no routine of ours answers (a real run logs the
        // placeholder once and takes its 0, so the node is deleted).
        stand_in_placeholder("model_instance_relative_place", [](CpuContext& c, u32) { c.v0() = g_place_ok; });
        obj = make(CLASS, 41, TYPE_ID);
    }
    void TearDown() override {
        gcall<entry::model_object_dtor>(ctx, obj, VTT);
        gcall<entry::cxx_operator_delete>(ctx, obj);
        ModelObjectFixture::TearDown();
    }

    void state(float level, u32 flags, i32 attach = (i32)OBJECT_ID_NONE) {
        guest_fill(STATE, 0, 68);
        put_float(STATE + 12, 1.0f);  // identity quaternion
        put_float(STATE + 16, 9.0f);
        put_float(STATE + 28, level);
        wr32(STATE + 52, flags);
        wr32(STATE + 56, (u32)attach);
    }
    void apply(float t, u32 force = 0) { gcall<entry::model_object_apply_state>(ctx, obj, STATE, force, t); }
    u32 message(u32 kind, float t, u32 payload, u32 size) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, (u16)kind);
        set(MSG, netmsg::time, f2u(t));
        set(MSG, netmsg::payload, payload);
        set(MSG, netmsg::size, size);
        return gcall<entry::model_object_handle_message>(ctx, obj, MSG);
    }
    u32 obj = 0;
};

TEST_F(ModelObjectStateTest, SnapshotGroupsKeepTimeOrder) {
    struct Case {
        float level_before, level_time, value, t;
        std::vector<std::string> calls;
        float level_after, stamp_after;
    };
    const Case cases[] = {
        {5.0f, 0.0f, -3.0f, 1.0f, {"dropped -30"}, 0.0f, 1.0f},
        {0.0f, 0.0f, 4.0f, 1.0f, {"changed 40"}, 4.0f, 1.0f},
        {4.0f, 0.0f, 4.0f, 2.0f, {}, 4.0f, 2.0f},           // same value: stamped only
        {4.0f, 3.0f, 8.0f, 2.0f, {}, 4.0f, 3.0f},           // older: nothing at all
        {4.0f, 2.0f, 8.0f, 2.0f, {"changed 80"}, 8.0f, 2.0f},  // equal time is taken
    };
    for (const Case& c : cases) {
        g_seen.clear();
        set(obj, mobj::level, c.level_before);
        set(obj, mobj::level_time, c.level_time);
        gcall<entry::model_object_set_level>(ctx, obj, c.value, c.t);
        EXPECT_EQ(g_seen, c.calls) << c.value;
        EXPECT_EQ(get(obj, mobj::level), c.level_after);
        EXPECT_EQ(get(obj, mobj::level_time), c.stamp_after);
    }
    // Two snapshots in reverse order: the older one undoes neither the model nor the attachment.
    state(1.0f, 0, 77);
    apply(10.0f);
    EXPECT_EQ(get(obj, mobj::model_time), 10.0f);
    EXPECT_EQ(g_seen.back(), "attach 77 flag 0 t100");
    set(obj, mobj::attach_time, 10.0f);
    g_seen.clear();
    state(2.0f, 0x10, (i32)OBJECT_ID_NONE);
    apply(5.0f);
    EXPECT_EQ(get(obj, mobj::level), 1.0f);
    EXPECT_EQ(get(obj, mobj::model_time), 10.0f);
    EXPECT_TRUE(g_seen.empty());
    // A snapshot as old as the attachment leaves it; a message of that time is still taken.
    state(1.0f, 0, 55);
    apply(10.0f);
    EXPECT_TRUE(g_seen.empty());
    wr32(PAYLOAD, 55);
    wr32(PAYLOAD + 4, 3);
    EXPECT_EQ(message(143, 10.0f, PAYLOAD, 8), 1u);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"attach 55 flag 1 t100"}));
}

TEST_F(ModelObjectStateTest, LockedModelAndPlacement) {
    set(obj, mobj::model_locked, 1);
    set(obj + mobj::model, mcomp::key, 0x1234u);
    state(3.0f, 0x10 | 0x2 | 0x80 | 0x40);  // no model, carries transform, draw list, hide 9
    gcall<entry::sky_env_static_init_ctor>(ctx);  // the sky file's start-up: its object set
    apply(1.0f);
    EXPECT_EQ(get(obj + mobj::model, mcomp::key), 0x1234u);  // the model is left alone
    EXPECT_EQ(get(obj, mobj::model_time), 0.0f);
    EXPECT_EQ(get(obj, mobj::level), 3.0f);
    EXPECT_EQ(get(obj, mobj::fx_listed), 1);
    EXPECT_EQ(get(obj, mobj::suspended), 1);  // listed objects are taken out of the active set
    EXPECT_EQ(get(obj, mobj::placed), 1);
    EXPECT_NE(get(obj, mobj::flags) & (1u << 9), 0u);
    // Placed, no local animation since: the next transform only stops the model following.
    set(obj, mobj::flags, get(obj, mobj::flags) | mobj::FOLLOWS_TRANSFORM);
    state(3.0f, 0x2);
    apply(2.0f);
    EXPECT_EQ(get(obj, mobj::flags) & mobj::FOLLOWS_TRANSFORM, 0u);
    EXPECT_EQ(get(obj, mobj::fx_listed), 0);
    EXPECT_EQ(get(obj, mobj::suspended), 0);
    EXPECT_EQ(get(obj, mobj::flags) & (1u << 9), 0u);
}

TEST_F(ModelObjectStateTest, AnimationFollowsTheSenderUnlessWholeLoopsApart) {
    // The instance's current track, filed under the key of its {instance, key} pair.
    const u32 inst = give_model(obj);
    set(inst, minst::self, inst);
    set(inst, minst::word8, TRACK_KEY);
    guest_fill(TRACK, 0, atrack::size);
    guest_fill(TRACK_NODE, 0, 16);
    set(TRACK_NODE, ktnode4::key, TRACK_KEY);
    set(TRACK_NODE, ktnode4::value, TRACK);
    wr32(inst + minst::tracks, TRACK_NODE);
    struct Case {
        u32 flag_10000;
        float local, sender;
        bool set_time;
    };
    const Case cases[] = {
        {0, 2.0f, 5.0f, false},   // three whole loops apart
        {0, 2.0f, -1.0f, false},  // whole, negative
        {0, 2.0f, 5.3f, true},    // a fraction beyond the tolerance
        {0, 2.0f, 5.05f, false},  // within it
        {0, 2.0f, 1.6f, true},
        {1, 2.0f, 5.0f, true},    // with the flag the track always takes the sender's time
    };
    for (const Case& c : cases) {
        g_seen.clear();
        set(TRACK, aitem::flags, c.flag_10000 != 0 ? TRACK_FLAG_10000 : 0u);
        set(TRACK, atrack::range_end, c.local);
        state(0.0f, 0);
        wr32(STATE + 36, 9);                    // an animation key
        wr32(STATE + 40, 0xFFFFFFFFu);          // keep the time in step
        put_float(STATE + 48, c.sender);
        set(obj, mobj::model_time, 100.0f);     // the model group refuses; the sync still runs
        apply(1.0f);
        EXPECT_EQ(get(TRACK, atrack::range_end), c.set_time ? c.sender : c.local) << c.sender;
        EXPECT_EQ(get(inst, minst::owner_id), 41);
    }
    wr32(inst + minst::tracks, 0u);  // the track is the test's, not the heap's
}

TEST_F(ModelObjectStateTest, MessagesCheckTheirPayloads) {
    struct Case {
        u32 kind;
        u32 size;
        std::vector<std::string> calls;
    };
    wr32(PAYLOAD, 66);
    wr32(PAYLOAD + 4, 5);
    wr32(PAYLOAD + 8, 7);
    const Case cases[] = {
        {142, 8, {"attach 66 flag 0 t10"}},
        {142, 7, {}},  // short: dropped, still handled
        {144, 36, {"offset 66 word 5"}},
        {144, 35, {}},  // the quaternion's last float missing
        {145, 24, {"node 66 word 7"}},
        {145, 0, {}},
        {146, 0, {"detach t10"}},
        {2, 0, {"msg2"}},
        {148, 28, {"transform x0"}},
        {148, 27, {}},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        set(obj, mobj::attach_time, 0.0f);
        EXPECT_EQ(message(c.kind, 1.0f, PAYLOAD, c.size), 1u) << c.kind;
        EXPECT_EQ(g_seen, c.calls) << c.kind << " size " << c.size;
    }
    // A null position pointer, or one running off guest memory, moves nothing.
    g_seen.clear();
    EXPECT_EQ(message(148, 1.0f, 0, 28), 1u);
    EXPECT_EQ(message(148, 1.0f, 0x0FFFFFF0u, 28), 1u);
    EXPECT_TRUE(g_seen.empty());
    // Hide messages, the hidden byte of 121 (and a 121 without its byte).
    message(27, 1.0f, 0, 0);
    EXPECT_NE(get(obj, mobj::flags) & (1u << 9), 0u);
    message(28, 1.0f, 0, 0);
    EXPECT_EQ(get(obj, mobj::flags) & (1u << 9), 0u);
    wr8(PAYLOAD, 1);
    message(121, 1.0f, PAYLOAD, 0);
    EXPECT_EQ(get(obj, mobj::flags) & (1u << 10), 0u);
    message(121, 1.0f, PAYLOAD, 1);
    EXPECT_NE(get(obj, mobj::flags) & (1u << 10), 0u);
    // Other kinds and no message go to the replicated base, whose gate lets them through while
    // open and swallows them once closed (the fixture's base leaves its gate unset: it is
    // opened here first).
    gcall<entry::object_gate_set_open>(ctx, object_root_of(obj, Flavour::shared) + robj::GATE_AT);
    EXPECT_EQ(message(200, 1.0f, 0, 0), 0u);
    EXPECT_EQ(gcall<entry::model_object_handle_message>(ctx, obj, 0u), 0u);  // no message: nothing taken
    gcall<entry::object_gate_set_closed>(ctx, object_root_of(obj, Flavour::shared) + robj::GATE_AT);
    EXPECT_EQ(message(200, 1.0f, 0, 0), 1u);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(ModelObjectStateTest, EffectMessage) {
    // The effect model has a definition with the point the named-point node hangs from; the
    // offset node's cases take it away (a model without one takes any bone offset).
    enum Attached { NONE, AT_POINT, AT_OFFSET };
    struct Case {
        u32 effect, key, flags, updates, place_ok;
        Attached attached;
    };
    const Case cases[] = {
        {0, 0, 1, 1, 1, NONE},                  // effect id 0
        {3, 0, 1, 0, 1, NONE},                  // not in the per-frame update
        {3, POINT_KEY, 1, 1, 1, AT_POINT},      // follows the point
        {3, 0, 1, 1, 1, AT_OFFSET},             // at the posed effect point
        {3, 0, 1, 1, 0, NONE},                  // refused: the node is deleted
    };
    guest_fill(MODEL, 0, minst::size);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.effect << " " << c.key << " " << c.place_ok);
        g_seen.clear();
        g_updates = c.updates;
        g_place_ok = c.place_ok;
        set(MODEL, minst::nodes, 0u);
        set(MODEL, minst::def, 0u);
        if (c.key != 0) give_point(MODEL, POINT_KEY);
        wr32(PAYLOAD, c.effect);
        wr32(PAYLOAD + 4, c.key);
        wr32(PAYLOAD + 8, c.flags);
        EXPECT_EQ(message(94, 1.0f, PAYLOAD, 12), 1u);
        EXPECT_TRUE(g_seen.empty());
        const u32 node = get(MODEL, minst::nodes);
        if (c.attached == NONE) {
            EXPECT_EQ(node, 0u);
            continue;
        }
        ASSERT_NE(node, 0u);
        EXPECT_EQ(get(node, anode::vtable),
                  c.attached == AT_POINT ? entry::effect_attach_node_vtable : entry::bone_effect_attach_node_vtable);
        EXPECT_EQ(get(node, anode::owner), MODEL);
        EXPECT_EQ(get(node, anode::next), 0u);
        if (c.attached == AT_POINT) {
            EXPECT_EQ(get(node, anode::point), 0);
        }
    }
    g_seen.clear();
    set(MODEL, minst::nodes, 0u);
    EXPECT_EQ(message(94, 1.0f, PAYLOAD, 11), 1u);
    EXPECT_EQ(get(MODEL, minst::nodes), 0u);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(ModelObjectStateTest, FrameStepFollowsOnlyWhenAsked) {
    const u32 c = obj + mobj::model;
    // Not following: the model stays where it was.
    set(obj, mobj::flags, get(obj, mobj::flags) & ~mobj::FOLLOWS_TRANSFORM);
    gcall<entry::model_object_frame_update>(ctx, obj);
    EXPECT_EQ(rdf(c + mcomp::position), 0.0f);
    set(obj, mobj::flags, get(obj, mobj::flags) | mobj::FOLLOWS_TRANSFORM);
    set(obj, mobj::fx_listed, 1);  // the tinted pass draws it: no step
    gcall<entry::model_object_frame_update>(ctx, obj);
    EXPECT_EQ(rdf(c + mcomp::position), 0.0f);
    set(obj, mobj::fx_listed, 0);
    gcall<entry::model_object_frame_update>(ctx, obj);
    EXPECT_EQ(rdf(c + mcomp::position + 8), 3.0f);
    // Attached: the object takes its model's pose and pushes nothing into the model.
    const u32 inst = give_model(obj);
    put_float(inst + minst::position, 6.0f);
    put_float(inst + minst::rotation + 12, 1.0f);
    put_float(POS + 8, 30.0f);
    set(obj, mobj::attach_id, 77u);
    g_seen.clear();
    gcall<entry::model_object_frame_update>(ctx, obj);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"transform x60"}));
    EXPECT_EQ(rdf(c + mcomp::position + 8), 3.0f);
    set(obj, mobj::attach_id, OBJECT_ID_NONE);
}

TEST_F(ModelObjectStateTest, TintedDrawPacksTheColourAndMovesByTheOffset) {
    put_float(OFFSET, 10.0f);
    put_float(OFFSET + 4, 0.0f);
    put_float(OFFSET + 8, -1.0f);
    const u32 c = obj + mobj::model;
    set(c, mcomp::flags, get(c, mcomp::flags) | mcomp::FLAG_GLOBAL_COLOUR);
    gcall<entry::model_object_draw_tinted>(ctx, obj, OFFSET, 0.0f, 1.5f, -1.0f);
    // K = 2: 0 -> trunc(-2), 1.5 -> trunc(3 + 2), -1 -> trunc(-2 - 2), each as its low byte, under
    // a full alpha; the global colour's flag (bit 5) is cleared.
    EXPECT_EQ(get(c, mcomp::colour), 0xFFFE05FCu);
    EXPECT_EQ(get(c, mcomp::flags) & mcomp::FLAG_GLOBAL_COLOUR, 0u);
    EXPECT_EQ(get(c, mcomp::flags) & 0x43u, 0x43u);
    EXPECT_EQ(rdf(c + mcomp::position), 11.0f);
    EXPECT_EQ(rdf(c + mcomp::position + 8), 2.0f);
    // A hidden object, or one whose definition is never drawn, is left alone.
    g_seen.clear();
    set(c, mcomp::colour, 0u);
    gcall<entry::object_flag8_set>(ctx, obj, 1u);
    gcall<entry::model_object_draw_tinted>(ctx, obj, OFFSET, 0.0f, 0.0f, 0.0f);
    gcall<entry::object_flag8_set>(ctx, obj, 0u);
    const u32 def = S + 0x1400;
    guest_fill(def, 0, 16);
    wr32(def + 4, 4);
    set(c, mcomp::def, def);
    gcall<entry::model_object_draw_tinted>(ctx, obj, OFFSET, 0.0f, 0.0f, 0.0f);
    set(c, mcomp::def, 0u);
    EXPECT_EQ(get(c, mcomp::colour), 0u);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(ModelObjectStateTest, HitTestMissesAndBounds) {
    const u32 query = S + 0x1200, result = S + 0x1280;
    guest_fill(query, 0, 64);
    guest_fill(result, 0, 16);
    wr32(query + 36, 41);  // its own id
    EXPECT_EQ(gcall<entry::model_object_hit_test>(ctx, obj, query, result), 0u);
    set(obj, mobj::attach_id, 12u);
    wr32(query + 36, 12);  // the object it hangs from
    EXPECT_EQ(gcall<entry::model_object_hit_test>(ctx, obj, query, result), 0u);
    set(obj, mobj::attach_id, OBJECT_ID_NONE);
    EXPECT_EQ(gcall<entry::model_object_hit_test>(ctx, obj, 0u, result), 0u);
    EXPECT_EQ(rd32(result + 4), 0u);
    // Without an instance the stored box is copied.
    const u32 box = S + 0x1300;
    for (u32 i = 0; i < 6; ++i) put_float(obj + mobj::model + mcomp::box + 4 * i, (float)i);
    gcall<entry::model_object_get_bounds>(ctx, obj, box);
    EXPECT_EQ(rdf(box + 20), 5.0f);
}
}  // namespace
}  // namespace gameobjects_model_model_object_state_unit_test
