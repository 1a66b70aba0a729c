// Test support for the game's inet transport: its class table as the image holds it (the eight
// methods, whose entries are not known, at the code addresses our build hands them) and
// the system's inet functions the class reaches, which the runtime serves on host sockets.
#pragma once
#include <vector>
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "runtime/core/hle.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"

inline void inet_transport_table_put() {
    const u32 methods[8] = {guest_entry_address(entry::container_object_base_dtor), guest_entry_address(entry::nettransport_delete),
                            guest_entry_address(entry::inet_transport_last_error), guest_entry_address(entry::inet_transport_open),
                            guest_entry_address(entry::inet_transport_close), guest_entry_address(entry::inet_transport_poll),
                            guest_entry_address(entry::inet_transport_send), guest_entry_address(entry::inet_transport_set_broadcast)};
    image_table_put(entry::inet_transport_vtable, methods, 8);
}

// Appends the import rows of the inet functions the transport calls.
inline void inet_stubs_add(std::vector<StubEntry>& rows) {
    for (const char* n : {"sceNetInetInit", "sceNetInetTerm", "sceNetInetSocket", "sceNetInetBind", "sceNetInetClose",
                          "sceNetInetGetErrno", "sceNetInetGetsockname", "sceNetInetSelect", "sceNetInetRecvfrom",
                          "sceNetInetSendto", "sceNetInetSetsockopt"})
        add_stub(rows, "sceNet", n);
}
