# JBIG2 encoding: a rendered text page coded by ombrel as embedded streams
# (every page coding mode, and through the streaming encoder) and as whole
# files, each decoded by jbig2dec and compared with the page it came from.
demo_page="$DEMO_TMP/jbig2-page.pbm"
/usr/bin/python3 - "$demo_page" <<'PY'
import random, sys
from PIL import Image, ImageDraw, ImageFont
random.seed(5)
words = "the quick brown fox jumps over a lazy dog while generic regions code every pixel".split()
page = Image.new("1", (1240, 1754), 1)
draw = ImageDraw.Draw(page)
font = ImageFont.load_default()
for line in range(90):
    text = " ".join(random.choice(words) for _ in range(random.randint(6, 16)))
    draw.text((120, 140 + line * 16), text, font=font, fill=0)
draw.rectangle((120, 40, 1120, 100), outline=0, width=3)
page.save(sys.argv[1])
PY

demo_same_page() {  # the PBM jbig2dec wrote equals the page (pixels only)
  /usr/bin/python3 -c "import sys; from PIL import Image
a, b = (Image.open(p).convert('1') for p in sys.argv[1:3])
sys.exit(0 if a.size == b.size and a.tobytes() == b.tobytes() else 1)" "$1" "$2"
}

if command -v jbig2dec >/dev/null; then
  header="$DEMO_TMP/jbig2-header"
  printf '\227JB2\r\n\032\n\001\000\000\000\001' >"$header"
  # The same page as raw rows, 1 = white as PDF stores them.
  /usr/bin/python3 -c "import sys; from PIL import Image
sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('1').tobytes())" "$demo_page" >"$DEMO_TMP/page.raw"
  for run in "generic:--mode generic" "crop:--mode crop" "symbols:--mode symbols" \
             "generic, end of page:--mode generic --end-of-page" \
             "generic file:--mode generic --file" "crop file:--mode crop --file --end-of-page" \
             "streaming generic:--mode generic --streaming" "streaming crop:--mode crop --streaming" \
             "raw rows:--width 1240 --height 1754 RAW"; do
    label=${run%%:*}
    arguments=${run#*:}
    input=$demo_page
    case "$arguments" in *RAW) arguments=${arguments% RAW}; input="$DEMO_TMP/page.raw" ;; esac
    # shellcheck disable=SC2086
    if "$OMBREL" encode jbig2 $arguments "$input" "$DEMO_TMP/page.jb2" 2>"$DEMO_TMP/err"; then
      case "$run" in
        *--file*) cp "$DEMO_TMP/page.jb2" "$DEMO_TMP/page-file.jb2" ;;
        *) cat "$header" "$DEMO_TMP/page.jb2" >"$DEMO_TMP/page-file.jb2" ;;
      esac
      if jbig2dec -q -t pbm -o "$DEMO_TMP/page-back.pbm" "$DEMO_TMP/page-file.jb2" 2>>"$DEMO_TMP/err" &&
         demo_same_page "$demo_page" "$DEMO_TMP/page-back.pbm"; then
        result="OK (jbig2dec)"
      else
        result="MISMATCH $(head -c 200 "$DEMO_TMP/err")"
        DEMO_FAILURES=$((DEMO_FAILURES + 1))
      fi
    else
      result="FAILED $(head -c 200 "$DEMO_TMP/err")"
      DEMO_FAILURES=$((DEMO_FAILURES + 1))
    fi
    demo_row "jbig2 ($label)" "$(demo_size "$input")" "$(demo_size "$DEMO_TMP/page.jb2")" "$result"
  done
else
  demo_row "jbig2 encode" "-" "-" "skipped: jbig2dec missing"
fi
