// Joining a session over loopback with the layer on both ends: a host (a child process with its
// own guest memory) and a client in this process, each on its own UDP socket of 127.0.0.1. The
// client's player gets its id and a player slot of the host under the name its machine sent; a
// machine whose player has no name is refused with 5 and takes no slot.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/transport/entries.h"
#include "runtime/core/host.h"
#include "tests/netlayer/loopback_transport.h"
#include "tests/netlayer/session_loopback.h"
#include "tests/session/player_texts.h"

namespace net_join_loopback_test {
namespace {
using loopback_transport::LOOPBACK;
using loopback_transport::Socket;
using session_loopback::taken_slots;
using session_loopback::Taken;
constexpr u32 ADDRESS = 0x09310000u;  // the host's address record
constexpr u32 KEY = 0x2468ACEu;

class NetJoinLoopback : public session_loopback::SessionLoopbackFixture {
protected:
    // The host's side, in the child: serves its socket until the client says it is done (or
    // nothing has happened for ten seconds), then checks its player slots.
    [[noreturn]] void serve(const Socket& s, int done_fd) {
        host(4, 3);  // room for both machines: the nameless one is refused for its name only
        entry::net_session_key.set(KEY);
        const u32 tr = transport(s);
        set(tr, nettransport::accepting, (u8)1);
        for (int i = 0; i < 10000; ++i) {
            pollfd fds[2] = {{s.fd, POLLIN, 0}, {done_fd, POLLIN, 0}};
            if (::poll(fds, 2, 10000) <= 0) {
                ADD_FAILURE() << "the client went quiet";
                break;
            }
            if (fds[1].revents != 0) break;
            gcall<entry::nettransport_service>(ctx, tr);
            gcall<entry::peer_buffers_flush>(ctx, entry::net_peer_buffers.get());
        }
        EXPECT_EQ(taken_slots(), (std::vector<Taken>{{1001, u"Ann"}}));
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 3 : 0);
    }

    // The client's side: joins the host at `port` from a fresh socket and waits at the level
    // begin, as a joining game does.
    void join(const Socket& s, u16 port) {
        transport(s);
        client();
        loopback_transport::polls = 0;
        put_words(ADDRESS, {LOOPBACK, 0});
        gcall<entry::net_connect_to>(ctx, ADDRESS, (u32)port);
        gcall<entry::net_clock_resync>(ctx);
    }
};

TEST_F(NetJoinLoopback, ClientGetsItsIdAndAHostSlotAndANamelessOneIsRefused) {
    // The id reaches the client's game through the session's message acceptance; in the first
    // flow state, with no settings pending, it takes the message.
    const Socket host_socket, first, nameless;
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(done[1]);
        try {
            serve(host_socket, done[0]);
        } catch (...) {
            _exit(4);
        }
    }
    ::close(done[0]);
    loopback_transport::wait_ms = 50;
    loopback_transport::polls_max = 400;  // twenty seconds

    join(first, host_socket.port);
    EXPECT_EQ(entry::net_connected.get(), 1u);
    EXPECT_EQ(entry::net_client_state.get(), 4u);
    EXPECT_EQ(entry::net_client_has_id.get(), 1u);
    EXPECT_EQ(gcall<entry::net_local_id>(ctx), 1001u) << "the host's next network id";
    EXPECT_EQ(entry::net_step_word.get(), 0u);

    // Another machine whose player has no name: the level begin stops waiting at the refusal.
    player_texts::put_w(entry::save_record + 8, u"");
    join(nameless, host_socket.port);
    EXPECT_EQ(entry::net_step_word.get(), 5u);
    EXPECT_EQ(entry::net_client_has_id.get(), 0u);
    EXPECT_EQ(entry::net_connecting.get() + entry::net_connected.get(), 0u);

    ::close(done[1]);
    int status = 0;
    for (int i = 0; i < 2000 && waitpid(child, &status, WNOHANG) == 0; ++i) host_sleep_us(10000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the host did not finish";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host's checks failed: " << status;
}
}  // namespace
}  // namespace net_join_loopback_test
