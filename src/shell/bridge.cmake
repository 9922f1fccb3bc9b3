# The bridge's plain half: reading the page's messages, the command thread and the built-in
# files. It needs no window libraries, so it is built, and tested under the sanitizers, in
# every build.
add_library(twinpane_bridge STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/embedded_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sent_texts.cpp)
target_include_directories(twinpane_bridge PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(twinpane_bridge PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
