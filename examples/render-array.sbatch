#!/bin/bash
# A catalogue rendered by a Slurm job array: each task renders its share of
# one list of songs (--shard TASK/COUNT, by the list's order) into one output
# folder, and writes a report of its own. Resubmitting the same command after
# a time limit, a preemption, a failed node or a cancelled task renders only
# what is missing (-n), and removes the temporaries of renders that were
# killed.
#
#   sbatch --array=0-K render-array.sbatch LIST OUTDIR [render options...]
#
# LIST names the songs, one a line (blank lines and # comments skipped),
# relative to the folder sbatch is run from; OUTDIR is made as needed; the
# render options apply to every song (--tree ROOT keeps the songs' folders,
# --seed S makes every video again the same). Use one contiguous range of
# task ids, from any first one. tressil must be on the PATH of the nodes, and
# LIST and OUTDIR on a file system they share.
#
# SIGTERM (a time limit, scancel) stops the task's renders between two frames
# and keeps what is finished; the rest is rendered by the next submission.
#SBATCH --job-name=tressil-catalogue
#SBATCH --output=tressil-%A_%a.log
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: sbatch --array=0-K $0 LIST OUTDIR [render options...]" >&2
  exit 2
fi
list=$1
out=${2%/}
shift 2
if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "$0: run it as a job array: sbatch --array=0-K $0 LIST OUTDIR" >&2
  exit 2
fi
count=${SLURM_ARRAY_TASK_COUNT:-1}
task=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0}))
if [ "$task" -lt 0 ] || [ "$task" -ge "$count" ]; then
  echo "$0: task $SLURM_ARRAY_TASK_ID is outside one range of $count ids; give --array=FIRST-LAST" >&2
  exit 2
fi

mkdir -p "$out/reports"
# exec: the signals Slurm sends reach the batch's own process.
exec tressil render --list "$list" --shard "$task/$count" -n -o "$out/" \
  --report "$out/reports/task-$task-of-$count.json" "$@"
