#!/bin/bash
# A tiled job on a real one-node Slurm whose MaxArraySize is below its
# number of tiles, with a task killed while it runs and a part damaged
# afterwards: examples/slurm/submit -r then computes only those two tiles,
# and the merged output is the bytes of one run. On the way: the tiles go
# in several arrays under the limit, --cpus-per-task and --mem reach the
# tasks, and -w tells how many tiles have their part.
#
#   slurm_resume_test.sh LAGSCAN_MATRIX EXAMPLES_SLURM_DIR
#
# Skipped (status 77) without root, slurm-wlm and munge. It runs in a
# folder of its own, which holds the record of its daemons, so it may run
# beside the other Slurm test.
set -uo pipefail
matrix=$1
examples=$2
# shellcheck source=local_slurm.sh
source "$(dirname "$0")/local_slurm.sh"
local_slurm_needs
local_slurm_start "$PWD/daemons.pids" MaxArraySize=4

cd "$work/data" || fail "no data folder"
write_test_set 120 80
"$matrix" pack -o set.npy --files-from list || fail "pack failed"
"$matrix" --quiet --format long 7 set.npy > one.txt || fail "the single run failed"

# Tile 5 of the first submission hangs until it is killed; every other run
# is the program's own.
cat > stalling-matrix << SH
#!/bin/bash
if [[ " \$* " == *" --tile 5/4 "* ]] && [ ! -e "$work/data/stalled" ]; then
  touch "$work/data/stalled"
  exec sleep 300
fi
exec "$matrix" "\$@"
SH
chmod +x stalling-matrix
export LAGSCAN_MATRIX=$work/data/stalling-matrix

# 10 tiles under MaxArraySize=4: arrays of tiles 1-4, 5-8 and 9-10.
read -r -a ids < <(timeout 60 "$examples/submit" -k 4 -c 2 -m 100M -p parts -o merged.txt -- 7 set.npy) ||
  fail "submit failed"
[ ${#ids[@]} -eq 4 ] || fail "not three arrays and the merge: ${ids[*]}"
for array in "${ids[@]:0:3}"; do
  job=$(scontrol show job -o "$array" | head -n 1)
  [[ $job == *"CPUs/Task=2 "* ]] || fail "the array $array is not of 2 CPUs a task: $job"
  [[ $job == *"MinMemoryNode=100M "* ]] || fail "the array $array is not of 100M a task: $job"
done
for _ in $(seq 120); do [ -e stalled ] && break; sleep 0.5; done
[ -e stalled ] || fail "tile 5 did not start"
scancel "${ids[1]}_0" || fail "cannot cancel tile 5 (${ids[1]}_0)"
merge_state() { scontrol show job -o "${ids[3]}" | grep -o 'JobState=[A-Z_]*'; }
for _ in $(seq 240); do
  case $(merge_state) in *PENDING | *RUNNING) sleep 0.5 ;; *) break ;; esac
done
[ "$(merge_state)" = JobState=CANCELLED ] || fail "the merge was not cancelled: $(merge_state)"
# The other tiles run on; -r is for a run whose jobs have ended.
for _ in $(seq 240); do
  [ -z "$(squeue -h -o %i)" ] && break
  sleep 0.5
done
[ -z "$(squeue -h -o %i)" ] || fail "jobs still queued: $(squeue -h)"
[ ! -e merged.txt ] || fail "a job with a killed task left an output"
# Tile 5's part is missing; tile 2's is now damaged (cut short).
[ ! -e parts/part-5 ] || fail "the killed tile left a part"
truncate -s -8 parts/part-2 || fail "no part of tile 2"

timeout 120 "$examples/submit" -r -w -k 4 -p parts -o merged.txt -- 7 set.npy > resumed.ids 2> resumed.err || {
  cat resumed.err parts/merge.log 2> /dev/null
  fail "the resumed job failed"
}
grep -qx ".*: 2 of 10 tiles to compute" resumed.err || fail "not 2 tiles resumed: $(cat resumed.err)"
grep -q "part-2: .*cut short" resumed.err || fail "the damaged part is not named: $(cat resumed.err)"
grep -qx ".*: 10 of 10 tiles have their part" resumed.err || fail "no progress to 10 of 10: $(cat resumed.err)"
# Tiles 2 and 5 lie in the first two arrays' ranges: two arrays and the merge.
[ "$(wc -w < resumed.ids)" -eq 3 ] || fail "not two arrays and the merge: $(cat resumed.ids)"
cmp one.txt merged.txt || fail "the resumed job's output differs from one run's"
echo "ok: a killed task and a damaged part resumed, $(wc -l < one.txt) lines (at $SECONDS s)"
failed=0
echo "PASSED"
