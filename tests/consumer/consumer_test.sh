#!/usr/bin/env bash
# consumer_test.sh BUILD LIBDIR CXX FLAGS
# Installs BUILD into a temporary prefix and checks what was installed: no
# file refers to the build tree, the shared libraries export only ombrel's
# and morvane's own names, the static libombrel defines no libjpeg name.
# Then builds app/ against the prefix with find_package (shared and static)
# and with pkg-config (shared, and static through Libs.private), runs each
# program on inputs made by the installed ombrel tool and checks the output.
# FLAGS are the compiler flags of the build (its sanitizers).
set -euo pipefail
build="$(cd "$1" && pwd)"
libdir_name="$2"
cxx="$3"
read -r -a flags <<<"${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"

fail() { echo "consumer_test: $*" >&2; exit 1; }
for program in pkg-config nm readelf cmp; do
  if ! command -v "$program" >/dev/null; then
    echo "consumer_test: $program is missing" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/ombrel-consumer.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
libdir="$prefix/$libdir_name"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "installing failed"; }

for file in include/ombrel/ombrel.h include/morvane/dsio.h bin/ombrel \
            "$libdir_name/libombrel.a" "$libdir_name/libmorvane.a" \
            "$libdir_name/cmake/ombrel/ombrelConfig.cmake" \
            "$libdir_name/cmake/ombrel/ombrelConfigVersion.cmake" \
            "$libdir_name/pkgconfig/ombrel.pc" "$libdir_name/pkgconfig/morvane.pc"; do
  [ -e "$prefix/$file" ] || fail "$file was not installed"
done
for library in ombrel morvane; do
  soname="$(readelf -d "$libdir/lib$library.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  [[ "$soname" == "lib$library.so."[0-9]* ]] || fail "lib$library.so has no versioned SONAME ($soname)"
  [ -e "$libdir/$soname" ] || fail "$soname is not installed"
done

# Nothing installed names the build tree or the source tree: the text files
# not at all, the programs and libraries not in their search paths. (The
# compiled code may carry source file names for diagnostics.)
tree_refs="$(grep -rlF -e "$build" -e "$source_dir" "$prefix/include" "$libdir/cmake" "$libdir/pkgconfig" || true)"
[ -z "$tree_refs" ] || fail "these installed files refer to the build tree: $tree_refs"
for elf in "$prefix/bin/ombrel" "$libdir"/lib*.so.*; do
  if readelf -d "$elf" | grep -E '\((RPATH|RUNPATH)\)' | grep -qF -e "$build" -e "$source_dir"; then
    fail "$elf searches the build tree for libraries"
  fi
done

# Exported names: the libraries' own only. Names of libjpeg-turbo (static
# inside libombrel), of zlib, OpenJPEG, Little CMS, JBIG-KIT or of the C++
# standard library must not be defined by our shared libraries.
foreign='^(jpeg|jinit|jsimd|jcopy|jdiv_round|jround_up|jzero|opj_|cms|_cms|jbg_|inflate|deflate|crc32|adler32|zlib|png_)'
for library in "$libdir"/libombrel.so "$libdir"/libmorvane.so; do
  exported="$(nm -D --defined-only "$library" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }')"
  [ -n "$exported" ] || fail "$library exports nothing"
  demangled="$(nm -DC --defined-only "$library" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }')"
  bad="$( (grep -E "$foreign" <<<"$exported"; grep -E '^(std|__gnu_cxx)::' <<<"$demangled") || true)"
  [ -z "$bad" ] || fail "$library exports names that are not its own: $(head -n 5 <<<"$bad")"
done
# libjpeg-turbo is either inside libombrel.a with local names, or the
# system's, which the archive only refers to.
if nm -g --defined-only "$libdir/libombrel.a" | grep -qE ' (jpeg|jinit|jsimd)'; then
  fail "libombrel.a defines libjpeg names"
fi

# Inputs, made by the installed tool (which thereby finds its libraries).
tool="$prefix/bin/ombrel"
head -c 20000 "$source_dir/README.md" >"$work/plain.txt"
"$tool" encode flate "$work/plain.txt" "$work/plain.flate"
awk 'BEGIN { for (i = 0; i < 24 * 16 * 3; i++) printf "%c", (i * 7) % 251 }' >"$work/pixels.raw"
"$tool" encode jpx --width 24 --height 16 --components 3 "$work/pixels.raw" "$work/picture.j2k"
expected="facility 5: Codecs
InflateBuff: result 0, $(wc -c <"$work/plain.txt") bytes
J2K_GetStreamInfo: result 0, 24x16, 3 components of 8 bits, colour space 2"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$here/app" -B "$work/cmake" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${flags[*]}" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configuring the find_package consumer failed"; }
cmake --build "$work/cmake" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "building the find_package consumer failed"; }

export PKG_CONFIG_PATH="$libdir/pkgconfig"
read -r -a cflags <<<"$(pkg-config --cflags ombrel)"
read -r -a libs <<<"$(pkg-config --libs ombrel)"
"$cxx" "${flags[@]}" "${cflags[@]}" "$here/app/consumer.cpp" -o "$work/pkgconfig_shared" \
  "${libs[@]}" -Wl,-rpath,"$libdir" || fail "building the pkg-config consumer failed"
# Static: the libraries that pkg-config --static lists, ours taken as archives.
read -r -a static_libs <<<"$(pkg-config --static --libs ombrel)"
static_libs=("${static_libs[@]/#-lombrel/-l:libombrel.a}")
static_libs=("${static_libs[@]/#-lmorvane/-l:libmorvane.a}")
"$cxx" "${flags[@]}" "${cflags[@]}" "$here/app/consumer.cpp" -o "$work/pkgconfig_static" \
  "${static_libs[@]}" || fail "building the static pkg-config consumer failed"

for program in "$work/cmake/consumer_shared" "$work/cmake/consumer_static" \
               "$work/pkgconfig_shared" "$work/pkgconfig_static"; do
  name="${program#"$work"/}"
  rm -f "$work/inflated.txt"
  output="$("$program" "$work/plain.flate" "$work/inflated.txt" "$work/picture.j2k")" ||
    fail "$name failed: $output"
  [ "$output" = "$expected" ] || fail "$name printed
$output
instead of
$expected"
  cmp -s "$work/plain.txt" "$work/inflated.txt" || fail "$name inflated other bytes"
  echo "$name: ok"
done
case "$(readelf -d "$work/cmake/consumer_static")" in
  *libombrel*|*libmorvane*) fail "consumer_static loads a shared ombrel library" ;;
esac
case "$(readelf -d "$work/pkgconfig_shared")" in
  *libombrel.so*) ;;
  *) fail "pkgconfig_shared does not load libombrel.so" ;;
esac

# The public headers stand alone: none includes a header of a third-party
# library, so a consumer needs nothing but the package on its include path.
# (jpeg_core.h, flate_zip.h and jbig1.h hold the codec objects whose fields
# are those libraries' structures; the package's config finds them.)
third_party='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](zlib|jpeglib|jconfig|jmorecfg|jbig|jbig_ar|openjpeg|opj_config|lcms2|png)\.h[>"]'
standalone_exceptions='/(jpeg_core|flate_zip|jbig1)\.h$'
offenders="$(grep -rlE "$third_party" "$prefix/include" | grep -vE "$standalone_exceptions" || true)"
[ -z "$offenders" ] || fail "these public headers include a third-party header: $offenders"
for header in "$prefix"/include/ombrel/*.h; do
  case "$header" in */jpeg_core.h|*/flate_zip.h|*/jbig1.h) continue ;; esac
  printf '#include "ombrel/%s"\nint main() { return 0; }\n' "$(basename "$header")" >"$work/alone.cpp"
  "$cxx" -std=c++17 -fsyntax-only -I"$prefix/include" "$work/alone.cpp" ||
    fail "$(basename "$header") does not compile on its own with only the package's include path"
done

# C: the C functions' program through find_package and pkg-config, and the
# README's "From a PDF engine" jobs as written, in C and C++.
cc="${CC:-cc}"
c_flags=("${flags[@]}")
cmake -S "$here/engine" -B "$work/c_cmake" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${c_flags[*]}" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/c_configure.log" 2>&1 ||
  { cat "$work/c_configure.log" >&2; fail "configuring the C consumer failed"; }
cmake --build "$work/c_cmake" >"$work/c_build.log" 2>&1 ||
  { cat "$work/c_build.log" >&2; fail "building the C consumer failed"; }
"$cc" -std=c99 -pedantic -Wall -Werror "${c_flags[@]}" "${cflags[@]}" "$here/engine/c_consumer.c" \
  -o "$work/c_pkgconfig" "${libs[@]}" -Wl,-rpath,"$libdir" ||
  fail "building the C consumer with pkg-config failed"
c_expected="ombrel_decode: 0 (success), same bytes
ombrel_decoder_process: 1 (the data have ended), same bytes"
for program in "$work/c_cmake/c_consumer" "$work/c_pkgconfig"; do
  output="$("$program" "$work/plain.txt" "$work/plain.flate")" || fail "${program#"$work"/} failed: $output"
  [ "$output" = "$c_expected" ] || fail "${program#"$work"/} printed
$output
instead of
$c_expected"
  echo "${program#"$work"/}: ok"
done

readme_block() {  # the code block after the README's marker for $1
  awk -v marker="<!-- compiled by tests/consumer: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source_dir/README.md"
}
readme_block c >"$work/readme_jobs_c.inc"
readme_block c++ >"$work/readme_jobs_cpp.inc"
[ -s "$work/readme_jobs_c.inc" ] && [ -s "$work/readme_jobs_cpp.inc" ] ||
  fail "README.md has no \"From a PDF engine\" blocks marked for this test"
for block in "$work/readme_jobs_c.inc" "$work/readme_jobs_cpp.inc"; do
  lines="$(wc -l <"$block")"
  [ "$lines" -le 15 ] || fail "$(basename "$block"): the three jobs take $lines lines (at most 5 each)"
done
"$cc" -std=c99 -Wall -Werror "${c_flags[@]}" "${cflags[@]}" -I"$work" "$here/engine/readme_jobs.c" \
  -o "$work/readme_c" "${libs[@]}" -Wl,-rpath,"$libdir" || fail "the README's C jobs do not compile"
"$cxx" -std=c++17 -Wall -Werror "${flags[@]}" "${cflags[@]}" -I"$work" "$here/engine/readme_jobs.cpp" \
  -o "$work/readme_cpp" "${libs[@]}" -Wl,-rpath,"$libdir" || fail "the README's C++ jobs do not compile"
# Their inputs: a Flate stream, a Group 4 strip of 1728 x 2200 and an
# embedded JBIG2 stream of its first 200 rows (no globals), made by the tool.
line="$(head -c 300 "$source_dir/README.md" | tr -d '\n')"
: >"$work/rows.raw"
while [ "$(wc -c <"$work/rows.raw")" -lt $((216 * 2200)) ]; do printf '%s' "$line$line$line$line" >>"$work/rows.raw"; done
truncate -s $((216 * 2200)) "$work/rows.raw"
"$tool" encode ccitt --k -1 --columns 1728 --rows 2200 "$work/rows.raw" "$work/strip.g4"
head -c $((216 * 200)) "$work/rows.raw" >"$work/rows200.raw"
"$tool" encode jbig2 --mode symbols --width 1728 --height 200 "$work/rows200.raw" "$work/page.jb2"
: >"$work/globals.jb2"
for language in c cpp; do
  output="$("$work/readme_$language" "$work/plain.flate" "$work/strip.g4" "$work/globals.jb2" "$work/page.jb2")" ||
    fail "the README's $language jobs failed: $output"
  case "$output" in
    *"JBIG2 0, 1728x200, 43200 bytes") echo "readme_$language: ok" ;;
    *) fail "the README's $language jobs printed: $output" ;;
  esac
done

# The Python package, where this build has one: installed in the prefix's
# Python package folder, importable from there alone, finding the installed
# libombrel (not the build tree's).
if [ -d "$build/python/ombrel" ]; then
  package="$(ls -d "$prefix"/lib/python3/dist-packages/ombrel 2>/dev/null || true)"
  [ -n "$package" ] || fail "the Python package was not installed"
  readelf -d "$package"/_ombrel*.so | grep -F "$build" && fail "the Python module refers to the build tree"
  output="$(cd "$work" && PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 -c '
import zlib, ombrel
assert ombrel.__file__.startswith("'"$prefix"'"), ombrel.__file__
print(ombrel.decode("Fl", zlib.compress(b"installed package")).decode())')" ||
    fail "the installed Python package does not import: $output"
  [ "$output" = "installed package" ] || fail "the installed Python package printed: $output"
  echo "python package: ok"
fi
