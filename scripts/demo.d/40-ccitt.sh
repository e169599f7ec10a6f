# CCITT fax: a G4 and a G3 (two-dimensional) round trip of a real-size page,
# the sample text set on a 300-dpi A4 page.
if command -v pbmtext >/dev/null 2>&1 && command -v pnmpad >/dev/null 2>&1; then
  pbmtext -builtin bdf < "$SAMPLES/text.txt" | pnmenlarge 2 | pnmpad -white -right 2480 -bottom 3508 |
    pamcut -left 0 -top 0 -width 2480 -height 3508 > "$DEMO_TMP/page.pbm"
  demo_roundtrip "CCITTFax G4 (A4 page, 300 dpi)" "$DEMO_TMP/page.pbm" "ccitt --k -1" \
    "ccitt --k -1 --columns 2480 --rows 3508 --format pnm"
  demo_roundtrip "CCITTFax G3 2-D (A4 page, 300 dpi)" "$DEMO_TMP/page.pbm" "ccitt --k 4 --eol" \
    "ccitt --k 4 --eol --columns 2480 --rows 3508 --format pnm"
else
  demo_row "CCITTFax" "-" "-" "skipped: netpbm is not installed"
fi
