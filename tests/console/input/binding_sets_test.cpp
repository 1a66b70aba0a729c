// Binding sets and the binding stack, with scripted input sources: each source yields the value
// and second output stored in its record and takes part only when its set is active and its
// script says so.
#include "game/console/input/input.h"
#include "tests/console/console_fixture.h"

namespace console_input_binding_sets_test {
namespace {

namespace {
// A scripted source: the base fields, then value, second output and "takes part" flag.
namespace fake {
constexpr Field<float, 16> value;
constexpr Field<float, 20> second;
constexpr Field<u32, 24> engages;
// Counts the calls of the reset double. The sources keep the count in guest memory, so a test can
// tell which of them a set passed a reset on to, and how often.
constexpr Field<u32, 28> resets;
constexpr u32 size = 32;
}  // namespace fake

constexpr u32 VTABLE = 0x09180000u;
constexpr u32 EVALUATE = 0x09180100u, RESET = 0x09180104u, DESTROY = 0x09180108u;
// Addresses in the order the destroy double received them. The list is shared by all tests here,
// so SetUp empties it before each one.
inline std::vector<u32> g_destroyed;

// The arguments arrive in guest registers: a0 is the source, the low byte of a1 says whether the
// set is active, a2 and a3 are the addresses for the two outputs. Both outputs are written even
// when the source stays out, so a set that ignored the ENGAGED flag would pick up values it must
// not count.
void evaluate(CpuContext& ctx, u32) {
    const u32 s = ctx.a0();
    wrf(ctx.a2(), get(s, fake::value));
    wrf(ctx.a3(), get(s, fake::second));
    set(s, isrc::flags, (ctx.a1() & 0xFFu) != 0 && get(s, fake::engages) != 0 ? isrc::ENGAGED : 0u);
}
// Counts the call and drops the engaged flag. The scripted value stays as it was, so the next
// evaluation yields it again.
void reset(CpuContext& ctx, u32) {
    set(ctx.a0(), fake::resets, get(ctx.a0(), fake::resets) + 1);
    set(ctx.a0(), isrc::flags, 0);
}
// Only notes the address: it frees nothing and does not follow the next link. What ends up in the
// list is therefore just the sources the set destroyed by a direct call.
void destroy(CpuContext& ctx, u32) { g_destroyed.push_back(ctx.a0()); }

class BindingSetTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        g_destroyed.clear();
        register_double(EVALUATE, evaluate);
        register_double(RESET, reset);
        register_double(DESTROY, destroy);
        put_vtable(VTABLE, {0, DESTROY, RESET, EVALUATE});
        // The stack is one global list in guest memory, so its words are zeroed here and every
        // test starts with no head, no tail and a count of 0.
        for (u32 off = 0; off < dlist::size; off += 4) wr32(entry::binding_stack + off, 0);
    }
    // Builds a record on the guest heap without a constructor, so every base field is set by hand.
    // The next link has to be 0 because appending chains sources through it. The default weight of
    // 1 lets the value through unscaled.
    static u32 source(CpuContext& ctx, float value, float weight = 1.0f, float second = 0.0f, bool engages = true) {
        const u32 s = gcall<entry::cxx_operator_new>(ctx, fake::size);
        set(s, isrc::vtable, VTABLE);
        set(s, isrc::weight, weight);
        set(s, isrc::next, 0);
        set(s, isrc::flags, 0);
        set(s, fake::value, value);
        set(s, fake::second, second);
        set(s, fake::engages, engages ? 1u : 0u);
        set(s, fake::resets, 0);
        return s;
    }
    static u32 new_set(CpuContext& ctx, u32 channels) {
        const u32 bs = gcall<entry::cxx_operator_new>(ctx, bset::size);
        gcall<entry::binding_set_construct_count>(ctx, bs, channels);
        return bs;
    }
    static float value(CpuContext& ctx, u32 bs, u32 channel) {
        return gcall_f<entry::binding_set_value>(ctx, bs, channel);
    }
    // Reads the strengths array directly and does no range check, so the channel must lie inside
    // the set and the set must still have its arrays.
    static float strength(u32 bs, u32 channel) { return rdf(get(bs, bset::strengths) + 4 * channel); }
};
}  // namespace

// Values and strengths are merged differently. For a value the largest positive and the most
// negative contribution are added: 0.6 and 0.8 give 0.8, while 0.8 and -0.5 give 0.3. Strengths
// are summed and then clamped: 0.8 and 0.7 make 1.5, which is cut to the maximum. The weight
// applies to both, so value 0.5 and strength 0.6 at weight 0.5 give 0.25 and 0.3.
TEST_F(BindingSetTest, ChannelTakesTheStrongestContributionOfEachSign) {
    struct Src {
        float value, weight, second;
        bool engages;
    };
    struct Case {
        const char* what;
        std::vector<Src> sources;
        float value, strength;
    } cases[] = {
        {"no sources", {}, 0.0f, 0.0f},
        {"two positive: the larger wins", {{0.6f, 1, 0, true}, {0.8f, 1, 0, true}}, 0.8f, 0.0f},
        {"opposite signs cancel", {{0.8f, 1, 0, true}, {-0.5f, 1, 0, true}}, 0.3f, 0.0f},
        {"two negative: the more negative wins", {{-0.2f, 1, 0, true}, {-0.7f, 1, 0, true}}, -0.7f, 0.0f},
        {"weights scale value and strength", {{0.5f, 0.5f, 0.6f, true}}, 0.25f, 0.3f},
        {"a source that does not take part counts for nothing", {{0.9f, 1, 0.9f, false}, {0.1f, 1, 0.2f, true}}, 0.1f, 0.2f},
        {"strength sums are clamped", {{0, 1, 0.8f, true}, {0, 1, 0.7f, true}}, 0.0f, BINDING_STRENGTH_MAX},
        {"and from below", {{0, 1, -0.8f, true}, {0, 1, -0.7f, true}}, 0.0f, BINDING_STRENGTH_MIN},
    };
    run([&](CpuContext& ctx) {
        for (const Case& c : cases) {
            // Three channels with the sources on the middle one: channel 0 must still read 0
            // afterwards, which shows that a contribution does not spill into its neighbour.
            const u32 bs = new_set(ctx, 3);
            for (const Src& s : c.sources)
                gcall<entry::binding_set_append>(ctx, bs, 1u, source(ctx, s.value, s.weight, s.second, s.engages));
            gcall<entry::binding_set_update>(ctx, bs);
            EXPECT_FLOAT_EQ(value(ctx, bs, 1), c.value * BINDING_DEFAULT_SCALE) << c.what;
            EXPECT_FLOAT_EQ(strength(bs, 1), c.strength) << c.what;
            EXPECT_EQ(value(ctx, bs, 0), 0.0f) << c.what;
        }
        // An inactive set: its sources do not take part, so every channel reads 0.
        const u32 bs = new_set(ctx, 1);
        gcall<entry::binding_set_append>(ctx, bs, 0u, source(ctx, 0.7f));
        // The sets in the loop gave values without any activation call, so a new set starts active
        // and has to be switched off explicitly here.
        gcall<entry::binding_set_deactivate>(ctx, bs);
        gcall<entry::binding_set_update>(ctx, bs);
        EXPECT_EQ(value(ctx, bs, 0), 0.0f);
    });
}

TEST_F(BindingSetTest, RangesAreCheckedAndTheArraysAreMadeOnce) {
    run([&](CpuContext& ctx) {
        const u32 bs = new_set(ctx, 2);
        const u32 sources = get(bs, bset::sources);
        // A second init with another count must change nothing. If it made new arrays, the pointer
        // kept above would no longer match and chains already hung into the old array would be
        // lost.
        gcall<entry::binding_set_init>(ctx, bs, 9u);
        EXPECT_EQ(get(bs, bset::channel_count), 2u);
        EXPECT_EQ(get(bs, bset::sources), sources);

        // The stray source has the largest value of the three. Had it landed on channel 0, that
        // channel would read 1.0 below and not 0.5.
        const u32 a = source(ctx, 0.5f), b = source(ctx, 0.25f), stray = source(ctx, 1.0f);
        gcall<entry::binding_set_append>(ctx, bs, 0u, a);
        gcall<entry::binding_set_append>(ctx, bs, 0u, b);
        gcall<entry::binding_set_append>(ctx, bs, 2u, stray);  // channel == count: ignored
        // The array slot holds the first source of the chain and later ones are linked behind it,
        // so append order is kept: a, then b.
        EXPECT_EQ(rd32(sources), a);
        EXPECT_EQ(get(a, isrc::next), b);
        gcall<entry::binding_set_update>(ctx, bs);
        EXPECT_FLOAT_EQ(value(ctx, bs, 0), 0.5f);
        EXPECT_EQ(value(ctx, bs, 2), 0.0f);
        EXPECT_EQ(value(ctx, bs, 0xFFFFFFFFu), 0.0f);

        // A reset of a channel outside the set changes nothing and touches no memory.
        gcall<entry::binding_set_reset_channel>(ctx, bs, 2u);
        // Four bytes per channel make 0x40000000 wrap to offset 0 in 32 bits. Without the range
        // check this call would hit channel 0, and the value check that follows would see 0.
        gcall<entry::binding_set_reset_channel>(ctx, bs, 0x40000000u);
        EXPECT_FLOAT_EQ(value(ctx, bs, 0), 0.5f);
        gcall<entry::binding_set_reset_channel>(ctx, bs, 0u);
        EXPECT_EQ(value(ctx, bs, 0), 0.0f);
        // One reset each: the call for channel 0 walked the whole chain, and the two calls outside
        // the range reached neither source.
        EXPECT_EQ(get(a, fake::resets), 1u);
        EXPECT_EQ(get(b, fake::resets), 1u);

        // A corrupt channel count does not size the arrays; the set stays without channels.
        const u32 huge = gcall<entry::cxx_operator_new>(ctx, bset::size);
        // In 32 bits 0x40000001 * 4 is 4, so an unchecked size would give a four-byte array for
        // over a billion channels. The calls below must then cope with a set that has no arrays.
        gcall<entry::binding_set_construct_count>(ctx, huge, 0x40000001u);
        EXPECT_EQ(get(huge, bset::sources), 0u);
        gcall<entry::binding_set_update>(ctx, huge);
        gcall<entry::binding_set_reset_all>(ctx, huge);
        gcall<entry::binding_set_destroy>(ctx, huge);

        // Destroying the set destroys the first source of each chain (which owns the rest).
        gcall<entry::binding_set_destroy>(ctx, bs);
        EXPECT_EQ(g_destroyed, std::vector<u32>{a});
        EXPECT_EQ(get(bs, bset::strengths), 0u);
    });
}

TEST_F(BindingSetTest, OnlyTheTopOfTheStackIsActive) {
    run([&](CpuContext& ctx) {
        const u32 a = new_set(ctx, 1), b = new_set(ctx, 1);
        const u32 sa = source(ctx, 0.4f), sb = source(ctx, 0.9f);
        gcall<entry::binding_set_append>(ctx, a, 0u, sa);
        gcall<entry::binding_set_append>(ctx, b, 0u, sb);

        // Push returns the set it was given. Pushing b also switches a off, so at most one of the
        // two is active.
        EXPECT_EQ(gcall<entry::binding_stack_push>(ctx, a), a);
        EXPECT_EQ(gcall<entry::binding_stack_push>(ctx, b), b);
        EXPECT_EQ(get(a, bset::active), 0u);
        EXPECT_EQ(get(b, bset::active), 1u);
        EXPECT_EQ(get(sb, fake::resets), 1u) << "a pushed set starts from a reset";
        EXPECT_EQ(get(entry::binding_stack, dlist::count), 2u);

        gcall<entry::binding_stack_update>(ctx);
        EXPECT_EQ(value(ctx, a, 0), 0.0f) << "below the top: updated, but reads nothing";
        EXPECT_FLOAT_EQ(value(ctx, b, 0), 0.9f);

        // Pop returns the set that is on top afterwards, not the one it removed: taking b off
        // yields a, and taking off the last one yields 0.
        EXPECT_EQ(gcall<entry::binding_stack_pop>(ctx), a);
        EXPECT_EQ(get(a, bset::active), 1u);
        EXPECT_EQ(get(b, bset::active), 0u);
        EXPECT_EQ(gcall<entry::binding_stack_pop>(ctx), 0u);
        EXPECT_EQ(get(a, bset::active), 0u);
        EXPECT_EQ(gcall<entry::binding_stack_pop>(ctx), 0u) << "popping an empty stack";
        EXPECT_EQ(get(entry::binding_stack, dlist::head), 0u);
        EXPECT_EQ(get(entry::binding_stack, dlist::tail), 0u);
        EXPECT_EQ(get(entry::binding_stack, dlist::count), 0u);

        // At exit the file's clean-up empties whatever is still on the stack.
        gcall<entry::binding_stack_push>(ctx, a);
        // The same set may be on the stack twice. Each push has its own node, so the clean-up has
        // two to remove.
        gcall<entry::binding_stack_push>(ctx, a);
        gcall<entry::binding_statics>(ctx, 0u, 0xFFFFu);
        EXPECT_EQ(get(entry::binding_stack, dlist::head), 0u);
        EXPECT_EQ(get(entry::binding_stack, dlist::count), 0u);
    });
}

TEST_F(BindingSetTest, ListKeepsBothEndsLinked) {
    run([&](CpuContext& ctx) {
        const u32 list = gcall<entry::cxx_operator_new>(ctx, dlist::size);
        for (u32 off = 0; off < dlist::size; off += 4) wr32(list + off, 0);
        // The last argument picks the end: 0 puts the value at the tail, 1 at the head. Inserting
        // 2, then 1 at the head, then 3 at the tail gives 1, 2, 3.
        gcall<entry::dlist_insert>(ctx, list, 2u, 0u);
        gcall<entry::dlist_insert>(ctx, list, 1u, 1u);
        gcall<entry::dlist_insert>(ctx, list, 3u, 0u);
        std::vector<u32> forward, backward;
        for (u32 n = get(list, dlist::head); n != 0; n = get(n, dlist_node::next)) forward.push_back(get(n, dlist_node::value));
        // The backward walk is needed because a wrong prev link would not show when following
        // next.
        for (u32 n = get(list, dlist::tail); n != 0; n = get(n, dlist_node::prev)) backward.push_back(get(n, dlist_node::value));
        EXPECT_EQ(forward, (std::vector<u32>{1, 2, 3}));
        EXPECT_EQ(backward, (std::vector<u32>{3, 2, 1}));

        // An iterator is two words: the list and the node it stands on. With node 0 it has not
        // started, so the first step yields the head.
        const u32 it = gcall<entry::cxx_operator_new>(ctx, 8);
        wr32(it, list);
        wr32(it + 4, 0);
        EXPECT_EQ(get(gcall<entry::dlist_iter_next>(ctx, it), dlist_node::value), 1u);
        EXPECT_EQ(get(gcall<entry::dlist_iter_next>(ctx, it), dlist_node::value), 2u);

        EXPECT_EQ(gcall<entry::dlist_pop_front>(ctx, list), 1u);
        gcall<entry::dlist_clear>(ctx, list);
        EXPECT_EQ(get(list, dlist::head), 0u);
        EXPECT_EQ(get(list, dlist::tail), 0u);
        EXPECT_EQ(get(list, dlist::count), 0u);
        // An empty list answers 0, which a caller cannot tell from a stored value of 0.
        EXPECT_EQ(gcall<entry::dlist_pop_front>(ctx, list), 0u);
    });
}

}  // namespace
}  // namespace console_input_binding_sets_test
