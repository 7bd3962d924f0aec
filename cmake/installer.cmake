# The Windows installer, AssinadorVeltranoSetup.exe, made by makensis from installer/AssinadorVeltrano.nsi:
#   veltrano_add_installer(TARGET name OUTPUT file VERSION x.y.z
#                          [SIGN_PKCS12 file [SIGN_PASSWORD_FILE file | SIGN_PASSWORD_VARIABLE name]
#                           [SIGN_TIMESTAMP_URL url]]
#                          [CHROME_EXTENSION_ID id] [EDGE_EXTENSION_ID id])
# packs the host executable and the two native-messaging manifests (host_identity.cmake's
# settings), and offers Chrome and Edge the extension of the given store IDs. With SIGN_PKCS12,
# the packed host, the uninstaller and the installer carry an Authenticode signature
# (installer/authenticode_sign.sh). Everything is staged in the target's own folder, so that a
# build can make several installers. An installer that would admit the test extension is
# refused at configure time unless the build is a test build (host_identity.cmake).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/native_messaging_manifest.cmake)

find_program(VELTRANO_MAKENSIS makensis REQUIRED)

function(veltrano_add_installer)
  # What the list of installed programs shows; the ID names its entry.
  set(VELTRANO_PRODUCT_NAME "Assinador veltrano")
  set(VELTRANO_PRODUCT_ID "AssinadorVeltrano")
  set(VELTRANO_PUBLISHER "Veltrano")
  cmake_parse_arguments(ARG "" "TARGET;OUTPUT;VERSION;SIGN_PKCS12;SIGN_PASSWORD_FILE;SIGN_PASSWORD_VARIABLE;SIGN_TIMESTAMP_URL;CHROME_EXTENSION_ID;EDGE_EXTENSION_ID"
                        "DEPENDS" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_OUTPUT OR NOT ARG_VERSION)
    message(FATAL_ERROR "veltrano_add_installer needs TARGET, OUTPUT and VERSION")
  endif()
  if(VELTRANO_IDENTITY_REFUSAL)
    message(FATAL_ERROR "No Windows installer (${ARG_TARGET}) from these settings: ${VELTRANO_IDENTITY_REFUSAL}")
  endif()
  set(source_dir "${PROJECT_SOURCE_DIR}/installer")
  set(stage "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}")
  veltrano_native_messaging_manifests(OUTPUT_DIR "${stage}/manifests" HOST_PATH "veltrano_webpki_host.exe")

  set(sign_command "")
  set(nsis_sign_define "")
  if(ARG_SIGN_PKCS12)
    find_program(VELTRANO_OSSLSIGNCODE osslsigncode REQUIRED)
    set(sign_command bash "${source_dir}/authenticode_sign.sh" --pkcs12 "${ARG_SIGN_PKCS12}"
        --description "${VELTRANO_PRODUCT_NAME}")
    if(ARG_SIGN_PASSWORD_FILE)
      list(APPEND sign_command --password-file "${ARG_SIGN_PASSWORD_FILE}")
    elseif(ARG_SIGN_PASSWORD_VARIABLE)
      list(APPEND sign_command --password-variable "${ARG_SIGN_PASSWORD_VARIABLE}")
    endif()
    if(ARG_SIGN_TIMESTAMP_URL)
      list(APPEND sign_command --timestamp-url "${ARG_SIGN_TIMESTAMP_URL}")
    endif()
    list(JOIN sign_command "\" \"" quoted)
    set(nsis_sign_define "!define SIGN_COMMAND '\"${quoted}\"'\n")
  endif()

  # The host as packed: a copy, signed when the build signs.
  set(stage_host COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:veltrano_webpki_host>" "${stage}/veltrano_webpki_host.exe")
  if(sign_command)
    list(APPEND stage_host COMMAND ${sign_command} "${stage}/veltrano_webpki_host.exe")
  endif()
  add_custom_command(
    OUTPUT "${stage}/veltrano_webpki_host.exe"
    ${stage_host}
    DEPENDS veltrano_webpki_host "${source_dir}/authenticode_sign.sh" ${ARG_DEPENDS}
    COMMENT "Staging veltrano_webpki_host.exe for ${ARG_TARGET}"
    VERBATIM)

  set(nsis_extension_defines "")
  foreach(browser CHROME EDGE)
    if(ARG_${browser}_EXTENSION_ID)
      string(APPEND nsis_extension_defines "!define ${browser}_EXTENSION_ID \"${ARG_${browser}_EXTENSION_ID}\"\n")
    endif()
  endforeach()

  file(CONFIGURE OUTPUT "${stage}/config.nsh" @ONLY CONTENT [[
!define PRODUCT_NAME "@VELTRANO_PRODUCT_NAME@"
!define PRODUCT_ID "@VELTRANO_PRODUCT_ID@"
!define PUBLISHER "@VELTRANO_PUBLISHER@"
!define VERSION "@ARG_VERSION@"
!define HOST_NAME "@VELTRANO_NATIVE_HOST_NAME@"
!define HOST_EXE "@stage@/veltrano_webpki_host.exe"
!define CHROMIUM_MANIFEST "@stage@/manifests/chromium/@VELTRANO_NATIVE_HOST_NAME@.json"
!define FIREFOX_MANIFEST "@stage@/manifests/firefox/@VELTRANO_NATIVE_HOST_NAME@.json"
!define OUTFILE "@ARG_OUTPUT@"
@nsis_sign_define@@nsis_extension_defines@]])

  if(ARG_SIGN_PKCS12)
    set(comment "Building ${ARG_OUTPUT}, signed with ${ARG_SIGN_PKCS12}")
  else()
    set(comment "Building ${ARG_OUTPUT} (unsigned: no code-signing certificate given)")
  endif()
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${VELTRANO_MAKENSIS}" -V2 -WX -INPUTCHARSET UTF8 "-DCONFIG=${stage}/config.nsh"
            "${source_dir}/AssinadorVeltrano.nsi"
    DEPENDS "${source_dir}/AssinadorVeltrano.nsi" "${stage}/config.nsh" "${stage}/veltrano_webpki_host.exe"
            "${stage}/manifests/chromium/${VELTRANO_NATIVE_HOST_NAME}.json"
            "${stage}/manifests/firefox/${VELTRANO_NATIVE_HOST_NAME}.json"
    WORKING_DIRECTORY "${stage}"
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${ARG_TARGET} ALL DEPENDS "${ARG_OUTPUT}")
endfunction()
