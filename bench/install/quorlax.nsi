; The peers of setup.exe's install: the same four files into the same
; directory, the same two links and the same four registry values.
;   makensis -DPRODUCT_DIR=... -DOUTFILE=... [-DDIRECTORY_PAGE] quorlax.nsi
; With DIRECTORY_PAGE it asks as setup.exe does: a directory page whose
; Install button starts the install, and the install page, which shows its
; Close button when done, as setup.exe shows its finished state with Close.
; Without it, it runs silently (/S /D=DIR).
Unicode false
SetCompressor zlib
RequestExecutionLevel admin
Name "Quorlax for Text"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Quorlax"
!ifdef DIRECTORY_PAGE
Page directory
Page instfiles
!else
SilentInstall silent
!endif

!define APP_PATHS "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\QLX.exe"
!define UNINSTALL "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quorlax Text v1.0"

Section
  SetOutPath "$INSTDIR"
  File "${PRODUCT_DIR}/QLX.exe"
  File "${PRODUCT_DIR}/QLX.hlp"
  File "${PRODUCT_DIR}/Uninstall.exe"
  File "${PRODUCT_DIR}/QLX.cnt"
  CreateShortcut /NoWorkingDir "$DESKTOP\QLX.lnk" "$INSTDIR\QLX.exe" "" "" 0 SW_SHOWNORMAL "" "Quorlax"
  CreateShortcut /NoWorkingDir "$SMPROGRAMS\QLX.lnk" "$INSTDIR\QLX.exe" "" "" 0 SW_SHOWNORMAL "" "Quorlax"
  WriteRegStr HKLM "${APP_PATHS}" "" "$INSTDIR\QLX.exe"
  WriteRegStr HKLM "${APP_PATHS}" "Path" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL}" "DisplayName" "Quorlax for Text"
  WriteRegStr HKLM "${UNINSTALL}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
SectionEnd
