# morphbuild: the Russian morphology dictionary morph.dat from Debian's
# hunspell-ru. It runs during the build, so it is built optimised and without
# sanitizers in every configuration (sanitizers would make it many times slower).
add_executable(morphbuild ${CMAKE_CURRENT_SOURCE_DIR}/morphbuild.cpp
                          ${PROJECT_SOURCE_DIR}/src/foundation/vcodepage.cpp)
target_include_directories(morphbuild PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(morphbuild PRIVATE ZLIB::ZLIB)
target_compile_options(morphbuild PRIVATE -fno-sanitize=all -O2)
target_link_options(morphbuild PRIVATE -fno-sanitize=all)

# Where the lower search library looks for morph.dat besides the program's folder:
# the installation's data folder and this build's own folder.
include(GNUInstallDirs)
target_compile_definitions(searchcore PRIVATE
  VLAW_DATA_DIR="${CMAKE_INSTALL_FULL_DATADIR}/vlaw"
  VLAW_BUILD_DATA_DIR="${CMAKE_BINARY_DIR}")

set(VLAW_HUNSPELL_RU_DIC /usr/share/hunspell/ru_RU.dic)
set(VLAW_HUNSPELL_RU_AFF /usr/share/hunspell/ru_RU.aff)
if(EXISTS ${VLAW_HUNSPELL_RU_DIC} AND EXISTS ${VLAW_HUNSPELL_RU_AFF})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/morph.dat
    COMMAND morphbuild ${VLAW_HUNSPELL_RU_DIC} ${VLAW_HUNSPELL_RU_AFF} ${CMAKE_BINARY_DIR}/morph.dat
    DEPENDS morphbuild ${VLAW_HUNSPELL_RU_DIC} ${VLAW_HUNSPELL_RU_AFF}
    COMMENT "Building the morphology dictionary morph.dat from hunspell-ru"
    VERBATIM)
  # A copy beside the programs (the workstation and the document server), where
  # they look first, as they find their help book and their other files: the
  # programs find it wherever the build folder is moved or copied to.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/apps/morph.dat
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/morph.dat ${CMAKE_BINARY_DIR}/apps/morph.dat
    DEPENDS ${CMAKE_BINARY_DIR}/morph.dat
    VERBATIM)
  add_custom_target(morph_dat ALL DEPENDS ${CMAKE_BINARY_DIR}/morph.dat ${CMAKE_BINARY_DIR}/apps/morph.dat)
  # Building a program builds its dictionary (scripts/run.sh builds the
  # programs it runs, not everything); samplebase.cmake adds the sample base
  # tool, whose word indexes hold the normal forms.
  add_dependencies(vlaw morph_dat)
  add_dependencies(docserver morph_dat)
  install(FILES ${CMAKE_BINARY_DIR}/morph.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/vlaw OPTIONAL)
else()
  message(WARNING "hunspell-ru is not installed: morph.dat is not built (scripts/install-deps.sh)")
endif()
