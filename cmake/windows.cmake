# The Windows build (included from the top CMakeLists.txt when WIN32): the
# tests that run inside one process, cross-built with GoogleTest from its
# sources, and the second process of the sharing tests. CTest runs them
# under Wine (the toolchain files set the emulator).
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
if(NOT BUILD_TESTING)
  return()
endif()
if(NOT EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(STATUS "No GoogleTest sources in ${GTEST_SOURCE_DIR}: the Windows tests are not built")
  return()
endif()
enable_testing()

add_executable(hold tests/win/hold.cpp)
target_link_options(hold PRIVATE -municode)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The in-process tests of the areas above the host layer that need no POSIX
# host, and the Windows host's own rules. One test per program: every start
# of a Wine process costs a few tenths of a second.
set(win_unit_tests
  tests/config/dirs_cfg_test.cpp tests/config/main_cfg_test.cpp tests/config/node_cfg_test.cpp
  tests/config/qnet_cfg_test.cpp tests/config/subs_cfg_test.cpp tests/config/xtrn_cfg_test.cpp
  tests/index/parse_format_test.cpp tests/index/convert_indexes_test.cpp
  tests/users/codec_test.cpp tests/users/user_1a_test.cpp tests/users/user_1b_test.cpp
  tests/users/user_phase_test.cpp)
# A death test whose child's standard output does not reach GoogleTest's
# pipe on Windows; the same fatal path runs in the whole-installation tests.
set(win_filter_node_cfg_test --gtest_filter=-NodeCfg.AllocationFailureOfTheResultListIsFatal)
foreach(src ${win_unit_tests})
  get_filename_component(name ${src} NAME_WE)
  add_executable(win_${name} ${src} tests/win/test_util_win.cpp tests/test_text.cpp)
  target_include_directories(win_${name} PRIVATE tests tests/win)
  # The tests count sizes in unsigned long, which is 32 bits on Windows.
  target_compile_options(win_${name} PRIVATE -Wno-conversion -include ${CMAKE_SOURCE_DIR}/tests/win/posix_shim.h)
  target_compile_definitions(win_${name} PRIVATE CONVERTER_BIN="1ato1b.exe" CHECKER_BIN="1ato1b-check.exe" SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(win_${name} PRIVATE conv gtest gtest_main)
  add_test(NAME win.${name} COMMAND win_${name} ${win_filter_${name}})
  set_tests_properties(win.${name} PROPERTIES ENVIRONMENT "TZ=UTC;WINEDEBUG=-all")
endforeach()

file(GLOB win_host_tests CONFIGURE_DEPENDS tests/win/*_test.cpp)
if(win_host_tests)
  # With the fault switches, which the host-call tests read from the environment.
  add_executable(win_host_test ${win_host_tests} tests/win/test_util_win.cpp tests/test_text.cpp
    src/platform/fault_switches.cpp)
  target_include_directories(win_host_test PRIVATE tests tests/win)
  target_compile_options(win_host_test PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/win/posix_shim.h)
  target_link_libraries(win_host_test PRIVATE conv gtest gtest_main)
  target_compile_definitions(win_host_test PRIVATE HOLD_EXE="$<TARGET_FILE_NAME:hold>"
    CONVERTER_BIN="1ato1b.exe" CHECKER_BIN="1ato1b-check.exe" SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(win_host_test hold)
  add_test(NAME win.host COMMAND win_host_test)
  set_tests_properties(win.host PROPERTIES ENVIRONMENT "TZ=UTC;WINEDEBUG=-all")
endif()
