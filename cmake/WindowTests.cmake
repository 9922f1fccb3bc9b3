# Registers every GoogleTest case of a test binary that needs a display. Each case runs in an
# Xvfb of its own, started by xvfb-run, which is the binary's launcher both for listing its
# cases and for running them. Only one Xvfb starts at a time: xvfb-run -a can pick the same
# display twice when two start together.
#
# In the AddressSanitizer build the launcher also sets the sanitizer's options for the binary
# and every process it starts. GTK, fontconfig, the accessibility bus and the web view keep
# memory for the life of the process, which the leak check would report at exit: the
# suppressions name frames inside those libraries' own allocations, and they only match with
# the whole call stack (the fast unwinder stops at the first system library, which is built
# without frame pointers). NO_LEAK_CHECK turns the leak check off for binaries whose processes
# load the product page: the web view then keeps a few blocks at exit that only its own
# unnamed frames allocate, which no suppression can tell from ours. Memory errors are still
# checked there.
function(twinpane_discover_window_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_LEAK_CHECK" "TIMEOUT" "")
  set(launcher xvfb-run -a -s "-screen 0 1280x800x24")
  if(TWINPANE_SANITIZE)
    if(arg_NO_LEAK_CHECK)
      set(asan_options "detect_leaks=0:abort_on_error=1")
    else()
      set(asan_options "detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0")
    endif()
    list(PREPEND launcher env "ASAN_OPTIONS=${asan_options}"
         "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan_system_libraries.supp")
  endif()
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${launcher})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${arg_TIMEOUT} RESOURCE_LOCK xvfb)
endfunction()
