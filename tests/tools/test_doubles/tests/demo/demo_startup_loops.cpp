// Loops over globals: one that stores through its variable writes every global it names.
TEST_F(Demo, StartUpLoops) {
    for (const GuestVar<u32>* k : {&entry::demo_limit, &entry::demo_count}) k->set(0u);
    const std::pair<const GuestVar<u32>*, u32> values[] = {{&entry::demo_count, 1u}, {&entry::demo_limit, 2u}};
    for (const auto& [var, v] : values) var->set(v);
    for (const GuestVar<u32>* k : {&entry::demo_limit}) EXPECT_EQ(k->get(), 5u);
    for (const auto& [v, x] : std::initializer_list<std::pair<GuestVar<u32>, u32>>{{entry::demo_limit, 3u}}) {
        v.set(x);
    }
}
