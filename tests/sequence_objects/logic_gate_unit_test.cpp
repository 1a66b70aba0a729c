// The logic gate on the saved objects' fixture: built by its creation routine from a record at a
// cursor (its table filled by the start-up, its instance table by its file's statics), its result
// by mode, the events it fires on change and on request, its saved stream (older versions, a
// tail, a count the stream cannot hold) and the payloads its input messages need.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace sequence_objects_logic_gate_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 160000;
constexpr u32 COUNT = 60, INPUTS = 64, MODE = 68, OPTIONS = 76;
constexpr u32 FIRST_EVENT = 100, EV_TRUE = FIRST_EVENT, EV_FALSE = FIRST_EVENT + 1;
constexpr u32 PAYLOAD = RAW + 0x900;
using Ids = std::vector<u32>;

class LogicGate : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        gcall<entry::logic_gate_statics_ctor>(ctx);
        events_put(FIRST_EVENT);
        // The saved object's own record of a running object, as every gate record starts.
        const u32 g = gcall<entry::cxx_operator_new>(ctx, 80u);
        gcall<entry::logic_gate_ctor>(ctx, g, ID);
        stream_over(0x100);
        gcall<entry::saved_object_save>(ctx, g, path_test::STREAM);
        prefix_ = written();
        gcall<entry::logic_gate_dtor_delete>(ctx, g);
    }
    void TearDown() override {
        for (const u32 g : made_) gcall<entry::logic_gate_dtor_delete>(ctx, g);
        gcall<entry::logic_gate_statics_dtor>(ctx);
        SavedFixture::TearDown();
    }
    // A record: the saved object's part, then the gate's fields of `version` with these inputs.
    void record(u32 version, u32 mode, const std::vector<std::pair<u32, u32>>& inputs, u32 options = 1, u32 tail = 0,
                u32 count = ~0u) {
        std::vector<u32> w = prefix_;
        w.push_back(version);
        w.push_back(mode);
        w.push_back(count != ~0u ? count : (u32)inputs.size());
        w.push_back(EV_TRUE | EV_FALSE << 16);
        if (version >= 2) w.push_back(options);
        for (auto [id, state] : inputs) w.push_back(id), w.push_back(state);
        w.push_back(tail);
        for (u32 i = 0; i < tail / 4; ++i) w.push_back(0xEEEEEEEEu);
        w.push_back(0x5A5A5A5Au);  // what follows the record
        u32 at = RAW;
        for (const u32 x : w) wr32(at, x), at += 4;
        put_word(CURSOR, RAW);
    }
    u32 gate(u32 mode, const std::vector<std::pair<u32, u32>>& inputs) {
        record(2, mode, inputs);
        return create();
    }
    u32 create() {
        const u32 g = gcall<entry::logic_gate_create>(ctx, ID + (u32)made_.size(), CURSOR);
        made_.push_back(g);
        return g;
    }
    u32 input_msg(u32 kind, u32 id, u32 bytes = 4) {
        const u32 m = message(kind);
        put_word(PAYLOAD, id);
        set(m, netmsg::payload, PAYLOAD);
        set(m, netmsg::size, bytes);
        return m;
    }
    Ids fired() { return events_fired(FIRST_EVENT, get(made_.back(), oroot::id)); }
    std::vector<u32> prefix_;
    std::vector<u32> made_;
};

// Setting inputs one by one: the XOR gate fires true, false, true; setting an AND input twice
// fires once (when all are set); of two inputs with one id only the first changes; clearing an OR
// gate's last set input fires false. A stopped gate changes without firing.
TEST_F(LogicGate, InputMessagesFireOnChange) {
    struct Step {
        u32 kind, id;
        Ids events;
    };
    struct Case {
        const char* what;
        u32 mode;
        std::vector<std::pair<u32, u32>> inputs;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"xor", 2, {{1, 0}, {2, 0}, {3, 0}}, {{20, 1, {0}}, {20, 2, {1}}, {20, 3, {0}}}},
        {"and, set twice", 0, {{1, 0}, {2, 0}}, {{20, 1, {}}, {20, 1, {}}, {20, 2, {0}}}},
        {"duplicate ids", 0, {{7, 0}, {7, 0}}, {{20, 7, {}}, {20, 7, {}}}},
        {"or cleared", 1, {{1, 1}, {2, 0}}, {{21, 2, {}}, {21, 1, {1}}, {21, 9, {}}}},
        {"other state bits stay", 2, {{1, 0x6}}, {{20, 1, {0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 g = gate(c.mode, c.inputs);
        for (const Step& s : c.steps) {
            EXPECT_EQ(gcall<entry::logic_gate_handle_message>(ctx, g, input_msg(s.kind, s.id)), 1u);
            EXPECT_EQ(fired(), s.events) << "kind " << s.kind << " id " << s.id;
        }
    }
    // Only the first of the two inputs with id 7 took the bit: the AND of both is still 0.
    EXPECT_EQ(gcall<entry::logic_gate_evaluate>(ctx, made_[2]), 0u);
    EXPECT_EQ(rd32(rd32(made_[4] + INPUTS) + 4), 0x7u);
    const u32 g = gate(2, {{1, 0}});
    gcall<entry::saved_object_clear_bit3>(ctx, g);
    EXPECT_EQ(gcall<entry::logic_gate_handle_message>(ctx, g, input_msg(20, 1)), 1u);
    EXPECT_EQ(fired(), Ids{});
    EXPECT_EQ(gcall<entry::logic_gate_evaluate>(ctx, g), 1u);
}

// Kind 5 fires the current result's event while running; mode 7 and a gate without inputs give 0.
TEST_F(LogicGate, RequestFiresTheCurrentResult) {
    struct Case {
        const char* what;
        u32 mode;
        std::vector<std::pair<u32, u32>> inputs;
        Ids events;
    };
    const Case cases[] = {
        {"and, all set", 0, {{1, 1}, {2, 1}}, {0}},
        {"and, one clear", 0, {{1, 1}, {2, 0}}, {1}},
        {"or", 1, {{1, 0}, {2, 1}}, {0}},
        {"xor, two set", 2, {{1, 1}, {2, 1}}, {1}},
        {"mode 7", 7, {{1, 1}}, {1}},
        {"no inputs", 1, {}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 g = gate(c.mode, c.inputs);
        EXPECT_EQ(gcall<entry::logic_gate_handle_message>(ctx, g, message(5)), 1u);
        EXPECT_EQ(fired(), c.events);
    }
    gcall<entry::saved_object_clear_bit3>(ctx, made_[0]);
    EXPECT_EQ(gcall<entry::logic_gate_handle_message>(ctx, made_[0], message(5)), 1u);
    EXPECT_EQ(events_fired(FIRST_EVENT, ID), Ids{});
    EXPECT_EQ(gcall<entry::logic_gate_handle_message>(ctx, made_[0], 0u), 0u);
}

// Kinds 20 and 21 without a four-byte payload, and a gate without inputs, are taken and change
// nothing.
TEST_F(LogicGate, InputMessagesWithoutAnIdChangeNothing) {
    const u32 g = gate(2, {{0, 0}});
    for (const u32 kind : {20u, 21u}) {
        for (const u32 bytes : {0u, 3u}) {
            u32 m = input_msg(kind, 0, bytes);
            if (bytes == 0) set(m, netmsg::payload, 0u);
            EXPECT_EQ(gcall<entry::logic_gate_handle_message>(ctx, g, m), 1u);
            EXPECT_EQ(rd32(rd32(g + INPUTS) + 4), 0u) << kind << " with " << bytes << " bytes";
        }
    }
    EXPECT_EQ(fired(), Ids{});
    const u32 empty = gate(2, {});
    EXPECT_EQ(gcall<entry::logic_gate_handle_message>(ctx, empty, input_msg(20, 0)), 1u);
    EXPECT_EQ(fired(), Ids{});
}

// The record of each version: version 1 has no options word (a fresh gate's 1 stays), a tail is
// skipped, and a count the record cannot hold loads no inputs. Saved and loaded again, a gate
// gives the same fields.
TEST_F(LogicGate, RecordsAndSavedStream) {
    record(1, 2, {{5, 1}, {6, 0}});
    u32 g = create();
    EXPECT_EQ(rd32(g + OPTIONS), 1u);
    EXPECT_EQ(rd32(g + COUNT), 2u);
    EXPECT_EQ(rd32(rd32(CURSOR)), 0x5A5A5A5Au);
    record(2, 1, {{5, 1}}, 0, 8);
    g = create();
    EXPECT_EQ(rd32(g + OPTIONS), 0u);
    EXPECT_EQ(rd32(g + MODE), 1u);
    EXPECT_EQ(rd32(rd32(CURSOR)), 0x5A5A5A5Au) << "the 8-byte tail was skipped";
    record(2, 1, {{5, 1}}, 1, 0, 0x20000000u);
    g = create();
    EXPECT_EQ(rd32(g + COUNT), 0u);
    EXPECT_EQ(rd32(g + INPUTS), 0u);

    g = gate(2, {{11, 1}, {12, 0x10}});
    stream_over(0x200);
    gcall<entry::logic_gate_save>(ctx, g, path_test::STREAM);
    const std::vector<u32> saved = written();
    const std::vector<u32> own(saved.begin() + (long)prefix_.size(), saved.end());
    EXPECT_EQ(own, (std::vector<u32>{2, 2, 2, EV_TRUE | EV_FALSE << 16, 1, 11, 1, 12, 0x10, 0}));
    stream_over(4 * (u32)saved.size());
    const u32 again = gcall<entry::cxx_operator_new>(ctx, 80u);
    gcall<entry::logic_gate_ctor>(ctx, again, ID + 50);
    made_.push_back(again);
    gcall<entry::logic_gate_load>(ctx, again, path_test::STREAM);
    EXPECT_EQ(stream_position(), 4 * (u32)saved.size());
    EXPECT_EQ(rd32(again + COUNT), 2u);
    EXPECT_EQ(rd32(rd32(again + INPUTS) + 8), 12u);
    EXPECT_EQ(gcall<entry::logic_gate_evaluate>(ctx, again), 1u) << "one of two bits set";
    // The live gates are in the file's table, each under its id.
    EXPECT_EQ(id_table_find(entry::logic_gate_instances, ID + 50, true, Flavour::game), again);
}
}  // namespace
}  // namespace sequence_objects_logic_gate_unit_test
