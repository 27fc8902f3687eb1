# The main loop's answer while the administration sheet's index job runs on a
# module of 50,000 documents, under a display (run it through
# scripts/xvfb-wm.sh). It makes its base with the sample base tool.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS aui html core base)
vlaw_bench(adminindex admin ${wxWidgets_LIBRARIES})
target_include_directories(bench_adminindex SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(bench_adminindex PRIVATE ${wxWidgets_DEFINITIONS})
add_dependencies(bench_adminindex samplebase)
