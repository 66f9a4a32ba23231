#!/usr/bin/env bash
# Measures blkswap and rowmask against dd and against the limit programs of
# bench/ (the same output made with the fewest system requests), with the
# floor programs (the requests of the record-file rules made directly) as a
# second reference, and prints the figures, the targets and the machine as
# Markdown on standard output; progress goes to standard error.
#
# Before anything is timed, every program's output file and console lines are
# checked byte for byte against blkswap's or rowmask's. Every output is made
# afresh before each timed run. The commands of a comparison are timed in one
# hyperfine run, in rounds that take each command in turn, and the ratios are
# of their medians. Builds into build-bench/; takes a few minutes and about
# 1.5 GiB under ${TMPDIR:-/tmp}, removed at the end. Run as root, it installs
# the Debian packages it lacks; otherwise it names them and stops.
set -euo pipefail
started=$SECONDS

repository=$(cd "$(dirname "$0")/.." && pwd)
build=$repository/build-bench

progress() {
    echo "bench/run.sh: $*" >&2
}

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
    need awk mawk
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

data=$(mktemp -d "${TMPDIR:-/tmp}/blkswap-bench-XXXXXX")
trap 'rm -rf "$data"' EXIT

# ---- build

progress "building into $build"
if ! { cmake -S "$repository" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$build" -j "$(nproc)" --target blkswap rowmask limit_blkswap limit_rowmask \
        floor_blkswap floor_blkswap_positioned floor_rowmask floor_rowmask_positioned; } >"$data/build.log" 2>&1; then
    cat "$data/build.log" >&2
    exit 1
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

# table TITLE-OF-RATIO UNIT NAME...: the rows of a comparison measured last,
# the first command against each.
table() {
    local title=$1 unit=$2 index
    shift 2
    local names=("$@")
    echo "| command | median ($unit) | $title |"
    echo "|---|---:|---:|"
    for index in "${!names[@]}"; do
        local shown=${times[index]}
        [[ $unit == ms ]] && shown=$(milliseconds "$shown")
        [[ $unit == s ]] && shown=$(awk -v s="$shown" 'BEGIN { printf "%.3f", s }')
        echo "| ${names[index]} | $shown | $(ratio "${times[0]}" "${times[index]}") |"
    done
}

# memory COMMAND...: "peak minor", the medians over five runs, out.fts
# removed before each, of the peak resident set in KiB and of the minor page
# faults, the pages the process came to use. The kernel keeps its count of
# resident memory in batches, so that it moves by tens of KiB from run to
# run; the faults hardly move.
memory() {
    local run
    for run in 1 2 3 4 5; do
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
check_blkswap in.fts "limit=$limit_blkswap" "floor=$floor_blkswap" "positioned floor=$floor_blkswap_positioned"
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
check_blkswap three.fts "limit=$limit_blkswap"
for entry in "rowmask=$rowmask" "limit=$limit_rowmask" "floor=$floor_rowmask" \
    "positioned floor=$floor_rowmask_positioned"; do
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

progress "timing blkswap on 256 MiB"
# Each run starts with the output removed and the file system's data written.
measure 11 1 "sh -c 'rm -f out.fts && sync -f in.fts'" \
    "$blkswap in.fts out.fts" \
    "dd if=in.fts of=out.fts conv=swab bs=1M status=none" \
    "$limit_blkswap in.fts out.fts" \
    "$floor_blkswap in.fts out.fts" \
    "$floor_blkswap_positioned in.fts out.fts"
big=("${times[@]}")
big_table=$(table "blkswap / command" s blkswap "\`dd conv=swab bs=1M\`" "limit (1 MiB transfers)" \
    "floor (read, write, lseek)" "positioned floor (pread, pwrite)")

progress "timing rowmask"
measure 11 3 "cp image.fts work.fts" \
    "$rowmask work.fts" \
    "$limit_rowmask work.fts" \
    "$floor_rowmask work.fts" \
    "$floor_rowmask_positioned work.fts"
mask=("${times[@]}")
mask_table=$(table "rowmask / command" ms rowmask "limit (one read, one write)" \
    "floor (read, write, lseek)" "positioned floor (pread, pwrite)")

progress "timing blkswap on 3 blocks"
measure 11 30 "rm -f out.fts" \
    "$blkswap three.fts out.fts" \
    "dd if=three.fts of=out.fts conv=swab bs=2880 status=none" \
    "$limit_blkswap three.fts out.fts"
small=("${times[@]}")
small_table=$(table "blkswap / command" ms blkswap "\`dd conv=swab bs=2880\`" "limit (1 MiB transfers)")

# ---- memory and system calls

progress "measuring peak memory"
declare -A peak faults
for input in small.fts huge.fts; do
    read -r "peak[blkswap $input]" "faults[blkswap $input]" < <(memory "$build/bin/blkswap" "$input" out.fts)
    read -r "peak[limit $input]" "faults[limit $input]" < <(memory "$build/bench/limit_blkswap" "$input" out.fts)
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
rm -f out.fts work.fts

# ---- the report

blkswap_dd=$(ratio "${big[0]}" "${big[1]}")
blkswap_limit=$(ratio "${big[0]}" "${big[2]}")
rowmask_limit=$(ratio "${mask[0]}" "${mask[1]}")
small_dd=$(ratio "${small[0]}" "${small[1]}")
memory_difference=$((${peak[blkswap huge.fts]} - ${peak[blkswap small.fts]}))

cores=$(lscpu | awk -F': *' '/^Core\(s\) per socket/ { per = $2 } /^Socket\(s\)/ { sockets = $2 }
    END { print per * sockets }')
hypervisor=$(lscpu | awk -F': *' '/^Hypervisor vendor/ { print ", virtual machine on " $2; exit }')
cat <<EOF
# Bench run

- Machine: $(lscpu | awk -F': *' '/^Model name/ { print $2; exit }'), $cores cores, $(nproc) CPUs online$hypervisor
- Kernel: $(uname -sr); data on $(df -T "$data" | awk 'NR == 2 { print $2 }')
- Tools: $(hyperfine --version), $(strace -V | head -n 1), $(gcc --version | head -n 1); build type RelWithDebInfo
- Checked before timing, byte for byte: the output files and console lines of the limit and floor programs
  against blkswap's and rowmask's, and blkswap's data blocks against dd's (dd also swaps the header block and
  the cut block at the end, which blkswap copies and leaves out).
- Times are medians over 11 rounds of one hyperfine run, each round taking every command in turn, after a
  round that is dropped; every output is removed (blkswap, dd) or copied afresh (rowmask) before each run.

## blkswap, 256 MiB ($big_blocks blocks of $block bytes and a cut block), one run per round

$big_table

## rowmask, 384 x 256 image, median of 3 runs per round

$mask_table

## blkswap, 3-block file, whole process, median of 30 runs per round

$small_table

## Peak resident memory (/usr/bin/time -v, medians of 5 runs)

| command | peak KiB, 16 MiB | peak KiB, 1 GiB | minor page faults, 16 MiB | minor page faults, 1 GiB |
|---|---:|---:|---:|---:|
| blkswap | ${peak[blkswap small.fts]} | ${peak[blkswap huge.fts]} | ${faults[blkswap small.fts]} | ${faults[blkswap huge.fts]} |
| limit (1 MiB transfers) | ${peak[limit small.fts]} | ${peak[limit huge.fts]} | ${faults[limit small.fts]} | ${faults[limit huge.fts]} |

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
| limit, rowmask's image | $calls_limit_rowmask |

## Targets

| target | measured | goal | |
|---|---:|---:|---|
| blkswap on 256 MiB / \`dd conv=swab bs=1M\` | $blkswap_dd | at most 0.75 | $(verdict "$blkswap_dd <= 0.75") |
| blkswap on 256 MiB / its limit | $blkswap_limit | at most 1.3 | $(verdict "$blkswap_limit <= 1.3") |
| rowmask / its limit | $rowmask_limit | at most 6 | $(verdict "$rowmask_limit <= 6") |
| blkswap on 3 blocks / \`dd conv=swab bs=2880\` | $small_dd | at most 1 | $(verdict "$small_dd <= 1") |
| blkswap peak memory, 1 GiB less 16 MiB | $memory_difference KiB | the same (within 100 KiB) | $(verdict "${memory_difference#-} <= 100") |
| blkswap peak memory on 1 GiB | ${peak[blkswap huge.fts]} KiB | at most 8192 KiB | $(verdict "${peak[blkswap huge.fts]} <= 8192") |

Run time: $((SECONDS - started)) s.
EOF
