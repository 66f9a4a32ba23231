#!/usr/bin/env bash
# The targets of several reports of bench/run.sh, each the median of its
# runs, as Markdown on standard output: a target holds when the median of
# three runs, each made at a load average below 2, meets it.
#
#     bench/run.sh --baseline REVISION >run1.md   # three times
#     bench/medians.sh run1.md run2.md run3.md
#
# For each target the median of the figures measured and of the baseline's,
# each run's figure beside them, and whether the median meets the goal (a
# goal without a number, whether every run met it); a
# run whose report says that the load was too high is named and leaves
# every verdict undecided. The instruction counts are callgrind's, the same
# in every run of the same build, and are shown as the first report gives
# them.
set -euo pipefail

if (($# < 1)); then
    echo "usage: bench/medians.sh REPORT..." >&2
    exit 2
fi

awk '
function number(text) {  # the first number in a cell, or "" where there is none
    if (match(text, /-?[0-9]+(\.[0-9]+)?/)) return substr(text, RSTART, RLENGTH)
    return ""
}
function median(list, count,    values, n, i, j, swap) {
    n = split(list, values, " ")
    if (n == 0) return ""
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j)
        if (values[j] + 0 < values[i] + 0) { swap = values[i]; values[i] = values[j]; values[j] = swap }
    if (n % 2) return values[(n + 1) / 2]
    return (values[n / 2] + values[n / 2 + 1]) / 2
}
function holds(value, goal,    limit) {
    if (goal ~ /^at most/) { limit = number(goal); return value + 0 <= limit + 0 }
    if (goal ~ /within/) { limit = number(substr(goal, index(goal, "within"))); return (value < 0 ? -value : value) <= limit + 0 }
    return ""
}
FNR == 1 { ++runs; in_targets = 0; name[runs] = FILENAME }
/The load average reached/ { loaded[runs] = 1 }
/The load average stayed below/ { if (match($0, /\(at most [0-9.]+\)/)) load[runs] = substr($0, RSTART + 9, RLENGTH - 10) }
/^## / { in_targets = ($0 == "## Targets") }
in_targets && /^\| / && !/^\| target / && !/^\|---/ {
    n = split($0, cell, "|")
    for (i = 2; i < n; ++i) gsub(/^ +| +$/, "", cell[i])
    target = cell[2]
    if (!(target in goal)) { order[++targets] = target; goal[target] = cell[4]; instructions[target] = cell[7] }
    measured[target] = measured[target] " " number(cell[3])
    shown[target] = shown[target] (shown[target] == "" ? "" : "; ") cell[3]
    if (number(cell[6]) != "") baseline[target] = baseline[target] " " number(cell[6])
    if (cell[5] != "met") missed[target] = 1
}
END {
    undecided = 0
    for (r = 1; r <= runs; ++r) if (loaded[r]) { undecided = 1; print "- " name[r] ": the load average was too high; no verdict is given." }
    for (r = 1; r <= runs; ++r) if (!loaded[r]) print "- " name[r] ": highest load average before a comparison " (r in load ? load[r] : "not reported")
    print ""
    print "| target | median | each run | goal | | baseline, median | instructions (callgrind) |"
    print "|---|---:|---|---:|---|---:|---|"
    for (t = 1; t <= targets; ++t) {
        target = order[t]
        if (goal[target] !~ /^at most|within/) {
            # A goal with no number (equal counts) holds when every run met it.
            value = ""
            verdict = (target in missed) ? "**not met**" : "met"
        } else {
            value = median(measured[target])
            verdict = holds(value, goal[target]) ? "met" : "**not met**"
        }
        if (undecided) verdict = "undecided"
        printf "| %s | %s | %s | %s | %s | %s | %s |\n", target, value, shown[target], goal[target], verdict,
            median(baseline[target]), instructions[target]
    }
}' "$@"
