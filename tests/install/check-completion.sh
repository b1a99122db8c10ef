#!/usr/bin/env bash
# check-completion.sh STAGE: the staged bash completion, in a bash started here without the
# user's files, completes options, track names and files as a user at the prompt would get them.
set -euo pipefail
stage=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/songs" "$work/sets"
touch "$work/song.wav" "$work/sets.txt"

# complete WORDS...: what TAB offers for the last word, one a line, sorted.
cat >"$work/complete.sh" <<'SCRIPT'
source "$STAGE/usr/share/bash-completion/completions/corvane3-player"
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
compopt() { :; } # only valid inside a real completion
_corvane3 "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}" | sort
SCRIPT
complete() {
  env -i PATH="$stage/usr/bin:/usr/bin:/bin" STAGE="$stage" HOME="$work" \
    bash --noprofile --norc "$work/complete.sh" "$@"
}
status=0
expect() { # expect "WANTED LINES" WORDS...
  local wanted=$1; shift
  local got; got=$(complete "$@")
  if [ "$got" != "$wanted" ]; then
    printf 'completing "%s":\n  wanted: %s\n  got:    %s\n' "$*" "${wanted//$'\n'/ }" "${got//$'\n'/ }"
    status=1
  fi
}

expect "--volume" corvane3-player --vo
expect $'--pause\n--play\n--play-pause\n--previous' corvane3-player --p
expect $'EN_M1\nEN_M2\nEN_M3\nEN_THEME\nEN_THEME_Full\nEnd\\ Credits' corvane3-player --play en
expect $'MA_THEME\nMA_THEME_Full' corvane3-render --track ma_t
expect $'--play-pause' corvane3-player --play --play-
expect "$work/song.wav" corvane3-render --out "$work/song."
expect $'--seconds\n--seed' corvane3-render --se
expect "" corvane3-render --seconds ""
expect "$work/sets" corvane3-make-demo-data "$work/se"
expect "$work/sets.txt" corvane3-make-demo-data --config "$work/sets."

# Every option of every program's --help is offered for a lone dash.
for program in corvane3-player corvane3-render corvane3-make-demo-data; do
  options=$("$stage/usr/bin/$program" --help | grep -Eo '^  (-h, )?--?[a-z-]+' | sed 's/^  //; s/, /\n/' | sort)
  expect "$options" "$program" -
done
exit $status
