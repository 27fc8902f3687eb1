# The search window's count on a 50,000-document module under a display (run
# it through scripts/xvfb-wm.sh), in process and over the document server on
# loopback, beside recollq on the same documents. It makes its base with the
# sample base tool and starts the document server, both built with it.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS aui html core base)
vlaw_bench(searchwindow searchforms shell connect samplegen service search storage searchcore
           recorddb users foundation ${wxWidgets_LIBRARIES})
target_include_directories(bench_searchwindow SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(bench_searchwindow PRIVATE ${wxWidgets_DEFINITIONS})
add_dependencies(bench_searchwindow samplebase docserver)
