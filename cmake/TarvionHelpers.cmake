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

# Precompiled headers: the outside headers most files include (the standard library,
# nlohmann/json, glm; GoogleTest in the tests, CLI11 in the front-ends), parsed once per
# build instead of once per file. A target built with the same flags reuses another's
# (REUSE_FROM); one with -D definitions of its own makes its own, as the compiler refuses
# a precompiled header made under other macros. clang (and emcc) only: GCC 12 does not keep
# the "#pragma GCC diagnostic" state in a precompiled header, and libstdc++ silences false
# -Warray-bounds hits in its own string code that way.
set(TARVION_PCH_HEADERS <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <filesystem> <fstream>
    <functional> <limits> <map> <memory> <mutex> <optional> <sstream> <string> <string_view>
    <thread> <unordered_map> <utility> <vector> <glm/glm.hpp> <nlohmann/json.hpp>)
set(TARVION_TEST_PCH_HEADERS ${TARVION_PCH_HEADERS} <gtest/gtest.h>)
# tarvion_pch(target PRIVATE header... | REUSE_FROM other): target_precompile_headers where it helps.
function(tarvion_pch target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_precompile_headers(${target} ${ARGN})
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

# Include roots: build/include-roots/<name>/ holds one symbolic link per source folder
# that code under <name> may include, so `#include "menus/x.h"` resolves only where
# menus/ is a declared dependency. A folder may be nested ("platform/kit").
set(TARVION_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)
function(tarvion_include_root name)
  set(dir ${TARVION_INCLUDE_ROOTS}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(folder ${ARGN})
    get_filename_component(parent ${dir}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${TARVION_ROOT}/${folder} ${dir}/${folder} SYMBOLIC)
  endforeach()
endfunction()

# tarvion_platform_library(name [SOURCES file...] [DEPS name...]) builds platform/<name>/*.cpp
# (or the given sources) into tarvion_platform_<name> (the engine: tarvion_engine). Its include
# root holds platform/<name> only and is public, so code that links it sees it too: each
# library sees its own folder and those below it, never one above.
function(tarvion_platform_library name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT P_SOURCES)
    file(GLOB_RECURSE P_SOURCES CONFIGURE_DEPENDS ${TARVION_ROOT}/platform/${name}/*.cpp)
  endif()
  tarvion_platform_target(lib ${name})
  tarvion_include_root(platform_${name} platform/${name})
  add_library(${lib} STATIC ${P_SOURCES})
  target_include_directories(${lib} PUBLIC ${TARVION_INCLUDE_ROOTS}/platform_${name})
  foreach(dep ${P_DEPS})
    tarvion_platform_target(dep_lib ${dep})
    target_link_libraries(${lib} PUBLIC ${dep_lib})
  endforeach()
  if(NOT name STREQUAL "engine")
    tarvion_pch(${lib} REUSE_FROM tarvion_engine)
  endif()
  tarvion_warnings(${lib})
endfunction()
function(tarvion_platform_target out name)
  if(name STREQUAL "engine")
    set(${out} tarvion_engine PARENT_SCOPE)
  else()
    set(${out} tarvion_platform_${name} PARENT_SCOPE)
  endif()
endfunction()

# tarvion_folder_library(folder [DEPS folder...]) builds folder/*.cpp into tarvion_<folder>,
# linked to the libraries of its dependencies. Its code may include platform/, its own
# folder and every folder it depends on, directly or through them; nothing else.
function(tarvion_folder_library folder)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  set(visible ${folder})
  set(libs tarvion_platform)
  foreach(dep ${F_DEPS})
    get_property(dep_visible GLOBAL PROPERTY TARVION_VISIBLE_${dep})
    list(APPEND visible ${dep_visible})
    list(APPEND libs tarvion_${dep})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY TARVION_VISIBLE_${folder} ${visible})
  tarvion_include_root(${folder} ${visible})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${TARVION_ROOT}/${folder}/*.cpp)
  if(sources)
    add_library(tarvion_${folder} STATIC ${sources})
    tarvion_pch(tarvion_${folder} REUSE_FROM tarvion_engine)
    target_include_directories(tarvion_${folder} PRIVATE ${TARVION_INCLUDE_ROOTS}/${folder})
    target_link_libraries(tarvion_${folder} PUBLIC ${libs})
    tarvion_warnings(tarvion_${folder})
  else()
    add_library(tarvion_${folder} INTERFACE)
    target_link_libraries(tarvion_${folder} INTERFACE ${libs})
  endif()
endfunction()

# tarvion_wall_test(LIBRARY target INCLUDE header EXPECT compiles|refused): a test that
# compiles a one-line source including `header` with the include paths `target` is built
# with. "refused" passes only when the compiler cannot find that very header: the wall
# between the folders, shown with a wrong-way include.
function(tarvion_wall_test)
  cmake_parse_arguments(W "" "LIBRARY;INCLUDE;EXPECT" "" ${ARGN})
  string(MAKE_C_IDENTIFIER "${W_INCLUDE}" id)
  set(dirs "$<TARGET_PROPERTY:${W_LIBRARY},INCLUDE_DIRECTORIES>")
  add_test(NAME "Walls.${W_LIBRARY}.${W_EXPECT}.${id}"
           COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} "-DDIRS=${dirs}"
                   -DHEADER=${W_INCLUDE} -DEXPECT=${W_EXPECT} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/walls/${W_LIBRARY}-${W_EXPECT}
                   -P ${TARVION_ROOT}/cmake/wall_check.cmake)
endfunction()

# tarvion_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT seconds] [WEB_SKIP "Suite.Test:..."] [OWN_PCH])
# One GoogleTest binary; each TEST becomes its own CTest entry with a time-out. It reuses the
# test support's precompiled header, or with OWN_PCH (a binary given definitions of its own)
# makes its own.
# ./test.sh exports ALSOFT_DRIVERS=null and SDL_AUDIODRIVER=dummy for every test.
function(tarvion_add_test)
  cmake_parse_arguments(T "OWN_PCH" "NAME;TIMEOUT;WEB_SKIP" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_OWN_PCH)
    tarvion_pch(${T_NAME} PRIVATE ${TARVION_TEST_PCH_HEADERS})
  else()
    tarvion_pch(${T_NAME} REUSE_FROM tarvion_test_support)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${T_NAME} PRIVATE ${TARVION_ROOT} ${TARVION_ROOT}/tests)
  tarvion_warnings(${T_NAME})
  if(EMSCRIPTEN)
    # The web build's tests run under node, one CTest entry per binary, with the real
    # file system underneath (assets, temporary folders).
    target_link_options(${T_NAME} PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
    set(filter)
    if(T_WEB_SKIP)
      set(filter "--gtest_filter=-${T_WEB_SKIP}")
    endif()
    add_test(NAME ${T_NAME} COMMAND ${TARVION_NODE} --no-experimental-fetch $<TARGET_FILE:${T_NAME}> ${filter}
             WORKING_DIRECTORY ${TARVION_ROOT})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
                         ENVIRONMENT "TARVION_ASSETS=${TARVION_ROOT}/assets;NODE_PATH=/usr/share/nodejs")
    return()
  endif()
  # Table-driven tests are named by their name generators ("Cash/...Purchase/ExactPrice").
  # Without NO_PRETTY_VALUES, CTest would append the parameter's printed bytes to a named
  # case ("# GetParam() = 40-byte object <...>"), which hold addresses and change every run.
  gtest_discover_tests(${T_NAME}
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${TARVION_ROOT}
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "TARVION_ASSETS=${TARVION_ROOT}/assets"
    DISCOVERY_TIMEOUT 60)
endfunction()
