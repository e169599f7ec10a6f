# Functions for scripts/demo.sh and the pieces in scripts/demo.d/.

# A RESULT beginning "skipped" is counted in DEMO_SKIPPED: the summary never
# calls such a row OK.
demo_row() {  # LABEL IN_BYTES OUT_BYTES RESULT
  printf '%-34s %12s %12s   %s\n' "$1" "$2" "$3" "$4"
  case "$4" in skipped*) DEMO_SKIPPED=$((DEMO_SKIPPED + 1)) ;; esac
}

demo_size() { stat -c %s "$1" 2>/dev/null || echo "-"; }

# demo_roundtrip LABEL INPUT_FILE "ENCODE_ARGS" "DECODE_ARGS"
# Encodes INPUT_FILE with `ombrel encode ENCODE_ARGS`, decodes the result with
# `ombrel decode DECODE_ARGS` and compares with the input.
demo_roundtrip() {
  local label=$1 input=$2 encode=$3 decode=$4
  local encoded="$DEMO_TMP/$RANDOM.enc" decoded="$DEMO_TMP/$RANDOM.dec" result
  # shellcheck disable=SC2086
  if ! "$OMBREL" encode $encode "$input" "$encoded" 2>"$DEMO_TMP/err"; then
    result="encode failed: $(head -c 200 "$DEMO_TMP/err")"
  elif ! "$OMBREL" decode $decode "$encoded" "$decoded" 2>"$DEMO_TMP/err"; then
    result="decode failed: $(head -c 200 "$DEMO_TMP/err")"
  elif cmp -s "$input" "$decoded"; then
    result="OK"
  else
    result="MISMATCH"
    DEMO_FAILURES=$((DEMO_FAILURES + 1))
  fi
  [ "$result" = OK ] || [ "$result" = MISMATCH ] || DEMO_FAILURES=$((DEMO_FAILURES + 1))
  demo_row "$label" "$(demo_size "$input")" "$(demo_size "$encoded")" "$result"
}
