# JBIG2 decoding: files made by independent encoders (the test fixtures),
# decoded by ombrel to PBM and compared with what jbig2dec makes of them.
demo_jbig2_dir="${OMBREL_FIXTURES:-$PWD/tests/fixtures}/jbig2"
demo_jbig2_found=0
for name in bitmap.jbig2 text-page-symbols.jb2 text-page-generic.jb2; do
  input="$demo_jbig2_dir/$name"
  [ -f "$input" ] || continue
  demo_jbig2_found=1
  if ! "$OMBREL" decode jbig2 --format pnm "$input" "$DEMO_TMP/jbig2.pbm" 2>"$DEMO_TMP/err"; then
    result="decode failed: $(head -c 200 "$DEMO_TMP/err")"
    DEMO_FAILURES=$((DEMO_FAILURES + 1))
  elif ! command -v jbig2dec >/dev/null; then
    result="skipped: decoded, not compared (jbig2dec missing)"
  elif jbig2dec -t pbm -o "$DEMO_TMP/jbig2dec.pbm" "$input" >/dev/null 2>&1 &&
       /usr/bin/python3 -c "import sys; from PIL import Image
a, b = (Image.open(f).convert('1') for f in sys.argv[1:3])
sys.exit(a.size != b.size or a.tobytes() != b.tobytes())" "$DEMO_TMP/jbig2.pbm" "$DEMO_TMP/jbig2dec.pbm"; then
    result="OK (same pixels as jbig2dec)"
  else
    result=MISMATCH
    DEMO_FAILURES=$((DEMO_FAILURES + 1))
  fi
  demo_row "JBIG2Decode ($name)" "$(demo_size "$input")" "$(demo_size "$DEMO_TMP/jbig2.pbm")" "$result"
done
[ "$demo_jbig2_found" = 1 ] || demo_row "JBIG2Decode" "-" "-" "skipped: no JBIG2 fixtures in $demo_jbig2_dir"
