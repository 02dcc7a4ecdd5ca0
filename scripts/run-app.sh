#!/usr/bin/env bash
# Starts the application from a build folder, or says that it is not built yet.
set -euo pipefail
build=${1:-build/release}
app="$build/products/fendra/kelvara"
if [ -x "$app" ]; then
  exec "$app" "${@:2}"
fi
echo "The application is not built yet: the libraries and tools are built in $build."
