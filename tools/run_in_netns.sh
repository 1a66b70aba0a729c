#!/bin/sh
# Runs a command in a network namespace of its own (an unprivileged user namespace with only the
# loopback device, brought up), so that tests which bind and talk on loopback ports see no other
# process's sockets and leave none behind. Where the system refuses such a namespace the command
# runs in the current one; the first line of output says which.
if unshare --user --map-root-user --net true 2>/dev/null; then
    echo "own network namespace"
    exec unshare --user --map-root-user --net sh -c 'ip link set lo up 2>/dev/null || ifconfig lo up 2>/dev/null; exec "$@"' sh "$@"
fi
echo "no network namespace of its own here: the shared one"
exec "$@"
