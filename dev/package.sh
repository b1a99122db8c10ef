#!/usr/bin/env bash
# Builds the Debian package from this checkout with Debian's build flags (hardening included):
# build-deb/corvane3-player_<version>_<arch>.deb. Usage: dev/package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-deb}
"$root/dev/install-deps.sh"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
# CMake takes CXXFLAGS and LDFLAGS from the environment, but has no CPPFLAGS.
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"
# Build type None: only Debian's flags, as a Debian package build has them.
"$root/dev/build.sh" "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DC3_BUILD_TESTS=OFF -DC3_BUILD_BENCH=OFF
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/corvane3-player_*.deb
