# JBIG1 and bitmap decoding: pictures made by JBIG-KIT's pbmtojbg and by
# ImageMagick, decoded by ombrel and compared with the pixels they came from
# (JBIG1) or that Pillow reads (bitmaps).
demo_picture="$DEMO_TMP/picture.ppm"
/usr/bin/python3 - "$demo_picture" <<'PY'
import sys
w, h = 320, 200
rows = bytearray()
for y in range(h):
    for x in range(w):
        ring = ((x - 160) ** 2 + (y - 100) ** 2) // 400 % 2
        rows += bytes((x * 255 // w, y * 255 // h, 255 if ring else 40))
open(sys.argv[1], "wb").write(b"P6 %d %d 255\n" % (w, h) + bytes(rows))
PY

if command -v pbmtojbg >/dev/null && command -v convert >/dev/null; then
  convert "$demo_picture" -threshold 50% "$DEMO_TMP/picture.pbm"
  body=$((40 * 200))  # rows of the 320 x 200 bilevel picture
  for options in "-q" "-d 3" "-d 3 -p 0"; do
    # shellcheck disable=SC2086
    pbmtojbg $options "$DEMO_TMP/picture.pbm" "$DEMO_TMP/picture.jbg"
    if "$OMBREL" decode jbig1 "$DEMO_TMP/picture.jbg" "$DEMO_TMP/jbig.raw" 2>"$DEMO_TMP/err" &&
       tail -c "$body" "$DEMO_TMP/picture.pbm" | cmp -s - "$DEMO_TMP/jbig.raw"; then
      result=OK
    else
      result="MISMATCH $(head -c 200 "$DEMO_TMP/err")"
      DEMO_FAILURES=$((DEMO_FAILURES + 1))
    fi
    demo_row "jbig1 (pbmtojbg $options)" "$(demo_size "$DEMO_TMP/picture.jbg")" \
      "$(demo_size "$DEMO_TMP/jbig.raw")" "$result"
  done
else
  demo_row "jbig1" "-" "-" "skipped: pbmtojbg or convert missing"
fi

if command -v convert >/dev/null; then
  for kind in "1-bit:-type bilevel bmp3" "4-bit:-colors 16 -type palette -compress none bmp3" \
              "RLE8:-colors 200 -type palette -compress RLE bmp3" \
              "16-bit 5-6-5:-define bmp:subtype=RGB565 bmp" "24-bit:-type truecolor bmp3" \
              "32-bit:-alpha set -define bmp3:alpha=true bmp3"; do
    label=${kind%%:*}
    arguments=${kind#*:}
    bitmap="$DEMO_TMP/picture.bmp"
    # shellcheck disable=SC2086
    convert "$demo_picture" ${arguments% *} "${arguments##* }:$bitmap"
    if "$OMBREL" decode bmp "$bitmap" "$DEMO_TMP/bmp.raw" 2>"$DEMO_TMP/err" &&
       /usr/bin/python3 -c "import sys; from PIL import Image
sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())" "$bitmap" |
       cmp -s - "$DEMO_TMP/bmp.raw"; then
      result=OK
    else
      result="MISMATCH $(head -c 200 "$DEMO_TMP/err")"
      DEMO_FAILURES=$((DEMO_FAILURES + 1))
    fi
    demo_row "bmp ($label)" "$(demo_size "$bitmap")" "$(demo_size "$DEMO_TMP/bmp.raw")" "$result"
  done
else
  demo_row "bmp" "-" "-" "skipped: convert missing"
fi
