; The Windows installer: the package folder into Program Files for every user of the
; machine, Start-menu entries for vxmp and the manual, and an uninstaller, listed in
; Add/Remove Programs, that removes the files it installed and then their folders only
; where they are empty, so that whatever else is in them stays.
; Made by make_package.sh, which defines VERSION, FILES (the InstallFiles and RemoveFiles
; macros), SIZE_KB and OUTFILE.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS Win7 Win8 Win8.1 Win10

!define NAME diagmedia
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
!define MENU "$SMPROGRAMS\${NAME}"
!include LogicLib.nsh
!include "${FILES}"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "${NAME}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "${NAME} ${VERSION} installer"
VIAddVersionKey LegalCopyright "diagmedia developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Without elevation (a system without UAC, or an elevation refused) nothing is written.
!macro RequireAdministrator
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP "Installing and removing ${NAME} needs administrator rights." /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
  SetShellVarContext all
  SetRegView 64
!macroend

Function .onInit
  !insertmacro RequireAdministrator
FunctionEnd

Function un.onInit
  !insertmacro RequireAdministrator
FunctionEnd

Section
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  ; The links start vxmp in its own folder, where it finds its package.
  SetOutPath "$INSTDIR"
  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\vxmp.lnk" "$INSTDIR\vxmp.exe"
  CreateShortcut "${MENU}\Manual.lnk" "$INSTDIR\Manual.txt"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "${NAME} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\vxmp.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" Publisher "diagmedia developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" EstimatedSize ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1
SectionEnd

Section Uninstall
  Delete "${MENU}\vxmp.lnk"
  Delete "${MENU}\Manual.lnk"
  RMDir "${MENU}"
  !insertmacro RemoveFiles
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
