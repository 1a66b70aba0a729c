// A game events module as the program's start leaves it: the real heap and the file's statics run
// through the wrapper the image's list reaches. Helpers read the queue and its events.
#pragma once
#include <string>
#include <vector>
#include "game/events/entries.h"
#include "game/events/events.h"
#include "game/match_events/entries.h"
#include "game/session/host/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace events_test {

class EventsFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        gcall<entry::game_events_file_statics_ctor>(ctx);
    }
    static i16 score(u32 side) { return side_score_of(side); }
    // The queued events' sequence numbers, oldest first.
    static std::vector<u32> queued_seqs() {
        std::vector<u32> out;
        for (u32 e = get(entry::event_queue, pqueue::front); e != 0 && out.size() < 20; e = get(e, qelem::next))
            out.push_back(get(e + qelem::event, gevent::seq));
        return out;
    }
    static u32 front_event() {
        const u32 e = get(entry::event_queue, pqueue::front);
        return e != 0 ? e + qelem::event : 0u;
    }
    void push(u32 hash, u32 side = 0) {
        const u32 scores = 0x09F80000u;
        wr32(scores, 0);
        gcall<entry::event_queue_push>(ctx, hash, OBJECT_ID_NONE, side, OBJECT_ID_NONE, 0u, scores);
    }
    static void limit_put(u32 g, i16 v) { wr16(entry::game_type_limits + 2 * g, (u16)v); }
};
}  // namespace events_test
