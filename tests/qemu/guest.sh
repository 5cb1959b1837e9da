# guest.sh: what the emulator checks share: packages, the guest's kernel, a static talvorn-detect, the guest's init, the comparison with a twin.
#
# Sourced by tests/qemu/run.sh and tests/bochs/run.sh after they set
# REPO, BUILD, JOBS, CHECK (the name in messages, e.g. test-bochs) and work
# (their temporary folder, removed on exit). Nothing here runs on its own.

say() { echo "$CHECK: $*"; }
fail_setup() { echo "$CHECK: $*" >&2; exit 2; }

# --- packages -------------------------------------------------------------------
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
apt_updated=0
apt_update_once() {
    [ "$apt_updated" = 1 ] && return 0
    apt-get update -qq || fail_setup "apt-get update failed"
    apt_updated=1
}

# install_missing PACKAGE...: installs those not installed (as root), or
# says what to run.
install_missing() {
    local p missing=()
    for p in "$@"; do installed "$p" || missing+=("$p"); done
    [ ${#missing[@]} -eq 0 ] && return 0
    [ "$(id -u)" = 0 ] || fail_setup "missing Debian packages; run as root: apt-get install -y ${missing[*]}"
    say "installing ${missing[*]}"
    apt_update_once
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
        || fail_setup "apt-get install ${missing[*]} failed"
}

# --- the guest's kernel ---------------------------------------------------------------
# kernel_from_package PACKAGE CACHE: prints the path of a kernel image taken
# out of the package that PACKAGE (a meta-package such as
# linux-image-cloud-amd64) stands for, kept in CACHE. Only the image is
# taken (apt-get download, dpkg-deb): installing the package would run its
# hooks (an initrd built for this computer, boot-loader updates) and fill
# /lib/modules of a computer that never boots it.
kernel_from_package() {
    local package=$1 cache=$2 image k
    for k in "$cache"/vmlinuz-*; do
        [ -f "$k" ] && { echo "$k"; return 0; }
    done
    image=$(apt-cache depends "$package" 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}' || true)
    if [ -z "$image" ]; then
        apt_update_once >&2
        image=$(apt-cache depends "$package" | awk '/Depends: linux-image-/ {print $2; exit}')
    fi
    [ -n "$image" ] || fail_setup "cannot tell which kernel package $package stands for"
    say "taking the kernel image out of $image" >&2
    mkdir -p "$work/kernel" "$cache"
    (cd "$work/kernel" && apt-get download -qq "$image" 2>/dev/null) || fail_setup "apt-get download $image failed"
    dpkg-deb --fsys-tarfile "$work"/kernel/"$image"_*.deb | tar -x -C "$work/kernel" --wildcards './boot/vmlinuz-*' \
        || fail_setup "no kernel image in $image"
    cp "$work"/kernel/boot/vmlinuz-* "$cache"/.tmp-vmlinuz && mv "$cache"/.tmp-vmlinuz "$cache/$(basename "$work"/kernel/boot/vmlinuz-*)"
    rm -rf "$work/kernel"
    for k in "$cache"/vmlinuz-*; do
        [ -f "$k" ] && { echo "$k"; return 0; }
    done
    fail_setup "no kernel image in $cache"
}

# --- a static talvorn-detect -------------------------------------------------------------
# Built as the normal build is (-O2, warnings are errors), only linked
# statically, in $BUILD/guest-static, kept like the other builds and shared
# by both checks; the guest gets a stripped copy. Sets DETECT.
build_static_detect() {
    local static=$BUILD/guest-static
    say "building a static talvorn-detect in $static"
    cmake -S "$REPO" -B "$static" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORN_WERROR=ON -DTALVORN_TESTS=OFF \
          -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null || fail_setup "cmake configure failed"
    cmake --build "$static" --target talvorn-detect -j"$JOBS" >/dev/null || fail_setup "build failed"
    DETECT=$static/tools/talvorn-detect
    [ -x "$DETECT" ] || fail_setup "no $DETECT"
    g++ -std=c++20 -O1 -o "$work/compare_reports" "$REPO/tests/qemu/compare_reports.cpp" \
        || fail_setup "cannot build the report comparison"
    g++ -std=c++20 -O1 -o "$work/port_answers" "$REPO/tests/qemu/port_answers.cpp" \
        || fail_setup "cannot build the port summary"
}

# The runs the guest makes and the twin repeats: each -n N of CALL_COUNTS,
# with the trace on standard output and the report with its event log in
# a file.
CALL_COUNTS="1 3"

# make_initramfs OUT: an initramfs of busybox, the command and an init that
# runs native-probe once per call count, each run recorded (--record) as it
# goes, then once more traced with the table for people to read, puts
# everything on the second serial port between marker lines and powers off.
# With GUEST_NATIVE_RESOURCES=1 it also makes the same recorded runs on
# `native` (the guest's real ports and the Plug and Play devices of its
# /sys/bus/pnp) when the guest has that tree, and says whether it has.
# Port access needs --allow-port-io where the command has that option; a
# command without it touches the ports without being asked.
GUEST_NATIVE_RESOURCES=${GUEST_NATIVE_RESOURCES:-0}
make_initramfs() {
    local out=$1 root=$work/root busybox=/bin/busybox
    [ -x "$busybox" ] || fail_setup "$busybox missing after installing busybox-static"
    rm -rf "$root"
    mkdir -p "$root/bin" "$root/dev" "$root/proc" "$root/sys" "$root/tmp"
    cp "$busybox" "$root/bin/busybox"
    strip -o "$root/bin/talvorn-detect" "$DETECT" || fail_setup "cannot strip $DETECT"
    cat > "$root/init" <<INIT
#!/bin/busybox sh
/bin/busybox mount -t devtmpfs dev /dev
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sys /sys
/bin/busybox stty -F /dev/ttyS1 raw -echo
allow=
/bin/talvorn-detect --help 2>/dev/null | /bin/busybox grep -q -- --allow-port-io && allow=--allow-port-io
# run MACHINE PREFIX: the runs of each call count, recorded as they go.
run() {
    for n in $CALL_COUNTS; do
        /bin/talvorn-detect -m \$1 \$allow -n \$n -t --log --format json -o /tmp/\${2}report-\$n.json \\
            --record /tmp/\${2}recording-\$n.toml >/tmp/\${2}trace-\$n.txt 2>/tmp/\${2}stderr-\$n.txt
        echo \$? >/tmp/\${2}status-\$n.txt
    done
}
# put PREFIX: what run left, between marker lines.
put() {
    for n in $CALL_COUNTS; do
        echo "TALVORN-\${1}STATUS-\$n \$(/bin/busybox cat /tmp/\${1}status-\$n.txt)"
        for part in report stderr trace recording; do
            echo "TALVORN-\${1}\$part-\$n-BEGIN"
            /bin/busybox cat /tmp/\${1}\$part-\$n.* 2>/dev/null
            echo
            echo "TALVORN-\${1}\$part-\$n-END"
        done
    done
}
run native-probe ""
pnp=
if [ $GUEST_NATIVE_RESOURCES = 1 ]; then
    pnp=none
    if [ -d /sys/bus/pnp/devices ]; then
        pnp=\$(/bin/busybox ls /sys/bus/pnp/devices | /bin/busybox wc -l)
        run native native-
    fi
fi
/bin/talvorn-detect -m native-probe \$allow --trace >/tmp/table.txt 2>&1
{
    put ""
    if [ -n "\$pnp" ]; then
        echo "TALVORN-PNP-DEVICES \$pnp"
        [ "\$pnp" != none ] && put native-
    fi
    echo "TALVORN-TABLE-BEGIN"; /bin/busybox cat /tmp/table.txt; echo "TALVORN-TABLE-END"
    echo "TALVORN-DONE"
} >/dev/ttyS1
/bin/busybox sync
/bin/busybox poweroff -f
INIT
    chmod 755 "$root/init"
    (cd "$root" && find . | "$busybox" cpio -o -H newc -R 0:0 2>/dev/null | gzip -1) > "$out"
}

# section GUEST.txt NAME: the lines between TALVORN-NAME-BEGIN and -END. The
# init adds a line feed after each file, which the section drops again, so a
# file is given back byte for byte.
section() {
    awk -v begin="TALVORN-$2-BEGIN" -v end="TALVORN-$2-END" '
        $0 == end { on = 0; printf "%s", held; exit }
        on { held = held sep $0; sep = "\n" }
        $0 == begin { on = 1; held = ""; sep = "" }' "$1"
}

# compare_with_twin GUEST.txt TWIN LABEL: for each call count, the guest's
# report and trace against the twin's, made by the same static binary on
# this computer. Prints what the guest said on standard error, and the
# first difference. Returns 0 when every run agrees and exited as the
# twin's did.
compare_with_twin() {
    local guest=$1 twin=$2 label=$3 n rc=0 status twin_status dir
    dir=$(dirname "$guest")
    for n in $CALL_COUNTS; do
        section "$guest" "report-$n" > "$dir/guest-$n.json"
        section "$guest" "trace-$n" > "$dir/guest-$n.trace"
        status=$(sed -n "s/^TALVORN-STATUS-$n //p" "$guest")
        if [ -n "$(section "$guest" "stderr-$n")" ]; then
            echo "--- talvorn-detect -n $n in the guest ($label) said on standard error:"
            section "$guest" "stderr-$n"; echo
        fi
        set +e
        env -u MULTIMEDIAEXCEPTIONHANDLER "$DETECT" -m "$twin" -n "$n" -t --log --format json \
            -o "$dir/twin-$n.json" > "$dir/twin-$n.trace" 2>"$dir/twin-$n.err"
        twin_status=$?
        echo -n "$label, -n $n: "
        "$work/compare_reports" "$dir/guest-$n.json" "$dir/twin-$n.json" "$dir/guest-$n.trace" "$dir/twin-$n.trace"
        [ $? = 0 ] || rc=1
        set -e
        if [ "$status" != "$twin_status" ]; then
            echo "$CHECK: $label, -n $n: talvorn-detect exited $status in the guest, $twin_status on $twin" >&2
            rc=1
        fi
    done
    return $rc
}

# compare_replay GUEST.txt LABEL [PREFIX]: for each call count, the guest's
# recording of its run (the sections PREFIXrecording-N, PREFIX "" for the
# native-probe runs, "native-" for those on native) replayed on this
# computer by the same static binary, against the guest's own report and
# trace of that run: every record, every event-log entry and the trace byte
# for byte, and the exit status. Prints the first difference (the replay
# stands where compare_reports says "twin"). Returns 0 when every replay
# agrees.
compare_replay() {
    local guest=$1 label=$2 prefix=${3:-} n rc=0 status replay_status dir base
    dir=$(dirname "$guest")
    for n in $CALL_COUNTS; do
        base=$dir/${prefix}guest-$n
        section "$guest" "${prefix}report-$n" > "$base.json"
        section "$guest" "${prefix}trace-$n" > "$base.trace"
        section "$guest" "${prefix}recording-$n" > "$dir/${prefix}recording-$n.toml"
        status=$(sed -n "s/^TALVORN-${prefix}STATUS-$n //p" "$guest")
        echo -n "$label, replay of the guest's recording, -n $n: "
        if [ ! -s "$dir/${prefix}recording-$n.toml" ]; then
            echo "the guest wrote no recording (talvorn-detect exited $status in the guest)"
            section "$guest" "${prefix}stderr-$n"; echo
            rc=1
            continue
        fi
        set +e
        "$DETECT" -m "$dir/${prefix}recording-$n.toml" -n "$n" -t --log --format json \
            -o "$dir/${prefix}replay-$n.json" > "$dir/${prefix}replay-$n.trace" 2>"$dir/${prefix}replay-$n.err"
        replay_status=$?
        "$work/compare_reports" "$base.json" "$dir/${prefix}replay-$n.json" "$base.trace" "$dir/${prefix}replay-$n.trace"
        [ $? = 0 ] || rc=1
        set -e
        if [ "$status" != "$replay_status" ]; then
            echo "$CHECK: $label, -n $n: talvorn-detect exited $status in the guest, $replay_status replaying its recording" >&2
            rc=1
        fi
        if [ -s "$dir/${prefix}replay-$n.err" ]; then
            echo "--- the replay (-n $n) said on standard error:"; cat "$dir/${prefix}replay-$n.err"
        fi
    done
    return $rc
}

# keep_recording DIR NAME SUMMARY: the guest's recording of its three-call
# native-probe run (DIR/recording-3.toml) made a bundled machine: its name
# becomes NAME and SUMMARY its summary, the rest (the comment lines saying
# which machine, tool version and when, and every answer) as the guest
# wrote it. Written to $BUILD/recordings/NAME.toml and replayed once more
# against the guest's run; with TALVORN_UPDATE_RECORDINGS=1 it also
# replaces machines/NAME.toml. Otherwise it says whether the bundled copy
# answers as this run did (comment lines aside) and how to refresh it.
keep_recording() {
    local dir=$1 name=$2 summary=$3 kept=$BUILD/recordings/$2.toml bundled=$REPO/machines/$2.toml rc=0
    mkdir -p "$BUILD/recordings"
    awk -v name="$name" -v summary="$summary" '
        !done && /^name = "/ { print "name = \"" name "\""; print "summary = \"" summary "\""; done = 1; next }
        { print }' "$dir/recording-3.toml" > "$kept.new" && mv "$kept.new" "$kept" || return 1
    echo -n "$name, the recording as bundled, -n 3: "
    set +e
    "$DETECT" -m "$kept" -n 3 -t --log --format json -o "$dir/kept.json" > "$dir/kept.trace" 2>/dev/null
    "$work/compare_reports" "$dir/guest-3.json" "$dir/kept.json" "$dir/guest-3.trace" "$dir/kept.trace" || rc=1
    set -e
    [ "$rc" = 0 ] || return 1
    if [ "${TALVORN_UPDATE_RECORDINGS:-0}" = 1 ]; then
        cp "$kept" "$bundled"
        say "recording written to machines/$name.toml: rebuild, run cmake --build BUILD --target golden-outputs and commit both"
    elif [ -f "$bundled" ] && cmp -s <(grep -v '^#' "$bundled") <(grep -v '^#' "$kept"); then
        say "recording kept in $kept; machines/$name.toml answers as this run did"
    else
        say "recording kept in $kept; machines/$name.toml $( [ -f "$bundled" ] && echo "answers otherwise" || echo "is missing"):" \
            "to bundle this one, run with TALVORN_UPDATE_RECORDINGS=1 (then the golden outputs)"
    fi
}

# save_answers DIR NAME LABEL: after a check passed, what the emulator
# answered on each port in the three-call run (DIR/guest-3.json) goes to
# docs/emulators/NAME.ports, and the table of docs/emulators.md is made
# anew from every summary there, in a fixed order. git shows when an
# emulator's answers have changed.
EMULATOR_SUMMARIES="qemu-sb16 bochs-sb16 bochs-no-sb16"
save_answers() {
    local dir=$1 name=$2 label=$3 docs=$REPO/docs/emulators summaries=() s
    mkdir -p "$docs"
    "$work/port_answers" summary "$label" "$dir/guest-3.json" > "$docs/.$name.ports.new" \
        && mv "$docs/.$name.ports.new" "$docs/$name.ports" || { rm -f "$docs/.$name.ports.new"; return 1; }
    for s in $EMULATOR_SUMMARIES; do
        [ -f "$docs/$s.ports" ] && summaries+=("$docs/$s.ports")
    done
    "$work/port_answers" table "$REPO/docs/emulators.md" "${summaries[@]}" || return 1
    say "port answers written to docs/emulators/$name.ports and docs/emulators.md"
}
