# The text and run-length filters on the bundled text and a binary sample.
head -c 65536 /dev/urandom > "$DEMO_TMP/random.bin"
for filter in "ASCIIHex ahx" "ASCII85 a85" "RunLength rl"; do
  set -- $filter
  demo_roundtrip "$1 (text)" "$SAMPLES/text.txt" "$2" "$2"
  demo_roundtrip "$1 (random bytes)" "$DEMO_TMP/random.bin" "$2" "$2"
done
