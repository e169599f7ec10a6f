#!/usr/bin/env bash
# The command line against the tools a user would pick instead, on generated
# inputs of realistic size: each verb and its peer run alternately ROUNDS
# times (default 5) as whole processes, output to files; the table gives the
# median wall times, their ratio (ours / peer, below 1 is faster) and both
# peak resident sizes.
#
#   bench/cli.sh [path/to/ombrel]        ROUNDS=N, ONLY=REGEX (verbs to run),
#                                        KEEP=1 keeps the inputs
#
# Peers: cjpeg/djpeg, opj_compress/opj_decompress with every core,
# zlib-flate, tiffcp (LZW, CCITT G4), openssl (digests, ciphers), jbgtopbm,
# jbig2dec; the JBIG2 encoder rows hold our times against those of an
# independent encoder that cannot run here (tests/fixtures/README.md gives
# them for the fixture text page). A missing peer skips its rows. The start-up row and the small
# JBIG2 pages (fixtures of tests/fixtures/jbig2) run each command 20 or 100
# times in one shell loop; their times are for the whole loop.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool="$(realpath "${1:-$here/build/release/tools/ombrel}")"
rounds="${ROUNDS:-5}"
python=/usr/bin/python3  # Debian's, with Pillow
[ -x "$tool" ] || { echo "no ombrel tool at $tool (build ombrel_tool first)" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/ombrel-bench-XXXXXX")"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
cd "$work"
cores="$(nproc)"
have() { command -v "$1" >/dev/null 2>&1; }

echo "generating inputs in $work ..." >&2
"$python" - <<'EOF'
from PIL import Image, ImageChops, ImageDraw, ImageFilter
import os, random

# A 24 MP picture: gradients, texture and noise, so that the codecs work
# as on a photograph.
def picture(w, h):
    r = Image.linear_gradient("L").resize((w, h))
    g = Image.radial_gradient("L").resize((w, h))
    noise = Image.effect_noise((w, h), 40)
    b = ImageChops.add(noise, Image.effect_mandelbrot((w // 4, h // 4), (-2, -1.2, 1, 1.2), 60)
                       .resize((w, h)), 2)
    return Image.merge("RGB", (ImageChops.add(r, noise, 1.4), ImageChops.blend(g, noise, 0.3), b))

big = picture(6000, 4000)
big.save("picture.ppm")
# The same 24 MP picture in grey, for Flate (as a PDF image stream is), as
# it stands (noisy) and smoothed as a scanned photograph is.
big.convert("L").save("grey.pgm")
big.convert("L").filter(ImageFilter.GaussianBlur(1.5)).save("smooth.pgm")
small = picture(4000, 3000)
small.save("photo4000.ppm")
small.save("picture.tif")

# Ten A4 pages at 300 dpi stacked: text-like strokes.
w, h = 2480, 35080
page = Image.new("1", (w, h), 1)
draw = ImageDraw.Draw(page)
rng = random.Random(7)
for line in range(120, h - 120, 56):
    x = 200
    while x < w - 300:
        word = rng.randint(30, 180)
        for c in range(x, x + word, 22):
            draw.rectangle([c, line, c + rng.randint(8, 18), line + rng.randint(20, 34)], fill=0)
        x += word + 30
page.save("page.pbm")
page.save("page.tif", compression="group4")

# 64 MiB of text-like data for Flate and LZW; 256 MiB of noise for the
# digests and ciphers.
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
         for _ in range(5000)]
with open("text.bin", "wb") as f:
    left = 64 << 20
    while left > 0:
        chunk = b" ".join(rng.choice(words) for _ in range(20000)) + b"\n"
        f.write(chunk[:left])
        left -= len(chunk)
with open("noise.bin", "wb") as f:
    for _ in range(256):
        f.write(os.urandom(1 << 20))
EOF
tail -c $((6000 * 4000 * 3)) picture.ppm > picture.raw
tail -c $((6000 * 4000)) grey.pgm > grey.raw
tail -c $((6000 * 4000)) smooth.pgm > smooth.raw
# The LZW rows code the same bytes as the TIFF that tiffcp is given.
tail -c $((4000 * 3000 * 3)) photo4000.ppm > photo4000.raw
have cjpeg && cjpeg -quality 90 picture.ppm > picture.jpg
have opj_compress && opj_compress -i photo4000.ppm -o photo.j2k -r 20 >/dev/null
have tiffcp && tiffcp -c none picture.tif picture_none.tif && tiffcp -c lzw picture_none.tif picture_lzw.tif
"$tool" encode lzw photo4000.raw photo4000.lzw
"$tool" encode flate text.bin text.z
"$tool" encode flate --level 6 grey.raw grey.z
"$tool" encode flate --level 6 smooth.raw smooth.z
"$tool" encode ccitt --k -1 page.pbm page.g4
"$tool" encode jbig2 --file page.pbm page.jbig2
# The 300-dpi text page of the fixtures in the symbol mode, and in four
# bands as PDF pages with a shared dictionary.
"$python" - "$here/tests/fixtures/jbig2/text-page.png" <<'EOF2'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("1", dither=0)
im.save("text.pbm")
w, h = im.size
for i in range(4):
    im.crop((0, i * h // 4, w, (i + 1) * h // 4)).save("band%d.pbm" % i)
EOF2
"$tool" encode jbig2 --mode symbols --file text.pbm text_symbols.jbig2
# Its simulated noisy scan, and four different generated text pages.
"$python" "$here/tests/fixtures/jbig2/noisy-scan.py" "$here/tests/fixtures/jbig2/text-page.png" noisy.pbm
"$python" "$here/tests/fixtures/jbig2/text-pages.py" .
"$tool" encode jbig2 --mode symbols --pdf pdf band0.pbm band1.pbm band2.pbm band3.pbm
have pbmtojbg && pbmtojbg page.pbm page.jbg
key=000102030405060708090a0b0c0d0e0f

# Small inputs, where the start of the process is most of the time, run
# many times in one shell loop per round: "repeat N COMMAND".
repeat() { echo "i=0; while [ \$i -lt $1 ]; do $2; i=\$((i + 1)); done"; }
fixtures="${OMBREL_FIXTURES:-$here/tests/fixtures}/jbig2"

# JPEG decoded from a pipe (a case line cannot hold one).
echo "cat picture.jpg | '$tool' decode dct --format pnm > o.ppm" > dct_pipe_ours.sh
echo "cat picture.jpg | djpeg -pnm > p.ppm" > dct_pipe_peer.sh

# verb | peer | our command | peer's command (run by /bin/sh in $work)
# A peer "=SECONDS what" is a time measured elsewhere (a peer that cannot run
# here): only our command runs, against that figure.
cat > cases <<EOF
encode dct --quality 90|cjpeg|$tool encode dct --quality 90 picture.ppm o.jpg|cjpeg -quality 90 -outfile p.jpg picture.ppm
decode dct --format pnm|djpeg|$tool decode dct --format pnm picture.jpg o.ppm|djpeg -pnm -outfile p.ppm picture.jpg
decode dct --format pnm (pipe)|djpeg|sh dct_pipe_ours.sh|sh dct_pipe_peer.sh
decode jpx --format pnm|opj_decompress -threads $cores|$tool decode jpx --format pnm photo.j2k o.ppm|opj_decompress -threads $cores -i photo.j2k -o p.ppm
encode jpx --percent 5|opj_compress -threads $cores|$tool encode jpx --percent 5 photo4000.ppm o.j2k|opj_compress -threads $cores -r 20 -i photo4000.ppm -o p.j2k
decode flate|zlib-flate|$tool decode flate text.z o.bin|zlib-flate -uncompress < text.z > p.bin
decode flate (24 MP grey)|zlib-flate|$tool decode flate grey.z o.bin|zlib-flate -uncompress < grey.z > p.bin
decode flate (grey, zlib)|zlib-flate|OMBREL_INFLATE=zlib $tool decode flate grey.z o.bin|zlib-flate -uncompress < grey.z > p.bin
decode flate (smooth grey)|zlib-flate|$tool decode flate smooth.z o.bin|zlib-flate -uncompress < smooth.z > p.bin
decode flate (smooth, zlib)|zlib-flate|OMBREL_INFLATE=zlib $tool decode flate smooth.z o.bin|zlib-flate -uncompress < smooth.z > p.bin
encode flate|zlib-flate|$tool encode flate text.bin o.z|zlib-flate -compress < text.bin > p.z
decode lzw|tiffcp|$tool decode lzw photo4000.lzw o.raw|tiffcp -c none picture_lzw.tif p.tif
encode lzw|tiffcp|$tool encode lzw photo4000.raw o.lzw|tiffcp -c lzw picture_none.tif p.tif
decode ccitt (G4)|tiffcp|$tool decode ccitt --k -1 --columns 2480 page.g4 o.raw|tiffcp -c none page.tif p.tif
encode ccitt (G4)|tiffcp|$tool encode ccitt --k -1 page.pbm o.g4|tiffcp -c g4 p_none.tif p.tif
decode jbig1 --format pnm|jbgtopbm|$tool decode jbig1 --format pnm page.jbg o.pbm|jbgtopbm page.jbg p.pbm
decode jbig2 --format pnm|jbig2dec|$tool decode jbig2 --format pnm page.jbig2 o.pbm|jbig2dec -t pbm -o p.pbm page.jbig2
decode jbig2 (symbols, text page)|jbig2dec|$tool decode jbig2 --format pnm text_symbols.jbig2 o.pbm|jbig2dec -t pbm -o p.pbm text_symbols.jbig2
decode jbig2 --globals (PDF page)|jbig2dec -e|$tool decode jbig2 --format pnm --globals pdf.sym pdf.0000 o.pbm|jbig2dec -e -t pbm -o p.pbm pdf.sym pdf.0000
encode jbig2 --mode symbols|=0.10 independent encoder (README)|$tool encode jbig2 --mode symbols text.pbm o.jb2|
encode jbig2 (generic)|=0.12 independent encoder (README)|$tool encode jbig2 text.pbm o.jb2|
encode jbig2 symbols, noisy|=0.12 indep. generic (README)|$tool encode jbig2 --mode symbols noisy.pbm o.jb2|
encode jbig2 --pdf 4 pages|=0.40 indep. 4 x symbols (README)|$tool encode jbig2 --mode symbols --pdf o page0.pbm page1.pbm page2.pbm page3.pbm|
start-up (--version) x100|jbig2dec --version|$(repeat 100 "$tool --version > o.txt")|$(repeat 100 "jbig2dec --version > p.txt")
jbig2 symbols A4 x20|jbig2dec|$(repeat 20 "$tool decode jbig2 --format pnm $fixtures/text-page-symbols.jb2 o.pbm")|$(repeat 20 "jbig2dec -t pbm -o p.pbm $fixtures/text-page-symbols.jb2")
jbig2 halftone 399x400 x100|jbig2dec|$(repeat 100 "$tool decode jbig2 --format pnm $fixtures/bitmap-halftone.jbig2 o.pbm")|$(repeat 100 "jbig2dec -t pbm -o p.pbm $fixtures/bitmap-halftone.jbig2")
jbig2 halftone template 1 x100|jbig2dec|$(repeat 100 "$tool decode jbig2 --format pnm $fixtures/bitmap-halftone-template1.jbig2 o.pbm")|$(repeat 100 "jbig2dec -t pbm -o p.pbm $fixtures/bitmap-halftone-template1.jbig2")
jbig2 halftone 10-bit x100|jbig2dec|$(repeat 100 "$tool decode jbig2 --format pnm $fixtures/bitmap-halftone-10bpp.jbig2 o.pbm")|$(repeat 100 "jbig2dec -t pbm -o p.pbm $fixtures/bitmap-halftone-10bpp.jbig2")
digest sha1|openssl dgst -sha1|$tool digest sha1 noise.bin > o.txt|openssl dgst -sha1 noise.bin > p.txt
digest md5|openssl dgst -md5|$tool digest md5 noise.bin > o.txt|openssl dgst -md5 noise.bin > p.txt
digest sha256|openssl dgst -sha256|$tool digest sha256 noise.bin > o.txt|openssl dgst -sha256 noise.bin > p.txt
digest sha384|openssl dgst -sha384|$tool digest sha384 noise.bin > o.txt|openssl dgst -sha384 noise.bin > p.txt
digest sha512|openssl dgst -sha512|$tool digest sha512 noise.bin > o.txt|openssl dgst -sha512 noise.bin > p.txt
cipher aes (128, ECB)|openssl enc -aes-128-ecb|$tool cipher aes --key $key noise.bin o.bin|openssl enc -aes-128-ecb -nopad -K $key -in noise.bin -out p.bin
cipher rc4|openssl enc -rc4|$tool cipher rc4 --key $key noise.bin o.bin|openssl enc -rc4 -provider legacy -provider default -K $key -in noise.bin -out p.bin
EOF
have tiffcp && tiffcp -c none page.tif p_none.tif

echo "load before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $cores cores; $rounds alternating rounds" >&2
"$python" - "$rounds" <<'EOF'
import os, re, shutil, statistics, subprocess, sys, time

rounds = int(sys.argv[1])
only = re.compile(os.environ.get("ONLY", ""))

def run(command):
    # GNU time measures the peak of the command's own processes: a child
    # forked from this interpreter would carry the interpreter's size.
    start = time.perf_counter()
    code = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", "peak.txt", "/bin/sh", "-c", command],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    return wall, int(open("peak.txt").read().split()[-1]), code

print(f"{'verb':28} {'peer':32} {'ours s':>8} {'peer s':>8} {'ratio':>6} {'our MB':>7} {'peer MB':>7}")
for line in open("cases"):
    verb, peer, ours, theirs = line.rstrip("\n").split("|")
    if not only.search(verb):
        continue
    if peer.startswith("="):
        reference = float(peer[1:].split()[0])
        runs = [run(ours) for _ in range(rounds)]
        a = statistics.median(wall for wall, _, _ in runs)
        failed = "".join(f" (ours exited {code})" for _, _, code in runs[:1] if code != 0)
        print(f"{verb:28} {peer[1:]:32} {a:8.3f} {reference:8.3f} {a / reference:6.2f} "
              f"{max(peak for _, peak, _ in runs) / 1024:7.1f} {'-':>7}{failed}")
        continue
    if not shutil.which(peer.split()[0]):
        print(f"{verb:28} {peer:32} (peer not installed)")
        continue
    times = {0: [], 1: []}
    peaks = {0: 0, 1: 0}
    failed = ""
    for r in range(rounds):
        # Alternate which goes first, so that neither always meets a warm cache.
        order = (0, 1) if r % 2 == 0 else (1, 0)
        for which in order:
            wall, peak, code = run(ours if which == 0 else theirs)
            if code != 0:
                failed = f" ({'ours' if which == 0 else 'peer'} exited {code})"
            times[which].append(wall)
            peaks[which] = max(peaks[which], peak)
    a, b = statistics.median(times[0]), statistics.median(times[1])
    print(f"{verb:28} {peer:32} {a:8.3f} {b:8.3f} {a / b:6.2f} {peaks[0] / 1024:7.1f} "
          f"{peaks[1] / 1024:7.1f}{failed}")
EOF
