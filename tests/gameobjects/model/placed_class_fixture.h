// Test support for the small placed classes built on a model component: test routines for the
// placed-object class's methods that are not built (the end step, the base's "takes updates"
// answer, a method doing nothing), the replicated base's constructor (not built) leaving a root
// with no id, and the class's own tables filled from those routines.
#pragma once
#include "tests/gameobjects/model/model_object_fixture.h"

namespace placed_class_test {
constexpr u32 FN = 0x09407000u;
constexpr u32 END = FN, TAKES_UPDATES = FN + 0x10, NOTHING = FN + 0x20;
inline u32 g_ends = 0;
}  // namespace placed_class_test

class PlacedClassFixture : public ModelObjectFixture {
protected:
    void SetUp() override {
        using namespace placed_class_test;
        ModelObjectFixture::SetUp();
        g_ends = 0;
        register_double(END, [](CpuContext&, u32) { ++g_ends; });
        register_double(TAKES_UPDATES, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(NOTHING, [](CpuContext&, u32) {});
    }
    // The class's table (`own_bytes` of do-nothing slots, the base part `base_at` bytes in, the
    // end step at +8) and its base part's table (the "takes updates" answer at +0x38).
    void class_tables_put(u32 own, u32 own_bytes, u32 base_at, u32 base_table) {
        using namespace placed_class_test;
        for (u32 off = 0; off < own_bytes; off += 4) wr32(own + off, NOTHING);
        put_word(own - 12, base_at);
        put_word(own + 0x08, END);
        for (u32 off = 0; off < 0x48; off += 4) wr32(base_table + off, NOTHING);
        put_word(base_table + 0x38, TAKES_UPDATES);
    }
};
