// Test support for the path family: the object model's start-up statics and the family's own,
// the stream tables of the image, a pool of network messages on a host whose delivered object
// messages a test hook records, the image's tables of the family (the virtual-base offsets
// before them and the slots the code calls), and memory streams over scratch buffers.
#pragma once
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/objects/teamed_base.h"
#include "game/animation/skeletal/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/entries.h"
#include "game/resources/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/waypoint/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/gameobjects/paths/paths.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"

namespace path_test {
constexpr u32 S = 0x09400000u;
// The first of the message records the pool hands out next (set by message_pool_put).
inline u32 POOL_STORAGE = 0;
constexpr u32 POOL_MESSAGES = 16;
constexpr u32 STREAM = S + 0x2000, BUF = S + 0x3000, BUF_SIZE = 0x1000;
constexpr u32 SCRATCH = S + 0x5000;
constexpr u32 MESSAGE_HOOK = S + 0x6000;  // the object model's message hook of the tests

// A message the host delivered to a game object, with its first payload words.
struct Sent {
    u32 kind, to, from, size;
    std::vector<u32> words;
};
inline std::vector<Sent> g_sent;

inline void record_message(CpuContext& c, u32) {
    const u32 m = c.a0();
    Sent s{get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), get(m, netmsg::size), {}};
    const u32 p = get(m, netmsg::payload);
    for (u32 off = 0; p != 0 && off < s.size && off < 32; off += 4) s.words.push_back(rd32(p + off));
    g_sent.push_back(s);
    c.v0() = 1;
}

// The teamed base's block inside every base record, as a newly built object under mode flags 0
// writes it: its version, the team word (bit 0 alone) and the gate's block (a word 0, then the
// gate's mask of every game type).
inline const std::vector<u32> TEAMED_BLOCK{tbase::VERSION, 1, 0, 0x3F};
constexpr u32 TEAMED_BLOCK_BYTES = 16;

inline u32 pool_in_use() { return net_messages_out(); }
}  // namespace path_test

class PathFixture : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        using namespace path_test;
        use_real_heap();
        fatal_throw_install();
        g_sent.clear();
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::path_node_file_statics_ctor>(ctx);
        gcall<entry::oriented_path_node_file_statics_ctor>(ctx);
        gcall<entry::post_path_node_file_statics_ctor>(ctx);
        gcall<entry::beacon_path_node_file_statics_ctor>(ctx);
        message_pool_put();
        // The family's tables in the image: where each finds its virtual bases.
        put_word(entry::post_path_node_vtable - 12, post::size);
        put_word(entry::beacon_path_node_vtable - 12, beacon::post_at);
        put_word(entry::beacon_path_node_vtable - 16, beacon::record_at);
        put_word(entry::beacon_post_vtable - 12, post::size);
        put_words(entry::beacon_post_ctable, {entry::beacon_post_vtable, entry::beacon_record_vtable});
    }

    // A pool of free messages on a host with a game handler; messages to objects reach the
    // object model's hook, which records them.
    void message_pool_put() {
        using namespace path_test;
        POOL_STORAGE = net_message_pool_open(POOL_MESSAGES);
        // The free records in take order carry no kind yet, so a test finds what it sends.
        for (u32 m = POOL_STORAGE; m != 0; m = get(m, netmsg::route)) set(m, netmsg::kind, u16{0});
        entry::net_is_host.set(1);
        entry::net_host_handler.set(MESSAGE_HOOK);
        register_double(MESSAGE_HOOK, record_message);
        image_word_put(entry::game_object_message_hook, MESSAGE_HOOK);
    }

    void stream_over(u32 bytes) { stream_test::make_memstream(path_test::STREAM, path_test::BUF, bytes); }
    void stream_words(std::initializer_list<u32> words) {
        u32 at = path_test::BUF;
        for (const u32 w : words) wr32(at, w), at += 4;
        stream_over(at - path_test::BUF);
    }
    u32 stream_position() const { return get(path_test::STREAM, memstream::position); }
    std::vector<u32> written(u32 from = 0) const {
        std::vector<u32> w;
        for (u32 off = from; off + 4 <= stream_position(); off += 4) w.push_back(rd32(path_test::BUF + off));
        return w;
    }

    // Level events `first` and `first + 1`, one record each, fired after a delay (so they queue).
    void events_put(u32 first) {
        using namespace path_test;
        entry::event_range0_start.set((u16)first);
        entry::event_range0_end.set((u16)(first + 1));
        entry::event_range1_start.set(0xFFF0);
        entry::event_range1_end.set(0xFFF0);
        entry::event_chance_always.set(1.0f);
        const u32 t = entry::timed_event_dispatch, lists = SCRATCH + 0x800, counts = SCRATCH + 0x840;
        const u32 records = SCRATCH + 0x880;
        set(t, evtable::id_count, u16{2});
        set(t, evtable::lists, lists);
        set(t, evtable::counts, counts);
        for (u32 i = 0; i < 2; ++i) {
            wr32(lists + 4 * i, records + evrecord::size * i);
            wr8(counts + i, 1);
            guest_fill(records + evrecord::size * i, 0, evrecord::size);
            set(records + evrecord::size * i, evrecord::delay, 1.0f);
            set(records + evrecord::size * i, evrecord::chance, 1.0f);
        }
    }
    // The queued events as (id, source) pairs.
    static std::vector<u32> queued_events() {
        std::vector<u32> out;
        const u32 d = entry::timed_event_dispatch;
        for (u32 i = 0; i < get(d, evdispatch::queued); ++i) {
            const u32 slot = d + evdispatch::slots + evdispatch::slot_size * i;
            out.push_back(get(slot, evslot::id));
            out.push_back(get(slot, evslot::source));
        }
        return out;
    }

    // The logic core's table of logic objects: one element per id.
    void logic_objects_put(std::initializer_list<i32> ids) {
        const u32 items = path_test::SCRATCH, elems = path_test::SCRATCH + 0x100;
        u32 i = 0;
        for (const i32 id : ids) {
            wr32(items + 4 * i, elems + 16 * i);
            wr32(elems + 16 * i + 8, (u32)id);
            ++i;
        }
        entry::anim_registry_items.set(items);
        entry::anim_registry_count.set(i);
    }
};
