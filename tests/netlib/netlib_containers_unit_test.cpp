// The library's containers and digest on guest memory: the growable array (growth, moves,
// both searches, walks, freeing order, a growth that fails), the hash table of array buckets,
// and MD5 against the published test suite with arbitrary splits.
#include <functional>
#include <type_traits>
#include <map>
#include <string>
#include <vector>
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "tests/support/guest_fixture.h"

namespace netlib_containers_unit_test {
// Guest code paths of the containers and of MD5 are called through their entry points and judged
// by comparing text. Operand words are staged at DATA, the library allocates through the hooks
// that SetUp registers, and the callbacks write what they were called with into g_trace. A table
// row's lambda runs some operations and joins array contents, the trace and the count of live
// blocks into one string, which must equal the row's text. The hooks and rows share the globals
// below, so these are reset before each row; leftovers from one row would otherwise show up in the
// next.
constexpr u32 DATA = 0x09000000u;
constexpr u32 HEAP = 0x09100000u;
// The embedding game's memory hooks and the callbacks its modules hand to the containers.
constexpr u32 HOOK_ALLOC = 0x08900000u, HOOK_FREE = 0x08900100u, HOOK_REALLOC = 0x08900200u, HOOK_ALIGNED = 0x08900300u;
// These are guest addresses without code behind them. Each one used by a test needs a
// register_double in SetUp before the library is handed the address, because the library calls it
// like a game function.
constexpr u32 CB_FREE = 0x08900400u, CB_COMPARE = 0x08900500u, CB_STOP_AT = 0x08900600u, CB_APPEND_ONCE = 0x08900700u,
              CB_HASH = 0x08900800u, CB_KEY_EQUAL = 0x08900900u, CB_VISIT = 0x08900A00u;

// Lines are added in call order, so comparing the joined text proves the order of the calls as
// well as their arguments.
std::vector<std::string> g_trace;
std::map<u32, u32> g_blocks;  // live blocks of the test heap and their sizes
// Bump pointer that only moves forward. SetUp puts it back to HEAP, but the loops over rows clear
// just g_blocks, so a block freed in one row is not handed out again in a later one.
u32 g_next = HEAP;
// Looked at by the realloc hook alone. While it is set, the hook returns null before touching the
// old block, as a failed realloc does, so existing elements stay readable.
bool g_refuse_realloc = false;
int g_allocs_left = -1;  // allocations that succeed before the heap runs dry (-1: no limit)
// CB_APPEND_ONCE is handed an element, not the array it belongs to, so the row puts the array here
// before it starts the walk.
u32 g_append_to = 0;

// The limit is checked before the pointer moves, so a refused request leaves neither a gap nor an
// entry in g_blocks. With g_allocs_left at 1 the first call succeeds and takes it to 0, and
// further calls return null; -1 passes both tests and stays -1.
u32 heap_alloc(u32 n) {
    if (g_allocs_left == 0) return 0;
    if (g_allocs_left > 0) --g_allocs_left;
    const u32 at = g_next;
    // Addresses advance in steps of 16 bytes: a request for 20 moves the pointer by (20 + 15) &
    // ~15 = 32. The map keeps the unrounded 20, which the realloc hook relies on to copy just the
    // bytes that were asked for.
    g_next += (n + 15u) & ~15u;
    g_blocks[at] = n;
    return at;
}

class NetlibContainersUnitTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_trace.clear();
        g_blocks.clear();
        g_next = HEAP;
        g_refuse_realloc = false;
        g_allocs_left = -1;
        register_double(HOOK_ALLOC, [](CpuContext& c, u32) { c.v0() = heap_alloc(c.a0()); });
        register_double(HOOK_FREE, [](CpuContext& c, u32) { g_blocks.erase(c.a0()); });
        // Growth goes through a new block each time, so a successful one changes the address and
        // code that kept an old element pointer would read a released block. A null old block
        // makes this a plain allocation. If heap_alloc fails, the old block stays registered and
        // null is returned.
        register_double(HOOK_REALLOC, [](CpuContext& c, u32) {
            if (g_refuse_realloc) return void(c.v0() = 0);
            const u32 old = c.a0(), n = c.a1();
            const u32 fresh = heap_alloc(n);
            if (old != 0 && fresh != 0) {
                // Copy the smaller of both sizes: growing 12 bytes to 24 copies 12, and shrinking
                // 24 to 12 copies 12 too. The old size comes from g_blocks, so the entry is erased
                // only after the copy.
                const u32 keep = g_blocks[old] < n ? g_blocks[old] : n;
                for (u32 i = 0; i < keep; ++i) wr8(fresh + i, rd8(old + i));
                g_blocks.erase(old);
            }
            c.v0() = fresh;
        });
        // The hooks have to be set before the first container is made, since creating one
        // allocates its record and its block through them.
        call(net_set_mem_hooks, 0, {HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, HOOK_ALIGNED});
        // Elements are words (the array tests) or key/value word pairs (the table tests).
        register_double(CB_FREE, [](CpuContext& c, u32) { g_trace.push_back("free " + std::to_string(rd32(c.a0()))); });
        // The words are compared as signed numbers and the result is -1, 0 or 1 in the return
        // register. The trace keeps the argument order, which lets the search rows tell whether
        // the key or the element was passed first.
        register_double(CB_COMPARE, [](CpuContext& c, u32) {
            const i32 a = (i32)rd32(c.a0()), b = (i32)rd32(c.a1());
            g_trace.push_back("cmp " + std::to_string(a) + " " + std::to_string(b));
            c.v0() = (u32)(a < b ? -1 : a > b ? 1 : 0);
        });
        // The walk hands its extra argument over in the second register. Returning 0 ends
        // net_array_map_back at this element, and 1 lets it go on.
        register_double(CB_STOP_AT, [](CpuContext& c, u32) {
            g_trace.push_back("visit " + std::to_string(rd32(c.a0())));
            c.v0() = rd32(c.a0()) == c.a1() ? 0u : 1u;
        });
        // Lengthens the array while it is being walked. The test for element 1 limits this to one
        // append; appending at each visit would give the walk a new element every time and it
        // would not end. The new word is staged at DATA + 0x80, away from the word that append()
        // uses.
        register_double(CB_APPEND_ONCE, [](CpuContext& c, u32) {
            g_trace.push_back("visit " + std::to_string(rd32(c.a0())));
            if (rd32(c.a0()) == 1) {
                wr32(DATA + 0x80, 99);
                gcall<entry::net_array_append>(c, g_append_to, DATA + 0x80);
            }
        });
        // The second argument is the bucket count, so the result is a valid bucket index. With 4
        // buckets, keys 3, 7 and 11 all give 3.
        register_double(CB_HASH, [](CpuContext& c, u32) { c.v0() = rd32(c.a0()) % c.a1(); });
        // Equality is reported as 0, in the manner of a compare function, and 1 means different.
        // Swapping the two would make lookups match the wrong keys.
        register_double(CB_KEY_EQUAL, [](CpuContext& c, u32) { c.v0() = rd32(c.a0()) == rd32(c.a1()) ? 0u : 1u; });
        // The constant 1 keeps net_hash_map_back going to its end, so the full order of the walk
        // lands in the trace.
        register_double(CB_VISIT, [](CpuContext& c, u32) {
            g_trace.push_back("visit " + std::to_string(rd32(c.a0())));
            c.v0() = 1;
        });
    }

    // Builds an array of 4-byte elements by appending one word after the other, so the growth path
    // runs whenever the list is longer than the capacity. The caller owns the array; rows that
    // don't free it leave its blocks in g_blocks until the next row clears the map.
    u32 array(std::initializer_list<u32> words, u32 grow_by = 0, u32 free_fn = CB_FREE) {
        const u32 a = call(net_array_new, 0, {4, grow_by, free_fn});
        for (u32 w : words) append(a, w);
        return a;
    }
    // The element is passed by address, and the word at DATA is overwritten by the next call. The
    // array therefore has to hold its own copy for words() to show the right contents.
    void append(u32 a, u32 w) {
        wr32(DATA, w);
        call(net_array_append, 0, {a, DATA});
    }
    // Reads the elements straight from the data block at 4 * i, without net_array_get, so a fault
    // in the getter can't hide one in the contents. It fits arrays of 4-byte elements only.
    std::string words(u32 a) {
        std::string s;
        for (i32 i = 0; i < get(a, net_array::count); ++i)
            s += (i ? "," : "") + std::to_string(rd32(get(a, net_array::data) + 4u * (u32)i));
        return s;
    }
    // The key is staged at DATA, which overwrites whatever a row had put there. The result is
    // taken as signed because -1 means not found, and a nonzero `sorted` selects the search for
    // ordered arrays.
    i32 search(u32 a, u32 key, u32 start, u32 sorted) {
        wr32(DATA, key);
        return (i32)gcall<entry::net_array_search>(ctx, a, DATA, CB_COMPARE, start, sorted);
    }
    // Joins the lines and empties the trace, so each call reports what happened since the one
    // before. Rows also call it just to throw earlier lines away.
    std::string trace() {
        std::string s;
        for (const auto& t : g_trace) s += (s.empty() ? "" : "; ") + t;
        g_trace.clear();
        return s;
    }
};

constexpr u32 X = 24, Y = 25, Z = 26, NEW = 7;

TEST_F(NetlibContainersUnitTest, ArrayOperations) {
    using F = std::remove_pointer_t<decltype(this)>;  // the test's own class: its lambdas reach the fixture
    // Each case runs on a fresh heap and gives a result text, checked against `want`.
    const struct {
        const char* what;
        std::function<std::string(F&)> run;
        const char* want;
    } cases[] = {
        {"grow-by 0 becomes 8",
         [](F& f) {
             const u32 a = f.array({});
             return std::to_string(get(a, net_array::capacity)) + " " + std::to_string(get(a, net_array::count));
         },
         "8 0"},
        {"grow-by 3: capacity 6 at the fourth insert, contents kept",
         [](F& f) {
             // Three elements fill the capacity of 3 exactly. The fourth append grows it by the
             // grow-by value to 3 + 3 = 6 and moves the contents to the new block.
             const u32 a = f.array({1, 2, 3}, 3);
             std::string s = std::to_string(get(a, net_array::capacity));
             f.append(a, 4);
             return s + " " + std::to_string(get(a, net_array::capacity)) + " " + f.words(a);
         },
         "3 6 1,2,3,4"},
        {"get outside 0 .. count - 1 is null",
         [](F& f) {
             // With two elements, index 0xFFFFFFFF stands for -1 and index 2 is one past the end,
             // so both give null. Index 1 gives the block's address plus 1 * 4.
             const u32 a = f.array({X, Y});
             return std::to_string(f.call(net_array_get, 0, {a, 0xFFFFFFFFu})) + " " +
                    std::to_string(f.call(net_array_get, 0, {a, 2})) + " " +
                    std::to_string(f.call(net_array_get, 0, {a, 1}) - get(a, net_array::data));
         },
         "0 0 4"},
        {"insert at 0 shifts up, at count appends",
         [](F& f) {
             const u32 a = f.array({X, Y});
             wr32(DATA, NEW);
             // The first insert turns 24,25 into 7,24,25. The count is then 3, so index 3 of the
             // second insert is the end of the array and nothing shifts.
             f.call(net_array_insert, 0, {a, DATA, 0});
             f.call(net_array_insert, 0, {a, DATA, 3});
             return f.words(a);
         },
         "7,24,25,7"},
        {"remove_at frees nothing, delete_at frees",
         [](F& f) {
             const u32 a = f.array({X, Y, Z});
             // Index 2 is taken out first and leaves no line in the trace, then index 0 is deleted
             // and logs 24. Both index and order matter here, since removing index 0 first would
             // move the others down.
             f.call(net_array_remove_at, 0, {a, 2});
             f.call(net_array_delete_at, 0, {a, 0});
             return f.words(a) + " | " + f.trace();
         },
         "25 | free 24"},
        {"replace frees the old element, set does not",
         [](F& f) {
             const u32 a = f.array({X, Y});
             wr32(DATA, NEW);
             f.call(net_array_set, 0, {a, DATA, 0});
             wr32(DATA, Z);
             f.call(net_array_replace, 0, {a, DATA, 1});
             return f.words(a) + " | " + f.trace();
         },
         "7,26 | free 25"},
        {"clear frees from the last, keeps the block",
         [](F& f) {
             const u32 a = f.array({0, 1, 2});
             const u32 block = get(a, net_array::data);
             f.call(net_array_clear, 0, {a});
             return f.trace() + " | " + std::to_string(get(a, net_array::count)) + " " +
                    std::to_string(get(a, net_array::capacity)) + (get(a, net_array::data) == block ? " kept" : " moved");
         },
         "free 2; free 1; free 0 | 0 8 kept"},
        {"free frees from the first, then the block and the record",
         [](F& f) {
             const u32 a = f.array({0, 1, 2});
             f.call(net_array_free, 0, {a});
             return f.trace() + " | " + std::to_string(g_blocks.size());
         },
         "free 0; free 1; free 2 | 0"},
        {"linear search: key first, counted from the array's start",
         [](F& f) {
             const u32 a = f.array({X, Y, Y});
             // Starting at 2 gives 2 and not 0, so the index counts from the array's start.
             // Starting at 3, the count, and searching a null array both give -1. The trace is
             // dropped before the last search, so it shows that one's three comparisons alone.
             const i32 r = f.search(a, Y, 2, 0);
             const i32 past = f.search(a, Y, 3, 0);
             const i32 none = f.search(0, Y, 0, 0);
             f.trace();
             const i32 missing = f.search(a, Z, 0, 0);
             return std::to_string(r) + " " + std::to_string(past) + " " + std::to_string(none) + " " +
                    std::to_string(missing) + " | " + f.trace();
         },
         "2 -1 -1 -1 | cmp 26 24; cmp 26 25; cmp 26 25"},
        {"sorted search finds the first of a run; element first",
         [](F& f) {
             const u32 a = f.array({1, 3, 3, 5});
             std::string s;
             for (u32 key : {4u, 3u, 6u, 0u, 5u}) s += std::to_string(f.search(a, key, 0, 1)) + " ";
             // Keeps the first comparison of the first search, for key 4, because the number and
             // choice of later probes are not part of the claim. The line reads 3 then 4: the
             // element comes first, the reverse of the linear search.
             g_trace.resize(1);
             return s + "| " + f.trace();
         },
         "-1 1 -1 -1 3 | cmp 3 4"},
        {"map_back stops at Y, from the last",
         [](F& f) {
             const u32 a = f.array({X, Y, Z});
             // The walk visits 26, then 25, where the callback returns 0, and the address of that
             // element comes back: offset 4, index 1. On an empty array the function is not called
             // and the result is null.
             const u32 hit = f.call(net_array_map_back, 0, {a, CB_STOP_AT, Y});
             const u32 empty = f.call(net_array_map_back, 0, {f.array({}), CB_STOP_AT, Y});
             return f.trace() + " | " + std::to_string(hit - get(a, net_array::data)) + " " + std::to_string(empty);
         },
         "visit 26; visit 25 | 4 0"},
        {"map sees elements the function appends",
         [](F& f) {
             // Three elements in a capacity of 8 leave room for the appended 99, so the block
             // stays where it is during the walk. The walk has to read the count anew at each step
             // to reach the fourth element.
             g_append_to = f.array({0, 1, 2});
             f.call(net_array_map, 0, {g_append_to, CB_APPEND_ONCE, 0});
             return f.trace();
         },
         "visit 0; visit 1; visit 2; visit 99"},
        {"sort goes through the toolchain's quicksort",
         [](F& f) {
             const u32 a = f.array({5, 1, 4, 2, 3});
             f.call(net_array_sort, 0, {a, CB_COMPARE});
             g_trace.clear();
             return f.words(a);
         },
         "1,2,3,4,5"},
        {"a growth that fails leaves the array as it was",
         [](F& f) {
             const u32 a = f.array({1, 2, 3}, 3);
             const u32 block = get(a, net_array::data);
             // Both ways to add an element meet the refused growth: the append at the end and the
             // insert at 0, which must not shift the old elements before it knows there is room.
             // Contents, capacity and block address all stay.
             g_refuse_realloc = true;
             f.append(a, 4);
             wr32(DATA, 9);
             f.call(net_array_insert, 0, {a, DATA, 0});
             return f.words(a) + " " + std::to_string(get(a, net_array::capacity)) +
                    (get(a, net_array::data) == block ? " kept" : " moved");
         },
         "1,2,3 3 kept"},
        {"a record without memory: no array, nothing kept",
         [](F& f) {
             // net_array_new allocates twice. The second allocation fails here, and g_blocks being
             // empty afterwards shows that the record from the first one was given back.
             g_allocs_left = 1;  // the record, not the block
             const u32 a = f.call(net_array_new, 0, {4, 0, 0});
             return std::to_string(a) + " " + std::to_string(g_blocks.size());
         },
         "0 0"},
    };
    // Capturing starts before the loop because the logged line comes from a row in its middle, the
    // one that grows from 3 to 6 slots; it is looked for after all rows have run.
    log_capture_start();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        g_blocks.clear();
        g_trace.clear();
        g_refuse_realloc = false;
        g_allocs_left = -1;
        EXPECT_EQ(k.run(*this), k.want);
    }
    EXPECT_TRUE(log_contains("net_array_grow: no memory for 6 slots of 4 bytes; the array keeps 3"));
}

TEST_F(NetlibContainersUnitTest, HashTableOperations) {
    using F = std::remove_pointer_t<decltype(this)>;  // the test's own class: its lambdas reach the fixture
    // Elements: key word, value word; hash = key modulo the bucket count.
    const auto put = [](F& f, u32 t, u32 key, u32 value) {
        wr32(DATA, key);
        wr32(DATA + 4, value);
        f.call(net_hash_put, 0, {t, DATA});
    };
    // The key is staged at DATA + 0x40, apart from the element that put() writes at DATA. A hit
    // returns the element's address, so its value is the word 4 bytes further on.
    const auto find = [](F& f, u32 t, u32 key) {
        wr32(DATA + 0x40, key);
        const u32 at = f.call(net_hash_find, 0, {t, DATA + 0x40});
        return at == 0 ? std::string("none") : std::to_string(rd32(at + 4));
    };
    // Elements of 8 bytes in 4 buckets: keys 1, 5 and 9 share bucket 1, keys 2 and 6 share bucket
    // 2, and keys 3, 7, 11 and 15 share bucket 3. The rows pick their keys by this.
    const auto table = [](F& f) { return f.call(net_hash_new, 0, {8, 4, CB_HASH, CB_KEY_EQUAL, CB_FREE}); };
    const struct {
        const char* what;
        std::function<std::string(F&)> run;
        const char* want;
    } cases[] = {
        {"counts: null, new, three keys, a replaced key",
         [&](F& f) {
             const u32 t = table(f);
             std::string s = std::to_string(f.call(net_hash_count, 0, {0})) + " " + std::to_string(f.call(net_hash_count, 0, {t}));
             put(f, t, 1, 10), put(f, t, 2, 20), put(f, t, 3, 30);
             s += " " + std::to_string(f.call(net_hash_count, 0, {t}));
             // Putting key 2 a second time replaces its element: the count stays 3, the old
             // element goes to the free function once, and the lookup gives 21.
             put(f, t, 2, 21);
             return s + " " + std::to_string(f.call(net_hash_count, 0, {t})) + " " + find(f, t, 2) + " | " + f.trace();
         },
         "0 0 3 3 21 | free 2"},
        {"remove: a missing key frees nothing, a stored one once",
         [&](F& f) {
             const u32 t = table(f);
             put(f, t, 1, 10), put(f, t, 5, 50);
             std::string s;
             // Key 9 hashes to bucket 1, where 1 and 5 already sit, so the removal has to compare
             // keys and not just find a filled bucket. It returns 0 and frees nothing, while key 1
             // returns 1 and key 5 stays findable.
             for (u32 key : {9u, 1u}) {
                 wr32(DATA + 0x40, key);
                 s += std::to_string(f.call(net_hash_remove, 0, {t, DATA + 0x40}));
                 s += " [" + f.trace() + "] ";
             }
             return s + find(f, t, 1) + " " + find(f, t, 5) + " " + std::to_string(f.call(net_hash_remove, 0, {0, DATA}));
         },
         "0 [] 1 [free 1] none 50 0"},
        {"colliding keys are both kept and found; null table finds nothing",
         [&](F& f) {
             const u32 t = table(f);
             put(f, t, 3, 30), put(f, t, 7, 70), put(f, t, 11, 110);
             return find(f, t, 3) + " " + find(f, t, 7) + " " + find(f, t, 11) + " " + find(f, t, 15) + " " + find(f, 0, 3) +
                    " " + std::to_string(get(rd32(get(t, net_hash::buckets) + 12), net_array::count));
         },
         "30 70 110 none none 3"},
        {"walks: map in bucket order, a null function calls nothing; map_back walks all and gives null",
         [&](F& f) {
             const u32 t = table(f);
             // Bucket 1 ends up with 1,5 and bucket 2 with 6,2, each in order of insertion. The
             // forward walk gives 1,5,6,2. The backward one still takes the buckets in rising
             // order but reads each from its end, giving 5,1,2,6.
             put(f, t, 6, 0), put(f, t, 1, 0), put(f, t, 5, 0), put(f, t, 2, 0);
             f.call(net_hash_map, 0, {t, 0, 0});
             f.call(net_hash_map, 0, {t, CB_VISIT, 0});
             const std::string forward = f.trace();
             const u32 r = f.call(net_hash_map_back, 0, {t, CB_VISIT, 0});
             const std::string back = f.trace();
             const u32 hit = f.call(net_hash_map_back, 0, {t, CB_STOP_AT, 5});
             return forward + " | " + back + " | " + std::to_string(r) + " " + std::to_string(rd32(hit));
         },
         "visit 1; visit 5; visit 6; visit 2 | visit 5; visit 1; visit 2; visit 6 | 0 5"},
        {"free passes every element to the free function and returns every block",
         [&](F& f) {
             const u32 t = table(f);
             put(f, t, 1, 0), put(f, t, 2, 0);
             f.call(net_hash_free, 0, {t});
             f.call(net_hash_free, 0, {0});
             return f.trace() + " | " + std::to_string(g_blocks.size());
         },
         "free 1; free 2 | 0"},
        {"a bucket without memory: no table, nothing kept",
         [&](F& f) {
             // Seven allocations succeed and the eighth, the third bucket's block, fails. The
             // table must then unwind the third record, two finished buckets, the bucket list and
             // its own record, or blocks would be left in g_blocks.
             g_allocs_left = 2 + 2 * 2 + 1;  // record, bucket list, two buckets, the third's record
             const u32 t = table(f);
             return std::to_string(t) + " " + std::to_string(g_blocks.size());
         },
         "0 0"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        g_blocks.clear();
        g_trace.clear();
        g_allocs_left = -1;
        EXPECT_EQ(k.run(*this), k.want);
    }
}

TEST_F(NetlibContainersUnitTest, Md5DigestsAnySplitAndClearsTheContext) {
    // The padding block and the digits are the start-up's: no test fill.
    const struct {
        std::string text;
        const char* hex;
    } suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    constexpr u32 CTX = DATA + 0x1000, DIGEST = DATA + 0x1100, OUT = DATA + 0x1200;
    for (const auto& k : suite) {
        SCOPED_TRACE(k.text);
        put_bytes(DATA, k.text.data(), (u32)k.text.size());
        guest_fill(OUT, 0xEE, 40);
        call(net_md5_buffer_hex, 0, {DATA, (u32)k.text.size(), OUT});
        EXPECT_EQ(get_string(OUT), k.hex);
        // Two and three chunks split anywhere give the same digest; the context ends all zero.
        const u32 n = (u32)k.text.size();
        for (u32 cut = 0; cut <= n; ++cut) {
            // The second cut lies halfway through what the first leaves: for 80 bytes cut at 20 it
            // is 20 + 60 / 2 = 50, giving chunks of 20, 30 and 30. A cut at 0 or at the end makes
            // empty chunks, which must change nothing.
            const u32 cut2 = cut + (n - cut) / 2;
            // The context starts as garbage, so net_md5_init has to set all it relies on, and the
            // zero words checked after net_md5_final can't be left over from before.
            guest_fill(CTX, 0xEE, net_md5_context::size);
            call(net_md5_init, 0, {CTX});
            call(net_md5_update, 0, {CTX, DATA, cut});
            call(net_md5_update, 0, {CTX, DATA + cut, cut2 - cut});
            call(net_md5_update, 0, {CTX, DATA + cut2, n - cut2});
            call(net_md5_final, 0, {DIGEST, CTX});
            call(net_md5_hex, 0, {DIGEST, OUT});
            ASSERT_EQ(get_string(OUT), k.hex) << "cut at " << cut << " and " << cut2;
            for (u32 w = 0; w < net_md5_context::size; w += 4) ASSERT_EQ(rd32(CTX + w), 0u) << "context word " << w;
        }
    }
    // A long message: the bit count passes through every block boundary.
    std::string million;
    for (int i = 0; i < 1000; ++i) million += 'a';
    put_bytes(DATA, million.data(), 1000);
    call(net_md5_init, 0, {CTX});
    // 1000 is 15 blocks of 64 and 40 bytes more, so each update starts at another offset in the
    // block, and partly filled blocks are carried from call to call.
    for (int i = 0; i < 1000; ++i) call(net_md5_update, 0, {CTX, DATA, 1000});
    call(net_md5_final, 0, {DIGEST, CTX});
    call(net_md5_hex, 0, {DIGEST, OUT});
    EXPECT_EQ(get_string(OUT), "7707d6ae4e027c70eea2a935c2296f21") << "a million a";
}
}  // namespace netlib_containers_unit_test
