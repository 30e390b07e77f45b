#!/usr/bin/env bash
# The README's C code as a user meets it: installs the build tree into a temporary prefix, takes
# every ```c block out of README.md, builds each whole program (a block with main) as C and as C++
# through pkg-config and runs it on the installed libraries, and compiles every other snippet as
# the body of a function (readme_fragment.h gives the names they take as given).
#   readme_examples.sh BUILD_DIR README C_COMPILER CXX_COMPILER "FLAGS"
set -euo pipefail
build=$1 readme=$2 cc=$3 cxx=$4 flags=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
read -r -a pc <<<"$(pkg-config --cflags --libs vorta-ext vorta-core)"
read -r -a pcflags <<<"$(pkg-config --cflags vorta-ext vorta-core)"
read -r -a fl <<<"$flags"

awk -v dir="$work" '/^```c$/ { n++; f = sprintf("%s/block-%02d.c", dir, n); inb = 1; next }
                    /^```/   { inb = 0; next }
                    inb      { print > f }' "$readme"
blocks=("$work"/block-*.c)
[ -e "${blocks[0]}" ] || { echo "no C block in $readme"; exit 1; }

programs=0 snippets=0
for b in "${blocks[@]}"; do
  name=$(basename "$b" .c)
  if grep -q '^int main' "$b"; then
    programs=$((programs + 1))
    "$cc" -std=c11 -Wall -Wextra -Werror "${fl[@]}" -o "$work/$name-c" "$b" "${pc[@]}"
    "$cxx" -x c++ -std=c++17 -Wall -Wextra -Werror "${fl[@]}" -o "$work/$name-cxx" "$b" -x none "${pc[@]}"
    for lang in c cxx; do
      run=$work/run-$name-$lang
      mkdir -p "$run"
      # the loader finds the installed libraries as the README says for a prefix of one's own
      if ! (cd "$run" && LD_LIBRARY_PATH=$prefix/lib "$work/$name-$lang" >out.txt 2>err.txt); then
        echo "README $name ($lang) failed:"; cat "$run/out.txt" "$run/err.txt"; exit 1
      fi
      grep -q ' pictures decoded, snapshot: 0$' "$run/out.txt" || { echo "README $name ($lang) printed:"; cat "$run/out.txt"; exit 1; }
      [ "$(head -c 2 "$run/snap.bmp")" = BM ] || { echo "README $name ($lang): snap.bmp is not a BMP"; exit 1; }
      # an application's own program is quiet: no progress lines of the library by default
      if grep -q ' PROG ' "$run/err.txt"; then echo "README $name ($lang) wrote progress lines:"; head -5 "$run/err.txt"; exit 1; fi
    done
  else
    snippets=$((snippets + 1))
    { echo '#include "readme_fragment.h"'; echo "void snippet(README_SNIPPET_ARGS);"
      echo "void snippet(README_SNIPPET_ARGS) {"; cat "$b"; echo "}"; } >"$work/$name-snippet.c"
    # wrong names and argument types are errors; unused names of the prelude are not
    "$cc" -std=c11 -Wall -Wno-unused -Werror -I"$here" "${fl[@]}" "${pcflags[@]}" -c -o "$work/$name.o" "$work/$name-snippet.c"
    "$cxx" -x c++ -std=c++17 -Wall -Wno-unused -Werror -I"$here" "${fl[@]}" "${pcflags[@]}" -c -o "$work/$name-cxx.o" "$work/$name-snippet.c"
  fi
done
[ "$programs" -ge 1 ] || { echo "README has no whole program"; exit 1; }

# The result-code table names every code of the header.
header=$(dirname "$readme")/include/Vorta_Ext.h
codes=$(sed -n 's/^#define VORTA_EXT_E_[A-Z_]* (\{0,1\}\(-\{0,1\}[0-9]*\).*/\1/p' "$header")
[ -n "$codes" ] || { echo "no result codes found in $header"; exit 1; }
for code in $codes; do
  grep -qE "^\| ([0-9]+ / )?$code( / [0-9]+)? \|" "$readme" || { echo "README's result-code table lacks $code"; exit 1; }
done
echo "README: $programs program(s) built as C and C++ and run, $snippets snippet(s) compiled"
