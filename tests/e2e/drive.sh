#!/usr/bin/env bash
# drive.sh ROW WINE_RUN COMMAND [ARGS...]: runs COMMAND with a drive of the
# kind ROW names in WINE_RUN's prefix, and removes the drive again, whatever
# COMMAND did. COMMAND finds the directory to install into in QLX_E2E_DRIVE
# and what setup.exe must do there in QLX_E2E_DRIVE_EXPECT:
#   ntfs      X:, an NTFS image mounted with ntfs-3g            install
#   exfat     X:, an exFAT image mounted with exfat-fuse        install
#   smb       X:, a Samba share served on the loopback of a
#             network namespace of its own, mounted there with
#             smbnetfs                                          install
#   unc       \\qlxserver\share, a folder Wine finds through
#             dosdevices/unc                                    install
#   deep      \\qlxserver\deep, a share onto a folder so deep
#             under C: that the final paths of the entries in
#             the install folder are longer than Wine gives     refuse
#   readonly  X:, a file system mounted read-only               refuse
#   overlay   X:, an overlay of two folders                     install
# The disks lie beside the prefix, where a Wine in a root of its own
# (WINE_RUN --root) sees them too. A row that cannot run on this machine
# (no root, no FUSE, a tool missing) says why and exits 77, which CTest
# reports as skipped.
set -euo pipefail
row=$1 wine_run=$2
shift 2
prefix=$("$wine_run" --prefix) root=$("$wine_run" --root)

skip() {
  echo "drive.sh: row $row cannot run here: $*" >&2
  exit 77
}
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/bootstrap installs it)"
  done
}
[ "$(id -u)" -eq 0 ] || skip "mounting a drive needs root"

work=$(mktemp -d "$prefix.drive-$row.XXXXXX")
mnt=$root$work/mnt
mkdir -p "$mnt"
letter=x:
link=$prefix/dosdevices/$letter
netns="" loop="" daemons=()
cleanup() {
  set +e
  local pid
  rm -f "$link"
  rm -f "$prefix/dosdevices/unc/qlxserver/share"
  rmdir "$prefix/dosdevices/unc/qlxserver" "$prefix/dosdevices/unc" 2>/dev/null || true
  if mountpoint -q "$mnt"; then
    # A FUSE daemon goes with its mount; a lazy unmount lets go of one that
    # a Wine program still holds open.
    fusermount -u "$mnt" 2>/dev/null || umount "$mnt" 2>/dev/null || umount -l "$mnt"
  fi
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${daemons[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  [ -z "$netns" ] || ip netns delete "$netns" 2>/dev/null || true
  [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
  local target
  while IFS= read -r target; do
    umount -l "$target" 2>/dev/null || true
  done < <(findmnt -rn -o TARGET | grep -F "$root$work/" | sort -r || true)
  rm -rf --one-file-system "$root$work" "$work"
}
trap cleanup EXIT

# image SIZE: a file of SIZE bytes to make a file system in.
image() {
  truncate -s "$1" "$work/disk.img"
  echo "$work/disk.img"
}
fuse() { [ -c /dev/fuse ] || skip "no /dev/fuse"; }

expect=install dir='X:\Quorlax'
case $row in
ntfs)
  need mkntfs ntfs-3g
  fuse
  mkntfs -F -Q -q "$(image 32M)" 2>/dev/null
  ntfs-3g "$work/disk.img" "$mnt" || skip "ntfs-3g cannot mount an image"
  ;;
exfat)
  need mkfs.exfat mount.exfat-fuse
  fuse
  mkfs.exfat "$(image 32M)" >/dev/null
  # exfat-fuse mounts block devices only.
  loop=$(losetup -f --show "$work/disk.img") || skip "no loop device"
  mount.exfat-fuse "$loop" "$mnt" >/dev/null || skip "exfat-fuse cannot mount $loop"
  ;;
smb)
  need smbd smbnetfs ip nsenter
  fuse
  netns=qlx-smb-$$
  ip netns add "$netns" || skip "cannot make a network namespace"
  ip -n "$netns" link set lo up
  share=$work/share state=$work/samba
  mkdir -p "$share" "$state"/{private,lock,cache,state,run,log}
  chmod 0777 "$share"
  cat >"$state/smb.conf" <<EOF
[global]
  interfaces = lo
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  server role = standalone server
  map to guest = Bad User
  guest account = root
  private dir = $state/private
  lock directory = $state/lock
  state directory = $state/state
  cache directory = $state/cache
  pid directory = $state/run
  ncalrpc dir = $state/run/ncalrpc
  log file = $state/log/smbd.log
  load printers = no
  printing = bsd
  printcap name = /dev/null
[share]
  path = $share
  read only = no
  guest ok = yes
  force user = root
EOF
  # Each daemon in a session of its own: smbd ends its process group as it
  # goes.
  setsid nsenter --net="/run/netns/$netns" smbd --foreground --no-process-group -s "$state/smb.conf" \
    </dev/null >"$state/log/stdout" 2>&1 &
  daemons+=($!)
  for _ in $(seq 100); do
    nsenter --net="/run/netns/$netns" bash -c 'exec 3<>/dev/tcp/127.0.0.1/445' 2>/dev/null && break
    sleep 0.1
  done
  nsenter --net="/run/netns/$netns" bash -c 'exec 3<>/dev/tcp/127.0.0.1/445' 2>/dev/null ||
    skip "smbd did not start: $(tail -n 3 "$state/log/smbd.log" 2>/dev/null)"
  client=$work/client
  mkdir -p "$client/.smb"
  cat >"$client/.smb/smbnetfs.conf" <<EOF
show_hidden_hosts true
auth "guest" ""
EOF
  printf '[global]\n  client min protocol = SMB2\n' >"$client/.smb/smb.conf"
  chmod 600 "$client/.smb/smbnetfs.conf"
  mkdir -p "$root$work/net"
  HOME=$client setsid nsenter --net="/run/netns/$netns" smbnetfs "$root$work/net" -f \
    -o config="$client/.smb/smbnetfs.conf" </dev/null >"$work/smbnetfs.log" 2>&1 &
  daemons+=($!)
  for _ in $(seq 100); do [ -d "$root$work/net/127.0.0.1/share" ] && break; sleep 0.1; done
  [ -d "$root$work/net/127.0.0.1/share" ] || skip "smbnetfs shows no share: $(tail -n 3 "$work/smbnetfs.log")"
  rmdir "$mnt"
  ln -s "$work/net/127.0.0.1/share" "$work/mnt"
  ;;
unc)
  mkdir -p "$prefix/dosdevices/unc/qlxserver"
  ln -sfn "$work/mnt" "$prefix/dosdevices/unc/qlxserver/share"
  dir='\\qlxserver\share\Quorlax'
  ;;
deep)
  # \\qlxserver\deep onto C:\qlxdeep\ and 20 folders of 11 characters:
  # the typed directory is short, but Wine gives the install folder's final
  # path through C: (a share is no drive), 10 + 20 * 12 + 8 = 258
  # characters, and those of the entries in it past 263, the longest it
  # gives.
  deep=$prefix/drive_c/qlxdeep
  for _ in $(seq 20); do deep=$deep/aaaaaaaaaaa; done
  mkdir -p "$deep" "$prefix/dosdevices/unc/qlxserver"
  ln -sfn "$deep" "$prefix/dosdevices/unc/qlxserver/deep"
  cleanup_deep() {
    rm -f "$prefix/dosdevices/unc/qlxserver/deep"
    rm -rf --one-file-system "$prefix/drive_c/qlxdeep"
    cleanup
  }
  trap cleanup_deep EXIT
  dir='\\qlxserver\deep\Quorlax' expect=refuse
  ;;
readonly)
  mount -t tmpfs -o size=4m,ro qlxdrive "$mnt" || skip "cannot mount a tmpfs"
  expect=refuse
  ;;
overlay)
  mkdir -p "$root$work"/{lower,upper,work}
  mount -t tmpfs -o size=8m qlxdrive "$root$work/lower" || skip "cannot mount a tmpfs"
  mkdir -p "$root$work/lower"/{lower,upper,work}
  mount -t overlay qlxoverlay -o "lowerdir=$root$work/lower/lower,upperdir=$root$work/lower/upper,workdir=$root$work/lower/work" \
    "$mnt" || skip "cannot mount an overlay"
  ;;
*)
  echo "drive.sh: no row $row" >&2
  exit 2
  ;;
esac
case $row in unc | deep) ;; *) ln -sfn "$work/mnt" "$link" ;; esac
QLX_E2E_DRIVE=$dir QLX_E2E_DRIVE_EXPECT=$expect "$@"
