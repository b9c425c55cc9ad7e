#!/bin/bash
# The two Slurm tests at once, each in a folder of its own, as `ctest -j`
# may run them: each cluster's start must leave the other's daemons alone
# (it stops only those its own record names), and each job must still merge
# to one run's bytes.
#
#   slurm_two_at_once.sh LAGSCAN_MATRIX EXAMPLES_SLURM_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rm -rf first second
mkdir -p first second
(cd first && exec bash "$here/slurm_test.sh" "$@" > log 2>&1) &
first=$!
(cd second && exec bash "$here/slurm_resume_test.sh" "$@" > log 2>&1) &
second=$!
wait "$first"
first_status=$?
wait "$second"
second_status=$?
if [ "$first_status" -eq 77 ] || [ "$second_status" -eq 77 ]; then
  head -n 1 first/log second/log
  exit 77
fi
if [ "$first_status" -ne 0 ] || [ "$second_status" -ne 0 ]; then
  echo "FAILED: slurm_test.sh ended with $first_status, slurm_resume_test.sh with $second_status"
  tail -n 40 first/log second/log
  exit 1
fi
echo "both jobs merged to one run's bytes while the other cluster ran"
