#!/usr/bin/env bash
# Builds the Debian package the Debian way (debhelper over the CMake build, debian/) from a copy
# of the sources in build-deb/ (or $PLINTH_PACKAGE_DIR), so that the tree stays clean, and
# prints the path of the .deb. The package builds the program only: the test command runs the
# tests.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${PLINTH_PACKAGE_DIR:-build-deb}")
version=$(dpkg-parsechangelog -S Version)
src="$out/plinth-$version"

rm -rf "$out"
mkdir -p "$src"
# Through ccache when it is there, with the paths relative to the copy (whose name carries the
# version), so that a second package of unchanged sources compiles nothing again. CMake takes the
# launcher from the environment at the first configuration.
if command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$src CCACHE_NOHASHDIR=1
fi
# Everything but builds, package output and version control.
tar --exclude=./.git --exclude='./build*' --exclude=./obj-\* -cf - . | tar -xf - -C "$src"
(
  cd "$src"
  DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=2}" dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1 || {
    tail -n 40 "$out/build.log" >&2
    echo "package: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
    exit 1
  }
)
deb=$(ls "$out"/plinth_"$version"_*.deb)
echo "$deb"
