#!/usr/bin/env bash
# scripts/vm-accel.sh against fake qemus: which accelerator the ALSA suite's
# virtual machine gets, and a guest that never prints.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/vm-accel.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() { # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}

# fake NAME BODY: a qemu that notes its arguments and pid, then runs BODY.
fake() {
  cat > "$work/$1" <<FAKE
#!/usr/bin/env bash
echo "\$*" >> "$work/$1.args"
echo \$\$ >> "$work/$1.pids"
$2
FAKE
  chmod +x "$work/$1"
}
fake silent 'exec sleep 60'
fake boots 'echo "Probing EDD (edd=off to disable)... ok"; echo "[    0.000000] Linux version 6.1.0-fake"; exec sleep 60'
fake loader-only 'echo "Probing EDD (edd=off to disable)... ok"; exec sleep 60'
fake kvm-dead 'case "$*" in *kvm*) exec sleep 60 ;; esac; echo "[    0.000000] Linux version 6.1.0-fake"; exit 3'
fake quits 'echo "guest: done"; exit 5'

touch "$work/kvm"
none_left() { # no fake process of this name is still running
  local pid
  for pid in $(cat "$work/$1.pids" 2>/dev/null); do
    kill -0 "$pid" 2>/dev/null && return 1
  done
  return 0
}

# choose NAME [DEVICE]: the accelerator chosen with fake NAME as qemu.
choose() {
  VELOTRAK_QEMU="$work/$1" VELOTRAK_KVM_DEVICE=${2:-$work/kvm} VELOTRAK_KVM_PROBE_SECONDS=2 \
    velotrak_vm_choose_accel /boot/vmlinuz-fake 2> "$work/$1.why"
}

# KVM that boots the kernel is used.
check "a KVM probe that reaches the kernel chooses KVM" [ "$(choose boots)" = kvm ]
check "the probe boots under KVM" grep -q -- "-accel kvm" "$work/boots.args"
check "the probe is stopped once it answered" none_left boots

# KVM that prints nothing, or only the boot loader's line, gives TCG in
# about the probe's time, and leaves no probe running.
for name in silent loader-only; do
  t0=$(date +%s)
  check "$name: a KVM probe that never reaches the kernel chooses TCG" [ "$(choose $name)" = tcg ]
  check "$name: the fallback takes about the probe's time" [ $(( $(date +%s) - t0 )) -le 5 ]
  check "$name: the probe is stopped" none_left $name
  check "$name: the reason is given" grep -q "did not reach the kernel in 2 s" "$work/$name.why"
done

# No usable /dev/kvm: TCG at once, no probe.
check "no /dev/kvm chooses TCG" [ "$(choose boots-not-run "$work/no-such-kvm")" = tcg ]
check "no /dev/kvm runs no probe" [ ! -e "$work/boots-not-run.args" ]

# A machine whose KVM runs no guest and whose TCG does: the probe falls back.
check "a dead KVM with a working TCG chooses TCG" [ "$(choose kvm-dead)" = tcg ]

# The watched boot: a guest that prints nothing is stopped after the
# silence limit with its own status; one that prints runs to its end and its
# console reaches our output and the log.
t0=$(date +%s)
VELOTRAK_QEMU=unused velotrak_vm_run_watched 2 "$work/silent.log" "$work/silent" > "$work/silent.out"
status=$?
check "a silent guest is stopped as silent" [ "$status" = "$VELOTRAK_VM_SILENT" ]
check "a silent guest is stopped after the silence limit" [ $(( $(date +%s) - t0 )) -le 5 ]
check "a silent guest leaves no process" none_left silent

velotrak_vm_run_watched 2 "$work/quits.log" "$work/quits" > "$work/quits.out"
status=$?
check "a guest that prints keeps its own status" [ "$status" = 5 ]
check "its console reaches the log" grep -q "guest: done" "$work/quits.log"
check "its console reaches the output" grep -q "guest: done" "$work/quits.out"

# A guest that prints, then stays quiet past the limit, is not stopped.
fake slow 'echo "init: up"; sleep 3; echo "guest: done"; exit 0'
velotrak_vm_run_watched 1 "$work/slow.log" "$work/slow" > /dev/null
check "a guest quiet after its first line runs to its end" [ $? = 0 ]

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
