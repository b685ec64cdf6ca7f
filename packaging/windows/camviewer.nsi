; The Windows setup program, built by scripts/package with Debian's makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.1 -DFILES=files.nsh -DUNFILES=unfiles.nsh \
;            -DOUTFILE=camviewer-1.1-setup.exe camviewer.nsi
; FILES holds the File commands of the program folder, UNFILES the matching Delete and RMDir
; commands; both are made from the same folder, so the uninstaller removes what was installed.
;
; It installs for the user who runs it, without administrator rights, into the user's own
; programs folder, which that user can write: the program keeps its settings and camera list
; beside itself there. Silent: /S installs, "/S /AUTODL=06:30" also sets up the daily task;
; uninstall.exe /S removes it again.

!ifndef VERSION | FILES | UNFILES | OUTFILE
  !error "VERSION, FILES, UNFILES and OUTFILE are set by scripts/package"
!endif

Unicode true
; Debian's nsis builds 32-bit installers by default; 64-bit Windows (and a 64-bit-only Wine)
; takes these stubs as well, and the program is 64-bit anyway.
Target amd64-unicode
RequestExecutionLevel user
; The tests take a quicker one (-DCOMPRESSOR=zlib).
!ifdef COMPRESSOR
  SetCompressor ${COMPRESSOR}
!else
  SetCompressor /SOLID lzma
!endif

!define NAME "CamViewer"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CamViewer"
!define TASK "CamViewer AutoDL"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\CamViewer"
InstallDirRegKey HKCU "${UNINSTKEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!include "MUI2.nsh"
!include "nsDialogs.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\camviewer.exe"
!define MUI_FINISHPAGE_RUN_TEXT "CamViewer starten"

!insertmacro MUI_PAGE_DIRECTORY
Page custom TaskPage TaskPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileDescription" "${NAME} Setup"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "LegalCopyright" "Copyright 2026 the CamViewer maintainers"

Var TaskWanted    ; 1: the daily task is set up
Var TaskTime      ; its time of day, HH:MM
Var TaskCheck
Var TaskTimeField

Function .onInit
  ; An earlier install's choice is the default; a silent install takes /AUTODL[=HH:MM].
  ReadRegStr $TaskTime HKCU "${UNINSTKEY}" "AutoDLTime"
  StrCpy $TaskWanted 0
  ${If} $TaskTime != ""
    StrCpy $TaskWanted 1
  ${Else}
    StrCpy $TaskTime "06:30"
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AUTODL" $1
  ${IfNot} ${Errors}
    StrCpy $TaskWanted 1
    StrCpy $2 $1 1
    ${If} $2 == "="
      StrCpy $TaskTime $1 "" 1
    ${EndIf}
  ${EndIf}
  Call CheckTime
  ${If} $0 != 1
    StrCpy $TaskTime "06:30"
  ${EndIf}
FunctionEnd

; $0 = 1 when $TaskTime is a time of day HH:MM.
Function CheckTime
  StrCpy $0 0
  StrLen $1 $TaskTime
  StrCpy $2 $TaskTime 1 2
  StrCpy $3 $TaskTime 2
  StrCpy $4 $TaskTime 2 3
  ${StrFilter} "$3$4" "+1" "" "" $5 ; the digits of both
  ${If} $1 == 5
  ${AndIf} $2 == ":"
  ${AndIf} $5 == "$3$4"
    ; Numbers of two digits from 10 on read as decimals (a leading 0 means octal, below 10).
    ${If} $3 <= 23
    ${AndIf} $4 <= 59
      StrCpy $0 1
    ${EndIf}
  ${EndIf}
FunctionEnd

Function TaskPage
  !insertmacro MUI_HEADER_TEXT "Automatischer Download" \
    "Den Vortag jeden Tag von selbst herunterladen"
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 48u "Die Aufgabenplanung von Windows kann CamViewer jeden Tag \
    ohne Fenster starten (camviewer.exe --autodl --catch-up): es lädt die Dateien des \
    Vortags, und die Tage, die seit dem letzten Lauf fehlen, in den Speicherordner, mit der \
    Kamera und den Einstellungen, die das Programm zuletzt gespeichert hat. War der Rechner zur \
    Uhrzeit aus, läuft es beim nächsten Start."
  Pop $0
  ${NSD_CreateCheckbox} 0 56u 100% 12u "&Täglich automatisch herunterladen"
  Pop $TaskCheck
  ${If} $TaskWanted == 1
    ${NSD_Check} $TaskCheck
  ${EndIf}
  ${NSD_CreateLabel} 12u 76u 60u 12u "&Uhrzeit (HH:MM):"
  Pop $0
  ${NSD_CreateText} 76u 74u 40u 12u "$TaskTime"
  Pop $TaskTimeField
  nsDialogs::Show
FunctionEnd

Function TaskPageLeave
  ${NSD_GetState} $TaskCheck $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $TaskWanted 1
  ${Else}
    StrCpy $TaskWanted 0
  ${EndIf}
  ${NSD_GetText} $TaskTimeField $TaskTime
  Call CheckTime
  ${If} $0 != 1
  ${AndIf} $TaskWanted == 1
    MessageBox MB_ICONEXCLAMATION|MB_OK "Bitte die Uhrzeit als HH:MM angeben, zum Beispiel 06:30."
    Abort
  ${EndIf}
FunctionEnd

; The daily task, from a task definition in the Task Scheduler's XML: schtasks takes it from
; every user for themselves, and the task runs when the user is logged on, as the user. When
; the computer was off at that time, it runs once it is on again.
Function CreateTask
  ${WordReplace} "$INSTDIR" "&" "&amp;" "+" $1
  GetTempFileName $2
  FileOpen $3 $2 w
  FileWriteUTF16LE /BOM $3 '<?xml version="1.0" encoding="UTF-16"?>$\r$\n'
  FileWriteUTF16LE $3 '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\r$\n'
  FileWriteUTF16LE $3 '  <RegistrationInfo><Description>CamViewer: lädt jeden Tag die Dateien des Vortags von der Kamera.</Description></RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $3 '  <Triggers><CalendarTrigger><StartBoundary>2024-01-01T$TaskTime:00</StartBoundary><Enabled>true</Enabled><ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger></Triggers>$\r$\n'
  FileWriteUTF16LE $3 '  <Principals><Principal id="Author"><LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal></Principals>$\r$\n'
  FileWriteUTF16LE $3 '  <Settings><StartWhenAvailable>true</StartWhenAvailable><DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><ExecutionTimeLimit>PT12H</ExecutionTimeLimit><Enabled>true</Enabled></Settings>$\r$\n'
  FileWriteUTF16LE $3 '  <Actions Context="Author"><Exec><Command>$1\camviewer.exe</Command><Arguments>--autodl --catch-up</Arguments><WorkingDirectory>$1</WorkingDirectory></Exec></Actions>$\r$\n'
  FileWriteUTF16LE $3 '</Task>$\r$\n'
  FileClose $3
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Create /F /TN "${TASK}" /XML "$2"'
  Pop $0
  Delete $2
  ${If} $0 == 0
    WriteRegStr HKCU "${UNINSTKEY}" "AutoDLTime" "$TaskTime"
  ${Else}
    DeleteRegValue HKCU "${UNINSTKEY}" "AutoDLTime"
    ${IfNot} ${Silent}
      MessageBox MB_ICONEXCLAMATION|MB_OK "Die Aufgabe »${TASK}« konnte nicht angelegt werden \
        (schtasks: $0). CamViewer ist installiert; der tägliche Download lässt sich später in \
        der Aufgabenplanung einrichten."
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "CamViewer"
  SetShellVarContext current
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\CamViewer.lnk" "$INSTDIR\camviewer.exe" "" \
    "$INSTDIR\camviewer.exe" 0 SW_SHOWNORMAL "" "Kamerabilder und -videos laden und ansehen"

  ; The user's installed programs list this one and its uninstaller.
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\camviewer.exe"
  WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTKEY}" "EstimatedSize" $0

  ${If} $TaskWanted == 1
    Call CreateTask
  ${Else}
    ; Unticked: a task an earlier install set up goes.
    ReadRegStr $0 HKCU "${UNINSTKEY}" "AutoDLTime"
    ${If} $0 != ""
      nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Delete /F /TN "${TASK}"'
      Pop $0
      DeleteRegValue HKCU "${UNINSTKEY}" "AutoDLTime"
    ${EndIf}
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ReadRegStr $0 HKCU "${UNINSTKEY}" "AutoDLTime"
  ${If} $0 != ""
    nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Delete /F /TN "${TASK}"'
    Pop $0
  ${EndIf}
  Delete "$SMPROGRAMS\CamViewer.lnk"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  ; The settings, the camera list and what the program wrote beside itself stay, so that a
  ; new install finds them; the folder goes when nothing else is in it.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTKEY}"
SectionEnd
