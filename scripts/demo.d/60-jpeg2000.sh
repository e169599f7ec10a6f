# JPEG 2000: a made-up photo as PPM, coded losslessly (JP2) and at 10 % of its
# size (code stream), then decoded back; the test fixtures, decoded.
/usr/bin/python3 - "$DEMO_TMP/photo.ppm" <<'PY'
import math, sys
w, h = 320, 240
rows = bytearray()
for y in range(h):
    for x in range(w):
        for c in range(3):
            v = 128 + 80 * math.sin(x / (25.0 + 9 * c)) * math.cos(y / 31.0) + 20 * math.sin((x + y) / 5.0)
            rows.append(max(0, min(255, int(v))))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(rows))
PY
demo_roundtrip "JPX lossless (JP2)" "$DEMO_TMP/photo.ppm" "jpx --percent 100 --jp2" "jpx --format pnm"
if "$OMBREL" encode jpx --percent 10 "$DEMO_TMP/photo.ppm" "$DEMO_TMP/photo.j2k" &&
   "$OMBREL" decode jpx --format pnm "$DEMO_TMP/photo.j2k" "$DEMO_TMP/photo-10.ppm"; then
  psnr=$(/usr/bin/python3 - "$DEMO_TMP/photo.ppm" "$DEMO_TMP/photo-10.ppm" <<'PY'
import math, sys
a, b = (open(p, "rb").read()[15:] for p in sys.argv[1:3])
e = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
print("PSNR %.1f dB" % (10 * math.log10(255 * 255 / e)) if e else "identical")
PY
)
  demo_row "JPX at 10 %" "$(demo_size "$DEMO_TMP/photo.ppm")" "$(demo_size "$DEMO_TMP/photo.j2k")" "$psnr"
else
  demo_row "JPX at 10 %" "$(demo_size "$DEMO_TMP/photo.ppm")" "-" "failed"
  DEMO_FAILURES=$((DEMO_FAILURES + 1))
fi
fixtures="${OMBREL_FIXTURES:-$PWD/tests/fixtures}/jpeg2000"
if [ ! -d "$fixtures" ]; then
  demo_row "JPX decode" "-" "-" "skipped: no JPEG 2000 fixtures in $fixtures"
else
  for f in "$fixtures"/*.jp2 "$fixtures"/*.jpf; do
    if "$OMBREL" decode jpx "$f" "$DEMO_TMP/fixture.raw" 2>/dev/null; then
      demo_row "JPX decode $(basename "$f" | cut -c1-23)" "$(demo_size "$f")" "$(demo_size "$DEMO_TMP/fixture.raw")" "OK"
    else
      demo_row "JPX decode $(basename "$f" | cut -c1-23)" "$(demo_size "$f")" "-" "failed"
      DEMO_FAILURES=$((DEMO_FAILURES + 1))
    fi
  done
fi
