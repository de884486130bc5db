# Writes the site's service worker: cmake -DSITE=DIR -DTEMPLATE=site/sw.js -P sw_stamp.cmake.
# Its version is a hash of every file of the site (their names and contents), so a build
# that changes any file has a new cache; its list is every file but the documents and the
# trial's test picture, for the offline visit.
file(GLOB_RECURSE files RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(all "")
set(list "['./'")
foreach(f ${files})
  file(SHA256 ${SITE}/${f} h)
  string(APPEND all "${f} ${h}\n")
  # The printable cards (about 11 MB) are fetched when opened, not kept for the offline visit.
  if(f MATCHES "^documents/")
    continue()
  endif()
  # The trial's test picture is a download as on the desktop: its progress, a cancel and a
  # failure come from the network, never from the cache.
  if(f STREQUAL "test-scan-AR.jpg")
    continue()
  endif()
  string(REPLACE "\\" "\\\\" quoted "${f}")
  string(REPLACE "'" "\\'" quoted "${quoted}")
  string(APPEND list ",\n  './${quoted}'")
endforeach()
string(APPEND list "]")
string(SHA256 version "${all}")
string(SUBSTRING ${version} 0 16 version)
file(READ ${TEMPLATE} sw)
string(REPLACE "@SITE_VERSION@" "${version}" sw "${sw}")
string(REPLACE "@SITE_FILES@" "${list}" sw "${sw}")
file(WRITE ${SITE}/sw.js "${sw}")
list(LENGTH files count)
message(STATUS "service worker version ${version}, ${count} files")
