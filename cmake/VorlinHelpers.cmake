# vorlin_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
# One GoogleTest program; each test case runs in its own process through
# CTest, so process-wide state (log switches, registries) cannot leak
# between cases. The target tests_<label> builds every test program of a
# label (and the programs they start), for builds that run one label only.
function(vorlin_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Exported symbols let backtrace_symbols name the frames in stack traces.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  set(props TIMEOUT 300)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  foreach(label ${T_LABELS})
    if(NOT TARGET tests_${label})
      add_custom_target(tests_${label})
    endif()
    add_dependencies(tests_${label} ${name})
  endforeach()
  if(T_LABELS)
    # Labels are set once the tests are known: handed to the discovery as a
    # property, a second label would be read as a property name.
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${label_script}
      "foreach(test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
  endif()
endfunction()

# vorlin_test_dir(LIBS <libs...> [LABELS <labels...>] [PROGRAMS <programs...>])
# Every <name>_test.cpp in the calling folder becomes its own test program
# <folder>_<name>, so one unfinished test file cannot break the others.
# PROGRAMS names the programs the tests start; they are built first and found
# in the one program folder (see vorlin_program).
# A test file names its own labels in a line of its own near the top:
#   // test-labels: services threads
# "services" - waits on the real ZooKeeper or memcached; "timing" - waits on
# the real clock; "threads" - runs threads (ThreadSanitizer runs these);
# "slow" - takes more than a few seconds.
function(vorlin_test_dir)
  cmake_parse_arguments(T "" "" "LIBS;LABELS;PROGRAMS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(SORT test_sources)
  foreach(src ${test_sources})
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" base ${base})
    set(labels ${T_LABELS})
    file(STRINGS ${src} marker REGEX "^// test-labels:" LIMIT_COUNT 1)
    if(marker)
      string(REGEX REPLACE "^// test-labels:[ ]*" "" marker "${marker}")
      separate_arguments(file_labels UNIX_COMMAND "${marker}")
      list(APPEND labels ${file_labels})
      list(REMOVE_DUPLICATES labels)
    endif()
    vorlin_test(${folder}_${base} SOURCES ${src} LIBS ${T_LIBS} test_support LABELS ${labels})
    if(T_PROGRAMS)
      add_dependencies(${folder}_${base} ${T_PROGRAMS})
    endif()
  endforeach()
endfunction()

# vorlin_library(<name> [DIRS <subfolders...>] [EXCLUDE <regex>] [LIBS <public libs...>])
# A static library of every .cpp below the calling folder (or the given
# subfolders), so that adding a file needs no CMake change.
function(vorlin_library name)
  cmake_parse_arguments(L "" "EXCLUDE" "DIRS;LIBS" ${ARGN})
  if(NOT L_DIRS)
    set(L_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(sources)
  foreach(dir ${L_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  list(SORT sources)
  if(NOT sources)
    # A library whose first source file has not been written yet.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${name} STATIC ${sources})
  add_dependencies(vorlin_libraries ${name})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
endfunction()

# vorlin_link_mimalloc(<target>)
# With VORLIN_MIMALLOC, every allocation of the target goes to mimalloc: the
# library is linked even though no symbol of its own is named, so that its
# malloc and free take the place of the C library's; --as-needed, which
# drops such a library, is lifted for it alone.
set(CMAKE_LINK_LIBRARY_USING_vorlin_always
    "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_vorlin_always_SUPPORTED TRUE)
function(vorlin_link_mimalloc name)
  if(VORLIN_MIMALLOC)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:vorlin_always,mimalloc>")
  endif()
endfunction()

# vorlin_program(<name> SOURCES <files...> LIBS <libs...> [MIMALLOC])
# A program, written to the one program folder of the build tree
# (${CMAKE_BINARY_DIR}/bin), where tests find it by name, and installed to
# bin/ of the prefix. It is linked with --as-needed: a library named on the
# link line that the program never calls is not loaded at its every start.
# MIMALLOC: the program allocates with mimalloc (with VORLIN_MIMALLOC); which
# programs do is chosen by measurement (README, "Start-up and allocators").
function(vorlin_program name)
  cmake_parse_arguments(P "MIMALLOC" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_link_options(${name} PRIVATE "LINKER:--as-needed")
  # A command is a process that lives some milliseconds: loading and
  # relocating the shared C++ runtime was the largest part of its start-up.
  # Linked in, only what the program uses comes along. No C++ object crosses
  # into a library the programs open later (the memcached client brings its
  # own shared runtime for itself). The sanitizer builds keep it shared:
  # their runtimes replace its allocation functions.
  if(NOT VORLIN_SANITIZE AND NOT VORLIN_TSAN AND NOT VORLIN_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(P_MIMALLOC)
    vorlin_link_mimalloc(${name})
  endif()
  # The tests start the programs: under ThreadSanitizer they carry the
  # suppressions the test programs carry.
  if(VORLIN_TSAN)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/tsan_suppressions.cpp)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()
