# The workstation's start beside Debian's recoll under a display (run through
# scripts/xvfb-wm.sh): X for the window manager's active window, its test
# extension for the key that ends the splash. It starts the workstation and
# makes its bases with the sample base tool, both built with it.
find_package(X11)
if(X11_FOUND AND X11_Xtst_FOUND AND TARGET vlaw)
  vlaw_bench(workstation connect users foundation X11::X11 X11::Xtst)
  add_dependencies(bench_workstation vlaw samplebase)
endif()
