// The host's side of replication as a run has it once game objects have sent their creation
// records (kind 108): the session's host handler word is set, the schema registry stands as its
// start-up leaves it with a kind-108 schema of the objects' type, and every watched object has a
// sending replica under its id whose next full update lies a period ahead. A team change (or
// anything else that forces a full update) brings that time to the clock's now: `take` tells
// whether that happened to an object and puts its time back a period ahead, so a test can follow
// one change after another. A test that is no host leaves all of this alone: the forced update
// then does nothing, as on a client.
#pragma once
#include <gtest/gtest.h>

#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/objects.h"
#include "runtime/core/guest_memory.h"

namespace net_resend {
constexpr u32 KIND_CREATE = 108;
// The period of a watched replica's full updates, in clock units.
constexpr u32 PERIOD = 1000;

// A sending replica of `schema` under the object id `id`, as the layer files one once the object's
// creation record went out; its update times are left at 0.
inline u32 replica_add(CpuContext& ctx, u32 schema, u32 id) {
    const u32 r = gcall<entry::cxx_operator_new>(ctx, sendrep::record_size);
    guest_fill(r, 0, sendrep::record_size);
    set(r, sendrep::id, id);
    set(r, sendrep::schema, schema);
    gcall<entry::netschema_instance_add_a>(ctx, schema, r);
    return r;
}

class Host {
public:
    // `handler` is the host message handler word; `type` the type id whose schema is made (0: the
    // schema of the kind alone, which the layer falls back on for a type without its own).
    void open(CpuContext& ctx, u32 type = 0, u32 handler = 1) {
        if (get(entry::net_schema_registry, idtab::buckets) == 0) gcall<entry::net_replication_globals_ctor>(ctx);
        entry::net_host_handler.set(handler);
        ctx_ = &ctx;
        schema_ = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
        gcall<entry::netschema_create>(ctx, schema_, KIND_CREATE, type, 1u, 4u);
    }
    // The object of `id` is known to the network: a sending replica of the schema under its id.
    void watch(CpuContext& ctx, u32 id) {
        const u32 r = replica_add(ctx, schema_, id);
        set(r, sendrep::period, PERIOD);
        set(r, sendrep::next_full, entry::unit_count.get() + PERIOD);
    }
    // True when the object's next send was made a full one since it was watched or last taken.
    bool take(u32 id) {
        const u32 r = gcall<entry::net_sending_replica_find>(*ctx_, schema_, id), now = entry::unit_count.get();
        if (r == 0) {
            ADD_FAILURE() << "object " << id << " is not watched";
            return false;
        }
        const bool forced = get(r, sendrep::next_full) == now;
        set(r, sendrep::next_full, now + PERIOD);
        return forced;
    }

private:
    CpuContext* ctx_ = nullptr;
    u32 schema_ = 0;
};
}  // namespace net_resend
