#!/usr/bin/env bash
# Runs the test suites of a build while the cores are oversubscribed, as on a busy CI machine: two
# busy loops and a continuous 1080p x264 encode (through the build's own tarnel-cli) run beside
# ctest, which itself runs one suite per core. The suites must pass like this; a test that fails
# only under load times something on the wall clock.
#
#   scripts/load-check.sh [BUILD_DIR] [ROUNDS] [ctest options…]
#   scripts/load-check.sh build 3               # every suite of the release build, three rounds
#   scripts/load-check.sh build 1 -R player     # one round of the player suite
#
# BUILD_DIR defaults to build (made by `make build`), ROUNDS to 3. Prints one line per round and
# ends non-zero when any round failed; each round's ctest output is kept in BUILD_DIR/load-check/.
set -uo pipefail

build=${1:-build}
rounds=${2:-3}
shift $(($# < 2 ? $# : 2))

cli="$build/cli/tarnel-cli"
clip="$build/fixtures/h264_aac.mp4"
if [[ ! -x "$cli" ]]; then
  echo "load-check: no $cli; build first (make build)" >&2
  exit 2
fi
if [[ ! -f "$clip" ]]; then
  echo "load-check: making the test media in $build/fixtures"
  ctest --test-dir "$build" -R '^make_fixtures$' >/dev/null || exit 2
fi

work=$(mktemp -d)
logs="$build/load-check"
mkdir -p "$logs"
loaders=()

stop_load() {
  for pid in "${loaders[@]}"; do
    kill -- "-$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Each load runs in a session of its own, so that stopping it also stops what it started.
start_load() {
  setsid bash -c "$1" >/dev/null 2>&1 &
  loaders+=($!)
}

echo "load-check: making a 1080p source for the encoder"
if ! "$cli" --loglevel error run -i "$clip" -s 1920x1080 -vcodec libx264 -vpre ultrafast -an \
  "$work/source-1080p.mp4" >"$work/source.log" 2>&1; then
  echo "load-check: cannot make the 1080p source:" >&2
  cat "$work/source.log" >&2
  exit 2
fi

start_load 'while :; do :; done'
start_load 'while :; do :; done'
start_load "while :; do rm -f '$work/encoded.mkv'; '$cli' --loglevel quiet run -i '$work/source-1080p.mp4' \
  -vcodec libx264 -an '$work/encoded.mkv' || sleep 1; done"
echo "load-check: load running (2 busy loops, 1080p x264 encode); load average $(cut -d' ' -f1-3 /proc/loadavg)"

failed=0
for ((round = 1; round <= rounds; ++round)); do
  log="$logs/round-$round.log"
  start=$SECONDS
  if ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" >"$log" 2>&1; then
    result=passed
  else
    result=FAILED
    failed=1
  fi
  summary=$(grep -E '[0-9]+% tests passed' "$log" | tail -n 1)
  echo "round $round/$rounds: $result in $((SECONDS - start)) s: ${summary:-no summary} (load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg); $log)"
  [[ $result == passed ]] || grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted)' "$log"
done
exit $failed
