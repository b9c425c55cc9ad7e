#!/bin/bash
# A real one-node Slurm on this machine runs a tiled lagscan-matrix job
# (examples/slurm/submit: a job array of tiles, then the merge after it),
# and the merged output must be the bytes of one run over all the files.
# local_slurm.sh starts the cluster and stops it whatever happens.
#
#   slurm_test.sh LAGSCAN_MATRIX EXAMPLES_SLURM_DIR
#
# It needs root and Debian's slurm-wlm and munge; without them it is
# skipped (status 77). It runs in a folder of its own, which holds the
# record of its daemons.
set -uo pipefail
matrix=$1
examples=$2
# shellcheck source=local_slurm.sh
source "$(dirname "$0")/local_slurm.sh"
local_slurm_needs
local_slurm_start "$PWD/daemons.pids"

# The data: more files than a side of the fast grid, so that blocks cut its
# tiles, in a few kinds of value.
cd "$work/data" || fail "no data folder"
write_test_set 300 120
"$matrix" pack -o set.npy --files-from list || fail "pack failed"

# Each case: blocks, then the run's options and arguments; extra options of
# submit in the array `submitted`.
submitted=()
check() {
  local name=$1 blocks=$2
  shift 2
  "$matrix" --quiet --format long "$@" > "one-$name.txt" || fail "$name: the single run failed"
  ids=$(LAGSCAN_MATRIX=$matrix timeout 240 "$examples/submit" -w -k "$blocks" -p "parts-$name" -o "merged-$name.txt" \
    "${submitted[@]}" -- "$@") || {
    cat "parts-$name"/*.log 2> /dev/null | tail -n 20
    fail "$name: the Slurm job failed or timed out ($ids)"
  }
  cmp "one-$name.txt" "merged-$name.txt" || fail "$name: the merged output differs from one run's"
  echo "ok: $name, $blocks blocks, jobs $ids, $(wc -l < "one-$name.txt") lines (at $SECONDS s)"
}
check fast-text 3 --fast 11 --files-from list
check exact-top-packed 4 --top 5 7 set.npy
# Sparse parts, merged on 2 CPUs with the groups of the pairs kept.
submitted=(-t 2 -g "$work/data/groups.tsv")
check sparse-groups 4 --min-similarity 0.3 7 set.npy
submitted=()
[ "$(head -n 1 groups.tsv)" = "$(printf 'file\tcluster\tsize\trepresentative')" ] || fail "no groups from the merge"
[ "$(wc -l < groups.tsv)" -eq 301 ] || fail "the groups do not list the 300 files"
scontrol show job -o "$(cut -d ' ' -f 2 <<< "$ids")" | grep -q "NumCPUs=2 " || fail "the merge had not 2 CPUs"

# A tile that fails (a file of block 3 is gone) keeps the merge from
# running: the job ends failed and no output appears.
sed 's/^f250.xy$/gone.xy/' list > list-with-a-gap
if LAGSCAN_MATRIX=$matrix timeout 240 "$examples/submit" -w -k 3 -p parts-gap -o merged-gap.txt -- 5 \
  --files-from list-with-a-gap > /dev/null 2> gap.err; then
  fail "a job with a failed tile succeeded"
fi
grep -q "ended CANCELLED" gap.err || fail "the merge was not cancelled: $(cat gap.err)"
grep -q "Cannot open file gone.xy" parts-gap/tile-3.log || fail "tile 3 does not name the missing file"
[ ! -e merged-gap.txt ] || fail "a failed job left an output"
echo "ok: a failed tile cancels the merge (at $SECONDS s)"
failed=0
echo "PASSED"
