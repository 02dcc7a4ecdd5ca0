#!/bin/sh
# Runs a command in a network namespace of its own, inside an unprivileged user namespace where it is root:
# it may change addresses and routes there without touching the machine's, and its loopback addresses and
# ports are its own, so that simulated cameras and scans of other programs on the machine neither answer nor
# collide. The namespace's loopback interface is brought up first.
# Exits 77 (skipped) where the system does not allow such namespaces; with --or-here as the first argument
# the command then runs in the machine's own namespace instead.
fallback=""
if [ "${1:-}" = "--or-here" ]; then
    fallback=1
    shift
fi
if ! unshare --user --map-root-user --net true 2>/dev/null; then
    [ -n "$fallback" ] && exec "$@"
    exit 77
fi
exec unshare --user --map-root-user --net sh -c 'ip link set lo up 2>/dev/null || true; exec "$@"' sh "$@"
