# gallery: opens the workstation's window states under the display it is
# given and saves a picture of each, grabbed from the X server.
# Each window library's states are a file of tools/gallery of their own.
file(GLOB gallery_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gallery/*.cpp)
add_executable(gallery ${gallery_srcs})
target_include_directories(gallery PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
vlaw_wx(gallery)
# It reads the screen's pixels through Xlib (gallery_screen.cpp).
find_package(X11 REQUIRED)
target_link_libraries(gallery PRIVATE shell samplegen ${VLAW_WX_LIBRARIES} X11::X11)
# Compiled as the libraries' window units are (but for the fuzz build's
# coverage hooks), so it shares their precompiled header.
if(NOT VLAW_FUZZ)
  vlaw_use_pch(gallery vlaw_pch_wx)
endif()
foreach(lib searchforms docwindows lists admin)
  if(TARGET ${lib})
    target_link_libraries(gallery PRIVATE ${lib})
  endif()
endforeach()
target_compile_definitions(gallery PRIVATE VLAW_HELP_BOOK="${CMAKE_BINARY_DIR}/apps/vlaw.hhp")
# The pictures of every window state, made with the tests at 1x in
# build/gallery and at twice the scale on a screen twice the size in
# build/gallery/scale2; the window manager maximises the frame.
# Each is made in three parts at once (--shard), on displays of their own:
# most of a part's time is spent waiting for windows to settle.
if(VLAW_TESTS)
  foreach(shard 0 1 2)
    add_test(NAME gallery_${shard} COMMAND ${PROJECT_SOURCE_DIR}/scripts/xvfb-wm.sh
                                    $<TARGET_FILE:gallery> ${CMAKE_BINARY_DIR}/gallery --shard ${shard}/3)
    add_test(NAME gallery_scale2_${shard} COMMAND ${PROJECT_SOURCE_DIR}/scripts/xvfb-wm.sh
                                           $<TARGET_FILE:gallery> ${CMAKE_BINARY_DIR}/gallery/scale2
                                           --scale 2 --shard ${shard}/3)
    # The parts are among the longest tests: they start first (COST, the
    # larger pictures before the others).
    set_tests_properties(gallery_${shard} PROPERTIES TIMEOUT 240 COST 150
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    set_tests_properties(gallery_scale2_${shard} PROPERTIES TIMEOUT 240 COST 200
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;VLAW_SCREEN=2560x2048x24")
  endforeach()
  # Its screen grab reads the same pixels as ImageMagick's import.
  add_test(NAME gallery_grab COMMAND xvfb-run -a -s "-screen 0 640x480x24"
                                     bash ${CMAKE_CURRENT_SOURCE_DIR}/gallery/grab_check.sh
                                     $<TARGET_FILE:gallery> ${CMAKE_BINARY_DIR}/gallery-grab)
  set_tests_properties(gallery_grab PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
add_dependencies(gallery assistant_files)
