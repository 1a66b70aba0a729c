// Test support for the UI's console records: the real developer console with the engine's real
// parsers and formatters, memory streams, and the image's texts and comparison table that the
// records read, each put where a test area stands in for the image.
#pragma once
#include <string>
#include <vector>
#include "game/engine/streams.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/ui/widgets/widget_records.h"
#include "tests/console/console_fixture.h"
#include "tests/engine/stream_fixture.h"
#include "tests/ui/widgets/ui_record_image.h"

namespace widget_records_test {
constexpr u32 TEXTS = 0x09300000u;   // the image's texts, in a test area
constexpr u32 STREAM = 0x09301000u;  // a reading stream over IN
constexpr u32 OUT_STREAM = 0x09301100u;
constexpr u32 IN = 0x09302000u;
constexpr u32 OUT = 0x09304000u;
constexpr u32 STREAM_BYTES = 0x2000;
using ui_record_image::DEFAULT_TEXT;
using ui_record_image::PLACEHOLDER;

// Stream bytes as a record writer lays them out.
struct Bytes {
    std::vector<u8> v;
    Bytes& word(u32 x) {
        for (u32 i = 0; i < 4; ++i) v.push_back((u8)(x >> (8 * i)));
        return *this;
    }
    Bytes& f32(float x) { return word(f2u(x)); }
    // A text with its NUL, zero-padded to four bytes.
    Bytes& text(const std::string& s) {
        for (const char c : s) v.push_back((u8)c);
        v.push_back(0);
        while (v.size() % 4 != 0) v.push_back(0);
        return *this;
    }
    Bytes& raw(const std::vector<u8>& more) {
        v.insert(v.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& append(const Bytes& more) { return raw(more.v); }
};
}  // namespace widget_records_test

class WidgetRecordsFixture : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        using namespace widget_records_test;
        stream_test::install_stream_tables();
        // The narrow parsers' words and constants, as the image holds them: each word fits the
        // room before the next one (four bytes for the first of each pair).
        image_text_put(entry::bool_true_text_a, std::string("on"));
        image_text_put(entry::bool_true_text_b, std::string("true"));
        image_text_put(entry::bool_false_text_a, std::string("off"));
        image_text_put(entry::bool_false_text_b, std::string("no"));
        put_float(entry::parse_float_base.addr, 10.0f);
        put_float(entry::parse_float_fraction.addr, 0.1f);
        ui_record_image::put(TEXTS);
    }

    // A reading stream over the bytes.
    u32 stream_of(const widget_records_test::Bytes& b) {
        using namespace widget_records_test;
        guest_fill(IN, 0, STREAM_BYTES);
        guest_write_bytes(IN, b.v.data(), (u32)b.v.size());
        stream_test::make_memstream(STREAM, IN, (u32)b.v.size(), true);
        return STREAM;
    }
    u32 position(u32 s) { return get(s, memstream::position); }
    // An empty writing stream and, later, what it holds.
    u32 out_stream() {
        using namespace widget_records_test;
        stream_test::make_memstream(OUT_STREAM, OUT, STREAM_BYTES);
        return OUT_STREAM;
    }
    std::vector<u8> written() { return stream_test::bytes_at(widget_records_test::OUT, position(widget_records_test::OUT_STREAM)); }

    u32 heap(u32 bytes) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, bytes);
        guest_fill(p, 0, bytes);
        return p;
    }
    u32 text8(const std::string& s) {
        const u32 p = heap((u32)s.size() + 1);
        put_string(p, s);
        return p;
    }
    // The text of a PaddedString, "<null>" without one.
    std::string padded(u32 rec) {
        const u32 d = get(rec, padded_string::data);
        return d != 0 ? get_string(d) : "<null>";
    }
    void padded_put(u32 rec, const std::string& s) { heap_string_set(ctx, rec, text8(s)); }
    u32 binding() {
        const u32 b = heap(cvar_binding::size);
        gcall<entry::ui_string_init>(ctx, b);
        return b;
    }
    u32 storage(u32 bytes) { return heap(bytes); }
    // Fills a freshly initialised condition entry: a variable with its operand and comparison
    // (or, with an empty name, the command to run).
    void entry_fill(u32 e, const std::string& variable, const std::string& operand, u32 op, const std::string& command = "") {
        const u32 b = e + condition_entry::binding;
        padded_put(b + cvar_binding::name, variable);
        gcall<entry::widget_cvar_binding_resolve>(ctx, b);
        padded_put(e + condition_entry::operand, operand);
        if (!command.empty()) padded_put(e + condition_entry::command + ui_command::command, command);
        padded_put(e + condition_entry::command + ui_command::argument, "");
        set(e, condition_entry::compare_op, op);
    }
};
