#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, builds the examples installed there against the
# installed package (CMake's find_package(vorta), and one example through pkg-config) and runs both.
#   installed_package.sh BUILD_DIR C_COMPILER "C_FLAGS"
set -euo pipefail
build=$1 cc=$2 cflags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
examples=$prefix/share/doc/vorta/examples

cmake --install "$build" --prefix "$prefix" >/dev/null
for h in Vorta_Ext.h Vorta_Core.h Vorta_Sim.h Vorta_SimPattern.h ZStreamParser.h vwin/Windows.h nxo/nxo_log.h; do
  [ -f "$prefix/include/vorta/$h" ] || { echo "missing header include/vorta/$h"; exit 1; }
done
soname=$(readelf -d "$prefix/lib/libvorta_ext.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libvorta_ext.so.1 ] || { echo "libvorta_ext SONAME is '$soname'"; exit 1; }

# The compiler and the sanitizer flags of the tree: instrumented libraries need an instrumented program.
cmake -S "$examples/standalone" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" >/dev/null
cmake --build "$work/build" >/dev/null

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 -Wall -Wextra -Werror $cflags -o "$work/live_view_pc" "$examples/live_view.c" \
  "$examples/common/vorta_example.c" -I"$examples" \
  $(pkg-config --cflags --libs vorta-ext vorta-core vorta-nxo vorta-streamparser) -Wl,-rpath,"$prefix/lib"

mkdir -p "$work/out"
# The program of the CMake package runs on the installed libraries, not on the tree's.
LD_DEBUG=libs "$work/build/live_view" "$work/out" 2>"$work/ld.log"
grep -q "calling init: $prefix/lib/libvorta_ext.so.1" "$work/ld.log" || { echo "not the installed libvorta_ext"; exit 1; }
[ -s "$work/out/live_view.png" ]
# The program linked through pkg-config starts on its own (the prefix's lib folder is its rpath) and
# loads the installed libraries, not the tree's.
mkdir -p "$work/out-pc"
LD_DEBUG=libs "$work/live_view_pc" "$work/out-pc" 2>"$work/ld-pc.log"
grep -q "calling init: $prefix/lib/libvorta_ext.so.1" "$work/ld-pc.log" || { echo "pkg-config program: not the installed libvorta_ext"; exit 1; }
[ -s "$work/out-pc/live_view.png" ]
echo "installed package: headers, SONAME, find_package(vorta) and pkg-config builds work and run"
