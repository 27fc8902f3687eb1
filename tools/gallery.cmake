# gallery: opens the workstation's window states under the display it is
# given and saves a picture of each, grabbed from the X server.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS aui core base)
add_executable(gallery ${CMAKE_CURRENT_SOURCE_DIR}/gallery.cpp)
target_include_directories(gallery SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(gallery PRIVATE ${wxWidgets_DEFINITIONS})
target_link_libraries(gallery PRIVATE shell ${wxWidgets_LIBRARIES})
