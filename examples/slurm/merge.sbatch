#!/bin/bash
# The merge after a tiled run's job array (sbatch --dependency=afterok:ARRAY):
# joins PARTS/part-* into OUTPUT, the bytes one lagscan-matrix run over all
# the files writes. It refuses a missing, doubled or foreign part, and
# writes OUTPUT whole or not at all.
#
#   sbatch --dependency=afterok:ARRAY merge.sbatch PARTS OUTPUT [merge options]
#
# The merge writes on the CPUs it was given (sbatch --cpus-per-task), one
# block row each.
#SBATCH --job-name=lagscan-merge
set -euo pipefail
parts=$1
output=$2
shift 2
# The list goes through standard input: a run of many blocks has more parts
# than a command line holds. Parts are part-T, digits after the dash: a
# task killed while writing (by the OOM killer, or a file size limit)
# leaves part-T.<8 hex digits>.tmp, which is not a part.
find "$parts" -maxdepth 1 -name 'part-*' ! -name 'part-*[!0-9]*' -print |
  "${LAGSCAN_MATRIX:-lagscan-matrix}" merge --threads "${SLURM_CPUS_PER_TASK:-1}" --files-from - -o "$output" "$@"
