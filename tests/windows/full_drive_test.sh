#!/usr/bin/env bash
# blkswap.exe under Wine writing its output to a drive that fills up. The
# output's window is handed on at the close of its unit, the drive takes what
# it has room for and refuses the rest: the run ends with the diagnostic of
# that write once, the end routine then closes the input and writes the
# pending line end once, the status is 1, and the output holds a prefix of
# the converted bytes. A file-size limit would end Wine itself, so the full
# drive is a small tmpfs mounted for the test: without the right to mount,
# the test is skipped (status 77).
#
#     full_drive_test.sh BLKSWAP.EXE EMULATOR...
set -euo pipefail
program=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/full-drive-XXXXXX")
cleanup() {
    umount "$work/drive" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/drive"
if ! mount -t tmpfs -o size=128k tmpfs "$work/drive" 2>/dev/null; then
    echo "full_drive_test: no small drive can be mounted here (not root?): skipped"
    exit 77
fi

block=2880
blocks=100  # 288,000 bytes: one window, more than the drive holds
head -c $((blocks * block)) /dev/urandom >"$work/in.fts"
{
    head -c $block "$work/in.fts"
    tail -c +$((block + 1)) "$work/in.fts" | dd conv=swab status=none
} >"$work/expected.fts"

status=0
(cd "$work/drive" && "$@" "$program" ../in.fts out.fts >"$work/stdout" 2>"$work/stderr") || status=$?

failures=0
expect() {  # expect WHAT ACTUAL-FILE EXPECTED-TEXT
    if ! cmp -s "$2" <(printf '%s' "$3"); then
        echo "full_drive_test: $1 differs; got:" >&2
        od -c "$2" | head -n 20 >&2
        failures=$((failures + 1))
    fi
}
crlf=$'\r\n'
expect "standard output" "$work/stdout" \
    "transformation $(printf '%-12s' ../in.fts)-> $(printf '%-12s' out.fts) en cours...$crlf"
expect "standard error" "$work/stderr" \
    "${crlf}run-time error F6422: WRITE(out.fts)$crlf- no space left on device$crlf"
if ((status != 1)); then
    echo "full_drive_test: exit status $status, not 1" >&2
    failures=$((failures + 1))
fi
size=$(stat -c %s "$work/drive/out.fts")
if ((size >= blocks * block)) || ! cmp -s -n "$size" "$work/drive/out.fts" "$work/expected.fts"; then
    echo "full_drive_test: the output ($size bytes) is not a cut prefix of the converted file" >&2
    failures=$((failures + 1))
fi
((failures == 0))
