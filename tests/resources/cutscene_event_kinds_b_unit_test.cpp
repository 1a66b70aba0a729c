// The second group of cutscene event kinds: the plain and string kinds against their stored
// form, and the stream-only kinds (parameter block, curve, three floats) whose size and pack go
// through their own writer; the curve kind's key-list curve survives a write and a read.
#include "game/resources/util/entries.h"
#include "game/resources/util/table_curves.h"
#include "tests/resources/cutscene_fixture.h"

namespace resources_cutscene_event_kinds_b_unit_test {

namespace {
constexpr u32 WRITE_FN = 0x08920200u, KIND_READ_STREAM_FN = 0x08920210u;
constexpr u32 B = cut_event::size;

struct Plain {
    const char* what;
    GuestFn size, pack, write, read;
    std::vector<u32> words;  // own fields from offset 72
    const char* text;        // string kinds: the text at offset 72 (words empty)
};

class SecondGroupKinds : public CutsceneRecords {};

TEST_F(SecondGroupKinds, PlainAndStringKindsRoundTrip) {
    const Plain kinds[] = {
        {"four floats and a word", four_float_word_event_size, four_float_word_event_pack, four_float_word_event_write,
         four_float_word_event_read_file, {f2u(1.5f), f2u(-2.0f), f2u(0.25f), f2u(8.0f), 0xABCDu}, nullptr},
        {"float pair", float_pair_event_size, float_pair_event_pack, float_pair_event_write, float_pair_event_read_file,
         {f2u(3.0f), f2u(-4.5f)}, nullptr},
        {"word float", word_float_event_size, word_float_event_pack, word_float_event_write, word_float_event_read_file,
         {0x12345678u, f2u(6.0f)}, nullptr},
        {"string a", string_event_a_size, string_event_a_pack, string_event_a_write, string_event_a_read_file, {}, "abc"},
        {"string b", string_event_b_size, string_event_b_pack, string_event_b_write, string_event_b_read_file, {}, "longer text"},
        {"string a without text", string_event_a_size, string_event_a_pack, string_event_a_write, string_event_a_read_file, {}, nullptr},
    };
    for (const Plain& k : kinds) {
        SCOPED_TRACE(k.what);
        fresh_event(EV);
        name(EV + cut_event::actor_name, nullptr);
        name(EV + cut_event::trigger_name, nullptr);
        for (size_t i = 0; i < k.words.size(); ++i) wr32(EV + B + 4 * (u32)i, k.words[i]);
        const bool is_string = k.words.empty();
        if (is_string) name(EV + B, k.text);
        const u32 own = is_string ? heap_string_padded(EV + B) : 4u * (u32)k.words.size();
        const u32 size = call(k.size, 0, {EV});
        EXPECT_EQ(size, 52u + own);
        const u32 packed = pack(k.pack, EV), written = write(k.write, EV);
        ASSERT_EQ(packed, size - cut_event::chunk_header);
        ASSERT_EQ(written, packed);
        EXPECT_EQ(bytes(PACKED, packed), bytes(WRITTEN, written));
        if (is_string) {
            const std::vector<u8> want = k.text == nullptr ? std::vector<u8>{0x00, 0xFF, 0xFF, 0x00} : std::vector<u8>(k.text, k.text + 4);
            EXPECT_EQ(bytes(PACKED + 28, 4), want);  // the text (or the null marker) after the 28 common bytes
        }

        fresh_event(EV2);
        serve(bytes(WRITTEN, written));
        header(11);
        call(k.read, 0, {EV2, HEADER, handle_});
        EXPECT_EQ(file_pos(), written);
        if (is_string) {
            EXPECT_EQ(name_of(EV2 + B), name_of(EV + B));
        } else {
            EXPECT_EQ(bytes(EV2 + B, own), bytes(EV + B, own));
        }
    }
}

// A text event (type 16) as a cutscene's event chunk brings it: the event the factory makes reads
// its record through the file reader its class table holds, the common fields and then the text,
// and writes the same bytes back through the table's writer.
TEST_F(SecondGroupKinds, TheTextEventReadsAndWritesItsRecordThroughItsTable) {
    constexpr u32 EVENTS = 0x09108000u;
    put_string(image_data_stand_in(entry::sequence_event_default_name), "none");
    guest_fill(CS, 0, cutscene::size);
    set(CS, cutscene::event_slot_mask, 0xFFFFFFFFu);
    set(CS, cutscene::event_capacity, 2u);
    set(CS, cutscene::events, EVENTS);
    entry::current_cutscene.set(CS);
    // The chunk's record, made by a string kind's own writer from an event of ours.
    fresh_event(EV);
    name(EV + cut_event::actor_name, nullptr);
    name(EV + cut_event::trigger_name, "door");
    set(EV, cut_event::param, 7u);
    name(EV + B, "hello there");
    const u32 n = write(string_event_b_write, EV);
    serve(bytes(WRITTEN, n));
    header(11, 16, 2.5f);
    ASSERT_EQ(call(cutscene_event_chunk_load, 0, {HEADER, handle_}), 1u);
    const u32 ev = rd32(EVENTS);
    ASSERT_EQ(get(ev, cut_event::vtable), u32{entry::string_event_16_vtable});
    EXPECT_EQ(file_pos(), n);
    EXPECT_EQ(name_of(ev + B), "hello there");
    EXPECT_EQ(name_of(ev + cut_event::trigger_name), "door");
    EXPECT_EQ(get(ev, cut_event::param), 7u);
    stream_test::make_memstream(MEM, PACKED, 0x10000);
    gcall_virtual(ctx, ev, cut_event_slot::write, MEM);
    EXPECT_EQ(bytes(PACKED, get(MEM, memstream::position)), bytes(WRITTEN, n));
}

// ---- Stream-only kinds -------------------------------------------------------------------------
struct StreamKind {
    const char* what;
    GuestFn size, pack, write, read_stream, read_file;
};

class StreamKinds : public CutsceneRecords {
protected:
    void SetUp() override {
        CutsceneRecords::SetUp();
        wr32(EV_TABLE + 0x30, KIND_READ_STREAM_FN);
        wr32(EV_TABLE + 0x34, WRITE_FN);
    }
    void use(const StreamKind& k) {
        register_double(WRITE_FN, k.write);
        register_double(KIND_READ_STREAM_FN, k.read_stream);
    }
    // A fresh event with both names null, as the stored-form sizes below assume.
    void bare(u32 ev) {
        fresh_event(ev);
        name(ev + cut_event::actor_name, nullptr);
        name(ev + cut_event::trigger_name, nullptr);
    }
    // The curve at `c`: a key list of `keys` (value, time) pairs and a table of `count` samples.
    void curve(u32 c, std::initializer_list<std::pair<float, float>> keys, u32 count, float t0, float t1) {
        const u32 holder = 0x09108000u, nodes = 0x09108100u, values = 0x09108400u;
        guest_fill(c, 0, table_curve::size);
        if (keys.size() != 0) {
            guest_fill(holder, 0, float_key_list::size);
            set(holder, float_key_list::min, -1.0f);
            set(holder, float_key_list::max, 9.0f);
            set(holder, float_key_list::flags, 2u);
            u32 i = 0;
            for (auto [v, t] : keys) {
                const u32 k = nodes + 16 * i;
                set(k, float_key::value, v);
                set(k, float_key::time, t);
                set(k, float_key::prev, i == 0 ? 0u : k - 16);
                set(k, float_key::next, i + 1 == keys.size() ? 0u : k + 16);
                ++i;
            }
            set(holder, float_key_list::first, nodes);
            set(c, table_curve::keys, holder);
        }
        for (u32 i = 0; i < count; ++i) wrf(values + 4 * i, (float)i);
        set(c, table_curve::count, count);
        set(c, table_curve::values, values);
        set(c, table_curve::t0, t0);
        set(c, table_curve::t1, t1);
    }
};

const StreamKind kParam{"parameter block", param_block_event_size, param_block_event_pack, param_block_event_write,
                        param_block_event_read_stream, param_block_event_read_file};
const StreamKind kCurve{"curve", curve_event_size, curve_event_pack, curve_event_write, curve_event_read_stream, curve_event_read_file};
const StreamKind kThree{"three floats", three_float_event_size, three_float_event_pack, three_float_event_write,
                        three_float_event_read_stream, three_float_event_read_file};

TEST_F(StreamKinds, SizePackAndWriteAgreeAndReadBack) {
    struct Case {
        const StreamKind* kind;
        u32 want_size;
        std::vector<u32> own;  // from offset 72
    };
    const Case cases[] = {
        {&kThree, 68, {f2u(1.0f), f2u(2.0f), f2u(-3.0f)}},
        {&kParam, 24 + 4 + 28 + 32 + 4, {f2u(0.5f), f2u(1.5f), f2u(2.5f), f2u(3.5f), f2u(4.5f), f2u(5.5f), 1u, f2u(7.0f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind->what);
        use(*c.kind);
        bare(EV);
        for (size_t i = 0; i < c.own.size(); ++i) wr32(EV + B + 4 * (u32)i, c.own[i]);
        EXPECT_EQ(call(c.kind->size, 0, {EV}), c.want_size);
        wr32(CURSOR, PACKED + 3);  // any alignment
        call(c.kind->pack, 0, {EV, CURSOR});
        const u32 written = write(c.kind->write, EV);
        EXPECT_EQ(rd32(CURSOR) - (PACKED + 3), written);
        EXPECT_EQ(written, c.want_size - 24);
        EXPECT_EQ(bytes(PACKED + 3, written), bytes(WRITTEN, written));
        EXPECT_EQ(rd32(WRITTEN), 0u);  // the spare leading word

        bare(EV2);
        serve(bytes(WRITTEN, written));
        header(11);
        call(c.kind->read_file, 0, {EV2, HEADER, handle_});
        EXPECT_EQ(file_pos(), written);
        EXPECT_EQ(bytes(EV2 + B, 4 * (u32)c.own.size()), bytes(EV + B, 4 * (u32)c.own.size()));
    }
}

TEST_F(StreamKinds, CurveEventKeepsItsKeyListCurve) {
    use(kCurve);
    constexpr u32 CURVE = EV + B, CURVE2 = EV2 + B;
    // No key list: nine curve words after the value.
    bare(EV);
    curve(CURVE, {}, 3, 0.0f, 1.0f);
    EXPECT_EQ(call(curve_event_size, 0, {EV}), 96u);

    // A four-key ramp with a table of 8 samples over [0, 2].
    bare(EV);
    curve(CURVE, {{-1.0f, -2.0f}, {0.0f, 0.0f}, {1.0f, 2.0f}, {2.0f, 4.0f}}, 8, 0.0f, 2.0f);
    wrf(EV + B + 20, 0.75f);
    EXPECT_EQ(call(curve_event_size, 0, {EV}), 128u);
    const u32 written = write(curve_event_write, EV);
    ASSERT_EQ(written, 104u);

    bare(EV2);
    guest_fill(CURVE2, 0, 24);
    serve(bytes(WRITTEN, written));
    header(11);
    call(curve_event_read_file, 0, {EV2, HEADER, handle_});
    EXPECT_EQ(file_pos(), written);
    EXPECT_EQ(rdf(EV2 + B + 20), 0.75f);
    const u32 holder = get(CURVE2, table_curve::keys);
    ASSERT_NE(holder, 0u);
    EXPECT_EQ(get(holder, float_key_list::min), -1.0f);
    EXPECT_EQ(get(holder, float_key_list::max), 9.0f);
    EXPECT_EQ(get(holder, float_key_list::flags), 2u);
    std::vector<std::pair<float, float>> keys;
    u32 prev = 0;
    for (u32 k = get(holder, float_key_list::first); k != 0 && keys.size() < 8; k = get(k, float_key::next)) {
        EXPECT_EQ(get(k, float_key::prev), prev);
        prev = k;
        keys.emplace_back(get(k, float_key::value), get(k, float_key::time));
    }
    EXPECT_EQ(keys, (std::vector<std::pair<float, float>>{{-1.0f, -2.0f}, {0.0f, 0.0f}, {1.0f, 2.0f}, {2.0f, 4.0f}}));
    EXPECT_EQ(get(CURVE2, table_curve::count), 8u);
    EXPECT_EQ(get(CURVE2, table_curve::t0), 0.0f);
    EXPECT_EQ(get(CURVE2, table_curve::t1), 2.0f);
    // The table is sampled again from the keys: the straight line value = time / 2.
    const u32 values = get(CURVE2, table_curve::values);
    EXPECT_FLOAT_EQ(rdf(values), 0.0f);
    EXPECT_FLOAT_EQ(rdf(values + 28), 1.0f);
    // And writing it again gives the same bytes.
    const std::vector<u8> first = bytes(WRITTEN, written);
    EXPECT_EQ(write(curve_event_write, EV2), written);
    EXPECT_EQ(bytes(WRITTEN, written), first);
}
}  // namespace

}  // namespace resources_cutscene_event_kinds_b_unit_test
