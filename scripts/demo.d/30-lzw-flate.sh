# LZW and Flate on the bundled text, on random bytes and on a long run.
head -c 65536 /dev/urandom > "$DEMO_TMP/lzw-random.bin"
head -c 300000 /dev/zero > "$DEMO_TMP/zeros.bin"
for input in "text $SAMPLES/text.txt" "random bytes $DEMO_TMP/lzw-random.bin" "zeros $DEMO_TMP/zeros.bin"; do
  label=${input% *}
  file=${input##* }
  demo_roundtrip "LZW ($label)" "$file" "lzw" "lzw"
  demo_roundtrip "Flate ($label)" "$file" "flate" "flate"
done
demo_roundtrip "Flate level 9 (text)" "$SAMPLES/text.txt" "flate --level 9" "flate"
# Our Flate output read by python3's zlib, an independent inflater.
if command -v python3 >/dev/null 2>&1; then
  "$OMBREL" encode flate "$SAMPLES/text.txt" "$DEMO_TMP/text.zlib"
  if python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1], "rb").read()))' \
      "$DEMO_TMP/text.zlib" | cmp -s - "$SAMPLES/text.txt"; then
    result="OK (python3 zlib)"
  else
    result="MISMATCH (python3 zlib)"
    DEMO_FAILURES=$((DEMO_FAILURES + 1))
  fi
  demo_row "Flate read by python3" "$(demo_size "$SAMPLES/text.txt")" "$(demo_size "$DEMO_TMP/text.zlib")" "$result"
fi
