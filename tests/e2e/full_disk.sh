#!/usr/bin/env bash
# full_disk.sh WINE_RUN PAYLOAD COMMAND [ARGS...]: runs COMMAND with three
# small disks as drives of WINE_RUN's Wine prefix, named in
# QLX_E2E_FULL_DRIVES, sized from the first member of PAYLOAD:
#   S: half the staged member, so staging it fails;
#   T: the staged member and half the file expanded from it, so that fails;
#   U: room for the install directory but for no file in it.
# The disks lie beside the prefix, where a Wine in a root of its own
# (WINE_RUN --root) sees them too. Mounting needs root; without it the script
# exits 77, which CTest reports as skipped.
set -euo pipefail
prefix=$("$1" --prefix) root=$("$1" --root) payload=$2
shift 2
stored=$(od -An -tu4 -j0 -N4 "$payload" | tr -d ' ')
expanded=$(od -An -tu4 -j10 -N4 "$payload" | tr -d ' ')
staged=$((stored + 4))
mnt=$(mktemp -d "$prefix.fulldisk.XXXXXX")
links=()
cleanup() {
  for link in "${links[@]}"; do rm -f "$link"; done
  for disk in "$root$mnt"/*; do mountpoint -q "$disk" && umount "$disk"; done
  rm -rf --one-file-system "$mnt"
}
trap cleanup EXIT
for disk in "s:size=$((staged / 2))" "t:size=$((staged + expanded / 2))" "u:size=1m,nr_inodes=2"; do
  letter=${disk%%:*} options=${disk#*:}
  mkdir -p "$mnt/$letter"
  if ! mount -t tmpfs -o "$options" qlxfull "$root$mnt/$letter" 2>/dev/null; then
    echo "full_disk.sh: cannot mount a tmpfs (not root?)" >&2
    exit 77
  fi
  links+=("$prefix/dosdevices/$letter:")
  ln -sfn "$mnt/$letter" "$prefix/dosdevices/$letter:"
done
QLX_E2E_FULL_DRIVES="S:,T:,U:" "$@"
