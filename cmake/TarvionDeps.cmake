# Every dependency comes from Debian packages (see scripts/deps.sh).
if(EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/TarvionWebDeps.cmake)
  return()
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(glm REQUIRED)
find_package(CLI11 REQUIRED)
find_package(OpenAL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
include(GoogleTest)

pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# Outside pictures: libspng for PNG, libjpeg-turbo for JPEG (platform/engine/image_decode.cpp).
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)

if(TARVION_BUILD_DESKTOP)
  find_package(SDL2 REQUIRED)
  find_package(OpenGL REQUIRED)
endif()

# tweeny is header-only
find_path(TWEENY_INCLUDE_DIR tweeny/tweeny.h REQUIRED)
add_library(tweeny_headers INTERFACE)
target_include_directories(tweeny_headers SYSTEM INTERFACE ${TWEENY_INCLUDE_DIR})
