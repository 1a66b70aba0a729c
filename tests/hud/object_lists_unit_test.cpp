// The display's three global object lists against a reference model: adds by id with the
// no-id and being-removed rules, removal by pointer (marked while a walk runs, purged when the
// outermost walk ends), membership by id, the lists' start and end, and the team comparison.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <set>
#include <vector>
#include "game/entities/controllable/entries.h"
#include "game/hud/entries.h"
#include "game/hud/object_lists.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace object_lists_unit_test {
namespace {
constexpr u32 S = 0x09500000u;
constexpr u32 OBJS = S, STRIDE = 0x40, VT = S + 0x8000, ROOT_AT = 0x20;

enum class Op { add, remove };
enum class List { a, b, c };

struct ListInfo {
    u32 table, add, remove, contains;  // the list and its three operations' entries
};

class ObjectLists : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // One class for every test object: both virtual-base words name the same root part.
        put_word(VT - ID_VBASE_BACK, ROOT_AT);
        put_word(VT - SHARED_ROOT_VBASE_BACK, ROOT_AT);
        gcall<entry::marker_file_init_ctor>(ctx);
        gcall<entry::radar_file_init_ctor>(ctx);
    }
    static u32 obj(u32 i) { return OBJS + STRIDE * i; }
    void make(u32 i, u32 id, bool removing = false) {
        guest_fill(obj(i), 0, STRIDE);
        set(obj(i), oroot::vtable, VT);
        set(obj(i) + ROOT_AT, oroot::id, id);
        set(obj(i) + ROOT_AT, oroot::flags, removing ? oroot::REMOVING : 0u);
    }
    static ListInfo info(List l) {
        switch (l) {
        case List::a:
            return {entry::global_object_list_a, guest_entry_address(entry::object_list_add_a),
                    guest_entry_address(entry::object_list_remove_a), guest_entry_address(entry::object_list_a_contains)};
        case List::b:
            return {entry::global_object_list_b, guest_entry_address(entry::object_list_add_b),
                    guest_entry_address(entry::object_list_remove_b), guest_entry_address(entry::object_list_b_contains)};
        case List::c:
            return {entry::global_object_list_c, guest_entry_address(entry::object_list_add_c),
                    guest_entry_address(entry::object_list_remove_c), guest_entry_address(entry::object_list_c_contains)};
        }
        return {};
    }
    // Every node of the list (marked ones too), as object pointers.
    static std::multiset<u32> nodes(u32 table, bool marked_too) {
        std::multiset<u32> out;
        for (u32 b = 0; b < get(table, idtab::size); ++b)
            for (u32 n = rd32(get(table, idtab::buckets) + 4 * b); n != 0; n = get(n, idnode::next))
                if (marked_too || get(n, idnode::deleted) == 0) out.insert(get(n, idnode::item));
        return out;
    }
};

// The reference: a list holds each object at most once, at most one object per id (999 is no
// id), and never takes an object being removed.
struct Model {
    std::map<List, std::multiset<u32>> held;
    std::map<u32, u32> id_of;
    std::set<u32> removing;
    void add(List l, u32 o) {
        auto& h = held[l];
        if (removing.count(o) != 0 || h.count(o) != 0) return;
        const u32 id = id_of[o];
        if (id != OBJECT_ID_NONE && std::any_of(h.begin(), h.end(), [&](u32 x) { return id_of[x] == id; })) return;
        h.insert(o);
    }
    u32 remove(List l, u32 o) {
        auto& h = held[l];
        const auto it = h.find(o);
        if (it == h.end()) return 0;
        h.erase(it);
        return 1;
    }
};

TEST_F(ObjectLists, AddsAndRemovesFollowTheReferenceModel) {
    struct Obj {
        u32 id;
        bool removing;
    };
    // Objects 0..4: ids congruent modulo the four buckets (one chain); 5 shares object 0's id;
    // 6 and 7 have no id; 8 is being removed.
    const Obj objs[] = {{3, false},   {7, false},   {11, false},  {15, false}, {19, false},
                        {3, false},   {999, false}, {999, false}, {20, true}};
    Model model;
    for (u32 i = 0; i < std::size(objs); ++i) {
        make(i, objs[i].id, objs[i].removing);
        model.id_of[obj(i)] = objs[i].id;
        if (objs[i].removing) model.removing.insert(obj(i));
    }
    struct Step {
        Op op;
        List list;
        u32 i;
    };
    const Step steps[] = {
        {Op::add, List::b, 0},    {Op::add, List::b, 0},    {Op::add, List::b, 5},    {Op::add, List::b, 6},
        {Op::add, List::b, 7},    {Op::add, List::b, 6},    {Op::add, List::b, 8},    {Op::add, List::b, 1},
        {Op::add, List::b, 2},    {Op::add, List::b, 3},    {Op::add, List::b, 4},    {Op::remove, List::b, 2},
        {Op::remove, List::b, 2}, {Op::remove, List::b, 6}, {Op::remove, List::b, 6}, {Op::add, List::b, 5},
        {Op::remove, List::b, 0}, {Op::add, List::b, 5},    {Op::add, List::a, 0},    {Op::add, List::a, 5},
        {Op::add, List::a, 6},    {Op::add, List::a, 6},    {Op::add, List::a, 8},    {Op::remove, List::a, 4},
        {Op::add, List::c, 1},    {Op::add, List::c, 1},    {Op::add, List::c, 7},    {Op::add, List::c, 7},
        {Op::add, List::c, 8},    {Op::remove, List::c, 1}, {Op::remove, List::c, 1}, {Op::add, List::c, 3},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++);
        const ListInfo li = info(s.list);
        if (s.op == Op::add) {
            gcall_addr(ctx, li.add, obj(s.i));
            model.add(s.list, obj(s.i));
        } else {
            EXPECT_EQ(gcall_addr(ctx, li.remove, obj(s.i)), model.remove(s.list, obj(s.i)));
        }
        for (const List l : {List::a, List::b, List::c}) {
            EXPECT_EQ(nodes(info(l).table, true), model.held[l]);
            EXPECT_EQ(get(info(l).table, idtab::count), model.held[l].size());
        }
    }
    // Membership by id: the listed ids, never 999, and the being-removed object's id only where
    // it is listed (nowhere here).
    for (const List l : {List::a, List::b, List::c}) {
        const ListInfo li = info(l);
        for (const u32 id : {3u, 7u, 11u, 15u, 19u, 20u, 999u}) {
            const bool listed = id != OBJECT_ID_NONE && std::any_of(model.held[l].begin(), model.held[l].end(),
                                                                    [&](u32 x) { return model.id_of[x] == id; });
            EXPECT_EQ(gcall_addr(ctx, li.contains, id), listed ? 1u : 0u) << "id " << id;
        }
    }
    EXPECT_EQ(gcall<entry::object_list_remove_b>(ctx, 0u), 0u);
}

TEST_F(ObjectLists, RemovalDuringAWalkMarksUntilTheOutermostWalkEnds) {
    for (u32 i = 0; i < 5; ++i) {
        make(i, 100 + 4 * i);
        gcall<entry::object_list_add_b>(ctx, obj(i));
    }
    const u32 list = entry::global_object_list_b;
    std::vector<u32> seen;
    {
        IdLiveWalk outer(ctx, list, true, OBJECT_LIST_AB_FLAVOUR);
        {
            IdLiveWalk inner(ctx, list, true, OBJECT_LIST_AB_FLAVOUR);
            EXPECT_EQ(gcall<entry::object_list_remove_b>(ctx, obj(2)), 1u);
        }
        EXPECT_EQ(get(list, idtab::count), 5u);  // the inner walk's end leaves the mark
        EXPECT_EQ(gcall<entry::object_list_b_contains>(ctx, 108u), 0u);
        for (u32 o = outer.next(); o != 0; o = outer.next()) {
            seen.push_back(o);
            if (o == obj(4)) {
                EXPECT_EQ(gcall<entry::object_list_remove_b>(ctx, obj(0)), 1u);
            }
        }
        EXPECT_EQ(get(list, idtab::count), 5u);
        EXPECT_EQ(get(list, idtab::walks), 1u);
    }
    EXPECT_EQ(get(list, idtab::walks), 0u);
    EXPECT_EQ(get(list, idtab::count), 3u);
    EXPECT_EQ(nodes(list, true), (std::multiset<u32>{obj(1), obj(3), obj(4)}));
    // The chain is newest first: 0 was marked before the walk reached it, 2 before it began.
    EXPECT_EQ(seen, (std::vector<u32>{obj(4), obj(3), obj(1)}));
}

TEST_F(ObjectLists, TheEndOfTheRunReleasesEveryNodeAndTheBuckets) {
    make(0, 5);
    make(1, 6);
    gcall<entry::object_list_add_a>(ctx, obj(0));
    gcall<entry::object_list_add_c>(ctx, obj(1));
    gcall<entry::object_list_add_b>(ctx, obj(1));
    gcall<entry::radar_file_init_dtor>(ctx);
    gcall<entry::marker_file_init_dtor>(ctx);
    for (const u32 t : {u32{entry::global_object_list_a}, u32{entry::global_object_list_b}, u32{entry::global_object_list_c}}) {
        EXPECT_EQ(get(t, idtab::count), 0u);
        EXPECT_EQ(get(t, idtab::size), 4u);
    }
}

TEST_F(ObjectLists, TeamCodeComparison) {
    struct Case {
        u32 first, second, expect;
    };
    const Case cases[] = {{2, 2, 1}, {2, 4, 2}, {4, 4, 1}, {0, 1, 0}, {1, 0, 0}, {3, 4, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(gcall<entry::team_relation_code>(ctx, c.first, c.second), c.expect) << c.first << " " << c.second;
}
}  // namespace
}  // namespace object_lists_unit_test
