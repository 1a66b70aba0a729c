// The console-variable edits over one variable record of each kind: set, add, scale and toggle,
// the clamps (lower limit first), the rounding offsets, the wrapping integer sum, and when the
// changed byte is raised.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include "game/console/console.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/guest_fixture.h"

namespace sequence_objects_console_var_ops_unit_test {
namespace {
// CHANGED lies directly behind the four bytes of VALUE, and both lie apart from the record at VAR,
// so clearing the record leaves them as they were.
constexpr u32 VAR = 0x09000000u, VALUE = 0x09000100u, CHANGED = 0x09000104u;
// Unlike the 1 an integer toggle writes, and exact in binary, so the result can be compared bit
// for bit.
constexpr float TOGGLE = 7.5f;
enum class Op { set, add, scale, toggle };

class ConsoleVarOps : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Stand in for the image's constants.
        entry::console_edit_round_set.set(0.5f);
        entry::console_edit_round_add.set(0.5f);
        // The product 3 * 2.5 = 7.5 plus this offset is 8.0, which is the 8 the integer scale case
        // expects.
        entry::console_edit_round_scale.set(0.5f);
        entry::console_edit_toggle_value.set(TOGGLE);
    }
    // Limits and value are raw words, so float cases pass their bits through f2u. Without storage
    // the record's value pointer is null, yet VALUE is still filled, which lets a test see that
    // nothing wrote there.
    void var(i32 kind, u32 min, u32 max, u32 value, bool storage = true) {
        guest_fill(VAR, 0, cvar::size);
        set(VAR, cvar::kind, kind);
        set(VAR, cvar::value, storage ? VALUE : 0u);
        set(VAR, cvar::minimum, min);
        set(VAR, cvar::maximum, max);
        set(VAR, cvar::modified_flag, CHANGED);
        wr32(VALUE, value);
        // Cleared for each case, so a raised byte can only come from the edit that follows.
        wr8(CHANGED, 0);
    }
    void run(Op op, float x) {
        switch (op) {
        case Op::set: gcall<entry::console_var_set>(ctx, VAR, x); break;
        case Op::add: gcall<entry::console_var_add>(ctx, VAR, x); break;
        case Op::scale: gcall<entry::console_var_scale>(ctx, VAR, x); break;
        case Op::toggle: gcall<entry::console_var_toggle>(ctx, VAR); break;
        }
    }
};

// Gives a signed limit or result as the word the record holds: -10 becomes 0xFFFFFFF6.
u32 i(i32 v) { return (u32)v; }
constexpr u32 IMIN = 0x80000000u, IMAX = 0x7FFFFFFFu;

TEST_F(ConsoleVarOps, EditsByKind) {
    // NaN fails every ordered comparison, so its case pins down which limit the clamp falls to:
    // the minimum, -1.0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Op op;
        i32 kind;
        // Read according to the kind: signed integers for 1, float bits for 2, a single byte for
        // 0.
        u32 min, max, before;
        float x;
        u32 after;
        bool changed;
    };
    // With minimum 10 and maximum 5, a set of 1 is raised to 10 and then cut to 5; the other order
    // would leave 10. Adding 1 to 0x7FFFFFFF wraps to the lowest integer, which the minimum lifts
    // to -10, where a saturating sum would stay at the top. The word 0x80000000 is not zero as
    // bits but is -0.0 as a float, so that toggle counts it as off and switches on.
    const Case cases[] = {
        {"int set rounds up", Op::set, 1, IMIN, IMAX, 0, 2.5f, 3, true},
        {"int set rounds away below zero", Op::set, 1, IMIN, IMAX, 0, -2.5f, i(-3), true},
        {"int set: huge operand, small maximum", Op::set, 1, IMIN, 100, 0, 3.0e9f, 100, true},
        {"int set: huge operand saturates", Op::set, 1, IMIN, IMAX, 0, 3.0e9f, IMAX, true},
        {"int set to the current value", Op::set, 1, IMIN, IMAX, 3, 3.0f, 3, false},
        {"int set: minimum above maximum", Op::set, 1, 10, 5, 0, 1.0f, 5, true},
        {"int add wraps before the clamp", Op::add, 1, i(-10), IMAX, IMAX, 1.0f, i(-10), true},
        {"int scale", Op::scale, 1, IMIN, IMAX, 3, 2.5f, 8, true},
        {"int toggle on", Op::toggle, 1, IMIN, IMAX, 0, 0.0f, 1, true},
        {"int toggle off", Op::toggle, 1, IMIN, IMAX, 5, 0.0f, 0, true},
        {"float set NaN takes the minimum", Op::set, 2, f2u(-1.0f), f2u(1.0f), f2u(0.5f), nan, f2u(-1.0f), true},
        {"float set above the maximum", Op::set, 2, f2u(-1.0f), f2u(1.0f), 0, 4.0f, f2u(1.0f), true},
        {"float add", Op::add, 2, f2u(-10.0f), f2u(10.0f), f2u(1.5f), 1.0f, f2u(2.5f), true},
        {"float scale", Op::scale, 2, f2u(-10.0f), f2u(10.0f), f2u(1.5f), 2.0f, f2u(3.0f), true},
        {"float toggle of -0", Op::toggle, 2, f2u(-10.0f), f2u(10.0f), 0x80000000u, 0.0f, f2u(TOGGLE), true},
        {"float toggle off", Op::toggle, 2, f2u(-10.0f), f2u(10.0f), f2u(TOGGLE), 0.0f, 0, true},
        {"bool set", Op::set, 0, 0, 1, 0, 2.0f, 1, true},
        {"bool set to 0", Op::set, 0, 0, 1, 1, 0.0f, 0, true},
        {"bool add does nothing", Op::add, 0, 0, 1, 0, 1.0f, 0, false},
        {"bool scale does nothing", Op::scale, 0, 0, 1, 1, 0.0f, 1, false},
        {"bool toggle", Op::toggle, 0, 0, 1, 1, 0.0f, 0, true},
        {"kind 3 is left alone", Op::set, 3, 0, 100, 9, 2.0f, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        var(c.kind, c.min, c.max, c.before);
        run(c.op, c.x);
        // A bool owns only the byte at VALUE, the low byte of the word var() wrote, so the other
        // three are left out of the comparison.
        EXPECT_EQ(c.kind == 0 ? (u32)rd8(VALUE) : rd32(VALUE), c.after);
        EXPECT_EQ(rd8(CHANGED), c.changed ? 1 : 0);
    }
}

TEST_F(ConsoleVarOps, NoStorageNoEntryAndKindNames) {
    for (const Op op : {Op::set, Op::add, Op::scale, Op::toggle}) {
        var(1, IMIN, IMAX, 4, false);
        // Any edit that got through would show, since 4 would become 2, 6, 8 or 0.
        run(op, 2.0f);
        EXPECT_EQ(rd32(VALUE), 4u);
        EXPECT_EQ(rd8(CHANGED), 0);
    }
    gcall<entry::console_var_toggle>(ctx, 0u);  // a null entry is ignored
    // Kinds 0 to 2 map to themselves and any other tried here, negative ones included, to -1.
    for (const auto& [kind, want] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, -1}, {-1, -1}, {7, -1}})
        EXPECT_EQ((i32)gcall<entry::console_kind_normalise>(ctx, (u32)kind), want) << kind;
}
// A variable registered in the place of an image constant the start-up could not give still
// holds the unknown mark there: every edit, of any kind, stops naming the constant instead of
// taking the mark for a value.
TEST_F(ConsoleVarOps, AVariableInAnUnknownConstantsPlaceStopsEveryEdit) {
    guest_constant_mark_unknown(entry::sway_tune_extra);
    const u32 place = entry::sway_tune_extra.addr;
    for (const i32 kind : {VAR_BOOL, VAR_INT, VAR_FLOAT})
        for (const Op op : {Op::set, Op::add, Op::scale, Op::toggle}) {
            if (kind == VAR_BOOL && (op == Op::add || op == Op::scale)) continue;  // no such edit of a bool
            // The tens give the kind and the last digit the operation's place in Op, so scale ends
            // in 2.
            SCOPED_TRACE(kind * 10 + (int)op);
            // This must come before the redirect below, because var() points the record at VALUE;
            // its own writes never touch the marked place, so the mark survives from one pass to
            // the next.
            var(kind, 0, f2u(100.0f), 0);
            set(VAR, cvar::value, place);
            const std::string m = fatal_message_of([&] { run(op, 1.0f); });
            EXPECT_NE(m.find("constant: sway_tune_extra is read"), std::string::npos) << m;
        }
}
}  // namespace
}  // namespace sequence_objects_console_var_ops_unit_test
