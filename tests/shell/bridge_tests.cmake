# The bridge's plain half and the command thread need no display, so their tests run in every
# build, the sanitizer builds included.
add_executable(twinpane_bridge_tests
  ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_worker_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sent_texts_test.cpp)
target_link_libraries(twinpane_bridge_tests PRIVATE twinpane_bridge GTest::gtest_main)
target_compile_definitions(twinpane_bridge_tests PRIVATE
  TWINPANE_TEXT_CHANGES="${CMAKE_CURRENT_LIST_DIR}/fixtures/text_changes.json")
gtest_discover_tests(twinpane_bridge_tests)

# The reader's kept choices and their commands: GLib alone, no display.
add_executable(twinpane_settings_tests ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp)
target_link_libraries(twinpane_settings_tests PRIVATE twinpane_settings GTest::gtest_main)
gtest_discover_tests(twinpane_settings_tests)
