// Test support for the saved and switchable families: the path family's fixture (object model
// statics, streams, message pool, event dispatch) with a derived class's table whose slots are
// doubles that log their calls, and message records of a chosen kind.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/objects/registry/registry.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"

namespace saved_test {
constexpr u32 S = 0x09600000u;
constexpr u32 OBJ = S + 0x100, OBJ2 = S + 0x300;
constexpr u32 TVT = S + 0x1000;     // a derived class's table; its slots are doubles
constexpr u32 TVB = S + 0x1400;     // a derived class's virtual-base table
constexpr u32 VTT = S + 0x1800;     // a derived class's VTT
constexpr u32 FN = S + 0x2000;      // the doubles, 16 bytes apart
constexpr u32 MSG = S + 0x3000;     // a message record
constexpr u32 RAW = S + 0x4000;     // a byte buffer for raw forms and records
constexpr u32 CURSOR = S + 0x3F00;  // the cursor word over RAW
constexpr u32 POINT = S + 0x3E00;
inline std::vector<std::string> g_log;
inline u32 g_answer[64];  // what the double at slot offset / 4 answers
struct Double {
    std::string name;
    bool with_arg;
    u32 answer;
};
inline std::map<u32, Double> g_doubles;
}  // namespace saved_test

class SavedFixture : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        using namespace saved_test;
        g_log.clear();
        for (u32& a : g_answer) a = 0;
    }
    // Slot `off` of the derived table at `table` that the test's class fills: a double that logs
    // "name" (or "name a1" with `with_arg`) and answers g_answer[off / 4].
    void slot(u32 table, u32 off, const char* name, bool with_arg = false) {
        put_word(table + off, slot_double(table, off, name, with_arg));
    }
    // The same double for a word of an image table whose routine is neither built nor at a known
    // entry: the test's address stands for the image's word, put in place as the image's data.
    void image_slot(u32 table, u32 off, const char* name, bool with_arg = false) {
        image_table_put(table + off, {slot_double(table, off, name, with_arg)});
    }
    // The test address of slot `off` with its logging double registered there.
    u32 slot_double(u32 table, u32 off, const char* name, bool with_arg) {
        using namespace saved_test;
        const u32 fn = FN + off + (table == TVB ? 0x800 : 0);
        g_doubles[fn] = {name, with_arg, off / 4};
        register_double(fn, [](CpuContext& c, u32 at) {
            const Double& d = g_doubles[at];
            g_log.push_back(d.with_arg ? d.name + " " + std::to_string(c.a1()) : d.name);
            c.v0() = g_answer[d.answer];
        });
        return fn;
    }
    u32 message(u32 kind) {
        using namespace saved_test;
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, static_cast<u16>(kind));
        return MSG;
    }
    // The raw buffer filled with `words`, the cursor at its start.
    void raw_words(std::initializer_list<u32> words) {
        using namespace saved_test;
        guest_fill(RAW, 0xAB, 0x400);
        u32 at = RAW;
        for (const u32 w : words) wr32(at, w), at += 4;
        put_word(CURSOR, RAW);
    }
    static u32 consumed() { return rd32(saved_test::CURSOR) - saved_test::RAW; }
    static std::vector<std::string> log_take() {
        std::vector<std::string> l;
        l.swap(saved_test::g_log);
        return l;
    }
    // Events first .. first + 4 in the timed event dispatch, one record each, delayed so that firing
    // them queues them (the records sit in the upper part of the raw buffer).
    static void events_put(u32 first) {
        using namespace saved_test;
        entry::event_range0_start.set((u16)first);
        entry::event_range0_end.set((u16)(first + 4));
        entry::event_range1_start.set(0xFFF0);
        entry::event_range1_end.set(0xFFF0);
        entry::event_chance_always.set(1.0f);
        const u32 t = entry::timed_event_dispatch, lists = RAW + 0x800, counts = RAW + 0x840, records = RAW + 0x880;
        set(t, evtable::id_count, u16{5});
        set(t, evtable::lists, lists);
        set(t, evtable::counts, counts);
        for (u32 i = 0; i < 5; ++i) {
            wr32(lists + 4 * i, records + evrecord::size * i);
            wr8(counts + i, 1);
            guest_fill(records + evrecord::size * i, 0, evrecord::size);
            set(records + evrecord::size * i, evrecord::delay, 1.0f);
            set(records + evrecord::size * i, evrecord::chance, 1.0f);
        }
        set(t, evdispatch::queued, 0u);
    }
    // The queued events as numbers from `first`, each checked to come from `source`; the queue is
    // emptied.
    static std::vector<u32> events_fired(u32 first, u32 source) {
        std::vector<u32> out;
        const u32 d = entry::timed_event_dispatch;
        for (u32 i = 0; i < get(d, evdispatch::queued); ++i) {
            const u32 s = d + evdispatch::slots + evdispatch::slot_size * i;
            EXPECT_EQ(get(s, evslot::source), source);
            out.push_back(get(s, evslot::id) - first);
        }
        set(d, evdispatch::queued, 0u);
        return out;
    }
    // The object ids the object manager's set of enabled objects holds.
    bool in_enabled_set(u32 obj) { return keyed_lists_find(ctx, entry::disabled_objects, get(obj, oroot::id), true, Flavour::game) == obj; }
};
