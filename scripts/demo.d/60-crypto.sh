# Ciphers and digests: encipher and decipher a random sample with RC4 and
# AES, and compare our digests with openssl's.
key=000102030405060708090a0b0c0d0e0f
sample="$DEMO_TMP/crypto-sample.bin"
head -c 65536 /dev/urandom > "$sample"
for cipher in rc4 aes; do
  enciphered="$DEMO_TMP/crypto.$cipher" deciphered="$DEMO_TMP/crypto.$cipher.out"
  if "$OMBREL" cipher "$cipher" --key "$key" "$sample" "$enciphered" &&
     "$OMBREL" cipher "$cipher" --decrypt --key "$key" "$enciphered" "$deciphered" &&
     cmp -s "$sample" "$deciphered"; then
    result=OK
  else
    result=MISMATCH
    DEMO_FAILURES=$((DEMO_FAILURES + 1))
  fi
  demo_row "cipher $cipher (random bytes)" "$(demo_size "$sample")" "$(demo_size "$enciphered")" "$result"
done
for digest in md5 sha1; do
  ours=$("$OMBREL" digest "$digest" "$sample" 2>/dev/null || true)
  theirs=$({ openssl dgst "-$digest" -r "$sample" 2>/dev/null || true; } | cut -d' ' -f1)
  if [ -z "$theirs" ]; then
    result="skipped: $ours not compared (openssl missing)"
  elif [ "$ours" = "$theirs" ]; then
    result="OK, same as openssl"
  else
    result=MISMATCH
    DEMO_FAILURES=$((DEMO_FAILURES + 1))
  fi
  demo_row "digest $digest" "$(demo_size "$sample")" "${#ours}" "$result"
done
