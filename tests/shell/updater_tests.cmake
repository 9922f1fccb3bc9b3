# Tests of the update check. Included from tests/CMakeLists.txt in every build: they need no
# display, only python3 and openssl for the local HTTPS server and its certificate.

add_executable(updater_test
  ${CMAKE_CURRENT_LIST_DIR}/update_manifest_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_signature_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_sign_tool_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_test.cpp)
target_link_libraries(updater_test PRIVATE twinpane_updater GTest::gtest_main)
target_compile_definitions(updater_test PRIVATE
  UPDATE_TEST_SERVER="${CMAKE_CURRENT_LIST_DIR}/update_test_server.py"
  SIGN_TOOL="$<TARGET_FILE:twinpane-sign>")
add_dependencies(updater_test twinpane-sign)
gtest_discover_tests(updater_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

if(TWINPANE_BUILD_APP)
  add_executable(updater_gtk_test ${CMAKE_CURRENT_LIST_DIR}/updater_gtk_test.cpp)
  target_link_libraries(updater_gtk_test PRIVATE twinpane_updater_gtk GTest::gtest_main)
  twinpane_discover_window_tests(updater_gtk_test TIMEOUT 120)
endif()
