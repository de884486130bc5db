# The browser's sound (Web Audio pulling from the desktop's mixer) and the device root in
# IndexedDB: a library for the browser program, whose link flags bring the scripts along.
# Included by the browser program's CMake file; the program links sorvik_web_store_sound.
find_path(web_boost_parent boost/lockfree/spsc_queue.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
set(web_store_sound_headers ${CMAKE_BINARY_DIR}/host-headers-boost)
file(MAKE_DIRECTORY ${web_store_sound_headers})
file(CREATE_LINK ${web_boost_parent}/boost ${web_store_sound_headers}/boost SYMBOLIC)

add_library(sorvik_web_store_sound STATIC
  ${CMAKE_CURRENT_LIST_DIR}/web_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_storage.cpp
  # The desktop's mixer as it is: the context pulls from it as SDL's device does.
  ${CMAKE_SOURCE_DIR}/platform/desktop/device_mixer.cpp)
target_include_directories(sorvik_web_store_sound PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(sorvik_web_store_sound SYSTEM PRIVATE ${web_store_sound_headers})
target_link_libraries(sorvik_web_store_sound PUBLIC sorvik_engine)
target_link_options(sorvik_web_store_sound INTERFACE
  "SHELL:--js-library ${CMAKE_CURRENT_LIST_DIR}/web_audio.js"
  "SHELL:--pre-js ${CMAKE_CURRENT_LIST_DIR}/web_storage.js"
  -lidbfs.js)
set_property(TARGET sorvik_web_store_sound APPEND PROPERTY INTERFACE_LINK_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/web_audio.js ${CMAKE_CURRENT_LIST_DIR}/web_storage.js)
