; The Windows installer of the signing host: puts veltrano_webpki_host.exe and its two
; native-messaging manifests in place, registers them for Chrome, Edge and Firefox, and adds
; an entry to the list of installed programs with an uninstaller that removes exactly that.
;
; Per user (no administrator rights) by default, under %LOCALAPPDATA%\Programs; for the whole
; machine (Program Files, HKLM) with /ALLUSERS. /S installs silently, /D=FOLDER (last, unquoted)
; chooses the folder. /TSA=URL names the time-stamp server the host uses (the value TimestampUrl
; under Software\Veltrano\Assinador, in HKCU or with /ALLUSERS in HKLM); the uninstaller removes
; that value only while it still holds what the installer wrote, and then puts back the value it
; replaced, if any. Chrome and Edge are offered the extension from their stores (the keys
; Software\Google\Chrome\Extensions\ID and Software\Microsoft\Edge\Extensions\ID, each with the
; store's update_url); the uninstaller takes back only a key that this installation wrote and that
; still names the store. Everything product-specific comes from the build's CONFIG file.
Unicode true
Target amd64-unicode
!include "${CONFIG}"

; No file times in the installer: two builds of the same sources give the same bytes.
SetDateSave off
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all
AllowSkipFiles off
; The installer's name is fixed (the host's launch-guard message names it), "Setup" and all.
!pragma warning disable 9000

!ifdef SIGN_COMMAND
  ; makensis replaces %1 with the uninstaller's and then the installer's file.
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
  !finalize '${SIGN_COMMAND} "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_ID}"
!define UNINSTALLER "Desinstalar.exe"
!define CHROMIUM_MANIFEST_FILE "${HOST_NAME}.chromium.json"
!define FIREFOX_MANIFEST_FILE "${HOST_NAME}.firefox.json"
!define CHROME_KEY "Software\Google\Chrome\NativeMessagingHosts\${HOST_NAME}"
!define EDGE_KEY "Software\Microsoft\Edge\NativeMessagingHosts\${HOST_NAME}"
!define FIREFOX_KEY "Software\Mozilla\NativeMessagingHosts\${HOST_NAME}"
!define SETTINGS_PARENT_KEY "Software\Veltrano"
!define SETTINGS_KEY "Software\Veltrano\Assinador"
; Where Chrome and Edge look for extensions that another program offers, and the update address
; of each browser's store (the registry offer must name the store).
!define CHROME_EXTENSIONS_KEY "Software\Google\Chrome\Extensions"
!define CHROME_STORE_UPDATE_URL "https://clients2.google.com/service/update2/crx"
!define EDGE_EXTENSIONS_KEY "Software\Microsoft\Edge\Extensions"
!define EDGE_STORE_UPDATE_URL "https://edge.microsoft.com/extensionwebstorebase/v1/crx"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT_NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Este assistente instala o ${PRODUCT_NAME} ${VERSION}, o componente que o Chrome, o Edge e o Firefox chamam para assinar documentos PDF com os seus certificados.$\r$\n$\r$\nDepois da instalação, o Chrome e o Edge oferecem a extensão ${PRODUCT_NAME} na próxima vez que forem abertos: aceite-a. No Firefox, instale a extensão em addons.mozilla.org."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalador do ${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSION}"

; Whether this run installs for the whole machine (/ALLUSERS), where an earlier installation
; of the same scope lives, and whether an installation made its folder.
Var MachineWide
Var PreviousLocation
Var PreviousCreatedFolder
Var CreatedFolder
; The time-stamp server's address given with /TSA=, or empty.
Var TimestampUrl

; Deletes the files an installation put in FOLDER, and FOLDER itself when that installation
; made it and nothing else is left in it.
!macro REMOVE_INSTALLED_FILES FOLDER CREATED
  Delete "${FOLDER}\veltrano_webpki_host.exe"
  Delete "${FOLDER}\${CHROMIUM_MANIFEST_FILE}"
  Delete "${FOLDER}\${FIREFOX_MANIFEST_FILE}"
  Delete "${FOLDER}\${UNINSTALLER}"
  ${If} ${CREATED} == 1
    RMDir "${FOLDER}"
  ${EndIf}
!macroend

; The value of /TSA= in the parameters $R0, into $TimestampUrl; the error flag when the option is
; absent. GetOptions cannot serve here: it ends a value at its next '/'. An address has no
; spaces, so the value runs to the next space; quotes around it or around the whole option go.
Function TimestampOption
  StrLen $1 $R0
  StrCpy $0 0
  ${Do}
    ${If} $0 >= $1
      SetErrors
      Return
    ${EndIf}
    StrCpy $2 $R0 5 $0
    ${If} $2 == "/TSA="
      ${If} $0 == 0
        ${Break}
      ${EndIf}
      IntOp $3 $0 - 1
      StrCpy $3 $R0 1 $3
      ${If} $3 == " "
      ${OrIf} $3 == '"'
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  IntOp $0 $0 + 5
  StrCpy $2 $R0 "" $0
  StrCpy $0 0
  StrLen $1 $2
  ${Do}
    ${If} $0 >= $1
      ${Break}
    ${EndIf}
    StrCpy $3 $2 1 $0
    ${If} $3 == " "
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  StrCpy $2 $2 $0
  StrCpy $3 $2 1
  ${If} $3 == '"'
    StrCpy $2 $2 "" 1
  ${EndIf}
  StrCpy $3 $2 1 -1
  ${If} $3 == '"'
    StrCpy $2 $2 -1
  ${EndIf}
  StrCpy $TimestampUrl $2
  ClearErrors
FunctionEnd

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${If} ${Errors}
    StrCpy $MachineWide 0
    SetShellVarContext current
  ${Else}
    StrCpy $MachineWide 1
    UserInfo::GetAccountType
    Pop $R1
    ${If} $R1 != "Admin"
      MessageBox MB_ICONSTOP "A instalação para todos os usuários (/ALLUSERS) exige direitos de administrador." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    SetShellVarContext all
  ${EndIf}

  ClearErrors
  Call TimestampOption
  ${If} ${Errors}
    StrCpy $TimestampUrl ""
  ${Else}
    ; http:// or https:// and a host after it, as the host accepts it.
    StrCpy $R1 $TimestampUrl 7
    StrCpy $R2 $TimestampUrl 8
    StrLen $R3 $TimestampUrl
    StrCpy $R4 0
    ${If} $R1 == "http://"
    ${AndIf} $R3 > 7
      StrCpy $R4 1
    ${EndIf}
    ${If} $R2 == "https://"
    ${AndIf} $R3 > 8
      StrCpy $R4 1
    ${EndIf}
    ${If} $R4 == 0
      MessageBox MB_ICONSTOP "O endereço do servidor de carimbo do tempo (/TSA=$TimestampUrl) deve começar com http:// ou https:// e nomear o servidor." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}

  ; SHCTX is HKCU or HKLM, following SetShellVarContext.
  ReadRegStr $PreviousLocation SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $R2 SHCTX "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegDWORD $PreviousCreatedFolder SHCTX "${UNINSTALL_KEY}" "CreatedFolder"
  ${If} $R2 != ""
    ${VersionCompare} "$R2" "${VERSION}" $R3
    ${If} $R3 == 1
      MessageBox MB_ICONSTOP "Uma versão mais nova do ${PRODUCT_NAME} ($R2) já está instalada. Desinstale-a antes de instalar a versão ${VERSION}." /SD IDOK
      SetErrorLevel 3
      Quit
    ${EndIf}
  ${EndIf}

  ; /D= has set INSTDIR before this runs; otherwise an earlier installation is replaced in place.
  ${If} $INSTDIR == ""
    ${If} $PreviousLocation != ""
      StrCpy $INSTDIR $PreviousLocation
    ${ElseIf} $MachineWide == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT_NAME}"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
    ${EndIf}
  ${EndIf}
FunctionEnd

; Chrome and Edge read the machine's offers through the 32-bit registry view (on 64-bit Windows,
; HKLM\Software\WOW6432Node\...) and the user's from HKCU as it is.
!macro EXTENSION_REGISTRY_VIEW
  ${If} ${ShellVarContextAll}
    SetRegView 32
  ${EndIf}
!macroend

; Offers the extension ID from the store at URL to the browser that reads EXTENSIONS_KEY. The
; entry's value RECORD names the ID this installation offered: the uninstaller takes back only
; that key, and only while it still names the store. A key that holds anything else (another
; program's or the user's offer of the same ID) is left as it is and not recorded.
!macro OFFER_EXTENSION EXTENSIONS_KEY ID URL RECORD
  ClearErrors
  ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" "${RECORD}"
  ${If} ${Errors}
    StrCpy $R1 ""
  ${EndIf}
  !insertmacro EXTENSION_REGISTRY_VIEW
  ; An earlier installation offered another ID: its key goes, while it still names the store.
  ${If} $R1 != ""
  ${AndIf} $R1 != "${ID}"
    ReadRegStr $R2 SHCTX "${EXTENSIONS_KEY}\$R1" "update_url"
    ${If} $R2 S== "${URL}"
      DeleteRegKey SHCTX "${EXTENSIONS_KEY}\$R1"
    ${EndIf}
    StrCpy $R1 ""
  ${EndIf}
  ClearErrors
  ReadRegStr $R2 SHCTX "${EXTENSIONS_KEY}\${ID}" "update_url"
  ${If} $R1 == "${ID}"
  ${AndIfNot} ${Errors}
  ${AndIf} $R2 S== "${URL}"
    ; An earlier installation's own offer: it stays this installation's.
    StrCpy $R3 "ours"
  ${Else}
    ClearErrors
    EnumRegValue $R3 SHCTX "${EXTENSIONS_KEY}\${ID}" 0
    ${If} ${Errors}
      ; No key, or a key without values: the offer is this installation's.
      WriteRegStr SHCTX "${EXTENSIONS_KEY}\${ID}" "update_url" "${URL}"
      StrCpy $R3 "ours"
    ${Else}
      StrCpy $R3 "theirs"
    ${EndIf}
  ${EndIf}
  SetRegView default
  ${If} $R3 == "ours"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "${RECORD}" "${ID}"
  ${Else}
    DeleteRegValue SHCTX "${UNINSTALL_KEY}" "${RECORD}"
  ${EndIf}
!macroend

Section "-${PRODUCT_NAME}"
  ; The folder is removed at uninstallation only if an installation made it.
  ${If} $PreviousLocation == $INSTDIR
    StrCpy $CreatedFolder $PreviousCreatedFolder
  ${ElseIf} ${FileExists} "$INSTDIR\*.*"
    StrCpy $CreatedFolder 0
  ${Else}
    StrCpy $CreatedFolder 1
  ${EndIf}
  ; An earlier installation elsewhere (chosen with /D=) is replaced, not left behind.
  ${If} $PreviousLocation != ""
  ${AndIf} $PreviousLocation != $INSTDIR
    !insertmacro REMOVE_INSTALLED_FILES "$PreviousLocation" "$PreviousCreatedFolder"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=veltrano_webpki_host.exe" "${HOST_EXE}"
  File "/oname=${CHROMIUM_MANIFEST_FILE}" "${CHROMIUM_MANIFEST}"
  File "/oname=${FIREFOX_MANIFEST_FILE}" "${FIREFOX_MANIFEST}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  WriteRegStr SHCTX "${CHROME_KEY}" "" "$INSTDIR\${CHROMIUM_MANIFEST_FILE}"
  WriteRegStr SHCTX "${EDGE_KEY}" "" "$INSTDIR\${CHROMIUM_MANIFEST_FILE}"
  WriteRegStr SHCTX "${FIREFOX_KEY}" "" "$INSTDIR\${FIREFOX_MANIFEST_FILE}"

  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\veltrano_webpki_host.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ${If} $MachineWide == 1
    StrCpy $R1 '"$INSTDIR\${UNINSTALLER}" /ALLUSERS'
  ${Else}
    StrCpy $R1 '"$INSTDIR\${UNINSTALLER}"'
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" "$R1"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" "$R1 /S"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "CreatedFolder" $CreatedFolder

  !ifdef CHROME_EXTENSION_ID
    !insertmacro OFFER_EXTENSION "${CHROME_EXTENSIONS_KEY}" "${CHROME_EXTENSION_ID}" "${CHROME_STORE_UPDATE_URL}" "ChromeExtensionOffered"
  !endif
  !ifdef EDGE_EXTENSION_ID
    !insertmacro OFFER_EXTENSION "${EDGE_EXTENSIONS_KEY}" "${EDGE_EXTENSION_ID}" "${EDGE_STORE_UPDATE_URL}" "EdgeExtensionOffered"
  !endif

  ; The time-stamp server. The entry remembers what this installation wrote (TimestampUrlWritten)
  ; and the value it replaced (TimestampUrlReplaced), so that the uninstaller takes back only
  ; its own value. A value that someone else set and that already names this server is left
  ; theirs.
  ${If} $TimestampUrl != ""
    ClearErrors
    ReadRegStr $R3 SHCTX "${SETTINGS_KEY}" "TimestampUrl"
    ${If} ${Errors}
      StrCpy $R5 "absent"
    ${Else}
      StrCpy $R5 "present"
    ${EndIf}
    ClearErrors
    ReadRegStr $R4 SHCTX "${UNINSTALL_KEY}" "TimestampUrlWritten"
    ${If} ${Errors}
      StrCpy $R6 "none"
    ${Else}
      StrCpy $R6 "some"
    ${EndIf}
    ${If} $R5 == "present"
    ${AndIf} $R6 == "some"
    ${AndIf} $R3 S== $R4
      ; An earlier installation's own value: replaced, and what it had replaced stays recorded.
      WriteRegStr SHCTX "${SETTINGS_KEY}" "TimestampUrl" "$TimestampUrl"
      WriteRegStr SHCTX "${UNINSTALL_KEY}" "TimestampUrlWritten" "$TimestampUrl"
    ${ElseIf} $R5 == "present"
    ${AndIf} $R3 S== $TimestampUrl
      ; Someone else's value, already this address: it stays theirs.
      DeleteRegValue SHCTX "${UNINSTALL_KEY}" "TimestampUrlWritten"
      DeleteRegValue SHCTX "${UNINSTALL_KEY}" "TimestampUrlReplaced"
    ${Else}
      ${If} $R5 == "present"
        WriteRegStr SHCTX "${UNINSTALL_KEY}" "TimestampUrlReplaced" "$R3"
      ${Else}
        DeleteRegValue SHCTX "${UNINSTALL_KEY}" "TimestampUrlReplaced"
      ${EndIf}
      WriteRegStr SHCTX "${SETTINGS_KEY}" "TimestampUrl" "$TimestampUrl"
      WriteRegStr SHCTX "${UNINSTALL_KEY}" "TimestampUrlWritten" "$TimestampUrl"
    ${EndIf}
  ${EndIf}
SectionEnd

Function un.onInit
  ; A machine-wide installation registers its uninstaller with /ALLUSERS, and its entry under
  ; HKLM names this folder.
  ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
  ${OrIf} $R2 == $INSTDIR
    UserInfo::GetAccountType
    Pop $R1
    ${If} $R1 != "Admin"
      MessageBox MB_ICONSTOP "A desinstalação para todos os usuários exige direitos de administrador." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; Deletes a registry key that names a file of this folder; a key that names another
; installation's file, or another program's, stays.
!macro DELETE_KEY_NAMING KEY FILE
  ReadRegStr $R0 SHCTX "${KEY}" ""
  ${If} $R0 == "${FILE}"
    DeleteRegKey SHCTX "${KEY}"
  ${EndIf}
!macroend

; Takes back the offer of an extension that the entry's value RECORD names, while its key under
; EXTENSIONS_KEY still names the store at URL: one that someone has changed since stays.
!macro TAKE_BACK_EXTENSION EXTENSIONS_KEY URL RECORD
  ClearErrors
  ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" "${RECORD}"
  ${IfNot} ${Errors}
  ${AndIf} $R1 != ""
    !insertmacro EXTENSION_REGISTRY_VIEW
    ReadRegStr $R2 SHCTX "${EXTENSIONS_KEY}\$R1" "update_url"
    ${If} $R2 S== "${URL}"
      DeleteRegKey SHCTX "${EXTENSIONS_KEY}\$R1"
    ${EndIf}
    SetRegView default
  ${EndIf}
!macroend

Section "Uninstall"
  ReadRegDWORD $CreatedFolder SHCTX "${UNINSTALL_KEY}" "CreatedFolder"
  ; Only this host's keys: the NativeMessagingHosts keys may hold other hosts.
  !insertmacro DELETE_KEY_NAMING "${CHROME_KEY}" "$INSTDIR\${CHROMIUM_MANIFEST_FILE}"
  !insertmacro DELETE_KEY_NAMING "${EDGE_KEY}" "$INSTDIR\${CHROMIUM_MANIFEST_FILE}"
  !insertmacro DELETE_KEY_NAMING "${FIREFOX_KEY}" "$INSTDIR\${FIREFOX_MANIFEST_FILE}"
  ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    ; The time-stamp server's value, only while it still holds what the installer wrote: one
    ; that the user or an administrator has set since stays.
    ClearErrors
    ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" "TimestampUrlWritten"
    ${IfNot} ${Errors}
      ReadRegStr $R2 SHCTX "${SETTINGS_KEY}" "TimestampUrl"
      ${IfNot} ${Errors}
      ${AndIf} $R2 S== $R1
        ReadRegStr $R3 SHCTX "${UNINSTALL_KEY}" "TimestampUrlReplaced"
        ${If} ${Errors}
          DeleteRegValue SHCTX "${SETTINGS_KEY}" "TimestampUrl"
          DeleteRegKey /ifempty SHCTX "${SETTINGS_KEY}"
          DeleteRegKey /ifempty SHCTX "${SETTINGS_PARENT_KEY}"
        ${Else}
          WriteRegStr SHCTX "${SETTINGS_KEY}" "TimestampUrl" "$R3"
        ${EndIf}
      ${EndIf}
    ${EndIf}
    ; The extensions offered to Chrome and Edge, by any version of the installer.
    !insertmacro TAKE_BACK_EXTENSION "${CHROME_EXTENSIONS_KEY}" "${CHROME_STORE_UPDATE_URL}" "ChromeExtensionOffered"
    !insertmacro TAKE_BACK_EXTENSION "${EDGE_EXTENSIONS_KEY}" "${EDGE_STORE_UPDATE_URL}" "EdgeExtensionOffered"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${EndIf}
  !insertmacro REMOVE_INSTALLED_FILES "$INSTDIR" "$CreatedFolder"
SectionEnd
