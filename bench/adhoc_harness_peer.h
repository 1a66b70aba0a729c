// The harness peer of the ad hoc benchmarks: a UDP socket on 127.0.0.2 that stands for another
// machine of the group. It learns the instance's data address from the instance's beacon and
// then announces itself with a beacon of its own, so the instance accepts its datagrams.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"
#include "runtime/shell/settings.h"

struct AdhocHarnessPeer {
    int fd = -1;
    u16 port = 0;                 // the peer's own port
    sockaddr_in data_addr{};      // the instance's data address, once found
    u8 mac[6] = {0x02, 0xBE, 0x4C, 0, 0, 1};
    SettingsRestore settings_;    // the instance's settings, put back when the peer goes

    // Opens the socket (a large send buffer, a 10 ms receive wait) and points the emulation's
    // beacons at it from a free beacon port.
    void open() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7F000002);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        int big = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        timeval tv{0, 10000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

        int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in pa{};
        pa.sin_family = AF_INET;
        ::bind(probe, reinterpret_cast<sockaddr*>(&pa), sizeof pa);
        len = sizeof pa;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&pa), &len);
        const int beacon_port = ntohs(pa.sin_port);
        ::close(probe);
        RuntimeSettings s = settings_defaults();
        s.adhoc_port = beacon_port;
        KeyBindingTable keys{};
        settings_ = settings_set_for_test(s, keys);
        adhoc_set_broadcast_target(htonl(0x7F000002), port);
        adhoc_set_beacon_interval(1000);
    }

    // Waits for the instance's beacon (after its PDP socket exists), then announces the peer.
    // False when no beacon came.
    bool meet_instance() {
        bool found = false;
        u8 b[128];
        for (int i = 0; i < 200 && !found; ++i) {
            usleep(2000);
            adhoc_poll();
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(fd, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n == 56 && std::memcmp(b, "ONDA", 4) == 0) {
                data_addr = from;
                found = true;
            }
        }
        adhoc_set_beacon_interval(300000);
        if (!found) return false;
        u8 beacon[56] = {'O', 'N', 'D', 'A'};
        std::memcpy(beacon + 4, mac, 6);
        beacon[10] = (u8)port;
        beacon[11] = (u8)(port >> 8);
        ::sendto(fd, beacon, sizeof beacon, 0, reinterpret_cast<const sockaddr*>(&data_addr), sizeof data_addr);
        usleep(2000);
        adhoc_poll();
        return true;
    }
};
