#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need. Idempotent: packages that are
# already installed are skipped, and nothing is asked of apt when everything is present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev clang-format mold
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # foundation
  unicode-data libicu-dev liblz4-dev rapidjson-dev libsimdjson-dev libssl-dev openssl libcurl4-openssl-dev curl
  libsystemd-dev libsdl2-dev libturbojpeg0-dev libjpeg62-turbo-dev libjpeg-turbo-progs liblodepng-dev libstb-dev
  # graphics
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri glslang-tools libfreetype-dev libx11-dev
  # text: fonts shipped in the data folder, the icon-font builder, Pango + Cairo for the text benchmark
  fonts-roboto-unhinted fonts-noto-cjk fonts-material-design-icons-iconfont python3-fonttools libpango1.0-dev
  fonts-dejavu-core
  # video, scene and other dependencies
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libx264-dev libx265-dev
  libzxing-dev librapidxml-dev libtinygltf-dev libcpp-httplib-dev libboost-dev
  # vector renderer: independent references in tests and benchmarks (GLU's tessellator, Cairo's rasteriser)
  libglu1-mesa-dev libcairo2-dev
  # calibration solver: the reference least-squares implementation its tests compare with
  libcminpack-dev
  # test peers
  xvfb xauth dbus dbus-x11 python3-dbusmock tinyproxy
  # pointer and keys sent through the X server the way a person's input arrives (XTest)
  libxtst-dev
  # load for running the suite the way a busy CI machine does
  stress-ng
  # the URL-scheme handler file is checked with desktop-file-validate
  desktop-file-utils
  # strict HTML5 parser that checks the exported reports
  python3-html5lib
  # FTP server for the export account tests, browser for the exported player page
  python3-pyftpdlib chromium
  # independent RTP senders and the stream prober for the de-encapsulator tests
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-plugins-bad ffmpeg
  # the decoding benchmark's peer pipeline (depayloader, libavcodec elements, appsrc from the library)
  gstreamer1.0-libav libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  # project storage benchmark peer
  libsqlite3-dev
  # UI toolkit: the generator of the string table and glibc's locale sources (the date tests build locales)
  python3 locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${#missing[@]} package(s): ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Several builds on one machine may install at once: one at a time.
exec 9>/tmp/kelvara-install-deps.lock
flock 9
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
