# Sourced by scripts/test-alsa: choosing the virtual machine's accelerator,
# and booting it under a watch for a guest that never prints.
#
# /dev/kvm can exist and be writable while KVM runs no guest at all (seen on
# nested virtual machines: qemu starts, the guest never executes, and the
# serial console stays empty until a timeout ends it). So KVM is used only
# after a short probe boot under it printed the kernel's first line; any
# other answer means TCG, software emulation, which always runs.
#
# VELOTRAK_QEMU (default qemu-system-x86_64), VELOTRAK_KVM_DEVICE (default
# /dev/kvm) and VELOTRAK_KVM_PROBE_SECONDS (default 10) can be changed, which
# the tests of this file do with a fake qemu.

VELOTRAK_QEMU=${VELOTRAK_QEMU:-qemu-system-x86_64}

# Exit status of velotrak_vm_run_watched for a guest stopped as silent.
VELOTRAK_VM_SILENT=254

# velotrak_vm_wait_output SECONDS LOG PID [PATTERN]
# Waits until LOG has something in it, or a line that matches the extended
# regular expression PATTERN (0); PID has ended without that (2); or
# SECONDS have passed without it (1).
velotrak_vm_wait_output() {
  local limit=$1 log=$2 pid=$3 pattern=${4:-} tenths=0
  while :; do
    velotrak_vm_printed "$log" "$pattern" && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      velotrak_vm_printed "$log" "$pattern" && return 0
      return 2
    fi
    [ "$tenths" -ge $((limit * 10)) ] && return 1
    sleep 0.1
    tenths=$((tenths + 1))
  done
}

velotrak_vm_printed() {
  if [ -z "$2" ]; then
    [ -s "$1" ]
  else
    grep -a -q -E "$2" "$1"
  fi
}

# velotrak_vm_stop PID: ends a process (TERM, then KILL) and reaps it.
velotrak_vm_stop() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || true
  for i in 1 2 3 4 5 6 7 8 9 10; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# velotrak_vm_probe_kvm KERNEL
# Boots KERNEL under KVM with no root file system, only to see whether it
# runs: 0 when the kernel's first line ("Linux version ...", printed as soon
# as the kernel runs) reached the serial console within
# VELOTRAK_KVM_PROBE_SECONDS, 1 otherwise. The probe is stopped either way.
# The boot loader's own line ("Probing EDD") does not count: it comes from
# code that runs before the kernel, and has been seen where the kernel then
# never ran.
velotrak_vm_probe_kvm() {
  local kernel=$1 log pid status
  log=$(mktemp)
  "$VELOTRAK_QEMU" -nodefaults -no-user-config -display none -no-reboot \
    -accel kvm -cpu max -smp 1 -m 256 -kernel "$kernel" \
    -append "console=ttyS0 earlyprintk=serial,ttyS0,115200 panic=-1" \
    -serial stdio < /dev/null > "$log" 2>/dev/null &
  pid=$!
  status=0
  velotrak_vm_wait_output "${VELOTRAK_KVM_PROBE_SECONDS:-10}" "$log" "$pid" "Linux version" || status=1
  velotrak_vm_stop "$pid"
  rm -f "$log"
  return "$status"
}

# velotrak_vm_choose_accel KERNEL
# Prints "kvm" or "tcg" on standard output, and why on standard error.
velotrak_vm_choose_accel() {
  local kernel=$1 device=${VELOTRAK_KVM_DEVICE:-/dev/kvm}
  if [ ! -w "$device" ]; then
    echo "scripts/test-alsa: $device cannot be used; the guest runs under TCG (software emulation)" >&2
    echo tcg
  elif velotrak_vm_probe_kvm "$kernel"; then
    echo "scripts/test-alsa: a probe boot ran under KVM; the guest runs under KVM" >&2
    echo kvm
  else
    echo "scripts/test-alsa: $device is there, but a probe boot under KVM did not reach the kernel in ${VELOTRAK_KVM_PROBE_SECONDS:-10} s; the guest runs under TCG (software emulation)" >&2
    echo tcg
  fi
}

# velotrak_vm_run_watched SECONDS LOG COMMAND...
# Runs COMMAND (the virtual machine) with its standard output, the guest's
# serial console, written to LOG and passed on to ours as it comes. A guest
# that has printed nothing after SECONDS is stopped: the status is then
# VELOTRAK_VM_SILENT, otherwise COMMAND's own.
velotrak_vm_run_watched() {
  local silence=$1 log=$2 pid follower status waited
  shift 2
  : > "$log"
  "$@" > "$log" &
  pid=$!
  tail -n +1 -f --pid="$pid" "$log" &
  follower=$!
  waited=0
  velotrak_vm_wait_output "$silence" "$log" "$pid" || waited=$?
  if [ "$waited" = 1 ]; then
    velotrak_vm_stop "$pid"
    wait "$follower" 2>/dev/null || true
    return "$VELOTRAK_VM_SILENT"
  fi
  status=0
  wait "$pid" || status=$?
  wait "$follower" 2>/dev/null || true
  return "$status"
}
