#!/bin/bash
# run.sh: the QEMU check: native-probe in an emulated PC with a Sound Blaster 16 must report what its simulated twin does.
#
# Boots a Linux guest under software emulation with QEMU's sb16 and adlib,
# runs `talvorn-detect -m native-probe --log --format json` in it (real port
# I/O against QEMU's devices), and compares the report with the one the
# bundled twin machine gives on this computer: per call the result, all 16
# records and every driver request with its value must be identical.
# Prints the first difference when they are not. Installs what it needs when
# missing (as root). Exit 0 passed, 1 a difference or a failed guest run,
# 2 set-up failed.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$REPO/build}
STATIC_BUILD=$BUILD/qemu-static   # a static talvorn-detect for the guest, kept like the other builds
KERNEL_CACHE=$BUILD/qemu-kernel   # the guest's kernel image, taken out of Debian's package once
BOOT_TIMEOUT=${QEMU_TIMEOUT:-240} # seconds for one boot, run and power-off under software emulation
JOBS=${JOBS:-$(nproc)}

started=$(date +%s)
say() { echo "test-qemu: $*"; }
fail_setup() { echo "test-qemu: $*" >&2; exit 2; }

# The Makefile names the packages: run this as make test-qemu.
[ -n "${QEMU_PACKAGES:-}" ] && [ -n "${QEMU_KERNEL_PACKAGE:-}" ] \
    || fail_setup "QEMU_PACKAGES and QEMU_KERNEL_PACKAGE unset: run make test-qemu"
read -r -a PACKAGES <<<"$QEMU_PACKAGES"
KERNEL_PACKAGE=$QEMU_KERNEL_PACKAGE

work=$(mktemp -d "${TMPDIR:-/tmp}/talvorn-qemu.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- what the check needs -----------------------------------------------------
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
apt_updated=0
apt_update_once() {
    [ "$apt_updated" = 1 ] && return 0
    apt-get update -qq || fail_setup "apt-get update failed"
    apt_updated=1
}

missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" = 0 ] || fail_setup "missing Debian packages; run as root: apt-get install -y ${missing[*]}"
    say "installing ${missing[*]}"
    apt_update_once
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
        || fail_setup "apt-get install ${missing[*]} failed"
fi
BUSYBOX=/bin/busybox
[ -x "$BUSYBOX" ] || fail_setup "$BUSYBOX missing after installing busybox-static"

# The guest's kernel. An installed linux-image-amd64 is used as it is;
# otherwise only the kernel image is taken out of its package: installing the
# package would run its hooks (an initrd built for this computer, boot-loader
# updates) and fill /lib/modules of a computer that never boots it, while the
# guest needs nothing but the image.
find_kernel() {
    local k
    for k in "$KERNEL_CACHE"/vmlinuz-* /boot/vmlinuz-*; do
        [ -f "$k" ] && { echo "$k"; return 0; }
    done
    return 1
}
if installed "$KERNEL_PACKAGE" && ls /boot/vmlinuz-* >/dev/null 2>&1; then
    KERNEL=$(ls /boot/vmlinuz-* | sort -V | tail -n 1)
elif KERNEL=$(find_kernel) && [[ "$KERNEL" == "$KERNEL_CACHE"/* ]]; then
    :
else
    image=$(apt-cache depends "$KERNEL_PACKAGE" 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}' || true)
    if [ -z "$image" ]; then
        apt_update_once
        image=$(apt-cache depends "$KERNEL_PACKAGE" | awk '/Depends: linux-image-/ {print $2; exit}')
    fi
    [ -n "$image" ] || fail_setup "cannot tell which kernel package $KERNEL_PACKAGE stands for"
    say "taking the kernel image out of $image"
    (cd "$work" && apt-get download -qq "$image" 2>/dev/null) || fail_setup "apt-get download $image failed"
    mkdir -p "$work/kernel" "$KERNEL_CACHE"
    dpkg-deb --fsys-tarfile "$work"/"$image"_*.deb | tar -x -C "$work/kernel" --wildcards './boot/vmlinuz-*'
    cp "$work"/kernel/boot/vmlinuz-* "$KERNEL_CACHE"/
    rm -rf "$work/kernel" "$work"/*.deb
    KERNEL=$(find_kernel)
fi
say "kernel $KERNEL"

# --- a static talvorn-detect ----------------------------------------------------
# Built as the normal build is (-O2, warnings are errors), only linked
# statically; the guest gets a stripped copy.
say "building a static talvorn-detect in $STATIC_BUILD"
cmake -S "$REPO" -B "$STATIC_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORN_WERROR=ON -DTALVORN_TESTS=OFF \
      -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null || fail_setup "cmake configure failed"
cmake --build "$STATIC_BUILD" --target talvorn-detect -j"$JOBS" >/dev/null || fail_setup "build failed"
DETECT=$STATIC_BUILD/tools/talvorn-detect
[ -x "$DETECT" ] || fail_setup "no $DETECT"

g++ -std=c++20 -O1 -o "$work/compare_reports" "$REPO/tests/qemu/compare_reports.cpp" \
    || fail_setup "cannot build the report comparison"

# --- the guest --------------------------------------------------------------------
# An initramfs of busybox, the command and an init that runs the detection
# twice (the JSON report to compare; a traced table for people to read), puts
# both on the second serial port between markers and powers off.
root=$work/root
mkdir -p "$root/bin" "$root/dev" "$root/proc" "$root/tmp"
cp "$BUSYBOX" "$root/bin/busybox"
strip -o "$root/bin/talvorn-detect" "$DETECT" || fail_setup "cannot strip $DETECT"
cat > "$root/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox mount -t devtmpfs dev /dev
/bin/busybox mount -t proc proc /proc
/bin/busybox stty -F /dev/ttyS1 raw -echo
/bin/talvorn-detect -m native-probe --log --format json >/tmp/report.json 2>/tmp/report.err
echo $? >/tmp/report.status
/bin/talvorn-detect -m native-probe --trace >/tmp/trace.txt 2>&1
{
    echo "TALVORN-JSON-BEGIN"; /bin/busybox cat /tmp/report.json; echo "TALVORN-JSON-END"
    echo "TALVORN-STATUS $(/bin/busybox cat /tmp/report.status)"
    echo "TALVORN-STDERR-BEGIN"; /bin/busybox cat /tmp/report.err; echo "TALVORN-STDERR-END"
    echo "TALVORN-TRACE-BEGIN"; /bin/busybox cat /tmp/trace.txt; echo "TALVORN-TRACE-END"
    echo "TALVORN-DONE"
} >/dev/ttyS1
/bin/busybox sync
/bin/busybox poweroff -f
INIT
chmod 755 "$root/init"
(cd "$root" && find . | "$BUSYBOX" cpio -o -H newc -R 0:0 2>/dev/null | gzip -1) > "$work/initramfs.gz"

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
    -append "console=ttyS0 quiet panic=-1" \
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
section() { sed -n "/^TALVORN-$1-BEGIN\$/,/^TALVORN-$1-END\$/p" "$work/guest.txt" | sed '1d;$d'; }
section JSON > "$work/guest.json"
guest_status=$(sed -n 's/^TALVORN-STATUS //p' "$work/guest.txt")
say "guest booted, ran and powered off in ${boot_seconds}s; talvorn-detect exited $guest_status"
if [ -n "$(section STDERR)" ]; then
    echo "--- talvorn-detect in the guest said:"; section STDERR
fi
echo "--- talvorn-detect -m native-probe --trace in the guest:"
section TRACE
# The traced run is the one a user makes by hand: it must show the card too.
if ! section TRACE | grep -q ' DT_SB16 .*0x220'; then
    echo "test-qemu: FAILED: the traced run in the guest did not report a Sound Blaster 16 at 0x220" >&2
    exit 1
fi

# --- the twin, on this computer, with the same binary ---------------------------------
env -u MULTIMEDIAEXCEPTIONHANDLER "$DETECT" -m native-probe-twin --log --format json > "$work/twin.json" \
    || { echo "test-qemu: FAILED: the twin's detection did not exit 0" >&2; exit 1; }

set +e
"$work/compare_reports" "$work/guest.json" "$work/twin.json"
compare_rc=$?
set -e
total=$(( $(date +%s) - started ))
if [ "$compare_rc" = 0 ] && [ "$guest_status" = 0 ]; then
    say "passed in ${total}s"
    exit 0
fi
[ "$guest_status" = 0 ] || echo "test-qemu: talvorn-detect in the guest exited $guest_status" >&2
say "FAILED after ${total}s"
exit 1
