#!/bin/bash
# The example job array on a one-node Slurm cluster of this test's own (its
# own munge key and socket, its own ports, every state and log file in a
# temporary folder): a small catalogue rendered in four tasks, one task
# cancelled mid-render, the job submitted again; then every good song is
# rendered once, each equal to its render alone, no temporary is left and
# every task's report is complete. The daemons are stopped by their pids.
#
#   render_array_test.sh TRESSIL SBATCH_SCRIPT
# Exits 77 (skipped) only where the daemons cannot be started here.
set -euo pipefail
tressil=$(realpath "$1")
script=$(realpath "$2")
export PATH="$(dirname "$tressil"):/usr/sbin:/sbin:$PATH"

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
for tool in munged slurmctld slurmd sbatch scancel squeue sinfo ffmpeg python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (tools/install-deps.sh installs slurm-wlm and munge)"
done

work=$(mktemp -d)
stop() {
  for pidfile in "$work"/slurmd.pid "$work"/slurmctld.pid "$work"/munge/pid; do
    [ -s "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# munge with a key of its own, private; its socket's folders must be open to all.
chmod 755 "$work"
mkdir -m 700 "$work/key"
mkdir -m 755 "$work/munge"
head -c 1024 /dev/urandom >"$work/key/munge.key"
chmod 400 "$work/key/munge.key"
munged --key-file="$work/key/munge.key" --socket="$work/munge/socket" --pid-file="$work/munge/pid" \
  --log-file="$work/munge/log" --seed-file="$work/key/seed" ||
  skip "munged does not start here: $(cat "$work/munge/log" 2>/dev/null)"

node=$(hostname -s)
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<CONF
ClusterName=tressil-test
SlurmctldHost=$node
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmUser=root
JobAcctGatherType=jobacct_gather/none
KillWait=10
NodeName=$node CPUs=4 State=UNKNOWN
PartitionName=main Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -f "$SLURM_CONF" || skip "slurmctld does not start here: $(tail -3 "$work/slurmctld.log" 2>/dev/null)"
slurmd -f "$SLURM_CONF" || skip "slurmd does not start here: $(tail -3 "$work/slurmd.log" 2>/dev/null)"
for _ in $(seq 100); do
  sinfo -h -o %T 2>/dev/null | grep -qx idle && break
  sleep 0.2
done
sinfo -h -o %T | grep -qx idle || skip "the node does not come up: $(tail -3 "$work/slurmd.log")"

# The catalogue: 2 s songs of several kinds, one of 8 s (the one cancelled),
# two of one name in two folders, one damaged in the middle, one not audio.
cd "$work"
mkdir -p music/A music/B
song() { ffmpeg -v error -y -f lavfi -i "aevalsrc=0.5*sin(2*PI*$2*t)*mod(floor(t*$3)\,2):s=44100:d=${4:-2}" "$1"; }
song music/s00.wav 110 2
song music/long.flac 165 3 8
song music/s02.ogg 220 4
song music/A/Intro.wav 275 5
song music/s04.flac 330 6
song music/B/Intro.wav 385 2
song music/s06.wav 440 3
song music/s07.opus 495 4
song music/damaged.mp3 550 5
# Bytes of noise through the middle of the MP3: it decodes around them.
python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(12000); f.write(bytes(range(256)) * 16)' music/damaged.mp3
echo "these are liner notes, not audio" >music/notes.mp3
song music/s10.wav 605 6
song music/s11.flac 660 2
{
  echo "# the catalogue, in the order the shards split it"
  for f in s00.wav long.flac s02.ogg A/Intro.wav s04.flac B/Intro.wav s06.wav s07.opus damaged.mp3 notes.mp3 \
    s10.wav s11.flac; do
    echo "music/$f"
    [ "$f" = s04.flac ] && echo
  done
} >list.txt
alone_options=(--size 640x360 --preset veryslow --seed 7 --format mkv -q)
options=(--tree music "${alone_options[@]}")
good=(s00 long s02 A/Intro s04 B/Intro s06 s07 damaged s10 s11)

submit() { sbatch --parsable --array=0-3 --cpus-per-task=1 -o "$work/task-%a.log" "$@" "$script" list.txt out "${options[@]}"; }

job=$(submit)
# Task 1 has the long song: cancel it while it renders.
for _ in $(seq 600); do
  compgen -G "out/.long.mkv.tmp-*" >/dev/null && break
  sleep 0.05
done
compgen -G "out/.long.mkv.tmp-*" >/dev/null || fail "the long song never started: $(cat task-1.log 2>/dev/null)"
scancel "${job}_1"
for _ in $(seq 600); do
  [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
  sleep 0.1
done
[ -z "$(squeue -h -j "$job")" ] || fail "the job array does not end"
[ ! -e out/long.mkv ] || fail "the cancelled task finished its song"
compgen -G "out/.*.tmp-*" >/dev/null && fail "a temporary is left after the cancel: $(ls -a out)"
grep -q '"status":"not started"' out/reports/task-1-of-4.json ||
  fail "the cancelled task's report does not say what it did not render: $(cat out/reports/task-1-of-4.json)"
mkdir first
cp out/reports/*.json first/

# Submitted again, the same way: only what is missing is rendered.
submit --wait >/dev/null || true
compgen -G "out/.*.tmp-*" >/dev/null && fail "a temporary is left: $(ls -a out)"
compgen -G "out/*/.*.tmp-*" >/dev/null && fail "a temporary is left: $(ls -a out/*)"
[ ! -e out/notes.mkv ] || fail "the file that is not audio gave a video"

for name in "${good[@]}"; do
  [ -f "out/$name.mkv" ] || fail "out/$name.mkv is missing: $(cat task-*.log)"
  input=$(grep -E "^music/$name\.[a-z0-9]+$" list.txt)
  rendered=$(cat first/*.json out/reports/*.json | grep -c "\"input\":\"$input\".*\"status\":\"rendered\"" || true)
  [ "$rendered" -eq 1 ] || fail "$input was rendered $rendered times"
done &
checks=$!
# Each song as its own render, at once.
mkdir alone
for name in "${good[@]}"; do
  input=$(grep -E "^music/$name\.[a-z0-9]+$" list.txt)
  "$tressil" render "$input" "${alone_options[@]}" -o "alone/${name//\//-}.mkv" 2>/dev/null &
done
wait_all_ok=0
wait "$checks" || wait_all_ok=1
wait || true
[ "$wait_all_ok" -eq 0 ] || exit 1
for name in "${good[@]}"; do
  a=$(ffmpeg -v error -i "out/$name.mkv" -map 0:v -f framemd5 - | grep -v '^#')
  b=$(ffmpeg -v error -i "alone/${name//\//-}.mkv" -map 0:v -f framemd5 - | grep -v '^#')
  [ -n "$a" ] && [ "$a" = "$b" ] || fail "out/$name.mkv differs from the render of the song alone"
done

# Every task's last report is whole: one line a song of its share, then the summary.
for task in 0 1 2 3; do
  report=out/reports/task-$task-of-4.json
  [ "$(grep -c '"index"' "$report")" -eq 3 ] || fail "$report lacks songs: $(cat "$report")"
  tail -1 "$report" | grep -q '"summary":{"songs":3,"of":12,.*"not_started":0' || fail "$report: $(tail -1 "$report")"
done
grep -q '"input":"music/notes.mp3".*"status":"failed".*"error":"' out/reports/*.json || fail "notes.mp3 is not reported failed"
grep -q '"input":"music/damaged.mp3".*"damage":"' first/*.json out/reports/*.json || fail "the damage is not reported"
echo "the job array rendered every good song once"
