#!/bin/bash
# run.sh: the QEMU check: native-probe in an emulated PC with a Sound Blaster 16 must report what its simulated twin does.
#
# Boots a Linux guest under software emulation with QEMU's sb16 and adlib,
# runs `talvorn-detect -m native-probe` in it with real port I/O against
# QEMU's devices (one call and three calls in a process, each with the
# trace, a JSON report with its event log and a recording), and compares
# each run with the same run on the bundled twin, native-probe-twin, and
# with the replay of its recording on this computer: the records, every
# event-log entry and the trace byte for byte. The same recorded runs on
# `native` (the guest's ports and its /sys/bus/pnp devices) are replayed and
# compared too. Prints the first difference when they are not the same.
# The three-call recording is kept as the bundled machine qemu-sb16
# (keep_recording in guest.sh). Installs what it needs when missing (as
# root). Exit 0 passed, 1 a difference or a failed guest run, 2 set-up
# failed.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$REPO/build}
KERNEL_CACHE=$BUILD/guest-kernel  # the guest's kernel image, taken out of Debian's package once (shared with test-bochs)
BOOT_TIMEOUT=${QEMU_TIMEOUT:-240} # seconds for one boot, run and power-off under software emulation
JOBS=${JOBS:-$(nproc)}
CHECK=test-qemu

started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/tmp}/talvorn-qemu.XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$REPO/tests/qemu/guest.sh"

# The Makefile names the packages: run this as make test-qemu.
[ -n "${QEMU_PACKAGES:-}" ] && [ -n "${QEMU_KERNEL_PACKAGE:-}" ] \
    || fail_setup "QEMU_PACKAGES and QEMU_KERNEL_PACKAGE unset: run make test-qemu"
read -r -a PACKAGES <<<"$QEMU_PACKAGES"
install_missing "${PACKAGES[@]}"

# The guest's kernel: an installed $QEMU_KERNEL_PACKAGE is used as it is;
# otherwise only the kernel image is taken out of its package.
if installed "$QEMU_KERNEL_PACKAGE" && ls /boot/vmlinuz-* >/dev/null 2>&1; then
    KERNEL=$(ls /boot/vmlinuz-* | sort -V | tail -n 1)
else
    KERNEL=$(kernel_from_package "$QEMU_KERNEL_PACKAGE" "$KERNEL_CACHE")
fi
say "kernel $KERNEL"

build_static_detect
GUEST_NATIVE_RESOURCES=1 # the guest's ACPI devices under /sys/bus/pnp: native is recorded and replayed too
make_initramfs "$work/initramfs.gz"

# The adlib keeps its default base 0x220: QEMU maps its OPL ports at the base,
# at base+8 and always at 0x388, and a base of 0x388 would map that range
# twice (QEMU refuses). At 0x220 it takes 0x220-0x223 and 0x228-0x229, which
# the sb16's DSP (base+4 to base+0xF) leaves free, as on a real SB16.
say "booting the guest (software emulation, at most ${BOOT_TIMEOUT}s)"
boot_started=$(date +%s)
set +e
timeout --kill-after=10 "$BOOT_TIMEOUT" qemu-system-x86_64 \
    -M pc -accel tcg -m 256 -nodefaults -display none -no-reboot \
    -kernel "$KERNEL" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 quiet cryptomgr.notests rodata=off panic=-1" \
    -serial "file:$work/console.txt" -serial "file:$work/serial1.txt" \
    -audiodev none,id=snd -device sb16,audiodev=snd -device adlib,audiodev=snd \
    </dev/null >"$work/qemu.txt" 2>&1
qemu_rc=$?
set -e
boot_seconds=$(( $(date +%s) - boot_started ))
tr -d '\r' < "$work/serial1.txt" > "$work/guest.txt" 2>/dev/null || true

if ! grep -q '^TALVORN-DONE' "$work/guest.txt"; then
    if [ "$qemu_rc" = 124 ] || [ "$qemu_rc" = 137 ]; then
        echo "test-qemu: FAILED: the guest did not finish within ${BOOT_TIMEOUT}s" >&2
    else
        echo "test-qemu: FAILED: the guest ended (qemu exit $qemu_rc) without a report" >&2
    fi
    echo "--- qemu:" >&2; tail -n 20 "$work/qemu.txt" >&2 || true
    echo "--- guest console (last lines):" >&2; tr -d '\r' < "$work/console.txt" | tail -n 30 >&2 || true
    exit 1
fi
say "guest booted, ran and powered off in ${boot_seconds}s"
echo "--- talvorn-detect -m native-probe --trace in the guest:"
section "$work/guest.txt" TABLE; echo
# The traced run is the one a user makes by hand: it must show the card too.
if ! section "$work/guest.txt" TABLE | grep -q ' DT_SB16 .*0x220'; then
    echo "test-qemu: FAILED: the traced run in the guest did not report a Sound Blaster 16 at 0x220" >&2
    exit 1
fi

rc=0
compare_with_twin "$work/guest.txt" native-probe-twin "QEMU's sb16 and adlib" || rc=1
compare_replay "$work/guest.txt" "QEMU's sb16 and adlib" || rc=1
pnp=$(sed -n 's/^TALVORN-PNP-DEVICES //p' "$work/guest.txt")
if [ "$pnp" = none ] || [ -z "$pnp" ]; then
    say "the guest has no /sys/bus/pnp: native resources not recorded"
else
    say "native in the guest: its real ports and the $pnp Plug and Play devices of its /sys/bus/pnp"
    compare_replay "$work/guest.txt" "native in the guest" native- || rc=1
fi
if [ "$rc" = 0 ]; then
    qemu_version=$(dpkg-query -W -f='${Version}' qemu-system-x86 | sed 's/^[0-9]*://')
    save_answers "$work" qemu-sb16 "QEMU $qemu_version, sb16 and adlib" || rc=1
    keep_recording "$work" qemu-sb16 "recorded: what native-probe read in a QEMU ${qemu_version%%+*} guest with an sb16 and an adlib, three calls (make test-qemu)" || rc=1
fi

total=$(( $(date +%s) - started ))
if [ "$rc" = 0 ]; then
    say "passed in ${total}s"
    exit 0
fi
say "FAILED after ${total}s"
exit 1
