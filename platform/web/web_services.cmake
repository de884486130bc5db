# The browser's device services (dialogs, permissions, links, fetch); the browser program
# links sorvik_web_services.
add_library(sorvik_web_services STATIC ${CMAKE_CURRENT_LIST_DIR}/web_dialogs.cpp ${CMAKE_CURRENT_LIST_DIR}/web_links.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/web_http.cpp ${CMAKE_CURRENT_LIST_DIR}/web_permissions.cpp)
target_link_libraries(sorvik_web_services PUBLIC sorvik_engine sorvik_permissions)
