# gallery: opens the workstation's window states under the display it is
# given and saves a picture of each, grabbed from the X server.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS aui html core base)
# Each window library's states are a file of tools/gallery of their own.
file(GLOB gallery_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gallery/*.cpp)
add_executable(gallery ${gallery_srcs})
target_include_directories(gallery PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(gallery SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(gallery PRIVATE ${wxWidgets_DEFINITIONS})
target_link_libraries(gallery PRIVATE shell samplegen ${wxWidgets_LIBRARIES})
foreach(lib searchforms docwindows lists admin)
  if(TARGET ${lib})
    target_link_libraries(gallery PRIVATE ${lib})
  endif()
endforeach()
target_compile_definitions(gallery PRIVATE VLAW_HELP_BOOK="${CMAKE_BINARY_DIR}/apps/vlaw.hhp")
# The pictures of every window state, made with the tests at 1x in
# build/gallery and at twice the scale on a screen twice the size in
# build/gallery/scale2; the window manager maximises the frame.
if(VLAW_TESTS)
  add_test(NAME gallery COMMAND ${PROJECT_SOURCE_DIR}/scripts/xvfb-wm.sh
                                $<TARGET_FILE:gallery> ${CMAKE_BINARY_DIR}/gallery)
  add_test(NAME gallery_scale2 COMMAND ${PROJECT_SOURCE_DIR}/scripts/xvfb-wm.sh
                                       $<TARGET_FILE:gallery> ${CMAKE_BINARY_DIR}/gallery/scale2
                                       --scale 2)
  set_tests_properties(gallery PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  set_tests_properties(gallery_scale2 PROPERTIES TIMEOUT 120
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;VLAW_SCREEN=2560x2048x24")
endif()
