#!/bin/bash
# run.sh: the Bochs check: native-probe in a Bochs PC with and without its Sound Blaster 16 must report what its simulated twins do.
#
# Boots a Linux guest twice under Bochs, once with `sb16: enabled=1` and
# once with `enabled=0`, both at once, runs `talvorn-detect -m native-probe`
# in it with real port I/O against Bochs's devices (one call and three calls
# in a process, each with the trace and a JSON report with its event log),
# and compares each run with the same run on the bundled twin
# (bochs-sb16-twin, bochs-no-sb16-twin) and with the replay of the run's
# recording (--record in the guest) on this computer: the records, every
# event-log entry and the trace byte for byte. Prints the first difference
# when they are not the same. The three-call recording with the SB16 is
# kept as the bundled machine bochs-sb16 (keep_recording in guest.sh). Installs what it needs when missing (as root); the kernel
# image is taken out of Debian's cloud kernel package once and kept.
# Exit 0 passed, 1 a difference or a failed guest run, 2 set-up failed.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$REPO/build}
KERNEL_CACHE=$BUILD/guest-kernel # the guest's kernel image, taken out of Debian's package once (shared with test-qemu)
BOOT_TIMEOUT=${BOCHS_TIMEOUT:-150} # seconds for one boot, run and power-off
JOBS=${JOBS:-$(nproc)}
CHECK=test-bochs

started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/tmp}/talvorn-bochs.XXXXXX")
# Bochs runs in a session of its own inside script's pty, out of reach of
# the timeout's signals: each boot notes Bochs's process id, and whatever
# is still running when the check ends is stopped by that id.
cleanup() {
    local pidfile pid
    for pidfile in "$work"/*/bochs.pid; do
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

. "$REPO/tests/qemu/guest.sh"

# The Makefile names the packages: run this as make test-bochs.
[ -n "${BOCHS_PACKAGES:-}" ] && [ -n "${BOCHS_KERNEL_PACKAGE:-}" ] \
    || fail_setup "BOCHS_PACKAGES and BOCHS_KERNEL_PACKAGE unset: run make test-bochs"
read -r -a PACKAGES <<<"$BOCHS_PACKAGES"
install_missing "${PACKAGES[@]}"
ISOLINUX=/usr/lib/ISOLINUX/isolinux.bin
LDLINUX=/usr/lib/syslinux/modules/bios/ldlinux.c32
for f in "$ISOLINUX" "$LDLINUX" /usr/share/bochs/BIOS-bochs-latest /usr/share/vgabios/vgabios.bin; do
    [ -f "$f" ] || fail_setup "$f missing after installing ${PACKAGES[*]}"
done

# The cloud kernel boots in about a sixth of the generic one's time: it has
# far less to decompress and to initialise.
KERNEL=$(kernel_from_package "$BOCHS_KERNEL_PACKAGE" "$KERNEL_CACHE")
say "kernel $KERNEL"

build_static_detect

# --- the guest: an isolinux CD ---------------------------------------------------------
iso=$work/iso
mkdir -p "$iso/isolinux"
make_initramfs "$iso/initrd.gz"
cp "$KERNEL" "$iso/vmlinuz"
cp "$ISOLINUX" "$LDLINUX" "$iso/isolinux/"
cat > "$iso/isolinux/isolinux.cfg" <<'CFG'
default talvorn
prompt 0
timeout 0
label talvorn
  kernel /vmlinuz
  append initrd=/initrd.gz console=ttyS0 cryptomgr.notests rodata=off panic=-1
CFG
xorriso -as mkisofs -quiet -o "$work/guest.iso" -b isolinux/isolinux.bin -c isolinux/boot.cat \
        -no-emul-boot -boot-load-size 4 -boot-info-table "$iso" 2>/dev/null || fail_setup "xorriso failed"

# boot NAME SB16_ENABLED: boots the CD in $work/NAME; the console goes to
# console.txt (first serial port), the guest's results to serial1.txt.
# Bochs has no display-less mode in Debian's build: the text display runs
# in a private pty (script), never a network display. Bochs starts in its
# debugger; the -rc file continues and quits it. The SB16 is fixed at
# 0x220, IRQ 5, DMA 1; it is enabled only with a DMA timer.
boot() {
    local name=$1 enabled=$2 dir=$work/$1
    mkdir -p "$dir"
    cat > "$dir/bochsrc" <<RC
megs: 256
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
ata0-master: type=cdrom, path=$work/guest.iso, status=inserted
boot: cdrom
display_library: term
com1: enabled=1, mode=file, dev=$dir/console.txt
com2: enabled=1, mode=file, dev=$dir/serial1.txt
sound: driver=dummy
speaker: enabled=0
sb16: enabled=$enabled, midimode=0, wavemode=0, dmatimer=600000
mouse: enabled=0
clock: sync=none
log: $dir/bochs.log
panic: action=fatal
error: action=report
info: action=ignore
debug: action=ignore
RC
    printf 'c\nquit\n' > "$dir/debugger.rc"
    local rc=0
    (cd "$dir" && exec timeout --kill-after=10 "$BOOT_TIMEOUT" \
        script -qec "echo \$\$ > '$dir/bochs.pid'; exec bochs -q -f '$dir/bochsrc' -rc '$dir/debugger.rc'" /dev/null \
        </dev/null >"$dir/term.txt" 2>&1) || rc=$?
    echo "$rc" > "$dir/exit.txt"
}

say "booting the guest under Bochs with and without its SB16 (at most ${BOOT_TIMEOUT}s)"
boot_started=$(date +%s)
boot sb16 1 &
boot no-sb16 0 &
wait
boot_seconds=$(( $(date +%s) - boot_started ))

# Bochs exits 1 even after a clean power-off: what counts is the guest's
# last marker.
failed=0
for name in sb16 no-sb16; do
    dir=$work/$name
    tr -d '\r' < "$dir/serial1.txt" > "$dir/guest.txt" 2>/dev/null || true
    if ! grep -q '^TALVORN-DONE' "$dir/guest.txt"; then
        rc=$(cat "$dir/exit.txt" 2>/dev/null || echo "?")
        if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
            echo "$CHECK: FAILED: the guest ($name) did not finish within ${BOOT_TIMEOUT}s" >&2
        else
            echo "$CHECK: FAILED: the guest ($name) ended (exit $rc) without a report" >&2
        fi
        echo "--- bochs log ($name):" >&2; grep -v '^\s*$' "$dir/bochs.log" 2>/dev/null | tail -n 10 >&2 || true
        echo "--- guest console ($name, last lines):" >&2; tr -d '\r' < "$dir/console.txt" 2>/dev/null | tail -n 20 >&2 || true
        failed=1
    fi
done
[ "$failed" = 0 ] || exit 1
say "both guests booted, ran and powered off in ${boot_seconds}s"

echo "--- talvorn-detect -m native-probe --trace in the guest with the SB16:"
section "$work/sb16/guest.txt" TABLE; echo
# The traced run is the one a user makes by hand: it must show the card too.
if ! section "$work/sb16/guest.txt" TABLE | grep -q ' DT_SB16 .*0x220'; then
    echo "$CHECK: FAILED: the traced run in the guest did not report a Sound Blaster 16 at 0x220" >&2
    exit 1
fi

rc=0
compare_with_twin "$work/sb16/guest.txt" bochs-sb16-twin "with the SB16" || rc=1
compare_replay "$work/sb16/guest.txt" "with the SB16" || rc=1
compare_with_twin "$work/no-sb16/guest.txt" bochs-no-sb16-twin "without the SB16" || rc=1
compare_replay "$work/no-sb16/guest.txt" "without the SB16" || rc=1
if [ "$rc" = 0 ]; then
    version=$(dpkg-query -W -f='${Version}' bochs)
    save_answers "$work/sb16" bochs-sb16 "Bochs $version, sb16" || rc=1
    save_answers "$work/no-sb16" bochs-no-sb16 "Bochs $version, no sb16" || rc=1
    keep_recording "$work/sb16" bochs-sb16 "recorded: what native-probe read in a Bochs ${version%%+*} guest with its sb16, three calls (make test-bochs)" || rc=1
fi

total=$(( $(date +%s) - started ))
if [ "$rc" = 0 ]; then
    say "passed in ${total}s"
    exit 0
fi
say "FAILED after ${total}s"
exit 1
