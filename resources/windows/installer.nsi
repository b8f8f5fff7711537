; The Windows installer of the Calvestrin Flash Tool, built on Linux by scripts/windows-installer.sh:
;   makensis -DVERSION=1.7.0 -DSTAGE=<folder> -DLISTS=<folder> -DOUTFILE=<setup.exe> installer.nsi
; STAGE holds the program folder as it is installed (both programs, the Qt and compiler runtime
; libraries, the platform plugin, dictionaries, samples). LISTS holds files.nsh and unfiles.nsh,
; made from STAGE: the uninstaller removes what was installed by name and never a whole folder
; it did not make.
; A 64-bit installer for a 64-bit program. Debian's NSIS has the 64-bit stubs but its plugins
; only for 32 bits, so the pages here are the ones that need no plugin.
Target amd64-unicode
!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "Calvestrin Flash Tool"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnoluxe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Calvestrin"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"

Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Program"
  !include "${LISTS}\files.nsh"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The console shortcut opens a command prompt in the program folder, where qrsflash is found.
  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Varnoluxe.lnk" "$INSTDIR\Varnoluxe.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\qrsflash console.lnk" "$SYSDIR\cmd.exe" \
    "/k qrsflash.exe --help" "$INSTDIR\qrsflash.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Calvestrin"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Varnoluxe.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}\Varnoluxe.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\qrsflash console.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  ; Where the program folder can be written, the programs keep their settings and their
  ; temporary folder (with the protocol log) in it; those are theirs and go with them. The
  ; dataset folder goes only when it is empty: its files are the user's.
  Delete "$INSTDIR\Varnoluxe.ini"
  Delete "$INSTDIR\qrsflash.ini"
  RMDir /r "$INSTDIR\Temp"
  RMDir "$INSTDIR\Dataset"
  !include "${LISTS}\unfiles.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
