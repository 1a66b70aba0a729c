// Small guest objects for the level tests: objects whose virtual base is the object itself,
// virtual slots that answer fixed values, and id tables that hash by id like the game's.
#pragma once
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace level_test {
constexpr u32 AREA = 0x09000000u;
constexpr u32 ANSWER_0 = 0x09F00000u;  // virtual slots answering 0, 1 and 2
constexpr u32 ANSWER_1 = 0x09F00010u;
constexpr u32 ANSWER_2 = 0x09F00020u;
constexpr u32 TABLE_BUCKETS = 8;

inline u32 answer_fn(u32 v) { return v == 0 ? ANSWER_0 : v == 1 ? ANSWER_1 : ANSWER_2; }

// `Base` is the guest fixture below (a fixture that brings more of the game's world with it).
template <class Base = GuestFixture>
class LevelObjectsOn : public Base {
protected:
    u32 next_ = AREA;
    void SetUp() override {
        Base::SetUp();
        next_ = AREA;
        this->register_double(ANSWER_0, [](CpuContext& c, u32) { c.v0() = 0; });
        this->register_double(ANSWER_1, [](CpuContext& c, u32) { c.v0() = 1; });
        this->register_double(ANSWER_2, [](CpuContext& c, u32) { c.v0() = 2; });
    }
    u32 take(u32 n) {
        const u32 a = next_;
        next_ += (n + 15) & ~15u;
        for (u32 i = 0; i < n; i += 4) wr32(a + i, 0);
        return a;
    }
    // An object of `size` bytes with id `id` (+4) whose virtual slots at the given byte offsets
    // answer the given values (0, 1 or 2); every other slot answers 0.
    u32 object(u32 id, u32 size, std::initializer_list<std::pair<u32, u32>> slots) {
        const u32 vt = take(0x120) + 16;  // the two offset words before the table stay 0
        for (u32 off = 0; off < 0x100; off += 4) wr32(vt + off, ANSWER_0);
        for (auto [off, v] : slots) wr32(vt + off, answer_fn(v));
        const u32 obj = take(size);
        wr32(obj, vt);
        wr32(obj + 4, id);
        return obj;
    }
    void set_slot(u32 obj, u32 off, u32 v) { wr32(rd32(obj) + off, answer_fn(v)); }
    // An id table at `table` holding `objs`, each in the bucket of its id.
    void table(u32 table, const std::vector<u32>& objs) {
        const u32 buckets = take(4 * TABLE_BUCKETS);
        for (u32 obj : objs) {
            const u32 node = take(idnode::size);
            const u32 head = buckets + 4 * (rd32(obj + 4) & (TABLE_BUCKETS - 1));
            set(node, idnode::item, obj);
            set(node, idnode::next, rd32(head));
            wr32(head, node);
        }
        this->put_words(table, {buckets, TABLE_BUCKETS, 0, (u32)objs.size(), 0, 0});
    }
};
using LevelObjects = LevelObjectsOn<>;
}  // namespace level_test
