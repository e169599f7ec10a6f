# JPEG (DCT): a generated picture encoded at quality 90 and decoded again.
# JPEG is lossy, so the round trip is judged by its PSNR against the input
# and, where djpeg of the same library build is at hand, by a pixel-exact
# match with djpeg's decoding of the same file.
python3 - "$DEMO_TMP/picture.ppm" <<'PY'
import math, sys
w, h = 256, 192
rows = bytearray()
for y in range(h):
    for x in range(w):
        r = int(127 + 120 * math.sin(x / 23.0) * math.cos(y / 31.0))
        g = int(255 * x / (w - 1))
        b = 200 if (x - 170) ** 2 + (y - 90) ** 2 < 40 ** 2 else int(255 * y / (h - 1))
        rows += bytes((r, g, b))
open(sys.argv[1], 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + rows)
PY
jpeg_demo() {
  local input="$DEMO_TMP/picture.ppm" encoded="$DEMO_TMP/picture.jpg" decoded="$DEMO_TMP/picture.out.ppm"
  local result djpeg
  if ! "$OMBREL" encode dct --quality 90 "$input" "$encoded" 2>"$DEMO_TMP/err"; then
    result="encode failed: $(head -c 200 "$DEMO_TMP/err")"
  elif ! "$OMBREL" decode dct --format pnm "$encoded" "$decoded" 2>"$DEMO_TMP/err"; then
    result="decode failed: $(head -c 200 "$DEMO_TMP/err")"
  else
    result=$(python3 - "$input" "$decoded" <<'PY'
import math, sys
a, b = (open(p, 'rb').read() for p in sys.argv[1:3])
a, b = a[a.index(b'255\n') + 4:], b[b.index(b'255\n') + 4:]
if len(a) != len(b):
    print('SIZE MISMATCH')
else:
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    print('PSNR %.1f dB' % (10 * math.log10(255 * 255 / mse)) if mse else 'exact')
PY
)
    djpeg=".deps/libjpeg-turbo/bin/djpeg"
    [ -x "$djpeg" ] || djpeg=$(command -v djpeg || true)
    if [ -n "$djpeg" ]; then
      if "$djpeg" -pnm "$encoded" | cmp -s - "$decoded"; then
        result="OK ($result, same pixels as djpeg)"
      else
        result="MISMATCH with djpeg"
      fi
    else
      result="OK ($result)"
    fi
  fi
  case "$result" in OK*) ;; *) DEMO_FAILURES=$((DEMO_FAILURES + 1)) ;; esac
  demo_row "DCT (JPEG, quality 90)" "$(demo_size "$input")" "$(demo_size "$encoded")" "$result"
}
jpeg_demo
