#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
set -eu
packages="build-essential cmake ninja-build ccache pkg-config libgtest-dev libgmock-dev libbenchmark-dev
 gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu libc6-dev-mipsel-cross qemu-user genisoimage faketime libxxhash-dev
 sox bchunk libcdio-utils libsdl2-dev libgl-dev xvfb xauth libx11-dev valgrind ffmpeg"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends $missing
fi
