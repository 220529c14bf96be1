# vorlin_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
# One GoogleTest program; each test case runs in its own process through
# CTest, so process-wide state (log switches, registries) cannot leak
# between cases.
function(vorlin_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Exported symbols let backtrace_symbols name the frames in stack traces.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300)
endfunction()
