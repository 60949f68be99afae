#!/bin/sh
# Installs the Debian packages that are missing: "program" for building the
# program only, "test" (the default) for the tests and benchmarks too.
set -eu
program_packages="build-essential cmake ninja-build pkg-config libsdl2-dev libgl-dev libegl-dev libegl-mesa0
 libgl1-mesa-dri libimgui-dev libxxhash-dev libpng-dev libjpeg62-turbo-dev"
test_packages="libstb-dev ccache libgtest-dev libgmock-dev libbenchmark-dev gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
 libc6-dev-mipsel-cross qemu-user genisoimage faketime sox bchunk libcdio-utils xvfb xauth xfonts-base libx11-dev
 valgrind ffmpeg clang libclang-rt-14-dev"
case "${1:-test}" in
    program) packages="$program_packages" ;;
    test) packages="$program_packages $test_packages" ;;
    *) echo "usage: $0 [program|test]" >&2; exit 2 ;;
esac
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
