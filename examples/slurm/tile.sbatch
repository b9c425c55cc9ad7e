#!/bin/bash
# One tile of a tiled lagscan-matrix run, as a task of a Slurm job array:
# the task of array index I computes tile OFFSET + I of K and writes
# PARTS/part-T, its messages going to PARTS/tile-T.log. Submitted by
# examples/slurm/submit (see docs/cluster.md), or by hand:
#
#   sbatch --array=0-$((K * (K + 1) / 2 - 1)) tile.sbatch 1 K PARTS [options] S FILE...
#
# The tile is the index plus an offset because a cluster caps array indices
# (MaxArraySize, 1,001 by default): a plan of more tiles goes in several
# arrays, each with indices from 0 and its own offset. The task reads only
# the files of its two blocks (a packed set, SET.npy, is read only at its
# rows), on the CPUs it was given (sbatch --cpus-per-task). LAGSCAN_MATRIX
# names the program when it is not on PATH.
#SBATCH --job-name=lagscan-tile
set -euo pipefail
offset=$1
blocks=$2
parts=$3
shift 3
tile=$((offset + SLURM_ARRAY_TASK_ID))
exec > "$parts/tile-$tile.log" 2>&1
exec "${LAGSCAN_MATRIX:-lagscan-matrix}" --quiet --threads "${SLURM_CPUS_PER_TASK:-1}" \
  --tile "$tile/$blocks" -o "$parts/part-$tile" "$@"
