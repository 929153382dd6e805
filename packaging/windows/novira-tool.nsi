; The installer for 64-bit Windows: the programs into Program Files, Start-menu
; entries for the tool and the demo, an uninstaller (in Apps & features), and
; on request novira-cli on the system PATH. packaging/windows/package.sh runs it:
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder of the programs> -DSTAGE_FILES=<its uninstall list>
;            -DOUTFILE=<setup.exe> novira-tool.nsi
; A 64-bit installer for a 64-bit program (it runs where the program does).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "WinMessages.nsh"
!include "StrFunc.nsh"
${StrStr}
${UnStrRep}

!define PRODUCT "NOVIRA-60 DALI tool"
!define PUBLISHER "Novira"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\NoviraTool"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) Novira tool maintainers"

!define MUI_ICON "${STAGE}\novira-tool.ico"
!define MUI_UNICON "${STAGE}\novira-tool.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\novira-tool.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start the ${PRODUCT}"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licences\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "The ${PRODUCT} needs a 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "${PRODUCT} (the tool, its demo and novira-cli)" SecMain
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The tool keeps its profile (Profile\config.ini) in the folder it starts
  ; in: for the Start menu that is a folder every user of the computer may
  ; write, not Program Files.
  CreateDirectory "$DOCUMENTS\${PRODUCT}"
  SetOutPath "$DOCUMENTS\${PRODUCT}"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\novira-tool.exe" "" \
                 "$INSTDIR\novira-tool.exe" 0 SW_SHOWNORMAL "" "Configure NOVIRA-60 DALI LED drivers"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT} demo (simulated driver).lnk" \
                 "$INSTDIR\novira-tool-demo.exe" "" "$INSTDIR\novira-tool-demo.exe" 0 SW_SHOWNORMAL \
                 "" "The tool on a simulated interface tool and driver"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"
  SetOutPath "$INSTDIR"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\novira-tool.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; PATH is changed only when it can be read whole: a PATH longer than this
; installer's strings is left alone (it would be cut), and the user is told.
Section /o "Add novira-cli to the PATH (for every user)" SecPath
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $1 $0
  StrLen $2 "$INSTDIR"
  IntOp $1 $1 + $2
  IntOp $4 ${NSIS_MAX_STRLEN} - 2
  ${If} $1 >= $4
    MessageBox MB_ICONEXCLAMATION "The system PATH is too long for this installer to change it \
      safely. Add $INSTDIR to it by hand (System properties, Environment Variables)."
    Return
  ${EndIf}
  ${StrStr} $3 "$0;" "$INSTDIR;"
  ${If} $3 == ""
    ${If} $0 == ""
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$INSTDIR"
    ${Else}
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0;$INSTDIR"
    ${EndIf}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
SectionEnd

LangString DESC_SecMain ${LANG_ENGLISH} "The tool, its demo on a simulated driver, the command line novira-cli, Qt and the licences."
LangString DESC_SecPath ${LANG_ENGLISH} "Lets a command prompt run novira-cli from any folder."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} $(DESC_SecMain)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_SecPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  SetShellVarContext all
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 == 1
    ReadRegStr $1 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $2 $1
    IntOp $4 ${NSIS_MAX_STRLEN} - 2
    ${If} $2 < $4
      ${UnStrRep} $1 $1 ";$INSTDIR" ""
      ${UnStrRep} $1 $1 "$INSTDIR;" ""
      ${If} $1 == "$INSTDIR"
        StrCpy $1 ""
      ${EndIf}
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $1
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${Else}
      MessageBox MB_ICONEXCLAMATION "The system PATH is too long to change it safely: remove \
        $INSTDIR from it by hand."
    ${EndIf}
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}\*.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  ; Only what was installed (the list package.sh made from the staged files):
  ; never a folder's other contents, wherever it was installed.
  !include "${STAGE_FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The profile folder keeps what the users saved; it goes only when empty.
  RMDir "$DOCUMENTS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
