# Registers every GoogleTest case of a test binary that needs a display. Each case runs in an
# Xvfb of its own, started by xvfb-run, which is the binary's launcher both for listing its
# cases and for running them. Only one Xvfb starts at a time: xvfb-run -a can pick the same
# display twice when two start together.
function(twinpane_discover_window_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "")
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
               xvfb-run -a -s "-screen 0 1280x800x24")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${arg_TIMEOUT} RESOURCE_LOCK xvfb)
endfunction()
