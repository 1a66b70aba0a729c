/*
 * Each double here gets its address indirectly, through a loop variable, a struct field, a
 * macro-built list, a constant or a helper's parameter, while the last test names entries without
 * doubling them.
 */
#include "demo_indirect_fixture.h"
#define N(x) Named{#x, entry::x.addr}
struct Named { const char* name; u32 addr; };
struct Step { const char* name; u32 fn; u32 data; };
void record(std::initializer_list<Named> list) {
    for (const Named& n : list) register_double(n.addr, recorder);
}
void at_second(u32 data, u32 fn) { register_double(fn, nothing); put_word(data, 1u); }
TEST_F(Demo, IndirectDoubles) {
    for (const GuestEntry* e : {&entry::demo_built, &entry::demo_callee}) stand_in(*e, nothing);
    for (auto e : {u32{entry::demo_query}}) register_double(e, nothing);
    for (const u32 at : {entry::demo_built.addr}) {
        register_double(at, nothing);
    }
    const Step steps[] = {{"built", entry::demo_built.addr, entry::demo_query.addr}};
    // Only fn receives a double; demo_query, held in data, gets none from this loop.
    for (const Step& s : steps) register_double(s.fn, nothing);
    record({N(demo_callee),
            N(demo_query)});
    quiet(entry::demo_built.addr);
    const u32 FN = entry::demo_query.addr;
    register_double(FN, nothing);
}
TEST_F(Demo, NoDoubles) {
    for (const GuestEntry* e : {&entry::demo_built}) EXPECT_NE(e->addr, 0u);
    // The double goes to 0x100, the second argument; demo_built's address is only where the word 1
    // is written.
    at_second(entry::demo_built.addr, 0x100u);
    // stand_in(entry::demo_built, nothing) in a comment is none.
}
