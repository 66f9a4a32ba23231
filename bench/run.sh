#!/usr/bin/env bash
# Measures blkswap and rowmask side by side with dd and with the floor
# programs of bench/ (the system requests of the record-file rules, made
# directly), on generated data, and prints one report: medians of several
# runs, ratios ours / theirs, peak memory, the system requests counted with
# strace, and the machine. Takes about five minutes and about 2.5 GiB of
# space under ${TMPDIR:-/tmp}, removed at the end. Builds into build-bench/.
set -euo pipefail

repository=$(cd "$(dirname "$0")/.." && pwd)
build=$repository/build-bench

# ---- tools

missing=()
packages=()
need() {  # need COMMAND DEBIAN-PACKAGE
    command -v "$1" >/dev/null 2>&1 && return
    missing+=("$1 (Debian package $2)")
    packages+=("$2")
}
need cmake cmake
need make make
need g++ g++
need gcc gcc
need hyperfine hyperfine
need strace strace
need /usr/bin/time time
need dd coreutils
need lscpu util-linux
need awk mawk
if ((${#missing[@]})); then
    echo "bench/run.sh needs:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    echo "install them with: apt-get install ${packages[*]}" >&2
    exit 1
fi

data=$(mktemp -d "${TMPDIR:-/tmp}/blkswap-bench-XXXXXX")
trap 'rm -rf "$data"' EXIT

# ---- build

if ! { cmake -S "$repository" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$build" -j "$(nproc)" --target blkswap rowmask floor_blkswap floor_blkswap_positioned \
        floor_rowmask floor_rowmask_positioned; } >"$data/build.log" 2>&1; then
    cat "$data/build.log" >&2
    exit 1
fi
blkswap=$build/bin/blkswap
rowmask=$build/bin/rowmask
floor_blkswap=$build/bench/floor_blkswap
floor_blkswap_positioned=$build/bench/floor_blkswap_positioned
floor_rowmask=$build/bench/floor_rowmask
floor_rowmask_positioned=$build/bench/floor_rowmask_positioned

# ---- helpers

median() {  # the median of the numbers on standard input
    sort -g | awk '{ value[NR] = $1 } END {
        if (NR == 0) exit 1
        if (NR % 2) print value[(NR + 1) / 2]; else print (value[NR / 2] + value[NR / 2 + 1]) / 2 }'
}

ratio() {  # ratio A B, to three decimals
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
}

# measure ROUNDS RUNS PREPARE COMMAND...: runs the commands in turn, RUNS times
# each per round, for a first round that warms the caches and is dropped and
# then ROUNDS rounds; sets times[i] to the median in seconds of command i
# over the rounds' medians. Taking the commands in turn spreads the drift of
# a busy machine over all of them, and each round starts one command later,
# so that no command always follows the same one (a fast dd leaves much
# written data for the next run to share the disk with).
declare -a times
measure() {
    local rounds=$1 runs=$2 prepare=$3
    shift 3
    local commands=("$@") count=$# round index
    rm -f "$data"/all.*
    for ((round = 0; round <= rounds; ++round)); do
        local order=()
        for ((index = 0; index < count; ++index)); do
            order+=("${commands[(round + index) % count]}")
        done
        if ! hyperfine --shell=none --style none --runs "$runs" --prepare "$prepare" \
            --export-csv "$data/round.csv" "${order[@]}" >"$data/hyperfine.log" 2>&1; then
            cat "$data/hyperfine.log" >&2
            exit 1
        fi
        # command,mean,stddev,median,...: the commands hold no commas.
        ((round == 0)) || awk -F, -v first="$round" -v count="$count" -v dir="$data" '
            NR > 1 { print $4 >> (dir "/all." ((first + NR - 2) % count)) }' "$data/round.csv"
    done
    times=()
    for ((index = 0; index < count; ++index)); do
        times[index]=$(median <"$data/all.$index")
    done
    rm -f "$data"/all.* "$data/round.csv"
}

# peak_kib COMMAND...: median over five runs of the peak resident set, KiB;
# the kernel's count moves by some tens of KiB from run to run.
peak_kib() {
    for _ in 1 2 3 4 5; do
        rm -f "$data/out.fts"
        /usr/bin/time -f %M -o "$data/peak" "$@" >/dev/null
        cat "$data/peak"
    done | median
}

# requests LABEL COMMAND...: runs the command under strace and prints its
# transfer requests on each file by call and size, its moves, and how many
# other system calls it made in all.
requests() {
    local label=$1
    shift
    strace -qq -s 0 -o "$data/trace" "$@" >/dev/null
    awk -v label="$label" '
        function role(fd) {
            if (fd in file) return file[fd]
            if (fd == 0) return "stdin"
            if (fd == 1) return "stdout"
            if (fd == 2) return "stderr"
            return "fd" fd
        }
        {
            call = $0; sub(/\(.*/, "", call)
            arguments = $0; sub(/^[^(]*\(/, "", arguments); sub(/\) *= .*/, "", arguments)
            result = $0; sub(/.*= /, "", result); sub(/ .*/, "", result)
            split(arguments, argument, ", ")
        }
        call == "openat" {
            name = argument[2]; gsub(/"/, "", name); sub(/.*\//, "", name)
            if (result + 0 >= 0 && result != "-1") file[result] = name
            ++other[call]; next
        }
        call ~ /^dup[23]$/ { if (argument[1] in file) file[result] = file[argument[1]]; ++other[call]; next }
        call == "close" { delete file[argument[1]]; ++other[call]; next }
        call ~ /^(read|write|pread64|pwrite64)$/ {
            who = role(argument[1])
            if (who ~ /\.fts$|^stdout$/) { ++transfers[who " " call " " argument[3]]; next }
        }
        call == "lseek" && role(argument[1]) ~ /\.fts$/ { ++moves[role(argument[1])]; next }
        { ++other[call] }
        END {
            count = 0
            for (key in transfers) {
                split(key, part, " ")
                line[++count] = sprintf("  %-9s %-13s %-8s %5d B  x %d", label, part[1], part[2], part[3], transfers[key])
            }
            for (who in moves) line[++count] = sprintf("  %-9s %-13s %-8s %7s  x %d", label, who, "lseek", "", moves[who])
            sort_lines(line, count)
            for (i = 1; i <= count; ++i) print line[i]
            total = 0; calls = 0
            for (call in other) { total += other[call]; name_of[++calls] = call " " other[call] }
            sort_lines(name_of, calls)
            list = ""
            for (i = 1; i <= calls; ++i) list = list (i > 1 ? ", " : "") name_of[i]
            printf "  %-9s other system calls: %d (%s)\n", label, total, list
        }
        function sort_lines(lines, n,    i, j, swap) {
            for (i = 2; i <= n; ++i)
                for (j = i; j > 1 && lines[j - 1] > lines[j]; --j) { swap = lines[j]; lines[j] = lines[j - 1]; lines[j - 1] = swap }
        }' "$data/trace"
}

count_of() {  # count_of LABEL FILE CALL SIZE: one figure from the report lines on standard input
    awk -v label="$1" -v who="$2" -v call="$3" -v size="$4" '
        $1 == label && $2 == who && $3 == call && (size == "" || $4 == size) { total += $NF }
        END { print total + 0 }'
}

verdict() {  # verdict CONDITION-AS-AWK-EXPRESSION
    if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "NOT met"; fi
}

# ---- data

block=2880
blocks_256m=$((256 * 1024 * 1024 / block))
blocks_16m=$((16 * 1024 * 1024 / block))
blocks_1g=$((1024 * 1024 * 1024 / block))
head -c $((blocks_256m * block)) /dev/urandom >"$data/in.fts"
head -c $((blocks_16m * block)) "$data/in.fts" >"$data/small.fts"
head -c $((3 * block)) "$data/in.fts" >"$data/three.fts"
head -c $((block + 2 * 384 * 256)) /dev/urandom >"$data/image.fts"

echo "== Machine"
hypervisor=$(lscpu | awk -F': *' '/^Hypervisor vendor/ { print ", virtual machine on " $2; exit }')
echo "  cpu: $(lscpu | awk -F': *' '/^Model name/ { print $2; exit }'), $(nproc) cpus online$hypervisor"
echo "  kernel: $(uname -sr); data on $(df -T "$data" | awk 'NR == 2 { print $2 }') ($data)"
echo "  $(hyperfine --version), $(strace -V | head -n 1), $(gcc --version | head -n 1)"
echo

# ---- blkswap against dd and the floor, 256 MiB

echo "== blkswap on 256 MiB ($blocks_256m blocks of $block bytes), median of 16 runs taken in turn"
cd "$data"
# Each run starts with the output removed and the written data on disk.
measure 16 1 "sh -c 'rm -f out.fts && sync -f in.fts'" \
    "$blkswap in.fts out.fts" \
    "$floor_blkswap in.fts out.fts" \
    "$floor_blkswap_positioned in.fts out.fts" \
    "dd if=in.fts of=out.fts conv=swab bs=1024 status=none" \
    "dd if=in.fts of=out.fts conv=swab bs=2880 status=none" \
    "dd if=in.fts of=out.fts conv=swab bs=1M status=none"
big=("${times[@]}")
printf '  %-40s %9s %14s\n' "command" "median s" "blkswap / it"
names=("blkswap" "floor (read, write, lseek)" "floor, positioned (pread, pwrite)" \
    "dd conv=swab bs=1024" "dd conv=swab bs=2880" "dd conv=swab bs=1M")
for index in "${!names[@]}"; do
    printf '  %-40s %9.3f %14s\n' "${names[index]}" "${big[index]}" "$(ratio "${big[0]}" "${big[index]}")"
done
"$blkswap" in.fts out.fts >/dev/null
"$floor_blkswap" in.fts floor.fts >/dev/null
dd if=in.fts of=dd.fts conv=swab bs=1M status=none
cmp -s out.fts floor.fts && same_as_floor=yes || same_as_floor=NO
cmp -s -i "$block" out.fts dd.fts && same_data=yes || same_data=NO
cmp -s -n "$block" out.fts in.fts && header_kept=yes || header_kept=NO
echo "  dd swaps the header block too, blkswap copies it: the outputs differ in the first $block bytes only."
echo "  output equal to the floor's: $same_as_floor; data blocks equal to dd's: $same_data; header kept: $header_kept"
rm -f out.fts floor.fts dd.fts
echo

# ---- rowmask against the floor

echo "== rowmask on a 384 x 256 image (97665 pixels), median of 20 runs taken in turn"
measure 20 1 "cp image.fts work.fts" \
    "$rowmask work.fts" \
    "$floor_rowmask work.fts" \
    "$floor_rowmask_positioned work.fts"
mask=("${times[@]}")
printf '  %-40s %9s %14s\n' "command" "median s" "rowmask / it"
names=("rowmask" "floor (read, write, lseek)" "floor, positioned (pread, pwrite)")
for index in "${!names[@]}"; do
    printf '  %-40s %9.3f %14s\n' "${names[index]}" "${mask[index]}" "$(ratio "${mask[0]}" "${mask[index]}")"
done
cp image.fts ours.fts
cp image.fts floor.fts
"$rowmask" ours.fts >/dev/null
"$floor_rowmask" floor.fts >/dev/null
cmp -s ours.fts floor.fts && same_image=yes || same_image=NO
echo "  image equal to the floor's: $same_image"
rm -f ours.fts floor.fts work.fts
echo

# ---- a small file: the cost per file

echo "== blkswap on a 3-block file ($((3 * block)) bytes), whole process, median of 10 rounds of 40 runs"
measure 10 40 "rm -f out.fts" \
    "$blkswap three.fts out.fts" \
    "dd if=three.fts of=out.fts conv=swab bs=1024 status=none" \
    "dd if=three.fts of=out.fts conv=swab bs=2880 status=none" \
    "dd if=three.fts of=out.fts conv=swab bs=1M status=none"
small=("${times[@]}")
printf '  %-40s %9s %14s\n' "command" "median ms" "blkswap / it"
names=("blkswap" "dd conv=swab bs=1024" "dd conv=swab bs=2880" "dd conv=swab bs=1M")
for index in "${!names[@]}"; do
    printf '  %-40s %9.3f %14s\n' "${names[index]}" "$(awk -v s="${small[index]}" 'BEGIN { print s * 1000 }')" \
        "$(ratio "${small[0]}" "${small[index]}")"
done
echo

# ---- peak memory

echo "== Peak resident memory, KiB (/usr/bin/time -f %M, median of 5 runs)"
head -c $((blocks_1g * block)) /dev/zero >huge.fts
printf '  %-28s %10s %10s %11s\n' "command" "16 MiB" "1 GiB" "difference"
declare -A peak
for tool in blkswap "dd bs=1024" "dd bs=2880" "dd bs=1M"; do
    for input in small.fts huge.fts; do
        if [[ $tool == blkswap ]]; then
            peak[$tool $input]=$(peak_kib "$blkswap" "$input" out.fts)
        else
            peak[$tool $input]=$(peak_kib dd if="$input" of=out.fts conv=swab "${tool#dd }" status=none)
        fi
    done
    printf '  %-28s %10d %10d %11d\n' "$tool" "${peak[$tool small.fts]}" "${peak[$tool huge.fts]}" \
        $((peak[$tool huge.fts] - peak[$tool small.fts]))
done
rm -f huge.fts out.fts
smallest_dd=$(printf '%s\n' "${peak[dd bs=1024 huge.fts]}" "${peak[dd bs=2880 huge.fts]}" "${peak[dd bs=1M huge.fts]}" \
    | sort -n | head -n 1)
echo

# ---- system requests

echo "== System requests (strace), by file, call and size asked for"
echo "   blkswap on 16 MiB: N = $blocks_16m complete blocks; the rules: 3N + 1 reads of the input, 3N writes of the output"
report=$(
    requests blkswap "$blkswap" small.fts out.fts
    rm -f out.fts
    requests floor "$floor_blkswap" small.fts out.fts
    rm -f out.fts
    requests floor-pos "$floor_blkswap_positioned" small.fts out.fts
    rm -f out.fts
    requests dd-2880 dd if=small.fts of=out.fts conv=swab bs=2880 status=none
    rm -f out.fts
)
echo "$report"
input_reads=$(count_of blkswap small.fts pread64 "" <<<"$report")
output_writes=$(count_of blkswap out.fts pwrite64 "" <<<"$report")
seeks=$(awk '$1 == "blkswap" && $3 == "lseek" { total += $NF } END { print total + 0 }' <<<"$report")
echo "   blkswap: $input_reads reads of the input (3N + 1 = $((3 * blocks_16m + 1)))," \
    "$output_writes writes of the output (3N = $((3 * blocks_16m))), $seeks lseek:" \
    "$(verdict "$input_reads == $((3 * blocks_16m + 1)) && $output_writes == $((3 * blocks_16m)) && $seeks == 0")"
echo
echo "   rowmask: 255 x 383 = 97665 pixels"
cp image.fts work.fts
mask_report=$(
    requests rowmask "$rowmask" work.fts
    requests floor "$floor_rowmask" work.fts
    requests floor-pos "$floor_rowmask_positioned" work.fts
)
rm -f work.fts
echo "$mask_report"
ours_per_pixel=$(awk '$1 == "rowmask" && $2 == "work.fts" { total += $NF } END { printf "%.2f", total / 97665 }' \
    <<<"$mask_report")
floor_per_pixel=$(awk '$1 == "floor" && $2 == "work.fts" { total += $NF } END { printf "%.2f", total / 97665 }' \
    <<<"$mask_report")
echo "   requests on the image per pixel: rowmask $ours_per_pixel, floor $floor_per_pixel"
echo

# ---- targets

echo "== Targets"
blkswap_floor=$(ratio "${big[0]}" "${big[1]}")
rowmask_floor=$(ratio "${mask[0]}" "${mask[1]}")
positioned_floor=$(ratio "${mask[2]}" "${mask[1]}")
memory_difference=$((peak[blkswap huge.fts] - peak[blkswap small.fts]))
small_dd=$(ratio "${small[0]}" "${small[2]}")
echo "  blkswap / floor on 256 MiB: $blkswap_floor (at most 1.02): $(verdict "$blkswap_floor <= 1.02")"
echo "  rowmask / floor: $rowmask_floor (at most 0.85): $(verdict "$rowmask_floor <= 0.85");" \
    "the positioned floor, with no library at all: $positioned_floor"
echo "  blkswap peak memory, 1 GiB less 16 MiB: $memory_difference KiB (within 100):" \
    "$(verdict "${memory_difference#-} <= 100")"
echo "  blkswap peak memory on 1 GiB: ${peak[blkswap huge.fts]} KiB, dd's smallest: $smallest_dd KiB:" \
    "$(verdict "${peak[blkswap huge.fts]} <= $smallest_dd")"
echo "  3-block run, blkswap / dd bs=2880: $small_dd (at most 1): $(verdict "$small_dd <= 1")"
