#!/bin/sh
# Runs a command in a network namespace of its own, inside an unprivileged user namespace where it is root:
# it may change addresses and routes there without touching the machine's. Exits 77 (skipped) where the
# system does not allow such namespaces.
unshare --user --map-root-user --net true 2>/dev/null || exit 77
exec unshare --user --map-root-user --net "$@"
