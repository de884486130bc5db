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

# The site's manifest with the app's icons and the service worker's registration put into
# `site` once the targets after `name` (those that fill the site) are built, then the
# service worker stamped with every file there: a target of its own, run at each build.
function(sorvik_web_site name site)
  set(here ${CMAKE_SOURCE_DIR}/platform/web)
  configure_file(${here}/site/manifest.webmanifest ${CMAKE_CURRENT_BINARY_DIR}/${name}.webmanifest @ONLY)
  set(icons ${SORVIK_WEB_NATIVE_BUILD}/content-extra/icons/hicolor)
  add_custom_target(${name} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${site}/icons
    COMMAND ${CMAKE_COMMAND} -E copy ${here}/site/register-sw.js ${site}/
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/${name}.webmanifest ${site}/manifest.webmanifest
    COMMAND ${CMAKE_COMMAND} -E copy ${icons}/128x128/apps/${SORVIK_IDENTIFIER}.png ${site}/icons/icon-128.png
    COMMAND ${CMAKE_COMMAND} -E copy ${icons}/256x256/apps/${SORVIK_IDENTIFIER}.png ${site}/icons/icon-256.png
    COMMAND ${CMAKE_COMMAND} -E copy ${icons}/512x512/apps/${SORVIK_IDENTIFIER}.png ${site}/icons/icon-512.png
    COMMAND ${CMAKE_COMMAND} -DSITE=${site} -DTEMPLATE=${here}/site/sw.js -P ${here}/sw_stamp.cmake
    COMMENT "The site's manifest, icons and service worker in ${site}"
    VERBATIM)
  add_dependencies(${name} ${ARGN})
endfunction()
