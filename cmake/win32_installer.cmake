# Signatures and the installer of the Windows program (included by
# cmake/win32_program.cmake):
# - ResetUSB.dll is signed right after it is linked, before the image set
#   packs it into the program; LX70Updater.exe right after it is linked;
# - the `msi` target writes the WiX source (tools/installer_source.h), builds
#   the package with wixl into LX70_MSI_DIR and signs it; beside it, for the
#   upgrade test under Wine, an unsigned package of an older version.
# Signing uses LX70_SIGN_PKCS12 with the password in LX70_SIGN_PASSWORD_FILE
# (taken from the environment when set there), else a throw-away test
# certificate that the build makes; LX70_SIGN_TIMESTAMP_URL, when given,
# adds a time stamp.
find_program(LX70_OSSLSIGNCODE osslsigncode)
find_program(LX70_OPENSSL openssl)
find_program(LX70_WIXL wixl)
if(NOT LX70_OSSLSIGNCODE OR NOT LX70_OPENSSL)
  message(FATAL_ERROR "Signing the Windows program needs osslsigncode and openssl (Debian packages osslsigncode, openssl)")
endif()

foreach(setting LX70_SIGN_PKCS12 LX70_SIGN_PASSWORD_FILE LX70_SIGN_TIMESTAMP_URL LX70_SIGN_CA_FILE)
  if(DEFINED ENV{${setting}})
    set(${setting} "$ENV{${setting}}" CACHE STRING "" FORCE)
  endif()
endforeach()
set(LX70_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file of the code-signing certificate (empty: a test certificate)")
set(LX70_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of LX70_SIGN_PKCS12")
set(LX70_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server (empty: no time stamp)")
set(LX70_MSI_DIR ${PROJECT_SOURCE_DIR}/build/package/msi CACHE PATH "Where the msi target writes the installer")
set(LX70_MSI_OLDER_VERSION 0.0.1 CACHE STRING "Version of the older package of the upgrade test")

set(lx70_packaging ${PROJECT_SOURCE_DIR}/packaging/windows)
set(lx70_signing ${CMAKE_BINARY_DIR}/signing)
if(LX70_SIGN_PKCS12)
  if(NOT LX70_SIGN_PASSWORD_FILE)
    message(FATAL_ERROR "LX70_SIGN_PKCS12 needs LX70_SIGN_PASSWORD_FILE, a file holding its password")
  endif()
  set(LX70_SIGN_IDENTITY ${LX70_SIGN_PKCS12} ${LX70_SIGN_PASSWORD_FILE})
  # The signature checks trust the system's roots for a real certificate.
  set(LX70_SIGN_CA_FILE /etc/ssl/certs/ca-certificates.crt CACHE FILEPATH "Roots the signature checks trust")
  add_custom_target(lx70_signing_certificate)
else()
  set(LX70_SIGN_IDENTITY ${lx70_signing}/test-signing.p12 ${lx70_signing}/test-signing.pass)
  set(LX70_SIGN_CA_FILE ${lx70_signing}/test-ca.crt)
  add_custom_command(
    OUTPUT ${lx70_signing}/test-signing.p12
    BYPRODUCTS ${lx70_signing}/test-signing.pass ${lx70_signing}/test-ca.crt
    COMMAND ${lx70_packaging}/make-test-certificate ${lx70_signing}
    COMMENT "Making a test code-signing certificate"
    VERBATIM)
  add_custom_target(lx70_signing_certificate DEPENDS ${lx70_signing}/test-signing.p12)
endif()
set(lx70_sign ${lx70_packaging}/sign-file)
set(lx70_sign_stamp ${LX70_SIGN_TIMESTAMP_URL})

foreach(target lx70_reset_usb LX70Updater)
  add_dependencies(${target} lx70_signing_certificate)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${lx70_sign} $<TARGET_FILE:${target}> ${LX70_SIGN_IDENTITY} ${lx70_sign_stamp}
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endforeach()

# As tools/installer_source.h states it (the package check compares).
file(STRINGS ${PROJECT_SOURCE_DIR}/tools/installer_source.h lx70_upgrade_line REGEX "kInstallerUpgradeCode =")
string(REGEX MATCH "\\{[0-9A-F-]+\\}" LX70_INSTALLER_UPGRADE_CODE "${lx70_upgrade_line}")
set(lx70_installer_tool ${lx70_host_tools}/lx70_make_installer_source)
set(lx70_program_icon ${lx70_form_resources}/program.ico)
set(LX70_MSI ${LX70_MSI_DIR}/LX70Updater-${PROJECT_VERSION}-x64.msi)
set(LX70_MSI_OLDER ${CMAKE_BINARY_DIR}/msi/LX70Updater-${LX70_MSI_OLDER_VERSION}-x64.msi)
if(NOT LX70_MSI_OLDER_VERSION VERSION_LESS PROJECT_VERSION)
  message(FATAL_ERROR "LX70_MSI_OLDER_VERSION (${LX70_MSI_OLDER_VERSION}) must be older than ${PROJECT_VERSION}")
endif()

file(RELATIVE_PATH lx70_program_relative ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/bin/LX70Updater.exe)
file(RELATIVE_PATH lx70_icon_relative ${CMAKE_BINARY_DIR} ${lx70_program_icon})

# Builds one package: its WiX source in build/mingw/msi, then wixl.
function(lx70_add_msi output version wxs)
  add_custom_command(
    OUTPUT ${output}
    BYPRODUCTS ${wxs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/msi
    COMMAND ${lx70_installer_tool} ${wxs} ${version} ${lx70_program_relative} ${lx70_icon_relative}
    COMMAND ${LX70_WIXL} -a x64 -o ${output} ${wxs}
    ${ARGN}
    DEPENDS LX70Updater lx70_host_tools ${lx70_installer_tool} ${lx70_program_icon}
    # wixl takes its files by paths relative to where it runs.
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Building the installer ${output}"
    VERBATIM)
endfunction()

if(LX70_WIXL)
  lx70_add_msi(${LX70_MSI} ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/msi/lx70-updater.wxs
    COMMAND ${lx70_sign} ${LX70_MSI} ${LX70_SIGN_IDENTITY} ${lx70_sign_stamp})
  lx70_add_msi(${LX70_MSI_OLDER} ${LX70_MSI_OLDER_VERSION} ${CMAKE_BINARY_DIR}/msi/lx70-updater-older.wxs)
  add_custom_target(msi DEPENDS ${LX70_MSI} ${LX70_MSI_OLDER})
else()
  add_custom_target(msi COMMAND ${CMAKE_COMMAND} -E echo "wixl not found (Debian package wixl)" COMMAND false)
endif()
