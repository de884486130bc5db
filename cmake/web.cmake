# The WebAssembly build (emscripten, see scripts/build-web.sh): the engine, the screens
# and the headless platform, run under Node with its file system. The libraries come
# from scripts/web-deps.sh's prefix, found through pkg-config and CMAKE_PREFIX_PATH.
set(SORVIK_DESKTOP OFF CACHE BOOL "" FORCE)
set(SORVIK_WEBKIT OFF CACHE BOOL "" FORCE)
set(SORVIK_TESTS OFF CACHE BOOL "" FORCE)
set(SORVIK_BENCH OFF CACHE BOOL "" FORCE)
set(SORVIK_FUZZ OFF CACHE BOOL "" FORCE)
set(SORVIK_CONTENT OFF CACHE BOOL "" FORCE)
set(SORVIK_WEB_NATIVE_BUILD "" CACHE PATH "A native build whose content and traces the web build is checked against")

# emscripten's exceptions and setjmp/longjmp are JavaScript-based (Debian's build has no
# WebAssembly ones); the libraries are built the same way.
add_compile_options(-fexceptions)
include_directories(SYSTEM BEFORE ${CMAKE_SOURCE_DIR}/platform/web/compat)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1 -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sTOTAL_STACK=8MB
                 -sENVIRONMENT=node --closure=0)

# Header-only libraries from Debian's packages: their CMake files point into the host's
# include folder, which must not come before emscripten's own headers; only their own
# folders are linked into the build.
set(web_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${web_headers})
foreach(dir nlohmann glm)
  find_path(web_${dir}_parent ${dir} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(CREATE_LINK ${web_${dir}_parent}/${dir} ${web_headers}/${dir} SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${web_headers})
add_library(glm::glm INTERFACE IMPORTED)
target_include_directories(glm::glm SYSTEM INTERFACE ${web_headers})

# The web program's traces against the native build's on the same scripted flows.
if(SORVIK_WEB_NATIVE_BUILD)
  enable_testing()
  add_test(NAME web_traces COMMAND ${CMAKE_SOURCE_DIR}/tests/web/compare_traces.sh ${SORVIK_WEB_NATIVE_BUILD}
                                   ${CMAKE_BINARY_DIR})
endif()
