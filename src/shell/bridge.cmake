# The bridge's plain half: the protocol shared with the page, the command table, reading the
# page's messages, the command thread and the built-in files. It needs no window libraries, so
# it is built, and tested under the sanitizers, in every build.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# protocol.json is the one description of what crosses the bridge: the page imports it, and
# these headers are made from it.
set(protocol_json ${CMAKE_CURRENT_LIST_DIR}/protocol.json)
set(protocol_headers
  ${PROJECT_BINARY_DIR}/generated/shell/protocol.h
  ${PROJECT_BINARY_DIR}/generated/shell/protocol_commands.h)
add_custom_command(
  OUTPUT ${protocol_headers}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/gen_protocol.py
          --json ${protocol_json} --out-dir ${PROJECT_BINARY_DIR}/generated
  DEPENDS ${protocol_json} ${CMAKE_CURRENT_LIST_DIR}/gen_protocol.py
  COMMENT "Generating the bridge protocol's headers"
  VERBATIM)
add_custom_target(twinpane_protocol_headers DEPENDS ${protocol_headers})

add_library(twinpane_bridge STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/embedded_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sent_texts.cpp
  ${protocol_headers})
add_dependencies(twinpane_bridge twinpane_protocol_headers)
target_include_directories(twinpane_bridge
  PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(twinpane_bridge PUBLIC nlohmann_json::nlohmann_json Threads::Threads)

# The reader's kept choices in their key file, and the page's commands for them: GLib alone, so
# that the page's test host and the tests use them without a window.
pkg_check_modules(TWINPANE_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
add_library(twinpane_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_commands.cpp)
target_link_libraries(twinpane_settings PUBLIC twinpane_bridge PRIVATE PkgConfig::TWINPANE_GLIB)
