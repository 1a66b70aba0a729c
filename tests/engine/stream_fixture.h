// Test support for the engine's streams: the game image's stream tables placed at their guest
// addresses with the built operations in their slots, and makers
// for each stream class's record.
#pragma once
#include <cstring>
#include <string>
#include <vector>
#include "game/engine/streams.h"
#include "tests/support/guest_fixture.h"

namespace stream_test {
// Scratch areas in the user partition.
constexpr u32 STREAM = 0x09000000u;   // a stream record
constexpr u32 STREAM2 = 0x09000100u;  // a second one
constexpr u32 VALUE = 0x09000200u;    // values to write or read into
constexpr u32 BUF = 0x09001000u;      // a stream's buffer
constexpr u32 INNER = 0x09000400u;    // a forwarding stream's inner device
constexpr u32 INNER_TABLE = 0x09000500u;

inline std::vector<u8> bytes_at(u32 addr, u32 n) {
    std::vector<u8> v(n);
    guest_read_bytes(addr, v.data(), n);
    return v;
}

// A table of 12 slots with the given (slot, function) pairs; the rest hold 0.
inline void put_table(u32 table, std::initializer_list<std::pair<u32, u32>> slots) {
    for (u32 i = 0; i < 12; ++i) wr32(table + 4 * i, 0);
    for (auto [slot, fn] : slots) wr32(table + 4 * slot, fn);
}

inline void install_stream_tables() {
    put_table(entry::memstream_vtable, {{2, entry::memstream_read}, {3, entry::memstream_reserve}, {4, entry::memstream_write},
                                        {5, entry::memstream_write_at}, {8, entry::memstream_tell}, {9, entry::memstream_mark},
                                        {10, entry::memstream_restore}});
    put_table(entry::filestream_vtable, {{2, entry::filestream_read}, {3, entry::filestream_skip}, {4, entry::filestream_write},
                                         {5, entry::filestream_write_at}, {8, entry::filestream_tell}});
    put_table(entry::forwarding_stream_vtable, {{2, entry::forwarding_stream_read}, {3, entry::forwarding_stream_stub_a},
                                                {4, entry::forwarding_stream_write}, {5, entry::forwarding_stream_stub_b},
                                                {7, entry::forwarding_stream_handle}});
    put_table(entry::cursorstream_vtable, {{2, entry::cursorstream_read}, {3, entry::cursorstream_skip}, {4, entry::cursorstream_write},
                                           {5, entry::cursorstream_write_at}, {9, entry::cursorstream_mark}, {10, entry::cursorstream_restore}});
    put_table(entry::countingstream_vtable, {{2, entry::countingstream_count}, {3, entry::countingstream_count},
                                             {4, entry::countingstream_count}});
}

// A MemStream over [buf, buf + cap).
inline void make_memstream(u32 s, u32 buf, u32 cap, bool read_only = false, bool growable = false) {
    stream_base_init(s, entry::memstream_vtable);
    set(s, memstream::buffer, buf);
    set(s, memstream::position, 0u);
    set(s, memstream::capacity, cap);
    set(s, memstream::mark_position, 0u);
    set(s, memstream::mark_transferred, 0u);
    set(s, memstream::marked, u8{0});
    set(s, memstream::read_only, (u8)(read_only ? 1 : 0));
    set(s, memstream::growable, (u8)(growable ? 1 : 0));
}

inline void make_cursorstream(u32 s, u32 cursor_word, bool write_protect = false) {
    stream_base_init(s, entry::cursorstream_vtable);
    set(s, cursorstream::base, rd32(cursor_word));
    set(s, cursorstream::cursor_word, cursor_word);
    for (u32 off = 36; off < 52; off += 4) wr32(s + off, 0);
    set(s, cursorstream::marked, u8{0});
    set(s, cursorstream::write_protect, (u8)(write_protect ? 1 : 0));
}

inline void make_countingstream(u32 s) {
    stream_base_init(s, entry::countingstream_vtable);
    set(s, countingstream::count, 0u);
    set(s, countingstream::marked, u8{0});
    set(s, countingstream::mark_count, 0u);
}

inline void make_filestream(u32 s, u32 handle) {
    stream_base_init(s, entry::filestream_vtable);
    set(s, filestream::handle, handle);
}
}  // namespace stream_test

class StreamFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        stream_test::install_stream_tables();
    }
};
