#!/usr/bin/env bash
# at_dpi.sh DPI WINE_RUN COMMAND [ARGS...]: sets the dpi of WINE_RUN's prefix
# and runs COMMAND there with QLX_E2E_DPI=DPI. Wine reads LogPixels when the
# prefix's wineserver starts, so the running one is let go first; the prefix
# is left idle again afterwards, before its display goes away.
set -euo pipefail
dpi=$1 wine_run=$2
shift 2
for key in 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' 'HKCU\Control Panel\Desktop'; do
  "$wine_run" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
done
"$wine_run" --wait-server
status=0
QLX_E2E_DPI=$dpi "$@" || status=$?
"$wine_run" --wait-server
exit $status
