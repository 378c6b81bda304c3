# The web build's dependencies, under the names the native build's find_package() gives.
# Everything comes from Debian packages or from npm (package.json), nothing else:
#   - header-only libraries from /usr/include, seen through a folder that holds only them
#     (all of /usr/include would shadow emscripten's own libc headers);
#   - stb's implementations compiled from two source files (cmake/web/stb_*impl.c);
#   - SQLite's amalgamation from the better-sqlite3 npm package (deps/sqlite3/sqlite3.c);
#   - GoogleTest from Debian's source in /usr/src/googletest;
#   - OpenAL and WebGL2 from emscripten itself.

# Every target of the web build: wasm exceptions (no JS round trip per try), and the
# coroutine shim's experimental header without its deprecation note.
add_compile_options(-fwasm-exceptions -Wno-deprecated-experimental-coroutine)
add_link_options(-fwasm-exceptions)
# Saturating float-to-int conversions, one instruction each instead of a range check and a
# branch around the trapping one (the grid and nav look-ups convert every position), and
# sign extension in one instruction: less code per conversion and a smaller module (the gain
# in steady per-frame time, 0 to 20 %, is within a loaded machine's noise). Chrome from 75,
# Firefox from 64 and Safari from 15 (its first with WebGL2) have both. Not bulk memory: with
# it, this wasm-ld wants atomics for thread-local storage.
add_compile_options(-mnontrapping-fptoint -msign-ext)
add_link_options(-mnontrapping-fptoint -msign-ext)
# emmalloc instead of dlmalloc (a smaller allocator: the game allocates little per frame),
# and text decoding through the browser's TextDecoder only, which every WebGL2 browser has.
add_link_options(-sMALLOC=emmalloc -sTEXTDECODER=2)
# Code that the page runs once or on a tap, not in a level's frames, compiled for size
# (-Oz): the menus and their panels, the start-up scene, the ad networks' set-up, the
# deployment and remote settings, the analytics queue, opening the settings store, the
# weapons catalogue, pictures, links and sharing, the store and rating pop-ups (29 KB of
# the gzipped page). Chosen by timing `tarvion-sim play` under node against the
# native build: a file whose code a level runs slows the simulation (the ad sandbox's,
# which runs every frame, by 3 % at -Oz or -Os), and so may inline code that a level
# shares with these files, since the linker keeps one copy of each.
set(TARVION_WEB_SIZE_SOURCES
  scenes/main_menu_scene.cpp scenes/startup_scene.cpp scenes/bootstrap.cpp
  services/remote_config_fb.cpp services/cross_promo_rmt_popup.cpp services/save_load_values.cpp
  services/app_store_config.cpp
  ads/unity_ads.cpp ads/max_ads.cpp ads/admob_ads.cpp ads/rewards.cpp ads/ad_buttons.cpp
  ads/monetization_manager.cpp
  game/message_canvas.cpp
  platform/remote/remote_config.cpp platform/remote/analytics.cpp platform/remote/analytics_uploader.cpp
  platform/rate/rate_popup.cpp platform/share/share.cpp platform/share/share_clipboard.cpp
  progress/weapons_info.cpp
  platform/engine/config.cpp platform/engine/outside_input.cpp platform/engine/http_url.cpp
  platform/engine/store/sqlite_db.cpp platform/engine/backend/web/engine_image_decode.cpp
  platform/engine/backend/web/engine_image_encode.cpp platform/engine/backend/web/engine_url_launch.cpp)
file(GLOB TARVION_WEB_SIZE_FOLDERS RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/menus/*.cpp ${CMAKE_SOURCE_DIR}/engagement/*.cpp)
list(APPEND TARVION_WEB_SIZE_SOURCES ${TARVION_WEB_SIZE_FOLDERS})
# Called once the libraries exist (source properties belong to the folder whose
# CMakeLists made the target). Without the precompiled header, which is built at -O2.
function(tarvion_web_size_sources)
  foreach(f ${TARVION_WEB_SIZE_SOURCES})
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} DIRECTORY ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform
                                PROPERTIES COMPILE_OPTIONS -Oz SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()

# After the link, binaryen once more for size over the whole module (emcc's own pass is
# -O2): 8 KB less of the gzipped page, the simulation's speed the same. (A link at -Os
# instead also reorders the functions, which costs gzip more than it saves.) The page and
# tarvion-sim both get it, so that the simulation times the page's code.
find_program(TARVION_WASM_OPT wasm-opt REQUIRED)
function(tarvion_web_shrink target wasm)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${TARVION_WASM_OPT} --mvp-features --enable-nontrapping-float-to-int --enable-sign-ext
            --enable-exception-handling -Os --low-memory-unused --zero-filled-memory ${wasm} -o ${wasm}
    COMMENT "Shrinking ${wasm}")
endfunction()

# emcc's JavaScript optimiser needs Debian's node modules (acorn) on node's path.
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")

set(TARVION_WEB_INCLUDE ${CMAKE_BINARY_DIR}/web-include)
file(REMOVE_RECURSE ${TARVION_WEB_INCLUDE})
file(MAKE_DIRECTORY ${TARVION_WEB_INCLUDE})
foreach(dir nlohmann glm CLI tweeny)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${TARVION_WEB_INCLUDE}/${dir} SYMBOLIC)
endforeach()
file(GLOB STB_HEADERS /usr/include/stb/*.h)
if(NOT STB_HEADERS)
  message(FATAL_ERROR "/usr/include/stb is missing: run scripts/deps.sh")
endif()
foreach(h ${STB_HEADERS})
  get_filename_component(n ${h} NAME)
  file(CREATE_LINK ${h} ${TARVION_WEB_INCLUDE}/${n} SYMBOLIC)
endforeach()

add_library(tarvion_web_headers INTERFACE)
target_include_directories(tarvion_web_headers SYSTEM INTERFACE ${TARVION_WEB_INCLUDE})
foreach(name glm::glm nlohmann_json::nlohmann_json CLI11::CLI11)
  add_library(${name} ALIAS tarvion_web_headers)
endforeach()
add_library(tweeny_headers ALIAS tarvion_web_headers)

# Test binaries and the replay check run under node.
if(NODE_JS_EXECUTABLE)
  set(TARVION_NODE ${NODE_JS_EXECUTABLE})
else()
  find_program(TARVION_NODE node REQUIRED)
endif()

# No threads in the web build (see engine::Workers' single-threaded mode).
add_library(Threads::Threads INTERFACE IMPORTED)
# libcurl's place is taken by the fetch implementation in platform/engine/backend/web.
add_library(CURL::libcurl INTERFACE IMPORTED)

add_library(tarvion_stb STATIC ${CMAKE_SOURCE_DIR}/cmake/web/stb_impl.c ${CMAKE_SOURCE_DIR}/cmake/web/stb_image_impl.c)
target_include_directories(tarvion_stb SYSTEM PUBLIC ${TARVION_WEB_INCLUDE})
target_compile_options(tarvion_stb PRIVATE -w)
set_source_files_properties(${CMAKE_SOURCE_DIR}/cmake/web/stb_image_impl.c PROPERTIES COMPILE_OPTIONS -Oz)
add_library(PkgConfig::STB ALIAS tarvion_stb)

set(TARVION_SQLITE_DIR ${CMAKE_SOURCE_DIR}/node_modules/better-sqlite3/deps/sqlite3 CACHE PATH
    "Folder holding SQLite's amalgamation (sqlite3.c and sqlite3.h)")
if(NOT EXISTS ${TARVION_SQLITE_DIR}/sqlite3.c)
  message(FATAL_ERROR "No SQLite amalgamation in ${TARVION_SQLITE_DIR}: run scripts/web_deps.sh")
endif()
# The amalgamation through cmake/web/sqlite3_lean.c, which answers the parser's calls for
# the statements left out below.
add_library(tarvion_sqlite STATIC ${CMAKE_SOURCE_DIR}/cmake/web/sqlite3_lean.c)
target_include_directories(tarvion_sqlite SYSTEM PUBLIC ${TARVION_SQLITE_DIR})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/cmake/web/sqlite3_lean.c APPEND PROPERTY OBJECT_DEPENDS
             ${TARVION_SQLITE_DIR}/sqlite3.c)
# One thread, no extensions to load, no memory statistics: smaller and faster in wasm.
target_compile_definitions(tarvion_sqlite PUBLIC SQLITE_THREADSAFE=0 SQLITE_OMIT_LOAD_EXTENSION
                                                 SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_DQS=0
                                                 SQLITE_OMIT_DEPRECATED SQLITE_OMIT_SHARED_CACHE)
# Only what the game's stores and the analytics queue use: one table each with plain
# statements, upserts, savepoints, WAL and quick_check. Everything else is left out of
# the page's download: SQL functions for JSON and dates, UTF-16, ALTER TABLE, views,
# triggers, virtual tables, ATTACH, VACUUM, ANALYZE, REINDEX, EXPLAIN, foreign keys,
# CHECK, generated columns, RETURNING, the authorizer, tracing, progress callbacks, blob
# I/O, the optimiser's rarer rewrites. (Window functions, WITH and subqueries stay: the
# parser's actions for them are not separate builders.)
target_compile_definitions(tarvion_sqlite PRIVATE
  SQLITE_OMIT_ALTERTABLE SQLITE_OMIT_VIEW SQLITE_OMIT_TRIGGER SQLITE_OMIT_VIRTUALTABLE
  SQLITE_OMIT_ATTACH SQLITE_OMIT_VACUUM SQLITE_OMIT_ANALYZE SQLITE_OMIT_REINDEX
  SQLITE_OMIT_JSON SQLITE_OMIT_DATETIME_FUNCS SQLITE_OMIT_LOCALTIME SQLITE_OMIT_UTF16
  SQLITE_OMIT_EXPLAIN
  SQLITE_OMIT_FOREIGN_KEY SQLITE_OMIT_CHECK SQLITE_OMIT_GENERATED_COLUMNS SQLITE_OMIT_RETURNING
  SQLITE_OMIT_AUTHORIZATION SQLITE_OMIT_TRACE SQLITE_OMIT_PROGRESS_CALLBACK SQLITE_OMIT_INCRBLOB
  SQLITE_OMIT_DESERIALIZE SQLITE_OMIT_COMPLETE SQLITE_OMIT_GET_TABLE SQLITE_OMIT_TCL_VARIABLE
  SQLITE_OMIT_DECLTYPE SQLITE_OMIT_INTROSPECTION_PRAGMAS SQLITE_OMIT_CASE_SENSITIVE_LIKE_PRAGMA
  SQLITE_OMIT_SCHEMA_VERSION_PRAGMAS SQLITE_OMIT_AUTOMATIC_INDEX SQLITE_OMIT_XFER_OPT
  SQLITE_OMIT_LIKE_OPTIMIZATION SQLITE_OMIT_BETWEEN_OPTIMIZATION SQLITE_OMIT_OR_OPTIMIZATION
  SQLITE_OMIT_SEH SQLITE_OMIT_POPEN SQLITE_UNTESTABLE SQLITE_MAX_EXPR_DEPTH=0
  SQLITE_LIKE_DOESNT_MATCH_BLOBS)
# The web preset compiles for speed (-O2); SQLite, which works at start-up and on a save
# rather than every frame, for size (-O2 would add a sixth to the page's gzipped download).
# Not -Oz: the settings the level reads go through it, and at -Oz the simulation's frame
# costs a tenth more. The game's own C++ stays at -O2 but for TARVION_WEB_SIZE_SOURCES.
# emcc keeps -Os once given, whatever -O follows, so -Os can only narrow -O2, never the reverse.
target_compile_options(tarvion_sqlite PRIVATE -w -Os)
add_library(SQLite::SQLite3 ALIAS tarvion_sqlite)

add_library(OpenAL::OpenAL INTERFACE IMPORTED)
set_property(TARGET OpenAL::OpenAL PROPERTY INTERFACE_LINK_OPTIONS -lopenal)

if(TARVION_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # googletest's own CMake defines the GTest:: names.
  foreach(lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
