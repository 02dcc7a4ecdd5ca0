#!/usr/bin/env bash
# Starts the application from a build folder; further arguments go to the program (a project file, -help).
set -euo pipefail
build=${1:-build/release}
app="$build/products/fendra/kelvara"
if [ ! -x "$app" ]; then
  echo "The application was not built in $build (see the build output above)." >&2
  exit 1
fi
exec "$app" "${@:2}"
