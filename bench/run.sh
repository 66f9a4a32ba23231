#!/usr/bin/env bash
# Measures blkswap and rowmask against dd and against the limit programs of
# bench/ (the same output made with the fewest system requests), with the
# floor programs (the requests of the record-file rules made directly) as a
# second reference, and the static x86-64 programs (cmake/linux-x86_64.cmake)
# against the dynamic ones, and prints the figures, the targets and the
# machine as Markdown on standard output; progress goes to standard error.
# The programs are those of the plain Release build that a packager makes
# (cmake -DCMAKE_BUILD_TYPE=Release). Beside the times it gives callgrind's
# count of the instructions of rowmask and of small blkswap runs, which does
# not move with the machine, and the machine's load average before each
# timed comparison: a target holds when the median of three runs made at a
# load average below 2 meets it.
#
# Before anything is timed, every program's output file and console lines are
# checked byte for byte against blkswap's or rowmask's. Every output is made
# afresh before each timed run. The commands of a comparison are timed in one
# hyperfine run, in rounds that take each command in turn, and the ratios are
# of their medians. Builds into build-bench/; takes a few minutes and about
# 1.5 GiB under ${TMPDIR:-/tmp}, removed at the end; the static programs
# are built into build-bench-static/, on an x86-64 machine only. Run as root, it installs
# the Debian packages it lacks; otherwise it names them and stops.
#
#     bench/run.sh [--baseline REVISION]
#
# With --baseline, REVISION (any git revision of this repository: a commit id,
# a branch, a tag) is exported with git archive into the data directory, its
# blkswap and rowmask are built there, checked byte for byte against the
# tree's and timed in the same interleaved runs, so that a change to the
# library is measured against the code it replaces on the same machine at
# the same moment. Nothing is fetched, and the repository is left as it was.
set -euo pipefail
started=$SECONDS
started_load=$(awk '{ print $1 }' /proc/loadavg)

repository=$(cd "$(dirname "$0")/.." && pwd)
build=$repository/build-bench

progress() {
    echo "bench/run.sh: $*" >&2
}

usage() {
    echo "usage: bench/run.sh [--baseline REVISION]" >&2
    exit 2
}

baseline_revision=
while (($#)); do
    case $1 in
        --baseline)
            (($# >= 2)) && [[ -n $2 ]] || usage
            baseline_revision=$2
            shift 2
            ;;
        --baseline=?*)
            baseline_revision=${1#*=}
            shift
            ;;
        *) usage ;;
    esac
done

# ---- tools

missing=()
packages=()
need() {  # need COMMAND DEBIAN-PACKAGE
    command -v "$1" >/dev/null 2>&1 && return
    missing+=("$1 (Debian package $2)")
    packages+=("$2")
}
need_all() {
    missing=()
    packages=()
    need cmake cmake
    need make make
    need g++ g++
    need gcc gcc
    need hyperfine hyperfine
    need strace strace
    need /usr/bin/time time
    need dd coreutils
    need cmp diffutils
    need lscpu util-linux
    need valgrind valgrind
    need awk mawk
    need realpath coreutils
    if [[ -n $baseline_revision ]]; then
        need git git
        need tar tar
    fi
}
need_all
if ((${#missing[@]})) && ((EUID == 0)) && command -v apt-get >/dev/null 2>&1; then
    progress "installing ${packages[*]}"
    { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"; } >&2
    need_all
fi
if ((${#missing[@]})); then
    echo "bench/run.sh needs:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    echo "install them, as root, with: apt-get install ${packages[*]}" >&2
    exit 1
fi

# The baseline is found before anything long is done, so that a mistyped
# revision stops the run at once.
baseline_commit=
if [[ -n $baseline_revision ]]; then
    if ! baseline_commit=$(git -C "$repository" rev-parse --verify --quiet "$baseline_revision^{commit}"); then
        echo "bench/run.sh: $baseline_revision is not a revision of $repository" >&2
        exit 1
    fi
fi

# The data, the baseline's source and its build all lie here, so that one
# removal at the end, however the run ends, leaves nothing behind.
data=$(mktemp -d "${TMPDIR:-/tmp}/blkswap-bench-XXXXXX")
trap 'rm -rf "$data"' EXIT

# ---- build

# The plain Release build. BUILD_TESTING=OFF only leaves out the tests, whose
# configure would need GoogleTest: the programs are compiled and linked as a
# packager's build compiles and links them.
progress "building into $build"
if ! { cmake -S "$repository" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$build" -j "$(nproc)" --target blkswap rowmask limit_blkswap limit_rowmask \
        floor_blkswap floor_blkswap_positioned floor_rowmask floor_rowmask_positioned; } >"$data/build.log" 2>&1; then
    cat "$data/build.log" >&2
    exit 1
fi
# The static programs of the x86-64 release (its toolchain file), built for
# Release as the dynamic ones are, so that the two differ only in linking.
static_build=
if [[ $(uname -m) == x86_64 ]]; then
    static_build=$repository/build-bench-static
    progress "building the static programs into $static_build"
    if ! { cmake -S "$repository" -B "$static_build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$repository/cmake/linux-x86_64.cmake" &&
        cmake --build "$static_build" -j "$(nproc)" --target blkswap rowmask; } >"$data/static-build.log" 2>&1; then
        cat "$data/static-build.log" >&2
        exit 1
    fi
fi
quoted() {  # a path as one word for hyperfine, which splits its commands as a shell does
    printf '%q' "$1"
}
blkswap=$(quoted "$build/bin/blkswap")
rowmask=$(quoted "$build/bin/rowmask")
limit_blkswap=$(quoted "$build/bench/limit_blkswap")
limit_rowmask=$(quoted "$build/bench/limit_rowmask")
floor_blkswap=$(quoted "$build/bench/floor_blkswap")
floor_blkswap_positioned=$(quoted "$build/bench/floor_blkswap_positioned")
floor_rowmask=$(quoted "$build/bench/floor_rowmask")
floor_rowmask_positioned=$(quoted "$build/bench/floor_rowmask_positioned")
static_blkswap=
static_rowmask=
if [[ -n $static_build ]]; then
    static_blkswap=$(quoted "$static_build/bin/blkswap")
    static_rowmask=$(quoted "$static_build/bin/rowmask")
fi

# The baseline is built as the tree is, but for its programs alone: its limit
# and floor programs would measure nothing new, and the tree's serve both.
baseline_blkswap=
baseline_rowmask=
if [[ -n $baseline_commit ]]; then
    baseline_source=$data/baseline-source
    baseline_build=$data/baseline-build
    progress "building the baseline $baseline_revision (${baseline_commit:0:12}) into $baseline_build"
    mkdir "$baseline_source"
    if ! { git -C "$repository" archive --format=tar "$baseline_commit" | tar -x -C "$baseline_source" &&
        cmake -S "$baseline_source" -B "$baseline_build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$baseline_build" -j "$(nproc)" --target blkswap rowmask; } >"$data/baseline-build.log" 2>&1; then
        cat "$data/baseline-build.log" >&2
        exit 1
    fi
    for program in blkswap rowmask; do
        if [[ ! -x $baseline_build/bin/$program ]]; then
            echo "bench/run.sh: the baseline's build made no bin/$program" >&2
            exit 1
        fi
    done
    baseline_blkswap=$(quoted "$baseline_build/bin/blkswap")
    baseline_rowmask=$(quoted "$baseline_build/bin/rowmask")
fi

# ---- helpers

median() {  # the median of the numbers on standard input
    sort -g | awk '{ value[NR] = $1 } END {
        if (NR == 0) exit 1
        if (NR % 2) print value[(NR + 1) / 2]; else print (value[NR / 2] + value[NR / 2 + 1]) / 2 }'
}

ratio() {  # ratio A B, to three decimals
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
}

milliseconds() {
    awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'
}

verdict() {  # verdict CONDITION-AS-AWK-EXPRESSION
    if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "**not met**"; fi
}

# measure ROUNDS RUNS PREPARE COMMAND...: one hyperfine run of ROUNDS + 1
# rounds, each taking every command in turn, RUNS timed runs of it with
# PREPARE before each; the first round warms the caches and is dropped. Sets
# times[i] to the median in seconds of command i over the rounds (of its
# medians in them when RUNS > 1). The order turns by one command each round,
# so that no command always follows the same one: a run that leaves much
# written data slows the next.
declare -a times
measure() {
    local rounds=$1 runs=$2 prepare=$3
    shift 3
    local commands=("$@") count=$# round index which arguments=()
    for ((round = 0; round <= rounds; ++round)); do
        for ((index = 0; index < count; ++index)); do
            which=$(((round + index) % count))
            arguments+=(--command-name "$round:$which" "${commands[which]}")
        done
    done
    if ! hyperfine --shell=none --style none --runs "$runs" --prepare "$prepare" \
        --export-csv "$data/times.csv" "${arguments[@]}" >"$data/hyperfine.log" 2>&1; then
        cat "$data/hyperfine.log" >&2
        exit 1
    fi
    times=()
    for ((index = 0; index < count; ++index)); do
        # command,mean,stddev,median,...: the command column holds the name.
        times[index]=$(awk -F, -v which="$index" '
            NR > 1 { split($1, name, ":"); if (name[1] > 0 && name[2] == which) print $4 }' "$data/times.csv" | median)
    done
}

# table TITLE-OF-RATIO TITLE-OF-BASELINE-RATIO UNIT NAME...: the rows of a
# comparison measured last, the first command against each; with a baseline,
# whose command comes last in the comparison, a second column sets the
# baseline against each, so that its own ratios can be read beside the tree's.
table() {
    local title=$1 baseline_title=$2 unit=$3 index
    shift 3
    local names=("$@") last=$(($# - 1))
    if [[ -n $baseline_commit ]]; then
        echo "| command | median ($unit) | $title | $baseline_title |"
        echo "|---|---:|---:|---:|"
    else
        echo "| command | median ($unit) | $title |"
        echo "|---|---:|---:|"
    fi
    for index in "${!names[@]}"; do
        local shown=${times[index]}
        [[ $unit == ms ]] && shown=$(milliseconds "$shown")
        [[ $unit == s ]] && shown=$(awk -v s="$shown" 'BEGIN { printf "%.3f", s }')
        local row="| ${names[index]} | $shown | $(ratio "${times[0]}" "${times[index]}") |"
        if [[ -n $baseline_commit ]]; then
            row+=" $(ratio "${times[last]}" "${times[index]}") |"
        fi
        echo "$row"
    done
}

# in_shell SCRIPT: a command for hyperfine that has sh run SCRIPT, for the
# pipelines that hyperfine, which starts no shell of its own, cannot run.
in_shell() {
    printf 'sh -c %q' "$1"
}

# memory COMMAND...: "peak minor", the medians over eleven runs, out.fts
# removed before each, of the peak resident set in KiB and of the minor page
# faults, the pages the process came to use. The kernel keeps its count of
# resident memory in batches, so that it moves by up to 300 KiB from run to
# run on a machine of many processors; the faults hardly move.
memory() {
    local run
    for run in $(seq 11); do
        rm -f out.fts
        /usr/bin/time -v -o "$data/memory.$run" "$@" >/dev/null
    done
    echo "$(cat "$data"/memory.* | awk -F': *' '/Maximum resident set size/ { print $2 }' | median)" \
        "$(cat "$data"/memory.* | awk -F': *' '/Minor .*page faults/ { print $2 }' | median)"
    rm -f "$data"/memory.*
}

# calls COMMAND...: "all read write pread64 pwrite64 lseek", the system calls
# of the command counted by strace.
calls() {
    strace -c -f -o "$data/calls" "$@" >/dev/null
    awk '$NF == "total" { total = $4 }
        $NF ~ /^(read|write|pread64|pwrite64|lseek)$/ { count[$NF] = $4 }
        END { printf "%d | %d | %d | %d | %d | %d\n", total, count["read"], count["write"],
            count["pread64"], count["pwrite64"], count["lseek"] }' "$data/calls"
}

# input_reads PROGRAM INPUT OUTPUT: the read requests (read and pread64)
# that PROGRAM makes of INPUT while it converts it into OUTPUT, out.fts
# removed first. Standard output goes into a pipe whatever OUTPUT is, so that
# /dev/stdout is one. strace names the file behind each descriptor (-y), so
# that the C library's loading and the reads of the output's window are left
# out of the count.
input_reads() {
    local input
    input=$(realpath "$2")
    rm -f out.fts
    strace -f -y -e trace=read,pread64 -o "$data/reads" "$1" "$2" "$3" | cat >/dev/null
    awk -v file="<$input>," '
        match($0, /(read|pread64)\([0-9]+</) && substr($0, RSTART + RLENGTH - 1, length(file)) == file { ++count }
        END { print count + 0 }' "$data/reads"
    rm -f "$data/reads" out.fts
}

# instructions COMMAND...: the instructions that the command runs, the
# loading of the C library included, counted by callgrind, which counts the
# same whatever else the machine does. Standard output goes through a pipe
# into cat, as in the timed runs of blkswap to a pipe, so that /dev/stdout
# is one.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$data/callgrind.out" --log-file="$data/callgrind.log" \
        "$@" | cat >/dev/null
    awk '/Collected :/ { print $NF }' "$data/callgrind.log"
    rm -f "$data/callgrind.out" "$data/callgrind.log"
}

grouped() {  # a count with its thousands marked: 9,791,700
    sed -e ':a' -e 's/\B[0-9]\{3\}\>/,&/' -e 'ta' <<<"$1"
}

millions() {  # a count in millions, to two decimals: 9.79 M
    awk -v n="$1" 'BEGIN { printf "%.2f M", n / 1e6 }'
}

# The 1-minute load average of the machine. The bench's own build raises
# it, and a loaded machine moves the times, so timing waits until it is
# below 2 (the bench's own runs keep it near 1), for five minutes at most;
# note_load keeps it before each timed comparison for the report.
quiet_load=2
load_average() {
    awk '{ print $1 }' /proc/loadavg
}
quiet() {
    awk -v load="$(load_average)" -v quiet="$quiet_load" 'BEGIN { exit !(load < quiet) }'
}
wait_for_quiet() {
    local waited=0
    while ! quiet && ((waited < 300)); do
        ((waited % 60 == 0)) && progress "waiting for the load average ($(load_average)) to fall below $quiet_load"
        sleep 5
        waited=$((waited + 5))
    done
}
declare -a loads
highest_load=0
note_load() {  # note_load WHAT-IS-TIMED-NEXT
    local load
    load=$(load_average)
    loads+=("$load ($1)")
    highest_load=$(awk -v a="$highest_load" -v b="$load" 'BEGIN { print (b > a ? b : a) }')
}

check_failures=0
same() {  # same WHAT FILE FILE [CMP-OPTION...]
    cmp -s "${@:4}" "$2" "$3" && return
    echo "bench/run.sh: $1 differ" >&2
    check_failures=$((check_failures + 1))
}

# check_blkswap INPUT NAME=COMMAND-PREFIX...: runs blkswap and each command on
# INPUT into out.fts, made afresh, and compares the output files and the
# console lines with blkswap's.
check_blkswap() {
    local input=$1 entry
    shift
    rm -f out.fts
    eval "$blkswap $input out.fts" >ours.txt
    mv out.fts ours.fts
    for entry in "$@"; do
        rm -f out.fts
        eval "${entry#*=} $input out.fts" >theirs.txt
        same "the output files of blkswap and ${entry%%=*} on $input" ours.fts out.fts
        same "the console lines of blkswap and ${entry%%=*} on $input" ours.txt theirs.txt
    done
}

# expected_pipe: what blkswap sends through a pipe named /dev/stdout as its
# output, from what it wrote to out.fts and to the console (ours.fts,
# ours.txt). The console lines share the pipe: the header block comes first,
# as the program copies it before its first line, then that line, which names
# /dev/stdout in the output's field of 12 characters, the converted blocks,
# and the last line.
expected_pipe() {
    local text first file_field pipe_field
    text=$(cat ours.txt && echo .)
    text=${text%.}
    first=${text%%$'\r\n'*}
    file_field="-> $(printf '%-12.12s' out.fts)"
    pipe_field="-> $(printf '%-12.12s' /dev/stdout)"
    head -c "$block" ours.fts
    printf '%s' "${first/"$file_field"/"$pipe_field"}"
    tail -c +$((block + 1)) ours.fts
    printf '%s' "${text#"$first"}"
}

# check_pipe NAME PROGRAM: runs PROGRAM on in.fts with /dev/stdout, a pipe,
# as its output and compares what comes through the pipe with
# expected_pipe's bytes. The pipe is compared as it comes, so that no
# further copy of the 256 MiB lies on the disk.
check_pipe() {
    "$2" in.fts /dev/stdout | cmp -s - <(expected_pipe) && return
    echo "bench/run.sh: $1's output through a pipe differs from its output to a file and its console lines" >&2
    check_failures=$((check_failures + 1))
}

# ---- data

block=2880
cd "$data"
progress "making the data in $data"
head -c $((256 * 1024 * 1024)) /dev/urandom >in.fts
head -c $((16 * 1024 * 1024)) in.fts >small.fts
head -c $((3 * block)) in.fts >three.fts
truncate -s 1G huge.fts
head -c $((block + 2 * 384 * 256)) /dev/urandom >image.fts
big_blocks=$((256 * 1024 * 1024 / block))

# ---- the outputs, byte for byte

progress "checking the outputs"
# The baseline is held to the tree's outputs like every other command, so
# that it is timed doing the same work.
big_references=("limit=$limit_blkswap" "floor=$floor_blkswap" "positioned floor=$floor_blkswap_positioned")
three_references=("limit=$limit_blkswap")
rowmask_references=("rowmask=$rowmask" "limit=$limit_rowmask" "floor=$floor_rowmask"
    "positioned floor=$floor_rowmask_positioned")
if [[ -n $static_build ]]; then
    big_references+=("static=$static_blkswap")
    three_references+=("static=$static_blkswap")
    rowmask_references+=("static=$static_rowmask")
fi
if [[ -n $baseline_commit ]]; then
    big_references+=("baseline=$baseline_blkswap")
    three_references+=("baseline=$baseline_blkswap")
    rowmask_references+=("baseline=$baseline_rowmask")
fi
check_blkswap in.fts "${big_references[@]}"
check_pipe blkswap "$build/bin/blkswap"
if [[ -n $baseline_commit ]]; then
    check_pipe "the baseline's blkswap" "$baseline_build/bin/blkswap"
fi
# dd swaps the header block too, which blkswap copies, and the cut block at
# the end, which blkswap leaves out: the blocks between are compared.
rm -f out.fts
dd if=in.fts of=out.fts conv=swab bs=1M status=none
same "the data blocks of blkswap and dd" ours.fts out.fts -i "$block" -n $(((big_blocks - 1) * block))
same "the header blocks of blkswap's output and input" ours.fts in.fts -n "$block"
if [[ $(stat -c %s ours.fts) != $((big_blocks * block)) ]]; then
    echo "bench/run.sh: blkswap's output is not the length of the input's complete blocks" >&2
    check_failures=$((check_failures + 1))
fi
check_blkswap three.fts "${three_references[@]}"
for entry in "${rowmask_references[@]}"; do
    cp image.fts work.fts
    eval "${entry#*=} work.fts" >"theirs.txt"
    if [[ ${entry%%=*} == rowmask ]]; then
        mv work.fts ours.fts
        mv theirs.txt ours.txt
    else
        same "the images of rowmask and ${entry%%=*}" ours.fts work.fts
        same "the console lines of rowmask and ${entry%%=*}" ours.txt theirs.txt
    fi
done
rm -f ours.* theirs.txt out.fts work.fts
if ((check_failures)); then
    echo "bench/run.sh: the outputs differ, nothing is timed" >&2
    exit 1
fi

# ---- times

wait_for_quiet

# with_baseline COMMANDS-ARRAY NAMES-ARRAY COMMAND NAME: adds the baseline's
# COMMAND, last, to a comparison when there is a baseline, so that it is
# timed in the same rounds as the tree's programs.
with_baseline() {
    [[ -n $baseline_commit ]] || return 0
    local -n commands_=$1 names_=$2
    commands_+=("$3")
    names_+=("$4")
}

progress "timing blkswap on 256 MiB"
note_load "blkswap on 256 MiB"
commands=("$blkswap in.fts out.fts"
    "dd if=in.fts of=out.fts conv=swab bs=1M status=none"
    "$limit_blkswap in.fts out.fts"
    "$floor_blkswap in.fts out.fts"
    "$floor_blkswap_positioned in.fts out.fts")
names=(blkswap "\`dd conv=swab bs=1M\`" "limit (1 MiB transfers)" "floor (read, write, lseek)"
    "positioned floor (pread, pwrite)")
with_baseline commands names "$baseline_blkswap in.fts out.fts" "baseline blkswap"
# Each run starts with the output removed and the file system's data written.
measure 11 1 "sh -c 'rm -f out.fts && sync -f in.fts'" "${commands[@]}"
big=("${times[@]}")
big_table=$(table "blkswap / command" "baseline blkswap / command" s "${names[@]}")

progress "timing blkswap to a pipe"
note_load "blkswap to a pipe"
# The same wrapper for both, a shell and a cat that takes the console lines
# too, so that the two differ only in where the converted blocks go.
commands=("$(in_shell "$blkswap in.fts /dev/stdout | cat >/dev/null")"
    "$(in_shell "$blkswap in.fts out.fts | cat >/dev/null")")
names=("blkswap to a pipe" "blkswap to a file")
with_baseline commands names "$(in_shell "$baseline_blkswap in.fts out.fts | cat >/dev/null")" \
    "baseline blkswap to a file"
with_baseline commands names "$(in_shell "$baseline_blkswap in.fts /dev/stdout | cat >/dev/null")" \
    "baseline blkswap to a pipe"
measure 11 1 "sh -c 'rm -f out.fts && sync -f in.fts'" "${commands[@]}"
pipe=("${times[@]}")
pipe_table=$(table "blkswap to a pipe / command" "baseline blkswap to a pipe / command" s "${names[@]}")

progress "timing rowmask"
note_load "rowmask"
commands=("$rowmask work.fts" "$limit_rowmask work.fts" "$floor_rowmask work.fts" "$floor_rowmask_positioned work.fts")
names=(rowmask "limit (one read, one write)" "floor (read, write, lseek)" "positioned floor (pread, pwrite)")
with_baseline commands names "$baseline_rowmask work.fts" "baseline rowmask"
measure 11 3 "cp image.fts work.fts" "${commands[@]}"
mask=("${times[@]}")
mask_table=$(table "rowmask / command" "baseline rowmask / command" ms "${names[@]}")

progress "timing blkswap on 3 blocks"
note_load "blkswap on 3 blocks"
commands=("$blkswap three.fts out.fts" "dd if=three.fts of=out.fts conv=swab bs=2880 status=none"
    "$limit_blkswap three.fts out.fts")
names=(blkswap "\`dd conv=swab bs=2880\`" "limit (1 MiB transfers)")
with_baseline commands names "$baseline_blkswap three.fts out.fts" "baseline blkswap"
measure 11 30 "rm -f out.fts" "${commands[@]}"
small=("${times[@]}")
small_table=$(table "blkswap / command" "baseline blkswap / command" ms "${names[@]}")

static_table=
static_targets=
if [[ -n $static_build ]]; then
    progress "timing the static programs against the dynamic ones"
    note_load "the static programs"
    commands=("$static_blkswap three.fts out.fts" "$blkswap three.fts out.fts")
    measure 11 30 "rm -f out.fts" "${commands[@]}"
    static_small=("${times[@]}")
    commands=("$static_rowmask work.fts" "$rowmask work.fts")
    measure 11 3 "cp image.fts work.fts" "${commands[@]}"
    static_mask=("${times[@]}")
    static_small_ratio=$(ratio "${static_small[0]}" "${static_small[1]}")
    static_mask_ratio=$(ratio "${static_mask[0]}" "${static_mask[1]}")
    static_table="
## Static and dynamic x86-64 programs, whole process, medians of 30 (blkswap) and 3 (rowmask) runs per round

The static programs are built with the toolchain of the \`linux-x86_64\` workflow (cmake/linux-x86_64.cmake,
static-pie) for Release, as the dynamic ones are, and checked byte for byte against the dynamic ones above;
each pair is timed in its own interleaved run.

| command | static (ms) | dynamic (ms) | static / dynamic |
|---|---:|---:|---:|
| blkswap, 3 blocks | $(milliseconds "${static_small[0]}") | $(milliseconds "${static_small[1]}") | $static_small_ratio |
| rowmask | $(milliseconds "${static_mask[0]}") | $(milliseconds "${static_mask[1]}") | $static_mask_ratio |
"
    static_targets="
| static blkswap on 3 blocks / dynamic blkswap | $static_small_ratio | at most 1 | $(verdict "$static_small_ratio <= 1") | | |
| static rowmask / dynamic rowmask | $static_mask_ratio | at most 1 | $(verdict "$static_mask_ratio <= 1") | | |"
fi

# ---- memory and system calls

progress "measuring peak memory"
declare -A peak faults
for input in small.fts huge.fts; do
    read -r "peak[blkswap $input]" "faults[blkswap $input]" < <(memory "$build/bin/blkswap" "$input" out.fts)
    read -r "peak[limit $input]" "faults[limit $input]" < <(memory "$build/bench/limit_blkswap" "$input" out.fts)
    if [[ -n $baseline_commit ]]; then
        read -r "peak[baseline $input]" "faults[baseline $input]" < <(memory "$baseline_build/bin/blkswap" "$input" out.fts)
    fi
done
rm -f out.fts

progress "counting system calls"
rm -f out.fts
calls_blkswap=$(calls "$build/bin/blkswap" small.fts out.fts)
rm -f out.fts
calls_limit=$(calls "$build/bench/limit_blkswap" small.fts out.fts)
rm -f out.fts
calls_dd=$(calls dd if=small.fts of=out.fts conv=swab bs=1M status=none)
rm -f out.fts
calls_three=$(calls "$build/bin/blkswap" three.fts out.fts)
rm -f out.fts
calls_dd_three=$(calls dd if=three.fts of=out.fts conv=swab bs=2880 status=none)
cp image.fts work.fts
calls_rowmask=$(calls "$build/bin/rowmask" work.fts)
cp image.fts work.fts
calls_limit_rowmask=$(calls "$build/bench/limit_rowmask" work.fts)
if [[ -n $baseline_commit ]]; then
    rm -f out.fts
    calls_baseline=$(calls "$baseline_build/bin/blkswap" small.fts out.fts)
    cp image.fts work.fts
    calls_baseline_rowmask=$(calls "$baseline_build/bin/rowmask" work.fts)
fi
rm -f out.fts work.fts

progress "counting the input's reads"
reads_file=$(input_reads "$build/bin/blkswap" small.fts out.fts)
reads_pipe=$(input_reads "$build/bin/blkswap" small.fts /dev/stdout)
if [[ -n $baseline_commit ]]; then
    baseline_reads_file=$(input_reads "$baseline_build/bin/blkswap" small.fts out.fts)
    baseline_reads_pipe=$(input_reads "$baseline_build/bin/blkswap" small.fts /dev/stdout)
fi

# ---- instructions

progress "counting instructions with callgrind"
declare -A counted
count_instructions() {  # count_instructions WHO BLKSWAP ROWMASK
    cp image.fts work.fts
    counted[$1 rowmask]=$(instructions "$3" work.fts)
    rm -f out.fts
    counted[$1 three]=$(instructions "$2" three.fts out.fts)
    rm -f out.fts
    counted[$1 file]=$(instructions "$2" small.fts out.fts)
    counted[$1 pipe]=$(instructions "$2" small.fts /dev/stdout)
}
count_instructions tree "$build/bin/blkswap" "$build/bin/rowmask"
count_instructions limit "$build/bench/limit_blkswap" "$build/bench/limit_rowmask"
if [[ -n $baseline_commit ]]; then
    count_instructions baseline "$baseline_build/bin/blkswap" "$baseline_build/bin/rowmask"
fi
rm -f out.fts work.fts

# instruction_rows: the table of the counts, the tree's against the
# limit's and, with a baseline, against the baseline's.
instruction_rows() {
    local run title row
    if [[ -n $baseline_commit ]]; then
        echo "| run | tree | baseline | tree / baseline | limit | tree / limit |"
        echo "|---|---:|---:|---:|---:|---:|"
    else
        echo "| run | tree | limit | tree / limit |"
        echo "|---|---:|---:|---:|"
    fi
    for run in rowmask three file pipe; do
        case $run in
            rowmask) title="rowmask" ;;
            three) title="blkswap, 3 blocks" ;;
            file) title="blkswap, 16 MiB, to a file" ;;
            pipe) title="blkswap, 16 MiB, to a pipe" ;;
        esac
        row="| $title | $(grouped "${counted[tree $run]}") |"
        if [[ -n $baseline_commit ]]; then
            row+=" $(grouped "${counted[baseline $run]}") | $(ratio "${counted[tree $run]}" "${counted[baseline $run]}") |"
        fi
        row+=" $(grouped "${counted[limit $run]}") | $(ratio "${counted[tree $run]}" "${counted[limit $run]}") |"
        echo "$row"
    done
}

# ---- the report

blkswap_dd=$(ratio "${big[0]}" "${big[1]}")
blkswap_limit=$(ratio "${big[0]}" "${big[2]}")
rowmask_limit=$(ratio "${mask[0]}" "${mask[1]}")
small_dd=$(ratio "${small[0]}" "${small[1]}")
pipe_file=$(ratio "${pipe[0]}" "${pipe[1]}")
memory_difference=$((${peak[blkswap huge.fts]} - ${peak[blkswap small.fts]}))
peak_memory=$((${peak[blkswap huge.fts]} > ${peak[blkswap small.fts]} ? ${peak[blkswap huge.fts]} : ${peak[blkswap small.fts]}))
rowmask_instructions=$(millions "${counted[tree rowmask]}")
three_instructions=$(millions "${counted[tree three]}")
pipe_instructions="$(millions "${counted[tree pipe]}") to a pipe, $(millions "${counted[tree file]}") to a file"

# link_time_optimised BUILD: whether the build compiled blkswap with
# link-time optimisation, as its compile commands say.
link_time_optimised() {
    if grep -q -- '-flto.*blkswap\.cpp' "$1/compile_commands.json"; then echo "on"; else echo "off"; fi
}

baseline_lines=
baseline_build_line=
baseline_memory_row=
baseline_calls_rows=
baseline_reads_rows=
baseline_targets=
# The baseline's own figure for each target: empty without a baseline.
baseline_dd= baseline_limit= baseline_mask= baseline_small= baseline_pipe= baseline_memory_difference= baseline_peak=
if [[ -n $baseline_commit ]]; then
    last=$((${#big[@]} - 1))
    # Each program against the limit timed in the same rounds, so that what
    # the machine did to the limit's time it did to both.
    limit_against_baseline=$(awk -v ours="${big[0]}" -v theirs="${big[last]}" -v limit="${big[2]}" \
        'BEGIN { printf "%.3f", (ours / limit) / (theirs / limit) }')
    baseline_limit=$(ratio "${big[last]}" "${big[2]}")
    baseline_dd=$(ratio "${big[last]}" "${big[1]}")
    baseline_mask=$(ratio "${mask[${#mask[@]} - 1]}" "${mask[1]}")
    baseline_small=$(ratio "${small[${#small[@]} - 1]}" "${small[1]}")
    baseline_pipe=$(ratio "${pipe[3]}" "${pipe[2]}")
    baseline_memory_difference="$((${peak[baseline huge.fts]} - ${peak[baseline small.fts]})) KiB"
    baseline_peak="$((${peak[baseline huge.fts]} > ${peak[baseline small.fts]} ? ${peak[baseline huge.fts]} : ${peak[baseline small.fts]})) KiB"
    rowmask_instructions+=" (baseline $(millions "${counted[baseline rowmask]}"))"
    three_instructions+=" (baseline $(millions "${counted[baseline three]}"))"
    pipe_instructions+=" (baseline $(millions "${counted[baseline pipe]}"), $(millions "${counted[baseline file]}"))"
    baseline_lines="
- Baseline: \`$baseline_revision\`, commit ${baseline_commit:0:12} \"$(git -C "$repository" log -1 --format=%s "$baseline_commit")\",
  exported with git archive and built as the tree is, its programs alone; its rows are \"baseline\".
  Its output files, console lines and output through a pipe were checked against the tree's too."
    baseline_build_line=" in the tree, $(link_time_optimised "$baseline_build") in the baseline"
    baseline_memory_row="
| baseline blkswap | ${peak[baseline small.fts]} | ${peak[baseline huge.fts]} | ${faults[baseline small.fts]} | ${faults[baseline huge.fts]} |"
    baseline_calls_rows="
| baseline blkswap, 16 MiB | $calls_baseline |
| baseline rowmask | $calls_baseline_rowmask |"
    baseline_reads_rows="
| baseline blkswap | $baseline_reads_file | $baseline_reads_pipe |"
    baseline_targets="
| (blkswap / limit) / (baseline blkswap / limit), 256 MiB | $limit_against_baseline | at most 1.05 | $(verdict "$limit_against_baseline <= 1.05") | | |"
fi
if tree_revision=$(git -C "$repository" describe --always --dirty 2>/dev/null); then
    tree_revision="revision $tree_revision"
else
    tree_revision="not a git checkout"
fi

if awk -v load="$highest_load" -v quiet="$quiet_load" 'BEGIN { exit !(load < quiet) }'; then
    load_verdict="The load average stayed below $quiet_load before every comparison (at most $highest_load): this run counts."
else
    load_verdict="**The load average reached $highest_load before a comparison: this run does not count; run again when the machine is quiet.**"
fi

cores=$(lscpu | awk -F': *' '/^Core\(s\) per socket/ { per = $2 } /^Socket\(s\)/ { sockets = $2 }
    END { print per * sockets }')
hypervisor=$(lscpu | awk -F': *' '/^Hypervisor vendor/ { print ", virtual machine on " $2; exit }')
cat <<EOF
# Bench run

- Machine: $(lscpu | awk -F': *' '/^Model name/ { print $2; exit }'), $cores cores, $(nproc) CPUs online$hypervisor
- Kernel: $(uname -sr); data on $(df -T "$data" | awk 'NR == 2 { print $2 }')
- Tools: $(hyperfine --version), $(strace -V | head -n 1), $(valgrind --version), $(gcc --version | head -n 1)
- Build: the plain Release build, \`cmake -DCMAKE_BUILD_TYPE=Release\`; link-time optimisation $(link_time_optimised "$build")$baseline_build_line
- Load average (1 minute) when the run started: $started_load; before each timed comparison: $(IFS=,; echo "${loads[*]}" | sed 's/,/, /g')
- Tree: $repository, $tree_revision$baseline_lines
- Checked before timing, byte for byte: the output files and console lines of the limit and floor programs
  against blkswap's and rowmask's, blkswap's data blocks against dd's (dd also swaps the header block and
  the cut block at the end, which blkswap copies and leaves out), and blkswap's output through a pipe against
  its output file with its console lines, which share the pipe.
- Times are medians over 11 rounds of one hyperfine run, each round taking every command in turn, after a
  round that is dropped; every output is removed (blkswap, dd) or copied afresh (rowmask) before each run.

## blkswap, 256 MiB ($big_blocks blocks of $block bytes and a cut block), one run per round

$big_table

## blkswap to a pipe, 256 MiB, one run per round

Each command is run by \`sh -c\`, as hyperfine runs no pipeline: \`blkswap in.fts /dev/stdout | cat >/dev/null\`
against \`blkswap in.fts out.fts | cat >/dev/null\`, whose console lines go through cat.

$pipe_table

## rowmask, 384 x 256 image, median of 3 runs per round

$mask_table

## blkswap, 3-block file, whole process, median of 30 runs per round

$small_table

## Peak resident memory (/usr/bin/time -v, medians of 11 runs)

| command | peak KiB, 16 MiB | peak KiB, 1 GiB | minor page faults, 16 MiB | minor page faults, 1 GiB |
|---|---:|---:|---:|---:|
| blkswap | ${peak[blkswap small.fts]} | ${peak[blkswap huge.fts]} | ${faults[blkswap small.fts]} | ${faults[blkswap huge.fts]} |
| limit (1 MiB transfers) | ${peak[limit small.fts]} | ${peak[limit huge.fts]} | ${faults[limit small.fts]} | ${faults[limit huge.fts]} |$baseline_memory_row

The 1 GiB input is a file of zeros with no blocks on the disk, so that it costs no space; blkswap reads it
as it reads any file.

## System calls (strace -c -f; blkswap on 16 MiB, as strace makes each call many times slower)

| run | all | read | write | pread64 | pwrite64 | lseek |
|---|---:|---:|---:|---:|---:|---:|
| blkswap, 16 MiB | $calls_blkswap |
| limit, 16 MiB | $calls_limit |
| \`dd conv=swab bs=1M\`, 16 MiB | $calls_dd |
| blkswap, 3 blocks | $calls_three |
| \`dd conv=swab bs=2880\`, 3 blocks | $calls_dd_three |
| rowmask | $calls_rowmask |
| limit, rowmask's image | $calls_limit_rowmask |$baseline_calls_rows

## Reads of the input, 16 MiB, to a file and to a pipe (strace -f -y)

The read and pread64 requests made of the input file alone, its descriptors named by strace. The input
should be read once per 512 KiB window, whatever the output.

| program | to a file (out.fts) | to a pipe (/dev/stdout) |
|---|---:|---:|
| blkswap | $reads_file | $reads_pipe |$baseline_reads_rows
$static_table
## Instructions (callgrind, the C library's loading included)

Counted with \`valgrind --tool=callgrind\`, once each: the count does not move with the machine. The 16 MiB
runs are those of the system calls above; standard output goes through a pipe into cat.

$(instruction_rows)

## Targets

Each target as this run measured it, with the baseline's own figure where there is a baseline, and
callgrind's count of instructions of the tree (and of the baseline) where one is made. A target holds
when the median of three runs, each made at a load average below $quiet_load, meets it. $load_verdict

| target | measured | goal | | baseline | instructions (callgrind) |
|---|---:|---:|---|---:|---|
| blkswap on 256 MiB / \`dd conv=swab bs=1M\` | $blkswap_dd | at most 0.72 | $(verdict "$blkswap_dd <= 0.72") | $baseline_dd | |
| blkswap on 256 MiB / its limit | $blkswap_limit | at most 1.15 | $(verdict "$blkswap_limit <= 1.15") | $baseline_limit | |$baseline_targets
| rowmask / its limit | $rowmask_limit | at most 2 | $(verdict "$rowmask_limit <= 2") | $baseline_mask | $rowmask_instructions |
| blkswap on 3 blocks / \`dd conv=swab bs=2880\` | $small_dd | at most 0.8 | $(verdict "$small_dd <= 0.8") | $baseline_small | $three_instructions |
| blkswap to a pipe / blkswap to a file, 256 MiB | $pipe_file | at most 2 | $(verdict "$pipe_file <= 2") | $baseline_pipe | 16 MiB: $pipe_instructions |
| blkswap peak memory, 1 GiB less 16 MiB | $memory_difference KiB | the same (within 100 KiB) | $(verdict "${memory_difference#-} <= 100") | $baseline_memory_difference | |
| blkswap peak memory, 16 MiB and 1 GiB | $peak_memory KiB | at most 2560 KiB | $(verdict "$peak_memory <= 2560") | $baseline_peak | |
| blkswap on 16 MiB: input reads to a pipe = input reads to a file | $reads_pipe to a pipe, $reads_file to a file | equal | $(verdict "$reads_pipe == $reads_file") | | |$static_targets

Run time: $((SECONDS - started)) s.
EOF
