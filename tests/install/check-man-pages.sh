#!/usr/bin/env bash
# check-man-pages.sh STAGE: every staged program has a manual page that man renders, and the
# options the page lists are exactly those its --help lists.
set -euo pipefail
stage=$1
status=0
for program in "$stage"/usr/bin/*; do
  name=${program##*/}
  page=$stage/usr/share/man/man1/$name.1.gz
  [ -f "$page" ] || { echo "no manual page for $name"; status=1; continue; }
  rendered=$(MANWIDTH=200 man --no-hyphenation --no-justification -l "$page" 2>&1) ||
    { echo "man -l $page failed: $rendered"; status=1; continue; }
  # Option heads: "  -h, --help   ..." in --help; "       -h, --help" in the page's OPTIONS.
  from_help=$("$program" --help | awk '/^  -/ {
      for (i = 1; i <= NF; i++) { w = $i; sub(/,$/, "", w); if (w !~ /^-/) break; print w } }' | sort)
  from_page=$(printf '%s\n' "$rendered" | awk '/^[A-Z]/ { in_options = ($0 == "OPTIONS") }
      in_options && /^       -/ {
      for (i = 1; i <= NF; i++) { w = $i; sub(/,$/, "", w); if (w !~ /^-/) break; print w } }' | sort)
  if [ -z "$from_help" ] || [ "$from_help" != "$from_page" ]; then
    echo "$name: --help and the manual page disagree:"
    diff <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_page") | sed 's/^</  --help:/; s/^>/  page:/' || true
    status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" <<<"$rendered" || { echo "$name: the page has no $section"; status=1; }
  done
done
exit $status
