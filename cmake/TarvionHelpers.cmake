# Shared build helpers: warning flags, globbed libraries and test registration.

set(TARVION_ROOT ${CMAKE_SOURCE_DIR})

function(tarvion_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 reports false -Wrestrict/-Wstringop-overflow hits inside libstdc++'s own
  # std::string code at -O2 and above (GCC bugs 105329, 105651); they say nothing about ours.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow)
  endif()
  if(TARVION_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tarvion_glob(OUT dir...) collects the .cpp files under the given folders.
function(tarvion_glob out)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${TARVION_ROOT}/${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# tarvion_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT seconds])
# One GoogleTest binary; each TEST becomes its own CTest entry with a time-out.
# ./test.sh exports ALSOFT_DRIVERS=null and SDL_AUDIODRIVER=dummy for every test.
function(tarvion_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${T_NAME} PRIVATE ${TARVION_ROOT} ${TARVION_ROOT}/tests)
  tarvion_warnings(${T_NAME})
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${TARVION_ROOT}
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "TARVION_ASSETS=${TARVION_ROOT}/assets"
    DISCOVERY_TIMEOUT 60)
endfunction()
