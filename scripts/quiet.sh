# Sourced by the scripts: `quietly LOG CMD...` runs CMD with its output in
# LOG, shown only when CMD fails, or as it comes when PICREC_VERBOSE=1.
quietly() {
  local log="$1"
  shift
  if [ "${PICREC_VERBOSE:-0}" = 1 ]; then
    "$@"
    return
  fi
  mkdir -p "$(dirname "$log")"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "failed: $* (output above, also in $log)" >&2
    return 1
  fi
}
