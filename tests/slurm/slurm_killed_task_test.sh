#!/bin/bash
# A task killed while it writes its part (kill -9 by the OOM killer, or a
# file size limit) leaves part-T.<8 hex digits>.tmp beside the parts. On a
# real one-node Slurm, with a parts folder named with a blank and a
# trailing slash: submit -r computes again only the tile whose part is
# missing (not every tile: the trailing slash once made each path differ
# from find's), -w counts only finished parts (never more than the tiles),
# and the merge takes no leftover for a part: the output is one run's bytes.
#
#   slurm_killed_task_test.sh LAGSCAN_MATRIX EXAMPLES_SLURM_DIR
#
# Skipped (status 77) without root, slurm-wlm and munge.
set -uo pipefail
matrix=$1
examples=$2
# shellcheck source=local_slurm.sh
source "$(dirname "$0")/local_slurm.sh"
local_slurm_needs
local_slurm_start "$PWD/daemons.pids"

cd "$work/data" || fail "no data folder"
write_test_set 60 50
"$matrix" pack -o set.npy --files-from list || fail "pack failed"
"$matrix" --quiet --format long 7 set.npy > one.txt || fail "the single run failed"
export LAGSCAN_MATRIX=$matrix
parts="odd dir/parts/"

timeout 120 "$examples/submit" -w -k 3 -p "$parts" -o merged.txt -- 7 set.npy > first.ids 2> first.err || {
  cat first.err "$parts"/*.log 2> /dev/null | tail -n 20
  fail "the first job failed"
}
cmp one.txt merged.txt || fail "the first job's output differs from one run's"
rm merged.txt

# Tile 4 killed while writing: its part is a cut-short temporary file.
# Tile 2 killed once before it ran again: its leftover beside its part.
head -c 1024 "$parts/part-4" > "$parts/part-4.34f69153.tmp" || fail "no part of tile 4"
rm "$parts/part-4"
head -c 1024 "$parts/part-2" > "$parts/part-2.2f52eb6e.tmp" || fail "no part of tile 2"

timeout 120 "$examples/submit" -r -w -k 3 -p "$parts" -o merged.txt -- 7 set.npy > resumed.ids 2> resumed.err || {
  cat resumed.err "$parts/merge.log" 2> /dev/null
  fail "the resumed job failed"
}
grep -qx ".*: 1 of 6 tiles to compute" resumed.err || fail "not 1 tile resumed: $(cat resumed.err)"
[ "$(wc -w < resumed.ids)" -eq 2 ] || fail "not one array and the merge: $(cat resumed.ids)"
# Every count -w printed is of finished parts: at most 6, the last 6.
counts=$(sed -n 's/.*: \([0-9]*\) of 6 tiles have their part$/\1/p' resumed.err)
[ -n "$counts" ] || fail "-w printed no count: $(cat resumed.err)"
for count in $counts; do
  [ "$count" -le 6 ] || fail "-w counted a leftover as a part: $(cat resumed.err)"
done
[ "$(tail -n 1 <<< "$counts")" -eq 6 ] || fail "-w did not reach 6 of 6: $(cat resumed.err)"
cmp one.txt merged.txt || fail "the resumed job's output differs from one run's"
[ -e "$parts/part-4.34f69153.tmp" ] || fail "the leftover was not there for the merge to skip"
echo "ok: a killed task's leftovers skipped, $(wc -l < one.txt) lines (at $SECONDS s)"
failed=0
echo "PASSED"
