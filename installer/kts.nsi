; The Zorvo-Kantis installer and its uninstaller, per user: no administrator
; prompt, so that an update never needs one. Built by cmake/installer.cmake:
;   makensis -DKTS_EXE=kts.exe -DKTS_VERSION=1.2.3 -DKTS_APPID={...}
;            -DKTS_OUT=kts-setup-1.2.3.exe -DKTS_SIGN_NSH=sign.nsh kts.nsi
;
; Switches, in any letter case:
;   /VERYSILENT      shows nothing (as /S does); the installed client is
;                    started at the end
;   /sp- /norestart  accepted, nothing to do
;   /appid=ID        must be this installer's own id, or it exits with
;                    REFUSED and changes nothing
;   /appname=FILE    the executable file of the running client (a file name
;                    alone, or it is refused the same way)
; A running client is closed first: WM_CLOSE to its "Zorvo-Kantis" windows,
; up to 10 s of waiting, then the remaining processes of that file in the
; installation folder are ended.

Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; A file that cannot be written fails the installation (exit code 2), also
; a silent one, instead of being skipped by a run that then says it worked.
AllowSkipFiles off

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define APP_NAME "Zorvo-Kantis"
!define PUBLISHER "Zorvo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KTS_APPID}"
; Exit code of a refused command line.
!define REFUSED 2
; PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE
!define PROCESS_ACCESS 0x00101001
; sizeof(PROCESSENTRY32W) in a 32-bit process
!define PROCESSENTRY_SIZE 556

; The signing of the installer and of the uninstaller inside it, or nothing.
!include "${KTS_SIGN_NSH}"

Name "${APP_NAME}"
OutFile "${KTS_OUT}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
BrandingText "${APP_NAME} ${KTS_VERSION}"

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\kts.exe"
!define MUI_FINISHPAGE_RUN_TEXT "start Zorvo-Kantis"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${KTS_VERSION}.0"
VIFileVersion "${KTS_VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${APP_NAME} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${KTS_VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${KTS_VERSION}.0"

; The executable file of the client to close: kts.exe, or /appname=.
Var AppName
; The client's full path, its process count, and a loop counter.
Var ClientPath
Var ClientCount
Var Tries
; 1 when the local programs folder was made by this installation.
Var MadePrograms

; Closing the running client, for the installer and the uninstaller alike.
!macro CLIENT_FUNCTIONS un
; Counts the processes whose image is $ClientPath; ends each when the top of
; the stack is 1. Leaves the count in $ClientCount.
Function ${un}ClientProcesses
    Exch $0  ; 1: end them
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    StrCpy $ClientCount 0
    ; A snapshot that failed gives no first process.
    System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r1'
    System::Alloc ${PROCESSENTRY_SIZE}
    Pop $2
    System::Call '*$2(i ${PROCESSENTRY_SIZE})'
    System::Call 'kernel32::Process32FirstW(p r1, p r2) i .r3'
    ${DoWhile} $3 <> 0
        System::Call '*$2(i, i, i .r4)'
        System::Call 'kernel32::OpenProcess(i ${PROCESS_ACCESS}, i 0, i r4) p .r4'
        ${If} $4 P<> 0
            StrCpy $5 ""
            System::Call 'kernel32::QueryFullProcessImageNameW(p r4, i 0, w .r5, *i ${NSIS_MAX_STRLEN})'
            ${If} $5 == $ClientPath
                IntOp $ClientCount $ClientCount + 1
                ${If} $0 = 1
                    System::Call 'kernel32::TerminateProcess(p r4, i 1)'
                    System::Call 'kernel32::WaitForSingleObject(p r4, i 5000)'
                ${EndIf}
            ${EndIf}
            System::Call 'kernel32::CloseHandle(p r4)'
        ${EndIf}
        System::Call 'kernel32::Process32NextW(p r1, p r2) i .r3'
    ${Loop}
    System::Free $2
    System::Call 'kernel32::CloseHandle(p r1)'
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; Closes the client running from $INSTDIR\$AppName.
Function ${un}CloseClient
    Push $0
    Push $1
    Push $2
    StrCpy $ClientPath "$INSTDIR\$AppName"
    ; Its windows are told to close: both of its windows end the program.
    StrCpy $0 0
    ${Do}
        FindWindow $0 "${APP_NAME}" "${APP_NAME}" 0 $0
        ${If} $0 = 0
            ${ExitDo}
        ${EndIf}
        System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
        System::Call 'kernel32::OpenProcess(i ${PROCESS_ACCESS}, i 0, i r1) p .r1'
        ${If} $1 P<> 0
            StrCpy $2 ""
            System::Call 'kernel32::QueryFullProcessImageNameW(p r1, i 0, w .r2, *i ${NSIS_MAX_STRLEN})'
            System::Call 'kernel32::CloseHandle(p r1)'
            ${If} $2 == $ClientPath
                System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
            ${EndIf}
        ${EndIf}
    ${Loop}
    ; Up to 10 s for all of its processes to end...
    StrCpy $Tries 0
    ${Do}
        Push 0
        Call ${un}ClientProcesses
        ${If} $ClientCount = 0
        ${OrIf} $Tries >= 100
            ${ExitDo}
        ${EndIf}
        Sleep 100
        IntOp $Tries $Tries + 1
    ${Loop}
    ; ...then those that remain are ended.
    ${If} $ClientCount > 0
        Push 1
        Call ${un}ClientProcesses
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro CLIENT_FUNCTIONS ""
!insertmacro CLIENT_FUNCTIONS "un."

; Refuses the command line: an exit code, and nothing changed.
!macro REFUSE
    SetErrorLevel ${REFUSED}
    Quit
!macroend

Function .onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/VERYSILENT" $1
    ${IfNot} ${Errors}
        SetSilent silent
    ${EndIf}
    ; An update names the installation it is for.
    ClearErrors
    ${GetOptions} $0 "/appid=" $1
    ${IfNot} ${Errors}
    ${AndIf} $1 != "${KTS_APPID}"
        !insertmacro REFUSE
    ${EndIf}
    ; The running client's file: a name alone, never a path elsewhere.
    StrCpy $AppName "kts.exe"
    ClearErrors
    ${GetOptions} $0 "/appname=" $1
    ${IfNot} ${Errors}
        ${If} $1 == ""
        ${OrIf} $1 == "."
        ${OrIf} $1 == ".."
            !insertmacro REFUSE
        ${EndIf}
        StrLen $2 $1
        ${For} $3 0 $2
            StrCpy $4 $1 1 $3
            ${If} $4 == "\"
            ${OrIf} $4 == "/"
            ${OrIf} $4 == ":"
                !insertmacro REFUSE
            ${EndIf}
        ${Next}
        StrCpy $AppName $1
    ${EndIf}
    ; An existing installation is updated where it is.
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 != ""
        StrCpy $INSTDIR $1
    ${EndIf}
FunctionEnd

Section
    SetShellVarContext current
    Call CloseClient
    ; The local programs folder, when made here, goes with the last uninstall.
    ReadRegDWORD $MadePrograms HKCU "${UNINSTALL_KEY}" "MadeProgramsFolder"
    ${IfNot} ${FileExists} "$LOCALAPPDATA\Programs\*.*"
        StrCpy $MadePrograms 1
    ${EndIf}
    SetOverwrite on
    SetOutPath "$INSTDIR"
    File "/oname=kts.exe" "${KTS_EXE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\kts.exe"
    CreateShortcut "$DESKTOP\${APP_NAME}.lnk" "$INSTDIR\kts.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${KTS_VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\kts.exe$\",0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${If} $MadePrograms = 1
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "MadeProgramsFolder" 1
    ${EndIf}
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    ; A silent install or update goes on with the client.
    ${If} ${Silent}
        Exec '"$INSTDIR\kts.exe"'
    ${EndIf}
SectionEnd

Function un.onInit
    StrCpy $AppName "kts.exe"
FunctionEnd

; Removes what the installer put there; the player's data stays in the
; profile. The folder stays when anything else is in it; the local programs
; folder that holds it goes only when this installation made it and it is
; empty.
Section "Uninstall"
    SetShellVarContext current
    Call un.CloseClient
    Delete "$INSTDIR\kts.exe"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$SMPROGRAMS\${APP_NAME}.lnk"
    Delete "$DESKTOP\${APP_NAME}.lnk"
    ReadRegDWORD $MadePrograms HKCU "${UNINSTALL_KEY}" "MadeProgramsFolder"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    RMDir "$INSTDIR"
    ; The folder goes once the closed client's process is wholly gone (its
    ; current folder was the installation's): up to 5 s.
    ${If} $MadePrograms = 1
        StrCpy $Tries 0
        ${Do}
            RMDir "$LOCALAPPDATA\Programs"
            ${IfNot} ${FileExists} "$LOCALAPPDATA\Programs\*.*"
            ${OrIf} $Tries >= 50
                ${ExitDo}
            ${EndIf}
            Sleep 100
            IntOp $Tries $Tries + 1
        ${Loop}
    ${EndIf}
SectionEnd
