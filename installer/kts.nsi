; The Zorvo-Kantis installer and its uninstaller, per user: no administrator
; prompt, so that an update never needs one. Built by cmake/installer.cmake:
;   makensis -DKTS_EXE=kts.exe -DKTS_VERSION=1.2.3 -DKTS_APPID={...}
;            -DKTS_OUT=kts-setup-1.2.3.exe -DKTS_SIGN_NSH=sign.nsh
;            -DKTS_ICON=kts.ico -DKTS_WELCOME=welcome.bmp -DKTS_HEADER=header.bmp
;            kts.nsi
;
; Switches, in any letter case:
;   /VERYSILENT      shows nothing (as /S does); the installed client is
;                    started at the end
;   /sp- /norestart  accepted, nothing to do
;   /appid=ID        must be this installer's own id, or it exits with
;                    REFUSED and changes nothing
;   /appname=FILE    the executable file of the running client (a file name
;                    alone, or it is refused the same way)
; The running clients are closed first: those of that file in the
; installation folder, and the program that started the installer when its
; file has that name, wherever it runs from (the client handing over its
; update). WM_CLOSE to their "Zorvo-Kantis" windows, up to 10 s of waiting,
; then the processes that remain are ended.
;
; Each file is written beside its place and then moved into it, so that the
; installation's kts.exe is always whole, the old one or the new one. When
; the installation fails after the clients were closed (a file held open by
; another program, a folder it cannot write, a full disk), what was written
; beside is removed, the closed clients are started again and the installer
; exits with code 2.
;
; The pages speak Simplified Chinese when the user's language is Chinese
; (any of its variants), English otherwise.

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
; Exit code of a refused command line (NSIS's own code of a failed
; installation is the same).
!define REFUSED 2
; PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE
!define PROCESS_ACCESS 0x00101001
; sizeof(PROCESSENTRY32W) in a 32-bit process
!define PROCESSENTRY_SIZE 556
; MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
!define MOVEFILE_REPLACE_WRITE_THROUGH 9
; The primary language of a language id, and Chinese's.
!define PRIMARY_LANGUAGE_MASK 0x3FF
!define LANG_PRIMARY_CHINESE 0x04

; The signing of the installer and of the uninstaller inside it, or nothing.
!include "${KTS_SIGN_NSH}"

Name "${APP_NAME}"
OutFile "${KTS_OUT}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
BrandingText "${APP_NAME} ${KTS_VERSION}"

; The client's own icon and pictures drawn from its artwork.
!define MUI_ICON "${KTS_ICON}"
!define MUI_UNICON "${KTS_ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${KTS_WELCOME}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${KTS_WELCOME}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${KTS_HEADER}"
!define MUI_HEADERIMAGE_UNBITMAP "${KTS_HEADER}"
!define MUI_ABORTWARNING
; The progress page stays until Next, so that a player sees what was done.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\kts.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(StartClient)"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH
; The first language is the one of a system that is not Chinese.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString StartClient ${LANG_ENGLISH} "&Start ${APP_NAME}"
LangString StartClient ${LANG_SIMPCHINESE} "启动 ${APP_NAME}(&S)"
; $0 names the file.
LangString FileInUse ${LANG_ENGLISH} "$0 is in use by another program.$\r$\n$\r$\nClose that program and click Retry, or click Cancel to keep the version that is installed."
LangString FileInUse ${LANG_SIMPCHINESE} "$0 正被其他程序使用。$\r$\n$\r$\n请关闭该程序后点击“重试”，或点击“取消”保留已安装的版本。"
LangString NotWritten ${LANG_ENGLISH} "The installation failed: the version that was installed is kept."
LangString NotWritten ${LANG_SIMPCHINESE} "安装失败：已保留原先安装的版本。"

VIProductVersion "${KTS_VERSION}.0"
VIFileVersion "${KTS_VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${APP_NAME} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${KTS_VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${KTS_VERSION}.0"

; The executable file of the client to close: kts.exe, or /appname=.
Var AppName
; The installation's client, and the client that started the installer
; when it runs from another file ("" otherwise).
Var ClientPath
Var ParentPath
; 1 when that client was running when the installer closed it.
Var InstalledRan
Var ParentRan
; The count of their processes, and a loop counter.
Var ClientCount
Var Tries
; 1 once a failed installation has started the closed clients again.
Var Restored
; 1 when the local programs folder was made by this installation.
Var MadePrograms

; Chinese pages for every Chinese user language, English for the others.
!macro CHOOSE_LANGUAGE
    System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
    IntOp $0 $0 & ${PRIMARY_LANGUAGE_MASK}
    ${If} $0 = ${LANG_PRIMARY_CHINESE}
        StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
    ${Else}
        StrCpy $LANGUAGE ${LANG_ENGLISH}
    ${EndIf}
!macroend

; Closing the running client, for the installer and the uninstaller alike.
!macro CLIENT_FUNCTIONS un
; Whether the image path on the stack is a client to close: 1 or 0.
Function ${un}IsClient
    Exch $0
    ${If} $0 == $ClientPath
        StrCpy $0 1
    ${ElseIf} $ParentPath != ""
    ${AndIf} $0 == $ParentPath
        StrCpy $0 1
    ${Else}
        StrCpy $0 0
    ${EndIf}
    Exch $0
FunctionEnd

; Counts the clients' processes into $ClientCount. The top of the stack
; tells what else: 1 ends each of them, 2 notes in $InstalledRan and
; $ParentRan which of the two clients runs.
Function ${un}ClientProcesses
    Exch $0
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
            Push $5
            Call ${un}IsClient
            Pop $3
            ${If} $3 = 1
                IntOp $ClientCount $ClientCount + 1
                ${If} $0 = 1
                    System::Call 'kernel32::TerminateProcess(p r4, i 1)'
                    System::Call 'kernel32::WaitForSingleObject(p r4, i 5000)'
                ${ElseIf} $0 = 2
                ${AndIf} $5 == $ClientPath
                    StrCpy $InstalledRan 1
                ${ElseIf} $0 = 2
                    StrCpy $ParentRan 1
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

; Closes the clients: $ClientPath, and $ParentPath when it is not empty.
Function ${un}CloseClient
    Push $0
    Push $1
    Push $2
    Push $3
    Push 2
    Call ${un}ClientProcesses
    ; Their windows are told to close (both of a client's windows end it),
    ; once all are found: a search that goes on from a window that has
    ; closed meanwhile would find no more.
    StrCpy $3 0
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
            Push $2
            Call ${un}IsClient
            Pop $2
            ${If} $2 = 1
                Push $0
                IntOp $3 $3 + 1
            ${EndIf}
        ${EndIf}
    ${Loop}
    ${DoWhile} $3 > 0
        Pop $0
        System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
        IntOp $3 $3 - 1
    ${Loop}
    ; Up to 10 s for all of their processes to end...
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
    Pop $3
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

; Sets $ParentPath to the file of the process that started the installer
; when that file's name is $AppName: the client that hands over its update.
; An installer started from a shell or by hand closes nothing of it.
Function FindStarter
    StrCpy $ParentPath ""
    System::Call 'kernel32::GetCurrentProcessId() i .r0'
    StrCpy $4 0
    System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r1'
    System::Alloc ${PROCESSENTRY_SIZE}
    Pop $2
    System::Call '*$2(i ${PROCESSENTRY_SIZE})'
    System::Call 'kernel32::Process32FirstW(p r1, p r2) i .r3'
    ${DoWhile} $3 <> 0
        System::Call '*$2(i, i, i .r5, i, i, i, i .r6)'
        ${If} $5 = $0
            StrCpy $4 $6
            ${ExitDo}
        ${EndIf}
        System::Call 'kernel32::Process32NextW(p r1, p r2) i .r3'
    ${Loop}
    System::Free $2
    System::Call 'kernel32::CloseHandle(p r1)'
    ${If} $4 = 0
        Return
    ${EndIf}
    System::Call 'kernel32::OpenProcess(i ${PROCESS_ACCESS}, i 0, i r4) p .r4'
    ${If} $4 P= 0
        Return
    ${EndIf}
    ; A starter that has ended may have left its id to a younger process.
    System::Call 'kernel32::GetProcessTimes(p r4, *l .r5, *l, *l, *l) i .r3'
    System::Call 'kernel32::GetCurrentProcess() p .r6'
    System::Call 'kernel32::GetProcessTimes(p r6, *l .r6, *l, *l, *l)'
    System::Int64Op $5 > $6
    Pop $6
    ${If} $3 <> 0
    ${AndIf} $6 = 0
        StrCpy $5 ""
        System::Call 'kernel32::QueryFullProcessImageNameW(p r4, i 0, w .r5, *i ${NSIS_MAX_STRLEN})'
        ${GetFileName} $5 $6
        ${If} $5 != ""
        ${AndIf} $6 == $AppName
            StrCpy $ParentPath $5
        ${EndIf}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r4)'
FunctionEnd

Function .onInit
    !insertmacro CHOOSE_LANGUAGE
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
        Call FindStarter
    ${EndIf}
    ; An existing installation is updated where it is.
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 != ""
        StrCpy $INSTDIR $1
    ${EndIf}
FunctionEnd

; Starts the client whose file is on the stack, in its own folder.
Function StartClient
    Exch $0
    Push $1
    ${GetParent} $0 $1
    SetOutPath $1
    Exec '"$0"'
    Pop $1
    Pop $0
FunctionEnd

; After a failure: what was written beside its place goes, and the clients
; that were closed run again. Once.
Function RestoreClients
    ${If} $Restored = 1
        Return
    ${EndIf}
    StrCpy $Restored 1
    Delete "$INSTDIR\kts.exe.new"
    Delete "$INSTDIR\uninstall.exe.new"
    ${If} $InstalledRan = 1
        Push $ClientPath
        Call StartClient
    ${EndIf}
    ${If} $ParentRan = 1
        Push $ParentPath
        Call StartClient
    ${EndIf}
FunctionEnd

; Fails the installation (exit code 2) with the clients running again.
Function Fail
    Call RestoreClients
    Abort "$(NotWritten)"
FunctionEnd

; A failure of NSIS's own (a file it could not write) ends here.
Function .onInstFailed
    Call RestoreClients
FunctionEnd

; Moves $INSTDIR\NAME.new into the place of $INSTDIR\NAME, NAME taken from
; the stack, in one step: the file there is the old one or the new one.
; When that fails (the file is held open), a player may retry.
Function PlaceFile
    Exch $0
    Push $1
    StrCpy $0 "$INSTDIR\$0"
    retry:
    System::Call 'kernel32::MoveFileExW(w "$0.new", w "$0", i ${MOVEFILE_REPLACE_WRITE_THROUGH}) i .r1'
    ${If} $1 = 0
        MessageBox MB_RETRYCANCEL|MB_ICONSTOP "$(FileInUse)" /SD IDCANCEL IDRETRY retry
        Call Fail
    ${EndIf}
    Pop $1
    Pop $0
FunctionEnd

Section
    SetShellVarContext current
    StrCpy $ClientPath "$INSTDIR\$AppName"
    ${If} $ParentPath == $ClientPath
        StrCpy $ParentPath ""
    ${EndIf}
    Call CloseClient
    ; The local programs folder, when made here, goes with the last uninstall.
    ReadRegDWORD $MadePrograms HKCU "${UNINSTALL_KEY}" "MadeProgramsFolder"
    ${IfNot} ${FileExists} "$LOCALAPPDATA\Programs\*.*"
        StrCpy $MadePrograms 1
    ${EndIf}
    ; Both files are written beside their places (what an interrupted
    ; earlier run left there goes first), then moved into them.
    SetOverwrite on
    SetOutPath "$INSTDIR"
    Delete "$INSTDIR\kts.exe.new"
    Delete "$INSTDIR\uninstall.exe.new"
    File "/oname=kts.exe.new" "${KTS_EXE}"
    ClearErrors
    WriteUninstaller "$INSTDIR\uninstall.exe.new"
    ${If} ${Errors}
        Call Fail
    ${EndIf}
    Push "uninstall.exe"
    Call PlaceFile
    Push "kts.exe"
    Call PlaceFile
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
    ; A silent install or update goes on with the installed client alone.
    ${If} ${Silent}
        Exec '"$INSTDIR\kts.exe"'
    ${EndIf}
SectionEnd

Function un.onInit
    !insertmacro CHOOSE_LANGUAGE
    StrCpy $AppName "kts.exe"
FunctionEnd

; Removes what the installer put there; the player's data stays in the
; profile. The folder stays when anything else is in it; the local programs
; folder that holds it goes only when this installation made it and it is
; empty.
Section "Uninstall"
    SetShellVarContext current
    StrCpy $ClientPath "$INSTDIR\$AppName"
    Call un.CloseClient
    Delete "$INSTDIR\kts.exe"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$INSTDIR\kts.exe.new"
    Delete "$INSTDIR\uninstall.exe.new"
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
