// A test that stands in at a built function twice, at an unbuilt callee, and (allowed) once more.
TEST_F(Demo, Doubles) {
    stand_in(entry::demo_built, [](CpuContext& c, u32) { c.v0() = 5; });
    register_double(entry::demo_callee, [](CpuContext& c, u32) { c.v0() = 6; });
    stand_in_placeholder("demo_unbuilt", [](CpuContext& c, u32) { c.v0() = 7; });
}
TEST_F(Demo, TableOfDoubles) {
    bench::install_game_table({{entry::demo_callee.addr, one},
                               {entry::demo_query.addr, one}});
    register_double(entry::demo_built.addr, [](CpuContext& c, u32) { c.v0() = 8; });
}
TEST_F(Demo, PairsThatAreNoDoubles) {
    for (const auto& [a, b] : {std::pair{entry::demo_built, entry::demo_query}}) EXPECT_NE(a.addr, b.addr);
    const std::pair<u32, u32> words[] = {{entry::demo_built.addr, 0u}, {entry::demo_built.addr, UNTOUCHED}};
}
