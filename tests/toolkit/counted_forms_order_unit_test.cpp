// What the order of a routine's counted sites costs: a question about the K-th site near one end
// of a long routine is answered however many sites the routine holds, and one whose work passes
// the call order's budget is refused with a reason that names it (the report's first line counts
// the rules that give that reason). The shapes the counted forms read are tried on clang's and
// GCC's code in call_order_test.cpp.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/image_order.h"

namespace toolkit_counted_forms_order_unit_test {
namespace {
using image_analysis::RunGraph;
using image_analysis::SiteOrder;

// Straight-line code of `n` units, one counted site at each, the first at the entry.
RunGraph line_of(u32 n) {
    RunGraph g;
    g.first.resize(n + 1u);
    for (u32 u = 0; u < n; ++u) {
        g.first[u] = (u32)g.to.size();
        if (u + 1u < n) g.to.push_back(u + 1u);
    }
    g.first[n] = (u32)g.to.size();
    g.exit.assign(n, 0);
    g.exit[n - 1u] = 1;
    return g;
}

TEST(CountedFormsOrder, ALongRoutineIsAnsweredNearItsEndsAndRefusedByNamePastTheBudget) {
    constexpr u32 N = 1u << 17;
    std::vector<u32> sites(N);
    for (u32 u = 0; u < N; ++u) sites[u] = u;
    SiteOrder order(line_of(N), sites);
    const auto name = [](size_t j) { return "site " + std::to_string(j); };
    const struct {
        u32 k;
        bool from_end;
        i32 site;  // -1: refused for the budget
    } cases[] = {{1, false, 0}, {8, false, 7}, {1, true, (i32)N - 1}, {3, true, (i32)N - 3}, {64, false, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + (c.from_end ? " from the end" : ""));
        std::string why;
        EXPECT_EQ(order.nth(c.k, c.from_end, nullptr, name, &why), c.site) << why;
        if (c.site < 0) {
            EXPECT_NE(why.find("past the call order's budget"), std::string::npos) << why;
        }
        // Where the order cannot say, any other code may stand on the counted side.
        EXPECT_EQ(order.may_stand_before(N - 1u, -1, c.k, c.from_end), c.site < 0 || c.from_end);
    }
}
}  // namespace
}  // namespace toolkit_counted_forms_order_unit_test
