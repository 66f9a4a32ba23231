#!/usr/bin/env bash
# The reply to the file-name prompt typed at a Windows console: rowmask.exe
# and blkswap.exe under Wine, whose console is a pseudo-terminal that
# `script` holds. Each reply is typed once its prompt shows, with one Enter:
# the program must take it then, with no second Enter, and use the name
# whole. At a console the 79 characters of a reply are characters, which
# take 1 to 4 bytes each in UTF-8: a reply of 40 accented letters (80 bytes)
# is one name, and a longer reply is cut after its 79th character, never
# inside one. Every wait is bounded: a program still waiting after the Enter
# of its last reply is ended and the row fails. Without `script` or Wine the
# test is skipped (status 77).
#
#     console_reply_test.sh ROWMASK.EXE BLKSWAP.EXE EMULATOR...
#
# With KEEP_WORK set, the work directory (what each console showed, the
# files) is kept and named at the end.
set -euo pipefail
rowmask=$1
blkswap=$2
shift 2
emulator=("$@")

if ! command -v script >/dev/null || ! command -v perl >/dev/null; then
    echo "console_reply_test: no script or perl to hold a console: skipped"
    exit 77
fi
wine_program=
for word in "${emulator[@]}"; do
    [[ $word == */* ]] && wine_program=$word
done
if [[ -z $wine_program || ! -x $wine_program ]]; then
    echo "console_reply_test: no Wine at '$wine_program': skipped"
    exit 77
fi

prompt_wait=90  # seconds for Wine to start the program and show a prompt
end_wait=60     # seconds for the program to end after the Enter of its last reply

work=$(mktemp -d "${TMPDIR:-/tmp}/console-reply-XXXXXX")
script_pid=
cleanup() {
    if [[ -n $script_pid ]] && kill -0 "$script_pid" 2>/dev/null; then
        kill "$script_pid" 2>/dev/null || true
        wait "$script_pid" 2>/dev/null || true
    fi
    [[ -n ${KEEP_WORK:-} ]] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

repeat() {  # repeat TEXT COUNT
    local text=$1 count=$2 result=
    for ((k = 0; k < count; ++k)); do result+=$text; done
    printf '%s' "$result"
}

# What the console shows, as lines: Wine's cursor moves to the right become
# the blanks they stand for, its other control sequences and the CRs go.
screen_lines() {  # screen_lines SCREEN-FILE
    perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\][^\a]*\a//g; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$1"
}

# The prompt's first line is the program's own: Wine may write "UNIT n? "
# again when it redraws the typed line. A prompt that follows another with
# no reply typed starts on the same screen line as that one's "UNIT n? ".
heading="File name missing or blank - please enter file name"

# The unit each prompt asks for, one a line.
prompted_units() {  # prompted_units SCREEN-FILE
    screen_lines "$1" | HEADING=$heading perl -0777 -ne 'print "$1\n" while /\Q$ENV{HEADING}\E\nUNIT (\d+)\?/g'
}

prompts_shown() {  # prompts_shown SCREEN-FILE
    prompted_units "$1" | wc -l
}

# console_run DIRECTORY PROGRAM REPLY...: runs PROGRAM in DIRECTORY at a
# console and types each reply, then Enter, once as many prompts as replies
# typed so far plus one have shown. Leaves the exit status in run_status
# (124 when the program was still running at the end of the waits) and what
# the console showed in DIRECTORY/../screen.
console_run() {
    local directory=$1 program=$2
    shift 2
    local screen=$directory/../screen keys=$directory/../keys
    local command
    # A screen wide enough that no line wraps, so that Wine draws each once.
    command="stty cols 1000 rows 50 && cd $(printf '%q' "$directory") && exec $(printf '%q ' "${emulator[@]}" "$program")"
    mkfifo "$keys"
    : >"$screen"
    SHELL=/bin/bash script -qefc "$command" /dev/null <"$keys" >"$screen" 2>&1 &
    script_pid=$!
    exec 3>"$keys"  # held open: the end of the keys would be typed as one more key
    run_status=
    local typed=0 reply deadline
    for reply in "$@"; do
        deadline=$((SECONDS + prompt_wait))
        while (($(prompts_shown "$screen") <= typed)) && kill -0 "$script_pid" 2>/dev/null &&
            ((SECONDS < deadline)); do
            sleep 0.2
        done
        if (($(prompts_shown "$screen") <= typed)); then
            echo "console_reply_test: no prompt $((typed + 1)) in $prompt_wait s" >&2
            break
        fi
        printf '%s\r' "$reply" >&3
        typed=$((typed + 1))
    done
    deadline=$((SECONDS + end_wait))
    while kill -0 "$script_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.2; done
    if kill -0 "$script_pid" 2>/dev/null; then
        echo "console_reply_test: still running $end_wait s after the Enter of reply $typed" >&2
        kill "$script_pid" 2>/dev/null || true
        wait "$script_pid" 2>/dev/null || true
        run_status=124
    else
        run_status=0
        wait "$script_pid" || run_status=$?
    fi
    script_pid=
    exec 3>&-
    rm -f "$keys"
}

failures=0
fail() {
    echo "console_reply_test: $row: $*" >&2
    failures=$((failures + 1))
}

check_status() {  # check_status EXPECTED
    ((run_status == $1)) || fail "exit status $run_status, not $1"
}

check_prompts() {  # check_prompts UNIT...: the prompts shown, in order
    local expected actual
    expected=$(printf '%s\n' "$@")
    actual=$(prompted_units "$work/$row/screen")
    [[ $actual == "$expected" ]] || fail "prompts for units ${actual//$'\n'/ }, not for $*"
}

check_line() {  # check_line LINE: a whole line that the console shows
    screen_lines "$work/$row/screen" | grep -qxF -- "$1" || fail "the console does not show the line: $1"
}

check_names() {  # check_names NAME...: exactly the files of the row's directory
    local expected actual
    expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
    actual=$(cd "$work/$row/files" && LC_ALL=C ls -A)
    [[ $actual == "$expected" ]] || fail "the files are [${actual//$'\n'/] [}], not [${expected//$'\n'/] [}]"
}

check_bytes() {  # check_bytes FILE EXPECTED-FILE
    cmp -s "$work/$row/files/$1" "$2" || fail "${1:0:20}... does not hold the bytes expected"
}

new_row() {  # new_row NAME: the row's directory, where the program runs
    row=$1
    mkdir -p "$work/$row/files"
}

e40=$(repeat é 40)
e79=$(repeat é 79)
e85=$(repeat é 85)
b79=$(repeat b 79)
b80=$(repeat b 80)
x70=$(repeat x 70)
faces9=$(repeat 😀 9)
faces20=$(repeat 😀 20)

# rowmask's image: a header block of 2880 bytes, then 256 rows of 384
# 16-bit pixels, here all 1. Rows 2 to 256 become their running sums: the
# pixel of column c holds c.
header=$work/header
head -c 2880 /dev/zero | tr '\0' 'H' >"$header"
ones_row=$(repeat '\x01\x00' 384)
sums_row=
for ((column = 1; column <= 384; ++column)); do
    sums_row+=$(printf '\\x%02x\\x%02x' $((column & 255)) $((column >> 8)))
done
image=$work/image.fts
masked=$work/masked.fts
{
    cat "$header"
    for ((k = 0; k < 256; ++k)); do printf "$ones_row"; done
} >"$image"
{
    cat "$header"
    printf "$ones_row"
    for ((k = 1; k < 256; ++k)); do printf "$sums_row"; done
} >"$masked"

# blkswap's input: a header block and one block whose words are swapped.
blocks=$work/blocks.fts
swapped=$work/swapped.fts
head -c 5760 /dev/urandom >"$blocks"
{
    head -c 2880 "$blocks"
    tail -c +2881 "$blocks" | dd conv=swab status=none
} >"$swapped"

# 40 accented letters, 80 bytes of UTF-8, name the image, which is masked.
new_row "40 accented letters"
cp "$image" "$work/$row/files/$e40"
console_run "$work/$row/files" "$rowmask" "$e40"
check_status 0
check_prompts 1
check_line "masque en cours..."
check_line "OK!"
check_names "$e40"
check_bytes "$e40" "$masked"

# The same reply for a file that is not there: it is created under the 40
# letters, and the diagnostic of the first read names them.
new_row "40 accented letters, created"
console_run "$work/$row/files" "$rowmask" "$e40"
check_status 1
check_prompts 1
check_line "run-time error F6501: READ($e40)"
check_line "- end of file encountered"
check_names "$e40"
check_bytes "$e40" /dev/null

# 85 accented letters: the 79 first count, 158 bytes.
new_row "85 accented letters"
console_run "$work/$row/files" "$rowmask" "$e85"
check_status 1
check_prompts 1
check_line "run-time error F6501: READ($e79)"
check_names "$e79"

# 70 letters and 20 faces of 4 bytes (two UTF-16 units each): the request
# of 81 units ends inside the sixth face, and the 79 characters that count
# end with the ninth. Wine's terminal draws each half of a pair as U+FFFD,
# its own echo included, so the name is looked at on the disk only.
new_row "faces past the 79th character"
console_run "$work/$row/files" "$rowmask" "$x70$faces20"
check_status 1
check_prompts 1
check_line "- end of file encountered"
check_names "$x70$faces9"

# 80 letters and CR LF are 82 units: the request of 81 ends between the CR
# and the LF, and the LF must not be left for the next prompt, which would
# take it for an empty reply and ask again. blkswap asks for both units
# twice; the output is named with 40 accented letters.
new_row "a line end split by the request"
cp "$blocks" "$work/$row/files/$b79"
console_run "$work/$row/files" "$blkswap" "$b80" "$e40" "$b80" "$e40"
check_status 0
check_prompts 1 2 1 2
check_line "OK Transformation terminee"
check_names "$b79" "$e40"
check_bytes "$e40" "$swapped"

((failures == 0))
