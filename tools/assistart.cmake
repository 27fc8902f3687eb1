# assistart: draws the Assistant's character (animated GIFs written by the
# view engine's GIF writer), builds Images/ImgRgns.dat from their
# transparency and writes a sample assist.ini; the build puts them beside the
# program.
add_executable(assistart ${CMAKE_CURRENT_SOURCE_DIR}/assistart.cpp)
target_link_libraries(assistart PRIVATE shell view foundation)
vlaw_wx(assistart)
set(assist_out ${PROJECT_BINARY_DIR}/apps)
add_custom_command(OUTPUT ${assist_out}/assist.ini ${assist_out}/Images/ImgRgns.dat
  COMMAND assistart ${assist_out}
  DEPENDS assistart
  VERBATIM)
add_custom_target(assistant_files ALL DEPENDS ${assist_out}/assist.ini ${assist_out}/Images/ImgRgns.dat)
# (The ThreadSanitizer build only parses the window libraries: nothing there
# links the tool, and its program is not built.)
if(TARGET vlaw AND NOT VLAW_TSAN)
  add_dependencies(vlaw assistant_files)
endif()
