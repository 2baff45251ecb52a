#!/usr/bin/env bash
# Prints the table of scripts/test.sh's stages and the time each took, from
# the log of a run (a file, or standard input), in the form docs/ use:
#
#   bash scripts/test.sh 2>&1 | tee test.log
#   bash scripts/stage-times.sh test.log
#
# A stage that did not finish (the run stopped there) says so.
set -euo pipefail

awk '
  function flush(took) {
    if (what == "") return
    printf "| %s | %s | %s |\n", number, what, took
    what = ""
  }
  /^== \[[0-9]+\/[0-9]+\] / {
    flush("did not finish")
    number = $2; sub(/^\[/, "", number); sub(/\/.*/, "", number)
    what = $0; sub(/^== \[[^]]*\] /, "", what); sub(/ \([^()]*\)$/, "", what)
    next
  }
  /^== done in [0-9]+ s$/ {
    s = $4
    flush(sprintf("%d min %d s", s / 60, s % 60))
    total += s
    next
  }
  BEGIN { print "| stage | what | took |"; print "|---|---|---|" }
  END {
    flush("did not finish")
    printf "| | all | %d min %d s |\n", total / 60, total % 60
  }
' "${1:-/dev/stdin}"
