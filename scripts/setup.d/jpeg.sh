#!/usr/bin/env bash
# libjpeg-turbo >= 3.0 for the DCT codec.
#
# The codec needs the 12-bit interface of libjpeg-turbo 3 (a sample precision
# chosen per codec instance at run time). When the system's libjpeg is older
# (Debian 12 ships 2.1.5), this step fetches Debian's newest libjpeg-turbo
# source package through the machine's own apt configuration and builds it
# static, position-independent and with SIMD into .deps/libjpeg-turbo of the
# repository, together with its djpeg and cjpeg (the test oracles of the same
# library family). Any 3.x (or later) release serves: the strip-wise entropy
# reset of the decoder is built only for the release whose private decoder
# layout was checked (3.1.3), the rest of the codec for all of them. A
# finished build is recorded in a stamp file and never redone. Runs as root;
# safe to run again; may be executed or sourced.

ombrel_jpeg_setup() (
  set -euo pipefail

  local here root prefix stamp
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  root="$(cd "$here/../.." && pwd)"
  prefix="$root/.deps/libjpeg-turbo"
  stamp="$prefix/.built"

  if [ -f "$stamp" ] && [ -f "$prefix/lib/libjpeg.a" ]; then
    echo "jpeg: libjpeg-turbo $(cat "$stamp") already built in .deps"
    return 0
  fi
  if command -v pkg-config >/dev/null &&
     pkg-config --atleast-version=3.0 libjpeg 2>/dev/null; then
    echo "jpeg: system libjpeg $(pkg-config --modversion libjpeg) is recent enough"
    return 0
  fi

  local need=()
  for tool in cmake nasm dpkg-source gcc make; do
    command -v "$tool" >/dev/null || need+=("$tool")
  done
  if [ "${#need[@]}" -gt 0 ]; then
    echo "jpeg: missing tools: ${need[*]} (install scripts/packages/jpeg.txt)" >&2
    return 1
  fi

  local work
  work="$(mktemp -d /tmp/ombrel-jpeg.XXXXXX)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/src"

  # A deb-src entry for the newest suite of every Debian archive the machine
  # already uses: same URIs and keyring, suite "unstable". Only archives that
  # carry a plain release suite (no "-updates"/"-security") take part.
  python3 - "$work/parts/ombrel-jpeg.sources" <<'PY'
import glob, re, sys

entries = []   # (uris, signed_by)

def add(uris, suites, signed):
    if any(s and '-' not in s and '/' not in s for s in suites):
        entries.append((uris, signed))

for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
    text = open(path, encoding='utf-8', errors='replace').read()
    for stanza in re.split(r'\n\s*\n', text):
        fields, key = {}, None
        for line in stanza.splitlines():
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            if line[0] in ' \t' and key:
                fields[key] += ' ' + line.strip()
                continue
            key, _, value = line.partition(':')
            key = key.strip().lower()
            fields[key] = value.strip()
        if 'deb' not in fields.get('types', '').split():
            continue
        if fields.get('enabled', 'yes').lower() == 'no':
            continue
        add(fields.get('uris', '').split(), fields.get('suites', '').split(),
            fields.get('signed-by', ''))

for path in ['/etc/apt/sources.list'] + sorted(glob.glob('/etc/apt/sources.list.d/*.list')):
    try:
        lines = open(path, encoding='utf-8', errors='replace').read().splitlines()
    except OSError:
        continue
    for line in lines:
        line = line.split('#', 1)[0].strip()
        m = re.match(r'^deb\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)', line)
        if not m:
            continue
        signed = ''
        for option in (m.group(1) or '').split():
            if option.startswith('signed-by='):
                signed = option.split('=', 1)[1]
        add([m.group(2)], [m.group(3)], signed)

seen, out = set(), []
for uris, signed in entries:
    for uri in uris:
        # Only Debian's own archives: their Release names the origin; we
        # cannot ask yet, so take the archives whose path ends in /debian.
        if not uri.rstrip('/').endswith('/debian') or uri in seen:
            continue
        seen.add(uri)
        out.append('Types: deb-src\nURIs: %s\nSuites: unstable\nComponents: main\n%s'
                   % (uri, 'Signed-By: %s\n' % signed if signed else ''))
if not out:
    sys.exit('jpeg: no Debian archive found in the apt configuration')
open(sys.argv[1], 'w').write('\n'.join(out))
PY

  local apt_opts=(
    -o Dir::Etc::SourceList=/dev/null
    -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o APT::Sandbox::User=root
    -o Acquire::Languages=none
  )
  echo "jpeg: fetching the libjpeg-turbo source package"
  apt-get "${apt_opts[@]}" -qq update
  (cd "$work/src" && apt-get "${apt_opts[@]}" -qq source libjpeg-turbo >/dev/null)

  local srcdir version
  srcdir="$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)"
  version="${srcdir##*/libjpeg-turbo-}"
  case "$version" in
    [3-9].*|[1-9][0-9]*.*) ;;
    *) echo "jpeg: newest libjpeg-turbo source is $version, 3.0 or later is needed" >&2
       return 1 ;;
  esac

  local jobs
  jobs="$(nproc 2>/dev/null || echo 2)"
  [ "$jobs" -gt 8 ] && jobs=8
  local generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)

  echo "jpeg: building libjpeg-turbo $version (static, PIC, SIMD)"
  [ "$version" = 3.1.3 ] ||
    echo "jpeg: $version is not 3.1.3, so the library will be built without the strip-wise entropy reset"
  cmake -S "$srcdir" -B "$work/build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_INSTALL_INCLUDEDIR=include \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DREQUIRE_SIMD=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
    -DWITH_TOOLS=ON -DWITH_TESTS=OFF -DWITH_FUZZ=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; return 1; }
  cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; return 1; }
  rm -rf "$prefix"
  cmake --install "$work/build" >/dev/null
  echo "$version" >"$stamp"
  echo "jpeg: libjpeg-turbo $version installed in .deps/libjpeg-turbo"
)

ombrel_jpeg_setup "$@"
