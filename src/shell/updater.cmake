# The update check. Included from src/CMakeLists.txt in every build, so that its tests also run
# in the sanitizer build; only the GTK dialogs need the window's libraries.

set(TWINPANE_UPDATE_HOST "" CACHE STRING
    "Update host (\"name\" or \"name:port\") serving /latest.json over HTTPS; empty builds no update check")
set(TWINPANE_UPDATE_PUBKEY "" CACHE STRING
    "Base64 of the two-line public key file that release signatures are checked with")

if(NOT TWINPANE_UPDATE_HOST STREQUAL "")
  if(NOT TWINPANE_UPDATE_HOST MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
    message(FATAL_ERROR "TWINPANE_UPDATE_HOST must be a host name, optionally with :port")
  endif()
  if(NOT TWINPANE_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "TWINPANE_UPDATE_HOST needs TWINPANE_UPDATE_PUBKEY, the base64 public key")
  endif()
endif()

pkg_check_modules(TWINPANE_SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(CURL REQUIRED)

configure_file(${CMAKE_CURRENT_LIST_DIR}/update_config.h.in
               ${PROJECT_BINARY_DIR}/generated/shell/update_config.h @ONLY)

add_library(twinpane_updater STATIC
  ${CMAKE_CURRENT_LIST_DIR}/update_fetch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_signing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater.cpp)
target_include_directories(twinpane_updater
  PUBLIC ${PROJECT_SOURCE_DIR}/src
  PRIVATE ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(twinpane_updater
  PUBLIC CURL::libcurl PkgConfig::TWINPANE_SODIUM
  PRIVATE nlohmann_json::nlohmann_json Threads::Threads)

# The release tool: makes the key pair and signs each release's program file.
add_executable(twinpane-sign ${CMAKE_CURRENT_LIST_DIR}/update_sign_main.cpp)
target_link_libraries(twinpane-sign PRIVATE twinpane_updater)

if(TWINPANE_BUILD_APP)
  pkg_check_modules(TWINPANE_UPDATER_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  add_library(twinpane_updater_gtk STATIC ${CMAKE_CURRENT_LIST_DIR}/updater_gtk.cpp)
  target_link_libraries(twinpane_updater_gtk
    PUBLIC twinpane_updater PkgConfig::TWINPANE_UPDATER_GTK)
endif()
