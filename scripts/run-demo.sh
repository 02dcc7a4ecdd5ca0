#!/usr/bin/env bash
# Starts three simulated cameras on loopback addresses and the application beside them, so that every screen can
# be tried without cameras: a new camera waiting for its first passwords, a configured one, and a fisheye one.
# The cameras stop when the application closes (or when this script is interrupted).
# The two ordinary cameras show a ground with a 1 m grid and posts 2 m tall (camsim --ground-scene), seen from
# 3 m high, 30 degrees down, 60 degrees wide: drawn along them, the calibration's perspective is found.
#
# The application keeps its settings and projects of the demonstration in <build>/demo/home, apart from the
# user's own. The configured cameras' service password is KV_DEMO_PASSWORD (printed at the start).
set -euo pipefail
build=${1:-build/release}
app="$build/products/fendra/kelvara"
camsim="$build/tools/camsim/camsim"
for program in "$app" "$camsim"; do
  if [ ! -x "$program" ]; then
    echo "$program was not built in $build (see the build output above)." >&2
    exit 1
  fi
done

password=${KV_DEMO_PASSWORD:-Demo-camera-1}
home="$(cd "$build" && pwd)/demo/home"
mkdir -p "$home/config" "$home/data" "$home/cache"

pids=()
stop_cameras() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop_cameras EXIT
trap 'exit 130' INT TERM

# start_camera <address> <last byte of the MAC> <service password, empty: a new camera> <further options>
start_camera() {
  local address=$1 mac=$2 service=$3
  shift 3
  CAMSIM_SERVICE_PASSWORD="$service" CAMSIM_USER_PASSWORD="" CAMSIM_LIVE_PASSWORD="" \
    "$camsim" --address "$address" --mac "00-07-5F-00-0D-$mac" --size 640x480 "$@" &
  pids+=($!)
}

start_camera 127.0.0.21 21 "" --lines h264,jpeg --ground-scene
start_camera 127.0.0.22 22 "$password" --lines h264,h265 --ground-scene
start_camera 127.0.0.23 23 "$password" --lines h264 --fisheye

echo "Demonstration cameras: 127.0.0.21 (new), 127.0.0.22 and 127.0.0.23 (fisheye), service password \"$password\"."
echo "Add them from a project with \"Scan network\" or by address."
XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  "$app" "${@:2}"
