// Shared set-up of the cutscene loader tests: the real game heap, the chunk being handled served
// as a file that the real file layer opens and reads (tests/platform/memory_file.h), byte
// builders, and the record helpers.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/memory_file.h"
#include "tests/support/heap_release_order.h"

namespace {
constexpr u32 EV = 0x09100000u, EV2 = 0x09100400u;  // event records
constexpr u32 CS = 0x09100800u;                     // a cutscene record
constexpr u32 EV_TABLE = 0x09101000u, CS_TABLE = 0x09101100u;
constexpr u32 HEADER = 0x09101200u;
constexpr u32 PACKED = 0x09110000u, WRITTEN = 0x09120000u, CURSOR = 0x09101300u, MEM = 0x09101400u;
constexpr u32 READ_STREAM_FN = 0x08920000u, CLASS_WORD_FN = 0x08920010u, READ_FILE_FN = 0x08920020u;
constexpr u32 NO_HANDLE = 3;  // past the file table's three handles
constexpr u32 TEXT = 0x09300000u;  // test texts, up to the heap

void class_word(CpuContext& c, u32) { c.v0() = 0x00C1A55u; }

[[maybe_unused]] std::vector<u8> bytes(u32 at, u32 n) { return stream_test::bytes_at(at, n); }

struct Bytes {
    std::vector<u8> b;
    Bytes& w(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    Bytes& f(float x) { return w(f2u(x)); }
    Bytes& s(const std::string& t) {
        for (char ch : t) b.push_back((u8)ch);
        for (size_t n = t.size(); n < (t.size() + 4) / 4 * 4; ++n) b.push_back(0);
        return *this;
    }
};

class CutsceneRecords : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
        handle_ = NO_HANDLE;
        register_double(READ_STREAM_FN, cutscene_event_read_stream);
        register_double(CLASS_WORD_FN, class_word);
        for (u32 i = 0; i < 24; ++i) wr32(EV_TABLE + 4 * i, 0), wr32(CS_TABLE + 4 * i, 0);
        wr32(EV_TABLE + 0x30, READ_STREAM_FN);
        wr32(CS_TABLE + 0x48, CLASS_WORD_FN);
        entry::current_cutscene.set(0);
        entry::cutscene_event_count.set(0);
        entry::cutscene_actor_count.set(0);
        entry::current_cutscene_actor.set(0);
        entry::cutscene_track_count.set(0);
    }
    // The bytes a reader will see, standing for the rest of the chunk being handled: a file of
    // their own, opened by the file layer (the file served before is closed).
    u32 handle_ = NO_HANDLE;
    void serve(const std::vector<u8>& b) {
        if (handle_ != NO_HANDLE) memory_file::close(ctx, handle_);
        handle_ = memory_file::open(ctx, "CHUNK.BIN", b);
        ASSERT_NE(handle_, 0xFFFFFFFFu) << "the file layer opens the served chunk";
        entry::loader_chunk_open.set(1);
        entry::loader_chunk_handle.set(handle_);
        entry::loader_chunk_end.set((u32)b.size());
    }
    // How far into the served bytes the readers got: the handle's position.
    u32 file_pos() { return gcall<entry::file_position>(ctx, handle_); }
    u32 next_text_ = TEXT;
    u32 text(const std::string& s) {
        const u32 at = next_text_;
        put_string(at, s);
        next_text_ += ((u32)s.size() + 16u) & ~15u;
        return at;
    }
    void name(u32 rec, const char* s) { heap_string_set(ctx, rec, s ? text(s) : 0u); }
    std::string name_of(u32 rec) { return get(rec, heap_string::data) ? get_string(get(rec, heap_string::data)) : "<null>"; }
    // A fresh event as the factory leaves it: both names the default, the construction values.
    void fresh_event(u32 ev) {
        guest_fill(ev, 0, 0x100);
        set(ev, cut_event::vtable, EV_TABLE);
        name(ev + cut_event::actor_name, "default");
        name(ev + cut_event::trigger_name, "default");
        set(ev, cut_event::param, 0xFFFFFFFFu);
        set(ev, cut_event::trigger_mask, 1u);
    }
    void header(u32 version, u32 type = 0, float time = 0.0f) {
        put_words(HEADER, {chunk_tag("CTEV"), 0, version, 0, type});
        wrf(HEADER + 20, time);
    }
    // pack and write of one record; both must give the same number of bytes.
    u32 pack(GuestFn fn, u32 obj) {
        wr32(CURSOR, PACKED);
        call(fn, 0, {obj, CURSOR});
        return rd32(CURSOR) - PACKED;
    }
    u32 write(GuestFn fn, u32 obj) {
        stream_test::make_memstream(MEM, WRITTEN, 0x10000);
        call(fn, 0, {obj, MEM});
        return get(MEM, memstream::position);
    }
};
}  // namespace
